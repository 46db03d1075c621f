#pragma once
// Radians to degrees, as every input in radians is converted.

#include "geoid/Dispatch.hpp"

namespace geoidcalc::detail {

// (radians × 180) ÷ π, product first, each step rounded to a double: not
// radians × (180 / π), which differs in the last bit for some inputs.
GEOID_INLINE double DegreesFromRadians(double radians)
{
    return radians * 180.0 / 3.141592653589793;
}

}  // namespace geoidcalc::detail

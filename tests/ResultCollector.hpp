#pragma once
// A result sink that keeps the values of the result lines, for the tests
// that compare the doubles themselves rather than their six digits.

#include "app/GeoidCalculator.hpp"

#include <vector>

namespace geoidcalc::detail {

namespace test {

inline ResultSink CollectInto(std::vector<double>& values)
{
    const auto keep = [](const double* v, int n, void* context) {
        auto* out = static_cast<std::vector<double>*>(context);
        out->insert(out->end(), v, v + n);
    };
    return {keep, &values};
}

}  // namespace test

}  // namespace geoidcalc::detail

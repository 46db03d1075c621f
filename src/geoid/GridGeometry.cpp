#include "geoid/GridGeometry.hpp"

namespace geoidcalc::detail {

GridGeometry::GridGeometry()
{
    // Half a spacing west of the last column (179.75).
    eastLon = 179.75 - 0.125;
    // (179.625 + 179.875) / 0.25 = 1438 intervals between the bounds, plus the
    // one half spacing at each end; the 0.00001 keeps the truncation from
    // falling one short through rounding of the division.
    colIntervals = static_cast<std::int32_t>((eastLon - (-179.875)) / 0.25 + 1.00001);
}

}  // namespace geoidcalc::detail

#pragma once
// The valid area and the 3 x 3 window of a point (degrees).

#include "geoid/GridGeometry.hpp"

#include <cmath>
#include <cstdint>

namespace geoidcalc::detail {

inline constexpr double NearestNodeBias = 1.500001;

// Inclusive bounds; NaN fails every comparison and infinities lie outside.
inline bool InsideArea(const GridGeometry& g, double lat, double lon)
{
    return g.southLat <= lat && lat <= g.northLat && g.westLon <= lon && lon <= g.eastLon;
}

// The window's centre node for a point inside the area: the nearest node,
// counted from row 1 (latitude 90) and column 1 (longitude -180), then moved
// one node inward on an edge so that all nine nodes exist. The bias rounds
// half-way points, and those short of half-way by up to 1e-6 spacing, to the
// larger index (south, east).
//
// In two steps, so that a batch can compute the quotients of many points at
// once: RowQuotient and ColumnQuotient, then CentreFromQuotients.
inline double RowQuotient(const GridGeometry& g, double lat)
{
    return (90.0 - lat) / g.latSpacing + NearestNodeBias;
}

inline double ColumnQuotient(const GridGeometry& g, double lon)
{
    return (lon + 180.0) / g.lonSpacing + NearestNodeBias;
}

// rowQuotient and columnQuotient of a point inside the area.
inline void CentreFromQuotients(const GridGeometry& g, double rowQuotient, double columnQuotient, std::int32_t& row,
                                std::int32_t& col)
{
    row = static_cast<std::int32_t>(rowQuotient);
    col = static_cast<std::int32_t>(columnQuotient);
    if (row == 1) {
        row = 2;
    } else if (row == g.rowIntervals + 1) {
        row = g.rowIntervals;
    }
    if (col == 1) {
        col = 2;
    } else if (col == g.colIntervals + 1) {
        col = g.colIntervals;
    }
}

inline void WindowCentre(const GridGeometry& g, double lat, double lon, std::int32_t& row, std::int32_t& col)
{
    CentreFromQuotients(g, RowQuotient(g, lat), ColumnQuotient(g, lon), row, col);
}

// The whole globe: every latitude in [-90, 90] and every finite longitude.
// The grid's columns go round the globe (column 1441 is column 1 again, at
// +180 as at -180), so a window that crosses the antimeridian takes its
// nodes from both ends of the rows. Points inside the area keep the window
// above, node for node; the others, in the strips west of westLon and east
// of eastLon, take their nearest node by the same quotient, with no inward
// move in longitude (column 1, 1440 or 1441). Rows follow the rule above.

// lon taken modulo 360 into [-180, 180), exactly (fmod is exact, and so is
// each subtraction by Sterbenz's lemma): a longitude already in that range
// comes back unchanged. NaN for infinities and NaN.
inline double WrapLongitude(double lon)
{
    if (-180.0 <= lon && lon < 180.0) {
        return lon;
    }
    double r = std::fmod(lon, 360.0);  // (-360, 360), the sign of lon
    if (r >= 180.0) {
        r -= 360.0;
    } else if (r < -180.0) {
        r += 360.0;
    }
    return r;
}

// A point the whole-globe evaluation gives a height: lat in [-90, 90] and
// lon (wrapped) in [-180, 180).
inline bool InsideGlobe(const GridGeometry& g, double lat, double wrappedLon)
{
    return g.southLat <= lat && lat <= g.northLat && -180.0 <= wrappedLon && wrappedLon < 180.0;
}

// The centre of a point that InsideGlobe accepts, lon wrapped; col may be
// 1441 (its longitude, ColumnLongitude(1441), is +180).
inline void GlobeWindowCentre(const GridGeometry& g, double lat, double wrappedLon, std::int32_t& row,
                              std::int32_t& col)
{
    if (InsideArea(g, lat, wrappedLon)) {
        WindowCentre(g, lat, wrappedLon, row, col);
        return;
    }
    const double columnQuotient = ColumnQuotient(g, wrappedLon);
    CentreFromQuotients(g, RowQuotient(g, lat), columnQuotient, row, col);
    col = static_cast<std::int32_t>(columnQuotient);  // no inward move: the window wraps
}

// Column c (any integer within one turn of 1..colIntervals+1) as the grid's
// own column 1..colIntervals+1.
inline std::int32_t GlobeColumn(const GridGeometry& g, std::int32_t c)
{
    const std::int32_t n = g.colIntervals + 1;
    return c < 1 ? c + n : c > n ? c - n : c;
}

}  // namespace geoidcalc::detail

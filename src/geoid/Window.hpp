#pragma once
// The valid area and the 3 x 3 window of a point (degrees).

#include "geoid/GridGeometry.hpp"

#include <cstdint>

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

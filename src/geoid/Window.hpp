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
inline void WindowCentre(const GridGeometry& g, double lat, double lon, std::int32_t& row, std::int32_t& col)
{
    row = static_cast<std::int32_t>((90.0 - lat) / g.latSpacing + NearestNodeBias);
    col = static_cast<std::int32_t>((lon + 180.0) / g.lonSpacing + NearestNodeBias);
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

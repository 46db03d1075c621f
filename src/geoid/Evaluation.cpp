// Point evaluation: range gate, window centre, nine grid reads, kernel, line.

#include "app/GeoidCalculator.hpp"
#include "io/ResultFile.hpp"

namespace {

bool InsideArea(const GridGeometry& g, double lat, double lon)
{
    // Inclusive bounds; NaN fails every comparison and infinities lie outside.
    return g.southLat <= lat && lat <= g.northLat && g.westLon <= lon && lon <= g.eastLon;
}

// The window's centre node for a point inside the area: the nearest node,
// counted from row 1 (latitude 90) and column 1 (longitude -180), then moved
// one node inward on an edge so that all nine nodes exist. The bias rounds
// half-way points, and those short of half-way by up to 1e-6 spacing, to the
// larger index (south, east).
void WindowCentre(const GridGeometry& g, double lat, double lon, std::int32_t& row, std::int32_t& col)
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

}  // namespace

void GeoidCalculator::EvaluateAll()
{
    const std::int32_t count = PointCount();
    for (std::int32_t i = 0; i < count; ++i) {
        if (i + 1 < count) {
            PrefetchWindow(i + 1);
        }
        EvaluatePoint(i);
    }
}

// Asks the processor to bring the next point's window into the cache while
// this point's line is being written: the nine values are read in
// EvaluatePoint as always. Only a hint; nothing is read or kept here.
void GeoidCalculator::PrefetchWindow(std::int32_t index) const
{
    const double lat = latitudes[static_cast<std::size_t>(index)];
    const double lon = longitudes[static_cast<std::size_t>(index)];
    if (gridView == nullptr || !InsideArea(geometry, lat, lon)) {
        return;
    }
    std::int32_t row = 0;
    std::int32_t col = 0;
    WindowCentre(geometry, lat, lon, row, col);
    for (std::int32_t r = row - 1; r <= row + 1; ++r) {
        const unsigned char* first = gridView + geometry.NodeOffset(r, col - 1);
        __builtin_prefetch(first);
        __builtin_prefetch(first + 5);  // the row's three values may cross a cache line
    }
}

bool GeoidCalculator::EvaluatePoint(std::int32_t index)
{
    const double lat = latitudes[static_cast<std::size_t>(index)];
    const double lon = longitudes[static_cast<std::size_t>(index)];
    const GridGeometry& g = geometry;
    if (!InsideArea(g, lat, lon)) {
        WriteResultLine(OutsideValue);
        return true;
    }
    if (gridView == nullptr) {
        ++gridMisses;
        return false;
    }
    std::int32_t row = 0;
    std::int32_t col = 0;
    WindowCentre(g, lat, lon, row, col);

    // Window rows north to south, each west to east: sample k is node
    // (row - 1 + k / 3, col - 1 + k % 3).
    int k = 0;
    for (std::int32_t r = row - 1; r <= row + 1; ++r) {
        for (std::int32_t c = col - 1; c <= col + 1; ++c) {
            unsigned char bytes[2];
            gridFile.Rewind();
            gridFile.Skip(g.NodeOffset(r, c));
            gridFile.Read(bytes, 2);
            const auto s = static_cast<std::int16_t>(bytes[0] | bytes[1] << 8);  // little-endian
            if (s == NoDataSample) {
                return false;
            }
            samples[k++] = s / 100.0;
        }
    }

    const double lat0 = 90.0 - (row - 1) * g.latSpacing;
    const double lon0 = (col - 1) * g.lonSpacing - 180.0;
    WriteResultLine(Interpolate(lat0, lon0, index));
    return true;
}

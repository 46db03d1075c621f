// Point evaluation: range gate, window centre, nine grid reads, kernel, line.

#include "app/GeoidCalculator.hpp"
#include "io/ResultFile.hpp"

void GeoidCalculator::EvaluateAll()
{
    const std::int32_t count = PointCount();
    for (std::int32_t i = 0; i < count; ++i) {
        EvaluatePoint(i);
    }
}

bool GeoidCalculator::EvaluatePoint(std::int32_t index)
{
    const double lat = latitudes[static_cast<std::size_t>(index)];
    const double lon = longitudes[static_cast<std::size_t>(index)];

    // Inclusive bounds; NaN fails every comparison and infinities lie outside.
    const GridGeometry& g = geometry;
    if (!(g.southLat <= lat && lat <= g.northLat && g.westLon <= lon && lon <= g.eastLon)) {
        WriteResultLine(OutsideValue);
        return true;
    }
    if (gridView == nullptr) {
        ++gridMisses;
        return false;
    }

    // Nearest node, counted from row 1 (latitude 90) and column 1 (longitude
    // -180). The bias rounds half-way points, and those short of half-way by
    // up to 1e-6 spacing, to the larger index (south, east).
    std::int32_t row = static_cast<std::int32_t>((90.0 - lat) / g.latSpacing + NearestNodeBias);
    std::int32_t col = static_cast<std::int32_t>((lon + 180.0) / g.lonSpacing + NearestNodeBias);
    // Keep the 3 x 3 window inside the grid.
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

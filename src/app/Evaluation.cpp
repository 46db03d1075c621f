// Point evaluation: range gate, window centre, nine grid reads, kernel, line.

#include "app/GeoidCalculator.hpp"
#include "geoid/Window.hpp"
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
            const std::int16_t s = DecodeNode(bytes);
            if (s == NoDataSample) {
                return false;
            }
            samples[k++] = MetresFromNode(s);
        }
    }

    const double lat0 = g.RowLatitude(row);
    const double lon0 = g.ColumnLongitude(col);
    WriteResultLine(Interpolate(lat0, lon0, index));
    return true;
}

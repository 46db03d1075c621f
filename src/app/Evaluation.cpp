// Point evaluation: range gate, window centre, nine grid reads, kernel, line.

#include "app/GeoidCalculator.hpp"
#include "geoid/Evaluator.hpp"
#include "geoid/Window.hpp"
#include "io/ResultFile.hpp"

// KernelLanes points at a time: the points of a group are evaluated side by
// side, then their lines are written one by one in input order, one write
// request each. The lines and the requests are those of EvaluatePoint called
// point by point; only the work of a group is done in one stretch, where the
// processor can overlap the points, rather than between two requests.
static_assert(KernelLanes <= ResultLinesAtOnce, "a group's lines are written at once");

void GeoidCalculator::EvaluateAll()
{
    const std::int32_t count = PointCount();
    if (gridView == nullptr) {
        for (std::int32_t i = 0; i < count; ++i) {
            EvaluatePoint(i);
        }
        return;
    }
    const auto readNodes = [this](std::int32_t row, std::int32_t col, std::int16_t nodes[StencilSize]) {
        return ReadWindow(row, col, nodes);
    };
    for (std::int32_t base = 0; base < count; base += KernelLanes) {
        const int m = count - base < KernelLanes ? static_cast<int>(count - base) : KernelLanes;
        const auto first = static_cast<std::size_t>(base);
        PointResult results[KernelLanes];
        EvaluateLanes(geometry, design, normalInv, m, latitudes.Data() + first, longitudes.Data() + first, readNodes,
                      results);
        double values[KernelLanes];
        int lines = 0;
        for (int l = 0; l < m; ++l) {
            if (results[l].status != PointStatus::NoData) {
                values[lines++] = results[l].status == PointStatus::Height ? results[l].metres : OutsideValue;
            }
        }
        WriteResultLines(values, lines);
    }
}

// Window rows north to south, each west to east: node k is
// (row - 1 + k / 3, col - 1 + k % 3). Each node is read by absolute position
// in the mapped grid; reading stops at the first node without data.
bool GeoidCalculator::ReadWindow(std::int32_t row, std::int32_t col, std::int16_t nodes[StencilSize])
{
    for (int i = 0; i < 3; ++i) {
        // Nodes of a grid row lie 2 bytes apart: NodeOffset(r, c + j) is
        // NodeOffset(r, c) + 2 j.
        const std::ptrdiff_t west = geometry.NodeOffset(row - 1 + i, col - 1);
        for (int j = 0; j < 3; ++j) {
            unsigned char bytes[2];
            gridFile.Rewind();
            gridFile.Skip(west + 2 * j);
            gridFile.Read(bytes, 2);
            const std::int16_t s = DecodeNode(bytes);
            if (s == NoDataSample) {
                return false;
            }
            nodes[3 * i + j] = s;
        }
    }
    return true;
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
    std::int16_t nodes[StencilSize];
    if (!ReadWindow(row, col, nodes)) {
        return false;
    }
    for (int k = 0; k < StencilSize; ++k) {
        samples[k] = MetresFromNode(nodes[k]);
    }
    const double lat0 = g.RowLatitude(row);
    const double lon0 = g.ColumnLongitude(col);
    WriteResultLine(Interpolate(lat0, lon0, index));
    return true;
}

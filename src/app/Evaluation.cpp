// Point evaluation: range gate, window centre, nine grid reads, kernel, line.

#include "app/GeoidCalculator.hpp"
#include "geoid/Dispatch.hpp"
#include "geoid/Evaluator.hpp"
#include "geoid/Window.hpp"
#include "io/ResultFile.hpp"

namespace geoidcalc::detail {

// ResultLinesAtOnce points at a time, KernelLanes of them side by side: the
// points of a batch are evaluated, then their lines are written one by one
// in input order, one write request each. The lines and the requests are
// those of EvaluatePoint called point by point; only the work of a batch is
// done in one stretch, where the processor overlaps the points and keeps its
// caches warm, rather than between two requests.
static_assert(ResultLinesAtOnce % KernelLanes == 0, "a batch is whole groups of lanes");

ResultSink ResultFileSink()
{
    const auto write = [](const double* values, int n, void*) {
        if (n == 1) {
            WriteResultLine(values[0]);
        } else {
            WriteResultLines(values, n);
        }
    };
    return {write, nullptr};
}

void GeoidCalculator::EvaluateAll(ResultSink sink)
{
    const std::int32_t count = PointCount();
    if (gridView == nullptr) {
        for (std::int32_t i = 0; i < count; ++i) {
            EvaluatePoint(i, sink);
        }
        return;
    }
    // The grid is read while it is mapped: a grid cut short under the run
    // stops it at the batch that met the cut, and a grid rewritten in place
    // is told by the file's stamp after the last point.
    batchSink = sink;
    const auto batches = [](void* self) { static_cast<GeoidCalculator*>(self)->EvaluateBatches(); };
    if (!gridFile.RunGuarded(batches, this)) {
        gridCutAt = batchInProgress;
    } else if (count > 0 && !gridFile.Unchanged()) {
        gridChanged = true;
    }
}

// EvaluateBatches in each build (Dispatch.hpp).
#define GEOID_EVALUATE_BATCHES(name)                          \
    template <>                                               \
    void GeoidCalculator::EvaluateBatchesIn<Build::name>()    \
    {                                                         \
        EvaluateBatchesHere();                                \
    }
GEOID_EACH_BUILD(GEOID_EVALUATE_BATCHES)
#undef GEOID_EVALUATE_BATCHES

void GeoidCalculator::EvaluateBatches()
{
    InChosenBuild([this](auto build) { EvaluateBatchesIn<build>(); });
}

GEOID_INLINE void GeoidCalculator::EvaluateBatchesHere()
{
    const std::int32_t count = PointCount();
    const auto readNodes = [this](std::int32_t row, std::int32_t col, std::int16_t nodes[StencilSize]) {
        return ReadWindow(row, col, nodes);
    };
    for (std::int32_t batch = 0; batch < count; batch += ResultLinesAtOnce) {
        double values[ResultLinesAtOnce];
        int lines = 0;
        const std::int32_t batchEnd = count - batch < ResultLinesAtOnce ? count : batch + ResultLinesAtOnce;
        batchInProgress = batch;
        for (std::int32_t base = batch; base < batchEnd; base += KernelLanes) {
            const int m = batchEnd - base < KernelLanes ? static_cast<int>(batchEnd - base) : KernelLanes;
            const auto first = static_cast<std::size_t>(base);
            PointResult results[KernelLanes];
            EvaluateLanes(geometry, design, normalInv, m, latitudes.Data() + first, longitudes.Data() + first,
                          readNodes, results);
            for (int l = 0; l < m; ++l) {
                if (results[l].status != PointStatus::NoData) {
                    values[lines++] = results[l].status == PointStatus::Height ? results[l].metres : OutsideValue;
                }
            }
        }
        batchSink.take(values, lines, batchSink.context);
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

bool GeoidCalculator::EvaluatePoint(std::int32_t index, ResultSink sink)
{
    const double lat = latitudes[static_cast<std::size_t>(index)];
    const double lon = longitudes[static_cast<std::size_t>(index)];
    const GridGeometry& g = geometry;
    if (!InsideArea(g, lat, lon)) {
        sink.take(&OutsideValue, 1, sink.context);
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
    const double metres = Interpolate(lat0, lon0, index);
    sink.take(&metres, 1, sink.context);
    return true;
}

}  // namespace geoidcalc::detail

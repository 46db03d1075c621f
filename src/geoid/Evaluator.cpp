#include "geoid/Evaluator.hpp"

#include "geoid/Dispatch.hpp"
#include "geoid/Window.hpp"

GEOID_INLINE bool GridEvaluator::ReadNodes(std::int32_t row, std::int32_t col, std::int16_t nodes[StencilSize]) const
{
    // Window rows north to south, each west to east (the kernel's node order).
    bool noData = false;
    int k = 0;
    for (std::int32_t r = row - 1; r <= row + 1; ++r) {
        const unsigned char* node = grid + geometry.NodeOffset(r, col - 1);
        for (int c = 0; c < 3; ++c, node += 2) {
            nodes[k] = DecodeNode(node);
            noData = noData || nodes[k] == NoDataSample;
            ++k;
        }
    }
    return !noData;
}

PointResult GridEvaluator::Evaluate(double lat, double lon) const
{
    const GridGeometry& g = geometry;
    if (!InsideArea(g, lat, lon)) {
        return {PointStatus::Outside, 0.0};
    }
    std::int32_t row = 0;
    std::int32_t col = 0;
    WindowCentre(g, lat, lon, row, col);
    std::int16_t nodes[StencilSize];
    if (!ReadNodes(row, col, nodes)) {
        return {PointStatus::NoData, 0.0};
    }
    double samples[StencilSize];
    for (int k = 0; k < StencilSize; ++k) {
        samples[k] = MetresFromNode(nodes[k]);
    }
    double projected[TermCount];
    double coeffs[TermCount];
    const double x = lat - g.RowLatitude(row);
    const double y = lon - g.ColumnLongitude(col);
    return {PointStatus::Height, EvaluateKernel(kernel.design, kernel.normalInv, samples, projected, coeffs, x, y)};
}

GEOID_AVX2_CLONES void GridEvaluator::EvaluateMany(std::size_t n, const double* lat, const double* lon,
                                                PointResult* out) const
{
    const auto readNodes = [this](std::int32_t row, std::int32_t col, std::int16_t nodes[StencilSize]) {
        return ReadNodes(row, col, nodes);
    };
    for (std::size_t base = 0; base < n; base += KernelLanes) {
        const int m = n - base < KernelLanes ? static_cast<int>(n - base) : KernelLanes;
        EvaluateLanes(geometry, kernel.design, kernel.normalInv, m, lat + base, lon + base, readNodes, out + base);
    }
}

#include "geoid/Evaluator.hpp"

#include "geoid/Window.hpp"

PointResult GridEvaluator::Evaluate(double lat, double lon) const
{
    const GridGeometry& g = geometry;
    if (!InsideArea(g, lat, lon)) {
        return {PointStatus::Outside, 0.0};
    }
    std::int32_t row = 0;
    std::int32_t col = 0;
    WindowCentre(g, lat, lon, row, col);

    // Window rows north to south, each west to east (the kernel's node order).
    double samples[StencilSize];
    int k = 0;
    for (std::int32_t r = row - 1; r <= row + 1; ++r) {
        const unsigned char* node = grid + g.NodeOffset(r, col - 1);
        for (int c = 0; c < 3; ++c, node += 2) {
            const std::int16_t s = DecodeNode(node);
            if (s == NoDataSample) {
                return {PointStatus::NoData, 0.0};
            }
            samples[k++] = s / 100.0;
        }
    }
    double projected[TermCount];
    double coeffs[TermCount];
    const double x = lat - g.RowLatitude(row);
    const double y = lon - g.ColumnLongitude(col);
    return {PointStatus::Height, EvaluateKernel(kernel.design, kernel.normalInv, samples, projected, coeffs, x, y)};
}

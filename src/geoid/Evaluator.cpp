#include "geoid/Evaluator.hpp"

#include "geoid/Window.hpp"

bool GridEvaluator::ReadNodes(std::int32_t row, std::int32_t col, std::int16_t nodes[StencilSize]) const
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

void GridEvaluator::EvaluateMany(std::size_t n, const double* lat, const double* lon, PointResult* out) const
{
    // KernelLanes points at a time, in stages that each run over all lanes
    // (so that their divisions go side by side): the range gate and the
    // window's quotients; the centres and the nine nodes, read as Evaluate
    // reads them; their conversion to metres; the kernel. Every lane computes
    // what Evaluate computes for its point. Lanes of points outside, without
    // data or past n hold a flat window whose result is not used.
    constexpr int L = KernelLanes;
    const GridGeometry& g = geometry;
    for (std::size_t base = 0; base < n; base += L) {
        const int m = n - base < L ? static_cast<int>(n - base) : L;
        PointStatus status[L];
        double rowQuotient[L];
        double columnQuotient[L];
        for (int l = 0; l < L; ++l) {
            const double a = l < m ? lat[base + l] : 0.0;
            const double b = l < m ? lon[base + l] : 0.0;
            const bool inside = l < m && InsideArea(g, a, b);
            status[l] = inside ? PointStatus::Height : PointStatus::Outside;
            rowQuotient[l] = RowQuotient(g, inside ? a : 0.0);
            columnQuotient[l] = ColumnQuotient(g, inside ? b : 0.0);
        }
        std::int16_t raw[StencilSize][L];
        KernelLaneValues x;
        KernelLaneValues y;
        for (int l = 0; l < L; ++l) {
            std::int16_t nodes[StencilSize] = {};
            x[l] = 0.0;
            y[l] = 0.0;
            if (status[l] != PointStatus::Outside) {
                std::int32_t row = 0;
                std::int32_t col = 0;
                CentreFromQuotients(g, rowQuotient[l], columnQuotient[l], row, col);
                if (!ReadNodes(row, col, nodes)) {
                    status[l] = PointStatus::NoData;
                }
                x[l] = lat[base + l] - g.RowLatitude(row);
                y[l] = lon[base + l] - g.ColumnLongitude(col);
            }
            for (int k = 0; k < StencilSize; ++k) {
                raw[k][l] = nodes[k];
            }
        }
        KernelLaneSamples samples;
        for (int k = 0; k < StencilSize; ++k) {
            for (int l = 0; l < L; ++l) {
                samples[k][l] = MetresFromNode(raw[k][l]);
            }
        }
        KernelLaneValues heights;
        EvaluateKernelLanes(kernel.design, kernel.normalInv, samples, x, y, heights);
        for (int l = 0; l < m; ++l) {
            out[base + l] = {status[l], status[l] == PointStatus::Height ? heights[l] : 0.0};
        }
    }
}

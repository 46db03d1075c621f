#include "geoid/Evaluator.hpp"

#include "geoid/Window.hpp"

bool GridEvaluator::Window(double lat, double lon, double samples[StencilSize], double& x, double& y) const
{
    const GridGeometry& g = geometry;
    std::int32_t row = 0;
    std::int32_t col = 0;
    WindowCentre(g, lat, lon, row, col);
    // Window rows north to south, each west to east (the kernel's node order).
    int k = 0;
    for (std::int32_t r = row - 1; r <= row + 1; ++r) {
        const unsigned char* node = grid + g.NodeOffset(r, col - 1);
        for (int c = 0; c < 3; ++c, node += 2) {
            const std::int16_t s = DecodeNode(node);
            if (s == NoDataSample) {
                return false;
            }
            samples[k++] = MetresFromNode(s);
        }
    }
    x = lat - g.RowLatitude(row);
    y = lon - g.ColumnLongitude(col);
    return true;
}

PointResult GridEvaluator::Evaluate(double lat, double lon) const
{
    if (!InsideArea(geometry, lat, lon)) {
        return {PointStatus::Outside, 0.0};
    }
    double samples[StencilSize];
    double x = 0.0;
    double y = 0.0;
    if (!Window(lat, lon, samples, x, y)) {
        return {PointStatus::NoData, 0.0};
    }
    double projected[TermCount];
    double coeffs[TermCount];
    return {PointStatus::Height, EvaluateKernel(kernel.design, kernel.normalInv, samples, projected, coeffs, x, y)};
}

void GridEvaluator::EvaluateMany(std::size_t n, const double* lat, const double* lon, PointResult* out) const
{
    // KernelLanes points at a time, in stages that each run over all lanes:
    // the range gate and the window's quotients; the centres; the gather of
    // the nine nodes; their conversion to metres; the kernel. Every lane
    // computes what Evaluate computes for its point. Lanes of points outside,
    // without data or past n hold a flat window whose result is not used.
    constexpr int L = KernelLanes;
    const GridGeometry& g = geometry;
    for (std::size_t base = 0; base < n; base += L) {
        const int m = n - base < L ? static_cast<int>(n - base) : L;
        bool use[L];
        double rowQuotient[L];
        double columnQuotient[L];
        for (int l = 0; l < L; ++l) {
            const double a = l < m ? lat[base + l] : 0.0;
            const double b = l < m ? lon[base + l] : 0.0;
            use[l] = l < m && InsideArea(g, a, b);
            rowQuotient[l] = RowQuotient(g, use[l] ? a : 0.0);
            columnQuotient[l] = ColumnQuotient(g, use[l] ? b : 0.0);
        }
        std::int16_t raw[StencilSize][L];
        double x[L];
        double y[L];
        bool noData[L];
        for (int l = 0; l < L; ++l) {
            std::int32_t row = 2;
            std::int32_t col = 2;
            noData[l] = false;
            if (use[l]) {
                CentreFromQuotients(g, rowQuotient[l], columnQuotient[l], row, col);
                x[l] = lat[base + l] - g.RowLatitude(row);
                y[l] = lon[base + l] - g.ColumnLongitude(col);
                int k = 0;
                for (std::int32_t r = row - 1; r <= row + 1; ++r) {
                    const unsigned char* node = grid + g.NodeOffset(r, col - 1);
                    for (int c = 0; c < 3; ++c, node += 2) {
                        raw[k][l] = DecodeNode(node);
                        noData[l] = noData[l] || raw[k][l] == NoDataSample;
                        ++k;
                    }
                }
            } else {
                x[l] = 0.0;
                y[l] = 0.0;
                for (int k = 0; k < StencilSize; ++k) {
                    raw[k][l] = 0;
                }
            }
        }
        double samples[StencilSize][L];
        for (int k = 0; k < StencilSize; ++k) {
            for (int l = 0; l < L; ++l) {
                samples[k][l] = MetresFromNode(raw[k][l]);
            }
        }
        double heights[L];
        EvaluateKernelLanes(kernel.design, kernel.normalInv, samples, x, y, heights);
        for (int l = 0; l < m; ++l) {
            out[base + l] = !use[l]    ? PointResult{PointStatus::Outside, 0.0}
                            : noData[l] ? PointResult{PointStatus::NoData, 0.0}
                                        : PointResult{PointStatus::Height, heights[l]};
        }
    }
}

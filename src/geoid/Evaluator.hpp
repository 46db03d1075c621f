#pragma once
// Geoid height at a point from grid bytes in memory: the range gate, the
// window rule, the nine node values and the kernel, as one const operation.
//
// Evaluate reads only the grid bytes and the shared kernel, and keeps its
// samples and sums on the stack: any number of threads may call it at once.
// It does no I/O; where the bytes come from is the caller's business.

#include "geoid/Dispatch.hpp"
#include "geoid/GridGeometry.hpp"
#include "geoid/Kernel.hpp"
#include "geoid/Window.hpp"

#include <cstddef>

namespace geoidcalc::detail {

enum class PointStatus : unsigned char {
    Height = 0,   // metres holds the height
    Outside = 1,  // outside the valid area (NaN and infinities included)
    NoData = 2,   // a node of the window holds NoDataSample
};

struct PointResult {
    PointStatus status;
    double metres;  // the height for PointStatus::Height, else 0
};

// Evaluates the points lat[l], lon[l] (degrees) for l < m <= KernelLanes side
// by side, into out[l], in stages that each run over all lanes (so that
// their divisions go side by side): the range gate and the window's
// quotients; the centres and the nine nodes; their conversion to metres; the
// kernel (design and normalInv as PrepareKernel makes them). Every lane gets
// what one point at a time would give it, to the bit.
//
// readNodes(row, col, nodes) reads the window centred on node (row, col) into
// nodes in the kernel's order and returns false when a node has no data; it
// is called for the points inside the area, in lane order.
template <class ReadNodes>
void EvaluateLanes(const GridGeometry& g, const KernelMatrix design, const KernelMatrix normalInv, int m,
                   const double* lat, const double* lon, ReadNodes&& readNodes, PointResult* out);

class GridEvaluator {
public:
    // grid: the first GridFileBytes bytes of a grid file, which the caller
    // keeps alive and unchanged while the evaluator is used.
    explicit GridEvaluator(const unsigned char* grid) : grid(grid), kernel(GridKernel()) {}

    // lat, lon in degrees.
    PointResult Evaluate(double lat, double lon) const;
    // Evaluate for n points; out[i] is what Evaluate(lat[i], lon[i]) gives,
    // to the bit. The kernel runs on KernelLanes windows at a time.
    void EvaluateMany(std::size_t n, const double* lat, const double* lon, PointResult* out) const;

    // The whole globe (GlobeWindowCentre): lon is taken modulo 360, and a
    // window that crosses the antimeridian takes its nodes from both ends of
    // the rows. A point inside the area gets what Evaluate gives, to the
    // bit; Outside remains only for latitudes beyond +-90, NaN and
    // infinities.
    PointResult EvaluateGlobe(double lat, double lon) const;
    // EvaluateGlobe for n points, to the bit; the points inside the area go
    // through EvaluateMany.
    void EvaluateManyGlobe(std::size_t n, const double* lat, const double* lon, PointResult* out) const;

    // EvaluateManyGlobe for points in order along a line, such as a raster's
    // row of pixels, where neighbours share their window: the same results
    // to the bit, each window's fit computed once for a run of points that
    // share it, and only the polynomial for every point. Slower than
    // EvaluateManyGlobe where neighbours seldom share a window.
    void EvaluateAlongGlobe(std::size_t n, const double* lat, const double* lon, PointResult* out) const;

private:
    // The nine nodes of the window centred on (row, col), in the kernel's
    // order: false when a node has no data.
    bool ReadNodes(std::int32_t row, std::int32_t col, std::int16_t nodes[StencilSize]) const;
    // The same with the columns taken round the globe (col in 1..1441).
    bool ReadGlobeNodes(std::int32_t row, std::int32_t col, std::int16_t nodes[StencilSize]) const;
    // EvaluateMany's work, and its builds (Dispatch.hpp).
    void EvaluateManyHere(std::size_t n, const double* lat, const double* lon, PointResult* out) const;
    template <Build>
    void EvaluateManyIn(std::size_t n, const double* lat, const double* lon, PointResult* out) const;
    // The height from the nine nodes of the window centred on (row, col).
    PointResult Fit(const std::int16_t nodes[StencilSize], std::int32_t row, std::int32_t col, double lat,
                    double lon) const;

    const unsigned char* grid;
    const Kernel& kernel;
    GridGeometry geometry;
};

// Inlined into its callers' loops, so that what depends only on the kernel
// and the geometry is loaded once per run rather than once per group (the
// library's batch went from 40 to 35 ns per point so, measured).
template <class ReadNodes>
GEOID_INLINE void EvaluateLanes(const GridGeometry& g, const KernelMatrix design, const KernelMatrix normalInv, int m,
                                const double* lat, const double* lon, ReadNodes&& readNodes, PointResult* out)
{
    // Lanes of points outside, without data or past m hold a flat window
    // whose result is not used.
    constexpr int L = KernelLanes;
    PointStatus status[L];
    double rowQuotient[L];
    double columnQuotient[L];
    for (int l = 0; l < L; ++l) {
        const double a = l < m ? lat[l] : 0.0;
        const double b = l < m ? lon[l] : 0.0;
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
            if (!readNodes(row, col, nodes)) {
                status[l] = PointStatus::NoData;
            }
            x[l] = lat[l] - g.RowLatitude(row);
            y[l] = lon[l] - g.ColumnLongitude(col);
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
    EvaluateKernelLanes(design, normalInv, samples, x, y, heights);
    for (int l = 0; l < m; ++l) {
        out[l] = {status[l], status[l] == PointStatus::Height ? heights[l] : 0.0};
    }
}

}  // namespace geoidcalc::detail

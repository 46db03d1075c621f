/*
 * Turns coordinates into geoid heights: a point is gated, the 3 by 3 window around it is decoded,
 * and the kernel's fit to those nodes is evaluated at the point's offsets. Evaluate does this for
 * one point, EvaluateMany for groups of lanes in the chosen build. EvaluateGlobe and
 * EvaluateManyGlobe wrap the longitude, leave points inside the area to those two and treat the
 * strips beyond it with wrapped columns. EvaluateAlongGlobe keeps the last window's fit in locals,
 * so calls share only data they do not change.
 */
#include "geoid/Evaluator.hpp"

#include "geoid/Dispatch.hpp"
#include "geoid/Window.hpp"

namespace geoidcalc::detail {

GEOID_INLINE bool GridEvaluator::ReadNodes(std::int32_t row, std::int32_t col, std::int16_t nodes[StencilSize]) const
{
    // Window rows north to south, each west to east (the kernel's node order).
    bool noData = false;
    int k = 0;
    for (std::int32_t r = row - 1; r <= row + 1; ++r) {
        // The three columns lie side by side, so one offset per row is enough: for centre (2, 2)
        // the rows start at bytes 0, 2880 and 5760. Columns are not wrapped here, unlike in
        // ReadGlobeNodes.
        const unsigned char* node = grid + geometry.NodeOffset(r, col - 1);
        for (int c = 0; c < 3; ++c, node += 2) {
            nodes[k] = DecodeNode(node);
            // One missing node rejects the whole window, since its 32767 would otherwise enter the
            // fit as 327.67 m.
            noData = noData || nodes[k] == NoDataSample;
            ++k;
        }
    }
    return !noData;
}

// The height at (lat, lon) from the window's nine nodes centred on node
// (row, col): centimetres to metres, then the kernel at the point's offsets
// from the centre.
PointResult GridEvaluator::Fit(const std::int16_t nodes[StencilSize], std::int32_t row, std::int32_t col,
                               double lat, double lon) const
{
    double samples[StencilSize];
    for (int k = 0; k < StencilSize; ++k) {
        samples[k] = MetresFromNode(nodes[k]);
    }
    double projected[TermCount];
    double coeffs[TermCount];
    // The design matrix is built on node offsets from the centre, so the point is expressed the
    // same way: latitude 45.1 with row 181 (latitude 45) gives x = 0.1.
    const double x = lat - geometry.RowLatitude(row);
    const double y = lon - geometry.ColumnLongitude(col);
    return {PointStatus::Height, EvaluateKernel(kernel.design, kernel.normalInv, samples, projected, coeffs, x, y)};
}

PointResult GridEvaluator::Evaluate(double lat, double lon) const
{
    const GridGeometry& g = geometry;
    // The gate comes before WindowCentre so that no row or column is derived from a NaN or an
    // infinity.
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
    return Fit(nodes, row, col, lat, lon);
}

// EvaluateMany in each build (Dispatch.hpp).
GEOID_INLINE void GridEvaluator::EvaluateManyHere(std::size_t n, const double* lat, const double* lon,
                                                  PointResult* out) const
{
    const auto readNodes = [this](std::int32_t row, std::int32_t col, std::int16_t nodes[StencilSize]) {
        return ReadNodes(row, col, nodes);
    };
    for (std::size_t base = 0; base < n; base += KernelLanes) {
        // The last group may be short: were KernelLanes 4, ten points would go as 4, 4 and 2.
        // EvaluateLanes fills the spare lanes itself and reads and writes only the first m points.
        const int m = n - base < KernelLanes ? static_cast<int>(n - base) : KernelLanes;
        EvaluateLanes(geometry, kernel.design, kernel.normalInv, m, lat + base, lon + base, readNodes, out + base);
    }
}

// One explicit specialisation per build around the same body. They have to stand before
// EvaluateMany, whose use of EvaluateManyIn would otherwise instantiate the undefined primary
// template.
#define GEOID_EVALUATE_MANY(name)                                                                         \
    template <>                                                                                           \
    void GridEvaluator::EvaluateManyIn<Build::name>(std::size_t n, const double* lat, const double* lon, \
                                                    PointResult* out) const                             \
    {                                                                                                     \
        EvaluateManyHere(n, lat, lon, out);                                                               \
    }
GEOID_EACH_BUILD(GEOID_EVALUATE_MANY)
#undef GEOID_EVALUATE_MANY

void GridEvaluator::EvaluateMany(std::size_t n, const double* lat, const double* lon, PointResult* out) const
{
    InChosenBuild([&](auto build) { EvaluateManyIn<build>(n, lat, lon, out); });
}

bool GridEvaluator::ReadGlobeNodes(std::int32_t row, std::int32_t col, std::int16_t nodes[StencilSize]) const
{
    bool noData = false;
    int k = 0;
    for (std::int32_t r = row - 1; r <= row + 1; ++r) {
        for (std::int32_t c = col - 1; c <= col + 1; ++c, ++k) {
            // Each column gets its own offset because the three need not be adjacent in the file:
            // a window centred on column 1440 takes columns 1439, 1440 and then 1, from the other
            // end of the row.
            nodes[k] = DecodeNode(grid + geometry.NodeOffset(r, GlobeColumn(geometry, c)));
            noData = noData || nodes[k] == NoDataSample;
        }
    }
    return !noData;
}

PointResult GridEvaluator::EvaluateGlobe(double lat, double lon) const
{
    const GridGeometry& g = geometry;
    const double wrapped = WrapLongitude(lon);
    if (InsideArea(g, lat, wrapped)) {
        return Evaluate(lat, wrapped);
    }
    if (!InsideGlobe(g, lat, wrapped)) {
        return {PointStatus::Outside, 0.0};
    }
    std::int32_t row = 0;
    std::int32_t col = 0;
    GlobeWindowCentre(g, lat, wrapped, row, col);
    std::int16_t nodes[StencilSize];
    if (!ReadGlobeNodes(row, col, nodes)) {
        return {PointStatus::NoData, 0.0};
    }
    // The column goes in unwrapped, which keeps y small across the antimeridian: column 1441
    // counts as longitude 180, so 179.9 lies at y = -0.1.
    return Fit(nodes, row, col, lat, wrapped);
}

void GridEvaluator::EvaluateManyGlobe(std::size_t n, const double* lat, const double* lon, PointResult* out) const
{
    constexpr std::size_t Block = 256;
    double wrapped[Block];
    for (std::size_t at = 0; at < n; at += Block) {
        const std::size_t m = n - at < Block ? n - at : Block;
        for (std::size_t i = 0; i < m; ++i) {
            wrapped[i] = WrapLongitude(lon[at + i]);
        }
        // This fills every result of the block, and the loop below relies on its Outside marks to
        // find the points that still need the globe's window.
        EvaluateMany(m, lat + at, wrapped, out + at);
        // The strips at the antimeridian, a few points in a thousand.
        for (std::size_t i = 0; i < m; ++i) {
            if (out[at + i].status == PointStatus::Outside && InsideGlobe(geometry, lat[at + i], wrapped[i])) {
                // The longitude is wrapped a second time inside EvaluateGlobe, so WrapLongitude
                // must leave an already wrapped value unchanged for the results to agree.
                out[at + i] = EvaluateGlobe(lat[at + i], wrapped[i]);
            }
        }
    }
}

void GridEvaluator::EvaluateAlongGlobe(std::size_t n, const double* lat, const double* lon, PointResult* out) const
{
    const GridGeometry& g = geometry;
    // The window of the run: its centre (row 0 for none yet), whether its
    // nodes all have data, and its coefficients.
    std::int32_t fitRow = 0;
    std::int32_t fitCol = 0;
    // A window without data is remembered too, so a run of points over it reads its nodes once.
    bool fitHasData = false;
    double coeffs[TermCount];
    for (std::size_t i = 0; i < n; ++i) {
        const double a = lat[i];
        const double b = WrapLongitude(lon[i]);
        if (!InsideGlobe(g, a, b)) {
            out[i] = {PointStatus::Outside, 0.0};
            continue;
        }
        // Inside the area, the window EvaluateMany takes; beyond it, the
        // window EvaluateGlobe takes; the nodes are the same either way.
        std::int32_t row = 0;
        std::int32_t col = 0;
        GlobeWindowCentre(g, a, b, row, col);
        if (row != fitRow || col != fitCol) {
            fitRow = row;
            fitCol = col;
            std::int16_t nodes[StencilSize];
            fitHasData = ReadGlobeNodes(row, col, nodes);
            if (fitHasData) {
                double samples[StencilSize];
                for (int k = 0; k < StencilSize; ++k) {
                    samples[k] = MetresFromNode(nodes[k]);
                }
                // The coefficients depend on the nodes alone, not on the point, which is why later
                // points in this window can reuse them. Without data they keep old values, and
                // fitHasData stops their use.
                KernelCoefficients(kernel.design, kernel.normalInv, samples, coeffs);
            }
        }
        if (fitHasData) {
            out[i] = {PointStatus::Height, KernelPolynomial(coeffs, 1, a - g.RowLatitude(row), b - g.ColumnLongitude(col))};
        } else {
            out[i] = {PointStatus::NoData, 0.0};
        }
    }
}

}  // namespace geoidcalc::detail

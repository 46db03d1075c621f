// A model's evaluation: which grid of the list gives a point its height,
// which nodes its window takes, and the two methods on them.
//
// Every grid is seen in units of its own spacings: a point lies at
// s = (lat - south) / dlat rows and t = (lon - west, modulo 360) / dlon
// columns from node (0, 0). The biquadratic kernel is prepared once for unit
// spacings, so that it is the same matrix for every grid (in degrees a 1'
// grid's normal matrix would fall under the kernel's pivot tolerance), and
// the window's offsets x (north) and y (east) are in those units too.
//
// A grid too small for the method's window (fewer than three rows or
// distinct columns for the biquadratic fit, two for bilinear) covers nothing.

#include "model/Model.hpp"

#include "geoid/GridGeometry.hpp"
#include "geoid/Kernel.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <utility>

namespace geoidcalc::detail {

namespace {

// A point this far outside a grid's outermost nodes, in its spacings, still
// lies on them: the edges' decimal degrees do not round to the same double
// each way they are computed.
constexpr double EdgeSlack = 1e-9;

// What evaluation needs of one grid, read once from its info.
struct GridPlan {
    const ModelGrid* grid = nullptr;
    double south = 0.0;
    double west = 0.0;
    double dlat = 0.0;
    double dlon = 0.0;
    double lastRow = 0.0;     // rows - 1, the northernmost s
    double lastCol = 0.0;     // cols - 1, the easternmost t of a regional grid
    double turnUnits = 0.0;   // 360 / dlon: columns round the globe
    std::int64_t rows = 0;
    std::int64_t cols = 0;
    std::int64_t turn = 0;    // distinct columns round the globe (global grids)
    bool global = false;
    bool fits = false;        // large enough for the method's window
};

GridPlan PlanOf(const ModelGrid& grid, Method method)
{
    const ModelGridInfo& info = grid.Info();
    GridPlan p;
    p.grid = &grid;
    p.south = info.south;
    p.west = info.west;
    p.dlat = info.dlat;
    p.dlon = info.dlon;
    p.rows = info.rows;
    p.cols = info.cols;
    p.lastRow = static_cast<double>(info.rows - 1);
    p.lastCol = static_cast<double>(info.cols - 1);
    p.turnUnits = 360.0 / info.dlon;
    p.global = grid.Global();
    p.turn = p.global ? grid.TurnColumns() : 0;
    const std::int64_t need = method == Method::Biquadratic ? 3 : 2;
    p.fits = info.rows >= need && (p.global ? p.turn >= need : info.cols >= need) && info.dlat > 0.0 &&
             info.dlon > 0.0;
    return p;
}

// The point in the grid's units, s rows north of row 0 and t columns east of
// column 0 (t in [0, turn] on a global grid); false when the grid does not
// cover it (NaN and infinities included).
inline bool Locate(const GridPlan& p, double lat, double lon, double& s, double& t)
{
    s = (lat - p.south) / p.dlat;
    if (!(s >= -EdgeSlack && s <= p.lastRow + EdgeSlack)) {
        return false;
    }
    s = std::clamp(s, 0.0, p.lastRow);
    double d = lon - p.west;
    if (!(d >= 0.0 && d < 360.0)) {
        d = std::fmod(d, 360.0);  // (-360, 360), NaN for infinities
        if (d < 0.0) {
            d += 360.0;
        }
        if (!(d == d)) {
            return false;
        }
    }
    t = d / p.dlon;
    if (p.global) {
        return true;
    }
    if (t <= p.lastCol + EdgeSlack) {
        t = std::min(t, p.lastCol);
        return true;
    }
    if (t >= p.turnUnits - EdgeSlack) {  // just west of column 0
        t = 0.0;
        return true;
    }
    return false;
}

inline std::int64_t TurnColumn(const GridPlan& p, std::int64_t c)
{
    return c < 0 ? c + p.turn : c >= p.turn ? c - p.turn : c;
}

// Whether every value is finite: v * 0 is 0 for a finite v and NaN for a
// NaN or an infinity, and a sum of such terms cannot overflow.
inline bool AllFinite(const double* v, int n)
{
    double zero = 0.0;
    for (int i = 0; i < n; ++i) {
        zero += v[i] * 0.0;
    }
    return zero == 0.0;
}

// The biquadratic window of a covered point: its nine nodes as Window
// gives them (south row first; KernelNode says where each goes in the
// kernel's order) and the point's offsets from the centre node; false when
// a node has no data.
inline bool BiquadraticWindow(const GridPlan& p, double s, double t, double nodes[StencilSize], double& x,
                              double& y)
{
    // The nearest node (s and t are not negative: truncation is floor),
    // moved inward on a border.
    const auto r = std::clamp(static_cast<std::int64_t>(s + 0.5), std::int64_t{1}, p.rows - 2);
    auto c = static_cast<std::int64_t>(t + 0.5);
    std::int64_t cols[3];
    if (p.global) {
        cols[0] = TurnColumn(p, c - 1);
        cols[1] = TurnColumn(p, c);
        cols[2] = TurnColumn(p, c + 1);
    } else {
        c = std::clamp(c, std::int64_t{1}, p.cols - 2);
        cols[0] = c - 1;
        cols[1] = c;
        cols[2] = c + 1;
    }
    x = s - static_cast<double>(r);
    y = t - static_cast<double>(c);
    p.grid->Window(r - 1, 3, cols, 3, nodes);
    return AllFinite(nodes, StencilSize);
}

// Where node n of a window (row n / 3 from the south, column n % 3) goes in
// the kernel's order, which starts with the north row.
constexpr int KernelNode[StencilSize] = {6, 7, 8, 3, 4, 5, 0, 1, 2};

// Bilinear interpolation between the four nodes round a covered point, as
// PROJ's vgridshift does it: the south-west node (ix, iy) by truncation, the
// next ones east and north (on the last row or column of a regional grid
// the same again, with a zero weight), the weights formed and summed in its
// order. False when a node has no data.
inline bool Bilinear(const GridPlan& p, double s, double t, double& value)
{
    // s and t are not negative: truncation is floor.
    const auto iy = static_cast<std::int64_t>(s);
    auto ix = static_cast<std::int64_t>(t);
    const double gy = s - static_cast<double>(iy);
    const double gx = t - static_cast<double>(ix);
    std::int64_t cols[2];
    if (p.global) {
        ix = TurnColumn(p, ix);
        cols[0] = ix;
        cols[1] = ix + 1 == p.turn ? 0 : ix + 1;
    } else {
        cols[0] = ix;
        cols[1] = std::min(ix + 1, p.cols - 1);
    }
    const int nr = iy + 1 < p.rows ? 2 : 1;
    double v[4];
    p.grid->Window(iy, nr, cols, 2, v);
    if (nr == 1) {
        v[2] = v[0];
        v[3] = v[1];
    }
    if (!AllFinite(v, 4)) {
        return false;
    }
    const double gxy = gx * gy;
    value = v[0] * (1.0 - gx - gy + gxy);
    value += v[1] * (gx - gxy);
    value += v[2] * (gy - gxy);
    value += v[3] * gxy;
    return true;
}

// The kernel for unit spacings, the same for every grid: built on first use
// (thread-safe) and never changed afterwards.
const Kernel& UnitKernel()
{
    static const Kernel kernel = [] {
        GridGeometry unit;
        unit.latSpacing = 1.0;
        unit.lonSpacing = 1.0;
        Kernel k{};
        KernelMatrix designT = {};
        PrepareKernel(unit, k.design, designT, k.normalInv);
        return k;
    }();
    return kernel;
}

}  // namespace

struct Model::Prepared {
    std::vector<GridPlan> plans;
    const Kernel& kernel = UnitKernel();
    // The project's own grid alone with Biquadratic: the library's road.
    std::optional<GridEvaluator> projectRoad;
};

Model::Model(std::vector<std::unique_ptr<const ModelGrid>> gridList, Method m) : grids(std::move(gridList)), method(m)
{
    auto p = std::make_unique<Prepared>();
    for (const auto& grid : grids) {
        p->plans.push_back(PlanOf(*grid, method));
    }
    if (method == Method::Biquadratic && grids.size() == 1 && grids[0]->ProjectGridBytes() != nullptr) {
        p->projectRoad.emplace(grids[0]->ProjectGridBytes());
    }
    prepared = std::move(p);
}

Model::~Model() = default;

std::string Model::ModelName() const
{
    const std::string& named = grids.front()->Info().model;
    for (const auto& grid : grids) {
        if (grid->Info().model != named) {
            return {};
        }
    }
    return named;
}

std::string Model::FileNames() const
{
    std::string files;
    for (std::size_t i = 0; i < grids.size(); ++i) {
        files += (i > 0 ? ", " : "") + std::filesystem::path(grids[i]->Info().path).filename().string();
    }
    return files;
}

PointResult Model::Evaluate(double lat, double lon) const
{
    const Prepared& p = *prepared;
    if (p.projectRoad) {
        return p.projectRoad->EvaluateGlobe(lat, lon);
    }
    bool covered = false;
    for (const GridPlan& plan : p.plans) {
        double s = 0.0;
        double t = 0.0;
        if (!plan.fits || !Locate(plan, lat, lon, s, t)) {
            continue;
        }
        covered = true;
        if (method == Method::Bilinear) {
            double value = 0.0;
            if (Bilinear(plan, s, t, value)) {
                return {PointStatus::Height, value};
            }
            continue;
        }
        double nodes[StencilSize];
        double x = 0.0;
        double y = 0.0;
        if (BiquadraticWindow(plan, s, t, nodes, x, y)) {
            double samples[StencilSize];
            for (int k = 0; k < StencilSize; ++k) {
                samples[KernelNode[k]] = nodes[k];
            }
            double projected[TermCount];
            double coeffs[TermCount];
            return {PointStatus::Height,
                    EvaluateKernel(p.kernel.design, p.kernel.normalInv, samples, projected, coeffs, x, y)};
        }
    }
    return {covered ? PointStatus::NoData : PointStatus::Outside, 0.0};
}

void Model::EvaluateAlong(std::size_t n, const double* lat, const double* lon, PointResult* out) const
{
    if (prepared->projectRoad) {
        prepared->projectRoad->EvaluateAlongGlobe(n, lat, lon, out);
        return;
    }
    EvaluateMany(n, lat, lon, out);
}

void Model::EvaluateMany(std::size_t n, const double* lat, const double* lon, PointResult* out) const
{
    const Prepared& p = *prepared;
    if (p.projectRoad) {
        p.projectRoad->EvaluateManyGlobe(n, lat, lon, out);
        return;
    }
    if (method == Method::Bilinear) {
        for (std::size_t i = 0; i < n; ++i) {
            PointStatus status = PointStatus::Outside;
            double value = 0.0;
            for (const GridPlan& plan : p.plans) {
                double s = 0.0;
                double t = 0.0;
                if (!plan.fits || !Locate(plan, lat[i], lon[i], s, t)) {
                    continue;
                }
                status = PointStatus::NoData;
                if (Bilinear(plan, s, t, value)) {
                    status = PointStatus::Height;
                    break;
                }
            }
            out[i] = {status, status == PointStatus::Height ? value : 0.0};
        }
        return;
    }
    // Biquadratic: the windows of KernelLanes points at a time, then their
    // fits side by side (each lane what EvaluateKernel gives, to the bit).
    constexpr int L = KernelLanes;
    for (std::size_t first = 0; first < n; first += L) {
        const int m = static_cast<int>(std::min<std::size_t>(L, n - first));
        PointStatus status[L];
        KernelLaneSamples samples;
        KernelLaneValues x;
        KernelLaneValues y;
        for (int l = 0; l < L; ++l) {
            status[l] = PointStatus::Outside;
            double nodes[StencilSize];
            x[l] = 0.0;
            y[l] = 0.0;
            if (l < m) {
                for (const GridPlan& plan : p.plans) {
                    double s = 0.0;
                    double t = 0.0;
                    if (!plan.fits || !Locate(plan, lat[first + l], lon[first + l], s, t)) {
                        continue;
                    }
                    status[l] = PointStatus::NoData;
                    if (BiquadraticWindow(plan, s, t, nodes, x[l], y[l])) {
                        status[l] = PointStatus::Height;
                        break;
                    }
                }
            }
            if (status[l] == PointStatus::Height) {
                for (int k = 0; k < StencilSize; ++k) {
                    samples[KernelNode[k]][l] = nodes[k];
                }
            } else {  // a flat window, whose result is not used
                for (int k = 0; k < StencilSize; ++k) {
                    samples[k][l] = 0.0;
                }
                x[l] = 0.0;
                y[l] = 0.0;
            }
        }
        KernelLaneValues heights;
        EvaluateKernelLanes(p.kernel.design, p.kernel.normalInv, samples, x, y, heights);
        for (int l = 0; l < m; ++l) {
            out[first + l] = {status[l], status[l] == PointStatus::Height ? heights[l] : 0.0};
        }
    }
}

}  // namespace geoidcalc::detail

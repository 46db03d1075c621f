#pragma once
// The strong check of model grids: a field that a method reproduces exactly
// (a biquadratic polynomial by the biquadratic fit, a bilinear one by
// bilinear interpolation), sampled at the nodes of a layout, then evaluated
// at random points of it, the outermost half-cell of every side and the four
// corners included, and compared with the field itself. A grid whose nodes
// are read at the wrong place (half a node off, a flipped row order, a
// swapped axis) cannot pass it.
//
// A format's test writes a file of FieldNodes in its layout, opens it and
// hands the grid to CheckField. MemoryGrid holds nodes in memory, for tests
// of evaluation and of the faces.
//
// The seam of a global grid: a polynomial in longitude is not periodic, so
// the field jumps at longitude +-180 (its nodes take the field of their
// longitude wrapped into [-180, 180)). CheckField leaves the points whose
// window reaches the seam out; CheckLayoutsAgree compares the three global
// layouts there, whose nodes are the same values in other places.

#include "model/Model.hpp"
#include "model/ModelGrid.hpp"
#include "model/RawLayout.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace geoidcalc::detail::test {

// Where a grid's nodes lie, as ModelGridInfo says it: node (r, c) at
// latitude south + r * dlat, longitude west + c * dlon, row 0 south.
struct FieldLayout {
    double south = 0.0;
    double west = 0.0;
    double dlat = 0.0;
    double dlon = 0.0;
    std::int64_t rows = 0;
    std::int64_t cols = 0;

    double Lat(std::int64_t r) const { return south + static_cast<double>(r) * dlat; }
    double Lon(std::int64_t c) const { return west + static_cast<double>(c) * dlon; }
    double North() const { return Lat(rows - 1); }
    double East() const { return Lon(cols - 1); }
    // The columns go round the globe, with or without a repeated last one.
    bool Global() const
    {
        return std::fabs(static_cast<double>(cols) * dlon - 360.0) <= 1e-9 ||
               std::fabs(static_cast<double>(cols - 1) * dlon - 360.0) <= 1e-9;
    }
};

struct NamedLayout {
    const char* name;
    FieldLayout layout;
};

inline void PrintTo(const NamedLayout& named, std::ostream* os)
{
    *os << named.name;
}

inline constexpr double OneMinute = 1.0 / 60.0;

// The layouts every format is checked on: regional at 1' and 15', across the
// antimeridian with an origin in 0..360, with an origin beyond 180 (NOAA's
// way), and the three global ones at 15'.
inline std::vector<NamedLayout> FieldLayouts()
{
    return {
        {"regional 1'", {45.0, 5.0, OneMinute, OneMinute, 61, 91}},
        {"across the antimeridian, origin 172", {50.0, 172.0, 0.25, 0.25, 41, 65}},
        {"origin beyond 180", {19.0, 200.5, OneMinute, OneMinute, 61, 61}},
        {"global, origin -180", {-90.0, -180.0, 0.25, 0.25, 721, 1440}},
        {"global, origin 0", {-90.0, 0.0, 0.25, 0.25, 721, 1440}},
        {"global, repeated column", {-90.0, -180.0, 0.25, 0.25, 721, 1441}},
    };
}

// The three global layouts of FieldLayouts, in its order.
inline std::vector<NamedLayout> GlobalLayouts()
{
    std::vector<NamedLayout> global;
    for (const NamedLayout& named : FieldLayouts()) {
        if (named.layout.Global()) {
            global.push_back(named);
        }
    }
    return global;
}

// lon into [-180, 180).
inline double FieldWrap(double lon)
{
    double r = std::fmod(lon, 360.0);
    if (r >= 180.0) {
        r -= 360.0;
    } else if (r < -180.0) {
        r += 360.0;
    }
    return r;
}

enum class FieldKind { Biquadratic, Bilinear };

// The largest |value| either field takes on its layout, metres.
inline constexpr double FieldMaxMetres = 119.0;

// A polynomial in u and v, the point's place across the layout (-1 at its
// south and west edges, +1 at its north and east ones; a global layout's
// longitudes wrapped into [-180, 180) first), steep enough that a slip of
// half a node shows at any of the layouts' spacings.
struct Field {
    FieldKind kind = FieldKind::Biquadratic;
    double lat0 = 0.0;
    double latHalf = 1.0;
    double lon0 = 0.0;
    double lonHalf = 1.0;
    bool wrap = false;  // global: longitudes wrapped into [-180, 180)

    // lat, lon in degrees, lon in the layout's own frame (any frame for a
    // global layout).
    double operator()(double lat, double lon) const
    {
        const double u = (lat - lat0) / latHalf;
        const double v = ((wrap ? FieldWrap(lon) : lon) - lon0) / lonHalf;
        if (kind == FieldKind::Bilinear) {
            return 9.0 + 45.0 * u + 45.0 * v + 20.0 * u * v;
        }
        return 5.0 + 45.0 * u + 45.0 * v - 6.0 * u * u + 6.0 * v * v + 4.0 * u * v - 3.0 * u * u * v +
               3.0 * u * v * v + 2.0 * u * u * v * v;
    }
};

inline Field FieldFor(FieldKind kind, const FieldLayout& layout)
{
    Field f;
    f.kind = kind;
    f.latHalf = (layout.North() - layout.south) / 2.0;
    f.lat0 = layout.south + f.latHalf;
    if (layout.Global()) {
        f.wrap = true;
        f.lon0 = 0.0;
        f.lonHalf = 180.0;
    } else {
        f.lonHalf = (layout.East() - layout.west) / 2.0;
        f.lon0 = layout.west + f.lonHalf;
    }
    return f;
}

// The field at every node of the layout, index r * cols + c, row 0 south.
inline std::vector<double> FieldNodes(const FieldLayout& layout, const Field& field)
{
    std::vector<double> nodes(static_cast<std::size_t>(layout.rows * layout.cols));
    for (std::int64_t r = 0; r < layout.rows; ++r) {
        for (std::int64_t c = 0; c < layout.cols; ++c) {
            nodes[static_cast<std::size_t>(r * layout.cols + c)] = field(layout.Lat(r), layout.Lon(c));
        }
    }
    return nodes;
}

// What the nodes' storage rounds a value by, at most, for FieldTolerance:
// nothing for Float64, half an ulp at FieldMaxMetres for Float32, half the
// scale for integers (ScaledIntegerNodes).
inline constexpr double Float64Nodes = 0.0;
inline constexpr double Float32Nodes = 128.0 * 0x1p-24;
inline double ScaledIntegerNodes(double scale)
{
    return scale / 2.0;
}

// How far a method's value may lie from the field: the nodes' rounding
// carried through the worst window (a corner point on a regional grid's
// border, 1.5 spacings from its centre node: the quadratic weights' sum of
// magnitudes 3.5 each way), and double rounding.
inline double FieldTolerance(double nodeRounding)
{
    return 12.25 * nodeRounding + 1e-9 * FieldMaxMetres;
}

// A grid held in memory: nodes as FieldNodes lays them out, NaN for no data.
class MemoryGrid final : public ModelGrid {
public:
    MemoryGrid(const FieldLayout& layout, std::vector<double> nodeValues, std::string name = "memory")
        : ModelGrid(InfoOf(layout, std::move(name))), nodes(std::move(nodeValues)), cols(layout.cols)
    {
    }
    double ValueAt(std::int64_t row, std::int64_t col) const override
    {
        return nodes[static_cast<std::size_t>(row * cols + col)];
    }

private:
    static ModelGridInfo InfoOf(const FieldLayout& layout, std::string name)
    {
        ModelGridInfo info = LayoutInfo(
            name, "memory", RawLayout{layout.south, layout.west, layout.dlat, layout.dlon, layout.rows, layout.cols});
        info.nodeType = "float64";
        info.noData = "NaN";
        return info;
    }
    std::vector<double> nodes;
    std::int64_t cols;
};

inline std::string FieldPoint(double lat, double lon)
{
    char text[96];
    std::snprintf(text, sizeof text, "at lat %.17g, lon %.17g", lat, lon);
    return text;
}

// The points a check asks of a layout, in the layout's own longitudes: the
// four corners, count points in the outermost half-cell of each side, and
// count points anywhere.
inline std::vector<std::pair<double, double>> FieldPoints(const FieldLayout& layout, int count, unsigned seed)
{
    std::mt19937_64 random(seed);
    const auto in = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(random); };
    const double south = layout.south;
    const double north = layout.North();
    const double west = layout.west;
    const double east = layout.Global() ? layout.west + 360.0 : layout.East();
    std::vector<std::pair<double, double>> points = {{south, west}, {south, east}, {north, west}, {north, east}};
    for (int i = 0; i < count; ++i) {
        points.emplace_back(in(south, south + layout.dlat / 2), in(west, east));
        points.emplace_back(in(north - layout.dlat / 2, north), in(west, east));
        points.emplace_back(in(south, north), in(west, west + layout.dlon / 2));
        points.emplace_back(in(south, north), in(east - layout.dlon / 2, east));
        points.emplace_back(in(south, north), in(west, east));
    }
    return points;
}

// Whether the window of a point at lon reaches a global field's seam at
// +-180 (two spacings, the widest window's reach and a margin).
inline bool NearFieldSeam(const FieldLayout& layout, double lon)
{
    return 180.0 - std::fabs(FieldWrap(lon)) < 2.0 * layout.dlon;
}

// model, one grid of layout or a list whose first grid it is, gives field
// within tolerance at FieldPoints, each asked at its longitude and a turn
// east and west of it, EvaluateMany what Evaluate gives to the bit; and,
// a regional grid alone, no height just outside it (a tenth of a spacing
// beyond each side).
inline void CheckField(const Model& model, const FieldLayout& layout, const Field& field, double tolerance,
                       int count = 400, unsigned seed = 1)
{
    ASSERT_TRUE(model.GetMethod() == Method::Biquadratic || field.kind == FieldKind::Bilinear)
        << "bilinear interpolation reproduces only a bilinear field";
    int failures = 0;
    const auto expect = [&](bool ok, const std::string& what) {
        if (!ok && ++failures <= 5) {
            ADD_FAILURE() << what;
        }
    };
    std::vector<double> lats;
    std::vector<double> lons;
    std::vector<double> expected;
    for (const auto& [lat, lon] : FieldPoints(layout, count, seed)) {
        if (layout.Global() && NearFieldSeam(layout, lon)) {
            continue;
        }
        for (const double asked : {lon, lon - 360.0, lon + 360.0}) {
            lats.push_back(lat);
            lons.push_back(asked);
            expected.push_back(field(lat, lon));
        }
    }
    std::vector<PointResult> many(lats.size());
    model.EvaluateMany(lats.size(), lats.data(), lons.data(), many.data());
    for (std::size_t i = 0; i < lats.size(); ++i) {
        const PointResult got = model.Evaluate(lats[i], lons[i]);
        const std::string what = FieldPoint(lats[i], lons[i]) + ": got status " +
                                 std::to_string(static_cast<int>(got.status)) + ", " + std::to_string(got.metres) +
                                 " m; the field is " + std::to_string(expected[i]) + " m";
        expect(got.status == PointStatus::Height && std::fabs(got.metres - expected[i]) <= tolerance, what);
        expect(many[i].status == got.status && std::memcmp(&many[i].metres, &got.metres, sizeof(double)) == 0,
               what + "; EvaluateMany gives " + std::to_string(many[i].metres) + " m");
    }
    if (!layout.Global() && model.GridCount() == 1) {
        const double midLat = layout.south + (layout.North() - layout.south) / 2;
        const double midLon = layout.west + (layout.East() - layout.west) / 2;
        const std::pair<double, double> outside[] = {{layout.south - layout.dlat / 10, midLon},
                                                     {layout.North() + layout.dlat / 10, midLon},
                                                     {midLat, layout.west - layout.dlon / 10},
                                                     {midLat, layout.East() + layout.dlon / 10}};
        for (const auto& [lat, lon] : outside) {
            expect(model.Evaluate(lat, lon).status == PointStatus::Outside, FieldPoint(lat, lon) + ": not outside");
        }
    }
    if (failures > 5) {
        ADD_FAILURE() << failures << " points in all differ from the field";
    }
}

// The same for one grid, alone in a model with method.
inline void CheckField(std::unique_ptr<const ModelGrid> grid, Method method, const FieldLayout& layout,
                       const Field& field, double tolerance, int count = 400, unsigned seed = 1)
{
    std::vector<std::unique_ptr<const ModelGrid>> grids;
    grids.push_back(std::move(grid));
    CheckField(Model(std::move(grids), method), layout, field, tolerance, count, seed);
}

// Models of the same nodes in different global layouts (GlobalLayouts) give
// the same heights, within tolerance, at random points all round the globe
// and within three spacings of the field's seam, where CheckField does not
// look.
inline void CheckLayoutsAgree(const std::vector<const Model*>& models, double spacing, double tolerance,
                              int count = 400, unsigned seed = 2)
{
    ASSERT_GE(models.size(), 2u);
    std::mt19937_64 random(seed);
    const auto in = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(random); };
    int failures = 0;
    for (int i = 0; i < 2 * count; ++i) {
        const double lat = in(-90.0, 90.0);
        const double lon = i % 2 == 0 ? in(-180.0, 180.0)
                                      : (i % 4 == 1 ? 180.0 : -180.0) + in(-3.0 * spacing, 3.0 * spacing);
        const PointResult first = models[0]->Evaluate(lat, lon);
        for (std::size_t k = 1; k < models.size(); ++k) {
            const PointResult other = models[k]->Evaluate(lat, lon);
            if ((other.status != first.status || std::fabs(other.metres - first.metres) > tolerance) &&
                ++failures <= 5) {
                ADD_FAILURE() << FieldPoint(lat, lon) << ": layout " << k << " gives " << other.metres
                              << " m, layout 0 " << first.metres << " m";
            }
        }
    }
    if (failures > 5) {
        ADD_FAILURE() << failures << " points in all differ between the layouts";
    }
}

}  // namespace geoidcalc::detail::test

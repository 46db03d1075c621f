// A model's evaluation on grids made in memory: the strong check of both
// methods on every layout, the three global layouts against each other at
// the seam, lists of grids, and an independent reference written straight
// from the rules.

#include "ModelFields.hpp"

#include "TestSupport.hpp"
#include "model/Model.hpp"
#include "model/ProjectGrid.hpp"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cctype>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace geoidcalc::detail::test {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

std::unique_ptr<const ModelGrid> GridOf(const FieldLayout& layout, std::vector<double> nodes,
                                        std::string name = "memory")
{
    return std::make_unique<MemoryGrid>(layout, std::move(nodes), std::move(name));
}

std::unique_ptr<const Model> ModelOf(std::vector<std::unique_ptr<const ModelGrid>> grids, Method method)
{
    return std::make_unique<const Model>(std::move(grids), method);
}

std::unique_ptr<const Model> ModelOf(std::unique_ptr<const ModelGrid> grid, Method method)
{
    std::vector<std::unique_ptr<const ModelGrid>> grids;
    grids.push_back(std::move(grid));
    return ModelOf(std::move(grids), method);
}

struct MethodCase {
    Method method;
    FieldKind field;
};

void PrintTo(const MethodCase& c, std::ostream* os)
{
    *os << (c.method == Method::Bilinear ? "bilinear" : "biquadratic");
}

const MethodCase MethodCases[] = {
    {Method::Biquadratic, FieldKind::Biquadratic},
    {Method::Bilinear, FieldKind::Bilinear},
};

class ModelField : public testing::TestWithParam<std::tuple<NamedLayout, MethodCase>> {};

TEST_P(ModelField, ReproducesItsFieldEverywhereIncludingEdgesAndCorners)
{
    const auto& [named, method] = GetParam();
    SCOPED_TRACE(named.name);
    const Field field = FieldFor(method.field, named.layout);
    CheckField(GridOf(named.layout, FieldNodes(named.layout, field)), method.method, named.layout, field,
               FieldTolerance(Float64Nodes));
}

// The check itself: a grid whose origin slipped by half a node in either
// direction fails it.
TEST_P(ModelField, HalfNodeSlipOfTheOriginFails)
{
    const auto& [named, method] = GetParam();
    SCOPED_TRACE(named.name);
    const Field field = FieldFor(method.field, named.layout);
    for (const auto& [dlat, dlon] : {std::pair{0.5, 0.0}, std::pair{0.0, 0.5}}) {
        FieldLayout slipped = named.layout;
        slipped.south += dlat * slipped.dlat;
        slipped.west += dlon * slipped.dlon;
        testing::TestPartResultArray failures;
        {
            testing::ScopedFakeTestPartResultReporter reporter(
                testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
            CheckField(GridOf(slipped, FieldNodes(named.layout, field)), method.method, named.layout, field,
                       FieldTolerance(Float32Nodes));
        }
        EXPECT_GT(failures.size(), 0) << "slip " << dlat << " rows, " << dlon << " columns";
    }
}

std::string LayoutCaseName(const testing::TestParamInfo<std::tuple<NamedLayout, MethodCase>>& info)
{
    std::string name = std::get<0>(info.param).name;
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) {
            c = '_';
        }
    }
    return name + (std::get<1>(info.param).method == Method::Bilinear ? "_bilinear" : "_biquadratic");
}

INSTANTIATE_TEST_SUITE_P(Layouts, ModelField,
                         testing::Combine(testing::ValuesIn(FieldLayouts()), testing::ValuesIn(MethodCases)),
                         LayoutCaseName);

// The same nodes laid out the three global ways give the same heights, the
// seam included.
TEST(ModelGlobalLayouts, AgreeAcrossTheSeam)
{
    for (const MethodCase& method : MethodCases) {
        SCOPED_TRACE(method.method == Method::Bilinear ? "bilinear" : "biquadratic");
        std::vector<std::unique_ptr<const Model>> models;
        for (const NamedLayout& named : GlobalLayouts()) {
            const Field field = FieldFor(method.field, named.layout);
            models.push_back(ModelOf(GridOf(named.layout, FieldNodes(named.layout, field)), method.method));
        }
        CheckLayoutsAgree({models[0].get(), models[1].get(), models[2].get()}, 0.25, 1e-9);
    }
}

// The rules again, written plainly in degrees and from nothing in Model.cpp:
// coverage, the nearest node moved inward on a border, the 3 x 3 window
// interpolated through Lagrange's quadratics (the fit of nine terms to
// nine nodes passes through them), the four nodes round the point, and the
// list's first grid whose window holds data.
class ReferenceModel {
public:
    ReferenceModel(std::vector<std::pair<FieldLayout, const std::vector<double>*>> grids, Method method)
        : grids(std::move(grids)), method(method)
    {
    }

    PointResult Evaluate(double lat, double lon) const
    {
        bool covered = false;
        for (const auto& [layout, nodes] : grids) {
            double value = 0.0;
            const int got = One(layout, *nodes, lat, lon, value);
            if (got == 2) {
                return {PointStatus::Height, value};
            }
            covered = covered || got == 1;
        }
        return {covered ? PointStatus::NoData : PointStatus::Outside, 0.0};
    }

private:
    // 0: outside, 1: a window without data, 2: value set.
    int One(const FieldLayout& g, const std::vector<double>& nodes, double lat, double lon, double& value) const
    {
        const bool global = g.Global();
        const std::int64_t turn = std::llround(360.0 / g.dlon);
        if (!(lat >= g.south && lat <= g.North()) || !std::isfinite(lon)) {
            return 0;
        }
        double east = lon - g.west;  // degrees east of column 0, in [0, 360)
        east -= 360.0 * std::floor(east / 360.0);
        if (!global && east > (g.cols - 1) * g.dlon) {
            return 0;
        }
        const double row = (lat - g.south) / g.dlat;
        const double col = east / g.dlon;
        const auto node = [&](std::int64_t r, std::int64_t c) {
            if (global) {
                c = ((c % turn) + turn) % turn;
            }
            return nodes[static_cast<std::size_t>(r * g.cols + c)];
        };
        if (method == Method::Bilinear) {
            const auto r0 = std::min<std::int64_t>(static_cast<std::int64_t>(row), g.rows - 1);
            const auto c0 = static_cast<std::int64_t>(col);
            const auto r1 = std::min(r0 + 1, g.rows - 1);
            const auto c1 = global ? c0 + 1 : std::min(c0 + 1, g.cols - 1);
            const double fy = row - static_cast<double>(r0);
            const double fx = col - static_cast<double>(c0);
            const double a = node(r0, c0), b = node(r0, c1), c = node(r1, c0), d = node(r1, c1);
            if (std::isnan(a) || std::isnan(b) || std::isnan(c) || std::isnan(d)) {
                return 1;
            }
            value = (1 - fy) * ((1 - fx) * a + fx * b) + fy * ((1 - fx) * c + fx * d);
            return 2;
        }
        std::int64_t r = std::llround(row);
        std::int64_t c = std::llround(col);
        r = std::max<std::int64_t>(1, std::min(r, g.rows - 2));
        if (!global) {
            c = std::max<std::int64_t>(1, std::min(c, g.cols - 2));
        }
        const double x = row - static_cast<double>(r);
        const double y = col - static_cast<double>(c);
        const auto lagrange = [](double t, int k) {  // nodes at -1, 0, 1
            return k == -1 ? t * (t - 1) / 2 : k == 0 ? (1 - t) * (1 + t) : t * (t + 1) / 2;
        };
        value = 0.0;
        for (int i = -1; i <= 1; ++i) {
            for (int j = -1; j <= 1; ++j) {
                const double v = node(r + i, c + j);
                if (std::isnan(v)) {
                    return 1;
                }
                value += lagrange(x, i) * lagrange(y, j) * v;
            }
        }
        return 2;
    }

    std::vector<std::pair<FieldLayout, const std::vector<double>*>> grids;
    Method method;
};

// Node values with no pattern, and no data in a block of them.
std::vector<double> RandomNodes(const FieldLayout& layout, unsigned seed, std::int64_t holeRow, std::int64_t holeCol,
                                std::int64_t holeSize)
{
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> metres(-100.0, 100.0);
    std::vector<double> nodes(static_cast<std::size_t>(layout.rows * layout.cols));
    for (std::int64_t r = 0; r < layout.rows; ++r) {
        for (std::int64_t c = 0; c < layout.cols; ++c) {
            const bool hole = r >= holeRow && r < holeRow + holeSize && c >= holeCol && c < holeCol + holeSize;
            nodes[static_cast<std::size_t>(r * layout.cols + c)] = hole ? NaN : metres(random);
        }
    }
    return nodes;
}

// Random nodes, where every point's value depends on which nodes its window
// takes: on every layout, with a hole of no data, at random points of the
// layout, its edges and corners and around it, both methods against the
// reference.
TEST(ModelReference, WindowsAndBilinearAgreeOnRandomNodes)
{
    unsigned seed = 10;
    for (const NamedLayout& named : FieldLayouts()) {
        const FieldLayout& layout = named.layout;
        const std::vector<double> nodes = RandomNodes(layout, ++seed, layout.rows / 2, layout.cols / 3, 2);
        for (const Method method : {Method::Biquadratic, Method::Bilinear}) {
            SCOPED_TRACE(std::string(named.name) + (method == Method::Bilinear ? ", bilinear" : ", biquadratic"));
            const auto model = ModelOf(GridOf(layout, nodes), method);
            const ReferenceModel reference({{layout, &nodes}}, method);
            std::vector<std::pair<double, double>> points = FieldPoints(layout, 300, seed);
            // Around the hole, and beyond every side.
            std::mt19937_64 random(seed);
            const auto in = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(random); };
            for (int i = 0; i < 300; ++i) {
                points.emplace_back(layout.Lat(layout.rows / 2) + in(-3, 4) * layout.dlat,
                                    layout.Lon(layout.cols / 3) + in(-3, 4) * layout.dlon);
                points.emplace_back(in(layout.south - 1, layout.North() + 1), in(-540.0, 540.0));
            }
            int failures = 0;
            std::vector<double> lats;
            std::vector<double> lons;
            for (const auto& [lat, lon] : points) {
                lats.push_back(lat);
                lons.push_back(lon);
            }
            std::vector<PointResult> many(points.size());
            model->EvaluateMany(points.size(), lats.data(), lons.data(), many.data());
            for (std::size_t i = 0; i < points.size(); ++i) {
                const PointResult got = model->Evaluate(lats[i], lons[i]);
                const PointResult want = reference.Evaluate(lats[i], lons[i]);
                const bool same = got.status == want.status && std::fabs(got.metres - want.metres) <= 1e-9 &&
                                  many[i].status == got.status && many[i].metres == got.metres;
                if (!same && ++failures <= 5) {
                    ADD_FAILURE() << FieldPoint(lats[i], lons[i]) << ": status " << static_cast<int>(got.status) << ", "
                                  << got.metres << " m (EvaluateMany " << many[i].metres << " m); the reference "
                                  << static_cast<int>(want.status) << ", " << want.metres << " m";
                }
            }
        }
    }
}

// A point no grid gives a height: NoData where a window met no data, else
// Outside; NaN and infinities are outside.
TEST(ModelReference, StatusWithoutAHeight)
{
    const FieldLayout layout = FieldLayouts()[0].layout;
    const std::vector<double> nodes = RandomNodes(layout, 3, 10, 20, 1);
    const double lat = layout.Lat(10);
    const double lon = layout.Lon(20);
    struct Case {
        double lat;
        double lon;
        PointStatus status;
    };
    const Case cases[] = {
        {lat, lon, PointStatus::NoData},
        {lat + 0.4 * layout.dlat, lon - 0.6 * layout.dlon, PointStatus::NoData},
        {layout.south - 0.5 * layout.dlat, lon, PointStatus::Outside},
        {NaN, lon, PointStatus::Outside},
        {lat, NaN, PointStatus::Outside},
        {lat, std::numeric_limits<double>::infinity(), PointStatus::Outside},
    };
    for (const Method method : {Method::Biquadratic, Method::Bilinear}) {
        const auto model = ModelOf(GridOf(layout, nodes), method);
        for (const Case& c : cases) {
            SCOPED_TRACE(FieldPoint(c.lat, c.lon));
            EXPECT_EQ(model->Evaluate(c.lat, c.lon).status, c.status);
            PointResult many{};
            model->EvaluateMany(1, &c.lat, &c.lon, &many);
            EXPECT_EQ(many.status, c.status);
        }
    }
}

// A regional grid with a hole of no data ahead of a global grid: the hole
// and the outside take the global grid's heights, the rest the regional
// one's; in the other order the global grid gives every height.
TEST(ModelList, FirstGridWithDataGivesTheHeight)
{
    const FieldLayout regional = FieldLayouts()[0].layout;
    const FieldLayout global = FieldLayouts()[3].layout;
    const std::vector<double> regionalNodes = RandomNodes(regional, 5, 20, 30, 4);
    const std::vector<double> globalNodes = RandomNodes(global, 6, 0, 0, 0);
    for (const Method method : {Method::Biquadratic, Method::Bilinear}) {
        SCOPED_TRACE(method == Method::Bilinear ? "bilinear" : "biquadratic");
        const auto alone = ModelOf(GridOf(regional, regionalNodes), method);
        const auto behind = ModelOf(GridOf(global, globalNodes), method);
        std::vector<std::unique_ptr<const ModelGrid>> grids;
        grids.push_back(GridOf(regional, regionalNodes, "regional"));
        grids.push_back(GridOf(global, globalNodes, "global"));
        const auto list = ModelOf(std::move(grids), method);
        grids.clear();
        grids.push_back(GridOf(global, globalNodes, "global"));
        grids.push_back(GridOf(regional, regionalNodes, "regional"));
        const auto reversed = ModelOf(std::move(grids), method);

        int inHole = 0;
        int outside = 0;
        std::mt19937_64 random(7);
        std::uniform_real_distribution<double> lat(regional.south - 1, regional.North() + 1);
        std::uniform_real_distribution<double> lon(regional.west - 1, regional.East() + 1);
        std::uniform_real_distribution<double> holeLat(regional.Lat(18), regional.Lat(26));
        std::uniform_real_distribution<double> holeLon(regional.Lon(28), regional.Lon(36));
        for (int i = 0; i < 2000; ++i) {
            const double a = i % 2 == 0 ? lat(random) : holeLat(random);
            const double b = i % 2 == 0 ? lon(random) : holeLon(random);
            SCOPED_TRACE(FieldPoint(a, b));
            const PointResult own = alone->Evaluate(a, b);
            const PointResult back = behind->Evaluate(a, b);
            ASSERT_EQ(back.status, PointStatus::Height);
            const PointResult want = own.status == PointStatus::Height ? own : back;
            inHole += own.status == PointStatus::NoData;
            outside += own.status == PointStatus::Outside;
            const PointResult got = list->Evaluate(a, b);
            EXPECT_EQ(got.status, PointStatus::Height);
            EXPECT_EQ(got.metres, want.metres);
            EXPECT_EQ(reversed->Evaluate(a, b).metres, back.metres);
        }
        EXPECT_GT(inHole, 100);
        EXPECT_GT(outside, 100);
    }
}

// Columns that go round the globe, with or without a repeated last one,
// within 1e-9 degrees of 360.
TEST(ModelGrid, GlobalWhenItsColumnsGoRoundTheGlobe)
{
    struct Case {
        std::int64_t cols;
        double dlon;
        bool global;
        std::int64_t turn;
    };
    const Case cases[] = {
        {1440, 0.25, true, 1440},   {1441, 0.25, true, 1440},    {1439, 0.25, false, 0},
        {21600, OneMinute, true, 21600}, {21601, OneMinute, true, 21600}, {8640, 2.5 * OneMinute, true, 8640},
        {21599, OneMinute, false, 0}, {1442, 0.25, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.cols) + " columns of " + std::to_string(c.dlon));
        const MemoryGrid grid({-10.0, -180.0, 0.25, c.dlon, 81, c.cols}, {});
        EXPECT_EQ(grid.Global(), c.global);
        if (c.global) {
            EXPECT_EQ(grid.TurnColumns(), c.turn);
        }
    }
}

// A grid too small for the method's window covers nothing: two rows give
// bilinear heights, and no biquadratic ones.
TEST(ModelGrid, TooSmallForTheWindowCoversNothing)
{
    const FieldLayout layout{10.0, 20.0, 0.5, 0.5, 2, 5};
    const Field field = FieldFor(FieldKind::Bilinear, layout);
    CheckField(GridOf(layout, FieldNodes(layout, field)), Method::Bilinear, layout, field,
               FieldTolerance(Float64Nodes));
    EXPECT_EQ(ModelOf(GridOf(layout, FieldNodes(layout, field)), Method::Biquadratic)->Evaluate(10.2, 21.0).status,
              PointStatus::Outside);
}

// The project's own grid (int16 centimetres, rows from the north) as a
// model grid: its nodes where the field puts them, whichever road a model
// of it takes (alone with Biquadratic: GridEvaluator's; in a list or with
// Bilinear: ValueAt's).
TEST(ModelProjectGrid, NodesInPlaceOnEveryRoad)
{
    const FieldLayout layout = GlobalLayouts()[0].layout;
    ASSERT_EQ(layout.rows, GridRows);
    ASSERT_EQ(layout.cols, GridColumns);
    TempDir dir;
    const std::string path = (dir / "grid.bin").string();
    for (const FieldKind kind : {FieldKind::Biquadratic, FieldKind::Bilinear}) {
        const Field field = FieldFor(kind, layout);
        const std::vector<double> metres = FieldNodes(layout, field);
        std::vector<std::int16_t> centimetres(metres.size());
        std::vector<double> stored(metres.size());
        for (std::int64_t r = 0; r < layout.rows; ++r) {
            for (std::int64_t c = 0; c < layout.cols; ++c) {
                const auto i = static_cast<std::size_t>(r * layout.cols + c);
                const auto cm = static_cast<std::int16_t>(std::lround(metres[i] * 100.0));
                centimetres[static_cast<std::size_t>((layout.rows - 1 - r) * layout.cols + c)] = cm;
                stored[i] = MetresFromNode(cm);
            }
        }
        WriteFile(path, EncodeGrid(centimetres));
        ModelFailure failure;
        auto grid = OpenProjectGrid(path, failure);
        ASSERT_NE(grid, nullptr) << failure.message;
        EXPECT_TRUE(grid->Global());
        EXPECT_EQ(grid->TurnColumns(), GridColumns);
        EXPECT_EQ(grid->Info().model, "EGM96");
        const Method method = kind == FieldKind::Bilinear ? Method::Bilinear : Method::Biquadratic;
        const auto road = ModelOf(std::move(grid), method);
        CheckField(*road, layout, field, FieldTolerance(ScaledIntegerNodes(0.01)));

        // In a list, through ValueAt: what the same nodes in memory give.
        std::vector<std::unique_ptr<const ModelGrid>> grids;
        grids.push_back(OpenProjectGrid(path, failure));
        grids.push_back(GridOf(layout, stored));
        const auto list = ModelOf(std::move(grids), method);
        const auto memory = ModelOf(GridOf(layout, stored), method);
        std::mt19937_64 random(4);
        std::uniform_real_distribution<double> lat(-90.0, 90.0);
        std::uniform_real_distribution<double> lon(-180.0, 180.0);
        for (int i = 0; i < 2000; ++i) {
            const double a = lat(random);
            const double b = lon(random);
            SCOPED_TRACE(FieldPoint(a, b));
            EXPECT_EQ(list->Evaluate(a, b).metres, memory->Evaluate(a, b).metres);
        }
    }
}

// EvaluateAlong gives EvaluateMany's doubles to the bit, on the project
// grid's own road (a window's fit shared by a run of points) and elsewhere,
// for rows of points such as a raster's, across the antimeridian and the
// poles, with NaN among them.
TEST(ModelEvaluateAlong, SameDoublesAsEvaluateMany)
{
    TempDir dir;
    const std::string path = (dir / "grid.bin").string();
    std::vector<std::int16_t> centimetres(static_cast<std::size_t>(GridRows) * GridColumns);
    for (std::size_t i = 0; i < centimetres.size(); ++i) {
        centimetres[i] = static_cast<std::int16_t>((i * 7919 + i / GridColumns * 31) % 39999 - 19999);
    }
    centimetres[GridColumns * 200 + 300] = NoDataSample;
    WriteFile(path, EncodeGrid(centimetres));
    std::vector<double> lat;
    std::vector<double> lon;
    for (const double row : {89.99, 40.1, -0.003, -90.0}) {
        for (int i = 0; i < 3000; ++i) {
            lat.push_back(i == 1500 ? std::numeric_limits<double>::quiet_NaN() : row - i * 1e-5);
            lon.push_back(179.0 + i * 0.001);
        }
    }
    for (const Method method : {Method::Biquadratic, Method::Bilinear}) {
        SCOPED_TRACE(MethodName(method));
        ModelFailure failure;
        auto grid = OpenProjectGrid(path, failure);
        ASSERT_NE(grid, nullptr) << failure.message;
        const auto model = ModelOf(std::move(grid), method);
        std::vector<PointResult> many(lat.size());
        std::vector<PointResult> along(lat.size());
        model->EvaluateMany(lat.size(), lat.data(), lon.data(), many.data());
        model->EvaluateAlong(lat.size(), lat.data(), lon.data(), along.data());
        for (std::size_t i = 0; i < lat.size(); ++i) {
            ASSERT_EQ(along[i].status, many[i].status) << i;
            ASSERT_EQ(std::memcmp(&along[i].metres, &many[i].metres, sizeof(double)), 0) << i;
        }
    }
}

TEST(ModelProjectGrid, ClaimsItsSizeAndRefusesWhatIsNoGeoid)
{
    for (const std::uint64_t size : {std::uint64_t{0}, std::uint64_t(GridFileBytes - 2)}) {
        EXPECT_FALSE(ClaimsProjectGrid(nullptr, 0, size)) << size;
    }
    // A longer file too, as the library's reader takes its first GridFileBytes.
    for (const std::uint64_t size : {std::uint64_t(GridFileBytes), std::uint64_t(GridFileBytes + 2)}) {
        EXPECT_TRUE(ClaimsProjectGrid(nullptr, 0, size)) << size;
    }

    TempDir dir;
    const std::string path = (dir / "far.bin").string();
    std::vector<std::int16_t> centimetres(static_cast<std::size_t>(GridRows) * GridColumns, 0);
    centimetres[12345] = 30000;
    WriteFile(path, EncodeGrid(centimetres));
    ModelFailure failure;
    EXPECT_EQ(OpenProjectGrid(path, failure), nullptr);
    EXPECT_EQ(failure.error, ModelError::BadGrid);
    EXPECT_EQ(failure.message.rfind(path + ": ", 0), 0u) << failure.message;
}

}  // namespace
}  // namespace geoidcalc::detail::test

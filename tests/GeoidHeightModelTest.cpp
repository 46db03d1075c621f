// geoidheight points on models other than the default grid: lists of grids
// (with @), --method and GEOIDCALC_GRID through the built program, each
// line against the model evaluated here; the refusals; and geoidgrid info,
// check and preview on model files.

#include "model/Model.hpp"

#include "TestSupport.hpp"
#include "TextGridFiles.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>
#include <sstream>

namespace geoidcalc::detail {

namespace {

namespace fs = std::filesystem;

// A smooth global field, and a regional one 40..50 N, 0..10 E whose node at
// (45, 5) has no data (GTX's -88.8888).
float WorldField(double lat, double lon)
{
    constexpr double Degree = 3.141592653589793 / 180.0;
    return static_cast<float>(20.0 * std::cos(lat * Degree) * std::cos(lon * Degree) + 5.0 * std::sin(lat * Degree));
}
float RegionField(double lat, double lon)
{
    return lat == 45.0 && lon == 5.0 ? -88.8888f : static_cast<float>(30.0 + 0.1 * lat - 0.2 * lon + 0.01 * lat * lon);
}

// The folder of the grids: world.gtx (1 degree, -180..180 with the column
// repeated), region.gtx (0.5 degree), and the program's own grid, grid.bin.
struct Grids {
    test::TempDir dir;
    Grids()
    {
        test::WriteFile(dir / "world.gtx", test::MakeGtx(-90, -180, 1.0, 181, 361, WorldField));
        test::WriteFile(dir / "region.gtx", test::MakeGtx(40, 0, 0.5, 21, 21, RegionField));
        std::vector<std::int16_t> nodes;  // the world's field in centimetres, from the north-west node
        for (int row = 0; row < GridRows; ++row) {
            for (int col = 0; col < GridColumns; ++col) {
                nodes.push_back(static_cast<std::int16_t>(std::lround(100.0 * WorldField(90 - row * 0.25, -180 + col * 0.25))));
            }
        }
        test::WriteFile(dir / "grid.bin", test::EncodeGrid(nodes));
    }
};
const Grids& Shared()
{
    static const Grids grids;
    return grids;
}

// Points inside the region, on its corners and border, in its hole, and
// outside it (the last two lines: beyond it to the south, and across the
// antimeridian).
constexpr double Points[][2] = {
    {42.3, 3.7}, {40.0, 0.0}, {50.0, 10.0}, {49.9, 9.95}, {40.0, 7.3}, {45.1, 5.2}, {45.0, 5.0}, {30.0, 5.0},
    {45.0, -175.0},
};

std::string PointLines()
{
    std::string text;
    for (const auto& p : Points) {
        text += std::to_string(p[0]) + " " + std::to_string(p[1]) + "\n";
    }
    return text;
}

// The model of list (bare names in the grids' folder) evaluated here.
std::unique_ptr<const Model> OpenHere(const std::string& list, Method method)
{
    std::string absolute;
    std::stringstream names(list);
    for (std::string name; std::getline(names, name, ',');) {
        const bool optional = name[0] == '@';
        absolute += (absolute.empty() ? "" : ",") + std::string(optional ? "@" : "") +
                    (Shared().dir / name.substr(optional ? 1 : 0)).string();
    }
    ModelFailure failure;
    std::unique_ptr<const Model> model = Model::Open(absolute, method, "", failure);
    EXPECT_NE(model, nullptr) << failure.message;
    return model;
}

std::string Fixed17(double value)
{
    char text[400];
    const auto r = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 17);
    return std::string(text, r.ptr);
}

struct ListCase {
    const char* name;
    const char* list;
    bool fromEnvironment;  // GEOIDCALC_GRID rather than --grid
    Method method;
    bool regionAlone;  // the region's hole and the outside get no height
};

class GeoidHeightModel : public testing::TestWithParam<ListCase> {};

// Every line as the model gives it, to the bit; a point no grid gives a
// height is nan with its line's message, which says outside or no data.
TEST_P(GeoidHeightModel, PointsTakeTheModelsHeights)
{
    const ListCase& c = GetParam();
    const fs::path dir = Shared().dir.Path();
    test::WriteFile(dir / (std::string(c.name) + ".txt"), PointLines());
    const std::string method = c.method == Method::Bilinear ? "--method bilinear " : "";
    std::optional<test::VariableSet> variable;
    std::string grid = std::string("--grid ") + c.list + " ";
    if (c.fromEnvironment) {
        variable.emplace("GEOIDCALC_GRID", c.list);
        grid.clear();
    }
    const test::RunResult run = test::Run(dir, GEOIDHEIGHT_PATH, "points --decimals 17 " + grid + method + c.name + ".txt");
    const std::unique_ptr<const Model> model = OpenHere(c.list, c.method);
    ASSERT_NE(model, nullptr);
    std::string expected;
    for (const auto& p : Points) {
        const PointResult r = model->Evaluate(p[0], p[1]);
        expected += std::to_string(p[0]) + " " + std::to_string(p[1]) + " " +
                    (r.status == PointStatus::Height ? Fixed17(r.metres) : "nan") + "\n";
    }
    EXPECT_EQ(run.out, expected) << run.err;
    // The region alone leaves its hole and the outside without heights, and
    // says which; a list with the world behind it leaves none.
    EXPECT_EQ(run.status, c.regionAlone ? 1 : 0) << run.err;
    if (c.regionAlone) {
        // A list's words speak of all its grids.
        const bool list = model->GridCount() > 1;
        const std::string noData = list ? "every grid that covers it has" : "the grid has";
        const std::string outside = list ? "every grid" : "the grid";
        EXPECT_NE(run.err.find("line 7: no height: " + noData + " no data next to the point\n"), std::string::npos)
            << run.err;
        EXPECT_NE(run.err.find("line 8: no height: the point lies outside " + outside + "\n"), std::string::npos)
            << run.err;
        EXPECT_NE(run.err.find("line 9: no height: the point lies outside " + outside + "\n"), std::string::npos)
            << run.err;
    }
}

const ListCase ListCases[] = {
    {"Region", "region.gtx", false, Method::Biquadratic, true},
    {"RegionBilinear", "region.gtx", false, Method::Bilinear, true},
    // Regression: a list's no-data message said "no grid that covers it has no data".
    {"RegionTwice", "region.gtx,region.gtx", false, Method::Biquadratic, true},
    {"RegionThenWorld", "region.gtx,world.gtx", false, Method::Biquadratic, false},
    {"WorldThenRegion", "world.gtx,region.gtx", false, Method::Bilinear, false},
    {"OptionalMissing", "@missing.gtx,region.gtx,world.gtx", false, Method::Biquadratic, false},
    {"FromEnvironment", "region.gtx,world.gtx", true, Method::Bilinear, false},
    {"ProjectGridBilinear", "grid.bin", false, Method::Bilinear, false},
    {"RegionThenProjectGrid", "region.gtx,grid.bin", false, Method::Biquadratic, false},
};

struct CaseName {
    template <class Info>
    std::string operator()(const Info& info) const
    {
        return info.param.name;
    }
};

INSTANTIATE_TEST_SUITE_P(Lists, GeoidHeightModel, testing::ValuesIn(ListCases), CaseName());

// A list that cannot be opened, a wrong method, an output onto a grid of the
// list: refused with one message, nothing written.
TEST(GeoidHeightModelRefusals, OneMessageNamingTheCause)
{
    struct Case {
        const char* args;         // after "geoidheight"
        const char* environment;  // GEOIDCALC_GRID, or null
        int status;
        const char* begin;  // standard error's first and last characters
        const char* end;
    } cases[] = {
        {"points --grid missing.gtx,world.gtx in.txt", nullptr, 1,
         "geoidheight: missing.gtx: no such file; looked for missing.gtx, ", "(the grid from --grid)\n"},
        {"points in.txt", "region.gtx,missing.gtx", 1, "geoidheight: missing.gtx: no such file",
         "(the grid from GEOIDCALC_GRID)\n"},
        {"points --grid @a.gtx,@b.gtx in.txt", nullptr, 1, "geoidheight: no grid of the list is there", "\n"},
        {"points --grid region.gtx,,world.gtx in.txt", nullptr, 1, "geoidheight: \"region.gtx,,world.gtx\": grid 2",
         "\n"},
        {"points --method cubic in.txt", nullptr, 2, "geoidheight: --method takes biquadratic or bilinear, not 'cubic'\n",
         "\n"},
        {"points --grid region.gtx,world.gtx in.txt world.gtx", nullptr, 1,
#ifdef _WIN32
         // Windows refuses to open a mapped file for writing before the check can.
         "geoidheight: world.gtx: cannot be opened for writing: ",
#else
         "geoidheight: world.gtx: output file is the grid file; nothing converted\n",
#endif
         "\n"},
    };
    const fs::path dir = Shared().dir.Path();
    test::WriteFile(dir / "in.txt", "45 5\n");
    const std::string world = test::ReadFile(dir / "world.gtx");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        std::optional<test::VariableSet> variable;
        if (c.environment != nullptr) {
            variable.emplace("GEOIDCALC_GRID", c.environment);
        }
        const test::RunResult run = test::Run(dir, GEOIDHEIGHT_PATH, c.args);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.err.substr(0, std::strlen(c.begin)), c.begin) << run.err;
        EXPECT_TRUE(run.err.ends_with(c.end)) << run.err;
        if (c.status == 1) {
            EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;  // one line
        }
        EXPECT_EQ(run.out, "");
    }
    EXPECT_EQ(test::ReadFile(dir / "world.gtx"), world);
}

// geoidgrid on model files: info's description of the grid, check's verdict
// and preview's map, for a GTX and the program's own grid.
TEST(GeoidGridModels, InfoCheckAndPreviewTakeAnyModelFile)
{
    struct Case {
        const char* args;
        int status;
        std::vector<const char*> lines;  // each found in standard output
        const char* err = "";            // found in standard error
    } cases[] = {
        {"info region.gtx", 0,
         {"region.gtx: GTX\n", "extent: latitude 40 to 50, longitude 0 to 10 (the outermost nodes)\n",
          "spacing: 30' x 30' (latitude x longitude), 21 rows x 21 columns\n", "registration: nodes (pixel is point)\n",
          "coverage: regional\n", "node type: float32", "no data: 1 nodes\n", "values: min 34.0000 m, max 38.0000 m\n",
          "model: not named in the file\n", "geoidgrid convert does not take it: "}},
        {"info world.gtx", 0,
         {"coverage: global, the last column repeating the first\n", "spacing: 60' x 60'", "no data: 0 nodes\n"}},
        {"info grid.bin", 0,
         {"grid.bin: geoidcalc grid\n", "spacing: 15' x 15'", "coverage: global, no repeated column\n",
          "model: EGM96\n", "2076480 bytes", "north pole"}},
        // Regressions: info failed on a model file that convert does not
        // take, and judged a cut GTX by the program's grid size.
        {"info region.isg", 0,
         {"region.isg: ISG 2.0\n", "coverage: regional\n", "geoidgrid convert does not take it: "}},
        {"info cut.gtx", 1, {}, "cut.gtx: GTX: "},
        {"check region.gtx", 0, {"coverage: regional\n", "check: geoidheight --grid takes it: 441 nodes, 1 without data\n"}},
        {"check grid.bin", 0, {"check: geoidheight --grid takes it: 1038240 nodes, 0 without data\n"}},
        {"check bad.gtx", 1, {"check: geoidheight --grid refuses it\n"}},
        // Regression: a mistyped folder was checked as an empty one, "no
        // points", with exit status 0.
        {"check no-such-folder", 1, {"no-such-folder: ", "check: geoidheight --grid refuses it\n"}},
#ifdef GEOIDGRID_HAVE_PNG
        {"preview region.gtx region.png", 0,
         {"region.png: 21 x 21 pixels, north up, 0 at the left; blue 34.00 m to red 38.00 m, grey no data\n"}},
        {"preview grid.bin grid.png", 0, {"grid.png: 1440 x 721 pixels, north up, -180 at the left"}},
#endif
    };
    const fs::path dir = Shared().dir.Path();
    test::WriteFile(dir / "bad.gtx", test::GtxHeader(40, 0, 0.5, 21, 21));  // no nodes
    test::WriteFile(dir / "cut.gtx", test::ReadFile(dir / "region.gtx").substr(0, 1000));
    test::WriteFile(dir / "region.isg",
                    test::IsgText({"2.0", false, false}, {50, 0, 0.5, 0.5, 21, 21}, test::IrregularValues(441)));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const test::RunResult run = test::Run(dir, GEOIDGRID_PATH, c.args);
        EXPECT_EQ(run.status, c.status) << run.err;
        for (const char* line : c.lines) {
            EXPECT_NE(run.out.find(line), std::string::npos) << line << " in\n" << run.out;
        }
        EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
    }
#ifdef GEOIDGRID_HAVE_PNG
    EXPECT_EQ(test::ReadFile(dir / "region.png").substr(1, 3), "PNG");
#endif
}

}  // namespace

}  // namespace geoidcalc::detail

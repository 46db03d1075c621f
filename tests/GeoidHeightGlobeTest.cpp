// The whole-globe evaluation: the program's doubles inside its area, the
// windows across the antimeridian and at the poles against an independent
// interpolation, the engine along lines of points against one point at a
// time, geoidheight against the library and PROJ's cct on EGM96,
// the round trip of the two conversions, and an installed copy's default grid.

#include "geoidcalc/geoidcalc.h"
#include "geoidcalc/geoidcalc.hpp"

#include "geoid/Evaluator.hpp"

#include "TestSupport.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <random>
#include <sstream>

namespace geoidcalc::detail {

namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::RunResult;
using test::TempDir;
using test::WriteFile;

const std::string Program = GEOIDHEIGHT_PATH;
using geoidcalc::Coverage;
using geoidcalc::Units;

std::vector<std::int16_t> Values()
{
    return test::IrregularGrid();
}

geoidcalc::Grid OpenOrFail(const std::string& path)
{
    geoidcalc::OpenResult opened = geoidcalc::Grid::Open(path);
    EXPECT_TRUE(opened) << opened.Error().message;
    return std::move(opened).Take();
}

std::string Fixed(double value, int decimals)
{
    char text[400];
    const auto r = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    return std::string(text, r.ptr);
}

bool Same(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

class SyntheticGrid : public ::testing::Test {
protected:
    void SetUp() override
    {
        WriteFile(dir / "grid.bin", test::EncodeGrid(values));
        grid.emplace(OpenOrFail((dir / "grid.bin").string()));
    }
    // Biquadratic interpolation through the nine nodes around (row, col),
    // the columns taken round the globe, in Lagrange form.
    double Lagrange(int row, int col, double lat, double lon) const
    {
        const double u = (lat - (90.0 - (row - 1) * 0.25)) / 0.25;
        const double v = (lon - (-180.0 + (col - 1) * 0.25)) / 0.25;
        const auto basis = [](double t, int k) {
            return k == -1 ? t * (t - 1) / 2 : k == 0 ? (1 - t) * (1 + t) : t * (t + 1) / 2;
        };
        double sum = 0.0;
        for (int i = -1; i <= 1; ++i) {
            for (int j = -1; j <= 1; ++j) {
                const int c = ((col + j - 1) % GridColumns + GridColumns) % GridColumns + 1;
                const int r = row - i;
                sum += values[static_cast<std::size_t>((r - 1) * GridColumns + c - 1)] / 100.0 * basis(u, i) *
                       basis(v, j);
            }
        }
        return sum;
    }

    TempDir dir;
    std::vector<std::int16_t> values = Values();
    std::optional<geoidcalc::Grid> grid;
};

// The windows beyond the program's area: the nearest node's, its columns
// round the globe, its rows as the program moves them at the poles.
TEST_F(SyntheticGrid, WindowsAcrossTheAntimeridianAndAtThePoles)
{
    struct {
        double lat, lon;
        int row, col;
    } cases[] = {
        {0.0, 179.9, 361, 1441},         // east strip, nearest node +180 (= column 1)
        {0.1, 179.7, 361, 1440},         // east strip, centre 179.75: columns 1439, 1440, 1
        {-0.1, -179.95, 361, 1},         // west strip, centre -180: columns 1440, 1, 2
        {12.3, 180.0, 312, 1},           // +180 is -180
        {90.0, 179.9, 2, 1441},          // north pole row moved inward
        {-90.0, -179.99, 720, 1},        // south pole
        {-89.9, 539.95, 720, 1441},      // a turn east
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.lat << ", " << c.lon);
        const geoidcalc::Result r = grid->Height(c.lat, c.lon, Units::Degrees, Coverage::Globe);
        ASSERT_EQ(r.status, geoidcalc::Status::Height);
        const double lon = c.lon >= 180.0 ? c.lon - 360.0 : c.lon;
        const double centreLon = -180.0 + (c.col - 1) * 0.25;
        EXPECT_NEAR(r.metres, Lagrange(c.row, c.col, c.lat, lon < centreLon - 1.0 ? lon + 360.0 : lon), 1e-9);
        // Without the option the program's area ends there.
        if (std::fabs(lon) > 179.625) {
            EXPECT_EQ(grid->Height(c.lat, c.lon).status, geoidcalc::Status::Outside);
        }
    }
}

// Inside the program's area the option changes no bit; beyond it, only
// latitudes past the poles, NaN and infinities have no height.
TEST_F(SyntheticGrid, SameDoublesInsideTheAreaAndTheStatusesOutside)
{
    std::mt19937_64 random(11);
    std::uniform_real_distribution<double> lat(-90.0, 90.0);
    std::uniform_real_distribution<double> lon(-179.875, 179.625);
    const std::size_t n = 100000;
    std::vector<double> a(n), b(n), area(n), globe(n), c(n);
    for (std::size_t i = 0; i < n; ++i) {
        a[i] = lat(random);
        b[i] = lon(random);
    }
    grid->Heights(a, b, area, {}, Units::Degrees, 1);
    grid->Heights(a, b, globe, {}, Units::Degrees, 2, Coverage::Globe);
    geoidcalc_grid* handle = geoidcalc_open((dir / "grid.bin").string().c_str(), nullptr, 0);
    ASSERT_NE(handle, nullptr);
    geoidcalc_heights_ex(handle, n, a.data(), b.data(), GEOIDCALC_GLOBE, c.data(), nullptr);
    for (std::size_t i = 0; i < n; ++i) {
        ASSERT_TRUE(Same(area[i], globe[i]) && Same(area[i], c[i])) << a[i] << ", " << b[i];
        // The point a turn east or west (as rounded to a double): the
        // program's double at the longitude that turns back to.
        const double shifted = b[i] < 0 ? b[i] + 360.0 : b[i] - 360.0;
        const double back = shifted < 0 ? shifted + 360.0 : shifted - 360.0;
        if (i % 100 == 0) {
            ASSERT_TRUE(Same(grid->Height(a[i], back).metres,
                             grid->Height(a[i], shifted, Units::Degrees, Coverage::Globe).metres));
        }
    }
    double h = 0.0;
    const double inf = INFINITY;
    for (const auto& [p, q, status] : {std::tuple{90.0001, 0.0, GEOIDCALC_OUTSIDE}, {-91.0, 0.0, GEOIDCALC_OUTSIDE},
                                       {NAN, 0.0, GEOIDCALC_OUTSIDE}, {0.0, inf, GEOIDCALC_OUTSIDE},
                                       {0.0, 1e300, GEOIDCALC_HEIGHT}, {0.0, -180.0, GEOIDCALC_HEIGHT}}) {
        SCOPED_TRACE(::testing::Message() << p << ", " << q);
        EXPECT_EQ(geoidcalc_height_ex(handle, p, q, GEOIDCALC_GLOBE, &h), status);
    }
    // Radians as the program converts them.
    EXPECT_EQ(geoidcalc_height_ex(handle, 0.5, 3.14159, GEOIDCALC_GLOBE | GEOIDCALC_RADIANS, &h), GEOIDCALC_HEIGHT);
    EXPECT_TRUE(Same(h, grid->Height(0.5, 3.14159, Units::Radians, Coverage::Globe).metres));
    geoidcalc_close(handle);
}

// The engine along lines of points (a raster's rows and columns), keeping
// each window's fit for the points after it: what one point at a time gives,
// status and bits, across the antimeridian, at the poles, into and out of
// windows without data, and with points without a height in between.
TEST(EvaluateAlongGlobe, SameAsOnePointAtATime)
{
    const std::string bytes = test::EncodeGrid(test::IrregularGrid({{300, 1}, {2, 720}, {721, 1000}}));
    const GridEvaluator evaluator(reinterpret_cast<const unsigned char*>(bytes.data()));
    struct Line {
        const char* name;
        double lat, lon, latStep, lonStep;
        int count;
    } lines[] = {
        {"east strip across the antimeridian", 12.34, 179.3, 0.0, 0.01, 141},
        {"west strip, from the east", -45.6, 180.4, 0.0, -0.003, 300},
        {"a meridian up to the north pole", 89.0, 179.9, 0.005, 0.0, 201},
        {"the south pole round the globe", -90.0, -180.0, 0.0, 0.5, 721},
        {"through the no-data node at (15.25, -180)", 15.3, 179.0, -0.0007, 0.02, 100},
        {"along the row beside the no-data node at (89.75, -0.25)", 89.74, -1.0, 0.0, 0.001, 1500},
        {"south of the no-data node at (-90, 69.75)", -89.9, 69.0, -0.0001, 0.01, 150},
        {"a turn and more east", 0.7, 539.0, 0.0, 0.25, 10},
        {"pixels of an arcsecond", 47.123, 8.0, 0.0, 1.0 / 3600, 2000},
    };
    for (const Line& line : lines) {
        SCOPED_TRACE(line.name);
        std::vector<double> lat, lon;
        for (int i = 0; i < line.count; ++i) {
            lat.push_back(line.lat + i * line.latStep);
            lon.push_back(line.lon + i * line.lonStep);
            if (i == line.count / 2) {  // points without a height in the run
                lat.insert(lat.end(), {90.0001, NAN, lat.back()});
                lon.insert(lon.end(), {lon.back(), lon.back(), INFINITY});
            }
        }
        std::vector<PointResult> along(lat.size());
        evaluator.EvaluateAlongGlobe(lat.size(), lat.data(), lon.data(), along.data());
        int heights = 0;
        for (std::size_t i = 0; i < lat.size(); ++i) {
            const PointResult one = evaluator.EvaluateGlobe(lat[i], lon[i]);
            ASSERT_EQ(along[i].status, one.status) << lat[i] << ", " << lon[i];
            ASSERT_TRUE(Same(along[i].metres, one.metres)) << lat[i] << ", " << lon[i];
            heights += one.status == PointStatus::Height;
        }
        EXPECT_GT(heights, 0);
    }
}

#ifdef GEOIDCALC_DEFAULT_GRID
const std::string Egm96 = GEOIDCALC_DEFAULT_GRID;

// Random points as "lat lon" lines, and the same points.
struct Points {
    std::vector<double> lat, lon;
    std::string text;
};

Points RandomPoints(std::size_t n, double west, double east, std::uint64_t seed, std::size_t strip = 0)
{
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> lat(-90.0, 90.0);
    std::uniform_real_distribution<double> lon(west, east);
    std::uniform_real_distribution<double> east_strip(179.625, 180.0);
    Points p;
    for (std::size_t i = 0; i < n; ++i) {
        p.lat.push_back(lat(random));
        p.lon.push_back(i < strip ? east_strip(random) : lon(random));
        char line[80];
        std::snprintf(line, sizeof line, "%.17g %.17g\n", p.lat.back(), p.lon.back());
        p.text += line;
    }
    return p;
}

std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The program's doubles (the library without the option equals them) in
// every line written with 17 decimals.
TEST(GeoidHeightEgm96, TheProgramsDoublesInsideItsArea)
{
    TempDir dir;
    const Points p = RandomPoints(100000, -179.875, 179.625, 5);
    WriteFile(dir / "in.txt", p.text);
    const RunResult run =
        test::Run(dir.Path(), Program, "points --decimals 17 --grid \"" + Egm96 + "\" in.txt out.txt");
    ASSERT_EQ(run.status, 0) << run.err;
    const geoidcalc::Grid grid = OpenOrFail(Egm96);
    std::vector<double> n(p.lat.size());
    grid.Heights(p.lat, p.lon, n);
    const std::vector<std::string> lines = SplitLines(ReadFile(dir / "out.txt"));
    ASSERT_EQ(lines.size(), p.lat.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string field = lines[i].substr(lines[i].rfind(' ') + 1);
        ASSERT_EQ(field, Fixed(n[i], 17)) << lines[i];
    }
}

// PROJ interpolates the same EGM96 bilinearly: centimetres apart on
// average, never a metre; a window in the wrong place would be metres off.
TEST(GeoidHeightEgm96, AgreesWithProjsCctAcrossTheGlobe)
{
    if (std::system("command -v cct >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "cct missing (Debian package proj-bin)";
    }
    TempDir dir;
    const Points p = RandomPoints(100000, -180.0, 180.0, 9, 2000);
    std::string cctInput;
    for (std::size_t i = 0; i < p.lat.size(); ++i) {
        char line[80];
        std::snprintf(line, sizeof line, "%.17g %.17g 0\n", p.lon[i], p.lat[i]);  // cct reads x y z
        cctInput += line;
    }
    WriteFile(dir / "in.txt", p.text);
    WriteFile(dir / "cct.txt", cctInput);
    const RunResult ours =
        test::Run(dir.Path(), Program, "points --decimals 6 --grid \"" + Egm96 + "\" in.txt out.txt");
    ASSERT_EQ(ours.status, 0) << ours.err;
    const RunResult proj =
        test::Run(dir.Path(), "cct", "-d 6 +proj=vgridshift +grids=egm96_15.gtx +multiplier=1 cct.txt");
    ASSERT_EQ(proj.status, 0) << proj.err;
    const std::vector<std::string> a = SplitLines(ReadFile(dir / "out.txt"));
    const std::vector<std::string> b = SplitLines(proj.out);
    ASSERT_EQ(a.size(), p.lat.size());
    ASSERT_EQ(b.size(), p.lat.size());
    double sum = 0.0;
    double worst = 0.0;
    double worstStrip = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        double lat = 0, lon = 0, n = 0, x = 0, y = 0, z = 0;
        std::istringstream(a[i]) >> lat >> lon >> n;
        std::istringstream(b[i]) >> x >> y >> z;
        ASSERT_NEAR(x, p.lon[i], 1e-5) << b[i];
        const double d = std::fabs(n - z);
        sum += d * d;
        worst = std::max(worst, d);
        if (p.lon[i] > 179.625) {
            worstStrip = std::max(worstStrip, d);
        }
    }
    const double rms = std::sqrt(sum / static_cast<double>(a.size()));
    EXPECT_LE(rms, 0.05);
    EXPECT_LE(worst, 1.0);
    EXPECT_LE(worstStrip, 1.0);
}

TEST(GeoidHeightEgm96, OrthometricThenEllipsoidalGivesHBack)
{
    TempDir dir;
    std::mt19937_64 random(3);
    std::uniform_real_distribution<double> lat(-90.0, 90.0);
    std::uniform_real_distribution<double> lon(-180.0, 360.0);
    std::uniform_real_distribution<double> h(-500.0, 9000.0);
    std::string text;
    std::vector<double> heights;
    for (int i = 0; i < 20000; ++i) {
        heights.push_back(h(random));
        char line[100];
        std::snprintf(line, sizeof line, "%.17g,%.17g,%.17g\r\n", lat(random), lon(random), heights.back());
        text += line;
    }
    WriteFile(dir / "h.csv", text);
    const std::string common = "points --delimiter , --decimals 17 --grid \"" + Egm96 + "\" ";
    ASSERT_EQ(test::Run(dir.Path(), Program, common + "--to orthometric h.csv H.csv").status, 0);
    ASSERT_EQ(test::Run(dir.Path(), Program, common + "--to ellipsoidal H.csv back.csv").status, 0);
    const std::vector<std::string> lines = SplitLines(ReadFile(dir / "back.csv"));
    ASSERT_EQ(lines.size(), heights.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string field = lines[i].substr(lines[i].rfind(',') + 1);
        ASSERT_NEAR(std::stod(field), heights[i], 1e-9) << lines[i];
    }
}
#endif

#if defined(GEOIDCALC_DEFAULT_GRID) && defined(GEOIDCALC_BUILD_DIR)
// An installed copy, moved after installation, finds its default grid
// beside it: the program and the library alike.
TEST(GeoidHeightInstalled, DefaultGridFromAMovedPrefix)
{
    TempDir dir;
    const std::string install = std::string("\"") + CMAKE_COMMAND + "\" --install \"" + GEOIDCALC_BUILD_DIR +
                                "\" --prefix \"" + (dir / "first").string() + "\" >/dev/null";
    ASSERT_EQ(std::system(install.c_str()), 0);
    fs::rename(dir / "first", dir / "moved");
    WriteFile(dir / "in.txt", "51.4779 -0.0015 100\n");
    const RunResult run =
        test::Run(dir.Path(), "env", "-u GEOIDCALC_GRID moved/bin/geoidheight points --to orthometric in.txt");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "51.4779 -0.0015 54.2001\n");
}
#endif

}  // namespace

}  // namespace geoidcalc::detail

// Bilinear interpolation against PROJ's vgridshift on the same GTX grids:
// egm96_15.gtx (global, 15'), a 1' regional resample of it made with
// gdalwarp, and a 1' regional grid across the antimeridian with its origin
// at 170 (as NOAA writes them). cct's height of a point at height 0 with
// +multiplier=1 is the grid's value there.

#include "RawGridFiles.hpp"
#include "TestSupport.hpp"

#include "model/Model.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace geoidcalc::detail {

namespace {

namespace fs = std::filesystem;

const std::string Cct = "/usr/bin/cct";
const std::string Gdalwarp = "/usr/bin/gdalwarp";
const std::string Egm96 = "/usr/share/proj/egm96_15.gtx";

struct Box {
    double south, north, west, east;
};

// count random points in box, and as many again within half a degree of
// the antimeridian when the box reaches it; longitudes in [-180, 180).
std::vector<std::pair<double, double>> PointsIn(const Box& box, int count, unsigned seed)
{
    std::mt19937_64 random(seed);
    const auto in = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(random); };
    const auto wrap = [](double lon) { return lon >= 180.0 ? lon - 360.0 : lon; };
    std::vector<std::pair<double, double>> points;
    for (int i = 0; i < count; ++i) {
        points.emplace_back(in(box.south, box.north), wrap(in(box.west, box.east)));
    }
    if (box.west <= 179.5 && box.east >= 180.5) {
        for (int i = 0; i < count; ++i) {
            points.emplace_back(in(box.south, box.north), wrap(in(179.5, 180.5)));
        }
    }
    return points;
}

// Every point's bilinear height from a Model of grid against cct's, within
// 0.1 mm.
void ExpectAsProj(const fs::path& dir, const std::string& grid, const std::vector<std::pair<double, double>>& points)
{
    std::string input;
    char line[96];
    for (const auto& [lat, lon] : points) {
        std::snprintf(line, sizeof line, "%.12f %.12f 0\n", lon, lat);
        input += line;
    }
    test::WriteFile(dir / "points.txt", input);
    const test::RunResult run =
        test::Run(dir, Cct, "-d 9 +proj=vgridshift +grids=" + grid + " +multiplier=1 points.txt");
    ASSERT_EQ(run.status, 0) << run.err;

    ModelFailure failure;
    const auto model = Model::Open(grid, Method::Bilinear, "", failure);
    ASSERT_NE(model, nullptr) << failure.message;
    std::istringstream out(run.out);
    int failures = 0;
    for (const auto& [lat, lon] : points) {
        double x = 0.0;
        double y = 0.0;
        double proj = 0.0;
        std::string time;
        ASSERT_TRUE(out >> x >> y >> proj >> time) << "cct gave fewer lines than points";
        const PointResult mine = model->Evaluate(lat, lon);
        if ((mine.status != PointStatus::Height || !(std::fabs(mine.metres - proj) <= 1e-4)) && ++failures <= 5) {
            ADD_FAILURE() << grid << " at lat " << lat << ", lon " << lon << ": " << mine.metres << " m, PROJ "
                          << proj << " m";
        }
    }
    EXPECT_EQ(failures, 0) << "points unlike PROJ's";
}

class AgainstProj : public testing::Test {
protected:
    void SetUp() override
    {
#ifdef _WIN32
        GTEST_SKIP() << "PROJ's cct is the build machine's program, which a Windows test cannot run";
#endif
        if (!fs::exists(Cct)) {
            GTEST_SKIP() << "PROJ's cct not installed (Debian proj-bin)";
        }
    }
    test::TempDir dir;
};

TEST_F(AgainstProj, GlobalEgm96)
{
    if (!fs::exists(Egm96)) {
        GTEST_SKIP() << Egm96 << " not installed (Debian proj-data)";
    }
    ExpectAsProj(dir.Path(), Egm96, PointsIn({-90.0, 90.0, -180.0, 180.0}, 2000, 1));
    ExpectAsProj(dir.Path(), Egm96, PointsIn({-90.0, 90.0, 179.0, 181.0}, 1000, 2));
}

TEST_F(AgainstProj, RegionalOneMinuteResampleOfEgm96)
{
    if (!fs::exists(Egm96) || !fs::exists(Gdalwarp)) {
        GTEST_SKIP() << "needs " << Egm96 << " and gdalwarp (Debian proj-data, gdal-bin)";
    }
    // Nodes every 1' from (45, 5) to (55, 15): pixels of 1' around them.
    const double m = 1.0 / 60.0;
    char args[512];
    std::snprintf(args, sizeof args, "-q -r bilinear -tr %.17g %.17g -te %.17g %.17g %.17g %.17g -of GTX %s r1.gtx", m,
                  m, 5.0 - m / 2, 45.0 - m / 2, 15.0 + m / 2, 55.0 + m / 2, Egm96.c_str());
    const test::RunResult warp = test::Run(dir.Path(), Gdalwarp, args);
    ASSERT_EQ(warp.status, 0) << warp.err;
    ExpectAsProj(dir.Path(), (dir / "r1.gtx").string(), PointsIn({45.0, 55.0, 5.0, 15.0}, 3000, 3));
}

TEST_F(AgainstProj, RegionalOneMinuteAcrossTheAntimeridian)
{
    const test::RawHeader header{40.0, 170.0, 1.0 / 60, 1.0 / 60, 601, 1201};
    std::vector<float> values;
    for (int r = 0; r < header.rows; ++r) {
        for (int c = 0; c < header.cols; ++c) {
            values.push_back(static_cast<float>(10.0 * std::sin(r / 37.0) + 5.0 * std::cos(c / 53.0)));
        }
    }
    test::WriteFile(dir / "across.gtx", test::GtxBytes(header, values));
    ExpectAsProj(dir.Path(), (dir / "across.gtx").string(), PointsIn({40.0, 50.0, 170.0, 190.0}, 2000, 4));
}

}  // namespace

}  // namespace geoidcalc::detail

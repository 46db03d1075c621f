// geoidheight raster: rasters made here with GDAL, converted by the built
// program, read back and checked pixel by pixel against the library's
// whole-globe evaluation at the pixel centres; EGM96 against gdalwarp.

#include "geoidcalc/geoidcalc.hpp"

#include "GeoidHeightTestGrid.hpp"
#include "TestSupport.hpp"

#include <gdal_priv.h>
#include <ogr_spatialref.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>
#include <set>

namespace {

namespace fs = std::filesystem;
using test::RunResult;
using test::TempDir;
using test::WriteFile;

const std::string Program = GEOIDHEIGHT_PATH;

using test::Common;

struct Raster {
    int width = 0, height = 0;
    double gt[6] = {};
    GDALDataType type = GDT_Unknown;
    bool hasNoData = false;
    double noData = 0;
    std::vector<double> values;
    OGRSpatialReference crs;
};

// A GeoTIFF of values (row-major) in crs ("EPSG:4979", "EPSG:4326+5773"...).
void MakeRaster(const fs::path& path, const std::string& crs, const double gt[6], int width, int height,
                GDALDataType type, const std::vector<double>& values, const double* noData = nullptr,
                bool point = false)
{
    GDALAllRegister();
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GTiff");
    GDALDataset* ds = driver->Create(path.string().c_str(), width, height, 1, type, nullptr);
    ASSERT_NE(ds, nullptr);
    OGRSpatialReference srs;
    ASSERT_EQ(srs.SetFromUserInput(crs.c_str()), OGRERR_NONE) << crs;
    ds->SetSpatialRef(&srs);
    ds->SetGeoTransform(const_cast<double*>(gt));
    if (point) {
        ds->SetMetadataItem(GDALMD_AREA_OR_POINT, GDALMD_AOP_POINT);
    }
    if (noData != nullptr) {
        ds->GetRasterBand(1)->SetNoDataValue(*noData);
    }
    std::vector<double> copy = values;
    EXPECT_EQ(ds->GetRasterBand(1)->RasterIO(GF_Write, 0, 0, width, height, copy.data(), width, height,
                                             GDT_Float64, 0, 0, nullptr),
              CE_None);
    GDALClose(GDALDataset::ToHandle(ds));
}

Raster ReadRaster(const fs::path& path)
{
    GDALAllRegister();
    Raster r;
    GDALDataset* ds = GDALDataset::Open(path.string().c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY);
    EXPECT_NE(ds, nullptr) << path;
    if (ds == nullptr) {
        return r;
    }
    r.width = ds->GetRasterXSize();
    r.height = ds->GetRasterYSize();
    ds->GetGeoTransform(r.gt);
    GDALRasterBand* band = ds->GetRasterBand(1);
    r.type = band->GetRasterDataType();
    int has = 0;
    r.noData = band->GetNoDataValue(&has);
    r.hasNoData = has != 0;
    r.values.resize(static_cast<std::size_t>(r.width) * r.height);
    EXPECT_EQ(band->RasterIO(GF_Read, 0, 0, r.width, r.height, r.values.data(), r.width, r.height, GDT_Float64, 0,
                             0, nullptr),
              CE_None);
    if (ds->GetSpatialRef() != nullptr) {
        r.crs = *ds->GetSpatialRef();
    }
    GDALClose(GDALDataset::ToHandle(ds));
    return r;
}

std::string GridArg() { return "--grid \"" + Common().grid.string() + "\" --quiet "; }

// Heights with metres and fractions, some negative.
std::vector<double> Heights(int n, bool integral)
{
    std::vector<double> v(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        const double h = 1500.0 * std::sin(i * 0.37) + 0.123456789 * (i % 97) - 200.0;
        v[static_cast<std::size_t>(i)] = integral ? std::round(h) : h;
    }
    return v;
}

struct PixelCase {
    const char* name;
    const char* crs;
    double gt[6];
    int width, height;
    GDALDataType type;
    bool ellipsoidal;        // --to ellipsoidal (else orthometric)
    bool noData;             // every 7th pixel no-data
    bool point;              // AREA_OR_POINT=Point
    int sampled;             // 0: every pixel, else that many random pixels
};

void PrintTo(const PixelCase& c, std::ostream* os) { *os << c.name; }

class Pixels : public ::testing::TestWithParam<PixelCase> {};

// Every pixel checked is h -+ N with N at the pixel centre (the input's
// geotransform, transformed with OGR for a projected CRS), rounded once to
// the output type.
TEST_P(Pixels, EqualTheLibraryAtThePixelCentres)
{
    const PixelCase& c = GetParam();
    TempDir dir;
    const int n = c.width * c.height;
    std::vector<double> values = Heights(n, c.type == GDT_Int16);
    const double noData = c.type == GDT_Int16 ? -32768.0 : -9999.0;
    if (c.noData) {
        for (int i = 0; i < n; i += 7) {
            values[static_cast<std::size_t>(i)] = noData;
        }
    }
    MakeRaster(dir / "in.tif", c.crs, c.gt, c.width, c.height, c.type, values, c.noData ? &noData : nullptr,
               c.point);
    const Raster in = ReadRaster(dir / "in.tif");
    const RunResult run = test::Run(dir.Path(), Program,
                                    "raster --to " + std::string(c.ellipsoidal ? "ellipsoidal " : "orthometric ") +
                                        GridArg() + "in.tif out.tif");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const Raster out = ReadRaster(dir / "out.tif");
    ASSERT_EQ(out.width, c.width);
    ASSERT_EQ(out.height, c.height);
    EXPECT_EQ(out.type, c.type == GDT_Float64 ? GDT_Float64 : GDT_Float32);
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(out.gt[k], in.gt[k]) << k;
    }
    EXPECT_EQ(out.hasNoData, c.noData);

    OGRSpatialReference horizontal = in.crs;
    if (horizontal.IsCompound()) {
        horizontal.StripVertical();
    }
    horizontal.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    OGRSpatialReference wgs84;
    wgs84.importFromEPSG(4326);
    wgs84.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    std::unique_ptr<OGRCoordinateTransformation> transform;
    if (horizontal.IsProjected()) {
        transform.reset(OGRCreateCoordinateTransformation(&horizontal, &wgs84));
        ASSERT_NE(transform, nullptr);
    }
    std::vector<int> pixels;
    std::mt19937 random(12345);
    for (int i = 0; i < (c.sampled > 0 ? c.sampled : n); ++i) {
        pixels.push_back(c.sampled > 0 ? static_cast<int>(random() % static_cast<unsigned>(n)) : i);
    }
    for (const int i : pixels) {
        const int col = i % c.width;
        const int row = i / c.width;
        double x = in.gt[0] + (col + 0.5) * in.gt[1] + (row + 0.5) * in.gt[2];
        double y = in.gt[3] + (col + 0.5) * in.gt[4] + (row + 0.5) * in.gt[5];
        if (transform) {
            ASSERT_TRUE(transform->Transform(1, &x, &y));
        }
        const double h = in.values[static_cast<std::size_t>(i)];
        const double got = out.values[static_cast<std::size_t>(i)];
        SCOPED_TRACE(::testing::Message() << "pixel " << col << "," << row << " at " << y << "," << x);
        if (c.noData && h == noData) {
            EXPECT_EQ(got, static_cast<double>(static_cast<float>(noData)));
            continue;
        }
        const geoidcalc::Result N =
            Common().library.Height(y, x, geoidcalc::Units::Degrees, geoidcalc::Coverage::Globe);
        ASSERT_EQ(N.status, geoidcalc::Status::Height);
        const double exact = c.ellipsoidal ? h + N.metres : h - N.metres;
        const double expected =
            out.type == GDT_Float64 ? exact : static_cast<double>(static_cast<float>(exact));
        EXPECT_EQ(got, expected);
    }
}

const PixelCase PixelCases[] = {
    {"Geographic3D", "EPSG:4979", {5.03, 0.0173, 0, 47.91, 0, -0.0131}, 37, 23, GDT_Float32, false, false, false, 0},
    {"PointPixels", "EPSG:4979", {5.03, 0.0173, 0, 47.91, 0, -0.0131}, 37, 23, GDT_Float32, false, false, true, 0},
    {"Utm", "EPSG:32632", {399990.0, 90.0, 0, 5100010.0, 0, -90.0}, 211, 157, GDT_Float32, false, false, false, 0},
    {"Antimeridian", "EPSG:4326", {179.5, 0.025, 0, -10.0, 0, -0.05}, 40, 12, GDT_Float32, false, false, false, 0},
    {"Polar", "EPSG:4326", {-180.0, 9.0, 0, 90.0, 0, -0.125}, 40, 16, GDT_Float32, false, false, false, 0},
    {"NoDataPixels", "EPSG:4979", {-60.0, 0.3, 0, -20.0, 0, -0.2}, 31, 17, GDT_Float32, false, true, false, 0},
    {"Int16In", "EPSG:4979", {100.0, 0.11, 0, 30.0, 0, -0.09}, 29, 19, GDT_Int16, false, true, false, 0},
    // Taller than a strip: strips end inside the raster and at its last row.
    {"ManyStrips", "EPSG:4326", {20.0, 0.01, 0, 10.0, 0, -0.01}, 5, 700, GDT_Float32, false, false, false, 0},
    // Wider than the windows the program works in (12288 columns by 256 rows
    // for Float32 output).
    {"WideWindows", "EPSG:4979", {-180.0, 0.028125, 0, 60.0, 0, -0.01}, 12800, 260, GDT_Float32, false, false, false,
     3000},
    {"Float64", "EPSG:4979", {-3.3, 0.07, 0, 52.1, 0, -0.05}, 21, 13, GDT_Float64, false, false, false, 0},
    {"Ellipsoidal", "EPSG:4326+5773", {140.0, 0.2, 0, -30.0, 0, -0.15}, 27, 18, GDT_Float32, true, false, false, 0},
};

INSTANTIATE_TEST_SUITE_P(GeoidHeightRaster, Pixels, ::testing::ValuesIn(PixelCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The files in a folder, hidden ones too.
std::vector<std::string> FilesIn(const fs::path& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The CRS of the output as gdalsrsinfo reads it, compound with EGM96 height
// and 3D, and the round trip. A projected CRS with ellipsoidal heights is
// more than GeoTIFF keys hold: the keys get the horizontal CRS and GDAL's
// sidecar the 3D one, and a later output of the same name leaves no stale
// sidecar behind.
TEST(GeoidHeightRaster, OrthometricNamesEgm96AndTheRoundTripGivesTheInputBack)
{
    struct {
        const char* crs;
        double gt[6];
        const char* horizontalCode;  // in the keys of the ellipsoidal output
    } cases[] = {
        {"EPSG:4979", {-20.0, 0.4, 0, 65.0, 0, -0.3}, nullptr},
        {"EPSG:32632", {399990.0, 900.0, 0, 5100010.0, 0, -700.0}, "EPSG:32632"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.crs);
        TempDir dir;
        const std::vector<double> values = Heights(30 * 20, false);
        MakeRaster(dir / "in.tif", c.crs, c.gt, 30, 20, GDT_Float32, values);
        const RunResult ortho =
            test::Run(dir.Path(), Program, "raster --to orthometric " + GridArg() + "in.tif h.tif");
        ASSERT_EQ(ortho.status, 0) << ortho.err;
        const Raster h = ReadRaster(dir / "h.tif");
        EXPECT_TRUE(h.crs.IsCompound());
        const RunResult srs = test::Run(dir.Path(), "gdalsrsinfo", "-o wkt1 h.tif");
        EXPECT_NE(srs.out.find("EGM96 height"), std::string::npos) << srs.out << srs.err;

        const RunResult back = test::Run(dir.Path(), Program, "raster --to ellipsoidal " + GridArg() + "h.tif back.tif");
        ASSERT_EQ(back.status, 0) << back.err;
        const Raster in = ReadRaster(dir / "in.tif");
        const Raster b = ReadRaster(dir / "back.tif");
        EXPECT_FALSE(b.crs.IsCompound());
        EXPECT_EQ(b.crs.GetAxesCount(), 3);
        EXPECT_EQ(b.crs.IsProjected() != 0, c.horizontalCode != nullptr);
        ASSERT_EQ(b.values.size(), in.values.size());
        for (std::size_t i = 0; i < in.values.size(); ++i) {
            // Two roundings to float32 of values below 2048 m in magnitude.
            const double scale = std::max({std::fabs(in.values[i]), std::fabs(h.values[i]), 1.0});
            EXPECT_NEAR(b.values[i], in.values[i], scale * std::ldexp(1.0, -23)) << i;
        }
        std::vector<std::string> expected = {"back.tif", "h.tif", "in.tif"};
        if (c.horizontalCode != nullptr) {
            const RunResult keys = test::Run(dir.Path(), "gdalsrsinfo", "--config GDAL_PAM_ENABLED NO -o epsg back.tif");
            EXPECT_NE(keys.out.find(c.horizontalCode), std::string::npos) << keys.out << keys.err;
            expected.insert(expected.begin() + 1, "back.tif.aux.xml");
        }
        EXPECT_EQ(FilesIn(dir.Path()), expected);

        // The same name again, now for a CRS the keys hold.
        const RunResult again = test::Run(dir.Path(), Program, "raster --to orthometric " + GridArg() + "in.tif back.tif");
        ASSERT_EQ(again.status, 0) << again.err;
        EXPECT_TRUE(ReadRaster(dir / "back.tif").crs.IsCompound());
        EXPECT_EQ(FilesIn(dir.Path()), (std::vector<std::string>{"back.tif", "h.tif", "in.tif"}));
    }
}

TEST(GeoidHeightRaster, PixelsWithoutAGeoidHeightBecomeNoData)
{
    TempDir dir;
    const double gt[6] = {9.0, 0.1, 0, 46.0, 0, -0.1};
    MakeRaster(dir / "in.tif", "EPSG:4326", gt, 20, 20, GDT_Float32, Heights(400, false));
    const RunResult run = test::Run(dir.Path(), Program, "raster --to orthometric " + GridArg() + "in.tif out.tif");
    EXPECT_EQ(run.status, 1);
    const Raster out = ReadRaster(dir / "out.tif");
    ASSERT_EQ(out.values.size(), 400u);
    EXPECT_TRUE(out.hasNoData && std::isnan(out.noData));
    int missing = 0;
    for (int i = 0; i < 400; ++i) {
        const double lat = gt[3] + (i / 20 + 0.5) * gt[5];
        const double lon = gt[0] + (i % 20 + 0.5) * gt[1];
        const bool none = Common().library.Height(lat, lon, geoidcalc::Units::Degrees, geoidcalc::Coverage::Globe)
                              .status != geoidcalc::Status::Height;
        EXPECT_EQ(std::isnan(out.values[static_cast<std::size_t>(i)]), none) << i;
        missing += none ? 1 : 0;
    }
    EXPECT_GT(missing, 0);
    EXPECT_EQ(run.err, "geoidheight: " + std::to_string(missing) +
                           " pixels without a geoid height (no-data in the grid) made no-data\n");

    // Beyond the south pole: another cause, its own line.
    const double south[6] = {20.0, 0.5, 0, -89.0, 0, -0.5};
    MakeRaster(dir / "south.tif", "EPSG:4326", south, 4, 4, GDT_Float32, Heights(16, false));
    const RunResult beyond = test::Run(dir.Path(), Program, "raster --to orthometric " + GridArg() + "south.tif s.tif");
    EXPECT_EQ(beyond.status, 1);
    EXPECT_EQ(beyond.err, "geoidheight: 8 pixels without a geoid height (their centres lie beyond latitude -90 to 90, "
                          "or cannot be transformed to WGS 84) made no-data\n");
    const Raster s = ReadRaster(dir / "s.tif");
    ASSERT_EQ(s.values.size(), 16u);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(std::isnan(s.values[static_cast<std::size_t>(i)]), i >= 8) << i;
    }
}

std::set<std::string> Names(const fs::path& dir)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

TEST(GeoidHeightRaster, RefusalsSayWhyOnceAndLeaveNoOutput)
{
    TempDir dir;
    const double gt[6] = {10.0, 0.1, 0, 50.0, 0, -0.1};
    MakeRaster(dir / "egm96.tif", "EPSG:4326+5773", gt, 8, 8, GDT_Float32, Heights(64, false));
    MakeRaster(dir / "ellipsoidal.tif", "EPSG:4979", gt, 8, 8, GDT_Float32, Heights(64, false));
    const double utm[6] = {500000.0, 30.0, 0, 5200000.0, 0, -30.0};
    MakeRaster(dir / "egm96-utm.tif", "EPSG:32632+5773", utm, 8, 8, GDT_Float32, Heights(64, false));
    WriteFile(dir / "text.tif", "not a raster\n");
    const std::set<std::string> before = Names(dir.Path());
    struct {
        const char* args;
        const char* output;
        const char* message;
        const char* environment = "";
    } cases[] = {
        {"--to orthometric egm96.tif out.tif", "out.tif", "egm96.tif: its heights are already orthometric"},
        // A projected CRS with ellipsoidal heights needs GDAL's sidecar.
        {"--to ellipsoidal egm96-utm.tif out.tif", "out.tif", "out.tif: its 3D CRS cannot be written",
         "GDAL_PAM_ENABLED=NO "},
        {"--to ellipsoidal ellipsoidal.tif out.tif", "out.tif", "ellipsoidal.tif: its heights are already ellipsoidal"},
        {"--to orthometric text.tif out.tif", "out.tif", "text.tif: cannot be read as a raster"},
        {"--to orthometric absent.tif out.tif", "out.tif", "absent.tif: cannot be read as a raster"},
        {"--to orthometric ellipsoidal.tif no/such/out.tif", "no/such/out.tif", "no/such/out.tif: cannot be created"},
        {"--to orthometric --band 2 ellipsoidal.tif out.tif", "out.tif", "ellipsoidal.tif: has no band 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const RunResult run = test::Run(dir.Path(), "env", c.environment + Program + " raster " + GridArg() + c.args);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
        EXPECT_FALSE(fs::exists(dir / c.output));
        EXPECT_EQ(Names(dir.Path()), before);
    }
}

// The raster command is a program of its own, which geoidheight runs in
// its place: its usage through geoidheight, and where it is not installed
// beside geoidheight, one message naming it and its package.
TEST(GeoidHeightRaster, RunsItsOwnProgramOrSaysWhichIsMissing)
{
    TempDir dir;
    const RunResult help = test::Run(dir.Path(), Program, "raster --help");
    EXPECT_EQ(help.status, 0) << help.err;
    EXPECT_NE(help.out.find("usage: geoidheight raster"), std::string::npos) << help.out;

    fs::create_directories(dir / "bin");
    fs::copy_file(Program, dir / "bin" / "geoidheight");
    const RunResult alone = test::Run(dir.Path(), (dir / "bin" / "geoidheight").string(), "raster --to orthometric a b");
    EXPECT_EQ(alone.status, 1);
    EXPECT_EQ(alone.err, "geoidheight: raster needs " + (dir / "libexec" / "geoidcalc" / "geoidheight-raster").string() +
                             ", which is missing (built by the target geoidheight_raster; on Debian, the package "
                             "geoidcalc-raster)\n");
}

// The progress bar goes to standard error when it is a terminal (here the
// one that script(1) makes), never into standard output, and not with
// --quiet.
TEST(GeoidHeightRaster, ProgressOnTheTerminalOfStandardErrorOnly)
{
    if (test::Run(".", "script", "-qec true /dev/null").status != 0) {
        GTEST_SKIP() << "script(1) missing (Debian package bsdutils)";
    }
    TempDir dir;
    const double gt[6] = {7.0, 0.01, 0, 46.0, 0, -0.01};
    MakeRaster(dir / "in.tif", "EPSG:4326", gt, 40, 30, GDT_Float32, Heights(40 * 30, false));
    const std::string grid = "--grid '" + Common().grid.string() + "'";
    for (const bool quiet : {false, true}) {
        SCOPED_TRACE(quiet ? "--quiet" : "a terminal");
        const std::string command = std::string(Program) + " raster --to orthometric " + grid +
                                    (quiet ? " --quiet" : "") + " in.tif out.tif >stdout.txt";
        const RunResult run = test::Run(dir.Path(), "script", "-qec \"" + command + "\" /dev/null");
        ASSERT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_EQ(run.out.find("0...10...20...30...40...50...60...70...80...90...100 - done.") != std::string::npos,
                  !quiet)
            << run.out;
        EXPECT_EQ(test::ReadFile(dir / "stdout.txt"), "");
    }
}

TEST(GeoidHeightRaster, UsageErrorsExitWithTwo)
{
    TempDir dir;
    const struct {
        const char* args;
        const char* message;
    } cases[] = {
        {"raster in.tif out.tif", "raster needs --to orthometric or --to ellipsoidal"},
        {"raster --to up in.tif out.tif", "--to takes orthometric or ellipsoidal"},
        {"raster --to orthometric in.tif", "raster needs INPUT and OUTPUT"},
        {"raster --to orthometric a b c", "too many files: 'c'"},
        {"raster --to orthometric --band 0 a b", "--band takes a band number"},
        {"raster --to orthometric --threads x a b", "--threads takes 1 to 1024"},
        {"raster --to orthometric --co TILED a b", "--co takes NAME=VALUE"},
        {"raster --to orthometric --frobnicate a b", "unknown option '--frobnicate'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const RunResult run = test::Run(dir.Path(), Program, c.args);
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("usage: geoidheight raster"), std::string::npos);
    }
}

// EGM96 from this program's default grid against gdalwarp with proj-data's
// EGM96 over the Alps.
TEST(GeoidHeightRaster, AgreesWithGdalwarp)
{
#ifndef GEOIDCALC_DEFAULT_GRID
    GTEST_SKIP() << "no default grid built";
#else
    if (std::system("gdalwarp --version >/dev/null 2>&1") != 0 || !fs::exists("/usr/share/proj/egm96_15.gtx")) {
        GTEST_SKIP() << "no gdalwarp or no EGM96 grid in proj-data";
    }
    TempDir dir;
    const int w = 120;
    const int h = 60;
    const double gt[6] = {5.5, 0.05, 0, 47.8, 0, -0.05};
    MakeRaster(dir / "in.tif", "EPSG:4979", gt, w, h, GDT_Float32, Heights(w * h, false));
    const RunResult run = test::Run(dir.Path(), Program,
                                    "raster --to orthometric --quiet --grid \"" GEOIDCALC_DEFAULT_GRID
                                    "\" in.tif out.tif");
    ASSERT_EQ(run.status, 0) << run.err;
    const RunResult warp = test::Run(dir.Path(), "gdalwarp",
                                     "-q -s_srs EPSG:4979 -t_srs EPSG:4326+5773 -te 5.5 44.8 11.5 47.8 -ts 120 60 "
                                     "-r near in.tif warp.tif");
    ASSERT_EQ(warp.status, 0) << warp.err;
    const Raster ours = ReadRaster(dir / "out.tif");
    const Raster theirs = ReadRaster(dir / "warp.tif");
    ASSERT_EQ(ours.values.size(), theirs.values.size());
    double sum = 0;
    double worst = 0;
    for (std::size_t i = 0; i < ours.values.size(); ++i) {
        const double d = ours.values[i] - theirs.values[i];
        sum += d * d;
        worst = std::max(worst, std::fabs(d));
    }
    EXPECT_LE(std::sqrt(sum / static_cast<double>(ours.values.size())), 0.10);
    EXPECT_LE(worst, 1.0);
#endif
}

}  // namespace

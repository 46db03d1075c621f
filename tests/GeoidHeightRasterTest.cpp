// geoidheight raster: rasters made here with GDAL, converted by the built
// program, read back and checked pixel by pixel against the library's
// whole-globe evaluation at the pixel centres; EGM96 against gdalwarp.

#include "geoidcalc/geoidcalc.hpp"

#include "GeoidHeightTestGrid.hpp"
#include "TestSupport.hpp"

#include <gdal_priv.h>
#include <gdal_utils.h>
#include <ogr_spatialref.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace geoidcalc::detail {

namespace {

namespace fs = std::filesystem;
using test::RunResult;
using test::TempDir;
using test::WriteFile;

// The path comes from the build as a string macro. The tests start the program as a separate
// process, so they judge it by its exit status, its two output streams and the files it leaves.
const std::string Program = GEOIDHEIGHT_PATH;

using test::Common;

// What ReadRaster found in a file. The values are band 1's stored numbers, row by row from the
// top, with no scale or offset applied: pixel (col, row) is at row * width + col. When the file
// can't be opened the defaults stay, with no values, which is why tests check the size before they
// index.
struct Raster {
    int width = 0, height = 0;
    double gt[6] = {};
    GDALDataType type = GDT_Unknown;
    bool hasNoData = false;
    double noData = 0;
    std::vector<double> values;
    OGRSpatialReference crs;
    // True for a scale other than 1 or an offset other than 0, so a band that declares the neutral
    // values counts as having none.
    bool hasScale = false, hasOffset = false;
    std::string unit;
};

// A GeoTIFF of values (row-major) in crs ("EPSG:4979", "EPSG:4326+5773"...).
void MakeRaster(const fs::path& path, const std::string& crs, const double gt[6], int width, int height,
                GDALDataType type, const std::vector<double>& values, const double* noData = nullptr,
                bool point = false, const std::function<void(GDALRasterBand*)>& adjust = {})
{
    // Drivers must be registered before any is looked up. Tests that call the driver manager
    // directly rely on an earlier MakeRaster having done this; repeating the call does no harm.
    GDALAllRegister();
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GTiff");
    GDALDataset* ds = driver->Create(path.string().c_str(), width, height, 1, type, nullptr);
    // ASSERT returns from this helper alone: the failure is recorded, but the calling test goes on
    // without its file.
    ASSERT_NE(ds, nullptr);
    OGRSpatialReference srs;
    ASSERT_EQ(srs.SetFromUserInput(crs.c_str()), OGRERR_NONE) << crs;
    ds->SetSpatialRef(&srs);
    ds->SetGeoTransform(const_cast<double*>(gt));
    // With Point, GTiff keeps the location of the pixel's centre in the file, while the
    // geotransform GDAL reports still starts at the pixel's corner. The centre formula in the
    // tests is therefore the same for both kinds.
    if (point) {
        ds->SetMetadataItem(GDALMD_AREA_OR_POINT, GDALMD_AOP_POINT);
    }
    if (noData != nullptr) {
        ds->GetRasterBand(1)->SetNoDataValue(*noData);
    }
    if (adjust) {
        adjust(ds->GetRasterBand(1));  // scale, unit, colours
    }
    // RasterIO takes a non-const buffer for reading and writing alike, hence the copy. It takes
    // width * height doubles from it, so the caller must pass at least that many; GDAL converts
    // them to the band's type on the way.
    std::vector<double> copy = values;
    EXPECT_EQ(ds->GetRasterBand(1)->RasterIO(GF_Write, 0, 0, width, height, copy.data(), width, height,
                                             GDT_Float64, 0, 0, nullptr),
              CE_None);
    // Closing writes out what GDAL still holds in memory. Without it the program, which opens the
    // file by name, could find it incomplete.
    GDALClose(GDALDataset::ToHandle(ds));
}

// Float32 and the integer types used here fit in a double without loss, so reading as Float64 lets
// the tests compare results bit for bit with EXPECT_EQ.
Raster ReadRaster(const fs::path& path)
{
    GDALAllRegister();
    Raster r;
    GDALDataset* ds = GDALDataset::Open(path.string().c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY);
    EXPECT_NE(ds, nullptr) << path;
    // ASSERT can't be used in a function that returns a value, so a failed open is recorded with
    // EXPECT and the empty raster goes back.
    if (ds == nullptr) {
        return r;
    }
    r.width = ds->GetRasterXSize();
    r.height = ds->GetRasterYSize();
    ds->GetGeoTransform(r.gt);
    GDALRasterBand* band = ds->GetRasterBand(1);
    r.type = band->GetRasterDataType();
    // The flag, not the returned number, tells whether a no-data value is declared: GDAL returns
    // some number in both cases.
    int has = 0;
    r.noData = band->GetNoDataValue(&has);
    r.hasNoData = has != 0;
    int hasScale = 0;
    int hasOffset = 0;
    // The order within each condition matters: the call on the left fills the flag that the right
    // side reads. Swapped, the flag would still be 0 and the result always false.
    r.hasScale = band->GetScale(&hasScale) != 1.0 && hasScale != 0;
    r.hasOffset = band->GetOffset(&hasOffset) != 0.0 && hasOffset != 0;
    r.unit = band->GetUnitType();
    // The cast comes before the multiplication so that the product is computed as std::size_t
    // rather than int.
    r.values.resize(static_cast<std::size_t>(r.width) * r.height);
    EXPECT_EQ(band->RasterIO(GF_Read, 0, 0, r.width, r.height, r.values.data(), r.width, r.height, GDT_Float64, 0,
                             0, nullptr),
              CE_None);
    // The dataset owns the object behind this pointer, so the CRS is copied out before the close.
    if (ds->GetSpatialRef() != nullptr) {
        r.crs = *ds->GetSpatialRef();
    }
    GDALClose(GDALDataset::ToHandle(ds));
    return r;
}

// The quotes keep a path with spaces as one argument, and the trailing space lets callers append
// file names directly. With --quiet, standard error carries messages but no progress, so tests can
// compare it with an exact text.
std::string GridArg() { return "--grid \"" + Common().grid.string() + "\" --quiet "; }

// Heights with metres and fractions, some negative.
std::vector<double> Heights(int n, bool integral)
{
    std::vector<double> v(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        // The same index always gives the same height: -200 at i = 0, about 342.55 at i = 1. The
        // values lie between -1700 and about 1312, so they fit Int16 and stay below 2048 in
        // magnitude, and none can be mistaken for the no-data values -9999 and -32768.
        const double h = 1500.0 * std::sin(i * 0.37) + 0.123456789 * (i % 97) - 200.0;
        v[static_cast<std::size_t>(i)] = integral ? std::round(h) : h;
    }
    return v;
}

// One input raster and one direction of conversion for the Pixels test. The names become part of
// the test names, where GoogleTest takes letters, digits and underscores, so a new case needs a
// name of that kind that no other case has.
struct PixelCase {
    const char* name;
    const char* crs;
    // GDAL's order: x of the top left corner, pixel width, x shift per row, y of that corner, y
    // shift per column, pixel height. The height is negative when the first row is the
    // northernmost.
    double gt[6];
    int width, height;
    GDALDataType type;
    bool ellipsoidal;        // --to ellipsoidal (else orthometric)
    bool noData;             // every 7th pixel no-data
    bool point;              // AREA_OR_POINT=Point
    int sampled;             // 0: every pixel, else that many random pixels
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter. Without it, a
// failure would show the struct as raw bytes.
void PrintTo(const PixelCase& c, std::ostream* os) { *os << c.name; }

// The fixture holds no state: each case makes its own folder and rasters, so cases can run in any
// order or alone.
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
    // Both values are whole numbers that Float32 holds exactly, so they survive the change of type
    // from Int16 to Float32 unchanged.
    const double noData = c.type == GDT_Int16 ? -32768.0 : -9999.0;
    if (c.noData) {
        for (int i = 0; i < n; i += 7) {
            values[static_cast<std::size_t>(i)] = noData;
        }
    }
    MakeRaster(dir / "in.tif", c.crs, c.gt, c.width, c.height, c.type, values, c.noData ? &noData : nullptr,
               c.point);
    // Expected values are built from the file as read back rather than from the numbers handed to
    // MakeRaster. The program sees heights already rounded to the band's type and the geotransform
    // as stored, and the comparison below allows no difference for either.
    const Raster in = ReadRaster(dir / "in.tif");
    const RunResult run = test::Run(dir.Path(), Program,
                                    "raster --to " + std::string(c.ellipsoidal ? "ellipsoidal " : "orthometric ") +
                                        GridArg() + "in.tif out.tif");
    ASSERT_EQ(run.status, 0) << run.err;
    // An empty text also rules out warnings. The Int16 case holds -32768 pixels, which would cause
    // one if they weren't declared as no-data.
    EXPECT_EQ(run.err, "");
    const Raster out = ReadRaster(dir / "out.tif");
    ASSERT_EQ(out.width, c.width);
    ASSERT_EQ(out.height, c.height);
    // Float64 input stays Float64 and the other types in the table become Float32, so that Int16
    // heights don't lose the fraction that N brings in.
    EXPECT_EQ(out.type, c.type == GDT_Float64 ? GDT_Float64 : GDT_Float32);
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(out.gt[k], in.gt[k]) << k;
    }
    EXPECT_EQ(out.hasNoData, c.noData);

    OGRSpatialReference horizontal = in.crs;
    // Just the position of a pixel is wanted here, so the vertical part of a compound CRS such as
    // EPSG:4326+5773 is dropped before the CRS is used for coordinates.
    if (horizontal.IsCompound()) {
        horizontal.StripVertical();
    }
    // EPSG defines 4326 with latitude first. The traditional order makes x the longitude or
    // easting and y the latitude or northing, as in a geotransform; without it on both sides the
    // coordinates would come out swapped. It has to be set before the transformation is created.
    horizontal.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    OGRSpatialReference wgs84;
    wgs84.importFromEPSG(4326);
    wgs84.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    std::unique_ptr<OGRCoordinateTransformation> transform;
    // The geographic cases are already on WGS 84, so their x and y go to the library as longitude
    // and latitude; a projected case needs the detour through OGR.
    if (horizontal.IsProjected()) {
        transform.reset(OGRCreateCoordinateTransformation(&horizontal, &wgs84));
        ASSERT_NE(transform, nullptr);
    }
    std::vector<int> pixels;
    // The fixed seed picks the same pixels in each run. The C++ standard fixes the numbers mt19937
    // yields but not those of its distributions, so the plain remainder keeps the choice equal on
    // other standard libraries too. A pixel drawn twice is merely checked twice.
    std::mt19937 random(12345);
    for (int i = 0; i < (c.sampled > 0 ? c.sampled : n); ++i) {
        pixels.push_back(c.sampled > 0 ? static_cast<int>(random() % static_cast<unsigned>(n)) : i);
    }
    for (const int i : pixels) {
        const int col = i % c.width;
        const int row = i / c.width;
        // The half moves from the pixel's corner to its centre. For Geographic3D, pixel 0,0 is at
        // x = 5.03 + 0.5 * 0.0173 = 5.03865 and y = 47.91 - 0.5 * 0.0131 = 47.90345. In
        // Antimeridian the last column gives 179.5 + 39.5 * 0.025 = 180.4875, which goes to the
        // library as it is, without wrapping.
        double x = in.gt[0] + (col + 0.5) * in.gt[1] + (row + 0.5) * in.gt[2];
        double y = in.gt[3] + (col + 0.5) * in.gt[4] + (row + 0.5) * in.gt[5];
        if (transform) {
            ASSERT_TRUE(transform->Transform(1, &x, &y));
        }
        const double h = in.values[static_cast<std::size_t>(i)];
        const double got = out.values[static_cast<std::size_t>(i)];
        SCOPED_TRACE(::testing::Message() << "pixel " << col << "," << row << " at " << y << "," << x);
        // A no-data pixel must come out as the same number, with no N added or subtracted.
        if (c.noData && h == noData) {
            EXPECT_EQ(got, static_cast<double>(static_cast<float>(noData)));
            continue;
        }
        const geoidcalc::Result N =
            Common().library.Height(y, x, geoidcalc::Units::Degrees, geoidcalc::Coverage::Globe);
        ASSERT_EQ(N.status, geoidcalc::Status::Height);
        // The sum is formed in double and rounded once at the end. If N were rounded to float
        // first, the second rounding could change the last bit and the exact comparison would
        // fail.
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
    // A directory iterator yields names in no set order, so they are sorted before tests compare
    // them with a written list, which must be sorted as well.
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
    // A null horizontalCode also marks the input as geographic: the checks below use it to tell
    // whether a projected CRS and a sidecar are to be expected.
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
        // Three axes without a compound CRS mean that the ellipsoidal height is part of the CRS
        // itself, as in EPSG:4979, rather than a separate vertical CRS.
        EXPECT_EQ(b.crs.GetAxesCount(), 3);
        EXPECT_EQ(b.crs.IsProjected() != 0, c.horizontalCode != nullptr);
        ASSERT_EQ(b.values.size(), in.values.size());
        for (std::size_t i = 0; i < in.values.size(); ++i) {
            // Two roundings to float32 of values below 2048 m in magnitude.
            const double scale = std::max({std::fabs(in.values[i]), std::fabs(h.values[i]), 1.0});
            // One rounding to Float32 errs by at most 2^-24 of the value, so two err by at most
            // about 2^-23 of the larger one: some 0.00012 m at 1024 m. The floor of 1 in the scale
            // keeps the tolerance from shrinking to nothing for heights near zero.
            EXPECT_NEAR(b.values[i], in.values[i], scale * std::ldexp(1.0, -23)) << i;
        }
        std::vector<std::string> expected = {"back.tif", "h.tif", "in.tif"};
        if (c.horizontalCode != nullptr) {
            // With GDAL's sidecar support off, gdalsrsinfo sees the GeoTIFF keys alone, so this
            // shows what a reader that ignores the sidecar gets.
            const RunResult keys = test::Run(dir.Path(), "gdalsrsinfo", "--config GDAL_PAM_ENABLED NO -o epsg back.tif");
            EXPECT_NE(keys.out.find(c.horizontalCode), std::string::npos) << keys.out << keys.err;
            // Inserted second because the list has to stay in sorted order: back.tif,
            // back.tif.aux.xml, h.tif.
            expected.insert(expected.begin() + 1, "back.tif.aux.xml");
        }
        EXPECT_EQ(FilesIn(dir.Path()), expected);

        // The same name again, now for a CRS the keys hold.
        const RunResult again = test::Run(dir.Path(), Program, "raster --to orthometric " + GridArg() + "in.tif back.tif");
        ASSERT_EQ(again.status, 0) << again.err;
        EXPECT_TRUE(ReadRaster(dir / "back.tif").crs.IsCompound());
        // The sidecar of the earlier back.tif must be gone: left in place, GDAL would apply its
        // ellipsoidal 3D CRS to the new orthometric file.
        EXPECT_EQ(FilesIn(dir.Path()), (std::vector<std::string>{"back.tif", "h.tif", "in.tif"}));
    }
}

// The raster covers 44 to 46 N and 9 to 11 E, where the test grid has nodes without data. The
// library, asked for the same centres, decides which pixels must be missing, so the test holds no
// list of its own.
TEST(GeoidHeightRaster, PixelsWithoutAGeoidHeightBecomeNoData)
{
    TempDir dir;
    const double gt[6] = {9.0, 0.1, 0, 46.0, 0, -0.1};
    MakeRaster(dir / "in.tif", "EPSG:4326", gt, 20, 20, GDT_Float32, Heights(400, false));
    const RunResult run = test::Run(dir.Path(), Program, "raster --to orthometric " + GridArg() + "in.tif out.tif");
    // Missing pixels give status 1, yet the output is complete and stays, unlike after a refusal.
    EXPECT_EQ(run.status, 1);
    const Raster out = ReadRaster(dir / "out.tif");
    ASSERT_EQ(out.values.size(), 400u);
    // The input declares no no-data value, so the output has to bring its own. It is NaN, and NaN
    // equals nothing, hence isnan here and below.
    EXPECT_TRUE(out.hasNoData && std::isnan(out.noData));
    int missing = 0;
    for (int i = 0; i < 400; ++i) {
        // The integer division gives the row and the remainder the column: i = 25 is row 1, column
        // 5, centred at 46 - 0.15 = 45.85 N and 9.55 E.
        const double lat = gt[3] + (i / 20 + 0.5) * gt[5];
        const double lon = gt[0] + (i % 20 + 0.5) * gt[1];
        const bool none = Common().library.Height(lat, lon, geoidcalc::Units::Degrees, geoidcalc::Coverage::Globe)
                              .status != geoidcalc::Status::Height;
        EXPECT_EQ(std::isnan(out.values[static_cast<std::size_t>(i)]), none) << i;
        missing += none ? 1 : 0;
    }
    // Guards the test itself: on a grid without gaps in this area the loop above would agree
    // everywhere and prove nothing.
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
        // The row centres lie at -89.25, -89.75, -90.25 and -90.75 degrees. The last two rows are
        // past the pole, which makes 8 pixels, from index 8 on.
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

// The inputs are prepared first and the folder's names recorded. Each run must then end with
// status 1, give its reason in one line and leave exactly those names behind, so the cases can
// share one folder.
TEST(GeoidHeightRaster, RefusalsSayWhyOnceAndLeaveNoOutput)
{
    TempDir dir;
    const double gt[6] = {10.0, 0.1, 0, 50.0, 0, -0.1};
    MakeRaster(dir / "egm96.tif", "EPSG:4326+5773", gt, 8, 8, GDT_Float32, Heights(64, false));
    MakeRaster(dir / "ellipsoidal.tif", "EPSG:4979", gt, 8, 8, GDT_Float32, Heights(64, false));
    const double utm[6] = {500000.0, 30.0, 0, 5200000.0, 0, -30.0};
    MakeRaster(dir / "egm96-utm.tif", "EPSG:32632+5773", utm, 8, 8, GDT_Float32, Heights(64, false));
    WriteFile(dir / "text.tif", "not a raster\n");
    WriteFile(dir / "script.py", "print(1)\n");
    fs::create_directory(dir / "folder");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0666), 0);  // would hold GDAL's open forever
    // Vertical datums other than the grid's, whichever the direction.
    MakeRaster(dir / "navd88.tif", "EPSG:4326+5703", gt, 8, 8, GDT_Float32, Heights(64, false));
    MakeRaster(dir / "egm2008.tif", "EPSG:4326+3855", gt, 8, 8, GDT_Float32, Heights(64, false));
    // Values that are no heights: a unit that is no length, colours.
    MakeRaster(dir / "degrees.tif", "EPSG:4326", gt, 8, 8, GDT_Float32, Heights(64, false), nullptr, false,
               [](GDALRasterBand* band) { band->SetUnitType("degree"); });
    // Two of the table's names in one text are no unit (the table is a list
    // of names between bars).
    MakeRaster(dir / "twonames.tif", "EPSG:4326", gt, 8, 8, GDT_Float32, Heights(64, false), nullptr, false,
               [](GDALRasterBand* band) { band->SetUnitType("m|metre"); });
    MakeRaster(dir / "red.tif", "EPSG:4326", gt, 8, 8, GDT_Byte, std::vector<double>(64, 7.0), nullptr, false,
               [](GDALRasterBand* band) { band->SetColorInterpretation(GCI_RedBand); });
    MakeRaster(dir / "palette.tif", "EPSG:4326", gt, 8, 8, GDT_Byte, std::vector<double>(64, 1.0), nullptr, false,
               [](GDALRasterBand* band) {
                   GDALColorTable table;
                   const GDALColorEntry grey{128, 128, 128, 255};
                   table.SetColorEntry(1, &grey);
                   band->SetColorTable(&table);
               });
    {  // Georeferenced by ground control points alone.
        // The driver is used directly because MakeRaster always sets a geotransform, and this file
        // must have none.
        GDALDataset* ds = GetGDALDriverManager()->GetDriverByName("GTiff")->Create(
            (dir / "gcps.tif").string().c_str(), 8, 8, 1, GDT_Float32, nullptr);
        ASSERT_NE(ds, nullptr);
        OGRSpatialReference wgs84;
        wgs84.importFromEPSG(4326);
        GDAL_GCP gcps[3];
        // GDAL_GCP holds strings of its own, so the array must be initialised before use and
        // released afterwards. SetGCPs copies the points, which allows the release before the
        // dataset is closed.
        GDALInitGCPs(3, gcps);
        // Each row is pixel, line, longitude, latitude: three corners of a raster that covers one
        // degree with its 8 pixels in either direction.
        const double where[3][4] = {{0, 0, 10, 50}, {8, 0, 11, 50}, {0, 8, 10, 49}};
        for (int i = 0; i < 3; ++i) {
            gcps[i].dfGCPPixel = where[i][0];
            gcps[i].dfGCPLine = where[i][1];
            gcps[i].dfGCPX = where[i][2];
            gcps[i].dfGCPY = where[i][3];
        }
        ds->SetGCPs(3, gcps, &wgs84);
        GDALDeinitGCPs(3, gcps);
        GDALClose(GDALDataset::ToHandle(ds));
    }
    {  // A GeoTIFF cut short in its pixels.
        // Without compression the pixels take 64 * 64 * 4 = 16384 bytes, most of the file, so
        // cutting it to half ends among them. The file still opens, because its directory lies
        // before the cut, and fails when the pixels are read, which is the message the table
        // expects.
        const char* const plain[] = {"COMPRESS=NONE", nullptr};
        MakeRaster(dir / "whole.tif", "EPSG:4326", gt, 64, 64, GDT_Float32, Heights(64 * 64, false));
        GDALDataset* whole = GDALDataset::Open((dir / "whole.tif").string().c_str());
        ASSERT_NE(whole, nullptr);
        GDALClose(GDALDataset::ToHandle(GetGDALDriverManager()->GetDriverByName("GTiff")->CreateCopy(
            (dir / "cut.tif").string().c_str(), whole, false, const_cast<char**>(plain), nullptr, nullptr)));
        // The source is closed after the copy made from it, and removed after that, so that just
        // the cut file remains as a test input.
        GDALClose(GDALDataset::ToHandle(whole));
        fs::remove(dir / "whole.tif");
        fs::resize_file(dir / "cut.tif", fs::file_size(dir / "cut.tif") / 2);
    }
    // Taken after the last input is made, since anything that appears later counts as left behind
    // by a run.
    const std::set<std::string> before = Names(dir.Path());
    // The message is a part of the expected line, not the whole. The environment is put between
    // env and the program's path, so a setting must end in a space; it is left out where none is
    // needed.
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
        // GDAL's own reason.
        {"--to orthometric absent.tif out.tif", "out.tif",
         "absent.tif: cannot be read as a raster: absent.tif: No such file or directory"},
        {"--to orthometric script.py out.tif", "out.tif", "not recognized as a supported file format"},
        {"--to orthometric folder out.tif", "out.tif", "folder: a folder, which GDAL does not read as a raster"},
        {"--to orthometric fifo out.tif", "out.tif", "fifo: not a regular file (a FIFO), which no raster is read from"},
        {"--to orthometric cut.tif out.tif", "out.tif", "cut.tif: read failed: Cannot read"},
        {"--to ellipsoidal navd88.tif out.tif", "out.tif",
         "navd88.tif: its heights are NAVD88 height, not EGM96 height (EPSG:5773), which the grid realises"},
        {"--to orthometric egm2008.tif out.tif", "out.tif",
         "egm2008.tif: its heights are EGM2008 height, not EGM96 height (EPSG:5773), which the grid realises"},
        {"--to orthometric degrees.tif out.tif", "out.tif",
         "degrees.tif: band 1's unit is 'degree', not a length in metres, feet or US survey feet"},
        {"--to orthometric twonames.tif out.tif", "out.tif",
         "twonames.tif: band 1's unit is 'm|metre', not a length in metres, feet or US survey feet"},
        {"--to orthometric red.tif out.tif", "out.tif", "red.tif: band 1 holds colours (Red), not heights"},
        {"--to orthometric palette.tif out.tif", "out.tif", "palette.tif: band 1 holds colours (Palette), not heights"},
        {"--to orthometric gcps.tif out.tif", "out.tif",
         "gcps.tif: is georeferenced by ground control points (GCPs), which are not supported"},
        // Creation options that GDAL would warn of and ignore.
        {"--to orthometric --co COMPRESS=FOO ellipsoidal.tif out.tif", "out.tif",
         "out.tif: creation options refused: 'FOO' is an unexpected value for COMPRESS"},
        {"--to orthometric --co NONSENSE=1 ellipsoidal.tif out.tif", "out.tif",
         "out.tif: creation options refused: driver GTiff does not support creation option NONSENSE"},
        {"--to orthometric ellipsoidal.tif no/such/out.tif", "no/such/out.tif", "no/such/out.tif: cannot be created"},
        {"--to orthometric --band 2 ellipsoidal.tif out.tif", "out.tif", "ellipsoidal.tif: has no band 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        // A run that hangs, as one opening the FIFO would, is stopped after 60 seconds. timeout
        // then exits with 124 rather than 1, so the hang shows as a failure instead of blocking
        // the suite.
        const RunResult run =
            test::Run(dir.Path(), "timeout",
                      std::string("60 env ") + c.environment + Program + " raster " + GridArg() + c.args);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        // The first newline must be the last character, so the message is one line. An empty text
        // would pass this too, as npos equals size() - 1 for size 0, but the line above has
        // already ruled that out.
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
        EXPECT_FALSE(fs::exists(dir / c.output));
        // Comparing the names as a whole also catches a temporary file or a sidecar under a name
        // the test doesn't know.
        EXPECT_EQ(Names(dir.Path()), before);
    }
}

// The bytes of every regular file in a folder, and what the others are.
std::map<std::string, std::string> Contents(const fs::path& dir)
{
    std::map<std::string, std::string> contents;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        // The symlink is asked for first because is_regular_file follows links: a link to a file
        // would otherwise be recorded by the target's bytes, and its replacement by a plain copy
        // would go unnoticed. A FIFO is noted by its kind alone, as reading it would block.
        if (entry.is_symlink()) {
            contents[name] = "symlink to " + fs::read_symlink(entry.path()).string();
        } else if (entry.is_regular_file()) {
            contents[name] = test::ReadFile(entry.path());
        } else {
            contents[name] = entry.is_directory() ? "folder" : entry.is_fifo() ? "FIFO" : "other";
        }
    }
    return contents;
}

// The output is a new file renamed over the name at the end: a name that
// stands for a file it may not replace is refused before anything is
// written, whatever names reach that file (a hard link, a symlink, a VRT's
// source), and everything stays as it was.
TEST(GeoidHeightRaster, OutputNeverReplacesWhatItMayNot)
{
    TempDir dir;
    fs::permissions(dir.Path(), fs::perms::all);  // the unprivileged run writes its temporary file here
    const double gt[6] = {10.0, 0.1, 0, 50.0, 0, -0.1};
    MakeRaster(dir / "in.tif", "EPSG:4326", gt, 8, 8, GDT_Float32, Heights(64, false));
    {
        // The VRT holds no pixels, just a reference to in.tif. Writing to in.tif while in.vrt is
        // converted would destroy the input, though the two names differ.
        GDALDataset* source = GDALDataset::Open((dir / "in.tif").string().c_str());
        ASSERT_NE(source, nullptr);
        GDALClose(GDALDataset::ToHandle(GetGDALDriverManager()->GetDriverByName("VRT")->CreateCopy(
            (dir / "in.vrt").string().c_str(), source, false, nullptr, nullptr, nullptr)));
        GDALClose(GDALDataset::ToHandle(source));
    }
    // A copy in the test's folder, so that the grid shared with other tests isn't at stake and the
    // comparison of contents covers it.
    fs::copy_file(Common().grid, dir / "grid.bin");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0666), 0);
    fs::create_directory(dir / "folder");
    // The hard link has a path of its own with nothing in it that points to in.tif, so comparing
    // or resolving names can't find the match; the identity of the file has to be compared.
    fs::create_hard_link(dir / "in.tif", dir / "hard.tif");
    fs::create_symlink("grid.bin", dir / "gridlink");
    WriteFile(dir / "readonly.tif", "an earlier output\n");
    // Renaming over a file needs write permission on the folder, not on the file. The rename alone
    // would therefore replace this one, and its own permission has to be checked beforehand.
    fs::permissions(dir / "readonly.tif", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const std::map<std::string, std::string> before = Contents(dir.Path());
    const struct {
        const char* files;
        const char* message;
        bool unprivileged = false;
    } cases[] = {
        {"in.tif fifo", "fifo: not a regular file (a FIFO), which a raster may not replace"},
        {"in.tif folder", "folder: not a regular file (a folder), which a raster may not replace"},
        {"in.tif in.tif", "in.tif: is the input file"},
        {"in.tif hard.tif", "hard.tif: is the input file"},
        {"in.vrt in.tif", "in.tif: is the input file"},
        {"in.tif grid.bin", "grid.bin: is the grid file"},
        {"in.tif gridlink", "gridlink: is the grid file"},
        {"in.tif readonly.tif", "readonly.tif: cannot be written: Permission denied", true},
    };
    // Root writes any file: the read-only case runs as another user (CI
    // runs as root), or as this one when it is not root.
    const bool root = ::geteuid() == 0;
    const bool setpriv = std::system("command -v setpriv >/dev/null 2>&1") == 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.files);
        // Reported as a failure and not as a skip, so that the case can't silently drop out; the
        // remaining cases still run.
        if (c.unprivileged && root && !setpriv) {
            ADD_FAILURE() << "needs setpriv to run as another user than root";
            continue;
        }
        // The user is switched just for the case that needs it, and just when the test runs as
        // root: another user is refused the read-only file already.
        const RunResult run = test::Run(dir.Path(), Program,
                                        std::string("raster --to orthometric --quiet --grid grid.bin ") + c.files,
                                        c.unprivileged && root);
        EXPECT_EQ(run.status, 1);
        // The whole text is compared, so a second line or a GDAL message beside the refusal would
        // fail too.
        EXPECT_EQ(run.err, "geoidheight: " + std::string(c.message) + "; nothing converted\n");
        EXPECT_EQ(Contents(dir.Path()), before);
    }
}

// A symlink as the output: the file it points to is replaced (its
// permissions kept), the link stays, the temporary file lies beside the
// target.
TEST(GeoidHeightRaster, WritesThroughASymlinkToItsTarget)
{
    TempDir dir;
    const double gt[6] = {10.0, 0.1, 0, 50.0, 0, -0.1};
    MakeRaster(dir / "in.tif", "EPSG:4326", gt, 8, 8, GDT_Float32, Heights(64, false));
    fs::create_directory(dir / "real");
    WriteFile(dir / "real" / "target.tif", "an earlier output\n");
    // Mode 0640, which differs from the 0644 a new file gets under the common umask of 022, so
    // kept permissions can be told from fresh ones.
    const fs::perms mode = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
    fs::permissions(dir / "real" / "target.tif", mode);
    fs::create_symlink("real/target.tif", dir / "link.tif");
    // The run to a plain name gives the pixels that the run through the link is compared with
    // below.
    for (const char* output : {"direct.tif", "link.tif"}) {
        const RunResult run =
            test::Run(dir.Path(), Program, "raster --to orthometric " + GridArg() + "in.tif " + output);
        ASSERT_EQ(run.status, 0) << run.err;
    }
    EXPECT_TRUE(fs::is_symlink(dir / "link.tif"));
    EXPECT_EQ(fs::read_symlink(dir / "link.tif"), "real/target.tif");
    // Just the target in its folder: the temporary file that was written beside it is gone.
    EXPECT_EQ(FilesIn(dir / "real"), std::vector<std::string>{"target.tif"});
    EXPECT_EQ(FilesIn(dir.Path()), (std::vector<std::string>{"direct.tif", "in.tif", "link.tif", "real"}));
    EXPECT_EQ(fs::status(dir / "real" / "target.tif").permissions(), mode);
    EXPECT_EQ(ReadRaster(dir / "real" / "target.tif").values, ReadRaster(dir / "direct.tif").values);
}

// SIGINT, SIGTERM and SIGHUP in the middle of a long run: the temporary
// file goes, an existing output stays as it was, and the run dies of the
// signal. A long run first says how long it will take.
TEST(GeoidHeightRaster, InterruptedRunLeavesNothingBehind)
{
    TempDir dir;
    // 100 columns of 3.6 degrees and 100 rows of 1.6 degrees cover the full circle from 80 N to 80
    // S, so no centre lies beyond a pole.
    const double gt[6] = {-180.0, 3.6, 0, 80.0, 0, -1.6};
    MakeRaster(dir / "tile.tif", "EPSG:4326", gt, 100, 100, GDT_Float32, Heights(100 * 100, false));
    {  // 1e10 pixels: long enough on any machine.
        GDALDataset* tile = GDALDataset::Open((dir / "tile.tif").string().c_str());
        ASSERT_NE(tile, nullptr);
        // The VRT merely describes an enlarged view of tile.tif and takes no space for its pixels.
        // It refers to tile.tif, which must therefore stay in the folder. The null pointer ends
        // the list, as GDAL expects.
        const char* const words[] = {"-of", "VRT", "-outsize", "100000", "100000", nullptr};
        GDALTranslateOptions* options = GDALTranslateOptionsNew(const_cast<char**>(words), nullptr);
        GDALClose(GDALTranslate((dir / "in.vrt").string().c_str(), GDALDataset::ToHandle(tile), options, nullptr));
        GDALTranslateOptionsFree(options);
        GDALClose(GDALDataset::ToHandle(tile));
    }
    WriteFile(dir / "out.tif", "an earlier output\n");
    const std::string grid = Common().grid.string();
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        const pid_t child = ::fork();
        if (child == 0) {
            // As a shell starts it: the signals' default actions.
            for (const int s : {SIGINT, SIGTERM, SIGHUP}) {
                std::signal(s, SIG_DFL);
            }
            // Blocked and ignored signals are inherited through exec. If the test runner itself
            // was started with SIGHUP ignored, as under nohup, the program would inherit that, so
            // both the actions and the mask are reset here.
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            const int err = ::open((dir / "err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (::chdir(dir.Path().c_str()) != 0 || err < 0 || ::dup2(err, 2) < 0) {
                // The child may leave by exec or _exit alone. Returning or calling exit would run
                // destructors or exit handlers of the test process a second time, in the copy.
                _exit(127);
            }
            ::execl(Program.c_str(), Program.c_str(), "raster", "--to", "orthometric", "--threads", "1", "--grid",
                    grid.c_str(), "in.vrt", "out.tif", static_cast<char*>(nullptr));
            _exit(127);
        }
        ASSERT_GT(child, 0);
        // Under way: the size and the time to expect are out.
        for (int waited = 0; waited < 600 && test::ReadFile(dir / "err.txt").find("pixels") == std::string::npos;
             ++waited) {
            // At most 600 rounds of 100 ms, so a minute, after which the check below reports that
            // the text never came.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        EXPECT_NE(test::ReadFile(dir / "err.txt")
                      .find("geoidheight: in.vrt: 10000000000 pixels (100000 x 100000), about "),
                  std::string::npos)
            << test::ReadFile(dir / "err.txt");
        ::kill(child, signal);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // The process must have died of the signal itself, as a shell or script that started it
        // needs to see. A handler that cleans up and then exits with a status would fail here.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        EXPECT_EQ(FilesIn(dir.Path()), (std::vector<std::string>{"err.txt", "in.vrt", "out.tif", "tile.tif"}));
        EXPECT_EQ(test::ReadFile(dir / "out.tif"), "an earlier output\n");
        for (const std::string& name : FilesIn(dir.Path())) {
            if (name != "err.txt" && name != "in.vrt" && name != "out.tif" && name != "tile.tif") {
                fs::remove(dir / name);  // so that each signal is judged alone
            }
        }
    }
}

// N at the centre of pixel i of a raster in geographic degrees.
double NAtCentre(const Raster& r, int i)
{
    // Leaves out the rotation terms gt[2] and gt[4], so it is right for rasters whose rows run
    // along parallels. With a width of 20 and the geotransform of the scaled bands, pixel 23 is
    // column 3, row 1: longitude -30 + 3.5 * 0.7 = -27.55, latitude 60 - 1.5 * 0.6 = 59.1.
    const double lon = r.gt[0] + (i % r.width + 0.5) * r.gt[1];
    const double lat = r.gt[3] + (i / r.width + 0.5) * r.gt[5];
    const geoidcalc::Result N =
        Common().library.Height(lat, lon, geoidcalc::Units::Degrees, geoidcalc::Coverage::Globe);
    EXPECT_EQ(N.status, geoidcalc::Status::Height);
    return N.metres;
}

// A band with a scale and an offset holds stored * scale + offset: that
// height is converted, and written without a scale, in a type that holds
// it (Float64 for integers of more than 16 bits).
TEST(GeoidHeightRaster, ScaledBandsAreConvertedAsTheHeightsTheyHold)
{
    const struct {
        const char* name;
        GDALDataType type;
        double scale, offset;
        double low, span;  // stored values from low, within span
        GDALDataType out;
    } cases[] = {
        {"Int16", GDT_Int16, 0.1, 100.0, -15000, 30000, GDT_Float32},
        {"UInt16", GDT_UInt16, 0.01, -500.0, 0, 60000, GDT_Float32},
        {"Byte offset only", GDT_Byte, 1.0, 250.0, 0, 255, GDT_Float32},
        {"Int32", GDT_Int32, 0.001, 0.0, -2000000, 8000000, GDT_Float64},
        {"Float32", GDT_Float32, 2.0, 10.0, -1000, 3000, GDT_Float32},
    };
    const double gt[6] = {-30.0, 0.7, 0, 60.0, 0, -0.6};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::vector<double> stored(20 * 12);
        for (std::size_t i = 0; i < stored.size(); ++i) {
            // Spreads whole numbers over low up to, but not including, low + span. For Int16 and i
            // = 4, 31676 leaves 1676 after division by 30000, so -13324 is stored, a height of
            // -13324 * 0.1 + 100 = -1232.4 m.
            stored[i] = c.low + std::fmod(static_cast<double>(i) * 7919.0, c.span);
        }
        // A Byte band can't hold 300, and GDAL stores 255 instead. The expected heights are
        // computed from the values read back, so this does no harm.
        stored[1] = 300;  // 130 m at scale 0.1 and offset 100
        const double noData = 0;  // stored
        // No-data is meant in stored units and has to be recognised before the scale is applied:
        // in the Int16 case a stored 0 would otherwise become a height of 100 m. Other pixels that
        // happen to store 0 count as no-data too.
        stored[5] = noData;
        MakeRaster(dir / "in.tif", "EPSG:4326", gt, 20, 12, c.type, stored, &noData, false,
                   [&](GDALRasterBand* band) {
                       band->SetScale(c.scale);
                       band->SetOffset(c.offset);
                   });
        const RunResult run = test::Run(dir.Path(), Program, "raster --to orthometric " + GridArg() + "in.tif out.tif");
        ASSERT_EQ(run.status, 0) << run.err;
        const Raster in = ReadRaster(dir / "in.tif");
        const Raster out = ReadRaster(dir / "out.tif");
        EXPECT_EQ(out.type, c.out);
        EXPECT_FALSE(out.hasScale || out.hasOffset);
        ASSERT_EQ(out.values.size(), stored.size());
        for (int i = 0; i < static_cast<int>(stored.size()); ++i) {
            const double v = in.values[static_cast<std::size_t>(i)];
            const double exact = v * c.scale + c.offset - NAtCentre(in, i);
            // A no-data pixel keeps the stored number 0; the scale and offset don't touch it.
            const double expected = v == noData ? noData
                                    : c.out == GDT_Float64 ? exact
                                                           : static_cast<double>(static_cast<float>(exact));
            EXPECT_EQ(out.values[static_cast<std::size_t>(i)], expected) << i;
        }
    }
}

// Heights in feet get N in feet, and keep their unit in the band and in
// the output's CRS (in GDAL's sidecar, as GeoTIFF keys hold heights in
// metres only).
TEST(GeoidHeightRaster, HeightsInFeetGetNInFeet)
{
    const struct {
        const char* unit;
        // Metres in one unit, by which N is divided: 48 m are 48 / 0.3048 = 157.48 ft. The US
        // survey foot is longer than the foot by two millionths, so its cases expect a unit name
        // of its own in the CRS.
        double metres;
        bool ellipsoidal;
        const char* crsUnit;  // in the output's CRS
    } cases[] = {
        {"ft", 0.3048, false, "foot"},
        {"US survey foot", 1200.0 / 3937.0, false, "US survey foot"},
        {"us-ft", 1200.0 / 3937.0, true, "US survey foot"},
        {"metre", 1.0, false, "metre"},
    };
    const double gt[6] = {-100.0, 0.5, 0, 45.0, 0, -0.4};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.unit);
        TempDir dir;
        MakeRaster(dir / "in.tif", "EPSG:4326", gt, 16, 10, GDT_Float32, Heights(160, false), nullptr, false,
                   [&](GDALRasterBand* band) { band->SetUnitType(c.unit); });
        const RunResult run =
            test::Run(dir.Path(), Program,
                      std::string("raster --to ") + (c.ellipsoidal ? "ellipsoidal " : "orthometric ") + GridArg() +
                          "in.tif out.tif");
        ASSERT_EQ(run.status, 0) << run.err;
        const Raster in = ReadRaster(dir / "in.tif");
        const Raster out = ReadRaster(dir / "out.tif");
        // The band keeps the unit's spelling as given, us-ft for example, while the CRS below uses
        // the full name.
        EXPECT_EQ(out.unit, c.unit);
        ASSERT_EQ(out.values.size(), in.values.size());
        for (int i = 0; i < static_cast<int>(in.values.size()); ++i) {
            const double h = in.values[static_cast<std::size_t>(i)];
            const double N = NAtCentre(in, i) / c.metres;
            EXPECT_EQ(out.values[static_cast<std::size_t>(i)],
                      static_cast<double>(static_cast<float>(c.ellipsoidal ? h + N : h - N)))
                << i;
        }
        char* wkt = nullptr;
        // LENGTHUNIT is a keyword of WKT2; the older WKT1 writes UNIT, so the search below depends
        // on this format.
        const char* const wkt2[] = {"FORMAT=WKT2_2019", nullptr};
        out.crs.exportToWkt(&wkt, wkt2);
        // The text is copied into a string before GDAL's buffer is freed, and a failed export,
        // which leaves the pointer null, becomes an empty text that fails the checks.
        const std::string text = wkt != nullptr ? wkt : "";
        CPLFree(wkt);
        EXPECT_EQ(out.crs.GetAxesCount(), 3) << text;
        EXPECT_NE(text.find(std::string("LENGTHUNIT[\"") + c.crsUnit + "\""), std::string::npos) << text;
        // An ellipsoidal output has a 3D CRS without a vertical part, so there is no VERT_CS node
        // whose unit could be read.
        if (!c.ellipsoidal) {
            EXPECT_NEAR(out.crs.GetTargetLinearUnits("COMPD_CS|VERT_CS"), c.metres, 1e-15) << text;
        }
    }
}

// Runs that convert, and what they say: an Int16 band whose least value
// -32768 is no declared no-data is converted with a warning (the pixels
// counted while converting); a colour band named by --band is converted.
TEST(GeoidHeightRaster, ConvertsWithTheWarningsItOwes)
{
    const struct {
        const char* name;
        GDALDataType type;
        bool voids;         // -32768 at every 9th pixel
        bool declared;      // as no-data
        bool red;           // colour interpretation Red
        const char* args;
        const char* err;    // "" for none
    } cases[] = {
        {"undeclared voids", GDT_Int16, true, false, false, "", "geoidheight: in.tif: warning: 18 pixels hold -32768, "
         "the least Int16 value, and band 1 declares no no-data: -32768 is likely its void value"},
        {"declared voids", GDT_Int16, true, true, false, "", ""},
        {"no voids", GDT_Int16, false, false, false, "", ""},
        {"a colour band named", GDT_Byte, false, false, true, "--band 1 ", ""},
    };
    const double gt[6] = {30.0, 0.2, 0, 10.0, 0, -0.2};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::vector<double> values = Heights(160, true);
        for (std::size_t i = 0; i < values.size(); ++i) {
            // Byte gets its own values, 0 to 159 for 160 pixels, as the heights would not fit it.
            // The voids fall on indices 0, 9, ... 153, which makes the 18 pixels named in the
            // expected warning.
            values[i] = c.type == GDT_Byte                ? static_cast<double>(i % 200)
                        : c.voids && i % 9 == 0 ? -32768.0
                                                : values[i];
        }
        const double noData = -32768;
        MakeRaster(dir / "in.tif", "EPSG:4326", gt, 16, 10, c.type, values, c.declared ? &noData : nullptr, false,
                   [&](GDALRasterBand* band) {
                       if (c.red) {
                           band->SetColorInterpretation(GCI_RedBand);
                       }
                   });
        const RunResult run = test::Run(dir.Path(), Program,
                                        "raster --to orthometric " + GridArg() + c.args + "in.tif out.tif");
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(fs::exists(dir / "out.tif"));
        if (c.err[0] == '\0') {
            EXPECT_EQ(run.err, "");
        } else {
            // rfind from position 0 tests whether the text starts with the expected part; the
            // warning goes on after it. The next line then requires that it is a single line.
            EXPECT_EQ(run.err.rfind(c.err, 0), 0u) << run.err;
            EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
        }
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
    // Run by its own name too.
    const RunResult own = test::Run(dir.Path(), GEOIDHEIGHT_RASTER_PATH, "--help");
    EXPECT_EQ(own.status, 0) << own.err;
    // The same help, byte for byte, whichever way the program was started, so it shows the command
    // a user types and not the name of the inner program.
    EXPECT_EQ(own.out, help.out);

    fs::create_directories(dir / "bin");
    fs::copy_file(Program, dir / "bin" / "geoidheight");
    // The copy stands alone in bin, and the message names the path it looked at, libexec/geoidcalc
    // beside bin. The files a and b don't exist either, so the missing program must be reported
    // before any input is looked at.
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
    // Tries the very options used below, so a script(1) that lacks them leads to a skip and not to
    // a failure. Option -e passes on the exit status of the command, on which the status checks
    // rely.
    if (test::Run(".", "script", "-qec true /dev/null").status != 0) {
        GTEST_SKIP() << "script(1) missing (Debian package bsdutils)";
    }
    TempDir dir;
    const double gt[6] = {7.0, 0.01, 0, 46.0, 0, -0.01};
    MakeRaster(dir / "in.tif", "EPSG:4326", gt, 40, 30, GDT_Float32, Heights(40 * 30, false));
    // Single quotes, because the whole command is put in double quotes for script below. GridArg
    // won't do here: it uses double quotes and always adds --quiet.
    const std::string grid = "--grid '" + Common().grid.string() + "'";
    for (const bool quiet : {false, true}) {
        SCOPED_TRACE(quiet ? "--quiet" : "a terminal");
        const std::string command = std::string(Program) + " raster --to orthometric " + grid +
                                    (quiet ? " --quiet" : "") + " in.tif out.tif >stdout.txt";
        // Inside script both streams of the command would go to the terminal it makes. The
        // redirection takes standard output away to a file, so what reaches run.out through the
        // terminal is standard error.
        const RunResult run = test::Run(dir.Path(), "script", "-qec \"" + command + "\" /dev/null");
        ASSERT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_EQ(run.out.find("0...10...20...30...40...50...60...70...80...90...100 - done.") != std::string::npos,
                  !quiet)
            << run.out;
        EXPECT_EQ(test::ReadFile(dir / "stdout.txt"), "");
    }
}

// Status 2 marks a command line that can't be understood, apart from status 1 for a run that
// failed. None of the files named here exists, so these errors have to be found before any file is
// opened.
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
        {"raster --to orthometric --method nearest a b", "--method takes biquadratic or bilinear, not 'nearest'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const RunResult run = test::Run(dir.Path(), Program, c.args);
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("try 'geoidheight raster --help'"), std::string::npos);
    }
}

// Other models than the default grid, made here: a GeoTIFF whose CRS names
// EGM2008, a GTX that names no model, and a list of both. Each pixel is the
// library's model at its centre, to the float; the output's vertical CRS is
// the model's, or an unknown geoid named after the files; the heights of
// another datum are refused only by a model that names its own.
TEST(GeoidHeightRaster, ModelsGiveThePointsHeightsAndNameTheirCrs)
{
    struct {
        // Passed unchanged to the program and to the library. In the list, the entry with @ is a
        // file that is never made: the run must succeed without it, and the CRS name lists the
        // other two.
        const char* grids;
        const char* method;
        const char* vertical;  // the output's vertical CRS
        const char* code;      // its EPSG code, or null
        bool takesEgm96;       // EGM96 heights converted --to ellipsoidal
    } cases[] = {
        {"egm08.tif", "bilinear", "EGM2008 height", "3855", false},
        {"egm08.tif", "biquadratic", "EGM2008 height", "3855", false},
        {"region.gtx", "bilinear", "height above geoid (region.gtx)", nullptr, true},
        {"@absent.gtx,egm08.tif,region.gtx", "biquadratic", "height above geoid (egm08.tif, region.gtx)", nullptr, true},
    };
    TempDir dir;
    // The field on 40..50 N, 0..10 E every 0.5 degree, as pixels centred on
    // the nodes (the GeoTIFF, north up) and as nodes (the GTX, south up).
    const auto field = [](double lat, double lon) { return static_cast<float>(30.0 + 0.1 * lat - 0.2 * lon + 0.01 * lat * lon); };
    std::vector<double> nodes;
    for (int row = 0; row < 21; ++row) {
        for (int col = 0; col < 21; ++col) {
            // The GeoTIFF lies one metre above the GTX at every node, for example 36 against 35 m
            // at 50 N, 0 E. A pixel computed from the wrong file of a list is then off by a metre
            // and can't pass.
            nodes.push_back(field(50.0 - 0.5 * row, 0.5 * col) + 1.0);
        }
    }
    // The corner lies half a cell outside the first node, so that pixel centres fall on nodes:
    // -0.25 + 0.5 * 0.5 = 0 E and 50.25 - 0.5 * 0.5 = 50 N.
    const double modelGt[6] = {-0.25, 0.5, 0, 50.25, 0, -0.5};
    MakeRaster(dir / "egm08.tif", "EPSG:4326+3855", modelGt, 21, 21, GDT_Float32, nodes);
    WriteFile(dir / "region.gtx", test::MakeGtx(40, 0, 0.5, 21, 21, field));
    // The raster reaches from 1.03 to 7.431 E and from 48.91 down to 45.897 N, well inside the
    // models, so every pixel has a height and the runs end with status 0.
    const double gt[6] = {1.03, 0.173, 0, 48.91, 0, -0.131};
    MakeRaster(dir / "in.tif", "EPSG:4979", gt, 37, 23, GDT_Float32, Heights(37 * 23, false));
    MakeRaster(dir / "egm96.tif", "EPSG:4326+5773", gt, 37, 23, GDT_Float32, Heights(37 * 23, false));
    const Raster in = ReadRaster(dir / "in.tif");
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.grids) + " " + c.method);
        const std::string grids = std::string("--grid ") + c.grids + " --method " + c.method + " --quiet ";
        const RunResult run = test::Run(dir.Path(), Program, "raster --to orthometric " + grids + "in.tif out.tif");
        ASSERT_EQ(run.status, 0) << run.err;
        const Raster out = ReadRaster(dir / "out.tif");
        const char* vertical = out.crs.GetAttrValue("COMPD_CS|VERT_CS");
        EXPECT_STREQ(vertical, c.vertical);
        const char* code = out.crs.GetAuthorityCode("COMPD_CS|VERT_CS");
        // Comparing against the word none handles a CRS without a code, where both pointers are
        // null and can't be made into strings.
        EXPECT_EQ(code == nullptr ? std::string("none") : code, c.code == nullptr ? "none" : c.code);

        const test::WorkingDirectory here(dir.Path());  // the names as the command finds them
        geoidcalc::OpenResult opened = geoidcalc::Grid::OpenModel(
            c.grids, std::string(c.method) == "bilinear" ? geoidcalc::Method::Bilinear : geoidcalc::Method::Biquadratic);
        ASSERT_TRUE(opened) << opened.Error().message;
        // Take moves the grid out of the result, so opened must not be used after this line.
        const geoidcalc::Grid model = std::move(opened).Take();
        ASSERT_EQ(out.values.size(), in.values.size());
        for (std::size_t i = 0; i < in.values.size(); ++i) {
            const double x = in.gt[0] + (static_cast<double>(i % 37) + 0.5) * in.gt[1];
            const double y = in.gt[3] + (static_cast<double>(i / 37) + 0.5) * in.gt[5];
            const geoidcalc::Result N = model.Height(y, x);
            ASSERT_EQ(N.status, geoidcalc::Status::Height) << y << "," << x;
            EXPECT_EQ(out.values[i], static_cast<double>(static_cast<float>(in.values[i] - N.metres))) << i;
        }

        const RunResult egm96 = test::Run(dir.Path(), Program, "raster --to ellipsoidal " + grids + "egm96.tif h.tif");
        EXPECT_EQ(egm96.status, c.takesEgm96 ? 0 : 1) << egm96.err;
        if (!c.takesEgm96) {
            EXPECT_NE(egm96.err.find("egm96.tif: its heights are EGM96 height, not EGM2008 height (EPSG:3855), which "
                                     "the grid realises"),
                      std::string::npos)
                << egm96.err;
        }
    }
    // A pixel beyond a regional model is outside its grid, not beyond the poles.
    const double across[6] = {9.0, 1.0, 0, 45.5, 0, -1.0};  // centres at 9.5 and 10.5 E
    MakeRaster(dir / "across.tif", "EPSG:4979", across, 2, 1, GDT_Float32, {100.0, 100.0});
    const RunResult outside =
        test::Run(dir.Path(), Program, "raster --to orthometric --quiet --grid region.gtx across.tif o.tif");
    EXPECT_EQ(outside.status, 1);
    // The models end at 10 E: the centre at 9.5 E, 45 N has a height and the one at 10.5 E has
    // none, hence a count of 1.
    EXPECT_EQ(outside.err, "geoidheight: 1 pixels without a geoid height (their centres lie outside the grid, or "
                           "cannot be transformed to WGS 84) made no-data\n");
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
    // 120 * 0.05 = 6 and 60 * 0.05 = 3 degrees give the area 5.5 to 11.5 E, 44.8 to 47.8 N. The
    // gdalwarp call below repeats these bounds and this size, so the pixels of the two outputs
    // coincide and nearest sampling leaves the input heights as they are. The three places must
    // change together.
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
    // The root mean square catches a difference spread over the area, the worst pixel a single bad
    // one that the others would hide: one pixel of 7200 that is off by 5 m adds just 0.06 m to the
    // root mean square.
    EXPECT_LE(std::sqrt(sum / static_cast<double>(ours.values.size())), 0.10);
    EXPECT_LE(worst, 1.0);
#endif
}

}  // namespace

}  // namespace geoidcalc::detail

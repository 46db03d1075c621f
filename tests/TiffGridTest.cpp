// GeoTIFF model grids (model/TiffGrid.hpp) against GDAL's GTiff driver: files
// written with GDAL in each sample type, layout, compression and
// registration, every node's position and value against what GDAL reads
// back; refused files; damaged data; threads sharing the block cache.

#include "model/ModelFormats.hpp"
#include "model/TiffGrid.hpp"

#include "ModelFields.hpp"
#include "TestSupport.hpp"

#include <gdal_priv.h>
#include <ogr_spatialref.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace geoidcalc::detail {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// One file to write and read back. The suite below fills the members by position, so their order
// matters; those left out keep the defaults, which mean no scaling, no no-data value, north row
// first and one band.
struct TiffCase {
    const char* name;
    GDALDataType type;
    std::vector<std::string> options;  // GDAL creation options
    bool point = false;                // PixelIsPoint
    double scale = 1.0;
    double offset = 0.0;
    // Kept as text and parsed with strtod where it is used; null means that the file declares no
    // no-data value.
    const char* noData = nullptr;
    bool southUp = false;
    int bands = 1;
};

// Lets GoogleTest print a failing parameter by its name instead of dumping the bytes of the
// struct.
std::ostream& operator<<(std::ostream& out, const TiffCase& c)
{
    return out << c.name;
}

// With 16-pixel tiles the image needs 3 x 2 of them, and the last column and row of tiles are only
// partly filled: 37 = 2 * 16 + 5 and 23 = 16 + 7.
constexpr int Width = 37;   // not a multiple of the 16-pixel tiles
constexpr int Height = 23;
// GDAL's order: west edge, pixel width, rotation, north edge, rotation, pixel height (negative
// from north to south). These are pixel edges, so the first node lies at the centre, longitude
// -20.125 and latitude 60.25.
constexpr double Gt[6] = {-20.25, 0.25, 0.0, 60.5, 0.0, -0.5};

// Raw values of each type's range, a few of them the no-data value.
std::vector<double> RawValues(const TiffCase& c, int count, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    std::vector<double> values(static_cast<std::size_t>(count));
    for (double& v : values) {
        const double u = uniform(random);
        switch (c.type) {
        // The integer ranges stop short of the no-data values the cases use: -30000 to 29999 here
        // excludes -32768, and 0 to 64999 below excludes 65535. Only the nodes marked on purpose
        // are then without data.
        case GDT_Int16: v = std::floor(-30000 + 60000 * u); break;
        case GDT_UInt16: v = std::floor(65000 * u); break;
        case GDT_Int32: v = std::floor(-2e9 + 4e9 * u); break;
        // Rounded to float first, so that the value is one a float32 sample holds exactly.
        case GDT_Float32: v = static_cast<float>(-107 + 200 * u); break;
        default: v = -107 + 200 * u; break;
        }
    }
    if (c.noData != nullptr) {
        // Of the 851 nodes, 30 become no data. The step of 29 is not a divisor of the width 37, so
        // the marks move across the columns: node 3 is row 0, column 3, node 61 is row 1, column
        // 24.
        for (std::size_t i = 3; i < values.size(); i += 29) {
            values[i] = std::strtod(c.noData, nullptr);
        }
    }
    return values;
}

// Writes a GeoTIFF with GDAL: geo-referenced in EPSG:4326 by gt (unless null),
// band 1 filled with raw (row-major, north first unless gt says otherwise);
// adjust sets anything else before the data are written.
void WriteTiff(const fs::path& path, int width, int height, GDALDataType type, const std::vector<std::string>& options,
               const double* gt, const std::vector<double>& raw, int bands = 1,
               const std::function<void(GDALDataset*)>& adjust = {})
{
    GDALAllRegister();
    // GDAL wants a null-terminated array of char pointers. They point into the strings of options,
    // which must stay alive until Create returns.
    std::vector<char*> list;
    for (const std::string& option : options) {
        list.push_back(const_cast<char*>(option.c_str()));
    }
    list.push_back(nullptr);
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GTiff");
    GDALDataset* ds = driver->Create(path.string().c_str(), width, height, bands, type, list.data());
    // A fatal assertion needs a function returning void and leaves only this function: the caller
    // goes on and then fails at opening the file.
    ASSERT_NE(ds, nullptr) << path;
    // Without gt neither a reference system nor a transformation is set, which gives the file that
    // has no georeferencing at all.
    if (gt != nullptr) {
        OGRSpatialReference srs;
        srs.importFromEPSG(4326);
        ds->SetSpatialRef(&srs);
        ds->SetGeoTransform(const_cast<double*>(gt));
    }
    // Called after EPSG:4326 is set, so that adjust can replace the reference system, as the
    // projected case does.
    if (adjust) {
        adjust(ds);
    }
    std::vector<double> copy = raw;
    for (int b = 1; b <= bands; ++b) {
        // Filling the other bands with 7 makes a mix-up of samples visible: a reader that takes
        // the wrong one returns 7 instead of the value of band 1.
        if (b > 1) {
            for (double& v : copy) {
                v = 7;  // other samples never read
            }
        }
        // The buffer is in doubles whatever the file's type; GDAL converts to the sample type as
        // it writes.
        EXPECT_EQ(ds->GetRasterBand(b)->RasterIO(GF_Write, 0, 0, width, height, copy.data(), width, height,
                                                 GDT_Float64, 0, 0, nullptr),
                  CE_None);
    }
    // Closing flushes the remaining blocks and the directory, so the file is complete only from
    // here on.
    GDALClose(GDALDataset::ToHandle(ds));
}

// Adds to WriteTiff what a TiffCase describes beyond type and options: registration, no-data
// value, scale and offset.
void WriteCase(const fs::path& path, const TiffCase& c, const double* gt, const std::vector<double>& raw)
{
    WriteTiff(path, Width, Height, c.type, c.options, gt, raw, c.bands, [&](GDALDataset* ds) {
        if (c.point) {
            ds->SetMetadataItem(GDALMD_AREA_OR_POINT, GDALMD_AOP_POINT);
        }
        GDALRasterBand* band = ds->GetRasterBand(1);
        if (c.noData != nullptr) {
            band->SetNoDataValue(std::strtod(c.noData, nullptr));
        }
        // Left out for the identity, so the plain cases also test a file that states no scale or
        // offset.
        if (c.scale != 1.0 || c.offset != 0.0) {
            band->SetScale(c.scale);
            band->SetOffset(c.offset);
        }
    });
}

std::unique_ptr<const ModelGrid> Open(const fs::path& path, ModelFailure& failure)
{
    return OpenTiffGrid(path.string(), failure);
}

// Exact equality, with NaN equal to NaN because NaN stands for no data here and would fail a plain
// comparison. No tolerance is meant: the same samples must give the same doubles.
bool SameValue(double a, double b)
{
    return (std::isnan(a) && std::isnan(b)) || a == b;
}

class TiffReference : public ::testing::TestWithParam<TiffCase> {};

// Every node's position and value as GDAL reads the file: positions from
// its geotransform at the pixel centres (GDAL reports PixelIsPoint files
// shifted to its own area convention), values from band 1 with the no-data
// value, scale and offset GDAL reports.
TEST_P(TiffReference, EveryNodeAsGdalReadsIt)
{
    const TiffCase& c = GetParam();
    TempDir dir;
    const fs::path path = dir / "grid.tif";
    double gt[6];
    std::copy(Gt, Gt + 6, gt);
    // The south edge of the same area becomes the origin: 60.5 - 23 * 0.5 = 49.0. The positive
    // pixel height makes file row 0 the southernmost.
    if (c.southUp) {
        gt[3] = 49.0;
        gt[5] = 0.5;
    }
    WriteCase(path, c, gt, RawValues(c, Width * Height, 17));

    // The expectation comes from reading the file back, not from the values passed in, so any
    // conversion GDAL makes in writing is on both sides of the comparison.
    GDALDataset* ds = GDALDataset::Open(path.string().c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY);
    ASSERT_NE(ds, nullptr);
    double ref[6];
    ASSERT_EQ(ds->GetGeoTransform(ref), CE_None);
    GDALRasterBand* band = ds->GetRasterBand(1);
    int hasNoData = 0;
    // The return value alone cannot tell a missing no-data value from a real one; the flag can.
    const double noData = band->GetNoDataValue(&hasNoData);
    const double scale = band->GetScale();
    const double offset = band->GetOffset();
    std::vector<double> raw(static_cast<std::size_t>(Width) * Height);
    // RasterIO returns the stored samples without scale and offset, so both are still to be
    // applied below.
    ASSERT_EQ(band->RasterIO(GF_Read, 0, 0, Width, Height, raw.data(), Width, Height, GDT_Float64, 0, 0, nullptr),
              CE_None);
    GDALClose(GDALDataset::ToHandle(ds));
    // With both rotation terms zero, latitude depends on the row alone and longitude on the column
    // alone, which the loops below rely on.
    ASSERT_EQ(ref[2], 0.0);
    ASSERT_EQ(ref[4], 0.0);

    ModelFailure failure;
    const auto grid = Open(path, failure);
    ASSERT_NE(grid, nullptr) << failure.message;
    const ModelGridInfo& info = grid->Info();
    ASSERT_EQ(info.rows, Height);
    ASSERT_EQ(info.cols, Width);
    EXPECT_EQ(info.format, "GeoTIFF");
    EXPECT_EQ(info.pixelIsArea, !c.point);
    for (int fileRow = 0; fileRow < Height; ++fileRow) {
        // Row 0 of the model is the southernmost.
        const int row = ref[5] < 0 ? Height - 1 - fileRow : fileRow;
        // The half pixel moves from the edge to the centre. For the north-up files row 0 gives
        // 60.5 - 0.25 = 60.25, which is model row 22: 49.25 + 22 * 0.5.
        const double lat = ref[3] + ref[5] * (fileRow + 0.5);
        ASSERT_NEAR(info.south + row * info.dlat, lat, 1e-9) << "row " << row;
        for (int col = 0; col < Width; ++col) {
            const double lon = ref[0] + ref[1] * (col + 0.5);
            ASSERT_NEAR(info.west + col * info.dlon, lon, 1e-9) << "col " << col;
            const double r = raw[static_cast<std::size_t>(fileRow) * Width + col];
            // No data is decided on the raw sample, before scaling. With scale 0.001 and offset
            // -5.5 a raw -32768 must give NaN, not -38.268.
            const double expected = hasNoData && r == noData ? NAN : offset + scale * r;
            ASSERT_TRUE(SameValue(grid->ValueAt(row, col), expected))
                << "node " << row << ", " << col << ": " << grid->ValueAt(row, col) << " for " << expected;
        }
    }
    // Windows give the same nodes as ValueAt.
    const std::int64_t cols[3] = {Width - 1, 0, 17};
    double window[9];
    // Reads the three northernmost rows, 20 to 22, at columns 36, 0 and 17. The columns are
    // neither adjacent nor ascending and lie in different tiles; the output is row by row, in the
    // order of the columns asked for.
    grid->Window(Height - 3, 3, cols, 3, window);
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            EXPECT_TRUE(SameValue(window[i * 3 + j], grid->ValueAt(Height - 3 + i, cols[j])));
        }
    }
}

// TIFF tile sides must be multiples of 16, so this is the smallest tile and gives many blocks even
// in a small image.
const std::vector<std::string> Tiled = {"TILED=YES", "BLOCKXSIZE=16", "BLOCKYSIZE=16"};

// Takes options by value, so the shared Tiled list stays as it is while each case adds to its own
// copy.
std::vector<std::string> With(std::vector<std::string> options, std::initializer_list<std::string> more)
{
    options.insert(options.end(), more);
    return options;
}

// The cases combine the dimensions instead of crossing them all. Strips of 5 rows leave a last
// strip of 3, BLOCKYSIZE=1 makes each row a block, and the two-band cases store the samples
// interleaved and in separate planes. Case names become test names, so they hold letters and
// digits only.
INSTANTIATE_TEST_SUITE_P(
    Files, TiffReference,
    ::testing::Values(
        TiffCase{"Float32StripsArea", GDT_Float32, {"BLOCKYSIZE=5"}, false, 1, 0, "-88.8888"},
        TiffCase{"Float32TilesDeflatePredictorPoint", GDT_Float32,
                 With(Tiled, {"COMPRESS=DEFLATE", "PREDICTOR=3"}), true, 1, 0, "-88.8888"},
        TiffCase{"Float64TilesLzwPoint", GDT_Float64, With(Tiled, {"COMPRESS=LZW", "PREDICTOR=3"}), true},
        TiffCase{"Int16ScaleOffsetDeflatePredictor", GDT_Int16, {"COMPRESS=DEFLATE", "PREDICTOR=2"}, false, 0.001,
                 -5.5, "-32768"},
        TiffCase{"UInt16ScaleTilesPoint", GDT_UInt16, With(Tiled, {"COMPRESS=ZSTD"}), true, 0.002, -60, "65535"},
        TiffCase{"Int32ScaleBigEndian", GDT_Int32, {"ENDIANNESS=BIG", "BLOCKYSIZE=1"}, false, 1e-7, 0, "-2147483648"},
        TiffCase{"Float32SouthUp", GDT_Float32, {}, false, 1, 0, nullptr, true},
        TiffCase{"Float32TwoSamplesContiguous", GDT_Float32, With(Tiled, {"INTERLEAVE=PIXEL"}), true, 1, 0, nullptr,
                 false, 2},
        TiffCase{"Float32TwoSamplesSeparate", GDT_Float32, {"INTERLEAVE=BAND", "COMPRESS=DEFLATE"}, false, 1, 0,
                 nullptr, false, 2}),
    [](const ::testing::TestParamInfo<TiffCase>& info) { return std::string(info.param.name); });

// The strong check: a biquadratic field through the biquadratic fit and a
// bilinear one through bilinear interpolation, sampled on every layout as
// GDAL writes GeoTIFFs (north row first), registered either way, as float32
// and as scaled int16.
struct FieldStorage {
    const char* name;
    GDALDataType type;
    bool point;
    // Metres per stored unit. At 0.005 an int16 reaches about 163.8 m either side of zero and
    // rounds a height by at most 0.0025 m; 1.0 means unscaled.
    double scale;
};

class TiffField : public ::testing::TestWithParam<FieldStorage> {};

TEST_P(TiffField, BothMethodsReproduceTheirFieldOnEveryLayout)
{
    const FieldStorage& storage = GetParam();
    TempDir dir;
    for (const test::FieldKind kind : {test::FieldKind::Biquadratic, test::FieldKind::Bilinear}) {
        // Each field is paired with the method that can reproduce it, so what error remains comes
        // from storage and arithmetic, not from the interpolation.
        const Method method = kind == test::FieldKind::Biquadratic ? Method::Biquadratic : Method::Bilinear;
        for (const test::NamedLayout& named : test::FieldLayouts()) {
            SCOPED_TRACE(std::string(named.name) + (method == Method::Bilinear ? ", bilinear" : ", biquadratic"));
            const test::FieldLayout& layout = named.layout;
            const test::Field field = test::FieldFor(kind, layout);
            const std::vector<double> nodes = test::FieldNodes(layout, field);
            std::vector<double> raw(nodes.size());
            for (std::int64_t r = 0; r < layout.rows; ++r) {
                for (std::int64_t c = 0; c < layout.cols; ++c) {
                    // The nodes run from the south, the file from the north, so the row is
                    // mirrored: of 3 rows, r = 0 goes to file row 2. Scaled storage takes the
                    // nearest count, for example 1.234 m / 0.005 = 246.8, stored as 247.
                    const double v = nodes[static_cast<std::size_t>(r * layout.cols + c)];
                    raw[static_cast<std::size_t>((layout.rows - 1 - r) * layout.cols + c)] =
                        storage.type == GDT_Float32 ? v : std::round(v / storage.scale);
                }
            }
            // GDAL's geotransform is the corner of the north-west pixel,
            // whichever way the file registers its values.
            const double gt[6] = {layout.west - layout.dlon / 2, layout.dlon, 0.0,
                                  layout.North() + layout.dlat / 2, 0.0, -layout.dlat};
            const fs::path path = dir / "field.tif";
            // PREDICTOR=2 is applied to the float32 files too, a combination that the reference
            // cases above do not contain.
            WriteTiff(path, static_cast<int>(layout.cols), static_cast<int>(layout.rows), storage.type,
                      With(Tiled, {"COMPRESS=DEFLATE", "PREDICTOR=2"}), gt, raw, 1, [&](GDALDataset* ds) {
                          if (storage.point) {
                              ds->SetMetadataItem(GDALMD_AREA_OR_POINT, GDALMD_AOP_POINT);
                          }
                          if (storage.scale != 1.0) {
                              ds->GetRasterBand(1)->SetScale(storage.scale);
                          }
                      });
            ModelFailure failure;
            auto grid = Open(path, failure);
            ASSERT_NE(grid, nullptr) << failure.message;
            // The allowed error follows from how the nodes were rounded in the file, so the
            // coarser int16 steps get a wider tolerance than float32.
            const double rounding =
                storage.type == GDT_Float32 ? test::Float32Nodes : test::ScaledIntegerNodes(storage.scale);
            // Ownership of the grid passes to CheckField; the pointer is empty afterwards and each
            // layout opens its own file.
            test::CheckField(std::move(grid), method, layout, field, test::FieldTolerance(rounding), 100);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Storage, TiffField,
                         ::testing::Values(FieldStorage{"Float32Area", GDT_Float32, false, 1.0},
                                           FieldStorage{"Float32Point", GDT_Float32, true, 1.0},
                                           FieldStorage{"Int16ScaledPoint", GDT_Int16, true, 0.005}),
                         [](const ::testing::TestParamInfo<FieldStorage>& info) { return std::string(info.param.name); });

// The model named by the metadata PROJ's grids carry, or none.
TEST(TiffGrid, ModelFromMetadata)
{
    // The model is found by EPSG code or by the name inside the WKT text. A code for another
    // height system, or metadata about something else, leaves the name empty but does not refuse
    // the file.
    const struct {
        const char* item;
        const char* value;
        const char* model;
    } cases[] = {
        {"target_crs_epsg_code", "3855", "EGM2008"},
        {"target_crs_epsg_code", "5773", "EGM96"},
        {"target_crs_wkt", "VERTCRS[\"EGM2008 height\",VDATUM[\"EGM2008 geoid\"]]", "EGM2008"},
        {"target_crs_epsg_code", "5703", ""},
        {"area_of_use", "World", ""},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.item) + "=" + c.value);
        const fs::path path = dir / "grid.tif";
        WriteTiff(path, 4, 3, GDT_Float32, {}, Gt, std::vector<double>(12, 1.0), 1, [&](GDALDataset* ds) {
            // A geoid grid's TYPE, which the reader accepts; RefusedFiles has the counterpart that
            // it turns away.
            ds->SetMetadataItem("TYPE", "VERTICAL_OFFSET_GEOGRAPHIC_TO_VERTICAL");
            ds->SetMetadataItem(c.item, c.value);
        });
        ModelFailure failure;
        const auto grid = Open(path, failure);
        ASSERT_NE(grid, nullptr) << failure.message;
        EXPECT_EQ(grid->Info().model, c.model);
    }
}

// A no-data value that no sample of the type can hold marks no node: it is
// not cast into the type (-88.8888 into uint16 is 65448 on x86).
TEST(TiffGrid, NoDataBeyondTheSampleTypeMarksNothing)
{
    TempDir dir;
    const fs::path path = dir / "grid.tif";
    // The first sample is exactly what a wrapping cast would produce: -88.8888 truncates to -88,
    // and 65536 - 88 = 65448. Samples are given north row first, so it is read back as model row
    // 1, column 0.
    WriteTiff(path, 2, 2, GDT_UInt16, {}, Gt, {65448, 1, 2, 65535}, 1,
              [](GDALDataset* ds) { ds->GetRasterBand(1)->SetNoDataValue(-88.8888); });
    ModelFailure failure;
    const auto grid = Open(path, failure);
    ASSERT_NE(grid, nullptr) << failure.message;
    EXPECT_EQ(grid->ValueAt(1, 0), 65448.0);
    EXPECT_EQ(grid->ValueAt(0, 1), 65535.0);
}

// What a header says that cannot be read as a grid: one message each.
TEST(TiffGrid, RefusedFiles)
{
    const double rotated[6] = {-20.25, 0.25, 0.01, 60.5, 0.0, -0.5};
    // The span is counted between the outer nodes: (37 - 1) * 30 = 1080 degrees.
    const double wide[6] = {-180.0, 30.0, 0.0, 60.5, 0.0, -0.5};
    // Node latitudes, not edges, are checked: 95.5 - 0.25 = 95.25 for the first row and 95.25 - 22
    // * 0.5 = 84.25 for the last.
    const double beyondPole[6] = {-20.25, 0.25, 0.0, 95.5, 0.0, -0.5};
    // 100000 columns of 0.001 degrees span only 100 degrees, so the extent is valid and the strip
    // size is the reason for refusal: 100000 * 23 = 2300000 pixels, above 2097152.
    const double fine[6] = {-20.0, 0.001, 0.0, 60.0, 0.0, -0.001};
    // The returned function copies the two pointers, which stay valid because the cases pass
    // string literals.
    const auto metadata = [](const char* name, const char* value) {
        return [=](GDALDataset* ds) { ds->SetMetadataItem(name, value); };
    };
    const struct {
        const char* name;
        GDALDataType type;
        std::vector<std::string> options;
        const double* gt;
        std::function<void(GDALDataset*)> adjust;
        int width;
        const char* message;
    } cases[] = {
        {"no georeferencing", GDT_Float32, {}, nullptr, {}, Width,
         "no georeferencing (tie point and pixel scale, or transformation)"},
        {"rotated", GDT_Float32, {}, rotated, {}, Width, "its transformation rotates or shears the image (terms"},
        {"projected", GDT_Float32, {}, Gt,
         [](GDALDataset* ds) {
             // Replaces the geographic system that WriteTiff has already set with a UTM zone in
             // metres.
             OGRSpatialReference utm;
             utm.importFromEPSG(32632);
             ds->SetSpatialRef(&utm);
         },
         Width, "GeoTIFF model type 1 (projected or geocentric): not latitudes and longitudes"},
        {"bytes", GDT_Byte, {}, Gt, {}, Width,
         "1 sample(s) of 8-bit unsigned integer values: not float32, float64, int16, uint16, int32 or uint32"},
        {"one column", GDT_Float32, {}, Gt, {}, 1, "23 rows x 1 columns: at least 2 x 2 needed"},
        {"columns round the globe twice", GDT_Float32, {}, wide, {}, Width,
         "37 columns 30 degrees apart span 1080 degrees: more than 360"},
        {"beyond the pole", GDT_Float32, {}, beyondPole, {}, Width,
         "rows from latitude 84.25 to 95.25: beyond the poles"},
        {"a horizontal shift grid", GDT_Float32, {}, Gt, metadata("TYPE", "HORIZONTAL_OFFSET"), Width,
         "a grid of HORIZONTAL_OFFSET (GDAL metadata TYPE), not geoid heights"},
        {"feet", GDT_Float32, {}, Gt, [](GDALDataset* ds) { ds->GetRasterBand(1)->SetUnitType("US survey foot"); },
         Width, "values in 'US survey foot' (GDAL metadata UNITTYPE), not metres"},
        {"a huge strip", GDT_Float64, {"COMPRESS=DEFLATE", "BLOCKYSIZE=23"}, fine, {}, 100000,
         "strips of 100000 x 23 pixels: not 1 to 2097152 pixels each (rewrite it tiled: gdal_translate -co "
         "TILED=YES)"},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = dir / "grid.tif";
        WriteTiff(path, c.width, Height, c.type, c.options, c.gt,
                  std::vector<double>(static_cast<std::size_t>(c.width) * Height, 1.0), 1, c.adjust);
        ModelFailure failure;
        EXPECT_EQ(Open(path, failure), nullptr);
        EXPECT_EQ(failure.error, ModelError::BadGrid);
        // rfind from position 0 tests for a prefix: the message must begin with the path and the
        // expected words, while further detail such as the rotation terms may follow.
        EXPECT_EQ(failure.message.rfind(path.string() + ": GeoTIFF: " + c.message, 0), 0u) << failure.message;
    }
}

// A file cut short: refused at open when a block lies past its end, or (cut
// inside the header) as no readable TIFF; nothing read beyond the file.
TEST(TiffGrid, TruncatedFilesRefused)
{
    TempDir dir;
    const fs::path whole = dir / "whole.tif";
    WriteTiff(whole, 64, 64, GDT_Float32, With(Tiled, {"COMPRESS=DEFLATE"}), Gt,
              std::vector<double>(64 * 64, 2.5));
    const std::string bytes = test::ReadFile(whole);
    const fs::path cut = dir / "cut.tif";
    // 6 bytes end inside the 8-byte TIFF header; the last size lacks a single byte, which must
    // already be enough for a refusal. Which of the two messages comes depends on what the cut
    // removed.
    for (const std::size_t size : {std::size_t{6}, std::size_t{200}, bytes.size() / 2, bytes.size() - 1}) {
        SCOPED_TRACE(size);
        test::WriteFile(cut, bytes.substr(0, size));
        ModelFailure failure;
        EXPECT_EQ(OpenTiffGrid(cut.string(), failure), nullptr);
        EXPECT_EQ(failure.error, ModelError::BadGrid);
        EXPECT_TRUE(failure.message.find(": GeoTIFF: truncated: tile ") != std::string::npos ||
                    failure.message.find(": GeoTIFF: not a readable TIFF") != std::string::npos)
            << failure.message;
    }
}

// A tile whose compressed data are damaged reads as no data; the others as
// written.
TEST(TiffGrid, DamagedTileReadsAsNoData)
{
    TempDir dir;
    const fs::path path = dir / "grid.tif";
    std::vector<double> raw(64 * 64);
    // Varying values make a tile put in the wrong place show up. The cast to float lets the
    // comparison below be exact.
    for (std::size_t i = 0; i < raw.size(); ++i) {
        raw[i] = static_cast<float>(std::sin(0.01 * static_cast<double>(i)) * 40);
    }
    WriteTiff(path, 64, 64, GDT_Float32, With(Tiled, {"COMPRESS=DEFLATE"}), Gt, raw);
    std::uint64_t offset = 0;
    {
        GDALDataset* ds = GDALDataset::Open(path.string().c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY);
        ASSERT_NE(ds, nullptr);
        // The first tile (the north-west one) lies at BLOCK_OFFSET_0_0.
        const char* at = ds->GetRasterBand(1)->GetMetadataItem("BLOCK_OFFSET_0_0", "TIFF");
        ASSERT_NE(at, nullptr);
        // The scope closes GDAL's handle once the offset is known, before the file is rewritten
        // underneath it.
        offset = std::strtoull(at, nullptr, 10);
        GDALClose(GDALDataset::ToHandle(ds));
    }
    std::string bytes = test::ReadFile(path);
    // Overwrites the start of the compressed stream. Its first byte becomes 0xA5, whose low four
    // bits are not zlib's deflate method 8, so decoding fails at once. The file keeps its length,
    // so the check for blocks past the end still passes and the damage shows only on reading.
    for (std::size_t i = 0; i < 40; ++i) {
        bytes[offset + i] = static_cast<char>(0xA5 ^ i);
    }
    test::WriteFile(path, bytes);

    ModelFailure failure;
    const auto grid = OpenTiffGrid(path.string(), failure);
    ASSERT_NE(grid, nullptr) << failure.message;
    for (int row = 0; row < 64; ++row) {
        for (int col = 0; col < 64; ++col) {
            // File rows 0 to 15 are model rows 48 to 63, so the damaged tile covers the 16 x 16
            // nodes in the north-west corner.
            const int fileRow = 63 - row;
            const bool damaged = fileRow < 16 && col < 16;
            const double value = grid->ValueAt(row, col);
            ASSERT_TRUE(damaged ? std::isnan(value) : value == raw[static_cast<std::size_t>(fileRow) * 64 + col])
                << row << ", " << col << ": " << value;
        }
    }
}

// Threads reading windows at random across far more tiles than the cache
// holds: each node as written, whatever the others evict.
TEST(TiffGrid, ThreadsShareABoundedCache)
{
    constexpr int Side = 512;
    constexpr std::size_t CacheBytes = 64 << 10;  // 32 of the 1024 tiles, decoded
    TempDir dir;
    const fs::path path = dir / "grid.tif";
    // Computes the expected value from the position, rounded through float as the file stores it,
    // so the threads can check exactly.
    const auto node = [](int fileRow, int col) {
        return static_cast<double>(static_cast<float>(fileRow * 0.001 - col * 0.0007));
    };
    std::vector<double> raw(static_cast<std::size_t>(Side) * Side);
    for (int r = 0; r < Side; ++r) {
        for (int c = 0; c < Side; ++c) {
            raw[static_cast<std::size_t>(r) * Side + c] = node(r, c);
        }
    }
    const double gt[6] = {-100.0, 0.01, 0.0, 60.0, 0.0, -0.01};
    WriteTiff(path, Side, Side, GDT_Float32, With(Tiled, {"COMPRESS=DEFLATE"}), gt, raw);

    ModelFailure failure;
    const auto grid = OpenTiffGrid(path.string(), failure, CacheBytes);
    ASSERT_NE(grid, nullptr) << failure.message;
    // The threads only count mismatches; the single assertion comes after they have all been
    // joined.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < 4; ++t) {
        // t is captured by value because the loop changes it while threads run. The rest is
        // captured by reference and must outlive them, which the joins below ensure. The seed t
        // gives each thread its own repeatable sequence.
        threads.emplace_back([&, t] {
            std::mt19937 random(t);
            // At most 509, so that the three rows from there end at 511, the last one.
            std::uniform_int_distribution<int> pick(0, Side - 3);
            for (int i = 0; i < 3000; ++i) {
                const int row = pick(random);
                // Three independent columns and three rows that may cross a tile edge: one window
                // can need up to six tiles at once, while other threads push tiles out.
                const std::int64_t cols[3] = {pick(random), pick(random), pick(random)};
                double window[9];
                grid->Window(row, 3, cols, 3, window);
                for (int k = 0; k < 9; ++k) {
                    // k / 3 is the row within the window and k % 3 the column; the model row is
                    // mirrored to the file row that node expects.
                    if (window[k] != node(Side - 1 - (row + k / 3), static_cast<int>(cols[k % 3]))) {
                        ++wrong;
                    }
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(wrong.load(), 0);
}

// EGM96 resampled to 1' by gdalwarp as a GeoTIFF (tiled, DEFLATE with the
// float predictor) and as a GTX: the same nodes at the same places, and the
// same doubles at random points by both methods, so that what the GTX is
// checked for against PROJ's vgridshift (ModelProjTest) holds for the
// GeoTIFF too.
TEST(TiffGrid, OneMinuteResampleAsTheGtxOfTheSameNodes)
{
    const std::string egm96 = "/usr/share/proj/egm96_15.gtx";
    const std::string gdalwarp = "/usr/bin/gdalwarp";
    if (!fs::exists(egm96) || !fs::exists(gdalwarp)) {
        GTEST_SKIP() << "needs " << egm96 << " and gdalwarp (Debian proj-data, gdal-bin)";
    }
    TempDir dir;
    const double m = 1.0 / 60.0;
    // Both outputs come from the same source, method and extent and differ only in driver and
    // creation options, so their nodes should agree to the bit.
    for (const char* output : {"-of GTiff -co TILED=YES -co COMPRESS=DEFLATE -co PREDICTOR=3 r1.tif", "-of GTX r1.gtx"}) {
        char args[512];
        // The extent reaches half a cell beyond 5 to 15 east and 45 to 55 north, which puts the
        // pixel centres on whole minutes: 10 * 60 + 1 = 601 each way. %.17g passes the doubles
        // without loss.
        std::snprintf(args, sizeof args, "-q -r bilinear -tr %.17g %.17g -te %.17g %.17g %.17g %.17g %s %s", m, m,
                      5.0 - m / 2, 45.0 - m / 2, 15.0 + m / 2, 55.0 + m / 2, egm96.c_str(), output);
        const test::RunResult warp = test::Run(dir.Path(), gdalwarp, args);
        ASSERT_EQ(warp.status, 0) << warp.err;
    }
    ModelFailure failure;
    auto tiff = OpenModelGrid((dir / "r1.tif").string(), failure);
    ASSERT_NE(tiff, nullptr) << failure.message;
    auto gtx = OpenModelGrid((dir / "r1.gtx").string(), failure);
    ASSERT_NE(gtx, nullptr) << failure.message;
    const ModelGridInfo& a = tiff->Info();
    const ModelGridInfo& b = gtx->Info();
    ASSERT_EQ(a.format, "GeoTIFF");
    ASSERT_EQ(b.format, "GTX");
    ASSERT_EQ(a.rows, b.rows);
    ASSERT_EQ(a.cols, b.cols);
    EXPECT_NEAR(a.south, b.south, 1e-9);
    EXPECT_NEAR(a.west, b.west, 1e-9);
    // Tighter than for the origin because a spacing error grows with the index: 1e-12 over 600
    // steps is 6e-10 degrees, still below 1e-9.
    EXPECT_NEAR(a.dlat, b.dlat, 1e-12);
    EXPECT_NEAR(a.dlon, b.dlon, 1e-12);
    for (std::int64_t r = 0; r < a.rows; ++r) {
        for (std::int64_t c = 0; c < a.cols; ++c) {
            ASSERT_TRUE(SameValue(tiff->ValueAt(r, c), gtx->ValueAt(r, c))) << r << ", " << c;
        }
    }
    for (const Method method : {Method::Biquadratic, Method::Bilinear}) {
        // Model takes ownership of its grids. A unique_ptr cannot be copied out of an initializer
        // list, hence the push_back.
        const auto model = [&](std::unique_ptr<const ModelGrid> grid) {
            std::vector<std::unique_ptr<const ModelGrid>> grids;
            grids.push_back(std::move(grid));
            return std::make_unique<const Model>(std::move(grids), method);
        };
        // Opened afresh for each method, since the model consumes its grid and a and b still refer
        // to the grids opened first.
        const auto fromTiff = model(OpenModelGrid((dir / "r1.tif").string(), failure));
        const auto fromGtx = model(OpenModelGrid((dir / "r1.gtx").string(), failure));
        for (const auto& [lat, lon] : test::FieldPoints({45.0, 5.0, m, m, a.rows, a.cols}, 2000, 5)) {
            const PointResult x = fromTiff->Evaluate(lat, lon);
            const PointResult y = fromGtx->Evaluate(lat, lon);
            // The status is compared first, so that a point answered by one file and refused by
            // the other is reported as such and not as a difference in metres.
            ASSERT_EQ(x.status, y.status) << test::FieldPoint(lat, lon);
            ASSERT_TRUE(SameValue(x.metres, y.metres)) << test::FieldPoint(lat, lon) << ": " << x.metres << " and "
                                                       << y.metres;
        }
    }
}

// Through OpenModelGrid: a TIFF is claimed by its signature before any
// format recognised by its sizes.
TEST(TiffGrid, OpenedThroughTheFormatList)
{
    TempDir dir;
    // The misleading extension would lead a choice by name to the GTX reader; the reported format
    // shows that the content decided.
    const fs::path path = dir / "grid.gtx";  // the name does not matter
    WriteTiff(path, 4, 3, GDT_Float32, {}, Gt, std::vector<double>(12, 3.0));
    ModelFailure failure;
    const auto grid = OpenModelGrid(path.string(), failure);
    ASSERT_NE(grid, nullptr) << failure.message;
    EXPECT_EQ(grid->Info().format, "GeoTIFF");
    EXPECT_EQ(grid->ValueAt(0, 0), 3.0);
}

}  // namespace
}  // namespace geoidcalc::detail

#include "raster/Raster.hpp"

#include "io/MappedFile.hpp"
#include "raster/BlockJob.hpp"
#include "raster/GdalMessages.hpp"
#include "raster/HeightCrs.hpp"
#include "raster/RasterOutput.hpp"

#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_string.h>
#include <gdal.h>
#include <gdal_priv.h>
#include <ogr_spatialref.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace geoidcalc::detail {

namespace {

namespace fs = std::filesystem;

// A failure's message on standard error; the exit status.
int Fail(const std::string& text)
{
    std::fprintf(stderr, "geoidheight: %s\n", text.c_str());
    return 1;
}

// The input raster and the band converted.
struct Input {
    Dataset dataset;
    GDALRasterBand* band = nullptr;
    int width = 0;
    int height = 0;
    std::string bandName;  // for messages
};

// What the input's heights are, and what the output's become.
struct Heights {
    const char* unitType = nullptr;  // the band's, which the output keeps
    bool inMetres = true;
    OGRSpatialReference horizontal;  // the input's CRS without its heights
    OGRSpatialReference outCrs;      // the output's whole CRS
    GeoidHeightCrs geoid;            // the vertical CRS of the model's heights
    GDALDataType inType = GDT_Unknown;
    GDALDataType outType = GDT_Float32;
};

// GDAL made ready for a run: every driver, GDAL's reasons taken into this
// program's messages, and memory bounded whatever the raster: GDAL's block
// cache, where the output's blocks wait for their compression, has a bound
// of its own.
void PrepareGdal()
{
    GDALAllRegister();
    CPLSetErrorHandler(KeepGdalWarnings);
    if (GDALGetCacheMax64() > (GIntBig{64} << 20)) {
        GDALSetCacheMax64(GIntBig{64} << 20);
    }
}

// Opens options.input and its band. False, with message, for what no raster
// is read from, a file GDAL does not read, or a band it lacks.
bool OpenInput(const RasterOptions& options, Input& in, std::string& message)
{
    ResetGdalError();
    // Blocks decoded on several threads where the driver can (GeoTIFF).
    CPLStringList openOptions;
    GDALDriverH gtiffDriver = GDALGetDriverByName("GTiff");
    const char* openList = gtiffDriver != nullptr ? GDALGetMetadataItem(gtiffDriver, GDAL_DMD_OPENOPTIONLIST, nullptr)
                                                  : nullptr;
    if (openList != nullptr && std::strstr(openList, "NUM_THREADS") != nullptr) {
        openOptions.SetNameValue("NUM_THREADS", "ALL_CPUS");
    }
    if (const char* kind = SpecialFileKind(options.input)) {
        message = options.input + ": " + MappedFile::NotRegularFileText + " (" + kind +
                  "), which no raster is read from; nothing converted";
        return false;
    }
    const char* const gtiffOnly[] = {"GTiff", nullptr};
    in.dataset.reset(GDALDataset::Open(options.input.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, gtiffOnly,
                                       openOptions.List()));
    if (!in.dataset) {
        ResetGdalError();
        // Any driver; GDAL says why none takes the file.
        in.dataset.reset(
            GDALDataset::Open(options.input.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY | GDAL_OF_VERBOSE_ERROR));
    }
    if (!in.dataset) {
        std::error_code ec;
        if (fs::is_directory(options.input, ec)) {
            message = options.input + ": a folder, which GDAL does not read as a raster";
        } else {
            message = options.input + ": cannot be read as a raster: " + LastGdalError();
        }
        return false;
    }
    if (options.band > in.dataset->GetRasterCount()) {
        message = options.input + ": has no band " + std::to_string(options.band) + " (it has " +
                  std::to_string(in.dataset->GetRasterCount()) + ")";
        return false;
    }
    in.band = in.dataset->GetRasterBand(options.band);
    in.width = in.dataset->GetRasterXSize();
    in.height = in.dataset->GetRasterYSize();
    in.bandName = "band " + std::to_string(options.band);
    return true;
}

// The files the input is read from (a VRT's sources and sidecars included),
// which the output never replaces.
std::vector<FileIdentity> InputFiles(const RasterOptions& options, GDALDataset& in)
{
    std::vector<FileIdentity> files{IdentityOfPath(options.input)};
    if (char** list = in.GetFileList()) {
        for (char** file = list; *file != nullptr; ++file) {
            files.push_back(IdentityOfPath(*file));
        }
        CSLDestroy(list);
    }
    return files;
}

// The heights the input says it holds, checked against the direction, and
// the CRS they get: job's georeferencing, heights.horizontal and
// heights.outCrs. False, with message, for a band of colours not asked for,
// a raster without georeferencing, heights of another vertical datum or
// already as asked, a unit that is no length, or a CRS that cannot be made.
bool CheckHeights(const RasterOptions& options, const Input& in, Job& job, Heights& heights, std::string& message)
{
    const auto refuse = [&](std::string text) {
        message = std::move(text);
        return false;
    };
    GDALRasterBand* inBand = in.band;
    const GDALColorInterp colour = inBand->GetColorInterpretation();
    const bool colours = colour == GCI_RedBand || colour == GCI_GreenBand || colour == GCI_BlueBand ||
                         colour == GCI_AlphaBand || colour == GCI_PaletteIndex || inBand->GetColorTable() != nullptr;
    if (colours && !options.bandGiven) {
        return refuse(options.input + ": " + in.bandName + " holds colours (" +
                      GDALGetColorInterpretationName(colour == GCI_Undefined ? GCI_PaletteIndex : colour) +
                      "), not heights; --band " + std::to_string(options.band) +
                      " converts it all the same; nothing converted");
    }

    const OGRSpatialReference* crs = in.dataset->GetSpatialRef();
    const bool hasCrs = crs != nullptr && !crs->IsEmpty();
    const bool hasGeotransform = in.dataset->GetGeoTransform(job.gt) == CE_None;
    if ((!hasCrs || !hasGeotransform) && in.dataset->GetGCPCount() > 0) {
        return refuse(options.input + ": is georeferenced by ground control points (GCPs), which are not supported "
                      "(gdalwarp makes a raster with a geotransform of it); nothing converted");
    }
    if (!hasCrs) {
        return refuse(options.input + ": has no coordinate reference system; nothing converted");
    }
    if (!hasGeotransform) {
        return refuse(options.input + ": has no geotransform; nothing converted");
    }
    // A vertical CRS is taken only on the datum the grid realises, whichever
    // the direction (any, for an unknown geoid).
    const GeoidHeightCrs& geoid = heights.geoid;
    if (crs->IsCompound() && !RefersToDatumOf(*crs, geoid)) {
        const char* vertical = crs->GetAttrValue("COMPD_CS|VERT_CS");
        return refuse(options.input + ": its heights are " +
                      (vertical != nullptr ? vertical : "of another vertical CRS") + ", not " + geoid.name +
                      " (EPSG:" + std::to_string(geoid.code) + "), which the grid realises; nothing converted");
    }
    if (crs->IsCompound() && options.toOrthometric) {
        const char* vertical = crs->GetAttrValue("COMPD_CS|VERT_CS");
        return refuse(options.input + ": its heights are already orthometric (" +
                      (vertical != nullptr ? vertical : "a vertical CRS") +
                      "); nothing converted with --to orthometric");
    }
    if (!crs->IsCompound() && crs->GetAxesCount() == 3 && !options.toOrthometric) {
        return refuse(options.input + ": its heights are already ellipsoidal (" +
                      (crs->GetName() != nullptr ? crs->GetName() : "a 3D CRS") +
                      "); nothing converted with --to ellipsoidal");
    }
    // The heights' unit: N goes into it, and the output keeps it.
    heights.unitType = inBand->GetUnitType();
    const HeightUnit* unit = UnitOfHeights(heights.unitType);
    if (unit == nullptr) {
        return refuse(options.input + ": " + in.bandName + "'s unit is '" + heights.unitType +
                      "', not a length in metres, feet or US survey feet; nothing converted");
    }
    job.metresPerUnit = unit->metres;
    OGRSpatialReference& horizontal = heights.horizontal;
    horizontal = *crs;
    if (horizontal.IsCompound()) {
        horizontal.StripVertical();
    } else if (horizontal.GetAxesCount() == 3) {
        horizontal.DemoteTo2D(nullptr);
    }
    horizontal.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    OGRSpatialReference wgs84;
    wgs84.importFromEPSG(4326);
    wgs84.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    job.direct = horizontal.IsSame(&wgs84) != 0;

    OGRSpatialReference& outCrs = heights.outCrs;
    heights.inMetres = unit->metres == 1.0;
    if (options.toOrthometric) {
        OGRSpatialReference vertical;
        if (!MakeHeightCrs(geoid, vertical) ||
            (!heights.inMetres && !WithHeightsIn(vertical, *unit, geoid.name + unit->suffix))) {
            return refuse(options.input + ": " + geoid.name + " in " + unit->crsName + " cannot be made; nothing converted");
        }
        const std::string name = std::string(horizontal.GetName() != nullptr ? horizontal.GetName() : "unnamed") +
                                 " + " + geoid.name + unit->suffix;
        if (outCrs.SetCompoundCS(name.c_str(), &horizontal, &vertical) != OGRERR_NONE) {
            return refuse(options.input + ": its CRS cannot be combined with " + geoid.name + "; nothing converted");
        }
    } else {
        outCrs = horizontal;
        if (outCrs.PromoteTo3D(nullptr) != OGRERR_NONE || (!heights.inMetres && !WithHeightsIn(outCrs, *unit, ""))) {
            return refuse(options.input + ": its CRS has no 3D form; nothing converted");
        }
    }
    return true;
}

// The threads' workers, each with its transformation to WGS 84 where the
// input is in another CRS, and the values' meaning: the input's scale,
// offset and no-data, and the output's type. False, with message, when the
// CRS cannot be transformed.
bool PrepareJob(const RasterOptions& options, const Model& model, const Input& in, Job& job,
                Heights& heights, std::vector<Worker>& workers, std::string& message)
{
    const unsigned threads = options.threads > 0 ? static_cast<unsigned>(options.threads)
                                                 : std::max(1u, std::thread::hardware_concurrency());
    workers = std::vector<Worker>(threads);
    if (!job.direct) {
        OGRSpatialReference wgs84;
        wgs84.importFromEPSG(4326);
        wgs84.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
        for (Worker& w : workers) {
            ResetGdalError();
            w.transform.reset(OGRCreateCoordinateTransformation(&heights.horizontal, &wgs84));
            if (!w.transform) {
                message = options.input + ": its CRS cannot be transformed to WGS 84: " + LastGdalError();
                return false;
            }
        }
    }

    GDALRasterBand* inBand = in.band;
    const GDALDataType inType = inBand->GetRasterDataType();
    int hasScale = 0;
    int hasOffset = 0;
    job.scale = inBand->GetScale(&hasScale);
    job.offset = inBand->GetOffset(&hasOffset);
    job.scaled = (hasScale != 0 && job.scale != 1.0) || (hasOffset != 0 && job.offset != 0.0);
    if (!job.scaled) {
        job.scale = 1.0;
        job.offset = 0.0;
    }
    // The output holds the heights themselves, without a scale: Float64
    // where its input is, and where a scale spreads integers of more than
    // 16 bits (beyond a Float32's 24-bit significand once scaled); Float32
    // otherwise, which holds each step of 8- and 16-bit integers, scaled or
    // not, as well as it holds an unscaled Float32 input.
    const bool wideIntegers = GDALDataTypeIsInteger(inType) != 0 && GDALGetDataTypeSizeBits(inType) > 16;
    heights.inType = inType;
    heights.outType = inType == GDT_Float64 || (job.scaled && wideIntegers) ? GDT_Float64 : GDT_Float32;
    const bool float32Out = heights.outType == GDT_Float32;
    int hasNoData = 0;
    const double noData = inBand->GetNoDataValue(&hasNoData);
    job.toOrthometric = options.toOrthometric;
    job.hasNoData = hasNoData != 0;
    job.noData = noData;
    job.floatInput = inType == GDT_Float32;
    job.outNoData = job.hasNoData ? (float32Out ? static_cast<double>(static_cast<float>(noData)) : noData)
                                  : std::numeric_limits<double>::quiet_NaN();
    job.countLowest = inType == GDT_Int16 && !job.hasNoData;
    job.model = &model;
    return true;
}

// A grid of the model covers every point of the globe.
bool CoversGlobe(const Model& model)
{
    for (std::size_t i = 0; i < model.GridCount(); ++i) {
        const ModelGrid& grid = model.GridAt(i);
        const ModelGridInfo& info = grid.Info();
        const double north = info.south + static_cast<double>(info.rows - 1) * info.dlat;
        if (grid.Global() && info.south <= -90.0 + 1e-9 && north >= 90.0 - 1e-9) {
            return true;
        }
    }
    return false;
}

// The output's temporary file, under a hidden name beside the file it
// replaces.
std::string TemporaryName(const OutputPlace& place)
{
    std::string hidden(1, '.');
    hidden += fs::path(place.target).filename().string();
    hidden += ".geoidheight-";
    hidden += std::to_string(::getpid());
    hidden += ".tmp";
    return (fs::path(place.folder) / hidden).string();
}

// Creates the output GeoTIFF at path with its georeferencing, no-data and
// unit. False, with message, for creation options GDAL refuses or would
// ignore, or a file it cannot create. crsInSidecar: the whole CRS is left
// for the sidecar (Finish), which GDAL reads in the keys' place.
bool CreateOutput(const RasterOptions& options, const Input& in, const Heights& heights, const Job& job,
                  unsigned threads, const std::string& path, Dataset& out, bool& crsInSidecar, std::string& message)
{
    GDALDriver* gtiff = GetGDALDriverManager()->GetDriverByName("GTiff");
    if (gtiff == nullptr) {
        message = "GDAL has no GeoTIFF driver";
        return false;
    }
    CPLStringList creation;
    creation.SetNameValue("TILED", "YES");
    creation.SetNameValue("COMPRESS", "DEFLATE");
    creation.SetNameValue("PREDICTOR", "3");
    creation.SetNameValue("BIGTIFF", "IF_SAFER");
    creation.SetNameValue("NUM_THREADS", std::to_string(threads).c_str());  // blocks compressed side by side
    // The GeoTIFF's tile index (8 + 8 bytes a tile, held whole in memory
    // while the file is written) kept to 16 MB: larger tiles than GDAL's
    // 256 x 256 only for rasters of more than a million of them.
    int tile = 256;
    while (static_cast<double>((in.width + tile - 1) / tile) * static_cast<double>((in.height + tile - 1) / tile) >
               static_cast<double>(1 << 20) &&
           tile < 4096) {
        tile *= 2;
    }
    if (tile > 256) {
        creation.SetNameValue("BLOCKXSIZE", std::to_string(tile).c_str());
        creation.SetNameValue("BLOCKYSIZE", std::to_string(tile).c_str());
    }
    for (const std::string& co : options.creation) {
        const std::size_t equals = co.find('=');
        creation.SetNameValue(co.substr(0, equals).c_str(), co.c_str() + equals + 1);
    }
    {
        // An option GDAL does not know or takes another value for, which it
        // would only warn of and ignore, is refused.
        GdalWarnings warnings;
        ResetGdalError();
        if (!GDALValidateCreationOptions(gtiff, creation.List()) || !warnings.Text().empty()) {
            const std::string why = warnings.Text();
            message = options.output + ": creation options refused: " + (why.empty() ? LastGdalError() : why) +
                      "; nothing converted";
            return false;
        }
        out.reset(gtiff->Create(path.c_str(), in.width, in.height, 1, heights.outType, creation.List()));
        if (!out) {
            message = options.output + ": cannot be created: " + LastGdalError();
            return false;
        }
        if (!warnings.Text().empty()) {
            message = options.output + ": creation options refused: " + warnings.Text() + "; nothing converted";
            return false;
        }
    }
    double gt[6];
    std::copy(job.gt, job.gt + 6, gt);
    out->SetGeoTransform(gt);
    // GeoTIFF keys cannot hold a projected CRS with ellipsoidal heights, nor
    // heights in feet; GDAL would keep such a CRS in the sidecar alone and
    // leave the keys empty. The keys get the horizontal CRS, which every
    // GeoTIFF reader takes, and the sidecar the whole one (Finish), which
    // GDAL reads in its place.
    const OGRSpatialReference& outCrs = heights.outCrs;
    crsInSidecar = !heights.inMetres || (!outCrs.IsCompound() && outCrs.IsProjected() && outCrs.GetAxesCount() == 3);
    out->SetSpatialRef(crsInSidecar ? &heights.horizontal : &outCrs);
    GDALRasterBand* outBand = out->GetRasterBand(1);
    if (job.hasNoData) {
        outBand->SetNoDataValue(job.outNoData);
    }
    if (heights.unitType != nullptr && heights.unitType[0] != '\0') {
        outBand->SetUnitType(heights.unitType);
    }
    return true;
}

// Closes the output, writes its CRS into the sidecar where the keys cannot
// hold it, and puts the output and its sidecar in place; then one line for
// each cause of pixels without a height. The exit status.
int Finish(const RasterOptions& options, const Input& in, const Heights& heights, const Job& job,
           const std::vector<Worker>& workers, const OutputPlace& place, TemporaryOutput& temporary, Dataset& out,
           bool crsInSidecar)
{
    std::uint64_t noGrid = 0;
    std::uint64_t outside = 0;
    std::uint64_t lowest = 0;
    for (const Worker& w : workers) {
        noGrid += w.noGrid;
        outside += w.outside;
        lowest += w.lowest;
    }
    if (noGrid + outside > 0 && !job.hasNoData) {
        out->GetRasterBand(1)->SetNoDataValue(job.outNoData);
    }
    ResetGdalError();
    out.reset();
    if (CPLGetLastErrorType() == CE_Failure || CPLGetLastErrorType() == CE_Fatal) {
        return Fail(options.output + ": write failed: " + LastGdalError());
    }
    std::error_code ec;
    if (crsInSidecar) {
        ResetGdalError();
        Dataset written(GDALDataset::Open(temporary.path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
        if (!written || written->SetSpatialRef(&heights.outCrs) != CE_None) {
            return Fail(options.output + ": its CRS cannot be written: " + LastGdalError());
        }
        written.reset();
        if (!fs::exists(Sidecar(temporary.path), ec)) {
            return Fail(options.output + ": its " + (heights.inMetres ? "3D CRS" : "CRS with heights in feet") +
                        " cannot be written: GeoTIFF keys cannot hold it, and GDAL writes no sidecar file "
                        "(GDAL_PAM_ENABLED=NO?); nothing converted");
        }
    }
    if (place.exists) {
        ::chmod(temporary.path.c_str(), static_cast<mode_t>(place.mode));  // the replaced file's permissions
    }
    std::error_code renamed;
    temporary.HoldSignals();  // released by the destructor on a failure
    fs::rename(temporary.path, place.target, renamed);
    if (renamed) {
        return Fail(options.output + ": cannot be written: " + renamed.message());
    }
    temporary.Keep();
    // The output's sidecar: this run's, or none, as an earlier file's would
    // be read in its place.
    const std::string sidecar = Sidecar(place.target);
    if (fs::exists(Sidecar(temporary.path), ec)) {
        fs::rename(Sidecar(temporary.path), sidecar, renamed);
    } else if (fs::exists(sidecar, ec)) {
        fs::remove(sidecar, renamed);
    }
    if (renamed) {
        return Fail(sidecar + ": cannot be written: " + renamed.message());
    }
    temporary.ReleaseSignals();
    // One line for each cause.
    if (noGrid > 0) {
        std::fprintf(stderr, "geoidheight: %llu pixels without a geoid height (no-data in the grid) made no-data\n",
                     static_cast<unsigned long long>(noGrid));
    }
    if (outside > 0) {
        std::fprintf(stderr,
                     "geoidheight: %llu pixels without a geoid height (their centres lie %s, or cannot be "
                     "transformed to WGS 84) made no-data\n",
                     static_cast<unsigned long long>(outside),
                     CoversGlobe(*job.model) ? "beyond latitude -90 to 90" : "outside the grid");
    }
    if (lowest > 0) {
        std::fprintf(stderr,
                     "geoidheight: %s: warning: %llu pixels hold -32768, the least Int16 value, and %s declares no "
                     "no-data: -32768 is likely its void value, converted here as a height (declare it with "
                     "gdal_edit.py -a_nodata -32768 and convert again)\n",
                     options.input.c_str(), static_cast<unsigned long long>(lowest), in.bandName.c_str());
    }
    return noGrid + outside > 0 ? 1 : 0;
}

}  // namespace

int RunRaster(const RasterOptions& options, const CommandModel& grids)
{
    const Model& model = *grids.model;
    PrepareGdal();
    std::string message;
    Input in;
    if (!OpenInput(options, in, message)) {
        return Fail(message);
    }
    OutputPlace place;
    if (!PlaceOutput(options.output, InputFiles(options, *in.dataset), grids.files, place, message)) {
        return Fail(message);
    }
    Job job{};
    Heights heights;
    heights.geoid = HeightCrsOf(model);
    std::vector<Worker> workers;
    if (!CheckHeights(options, in, job, heights, message) ||
        !PrepareJob(options, model, in, job, heights, workers, message)) {
        return Fail(message);
    }
    // The temporary file goes when the run fails, after the output (declared
    // after it) is closed.
    TemporaryOutput temporary(TemporaryName(place));
    Dataset out;
    bool crsInSidecar = false;
    if (!CreateOutput(options, in, heights, job, static_cast<unsigned>(workers.size()), temporary.path, out,
                      crsInSidecar, message) ||
        !ConvertBlocks(options, job, workers, in.band, heights.inType, *out, heights.outType, message)) {
        return Fail(message);
    }
    return Finish(options, in, heights, job, workers, place, temporary, out, crsInSidecar);
}

}  // namespace geoidcalc::detail

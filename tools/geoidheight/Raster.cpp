#include "Raster.hpp"
#include "Options.hpp"
#include "RasterOutput.hpp"

#include "io/MappedFile.hpp"

#include <cpl_conv.h>
#include <cpl_json.h>
#include <cpl_error.h>
#include <cpl_string.h>
#include <gdal.h>
#include <gdal_priv.h>
#include <ogr_spatialref.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

const char* const RasterUsageText =
    "usage: geoidheight raster --to orthometric|ellipsoidal [--band N] [--grid FILE]\n"
    "                          [--threads N] [--co NAME=VALUE]... [--quiet] INPUT OUTPUT\n"
    "\n"
    "A height raster (any raster GDAL reads, in a CRS PROJ takes to WGS 84)\n"
    "converted pixel by pixel at the pixel centres into a GeoTIFF:\n"
    "\n"
    "  --to orthometric   h becomes H = h - N (the output's CRS: + EGM96 height)\n"
    "  --to ellipsoidal   H becomes h = H + N (the output's CRS: 3D ellipsoidal)\n"
    "  --band N           the band read (default 1)\n"
    "  --grid FILE        the grid; default: $GEOIDCALC_GRID, else the installed one\n"
    "  --threads N        threads computing (default: the hardware's)\n"
    "  --co NAME=VALUE    a GeoTIFF creation option, beyond TILED=YES,\n"
    "                     COMPRESS=DEFLATE, PREDICTOR=3, BIGTIFF=IF_SAFER and\n"
    "                     NUM_THREADS (as --threads)\n"
    "  --quiet            no progress on a terminal\n"
    "\n"
    "Input no-data stays no-data; a pixel without a geoid height becomes no-data.\n"
    "Exit status: 0 all converted, 1 pixels without a geoid height or a failure,\n"
    "2 usage.\n";

RasterParse ParseRasterCommandLine(int argc, char** argv, RasterOptions& options, std::string& message)
{
    const auto usage = [&](std::string text) {
        message = std::move(text);
        return RasterParse::UsageError;
    };
    CommandWords words;
    if (!SplitCommandWords(argc, argv, {"--to", "--band", "--grid", "--threads", "--co"}, {"--quiet", "--help", "-h"},
                           words, message)) {
        return RasterParse::UsageError;
    }
    for (const auto& [name, value] : words.options) {
        if (name == "--help" || name == "-h") {
            return RasterParse::Help;
        } else if (name == "--quiet") {
            options.quiet = true;
        } else if (name == "--to") {
            if (value != "orthometric" && value != "ellipsoidal") {
                return usage("--to takes orthometric or ellipsoidal, not '" + std::string(value) + "'");
            }
            options.toOrthometric = value == "orthometric";
            options.directionGiven = true;
        } else if (name == "--band") {
            if (!ParseInt(value, 1, 1000000, options.band)) {
                return usage("--band takes a band number from 1, not '" + std::string(value) + "'");
            }
            options.bandGiven = true;
        } else if (name == "--threads") {
            if (!ParseInt(value, 1, 1024, options.threads)) {
                return usage("--threads takes 1 to 1024, not '" + std::string(value) + "'");
            }
        } else if (name == "--co") {
            const std::size_t equals = value.find('=');
            if (equals == 0 || equals == std::string_view::npos) {
                return usage("--co takes NAME=VALUE, not '" + std::string(value) + "'");
            }
            options.creation.emplace_back(value);
        } else {  // --grid
            if (value.empty()) {
                return usage("--grid needs a file name");
            }
            options.grid = value;
        }
    }
    if (!options.directionGiven) {
        return usage("raster needs --to orthometric or --to ellipsoidal");
    }
    if (words.files.size() < 2) {
        return usage("raster needs INPUT and OUTPUT");
    }
    options.input = words.files[0];
    options.output = words.files[1];
    return RasterParse::Run;
}

namespace {

namespace fs = std::filesystem;

// GDAL's messages, which GDAL itself does not print: a failure's reason
// reaches this program's message through LastGdalError, also from a thread
// of GDAL's own (which decodes a GeoTIFF's blocks); warnings are kept while
// a GdalWarnings lives, so that what GDAL would only warn of (a creation
// option it does not know or ignores) can be refused.
std::mutex gdalWarningsLock;
std::vector<std::string>* gdalWarnings = nullptr;
std::string gdalLastFailure;  // under gdalWarningsLock

void CPL_STDCALL KeepGdalWarnings(CPLErr level, CPLErrorNum, const char* text)
{
    if (text == nullptr) {
        return;
    }
    const std::lock_guard<std::mutex> lock(gdalWarningsLock);
    if (level == CE_Warning && gdalWarnings != nullptr) {
        gdalWarnings->emplace_back(text);
    } else if (level == CE_Failure || level == CE_Fatal) {
        gdalLastFailure = text;
    }
}

// Forgets GDAL's failures so far.
void ResetGdalError()
{
    CPLErrorReset();
    const std::lock_guard<std::mutex> lock(gdalWarningsLock);
    gdalLastFailure.clear();
}

// The reason of GDAL's last failure: this thread's, else any thread's.
std::string LastGdalError()
{
    const char* text = CPLGetLastErrorMsg();
    if (text != nullptr && text[0] != '\0') {
        return text;
    }
    const std::lock_guard<std::mutex> lock(gdalWarningsLock);
    return !gdalLastFailure.empty() ? gdalLastFailure : "GDAL gives no reason";
}

class GdalWarnings {
public:
    GdalWarnings()
    {
        const std::lock_guard<std::mutex> lock(gdalWarningsLock);
        gdalWarnings = &kept;
    }
    ~GdalWarnings()
    {
        const std::lock_guard<std::mutex> lock(gdalWarningsLock);
        gdalWarnings = nullptr;
    }
    GdalWarnings(const GdalWarnings&) = delete;
    GdalWarnings& operator=(const GdalWarnings&) = delete;
    // The warnings so far, "; " between them; empty when there were none.
    std::string Text()
    {
        const std::lock_guard<std::mutex> lock(gdalWarningsLock);
        std::string text;
        for (const std::string& warning : kept) {
            text += (text.empty() ? "" : "; ") + warning;
        }
        return text;
    }

private:
    std::vector<std::string> kept;
};

struct DatasetCloser {
    void operator()(GDALDataset* dataset) const { GDALClose(GDALDataset::ToHandle(dataset)); }
};
using Dataset = std::unique_ptr<GDALDataset, DatasetCloser>;

// The length units a band's heights may be in (GDAL's unit type, as the
// formats and gdal_edit -units write it), each in metres; N, in metres, is
// converted into the band's unit.
struct HeightUnit {
    const char* names;  // lower case, '|' between them
    double metres;
    const char* crsName;  // the unit in a CRS (PROJ's name)
    const char* suffix;   // appended to a vertical CRS's name
};
constexpr HeightUnit HeightUnits[] = {
    {"|m|metre|meter|metres|meters|", 1.0, "metre", ""},
    {"|ft|foot|feet|international foot|international feet|", 0.3048, "foot", " (ft)"},
    {"|us-ft|us_ft|ftus|us survey foot|us survey feet|foot_us|us_survey_foot|survey foot|", 1200.0 / 3937.0,
     "US survey foot", " (ftUS)"},
};

// The unit of a band whose unit type is text (empty: metres), or null for
// one that is no length known here.
const HeightUnit* UnitOfHeights(const char* text)
{
    std::string name = "|";
    for (const char* c = text != nullptr ? text : ""; *c != '\0'; ++c) {
        name += static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
    }
    name += '|';
    if (name == "||") {
        return &HeightUnits[0];
    }
    for (const HeightUnit& unit : HeightUnits) {
        if (std::strstr(unit.names, name.c_str()) != nullptr) {
            return &unit;
        }
    }
    return nullptr;
}

// crs with its last axis (the height) in unit rather than metres, and
// renamed when name is given; it then has no authority code. False when
// PROJ cannot say or take it.
bool WithHeightsIn(OGRSpatialReference& crs, const HeightUnit& unit, const std::string& name)
{
    char* json = nullptr;
    if (crs.exportToPROJJSON(&json, nullptr) != OGRERR_NONE || json == nullptr) {
        CPLFree(json);
        return false;
    }
    CPLJSONDocument document;
    const bool loaded = document.LoadMemory(std::string(json));
    CPLFree(json);
    if (!loaded) {
        return false;
    }
    CPLJSONObject root = document.GetRoot();
    CPLJSONArray axes = root.GetArray("coordinate_system/axis");
    if (!axes.IsValid() || axes.Size() == 0) {
        return false;
    }
    CPLJSONObject height = axes[axes.Size() - 1];
    CPLJSONObject linear;
    linear.Add("type", "LinearUnit");
    linear.Add("name", unit.crsName);
    linear.Add("conversion_factor", unit.metres);
    height.Delete("unit");
    height.Add("unit", linear);
    root.Delete("id");
    if (!name.empty()) {
        root.Set("name", name);
    }
    OGRSpatialReference changed;
    if (changed.SetFromUserInput(root.Format(CPLJSONObject::PrettyFormat::Plain).c_str()) != OGRERR_NONE) {
        return false;
    }
    crs = changed;
    return true;
}

// The vertical datum a compound CRS's heights refer to is EGM96, the one
// this program's grids realise (EPSG:5171, the datum of EGM96 height,
// EPSG:5773).
bool RefersToEgm96(const OGRSpatialReference& crs)
{
    const char* code = crs.GetAuthorityCode("COMPD_CS|VERT_CS|VERT_DATUM");
    const char* datum = crs.GetAttrValue("COMPD_CS|VERT_CS|VERT_DATUM");
    return (code != nullptr && std::strcmp(code, "5171") == 0) ||
           (datum != nullptr && std::strcmp(datum, "EGM96 geoid") == 0);
}

// A run expected to take longer says so up front, with its size.
constexpr double LongRunSeconds = 10;

// A duration for the estimate printed up front.
std::string RoughDuration(double seconds)
{
    char text[64];
    if (seconds < 120) {
        std::snprintf(text, sizeof text, "%.0f s", seconds);
    } else if (seconds < 7200) {
        std::snprintf(text, sizeof text, "%.0f min", seconds / 60);
    } else if (seconds < 172800) {
        std::snprintf(text, sizeof text, "%.1f h", seconds / 3600);
    } else {
        std::snprintf(text, sizeof text, "%.1f days", seconds / 86400);
    }
    return text;
}

// GDAL's text progress bar, "0...10...20...30 ... 90...100 - done.", on
// standard error (GDALTermProgress writes to standard output, which holds
// data in a pipe): a dot for each 2.5 %, the tens as numbers. steps holds
// how many quarters of ten per cent have been shown, -1 before the first call.
void ShowProgress(double fraction, int& steps)
{
    const int reached = static_cast<int>(std::clamp(fraction, 0.0, 1.0) * 40.0);
    if (steps < 0) {
        std::fputs("0", stderr);
        steps = 0;
    }
    while (steps < reached) {
        ++steps;
        if (steps % 4 == 0) {
            std::fprintf(stderr, "%d", steps / 4 * 10);
        } else {
            std::fputc('.', stderr);
        }
    }
    if (reached == 40) {
        std::fputs(" - done.\n", stderr);
        steps = 41;  // shown once
    }
    std::fflush(stderr);
}

// What every thread shares: the pixel geometry, the values' meaning and the
// evaluator.
struct Job {
    double gt[6];
    bool direct;  // the centres are already WGS 84 longitudes and latitudes
    bool toOrthometric;
    bool hasNoData;
    double noData;       // the input's
    bool floatInput;     // no-data compared as float32
    double outNoData;    // what a pixel without a value gets
    bool scaled;         // the height is stored * scale + offset
    double scale, offset;
    double metresPerUnit;  // the heights' unit
    bool countLowest;    // count the stored -32768s (Int16 without no-data)
    const GridEvaluator* evaluator;
};

// One thread's transformation and rows of scratch.
struct Worker {
    std::unique_ptr<OGRCoordinateTransformation> transform;
    std::vector<double> x, y;
    std::vector<int> ok;
    std::vector<PointResult> results;
    std::uint64_t noGrid = 0;   // pixels whose window holds a node without data
    std::uint64_t outside = 0;  // pixels beyond latitude +-90, or not transformed
    std::uint64_t lowest = 0;   // stored -32768s (Job::countLowest)
};

// A thread joined when it goes out of scope (an exception included).
class JoiningThread {
public:
    JoiningThread() = default;
    template <class F>
    explicit JoiningThread(F&& f) : thread(std::forward<F>(f))
    {
    }
    JoiningThread(JoiningThread&&) = default;
    JoiningThread& operator=(JoiningThread&& other)
    {
        Join();
        thread = std::move(other.thread);
        return *this;
    }
    ~JoiningThread() { Join(); }
    void Join()
    {
        if (thread.joinable()) {
            thread.join();
        }
    }

private:
    std::thread thread;
};

// Pixels col0 .. col0 + n - 1 of a row: in holds their input values, out
// gets theirs.
template <class In, class Out>
void ConvertRow(const Job& job, Worker& w, int row, int col0, int n, const In* in, Out* out)
{
    const double r = row + 0.5;
    for (int c = 0; c < n; ++c) {
        const double col = col0 + c + 0.5;
        w.x[c] = job.gt[0] + col * job.gt[1] + r * job.gt[2];
        w.y[c] = job.gt[3] + col * job.gt[4] + r * job.gt[5];
    }
    if (!job.direct) {
        std::fill(w.ok.begin(), w.ok.begin() + n, 0);
        w.transform->Transform(n, w.x.data(), w.y.data(), nullptr, w.ok.data());
        for (int c = 0; c < n; ++c) {
            if (!w.ok[c]) {
                w.x[c] = 0.0;
                w.y[c] = std::numeric_limits<double>::quiet_NaN();  // Outside: no height
            }
        }
    }
    // Neighbouring pixels share their window (900 to a window's width at one
    // arcsecond): its fit is computed once for them.
    job.evaluator->EvaluateAlongGlobe(static_cast<std::size_t>(n), w.y.data(), w.x.data(), w.results.data());
    const Out noData = static_cast<Out>(job.outNoData);
    for (int c = 0; c < n; ++c) {
        const double stored = in[c];  // exact, from any input type
        const bool isNoData = job.hasNoData && (stored == job.noData ||
                                                (std::isnan(stored) && std::isnan(job.noData)) ||
                                                (job.floatInput && static_cast<float>(stored) ==
                                                                       static_cast<float>(job.noData)));
        if (job.countLowest && stored == -32768.0) {
            ++w.lowest;
        }
        if (isNoData) {
            out[c] = noData;
        } else if (w.results[c].status != PointStatus::Height) {
            out[c] = noData;
            ++(w.results[c].status == PointStatus::NoData ? w.noGrid : w.outside);
        } else {
            const double v = job.scaled ? stored * job.scale + job.offset : stored;
            const double N = w.results[c].metres / job.metresPerUnit;  // exact in metres
            out[c] = static_cast<Out>(job.toOrthometric ? v - N : v + N);
        }
    }
}

}  // namespace

int RunRaster(const RasterOptions& options, const GridEvaluator& evaluator, const FileIdentity& grid)
{
    const auto fail = [](const std::string& text) {
        std::fprintf(stderr, "geoidheight: %s\n", text.c_str());
        return 1;
    };
    GDALAllRegister();
    CPLSetErrorHandler(KeepGdalWarnings);  // GDAL's reasons go into this program's messages
    // Memory bounded whatever the raster: GDAL's block cache, where the
    // output's blocks wait for their compression, has a bound of its own.
    if (GDALGetCacheMax64() > (GIntBig{64} << 20)) {
        GDALSetCacheMax64(GIntBig{64} << 20);
    }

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
        return fail(options.input + ": " + MappedFile::NotRegularFileText + " (" + kind +
                    "), which no raster is read from; nothing converted");
    }
    const char* const gtiffOnly[] = {"GTiff", nullptr};
    Dataset in(GDALDataset::Open(options.input.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, gtiffOnly,
                                 openOptions.List()));
    if (!in) {
        ResetGdalError();
        // Any driver; GDAL says why none takes the file.
        in.reset(GDALDataset::Open(options.input.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY | GDAL_OF_VERBOSE_ERROR));
    }
    if (!in) {
        std::error_code ec;
        if (fs::is_directory(options.input, ec)) {
            return fail(options.input + ": a folder, which GDAL does not read as a raster");
        }
        return fail(options.input + ": cannot be read as a raster: " + LastGdalError());
    }
    if (options.band > in->GetRasterCount()) {
        return fail(options.input + ": has no band " + std::to_string(options.band) + " (it has " +
                    std::to_string(in->GetRasterCount()) + ")");
    }
    GDALRasterBand* inBand = in->GetRasterBand(options.band);
    const int width = in->GetRasterXSize();
    const int height = in->GetRasterYSize();
    const std::string bandName = "band " + std::to_string(options.band);

    // The output never replaces a file the input is read from (a VRT's
    // sources and sidecars included) nor the grid.
    std::vector<FileIdentity> inputFiles{IdentityOfPath(options.input)};
    if (char** files = in->GetFileList()) {
        for (char** file = files; *file != nullptr; ++file) {
            inputFiles.push_back(IdentityOfPath(*file));
        }
        CSLDestroy(files);
    }
    OutputPlace place;
    std::string message;
    if (!PlaceOutput(options.output, inputFiles, grid, place, message)) {
        return fail(message);
    }

    const GDALColorInterp colour = inBand->GetColorInterpretation();
    const bool colours = colour == GCI_RedBand || colour == GCI_GreenBand || colour == GCI_BlueBand ||
                         colour == GCI_AlphaBand || colour == GCI_PaletteIndex || inBand->GetColorTable() != nullptr;
    if (colours && !options.bandGiven) {
        return fail(options.input + ": " + bandName + " holds colours (" +
                    GDALGetColorInterpretationName(colour == GCI_Undefined ? GCI_PaletteIndex : colour) +
                    "), not heights; --band " + std::to_string(options.band) +
                    " converts it all the same; nothing converted");
    }

    Job job{};
    const OGRSpatialReference* crs = in->GetSpatialRef();
    const bool hasCrs = crs != nullptr && !crs->IsEmpty();
    const bool hasGeotransform = in->GetGeoTransform(job.gt) == CE_None;
    if ((!hasCrs || !hasGeotransform) && in->GetGCPCount() > 0) {
        return fail(options.input + ": is georeferenced by ground control points (GCPs), which are not supported "
                    "(gdalwarp makes a raster with a geotransform of it); nothing converted");
    }
    if (!hasCrs) {
        return fail(options.input + ": has no coordinate reference system; nothing converted");
    }
    if (!hasGeotransform) {
        return fail(options.input + ": has no geotransform; nothing converted");
    }
    // The heights the input says it holds. A vertical CRS is taken only on
    // the datum the grid realises, whichever the direction.
    if (crs->IsCompound() && !RefersToEgm96(*crs)) {
        const char* vertical = crs->GetAttrValue("COMPD_CS|VERT_CS");
        return fail(options.input + ": its heights are " +
                    (vertical != nullptr ? vertical : "of another vertical CRS") +
                    ", not EGM96 height (EPSG:5773), which the grid realises; nothing converted");
    }
    if (crs->IsCompound() && options.toOrthometric) {
        const char* vertical = crs->GetAttrValue("COMPD_CS|VERT_CS");
        return fail(options.input + ": its heights are already orthometric (" +
                    (vertical != nullptr ? vertical : "a vertical CRS") + "); nothing converted with --to orthometric");
    }
    if (!crs->IsCompound() && crs->GetAxesCount() == 3 && !options.toOrthometric) {
        return fail(options.input + ": its heights are already ellipsoidal (" +
                    (crs->GetName() != nullptr ? crs->GetName() : "a 3D CRS") + "); nothing converted with --to ellipsoidal");
    }
    // The heights' unit: N goes into it, and the output keeps it.
    const char* unitType = inBand->GetUnitType();
    const HeightUnit* unit = UnitOfHeights(unitType);
    if (unit == nullptr) {
        return fail(options.input + ": " + bandName + "'s unit is '" + unitType +
                    "', not a length in metres, feet or US survey feet; nothing converted");
    }
    OGRSpatialReference horizontal(*crs);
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

    OGRSpatialReference outCrs;
    const bool inMetres = unit->metres == 1.0;
    if (options.toOrthometric) {
        OGRSpatialReference egm96;
        egm96.importFromEPSG(5773);
        if (!inMetres && !WithHeightsIn(egm96, *unit, std::string("EGM96 height") + unit->suffix)) {
            return fail(options.input + ": EGM96 height in " + unit->crsName + " cannot be made; nothing converted");
        }
        const std::string name = std::string(horizontal.GetName() != nullptr ? horizontal.GetName() : "unnamed") +
                                 " + EGM96 height" + unit->suffix;
        if (outCrs.SetCompoundCS(name.c_str(), &horizontal, &egm96) != OGRERR_NONE) {
            return fail(options.input + ": its CRS cannot be combined with EGM96 height; nothing converted");
        }
    } else {
        outCrs = horizontal;
        if (outCrs.PromoteTo3D(nullptr) != OGRERR_NONE || (!inMetres && !WithHeightsIn(outCrs, *unit, ""))) {
            return fail(options.input + ": its CRS has no 3D form; nothing converted");
        }
    }

    const unsigned threads = options.threads > 0 ? static_cast<unsigned>(options.threads)
                                                 : std::max(1u, std::thread::hardware_concurrency());
    std::vector<Worker> workers(threads);
    for (Worker& w : workers) {
        if (!job.direct) {
            ResetGdalError();
            w.transform.reset(OGRCreateCoordinateTransformation(&horizontal, &wgs84));
            if (!w.transform) {
                return fail(options.input + ": its CRS cannot be transformed to WGS 84: " + LastGdalError());
            }
        }
    }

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
    const GDALDataType outType = inType == GDT_Float64 || (job.scaled && wideIntegers) ? GDT_Float64 : GDT_Float32;
    const bool float32Out = outType == GDT_Float32;
    int hasNoData = 0;
    const double noData = inBand->GetNoDataValue(&hasNoData);
    job.toOrthometric = options.toOrthometric;
    job.hasNoData = hasNoData != 0;
    job.noData = noData;
    job.floatInput = inType == GDT_Float32;
    job.outNoData = job.hasNoData ? (float32Out ? static_cast<double>(static_cast<float>(noData)) : noData)
                                  : std::numeric_limits<double>::quiet_NaN();
    job.metresPerUnit = unit->metres;
    job.countLowest = inType == GDT_Int16 && !job.hasNoData;
    job.evaluator = &evaluator;

    // The output, under a temporary name beside the file it replaces.
    std::string hidden(1, '.');
    hidden += fs::path(place.target).filename().string();
    hidden += ".geoidheight-";
    hidden += std::to_string(::getpid());
    hidden += ".tmp";
    TemporaryOutput temporary((fs::path(place.folder) / hidden).string());
    GDALDriver* gtiff = GetGDALDriverManager()->GetDriverByName("GTiff");
    if (gtiff == nullptr) {
        return fail("GDAL has no GeoTIFF driver");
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
    while (static_cast<double>((width + tile - 1) / tile) * static_cast<double>((height + tile - 1) / tile) >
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
    Dataset out;
    {
        // An option GDAL does not know or takes another value for, which it
        // would only warn of and ignore, is refused.
        GdalWarnings warnings;
        ResetGdalError();
        if (!GDALValidateCreationOptions(gtiff, creation.List()) || !warnings.Text().empty()) {
            const std::string why = warnings.Text();
            return fail(options.output + ": creation options refused: " + (why.empty() ? LastGdalError() : why) +
                        "; nothing converted");
        }
        out.reset(gtiff->Create(temporary.path.c_str(), width, height, 1, outType, creation.List()));
        if (!out) {
            return fail(options.output + ": cannot be created: " + LastGdalError());
        }
        if (!warnings.Text().empty()) {
            return fail(options.output + ": creation options refused: " + warnings.Text() + "; nothing converted");
        }
    }
    out->SetGeoTransform(job.gt);
    // GeoTIFF keys cannot hold a projected CRS with ellipsoidal heights, nor
    // heights in feet; GDAL would keep such a CRS in the sidecar alone and
    // leave the keys empty. The keys get the horizontal CRS, which every
    // GeoTIFF reader takes, and the sidecar the whole one (below), which
    // GDAL reads in its place.
    const bool crsInSidecar =
        !inMetres || (!outCrs.IsCompound() && outCrs.IsProjected() && outCrs.GetAxesCount() == 3);
    out->SetSpatialRef(crsInSidecar ? &horizontal : &outCrs);
    GDALRasterBand* outBand = out->GetRasterBand(1);
    if (job.hasNoData) {
        outBand->SetNoDataValue(job.outNoData);
    }
    if (unitType != nullptr && unitType[0] != '\0') {
        outBand->SetUnitType(unitType);
    }

    // Windows of whole output blocks, about 256 rows by the whole width (or
    // as many blocks across as 48 MB of buffers hold), so that every output
    // block is written and compressed once.
    int blockX = 0;
    int blockY = 0;
    outBand->GetBlockSize(&blockX, &blockY);
    blockX = std::clamp(blockX, 1, width);
    blockY = std::clamp(blockY, 1, height);
    const std::size_t outSize = float32Out ? 4 : 8;
    const long long maxPixels = (48LL << 20) / static_cast<long long>(8 + 2 * outSize);
    int windowRows = std::min(height, blockY * std::max(1, 256 / blockY));
    int windowCols = width;
    if (static_cast<long long>(windowRows) * width > maxPixels) {
        if (blockX < width) {  // tiled: fewer blocks across
            windowRows = blockY;
            windowCols = static_cast<int>(std::clamp<long long>(maxPixels / windowRows / blockX, 1, width / blockX)) *
                         blockX;
        } else {  // strips: fewer rows
            windowRows = static_cast<int>(std::clamp<long long>(maxPixels / width / blockY, 1, height / blockY)) *
                         blockY;
            windowRows = static_cast<int>(std::clamp<long long>(windowRows, 1, maxPixels / width));
        }
    }
    const std::size_t windowPixels = static_cast<std::size_t>(windowCols) * static_cast<std::size_t>(windowRows);
    // Float32 read as it is (half the memory traffic), anything else as
    // doubles, which hold every input type's values exactly.
    const GDALDataType readType = inType == GDT_Float32 ? GDT_Float32 : GDT_Float64;
    std::vector<double> inBuffer(windowPixels);
    std::vector<unsigned char> outBuffers[2] = {std::vector<unsigned char>(windowPixels * outSize),
                                                std::vector<unsigned char>(windowPixels * outSize)};
    for (Worker& w : workers) {
        w.x.resize(static_cast<std::size_t>(windowCols));
        w.y.resize(static_cast<std::size_t>(windowCols));
        w.ok.resize(static_cast<std::size_t>(windowCols));
        w.results.resize(static_cast<std::size_t>(windowCols));
    }

    const bool progress = !options.quiet && ::isatty(2) != 0;
    int progressSteps = -1;
    const long long windowsTotal = static_cast<long long>((height + windowRows - 1) / windowRows) *
                                   ((width + windowCols - 1) / windowCols);
    const auto started = std::chrono::steady_clock::now();
    std::atomic<bool> writeFailed{false};
    std::string writeMessage;
    JoiningThread writer;
    const auto joinWriter = [&] { writer.Join(); };
    std::string readMessage;
    long long window = 0;
    for (int row0 = 0; row0 < height && readMessage.empty() && !writeFailed.load(); row0 += windowRows) {
        const int rows = std::min(windowRows, height - row0);
        for (int col0 = 0; col0 < width; col0 += windowCols, ++window) {
            const int cols = std::min(windowCols, width - col0);
            ResetGdalError();
            if (inBand->RasterIO(GF_Read, col0, row0, cols, rows, inBuffer.data(), cols, rows, readType, 0, 0,
                                 nullptr) != CE_None) {
                readMessage = options.input + ": read failed: " + LastGdalError();
                break;
            }
            unsigned char* outBuffer = outBuffers[window % 2].data();
            // The rows spread over the threads, each a share of whole rows.
            const auto work = [&](unsigned t) {
                for (int r = static_cast<int>(t); r < rows; r += static_cast<int>(threads)) {
                    const std::size_t at = static_cast<std::size_t>(r) * static_cast<std::size_t>(cols);
                    if (readType == GDT_Float32 && float32Out) {
                        ConvertRow(job, workers[t], row0 + r, col0, cols,
                                   reinterpret_cast<const float*>(inBuffer.data()) + at,
                                   reinterpret_cast<float*>(outBuffer) + at);
                    } else if (float32Out) {
                        ConvertRow(job, workers[t], row0 + r, col0, cols, inBuffer.data() + at,
                                   reinterpret_cast<float*>(outBuffer) + at);
                    } else {
                        ConvertRow(job, workers[t], row0 + r, col0, cols, inBuffer.data() + at,
                                   reinterpret_cast<double*>(outBuffer) + at);
                    }
                }
            };
            std::vector<JoiningThread> running;
            running.reserve(threads);
            for (unsigned t = 1; t < threads; ++t) {
                running.emplace_back([&work, t] { work(t); });
            }
            work(0);
            running.clear();  // joined
            joinWriter();
            if (writeFailed.load()) {
                break;
            }
            writer = JoiningThread([&, outBuffer, row0, col0, rows, cols] {
                ResetGdalError();
                if (outBand->RasterIO(GF_Write, col0, row0, cols, rows, outBuffer, cols, rows, outType, 0, 0,
                                      nullptr) != CE_None) {
                    writeMessage = options.output + ": write failed: " + LastGdalError();
                    writeFailed.store(true);
                    return;
                }
                // The window's blocks compressed now, while the next window
                // is read and computed, rather than all at the end.
                out->FlushCache(false);
                if (CPLGetLastErrorType() == CE_Failure || CPLGetLastErrorType() == CE_Fatal) {
                    writeMessage = options.output + ": write failed: " + LastGdalError();
                    writeFailed.store(true);
                }
            });
            if (window == 0 && windowsTotal > 2 && !options.quiet) {
                // A long run says so up front: the first window read,
                // computed and written gives the rate (later windows are
                // written while the next is computed: a little faster).
                joinWriter();
                const double seconds =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
                const double all = static_cast<double>(width) * static_cast<double>(height);
                const double expected = seconds * all / (static_cast<double>(rows) * static_cast<double>(cols));
                if (expected > LongRunSeconds) {
                    std::fprintf(stderr,
                                 "geoidheight: %s: %.0f pixels (%d x %d), about %s at the rate of the first %lld\n",
                                 options.input.c_str(), all, width, height, RoughDuration(expected).c_str(),
                                 static_cast<long long>(rows) * cols);
                }
            }
            if (progress) {
                ShowProgress(static_cast<double>(window + 1) / static_cast<double>(windowsTotal), progressSteps);
            }
        }
    }
    joinWriter();
    if (!readMessage.empty()) {
        return fail(readMessage);
    }
    if (writeFailed.load()) {
        return fail(writeMessage);
    }
    std::uint64_t noGrid = 0;
    std::uint64_t outside = 0;
    std::uint64_t lowest = 0;
    for (const Worker& w : workers) {
        noGrid += w.noGrid;
        outside += w.outside;
        lowest += w.lowest;
    }
    if (noGrid + outside > 0 && !job.hasNoData) {
        outBand->SetNoDataValue(job.outNoData);
    }
    ResetGdalError();
    out.reset();
    if (CPLGetLastErrorType() == CE_Failure || CPLGetLastErrorType() == CE_Fatal) {
        return fail(options.output + ": write failed: " + LastGdalError());
    }
    std::error_code ec;
    if (crsInSidecar) {
        ResetGdalError();
        Dataset written(GDALDataset::Open(temporary.path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
        if (!written || written->SetSpatialRef(&outCrs) != CE_None) {
            return fail(options.output + ": its CRS cannot be written: " + LastGdalError());
        }
        written.reset();
        if (!fs::exists(Sidecar(temporary.path), ec)) {
            return fail(options.output + ": its " + (inMetres ? "3D CRS" : "CRS with heights in feet") +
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
        return fail(options.output + ": cannot be written: " + renamed.message());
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
        return fail(sidecar + ": cannot be written: " + renamed.message());
    }
    temporary.ReleaseSignals();
    // One line for each cause.
    if (noGrid > 0) {
        std::fprintf(stderr, "geoidheight: %llu pixels without a geoid height (no-data in the grid) made no-data\n",
                     static_cast<unsigned long long>(noGrid));
    }
    if (outside > 0) {
        std::fprintf(stderr,
                     "geoidheight: %llu pixels without a geoid height (their centres lie beyond latitude -90 to 90, "
                     "or cannot be transformed to WGS 84) made no-data\n",
                     static_cast<unsigned long long>(outside));
    }
    if (lowest > 0) {
        std::fprintf(stderr,
                     "geoidheight: %s: warning: %llu pixels hold -32768, the least Int16 value, and %s declares no "
                     "no-data: -32768 is likely its void value, converted here as a height (declare it with "
                     "gdal_edit.py -a_nodata -32768 and convert again)\n",
                     options.input.c_str(), static_cast<unsigned long long>(lowest), bandName.c_str());
    }
    return noGrid + outside > 0 ? 1 : 0;
}

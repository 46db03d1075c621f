// geoidgrid: makes and checks grid files for geoidcalc.
//
//   geoidgrid convert IN Vorlan.bin    GTX, NGA ASCII, GeoTIFF or PGM (global) to the grid
//   geoidgrid export Vorlan.bin OUT    the grid as a GTX or a GeoTIFF, for PROJ, GDAL, QGIS
//   geoidgrid info GRID                what a grid file is: the program's grid, a source
//                                      of it, or any model file geoidheight --grid reads
//   geoidgrid preview GRID map.png     a map of a model grid, one pixel per node
//   geoidgrid check [FOLDER|GRID]      what a run in FOLDER would make of its files, or
//                                      whether geoidheight --grid takes the grid file GRID

#include "io/FileAccess.hpp"
#include "FolderCheck.hpp"
#include "GridFiles.hpp"
#include "app/NoExceptionEscapes.hpp"
#include "ModelFiles.hpp"
#include "formats/GridFormat.hpp"
#include "model/ModelFormats.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#ifdef GEOIDGRID_HAVE_PNG
#include <png.h>
#endif

namespace geoidcalc::detail {

namespace {

void PrintUsage(std::FILE* to)
{
    std::fprintf(to,
                 "usage: geoidgrid convert IN OUT      (IN: GTX, NGA ASCII, GeoTIFF or PGM; global,\n"
                 "                                      0.25 degrees or finer with the 15' nodes among its nodes)\n"
                 "       geoidgrid info GRID|SOURCE|MODEL\n"
                 "       geoidgrid export GRID OUT.gtx|OUT.tif\n"
                 "       geoidgrid preview GRID|MODEL MAP.png\n"
                 "       geoidgrid check [FOLDER]      (input.usr and Vorlan.bin before a run)\n"
                 "       geoidgrid check MODEL         (a model file for geoidheight --grid)\n"
                 "       geoidgrid --help | --version\n");
}

int Usage()
{
    PrintUsage(stderr);
    return 2;
}

int Fail(const std::string& message)
{
    std::fprintf(stderr, "geoidgrid: %s\n", message.c_str());
    return 1;
}

void Warn(const std::string& message)
{
    std::fprintf(stderr, "geoidgrid: warning: %s\n", message.c_str());
}

int Convert(const std::string& in, const std::string& out)
{
    Grid grid;
    std::string error;
    if (!ReadSourceGrid(in, grid, error) || !WriteGridFile(out, grid, error)) {
        return Fail(error);
    }
    std::printf("%s: %d x %d nodes written, %lld without data, from %s\n", out.c_str(), GridRows, GridColumns,
                static_cast<long long>(grid.noData), grid.source.c_str());
    // A finer source loses its other nodes: say so, and where they serve.
    ModelFailure failure;
    const std::unique_ptr<const ModelGrid> source = OpenModelGrid(in, failure);
    if (source != nullptr && std::min(source->Info().dlat, source->Info().dlon) < 0.25 - 1e-9) {
        std::fprintf(stderr,
                     "geoidgrid: %s: resampled from %s to 15' (its 15' nodes taken as they are); geoidheight --grid "
                     "%s uses it at its own resolution\n",
                     in.c_str(), SpacingText(std::min(source->Info().dlat, source->Info().dlon)).c_str(), in.c_str());
    }
    return 0;
}

int Export(const std::string& in, const std::string& out)
{
    Grid grid;
    std::string error;
    if (!ReadGridFile(in, grid, error)) {
        return Fail(error);
    }
    WriteGrid* const write = ExportWriter(out);
    if (write == nullptr) {
        return Fail(out + ": unknown kind of file: name it " + ExportExtensions());
    }
    if (!write(out, grid, error)) {
        return Fail(error);
    }
    std::printf("%s: %d x %d nodes written, %lld without data (-88.8888)\n", out.c_str(), GridRows, GridColumns,
                static_cast<long long>(grid.noData));
    return 0;
}

int Info(const std::string& path)
{
    // What geoidheight --grid makes of the file, whatever its format.
    ModelFailure modelFailure;
    const std::unique_ptr<const ModelGrid> model = OpenModelGrid(path, modelFailure);
    if (model != nullptr) {
        PrintModelInfo(*model, SummariseNodes(*model));
    }
    Grid grid;
    std::string error;
    bool otherFormat = false;
    if (!ReadGridFile(path, grid, error, &otherFormat)) {
        // A source of another format: say so, and what converting it gives.
        Grid source;
        std::string sourceError;
        if (!otherFormat) {
            // A model file that is no source of convert (ISG, NGS .bin), or
            // a file of a model format cut short: the model reader's words.
            if (model != nullptr) {
                std::printf("geoidgrid convert does not take it: %s\n", error.c_str());
                return 0;
            }
            return Fail(modelFailure.error == ModelError::BadGrid ? modelFailure.message : error);
        }
        if (!ReadSourceGrid(path, source, sourceError)) {
            if (model != nullptr) {
                std::printf("geoidgrid convert does not take it: %s\n", sourceError.c_str());
                return 0;
            }
            return Fail(sourceError);
        }
        Warn(error);
        std::printf("%s: a source grid: %s\n", path.c_str(), source.source.c_str());
        std::printf("converted with geoidgrid convert, it gives these nodes:\n");
        grid = std::move(source);
    }
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (grid.source.empty()) {
        std::printf("%s: %llu bytes (a full grid has %lld)\n", path.c_str(), static_cast<unsigned long long>(size),
                    static_cast<long long>(GridFileBytes));
    }
    if (grid.source.empty() && !ec && size != static_cast<std::uintmax_t>(GridFileBytes)) {
        Warn(path + ": " + std::to_string(size) + " bytes, not " + std::to_string(GridFileBytes) +
             ": geoidcalc ignores the " + std::to_string(size - static_cast<std::uintmax_t>(GridFileBytes)) +
             " bytes past the full grid; is it the right file?");
    }
    int low = 32767;
    int high = -32769;
    double sum = 0.0;
    long long count = 0;
    long long beyond = 0;
    for (const std::int16_t v : grid.values) {
        if (v != NoDataSample) {
            low = std::min<int>(low, v);
            high = std::max<int>(high, v);
            sum += v;
            ++count;
            beyond += v > GeoidReachCentimetres || v < -GeoidReachCentimetres;
        }
    }
    if (beyond > 0) {
        Warn(path + ": " + std::to_string(beyond) + " nodes beyond +-" + std::to_string(GeoidReachCentimetres / 100) +
             " m, which no geoid reaches (" +
             std::to_string(low / 100) + " m to " + std::to_string(high / 100) +
             " m): not a geoid in centimetres in this layout?");
    }
    if (count > 0) {
        std::printf("heights: min %.2f m, max %.2f m, mean %.2f m\n", low / 100.0, high / 100.0, sum / count / 100.0);
    }
    // The program's grid itself has had its no-data count above.
    if (model == nullptr || !grid.source.empty()) {
        std::printf("no data: %lld nodes\n", static_cast<long long>(grid.noData));
    }
    const struct {
        const char* name;
        int row, col;
    } nodes[] = {
        {"north pole (90, 0)", 1, 721},   {"south pole (-90, 0)", 721, 721}, {"(0, 0)", 361, 721},
        {"(0, -180)", 361, 1},            {"(0, 179.75)", 361, 1440},
    };
    for (const auto& n : nodes) {
        const std::int16_t v = grid.At(n.row, n.col);
        if (v == NoDataSample) {
            std::printf("%-20s no data\n", n.name);
        } else {
            std::printf("%-20s %.2f m\n", n.name, v / 100.0);
        }
    }
    return 0;
}

#ifdef GEOIDGRID_HAVE_PNG
// Colour for t in [0, 1]: blue, cyan, green, yellow, red.
void Ramp(double t, unsigned char* rgb)
{
    static const unsigned char stops[5][3] = {{40, 40, 200}, {40, 200, 220}, {60, 180, 60}, {240, 220, 40}, {210, 40, 30}};
    t = std::clamp(t, 0.0, 1.0) * 4.0;
    const int i = std::min(static_cast<int>(t), 3);
    const double f = t - i;
    for (int k = 0; k < 3; ++k) {
        rgb[k] = static_cast<unsigned char>(stops[i][k] + f * (stops[i + 1][k] - stops[i][k]) + 0.5);
    }
}

#endif

// The nodes of a grid drawn one pixel each, the north up; a grid wider
// than PreviewWidth nodes (a 1' global grid: 21 600) takes every step-th
// node in both directions.
constexpr std::int64_t PreviewWidth = 4320;

int Preview(const std::string& path, const std::string& png)
{
    ModelFailure failure;
    const std::unique_ptr<const ModelGrid> grid = OpenModelGrid(path, failure);
    if (grid == nullptr) {
        return Fail(failure.message);
    }
#ifdef GEOIDGRID_HAVE_PNG
    const ModelGridInfo& info = grid->Info();
    const std::int64_t step = std::max<std::int64_t>(1, (info.cols + PreviewWidth - 1) / PreviewWidth);
    const std::int64_t width = (info.cols + step - 1) / step;
    const std::int64_t height = (info.rows + step - 1) / step;
    const NodeSummary nodes = SummariseNodes(*grid);
    const double low = nodes.low;
    const double high = nodes.high;
    const double range = high > low ? high - low : 1.0;
    std::vector<unsigned char> pixels(static_cast<std::size_t>(width * height * 3));
    for (std::int64_t y = 0; y < height; ++y) {
        for (std::int64_t x = 0; x < width; ++x) {
            const double v = grid->ValueAt(info.rows - 1 - y * step, x * step);
            unsigned char* rgb = &pixels[static_cast<std::size_t>((y * width + x) * 3)];
            if (std::isnan(v)) {
                rgb[0] = rgb[1] = rgb[2] = 128;
            } else {
                Ramp((v - low) / range, rgb);
            }
        }
    }
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGB;
    png_alloc_size_t size = 0;
    std::vector<unsigned char> encoded;
    if (png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr)) {
        encoded.resize(size);
    }
    if (encoded.empty() || !png_image_write_to_memory(&image, encoded.data(), &size, 0, pixels.data(), 0, nullptr)) {
        return Fail(png + ": cannot be written: " + image.message);
    }
    std::string error;
    if (!ReplaceFileWith(png, std::string(encoded.begin(), encoded.begin() + static_cast<std::ptrdiff_t>(size)),
                         error)) {
        return Fail(error);
    }
    std::printf("%s: %lld x %lld pixels, north up, %s at the left; blue %.2f m to red %.2f m, grey no data%s\n",
                png.c_str(), static_cast<long long>(width), static_cast<long long>(height),
                Decimal(info.west, 10).c_str(), low, high,
                step > 1 ? (", one pixel for every " + std::to_string(step) + "th node").c_str() : "");
    return 0;
#else
    (void)png;
    return Fail("built without libpng: no preview");
#endif
}

// The command: its exit status, what it was doing for a message (set in
// what), 2 for a wrong command line.
int Run(int argc, char** argv, std::string& what)
{
    if (argc < 2) {
        return Usage();
    }
    const std::string command = argv[1];
    if (command == "convert" && argc == 4) {
        what = std::string("converting ") + argv[2] + " to " + argv[3];
        return Convert(argv[2], argv[3]);
    }
    if (command == "info" && argc == 3) {
        what = std::string("reading ") + argv[2];
        return Info(argv[2]);
    }
    if (command == "preview" && argc == 4) {
        what = std::string("drawing ") + argv[2] + " into " + argv[3];
        return Preview(argv[2], argv[3]);
    }
    if (command == "export" && argc == 4) {
        what = std::string("exporting ") + argv[2] + " to " + argv[3];
        return Export(argv[2], argv[3]);
    }
    // Anything but a folder is a model file to check: a path that does not
    // exist or a device is refused as a grid is, never read as an empty
    // folder that "would give no points".
    std::error_code ec;
    if (command == "check" && argc == 3 && !std::filesystem::is_directory(argv[2], ec)) {
        what = std::string("checking the grid ") + argv[2];
        return CheckModelFile(argv[2]);
    }
    if (command == "check" && argc <= 3) {
        what = std::string("checking the folder ") + (argc == 3 ? argv[2] : ".");
        return CheckFolder(argc == 3 ? argv[2] : ".");
    }
    if (command == "--version" && argc == 2) {
        std::printf("geoidgrid %s\n", GEOIDCALC_VERSION);
        return 0;
    }
    if ((command == "--help" || command == "-h") && argc == 2) {
        PrintUsage(stdout);
        return 0;
    }
    return Usage();
}

}  // namespace

}  // namespace geoidcalc::detail

using namespace geoidcalc::detail;

int main(int argc, char** argv)
{
    return RunWithoutEscapingExceptions("geoidgrid", [&](std::string& what) { return Run(argc, argv, what); });
}

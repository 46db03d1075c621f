/*
 * Turns the words after "raster" into a RasterOptions, or into a reason to stop, and holds the
 * usage text. The words are first split into options and file names, then the options are checked
 * one by one in order, and last come the checks that need the whole line: a direction and two file
 * names. The first refusal ends the parse with its reason in message, so options may be partly
 * filled unless the result is Run. No file is opened here.
 */
#include "raster/RasterOptions.hpp"

#include "common/CommandWords.hpp"
#include "common/GridLookup.hpp"

#include <string_view>

namespace geoidcalc::detail {

const char* const RasterUsageText =
    "usage: geoidheight raster --to orthometric|ellipsoidal [--band N] [--grid LIST]\n"
    "                          [--method M] [--threads N] [--co NAME=VALUE]... [--quiet]\n"
    "                          INPUT OUTPUT\n"
    "\n"
    "A height raster (any raster GDAL reads, in a CRS PROJ takes to WGS 84)\n"
    "converted pixel by pixel at the pixel centres into a GeoTIFF:\n"
    "\n"
    "  --to orthometric   h becomes H = h - N (the output's CRS: + the model's height,\n"
    "                     EGM96 height for the default grid)\n"
    "  --to ellipsoidal   H becomes h = H + N (the output's CRS: 3D ellipsoidal)\n"
    "  --band N           the band read (default 1)\n"
    "  --grid LIST        the grids, in order, as PROJ lists them: A,B,@C (@: may be\n"
    "                     missing); default: $GEOIDCALC_GRID, else the installed one\n"
    "  --method M         biquadratic (default) or bilinear\n"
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
    // Sets message and yields the result in one expression, so that no refusal below can return
    // without its reason.
    const auto usage = [&](std::string text) {
        message = std::move(text);
        return RasterParse::UsageError;
    };
    CommandWords words;
    // The first list holds the options that take a value, the second those that stand alone. A new
    // option needs its name here and a branch in the loop below, whose last branch takes whatever
    // is left as --grid.
    if (!SplitCommandWords(argc, argv, {"--to", "--band", "--grid", "--method", "--threads", "--co"}, {"--quiet", "--help", "-h"},
                           words, message)) {
        return RasterParse::UsageError;
    }
    // A single-valued option given twice keeps its last value. Help wins only over what follows
    // it: "--band x --help" is still a usage error.
    for (const auto& [name, value] : words.options) {
        if (name == "--help" || name == "-h") {
            return RasterParse::Help;
        } else if (name == "--quiet") {
            options.quiet = true;
        } else if (name == "--to") {
            if (value != "orthometric" && value != "ellipsoidal") {
                return usage("--to takes orthometric or ellipsoidal, not '" + std::string(value) + "'");
            }
            // The field is true by default, so directionGiven alone tells a chosen direction from
            // none.
            options.toOrthometric = value == "orthometric";
            options.directionGiven = true;
        } else if (name == "--band") {
            if (!ParseInt(value, 1, 1000000, options.band)) {
                return usage("--band takes a band number from 1, not '" + std::string(value) + "'");
            }
            // Tells "--band 1" from the default band 1.
            options.bandGiven = true;
        } else if (name == "--threads") {
            // 0 is refused here, as in the options it stands for the hardware's threads.
            if (!ParseInt(value, 1, 1024, options.threads)) {
                return usage("--threads takes 1 to 1024, not '" + std::string(value) + "'");
            }
        } else if (name == "--co") {
            // Only the first '=' counts: "A=B=C" and "A=" pass, "=B" and "A" do not.
            const std::size_t equals = value.find('=');
            if (equals == 0 || equals == std::string_view::npos) {
                return usage("--co takes NAME=VALUE, not '" + std::string(value) + "'");
            }
            options.creation.emplace_back(value);
        } else if (name == "--method") {
            if (!ParseMethod(value, options.method)) {
                return usage(MethodUsage(value));
            }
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

}  // namespace geoidcalc::detail

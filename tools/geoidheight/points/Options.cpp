#include "points/Options.hpp"

#include "common/CommandWords.hpp"
#include "common/GridLookup.hpp"

#include <cstring>
#include <string_view>

namespace geoidcalc::detail {

const char* const UsageText =
    "usage: geoidheight points [--to orthometric|ellipsoidal] [--columns LAT,LON[,H]]\n"
    "                          [--delimiter C] [--radians] [--decimals D] [--header]\n"
    "                          [--grid LIST] [--method M] [INPUT [OUTPUT]]\n"
    "\n"
    "Geoid heights N for lines of points, from a geoid model: by default the\n"
    "global 0.25-degree EGM96 grid (the engine of geoidcalc, over the whole\n"
    "globe). INPUT and OUTPUT default to standard input and output ('-' names\n"
    "them too).\n"
    "\n"
    "  (no --to)                N appended to each line as a new last field\n"
    "  --to orthometric         the height field h becomes H = h - N\n"
    "  --to ellipsoidal         the height field H becomes h = H + N\n"
    "  --columns LAT,LON[,H]    1-based field numbers (default 1,2,3)\n"
    "  --delimiter C            fields separated by C (e.g. ,) instead of white space,\n"
    "                           and \"quoted\" fields as in CSV\n"
    "  --radians                coordinates in radians (default degrees)\n"
    "  --decimals D             decimals of the written values, 0 to 17 (default 4)\n"
    "  --header                 the first line (comments aside) is a header: passed on\n"
    "                           (with N appended)\n"
    "  --grid LIST              the grids, in order, as PROJ lists them: A,B,@C (@: may\n"
    "                           be missing; bare names looked for as PROJ does);\n"
    "                           default: $GEOIDCALC_GRID, else the installed one\n"
    "  --method M               biquadratic (default) or bilinear\n"
    "\n"
    "Longitudes are taken modulo 360. Every other field, each delimiter and the\n"
    "line ends stay as they came; empty lines and lines starting with # pass\n"
    "through. A line that cannot be converted gets nan and a message.\n"
    "Exit status: 0 all converted, 1 some lines not converted or a failure, 2 usage.\n"
    "\n"
    "geoidheight raster --help shows the conversion of height rasters.\n";

namespace {

bool ParseColumns(std::string_view text, Options& options)
{
    int fields[3] = {0, 0, 0};
    int n = 0;
    for (;;) {
        const std::size_t comma = text.find(',');
        if (n == 3 || !ParseInt(text.substr(0, comma), 1, 1000000, fields[n])) {
            return false;
        }
        ++n;
        if (comma == std::string_view::npos) {
            break;
        }
        text.remove_prefix(comma + 1);
    }
    if (n < 2 || fields[0] == fields[1] || (n == 3 && (fields[2] == fields[0] || fields[2] == fields[1]))) {
        return false;
    }
    options.latField = fields[0];
    options.lonField = fields[1];
    options.heightField = n == 3 ? fields[2] : 0;
    return true;
}

bool ParseDelimiter(std::string_view text, char& delimiter)
{
    if (text == "\\t" || text == "tab") {
        delimiter = '\t';
        return true;
    }
    if (text.size() != 1) {
        return false;
    }
    // Not a character of a number, and not a line end.
    const char c = text[0];
    if ((c >= '0' && c <= '9') || std::strchr("+-.eE\r\n", c) != nullptr || c == '\0') {
        return false;
    }
    delimiter = c;
    return true;
}

}  // namespace

ParseOutcome ParsePointsWords(int argc, char** argv, Options& options, std::string& message)
{
    const auto usage = [&](std::string text) {
        message = std::move(text);
        return ParseOutcome::UsageError;
    };
    CommandWords words;
    if (!SplitCommandWords(argc, argv, {"--to", "--columns", "--delimiter", "--decimals", "--grid", "--method"},
                           {"--radians", "--header", "--help", "-h", "--version"}, words, message)) {
        return ParseOutcome::UsageError;
    }
    if (!words.files.empty()) {
        options.input = words.files[0];
    }
    if (words.files.size() > 1) {
        options.output = words.files[1];
    }
    for (const auto& [name, value] : words.options) {
        if (name == "--help" || name == "-h") {
            return ParseOutcome::Help;
        } else if (name == "--version") {
            return ParseOutcome::Version;
        } else if (name == "--radians") {
            options.radians = true;
        } else if (name == "--header") {
            options.header = true;
        } else if (name == "--to") {
            if (value == "orthometric") {
                options.conversion = Conversion::Orthometric;
            } else if (value == "ellipsoidal") {
                options.conversion = Conversion::Ellipsoidal;
            } else {
                return usage("--to takes orthometric or ellipsoidal, not '" + std::string(value) + "'");
            }
        } else if (name == "--columns") {
            if (!ParseColumns(value, options)) {
                return usage("--columns takes LAT,LON or LAT,LON,H: distinct field numbers from 1, not '" +
                             std::string(value) + "'");
            }
        } else if (name == "--delimiter") {
            if (!ParseDelimiter(value, options.delimiter)) {
                return usage("--delimiter takes one character that cannot be in a number, not '" +
                             std::string(value) + "'");
            }
        } else if (name == "--decimals") {
            if (!ParseInt(value, 0, 17, options.decimals)) {
                return usage("--decimals takes 0 to 17, not '" + std::string(value) + "'");
            }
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
    if (options.conversion != Conversion::Append && options.heightField == 0) {
        return usage("--to needs a height field: --columns LAT,LON,H");
    }
    return ParseOutcome::Run;
}

}  // namespace geoidcalc::detail

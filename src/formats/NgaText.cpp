/*
 * Reads a text grid by loading it whole and drawing numbers from it one after another: six for the
 * header, then the heights. The header gives the layout that NodePicker checks and selects from. A
 * single TextNumbers carries the position from header to heights, so the reading order must match
 * the file's.
 */
#include "formats/NgaText.hpp"

#include "io/FileAccess.hpp"
#include "formats/NodePicker.hpp"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <vector>

namespace geoidcalc::detail {

namespace {

// The whole file as text (NGA ASCII grids).
bool ReadWhole(const std::string& path, InputFile& in, std::string& bytes, std::string& error)
{
    bytes.resize(static_cast<std::size_t>(in.Size()));
    const std::size_t got = std::fread(bytes.data(), 1, bytes.size(), in.Stream());
    if (std::ferror(in.Stream())) {
        error = path + ": read failed: " + std::strerror(errno);
        return false;
    }
    // Cut to what was read, so that a short read leaves no tail of zero bytes to parse.
    bytes.resize(got);
    return true;
}

}  // namespace

bool ReadNgaTextSource(const std::string& path, InputFile& in, Grid& grid, std::string& error)
{
    std::string text;
    if (!ReadWhole(path, in, text, error)) {
        return false;
    }
    TextNumbers numbers(text.data(), text.data() + text.size());
    NgaTextHeader header;
    if (!ReadNgaTextHeader(numbers, header)) {
        error = path + ": not a grid: " + NgaTextHeaderMissing;
        return false;
    }
    const double south = header.south;
    const double north = header.north;
    const double west = header.west;
    const double east = header.east;
    SourceLayout layout{};
    layout.dlat = header.dlat;
    layout.dlon = header.dlon;
    // Written as a negation so that NaN is refused too, and done before the divisions below.
    if (!(layout.dlat > 0) || !(layout.dlon > 0)) {
        error = path + ": spacing must be positive";
        return false;
    }
    layout.firstLat = north;
    layout.southFirst = false;
    layout.firstLon = west;
    // Both edges are nodes, hence the 1: from -90 to 90 by 0.25 is 720 steps and 721 rows.
    // Rounding keeps a quotient just under 720 from losing a row.
    layout.rows = std::lround((north - south) / layout.dlat) + 1;
    layout.cols = std::lround((east - west) / layout.dlon) + 1;
    NodePicker picker;
    if (!picker.Start(path, "NGA ASCII", layout, grid, error)) {
        return false;
    }
    std::vector<double> row(static_cast<std::size_t>(layout.cols));
    for (long r = 0; r < layout.rows; ++r) {
        // A row the picker does not want is parsed all the same, since text has no fixed width by
        // which to skip it.
        for (std::size_t c = 0; c < row.size(); ++c) {
            if (!numbers.Next(row[c])) {
                error = path + ": truncated or unreadable at value " + std::to_string(r * layout.cols + long(c) + 1) +
                        " of " + std::to_string(layout.rows * layout.cols);
                return false;
            }
        }
        if (picker.Wanted(r)) {
            picker.Take(r, [&](long col) { return row[static_cast<std::size_t>(col)]; });
        }
    }
    double extra;
    if (numbers.Next(extra)) {
        error = path + ": more values than the header's " + std::to_string(layout.rows * layout.cols);
        return false;
    }
    return picker.Finish(path, error);
}

}  // namespace geoidcalc::detail

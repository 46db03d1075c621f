/*
 * Reads a 16-bit PGM geoid source into a Grid without holding its samples whole. The header is
 * parsed and the file size checked against it, then a NodePicker is started with the layout and
 * the rows run from north to south. Each row is either skipped or decoded and handed to the
 * picker, whose Finish gives the verdict.
 */
#include "formats/Pgm.hpp"

#include "io/FileAccess.hpp"
#include "formats/NodePicker.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace geoidcalc::detail {

bool ReadPgmSource(const std::string& path, InputFile& in, Grid& grid, std::string& error)
{
    const std::uint64_t size = in.Size();
    const auto refuse = [&](const std::string& what) {
        error = path + ": " + what;
        return false;
    };
    // The header is read from the file's first bytes, then the samples
    // from where it ends.
    constexpr std::uint64_t HeaderBytesAtMost = 65536;
    std::vector<unsigned char> head(static_cast<std::size_t>(size < HeaderBytesAtMost ? size : HeaderBytesAtMost));
    PgmHeader header;
    std::string reason;
    if (!ReadExactly(in, head.data(), head.size())) {
        return refuse("truncated or malformed PGM header");
    }
    if (!ParsePgmHeader(head.data(), head.size(), header, reason)) {
        return refuse(reason);
    }
    // Usually a step backwards, as head has run past the header into the samples: a 400-byte
    // header in a large file gives 400 - 65536 = -65136.
    if (!in.Skip(static_cast<std::int64_t>(header.dataOffset) - static_cast<std::int64_t>(head.size()))) {
        return refuse("truncated or malformed PGM header");
    }
    const long width = header.width;
    const long height = header.height;
    const double offset = header.offset;
    const double scale = header.scale;
    const std::uint64_t data = header.dataOffset;
    // Cannot wrap: the parser keeps width and height below 10^9, so the sample bytes stay below 2
    // x 10^18.
    const std::uint64_t expected = data + std::uint64_t(width) * std::uint64_t(height) * 2;
    if (width <= 0 || height <= 1 || size != expected) {
        return refuse("truncated or overlong PGM: " + std::to_string(size) + " bytes, expected " +
                      std::to_string(expected) + " for " + std::to_string(width) + " x " + std::to_string(height));
    }
    SourceLayout layout{};
    layout.firstLat = 90.0;
    layout.southFirst = false;
    layout.firstLon = 0.0;
    // Both poles have a row but longitude 360 has no column, hence width here and height - 1
    // below: 1440 x 721 gives 0.25 degrees both ways.
    layout.dlon = 360.0 / static_cast<double>(width);
    layout.dlat = 180.0 / static_cast<double>(height - 1);
    layout.rows = height;
    layout.cols = width;
    NodePicker picker;
    if (!picker.Start(path, "PGM (offset " + Decimal(offset, 10) + ", scale " + Decimal(scale, 10) + ")",
                      layout, grid, error)) {
        return false;
    }
    std::vector<unsigned char> row(std::size_t(width) * 2);
    for (long r = 0; r < height; ++r) {
        if (!picker.Wanted(r)) {
            if (!in.Skip(static_cast<std::int64_t>(row.size()))) {
                return refuse("read failed in row " + std::to_string(r + 1));
            }
            continue;
        }
        if (!ReadExactly(in, row.data(), row.size())) {
            return refuse("read failed in row " + std::to_string(r + 1));
        }
        picker.Take(r, [&](long col) {
            // High byte first: 0x01 0x02 is 258. The NaN for 0 makes Take store a no-data node
            // without counting it as beyond range.
            const unsigned value = unsigned{row[2 * std::size_t(col)]} << 8 | row[2 * std::size_t(col) + 1];
            return value == 0 ? NAN : offset + scale * value;
        });
    }
    return picker.Finish(path, error);
}

}  // namespace geoidcalc::detail

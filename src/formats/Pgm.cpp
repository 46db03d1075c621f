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
    std::FILE* stream = in.Stream();
    const auto refuse = [&](const std::string& what) {
        error = path + ": " + what;
        return false;
    };
    char magic[2];
    if (!ReadExactly(in, magic, 2)) {
        return refuse("truncated or malformed PGM header");
    }
    long fields[3] = {};  // width, height, maxval
    double offset = NAN;
    double scale = NAN;
    int c = std::getc(stream);
    for (long& field : fields) {
        for (;;) {  // white space and comments
            if (c == '#') {
                std::string comment;
                while (c != EOF && c != '\n') {
                    comment.push_back(static_cast<char>(c));
                    c = std::getc(stream);
                }
                if (comment.rfind("# Offset ", 0) == 0) {
                    offset = std::strtod(comment.c_str() + 9, nullptr);
                } else if (comment.rfind("# Scale ", 0) == 0) {
                    scale = std::strtod(comment.c_str() + 8, nullptr);
                }
            } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
                c = std::getc(stream);
            } else {
                break;
            }
        }
        if (c < '0' || c > '9') {
            return refuse("truncated or malformed PGM header");
        }
        field = 0;
        while (c >= '0' && c <= '9' && field < 100'000'000) {
            field = field * 10 + (c - '0');
            c = std::getc(stream);
        }
    }
    // One white space character ends the header.
    const long width = fields[0];
    const long height = fields[1];
    if (fields[2] <= 255) {
        return refuse("8-bit samples (maxval " + std::to_string(fields[2]) + "): expected 16-bit");
    }
    if (std::isnan(offset) || std::isnan(scale)) {
        return refuse("no \"# Offset\" and \"# Scale\" comments in the header: not a geoid grid");
    }
    const std::uint64_t data = in.Position();
    const std::uint64_t expected = data + std::uint64_t(width) * std::uint64_t(height) * 2;
    if (width <= 0 || height <= 1 || size != expected) {
        return refuse("truncated or overlong PGM: " + std::to_string(size) + " bytes, expected " +
                      std::to_string(expected) + " for " + std::to_string(width) + " x " + std::to_string(height));
    }
    SourceLayout layout{};
    layout.firstLat = 90.0;
    layout.southFirst = false;
    layout.firstLon = 0.0;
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
            const unsigned value = unsigned{row[2 * std::size_t(col)]} << 8 | row[2 * std::size_t(col) + 1];
            return value == 0 ? NAN : offset + scale * value;
        });
    }
    return picker.Finish(path, error);
}

}  // namespace geoidcalc::detail

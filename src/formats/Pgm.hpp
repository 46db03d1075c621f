#pragma once
// PGM as GeographicLib writes geoid grids: "P5", then width, height and
// maxval (above 255: 16-bit big-endian samples), with "# Offset" and
// "# Scale" comments in the header; rows from 90 to -90, columns from
// longitude 0, 360 / width degrees apart. Height = offset + scale x value;
// the value 0 marks a node without data.
//
// Recognised by its magic, "P5" and white space.

#include "formats/Format.hpp"

#include <cmath>
#include <cstdlib>
#include <string>

namespace geoidcalc::detail {

inline bool RecognisePgm(const unsigned char* data, std::uint64_t size)
{
    if (size < 3 || data[0] != 'P' || data[1] != '5') {
        return false;
    }
    const unsigned char c = data[2];
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// The header as GeographicLib writes it.
struct PgmHeader {
    long width = 0;
    long height = 0;
    long maxval = 0;
    std::size_t dataOffset = 0;  // bytes before the first sample
    double offset = NAN;         // "# Offset"
    double scale = NAN;          // "# Scale"
    std::string description;     // "# Description", or ""
};

// Reads the header from the first size bytes of a file: "P5", width,
// height and maxval with white space and comment lines between, and one
// white space character after maxval. False with the reason.
inline bool ParsePgmHeader(const unsigned char* data, std::size_t size, PgmHeader& header, std::string& reason)
{
    const char* const malformed = "truncated or malformed PGM header";
    if (size < 2 || data[0] != 'P' || data[1] != '5') {
        reason = malformed;
        return false;
    }
    std::size_t at = 2;
    const auto number = [](const std::string& text, double& value) {
        char* end = nullptr;
        const double parsed = std::strtod(text.c_str(), &end);
        if (end != text.c_str()) {
            value = parsed;
        }
    };
    long* const fields[] = {&header.width, &header.height, &header.maxval};
    for (long* field : fields) {
        for (;;) {  // white space and comments
            if (at < size && data[at] == '#') {
                const std::size_t start = at;
                while (at < size && data[at] != '\n') {
                    ++at;
                }
                // Enough of a comment for its keyword and value: a file that
                // is one long comment costs no copy of itself.
                const std::size_t kept = at - start < 1024 ? at - start : 1024;
                const std::string comment(reinterpret_cast<const char*>(data) + start, kept);
                if (comment.rfind("# Offset ", 0) == 0) {
                    number(comment.substr(9), header.offset);
                } else if (comment.rfind("# Scale ", 0) == 0) {
                    number(comment.substr(8), header.scale);
                } else if (comment.rfind("# Description ", 0) == 0) {
                    header.description = comment.substr(14);
                }
            } else if (at < size && (data[at] == ' ' || data[at] == '\t' || data[at] == '\r' || data[at] == '\n')) {
                ++at;
            } else {
                break;
            }
        }
        if (at >= size || data[at] < '0' || data[at] > '9') {
            reason = malformed;
            return false;
        }
        *field = 0;
        while (at < size && data[at] >= '0' && data[at] <= '9' && *field < 100'000'000) {
            *field = *field * 10 + (data[at] - '0');
            ++at;
        }
    }
    if (at >= size) {  // one white space character ends the header
        reason = malformed;
        return false;
    }
    header.dataOffset = at + 1;
    if (header.maxval <= 255) {
        reason = "8-bit samples (maxval " + std::to_string(header.maxval) + "): expected 16-bit";
        return false;
    }
    if (std::isnan(header.offset) || std::isnan(header.scale)) {
        reason = "no \"# Offset\" and \"# Scale\" comments in the header: not a geoid grid";
        return false;
    }
    return true;
}

inline constexpr GridFormatFace PgmFormat{
    "PGM",
    RecognisePgm,
    "a PGM image, not a converted grid (make a GTX of its model, then convert that with geoidgrid convert)",
    "a PGM image, not a converted grid (geoidgrid convert reads it directly)",
};

// Read a row at a time.
bool ReadPgmSource(const std::string& path, InputFile& in, Grid& grid, std::string& error);

}  // namespace geoidcalc::detail

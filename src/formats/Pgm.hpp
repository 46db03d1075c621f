#pragma once
// PGM as GeographicLib writes geoid grids: "P5", then width, height and
// maxval (above 255: 16-bit big-endian samples), with "# Offset" and
// "# Scale" comments in the header; rows from 90 to -90, columns from
// longitude 0, 360 / width degrees apart. Height = offset + scale x value;
// the value 0 marks a node without data.
//
// Recognised by its magic, "P5" and white space.

#include "formats/Format.hpp"

namespace geoidcalc::detail {

inline bool RecognisePgm(const unsigned char* data, std::uint64_t size)
{
    if (size < 3 || data[0] != 'P' || data[1] != '5') {
        return false;
    }
    const unsigned char c = data[2];
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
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

#pragma once
// GTX, PROJ's vertical grid format: a 40-byte big-endian header (south,
// west, dlat, dlon as doubles; rows, columns as int32), then rows x columns
// big-endian float32 heights in metres, rows from south to north, -88.8888
// for a node without data.
//
// Recognised by a header of 0 < rows, columns <= 100000, finite doubles and
// a file size of exactly 40 + 4 * rows * columns: a converted grid, at
// 2076480 bytes, has that only with a header of matching rows and columns.

#include "formats/Format.hpp"

#include <cstring>

namespace geoidcalc::detail {

// Big-endian fields of the header.
inline std::uint32_t BigEndian32(const unsigned char* p)
{
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

inline double BigEndianDouble(const unsigned char* p)
{
    const std::uint64_t bits = std::uint64_t{BigEndian32(p)} << 32 | BigEndian32(p + 4);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

inline float BigEndianFloat(const unsigned char* p)
{
    const std::uint32_t bits = BigEndian32(p);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// The header's fields.
inline constexpr std::size_t GtxHeaderBytes = 40;
struct GtxHeader {
    double south, west, dlat, dlon;
    std::int32_t rows, cols;
};
inline GtxHeader ReadGtxHeader(const unsigned char* p)
{
    return {BigEndianDouble(p),
            BigEndianDouble(p + 8),
            BigEndianDouble(p + 16),
            BigEndianDouble(p + 24),
            static_cast<std::int32_t>(BigEndian32(p + 32)),
            static_cast<std::int32_t>(BigEndian32(p + 36))};
}

// The value GTX writes for a node without data, and the test for it (NOAA's
// files hold it to float rounding).
inline constexpr float GtxNoData = -88.8888f;
inline bool IsGtxNoData(float metres)
{
    return metres - GtxNoData < 1e-4f && GtxNoData - metres < 1e-4f;
}

inline bool RecogniseGtx(const unsigned char* data, std::uint64_t size)
{
    if (size < GtxHeaderBytes) {
        return false;
    }
    constexpr std::int32_t MaxSide = 100000;
    const GtxHeader h = ReadGtxHeader(data);
    if (h.rows <= 0 || h.rows > MaxSide || h.cols <= 0 || h.cols > MaxSide) {
        return false;
    }
    for (const double d : {h.south, h.west, h.dlat, h.dlon}) {
        if (!(d - d == 0.0)) {  // NaN or infinity: no GTX header
            return false;
        }
    }
    return GtxHeaderBytes + 4 * std::uint64_t(h.rows) * std::uint64_t(h.cols) == size;
}

inline constexpr GridFormatFace GtxFormat{
    "GTX",
    RecogniseGtx,
    "a GTX file, not a converted grid (convert it with geoidgrid convert)",
    nullptr,
};

// Read a row at a time.
bool ReadGtxSource(const std::string& path, InputFile& in, Grid& grid, std::string& error);

// The grid as a GTX: first node (-90, -180), 0.25 degrees, rows south to
// north, float32 metres, -88.8888 for no data. Through ReplaceFile
// (io/FileAccess.hpp), like WriteGridFile.
bool WriteGtxGrid(const std::string& path, const Grid& grid, std::string& error);

}  // namespace geoidcalc::detail

#pragma once
// GTX, NGS .bin and PGM files made byte by byte from their published
// layouts, for the readers' tests and the fuzz seeds.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace geoidcalc::detail::test {

struct RawHeader {
    double south, west, dlat, dlon;
    std::int32_t rows, cols;
};

// value's bytes in the order asked, appended to out.
template <typename T>
void PutBytes(std::string& out, T value, bool bigEndian)
{
    unsigned char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    const std::uint16_t one = 1;
    unsigned char first;
    std::memcpy(&first, &one, 1);
    const bool hostLittle = first == 1;
    for (std::size_t i = 0; i < sizeof(T); ++i) {
        out.push_back(static_cast<char>(bytes[hostLittle == bigEndian ? sizeof(T) - 1 - i : i]));
    }
}

// GTX: south, west, dlat, dlon, rows, columns big-endian, then the nodes as
// big-endian float32, rows from the south (values in that order).
inline std::string GtxBytes(const RawHeader& h, const std::vector<float>& values)
{
    std::string out;
    for (const double d : {h.south, h.west, h.dlat, h.dlon}) {
        PutBytes(out, d, true);
    }
    PutBytes(out, h.rows, true);
    PutBytes(out, h.cols, true);
    for (const float v : values) {
        PutBytes(out, v, true);
    }
    return out;
}

// NGS .bin: south, west, dlat, dlon (float64), rows, columns, kind (int32),
// then float32 nodes from the south row; all in one byte order.
inline std::string NgsBytes(const RawHeader& h, const std::vector<float>& values, bool bigEndian,
                            std::int32_t kind = 1)
{
    std::string out;
    for (const double d : {h.south, h.west, h.dlat, h.dlon}) {
        PutBytes(out, d, bigEndian);
    }
    PutBytes(out, h.rows, bigEndian);
    PutBytes(out, h.cols, bigEndian);
    PutBytes(out, kind, bigEndian);
    for (const float v : values) {
        PutBytes(out, v, bigEndian);
    }
    return out;
}

// GeographicLib's PGM: "P5", comments, width height, maxval 65535, then
// 16-bit big-endian samples, rows from the north (samples in file order).
inline std::string PgmBytes(int width, int height, const std::string& comments,
                            const std::vector<std::uint16_t>& samples)
{
    std::string out = "P5\n" + comments + std::to_string(width) + " " + std::to_string(height) + "\n65535\n";
    for (const std::uint16_t s : samples) {
        PutBytes(out, s, true);
    }
    return out;
}

}  // namespace geoidcalc::detail::test

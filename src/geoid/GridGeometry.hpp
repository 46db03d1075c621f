#pragma once
// The global geoid grid: nodes every 0.25 degrees in latitude and longitude.
//
// Node (row, col) is 1-based:
//   row 1 is the north pole (latitude 90), row 721 the south pole (-90);
//   col 1 is longitude -180 (western-most), col 1440 is 179.75.
// There is no column at +180: the grid does not repeat its first column.
//
// The grid file is a bare array of signed 16-bit little-endian values in
// centimetres, rows north to south, each row west to east, no header.
// NoDataSample marks a node without data.

#include <cstddef>
#include <cstdint>

namespace geoidcalc::detail {

inline constexpr std::int32_t GridRows = 721;
inline constexpr std::int32_t GridColumns = 1440;
inline constexpr std::int64_t GridFileBytes = std::int64_t{GridRows} * GridColumns * 2;  // 2076480
inline constexpr std::int16_t NoDataSample = 32767;

// A node's value as stored: signed 16-bit little-endian, two bytes at p.
inline std::int16_t DecodeNode(const unsigned char* p)
{
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | p[1] << 8));
}

inline void EncodeNode(std::int16_t value, unsigned char* p)
{
    const auto v = static_cast<std::uint16_t>(value);
    p[0] = static_cast<unsigned char>(v & 0xFF);
    p[1] = static_cast<unsigned char>(v >> 8);
}

// A node's height in metres (NoDataSample aside): value / 100, correctly
// rounded, without a division (a division costs a tenth of a batch's time).
// 1/100 is split as CentimetreHigh + CentimetreLow: the high part is 1/100
// cut to 24 significant bits, so value · CentimetreHigh (at most 16 + 24
// bits) is exact, and the low part is 1/100 − CentimetreHigh rounded. The
// sum of the two products rounds to value / 100 for every 16-bit value: a
// finite claim, checked for all 65 536 of them by the tests.
inline constexpr double CentimetreHigh = 0x1.47ae14p-7;
inline constexpr double CentimetreLow = 0x1.eb851eb851eb8p-33;

inline double MetresFromNode(std::int16_t value)
{
    const double v = value;
    return v * CentimetreHigh + v * CentimetreLow;
}

// Angles in decimal degrees, latitude positive north, longitude positive east.
// The valid area [southLat, northLat] x [westLon, eastLon] has inclusive
// bounds; in longitude it stops half a spacing inside the first and the last
// column, so a point's nearest node is never in column 1, and in column 1440
// only at eastLon itself.
struct GridGeometry {
    double latSpacing = 0.25;
    double lonSpacing = 0.25;
    double northLat = 90.0;
    double southLat = -90.0;
    double westLon = -179.875;
    double eastLon = 0.0;         // 179.625, set by the constructor
    std::int32_t rowIntervals = 720;
    std::int32_t colIntervals = 0;  // 1439, set by the constructor

    GridGeometry();

    // Latitude and longitude of row and col.
    double RowLatitude(std::int32_t row) const { return 90.0 - (row - 1) * latSpacing; }
    double ColumnLongitude(std::int32_t col) const { return (col - 1) * lonSpacing - 180.0; }

    // Byte offset of node (row, col) in the grid file.
    std::ptrdiff_t NodeOffset(std::int32_t row, std::int32_t col) const
    {
        return 2 * (static_cast<std::ptrdiff_t>(row - 1) * (colIntervals + 1) + (col - 1));
    }
};

}  // namespace geoidcalc::detail

#pragma once
// Files of other grid formats that users copy in place of a converted grid.
//
// The grid file is a bare array of int16 values, so any bytes "are" a grid;
// only signatures that no real grid can have are recognised here:
//
//   GTX     40-byte big-endian header (lat0, lon0, dlat, dlon as doubles,
//           rows, cols as int32) with 0 < rows, cols <= 100000 and a file
//           size of exactly 40 + 4 * rows * cols
//   TIFF    "II*\0", "MM\0*" (classic), "II+\0", "MM\0+" (BigTIFF)
//   PGM     "P5" and white space
//   text    a first line of six decimal numbers separated by blanks (the
//           header of NGA's ASCII grids: south north west east dlat dlon)
//   floats  the grid's nodes as raw 32-bit or 64-bit floats: a file of
//           exactly two or four times the grid's size (a longer grid file
//           of int16 nodes is otherwise accepted, whatever its length)
//
// A real grid starts with the north-pole row, 1440 copies of one value: its
// first bytes repeat with period 2, which none of the signatures above does
// (the TIFF and PGM magics break the period, and a period-2 text has no line
// of six numbers). The GTX test needs an exact size that a grid file, at
// 2076480 bytes, would have only with a header of matching rows and columns.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

enum class GridFileFormat {
    Grid,  // nothing else recognised: taken as the program's grid
    Gtx,
    Tiff,
    Pgm,
    Text,
    Float32,
    Float64,
};

// The format of a file of size bytes whose first bytes are at data
// (at least min(size, RecognitionBytes) of them).
inline constexpr std::size_t RecognitionBytes = 256;
GridFileFormat RecogniseGridFile(const unsigned char* data, std::uint64_t size);

// "a GTX file, not a converted grid (convert it with geoidgrid convert)" and
// the like: what the file is and how to fix it. Empty for GridFileFormat::Grid.
const char* ForeignGridReason(GridFileFormat format);

// Why a grid file of size bytes, whose first bytes are at data (null when
// size is 0), is refused whole: an empty file, a file of another grid
// format, or one shorter than the full grid. None, with reason untouched,
// for a usable grid (a longer one is).
enum class GridRefusal { None, Empty, OtherFormat, TooShort };
GridRefusal CheckGridFile(const unsigned char* data, std::uint64_t size, std::string& reason);

// Big-endian fields of the headers of other formats.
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

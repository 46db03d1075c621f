#pragma once
// Files of other grid formats that users copy in place of a converted grid.
//
// The grid file is a bare array of int16 values, so any bytes "are" a grid;
// only signatures that no real grid can have are recognised: those of the
// formats in src/formats/FormatList.hpp (GTX, GeoTIFF, PGM, NGA text, raw
// 32-bit and 64-bit floats), each described in its own header there.

#include "formats/FormatList.hpp"

#include <cstddef>
#include <cstdint>
#include <string>

namespace geoidcalc::detail {

enum class GridFileFormat {
#define GEOID_GRID_FORMAT(id, face, ...) id,
    GEOID_GRID_FORMATS(GEOID_GRID_FORMAT)
#undef GEOID_GRID_FORMAT
};

// The format of a file of size bytes whose first bytes are at data
// (at least min(size, RecognitionBytes) of them): Grid when no other
// format recognises it.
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

// What a geoid is. The geoid lies within about -107 m and +86 m of the
// ellipsoid everywhere, in every model: no geoid reaches +-150 m, and a grid
// with a node beyond +-200 m holds no geoid at all (any file of the right
// size "is" a grid in this headerless layout: a library, an image, a dump).
inline constexpr std::int16_t GeoidReachCentimetres = 15000;  // geoidgrid info warns beyond it
inline constexpr std::int16_t GeoidLimitCentimetres = 20000;  // the grid is refused beyond it

// Whether every node of the full grid at data (GridFileBytes bytes) is a
// geoid's: within +-GeoidLimitCentimetres, or NoDataSample. When not, reason
// names the first node that is not (in the file's order): its row and
// column, latitude and longitude, and its value. The program itself takes
// any bytes; the library, geoidheight and geoidgrid refuse such a grid.
bool IsGeoidGrid(const unsigned char* data, std::string& reason);

}  // namespace geoidcalc::detail

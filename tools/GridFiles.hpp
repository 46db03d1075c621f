#pragma once
// Reading and writing whole geoid grids for the geoidgrid tool.
//
// A Grid holds the program's layout: GridRows x GridColumns values in
// centimetres, row 1 (north pole) first, each row from -180 to 179.75.

#include "geoid/GridGeometry.hpp"
#include "io/GridCopy.hpp"

#include <cstdint>
#include <string>
#include <vector>

struct Grid {
    std::vector<std::int16_t> values;  // row-major, (row - 1) * GridColumns + (col - 1)
    std::int64_t noData = 0;           // nodes set to NoDataSample by the conversion
    std::string source;                // the source's layout, when converted from one

    std::int16_t At(int row, int col) const
    {
        return values[static_cast<std::size_t>(row - 1) * GridColumns + static_cast<std::size_t>(col - 1)];
    }
};

// Metres to centimetres, rounded to the nearest with halves away from zero.
// NaN and values outside -32768 .. 32766 cm become NoDataSample.
std::int16_t CentimetresFromMetres(double metres, bool& noData);

// A global source grid converted into the program's layout: GTX, NGA ASCII
// (text starting with a number), GeoTIFF, or GeographicLib's 16-bit PGM, of
// 0.25 degrees or a finer spacing whose nodes include the 15' nodes (those
// are taken as they are). False with a message naming the file and the
// reason.
bool ReadSourceGrid(const std::string& path, Grid& grid, std::string& error);

// The grid as a GTX (PROJ's vertical grid layout): first node (-90, -180),
// 0.25 degrees, rows south to north, float32 metres, -88.8888 for no data.
bool WriteGtxGrid(const std::string& path, const Grid& grid, std::string& error);

// The program's grid file: refused, as the program refuses it, when it is a
// file of another grid format or shorter than the full grid, and, without
// waiting for it, when it is not a regular file; a longer file is read up to
// the full grid. otherFormat, when not null, tells whether the
// refusal was for a file of another grid format.
bool ReadGridFile(const std::string& path, Grid& grid, std::string& error, bool* otherFormat = nullptr);

// Why the grid file at path was refused, for a message: "PATH: reason". A
// TIFF or PGM source is named as one that geoidgrid convert reads.
std::string GridFileRefusal(const std::string& path, const GridCopyFailure& failure);

// Writes the grid to path through ReplaceFile (FileAccess.hpp), so an
// existing file is replaced only by a complete grid.
bool WriteGridFile(const std::string& path, const Grid& grid, std::string& error);

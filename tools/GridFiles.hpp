#pragma once
// Reading and writing whole geoid grids for the geoidgrid tool.

#include "formats/Format.hpp"
#include "formats/SourceGrid.hpp"
#include "io/GridCopy.hpp"

#include <cstdint>
#include <string>

namespace geoidcalc::detail {

// A global source grid converted into the program's layout: a file of a
// format in src/formats/FormatList.hpp that has a reading face (GTX, NGA
// ASCII, GeoTIFF, GeographicLib's 16-bit PGM), recognised as the program
// recognises it, of 0.25 degrees or a finer spacing whose nodes include the
// 15' nodes (those are taken as they are). False with a message naming the
// file and the reason.
bool ReadSourceGrid(const std::string& path, Grid& grid, std::string& error);

// The program's grid file: refused, as the program refuses it, when it is a
// file of another grid format or shorter than the full grid, and, without
// waiting for it, when it is not a regular file; a longer file is read up to
// the full grid. otherFormat, when not null, tells whether the
// refusal was for a file of another grid format.
bool ReadGridFile(const std::string& path, Grid& grid, std::string& error, bool* otherFormat = nullptr);

// Why the grid file at path was refused, for a message: "PATH: reason". A
// source that geoidgrid convert reads itself (GeoTIFF, PGM) is named as one.
std::string GridFileRefusal(const std::string& path, const GridCopyFailure& failure);

// Writes the grid to path through ReplaceFile (io/FileAccess.hpp), so an
// existing file is replaced only by a complete grid.
bool WriteGridFile(const std::string& path, const Grid& grid, std::string& error);

// geoidgrid export: the writing face of the format (FormatList.hpp) whose
// file name ends path ends with; null for none.
WriteGrid* ExportWriter(const std::string& path);
// The file name ends that export names, each format's first in alphabetical
// order: ".gtx or .tif".
std::string ExportExtensions();

}  // namespace geoidcalc::detail

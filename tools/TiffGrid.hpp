#pragma once
// GeoTIFF sources and export, through libtiff and libgeotiff. Built when
// both are found (GEOIDGRID_HAVE_TIFF); otherwise these say so and fail.

#include "FileAccess.hpp"
#include "GridFiles.hpp"

#include <string>

// A global GeoTIFF grid (one band of float32 or int16, in metres, or with a
// GDAL scale and offset), georeferenced by tie point and pixel scale,
// PixelIsArea or PixelIsPoint, strips or tiles, GDAL_NODATA for no data; of
// 0.25 degrees or a finer spacing whose nodes include the 15' nodes. Read a
// row (or a row of tiles) at a time, from file (open on path). A header whose
// rows or tiles would not fit in memory, or which claims more pixels than the
// file can hold, is refused before anything is allocated.
bool ReadTiffSource(const std::string& path, InputFile& file, Grid& grid, std::string& error);

// The grid as a GeoTIFF: float32 metres, PixelIsPoint with its first node at
// (90, -180), GDAL_NODATA -88.8888, deflate. Through ReplaceFile, like
// WriteGridFile.
bool WriteTiffGrid(const std::string& path, const Grid& grid, std::string& error);

#pragma once
// GeoTIFF, read and written through libtiff and libgeotiff. geoidgrid is
// built with them when both are found (GEOIDGRID_HAVE_TIFF); otherwise its
// reading and writing say so and fail.
//
// Recognised by the TIFF magic: "II*\0", "MM\0*" (classic), "II+\0",
// "MM\0+" (BigTIFF).

#include "formats/Format.hpp"

#include <cstring>

namespace geoidcalc::detail {

inline bool RecogniseTiff(const unsigned char* data, std::uint64_t size)
{
    if (size < 4) {
        return false;
    }
    for (const char* magic : {"II*\0", "MM\0*", "II+\0", "MM\0+"}) {
        if (std::memcmp(data, magic, 4) == 0) {
            return true;
        }
    }
    return false;
}

inline constexpr GridFormatFace TiffFormat{
    "GeoTIFF",
    RecogniseTiff,
    "a TIFF file, not a converted grid (make a GTX of it with gdal_translate -of GTX, then convert that with "
    "geoidgrid convert)",
    "a TIFF file, not a converted grid (geoidgrid convert reads it directly)",
};

// A global GeoTIFF grid (one band of float32 or int16, in metres, or with a
// GDAL scale and offset), georeferenced by tie point and pixel scale,
// PixelIsArea or PixelIsPoint, strips or tiles, GDAL_NODATA for no data; of
// 0.25 degrees or a finer spacing whose nodes include the 15' nodes. Read a
// row (or a row of tiles) at a time, from in (open on path). A header whose
// rows or tiles would not fit in memory, or which claims more pixels than the
// file can hold, is refused before anything is allocated.
bool ReadTiffSource(const std::string& path, InputFile& in, Grid& grid, std::string& error);

// The grid as a GeoTIFF: float32 metres, PixelIsPoint with its first node at
// (90, -180), GDAL_NODATA -88.8888, deflate. Through ReplaceFile
// (io/FileAccess.hpp), like WriteGridFile.
bool WriteTiffGrid(const std::string& path, const Grid& grid, std::string& error);

}  // namespace geoidcalc::detail

#pragma once
// GeoTIFF grids as PROJ and GDAL write them (PROJ's geodetic TIFF grids, and
// any one-band geographic GeoTIFF), read through libtiff when the build has
// it (GEOIDCALC_HAVE_TIFF); without it such a file is still recognised, and
// refused as one this build cannot read.
//
// What is read: the first sample of the first image; strips or tiles, any
// compression and predictor libtiff decodes; float32, float64, int16,
// uint16, int32 or uint32 samples, with GDAL's scale and offset (GDAL
// metadata items SCALE and OFFSET of sample 0) and its no-data value
// (GDAL_NODATA, compared with the raw sample); the georeferencing from the
// tie point and pixel scale, or from a transformation without rotation,
// PixelIsArea (the default) or PixelIsPoint. Rows may run north to south
// (as usual) or south to north.
//
// Opening reads the header only. Blocks (tiles, or strips) are decoded when
// a node in them is first read, into a cache that all threads share, bounded
// in bytes (TiffCacheBytes); least recently used blocks go first. A block
// that libtiff cannot decode (damaged data) reads as no data, and a block
// the file leaves out (GDAL's sparse files) too.
//
// The model's name comes from the metadata: target_crs_epsg_code 3855 is
// EGM2008, 5773 EGM96, 5798 EGM84; else the name of the vertical CRS in
// target_crs_wkt (or of the vertical GeoKey's EPSG code among those), without
// " height"; else none.

#include "model/ModelGrid.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace geoidcalc::detail {

// Decoded blocks kept for all threads of one grid, in bytes (float32 metres
// as floats, other samples as doubles): a 10-degree box of a 1' grid takes
// at most 16 tiles of 256 x 256 (4 MiB), or its 600 rows as strips of one
// row (52 MiB), so 64 MiB keeps such a box resident and stays far below the
// memory a 1e6-point conversion may use. Each thread also keeps the last
// few blocks it read (at most 8 MiB).
inline constexpr std::size_t TiffCacheBytes = 64u << 20;

// The most one block (a tile, or a strip) may take decoded, as doubles: a
// larger block (a huge single strip, compressed) is refused at open rather
// than decoded whole. 16 MiB holds 97 rows of a 1' global grid.
inline constexpr std::size_t TiffMaxBlockBytes = 16u << 20;

// GDAL's metadata as its GDAL_METADATA tag holds it, <GDALMetadata><Item
// name="SCALE" sample="0" role="scale">0.01</Item>...</GDALMetadata>: the
// items of sample 0 and of the whole image, by name (GDAL's SCALE, OFFSET,
// UNITTYPE; PROJ's TYPE, target_crs_epsg_code, ...), their text unescaped.
class GdalMetadata {
public:
    explicit GdalMetadata(const std::string& xml);
    // The first item named name, or null.
    const std::string* Find(const char* name) const;

private:
    struct Item {
        std::string name;
        std::string value;
    };
    std::vector<Item> items;
};

bool ClaimsTiffGrid(const unsigned char* head, std::size_t headSize, std::uint64_t fileSize);
std::unique_ptr<const ModelGrid> OpenTiffGrid(const std::string& path, ModelFailure& failure);
// The same with a cache of cacheBytes instead of TiffCacheBytes (for tests
// that watch blocks evicted on small files).
std::unique_ptr<const ModelGrid> OpenTiffGrid(const std::string& path, ModelFailure& failure, std::size_t cacheBytes);

}  // namespace geoidcalc::detail

/*
 * Converts between GeoTIFF files and the grid through libtiff and libgeotiff, or refuses both
 * directions when built without them. Reading checks what the header claims before sizing any
 * pixel buffer, works out the position of pixel (0, 0), then hands the wanted rows to a NodePicker
 * as metres, with NaN for no data. Writing stores the whole grid as float32 metres in a temporary
 * file handled by ReplaceFile. Both directions share the thread's tiffMessage: it is cleared at
 * the start, filled by the error handler, and added to the refusals that a libtiff failure may
 * explain.
 */
#include "formats/GeoTiff.hpp"

#include "io/FileAccess.hpp"
#include "formats/NodePicker.hpp"
#include "model/TiffGrid.hpp"  // GdalMetadata

#ifdef GEOIDGRID_HAVE_TIFF

#include <geotiff/geo_normalize.h>
#include <geotiff/geotiff.h>
#include <geotiff/geovalues.h>
#include <geotiff/xtiffio.h>
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#ifndef _WIN32
#include <unistd.h>
#endif
#endif

namespace geoidcalc::detail {

#ifdef GEOIDGRID_HAVE_TIFF

namespace {

// libtiff reports through handlers; the last message becomes the reason.
thread_local std::string tiffMessage;

// Each error replaces the one before it, so a caller that quotes tiffMessage gives the latest one
// only.
void KeepMessage(const char* module, const char* format, va_list args)
{
    // vsnprintf cuts a longer message to 511 characters and still terminates it.
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    tiffMessage = module != nullptr ? std::string(module) + ": " + text : text;
}

// Warnings must not reach tiffMessage: WriteTiffGrid takes any text there after closing as a
// failed write.
void Ignore(const char*, const char*, va_list) {}

// libtiff's handlers belong to the whole process, and setting one returns its predecessor, which
// the destructor puts back. Declare this before the TiffFile: destruction runs in reverse, so the
// file is closed while these handlers are still in place.
struct Handlers {
    TIFFErrorHandler error;
    TIFFErrorHandler warning;
    Handlers() : error(TIFFSetErrorHandler(KeepMessage)), warning(TIFFSetWarningHandler(Ignore)) {}
    ~Handlers()
    {
        TIFFSetErrorHandler(error);
        TIFFSetWarningHandler(warning);
    }
};

// Owns both handles on every way out. The GTIF refers to the TIFF, so it goes first. A null handle
// is skipped, which covers a failed open and lets WriteTiffGrid release the handles itself and
// null them.
struct TiffFile {
    TIFF* tif = nullptr;
    GTIF* gtif = nullptr;
    ~TiffFile()
    {
        if (gtif != nullptr) {
            GTIFFree(gtif);
        }
        if (tif != nullptr) {
            XTIFFClose(tif);
        }
    }
};

// The most a row of tiles, a tile or a row of pixels may take in memory: far
// above any global geoid grid (a 1' float32 grid in tiles 512 rows high
// takes 44 MB a row of tiles), far below what a bogus header can claim.
constexpr std::uint64_t MaxBufferBytes = 256u << 20;

}  // namespace

// The steps run from cheap to costly: sample type, claimed sizes, georeferencing, and only then
// buffers and pixels. A false return carries a message that starts with path wherever refuse
// builds it.
bool ReadTiffSource(const std::string& path, InputFile& source, Grid& grid, std::string& error)
{
    const Handlers handlers;
    tiffMessage.clear();
    const auto refuse = [&](const std::string& what) {
        error = path + ": " + what;
        return false;
    };
    TiffFile file;
#ifdef _WIN32
    (void)source;
    file.tif = XTIFFOpen(path.c_str(), "r");
#else
    // The file already opened and found regular, not path anew.
    const int fd = ::dup(::fileno(source.Stream()));
    // A duplicate shares its file offset with the original, so it is wound back to the start for
    // libtiff. The duplicate is needed because XTIFFClose closes the descriptor it was given,
    // while source keeps its own.
    if (fd >= 0 && ::lseek(fd, 0, SEEK_SET) == 0) {
        file.tif = XTIFFFdOpen(fd, path.c_str(), "r");
    }
    // libtiff takes over the descriptor only when the open succeeds; after a failure it is still
    // ours to close.
    if (file.tif == nullptr && fd >= 0) {
        ::close(fd);
    }
#endif
    if (file.tif == nullptr) {
        return refuse("not a readable TIFF" + (tiffMessage.empty() ? "" : " (" + tiffMessage + ")"));
    }
    TIFF* tif = file.tif;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint16_t samples = 1;
    std::uint16_t bits = 0;
    // A file without the sample format tag counts as unsigned, so 16-bit samples must be declared
    // signed to be accepted below.
    std::uint16_t format = SAMPLEFORMAT_UINT;
    std::uint16_t planar = PLANARCONFIG_CONTIG;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    const bool isFloat = format == SAMPLEFORMAT_IEEEFP && bits == 32;
    const bool isInt16 = format == SAMPLEFORMAT_INT && bits == 16;
    if (samples != 1 || !(isFloat || isInt16)) {
        return refuse("sample type of " + std::to_string(samples) + " x " + std::to_string(bits) + " bits (format " +
                      std::to_string(format) + "): expected one band of float32 or int16");
    }

    // What the header claims, against what memory and the file can take.
    const std::uint64_t sampleBytes = bits / 8;
    // Widened before multiplying: a 32-bit width times 4 bytes can pass 32 bits.
    const std::uint64_t rowBytes = std::uint64_t{width} * sampleBytes;
    const auto pixels = [](std::uint64_t w, std::uint64_t h) {
        return std::to_string(w) + " x " + std::to_string(h) + " pixels";
    };
    if (TIFFIsTiled(tif)) {
        std::uint32_t tileWidth = 0;
        std::uint32_t tileLength = 0;
        TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tileWidth);
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &tileLength);
        const std::uint64_t tileBytes = std::uint64_t{tileWidth} * tileLength * sampleBytes;
        const std::uint64_t bandBytes = std::uint64_t{tileLength} * rowBytes;
        // Both sizes are tested because either can be the larger: a tile may be wider than the
        // image. For float32 tiles of 256 x 256 in an image 21600 wide, a tile takes 262144 bytes
        // and a row of tiles 22118400, both within the limit of 268435456.
        if (tileBytes > MaxBufferBytes || bandBytes > MaxBufferBytes) {
            return refuse("tiles of " + pixels(tileWidth, tileLength) + " in an image of " + pixels(width, height) +
                          ": a row of tiles would take " + std::to_string(std::max(tileBytes, bandBytes) >> 20) +
                          " MiB, too large for a global grid source (at most " +
                          std::to_string(MaxBufferBytes >> 20) + " MiB)");
        }
    } else if (rowBytes > MaxBufferBytes) {
        return refuse("rows of " + std::to_string(width) + " pixels: too large for a global grid source");
    }
    std::uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    // Dividing the file size avoids a product that could overflow, and height > 0 guards the
    // division. For 1440 x 721 float32 a row takes 5760 bytes; a file of 4000000 bytes leaves 5547
    // a row, so it is refused. Compressed data may rightly be smaller than its pixels, so it is
    // not tested.
    if (compression == COMPRESSION_NONE && height > 0 && rowBytes > source.Size() / height) {
        return refuse(pixels(width, height) + " of " + std::to_string(sampleBytes) +
                      " bytes, uncompressed: more than the file's " + std::to_string(source.Size()) +
                      " bytes can hold");
    }

    std::uint16_t count = 0;
    double* scale = nullptr;
    double* tie = nullptr;
    // The second call overwrites count, so each count is tested straight after its own call. The
    // code below reads scale[0] and scale[1], and tie up to tie[4].
    if (!TIFFGetField(tif, TIFFTAG_GEOPIXELSCALE, &count, &scale) || count < 2 ||
        !TIFFGetField(tif, TIFFTAG_GEOTIEPOINTS, &count, &tie) || count < 6) {
        return refuse("no GeoTIFF georeferencing (tie point and pixel scale)");
    }
    file.gtif = GTIFNew(tif);
    // These defaults stand when the keys are absent or GTIFNew fails: geographic coordinates, with
    // pixels as areas.
    unsigned short rasterType = RasterPixelIsArea;
    unsigned short modelType = ModelTypeGeographic;
    if (file.gtif != nullptr) {
        GTIFKeyGet(file.gtif, GTRasterTypeGeoKey, &rasterType, 0, 1);
        GTIFKeyGet(file.gtif, GTModelTypeGeoKey, &modelType, 0, 1);
    }
    if (modelType != ModelTypeGeographic) {
        return refuse("not in geographic coordinates (GeoTIFF model type " + std::to_string(modelType) + ")");
    }
    // Pixel (0, 0): its corner for PixelIsArea, its centre for PixelIsPoint.
    const double dx = scale[0];
    const double dy = scale[1];
    // The tie point sets pixel (tie[0], tie[1]) at longitude tie[3], latitude tie[4]; this steps
    // back from it to pixel (0, 0). With pixel (720, 360) at 0, 0 and a spacing of 0.25, the
    // result is longitude -180 and latitude 90.
    double lon0 = tie[3] - tie[0] * dx;
    double lat0 = tie[4] + tie[1] * dy;
    // Moves from the corner to the centre, half a pixel east and south: a corner at -180, 90 with
    // a spacing of 0.25 gives -179.875, 89.875.
    if (rasterType != RasterPixelIsPoint) {
        lon0 += dx / 2;
        lat0 -= dy / 2;
    }

    // GDAL's own tags, which libtiff reads as unknown ones: a count and the
    // characters, not always terminated.
    const auto gdalText = [&](ttag_t tag, std::string& out) {
        std::uint32_t length = 0;
        char* chars = nullptr;
        if (!TIFFGetField(tif, tag, &length, &chars) || chars == nullptr) {
            return false;
        }
        // Copies exactly length characters, since the source may lack a terminator. The string's
        // own terminator then bounds strlen, and the text is cut at the first zero character.
        out.assign(chars, length);
        out.resize(std::strlen(out.c_str()));
        return true;
    };
    std::string value;
    // A flag of its own, because 0 is a possible no-data value.
    bool hasNoData = false;
    double noData = 0.0;
    if (gdalText(TIFFTAG_GDAL_NODATA, value)) {
        hasNoData = true;
        noData = std::strtod(value.c_str(), nullptr);
    }
    // Scale 1 and offset 0 leave the samples as they are when the metadata lacks either item.
    double valueScale = 1.0;
    double valueOffset = 0.0;
    if (gdalText(TIFFTAG_GDAL_METADATA, value)) {
        const GdalMetadata metadata(value);
        for (const auto& [name, target] : {std::pair{"SCALE", &valueScale}, std::pair{"OFFSET", &valueOffset}}) {
            if (const std::string* item = metadata.Find(name)) {
                *target = std::strtod(item->c_str(), nullptr);
            }
        }
    }
    // Turns one stored sample into metres. No data is tested on the raw value, before scale and
    // offset: with a scale of 0.01, a stored 2345 becomes 23.45.
    const auto metres = [&](const unsigned char* sample) {
        double raw;
        if (isFloat) {
            float f;
            std::memcpy(&f, sample, 4);
            // The tag's text is parsed as a double, so it is narrowed to float first; otherwise a
            // value such as -88.8888 would never equal its stored float32.
            if (std::isnan(f) || (hasNoData && f == static_cast<float>(noData))) {
                return static_cast<double>(NAN);
            }
            raw = f;
        } else {
            std::int16_t v;
            std::memcpy(&v, sample, 2);
            if (hasNoData && v == noData) {
                return static_cast<double>(NAN);
            }
            raw = v;
        }
        return valueOffset + valueScale * raw;
    };

    // Describes pixel centres, whichever raster type the file has: the first row is the
    // northernmost, and dlat is the size of the step between rows.
    SourceLayout layout{};
    layout.firstLat = lat0;
    layout.southFirst = false;
    layout.firstLon = lon0;
    layout.dlat = dy;
    layout.dlon = dx;
    layout.rows = height;
    layout.cols = width;
    NodePicker picker;
    if (!picker.Start(path, std::string("GeoTIFF ") + (isFloat ? "float32" : "int16") +
                                (rasterType == RasterPixelIsPoint ? " PixelIsPoint" : " PixelIsArea") +
                                (TIFFIsTiled(tif) ? ", tiled" : ", striped"),
                      layout, grid, error)) {
        return false;
    }
    const std::size_t bytes = sampleBytes;
    // Counts rows from 1. For a tiled file it names the first row of the failing row of tiles.
    const auto unreadable = [&](std::uint32_t row) {
        return refuse("truncated or unreadable at row " + std::to_string(row + 1) + " of " + std::to_string(height) +
                      (tiffMessage.empty() ? "" : " (" + tiffMessage + ")"));
    };
    if (TIFFIsTiled(tif)) {
        // A row of tiles at a time.
        std::uint32_t tileWidth = 0;
        std::uint32_t tileLength = 0;
        TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tileWidth);
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &tileLength);
        // A zero length or width would keep the loops below from advancing.
        if (tileWidth == 0 || tileLength == 0) {
            return refuse("tiles of no size");
        }
        std::vector<unsigned char> tile(static_cast<std::size_t>(TIFFTileSize(tif)));
        // Holds one row of tiles laid out as full image rows, because a pixel row is complete only
        // once every tile across it has been read.
        std::vector<unsigned char> band(std::size_t(tileLength) * width * bytes);
        for (std::uint32_t y = 0; y < height; y += tileLength) {
            for (std::uint32_t x = 0; x < width; x += tileWidth) {
                if (TIFFReadTile(tif, tile.data(), x, y, 0, 0) < 0) {
                    return unreadable(y);
                }
                // Tiles at the right edge are padded to full width. In an image 1440 wide with
                // tiles of 256, the last one starts at 1280 and only 160 of its columns are
                // copied.
                const std::uint32_t w = std::min(tileWidth, width - x);
                // The bottom tiles are padded too, so rows past the image's height are left out.
                for (std::uint32_t r = 0; r < tileLength && y + r < height; ++r) {
                    // The two strides differ: a row advances by the image width in band, but by
                    // the tile width in tile.
                    std::memcpy(&band[(std::size_t(r) * width + x) * bytes], &tile[std::size_t(r) * tileWidth * bytes],
                                std::size_t(w) * bytes);
                }
            }
            for (std::uint32_t r = 0; r < tileLength && y + r < height; ++r) {
                if (picker.Wanted(y + r)) {
                    const unsigned char* row = &band[std::size_t(r) * width * bytes];
                    picker.Take(y + r, [&](long col) { return metres(row + std::size_t(col) * bytes); });
                }
            }
        }
    } else {
        if (planar != PLANARCONFIG_CONTIG) {
            return refuse("separate sample planes");
        }
        std::vector<unsigned char> row(static_cast<std::size_t>(TIFFScanlineSize(tif)));
        // Rows that are not wanted are read as well, because libtiff decodes a compressed strip
        // from its start onwards.
        for (std::uint32_t y = 0; y < height; ++y) {
            if (TIFFReadScanline(tif, row.data(), y, 0) < 0) {
                return unreadable(y);
            }
            if (picker.Wanted(y)) {
                picker.Take(y, [&](long col) { return metres(row.data() + std::size_t(col) * bytes); });
            }
        }
    }
    return picker.Finish(path, error);
}

// The callback writes, closes and checks the temporary file before it reports success. Its
// messages name path, the file that was asked for, not the temporary one.
bool WriteTiffGrid(const std::string& path, const Grid& grid, std::string& error)
{
    const Handlers handlers;
    tiffMessage.clear();
    // libtiff opens files by name: it writes the temporary file by its name.
    return ReplaceFile(
        path,
        [&](int, const std::string& temporary, std::string& message) {
            const auto fail = [&](const std::string& what) {
                message = path + ": " + what + (tiffMessage.empty() ? "" : " (" + tiffMessage + ")");
                return false;
            };
            TiffFile file;
            file.tif = XTIFFOpen(temporary.c_str(), "w");
            if (file.tif == nullptr) {
                return fail("cannot be written");
            }
            TIFF* tif = file.tif;
            // TIFFSetField takes variable arguments without conversion, so the two sizes are
            // passed in the exact 32-bit type that libtiff reads back.
            TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(GridColumns));
            TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(GridRows));
            TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
            TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 32);
            TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP);
            TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
            TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
            TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
            TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 16);
            double scale[3] = {0.25, 0.25, 0.0};
            // Ties the centre of pixel (0, 0), which is grid node (1, 1), to longitude -180,
            // latitude 90; the raster type set below makes it the centre. Pixel column 4 is then
            // at -179.
            double tie[6] = {0.0, 0.0, 0.0, -180.0, 90.0, 0.0};
            TIFFSetField(tif, TIFFTAG_GEOPIXELSCALE, 3, scale);
            TIFFSetField(tif, TIFFTAG_GEOTIEPOINTS, 6, tie);
            // libtiff does not know this tag by itself, so it has to be registered on this file
            // before it can be set.
            static const TIFFFieldInfo noDataField[] = {
                {TIFFTAG_GDAL_NODATA, -1, -1, TIFF_ASCII, FIELD_CUSTOM, 1, 0, const_cast<char*>("GDALNoDataValue")},
            };
            TIFFMergeFieldInfo(tif, noDataField, 1);
            TIFFSetField(tif, TIFFTAG_GDAL_NODATA, "-88.8888");
            file.gtif = GTIFNew(tif);
            if (file.gtif == nullptr) {
                return fail("no GeoTIFF keys");
            }
            GTIFKeySet(file.gtif, GTModelTypeGeoKey, TYPE_SHORT, 1, ModelTypeGeographic);
            GTIFKeySet(file.gtif, GTRasterTypeGeoKey, TYPE_SHORT, 1, RasterPixelIsPoint);
            GTIFKeySet(file.gtif, GeographicTypeGeoKey, TYPE_SHORT, 1, GCS_WGS_84);
            GTIFKeySet(file.gtif, GeogAngularUnitsGeoKey, TYPE_SHORT, 1, Angular_Degree);
            // Stores the keys as TIFF tags, so it must come before the directory is written.
            GTIFWriteKeys(file.gtif);
            std::vector<float> row(GridColumns);
            for (int r = 1; r <= GridRows; ++r) {
                for (int c = 1; c <= GridColumns; ++c) {
                    const std::int16_t v = grid.At(r, c);
                    // The no-data test comes first, so that the marker is not scaled as a height.
                    // Other nodes go from centimetres to metres: 2345 becomes 23.45. The float
                    // marker matches the tag's text once ReadTiffSource narrows that to float.
                    row[std::size_t(c - 1)] = v == NoDataSample ? -88.8888f : static_cast<float>(v / 100.0);
                }
                // Grid rows count from 1 and scanlines from 0.
                if (TIFFWriteScanline(tif, row.data(), static_cast<std::uint32_t>(r - 1), 0) < 0) {
                    return fail("write failed");
                }
            }
            if (!TIFFWriteDirectory(tif)) {
                return fail("write failed");
            }
            // Released by hand so that closing errors can still be seen here; the nulls keep the
            // TiffFile destructor from freeing the handles again.
            GTIFFree(file.gtif);
            file.gtif = nullptr;
            XTIFFClose(file.tif);  // flushes: its failures show in tiffMessage
            file.tif = nullptr;
            // XTIFFClose returns no status, so the message is the only sign. Any libtiff error
            // since the clearing above counts, not just one from closing.
            if (!tiffMessage.empty()) {
                return fail("write failed");
            }
            return true;
        },
        error);
}

#else

// Stands in under the same signature, so callers need no condition of their own; it leaves grid
// untouched.
bool ReadTiffSource(const std::string& path, InputFile&, Grid&, std::string& error)
{
    error = path + ": a TIFF file, and this geoidgrid was built without GeoTIFF support (libtiff, libgeotiff)";
    return false;
}

// Refuses before any file is created.
bool WriteTiffGrid(const std::string& path, const Grid&, std::string& error)
{
    error = path + ": this geoidgrid was built without GeoTIFF support (libtiff, libgeotiff)";
    return false;
}

#endif

}  // namespace geoidcalc::detail

#include "GridFiles.hpp"
#include "io/FileAccess.hpp"

#include "formats/FormatList.hpp"
#include "formats/GridFormat.hpp"
#include "io/GridCopy.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace {

// The formats of FormatList.hpp with their reading faces.
struct SourceFormat {
    GridFileFormat format;
    const GridFormatFace* face;
    ReadSource* read;  // null: not read as a source
};

constexpr SourceFormat SourceFormats[] = {
#define GEOID_GRID_FORMAT(id, face, read) {GridFileFormat::id, &face, read},
    GEOID_GRID_FORMATS(GEOID_GRID_FORMAT)
#undef GEOID_GRID_FORMAT
};

const SourceFormat& SourceFormatOf(GridFileFormat format)
{
    for (const SourceFormat& entry : SourceFormats) {
        if (entry.format == format) {
            return entry;
        }
    }
    return SourceFormats[sizeof SourceFormats / sizeof SourceFormats[0] - 1];
}

// The format of the file open in in, recognised from its first bytes as the
// program recognises it; the read position is back at the start. False
// when the bytes cannot be read.
bool RecogniseSource(const std::string& path, InputFile& in, GridFileFormat& format, std::string& error)
{
    unsigned char head[RecognitionBytes] = {};
    const std::size_t got = std::fread(head, 1, sizeof head, in.Stream());
    if (std::ferror(in.Stream()) || std::fseek(in.Stream(), 0, SEEK_SET) != 0) {
        error = path + ": read failed: " + std::strerror(errno);
        return false;
    }
    // A file that grew under the read is taken at what was seen.
    format = RecogniseGridFile(head, in.Size() < got ? got : in.Size());
    return true;
}

// "GTX, NGA ASCII, GeoTIFF or PGM": the formats read as sources.
std::string SourceFormatNames()
{
    std::string names;
    std::string last;
    for (const SourceFormat& entry : SourceFormats) {
        if (entry.read != nullptr) {
            if (!last.empty()) {
                names += (names.empty() ? "" : ", ") + last;
            }
            last = entry.face->name;
        }
    }
    return names.empty() ? last : names + " or " + last;
}

}  // namespace

bool ReadSourceGrid(const std::string& path, Grid& grid, std::string& error)
{
    InputFile in;
    if (!in.Open(path, error)) {
        return false;
    }
    if (in.Size() == 0) {
        error = path + ": empty";
        return false;
    }
    GridFileFormat format = GridFileFormat::Grid;
    if (!RecogniseSource(path, in, format, error)) {
        return false;
    }
    const SourceFormat& source = SourceFormatOf(format);
    if (source.read != nullptr) {
        return source.read(path, in, grid, error);
    }
    if (format == GridFileFormat::Grid) {
        error = path + ": not a source that geoidgrid convert reads (" + SourceFormatNames() + ")";
    } else {
        error = path + ": " + source.face->reason;
    }
    return false;
}

std::string GridFileRefusal(const std::string& path, const GridCopyFailure& failure)
{
    if (failure.error == GridCopyError::OtherFormat) {
        // A source that convert reads itself: say so rather than send the
        // user through another tool.
        InputFile in;
        std::string ignored;
        GridFileFormat format = GridFileFormat::Grid;
        if (in.Open(path, ignored) && RecogniseSource(path, in, format, ignored)) {
            if (const char* toolReason = SourceFormatOf(format).face->toolReason) {
                return path + ": " + toolReason;
            }
        }
    }
    return path + ": " + failure.reason;
}

bool ReadGridFile(const std::string& path, Grid& grid, std::string& error, bool* otherFormat)
{
    if (otherFormat != nullptr) {
        *otherFormat = false;
    }
    std::error_code ec;
    if (std::filesystem::exists(path, ec) && !CheckRegularFile(path, error)) {
        return false;
    }
    std::vector<unsigned char> bytes;
    GridCopyFailure failure;
    if (!ReadGridCopy(path.c_str(), bytes, failure)) {
        error = GridFileRefusal(path, failure);
        if (otherFormat != nullptr) {
            *otherFormat = failure.error == GridCopyError::OtherFormat;
        }
        return false;
    }
    grid.values.resize(static_cast<std::size_t>(GridRows) * GridColumns);
    grid.noData = 0;
    for (std::size_t i = 0; i < grid.values.size(); ++i) {
        grid.values[i] = DecodeNode(bytes.data() + 2 * i);
        grid.noData += grid.values[i] == NoDataSample;
    }
    return true;
}

bool WriteGridFile(const std::string& path, const Grid& grid, std::string& error)
{
    std::string bytes(grid.values.size() * 2, '\0');
    for (std::size_t i = 0; i < grid.values.size(); ++i) {
        EncodeNode(grid.values[i], reinterpret_cast<unsigned char*>(bytes.data()) + 2 * i);
    }
    return ReplaceFileWith(path, bytes, error);
}

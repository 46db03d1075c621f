#include "GridFiles.hpp"
#include "io/FileAccess.hpp"

#include "formats/FormatList.hpp"
#include "formats/GridFormat.hpp"
#include "io/GridCopy.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <vector>

namespace geoidcalc::detail {

namespace {

// The formats of FormatList.hpp with geoidgrid's faces of them.
struct SourceFormat {
    GridFileFormat format;
    const GridFormatFace* face;
    ReadSource* read;        // null: not read as a source
    WriteGrid* write;        // null: not exported
    const char* extensions;  // export's file name ends, blanks between
};

constexpr SourceFormat SourceFormats[] = {
#define GEOID_GRID_FORMAT(id, face, read, write, extensions) {GridFileFormat::id, &face, read, write, extensions},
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

// "A, B or C".
std::string OneOf(const std::vector<std::string>& words)
{
    std::string text;
    for (std::size_t i = 0; i < words.size(); ++i) {
        text += (i == 0 ? "" : i + 1 == words.size() ? " or " : ", ") + words[i];
    }
    return text;
}

// "GTX, NGA ASCII, GeoTIFF or PGM": the formats read as sources.
std::string SourceFormatNames()
{
    std::vector<std::string> names;
    for (const SourceFormat& entry : SourceFormats) {
        if (entry.read != nullptr) {
            names.emplace_back(entry.face->name);
        }
    }
    return OneOf(names);
}

// The file name ends of entry, each with its leading '.'.
std::vector<std::string> ExtensionsOf(const SourceFormat& entry)
{
    std::vector<std::string> ends;
    const std::string_view all = entry.extensions;
    for (std::size_t at = 0; at < all.size();) {
        const std::size_t blank = std::min(all.find(' ', at), all.size());
        ends.emplace_back(all.substr(at, blank - at));
        at = blank + 1;
    }
    return ends;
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

WriteGrid* ExportWriter(const std::string& path)
{
    for (const SourceFormat& entry : SourceFormats) {
        for (const std::string& end : ExtensionsOf(entry)) {
            if (entry.write != nullptr && path.size() >= end.size() &&
                path.compare(path.size() - end.size(), end.size(), end) == 0) {
                return entry.write;
            }
        }
    }
    return nullptr;
}

std::string ExportExtensions()
{
    std::vector<std::string> firsts;
    for (const SourceFormat& entry : SourceFormats) {
        const std::vector<std::string> ends = ExtensionsOf(entry);
        if (entry.write != nullptr && !ends.empty()) {
            firsts.push_back(ends.front());
        }
    }
    std::sort(firsts.begin(), firsts.end());
    return OneOf(firsts);
}

}  // namespace geoidcalc::detail

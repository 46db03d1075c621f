#include "GridFiles.hpp"
#include "FileAccess.hpp"
#include "NodePicker.hpp"
#include "TiffGrid.hpp"

#include "geoid/GridFormat.hpp"
#include "io/GridCopy.hpp"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace {

// The whole file as text (NGA ASCII grids).
bool ReadWhole(const std::string& path, InputFile& in, std::string& bytes, std::string& error)
{
    bytes.resize(static_cast<std::size_t>(in.Size()));
    const std::size_t got = std::fread(bytes.data(), 1, bytes.size(), in.Stream());
    if (std::ferror(in.Stream())) {
        error = path + ": read failed: " + std::strerror(errno);
        return false;
    }
    bytes.resize(got);
    return true;
}

bool ReadExactly(InputFile& in, void* data, std::size_t size)
{
    return std::fread(data, 1, size, in.Stream()) == size;
}

float BigEndianFloat(const unsigned char* p)
{
    const std::uint32_t bits = BigEndian32(p);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

constexpr float GtxNoData = -88.8888f;

// GTX: 40-byte big-endian header (south, west, dlat, dlon as doubles; rows,
// columns as 32-bit integers), then rows x columns big-endian 32-bit floats
// in metres, rows from south to north. -88.8888 marks a node without data.
// Read a row at a time.
bool ConvertGtx(const std::string& path, InputFile& in, Grid& grid, std::string& error)
{
    const std::uint64_t size = in.Size();
    unsigned char header[40];
    if (size < sizeof header || !ReadExactly(in, header, sizeof header)) {
        error = path + ": truncated GTX header (" + std::to_string(size) + " bytes)";
        return false;
    }
    SourceLayout layout{};
    layout.firstLat = BigEndianDouble(header);
    layout.firstLon = BigEndianDouble(header + 8);
    layout.dlat = BigEndianDouble(header + 16);
    layout.dlon = BigEndianDouble(header + 24);
    layout.rows = static_cast<std::int32_t>(BigEndian32(header + 32));
    layout.cols = static_cast<std::int32_t>(BigEndian32(header + 36));
    layout.southFirst = true;
    if (layout.rows > 0 && layout.cols > 0) {
        const std::uint64_t expected = 40 + std::uint64_t(layout.rows) * std::uint64_t(layout.cols) * 4;
        if (size != expected) {
            error = path + ": wrong length for a GTX of " + std::to_string(layout.rows) + " x " +
                    std::to_string(layout.cols) + ": " + std::to_string(size) + " bytes, expected " +
                    std::to_string(expected);
            return false;
        }
    }
    NodePicker picker;
    if (!picker.Start(path, "GTX", layout, grid, error)) {
        return false;
    }
    std::vector<unsigned char> row(std::size_t(layout.cols) * 4);
    for (long r = 0; r < layout.rows; ++r) {
        if (!picker.Wanted(r)) {
            if (!in.Skip(static_cast<std::int64_t>(row.size()))) {
                error = path + ": read failed in row " + std::to_string(r + 1);
                return false;
            }
            continue;
        }
        if (!ReadExactly(in, row.data(), row.size())) {
            error = path + ": read failed in row " + std::to_string(r + 1);
            return false;
        }
        picker.Take(r, [&](long col) {
            const float metres = BigEndianFloat(row.data() + 4 * col);
            return std::fabs(metres - GtxNoData) < 1e-4f ? NAN : static_cast<double>(metres);
        });
    }
    return picker.Finish(path, error);
}

// NGA ASCII: a header line "south north west east dlat dlon", then the
// values in metres, row by row from north to south, each west to east, any
// white space between them.
bool ConvertNgaAscii(const std::string& path, const std::string& text, Grid& grid, std::string& error)
{
    const char* p = text.data();
    const char* end = p + text.size();
    auto next = [&](double& value) {
        while (p != end && (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')) {
            ++p;
        }
        if (p != end && *p == '+') {
            ++p;
        }
        const auto result = std::from_chars(p, end, value);
        if (result.ec != std::errc() || result.ptr == p) {
            return false;
        }
        p = result.ptr;
        return true;
    };
    double header[6];
    for (double& h : header) {
        if (!next(h)) {
            error = path + ": not a grid: the header \"south north west east dlat dlon\" is missing";
            return false;
        }
    }
    const double south = header[0];
    const double north = header[1];
    const double west = header[2];
    const double east = header[3];
    SourceLayout layout{};
    layout.dlat = header[4];
    layout.dlon = header[5];
    if (!(layout.dlat > 0) || !(layout.dlon > 0)) {
        error = path + ": spacing must be positive";
        return false;
    }
    layout.firstLat = north;
    layout.southFirst = false;
    layout.firstLon = west;
    layout.rows = std::lround((north - south) / layout.dlat) + 1;
    layout.cols = std::lround((east - west) / layout.dlon) + 1;
    NodePicker picker;
    if (!picker.Start(path, "NGA ASCII", layout, grid, error)) {
        return false;
    }
    std::vector<double> row(static_cast<std::size_t>(layout.cols));
    for (long r = 0; r < layout.rows; ++r) {
        for (std::size_t c = 0; c < row.size(); ++c) {
            if (!next(row[c])) {
                error = path + ": truncated or unreadable at value " + std::to_string(r * layout.cols + long(c) + 1) +
                        " of " + std::to_string(layout.rows * layout.cols);
                return false;
            }
        }
        if (picker.Wanted(r)) {
            picker.Take(r, [&](long col) { return row[static_cast<std::size_t>(col)]; });
        }
    }
    double extra;
    if (next(extra)) {
        error = path + ": more values than the header's " + std::to_string(layout.rows * layout.cols);
        return false;
    }
    return picker.Finish(path, error);
}

}  // namespace

std::int16_t CentimetresFromMetres(double metres, bool& noData)
{
    const double cm = std::round(metres * 100.0);  // halves away from zero
    if (!(cm >= -32768.0 && cm <= 32766.0)) {       // NaN fails too
        noData = true;
        return NoDataSample;
    }
    return static_cast<std::int16_t>(cm);
}

namespace {

// PGM as GeographicLib writes geoid grids: "P5", then width, height and
// maxval (above 255: 16-bit big-endian samples), with "# Offset" and
// "# Scale" comments in the header; rows from 90 to -90, columns from
// longitude 0, 360 / width degrees apart. Height = offset + scale x value;
// the value 0 marks a node without data. Read a row at a time.
bool ConvertPgm(const std::string& path, InputFile& in, Grid& grid, std::string& error)
{
    const std::uint64_t size = in.Size();
    std::FILE* stream = in.Stream();
    const auto refuse = [&](const std::string& what) {
        error = path + ": " + what;
        return false;
    };
    char magic[2];
    if (!ReadExactly(in, magic, 2)) {
        return refuse("truncated or malformed PGM header");
    }
    long fields[3] = {};  // width, height, maxval
    double offset = NAN;
    double scale = NAN;
    int c = std::getc(stream);
    for (long& field : fields) {
        for (;;) {  // white space and comments
            if (c == '#') {
                std::string comment;
                while (c != EOF && c != '\n') {
                    comment.push_back(static_cast<char>(c));
                    c = std::getc(stream);
                }
                if (comment.rfind("# Offset ", 0) == 0) {
                    offset = std::strtod(comment.c_str() + 9, nullptr);
                } else if (comment.rfind("# Scale ", 0) == 0) {
                    scale = std::strtod(comment.c_str() + 8, nullptr);
                }
            } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
                c = std::getc(stream);
            } else {
                break;
            }
        }
        if (c < '0' || c > '9') {
            return refuse("truncated or malformed PGM header");
        }
        field = 0;
        while (c >= '0' && c <= '9' && field < 100'000'000) {
            field = field * 10 + (c - '0');
            c = std::getc(stream);
        }
    }
    // One white space character ends the header.
    const long width = fields[0];
    const long height = fields[1];
    if (fields[2] <= 255) {
        return refuse("8-bit samples (maxval " + std::to_string(fields[2]) + "): expected 16-bit");
    }
    if (std::isnan(offset) || std::isnan(scale)) {
        return refuse("no \"# Offset\" and \"# Scale\" comments in the header: not a geoid grid");
    }
    const std::uint64_t data = in.Position();
    const std::uint64_t expected = data + std::uint64_t(width) * std::uint64_t(height) * 2;
    if (width <= 0 || height <= 1 || size != expected) {
        return refuse("truncated or overlong PGM: " + std::to_string(size) + " bytes, expected " +
                      std::to_string(expected) + " for " + std::to_string(width) + " x " + std::to_string(height));
    }
    SourceLayout layout{};
    layout.firstLat = 90.0;
    layout.southFirst = false;
    layout.firstLon = 0.0;
    layout.dlon = 360.0 / static_cast<double>(width);
    layout.dlat = 180.0 / static_cast<double>(height - 1);
    layout.rows = height;
    layout.cols = width;
    NodePicker picker;
    if (!picker.Start(path, "PGM (offset " + Decimal(offset, 10) + ", scale " + Decimal(scale, 10) + ")",
                      layout, grid, error)) {
        return false;
    }
    std::vector<unsigned char> row(std::size_t(width) * 2);
    for (long r = 0; r < height; ++r) {
        if (!picker.Wanted(r)) {
            if (!in.Skip(static_cast<std::int64_t>(row.size()))) {
                return refuse("read failed in row " + std::to_string(r + 1));
            }
            continue;
        }
        if (!ReadExactly(in, row.data(), row.size())) {
            return refuse("read failed in row " + std::to_string(r + 1));
        }
        picker.Take(r, [&](long col) {
            const unsigned value = unsigned{row[2 * std::size_t(col)]} << 8 | row[2 * std::size_t(col) + 1];
            return value == 0 ? NAN : offset + scale * value;
        });
    }
    return picker.Finish(path, error);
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
    unsigned char head[4] = {};
    const std::size_t got = std::fread(head, 1, sizeof head, in.Stream());
    if (got == 0 || std::fseek(in.Stream(), 0, SEEK_SET) != 0) {
        error = path + ": read failed: " + std::strerror(errno);
        return false;
    }
    if (std::memcmp(head, "II", 2) == 0 || std::memcmp(head, "MM", 2) == 0) {
        return ReadTiffSource(path, in, grid, error);
    }
    if (head[0] == 'P' && head[1] == '5') {
        return ConvertPgm(path, in, grid, error);
    }
    const char c = static_cast<char>(head[0]);
    const bool text = (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == ' ' || c == '\t';
    if (text) {
        std::string bytes;
        if (!ReadWhole(path, in, bytes, error)) {
            return false;
        }
        return ConvertNgaAscii(path, bytes, grid, error);
    }
    return ConvertGtx(path, in, grid, error);
}

bool WriteGtxGrid(const std::string& path, const Grid& grid, std::string& error)
{
    std::string bytes;
    const auto put = [&](const void* value, int size) {
        const auto* p = static_cast<const unsigned char*>(value);
        for (int i = size - 1; i >= 0; --i) {
            bytes.push_back(static_cast<char>(p[i]));
        }
    };
    for (const double d : {-90.0, -180.0, 0.25, 0.25}) {
        put(&d, 8);
    }
    for (const std::int32_t n : {GridRows, GridColumns}) {
        put(&n, 4);
    }
    for (int row = GridRows; row >= 1; --row) {  // south to north
        for (int col = 1; col <= GridColumns; ++col) {
            const std::int16_t v = grid.At(row, col);
            const float metres = v == NoDataSample ? GtxNoData : static_cast<float>(v / 100.0);
            put(&metres, 4);
        }
    }
    return ReplaceFileWith(path, bytes, error);
}

std::string GridFileRefusal(const std::string& path, const GridCopyFailure& failure)
{
    if (failure.error == GridCopyError::OtherFormat) {
        // TIFF and PGM sources are read by convert itself: say so rather
        // than send the user through another tool.
        unsigned char head[RecognitionBytes] = {};
        InputFile in;
        std::string ignored;
        if (in.Open(path, ignored)) {
            const std::size_t got = std::fread(head, 1, sizeof head, in.Stream());
            switch (RecogniseGridFile(head, in.Size() < got ? got : in.Size())) {
            case GridFileFormat::Tiff:
                return path + ": a TIFF file, not a converted grid (geoidgrid convert reads it directly)";
            case GridFileFormat::Pgm:
                return path + ": a PGM image, not a converted grid (geoidgrid convert reads it directly)";
            default:
                break;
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

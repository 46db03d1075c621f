#include "GridFiles.hpp"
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
#include <fstream>
#include <iterator>

namespace {

// Opens path for binary reading; false, with the reason, for a folder or a
// file that cannot be opened.
bool OpenSource(const std::string& path, std::ifstream& in, std::string& error)
{
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) {
        error = path + ": is a directory";
        return false;
    }
    in.open(path, std::ios::binary);
    if (!in) {
        error = path + ": cannot be read: " + std::strerror(errno);
        return false;
    }
    return true;
}

bool ReadWhole(const std::string& path, std::string& bytes, std::string& error)
{
    std::ifstream in;
    if (!OpenSource(path, in, error)) {
        return false;
    }
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) {
        error = path + ": read failed";
        return false;
    }
    return true;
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
bool ConvertGtx(const std::string& path, std::ifstream& in, std::uint64_t size, Grid& grid, std::string& error)
{
    unsigned char header[40];
    if (size < sizeof header || !in.read(reinterpret_cast<char*>(header), sizeof header)) {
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
            in.seekg(static_cast<std::streamoff>(row.size()), std::ios::cur);
            continue;
        }
        if (!in.read(reinterpret_cast<char*>(row.data()), static_cast<std::streamsize>(row.size()))) {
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
bool ConvertPgm(const std::string& path, std::ifstream& in, std::uint64_t size, Grid& grid, std::string& error)
{
    const auto refuse = [&](const std::string& what) {
        error = path + ": " + what;
        return false;
    };
    std::string magic(2, '\0');
    in.read(magic.data(), 2);
    long fields[3] = {};  // width, height, maxval
    double offset = NAN;
    double scale = NAN;
    int c = in.get();
    for (long& field : fields) {
        for (;;) {  // white space and comments
            if (c == '#') {
                std::string comment;
                while (c != EOF && c != '\n') {
                    comment.push_back(static_cast<char>(c));
                    c = in.get();
                }
                if (comment.rfind("# Offset ", 0) == 0) {
                    offset = std::strtod(comment.c_str() + 9, nullptr);
                } else if (comment.rfind("# Scale ", 0) == 0) {
                    scale = std::strtod(comment.c_str() + 8, nullptr);
                }
            } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
                c = in.get();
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
            c = in.get();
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
    const auto data = static_cast<std::uint64_t>(in.tellg());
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
    if (!picker.Start(path, "PGM (offset " + std::to_string(offset) + ", scale " + std::to_string(scale) + ")",
                      layout, grid, error)) {
        return false;
    }
    std::vector<unsigned char> row(std::size_t(width) * 2);
    for (long r = 0; r < height; ++r) {
        if (!picker.Wanted(r)) {
            in.seekg(static_cast<std::streamoff>(row.size()), std::ios::cur);
            continue;
        }
        if (!in.read(reinterpret_cast<char*>(row.data()), static_cast<std::streamsize>(row.size()))) {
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
    std::ifstream in;
    if (!OpenSource(path, in, error)) {
        return false;
    }
    std::error_code ec;
    const std::uint64_t size = std::filesystem::file_size(path, ec);
    if (ec || size == 0) {
        error = path + (ec ? ": cannot be read: " + ec.message() : ": empty");
        return false;
    }
    unsigned char head[4] = {};
    in.read(reinterpret_cast<char*>(head), sizeof head);
    in.clear();
    in.seekg(0);
    if (std::memcmp(head, "II", 2) == 0 || std::memcmp(head, "MM", 2) == 0) {
        in.close();
        return ReadTiffSource(path, grid, error);
    }
    if (head[0] == 'P' && head[1] == '5') {
        return ConvertPgm(path, in, size, grid, error);
    }
    const char c = static_cast<char>(head[0]);
    const bool text = (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == ' ' || c == '\t';
    if (text) {
        std::string bytes;
        if (!ReadWhole(path, bytes, error)) {
            return false;
        }
        return ConvertNgaAscii(path, bytes, grid, error);
    }
    return ConvertGtx(path, in, size, grid, error);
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
    return WriteFileReplacing(path, bytes, error);
}

bool ReadGridFile(const std::string& path, Grid& grid, std::string& error, bool* otherFormat)
{
    std::vector<unsigned char> bytes;
    GridCopyFailure failure;
    if (!ReadGridCopy(path.c_str(), bytes, failure)) {
        error = path + ": " + failure.reason;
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

bool WriteFileReplacing(const std::string& path, const std::string& bytes, std::string& error)
{
    const std::string temporary = path + ".partial";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) {
            error = temporary + ": cannot be written: " + std::strerror(errno);
            return false;
        }
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out) {
            error = temporary + ": write failed: " + std::strerror(errno);
            std::remove(temporary.c_str());
            return false;
        }
    }
    std::error_code ec;
    std::filesystem::rename(temporary, path, ec);
    if (ec) {
        error = path + ": cannot be replaced: " + ec.message();
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

bool WriteGridFile(const std::string& path, const Grid& grid, std::string& error)
{
    std::string bytes(grid.values.size() * 2, '\0');
    for (std::size_t i = 0; i < grid.values.size(); ++i) {
        EncodeNode(grid.values[i], reinterpret_cast<unsigned char*>(bytes.data()) + 2 * i);
    }
    return WriteFileReplacing(path, bytes, error);
}

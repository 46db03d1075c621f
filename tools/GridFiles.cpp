#include "GridFiles.hpp"

#include "geoid/GridFormat.hpp"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

constexpr double Spacing = 0.25;
constexpr int SourceRows = GridRows;  // -90 .. 90

bool ReadWhole(const std::string& path, std::string& bytes, std::string& error)
{
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) {
        error = path + ": is a directory";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": cannot be read: " + std::strerror(errno);
        return false;
    }
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) {
        error = path + ": read failed";
        return false;
    }
    return true;
}

// Source column for the program's column col, for a source whose first
// column lies at westLon and that has columns 0 .. 1439 (and perhaps a
// 1441st repeating the first): longitudes are re-centred onto -180 .. 179.75.
int SourceColumn(int col, double westLon)
{
    const double lon = -180.0 + (col - 1) * Spacing;
    const int index = static_cast<int>(std::lround((lon - westLon) / Spacing));
    return ((index % GridColumns) + GridColumns) % GridColumns;
}

bool SameValue(double a, double b)
{
    return std::fabs(a - b) < 1e-9;
}

// Accepts the global layouts: latitude -90 .. 90, 0.25 degrees both ways,
// 1440 columns, or 1441 with the last repeating the first, from -180 or 0.
bool CheckLayout(const std::string& path, double south, double west, double dlat, double dlon, long rows,
                 long cols, std::string& error)
{
    std::string what;
    if (!SameValue(dlat, Spacing) || !SameValue(dlon, Spacing)) {
        what = "spacing " + std::to_string(dlat) + " x " + std::to_string(dlon) + " degrees, expected 0.25 x 0.25";
    } else if (!SameValue(south, -90.0) || rows != SourceRows) {
        what = std::to_string(rows) + " rows from latitude " + std::to_string(south) + ", expected 721 from -90";
    } else if (cols != GridColumns && cols != GridColumns + 1) {
        what = std::to_string(cols) + " columns, expected 1440 or 1441";
    } else if (!SameValue(west, -180.0) && !SameValue(west, 0.0)) {
        what = "first column at longitude " + std::to_string(west) + ", expected -180 or 0";
    }
    if (!what.empty()) {
        error = path + ": not a global 0.25-degree grid: " + what;
        return false;
    }
    return true;
}

// GTX: 40-byte big-endian header (south, west, dlat, dlon as doubles; rows,
// columns as 32-bit integers), then rows x columns big-endian 32-bit floats
// in metres, rows from south to north. -88.8888 marks a node without data.
bool ConvertGtx(const std::string& path, const std::string& bytes, Grid& grid, std::string& error)
{
    if (bytes.size() < 40) {
        error = path + ": truncated GTX header (" + std::to_string(bytes.size()) + " bytes)";
        return false;
    }
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const double south = BigEndianDouble(data);
    const double west = BigEndianDouble(data + 8);
    const double dlat = BigEndianDouble(data + 16);
    const double dlon = BigEndianDouble(data + 24);
    const auto rows = static_cast<std::int32_t>(BigEndian32(data + 32));
    const auto cols = static_cast<std::int32_t>(BigEndian32(data + 36));
    if (!CheckLayout(path, south, west, dlat, dlon, rows, cols, error)) {
        return false;
    }
    const std::uint64_t expected = 40 + std::uint64_t(rows) * std::uint64_t(cols) * 4;
    if (bytes.size() != expected) {
        error = path + ": wrong length for a GTX of " + std::to_string(rows) + " x " + std::to_string(cols) +
                ": " + std::to_string(bytes.size()) + " bytes, expected " + std::to_string(expected);
        return false;
    }
    grid.values.assign(static_cast<std::size_t>(GridRows) * GridColumns, 0);
    grid.noData = 0;
    for (int row = 1; row <= GridRows; ++row) {
        const int sourceRow = GridRows - row;  // the source runs south to north
        for (int col = 1; col <= GridColumns; ++col) {
            const std::size_t index = std::size_t(sourceRow) * std::size_t(cols) + std::size_t(SourceColumn(col, west));
            const std::uint32_t bits = BigEndian32(data + 40 + 4 * index);
            float metres;
            std::memcpy(&metres, &bits, sizeof metres);
            bool noData = std::fabs(metres - (-88.8888f)) < 1e-4f;
            const std::int16_t value = noData ? NoDataSample : CentimetresFromMetres(metres, noData);
            grid.noData += noData;
            grid.values[std::size_t(row - 1) * GridColumns + std::size_t(col - 1)] = value;
        }
    }
    return true;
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
    const double dlat = header[4];
    const double dlon = header[5];
    if (dlat <= 0 || dlon <= 0) {
        error = path + ": spacing must be positive";
        return false;
    }
    const long rows = std::lround((north - south) / dlat) + 1;
    const long cols = std::lround((east - west) / dlon) + 1;
    if (!SameValue(north, 90.0)) {
        error = path + ": not a global 0.25-degree grid: north bound " + std::to_string(north) + ", expected 90";
        return false;
    }
    if (!CheckLayout(path, south, west, dlat, dlon, rows, cols, error)) {
        return false;
    }
    std::vector<double> source(std::size_t(rows) * std::size_t(cols));
    for (std::size_t i = 0; i < source.size(); ++i) {
        if (!next(source[i])) {
            error = path + ": truncated or unreadable at value " + std::to_string(i + 1) + " of " +
                    std::to_string(source.size());
            return false;
        }
    }
    double extra;
    if (next(extra)) {
        error = path + ": more values than the header's " + std::to_string(source.size());
        return false;
    }
    grid.values.assign(static_cast<std::size_t>(GridRows) * GridColumns, 0);
    grid.noData = 0;
    for (int row = 1; row <= GridRows; ++row) {
        for (int col = 1; col <= GridColumns; ++col) {
            bool noData = false;
            const double metres = source[std::size_t(row - 1) * std::size_t(cols) + std::size_t(SourceColumn(col, west))];
            grid.values[std::size_t(row - 1) * GridColumns + std::size_t(col - 1)] = CentimetresFromMetres(metres, noData);
            grid.noData += noData;
        }
    }
    return true;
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

bool ReadSourceGrid(const std::string& path, Grid& grid, std::string& error)
{
    std::string bytes;
    if (!ReadWhole(path, bytes, error)) {
        return false;
    }
    if (bytes.empty()) {
        error = path + ": empty";
        return false;
    }
    std::size_t first = bytes.find_first_not_of(" \t\r\n");
    const char c = first == std::string::npos ? '\0' : bytes[first];
    const bool text = (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.';
    return text ? ConvertNgaAscii(path, bytes, grid, error) : ConvertGtx(path, bytes, grid, error);
}

bool ReadGridFile(const std::string& path, Grid& grid, std::string& error)
{
    std::string bytes;
    if (!ReadWhole(path, bytes, error)) {
        return false;
    }
    const GridFileFormat format =
        RecogniseGridFile(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    if (format != GridFileFormat::Grid) {
        error = path + ": " + ForeignGridReason(format);
        return false;
    }
    if (static_cast<std::int64_t>(bytes.size()) < GridFileBytes) {
        error = path + ": too short: " + std::to_string(bytes.size()) + " bytes, a full grid has " +
                std::to_string(GridFileBytes);
        return false;
    }
    grid.values.resize(static_cast<std::size_t>(GridRows) * GridColumns);
    grid.noData = 0;
    for (std::size_t i = 0; i < grid.values.size(); ++i) {
        grid.values[i] = DecodeNode(reinterpret_cast<const unsigned char*>(bytes.data()) + 2 * i);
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

#include "formats/Gtx.hpp"

#include "io/FileAccess.hpp"
#include "formats/NodePicker.hpp"

#include <cmath>
#include <cstdio>
#include <vector>

namespace geoidcalc::detail {

bool ReadGtxSource(const std::string& path, InputFile& in, Grid& grid, std::string& error)
{
    const std::uint64_t size = in.Size();
    unsigned char header[GtxHeaderBytes];
    if (size < sizeof header || !ReadExactly(in, header, sizeof header)) {
        error = path + ": truncated GTX header (" + std::to_string(size) + " bytes)";
        return false;
    }
    const GtxHeader h = ReadGtxHeader(header);
    const SourceLayout layout{h.south, true, h.west, h.dlat, h.dlon, h.rows, h.cols};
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
            return IsGtxNoData(metres) ? NAN : static_cast<double>(metres);
        });
    }
    return picker.Finish(path, error);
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

}  // namespace geoidcalc::detail

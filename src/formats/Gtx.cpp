/*
 * Converts between GTX files and the 15' grid in both directions. Reading opens the file as a
 * model grid, describes its layout to a NodePicker, hands over the wanted rows inside a guarded
 * run and lets Finish give the verdict. Writing builds the complete file in memory and passes it
 * to ReplaceFileWith in one piece.
 */
#include "formats/Gtx.hpp"

#include "io/FileAccess.hpp"
#include "formats/NodePicker.hpp"
#include "model/GtxGrid.hpp"

#include <cmath>
#include <cstdio>
#include <vector>

namespace geoidcalc::detail {

// The nodes are read where they lie, through the model layer's reader (the
// layout and its checks live there), under a guard: a file cut short while
// it is read is refused, not a crash.
bool ReadGtxSource(const std::string& path, InputFile&, Grid& grid, std::string& error)
{
    ModelFailure failure;
    const std::unique_ptr<const ModelGrid> model = OpenGtxGrid(path, failure);
    if (model == nullptr) {
        error = failure.message;
        return false;
    }
    const ModelGridInfo& info = model->Info();
    const SourceLayout layout{info.south, true, info.west, info.dlat, info.dlon, static_cast<long>(info.rows),
                              static_cast<long>(info.cols)};
    NodePicker picker;
    if (!picker.Start(path, "GTX", layout, grid, error)) {
        return false;
    }
    struct Rows {
        const ModelGrid* model;
        NodePicker* picker;
        long count;
    } rows{model.get(), &picker, layout.rows};
    const auto take = [](void* context) {
        const Rows& job = *static_cast<const Rows*>(context);
        for (long r = 0; r < job.count; ++r) {
            // Rows between the 15' nodes are skipped without reading their values.
            if (job.picker->Wanted(r)) {
                job.picker->Take(r, [&](long col) { return job.model->ValueAt(r, col); });
            }
        }
    };
    // OpenGtxGrid makes a MappedFloatGrid.
    if (!static_cast<const MappedFloatGrid&>(*model).RunGuarded(take, &rows)) {
        error = path + ": GTX: cut short while it was read";
        return false;
    }
    return picker.Finish(path, error);
}

bool WriteGtxGrid(const std::string& path, const Grid& grid, std::string& error)
{
    std::string bytes;
    // Appends a value's bytes from last to first, which on a little-endian machine gives GTX's
    // big-endian order: the int32 1, stored as 01 00 00 00, goes out as 00 00 00 01.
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
            // No data needs its own branch, or the marker would go out as an ordinary height.
            // Other values are divided as doubles and rounded once to float: -10693 becomes
            // -106.93.
            const float metres = v == NoDataSample ? GtxNoData : static_cast<float>(v / 100.0);
            put(&metres, 4);
        }
    }
    return ReplaceFileWith(path, bytes, error);
}

}  // namespace geoidcalc::detail

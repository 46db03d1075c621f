/*
 * Reads float32 grids straight from a file mapping and recognises and opens GTX files.
 * ClaimsGtxGrid judges a file by its first bytes and its size alone; OpenGtxGrid then maps it,
 * checks the header's layout and the file's size, and only then builds a MappedFloatGrid. That
 * order matters because the node reads check no bounds: they compute an address from row and
 * column and trust the size check made before. The grid object owns the mapping, so its node
 * pointer lives as long as the grid does.
 */
#include "model/GtxGrid.hpp"

#include "formats/Gtx.hpp"
#include "geoid/GridGeometry.hpp"
#include "model/RawLayout.hpp"

#include <bit>
#include <cmath>
#include <cstring>
#include <utility>

namespace geoidcalc::detail {

namespace {

RawLayout GtxLayout(const unsigned char* header)
{
    const GtxHeader h = ReadGtxHeader(header);
    return {h.south, h.west, h.dlat, h.dlon, h.rows, h.cols};
}

std::unique_ptr<const ModelGrid> Refuse(ModelFailure& failure, const std::string& path, const std::string& reason)
{
    return RefuseGrid(failure, path, "GTX", reason);
}

}  // namespace

// rowBytes is computed from Info() because gridInfo has already been moved into the base class by
// then. The view stays valid when the MappedFile changes hands, since only the pointer to that
// object moves.
MappedFloatGrid::MappedFloatGrid(ModelGridInfo gridInfo, std::unique_ptr<MappedFile> mapped, const unsigned char* view,
                                 std::size_t headerBytes, bool bigEndianNodes)
    : ModelGrid(std::move(gridInfo)),
      file(std::move(mapped)),
      nodes(view + headerBytes),
      rowBytes(4 * static_cast<std::size_t>(Info().cols)),
      bigEndian(bigEndianNodes)
{
}

// Gives one node in metres, or NaN for a node without data, so callers must test for NaN before
// using it in arithmetic.
double MappedFloatGrid::Node(const unsigned char* p) const
{
    std::uint32_t bits;
    std::memcpy(&bits, p, 4);
    // Bytes are swapped only when the file's order differs from the machine's. The big-endian
    // bytes 42 28 00 00 load as 0x00002842 on a little-endian machine and become 0x42280000, which
    // is 42.0.
    if (bigEndian != (std::endian::native == std::endian::big)) {
        bits = __builtin_bswap32(bits);
    }
    float metres;
    std::memcpy(&metres, &bits, 4);
    return IsGtxNoData(metres) ? NAN : static_cast<double>(metres);
}

double MappedFloatGrid::ValueAt(std::int64_t row, std::int64_t col) const
{
    return Node(nodes + static_cast<std::size_t>(row) * rowBytes + 4 * static_cast<std::size_t>(col));
}

// Fills out row by row, nc values to a row, from nr consecutive rows. The columns come as a list,
// so they need not be adjacent.
void MappedFloatGrid::Window(std::int64_t row0, int nr, const std::int64_t* cols, int nc, double* out) const
{
    // There is room for three columns, so nc must not exceed 3.
    std::size_t offsets[3];
    for (int j = 0; j < nc; ++j) {
        offsets[j] = 4 * static_cast<std::size_t>(cols[j]);
    }
    const unsigned char* row = nodes + static_cast<std::size_t>(row0) * rowBytes;
    for (int i = 0; i < nr; ++i, row += rowBytes) {
        for (int j = 0; j < nc; ++j) {
            out[i * nc + j] = Node(row + offsets[j]);
        }
    }
}

MappedGridFile MapGridFile(const std::string& path, ModelFailure& failure)
{
    MappedGridFile mapped;
    auto file = std::make_unique<MappedFile>();
    std::int32_t code = 0;
    std::string text;
    const unsigned char* view = file->Open(ReadOnly, path.c_str(), &code, &text);
    if (view == nullptr) {
        failure.error = ModelError::Unreadable;
        failure.message = path + ": cannot be mapped: " + (text.empty() ? "unknown error" : text);
        return mapped;
    }
    std::uint32_t high = 0;
    const std::uint32_t low = file->GetSize(&high);
    // The high half is widened before the shift, as shifting a 32-bit value by 32 is undefined. A
    // high of 1 with a low of 0 gives 4294967296 bytes.
    mapped.size = std::uint64_t{high} << 32 | low;
    mapped.view = view;
    mapped.file = std::move(file);
    return mapped;
}

bool ClaimsGtxGrid(const unsigned char* head, std::size_t headSize, std::uint64_t fileSize)
{
    if (headSize < GtxHeaderBytes) {
        return false;
    }
    // No signature: a header of finite doubles and a sensible count of rows
    // and columns. Open then checks it whole, and says why when it fails.
    const RawLayout layout = GtxLayout(head);
    for (const double d : {layout.south, layout.west, layout.dlat, layout.dlon}) {
        if (!std::isfinite(d)) {
            return false;
        }
    }
    // Counts of zero or less must be turned away before the casts below, which would make a
    // negative count a huge unsigned one.
    if (layout.rows <= 0 || layout.rows > MaxRawSide || layout.cols <= 0 || layout.cols > MaxRawSide) {
        return false;
    }
    const std::uint64_t expected =
        GtxHeaderBytes + 4 * static_cast<std::uint64_t>(layout.rows) * static_cast<std::uint64_t>(layout.cols);
    // The project's own grid has no header: one of its size is a GTX only
    // when the header says so exactly.
    return fileSize == expected || fileSize != static_cast<std::uint64_t>(GridFileBytes);
}

std::unique_ptr<const ModelGrid> OpenGtxGrid(const std::string& path, ModelFailure& failure)
{
    MappedGridFile mapped = MapGridFile(path, failure);
    if (mapped.file == nullptr) {
        return nullptr;
    }
    if (mapped.size < GtxHeaderBytes) {
        return Refuse(failure, path, "truncated header (" + std::to_string(mapped.size) + " bytes)");
    }
    const RawLayout layout = GtxLayout(mapped.view);
    // The layout is checked before the expected size is computed from it, so that the product is
    // formed from counts that have passed.
    if (const std::string fault = RawLayoutFault(layout); !fault.empty()) {
        return Refuse(failure, path, fault);
    }
    const std::uint64_t expected =
        GtxHeaderBytes + 4 * static_cast<std::uint64_t>(layout.rows) * static_cast<std::uint64_t>(layout.cols);
    if (const std::string fault = SizeFault(mapped.size, expected, layout.rows, layout.cols); !fault.empty()) {
        return Refuse(failure, path, fault);
    }
    ModelGridInfo info = LayoutInfo(path, "GTX", layout);
    info.nodeType = "float32";
    info.noData = "-88.8888";
    return std::make_unique<MappedFloatGrid>(std::move(info), std::move(mapped.file), mapped.view, GtxHeaderBytes,
                                             true);
}

}  // namespace geoidcalc::detail

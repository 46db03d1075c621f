/*
 * Decides whether a file may serve as the converted grid, in two stages. CheckGridFile looks at
 * the length and the first bytes: it asks the formats of one table, in list order, whether they
 * know the signature, and turns a match into that format's own refusal text. IsGeoidGrid judges
 * the contents and reads a full grid's bytes, so the length has to be settled before it is called.
 * Both fill in reason just when they refuse.
 */
#include "formats/GridFormat.hpp"

#include "geoid/GridGeometry.hpp"

#include <cstdio>

namespace geoidcalc::detail {

namespace {

struct Entry {
    GridFileFormat format;
    const GridFormatFace* face;
};

constexpr Entry Formats[] = {
#define GEOID_GRID_FORMAT(id, face, ...) {GridFileFormat::id, &face},
    GEOID_GRID_FORMATS(GEOID_GRID_FORMAT)
#undef GEOID_GRID_FORMAT
};
static_assert(Formats[sizeof Formats / sizeof Formats[0] - 1].format == GridFileFormat::Grid,
              "the converted grid, which takes any bytes, is the last format tried");

const GridFormatFace& FaceOf(GridFileFormat format)
{
    for (const Entry& entry : Formats) {
        if (entry.format == format) {
            return *entry.face;
        }
    }
    return ConvertedGridFormat;
}

}  // namespace

GridFileFormat RecogniseGridFile(const unsigned char* data, std::uint64_t size)
{
    for (const Entry& entry : Formats) {
        if (entry.face->recognise(data, size)) {
            return entry.format;
        }
    }
    return GridFileFormat::Grid;
}

const char* ForeignGridReason(GridFileFormat format)
{
    return FaceOf(format).reason;
}

GridRefusal CheckGridFile(const unsigned char* data, std::uint64_t size, std::string& reason)
{
    // Tested before any recogniser runs, because data may be null for an empty file.
    if (size == 0) {
        reason = "empty: 0 bytes, a full grid has " + std::to_string(GridFileBytes);
        return GridRefusal::Empty;
    }
    const GridFileFormat format = RecogniseGridFile(data, size);
    // Comes before the length test, so that a short file of another format is named as such and
    // not called a truncated grid.
    if (format != GridFileFormat::Grid) {
        reason = ForeignGridReason(format);
        return GridRefusal::OtherFormat;
    }
    if (size < static_cast<std::uint64_t>(GridFileBytes)) {
        reason = "too short: " + std::to_string(size) + " bytes, a full grid has " + std::to_string(GridFileBytes);
        return GridRefusal::TooShort;
    }
    return GridRefusal::None;
}

namespace {

bool IsGeoidNode(std::int16_t v)
{
    return (v >= -GeoidLimitCentimetres && v <= GeoidLimitCentimetres) || v == NoDataSample;
}

}  // namespace

bool IsGeoidGrid(const unsigned char* data, std::string& reason)
{
    // A row at a time without a branch per node, so that the compiler
    // vectorises the loop (about 0.5 ms for the grid, a third of the plain
    // test's time); the failing row is searched again for its node.
    constexpr std::size_t RowBytes = 2 * static_cast<std::size_t>(GridColumns);
    for (std::int32_t row = 1; row <= GridRows; ++row) {
        const unsigned char* at = data + (row - 1) * RowBytes;
        unsigned beyond = 0;
        for (std::size_t i = 0; i < RowBytes; i += 2) {
            const int v = DecodeNode(at + i);
            // The shift folds both limits into one unsigned comparison: -20000 becomes 0 and 20000
            // becomes 40000, which pass, while -20001 becomes -1, wraps to a huge value and fails.
            beyond |= static_cast<unsigned>(v + GeoidLimitCentimetres) > 2u * GeoidLimitCentimetres && v != NoDataSample;
        }
        if (beyond == 0) {
            continue;
        }
        std::int32_t col = 1;
        // Has no column bound: it stops because the loop above found a failing node in this row.
        // IsGeoidNode must therefore accept exactly the values that test accepts, or the search
        // would run past the row.
        while (IsGeoidNode(DecodeNode(at + 2 * (col - 1)))) {
            ++col;
        }
        const GridGeometry geometry;
        const std::int16_t value = DecodeNode(at + 2 * (col - 1));
        char text[256];
        std::snprintf(text, sizeof text,
                      "not a geoid grid: the node at row %d, column %d (latitude %g, longitude %g) is %.2f m; "
                      "every node of a geoid lies within +-%d m, or is %d (no data)",
                      row, col, geometry.RowLatitude(row), geometry.ColumnLongitude(col), MetresFromNode(value),
                      GeoidLimitCentimetres / 100, NoDataSample);
        reason = text;
        return false;
    }
    return true;
}

}  // namespace geoidcalc::detail

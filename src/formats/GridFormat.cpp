#include "formats/GridFormat.hpp"

#include "geoid/GridGeometry.hpp"

namespace {

struct Entry {
    GridFileFormat format;
    const GridFormatFace* face;
};

constexpr Entry Formats[] = {
#define GEOID_GRID_FORMAT(id, face, read) {GridFileFormat::id, &face},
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
    if (size == 0) {
        reason = "empty: 0 bytes, a full grid has " + std::to_string(GridFileBytes);
        return GridRefusal::Empty;
    }
    const GridFileFormat format = RecogniseGridFile(data, size);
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

#include "formats/GridFormat.hpp"
#include "geoid/GridGeometry.hpp"

#include "TestSupport.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

std::string GtxHeader(std::int32_t rows, std::int32_t cols)
{
    return test::GtxHeader(-90.0, -180.0, 0.25, rows, cols);
}

// A grid's north-pole row: one value repeated.
std::string PoleRow(std::int16_t centimetres, std::size_t bytes)
{
    std::string out;
    while (out.size() < bytes) {
        out.push_back(static_cast<char>(centimetres & 0xFF));
        out.push_back(static_cast<char>(centimetres >> 8 & 0xFF));
    }
    return out;
}

TEST(GridFormat, RecognisesOnlyUnambiguousSignatures)
{
    const std::string gtx = GtxHeader(721, 1440);
    const std::string gtxBody(4 * 721 * 1440, '\0');
    const std::string fullGrid = PoleRow(1361, static_cast<std::size_t>(GridFileBytes));
    struct Case {
        const char* name;
        std::string bytes;
        GridFileFormat format;
    } cases[] = {
        {"EGM96 GTX", gtx + gtxBody, GridFileFormat::Gtx},
        {"small GTX", GtxHeader(2, 3) + std::string(24, '\0'), GridFileFormat::Gtx},
        {"GTX header, wrong size", gtx + gtxBody + "x", GridFileFormat::Grid},
        {"GTX header, truncated", gtx + gtxBody.substr(1), GridFileFormat::Grid},
        {"GTX of too many columns", GtxHeader(1, 100001) + std::string(400004, '\0'), GridFileFormat::Grid},
        {"GTX of no rows", GtxHeader(0, 1440), GridFileFormat::Grid},
        {"classic TIFF, little-endian", std::string("II*\0", 4) + fullGrid, GridFileFormat::Tiff},
        {"classic TIFF, big-endian", std::string("MM\0*", 4), GridFileFormat::Tiff},
        {"BigTIFF", std::string("II+\0", 4), GridFileFormat::Tiff},
        {"BigTIFF, big-endian", std::string("MM\0+", 4), GridFileFormat::Tiff},
        {"PGM", "P5\n# Offset -108\n1440 721\n65535\n", GridFileFormat::Pgm},
        {"P5 without white space", "P55", GridFileFormat::Grid},
        {"NGA ASCII header", "-90.000000 90.000000 .000000 360.000000 .250000 .250000\n 13.6 13.6\n",
         GridFileFormat::Text},
        {"header with CR LF and tabs", "\t-90 90 0 360 .25 .25 \r\n", GridFileFormat::Text},
        {"five numbers", "-90 90 0 360 .25\n", GridFileFormat::Grid},
        {"seven numbers", "-90 90 0 360 .25 .25 1\n", GridFileFormat::Grid},
        {"a word among numbers", "-90 90 0 360 .25 x\n", GridFileFormat::Grid},
        {"no line end near the start", "-90 90 0 360 .25 .25" + std::string(300, ' ') + "\n",
         GridFileFormat::Grid},
        {"a grid of constant pole row", fullGrid, GridFileFormat::Grid},
        {"a grid and one byte more", fullGrid + "x", GridFileFormat::Grid},
        {"twice a grid: 32-bit floats", fullGrid + fullGrid, GridFileFormat::Float32},
        {"twice a grid and one byte", fullGrid + fullGrid + "x", GridFileFormat::Grid},
        {"three times a grid", fullGrid + fullGrid + fullGrid, GridFileFormat::Grid},
        {"four times a grid: 64-bit floats", fullGrid + fullGrid + fullGrid + fullGrid, GridFileFormat::Float64},
        {"a pole row of digit bytes", PoleRow(0x2031, static_cast<std::size_t>(GridFileBytes)),  // "1 1 1 ..."
         GridFileFormat::Grid},
        {"empty", "", GridFileFormat::Grid},
        {"one byte", "I", GridFileFormat::Grid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto* data = reinterpret_cast<const unsigned char*>(c.bytes.data());
        EXPECT_EQ(RecogniseGridFile(data, c.bytes.size()), c.format);
        EXPECT_EQ(std::strlen(ForeignGridReason(c.format)) > 0, c.format != GridFileFormat::Grid);
    }
}

}  // namespace

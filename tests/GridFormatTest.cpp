/*
 * Checks two functions on bytes built in memory, with no file on disk. RecogniseGridFile is given
 * whole file images and must name a foreign format only when signature, header or size leaves no
 * doubt, and otherwise answer Grid. IsGeoidGrid is given buffers of exactly the grid's size and
 * must accept them or name the first node whose value no geoid has. The two tests share no state,
 * and both are tables whose cases run in a loop under SCOPED_TRACE, so a failure shows its case's
 * name.
 */
#include "formats/GridFormat.hpp"
#include "geoid/GridGeometry.hpp"

#include "TestSupport.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace geoidcalc::detail {

namespace {

// Fixes origin and spacing so that a case varies only the counts. The header takes 40 bytes, four
// doubles and two 32-bit integers, and 4 bytes a node are to follow it.
std::string GtxHeader(std::int32_t rows, std::int32_t cols)
{
    return test::GtxHeader(-90.0, -180.0, 0.25, rows, cols);
}

// A grid's north-pole row: one value repeated.
std::string PoleRow(std::int16_t centimetres, std::size_t bytes)
{
    // Writes the low byte first: 1361 is 0x0551 and becomes 0x51, 0x05. The size is tested once
    // for each pair, so an odd number of bytes would come out one too long.
    std::string out;
    while (out.size() < bytes) {
        out.push_back(static_cast<char>(centimetres & 0xFF));
        out.push_back(static_cast<char>(centimetres >> 8 & 0xFF));
    }
    return out;
}

TEST(GridFormat, RecognisesOnlyUnambiguousSignatures)
{
    // Header and nodes are kept apart so that cases can spoil the size by one byte either way. The
    // nodes alone are 4 * 721 * 1440 = 4152960 bytes.
    const std::string gtx = GtxHeader(721, 1440);
    const std::string gtxBody(4 * 721 * 1440, '\0');
    const std::string fullGrid = PoleRow(1361, static_cast<std::size_t>(GridFileBytes));
    // Sizes are chosen so that one property decides. The header of 100001 columns is followed by
    // exactly 4 * 100001 = 400004 bytes, so its size cannot be what turns it down. Signatures
    // holding a zero byte are built with an explicit length, since a plain literal would end at
    // that byte.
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
        // A reason is wanted for exactly the formats that are not Grid. ForeignGridReason must
        // return a string for Grid too, an empty one, because strlen takes no null.
        EXPECT_EQ(std::strlen(ForeignGridReason(c.format)) > 0, c.format != GridFileFormat::Grid);
    }
}

// Any file of the right size was taken for a grid, a library's bytes too:
// every node must be a geoid's, within +-200 m, or no data. The first node
// (in the file's order) that is not is named.
TEST(GridFormat, FileOfTheRightSizeIsNoGridUnlessEveryNodeIsAGeoids)
{
    // Rows and columns count from 1, from latitude 90 southwards and longitude -180 eastwards, in
    // steps of 0.25 degrees: row 3, column 7 is 90 - 2 * 0.25 = 89.5 and -180 + 6 * 0.25 = -178.5.
    // Values are centimetres.
    struct Node {
        int row, col;
        std::int16_t value;
    };
    struct Case {
        const char* name;
        std::vector<Node> nodes;  // planted on a grid of zeros
        // Any part of the message will do, so just the first refused case spells it out to the
        // end.
        const char* reason;       // empty: accepted
    } cases[] = {
        {"zeros", {}, ""},
        {"+-200 m exactly", {{1, 1, 20000}, {721, 1440, -20000}, {361, 721, 19999}}, ""},
        {"no data", {{1, 1, NoDataSample}, {400, 2, NoDataSample}}, ""},
        {"200.01 m", {{1, 1, 20001}},
         "not a geoid grid: the node at row 1, column 1 (latitude 90, longitude -180) is 200.01 m; every node of a "
         "geoid lies within +-200 m, or is 32767 (no data)"},
        {"-200.01 m", {{721, 1440, -20001}},
         "not a geoid grid: the node at row 721, column 1440 (latitude -90, longitude 179.75) is -200.01 m;"},
        {"the lowest value", {{361, 721, -32768}}, "the node at row 361, column 721 (latitude 0, longitude 0) is -327.68 m;"},
        {"the highest value but no data", {{2, 3, 32766}}, "row 2, column 3 (latitude 89.75, longitude -179.5) is 327.66 m;"},
        {"the first of several", {{5, 3, 20001}, {3, 10, -20001}, {3, 7, 25000}, {3, 8, NoDataSample}},
         "row 3, column 7 (latitude 89.5, longitude -178.5) is 250.00 m;"},
    };
    // The case with several bad nodes plants them out of order, row 5 first and column 10 before
    // column 7. Row 3, column 7 must still be named, so the answer follows the file's order, and
    // the no-data node beside it is passed over.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<unsigned char> grid(static_cast<std::size_t>(GridFileBytes), 0);
        for (const Node& n : c.nodes) {
            EncodeNode(n.value, grid.data() + GridGeometry().NodeOffset(n.row, n.col));
        }
        // A marker that shows whether the text was written to: an accepted grid must leave it
        // alone.
        std::string reason = "untouched";
        EXPECT_EQ(IsGeoidGrid(grid.data(), reason), *c.reason == '\0');
        if (*c.reason == '\0') {
            EXPECT_EQ(reason, "untouched");
        } else {
            EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
        }
    }

    std::vector<unsigned char> random(static_cast<std::size_t>(GridFileBytes));
    // The fixed seed gives the same bytes on each platform, as the standard defines mt19937's
    // output. Of the 65536 possible samples 40002 are allowed, so about two in five are not, and a
    // first row of 1440 nodes without one is out of the question. The column is left open.
    std::mt19937 bits(30);
    for (unsigned char& b : random) {
        b = static_cast<unsigned char>(bits());
    }
    std::string reason;
    EXPECT_FALSE(IsGeoidGrid(random.data(), reason));
    // rfind with position 0 can match only at the start, so this asks for a prefix.
    EXPECT_EQ(reason.rfind("not a geoid grid: the node at row 1, column ", 0), 0u) << reason;
}

}  // namespace

}  // namespace geoidcalc::detail

// GeographicLib's PGM geoid grids (model/PgmGrid.hpp): every node against the
// published layout, the strong check of both methods, refused headers.
//
// The published layout: "P5", width and height, maxval 65535, comments
// "# Offset" and "# Scale" (and "# Description" and others) in the header;
// 16-bit big-endian samples, the first row at latitude 90 and the last at
// -90, 180 / (height - 1) degrees apart; each row from longitude 0 east,
// 360 / width degrees apart, no repeated column. Height = offset + scale x
// sample; a sample of 0 has no data.

#include "ModelFields.hpp"
#include "RawGridFiles.hpp"
#include "TestSupport.hpp"

#include "model/ModelFormats.hpp"
#include "model/PgmGrid.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace geoidcalc::detail {

namespace {

using test::TempDir;
using test::WriteFile;

// Builds PGM geoid grids in memory, writes them to temporary files and reads them back through
// OpenModelGrid. Samples are stored from the north row down and turned into heights by the offset
// and scale given in the header comments, so the tests map both the row index and the value. One
// test compares single nodes, one interpolates whole fields by both methods, and one expects
// broken files to be refused with an exact message. These comment lines serve the first and the
// last; the model name EGM2008 is expected out of the Description line.
const std::string Comments = "# Geoid file in PGM format for the GeographicLib::Geoid class\n"
                             "# Description WGS84 EGM2008, 45-degree test grid\n"
                             "# Offset -108\n"
                             "# Scale 0.003\n";

TEST(PgmGrid, EveryNodeWhereThePublishedLayoutPutsIt)
{
    const int width = 8;
    const int height = 5;
    std::vector<std::uint16_t> samples;  // file order: from the north row
    for (int i = 0; i < width * height; ++i) {
        // Sample 9, file row 1 and column 1, is the one node without data. The others fall in 1 ..
        // 65521 and never hit 0 by accident; as 65521 is prime they are also distinct, so a node
        // read from the wrong place shows up.
        samples.push_back(i == 9 ? 0 : static_cast<std::uint16_t>((i * 7919) % 65521 + 1));
    }
    TempDir dir;
    const std::string path = (dir / "egm.pgm").string();
    WriteFile(path, test::PgmBytes(width, height, Comments, samples));
    ModelFailure failure;
    const auto grid = OpenModelGrid(path, failure);
    ASSERT_NE(grid, nullptr) << failure.message;
    const ModelGridInfo& info = grid->Info();
    EXPECT_EQ(info.format, "PGM");
    EXPECT_EQ(info.model, "EGM2008");
    EXPECT_EQ(info.noData, "0");
    EXPECT_EQ(info.nodeType, "uint16, scale 0.003, offset -108");
    EXPECT_TRUE(grid->Global());
    // With no repeated column a full turn is the whole width: 8 x 45 degrees = 360.
    EXPECT_EQ(grid->TurnColumns(), width);
    for (int i = 0; i < height; ++i) {  // the file's rows
        for (int j = 0; j < width; ++j) {
            SCOPED_TRACE("sample row " + std::to_string(i) + ", column " + std::to_string(j));
            const std::uint16_t sample = samples[static_cast<std::size_t>(i * width + j)];
            // File row 1, at latitude 45, is grid row 3: south -90 + 3 x 45 = 45. These numbers
            // are exact in binary, so the positions can be compared without a tolerance.
            const std::int64_t row = height - 1 - i;
            EXPECT_EQ(info.south + static_cast<double>(row) * info.dlat, 90.0 - i * 180.0 / (height - 1));
            EXPECT_EQ(info.west + j * info.dlon, j * 360.0 / width);
            const double value = grid->ValueAt(row, j);
            if (sample == 0) {
                // NaN equals nothing, itself included, so a missing node needs its own check.
                EXPECT_TRUE(std::isnan(value)) << value;
            } else {
                // Compared exactly, so the reader must compute in double as written here; sample
                // 7920 gives about -84.24.
                EXPECT_EQ(value, -108.0 + 0.003 * sample);
            }
        }
    }
}

TEST(PgmGrid, BothMethodsReproduceTheirFieldFromScaledSamples)
{
    const test::FieldLayout layout{-90.0, 0.0, 0.25, 0.25, 721, 1440};
    // With scale 0.004 the 16-bit samples span -120 to 142.14. The field has to stay inside that
    // range, and clear of its bottom, because a node rounded to sample 0 would read as no data.
    const double offset = -120.0;
    const double scale = 0.004;
    TempDir dir;
    for (const test::FieldKind kind : {test::FieldKind::Biquadratic, test::FieldKind::Bilinear}) {
        SCOPED_TRACE(kind == test::FieldKind::Bilinear ? "bilinear" : "biquadratic");
        const test::Field field = test::FieldFor(kind, layout);
        const std::vector<double> nodes = test::FieldNodes(layout, field);
        std::vector<std::uint16_t> samples;
        for (std::int64_t i = 0; i < layout.rows; ++i) {
            // The nodes are indexed from the south row and the file starts at the north, so file
            // row 0 takes node row 720.
            const std::int64_t r = layout.rows - 1 - i;
            for (std::int64_t c = 0; c < layout.cols; ++c) {
                // Rounding to whole samples moves a node by up to half the scale, 0.002; the
                // tolerance passed to CheckField is derived from the scale for this.
                const double sample = std::round((nodes[static_cast<std::size_t>(r * layout.cols + c)] - offset) / scale);
                samples.push_back(static_cast<std::uint16_t>(sample));
            }
        }
        const std::string path = (dir / "field.pgm").string();
        // The header text repeats offset and scale by hand; change it together with the two
        // constants above.
        WriteFile(path, test::PgmBytes(static_cast<int>(layout.cols), static_cast<int>(layout.rows),
                                       "# Offset -120\n# Scale 0.004\n", samples));
        ModelFailure failure;
        // Not const, because the grid is moved into CheckField below.
        auto grid = OpenModelGrid(path, failure);
        ASSERT_NE(grid, nullptr) << failure.message;
        test::CheckField(std::move(grid),
                         kind == test::FieldKind::Bilinear ? Method::Bilinear : Method::Biquadratic, layout, field,
                         test::FieldTolerance(test::ScaledIntegerNodes(scale)));
    }
}

TEST(PgmGrid, RefusesBadHeadersSayingWhy)
{
    const std::vector<std::uint16_t> samples(8 * 5, 1000);
    const std::string good = test::PgmBytes(8, 5, Comments, samples);
    // Reasons give rows before columns, though the PGM header has the width first: "8 5" becomes 5
    // x 8. The 17-bit and huge cases carry no samples at all, so they must be refused on the
    // header before the file length is compared. Scale 1e308 is itself finite, but times a sample
    // of 65535 it overflows a double.
    const struct {
        const char* name;
        std::string bytes;
        std::string reason;
    } cases[] = {
        {"header cut", good.substr(0, 20), "truncated or malformed PGM header"},
        {"samples cut", good.substr(0, good.size() - 3),
         std::to_string(good.size() - 3) + " bytes for 5 x 8 nodes: expected " + std::to_string(good.size()) +
             " (truncated)"},
        {"8-bit", "P5\n" + Comments + "8 5\n255\n" + std::string(40, '\x01'), "8-bit samples (maxval 255): expected 16-bit"},
        {"17-bit", "P5\n" + Comments + "8 5\n65536\n", "maxval 65536: expected 16-bit samples"},
        {"no offset", test::PgmBytes(8, 5, "# Scale 0.003\n", samples),
         "no \"# Offset\" and \"# Scale\" comments in the header: not a geoid grid"},
        {"infinite scale", test::PgmBytes(8, 5, "# Offset 0\n# Scale 1e308\n", samples),
         "offset 0, scale 1e+308: heights beyond any number"},
        {"one row", test::PgmBytes(8, 1, Comments, std::vector<std::uint16_t>(8, 1)),
         "1 rows x 8 columns: at least 2 x 2 needed"},
        {"huge", "P5\n" + Comments + "99999999 99999999\n65535\n",
         "99999999 rows x 99999999 columns: more than 1000000 on a side"},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = (dir / "bad.pgm").string();
        WriteFile(path, c.bytes);
        // A fresh failure for each case, so that an earlier message cannot satisfy a later check.
        ModelFailure failure;
        EXPECT_EQ(OpenModelGrid(path, failure), nullptr);
        EXPECT_EQ(failure.error, ModelError::BadGrid);
        EXPECT_EQ(failure.message, path + ": PGM: " + c.reason);
    }
}

}  // namespace

}  // namespace geoidcalc::detail

// NGA's text grids as model grids at their own resolution: every node's
// position and value against the published layout (header "south north west
// east dlat dlon", rows from north to south); the headers refused.

#include "model/ModelFormats.hpp"

#include "TextGridFiles.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace geoidcalc::detail {

namespace {

using test::TempDir;
using test::TextNodes;
using test::WriteFile;

// Writes NGA text grids to temporary files, opens them and compares what comes back with what went
// in. The opened grid counts rows from the south while the text runs from the north, so the node
// check turns the row index round. Good grids are checked node by node, then against whole fields
// through the shared CheckTextFields. A bad header must give a null grid, the BadGrid error and an
// exact message in the ModelFailure.
TEST(NgaTextGrid, EveryNodeAsLaidOut)
{
    struct Case {
        const char* name;
        TextNodes nodes;
        bool global;
    } cases[] = {
        {"regional", {41.0, -2.5, 0.25, 0.5, 4, 5}, false},
        {"global, 0 to 360 with the last column repeated", {90.0, 0.0, 30.0, 45.0, 7, 9}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string> values = test::IrregularValues(c.nodes.rows * c.nodes.cols);
        TempDir dir;
        const std::string path = (dir / "model.grd").string();
        WriteFile(path, test::NgaText(c.nodes, values));
        ModelFailure failure;
        const auto grid = OpenModelGrid(path, failure);
        ASSERT_NE(grid, nullptr) << failure.message;
        const ModelGridInfo& info = grid->Info();
        EXPECT_EQ(info.format, "NGA text");
        EXPECT_EQ(grid->Global(), c.global);
        ASSERT_EQ(info.rows, c.nodes.rows);
        // The repeated column counts as a column: in the global case 8 steps of 45 degrees make
        // 360, so column 8 lies on column 0's meridian and the grid still reports 9.
        ASSERT_EQ(info.cols, c.nodes.cols);
        for (int i = 0; i < c.nodes.rows; ++i) {      // from the north, as written
            for (int j = 0; j < c.nodes.cols; ++j) {
                // In the regional case text row 0, at latitude 41, is grid row 3: south 40.25 + 3
                // x 0.25 gives 41 again.
                const std::int64_t row = info.rows - 1 - i;
                EXPECT_NEAR(info.south + row * info.dlat, c.nodes.north - i * c.nodes.dlat, 1e-9);
                EXPECT_NEAR(info.west + j * info.dlon, c.nodes.west + j * c.nodes.dlon, 1e-9);
                // Exact equality: the reader must arrive at the very double std::stod makes of the
                // same text.
                EXPECT_EQ(grid->ValueAt(row, j), std::stod(values[static_cast<std::size_t>(i * c.nodes.cols + j)]));
            }
        }
    }
}

// The strong check: both fields on the regional layouts and on the global
// one with a repeated column (NGA's own), the nodes written with all their
// digits.
TEST(NgaTextGrid, ReproducesTheFields)
{
    for (const test::NamedLayout& named : test::FieldLayouts()) {
        const test::FieldLayout& l = named.layout;
        // Of the global layouts only those whose last column falls 360 degrees after the first are
        // kept: 1441 columns of 0.25 would pass, 1440 end at 359.75 and are skipped.
        if (l.Global() && std::fabs((l.cols - 1) * l.dlon - 360.0) > 1e-9) {
            continue;
        }
        test::CheckTextFields(named, test::NgaText);
    }
}

TEST(NgaTextGrid, RefusesBadHeaders)
{
    // Twelve values fit the sound header 40 41 120 121.5 0.5 0.5, which means 3 rows x 4 columns;
    // the cases depart from it.
    const std::string values = test::ValueLines(test::IrregularValues(12), 4);
    // The order of the checks shows in the reasons: the header reaching latitude 91 asks for 103 x
    // 4 values, far more than 12, yet the pole must be what is reported.
    struct Case {
        const char* name;
        std::string text;
        const char* reason;
    } cases[] = {
        {"north below south", "42 41 120 121.5 0.5 0.5\n" + values,
         "extent 42 .. 41 x 120 .. 121.5: not from south to north and west to east"},
        {"zero spacing", "40 41 120 121.5 0 0.5\n" + values, "spacing 0 x 0.5 degrees: not within 0 .. 180 x 0 .. 360"},
        {"beyond the pole", "40 91 120 121.5 0.5 0.5\n" + values,
         "rows from latitude 40 to 91: beyond the poles"},
        {"huge", "-90 90 -180 180 0.00001 0.00001\n" + values,
         "18000001 rows x 36000001 columns: more than 1000000 on a side"},
        {"spacing off the extent", "40 41 120 121.5 0.4 0.5\n" + values,
         "extent 40 .. 41 x 120 .. 121.5: no whole number of spacings 0.4 x 0.5"},
        {"truncated", "40 41 120 121.5 0.5 0.5\n" + values.substr(0, values.size() - 12),
         "truncated or unreadable at value 12 of 12"},
        {"more nodes than bytes", "-60 60 120 121.5 0.01 0.5\n" + values,
         "truncated: 48004 values cannot fit in the 101 bytes after the header"},
        {"too many values", "40 41 120 121.5 0.5 0.5\n" + values + " 7\n",
         "more than the header's 12 values, or text after them"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = (dir / "bad.grd").string();
        WriteFile(path, c.text);
        ModelFailure failure;
        EXPECT_EQ(OpenModelGrid(path, failure), nullptr);
        EXPECT_EQ(failure.error, ModelError::BadGrid);
        EXPECT_EQ(failure.message, path + ": NGA text: " + c.reason);
    }
}

}  // namespace

}  // namespace geoidcalc::detail

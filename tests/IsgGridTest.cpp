// ISG grids as model grids: every node's position and value against GDAL's
// ISG driver, in each version, registration and coordinate unit; the
// headers refused, each with its reason.

#include "model/ModelFormats.hpp"

#include "TextGridFiles.hpp"

#include <gtest/gtest.h>

#ifdef GEOIDCALC_TEST_GDAL
#include <gdal_priv.h>
#endif

#include <cmath>
#include <string>
#include <vector>

namespace geoidcalc::detail {

namespace {

using test::IsgForm;
using test::IsgText;
using test::TempDir;
using test::TextNodes;
using test::WriteFile;

// Line ends are kept apart from the form because IsgText writes plain LF; the test converts its
// text afterwards.
struct ReferenceCase {
    IsgForm form;
    bool crlf;
};

// The brackets around the conditional are needed, since << binds more tightly than ?:.
void PrintTo(const ReferenceCase& c, std::ostream* os)
{
    *os << test::FormName(c.form) << (c.crlf ? ", CR LF" : "");
}

// Stands outside the GDAL condition because the instantiation below names it in either build.
class IsgReference : public testing::TestWithParam<ReferenceCase> {};

#ifdef GEOIDCALC_TEST_GDAL
// Every node against GDAL's reading of the same nodes, written in the form
// GDAL 3.6 reads (the extent bounding cells, decimal degrees).
TEST_P(IsgReference, EveryNodeAsGdalReadsIt)
{
    const ReferenceCase& c = GetParam();
    // The first number is the northernmost latitude, not the south as in the raw formats' headers:
    // four rows 0.25 apart run from 41 down to 40.25, and five columns 0.5 apart from -2.5 to
    // -0.5. The values are listed in the same order, north row first.
    const TextNodes nodes{41.0, -2.5, 0.25, 0.5, 4, 5};
    const std::vector<std::string> values = test::IrregularValues(nodes.rows * nodes.cols, 7);
    TempDir dir;
    std::string text = IsgText(c.form, nodes, values);
    if (c.crlf) {
        // Puts CR before each LF, which is right only for text that has no CR yet.
        std::string crlf;
        for (const char ch : text) {
            crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
        }
        text = crlf;
    }
    const std::string path = (dir / "model.isg").string();
    WriteFile(path, text);
    const std::string reference = (dir / "reference.isg").string();
    // The same nodes and values in the one form GDAL reads: 2.0, cells, decimal degrees, LF. The
    // file under test may differ in all four, so agreement shows that the form changes neither
    // place nor value.
    WriteFile(reference, IsgText({"2.0", true, false}, nodes, values));

    ModelFailure failure;
    const auto grid = OpenModelGrid(path, failure);
    ASSERT_NE(grid, nullptr) << failure.message;
    const ModelGridInfo& info = grid->Info();
    // Format, registration and no-data text must reflect the file as written, not a normalised
    // form: cells stay marked as cells even though the node positions come out the same.
    EXPECT_EQ(info.format, std::string("ISG ") + c.form.version);
    EXPECT_EQ(info.pixelIsArea, c.form.cells);
    EXPECT_EQ(info.noData, "-9999.0000");
    EXPECT_EQ(info.model, "TESTGEOID");
    EXPECT_FALSE(grid->Global());

    // Drivers must be registered before GDALOpen can find one. Calling this again in the same
    // process does no harm.
    GDALAllRegister();
    GDALDataset* ds = static_cast<GDALDataset*>(GDALOpen(reference.c_str(), GA_ReadOnly));
    ASSERT_NE(ds, nullptr);
    double gt[6];
    ASSERT_EQ(ds->GetGeoTransform(gt), CE_None);
    const int width = ds->GetRasterXSize();
    const int height = ds->GetRasterYSize();
    ASSERT_EQ(width, info.cols);
    ASSERT_EQ(height, info.rows);
    // The band belongs to the dataset and ends with it, so no-data value and pixels are fetched
    // before GDALClose.
    GDALRasterBand* band = ds->GetRasterBand(1);
    // Tells whether the band has a no-data value at all; without it the number returned could not
    // be used in the comparison below.
    int hasNoData = 0;
    const double noData = band->GetNoDataValue(&hasNoData);
    std::vector<float> pixels(static_cast<std::size_t>(width) * height);
    // Window and buffer have the same size, so nothing is resampled, and the zero spacings mean
    // tightly packed rows, the north one first.
    ASSERT_EQ(band->RasterIO(GF_Read, 0, 0, width, height, pixels.data(), width, height, GDT_Float32, 0, 0), CE_None);
    GDALClose(ds);
    ASSERT_TRUE(hasNoData);

    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            SCOPED_TRACE("pixel " + std::to_string(x) + ", " + std::to_string(y));
            // GDAL counts rows from the north, the model grid from the south. With four rows, y =
            // 0 is row 3, at 40.25 + 3 * 0.25 = 41.
            const std::int64_t row = info.rows - 1 - y;
            // The geotransform gives the outer corner of the first cell, hence the half step to
            // its centre. With the top edge at 41.125 and gt[5] = -0.25, y = 0 gives 41.125 -
            // 0.125 = 41. The tolerance is for the arithmetic in doubles only.
            EXPECT_NEAR(info.south + row * info.dlat, gt[3] + (y + 0.5) * gt[5], 1e-9);
            EXPECT_NEAR(info.west + x * info.dlon, gt[0] + (x + 0.5) * gt[1], 1e-9);
            const double mine = grid->ValueAt(row, x);
            const float theirs = pixels[static_cast<std::size_t>(y) * width + x];
            // The no-data value is rounded to float like the pixels, since a decimal that float
            // cannot hold would otherwise never compare equal. The model grid reports such a node
            // as NaN.
            if (theirs == static_cast<float>(noData)) {
                EXPECT_TRUE(std::isnan(mine)) << mine;
            } else {
                // Rounded to float, because GDAL's pixels were fetched as float32. The comparison
                // is exact.
                EXPECT_EQ(static_cast<float>(mine), theirs);
                // The decimal as written, rounded once.
                EXPECT_EQ(mine, std::stod(values[static_cast<std::size_t>(y) * width + x]));
            }
        }
    }
}
#endif

// Without GDAL the reference has no test to run on these forms.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(IsgReference);

// Version, registration, unit and line ends are mixed so that each value of each occurs, without
// running all combinations. Degrees, minutes and seconds appear with version 2.0 only.
INSTANTIATE_TEST_SUITE_P(Forms, IsgReference,
                         testing::Values(ReferenceCase{{"1.0", false, false}, false},
                                         ReferenceCase{{"1.0", true, false}, true},
                                         ReferenceCase{{"2.0", false, false}, false},
                                         ReferenceCase{{"2.0", true, false}, false},
                                         ReferenceCase{{"2.0", false, true}, true},
                                         ReferenceCase{{"2.0", true, true}, false}),
                         [](const testing::TestParamInfo<ReferenceCase>& info) {
                             // The name is put together from the form, as the version's dot is not
                             // allowed in a test name. Names must be unique within the suite, so a
                             // new case has to differ in one of the four parts.
                             const ReferenceCase& c = info.param;
                             return std::string(c.form.version[0] == '1' ? "V1" : "V2") +
                                    (c.form.cells ? "Cells" : "Nodes") + (c.form.dms ? "Dms" : "Deg") +
                                    (c.crlf ? "Crlf" : "");
                         });

// The strong check: both fields on every layout, the nodes written with all
// their digits, in each version and registration. A layout whose cells would
// reach beyond the poles has no cell-registered form; the global layouts'
// million nodes are written once in decimal degrees, not again in D°M'S".
class IsgField : public testing::TestWithParam<IsgForm> {};

TEST_P(IsgField, ReproducesTheFields)
{
    const IsgForm& form = GetParam();
    for (const test::NamedLayout& named : test::FieldLayouts()) {
        const test::FieldLayout& l = named.layout;
        // Cells reach half a step beyond their nodes: a row at latitude -90 with a spacing of 0.25
        // would need an edge at -90.125, which no valid header can state. Such layouts are passed
        // over without a failure or a skip notice.
        if ((form.cells && (l.south - l.dlat / 2 < -90.0 || l.North() + l.dlat / 2 > 90.0)) ||
            (form.dms && l.Global())) {
            continue;
        }
        // Hands over just the way to write the text; fields, nodes and checks are the helper's,
        // shared by the text formats. The form is captured by reference and outlives the call.
        test::CheckTextFields(named, [&](const TextNodes& nodes, const std::vector<std::string>& values) {
            return IsgText(form, nodes, values);
        });
    }
}

// Only the first form, nodes in decimal degrees, gets through both conditions above for a global
// layout with rows on the poles. Without it those layouts would not be tested as ISG at all.
INSTANTIATE_TEST_SUITE_P(Forms, IsgField,
                         testing::Values(IsgForm{"1.0", false, false}, IsgForm{"1.0", true, false},
                                         IsgForm{"2.0", false, true}, IsgForm{"2.0", true, false}),
                         [](const testing::TestParamInfo<IsgForm>& info) {
                             return std::string(info.param.version[0] == '1' ? "V1" : "V2") +
                                    (info.param.cells ? "Cells" : "Nodes") + (info.param.dms ? "Dms" : "Deg");
                         });

// Truncated, inconsistent and absurd headers, each refused with its reason.
TEST(IsgGrid, RefusesBadHeaders)
{
    // Latitudes 40 to 41 and longitudes 120 to 121.5 in steps of 0.5: two steps for three rows,
    // three for four columns, so the nodes lie on the extent. The edits below are measured against
    // these numbers.
    const TextNodes nodes{41.0, 120.0, 0.5, 0.5, 3, 4};
    const std::string base = IsgText({"2.0", false, false}, nodes, test::IrregularValues(12, 7));
    // An edit often breaks more than one rule, and the expected reason then fixes which check
    // comes first: a north of 95 no longer fits the spacing either, but the poles are named. Where
    // a later check is meant, the rest is kept consistent: for 1000 rows the south becomes 31.01
    // and the step 0.01, as 999 * 0.01 = 9.99 = 41 - 31.01, so only the 4000 values are too many.
    struct Case {
        const char* name;
        // Applied in order, each to the text as the edits before it left it. Widening the
        // latitudes to 39.75 .. 41.25 takes two: 1.5 degrees are then three steps for three rows,
        // which means cells, while the longitudes still mean nodes.
        std::vector<std::pair<std::string, std::string>> edits;  // first occurrence of each, replaced
        const char* reason;
        // Text without a header is no ISG grid at all rather than a bad one, so the last case
        // alone sets another error.
        ModelError error = ModelError::BadGrid;
    } cases[] = {
        {"no end of head", {{"end_of_head", "end of head"}}, "ISG: truncated: no end_of_head line"},
        {"no rows", {{"nrows = 3\n", ""}}, "ISG: no \"nrows\" in the header"},
        {"rows no number", {{"nrows = 3", "nrows = three"}}, "ISG: nrows \"three\": not a whole number"},
        {"one row", {{"nrows = 3", "nrows = 1"}}, "ISG: 1 rows x 4 columns: at least 2 x 2 needed"},
        {"huge columns", {{"ncols = 4", "ncols = 4000000000"}},
         "ISG: 3 rows x 4000000000 columns: more than 1000000 on a side"},
        {"more nodes than bytes",
         {{"lat min = 40.000000", "lat min = 31.010000"}, {"delta lat = 0.500000", "delta lat = 0.010000"},
          {"nrows = 3", "nrows = 1000"}},
         "ISG: truncated: 4000 values cannot fit in the 103 bytes after the header"},
        {"zero spacing", {{"delta lat = 0.500000", "delta lat = 0"}},
         "ISG: spacing 0 x 0.5 degrees: not within 0 .. 180 x 0 .. 360"},
        {"NaN spacing", {{"delta lon = 0.500000", "delta lon = nan"}},
         "ISG: delta lon \"nan\": not a number of degrees"},
        {"beyond the pole", {{"lat max = 41.000000", "lat max = 95.000000"}}, "ISG: latitudes 40 .. 95: beyond the poles"},
        {"north below south", {{"lat min = 40.000000", "lat min = 42.000000"}},
         "ISG: extent 42 .. 41 x 120 .. 121.5: not from south to north and west to east"},
        {"spacing off the extent", {{"delta lat = 0.500000", "delta lat = 0.300000"}},
         "ISG: lat 40 .. 41 in steps of 0.3: neither 2 steps (nodes on the extent) nor 3 (cells)"},
        {"registrations differ", {{"lat min = 40.000000", "lat min = 39.750000"}, {"lat max = 41.000000", "lat max = 41.250000"}},
         "ISG: the latitudes' extent bounds cells, the longitudes' does not"},
        {"sparse", {{"data format    : grid", "data format    : sparse"}},
         "ISG: data format \"sparse\": not one of grid"},
        {"projected", {{"coord units    : deg", "coord units    : meters"}},
         "ISG: coord units \"meters\": not one of deg, dms"},
        {"feet", {{"data units     : meters", "data units     : feet"}},
         "ISG: data units \"feet\": not one of meters, metres, m"},
        {"version", {{"ISG format = 2.0", "ISG format = 3.0"}}, "ISG: ISG format 3.0: only 1.0, 1.01 and 2.0 are read"},
        {"twice", {{"ncols = 4\n", "ncols = 4\nnrows = 3\n"}}, "ISG: \"nrows\" given twice"},
        {"not dms", {{"coord units    : deg", "coord units    : dms"}},
         "ISG: lat min \"40.000000\": not degrees as D\xC2\xB0M'S\""},
        {"bad nodata", {{"nodata = -9999.0000", "nodata = none"}}, "ISG: nodata \"none\": not a number"},
        {"too many values", {{"end_of_head ================\n", "end_of_head ================\n 1 2 3\n"}},
         "ISG: more than the header's 12 values, or text after them"},
        {"infinite value", {{"end_of_head ================\n", "end_of_head ================\n inf\n"}},
         "ISG: value 1 of 12 is infinite"},
        {"no header", {{"begin_of_head", "head"}},
         "not a geoid grid of a known format: text without an ISG header (begin_of_head)", ModelError::Unsupported},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = base;
        for (const auto& [from, to] : c.edits) {
            const std::size_t at = text.find(from);
            // An edit that finds nothing would leave the good file in place, and the case would
            // fail for a misleading reason. This catches a change in how IsgText writes its
            // header.
            ASSERT_NE(at, std::string::npos) << from;
            text.replace(at, from.size(), to);
        }
        TempDir dir;
        const std::string path = (dir / "bad.isg").string();
        WriteFile(path, text);
        ModelFailure failure;
        // Opened through the general entry, so a header may be wrong in any of these ways and
        // still be recognised as ISG by its begin_of_head line; the message then names the format.
        EXPECT_EQ(OpenModelGrid(path, failure), nullptr);
        EXPECT_EQ(failure.error, c.error);
        EXPECT_EQ(failure.message, path + ": " + c.reason);
    }
}

// A comment before the header longer than the bytes the formats' claims
// see: still an ISG grid.
TEST(IsgGrid, ReadsAfterACommentLongerThanTheHead)
{
    const TextNodes nodes{41.0, 120.0, 0.5, 0.5, 3, 4};
    std::string comment;
    // Adds whole lines until twice the head's length is reached, so begin_of_head surely lies
    // outside the head and still starts a line of its own.
    while (comment.size() < 2 * ModelHeadBytes) {
        comment += "A national geoid, as its agency describes it at some length.\n";
    }
    TempDir dir;
    const std::string path = (dir / "described.isg").string();
    WriteFile(path, comment + IsgText({"2.0", false, false}, nodes, test::IrregularValues(12, 7)));
    ModelFailure failure;
    const auto grid = OpenModelGrid(path, failure);
    ASSERT_NE(grid, nullptr) << failure.message;
    EXPECT_EQ(grid->Info().format, "ISG 2.0");
}

// Fewer values than the header states: the last one missing.
TEST(IsgGrid, RefusesMissingValues)
{
    const TextNodes nodes{41.0, 120.0, 0.5, 0.5, 3, 4};
    std::vector<std::string> values = test::IrregularValues(12, 7);
    // The header still says 3 x 4. The eleven values left take enough bytes for twelve short ones,
    // so the early comparison of count and bytes lets the file pass, and the lack shows only while
    // reading. The message counts values from 1.
    values.pop_back();
    TempDir dir;
    const std::string path = (dir / "short.isg").string();
    WriteFile(path, IsgText({"1.0", false, false}, nodes, values));
    ModelFailure failure;
    EXPECT_EQ(OpenModelGrid(path, failure), nullptr);
    EXPECT_EQ(failure.message, path + ": ISG: truncated or unreadable at value 12 of 12");
}

}  // namespace

}  // namespace geoidcalc::detail

// GTX and NGS .bin model grids (model/GtxGrid.hpp, model/NgsGrid.hpp): the
// strong check of both methods on files of every layout of ModelFields.hpp,
// GTX's nodes against GDAL's GTX driver, refused headers, and a file cut
// short while mapped.

#include "ModelFields.hpp"
#include "RawGridFiles.hpp"
#include "TestSupport.hpp"

#include "geoid/GridGeometry.hpp"
#include "model/GtxGrid.hpp"
#include "model/ModelFormats.hpp"

#ifdef GEOIDCALC_TEST_GDAL
#include "GdalNodes.hpp"
#endif

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace geoidcalc::detail {

namespace {

using test::FieldKind;
using test::FieldLayout;
using test::RawHeader;
using test::TempDir;
using test::WriteFile;

// NGS files occur in both byte orders, so the order is part of the parameter.
enum class RawFormat { Gtx, NgsLittle, NgsBig };

// These strings are also the expected Info().format of an opened grid, so they must match the
// readers' names to the letter. The return after the switch serves values outside the enumeration.
const char* FormatName(RawFormat format)
{
    switch (format) {
    case RawFormat::Gtx:
        return "GTX";
    case RawFormat::NgsLittle:
        return "NGS binary (little-endian)";
    case RawFormat::NgsBig:
        return "NGS binary (big-endian)";
    }
    return "";
}

// The braces fill the header by position: south, west, latitude spacing, longitude spacing, rows,
// columns. The first four are all doubles, so a swap would compile and only show as misplaced
// nodes. The counts are narrowed to the 32 bits that the header holds.
RawHeader HeaderOf(const FieldLayout& l)
{
    return {l.south, l.west, l.dlat, l.dlon, static_cast<std::int32_t>(l.rows), static_cast<std::int32_t>(l.cols)};
}

// Only the NGS writer takes a byte order, and the flag is true for big-endian alone.
std::string RawBytes(RawFormat format, const RawHeader& header, const std::vector<float>& values)
{
    return format == RawFormat::Gtx ? test::GtxBytes(header, values)
                                    : test::NgsBytes(header, values, format == RawFormat::NgsBig);
}

// Goes through OpenModelGrid, which is not told the format, so recognition is tested along with
// reading. A failure is recorded by EXPECT and null returned, because googletest's ASSERT macros
// do not compile in a function that returns a value. Callers must therefore assert on the result
// before using it.
std::unique_ptr<const ModelGrid> OpenWritten(const std::string& path, const std::string& bytes)
{
    WriteFile(path, bytes);
    ModelFailure failure;
    auto grid = OpenModelGrid(path, failure);
    EXPECT_NE(grid, nullptr) << failure.message;
    return grid;
}

// googletest finds this overload by argument-dependent lookup, so it has to stay in the
// enumeration's namespace. Without it a failing parameter would be printed as a bare number.
void PrintTo(RawFormat format, std::ostream* os)
{
    *os << FormatName(format);
}

// The strong check: the field's nodes stored as float32, each layout and
// method, through a Model; the three global layouts agree at the seam.
class RawField : public testing::TestWithParam<RawFormat> {};

TEST_P(RawField, BothMethodsReproduceTheirFieldOnEveryLayout)
{
    // Declared before the models, hence destroyed after them: no grid is still open on a file when
    // the directory object goes.
    TempDir dir;
    for (const FieldKind kind : {FieldKind::Biquadratic, FieldKind::Bilinear}) {
        // Each field is paired with the method of its own degree, which can reproduce it between
        // the nodes and not just at them.
        const Method method = kind == FieldKind::Biquadratic ? Method::Biquadratic : Method::Bilinear;
        // Lives for one field kind only. The second kind writes to the same paths again, so the
        // first kind's models, which own grids opened on those files, must be gone by then.
        std::vector<std::unique_ptr<const Model>> globals;
        for (const test::NamedLayout& named : test::FieldLayouts()) {
            SCOPED_TRACE(std::string(named.name) + (kind == FieldKind::Bilinear ? ", bilinear" : ", biquadratic"));
            const test::Field field = test::FieldFor(kind, named.layout);
            const std::vector<double> nodes = test::FieldNodes(named.layout, field);
            // Nodes are computed as doubles and rounded here to what the file can hold. This
            // rounding is why the checks below use the tolerance for float32 nodes.
            const std::vector<float> stored(nodes.begin(), nodes.end());
            // Named after the layout, so that global models kept for the later comparison do not
            // have their files overwritten. The ending is that of none of the formats, which
            // leaves recognition to the contents.
            const std::string path = (dir / (std::string(named.name) + ".grid")).string();
            auto grid = OpenWritten(path, RawBytes(GetParam(), HeaderOf(named.layout), stored));
            ASSERT_NE(grid, nullptr);
            EXPECT_EQ(grid->Info().format, FormatName(GetParam()));
            // Model takes over a vector of grids. It is filled by push_back because an initializer
            // list would have to copy the unique_ptr.
            std::vector<std::unique_ptr<const ModelGrid>> one;
            one.push_back(std::move(grid));
            auto model = std::make_unique<const Model>(std::move(one), method);
            test::CheckField(*model, named.layout, field, test::FieldTolerance(test::Float32Nodes));
            if (named.layout.Global()) {
                globals.push_back(std::move(model));
            }
        }
        // Borrowed pointers for the comparison; the models stay owned by globals until the end of
        // the round.
        std::vector<const Model*> models;
        for (const auto& m : globals) {
            models.push_back(m.get());
        }
        test::CheckLayoutsAgree(models, 0.25, test::FieldTolerance(test::Float32Nodes));
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, RawField, testing::Values(RawFormat::Gtx, RawFormat::NgsLittle, RawFormat::NgsBig),
                         [](const testing::TestParamInfo<RawFormat>& info) {
                             // Test names may hold only letters, digits and underscores, so
                             // FormatName, with its spaces and brackets, cannot serve here.
                             return std::string(info.param == RawFormat::Gtx         ? "Gtx"
                                                : info.param == RawFormat::NgsLittle ? "NgsLittleEndian"
                                                                                     : "NgsBigEndian");
                         });

#ifdef GEOIDCALC_TEST_GDAL
// Irregular values, one of them GTX's no-data.
std::vector<float> IrregularValues(int count)
{
    // The remainder runs from 0 to 2002, so values lie between -40 and about 77.8 and cannot meet
    // -88.8888 by chance. For i = 1, 7919 % 2003 = 1910, and 1910 / 17 - 40 is about 72.35. Both
    // numbers are prime, so no remainder repeats within 2003 nodes and a node read from the wrong
    // place shows. A count of 5 or less would leave out the no-data node.
    std::vector<float> values;
    for (int i = 0; i < count; ++i) {
        values.push_back(i == 5 ? -88.8888f : static_cast<float>(((i * 7919) % 2003) / 17.0 - 40.0));
    }
    return values;
}

// The name is used both as test name and in messages, so it must be letters and digits only. The
// header's order is the one HeaderOf fills.
struct ReferenceCase {
    const char* name;
    RawFormat format;
    RawHeader header;
};

void PrintTo(const ReferenceCase& c, std::ostream* os)
{
    *os << c.name;
}

class RawReference : public testing::TestWithParam<ReferenceCase> {};

// Every node's place and value as GDAL's GTX and NGSGEOID drivers read the
// file (NGSGEOID reports no no-data value: it gives -88.8888 as it is).
TEST_P(RawReference, EveryNodeAsGdalReadsIt)
{
    const ReferenceCase& c = GetParam();
    TempDir dir;
    // GDAL's GTX driver asks for the name's end.
    const std::string path = (dir / (c.format == RawFormat::Gtx ? "model.gtx" : "model.bin")).string();
    // Small grids suffice, as each node is compared. All the layouts have more than 5 nodes, so
    // each contains the no-data value.
    auto grid = OpenWritten(path, RawBytes(c.format, c.header, IrregularValues(c.header.rows * c.header.cols)));
    ASSERT_NE(grid, nullptr);
    const ModelGridInfo& info = grid->Info();
    EXPECT_EQ(info.format, FormatName(c.format));
    EXPECT_EQ(info.nodeType, "float32");
    EXPECT_EQ(info.noData, "-88.8888");
    EXPECT_EQ(info.model, "");
    EXPECT_FALSE(info.pixelIsArea);
    test::ExpectEveryNodeAsGdal(*grid, path, -88.8888f);
}

// In each layout the two spacings differ and so do the two counts, so that exchanged axes cannot
// go unnoticed. West longitudes are given below zero and above 180, and the last case has spacings
// of 1/60 and 1/30 degree, which a double cannot hold exactly.
INSTANTIATE_TEST_SUITE_P(
    Layouts, RawReference,
    testing::Values(ReferenceCase{"GtxWestNegative", RawFormat::Gtx, {41.0, -2.5, 0.25, 0.5, 4, 5}},
                    ReferenceCase{"GtxWestBeyond180", RawFormat::Gtx, {19.0, 200.5, 0.5, 0.25, 3, 6}},
                    ReferenceCase{"NgsLittleEndianWest0To360", RawFormat::NgsLittle, {24.0, 235.0, 0.25, 0.5, 5, 4}},
                    ReferenceCase{"NgsBigEndian", RawFormat::NgsBig, {-45.0, 165.0, 1.0 / 60, 1.0 / 30, 4, 6}}),
    [](const testing::TestParamInfo<ReferenceCase>& info) { return std::string(info.param.name); });
#endif

// Truncated, inconsistent and absurd GTX headers, each refused with its
// reason (the same checks serve NGS .bin: NgsGridTest.cpp).
TEST(GtxGrid, RefusesBadHeadersSayingWhy)
{
    // Three rows of four nodes: 40 bytes of header and 48 of floats, 88 in all. It is valid as it
    // stands, so a refusal comes from the one change a case makes.
    const RawHeader good{40.0, 250.0, 0.5, 0.25, 3, 4};
    const std::vector<float> twelve(12, 1.0f);
    // Changes a copy of the header and leaves the twelve nodes as they are. A changed count thus
    // also makes the size wrong: one row of four would need 56 bytes, not 88. The expected message
    // still speaks of the counts, so these must be checked before the size.
    const auto with = [&](auto change) {
        RawHeader h = good;
        change(h);
        return test::GtxBytes(h, twelve);
    };
    const struct {
        const char* name;
        std::string bytes;
        // The whole message after path and format name, compared exactly. Its numbers follow from
        // the good header: from 89.5, two steps of 0.5 reach 90.5, and four columns have three
        // gaps, 3 * 150 = 450 degrees.
        std::string reason;
    } cases[] = {
        {"header cut", test::GtxBytes(good, {}).substr(0, 30), "truncated header (30 bytes)"},
        {"nodes cut", test::GtxBytes(good, twelve).substr(0, 80), "80 bytes for 3 x 4 nodes: expected 88 (truncated)"},
        {"overlong", test::GtxBytes(good, twelve) + "xx", "90 bytes for 3 x 4 nodes: expected 88"},
        {"one row", with([](RawHeader& h) { h.rows = 1; }), "1 rows x 4 columns: at least 2 x 2 needed"},
        {"negative columns", with([](RawHeader& h) { h.cols = -4; }), "3 rows x -4 columns: at least 2 x 2 needed"},
        {"huge", with([](RawHeader& h) { h.rows = 2'000'000'000; }),
         "2000000000 rows x 4 columns: more than 1000000 on a side"},
        {"zero spacing", with([](RawHeader& h) { h.dlat = 0.0; }),
         "spacing 0 x 0.25 degrees: not within 0 .. 180 x 0 .. 360"},
        {"NaN spacing", with([](RawHeader& h) { h.dlon = NAN; }),
         "spacing 0.5 x nan degrees: not within 0 .. 180 x 0 .. 360"},
        {"beyond the pole", with([](RawHeader& h) { h.south = 89.5; }),
         "rows from latitude 89.5 to 90.5: beyond the poles"},
        {"west beyond a turn", with([](RawHeader& h) { h.west = 400.0; }), "west longitude 400: beyond +-360"},
        {"more than a turn", with([](RawHeader& h) { h.dlon = 150.0; }),
         "4 columns 150 degrees apart span 450 degrees: more than 360"},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = (dir / "bad.gtx").string();
        WriteFile(path, c.bytes);
        ModelFailure failure;
        // Calls the GTX reader directly. Through OpenModelGrid a header with NaN would not be
        // claimed as GTX, as the next test shows, and its own reason would not be seen.
        EXPECT_EQ(OpenGtxGrid(path, failure), nullptr);
        EXPECT_EQ(failure.error, ModelError::BadGrid);
        EXPECT_EQ(failure.message, path + ": GTX: " + c.reason);
    }
}

// GTX has no signature: a header of finite doubles and sensible counts
// claims a file, whatever its size (Open then says what is wrong), except
// a file of the project grid's size, which is a GTX only when the header
// says so exactly.
TEST(GtxGrid, ClaimsAFileByItsHeaderButNotTheProjectGridsSize)
{
    const RawHeader header{40.0, 250.0, 0.5, 0.25, 3, 4};
    const std::string gtx = test::GtxBytes(header, std::vector<float>(12, 1.0f));
    // The pointer is into the string passed in and is good only while that string lives, which
    // here is the whole loop.
    const auto head = [](const std::string& bytes) { return reinterpret_cast<const unsigned char*>(bytes.data()); };
    // At 67 bytes it is long enough to fill a header, so it has to be turned down for what its
    // bytes read as: four printable characters taken as one count come to more than 500 million.
    const std::string text = "45 55 5 15 0.25 0.25\n1.0 2.0 3.0 4.0 5.0 6.0 7.0 8.0 9.0 10.0 11.0\n";
    const struct {
        const char* name;
        std::string bytes;
        // The file's size is passed apart from the bytes at hand, so a case can state a size
        // without building such a file. The cut case says 80 where the header implies 88 and is
        // claimed all the same. The NaN case says 88, right for 3 x 4 nodes, so that only the NaN
        // speaks against it.
        std::uint64_t size;
        bool claimed;
    } cases[] = {
        {"whole", gtx, gtx.size(), true},
        {"cut", gtx, gtx.size() - 8, true},
        {"the project grid's size", gtx, static_cast<std::uint64_t>(GridFileBytes), false},
        {"NaN in the header", test::GtxBytes({NAN, 250.0, 0.5, 0.25, 3, 4}, {}), 88, false},
        {"no rows", test::GtxBytes({40.0, 250.0, 0.5, 0.25, 0, 4}, {}), 40, false},
        {"text", text, text.size(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ClaimsGtxGrid(head(c.bytes), c.bytes.size(), c.size), c.claimed);
    }
}

// A GTX cut short while it is mapped: a read of a node it no longer holds is
// caught inside RunGuarded, not a crash of the process.
TEST(GtxGrid, ReadOfAFileCutShortWhileMappedIsCaughtInsideRunGuarded)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows refuses to cut a mapped file";
#else
    TempDir dir;
    const std::string path = (dir / "cut.gtx").string();
    // About 4 MB of nodes, so that the node read below lies far behind the cut. In a small file it
    // could fall in the last page still backed by the file, whose rest reads as zeros without any
    // fault.
    const RawHeader header{-90.0, -180.0, 0.25, 0.25, 721, 1440};
    auto grid = OpenWritten(path, test::GtxBytes(header, std::vector<float>(721 * 1440, 3.0f)));
    ASSERT_NE(grid, nullptr);
    // RunGuarded is reached through the mapped type, not the interface. The cast also proves that
    // a GTX is read through a mapping, without which this test would show nothing. The pointer is
    // borrowed from grid.
    const auto* mapped = dynamic_cast<const MappedFloatGrid*>(grid.get());
    ASSERT_NE(mapped, nullptr);
    // Must come after opening: the mapping then still spans the full length while the file ends at
    // 4096 bytes.
    std::filesystem::resize_file(path, 4096);
    // The callback gets a single untyped pointer and captures nothing, so input and result travel
    // together in this struct.
    struct Read {
        const ModelGrid* grid;
        double value;
    } read{grid.get(), 0.0};
    // The read does not complete, so false is the only outcome to look at and read.value means
    // nothing afterwards.
    EXPECT_FALSE(mapped->RunGuarded([](void* r) {
        auto* self = static_cast<Read*>(r);
        self->value = self->grid->ValueAt(700, 5);
    }, &read));
    // A fault caught once must not spoil the guard: a harmless callback on the same grid still
    // runs, returns true and keeps its effect.
    double first = 0.0;
    EXPECT_TRUE(mapped->RunGuarded([](void* r) { *static_cast<double*>(r) = 1.0; }, &first));
    EXPECT_EQ(first, 1.0);
#endif
}

}  // namespace

}  // namespace geoidcalc::detail

// Common mistakes of callers, each read right or refused in the open: a
// byte-order mark, a grid of another format, two runs in one folder, asking
// the program for help.

#include "geoid/GridGeometry.hpp"
#include "io/FileLock.hpp"
#include "io/SystemIo.hpp"

#include "TestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>

namespace geoidcalc::detail {

namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::RunProgram;
using test::RunResult;
using test::TempDir;
using test::WriteFile;

// Fills a grid of full size with a repeating ramp, so that neighbouring nodes differ and a result
// depends on which nodes were read. Two bytes go to a node, hence GridFileBytes / 2 values.
std::string PlainGrid()
{
    std::vector<std::int16_t> values(static_cast<std::size_t>(GridFileBytes / 2));
    for (std::size_t i = 0; i < values.size(); ++i) {
        // The remainder, 0 to 9000, is cast before 4500 is taken off, so the subtraction is signed
        // and gives -4500 to 4500, which fits 16 bits. Node 0 holds -4500; node 1286 has 7 * 1286
        // = 9002, remainder 1, and holds -4499.
        values[i] = static_cast<std::int16_t>((7 * i) % 9001) - 4500;
    }
    return test::EncodeGrid(values);
}

// UTF-16 of ASCII text, in either byte order, after its mark.
std::string Utf16(const std::string& text, bool bigEndian)
{
    std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (const char c : text) {
        // The braces make a string of exactly two characters, the zero byte included; a "\0"
        // literal would end at its zero. '5' becomes 00 35 big-endian and 35 00 little-endian.
        out += bigEndian ? std::string{'\0', c} : std::string{c, '\0'};
    }
    return out;
}

// A first run on the unmarked text supplies the output that the UTF-8 case must match; the UTF-16
// cases must fail and leave output.usr empty.
TEST(Mistakes, ByteOrderMarks)
{
    const std::string text = "0.8 0.2\r\n0.1 -0.3\r\n0 4\r\n";  // two points inside, one outside
    TempDir plain;
    WriteFile(plain / "Vorlan.bin", PlainGrid());
    WriteFile(plain / "input.usr", text);
    ASSERT_EQ(RunProgram(plain.Path()).status, 0);
    const std::string expected = ReadFile(plain / "output.usr");
    // One line for each of the three points, so the reference is known to be complete before the
    // cases are compared with it.
    ASSERT_EQ(std::count(expected.begin(), expected.end(), '\n'), 3);

    const std::string utf16Message =
        "geoidcalc: input.usr: UTF-16 text, not read; save it as ASCII or UTF-8\n";
    // The cases without a mark drop its two bytes with substr(2). The shortest, "5\n", is then
    // just 35 00 0A 00, so the encoding has to be told from the zero bytes alone.
    struct Case {
        const char* name;
        std::string input;
        int status;
        std::string output, err;
    } cases[] = {
        {"UTF-8 mark is skipped", "\xEF\xBB\xBF" + text, 0, expected, ""},
        {"UTF-16 little-endian is refused", Utf16(text, false), 1, "", utf16Message},
        {"UTF-16 big-endian is refused", Utf16(text, true), 1, "", utf16Message},
        {"UTF-16 little-endian without a mark is refused", Utf16(text, false).substr(2), 1, "", utf16Message},
        {"UTF-16 big-endian without a mark is refused", Utf16(text, true).substr(2), 1, "", utf16Message},
        {"UTF-16 of one character and a line end is refused", Utf16("5\n", false).substr(2), 1, "", utf16Message},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        WriteFile(dir / "Vorlan.bin", PlainGrid());
        WriteFile(dir / "input.usr", c.input);
        // Old content makes both outcomes visible: a good run must replace it and a refused one
        // must clear it, since a leftover line could pass for a result.
        WriteFile(dir / "output.usr", "   stale\r\n");
        const RunResult run = RunProgram(dir.Path());
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(ReadFile(dir / "output.usr"), c.output);
        EXPECT_EQ(ReadFile(dir / "input.usr"), c.input);
    }
}

// The EGM96 GTX's layout: a 40-byte header and 721 x 1440 floats.
std::string Gtx()
{
    // Every float is the bytes 41 41 41 41, about 12.08 in either byte order, so the nodes are
    // plausible heights. The file has 40 + 4 * 721 * 1440 = 4,153,000 bytes.
    return test::GtxHeader(-90.0, -180.0, 0.25, 721, 1440) + std::string(4 * 721 * 1440, '\x41');
}

// Each is as long as a full grid or longer: only its format can refuse it.
TEST(Mistakes, GridOfAnotherFormatIsRefusedWhole)
{
    const std::string padding(static_cast<std::size_t>(GridFileBytes), '\0');
    // Of the two input points, 0.8 0.2 lies inside the grid area and 0 4 outside, hence the count
    // of 1.
    const std::string tail = "; no result line for 1 of the points inside the grid area\n";
    // The first four cases carry a telltale beginning. The raw float cases are all zeros, so their
    // length, two or four times a grid's, is all that marks them. The TIFF mark is built with an
    // explicit length because it contains a zero byte.
    struct Case {
        const char* name;
        std::string bytes;
        std::string reason;
    } cases[] = {
        {"GTX", Gtx(), "a GTX file, not a converted grid (convert it with geoidgrid convert)"},
        {"GeoTIFF", std::string("II*\0", 4) + padding,
         "a TIFF file, not a converted grid (make a GTX of it with gdal_translate -of GTX, then convert that "
         "with geoidgrid convert)"},
        {"PGM", "P5\n# Offset -108\n# Scale 0.003\n1440 721\n65535\n" + padding,
         "a PGM image, not a converted grid (make a GTX of its model, then convert that with geoidgrid convert)"},
        {"NGA ASCII", "-90.000000 90.000000 .000000 360.000000 .250000 .250000\n" + padding,
         "a text grid, not a converted grid (convert it with geoidgrid convert)"},
        {"raw 32-bit floats", padding + padding,
         "twice the size of a converted grid: 32-bit floats, or 16-bit values of twice the nodes, not a converted "
         "grid of 16-bit centimetres (make a GTX of it, then convert that with geoidgrid convert)"},
        {"raw 64-bit floats", padding + padding + padding + padding,
         "four times the size of a converted grid: 64-bit floats, or 32-bit floats of twice the nodes, not a "
         "converted grid of 16-bit centimetres (make a GTX of it, then convert that with geoidgrid convert)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        WriteFile(dir / "Vorlan.bin", c.bytes);
        WriteFile(dir / "input.usr", "0.8 0.2\n0 4\n");
        const RunResult run = RunProgram(dir.Path());
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "geoidcalc: Vorlan.bin: " + c.reason + tail);
        // The point outside needs no node, so its 500 is still written although the run fails; the
        // inside point gets no line at all.
        EXPECT_EQ(ReadFile(dir / "output.usr"), "   500\r\n");
    }
}

// The lock held by this test stands for a run that is still writing.
TEST(Mistakes, RunWhileAnotherHoldsTheFolderTouchesNothing)
{
    TempDir dir;
    WriteFile(dir / "output.usr", "   12.5\r\n");
    // Opened without O_TRUNC, so the old line stays in the file for the comparison after the
    // refused run.
    const int held = OpenFile((dir / "output.usr").string().c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(held, 0);
    ASSERT_EQ(LockForRun(held), LockResult::Locked);

    const RunResult refused = RunProgram(dir.Path());
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err, "geoidcalc: output.usr: in use by another geoidcalc run in this folder; nothing written\n");
    EXPECT_EQ(ReadFile(dir / "output.usr"), "   12.5\r\n");
    EXPECT_FALSE(fs::exists(dir / "input.usr"));

    ::close(held);  // the other run has ended: runs one after another are as always
    // The folder still has no Vorlan.bin. The one point lies outside the grid area, so the run is
    // expected to succeed without it.
    WriteFile(dir / "input.usr", "0 4\n");
    const RunResult after = RunProgram(dir.Path());
    EXPECT_EQ(after.status, 0);
    EXPECT_EQ(after.err, "");
    EXPECT_EQ(ReadFile(dir / "output.usr"), "   500\r\n");
}

TEST(Mistakes, TwoRunsStartedTogetherOneWinsWholly)
{
    // The two runs must overlap for one to be refused. With a short input the first could end
    // before the second asks for the lock, and both would succeed.
    constexpr int Points = 1'000'000;
    std::mt19937_64 random(12);
    std::uniform_real_distribution<double> lat(-1.5, 1.5);
    std::uniform_real_distribution<double> lon(-3.1, 3.1);
    std::string input;
    input.reserve(Points * 42);
    for (int i = 0; i < Points; ++i) {
        char line[64];
        // snprintf fills line and returns its length before append reads it. Two numbers of 17
        // digits with signs and exponents stay under 64 characters, so that length is never more
        // than was written.
        input.append(line, static_cast<std::size_t>(std::snprintf(line, sizeof line, "%.17g %.17g\n", lat(random),
                                                                  lon(random))));
    }
    TempDir dir;
    WriteFile(dir / "Vorlan.bin", PlainGrid());
    WriteFile(dir / "input.usr", input);
    ASSERT_EQ(RunProgram(dir.Path()).status, 0);
    const std::string alone = ReadFile(dir / "output.usr");
    ASSERT_EQ(std::count(alone.begin(), alone.end(), '\n'), Points);

    // Both are started before either is waited for; finishing the first before starting the second
    // would remove the contest.
    test::Started first(dir.Path(), GEOIDCALC_PATH);
    test::Started second(dir.Path(), GEOIDCALC_PATH);
    const RunResult a = first.Finish();
    const RunResult b = second.Finish();
    // Either run may win. If both succeed, b counts as the loser and fails the check for status 1;
    // if both fail, b counts as the winner and fails the check for status 0.
    const RunResult& winner = a.status == 0 ? a : b;
    const RunResult& loser = a.status == 0 ? b : a;
    EXPECT_EQ(winner.status, 0);
    EXPECT_EQ(winner.err, "");
    EXPECT_EQ(loser.status, 1);
    EXPECT_EQ(loser.err, "geoidcalc: output.usr: in use by another geoidcalc run in this folder; nothing written\n");
    // Compared inside EXPECT_TRUE so that a mismatch prints the short message and not a million
    // lines twice.
    EXPECT_TRUE(ReadFile(dir / "output.usr") == alone) << "output.usr is not exactly one run's lines";
}

TEST(Mistakes, HelpAndVersionPrintAndTouchNothing)
{
    struct Case {
        const char* args;
        std::string out;
    } cases[] = {
        {"--help", "usage: geoidcalc\n"},
        {"--version", "geoidcalc " GEOIDCALC_VERSION "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        TempDir dir;
        const RunResult run = RunProgram(dir.Path(), c.args);
        EXPECT_EQ(run.status, 0);
        // Just the beginning is compared, so the help may go on after its usage line.
        EXPECT_EQ(run.out.substr(0, c.out.size()), c.out);
        EXPECT_EQ(run.err, "");
        // The folder began empty, so even an empty output.usr left behind would fail this.
        EXPECT_TRUE(fs::is_empty(dir.Path()));
    }
}

}  // namespace

}  // namespace geoidcalc::detail

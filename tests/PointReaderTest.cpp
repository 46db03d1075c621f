/*
 * Turns point-file text into latitude and longitude arrays and compares them, value by value, with
 * what the text should give. The text takes one of two ways: as a real file through ReadPointFile,
 * or in pieces through PointFileParser, where Feed is called in text order and Finish last.
 * Expected values are written in radians, like the input, and go through DegreesFromRadians, so
 * results can be compared exactly and not within a tolerance. The parser tests repeat one text
 * with different cuts and demand the same points. A recording observer does the same for the facts
 * told of each line.
 */
#include "io/PointReader.hpp"

#include "TestSupport.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

namespace geoidcalc::detail {

namespace {

using test::TempDir;
using test::WriteFile;

// lat[i] and lon[i] make up point i, and count must agree with both sizes. Only the ReadPointFile
// route fills result; the parser tests leave it at its default.
struct Points {
    PointArray lat, lon;  // degrees
    std::int32_t count = 0;
    PointFileResult result;
};

// Nothing is asserted about the result here, so that a caller can test failures as well. The
// default limit is far beyond the number of lines in these tests.
Points ReadBytes(const std::string& bytes, std::int32_t maxPoints = INT32_MAX)
{
    TempDir dir;
    WriteFile(dir / "input.usr", bytes);
    Points p;
    p.result = ReadPointFile((dir / "input.usr").string().c_str(), p.lat, p.lon, p.count, maxPoints);
    return p;
}

using Radians = std::vector<std::pair<double, double>>;
constexpr double Inf = INFINITY;

// The expected points are in radians, as in the bytes; their number is also the count that the
// reader must report.
struct Case {
    const char* name;
    std::string bytes;
    Radians expected;
};

// A field that is missing or no number keeps the value of the line before, starting from 0. Once
// the first field fails the second is not tried: "nan 1" after "0.1 0.2" repeats (0.1, 0.2) and
// does not take the 1.
TEST(PointReader, OnePointPerLineFromTheFirstTwoFields)
{
    // Eighty digits are far more than a double holds, so the reader must round the whole string to
    // the nearest double, the same one that the 17-digit literals below give.
    const std::string longDigits = "0." + std::string(80, '1') + " -0." + std::string(80, '2') + " station";
    // In "1.2.3" the first number ends at the second point, and ".3" becomes the second number. A
    // literal with a NUL needs its length, 9 here, or the string would end at the NUL. The UTF-8
    // mark is a literal of its own because a hexadecimal escape would otherwise take in the digits
    // that follow it.
    const Case cases[] = {
        {"empty file", "", {}},
        {"one line without LF", "0.1 0.2", {{0.1, 0.2}}},
        {"CR LF like LF", "0.1 0.2\r\n0.3 0.4\r\n", {{0.1, 0.2}, {0.3, 0.4}}},
        {"carried-over fields", "0.1 0.2\n0.3\n\n", {{0.1, 0.2}, {0.3, 0.2}, {0.3, 0.2}}},
        {"blank last line repeats", "0.1 0.2\n0.3 0.4\n\n", {{0.1, 0.2}, {0.3, 0.4}, {0.3, 0.4}}},
        {"header line gives (0, 0)", "lat lon\n0.1 0.2\n", {{0, 0}, {0.1, 0.2}}},
        {"comma stops the second field", "0.5,0.6\n", {{0.5, 0}}},
        {"text after the numbers", "0.5 0.6 xyz\n", {{0.5, 0.6}}},
        {"tab, VT, FF and lone CR are blanks", "\t0.5\v\f\r0.6\n", {{0.5, 0.6}}},
        {"last line of a lone CR", "0.1 0.2\n\r", {{0.1, 0.2}, {0.1, 0.2}}},
        {"white space only", "  \n", {{0, 0}}},
        {"Ctrl-Z ends the data", "0.1 0.2\n0.3\x1a 0.4\n0.5 0.6\n", {{0.1, 0.2}, {0.3, 0.2}}},
        {"Ctrl-Z at a line start", "0.1 0.2\n\x1a", {{0.1, 0.2}}},
        {"NUL ends the line's fields", std::string("0.5\0 0.6\n", 9), {{0.5, 0}}},
        {"signed second number without blank", "1.5-2.5\n", {{1.5, -2.5}}},
        {"second point after the first", "1.2.3\n", {{1.2, 0.3}}},
        {"bare point forms", ".5 5.\n", {{0.5, 5}}},
        {"exponents", "+.5e1 -5E-1\n", {{5, -0.5}}},
        {"e without digits is taken", "1.5e 2\n1.5e+ 3\n", {{1.5, 2}, {1.5, 3}}},
        {"no hexadecimal", "0x10 2\n", {{0, 0}}},
        {"no inf or nan names", "inf nan\n0.1 0.2\nnan 1\n", {{0, 0}, {0.1, 0.2}, {0.1, 0.2}}},
        {"decimal comma", "1,5 2\n", {{1, 0}}},
        {"sign alone is no number", "- 1\n+.e5 2\n", {{0, 0}, {0, 0}}},
        {"too large and too small", "1e400 -1e400\n-1e-400 1e-400\n", {{Inf, -Inf}, {-0.0, 0.0}}},
        {"huge exponent", "1e99999999999999999999 0.5e-99999999999999999999\n", {{Inf, 0.0}}},
        {"subnormal stays", "4e-320 0\n", {{4e-320, 0}}},
        {"line of 59 characters", std::string(52, ' ') + "0.1 0.2\n", {{0.1, 0.2}}},
        {"line of 118 characters", "0.1 0.2" + std::string(111, ' ') + "\n0.3 0.4\n", {{0.1, 0.2}, {0.3, 0.4}}},
        {"UTF-8 mark at the start is skipped", "\xEF\xBB\xBF" "0.1 0.2\r\n0.3 0.4\r\n", {{0.1, 0.2}, {0.3, 0.4}}},
        {"UTF-8 mark alone", "\xEF\xBB\xBF", {}},
        {"UTF-8 mark later is text", "0.1 0.2\n\xEF\xBB\xBF" "0.3 0.4\n", {{0.1, 0.2}, {0.1, 0.2}}},
        {"part of a mark is text", "\xEF\xBB" "0.1 0.2\n\xEF", {{0, 0}, {0, 0}}},
        {"long digit strings", longDigits + "\n" + longDigits,
         {{0.11111111111111111, -0.22222222222222222}, {0.11111111111111111, -0.22222222222222222}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Points p = ReadBytes(c.bytes);
        EXPECT_TRUE(p.result.opened);
        EXPECT_TRUE(p.result.failure.empty()) << p.result.failure;
        // These sizes are asserted, not just expected, because the loop below indexes both arrays
        // up to the expected size.
        ASSERT_EQ(p.count, static_cast<std::int32_t>(c.expected.size()));
        ASSERT_EQ(p.lat.Size(), c.expected.size());
        ASSERT_EQ(p.lon.Size(), c.expected.size());
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            SCOPED_TRACE(i);
            const double lat = DegreesFromRadians(c.expected[i].first);
            const double lon = DegreesFromRadians(c.expected[i].second);
            EXPECT_EQ(p.lat[i], lat);
            // -0.0 == 0.0 holds, so the comparison above cannot tell them apart. The case
            // "-1e-400" must come out as -0.0, which only the sign bit shows.
            EXPECT_EQ(std::signbit(p.lat[i]), std::signbit(lat));
            EXPECT_EQ(p.lon[i], lon);
        }
    }
}

TEST(PointReader, DegreesAreProductThenQuotient)
{
    // The first two lines hold π/4, -π/2, π/2 and π as doubles. They must give whole degrees
    // exactly: ProgramTest expects a point at 90 to have a height and the next degrees above it to
    // be outside.
    const Points p = ReadBytes(
        "0.7853981633974483 -1.5707963267948966\n1.5707963267948966 3.141592653589793\n0.1 0\n");
    ASSERT_EQ(p.count, 3);
    EXPECT_EQ(p.lat[0], 45.0);
    EXPECT_EQ(p.lon[0], -90.0);
    EXPECT_EQ(p.lat[1], 90.0);
    EXPECT_EQ(p.lon[1], 180.0);
    EXPECT_EQ(p.lat[2], 5.729577951308232);  // 0.1 times 180/π would be ...233
}

// Lines that cross the reader's blocks, of any length, are one point each.
TEST(PointReader, LongLinesAndBlockBoundaries)
{
    // The final 1 stands 200002 places after the point, far too small to move the rounding, so the
    // value must be the double nearest to 0.1.
    const std::string hugeNumber = "0.1" + std::string(200000, '0') + "1";
    const std::string bytes = std::string(100000, ' ') + "0.5 0.25 and a comment\n" +  // decided late
                              "0.25 " + hugeNumber + "\n" +                           // a number over blocks
                              "0.75 -0.5" + std::string(150000, 'x') + "\n" +          // rest skipped
                              "0.125 " + std::string(70000, '7');                       // last line, no LF
    const Points p = ReadBytes(bytes);
    // A count of 4 shows that no long line was split into several points and that the last line
    // counts without an LF.
    ASSERT_EQ(p.count, 4);
    EXPECT_EQ(p.lat[0], DegreesFromRadians(0.5));
    EXPECT_EQ(p.lon[0], DegreesFromRadians(0.25));
    EXPECT_EQ(p.lon[1], DegreesFromRadians(0.1));
    EXPECT_EQ(p.lat[2], DegreesFromRadians(0.75));
    EXPECT_EQ(p.lon[2], DegreesFromRadians(-0.5));
    EXPECT_EQ(p.lat[3], DegreesFromRadians(0.125));
    EXPECT_EQ(p.lon[3], INFINITY);  // 70000 digits: beyond any double
}

// Many lines: many block boundaries and steps of the arrays' prefaulted
// pages. Typical lines fit the room reserved from the file's size; short
// ones hold more points than that and make the arrays grow.
TEST(PointReader, ManyLinesInFileOrder)
{
    const struct {
        const char* name;
        int lines;
        const char* formats[2];  // of even and of odd lines, from lat and lon
    } cases[] = {
        {"typical lines, LF and CR LF by turns", 50000, {"%.17g %.17g\r\n", "%.17g %.17g\n"}},
        {"short lines", 150000, {"%.2f %.1f\n", "%.2f %.1f\n"}},
    };
    // The expected values are read back with sscanf from the printed line, not taken from the sine
    // and cosine, because "%.2f" has already rounded them in the text.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes;
        Radians expected;
        for (int i = 0; i < c.lines; ++i) {
            char line[64];
            std::snprintf(line, sizeof line, c.formats[i % 2], std::sin(i * 0.37) * 1.5, std::cos(i * 0.11) * 3.1);
            bytes += line;
            double lat = 0;
            double lon = 0;
            ASSERT_EQ(std::sscanf(line, "%lf %lf", &lat, &lon), 2);
            expected.emplace_back(lat, lon);
        }
        const Points p = ReadBytes(bytes);
        ASSERT_EQ(p.count, c.lines);
        for (std::size_t i = 0; i < expected.size(); ++i) {
            // An assertion ends the test at the first wrong point; otherwise one shift in the
            // order could report 150000 failures.
            ASSERT_EQ(p.lat[i], DegreesFromRadians(expected[i].first)) << i;
            ASSERT_EQ(p.lon[i], DegreesFromRadians(expected[i].second)) << i;
        }
    }
}

// Values written onto the present pages stay within the array and keep
// what was there, across growths and prefault steps.
TEST(PointReader, PresentRoomStaysWithinTheArray)
{
    PointArray a;
    double next = 0;
    // The order matters: ask for the room, write at End(), then let Extend(n) make the values part
    // of the array, with n no larger than the room. The cap of 3000 gives steps of mixed size, up
    // to 120040 values in all.
    for (int round = 0; round < 40; ++round) {
        ASSERT_TRUE(a.PushBack(next++));  // grows the array now and then
        const std::size_t room = a.PresentRoom();
        ASSERT_LE(room, a.Room());
        const std::size_t n = room < 3000 ? room : 3000;
        for (std::size_t i = 0; i < n; ++i) {
            a.End()[i] = next++;
        }
        a.Extend(n);
    }
    // Each value was written equal to its index, so a value lost, moved or overwritten by a growth
    // shows up here.
    for (std::size_t i = 0; i < a.Size(); ++i) {
        ASSERT_EQ(a[i], static_cast<double>(i));
    }
}

// Wherever the reader's blocks are cut, in a number, between CR and LF,
// before a Ctrl-Z, the points are the same.
TEST(PointReader, PointsDoNotDependOnBlockCuts)
{
    // Eight points: seven lines ended by LF, one of them empty, and "1e400 -4", which Ctrl-Z cuts
    // off. What follows the Ctrl-Z must add nothing, even when it arrives in a later block.
    const std::string text = "\xEF\xBB\xBF" "0.5 -0.25\r\n  1e-3\t7.5e+1 tail\n\n.5-2.5\r\n+1.5e 3\n0x1 9\n" +
                             std::string(90, ' ') + "0.125 0.0625\n" + "1e400 -4\r\x1a 9 9\n" + "ignored\n";
    // The cuts must be in ascending order; two equal ones feed an empty block. The parser writes
    // into p by reference, so p is complete only after Finish.
    const auto parse = [&](const std::vector<std::size_t>& cuts) {
        Points p;
        PointFileParser parser(p.lat, p.lon, p.count, INT32_MAX);
        std::size_t at = 0;
        for (std::size_t cut : cuts) {
            parser.Feed(text.data() + at, cut - at);
            at = cut;
        }
        parser.Feed(text.data() + at, text.size() - at);
        parser.Finish();
        return p;
    };
    const Points whole = parse({});
    ASSERT_EQ(whole.count, 8);
    EXPECT_EQ(whole.lat[7], INFINITY);
    EXPECT_EQ(whole.lon[7], DegreesFromRadians(-4));
    // The first cut visits each position, both ends included. The second lies 0, 7, 14 and so on
    // bytes after it, which gives empty, short and long middle blocks without trying all pairs.
    for (std::size_t a = 0; a <= text.size(); ++a) {
        for (std::size_t b = a; b <= text.size(); b += 7) {
            const Points cut = parse({a, b});
            ASSERT_EQ(cut.count, whole.count) << a << "," << b;
            for (std::size_t i = 0; i < static_cast<std::size_t>(whole.count); ++i) {
                ASSERT_EQ(cut.lat[i], whole.lat[i]) << a << "," << b << " point " << i;
                ASSERT_EQ(cut.lon[i], whole.lon[i]) << a << "," << b << " point " << i;
            }
        }
    }
}

// What an observer is told of each line: the facts geoidgrid check reports,
// the same wherever the blocks are cut, with the points unchanged.
struct LineSeen {
    // converted counts the numbers read, 0 to 2. stop is the byte where reading ended and next the
    // one after it, or -1 if the line ended. A blank is given as ' ' with next -1, and so is the
    // CR of a CR LF: "0.9;0.2" gives 1, ';', '0'.
    int converted, stop, next;
    std::uint64_t loneCrs;
    bool nul;
    bool operator==(const LineSeen&) const = default;
};

class Recorder final : public PointLineObserver {
public:
    void Line(const PointLineFacts& facts) override
    {
        // Point numbers start at 0, so the number must equal the lines recorded so far. A line
        // told twice, left out or out of order fails here.
        EXPECT_EQ(facts.point, static_cast<std::int32_t>(lines.size()));
        lines.push_back({facts.converted, facts.stopByte, facts.nextByte, facts.loneCrs, facts.nul});
        degrees.push_back({facts.latitude, facts.longitude});
    }
    void EndOfData(std::uint64_t offset) override { ctrlZ = static_cast<long long>(offset); }

    std::vector<LineSeen> lines;
    std::vector<std::pair<double, double>> degrees;
    // Stays -1 if EndOfData is not called, which no real offset can equal.
    long long ctrlZ = -1;
};

TEST(PointReader, ObserverIsToldEachLinesFactsWhereverTheBlocksAreCut)
{
    const std::string longLine = std::string(100, ' ') + "0." + std::string(100, '1') + " 0,5 tail\n";
    // The Ctrl-Z offset counts from the first byte of the text, mark included: 3 bytes of mark, 9
    // of the first line with its NUL and LF, and 7 of "0.3 0.4" make 19.
    const struct {
        const char* name;
        std::string bytes;
        std::vector<LineSeen> lines;
        long long ctrlZ;  // -1: none
    } cases[] = {
        {"two numbers", "0.5 0.25\n0.1 0.2\r\n", {{2, -1, -1, 0, false}, {2, ' ', -1, 0, false}}, -1},
        {"commas and semicolons", "0,9 0,2\n0.9;0.2\n0.9 0,2\n",
         {{1, ',', '9', 0, false}, {1, ';', '0', 0, false}, {2, ',', '2', 0, false}}, -1},
        {"no numbers, one number", "lat lon\n\n0.5",
         {{0, 'l', 'a', 0, false}, {0, -1, -1, 0, false}, {1, -1, -1, 0, false}}, -1},
        {"lone CRs", "0.1 0.2\r0.3 0.4\r \r0.5\r\n", {{2, ' ', -1, 2, false}}, -1},
        {"mark, NUL and Ctrl-Z", std::string("\xEF\xBB\xBF" "0.1\0 0.2\n0.3 0.4\x1a 9\n", 23),
         {{1, '\0', ' ', 0, true}, {2, -1, -1, 0, false}}, 19},
        {"a long line", longLine + "0.2 0.3", {{2, ',', '5', 0, false}, {2, -1, -1, 0, false}}, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string& text = c.bytes;
        const auto parse = [&](const std::vector<std::size_t>& cuts, Recorder* recorder) {
            Points p;
            PointFileParser parser(p.lat, p.lon, p.count, INT32_MAX);
            // The observer is set before the first Feed, so that it is told of the first line too.
            // A null pointer gives the plain run to compare with.
            parser.Observe(recorder);
            std::size_t at = 0;
            for (std::size_t cut : cuts) {
                parser.Feed(text.data() + at, cut - at);
                at = cut;
            }
            parser.Feed(text.data() + at, text.size() - at);
            parser.Finish();
            return p;
        };
        const Points plain = parse({}, nullptr);
        ASSERT_EQ(static_cast<std::size_t>(plain.count), c.lines.size());
        for (std::size_t a = 0; a <= text.size(); ++a) {
            for (std::size_t b = a; b <= text.size(); b += 7) {
                Recorder seen;
                const Points p = parse({a, b}, &seen);
                ASSERT_EQ(seen.lines, c.lines) << "cut at " << a << ", " << b;
                ASSERT_EQ(seen.ctrlZ, c.ctrlZ) << "cut at " << a << ", " << b;
                ASSERT_EQ(p.count, plain.count);
                for (std::size_t i = 0; i < c.lines.size(); ++i) {
                    ASSERT_EQ(p.lat[i], plain.lat[i]);
                    ASSERT_EQ(p.lon[i], plain.lon[i]);
                    // The observer must get the stored degrees themselves, also where a line
                    // without numbers carries over the values of the line before.
                    ASSERT_EQ(seen.degrees[i], std::make_pair(plain.lat[i], plain.lon[i]));
                }
            }
        }
    }
}

TEST(PointReader, Utf16IsNotRead)
{
    for (const std::string mark : {"\xFF\xFE", "\xFE\xFF"}) {
        SCOPED_TRACE(mark == "\xFF\xFE" ? "little-endian" : "big-endian");
        // Twelve bytes, "0.5 1" and LF as little-endian UTF-16. The literal is split so that a
        // digit after \0 is not read as part of an octal escape. After the big-endian mark the
        // same bytes do, since the mark alone decides.
        const std::string text = mark + std::string("0\0.\0" "5\0 \0" "1\0\n\0", 12);
        const Points p = ReadBytes(text);
        EXPECT_TRUE(p.result.opened);
        EXPECT_EQ(p.result.failure, Utf16Failure);
        EXPECT_EQ(p.count, 0);

        Points bytewise;  // the mark split over blocks
        PointFileParser parser(bytewise.lat, bytewise.lon, bytewise.count, INT32_MAX);
        // One byte of the mark decides nothing, so the parser still asks for more. The second
        // completes it and Feed returns false; Finish must then neither add a point nor clear the
        // failure.
        EXPECT_TRUE(parser.Feed(text.data(), 1));
        EXPECT_FALSE(parser.Feed(text.data() + 1, 1));
        parser.Finish();
        EXPECT_EQ(parser.Failure(), Utf16Failure);
        EXPECT_EQ(bytewise.count, 0);
    }
}

TEST(PointReader, StopsAtTheCountLimitAndSaysSo)
{
    // Few lines, and enough for the fast road to run into the limit.
    const struct {
        // Lines equal to the limit are no failure; one more point than the limit is.
        int lines;
        std::int32_t limit;
    } cases[] = {{3, 3}, {5, 3}, {200, 200}, {200, 150}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.lines) + " lines, limit " + std::to_string(c.limit));
        std::string bytes;
        for (int i = 1; i <= c.lines; ++i) {
            bytes += std::to_string(i) + " " + std::to_string(i) + "\n";
        }
        const Points p = ReadBytes(bytes, c.limit);
        const std::int32_t expected = c.lines < c.limit ? c.lines : c.limit;
        EXPECT_EQ(p.count, expected);
        EXPECT_EQ(p.lat.Size(), static_cast<std::size_t>(expected));
        // Line i holds the number i, so the last stored value shows that the first points of the
        // file were kept.
        EXPECT_EQ(p.lat[static_cast<std::size_t>(expected) - 1], DegreesFromRadians(expected));
        if (c.lines > c.limit) {
            EXPECT_NE(p.result.failure.find("more than " + std::to_string(c.limit) + " points"), std::string::npos)
                << p.result.failure;
        } else {
            EXPECT_TRUE(p.result.failure.empty()) << p.result.failure;
        }
    }
}

TEST(PointReader, MissingFileIsCreatedEmpty)
{
    TempDir dir;
    Points p;
    // A missing file counts as an empty one: it is created, opened is true, and there are no
    // points and no failure.
    p.result = ReadPointFile((dir / "input.usr").string().c_str(), p.lat, p.lon, p.count);
    EXPECT_TRUE(p.result.opened);
    EXPECT_TRUE(p.result.failure.empty());
    EXPECT_EQ(p.count, 0);
    EXPECT_TRUE(std::filesystem::is_regular_file(dir / "input.usr"));
    EXPECT_EQ(std::filesystem::file_size(dir / "input.usr"), 0u);
}

TEST(PointReader, DirectoryInPlaceIsAFailure)
{
    TempDir dir;
    // A directory is there but cannot be read as a file, so it must not pass for an empty input.
    std::filesystem::create_directory(dir / "input.usr");
    Points p;
    p.result = ReadPointFile((dir / "input.usr").string().c_str(), p.lat, p.lon, p.count);
    EXPECT_EQ(p.count, 0);
    EXPECT_FALSE(p.result.failure.empty());
}

}  // namespace

}  // namespace geoidcalc::detail

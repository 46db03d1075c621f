// Every road through a point file against the plain reference reader
// (ReferencePointReader.hpp), bit for bit: ParsePointLine on each line, each
// build's fast scanLine wherever it takes a line, PointFileParser fed whole
// and in small blocks, and ReadPointFile on a file.

#include "ReferencePointReader.hpp"

#include "io/PlainDecimal.hpp"
#include "app/RunFiles.hpp"
#include "io/PointReader.hpp"

#include "TestSupport.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace geoidcalc::detail {

namespace {

using Radians = std::vector<std::pair<double, double>>;

// One row of the table below, and the parameter of each TEST_P in this file. The tests run the
// reference on bytes and compare the program's readers with its result; expected and refused are
// used only to check the reference itself.
struct FileCase {
    const char* name;
    // A std::string and not a C string, because several cases hold 00 bytes in the middle of the
    // data.
    std::string bytes;
    // Where given, the points (radians) the reference must find itself, so
    // that it is checked too, not only trusted.
    std::optional<Radians> expected = std::nullopt;
    // Goes with an empty expected list: a refused file has no points, and the reference returns
    // before it looks for lines.
    bool refused = false;
};

// GoogleTest prints a parameter with this operator, which it finds because it stands in FileCase's
// own namespace. Without it a failure would show the object's raw bytes instead of the case's
// name.
std::ostream& operator<<(std::ostream& out, const FileCase& c)
{
    return out << c.name;
}

// Equality of bits is stricter than ==: it tells -0.0 from 0.0, which the cases "-0 +0" and
// "-1e-400" depend on, and it would also find a NaN equal to itself.
std::uint64_t Bits(double v)
{
    return std::bit_cast<std::uint64_t>(v);
}

// 17 significant digits are enough to tell any two doubles apart, and the hexadecimal form shows
// the exact bits, so two values that differ in the last place never print alike.
std::string Show(double v)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.17g (%a)", v, v);
    return text;
}

// The bytes, with anything but printable ASCII as \xHH; long runs cut.
std::string Shown(std::string_view bytes)
{
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Keeps the first 120 and the last 40 bytes. For 300 bytes, indices 0 to 119 are shown,
        // then "...(140 bytes)...", then 260 to 299. The size test guarantees that the jump goes
        // forward: at 161 bytes it goes from 120 to 121 and leaves out one byte.
        if (i == 120 && bytes.size() > 160) {
            out += "...(" + std::to_string(bytes.size() - 160) + " bytes)...";
            i = bytes.size() - 40;
        }
        // Where char is signed, a byte such as EF would be negative: it would reach %02X as
        // FFFFFFEF and no longer fit in hex.
        const auto c = static_cast<unsigned char>(bytes[i]);
        // The backslash is escaped too, as \x5C, so a \x in the output always stands for an
        // escaped byte and never for text of the file.
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out;
}

// The points a road found against the reference's, bit for bit.
testing::AssertionResult SamePoints(const reference::FileResult& ref, const PointArray& lat,
                                    const PointArray& lon, std::int32_t count, const std::string& failure)
{
    // True when exactly one side refused. If both did, the checks below still run, and as the
    // reference then has no points, the road must report a count of 0 and leave both arrays empty.
    if (ref.refused != !failure.empty()) {
        return testing::AssertionFailure() << (ref.refused ? "refused by the reference, not by the road"
                                                           : "the road failed: " + failure);
    }
    // The negative test comes first because the cast would turn -1 into a huge size. The array
    // sizes are checked as well as count, so that the loop can index both arrays and no values are
    // left beyond the last point.
    if (count < 0 || static_cast<std::size_t>(count) != ref.points.size() || lat.Size() != ref.points.size() ||
        lon.Size() != ref.points.size()) {
        return testing::AssertionFailure() << count << " points (" << lat.Size() << ", " << lon.Size()
                                           << " values), the reference " << ref.points.size();
    }
    for (std::size_t i = 0; i < ref.points.size(); ++i) {
        if (Bits(lat[i]) != Bits(ref.points[i].first) || Bits(lon[i]) != Bits(ref.points[i].second)) {
            return testing::AssertionFailure()
                   << "point " << i << ": " << Show(lat[i]) << ", " << Show(lon[i]) << "; the reference "
                   << Show(ref.points[i].first) << ", " << Show(ref.points[i].second);
        }
    }
    return testing::AssertionSuccess();
}

// What one run of a road leaves behind, filled in place through references. Each run gets a fresh
// one, so nothing from an earlier block size can make a later run look right.
struct Parsed {
    PointArray lat, lon;
    std::int32_t count = 0;
    std::string failure;
};

// Feeds the bytes in order in pieces of block bytes, the last one shorter: 10 bytes in blocks of 4
// go in as 4, 4 and 2. block must not be 0, or the loop would not advance through a file that has
// bytes. An empty file leads to no Feed at all, only Finish.
void Parse(const std::string& bytes, std::size_t block, Parsed& out)
{
    PointFileParser parser(out.lat, out.lon, out.count, INT32_MAX);
    for (std::size_t at = 0; at < bytes.size(); at += block) {
        parser.Feed(bytes.data() + at, block < bytes.size() - at ? block : bytes.size() - at);
    }
    // Only this call tells the parser that no more bytes follow, which matters for a last line
    // without LF. The failure is read after it, so that one found at the end of the data counts
    // too.
    parser.Finish();
    out.failure = parser.Failure();
}

// Filled once before the tests run. The fast-road test loops over this list, so it covers exactly
// the builds PlainReaders returns.
const std::vector<PlainReader> readers = PlainReaders();

class ReferenceReader : public testing::TestWithParam<FileCase> {};

// The reference is held to the points written by hand in the table before the other tests rely on
// it. Both sides pass through Degrees, so this compares the cells read, not the conversion to
// degrees.
TEST_P(ReferenceReader, ReferenceFindsTheExpectedPoints)
{
    const FileCase& c = GetParam();
    const reference::FileResult ref = reference::ReadFile(c.bytes);
    EXPECT_EQ(ref.refused, c.refused);
    // No list means that the case states no points, as with the generated lines. That differs from
    // an empty list, which demands that none are found. The refusal is checked either way.
    if (!c.expected) {
        return;
    }
    // Has to stop the test on a mismatch, because the loop indexes the expected list by the
    // reference's count.
    ASSERT_EQ(ref.points.size(), c.expected->size());
    for (std::size_t i = 0; i < ref.points.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Bits(ref.points[i].first), Bits(reference::Degrees((*c.expected)[i].first)))
            << Show(ref.points[i].first);
        EXPECT_EQ(Bits(ref.points[i].second), Bits(reference::Degrees((*c.expected)[i].second)))
            << Show(ref.points[i].second);
    }
}

// Each line alone, in a buffer of exactly its size, from the cells the
// reference holds before it.
TEST_P(ReferenceReader, ParsePointLineOnEachLine)
{
    const FileCase& c = GetParam();
    const reference::FileResult ref = reference::ReadFile(c.bytes);
    double lat = 0.0;
    double lon = 0.0;
    for (const auto& [first, last] : ref.lines) {
        const std::string_view line = std::string_view(c.bytes).substr(first, last - first);
        // Both readers start from the same cells but write to their own copies, so a field that
        // does not convert must leave the same old value in each.
        double refLat = lat;
        double refLon = lon;
        const reference::LineResult expected = reference::ReadLine(line, refLat, refLon);

        // There is no terminator behind the text, so the parser has to stop at the end pointer it
        // is given; a memory checker can catch a read past it. For an empty line this is a valid
        // array of length 0.
        const std::unique_ptr<char[]> copy(new char[line.size()]);
        std::memcpy(copy.get(), line.data(), line.size());
        // No reading gives -1, so a count that was never stored shows up as a mismatch.
        int converted = -1;
        const char* end = ParsePointLine(copy.get(), copy.get() + line.size(), lat, lon, &converted);
        SCOPED_TRACE("line \"" + Shown(line) + "\"");
        EXPECT_EQ(converted, expected.converted);
        EXPECT_EQ(Bits(lat), Bits(refLat)) << Show(lat) << "; the reference " << Show(refLat);
        EXPECT_EQ(Bits(lon), Bits(refLon)) << Show(lon) << "; the reference " << Show(refLon);
        // The reference gives an end only when both fields converted; otherwise it stays 0 and
        // says nothing about the position.
        if (expected.converted == 2) {
            EXPECT_EQ(end - copy.get(), static_cast<std::ptrdiff_t>(expected.end));
        }
        // The next line starts from the reference's cells, not the parser's, so one wrong value is
        // reported at its own line and not again at each later line that keeps the cell.
        lat = refLat;
        lon = refLon;
    }
}

// Each build of the fast road at each line start, the lines where they lie
// in the data: a line it takes has both numbers, and the reference's values
// and end.
TEST_P(ReferenceReader, FastScanLineTakesOnlyWhatTheReferenceReads)
{
    const FileCase& c = GetParam();
    const reference::FileResult ref = reference::ReadFile(c.bytes);
    if (ref.refused) {
        return;
    }
    // The digits in front would change a value if they were taken into the first number: 0.5 would
    // become 90.5 or more. The 00 bytes behind are neither digit, white space nor LF, so they end
    // a number on a last line without LF. Bytes from a Ctrl-Z on are left out, as they are not
    // data.
    const std::string padded = std::string(PlainLineBehind, '9') + c.bytes.substr(ref.begin, ref.end - ref.begin) +
                               std::string(PlainLineReach + 64, '\0');
    // Line positions count from the start of the file, but the copy starts at ref.begin. After a
    // UTF-8 mark begin is 3, so a first line at 3 lands on the first byte behind the padding.
    const char* data = padded.data() + PlainLineBehind - ref.begin;  // at the file's byte 0
    for (const auto& [first, last] : ref.lines) {
        const std::string_view line = std::string_view(c.bytes).substr(first, last - first);
        double refLat = 1.0;
        double refLon = 2.0;
        const reference::LineResult expected = reference::ReadLine(line, refLat, refLon);
        for (const PlainReader& reader : readers) {
            SCOPED_TRACE(std::string(reader.name) + ", line \"" + Shown(line) + "\"");
            double lat = 1.0;
            double lon = 2.0;
            const char* end = reader.scanLine(data + first, lat, lon);
            // A null return means the reader declines the line, which it may do with any line;
            // only lines it takes are compared.
            if (end == nullptr) {
                continue;
            }
            // Stops the test here, since without two converted fields the reference has no end and
            // no full pair of values to compare with.
            ASSERT_EQ(expected.converted, 2) << "taken, but the reference converts fewer fields";
            EXPECT_EQ(end - (data + first), static_cast<std::ptrdiff_t>(expected.end));
            EXPECT_EQ(Bits(lat), Bits(refLat)) << Show(lat) << "; the reference " << Show(refLat);
            EXPECT_EQ(Bits(lon), Bits(refLon)) << Show(lon) << "; the reference " << Show(refLon);
        }
    }
}

// Moving the block borders puts cuts inside marks, numbers, exponents and CR LF pairs. With blocks
// of 2, for instance, the mark EF BB BF arrives as EF BB and then BF; with blocks of 1 there is a
// cut between any two bytes.
TEST_P(ReferenceReader, FileParserWholeAndInBlocks)
{
    const FileCase& c = GetParam();
    const reference::FileResult ref = reference::ReadFile(c.bytes);
    {
        SCOPED_TRACE("whole");
        Parsed whole;
        // For an empty file the block size is 1, to keep to Parse's rule that it is not 0.
        Parse(c.bytes, c.bytes.empty() ? 1 : c.bytes.size(), whole);
        EXPECT_TRUE(SamePoints(ref, whole.lat, whole.lon, whole.count, whole.failure));
    }
    for (std::size_t block = 1; block <= 13; ++block) {
        SCOPED_TRACE("blocks of " + std::to_string(block));
        Parsed cut;
        Parse(c.bytes, block, cut);
        EXPECT_TRUE(SamePoints(ref, cut.lat, cut.lon, cut.count, cut.failure));
    }
}

TEST_P(ReferenceReader, ReadPointFileFromDisk)
{
    const FileCase& c = GetParam();
    const reference::FileResult ref = reference::ReadFile(c.bytes);
    test::TempDir dir;
    test::WriteFile(dir / PointFileName, c.bytes);
    Parsed p;
    const PointFileResult result = ReadPointFile((dir / PointFileName).string().c_str(), p.lat, p.lon, p.count);
    // Expected for refused files too: opening succeeds, and the refusal shows only in the failure
    // text.
    EXPECT_TRUE(result.opened);
    EXPECT_TRUE(SamePoints(ref, p.lat, p.lon, p.count, result.failure));
}

// A text as UTF-16 code units, little- or big-endian, without a mark.
std::string Utf16(std::string_view ascii, bool bigEndian)
{
    std::string out;
    for (char ch : ascii) {
        // The 00 is the high byte of the unit, so "5" becomes 00 35 big-endian and 35 00
        // little-endian. This is right for ASCII only.
        if (bigEndian) {
            out += '\0';
        }
        out += ch;
        if (!bigEndian) {
            out += '\0';
        }
    }
    return out;
}

// Many plain lines (the fast road's), with the given lines among them.
std::string AmongPlainLines(const std::vector<std::string>& lines)
{
    std::string out;
    for (int i = 0; i < 300; ++i) {
        char line[64];
        std::snprintf(line, sizeof line, "%.17g %.9f\n", std::sin(i * 0.37) * 1.5, std::cos(i * 0.11) * 3.1);
        out += line;
        // Adds one given line after each 30 plain ones, ten in all, going round the list: four
        // lines are used in the order 0, 1, 2, 3, 0, 1, 2, 3, 0, 1. The list must not be empty
        // because of the remainder. A given line with a field that does not convert keeps the cell
        // of the plain line just before it.
        if (i % 30 == 29) {
            out += lines[static_cast<std::size_t>(i / 30) % lines.size()] + "\n";
        }
    }
    return out;
}

// What strtod gives for a number that is too large, such as 1e400. Degrees leaves it infinite.
constexpr double Inf = INFINITY;

// Literals are split after some \x escapes because an escape takes in every hex digit that
// follows: "\x1a4" would be one escape, not 1A and then 4. Strings with 00 bytes are given their
// length, or they would end at the first 00. Two cases sit on either side of the 64-byte limit: 32
// units fill it, so the 00 00 behind them is not looked at and the file is refused; with 31 units
// the 00 at index 62 breaks the pattern and the file is read as text.
const FileCase cases[] = {
    // Lines and their ends.
    {"Empty", "", Radians{}},
    {"LastLineWithoutLf", "0.1 0.2", Radians{{0.1, 0.2}}},
    {"EmptyLinesKeepTheCells", "\n0.1 0.2\n\n\n0.3\n", Radians{{0, 0}, {0.1, 0.2}, {0.1, 0.2}, {0.1, 0.2}, {0.3, 0.2}}},
    {"CrLf", "0.1 0.2\r\n0.3 0.4\r\n\r\n0.5", Radians{{0.1, 0.2}, {0.3, 0.4}, {0.3, 0.4}, {0.5, 0.4}}},
    {"WhiteSpaceKinds", "\t0.5\v\f\r0.6\r\n \r \n", Radians{{0.5, 0.6}, {0.5, 0.6}}},
    {"CtrlZInTheMiddle", "0.1 0.2\n0.3 0.\x1a" "4\n0.5 0.6\n", Radians{{0.1, 0.2}, {0.3, 0.0}}},
    {"CtrlZAfterLf", "0.1 0.2\n\x1a 0.3 0.4", Radians{{0.1, 0.2}}},
    {"CtrlZFirst", "\x1a" "0.1 0.2\n", Radians{}},
    {"NulStopsTheFields", std::string("0.5\0 0.6\n0.7 \0", 14), Radians{{0.5, 0.0}, {0.7, 0.0}}},
    {"TextAfterTheNumbers", "0.5 0.6 xyz 7\n0.7 0.8e\n0.9 1.0E+\n", Radians{{0.5, 0.6}, {0.7, 0.8}, {0.9, 1.0}}},
    {"HeaderLine", "lat lon\n0.1 0.2\n", Radians{{0, 0}, {0.1, 0.2}}},

    // The number grammar.
    {"Signs", "+0.5 -0.25\n-0 +0\n-1-2\n+3+4\n", Radians{{0.5, -0.25}, {-0.0, 0.0}, {-1, -2}, {3, 4}}},
    {"SignAloneIsNoNumber", "- 1\n0.1 0.2\n+ 2\n+-1 3\n1 -\n", Radians{{0, 0}, {0.1, 0.2}, {0.1, 0.2}, {0.1, 0.2}, {1, 0.2}}},
    {"BarePointForms", ".5 5.\n-.25 +7.\n", Radians{{0.5, 5}, {-0.25, 7}}},
    {"PointAloneIsNoNumber", "0.1 0.2\n.\n. 5\n5 .\n+.e5 2\n", Radians{{0.1, 0.2}, {0.1, 0.2}, {0.1, 0.2}, {5, 0.2}, {5, 0.2}}},
    {"SecondPointStartsTheSecondNumber", "1.5.5\n1.2.3.4\n", Radians{{1.5, 0.5}, {1.2, 0.3}}},
    {"Exponents", "+.5e1 -5E-1\n1E+2 2e-0\n5.e1 .5E+01\n", Radians{{5, -0.5}, {100, 2}, {50, 5}}},
    {"EWithoutDigitsIsIgnored", "1.5e 2\n2.5E\n", Radians{{1.5, 2}, {2.5, 2}}},
    {"EPlusWithoutDigitsIsIgnored", "1.5e+ 3\n", Radians{{1.5, 3}}},
    {"EMinusWithoutDigitsIsIgnored", "1.5e- 4\n", Radians{{1.5, 4}}},
    {"EWithoutDigitsThenSecondNumberAtOnce", "1.5e-4.5\n1.5e.5\n1.5e+-2\n", Radians{{1.5e-4, 0.5}, {1.5, 0.5}, {1.5, -2}}},
    {"ExponentThenPoint", "1.5e3.5\n", Radians{{1500, 0.5}}},
    {"NoHexInfNanOrComma", "0x10 2\ninf nan\n0.1 0.2\nnan 1\n1,5 2\n", Radians{{0, 0}, {0, 0}, {0.1, 0.2}, {0.1, 0.2}, {1, 0.2}}},

    // An exponent with digits ends the number: what follows is the next
    // field, and a field that is no number keeps the cell.
    {"ExponentEndsNumber_SecondExponentAfterSignedExponent", "0.1 0.2\n5e-4e+4 0.5\n", Radians{{0.1, 0.2}, {5e-4, 0.2}}},
    {"ExponentEndsNumber_SecondExponentAfterPlainExponent", "0.1 0.2\n1e1e1 0.5\n", Radians{{0.1, 0.2}, {10, 0.2}}},
    {"ExponentEndsNumber_BareEAfterTinyExponent", "0.1 0.2\n5e-300e 0.5\n", Radians{{0.1, 0.2}, {5e-300, 0.2}}},
    {"ExponentEndsNumber_InTheSecondField", "0.1 0.2\n0.3 5e-4e+4\n0.4 1e1e\n", Radians{{0.1, 0.2}, {0.3, 5e-4}, {0.4, 10}}},
    {"ExponentEndsNumber_AmongPlainLines", AmongPlainLines({"5e-4e+4 0.5", "1e1e1 0.5", "5e-300e 0.5", "0.3 5e-4e+4"})},

    // Out of range, and near the ends of the range.
    {"TooLargeAndTooSmall", "1e400 -1e400\n-1e-400 1e-400\n", Radians{{Inf, -Inf}, {-0.0, 0.0}}},
    {"HugeExponents", "1e99999999999999999999 0.5e-99999999999999999999\n-1e+00000000000000000000000000000000000400 7\n",
     Radians{{Inf, 0.0}, {-Inf, 7}}},
    {"LargestDouble", "1.7976931348623157e308 1.7976931348623159e308\n", Radians{{1.7976931348623157e308, Inf}}},
    {"Subnormals", "4e-320 -4.9e-324\n2.4703282292062328e-324 2.4703282292062327e-324\n",
     Radians{{4e-320, -4.9e-324}, {4.9e-324, 0.0}}},
    {"ManyDigitsWithAnExponent", "123456789012345678901234567890e-330 0.000000000000000000001e330\n"},

    // Byte-order marks and UTF-16.
    {"Utf8Mark", "\xEF\xBB\xBF" "0.1 0.2\r\n0.3 0.4", Radians{{0.1, 0.2}, {0.3, 0.4}}},
    {"Utf8MarkAlone", "\xEF\xBB\xBF", Radians{}},
    {"Utf8MarkThenCtrlZ", "\xEF\xBB\xBF\x1a" "0.1 0.2", Radians{}},
    {"Utf8MarkLaterIsText", "0.1 0.2\n\xEF\xBB\xBF" "0.3 0.4\n", Radians{{0.1, 0.2}, {0.1, 0.2}}},
    {"PartOfAMarkIsText", "\xEF\xBB" "0.1 0.2\n\xEF", Radians{{0, 0}, {0, 0}}},
    {"Utf16LittleEndianMark", "\xFF\xFE" + Utf16("0.5 1\n0.25 2\n", false), Radians{}, true},
    {"Utf16BigEndianMark", "\xFE\xFF" + Utf16("0.5 1\n0.25 2\n", true), Radians{}, true},
    {"Utf16WithoutMarkRefused_LittleEndian", Utf16("0.5 1\n0.25 2\n", false), Radians{}, true},
    {"Utf16WithoutMarkRefused_BigEndian", Utf16("0.5 1\n0.25 2\n", true), Radians{}, true},
    {"Utf16WithoutMarkRefused_LastLineWithoutLf", Utf16("0.5 1", false), Radians{}, true},
    {"Utf16WithoutMarkRefused_LongFirstLine", Utf16("0.5" + std::string(40, ' ') + "1\n0.25 2\n", true), Radians{}, true},
    {"Utf16WithoutMarkRefused_OnlyTheFirst64BytesCount", Utf16(std::string(32, '5'), false) + std::string("\0\0 1\n", 5),
     Radians{}, true},
    {"Utf16WithoutMarkRefused_TwoBytes", std::string("5\0", 2), Radians{}, true},
    {"Utf16WithoutMarkRefused_BeforeCtrlZ", std::string("\0" "5\x1a" "0.1 0.2\n", 11), Radians{}, true},
    {"Utf16LikeBytesBroken", Utf16(std::string(31, '5'), false) + std::string("\0\0 1\n", 5),
     Radians{{5, 0}}},
    {"Utf16LikeBytesAfterALf", std::string("\n5\0\n", 4), Radians{{0, 0}, {5, 0}}},
    {"Utf16LikeBytesBeforeCtrlZOfOne", std::string("5\x1a\0", 3), Radians{{5, 0}}},
    {"Utf16LikeBytesAfterUtf8Mark", "\xEF\xBB\xBF" + Utf16("0.5 1\n", false), Radians{{0, 0}, {0, 0}}},

    // Long lines.
    {"LongNumbers", "0." + std::string(250, '3') + " -1." + std::string(220, '0') + "1e-1\n-." + std::string(300, '9') + "\n",
     Radians{{0.33333333333333331, -0.10000000000000001}, {-1.0, -0.10000000000000001}}},
    {"LongLineOfText", "0.25 0.5 " + std::string(300, 'x') + "\n1.5 " + std::string(210, ' ') + "2.5",
     Radians{{0.25, 0.5}, {1.5, 2.5}}},
    {"LongLeadingZeros", std::string(230, '0') + "1.5 -" + std::string(230, '0') + ".5e" + std::string(200, '0') + "1\n",
     Radians{{1.5, -5}}},
    {"BlanksBeforeTheFields", std::string(8, ' ') + "0.1" + std::string(8, '\t') + "0.2\n" + std::string(9, ' ') + "0.3" +
                                  std::string(9, ' ') + "0.4\n",
     Radians{{0.1, 0.2}, {0.3, 0.4}}},
    {"HundredThousandBlanksBetweenTheNumbers", "0.125" + std::string(100000, ' ') + "0.0625\n0.5 -0.5",
     Radians{{0.125, 0.0625}, {0.5, -0.5}}},
    {"PlainLines", AmongPlainLines({"0.5 0.25", "-0.5 -0.25\r", " 1. .5", "-0 0"})},
};

// Runs each TEST_P once for each row. The row's name becomes the last part of the test's name, so
// names must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Files, ReferenceReader, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<FileCase>& info) { return std::string(info.param.name); });

}  // namespace

}  // namespace geoidcalc::detail

// geoidheight points: lines through the built program, its values against
// the library (the program's doubles), the whole-globe windows against an
// independent interpolation, and EGM96 against PROJ's cct.

#include "geoidcalc/geoidcalc.h"
#include "geoidcalc/geoidcalc.hpp"

#include "GeoidHeightTestGrid.hpp"
#include "TestSupport.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <sstream>

namespace geoidcalc::detail {

namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::RunResult;
using test::TempDir;
using test::WriteFile;

// The path of the built program, set by a macro that the build must define. Being a std::string,
// it can be spliced with + into the shell command lines further down, where it stands in double
// quotes so that a path with spaces stays one word.
const std::string Program = GEOIDHEIGHT_PATH;

using test::Common;

// Asks the linked library in-process, with the grid the tests share, so a program's printed text
// is compared with the library's own double and not with numbers typed into the tables.
// Whole-globe coverage is needed because the tables include poles and points at and near longitude
// 180.
double GlobeN(double lat, double lon)
{
    return Common().library.Height(lat, lon, geoidcalc::Units::Degrees, geoidcalc::Coverage::Globe).metres;
}

// to_chars rounds the exact binary value and ignores the locale. At 17 decimals the text therefore
// tells neighbouring doubles apart: between 32 and 64 they lie about 7e-15 from each other, so the
// rows with {N:17 ...} demand the same double, not merely a close one.
std::string Fixed(double value, int decimals)
{
    // Room for any finite double at the 17 decimals the tables use at most: a sign, 309 digits,
    // the point and 17 decimals make 328 characters. to_chars writes no terminating null, so the
    // string is built from the range up to r.ptr.
    char text[400];
    const auto r = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    return std::string(text, r.ptr);
}

// The expected text: "{X:D a b [c]}" becomes the value written with D
// decimals, X being N (N at latitude a, longitude b, degrees), R (the same in
// radians), O (c - N) or E (c + N).
std::string Expand(const std::string& pattern)
{
    std::string out;
    std::size_t at = 0;
    while (at < pattern.size()) {
        // Text outside braces is copied as it stands, line ends included. Every opening brace
        // needs its closing one, so a pattern cannot hold a literal brace as text.
        const std::size_t open = pattern.find('{', at);
        if (open == std::string::npos) {
            out += pattern.substr(at);
            break;
        }
        out += pattern.substr(at, open - at);
        const std::size_t close = pattern.find('}', open);
        std::istringstream fields(pattern.substr(open + 1, close - open - 1));
        char kind = 0;
        char colon = 0;
        int decimals = 0;
        double a = 0, b = 0, c = 0;
        // "{O:4 10 20 100}" reads as kind O, 4 decimals, a = 10, b = 20, c = 100. With N and R
        // there is no third number: that read fails, c stays 0, and it is not used.
        fields >> kind >> colon >> decimals >> a >> b >> c;
        // The library is asked in degrees even for radians, so this conversion is the test's own;
        // for example -1.5707963267948966 becomes -90. The R rows compare only 6 decimals, which
        // leaves room for a last-bit difference from the program's conversion.
        if (kind == 'R') {
            a = a * 180.0 / 3.141592653589793;
            b = b * 180.0 / 3.141592653589793;
        }
        const double n = GlobeN(a, b);
        // The height is combined with the unrounded N and the result is rounded once. Rounding N
        // first could change the last decimal.
        out += Fixed(kind == 'O' ? c - n : kind == 'E' ? c + n : n, decimals);
        at = close + 1;
    }
    return out;
}

// The run's output is read from a file: its bytes, whatever the platform
// does to a console's line ends.
RunResult RunWith(const std::string& args, const std::string& input, const TempDir& dir)
{
    // Both file names are relative to the temporary directory the program runs in, so the messages
    // expected in the tables can say plain "in.txt" wherever that directory is.
    WriteFile(dir / "in.txt", input);
    RunResult run =
        test::Run(dir.Path(), Program, "points --grid \"" + Common().grid.string() + "\" " + args + " in.txt out.txt");
    // This replaces whatever standard output was captured: for callers of RunWith, run.out is the
    // content of out.txt.
    run.out = ReadFile(dir / "out.txt");
    return run;
}

// A case's test name: its name.
struct CaseName {
    // GoogleTest accepts only letters, digits and underscores in these names and wants them unique
    // within one instantiation, so each table's name column must keep to that.
    template <class Info>
    std::string operator()(const Info& info) const
    {
        return info.param.name;
    }
};

// One run of "points" and all that is checked of it. The rows are filled by position, so a new
// field in the middle would shift every table.
struct LineCase {
    const char* name;
    const char* args;
    // A C string ends at its first zero byte, so input that contains zero bytes cannot be a row
    // here; the UTF-16 test keeps its own std::string cases for that.
    const char* input;
    const char* expected;  // with {X:D ...} for values
    // 0 when every point was converted, 1 as soon as one was not, even though the lines that can
    // be converted still are.
    int status;
    const char* message;  // a piece of standard error ("" when it must be empty)
};

// The run of a case on input, expected its output.
void ExpectRun(const LineCase& c, const std::string& input, const std::string& expected)
{
    TempDir dir;
    const RunResult run = RunWith(c.args, input, dir);
    // Compared with EXPECT_TRUE because the long-line cases produce megabytes, which EXPECT_EQ
    // would print in full on failure. The first 400 characters and the size are shown instead.
    EXPECT_TRUE(run.out == expected) << run.out.substr(0, 400) << "\n(" << run.out.size() << " bytes)";
    EXPECT_EQ(run.status, c.status) << run.err;
    // The empty message needs its own branch: searching for "" succeeds in any text, so find would
    // never notice an unexpected message.
    if (c.message[0] == '\0') {
        EXPECT_EQ(run.err, "");
    } else {
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
}

// An empty fixture shared by several tables; each INSTANTIATE_TEST_SUITE_P below runs the same
// test body over its own rows.
class Lines : public ::testing::TestWithParam<LineCase> {};

TEST_P(Lines, Converted)
{
    const LineCase& c = GetParam();
    // Only the expected text goes through Expand; the input reaches the program byte for byte.
    ExpectRun(c, c.input, Expand(c.expected));
}

// Without --to, N is appended as a new last field; with --to, the height field is replaced where
// it stands and the fields after it stay. A line that cannot be converted is still written, with
// nan in that place, or appended if the height field is missing, so output lines keep matching
// input lines. Longitudes wrap: 350, -370 and 710 must all give the very double of -10, and 540
// that of -180. Twelve bad lines give ten messages and then one line with the count.
const LineCase LineCases[] = {
    {"AppendsN", "", "51.5 -0.1 10\n", "51.5 -0.1 10 {N:4 51.5 -0.1}\n", 0, ""},
    {"KeepsCrLfBlanksAndALastLineWithoutEnd", "", "  10\t20  \r\n-5 30", "  10\t20   {N:4 10 20}\r\n-5 30 {N:4 -5 30}",
     0, ""},
    {"PassesCommentsAndEmptyLines", "", "# points\n\n   \n10 20\n#x y\n", "# points\n\n   \n10 20 {N:4 10 20}\n#x y\n", 0,
     ""},
    {"Orthometric", "--to orthometric", "10 20 100 station-7\n", "10 20 {O:4 10 20 100} station-7\n", 0, ""},
    {"Ellipsoidal", "--to=ellipsoidal --decimals 3", "-33.9 151.2 +12.5\n", "-33.9 151.2 {E:3 -33.9 151.2 12.5}\n", 0,
     ""},
    {"CsvHeaderExtraColumnsAndCrLf", "--header --delimiter , --columns 2,3,4 --to orthometric",
     "name, lat ,lon,h,note\r\nA, 10 , 20 ,5.25,x y\r\nB,-45,170,0,\r\n",
     "name, lat ,lon,h,note\r\nA, 10 , 20 ,{O:4 10 20 5.25},x y\r\nB,-45,170,{O:4 -45 170 0},\r\n", 0, ""},
    {"HeaderGetsNWhenNIsAppended", "--header --delimiter :", "lat:lon\n1:2\n", "lat:lon:N\n1:2:{N:4 1 2}\n", 0, ""},
    {"ColumnsInAnyOrder", "--columns 3,1,2 --to ellipsoidal", "20 7 10\n", "20 {E:4 10 20 7} 10\n", 0, ""},
    {"Radians", "--radians --decimals 6", "0.5 1.0\n", "0.5 1.0 {R:6 0.5 1.0}\n", 0, ""},
    {"DecimalsZeroAndSeventeen", "--decimals 0", "10 20\n", "10 20 {N:0 10 20}\n", 0, ""},
    {"DecimalsSeventeen", "--decimals 17", "10 20\n", "10 20 {N:17 10 20}\n", 0, ""},
    {"LongitudesModulo360", "--decimals 17", "10 350\n10 -370\n10 710\n",
     "10 350 {N:17 10 -10}\n10 -370 {N:17 10 -10}\n10 710 {N:17 10 -10}\n", 0, ""},
    {"AntimeridianStrip", "--decimals 17", "0 179.9\n0 180\n0 -180\n0 -179.99\n0 540\n",
     "0 179.9 {N:17 0 179.9}\n0 180 {N:17 0 -180}\n0 -180 {N:17 0 -180}\n0 -179.99 {N:17 0 -179.99}\n"
     "0 540 {N:17 0 -180}\n",
     0, ""},
    {"Poles", "--decimals 17", "90 0\n-90 123.4\n90 179.9\n-89.99 -179.95\n",
     "90 0 {N:17 90 0}\n-90 123.4 {N:17 -90 123.4}\n90 179.9 {N:17 90 179.9}\n-89.99 -179.95 {N:17 -89.99 -179.95}\n",
     0, ""},
    {"NotANumber", "", "abc 20\n10 20\n", "abc 20 nan\n10 20 {N:4 10 20}\n", 1,
     "geoidheight: line 1: field 1 (latitude) is not a number: 'abc'"},
    {"NanAndInfAreNoNumbers", "", "10 nan\ninf 20\n", "10 nan nan\ninf 20 nan\n", 1,
     "line 2: field 1 (latitude) is not a number: 'inf'"},
    {"LatitudeBeyond90", "--to orthometric", "90.5 0 10\n", "90.5 0 nan\n", 1,
     "line 1: latitude 90.5 is beyond +-90"},
    {"LongitudeMissing", "", "10\n", "10 nan\n", 1, "line 1: field 2 (longitude) missing"},
    {"HeightMissingIsAppendedNan", "--to orthometric", "10 20\n", "10 20 nan\n", 1, "field 3 (height) missing"},
    {"HeightNotANumber", "--to ellipsoidal", "10 20 1,5 x\n", "10 20 nan x\n", 1,
     "field 3 (height) is not a number: '1,5'"},
    {"EmptyCsvField", "--delimiter ,", "10,,3\n", "10,,3,nan\n", 1, "field 2 (longitude) is not a number: ''"},
    {"NoDataNode", "", "45 10\n", "45 10 nan\n", 1, "line 1: no height"},
    {"CountAfterTenMessages", "", "x 1\nx 1\nx 1\nx 1\nx 1\nx 1\nx 1\nx 1\nx 1\nx 1\nx 1\nx 1\n",
     "x 1 nan\nx 1 nan\nx 1 nan\nx 1 nan\nx 1 nan\nx 1 nan\nx 1 nan\nx 1 nan\nx 1 nan\nx 1 nan\nx 1 nan\nx 1 nan\n", 1,
     "line 10: field 1 (latitude) is not a number: 'x'\ngeoidheight: 12 of 12 lines not converted (the first 10 listed)"},
};

// The first argument becomes the prefix of the full test name, as in
// GeoidHeight/Lines.Converted/AppendsN, which is what a --gtest_filter has to match.
INSTANTIATE_TEST_SUITE_P(GeoidHeight, Lines, ::testing::ValuesIn(LineCases), CaseName());

// With a delimiter, a field that begins with a quote runs to its closing
// quote, across delimiters, doubled quotes and line breaks; it is passed on
// byte for byte, and a quoted number is read between its quotes.
const LineCase QuotedFieldCases[] = {
    {"DelimiterInsideQuotes", "--delimiter , --columns 3,4,5 --to orthometric", "\"Rossi, Mario\",12,10,20,300\n",
     "\"Rossi, Mario\",12,10,20,{O:4 10 20 300}\n", 0, ""},
    {"DoubledQuotes", "--delimiter , --columns 2,3", "\"a \"\"b, c\"\"\",10,20\n\"\"\"\",-5,30\n",
     "\"a \"\"b, c\"\"\",10,20,{N:4 10 20}\n\"\"\"\",-5,30,{N:4 -5 30}\n", 0, ""},
    {"LineBreaksInsideQuotes", "--delimiter \";\" --columns 2,3,4 --to ellipsoidal",
     "\"one\r\ntwo\n\";10;20;5;\"x\ny\"\r\n7;8\r\n", "\"one\r\ntwo\n\";10;20;{E:4 10 20 5};\"x\ny\"\r\n7;8;nan\r\n", 1,
     "line 5: field 3 (longitude) missing"},
    {"QuotedNumbersKeepTheirQuotes", "--delimiter , --to orthometric", "\"10\", \" 20 \" ,\"5.5\"\n",
     "\"10\", \" 20 \" ,\"{O:4 10 20 5.5}\"\n", 0, ""},
    {"MessagesNameTheFirstLine", "--delimiter , --columns 2,3", "\"a\nb\nc\",10,20\n\"d\",x,20\n",
     "\"a\nb\nc\",10,20,{N:4 10 20}\n\"d\",x,20,nan\n", 1, "line 4: field 2 (latitude) is not a number: 'x'"},
    {"QuoteInsideAFieldIsText", "--delimiter , --columns 2,3", "5\" pipe,10,20\n\"a\"b,11,21\n",
     "5\" pipe,10,20,{N:4 10 20}\n\"a\"b,11,21,{N:4 11 21}\n", 0, ""},
    {"CommentsAreNoRecords", "--delimiter ,", "# it's \"open\n10,20\n", "# it's \"open\n10,20,{N:4 10 20}\n", 0, ""},
    {"NeverClosedStopsTheRun", "--delimiter , --columns 2,3", "a,10,20\n\"b,11,21\n12,22\n",
     "a,10,20,{N:4 10 20}\n", 1,
     "geoidheight: in.txt: line 2: a quoted field is never closed; lines from line 2 on not converted\n"},
    {"WithoutDelimiterQuotesAreText", "--columns 2,3", "\"a 10 20\n\"b\" 11 21\n",
     "\"a 10 20 {N:4 10 20}\n\"b\" 11 21 {N:4 11 21}\n", 0, ""},
};

INSTANTIATE_TEST_SUITE_P(QuotedFields, Lines, ::testing::ValuesIn(QuotedFieldCases), CaseName());

// A file whose first line ends in CR alone has CR line ends; a UTF-8 mark
// is written through and not read as part of the first field.
const LineCase LineEndCases[] = {
    {"CrAlone", "", "10 20 100\r11 21 100\r", "10 20 100 {N:4 10 20}\r11 21 100 {N:4 11 21}\r", 0, ""},
    {"CrAloneLastLineWithoutEnd", "--to orthometric", "10 20 100\r\r# c\r11 21 7",
     "10 20 {O:4 10 20 100}\r\r# c\r11 21 {O:4 11 21 7}", 0, ""},
    {"CrAloneCountsLines", "", "10 20\rx 21\r", "10 20 {N:4 10 20}\rx 21 nan\r", 1,
     "line 2: field 1 (latitude) is not a number: 'x'"},
    {"OneLineEndingInCr", "", "10 20\r", "10 20 {N:4 10 20}\r", 0, ""},
    {"CrLfStaysCrLf", "", "10 20\r\n11 21\r\n", "10 20 {N:4 10 20}\r\n11 21 {N:4 11 21}\r\n", 0, ""},
    {"Utf8Mark", "--to ellipsoidal", "\xEF\xBB\xBF" "10 20 5\n", "\xEF\xBB\xBF" "10 20 {E:4 10 20 5}\n", 0, ""},
    {"Utf8MarkHeaderAndCr", "--header --delimiter ,", "\xEF\xBB\xBFlat,lon\r10,20\r",
     "\xEF\xBB\xBFlat,lon,N\r10,20,{N:4 10 20}\r", 0, ""},
    {"Utf8MarkAlone", "", "\xEF\xBB\xBF", "\xEF\xBB\xBF", 0, ""},
};

// The mark is a separate literal before "10 20" because a hex escape takes in every hex digit that
// follows, and \xBF would swallow the 1 and the 0. Before "lat" no split is needed, as l is no hex
// digit. A file of the mark alone holds no point, so it gets no N.
INSTANTIATE_TEST_SUITE_P(LineEnds, Lines, ::testing::ValuesIn(LineEndCases), CaseName());

// Degrees given with --radians: beyond +-pi/2 or +-2pi they cannot be
// radians, and get no height.
const LineCase RadiansCases[] = {
    {"DegreesAsLongitude", "--radians --to orthometric", "1.35 103.8 20\n", "1.35 103.8 nan\n", 1,
     "line 1: longitude 103.8 is beyond +-2pi radians: degrees, given with --radians?"},
    {"DegreesAsLatitude", "--radians", "45 0.1\n", "45 0.1 nan\n", 1,
     "line 1: latitude 45 is beyond +-pi/2 radians: degrees, given with --radians?"},
    {"NegativeLongitude", "--radians", "0.5 -6.3\n", "0.5 -6.3 nan\n", 1, "longitude -6.3 is beyond +-2pi radians"},
    {"TheBoundsThemselves", "--radians --decimals 6", "-1.5707963267948966 6.283185307179586\n0.2 -6.283185307179586\n",
     "-1.5707963267948966 6.283185307179586 {R:6 -1.5707963267948966 6.283185307179586}\n"
     "0.2 -6.283185307179586 {R:6 0.2 -6.283185307179586}\n",
     0, ""},
};

// The bounds are inclusive: 6.283185307179586 is converted while -6.3 is refused. This differs
// from degrees, where any longitude such as 710 is reduced modulo 360 and accepted.
INSTANTIATE_TEST_SUITE_P(Radians, Lines, ::testing::ValuesIn(RadiansCases), CaseName());

// What a line's message says, and which line is the header.
const LineCase MessageCases[] = {
    {"HugeHeightIsOutOfRange", "--to orthometric", "10 20 1e400\n", "10 20 nan\n", 1,
     "line 1: field 3 (height) is out of range: '1e400'"},
    {"TinyLatitudeIsOutOfRange", "", "-1e-400 20\n", "-1e-400 20 nan\n", 1,
     "line 1: field 1 (latitude) is out of range: '-1e-400'"},
    {"HeaderAfterComments", "--header --delimiter ,", "# made by hand\n\nlat,lon\n10,20\n",
     "# made by hand\n\nlat,lon,N\n10,20,{N:4 10 20}\n", 0, ""},
    {"HeaderAfterCommentsNotConverted", "--header --to orthometric", "#x\nlat lon h\n10 20 5\n",
     "#x\nlat lon h\n10 20 {O:4 10 20 5}\n", 0, ""},
};

// 1e400 lies above the largest double, about 1.8e308, and -1e-400 is closer to zero than the
// smallest, about 4.9e-324. Both are well-formed numbers, so the message must say out of range and
// not "not a number". The header is the first line that is neither empty nor a comment, and it
// gains an N only when N is appended.
INSTANTIATE_TEST_SUITE_P(Messages, Lines, ::testing::ValuesIn(MessageCases), CaseName());

// UTF-16 text, with either mark or none, is refused whole, as geoidcalc
// refuses it: nothing written.
TEST(GeoidHeight, Utf16IsRefused)
{
    using namespace std::string_literals;
    // The s suffix makes each joined literal a std::string that keeps its zero bytes; a plain C
    // string would end at the first one. The pieces are split after each \0 because an octal
    // escape takes in following digits, so "\00" would be one zero byte instead of a zero byte and
    // the character 0. The rows without a mark show that recognising the text cannot depend on the
    // mark.
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"little-endian mark", "\xFF\xFE" "1\0" "0\0" " \0" "2\0" "0\0" "\n\0"s},
        {"big-endian mark", "\xFE\xFF" "\0" "1\0" "0\0" " \0" "2\0" "0\0\n"s},
        {"no mark, little-endian", "1\0" "0\0" " \0" "2\0" "0\0" "\n\0"s},
        {"no mark, big-endian, CR alone", "\0" "1\0" "0\0" " \0" "2\0" "0\0\r"s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const RunResult run = RunWith("", c.bytes, dir);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "geoidheight: in.txt: UTF-16 text, not read; save it as ASCII or UTF-8\n");
    }
}

// The exit status is not a column, since all these rows expect 2.
struct UsageCase {
    const char* name;
    const char* args;
    const char* message;
};

class Usage : public ::testing::TestWithParam<UsageCase> {};

// One line that says why, and one that says where help is: no usage text.
TEST_P(Usage, ExitsWithTwoAndSaysWhy)
{
    TempDir dir;
    const std::string args = GetParam().args;
    // Run without a grid or any input file: the mistake must be reported from the arguments alone.
    // "points a b c", for instance, is refused for its third name although this test creates none
    // of the three.
    const RunResult run = test::Run(dir.Path(), Program, args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(GetParam().message), std::string::npos) << run.err;
    // The help line names the command only if the first word is a known one. "points --to up" must
    // end in "try 'geoidheight points --help'", while "convert" and the empty argument list must
    // end in "try 'geoidheight --help'".
    std::string command = args.substr(0, args.find(' '));
    command = command == "points" || command == "raster" ? command + " " : "";
    const std::string help = "\ntry 'geoidheight " + command + "--help'\n";
    // An ASSERT, because with a shorter text the subtraction in the next line would wrap round and
    // substr would throw.
    ASSERT_GE(run.err.size(), help.size());
    EXPECT_EQ(run.err.substr(run.err.size() - help.size()), help);
    // The help text begins with a line break, so if the first break in the output is that one,
    // exactly one line stands before it.
    EXPECT_EQ(run.err.find('\n'), run.err.size() - help.size()) << run.err;
}

// 18 is the first count of decimals refused; 17 is accepted in LineCases. The raster row exists
// only in builds that define GEOIDHEIGHT_HAS_RASTER.
const UsageCase UsageCases[] = {
    {"NoCommand", "", "no command given"},
    {"UnknownCommand", "convert", "unknown command 'convert'"},
    {"UnknownConversion", "points --to up", "--to takes orthometric or ellipsoidal"},
    {"SameColumnTwice", "points --columns 1,1", "--columns takes"},
    {"ColumnZero", "points --columns 0,2", "--columns takes"},
    {"FourColumns", "points --columns 1,2,3,4", "--columns takes"},
    {"TooManyDecimals", "points --decimals 18", "--decimals takes 0 to 17"},
    {"LongDelimiter", "points --delimiter ab", "--delimiter takes one character"},
    {"NumberCharacterAsDelimiter", "points --delimiter .", "--delimiter takes one character"},
    {"ConversionWithoutHeightColumn", "points --to orthometric --columns 1,2", "--to needs a height field"},
    {"UnknownOption", "points --frobnicate", "unknown option '--frobnicate'"},
    {"GridWithoutValue", "points --grid", "option '--grid' needs a value"},
    {"ThreeFiles", "points a b c", "too many files: 'c'"},
#ifdef GEOIDHEIGHT_HAS_RASTER
    {"RasterUnknownOption", "raster --frobnicate", "unknown option '--frobnicate'"},
#endif
};

INSTANTIATE_TEST_SUITE_P(GeoidHeight, Usage, ::testing::ValuesIn(UsageCases), CaseName());

// Help and version that were asked for go to standard output with status 0, in contrast to the
// usage errors above, which leave standard output empty. The version text is joined from the
// library's macro at compile time, so it need not be edited here when the version changes.
TEST(GeoidHeight, HelpAndVersion)
{
    TempDir dir;
    const RunResult help = test::Run(dir.Path(), Program, "points --help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("usage: geoidheight points"), std::string::npos);
    const RunResult version = test::Run(dir.Path(), Program, "--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "geoidheight " GEOIDCALC_VERSION "\n");
}

TEST(GeoidHeight, StandardStreamsFilesAndTheGridFromTheEnvironment)
{
    TempDir dir;
    WriteFile(dir / "in.txt", "10 20\n");
    const std::string grid = Common().grid.string();
    // "-" stands for standard input, and with no output name the result goes to standard output.
    const RunResult piped = test::Run(dir.Path(), Program, "points --grid \"" + grid + "\" - < in.txt");
    EXPECT_EQ(piped.out, Expand("10 20 {N:4 10 20}\n"));
#ifndef _WIN32
    // env sets the variable for this one run only, and --grid is left out, so the grid can only
    // come from the environment. The result must equal the piped one, which ties both ways of
    // naming the grid and both ways of passing data to the same text.
    const RunResult env = test::Run(dir.Path(), "env", "GEOIDCALC_GRID=\"" + grid + "\" \"" + Program +
                                                             "\" points in.txt out.txt");
    EXPECT_EQ(env.status, 0) << env.err;
    EXPECT_EQ(env.out, "");
    EXPECT_EQ(ReadFile(dir / "out.txt"), piped.out);
#endif
}

TEST(GeoidHeight, RunFailuresExitWithOneAndOneMessage)
{
    TempDir dir;
    WriteFile(dir / "in.txt", "10 20\n");
    const std::string grid = "--grid \"" + Common().grid.string() + "\" ";
    // The message is only searched for as a piece, since some rows, like the missing grid, leave
    // the reason after the name open. /dev/full is a device on which every write fails for lack of
    // space, so it tests a failure that comes after the output was opened.
    struct {
        std::string args, message;
    } cases[] = {
        {"points --grid missing.bin in.txt", "missing.bin: "},
        {"points " + grid + "absent.txt", "geoidheight: absent.txt: cannot be opened"},
        {"points " + grid + "in.txt no/such/folder/out.txt", "cannot be opened for writing"},
#ifndef _WIN32
        {"points " + grid + "in.txt in.txt", "geoidheight: in.txt: input file is output file; nothing converted"},
        {"points " + grid + ".", "geoidheight: .: is a directory"},
        {"points " + grid + "- < .", "geoidheight: standard input: is a directory"},
        {"points " + grid + "in.txt /dev/full", "/dev/full: write failed: No space left on device"},
#endif
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const RunResult run = test::Run(dir.Path(), Program, c.args);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        // The first line break must be the last character, so there is exactly one line. An empty
        // text would pass as well, since npos equals 0 - 1; the search above is what rules that
        // out.
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
    }
    // One of the rows names in.txt as its own output, so this also shows that the refusal came
    // before the file was truncated.
    EXPECT_EQ(ReadFile(dir / "in.txt"), "10 20\n");
}

// The output is never the input nor the grid, whatever names reach them: a
// file read while it grows would never end. Refused before anything is
// written; a terminal or /dev/null on both sides is no harm.
TEST(GeoidHeight, OutputThatIsTheInputOrTheGridIsRefused)
{
#ifdef _WIN32
    GTEST_SKIP() << "no identity of files";
#endif
    // The rows redirect with >> because > would make the shell empty the file before the program
    // starts, and the input would be lost whatever the program did. The links reach the same file
    // under other names, so comparing paths as text would not be enough.
    const struct {
        const char* command;  // after "geoidheight points --grid grid.bin"
        int status;
        const char* message;  // all of standard error
    } cases[] = {
        {"in.txt >> in.txt", 1, "geoidheight: in.txt: input file is output file; nothing converted\n"},
        {"- < in.txt >> in.txt", 1, "geoidheight: standard input: input file is output file; nothing converted\n"},
        {"in.txt >> link.txt", 1, "geoidheight: in.txt: input file is output file; nothing converted\n"},
        {"< link.txt - symlink.txt", 1, "geoidheight: standard input: input file is output file; nothing converted\n"},
        {"in.txt >> grid.bin", 1, "geoidheight: standard output: output file is the grid file; nothing converted\n"},
        {"in.txt grid-link.bin", 1, "geoidheight: grid-link.bin: output file is the grid file; nothing converted\n"},
        {"- < /dev/null >> /dev/null", 0, ""},
    };
    const std::string input = "10 20\n11 21\n";
    const std::string grid = ReadFile(Common().grid);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        // A fresh directory for each case, with its own copy of the grid: a case that fails by
        // writing into its input or grid cannot spoil the next one or the shared grid.
        TempDir dir;
        WriteFile(dir / "in.txt", input);
        WriteFile(dir / "grid.bin", grid);
        // A hard link is a second name for the same file with no path to resolve, while a symbolic
        // link points to a name. The link targets below are relative and are resolved from the
        // link's own directory.
        fs::create_hard_link(dir / "in.txt", dir / "link.txt");
        fs::create_symlink("in.txt", dir / "symlink.txt");
        fs::create_symlink("grid.bin", dir / "grid-link.bin");
        // The single quotes hold the redirections back for this inner shell, which applies them to
        // the program itself. A program path that contains a single quote would break the command.
        const RunResult run =
            test::Run(dir.Path(), "/bin/sh", "-c '\"" + Program + "\" points --grid grid.bin " + c.command + "'");
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.err, c.message);
        EXPECT_EQ(ReadFile(dir / "in.txt"), input);
        // Not EXPECT_EQ, which would print the binary grid on failure.
        EXPECT_TRUE(ReadFile(dir / "grid.bin") == grid);
    }
}

// A reader that stops early (| head) ends the run as it ends other
// filters: by SIGPIPE (status 141 in the shell), with no message.
TEST(GeoidHeight, ClosedPipeEndsQuietly)
{
#ifdef _WIN32
    GTEST_SKIP() << "no SIGPIPE";
#endif
    TempDir dir;
    std::string input;
    // 300000 lines of 6 bytes are 1.8 MB, and the output is longer still. That is far more than a
    // pipe usually buffers (64 KiB on Linux), so the program is still writing when the reader has
    // gone.
    for (int i = 0; i < 300000; ++i) {
        input += "10 20\n";
    }
    WriteFile(dir / "in.txt", input);
    // The readers stop after one byte, after one line, and without reading at all.
    for (const char* reader : {"head -c 1 >/dev/null", "head -n 1 >/dev/null", "true"}) {
        SCOPED_TRACE(reader);
        // A pipeline reports the status of its last command, here the reader, so the program's own
        // status is saved to a file inside the parentheses. Its messages go to a file too, to keep
        // them apart from the shell's.
        const RunResult run = test::Run(dir.Path(), "/bin/sh",
                                        "-c '(\"" + Program + "\" points --grid \"" + Common().grid.string() +
                                            "\" in.txt 2>err.txt; echo $? >status.txt) | " + reader + "'");
        // A shell reports death by a signal as 128 plus its number; SIGPIPE is 13, which gives
        // 141.
        EXPECT_EQ(ReadFile(dir / "status.txt"), "141\n");
        EXPECT_EQ(ReadFile(dir / "err.txt"), "");
    }
}

// A copy of the program with no grid installed beside it and none named.
TEST(GeoidHeight, WithoutAnyGridNamesThePlacesLookedAt)
{
#ifdef _WIN32
    GTEST_SKIP() << "needs env -u";
#endif
    TempDir dir;
    fs::create_directories(dir / "bin");
    // Run from a new directory, the copy has no share/geoidcalc beside its bin, even where the
    // original was built or installed next to a grid.
    fs::copy_file(Program, dir / "bin" / "geoidheight");
    // env -u removes the variable in case the environment that runs the tests has set it;
    // otherwise the program would find that grid.
    const RunResult run = test::Run(dir.Path(), "env", "-u GEOIDCALC_GRID bin/geoidheight points /dev/null");
    EXPECT_EQ(run.status, 1);
    for (const char* piece : {"--grid not given", "GEOIDCALC_GRID not set", "share/geoidcalc/egm96-15.bin"}) {
        EXPECT_NE(run.err.find(piece), std::string::npos) << run.err;
    }
}

// Lines longer than the input buffer, for each conversion and way of
// ending lines: "@" stands for 3 MiB of text that the fields come before.
class LongLines : public ::testing::TestWithParam<LineCase> {};

TEST_P(LongLines, StreamedThrough)
{
    const LineCase& c = GetParam();
    // 3 << 20 is 3145728 characters.
    const std::string tail(3 << 20, 'x');
    const auto fill = [&](std::string text) {
        // After each replacement the search goes on behind the inserted text, so the megabytes
        // just added are not scanned again.
        for (std::size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + tail.size())) {
            text.replace(at, 1, tail);
        }
        return text;
    };
    // Expand works on the short pattern and the filling comes after it, so the long text is not
    // copied through Expand. The order does not alter the result, as neither step produces the
    // other's special characters.
    ExpectRun(c, fill(c.input), fill(Expand(c.expected)));
}

const LineCase LongLineCases[] = {
    {"Appended", "", "10 20 5 @\r\n-5 30 1 @", "10 20 5 @ {N:4 10 20}\r\n-5 30 1 @ {N:4 -5 30}", 0, ""},
    {"Orthometric", "--to orthometric", "10 20 5 @\r\n-5 30 1 @\n", "10 20 {O:4 10 20 5} @\r\n-5 30 {O:4 -5 30 1} @\n", 0,
     ""},
    {"Ellipsoidal", "--to ellipsoidal", "10 20 5 @\n-5 30 -1 @\r", "10 20 {E:4 10 20 5} @\n-5 30 {E:4 -5 30 -1} @\r", 0,
     ""},
    {"EllipsoidalCsv", "--delimiter , --to ellipsoidal", "10, 20 ,5,@\n", "10, 20 ,{E:4 10 20 5},@\n", 0, ""},
    {"CrAlone", "--to orthometric", "10 20 1\r30 40 2 @\r50 60 3\r",
     "10 20 {O:4 10 20 1}\r30 40 {O:4 30 40 2} @\r50 60 {O:4 50 60 3}\r", 0, ""},
    {"QuotedLineBreaks", "--delimiter , --columns 1,2", "10,20,\"@\n@\"\n11,21\nx,22\n",
     "10,20,\"@\n@\",{N:4 10 20}\n11,21,{N:4 11 21}\nx,22,nan\n", 1,
     "line 4: field 1 (latitude) is not a number: 'x'"},
    {"QuotedHeight", "--delimiter , --to orthometric", "10,20,\"5\",\"@\r\n\"\r\n", "10,20,\"{O:4 10 20 5}\",\"@\r\n\"\r\n", 0,
     ""},
    {"NeverClosed", "--delimiter ,", "10,20\n\"@,1,2\n", "10,20,{N:4 10 20}\n\"@,1,2\n", 1,
     "geoidheight: in.txt: line 2: a quoted field is never closed; lines from line 2 on not converted\n"},
};

INSTANTIATE_TEST_SUITE_P(GeoidHeight, LongLines, ::testing::ValuesIn(LongLineCases), CaseName());

// Lines longer than the input buffer: the fields come from their start, and
// the rest is streamed through unchanged.
TEST(GeoidHeight, LongLinesAreStreamedThrough)
{
    TempDir dir;
    const std::string tail(3 << 20, 'x');
    // Four long lines in one file: ended by CR LF, by LF, by CR LF after 3 MiB of blanks, and a
    // comment ended by CR alone. Each must keep its own ending.
    const std::string input = "10 20 5 " + tail + "\r\n-5 30 1 " + tail + "\n" + "1 2 " + std::string(3 << 20, ' ') +
                              "\r\n#" + tail + "\r";
    const std::string grid = "--grid \"" + Common().grid.string() + "\" ";
    WriteFile(dir / "in.txt", input);
    const RunResult appended = test::Run(dir.Path(), Program, "points " + grid + "in.txt out.txt");
    EXPECT_EQ(appended.status, 0) << appended.err;
    const std::string out = ReadFile(dir / "out.txt");
    // On the third line N comes after all the blanks with one more space before it: trailing
    // blanks are kept and not taken as the separator. The comment passes without an N.
    EXPECT_EQ(out, Expand("10 20 5 " + tail + " {N:4 10 20}\r\n-5 30 1 " + tail + " {N:4 -5 30}\n1 2 " +
                          std::string(3 << 20, ' ') + " {N:4 1 2}\r\n#" + tail + "\r"));
}

}  // namespace

}  // namespace geoidcalc::detail

// geoidheight points' fast roads against references written straight from
// the rules: ReadPlainField against std::from_chars, FormatFixed against
// std::to_chars in fixed notation, and the converter's one-pass reading of
// plain lines against its general reading of the same numbers.

#include "points/Converter.hpp"
#include "points/FixedDecimal.hpp"
#include "points/PlainField.hpp"

#include "TestSupport.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace geoidcalc::detail {

namespace {

// The field followed by a blank, and then bytes the reader may look at:
// digits, so that reading past the blank would show.
std::string Padded(const std::string& field)
{
    return field + " " + std::string(PlainFieldBytes + 8, '7');
}

// The fast reader either declines the field, or reads all of it to the bits
// std::from_chars gives; with whole set it must take it.
void ExpectAsFromChars(const std::string& field, bool whole)
{
    SCOPED_TRACE("'" + field + "'");
    const std::string text = Padded(field);
    double fast = 0.0;
    const char* end = ReadPlainField(text.data(), fast);
    const bool taken = end == text.data() + field.size();
    if (whole) {
        ASSERT_TRUE(taken);
    }
    if (!taken) {
        return;
    }
    double reference = 0.0;
    const auto [stop, error] = std::from_chars(field.data(), field.data() + field.size(), reference);
    ASSERT_EQ(error, std::errc());
    ASSERT_EQ(stop, field.data() + field.size());
    EXPECT_EQ(std::bit_cast<std::uint64_t>(fast), std::bit_cast<std::uint64_t>(reference));
}

TEST(PlainField, ReadsAsFromChars)
{
    const struct {
        const char* field;
        bool whole;  // the fast reader takes it
    } cases[] = {
        {"0", true},
        {"-0", true},
        {"-0.0", true},
        {"5.", true},
        {"-12.3456789012", true},
        {"123.4567890123", true},
        {"-179.9999999999", true},
        {"1234.5678", true},
        {"0001.5", true},
        {"-0000000.25", false},          // 8 integer digits
        {"1234567.12345678", true},      // 15 digits
        {"1234567.123456789", false},    // 16
        {"0.12345678901234", true},      // 15 digits, the leading zero among them
        {"0.123456789012345", false},
        {"12345678", false},
        {"9999999.99999999", true},      // near 10^7
        // Padded with zeros to 16 digits above 2^53, exact only as w · 10^k
        {"9999999", true},
        {"-9999999.9", true},
        {"9.99999999999999", true},
        {"9007199.25474099", true},     // near 2^53 as 16 digits
        {"1234567.", true},
        {"7.0000000", true},            // 8 digits, the second word empty
        {"98765432.1", false},
        {"89.9999999999999", true},      // near 90
        {"89.99999999999999", false},
        {"0.30000000000000004", false},
        {"0.1", true},
        {"2.5", true},
        {"1e5", false},
        {"1.5E-3", false},
        {"+1", false},
        {"--1", false},
        {"-", false},
        {".5", false},
        {".", false},
        {"-.5", false},
        {"1.2.3", false},
        {"nan", false},
        {"-inf", false},
        {"0x10", false},
        {"", false},
    };
    for (const auto& c : cases) {
        ExpectAsFromChars(c.field, c.whole);
    }
}

TEST(PlainField, RandomFieldsReadAsFromChars)
{
    std::mt19937_64 random(20261217);
    std::uniform_int_distribution<int> digits(0, 9);
    std::uniform_int_distribution<int> integerDigits(1, 8);
    std::uniform_int_distribution<int> fractionDigits(-1, 17);  // -1: no point
    for (int i = 0; i < 200000; ++i) {
        std::string field = random() % 2 ? "-" : "";
        const int integers = integerDigits(random);
        for (int k = 0; k < integers; ++k) {
            field += static_cast<char>('0' + digits(random));
        }
        const int fraction = fractionDigits(random);
        if (fraction >= 0) {
            field += '.';
            for (int k = 0; k < fraction; ++k) {
                field += static_cast<char>('0' + digits(random));
            }
        }
        const int count = integers + std::max(fraction, 0);
        ExpectAsFromChars(field, integers <= 7 && count <= 15);
        if (HasFatalFailure()) {
            return;
        }
    }
}

// FormatFixed against std::to_chars, for every number of decimals.
void ExpectAsToChars(double value, int decimals)
{
    char fast[FixedRoom + 8];
    const std::size_t size = FormatFixed(value, decimals, fast);
    char reference[FixedRoom];
    const auto r = std::to_chars(reference, reference + sizeof reference, value, std::chars_format::fixed, decimals);
    ASSERT_EQ(std::string(fast, size), std::string(reference, r.ptr))
        << std::hexfloat << value << " with " << decimals << " decimals";
}

TEST(FixedDecimal, FormatsAsToChars)
{
    const double cases[] = {
        0.0,
        -0.0,
        -0.00001,  // "-0.0000" with 4 decimals, as to_chars has it
        0.5,       // half-way for 0 decimals: to even
        1.5,
        2.5,
        0.125,  // half-way for 2 decimals
        0.375,
        9.99995,
        -9.99995,
        99999999.4,
        99999999.5,
        99999999.6,
        100000000.0,
        1e12 - 0.00005,
        1099511627776.0,  // 2^40
        1234.56785,
        -45.123456789,
        3.0517578125e-05,  // 2^-15, exact and half-way for 14 decimals and beyond
        std::numeric_limits<double>::denorm_min(),
        std::numeric_limits<double>::max(),
        -std::numeric_limits<double>::max(),
        std::numeric_limits<double>::infinity(),
        -std::numeric_limits<double>::infinity(),
        std::numeric_limits<double>::quiet_NaN(),
    };
    for (const double value : cases) {
        for (int decimals = 0; decimals <= 17; ++decimals) {
            ExpectAsToChars(value, decimals);
        }
    }
}

TEST(FixedDecimal, RandomValuesAndHalfWayPointsFormatAsToChars)
{
    std::mt19937_64 random(20261217);
    std::uniform_real_distribution<double> exponent(-12.0, 13.0);
    std::uniform_int_distribution<int> decimalsOf(0, 17);
    std::uniform_int_distribution<std::uint64_t> integer(0, 99999999999);
    for (int i = 0; i < 200000; ++i) {
        const int decimals = decimalsOf(random);
        const double sign = random() % 2 ? -1.0 : 1.0;
        ExpectAsToChars(sign * std::pow(10.0, exponent(random)), decimals);
        // Next to a half-way point of these decimals: the doubles either
        // side of (n + 1/2) / 10^decimals.
        const double half = sign * (static_cast<double>(integer(random)) + 0.5) / std::pow(10.0, decimals);
        ExpectAsToChars(half, decimals);
        ExpectAsToChars(std::nextafter(half, 0.0), decimals);
        ExpectAsToChars(std::nextafter(half, 2 * half), decimals);
        if (HasFatalFailure()) {
            return;
        }
    }
}

// The line end at every place relative to a 16-byte block, the search
// starting and ending anywhere in one, a second line end behind the first
// and stray ones past the end (which must not be found).
TEST(LineEnd, FoundAsByteByByte)
{
    alignas(16) char bytes[16 + 64 + 16 + LineEndReach + 16] = {};
    char* const base = bytes + 16;
    const auto reference = [](const char* p, const char* end) -> const char* {
        for (; p < end; ++p) {
            if (*p == '\n') {
                return p;
            }
        }
        return nullptr;
    };
    for (int from = 0; from < 16; ++from) {
        for (int to = from; to <= 64; ++to) {
            for (int at = -1; at < 64 + 16; ++at) {
                std::memset(bytes, 'x', sizeof bytes);
                if (at >= 0) {
                    base[at] = '\n';
                    base[at + 3] = '\n';
                }
                base[to] = '\n';  // strays at and past the end
                base[to + 15] = '\n';
                SCOPED_TRACE(testing::Message() << "from " << from << " to " << to << " at " << at);
                ASSERT_EQ(FindLineEnd(base + from, base + to, '\n'), reference(base + from, base + to));
            }
        }
    }
}

// The converter's output for input in memory, on the grid given.
std::string Convert(const std::string& input, const Options& options, const Model& grid)
{
    struct Source {
        const std::string* text;
        std::size_t at = 0;
    } source{&input};
    const auto read = [](void* context, char* data, std::size_t size, std::string&) -> long long {
        auto& s = *static_cast<Source*>(context);
        const std::size_t n = std::min(size, s.text->size() - s.at);
        std::memcpy(data, s.text->data() + s.at, n);
        s.at += n;
        return static_cast<long long>(n);
    };
    std::string out;
    const auto write = [](void* context, const char* data, std::size_t size, std::string&) {
        static_cast<std::string*>(context)->append(data, size);
        return true;
    };
    Output output(write, &out, false);
    Converter converter(options, grid, output, nullptr);
    std::string message;
    converter.Run(read, &source, "in", message);
    return out;
}

// The program's grid of irregular values, as the model the command makes of it.
const Model& TestModel()
{
    static const test::TempDir dir;
    static const std::unique_ptr<const Model> model = [] {
        test::WriteFile(dir / "grid.bin", test::EncodeGrid(test::IrregularGrid()));
        ModelFailure failure;
        std::unique_ptr<const Model> opened =
            Model::Open((dir / "grid.bin").string(), Method::Biquadratic, "", failure);
        EXPECT_NE(opened, nullptr) << failure.message;
        return opened;
    }();
    return *model;
}

// --to orthometric with the fields 2 to 4 wanted, after a first one.
Options HeightsFromFieldTwo()
{
    Options options;
    options.conversion = Conversion::Orthometric;
    options.latField = 2;
    options.lonField = 3;
    options.heightField = 4;
    return options;
}

// Lines of plain numbers take the one-pass road; the same numbers with a '+'
// before each take the general one. Their heights must agree to the last
// digit, at 17 decimals.
TEST(PlainLine, HeightsAsTheGeneralReaderGivesThem)
{
    const Model& grid = TestModel();
    std::mt19937_64 random(20261217);
    std::uniform_real_distribution<double> lat(-90.0, 90.0);
    std::uniform_real_distribution<double> lon(-180.0, 180.0);
    std::uniform_real_distribution<double> h(-100.0, 4000.0);
    std::uniform_int_distribution<int> decimals(0, 12);
    std::string plain;
    std::string signed_;
    for (int i = 0; i < 20000; ++i) {
        char a[64];
        char b[64];
        char c[64];
        std::snprintf(a, sizeof a, "%.*f", decimals(random), lat(random));
        std::snprintf(b, sizeof b, "%.*f", decimals(random), lon(random));
        std::snprintf(c, sizeof c, "%.*f", decimals(random), h(random));
        const auto plus = [](const char* s) { return s[0] == '-' ? std::string(s) : std::string("+").append(s); };
        plain += std::string(a) + " " + b + "\t" + c + "\n";
        signed_ += plus(a) + " " + plus(b) + "\t" + plus(c) + "\n";
    }
    Options options;
    options.conversion = Conversion::Orthometric;
    options.decimals = 17;
    const auto heights = [](const std::string& text) {
        std::vector<std::string> fields;
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t eol = text.find('\n', at);
            fields.push_back(text.substr(text.rfind('\t', eol) + 1, eol - text.rfind('\t', eol) - 1));
            at = eol + 1;
        }
        return fields;
    };
    const std::vector<std::string> fast = heights(Convert(plain, options, grid));
    const std::vector<std::string> general = heights(Convert(signed_, options, grid));
    ASSERT_EQ(fast.size(), general.size());
    for (std::size_t i = 0; i < fast.size(); ++i) {
        ASSERT_EQ(fast[i], general[i]) << "line " << i + 1;
    }
}

// Lines the one-pass road must leave alone: a comment whose wanted fields
// look plain, and fields that only begin with a plain number.
TEST(PlainLine, LeavesOtherLinesToTheGeneralReader)
{
    const Model& grid = TestModel();
    const Options options = HeightsFromFieldTwo();
    const struct {
        const char* input;
        const char* expected;
    } cases[] = {
        {"# 10 20 30\n", "# 10 20 30\n"},
        {"x 10 20 1e400\n", "x 10 20 nan\n"},
        {"x 10 20 30x\n", "x 10 20 nan\n"},
        {"x 10 20.5.1 30\n", "x 10 20.5.1 nan\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(Convert(c.input, options, grid), c.expected);
    }
}

// The one-pass road of fields 1, 2 and 3 reads on past a line's end (into
// its line end, or the bytes behind the last line): a field that meets the
// line end, blanks before it, a CR of CR LF after a field, and a last line
// without a line end must give what the general road gives (V: the height
// of 10 20 30 as the general road writes it). The last line comes once
// alone and once after a full input buffer, where the bytes behind it are
// the digits of the lines read before.
TEST(PlainLine, FieldsThatMeetTheLineEnd)
{
    const Model& grid = TestModel();
    Options options;
    options.conversion = Conversion::Orthometric;
    const std::string general = Convert("+10 +20 +30\n", options, grid);
    ASSERT_EQ(general.substr(0, 8), "+10 +20 ");
    const std::string value = general.substr(8, general.size() - 9);
    const auto withValue = [&](std::string text) {
        for (std::size_t at = text.find('V'); at != std::string::npos; at = text.find('V')) {
            text.replace(at, 1, value);
        }
        return text;
    };
    const struct {
        const char* input;
        const char* expected;
    } cases[] = {
        {"10 20 30\r\n", "10 20 V\r\n"},
        {"10 20 30 \r\n", "10 20 V \r\n"},
        {" \t10  20\t30\n", " \t10  20\tV\n"},
        {"10 20\r\n", "10 20 nan\r\n"},
        {"10 20 \n", "10 20  nan\n"},
        {"10 20 \r\n", "10 20  nan\r\n"},
        {"10 20 30x\n", "10 20 nan\n"},
        {"\n10 20 30\n", "\n10 20 V\n"},
        {" \n", " \n"},
        {"10 20 30", "10 20 V"},
        {"10 20", "10 20 nan"},
        {"10 20 ", "10 20  nan"},
        {"10", "10 nan"},
    };
    // Whole lines of digits and blanks, more than the input buffer holds.
    std::string filler;
    while (filler.size() < (std::size_t{1} << 20) + 4096) {
        filler += "10 20 3000000.5 777777777777\n";
    }
    const std::string fillerOut = Convert(filler, options, grid);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << '\'' << c.input << '\'');
        EXPECT_EQ(Convert(c.input, options, grid), withValue(c.expected));
        for (std::size_t shift = 0; shift < 8; ++shift) {
            const std::string lead(shift, ' ');
            SCOPED_TRACE(testing::Message() << "after the buffer, shifted by " << shift);
            EXPECT_EQ(Convert(filler + lead + c.input, options, grid), fillerOut + lead + withValue(c.expected));
        }
    }
}

// A line is assembled from the bytes before the replaced field, the value
// and the bytes after it; pieces up to Output::Slack bytes go in by one
// fixed-size copy, longer ones by the general one. Every length on both
// sides of that bound, over more than one output block, must give the line
// the general road gives.
TEST(AssembledLine, PiecesOfEveryLengthAroundTheShortCopy)
{
    const Model& grid = TestModel();
    const Options options = HeightsFromFieldTwo();
    const std::string value = Convert("x 10 20 30\n", options, grid).substr(8);
    ASSERT_FALSE(value.empty());
    const std::size_t most = Output::Slack + 8;
    std::string input;
    std::string expected;
    while (expected.size() <= Output::Capacity + 4096) {
        for (std::size_t before = 1; before <= most; ++before) {
            for (std::size_t after = 0; after <= most; ++after) {
                const std::string head = std::string(before, 'x') + " 10 20 ";
                std::string tail(after, 'y');  // a blank, then the last field
                if (after > 0) {
                    tail[0] = ' ';
                }
                input += head + "30" + tail + "\n" + head + "1e400" + tail + "\n";
                expected += head + value.substr(0, value.size() - 1) + tail + "\n" + head + "nan" + tail + "\n";
            }
        }
    }
    const std::string out = Convert(input, options, grid);
    ASSERT_EQ(out.size(), expected.size());
    for (std::size_t at = 0; at < out.size();) {
        const std::size_t eol = expected.find('\n', at);
        ASSERT_EQ(out.substr(at, eol + 1 - at), expected.substr(at, eol + 1 - at)) << "at byte " << at;
        at = eol + 1;
    }
}

}  // namespace

}  // namespace geoidcalc::detail

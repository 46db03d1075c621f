#include "io/PlainDecimal.hpp"
#include "io/PointReader.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace geoidcalc::detail {

namespace {

// The text with PlainLineBehind bytes of junk digits before it (what the
// end of a previous line may hold) and room after it.
struct Padded {
    explicit Padded(const std::string& text)
    {
        buffer = std::string(PlainLineBehind, '7') + text + std::string(PlainLineReach + 64, '\0');
    }
    const char* Begin() const { return buffer.data() + PlainLineBehind; }
    std::string buffer;
};

std::uint64_t Bits(double v)
{
    return std::bit_cast<std::uint64_t>(v);
}

// Every build of the fast road this processor runs.
const std::vector<PlainReader> readers = PlainReaders();

// Each build's scanDecimal either declines or gives std::from_chars's end
// and bits; the builds agree on which.
void ExpectAsFromChars(const std::string& text)
{
    const Padded padded(text);
    double reference = 0.0;
    const auto [refEnd, error] = std::from_chars(text.data(), text.data() + text.size(), reference);
    double first = 0.0;
    const bool taken = readers[0].scanDecimal(padded.Begin(), first) != nullptr;
    for (const PlainReader& reader : readers) {
        double fast = 0.0;
        const char* end = reader.scanDecimal(padded.Begin(), fast);
        ASSERT_EQ(end != nullptr, taken) << reader.name << ": " << text;
        if (end == nullptr) {
            continue;
        }
        ASSERT_EQ(error, std::errc()) << text;
        ASSERT_EQ(end - padded.Begin(), refEnd - text.data()) << reader.name << ": " << text;
        ASSERT_EQ(Bits(fast), Bits(reference)) << reader.name << ": " << text;
    }
}

TEST(PlainDecimal, TakesPlainNumbersDeclinesTheRest)
{
    const struct {
        const char* text;
        bool plain;
    } cases[] = {
        {"0.85504486499741272 ", true},  {"-1.5297791686465214\n", true},
        {"0.055160372247061085", true},  {"3", true},
        {"-0", true},                    {"-0.0", true},
        {"5.", true},                    {".5", true},
        {"-.5", true},                   {"12345678.5", true},
        {"0000000.5", true},             {"99999999.99999999999", true},
        {"0.9999999999999999999", true}, {"1.5.3", true},
        {"1.5-2", true},                 {"0x1", true},
        {"1.5e3", false},                {"1.5E", false},
        {"123456789.5", false},          {"99999999999999999999", false},
        {"0.12345678901234567890", false}, {"1.2345678901234567890", false},
        {"9999999999999999999", false},
        {"+1.5", false},                 {".", false},
        {"-", false},                    {"-x", false},
        {"", false},                     {"inf", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const Padded padded(c.text);
        double value = 0.0;
        EXPECT_EQ(readers[0].scanDecimal(padded.Begin(), value) != nullptr, c.plain);
        ExpectAsFromChars(c.text);
    }
}

// Random digit strings of 1 to 19 digits with the point anywhere, %.17g of
// random doubles, and numbers exactly half-way between two doubles and
// their neighbours, where rounding to even decides.
TEST(PlainDecimal, SameBitsAsFromChars)
{
    std::mt19937_64 random(20261216);
    for (int i = 0; i < 300000; ++i) {
        const int digits = 1 + static_cast<int>(random() % 19);
        std::string s;
        for (int d = 0; d < digits; ++d) {
            s += static_cast<char>('0' + random() % 10);
        }
        const std::size_t point = random() % (s.size() + 1);
        const std::string sign = random() % 2 ? "-" : "";
        ExpectAsFromChars(sign + s.substr(0, point) + "." + s.substr(point));

        char text[40];
        const double v = std::ldexp(static_cast<double>(random() >> 11), -53) * 6.3 - 3.15;
        std::snprintf(text, sizeof text, "%.17g", v);
        ExpectAsFromChars(text);
    }
    for (int i = 0; i < 100000; ++i) {
        // (2m + 1) · 2^j · 5^k / 10^k with 2m + 1 of 54 bits is half-way.
        const std::uint64_t m = (1ULL << 53) + (random() >> 11);
        const int k = static_cast<int>(random() % 3);
        std::uint64_t w = (2 * m + 1) << (random() % 2);
        for (int t = 0; t < k; ++t) {
            w *= 5;
        }
        for (std::uint64_t near : {w - 1, w, w + 1}) {
            const std::string s = std::to_string(near);
            const std::size_t point = s.size() - static_cast<std::size_t>(k);
            ExpectAsFromChars(s.substr(0, point) + "." + s.substr(point));
        }
    }
}

// A line that ScanPlainLine takes gets the values and the end that
// ParsePointLine gives it; lines it declines go to ParsePointLine anyway.
TEST(PlainDecimal, LinesAsTheGeneralParserReadsThem)
{
    const struct {
        const char* line;
        bool plain;
    } cases[] = {
        {"-0.85504486499741272 -0.55160372247061085\n", true},
        {"0.5 0.25\r\n", true},
        {"\t 0.5\v\f\r-0.25 tail\n", true},
        {"1.5-2.5\n", true},
        {"1.5.3\n", true},
        {"        1        2\n", true},
        {"         1 2\n", false},  // nine blanks: the general way
        {"1         2\n", false},
        {"0.5,0.25\n", false},
        {"0.5\n", false},
        {"0x1 9\n", false},
        {"1e-3 2\n", false},
        {"1 2e3\n", false},
        {"1 2e\n", false},
        {"+1 2\n", false},
        {"lat lon\n", false},
        {"\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const std::string line = c.line;
        const Padded padded(line);
        double refLat = 7.0;
        double refLon = 8.0;
        const char* refEnd = ParsePointLine(line.data(), line.data() + line.size(), refLat, refLon);
        for (const PlainReader& reader : readers) {
            SCOPED_TRACE(reader.name);
            double lat = 7.0;
            double lon = 8.0;
            const char* end = reader.scanLine(padded.Begin(), lat, lon);
            ASSERT_EQ(end != nullptr, c.plain);
            if (end == nullptr) {
                continue;
            }
            EXPECT_EQ(end - padded.Begin(), refEnd - line.data());
            EXPECT_EQ(Bits(lat), Bits(refLat));
            EXPECT_EQ(Bits(lon), Bits(refLon));
        }
    }
}

}  // namespace

}  // namespace geoidcalc::detail

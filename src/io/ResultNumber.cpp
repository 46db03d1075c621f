#include "io/ResultNumber.hpp"

#include "geoid/Dispatch.hpp"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace geoidcalc::detail {

// ---------------------------------------------------------------------------
// Number format, in two stages: the six significant digits and the exponent
// first, then the layout.

namespace {

constexpr int SignificantDigits = 6;

// "00" to "99": the digits of a number two at a time.
constexpr auto DigitPairs = [] {
    struct Table {
        char pair[100][2];
    } t{};
    for (int i = 0; i < 100; ++i) {
        t.pair[i][0] = static_cast<char>('0' + i / 10);
        t.pair[i][1] = static_cast<char>('0' + i % 10);
    }
    return t;
}();
constexpr int ExactDigits = 17;  // 17 significant digits identify any double

__extension__ typedef unsigned __int128 UInt128;  // GCC and Clang, also for MinGW

// 10^k for k = 0 .. 11, the multipliers of SixDigitsFast.
constexpr auto PowersOfTen = [] {
    std::array<std::uint64_t, 12> p{};
    p[0] = 1;
    for (std::size_t k = 1; k < p.size(); ++k) {
        p[k] = p[k - 1] * 10;
    }
    return p;
}();

// 10^k for k = -6 .. 6, the nearest doubles.
constexpr double PowersOfTenDouble[13] = {1e-6, 1e-5, 1e-4, 1e-3, 1e-2, 1e-1, 1e0,
                                          1e1,  1e2,  1e3,  1e4,  1e5,  1e6};

// The six digits travel as one 64-bit word of ASCII bytes, first digit in
// the lowest byte, and are stored with fixed 8-byte copies: no store is
// read back in pieces, so no load waits for store forwarding.
static_assert(std::endian::native == std::endian::little, "digit words are little-endian");

struct Digits {
    std::uint64_t word;  // the six digits in bytes 0 to 5; bytes 6 and 7 zero
    int exponent;        // power of ten of the first digit
    int significant;     // digits left once trailing zeros are dropped (1 to 6)
};

GEOID_INLINE std::uint64_t PairBytes(std::uint32_t twoDigits)
{
    std::uint16_t pair;
    std::memcpy(&pair, DigitPairs.pair[twoDigits], 2);
    return pair;
}

// The digits of six (10^5 <= six <= 10^6, the top a carry out of the
// leading digit) whose leading digit has the power exponent.
GEOID_INLINE Digits SixDigitWord(std::uint32_t six, int exponent)
{
    if (six == 1'000'000) {  // 999999.5 -> 1000000
        six = 100'000;
        ++exponent;
    }
    Digits out;
    out.word = PairBytes(six / 10000) | PairBytes(six / 100 % 100) << 16 | PairBytes(six % 100) << 32;
    out.exponent = exponent;
    // Trailing zeros: the digit bytes that are '0' become zero bytes, and
    // the zero bytes at the top of digits 2 to 6 are counted (the first
    // digit is never 0, so neither is zeros, and the count needs no case
    // for 0).
    const std::uint64_t zeros = (out.word ^ 0x303030303030ULL) << 16;
    out.significant = SignificantDigits - static_cast<int>(static_cast<unsigned>(__builtin_clzll(zeros)) / 8);
    return out;
}

// Rounds the 17 significant digits d17 (10^16 <= d17 < 10^17) of a value
// whose leading digit has the power exponent to six digits, halves up.
Digits RoundToSix(std::uint64_t d17, int exponent)
{
    constexpr std::uint64_t Drop = 100'000'000'000ULL;  // 10^11: the 7th to 17th digits
    // ⌊(d17 + Drop/2) / Drop⌋ is ⌊d17 / Drop⌋ plus one where the dropped
    // digits are half or more.
    return SixDigitWord(static_cast<std::uint32_t>((d17 + Drop / 2) / Drop), exponent);
}

// Six digits of |value| by exact integer arithmetic, for 2^-17 <= |value|
// < 10^6 (every geoid height). The two roundings, to 17 digits and then to
// 6, halves up, come to one: with x the decimal exponent and
// T = value · 10^(5-x),
//   six = ⌊(⌊T·10^11 + 1/2⌋ + 5·10^10) / 10^11⌋ = ⌊T + 1/2 + 5·10^-12⌋,
// since ⌊⌊a⌋ / n⌋ = ⌊a / n⌋ for a whole n. value = m · 2^-s exactly, so
// T = N / 2^s with N = m · 10^(5-x) below 2^90: six is N >> s, plus one
// when the fraction bits N mod 2^s reach (1/2 − 5·10^-12) · 2^s.
// A rounding that carries into a seventh digit, in either step, ends at
// six = 10^6, which SixDigitWord turns into 10^5 and one more exponent.
// bits: those of |value|. False for any other value (zeros, subnormals,
// infinities and NaN among them), which the general path takes.
GEOID_INLINE bool SixDigitsFast(std::uint64_t bits, Digits& out)
{
    const int e2 = static_cast<int>(bits >> 52) - 1023;  // 2^e2 <= value < 2^(e2+1)
    if (e2 < -17 || e2 >= 20) {
        return false;
    }
    // The decimal exponent is floor(e2 * log10 2) or one more; the value
    // against the power of ten between them tells which, without a branch.
    // (Where that power is inexact and the value next to it, T lies within
    // a rounding of 10^5 or 10^6 and six comes out right all the same.)
    // Positive doubles order as their bits do: an integer comparison, which
    // the compiler keeps free of branches.
    int x = (e2 * 78913) >> 18;
    x += static_cast<int>(bits >= std::bit_cast<std::uint64_t>(PowersOfTenDouble[x + 1 + 6]));
    if (x > 5) {
        return false;
    }
    const std::uint64_t m = (bits & ((std::uint64_t{1} << 52) - 1)) | std::uint64_t{1} << 52;
    // s = 52 - e2 is 33 .. 69. N is taken as N · 2^(69-s), so that the point
    // sits at bit 69 whatever s is: the factor 10^(5-x) · 2^(69-s) =
    // 10^(5-x) · 2^(17+e2) stays below 2^37 (x follows e2), and the product
    // with m below 2^90.
    const std::uint64_t factor = PowersOfTen[static_cast<std::size_t>(5 - x)] << (17 + e2);
    const UInt128 n = UInt128{factor} * m;
    // (1/2 − 5·10^-12) · 2^128, rounded up: the 69 fraction bits, moved to
    // the top of 128, reach it exactly when they reach (1/2 − 5·10^-12) · 2^69.
    constexpr UInt128 Threshold = (UInt128{1} << 127) - ~UInt128{0} / 200'000'000'000ULL;
    const auto six = static_cast<std::uint32_t>(n >> 69) + ((n << 59) >= Threshold ? 1 : 0);
    out = SixDigitWord(six, x);
    return true;
}

// The 17 significant digits of |value| for any finite non-zero value:
// std::to_chars in scientific form with precision 16 gives the leading 17
// digits of the exact decimal expansion, correctly rounded. (It rounds an
// exact tie to even where the rule is "up"; such a tie only changes the 17th
// digit without a carry, which the rounding to six never sees.)
void SeventeenDigitsGeneral(double magnitude, std::uint64_t& d17, int& exponent)
{
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, magnitude, std::chars_format::scientific,
                                   ExactDigits - 1)
                         .ptr;
    // text: d.dddddddddddddddde[+-]XX[X]
    d17 = static_cast<std::uint64_t>(text[0] - '0');
    for (int i = 2; i <= ExactDigits; ++i) {
        d17 = d17 * 10 + static_cast<std::uint64_t>(text[i] - '0');
    }
    const char* e = text + 1 + ExactDigits;  // the 'e'
    int magnitudeOfExponent = 0;
    std::from_chars(e + 2, end, magnitudeOfExponent);
    exponent = e[1] == '-' ? -magnitudeOfExponent : magnitudeOfExponent;
}

// Stage one for any finite non-zero |value|: six digits, rounded twice,
// first the exact value to 17 significant digits, then those to 6, halves up.
Digits SixDigitsGeneral(double magnitude)
{
    std::uint64_t d17 = 0;
    int exponent = 0;
    SeventeenDigitsGeneral(magnitude, d17, exponent);
    return RoundToSix(d17, exponent);
}

// Stage two: the layout of the digits at p. Copies are of a fixed 8 bytes
// from the digit word, the part past what is shown being overwritten or left
// beyond the end.
GEOID_INLINE char* Layout(char* p, const Digits& digits)
{
    const int x = digits.exponent;
    const int n = digits.significant;
    std::uint64_t word = digits.word;
    if (x < -4 || x >= SignificantDigits) {
        // d[.ddddd]e+XXX
        *p++ = static_cast<char>(word & 0xFF);
        if (n > 1) {
            *p++ = '.';
            word >>= 8;
            std::memcpy(p, &word, 8);
            p += n - 1;
        }
        *p++ = 'e';
        *p++ = x < 0 ? '-' : '+';
        const int magnitude = x < 0 ? -x : x;  // at most 324: three digits
        *p++ = static_cast<char>('0' + magnitude / 100);
        std::memcpy(p, DigitPairs.pair[magnitude % 100], 2);
        p += 2;
    } else if (x >= 0) {
        // ddd[.ddd]: the integer part has x + 1 digits
        std::memcpy(p, &word, 8);
        p += x + 1;
        if (n > x + 1) {
            *p++ = '.';
            word >>= 8 * (x + 1);
            std::memcpy(p, &word, 8);
            p += n - x - 1;
        }
    } else {
        // 0.000ddd: -x - 1 zeros after the point
        std::memcpy(p, "0.000000", 8);
        p += 1 - x;
        std::memcpy(p, &word, 8);
        p += n;
    }
    return p;
}

// Values other than heights: NaN, infinities, zeros and magnitudes the fast
// path does not take. Kept out of line, so that heights format without its
// text buffer.
[[gnu::noinline]] char* FormatOther(char* p, double value)
{
    if (std::isnan(value)) {
        std::memcpy(p, "nan", 3);
        return p + 3;
    }
    if (std::signbit(value) && value != 0.0) {
        *p++ = '-';
        value = -value;
    }
    if (std::isinf(value)) {
        std::memcpy(p, "inf", 3);
        return p + 3;
    }
    if (value == 0.0) {
        *p++ = '0';
        return p;
    }
    return Layout(p, SixDigitsGeneral(value));
}

GEOID_INLINE char* FormatNumber(char* p, double value)
{
    const auto bits = std::bit_cast<std::uint64_t>(value);
    Digits digits;
    if (!SixDigitsFast(bits & ~(std::uint64_t{1} << 63), digits)) {
        return FormatOther(p, value);
    }
    // The sign without a branch: heights change sign from point to point.
    *p = '-';
    return Layout(p + (bits >> 63), digits);
}

}  // namespace

ResultNumber FormatResultNumber(double value)
{
    ResultNumber out;
    out.size = static_cast<std::size_t>(FormatNumber(out.text, value) - out.text);
    return out;
}
namespace {

GEOID_INLINE std::size_t FormatLine(char* line, double value)
{
    std::memcpy(line, "   ", 3);
    char* end = FormatNumber(line + 3, value);
    std::memcpy(end, "\r\n", 2);
    return static_cast<std::size_t>(end + 2 - line);
}

}  // namespace

std::size_t FormatResultLine(char* line, double value)
{
    return FormatLine(line, value);
}

// FormatResultLines in each build (Dispatch.hpp).
namespace {

GEOID_INLINE void FormatLinesHere(const double* values, int n, char (*lines)[ResultLineCapacity],
                                  std::size_t* sizes)
{
    for (int i = 0; i < n; ++i) {
        sizes[i] = FormatLine(lines[i], values[i]);
    }
}

template <Build>
void FormatLinesIn(const double* values, int n, char (*lines)[ResultLineCapacity], std::size_t* sizes);

#define GEOID_FORMAT_LINES(name)                                                                          \
    template <>                                                                                           \
    void FormatLinesIn<Build::name>(const double* values, int n, char (*lines)[ResultLineCapacity],      \
                                    std::size_t* sizes)                                                   \
    {                                                                                                     \
        FormatLinesHere(values, n, lines, sizes);                                                         \
    }
GEOID_EACH_BUILD(GEOID_FORMAT_LINES)
#undef GEOID_FORMAT_LINES

}  // namespace

void FormatResultLines(const double* values, int n, char (*lines)[ResultLineCapacity], std::size_t* sizes)
{
    InChosenBuild([&](auto build) { FormatLinesIn<build>(values, n, lines, sizes); });
}

}  // namespace geoidcalc::detail

#pragma once
// The common field of geoidheight points read in one go: an optional '-',
// 1 to 7 integer digits, optionally a point and more digits, at most 15
// digits in all. Eight characters are taken at a time as one 64-bit word,
// and the value is the digits' integer (below 10^15, so below 2^53) divided
// by a power of ten: both exact doubles, so the one division rounds
// correctly and gives the double std::from_chars gives. Any other text is
// left to the general reader.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace geoidcalc::detail {

namespace plainfield {

inline std::uint64_t Load8(const char* p)
{
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline constexpr std::uint64_t Zeros = 0x3030303030303030;

// The high bit of each byte of t (a word of characters ^ '0') that is no
// digit. Only the lowest such byte counts: a carry may set bits above it.
inline std::uint64_t NonDigits(std::uint64_t t)
{
    return ((t + 0x7676767676767676) | t) & 0x8080808080808080;
}

// The value of the eight digits of t (characters ^ '0', the first digit in
// the lowest byte).
inline std::uint64_t EightDigits(std::uint64_t t)
{
    t = ((t & 0x0F0F0F0F0F0F0F0F) * 2561) >> 8;
    t = ((t & 0x00FF00FF00FF00FF) * 6553601) >> 16;
    return ((t & 0x0000FFFF0000FFFF) * 42949672960001) >> 32;
}

inline constexpr std::uint64_t Pow10[8] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000};
inline constexpr double Pow10d[16] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                      1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

}  // namespace plainfield

// The number at p as above: its end, with value set; nullptr for any other
// text (then value is unspecified). What follows the number is the
// caller's to judge (a digit cannot: the number takes them all). Reads the
// PlainFieldBytes bytes from p on, whatever they hold.
//
// The 17 characters after the sign are taken as two words and a byte: the
// point, when there is one, is cut out, which leaves the digits of the
// integer and the fraction side by side; the first character that is no
// digit ends them.
inline constexpr std::size_t PlainFieldBytes = 18;
inline const char* ReadPlainField(const char* p, double& value)
{
    using namespace plainfield;
    const bool negative = *p == '-';
    p += negative ? 1 : 0;
    std::uint64_t first = Load8(p) ^ Zeros;
    const std::uint64_t integerStops = NonDigits(first);
    if (integerStops == 0) {
        return nullptr;  // 8 integer digits or more
    }
    const int integerDigits = __builtin_ctzll(integerStops) >> 3;
    if (integerDigits == 0) {
        return nullptr;
    }
    std::uint64_t second = Load8(p + 8) ^ Zeros;
    // '.' ^ '0' is 0x1E. What follows the point moves down a byte, and the
    // 17th character comes in at the top.
    const bool point = ((first >> (8 * integerDigits)) & 0xFF) == 0x1E;
    if (point) {
        const std::uint64_t keep = (std::uint64_t{1} << (8 * integerDigits)) - 1;
        first = (first & keep) | (((first >> 8) | (second << 56)) & ~keep);
        second = (second >> 8) | (std::uint64_t{static_cast<unsigned char>(p[16] ^ '0')} << 56);
    }
    const std::uint64_t firstStops = NonDigits(first);
    int count;
    std::uint64_t w;
    if (firstStops != 0) {
        count = __builtin_ctzll(firstStops) >> 3;  // 1 to 7
        w = EightDigits(first << (64 - 8 * count));
    } else {
        const std::uint64_t secondStops = NonDigits(second);
        if (secondStops == 0) {
            return nullptr;  // 16 digits or more
        }
        const int more = __builtin_ctzll(secondStops) >> 3;  // 0 to 7
        count = 8 + more;
        // The digits shifted to the top of the word: zeros come in below.
        w = EightDigits(first) * Pow10[more] + EightDigits((second << (56 - 8 * more)) << 8);
    }
    const int fractionDigits = point ? count - integerDigits : 0;
    // The sign goes into the bits: as a branch it would be mispredicted on
    // every other coordinate.
    const double magnitude = static_cast<double>(w) / Pow10d[fractionDigits];
    std::uint64_t bits;
    std::memcpy(&bits, &magnitude, sizeof bits);
    bits |= static_cast<std::uint64_t>(negative) << 63;
    std::memcpy(&value, &bits, sizeof value);
    return p + count + (point ? 1 : 0);
}

}  // namespace geoidcalc::detail

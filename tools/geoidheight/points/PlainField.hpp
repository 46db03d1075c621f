#pragma once
// The common field of geoidheight points read in one go: an optional '-',
// 1 to 7 integer digits, optionally a point and more digits, at most 15
// digits in all. Eight characters are taken at a time as one 64-bit word,
// and the value is the digits' integer, padded with zeros to 16 digits,
// divided by a power of ten: both exact doubles (see ReadPlainField), so the
// one division rounds correctly and gives the double std::from_chars gives. Any other text is
// left to the general reader.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// The bytes of a word below the lowest byte whose high bit stops has set
// (all of them when none is).
inline std::uint64_t BytesBefore(std::uint64_t stops)
{
    return ((stops & (0 - stops)) >> 7) - 1;
}

// The value of the eight digits of t (characters ^ '0', the first digit in
// the lowest byte).
inline std::uint64_t EightDigits(std::uint64_t t)
{
    t = ((t & 0x0F0F0F0F0F0F0F0F) * 2561) >> 8;
    t = ((t & 0x00FF00FF00FF00FF) * 6553601) >> 16;
    return ((t & 0x0000FFFF0000FFFF) * 42949672960001) >> 32;
}

#if defined(__SSE2__)
// The value of the sixteen digits in the bytes of t (characters ^ '0', the
// first in the lowest byte, each 0 to 9): digit pairs, fours and eights by
// multiply-adds of 16-bit lanes, exact below the bounds met (each sum below
// 10^8).
inline std::uint64_t SixteenDigits(__m128i t)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i tens = _mm_set1_epi32(0x0001000A);  // 16-bit lanes 10, 1
    const __m128i pairs = _mm_packs_epi32(_mm_madd_epi16(_mm_unpacklo_epi8(t, zero), tens),
                                          _mm_madd_epi16(_mm_unpackhi_epi8(t, zero), tens));
    const __m128i fours = _mm_madd_epi16(pairs, _mm_set1_epi32(0x00010064));  // 100, 1
    const __m128i eights = _mm_madd_epi16(_mm_packs_epi32(fours, fours), _mm_set1_epi32(0x00012710));  // 10^4, 1
    const auto both = static_cast<std::uint64_t>(_mm_cvtsi128_si64(eights));
    return (both & 0xFFFFFFFF) * 100000000 + (both >> 32);
}

// Sixteen bytes of ones, then sixteen zeros: the 16 bytes from Keep + 16 - n
// are the mask of a register's first n bytes.
alignas(32) inline constexpr unsigned char Keep[32] = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
#endif

inline constexpr double Pow10d[16] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                      1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

}  // namespace plainfield

// The number at p as above: its end, with value set; nullptr for any other
// text (then value is unspecified). What follows the number is the
// caller's to judge (a digit cannot: the number takes them all). Reads the
// PlainFieldBytes bytes from p on, whatever they hold.
//
// The 17 characters after the sign are taken as words: with a point, the
// integer's digits from p and the rest from p + 1, which cuts the point
// out and leaves the digits side by side. The first character that is no
// digit ends them, and those after it become zeros: the words then hold
// the 16-digit integer X = w · 10^k of the number's digits w (k = 16 -
// their count, at least 1). X is w · 5^k · 2^k with w · 5^k below 2^53, an
// exact double, and X / 10^(16 - integer digits) is the quotient w / 10^
// (fraction digits) rounded once.
inline constexpr std::size_t PlainFieldBytes = 18;
inline const char* ReadPlainField(const char* p, double& value)
{
    using namespace plainfield;
    const bool negative = *p == '-';
    p += negative ? 1 : 0;
    const std::uint64_t head = Load8(p) ^ Zeros;
    const std::uint64_t integerStops = NonDigits(head);
    if (integerStops == 0) {
        return nullptr;  // 8 integer digits or more
    }
    const int integerDigits = __builtin_ctzll(integerStops) >> 3;
    if (integerDigits == 0) {
        return nullptr;
    }
    const int point = p[integerDigits] == '.' ? 1 : 0;
    std::uint64_t first = head;
    if (point != 0) {
        const std::uint64_t keep = BytesBefore(integerStops);
        first = (head & keep) | ((Load8(p + 1) ^ Zeros) & ~keep);
    }
    const std::uint64_t second = Load8(p + 8 + point) ^ Zeros;
#if defined(__SSE2__)
    // The 16 characters side by side: which are digits (0 to 9 once ^ '0'),
    // and the digits before the first that is not, the rest zeros.
    const __m128i both = _mm_set_epi64x(static_cast<long long>(second), static_cast<long long>(first));
    const auto digitBytes = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(both, _mm_set1_epi8(9)), both)));
    if (digitBytes == 0xFFFF) {
        return nullptr;  // 16 digits or more
    }
    const int count = std::countr_one(digitBytes);
    const std::uint64_t digits = SixteenDigits(
        _mm_and_si128(both, _mm_loadu_si128(reinterpret_cast<const __m128i*>(Keep + 16 - count))));
#else
    const std::uint64_t firstStops = NonDigits(first);
    const std::uint64_t secondStops = NonDigits(second);
    if ((firstStops | secondStops) == 0) {
        return nullptr;  // 16 digits or more
    }
    const int count = firstStops != 0 ? __builtin_ctzll(firstStops) >> 3 : 8 + (__builtin_ctzll(secondStops) >> 3);
    const std::uint64_t digits = EightDigits(first & BytesBefore(firstStops)) * 100000000 +
                                 EightDigits(firstStops != 0 ? 0 : second & BytesBefore(secondStops));
#endif
    // The sign goes into the bits: as a branch it would be mispredicted on
    // every other coordinate.
    const double magnitude = static_cast<double>(static_cast<std::int64_t>(digits)) / Pow10d[16 - integerDigits];
    std::uint64_t bits;
    std::memcpy(&bits, &magnitude, sizeof bits);
    bits |= static_cast<std::uint64_t>(negative) << 63;
    std::memcpy(&value, &bits, sizeof value);
    return p + count + point;
}


// The first byte c in [p, end), or nullptr; for the short lines of a file
// of points, without the call memchr costs. Reads whole 16-byte blocks:
// up to LineEndReach bytes past end, whatever they hold.
inline constexpr std::size_t LineEndReach = 15;
inline const char* FindLineEnd(const char* p, const char* end, char c)
{
#if defined(__SSE2__)
    const __m128i wanted = _mm_set1_epi8(c);
    for (; p < end; p += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const auto hits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, wanted)));
        if (hits != 0) {
            const char* hit = p + std::countr_zero(hits);
            return hit < end ? hit : nullptr;
        }
    }
    return nullptr;
#else
    return p < end ? static_cast<const char*>(std::memchr(p, c, static_cast<std::size_t>(end - p))) : nullptr;
#endif
}

}  // namespace geoidcalc::detail

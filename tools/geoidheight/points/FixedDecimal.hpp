#pragma once
// A value written with a fixed number of decimals, correctly rounded (the
// text std::to_chars gives in fixed notation with that precision).

#include "geoid/Dispatch.hpp"

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace geoidcalc::detail {

// Room FormatFixed needs at out: the longest fixed text of a double with 17
// decimals, and the whole words the fast road stores.
inline constexpr std::size_t FixedRoom = 400;

namespace fixeddecimal {

// x < 10^8 as eight digits, leading zeros included, the first in the lowest
// byte, each 0 to 9 (not yet characters): 4, 2 and 1 digits apart in turn,
// each a multiplication by a reciprocal that is exact below the bounds met.
// Forced inline: a call of it costs a line 30 instructions.
GEOID_INLINE std::uint64_t EightDigits(std::uint32_t x)
{
    const std::uint64_t halves = (x / 10000) | (std::uint64_t{x % 10000} << 32);
    const std::uint64_t hundreds = ((halves * 10486) >> 20) & 0x0000007F0000007F;  // exact below 10^4
    const std::uint64_t pairs = hundreds | ((halves - hundreds * 100) << 16);
    const std::uint64_t tens = ((pairs * 103) >> 10) & 0x000F000F000F000F;  // exact below 100
    return tens | ((pairs - tens * 10) << 8);
}

inline void Store8(char* p, std::uint64_t v)
{
    std::memcpy(p, &v, sizeof v);
}

inline constexpr std::uint64_t Characters = 0x3030303030303030;

template <int D>
inline constexpr std::uint64_t PowerOfTen = 10 * PowerOfTen<D - 1>;
template <>
inline constexpr std::uint64_t PowerOfTen<0> = 1;

// n = I · 10^D + F written as I '.' F with D digits of F: I (below 10^8)
// without leading zeros, F with them. Stores whole words: 8 bytes beyond
// the text may be overwritten.
template <int D>
inline char* WriteScaled(std::uint64_t n, char* p)
{
    constexpr std::uint64_t Unit = PowerOfTen<D>;
    if constexpr (D > 0 && D < 8) {
        if (n < 100000000) {
            // All eight digits at once: the last D the fraction's.
            const std::uint64_t digits = EightDigits(static_cast<std::uint32_t>(n));
            // The top bit is never a digit's: it stands in for a zero n (7
            // zeros counted, as many as may lead).
            const int zeros = __builtin_ctzll(digits | std::uint64_t{1} << 63) >> 3;
            const int leading = zeros < 7 - D ? zeros : 7 - D;  // one integer digit at least
            Store8(p, (digits | Characters) >> (8 * leading));
            p += 8 - D - leading;
            *p++ = '.';
            Store8(p, (digits | Characters) >> (8 * (8 - D)));
            return p + D;
        }
    }
    const std::uint64_t whole = n / Unit;
    const std::uint64_t digits = EightDigits(static_cast<std::uint32_t>(whole));
    const int leading = __builtin_ctzll(digits | std::uint64_t{1} << 63) >> 3;  // as above
    Store8(p, (digits | Characters) >> (8 * leading));
    p += 8 - leading;
    if constexpr (D > 0) {
        const std::uint64_t fraction = n - whole * Unit;
        *p++ = '.';
        if constexpr (D == 9) {
            *p++ = static_cast<char>('0' + fraction / 100000000);
            Store8(p, EightDigits(static_cast<std::uint32_t>(fraction % 100000000)) | Characters);
            p += 8;
        } else {
            Store8(p, (EightDigits(static_cast<std::uint32_t>(fraction)) | Characters) >> (8 * (8 - D)));
            p += D;
        }
    }
    return p;
}

}  // namespace fixeddecimal

// value with D decimals (0 to 9) at out (FixedRoom bytes); returns the
// text's length. The fast road: value · 10^D below 2^40 is the product
// rounded by at most 2^-13; when that product lies more than 2^-11 from a
// half-integer, the exact value rounds to the same integer, whose digits are
// then the correctly rounded ones. Otherwise (near a tie, or 10^8 or more
// before the point) std::to_chars decides.
template <int D>
inline std::size_t FormatFixed(double value, char* out)
{
    static_assert(D >= 0 && D <= 9);
    using namespace fixeddecimal;
    constexpr double Scale = static_cast<double>(PowerOfTen<D>);  // exact
    // Below 2^40, and below 10^8 before the point once rounded.
    constexpr double Limit = D <= 4 ? 1e8 * Scale - 1 : 1099511627776.0;
    const double scaled = std::fabs(value * Scale);
    if (scaled < Limit) {
        // ⌊scaled⌋ (it is not negative) through a signed integer: below 2^40,
        // one instruction each way, where an unsigned one takes several.
        const auto whole = static_cast<std::int64_t>(scaled);
        const double fraction = scaled - static_cast<double>(whole);  // exact
        if (std::fabs(fraction - 0.5) > 1.0 / 2048) {
            const auto n = static_cast<std::uint64_t>(whole) + (fraction > 0.5 ? 1 : 0);
            char* p = out;
            *p = '-';
            p += std::signbit(value) ? 1 : 0;
            return static_cast<std::size_t>(WriteScaled<D>(n, p) - out);
        }
    }
    const auto r = std::to_chars(out, out + FixedRoom, value, std::chars_format::fixed, D);
    return static_cast<std::size_t>(r.ptr - out);
}

// Calls f(std::integral_constant<int, D>{}) for the decimals D that
// FormatFixed<D> takes (0 to 9), f(std::integral_constant<int, -1>{}) for
// any other: the one switch from a run-time count of decimals to the
// fast road's.
template <class F>
inline decltype(auto) WithFixedDecimals(int decimals, F&& f)
{
    switch (decimals) {
    case 0: return f(std::integral_constant<int, 0>{});
    case 1: return f(std::integral_constant<int, 1>{});
    case 2: return f(std::integral_constant<int, 2>{});
    case 3: return f(std::integral_constant<int, 3>{});
    case 4: return f(std::integral_constant<int, 4>{});
    case 5: return f(std::integral_constant<int, 5>{});
    case 6: return f(std::integral_constant<int, 6>{});
    case 7: return f(std::integral_constant<int, 7>{});
    case 8: return f(std::integral_constant<int, 8>{});
    case 9: return f(std::integral_constant<int, 9>{});
    default: return f(std::integral_constant<int, -1>{});
    }
}

// The same with decimals (0 to 17) chosen at run time; above 9,
// std::to_chars alone.
inline std::size_t FormatFixed(double value, int decimals, char* out)
{
    return WithFixedDecimals(decimals, [&](auto fast) -> std::size_t {
        if constexpr (fast() >= 0) {
            return FormatFixed<fast()>(value, out);
        } else {
            const auto r = std::to_chars(out, out + FixedRoom, value, std::chars_format::fixed, decimals);
            return static_cast<std::size_t>(r.ptr - out);
        }
    });
}

}  // namespace geoidcalc::detail

#pragma once
// The digits and the layout of a result line: three spaces, the height in
// metres with six significant digits, and CR LF, on every platform. Pure:
// no stream, no allocation.

#include <cstddef>
#include <string_view>

namespace geoidcalc::detail {

// The number field of a result line, at most 13 characters (the rest of
// text is room for the formatter's fixed-size copies).
struct ResultNumber {
    static constexpr std::size_t Capacity = 24;
    char text[Capacity];
    std::size_t size;
    std::string_view View() const { return {text, size}; }
};

// General notation with six significant digits, as fixed for the result file:
//   - the digits are the exact decimal value rounded to 17 significant digits,
//     then those 17 rounded to 6, each time halves away from zero;
//   - X, the decimal exponent of the leading digit, picks the layout:
//     X < -4 or X >= 6: d.ddddde+XXX (sign always, at least three digits);
//     otherwise positional: 123.457, 0.000123457;
//   - trailing zeros of the fraction are removed, and a point left bare;
//   - zero of either sign is "0"; negatives get "-".
// Non-finite values never reach the file; they are written inf, -inf, nan.
// Does not allocate.
ResultNumber FormatResultNumber(double value);

// Room for a result line: "   ", the number (with room for the formatter's
// fixed-size copies), CR LF.
inline constexpr std::size_t ResultLineCapacity = 3 + ResultNumber::Capacity + 2;

// Writes "   ", FormatResultNumber(value), CR LF at line; returns its length.
std::size_t FormatResultLine(char* line, double value);
// FormatResultLine of values[i] into lines[i], its length into sizes[i], for
// i < n.
void FormatResultLines(const double* values, int n, char (*lines)[ResultLineCapacity], std::size_t* sizes);

}  // namespace geoidcalc::detail

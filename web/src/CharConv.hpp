#pragma once
// std::from_chars and std::to_chars for double, which the C++ library of
// Debian's emscripten (libc++ 14) does not have yet: compiled into every
// source of the WebAssembly build (-include).
//
// from_chars: the longest prefix that from_chars would
// read in chars_format::general (an optional '-', decimal digits with an
// optional point and exponent, or inf, infinity, nan, nan(...)) is handed to
// strtod, which, like from_chars, rounds correctly; a finite number beyond
// the doubles, or one too small to be anything but zero, is
// result_out_of_range and leaves value as it was, as from_chars does.
//
// to_chars with a precision: printf's %.*f, %.*e or %.*g, which, like
// to_chars, writes the exact binary value rounded to the digits asked for
// (a tie to even).

#include <charconv>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

namespace std {

inline from_chars_result from_chars(const char* first, const char* last, double& value,
                                    chars_format = chars_format::general)
{
    const char* p = first;
    if (p != last && *p == '-') {
        ++p;
    }
    const auto word = [&](const char* w) {
        const std::size_t n = std::strlen(w);
        if (static_cast<std::size_t>(last - p) < n) {
            return false;
        }
        for (std::size_t i = 0; i < n; ++i) {
            if ((p[i] | 0x20) != w[i]) {
                return false;
            }
        }
        return true;
    };
    const auto digit = [&](const char* q) { return q != last && *q >= '0' && *q <= '9'; };
    const char* end = p;
    bool nonzero = false;
    bool special = false;
    if (word("infinity")) {
        end = p + 8;
        special = true;
    } else if (word("inf")) {
        end = p + 3;
        special = true;
    } else if (word("nan")) {
        end = p + 3;
        special = true;
        if (end != last && *end == '(') {
            const char* q = end + 1;
            while (q != last && (digit(q) || ((*q | 0x20) >= 'a' && (*q | 0x20) <= 'z') || *q == '_')) {
                ++q;
            }
            if (q != last && *q == ')') {
                end = q + 1;
            }
        }
    } else {
        bool digits = false;
        while (digit(end)) {
            nonzero |= *end != '0';
            digits = true;
            ++end;
        }
        if (end != last && *end == '.') {
            const char* q = end + 1;
            while (digit(q)) {
                nonzero |= *q != '0';
                digits = true;
                ++q;
            }
            if (digits) {
                end = q;
            }
        }
        if (!digits) {
            return {first, std::errc::invalid_argument};
        }
        if (end != last && (*end == 'e' || *end == 'E')) {
            const char* q = end + 1;
            if (q != last && (*q == '+' || *q == '-')) {
                ++q;
            }
            if (digit(q)) {
                while (digit(q)) {
                    ++q;
                }
                end = q;
            }
        }
    }
    const std::string text(first, end);
    errno = 0;
    const double parsed = std::strtod(text.c_str(), nullptr);
    if (!special && (std::isinf(parsed) || (parsed == 0.0 && nonzero))) {
        return {end, std::errc::result_out_of_range};
    }
    value = parsed;
    return {end, std::errc()};
}

inline to_chars_result to_chars(char* first, char* last, double value, chars_format format, int precision)
{
    const char* pattern = format == chars_format::fixed ? "%.*f" : format == chars_format::scientific ? "%.*e" : "%.*g";
    char text[400];  // every double in %.17f; a longer one goes through a string
    const int n = std::snprintf(text, sizeof text, pattern, precision, value);
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof text) {
        std::string longer(static_cast<std::size_t>(n < 0 ? 0 : n) + 1, '\0');
        const int m = std::snprintf(longer.data(), longer.size(), pattern, precision, value);
        if (m < 0 || last - first < m) {
            return {last, std::errc::value_too_large};
        }
        std::memcpy(first, longer.data(), static_cast<std::size_t>(m));
        return {first + m, std::errc()};
    }
    if (last - first < n) {
        return {last, std::errc::value_too_large};
    }
    std::memcpy(first, text, static_cast<std::size_t>(n));
    return {first + n, std::errc()};
}

}  // namespace std

#pragma once
// A second reading of the point file, written for the tests straight from
// the file's rules, one character at a time: slow and plain on purpose, and
// sharing no code with the program's readers, which are compared against it.
//
// The bytes of a point file:
//   - A UTF-8 byte-order mark EF BB BF at the very start is skipped. A UTF-16
//     mark (FF FE or FE FF) at the very start refuses the file: no point.
//     With no mark at all, UTF-16 text is recognised and refused too: with
//     n = min(64, index of the first LF, index of the first 1A, size), the
//     file is refused when n >= 2 and the bytes at odd indices below n are
//     all 00 while those at even indices are none 00, or the other way round.
//   - A byte 1A (Ctrl-Z) ends the data.
//   - Lines end at LF; the last line needs none, and data ending in LF has no
//     point after it. Every line, of any length, is one point.
//   - In a line: white space (space, tab, VT, FF, CR), a number into the
//     latitude cell, white space, a number into the longitude cell. The first
//     field that is not a number stops the line; a cell whose field did not
//     convert keeps the previous line's value (0 at the start of the file).
//     Whatever follows the second number is not looked at.
//   - A number: [+-], digits with at most one '.', at least one digit in all,
//     then optionally e|E [+-] digits. An e (and its sign) with no digit after
//     it is taken into the number and ignored: "1.5e" is 1.5, "1.5e+ 3" is
//     1.5 then 3. Once an exponent with digits is read the number has ended:
//     "5e-4e+4" is 5e-4 followed by the field "e+4", which is no number.
//     No hex, no inf or nan, no comma.
//   - Its value is strtod's on the characters taken (less an ignored e and
//     sign), in the C locale: ±infinity when too large, 0 or a subnormal when
//     too small.
//   - Cells are radians; a point is (cell × 180) ÷ π in degrees, the product
//     rounded first, then the quotient.

#include <cstddef>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace geoidcalc::detail {

namespace reference {

inline bool IsWhite(char c)
{
    return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r';
}

inline bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Reads a number from text at i. On success stores its value, moves i past
// every character taken (an ignored e and sign included) and returns true;
// otherwise leaves i and value alone and returns false.
inline bool ReadNumber(std::string_view text, std::size_t& i, double& value)
{
    std::size_t at = i;
    std::string taken;  // what strtod gets
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        taken += text[at];
        ++at;
    }
    int digits = 0;
    while (at < text.size() && IsDigit(text[at])) {
        taken += text[at];
        ++at;
        ++digits;
    }
    if (at < text.size() && text[at] == '.') {
        taken += '.';
        ++at;
        while (at < text.size() && IsDigit(text[at])) {
            taken += text[at];
            ++at;
            ++digits;
        }
    }
    if (digits == 0) {
        return false;
    }
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        std::string exponent = "e";
        ++at;
        if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
            exponent += text[at];
            ++at;
        }
        bool exponentDigits = false;
        while (at < text.size() && IsDigit(text[at])) {
            exponent += text[at];
            ++at;
            exponentDigits = true;
        }
        if (exponentDigits) {
            taken += exponent;
        }  // else: the e and its sign stay taken from the text, but unused
    }
    value = std::strtod(taken.c_str(), nullptr);
    i = at;
    return true;
}

struct LineResult {
    int converted = 0;     // fields converted: 0, 1 or 2
    std::size_t end = 0;   // when both converted: the index just past the second number
};

// One line's text (no LF in it) into the cells lat and lon (radians), each
// overwritten only when its field converts.
inline LineResult ReadLine(std::string_view line, double& lat, double& lon)
{
    LineResult result;
    std::size_t i = 0;
    double* cells[2] = {&lat, &lon};
    for (double* cell : cells) {
        while (i < line.size() && IsWhite(line[i])) {
            ++i;
        }
        if (!ReadNumber(line, i, *cell)) {
            break;
        }
        ++result.converted;
    }
    if (result.converted == 2) {
        result.end = i;
    }
    return result;
}

inline double Degrees(double radians)
{
    const double product = radians * 180.0;
    return product / 3.141592653589793;
}

struct FileResult {
    bool refused = false;
    std::size_t begin = 0;  // the data read: bytes [begin, end) of the file
    std::size_t end = 0;
    std::vector<std::pair<std::size_t, std::size_t>> lines;  // [first, last) of each line, LF excluded
    std::vector<std::pair<double, double>> points;           // latitude, longitude in degrees
};

// True for text that looks like UTF-16 without a mark.
inline bool LooksLikeUtf16(std::string_view bytes)
{
    std::size_t n = bytes.size() < 64 ? bytes.size() : 64;
    for (std::size_t i = 0; i < n; ++i) {
        if (bytes[i] == '\n' || bytes[i] == '\x1a') {
            n = i;
            break;
        }
    }
    if (n < 2) {
        return false;
    }
    bool oddZero = true;  // odd indices all 00, even ones none
    bool evenZero = true;  // even indices all 00, odd ones none
    for (std::size_t i = 0; i < n; ++i) {
        const bool zero = bytes[i] == '\0';
        const bool odd = i % 2 == 1;
        if (zero != odd) {
            oddZero = false;
        }
        if (zero == odd) {
            evenZero = false;
        }
    }
    return oddZero || evenZero;
}

inline FileResult ReadFile(std::string_view bytes)
{
    FileResult file;
    if (bytes.substr(0, 3) == std::string_view("\xEF\xBB\xBF", 3)) {
        file.begin = 3;
    } else if (bytes.substr(0, 2) == std::string_view("\xFF\xFE", 2) ||
               bytes.substr(0, 2) == std::string_view("\xFE\xFF", 2) || LooksLikeUtf16(bytes)) {
        file.refused = true;
        return file;
    }
    file.end = file.begin;
    while (file.end < bytes.size() && bytes[file.end] != '\x1a') {
        ++file.end;
    }
    std::size_t first = file.begin;
    for (std::size_t i = file.begin; i < file.end; ++i) {
        if (bytes[i] == '\n') {
            file.lines.emplace_back(first, i);
            first = i + 1;
        }
    }
    if (first < file.end) {
        file.lines.emplace_back(first, file.end);
    }
    double lat = 0.0;
    double lon = 0.0;
    for (const auto& [lineFirst, lineLast] : file.lines) {
        ReadLine(bytes.substr(lineFirst, lineLast - lineFirst), lat, lon);
        file.points.emplace_back(Degrees(lat), Degrees(lon));
    }
    return file;
}

}  // namespace reference

}  // namespace geoidcalc::detail

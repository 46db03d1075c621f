#pragma once
// NGA's ASCII grids: a header line "south north west east dlat dlon", then
// the heights in metres, row by row from north to south, each west to east,
// any white space between them.
//
// Recognised by the header: a first line, ended by LF within the first
// RecognitionBytes bytes, of exactly six decimal numbers separated by blanks
// (spaces, tabs; a CR before the LF is allowed). A converted grid starts
// with the north-pole row, one value repeated: its bytes repeat with period
// 2, and no such line holds six numbers.

#include "formats/Format.hpp"

#include <charconv>
#include <cstring>
#include <system_error>

namespace geoidcalc::detail {

namespace nga_text {

inline bool IsDigit(unsigned char c)
{
    return c >= '0' && c <= '9';
}

// A decimal number at p: [+-] digits [. digits] [(e|E) [+-] digits], with at
// least one digit before the exponent. Returns its end, or null.
inline const unsigned char* DecimalNumber(const unsigned char* p, const unsigned char* end)
{
    if (p != end && (*p == '+' || *p == '-')) {
        ++p;
    }
    bool digits = false;
    while (p != end && IsDigit(*p)) {
        ++p;
        digits = true;
    }
    if (p != end && *p == '.') {
        ++p;
        while (p != end && IsDigit(*p)) {
            ++p;
            digits = true;
        }
    }
    if (!digits) {
        return nullptr;
    }
    if (p != end && (*p == 'e' || *p == 'E')) {
        const unsigned char* q = p + 1;
        if (q != end && (*q == '+' || *q == '-')) {
            ++q;
        }
        if (q == end || !IsDigit(*q)) {
            return nullptr;
        }
        while (q != end && IsDigit(*q)) {
            ++q;
        }
        p = q;
    }
    return p;
}

}  // namespace nga_text

inline bool RecogniseNgaText(const unsigned char* data, std::uint64_t size)
{
    const std::size_t n = size < RecognitionBytes ? static_cast<std::size_t>(size) : RecognitionBytes;
    const auto* lf = n == 0 ? nullptr : static_cast<const unsigned char*>(std::memchr(data, '\n', n));
    if (lf == nullptr) {
        return false;
    }
    const unsigned char* end = lf;
    if (end != data && end[-1] == '\r') {
        --end;
    }
    const auto blank = [](unsigned char c) { return c == ' ' || c == '\t'; };
    const unsigned char* p = data;
    int numbers = 0;
    for (;;) {
        while (p != end && blank(*p)) {
            ++p;
        }
        if (p == end) {
            break;
        }
        const unsigned char* q = nga_text::DecimalNumber(p, end);
        if (q == nullptr || (q != end && !blank(*q))) {
            return false;
        }
        ++numbers;
        p = q;
    }
    return numbers == 6;
}

inline constexpr GridFormatFace NgaTextFormat{
    "NGA ASCII",
    RecogniseNgaText,
    "a text grid, not a converted grid (convert it with geoidgrid convert)",
    nullptr,
};

// The numbers of a text grid in order, separated by white space (spaces,
// tabs, CR, LF): decimals as std::from_chars reads them, after an optional
// '+'. The model layer reads NGA's and ISG's values through it too.
class TextNumbers {
public:
    TextNumbers(const char* begin, const char* end) : p(begin), end(end) {}
    // The next number; false at the end, or at a word that is no number.
    bool Next(double& value)
    {
        SkipBlanks();
        if (p != end && *p == '+') {
            ++p;
        }
        const auto result = std::from_chars(p, end, value);
        if (result.ec != std::errc() || result.ptr == p) {
            return false;
        }
        p = result.ptr;
        return true;
    }
    // Where the next number would be read from.
    const char* Position() const { return p; }
    // Whether nothing but white space is left.
    bool AtEnd()
    {
        SkipBlanks();
        return p == end;
    }

private:
    void SkipBlanks()
    {
        while (p != end && (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')) {
            ++p;
        }
    }
    const char* p;
    const char* end;
};

// The header "south north west east dlat dlon", in degrees, as the first six
// numbers; false when they are not there.
struct NgaTextHeader {
    double south, north, west, east, dlat, dlon;
};
inline bool ReadNgaTextHeader(TextNumbers& numbers, NgaTextHeader& h)
{
    return numbers.Next(h.south) && numbers.Next(h.north) && numbers.Next(h.west) && numbers.Next(h.east) &&
           numbers.Next(h.dlat) && numbers.Next(h.dlon);
}
inline constexpr const char* NgaTextHeaderMissing = "the header \"south north west east dlat dlon\" is missing";

// Read whole.
bool ReadNgaTextSource(const std::string& path, InputFile& in, Grid& grid, std::string& error);

}  // namespace geoidcalc::detail

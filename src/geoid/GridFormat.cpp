/*
 * Decides from a file's first bytes and its total size whether it can serve as the grid, and words
 * the reason when it cannot. CheckGridFile rules out an empty file, has RecogniseGridFile try the
 * foreign formats in turn, and checks the length last. The first match wins, and Grid means only
 * that nothing else matched. Nothing is read beyond the bytes the caller passes, and no state is
 * kept between calls.
 */
#include "geoid/GridFormat.hpp"

#include "geoid/GridGeometry.hpp"

#include <cstring>
#include <initializer_list>

namespace {

bool IsGtx(const unsigned char* data, std::uint64_t size)
{
    if (size < 40) {
        return false;
    }
    constexpr std::int32_t MaxSide = 100000;
    // The counts follow the four doubles, at bytes 32 and 36. A stored value of 2^31 or more turns
    // negative in the cast and fails the test for positive sides.
    const std::int32_t rows = static_cast<std::int32_t>(BigEndian32(data + 32));
    const std::int32_t cols = static_cast<std::int32_t>(BigEndian32(data + 36));
    if (rows <= 0 || rows > MaxSide || cols <= 0 || cols > MaxSide) {
        return false;
    }
    for (int i = 0; i < 4; ++i) {
        const double d = BigEndianDouble(data + 8 * i);
        // A finite d gives exactly 0, while NaN and infinity give NaN, which compares unequal to
        // everything; hence the negated test.
        if (!(d - d == 0.0)) {  // NaN or infinity: no GTX header
            return false;
        }
    }
    // Widened before multiplying, since 100000 by 100000 does not fit in 32 bits. A 721 by 1440
    // GTX file has 40 + 4 * 1038240 = 4153000 bytes.
    return 40 + 4 * std::uint64_t(rows) * std::uint64_t(cols) == size;
}

bool IsTiff(const unsigned char* data, std::uint64_t size)
{
    if (size < 4) {
        return false;
    }
    // The magics contain a zero byte, so they are compared as four raw bytes and not as strings.
    for (const char* magic : {"II*\0", "MM\0*", "II+\0", "MM\0+"}) {
        if (std::memcmp(data, magic, 4) == 0) {
            return true;
        }
    }
    return false;
}

bool IsPgmSpace(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

bool IsPgm(const unsigned char* data, std::uint64_t size)
{
    // The byte after "P5" must be white space, so text such as "P55" does not count.
    return size >= 3 && data[0] == 'P' && data[1] == '5' && IsPgmSpace(data[2]);
}

bool IsDigit(unsigned char c)
{
    return c >= '0' && c <= '9';
}

// A decimal number at p: [+-] digits [. digits] [(e|E) [+-] digits], with at
// least one digit before the exponent. Returns its end, or null.
const unsigned char* DecimalNumber(const unsigned char* p, const unsigned char* end)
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
    // Digits on either side of the point will do: "5." and ".5" pass, a lone "." or sign does not.
    if (!digits) {
        return nullptr;
    }
    if (p != end && (*p == 'e' || *p == 'E')) {
        const unsigned char* q = p + 1;
        if (q != end && (*q == '+' || *q == '-')) {
            ++q;
        }
        // An exponent mark without digits makes the whole number invalid; "1e+" is not cut back to
        // "1".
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

// The first line, ended by LF within the first RecognitionBytes bytes, holds
// exactly six decimal numbers separated by blanks (spaces, tabs; a CR before
// the LF is allowed).
bool IsNumberHeader(const unsigned char* data, std::uint64_t size)
{
    // The caller guarantees no more than this many bytes at data, so the search for the line end
    // must stop there even when the file is longer.
    const std::size_t n = size < RecognitionBytes ? static_cast<std::size_t>(size) : RecognitionBytes;
    const auto* lf = static_cast<const unsigned char*>(std::memchr(data, '\n', n));
    if (lf == nullptr) {
        return false;
    }
    const unsigned char* end = lf;
    // The first test keeps end[-1] inside the buffer when the file starts with LF.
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
        const unsigned char* q = DecimalNumber(p, end);
        // A number has to end at a blank or at the line's end, so "1.5x" and "1-2" are refused.
        // DecimalNumber consumes at least one digit, so the loop always advances.
        if (q == nullptr || (q != end && !blank(*q))) {
            return false;
        }
        ++numbers;
        p = q;
    }
    return numbers == 6;
}

}  // namespace

GridFileFormat RecogniseGridFile(const unsigned char* data, std::uint64_t size)
{
    // Signatures are tried before the bare size tests, so a TIFF file that happens to have 4152960
    // bytes is still reported as TIFF and not as 32-bit floats.
    if (IsTiff(data, size)) {
        return GridFileFormat::Tiff;
    }
    if (IsPgm(data, size)) {
        return GridFileFormat::Pgm;
    }
    if (IsGtx(data, size)) {
        return GridFileFormat::Gtx;
    }
    if (IsNumberHeader(data, size)) {
        return GridFileFormat::Text;
    }
    if (size == 2 * static_cast<std::uint64_t>(GridFileBytes)) {
        return GridFileFormat::Float32;
    }
    if (size == 4 * static_cast<std::uint64_t>(GridFileBytes)) {
        return GridFileFormat::Float64;
    }
    return GridFileFormat::Grid;
}

const char* ForeignGridReason(GridFileFormat format)
{
    // There is no default label: a format added without its own case gets the empty reason. The
    // strings are literals, so the caller has nothing to free.
    switch (format) {
    case GridFileFormat::Gtx:
        return "a GTX file, not a converted grid (convert it with geoidgrid convert)";
    case GridFileFormat::Tiff:
        return "a TIFF file, not a converted grid (make a GTX of it with gdal_translate -of GTX, "
               "then convert that with geoidgrid convert)";
    case GridFileFormat::Pgm:
        return "a PGM image, not a converted grid (make a GTX of its model, then convert that with "
               "geoidgrid convert)";
    case GridFileFormat::Text:
        return "a text grid, not a converted grid (convert it with geoidgrid convert)";
    case GridFileFormat::Float32:
        return "a grid of 32-bit floats, not a converted grid of 16-bit centimetres (make a GTX of it, "
               "then convert that with geoidgrid convert)";
    case GridFileFormat::Float64:
        return "a grid of 64-bit floats, not a converted grid of 16-bit centimetres (make a GTX of it, "
               "then convert that with geoidgrid convert)";
    case GridFileFormat::Grid:
        break;
    }
    return "";
}

GridRefusal CheckGridFile(const unsigned char* data, std::uint64_t size, std::string& reason)
{
    // Tested first because data may be null here, and the format tests must not see it.
    if (size == 0) {
        reason = "empty: 0 bytes, a full grid has " + std::to_string(GridFileBytes);
        return GridRefusal::Empty;
    }
    // The format is settled before the length, so a small GTX file is named as such, with advice
    // on converting it, and not merely called too short.
    const GridFileFormat format = RecogniseGridFile(data, size);
    if (format != GridFileFormat::Grid) {
        reason = ForeignGridReason(format);
        return GridRefusal::OtherFormat;
    }
    // Only a shortfall is refused: 2076479 bytes fail, 2076480 or more pass.
    if (size < static_cast<std::uint64_t>(GridFileBytes)) {
        reason = "too short: " + std::to_string(size) + " bytes, a full grid has " + std::to_string(GridFileBytes);
        return GridRefusal::TooShort;
    }
    return GridRefusal::None;
}

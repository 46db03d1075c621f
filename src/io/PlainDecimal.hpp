#pragma once
// The fast road through a point line: plain decimal numbers, read a word at a
// time, with the same doubles as ParsePointLine. Anything else is left to it.

#include <cstddef>
#include <vector>

#include "geoid/Dispatch.hpp"

namespace geoidcalc::detail {

// White space before a field of a point line: space, tab, VT, FF, CR.
GEOID_INLINE bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r';
}

// The fast road reads ahead and behind the text in whole words: the bytes
// from PlainLineBehind before a line to PlainLineReach after its start must
// exist, whatever they hold.
inline constexpr std::size_t PlainLineBehind = 32;
inline constexpr std::size_t PlainLineReach = 128;

// Plain lines one after the other, as many as there are, while a line
// starts at or before last and fewer than room were taken: each line is
// what a build's scanLine takes (below), and its LF lies before stop. Line
// i's point goes to lat[i] and lon[i] in degrees. p is moved past the lines
// taken, and lastLat, lastLon keep the last one's fields in radians
// (unchanged when none was taken). Reads the 32 bytes before p and up to
// last + PlainLineReach. Returns how many lines were taken.
struct PlainLines {
    const char* p;
    const char* last;
    const char* stop;
    std::size_t room;
    double* lat;
    double* lon;
    double lastLat;
    double lastLon;
};
std::size_t ScanPlainLines(PlainLines& lines);

// The fast road is built for any x86-64 processor, and again with AVX2 for
// processors that have it. The builds give the same results. PlainReaders
// lists those this processor can run, the one ScanPlainLines uses last.
struct PlainReader {
    const char* name;
    // A plain number: an optional '-', at most 8 integer digits, optionally
    // a point and more digits, at least one digit in all, at most 19 digits
    // from the first non-zero integer digit on (all fraction digits count
    // when the integer part is zero), and no e or E after it. Returns its
    // end and stores its value, correctly rounded, the double std::from_chars
    // gives for the same text; returns nullptr for any other text, which the
    // caller then reads the general way. Reads the 32 bytes before p and 48
    // from p on, whatever the text is: they must exist.
    const char* (*scanDecimal)(const char* p, double& value);
    // A line's two fields when both are plain numbers: at most 8 white space
    // characters (as ParsePointLine skips them) before each, the first
    // number, the second. Returns the end of the second number, with lat and
    // lon set as ParsePointLine would set them; nullptr when the line is not
    // of this form (lat and lon are then unspecified). Reads the 32 bytes
    // before p and PlainLineReach bytes from p on.
    const char* (*scanLine)(const char* p, double& lat, double& lon);
    // ScanPlainLines in this build.
    std::size_t (*scanLines)(PlainLines& lines);
};
std::vector<PlainReader> PlainReaders();

// A plain number at p, as scanDecimal takes it (no '+', at most 8 integer
// digits, 19 significant ones, no exponent after it), in the build that
// ScanPlainLines uses: its end, with value set, correctly rounded (the
// double std::from_chars gives); nullptr for any other text, which the
// caller then reads the general way. Reads the PlainLineBehind bytes before
// p and PlainFieldReach from p on, whatever they hold: they must exist.
inline constexpr std::size_t PlainFieldReach = 48;
const char* ScanPlainDecimal(const char* p, double& value);

}  // namespace geoidcalc::detail

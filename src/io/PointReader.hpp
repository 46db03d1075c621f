#pragma once
// The point file "input.usr": one point per line, latitude then longitude in
// radians, read into degrees.

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

inline constexpr const char* PointFileName = "input.usr";

// Scans one line's two fields, [first, last), into lat and lon:
//   white space (space, tab, VT, FF, CR) may precede each number;
//   a number is [+-] digits with at most one '.', at least one digit, then
//   optionally e|E [+-] digits (an e, and its sign, with no digit after them
//   is taken and ignored: "1.5e" is 1.5); no hex, no inf/nan, no comma.
// A field that converts overwrites its cell; scanning stops at the first
// field that is not a number, and that cell and the next keep their values.
// Out of range: ±infinity for too large, ±0 or a subnormal for too small.
// Returns where scanning stopped: at the character that ended the second
// number or failed a field, or at last. Whatever follows is not looked at.
// Does not allocate.
const char* ParsePointLine(const char* first, const char* last, double& lat, double& lon);

// Degrees from radians as (radians × 180) ÷ π, product first.
inline double DegreesFromRadians(double radians)
{
    return radians * 180.0 / 3.141592653589793;
}

struct PointFileResult {
    bool opened = false;    // false: the file could be neither opened nor created
    std::string failure;    // why points may be missing (empty when none are)
};

// Reads the point file fileName, creating it empty when it does not exist.
// Appends one point per line to latitudes and longitudes (degrees) and counts
// them in pointCount:
//   - a line ends at LF (a CR before it is white space to the parser);
//   - a byte 1A hex (Ctrl-Z) ends the data;
//   - the last line needs no LF; a file ending in LF has no point after it;
//   - a line of any length is one point: only its first two fields count;
//   - fields that do not convert keep the previous line's value (0 at first).
// Reading stops before pointCount would exceed maxPoints, which is a failure.
// A read error keeps the points read so far and is a failure.
PointFileResult ReadPointFile(const char* fileName, std::vector<double>& latitudes,
                              std::vector<double>& longitudes, std::int32_t& pointCount,
                              std::int32_t maxPoints = std::numeric_limits<std::int32_t>::max());

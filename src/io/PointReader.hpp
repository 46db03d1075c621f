#pragma once
// The point file "input.usr": one point per line, latitude then longitude in
// radians, read into degrees.

#include <cstdint>
#include <limits>
#include <string>

#include "geoid/Degrees.hpp"
#include "io/PointArray.hpp"

namespace geoidcalc::detail {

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
// converted, when not null, receives the number of fields converted (0 to 2).
// Does not allocate.
const char* ParsePointLine(const char* first, const char* last, double& lat, double& lon,
                           int* converted = nullptr);


// The byte-order mark at the start of a point file. A UTF-8 mark is skipped;
// UTF-16 text (either mark, or none: a first line with a NUL in every second
// byte) is not read at all.
enum class ByteOrderMark { None, Utf8, Utf16LittleEndian, Utf16BigEndian, Utf16Unmarked };
inline constexpr const char* Utf16Failure = "UTF-16 text, not read; save it as ASCII or UTF-8";

// What a PointFileParser tells an observer of the line behind each point it
// appends: for a tool that reports on a point file (geoidgrid check).
struct PointLineFacts {
    std::int32_t point = 0;  // the point's index: 0 for the first
    double latitude = 0.0;   // the point, in degrees, as appended
    double longitude = 0.0;
    int converted = 0;       // fields that converted (ParsePointLine), 0 to 2
    // The byte where ParsePointLine stopped, -1 at the line's end, and, when
    // that is no white space, the byte after it (-1 at the line's end).
    // White space is told as a space.
    int stopByte = -1;
    int nextByte = -1;
    // CR bytes with more of the line after them (white space aside): the
    // line ends that are none here.
    std::uint64_t loneCrs = 0;
    bool nul = false;  // a NUL byte in the line
};

class PointLineObserver {
public:
    // A point was appended.
    virtual void Line(const PointLineFacts& facts) = 0;
    // A Ctrl-Z, offset bytes from the start of the data, ended it.
    virtual void EndOfData(std::uint64_t offset) = 0;

protected:
    ~PointLineObserver() = default;
};

// Turns the bytes of a point file, handed over in blocks of any size, into
// points appended to latitudes and longitudes (degrees) and counted in
// pointCount:
//   - a UTF-8 byte-order mark (EF BB BF) at the very start is skipped; a
//     UTF-16 mark (FF FE, FE FF) there means no point is read, a failure,
//     and so does UTF-16 without a mark: a first line (its first 64 bytes
//     at most) of two bytes or more with a NUL in every second byte and in
//     no other;
//   - a line ends at LF (a CR before it is white space to the parser);
//   - a byte 1A hex (Ctrl-Z) ends the data;
//   - the last line needs no LF; data ending in LF has no point after it;
//   - a line of any length is one point: only its first two fields count;
//   - fields that do not convert keep the previous line's value (0 at first).
// The points do not depend on where the blocks are cut. Points stop, with a
// failure, before pointCount would exceed maxPoints or when memory runs out.
class PointFileParser {
public:
    PointFileParser(PointArray& latitudes, PointArray& longitudes, std::int32_t& pointCount,
                    std::int32_t maxPoints);

    // Reports each line to observer, from the first block on (set before
    // it). The points stay the same; the reading is slower.
    void Observe(PointLineObserver* lineObserver) { observer = lineObserver; }

    // Takes the next block. False once no further data is wanted: the data
    // ended (Ctrl-Z) or points stopped; later calls do nothing.
    bool Feed(const char* data, std::size_t size);
    // The end of the data: a last line without LF becomes a point.
    void Finish();

    // Why points stopped before the end of the data, or empty.
    const std::string& Failure() const { return failure; }
    // How the data began (known once its first line, or 64 bytes, or all of
    // it, were fed).
    ByteOrderMark Mark() const { return mark; }

private:
    bool FeedLines(const char* data, std::size_t size);
    const char* FeedPlainLines(const char* data, const char* p, const char* stop);
    bool DecideMark(bool final);
    // Appends lat, lon (in degrees) as the next point, or stops with the
    // reason when it cannot.
    void Append();
    void StopAppending();
    void DecideCarry(bool final);
    void AppendCarry(const char* first, const char* last);
    // With an observer: the line's bytes first .. last, of a line that may
    // continue; the point of a line; and the observer told of it.
    void ObserveBytes(const char* first, const char* last);
    void ObserveStop(const char* stop, const char* last, bool lineEnds);
    void TellObserver();

    PointArray& latitudes;
    PointArray& longitudes;
    std::int32_t& pointCount;
    std::int32_t maxPoints;
    std::string failure;
    bool stopped = false;  // Ctrl-Z met, or points stopped

    // The first bytes, held until they show whether a mark begins the data
    // or the first line is UTF-16.
    char head[64] = {};
    std::size_t headSize = 0;
    bool headDone = false;
    ByteOrderMark mark = ByteOrderMark::None;

    // The two cells, in radians.
    double lat = 0.0;
    double lon = 0.0;

    // A line that runs past the end of a block is carried into the next one
    // until the line parser has seen enough of it.
    std::string carry;
    bool inLine = false;   // a line began in an earlier block
    bool decided = false;  // ... and its point already stands in lat, lon
    std::size_t nextCheck = 0;

    // With an observer: the facts of the line being read, and the offset in
    // the data of the next byte FeedLines is given.
    PointLineObserver* observer = nullptr;
    PointLineFacts facts;
    bool afterCr = false;
    bool nextPending = false;  // the byte after the stop is the line's next one
    std::uint64_t offset = 0;
};

struct PointFileResult {
    bool opened = false;    // false: the file could be neither opened nor created
    std::string failure;    // why points may be missing (empty when none are)
};

// Reads the point file fileName, creating it empty when it does not exist,
// through a PointFileParser. A read error keeps the points read so far and is
// a failure.
PointFileResult ReadPointFile(const char* fileName, PointArray& latitudes, PointArray& longitudes,
                              std::int32_t& pointCount,
                              std::int32_t maxPoints = std::numeric_limits<std::int32_t>::max());

}  // namespace geoidcalc::detail

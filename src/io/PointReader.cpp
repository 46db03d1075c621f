#include "io/PointReader.hpp"

#include "io/PlainDecimal.hpp"
#include "io/SystemIo.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

namespace geoidcalc::detail {

namespace {

constexpr char EndOfData = '\x1A';  // Ctrl-Z
constexpr std::size_t BlockSize = 1 << 16;
// Bytes a line, for the room reserved before a file is read: typical lines
// (two numbers of 17 digits) take 30 to 40.
constexpr long long ReservedBytesPerLine = 16;

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The value of a number that std::from_chars found out of range: the decimal
// exponent of its leading non-zero digit tells too large (±infinity) from
// too small (±0). The two lie hundreds of powers of ten apart.
double OutOfRangeValue(const char* first, const char* last)
{
    const bool negative = *first == '-';
    if (*first == '-' || *first == '+') {
        ++first;
    }
    constexpr long long Saturation = 1'000'000'000'000LL;
    long long lead = 0;  // exponent of the leading non-zero digit, before the e
    bool found = false;
    long long integerDigits = 0;
    const char* p = first;
    for (; p != last && IsDigit(*p); ++p) {
        if (!found && *p != '0') {
            found = true;
            lead = -integerDigits;  // corrected by the total count below
        }
        ++integerDigits;
    }
    if (found) {
        lead += integerDigits - 1;
    }
    if (p != last && *p == '.') {
        long long fractionDigits = 0;
        for (++p; p != last && IsDigit(*p); ++p) {
            ++fractionDigits;
            if (!found && *p != '0') {
                found = true;
                lead = -fractionDigits;
            }
        }
    }
    long long exponent = 0;
    if (p != last && (*p == 'e' || *p == 'E')) {
        ++p;
        const bool negativeExponent = p != last && *p == '-';
        if (p != last && (*p == '-' || *p == '+')) {
            ++p;
        }
        for (; p != last && IsDigit(*p); ++p) {
            exponent = exponent * 10 + (*p - '0');
            if (exponent > Saturation) {
                exponent = Saturation;
            }
        }
        if (negativeExponent) {
            exponent = -exponent;
        }
    }
    const double magnitude = lead + exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    return negative ? -magnitude : magnitude;
}

// One field at p (white space already skipped). On a number: stores it in
// cell, returns its end and sets ok. Otherwise returns where the scan could
// not go on.
//
// A number begins, after an optional sign, with a digit or with a point and
// a digit; std::from_chars then reads it in one pass (it takes the same
// digits, point and exponent, and cannot meet a name like "inf" here). An e,
// with its sign, that no digit follows ends the number: from_chars stops
// before it, and it is taken and ignored. Only in the exponent's place,
// though: once from_chars has read an exponent with digits, the number has
// ended, and an e after it begins the next field ("5e-4e+4" is 5e-4, then
// the field "e+4", which is no number).
const char* ConvertField(const char* p, const char* last, double& cell, bool& ok)
{
    const char* q = p;
    if (q != last && (*q == '+' || *q == '-')) {
        ++q;
    }
    const bool starts = q != last && (IsDigit(*q) || (*q == '.' && q + 1 != last && IsDigit(q[1])));
    if (!starts) {
        ok = false;
        if (q != last && *q == '.') {
            ++q;  // a lone point, as a scan of the digits would have taken it
        }
        return q;
    }
    // from_chars takes no leading '+'.
    double value = 0.0;
    const auto [end, error] = std::from_chars(*p == '+' ? p + 1 : p, last, value);
    q = end;
    const bool hasExponent = std::find_if(p, end, [](char c) { return c == 'e' || c == 'E'; }) != end;
    if (!hasExponent && q != last && (*q == 'e' || *q == 'E')) {
        ++q;
        if (q != last && (*q == '+' || *q == '-')) {
            ++q;
        }
    }
    cell = error == std::errc::result_out_of_range ? OutOfRangeValue(p, end) : value;
    ok = true;
    return q;
}

}  // namespace

const char* ParsePointLine(const char* first, const char* last, double& lat, double& lon, int* converted)
{
    const char* p = first;
    int count = 0;
    for (double* cell : {&lat, &lon}) {
        while (p != last && IsBlank(*p)) {
            ++p;
        }
        bool ok = false;
        p = ConvertField(p, last, *cell, ok);
        if (!ok) {
            break;
        }
        ++count;
    }
    if (converted != nullptr) {
        *converted = count;
    }
    return p;
}

PointFileParser::PointFileParser(PointArray& latitudes, PointArray& longitudes, std::int32_t& pointCount,
                                 std::int32_t maxPoints)
    : latitudes(latitudes), longitudes(longitudes), pointCount(pointCount), maxPoints(maxPoints)
{
}

void PointFileParser::Append()
{
    if (pointCount < maxPoints && latitudes.PushBack(DegreesFromRadians(lat))) {
        if (longitudes.PushBack(DegreesFromRadians(lon))) {
            ++pointCount;
            return;
        }
        latitudes.PopBack();  // both arrays keep pointCount values
    }
    StopAppending();
}

void PointFileParser::StopAppending()
{
    if (pointCount >= maxPoints) {
        failure = "more than " + std::to_string(maxPoints) +
                  " points; reading stopped there and later lines got no result";
    } else {
        failure = "out of memory at point " + std::to_string(pointCount + 1) + "; it and later lines got no result";
    }
    stopped = true;
}

// Once the line parser stops before the end of the carried text, the rest of
// the line cannot change the point: the point is taken and the rest of the
// line is skipped rather than stored. The check runs each time the carried
// text has doubled, so a huge line costs linear time.
void PointFileParser::DecideCarry(bool final)
{
    if (decided || (!final && carry.size() < nextCheck)) {
        return;
    }
    nextCheck = carry.size() * 2;
    double l = lat;
    double m = lon;
    const char* begin = carry.data();
    const char* end = begin + carry.size();
    const char* parsed = ParsePointLine(begin, end, l, m, observer != nullptr ? &facts.converted : nullptr);
    if (parsed != end || final) {
        lat = l;
        lon = m;
        decided = true;
        if (observer != nullptr) {
            ObserveStop(parsed, end, final);
        }
        std::string().swap(carry);
    }
}

namespace {
// A byte as an observer is told it: white space as a space.
int ObservedByte(char c)
{
    return IsBlank(c) ? ' ' : static_cast<unsigned char>(c);
}
}  // namespace

// The same rule as the line parser's white space: a CR is a blank to it, so
// a CR with more of the line after it ends nothing.
void PointFileParser::ObserveBytes(const char* first, const char* last)
{
    if (nextPending && first != last) {
        facts.nextByte = ObservedByte(*first);
        nextPending = false;
    }
    for (const char* p = first; p != last; ++p) {
        facts.nul = facts.nul || *p == '\0';
        if (*p == '\r') {
            afterCr = true;
        } else if (afterCr && !IsBlank(*p)) {
            ++facts.loneCrs;
            afterCr = false;
        }
    }
}

// stop is where the line parser stopped in first .. last, the line so far
// (or, carried, its stand-in, where a run of white space is one space); when
// last is not the line's end, the byte after a stop at last - 1 comes with
// the line's next bytes.
void PointFileParser::ObserveStop(const char* stop, const char* last, bool lineEnds)
{
    const bool blank = stop != last && IsBlank(*stop);
    facts.stopByte = stop == last ? -1 : blank ? ' ' : static_cast<unsigned char>(*stop);
    facts.nextByte = stop != last && !blank && stop + 1 != last ? ObservedByte(stop[1]) : -1;
    nextPending = stop != last && !blank && stop + 1 == last && !lineEnds;
}

void PointFileParser::TellObserver()
{
    facts.point = pointCount - 1;
    facts.latitude = DegreesFromRadians(lat);
    facts.longitude = DegreesFromRadians(lon);
    observer->Line(facts);
    facts = PointLineFacts();
    afterCr = false;
    nextPending = false;
}

// UTF-16 text without a mark: its first line has a NUL in every second
// byte, and only there. The line is looked at up to its LF or Ctrl-Z, and
// no further than the bytes held in head; two bytes are enough to tell.
namespace {
bool LooksLikeUtf16(const char* head, std::size_t size)
{
    std::size_t n = 0;
    while (n < size && head[n] != '\n' && head[n] != EndOfData) {
        ++n;
    }
    if (n < 2) {
        return false;
    }
    bool nulAtOdd = true;   // little-endian: "5" is 35 00
    bool nulAtEven = true;  // big-endian: "5" is 00 35
    for (std::size_t i = 0; i < n; ++i) {
        const bool nul = head[i] == '\0';
        nulAtOdd = nulAtOdd && nul == (i % 2 == 1);
        nulAtEven = nulAtEven && nul == (i % 2 == 0);
    }
    return nulAtOdd || nulAtEven;
}
}  // namespace

// A run of white space separates fields whatever its length, so the carried
// text keeps one blank for it: a line of a number, a billion blanks and a
// number is carried in a few bytes.
void PointFileParser::AppendCarry(const char* first, const char* last)
{
    for (const char* p = first; p != last; ++p) {
        if (!IsBlank(*p)) {
            carry.push_back(*p);
        } else if (carry.empty() || carry.back() != ' ') {
            carry.push_back(' ');
        }
    }
}

// With the bytes held in head: true once it is known how the data begins
// (always when final): with a UTF-8 mark, which is dropped; as UTF-16, with
// or without a mark, which stops reading; or as plain text, which then goes
// through FeedLines. Without a mark, the first line decides, as far as head
// holds it.
bool PointFileParser::DecideMark(bool final)
{
    const auto startsWith = [&](const char* mark, std::size_t n) {
        return std::memcmp(head, mark, headSize < n ? headSize : n) == 0;
    };
    const bool utf8 = startsWith("\xEF\xBB\xBF", 3);
    const bool utf16le = startsWith("\xFF\xFE", 2);
    const bool utf16be = startsWith("\xFE\xFF", 2);
    const auto refuse = [&](ByteOrderMark found) {
        mark = found;
        failure = Utf16Failure;
        stopped = true;
        headDone = true;
        return true;
    };
    if (headSize >= 2 && (utf16le || utf16be)) {
        return refuse(utf16le ? ByteOrderMark::Utf16LittleEndian : ByteOrderMark::Utf16BigEndian);
    }
    if (headSize >= 3 && utf8) {
        mark = ByteOrderMark::Utf8;
        headDone = true;
        offset = headSize;
        return true;
    }
    const char last = headSize > 0 ? head[headSize - 1] : '\0';
    const bool lineSeen = headSize == sizeof head || last == '\n' || last == EndOfData;
    if (!final && !lineSeen) {
        return false;  // a mark, or more of the first line, may still be coming
    }
    if (LooksLikeUtf16(head, headSize)) {
        return refuse(ByteOrderMark::Utf16Unmarked);
    }
    headDone = true;
    FeedLines(head, headSize);
    return true;
}

bool PointFileParser::Feed(const char* data, std::size_t size)
{
    if (stopped) {
        return false;
    }
    if (!headDone) {
        while (size > 0 && headSize < sizeof head) {
            head[headSize++] = *data++;
            --size;
            if (DecideMark(false)) {
                break;
            }
        }
        if (!headDone || stopped) {
            return !stopped;
        }
    }
    return FeedLines(data, size);
}

// Most lines are two plain numbers and a LF: they are read the fast way, one
// after the other, straight into the arrays while they have room. The first
// line that is not of this form, the first and last ones of the block, and
// the line that finds the arrays full go the general way, with the same
// result. Returns where the general way takes over.
const char* PointFileParser::FeedPlainLines(const char* data, const char* p, const char* stop)
{
    if (static_cast<std::size_t>(p - data) < PlainLineBehind || static_cast<std::size_t>(stop - p) < PlainLineReach) {
        return p;
    }
    const std::size_t latRoom = latitudes.PresentRoom();
    const std::size_t lonRoom = longitudes.PresentRoom();
    std::size_t room = latRoom < lonRoom ? latRoom : lonRoom;
    const auto below = static_cast<std::size_t>(maxPoints - pointCount);
    room = room < below ? room : below;
    PlainLines lines{p, stop - PlainLineReach, stop, room, latitudes.End(), longitudes.End(), lat, lon};
    const std::size_t taken = ScanPlainLines(lines);
    latitudes.Extend(taken);
    longitudes.Extend(taken);
    pointCount += static_cast<std::int32_t>(taken);
    lat = lines.lastLat;  // the last line's fields, kept for a following line that lacks them
    lon = lines.lastLon;
    return lines.p;
}

bool PointFileParser::FeedLines(const char* data, std::size_t size)
{
    if (stopped) {
        return false;
    }
    const char* p = data;
    const char* stop = data + size;
    if (const void* z = std::memchr(p, EndOfData, size)) {
        stop = static_cast<const char*>(z);
        stopped = true;
        if (observer != nullptr) {
            observer->EndOfData(offset + static_cast<std::uint64_t>(stop - data));
        }
    }
    if (observer != nullptr) {
        offset += size;
    }
    while (p < stop) {
        if (!inLine && observer == nullptr) {
            p = FeedPlainLines(data, p, stop);
            if (p == stop) {
                break;
            }
        }
        const auto* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(stop - p)));
        if (!inLine) {
            if (lf != nullptr) {  // the common case: a whole line in the block
                const char* parsed = ParsePointLine(p, lf, lat, lon, observer != nullptr ? &facts.converted : nullptr);
                Append();
                if (!failure.empty()) {
                    return false;
                }
                if (observer != nullptr) {
                    ObserveBytes(p, lf);
                    ObserveStop(parsed, lf, true);
                    TellObserver();
                }
                p = lf + 1;
                continue;
            }
            inLine = true;
            decided = false;
            nextCheck = 64;
            carry.clear();
            if (observer != nullptr) {
                ObserveBytes(p, stop);
            }
            AppendCarry(p, stop);
            DecideCarry(false);
            break;
        }
        const char* lineEnd = lf != nullptr ? lf : stop;
        if (observer != nullptr) {
            ObserveBytes(p, lineEnd);
        }
        if (!decided) {
            AppendCarry(p, lineEnd);
        }
        if (lf == nullptr) {
            DecideCarry(false);
            break;
        }
        DecideCarry(true);
        inLine = false;
        Append();
        if (!failure.empty()) {
            return false;
        }
        if (observer != nullptr) {
            TellObserver();
        }
        p = lf + 1;
    }
    return !stopped;
}

void PointFileParser::Finish()
{
    if (!headDone && !stopped) {
        DecideMark(true);
    }
    if (inLine && failure.empty()) {
        DecideCarry(true);
        inLine = false;
        Append();
        if (observer != nullptr && failure.empty()) {
            TellObserver();
        }
    }
    stopped = true;
}

PointFileResult ReadPointFile(const char* fileName, PointArray& latitudes, PointArray& longitudes,
                              std::int32_t& pointCount, std::int32_t maxPoints)
{
    PointFileResult result;
    const int fd = OpenFile(fileName, O_RDONLY | O_CREAT);
    if (fd < 0) {
        result.failure = std::string("cannot be opened: ") + std::strerror(errno) + "; no point was read";
        return result;
    }
    result.opened = true;

    // Room for the points a file of this size likely holds, reserved before
    // the first line. It is address space only: pages become present as the
    // lines arrive. Without it the arrays grow by steps that move their
    // pages, and the first read of moved pages walks the page tables anew,
    // page by page. A file of shorter lines grows the arrays from there; a
    // refused reservation leaves them as they were.
    if (const long long size = RegularFileSize(fd); size > 0) {
        const long long lines = size / ReservedBytesPerLine + 1;
        const auto room = static_cast<std::size_t>(lines < maxPoints ? lines : maxPoints);
        (void)(latitudes.Reserve(room) && longitudes.Reserve(room));
    }

    PointFileParser parser(latitudes, longitudes, pointCount, maxPoints);
    std::string readFailure;
    char block[BlockSize];
    for (;;) {
        long n;
        do {
            n = static_cast<long>(::read(fd, block, static_cast<unsigned>(BlockSize)));
        } while (n < 0 && errno == EINTR);
        if (n < 0) {
            // A read error ends the data like the end of the file does.
            readFailure = std::string("read failed: ") + std::strerror(errno);
            break;
        }
        if (n == 0 || !parser.Feed(block, static_cast<std::size_t>(n))) {
            break;
        }
    }
    parser.Finish();
    ::close(fd);
    if (!readFailure.empty()) {
        result.failure = readFailure + "; lines after point " + std::to_string(pointCount) + " were not read";
    } else {
        result.failure = parser.Failure();
    }
    return result;
}

}  // namespace geoidcalc::detail

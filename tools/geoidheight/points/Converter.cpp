/*
 * Converts text lines of points in batches: a point's line gets the geoid height appended or its
 * height field replaced, with nan on failure, and its other bytes pass through. Run reads blocks,
 * cuts them into lines and queues them. Parse then fills the coordinate arrays, Evaluate asks the
 * model for all points at once and Emit writes the lines in input order, so the three go in that
 * order. Queued lines point into the input buffer and must be written before its bytes move.
 * Output collects the text and may write it on a second thread.
 */
#include "points/Converter.hpp"

#include "points/FixedDecimal.hpp"
#include "points/PlainField.hpp"
#include "points/ShownFailures.hpp"
#include "geoid/Degrees.hpp"
#include "io/PlainDecimal.hpp"

#include "io/PointArray.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <numbers>
#include <system_error>

namespace geoidcalc::detail {

namespace {

constexpr const char* FieldNames[3] = {"latitude", "longitude", "height"};
// 1048576 bytes. A line that fills the whole buffer without an end goes to LongLine, and its
// wanted fields must end within this many bytes.
constexpr std::size_t InputBufferSize = std::size_t{1} << 20;

enum class NumberRead { Read, NotNumber, OutOfRange };

// An optional '+' or '-', then what std::from_chars reads as a double, all
// of [begin, end); finite. A number beyond a double's range (1e400, 1e-400)
// is one, but out of range. Plain decimals take the program's fast road,
// which reads around the number: the lines lie in a buffer with ReadPadding
// bytes on either side.
static_assert(Converter::ReadPadding >= PlainLineBehind && Converter::ReadPadding >= PlainFieldReach &&
              Converter::ReadPadding >= PlainFieldBytes && Converter::ReadPadding >= LineEndReach);
inline NumberRead ParseNumber(const char* begin, const char* end, double& value)
{
    if (begin != end && (ReadPlainField(begin, value) == end || ScanPlainDecimal(begin, value) == end)) {
        return NumberRead::Read;
    }
    // std::from_chars accepts '-' but not '+', so the plus is stepped over. Without the second
    // test "+-5" would then be read as -5.
    if (begin < end && *begin == '+') {
        ++begin;
        if (begin < end && *begin == '-') {
            return NumberRead::NotNumber;
        }
    }
    const auto [stop, ec] = std::from_chars(begin, end, value);
    // Tested before the range: "1e400x" is not a number rather than out of range. An empty field
    // passes this test, as stop equals end, and is refused below by its invalid_argument.
    if (stop != end) {
        return NumberRead::NotNumber;
    }
    if (ec == std::errc::result_out_of_range) {
        return NumberRead::OutOfRange;
    }
    // std::from_chars reads "inf" and "nan" as valid doubles; isfinite turns them away.
    return ec == std::errc() && std::isfinite(value) ? NumberRead::Read : NumberRead::NotNumber;
}

// A read failure's message, with the last line read whole.
void NotReadAfter(std::string& message, std::uint64_t line)
{
    message += "; lines after line " + std::to_string(line) + " not read";
}

// Bytes from the start that tell a byte-order mark or UTF-16 without one.
constexpr std::size_t MarkBytes = 64;

}  // namespace

// Text gathers in a block of Capacity bytes. In the background mode there are two: one is filled
// here while the thread writes the other. Output by line stays on the caller's thread. The Slack
// behind a block lets a fixed-size copy run past the bytes that count.
Output::Output(Writer w, void* c, bool byLine, bool background)
    : writer(w), context(c), lineByLine(byLine), buffer(std::make_unique<char[]>(Capacity + Slack))
{
    if (background && !byLine) {
        spare = std::make_unique<char[]>(Capacity + Slack);
        try {
            thread = std::thread([this] { Work(); });
        } catch (const std::system_error&) {  // no thread to be had: written here
            spare.reset();
        }
    }
}

// Bytes still in buffer are not written here, so Settle must come first. A block already handed
// over is written: Work looks at pending before it heeds stopping.
Output::~Output()
{
    if (thread.joinable()) {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            // Set under the mutex, so that the thread cannot test its condition, miss the change
            // and then sleep through the notification.
            stopping = true;
        }
        changed.notify_all();
        thread.join();
    }
}

void Output::Work()
{
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        changed.wait(lock, [this] { return pending != nullptr || stopping; });
        if (pending == nullptr) {
            return;
        }
        const char* data = pending;
        const std::size_t size = pendingSize;
        // The write runs unlocked, so that the caller can fill the other block meanwhile. pending
        // keeps its value until the write is over: that is the sign WaitIdle waits on.
        lock.unlock();
        Write(data, size);
        lock.lock();
        pending = nullptr;
        changed.notify_all();
    }
}

// After the first failure nothing more is written, and message is left alone. The release store
// comes after the writer call that was given message, so a thread that acquires the flag sees the
// text as well.
void Output::Write(const char* data, std::size_t size)
{
    if (!failed.load(std::memory_order_relaxed) && !writer(context, data, size, message)) {
        failed.store(true, std::memory_order_release);
    }
}

void Output::WaitIdle()
{
    if (thread.joinable()) {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [this] { return pending == nullptr; });
    }
}

// With a thread, true means that no failure is known yet: the block just handed over may still
// fail. Settle gives the final answer.
bool Output::Flush()
{
    if (used > 0 && !Failed()) {
        if (thread.joinable()) {
            // pending holds one block at a time, and until it is clear the thread may still be
            // reading spare, which is about to be filled.
            WaitIdle();
            {
                const std::lock_guard<std::mutex> lock(mutex);
                pending = buffer.get();
                pendingSize = used;
            }
            changed.notify_all();
            // The swap needs no lock: the thread works with the bare pointer taken from pending
            // and does not touch the two owners.
            buffer.swap(spare);
        } else {
            Write(buffer.get(), used);
        }
    }
    used = 0;
    return !Failed();
}

bool Output::Settle()
{
    Flush();
    WaitIdle();
    return !Failed();
}

// A piece as large as a block goes straight to the writer, without a copy; a smaller one starts
// the block that Flush has just emptied. Settle rather than Flush comes before the direct write,
// since the thread must not be inside the writer at that moment.
void Output::PutLarge(const char* data, std::size_t size)
{
    if (size >= Capacity) {
        Settle();  // in order: what is held first
        Write(data, size);
        return;
    }
    Flush();
    std::memcpy(buffer.get(), data, size);
    used = size;
}

// wanted maps latitude, longitude and height (0, 1, 2) to field numbers counted from 1, and 0
// means not wanted. roles is the reverse, from a field number to 0, 1, 2 or a negative number for
// none. With latitude in field 2, longitude in 1 and height in 4, wanted is {2, 1, 4}, lastWanted
// is 4, and roles gives 1 for field 1 and 0 for field 2.
Converter::Converter(const Options& o, const Model& e, Output& out, std::FILE* m)
    : options(o), model(e), output(out), messages(m)
{
    wanted[0] = o.latField;
    wanted[1] = o.lonField;
    wanted[2] = o.conversion == Conversion::Append ? 0 : o.heightField;
    lastWanted = std::max(std::max(wanted[0], wanted[1]), wanted[2]);
    plainLines = o.delimiter == 0 && lastWanted < static_cast<int>(std::size(roles));
    ordered = plainLines && wanted[0] == 1 && wanted[1] == 2 && (wanted[2] == 3 || wanted[2] == 0);
    heightRead = wanted[2] != 0;
    for (int field = 0; field < static_cast<int>(std::size(roles)); ++field) {
        roles[field] = static_cast<signed char>(field == 0 ? -1 : Role(field));
    }
    separator = o.delimiter != 0 ? o.delimiter : ' ';
    headerPending = o.header;
}

// The queue must have room: Run empties it as soon as it is full. breaks is the count of line ends
// inside quotes. With lineCount 4 and breaks 2 the line gets number 5 and lineCount becomes 7, so
// the next line is number 8, as an editor counts them.
void Converter::Queue(const char* begin, const char* end, const char* eolEnd, std::uint64_t breaks, bool quoted)
{
    Line& line = lines[queued++];
    line.begin = begin;
    line.end = end;
    line.eolEnd = eolEnd;
    line.number = ++lineCount;
    line.quoted = quoted;
    lineCount += breaks;
    breakCount += breaks;
}

// Sets found[k] to the bytes of each wanted field, or leaves it null when the line has too few.
// complete is false when the line runs on past end: a field that touches end may then be cut and
// is not taken. Where parsed[k] is set, values[k] already holds the number.
void Converter::FindFields(const char* begin, const char* end, bool complete, bool quoted, const char* found[3][2],
                           double values[3], bool parsed[3]) const
{
    for (int k = 0; k < 3; ++k) {
        found[k][0] = found[k][1] = nullptr;
        parsed[k] = false;
    }
    if (quoted) {
        FindQuotedFields(begin, end, complete, found);
        return;
    }
    const char* p = begin;
    if (options.delimiter == 0) {
        for (int field = 1; field <= lastWanted; ++field) {
            while (p < end && IsBlank(*p)) {
                ++p;
            }
            if (p == end) {
                break;
            }
            const char* b = p;
            const int k = Role(field);
            if (k >= 0) {
                // A plain number read on the way, its end the field's.
                double v = 0.0;
                const char* e = ReadPlainField(p, v);
                if (e == nullptr) {
                    e = ScanPlainDecimal(p, v);
                }
                // The readers may run past the line, so e is checked against end. At end itself
                // the number counts just for a complete line: a held "12" may be the start of
                // "125".
                if (e != nullptr && e <= end && (e == end ? complete : IsBlank(*e))) {
                    found[k][0] = b;
                    found[k][1] = e;
                    values[k] = v;
                    parsed[k] = true;
                    p = e;
                    continue;
                }
            }
            while (p < end && !IsBlank(*p)) {
                ++p;
            }
            if (k >= 0 && (complete || p != end)) {  // a field that runs on past what is held is not whole
                found[k][0] = b;
                found[k][1] = p;
            }
        }
        return;
    }
    // Here each delimiter ends a field, unlike a run of blanks. In "1,,3" field 2 is found but
    // empty, so it is reported as not a number; in a line of just "1" it is missing.
    const char d = options.delimiter;
    for (int field = 1; field <= lastWanted; ++field) {
        const char* stop = static_cast<const char*>(std::memchr(p, d, static_cast<std::size_t>(end - p)));
        const bool last = stop == nullptr;
        if (last) {
            stop = end;
        }
        const int k = Role(field);
        if (k >= 0 && (complete || !last)) {
            const char* b = p;
            const char* e = stop;
            while (b < e && IsBlank(*b) && *b != d) {
                ++b;
            }
            while (e > b && IsBlank(e[-1]) && e[-1] != d) {
                --e;
            }
            found[k][0] = b;
            found[k][1] = e;
        }
        if (last) {
            break;
        }
        p = stop + 1;
    }
}

// Takes the text inside quotes without the quotes themselves, so a replaced height stays quoted:
// "500.0" becomes the new value between the same two quotes. Doubled quotes within the text are
// left doubled.
void Converter::FindQuotedFields(const char* begin, const char* end, bool complete, const char* found[3][2]) const
{
    const char d = options.delimiter;
    const auto trim = [&](const char*& b, const char*& e) {
        while (b < e && IsBlank(*b) && *b != d) {
            ++b;
        }
        while (e > b && IsBlank(e[-1]) && e[-1] != d) {
            --e;
        }
    };
    const char* p = begin;
    for (int field = 1; field <= lastWanted; ++field) {
        const char* b = p;
        const char* e = nullptr;
        const char* open = p;
        // If the delimiter is itself a blank, such as a tab, stepping over it would pass an empty
        // field and take the next one's quote.
        while (open < end && IsBlank(*open) && *open != d) {
            ++open;
        }
        const char* stop = p;
        if (open < end && *open == '"') {
            // To the closing quote: one not followed by another.
            const char* q = open + 1;
            // In "a""b",5 the first quote after a is followed by another, so both are skipped; the
            // one after b is followed by the comma and closes the field. The test of q + 1 against
            // end guards the look at q[1].
            for (;;) {
                q = static_cast<const char*>(std::memchr(q, '"', static_cast<std::size_t>(end - q)));
                if (q == nullptr || q + 1 == end || q[1] != '"') {
                    break;
                }
                q += 2;
            }
            // A quote as the last held byte may be the first half of a doubled one, so the field
            // is not taken.
            if (q == nullptr || (!complete && q + 1 == end)) {
                return;  // the field goes on past what is held
            }
            b = open + 1;
            e = q;
            stop = q + 1;
        }
        stop = static_cast<const char*>(std::memchr(stop, d, static_cast<std::size_t>(end - stop)));
        const bool last = stop == nullptr;
        if (last) {
            stop = end;
        }
        if (e == nullptr) {
            e = stop;
        }
        const int k = Role(field);
        if (k >= 0 && (complete || !last)) {
            trim(b, e);
            found[k][0] = b;
            found[k][1] = e;
        }
        if (last) {
            return;
        }
        p = stop + 1;
    }
}

// Finds the first line end outside quotes in [p, end), or returns null when there is none. state
// and breaks are carried by the caller: LongLine keeps them from block to block, while Run starts
// a fresh scan at the line's beginning. breaks counts the line ends passed inside quotes.
const char* Converter::QuotedLineEnd(const char* p, const char* end, QuoteState& state, std::uint64_t& breaks) const
{
    const char d = options.delimiter;
    while (p < end) {
        const char c = *p;
        switch (state) {
        case QuoteState::Quoted: {
            const char* q = static_cast<const char*>(std::memchr(p, '"', static_cast<std::size_t>(end - p)));
            const char* stop = q != nullptr ? q : end;
            breaks += static_cast<std::uint64_t>(std::count(p, stop, lineEnd));
            if (q == nullptr) {
                return nullptr;
            }
            state = QuoteState::QuoteSeen;
            p = q + 1;
            break;
        }
        case QuoteState::QuoteSeen:  // a doubled quote, or the closing one
            if (c == '"') {
                state = QuoteState::Quoted;
                ++p;
            } else {
                // The byte is not consumed: it may be the delimiter or the line end, and the next
                // turn looks at it as Unquoted.
                state = QuoteState::Unquoted;
            }
            break;
        case QuoteState::FieldStart:
            if (c == '"') {
                state = QuoteState::Quoted;
                ++p;
            } else if (c != lineEnd && c != d && IsBlank(c)) {
                ++p;
            } else {
                state = QuoteState::Unquoted;
            }
            break;
        // A quote is plain text here: in 5" pipe it opens nothing, as it does not begin the field.
        case QuoteState::Unquoted:
            if (c == lineEnd) {
                return p;
            }
            if (c == d) {
                state = QuoteState::FieldStart;
            }
            ++p;
            break;
        }
    }
    return nullptr;
}

// Checks the fields in the order latitude, longitude, height and keeps the first failure. The
// height's place is noted before the checks, so a line that fails still has nan put there: in
// degrees, 91 8 100 becomes 91 8 nan when the height is replaced.
void Converter::ParseLine(Line& line, const char* found[3][2], const double parsedValues[3], const bool parsed[3],
                          double& a, double& b, double& h) const
{
    line.kind = Kind::Convert;
    line.reason = Reason::None;
    line.fieldBegin = found[2][0];
    line.fieldEnd = found[2][1];
    double values[3] = {0.0, 0.0, 0.0};
    for (int k = 0; k < 3; ++k) {
        if (wanted[k] == 0) {
            continue;
        }
        if (found[k][0] == nullptr) {
            line.kind = Kind::Failed;
            line.reason = Reason::Missing;
            line.reasonField = k;
            return;
        }
        if (parsed[k]) {
            values[k] = parsedValues[k];
        } else if (const NumberRead read = ParseNumber(found[k][0], found[k][1], values[k]);
                   read != NumberRead::Read) {
            line.kind = Kind::Failed;
            line.reason = read == NumberRead::OutOfRange ? Reason::OutOfRange : Reason::NotNumber;
            line.reasonField = k;
            line.textBegin = found[k][0];
            line.textEnd = found[k][1];
            return;
        }
    }
    a = values[0];
    b = values[1];
    h = values[2];
    int k = 0;
    if (const Reason reason = Placed(a, b, k); reason != Reason::None) {
        line.kind = Kind::Failed;
        line.reason = reason;
        line.reasonField = k;
        line.textBegin = found[k][0];
        line.textEnd = found[k][1];
    }
}

// Turns a and b into degrees in place when radians are given, then checks them; field is set when
// a reason is returned.
Converter::Reason Converter::Placed(double& a, double& b, int& field) const
{
    // Kept as given, since b is converted before the longitude is tested against 2 pi.
    const double longitude = b;
    if (options.radians) {
        a = DegreesFromRadians(a);
        b = DegreesFromRadians(b);
    }
    // In radians a latitude lies within +-pi/2 and a longitude within +-2pi:
    // beyond them, degrees were most likely given.
    if (!(a >= -90.0 && a <= 90.0)) {
        field = 0;
        // 47.5 taken for radians is about 2721.5 degrees and ends here. The negated test above
        // refuses NaN as well.
        return options.radians ? Reason::Radians : Reason::Latitude;
    }
    // A longitude in degrees has no bound here; 8.5 given as radians exceeds 6.283 and fails.
    if (options.radians && !(std::fabs(longitude) <= 2.0 * std::numbers::pi)) {
        field = 1;
        return Reason::Radians;
    }
    return Reason::None;
}

// A quick attempt at blank-separated fields in another order. false means not read this way, not a
// bad line: Parse then goes through FindFields and ParseLine, which find the reason.
bool Converter::PlainLine(Line& line, double& a, double& b, double& h) const
{
    const char* p = line.begin;
    const char* const end = line.end;
    double values[3] = {0.0, 0.0, 0.0};
    for (int field = 1; field <= lastWanted; ++field) {
        while (p < end && IsBlank(*p)) {
            ++p;
        }
        if (p == end) {
            return false;
        }
        const int k = roles[field];
        if (k < 0) {
            while (p < end && !IsBlank(*p)) {
                ++p;
            }
            continue;
        }
        const char* e = ReadPlainField(p, values[k]);
        if (e == nullptr || e > end || (e != end && !IsBlank(*e))) {
            return false;
        }
        if (k == 2) {
            line.fieldBegin = p;
            line.fieldEnd = e;
        }
        p = e;
    }
    a = values[0];
    b = values[1];
    h = values[2];
    int field = 0;
    return Placed(a, b, field) == Reason::None;
}

// PlainLine for the first Fields fields taken in order: latitude,
// longitude (and height), each read straight into its place. The bytes
// from end on are read too (the line end, or the read padding): a field
// begun at or past end ends past it and fails the line.
template <int Fields>
GEOID_INLINE bool Converter::OrderedLine(Line& line, double& a, double& b, double& h) const
{
    const char* p = line.begin;
    const char* const end = line.end;
    // Written directly even if the line fails later; Parse does not count the slot then, so it is
    // filled again.
    double* const places[3] = {&a, &b, &h};
    // The two-field form reads no height, and an old value must not stay in the slot.
    h = 0.0;
    while (IsBlank(*p) && p < end) {
        ++p;
    }
#pragma GCC unroll 3
    for (int k = 0; k < Fields; ++k) {
        const char* e = ReadPlainField(p, *places[k]);
        if (e == nullptr || e > end) {
            return false;
        }
        if (k == 2) {
            line.fieldBegin = p;
            line.fieldEnd = e;
        }
        if (k + 1 == Fields) {
            if (e != end && !IsBlank(*e)) {
                return false;
            }
            break;
        }
        // A blank at end (the CR of CR LF) leaves p past end.
        if (!IsBlank(*e)) {
            return false;
        }
        p = e + 1;
        while (IsBlank(*p) && p < end) {
            ++p;
        }
    }
    int field = 0;
    return Placed(a, b, field) == Reason::None;
}

void Converter::Parse()
{
    // Read once: the stores into the lines may alias the members.
    bool fast = ordered && !headerPending;
    const bool three = heightRead;
    // The next free slot in lat, lon and height. Lines that pass through or fail take none: a
    // comment, 47 8 500, a bad line and 46 7 400 give points 0 and 1, and count ends at 2.
    int count = 0;
    for (int i = 0; i < queued; ++i) {
        Line& line = lines[i];
        // The common line first (not a comment; an empty line fails it).
        if (fast && *line.begin != '#' &&
            (three ? OrderedLine<3>(line, lat[count], lon[count], height[count])
                   : OrderedLine<2>(line, lat[count], lon[count], height[count]))) {
            line.kind = Kind::Convert;
            line.point = count++;
            continue;
        }
        line.fieldBegin = nullptr;
        const char* p = line.begin;
        while (p < line.end && IsBlank(*p)) {
            ++p;
        }
        // A comment has '#' as its very first byte; with a blank before it the line is treated as
        // data.
        if (p == line.end || *line.begin == '#') {
            line.kind = Kind::Pass;
            continue;
        }
        // The header is the first line that is neither blank nor a comment. The quick way is held
        // off until it has gone by, or a header of numbers would be converted.
        if (headerPending) {
            headerPending = false;
            fast = ordered;
            line.kind = Kind::Header;
            continue;
        }
        if (plainLines && !ordered && PlainLine(line, lat[count], lon[count], height[count])) {
            line.kind = Kind::Convert;
            line.point = count++;
            continue;
        }
        line.fieldBegin = nullptr;
        const char* found[3][2];
        double values[3];
        bool parsed[3];
        FindFields(line.begin, line.end, true, line.quoted, found, values, parsed);
        ParseLine(line, found, values, parsed, lat[count], lon[count], height[count]);
        if (line.kind == Kind::Convert) {
            line.point = count++;
        }
    }
    points = count;
}

void Converter::Evaluate()
{
    model.EvaluateMany(static_cast<std::size_t>(points), lat, lon, results);
}

std::size_t Converter::FormatValue(double value, char* out) const
{
    return FormatFixed(value, options.decimals, out);
}

// The converted value of a line whose N is n: n itself, h - n or h + n.
void Converter::PutValue(double n, double h)
{
    char* text = output.Room(FixedRoom);
    output.Commit(FormatValue(Converted(n, h), text));
}

// Counts each failure but prints just the first ShownFailures, and none without a message stream.
void Converter::Report(const Line& line)
{
    ++failureCount;
    if (failureCount > ShownFailures || messages == nullptr) {
        return;
    }
    const int field = wanted[line.reasonField];
    std::string shown;
    if (line.reason == Reason::NotNumber || line.reason == Reason::OutOfRange || line.reason == Reason::Latitude ||
        line.reason == Reason::Radians) {
        for (const char* p = line.textBegin; p < line.textEnd && shown.size() < 40; ++p) {
            const unsigned char c = static_cast<unsigned char>(*p);
            shown.push_back(c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?');
        }
        if (line.textEnd - line.textBegin > 40) {
            shown += "...";
        }
    }
    const unsigned long long number = line.number;
    switch (line.reason) {
    case Reason::Missing:
        std::fprintf(messages, "geoidheight: line %llu: field %d (%s) missing\n", number, field,
                     FieldNames[line.reasonField]);
        break;
    case Reason::NotNumber:
        std::fprintf(messages, "geoidheight: line %llu: field %d (%s) is not a number: '%s'\n", number, field,
                     FieldNames[line.reasonField], shown.c_str());
        break;
    case Reason::OutOfRange:
        std::fprintf(messages, "geoidheight: line %llu: field %d (%s) is out of range: '%s'\n", number, field,
                     FieldNames[line.reasonField], shown.c_str());
        break;
    case Reason::Latitude:
        std::fprintf(messages, "geoidheight: line %llu: latitude %s is beyond +-90 degrees\n", number, shown.c_str());
        break;
    case Reason::Radians:
        std::fprintf(messages, "geoidheight: line %llu: %s %s is beyond %s radians: degrees, given with --radians?\n",
                     number, FieldNames[line.reasonField], shown.c_str(), line.reasonField == 0 ? "+-pi/2" : "+-2pi");
        break;
    case Reason::NoData:
        std::fprintf(messages, "geoidheight: line %llu: no height: %s no data next to the point\n", number,
                     model.GridCount() > 1 ? "every grid that covers it has" : "the grid has");
        break;
    case Reason::Outside:
        std::fprintf(messages, "geoidheight: line %llu: no height: the point lies outside %s\n", number,
                     model.GridCount() > 1 ? "every grid" : "the grid");
        break;
    case Reason::TooLong:
        std::fprintf(messages, "geoidheight: line %llu: its fields do not end within its first %zu bytes\n", number,
                     InputBufferSize);
        break;
    case Reason::None:
        break;
    }
}

void Converter::Emit()
{
    // fast carries the decimals as a compile-time constant, so the choice is made once for a batch
    // instead of once for each value.
    WithFixedDecimals(options.decimals, [this](auto fast) { EmitLines<fast()>(); });
    queued = 0;
    points = 0;
}

// Emit with the batch's decimals D, or -1 for those read at each value.
template <int Decimals>
void Converter::EmitLines()
{
    static constexpr char Nan[] = "nan";
    const Conversion conversion = options.conversion;
    const bool append = conversion == Conversion::Append;
    for (int i = 0; i < queued; ++i) {
        Line& line = lines[i];
        switch (line.kind) {
        case Kind::Pass:
            output.Put(line.begin, static_cast<std::size_t>(line.eolEnd - line.begin));
            break;
        case Kind::Header:
            if (append) {
                output.Put(line.begin, static_cast<std::size_t>(line.end - line.begin));
                output.Put(&separator, 1);
                output.Put("N", 1);
                output.Put(line.end, static_cast<std::size_t>(line.eolEnd - line.end));
            } else {
                output.Put(line.begin, static_cast<std::size_t>(line.eolEnd - line.begin));
            }
            break;
        case Kind::Convert:
        case Kind::Failed: {
            bool ok = line.kind == Kind::Convert;
            // ok comes first: a failed line has no slot, and its line.point says nothing.
            if (ok && results[line.point].status != PointStatus::Height) {
                ok = false;
                line.reason = NoHeight(results[line.point].status);
                line.reasonField = 0;
            }
            if (!ok) {
                Report(line);
            }
            // The pieces come from the input buffer, which has room to read
            // past them (ReadPadding).
            const bool replace = !append && line.fieldBegin != nullptr;
            // In "47.5 8.5 500.0" the replaced height gives a head of 9 bytes and a tail of just
            // the line end. Otherwise cut and rest are both the end of the line's text: a
            // separator and the value go in there.
            const char* cut = replace ? line.fieldBegin : line.end;
            const char* rest = replace ? line.fieldEnd : line.end;
            const auto head = static_cast<std::size_t>(cut - line.begin);
            const auto tail = static_cast<std::size_t>(line.eolEnd - rest);
            if (head <= Output::Slack && tail <= Output::Slack) {
                // The usual short line, assembled through one pointer: each
                // piece is copied as Slack bytes, which the room asked for
                // plus the Slack behind the block covers.
                char* const start = output.Room(head + 1 + FixedRoom + tail);
                char* w = start;
                std::memcpy(w, line.begin, Output::Slack);
                // The bytes copied beyond head are overwritten by what follows, which is why the
                // pieces must be laid down from left to right.
                w += head;
                if (!replace) {
                    *w++ = separator;
                }
                if (ok) {
                    const double value = Converted(conversion, results[line.point].metres, height[line.point]);
                    if constexpr (Decimals >= 0) {
                        w += FormatFixed<Decimals>(value, w);
                    } else {
                        w += FormatValue(value, w);
                    }
                } else {
                    std::memcpy(w, Nan, 3);
                    w += 3;
                }
                std::memcpy(w, rest, Output::Slack);
                output.Commit(static_cast<std::size_t>(w + tail - start));
                break;
            }
            output.Put(line.begin, head);
            if (!replace) {
                output.Put(&separator, 1);
            }
            if (ok) {
                PutValue(results[line.point].metres, height[line.point]);
            } else {
                output.Put(Nan, 3);
            }
            output.Put(rest, tail);
            break;
        }
        }
        output.LineDone();
    }
}

// false means that more bytes are needed. The point file parser is run over at most 64 bytes just
// for the mark it finds; the points it reads are thrown away.
bool Converter::MarkOf(const char* data, std::size_t size, bool final, ByteOrderMark& mark)
{
    if (!final && size < MarkBytes && std::memchr(data, '\n', size) == nullptr) {
        return false;  // a mark, or more of the first line, may still be coming
    }
    PointArray latitudes;
    PointArray longitudes;
    std::int32_t count = 0;
    PointFileParser reader(latitudes, longitudes, count, 0);
    reader.Feed(data, std::min(size, MarkBytes));
    reader.Finish();
    mark = reader.Mark();
    return true;
}

// The first line end settles it for the whole input: a CR followed by LF gives LF, a CR followed
// by another byte gives CR. A CR as the last held byte, with more to come, returns false, and Run
// asks again after the next read.
bool Converter::DecideLineEnd(const char* data, std::size_t size, bool atEnd, bool full)
{
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == '\n') {
            lineEnd = '\n';
            return true;
        }
        if (data[i] == '\r') {
            if (i + 1 < size) {
                lineEnd = data[i + 1] == '\n' ? '\n' : '\r';
                return true;
            }
            if (atEnd) {
                lineEnd = '\r';
                return true;
            }
            break;  // CR LF or CR alone: the next byte tells
        }
    }
    // No line end in the first megabyte: the first line is a long one, and
    // its line end LF, the usual one.
    if (atEnd || full) {
        lineEnd = '\n';
        return true;
    }
    return false;
}

std::string Converter::Unclosed(std::uint64_t line) const
{
    return inputName + ": line " + std::to_string(line) + ": a quoted field is never closed; lines from line " +
           std::to_string(line) + " on not converted";
}

bool Converter::Run(InputReader reader, void* context, const std::string& name, std::string& message)
{
    inputName = name;
    // Padding on both sides for the number reader's look behind and ahead.
    std::unique_ptr<char[]> owned = std::make_unique<char[]>(InputBufferSize + 2 * ReadPadding);
    char* buffer = owned.get() + ReadPadding;
    // The bytes not yet taken are [start, filled); start moves on line by line, and the rest is
    // moved to the front before the next read.
    std::size_t filled = 0;
    std::size_t start = 0;
    bool atEnd = false;
    bool stopped = false;  // by the input, with message set
    bool marked = false;   // the byte-order mark decided
    bool begun = false;    // ... and the line end
    const bool quoting = options.delimiter != 0;
    while (!output.Failed()) {
        if (!begun) {
            const bool full = filled == InputBufferSize;
            ByteOrderMark mark = ByteOrderMark::None;
            if (!marked && MarkOf(buffer, filled, atEnd || full, mark)) {
                marked = true;
                if (mark != ByteOrderMark::None && mark != ByteOrderMark::Utf8) {
                    message = inputName + ": " + Utf16Failure;
                    stopped = true;
                    break;
                }
                if (mark == ByteOrderMark::Utf8) {  // written through, and not part of the first line
                    output.Put(buffer, 3);
                    start = 3;
                }
            }
            begun = marked && DecideLineEnd(buffer + start, filled - start, atEnd, full);
        }
        // The complete lines held: without a delimiter each ends at the
        // next line end, with one a line that holds a quote may go on.
        const char eolByte = lineEnd;
        const auto take = [&](const char* eol, std::uint64_t breaks, bool quoted) {
            char* const from = buffer + start;
            // The CR of CR LF is left out of the line's text but kept in [end, eolEnd), so the
            // line end is written as it was read.
            const char* end = eolByte == '\n' && eol > from && eol[-1] == '\r' ? eol - 1 : eol;
            Queue(from, end, eol + 1, breaks, quoted);
            start = static_cast<std::size_t>(eol + 1 - buffer);
            if (Full()) {
                Drain();
            }
        };
        while (begun && !quoting && start < filled) {
            const char* eol = FindLineEnd(buffer + start, buffer + filled, eolByte);
            if (eol == nullptr) {
                break;
            }
            take(eol, 0, false);
        }
        while (begun && quoting && start < filled) {
            char* const from = buffer + start;
            const char* eol = static_cast<const char*>(std::memchr(from, lineEnd, filled - start));
            if (eol == nullptr) {
                break;
            }
            std::uint64_t breaks = 0;
            // A line without a quote ends at the first line end. With one, that line end may lie
            // inside quotes, so QuotedLineEnd searches again from the line's beginning. Quotes in
            // a comment have no such effect.
            const bool quoted = *from != '#' && std::memchr(from, '"', static_cast<std::size_t>(eol - from));
            if (quoted) {
                QuoteState state = QuoteState::FieldStart;
                // On null, start stays where it is, and the line is scanned again from its
                // beginning once more has been read, with state and breaks new.
                eol = QuotedLineEnd(from, buffer + filled, state, breaks);
                if (eol == nullptr) {
                    break;  // it goes on past what is held
                }
            }
            take(eol, breaks, quoted);
        }
        if (atEnd) {
            if (start < filled) {  // the last line, without a line end
                char* const from = buffer + start;
                std::uint64_t breaks = 0;
                const bool quoted = quoting && *from != '#' && std::memchr(from, '"', filled - start);
                QuoteState state = QuoteState::FieldStart;
                // Called for the state it leaves: Quoted at the end of the input means that the
                // quote was not closed, while QuoteSeen means that the last byte closed it.
                if (quoted && (QuotedLineEnd(from, buffer + filled, state, breaks), state == QuoteState::Quoted)) {
                    Drain();
                    message = Unclosed(lineCount + 1);
                    stopped = true;
                    break;
                }
                // end and eolEnd are equal, so no line end is added to the output.
                Queue(from, buffer + filled, buffer + filled, breaks, quoted);
            }
            Drain();
            break;
        }
        Drain();  // the queued lines point into the buffer
        // No line ended in a full buffer. If start were above 0, moving the rest to the front
        // would make room instead.
        if (begun && start == 0 && filled == InputBufferSize) {
            if (!LongLine(buffer, filled, start, atEnd, reader, context, message)) {
                stopped = true;
                break;
            }
            continue;
        }
        std::memmove(buffer, buffer + start, filled - start);
        filled -= start;
        start = 0;
        // At least one byte of room is asked for: a full buffer either had bytes taken from its
        // front or went to LongLine. So 0 can be taken for the end of the input.
        const long long n = reader(context, buffer + filled, InputBufferSize - filled, message);
        if (n < 0) {
            // The lines before the failure are written; the partial one is not.
            NotReadAfter(message, lineCount);
            stopped = true;
            break;
        }
        atEnd = n == 0;
        filled += static_cast<std::size_t>(n);
    }
    // Waits for the thread, so that a failure of the last block counts in the result. A failed
    // output does not set message here.
    output.Settle();
    return !stopped && !output.Failed();
}

// A line that fills the whole buffer without a line end: its fields are
// taken from the buffer, and the rest of it is streamed through.
bool Converter::LongLine(char* buffer, std::size_t& filled, std::size_t& start, bool& atEnd, InputReader reader,
                         void* context, std::string& message)
{
    Line line{};
    line.begin = buffer;
    line.end = buffer + filled;
    line.eolEnd = line.end;
    line.number = ++lineCount;
    const bool append = options.conversion == Conversion::Append;
    const bool comment = *buffer == '#';
    // With a delimiter, line ends inside quotes wherever they come.
    const bool quoting = options.delimiter != 0 && !comment;
    line.quoted = quoting && std::memchr(buffer, '"', filled) != nullptr;
    std::string suffix;  // what goes before the line end
    std::size_t from = 0;  // the held bytes from here on are streamed unchanged

    if (comment) {
        // passed through
    } else if (headerPending) {
        headerPending = false;
        if (append) {
            suffix = {separator, 'N'};
        }
    } else {
        const char* found[3][2];
        double values[3];
        bool parsed[3];
        FindFields(line.begin, line.end, false, line.quoted, found, values, parsed);
        double a = 0.0;
        double b = 0.0;
        double h = 0.0;
        ParseLine(line, found, values, parsed, a, b, h);
        // A field not found may still come later in the line, so TooLong replaces the reason
        // ParseLine gave, such as Missing.
        bool whole = true;
        for (int k = 0; k < 3; ++k) {
            whole = whole && (wanted[k] == 0 || found[k][0] != nullptr);
        }
        if (!whole) {
            line.kind = Kind::Failed;
            line.reason = Reason::TooLong;
        }
        PointResult r{PointStatus::Outside, 0.0};
        if (line.kind == Kind::Convert) {
            r = model.Evaluate(a, b);
            if (r.status != PointStatus::Height) {
                line.kind = Kind::Failed;
                line.reason = NoHeight(r.status);
            }
        }
        if (line.kind == Kind::Failed) {
            Report(line);
        }
        char text[FixedRoom];
        std::size_t length = 3;
        if (line.kind == Kind::Convert) {
            length = FormatValue(Converted(r.metres, h), text);
        } else {
            std::memcpy(text, "nan", 3);
        }
        // A height within the buffer is replaced on the spot. Otherwise the value must wait in
        // suffix until the line end turns up, perhaps many blocks later.
        if (!append && line.fieldBegin != nullptr) {
            output.Put(buffer, static_cast<std::size_t>(line.fieldBegin - buffer));
            output.Put(text, length);
            from = static_cast<std::size_t>(line.fieldEnd - buffer);
        } else {
            suffix.assign(1, separator);
            suffix.append(text, length);
        }
    }

    // Stream [from, ...) up to the line end; a CR at the end of a block is
    // held back until the next byte shows whether it begins CR LF.
    QuoteState state = QuoteState::FieldStart;
    std::uint64_t breaks = 0;
    if (quoting) {
        // Brings the quote state up to from, for the bytes already dealt with: behind a height in
        // quotes it is Quoted, with the closing quote still to come.
        QuotedLineEnd(buffer, buffer + from, state, breaks);  // no line end there: it is a long line
    }
    bool heldCr = false;
    std::size_t pos = from;
    for (;;) {
        const char* const eol =
            quoting ? QuotedLineEnd(buffer + pos, buffer + filled, state, breaks)
                    : static_cast<const char*>(std::memchr(buffer + pos, lineEnd, filled - pos));
        if (eol != nullptr) {
            const char* end = eol;  // [end, eol] is the line end
            bool crlf = false;      // a held CR and LF
            if (lineEnd == '\n') {
                // The CR is in this block: step back, so that the suffix goes before CR LF.
                if (end > buffer + pos && end[-1] == '\r') {
                    --end;
                } else if (end == buffer + pos && heldCr) {
                    // The LF is the block's first byte and its CR was held: the CR is written
                    // after the suffix, just before the LF.
                    crlf = true;
                    heldCr = false;
                }
            }
            // This CR did not belong to the line end found, so it is part of the line's text and
            // goes out first.
            if (heldCr) {
                output.Put("\r", 1);
            }
            output.Put(buffer + pos, static_cast<std::size_t>(end - (buffer + pos)));
            output.Put(suffix.data(), suffix.size());
            if (crlf) {
                output.Put("\r", 1);
            }
            output.Put(end, static_cast<std::size_t>(eol + 1 - end));
            output.LineDone();
            start = static_cast<std::size_t>(eol + 1 - buffer);
            lineCount += breaks;
            breakCount += breaks;
            return true;
        }
        if (heldCr && filled > pos) {
            output.Put("\r", 1);
            heldCr = false;
        }
        std::size_t end = filled;
        if (lineEnd == '\n' && end > pos && buffer[end - 1] == '\r') {
            --end;
            heldCr = true;
        }
        output.Put(buffer + pos, end - pos);
        if (output.Failed()) {
            // true does not mean success here: the loop in Run sees the failed output and stops.
            start = filled = 0;
            return true;
        }
        // The whole buffer may be overwritten: its bytes are out, but for a CR that heldCr
        // remembers, and the pointers in line are no longer used.
        const long long n = reader(context, buffer, InputBufferSize, message);
        pos = 0;
        start = 0;
        filled = n > 0 ? static_cast<std::size_t>(n) : 0;
        if (n <= 0) {
            atEnd = true;
            if (n < 0) {
                NotReadAfter(message, line.number - 1);
                return false;
            }
            if (state == QuoteState::Quoted) {
                message = Unclosed(line.number);
                return false;
            }
            // No LF came, so the CR is text and goes before the suffix.
            if (heldCr) {
                output.Put("\r", 1);
            }
            output.Put(suffix.data(), suffix.size());
            output.LineDone();
            lineCount += breaks;
            breakCount += breaks;
            return true;
        }
    }
}

}  // namespace geoidcalc::detail

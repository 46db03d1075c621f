/*
 * Copies text lines from a reader to a writer, with the geoid height N of each point appended or
 * its height field converted by N. Run cuts the input buffer into queued lines; each batch goes
 * through Parse, which packs the points, Evaluate, which fills results, and Emit, which writes the
 * lines in input order. Queued lines are pointers into the input buffer, so a batch must be
 * written out before that buffer moves or refills. A line that overfills the buffer goes through
 * LongLine instead. Output collects the bytes and may hand blocks to a second thread, one at a
 * time.
 */
#include "Converter.hpp"

#include "geoid/Degrees.hpp"
#include "io/PlainDecimal.hpp"

#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>

namespace {

// Indexed by role: 0 latitude, 1 longitude, 2 height, the order also used by wanted, found, values
// and reasonField.
constexpr const char* FieldNames[3] = {"latitude", "longitude", "height"};
constexpr std::size_t InputBufferSize = std::size_t{1} << 20;
constexpr int ShownFailures = 10;

// An optional '+' or '-', then what std::from_chars reads as a double, all
// of [begin, end); finite. Plain decimals take the program's fast road,
// which reads around the number: the lines lie in a buffer with ReadPadding
// bytes on either side.
static_assert(Converter::ReadPadding >= PlainLineBehind && Converter::ReadPadding >= PlainFieldReach);
inline bool ParseNumber(const char* begin, const char* end, double& value)
{
    // The scan is not told where the text ends, so only a number that stops exactly at end counts;
    // anything else is left to from_chars, which stays within [begin, end).
    if (begin != end && ScanPlainDecimal(begin, value) == end) {
        return true;
    }
    // from_chars takes no leading '+', so it is skipped here; the character after it must be
    // looked at as well, or +-5 would be read as -5.
    if (begin < end && *begin == '+') {
        ++begin;
        if (begin < end && *begin == '-') {
            return false;
        }
    }
    const auto [stop, ec] = std::from_chars(begin, end, value);
    return ec == std::errc() && stop == end && std::isfinite(value);
}

}  // namespace

Output::Output(Writer w, void* c, bool byLine, bool background)
    : writer(w), context(c), lineByLine(byLine), buffer(std::make_unique<char[]>(Capacity + Slack))
{
    // Output line by line gets no thread even when background is asked for. If the thread cannot
    // start, it stays not joinable, and Flush, WaitIdle and the destructor take that as the sign
    // to work without it.
    if (background && !byLine) {
        spare = std::make_unique<char[]>(Capacity + Slack);
        try {
            thread = std::thread([this] { Work(); });
        } catch (const std::system_error&) {  // no thread to be had: written here
            spare.reset();
        }
    }
}

// A block already handed over is still written, because Work looks at pending before it stops.
// Bytes only held in buffer are not flushed here, so Settle has to come first, as at the end of
// Run.
Output::~Output()
{
    if (thread.joinable()) {
        {
            const std::lock_guard<std::mutex> lock(mutex);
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
        // The writer runs without the lock, but pending stays set until it returns: a waiting
        // Flush must not take the block for free and have it refilled while it is being written.
        lock.unlock();
        Write(data, size);
        lock.lock();
        pending = nullptr;
        changed.notify_all();
    }
}

// After the first failure later blocks no longer reach the writer, so message stays that of the
// first. It is filled before failed is stored with release order, so a thread that reads failed
// with acquire order can read the text too.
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

bool Output::Flush()
{
    if (used > 0 && !Failed()) {
        if (thread.joinable()) {
            // The earlier block must be finished first: spare is its memory, and the swap below
            // makes it the buffer to fill next. The worker uses only the pointer in pending, which
            // the swap does not change.
            WaitIdle();
            {
                const std::lock_guard<std::mutex> lock(mutex);
                pending = buffer.get();
                pendingSize = used;
            }
            changed.notify_all();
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

Converter::Converter(const Options& o, const GridEvaluator& e, Output& out, std::FILE* m)
    : options(o), evaluator(e), output(out), messages(m)
{
    // Field numbers start at 1; 0 marks a role as not wanted, here the height when N is appended.
    // lastWanted lets FindFields stop early: with latitude in field 2, longitude in 1 and no
    // height, it looks at two fields of a line, however many follow.
    wanted[0] = o.latField;
    wanted[1] = o.lonField;
    wanted[2] = o.conversion == Conversion::Append ? 0 : o.heightField;
    lastWanted = std::max(std::max(wanted[0], wanted[1]), wanted[2]);
    separator = o.delimiter != 0 ? o.delimiter : ' ';
}

// Needs a free slot, which Run keeps by draining as soon as Full() holds. Header, blank and
// comment lines are numbered too, so the numbers in messages are those of the input.
void Converter::Queue(const char* begin, const char* end, const char* eolEnd)
{
    Line& line = lines[queued++];
    line.begin = begin;
    line.end = end;
    line.eolEnd = eolEnd;
    line.number = ++lineCount;
}

// complete is false for the held start of an overlong line: a field touching end may then continue
// in bytes not yet read, and is left null like a missing one. values[k] means something only where
// parsed[k] is set.
void Converter::FindFields(const char* begin, const char* end, bool complete, const char* found[3][2],
                           double values[3], bool parsed[3]) const
{
    for (int k = 0; k < 3; ++k) {
        found[k][0] = found[k][1] = nullptr;
        parsed[k] = false;
    }
    const auto role = [&](int field) { return field == wanted[0] ? 0 : field == wanted[1] ? 1 : field == wanted[2] ? 2 : -1; };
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
            const int k = role(field);
            if (k >= 0) {
                // A plain number read on the way, its end the field's.
                double v = 0.0;
                const char* e = ScanPlainDecimal(p, v);
                // The scan can run past end, into bytes left from an earlier read after a last
                // line without a line end, so e is checked against end. In 45.5x no blank follows
                // the number, and the whole token is taken as text below, to be refused by
                // ParseNumber.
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
    const char d = options.delimiter;
    for (int field = 1; field <= lastWanted; ++field) {
        const char* stop = static_cast<const char*>(std::memchr(p, d, static_cast<std::size_t>(end - p)));
        const bool last = stop == nullptr;
        if (last) {
            stop = end;
        }
        const int k = role(field);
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

// Stops at the first fault in the order latitude, longitude, height; a, b and h are set only once
// the wanted numbers have all been read. The height field's bounds are stored before any check, so
// that a failed line can still have its height replaced by nan.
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
        } else if (!ParseNumber(found[k][0], found[k][1], values[k])) {
            line.kind = Kind::Failed;
            line.reason = Reason::NotNumber;
            line.reasonField = k;
            line.textBegin = found[k][0];
            line.textEnd = found[k][1];
            return;
        }
    }
    a = values[0];
    b = values[1];
    h = values[2];
    if (options.radians) {
        a = DegreesFromRadians(a);
        b = DegreesFromRadians(b);
    }
    if (!(a >= -90.0 && a <= 90.0)) {
        line.kind = Kind::Failed;
        line.reason = Reason::Latitude;
        line.reasonField = 0;
        line.textBegin = found[0][0];
        line.textEnd = found[0][1];
    }
}

// Points are packed: a failed line leaves points unchanged, and the next line overwrites its slot.
// For a comment, a good line, a bad one and a good one, the good ones get points 0 and 1, and Emit
// finds their results by that index.
void Converter::Parse()
{
    points = 0;
    for (int i = 0; i < queued; ++i) {
        Line& line = lines[i];
        line.fieldBegin = nullptr;
        if (line.number == 1 && options.header) {
            line.kind = Kind::Header;
            continue;
        }
        const char* p = line.begin;
        while (p < line.end && IsBlank(*p)) {
            ++p;
        }
        // A '#' counts only in the first column; after blanks it is part of a data line. The empty
        // line is tested first, which keeps *line.begin within the line.
        if (p == line.end || *line.begin == '#') {
            line.kind = Kind::Pass;
            continue;
        }
        const char* found[3][2];
        double values[3];
        bool parsed[3];
        FindFields(line.begin, line.end, true, found, values, parsed);
        ParseLine(line, found, values, parsed, lat[points], lon[points], height[points]);
        if (line.kind == Kind::Convert) {
            line.point = points++;
        }
    }
}

void Converter::Evaluate()
{
    evaluator.EvaluateManyGlobe(static_cast<std::size_t>(points), lat, lon, results);
}

std::size_t Converter::FormatValue(double value, char* out) const
{
    // The fast road: value · 10^decimals below 2^40 is the product rounded
    // by at most 2^-13; when that product lies more than 2^-11 from a
    // half-integer, the exact value rounds to the same integer, whose digits
    // are then the correctly rounded ones. Otherwise (near a tie, or large)
    // std::to_chars decides.
    static constexpr double Scale[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
    const int d = options.decimals;
    if (d <= 9) {
        // With 3 decimals 47.1234 gives 47123.4, n = 47123 and the text 47.123; 9.9996 gives
        // 9999.6, n = 10000 and the text 10.000, the carry coming from the integer.
        const double scaled = std::fabs(value * Scale[d]);
        if (scaled < 1099511627776.0) {  // 2^40
            const double whole = std::floor(scaled);
            const double fraction = scaled - whole;  // exact
            if (std::fabs(fraction - 0.5) > 1.0 / 2048) {
                std::uint64_t n = static_cast<std::uint64_t>(whole) + (fraction > 0.5 ? 1 : 0);
                char digits[24];
                int count = 0;
                // Digits are made last first. The d decimals are written even when n has run out,
                // and the loop after them adds at least one digit, so n = 5 with d = 3 becomes
                // 0.005.
                for (int k = 0; k < d; ++k) {
                    digits[count++] = static_cast<char>('0' + n % 10);
                    n /= 10;
                }
                do {
                    digits[count++] = static_cast<char>('0' + n % 10);
                    n /= 10;
                } while (n != 0);
                char* p = out;
                if (std::signbit(value)) {
                    *p++ = '-';
                }
                for (int k = count - 1; k >= 0; --k) {
                    *p++ = digits[k];
                    if (k == d && d > 0) {
                        *p++ = '.';
                    }
                }
                return static_cast<std::size_t>(p - out);
            }
        }
    }
    const auto r = std::to_chars(out, out + 400, value, std::chars_format::fixed, d);
    return static_cast<std::size_t>(r.ptr - out);
}

// The converted value of a line whose N is n: n itself, h - n or h + n.
void Converter::PutValue(double n, double h)
{
    const double value = options.conversion == Conversion::Append        ? n
                         : options.conversion == Conversion::Orthometric ? h - n
                                                                         : h + n;
    char* text = output.Room(400);
    output.Commit(FormatValue(value, text));
}

// Failures are all counted, but only the first ShownFailures are printed. The quoted text is cut
// to 40 bytes, and bytes outside printable ASCII become '?', so control characters in the input do
// not get into the messages.
void Converter::Report(const Line& line)
{
    ++failureCount;
    if (failureCount > ShownFailures || messages == nullptr) {
        return;
    }
    const int field = wanted[line.reasonField];
    std::string shown;
    if (line.reason == Reason::NotNumber || line.reason == Reason::Latitude) {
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
    case Reason::Latitude:
        std::fprintf(messages, "geoidheight: line %llu: latitude %s%s is beyond +-90 degrees\n", number,
                     shown.c_str(), options.radians ? " (radians)" : "");
        break;
    case Reason::NoData:
        std::fprintf(messages, "geoidheight: line %llu: no height: the grid has no data next to the point\n", number);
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
    static constexpr char Nan[] = "nan";
    for (int i = 0; i < queued; ++i) {
        Line& line = lines[i];
        switch (line.kind) {
        case Kind::Pass:
            output.Put(line.begin, static_cast<std::size_t>(line.eolEnd - line.begin));
            break;
        case Kind::Header:
            if (options.conversion == Conversion::Append) {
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
            // A line that parsed can still fail here, for want of grid data. reasonField is set as
            // well because Report indexes wanted with it whatever the reason.
            if (ok && results[line.point].status != PointStatus::Height) {
                ok = false;
                line.reason = Reason::NoData;
                line.reasonField = 0;
            }
            if (!ok) {
                Report(line);
            }
            // The pieces come from the input buffer, which has room to read
            // past them (ReadPadding).
            const bool replace = options.conversion != Conversion::Append && line.fieldBegin != nullptr;
            const char* cut = replace ? line.fieldBegin : line.end;
            output.PutPadded(line.begin, static_cast<std::size_t>(cut - line.begin));
            if (!replace) {
                output.Put(&separator, 1);
            }
            if (ok) {
                PutValue(results[line.point].metres, height[line.point]);
            } else {
                output.Put(Nan, 3);
            }
            const char* rest = replace ? line.fieldEnd : line.end;
            output.PutPadded(rest, static_cast<std::size_t>(line.eolEnd - rest));
            break;
        }
        }
        output.LineDone();
    }
    queued = 0;
    points = 0;
}

bool Converter::Run(InputReader reader, void* context, std::string& message)
{
    // Padding on both sides for the number reader's look behind and ahead.
    std::unique_ptr<char[]> owned = std::make_unique<char[]>(InputBufferSize + 2 * ReadPadding);
    char* buffer = owned.get() + ReadPadding;
    std::size_t filled = 0;
    std::size_t start = 0;
    bool atEnd = false;
    bool readFailed = false;
    while (!output.Failed()) {
        // The complete lines held.
        while (start < filled) {
            char* const from = buffer + start;
            char* const lf = static_cast<char*>(std::memchr(from, '\n', filled - start));
            if (lf == nullptr) {
                break;
            }
            // A CR belongs to the line end only directly before the LF. end leaves it out, so that
            // an appended value comes before it, and eolEnd keeps it for copying.
            const char* end = lf > from && lf[-1] == '\r' ? lf - 1 : lf;
            Queue(from, end, lf + 1);
            start = static_cast<std::size_t>(lf + 1 - buffer);
            if (Full()) {
                Drain();
            }
        }
        if (atEnd) {
            if (start < filled) {  // the last line, without a line end
                Queue(buffer + start, buffer + filled, buffer + filled);
            }
            Drain();
            break;
        }
        Drain();  // the queued lines point into the buffer
        // A full buffer without a line end leaves no room to read more, and an answer of 0 to a
        // request for 0 bytes could not be told from the end of input.
        if (start == 0 && filled == InputBufferSize) {
            LongLine(buffer, filled, start, atEnd, reader, context, message, readFailed);
            if (readFailed) {
                break;
            }
            continue;
        }
        std::memmove(buffer, buffer + start, filled - start);
        filled -= start;
        start = 0;
        const long long n = reader(context, buffer + filled, InputBufferSize - filled, message);
        if (n < 0) {
            readFailed = true;
            // The lines before the failure are written; the partial one is not.
            break;
        }
        atEnd = n == 0;
        filled += static_cast<std::size_t>(n);
    }
    // Waits for a block still being written in the background, so that its failure is part of the
    // result below.
    output.Settle();
    return !readFailed && !output.Failed();
}

// A line that fills the whole buffer without a line end: its fields are
// taken from the buffer, and the rest of it is streamed through.
void Converter::LongLine(char* buffer, std::size_t& filled, std::size_t& start, bool& atEnd, InputReader reader,
                         void* context, std::string& message, bool& readFailed)
{
    Line line{};
    line.begin = buffer;
    line.end = buffer + filled;
    line.eolEnd = line.end;
    line.number = ++lineCount;
    const bool append = options.conversion == Conversion::Append;
    std::string suffix;  // what goes before the line end
    std::size_t from = 0;  // the held bytes from here on are streamed unchanged

    if (line.number == 1 && options.header) {
        if (append) {
            suffix = {separator, 'N'};
        }
    } else if (*buffer == '#') {
        // passed through
    } else {
        const char* found[3][2];
        double values[3];
        bool parsed[3];
        FindFields(line.begin, line.end, false, found, values, parsed);
        double a = 0.0;
        double b = 0.0;
        double h = 0.0;
        ParseLine(line, found, values, parsed, a, b, h);
        // An absent field may lie in the part not yet read, so TooLong replaces whatever ParseLine
        // found, even a bad number in an earlier field.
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
            r = evaluator.EvaluateGlobe(a, b);
            if (r.status != PointStatus::Height) {
                line.kind = Kind::Failed;
                line.reason = Reason::NoData;
            }
        }
        // Reported before any streaming, since the text shown lies in the buffer that the reader
        // will overwrite.
        if (line.kind == Kind::Failed) {
            Report(line);
        }
        char text[400];
        std::size_t length = 3;
        if (line.kind == Kind::Convert) {
            const double value = append ? r.metres
                                 : options.conversion == Conversion::Orthometric ? h - r.metres
                                                                                 : h + r.metres;
            length = FormatValue(value, text);
        } else {
            std::memcpy(text, "nan", 3);
        }
        // A height field within the held bytes is replaced at once; a value to append waits in
        // suffix, as the line end may be many blocks away.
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
    bool heldCr = false;
    std::size_t pos = from;
    for (;;) {
        char* const lf = static_cast<char*>(std::memchr(buffer + pos, '\n', filled - pos));
        if (lf != nullptr) {
            // If one block ends in CR and the next begins with LF, the two are one line end and
            // suffix goes before both. If the next begins with x, the CR was text and is written
            // ahead of the block.
            const char* end = lf;
            bool crlf = false;
            if (end > buffer + pos && end[-1] == '\r') {
                --end;
                crlf = true;
            } else if (end == buffer + pos && heldCr) {
                crlf = true;
                heldCr = false;
            }
            if (heldCr) {
                output.Put("\r", 1);
            }
            output.Put(buffer + pos, static_cast<std::size_t>(end - (buffer + pos)));
            output.Put(suffix.data(), suffix.size());
            output.Put(crlf ? "\r\n" : "\n", crlf ? 2 : 1);
            output.LineDone();
            start = static_cast<std::size_t>(lf + 1 - buffer);
            return;
        }
        if (heldCr && filled > pos) {
            output.Put("\r", 1);
            heldCr = false;
        }
        std::size_t end = filled;
        if (end > pos && buffer[end - 1] == '\r') {
            --end;
            heldCr = true;
        }
        output.Put(buffer + pos, end - pos);
        if (output.Failed()) {
            start = filled = 0;
            return;
        }
        const long long n = reader(context, buffer, InputBufferSize, message);
        pos = 0;
        start = 0;
        filled = n > 0 ? static_cast<std::size_t>(n) : 0;
        // With no line end to come, a held CR was text, and suffix closes the line without one
        // being added. Nothing is left in the buffer, so at the end of input Run finishes on
        // atEnd.
        if (n <= 0) {
            readFailed = n < 0;
            atEnd = true;
            if (heldCr) {
                output.Put("\r", 1);
            }
            output.Put(suffix.data(), suffix.size());
            output.LineDone();
            return;
        }
    }
}

#pragma once
// The conversion of geoidheight points: lines in, the same lines out with N
// appended or the height field replaced, a batch of lines at a time.
//
// Memory is bounded whatever the input: one input buffer (a line longer
// than it is streamed through, its fields taken from its first megabyte),
// one output buffer, and one batch of line records.

#include "points/Options.hpp"

#include "io/PointReader.hpp"
#include "model/Model.hpp"

#include <cstddef>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace geoidcalc::detail {

// Where the converted text goes: blocks of up to a megabyte handed to a
// writer, or each line at once when lineByLine is set (a terminal). With
// background set, a block is written by a thread of its own while the next
// one fills (two blocks in all), so that the system's copying overlaps the
// conversion.
class Output {
public:
    // Writes all of data, or returns false with the reason in message.
    using Writer = bool (*)(void* context, const char* data, std::size_t size, std::string& message);

    Output(Writer writer, void* context, bool lineByLine, bool background = false);
    ~Output();
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    void Put(const char* data, std::size_t size)
    {
        if (size <= Capacity - used) {
            std::memcpy(buffer.get() + used, data, size);
            used += size;
        } else {
            PutLarge(data, size);
        }
    }
    // Room for size bytes written at the pointer returned, then Commit.
    char* Room(std::size_t size)
    {
        if (size > Capacity - used) {
            Flush();
        }
        return buffer.get() + used;
    }
    void Commit(std::size_t size) { used += size; }
    void LineDone()
    {
        if (lineByLine) {
            Flush();
        }
    }
    // Hands the block held to the writer (in the background: waits only
    // for the block before it).
    bool Flush();
    // Flush, and waits until everything is written.
    bool Settle();
    bool Failed() const { return failed.load(std::memory_order_acquire); }
    // After a failure, once settled.
    const std::string& FailureMessage() const { return message; }

    static constexpr std::size_t Capacity = std::size_t{1} << 20;
    static constexpr std::size_t Slack = 32;  // writable beyond Capacity: short pieces go in as Slack bytes

private:
    void PutLarge(const char* data, std::size_t size);
    void Write(const char* data, std::size_t size);  // on this thread
    void WaitIdle();
    void Work();

    Writer writer;
    void* context;
    bool lineByLine;
    std::atomic<bool> failed{false};
    std::string message;
    std::unique_ptr<char[]> buffer;
    std::size_t used = 0;
    // The background writer: the block it is given, and the one this thread fills.
    std::unique_ptr<char[]> spare;
    std::mutex mutex;
    std::condition_variable changed;
    const char* pending = nullptr;
    std::size_t pendingSize = 0;
    bool stopping = false;
    std::thread thread;
};

// Reads up to size bytes into data: the count, 0 at the end, -1 on failure
// (with the reason in message).
using InputReader = long long (*)(void* context, char* data, std::size_t size, std::string& message);

class Converter {
public:
    Converter(const Options& options, const Model& model, Output& output, std::FILE* messages);

    // The whole input, named inputName in messages: true when it was read to
    // its end (lines that were not converted are counted in Failures), false
    // on a write failure (output.Failed()) or when the input stopped the run:
    // a read failure, UTF-16 text, a quoted field never closed (message says
    // which, and where).
    bool Run(InputReader reader, void* context, const std::string& inputName, std::string& message);

    // The lines read (a quoted line break begins a new line) and those of
    // them converted, each counted at its first line.
    std::uint64_t Lines() const { return lineCount - breakCount; }
    std::uint64_t Failures() const { return failureCount; }

    // The stages of a batch, for Run and for measuring them one by one:
    // Queue keeps a complete line (content [begin, end), its line end up to
    // eolEnd; the bytes must stay until Emit, and ReadPadding bytes before
    // begin and after eolEnd must be readable; breaks: the line ends inside
    // its quoted fields, quoted: it holds a quote), Parse reads the fields of the
    // queued lines, Evaluate computes their N, Emit writes them out and
    // empties the queue.
    static constexpr int BatchLines = 256;
    static constexpr std::size_t ReadPadding = 64;
    bool Full() const { return queued == BatchLines; }
    void Queue(const char* begin, const char* end, const char* eolEnd, std::uint64_t breaks = 0, bool quoted = false);
    void Parse();
    void Evaluate();
    void Emit();
    // Forgets the queued lines unwritten (for measuring the stages alone).
    void Clear()
    {
        queued = 0;
        points = 0;
    }
    void Drain()
    {
        Parse();
        Evaluate();
        Emit();
    }

private:
    enum class Kind : unsigned char { Pass, Header, Convert, Failed };
    enum class Reason : unsigned char {
        None, Missing, NotNumber, OutOfRange, Latitude, Radians, NoData, Outside, TooLong
    };
    // Why a point the model gives no height is not converted: a window with
    // no-data nodes, or no grid that covers the point.
    static Reason NoHeight(PointStatus status)
    {
        return status == PointStatus::NoData ? Reason::NoData : Reason::Outside;
    }
    struct Line {
        const char* begin;
        const char* end;
        const char* eolEnd;
        const char* fieldBegin;  // the height field (converting), else nullptr
        const char* fieldEnd;
        const char* textBegin;  // the field a failure names
        const char* textEnd;
        std::uint64_t number;  // of its first line
        Kind kind;
        bool quoted;  // a quote in it (with a delimiter): fields are split around quotes
        Reason reason;
        int reasonField;
        int point;  // index into the point arrays (Convert)
    };
    // The wanted fields of [begin, end): begin and end of field k (lat, lon,
    // height) in found[k] (nullptr when the line has fewer fields), and its
    // value in values[k] where parsed[k] says it was read on the way. With
    // complete false the line goes on past end, so a field that reaches end
    // is not whole and counts as absent.
    void FindFields(const char* begin, const char* end, bool complete, bool quoted, const char* found[3][2],
                    double values[3], bool parsed[3]) const;
    // The same with a delimiter, where a field that begins with a quote runs
    // to its closing quote (a doubled quote stands for one): the found text
    // of a quoted field lies between its quotes.
    int Role(int field) const
    {
        return field == wanted[0] ? 0 : field == wanted[1] ? 1 : field == wanted[2] ? 2 : -1;
    }
    void FindQuotedFields(const char* begin, const char* end, bool complete, const char* found[3][2]) const;
    // A line's fields to a point or a failure.
    void ParseLine(Line& line, const char* found[3][2], const double values[3], const bool parsed[3], double& lat,
                   double& lon, double& height) const;
    // Latitude a and longitude b as read to degrees (from radians with
    // --radians), checked: Reason::None, or why the line gets no height,
    // with the field that says so (0 or 1) in field.
    Reason Placed(double& a, double& b, int& field) const;
    // The common line read in one pass: plain numbers (ReadPlainField)
    // separated by white space. true with the point set (and the height
    // field's place in line); false for any other line, which FindFields
    // and ParseLine then read from its start.
    bool PlainLine(Line& line, double& a, double& b, double& h) const;
    // PlainLine when the fields wanted are the first ones, in order.
    template <int Fields>
    bool OrderedLine(Line& line, double& a, double& b, double& h) const;
    template <int Decimals>
    void EmitLines();
    void Report(const Line& line);
    std::size_t FormatValue(double value, char* out) const;
    // The converted value of a line whose N is n: n itself, h - n or h + n.
    static double Converted(Conversion conversion, double n, double h)
    {
        return conversion == Conversion::Append        ? n
               : conversion == Conversion::Orthometric ? h - n
                                                       : h + n;
    }
    double Converted(double n, double h) const { return Converted(options.conversion, n, h); }
    void PutValue(double n, double h);
    // How the input begins, decided once enough of it is held (false: read
    // more; final: no more to come for the decision): its byte-order mark,
    // as the batch program's reader tells it; then the line end of its
    // first line: LF (or CR LF), or CR alone when it comes without LF.
    static bool MarkOf(const char* data, std::size_t size, bool final, ByteOrderMark& mark);
    bool DecideLineEnd(const char* data, std::size_t size, bool atEnd, bool full);
    // Where the line that begins at p ends with a delimiter, quotes seen:
    // its line end byte outside quotes in [p, end), or nullptr, with state
    // kept for the bytes that follow and breaks counting the line ends
    // passed inside quotes.
    enum class QuoteState : unsigned char { FieldStart, Unquoted, Quoted, QuoteSeen };
    const char* QuotedLineEnd(const char* p, const char* end, QuoteState& state, std::uint64_t& breaks) const;
    // false: stopped (a read failure or a quote never closed, message set).
    bool LongLine(char* buffer, std::size_t& filled, std::size_t& start, bool& atEnd, InputReader reader,
                  void* context, std::string& message);
    std::string Unclosed(std::uint64_t line) const;

    const Options& options;
    const Model& model;
    Output& output;
    std::FILE* messages;
    int wanted[3];  // field numbers of latitude, longitude, height (0: not read)
    int lastWanted;
    bool plainLines;          // no delimiter, and the wanted fields among the first few:
    bool ordered;             // ... and they are fields 1, 2 (and 3): OrderedLine
    bool heightRead;          // field 3 among them
    signed char roles[8];     // PlainLine takes roles[field], Role(field) for field < 8
    char separator;  // what goes before an appended field
    char lineEnd = '\n';  // or '\r' in a file whose lines end in CR alone
    bool headerPending;  // --header, and no line yet but empty ones and comments
    std::string inputName;

    Line lines[BatchLines];
    int queued = 0;
    int points = 0;
    double lat[BatchLines];
    double lon[BatchLines];
    double height[BatchLines];
    PointResult results[BatchLines];
    std::uint64_t lineCount = 0;   // as a text editor counts them
    std::uint64_t breakCount = 0;  // of which begun inside quotes
    std::uint64_t failureCount = 0;
};

}  // namespace geoidcalc::detail

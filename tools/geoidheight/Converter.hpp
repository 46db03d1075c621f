#pragma once
// The conversion of geoidheight points: lines in, the same lines out with N
// appended or the height field replaced, a batch of lines at a time.
//
// Memory is bounded whatever the input: one input buffer (a line longer
// than it is streamed through, its fields taken from its first megabyte),
// one output buffer, and one batch of line records.

#include "Options.hpp"

#include "geoid/Evaluator.hpp"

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
    // size bytes at data, of which 32 may be read whatever size is: short
    // pieces are copied as 32 bytes in one go.
    void PutPadded(const char* data, std::size_t size)
    {
        if (size <= Slack && used + size <= Capacity) {
            std::memcpy(buffer.get() + used, data, Slack);
            used += size;
        } else {
            Put(data, size);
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
    static constexpr std::size_t Slack = 32;  // beyond Capacity, for PutPadded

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
    Converter(const Options& options, const GridEvaluator& evaluator, Output& output, std::FILE* messages);

    // The whole input: true when it was read to its end (lines that were not
    // converted are counted in Failures), false on a read failure (message
    // set) or a write failure (output.Failed()).
    bool Run(InputReader reader, void* context, std::string& message);

    std::uint64_t Lines() const { return lineCount; }
    std::uint64_t Failures() const { return failureCount; }

    // The stages of a batch, for Run and for measuring them one by one:
    // Queue keeps a complete line (content [begin, end), its line end up to
    // eolEnd; the bytes must stay until Emit, and ReadPadding bytes before
    // begin and after eolEnd must be readable), Parse reads the fields of the
    // queued lines, Evaluate computes their N, Emit writes them out and
    // empties the queue.
    static constexpr int BatchLines = 256;
    static constexpr std::size_t ReadPadding = 64;
    bool Full() const { return queued == BatchLines; }
    void Queue(const char* begin, const char* end, const char* eolEnd);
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
    enum class Reason : unsigned char { None, Missing, NotNumber, Latitude, NoData, TooLong };
    struct Line {
        const char* begin;
        const char* end;
        const char* eolEnd;
        const char* fieldBegin;  // the height field (converting), else nullptr
        const char* fieldEnd;
        const char* textBegin;  // the field a failure names
        const char* textEnd;
        std::uint64_t number;
        Kind kind;
        Reason reason;
        int reasonField;
        int point;  // index into the point arrays (Convert)
    };
    // The wanted fields of [begin, end): begin and end of field k (lat, lon,
    // height) in found[k] (nullptr when the line has fewer fields), and its
    // value in values[k] where parsed[k] says it was read on the way. With
    // complete false the line goes on past end, so a field that reaches end
    // is not whole and counts as absent.
    void FindFields(const char* begin, const char* end, bool complete, const char* found[3][2], double values[3],
                    bool parsed[3]) const;
    // A line's fields to a point or a failure.
    void ParseLine(Line& line, const char* found[3][2], const double values[3], const bool parsed[3], double& lat,
                   double& lon, double& height) const;
    void Report(const Line& line);
    std::size_t FormatValue(double value, char* out) const;
    // The converted value of a line whose N is n: n itself, h - n or h + n.
    void PutValue(double n, double h);
    void LongLine(char* buffer, std::size_t& filled, std::size_t& start, bool& atEnd, InputReader reader,
                  void* context, std::string& message, bool& readFailed);

    const Options& options;
    const GridEvaluator& evaluator;
    Output& output;
    std::FILE* messages;
    int wanted[3];  // field numbers of latitude, longitude, height (0: not read)
    int lastWanted;
    char separator;  // what goes before an appended field

    Line lines[BatchLines];
    int queued = 0;
    int points = 0;
    double lat[BatchLines];
    double lon[BatchLines];
    double height[BatchLines];
    PointResult results[BatchLines];
    std::uint64_t lineCount = 0;
    std::uint64_t failureCount = 0;
};

#pragma once
// The result file "output.usr": one line per result, made of three spaces,
// the height in metres with six significant digits, and CR LF, on every
// platform.

#include "io/ResultNumber.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace geoidcalc::detail {

// The process's output stream on the result file. Detached until OpenResultFile,
// failed (every line dropped) after a failed attach or write, detached again
// after CloseResultFile. Each line reaches the operating system in one write
// request; nothing is buffered across lines.
class ResultStream {
public:
    ResultStream() = default;
    ~ResultStream();
    ResultStream(const ResultStream&) = delete;
    ResultStream& operator=(const ResultStream&) = delete;

    // Forgets the records of an earlier run (detaching first if need be).
    void Reset();
    // Attaches a descriptor open for appending (the stream owns it), or,
    // for a descriptor < 0, records why it could not be opened.
    void Attach(int descriptor, int openError);
    // Another run holds the file: nothing is attached and every line dropped.
    void MarkInUse()
    {
        inUse = true;
        failed = true;
    }
    // Writes one whole line; a failed or short write sets the failed state
    // and keeps the unwritten rest for one more try at Detach.
    void WriteLine(const char* bytes, std::size_t size);
    // Tries the kept rest once more, then closes.
    void Detach();

    // Why results were lost in this run, or empty; one line per cause.
    bool inUse = false;         // another run holds the file: nothing was done
    std::string emptyFailure;   // "output.usr" could not be emptied
    std::string attachFailure;  // could not be opened for appending
    std::string writeFailure;   // a write failed
    std::string fileName;       // for the messages
    std::int64_t linesRequested = 0;
    std::int64_t linesWritten = 0;

private:
    void Fail(std::string& reason, int code);
    bool Send(const char* bytes, std::size_t size, long first);

    int fd = -1;
    bool failed = false;
    char pending[ResultLineCapacity] = {};  // the unwritten rest of a line
    std::size_t pendingSize = 0;
};

extern ResultStream resultStream;

// Locks the result file fileName against a second run in the same folder,
// empties it (creating it if absent) and attaches resultStream to it for
// appending; its messages name it.
// When another run holds the lock, the file is left untouched and
// resultStream is failed and marked in use. Failures leave resultStream
// failed; nothing is thrown.
void OpenResultFile(const char* fileName);
// True when OpenResultFile found "output.usr" held by another run: this run
// must then touch no file.
bool ResultFileInUse();
// Appends the result line of value (FormatResultLine) as one write request.
void WriteResultLine(double value);
// WriteResultLine for values[0] to values[n - 1], in this order,
// n <= ResultLinesAtOnce: all n lines are formatted first (FormatResultLines),
// then written one request each.
inline constexpr int ResultLinesAtOnce = 256;
void WriteResultLines(const double* values, int n);
// Writes what is still pending and closes "output.usr".
void CloseResultFile();

// The lost-results messages of the result file, one per cause, each naming
// the file and the reason; none when every line of the run reached the file.
void CollectResultFileFailures(std::vector<std::string>& messages);

}  // namespace geoidcalc::detail

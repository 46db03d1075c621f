#include "io/ResultFile.hpp"

#include "io/ResultNumber.hpp"
#include "io/FileLock.hpp"
#include "io/SystemIo.hpp"

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace geoidcalc::detail {

ResultStream resultStream;

// ---------------------------------------------------------------------------
// The stream.

ResultStream::~ResultStream()
{
    Detach();
}

void ResultStream::Reset()
{
    Detach();
    failed = false;
    pendingSize = 0;  // a rest that even the last try at Detach could not write
    inUse = false;
    emptyFailure.clear();
    attachFailure.clear();
    writeFailure.clear();
    linesRequested = 0;
    linesWritten = 0;
}

void ResultStream::Fail(std::string& reason, int code)
{
    failed = true;
    if (reason.empty()) {
        reason = std::strerror(code);
    }
}

void ResultStream::Attach(int descriptor, int openError)
{
    if (descriptor < 0) {
        Fail(attachFailure, openError);
        return;
    }
    fd = descriptor;
}

// Hands a line to the operating system: one write request, unless the
// system takes only part of it (then the rest follows at once). first is
// what the first request returned. On failure the unwritten rest is kept in
// pending for one more try at Detach.
bool ResultStream::Send(const char* bytes, std::size_t size, long first)
{
    std::size_t done = 0;
    for (long n = first;; n = static_cast<long>(::write(fd, bytes + done, static_cast<unsigned>(size - done)))) {
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // A line's rest (a longer text's first bytes: its failure is
            // reported all the same).
            pendingSize = size - done < sizeof pending ? size - done : sizeof pending;
            std::memmove(pending, bytes + done, pendingSize);
            Fail(writeFailure, n < 0 ? errno : ENOSPC);
            return false;
        }
        done += static_cast<std::size_t>(n);
        if (done == size) {
            return true;
        }
    }
}

void ResultStream::WriteLine(const char* bytes, std::size_t size)
{
    ++linesRequested;
    if (failed || fd < 0) {
        return;
    }
    const auto first = static_cast<long>(::write(fd, bytes, static_cast<unsigned>(size)));
    if (first == static_cast<long>(size) || Send(bytes, size, first)) {  // nearly always the first
        ++linesWritten;
    }
}

void ResultStream::Detach()
{
    if (fd < 0) {
        return;
    }
    if (pendingSize > 0) {
        char rest[sizeof pending];
        const std::size_t size = pendingSize;
        std::memcpy(rest, pending, size);
        pendingSize = 0;
        if (Send(rest, size, static_cast<long>(::write(fd, rest, static_cast<unsigned>(size))))) {
            ++linesWritten;  // the rest of the line that failed has reached the file
        }
    }
    ::close(fd);
    fd = -1;
}

// ---------------------------------------------------------------------------
// The three operations on the result file.

void OpenResultFile(const char* fileName)
{
    resultStream.Reset();
    resultStream.fileName = fileName;
    // The lock comes first, on the descriptor that will write the lines, so
    // that a second run in this folder leaves the first run's file alone.
    // It is released when the descriptor is closed.
    const int descriptor = OpenFile(fileName, O_WRONLY | O_CREAT | O_APPEND);
    const int openError = errno;
    if (descriptor >= 0 && LockForRun(descriptor) == LockResult::Busy) {
        ::close(descriptor);
        resultStream.MarkInUse();
        return;
    }
    // Empty the file through a descriptor of its own, then write through the
    // appending one: every run starts from an empty file although the stream
    // appends.
    const int emptying = OpenFile(fileName, O_WRONLY | O_CREAT | O_TRUNC);
    if (emptying < 0) {
        resultStream.emptyFailure = std::strerror(errno);
    } else {
        ::close(emptying);
    }
    resultStream.Attach(descriptor, openError);
}

bool ResultFileInUse()
{
    return resultStream.inUse;
}

void WriteResultLine(double value)
{
    char line[ResultLineCapacity];
    const std::size_t size = FormatResultLine(line, value);
    resultStream.WriteLine(line, size);
}

void WriteResultLines(const double* values, int n)
{
    char lines[ResultLinesAtOnce][ResultLineCapacity];
    std::size_t sizes[ResultLinesAtOnce];
    FormatResultLines(values, n, lines, sizes);
    for (int i = 0; i < n; ++i) {
        resultStream.WriteLine(lines[i], sizes[i]);
    }
}

void CloseResultFile()
{
    resultStream.Detach();
}

void CollectResultFileFailures(std::vector<std::string>& messages)
{
    const ResultStream& s = resultStream;
    const std::int64_t lost = s.linesRequested - s.linesWritten;
    const std::string& name = s.fileName;
    if (s.inUse) {
        messages.push_back(name + ": in use by another geoidcalc run in this folder; nothing written");
        return;
    }
    if (!s.attachFailure.empty()) {
        std::string m = name + ": cannot be opened for writing: " + s.attachFailure;
        if (lost > 0) {
            m += "; result lines lost: " + std::to_string(lost);
        }
        messages.push_back(m);
        return;
    }
    if (!s.emptyFailure.empty()) {
        messages.push_back(name + ": cannot be emptied: " + s.emptyFailure +
                           "; the results follow its earlier content");
    }
    if (!s.writeFailure.empty()) {
        messages.push_back(name + ": write failed: " + s.writeFailure + "; result lines lost: " +
                           std::to_string(lost) + " of " + std::to_string(s.linesRequested));
    }
}

}  // namespace geoidcalc::detail

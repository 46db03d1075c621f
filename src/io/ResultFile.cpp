#include "io/ResultFile.hpp"

#include "io/SystemIo.hpp"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>

ResultStream resultStream;

// ---------------------------------------------------------------------------
// Number format, in two stages: the six significant digits and the exponent
// first, then the layout.

namespace {

constexpr int SignificantDigits = 6;
constexpr int ExactDigits = 17;  // 17 significant digits identify any double

struct Digits {
    char d[SignificantDigits];
    int exponent;  // power of ten of d[0]
};

// Stage one: |value| (finite, non-zero) to six digits, rounded twice.
// std::to_chars with precision 16 in scientific form gives the 17 leading
// digits of the exact decimal expansion, correctly rounded. (It rounds an
// exact tie to even where the rule is "up"; such a tie only changes the 17th
// digit without a carry, which the second rounding never sees.)
Digits SixDigits(double magnitude)
{
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, magnitude, std::chars_format::scientific,
                                   ExactDigits - 1)
                         .ptr;
    // text: d.dddddddddddddddde[+-]XX[X]
    Digits out{};
    out.d[0] = text[0];
    std::memcpy(out.d + 1, text + 2, SignificantDigits - 1);
    const char* e = text + 1 + ExactDigits;  // the 'e'
    int exponent = 0;
    std::from_chars(e + 2, end, exponent);
    out.exponent = e[1] == '-' ? -exponent : exponent;

    // Round the 17 digits to 6: the 7th significant digit decides, halves up.
    if (text[1 + SignificantDigits] >= '5') {
        int i = SignificantDigits - 1;
        while (i >= 0 && out.d[i] == '9') {
            out.d[i] = '0';
            --i;
        }
        if (i >= 0) {
            ++out.d[i];
        } else {  // 999999.5 -> 1000000: a carry out of the leading digit
            out.d[0] = '1';
            ++out.exponent;
        }
    }
    return out;
}

// Number of digits of d that remain once trailing zeros are dropped,
// at least keep.
int Significant(const Digits& digits, int keep)
{
    int n = SignificantDigits;
    while (n > keep && digits.d[n - 1] == '0') {
        --n;
    }
    return n;
}

}  // namespace

ResultNumber FormatResultNumber(double value)
{
    ResultNumber out{};
    char* p = out.text;
    if (std::isnan(value)) {
        std::memcpy(p, "nan", 3);
        out.size = 3;
        return out;
    }
    if (std::signbit(value) && value != 0.0) {
        *p++ = '-';
        value = -value;
    }
    if (std::isinf(value)) {
        std::memcpy(p, "inf", 3);
        out.size = static_cast<std::size_t>(p + 3 - out.text);
        return out;
    }
    if (value == 0.0) {
        *p++ = '0';
        out.size = 1;
        return out;
    }

    const Digits digits = SixDigits(value);
    const int x = digits.exponent;
    if (x < -4 || x >= SignificantDigits) {
        // d[.ddddd]e+XXX
        const int n = Significant(digits, 1);
        *p++ = digits.d[0];
        if (n > 1) {
            *p++ = '.';
            std::memcpy(p, digits.d + 1, static_cast<std::size_t>(n - 1));
            p += n - 1;
        }
        *p++ = 'e';
        *p++ = x < 0 ? '-' : '+';
        const int magnitude = x < 0 ? -x : x;  // at most 324: three digits
        *p++ = static_cast<char>('0' + magnitude / 100);
        *p++ = static_cast<char>('0' + magnitude / 10 % 10);
        *p++ = static_cast<char>('0' + magnitude % 10);
    } else if (x >= 0) {
        // ddd[.ddd]: the integer part has x + 1 digits
        const int n = Significant(digits, x + 1);
        std::memcpy(p, digits.d, static_cast<std::size_t>(x + 1));
        p += x + 1;
        if (n > x + 1) {
            *p++ = '.';
            std::memcpy(p, digits.d + x + 1, static_cast<std::size_t>(n - x - 1));
            p += n - x - 1;
        }
    } else {
        // 0.000ddd: -x - 1 zeros after the point
        const int n = Significant(digits, 1);
        *p++ = '0';
        *p++ = '.';
        for (int i = 0; i < -x - 1; ++i) {
            *p++ = '0';
        }
        std::memcpy(p, digits.d, static_cast<std::size_t>(n));
        p += n;
    }
    out.size = static_cast<std::size_t>(p - out.text);
    return out;
}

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

void ResultStream::Attach(const char* fileName)
{
    const int descriptor = OpenFile(fileName, O_WRONLY | O_CREAT | O_APPEND);
    if (descriptor < 0) {
        Fail(attachFailure, errno);
        return;
    }
    fd = descriptor;
}

// Hands the pending bytes to the operating system. One write request, unless
// the system takes only part of them (then the rest follows at once).
bool ResultStream::Flush()
{
    std::size_t done = 0;
    while (done < pendingSize) {
        const auto n = ::write(fd, pending + done, static_cast<unsigned>(pendingSize - done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            std::memmove(pending, pending + done, pendingSize - done);
            pendingSize -= done;
            Fail(writeFailure, n < 0 ? errno : ENOSPC);
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    pendingSize = 0;
    return true;
}

void ResultStream::WriteLine(const char* bytes, std::size_t size)
{
    ++linesRequested;
    if (failed || fd < 0) {
        return;
    }
    std::memcpy(pending, bytes, size);
    pendingSize = size;
    if (Flush()) {
        ++linesWritten;
    }
}

void ResultStream::Detach()
{
    if (fd < 0) {
        return;
    }
    if (pendingSize > 0 && Flush()) {
        ++linesWritten;  // the rest of the line that failed has reached the file
    }
    pendingSize = 0;
    ::close(fd);
    fd = -1;
}

// ---------------------------------------------------------------------------
// The three operations on "output.usr".

void OpenResultFile()
{
    // Empty the file through a descriptor of its own, then attach for appending:
    // every run starts from an empty file although the stream appends.
    resultStream.Reset();
    const int descriptor = OpenFile(ResultFileName, O_WRONLY | O_CREAT | O_TRUNC);
    if (descriptor < 0) {
        resultStream.emptyFailure = std::strerror(errno);
    } else {
        ::close(descriptor);
    }
    resultStream.Attach(ResultFileName);
}

void WriteResultLine(double value)
{
    const ResultNumber number = FormatResultNumber(value);
    char line[3 + ResultNumber::Capacity + 2];
    std::memcpy(line, "   ", 3);
    std::memcpy(line + 3, number.text, number.size);
    line[3 + number.size] = '\r';
    line[4 + number.size] = '\n';
    resultStream.WriteLine(line, number.size + 5);
}

void CloseResultFile()
{
    resultStream.Detach();
}

void CollectResultFileFailures(std::vector<std::string>& messages)
{
    const ResultStream& s = resultStream;
    const std::int64_t lost = s.linesRequested - s.linesWritten;
    const std::string name = ResultFileName;
    if (!s.attachFailure.empty()) {
        std::string m = name + ": cannot be opened for writing: " + s.attachFailure;
        if (lost > 0) {
            m += "; " + std::to_string(lost) + " result lines lost";
        }
        messages.push_back(m);
        return;
    }
    if (!s.emptyFailure.empty()) {
        messages.push_back(name + ": cannot be emptied: " + s.emptyFailure +
                           "; the results follow its earlier content");
    }
    if (!s.writeFailure.empty()) {
        messages.push_back(name + ": write failed: " + s.writeFailure + "; " + std::to_string(lost) +
                           " of " + std::to_string(s.linesRequested) + " result lines lost");
    }
}

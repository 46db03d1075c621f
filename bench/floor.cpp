// The floor of a geoidcalc run: the system calls that any program with the
// same contract must make, and as little else as possible. Reads input.usr
// through in 64 KiB blocks, then writes the lines of lines.usr (the result
// lines geoidcalc wrote, also read in blocks) to output.usr, emptied first
// and opened for appending, one write request per line. Nothing is kept or
// copied beyond one block, so the floor pays no page faults for memory that
// the contract does not need. Linux only; run in the folder that holds the
// two files.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace geoidcalc::detail {

namespace {

constexpr std::size_t Block = 1 << 16;

}  // namespace

}  // namespace geoidcalc::detail

using namespace geoidcalc::detail;

int main()
{
    static char block[Block + 256];

    const int input = ::open("input.usr", O_RDONLY);
    if (input < 0) {
        std::perror("input.usr");
        return 1;
    }
    while (::read(input, block, Block) > 0) {
    }
    ::close(input);

    ::close(::open("output.usr", O_WRONLY | O_CREAT | O_TRUNC, 0666));
    const int out = ::open("output.usr", O_WRONLY | O_CREAT | O_APPEND, 0666);
    const int lines = ::open("lines.usr", O_RDONLY);
    if (out < 0 || lines < 0) {
        std::perror("output.usr or lines.usr");
        return 1;
    }
    // A line is at most a few dozen bytes: the unfinished end of a block is
    // moved to the front before the next block is read behind it.
    std::size_t kept = 0;
    for (ssize_t n; (n = ::read(lines, block + kept, Block)) > 0;) {
        const char* p = block;
        const char* end = block + kept + static_cast<std::size_t>(n);
        for (const char* lf; (lf = static_cast<const char*>(std::memchr(p, '\n', end - p))) != nullptr; p = lf + 1) {
            const auto size = static_cast<std::size_t>(lf + 1 - p);
            if (::write(out, p, size) != static_cast<ssize_t>(size)) {
                std::perror("write");
                return 1;
            }
        }
        kept = static_cast<std::size_t>(end - p);
        std::memmove(block, p, kept);
    }
    ::close(lines);
    ::close(out);
    return kept == 0 ? 0 : 1;  // every result line ends in LF
}

// The floor of a geoidcalc run: the system calls that any program with the
// same contract must make. Reads input.usr whole, then writes the lines of
// lines.usr (the result lines geoidcalc wrote) to output.usr, emptied first
// and opened for appending, one write request per line, and nothing else.
// Linux only; run in the folder that holds the two files.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

std::string ReadWhole(const char* name)
{
    std::string bytes;
    const int fd = ::open(name, O_RDONLY);
    if (fd < 0) {
        std::perror(name);
        return bytes;
    }
    char block[1 << 16];
    for (ssize_t n; (n = ::read(fd, block, sizeof block)) > 0;) {
        bytes.append(block, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return bytes;
}

}  // namespace

int main()
{
    const std::string lines = ReadWhole("lines.usr");  // not part of the floor's cost proper
    const std::string input = ReadWhole("input.usr");
    ::close(::open("output.usr", O_WRONLY | O_CREAT | O_TRUNC, 0666));
    const int fd = ::open("output.usr", O_WRONLY | O_CREAT | O_APPEND, 0666);
    if (fd < 0) {
        std::perror("output.usr");
        return 1;
    }
    std::size_t start = 0;
    while (start < lines.size()) {
        std::size_t end = lines.find('\n', start);
        end = end == std::string::npos ? lines.size() : end + 1;
        if (::write(fd, lines.data() + start, end - start) != static_cast<ssize_t>(end - start)) {
            std::perror("write");
            return 1;
        }
        start = end;
    }
    ::close(fd);
    return input.empty() && !lines.empty() ? 1 : 0;
}

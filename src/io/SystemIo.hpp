#pragma once
// The C runtime's descriptor-level file calls, for the file code of src/io
// and of the tools: the same names on Linux and on Windows (MinGW and MSVC
// provide open/read/write/close/isatty through <io.h>). Files are always
// opened in binary mode: line ends are translated by the programs themselves,
// alike on every platform.

#include <cerrno>
#include <cstddef>
#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#ifndef O_BINARY
#define O_BINARY 0
#endif
#ifndef O_CLOEXEC
#define O_CLOEXEC 0
#endif
#ifndef O_NONBLOCK
#define O_NONBLOCK 0  // Windows: opening a file never waits for a writer
#endif

// Permissions of a file that the program creates: an ordinary writable file
// (the process's umask applies on POSIX).
#ifdef _WIN32
#endif

namespace geoidcalc::detail {

#ifdef _WIN32

constexpr int CreatedFileMode = _S_IREAD | _S_IWRITE;
#else
constexpr int CreatedFileMode = 0666;
#endif

// open(2) in binary mode, not inherited by child processes, creating an
// ordinary writable file when flags has O_CREAT; retried when interrupted.
inline int OpenFile(const char* name, int flags)
{
    int fd;
    do {
        fd = ::open(name, flags | O_BINARY | O_CLOEXEC, CreatedFileMode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// The size of the regular file open on fd; -1 for anything else (a pipe, a
// device) or when it cannot be told.
inline long long RegularFileSize(int fd)
{
#ifdef _WIN32
    struct _stat64 status;
    if (::_fstat64(fd, &status) != 0 || (status.st_mode & _S_IFMT) != _S_IFREG) {
        return -1;
    }
#else
    struct stat status;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        return -1;
    }
#endif
    return static_cast<long long>(status.st_size);
}

// One read(2) of at most size bytes, retried when interrupted: the bytes
// read, 0 at the end, or -1 with errno set. Windows' read takes an unsigned
// count: more than 1 GiB is read in several calls.
inline long long ReadSome(int fd, void* data, std::size_t size)
{
    const auto count = static_cast<unsigned>(size > (std::size_t{1} << 30) ? (std::size_t{1} << 30) : size);
    long long n;
    do {
        n = static_cast<long long>(::read(fd, data, count));
    } while (n < 0 && errno == EINTR);
    return n;
}

// Writes all size bytes, retrying a write that was interrupted or took only
// a part: 0 when all are written, else the system's error code, or
// noProgress for a write that took no byte (which sets no code).
inline int WriteAll(int fd, const void* data, std::size_t size, int noProgress = EIO)
{
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const auto count = static_cast<unsigned>(size > (std::size_t{1} << 30) ? (std::size_t{1} << 30) : size);
        const auto n = static_cast<long long>(::write(fd, bytes, count));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return n < 0 ? errno : noProgress;
        }
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return 0;
}

inline bool IsTerminal(int fd)
{
    return ::isatty(fd) != 0;
}

}  // namespace geoidcalc::detail

#pragma once
// Private to src/io: the C runtime's descriptor-level file calls, the same
// names on Linux and on Windows (MinGW and MSVC provide open/read/write/close
// through <io.h>). Files are always opened in binary mode: line ends are
// translated by this program itself, alike on every platform.

#include <cerrno>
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

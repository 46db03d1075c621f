#pragma once
// Private to src/io: the C runtime's descriptor-level file calls, the same
// names on Linux and on Windows (MinGW and MSVC provide open/read/write/close
// through <io.h>). Files are always opened in binary mode: line ends are
// translated by this program itself, alike on every platform.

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

// Permissions of a file that the program creates: an ordinary writable file
// (the process's umask applies on POSIX).
#ifdef _WIN32
constexpr int CreatedFileMode = _S_IREAD | _S_IWRITE;
#else
constexpr int CreatedFileMode = 0666;
#endif

// POSIX back end of MappedFile: open, fstat, mmap.
//
// A file has no mapping object here, so mappingHandle stays 0; the view and
// its length are all that munmap needs. POSIX has no share modes: the sharing
// that ReadOnly and ReadWrite describe is not enforced.

#include "io/MappedFile.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void ReportSystemError(int code, std::int32_t* errorCode, std::string* errorText)
{
    if (errorCode != nullptr) {
        *errorCode = code;
    }
    if (errorText != nullptr) {
        *errorText = std::strerror(code);
    }
}

}  // namespace

void MappedFile::RefuseLongName(std::int32_t* errorCode, std::string* errorText)
{
    ReportSystemError(ENAMETOOLONG, errorCode, errorText);
}

bool MappedFile::MapWhole(std::int32_t mode, const char* fileName, std::int32_t* errorCode,
                          std::string* errorText)
{
    const int flags = (mode == ReadWrite ? O_RDWR : O_RDONLY) | O_CLOEXEC;
    int fd;
    do {
        fd = ::open(fileName, flags);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        ReportSystemError(errno, errorCode, errorText);
        return false;
    }
    fileHandle = fd;

    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        ReportSystemError(errno, errorCode, errorText);
        ::close(fd);
        return false;
    }
    // A directory opens for reading on POSIX; refuse it as the open would
    // elsewhere, with the reason that fits.
    if (S_ISDIR(info.st_mode)) {
        ReportSystemError(EISDIR, errorCode, errorText);
        ::close(fd);
        return false;
    }
    const auto size = static_cast<std::uint64_t>(info.st_size);
    sizeLow = static_cast<std::uint32_t>(size & 0xFFFFFFFFu);
    sizeHigh = static_cast<std::uint32_t>(size >> 32);
    if (size == 0) {
        if (errorText != nullptr) {
            *errorText = EmptyFileText;
        }
        ::close(fd);
        return false;
    }

    const int protection = mode == ReadWrite ? PROT_READ | PROT_WRITE : PROT_READ;
    void* address = ::mmap(nullptr, static_cast<std::size_t>(size), protection, MAP_SHARED, fd, 0);
    if (address == MAP_FAILED) {
        ReportSystemError(errno, errorCode, errorText);
        ::close(fd);
        return false;
    }
    view = static_cast<unsigned char*>(address);
    viewLength = static_cast<std::size_t>(size);
    return true;
}

void MappedFile::Unmap()
{
    if (view != nullptr) {
        ::munmap(view, viewLength);
    }
    if (fileHandle != InvalidHandle) {
        ::close(static_cast<int>(fileHandle));
    }
}

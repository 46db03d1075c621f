#pragma once
// A grid file opened for reading without blocking (a FIFO would wait for a
// writer), taken only when it is a regular file: the one open that the
// readers of grid files share.

#include "io/MappedFile.hpp"
#include "io/SystemIo.hpp"

#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

namespace geoidcalc::detail {

enum class RegularFileError { None, IsDirectory, NotFound, Unreadable };

// An open regular file and its size; closed with the object.
struct RegularFile {
    int fd = -1;
    long long size = 0;

    RegularFile() = default;
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;
    ~RegularFile()
    {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

// Opens path into file; else the error and reason: "is a directory",
// "cannot be read: <system's reason>" (NotFound when it does not exist), or
// MappedFile::NotRegularFileText for anything but a regular file.
inline RegularFileError OpenRegularFile(const char* path, RegularFile& file, std::string& reason)
{
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) {
        reason = "is a directory";
        return RegularFileError::IsDirectory;
    }
    file.fd = OpenFile(path, O_RDONLY | O_NONBLOCK);
    if (file.fd < 0) {
        const int code = errno;
        reason = std::string("cannot be read: ") + std::strerror(code);
        return code == ENOENT ? RegularFileError::NotFound : RegularFileError::Unreadable;
    }
    file.size = RegularFileSize(file.fd);
    if (file.size < 0) {
        reason = MappedFile::NotRegularFileText;
        return RegularFileError::Unreadable;
    }
    return RegularFileError::None;
}

}  // namespace geoidcalc::detail

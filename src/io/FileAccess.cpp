/*
 * Opens regular files for reading and replaces files as a whole, reporting failures as text that
 * starts with the path. Open gets a descriptor, checks the kind of file on that same descriptor
 * rather than on the name, and wraps it in the stdio stream that Skip, Position and ReadExactly
 * then move along. ReplaceFile creates a temporary file, lets the caller's writer fill it, then
 * syncs, closes and renames it in that order, so path keeps its old content until the rename.
 * ReplaceFileWith supplies the writer for bytes already in memory.
 */
#include "io/FileAccess.hpp"

#include "io/MappedFile.hpp"
#include "io/SystemIo.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#ifdef _WIN32
#include <io.h>
#include <process.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace geoidcalc::detail {

namespace {

std::string Reason(int code)
{
    // Copied into a string at once, because strerror may reuse its buffer on the next call.
    return std::strerror(code);
}

// What a file that is not a regular one is, from its mode.
const char* KindOf(unsigned mode)
{
#ifdef _WIN32
    switch (mode & _S_IFMT) {
    case _S_IFDIR:
        return "a directory";
    case _S_IFCHR:
        return "a device";
    case _S_IFIFO:
        return "a pipe";
    }
#else
    if (S_ISDIR(mode)) {
        return "a directory";
    }
    if (S_ISFIFO(mode)) {
        return "a FIFO";
    }
    if (S_ISCHR(mode)) {
        return "a character device";
    }
    if (S_ISBLK(mode)) {
        return "a block device";
    }
    if (S_ISSOCK(mode)) {
        return "a socket";
    }
#endif
    return "not a file";
}

std::string NotRegular(const std::string& path, const char* kind)
{
    return path + ": " + MappedFile::NotRegularFileText + " (" + kind + ")";
}

int CloseDescriptor(int fd)
{
#ifdef _WIN32
    return ::_close(fd);
#else
    int result = ::close(fd);
    if (result != 0 && errno == EINTR) {
        // ReplaceFile has synced the data before it closes, so an interrupted close loses nothing
        // there.
        result = 0;  // the descriptor is gone either way
    }
    return result;
#endif
}

long ProcessId()
{
#ifdef _WIN32
    return static_cast<long>(::_getpid());
#else
    return static_cast<long>(::getpid());
#endif
}

}  // namespace

bool InputFile::Open(const std::string& path, std::string& error)
{
    // Lets one object open several files in turn, and leaves no stream and size 0 when this open
    // fails.
    Close();
#ifdef _WIN32
    std::error_code ec;
    // _open refuses a folder with a plain access error, so the folder is recognised by name first
    // to get the clearer message.
    if (std::filesystem::is_directory(path, ec)) {
        error = NotRegular(path, "a directory");
        return false;
    }
    const int fd = ::_open(path.c_str(), _O_RDONLY | _O_BINARY);
#else
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
#endif
    if (fd < 0) {
        error = path + ": cannot be read: " + Reason(errno);
        return false;
    }
#ifdef _WIN32
    struct _stat64 status;
    const bool known = ::_fstat64(fd, &status) == 0;
    const bool regular = known && (status.st_mode & _S_IFMT) == _S_IFREG;
#else
    struct stat status;
    const bool known = ::fstat(fd, &status) == 0;
    const bool regular = known && S_ISREG(status.st_mode);
#endif
    if (!regular) {
        // Saved before the message is built, since building strings may change errno. It matters
        // only when fstat itself failed.
        const int code = errno;
        error = known ? NotRegular(path, KindOf(static_cast<unsigned>(status.st_mode)))
                      : path + ": cannot be read: " + Reason(code);
        CloseDescriptor(fd);
        return false;
    }
#ifndef _WIN32
    // A regular file: reads block as usual from here on.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags != -1) {
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    }
    stream = ::fdopen(fd, "rb");
#else
    stream = ::_fdopen(fd, "rb");
#endif
    if (stream == nullptr) {
        error = path + ": cannot be read: " + Reason(errno);
        // fdopen takes over the descriptor only on success, when fclose will close it too. After a
        // failure it must be closed here or it would leak.
        CloseDescriptor(fd);
        return false;
    }
    // The size at opening; it does not follow a file that grows or shrinks later.
    size = static_cast<std::uint64_t>(status.st_size);
    return true;
}

void InputFile::Close()
{
    if (stream != nullptr) {
        std::fclose(stream);
        stream = nullptr;
    }
    size = 0;
}

// A negative offset moves back. Seeking past the end succeeds, so a file cut short shows up at the
// next read, not here.
bool InputFile::Skip(std::int64_t offset)
{
#ifdef _WIN32
    return ::_fseeki64(stream, offset, SEEK_CUR) == 0;
#else
    return ::fseeko(stream, static_cast<off_t>(offset), SEEK_CUR) == 0;
#endif
}

std::uint64_t InputFile::Position() const
{
#ifdef _WIN32
    const long long at = ::_ftelli64(stream);
#else
    const long long at = ::ftello(stream);
#endif
    // A failed query also gives 0, the same as the start of the file.
    return at < 0 ? 0 : static_cast<std::uint64_t>(at);
}

bool ReadExactly(InputFile& in, void* data, std::size_t size)
{
    // With an element size of 1 fread counts bytes. A short read has still moved the position and
    // filled part of data.
    return std::fread(data, 1, size, in.Stream()) == size;
}

bool CheckRegularFile(const std::string& path, std::string& error)
{
    InputFile file;
    return file.Open(path, error);
}

bool ReplaceFile(const std::string& path, const FileWriter& write, std::string& error)
{
    // A name of this run's own beside path, created exclusively: a second
    // run writing path at the same time has a file of its own.
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; fd < 0; ++attempt) {
        // For path out.gtx and process 4711 the names tried are out.gtx.4711-0.partial, then
        // out.gtx.4711-1.partial, and so on while the name exists. Any other error, or attempt
        // 1000, ends the search.
        temporary = path + "." + std::to_string(ProcessId()) + "-" + std::to_string(attempt) + ".partial";
#ifdef _WIN32
        fd = ::_open(temporary.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
#else
        do {
            fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        } while (fd < 0 && errno == EINTR);
#endif
        if (fd < 0 && (errno != EEXIST || attempt >= 1000)) {
            error = path + ": cannot be written: " + Reason(errno);
            return false;
        }
    }
    // Callers build what before the call, so errno is read before the close and remove here can
    // change it. An empty what keeps the message that write left in error. Pass open as false once
    // the descriptor has been closed.
    const auto fail = [&](const std::string& what, bool open) {
        if (open) {
            CloseDescriptor(fd);
        }
        std::remove(temporary.c_str());
        if (!what.empty()) {
            error = path + ": " + what;
        }
        return false;
    };
    // write must leave fd open, because the sync and the close below still use it.
    if (!write(fd, temporary, error)) {
        return fail("", true);
    }
#ifdef _WIN32
    if (::_commit(fd) != 0) {
        return fail("cannot be synced: " + Reason(errno), true);
    }
#else
    // Synced before the rename: otherwise a crash could leave path naming a file whose data never
    // reached the disk.
    if (::fsync(fd) != 0) {
        return fail("cannot be synced: " + Reason(errno), true);
    }
#endif
    // Some file systems report a failed write only at close, so the result is checked while the
    // old file is still in place.
    if (CloseDescriptor(fd) != 0) {
        return fail("write failed: " + Reason(errno), false);
    }
#ifdef _WIN32
    if (!::MoveFileExA(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return fail("cannot be replaced: Windows error " + std::to_string(::GetLastError()), false);
    }
#else
    // The temporary file lies beside path, as rename cannot cross file systems.
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        return fail("cannot be replaced: " + Reason(errno), false);
    }
    // The rename itself lasts once the folder is synced.
    std::string folder = std::filesystem::path(path).parent_path().string();
    // A bare name such as out.gtx has an empty parent path, which means the current folder.
    if (folder.empty()) {
        folder = ".";
    }
    const int dir = ::open(folder.c_str(), O_RDONLY | O_CLOEXEC);
    // A folder that cannot be opened for reading is not an error; its sync is skipped.
    if (dir >= 0) {
        const bool synced = ::fsync(dir) == 0 || errno == EINVAL;  // some file systems sync no folders
        const int code = errno;
        ::close(dir);
        if (!synced) {
            error = path + ": written, but its folder cannot be synced: " + Reason(code);
            return false;
        }
    }
#endif
    return true;
}

bool ReplaceFileWith(const std::string& path, const std::string& bytes, std::string& error)
{
    return ReplaceFile(
        path,
        [&](int fd, const std::string&, std::string& message) {
            if (const int code = WriteAll(fd, bytes.data(), bytes.size(), ENOSPC); code != 0) {
                message = path + ": write failed: " + Reason(code);
                return false;
            }
            return true;
        },
        error);
}

std::string Decimal(double value, int digits)
{
    char text[64];
    // With 6 digits 0.25 gives 0.25 and 1234567 gives 1.23457e+06.
    std::snprintf(text, sizeof text, "%.*g", digits, value);
    return text;
}

}  // namespace geoidcalc::detail

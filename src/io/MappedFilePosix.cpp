// POSIX back end of MappedFile: open, fstat, mmap.
//
// A file has no mapping object here, so mappingHandle stays 0; the view and
// its length are all that munmap needs. POSIX has no share modes: the sharing
// that ReadOnly and ReadWrite describe is not enforced.

#include "io/MappedFile.hpp"

#include <cerrno>
#include <csetjmp>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace geoidcalc::detail {

namespace {

// The guarded view of the thread inside RunGuarded, for the fault handler. A
// SIGBUS is delivered to the thread that faulted, so each thread has its own.
struct Guard {
    const unsigned char* begin = nullptr;
    const unsigned char* end = nullptr;  // the view's pages, to the last one's end
    sigjmp_buf resume;
};
thread_local Guard* activeGuard = nullptr;

// A read of a page that the file no longer holds raises SIGBUS. Within the
// guarded view, the read is abandoned; anything else is handed back to the
// default action, which the return then meets again.
void OnBusError(int signal, siginfo_t* info, void*)
{
    Guard* guard = activeGuard;
    const auto* address = static_cast<const unsigned char*>(info->si_addr);
    if (guard != nullptr && address >= guard->begin && address < guard->end) {
        siglongjmp(guard->resume, 1);
    }
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(signal, &fallback, nullptr);
}

MappedFile::FileStamp StampOf(const struct stat& info)
{
    MappedFile::FileStamp stamp;
    stamp.device = static_cast<std::uint64_t>(info.st_dev);
    stamp.index = static_cast<std::uint64_t>(info.st_ino);
    stamp.size = static_cast<std::uint64_t>(info.st_size);
    stamp.modified = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
    return stamp;
}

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
    // Without blocking: opening a FIFO would wait for a writer.
    const int flags = (mode == ReadWrite ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NONBLOCK;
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
    // A FIFO or a device has no size to map (/dev/zero would map as empty).
    if (!S_ISREG(info.st_mode)) {
        if (errorCode != nullptr) {
            *errorCode = ENODEV;
        }
        if (errorText != nullptr) {
            *errorText = NotRegularFileText;
        }
        ::close(fd);
        return false;
    }
    opened = StampOf(info);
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

bool MappedFile::RunGuarded(void (*body)(void*), void* context) const
{
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    Guard guard;
    guard.begin = view;
    guard.end = view + (viewLength + page - 1) / page * page;

    // SA_NODEFER: the jump out of the handler leaves SIGBUS unblocked, so the
    // signal mask need not be saved (one system call fewer each way).
    struct sigaction action {};
    action.sa_sigaction = OnBusError;
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    struct sigaction previous {};
    ::sigaction(SIGBUS, &action, &previous);
    Guard* const outer = activeGuard;
    activeGuard = &guard;
    volatile bool completed = false;  // read after a jump back
    if (sigsetjmp(guard.resume, 0) == 0) {
        body(context);
        completed = true;
    }
    activeGuard = outer;
    ::sigaction(SIGBUS, &previous, nullptr);
    return completed;
}

bool MappedFile::Unchanged() const
{
    struct stat info {};
    return state != 0 && ::stat(path, &info) == 0 && StampOf(info) == opened;
}

}  // namespace geoidcalc::detail

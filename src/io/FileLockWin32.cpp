// Win32 back end of the run lock: LockFileEx on one byte at offset 2^62,
// where no file has data, so that nobody's reads or writes are blocked.

#include "io/FileLock.hpp"

#define WIN32_LEAN_AND_MEAN
#include <io.h>
#include <windows.h>

namespace geoidcalc::detail {

LockResult LockForRun(int fd)
{
    const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    if (handle == INVALID_HANDLE_VALUE) {
        return LockResult::Unsupported;
    }
    OVERLAPPED at{};
    at.Offset = 0;
    at.OffsetHigh = 0x40000000;  // 2^62
    if (LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
        return LockResult::Locked;
    }
    const DWORD code = GetLastError();
    return code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING ? LockResult::Busy : LockResult::Unsupported;
}

}  // namespace geoidcalc::detail

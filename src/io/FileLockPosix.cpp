// POSIX back end of the run lock: flock on the whole file.

#include "io/FileLock.hpp"

#include <cerrno>
#include <sys/file.h>

namespace geoidcalc::detail {

LockResult LockForRun(int fd)
{
    int result;
    do {
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result == 0) {
        return LockResult::Locked;
    }
    return errno == EWOULDBLOCK ? LockResult::Busy : LockResult::Unsupported;
}

}  // namespace geoidcalc::detail

#pragma once
// An exclusive lock that keeps two runs from writing one result file at once.
//
// The lock is advisory and taken without waiting: flock on POSIX; on Windows
// LockFileEx on one byte far past any real end of file, so that readers and
// writers of the file's actual bytes are never blocked. It is released when
// the descriptor is closed.

namespace geoidcalc::detail {

enum class LockResult {
    Locked,
    Busy,         // another process holds it
    Unsupported,  // the file system takes no locks; the run goes on unlocked
};

// Locks the file open on the C runtime descriptor fd.
LockResult LockForRun(int fd);

}  // namespace geoidcalc::detail

#include "common/FileIdentity.hpp"

#include <sys/stat.h>

namespace geoidcalc::detail {

namespace {

#ifndef _WIN32
FileIdentity FromStatus(const struct stat& status)
{
    return {static_cast<unsigned long long>(status.st_dev), static_cast<unsigned long long>(status.st_ino), true};
}
#endif

}  // namespace

// Windows' C runtime reports no inode (st_ino is 0): there the identity is
// unknown, and no two files are taken for the same.
FileIdentity IdentityOfDescriptor(int fd)
{
#ifndef _WIN32
    struct stat status{};
    if (::fstat(fd, &status) == 0) {
        return FromStatus(status);
    }
#else
    (void)fd;
#endif
    return {};
}

FileIdentity IdentityOfPath(const std::string& path)
{
#ifndef _WIN32
    struct stat status{};
    if (::stat(path.c_str(), &status) == 0) {
        return FromStatus(status);
    }
#else
    (void)path;
#endif
    return {};
}

}  // namespace geoidcalc::detail

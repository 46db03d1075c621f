#pragma once
// Which file a descriptor or a name stands for: what keeps a command from
// writing over its own input or its grid, whatever names reach them (a hard
// link, a symlink, a shell's redirection).

#include <string>

namespace geoidcalc::detail {

struct FileIdentity {
    unsigned long long device = 0;
    unsigned long long inode = 0;
    bool known = false;  // false: no such file, or the platform cannot tell

    // The same file: both known and equal (two unknowns are not the same).
    bool Same(const FileIdentity& other) const
    {
        return known && other.known && device == other.device && inode == other.inode;
    }
};

FileIdentity IdentityOfDescriptor(int fd);
// The file at path, through symlinks; unknown when there is none.
FileIdentity IdentityOfPath(const std::string& path);

}  // namespace geoidcalc::detail

/*
 * Chooses which grid file to use and loads its leading GridFileBytes bytes into the caller's
 * vector. ReadChosenGrid asks ChosenGridPath for the path and its source, passes the path to
 * ReadGridCopy, and on failure turns the bare reason into a full message naming that source.
 * ReadGridCopy goes from cheap to costly checks: the kind of file, its size, the format, and last
 * the node values. The error code and the reason travel together in GridCopyFailure.
 */
#include "io/GridCopy.hpp"

#include "formats/GridFormat.hpp"
#include "geoid/GridGeometry.hpp"
#include "io/InstalledGrid.hpp"
#include "io/RegularFile.hpp"
#include "io/SystemIo.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace geoidcalc::detail {

namespace {

// Returns false so that a caller can record the failure and leave in one statement.
bool Fail(GridCopyFailure& failure, GridCopyError error, std::string reason)
{
    failure.error = error;
    failure.reason = std::move(reason);
    return false;
}

// Reads up to size bytes; false on a read error.
bool ReadAll(int fd, unsigned char* out, std::size_t size, std::size_t& done)
{
    done = 0;
    while (done < size) {
        // read may deliver fewer bytes than asked for, so the loop continues from done until the
        // buffer is full or the file ends.
        const auto n = ::read(fd, out + done, static_cast<unsigned>(size - done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return false;
        }
        // The end of the file is no error: the result is true with done below size, and the caller
        // must compare the two.
        if (n == 0) {
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

bool ReadGridCopy(const char* path, std::vector<unsigned char>& bytes, GridCopyFailure& failure)
{
    RegularFile file;
    std::string reason;
    switch (OpenRegularFile(path, file, reason)) {
    case RegularFileError::IsDirectory:
        return Fail(failure, GridCopyError::IsDirectory, std::move(reason));
    case RegularFileError::NotFound:
        return Fail(failure, GridCopyError::NotFound, std::move(reason));
    case RegularFileError::Unreadable:
        return Fail(failure, GridCopyError::Unreadable, std::move(reason));
    case RegularFileError::None:
        break;
    }
    const int fd = file.fd;
    const auto size = static_cast<std::uintmax_t>(file.size);
    if (size == 0) {
        // Called for the wording it puts in reason; the result is ignored because the error is
        // already known.
        CheckGridFile(nullptr, 0, failure.reason);
        failure.error = GridCopyError::Empty;
        return false;
    }
    try {
        // The buffer has the full grid size whatever the file's size, so after a short read the
        // rest stays zero.
        bytes.assign(static_cast<std::size_t>(GridFileBytes), 0);
    } catch (const std::bad_alloc&) {
        return Fail(failure, GridCopyError::OutOfMemory, "out of memory");
    }
    std::size_t done = 0;
    if (!ReadAll(fd, bytes.data(), bytes.size(), done)) {
        return Fail(failure, GridCopyError::Unreadable, std::string("read failed: ") + std::strerror(errno));
    }
    // The file's own size decides a GTX; a file that ended early has what was read.
    const std::uint64_t seen = done < bytes.size() ? done : size;
    // CheckGridFile is handed failure.reason to fill, so the cases set just the error code.
    switch (CheckGridFile(bytes.data(), seen, failure.reason)) {
    case GridRefusal::OtherFormat:
        failure.error = GridCopyError::OtherFormat;
        return false;
    case GridRefusal::TooShort:
        failure.error = GridCopyError::TooShort;
        return false;
    case GridRefusal::Empty:  // a file that is cut to nothing under the read
        failure.error = GridCopyError::Empty;
        return false;
    case GridRefusal::None:
        break;
    }
    if (!IsGeoidGrid(bytes.data(), failure.reason)) {
        failure.error = GridCopyError::NotAGeoid;
        return false;
    }
    return true;
}

namespace {

// ReadChosenGrid recognises this source by comparing pointers, so ChosenGridPath must hand out
// this very constant, not equal text.
constexpr const char* InstalledDefaultName = "the installed default";

}  // namespace

std::string ChosenGridPath(const char* givenOption, const std::string& given, const std::string& installedDefault,
                           const char*& from)
{
    // An empty given falls through to the variable, and so does any given when givenOption is
    // null.
    if (givenOption != nullptr && !given.empty()) {
        from = givenOption;
        return given;
    }
    const char* named = std::getenv(GridVariable);
    // A variable set to an empty string counts as not set.
    if (named != nullptr && named[0] != '\0') {
        from = GridVariable;
        return named;
    }
    from = InstalledDefaultName;
    return installedDefault;
}

bool ReadChosenGrid(const char* givenOption, const std::string& given, const std::string& installedDefault,
                    std::vector<unsigned char>& bytes, std::string& path, GridCopyFailure& failure)
{
    const char* from = nullptr;
    path = ChosenGridPath(givenOption, given, installedDefault, from);
    const bool installed = from == InstalledDefaultName;
    // path is empty only for an installed default of unknown place, since the other two sources
    // are taken only when non-empty. Nothing is read then.
    if (!path.empty() && ReadGridCopy(path.c_str(), bytes, failure)) {
        return true;
    }
    // With option --grid and a missing default /d/g.gtx the reason is: no grid: --grid not given,
    // GEOIDCALC_GRID not set, and the installed default /d/g.gtx does not exist.
    if (installed && (path.empty() || failure.error == GridCopyError::NotFound)) {
        failure.error = GridCopyError::NotFound;
        failure.reason = std::string("no grid: ") + (givenOption != nullptr ? givenOption + std::string(" not given, ") : "") +
                         GridVariable + " not set, and the installed default " +
                         (path.empty() ? std::string("has no known place") : path + " does not exist");
    } else {
        // Also taken when a file named by the option or the variable is missing, so that the user
        // learns which setting to correct.
        failure.reason = path + ": " + failure.reason + " (the grid from " + from + ")";
    }
    return false;
}

}  // namespace geoidcalc::detail

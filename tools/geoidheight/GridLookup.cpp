/*
 * Takes one grid path, from the option, else the environment variable, else the installed default,
 * and reads it; a failed choice is reported, never replaced by the next.
 */
#include "GridLookup.hpp"

#include "io/GridCopy.hpp"
#include "io/InstalledGrid.hpp"

#include <cstdlib>

bool OpenGrid(const std::string& given, const std::string& installedDefault, std::vector<unsigned char>& bytes,
              FileIdentity& identity, std::string& message)
{
    std::string path = given;
    const char* from = "--grid";
    if (path.empty()) {
        const char* named = std::getenv(GridVariable);
        // A variable set to nothing counts as unset.
        if (named != nullptr && named[0] != '\0') {
            path = named;
            from = GridVariable;
        }
    }
    // Must be read before path takes the default.
    const bool installed = path.empty();
    if (installed) {
        path = installedDefault;
        from = "the installed default";
    }
    GridCopyFailure failure;
    if (!path.empty() && ReadGridCopy(path.c_str(), bytes, failure)) {
        identity = IdentityOfPath(path);
        return true;
    }
    // An empty path is tested first, since no read has then filled failure; a default failing
    // otherwise gets its reason below.
    if (installed && (path.empty() || failure.error == GridCopyError::NotFound)) {
        message = std::string("no grid: --grid not given, ") + GridVariable + " not set, and the installed default " +
                  (path.empty() ? std::string("(its place unknown)") : path) + " does not exist";
    } else {
        message = path + ": " + failure.reason + " (the grid from " + from + ")";
    }
    return false;
}

/*
 * Resolves a grid's name to a file on disk. FindGridFile takes a name with a folder in it as it
 * stands, and tries a bare name in the folders from GridSearchFolders in order, stopping at the
 * first hit. The folders are worked out from the environment again for each bare name, so a
 * changed variable counts from the next search on. The places tried are left in the caller's
 * vector, ending with the one found, if any.
 */
#include "model/GridNames.hpp"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace geoidcalc::detail {

namespace {

#ifdef _WIN32
constexpr char ListSeparator = ';';
#else
constexpr char ListSeparator = ':';
#endif

// The variable's value; empty when it is not set.
std::string Variable(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

void AddList(const std::string& list, std::vector<std::string>& folders)
{
    // Empty parts are dropped. With ':' as separator, "a::b" gives "a", skips the empty part at 2,
    // gives "b", and then at is 5, beyond the size of 4, which ends the loop.
    std::size_t at = 0;
    while (at <= list.size()) {
        std::size_t end = list.find(ListSeparator, at);
        if (end == std::string::npos) {
            end = list.size();
        }
        if (end > at) {
            folders.push_back(list.substr(at, end - at));
        }
        at = end + 1;
    }
}

std::string UserFolder()
{
#ifdef _WIN32
    const std::string local = Variable("LOCALAPPDATA");
    return local.empty() ? std::string() : local + "\\proj";
#else
    const std::string xdg = Variable("XDG_DATA_HOME");
    if (!xdg.empty()) {
        return xdg + "/proj";
    }
    const std::string home = Variable("HOME");
    return home.empty() ? std::string() : home + "/.local/share/proj";
#endif
}

}  // namespace

bool NameHasFolder(const std::string& name)
{
#ifdef _WIN32
    return name.find_first_of("/\\") != std::string::npos;
#else
    return name.find('/') != std::string::npos;
#endif
}

std::vector<std::string> GridSearchFolders(const std::string& projectShare)
{
    std::vector<std::string> folders{"."};
    const std::string data = Variable("PROJ_DATA");
    // Variable gives an empty string for unset and for set but empty, so an empty PROJ_DATA also
    // falls back to PROJ_LIB.
    AddList(data.empty() ? Variable("PROJ_LIB") : data, folders);
    const std::string user = UserFolder();
    if (!user.empty()) {
        folders.push_back(user);
    }
#ifndef _WIN32
    folders.emplace_back("/usr/share/proj");
#endif
    if (!projectShare.empty()) {
        folders.push_back(projectShare);
    }
    return folders;
}

std::string FindGridFile(const std::string& name, const std::string& projectShare, std::vector<std::string>& looked)
{
    looked.clear();
    if (name.empty()) {
        return {};  // no file: a folder would be found otherwise
    }
    namespace fs = std::filesystem;
    std::error_code ec;
    if (NameHasFolder(name)) {
        looked.push_back(name);
        return fs::exists(name, ec) ? name : std::string();
    }
    for (const std::string& folder : GridSearchFolders(projectShare)) {
        // In the current folder the candidate is the bare name itself, so the path returned has no
        // "./" before it.
        const std::string candidate = folder == "." ? name : (fs::path(folder) / name).string();
        looked.push_back(candidate);
        // With an error code, a folder that cannot be examined counts as a miss instead of
        // throwing, and the search goes on.
        if (fs::exists(candidate, ec)) {
            return candidate;
        }
    }
    return {};
}

}  // namespace geoidcalc::detail

#pragma once
// Where a grid named in a list is looked for, as PROJ looks for its grids.

#include <string>
#include <vector>

namespace geoidcalc::detail {

// The folders a bare name is looked for in, in order: the current folder,
// then PROJ_DATA (or, when it is not set, the older PROJ_LIB; either may list
// several folders, ':'-separated, ';' on Windows), PROJ's user folder
// ($XDG_DATA_HOME/proj, else ~/.local/share/proj; %LOCALAPPDATA%/proj on
// Windows), /usr/share/proj, and the project's own share folder
// (projectShare; skipped when empty).
std::vector<std::string> GridSearchFolders(const std::string& projectShare);

// Whether name has a folder in it (a '/', or '\\' on Windows): such a name
// is taken as it is, never looked for.
bool NameHasFolder(const std::string& name);

// The file a name in a list stands for: a name with a folder in it (a '/',
// or '\\' on Windows) as it is; a bare name in the first of
// GridSearchFolders that holds it. Empty when none does (and for an empty
// name); looked holds the places tried, for the message.
std::string FindGridFile(const std::string& name, const std::string& projectShare, std::vector<std::string>& looked);

}  // namespace geoidcalc::detail

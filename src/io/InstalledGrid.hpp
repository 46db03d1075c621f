#pragma once
// Where an installed copy keeps its default grid: relative to the installed
// program or library itself, so that a moved prefix still finds it.

#include <string>

namespace geoidcalc::detail {

// The default grid's file name in its folder.
inline constexpr const char* DefaultGridFileName = "egm96-15.bin";
// The environment variable that names a grid instead of the default.
inline constexpr const char* GridVariable = "GEOIDCALC_GRID";

// The folder of the module (the program, or the shared library) whose code
// or data holds anchor, without a trailing separator; empty when the system
// does not say.
std::string ModuleFolder(const void* anchor);

// moduleFolder/relative/DefaultGridFileName, with "dir/.." pairs taken out;
// empty when moduleFolder is.
std::string InstalledGridPath(const std::string& moduleFolder, const char* relative);

}  // namespace geoidcalc::detail

#pragma once
// The grid of a geoidheight command: --grid, else the file that
// GEOIDCALC_GRID names, else the installed default.

#include "common/FileIdentity.hpp"

#include <string>
#include <vector>

namespace geoidcalc::detail {

// Reads the grid into bytes by the library's lookup (ReadChosenGrid,
// io/GridCopy.hpp): given (--grid; empty when not given), else
// GEOIDCALC_GRID, else installedDefault (empty when its place is unknown).
// false with a message naming the file and where it came from, or the three
// places looked at when there was none. identity is the file read, so that no
// output is written over it.
bool OpenGrid(const std::string& given, const std::string& installedDefault, std::vector<unsigned char>& bytes,
              FileIdentity& identity, std::string& message);

}  // namespace geoidcalc::detail

#pragma once
// geoidgrid check: what a geoidcalc run in a folder would make of its
// "input.usr" and "Vorlan.bin", without changing anything there.

#include <string>

namespace geoidcalc::detail {

// Prints the findings and a one-line summary to standard output. Returns 0
// when a run would give one correct line per point, 1 otherwise.
int CheckFolder(const std::string& folder);

}  // namespace geoidcalc::detail

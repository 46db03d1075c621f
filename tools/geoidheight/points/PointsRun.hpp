#pragma once
// geoidheight points: the lines of options.input converted into
// options.output, with the grid of --grid, else GEOIDCALC_GRID's, else
// installedGrid (empty when its place is unknown).

#include "points/Options.hpp"

#include <string>

namespace geoidcalc::detail {

// The exit status; the messages written to standard error. doing names the
// phase under way (RunWithoutEscapingExceptions).
int RunPoints(const Options& options, const std::string& installedGrid, std::string& doing);

}  // namespace geoidcalc::detail

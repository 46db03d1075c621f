#pragma once
// geoidheight raster: geoidheight-raster run in this process's place (exec),
// with the same arguments, so that GDAL is loaded only for rasters.

#include <string>

namespace geoidcalc::detail {

// folder: geoidheight's own (ModuleFolder), where the raster program's place
// is counted from; empty when unknown. Returns only on a failure, with its
// message written: the exit status.
int RunRasterCommand(const std::string& folder, char** argv);

}  // namespace geoidcalc::detail

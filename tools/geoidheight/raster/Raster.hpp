#pragma once
// geoidheight raster: a height raster converted between ellipsoidal and
// orthometric heights through GDAL, pixel by pixel at the pixel centres.

#include "common/GridLookup.hpp"
#include "raster/RasterOptions.hpp"

namespace geoidcalc::detail {

// Converts options.input into options.output with the model of grids
// (whose files no output replaces); the exit status, its messages written
// to standard error.
int RunRaster(const RasterOptions& options, const CommandModel& grids);

}  // namespace geoidcalc::detail

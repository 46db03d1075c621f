#pragma once
// geoidheight raster: a height raster converted between ellipsoidal and
// orthometric heights through GDAL, pixel by pixel at the pixel centres.

#include "common/FileIdentity.hpp"
#include "raster/RasterOptions.hpp"
#include "geoid/Evaluator.hpp"

namespace geoidcalc::detail {

// Converts options.input into options.output with the evaluator of the grid
// file grid (which no output replaces); the exit status, its messages
// written to standard error.
int RunRaster(const RasterOptions& options, const GridEvaluator& evaluator, const FileIdentity& grid);

}  // namespace geoidcalc::detail

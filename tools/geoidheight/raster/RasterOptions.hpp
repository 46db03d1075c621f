#pragma once
// The command line of geoidheight raster.

#include "model/Model.hpp"

#include <string>
#include <vector>

namespace geoidcalc::detail {

struct RasterOptions {
    bool toOrthometric = true;
    bool directionGiven = false;
    int band = 1;
    bool bandGiven = false;  // --band: a band of colours is converted too
    std::string grid;  // --grid: a list of grids, "A,B,@C"; empty: not given
    Method method = Method::Biquadratic;  // --method
    int threads = 0;   // 0: the hardware's threads
    std::vector<std::string> creation;  // --co NAME=VALUE
    bool quiet = false;
    std::string input;
    std::string output;
};

enum class RasterParse { Run, Help, UsageError };

// Reads argv[2..argc) after "raster". On UsageError, message says why.
RasterParse ParseRasterCommandLine(int argc, char** argv, RasterOptions& options, std::string& message);

extern const char* const RasterUsageText;

}  // namespace geoidcalc::detail

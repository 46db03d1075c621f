#pragma once
// geoidheight points: the lines of options.input converted into
// options.output, with the grid of --grid, else GEOIDCALC_GRID's, else
// installedGrid (empty when its place is unknown).

#include "points/Options.hpp"

#include <cstdio>
#include <string>

namespace geoidcalc::detail {

class Converter;
class Output;

// The exit status; the messages written to standard error. doing names the
// phase under way (RunWithoutEscapingExceptions).
int RunPoints(const Options& options, const std::string& installedGrid, std::string& doing);

// After converter.Run (complete and message as it returned them): how the
// run ended, written to messages as the command writes it to standard
// error; the exit status. Also for a caller that feeds the converter lines
// of its own (the WebAssembly build).
int ReportRun(const Converter& converter, const Output& output, bool complete, const std::string& message,
              std::FILE* messages);

}  // namespace geoidcalc::detail

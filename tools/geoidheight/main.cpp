// geoidheight: geoid heights for lines of points, and the conversion between
// ellipsoidal and orthometric heights (H = h - N), over the whole globe.
// See UsageText (points/Options.cpp) and man/geoidheight.1.
//
// The program reads its command word and hands the rest to the command:
// points here (points/PointsRun.cpp), raster in geoidheight-raster's place.

#include "points/Options.hpp"
#include "common/CommandWords.hpp"
#include "common/RasterLauncher.hpp"
#include "points/PointsRun.hpp"

#include "app/NoExceptionEscapes.hpp"
#include "io/InstalledGrid.hpp"

#include <cstdio>
#include <string>
#include <string_view>

namespace geoidcalc::detail {

namespace {

const char ProgramAnchor = 0;

int Run(int argc, char** argv, std::string& doing)
{
    const std::string_view command = argc >= 2 ? argv[1] : "";
    if (command == "raster") {
        return RunRasterCommand(ModuleFolder(&ProgramAnchor), argv);
    }
    const char* const commands = " (geoidheight points ... or geoidheight raster ...)";
    if (argc < 2) {
        PrintUsageError(std::string("no command given") + commands, nullptr);
        return 2;
    }
    if (command != "points" && command != "--help" && command != "-h" && command != "--version") {
        PrintUsageError("unknown command '" + std::string(command) + "'" + commands, nullptr);
        return 2;
    }
    Options options;
    std::string message;
    const ParseOutcome outcome = command == "--help" || command == "-h" ? ParseOutcome::Help
                                 : command == "--version"               ? ParseOutcome::Version
                                                                        : ParsePointsWords(argc, argv, options, message);
    switch (outcome) {
    case ParseOutcome::Help:
        std::fputs(UsageText, stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    case ParseOutcome::Version:
        std::printf("geoidheight %s\n", GEOIDCALC_VERSION);
        return std::fflush(stdout) == 0 ? 0 : 1;
    case ParseOutcome::UsageError:
        PrintUsageError(message, "points");
        return 2;
    case ParseOutcome::Run:
        break;
    }
    // The installed default grid, relative to this program.
    return RunPoints(options, InstalledGridPath(ModuleFolder(&ProgramAnchor), GEOIDHEIGHT_TO_GRID), doing);
}

}  // namespace

}  // namespace geoidcalc::detail

using namespace geoidcalc::detail;

int main(int argc, char** argv)
{
    return RunWithoutEscapingExceptions("geoidheight", [&](std::string& doing) { return Run(argc, argv, doing); });
}

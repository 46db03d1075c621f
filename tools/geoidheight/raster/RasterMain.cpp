// geoidheight-raster: the raster command of geoidheight, in a program of its
// own so that GDAL is loaded only for rasters. geoidheight runs it in its own
// place (exec) for "geoidheight raster ...", with the same arguments; it is
// installed beside the programs' private files, not on the PATH.

#include "common/CommandWords.hpp"
#include "common/GridLookup.hpp"
#include "raster/Raster.hpp"
#include "raster/RasterOptions.hpp"

#include "app/NoExceptionEscapes.hpp"
#include "io/InstalledGrid.hpp"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace geoidcalc::detail {

namespace {

const char ProgramAnchor = 0;

int Run(int argc, char** argv, std::string& doing)
{
    RasterOptions raster;
    std::string message;
    switch (ParseRasterCommandLine(argc, argv, raster, message)) {
    case RasterParse::Help:
        std::fputs(RasterUsageText, stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    case RasterParse::UsageError:
        PrintUsageError(message, "raster");
        return 2;
    case RasterParse::Run:
        break;
    }
    doing = "reading the grid";
    CommandModel grids;
    if (!OpenCommandModel(raster.grid, raster.method,
                          InstalledGridPath(ModuleFolder(&ProgramAnchor), GEOIDHEIGHT_RASTER_TO_GRID), grids, message)) {
        std::fprintf(stderr, "geoidheight: %s\n", message.c_str());
        return 1;
    }
    doing = "converting the raster";
    return RunRaster(raster, grids);
}

}  // namespace

}  // namespace geoidcalc::detail

using namespace geoidcalc::detail;

// argv as geoidheight's: argv[1] is "raster". Run by its own name, as
// "geoidheight-raster --help", the command word is taken as given.
int main(int argc, char** argv)
{
    return RunWithoutEscapingExceptions("geoidheight", [&](std::string& doing) {
        if (argc >= 2 && std::strcmp(argv[1], "raster") == 0) {
            return Run(argc, argv, doing);
        }
        std::vector<char*> words(argv, argv + argc);
        static char command[] = "raster";
        words.insert(words.begin() + (argc > 0 ? 1 : 0), command);
        words.push_back(nullptr);
        return Run(static_cast<int>(words.size()) - 1, words.data(), doing);
    });
}

// geoidcalc: geoid heights for the points of "input.usr", from the grid
// "Vorlan.bin", written to "output.usr", all in the working directory.
//
// Silent with exit status 0 when every result reached "output.usr". When
// results were lost, every phase still runs; then one line per cause goes to
// standard error and the exit status is 1. When another run holds
// "output.usr", this one touches no file and exits with 1.
//
// "--help" or "--version" as the only argument prints and touches nothing;
// any other argument list is ignored.

#include "app/GeoidCalculator.hpp"
#include "app/NoExceptionEscapes.hpp"
#include "io/ResultFile.hpp"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace geoidcalc::detail {

namespace {

constexpr const char* Usage =
    "usage: geoidcalc\n"
    "\n"
    "Geoid heights for the points of input.usr, from the grid Vorlan.bin,\n"
    "written to output.usr, all three in the current folder. No arguments.\n"
    "\n"
    "  input.usr   one point per line: latitude then longitude, in radians\n"
    "  Vorlan.bin  the grid (make it with geoidgrid convert)\n"
    "  output.usr  one line per point: three spaces, the height in metres, CR LF;\n"
    "              500 outside the grid area, no line where the grid has no data\n"
    "\n"
    "Exit status 0 when every result was written; otherwise 1 and the causes on\n"
    "standard error. geoidgrid check tests a folder before a run.\n";

// The run itself; doing names the phase under way, for a failure that no
// phase handles (memory running out where nothing else reports it).
int Run(int argc, char** argv, std::string& doing)
{
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs(Usage, stdout);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("geoidcalc %s\n", GEOIDCALC_VERSION);
        return 0;
    }

    std::vector<std::string> failures;
    {
        GeoidCalculator calculator;
        if (!ResultFileInUse()) {  // another run's file: read and write nothing
            doing = "reading input.usr";
            calculator.ReadPoints();
            doing = "writing output.usr";
            calculator.EvaluateAll();
        }
        doing = "reporting";
        calculator.CollectFailures(failures);
    }  // closes the grid, then "output.usr"
    CollectResultFileFailures(failures);

    for (const std::string& message : failures) {
        std::fprintf(stderr, "geoidcalc: %s\n", message.c_str());
    }
    return failures.empty() ? 0 : 1;
}

}  // namespace

}  // namespace geoidcalc::detail

using namespace geoidcalc::detail;

int main(int argc, char** argv)
{
    return RunWithoutEscapingExceptions("geoidcalc", [&](std::string& doing) { return Run(argc, argv, doing); });
}

// geoidcalc: geoid heights for the points of "input.usr", from the grid
// "Vorlan.bin", written to "output.usr", all in the working directory.
//
// Silent with exit status 0 when every result reached "output.usr". When
// results were lost, every phase still runs; then one line per cause goes to
// standard error and the exit status is 1.

#include "app/GeoidCalculator.hpp"
#include "io/ResultFile.hpp"

#include <cstdio>
#include <string>
#include <vector>

int main()
{
    std::vector<std::string> failures;
    {
        GeoidCalculator calculator;
        calculator.ReadPoints();
        calculator.EvaluateAll();
        calculator.CollectFailures(failures);
    }  // closes the grid, then "output.usr"
    CollectResultFileFailures(failures);

    for (const std::string& message : failures) {
        std::fprintf(stderr, "geoidcalc: %s\n", message.c_str());
    }
    return failures.empty() ? 0 : 1;
}

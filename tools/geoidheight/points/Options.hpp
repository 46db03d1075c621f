#pragma once
// The command line of geoidheight points.

#include "model/Model.hpp"

#include <string>

namespace geoidcalc::detail {

enum class Conversion {
    Append,       // N appended as a new last field
    Orthometric,  // the height field h becomes H = h - N
    Ellipsoidal,  // the height field H becomes h = H + N
};

struct Options {
    Conversion conversion = Conversion::Append;
    int latField = 1;     // 1-based field numbers
    int lonField = 2;
    int heightField = 3;  // 0: none (--columns LAT,LON)
    char delimiter = 0;   // 0: fields separated by white space
    bool radians = false;
    int decimals = 4;
    bool header = false;
    std::string grid;              // --grid: a list of grids, "A,B,@C"; empty: not given
    Method method = Method::Biquadratic;  // --method
    std::string input = "-";       // "-": standard input
    std::string output = "-";      // "-": standard output
};

enum class ParseOutcome { Run, Help, Version, UsageError };

// Reads argv[2..argc), the words after "points". On UsageError, message
// says why.
ParseOutcome ParsePointsWords(int argc, char** argv, Options& options, std::string& message);

extern const char* const UsageText;

}  // namespace geoidcalc::detail

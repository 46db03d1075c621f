#pragma once
// The command line of geoidheight points.

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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
    std::string grid;              // --grid; empty: not given
    std::string input = "-";       // "-": standard input
    std::string output = "-";      // "-": standard output
};

enum class ParseOutcome { Run, Help, Version, UsageError };

// Reads argv[1..argc): "points" and its options. On UsageError, message
// says why.
ParseOutcome ParseCommandLine(int argc, char** argv, Options& options, std::string& message);

extern const char* const UsageText;

// A wrong command line on standard error: the reason, and where help is
// (geoidheight COMMAND --help, or geoidheight --help without a command).
void PrintUsageError(const std::string& reason, const char* command);

// The words after a command (argv[2..argc)), as both commands take them:
// options "--name VALUE", "--name=VALUE" or a flag "--name", in order; at
// most two files ("-" among them: a standard stream); "--" ends the options.
struct CommandWords {
    std::vector<std::pair<std::string_view, std::string_view>> options;
    std::vector<std::string_view> files;
};
// False, with message saying why, for an unknown option, a flag given a
// value, an option without one, or a third file.
bool SplitCommandWords(int argc, char** argv, std::initializer_list<std::string_view> valued,
                       std::initializer_list<std::string_view> flags, CommandWords& words, std::string& message);
// A whole decimal integer from low to high.
bool ParseInt(std::string_view text, int low, int high, int& value);

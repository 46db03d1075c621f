#pragma once
// The command line of every geoidheight command: its words split into
// options and files, whole numbers, and the one-line usage error.

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace geoidcalc::detail {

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

}  // namespace geoidcalc::detail

/*
 * Turns argv into options, file names and bounded whole numbers for the commands, and prints the
 * message for a wrong command line. SplitCommandWords fills CommandWords in one pass and prints
 * nothing itself: on failure it hands back a message that the caller can give to PrintUsageError.
 * Option values stay text here and can go through ParseInt afterwards.
 */
#include "common/CommandWords.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace geoidcalc::detail {

void PrintUsageError(const std::string& reason, const char* command)
{
    std::fprintf(stderr, "geoidheight: %s\ntry 'geoidheight %s%s--help'\n", reason.c_str(),
                 command != nullptr ? command : "", command != nullptr ? " " : "");
}

bool ParseInt(std::string_view text, int low, int high, int& value)
{
    int v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // std::from_chars skips no blanks and takes no '+', and end must reach the end of the text:
    // "12" passes, while "12x", " 12" and "" fail. value is untouched on failure.
    if (ec != std::errc() || end != text.data() + text.size() || v < low || v > high) {
        return false;
    }
    value = v;
    return true;
}

bool SplitCommandWords(int argc, char** argv, std::initializer_list<std::string_view> valued,
                       std::initializer_list<std::string_view> flags, CommandWords& words, std::string& message)
{
    const auto known = [](std::initializer_list<std::string_view> names, std::string_view name) {
        return std::find(names.begin(), names.end(), name) != names.end();
    };
    bool optionsEnd = false;
    for (int i = 2; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (optionsEnd || arg.size() < 2 || arg[0] != '-') {  // "-" too: the standard stream
            if (words.files.size() == 2) {
                message = "too many files: '" + std::string(arg) + "'";
                return false;
            }
            words.files.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnd = true;
            continue;
        }
        std::string_view name = arg;
        std::string_view value;
        bool hasValue = false;
        // Split at the first '=': "--a=b=c" gives the value "b=c". "--a=" gives an empty value but
        // still counts as having one, so the next word is not taken.
        if (const std::size_t equals = arg.find('='); equals != std::string_view::npos) {
            name = arg.substr(0, equals);
            value = arg.substr(equals + 1);
            hasValue = true;
        }
        const bool takesValue = known(valued, name);
        const bool flag = known(flags, name);
        if (!takesValue && !flag) {
            message = "unknown option '" + std::string(arg) + "'";
            return false;
        }
        if (flag && hasValue) {
            message = "option '" + std::string(name) + "' takes no value";
            return false;
        }
        if (takesValue && !hasValue) {
            if (i + 1 >= argc) {
                message = "option '" + std::string(name) + "' needs a value";
                return false;
            }
            // The next word is the value whatever it looks like, even "--" or one that begins with
            // '-'.
            value = argv[++i];
        }
        // Views into argv, not copies; a repeated option becomes a further entry.
        words.options.emplace_back(name, value);
    }
    return true;
}

}  // namespace geoidcalc::detail

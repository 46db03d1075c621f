#pragma once
// The last line of a program's main: nothing is thrown on purpose, so an
// exception that reaches here is memory running out, or a library's. It ends
// the run with one message that names the program and what it was doing,
// and exit status 1, instead of an abort.

#include <cstdio>
#include <exception>
#include <new>
#include <string>

namespace geoidcalc::detail {

// Returns run(doing), where run keeps doing up to date ("reading input.usr");
// or 1, with the message, when an exception leaves run.
template <class Run>
int RunWithoutEscapingExceptions(const char* program, Run&& run)
{
    std::string doing;
    doing.reserve(256);  // so that naming a phase rarely needs memory
    doing = "starting";
    try {
        return run(doing);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "%s: out of memory while %s\n", program, doing.c_str());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s: %s while %s\n", program, error.what(), doing.c_str());
    } catch (...) {
        std::fprintf(stderr, "%s: failed while %s\n", program, doing.c_str());
    }
    return 1;
}

}  // namespace geoidcalc::detail

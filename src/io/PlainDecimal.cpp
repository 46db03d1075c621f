/*
 * Compiles the decimal scanner once per processor build and routes calls to a suitable one.
 * ReaderIn packs a build's three scan functions into a PlainReader, through which the functions
 * below reach them. ScanPlainLines and ScanPlainDecimal leave the choice to InChosenBuild, while
 * PlainReaders collects every build the processor can run.
 */
#include "io/PlainDecimal.hpp"

#include "geoid/Degrees.hpp"
#include "geoid/Dispatch.hpp"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace geoidcalc::detail {

// The fast road, in each build (Dispatch.hpp).
#define GEOID_BUILD_BODY "io/PlainScan.inl"
#include "geoid/EachBuild.inl"

namespace {

// Each build's functions, out of line (compiled in the build's region, with
// their callees inlined).
template <Build>
PlainReader ReaderIn();

// The using directive makes the three OutOfLine names mean this build's own copies.
#define GEOID_PLAIN_READER(name, ...)                                                             \
    template <>                                                                                  \
    PlainReader ReaderIn<Build::name>()                                                          \
    {                                                                                            \
        using namespace GEOID_BUILD_NS(name);                                                    \
        return {BuildName(Build::name), ScanDecimalOutOfLine, ScanLineOutOfLine, ScanLinesOutOfLine}; \
    }
GEOID_BUILDS(GEOID_PLAIN_READER)
#undef GEOID_PLAIN_READER

}  // namespace

std::size_t ScanPlainLines(PlainLines& lines)
{
    // build carries its value in its type, so it can serve as a template argument here.
    return InChosenBuild([&](auto build) { return ReaderIn<build>().scanLines(lines); });
}

const char* ScanPlainDecimal(const char* p, double& value)
{
    return InChosenBuild([&](auto build) { return ReaderIn<build>().scanDecimal(p, value); });
}

std::vector<PlainReader> PlainReaders()
{
    std::vector<PlainReader> readers;
    for (const Build build : AllBuilds) {
        // Tested before ReaderIn is called, because that function is itself compiled in the
        // build's region.
        if (ProcessorRuns(build)) {
            readers.push_back(InBuild(build, [](auto b) { return ReaderIn<b>(); }));
        }
    }
    return readers;
}

}  // namespace geoidcalc::detail

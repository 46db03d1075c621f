// The result number format on arbitrary finite doubles, against the exact
// reference (the double's exact decimal expansion rounded to 17, then 6
// significant digits, halves away from zero).

#include "geoid/Dispatch.hpp"
#include "io/ResultNumber.hpp"

#include "../FormatReference.hpp"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace geoidcalc::detail {


}  // namespace geoidcalc::detail

using namespace geoidcalc::detail;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size)
{
    if (size < sizeof(double)) {
        return 0;
    }
    double value;
    std::memcpy(&value, bytes, sizeof value);
    if (!std::isfinite(value)) {
        return 0;
    }
    const std::string expected = test::ReferenceResultNumber(value);
    const std::string got(FormatResultNumber(value).View());
    if (got != expected) {
        std::fprintf(stderr, "%a: got %s, expected %s\n", value, got.c_str(), expected.c_str());
        std::abort();
    }
    // The line, as the program writes it a batch at a time, in each build.
    for (const Build build : AllBuilds) {
        ChooseBuildForTesting(build);
        char lines[1][ResultLineCapacity];
        std::size_t size = 0;
        FormatResultLines(&value, 1, lines, &size);
        if (std::string(lines[0], size) != "   " + expected + "\r\n") {
            std::fprintf(stderr, "%a: the %s build's line differs\n", value, BuildName(ChosenBuild()));
            std::abort();
        }
    }
    return 0;
}

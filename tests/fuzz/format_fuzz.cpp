// The result number format on arbitrary finite doubles, against the exact
// reference (the double's exact decimal expansion rounded to 17, then 6
// significant digits, halves away from zero).

#include "io/ResultNumber.hpp"

#include "../FormatReference.hpp"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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
    const std::string got(FormatResultNumber(value).View());
    const std::string expected = test::ReferenceResultNumber(value);
    if (got != expected) {
        std::fprintf(stderr, "%a: got %s, expected %s\n", value, got.c_str(), expected.c_str());
        std::abort();
    }
    return 0;
}

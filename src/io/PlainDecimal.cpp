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

// The fast road, built twice (Dispatch.hpp).
namespace anyx86 {
#define GEOID_PLAIN_AVX2 0
#include "io/PlainScan.hpp"
#undef GEOID_PLAIN_AVX2
}  // namespace anyx86
#ifdef GEOID_AVX2_BUILDS
GEOID_AVX2_BEGIN
namespace avx2 {
#define GEOID_PLAIN_AVX2 1
#include "io/PlainScan.hpp"
#undef GEOID_PLAIN_AVX2
}  // namespace avx2
GEOID_AVX2_END
#endif

std::size_t ScanPlainLines(PlainLines& lines)
{
    return GEOID_BUILD_CHOICE(avx2::ScanLinesOutOfLine(lines), anyx86::ScanLinesOutOfLine(lines));
}

const char* ScanPlainDecimal(const char* p, double& value)
{
    return GEOID_BUILD_CHOICE(avx2::ScanDecimalOutOfLine(p, value), anyx86::ScanDecimalOutOfLine(p, value));
}

std::vector<PlainReader> PlainReaders()
{
    std::vector<PlainReader> readers{anyx86::ThisBuild("any x86-64")};
#ifdef GEOID_AVX2_BUILDS
    if (ProcessorHasAvx2()) {
        readers.push_back(avx2::ThisBuild("AVX2"));
    }
#endif
    return readers;
}

// Not a test of the product: a fault planted for the old-processor stage of
// scripts/test, which must catch it. Sum's baseline build calls a helper
// compiled for x86-64-v3 (as a helper left out of line would be, were it
// defined inside a newer build's region and called from the baseline's), so
// the baseline build runs an AVX2 instruction. On a processor with AVX2 this
// program prints its sum and exits 0; without AVX2 it must die of SIGILL,
// although the chooser takes the baseline there.

#include "geoid/Dispatch.hpp"

#include <immintrin.h>

#include <cstdio>

namespace geoidcalc::detail {

namespace {

GEOID_BUILD_BEGIN(3)
[[gnu::noinline]] long long SumOfFour(const long long* v)
{
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v));
    const __m256i twice = _mm256_add_epi64(a, a);  // vpaddq on ymm: AVX2
    long long out[4];
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), twice);
    return (out[0] + out[1] + out[2] + out[3]) / 2;
}
GEOID_BUILD_END(3)

template <Build>
long long SumIn(const long long* v);

#define PLANTED_SUM(name)                                  \
    template <>                                            \
    long long SumIn<Build::name>(const long long* v)       \
    {                                                      \
        return SumOfFour(v);                               \
    }
GEOID_EACH_BUILD(PLANTED_SUM)
#undef PLANTED_SUM

}  // namespace

}  // namespace geoidcalc::detail

using namespace geoidcalc::detail;

int main()
{
    const long long v[4] = {1, 2, 3, 4};
    const long long sum = InChosenBuild([&](auto build) { return SumIn<build>(v); });
    std::printf("%s build: sum %lld\n", BuildName(ChosenBuild()), sum);
    return sum == 10 ? 0 : 1;
}

#include "io/PlainDecimal.hpp"

#include "io/PlainScan.hpp"

// The build for any x86-64 processor (SSE2), and the choice of build.

#ifdef GEOID_READER_AVX2
PlainReader PlainReaderAvx2();  // PlainDecimalAvx2.cpp
#endif

namespace {

// The AVX2 build where the processor has what PlainDecimalAvx2.cpp is
// compiled for; the processor is asked once.
bool ProcessorHasAvx2()
{
#ifdef GEOID_READER_AVX2
    static const bool has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
                            __builtin_cpu_supports("bmi2");
    return has;
#else
    return false;
#endif
}

}  // namespace

std::size_t ScanPlainLines(PlainLines& lines)
{
    static const PlainReader build = PlainReaders().back();
    return build.scanLines(lines);
}

std::vector<PlainReader> PlainReaders()
{
    std::vector<PlainReader> readers{ThisBuild("any x86-64")};
#ifdef GEOID_READER_AVX2
    if (ProcessorHasAvx2()) {
        readers.push_back(PlainReaderAvx2());
    }
#endif
    return readers;
}

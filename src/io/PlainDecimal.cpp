#include "io/PlainDecimal.hpp"

#include "io/PlainScan.hpp"

// The build for any x86-64 processor (SSE2), and the choice of build.

#ifdef GEOID_AVX2_BUILDS
PlainReader PlainReaderAvx2();  // PlainDecimalAvx2.cpp
#endif

std::size_t ScanPlainLines(PlainLines& lines)
{
    static const PlainReader build = PlainReaders().back();
    return build.scanLines(lines);
}

std::vector<PlainReader> PlainReaders()
{
    std::vector<PlainReader> readers{ThisBuild("any x86-64")};
#ifdef GEOID_AVX2_BUILDS
    if (ProcessorHasAvx2()) {
        readers.push_back(PlainReaderAvx2());
    }
#endif
    return readers;
}

// The fast road built for processors with AVX2, BMI1 and BMI2 (this file is
// compiled with -mavx2 -mbmi -mbmi2; PlainDecimal.cpp uses it only where
// ProcessorHasAvx2).

#include "io/PlainScan.hpp"

PlainReader PlainReaderAvx2();

PlainReader PlainReaderAvx2()
{
    return ThisBuild("AVX2");
}

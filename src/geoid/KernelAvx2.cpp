// The lanes kernel built for processors with AVX2 (this file is compiled
// with -mavx2 -mbmi -mbmi2; Kernel.cpp calls it only where ProcessorHasAvx2).

#include "geoid/KernelFit.hpp"

void FitLanesAvx2(const KernelMatrix design, const KernelMatrix normalInv, const KernelLaneSamples& samples,
                  const KernelLaneValues& x, const KernelLaneValues& y, KernelLaneValues& result)
{
    FitLanes(design, normalInv, samples, x, y, result);
}

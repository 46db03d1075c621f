#include "geoid/Dispatch.hpp"

#include <atomic>

namespace {

bool AskProcessor()
{
#ifdef GEOID_AVX2_BUILDS
    __builtin_cpu_init();
#if defined(__clang__)  // Clang 14 knows the features, not the level
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") &&
           __builtin_cpu_supports("fma");
#else
    return __builtin_cpu_supports("x86-64-v3");
#endif
#else
    return false;
#endif
}

std::atomic<bool>& Choice()
{
    static std::atomic<bool> use{ProcessorHasAvx2()};
    return use;
}

}  // namespace

bool ProcessorHasAvx2()
{
    static const bool has = AskProcessor();
    return has;
}

bool UseAvx2()
{
    return Choice().load(std::memory_order_relaxed);
}

void UseAvx2ForTesting(bool use)
{
    Choice().store(use && ProcessorHasAvx2(), std::memory_order_relaxed);
}

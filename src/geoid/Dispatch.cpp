/*
 * Finds the newest build the processor can run and holds the one in use. The processor's answer is
 * worked out once and kept; the choice starts from it in a separate atomic, which a test may
 * change while the answer stays fixed.
 */
#include "geoid/Dispatch.hpp"

#include <atomic>

namespace geoidcalc::detail {

namespace {

// True when the processor has every feature of that level of x86-64.
bool ProcessorHasLevel(int level)
{
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    // Fills in the data that the support checks read, in case a static initialiser gets here
    // before the runtime has done so.
    __builtin_cpu_init();
#if defined(__clang__)  // Clang 14 knows the features, not the levels
    switch (level) {
    case 1:
        return true;
    case 2:
        return __builtin_cpu_supports("popcnt") && __builtin_cpu_supports("sse4.2") &&
               __builtin_cpu_supports("ssse3");
    case 3:
        return ProcessorHasLevel(2) && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
               __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("fma");
    case 4:
        return ProcessorHasLevel(3) && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
               __builtin_cpu_supports("avx512cd") && __builtin_cpu_supports("avx512dq") &&
               __builtin_cpu_supports("avx512vl");
    default:
        return false;
    }
#else
    switch (level) {
    case 1:
        return true;
    case 2:
        return __builtin_cpu_supports("x86-64-v2");
    case 3:
        return __builtin_cpu_supports("x86-64-v3");
    case 4:
        return __builtin_cpu_supports("x86-64-v4");
    default:
        return false;
    }
#endif
#else
    return level == 1;
#endif
}

Build AskProcessor()
{
    Build best = Build::Baseline;
    // The last match wins, and it is the newest because AllBuilds rises: at level 3 both Baseline
    // and Avx2 pass, and Avx2 stays.
    for (const Build build : AllBuilds) {
        if (ProcessorHasLevel(BuildLevel(build))) {
            best = build;
        }
    }
    return best;
}

std::atomic<Build>& Choice()
{
    static std::atomic<Build> chosen{ProcessorBuild()};
    return chosen;
}

}  // namespace

Build ProcessorBuild()
{
    static const Build best = AskProcessor();
    return best;
}

bool ProcessorRuns(Build build)
{
    return static_cast<int>(build) <= static_cast<int>(ProcessorBuild());
}

Build ChosenBuild()
{
    // Relaxed order is enough, since no other data is published through the choice.
    return Choice().load(std::memory_order_relaxed);
}

void ChooseBuildForTesting(Build build)
{
    // A build above the processor's level would execute instructions it lacks, so the request
    // falls back.
    Choice().store(ProcessorRuns(build) ? build : ProcessorBuild(), std::memory_order_relaxed);
}

}  // namespace geoidcalc::detail

// The chooser of the twice-built code's build (Dispatch.hpp).

#include "geoid/Dispatch.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace geoidcalc::detail {

namespace {

// On an emulated processor (the old-processor stage of scripts/test, under
// qemu-x86_64 -cpu Westmere) the run names the build the processor must get,
// GEOIDCALC_EXPECT_BUILD=Baseline; the chooser takes it, and the tests after
// this one run that build alone.
TEST(Dispatch, ChoosesTheBuildTheRunExpects)
{
    const char* expected = std::getenv("GEOIDCALC_EXPECT_BUILD");
    if (expected == nullptr) {
        GTEST_SKIP() << "GEOIDCALC_EXPECT_BUILD is not set";
    }
    EXPECT_EQ(std::string(BuildName(ProcessorBuild())), expected);
    EXPECT_EQ(ChosenBuild(), ProcessorBuild());
}

// Each build the processor runs can be chosen, and the choice goes back to
// the processor's own; a build it does not run is never chosen.
TEST(Dispatch, TakesEachBuildTheProcessorRuns)
{
    EXPECT_TRUE(ProcessorRuns(Build::Baseline));
    for (const Build build : AllBuilds) {
        SCOPED_TRACE(BuildName(build));
        ChooseBuildForTesting(build);
        EXPECT_EQ(ChosenBuild(), ProcessorRuns(build) ? build : ProcessorBuild());
    }
    ChooseBuildForTesting(ProcessorBuild());
    EXPECT_EQ(ChosenBuild(), ProcessorBuild());
}

}  // namespace

}  // namespace geoidcalc::detail

#pragma once
// Code on the per-point path is built more than once: for any x86-64
// processor (the baseline), and again for newer levels of the instruction set
// (x86-64-v3: AVX2, BMI1, BMI2, LZCNT and the rest), which run the same
// operations with wider and three-operand instructions. Every build gives the
// same doubles, as nothing is fused into a multiply-add in any of them
// (-ffp-contract=off). The processor is asked once which build to use.
//
// GEOID_BUILDS is the one list of builds: X(name, level) for each, the
// baseline first and the levels rising. Everything else is generated from it:
// the enum Build, the chooser, the target regions, the namespaces of
// twice-built bodies, the dispatch. A twice-built function F:
//   - is a template on the build, `template <Build> R FIn(...)`, declared once
//     (a member template for a member);
//   - has one specialization per build, written once as a macro DEFINE(name)
//     and defined for every build by GEOID_EACH_BUILD(DEFINE), each inside
//     its build's target region;
//   - is called through InChosenBuild, `InChosenBuild([&](auto build) {
//     return FIn<build>(...); })`, the one branch on the build.
// Whatever a specialization calls is forced inline (GEOID_INLINE), so that it
// is compiled again for the build it is inlined into. A body with templates
// or lambdas of its own is an `.inl` file that EachBuild.inl includes once
// per build, inside the build's target region and namespace
// (GEOID_BUILD_NS(name)), where GEOID_BUILD_LEVEL is the build's level: the
// specializations call into it. Everything such a body defines has internal
// linkage, and no std template is left out of line in it, so that no code
// compiled for a newer level can be linked into an older build.
//
// What is built so, one build per processor level:
//   - the kernel for eight windows side by side (Kernel.cpp, KernelFit.inl);
//   - the fast road through point lines (PlainDecimal.cpp, PlainScan.inl);
//   - the program's batches of points (EvaluateBatches, Evaluation.cpp);
//   - the library's batches (GridEvaluator::EvaluateMany, Evaluator.cpp);
//   - the formatting of a batch of result lines (FormatResultLines,
//     ResultNumber.cpp).
// GCC and Clang on x86-64, on every system; elsewhere the baseline alone.

#include <cstddef>
#include <iterator>
#include <type_traits>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// X(name, x86-64 level, what the caller passes on); level 1 is the baseline,
// compiled with the project's own flags, a level N above it is compiled with
// arch=x86-64-vN. A new build is one line here, e.g. X(Avx512, 4, __VA_ARGS__).
#define GEOID_BUILDS(X, ...)      \
    X(Baseline, 1, __VA_ARGS__)   \
    X(Avx2, 3, __VA_ARGS__)
#else
#define GEOID_BUILDS(X, ...) X(Baseline, 1, __VA_ARGS__)
#endif

#define GEOID_BUILD_ENUMERATOR(name, ...) name,

namespace geoidcalc::detail {

enum class Build { GEOID_BUILDS(GEOID_BUILD_ENUMERATOR) };
#undef GEOID_BUILD_ENUMERATOR

#define GEOID_BUILD_ENTRY(name, ...) Build::name,
inline constexpr Build AllBuilds[] = {GEOID_BUILDS(GEOID_BUILD_ENTRY)};
#undef GEOID_BUILD_ENTRY

// The build's name as the list writes it ("Baseline", "Avx2").
constexpr const char* BuildName(Build build)
{
    switch (build) {
#define GEOID_BUILD_NAME_CASE(name, ...) \
    case Build::name:                    \
        return #name;
        GEOID_BUILDS(GEOID_BUILD_NAME_CASE)
#undef GEOID_BUILD_NAME_CASE
    }
    return "";
}

// The build's level of x86-64 (1 for the baseline).
constexpr int BuildLevel(Build build)
{
    switch (build) {
#define GEOID_BUILD_LEVEL_CASE(name, level, ...) \
    case Build::name:                            \
        return level;
        GEOID_BUILDS(GEOID_BUILD_LEVEL_CASE)
#undef GEOID_BUILD_LEVEL_CASE
    }
    return 0;
}

// The list's order, which the chooser takes: the baseline first, the levels
// rising.
constexpr bool BuildsRise()
{
    for (std::size_t i = 1; i < std::size(AllBuilds); ++i) {
        if (BuildLevel(AllBuilds[i]) <= BuildLevel(AllBuilds[i - 1])) {
            return false;
        }
    }
    return AllBuilds[0] == Build::Baseline && BuildLevel(Build::Baseline) == 1;
}
static_assert(BuildsRise(), "GEOID_BUILDS: the baseline (level 1) first, then rising levels");

// The build this processor runs best: the last in the list whose level it
// has. Asked once.
Build ProcessorBuild();
// True when this processor runs the build.
bool ProcessorRuns(Build build);
// The build twice-built code takes: ProcessorBuild(), unless a test chose
// otherwise.
Build ChosenBuild();
// For the tests, which run each build the processor has: makes every
// twice-built function take the build from now on (ProcessorBuild() where
// the processor does not run it). Not to be called while other threads
// evaluate.
void ChooseBuildForTesting(Build build);

// A build as a type, for templates on it: BuildConstant<b>{} converts to b.
template <Build b>
using BuildConstant = std::integral_constant<Build, b>;

// For what a twice-built function calls: forced inline, so that each build
// gets it compiled for its processor rather than calling one compiled for any.
#define GEOID_INLINE [[gnu::always_inline]] inline

// call(BuildConstant<build>{}): the one branch on the build.
template <class Call>
GEOID_INLINE decltype(auto) InBuild(Build build, Call&& call)
{
    switch (build) {
#define GEOID_BUILD_CASE(name, ...) \
    case Build::name:               \
        return call(BuildConstant<Build::name>{});
        GEOID_BUILDS(GEOID_BUILD_CASE)
#undef GEOID_BUILD_CASE
    }
    __builtin_unreachable();
}

// call(BuildConstant<ChosenBuild()>{}).
template <class Call>
GEOID_INLINE decltype(auto) InChosenBuild(Call&& call)
{
    return InBuild(ChosenBuild(), static_cast<Call&&>(call));
}

// ---- the target regions ----------------------------------------------------
#define GEOID_STRING_(...) #__VA_ARGS__
#define GEOID_STRING(...) GEOID_STRING_(__VA_ARGS__)
#define GEOID_CAT_(a, b) a##b
#define GEOID_CAT(a, b) GEOID_CAT_(a, b)

// GEOID_BUILD_BEGIN(level) ... GEOID_BUILD_END(level): what lies between is
// compiled for that level of x86-64 (nothing changes for the baseline).
#define GEOID_BUILD_BEGIN(level) GEOID_CAT(GEOID_BUILD_BEGIN_, level)(level)
#define GEOID_BUILD_END(level) GEOID_CAT(GEOID_BUILD_END_, level)
#define GEOID_BUILD_BEGIN_1(level)
#define GEOID_BUILD_END_1
#define GEOID_BUILD_BEGIN_2(level) GEOID_TARGET_BEGIN(level)
#define GEOID_BUILD_END_2 GEOID_TARGET_END
#define GEOID_BUILD_BEGIN_3(level) GEOID_TARGET_BEGIN(level)
#define GEOID_BUILD_END_3 GEOID_TARGET_END
#define GEOID_BUILD_BEGIN_4(level) GEOID_TARGET_BEGIN(level)
#define GEOID_BUILD_END_4 GEOID_TARGET_END
#if defined(__clang__)
#define GEOID_TARGET_BEGIN(level)                                                                  \
    _Pragma(GEOID_STRING(clang attribute push(__attribute__((target(GEOID_STRING(arch=x86-64-v##level)))), \
                                              apply_to = function)))
#define GEOID_TARGET_END _Pragma("clang attribute pop")
#else
#define GEOID_TARGET_BEGIN(level) \
    _Pragma("GCC push_options") _Pragma(GEOID_STRING(GCC target(GEOID_STRING(arch=x86-64-v##level))))
#define GEOID_TARGET_END _Pragma("GCC pop_options")
#endif

// The namespace of a build's copy of a twice-included body.
#define GEOID_BUILD_NS(name) GEOID_CAT(build, name)

// DEFINE(name) for each build, inside the build's target region.
#define GEOID_EACH_BUILD(DEFINE) GEOID_BUILDS(GEOID_EACH_BUILD_ONE, DEFINE)
#define GEOID_EACH_BUILD_ONE(name, level, DEFINE) GEOID_BUILD_BEGIN(level) DEFINE(name) GEOID_BUILD_END(level)

// For EachBuild.inl: the number of builds, and the name and the level of the
// i-th (i a literal 0 to 3).
#define GEOID_BUILD_COUNT (0 GEOID_BUILDS(GEOID_BUILD_COUNT_ONE))
#define GEOID_BUILD_COUNT_ONE(...) +1
#define GEOID_BUILD_ITEM(name, level, ...) (name, level),
#define GEOID_BUILD_AT(i) GEOID_BUILD_PICK(GEOID_CAT(GEOID_PICK_, i), GEOID_BUILDS(GEOID_BUILD_ITEM))
#define GEOID_BUILD_PICK(pick, ...) pick(__VA_ARGS__)
#define GEOID_PICK_0(a, ...) a
#define GEOID_PICK_1(a, b, ...) b
#define GEOID_PICK_2(a, b, c, ...) c
#define GEOID_PICK_3(a, b, c, d, ...) d
#define GEOID_APPLY(macro, arguments) macro arguments
#define GEOID_ITEM_NAME(name, level) name
#define GEOID_ITEM_LEVEL(name, level) level
#define GEOID_BUILD_NAME_AT(i) GEOID_APPLY(GEOID_ITEM_NAME, GEOID_BUILD_AT(i))
#define GEOID_BUILD_LEVEL_AT(i) GEOID_APPLY(GEOID_ITEM_LEVEL, GEOID_BUILD_AT(i))

}  // namespace geoidcalc::detail

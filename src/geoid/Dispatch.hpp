#pragma once
// Code on the per-point path is built twice: for any x86-64 processor, and
// again for x86-64-v3 (AVX2, BMI1, BMI2, LZCNT and the rest), which runs the
// same operations with wider and three-operand instructions. Both builds give the
// same doubles, as nothing is fused into a multiply-add in either
// (-ffp-contract=off). The processor is asked once which build to use.
//
// The one way to build code twice: its .cpp defines it once as usual, and
// once more between GEOID_AVX2_BEGIN and GEOID_AVX2_END, where the compiler
// may use those instructions. Whatever such a definition calls is forced
// inline (GEOID_INLINE), so that it is compiled again for the build it is
// inlined into; a body with templates or lambdas of its own is included
// twice, the second time inside the pair, in a namespace of its own. What is
// built twice, each choosing by GEOID_BUILD_CHOICE:
//   - the kernel for eight windows side by side (Kernel.cpp, KernelFit.hpp);
//   - the fast road through point lines (PlainDecimal.cpp, PlainScan.hpp);
//   - the program's batches of points (EvaluateBatches, Evaluation.cpp);
//   - the library's batches (GridEvaluator::EvaluateMany, Evaluator.cpp);
//   - the formatting of a batch of result lines (FormatResultLines,
//     ResultNumber.cpp).
// GCC and Clang on x86-64, on every system; elsewhere one build.

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define GEOID_AVX2_BUILDS 1
#if defined(__clang__)
#define GEOID_AVX2_BEGIN \
    _Pragma("clang attribute push(__attribute__((target(\"arch=x86-64-v3\"))), apply_to = function)")
#define GEOID_AVX2_END _Pragma("clang attribute pop")
#else
#define GEOID_AVX2_BEGIN _Pragma("GCC push_options") _Pragma("GCC target(\"arch=x86-64-v3\")")
#define GEOID_AVX2_END _Pragma("GCC pop_options")
#endif
#endif

// The call of the build to use: avx2 where UseAvx2(), else anyX86 (two
// expressions of one type; where there is one build, avx2 is not even
// compiled). Each twice-built function chooses by it.
#ifdef GEOID_AVX2_BUILDS
#define GEOID_BUILD_CHOICE(avx2, anyX86) (UseAvx2() ? (avx2) : (anyX86))
#else
#define GEOID_BUILD_CHOICE(avx2, anyX86) (anyX86)
#endif

// For what a twice-built function calls: forced inline, so that each build
// gets it compiled for its processor rather than calling one compiled for any.
#define GEOID_INLINE [[gnu::always_inline]] inline

// True when this processor runs the AVX2 (x86-64-v3) build.
bool ProcessorHasAvx2();
// True when the twice-built code takes its AVX2 build: on a processor that
// has it, unless a test chose otherwise.
bool UseAvx2();
// For the tests, which run each build the processor has: false makes every
// twice-built function take the build for any x86-64 from now on, true the
// AVX2 build again where the processor has it. Not to be called while other
// threads evaluate.
void UseAvx2ForTesting(bool use);

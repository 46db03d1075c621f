#pragma once
// The functions on the per-point path are built twice, for any x86-64
// processor and for x86-64-v3 (AVX2, BMI2 and the rest), and the loader
// picks one, once, by asking the processor (an ELF ifunc). The second build
// runs the same operations with wider and three-operand instructions: its
// doubles are the same, as nothing is fused into a multiply-add in either
// (-ffp-contract=off).
// Where there are no ifuncs (Windows) or no x86-64 there is one build; so
// too with Clang, whose clones (as of Clang 14) cannot be called from
// another translation unit (the fuzz builds so exercise the builds for any
// processor), and under ThreadSanitizer, whose instrumented ifunc resolver
// would run before its run time is set up.
#if defined(__x86_64__) && defined(__ELF__) && defined(__GNUC__) && !defined(__clang__) && \
    !defined(__SANITIZE_THREAD__)
#define GEOID_AVX2_CLONES __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define GEOID_AVX2_CLONES
#endif

// For what such a function calls: forced inline, so that each build gets it
// compiled for its processor rather than calling one compiled for any.
#define GEOID_INLINE [[gnu::always_inline]] inline

// A few files are built a second time for processors with AVX2, BMI1 and
// BMI2 (KernelAvx2.cpp, PlainDecimalAvx2.cpp; compiled with -mavx2 -mbmi
// -mbmi2 where GEOID_AVX2_BUILDS is set), everything in them of internal
// linkage. Their callers use them where this says so; the processor is
// asked once.
inline bool ProcessorHasAvx2()
{
#ifdef GEOID_AVX2_BUILDS
    static const bool has =
        __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
    return has;
#else
    return false;
#endif
}

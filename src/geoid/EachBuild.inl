// Includes GEOID_BUILD_BODY (a file name in quotes) once for each build of
// GEOID_BUILDS (Dispatch.hpp), the i-th inside its target region and in
// namespace GEOID_BUILD_NS(name), with GEOID_BUILD_LEVEL its level; then
// forgets GEOID_BUILD_BODY. The #include of a body cannot come out of a
// macro, so this file takes the list's builds by position, up to four.
//
//   #define GEOID_BUILD_BODY "geoid/KernelFit.inl"
//   #include "geoid/EachBuild.inl"

#if GEOID_BUILD_COUNT > 4
#error "EachBuild.inl includes a body for four builds at most: add a fifth block"
#endif

#define GEOID_BUILD_LEVEL GEOID_BUILD_LEVEL_AT(0)
GEOID_BUILD_BEGIN(GEOID_BUILD_LEVEL_AT(0))
namespace GEOID_BUILD_NS(GEOID_BUILD_NAME_AT(0)) {
#include GEOID_BUILD_BODY
}
GEOID_BUILD_END(GEOID_BUILD_LEVEL_AT(0))
#undef GEOID_BUILD_LEVEL

#if GEOID_BUILD_COUNT > 1
#define GEOID_BUILD_LEVEL GEOID_BUILD_LEVEL_AT(1)
GEOID_BUILD_BEGIN(GEOID_BUILD_LEVEL_AT(1))
namespace GEOID_BUILD_NS(GEOID_BUILD_NAME_AT(1)) {
#include GEOID_BUILD_BODY
}
GEOID_BUILD_END(GEOID_BUILD_LEVEL_AT(1))
#undef GEOID_BUILD_LEVEL
#endif

#if GEOID_BUILD_COUNT > 2
#define GEOID_BUILD_LEVEL GEOID_BUILD_LEVEL_AT(2)
GEOID_BUILD_BEGIN(GEOID_BUILD_LEVEL_AT(2))
namespace GEOID_BUILD_NS(GEOID_BUILD_NAME_AT(2)) {
#include GEOID_BUILD_BODY
}
GEOID_BUILD_END(GEOID_BUILD_LEVEL_AT(2))
#undef GEOID_BUILD_LEVEL
#endif

#if GEOID_BUILD_COUNT > 3
#define GEOID_BUILD_LEVEL GEOID_BUILD_LEVEL_AT(3)
GEOID_BUILD_BEGIN(GEOID_BUILD_LEVEL_AT(3))
namespace GEOID_BUILD_NS(GEOID_BUILD_NAME_AT(3)) {
#include GEOID_BUILD_BODY
}
GEOID_BUILD_END(GEOID_BUILD_LEVEL_AT(3))
#undef GEOID_BUILD_LEVEL
#endif

#undef GEOID_BUILD_BODY

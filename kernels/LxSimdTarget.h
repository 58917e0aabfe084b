// Compiles the rest of a unit for an instruction set that is chosen at run time. GCC takes a
// target pragma; clang ignores that pragma and takes a target attribute pushed over the
// functions that follow, which LX_SIMD_TARGET_END pops at the end of the unit.
#pragma once

#if defined(__clang__) && (defined(__x86_64__) || defined(__i386__))
// clang's intrinsics carry their own targets: declared before ours is pushed.
#include <immintrin.h>
#endif

#define LX_SIMD_PRAGMA(X) _Pragma(#X)
#if defined(__clang__)
#define LX_SIMD_TARGET(Features) \
  LX_SIMD_PRAGMA(clang attribute push(__attribute__((target(Features))), apply_to = function))
#define LX_SIMD_TARGET_END LX_SIMD_PRAGMA(clang attribute pop)
#else
#define LX_SIMD_TARGET(Features) LX_SIMD_PRAGMA(GCC target(Features))
#define LX_SIMD_TARGET_END
#endif

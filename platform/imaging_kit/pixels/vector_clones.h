// Hot loops are written plainly so that the compiler vectorises them. On x86-64 each such loop
// is also built for the AVX2/FMA level and chosen at load time, so one binary runs on every
// x86-64 processor and uses the wide registers where they exist.
#pragma once

// Not under ThreadSanitizer, which instruments the load-time chooser: it runs before the
// sanitizer's runtime is ready, and the program dies as it loads.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) &&                            \
    !defined(__SANITIZE_THREAD__)
#define ORVO_VECTOR_CLONES __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define ORVO_VECTOR_CLONES
#endif

// A loop body shared by several vectorised functions: inlined into each of their versions, so
// that it is compiled for each instruction set.
#if defined(__GNUC__) || defined(__clang__)
#define ORVO_VECTOR_BODY __attribute__((always_inline)) inline
#else
#define ORVO_VECTOR_BODY inline
#endif

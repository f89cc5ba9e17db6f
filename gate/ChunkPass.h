#pragma once

// The passes of the chunk path that touch every frame or every region end. On
// x86-64 each is built for the baseline instruction set and for AVX2, and the
// module picks one when it is loaded by what the processor has; either gives
// the same results bit for bit (the same IEEE operations, no fused
// multiply-add). The 32-bit targets keep the SSE2 build alone, and so does a
// ThreadSanitizer build, whose run-time would start after the choice is made.
#if defined(__x86_64__) && defined(__ELF__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define CHUNK_PASS_VERSIONS 1
// The same source built twice: three-operand instructions need no copies.
#define CHUNK_PASS __attribute__((target_clones("avx2", "default")))
// A pass with a body of its own for each: the baseline one and the AVX2 one.
#define CHUNK_PASS_BASELINE __attribute__((target("default")))
#define CHUNK_PASS_AVX2 __attribute__((target("avx2")))
#else
#define CHUNK_PASS_VERSIONS 0
#define CHUNK_PASS
#define CHUNK_PASS_BASELINE
#endif

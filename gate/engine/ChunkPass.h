#pragma once

// Marks the passes of the chunk path that touch every frame or every region
// end. On x86-64 the chunk path is built twice, for the baseline instruction
// set and for AVX2 (ChunkPathWide.cpp), and the module picks one when it is
// loaded by what the processor has: the same operations, in the wide build
// with three-operand instructions that need no copies, one movemask of eight
// lanes and the bit instructions of the same processors, so the same results
// bit for bit (no fused multiply-add either way). The marking passes of
// CrossingMarks.h are built twice as clones of one function. The 32-bit
// targets keep the SSE2 build alone, and so does a ThreadSanitizer build,
// whose run-time would start after the choice is made, and a build
// configured without the wide build (SFX_CHUNK_CLONES off, as the dev preset
// is), so that the baseline passes run where the processor has AVX2.
#if defined(__x86_64__) && defined(__ELF__) && defined(__GNUC__) && !defined(__clang__) &&                             \
    !defined(__SANITIZE_THREAD__) && !defined(SFX_NO_CHUNK_CLONES)
#define CHUNK_WIDE_BUILD 1
#define CHUNK_PASS __attribute__((target_clones("avx2", "default")))
#else
#define CHUNK_WIDE_BUILD 0
#define CHUNK_PASS
#endif

#pragma once

// Marks the plug-in's own loops over every sample (the finite copy of the
// inputs, the meter's peaks). On x86-64 each is built twice, for the
// baseline instruction set and for AVX2, and the binary picks one when it is
// loaded by what the processor has. The loops are integer and bit operations
// alone, so both give the same results bit for bit. The 32-bit targets keep
// the SSE2 build alone, and so does a ThreadSanitizer build, whose run-time
// would start after the choice is made.
#if defined(__x86_64__) && defined(__ELF__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define SAMPLE_PASS __attribute__((target_clones("avx2", "default")))
#else
#define SAMPLE_PASS
#endif

#pragma once

// SFX_UNDER_SANITIZER is defined in a build with AddressSanitizer,
// ThreadSanitizer or MemorySanitizer, which replace the allocation functions
// themselves, for g++ and clang alike.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define SFX_UNDER_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define SFX_UNDER_SANITIZER 1
#endif

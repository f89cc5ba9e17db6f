#pragma once

#include <cstdint>

// A key event for the editor, built by the dispatch for the key requests and
// handed over by reference; it lives only for the duration of that call.
struct EditorKey {
    int32_t characterCode; // the request's index, all 32 bits
    uint8_t virtualKey;    // the low 8 bits of the request's value
    uint8_t modifiers;     // the low 8 bits of the request's opt, truncated toward zero
};

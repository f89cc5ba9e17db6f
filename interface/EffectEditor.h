#pragma once

#include <cstdint>

#include "EditorKey.h"

// The optional editor object of an effect. The effect owns it and destroys it
// through the virtual destructor. No class of this system creates one; an
// effect that wants a window supplies its own.
class EffectEditor {
  public:
    virtual ~EffectEditor() = default;

    // Requests 13, 14, 15 and 19. What the editor does with the pointer is its own business.
    virtual int32_t getRectangle(void* /*rectangle*/) { return 0; }
    virtual int32_t open(void* /*window*/) { return 0; }
    virtual void close() {}
    virtual void idle() {}

    // Two slots that nothing in the system reaches.
    virtual void reservedSlotA() {}
    virtual void reservedSlotB() {}

    // Requests 59, 60 and 61.
    virtual int32_t keyPressed(EditorKey& /*key*/) { return 0; }
    virtual int32_t keyReleased(EditorKey& /*key*/) { return 0; }
    virtual int32_t selectKnobMode(int32_t /*mode*/) { return 0; }
};

// Native input events as a platform back end hands them over (header, size field, payload).
#include "Fuzz/FuzzTarget.h"
#include "Runtime/Input/NativeInputEvents.h"

SEDGE_FUZZ_TARGET(InputEvent)
{
    QueueInputEvent(size != 0 ? data : nullptr, size);
    DrainMainThreadInputEvents(nullptr, nullptr);
    DrainCrossThreadInputEvents(nullptr, nullptr);
    return 0;
}

SEDGE_FUZZ_SEEDS(InputEvent)
{
    // A 2,000-byte state event (split into two deltas) and a text event.
    uint8_t state[2000] = {};
    const uint32_t stat = kInputEventState;
    const uint16_t size = sizeof(state);
    const uint16_t device = 1;
    __builtin_memcpy(state, &stat, 4);
    __builtin_memcpy(state + 4, &size, 2);
    __builtin_memcpy(state + 6, &device, 2);
    write("state2000", state, sizeof(state));
    uint8_t text[24] = {};
    const uint32_t type = kInputEventText;
    const uint16_t textSize = sizeof(text);
    __builtin_memcpy(text, &type, 4);
    __builtin_memcpy(text + 4, &textSize, 2);
    write("text", text, sizeof(text));
}

#include "Runtime/Core/Callbacks/GlobalCallbacks.h"

// Constant-initialised (every array starts all zero), so modules may register from
// their own static constructors in any order.
static GlobalCallbacks s_GlobalCallbacks;

GlobalCallbacks& GetGlobalCallbacks()
{
    return s_GlobalCallbacks;
}

static_assert(sizeof(GlobalCallbacks) == 73 * sizeof(CallbackArray<>), "the global callbacks are 73 arrays at fixed positions");

/*
 * Keeps one shared state, created on first use and returned by reference.
 */
#include "Runtime/Graphics/ImmediatePassState.h"

ImmediatePassState& GetImmediatePassState()
{
    static ImmediatePassState s_State;
    return s_State;
}

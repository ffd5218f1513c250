/*
 * Answers script questions about playable handles by comparing the version stored in a handle with
 * the one in its node. One static node stands for no playable and is recognised by its address.
 */
#include "Bindings/PlayableBindings.h"

#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingExceptions.h"
#include "Runtime/Scripting/ScriptingInternalCalls.h"

namespace
{
PlayableNode s_NullNode;

bool IsNullHandle(const HPlayable& handle)
{
    return handle.node == nullptr || handle.node == &s_NullNode;
}

bool PlayableHandle_IsValid_Injected(HPlayable* handle)
{
    return handle != nullptr && IsPlayableHandleValid(*handle);
}

System::Type* PlayableHandle_GetPlayableType_Injected(HPlayable* handle)
{
    // This test must come first: the null node's version matches its own handle, so the validity
    // test below would let that handle through.
    if (handle == nullptr || IsNullHandle(*handle))
        RaiseArgumentNullException("The Playable is null.");
    if (!IsPlayableHandleValid(*handle))
        RaiseArgumentException("The Playable is invalid. It has either been Disposed or was never created.");
    return handle->node->scriptClass != nullptr ? ManagedTypeObjectOfClass(handle->node->scriptClass) : nullptr;
}
}

HPlayable GetNullPlayableHandle()
{
    return HPlayable{&s_NullNode, s_NullNode.version};
}

bool IsPlayableHandleValid(const HPlayable& handle)
{
    // Bit 0 of the handle's version is ignored: a handle with version 7 matches a node at 6, but
    // not one at 8.
    return handle.node != nullptr && handle.node->version == (handle.version & ~1u);
}

void RegisterBindings_SedgeEngine_Playables_PlayableHandle()
{
    AddInternalCall("SedgeEngine.Playables.PlayableHandle::IsValid_Injected", &PlayableHandle_IsValid_Injected);
    AddInternalCall("SedgeEngine.Playables.PlayableHandle::GetPlayableType_Injected", &PlayableHandle_GetPlayableType_Injected);
}

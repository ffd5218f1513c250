#pragma once
// Script playable behaviours: the record their callbacks receive, the default
// invoker that calls them, and the checks that guard a script-side playable
// handle before native code uses it.
#include <cstddef>
#include <cstdint>

#include "Runtime/Director/Core/Playable.h"

namespace System { struct Exception; struct Type; }

enum ScriptFrameDataFlags : int32_t
{
    kScriptFrameEvaluate = 0x01,
    kScriptFrameSeekOccurred = 0x02,
    kScriptFrameLooped = 0x04,
    kScriptFrameHeld = 0x08,
    kScriptFrameDelayed = 0x10,
    kScriptFramePlaying = 0x20,
};

// Shared with script code (SedgeEngine.Playables.FrameData): the layout is fixed.
struct ScriptFrameData
{
    uint64_t frameId = 0;
    double deltaTime = 0.0;
    float weight = 0.0f;
    float effectiveWeight = 0.0f;
    double effectiveParentDelay = 0.0;
    float effectiveParentSpeed = 0.0f;
    float effectiveSpeed = 0.0f;
    int32_t flags = 0;
    int32_t padding = 0;
    HandleNode* outputNode = nullptr;
    uint32_t outputVersion = 0;
    uint32_t outputPadding = 0;
};
static_assert(offsetof(ScriptFrameData, effectiveParentDelay) == 24 && offsetof(ScriptFrameData, flags) == 40 &&
              offsetof(ScriptFrameData, outputNode) == 48 && offsetof(ScriptFrameData, outputVersion) == 56 &&
              sizeof(ScriptFrameData) == 64, "script frame data layout");

// What a callback taking frame data receives for this playable's frame.
ScriptFrameData MakeScriptFrameData(const Playable& playable, const FrameData& frameData, double deltaTime);

// The director's default invoker: calls the method on the playable's behaviour.
void InvokeScriptPlayableCallback(Playable& playable, PlayableCallback callback, const void* method,
    const FrameData* frameData, double deltaTime);

// True for a valid or null handle; else false with an argument exception when a slot is given.
bool CheckPlayableHandle(const HPlayable& handle, System::Exception** exception);
// CheckPlayableHandle, and false with an argument-null exception for the null handle.
bool CheckPlayableHandleNotNull(const HPlayable& handle, System::Exception** exception);
// The script type of the playable's GetScriptClass(); null when a check fails.
System::Type* GetPlayableType(const HPlayable& handle, System::Exception** exception);

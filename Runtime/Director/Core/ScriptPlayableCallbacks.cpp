/*
 * Connects playables to the script methods that drive them. ResolveCallbackSetCode answers from
 * m_CallbackMap when it can, and otherwise searches the class hierarchy and registers what it
 * finds. InvokeScriptPlayableCallback packs the handle, and for frame callbacks the record built
 * by MakeScriptFrameData, into one script call. The handle checks stack: GetPlayableType relies on
 * the not-null check, which relies on the validity check.
 */
#include "Runtime/Director/Core/ScriptPlayableCallbacks.h"

#include <cstring>

#include "Runtime/Director/Core/DirectorManager.h"
#include "Runtime/Director/Core/PlayableOutput.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingExceptions.h"
#include "Runtime/Scripting/ScriptingInvocation.h"

namespace
{
// In callback-set order.
const char* const kCallbackMethodNames[kPlayableCallbackCount] = {
    "PrepareData", "PrepareFrame", "ProcessFrame", "OnPlayableDestroy", "OnPlayableCreate",
    "OnBehaviourDelay", "OnBehaviourPlay", "OnBehaviourPause", "OnGraphStart", "OnGraphStop",
};

bool IsPlayableBehaviourClass(const sr::Class* klass)
{
    return std::strcmp(ManagedClassName(klass), "PlayableBehaviour") == 0 &&
           std::strcmp(ManagedClassNamespace(klass), "SedgeEngine.Playables") == 0;
}

// The base of every behaviour, or the last class up when there is none.
const sr::Class* FindStopClass(const sr::Class* klass)
{
    const sr::Class* c = klass;
    // The class itself is tested before its parent, so the behaviour base returns itself. The loop
    // reads the class at once, so klass must not be null.
    while (!IsPlayableBehaviourClass(c))
    {
        const sr::Class* parent = ManagedClassParent(c);
        if (parent == nullptr)
            break;
        c = parent;
    }
    return c;
}
}

int16_t DirectorManager::ResolveCallbackSetCode(sr::Class* scriptClass)
{
    if (scriptClass == nullptr)
        return 0;
    for (const auto& entry : m_CallbackMap)
        if (entry.first == scriptClass)
            return entry.second;
    // The search ends before this class, so methods declared on the base itself do not count as
    // implemented. For A deriving from B deriving from the base, A and then B are searched.
    const sr::Class* stop = FindStopClass(scriptClass);
    // Our runtime's class records carry no flag that would move the key up the
    // hierarchy: every class is its own key.
    PlayableCallbackSet set;
    // Going from the script class upwards makes the most derived declaration win. Searching one
    // class's own methods at a time keeps the lookup from reaching past the stop class. A callback
    // nobody declares keeps the set's default entry.
    for (int i = 0; i < kPlayableCallbackCount; ++i)
        for (const sr::Class* c = scriptClass; c != nullptr && c != stop; c = ManagedClassParent(c))
            if (sr::Method* method = FindManagedMethod(c, kCallbackMethodNames[i], -1, kSearchDeclaredOnly))
            {
                set.methods[i] = method;
                break;
            }
    return RegisterCallbackSet(scriptClass, set);
}

ScriptFrameData MakeScriptFrameData(const Playable& playable, const FrameData& frameData, double deltaTime)
{
    ScriptFrameData data;
    data.frameId = frameData.frameId;
    data.deltaTime = deltaTime;
    data.weight = frameData.weight;
    data.effectiveWeight = frameData.effectiveWeight;
    data.effectiveParentDelay = frameData.effectiveParentDelay;
    data.effectiveParentSpeed = frameData.effectiveParentSpeed;
    data.effectiveSpeed = frameData.effectiveSpeed;
    // Without an output the record keeps its defaults, a null node and version 0.
    if (frameData.output != nullptr)
    {
        const HPlayableOutput output = frameData.output->GetHandle();
        data.outputNode = output.node;
        data.outputVersion = output.version;
    }
    // A looped playable that is playing under Evaluate, with its time advanced, gives 0x01 + 0x20
    // + 0x04 = 0x25. A play state that is neither delayed nor playing leaves both state bits
    // clear.
    int32_t flags = 0;
    if (frameData.evaluationKind == EvaluationKind::Evaluate)
        flags |= kScriptFrameEvaluate;
    if (frameData.effectivePlayState == kPlayStateDelayed)
        flags |= kScriptFrameDelayed;
    else if (frameData.effectivePlayState == kPlayStatePlaying)
        flags |= kScriptFramePlaying;
    // This test is inverted: a missing kTimeAdvanced means the time was set rather than advanced.
    if (!playable.HasFlag(Playable::kTimeAdvanced))
        flags |= kScriptFrameSeekOccurred;
    if (playable.HasFlag(Playable::kLooped))
        flags |= kScriptFrameLooped;
    if (playable.HasFlag(Playable::kHeld))
        flags |= kScriptFrameHeld;
    data.flags = flags;
    return data;
}

void InvokeScriptPlayableCallback(Playable& playable, PlayableCallback callback, const void* method,
    const FrameData* frameData, double deltaTime)
{
    ScriptingObjectPtr behaviour = playable.GetScriptBehaviour();
    if (behaviour == nullptr)
        return;
    HPlayable handle = playable.GetHandle();
    // Declared outside the branch because the invocation is given its address, which has to stay
    // good until Invoke has run.
    ScriptFrameData data;
    ScriptingInvocation invocation(behaviour, static_cast<const sr::Method*>(method));
    invocation.AddStructPointer(&handle);
    if (frameData != nullptr)
    {
        data = MakeScriptFrameData(playable, *frameData, deltaTime);
        invocation.AddStructPointer(&data);
        // Arguments go in parameter order: handle, frame data, then player data for ProcessFrame
        // alone.
        if (callback == kCallbackProcessFrame)
            invocation.AddObject(static_cast<ScriptingObjectPtr>(frameData->playerData));
    }
    invocation.TrimArgumentsToMethod();
    // A throwing callback is logged and the walk goes on.
    invocation.Invoke();
}

bool CheckPlayableHandle(const HPlayable& handle, System::Exception** exception)
{
    // The null handle is not valid by IsValid, so it needs its own comparison to pass here.
    if (handle.IsValid() || handle == HPlayable::Null())
        return true;
    if (exception != nullptr)
        *exception = MakeArgumentException("The Playable is invalid. It has either been Disposed or was never created.");
    return false;
}

bool CheckPlayableHandleNotNull(const HPlayable& handle, System::Exception** exception)
{
    if (!CheckPlayableHandle(handle, exception))
        return false;
    // Stale handles have already been turned away, so they give the argument exception and the
    // null handle gives the argument-null one.
    if (handle == HPlayable::Null())
    {
        if (exception != nullptr)
            *exception = MakeArgumentNullException("The Playable is null.");
        return false;
    }
    return true;
}

System::Type* GetPlayableType(const HPlayable& handle, System::Exception** exception)
{
    if (!CheckPlayableHandleNotNull(handle, exception))
        return nullptr;
    // From here on a null result sets no exception, so a caller cannot take null as a sign that
    // one was raised.
    Playable* playable = handle.Resolve();
    sr::Class* klass = playable != nullptr ? playable->GetScriptClass() : nullptr;
    return klass != nullptr ? ManagedTypeObjectOfClass(klass) : nullptr;
}

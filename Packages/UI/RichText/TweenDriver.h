#pragma once
// Weft_TweenDriver: plays one tween record at a time as a coroutine of its host
// behaviour. Each frame the running sequence adds the frame's delta time
// (unscaled when the record asks for it) and steps the record to the elapsed
// fraction; it ends with a step to 1. Starting a tween stops the running one
// without that last step; on an inactive host the record jumps to 1 at once.
// Any record type with `step`, `durationSeconds`, `usesUnscaledTime` and
// `hasTarget` can be driven.
#include "Packages/UI/RichText/TextComponent.h"
#include "Packages/UI/UIModule.h"
#include "Platform/ScriptRuntime/Iterator.h"
#include "ScriptAPI/CoreModule/Debug.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/Mathf.h"
#include "ScriptAPI/CoreModule/MonoBehaviour.h"
#include "ScriptAPI/CoreModule/Time.h"

namespace RichText
{
void LogTweenDriverWithoutHost();
[[noreturn]] void RaiseTweenSequenceReset();

// One run of one record, advanced by the engine's coroutine step.
template<class T>
struct Weft_TweenSequence : System::Object, System::Collections::IEnumerator
{
    enum : int32_t { kNotStarted = 0, kInLoop = 1, kRunning = -1 };

    int32_t state;
    T tween;
    float elapsed;
    System::Object* current;  // always none

    bool MoveNext() override
    {
        switch (state)
        {
            case kNotStarted:
                state = kRunning;
                if (!tween.hasTarget())
                    return false;
                elapsed = 0.0f;
                break;
            case kInLoop:
                state = kRunning;
                break;
            default:
                return false;
        }
        if (elapsed < tween.durationSeconds())
        {
            elapsed += tween.usesUnscaledTime() ? SedgeEngine::Time::get_unscaledDeltaTime()
                                                : SedgeEngine::Time::get_deltaTime();
            tween.step(SedgeEngine::Mathf::Clamp01(elapsed / tween.durationSeconds()));
            state = kInLoop;
            return true;
        }
        tween.step(1.0f);
        return false;
    }
    System::Object* get_Current() override { return current; }
    void Reset() override { RaiseTweenSequenceReset(); }
    void Dispose() {}

    static sr::Class* CreateScriptClass()
    {
        using S = Weft_TweenSequence;
        return sr::DefineGenericInstance<S, System::Object>(sr::GetOrCreateImage(SedgeEngine::UI::kUIAssembly),
            kNamespace, "Weft_TweenSequence`1", {sr::TypeClassOf<T>()})
            .template Interface<System::Collections::IEnumerator>()
            .Field("state", &S::state, sr::kFieldPrivate)
            .Field("tween", &S::tween, sr::kFieldPrivate)
            .Field("elapsed", &S::elapsed, sr::kFieldPrivate)
            .Field("current", &S::current, sr::kFieldPrivate)
            .template VirtualMethod<&S::MoveNext>("MoveNext")
            .template VirtualMethod<&S::get_Current>("get_Current")
            .template VirtualMethod<&S::Reset>("Reset")
            .template Method<&S::Dispose>("Dispose");
    }
};

template<class T>
struct Weft_TweenDriver : System::Object
{
    SedgeEngine::MonoBehaviour* host;
    Weft_TweenSequence<T>* running;

    void bind(SedgeEngine::MonoBehaviour* hostComponent) { host = hostComponent; }

    void startTween(T tween)
    {
        if (!SedgeEngine::Object::op_Implicit(host))
        {
            LogTweenDriverWithoutHost();
            return;
        }
        stopTween();
        if (!host->get_gameObject()->get_activeInHierarchy())
        {
            tween.step(1.0f);
            return;
        }
        running = makeSequence(tween);
        host->StartCoroutine(static_cast<System::Collections::IEnumerator*>(running));
    }

    void stopTween()
    {
        if (running == nullptr)
            return;
        // A destroyed host has taken its coroutines with it.
        if (SedgeEngine::Object::op_Implicit(host))
            host->StopCoroutine(static_cast<System::Collections::IEnumerator*>(running));
        running = nullptr;
    }

    static Weft_TweenSequence<T>* makeSequence(T tween)
    {
        auto* sequence = sr::New<Weft_TweenSequence<T>>();
        sequence->state = Weft_TweenSequence<T>::kNotStarted;
        sequence->tween = tween;
        return sequence;
    }

    static sr::Class* CreateScriptClass()
    {
        using D = Weft_TweenDriver;
        return sr::DefineGenericInstance<D, System::Object>(sr::GetOrCreateImage(SedgeEngine::UI::kUIAssembly),
            kNamespace, "Weft_TweenDriver`1", {sr::TypeClassOf<T>()})
            .Field("host", &D::host, sr::kFieldPrivate)
            .Field("running", &D::running, sr::kFieldPrivate)
            .template Method<&D::bind>("bind", {"host"})
            .template Method<&D::startTween>("startTween", {"tween"})
            .template Method<&D::stopTween>("stopTween")
            .template Method<&D::makeSequence>("makeSequence", {"tween"});
    }
};
}  // namespace RichText

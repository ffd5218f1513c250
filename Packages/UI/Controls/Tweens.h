/*
 * Splits a tween into plain data and a driver that plays it. A caller fills in a tween, adds a
 * listener with Listen, and passes it to Run on a driver that was given its host by Bind. Run
 * hands a copy to the Animate coroutine, which adds up frame time and calls Apply with a fraction
 * from 0 to 1. The driver keeps the enumerator in m_Running so that Halt, or the next Run, can
 * stop it.
 */
#pragma once
// The framework's own small tweens: a colour or a float interpolated into a
// script event, played one at a time per owner as a coroutine of a host
// behaviour, in scaled or unscaled time.
#include "Packages/UI/UIModule.h"
#include "Platform/ScriptRuntime/Iterator.h"
#include "ScriptAPI/CoreModule/Color.h"
#include "ScriptAPI/CoreModule/Debug.h"
#include "ScriptAPI/CoreModule/Events.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/Mathf.h"
#include "ScriptAPI/CoreModule/MonoBehaviour.h"
#include "ScriptAPI/CoreModule/Time.h"

namespace SedgeEngine::UI
{
// Selects which channels move; Apply holds the others at the start colour, not the end colour.
enum class ColorTweenChannels : int32_t
{
    AllChannels = 0,
    ColourChannels = 1,
    AlphaChannel = 2,
};

struct ColorTweenEvent : Events::SedgeEvent<Color>
{
};

struct FloatTweenEvent : Events::SedgeEvent<float>
{
};

struct ColorTween
{
    // Null until Listen is called. Copying the tween copies this pointer, so the copies share one
    // event and its listeners.
    ColorTweenEvent* m_Target;
    Color m_From;
    Color m_To;
    ColorTweenChannels m_Channels;
    // Zero or less skips the frame loop in Animate, and the end value is applied straight away.
    float m_Seconds;
    // True counts unscaled time, so the tween keeps its pace when the time scale changes.
    bool m_RealTime;

    static constexpr bool kPointerFree = false;

    Color get_from() const { return m_From; }
    void set_from(Color value) { m_From = value; }
    Color get_to() const { return m_To; }
    void set_to(Color value) { m_To = value; }
    ColorTweenChannels get_channels() const { return m_Channels; }
    void set_channels(ColorTweenChannels value) { m_Channels = value; }
    float get_seconds() const { return m_Seconds; }
    void set_seconds(float value) { m_Seconds = value; }
    bool get_realTime() const { return m_RealTime; }
    void set_realTime(bool value) { m_RealTime = value; }

    void Listen(Events::EventAction<Color>* callback);
    bool HasTarget() const { return m_Target != nullptr; }
    bool UsesRealTime() const { return m_RealTime; }
    float Length() const { return m_Seconds; }
    void Apply(float fraction);

    static sr::Class* CreateScriptClass();
};

struct FloatTween
{
    FloatTweenEvent* m_Target;
    float m_From;
    float m_To;
    float m_Seconds;
    bool m_RealTime;

    // The struct holds a pointer in m_Target, so this is false.
    static constexpr bool kPointerFree = false;

    float get_from() const { return m_From; }
    void set_from(float value) { m_From = value; }
    float get_to() const { return m_To; }
    void set_to(float value) { m_To = value; }
    float get_seconds() const { return m_Seconds; }
    void set_seconds(float value) { m_Seconds = value; }
    bool get_realTime() const { return m_RealTime; }
    void set_realTime(bool value) { m_RealTime = value; }

    void Listen(Events::EventAction<float>* callback);
    bool HasTarget() const { return m_Target != nullptr; }
    bool UsesRealTime() const { return m_RealTime; }
    float Length() const { return m_Seconds; }
    void Apply(float fraction);

    static sr::Class* CreateScriptClass();
};

void LogUnboundTweenDriver();

// Plays one tween at a time on its host's coroutines.
template<class T>
struct TweenDriver : System::Object
{
    // Has to be bound before Run, which otherwise logs a warning and plays nothing.
    MonoBehaviour* m_Host;
    System::Object* m_Running;  // the running tween's enumerator

    void Bind(MonoBehaviour* host) { m_Host = host; }

    void Run(T tween)
    {
        if (!SedgeEngine::Object::op_Implicit(m_Host))
        {
            LogUnboundTweenDriver();
            return;
        }
        // Comes before the inactive case as well, so an older tween cannot write over the end
        // value applied there.
        Halt();
        if (!m_Host->get_gameObject()->get_activeInHierarchy())
        {
            // An inactive control jumps to the end state.
            tween.Apply(1.0f);
            return;
        }
        sr::Iterator animation = Animate(tween);
        // Stored before StartCoroutine, because the first step calls the listeners from inside it,
        // and a listener that calls Halt must find this tween.
        m_Running = animation.Get();
        m_Host->StartCoroutine(static_cast<System::Collections::IEnumerator*>(animation));
    }

    void Halt()
    {
        // m_Running is not cleared when a tween ends by itself, so non-null does not mean that one
        // is still playing.
        if (m_Running == nullptr)
            return;
        if (SedgeEngine::Object::op_Implicit(m_Host))
            m_Host->StopCoroutine(dynamic_cast<System::Collections::IEnumerator*>(m_Running));
        m_Running = nullptr;
    }

    // The first step runs inside Run: the first value is already one frame in,
    // and a length of 0 lands on the end at once.
    SR_ITERATOR_METHOD static sr::Iterator Animate(T tween)
    {
        if (!tween.HasTarget())
            co_return;
        float elapsed = 0.0f;
        while (elapsed < tween.Length())
        {
            elapsed += tween.UsesRealTime() ? Time::get_unscaledDeltaTime() : Time::get_deltaTime();
            // With a length of 0.1 and frames of 0.04, the fractions are 0.4, 0.8 and then 1.2
            // clamped to 1. A length of 0 never gets here, so there is no division by zero.
            tween.Apply(Mathf::Clamp01(elapsed / tween.Length()));
            // Yielding null waits for the next frame.
            co_yield nullptr;
        }
        // Gives a tween of length 0 its only value; after the loop it repeats the end value one
        // frame later.
        tween.Apply(1.0f);
    }

    static sr::Class* CreateScriptClass()
    {
        // The `1 suffix is the .NET way to mark a generic type with one type parameter. The
        // template keyword below is required because the chained calls depend on T.
        return sr::DefineGenericInstance<TweenDriver, System::Object>(sr::GetOrCreateImage(kUIAssembly), "SedgeEngine.UI",
            "TweenDriver`1", {sr::TypeClassOf<T>()})
            .Field("m_Host", &TweenDriver::m_Host, sr::kFieldPrivate)
            .Field("m_Running", &TweenDriver::m_Running, sr::kFieldPrivate)
            .template Method<&TweenDriver::Bind>("Bind", {"host"})
            .template Method<&TweenDriver::Run>("Run", {"tween"})
            .template Method<&TweenDriver::Halt>("Halt");
    }
};

void RegisterTweens(sr::Image* image);
}  // namespace SedgeEngine::UI

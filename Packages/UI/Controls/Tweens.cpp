/*
 * Turns a fraction of a tween's length into a colour or float and hands it to the tween's
 * listeners. Listen creates the event on first use, and Apply does nothing until that has
 * happened. The rest describes the tween types, their events and the two driver instances to the
 * script runtime.
 */
#include "Packages/UI/Controls/Tweens.h"

namespace SedgeEngine::UI
{
void ColorTween::Listen(Events::EventAction<Color>* callback)
{
    // Created on demand, so a tween nobody listens to keeps a null target, which Animate also uses
    // to end early.
    if (m_Target == nullptr)
        m_Target = sr::New<ColorTweenEvent>();
    m_Target->AddListener(callback);
}

void ColorTween::Apply(float fraction)
{
    if (m_Target == nullptr)
        return;
    Color c = Color::Lerp(m_From, m_To, fraction);
    // Channels left out of the tween hold the value from m_From. Going from (1, 0, 0, 1) to (0, 0,
    // 1, 0), a half-way lerp of (0.5, 0, 0.5, 0.5) becomes (1, 0, 0, 0.5) for AlphaChannel and
    // (0.5, 0, 0.5, 1) for ColourChannels.
    if (m_Channels == ColorTweenChannels::AlphaChannel)
        c = Color{m_From.r, m_From.g, m_From.b, c.a};
    else if (m_Channels == ColorTweenChannels::ColourChannels)
        c.a = m_From.a;
    m_Target->Invoke(c);
}

void FloatTween::Listen(Events::EventAction<float>* callback)
{
    if (m_Target == nullptr)
        m_Target = sr::New<FloatTweenEvent>();
    m_Target->AddListener(callback);
}

void FloatTween::Apply(float fraction)
{
    if (m_Target == nullptr)
        return;
    // The clamp keeps the result between the two ends: from 2 to 6, a fraction of 0.25 gives 3 and
    // 1.5 gives 6.
    m_Target->Invoke(m_From + (m_To - m_From) * Mathf::Clamp01(fraction));
}

sr::Class* ColorTween::CreateScriptClass()
{
    return sr::DefineValueType<ColorTween>(sr::GetOrCreateImage(kUIAssembly), "SedgeEngine.UI", "ColorTween")
        .Field("m_Target", &ColorTween::m_Target, sr::kFieldPrivate)
        .Field("m_From", &ColorTween::m_From, sr::kFieldPrivate)
        .Field("m_To", &ColorTween::m_To, sr::kFieldPrivate)
        .Field("m_Channels", &ColorTween::m_Channels, sr::kFieldPrivate)
        .Field("m_Seconds", &ColorTween::m_Seconds, sr::kFieldPrivate)
        .Field("m_RealTime", &ColorTween::m_RealTime, sr::kFieldPrivate)
        .Method<&ColorTween::Listen>("Listen", {"callback"})
        .Method<&ColorTween::Apply>("Apply", {"fraction"})
        .Get();
}

sr::Class* FloatTween::CreateScriptClass()
{
    return sr::DefineValueType<FloatTween>(sr::GetOrCreateImage(kUIAssembly), "SedgeEngine.UI", "FloatTween")
        .Field("m_Target", &FloatTween::m_Target, sr::kFieldPrivate)
        .Field("m_From", &FloatTween::m_From, sr::kFieldPrivate)
        .Field("m_To", &FloatTween::m_To, sr::kFieldPrivate)
        .Field("m_Seconds", &FloatTween::m_Seconds, sr::kFieldPrivate)
        .Field("m_RealTime", &FloatTween::m_RealTime, sr::kFieldPrivate)
        .Method<&FloatTween::Listen>("Listen", {"callback"})
        .Method<&FloatTween::Apply>("Apply", {"fraction"})
        .Get();
}

// Kept out of the TweenDriver template, so its instances share this one definition.
void LogUnboundTweenDriver()
{
    Debug::LogWarning(sr::Str("A tween was run on a driver with no live host behaviour; it does not play."));
}

void RegisterTweens(sr::Image* image)
{
    const char* ns = "SedgeEngine.UI";
    sr::DefineEnum<ColorTweenChannels>(image, ns, "ColorTweenChannels")
        .EnumValue("AllChannels", ColorTweenChannels::AllChannels)
        .EnumValue("ColourChannels", ColorTweenChannels::ColourChannels)
        .EnumValue("AlphaChannel", ColorTweenChannels::AlphaChannel);
    sr::DefineClass<ColorTweenEvent, Events::SedgeEvent<Color>>(image, ns, "ColorTweenEvent");
    sr::DefineClass<FloatTweenEvent, Events::SedgeEvent<float>>(image, ns, "FloatTweenEvent");
    // The returned classes are dropped; the calls are made for their effect. TweenDriver is a
    // template, so each instance has to be named by itself.
    sr::ClassOf<ColorTween>();
    sr::ClassOf<FloatTween>();
    sr::ClassOf<TweenDriver<ColorTween>>();
    sr::ClassOf<TweenDriver<FloatTween>>();
}
}  // namespace SedgeEngine::UI

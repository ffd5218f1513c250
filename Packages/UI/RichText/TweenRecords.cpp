/*
 * Computes the values of colour and float tweens and registers the tween types with the script
 * runtime. A driver's sequence calls step with the elapsed fraction; the record interpolates
 * between its two end values and hands the result to its change event, which reaches the
 * listeners. The records hold no progress of their own, so a step depends only on its fraction and
 * the record's settings.
 */
#include "Packages/UI/RichText/TweenRecords.h"

#include "Packages/UI/RichText/TextComponent.h"
#include "Packages/UI/RichText/TweenDriver.h"
#include "ScriptAPI/CoreModule/Mathf.h"

namespace RichText
{
using SedgeEngine::Color;
using SedgeEngine::Mathf;

void ColorTween::step(float fraction)
{
    if (m_Target == nullptr)
        return;
    const float t = Mathf::Clamp01(fraction);
    Color c{fromColor.r + (toColor.r - fromColor.r) * t, fromColor.g + (toColor.g - fromColor.g) * t,
        fromColor.b + (toColor.b - fromColor.b) * t, fromColor.a + (toColor.a - fromColor.a) * t};
    // The channels left out stay at fromColor, even at fraction 1. With alpha going from 0.2 to 1,
    // half way gives 0.6; the colour-only mode puts 0.2 back, and the alpha-only mode keeps 0.6
    // with the starting red, green and blue.
    if (channelMode == kColorTweenColourOnly)
        c.a = fromColor.a;
    else if (channelMode == kColorTweenAlphaOnly)
        c = Color{fromColor.r, fromColor.g, fromColor.b, c.a};
    m_Target->Invoke(c);
}

// The event is created with the first listener, and until then step does nothing. Records are
// passed by value, so add listeners before handing one to a driver: a copy taken earlier has no
// event to share.
void ColorTween::addChangeListener(SedgeEngine::Events::EventAction<Color>* callback)
{
    if (m_Target == nullptr)
        m_Target = sr::New<Weft_ColorChangeEvent>();
    m_Target->AddListener(callback);
}

void FloatTween::step(float fraction)
{
    if (m_Target == nullptr)
        return;
    // Clamping keeps the value between the two ends: from 10 to 30, a fraction of 0.25 gives 15
    // and one of 1.5 gives 30.
    m_Target->Invoke(fromValue + (toValue - fromValue) * Mathf::Clamp01(fraction));
}

void FloatTween::addChangeListener(SedgeEngine::Events::EventAction<float>* callback)
{
    if (m_Target == nullptr)
        m_Target = sr::New<Weft_FloatChangeEvent>();
    m_Target->AddListener(callback);
}

namespace
{
// The members both records share: duration, time base and the driver's operations.
template<class T>
sr::Class* DefineSharedTweenMembers(sr::ClassBuilder<T> builder)
{
    // Continues the builder the caller has begun with its own fields and accessors, so a record
    // type must offer every member named here.
    return builder.Field("seconds", &T::seconds, sr::kFieldPrivate)
        .Field("unscaledTime", &T::unscaledTime, sr::kFieldPrivate)
        .template Method<&T::get_seconds>("get_seconds")
        .template Method<&T::set_seconds>("set_seconds", {"value"})
        .template Method<&T::get_unscaledTime>("get_unscaledTime")
        .template Method<&T::set_unscaledTime>("set_unscaledTime", {"value"})
        .template Method<&T::step>("step", {"fraction"})
        .template Method<&T::addChangeListener>("addChangeListener", {"callback"})
        .template Method<&T::durationSeconds>("durationSeconds")
        .template Method<&T::usesUnscaledTime>("usesUnscaledTime")
        .template Method<&T::hasTarget>("hasTarget")
        .Get();
}
}

sr::Class* ColorTween::CreateScriptClass()
{
    using T = ColorTween;
    return DefineSharedTweenMembers(
        sr::DefineValueType<T>(sr::GetOrCreateImage(SedgeEngine::UI::kUIAssembly), kNamespace, "ColorTween")
            .Field("m_Target", &T::m_Target, sr::kFieldPrivate)
            .Field("fromColor", &T::fromColor, sr::kFieldPrivate)
            .Field("toColor", &T::toColor, sr::kFieldPrivate)
            .Field("channelMode", &T::channelMode, sr::kFieldPrivate)
            .Method<&T::get_fromColor>("get_fromColor")
            .Method<&T::set_fromColor>("set_fromColor", {"value"})
            .Method<&T::get_toColor>("get_toColor")
            .Method<&T::set_toColor>("set_toColor", {"value"})
            .Method<&T::get_channelMode>("get_channelMode")
            .Method<&T::set_channelMode>("set_channelMode", {"value"}));
}

sr::Class* FloatTween::CreateScriptClass()
{
    using T = FloatTween;
    return DefineSharedTweenMembers(
        sr::DefineValueType<T>(sr::GetOrCreateImage(SedgeEngine::UI::kUIAssembly), kNamespace, "FloatTween")
            .Field("m_Target", &T::m_Target, sr::kFieldPrivate)
            .Field("fromValue", &T::fromValue, sr::kFieldPrivate)
            .Field("toValue", &T::toValue, sr::kFieldPrivate)
            .Method<&T::get_fromValue>("get_fromValue")
            .Method<&T::set_fromValue>("set_fromValue", {"value"})
            .Method<&T::get_toValue>("get_toValue")
            .Method<&T::set_toValue>("set_toValue", {"value"}));
}

void LogTweenDriverWithoutHost()
{
    // startTween returns right after this warning, so the listeners receive no value, not even the
    // final one.
    SedgeEngine::Debug::LogWarning(sr::Str("A tween driver has no host behaviour: bind it to one before starting a tween."));
}

void RaiseTweenSequenceReset()
{
    // A sequence runs once; to play a record again, the driver makes a new one.
    sr::Raise<System::NotSupportedException>("A tween sequence cannot be reset.");
}

void RegisterTweenRecords(sr::Image* image)
{
    sr::DefineClass<Weft_ColorChangeEvent, SedgeEngine::Events::SedgeEvent<Color>>(image, kNamespace, "Weft_ColorChangeEvent");
    sr::DefineClass<Weft_FloatChangeEvent, SedgeEngine::Events::SedgeEvent<float>>(image, kNamespace, "Weft_FloatChangeEvent");
    sr::ClassOf<ColorTween>();
    sr::ClassOf<FloatTween>();
    // The driver and the sequence are generic, so each record type has its own class of both.
    sr::ClassOf<Weft_TweenDriver<ColorTween>>();
    sr::ClassOf<Weft_TweenDriver<FloatTween>>();
    sr::ClassOf<Weft_TweenSequence<ColorTween>>();
    sr::ClassOf<Weft_TweenSequence<FloatTween>>();
}
}  // namespace RichText

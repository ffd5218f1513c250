#pragma once
// The package's two tween records: one animation of a colour or a float from a
// start value to a target over a duration. A record does not run itself; a
// driver (Weft_TweenDriver) computes the elapsed fraction each frame and calls
// `step`, which interpolates (the fraction clamped to 0 .. 1) and hands the
// value to the record's change listeners. A record without listeners steps to
// nothing, and the driver does not run it at all.
#include "Packages/UI/UIModule.h"
#include "ScriptAPI/CoreModule/Color.h"
#include "ScriptAPI/CoreModule/Events.h"

namespace RichText
{
// Which channels of a ColorTween move.
enum ColorTweenChannelMode : int32_t
{
    kColorTweenAllChannels = 0,
    kColorTweenColourOnly = 1,  // alpha stays at the start alpha
    kColorTweenAlphaOnly = 2,   // red, green and blue stay at the start values
};

struct Weft_ColorChangeEvent : SedgeEngine::Events::SedgeEvent<SedgeEngine::Color>
{
};

struct Weft_FloatChangeEvent : SedgeEngine::Events::SedgeEvent<float>
{
};

struct ColorTween
{
    Weft_ColorChangeEvent* m_Target;
    SedgeEngine::Color fromColor;
    SedgeEngine::Color toColor;
    int32_t channelMode;
    float seconds;
    bool unscaledTime;

    static constexpr bool kPointerFree = false;

    SedgeEngine::Color get_fromColor() const { return fromColor; }
    void set_fromColor(SedgeEngine::Color value) { fromColor = value; }
    SedgeEngine::Color get_toColor() const { return toColor; }
    void set_toColor(SedgeEngine::Color value) { toColor = value; }
    int32_t get_channelMode() const { return channelMode; }
    void set_channelMode(int32_t value) { channelMode = value; }
    float get_seconds() const { return seconds; }
    void set_seconds(float value) { seconds = value; }
    bool get_unscaledTime() const { return unscaledTime; }
    void set_unscaledTime(bool value) { unscaledTime = value; }

    void step(float fraction);
    // Makes the change event on first use.
    void addChangeListener(SedgeEngine::Events::EventAction<SedgeEngine::Color>* callback);
    float durationSeconds() const { return seconds; }
    bool usesUnscaledTime() const { return unscaledTime; }
    bool hasTarget() const { return m_Target != nullptr; }

    static sr::Class* CreateScriptClass();
};

struct FloatTween
{
    Weft_FloatChangeEvent* m_Target;
    float fromValue;
    float toValue;
    float seconds;
    bool unscaledTime;

    static constexpr bool kPointerFree = false;

    float get_fromValue() const { return fromValue; }
    void set_fromValue(float value) { fromValue = value; }
    float get_toValue() const { return toValue; }
    void set_toValue(float value) { toValue = value; }
    float get_seconds() const { return seconds; }
    void set_seconds(float value) { seconds = value; }
    bool get_unscaledTime() const { return unscaledTime; }
    void set_unscaledTime(bool value) { unscaledTime = value; }

    void step(float fraction);
    void addChangeListener(SedgeEngine::Events::EventAction<float>* callback);
    float durationSeconds() const { return seconds; }
    bool usesUnscaledTime() const { return unscaledTime; }
    bool hasTarget() const { return m_Target != nullptr; }

    static sr::Class* CreateScriptClass();
};

void RegisterTweenRecords(sr::Image* image);
}  // namespace RichText

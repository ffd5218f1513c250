#pragma once
// Lights the table when a match opens: the component's own spot light sweeps
// open, then the scene's main light fades in while the spot fades out, and
// LightsUp tells the turn indicator the table is lit. Matches that start from
// a prepared board or script skip the effect and raise LightsUp at once.
#include "Game/GameCommon.h"
#include "ScriptAPI/CoreModule/MonoBehaviour.h"

namespace SedgeEngine
{
struct Component;
}

struct LightFlash : SedgeEngine::MonoBehaviour
{
    SedgeEngine::Component* mainLight;

    static inline Game::StaticEvent<System::Action<>> LightsUp;

    static constexpr float kSweepSeconds = 2.0f;
    static constexpr float kSpotOpenAngle = 130.0f;
    static constexpr float kMainFadeSeconds = 1.5f;
    static constexpr float kMainIntensity = 0.85f;
    static constexpr float kSpotFadeSeconds = 1.0f;
    static constexpr float kSpotIntensity = 3.5f;

    void Start();
    void StartLighting();
    void FadeToMainLight();
    void SetSpotAngle(float angle);
    void SetMainIntensity(float intensity);
    void SetSpotIntensity(float intensity);
    void HideSelf();
};

void RegisterOpeningLight(sr::Image* image);

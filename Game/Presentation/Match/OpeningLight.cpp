/*
 * Plays the opening light as a chain of tweens: StartLighting runs the sweep, whose end calls
 * FadeToMainLight, which starts two fades side by side. With the times in the header, LightsUp
 * comes about 3.5 seconds after the start, from the end of the main light's fade. The tween
 * callbacks check their objects first, because a tween can still be running when the scene's
 * objects are destroyed.
 */
#include "Game/Presentation/Match/OpeningLight.h"

#include "Game/GameMode.h"
#include "Game/SetupModes.h"
#include "Game/TutorialMode.h"
#include "Packages/Tween/LeanTween.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/Light.h"
#include "ScriptAPI/CoreModule/Resources.h"

using SedgeEngine::Light;
using SedgeEngine::Object;

namespace
{
// The modes whose matches open on a prepared board or a script.
bool SkipsTheEffect(Game::GameMode* game)
{
    return sr::Is<Game::GameModeB>(game) || sr::Is<Game::GameModeF>(game) || sr::Is<Game::GameModeA>(game);
}
}

void LightFlash::Start()
{
    StartLighting();
}

void LightFlash::StartLighting()
{
    SedgeEngine::GameObject* main = sr::Ref<SedgeEngine::Component>(mainLight)->get_gameObject();
    main->SetActive(false);
    if (SkipsTheEffect(Game::MatchSession::GetInstance()->game))
    {
        // The main light is on before LightsUp is raised, so handlers find the table lit. Its
        // intensity is not touched on this path.
        get_gameObject()->SetActive(false);
        main->SetActive(true);
        LightsUp.Raise();
        return;
    }
    LeanTween::value(get_gameObject(), 0.0f, kSpotOpenAngle, kSweepSeconds)
        ->setOnUpdate(System::Action<float>::New<&LightFlash::SetSpotAngle>(this))
        ->setOnComplete(System::Action<>::New<&LightFlash::FadeToMainLight>(this));
}

void LightFlash::FadeToMainLight()
{
    SedgeEngine::Component* main = &*sr::Ref<SedgeEngine::Component>(mainLight);
    // The intensity goes to 0 before the object is switched on, otherwise the main light would
    // appear at its old strength before the fade begins.
    sr::Ref<Light>(SedgeEngine::Typed::GetComponent<Light>(main))->set_intensity(0.0f);
    main->get_gameObject()->SetActive(true);
    LeanTween::value(0.0f, kMainIntensity, kMainFadeSeconds)
        ->setOnUpdate(System::Action<float>::New<&LightFlash::SetMainIntensity>(this))
        ->setOnComplete(System::Action<>::FromLambda([] { LightsUp.Raise(); }));
    // This fade takes 1 second against 1.5 for the main light, so the spot's object is already off
    // when LightsUp is raised.
    LeanTween::value(kSpotIntensity, 0.0f, kSpotFadeSeconds)
        ->setOnUpdate(System::Action<float>::New<&LightFlash::SetSpotIntensity>(this))
        ->setOnComplete(System::Action<>::New<&LightFlash::HideSelf>(this));
}

void LightFlash::SetSpotAngle(float angle)
{
    // The conversion to bool is false for a destroyed object as well as for null.
    if (!Object::op_Implicit(this) || !Object::op_Implicit(get_gameObject()))
        return;
    if (auto* spot = SedgeEngine::Typed::GetComponent<Light>(get_gameObject()))
        spot->set_spotAngle(angle);
}

void LightFlash::SetMainIntensity(float intensity)
{
    if (!Object::op_Implicit(mainLight))
        return;
    if (auto* main = SedgeEngine::Typed::GetComponent<Light>(mainLight))
        main->set_intensity(intensity);
}

void LightFlash::SetSpotIntensity(float intensity)
{
    // Needs the main light too, although it changes the spot: once the main light is gone, the
    // spot is left as it is.
    if (!Object::op_Implicit(mainLight) || !Object::op_Implicit(this))
        return;
    if (auto* spot = SedgeEngine::Typed::GetComponent<Light>(get_gameObject()))
        spot->set_intensity(intensity);
}

void LightFlash::HideSelf()
{
    if (!Object::op_Implicit(mainLight) || !Object::op_Implicit(this))
        return;
    get_gameObject()->SetActive(false);
}

void RegisterOpeningLight(sr::Image* image)
{
    using L = LightFlash;
    sr::DefineClass<L, SedgeEngine::MonoBehaviour>(image, "", "LightFlash")
        .Field("mainLight", &L::mainLight)
        .Method<&L::Start>("Start")
        .Method<&L::StartLighting>("StartLighting")
        .Method<&L::FadeToMainLight>("FadeToMainLight")
        .Method<&L::SetSpotAngle>("SetSpotAngle", {"angle"})
        .Method<&L::SetMainIntensity>("SetMainIntensity", {"intensity"})
        .Method<&L::SetSpotIntensity>("SetSpotIntensity", {"intensity"})
        .Method<&L::HideSelf>("HideSelf");
}

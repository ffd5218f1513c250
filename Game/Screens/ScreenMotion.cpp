/*
 * Gives the menu screens shared helpers for reaching UI components, muting the music, testing keys
 * and fading graphics with value tweens. Setters such as SetWhite go through sr::Ref, which raises
 * an exception on a null pointer, so the fades test Exists before each write. FadeWhite and
 * FadeImage return their tween, so a caller can go on configuring it.
 */
#include "Game/Screens/ScreenMotion.h"

#include "Game/Screens/ScreenPrefs.h"
#include "Game/Stores.h"
#include "Packages/UI/Controls/Button.h"
#include "Packages/UI/Controls/Selectable.h"
#include "Packages/UI/Core/Graphic.h"
#include "Packages/UI/Core/Text.h"
#include "ScriptAPI/AudioModule/Audio.h"
#include "ScriptAPI/CoreModule/Application.h"
#include "ScriptAPI/CoreModule/Component.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/RectTransform.h"
#include "ScriptAPI/CoreModule/Resources.h"
#include "ScriptAPI/InputLegacyModule/Input.h"

namespace S = SedgeEngine;

namespace Screens
{
bool Exists(S::Object* object)
{
    return S::Object::op_Implicit(object);
}

S::RectTransform* RectOf(S::Component* component)
{
    // Both steps are checked: a null component and a component without a rectangle transform each
    // raise the exception.
    auto* rect = S::Typed::GetComponent<S::RectTransform>(sr::Ref<S::Component>(component));
    return &*sr::Ref<S::RectTransform>(rect);
}

void SetAnchored(S::Component* component, float x, float y)
{
    RectOf(component)->set_anchoredPosition3D(S::Vector3{x, y, 0.0f});
}

void SetWhite(S::UI::Graphic* graphic, float alpha)
{
    sr::Ref<S::UI::Graphic>(graphic)->set_tint(S::Color{1.0f, 1.0f, 1.0f, alpha});
}

void Bind(S::UI::Button* button, S::Events::EventAction<>* action)
{
    sr::Ref<S::UI::Button>(button)->get_onClick()->AddListener(action);
}

void ApplyMusicSetting()
{
    // Without the music object, or without an audio source on it, the setting is not applied and
    // the options are not loaded.
    if (S::GameObject* music = S::GameObject::Find(sr::Str(kMusicObjectName)))
        if (auto* source = S::Typed::GetComponent<S::AudioSource>(music))
            source->set_mute(!sr::Ref<Game::SavedOptions>(Game::OptionsStore::Load())->musicOn);
}

bool IsAndroid()
{
    return static_cast<int32_t>(S::Application::get_platform()) == kAndroidPlatform;
}

bool BackKeyReleased()
{
    return S::Input::GetKeyUp(S::KeyCode::Escape);
}

bool BackKeyHeld()
{
    return S::Input::GetKey(S::KeyCode::Escape);
}

S::UI::Graphic* ImageOf(S::UI::Selectable* control)
{
    return Exists(control) ? control->get_stateImage() : nullptr;
}

LTDescr* FadeWhite(S::UI::Graphic* graphic, float from, float to, float seconds, int ease)
{
    // The graphic may be destroyed while the tween still runs, so its existence is tested at each
    // update.
    return ValueTween(from, to, seconds, [graphic](float a) {
               if (Exists(graphic))
                   SetWhite(graphic, a);
           })
        ->setEase(ease);
}

LTDescr* FadeImage(S::UI::Selectable* control, float from, float to, float seconds, int ease)
{
    // The label goes with its button: left alone it stays on the page the button left.
    S::UI::Text* label = Exists(control) ? S::Typed::GetComponentInChildren<S::UI::Text>(control->get_gameObject(), true) : nullptr;
    // The label was looked up once, inactive children included, while the image is asked for again
    // at each update.
    return ValueTween(from, to, seconds, [control, label](float a) {
               if (S::UI::Graphic* image = ImageOf(control); Exists(image))
                   SetWhite(image, a);
               if (Exists(label))
               {
                   // Only alpha changes: at a value of 0.5 a label tinted 0.2, 0.2, 0.2 keeps that
                   // grey with alpha 0.5, while the image turns white with alpha 0.5.
                   S::Color tint = label->get_tint();
                   tint.a = a;
                   label->set_tint(tint);
               }
           })
        ->setEase(ease);
}
}

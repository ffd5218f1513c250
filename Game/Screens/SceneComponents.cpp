#include "Game/Screens/SceneComponents.h"

#include "Game/Screens/ExtrasMenu.h"
#include "Game/Screens/SceneLoads.h"
#include "Game/Screens/SceneNames.h"
#include "Game/Screens/ScreenMotion.h"
#include "Game/Stores.h"
#include "Game/TutorialMode.h"
#include "Packages/UI/Controls/Button.h"
#include "ScriptAPI/AudioModule/Audio.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/Resources.h"

namespace S = SedgeEngine;

void ProgressShortcuts::Start()
{
    using Click = S::Events::EventAction<>;
    Screens::Bind(firstButton, Click::FromLambda([this] { UnlockAll(); }, this));
    Screens::Bind(secondButton, Click::FromLambda([this] { RecordEntry(); }, this));
}

void ProgressShortcuts::UnlockAll()
{
    Game::GameModeF::SetStoredInt(2);
    Game::GameModeF::SetMenuUnlocked(1);
}

void ProgressShortcuts::RecordEntry()
{
    Game::LevelProgressStore::RecordLevel(kShortcutEntry);
}

void PersistentObject::Awake()
{
    if (kept)
        return;
    S::Object::DontDestroyOnLoad(get_gameObject());
    try
    {
        // The music that plays on across the scenes.
        if (auto* source = S::Typed::GetComponent<S::AudioSource>(get_gameObject()))
            S::Object::DontDestroyOnLoad(source);
    }
    catch (const sr::ScriptException&)
    {
    }
    kept = true;
}

void FaderKeeper::Start()
{
    ScreenFader::Ensure();
    Screens::Bind(dismissButton, S::Events::EventAction<>::FromLambda([this] { Dismiss(); }, this));
}

void FaderKeeper::Dismiss()
{
    if (sr::ToUtf8(Screens::ActiveSceneName()) == sr::ToUtf8(SceneNames::Get(SceneNames::kExtras)))
        return;
    if (S::GameObject* fader = ScreenFader::Find())
        S::Object::Destroy(fader);
    S::Object::Destroy(get_gameObject());
}

void RegisterSceneComponents(sr::Image* image)
{
    using S::MonoBehaviour;
    sr::DefineClass<ProgressShortcuts, MonoBehaviour>(image, "", "ProgressShortcuts")
        .Field("firstButton", &ProgressShortcuts::firstButton)
        .Field("secondButton", &ProgressShortcuts::secondButton)
        .Method<&ProgressShortcuts::Start>("Start")
        .Method<&ProgressShortcuts::UnlockAll>("UnlockAll");
    sr::DefineClass<PersistentObject, MonoBehaviour>(image, "", "PersistentObject")
        .StaticField("kept", &PersistentObject::kept)
        .Method<&PersistentObject::Awake>("Awake")
        .Method<&PersistentObject::ClearKept>("ClearKept");
    sr::DefineClass<FaderKeeper, MonoBehaviour>(image, "", "FaderKeeper")
        .Field("dismissButton", &FaderKeeper::dismissButton)
        .Method<&FaderKeeper::Start>("Start")
        .Method<&FaderKeeper::Dismiss>("Dismiss");
}

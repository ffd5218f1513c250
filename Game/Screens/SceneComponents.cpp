/*
 * Holds the behaviour of five small scene components and registers them with the script runtime by
 * name. The hint hides its own object while a repeating tick counts down, and a click reported
 * through ClickNotifier keeps it from coming back. The pager turns pages by activating child
 * objects, and buttons are bound in the Start methods. Some state is static and outlives an
 * instance, such as PersistentObject::kept and the notifier's click flag.
 */
#include "Game/Screens/SceneComponents.h"

#include "Game/Screens/ExtrasMenu.h"
#include "Game/Screens/SceneLoads.h"
#include "Game/Screens/SceneNames.h"
#include "Game/Screens/ScreenMotion.h"
#include "Game/Screens/ClickNotifier.h"
#include "Game/Presentation/Table/TableController.h"
#include "Game/Stores.h"
#include "Game/TutorialMode.h"
#include "Packages/UI/Controls/Button.h"
#include "ScriptAPI/AudioModule/Audio.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/Resources.h"
#include "ScriptAPI/CoreModule/Transform.h"

namespace S = SedgeEngine;

void HintReminder::ShowNow()
{
    // Ticks still pending are cancelled first; one left running would go on counting against a
    // hint that is already visible.
    CancelInvoke(sr::Str(kTickName));
    countdown = kCountdown;
    TableController::openHint = get_gameObject();
    get_gameObject()->SetActive(true);
}

void HintReminder::HideAndWatch()
{
    countdown = kCountdown;
    // Clears a click from before the hiding, which would otherwise hold the hint back at the
    // fourth tick.
    ClickNotifier::clickReported = false;
    // The ticks go on while the object is hidden.
    InvokeRepeating(sr::Str(kTickName), 0.0f, 1.0f);
    get_gameObject()->SetActive(false);
}

void HintReminder::Tick()
{
    // The first tick comes at once, so the count falls from 4 to 1 at 0, 1 and 2 seconds, and the
    // tick at 3 seconds decides. Whole steps keep the equality test exact. After a reported click
    // the count stays at 1, and later ticks change nothing while the flag is set.
    if (countdown != 1.0f)
    {
        countdown -= 1.0f;
        return;
    }
    // A touch keeps the hint hidden until the scene shows it again.
    if (ClickNotifier::clickReported)
        return;
    countdown = kCountdown;
    CancelInvoke(sr::Str(kTickName));
    get_gameObject()->SetActive(true);
}

void InstructionsPager::Start()
{
    // The match scene's pager turns its pages from the match screen's back key alone.
    if (Screens::Exists(nextButton))
        Screens::Bind(nextButton, S::Events::EventAction<>::FromLambda([this] { Next(); }, this));
}

void InstructionsPager::SetPageShown(int32_t index, bool shown)
{
    // The match scene's pager may hold fewer pages than three.
    S::Transform* own = get_transform();
    if (own->get_childCount() < 1)
        return;
    S::Transform* pages = own->GetChild(0);
    // An index without a child is passed over, so OnEnable can loop over three pages whatever the
    // pager holds.
    if (index >= 0 && index < pages->get_childCount())
        pages->GetChild(index)->get_gameObject()->SetActive(shown);
}

void InstructionsPager::OnEnable()
{
    for (int32_t i = 0; i < 3; ++i)
        SetPageShown(i, false);
    // The page is not reset here: after the pager has closed it is 2, so enabling it again shows
    // child 2, if there is one.
    SetPageShown(page, true);
}

void InstructionsPager::Next()
{
    const int32_t old = page;
    page = old + 1;
    // From page 0 the pager moves to 1 and stays open. From 1 the page becomes 2, and the object
    // is switched off before Finished is raised, so listeners find it already closed.
    if (old == 0)
    {
        SetPageShown(0, false);
        SetPageShown(page, true);
        return;
    }
    get_gameObject()->SetActive(false);
    Finished.Raise();
}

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
    // A script exception while keeping the audio source is dropped, so kept is still set below and
    // later instances are left alone.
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
    // In the extras scene the button does nothing, and both fader and keeper stay. The names are
    // compared as UTF-8 text, since comparing the string pointers would compare addresses.
    if (sr::ToUtf8(Screens::ActiveSceneName()) == sr::ToUtf8(SceneNames::Get(SceneNames::kExtras)))
        return;
    if (S::GameObject* fader = ScreenFader::Find())
        S::Object::Destroy(fader);
    S::Object::Destroy(get_gameObject());
}

void RegisterSceneComponents(sr::Image* image)
{
    using S::MonoBehaviour;
    // HideAndWatch starts Tick through kTickName, so that constant and the name registered here
    // have to stay the same.
    sr::DefineClass<HintReminder, MonoBehaviour>(image, "", "HintReminder")
        .Field("countdown", &HintReminder::countdown)
        .Method<&HintReminder::ShowNow>("ShowNow")
        .Method<&HintReminder::HideAndWatch>("HideAndWatch")
        .Method<&HintReminder::Tick>("Tick");
    sr::DefineClass<InstructionsPager, MonoBehaviour>(image, "", "InstructionsPager")
        .Field("nextButton", &InstructionsPager::nextButton)
        .Field("page", &InstructionsPager::page)
        .Method<&InstructionsPager::Start>("Start")
        .Method<&InstructionsPager::OnEnable>("OnEnable")
        .Method<&InstructionsPager::Next>("Next");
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

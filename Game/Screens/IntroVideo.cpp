/*
 * Plays the intro clip in the player's language and then moves on to the next scene. A returning
 * viewer can tap to stop the clip, which brings up the start button; a first-time viewer has to
 * let it run out. The end of the clip and the start button both arrive at OnVideoEnd, which picks
 * the scene from the stored seen flag and starts the tutorial match on the first viewing. The
 * finished member is shared by Update and OnVideoEnd, so that a skip happens once at most.
 */
#include "Game/Screens/IntroVideo.h"

#include "Game/GameMode.h"
#include "Game/OptionsMenu.h"
#include "Game/Presentation/ScreenLinks.h"
#include "Game/Screens/MatchPanels.h"
#include "Game/Services/LocalizationManager.h"
#include "Game/Stores.h"
#include "Packages/Tween/LeanTween.h"
#include "Packages/UI/Controls/Button.h"
#include "Packages/UI/Core/Image.h"
#include "Packages/UI/Core/RawImage.h"
#include "Packages/UI/Core/Text.h"
#include "ScriptAPI/CoreModule/Application.h"
#include "ScriptAPI/CoreModule/Debug.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/PlayerPrefs.h"
#include "ScriptAPI/CoreModule/Resources.h"
#include "ScriptAPI/CoreModule/SceneManagement.h"
#include "ScriptAPI/CoreModule/Transform.h"
#include "ScriptAPI/InputLegacyModule/Input.h"
#include "ScriptAPI/VideoModule/VideoPlayer.h"

namespace
{
namespace S = SedgeEngine;
using S::Video::VideoPlayer;

constexpr int32_t kAndroidPlatform = 11;
constexpr S::Color kDisabledLabel{0.6f, 0.6f, 0.6f, 1.0f};
// The label's normal colour without alpha, which FadeInStartButton supplies on each step.
constexpr float kLabelR = 0.949f, kLabelG = 0.914f, kLabelB = 0.824f;

// A key that was never written reads as 0, so a new player counts as not having seen the video.
// The value is read afresh on every call.
bool VideoSeen() { return S::PlayerPrefs::GetInt(sr::Str(IntroVideoScreen::kVideoSeenKey), 0) != 0; }

// The label is expected on the button's first child; another child placed before it would break
// the lookup.
S::UI::Text* Label(S::UI::Button* button)
{
    S::Transform* child = sr::Ref<S::UI::Button>(button)->get_transform()->GetChild(0);
    return &*sr::Ref<S::UI::Text>(S::Typed::GetComponent<S::UI::Text>(child));
}

// Reads the object's own active flag, so a hidden parent does not make it false.
bool Shown(S::Component* component) { return sr::Ref<S::Component>(component)->get_gameObject()->get_activeSelf(); }

// Tests watch scene changes through the screens' hook.
void LoadScene(int32_t index, bool async)
{
    System::String* name = SceneNames::Get(index);
    // A set hook takes the name instead of the scene manager, and the async choice then has no
    // effect.
    if (Presentation::ScreenLinks::loadScene != nullptr)
        Presentation::ScreenLinks::loadScene(name);
    else if (async)
        S::SceneManagement::SceneManager::LoadSceneAsync(name);
    else
        S::SceneManagement::SceneManager::LoadScene(name);
}
}

System::String* IntroVideoScreen::ClipSuffix()
{
    // The five languages in a fixed order; any other identifier takes the default's clip.
    static constexpr const char* kLanguages[][2] = {
        {Game::OptionsMenu::kDefaultLanguage, "en"}, {Game::OptionsMenu::kGerman, "de"}, {Game::OptionsMenu::kFrench, "fr"},
        {Game::OptionsMenu::kSpanish, "es"}, {Game::OptionsMenu::kJapanese, "ja"}};
    System::String* language = Game::OptionsMenu::GetLanguage();
    for (const auto& entry : kLanguages)
        if (System::String::Equals(language, sr::Str(entry[0])))
            return sr::Str(entry[1]);
    // Falls back to the first row, so the default language must stay first in the table. German
    // gives "de", an identifier not listed gives "en".
    return sr::Str(kLanguages[0][1]);
}

void IntroVideoScreen::OnEnable()
{
    Game::SavedOptions* options = Game::OptionsStore::Load();
    // The clip's sound follows the effects setting: with effectsOn false, track 0 is muted. The
    // setting is read again each time the screen is enabled.
    sr::Ref<VideoPlayer>(videoPlayer)->SetDirectAudioMute(0, !sr::Ref<Game::SavedOptions>(options)->effectsOn);
}

void IntroVideoScreen::Start()
{
    // The suffix goes at the end of the path, so each clip's resource name has to end in one of
    // the five codes, such as "de".
    System::String* path = System::String::Concat(sr::Str(kClipPathPattern), ClipSuffix());
    auto* clip = S::Resources::Load<S::Video::VideoClip>(path);
    sr::Ref<VideoPlayer>(videoPlayer)->set_clip(clip);
    videoPlayer->Play();
    sr::Ref<S::Component>(buttonGroup)->get_gameObject()->SetActive(false);
    // Stays without input until the fade in FadeInStartButton completes, so the button cannot end
    // the intro while the clip plays.
    sr::Ref<S::UI::Button>(startButton)->set_acceptsInput(false);
    // The boot scene's manager stands in when the scene configures none.
    LocalizationManager* manager = nullptr;
    if (S::Object::op_Implicit(localizationManager))
        manager = sr::As<LocalizationManager>(localizationManager);
    if (!S::Object::op_Implicit(manager))
        manager = LocalizationManager::Live();
    // With neither a configured nor a live manager, loading the language is skipped and the video
    // still plays.
    if (manager != nullptr)
        manager->Load(Game::OptionsMenu::GetLanguage());
    // Update reads this object's active flag to tell whether the dialog is open, so it has to
    // start hidden.
    sr::Ref<S::Component>(quitDialog)->get_gameObject()->SetActive(false);
    auto* handler = VideoPlayer::EventHandler::FromLambda([this](VideoPlayer* player) { OnVideoEnd(player); }, this);
    // Kept because OnDisable must remove the very object that was added; a new handler made from
    // the same lambda would be a different one.
    endHandler = handler;
    videoPlayer->add_loopPointReached(handler);
    // The click has no player to pass on, and OnVideoEnd does not use its argument, so null will
    // do.
    startButton->get_onClick()->AddListener(S::Events::EventAction<>::FromLambda([this] { OnVideoEnd(nullptr); }, this));
    S::Debug::Log(sr::Str("Intro video: playing"));
}

void IntroVideoScreen::Update()
{
    // Letting go of the start button is a release too; the finished check keeps it from restarting
    // the fade.
    if (S::Input::GetMouseButtonUp(0) && !finished)
    {
        S::Debug::Log(sr::Str("Intro video: tap"));
        // A first-time viewer watches to the end.
        if (VideoSeen() && !Shown(quitDialog))
        {
            finished = true;
            S::Debug::Log(sr::Str("Intro video: skipped"));
            // Stopped so that the clip cannot reach its end and change the scene while the start
            // button waits to be pressed.
            sr::Ref<VideoPlayer>(videoPlayer)->Stop();
            sr::Ref<S::Component>(buttonGroup)->get_gameObject()->SetActive(true);
            FadeInStartButton();
        }
    }
    // On Android the back key arrives as Escape. Elsewhere the key is ignored here, and an open
    // dialog is not opened a second time.
    if (static_cast<int32_t>(S::Application::get_platform()) == kAndroidPlatform && S::Input::GetKeyUp(S::KeyCode::Escape))
    {
        S::Debug::Log(sr::Str("Intro video: back key"));
        if (!Shown(quitDialog))
            quitDialog->get_gameObject()->SetActive(true);
    }
}

void IntroVideoScreen::OnDisable()
{
    if (videoPlayer != nullptr && endHandler != nullptr)
        videoPlayer->remove_loopPointReached(static_cast<VideoPlayer::EventHandler*>(endHandler));
    // Cleared so that a second disable finds nothing to remove.
    endHandler = nullptr;
}

// Fades the button's image and label from 0 to 1 over 0.1 s and accepts input only at the end.
// Both callbacks hold the button itself and check it first, since it may be destroyed before the
// tween is over.
void IntroVideoScreen::FadeInStartButton()
{
    S::UI::Button* button = &*sr::Ref<S::UI::Button>(startButton);
    LeanTween::value(button->get_gameObject(), 0.0f, 1.0f, 0.1f)
        ->setOnUpdate(System::Action<float>::FromLambda([button](float value) {
            if (!S::Object::op_Implicit(button))
                return;
            // A button without a state image is allowed; its label fades alone.
            if (S::UI::Image* image = button->get_stateImage())
                image->set_tint(S::Color{1.0f, 1.0f, 1.0f, value});
            Label(button)->set_tint(S::Color{kLabelR, kLabelG, kLabelB, value});
        }))
        ->setOnComplete(System::Action<>::FromLambda([button] {
            if (S::Object::op_Implicit(button))
                button->set_acceptsInput(true);
        }));
}

void IntroVideoScreen::OnVideoEnd(VideoPlayer*)
{
    Label(startButton)->set_tint(kDisabledLabel);
    // Blocks another press while the asynchronous load is still under way, which would otherwise
    // run this method again.
    startButton->set_acceptsInput(false);
    finished = true;
    S::Debug::Log(sr::Str("Intro video: ended"));
    // Has to be asked before the flag is written below, or a first viewing would look like a
    // repeated one and miss the tutorial.
    if (VideoSeen())
    {
        LoadScene(7, true);
        return;
    }
    S::PlayerPrefs::SetInt(sr::Str(kVideoSeenKey), 1);
    // The match is started before its scene is loaded, so the session already holds the tutorial
    // settings when the scene comes up.
    Game::MatchSession::GetInstance()->StartMatch(sr::New<Game::MatchSettings>(Game::kModeTutorial));
    LoadScene(9, false);
}

// The two private fields are registered as well, marked as such; OnVideoEnd is listed with its
// parameter name.
void RegisterIntroVideoScreen(sr::Image* image)
{
    using I = IntroVideoScreen;
    sr::DefineClass<I, SedgeEngine::MonoBehaviour>(image, "", "IntroVideoScreen")
        .Field("videoPlayer", &I::videoPlayer)
        .Field("startButton", &I::startButton)
        .Field("quitDialog", &I::quitDialog)
        .Field("localizationManager", &I::localizationManager)
        .Field("buttonGroup", &I::buttonGroup)
        .Field("finished", &I::finished, sr::kFieldPrivate)
        .Field("endHandler", &I::endHandler, sr::kFieldPrivate)
        .Method<&I::OnEnable>("OnEnable")
        .Method<&I::Start>("Start")
        .Method<&I::Update>("Update")
        .Method<&I::OnDisable>("OnDisable")
        .Method<&I::OnVideoEnd>("OnVideoEnd", {"player"})
        .Method<&I::FadeInStartButton>("FadeInStartButton")
        .Method<&I::ClipSuffix>("ClipSuffix");
}

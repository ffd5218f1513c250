// The intro video screen over the engine's video player and a real VP8 clip, on
// 1/30 s frames of a fake clock: the first start plays to the end and starts the
// guided match; later starts skip by a tap to the start button and the menu.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "Game/EngineServices.h"
#include "Game/GameMode.h"
#include "Game/OptionsMenu.h"
#include "Game/Presentation/ScreenLinks.h"
#include "Game/Presentation/Tests/FrameClock.h"
#include "Game/Presentation/Tests/PresentationTestStart.h"
#include "Game/Screens/IntroVideo.h"
#include "Game/Screens/MatchPanels.h"
#include "Game/Services/LocalizationManager.h"
#include "Game/Stores.h"
#include "Game/TutorialMode.h"
#include "Modules/Video/Public/VideoClip.h"
#include "Modules/Video/Public/VideoManager.h"
#include "Modules/Video/Public/VideoPlayer.h"
#include "Modules/Video/ScriptBindings/VideoBindings.h"
#include "Packages/UI/Controls/Button.h"
#include "Packages/UI/Core/Image.h"
#include "Packages/UI/Core/RawImage.h"
#include "Packages/UI/Core/Text.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Misc/EngineInitialization.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Player/ResourceManager.h"
#include "Runtime/Scripting/TextAsset.h"
#include "Runtime/Scripting/BindingHelpers.h"
#include "Runtime/Scripting/ScriptingObjectMapping.h"
#include "Runtime/Transform/Transform.h"
#include "ScriptAPI/CoreModule/Application.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/KeyCode.h"
#include "Runtime/Scripting/ScriptingObjectWrapper.h"
#include "ScriptAPI/CoreModule/PlayerPrefs.h"
#include "ScriptAPI/CoreModule/Resources.h"
#include "ScriptAPI/CoreModule/Transform.h"
#include "ScriptAPI/VideoModule/VideoPlayer.h"
#include "Tools/VideoClips/IntroClips.h"

namespace
{
namespace S = SedgeEngine;
namespace SUI = SedgeEngine::UI;

std::vector<std::string> g_Scenes;
constexpr int32_t kMouse0 = 323;

// The platform and the back key as the tests set them (8 and released by default).
int32_t g_Platform = 8;
bool g_BackReleased = false;
S::RuntimePlatform TestPlatform() { return static_cast<S::RuntimePlatform>(g_Platform); }
bool TestKeyUp(S::KeyCode key) { return g_BackReleased && static_cast<int32_t>(key) == 27; }

class IntroVideoTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        InitializeEngineNoGraphics();
        InitializeEngineGraphics(); // the class post-registration steps
        ASSERT_TRUE(StartPresentationTests());
        RegisterBindings_SedgeEngine_Video_VideoPlayer();
        RegisterBindings_SedgeEngine_Video_VideoPlayer_Audio();
        LeanTween::reset();
        LeanTween::init(800);
        g_Scenes.clear();
        g_Platform = 8;
        g_BackReleased = false;
        sr::RegisterInternalCall("SedgeEngine.Application::get_platform()", reinterpret_cast<const void*>(&TestPlatform));
        sr::RegisterInternalCall("SedgeEngine.Input::GetKeyUpInt(SedgeEngine.KeyCode)", reinterpret_cast<const void*>(&TestKeyUp));
        Presentation::ScreenLinks::loadScene = [](System::String* name) { g_Scenes.push_back(sr::ToUtf8(name)); };
        m_Services.persistentDataPath = ::testing::TempDir() + "introvideo-" + std::to_string(getpid());
        std::filesystem::remove_all(m_Services.persistentDataPath);
        std::filesystem::create_directories(m_Services.persistentDataPath);
        Game::SetEngineServices(&m_Services);
        Game::MatchSession::Reset();
        S::PlayerPrefs::DeleteKey(sr::Str(IntroVideoScreen::kVideoSeenKey));
        Game::OptionsMenu::SetLanguage(sr::Str(Game::OptionsMenu::kDefaultLanguage));

        m_Input = Object::Produce<InputManager>();
        m_SavedInput = ManagerInstanceAt(kInputManager);
        SetManagerInstance(kInputManager, m_Input);
        m_Input->ClearInputState();

        // One clip per language in the resources store; each has one audio track to mute.
        m_Resources = Object::Produce<ResourceManager>();
        SetManagerInstance(kResourceManager, m_Resources);
        for (const IntroClipLanguage& language : IntroClipLanguages())
        {
            const std::string path = m_Services.persistentDataPath + "/" + IntroClipFileName(language);
            const std::vector<uint8_t> bytes = MakeIntroClip(language);
            ASSERT_TRUE(WriteBytesToFile(path, bytes));
            VideoClip* clip = Object::Produce<VideoClip>();
            clip->SetName(language.suffix);
            clip->m_FrameRate = 15.0;
            clip->m_FrameCount = 45;
            clip->m_AudioChannelCount.push_back(2);
            clip->m_ExternalResources.m_Source = path.c_str();
            clip->m_ExternalResources.m_Size = bytes.size();
            m_Clips.push_back(clip);
            m_Resources->AddResource(core::string((std::string("Video/Intro_") + language.suffix).c_str()), *clip);
        }
        m_Clock = std::make_unique<FrameClock>();
    }
    void TearDown() override
    {
        m_Clock.reset();
        LeanTween::reset();
        std::vector<int32_t> ids;
        for (GameObject* go : m_Objects)
            ids.push_back(go->GetInstanceID());
        for (int32_t id : ids)
            if (Object* object = Object::IDToPointer(id))
                DestroyObjectHighLevel(object);
        SetManagerInstance(kResourceManager, nullptr);
        DestroyObjectHighLevel(m_Resources);
        for (VideoClip* clip : m_Clips)
            DeleteObjectAndUnregister(clip);
        SetManagerInstance(kInputManager, m_SavedInput);
        DeleteObjectAndUnregister(m_Input);
        Presentation::ScreenLinks::loadScene = nullptr;
        Game::SetEngineServices(nullptr);
        std::filesystem::remove_all(m_Services.persistentDataPath);
    }

    static S::GameObject* Wrap(GameObject* go) { return static_cast<S::GameObject*>(ManagedWrapperForObject(go)); }
    GameObject* Make(const char* name, std::vector<const char*> components)
    {
        m_Objects.push_back(&CreateGameObject(name, components.data(), components.size()));
        return m_Objects.back();
    }

    // The scene: the screen, its video player, the start button (image, label
    // as child 0) in its group, and the quit dialog.
    IntroVideoScreen* MakeScreen(S::Component* localization = nullptr)
    {
        GameObject* video = Make("Video", {"Transform", "VideoPlayer"});
        m_Player = video->QueryComponent<VideoPlayer>();
        m_Player->m_PlayOnAwake = false;
        // The scene's player controls one audio track.
        m_Player->m_ControlledAudioTrackCount = 1;
        m_Player->CheckConsistency();
        GameObject* group = Make("ButtonGroup", {"RectTransform"});
        GameObject* button = Make("StartButton", {"RectTransform", "CanvasRenderer"});
        GameObject* label = Make("Label", {"RectTransform", "CanvasRenderer"});
        label->QueryComponent<Transform>()->SetParent(button->QueryComponent<Transform>(), Transform::kLocalPositionStays);
        button->QueryComponent<Transform>()->SetParent(group->QueryComponent<Transform>(), Transform::kLocalPositionStays);
        auto* startButton = S::Typed::AddComponent<SUI::Button>(Wrap(button));
        startButton->set_stateImage(S::Typed::AddComponent<SUI::Image>(Wrap(button)));
        // The screen fades the button itself; the scene's button has no state transition.
        startButton->set_transitionKind(SUI::StateTransitionKind::None);
        m_Label = S::Typed::AddComponent<SUI::Text>(Wrap(label));
        GameObject* dialog = Make("QuitDialog", {"Transform"});

        GameObject* screenObject = Make("Screen", {"Transform"});
        screenObject->SetActive(false);
        auto* screen = S::Typed::AddComponent<IntroVideoScreen>(Wrap(screenObject));
        screen->videoPlayer = static_cast<S::Video::VideoPlayer*>(ManagedWrapperForObject(m_Player));
        screen->startButton = startButton;
        screen->quitDialog = S::Typed::GetComponent<S::Transform>(Wrap(dialog));
        screen->buttonGroup = S::Typed::GetComponent<S::Transform>(Wrap(group));
        screen->localizationManager = localization;
        screenObject->SetActive(true); // the activation message
        m_Clock->Frame(); // Start
        return screen;
    }

    // One frame: the clock, the video update, the screen's Update; a tap is a
    // press in one frame and its release in the next.
    void Frame(IntroVideoScreen* screen, bool release = false)
    {
        if (release)
            m_Input->SetKeyState(kMouse0, false);
        m_Clock->Frame();
        GetVideoManager()->UpdateVideo(FrameClock::kFrame);
        screen->Update();
        m_Input->EndFrame();
    }
    void Tap(IntroVideoScreen* screen)
    {
        m_Input->SetKeyState(kMouse0, true);
        Frame(screen);
        Frame(screen, true);
    }
    static int32_t VideoSeen() { return S::PlayerPrefs::GetInt(sr::Str(IntroVideoScreen::kVideoSeenKey), 0); }
    bool GroupShown() { return static_cast<GameObject*>(m_Objects[1])->IsActive(); }

    Game::HeadlessServices m_Services;
    InputManager* m_Input = nullptr;
    Object* m_SavedInput = nullptr;
    ResourceManager* m_Resources = nullptr;
    std::vector<VideoClip*> m_Clips;
    std::vector<GameObject*> m_Objects;
    std::unique_ptr<FrameClock> m_Clock;
    VideoPlayer* m_Player = nullptr;
    SUI::Text* m_Label = nullptr;
};

TEST_F(IntroVideoTest, TheFirstStartIgnoresTapsAndEndsInTheGuidedMatch)
{
    IntroVideoScreen* screen = MakeScreen();
    EXPECT_EQ(m_Player->GetClip(), m_Clips[0]);
    EXPECT_TRUE(m_Player->IsPlaying());
    EXPECT_FALSE(GroupShown());
    EXPECT_FALSE(screen->startButton->get_acceptsInput());
    Tap(screen);
    EXPECT_TRUE(m_Player->IsPlaying());
    EXPECT_FALSE(screen->finished);
    int frames = 2;
    while (g_Scenes.empty() && frames < 200)
    {
        Frame(screen);
        ++frames;
    }
    // The clip is three seconds long.
    EXPECT_NEAR(frames * FrameClock::kFrame, 3.0, 3 * FrameClock::kFrame);
    EXPECT_EQ(g_Scenes, std::vector<std::string>{sr::ToUtf8(SceneNames::Get(9))});
    EXPECT_EQ(VideoSeen(), 1);
    EXPECT_TRUE(screen->finished);
    Game::GameMode* game = Game::MatchSession::GetInstance()->game;
    ASSERT_NE(game, nullptr);
    EXPECT_NE(sr::As<Game::GameModeF>(game), nullptr);
}

TEST_F(IntroVideoTest, ALaterStartSkipsByATapToTheStartButtonAndTheMenu)
{
    S::PlayerPrefs::SetInt(sr::Str(IntroVideoScreen::kVideoSeenKey), 1);
    IntroVideoScreen* screen = MakeScreen();
    for (int i = 0; i < 15; ++i)
        Frame(screen);
    Tap(screen);
    EXPECT_TRUE(screen->finished);
    EXPECT_FALSE(m_Player->IsPlaying());
    EXPECT_TRUE(GroupShown());
    EXPECT_FALSE(screen->startButton->get_acceptsInput());
    // The button fades in over 0.1 s, then takes input.
    Frame(screen);
    EXPECT_FALSE(screen->startButton->get_acceptsInput());
    for (int i = 0; i < 3; ++i)
        Frame(screen);
    EXPECT_TRUE(screen->startButton->get_acceptsInput());
    EXPECT_FLOAT_EQ(m_Label->get_tint().a, 1.0f);
    EXPECT_NEAR(m_Label->get_tint().r, 0.949f, 1e-6f);
    EXPECT_TRUE(g_Scenes.empty());
    for (int i = 0; i < 120; ++i)
        Frame(screen); // the stopped video raises no end
    EXPECT_TRUE(g_Scenes.empty());

    screen->startButton->get_onClick()->Invoke();
    EXPECT_EQ(g_Scenes, std::vector<std::string>{sr::ToUtf8(SceneNames::Get(7))});
    EXPECT_FALSE(screen->startButton->get_acceptsInput());
    EXPECT_FLOAT_EQ(m_Label->get_tint().r, 0.6f);
    EXPECT_EQ(Game::MatchSession::GetInstance()->game, nullptr);
}

TEST_F(IntroVideoTest, ALaterStartLetToTheEndGoesToTheMenuAndATapOverTheQuitDialogDoesNotSkip)
{
    S::PlayerPrefs::SetInt(sr::Str(IntroVideoScreen::kVideoSeenKey), 1);
    IntroVideoScreen* screen = MakeScreen();
    screen->quitDialog->get_gameObject()->SetActive(true);
    Tap(screen);
    EXPECT_FALSE(screen->finished);
    EXPECT_TRUE(m_Player->IsPlaying());
    for (int i = 0; i < 120 && g_Scenes.empty(); ++i)
        Frame(screen);
    EXPECT_EQ(g_Scenes, std::vector<std::string>{sr::ToUtf8(SceneNames::Get(7))});
    EXPECT_EQ(VideoSeen(), 1);

    // Disabled, the screen no longer hears the player's end.
    g_Scenes.clear();
    screen->set_enabled(false);
    m_Player->Play();
    for (int i = 0; i < 120; ++i)
        Frame(screen);
    EXPECT_TRUE(g_Scenes.empty());
}

TEST_F(IntroVideoTest, TheClipFollowsTheLanguageAndTheEffectsOptionMutesItsAudio)
{
    const struct
    {
        const char* language;
        const char* suffix;
    } cases[] = {{"ja", "ja"}, {"de", "de"}, {"fr", "fr"}, {"es", "es"}, {"en", "en"}, {"pt", "en"}, {"", "en"}};
    for (const auto& c : cases)
    {
        Game::OptionsMenu::SetLanguage(sr::Str(c.language));
        EXPECT_EQ(sr::ToUtf8(IntroVideoScreen::ClipSuffix()), c.suffix) << c.language;
    }
    Game::OptionsMenu::SetLanguage(sr::Str("ja"));
    auto* options = sr::New<Game::SavedOptions>();
    options->effectsOn = false;
    Game::OptionsStore::Save(options);
    MakeScreen();
    EXPECT_EQ(m_Player->GetClip(), m_Clips[4]);
    EXPECT_TRUE(m_Player->GetDirectAudioMute(0));
}
}

TEST_F(IntroVideoTest, TheBackKeyOpensTheQuitDialogOnAndroidOnly)
{
    IntroVideoScreen* screen = MakeScreen();
    S::GameObject* dialog = screen->quitDialog->get_gameObject();
    for (int32_t platform : {8, 11})
    {
        SCOPED_TRACE(platform);
        dialog->SetActive(false);
        g_Platform = platform;
        g_BackReleased = true;
        Frame(screen);
        g_BackReleased = false;
        EXPECT_EQ(dialog->get_activeSelf(), platform == 11);
        EXPECT_TRUE(m_Player->IsPlaying());
    }
}

TEST_F(IntroVideoTest, TheScreenLoadsTheCurrentLanguageIntoItsManagerOrTheLiveOne)
{
    TextAsset* table = Object::Produce<TextAsset>();
    table->SetName("en");
    table->SetScriptText(R"({"items": [{"key": "menu_play", "text": "Play"}]})");
    m_Resources->AddResource("Localization/en", *table);
    GameObject* holder = Make(LocalizationManager::kObjectName, {"Transform"});
    auto* manager = S::Typed::AddComponent<LocalizationManager>(Wrap(holder));
    ASSERT_FALSE(manager->IsReady());
    MakeScreen(manager);
    EXPECT_TRUE(manager->IsReady());
    EXPECT_EQ(sr::ToUtf8(manager->Text(sr::Str("menu_play"))), "Play");
    // Without one configured, the boot scene's manager (the live one) is loaded again.
    int changes = 0;
    auto* counter = System::Action<>::FromLambda([&changes] { ++changes; });
    LocalizationManager::LanguageChanged.Add(counter);
    MakeScreen();
    LocalizationManager::LanguageChanged.Remove(counter);
    ASSERT_EQ(LocalizationManager::Live(), manager);
    EXPECT_EQ(changes, 1);
    DeleteObjectAndUnregister(table);
}

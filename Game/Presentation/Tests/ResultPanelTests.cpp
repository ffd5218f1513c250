// The end-of-match panels over real UI images at 1/30 s frames: the win's stars
// from 3.5 s every 0.07 s, last-listed first; the loss and the draw; the arts'
// swing; and jingles muted with the music option off.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "Game/EngineServices.h"
#include "Game/Presentation/Match/ResultPanels.h"
#include "Game/Presentation/Tests/PresentationTestStart.h"
#include "Game/Stores.h"
#include "Modules/Audio/Public/AudioSource.h"
#include "Packages/Tween/LeanTween.h"
#include "Packages/UI/Core/Image.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Scripting/ScriptingObjectMapping.h"
#include "Runtime/Transform/Transform.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/Resources.h"
#include "ScriptAPI/CoreModule/Transform.h"

namespace
{
namespace S = SedgeEngine;
namespace SUI = SedgeEngine::UI;

class ResultPanelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(StartPresentationTests());
        LeanTween::reset();
        LeanTween::init(800);
        // Stored options go to a folder of this test's own.
        m_Services.persistentDataPath = ::testing::TempDir() + "resultpanels-" + std::to_string(getpid());
        std::filesystem::remove_all(m_Services.persistentDataPath);
        std::filesystem::create_directories(m_Services.persistentDataPath);
        Game::SetEngineServices(&m_Services);
    }
    void TearDown() override
    {
        LeanTween::reset();
        for (GameObject* go : m_Objects)
            DestroyObjectHighLevel(go);
        Game::SetEngineServices(nullptr);
        std::filesystem::remove_all(m_Services.persistentDataPath);
    }
    SUI::Graphic* MakeImage(float alpha = 0.0f)
    {
        const char* components[] = {"RectTransform", "CanvasRenderer"};
        m_Objects.push_back(&CreateGameObject("Image", components, 2));
        auto* image = S::Typed::AddComponent<SUI::Image>(Wrap(m_Objects.back()));
        image->set_tint(S::Color{1.0f, 1.0f, 1.0f, alpha});
        return image;
    }
    S::Component* MakeJingle()
    {
        const char* components[] = {"Transform", "AudioSource"};
        m_Objects.push_back(&CreateGameObject("Jingle", components, 2));
        return S::Typed::GetComponent<S::Transform>(Wrap(m_Objects.back()));
    }
    static bool Muted(S::Component* jingle)
    {
        return static_cast<GameObject*>(jingle->get_gameObject()->GetCachedPtr())->QueryComponent<AudioSource>()->m_Mute;
    }
    GraphicList* MakeList(int n, float alpha = 0.0f)
    {
        auto* list = sr::New<GraphicList>();
        for (int i = 0; i < n; ++i)
            list->Add(MakeImage(alpha));
        return list;
    }
    WinLoseResultPanel* MakeWinLose()
    {
        const char* components[] = {"Transform"};
        m_Objects.push_back(&CreateGameObject("Panel", components, 1));
        auto* panel = S::Typed::AddComponent<WinLoseResultPanel>(Wrap(m_Objects.back()));
        panel->headline = MakeImage(1.0f);
        panel->subline = MakeImage(1.0f);
        panel->stars = MakeList(3);
        panel->leftArt = MakeImage();
        panel->rightArt = MakeImage();
        panel->winJingle = MakeJingle();
        panel->loseJingle = MakeJingle();
        return panel;
    }
    static S::GameObject* Wrap(GameObject* go) { return static_cast<S::GameObject*>(ManagedWrapperForObject(go)); }
    static float Alpha(SUI::Graphic* g) { return g->get_tint().a; }
    static float Tilt(SUI::Graphic* g)
    {
        const float z = g->get_transform()->get_localEulerAngles().z;
        return z > 180.0f ? z - 360.0f : z;
    }
    static void Frames(int n)
    {
        for (int i = 0; i < n; ++i)
            LeanTween::update(1.0f / 30.0f);
    }
    void SetMusic(bool on)
    {
        auto* options = sr::New<Game::SavedOptions>();
        options->musicOn = on;
        Game::OptionsStore::Save(options);
    }

    std::vector<GameObject*> m_Objects;
    Game::HeadlessServices m_Services;
};

TEST_F(ResultPanelTest, AWinRevealsTheStarsFromThreeAndAHalfSecondsLastListedFirst)
{
    WinLoseResultPanel* panel = MakeWinLose();
    EXPECT_FLOAT_EQ(panel->revealDelay, 3.5f);
    panel->Start();
    EXPECT_EQ(Alpha(panel->headline), 0.0f);
    EXPECT_EQ(Alpha(panel->subline), 0.0f);
    panel->Show(true);

    // The frame at which each star first shows and first stands whole.
    std::vector<int> begins(3, -1), ends(3, -1);
    for (int frame = 1; frame <= 130; ++frame)
    {
        Frames(1);
        for (int i = 0; i < 3; ++i)
        {
            const float a = Alpha((*panel->stars)[i]);
            if (begins[i] < 0 && a > 0.0f)
                begins[i] = frame;
            if (ends[i] < 0 && a >= 1.0f)
                ends[i] = frame;
        }
        if (frame == 30)
        {
            EXPECT_EQ(Alpha(panel->headline), 1.0f);
            EXPECT_EQ(Alpha(panel->subline), 1.0f);
        }
        if (frame == 120) // the arts fade in from 4 s over 1.5 s
        {
            EXPECT_LT(Alpha(panel->leftArt), 1.0f);
        }
    }
    // Star 2 from 3.5 s, star 1 from 3.57 s, star 0 from 3.64 s, 0.07 s each.
    EXPECT_EQ(begins, (std::vector<int>{110, 108, 106}));
    EXPECT_EQ(ends, (std::vector<int>{112, 110, 108}));
    EXPECT_NEAR(panel->revealDelay, 3.71f, 1e-5f);

    Frames(160); // the arts swing from 5 s for 4.2 s
    EXPECT_EQ(Alpha(panel->leftArt), 1.0f);
    EXPECT_FLOAT_EQ(Tilt(panel->leftArt), -9.0f);
    EXPECT_FLOAT_EQ(Tilt(panel->rightArt), 9.0f);
    EXPECT_EQ(LeanTween::tweensRunning(), 0);

    // A second win by the same panel goes on from where the first ended.
    panel->Show(true);
    EXPECT_NEAR(panel->revealDelay, 3.92f, 1e-5f);
}

TEST_F(ResultPanelTest, ALossShowsEveryStarAtOnceAndSwingsTheOtherWay)
{
    WinLoseResultPanel* panel = MakeWinLose();
    panel->Start();
    panel->Show(false);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Alpha((*panel->stars)[i]), 1.0f) << i;
    Frames(12);
    EXPECT_EQ(Alpha(panel->leftArt), 0.0f); // the arts wait 0.4 s
    Frames(66);
    EXPECT_EQ(Alpha(panel->leftArt), 1.0f);
    EXPECT_EQ(Alpha(panel->rightArt), 1.0f);
    Frames(70);
    EXPECT_FLOAT_EQ(Tilt(panel->leftArt), 9.0f);
    EXPECT_FLOAT_EQ(Tilt(panel->rightArt), -9.0f);
    EXPECT_FLOAT_EQ(panel->revealDelay, 3.5f);
}

TEST_F(ResultPanelTest, ADrawFadesItsHeadlineAndArtsAndShowsTheDecorations)
{
    const char* components[] = {"Transform"};
    m_Objects.push_back(&CreateGameObject("Panel", components, 1));
    auto* panel = S::Typed::AddComponent<DrawResultPanel>(Wrap(m_Objects.back()));
    panel->headline = MakeImage(1.0f);
    panel->decorations = MakeList(2);
    panel->leftArt = MakeImage();
    panel->rightArt = MakeImage();
    panel->jingle = MakeJingle();
    panel->Start();
    EXPECT_EQ(Alpha(panel->headline), 0.0f);
    panel->Show();
    EXPECT_EQ(Alpha((*panel->decorations)[0]), 1.0f);
    EXPECT_EQ(Alpha((*panel->decorations)[1]), 1.0f);
    Frames(15);
    EXPECT_GT(Alpha(panel->headline), 0.0f);
    EXPECT_LT(Alpha(panel->headline), 1.0f);
    Frames(15);
    EXPECT_EQ(Alpha(panel->headline), 1.0f);
    EXPECT_LT(Alpha(panel->leftArt), 1.0f);
    Frames(43);
    EXPECT_EQ(Alpha(panel->leftArt), 1.0f);
    EXPECT_EQ(Alpha(panel->rightArt), 1.0f);
}

TEST_F(ResultPanelTest, JinglesAreMutedOnlyWithTheMusicOff)
{
    for (bool music : {true, false})
    {
        SetMusic(music);
        WinLoseResultPanel* panel = MakeWinLose();
        panel->Start();
        EXPECT_EQ(Muted(panel->winJingle), !music);
        EXPECT_EQ(Muted(panel->loseJingle), !music);
        // The panel animates all the same.
        panel->Show(true);
        Frames(30);
        EXPECT_EQ(Alpha(panel->headline), 1.0f);
    }
}
}

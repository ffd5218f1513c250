// The end-of-match panels over real UI images at 1/30 s frames: the win's stars
// from 3.5 s every 0.07 s, last-listed first; the loss and the draw; the arts'
// swing; and jingles muted with the music option off.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "Game/EngineServices.h"
#include "Game/GameMode.h"
#include "Game/Presentation/Match/ResultPanels.h"
#include "Game/Presentation/ScreenLinks.h"
#include "Game/Services/LocalizationManager.h"
#include "Game/Screens/EndPanels.h"
#include "Game/Screens/MatchPanels.h"
#include "Game/SetupModes.h"
#include "Game/Presentation/Tests/PresentationTestStart.h"
#include "Game/Stores.h"
#include "Modules/Audio/Public/AudioSource.h"
#include "Packages/Tween/LeanTween.h"
#include "Packages/UI/Controls/Button.h"
#include "Packages/UI/Core/Image.h"
#include "Packages/UI/Core/Text.h"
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

// Base fixture for the panel tests. The helpers build real engine objects and note them in
// m_Objects for TearDown to destroy, and the tests move the tween clock by hand through Frames, so
// each result depends on a count of frames and not on real time.
class ResultPanelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(StartPresentationTests());
        // Tweens and the engine services are global to the process, so tweens an earlier test left
        // running are dropped before this test makes its objects.
        LeanTween::reset();
        LeanTween::init(800);
        // Stored options go to a folder of this test's own.
        m_Services.persistentDataPath = ::testing::TempDir() + "resultpanels-" + std::to_string(getpid());
        // The process id in the name keeps test programs running side by side apart. Tests within
        // one process share the folder, so it is emptied before it is made anew.
        std::filesystem::remove_all(m_Services.persistentDataPath);
        std::filesystem::create_directories(m_Services.persistentDataPath);
        Game::SetEngineServices(&m_Services);
    }
    void TearDown() override
    {
        // Tweens go first: one still running would otherwise point at an image destroyed below.
        LeanTween::reset();
        // Destroying a parent takes its children with it: look each one up again.
        std::vector<int32_t> ids;
        // The ids are read while every object is still alive. Once a parent is destroyed, the
        // pointers to its children in m_Objects dangle, and only an id can then be looked up,
        // giving null for an object already gone.
        for (GameObject* go : m_Objects)
            ids.push_back(go->GetInstanceID());
        for (int32_t id : ids)
            if (Object* object = Object::IDToPointer(id))
                DestroyObjectHighLevel(object);
        // The global pointer refers to a member of this fixture, so it is cleared before the
        // fixture is deleted.
        Game::SetEngineServices(nullptr);
        std::filesystem::remove_all(m_Services.persistentDataPath);
    }
    // Makes a white image on an object of its own. The default alpha of 0 lets a test see a
    // fade-in; callers pass 1 where the panel's Start is expected to hide the image.
    SUI::Graphic* MakeImage(float alpha = 0.0f)
    {
        const char* components[] = {"RectTransform", "CanvasRenderer"};
        m_Objects.push_back(&CreateGameObject("Image", components, 2));
        auto* image = S::Typed::AddComponent<SUI::Image>(Wrap(m_Objects.back()));
        image->set_tint(S::Color{1.0f, 1.0f, 1.0f, alpha});
        return image;
    }
    // Returns the object's Transform, as the panels' jingle fields take a component; Muted finds
    // the AudioSource again through the game object.
    S::Component* MakeJingle()
    {
        const char* components[] = {"Transform", "AudioSource"};
        m_Objects.push_back(&CreateGameObject("Jingle", components, 2));
        return S::Typed::GetComponent<S::Transform>(Wrap(m_Objects.back()));
    }
    // Reads the flag from the native AudioSource behind the script object, so a test sees the
    // state the engine itself holds. The jingle's object must carry an AudioSource, as those from
    // MakeJingle do.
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
    // A win and loss panel with all its parts assigned but not started: callers run Start
    // themselves, after any option it should read has been saved. The headline and subline begin
    // opaque to show that Start hides them; the stars and arts begin clear.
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
    // Euler angles come back in the range 0 to 360, so a tilt to the other side is folded into a
    // signed angle: 351 becomes -9, while 9 stays 9.
    static float Tilt(SUI::Graphic* g)
    {
        const float z = g->get_transform()->get_localEulerAngles().z;
        return z > 180.0f ? z - 360.0f : z;
    }
    // Steps the tweens n times by 1/30 s: 30 frames are one second, 130 are about 4.33 s. Nothing
    // else is updated, so Start and Show have to be called by the test.
    static void Frames(int n)
    {
        for (int i = 0; i < n; ++i)
            LeanTween::update(1.0f / 30.0f);
    }
    // Saves fresh options that differ only in the music switch. Call it before a panel's Start,
    // which is where the jingles get their mute state.
    void SetMusic(bool on)
    {
        auto* options = sr::New<Game::SavedOptions>();
        options->musicOn = on;
        Game::OptionsStore::Save(options);
    }

    // Each native object made by the helpers, children included, in order of creation. Add any new
    // object here, or it outlives the test.
    std::vector<GameObject*> m_Objects;
    // Must live as long as the global services pointer set in SetUp refers to it.
    Game::HeadlessServices m_Services;
};

TEST_F(ResultPanelTest, AWinRevealsTheStarsFromThreeAndAHalfSecondsLastListedFirst)
{
    WinLoseResultPanel* panel = MakeWinLose();
    // The delay is both the setting and the running counter: a win adds 0.07 s to it for each star
    // it schedules.
    EXPECT_FLOAT_EQ(panel->revealDelay, 3.5f);
    panel->Start();
    EXPECT_EQ(Alpha(panel->headline), 0.0f);
    EXPECT_EQ(Alpha(panel->subline), 0.0f);
    panel->Show(true);

    // The frame at which each star first shows and first stands whole.
    std::vector<int> begins(3, -1), ends(3, -1);
    // 130 frames reach 4.33 s, past the end of the last star's fade at 3.71 s (between frames 111
    // and 112).
    for (int frame = 1; frame <= 130; ++frame)
    {
        Frames(1);
        for (int i = 0; i < 3; ++i)
        {
            const float a = Alpha((*panel->stars)[i]);
            // Only the first frame that meets each condition is kept; -1 means not seen yet, and
            // would fail the comparison below if a star never showed.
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
    // Indexed by star, so the last-listed star has the smallest frame. A fade has no alpha at its
    // very start: star 2 begins exactly at frame 105 (3.5 s) and first shows at 106. Star 1 begins
    // at 3.57 s, frame 107.1, and shows at 108. Star 0 ends at 3.71 s, frame 111.3, and is whole
    // at 112.
    EXPECT_EQ(ends, (std::vector<int>{112, 110, 108}));
    // Three stars at 0.07 s each: 3.5 + 0.21 = 3.71. The tolerance covers the rounding of repeated
    // float additions.
    EXPECT_NEAR(panel->revealDelay, 3.71f, 1e-5f);

    // 290 frames in all, or 9.67 s, which is past the end of the swing at 5 + 4.2 = 9.2 s.
    Frames(160); // the arts swing from 5 s for 4.2 s
    EXPECT_EQ(Alpha(panel->leftArt), 1.0f);
    EXPECT_FLOAT_EQ(Tilt(panel->leftArt), -9.0f);
    EXPECT_FLOAT_EQ(Tilt(panel->rightArt), 9.0f);
    // The swing comes to rest and does not loop, so nothing is left running.
    EXPECT_EQ(LeanTween::tweensRunning(), 0);

    // A second win by the same panel goes on from where the first ended.
    panel->Show(true);
    // Show does not put the delay back: 3.71 + 0.21 = 3.92. A test that reuses a panel has to
    // restore 3.5 itself if it counts on the timing.
    EXPECT_NEAR(panel->revealDelay, 3.92f, 1e-5f);
}

TEST_F(ResultPanelTest, ALossShowsEveryStarAtOnceAndSwingsTheOtherWay)
{
    WinLoseResultPanel* panel = MakeWinLose();
    panel->Start();
    panel->Show(false);
    // Shown at once but dim, as stars not earned: never the win's full colours.
    for (int i = 0; i < 3; ++i)
    {
        // The images were made white, so a brightest channel below half proves that the loss
        // itself dimmed them.
        const S::Color c = (*panel->stars)[i]->get_tint();
        EXPECT_EQ(c.a, 1.0f) << i;
        EXPECT_LT(std::max({c.r, c.g, c.b}), 0.5f) << i;
    }
    // 12 frames are exactly 0.4 s, the moment the arts' fade begins, so their alpha is still 0.
    Frames(12);
    EXPECT_EQ(Alpha(panel->leftArt), 0.0f); // the arts wait 0.4 s
    Frames(66);
    EXPECT_EQ(Alpha(panel->leftArt), 1.0f);
    EXPECT_EQ(Alpha(panel->rightArt), 1.0f);
    // 148 frames, or 4.93 s in all; by now the swing has come to rest, with both signs the reverse
    // of the win's.
    Frames(70);
    EXPECT_FLOAT_EQ(Tilt(panel->leftArt), 9.0f);
    EXPECT_FLOAT_EQ(Tilt(panel->rightArt), -9.0f);
    // A loss schedules no stars, so the delay is untouched and the win below begins at 3.5 s
    // again.
    EXPECT_FLOAT_EQ(panel->revealDelay, 3.5f);
    // A win shown after it by the same panel reveals the stars in their own colours.
    panel->Show(true);
    // Long enough for the last star to end at 3.71 s. The win has to undo the dimming as well as
    // the alpha, or the stars would come back dark.
    Frames(130);
    for (int i = 0; i < 3; ++i)
    {
        const S::Color c = (*panel->stars)[i]->get_tint();
        EXPECT_TRUE(c.r == 1.0f && c.g == 1.0f && c.b == 1.0f && c.a == 1.0f) << i << ": " << c.r << "," << c.g << "," << c.b << "," << c.a;
    }
}

// The guided match's result plays the effect of its outcome: after a loss or a
// draw the lost panel's stars stand dim, never lit as a win's.
TEST_F(ResultPanelTest, TheGuidedResultPlaysTheVariantOfItsOutcome)
{
    struct Case
    {
        const char* what;
        int32_t mine, theirs;
        bool won;
    };
    const Case cases[] = {{"win", 5, 2, true}, {"loss", 2, 5, false}, {"draw", 0, 0, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Stops the tweens of the previous case's panels. Those panels stay alive until TearDown,
        // as each case builds new ones.
        LeanTween::reset();
        LeanTween::init(800);
        Game::GameModeA* game = Game::GameModeA::Create();
        for (int32_t x = 0; x < 9; ++x)
            for (int32_t y = 0; y < 9; ++y)
            {
                // Numbers the 81 cells column by column and hands them out in order. For the win
                // with 5 and 2, cells 0 to 4 go to ColourA, 5 and 6 to ColourB and the rest stay
                // empty; with 0 and 0 the whole board is empty, a draw.
                const int32_t i = x * 9 + y;
                game->board->GetCell(sr::New<Game::BoardCoord>(x, y))->owner =
                    i < c.mine ? Game::CellOwner::ColourA : i < c.mine + c.theirs ? Game::CellOwner::ColourB : Game::CellOwner::Empty;
            }
        // The panel is given no outcome by the test, so the match must be in the session before
        // the holder is switched on.
        Game::MatchSession::GetInstance()->game = game;
        WinLoseResultPanel* win = MakeWinLose();
        WinLoseResultPanel* lose = MakeWinLose();
        win->Start();
        lose->Start();
        const char* components[] = {"Transform"};
        m_Objects.push_back(&CreateGameObject("Guided", components, 1));
        S::GameObject* holder = Wrap(m_Objects.back());
        // The object stays inactive until both effect holders are assigned. Activating it is what
        // plays the result; no Show is called here.
        holder->SetActive(false);
        auto* panel = S::Typed::AddComponent<ProgressResultPanel>(holder);
        panel->winEffectHolder = win->get_gameObject();
        panel->loseEffectHolder = lose->get_gameObject();
        holder->SetActive(true);
        Frames(130);
        for (int i = 0; i < 3; ++i)
        {
            const S::Color shown = (*(c.won ? win : lose)->stars)[i]->get_tint();
            EXPECT_EQ(shown.a, 1.0f) << i;
            if (c.won)
                EXPECT_TRUE(shown.r == 1.0f && shown.g == 1.0f && shown.b == 1.0f) << i;
            else
                EXPECT_LT(std::max({shown.r, shown.g, shown.b}), 0.5f) << i;
            // The other panel's stars must stay clear, which proves that only one of the two
            // effects ran.
            EXPECT_EQ(Alpha((*(c.won ? lose : win)->stars)[i]), 0.0f) << i;
        }
    }
    Game::MatchSession::Reset();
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
    // Half a second in, the headline is midway through its fade; at one second it is whole while
    // the arts are not yet. The arts are checked at 73 frames, about 2.43 s.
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
        // The option is saved before the panel is made and started, and each pass uses a new
        // panel, so no mute flag carries over.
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

// Scene names asked for through the loadScene hook, in order. It stands at file level because the
// hook's lambda captures nothing.
std::vector<std::string> g_Scenes;

// Fixture for the whole result screen: a StageResultScreen wired to a win and loss panel, a draw
// panel and three buttons. A test puts a finished match into the session with RunStage, then calls
// ShowResult and looks at what became visible.
class StageResultTest : public ResultPanelTest
{
protected:
    void SetUp() override
    {
        ResultPanelTest::SetUp();
        g_Scenes.clear();
        // Each text holds its own key and the placeholder, so the shown string tells both which
        // key was chosen and what was filled in: "<stage_result_won {0}>" with the title T reads
        // "<stage_result_won T>".
        for (const char* key : {"stage_result_won", "stage_result_lost", "stage_last_next"})
            LocalizationManager::Set(sr::Str(key), sr::Str(("<" + std::string(key) + " {0}>").c_str()));
        Presentation::ScreenLinks::loadScene = [](System::String* name) { g_Scenes.push_back(sr::ToUtf8(name)); };
        Game::MatchSession::Reset();

        m_Screen = S::Typed::AddComponent<StageResultScreen>(Wrap(MakeUI("Screen")));
        GameObject* holder = MakeUI("Holder");
        Parent(holder, m_Screen->get_transform());
        // Unlike the buttons and panels, this text is not assigned to a field of the screen; it is
        // found by its place in the hierarchy, Screen, Holder, ResultText.
        GameObject* textObject = MakeUI("ResultText");
        Parent(textObject, Wrap(holder)->get_transform());
        m_Text = S::Typed::AddComponent<SUI::Text>(Wrap(textObject));
        m_Screen->nextButton = MakeButton(true);
        m_Screen->retryButton = MakeButton(false);
        m_Screen->menuButton = MakeButton(false);
        m_WinLose = MakeWinLose();
        m_WinLose->Start();
        m_Screen->winLoseObject = m_WinLose->get_gameObject();
        const char* components[] = {"Transform"};
        m_Objects.push_back(&CreateGameObject("Draw", components, 1));
        m_Draw = S::Typed::AddComponent<DrawResultPanel>(Wrap(m_Objects.back()));
        m_Draw->headline = MakeImage(1.0f);
        m_Draw->decorations = MakeList(1);
        m_Draw->leftArt = MakeImage();
        m_Draw->rightArt = MakeImage();
        m_Draw->jingle = MakeJingle();
        m_Screen->drawObject = m_Draw->get_gameObject();
        // Last, once every field is assigned: the click test never calls ShowResult, so Start has
        // to be what connects the buttons.
        m_Screen->Start();
    }
    void TearDown() override
    {
        // The texts, the scene hook and the session are global and would leak into the next test.
        // The base goes last, since it destroys the objects.
        LocalizationManager::Clear();
        Presentation::ScreenLinks::loadScene = nullptr;
        Game::MatchSession::Reset();
        ResultPanelTest::TearDown();
    }
    GameObject* MakeUI(const char* name)
    {
        const char* components[] = {"RectTransform", "CanvasRenderer"};
        m_Objects.push_back(&CreateGameObject(name, components, 2));
        return m_Objects.back();
    }
    static void Parent(GameObject* child, S::Transform* parent) { Wrap(child)->get_transform()->SetParent(parent, false); }
    // A button whose first child is its label.
    SUI::Button* MakeButton(bool withLabel)
    {
        // The label is always child 0, as the tests look it up by index. Without withLabel that
        // child exists but has no Text.
        auto* button = S::Typed::AddComponent<SUI::Button>(Wrap(MakeUI("Button")));
        GameObject* label = MakeUI("Label");
        Parent(label, button->get_transform());
        if (withLabel)
            S::Typed::AddComponent<SUI::Text>(Wrap(label))->set_content(sr::Str("Next"));
        return button;
    }
    // A stage match whose board gives colour 0 `mine` cells and colour 1 `theirs`.
    void RunStage(int32_t stage, int32_t mine, int32_t theirs)
    {
        // Replaces the session's match but shows nothing; ShowResult reads the outcome later.
        // Cells are dealt in the same column order as in the guided test, and mine equal to theirs
        // makes a draw.
        Game::GameModeB* game = Game::GameModeB::Create(stage);
        for (int32_t x = 0; x < 9; ++x)
            for (int32_t y = 0; y < 9; ++y)
            {
                const int32_t i = x * 9 + y;
                game->board->GetCell(sr::New<Game::BoardCoord>(x, y))->owner =
                    i < mine ? Game::CellOwner::ColourA : i < mine + theirs ? Game::CellOwner::ColourB : Game::CellOwner::Empty;
            }
        Game::MatchSession::GetInstance()->game = game;
    }
    // Looks at the button's own active flag only, so an inactive parent would not count.
    static bool Shown(SUI::Button* button) { return button->get_gameObject()->get_activeSelf(); }
    static std::string Content(SUI::Text* text) { return sr::ToUtf8(text->get_content()); }

    StageResultScreen* m_Screen = nullptr;
    SUI::Text* m_Text = nullptr;
    WinLoseResultPanel* m_WinLose = nullptr;
    DrawResultPanel* m_Draw = nullptr;
};

TEST_F(StageResultTest, TheWinnerPicksThePanelTheTextAndTheButtons)
{
    struct Case
    {
        const char* what;
        int32_t stage, mine, theirs;
        bool next;
        const char* key;
        const char* nextLabel;
    };
    const Case cases[] = {
        {"win", 3, 5, 2, true, "stage_result_won", "Next"},
        {"loss", 3, 2, 5, false, "stage_result_lost", "Next"},
        {"draw", 3, 0, 0, false, "stage_result_lost", "Next"},
        {"last stage won", 14, 5, 2, true, "stage_result_won", "<stage_last_next {0}>"},
    };
    for (const Case& c : cases)
    {
        LeanTween::reset();
        LeanTween::init(800);
        // All cases share the same panels, so what the last one left is undone: a win has raised
        // the delay, a loss has shown the stars and a draw its headline.
        m_WinLose->revealDelay = 3.5f;
        (*m_WinLose->stars)[0]->set_tint(S::Color{1.0f, 1.0f, 1.0f, 0.0f});
        m_Draw->headline->set_tint(S::Color{1.0f, 1.0f, 1.0f, 0.0f});
        RunStage(c.stage, c.mine, c.theirs);
        Game::GameModeB* game = static_cast<Game::GameModeB*>(Game::MatchSession::GetInstance()->game);
        const std::string title = sr::ToUtf8(game->setup->title);
        m_Screen->ShowResult();
        EXPECT_EQ(Content(m_Text), "<" + std::string(c.key) + " " + title + ">") << c.what;
        EXPECT_EQ(Shown(m_Screen->nextButton), c.next) << c.what;
        EXPECT_EQ(Shown(m_Screen->retryButton), !c.next) << c.what;
        EXPECT_EQ(Content(S::Typed::GetComponent<SUI::Text>(m_Screen->nextButton->get_transform()->GetChild(0))), c.nextLabel)
            << c.what;
        // Which panel shows: a win reveals stars later, a loss at once, a draw fades its headline.
        const bool draw = c.mine == c.theirs;
        // Checked before any frame runs. Only a win schedules stars, so only then is the delay 3.5
        // + 3 * 0.07 = 3.71; its star 0 is still clear, while a loss shows it at once and a draw
        // leaves it alone.
        EXPECT_FLOAT_EQ(m_WinLose->revealDelay, c.next ? 3.71f : 3.5f) << c.what;
        EXPECT_EQ(Alpha((*m_WinLose->stars)[0]), !c.next && !draw ? 1.0f : 0.0f) << c.what;
        // One second is enough for the draw's headline to become whole; for the other outcomes it
        // must still be clear.
        Frames(30);
        EXPECT_EQ(Alpha(m_Draw->headline), draw ? 1.0f : 0.0f) << c.what;
        // A win on the last stage replaces this label, so it is put back for any case that
        // follows.
        S::Typed::GetComponent<SUI::Text>(m_Screen->nextButton->get_transform()->GetChild(0))->set_content(sr::Str("Next"));
    }
    // A stage played to its result is nothing to resume, and takes no kept match's place.
    EXPECT_EQ(Game::SavedMatchStore::Load(), nullptr);
}

// The headline over the result says the outcome in the player's language: the
// win and loss panel by the outcome it is shown for, the draw panel its own.
TEST_F(StageResultTest, TheHeadlineNamesTheOutcomeInThePlayersLanguage)
{
    LocalizationManager::Set(sr::Str("result_headline_won"), sr::Str("Victoire"));
    LocalizationManager::Set(sr::Str("result_headline_lost"), sr::Str("Défaite"));
    LocalizationManager::Set(sr::Str("result_headline_draw"), sr::Str("Match nul"));
    auto* winLoseHeadline = S::Typed::AddComponent<SUI::Text>(Wrap(MakeUI("Headline")));
    auto* drawHeadline = S::Typed::AddComponent<SUI::Text>(Wrap(MakeUI("DrawHeadline")));
    // The headline fields take any Graphic, so a Text can stand where the other tests use an
    // Image.
    m_WinLose->headline = winLoseHeadline;
    m_Draw->headline = drawHeadline;
    const struct
    {
        const char* what;
        int32_t mine, theirs;
        SUI::Text* headline;
        const char* shown;
    } cases[] = {
        {"won", 5, 2, winLoseHeadline, "Victoire"},
        {"lost", 2, 5, winLoseHeadline, "Défaite"},
        {"draw", 3, 3, drawHeadline, "Match nul"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Both texts get a neutral content first, so a word left by the previous case cannot
        // satisfy the check.
        winLoseHeadline->set_content(sr::Str("Sedge"));
        drawHeadline->set_content(sr::Str("Sedge"));
        RunStage(3, c.mine, c.theirs);
        m_Screen->ShowResult();
        EXPECT_EQ(Content(c.headline), c.shown);
    }
}

TEST_F(StageResultTest, TheButtonsLeaveForTheMapOrReplayTheStage)
{
    RunStage(2, 1, 3);
    Game::GameMode* game = Game::MatchSession::GetInstance()->game;
    // Kept to compare with after the retry. The replay works on the same game object and gives it
    // a new board, so the match pointer stays usable.
    Game::Board* played = game->board;
    // Invoke runs the click handlers directly, whether or not the button is visible.
    m_Screen->nextButton->get_onClick()->Invoke();
    m_Screen->menuButton->get_onClick()->Invoke();
    EXPECT_EQ(g_Scenes, (std::vector<std::string>{"SetupList", "SetupList"}));
    m_Screen->retryButton->get_onClick()->Invoke();
    EXPECT_EQ(g_Scenes, (std::vector<std::string>{"SetupList", "SetupList", "Play"}));
    // The replay starts the stage afresh.
    EXPECT_NE(game->board, played);
    EXPECT_EQ(game->board->GetCell(sr::New<Game::BoardCoord>(0, 0))->owner, Game::CellOwner::ColourA);
}
}

// The result names the stage in the player's language where the language has
// a title for it, else by the stage table's title.
TEST_F(StageResultTest, TheResultNamesTheStageInThePlayersLanguage)
{
    // Stage 3 has this title key, so both its outcomes use the translation; stage 2 is given none
    // and falls back to the title in the stage table.
    LocalizationManager::Set(sr::Str("stage_title_levelwall"), sr::Str("Le mur"));
    const struct
    {
        int32_t stage, mine, theirs;
        const char* shown;
    } cases[] = {
        {3, 5, 2, "<stage_result_won Le mur>"},
        {3, 2, 5, "<stage_result_lost Le mur>"},
        {2, 5, 2, "<stage_result_won Four Corners>"},
    };
    for (const auto& c : cases)
    {
        RunStage(c.stage, c.mine, c.theirs);
        m_Screen->ShowResult();
        EXPECT_EQ(Content(m_Text), c.shown) << c.stage;
    }
}

// A translation is text: only "{0}" takes the stage title, any other brace is
// shown as written and never stops the result with a format error.
TEST_F(StageResultTest, BracesInATranslationAreShownAsWritten)
{
    // Each "{0}" is replaced, also when it occurs twice, while "{1}", a lone pair of braces and an
    // unclosed "{0" pass through unchanged.
    const struct
    {
        const char* text;
        const char* shown;
    } cases[] = {
        {"{0} won", "T won"},
        {"{1} {0} {0}", "{1} T T"},
        {"{ won }", "{ won }"},
        {"{0", "{0"},
    };
    for (const auto& c : cases)
    {
        LocalizationManager::Set(sr::Str("stage_result_won"), sr::Str(c.text));
        RunStage(3, 5, 2);
        auto* game = static_cast<Game::GameModeB*>(Game::MatchSession::GetInstance()->game);
        // A one-letter title keeps the expected strings short. It must be set after RunStage,
        // which creates the match, and before ShowResult reads it.
        game->setup->title = sr::Str("T");
        m_Screen->ShowResult();
        EXPECT_EQ(Content(m_Text), c.shown) << c.text;
    }
}

// The last stage's next label keeps the replaced key for a later change of language.
TEST_F(StageResultTest, TheLastStagesNextLabelTakesTheReplacedKey)
{
    S::Transform* label = m_Screen->nextButton->get_transform()->GetChild(0);
    // Inactive, so the label does not look for a language manager the test has none of.
    label->get_gameObject()->SetActive(false);
    auto* localised = S::Typed::AddComponent<LocalizedLabel>(label->get_gameObject());
    localised->key = sr::Str("stage_next");
    RunStage(14, 5, 2);
    m_Screen->ShowResult();
    // Both the key and the visible text change. The label's "{0}" stays as written, as the stage
    // title is filled into the result text only.
    EXPECT_EQ(sr::ToUtf8(localised->key), "stage_last_next");
    EXPECT_EQ(Content(S::Typed::GetComponent<SUI::Text>(label)), "<stage_last_next {0}>");
    EXPECT_TRUE(Shown(m_Screen->nextButton));
}

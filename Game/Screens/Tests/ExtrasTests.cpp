// The extras screen and the screen fader at 1/30 s frames, and the small scene
// components: the fader keeper, the progress shortcuts and the kept object.
#include "Game/Screens/Tests/ScreenTestSupport.h"

#include "Game/OptionsMenu.h"
#include "Game/Screens/MatchPanels.h"
#include "Game/Screens/SceneComponents.h"
#include "Game/TutorialMode.h"
#include "Packages/UI/Controls/Slider.h"

namespace ScreenTests
{
namespace
{
// Each test builds the screen through Open, presses its buttons or calls its methods, and steps
// the fake clock by counted frames to look at a slide or fade at a known time.
class ExtrasTest : public ScreenTest
{
protected:
    void SetUp() override
    {
        // The prefab alone puts no fader in the scene; Find returns one only after a component has
        // started or Ensure was called.
        ScreenTest::SetUp();
        AddFaderPrefab();
    }

    // A text page: a scrollbar on its first child, a backdrop graphic under that.
    S::Component* MakePage(const char* name)
    {
        // The nesting matters: the tests reach the scrollbar as the page's first child and the
        // backdrop as that child's first child.
        GameObject* page = MakeUI(name);
        GameObject* scroll = MakeUI("Scroll", page);
        auto* bar = S::Typed::AddComponent<SUI::Scrollbar>(Wrap(scroll));
        // Neither end of the range, so a reset to 1 on opening can be told from an untouched bar.
        bar->set_current(0.3f);
        // The colour channels differ from each other and from 1, so a fade that changed more than
        // the alpha would show.
        MakeImage("Backdrop", scroll, 1.0f)->set_tint(S::Color{0.2f, 0.4f, 0.6f, 1.0f});
        return Wrap(page)->get_transform();
    }

    // The fields are filled before the first frame because the controller starts on that frame and
    // needs its buttons, pages and graphics by then. The title and backdrop begin at alpha 0, so
    // their fade in can be seen.
    ExtrasMenuController* Open()
    {
        auto* e = S::Typed::AddComponent<ExtrasMenuController>(Wrap(Make("Extras")));
        e->backButton = MakeButton("Back");
        e->linkButton = MakeButton("Link");
        e->menuButton2 = MakeButton("Page1");
        e->menuButton3 = MakeButton("Page2");
        e->menuButton4 = MakeButton("Page3");
        e->page1 = MakePage("Text1");
        e->page2 = MakePage("Text2");
        e->page3 = MakePage("Text3");
        e->closePageButton = MakeButton("ClosePage");
        e->extraButtonA = MakeButton("MenuA");
        e->extraButtonB = MakeButton("MenuB");
        e->titleGraphic = MakeImage("Title", nullptr, 0.0f);
        e->titleGraphic->set_tint(S::Color{0.5f, 0.25f, 0.75f, 0.0f});
        e->backdropGraphic = MakeImage("Backdrop", nullptr, 0.0f);
        // A y other than 0 lets the tests prove that the slide moves the buttons in x only.
        for (SUI::Button* b : {e->linkButton, e->menuButton2, e->menuButton3, e->menuButton4})
            S::Typed::GetComponent<S::RectTransform>(b->get_gameObject())->set_anchoredPosition(S::Vector2{0.0f, 100.0f});
        m_Clock->Frame(); // the engine starts it
        m_Extras = e;
        return e;
    }
    // Looks the fader up at each call instead of keeping a pointer, since the fader comes and goes
    // during a test.
    static SUI::Graphic* Cover() { return ScreenFader::CoverGraphic(ScreenFader::Find()); }

    ExtrasMenuController* m_Extras = nullptr;
};

TEST_F(ExtrasTest, TheButtonsComeInFromTheRightOneAfterAnother)
{
    ExtrasMenuController* e = Open();
    ASSERT_NE(ScreenFader::Find(), nullptr);
    EXPECT_FALSE(Active(e->page1));
    EXPECT_FALSE(Active(e->closePageButton));
    // One frame in, the first button has already been put far to the right, while the last one
    // still stands at its own place until its delay is over.
    EXPECT_GT(X(e->linkButton), 2900.0f);
    EXPECT_FLOAT_EQ(X(e->menuButton4), 0.0f); // its 0.3 s delay has not passed
    // 33 frames of 1/30 s make 1.1 s: the last button's 0.3 s delay and a slide of 0.8 s.
    m_Clock->Frames(33); // the last ends at 1.1 s
    for (SUI::Button* b : {e->linkButton, e->menuButton2, e->menuButton3, e->menuButton4})
    {
        EXPECT_NEAR(X(b), 0.0f, 1e-2f);
        EXPECT_FLOAT_EQ(Y(b), 100.0f);
    }
    EXPECT_FLOAT_EQ(X(e->backButton), 0.0f); // the back button does not slide
    const S::Color title = e->titleGraphic->get_tint();
    EXPECT_FLOAT_EQ(title.a, 1.0f);
    EXPECT_FLOAT_EQ(title.r, 0.5f); // its colour is kept
    EXPECT_FLOAT_EQ(Alpha(e->backdropGraphic), 1.0f);
}

TEST_F(ExtrasTest, ThePagesOpenOverTheMenuAndFadeTowardsTwoHundredths)
{
    ExtrasMenuController* e = Open();
    // 40 frames are 1.33 s, past the 1.1 s entrance, so no entrance slide is still running when a
    // button is pressed.
    m_Clock->Frames(40);
    e->menuButton2->get_onClick()->Invoke();
    EXPECT_TRUE(Active(e->page1));
    EXPECT_FALSE(Active(e->linkButton));
    EXPECT_FALSE(Active(e->backButton));
    EXPECT_FALSE(e->titleGraphic->get_gameObject()->get_activeSelf());
    EXPECT_TRUE(Active(e->closePageButton));
    m_Clock->Frame();
    auto* bar = S::Typed::GetComponent<SUI::Scrollbar>(e->page1->get_transform()->GetChild(0));
    EXPECT_FLOAT_EQ(bar->get_current(), 1.0f);
    // Moved away from 1 after the first reset, so that only a second reset can bring it back.
    bar->set_current(0.5f);
    // With the frame before, 17 frames or about 0.57 s have passed since the press.
    m_Clock->Frames(16); // the second reset 0.2 s later, and the fade is done
    EXPECT_FLOAT_EQ(bar->get_current(), 1.0f);
    const S::Color backdrop = S::Typed::GetComponent<SUI::Graphic>(e->page1->get_transform()->GetChild(0)->GetChild(0))->get_tint();
    EXPECT_FLOAT_EQ(backdrop.a, 0.02f);
    EXPECT_FLOAT_EQ(backdrop.g, 0.4f);
    m_Clock->Frames(14);
    EXPECT_FLOAT_EQ(Alpha(Cover()), 0.0f); // the fader cleared in 1 s
    e->closePageButton->get_onClick()->Invoke();
    EXPECT_FALSE(Active(e->page1));
    EXPECT_TRUE(Active(e->linkButton));
    EXPECT_TRUE(e->titleGraphic->get_gameObject()->get_activeSelf());
    EXPECT_FALSE(Active(e->closePageButton));
    // The third page closes the same way.
    e->menuButton4->get_onClick()->Invoke();
    EXPECT_TRUE(Active(e->page3));
    e->closePageButton->get_onClick()->Invoke();
    EXPECT_FALSE(Active(e->page3));
    EXPECT_TRUE(Active(e->menuButton4));
}

TEST_F(ExtrasTest, BackGoesToTheLobbyOnlyWhenTheFlagSaysSo)
{
    for (int32_t flag : {0, 1})
    {
        // The device record is shared by both passes, so the first pass's scene would otherwise be
        // counted in the second.
        g_Device.scenes.clear();
        m_Services.SetInt(Screens::kReturnToLobbyKey, flag);
        // 7 is a marker: it must survive the way to the main menu, and turn into 1 on the way to
        // the lobby.
        m_Services.SetInt(Screens::kLobbySlideKey, 7);
        ExtrasMenuController* e = Open();
        m_Clock->Frames(40);
        // Made clear by hand, so that the full alpha at the end can only come from the way out.
        Cover()->set_tint(S::Color{1.0f, 1.0f, 1.0f, 0.0f});
        e->backButton->get_onClick()->Invoke();
        EXPECT_FLOAT_EQ(Alpha(e->backButton->get_stateImage()), 0.0f);
        // 36 frames are 1.2 s: the last button has finished sliding out, but the scene is not
        // loaded yet. Three more make 1.3 s, so the load has to fall between the two checks.
        m_Clock->Frames(36);
        EXPECT_TRUE(g_Device.scenes.empty());
        EXPECT_FLOAT_EQ(X(e->menuButton4), ExtrasMenuController::kSlideTo);
        m_Clock->Frames(3);
        // The "async" ending sets a load in the background apart from a direct one, which is
        // recorded by the bare scene name.
        EXPECT_EQ(g_Device.scenes, std::vector<std::string>{flag != 0 ? "Lobby async" : "MainMenu async"});
        EXPECT_EQ(m_Services.GetInt(Screens::kLobbySlideKey, -1), flag != 0 ? 1 : 7);
        EXPECT_FLOAT_EQ(Alpha(Cover()), 1.0f); // covered on the way out
        // Tweens are global, so any left from this pass would run on into the next one's screen.
        LeanTween::reset();
    }
}

TEST_F(ExtrasTest, TheLinkDependsOnTheLanguageAndTheBackKeyActsWhileHeld)
{
    ExtrasMenuController* e = Open();
    // Japanese leads to kPageA and German to kPageB.
    Game::OptionsMenu::SetLanguage(sr::Str(Game::OptionsMenu::kJapanese));
    e->linkButton->get_onClick()->Invoke();
    Game::OptionsMenu::SetLanguage(sr::Str(Game::OptionsMenu::kGerman));
    e->linkButton->get_onClick()->Invoke();
    EXPECT_EQ(g_Device.urls, (std::vector<std::string>{ExtrasMenuController::kPageA, ExtrasMenuController::kPageB}));

    // Escape is the phone's back key on every platform; an open page closes on
    // its release first, as its close button closes it.
    e->OpenPage(1);
    g_Device.backReleased = true;
    e->Update();
    // Cleared before the next Update, which would otherwise see the same release again.
    g_Device.backReleased = false;
    EXPECT_FALSE(Active(e->page1));
    EXPECT_FALSE(Active(e->closePageButton));
    EXPECT_TRUE(g_Device.scenes.empty());
    g_Device.backHeld = true;
    // Nothing waits for a fresh press: each Update with the key held loads the menu directly, so
    // two calls record two loads, whatever the platform value.
    e->Update(); // iPhone
    g_Device.platform = 11;
    e->Update();
    EXPECT_EQ(g_Device.scenes, (std::vector<std::string>{"MainMenu", "MainMenu"}));
    e->extraButtonA->get_onClick()->Invoke();
    EXPECT_EQ(g_Device.scenes.back(), "MainMenu async");
}

// A person who presses Website where no web browser opens learns so, and
// where the page is, instead of seeing nothing happen.
TEST_F(ExtrasTest, TheWebsiteSaysSoOnScreenWhenNoURLHandlerTakesTheAddress)
{
    LocalizationManager::Set(sr::Str(ExtrasMenuController::kNoBrowserKey), sr::Str("No web browser opened. The page is at"));
    ExtrasMenuController* e = Open();
    auto* dialog = S::Typed::AddComponent<MessageDialog>(Wrap(Make("Message")));
    dialog->messageText = MakeText("MessageText");
    e->messageHolder = dialog->get_transform();
    // Hidden first, so that IsShown turning true can only come from the failed link.
    dialog->HideImmediate();
    Game::OptionsMenu::SetLanguage(sr::Str(Game::OptionsMenu::kGerman));
    e->linkButton->get_onClick()->Invoke();
    EXPECT_FALSE(dialog->IsShown()); // a browser took it
    g_Device.urlHandler = false;
    e->linkButton->get_onClick()->Invoke();
    ASSERT_TRUE(dialog->IsShown());
    EXPECT_EQ(sr::ToUtf8(dialog->messageText->get_content()), std::string("No web browser opened. The page is at ") + ExtrasMenuController::kPageB);
    // The address is handed to the device both times; the message comes in addition to the
    // attempt, not in place of it.
    EXPECT_EQ(g_Device.urls.size(), 2u);
}

TEST_F(ExtrasTest, FadeScreenDoesNothingWithoutAFader)
{
    ScreenFader::FadeScreen(true);
    // With the prefab present but no fader made, no tween may be started.
    EXPECT_EQ(LeanTween::tweensRunning(), 0);
    ScreenFader::Ensure();
    Cover()->set_tint(S::Color{1.0f, 1.0f, 1.0f, 0.25f});
    ScreenFader::FadeScreen(true);
    // 15 frames are half of the 1 s fade: 0.25 + 0.75 * 0.5 = 0.625.
    m_Clock->Frames(15);
    EXPECT_NEAR(Alpha(Cover()), 0.625f, 1e-3f); // linear from 0.25
    // 31 frames in all, one more than the fade's 30, so rounding in the frame times cannot leave
    // it just short of 1.
    m_Clock->Frames(16);
    EXPECT_FLOAT_EQ(Alpha(Cover()), 1.0f);
}

TEST_F(ExtrasTest, TheFaderKeeperDismissesOutsideTheExtrasScreenOnly)
{
    const char* scene = "Extras";
    // The lambda below captures nothing, so it reads the name through a static variable, which the
    // test later switches to "MainMenu".
    static const char* s_Scene = nullptr;
    s_Scene = scene;
    Screens::SceneLoads::activeScene = [] { return sr::Str(s_Scene); };
    auto* keeper = S::Typed::AddComponent<FaderKeeper>(Wrap(Make("Keeper")));
    keeper->dismissButton = MakeButton("Dismiss");
    m_Clock->Frame();
    ASSERT_NE(ScreenFader::Find(), nullptr);
    // In the Extras scene the press has to leave both the fader and the keeper alive.
    keeper->dismissButton->get_onClick()->Invoke();
    m_Clock->Frame();
    EXPECT_NE(ScreenFader::Find(), nullptr);
    EXPECT_TRUE(S::Object::op_Implicit(keeper));
    s_Scene = "MainMenu";
    keeper->Dismiss();
    // Destroying an object takes effect only as frames pass, so the checks wait for it. The keeper
    // pointer itself stays non-null, which is why op_Implicit is asked.
    m_Clock->Frames(2);
    EXPECT_EQ(ScreenFader::Find(), nullptr);
    EXPECT_FALSE(S::Object::op_Implicit(keeper));
}

TEST_F(ExtrasTest, TheShortcutsUnlockTheMenuAndRecordEntryFourteen)
{
    auto* shortcuts = S::Typed::AddComponent<ProgressShortcuts>(Wrap(Make("Shortcuts")));
    shortcuts->firstButton = MakeButton("First");
    shortcuts->secondButton = MakeButton("Second");
    m_Clock->Frame();
    // Emptied first, so that the 14 read below must come from the second button.
    Game::LevelProgressStore::Reset();
    shortcuts->firstButton->get_onClick()->Invoke();
    EXPECT_EQ(Game::GameModeF::GetStoredInt(), 2);
    EXPECT_EQ(Game::GameModeF::GetMenuUnlocked(), 1);
    shortcuts->secondButton->get_onClick()->Invoke();
    EXPECT_EQ(Game::LevelProgressStore::BestLevel(), 14);
}

TEST_F(ExtrasTest, OnlyTheFirstPersistentObjectIsKept)
{
    // The kept mark is static and outlives a test, so it is cleared before the first object is
    // made and again at the end.
    PersistentObject::ClearKept();
    GameObject* first = Make("Music", {"Transform", "AudioSource"});
    // No frame is stepped: the object is marked as kept while the component is being added.
    S::Typed::AddComponent<PersistentObject>(Wrap(first));
    EXPECT_TRUE(PersistentObject::kept);
    GameObject* second = Make("Music", {"Transform"});
    S::Typed::AddComponent<PersistentObject>(Wrap(second));
    EXPECT_TRUE(S::Object::op_Implicit(Wrap(second))); // not kept, and not destroyed either
    PersistentObject::ClearKept();
    EXPECT_FALSE(PersistentObject::kept);
}
}
}

// The small scene components: the hint that comes back when the player does
// nothing and the two-page instruction pager; and the pages the in-game menu
// opens over a match.
#include "Game/Screens/Tests/ScreenTestSupport.h"

#include "Game/Presentation/Table/TableController.h"
#include "Game/Screens/SceneComponents.h"
#include "Game/Screens/ClickNotifier.h"
#include "Packages/UI/Core/CanvasScriptAPI.h"

namespace ScreenTests
{
namespace
{
using SceneComponentTest = ScreenTest;

// Both cases run the same timeline and differ only in a touch reported after the hide. The hint
// and the click notifier talk through static fields, so the test sets them before use and clears
// them at the end.
TEST_F(SceneComponentTest, AHiddenHintReturnsAtTheFourthTickUnlessATouchWasReported)
{
    struct Case
    {
        bool touched;
        bool shownAfterThreeSeconds;
    };
    for (const Case c : {Case{false, true}, Case{true, false}})
    {
        SCOPED_TRACE(c.touched ? "touched" : "untouched");
        GameObject* go = Make("Hint");
        auto* hint = S::Typed::AddComponent<HintReminder>(Wrap(go));
        // Cleared for each case, so the check after ShowNow cannot pass on a value left by the
        // previous hint.
        TableController::openHint = nullptr;
        hint->ShowNow();
        EXPECT_EQ(TableController::openHint, Wrap(go));
        EXPECT_TRUE(hint->get_gameObject()->get_activeSelf());

        ClickNotifier::clickReported = true; // a touch before the hide does not count
        hint->HideAndWatch();
        // HideAndWatch itself clears the flag, which is why the earlier touch has no effect on
        // this watch.
        EXPECT_FALSE(ClickNotifier::clickReported);
        EXPECT_FALSE(hint->get_gameObject()->get_activeSelf());
        if (c.touched)
            ClickNotifier::clickReported = true;
        // The two waits bracket the tick that brings the hint back: it is still hidden at 2.5
        // seconds and decided by 3.5.
        Seconds(2.5);
        EXPECT_FALSE(hint->get_gameObject()->get_activeSelf());
        Seconds(1.0);
        EXPECT_EQ(hint->get_gameObject()->get_activeSelf(), c.shownAfterThreeSeconds);
        // Showing the hint puts the count back to 4, so 4 means it returned by itself. After a
        // touch the count stands at 1 until the ShowNow below resets it.
        EXPECT_FLOAT_EQ(hint->countdown, c.touched ? 1.0f : 4.0f);
        // Shown again, the ticks have stopped: the hint stays until the scene hides it.
        hint->ShowNow();
        // Longer than a whole watch, so a tick still running would have changed the count by now.
        Seconds(5.0);
        EXPECT_TRUE(hint->get_gameObject()->get_activeSelf());
        EXPECT_FLOAT_EQ(hint->countdown, 4.0f);
    }
    ClickNotifier::clickReported = false;
    TableController::openHint = nullptr;
}

class PagerTest : public ScreenTest
{
protected:
    // A pager whose first child holds three pages; inactive until the test shows it.
    InstructionsPager* MakePager(int32_t page)
    {
        GameObject* root = Make("Pager");
        GameObject* pages = Make("Pages", {"Transform"}, root);
        for (const char* name : {"Page0", "Page1", "Page2"})
            m_Pages.push_back(Wrap(Make(name, {"Transform"}, pages)));
        // The root goes inactive before the pager is added, so the page number and the button are
        // set before activation makes the pager read them.
        Wrap(root)->SetActive(false);
        auto* pager = S::Typed::AddComponent<InstructionsPager>(Wrap(root));
        pager->page = page;
        pager->nextButton = MakeButton("Next");
        // Finished is static and outlives the test, and the lambda captures the fixture. The same
        // action object is kept so that TearDown can remove it; left registered, it would later be
        // called on a destroyed fixture.
        m_Finished = System::Action<>::FromLambda([this] { ++m_FinishedCount; });
        InstructionsPager::Finished.Add(m_Finished);
        return pager;
    }
    void TearDown() override
    {
        // Null when a test made no pager, in which case there is nothing to remove.
        if (m_Finished != nullptr)
            InstructionsPager::Finished.Remove(m_Finished);
        ScreenTest::TearDown();
    }
    // Each page's own active flag in page order. It does not depend on the root being active, so
    // it can be read after the pager has closed.
    std::vector<bool> Shown() const
    {
        std::vector<bool> shown;
        for (S::GameObject* p : m_Pages)
            shown.push_back(p->get_activeSelf());
        return shown;
    }

    std::vector<S::GameObject*> m_Pages;
    System::Action<>* m_Finished = nullptr;
    int m_FinishedCount = 0;
};

TEST_F(PagerTest, TheFirstNextTurnsToPageOneAndTheSecondClosesAndReports)
{
    InstructionsPager* pager = MakePager(0);
    pager->get_gameObject()->SetActive(true);
    m_Clock->Frame(); // Start binds the button
    EXPECT_EQ(Shown(), (std::vector<bool>{true, false, false}));
    // The first step goes through the button to show that Start bound it; the second calls Next
    // directly.
    pager->nextButton->get_onClick()->Invoke();
    EXPECT_EQ(pager->page, 1);
    EXPECT_EQ(Shown(), (std::vector<bool>{false, true, false}));
    EXPECT_EQ(m_FinishedCount, 0);
    EXPECT_TRUE(pager->get_gameObject()->get_activeSelf());
    pager->Next();
    EXPECT_FALSE(pager->get_gameObject()->get_activeSelf());
    EXPECT_EQ(m_FinishedCount, 1);
    // The page number moves on even when the pager closes, so it ends at 2 although that page was
    // not shown.
    EXPECT_EQ(pager->page, 2);
}

TEST_F(PagerTest, PageTwoIsShownOnlyWhenThePagerStartsThere)
{
    InstructionsPager* pager = MakePager(2);
    // Both pages are switched on beforehand, so the pager has to hide them and not only show its
    // own.
    m_Pages[0]->SetActive(true);
    m_Pages[1]->SetActive(true);
    pager->get_gameObject()->SetActive(true);
    // No clock frame has run since the activation, so the pages are set by the activation itself
    // and do not wait for Start.
    EXPECT_EQ(Shown(), (std::vector<bool>{false, false, true}));
    // Not on page 0: one Next closes it.
    pager->Next();
    EXPECT_FALSE(pager->get_gameObject()->get_activeSelf());
    EXPECT_EQ(m_FinishedCount, 1);
}

TEST_F(SceneComponentTest, TheMenuOpensItsPageOverTheFaderAndFadesItsBackdropTowardsFourTenths)
{
    // The nesting matters in both prefabs: the faded graphic is the first child of the canvas's
    // first child, which is the path used below to reach the page's backdrop.
    GameObject* fader = Make("FaderPrefab", {"RectTransform", "Canvas"});
    GameObject* holder = MakeUI("Holder", fader);
    SUI::Image* cover = MakeImage("Cover", holder, 1.0f);
    AddPrefab(Screens::kFaderPrefab, fader);
    GameObject* page = Make("PagePrefab", {"RectTransform", "Canvas"});
    GameObject* body = MakeUI("Body", page);
    MakeImage("Backdrop", body, 1.0f);
    AddPrefab(GameMenuOverlay::kPagePrefab, page);
    GameObject* extra = Make("ExtraPrefab");
    AddPrefab(GameMenuOverlay::kExtraPrefab, extra);
    auto* overlay = S::Typed::AddComponent<GameMenuOverlay>(Wrap(Make("Menu")));

    overlay->OpenPageOverlay();
    S::GameObject* shownFader = S::GameObject::Find(sr::Str(Screens::kFaderName));
    ASSERT_NE(shownFader, nullptr);
    EXPECT_EQ(S::Typed::GetComponent<S::Canvas>(shownFader)->get_sortingOrder(), 2);
    // The order is raised on the copy alone. Changing the stored prefab would carry over to every
    // later fader made from it.
    EXPECT_EQ(S::Typed::GetComponent<S::Canvas>(Wrap(fader))->get_sortingOrder(), 0);
    S::GameObject* shownPage = S::GameObject::Find(sr::Str("PagePrefab(Clone)"));
    ASSERT_NE(shownPage, nullptr);
    EXPECT_TRUE(shownPage->get_activeSelf());
    auto* backdrop = S::Typed::GetComponent<SUI::Graphic>(shownPage->get_transform()->GetChild(0)->GetChild(0));
    // After 0.6 seconds the backdrop has settled at 0.4, and after 1.1 seconds in all the fader's
    // cover is fully clear.
    Seconds(0.6);
    EXPECT_FLOAT_EQ(Alpha(backdrop), 0.4f);
    Seconds(0.5);
    EXPECT_FLOAT_EQ(Alpha(ScreenFader::CoverGraphic(shownFader)), 0.0f);
    // The prefab's own cover keeps its alpha of 1, so the next copy starts opaque again.
    EXPECT_FLOAT_EQ(Alpha(cover), 1.0f);

    overlay->OpenExtraPanel();
    S::GameObject* shownExtra = S::GameObject::Find(sr::Str("ExtraPrefab(Clone)"));
    EXPECT_NE(shownExtra, nullptr);
    // The extra panel was checked without ending the test, so it may be null here and is tested
    // before it is destroyed.
    for (S::GameObject* made : {shownPage, shownExtra})
        if (made != nullptr)
            DestroyObjectHighLevel(Native(made));
}
}
}

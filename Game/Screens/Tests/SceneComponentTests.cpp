// The small scene components: the hint that comes back when the player does
// nothing, and the two-page instruction pager.
#include "Game/Screens/Tests/ScreenTestSupport.h"

#include "Game/Presentation/Table/TableController.h"
#include "Game/Screens/SceneComponents.h"
#include "Game/Screens/TapRelay.h"

namespace ScreenTests
{
namespace
{
using SceneComponentTest = ScreenTest;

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
        TableController::openHint = nullptr;
        hint->ShowNow();
        EXPECT_EQ(TableController::openHint, Wrap(go));
        EXPECT_TRUE(hint->get_gameObject()->get_activeSelf());

        TapRelay::handled = true; // a touch before the hide does not count
        hint->HideAndWatch();
        EXPECT_FALSE(TapRelay::handled);
        EXPECT_FALSE(hint->get_gameObject()->get_activeSelf());
        if (c.touched)
            TapRelay::handled = true;
        Seconds(2.5);
        EXPECT_FALSE(hint->get_gameObject()->get_activeSelf());
        Seconds(1.0);
        EXPECT_EQ(hint->get_gameObject()->get_activeSelf(), c.shownAfterThreeSeconds);
        EXPECT_FLOAT_EQ(hint->countdown, c.touched ? 1.0f : 4.0f);
        // Shown again, the ticks have stopped: the hint stays until the scene hides it.
        hint->ShowNow();
        Seconds(5.0);
        EXPECT_TRUE(hint->get_gameObject()->get_activeSelf());
        EXPECT_FLOAT_EQ(hint->countdown, 4.0f);
    }
    TapRelay::handled = false;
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
        Wrap(root)->SetActive(false);
        auto* pager = S::Typed::AddComponent<InstructionsPager>(Wrap(root));
        pager->page = page;
        pager->nextButton = MakeButton("Next");
        m_Finished = System::Action<>::FromLambda([this] { ++m_FinishedCount; });
        InstructionsPager::Finished.Add(m_Finished);
        return pager;
    }
    void TearDown() override
    {
        if (m_Finished != nullptr)
            InstructionsPager::Finished.Remove(m_Finished);
        ScreenTest::TearDown();
    }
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
    pager->nextButton->get_onClick()->Invoke();
    EXPECT_EQ(pager->page, 1);
    EXPECT_EQ(Shown(), (std::vector<bool>{false, true, false}));
    EXPECT_EQ(m_FinishedCount, 0);
    EXPECT_TRUE(pager->get_gameObject()->get_activeSelf());
    pager->Next();
    EXPECT_FALSE(pager->get_gameObject()->get_activeSelf());
    EXPECT_EQ(m_FinishedCount, 1);
    EXPECT_EQ(pager->page, 2);
}

TEST_F(PagerTest, PageTwoIsShownOnlyWhenThePagerStartsThere)
{
    InstructionsPager* pager = MakePager(2);
    m_Pages[0]->SetActive(true);
    m_Pages[1]->SetActive(true);
    pager->get_gameObject()->SetActive(true);
    EXPECT_EQ(Shown(), (std::vector<bool>{false, false, true}));
    // Not on page 0: one Next closes it.
    pager->Next();
    EXPECT_FALSE(pager->get_gameObject()->get_activeSelf());
    EXPECT_EQ(m_FinishedCount, 1);
}
}
}

// Cell tokens on a fixed 1/30 s frame: the colour folders, a flip that reports
// its end before its two blinks, target blinks that end after the mark is
// cleared, and the cells' tap switches.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Game/GameMode.h"
#include "Game/Presentation/Match/CellTokenView.h"
#include "Game/StandardModes.h"
#include "Game/Presentation/Tests/PresentationTestStart.h"
#include "Game/Screens/TapRelay.h"
#include "Packages/Tween/LeanTween.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Graphics/Mesh/SpriteRenderer.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Scripting/ScriptingObjectMapping.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/Resources.h"

namespace
{
namespace S = SedgeEngine;

// Counts the FlipFinished signals. It lives outside the fixture so that the handler's lambda needs
// no capture, and SetUp puts it back to zero because it outlasts each test.
int g_Flips = 0;

class CellTokenViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(StartPresentationTests());
        // Clears tweens left by an earlier test, since the checks that tweensRunning() is 0 count
        // every tween and not just this test's.
        LeanTween::reset();
        LeanTween::init(800);
        g_Flips = 0;
        m_OnFlip = System::Action<>::FromLambda([] { ++g_Flips; });
        // The event is static and outlives the fixture. The delegate is kept in m_OnFlip so that
        // TearDown can remove that same one; a handler left behind would count each later flip
        // twice.
        CellTokenView::FlipFinished.Add(m_OnFlip);
        m_View = S::Typed::AddComponent<CellTokenView>(Wrap(Make()));
        ASSERT_NE(m_View, nullptr);
    }
    void TearDown() override
    {
        CellTokenView::FlipFinished.Remove(m_OnFlip);
        // The tweens go before the objects they animate are destroyed.
        LeanTween::reset();
        for (GameObject* go : m_Objects)
            DestroyObjectHighLevel(go);
    }
    GameObject* Make()
    {
        const char* components[] = {"Transform", "SpriteRenderer"};
        m_Objects.push_back(&CreateGameObject("Cell", components, 2));
        return m_Objects.back();
    }
    // A cell token with its holder (unmarked) and tap relay.
    GameObject* MakeCell(Game::BoardCell** record)
    {
        // Every record gets the coordinate 0, 0 wherever its token is put in a grid, so a test
        // that cares about place has to go by the grid's indices and not by the record.
        GameObject* go = Make();
        auto* holder = S::Typed::AddComponent<CellHolder>(Wrap(go));
        holder->cellRecord = sr::New<Game::BoardCell>(sr::New<Game::BoardCoord>(0, 0));
        S::Typed::AddComponent<TapRelay>(Wrap(go));
        if (record != nullptr)
            *record = holder->cellRecord;
        return go;
    }
    static S::GameObject* Wrap(GameObject* go) { return static_cast<S::GameObject*>(ManagedWrapperForObject(go)); }
    static float Alpha(GameObject* go) { return go->QueryComponent<SpriteRenderer>()->GetColor().a; }
    static void SetAlpha(GameObject* go, float a) { go->QueryComponent<SpriteRenderer>()->SetColor(ColorRGBAf(1, 1, 1, a)); }
    // Advances the tweens alone; neither the time manager nor any coroutine moves. Frames(n)
    // stands for n / 30 s, so 18 frames are 0.6 s.
    static void Frames(int n)
    {
        for (int i = 0; i < n; ++i)
            LeanTween::update(1.0f / 30.0f);
    }
    std::vector<GameObject*> m_Objects;
    System::Action<>* m_OnFlip = nullptr;
    CellTokenView* m_View = nullptr;
};

TEST(CellTokenFolders, BlockedEmptyAndUnknownOwnersShareTheNeutralFolder)
{
    struct Case
    {
        int32_t owner;
        const char* folder;
    };
    const Case cases[] = {{0, "ColourA"}, {1, "ColourB"}, {2, "Neutral"}, {3, "Marked"}, {4, "Neutral"}, {-1, "Neutral"}, {9, "Neutral"}};
    for (const Case& c : cases)
        EXPECT_STREQ(CellTokenView::FolderForOwner(c.owner), c.folder) << c.owner;
}

TEST_F(CellTokenViewTest, FlipReportsItsEndBeforeTheTwoBlinks)
{
    GameObject* token = Make();
    SetAlpha(token, 0.0f);
    m_View->FadeInToken(Wrap(token), 0.8f);
    // The 0.8 s fade lasts 24 frames. The checks stand at frame 23 (0.77 s) and frame 25 (0.83 s),
    // so it does not matter whether rounding of the summed steps ends the fade on the 24th or the
    // 25th.
    Frames(23);
    EXPECT_EQ(g_Flips, 0);
    EXPECT_LT(Alpha(token), 1.0f);
    Frames(2);
    ASSERT_EQ(g_Flips, 1);
    // The fade is complete and no blink has begun when the flip is reported.
    EXPECT_EQ(Alpha(token), 1.0f);
    // Then two blinks: dim over 0.2-0.4 s, back up over 0.4-0.6 s, dim over
    // 0.6-0.8 s, up over 0.8-1.0 s. Each window's extreme is checked.
    std::vector<float> alpha;
    // Entry i holds the alpha after i + 1 further frames, counted from the check at frame 25. The
    // 0.2 s pause is therefore entries 0 to 5.
    for (int frame = 0; frame < 32; ++frame)
    {
        Frames(1);
        alpha.push_back(Alpha(token));
    }
    // The ranges leave out their end: lowest(6, 15) looks at entries 6 to 14, about 0.23 to 0.5 s.
    // They are wider than the dim phases and partly overlap, because the flip may have ended up to
    // a frame before the count began.
    auto lowest = [&](int from, int to) { return *std::min_element(alpha.begin() + from, alpha.begin() + to); };
    auto highest = [&](int from, int to) { return *std::max_element(alpha.begin() + from, alpha.begin() + to); };
    EXPECT_GT(lowest(0, 6), 0.95f); // nothing during the first 0.2 s
    EXPECT_LT(lowest(6, 15), 0.26f);
    EXPECT_GT(highest(15, 20), 0.9f);
    EXPECT_LT(lowest(18, 27), 0.26f);
    EXPECT_GT(highest(27, 32), 0.99f);
    Frames(10);
    EXPECT_EQ(Alpha(token), 1.0f);
    EXPECT_EQ(LeanTween::tweensRunning(), 0);
    EXPECT_EQ(g_Flips, 1);
}

TEST_F(CellTokenViewTest, MarkedCellsBlinkUntilTheirMarkIsCleared)
{
    struct Case
    {
        bool empty;
        float low;
    };
    // An occupied cell dims to 0.2 and stays visible, while an empty one fades out completely. The
    // same steps are run for both.
    for (const Case& c : {Case{false, 0.2f}, Case{true, 0.0f}})
    {
        Game::BoardCell* record = nullptr;
        GameObject* cell = MakeCell(&record);
        auto* cells = CellGrid::New(1, 1);
        (*cells)(0, 0) = Wrap(cell);

        // Unmarked: nothing starts.
        c.empty ? m_View->BlinkEmpty(Wrap(cell)) : m_View->BlinkOccupied(Wrap(cell));
        EXPECT_EQ(LeanTween::tweensRunning(), 0);

        record->marked = 1;
        c.empty ? m_View->BlinkEmpty(Wrap(cell)) : m_View->BlinkOccupied(Wrap(cell));
        Frames(18);
        EXPECT_NEAR(Alpha(cell), c.low, 1e-4f);
        // With 18 frames down and 18 up, the second low falls on frame 54 and this stops on frame
        // 55, one frame past it. A blink that ran only once would be back at full alpha by now.
        Frames(18 + 18 + 1); // still blinking in its second turn
        EXPECT_LT(Alpha(cell), 0.5f);
        CellTokenView::ClearMarks(cells);
        EXPECT_EQ(record->marked, 0);
        // 40 frames are more than a whole turn of 36, so the running turn is over wherever in it
        // the mark was cleared.
        Frames(40); // the running turn ends, no new one starts
        EXPECT_EQ(LeanTween::tweensRunning(), 0);
        // Clearing the mark must not cut the tween short, or the token would stay dimmed at
        // whatever alpha it had reached.
        EXPECT_EQ(Alpha(cell), 1.0f);
    }
}

TEST_F(CellTokenViewTest, CellsSwitchTheirTapsTogether)
{
    auto* cells = CellGrid::New(3, 3);
    for (int x = 0; x < 3; ++x)
        for (int y = 0; y < 3; ++y)
            (*cells)(x, y) = Wrap(MakeCell(nullptr));
    // Off comes first, so the pass for on starts from relays known to be disabled and cannot
    // succeed by doing nothing.
    for (bool on : {false, true})
    {
        CellTokenView::SetCellsEnabled(cells, on);
        for (int x = 0; x < 3; ++x)
            for (int y = 0; y < 3; ++y)
                EXPECT_EQ(S::Typed::GetComponent<TapRelay>((*cells)(x, y))->get_enabled(), on) << x << "," << y;
    }
}

TEST_F(CellTokenViewTest, TheRunningBoardPicksFoldersAndTheCrownCellFlips)
{
    // The session is shared by the whole process, so it is reset here to start from a new board
    // and again at the end to keep this match out of later tests. The match has to be in place
    // before FolderFor, which receives only a coordinate and finds the owner on the running board.
    Game::MatchSession::Reset();
    Game::GameModeD* mode = Game::GameModeD::Create();
    Game::MatchSession::GetInstance()->game = mode;
    struct Case
    {
        int32_t x, y;
        Game::CellOwner owner;
        const char* folder;
    };
    // The words do not line up: the owner Neutral picks the folder "Marked", while Blocked and
    // Empty pick "Neutral".
    const Case cases[] = {{0, 0, Game::CellOwner::ColourA, "ColourA"}, {8, 8, Game::CellOwner::ColourB, "ColourB"},
                          {2, 3, Game::CellOwner::Blocked, "Neutral"}, {3, 2, Game::CellOwner::Neutral, "Marked"},
                          {5, 5, Game::CellOwner::Empty, "Neutral"}};
    for (const Case& c : cases)
    {
        auto* at = sr::New<Game::BoardCoord>(c.x, c.y);
        mode->board->GetCell(at)->owner = c.owner;
        EXPECT_EQ(sr::ToUtf8(m_View->FolderFor(at)), c.folder) << c.x << "," << c.y;
    }

    // The token at the crown's cell (4, 4 on a new board) fades in and reports.
    auto* cells = CellGrid::New(9, 9);
    GameObject* natives[9][9];
    for (int x = 0; x < 9; ++x)
        for (int y = 0; y < 9; ++y)
        {
            natives[x][y] = MakeCell(nullptr);
            // Half alpha makes a wrong fade visible in either direction; a neighbour starting at 0
            // or 1 could hide one.
            SetAlpha(natives[x][y], 0.5f);
            (*cells)(x, y) = Wrap(natives[x][y]);
        }
    GameObject* crownToken = natives[4][4];
    SetAlpha(crownToken, 0.0f);
    // Only the tokens are passed in; which of them to flip follows from the crown's place in the
    // running match.
    m_View->FlipCrownCell(cells);
    // Late enough for the fade to have ended, yet within the 0.2 s pause before the blinks, so the
    // alpha is still exactly 1.
    Frames(25);
    EXPECT_EQ(g_Flips, 1);
    EXPECT_EQ(Alpha(crownToken), 1.0f);
    EXPECT_EQ(Alpha(natives[4][5]), 0.5f); // only the crown's cell
    EXPECT_EQ(Alpha(natives[5][4]), 0.5f);
    Game::MatchSession::Reset();
}
}

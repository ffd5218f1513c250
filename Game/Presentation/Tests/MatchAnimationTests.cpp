// The match screen's canned animations over real engine objects, advanced on a fixed 1/30 s
// frame: crown and token flights with their events, pulses that stop with the
// highlight, score counts, score bars and the floating delta.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "Game/Cards.h"
#include "Game/Presentation/Match/CardHolder.h"
#include "Game/Presentation/Match/GameSoundPlayer.h"
#include "Game/Presentation/Match/BoardAnimations.h"
#include "Game/Presentation/TransformWrite.h"
#include "Game/EngineServices.h"
#include "Game/Presentation/Tests/PresentationTestStart.h"
#include "Packages/Tween/LeanTween.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Misc/DelayedCallManager.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Scripting/ScriptingObjectMapping.h"
#include "Runtime/Transform/Transform.h"
#include "ScriptAPI/CoreModule/Tests/RaisesScriptException.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/Resources.h"
#include "ScriptAPI/CoreModule/YieldInstructions.h"
#include "ScriptAPI/TextRenderingModule/TextRendering.h"

namespace
{
namespace S = SedgeEngine;

// The log of raised events, in order, as readable text. It is global because the handlers capture
// nothing; tests that need a fresh start part way through clear it themselves.
std::vector<std::string> g_Events;

// Joins event name and sound id into one entry, such as "count started 11", so one comparison
// checks both.
void NoteCount(const char* what, int32_t id)
{
    g_Events.push_back(std::string(what) + " " + std::to_string(id));
}

// Subscribes to the five static events of PieceAnimator and turns each into an entry of g_Events.
// A test starts an animation, steps time with Frames or FramesUntil, and then checks the log
// together with the transforms. No animators are stepped here, since these animations run on
// tweens alone.
class MatchAnimationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(StartPresentationTests());
        LeanTween::reset();
        LeanTween::init(800);
        g_Events.clear();
        // The positions matter: 0 is the token, 1 the crown and 2 the score float, and both the
        // Add and the Remove calls pick the handlers by these indexes.
        m_Handlers = {
            System::Action<>::FromLambda([] { g_Events.emplace_back("token landed"); }),
            System::Action<>::FromLambda([] { g_Events.emplace_back("crown moved"); }),
            System::Action<>::FromLambda([] { g_Events.emplace_back("score float done"); }),
        };
        m_Started = System::Action<int32_t>::FromLambda([](int32_t id) { NoteCount("count started", id); });
        m_Finished = System::Action<int32_t>::FromLambda([](int32_t id) { NoteCount("count finished", id); });
        PieceAnimator::TokenLanded.Add(m_Handlers[0]);
        PieceAnimator::CrownMoved.Add(m_Handlers[1]);
        PieceAnimator::ScoreFloatDone.Add(m_Handlers[2]);
        PieceAnimator::CountStarted.Add(m_Started);
        PieceAnimator::CountFinished.Add(m_Finished);
    }
    void TearDown() override
    {
        // The events outlive the fixture, so a handler left behind would write into the log a
        // second time in the next test.
        PieceAnimator::TokenLanded.Remove(m_Handlers[0]);
        PieceAnimator::CrownMoved.Remove(m_Handlers[1]);
        PieceAnimator::ScoreFloatDone.Remove(m_Handlers[2]);
        PieceAnimator::CountStarted.Remove(m_Started);
        PieceAnimator::CountFinished.Remove(m_Finished);
        LeanTween::reset();
        for (GameObject* go : m_Objects)
            if (go != nullptr)
                DestroyObjectHighLevel(go);
    }
    // Makes a root with either a sprite or a text mesh and lists it for TearDown. Entries keep the
    // order of creation, which the token test relies on when it nulls entry 0.
    GameObject* Make(bool withText = false)
    {
        const char* plain[] = {"Transform", "SpriteRenderer"};
        const char* text[] = {"Transform", "MeshRenderer", "TextMesh"};
        m_Objects.push_back(withText ? &CreateGameObject("Text", text, 3) : &CreateGameObject("Token", plain, 2));
        return m_Objects.back();
    }
    static S::GameObject* Wrap(GameObject* go) { return static_cast<S::GameObject*>(ManagedWrapperForObject(go)); }
    static S::TextMesh* TextOf(GameObject* go) { return S::Typed::GetComponent<S::TextMesh>(Wrap(go)); }
    // Reads the world position, while ScaleOf reads the local scale; for these parentless objects
    // the two spaces agree.
    static Vector3f PositionOf(GameObject* go) { return go->QueryComponent<Transform>()->GetPosition(); }
    static Vector3f ScaleOf(GameObject* go) { return go->QueryComponent<Transform>()->GetLocalScale(); }
    // Frames of 1/30 s; the number after which `events` first holds `count` entries, or -1.
    static int FramesUntil(size_t count, int maxFrames)
    {
        for (int frame = 1; frame <= maxFrames; ++frame)
        {
            LeanTween::update(1.0f / 30.0f);
            if (g_Events.size() >= count)
                return frame;
        }
        // Falls below the lower bound that callers check, so an event that never comes fails the
        // test instead of passing as an early frame.
        return -1;
    }
    static void Frames(int n)
    {
        for (int i = 0; i < n; ++i)
            LeanTween::update(1.0f / 30.0f);
    }
    std::vector<GameObject*> m_Objects;
    std::vector<System::Action<>*> m_Handlers;
    System::Action<int32_t>* m_Started = nullptr;
    System::Action<int32_t>* m_Finished = nullptr;
};

TEST_F(MatchAnimationTest, CrownMovesWithAPopAndReportsOnArrival)
{
    GameObject* crown = Make();
    PieceAnimator::MoveCrown(Wrap(crown), 3.0f, -2.0f, 0.0f);
    // Half way through the pop the crown is at its largest.
    Frames(7);
    EXPECT_NEAR(ScaleOf(crown).x, 2.0f, 0.15f);
    EXPECT_TRUE(g_Events.empty());
    const int frames = FramesUntil(1, 30);
    // 0.45 s is 13.5 frames, so the report is due on frame 14; one frame either side allows for
    // rounding. The seven frames already run are added back.
    EXPECT_GE(frames + 7, 13); // not before 0.45 s
    EXPECT_LE(frames + 7, 15);
    EXPECT_EQ(g_Events, std::vector<std::string>{"crown moved"});
    // The report comes on arrival, so a few more frames let whatever is still running settle
    // before the exact comparisons.
    Frames(10);
    EXPECT_EQ(PositionOf(crown), Vector3f(3, -2, 0));
    EXPECT_EQ(ScaleOf(crown), Vector3f(1, 1, 1));
    EXPECT_EQ(LeanTween::tweensRunning(), 0);
    EXPECT_EQ(g_Events.size(), 1u);
}

// A crown sent to a value that is not finite or lies past its bounds, or popped
// over a time that is not finite, stays at its last good value; the first refusal
// is one error line naming the object and the value, and the move still reports
// its arrival, so the match goes on.
TEST_F(MatchAnimationTest, AWriteNotFiniteOrPastItsBoundsKeepsTheLastGoodValueAndIsReportedOnce)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    using Go = S::GameObject*;
    struct Case
    {
        const char* what;
        // A std::function rather than a plain function pointer, because some of the cases capture
        // the NaN or the infinity.
        std::function<void(Go)> animate;
        Vector3f position;
        Vector3f scale;
        const char* error;
        uint64_t refusals; // of the two calls; a refused pop's way back is refused again
    };
    // The refusal counts follow from the calls. A refused position counts once per call, giving 2.
    // With a NaN time both growing and returning are refused, giving 2 x 2 = 4. With the huge
    // scale only growing to 1000 is refused, because the way back to 1 is within bounds, giving 2.
    const Case cases[] = {
        {"normal", [](Go c) { PieceAnimator::MoveCrown(c, 3.0f, -2.0f, 0.0f); }, Vector3f(3, -2, 0), Vector3f(1, 1, 1), "", 0},
        {"NaN", [nan](Go c) { PieceAnimator::MoveCrown(c, nan, -2.0f, 0.0f); }, Vector3f(1, 1, 0), Vector3f(1, 1, 1),
         "Transform write refused: Crown's position (nan, -2, 0): x is not finite; its last good value kept", 2},
        {"infinite", [inf](Go c) { PieceAnimator::MoveCrown(c, 3.0f, -inf, 0.0f); }, Vector3f(1, 1, 0), Vector3f(1, 1, 1),
         "Transform write refused: Crown's position (3, -inf, 0): y is not finite; its last good value kept", 2},
        {"huge", [](Go c) { PieceAnimator::MoveCrown(c, 3.0f, 5000.0f, 0.0f); }, Vector3f(1, 1, 0), Vector3f(1, 1, 1),
         "Transform write refused: Crown's position (3, 5000, 0): y lies past the table's reach (1000); its last good value kept", 2},
        {"NaN time", [nan](Go c) { PieceAnimator::PopScale(c, 2.0f, 2.0f, 1.0f, nan, 0.0f); }, Vector3f(1, 1, 0), Vector3f(1, 1, 1),
         "Transform write refused: Crown's scale tween's time nan: it is not finite; its last good value kept", 4},
        {"huge scale", [](Go c) { PieceAnimator::PopScale(c, 1000.0f, 2.0f, 1.0f, 0.45f, 0.0f); }, Vector3f(1, 1, 0), Vector3f(1, 1, 1),
         "Transform write refused: Crown's scale (1000, 2, 1): x lies past the largest scale (128); its last good value kept", 2},
    };
    // Collects the error lines for comparison without printing them. It is a local whose address
    // is handed out, so it has to be taken out again before the test ends.
    Game::HeadlessServices services;
    services.printErrors = false;
    Game::SetEngineServices(&services);
    for (const Case& c : cases)
    {
        services.errors.clear();
        g_Events.clear();
        // Both the count and the report-once rule belong to the whole process, so each case starts
        // them afresh.
        Presentation::TransformWrite::ResetRefusals();
        GameObject* crown = Make();
        crown->SetName("Crown");
        // Starting away from the origin shows that a refused move keeps the last good value (1, 1,
        // 0) and does not fall back to zero.
        crown->QueryComponent<Transform>()->SetPosition(Vector3f(1, 1, 0));
        c.animate(Wrap(crown));
        // A second refusal is counted, not reported again.
        c.animate(Wrap(crown));
        Frames(40);
        EXPECT_EQ(PositionOf(crown), c.position) << c.what;
        EXPECT_EQ(ScaleOf(crown), c.scale) << c.what;
        EXPECT_EQ(LeanTween::tweensRunning(), 0) << c.what;
        const std::vector<std::string> errors = *c.error ? std::vector<std::string>{c.error} : std::vector<std::string>{};
        EXPECT_EQ(services.errors, errors) << c.what;
        EXPECT_EQ(Presentation::TransformWrite::Refusals(), c.refusals) << c.what;
        // These two cases call PopScale, which reports no crown move. The others call MoveCrown
        // twice and must give two reports, even when both positions were refused.
        if (std::string(c.what) != "NaN time" && std::string(c.what) != "huge scale")
        {
            EXPECT_EQ(g_Events, (std::vector<std::string>{"crown moved", "crown moved"})) << c.what;
        }
    }
    Game::SetEngineServices(nullptr);
    Presentation::TransformWrite::ResetRefusals();
}

TEST_F(MatchAnimationTest, TokenFlightShrinksLandsAndIsDestroyed)
{
    GameObject* token = Make();
    S::GameObject* wrapper = Wrap(token);
    // The engine's delayed destroy runs through its delayed-call manager.
    Object* previous = ManagerInstanceAt(kDelayedCallManager);
    auto* calls = Object::Produce<DelayedCallManager>();
    SetManagerInstance(kDelayedCallManager, calls);
    PieceAnimator::FlyToken(wrapper, 1.0f, 1.0f, 0.0f);
    Frames(20);
    // After 20 frames, about 0.67 s, the token is still in flight but has shrunk to about half its
    // size.
    EXPECT_NEAR(ScaleOf(token).x, 0.5f, 0.2f);
    EXPECT_TRUE(g_Events.empty());
    const int frames = FramesUntil(1, 30);
    EXPECT_GE(frames + 20, 24);
    EXPECT_LE(frames + 20, 26);
    EXPECT_EQ(g_Events, std::vector<std::string>{"token landed"});
    // Landing is reported first and the token is still alive then, so a handler may still use it;
    // it goes when the queued destroy runs in the update below.
    EXPECT_TRUE(S::Object::op_Implicit(wrapper));
    calls->Update(kRunDynamicFrameRate);
    EXPECT_FALSE(S::Object::op_Implicit(wrapper));
    // The token was the first object made. Its entry is cleared so that TearDown does not destroy
    // it again.
    m_Objects[0] = nullptr;
    SetManagerInstance(kDelayedCallManager, previous);
    DestroyObjectHighLevel(calls);
}

TEST_F(MatchAnimationTest, PulseRunsWhileTheCardIsHighlightedAndStopsAtItsNextTurn)
{
    GameObject* cardObject = Make();
    auto* holder = S::Typed::AddComponent<CardHolder>(Wrap(cardObject));
    ASSERT_NE(holder, nullptr);
    holder->card = Game::Card::Make(1, 3, Game::CardState::InHand);

    // Not highlighted: nothing starts.
    PieceAnimator::Pulse(Wrap(cardObject));
    // The highlight flag is read when the pulse is asked for, so setting it later does not start
    // one by itself; the test calls Pulse again.
    EXPECT_EQ(LeanTween::tweensRunning(), 0);

    holder->card->highlighted = true;
    PieceAnimator::Pulse(Wrap(cardObject));
    // 18 frames are 0.6 s, the top of the first swell.
    Frames(18);
    EXPECT_NEAR(ScaleOf(cardObject).x, 1.06f, 1e-4f);
    Frames(37); // the loop has restarted: grown again, not resting at 1
    EXPECT_GT(ScaleOf(cardObject).x, 1.05f);
    // Clearing the flag does not cut the swell short. The running one returns to scale 1 and is
    // not started again, which is why the scale ends at exactly 1.
    holder->card->highlighted = false;
    Frames(40);
    EXPECT_EQ(LeanTween::tweensRunning(), 0);
    EXPECT_EQ(ScaleOf(cardObject), Vector3f(1, 1, 1));

    // An object without a card holder is left alone.
    PieceAnimator::Pulse(Wrap(Make()));
    EXPECT_EQ(LeanTween::tweensRunning(), 0);
}

TEST_F(MatchAnimationTest, PopSlidesTheLabelsOutAndANewerPopSetsTheWayBack)
{
    GameObject* target = Make();
    GameObject* above = Make();
    GameObject* below = Make();
    // The labels slide to places relative to the target: from y = 1 the upper one ends at 1 + 2.2
    // = 3.2 and the lower one at 1 - 2.43 = -1.43.
    target->QueryComponent<Transform>()->SetPosition(Vector3f(0, 1, 0));
    PieceAnimator::PopWithLabels(Wrap(target), Wrap(above), Wrap(below), nullptr, 1.3f, 1.3f, 1.0f, 0.6f, 0.2f);
    // The labels start hidden and wait out the delay.
    EXPECT_EQ(ScaleOf(above), Vector3f(0, 0, 0));
    EXPECT_EQ(ScaleOf(below), Vector3f(0, 0, 0));
    // Six frames are 0.2 s, exactly the delay, so the target has not begun to grow.
    Frames(6);
    EXPECT_EQ(ScaleOf(target), Vector3f(1, 1, 1));
    Frames(40);
    EXPECT_FLOAT_EQ(PositionOf(above).y, 3.2f);
    EXPECT_FLOAT_EQ(PositionOf(below).y, 1.0f - 2.43f);
    EXPECT_EQ(ScaleOf(above), Vector3f(1, 1, 1));
    EXPECT_EQ(ScaleOf(below), Vector3f(1, 1, 1));
    EXPECT_EQ(ScaleOf(target), Vector3f(1, 1, 1));
    EXPECT_EQ(LeanTween::tweensRunning(), 0);

    // Without a lower label only the upper one moves.
    PieceAnimator::PopWithLabels(Wrap(target), Wrap(above), nullptr, nullptr, 1.3f, 1.3f, 1.0f, 0.6f, 0.0f);
    Frames(40);
    EXPECT_EQ(LeanTween::tweensRunning(), 0);

    // A pop begun while another grows shortens the first one's way back.
    GameObject* first = Make();
    PieceAnimator::PopScale(Wrap(first), 2.0f, 2.0f, 1.0f, 1.2f, 0.0f);
    Frames(3);
    // The time of the way back is shared by all pops and read when growing ends, so the newest pop
    // decides it even for another object.
    PieceAnimator::PopScale(Wrap(Make()), 2.0f, 2.0f, 1.0f, 0.2f, 0.0f);
    // The first grows for 0.6 s, then returns in 0.1 s rather than 0.6 s.
    Frames(22);
    EXPECT_EQ(ScaleOf(first), Vector3f(1, 1, 1));
}

TEST_F(MatchAnimationTest, ScoreCountsStepTowardsTheTargetWithTheColoursSound)
{
    struct Case
    {
        const char* from;
        int32_t target;
        int32_t colour;
        std::vector<std::string> shown;
        // Rising plays 9 for colour 0 and 11 for colour 1; falling plays the next id, 10 or 12. An
        // unchanged score counts as falling.
        int32_t sound;
    };
    const Case cases[] = {
        {"5", 8, 1, {"6", "7", "8"}, 11},
        {"5", 8, 0, {"6", "7", "8"}, 9},
        {"3", 1, 0, {"2", "1"}, 10},
        {"2", 0, 1, {"1", "0"}, 12},
        {"4", 4, 1, {}, 12}, // level: the down sound, no wait
        {"4", 4, 0, {}, 10},
        {"x", 2, 0, {"1", "2"}, 9}, // a damaged display counts from 0
    };
    GameObject* display = Make(true);
    for (const Case& c : cases)
    {
        g_Events.clear();
        // Set before the routine is made and started, since the count begins from what the display
        // shows and not from a number passed in.
        TextOf(display)->set_text(sr::Str(c.from));
        auto* count = sr::New<ScoreCountRoutine>(TextOf(display), c.target, c.colour);
        std::vector<std::string> shown;
        // The first step raises the start event and shows no number yet. When the score is level
        // it also finishes at once, so the loop below is skipped and both events are already
        // logged.
        bool running = count->MoveNext();
        ASSERT_FALSE(g_Events.empty());
        EXPECT_EQ(g_Events[0], "count started " + std::to_string(c.sound)) << c.from << "->" << c.target;
        while (running)
        {
            // Every step waits one tick first.
            auto* wait = dynamic_cast<S::WaitForSeconds*>(count->get_Current());
            ASSERT_NE(wait, nullptr);
            EXPECT_EQ(wait->m_Seconds, 0.01f);
            running = count->MoveNext();
            // Recorded even when that step returned false, because the last number is written in
            // the same step that ends the count: for 5 to 8 the "8" comes with the end.
            shown.push_back(sr::ToUtf8(TextOf(display)->get_text()));
            // Stops the test if a count runs past its target, which would otherwise loop without
            // end.
            ASSERT_LE(shown.size(), 10u);
        }
        EXPECT_EQ(shown, c.shown) << c.from << "->" << c.target;
        const std::string finished = "count finished " + std::to_string(c.sound);
        ASSERT_EQ(g_Events.size(), 2u) << c.from << "->" << c.target;
        EXPECT_EQ(g_Events[1], finished);
        // Asking a finished count again must neither restart it nor raise the finish event a
        // second time.
        EXPECT_FALSE(count->MoveNext());
        EXPECT_EQ(g_Events.size(), 2u);
    }
}

// Two counts of one display (a move's two floating labels each ask for the
// scores): the newer one writes the display, and the older one, still on its
// way to an older score, stops at its next tick instead of overwriting it.
TEST_F(MatchAnimationTest, TheNewestScoreCountOfADisplayIsTheOneThatEnds)
{
    GameObject* display = Make(true);
    TextOf(display)->set_text(sr::Str("0"));
    auto* older = sr::New<ScoreCountRoutine>(TextOf(display), 6, 0);
    // The first step only starts the count; the second writes the first number.
    ASSERT_TRUE(older->MoveNext());
    ASSERT_TRUE(older->MoveNext()); // "1"
    auto* newer = sr::New<ScoreCountRoutine>(TextOf(display), 3, 0);
    // Starting the newer count is what takes the display over. It picks up from the "1" shown and
    // goes on to 3.
    ASSERT_TRUE(newer->MoveNext());
    while (newer->MoveNext())
        ;
    EXPECT_EQ(sr::ToUtf8(TextOf(display)->get_text()), "3");
    // The older count was heading for 6. It notices that it has been replaced, ends, and leaves
    // the "3" in place.
    EXPECT_FALSE(older->MoveNext());
    EXPECT_EQ(sr::ToUtf8(TextOf(display)->get_text()), "3");
}

TEST_F(MatchAnimationTest, ScoreBarsShareTheirWidthByScore)
{
    struct Case
    {
        int32_t a, b;
        float widthA, widthB;
    };
    // Each bar has a base of 25, and 70 more are divided by share of the score. For 3 to 1 that is
    // 25 + 70 x 3/4 = 77.5 and 25 + 70 x 1/4 = 42.5; the two widths always add up to 120.
    const Case cases[] = {{3, 1, 77.5f, 42.5f}, {0, 5, 25.0f, 95.0f}, {2, 2, 60.0f, 60.0f}};
    GameObject* barA = Make();
    GameObject* barB = Make();
    for (const Case& c : cases)
    {
        PieceAnimator::SetScoreBars(Wrap(barA), Wrap(barB), c.a, c.b);
        Frames(30);
        EXPECT_FLOAT_EQ(ScaleOf(barA).x, c.widthA) << c.a << ":" << c.b;
        EXPECT_FLOAT_EQ(ScaleOf(barB).x, c.widthB) << c.a << ":" << c.b;
        // Only the width changes; the height keeps its scale.
        EXPECT_EQ(ScaleOf(barA).y, 1.0f);
    }
    // No score yet: the bars stay as they are.
    PieceAnimator::SetScoreBars(Wrap(barA), Wrap(barB), 0, 0);
    EXPECT_EQ(LeanTween::tweensRunning(), 0);
}

TEST_F(MatchAnimationTest, FloatingDeltaShowsTheChangeAndArrivesAtTheDisplay)
{
    GameObject* floater = Make(true);
    GameObject* display = Make(true);
    GameObject* anchor = Make();
    display->QueryComponent<Transform>()->SetPosition(Vector3f(6, 4, 0));
    anchor->QueryComponent<Transform>()->SetPosition(Vector3f(-1, -1, 0));
    TextOf(display)->set_text(sr::Str("7"));
    TextOf(floater)->set_text(sr::Str(""));

    // The display already shows 7, so the change is zero: no flight, no label and, as the 40
    // frames below confirm, no late report either.
    PieceAnimator::FloatScoreDelta(Wrap(floater), TextOf(display), 7, Wrap(anchor));
    EXPECT_EQ(LeanTween::tweensRunning(), 0);
    EXPECT_EQ(sr::ToUtf8(TextOf(floater)->get_text()), "");
    Frames(40);
    EXPECT_TRUE(g_Events.empty());

    struct Case
    {
        int32_t score;
        const char* label;
    };
    // The label is the new score minus the one shown: 10 - 7 gives "+3" and 4 - 7 gives "-3". The
    // call does not write the display, so the second case still starts from 7.
    for (const Case& c : {Case{10, "+3"}, Case{4, "-3"}})
    {
        g_Events.clear();
        PieceAnimator::FloatScoreDelta(Wrap(floater), TextOf(display), c.score, Wrap(anchor));
        // The floater jumps to the anchor at once, which also brings it back from the display
        // where the previous case left it.
        EXPECT_EQ(PositionOf(floater), Vector3f(-1, -1, 0));
        EXPECT_EQ(sr::ToUtf8(TextOf(floater)->get_text()), c.label);
        const int frames = FramesUntil(1, 40);
        // The flight lasts about 0.6 s, which is 18 frames, with one more allowed for rounding.
        // The report comes in the frame in which the floater reaches the display.
        EXPECT_GE(frames, 18);
        EXPECT_LE(frames, 19);
        EXPECT_EQ(g_Events, std::vector<std::string>{"score float done"});
        EXPECT_EQ(PositionOf(floater), Vector3f(6, 4, 0));
        // Lets anything still running on the floater finish before the next case uses the same
        // object.
        Frames(30);
    }
}
}

namespace
{
// Needs no fixture, as both mappings are static and work on the number alone. In the results -1
// means that there is no source.
TEST(GameSoundPlayerIds, SoundIdsMapToTheirSources)
{
    struct Case
    {
        int32_t id;
        int32_t plays;
        int32_t stops;
    };
    // An id is not always its own source. Id 13 plays nothing and stops source 14, and from there
    // the playing sources are shifted by one: id 14 plays 15 and id 15 plays 16. Ids past the end
    // and negative ones give -1 twice.
    const Case cases[] = {{0, 0, 0}, {6, 6, 6}, {11, 11, 11}, {12, 12, 12}, {13, -1, 14}, {14, 15, -1},
                          {15, 16, -1}, {16, -1, -1}, {-1, -1, -1}};
    for (const Case& c : cases)
    {
        EXPECT_EQ(GameSoundPlayer::SourceToPlay(c.id), c.plays) << c.id;
        EXPECT_EQ(GameSoundPlayer::SourceToStop(c.id), c.stops) << c.id;
    }
}

TEST_F(MatchAnimationTest, TheSoundPlayerHearsTheCountsOnlyWhileEnabled)
{
    GameObject* host = Make();
    auto* player = S::Typed::AddComponent<GameSoundPlayer>(Wrap(host));
    ASSERT_NE(player, nullptr);
    // Switched off first so that the OnEnable below makes a single subscription and not a second
    // one on top.
    player->OnDisable(); // adding the component enabled it
    // Enabled, a count reaches the player, which finds no source configured.
    player->OnEnable();
    // The exception serves as the sign that the event reached the player: it looked for its source
    // and had none. Silence would mean that it was not subscribed.
    EXPECT_TRUE(Raises<System::NullReferenceException>([] { PieceAnimator::CountStarted.Raise(11); }));
    EXPECT_TRUE(Raises<System::NullReferenceException>([] { PieceAnimator::CountFinished.Raise(9); }));
    // Ids without a source are ignored.
    EXPECT_FALSE(Raises<System::NullReferenceException>([] { PieceAnimator::CountStarted.Raise(13); }));
    player->OnDisable();
    g_Events.clear();
    EXPECT_FALSE(Raises<System::NullReferenceException>([] { PieceAnimator::CountStarted.Raise(11); }));
    // The fixture's own handler still hears the event, which shows that it was raised and that
    // only the player had stopped listening.
    EXPECT_EQ(g_Events, std::vector<std::string>{"count started 11"});
}
}

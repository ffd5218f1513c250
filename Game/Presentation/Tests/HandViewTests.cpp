// The hands on a running match with real card objects on a fixed 1/30 s frame:
// dealing into slots with the arrival report, playability looks, the card that
// reaches a tapped cell, selection and locks, and the crown preview that is put
// back however its refresh ends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Game/GameMode.h"
#include "Game/Presentation/Match/CardHolder.h"
#include "Game/Presentation/Match/HandView.h"
#include "Game/Presentation/Tests/PresentationTestStart.h"
#include "Game/Screens/TapRelay.h"
#include "Game/StandardModes.h"
#include "Modules/Animation/Animator.h"
#include "Modules/Animation/RuntimeAnimatorController.h"
#include "Packages/Tween/LeanTween.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Graphics/Mesh/SpriteRenderer.h"
#include "Runtime/Misc/DelayedCallManager.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Player/ResourceManager.h"
#include "Runtime/Scripting/ScriptingObjectMapping.h"
#include "Runtime/Transform/Transform.h"
#include "Tools/MatchDemo/MatchScene.h"
#include "ScriptAPI/AnimationModule/Animator.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/Resources.h"
#include "ScriptAPI/CoreModule/Tests/RaisesScriptException.h"
#include "ScriptAPI/CoreModule/Sprite.h"
#include "ScriptAPI/CoreModule/Transform.h"

namespace
{
namespace S = SedgeEngine;
using Game::Card;
using Game::CardState;

// Counts the arrival reports relayed by the enabled view. It lives at file level because the
// handler made in SetUp captures nothing, and SetUp sets it back to zero so that counts do not
// carry over between tests.
int g_Arrivals = 0;

// Builds a match with the two five-slot hand arrays m_A (player one) and m_B (player two). The
// HandView calls under test are static and many take no game, so the match is published through
// MatchSession and a test steers them by changing m_Game. Tests fill the arrays either through
// DealCard or by hand with Hold, which skips dealing, its tweens and its animator controller.
class HandViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(StartPresentationTests());
        // Tweens are global, so those left by an earlier test are dropped before the pool is set
        // up again with room for 800 at once.
        LeanTween::reset();
        LeanTween::init(800);
        g_Arrivals = 0;
        // The controllers of the match data, where the hands load them from.
        m_Resources = Object::Produce<ResourceManager>();
        // Registered before the controllers are added and before a test deals, because resource
        // loading goes through this manager slot.
        SetManagerInstance(kResourceManager, m_Resources);
        std::string error;
        std::vector<Object*> made;
        // Fills three things: the store itself, the list of objects made, and the controller of
        // the hero indicators that one later test assigns by hand. The error text appears in the
        // failure message.
        ASSERT_TRUE(MatchDemo::AddMatchControllers(SEDGE_MATCH_DATA_DIR, *m_Resources, made, m_HeroController, error)) << error;
        // Instance ids are kept rather than pointers, so TearDown can look each asset up again and
        // skip one that has already gone.
        for (Object* o : made)
            m_Assets.push_back(o->GetInstanceID());
        Game::MatchSession::Reset();
        m_Game = Game::GameModeC::Create(1);
        Game::MatchSession::GetInstance()->game = m_Game;
        // The delegate is kept in a member because TearDown has to hand the same one to Remove.
        // The event is static and would otherwise keep calling it in later tests.
        m_OnArrived = System::Action<>::FromLambda([] { ++g_Arrivals; });
        HandView::CardArrived.Add(m_OnArrived);
        m_View = S::Typed::AddComponent<HandView>(Wrap(Make("View"))); // enabled: relaying
        m_A = CardObjects::New(5);
        m_B = CardObjects::New(5);
    }
    void TearDown() override
    {
        // The view stops relaying before its object is destroyed below along with the other roots.
        m_View->OnDisable();
        HandView::CardArrived.Remove(m_OnArrived);
        // Tweens go before the objects they move, so none is left holding a destroyed target.
        LeanTween::reset();
        Game::MatchSession::Reset();
        // A null entry marks an object that a test has already seen destroyed.
        for (GameObject* go : m_Objects)
            if (go != nullptr)
                DestroyObjectHighLevel(go);
        if (m_Resources != nullptr)
        {
            // The slot is emptied before the manager is destroyed, so nothing can reach a dead
            // manager through it.
            SetManagerInstance(kResourceManager, nullptr);
            DestroyObjectHighLevel(m_Resources);
        }
        for (int32_t id : m_Assets)
            if (Object* o = Object::IDToPointer(id))
                DestroyObjectHighLevel(o);
    }

    // Creates a native object with a transform and, on request, a sprite renderer. Only an object
    // without a parent goes into m_Objects: a child is destroyed together with its root, and
    // listing it too would destroy it twice.
    GameObject* Make(const char* name, bool sprite = false, GameObject* parent = nullptr)
    {
        const char* plain[] = {"Transform"};
        const char* withSprite[] = {"Transform", "SpriteRenderer"};
        GameObject& go = sprite ? CreateGameObject(name, withSprite, 2) : CreateGameObject(name, plain, 1);
        if (parent != nullptr)
            go.QueryComponent<Transform>()->SetParent(parent->QueryComponent<Transform>(), Transform::kLocalPositionStays);
        else
            m_Objects.push_back(&go);
        return &go;
    }
    // A card object as the prefab lays it out: face, artwork children, overlay,
    // a holder, a tap relay, its touch kind and an animator.
    GameObject* MakeCardObject(Card* card)
    {
        GameObject* root = Make("Card", true);
        // The order in which the root's children are made matters: Distance is child 0, Direction
        // child 1 and OverlayHolder child 2. OverlayAlpha finds the overlay by these indexes, so a
        // new child belongs after them.
        GameObject* distance = Make("Distance", false, root);
        Make("Frame", false, distance);
        Make("DistanceArt", true, Make("Holder", false, distance));
        GameObject* direction = Make("Direction", false, root);
        Make("Frame", false, direction);
        // The names form the path Direction/DirectionArt/Emblem, by which the dealing test finds
        // the sprite that the arrival clip fades in.
        Make("Emblem", true, Make("DirectionArt", true, direction));
        Make("Overlay", true, Make("OverlayHolder", false, root));
        S::GameObject* w = Wrap(root);
        // The card may be null, as it is for the two prefabs of the dealing test; DealCard then
        // puts the dealt card into the copy's holder.
        S::Typed::AddComponent<CardHolder>(w)->card = card;
        S::Typed::AddComponent<TapRelay>(w);
        S::Typed::AddComponent<TouchKind>(w)->kind = TouchKindCode::Card;
        // The animator starts without a controller. DealCard binds one to a dealt card, while a
        // card placed with Hold needs one assigned before its triggers can be tested.
        S::Typed::AddComponent<S::Animator>(w);
        return root;
    }
    // Puts a card object for `card` into a hand array at its slot, in hand.
    S::GameObject* Hold(CardObjects* hand, int32_t slot, Card* card, CardState state = CardState::InHand)
    {
        // This replaces whatever state the card was made with, so a test passes Hidden or Selected
        // here and not to Card::Make.
        card->state = state;
        card->handSlot = slot;
        S::GameObject* go = Wrap(MakeCardObject(card));
        (*hand)[slot] = go;
        return go;
    }
    // The crown gets a new cell object of its own, so placing it leaves the owner stored in the
    // board's cell at that position unchanged. SetOwner, in contrast, edits the board's cell in
    // place.
    void PlaceCrown(int32_t x, int32_t y) { m_Game->board->crown = sr::New<Game::BoardCell>(sr::New<Game::BoardCoord>(x, y)); }
    void SetOwner(int32_t x, int32_t y, Game::CellOwner owner) { m_Game->board->GetCell(sr::New<Game::BoardCoord>(x, y))->owner = owner; }

    static S::GameObject* Wrap(GameObject* go) { return static_cast<S::GameObject*>(ManagedWrapperForObject(go)); }
    static GameObject* Native(S::GameObject* go) { return static_cast<GameObject*>(go->GetCachedPtr()); }
    static float FaceAlpha(S::GameObject* go) { return S::Typed::GetComponent<S::SpriteRenderer>(go)->get_color().a; }
    static float OverlayAlpha(S::GameObject* go)
    {
        return S::Typed::GetComponent<S::SpriteRenderer>(go->get_transform()->GetChild(2)->GetChild(0))->get_color().a;
    }
    // A card counts as touchable while its tap relay component is enabled. This is separate from
    // the card's tapLocked flag, and the tests check the two apart.
    static bool Touchable(S::GameObject* go) { return S::Typed::GetComponent<TapRelay>(go)->get_enabled(); }
    // Advances tweens first and animators second, by 1/30 s each time, so 15 frames make half a
    // second. Nothing moves between calls, which lets a test inspect a trigger before an animator
    // has consumed it.
    static void Frames(int n)
    {
        for (int i = 0; i < n; ++i)
        {
            LeanTween::update(1.0f / 30.0f);
            UpdateAnimators(1.0f / 30.0f);
        }
    }
    static ::Animator* AnimatorOf(S::GameObject* go) { return Native(go)->QueryComponent<::Animator>(); }
    // A trigger reads as set from the moment it is raised until a transition consumes it or it is
    // reset, so this has to be asked before the next Frames call.
    static bool TriggerSet(S::GameObject* go, const char* trigger) { return AnimatorOf(go)->IsTriggerSet(AnimatorStringToHash(trigger)); }
    static bool InState(S::GameObject* go, const char* state)
    {
        return AnimatorOf(go)->GetCurrentStateNameHash() == AnimatorStringToHash(state);
    }

    Game::GameModeC* m_Game = nullptr;
    HandView* m_View = nullptr;
    CardObjects* m_A = nullptr;
    CardObjects* m_B = nullptr;
    ResourceManager* m_Resources = nullptr;
    Object* m_HeroController = nullptr;
    std::vector<int32_t> m_Assets;
    // Roots to destroy in TearDown. A test that creates objects through HandView must add them
    // here, and one whose object is destroyed midway must null its entry.
    std::vector<GameObject*> m_Objects;
    System::Action<>* m_OnArrived = nullptr;
};

TEST_F(HandViewTest, DealingPutsCardsInTheNextSlotsAndOnlyAFreshDrawReportsItsArrival)
{
    // The prefabs of both sides in the resources store.
    GameObject* firstPrefab = MakeCardObject(nullptr);
    GameObject* secondPrefab = MakeCardObject(nullptr);
    // Only the first prefab is tilted, so the 10 degrees found later on the dealt card can have
    // come only from the prefab.
    Wrap(firstPrefab)->get_transform()->set_localEulerAngles(S::Vector3{10.0f, 0.0f, 0.0f});
    m_Resources->AddResource("Prefabs/Cards/Card", *firstPrefab);
    m_Resources->AddResource("Prefabs/Cards/BCard", *secondPrefab);
    auto* anchorsA = CardObjects::New(5);
    auto* anchorsB = CardObjects::New(5);
    for (int32_t i = 0; i < 5; ++i)
    {
        GameObject* a = Make("AnchorA");
        GameObject* b = Make("AnchorB");
        // Each anchor's x equals its slot index and its y tells the sides apart, so a dealt card's
        // position shows which anchor was used: (2, -4) is slot 2 of the first side.
        a->QueryComponent<Transform>()->SetPosition(Vector3f(static_cast<float>(i), -4, 0));
        b->QueryComponent<Transform>()->SetPosition(Vector3f(static_cast<float>(i), 4, 0));
        (*anchorsA)[i] = Wrap(a);
        (*anchorsB)[i] = Wrap(b);
    }
    Game::PlayerHand* one = m_Game->player1;
    Game::PlayerHand* two = m_Game->player2;
    // Dealing fills the slot named here and then advances it, so player one goes from 2 to 3 and
    // player two from 0 to 1. Different starting values show that the hands do not share a
    // counter.
    one->fillSlot = 2;
    two->fillSlot = 0;

    Card* fresh = Card::Make(1, 3);
    // The third argument separates the two kinds of deal: with 0 the card is left Hidden until its
    // arrival has played, with 1 it is InHand at once and is not reported.
    HandView::DealCard(one, fresh, 0, m_A, m_B, anchorsA, anchorsB);
    Card* restored = Card::Make(0, 6);
    HandView::DealCard(two, restored, 1, m_A, m_B, anchorsA, anchorsB);

    S::GameObject* first = (*m_A)[2];
    S::GameObject* second = (*m_B)[0];
    // The conversion is the engine's liveness check, false for null and for a destroyed object. It
    // is asserted because the lines below use both objects.
    ASSERT_TRUE(S::Object::op_Implicit(first));
    ASSERT_TRUE(S::Object::op_Implicit(second));
    // The dealt objects are copies made inside DealCard, so the fixture does not know them until
    // they are listed for TearDown.
    m_Objects.push_back(Native(first));
    m_Objects.push_back(Native(second));
    EXPECT_EQ(HandView::CardOf(first), fresh);
    EXPECT_EQ(HandView::CardOf(second), restored);
    EXPECT_EQ(fresh->state, CardState::Hidden);
    EXPECT_EQ(restored->state, CardState::InHand);
    EXPECT_EQ(fresh->handSlot, 2);
    EXPECT_EQ(restored->handSlot, 0);
    EXPECT_EQ((*one->cards)[2], fresh);
    EXPECT_EQ((*two->cards)[0], restored);
    EXPECT_EQ(one->fillSlot, 3);
    EXPECT_EQ(two->fillSlot, 1);

    // At the anchor; the second side turned about z, the prefab's tilt kept.
    Transform* t1 = Native(first)->QueryComponent<Transform>();
    Transform* t2 = Native(second)->QueryComponent<Transform>();
    EXPECT_EQ(t1->GetPosition(), Vector3f(2, -4, 0));
    EXPECT_EQ(t2->GetPosition(), Vector3f(0, 4, 0));
    EXPECT_NEAR(first->get_transform()->get_eulerAngles().x, 10.0f, 1e-3f);
    EXPECT_NEAR(first->get_transform()->get_eulerAngles().z, 0.0f, 1e-3f);
    EXPECT_NEAR(second->get_transform()->get_eulerAngles().z, 180.0f, 1e-3f);

    // Both animators play the card controller; the restored card is sent straight back into the hand.
    ASSERT_TRUE(AnimatorOf(first)->HasBoundPlayables());
    ASSERT_TRUE(AnimatorOf(second)->HasBoundPlayables());
    EXPECT_FALSE(TriggerSet(first, "ReturnToHand"));
    // No animator frame has run since the deal, so the trigger is still waiting. The first frame
    // below consumes it and moves the card to InHand.
    EXPECT_TRUE(TriggerSet(second, "ReturnToHand"));

    // They grow from nothing after half a second and stand whole at 1.3 s, when
    // the fresh card's arrival clip reports through its event, once.
    EXPECT_EQ(t1->GetLocalScale(), Vector3f(0, 0, 0));
    Frames(1);
    EXPECT_TRUE(InState(first, "Arrive"));
    EXPECT_TRUE(InState(second, "InHand"));
    EXPECT_FALSE(TriggerSet(second, "ReturnToHand"));
    auto emblemAlpha = [](S::GameObject* card) {
        return Native(card)->QueryComponent<Transform>()->FindRelativeTransformWithPath("Direction/DirectionArt/Emblem")
            ->GetGameObject().QueryComponent<SpriteRenderer>()->GetColor().a;
    };
    EXPECT_EQ(emblemAlpha(first), 0.0f);
    EXPECT_EQ(emblemAlpha(second), 1.0f);
    // Together with the frame above this makes 15 frames, or 0.5 s: the end of the wait, with the
    // scale still zero.
    Frames(14);
    EXPECT_EQ(t1->GetLocalScale(), Vector3f(0, 0, 0));
    // Now at 38 frames, about 1.27 s, just short of the arrival. Two more make 40, about 1.33 s,
    // which passes 1.3 s with a little room for rounding in the summed frame times.
    Frames(23);
    EXPECT_EQ(g_Arrivals, 0);
    EXPECT_LT(emblemAlpha(first), 1.0f);
    Frames(2);
    EXPECT_EQ(t1->GetLocalScale(), Vector3f(1, 1, 1));
    EXPECT_EQ(t2->GetLocalScale(), Vector3f(1, 1, 1));
    EXPECT_EQ(g_Arrivals, 1);
    EXPECT_EQ(emblemAlpha(first), 1.0f);
    Frames(30);
    EXPECT_EQ(g_Arrivals, 1);
    // A restored card stays silent even when its notifier is called.
    S::Typed::GetComponent<CardArrivalNotifier>(second)->NotifyArrived();
    EXPECT_EQ(g_Arrivals, 1);
    // With the view disabled nothing is relayed.
    m_View->OnDisable();
    S::Typed::GetComponent<CardArrivalNotifier>(first)->NotifyArrived();
    EXPECT_EQ(g_Arrivals, 1);
    // Enabled again so that the OnDisable in TearDown has a subscription to undo.
    m_View->OnEnable();
}

TEST_F(HandViewTest, PlayabilityDimsCardsThatCannotMoveTheCrown)
{
    // Crown at (7, 4); the card moves it one step right, to (8, 4), unless it leaves the board.
    struct Case
    {
        const char* what;
        // Both are codes, not step counts: distance 0 moves one cell and 1 moves two, and
        // direction 1 is to the right. From (7, 4) the first case therefore aims at (9, 4),
        // outside the board.
        int32_t distance, direction;
        Game::CellOwner owner; // of the target cell
        // Heroes matter only where the target belongs to the opponent or is neutral: an empty cell
        // is playable with none, and the player's own colour stays closed even with four.
        int32_t heroes;
        bool dimmed;
    };
    const Case cases[] = {
        {"off the board", 1, 1, Game::CellOwner::Empty, 4, true},
        {"empty cell", 0, 1, Game::CellOwner::Empty, 0, false},
        {"own colour", 0, 1, Game::CellOwner::ColourA, 4, true},
        {"blocked", 0, 1, Game::CellOwner::Blocked, 4, true},
        {"opponent, no heroes left", 0, 1, Game::CellOwner::ColourB, 0, true},
        {"opponent, one hero left", 0, 1, Game::CellOwner::ColourB, 1, false},
        {"neutral, no heroes left", 0, 1, Game::CellOwner::Neutral, 0, true},
    };
    PlaceCrown(7, 4);
    for (const Case& c : cases)
    {
        SetOwner(8, 4, c.owner);
        m_Game->player1->heroes = c.heroes;
        // Each case gets a fresh card and object in slot 0, so the looks and lock of the case
        // before cannot leak in. The replaced objects stay listed for TearDown.
        Card* card = Card::Make(c.distance, c.direction, CardState::InHand);
        S::GameObject* go = Hold(m_A, 0, card);
        HandView::ShowPlayability(m_Game->player1, go, 0);
        EXPECT_FLOAT_EQ(FaceAlpha(go), c.dimmed ? 0.5f : 1.0f) << c.what;
        EXPECT_FLOAT_EQ(OverlayAlpha(go), c.dimmed ? 0.15f : 1.0f) << c.what;
        EXPECT_EQ(card->tapLocked, c.dimmed) << c.what;
    }

    // Undimming leaves the lock alone; only unlocking clears it and restores touch.
    Card* card = HandView::CardOf((*m_A)[0]);
    card->tapLocked = true;
    SetOwner(8, 4, Game::CellOwner::Empty);
    HandView::ShowPlayability(m_Game->player1, (*m_A)[0], 0);
    EXPECT_FLOAT_EQ(FaceAlpha((*m_A)[0]), 1.0f);
    EXPECT_TRUE(card->tapLocked);
    HandView::LockAll(m_A, m_B);
    EXPECT_FALSE(Touchable((*m_A)[0]));
    HandView::UnlockHand(m_Game->player1, m_A, m_B);
    EXPECT_FALSE(card->tapLocked);
    EXPECT_TRUE(Touchable((*m_A)[0]));
}

TEST_F(HandViewTest, TheCardForATappedCellIsTheFirstReachingItAndALockedOneGivesNone)
{
    PlaceCrown(4, 4);
    Hold(m_A, 0, Card::Make(0, 0), CardState::Hidden); // reaches (4, 3) but is not in the hand yet
    Hold(m_A, 1, Card::Make(1, 1));                    // (6, 4)
    Card* up = Card::Make(0, 0);
    S::GameObject* upObject = Hold(m_A, 2, up);        // (4, 3)
    Hold(m_A, 3, Card::Make(0, 0));                    // (4, 3) too, later in the hand
    Hold(m_B, 0, Card::Make(0, 3));                    // the waiting hand's card reaching (4, 5)
    // Cells are made anew for each question, so a match has to be found by coordinates and not by
    // object identity.
    auto cell = [](int32_t x, int32_t y) { return sr::New<Game::BoardCell>(sr::New<Game::BoardCoord>(x, y)); };

    // A card in m_B does reach (4, 5), but it is player one's turn, so only m_A is searched.
    EXPECT_EQ(HandView::FindCardForCell(cell(4, 5), m_A, m_B), -1);
    EXPECT_EQ(HandView::FindCardForCell(cell(0, 0), m_A, m_B), -1);
    // Neither miss may start a pulse; the count is read before the first hit for that reason.
    EXPECT_EQ(LeanTween::tweensRunning(), 0);
    EXPECT_EQ(HandView::FindCardForCell(cell(6, 4), m_A, m_B), 1);
    EXPECT_EQ(HandView::FindCardForCell(cell(4, 3), m_A, m_B), 2);
    EXPECT_GT(LeanTween::tweensRunning(), 0); // the found card pulses once
    Frames(40);
    EXPECT_EQ(LeanTween::tweensRunning(), 0);
    EXPECT_EQ(Native(upObject)->QueryComponent<Transform>()->GetLocalScale(), Vector3f(1, 1, 1));

    // The card in slot 3 also reaches (4, 3) and is unlocked, yet the answer is -1: the search
    // ends at the first card that reaches the cell and does not fall back to a later one.
    up->tapLocked = true;
    EXPECT_EQ(HandView::FindCardForCell(cell(4, 3), m_A, m_B), -1);
    EXPECT_EQ(LeanTween::tweensRunning(), 0);

    // On player two's turn its own hand is searched.
    m_Game->current = m_Game->player2;
    EXPECT_EQ(HandView::FindCardForCell(cell(4, 5), m_A, m_B), 0);
}

TEST_F(HandViewTest, ThePreviewOfRepliesPutsTheCrownBackEvenWhenTheRefreshFails)
{
    // Player one's card moves the crown from (4, 4) to (6, 4); player two's reply
    // card moves it a further two right, onto its own colour at (8, 4).
    PlaceCrown(4, 4);
    // The cell object itself is remembered, so the checks below demand the very same crown cell
    // back and not merely one with equal coordinates.
    Game::BoardCell* crown = m_Game->board->crown;
    SetOwner(8, 4, Game::CellOwner::ColourB);
    Card* played = Card::Make(1, 1);
    S::GameObject* reply = Hold(m_B, 0, Card::Make(1, 1));
    S::GameObject* selected = Hold(m_B, 1, Card::Make(0, 0), CardState::Selected);
    // An alpha of 0.3 is neither the dimmed 0.5 nor the full 1, so either look written to this
    // card by mistake would show.
    S::Typed::GetComponent<S::SpriteRenderer>(selected)->set_color(S::Color{1.0f, 1.0f, 1.0f, 0.3f});

    HandView::PreviewReplies(played, m_A, m_B);
    EXPECT_EQ(m_Game->board->crown, crown);
    EXPECT_FLOAT_EQ(FaceAlpha(reply), 0.5f);
    EXPECT_TRUE(HandView::CardOf(reply)->tapLocked);
    EXPECT_FLOAT_EQ(FaceAlpha(selected), 0.3f); // only cards in the hand are looked at

    // From where the crown really stands the reply is fine.
    HandView::CardOf(reply)->tapLocked = false;
    // With the crown at (4, 4) the same reply card lands on (6, 4), which is empty, so it returns
    // to full alpha.
    HandView::RefreshWaitingHand(m_A, m_B);
    EXPECT_FLOAT_EQ(FaceAlpha(reply), 1.0f);

    // A card object that lost its holder fails the refresh; the crown still goes back.
    (*m_B)[2] = Wrap(Make("Broken", true));
    // The exception must leave PreviewReplies, not be swallowed there, and the crown must be back
    // by the time it does.
    EXPECT_TRUE(Raises<System::NullReferenceException>([&] { HandView::PreviewReplies(played, m_A, m_B); }));
    EXPECT_EQ(m_Game->board->crown, crown);
}

TEST_F(HandViewTest, SelectionHighlightsLocksAndTheSpentHeroIndicator)
{
    PlaceCrown(4, 4);
    S::GameObject* a0 = Hold(m_A, 0, Card::Make(0, 0), CardState::Selected);
    S::GameObject* a1 = Hold(m_A, 1, Card::Make(0, 1));
    S::GameObject* b0 = Hold(m_B, 0, Card::Make(0, 2), CardState::Selected);

    HandView::SelectCard(a1, m_A, m_B);
    EXPECT_EQ(HandView::CardOf(a0)->state, CardState::InHand);
    EXPECT_EQ(HandView::CardOf(a1)->state, CardState::Selected);
    EXPECT_EQ(HandView::CardOf(b0)->state, CardState::Selected); // the other hand is left alone

    // Highlighting covers both hands, unlike selection: marking a0 takes the mark off b0 although
    // that card is in the other hand.
    HandView::HighlightCard(b0, m_A, m_B);
    HandView::HighlightCard(a0, m_A, m_B);
    EXPECT_FALSE(HandView::CardOf(b0)->highlighted);
    EXPECT_TRUE(HandView::CardOf(a0)->highlighted);
    HandView::ClearHighlights(a0, m_A, m_B);
    EXPECT_FALSE(HandView::CardOf(a0)->highlighted);
    // The pulses do not stop the moment the flag is cleared but run to their next turn; 80 frames,
    // about 2.7 s, are enough for that.
    Frames(80);
    EXPECT_EQ(LeanTween::tweensRunning(), 0);

    // The player passed in keeps its cards free, and the cards of the other hand are locked.
    HandView::LockOtherHand(m_Game->player1, m_A, m_B);
    EXPECT_TRUE(HandView::CardOf(b0)->tapLocked);
    EXPECT_FALSE(HandView::CardOf(a0)->tapLocked);
    HandView::SetHandsTouchable(m_A, m_B, false);
    EXPECT_FALSE(Touchable(a0));
    EXPECT_FALSE(Touchable(b0));

    // A card placed with Hold has no controller, so the trigger needs one first. The lookup gives
    // a range of matches and its first entry is used without a check, which relies on SetUp having
    // stored the controller.
    AnimatorOf(a1)->SetRuntimeAnimatorController(static_cast<RuntimeAnimatorController*>(
        m_Resources->FindResources("animation/cards/card").first->second.Get()));
    HandView::ReturnCardToHand(a1);
    EXPECT_EQ(HandView::CardOf(a1)->state, CardState::InHand);
    EXPECT_TRUE(TriggerSet(a1, "ReturnToHand"));

    // Player two has three usable heroes: its third indicator is spent.
    auto* rowOne = CardObjects::New(4);
    auto* rowTwo = CardObjects::New(4);
    for (int32_t i = 0; i < 4; ++i)
    {
        (*rowOne)[i] = Wrap(Make("HeroOne"));
        (*rowTwo)[i] = Wrap(Make("HeroTwo"));
    }
    // Only the indicator at index 2 gets an animator, because three shown heroes make the third
    // one, index 3 - 1 = 2, the one to spend.
    S::Typed::AddComponent<S::Animator>((*rowTwo)[2]);
    AnimatorOf((*rowTwo)[2])->SetRuntimeAnimatorController(static_cast<RuntimeAnimatorController*>(m_HeroController));
    // Raised beforehand so the test can see that spending also withdraws a reset still waiting;
    // both triggers pending together could send the indicator back.
    AnimatorOf((*rowTwo)[2])->SetTrigger(AnimatorStringToHash("SpendReset"));
    m_Game->current = m_Game->player2;
    m_Game->player2->shownHeroes = 3;
    HandView::SpendHeroIndicator(rowOne, rowTwo);
    EXPECT_FALSE(TriggerSet((*rowTwo)[2], "SpendReset"));
    EXPECT_TRUE(TriggerSet((*rowTwo)[2], "Spend"));
    Frames(1);
    EXPECT_TRUE(InState((*rowTwo)[2], "Spend"));

    EXPECT_TRUE(HandView::IsKindZero(a0));
    EXPECT_FALSE(HandView::IsCellOccupied(sr::New<Game::BoardCoord>(3, 3)));
    // Blocked stands for no player, yet the cell counts as occupied.
    SetOwner(3, 3, Game::CellOwner::Blocked);
    EXPECT_TRUE(HandView::IsCellOccupied(sr::New<Game::BoardCoord>(3, 3)));
}

TEST_F(HandViewTest, ADiscardedCardFadesOutLockedAndIsDestroyed)
{
    Object* previous = ManagerInstanceAt(kDelayedCallManager);
    auto* calls = Object::Produce<DelayedCallManager>();
    // The delayed destroy is queued in this manager, so the test installs its own and decides when
    // the queue runs.
    SetManagerInstance(kDelayedCallManager, calls);
    S::GameObject* go = Hold(m_A, 0, Card::Make(0, 0));
    Card* card = HandView::CardOf(go);
    // Taken while the object is alive and afterwards only compared as an address, never followed.
    GameObject* native = Native(go);
    HandView::DiscardCard(go);
    EXPECT_TRUE(card->tapLocked);
    // Eight frames are about 0.27 s, in the middle of the fade; eight more bring it to about 0.53
    // s, when the destroy has been queued.
    Frames(8);
    EXPECT_GT(FaceAlpha(go), 0.0f);
    EXPECT_LT(FaceAlpha(go), 1.0f);
    Frames(8);
    calls->Update(kRunDynamicFrameRate);
    EXPECT_FALSE(S::Object::op_Implicit(go));
    for (GameObject*& each : m_Objects)
        if (each == native)
            each = nullptr;
    // The former manager goes back into the slot before the test's own is destroyed, so the slot
    // never points to a dead object.
    SetManagerInstance(kDelayedCallManager, previous);
    DestroyObjectHighLevel(calls);
}
}

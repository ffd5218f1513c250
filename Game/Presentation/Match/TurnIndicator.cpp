/*
 * Lights the marker of the player to move, dims the other, and lets the next turn begin once the
 * lit marker has grown. While enabled it listens for a turn handed over and for the lights coming
 * up; both lead to HighlightCurrent. The growth tween's completion starts a coroutine, which calls
 * NextTurn on the running match, after a pause if the mover is neither local nor remote. Both
 * markers must share one child order, because their parts are found by index.
 */
#include "Game/Presentation/Match/TurnIndicator.h"

#include "Game/GameMode.h"
#include "Game/Presentation/Match/OpeningLight.h"
#include "Game/Presentation/Match/PlaySceneController.h"
#include "Game/Presentation/TransformWrite.h"
#include "Packages/Tween/LeanTween.h"
#include "Platform/ScriptRuntime/Exception.h"
#include "Platform/ScriptRuntime/Iterator.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/Resources.h"
#include "ScriptAPI/CoreModule/Sprite.h"
#include "ScriptAPI/CoreModule/Transform.h"
#include "ScriptAPI/CoreModule/YieldInstructions.h"

using Presentation::TransformWrite;

using SedgeEngine::Color;
using SedgeEngine::GameObject;
using SedgeEngine::SpriteRenderer;
using SedgeEngine::Transform;
using SedgeEngine::Vector3;

namespace
{
// z stays at 1 in both sizes, so the markers change only in the plane of the picture.
constexpr Vector3 kGrown{1.2f, 1.2f, 1.0f};
constexpr Vector3 kShrunk{0.8f, 0.8f, 1.0f};

Transform* Child(GameObject* marker, int32_t index)
{
    return sr::Ref<GameObject>(marker)->get_transform()->GetChild(index);
}

// The plate is the marker's child 1 and the glow lies two levels below it, as first child of its
// first child. Moving either in the scene breaks this lookup.
void SetLook(GameObject* marker, Color plate, Color glow)
{
    Transform* plateHolder = Child(marker, 1);
    sr::Ref<SpriteRenderer>(SedgeEngine::Typed::GetComponent<SpriteRenderer>(plateHolder))->set_color(plate);
    Transform* glowHolder = plateHolder->GetChild(0)->GetChild(0);
    sr::Ref<SpriteRenderer>(SedgeEngine::Typed::GetComponent<SpriteRenderer>(glowHolder))->set_color(glow);
}

// Index 4 exists only from five children on. That part is optional, so Highlight and Dim ask here
// before they scale it.
bool HasFifthChild(GameObject* marker)
{
    return marker->get_transform()->get_childCount() >= 5;
}

Game::GameMode* Running()
{
    return &*sr::Ref<Game::GameMode>(Game::MatchSession::GetInstance()->game);
}
}

void TurnIndicator::OnEnable()
{
    DressForColours();
    PlaySceneController::TurnHandedOver.Add(System::Action<>::New<&TurnIndicator::HighlightCurrent>(this));
    LightFlash::LightsUp.Add(System::Action<>::New<&TurnIndicator::HighlightCurrent>(this));
}

// Swaps the two markers' pictures when player one holds ColourB. It runs at each enable, and
// picturesTraded keeps a second run from swapping them back.
void TurnIndicator::DressForColours()
{
    Game::GameMode* game = Game::MatchSession::GetInstance()->game;
    if (picturesTraded || game == nullptr || sr::Ref<Game::PlayerHand>(game->player1)->colour != Game::PlayerColour::ColourB)
        return;
    // Leaves before the flag is set, so markers that are not ready yet get another try at the next
    // enable.
    if (!Object::op_Implicit(p1Marker) || !Object::op_Implicit(p2Marker) || p1Marker->get_transform()->get_childCount() < 2 ||
        p2Marker->get_transform()->get_childCount() < 2)
        return;
    picturesTraded = true;
    Transform* plateOne = Child(p1Marker, 1);
    Transform* plateTwo = Child(p2Marker, 1);
    auto trade = [](Transform* a, Transform* b) {
        auto* one = SedgeEngine::Typed::GetComponent<SpriteRenderer>(a);
        auto* two = SedgeEngine::Typed::GetComponent<SpriteRenderer>(b);
        // Both renderers are checked before either is changed, so a picture is never copied one
        // way only.
        if (!Object::op_Implicit(one) || !Object::op_Implicit(two))
            return;
        SedgeEngine::Sprite* picture = one->get_sprite();
        one->set_sprite(two->get_sprite());
        two->set_sprite(picture);
    };
    trade(plateOne, plateTwo);
    // The glow is traded only if both markers have one; the plates are traded regardless.
    if (plateOne->get_childCount() > 0 && plateTwo->get_childCount() > 0 && plateOne->GetChild(0)->get_childCount() > 0 &&
        plateTwo->GetChild(0)->get_childCount() > 0)
        trade(plateOne->GetChild(0)->GetChild(0), plateTwo->GetChild(0)->GetChild(0));
}

// Builds new actions over the same object and method, so removal matches by what they call and not
// by identity. It must mirror OnEnable, or a disabled indicator would go on starting turns.
void TurnIndicator::OnDisable()
{
    PlaySceneController::TurnHandedOver.Remove(System::Action<>::New<&TurnIndicator::HighlightCurrent>(this));
    LightFlash::LightsUp.Remove(System::Action<>::New<&TurnIndicator::HighlightCurrent>(this));
}

void TurnIndicator::Start()
{
    // An online match's first turn is opened by the online mode itself, not handed
    // over: its mover's marker is lit all the same, without starting a turn again.
    Game::GameMode* game = Game::MatchSession::GetInstance()->game;
    // The match is tested for null first, since the scene may start without one; Running() would
    // raise the null-reference error instead.
    if (game != nullptr && sr::Ref<Game::MatchSettings>(game->ResumeSettings())->mode == Game::kModeOnline && !game->IsOver())
    {
        const bool first = sr::Ref<Game::PlayerHand>(game->current)->colour == sr::Ref<Game::PlayerHand>(game->player1)->colour;
        Highlight(first ? p1Marker : p2Marker, false);
        Dim(first ? p2Marker : p1Marker);
    }
}

void TurnIndicator::HighlightCurrent()
{
    Game::GameMode* game = Running();
    // Players are matched by colour: if the current player's colour equals player one's, p1Marker
    // is lit, otherwise p2Marker.
    const bool first = sr::Ref<Game::PlayerHand>(game->current)->colour == sr::Ref<Game::PlayerHand>(game->player1)->colour;
    Highlight(first ? p1Marker : p2Marker);
    Dim(first ? p2Marker : p1Marker);
}

void TurnIndicator::Highlight(GameObject* marker, bool startsTurn)
{
    SetLook(marker, Color{1.0f, 1.0f, 1.0f, 1.0f}, Color{1.0f, 1.0f, 1.0f, 1.0f});
    TransformWrite::Scale(Child(marker, 2)->get_gameObject(), kGrown, kHighlightSeconds);
    auto* grow = TransformWrite::Scale(Child(marker, 1)->get_gameObject(), kGrown, kHighlightSeconds);
    // Only the plate's tween carries the callback. The others run for the same time, and a
    // callback on each would call NextTurn several times for one turn.
    if (startsTurn)
        grow->setOnComplete(System::Action<>::New<&TurnIndicator::StartNextTurn>(this));
    if (HasFifthChild(marker))
        TransformWrite::Scale(Child(marker, 4)->get_gameObject(), kGrown, kHighlightSeconds);
}

void TurnIndicator::Dim(GameObject* marker)
{
    // The plate stays faintly visible at alpha 0.2 while the glow vanishes completely.
    SetLook(marker, Color{1.0f, 1.0f, 1.0f, 0.2f}, Color{1.0f, 1.0f, 1.0f, 0.0f});
    TransformWrite::Scale(Child(marker, 2)->get_gameObject(), kShrunk, kHighlightSeconds);
    TransformWrite::Scale(Child(marker, 1)->get_gameObject(), kShrunk, kHighlightSeconds);
    if (HasFifthChild(marker))
        TransformWrite::Scale(Child(marker, 4)->get_gameObject(), kShrunk, kHighlightSeconds);
}

void TurnIndicator::StartNextTurn()
{
    StartCoroutine(sr::New<TurnPauseRoutine>());
}

TurnPauseRoutine::TurnPauseRoutine()
{
    step = 0;
    current = nullptr;
}

// For a local or remote player the first call falls through both steps, calls NextTurn and returns
// false. For other controllers the first call returns true with a wait, and the second call does
// the rest. Any later call just returns false.
bool TurnPauseRoutine::MoveNext()
{
    current = nullptr;
    if (step == 0)
    {
        // Advanced before the wait is returned, so the resumed call goes on to step 1 and does not
        // pause again.
        step = 1;
        const Game::Controller kind = sr::Ref<Game::PlayerHand>(Running()->current)->controller;
        if (kind != Game::Controller::Local && kind != Game::Controller::Remote)
        {
            current = sr::New<SedgeEngine::WaitForSeconds>(TurnIndicator::kComputerPause);
            return true;
        }
    }
    if (step == 1)
    {
        // Set before NextTurn, so a further call cannot start the same turn twice, even if
        // NextTurn raises. The match is looked up again here, as it may have changed during the
        // pause.
        step = 2;
        Running()->NextTurn();
    }
    return false;
}

void TurnPauseRoutine::Reset()
{
    sr::Raise<System::NotSupportedException>("A turn pause cannot be restarted.");
}

void RegisterTurnIndicator(sr::Image* image)
{
    using SedgeEngine::MonoBehaviour;
    using T = TurnIndicator;
    sr::DefineClass<T, MonoBehaviour>(image, "", "TurnIndicator")
        .Field("p1Marker", &T::p1Marker)
        .Field("p2Marker", &T::p2Marker)
        .Method<&T::OnEnable>("OnEnable")
        .Method<&T::OnDisable>("OnDisable")
        .Method<&T::Start>("Start")
        .Method<&T::DressForColours>("DressForColours")
        .Method<&T::HighlightCurrent>("HighlightCurrent")
        .Method<&T::Highlight>("Highlight", {"marker", "startsTurn"})
        .Method<&T::Dim>("Dim", {"marker"})
        .Method<&T::StartNextTurn>("StartNextTurn");
    // Registered as an IEnumerator with virtual methods, since StartCoroutine drives the routine
    // through that interface.
    sr::DefineClass<TurnPauseRoutine, System::Object>(image, "", "TurnPauseRoutine")
        .Interface<System::Collections::IEnumerator>()
        .VirtualMethod<&TurnPauseRoutine::get_Current>("get_Current")
        .VirtualMethod<&TurnPauseRoutine::MoveNext>("MoveNext")
        .VirtualMethod<&TurnPauseRoutine::Reset>("Reset");
    sr::DefineClass<EmptyMarker, MonoBehaviour>(image, "", "EmptyMarker");
}

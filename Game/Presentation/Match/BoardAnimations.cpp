/*
 * Plays the match screen's tweens and counts scores on text displays. Most animator methods start
 * their tweens and return at once; completion callbacks then raise the static events or start the
 * next tween. A score count is a coroutine: its constructor claims the display with a new serial,
 * each tick checks that the claim still holds, and both ways of ending drop the count from the
 * running table and raise CountFinished. The pop time, the serial counter and the two count tables
 * are shared by the whole process.
 */
#include "Game/Presentation/Match/BoardAnimations.h"

#include <unordered_map>

#include <charconv>
#include <string>

#include "Game/GameMode.h"
#include "Game/Presentation/Match/CardHolder.h"
#include "Game/Presentation/PresentationConstants.h"
#include "Game/Presentation/TransformWrite.h"
#include "Game/Stores.h"
#include "Packages/Tween/LeanTween.h"
#include "Platform/ScriptRuntime/Exception.h"
#include "ScriptAPI/AudioModule/Audio.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/MonoBehaviour.h"
#include "ScriptAPI/CoreModule/Resources.h"
#include "ScriptAPI/CoreModule/Sprite.h"
#include "ScriptAPI/CoreModule/Transform.h"
#include "ScriptAPI/TextRenderingModule/TextRendering.h"

using Presentation::TransformWrite;

using SedgeEngine::GameObject;
using SedgeEngine::Object;
using SedgeEngine::Vector3;

namespace
{
// The scale that pops, pulses and labels end at, so a target that began at another scale does not
// get it back.
constexpr Vector3 kOne{1.0f, 1.0f, 1.0f};

Vector3 PositionOf(GameObject* go)
{
    return go->get_transform()->get_position();
}

// The player to move's colour, 0 without a running match.
int32_t CurrentColour()
{
    Game::GameMode* game = Game::MatchSession::GetInstance()->game;
    if (game == nullptr || game->current == nullptr)
        return 0;
    return static_cast<int32_t>(game->current->colour);
}

void SlideOut(GameObject* label, float y, float delay)
{
    // Zeroed at once rather than after the delay, so the label stays hidden while it waits. The
    // slide ends at delay + 0.3 and the growth at delay + 0.6.
    TransformWrite::LocalScale(label->get_transform(), Vector3{});
    TransformWrite::MoveY(label, y, 0.3f)->setDelay(delay);
    TransformWrite::Scale(label, kOne, 0.5f)->setDelay(delay + 0.1f)->setEase(32);
}
}

// Move, turn and pop run side by side for 0.45 s, and the move alone carries the event.
void PieceAnimator::MoveCrown(GameObject* crown, float x, float y, float z)
{
    TransformWrite::Move(crown, Vector3{x, y, z}, 0.45f)->setOnComplete(System::Action<>::FromLambda([] { CrownMoved.Raise(); }));
    TransformWrite::RotateTo(crown, Vector3{180.0f, 0.0f, 10.0f}, 0.45f);
    PopScale(crown, crownPopScale.x, crownPopScale.y, crownPopScale.z, 0.45f, 0.0f);
}

void PieceAnimator::PopScale(GameObject* target, float sx, float sy, float sz, float time, float delay)
{
    // Set at the call, not after the delay. If a pop of 0.4 s is still growing when one of 1.0 s
    // is requested, the first shrinks back over 0.5 s instead of 0.2 s.
    popTime = time;
    // The way back reads the shared pop time when it starts, so a newer pop sets its pace.
    auto* back = System::Action<System::Object*>::FromLambda([](System::Object* arg) {
        TransformWrite::Scale(static_cast<GameObject*>(arg), kOne, popTime / 2.0f);
    });
    // The target travels as the callback's argument because the lambda captures nothing.
    TransformWrite::Scale(target, Vector3{sx, sy, sz}, time / 2.0f)->setDelay(delay)->setOnComplete(back, target);
}

void PieceAnimator::PopWithLabels(GameObject* target, GameObject* above, GameObject* below, GameObject* soundObject, float sx, float sy,
                                  float sz, float time, float delay)
{
    PopScale(target, sx, sy, sz, time, delay);
    // Read once, so the labels do not follow a target that moves later. A target at y = 1 sends
    // them to -1.43 and 3.2. The label below is optional; the one above is required.
    const float y = PositionOf(target).y;
    if (Object::op_Implicit(below))
        SlideOut(below, y - kLabelBelowDrop, delay);
    SlideOut(sr::Ref<GameObject>(above), y + kLabelAboveRise, delay);
    // The object and the sound option are checked when the delay ends, since either may have
    // changed during the wait.
    LeanTween::delayedCall(delay, System::Action<>::FromLambda([soundObject] {
        if (!Object::op_Implicit(soundObject) || !Game::OptionsStore::Load()->effectsOn)
            return;
        if (auto* source = SedgeEngine::Typed::GetComponent<SedgeEngine::AudioSource>(soundObject))
            SedgeEngine::AudioSource::PlayHelper(source, 0);
    }));
}

void PieceAnimator::FlyToken(GameObject* token, float x, float y, float z)
{
    std::string path = Presentation::kTokenSpritePrefix;
    // The colour is read at launch; without a running match it is 0, which gives the sprite path
    // without the suffix.
    if (CurrentColour() != 0)
        path += Presentation::kSecondColourSuffix;
    path += Presentation::kTokenSpriteName;
    if (auto* renderer = SedgeEngine::Typed::GetComponent<SedgeEngine::SpriteRenderer>(token))
        renderer->set_sprite(SedgeEngine::Resources::Load<SedgeEngine::Sprite>(sr::Str(path.c_str())));
    TransformWrite::Move(token, Vector3{x, y, z}, 0.8f);
    // This tween ends the flight: it raises TokenLanded and destroys the token, so callers must
    // not keep using the object afterwards.
    TransformWrite::Scale(token, tokenFlightScale, 0.8f)->setDestroyOnComplete(true)->setOnComplete(System::Action<>::FromLambda([] {
        TokenLanded.Raise();
    }));
}

// Each turn lasts 1.2 s, 0.6 out and 0.6 back, and then calls this method again. Start it once per
// highlight, because every call begins its own loop. Clearing the highlight lets the current turn
// finish, which leaves the card at scale 1.
void PieceAnimator::Pulse(GameObject* cardObject)
{
    auto* holder = SedgeEngine::Typed::GetComponent<CardHolder>(sr::Ref<GameObject>(cardObject));
    // The loop ends at the first turn that finds the highlight cleared (or the card gone).
    if (!Object::op_Implicit(holder) || holder->card == nullptr || !holder->card->highlighted)
        return;
    TransformWrite::Scale(cardObject, pulseScale, 0.6f);
    TransformWrite::Scale(cardObject, kOne, 0.6f)
        ->setDelay(0.6f)
        ->setOnComplete(System::Action<System::Object*>::FromLambda([](System::Object* arg) { Pulse(static_cast<GameObject*>(arg)); }),
                        cardObject);
}

void PieceAnimator::PulseOnce(GameObject* target)
{
    TransformWrite::Scale(target, pulseScale, 0.6f);
    // The delay equals the first tween's length, so the two never pull on the scale at the same
    // time.
    TransformWrite::Scale(target, kOne, 0.6f)->setDelay(0.6f);
}

SedgeEngine::Coroutine* PieceAnimator::StartScoreCount(SedgeEngine::MonoBehaviour* host, SedgeEngine::TextMesh* display, int32_t target,
                                                       int32_t colour)
{
    return sr::Ref<SedgeEngine::MonoBehaviour>(host)->StartCoroutine(sr::New<ScoreCountRoutine>(display, target, colour));
}

void PieceAnimator::SetScoreBars(GameObject* barA, GameObject* barB, int32_t scoreA, int32_t scoreB)
{
    // Two zero scores would divide 0 by 0, so the bars keep their widths. Scores of 30 and 10 give
    // 77.5 and 42.5.
    if (scoreA == 0 && scoreB == 0)
        return;
    TransformWrite::ScaleX(barA, ScoreBarWidth(scoreA, scoreB), 0.8f);
    TransformWrite::ScaleX(barB, ScoreBarWidth(scoreB, scoreA), 0.8f);
}

void PieceAnimator::FloatScoreDelta(GameObject* floater, SedgeEngine::TextMesh* display, int32_t newScore, GameObject* anchor)
{
    // The old score is read from the display, so call this before a count starts changing the
    // text. "12" with a new score of 15 floats a delta of 3.
    const int32_t old = ParseScore(sr::Ref<SedgeEngine::TextMesh>(display)->get_text());
    TransformWrite::Position(floater->get_transform(), PositionOf(anchor));
    const int32_t delta = newScore - old;
    // No change means no flight and no ScoreFloatDone, so a caller must not wait for the event in
    // that case.
    if (delta == 0)
        return;
    // Only the positive sign needs adding; to_string writes the minus itself.
    std::string label(delta > 0 ? Presentation::kPositiveDeltaPrefix : "");
    label += std::to_string(delta);
    LeanTween::alpha(floater, 1.0f, 0.1f);
    if (auto* text = SedgeEngine::Typed::GetComponent<SedgeEngine::TextMesh>(floater))
        text->set_text(sr::Str(label.c_str()));
    TransformWrite::Move(floater, display->get_transform()->get_position(), 0.6f)
        ->setEase(3)
        ->setOnComplete(System::Action<>::FromLambda([] { ScoreFloatDone.Raise(); }));
    // The fade out runs from 0.1 to 1.1 s, while the move ends at 0.6 s, so ScoreFloatDone is
    // raised with the floater still fading.
    LeanTween::alpha(floater, 0.0f, 1.0f)->setDelay(0.1f);
}

void PieceAnimator::FitScore(SedgeEngine::TextMesh* display)
{
    // The score ring holds two digits at the text's own size; more shrink to fit it.
    const std::string shown = display->get_text() != nullptr ? sr::ToUtf8(display->get_text()) : std::string();
    // A minus sign counts as a character: "99" keeps 1, "100" and "-12" get 0.72, and "1000" gets
    // 0.56.
    const float scale = shown.size() <= 2 ? 1.0f : shown.size() == 3 ? 0.72f : 0.56f;
    TransformWrite::LocalScale(display->get_transform(), SedgeEngine::Vector3{scale, scale, 1.0f});
}

int32_t PieceAnimator::ParseScore(System::String* text)
{
    const std::string s = text != nullptr ? sr::ToUtf8(text) : std::string();
    int32_t value = 0;
    const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
    // The end test rejects trailing characters, so "12a" reads as 0, as do an empty text, "+5", "
    // 7" and a number too large for 32 bits. "-3" reads as -3.
    if (error != std::errc() || end != s.data() + s.size())
        return 0;
    return value;
}

namespace
{
// The serial of the newest count of each display (keyed by identity only).
std::unordered_map<const void*, uint64_t>& NewestCounts()
{
    // The key is compared and never dereferenced; a later display at the same address replaces the
    // entry when its first count is built.
    static std::unordered_map<const void*, uint64_t> s_Newest;
    return s_Newest;
}
// Incremented before use, so serials begin at 1 and the 0 that a missing table entry yields
// matches no count.
uint64_t s_NextCount = 0;

// The display of each count under way (its instance id), by the count's serial.
std::unordered_map<uint64_t, int32_t>& RunningCounts()
{
    // An instance id lets CountsRunning ask the engine whether the display still exists without
    // touching a destroyed object.
    static std::unordered_map<uint64_t, int32_t> s_Running;
    return s_Running;
}
}

int32_t PieceAnimator::CountsRunning()
{
    std::unordered_map<uint64_t, int32_t>& running = RunningCounts();
    // Prunes while walking: erase returns the following entry, so the loop header must not advance
    // the iterator itself.
    for (auto it = running.begin(); it != running.end();)
        it = SedgeEngine::Object::op_Implicit(SedgeEngine::Object::FindObjectFromInstanceID(it->second)) ? std::next(it)
                                                                                                      : running.erase(it);
    return int32_t(running.size());
}

ScoreCountRoutine::ScoreCountRoutine(SedgeEngine::TextMesh* display_, int32_t target_, int32_t colour_)
{
    serial = ++s_NextCount;
    // The claim is made on construction, before the first step, so an older count on this display
    // stops at its next tick.
    NewestCounts()[display_] = serial;
    display = display_;
    target = target_;
    // Squeezed to 0 or 1 because it indexes the two-entry sound arrays.
    colour = colour_ != 0 ? 1 : 0;
    value = 0;
    step = 0;
    soundId = 0;
    phase = 0;
    current = nullptr;
}

bool ScoreCountRoutine::MoveNext()
{
    current = nullptr;
    switch (phase)
    {
        case 0:
            // Counting starts from what the display shows, not from zero.
            value = PieceAnimator::ParseScore(sr::Ref<SedgeEngine::TextMesh>(display)->get_text());
            // Equal values take the down branch, but CheckDone then ends the count before any
            // step; CountStarted and CountFinished are both still raised.
            step = value < target ? PieceAnimator::countStepUp : PieceAnimator::countStepDown;
            soundId = step > 0 ? PieceAnimator::kSoundCountUp[colour] : PieceAnimator::kSoundCountDown[colour];
            PieceAnimator::CountStarted.Raise(soundId);
            RunningCounts()[serial] = sr::Ref<SedgeEngine::TextMesh>(display)->GetInstanceID();
            return CheckDone();
        case 1:
            // Checked before writing, so an overtaken count leaves the text alone. It still raises
            // its finish, which lets a listener match the start it heard.
            if (NewestCounts()[display] != serial)
            {
                phase = 2;
                RunningCounts().erase(serial);
                PieceAnimator::CountFinished.Raise(soundId);
                return false;
            }
            // From 12 to 15 this writes 13, 14 and 15 on three ticks, and the call that writes 15
            // also ends the count.
            value += step;
            display->set_text(sr::Str(std::to_string(value).c_str()));
            // Must follow set_text, as it measures the shown text: going from 99 to 100 shrinks
            // the display.
            PieceAnimator::FitScore(display);
            return CheckDone();
        default:
            return false;
    }
}

bool ScoreCountRoutine::CheckDone()
{
    // Equality is enough only because the step is 1 towards the target; a larger step could jump
    // past it and never end.
    if (value == target)
    {
        // The phase and the table are settled before the event, so a handler that calls
        // CountsRunning no longer sees this count.
        phase = 2;
        RunningCounts().erase(serial);
        PieceAnimator::CountFinished.Raise(soundId);
        return false;
    }
    phase = 1;
    current = sr::New<SedgeEngine::WaitForSeconds>(PieceAnimator::countTick);
    return true;
}

void ScoreCountRoutine::Reset()
{
    sr::Raise<System::NotSupportedException>("A score count cannot be restarted.");
}

void RegisterPieceAnimator(sr::Image* image)
{
    // PieceAnimator has only static members and is not registered; CardHolder is the component
    // that Pulse looks up on a card.
    sr::DefineClass<CardHolder, SedgeEngine::MonoBehaviour>(image, "", "CardHolder").Field("card", &CardHolder::card);
    sr::DefineClass<ScoreCountRoutine, System::Object>(image, "", "ScoreCountRoutine")
        .Interface<System::Collections::IEnumerator>()
        .VirtualMethod<&ScoreCountRoutine::get_Current>("get_Current")
        .VirtualMethod<&ScoreCountRoutine::MoveNext>("MoveNext")
        .VirtualMethod<&ScoreCountRoutine::Reset>("Reset");
}

/*
 * Maps sound ids to the 17 audio sources and plays, delays or stops them. Play and Stop go through
 * separate id tables, as some ids only start a source and one only stops one. Sounds that need a
 * follow-up run as a SoundSequenceRoutine, a coroutine that waits out the first clip and then
 * plays a second source or raises ClipFinished. While the player is enabled, the piece animator's
 * static events drive Play, Stop and PlayAndSignal.
 */
#include "Game/Presentation/Match/GameSoundPlayer.h"

#include "Game/Presentation/Match/BoardAnimations.h"
#include "Platform/ScriptRuntime/Exception.h"
#include "ScriptAPI/AudioModule/Audio.h"
#include "ScriptAPI/CoreModule/YieldInstructions.h"

namespace
{
using SourceField = SedgeEngine::AudioSource* GameSoundPlayer::*;
// The index is the slot number, and kSourceNames must keep the same order: registration pairs the
// two tables entry by entry.
constexpr SourceField kSources[] = {
    &GameSoundPlayer::source0,  &GameSoundPlayer::source1,  &GameSoundPlayer::source2,  &GameSoundPlayer::source3,
    &GameSoundPlayer::source4,  &GameSoundPlayer::source5,  &GameSoundPlayer::source6,  &GameSoundPlayer::source7,
    &GameSoundPlayer::source8,  &GameSoundPlayer::source9,  &GameSoundPlayer::source10, &GameSoundPlayer::source11,
    &GameSoundPlayer::source12, &GameSoundPlayer::source13, &GameSoundPlayer::source14, &GameSoundPlayer::source15,
    &GameSoundPlayer::source16,
};
const char* const kSourceNames[] = {"source0",  "source1",  "source2",  "source3",  "source4",  "source5",
                                    "source6",  "source7",  "source8",  "source9",  "source10", "source11",
                                    "source12", "source13", "source14", "source15", "source16"};
}

// The slot is not range-checked, so callers pass 0 to 16 and test for -1 first.
SedgeEngine::AudioSource* GameSoundPlayer::Source(int32_t slot)
{
    return this->*kSources[slot];
}

int32_t GameSoundPlayer::SourceToPlay(int32_t id)
{
    if (id >= 0 && id <= 12)
        return id;
    // Play ids skip one slot here: id 14 plays source 15 and id 15 plays source 16. Id 13 plays
    // nothing, since source 13 is started by PlayEndMusic.
    if (id == 14 || id == 15)
        return id + 1;
    return -1;
}

int32_t GameSoundPlayer::SourceToStop(int32_t id)
{
    if (id >= 0 && id <= 12)
        return id;
    if (id == 13)
        return 14;
    return -1;
}

// An id without a source is ignored silently.
void GameSoundPlayer::Play(int32_t id)
{
    const int32_t slot = SourceToPlay(id);
    if (slot >= 0)
        SedgeEngine::AudioSource::PlayHelper(sr::Ref<SedgeEngine::AudioSource>(Source(slot)), 0);
}

// Ids 14 and 15 can be played but not stopped through here; Stop(13) reaches source 14.
void GameSoundPlayer::Stop(int32_t id)
{
    const int32_t slot = SourceToStop(id);
    if (slot >= 0)
        sr::Ref<SedgeEngine::AudioSource>(Source(slot))->Stop();
}

// For ids 0-12 the delay is ignored. Id 13 and ids out of range do nothing.
void GameSoundPlayer::PlayDelayed(int32_t id, float delay)
{
    if (id == 14 || id == 15)
        sr::Ref<SedgeEngine::AudioSource>(Source(SourceToPlay(id)))->PlayDelayed(delay);
    else if (id >= 0 && id <= 12)
        Play(id);
}

// Has the same effect as Play(14), for callers that can pass no argument; PlaySource16 matches
// Play(15).
void GameSoundPlayer::PlaySource15()
{
    SedgeEngine::AudioSource::PlayHelper(sr::Ref<SedgeEngine::AudioSource>(source15), 0);
}

void GameSoundPlayer::PlaySource16()
{
    SedgeEngine::AudioSource::PlayHelper(sr::Ref<SedgeEngine::AudioSource>(source16), 0);
}

// The null second source selects the ClipFinished ending, and the overlap of 0 makes the wait last
// the whole clip.
void GameSoundPlayer::PlayAndSignal()
{
    StartCoroutine(sr::New<SoundSequenceRoutine>(source6, nullptr, 0.0f));
}

// With a first clip of 10 s, source 14 starts after 8.5 s, so the two parts overlap for the last
// 1.5 s.
void GameSoundPlayer::PlayEndMusic()
{
    StartCoroutine(sr::New<SoundSequenceRoutine>(source13, source14, kEndMusicOverlap));
}

SoundSequenceRoutine::SoundSequenceRoutine(SedgeEngine::AudioSource* first_, SedgeEngine::AudioSource* second_, float overlap_)
{
    first = first_;
    second = second_;
    overlap = overlap_;
    step = 0;
    current = nullptr;
}

// Step 0 plays and yields a wait, step 1 finishes, and any later call returns false without a
// sound. The wait goes by the clip's length, not by whether the source is still playing.
bool SoundSequenceRoutine::MoveNext()
{
    // Cleared on each call, so that the wait object is exposed only while it is the one to wait
    // for.
    current = nullptr;
    switch (step)
    {
        case 0:
        {
            step = 1;
            SedgeEngine::AudioSource::PlayHelper(sr::Ref<SedgeEngine::AudioSource>(first), 0);
            const float length = sr::Ref<SedgeEngine::AudioClip>(first->get_clip())->get_length();
            current = sr::New<SedgeEngine::WaitForSeconds>(length - overlap);
            return true;
        }
        case 1:
            step = 2;
            if (second != nullptr)
                SedgeEngine::AudioSource::PlayHelper(second, 0);
            else
                GameSoundPlayer::ClipFinished.Raise();
            return false;
        default:
            return false;
    }
}

// The step never goes back to 0; each run needs a new routine, as PlayAndSignal and PlayEndMusic
// create.
void SoundSequenceRoutine::Reset()
{
    sr::Raise<System::NotSupportedException>("A sound sequence cannot be restarted.");
}

// The events are static and outlive this component, so each Add here needs its Remove in
// OnDisable, with the same method and target.
void GameSoundPlayer::OnEnable()
{
    PieceAnimator::TokenLanded.Add(System::Action<>::New<&GameSoundPlayer::PlayAndSignal>(this));
    PieceAnimator::CountStarted.Add(System::Action<int32_t>::New<&GameSoundPlayer::Play>(this));
    PieceAnimator::CountFinished.Add(System::Action<int32_t>::New<&GameSoundPlayer::Stop>(this));
}

void GameSoundPlayer::OnDisable()
{
    PieceAnimator::TokenLanded.Remove(System::Action<>::New<&GameSoundPlayer::PlayAndSignal>(this));
    PieceAnimator::CountStarted.Remove(System::Action<int32_t>::New<&GameSoundPlayer::Play>(this));
    PieceAnimator::CountFinished.Remove(System::Action<int32_t>::New<&GameSoundPlayer::Stop>(this));
}

void RegisterGameSoundPlayer(sr::Image* image)
{
    sr::DefineClass<SoundSequenceRoutine, System::Object>(image, "", "SoundSequenceRoutine")
        .Interface<System::Collections::IEnumerator>()
        .VirtualMethod<&SoundSequenceRoutine::get_Current>("get_Current")
        .VirtualMethod<&SoundSequenceRoutine::MoveNext>("MoveNext")
        .VirtualMethod<&SoundSequenceRoutine::Reset>("Reset");
    auto builder = sr::DefineClass<GameSoundPlayer, SedgeEngine::MonoBehaviour>(image, "", "GameSoundPlayer");
    // The bound of 17 has to match the length of both tables.
    for (int32_t i = 0; i < 17; ++i)
        builder.Field(kSourceNames[i], kSources[i]);
    builder.Method<&GameSoundPlayer::Play>("Play", {"id"})
        .Method<&GameSoundPlayer::Stop>("Stop", {"id"})
        .Method<&GameSoundPlayer::PlayDelayed>("PlayDelayed", {"id", "delay"})
        .Method<&GameSoundPlayer::PlaySource15>("PlaySource15")
        .Method<&GameSoundPlayer::PlaySource16>("PlaySource16")
        .Method<&GameSoundPlayer::PlayAndSignal>("PlayAndSignal")
        .Method<&GameSoundPlayer::PlayEndMusic>("PlayEndMusic")
        .Method<&GameSoundPlayer::OnEnable>("OnEnable")
        .Method<&GameSoundPlayer::OnDisable>("OnDisable");
}

#pragma once
// The scene's sound effects by numeric id over its configured audio sources,
// and the sounds the piece animator's events call for (the score counts and
// the landing signal).
#include "Game/GameCommon.h"
#include "Platform/ScriptRuntime/Iterator.h"
#include "ScriptAPI/CoreModule/MonoBehaviour.h"

namespace SedgeEngine
{
struct AudioSource;
}

struct GameSoundPlayer : SedgeEngine::MonoBehaviour
{
    SedgeEngine::AudioSource *source0, *source1, *source2, *source3, *source4, *source5, *source6, *source7, *source8, *source9,
        *source10, *source11, *source12, *source13, *source14, *source15, *source16;
    // The configured source at a slot (0-16).
    SedgeEngine::AudioSource* Source(int32_t slot);

    // Raised when the landing sound (source 6) has played its whole clip.
    static inline Game::StaticEvent<System::Action<>> ClipFinished;

    void Play(int32_t id);
    // Ids 14 and 15 start their sources after the delay (a negative one counts
    // as 0); ids 0-12 play at once.
    void PlayDelayed(int32_t id, float delay);
    void Stop(int32_t id);
    void PlaySource15();
    void PlaySource16();
    // Plays source 6 and raises ClipFinished when its clip has played.
    void PlayAndSignal();
    // The two-part end music: source 13, then source 14 starting 1.5 s before
    // the first part's clip ends.
    void PlayEndMusic();

    static constexpr float kEndMusicOverlap = 1.5f;
    void OnEnable();
    void OnDisable();

    // The source a sound id plays or stops, -1 for none: ids 0-12 are their own
    // sources; 13 only stops the end music's second part (source 14); 14 and 15
    // play sources 15 and 16.
    static int32_t SourceToPlay(int32_t id);
    static int32_t SourceToStop(int32_t id);
};

// The sound player's two-step sequences: play a source and wait (its clip's
// length, less an overlap), then signal ClipFinished or play a second source.
struct SoundSequenceRoutine : System::Object, System::Collections::IEnumerator
{
    SedgeEngine::AudioSource* first;
    SedgeEngine::AudioSource* second; // null: signal ClipFinished instead
    float overlap;
    int32_t step;
    System::Object* current;

    SoundSequenceRoutine(SedgeEngine::AudioSource* first, SedgeEngine::AudioSource* second, float overlap);

    bool MoveNext() override;
    System::Object* get_Current() override { return current; }
    void Reset() override;
};

void RegisterGameSoundPlayer(sr::Image* image);

#pragma once
// The scene's sound effects by numeric id over its configured audio sources,
// and the sounds the piece animator's events call for (the score counts and
// the landing signal).
#include "Game/GameCommon.h"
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
    void Stop(int32_t id);
    // Plays source 6 and raises ClipFinished when its clip has played.
    void PlayAndSignal();
    void OnEnable();
    void OnDisable();

    // The source a sound id plays or stops, -1 for none: ids 0-12 are their own
    // sources; 13 only stops the end music's second part (source 14); 14 and 15
    // play sources 15 and 16.
    static int32_t SourceToPlay(int32_t id);
    static int32_t SourceToStop(int32_t id);
};

void RegisterGameSoundPlayer(sr::Image* image);

#pragma once
// Canned animations of the match screen and the stage map: the crown's move,
// token flights, card pulses, pops, score counts, score bars and a floating
// score delta; and the five events telling the scene and the sound player when
// they end and which counting sound to play.
#include "Game/GameCommon.h"
#include "Platform/ScriptRuntime/Iterator.h"
#include "ScriptAPI/CoreModule/Vector.h"

namespace SedgeEngine
{
struct GameObject;
struct MonoBehaviour;
struct TextMesh;
struct Coroutine;
}

struct PieceAnimator
{
    static inline float popTime = 0.0f;
    static constexpr int32_t countStepUp = 1;
    static constexpr int32_t countStepDown = -1;
    static constexpr float countTick = 0.01f;
    // Sizes a score display to its digits, so that its ring holds it.
    static void FitScore(SedgeEngine::TextMesh* display);
    static constexpr SedgeEngine::Vector3 crownPopScale{2.0f, 2.0f, 1.0f};
    static constexpr SedgeEngine::Vector3 tokenFlightScale{0.5f, 0.5f, 1.0f};
    static constexpr SedgeEngine::Vector3 pulseScale{1.06f, 1.06f, 1.0f};

    // Counting sounds by colour and direction.
    static constexpr int32_t kSoundCountUp[2] = {9, 11};
    static constexpr int32_t kSoundCountDown[2] = {10, 12};

    static inline Game::StaticEvent<System::Action<>> TokenLanded;
    static inline Game::StaticEvent<System::Action<int32_t>> CountStarted;
    static inline Game::StaticEvent<System::Action<int32_t>> CountFinished;
    // Score counts begun and not yet finished whose display still exists (a count
    // steps once a frame at most, so a high score takes hundreds of frames to
    // show); a count cut off with its scene is not counted.
    static int32_t CountsRunning();
    static inline Game::StaticEvent<System::Action<>> CrownMoved;
    static inline Game::StaticEvent<System::Action<>> ScoreFloatDone;

    static void MoveCrown(SedgeEngine::GameObject* crown, float x, float y, float z);
    static void FlyToken(SedgeEngine::GameObject* token, float x, float y, float z);
    static void Pulse(SedgeEngine::GameObject* cardObject);
    static void PulseOnce(SedgeEngine::GameObject* target);
    // Where PopWithLabels slides its labels: above and below the target.
    static constexpr float kLabelAboveRise = 2.2f;
    static constexpr float kLabelBelowDrop = 2.43f;
    static void PopWithLabels(SedgeEngine::GameObject* target, SedgeEngine::GameObject* above, SedgeEngine::GameObject* below,
                              SedgeEngine::GameObject* soundObject, float sx, float sy, float sz, float time, float delay);
    static void PopScale(SedgeEngine::GameObject* target, float sx, float sy, float sz, float time, float delay);
    static SedgeEngine::Coroutine* StartScoreCount(SedgeEngine::MonoBehaviour* host, SedgeEngine::TextMesh* display, int32_t target,
                                                   int32_t colour);
    static void SetScoreBars(SedgeEngine::GameObject* barA, SedgeEngine::GameObject* barB, int32_t scoreA, int32_t scoreB);
    static void FloatScoreDelta(SedgeEngine::GameObject* floater, SedgeEngine::TextMesh* display, int32_t newScore,
                                SedgeEngine::GameObject* anchor);

    // The x-scale of a score bar: a share of 70 over a floor of 25, so two bars sum to 120.
    static float ScoreBarWidth(int32_t mine, int32_t theirs)
    {
        return static_cast<float>(mine) / static_cast<float>(mine + theirs) * 70.0f + 25.0f;
    }
    // A display's text as a decimal integer; a text that is not one reads as 0.
    static int32_t ParseScore(System::String* text);
};

// Counts a score display one step at a time towards its target.
struct ScoreCountRoutine : System::Object, System::Collections::IEnumerator
{
    SedgeEngine::TextMesh* display;
    int32_t target;
    int32_t colour;
    int32_t value;
    int32_t step;
    int32_t soundId;
    int32_t phase; // 0 before the start, 1 waiting for a tick, 2 done
    System::Object* current;
    // The newest count of a display is the one that writes it: an older one
    // still counting towards an older score ends at its next tick.
    uint64_t serial;

    ScoreCountRoutine(SedgeEngine::TextMesh* display, int32_t target, int32_t colour);

    bool MoveNext() override;
    System::Object* get_Current() override { return current; }
    void Reset() override;

private:
    bool CheckDone();
};

void RegisterPieceAnimator(sr::Image* image);

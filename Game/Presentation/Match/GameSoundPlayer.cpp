#include "Game/Presentation/Match/GameSoundPlayer.h"

#include "Game/Presentation/Match/PieceAnimator.h"
#include "Platform/ScriptRuntime/Iterator.h"
#include "ScriptAPI/AudioModule/Audio.h"
#include "ScriptAPI/CoreModule/YieldInstructions.h"

namespace
{
using SourceField = SedgeEngine::AudioSource* GameSoundPlayer::*;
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

SedgeEngine::AudioSource* GameSoundPlayer::Source(int32_t slot)
{
    return this->*kSources[slot];
}

int32_t GameSoundPlayer::SourceToPlay(int32_t id)
{
    if (id >= 0 && id <= 12)
        return id;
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

void GameSoundPlayer::Play(int32_t id)
{
    const int32_t slot = SourceToPlay(id);
    if (slot >= 0)
        SedgeEngine::AudioSource::PlayHelper(sr::Ref<SedgeEngine::AudioSource>(Source(slot)), 0);
}

void GameSoundPlayer::Stop(int32_t id)
{
    const int32_t slot = SourceToStop(id);
    if (slot >= 0)
        sr::Ref<SedgeEngine::AudioSource>(Source(slot))->Stop();
}

namespace
{
sr::Iterator PlayAndSignalRoutine(SedgeEngine::AudioSource* source)
{
    SedgeEngine::AudioSource::PlayHelper(source, 0);
    co_yield sr::New<SedgeEngine::WaitForSeconds>(sr::Ref<SedgeEngine::AudioClip>(source->get_clip())->get_length());
    GameSoundPlayer::ClipFinished.Raise();
}
}

void GameSoundPlayer::PlayAndSignal()
{
    StartCoroutine(static_cast<System::Collections::IEnumerator*>(PlayAndSignalRoutine(sr::Ref<SedgeEngine::AudioSource>(source6))));
}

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
    auto builder = sr::DefineClass<GameSoundPlayer, SedgeEngine::MonoBehaviour>(image, "", "GameSoundPlayer");
    for (int32_t i = 0; i < 17; ++i)
        builder.Field(kSourceNames[i], kSources[i]);
    builder.Method<&GameSoundPlayer::Play>("Play", {"id"})
        .Method<&GameSoundPlayer::Stop>("Stop", {"id"})
        .Method<&GameSoundPlayer::PlayAndSignal>("PlayAndSignal")
        .Method<&GameSoundPlayer::OnEnable>("OnEnable")
        .Method<&GameSoundPlayer::OnDisable>("OnDisable");
}

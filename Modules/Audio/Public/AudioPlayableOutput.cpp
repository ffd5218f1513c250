/*
 * Walks a playable graph from an output's source and releases the channel groups its audio
 * playables own, inputs before the node that mixes them. One walk record is shared by the whole
 * recursion.
 */
#include "Modules/Audio/Public/AudioPlayableOutput.h"

#include "Modules/Audio/Public/AudioManager.h"

namespace
{
void Visit(AudioPlayableVisit& walk, AudioWalkPlayable* playable, int inputIndex)
{
    if (!playable)
        return;
    walk.current = playable;
    walk.inputIndex = inputIndex;
    const bool audio = playable->IsAudioPlayable();
    if (audio)
        playable->PrepareAudioVisit(walk);
    const int count = playable->GetInputCount();
    // The index selects an input of the first node only; deeper calls pass -1. With three inputs,
    // 1 visits one input, while 3 or -1 visits all.
    if (inputIndex >= 0 && inputIndex < count)
        Visit(walk, playable->GetInput(inputIndex), -1);
    else
        for (int i = 0; i < count; ++i)
            Visit(walk, playable->GetInput(i), -1);
    if (!audio)
        return;
    // Reached again through another path, the group is already gone.
    if (playable->m_OwnsChannelGroup && playable->m_ChannelGroup && GetAudioManagerPtr())
    {
        const int result = playable->m_ChannelGroup->release();
        if (result != SoundKit::kOK)
            ReportFMODCall(result, "Modules/Audio/Public/Director/AudioPlayable", __LINE__, "curr->m_ChannelGroup->release()");
    }
    // Forgotten even when not owned or when the release failed.
    playable->m_ChannelGroup = nullptr;
    playable->m_OwnsChannelGroup = false;
}
}

void ReleasePlayableOutputGroups(AudioPlayableOutput& output, int inputIndex)
{
    if (!output.sourcePlayable)
        return;
    AudioPlayableVisit walk;
    AudioManager* manager = GetAudioManagerPtr();
    walk.system = manager ? manager->GetFMODSystem() : nullptr;
    Visit(walk, output.sourcePlayable, inputIndex);
    output.groupsReleased = true;
}

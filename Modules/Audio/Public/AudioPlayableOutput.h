#pragma once
// The audio outputs of playable graphs as the audio manager lists them, and
// the walk that releases the channel groups their audio playables own when the
// kit closes. The playable runtime supplies the nodes.
#include "Platform/SoundKit/SoundKit.h"

class AudioWalkPlayable;

// Where a walk stands: the kit (null when the sound system is gone) and the
// node it visits with the input asked for (-1 for all).
struct AudioPlayableVisit
{
    SoundKit::System* system = nullptr;
    AudioWalkPlayable* current = nullptr;
    int inputIndex = -1;
};

// What the walk needs of a playable.
class AudioWalkPlayable
{
public:
    virtual ~AudioWalkPlayable() = default;
    virtual bool IsAudioPlayable() const = 0;
    virtual int GetInputCount() const = 0;
    virtual AudioWalkPlayable* GetInput(int index) const = 0;
    // Audio playables see the walk before their inputs are visited.
    virtual void PrepareAudioVisit(const AudioPlayableVisit&) {}

    SoundKit::ChannelGroup* m_ChannelGroup = nullptr;
    bool m_OwnsChannelGroup = false;
};

struct AudioPlayableOutput
{
    AudioWalkPlayable* sourcePlayable = nullptr; // null when none or destroyed
    bool groupsReleased = false;
};

// Visits the output's source playable and its inputs depth first, releasing
// every group an audio playable owns; an output without a source is left as it is.
void ReleasePlayableOutputGroups(AudioPlayableOutput& output, int inputIndex = -1);

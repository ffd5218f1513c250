#pragma once
// The playable handles scripts hold: validity and the script type of the
// playable behind a handle. A playable's node keeps its current version (bit 0
// clear); a handle made for an earlier version, or for no node, is invalid.
#include <cstdint>

namespace sr
{
struct Class;
}

struct PlayableNode
{
    uint32_t version = 0;
    // The playable's script class (a behaviour's, or the playable struct's).
    sr::Class* scriptClass = nullptr;
};

// SedgeEngine.Playables.PlayableHandle as scripts pass it.
struct HPlayable
{
    PlayableNode* node;
    uint32_t version;
};

// The fixed handle that stands for no playable at all.
HPlayable GetNullPlayableHandle();
bool IsPlayableHandleValid(const HPlayable& handle);

void RegisterBindings_SedgeEngine_Playables_PlayableHandle();

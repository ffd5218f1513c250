#pragma once
// Versioned handles of the director's objects. A handle stays safe to test after
// its object is gone: the node outlives the object in a free pool, and every
// invalidation adds 2 to the node's version.
#include <cstdint>

#include "Runtime/Threads/AtomicNode.h"

class Playable;
class PlayableOutput;
class PlayableGraph;

struct HandleNode
{
    AtomicNode link;       // used while the node waits in its pool
    uint32_t version = 0;
    void* object = nullptr;

    void Invalidate()
    {
        version += 2;
        object = nullptr;
    }
};

template<class T>
struct HDirectorHandle
{
    HandleNode* node = nullptr;
    uint32_t version = 0;

    // The lowest bit of a handle's version never takes part in the comparison.
    bool IsValid() const { return node != nullptr && node->version == (version & ~1u); }
    T* Resolve() const { return IsValid() ? static_cast<T*>(node->object) : nullptr; }

    friend bool operator==(const HDirectorHandle& a, const HDirectorHandle& b)
    {
        return a.node == b.node && a.version == b.version;
    }
    static HDirectorHandle Null() { return HDirectorHandle(); }
};

typedef HDirectorHandle<Playable> HPlayable;
typedef HDirectorHandle<PlayableOutput> HPlayableOutput;
typedef HDirectorHandle<PlayableGraph> HPlayableGraph;

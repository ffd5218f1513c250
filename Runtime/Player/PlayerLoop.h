#pragma once
// The player loop: the schedule of one frame, a tree of 7 phases holding 110
// systems kept as one flat array in depth-first pre-order. Every native system
// node holds the address of its slot in the slot table, so a module may fill or
// clear its slot at any time; the walk calls whatever the slot holds. The
// FixedUpdate phase repeats while the time manager has a fixed step due. Main
// thread only.
#include <cstdint>

#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Misc/PlayerState.h"
#include "Runtime/Modules/PlayerLoopSystemTypes.h"
#include "Runtime/Scripting/ManagedObjectHandle.h"

namespace sr
{
struct Method;
}

struct LoopNode
{
    uint64_t descendantCount = 0;
    ScriptingClassPtr systemType = nullptr;
    ManagedObjectHandle scriptTarget;
    const sr::Method* scriptMethod = nullptr;
    PlayerLoopUpdateFunction* updateSlot = nullptr;
    bool (*repeatCondition)() = nullptr;

    LoopNode() = default;
    LoopNode(const LoopNode& other) = default;
    LoopNode& operator=(const LoopNode& other) = default;
    ~LoopNode();
};

typedef dynamic_array<LoopNode> PlayerLoopArray;

// One frame: the walk of the current loop between the time manager's frame events.
void PlayerLoop();
void BuildDefaultLoop();
// Empties both replacement buffers and makes the default loop pending.
void RestoreDefaultLoop();
void ReleaseLoops();
bool FixedUpdateCondition();
// The player's own systems (44 slots and the before-render hook).
void RegisterPlayerLoopCallbacks();

// The default loop (empty until the first frame built it).
const PlayerLoopArray& GetDefaultPlayerLoop();
// The buffer a replacement loop is built into: the one not in use.
PlayerLoopArray& GetPlayerLoopReplacementBuffer();
// The root that becomes current at the start of the next frame.
void SetPendingPlayerLoop(LoopNode* root);
LoopNode* GetCurrentPlayerLoop();
int GetPlayerLoopBufferIndex();

// Work whose owners are not part of this build waits in these queues for the
// systems that drain them.
// A message sent by name to a game object found by name, delivered at
// PostLateUpdate/ProcessWebSendMessages.
void QueueWebSendMessage(const char* gameObjectName, const char* methodName, const char* argument);

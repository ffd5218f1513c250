#pragma once
// The fixed, ordered table of the 110 systems of the default player loop: for each
// system its script class (the system type) and the cell that holds its native update
// function. The order is the order in which the default loop runs the systems.
// Loop nodes point at their update-function cell, so a function stored after the
// loop was built still runs.
#include <cstddef>

#include "Runtime/Core/ScriptingTypes.h"

typedef void (*PlayerLoopUpdateFunction)();

enum
{
    kPlayerLoopPhaseCount = 7,
    kPlayerLoopSystemCount = 110,
};

struct PlayerLoopPhase
{
    const char* name;     // the phase's script class, e.g. "EarlyUpdate"
    int firstSystem;      // index of its first system
    int systemCount;
};

// Functions that modules fill and specific player systems call, each only when filled.
struct PlayerLoopHooks
{
    PlayerLoopUpdateFunction CanvasUpdateHook1;
    PlayerLoopUpdateFunction CanvasUpdateHook2;
    PlayerLoopUpdateFunction CanvasGeometryHook2;
    PlayerLoopUpdateFunction CanvasGeometryHook1;
    void (*CanvasOverlayHook)(int displayIndex);
    void (*ImmediateGuiRenderHook)(int displayIndex);
    PlayerLoopUpdateFunction FrameStartHookXR;
    PlayerLoopUpdateFunction FrameStartHookA;
    PlayerLoopUpdateFunction FrameStartHookB;
    PlayerLoopUpdateFunction BeforeRenderHook;
    PlayerLoopUpdateFunction FrameCompleteHookXR;
    PlayerLoopUpdateFunction PostPresentHookXR;
    PlayerLoopUpdateFunction CachedDataCleanupHook;
    // After the scripts' Update and after their LateUpdate (the graphics device's sync points).
    PlayerLoopUpdateFunction afterScriptUpdateHook;
    PlayerLoopUpdateFunction afterScriptLateUpdateHook;
};

struct PlayerLoopSystemTable
{
    ScriptingClassPtr systemTypes[kPlayerLoopSystemCount];
    PlayerLoopUpdateFunction updateFunctions[kPlayerLoopSystemCount];
    PlayerLoopHooks hooks;
};

// The player's table (zero at load).
PlayerLoopSystemTable& GetPlayerLoopSystemTable();

// The seven phases in run order.
const PlayerLoopPhase* GetPlayerLoopPhases();

// Nested script class name of system i ("EarlyUpdate/ClearLines"), in the namespace
// "SedgeEngine.Experimental.PlayerLoop" of "SedgeEngine.CoreModule.dll".
const char* GetPlayerLoopSystemClassName(int index);
// Index of a system by its nested name; -1 when there is none.
int FindPlayerLoopSystemIndex(const char* nestedName);
// The update slot of a system of the player's table, by nested name; null when there is none.
PlayerLoopUpdateFunction* GetPlayerLoopSlot(const char* nestedName);

// Handle of a player-loop class by nested name, from the core script class table
// (null when the script runtime could not resolve it). Installed by the scripting
// bridge; without it every type stays null.
typedef ScriptingClassPtr (*PlayerLoopClassLookup)(const char* nestedName);
void SetPlayerLoopClassLookup(PlayerLoopClassLookup lookup);

// Writes the 110 system types in order; leaves the update functions untouched.
void InitializePlayerLoopSystemTypes(PlayerLoopSystemTable& table);

/*
 * Keeps one SplatState, with its shader property ids, tag ids and working arrays, alive from
 * start-up to shutdown. A static registration object hands the create and destroy callbacks to the
 * runtime, and GetSplatState returns whatever pointer they have left.
 */
#include "Modules/Terrain/Public/TerrainStartup.h"

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Shaders/ShaderImpl/ShaderTags.h"
#include "Runtime/Utilities/RegisterRuntimeInitializeAndCleanup.h"

namespace
{
SplatState* s_Splat = nullptr;

void CreateSplatState(void*)
{
    s_Splat = SEDGE_NEW(SplatState, kMemTerrain)();
}

void DestroySplatState(void*)
{
    if (s_Splat != nullptr)
        SEDGE_DELETE(s_Splat, kMemTerrain);
    // Cleared so that the getter returns null instead of a deleted object.
    s_Splat = nullptr;
}

RegisterRuntimeInitializeAndCleanup s_SplatAtStart(&CreateSplatState, &DestroySplatState, 1);
}

// Each of the fourteen arrays is given its memory label by position; the fourth uses
// kMemDynamicArray and the others kMemTerrain.
SplatState::SplatState()
    : control("_Control"),
      arrays{dynamic_array<int32_t>(kMemTerrain), dynamic_array<int32_t>(kMemTerrain), dynamic_array<int32_t>(kMemTerrain),
          dynamic_array<int32_t>(kMemDynamicArray), dynamic_array<int32_t>(kMemTerrain), dynamic_array<int32_t>(kMemTerrain),
          dynamic_array<int32_t>(kMemTerrain), dynamic_array<int32_t>(kMemTerrain), dynamic_array<int32_t>(kMemTerrain),
          dynamic_array<int32_t>(kMemTerrain), dynamic_array<int32_t>(kMemTerrain), dynamic_array<int32_t>(kMemTerrain),
          dynamic_array<int32_t>(kMemTerrain), dynamic_array<int32_t>(kMemTerrain)},
      dstBlend("_DstBlend"),
      splatCountTag(ShaderTags::GetTagID("SplatCount")),
      nameTag(ShaderTags::GetTagID("Name")),
      formatTag(ShaderTags::GetTagID("Format")),
      sizeTag(ShaderTags::GetTagID("Size"))
{
}

SplatState* GetSplatState()
{
    return s_Splat;
}

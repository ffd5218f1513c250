/*
 * Owns the effect module's static objects and hands out the shared ones through three accessors.
 * The descriptor and the system defaults go out by const reference, so callers share one instance,
 * while an event name is returned as a copy. The objects are built during static initialization,
 * so static initializers in other source files can't count on finding them ready.
 */
#include "Modules/VFX/VFXStaticData.h"

#include "Runtime/Profiler/ProfilerMarker.h"

namespace
{
VFXCPUBufferDesc s_DefaultCPUBufferDesc;
VFXSystemDefaults s_SystemDefaults;

FastPropertyName s_OnPlay("OnPlay");
FastPropertyName s_OnStop("OnStop");
// Further ids of the effect runtime, never bound here.
[[gnu::used]] FastPropertyName s_Unbound[3];

// Nothing here reads the table; its markers are found by walking the profiler's global list.
NativeProfilerMarker s_Markers[] = {
    {28, "VFX.MeshSystem.Render", 8},
    {28, "VFX.ParticleSystem.Init", 8},
    {28, "VFX.ParticleSystem.Update", 8},
    {28, "VFX.ParticleSystem.PerStripUpdate", 8},
    {28, "VFX.ParticleSystem.RenderPoint", 8},
    {28, "VFX.ParticleSystem.RenderPointIndirect", 8},
    {28, "VFX.ParticleSystem.RenderLine", 8},
    {28, "VFX.ParticleSystem.RenderLineIndirect", 8},
    {28, "VFX.ParticleSystem.RenderTriangle", 8},
    {28, "VFX.ParticleSystem.RenderTriangleIndirect", 8},
    {28, "VFX.ParticleSystem.RenderQuad", 8},
    {28, "VFX.ParticleSystem.RenderQuadIndirect", 8},
    {28, "VFX.ParticleSystem.RenderOctagon", 8},
    {28, "VFX.ParticleSystem.RenderOctagonIndirect", 8},
    {28, "VFX.ParticleSystem.RenderHexahedron", 8},
    {28, "VFX.ParticleSystem.RenderHexahedronIndirect", 8},
    {28, "VFX.ParticleSystem.RenderMesh", 8},
    {28, "VFX.ParticleSystem.RenderMeshIndirect", 8},
};
// The marker object file's own ids stay unset too.
[[gnu::used]] FastPropertyName s_MarkerFileUnbound[13];
}

const VFXCPUBufferDesc& GetDefaultVFXCPUBufferDesc()
{
    return s_DefaultCPUBufferDesc;
}

const VFXSystemDefaults& GetVFXSystemDefaults()
{
    return s_SystemDefaults;
}

FastPropertyName GetVFXEventName(int which)
{
    // Only 0 selects OnPlay; 1, but also 2 or -1, gives OnStop.
    return which == 0 ? s_OnPlay : s_OnStop;
}

#pragma once
// For every visible renderer of a camera: the lights that may light it, ranked
// by importance, and the reflection probes whose volume it overlaps. Each list
// is built by jobs over disjoint renderer ranges into per-job lists; a
// completion step concatenates them into one array with an offset table.
#include <cstdint>

#include "Runtime/Camera/LightCulling.h"
#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Geometry/AABB.h"
#include "Runtime/Jobs/JobQueue.h"

struct RenderNode;

struct PerObjectLightEntry
{
    uint32_t lightIndex;  // index into the active lights
    float score;
};

enum : uint32_t
{
    kPerObjectLightSecondGroupBit = 0x80000000u,  // the list holds a fading (second-group) light
    kPerObjectLightOffsetMask = 0x7FFFFFFFu,
};

// Renderer i's lights are entries [offsets[i] & mask, offsets[i + 1] & mask).
struct PerObjectLightCullingOutput
{
    JobFence fence;
    dynamic_array<PerObjectLightEntry> lights = dynamic_array<PerObjectLightEntry>(kMemTempJobAlloc);
    dynamic_array<uint32_t> offsets = dynamic_array<uint32_t>(kMemTempJobAlloc);
};

struct ReflectionProbeCullingOutput
{
    JobFence fence;
    dynamic_array<uint32_t> probes = dynamic_array<uint32_t>(kMemTempJobAlloc);
    dynamic_array<uint32_t> offsets = dynamic_array<uint32_t>(kMemTempJobAlloc);
};

// One reflection probe as the lists see it.
struct ReflectionProbeCullingInfo
{
    int64_t identifier;
    AABB bounds;
};

// The visible renderers: their prepared nodes and, per node, the renderer's
// reflection probe identifier (0xFFFF none; the array may be null).
struct PerObjectCullingNodes
{
    const RenderNode* nodes = nullptr;
    uint32_t count = 0;
    const uint16_t* reflectionProbeIDs = nullptr;
};

// The lights' inputs stay read-only until the output's fence completes.
void SchedulePerObjectLightCulling(int32_t renderPath, const PerObjectCullingNodes& nodes, const ActiveLights& lights,
    PerObjectLightCullingOutput& output);
void SchedulePerObjectReflectionProbeCulling(const PerObjectCullingNodes& nodes, const ReflectionProbeCullingInfo* probes,
    uint32_t probeCount, ReflectionProbeCullingOutput& output);

// Importance of a light for a renderer whose world box has centre `centre`.
float ComputePerObjectLightScore(const ActiveLight& light, const Vector3f& centre);
// Whether renderer bits need a light list under a render path (exposed for tests).
bool RenderNodeNeedsLights(int32_t renderPath, const RenderNode& node, const ActiveLights& lights);

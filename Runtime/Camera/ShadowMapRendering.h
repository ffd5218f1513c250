#pragma once
// Drawing a prepared shadow map: the light's globals, then per split (cascade
// tile, cube face or the spot view) the casters' shadow-caster passes sorted by
// a 64-bit key and drawn, in render jobs of the device, through the render loops'
// node batcher into a temporary depth texture. Also the cascade globals and
// shadow keyword reset the render loops use for receivers.
#include <cstdint>

#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Shaders/ShaderPassContext.h"

class GfxDevice;
class RenderNodeQueue;
class RenderTexture;
class Shader;
class ShadowMapJobHeader;
class SharedMaterialData;
struct RenderNode;
struct ShaderPassContext;

// One shadow-caster pass of a caster: a material slot whose shader has one.
struct ShadowCasterPassEntry
{
    SharedMaterialData* material = nullptr;
    Shader* shader = nullptr;
    int32_t subShaderIndex = 0;
    int32_t subMesh = 0;
};

// A caster's node and its run of pass entries [firstPass, endPass).
struct ShadowCasterRange
{
    uint32_t nodeIndex = 0;
    uint32_t firstPass = 0;
    uint32_t endPass = 0;
};

// The casters of one shadow map: bit s of a caster's mask draws it into split s.
struct ShadowCasterDrawList
{
    dynamic_array<ShadowCasterRange> casters;
    dynamic_array<uint8_t> splitMasks;
    dynamic_array<ShadowCasterPassEntry> passes;
};

// Adds the node as a caster with a pass entry per material slot that has a
// shadow-caster pass; a node without any is not added. False when not added.
bool CollectShadowCasterPasses(const RenderNodeQueue& queue, uint32_t nodeIndex, uint8_t splitMask,
    ShadowCasterDrawList& list);

// Depth (or static-batch sub-mesh), sub-mesh, type key, winding, material, two-sided.
uint64_t MakeShadowCasterSortKey(const RenderNode& node, const ShadowCasterPassEntry& entry,
    const Matrix4x4f& splitViewProjection);

struct ShadowCasterSortKey
{
    uint64_t key;
    int32_t nodeIndex;
    int32_t passIndex;
};
// Ascending by key.
void SortShadowCasterKeys(ShadowCasterSortKey* keys, int32_t count);

// One key per pass entry of the caster.
void AddShadowCasterSortKeys(const RenderNode& node, uint32_t nodeIndex, const ShadowCasterRange& range,
    const ShadowCasterDrawList& list, const Matrix4x4f& splitViewProjection, dynamic_array<ShadowCasterSortKey>& keys);
// Draws a run of casters of split `split` (those whose mask has its bit) with the
// current view, projection, viewport and "sedge_LightShadowBias" through `device`.
void RenderShadowCasters(GfxDevice& device, int32_t split, const Matrix4x4f& splitViewProjection,
    ShaderPassContext& context, const ShadowCasterRange* casters, const uint8_t* splitMasks, int32_t casterCount,
    const ShadowCasterDrawList& list, RenderNodeQueue& queue, bool dynamicBatching);

// One render job of a split of a shadow map: its run of the casters and a copy
// of the caller's pass context.
struct ShadowMapJobHeaderScratch : GfxDeviceAsyncCommand::ArgScratch
{
    explicit ShadowMapJobHeaderScratch(const ShaderPassContext& context);
    ShaderPassContext passContext;
    const ShadowCasterRange* casters = nullptr;
    const uint8_t* splitMasks = nullptr;
    int32_t casterCount = 0;
    bool dynamicBatching = true;
    int32_t splitIndex = 0;
    Matrix4x4f splitViewProjection;
};

// Renders the header's map (waiting for its preparation job) into a temporary
// texture named "Shadowmap", or null when none can be made. The caller releases
// it through the render buffer manager. Device state changed here is restored,
// except the render target, viewport and projection.
RenderTexture* RenderShadowMap(ShadowMapJobHeader& header, const ShadowCasterDrawList& list, RenderNodeQueue& queue,
    ShaderPassContext& context, uint32_t setActiveFlags);

// Depth mode 2 only on the renderers that support it; 1 elsewhere.
int32_t ResolveShadowMapDepthMode(int32_t depthMode, int32_t renderer);

void SetShadowCascadeShaderGlobals(const Matrix4x4f worldToShadow[4], int32_t cascadeCount,
    const float splitDistances[5], const Vector4f splitSpheres[4], ShaderPassContext& context);
// Clears "SHADOWS_DEPTH" to "SHADOWS_SINGLE_CASCADE".
void DisableShadowKeywords(ShaderPassContext& context);

#pragma once
// Two small loops that draw a camera's objects with a shader other than their
// forward passes: the depth pass (every opaque object with the shadow-caster
// pass of its shader or of a replacement shader) and the replacement pass (every
// object with all passes of the replacement subshader its tag selects). Each
// takes a render-object list or the whole node queue.
#include <cstdint>

#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Math/Matrix4x4.h"

class RenderNodeQueue;
class RenderTexture;
class Shader;
class SharedMaterialData;
struct SharedRendererScene;
struct RenderNode;
struct RenderObject;
struct ShaderPass;
struct ShaderPassContext;

struct ReplacementPair
{
    const Shader* shader = nullptr;  // none: objects keep their own shaders
    int32_t tagNameID = 0;
};

struct DepthItem
{
    uint64_t sortKey = 0;
    uint32_t nodeIndex = 0;
    int32_t subShaderIndex = 0;
    const Shader* shader = nullptr;
    int32_t materialSlot = 0;
};

struct ReplacementItem
{
    uint64_t sortKey = 0;
    uint32_t nodeIndex = 0;
    int32_t subShaderIndex = 0;
    const Shader* shader = nullptr;
    int32_t materialSlot = 0;
    uint32_t sortingFingerprint = 0x80008000u;
    uint32_t sortingGroup = 0xFFFFF000u;
    uint16_t batchOrder = 0;
};

// Type sort key, static-batch first sub-mesh, material ID >> 1, the distance's
// top 10 bits, the static batch's type key (all ones unbatched) and the subshader.
uint64_t MakeDepthSortKey(const RenderNode& node, int32_t materialInstanceID, int32_t subShader, float distance);
bool DepthItemLess(const DepthItem& a, const DepthItem& b);
bool ReplacementItemLess(const ReplacementItem& a, const ReplacementItem& b);
// min(suggested, n / 256 + 1) jobs.
uint32_t DepthPassJobCount(uint32_t itemCount, uint32_t suggestedJobs);

// Items; exposed for tests. The depth items skip queues above 2500 and objects without a shadow caster.
void BuildDepthItemsForObjects(const RenderNodeQueue& queue, const dynamic_array<RenderObject>& objects,
    const ReplacementPair& replacement, dynamic_array<DepthItem>& items);
void BuildDepthItemsForQueue(const RenderNodeQueue& queue, const Matrix4x4f& worldToCamera,
    const ReplacementPair& replacement, dynamic_array<DepthItem>& items);
void BuildReplacementItemsForObjects(const RenderNodeQueue& queue, const dynamic_array<RenderObject>& objects,
    const ReplacementPair& replacement, dynamic_array<ReplacementItem>& items);
void BuildReplacementItemsForQueue(const RenderNodeQueue& queue, const Matrix4x4f& worldToCamera,
    const ReplacementPair& replacement, dynamic_array<ReplacementItem>& items);

// The passes hold a reference to the shared cull data (its node queue) until the
// device has run their render jobs; the items are sorted in a job first.
// flags bit 0 switches dynamic batching off.
void RenderDepthPassForObjects(const dynamic_array<RenderObject>& renderObjects, SharedRendererScene& sharedCullData,
    const Matrix4x4f& worldToCamera, const ReplacementPair& replacementPair, uint32_t flags,
    ShaderPassContext& passContext);
void RenderDepthPassForQueue(SharedRendererScene& sharedCullData, const Matrix4x4f& worldToCamera,
    const ReplacementPair& replacementPair, uint32_t flags, ShaderPassContext& passContext);
void RenderReplacementPassForObjects(const dynamic_array<RenderObject>& renderObjects,
    SharedRendererScene& sharedCullData, const Matrix4x4f& worldToCamera, const Shader* replacementShader,
    const char* tagName, ShaderPassContext& passContext);
void RenderReplacementPassForQueue(SharedRendererScene& sharedCullData, const Matrix4x4f& worldToCamera,
    const Shader* replacementShader, const char* tagName, ShaderPassContext& passContext);

// Turns the deferred G-buffer into the camera's depth-normals texture (the camera
// stack's built-in temporary 4) and publishes it; null when the combine shader is
// missing (looked up again next time) or no camera stack is rendering.
RenderTexture* CombineDepthNormalsTexture();
// Forgets the combine material (shutdown).
void ClearCombineDepthNormalsMaterial();

#pragma once
// What the render loops hand a render node type's batch callback: runs of nodes
// that share a material pass, with the pass's batching settings, and the default
// light-probe coefficients the loops keep for draws that bring none.
#include <cstdint>

#include "Runtime/Camera/RenderNode.h"

class InstancingBatcher;
class ShaderGpuProgram;

// One node of a batch (16 bytes). In an instanced batch each instance takes
// `stride` consecutive entries: this one, then float4 values the loop stored
// beside it (probe coefficients, occlusion, lightmap scale-offsets).
struct RenderNodeBatchEntry
{
    uint32_t nodeIndex = 0;
    int32_t subMeshIndex = 0;
    uint32_t reserved[2] = {0, 0};
    const float* AsFloat4() const { return reinterpret_cast<const float*>(this); }
    float* AsFloat4() { return reinterpret_cast<float*>(this); }
};
static_assert(sizeof(RenderNodeBatchEntry) == 16, "batch entries are 16 bytes");

struct RenderNodeBatchSettings
{
    bool dynamicBatching = false;
    InstancingBatcher* instancing = nullptr;  // the pass's batcher when it is drawn instanced
};

struct RenderNodeBatch
{
    const RenderNodeBatchEntry* entries = nullptr;
    uint32_t count = 0;  // entries, not instances
    RenderNodeBatchSettings settings;
};

class GfxDevice;
class Shader;
class SharedMaterialData;
struct ShaderPass;
struct ShaderPassContext;

// Draws render nodes for the render loops: a job applies a pass once, then hands
// the nodes to draw with it one by one; consecutive nodes that can share a draw
// are collected into a run for their batch callback, others are drawn alone
// through their single-draw callback. Jobs flush before they change the pass,
// per-object built-ins or sheets, and at their end. Lives on the job's stack.
class RenderNodeBatcher
{
public:
    RenderNodeBatcher();
    ~RenderNodeBatcher();
    RenderNodeBatcher(const RenderNodeBatcher&) = delete;
    RenderNodeBatcher& operator=(const RenderNodeBatcher&) = delete;
    // Instancing is taken only when allowed, not drawing singly and the device can draw instanced.
    void Init(GfxDevice& device, RenderNodeQueue& queue, bool dynamicBatching, bool allowInstancing, bool drawSingly);
    // Applies the pass (the material's keywords joined to the context's) for the
    // nodes that follow, with the first node's batch flag; a caller may forbid
    // dynamic batching for the pass. The context's instancing keywords follow the
    // pass, the material and the batch flag; with "INSTANCING_ON" the pass's
    // instancing layout is read from its programs and handed to the batch callbacks.
    // Returns the applied result (-1: nothing drawn).
    int ApplyMaterialPass(ShaderPassContext& context, SharedMaterialData& material, Shader& shader, ShaderPass& pass,
        uint32_t nodeBatchFlag, bool forbidDynamicBatching);
    // Applies the pass for one node and draws it at once.
    void ApplyPassForNode(ShaderPassContext& context, SharedMaterialData& material, Shader& shader, ShaderPass& pass,
        uint32_t nodeIndex, int32_t subMesh);
    void AddNode(uint32_t nodeIndex, int32_t subMesh);
    void Flush();
    void DrawRun(const RenderNodeBatchEntry* entries, uint32_t count, int32_t appliedPass);

    int32_t GetAppliedPass() const { return m_AppliedPass; }
    uint32_t GetSheetHash() const { return m_SheetHash; }
    uint32_t GetPendingCount() const { return uint32_t(m_Pending.size()); }
    // The instancing layout of the applied pass; null while nothing is drawn instanced.
    InstancingBatcher* GetInstancing() const { return m_InstancingProgram != -1 ? m_Instancing : nullptr; }
    // Which per-object values the instancing layout of the current run carries per
    // instance (bit 1 LOD fade, 4-10 probe coefficients, 11 probe occlusion, 12-13
    // lightmap scale-offsets): those are written straight to the built-ins without
    // ending the run. 0 while nothing is drawn instanced.
    uint32_t GetInstancingLayout() const { return m_InstancingLayout; }
    void SetInstancingLayout(uint32_t layout) { m_InstancingLayout = layout; }

private:
    // Copies the built-ins the instancing layout draws per instance after the node's entry.
    void AppendInstanceValues();
    friend int CheckBatchStateChange(RenderNodeBatcher& batcher, const RenderNodePropertySheetEntry& entry,
        uint32_t nodeBatchFlag);
    GfxDevice* m_Device = nullptr;
    RenderNodeQueue* m_Queue = nullptr;
    dynamic_array<RenderNodeBatchEntry> m_Pending;
    bool m_DynamicBatching = false;
    bool m_InstancingAllowed = false;
    bool m_DrawSingly = false;
    RenderNodeDrawCallback m_RunDraw = nullptr;
    RenderNodeBatchCallback m_RunBatchDraw = nullptr;
    uint32_t m_RunBatchFlag = 0;
    uint32_t m_RunBatchHash = 0;
    int32_t m_AppliedPass = -1;
    uint8_t m_PassFlags = 0;
    uint32_t m_SheetHash = 0;
    int32_t m_InstancingProgram = -1;  // -1: instancing off
    InstancingBatcher* m_Instancing = nullptr;  // made on first instanced pass
    const ShaderGpuProgram* m_InstancingPrograms[6] = {};  // the programs it was read from
    uint32_t m_FirstSheetLayoutHash = 0;
    uint8_t m_BatchState = 0;
    uint32_t m_InstancingLayout = 0;
};

// Whether a node (its sheet entry for the sub-mesh and its batch flag) can join
// the batcher's current run: 0 no change, non-zero a change.
int CheckBatchStateChange(RenderNodeBatcher& batcher, const RenderNodePropertySheetEntry& entry, uint32_t nodeBatchFlag);

// Seven float4: SHAr, SHAg, SHAb, SHBr, SHBg, SHBb, SHC.
enum { kSHCoefficientVectors = 7 };
struct SHCoefficients
{
    float values[kSHCoefficientVectors][4];
};
const SHCoefficients& GetDefaultSHCoefficients();
void SetDefaultSHCoefficients(const SHCoefficients& coefficients);

/*
 * Gathers visible nodes into runs that can be drawn under one applied pass, then hands each run to
 * a batch callback or draws it node by node. Init must come first, because the other steps use its
 * device and queue. ApplyMaterialPass binds a pass and records whether it is instanced; AddNode
 * collects nodes under that state, and Flush passes the pending run to DrawRun. Applying a pass
 * does not flush, so pending nodes must be flushed beforehand or they are drawn with the new pass.
 * CheckBatchStateChange compares a coming node's property sheet and instancing flags with the
 * recorded state.
 */
#include "Runtime/Camera/RenderLoops/RenderLoopBatching.h"

#include <algorithm>

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/InstancingBatcher.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Runtime/Shaders/Keywords/ShaderKeywordMap.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderImpl/BuiltinShaderParamNames.h"
#include "Runtime/Shaders/ShaderImpl/ShaderGpuProgram.h"
#include "Runtime/Shaders/ShaderImpl/ShaderImpl.h"
#include "Runtime/Shaders/ShaderImpl/ShaderPassApply.h"
#include "Runtime/Shaders/ShaderPassContext.h"
#include "Runtime/Shaders/SharedMaterialData.h"

namespace
{
// Zero until the setter runs. The getter hands out a reference to this one object, so a reference
// taken earlier sees later changes.
SHCoefficients s_DefaultSH = {};

// The sheet entry a node draws a sub-mesh with.
RenderNodePropertySheetEntry SheetEntryOf(const RenderNode& node, int32_t subMesh)
{
    RenderNodePropertySheetEntry entry = {};
    entry.sheet = node.GetPropertySheet(subMesh);
    entry.contentHash = node.GetPropertySheetKey(subMesh);
    entry.layoutHash = node.propertySheetLayoutHash;
    if (node.HasPerMaterialSheets())
    {
        // Per-material sheets are indexed from the node's first sub-mesh in its static batch: with
        // a first sub-mesh of 4, sub-mesh 6 reads slot 2. A slot outside the material count keeps
        // the node-wide layout hash.
        const int32_t slot = subMesh - int32_t(node.staticBatchFirstSubMesh);
        if (slot >= 0 && slot < node.materialCount)
            entry.layoutHash = static_cast<const RenderNodePropertySheetEntry*>(node.propertySheets)[slot].layoutHash;
    }
    return entry;
}
}

const SHCoefficients& GetDefaultSHCoefficients() { return s_DefaultSH; }

void SetDefaultSHCoefficients(const SHCoefficients& coefficients) { s_DefaultSH = coefficients; }

RenderNodeBatcher::RenderNodeBatcher() : m_Pending(kMemTempAlloc) {}

RenderNodeBatcher::~RenderNodeBatcher()
{
    // Created by the first instanced pass and kept across Init calls, so it is null if no pass was
    // ever instanced.
    if (m_Instancing != nullptr)
        SEDGE_DELETE(m_Instancing, kMemTempAlloc);
}

void RenderNodeBatcher::Init(GfxDevice& device, RenderNodeQueue& queue, bool dynamicBatching, bool allowInstancing,
    bool drawSingly)
{
    m_Device = &device;
    m_Queue = &queue;
    // Entries still pending from earlier use are dropped here, not drawn.
    m_Pending.clear();
    m_Pending.reserve(128);
    m_DynamicBatching = dynamicBatching;
    m_DrawSingly = drawSingly;
    // Drawing singly rules out instancing as well, so neither instancing keyword is chosen in that
    // mode.
    m_InstancingAllowed = allowInstancing && !drawSingly && (GetGraphicsCaps().shaderCaps & kShaderCapsInstancing) != 0 &&
        IsInstancingAvailable();
    m_RunDraw = nullptr;
    m_RunBatchDraw = nullptr;
    m_RunBatchFlag = m_RunBatchHash = 0;
    m_AppliedPass = -1;
    m_PassFlags = 0;
    m_SheetHash = 0;
    m_InstancingProgram = -1;
    std::fill(m_InstancingPrograms, m_InstancingPrograms + 6, nullptr);
    m_FirstSheetLayoutHash = 0;
    m_BatchState = 0;
}

int RenderNodeBatcher::ApplyMaterialPass(ShaderPassContext& context, SharedMaterialData& material, Shader& shader,
    ShaderPass& pass, uint32_t nodeBatchFlag, bool forbidDynamicBatching)
{
    // Bit 0: an instanced variant is usable; bit 1: a procedural one is; bits 4-5 keep the node's
    // two instancing flags for CheckBatchStateChange. With both variants usable, a batch flag of 6
    // gives 0x33. The assignment also clears bit 6, the sheet compatibility verdict.
    m_BatchState = uint8_t(((m_InstancingAllowed && (material.flags & SharedMaterialData::kInstancingVariants) != 0 &&
                                pass.hasInstancingVariant) ? 1u : 0u) |
                           ((m_InstancingAllowed && pass.hasProceduralInstancingVariant) ? 2u : 0u) |
                           (((nodeBatchFlag >> 1) & 3u) << 4));
    // Instancing wins when a node asks for both kinds. The keywords must be set before the pass is
    // applied, since they take part in choosing the variants.
    const bool instanced = (nodeBatchFlag & 2u) != 0 && (m_BatchState & 1u) != 0;
    const bool procedural = !instanced && (nodeBatchFlag & 4u) != 0 && (m_BatchState & 2u) != 0;
    SetInstancingKeywords(context.keywords, instanced ? 1 : procedural ? 2 : 0, kKeywordInstancingOn,
        kKeywordProceduralInstancingOn);
    // The material's keywords are added to a copy, so they do not stay in the context for the next
    // material.
    ShaderKeywordSet keywords = context.keywords;
    keywords.Union(material.keywords);
    const ShaderSubProgram* variants[kProgramSlotCount] = {};
    m_AppliedPass = ::ApplyPass(*m_Device, pass, material.stateKey, material.properties, context, keywords, variants,
        material.shader);
    const ShaderImpl* impl = shader.GetShaderImpl();
    const uint32_t disable = impl != nullptr ? uint32_t(impl->disableBatching) & 3u : 0u;
    // Bit 0: pass applied; bit 1: dynamic batching forbidden; bits 2-3: the shader's batching
    // restriction. An applied pass with batching forbidden and restriction 2 gives 1 + 2 + 8 = 11.
    m_PassFlags = uint8_t((m_AppliedPass >= 0 ? 1u : 0u) | (forbidDynamicBatching ? 2u : 0u) | (disable << 2));
    m_BatchState &= uint8_t(~8u);
    if (m_AppliedPass < 0 || !instanced)
    {
        m_InstancingProgram = -1;
        // Forgetting the programs makes the next instanced pass prepare its layout afresh.
        std::fill(m_InstancingPrograms, m_InstancingPrograms + 6, nullptr);
        return m_AppliedPass;
    }
    // The instanced variants' programs give the per-instance layout; it is read
    // again only when they change.
    static_assert(kShaderTypeCount <= 6 && kProgramSlotCount - 1 <= kShaderTypeCount, "one program per shader stage");
    const ShaderGpuProgram* programs[6] = {};
    const GpuProgramParameters* stages[kShaderTypeCount] = {};
    for (int slot = 1; slot < kProgramSlotCount; ++slot)
        if (variants[slot] != nullptr && variants[slot]->program)
        {
            programs[slot - 1] = variants[slot]->program.get();
            stages[slot - 1] = variants[slot]->program->GetParameters();
        }
    if (m_Instancing == nullptr)
        m_Instancing = SEDGE_NEW(InstancingBatcher, kMemTempAlloc)();
    if (!std::equal(programs, programs + 6, m_InstancingPrograms) || m_Instancing->IsEmpty())
    {
        m_Instancing->Reset();
        m_Instancing->Prepare(stages);
        std::copy(programs, programs + 6, m_InstancingPrograms);
    }
    // Set on every instanced apply, even when the layout is reused, because two materials can
    // share programs and still differ in their properties.
    m_Instancing->SetMaterialSheet(material.properties);
    // A pass whose programs carry no instancing block draws its nodes one by one.
    m_InstancingProgram = m_Instancing->IsEmpty() || m_Instancing->GetMaxInstanceCount() == 0 ? -1 : 0;
    return m_AppliedPass;
}

// Draws one node at once, bypassing the pending list. Dynamic batching is forbidden for it, and
// nothing is drawn if the pass fails to apply.
void RenderNodeBatcher::ApplyPassForNode(ShaderPassContext& context, SharedMaterialData& material, Shader& shader,
    ShaderPass& pass, uint32_t nodeIndex, int32_t subMesh)
{
    const RenderNode& node = m_Queue->GetNode(nodeIndex);
    if (ApplyMaterialPass(context, material, shader, pass, node.batchFlag, true) < 0)
    {
        m_InstancingProgram = -1;
        return;
    }
    RenderNodeBatchEntry entry;
    entry.nodeIndex = nodeIndex;
    entry.subMeshIndex = subMesh;
    DrawRun(&entry, 1, m_AppliedPass);
}

void RenderNodeBatcher::AddNode(uint32_t nodeIndex, int32_t subMesh)
{
    // Without an applied pass the node is dropped, not queued for a later one.
    if (m_AppliedPass == -1)
        return;
    const RenderNode& node = m_Queue->GetNode(nodeIndex);
    const RenderNodePropertySheetEntry entry = SheetEntryOf(node, subMesh);
    // DrawRun takes the batch callback from the first node for the whole run, so a node with other
    // callbacks, flags or hash has to start a new run.
    if (node.drawCallback != m_RunDraw || node.drawBatchCallback != m_RunBatchDraw || node.batchFlag != m_RunBatchFlag ||
        node.batchHash != m_RunBatchHash)
    {
        Flush();
        m_RunDraw = node.drawCallback;
        m_RunBatchDraw = node.drawBatchCallback;
        m_RunBatchFlag = node.batchFlag;
        m_RunBatchHash = node.batchHash;
    }
    RenderNodeBatchEntry added;
    added.nodeIndex = nodeIndex;
    added.subMeshIndex = subMesh;
    // Restriction 1 keeps every node out of batches, 2 only those in a LOD fade: with 2, a node of
    // fade mode 0 may still join a run. An instanced pass skips these tests.
    const uint32_t disable = (m_PassFlags >> 2) & 3u;
    const bool alone = m_DrawSingly ||
        (m_InstancingProgram == -1 && ((m_PassFlags & 1u) == 0 || (node.batchFlag & 1u) == 0 || disable == 1 ||
                                          (disable == 2 && node.lodFadeMode != 0)));
    if (alone)
    {
        // Earlier nodes are drawn first, which keeps the submission order.
        Flush();
        m_SheetHash = entry.contentHash >> 1;
        DrawRun(&added, 1, m_AppliedPass);
        return;
    }
    // The first node of a run sets the hash that later sheets are compared with. The shift ignores
    // the lowest bit, so content hashes 6 and 7 count as equal.
    if (m_Pending.empty())
        m_SheetHash = entry.contentHash >> 1;
    m_Pending.push_back(added);
    // The values must be copied now: by the time of the flush the device holds those of a later
    // node.
    if (m_InstancingProgram != -1)
        AppendInstanceValues();
}

void RenderNodeBatcher::AppendInstanceValues()
{
    // The per-object built-ins the layout draws per instance, as the loop has just
    // set them for this node: probe coefficients, probe occlusion, lightmap scale-offsets.
    struct Slots
    {
        int sh[kSHCoefficientVectors], occlusion, lightmaps[2];
        Slots()
        {
            static const char* const kSH[kSHCoefficientVectors] = {"sedge_SHAr", "sedge_SHAg", "sedge_SHAb", "sedge_SHBr",
                "sedge_SHBg", "sedge_SHBb", "sedge_SHC"};
            for (int i = 0; i < kSHCoefficientVectors; ++i)
                sh[i] = Find(kSH[i]);
            occlusion = Find("sedge_ProbesOcclusion");
            lightmaps[0] = Find("sedge_LightmapST");
            lightmaps[1] = Find("sedge_DynamicLightmapST");
        }
        static int Find(const char* name)
        {
            int index = -1;
            return GetBuiltinVectorPropertyIndex(name, index) ? index : -1;
        }
    };
    // The names are looked up once, on the first call; a name that is not found stays -1.
    static const Slots slots;
    const uint32_t mask = m_Instancing->GetBuiltinMask();
    const BuiltinShaderParamValues& values = m_Device->GetBuiltinParamValuesForWrite();
    auto append = [&](int index) {
        RenderNodeBatchEntry value;
        // Batch entries double as four-float storage. A missing built-in is written as zeros
        // instead of being skipped, so each node of a run takes the same number of entries.
        if (index >= 0 && index < BuiltinShaderParamValues::kVectorCount)
            std::copy(&values.vectors[index].x, &values.vectors[index].x + 4, value.AsFloat4());
        else
            std::fill(value.AsFloat4(), value.AsFloat4() + 4, 0.0f);
        m_Pending.push_back(value);
    };
    // Any bit of a group appends the whole group, in this fixed order. A mask with bits from 0x7F0
    // and 0x800 stores the node entry, seven probe vectors and one occlusion vector, nine entries
    // per node.
    if (mask & 0x7F0u)
        for (int index : slots.sh)
            append(index);
    if (mask & 0x800u)
        append(slots.occlusion);
    if (mask & 0x3000u)
        for (int index : slots.lightmaps)
            append(index);
}

void RenderNodeBatcher::Flush()
{
    if (m_Pending.empty())
        return;
    // The count is in entries, not nodes: under an instanced pass it includes the value entries
    // that follow each node.
    DrawRun(m_Pending.data(), uint32_t(m_Pending.size()), m_AppliedPass);
    m_Pending.clear();
}

void RenderNodeBatcher::DrawRun(const RenderNodeBatchEntry* entries, uint32_t count, int32_t appliedPass)
{
    if (count == 0 || appliedPass < 0)
        return;
    const RenderNode& first = m_Queue->GetNode(entries[0].nodeIndex);
    // A single entry under an instanced pass still goes to the batch callback, which receives the
    // instancing data through the settings.
    if ((count == 1 && m_InstancingProgram == -1) || first.drawBatchCallback == nullptr)
    {
        // A run whose nodes have no batch callback is drawn node by node.
        for (uint32_t i = 0; i < count; ++i)
        {
            const RenderNode& node = m_Queue->GetNode(entries[i].nodeIndex);
            RenderNodeDrawCallback draw = node.drawCallback;
            if (m_DrawSingly && (node.rendererFlags & (1u << 9)) != 0 && node.secondDrawCallback != nullptr)
                draw = node.secondDrawCallback;
            if (draw == nullptr)
                continue;
            // Each node needs its own world matrix before its callback. On the batch path no
            // matrix is loaded here.
            ApplyWorldMatrix(*m_Device, node, node.transformType);
            draw(*m_Queue, entries[i].nodeIndex, uint32_t(appliedPass), entries[i].subMeshIndex);
        }
        return;
    }
    RenderNodeBatch batch;
    batch.entries = entries;
    batch.count = count;
    batch.settings.dynamicBatching = m_DynamicBatching && (m_PassFlags & 2u) == 0;
    batch.settings.instancing = GetInstancing();
    first.drawBatchCallback(*m_Queue, batch, uint32_t(appliedPass));
}

// Returns 0 when the node fits the recorded state and 1 when it does not. It can also update the
// stored layout hash and verdict, so it is not a pure query.
int CheckBatchStateChange(RenderNodeBatcher& batcher, const RenderNodePropertySheetEntry& entry, uint32_t nodeBatchFlag)
{
    // The instancing flags matter only if the pass has a usable variant; otherwise they select the
    // same keywords whatever their value.
    if ((batcher.m_BatchState & 3u) != 0 && ((batcher.m_BatchState >> 4) & 3u) != ((nodeBatchFlag >> 1) & 3u))
        return 1;
    if (batcher.m_SheetHash == (entry.contentHash >> 1))
        return 0;
    // Without instancing, different sheet contents cannot share a run, whatever their layout.
    if (batcher.m_InstancingProgram == -1)
        return 1;
    // The same layout as at the last comparison reuses the verdict in bit 6 and skips the
    // compatibility test.
    if (entry.layoutHash == batcher.m_FirstSheetLayoutHash)
        return (batcher.m_BatchState & 0x40u) != 0 ? 0 : 1;
    const bool wasSet = (batcher.m_BatchState & 0x40u) != 0;
    batcher.m_FirstSheetLayoutHash = entry.layoutHash;
    const bool matches = batcher.m_Instancing != nullptr && entry.sheet != nullptr &&
        batcher.m_Instancing->IsPropertySheetCompatible(*entry.sheet);
    if (entry.layoutHash == 0)
        batcher.m_BatchState |= 0x40u;
    else if (matches)
        batcher.m_BatchState |= 0x40u;
    else
        batcher.m_BatchState &= uint8_t(~0x40u);
    // A new layout joins only if the previous verdict was also positive. Going from layout 7 with
    // the bit set to a compatible layout 9 returns 0; an incompatible 9 returns 1 and clears the
    // bit, so further sheets of layout 9 with differing content return 1 too.
    return (wasSet && (entry.layoutHash == 0 || matches)) ? 0 : 1;
}

/*
 * Packs per-instance shader data into constant buffers and issues the instanced draws that read
 * it. Prepare turns the parameters of the shader stages into a sorted property layout and an
 * instance limit, so it must run before a draw. A draw is split into chunks: each sizes and
 * allocates its buffers, schedules a job that gathers values into the upload memory, and passes
 * the buffers with the job's fence to the device. Explicit draws gather from property sheets,
 * render-node draws from the nodes and their batch entries. The device limits are file-wide state,
 * recomputed when the graphics capabilities are initialised.
 */
#include "Runtime/GfxDevice/InstancingBatcher.h"

#include <algorithm>
#include <cstring>

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Camera/MeshDrawSource.h"
#include "Runtime/Camera/RenderLoops/RenderLoopBatching.h"
#include "Runtime/Camera/RenderNode.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Math/Half.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Runtime/Shaders/ShaderImpl/FastPropertyName.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Utilities/RegisterRuntimeInitializeAndCleanup.h"

namespace
{
// These limits are shared by all batchers. A batcher works them into its own state in Prepare, so
// a layout prepared before a change keeps the old instance limit.
uint32_t s_InstancingFlags = 0;
uint32_t s_InstancingMaxBufferSize = 0;
uint32_t s_InstancingMaxInstances = 0xFFFFFFFFu;

// One built-in property. Prepare recognises it by arrayName and stores plainName in the layout,
// the name used for sheet lookups. runLength is how many rows, from this one on, may be written as
// one block; 0 means no run starts here.
struct BuiltinRow
{
    const char* plainName;
    const char* arrayName;
    uint8_t runLength;
};

// The row number is the built-in's identity: it is the bit number in the built-in, grouped and
// exclusion masks, and the gatherers compare it with literals such as 4, 11 and 14. Moving a row
// means changing all of those.
const BuiltinRow kBuiltinRows[kBuiltinInstancedPropertyCount] = {
    {"sedge_RenderingLayer", "sedge_RenderingLayerArray", 0}, {"sedge_LODFade", "sedge_LODFadeArray", 0},
    {"sedge_SpriteFlipArray", "sedge_SpriteFlipArray", 2}, {"sedge_SpriteRendererColorArray", "sedge_SpriteRendererColorArray", 0},
    {"sedge_SHAr", "sedge_SHArArray", 3}, {"sedge_SHAg", "sedge_SHAgArray", 0}, {"sedge_SHAb", "sedge_SHAbArray", 0},
    {"sedge_SHBr", "sedge_SHBrArray", 4}, {"sedge_SHBg", "sedge_SHBgArray", 0}, {"sedge_SHBb", "sedge_SHBbArray", 0},
    {"sedge_SHC", "sedge_SHCArray", 0}, {"sedge_ProbesOcclusion", "sedge_ProbesOcclusionArray", 0},
    {"sedge_LightmapST", "sedge_LightmapSTArray", 2}, {"sedge_DynamicLightmapST", "sedge_DynamicLightmapSTArray", 0},
    {"sedge_ObjectToWorldArray", "sedge_ObjectToWorldArray", 2}, {"sedge_WorldToObjectArray", "sedge_WorldToObjectArray", 0},
};

int32_t PlainId(int row) { return FastPropertyName::PropertyToID(kBuiltinRows[row].plainName); }
int32_t ArrayId(int row) { return FastPropertyName::PropertyToID(kBuiltinRows[row].arrayName); }

const char* NameOf(int32_t id) { return FastPropertyName::FromID(id).GetName(); }

void Warn(const core::string& message)
{
    DebugStringToFile(message.c_str(), "Runtime/GfxDevice/InstancingBatcher", 0, kScriptingWarning);
}

// First byte after the property within one instance's struct: 16 floats at offset 64 end at 128.
uint32_t EndOf(const InstancedProperty& p)
{
    return uint32_t(p.offset) + p.ElementSize() * p.components;
}

// A fill job owns copies of the layout and the upload pointers, and references to
// the material's sheet and (explicit draws) the draw's sheet.
template<class Source>
struct FillJob
{
    dynamic_array<InstancedProperty> layout { kMemTempJobAlloc };
    uint32_t groupedBuiltins = 0;
    void* data[16] = {};
    uint32_t first = 0;
    uint32_t count = 0;
    ShaderPropertySheet* material = nullptr;
    Source source;
};

// Only an explicit source has a sheet to retain and release. A render-node view just points at the
// queue and the entries, which must therefore outlive the job.
ShaderPropertySheet* DrawSheetOf(const InstanceDrawSource& source) { return const_cast<ShaderPropertySheet*>(source.sheet); }
ShaderPropertySheet* DrawSheetOf(const InstanceSourceView&) { return nullptr; }

void Gather(const FillJob<InstanceDrawSource>& job)
{
    GatherExplicitInstances(job.layout.data(), uint32_t(job.layout.size()), job.groupedBuiltins, job.data, job.first,
        job.count, job.material, job.source);
}

void Gather(const FillJob<InstanceSourceView>& job)
{
    GatherRenderNodeInstances(job.layout.data(), uint32_t(job.layout.size()), job.groupedBuiltins, job.data, job.first,
        job.count, job.material, job.source);
}

// Gives back the references ScheduleFillJob took and deletes the job. The draw's sheet is reached
// through the job's source, so it is released before the delete.
template<class Source>
void RunFill(void* user)
{
    FillJob<Source>* job = static_cast<FillJob<Source>*>(user);
    Gather(*job);
    if (job->material)
        job->material->Release();
    if (ShaderPropertySheet* sheet = DrawSheetOf(job->source))
        sheet->Release();
    SEDGE_DELETE(job, kMemTempJobAlloc);
}
}

namespace
{
// The instancing limits follow the capabilities each time they are finished.
void RegisterInstancingCaps(void*) { GraphicsCapsInitializedCallbacks().Register(ComputeInstancingCaps); }
void UnregisterInstancingCaps(void*) { GraphicsCapsInitializedCallbacks().Unregister(ComputeInstancingCaps); }

RegisterRuntimeInitializeAndCleanup s_InstancingCapsRegistration(RegisterInstancingCaps, UnregisterInstancingCaps);
}

// Adds flags in stages and returns at the first stage the device does not reach. The flags and the
// instance limit are reset first, so an early return keeps nothing from an earlier device.
void ComputeInstancingCaps()
{
    const GraphicsCaps& caps = GetGraphicsCaps();
    s_InstancingFlags = 0;
    s_InstancingMaxInstances = 0xFFFFFFFFu;
    if ((caps.shaderCaps & kShaderCapsInstancing) == 0)
        return;
    s_InstancingFlags = kInstancingAvailable;
    s_InstancingMaxBufferSize = std::min<uint32_t>(65536u, uint32_t(caps.maxConstantBufferSize));
    const int32_t renderer = HasMainGfxDevice() ? MainGfxDevice().GetRenderer() : int32_t(kGfxRendererNull);
    static const int32_t kCodes[] = {2, 11, 13, 14, 16, 17, 18, 21, 22, 23};
    if (s_InstancingMaxBufferSize == 0 || renderer > 23 || std::find(std::begin(kCodes), std::end(kCodes), renderer) == std::end(kCodes))
        return;
    s_InstancingFlags |= kInstancingConstantBuffers;
    // This renderer gets neither of the flags below: PrepareBuffers rounds its buffer sizes up to
    // 2048 bytes but leaves its instance counts as they are.
    if (renderer == 23)
        return;
    if (renderer == 16 || renderer == 21 || renderer == 22)
        s_InstancingFlags |= kInstancingExactBufferSize;
    else if (renderer == 11 || renderer == 17)
    {
        s_InstancingFlags |= kInstancingRoundedCount;
        s_InstancingMaxInstances = uint32_t(caps.maxInstancesPerDraw);
    }
}

bool IsInstancingAvailable() { return (s_InstancingFlags & kInstancingAvailable) != 0; }
bool UsesRoundedInstanceCounts() { return (s_InstancingFlags & 6u) == 6u; }
uint32_t GetInstancingFlags() { return s_InstancingFlags; }
uint32_t GetInstancingMaxBufferSize() { return s_InstancingMaxBufferSize; }
uint32_t GetInstancingMaxInstances() { return s_InstancingMaxInstances; }

// Both keywords are switched off first, so one left from an earlier mode cannot stay on beside the
// new one. A mode other than 1 or 2 leaves both off.
void SetInstancingKeywords(ShaderKeywordSet& keywords, int32_t mode, int32_t instancingOn, int32_t proceduralOn)
{
    keywords.Disable(instancingOn);
    keywords.Disable(proceduralOn);
    if (mode == 1)
        keywords.Enable(instancingOn);
    else if (mode == 2)
        keywords.Enable(proceduralOn);
}

InstancingBatcher::InstancingBatcher()
    : m_PropertyKinds(kMemTempAlloc), m_ConstantBuffers(kMemTempAlloc), m_SizeProperty(kMemTempAlloc), m_Properties(kMemTempAlloc)
{
}

InstancingBatcher::~InstancingBatcher() {}

// Back to the state Prepare builds on. Constant buffers start as the device allows and Prepare can
// only turn them off; all ones as the instance count means no instanced array was found yet. The
// material sheet is dropped too, so it has to be set after Prepare.
void InstancingBatcher::Reset()
{
    m_UseConstantBuffers = (s_InstancingFlags & kInstancingConstantBuffers) != 0;
    m_MaxInstanceCount = 0xFFFFFFFFu;
    m_BuiltinMask = 0;
    m_MaterialSheet = nullptr;
    m_PropertyKinds.clear();
    m_ConstantBuffers.clear();
    m_SizeProperty.clear();
    m_Properties.clear();
    m_GroupedBuiltins = 0;
}

// Kinds 0, 1 and 2 are per-instance scalars, vectors and matrices; 3 is a plain uniform.
// Duplicates are allowed until Prepare sorts the list and keeps the first of each name.
void InstancingBatcher::AddKind(int32_t name, int32_t kind)
{
    m_PropertyKinds.push_back(Kind {name, kind});
}

// Adds one struct member, keeping the layout sorted by buffer and then offset, the order in which
// Prepare looks for runs. Types without a format are dropped, as is a second member at the same
// place, which occurs when several stages declare the same buffer.
void InstancingBatcher::AddProperty(int32_t name, uint32_t bufferIndex, int32_t type, int32_t rows, int32_t cols, int32_t stride, int32_t offset)
{
    uint32_t format;
    if (type == kShaderParamFloat)
        format = 0;
    else if (type == kShaderParamInt || type == kShaderParamUInt)
        format = 2;
    else if (type == kShaderParamHalf)
        format = 1;
    else
        return;
    for (const InstancedProperty& p : m_Properties)
        if (p.bufferIndex == bufferIndex && p.offset == offset)
            return;
    InstancedProperty entry;
    entry.name = name;
    entry.bufferIndex = uint8_t(bufferIndex);
    entry.builtin = kNoBuiltin;
    for (int row = 0; row < kBuiltinInstancedPropertyCount; ++row)
        if (name == ArrayId(row))
        {
            entry.name = PlainId(row);
            entry.builtin = uint8_t(row);
            break;
        }
    // Shape 0 is a scalar, 1 a vector and 2 a matrix. It goes above the format in one byte: a half
    // vector gives 0x11, a float matrix 0x20.
    const uint32_t shape = rows >= 2 ? 2u : (cols == 1 ? 0u : 1u);
    entry.formatShape = uint8_t(format | (shape == 1 ? 0x10u : shape == 2 ? 0x20u : 0u));
    entry.components = uint8_t(rows * cols);
    entry.offset = uint16_t(offset);
    // A stride of 0 is taken as tightly packed, so a float4 steps 16 bytes.
    entry.stride = uint16_t(stride != 0 ? stride : int32_t(entry.components * entry.ElementSize()));
    auto at = std::find_if(m_Properties.begin(), m_Properties.end(), [&](const InstancedProperty& p) {
        return p.bufferIndex > entry.bufferIndex || (p.bufferIndex == entry.bufferIndex && p.offset >= entry.offset);
    });
    m_Properties.insert(at, 1, entry);
    // A built-in is recorded in the mask only, so GetPropertyKind does not report it as
    // per-instance.
    if (entry.builtin != kNoBuiltin)
        m_BuiltinMask |= 1u << entry.builtin;
    else
        AddKind(entry.name, int32_t(shape));
}

// Works in a fixed order: collect buffers and members, find runs of built-ins, find the last
// property of each buffer, derive the instance limit from it, then add the plain uniforms and sort
// the kinds. Without an instanced array it stops early, and plain uniforms are not recorded
// either.
void InstancingBatcher::Prepare(const GpuProgramParameters* const stages[kShaderTypeCount])
{
    Reset();
    for (int s = 0; s < kShaderTypeCount; ++s)
    {
        if (stages[s] == nullptr)
            continue;
        for (const ConstantBufferParam& cb : stages[s]->GetConstantBuffers())
        {
            if (cb.kind != 1)
                continue;
            if (!cb.members.empty())
            {
                Warn(FormatText("Instancing: CB '%s' has non-struct arrays. Ignoring.", NameOf(cb.name)));
                continue;
            }
            if (cb.structs.empty())
                continue;
            // A single struct array declared with 2 elements marks a buffer whose length is chosen
            // at draw time. One buffer of another form turns this off for the whole batcher, and
            // the smallest declared array then sets the limit.
            if (m_UseConstantBuffers && !(cb.structs.size() == 1 && cb.structs[0].arraySize == 2))
                m_UseConstantBuffers = false;
            // Size in the high half, name in the low half. The same buffer seen in a second stage
            // is found again, while one of equal name but different size counts as another buffer.
            // PrepareBuffers later replaces only the high half.
            const uint64_t key = (uint64_t(uint32_t(cb.size)) << 32) | uint32_t(cb.name);
            auto found = std::find(m_ConstantBuffers.begin(), m_ConstantBuffers.end(), key);
            const uint32_t bufferIndex = uint32_t(found - m_ConstantBuffers.begin());
            if (found == m_ConstantBuffers.end())
                m_ConstantBuffers.push_back(key);
            for (const StructParameter& sp : cb.structs)
            {
                if (sp.arraySize < 1)
                {
                    Warn(FormatText("Instancing: Ignore non-array property '%s' declared in CB '%s'.", NameOf(sp.name), NameOf(cb.name)));
                    continue;
                }
                m_MaxInstanceCount = std::min(m_MaxInstanceCount, uint32_t(sp.arraySize));
                for (const StructMember& m : sp.members)
                    AddProperty(m.name, bufferIndex, m.type, m.rows, m.cols, sp.structSize, sp.index + m.index);
            }
        }
    }
    if (m_MaxInstanceCount == 0xFFFFFFFFu)
        return;
    // Finds built-ins that follow each other in table order without gaps, in one buffer, stride
    // and format, so that a gatherer can write them together. SHAr, SHAg and SHAb as float4 at
    // offsets 0, 16 and 32 set bit 4 and are later written as 12 components.
    if (m_BuiltinMask != 0)
        for (size_t b = 0; b < m_Properties.size(); ++b)
        {
            const InstancedProperty& first = m_Properties[b];
            if (first.builtin == kNoBuiltin)
                continue;
            const uint32_t run = kBuiltinRows[first.builtin].runLength;
            if (run < 1 || b + run > m_Properties.size())
                continue;
            bool contiguous = true;
            for (uint32_t i = 1; i < run && contiguous; ++i)
            {
                const InstancedProperty& p = m_Properties[b + i];
                const InstancedProperty& previous = m_Properties[b + i - 1];
                contiguous = p.builtin == first.builtin + i && p.bufferIndex == first.bufferIndex && p.stride == first.stride
                    && p.Format() == first.Format() && p.offset == EndOf(previous);
            }
            if (contiguous)
            {
                m_GroupedBuiltins |= 1u << first.builtin;
                // One less than the run, because the loop adds the last step itself.
                b += run - 1;
            }
        }
    // Records for each buffer the property that ends last, from which the byte size for a number
    // of instances follows. The seen flags are needed because index 0 is also a valid result.
    m_SizeProperty.resize_zeroed(m_ConstantBuffers.size());
    std::vector<bool> seen(m_ConstantBuffers.size(), false);
    for (size_t i = 0; i < m_Properties.size(); ++i)
    {
        const uint32_t buffer = m_Properties[i].bufferIndex;
        if (!seen[buffer] || EndOf(m_Properties[i]) > EndOf(m_Properties[m_SizeProperty[buffer]]))
            m_SizeProperty[buffer] = uint32_t(i);
        seen[buffer] = true;
    }
    if (m_UseConstantBuffers)
    {
        // Replaces the declared array sizes by the device's limit, then lowers it to what fits in
        // the largest buffer. With 65536 bytes, a last property at offset 64 and a stride of 128,
        // the division gives 511 instances.
        m_MaxInstanceCount = s_InstancingMaxInstances;
        for (size_t buffer = 0; buffer < m_ConstantBuffers.size(); ++buffer)
        {
            const InstancedProperty& p = m_Properties[m_SizeProperty[buffer]];
            if (p.stride != 0 && s_InstancingMaxBufferSize > p.offset)
                m_MaxInstanceCount = std::min(m_MaxInstanceCount, (s_InstancingMaxBufferSize - p.offset) / p.stride);
        }
    }
    // Plain uniforms are added after the per-instance names. With the stable sort below, a name
    // that is both keeps its per-instance kind when duplicates are removed.
    for (int s = 0; s < kShaderTypeCount; ++s)
    {
        if (stages[s] == nullptr)
            continue;
        for (const ValueParameter& v : stages[s]->GetValues())
            AddKind(v.name, 3);
        for (const ConstantBufferParam& cb : stages[s]->GetConstantBuffers())
            if (cb.kind != 1)
                for (const ValueParameter& v : cb.members)
                    AddKind(v.name, 3);
    }
    std::stable_sort(m_PropertyKinds.begin(), m_PropertyKinds.end(), [](const Kind& a, const Kind& b) { return a.name < b.name; });
    m_PropertyKinds.erase(std::unique(m_PropertyKinds.begin(), m_PropertyKinds.end(),
        [](const Kind& a, const Kind& b) { return a.name == b.name; }), m_PropertyKinds.end());
}

// Binary search, valid only on the list Prepare has sorted. Returns -1 for a name that is not in
// it.
int32_t InstancingBatcher::GetPropertyKind(int32_t name) const
{
    auto it = std::lower_bound(m_PropertyKinds.begin(), m_PropertyKinds.end(), name,
        [](const Kind& k, int32_t n) { return k.name < n; });
    return it != m_PropertyKinds.end() && it->name == name ? it->kind : -1;
}

// Decides whether an object with this sheet can join an instanced draw: each of its values must be
// per-instance in the shader, with the same shape, or unknown to the shader. A plain uniform could
// hold just one value for the whole draw.
bool InstancingBatcher::IsPropertySheetCompatible(const ShaderPropertySheet& sheet) const
{
    // Properties are ordered by kind, matrices last among the plain values. Anything behind them,
    // such as a texture, cannot differ between instances.
    if (sheet.GetKindEnd(kShaderPropMatrix) != sheet.GetPropertyCount())
        return false;
    for (int i = 0; i < sheet.GetPropertyCount(); ++i)
    {
        if (sheet.GetArraySize(i) > 1)
            return false;
        const int32_t kind = GetPropertyKind(sheet.GetName(i).index);
        const int32_t own = i < sheet.GetKindEnd(kShaderPropFloat) ? 0 : i < sheet.GetKindEnd(kShaderPropVector) ? 1 : 2;
        if (kind == 3 || (kind >= 0 && kind != own))
            return false;
    }
    return true;
}

// An instance takes one entry for its node, then float4 entries for the probe and lightmap data
// the shader reads. With probes and lightmaps but no occlusion, probes start at 1 and lightmaps at
// 8, the stride is 10, and 25 entries hold 2 instances.
uint32_t InstancingBatcher::GetInstanceEntryLayout(uint32_t entryCount, uint32_t* stride, uint32_t* shOffset,
    uint32_t* occlusionOffset, uint32_t* lightmapOffset) const
{
    uint32_t s = 1;
    if (shOffset) *shOffset = s;
    // Bits 4 to 10: even one of them reserves all seven probe rows, so a row's place in the block
    // is fixed.
    if (m_BuiltinMask & 0x7F0u) s += 7;
    if (occlusionOffset) *occlusionOffset = s;
    if (m_BuiltinMask & 0x800u) s += 1;
    if (lightmapOffset) *lightmapOffset = s;
    if (m_BuiltinMask & 0x3000u) s += 2;
    if (stride) *stride = s;
    return entryCount / s;
}

// Sizes the buffers for n instances and allocates their upload memory. n must be at least 1, since
// n - 1 is unsigned. boundKeys holds the current bindings and is updated, so successive chunks
// must pass the same array.
void InstancingBatcher::PrepareBuffers(GfxDevice& device, void* data[], uint64_t boundKeys[], uint32_t sizes[], uint32_t n)
{
    const size_t count = m_ConstantBuffers.size();
    uint64_t oldKeys[16];
    std::memcpy(oldKeys, boundKeys, sizeof(uint64_t) * std::min<size_t>(count, 16));
    uint32_t c = n;
    // Rounds the count up to a multiple of 32 within the limit: 33 becomes 64, or 50 if the limit
    // is 50.
    if (m_UseConstantBuffers && (s_InstancingFlags & kInstancingRoundedCount))
        c = std::min(m_MaxInstanceCount, (n + 31) / 32 * 32);
    for (size_t i = 0; i < count && i < 16; ++i)
    {
        const InstancedProperty& p = m_Properties[m_SizeProperty[i]];
        const uint32_t tail = p.offset + p.ElementSize() * p.components;
        // The last instance needs only the bytes up to its final property, not a whole stride. Ten
        // instances with stride 128 and tail 80 take 9 * 128 + 80 = 1232 bytes.
        sizes[i] = (n - 1) * p.stride + tail;
        if (m_UseConstantBuffers)
        {
            // Only the bound size is rounded, here from 1232 to 2048; the upload keeps its exact
            // size.
            const uint32_t size = (s_InstancingFlags & kInstancingExactBufferSize) ? sizes[i] : ((c - 1) * p.stride + tail + 2047) / 2048 * 2048;
            boundKeys[i] = (uint64_t(size) << 32) | (boundKeys[i] & 0xFFFFFFFFu);
        }
    }
    if (m_UseConstantBuffers)
        device.ReplaceConstantBufferBindings(oldKeys, boundKeys, int32_t(count), int32_t(c));
    device.AllocateConstantBufferUploads(data, sizes, int32_t(count));
}

// Calls fill and draw once per chunk. With a limit of 511, 1200 instances become chunks of 511,
// 511 and 178. fill has to leave its job's fence in the argument, because the device receives the
// buffers together with it.
void InstancingBatcher::DrawInstanceChunks(GfxDevice& device, uint32_t instanceCount, FillFunction fill, DrawFunction draw, void* user)
{
    if (IsEmpty() || m_MaxInstanceCount == 0)
        return;
    const size_t count = std::min<size_t>(m_ConstantBuffers.size(), 16);
    uint64_t keys[16];
    uint32_t sizes[16];
    void* data[16] = {};
    std::memcpy(keys, m_ConstantBuffers.data(), count * sizeof(uint64_t));
    for (uint32_t first = 0; first < instanceCount; first += m_MaxInstanceCount)
    {
        const uint32_t n = std::min(instanceCount - first, m_MaxInstanceCount);
        PrepareBuffers(device, data, keys, sizes, n);
        JobFence fence;
        fill(*this, first, n, fence, data, user);
        device.UpdateConstantBuffers(fence, data, keys, sizes, int32_t(count));
        draw(*this, first, n, user);
    }
    // Restores the keys Prepare stored, which the next draw again assumes to be bound.
    if (m_UseConstantBuffers)
        device.ReplaceConstantBufferBindings(keys, m_ConstantBuffers.data(), int32_t(count), 0);
}

// Copies what the job reads, because the batcher may be reset or destroyed before it runs. The
// sheet references are taken before scheduling, as the job may start, finish and release them at
// once.
template<class Source>
void InstancingBatcher::ScheduleFillJob(JobFence& fence, void* const data[], uint32_t first, uint32_t count, const Source& source)
{
    FillJob<Source>* job = SEDGE_NEW(FillJob<Source>, kMemTempJobAlloc)();
    job->layout = m_Properties;
    job->groupedBuiltins = m_GroupedBuiltins;
    for (size_t i = 0; i < m_ConstantBuffers.size() && i < 16; ++i)
        job->data[i] = data[i];
    job->first = first;
    job->count = count;
    job->material = const_cast<ShaderPropertySheet*>(m_MaterialSheet);
    if (job->material)
        job->material->Retain();
    job->source = source;
    if (ShaderPropertySheet* sheet = DrawSheetOf(job->source))
        sheet->Retain();
    ScheduleJob(fence, RunFill<Source>, job);
}

void InstancingBatcher::ScheduleExplicitFill(JobFence& fence, void* const data[], uint32_t first, uint32_t count,
    const InstanceDrawSource& source)
{
    ScheduleFillJob(fence, data, first, count, source);
}

// --- The explicit gatherer ----------------------------------------------------

namespace
{
// Values for properties no sheet supplies: 32 zeros, then 16 ones. Probe occlusion starts at the
// ones, other properties at the zeros.
const float kDefaultBlock[48] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
};

// Format 0 copies the bits unchanged, which the rendering layer mask depends on; 1 converts to
// half; anything else truncates to an integer, so 2.9 becomes 2. memcpy allows a destination of
// any alignment.
void Convert(uint8_t* destination, const float* source, uint32_t components, uint32_t format)
{
    for (uint32_t c = 0; c < components; ++c)
    {
        if (format == 0)
            std::memcpy(destination + c * 4, &source[c], 4);
        else if (format == 1)
        {
            const uint16_t h = FloatToHalf(source[c]);
            std::memcpy(destination + c * 2, &h, 2);
        }
        else
        {
            const int32_t i = int32_t(source[c]);
            std::memcpy(destination + c * 4, &i, 4);
        }
    }
}

// The counts above 4 are matrices or runs: 6 is sprite flip with colour, 12 the three SHA rows, 32
// a matrix with its inverse. A 3x3 matrix, with 9 components, is refused.
bool Supported(uint32_t format, uint32_t components)
{
    if (format == 2)
        return components >= 1 && components <= 4;
    static const uint32_t kCounts[] = {1, 2, 3, 4, 6, 8, 12, 16, 32};
    return std::find(std::begin(kCounts), std::end(kCounts), components) != std::end(kCounts);
}

ShaderPropertyKind KindOfShape(uint32_t shape)
{
    return shape == 0 ? kShaderPropFloat : shape == 1 ? kShaderPropVector : kShaderPropMatrix;
}
}

// Writes instances first to first + count - 1, property by property, from the start of the upload
// memory. Values come from the draw's shared blocks, its matrix array, its sheet, the material's
// sheet or the defaults, tried in that order. Runs are found by position, so the layout must be in
// the order Prepare made.
void GatherExplicitInstances(const InstancedProperty* layout, uint32_t layoutCount, uint32_t groupedBuiltins,
    void* const data[], uint32_t first, uint32_t count, const ShaderPropertySheet* materialSheet, const InstanceDrawSource& source)
{
    const ShaderPropertySheet* drawSheet = source.sheet;
    for (uint32_t e = 0; e < layoutCount; ++e)
    {
        InstancedProperty p = layout[e];
        uint32_t components = p.components;
        // An exclusion bit on the first row breaks up its run, and the rows are then written one
        // at a time.
        const bool grouped = p.builtin != kNoBuiltin && (groupedBuiltins >> p.builtin & 1u) && !(source.exclusionMask >> p.builtin & 1u)
            && kBuiltinRows[p.builtin].runLength >= 2;
        if (grouped)
        {
            const uint32_t run = kBuiltinRows[p.builtin].runLength;
            for (uint32_t i = 1; i < run && e + i < layoutCount; ++i)
                components += layout[e + i].components;
            e += run - 1;
        }
        if (!Supported(p.Format(), components))
        {
            Warn(FormatText("Instancing: Ignore property '%s' because the data type is not supported. Values are undefined.", NameOf(p.name)));
            continue;
        }
        uint8_t* destination = static_cast<uint8_t*>(data[p.bufferIndex]) + p.offset;
        const uint32_t elementBytes = p.ElementSize() * components;
        (void)elementBytes;
        // Built-ins from the draw's shared blocks.
        const bool shaFromBlock = (source.presence & 1u) && p.builtin >= 4 && p.builtin <= 6;
        const bool shbFromBlock = (source.presence & 2u) && p.builtin >= 7 && p.builtin <= 10;
        const bool occlusionFromBlock = (source.presence & 4u) && p.builtin == 11;
        if (shaFromBlock || shbFromBlock || occlusionFromBlock)
        {
            // 4 and 7 are the first rows of the two probe blocks. A run starts at the block's
            // first row and reads on through the rows behind it.
            const float* block = shaFromBlock ? source.sha[p.builtin - 4] : shbFromBlock ? source.shb[p.builtin - 7] : source.occlusion;
            for (uint32_t k = 0; k < count; ++k)
                Convert(destination + size_t(k) * p.stride, block, components, p.Format());
            continue;
        }
        if (p.builtin == 14 || p.builtin == 15)
        {
            if (p.Format() != 0)
            {
                Warn(FormatText("Instancing: Unhandled property '%s'. Values are undefined.", NameOf(p.name)));
                continue;
            }
            // Both matrix built-ins look up row 14, because the inverse is computed here and not
            // read from the sheet.
            const int matrixIndex = drawSheet ? drawSheet->FindPropertyIndex(FastPropertyName::FromID(PlainId(14)), kShaderPropMatrix) : -1;
            const uint32_t matrixCount = matrixIndex >= 0 ? uint32_t(std::max(1, drawSheet->GetArraySize(matrixIndex))) : 0;
            const Matrix4x4f* matrices = matrixIndex >= 0 ? reinterpret_cast<const Matrix4x4f*>(drawSheet->GetValueData(matrixIndex)) : nullptr;
            const bool both = components == 32;
            const bool inverse = p.builtin == 15;
            for (uint32_t k = 0; k < count; ++k)
            {
                const uint32_t i = first + k;
                Matrix4x4f m;
                if (source.indexList != nullptr && source.indexCount >= 0)
                {
                    // The cast turns a negative index into a huge one, so it fails the same test
                    // as one past the array and gives a zero matrix. With 3 matrices, the list 5,
                    // 0 yields zero and then matrix 0. Without a list, instances past the array
                    // stay unwritten.
                    if (i < uint32_t(source.indexCount) && uint32_t(source.indexList[i]) < matrixCount)
                        m = matrices[source.indexList[i]];
                    else
                        m.SetZero();
                }
                else if (i < matrixCount)
                    m = matrices[i];
                else
                    continue;
                uint8_t* out = destination + size_t(k) * p.stride;
                Matrix4x4f inv;
                if (both || inverse)
                    m.InvertAffine(inv);
                if (both)
                {
                    std::memcpy(out, m.m_Data, 64);
                    std::memcpy(out + 64, inv.m_Data, 64);
                }
                else
                    std::memcpy(out, inverse ? inv.m_Data : m.m_Data, 64);
            }
            continue;
        }
        // Ordinary properties (and built-ins read under their plain names).
        const ShaderPropertyKind kind = components > 4 ? kShaderPropMatrix : KindOfShape(p.Shape());
        const FastPropertyName name = FastPropertyName::FromID(p.name);
        const int drawIndex = drawSheet ? drawSheet->FindPropertyIndex(name, kind) : -1;
        const int materialIndex = materialSheet ? materialSheet->FindPropertyIndex(name, kind) : -1;
        // Sheet arrays step by whole elements, so even a two-component vector moves on by 4 floats
        // for each instance.
        const uint32_t elementFloats = kind == kShaderPropFloat ? 1 : kind == kShaderPropVector ? 4 : 16;
        const uint32_t drawCount = drawIndex >= 0 ? uint32_t(std::max(1, drawSheet->GetArraySize(drawIndex))) : 0;
        const float* fallback = materialIndex >= 0 ? reinterpret_cast<const float*>(materialSheet->GetValueData(materialIndex))
                                                   : (p.builtin == 11 ? kDefaultBlock + 32 : kDefaultBlock);
        // SHC's fourth component may come from a channel of the per-instance probe occlusion.
        const float* occlusion = nullptr;
        uint32_t occlusionCount = 0;
        // Applies only to SHC written on its own from the draw's sheet. A channel outside 0 to 3
        // turns it off.
        if (p.builtin == 10 && !grouped && drawIndex >= 0 && source.occlusionChannel >= 0 && source.occlusionChannel < 4)
        {
            const int index = drawSheet->FindPropertyIndex(FastPropertyName::FromID(PlainId(11)), kShaderPropVector);
            if (index >= 0)
            {
                occlusion = reinterpret_cast<const float*>(drawSheet->GetValueData(index));
                occlusionCount = uint32_t(std::max(1, drawSheet->GetArraySize(index)));
            }
        }
        float scratch[16];
        for (uint32_t k = 0; k < count; ++k)
        {
            const uint32_t i = first + k;
            // Reads at i but writes at k: in a later chunk, instance i has slot i - first.
            // Instances past the draw's array share the fallback.
            const float* value = i < drawCount
                ? reinterpret_cast<const float*>(drawSheet->GetValueData(drawIndex)) + size_t(i) * elementFloats
                : fallback;
            // Going through scratch lets the fourth component be replaced without changing the
            // sheet.
            std::memset(scratch, 0, sizeof(scratch));
            std::memcpy(scratch, value, sizeof(float) * std::min<uint32_t>(elementFloats, 16));
            if (occlusion && i < drawCount && i < occlusionCount)
                scratch[3] = occlusion[size_t(i) * 4 + uint32_t(source.occlusionChannel)];
            Convert(destination + size_t(k) * p.stride, scratch, std::min<uint32_t>(components, 16), p.Format());
        }
    }
}

// --- Render-node batches -------------------------------------------------------

int32_t FindInstanceProperty(int32_t nameId, int32_t shape, const ShaderPropertySheet* instanceSheet,
    const ShaderPropertySheet* materialSheet, int32_t* index, uint32_t* offset)
{
    const ShaderPropertyKind kind = KindOfShape(uint32_t(shape));
    const FastPropertyName name = FastPropertyName::FromID(nameId);
    // The order is the priority, and the position is also the result: 0 for the instance's sheet,
    // 1 for the material's, 2 below for neither.
    const ShaderPropertySheet* sheets[2] = {instanceSheet, materialSheet};
    for (int32_t where = 0; where < 2; ++where)
    {
        const ShaderPropertySheet* sheet = sheets[where];
        if (sheet == nullptr || sheet->GetPropertyCount() == 0)
            continue;
        const int i = sheet->FindPropertyIndex(name, kind);
        if (i >= 0)
        {
            if (index) *index = i;
            if (offset) *offset = sheet->GetValueOffset(i);
            return where;
        }
    }
    if (index) *index = -1;
    if (offset) *offset = 0;
    return 2;
}

// The sprite built-ins cast customData to sprite data, which is valid only for nodes drawn by the
// sprite callback. The gatherer tests the first node and applies the answer to the whole range, so
// sprites must not be batched with other renderers.
bool CheckSpriteRenderer(const RenderNodeBatchEntry& first, const RenderNodeQueue& queue)
{
    const RenderNode& node = queue.GetNode(first.nodeIndex);
    const RenderNodeDrawCallback sprite = GetSpriteRendererDrawCallback();
    if (sprite != nullptr && node.drawCallback == sprite && node.customData != nullptr)
        return true;
    DebugStringToFile("Instancing: Use SpriteColor or SpriteFlip for renderers that are not sprite renderers. Values are undefined.",
        "Runtime/GfxDevice/InstancingProps", 0, kScriptingWarning, node.rendererInstanceID);
    return false;
}

namespace
{
// Whether the render-node gatherer can write a built-in in this format and size.
bool NodeBuiltinHandled(uint32_t format, uint32_t components, uint32_t builtin, bool run)
{
    if (format == 2)
        return false;
    const bool half = format == 1;
    // The count tells a single row from a run: at row 4, 4 components are one probe row and 12 are
    // all three. NodeBuiltinValue has no failure path, so whatever is accepted here needs a
    // matching case there.
    switch (components)
    {
        case 1: return !half && builtin == 0;
        case 2: return builtin == 2 || (!half && builtin == 1);
        case 4: return (builtin >= 3 && builtin <= 11) || (!half && (builtin == 12 || builtin == 13));
        case 6: return run && builtin == 2;
        case 8: return !half && run && builtin == 12;
        case 12: return run && builtin == 4;
        case 16: return (run && builtin == 7) || (!half && !run && (builtin == 14 || builtin == 15));
        case 32: return !half && run && builtin == 14;
        default: return false;
    }
}

// The node's value of a built-in row (or run starting there) into out.
void NodeBuiltinValue(uint32_t builtin, bool run, const RenderNode& node, const RenderNodeBatchEntry* instance,
    const InstanceSourceView& view, float* out)
{
    // Offsets in the view count float4 entries from this instance's first one, hence the factor 4:
    // offset 8 is float 32.
    const float* values = instance->AsFloat4();
    switch (builtin)
    {
        case 0:
            // The mask's bits are copied, not converted to a float value.
            std::memcpy(out, &node.renderingLayerMask, 4);
            break;
        case 1:
        {
            const uint32_t scaleBits = 0x37800080u;  // nearest float to 1/65535
            float scale;
            std::memcpy(&scale, &scaleBits, 4);
            const float sign = node.lodFadeMode == 3 ? -1.0f : 1.0f;
            out[0] = sign * float(node.lodFade) * scale;
            // Keeps only the top four bits, so this value moves in coarse steps: a fade of 0x8FFF
            // gives about 0.56 above and 0.5 here.
            out[1] = sign * float(node.lodFade & 0xF000u) * scale;
            break;
        }
        case 2:
        case 3:
        {
            const SpriteRenderNodeData& sprite = *static_cast<const SpriteRenderNodeData*>(node.customData);
            float* colour = out;
            if (builtin == 2)
            {
                // Flags of 0 and 1 become factors of 1 and -1. In a run the colour follows these
                // two floats.
                out[0] = 1.0f - 2.0f * float(sprite.flipX);
                out[1] = 1.0f - 2.0f * float(sprite.flipY);
                colour = out + 2;
            }
            if (builtin == 3 || run)
                std::memcpy(colour, sprite.color, 16);
            break;
        }
        case 11:
            std::memcpy(out, values + 4 * view.occlusionOffset, 16);
            break;
        case 12:
        case 13:
            std::memcpy(out, values + 4 * (view.lightmapOffset + builtin - 12), run ? 32 : 16);
            break;
        case 14:
        case 15:
        {
            Matrix4x4f inverse;
            if (builtin == 15 || run)
                node.worldMatrix.InvertAffine(inverse);
            std::memcpy(out, builtin == 14 ? node.worldMatrix.m_Data : inverse.m_Data, 64);
            if (run)
                std::memcpy(out + 16, inverse.m_Data, 64);
            break;
        }
        default:  // 4-10: probe coefficients, runs of 3 (SHA) or 4 (SHB and SHC)
            std::memcpy(out, values + 4 * (view.shOffset + builtin - 4), run ? (builtin == 4 ? 48 : 64) : 16);
            break;
    }
}
}

// Walks the layout as GatherExplicitInstances does, but looks up each instance's own node.
// Ordinary properties come from the node's sheet, the material's sheet or zeros; built-ins come
// from the node or the entries behind it. It may run as a job, so nodes and entries must not
// change until its fence completes.
void GatherRenderNodeInstances(const InstancedProperty* layout, uint32_t layoutCount, uint32_t groupedBuiltins,
    void* const data[], uint32_t first, uint32_t count, const ShaderPropertySheet* materialSheet, const InstanceSourceView& view)
{
    if (count == 0 || view.queue == nullptr)
        return;
    const RenderNodeQueue& queue = *view.queue;
    int32_t spriteCheck = -1;  // once per range: -1 unknown, 0 not sprites, 1 sprites
    for (uint32_t e = 0; e < layoutCount; ++e)
    {
        const InstancedProperty p = layout[e];
        uint32_t components = p.components;
        const bool run = p.builtin != kNoBuiltin && (groupedBuiltins >> p.builtin & 1u) && !(view.exclusionMask >> p.builtin & 1u)
            && kBuiltinRows[p.builtin].runLength >= 2;
        if (run)
        {
            const uint32_t length = kBuiltinRows[p.builtin].runLength;
            for (uint32_t i = 1; i < length && e + i < layoutCount; ++i)
                components += layout[e + i].components;
            e += length - 1;
        }
        if (!Supported(p.Format(), components))
        {
            Warn(FormatText("Instancing: Ignore property '%s' because the data type is not supported. Values are undefined.", NameOf(p.name)));
            continue;
        }
        const bool ordinary = p.builtin == kNoBuiltin;
        // Ordinary values are at most one matrix of 16 floats; 32 components are valid only for
        // the matrix run.
        if (ordinary ? components == 32 : !NodeBuiltinHandled(p.Format(), components, p.builtin, run))
        {
            Warn(FormatText("Instancing: Unhandled property '%s'. Values are undefined.", NameOf(p.name)));
            continue;
        }
        if (!ordinary && (p.builtin == 2 || p.builtin == 3))
        {
            if (spriteCheck < 0)
                spriteCheck = CheckSpriteRenderer(view.entries[size_t(first) * view.stride], queue) ? 1 : 0;
            if (spriteCheck == 0)
                continue;
        }
        uint8_t* destination = static_cast<uint8_t*>(data[p.bufferIndex]) + p.offset;
        const uint32_t shape = components > 4 ? 2 : p.Shape();
        const uint32_t elementFloats = shape == 0 ? 1 : shape == 1 ? 4 : 16;
        // Instances whose sheets share a key share one lookup.
        bool haveLookup = false;
        uint32_t lastKey = 0;
        const ShaderPropertySheet* lastSheet = nullptr;
        const float* lookedUp = kDefaultBlock;
        float value[32];
        for (uint32_t k = 0; k < count; ++k)
        {
            const RenderNodeBatchEntry* instance = view.entries + size_t(first + k) * view.stride;
            const RenderNode& node = queue.GetNode(instance->nodeIndex);
            std::memset(value, 0, sizeof(value));
            if (ordinary)
            {
                const ShaderPropertySheet* sheet = node.GetPropertySheet(instance->subMeshIndex);
                const uint32_t key = node.GetPropertySheetKey(instance->subMeshIndex);
                // Looks up again only when both sheet and key differ from the last lookup; key 0
                // never matches. Five different sheets with keys 7, 7, 9, 0, 0 cause four lookups,
                // as only the second reuses one.
                if (!haveLookup || (sheet != lastSheet && (key == 0 || key != lastKey)))
                {
                    int32_t index = -1;
                    const int32_t where = FindInstanceProperty(p.name, int32_t(shape), sheet, materialSheet, &index, nullptr);
                    lookedUp = where == 0 ? reinterpret_cast<const float*>(sheet->GetValueData(index))
                        : where == 1 ? reinterpret_cast<const float*>(materialSheet->GetValueData(index)) : kDefaultBlock;
                    haveLookup = true;
                    lastKey = key;
                    lastSheet = sheet;
                }
                std::memcpy(value, lookedUp, sizeof(float) * std::min<uint32_t>(elementFloats, 16));
            }
            else
                NodeBuiltinValue(p.builtin, run, node, instance, view, value);
            Convert(destination + size_t(k) * p.stride, value, components, p.Format());
        }
    }
}

namespace
{
int32_t BaseInstanceID()
{
    static const int32_t id = FastPropertyName::PropertyToID("sedge_BaseInstanceID");
    return id;
}
}

void InstancingBatcher::ScheduleFill(JobFence& fence, void* const data[], uint32_t first, uint32_t count, const InstanceSourceView& view)
{
    ScheduleFillJob(fence, data, first, count, view);
}

// Cuts the batch into segments of one draw each, then fills buffers and draws them in order. The
// first node decides the mirroring for the whole batch, so mirrored and unmirrored nodes must not
// be mixed.
void InstancingBatcher::RenderNodes(RenderNodeQueue& queue, const RenderNodeBatchEntry* entries, uint32_t entryCount,
    uint32_t channelMask, PrepareNodeDrawFunction prepareDraw)
{
    if (IsEmpty() || m_MaxInstanceCount == 0 || entryCount == 0)
        return;
    GfxDevice& device = MainGfxDevice();
    const RenderNode& firstNode = queue.GetNode(entries[0].nodeIndex);
    // Bits 14 and 15: with per-instance matrices only the face winding is set here; otherwise the
    // first node's matrix serves the whole batch.
    if (m_BuiltinMask & 0xC000u)
        device.SetMirroredFaces((firstNode.transformType & kTransformMirrored) != 0);
    else
        ApplyWorldMatrix(device, firstNode, firstNode.transformType);

    uint32_t stride = 1, shOffset = 1, occlusionOffset = 1, lightmapOffset = 1;
    const uint32_t instances = GetInstanceEntryLayout(entryCount, &stride, &shOffset, &occlusionOffset, &lightmapOffset);
    if (instances == 0)
        return;

    // base is the segment's position in the filled buffers, and 0 asks for a new fill. prepare
    // says that the mesh or submesh changed, so the streams must be fetched again.
    struct Segment { uint32_t first, count, base; bool prepare; };
    dynamic_array<Segment> segments(kMemTempAlloc);
    auto meshKey = [&](uint32_t i) { return queue.GetNode(entries[size_t(i) * stride].nodeIndex).GetMeshKey(); };
    auto subMesh = [&](uint32_t i) { return entries[size_t(i) * stride].subMeshIndex; };
    if (instances < 2)
        segments.push_back(Segment {0, instances, 0, true});
    else
    {
        uint32_t start = 0, base = 0;
        bool prepare = true;
        for (uint32_t i = 1; i < instances; ++i)
        {
            // A full chunk ends a segment even if the mesh stays the same. With a limit of 4, mesh
            // A for instances 0 to 5 and B for 6 to 9, segments start at 0, 4, 6 and 8 with bases
            // 0, 0, 2 and 0. Those at 4 and 8 only continue a mesh and need no preparation.
            const bool full = i - start + base == m_MaxInstanceCount;
            bool nextPrepare;
            if (meshKey(i) != meshKey(start))
                nextPrepare = true;
            else if (full)
                nextPrepare = subMesh(i) != subMesh(start);
            else if (subMesh(i) != subMesh(start))
                nextPrepare = true;
            else
                continue;
            segments.push_back(Segment {start, i - start, base, prepare});
            base = full ? 0 : base + (i - start);
            start = i;
            prepare = nextPrepare;
        }
        segments.push_back(Segment {start, instances - start, base, prepare});
    }

    const size_t bufferCount = std::min<size_t>(m_ConstantBuffers.size(), 16);
    uint64_t keys[16];
    uint32_t sizes[16];
    void* data[16] = {};
    std::memcpy(keys, m_ConstantBuffers.data(), bufferCount * sizeof(uint64_t));
    VertexDeclaration* declaration = nullptr;
    MeshBuffers streams;
    DrawBuffersRange range;
    bool prepared = false;
    ShaderPropertySheet perDraw(kMemTempAlloc);
    for (const Segment& segment : segments)
    {
        // The fill also covers later segments that share the buffers, so n runs to the limit or
        // the batch's end instead of stopping at segment.count.
        if (segment.base == 0)
        {
            const uint32_t n = std::min(m_MaxInstanceCount, instances - segment.first);
            PrepareBuffers(device, data, keys, sizes, n);
            InstanceSourceView view;
            view.entries = entries + size_t(segment.first) * stride;
            view.stride = stride;
            view.shOffset = shOffset;
            view.occlusionOffset = occlusionOffset;
            view.lightmapOffset = lightmapOffset;
            view.queue = &queue;
            JobFence fence;
            ScheduleFill(fence, data, 0, n, view);
            queue.AddDependentFence(fence);
            device.UpdateConstantBuffers(fence, data, keys, sizes, int32_t(bufferCount));
        }
        // The streams, the range and the result carry over to segments that need no preparation.
        // After a failure they are skipped as well, until another mesh or submesh is prepared.
        if (segment.prepare)
            prepared = prepareDraw(queue.GetNode(entries[size_t(segment.first) * stride].nodeIndex), device, channelMask,
                subMesh(segment.first), declaration, streams, range);
        if (!prepared)
            continue;
        perDraw.Clear(true);
        // The added half means that truncation to an integer still gives the base after a small
        // rounding error: 2 is passed as 2.5.
        perDraw.SetFloat(FastPropertyName::FromID(BaseInstanceID()), 0, float(segment.base) + 0.5f);
        device.ApplyPropertySheet(perDraw);
        range.instanceCount = segment.count;
        range.baseInstance = segment.base;
        device.DrawBuffers(streams.indexBuffer, streams.vertexBuffers, streams.strides, streams.vertexBufferCount, &range, 1, declaration);
    }
    if (m_UseConstantBuffers)
        device.ReplaceConstantBufferBindings(keys, m_ConstantBuffers.data(), int32_t(bufferCount), 0);
}

// --- Explicit instance draws ---------------------------------------------------

namespace
{
// Passed through DrawInstanceChunks to both callbacks. It lives on the stack of RenderInstances,
// so the fill job gets a copy of the source and never this struct.
struct ExplicitDraw
{
    InstancingBatcher* batcher;
    RenderNodeQueue* queue;
    GfxDevice* device;
    const InstanceDrawSource* source;
    VertexDeclaration* declaration;
    MeshBuffers* streams;
    DrawBuffersRange range;
};

void FillExplicitChunk(InstancingBatcher& batcher, uint32_t first, uint32_t count, JobFence& fence, void* const data[], void* user)
{
    ExplicitDraw& draw = *static_cast<ExplicitDraw*>(user);
    batcher.ScheduleExplicitFill(fence, data, first, count, *draw.source);
    draw.queue->AddDependentFence(fence);
}

// The chunk's first instance is ignored because the fill wrote the chunk from the start of the
// buffers.
void DrawExplicitChunk(InstancingBatcher&, uint32_t, uint32_t count, void* user)
{
    ExplicitDraw& draw = *static_cast<ExplicitDraw*>(user);
    draw.range.instanceCount = count;
    draw.range.baseInstance = 0;
    draw.device->DrawBuffers(draw.streams->indexBuffer, draw.streams->vertexBuffers, draw.streams->strides,
        draw.streams->vertexBufferCount, &draw.range, 1, draw.declaration);
}

void DefaultSHBlocks(InstanceDrawSource& source)
{
    const SHCoefficients& sh = GetDefaultSHCoefficients();
    std::memcpy(source.sha, sh.values, sizeof(source.sha));
    std::memcpy(source.shb, sh.values + 3, sizeof(source.shb));
}
}

// Draws explicit instances of one mesh: per-instance values go through the buffers, the rest
// through a per-draw sheet applied before the chunks. Nothing is drawn if the mesh cannot be
// prepared, or if there is neither a matrix nor an index list.
void InstancingBatcher::RenderInstances(RenderNodeQueue& queue, ShaderPropertySheet* drawSheet, const InstanceProbeSetup& probes,
    const MeshDrawSource& meshSource, int32_t subMeshIndex, uint32_t channelMask, int32_t indexCount, const int32_t* indexList)
{
    GfxDevice& device = MainGfxDevice();
    device.SetMirroredFaces(probes.mirrored);
    VertexDeclaration* declaration = nullptr;
    MeshBuffers streams;
    DrawBuffersRange range;
    if (!MeshDrawSource::PrepareDraw(meshSource, device, channelMask, declaration, streams, range, subMeshIndex))
        return;
    const int matrixIndex = drawSheet ? drawSheet->FindPropertyIndex(FastPropertyName::FromID(PlainId(14)), kShaderPropMatrix) : -1;
    const uint32_t matrixCount = matrixIndex >= 0 ? uint32_t(std::max(1, drawSheet->GetArraySize(matrixIndex))) : 0;

    InstanceDrawSource source;
    // Breaks up the runs at rows 2 and 12, and those at 4 and 7 unless a shared probe block
    // supplies them. A sheet stores these rows under separate names, so a whole run could not be
    // found by one lookup.
    source.exclusionMask = 0x1004u | (probes.sha ? 0u : 0x10u) | (probes.shb ? 0u : 0x80u);
    source.sheet = drawSheet;
    DefaultSHBlocks(source);
    if (probes.sha)
        std::memcpy(source.sha, probes.sha, sizeof(source.sha));
    if (probes.shb)
        std::memcpy(source.shb, probes.shb, sizeof(source.shb));
    if (probes.occlusion)
        std::memcpy(source.occlusion, probes.occlusion, sizeof(source.occlusion));
    source.presence = uint8_t((probes.sha ? 1u : 0u) | (probes.shb ? 2u : 0u) | (probes.occlusion ? 4u : 0u));
    // Shared occlusion has its own block, so -1 stops SHC from taking a channel.
    source.occlusionChannel = probes.occlusion ? -1 : probes.occlusionChannel;
    source.indexCount = indexList ? indexCount : -1;
    // Only the pointer is kept, so the list must stay valid until the fill jobs are done.
    source.indexList = indexList;

    // Plain uniforms of the pass, textures and buffers reach the shader through a per-draw sheet.
    ShaderPropertySheet perDraw(kMemTempAlloc);
    perDraw.SetFloat(FastPropertyName::FromID(BaseInstanceID()), 0, 0.0f);
    if (drawSheet)
    {
        // Kind 3 only: per-instance names are served by the buffers, and names the shader does not
        // use are dropped.
        for (int kind = kShaderPropFloat; kind <= kShaderPropMatrix; ++kind)
            for (int i = drawSheet->GetKindBegin(ShaderPropertyKind(kind)); i < drawSheet->GetKindEnd(ShaderPropertyKind(kind)); ++i)
                if (GetPropertyKind(drawSheet->GetName(i).index) == 3)
                    perDraw.SetArray(drawSheet->GetName(i), ShaderPropertyKind(kind), drawSheet->GetValueData(i),
                        std::max(1, drawSheet->GetArraySize(i)));
        for (int i = drawSheet->GetKindBegin(kShaderPropTexture); i < drawSheet->GetKindEnd(kShaderPropTexture); ++i)
        {
            const ShaderTextureProperty binding = drawSheet->GetTextureValue(i).binding;
            perDraw.SetTextureID(drawSheet->GetName(i), binding.textureID, binding.dimension, binding.textureExtra);
        }
        for (int i = drawSheet->GetKindBegin(kShaderPropBuffer); i < drawSheet->GetKindEnd(kShaderPropBuffer); ++i)
        {
            uint32_t handle;
            std::memcpy(&handle, drawSheet->GetValueData(i), 4);
            perDraw.SetBuffer(drawSheet->GetName(i), handle, 0);
        }
    }
    device.ApplyPropertySheet(perDraw);

    // The list may repeat matrices, so 5 indices over 2 matrices draw 5 instances.
    const uint32_t instanceCount = indexCount >= 0 && indexList != nullptr ? uint32_t(indexCount) : matrixCount;
    ExplicitDraw draw {this, &queue, &device, &source, declaration, &streams, range};
    DrawInstanceChunks(device, instanceCount, FillExplicitChunk, DrawExplicitChunk, &draw);
}

// Gathers instance 0 from defaults, for constant buffers sized at draw time; returns false without
// them or with an empty layout. It gathers directly instead of scheduling a job, hence the empty
// fence.
bool InstancingBatcher::FillDefaultInstance()
{
    if (!m_UseConstantBuffers || IsEmpty())
        return false;
    GfxDevice& device = MainGfxDevice();
    const size_t bufferCount = std::min<size_t>(m_ConstantBuffers.size(), 16);
    uint64_t keys[16];
    uint32_t sizes[16];
    void* data[16] = {};
    std::memcpy(keys, m_ConstantBuffers.data(), bufferCount * sizeof(uint64_t));
    PrepareBuffers(device, data, keys, sizes, m_MaxInstanceCount);
    InstanceDrawSource source;
    source.exclusionMask = 0x1004u;
    DefaultSHBlocks(source);
    // Marks both probe blocks as present, so the default coefficients are used. Occlusion is not
    // marked and falls back to ones.
    source.presence = 3;
    source.occlusionChannel = 0;
    ShaderPropertySheet empty(kMemTempAlloc);
    GatherExplicitInstances(m_Properties.data(), uint32_t(m_Properties.size()), m_GroupedBuiltins, data, 0, 1, &empty, source);
    JobFence none;
    device.UpdateConstantBuffers(none, data, keys, sizes, int32_t(bufferCount));
    return true;
}

// Program parameters of draws on the Vulkan device. A shader variant is a program
// pair in both stage slots with one parameter record: its loose uniforms live in
// one constant buffer (binding 0 of set 0), its other constant buffers at 64 + their
// buffer slot, its samplers at bindings from 1, the storage buffers it writes at their
// random-write slots. The stream of a pass writes the buffers' members and names the
// textures; each draw adds the built-in matrices, binds each buffer's current copy at
// a dynamic offset and the textures, storage buffers and storage images (the
// random-write textures) through a descriptor set kept per distinct set of views and
// buffers.
#include <algorithm>
#include <cstring>

#include "Runtime/Containers/dynamic_array.h"

#include "Runtime/GfxDevice/vulkan/GfxDeviceMetal.h"
#include "Runtime/GfxDevice/vulkan/GpuProgramMetal.h"
#include "Runtime/GfxDevice/vulkan/MetalPixelFormats.h"
#include "Runtime/Logging/LogAssert.h"

namespace
{
enum { kPairStageSlotVertex = 1, kPairStageSlotFragment = 2, kDrawPoolSets = 512 };
static_assert(DrawSetKeyMetal::kWords >= 1 + 3 * (kPairHighestBinding + 1), "a set's key holds three words for every binding");
static_assert(GpuProgramParameters::kBuiltinMatrixSlotCount <= 6, "a block plan holds every built-in matrix");

const std::vector<VkDescriptorSetLayoutBinding> kNoBindings;

const GpuProgramMetal* PairOf(const GpuProgram* program)
{
    if (program == nullptr || program->implementationTag != 16)
        return nullptr;
    const GpuProgramMetal* metal = static_cast<const GpuProgramMetal*>(program);
    return metal->pairedFragment != nullptr && metal->setLayout != VK_NULL_HANDLE ? metal : nullptr;
}

// The byte length of a parameter stream as its writer lays it out (values, each
// constant buffer's members, textures, buffers, samplers, buffer bindings); 0 when
// it does not end inside `limit` bytes.
size_t MeasureParameterStream(const GpuProgramParameters& parameters, const uint8_t* stream, size_t limit)
{
    ParameterStreamReader reader {stream, stream + limit};
    auto ignore = [](uint32_t, uint32_t, const uint8_t*) {};
    if (!reader.ReadValues(parameters.GetValues(), ignore))
        return 0;
    for (const ConstantBufferParam& cb : parameters.GetConstantBuffers())
        if (!reader.ReadValues(cb.members, ignore))
            return 0;
    uint32_t count = 0;
    if (!reader.ReadU32(count) || count > parameters.GetTextures().size() + 64 || !reader.Skip(size_t(count) * sizeof(GfxTextureParam)))
        return 0;
    for (uint32_t guard = 0;; ++guard)
    {
        uint32_t index = 0;
        if (guard > parameters.GetBuffers().size() + 64 || !reader.ReadU32(index))
            return 0;
        if (index == 0xFFFFFFFFu)
            break;
        if (!reader.Skip(4))
            return 0;
    }
    if (!reader.ReadU32(count) || count > 4096 || !reader.Skip(size_t(count) * 8))
        return 0;
    if (!reader.ReadU32(count) || count > 64 || !reader.Skip(size_t(count) * 16))
        return 0;
    return size_t(reader.position - stream);
}
}

void GfxDeviceMetal::SetShaderProgramsMetal(const GpuProgram* const programs[kShaderTypeCount],
    const GpuProgramParameters* const params[kShaderTypeCount], const uint8_t* const streams[kShaderTypeCount])
{
    if (m_ConstantBuffers == nullptr)
        return;
    m_ConstantBuffers->ResetRegistry();
    for (int32_t stage = 0; stage < kShaderTypeCount; ++stage)
    {
        m_Programs[stage] = programs != nullptr ? programs[stage] : nullptr;
        m_ProgramParams[stage] = params != nullptr ? params[stage] : nullptr;
    }
    // The vertex and fragment stages bind at stage slots 1 and 2 (0 is compute).
    for (int32_t stage = kShaderVertex; stage <= kShaderFragment; ++stage)
    {
        if (m_Programs[stage] == nullptr || m_ProgramParams[stage] == nullptr)
            continue;
        for (const ConstantBufferParam& cb : m_ProgramParams[stage]->GetConstantBuffers())
        {
            if (cb.size <= 0)
                continue;
            m_ConstantBuffers->RegisterConstantBuffer(ConstantBufferStateMetal::MakeKey(uint32_t(cb.size), uint32_t(cb.name)),
                uint32_t(cb.size), cb.kind == 1, stage + 1, cb.bindIndex);
        }
    }
    m_DrawParams = nullptr;
    m_DrawStream.clear();
    // A pass starts from its own textures and sheet buffers: units it leaves unset read the fallback.
    std::fill(std::begin(m_SheetBufferBindings), std::end(m_SheetBufferBindings), 0u);
    m_TexturesMetal.ResetTextureBindings(1, 2);
    const GpuProgramMetal* pair = PairOf(m_Programs[kShaderVertex]);
    const GpuProgramParameters* parameters = m_ProgramParams[kShaderVertex] ? m_ProgramParams[kShaderVertex] : m_ProgramParams[kShaderFragment];
    if (pair == nullptr || parameters == nullptr)
        return;
    m_DrawParams = parameters;
    const uint8_t* stream = nullptr;
    if (streams != nullptr)
        stream = streams[kShaderVertex] != nullptr ? streams[kShaderVertex] : streams[kShaderFragment];
    if (stream == nullptr)
        return;
    const size_t length = MeasureParameterStream(*parameters, stream, parameters->GetStreamSizeBound() + 4096);
    m_DrawStream.assign(stream, stream + length);
    if (m_DrawParams != nullptr && !m_DrawStream.empty())
        ApplyProgramValuesMetal(m_DrawStream.data(), m_DrawStream.size(), true);
}

void GfxDeviceMetal::SetGpuProgramName(GpuProgram* program, const char* name)
{
    if (program == nullptr || name == nullptr || program->implementationTag != 16)
        return;
    GpuProgramMetal* p = static_cast<GpuProgramMetal*>(program);
    for (GpuProgramMetal* part : {p, p->pairedFragment, p->tessControl, p->tessEvaluation})
        if (part != nullptr)
            part->label = name;
}

void GfxDeviceMetal::DestroyGpuProgram(GpuProgram* program)
{
    if (program == nullptr)
        return;
    // A later program made at the same address is not taken for this one.
    for (int32_t stage = 0; stage < kShaderTypeCount; ++stage)
        if (m_Programs[stage] == program)
        {
            m_Programs[stage] = nullptr;
            m_ProgramParams[stage] = nullptr;
        }
    if (PairOf(m_Programs[kShaderVertex]) == nullptr)
    {
        m_DrawParams = nullptr;
        m_DrawStream.clear();
    }
    if (program->implementationTag == 16)
    {
        // Its descriptor sets are keyed by its layout, which a later layout may reuse.
        const GpuProgramMetal* p = static_cast<const GpuProgramMetal*>(program);
        if (p->setLayout != VK_NULL_HANDLE)
            DropDrawSets([p](const DrawSetKeyMetal& key) { return key.words[0] == uint64_t(p->setLayout); });
        if (m_BoundDrawLayout == p->pipelineLayout)
            m_BoundDrawLayout = VK_NULL_HANDLE;
        if (m_DrawBlockPlan.program == p)
            m_DrawBlockPlan.program = nullptr;
    }
    m_BoundPipeline = VK_NULL_HANDLE;
    // Work recorded with it may still be unsent (the open command buffer) or in flight.
    m_RetiredPrograms.push_back({m_Context.GetSubmittedSerial() + 1, program});
}

void GfxDeviceMetal::ReleaseRetiredPrograms(bool all)
{
    const uint64_t done = m_Context.GetCompletedSerial();
    for (auto it = m_RetiredPrograms.begin(); it != m_RetiredPrograms.end();)
        if (all || it->first <= done)
        {
            if (it->second->implementationTag == 16)
                ReleaseComputePipelines(static_cast<GpuProgramMetal*>(it->second)->identity);
            SEDGE_DELETE(it->second, kMemShader);
            it = m_RetiredPrograms.erase(it);
        }
        else
            ++it;
}

void GfxDeviceMetal::ApplyDrawStream()
{
    // The values alone: textures bound since the pass began (SetTextures, a draw's sheet) stay.
    if (m_DrawParams != nullptr && !m_DrawStream.empty())
        ApplyProgramValuesMetal(m_DrawStream.data(), m_DrawStream.size(), false);
}

// A draw's sheet applied as the program's parameters visit it, with no stream between:
// what the sheet's stream would write and bind, in its order.
struct GfxDeviceMetal::SheetApplier final : SheetValueSink
{
    GfxDeviceMetal& device;
    const std::vector<ConstantBufferParam>& buffers;
    int32_t section = -2, record = -1;  // the constant buffer last written, and its record
    explicit SheetApplier(GfxDeviceMetal& d) : device(d), buffers(d.m_DrawParams->GetConstantBuffers()) {}
    void Value(int32_t cb, uint32_t, const ValueParameter& v, const uint8_t* data, uint32_t taken) override
    {
        // Loose values have no block on this device (as in the stream's reading).
        if (cb < 0 || size_t(cb) >= buffers.size())
            return;
        if (cb != section)
        {
            section = cb;
            record = device.m_ConstantBuffers->FindConstantBuffer(
                ConstantBufferStateMetal::MakeKey(uint32_t(buffers[size_t(cb)].size), uint32_t(buffers[size_t(cb)].name)));
        }
        const uint32_t declared = v.DeclaredCount();
        if (taken >= declared)
        {
            device.WriteMemberValue(record, v, declared, data);
            return;
        }
        // Elements the sheet lacks are zero, as the stream holds them (on the stack for the usual arrays).
        const size_t bytes = size_t(v.ElementSize()) * declared;
        uint8_t stackBytes[1024];
        std::vector<uint8_t> heapBytes;
        uint8_t* filled = stackBytes;
        if (bytes > sizeof(stackBytes))
        {
            heapBytes.resize(bytes);
            filled = heapBytes.data();
        }
        std::memset(filled, 0, bytes);
        std::memcpy(filled, data, size_t(v.ElementSize()) * taken);
        device.WriteMemberValue(record, v, declared, filled);
    }
    void Texture(const GfxTextureParam& binding) override
    {
        device.BindTexture(2, binding.bindIndex, binding.samplerIndex, binding.textureID);
    }
    void Buffer(uint32_t parameter, uint32_t handle) override { device.BindSheetBuffer(parameter, handle); }
};

void GfxDeviceMetal::ApplyPropertySheet(const ShaderPropertySheet& sheet)
{
    // A draw's own properties (a canvas renderer's texture, a property block) over the pass's.
    if (m_DrawParams == nullptr || m_ConstantBuffers == nullptr)
        return;
    SheetApplier applier(*this);
    m_DrawParams->VisitSheetValues(sheet, applier);
}

void GfxDeviceMetal::WriteMemberValue(int32_t record, const ValueParameter& v, uint32_t count, const uint8_t* data)
{
    const uint32_t elements = std::min(count, v.DeclaredCount());
    // Members lie as std140 lays them: a matrix takes one 16-byte column per row
    // count, array elements take 16 bytes each (a matrix its columns).
    const uint32_t bytes = v.isMatrix ? uint32_t(v.rows) * 16u : uint32_t(v.cols) * 4u;
    const uint32_t stride = v.isMatrix ? bytes : 16u;
    const uint32_t element = v.ElementSize();
    for (uint32_t e = 0; e < elements; ++e)
    {
        const uint32_t offset = uint32_t(v.index) + e * stride;
        const uint8_t* value = data + size_t(e) * element;
        if (v.type == kShaderParamFloat || v.type == kShaderParamHalf)
            m_ConstantBuffers->WriteConstantBuffer(record, offset, value, std::min(bytes, element));
        else
        {
            float floats[16];
            const uint32_t n = std::min(bytes, element) / 4;
            std::memcpy(floats, value, size_t(n) * 4);
            m_ConstantBuffers->WriteValues(record, offset, ConstantBufferStateMetal::kValueInt, floats, int32_t(n));
        }
    }
}

void GfxDeviceMetal::BindSheetBuffer(uint32_t parameter, uint32_t handle)
{
    // Storage buffers the program reads, at the sheet buffers' bindings.
    const std::vector<BufferParameter>& buffers = m_DrawParams->GetBuffers();
    if (parameter >= buffers.size())
        return;
    const int32_t binding = buffers[parameter].index;
    if (binding >= int32_t(kPairSheetBufferBinding) && binding < int32_t(kPairSheetBufferBinding) + 16)
        m_SheetBufferBindings[binding - int32_t(kPairSheetBufferBinding)] = handle;
}

void GfxDeviceMetal::ApplyProgramValuesMetal(const uint8_t* data, size_t size, bool textures)
{
    ParameterStreamReader reader {data, data + size};
    if (!reader.ReadValues(m_DrawParams->GetValues(), [](uint32_t, uint32_t, const uint8_t*) {}))
        return;
    for (const ConstantBufferParam& cb : m_DrawParams->GetConstantBuffers())
    {
        const int32_t index = m_ConstantBuffers->FindConstantBuffer(ConstantBufferStateMetal::MakeKey(uint32_t(cb.size), uint32_t(cb.name)));
        const bool ok = reader.ReadValues(cb.members, [&](uint32_t entry, uint32_t count, const uint8_t* values) {
            WriteMemberValue(index, cb.members[entry], count, values);
        });
        if (!ok)
            return;
    }
    uint32_t count = 0;
    if (!textures || !reader.ReadU32(count))
        return;
    // The pair's textures share one set: they bind in the fragment stage, which draws read.
    const size_t records = std::min<size_t>(count, size_t(reader.end - reader.position) / sizeof(GfxTextureParam));
    for (size_t i = 0; i < records; ++i)
    {
        // The stream's records need not be aligned: each is bound from an aligned copy,
        // at the fragment stage's units as SetTextures binds them.
        GfxTextureParam binding;
        std::memcpy(&binding, reader.position, sizeof(binding));
        reader.position += sizeof(binding);
        BindTexture(2, binding.bindIndex, binding.samplerIndex, binding.textureID);
    }
    // The buffers (parameter index, sheet handle) up to the end mark: storage buffers the program reads.
    const std::vector<BufferParameter>& buffers = m_DrawParams->GetBuffers();
    for (size_t guard = 0; guard <= buffers.size() + 64; ++guard)
    {
        uint32_t index = 0, handle = 0;
        if (!reader.ReadU32(index) || index == 0xFFFFFFFFu || !reader.ReadU32(handle))
            break;
        BindSheetBuffer(index, handle);
    }
}

void GfxDeviceMetal::WriteBuiltinMatrices()
{
    Matrix4x4f inverse;
    bool inverted = false;
    const DrawBlockPlan& plan = m_DrawBlockPlan;
    for (int32_t i = 0; i < plan.matrixCount; ++i)
    {
        const DrawBlockPlan::Matrix& m = plan.matrices[i];
        const Matrix4x4f* matrix = nullptr;
        switch (m.slot)
        {
            case 0: matrix = &m_WorldMatrix; break;
            case 1:
                if (!inverted && !m_WorldMatrix.InvertAffine(inverse))
                    inverse.SetIdentity();
                inverted = true;
                matrix = &inverse;
                break;
            case 2: matrix = &m_BuiltinParams.matrices[BuiltinShaderParamValues::kMatrixView]; break;
            case 3: matrix = &m_BuiltinParams.matrices[BuiltinShaderParamValues::kMatrixInvView]; break;
            case 4: matrix = &m_BuiltinParams.matrices[BuiltinShaderParamValues::kMatrixProjection]; break;
            default: matrix = &m_BuiltinParams.matrices[BuiltinShaderParamValues::kMatrixViewProj]; break;
        }
        m_ConstantBuffers->WriteConstantBuffer(m.record, m.offset, matrix->GetPtr(), m.bytes);
    }
}

const GfxDeviceMetal::DrawBlockPlan& GfxDeviceMetal::PlanDrawBlocks(const GpuProgramMetal& program)
{
    DrawBlockPlan& plan = m_DrawBlockPlan;
    if (plan.program == &program && plan.params == m_DrawParams && plan.buffers == m_ConstantBuffers &&
        plan.registryVersion == m_ConstantBuffers->GetRegistryVersion())
        return plan;
    // The frame's start empties the registry: the pass's values are written again.
    bool registered = true;
    for (const ConstantBufferParam& cb : m_DrawParams->GetConstantBuffers())
        if (cb.size > 0 && cb.bindIndex >= 0 && cb.bindIndex < int32_t(kPairBlockSlotCount) && (program.blockSlots >> cb.bindIndex & 1u) != 0)
            registered = registered && m_ConstantBuffers->FindConstantBuffer(ConstantBufferStateMetal::MakeKey(uint32_t(cb.size), uint32_t(cb.name))) >= 0;
    if (!registered)
    {
        for (const ConstantBufferParam& cb : m_DrawParams->GetConstantBuffers())
        {
            if (cb.size <= 0 || cb.bindIndex < 0 || cb.bindIndex >= int32_t(kPairBlockSlotCount))
                continue;
            const uint64_t key = ConstantBufferStateMetal::MakeKey(uint32_t(cb.size), uint32_t(cb.name));
            m_ConstantBuffers->RegisterConstantBuffer(key, uint32_t(cb.size), cb.kind == 1, kPairStageSlotVertex, cb.bindIndex);
            m_ConstantBuffers->RegisterConstantBuffer(key, uint32_t(cb.size), cb.kind == 1, kPairStageSlotFragment, cb.bindIndex);
        }
        ApplyDrawStream();
    }
    plan.matrixCount = 0;
    for (int32_t k = 0; k < GpuProgramParameters::kBuiltinMatrixSlotCount; ++k)
    {
        const BuiltinMatrixParameter& b = m_DrawParams->GetBuiltinMatrix(k);
        if (b.bindIndex < 0 || b.cbKey == 0)
            continue;
        DrawBlockPlan::Matrix& m = plan.matrices[plan.matrixCount++];
        m.slot = k;
        m.record = m_ConstantBuffers->FindConstantBuffer(b.cbKey);
        m.offset = uint32_t(b.bindIndex);
        m.bytes = uint32_t(std::clamp<int32_t>(b.rows, 1, 4)) * 16u;
    }
    plan.blocks.clear();
    plan.describable = true;
    for (const VkDescriptorSetLayoutBinding& b : program.layoutBindings)
    {
        if (b.descriptorType != VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC)
            continue;
        const int32_t slot = PairBlockSlot(b.binding);
        const ConstantBufferParam* param = nullptr;
        for (const ConstantBufferParam& cb : m_DrawParams->GetConstantBuffers())
            if (cb.bindIndex == slot && cb.size > 0)
                param = &cb;
        // A block the program's record does not describe has no bytes to bind.
        if (param == nullptr)
        {
            plan.describable = false;
            break;
        }
        DrawBlockPlan::Block block;
        block.record = m_ConstantBuffers->FindConstantBuffer(ConstantBufferStateMetal::MakeKey(uint32_t(param->size), uint32_t(param->name)));
        block.slot = uint32_t(slot);
        block.size = VkDeviceSize(param->size);
        plan.blocks.push_back(block);
    }
    plan.program = &program;
    plan.params = m_DrawParams;
    plan.buffers = m_ConstantBuffers;
    plan.registryVersion = m_ConstantBuffers->GetRegistryVersion();
    return plan;
}

void GfxDeviceMetal::PrepareDrawTextures()
{
    const GpuProgramMetal* pair = m_DrawParams != nullptr ? PairOf(m_Programs[kShaderVertex]) : nullptr;
    if (pair == nullptr)
        return;
    const RenderSurfaceMetal* boundDepth = static_cast<const RenderSurfaceMetal*>(m_Targets.depthSurface);
    const bool depthWrites = m_CurrentDepth == nullptr || m_CurrentDepth->sourceState.depthWrite != 0;
    if (m_ReadOnlyDepth != nullptr && m_ReadOnlyDepth == boundDepth && depthWrites)
    {
        // A draw that writes depth needs its attachment writable again.
        CloseOpenPass();
        m_ReadOnlyDepth = nullptr;
    }
    for (const VkDescriptorSetLayoutBinding& b : pair->layoutBindings)
    {
        if (b.descriptorType == VK_DESCRIPTOR_TYPE_STORAGE_IMAGE)
        {
            // A random-write texture is written in the general layout, entered before the pass opens.
            const TextureID target = int32_t(b.binding) <= m_HighestRandomWrite ? m_RandomWriteTextures[b.binding] : 0;
            auto it = target != 0 ? m_Textures.find(target) : m_Textures.end();
            RenderSurfaceMetal* s = it != m_Textures.end() ? it->second->surface : nullptr;
            const uint32_t shape = b.binding < 8 ? pair->storageShapes[b.binding] : uint32_t(kStorageShapeOther);
            if (GetStorageView(s, shape, 0) == VK_NULL_HANDLE || (SurfaceLayout(s) == VK_IMAGE_LAYOUT_GENERAL && !s->needsInitialClear))
                continue;
            CloseOpenPass();
            PrepareStorageImage(m_Context.GetCommandBuffer(true), target, shape, 0);
            continue;
        }
        if (b.descriptorType != VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER)
            continue;
        auto layoutOf = [](const TextureMetalEntry& entry) {
            const RenderSurfaceMetal* s = entry.surface;
            return s == nullptr ? entry.layout : SampledSurfaceLayout(s);
        };
        TextureID id = GetDrawTexture(b.binding);
        auto it = id != 0 ? m_Textures.find(id) : m_Textures.end();
        if (it != m_Textures.end() && it->second->surface != nullptr)
            InitSurfaceContents(it->second->surface);
        if (it != m_Textures.end() && boundDepth != nullptr && it->second->surface == boundDepth && !depthWrites &&
            it->second->view != VK_NULL_HANDLE && boundDepth->resolveTexture == VK_NULL_HANDLE)
        {
            // The bound depth read by a draw that does not write it: read in place, the
            // attachment read-only. A writable pass ends first (or, when none is open, one
            // runs the clears the targets wait for: a read-only attachment takes none).
            if (m_ReadOnlyDepth != boundDepth)
            {
                EnsureRenderPass();
                CloseOpenPass();
                m_ReadOnlyDepth = boundDepth;
            }
            continue;
        }
        if ((pair->compareBindings >> b.binding) & 1u)
        {
            // A shadow sampler reads depth: without a depth image it reads the depth fallback.
            GetDepthFallbackTexture();
            if (it == m_Textures.end() || !MetalFormatHasDepth(FormatOfTexture(*it->second)))
                continue;
        }
        if (it == m_Textures.end() || layoutOf(*it->second) == VK_IMAGE_LAYOUT_UNDEFINED)
        {
            // The draw samples the fallback: made (uploaded) before the pass opens, like
            // every texture's change of layout.
            if (GetFallbackTexture() == nullptr)
                continue;
            id = m_FallbackID;
            it = m_Textures.find(id);
        }
        if (layoutOf(*it->second) == VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL)
            continue;
        CloseOpenPass();
        PrepareSourceForSampling(id);
    }
}

bool GfxDeviceMetal::ApplyRenderTextureBindings(const GpuProgramMetal& program, DrawSetKeyMetal& key)
{
    // The device's writer, kept from draw to draw with the room of its list.
    TextureBindingWriter& writer = m_DrawTextureWriter;
    writer.layout = &program.layoutBindings;
    writer.compareBindings = program.compareBindings;
    writer.images.clear();
    const bool applied = ApplyTextureBindings(2, 2, writer, true);
    for (const VkDescriptorImageInfo& image : writer.images)
    {
        key.Add(uint64_t(image.imageView));
        key.Add(uint64_t(image.sampler));
        key.Add(uint64_t(image.imageLayout));
    }
    return applied;
}

bool GfxDeviceMetal::FiltersLinearly(VkFormat format)
{
    if (format == m_LastFilterFormat)
        return m_LastFilterLinear;
    auto it = m_LinearFilterable.find(format);
    bool linear = false;
    if (it != m_LinearFilterable.end())
        linear = it->second;
    else
    {
        VkFormatProperties props {};
        if (GetMetalGlobals().physicalDevice != VK_NULL_HANDLE)
            vkGetPhysicalDeviceFormatProperties(GetMetalGlobals().physicalDevice, format, &props);
        linear = (props.optimalTilingFeatures & VK_FORMAT_FEATURE_SAMPLED_IMAGE_FILTER_LINEAR_BIT) != 0;
        m_LinearFilterable.emplace(format, linear);
    }
    m_LastFilterFormat = format;
    m_LastFilterLinear = linear;
    return linear;
}

bool GfxDeviceMetal::BindDrawResources(VkCommandBuffer cmd, GpuProgramMetal& program, bool rebind)
{
    if (m_DrawParams == nullptr || PairOf(m_Programs[kShaderVertex]) != &program)
        return false;
    const VkDevice device = GetMetalGlobals().device;
    // Each uniform block binds the current copy of the constant buffer at its slot.
    std::vector<VkDescriptorBufferInfo>& blocks = m_DrawSetBlocks;
    std::vector<uint32_t>& offsets = m_DrawSetOffsets;
    blocks.clear();
    offsets.clear();
    if (program.blockSlots != 0)
    {
        const DrawBlockPlan& plan = PlanDrawBlocks(program);
        WriteBuiltinMatrices();
        if (!plan.describable)
            return false;
        for (const DrawBlockPlan::Block& block : plan.blocks)
        {
            // A buffer nothing was written into yet still gets its (zeroed) copy.
            if (m_ConstantBuffers->GetContents(block.record) == nullptr)
            {
                const uint32_t zero = 0;
                m_ConstantBuffers->WriteConstantBuffer(block.record, 0, &zero, 0);
            }
            blocks.push_back({VK_NULL_HANDLE, 0, block.size});
            offsets.push_back(block.slot);
        }
        m_ConstantBuffers->BindWrittenConstantBuffers();
        // The stages' changed slots: the set is bound again (at the blocks' new offsets)
        // only when a flush sends one of its blocks' slots; a change waits until a draw binds it.
        const uint32_t changed = m_ConstantBuffers->FlushChangedSlots(rebind, kPairStageSlotVertex, kPairStageSlotFragment + 1);
        m_DrawBlockChanged = m_DrawBlockChanged || (changed & program.blockSlots) != 0;
        // Both stages register each buffer at its slot: the vertex stage's binding is the block's.
        for (size_t i = 0; i < blocks.size(); ++i)
        {
            const ConstantBufferStateMetal::Binding& bound = m_ConstantBuffers->GetBinding(kPairStageSlotVertex, int32_t(offsets[i]));
            if (bound.buffer == VK_NULL_HANDLE)
                return false;
            blocks[i].buffer = bound.buffer;
            offsets[i] = bound.offset;
        }
    }
    // What a tessellated program's kernel wrote (the layout's last bindings): the draw's
    // regions, their starts the last dynamic offsets.
    const bool patchData = !program.layoutBindings.empty() && IsPairPatchBinding(program.layoutBindings.back().binding);
    for (const VkDescriptorSetLayoutBinding& b : patchData ? program.layoutBindings : kNoBindings)
    {
        if (!IsPairPatchBinding(b.binding))
            continue;
        if (m_PatchData[b.binding - kPairControlPointBinding].buffer == VK_NULL_HANDLE)
            return false;
        offsets.push_back(m_PatchDataOffsets[b.binding - kPairControlPointBinding]);
    }
    // The set's contents: the layout, the block's buffer, each binding's view and sampler.
    // The lists are the device's, kept from draw to draw, so a draw allocates none.
    DrawSetKeyMetal& key = m_DrawSetKey;
    key.Clear();
    key.Add(uint64_t(program.setLayout));
    for (const VkDescriptorBufferInfo& b : blocks)
        key.Add(uint64_t(b.buffer));
    for (const VkDescriptorSetLayoutBinding& b : patchData ? program.layoutBindings : kNoBindings)
        if (IsPairPatchBinding(b.binding))
        {
            key.Add(uint64_t(m_PatchData[b.binding - kPairControlPointBinding].buffer));
            key.Add(m_PatchData[b.binding - kPairControlPointBinding].range);
        }
    if (!ApplyRenderTextureBindings(program, key))
        return false;
    const std::vector<VkDescriptorImageInfo>& images = m_DrawTextureWriter.images;
    // Storage buffers below kPairSheetBufferBinding are the random-write buffers at their
    // slots, those from it the buffers the sheets name; a draw whose program reads or
    // writes a binding with no buffer is not drawn.
    std::vector<BufferMetal*>& written = m_DrawSetWritten;
    std::vector<BufferMetal*>& read = m_DrawSetRead;
    std::vector<VkDescriptorBufferInfo>& storage = m_DrawSetStorage;
    written.clear();
    read.clear();
    storage.clear();
    for (const VkDescriptorSetLayoutBinding& b : program.hasStorageBuffers ? program.layoutBindings : kNoBindings)
    {
        if (b.descriptorType != VK_DESCRIPTOR_TYPE_STORAGE_BUFFER)
            continue;
        const bool fromSheet = b.binding >= kPairSheetBufferBinding && b.binding < kPairSheetBufferBinding + 16;
        BufferMetal* buffer = nullptr;
        if (fromSheet)
        {
            auto found = m_SheetBuffers.find(m_SheetBufferBindings[b.binding - kPairSheetBufferBinding]);
            buffer = found != m_SheetBuffers.end() && found->first != 0 ? found->second : nullptr;
        }
        else if (int32_t(b.binding) <= m_HighestRandomWrite)
            buffer = m_RandomWriteBuffers[b.binding];
        if (buffer == nullptr || buffer->GetVkBuffer() == VK_NULL_HANDLE)
            return false;
        (fromSheet ? read : written).push_back(buffer);
        storage.push_back({buffer->GetVkBuffer(), buffer->dataOffset, buffer->pageSize - buffer->dataOffset});
        key.Add(uint64_t(storage.back().buffer));
        key.Add(storage.back().offset);
    }
    // Storage images are the random-write textures at their slots, already in the general layout.
    std::vector<VkDescriptorImageInfo>& storageImages = m_DrawSetStorageImages;
    storageImages.clear();
    for (const VkDescriptorSetLayoutBinding& b : program.hasStorageImages ? program.layoutBindings : kNoBindings)
    {
        if (b.descriptorType != VK_DESCRIPTOR_TYPE_STORAGE_IMAGE)
            continue;
        const TextureID target = int32_t(b.binding) <= m_HighestRandomWrite ? m_RandomWriteTextures[b.binding] : 0;
        auto it = target != 0 ? m_Textures.find(target) : m_Textures.end();
        RenderSurfaceMetal* s = it != m_Textures.end() ? it->second->surface : nullptr;
        // Draws write a target at its level 0, through a view of the program's image type.
        const VkImageView view = GetStorageView(s, b.binding < 8 ? program.storageShapes[b.binding] : uint32_t(kStorageShapeOther), 0);
        if (view == VK_NULL_HANDLE || SurfaceLayout(s) != VK_IMAGE_LAYOUT_GENERAL)
            return false;
        storageImages.push_back({VK_NULL_HANDLE, view, VK_IMAGE_LAYOUT_GENERAL});
        key.Add(uint64_t(view));
    }
    // Each binding adds at most three words: a key that does not fit is a program this cannot describe.
    if (key.overflow)
        return false;
    ReleaseSetsOfFreedScratchBuffers();
    VkDescriptorSet set = VK_NULL_HANDLE;
    auto found = m_DrawSets.end();
    if (m_BoundDrawSet != VK_NULL_HANDLE && key == m_BoundDrawKey)
        set = m_BoundDrawSet;  // every set dropped from the map stops being the bound one
    else if ((found = m_DrawSets.find(key)) != m_DrawSets.end())
        set = found->second;
    else
    {
        const VkDescriptorPoolSize sizes[5] = {{VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC, kDrawPoolSets * 2},
            {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, kDrawPoolSets * 8}, {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, kDrawPoolSets * 8},
            {VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, kDrawPoolSets * 8}, {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER_DYNAMIC, kDrawPoolSets}};
        bool rotated = false;
        set = AllocateFromRotatingPool(m_DrawPool, m_DrawPoolSerial, kDrawPoolSets, sizes, 5, program.setLayout, rotated);
        if (rotated)
        {
            // The sets of the retired pool go with it.
            m_DrawSets.clear();
            m_BoundDrawSet = VK_NULL_HANDLE;
        }
        if (set == VK_NULL_HANDLE)
            return false;
        std::vector<VkWriteDescriptorSet> writes;
        writes.reserve(program.layoutBindings.size());
        size_t image = 0, buffer = 0, storageImage = 0, block = 0;
        for (const VkDescriptorSetLayoutBinding& b : program.layoutBindings)
        {
            VkWriteDescriptorSet write = MakeVk<VkWriteDescriptorSet>(VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET);
            write.dstSet = set;
            write.dstBinding = b.binding;
            write.descriptorCount = 1;
            write.descriptorType = b.descriptorType;
            if (b.descriptorType == VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC)
                write.pBufferInfo = &blocks[block++];
            else if (b.descriptorType == VK_DESCRIPTOR_TYPE_STORAGE_BUFFER_DYNAMIC)
                write.pBufferInfo = &m_PatchData[b.binding - kPairControlPointBinding];
            else if (b.descriptorType == VK_DESCRIPTOR_TYPE_STORAGE_BUFFER)
                write.pBufferInfo = &storage[buffer++];
            else if (b.descriptorType == VK_DESCRIPTOR_TYPE_STORAGE_IMAGE)
                write.pImageInfo = &storageImages[storageImage++];
            else
                write.pImageInfo = &images[image++];
            writes.push_back(write);
        }
        vkUpdateDescriptorSets(device, uint32_t(writes.size()), writes.data(), 0, nullptr);
        m_DrawSets.emplace(key, set);
    }
    m_DrawPoolSerial = m_Context.GetSubmittedSerial() + 1;
    for (BufferMetal* buffer : read)
        buffer->MarkUsed();
    for (BufferMetal* buffer : written)
    {
        buffer->MarkUsed();
        buffer->lastGPUWrite = m_Context.GetSubmittedSerial() + 1;
        buffer->gpuWritten = 1;
    }
    if (rebind || set != m_BoundDrawSet || m_DrawBlockChanged || program.pipelineLayout != m_BoundDrawLayout)
    {
        vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, program.pipelineLayout, 0, 1, &set, uint32_t(offsets.size()),
            offsets.data());
        if (set != m_BoundDrawSet)
            m_BoundDrawKey.Assign(key);
        m_BoundDrawSet = set;
        m_DrawBlockChanged = false;
        m_BoundDrawLayout = program.pipelineLayout;
    }
    return true;
}

void GfxDeviceMetal::BindPatchData(VkCommandBuffer cmd, const GpuProgramMetal& program, const uint32_t offsets[3])
{
    if (m_BoundDrawSet == VK_NULL_HANDLE || m_BoundDrawLayout != program.pipelineLayout)
        return;
    // The patch bindings are the layout's last, in binding order: their offsets the set's last.
    size_t at = m_DrawSetOffsets.size();
    for (auto b = program.layoutBindings.rbegin(); b != program.layoutBindings.rend() && IsPairPatchBinding(b->binding); ++b)
    {
        if (at == 0)
            return;
        m_DrawSetOffsets[--at] = offsets[b->binding - kPairControlPointBinding];
    }
    vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, program.pipelineLayout, 0, 1, &m_BoundDrawSet,
        uint32_t(m_DrawSetOffsets.size()), m_DrawSetOffsets.data());
}

void GfxDeviceMetal::ReleaseDrawDescriptors()
{
    if (m_DrawPool != VK_NULL_HANDLE)
        vkDestroyDescriptorPool(GetMetalGlobals().device, m_DrawPool, nullptr);
    m_DrawPool = VK_NULL_HANDLE;
    m_DrawSets.clear();
    m_BoundDrawSet = VK_NULL_HANDLE;
    if (m_PatchKernelPool != VK_NULL_HANDLE)
        vkDestroyDescriptorPool(GetMetalGlobals().device, m_PatchKernelPool, nullptr);
    m_PatchKernelPool = VK_NULL_HANDLE;
}

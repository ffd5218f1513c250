/*
 * Records rendering commands into one byte stream and plays that stream back against the graphics
 * device. Recording methods append a type code and a payload, while materials, textures, targets
 * and property blocks go into side lists and the payload keeps their slot. Execution first turns
 * the listed IDs into live objects and the node requests into render nodes, then walks the stream
 * record by record, and at the end puts device state back unless told to keep it. The table of
 * sizes and alignments ties both halves together, so a payload struct, its table row and its
 * reader have to change together.
 */
#include "Runtime/Graphics/CommandBuffer/RenderingCommandBuffer.h"

#include <algorithm>
#include <cstdint>
#include <functional>

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/ImageFilters.h"
#include "Runtime/Camera/MeshDrawSource.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/RenderNode.h"
#include "Runtime/GfxDevice/GPUFence.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/InstancingBatcher.h"
#include "Runtime/Graphics/AsyncGPUReadback.h"
#include "Runtime/Graphics/DrawUtil.h"
#include "Runtime/Graphics/GeneratedTextures.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Renderer.h"
#include "Runtime/Graphics/TextureCopy.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Modules/ModuleInterfaces.h"
#include "Runtime/Modules/VRDeviceShim.h"
#include "Runtime/Scripting/ManagedObjectHandle.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Shaders/ComputeBuffer.h"
#include "Runtime/Shaders/ComputeShader.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderImpl/FastPropertyName.h"
#include "Runtime/Shaders/ShaderPassContext.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Shaders/SharedMaterialData.h"
#include "Runtime/Threads/AtomicThreadFence.h"

namespace
{
// One row of the table that writer and executor share. AppendRecord takes the alignment from it
// and ExecuteCommandBuffer the alignment and the size, so both agree on where a payload lies
// without the stream storing either number.
struct CommandInfo
{
    const char* name;
    uint8_t alignment;
    uint16_t size;  // fixed part of the payload
    // When false, running the command on a queue type other than 3 logs an error; the record is
    // still executed.
    bool async;
};
// Indexed by the command's type code, so the rows must stay in the order of the codes. For a
// command with a variable payload the size covers just the part before the data:
// SetGlobalVectorArray has 8 bytes for name and count, and three vectors then add 48. A size that
// differs from what was recorded would send the executor to a wrong offset for the record after
// it.
const CommandInfo kCommands[kRenderCommandTypeCount] = {
    {"DrawRenderer", 4, 12, false}, {"DrawMesh", 4, 80, false}, {"DrawProcedural", 4, 88, false},
    {"DrawProceduralIndexed", 8, 96, false}, {"DrawProceduralIndirect", 4, 88, false},
    {"DrawProceduralIndexedIndirect", 8, 96, false}, {"DrawMeshInstanced", 4, 16, false},
    {"DrawMeshInstancedIndirect", 4, 24, false}, {"DrawOcclusionMesh", 4, 16, false},
    {"SetCompute(Int/Float/Vector/Matrix)Param(s)", 4, 12, true}, {"SetComputeTextureParam", 4, 28, true},
    {"SetComputeBufferParam", 4, 16, true}, {"DispatchCompute", 4, 28, true}, {"CopyCounterValue", 8, 24, true},
    {"SetRenderTarget", 4, 28, false}, {"SetRTBuffers", 4, 144, false},
    {"SetRandomWriteTarget (RenderTexture)", 4, 16, false}, {"SetRandomWriteTarget (ComputeBuffer)", 8, 16, false},
    {"ClearRandomWriteTargets", 4, 0, false}, {"SetViewport", 4, 16, false}, {"EnableScissor", 4, 16, false},
    {"DisableScissor", 4, 0, false}, {"CopyTexture", 4, 68, true}, {"ConvertTexture", 4, 16, false},
    {"Blit", 4, 56, false}, {"ClearRenderTarget", 4, 28, false}, {"GetTemporaryRT", 4, 60, true},
    {"ReleaseTemporaryRT", 4, 4, true}, {"SetSinglePassStereo", 4, 4, false}, {"SetGlobalFloat", 4, 8, true},
    {"SetGlobalVector", 4, 20, true}, {"SetGlobalMatrix", 4, 68, true}, {"SetGlobalTexture", 4, 16, true},
    {"SetGlobalBuffer", 4, 8, true}, {"SetGlobalFloatArray", 4, 8, true}, {"SetGlobalVectorArray", 4, 8, true},
    {"SetGlobalMatrixArray", 4, 8, true}, {"SetShaderKeyword", 4, 8, true}, {"SetViewProjectionMatrices", 4, 132, false},
    {"SetGlobalDepthBias", 4, 8, false}, {"SetShadowSamplingMode", 4, 16, false}, {"IssuePluginEvent", 8, 16, true},
    {"BeginSample", 8, 8, true}, {"EndSample", 8, 8, true}, {"CreateGPUFence", 8, 16, true},
    {"WaitOnGPUFence", 8, 16, true}, {"GenerateMips", 4, 4, false}, {"ResolveAntiAliasedSurface", 4, 8, false},
    {"IssuePluginEventAndData", 8, 24, false}, {"IssuePluginCustomBlit", 8, 48, false},
    {"IssuePluginTextureUpdate", 8, 24, false}, {"SetInvertCulling", 1, 1, false},
    {"RequestBufferAsyncReadback", 8, 24, false}, {"RequestTextureAsyncReadback", 8, 48, false},
    {"SetGlobalConstantBuffer", 4, 16, false}, {"IncrementUpdateCount", 4, 12, false},
};

// Rounds up to a multiple of alignment, which must be a power of two for the mask to work. 13 with
// alignment 4 gives 16, and 16 stays 16.
size_t AlignUp(size_t value, size_t alignment) { return (value + alignment - 1) & ~(alignment - 1); }

// Payload layouts of the records the executor runs.
struct DrawRendererData { int32_t materialSlot; int16_t subMesh; int16_t pass; int32_t request; };
// Twelve bytes of target reference, twelve of integers and four one-byte actions make up the 28
// bytes in the table.
struct SetRenderTargetData
{
    RenderTargetRef target; int32_t mip, face, slice; uint8_t colorLoad, colorStore, depthLoad, depthStore;
};
struct RectData { float x, y, width, height; };
// The padding member is spelled out so that pass and padding fill one four-byte word and scale
// starts at byte 32 with no hidden gap.
struct BlitData
{
    RenderTargetRef source, destination; int32_t materialSlot; int16_t pass; int16_t padding;
    float scale[2], offset[2]; int32_t sourceSlice, destinationSlice;
};
struct ClearData { float color[4]; int32_t flags; float depth; uint32_t stencil; };
// The temporary texture's descriptor as recorded: width, height, anti-aliasing,
// depth format, colour format, then fields this executor passes over.
struct TempRTData
{
    int32_t nameID; int32_t width, height, antiAliasing; uint32_t depthFormat, colorFormat; int32_t unused[4];
    int32_t stereoUsage; int32_t tail[2]; int32_t filterMode; uint8_t defaultStereo; uint8_t padding[3];
};
struct NameFloatData { int32_t nameID; float value; };
struct NameVectorData { int32_t nameID; float value[4]; };
struct NameMatrixData { int32_t nameID; float value[16]; };
struct GlobalTextureData { int32_t nameID; int32_t slot; int32_t builtinType; int32_t targetNameID; };
struct NameBufferData { int32_t nameID; uint32_t handle; };
struct KeywordData { int32_t keyword; uint8_t enable; uint8_t padding[3]; };
struct ViewProjectionData { float projection[16]; float view[16]; uint8_t setProjection, setView, padding[2]; };
struct DepthBiasData { float bias, slopeBias; };
// The meaning of first and second depends on the record. Creating a fence stores the stage and
// then the value; waiting stores 0 and then the stage, and the executor reads just second for a
// wait.
struct FenceData { GPUFence* fence; int32_t first; int32_t second; };
struct PluginEventData { PluginEventCallback callback; int32_t eventID; int32_t padding; };
struct PluginEventAndDataData { PluginEventAndDataCallback callback; int32_t eventID; int32_t padding; void* data; };
struct ResolveData { int32_t source; int32_t target; };
struct RandomWriteTextureData { int32_t index; RenderTargetRef target; };
struct RandomWriteBufferData { int32_t index; uint8_t preserveCounter, padding[3]; GfxBuffer* buffer; };
// The executor checks the table's size against the end of the stream but copies sizeof(struct)
// bytes. If a struct grew past its row, the copy could read beyond the checked range, so these
// asserts stop the build when the two drift apart.
static_assert(sizeof(RandomWriteTextureData) == 16 && sizeof(RandomWriteBufferData) == 16, "payloads match the record table");
static_assert(sizeof(FenceData) == 16 && sizeof(PluginEventData) == 16 && sizeof(PluginEventAndDataData) == 24,
    "payloads match the record table");
static_assert(sizeof(DrawRendererData) == 12 && sizeof(SetRenderTargetData) == 28 && sizeof(BlitData) == 56 &&
                  sizeof(ClearData) == 28 && sizeof(TempRTData) == 60 && sizeof(ViewProjectionData) == 132,
    "payloads match the record table");

// The byte count sits at offset 8 and the values start at offset 12. The executor's size check
// reads the count from that offset directly, before it copies the header, so the fields cannot be
// reordered on their own.
struct ComputeParamsHeader { int32_t shader, nameID, byteCount; };
struct ComputeTextureData { int32_t shader, kernel, nameID, textureID, builtinType, targetNameID, mip; };
struct ComputeBufferData { int32_t shader, kernel, nameID; uint32_t handle; };
struct DispatchData { int32_t shader, kernel, x, y, z; uint32_t argumentHandle, argumentOffset; };
struct CopyCounterData { GfxBuffer* source; GfxBuffer* destination; uint32_t offset, padding; };
// Colour targets are parallel arrays of slots, built-in types and names, with room for eight
// whatever colorCount says. 4 + 96 + 12 + 12 + 16 + 4 bytes give the 144 in the table.
struct RTBuffersData
{
    int32_t colorCount; int32_t colorSlots[8], colorTypes[8], colorNames[8]; RenderTargetRef depth;
    int32_t mip, face, slice; uint8_t colorLoad[8], colorStore[8], depthLoad, depthStore, padding[2];
};
// How many of these fields count depends on mode: 1 copies whole textures and ignores the element,
// mip and position numbers, while 4 uses them all.
struct CopyTextureData
{
    RenderTargetRef source; int32_t sourceElement, sourceMip, sourceX, sourceY, width, height;
    RenderTargetRef destination; int32_t destinationElement, destinationMip, destinationX, destinationY, mode;
};
struct ConvertTextureData { int32_t source, sourceElement, destination, destinationElement; };
struct ShadowSamplingData { RenderTargetRef target; int32_t mode; };
// A non-zero instanceID names the render texture directly; otherwise the built-in type and the
// name ID are looked up as for other targets.
struct PluginTargetRef { int32_t builtinType, nameID, instanceID; };
struct PluginCustomBlitData
{
    PluginEventAndDataCallback callback; int32_t command; PluginTargetRef source, destination; uint32_t argument, flags, padding;
};
// The value of layout decides where valueA and valueB land in the parameter block passed to the
// callback, and whether valueA is widened to 64 bits.
struct PluginTextureUpdateData { PluginTextureUpdateCallback callback; uint32_t valueA, valueB; uint8_t layout, padding[7]; };
struct ConstantBufferData { uint32_t handle; int32_t nameID, offset, size; };
struct OcclusionMeshData { int32_t x, y, width, height; };
static_assert(sizeof(ComputeParamsHeader) == 12 && sizeof(ComputeTextureData) == 28 && sizeof(ComputeBufferData) == 16 &&
        sizeof(DispatchData) == 28 && sizeof(CopyCounterData) == 24 && sizeof(RTBuffersData) == 144,
    "payloads match the record table");
static_assert(sizeof(CopyTextureData) == 68 && sizeof(ConvertTextureData) == 16 && sizeof(ShadowSamplingData) == 16 &&
        sizeof(PluginCustomBlitData) == 48 && sizeof(PluginTextureUpdateData) == 24 && sizeof(ConstantBufferData) == 16 &&
        sizeof(OcclusionMeshData) == 16,
    "payloads match the record table");

// request indexes the buffer's node requests and propertyBlock its property blocks, with -1 for no
// block. The executor also fills this struct from the smaller indirect record, so that both draws
// can share one path.
struct DrawMeshData { float matrix[16]; int32_t materialSlot; int16_t subMesh, pass; int32_t propertyBlock, request; };
struct DrawMeshInstancedData { int32_t materialSlot; int16_t subMesh, pass; int32_t propertyBlock, request; };
static_assert(sizeof(DrawMeshInstancedData) == 16, "the payload matches the record table");
struct DrawMeshIndirectData
{
    int32_t materialSlot; int16_t subMesh, pass; uint32_t argumentHandle, argumentOffset; int32_t propertyBlock, request;
};
static_assert(sizeof(DrawMeshData) == 80 && sizeof(DrawMeshIndirectData) == 24, "payloads match the record table");
struct BufferReadbackData { GfxBuffer* buffer; uint32_t byteCount, byteOffset; ScriptingObjectPtr callback; };
struct TextureReadbackData { Texture* texture; uint32_t values[8]; ScriptingObjectPtr callback; };
static_assert(sizeof(BufferReadbackData) == 24 && sizeof(TextureReadbackData) == 48, "payloads match the record table");
// The global keywords of instanced draws.
const int32_t kInstancingOnKeyword = 25, kProceduralInstancingOnKeyword = 26;

// The four procedural draws in one form: counts for the direct ones, an argument
// buffer for the indirect ones, an index buffer for the indexed ones (null: none).
struct ProceduralDraw
{
    GfxBuffer* indexBuffer = nullptr;
    float matrix[16] = {};
    // count and instanceCount stay 0 for the indirect draws, and the two argument fields below
    // stay 0 for the direct ones.
    int32_t materialSlot = 0, pass = 0, topology = 0, count = 0, instanceCount = 0, propertyBlock = -1;
    uint32_t argumentHandle = 0, argumentOffset = 0;
};

// Brings four payload shapes into one struct. The indexed forms put an eight-byte index buffer
// pointer in front; what follows is the same for all four, 64 bytes of matrix and 24 of words.
// That makes 88 bytes without the pointer and 96 with it, as in the table. The caller must have
// checked that the payload lies inside the stream.
ProceduralDraw ReadProceduralDraw(int32_t type, const uint8_t* p)
{
    ProceduralDraw d;
    if (type == kRenderCommandDrawProceduralIndexed || type == kRenderCommandDrawProceduralIndexedIndirect)
    {
        // Values are copied out of the byte stream rather than read through a cast pointer, which
        // keeps the read valid whatever the type and address.
        std::memcpy(&d.indexBuffer, p, sizeof(d.indexBuffer));
        p += sizeof(d.indexBuffer);
    }
    std::memcpy(d.matrix, p, sizeof(d.matrix));
    // In order: material slot, pass, topology, two words that depend on the command, and the
    // property block. The two in the middle are a buffer handle and a byte offset for indirect
    // draws, and the vertex or index count and the instance count for direct ones.
    int32_t words[6];
    std::memcpy(words, p + sizeof(d.matrix), sizeof(words));
    d.materialSlot = words[0];
    d.pass = words[1];
    d.topology = words[2];
    d.propertyBlock = words[5];
    if (type == kRenderCommandDrawProceduralIndirect || type == kRenderCommandDrawProceduralIndexedIndirect)
    {
        d.argumentHandle = uint32_t(words[3]);
        d.argumentOffset = uint32_t(words[4]);
    }
    else
    {
        d.count = words[3];
        d.instanceCount = words[4];
    }
    return d;
}

void ErrorOnce(const core::string& message) { LogMessageOnce(message, kScriptingError, 0); }
void WarningOnce(const core::string& message) { LogMessageOnce(message, kScriptingWarning, 0); }
}

// Gives an empty string for a code outside the table. The executor relies on this when it reports
// a problem with the first record, because its previous command then still holds the out-of-range
// start value.
const char* GetRenderCommandName(int32_t type)
{
    return type >= 0 && type < kRenderCommandTypeCount ? kCommands[type].name : "";
}
// An unknown type gets 4, the alignment of the type code itself, so the position worked out from
// it is still well formed.
uint32_t GetRenderCommandAlignment(int32_t type)
{
    return type >= 0 && type < kRenderCommandTypeCount ? kCommands[type].alignment : 4;
}
uint32_t GetRenderCommandFixedSize(int32_t type)
{
    return type >= 0 && type < kRenderCommandTypeCount ? kCommands[type].size : 0;
}
bool IsRenderCommandAsync(int32_t type) { return type >= 0 && type < kRenderCommandTypeCount && kCommands[type].async; }

RenderingCommandBuffer::RenderingCommandBuffer(MemLabelId label, const char* name)
    : m_Label(label), m_Stream(label), m_PropertyBlocks(label), m_NodeRequests(label), m_Textures(label),
      m_Materials(label), m_RenderTargets(label), m_Name(name != nullptr ? name : ""), m_GPUFences(label),
      m_ScriptHandles(label)
{
}

RenderingCommandBuffer::~RenderingCommandBuffer() { Clear(); }

// Makes a second buffer that can be executed, cleared and released on its own. IDs are copied as
// plain numbers, while property blocks and fences are counted objects and gain a reference for the
// copy. Since the lists keep their order, the slots inside the copied stream still point at the
// right entries.
RenderingCommandBuffer* RenderingCommandBuffer::CopyFrom(MemLabelId label, const RenderingCommandBuffer& source)
{
    RenderingCommandBuffer* copy = SEDGE_NEW(RenderingCommandBuffer, label)(label, source.m_Name.c_str());
    copy->m_Stream.assign(source.m_Stream.begin(), source.m_Stream.end());
    for (ShaderPropertySheet* sheet : source.m_PropertyBlocks)
    {
        // The copy's Clear will release this sheet, so it needs its own reference. Null entries
        // are copied too, since dropping one would shift the slots behind it.
        if (sheet != nullptr)
            sheet->Retain();
        copy->m_PropertyBlocks.push_back(sheet);
    }
    copy->m_NodeRequests.assign(source.m_NodeRequests.begin(), source.m_NodeRequests.end());
    copy->m_Textures.assign(source.m_Textures.begin(), source.m_Textures.end());
    copy->m_Materials.assign(source.m_Materials.begin(), source.m_Materials.end());
    copy->m_RenderTargets.assign(source.m_RenderTargets.begin(), source.m_RenderTargets.end());
    copy->m_Cleared = source.m_Cleared;
    copy->m_ExecutionFlags = source.m_ExecutionFlags;
    // The copy holds its own reference on each fence; script handles stay with the source.
    for (GPUFence* fence : source.m_GPUFences)
    {
        // Relaxed order is enough, because the source's own reference keeps the fence alive during
        // the increment.
        fence->references.fetch_add(1, std::memory_order_relaxed);
        copy->m_GPUFences.push_back(fence);
    }
    return copy;
}

// Drops one reference and deletes the buffer with the last. fetch_sub returns the count before the
// subtraction, so 1 means that nobody else holds it. The acquire and release ordering makes what
// other threads wrote before their own release visible to the thread that deletes.
void RenderingCommandBuffer::Release()
{
    if (m_RefCount.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    AtomicThreadFence(std::memory_order_seq_cst);
    // Read out before the deletion, since m_Label goes away with the object.
    const MemLabelId label = m_Label;
    RenderingCommandBuffer* self = this;
    SEDGE_DELETE(self, label);
}

// Empties the stream together with the lists its slots point into, as neither makes sense without
// the other, and gives up the references taken while recording. The name is kept. Slots handed out
// earlier are no longer valid, so a caller has to add its materials, textures and property blocks
// again. The destructor relies on this method to let go of everything.
void RenderingCommandBuffer::Clear()
{
    m_Stream.clear();
    m_NodeRequests.clear();
    for (ShaderPropertySheet* sheet : m_PropertyBlocks)
        if (sheet != nullptr)
            sheet->Release();
    m_PropertyBlocks.clear();
    m_Textures.clear();
    m_Materials.clear();
    m_RenderTargets.clear();
    m_ExecutionFlags = 0;
    // Balances the reference that CreateGPUFence or CopyFrom added for each entry in the list.
    for (GPUFence* fence : m_GPUFences)
        ReleaseGPUFenceReference(fence);
    m_GPUFences.clear();
    for (ScriptHandle& entry : m_ScriptHandles)
        if (entry.gcHandle != ~uint64_t(0))
        {
            ManagedObjectHandle handle;
            // The entry stores 64 bits, but the handle object takes the low 32, so the value is
            // narrowed and wrapped just to be freed.
            handle.handle.store(uint32_t(entry.gcHandle), std::memory_order_relaxed);
            ManagedObjectHandle::FreeGCHandle(handle);
        }
    m_ScriptHandles.clear();
    m_Cleared = 1;
}

// The fence exists as soon as the command is recorded, so other code can refer to it before this
// buffer runs; the device inserts it when the record is executed. Returns null, with nothing
// recorded, when there is no fence manager or it has no fence to give.
GPUFence* RenderingCommandBuffer::CreateGPUFence(int32_t stage, int32_t value)
{
    GPUFenceManager* fences = GPUFenceManager::Get();
    GPUFence* fence = fences != nullptr ? fences->CreateFence(0) : nullptr;
    if (fence == nullptr)
        return nullptr;
    // This reference belongs to the buffer and keeps the recorded pointer valid until Clear,
    // whatever the caller does with the returned fence.
    fence->references.fetch_add(1, std::memory_order_relaxed);
    m_GPUFences.push_back(fence);
    FenceData d = {fence, stage, value};
    Append(kRenderCommandCreateGPUFence, d);
    return fence;
}

// The record holds the bare pointer and no reference is taken here, so the caller must keep the
// fence alive until the buffer has been executed. A null fence is recorded as well and passed over
// by the executor.
void RenderingCommandBuffer::WaitOnGPUFence(GPUFence* fence, int32_t stage)
{
    FenceData d = {fence, 0, stage};
    Append(kRenderCommandWaitOnGPUFence, d);
}

// From here on the buffer owns the handle: Clear frees it, and CopyFrom does not pass it on, so it
// is not freed twice.
void RenderingCommandBuffer::AddScriptHandle(uint64_t gcHandle)
{
    m_ScriptHandles.push_back(ScriptHandle {gcHandle, {0, 0}});
}

// Writes the type code on a four-byte boundary and the payload on the boundary its table row asks
// for. A fence record at offset 0 has its code at 0 and, with alignment 8, its payload at 8,
// ending at 24. A culling record ends at 5, and the next one then starts at 8. The executor
// repeats this arithmetic, so the two have to stay alike. The size is not stored, so it must equal
// the table's, plus the data of a variable payload.
size_t RenderingCommandBuffer::AppendRecord(int32_t type, const void* payload, size_t size)
{
    const size_t typeAt = AlignUp(m_Stream.size(), 4);
    const size_t payloadAt = AlignUp(typeAt + 4, GetRenderCommandAlignment(type));
    // Growing with zeros also clears the gaps that alignment leaves, so equal commands give equal
    // bytes.
    m_Stream.resize_initialized(payloadAt + size, 0);
    std::memcpy(m_Stream.data() + typeAt, &type, 4);
    if (size != 0)
        std::memcpy(m_Stream.data() + payloadAt, payload, size);
    // An offset rather than a pointer, because a later append may move the stream's memory.
    return payloadAt;
}

// Returns the new entry's position as the slot to record. Equal IDs are not merged: adding 7 twice
// to an empty list gives slots 0 and 1.
int32_t RenderingCommandBuffer::AddMaterial(int32_t id) { m_Materials.push_back(id); return int32_t(m_Materials.size()) - 1; }
int32_t RenderingCommandBuffer::AddTexture(int32_t id) { m_Textures.push_back(id); return int32_t(m_Textures.size()) - 1; }
int32_t RenderingCommandBuffer::AddRenderTarget(int32_t id)
{
    m_RenderTargets.push_back(id);
    return int32_t(m_RenderTargets.size()) - 1;
}
// Holds the sheet until Clear, so the caller may drop its own reference after recording. A null
// sheet gets a slot as well, and a draw using that slot applies no block.
int32_t RenderingCommandBuffer::AddPropertyBlock(ShaderPropertySheet* sheet)
{
    if (sheet != nullptr)
        sheet->Retain();
    m_PropertyBlocks.push_back(sheet);
    return int32_t(m_PropertyBlocks.size()) - 1;
}
// The returned index links a draw record to the render node that Prepare makes from this request.
// Both lists keep the same order, so request 2 finds its node in the third entry of nodeIndices.
int32_t RenderingCommandBuffer::AddRenderNodeRequest(const RenderNodeRequest& request)
{
    m_NodeRequests.push_back(request);
    return int32_t(m_NodeRequests.size()) - 1;
}

void RenderingCommandBuffer::SetRenderTarget(const RenderTargetRef& target)
{
    // Records mip 0, face -1 and slice 0, with zero for the four load and store actions.
    SetRenderTargetData d = {target, 0, -1, 0, 0, 0, 0, 0};
    Append(kRenderCommandSetRenderTarget, d);
}

void RenderingCommandBuffer::ClearRenderTarget(bool depth, bool color, const float rgba[4], float depthValue)
{
    // rgba must point to four floats even when color is false, since they are copied in either
    // case. The stencil value is 0 and no stencil flag is set, so asking for neither depth nor
    // colour records flags of 0.
    ClearData d = {{rgba[0], rgba[1], rgba[2], rgba[3]}, int32_t((color ? kGfxClearColor : 0u) | (depth ? kGfxClearDepth : 0u)),
        depthValue, 0};
    Append(kRenderCommandClearRenderTarget, d);
}

void RenderingCommandBuffer::GetTemporaryRT(int32_t nameID, int32_t width, int32_t height, int32_t depthBits,
    int32_t filterMode)
{
    // Starting from zero leaves the fields with no parameter here at 0 and makes the padding bytes
    // defined before the struct is copied into the stream.
    TempRTData d = {};
    d.nameID = nameID;
    d.width = width;
    d.height = height;
    d.antiAliasing = 1;
    d.depthFormat = uint32_t(depthBits);
    d.colorFormat = 8;  // RGBA8 UNorm
    d.filterMode = filterMode;
    Append(kRenderCommandGetTemporaryRT, d);
}

// The name ID is the whole payload, the four bytes the table lists for this command.
void RenderingCommandBuffer::ReleaseTemporaryRT(int32_t nameID) { Append(kRenderCommandReleaseTemporaryRT, nameID); }

void RenderingCommandBuffer::Blit(const RenderTargetRef& source, const RenderTargetRef& destination, int32_t materialSlot,
    int16_t pass)
{
    // Scale 1 and offset 0 take the source as it is; both slices are 0. A materialSlot of -1 asks
    // for the plain blit without a material.
    BlitData d = {source, destination, materialSlot, pass, 0, {1.0f, 1.0f}, {0.0f, 0.0f}, 0, 0};
    Append(kRenderCommandBlit, d);
}

void RenderingCommandBuffer::SetGlobalFloat(int32_t nameID, float value)
{
    NameFloatData d = {nameID, value};
    Append(kRenderCommandSetGlobalFloat, d);
}

void RenderingCommandBuffer::SetGlobalVector(int32_t nameID, const float value[4])
{
    NameVectorData d = {nameID, {value[0], value[1], value[2], value[3]}};
    Append(kRenderCommandSetGlobalVector, d);
}

void RenderingCommandBuffer::SetGlobalTexture(int32_t nameID, const RenderTargetRef& source)
{
    GlobalTextureData d = {nameID, source.slot, source.builtinType, source.nameID};
    Append(kRenderCommandSetGlobalTexture, d);
}

// The renderer's ID goes into the node request and not into the record, because Prepare has to
// build the render node before the stream is walked. The record carries the request's index, and
// the material slot is stored in both places.
void RenderingCommandBuffer::DrawRenderer(int32_t rendererID, int32_t materialSlot, int16_t subMesh, int16_t pass)
{
    RenderNodeRequest request;
    request.rendererID = rendererID;
    request.materialSlot = materialSlot;
    DrawRendererData d = {materialSlot, subMesh, pass, AddRenderNodeRequest(request)};
    Append(kRenderCommandDrawRenderer, d);
}

void RenderingCommandBuffer::SetViewport(float x, float y, float width, float height)
{
    RectData d = {x, y, width, height};
    Append(kRenderCommandSetViewport, d);
}

void RenderingCommandBuffer::SetInvertCulling(bool invert)
{
    // Stored as one byte, with a size and alignment of 1 in the table; the next record is moved up
    // to a four-byte boundary again.
    const uint8_t flag = invert ? 1 : 0;
    Append(kRenderCommandSetInvertCulling, flag);
}

namespace
{
// What preparation resolved for one execution.
struct RenderingCommandBufferState
{
    RenderingCommandBuffer* buffer = nullptr;
    bool setUp = false;
    // Points either at the caller's list or at ownTemporaries. With a shared list, a texture
    // obtained by one buffer can be found by name, and released, by a later one.
    dynamic_array<TempRTPair>* temporaries = nullptr;
    dynamic_array<TempRTPair> ownTemporaries{kMemTempAlloc};
    // Indexed by the built-in target type. Prepare fills 2 to 4 from the current camera, and the
    // rest stay null.
    RenderTexture* builtinTargets[kBuiltinTargetCount] = {};
    // This list and the next three run parallel to the buffer's ID lists, with null where an ID
    // gave no object, so a recorded slot can be used as an index directly.
    dynamic_array<RenderTexture*> renderTargets{kMemTempAlloc};
    dynamic_array<Texture*> textures{kMemTempAlloc};
    dynamic_array<Material*> materials{kMemTempAlloc};
    dynamic_array<SharedMaterialData*> shared{kMemTempAlloc};
    // One entry for each node request: the node's index in the queue, or -1 when no node was made,
    // which makes the draw drop out quietly.
    dynamic_array<int32_t> nodeIndices{MemLabelId(kMemTempAlloc)};
    RenderNodeQueue* queue = nullptr;
    // The programs of the pass a draw record last applied.
    const ShaderSubProgram* passVariants[kProgramSlotCount] = {};
};

// Null for ID 0, for an ID with no loaded object, and for an object of another type, because the
// dynamic cast fails. Callers therefore have one case to test.
template<class T>
T* Resolve(int32_t id)
{
    return id != 0 ? dynamic_cast<T*>(Object::IDToPointer(id)) : nullptr;
}

// Tests for negative values before the conversion to size_t; otherwise -1 would turn into a huge
// number.
template<class T>
bool SlotOK(const dynamic_array<T>& list, int32_t slot)
{
    return slot >= 0 && size_t(slot) < list.size();
}

// A node of a mesh drawn without a renderer: its draw source lives in the queue's
// pages and is released when the queue is cleared. -1 for a mesh without GPU geometry.
int32_t AddMeshNode(RenderNodeQueue& queue, Mesh& mesh)
{
    // Changed vertices or indices are uploaded first, since the draw source below is filled from
    // the mesh's GPU side.
    if (mesh.GetDirtyFlags() & (Mesh::kDirtyVertices | Mesh::kDirtyIndices))
        mesh.UpdateGpuBuffers();
    MeshDrawSource source;
    // Filled before the queue grows, so a mesh that cannot be drawn leaves no half-made node
    // behind.
    if (!source.Fill(mesh, nullptr))
        return -1;
    const uint32_t at = queue.GetNodeCount();
    queue.ResizeNodes(at + 1);
    RenderNode& node = queue.GetNode(at);
    // The copy lives in the queue's memory because the local source ends with this function, while
    // the node is read later, when the stream is executed.
    node.customData = new (queue.AllocateNodeData(sizeof(MeshDrawSource))) MeshDrawSource(source);
    // Frees the draw source with the node, and also serves as a mark: DrawMeshInstanced compares
    // this pointer to tell a mesh's node from a renderer's.
    node.cleanupCallback = &MeshRenderNodeRelease;
    return int32_t(at);
}

// Does all lookups by ID before the first command runs, so the stream walk can work with slots. It
// takes references on the materials' shared data and may get temporaries added later, so each call
// must be matched by Cleanup, even when nothing is executed. setUp is raised last; until then the
// target lookups refuse to work.
void Prepare(RenderingCommandBufferState& state, RenderingCommandBuffer& buffer, RenderNodeQueue* queue,
    dynamic_array<TempRTPair>* sharedTemporaries, RenderTexture* cameraTarget)
{
    state.buffer = &buffer;
    state.queue = queue;
    for (int32_t id : buffer.GetRenderTargets())
        state.renderTargets.push_back(Resolve<RenderTexture>(id));
    for (int32_t id : buffer.GetTextures())
        state.textures.push_back(Resolve<Texture>(id));
    for (int32_t id : buffer.GetMaterials())
    {
        Material* material = Resolve<Material>(id);
        state.materials.push_back(material);
        // The reference keeps the material's render data alive during execution and is released in
        // Cleanup. Without a device, or without a material, the entry is null but still takes its
        // place in the list.
        state.shared.push_back(material != nullptr && HasMainGfxDevice() ? material->AcquireSharedDataForRender(MainGfxDevice())
                                                                          : nullptr);
    }
    state.temporaries = sharedTemporaries != nullptr ? sharedTemporaries : &state.ownTemporaries;
    Camera* camera = GetRenderManagerPtr() != nullptr ? GetRenderManagerPtr()->GetCurrentCamera() : nullptr;
    if (camera != nullptr)
    {
        state.builtinTargets[2] = camera->GetCurrentTargetTexture();
        state.builtinTargets[3] = camera->GetDepthTexture();
        state.builtinTargets[4] = camera->GetDepthNormalsTexture();
    }
    // A target given by the caller wins over the current camera's, and works when there is no
    // camera at all.
    if (cameraTarget != nullptr)
        state.builtinTargets[2] = cameraTarget;
    const auto& requests = buffer.GetRenderNodeRequests();
    for (size_t i = 0; i < requests.size(); ++i)
    {
        int32_t index = -1;
        const RenderNodeRequest& request = requests[i];
        Renderer* renderer = Resolve<Renderer>(request.rendererID);
        // A slot outside the list counts as no material here. The draw record is checked again,
        // and reported, when it is executed.
        Material* material = SlotOK(state.materials, request.materialSlot) ? state.materials[size_t(request.materialSlot)] : nullptr;
        // The renderer comes first: the mesh ID is looked up only when there is no renderer and
        // the request has a material.
        Mesh* mesh = renderer == nullptr && material != nullptr ? Resolve<Mesh>(request.meshID) : nullptr;
        if (queue != nullptr && renderer != nullptr)
        {
            const uint32_t at = queue->GetNodeCount();
            queue->ResizeNodes(at + 1);
            RenderNodeFillArgs args;
            args.nodeIndex = int32_t(at);
            // The transform has to be brought up to date before FillRenderNode, so that the node
            // is filled from current values.
            renderer->UpdateTransformInfo();
            index = renderer->FillRenderNode(*queue, args);
        }
        else if (queue != nullptr && mesh != nullptr)
        {
            // Bit 0 of the flags marks an instanced draw. Its material must have instancing
            // enabled; otherwise the error is logged, the index stays -1 and the draw is skipped.
            if ((request.flags & 1) != 0 && !material->GetEnableInstancingVariants())
                ErrorOnce(FormatText("CommandBuffer: material '%s' cannot be used with DrawMeshInstanced because it doesn't "
                                     "enable instancing.", material->GetName()));
            else
                index = AddMeshNode(*queue, *mesh);
        }
        // Pushed for requests that failed as well, which keeps the list parallel to the requests.
        state.nodeIndices.push_back(index);
    }
    state.setUp = true;
}

// Gives back what Prepare and the executed records took. Just the buffer's own temporaries go back
// to the pool; with a shared list ownTemporaries is empty, and the textures remain for the caller
// to release.
void Cleanup(RenderingCommandBufferState& state)
{
    if (RenderBufferManager* manager = GetRenderBufferManager())
        for (const TempRTPair& pair : state.ownTemporaries)
            manager->GetTextures().ReleaseTempBuffer(pair.texture);
    state.ownTemporaries.clear();
    for (SharedMaterialData* data : state.shared)
        if (data != nullptr)
            data->Release();
}

// Linear search that returns the first pair with the name, so an earlier texture hides a later one
// of the same name. The pointer leads into the list and is valid only until the list next changes.
TempRTPair* FindTempRTPair(RenderingCommandBufferState& state, int32_t nameID)
{
    if (!state.setUp)
    {
        ErrorString(FormatText("RenderingCommandBufferState %s FindTempRTPair %s called while command buffer is not setup for execution",
            state.buffer->GetName().c_str(), FastPropertyName::FromID(nameID).GetName()).c_str());
        return nullptr;
    }
    for (TempRTPair& pair : *state.temporaries)
        if (pair.nameID == nameID)
            return &pair;
    return nullptr;
}

// Finds the render texture a record means by built-in type or by temporary name. True with a null
// out is a valid answer: no render texture, as for a camera target that is not set. False means
// the target could not be found, which has been logged, and callers then skip the record. The
// caller may fill out beforehand with the texture of a slot, which survives when the record names
// neither a type nor a temporary.
bool GetAndCheckRT(RenderingCommandBufferState& state, int32_t builtinType, int32_t nameID, const char* description,
    RenderTexture*& out)
{
    if (!state.setUp)
    {
        ErrorString(FormatText("RenderingCommandBufferState %s GetAndCheckRT called while command buffer is not setup for execution",
            state.buffer->GetName().c_str()).c_str());
        return false;
    }
    // Asked at execution time, so the answer is the target set by the records before this one, not
    // the one active at the start.
    if (builtinType == kBuiltinTargetCurrentActive)
    {
        out = RenderTexture::GetActive(0);
        return true;
    }
    if (builtinType >= 2 && builtinType < kBuiltinTargetCount)
    {
        out = state.builtinTargets[builtinType];
        // A null camera target is accepted, but a null depth or depth-normals texture is not: the
        // camera may not have made one, and using null in its place would address something else.
        if (out != nullptr || builtinType == kBuiltinTargetCameraTarget)
            return true;
        WarningOnce(FormatText("CommandBuffer: built-in render texture type %i not found while executing %s (%s)",
            builtinType, state.buffer->GetName().c_str(), description));
        return false;
    }
    // No built-in type and no name: the slot decides, so out keeps the value the caller gave it.
    if (nameID == -1)
        return true;
    TempRTPair* pair = FindTempRTPair(state, nameID);
    if (pair != nullptr && pair->texture != nullptr)
    {
        out = pair->texture;
        return true;
    }
    // Clears whatever the caller had put in out, so that a name that was not found cannot be taken
    // for the slot's texture.
    if (pair == nullptr)
        out = nullptr;
    WarningOnce(FormatText("CommandBuffer: temporary render texture %s not found while executing %s (%s)",
        FastPropertyName::FromID(nameID).GetName(), state.buffer->GetName().c_str(), description));
    return false;
}

// Compute shaders the records name may not be loaded yet.
ComputeShader* ResolveComputeShader(int32_t id)
{
    if (id == 0)
        return nullptr;
    // A shader already in memory is used as it is; going to the persistent manager can mean a load
    // in the middle of execution, so it is the second choice.
    if (ComputeShader* shader = Resolve<ComputeShader>(id))
        return shader;
    PersistentManager* persistent = GetPersistentManagerPtr();
    return persistent != nullptr ? dynamic_cast<ComputeShader*>(persistent->LoadObject(id)) : nullptr;
}

// The device buffer of the live compute buffer the records name by its 32-bit handle.
GfxBuffer* BufferOfHandle(uint32_t handle)
{
    // Looked up again for each record because a compute buffer may have been destroyed since
    // recording. The handle then finds nothing and the caller gets null rather than a stale
    // pointer.
    const ComputeBuffer* buffer = ComputeBuffer::FindByID(handle);
    return buffer != nullptr ? buffer->GetGfxBuffer() : nullptr;
}

// A texture-slot reference: the slot's texture, else the render texture GetAndCheckRT names.
bool GetSlotTextureOrRT(RenderingCommandBufferState& state, const RenderTargetRef& ref, const char* description, Texture*& out)
{
    // The slot must have passed RefOK, because the list is indexed without a check here. An empty
    // slot entry falls through to the lookup by type and name.
    out = ref.slot >= 0 ? state.textures[size_t(ref.slot)] : nullptr;
    if (out != nullptr)
        return true;
    RenderTexture* found = nullptr;
    const bool ok = GetAndCheckRT(state, ref.builtinType, ref.nameID, description, found);
    out = found;
    return ok;
}

RenderTexture* GetPluginTarget(RenderingCommandBufferState& state, const PluginTargetRef& ref, const char* description)
{
    // With an instance ID there is no second attempt: if that ID has no render texture the result
    // is null, even when the type and name would have found one.
    if (ref.instanceID != 0)
        return Resolve<RenderTexture>(ref.instanceID);
    RenderTexture* found = nullptr;
    return GetAndCheckRT(state, ref.builtinType, ref.nameID, description, found) ? found : nullptr;
}

// Bad-record reporting: once per distinct text.
// The node a draw record's request made; null when it made none.
const RenderNode* RequestNode(const RenderingCommandBufferState& state, int32_t request)
{
    // The caller checks the request with SlotOK first.
    const int32_t nodeIndex = state.nodeIndices[size_t(request)];
    return nodeIndex >= 0 && state.queue != nullptr ? &state.queue->GetNode(uint32_t(nodeIndex)) : nullptr;
}

// The offset is part of the text, and equal texts are logged once, so a buffer run each frame with
// the same bad record reports it a single time, while two bad records at different places are both
// named.
void BadRecord(const RenderingCommandBufferState& state, int32_t type, size_t offset, const char* what)
{
    ErrorOnce(FormatText("RenderingCommandBuffer '%s': %s record at offset %u has %s; skipped",
        state.buffer->GetName().c_str(), GetRenderCommandName(type), unsigned(offset), what));
}


// A target reference naming a slot must name one inside its list; slot -1 is no slot.
template<class T>
bool RefOK(const dynamic_array<T>& list, const RenderTargetRef& ref)
{
    // Accepts -1, which sends the lookup on to the built-in type or the name. Other negative
    // numbers are refused, since callers take a slot of 0 or more as an index.
    return ref.slot == -1 || SlotOK(list, ref.slot);
}

// Device state as it was before the first record, for putting back at the end. The two changed
// flags limit the work: render targets and scissor are restored only if a record touched them,
// while matrices and depth bias are written back each time.
struct SavedState
{
    float depthBias = 0.0f, slopeBias = 0.0f;
    bool scissor = false;
    RectInt scissorRect;
    Matrix4x4f world, view, projection;
    RenderTexture* active = nullptr;
    bool targetsChanged = false;
    bool scissorChanged = false;
    // The last render texture whose shadow sampling a record changed, and its filter mode before.
    RenderTexture* shadowTexture = nullptr;
    int32_t shadowFilterMode = 0;
};

// instancing: 0 leaves the instancing keywords as they are, 1 sets instancing, 2 procedural instancing for the draw.
void DrawPasses(RenderingCommandBufferState& state, ShaderPassContext& context, int32_t materialSlot, int32_t pass,
    const char* typeName, const std::function<void(int channels)>& draw, int32_t instancing = 0)
{
    // The shader's passes are applied one after another and draw runs after each, so one draw
    // record can issue several device draws. No shared data, no shader or no sub-shader means
    // there is nothing to draw with, and the function returns without a message. materialSlot must
    // have been checked by the caller.
    SharedMaterialData* shared = state.shared[size_t(materialSlot)];
    Shader* shader = shared != nullptr ? shared->shader : nullptr;
    ShaderImpl* impl = shader != nullptr ? shader->GetShaderImpl() : nullptr;
    if (impl == nullptr || impl->subShaders.empty())
        return;
    // The index is clamped to the list: with two sub-shaders, 5 becomes 1 and -1 becomes 0. The
    // test above guarantees at least one entry, without which the upper bound would be -1.
    SubShader& sub = impl->subShaders[size_t(std::clamp(impl->activeSubShaderIndex, 0, int(impl->subShaders.size()) - 1))];
    const int32_t passCount = int32_t(sub.passes.size());
    // -1 asks for all passes in turn; other values have to name one that exists.
    if (pass != -1 && (pass < 0 || pass >= passCount))
    {
        ErrorOnce(FormatText("RenderingCommandBuffer: invalid pass index %i in %s", pass, typeName));
        return;
    }
    // Saved as a whole, so the instancing keywords set for this draw do not reach the records that
    // follow.
    const ShaderKeywordSet saved = context.keywords;
    if (instancing != 0)
        SetInstancingKeywords(context.keywords, instancing, kInstancingOnKeyword, kProceduralInstancingOnKeyword);
    // With pass -1 and three passes this runs 0, 1 and 2; with pass 2 it runs 2 alone.
    for (int32_t p = pass == -1 ? 0 : pass; p < (pass == -1 ? passCount : pass + 1); ++p)
    {
        // Also fills passVariants with the programs of this pass, which the instanced draw reads
        // inside its callback. A negative result means that the pass could not be used, and it is
        // skipped without drawing.
        const int channels = shared->ApplyPass(MainGfxDevice(), sub.passes[size_t(p)], context, context.keywords, state.passVariants);
        if (channels >= 0)
            draw(channels);
    }
    context.keywords = saved;
}
}

// Plays the stream once from start to end. A record with a bad slot is skipped, as the offset has
// already moved past it, while a bad type or size ends the walk, because the start of the next
// record is then unknown. Properties and keywords set by records go into passContext, built-in
// vectors and matrices into the device, and none of these are put back at the end, so they stay in
// force for later work.
void ExecuteCommandBuffer(RenderingCommandBuffer& buffer, ShaderPassContext& passContext, RenderNodeQueue* queue,
    bool keepState, dynamic_array<TempRTPair>* sharedTemporaries, int32_t queueType, RenderTexture* cameraTarget)
{
    RenderingCommandBufferState state;
    Prepare(state, buffer, queue, sharedTemporaries, cameraTarget);
    const dynamic_array<uint8_t>& stream = buffer.GetStream();
    // Prepare has already run at this point and may hold references, so even an empty buffer has
    // to go through Cleanup.
    if (stream.empty() || !HasMainGfxDevice())
    {
        Cleanup(state);
        return;
    }
    GfxDevice& device = MainGfxDevice();
    SavedState saved;
    device.GetGlobalDepthBias(saved.depthBias, saved.slopeBias);
    saved.scissor = device.IsScissorEnabled();
    saved.scissorRect = device.GetScissorRect();
    saved.world = device.GetWorldMatrix();
    saved.view = device.GetViewMatrix();
    saved.projection = device.GetProjectionMatrix();
    saved.active = RenderTexture::GetActive(0);
    // Queue type 3 is the one exempt from the async checks. On another queue the buffer needs bit
    // 2 of its execution flags; the error only reports this, and execution goes on.
    if (queueType != 3 && (buffer.GetExecutionFlags() & 2) == 0)
        ErrorOnce(FormatText("CommandBuffer '%s' is being executed on an async compute queue but does not have the "
            "CommandBufferExecutionFlag AsyncCompute. Use CommandBuffer.SetExecutionFlags() to fix this.",
            buffer.GetName().c_str()));

    // A value outside the table, whose name is the empty string, until the first record has been
    // read.
    int32_t previous = kRenderCommandTypeCount;
    size_t offset = 0;
    while (offset < stream.size())
    {
        // Records start on four-byte boundaries, so the gap after an odd-sized payload, such as
        // the single culling byte, is stepped over. Fewer than four bytes left cannot hold a type
        // code and end the walk.
        offset = AlignUp(offset, 4);
        if (offset + 4 > stream.size())
            break;
        int32_t type;
        std::memcpy(&type, stream.data() + offset, 4);
        if (type < 0 || type >= kRenderCommandTypeCount)
        {
            ErrorOnce(FormatText("Unknown RenderingCommandBuffer command: %d (previous command: %s) in %s", type,
                GetRenderCommandName(previous), buffer.GetName().c_str()));
            // Leaves the loop: without a known type there is no size to find the next record with.
            break;
        }
        const size_t at = AlignUp(offset + 4, GetRenderCommandAlignment(type));
        // The minimum keeps the pointer inside the stream or at its end when alignment moves the
        // payload past the last byte. The size check below then refuses the record.
        const uint8_t* p = stream.data() + std::min(at, stream.size());
        size_t size = GetRenderCommandFixedSize(type);
        // Variable payloads carry their own byte or element count.
        bool countOK = at + size <= stream.size();
        // The fixed part is known to be inside the stream here, so the count can be read from it:
        // at byte 8 for compute parameters, after shader and name, and at byte 4 for the arrays,
        // after the name.
        if (countOK && (type == kRenderCommandSetComputeParams || (type >= kRenderCommandSetGlobalFloatArray &&
                                                                     type <= kRenderCommandSetGlobalMatrixArray)))
        {
            int32_t n;
            std::memcpy(&n, p + (type == kRenderCommandSetComputeParams ? 8 : 4), 4);
            // Bytes in one element: compute parameters give their count in bytes already, floats
            // take 4, vectors 16 and matrices 64.
            const size_t element = type == kRenderCommandSetComputeParams ? 1 : type == kRenderCommandSetGlobalFloatArray ? 4
                                   : type == kRenderCommandSetGlobalVectorArray ? 16 : 64;
            // Divides the bytes that are left instead of multiplying the count, so a huge count
            // cannot wrap round and pass. With 100 bytes left, up to 6 vectors fit; 7 would need
            // 112.
            countOK = n >= 0 && size_t(n) <= (stream.size() - at - size) / element;
            if (countOK)
                size += size_t(n) * element;
        }
        if (!countOK)
        {
            // Nothing after a record that runs past the stream can be trusted.
            BadRecord(state, type, offset, "a size beyond the end of the stream");
            break;
        }
        const size_t recordAt = offset;
        // Moved on before the record is run, so a break inside the switch below just skips this
        // record. The breaks above are outside the switch and end the whole walk.
        offset = at + size;
        if (queueType != 3 && !IsRenderCommandAsync(type))
            ErrorOnce(FormatText("Command buffer %s contains at least one command (command type: %s) that is not suitable "
                "to be executed in async compute: (previous command: %s)", buffer.GetName().c_str(),
                GetRenderCommandName(type), GetRenderCommandName(previous)));
        previous = type;

        switch (type)
        {
            // Draws a renderer through the node Prepare filled for it. An index of -1 is a request
            // that gave no node, for instance because the renderer no longer exists or there was
            // no queue; it is passed over without an error, unlike a slot outside its list.
            case kRenderCommandDrawRenderer:
            {
                DrawRendererData d;
                std::memcpy(&d, p, sizeof(d));
                if (!SlotOK(state.shared, d.materialSlot) || !SlotOK(state.nodeIndices, d.request))
                {
                    BadRecord(state, type, recordAt, "a material or node slot outside its list");
                    break;
                }
                const int32_t nodeIndex = state.nodeIndices[size_t(d.request)];
                if (nodeIndex < 0 || state.queue == nullptr)
                    break;
                RenderNode& node = state.queue->GetNode(uint32_t(nodeIndex));
                ApplyWorldMatrix(device, node, node.transformType);
                int32_t subMesh = d.subMesh;
                // A statically batched renderer has its sub-meshes in a shared mesh, starting at
                // staticBatchFirstSubMesh. With 2 sub-meshes starting at 3, a request for sub-mesh
                // 5 becomes 1 and then 4. A count of 0 means no such limit.
                if (node.staticBatchSubMeshCount != 0 && subMesh >= int32_t(node.staticBatchSubMeshCount))
                    subMesh = int32_t(node.staticBatchSubMeshCount) - 1;
                subMesh += node.staticBatchFirstSubMesh;
                RenderNodeQueue& nodes = *state.queue;
                DrawPasses(state, passContext, d.materialSlot, d.pass, "DrawRenderer", [&](int channels) {
                    // Called for each applied pass, with the channels that pass needs.
                    if (node.drawCallback != nullptr)
                        node.drawCallback(nodes, uint32_t(nodeIndex), uint32_t(channels), subMesh);
                });
                break;
            }
            case kRenderCommandSetRenderTarget:
            {
                SetRenderTargetData d;
                std::memcpy(&d, p, sizeof(d));
                if (!RefOK(state.renderTargets, d.target.slot == -1 ? d.target : d.target))
                {
                    BadRecord(state, type, recordAt, "a target slot outside its list");
                    break;
                }
                RenderTexture* target = d.target.slot >= 0 ? state.renderTargets[size_t(d.target.slot)] : nullptr;
                // The slot's texture goes in as the starting value and stays when the record names
                // no type or temporary. A null target after a true result is passed on to
                // SetActive as it is.
                if (!GetAndCheckRT(state, d.target.builtinType, d.target.nameID, "SetRenderTarget", target))
                    break;
                // Render textures may have been described but not yet created, so the surface is
                // made before it is bound.
                if (target != nullptr && !target->IsCreated())
                    target->Create();
                RenderTexture::SetActive(target, 0, d.face, d.slice);
                // Tells the end of the function that the target active at the start has to be set
                // again.
                saved.targetsChanged = true;
                break;
            }
            case kRenderCommandSetViewport:
            {
                RectData d;
                std::memcpy(&d, p, sizeof(d));
                // The fractions are cut off, not rounded: a width of 12.7 becomes 12.
                device.SetViewport(RectInt(int32_t(d.x), int32_t(d.y), int32_t(d.width), int32_t(d.height)));
                break;
            }
            case kRenderCommandEnableScissor:
            {
                RectData d;
                std::memcpy(&d, p, sizeof(d));
                // Setting a rectangle also turns scissoring on; the restore at the end depends on
                // the same effect.
                device.SetScissorRect(RectInt(int32_t(d.x), int32_t(d.y), int32_t(d.width), int32_t(d.height)));
                saved.scissorChanged = true;
                break;
            }
            case kRenderCommandDisableScissor:
                device.DisableScissor();
                saved.scissorChanged = true;
                break;
            case kRenderCommandBlit:
            {
                BlitData d;
                std::memcpy(&d, p, sizeof(d));
                // A material slot of -1 is valid and selects the plain blit, while both references
                // may use -1 to go by type or name.
                if (!RefOK(state.textures, d.source) || !RefOK(state.renderTargets, d.destination) ||
                    (d.materialSlot != -1 && !SlotOK(state.materials, d.materialSlot)))
                {
                    BadRecord(state, type, recordAt, "a texture, target or material slot outside its list");
                    break;
                }
                Texture* source = d.source.slot >= 0 ? state.textures[size_t(d.source.slot)] : nullptr;
                if (source == nullptr)
                {
                    RenderTexture* found = nullptr;
                    // A source that cannot be found skips the blit: a null source would grab the back buffer.
                    if (!GetAndCheckRT(state, d.source.builtinType, d.source.nameID, "Blit source", found) || found == nullptr)
                        break;
                    source = found;
                }
                // Unlike the source, the destination may be null, for example when the camera
                // target is not set.
                RenderTexture* destination = d.destination.slot >= 0 ? state.renderTargets[size_t(d.destination.slot)] : nullptr;
                if (!GetAndCheckRT(state, d.destination.builtinType, d.destination.nameID, "Blit destination", destination))
                    break;
                if (destination != nullptr && !destination->IsCreated())
                    destination->Create();
                // When the destination is whatever is active now, the blit is told not to set a
                // render target, so the current binding with its face and slice stays.
                const uint32_t flags = d.destination.builtinType != kBuiltinTargetCurrentActive ? ImageFilters::kBlitSetRenderTarget : 0u;
                // A valid slot whose material could not be resolved gives null as well, and the
                // plain blit is used then.
                Material* material = d.materialSlot != -1 ? state.materials[size_t(d.materialSlot)] : nullptr;
                if (material != nullptr)
                {
                    // The source is bound as _MainTex only for a material that has this property;
                    // others read their input in some other way.
                    const uint32_t withMain = flags | (material->HasProperty(FastPropertyName("_MainTex")) ? ImageFilters::kBlitSetMainTexture : 0u);
                    ImageFilters::BlitMaterial(passContext, source, destination, d.destinationSlice, *material, d.pass,
                        withMain, -1, Vector2f(1.0f, 1.0f), Vector2f(0.0f, 0.0f));
                }
                else
                    ImageFilters::Blit(passContext, source, destination, d.sourceSlice, d.destinationSlice,
                        Vector2f(d.scale[0], d.scale[1]), Vector2f(d.offset[0], d.offset[1]), flags);
                // Shows users of the texture that its content has changed.
                if (destination != nullptr)
                    destination->IncrementUpdateCount();
                saved.targetsChanged = true;
                break;
            }
            case kRenderCommandClearRenderTarget:
            {
                ClearData d;
                std::memcpy(&d, p, sizeof(d));
                device.Clear(uint32_t(d.flags), d.color, d.depth, int32_t(d.stencil));
                break;
            }
            case kRenderCommandGetTemporaryRT:
            {
                TempRTData d;
                std::memcpy(&d, p, sizeof(d));
                RenderBufferManager* manager = GetRenderBufferManager();
                // Sizes below 1 take the camera's (-n: divided by n); the smallest integer divides nothing.
                if (manager == nullptr || d.width == INT32_MIN || d.height == INT32_MIN)
                {
                    BadRecord(state, type, recordAt, "no texture size or no texture pool");
                    break;
                }
                RenderTexture* texture = manager->GetTextures().GetTempBufferBySize(d.width, d.height, d.depthFormat,
                    d.colorFormat, 0, std::max(1, d.antiAliasing));
                if (texture == nullptr || (!texture->IsCreated() && !texture->Create()))
                    break;
                // The texture comes from a pool and may still have the filter mode of its last
                // use, so the recorded one is set and applied before the texture is handed on.
                texture->GetSettings().m_FilterMode = d.filterMode;
                texture->ApplySettings();
                // The pair lets later records find the texture by name, and the property set after
                // it lets shaders sample it under that same name.
                state.temporaries->push_back(TempRTPair{d.nameID, texture});
                passContext.properties.SetTextureID(FastPropertyName::FromID(d.nameID), texture->GetTextureID(),
                    int32_t(texture->GetDimension()), 0);
                break;
            }
            case kRenderCommandReleaseTemporaryRT:
            {
                int32_t nameID;
                std::memcpy(&nameID, p, 4);
                TempRTPair* pair = FindTempRTPair(state, nameID);
                // An unknown name, or one already released, has nothing to give back and is
                // ignored.
                if (pair == nullptr)
                    break;
                if (RenderBufferManager* manager = GetRenderBufferManager())
                    manager->GetTextures().ReleaseTempBuffer(pair->texture);
                *pair = state.temporaries->back();
                // The last pair has taken the place of the released one, so removing the end
                // closes the gap without moving the others. The order of the list changes, and
                // pair now means a different entry.
                state.temporaries->pop_back();
                break;
            }
            case kRenderCommandSetGlobalFloat:
            {
                NameFloatData d;
                std::memcpy(&d, p, sizeof(d));
                passContext.properties.SetFloat(FastPropertyName::FromID(d.nameID), 0, d.value);
                break;
            }
            case kRenderCommandSetGlobalVector:
            {
                NameVectorData d;
                std::memcpy(&d, p, sizeof(d));
                const FastPropertyName name = FastPropertyName::FromID(d.nameID);
                const Vector4f value(d.value[0], d.value[1], d.value[2], d.value[3]);
                // Built-in vectors live in the device's own value block, so writing them to the
                // property sheet would leave shaders reading the old value. An index of -1 and one
                // beyond the array are kept out of this branch.
                if (name.IsBuiltinVector() && name.index != -1 && name.BuiltinIndex() < BuiltinShaderParamValues::kVectorCount)
                {
                    BuiltinShaderParamValues& values = device.GetBuiltinParamValuesForWrite();
                    values.vectors[name.BuiltinIndex()] = value;
                    // Without this mark the device would not know that the value block has
                    // changed.
                    values.dirty = 1;
                }
                else
                    passContext.properties.SetVector(name, value, 0);
                break;
            }
            case kRenderCommandSetGlobalMatrix:
            {
                NameMatrixData d;
                std::memcpy(&d, p, sizeof(d));
                const FastPropertyName name = FastPropertyName::FromID(d.nameID);
                Matrix4x4f value;
                std::memcpy(value.GetPtr(), d.value, 64);
                // Same choice as for vectors: built-in matrices go to the device's block and are
                // marked as changed, others to the property sheet.
                if (name.IsBuiltinMatrix() && name.BuiltinIndex() < BuiltinShaderParamValues::kMatrixCount)
                {
                    BuiltinShaderParamValues& values = device.GetBuiltinParamValuesForWrite();
                    values.matrices[name.BuiltinIndex()] = value;
                    values.dirty = 1;
                }
                else
                    passContext.properties.SetMatrix(name, value, 0);
                break;
            }
            case kRenderCommandSetGlobalTexture:
            {
                GlobalTextureData d;
                std::memcpy(&d, p, sizeof(d));
                if (d.slot != -1 && !SlotOK(state.textures, d.slot))
                {
                    BadRecord(state, type, recordAt, "a texture slot outside its list");
                    break;
                }
                Texture* texture = d.slot >= 0 ? state.textures[size_t(d.slot)] : nullptr;
                // -1 leaves the decision to the slot. With another value the type and name are
                // looked up, starting from the slot's texture if that is a render texture.
                if (d.builtinType != -1)
                {
                    RenderTexture* found = dynamic_cast<RenderTexture*>(texture);
                    if (!GetAndCheckRT(state, d.builtinType, d.targetNameID, "SetGlobalTexture", found))
                        break;
                    texture = found;
                }
                // With no texture, ID 0 and dimension 0 are stored, so the name is cleared rather
                // than left at its old texture.
                passContext.properties.SetTextureID(FastPropertyName::FromID(d.nameID),
                    texture != nullptr ? texture->GetTextureID() : 0u, texture != nullptr ? int32_t(texture->GetDimension()) : 0, 0);
                break;
            }
            case kRenderCommandSetGlobalBuffer:
            {
                NameBufferData d;
                std::memcpy(&d, p, sizeof(d));
                // The handle is stored as a number and not resolved to a device buffer at this
                // point.
                passContext.properties.SetBuffer(FastPropertyName::FromID(d.nameID), d.handle, 0);
                break;
            }
            case kRenderCommandSetGlobalFloatArray:
            case kRenderCommandSetGlobalVectorArray:
            case kRenderCommandSetGlobalMatrixArray:
            {
                int32_t nameID, n;
                std::memcpy(&nameID, p, 4);
                std::memcpy(&n, p + 4, 4);
                const ShaderPropertyKind kind = type == kRenderCommandSetGlobalFloatArray ? kShaderPropFloat
                                                : type == kRenderCommandSetGlobalVectorArray ? kShaderPropVector : kShaderPropMatrix;
                // The values start at byte 8, after name and count, and their length was checked
                // against the stream before the switch. A count of 0 is a valid record that
                // changes nothing.
                if (n > 0)
                    passContext.properties.SetArray(FastPropertyName::FromID(nameID), kind, p + 8, n);
                break;
            }
            case kRenderCommandSetShaderKeyword:
            {
                KeywordData d;
                std::memcpy(&d, p, sizeof(d));
                // The keyword set is indexed directly by this number, so it has to be inside the
                // set's range.
                if (d.keyword < 0 || d.keyword >= ShaderKeywordSet::kKeywordCount)
                {
                    BadRecord(state, type, recordAt, "a keyword index outside the keyword set");
                    break;
                }
                if (d.enable)
                    passContext.keywords.Enable(d.keyword);
                else
                    passContext.keywords.Disable(d.keyword);
                break;
            }
            case kRenderCommandSetViewProjectionMatrices:
            {
                ViewProjectionData d;
                std::memcpy(&d, p, sizeof(d));
                Matrix4x4f m;
                // The record has room for both matrices, and the two flags say which to apply, so
                // a record can change the projection and leave the view as it is.
                if (d.setProjection)
                {
                    std::memcpy(m.GetPtr(), d.projection, 64);
                    device.SetProjectionMatrix(m);
                }
                if (d.setView)
                {
                    std::memcpy(m.GetPtr(), d.view, 64);
                    device.SetViewMatrix(m);
                }
                break;
            }
            case kRenderCommandSetGlobalDepthBias:
            {
                DepthBiasData d;
                std::memcpy(&d, p, sizeof(d));
                device.SetGlobalDepthBias(d.bias, d.slopeBias);
                break;
            }
            case kRenderCommandSetInvertCulling:
                device.SetInvertCulling(p[0] != 0);
                break;
            // Accepted without doing anything; the walk has already stepped over the payload.
            case kRenderCommandBeginSample:
            case kRenderCommandEndSample:
                break;
            // All four procedural draws pass through the same steps: check the slots, find the
            // argument buffer if the draw is indirect, set the world matrix, then draw once for
            // each pass. Vertices come from the shader, so no render node is involved and no queue
            // is needed.
            case kRenderCommandDrawProcedural:
            case kRenderCommandDrawProceduralIndexed:
            case kRenderCommandDrawProceduralIndirect:
            case kRenderCommandDrawProceduralIndexedIndirect:
            {
                const ProceduralDraw d = ReadProceduralDraw(type, p);
                if (!SlotOK(state.shared, d.materialSlot) ||
                    (d.propertyBlock != -1 && !SlotOK(buffer.GetPropertyBlocks(), d.propertyBlock)))
                {
                    BadRecord(state, type, recordAt, "a material or property block slot outside its list");
                    break;
                }
                const bool indirect = type == kRenderCommandDrawProceduralIndirect || type == kRenderCommandDrawProceduralIndexedIndirect;
                GfxBuffer* arguments = indirect ? BufferOfHandle(d.argumentHandle) : nullptr;
                // An indirect draw cannot run without the buffer holding its counts, and its
                // handle may outlive the buffer.
                if (indirect && arguments == nullptr)
                {
                    BadRecord(state, type, recordAt, "an argument buffer no live buffer has");
                    break;
                }
                // Stops before the world matrix is changed, as DrawPasses would draw nothing
                // without shared data.
                if (state.shared[size_t(d.materialSlot)] == nullptr)
                    break;
                Matrix4x4f world;
                std::memcpy(world.GetPtr(), d.matrix, 64);
                ApplyWorldMatrix(device, world, 1);
                const ShaderPropertySheet* block = d.propertyBlock >= 0 ? buffer.GetPropertyBlocks()[size_t(d.propertyBlock)] : nullptr;
                DrawPasses(state, passContext, d.materialSlot, d.pass, GetRenderCommandName(type), [&](int) {
                    // Applied inside the callback, so it comes after ApplyPass has set the
                    // material's values for this pass and has to be repeated for the next one.
                    if (block != nullptr)
                        device.ApplyPropertySheet(*block);
                    if (type == kRenderCommandDrawProceduralIndexedIndirect)
                        DrawUtil::DrawProceduralIndexedIndirect(d.topology, d.indexBuffer, arguments, d.argumentOffset);
                    else if (indirect)
                        DrawUtil::DrawProceduralIndirect(d.topology, arguments, d.argumentOffset);
                    else if (d.indexBuffer != nullptr)
                        DrawUtil::DrawProceduralIndexed(d.topology, d.indexBuffer, d.count, d.instanceCount, 0);
                    else
                        DrawUtil::DrawProcedural(d.topology, d.count, d.instanceCount);
                });
                break;
            }
            case kRenderCommandSetRandomWriteTexture:
            {
                RandomWriteTextureData d;
                std::memcpy(&d, p, sizeof(d));
                if (!RefOK(state.renderTargets, d.target))
                {
                    BadRecord(state, type, recordAt, "a target slot outside its list");
                    break;
                }
                RenderTexture* target = d.target.slot >= 0 ? state.renderTargets[size_t(d.target.slot)] : nullptr;
                if (!GetAndCheckRT(state, d.target.builtinType, d.target.nameID, "SetRWTexture target", target))
                    break;
                // Stays 0 when there is no target or the target does not allow random writes, and
                // 0 is then bound, so the index does not keep the texture of an earlier record.
                TextureID id = 0;
                if (target != nullptr && !target->GetEnableRandomWrite())
                    ErrorOnce(FormatText("CommandBuffer: RenderTexture '%s' cannot be used with SetRandomWriteTarget because it does "
                                         "not have random write enabled",
                        target->GetName()));
                else if (target != nullptr)
                {
                    // The texture ID is read afterwards, so the surface has to exist by then.
                    if (!target->IsCreated())
                        target->Create();
                    id = target->GetTextureID();
                }
                device.SetRandomWriteTargetTexture(d.index, id);
                break;
            }
            case kRenderCommandSetRandomWriteBuffer:
            {
                RandomWriteBufferData d;
                std::memcpy(&d, p, sizeof(d));
                // The hidden counter starts again at 0 unless the record asks to keep it. A null
                // buffer skips this step but is still passed on below.
                if (d.buffer != nullptr && !d.preserveCounter)
                    device.SetBufferCounterValue(d.buffer, 0);
                device.SetRandomWriteTargetBuffer(d.index, d.buffer);
                break;
            }
            case kRenderCommandCreateGPUFence:
            {
                FenceData d;
                std::memcpy(&d, p, sizeof(d));
                if (d.fence != nullptr)
                    device.InsertGPUFence(d.fence, d.first, uint32_t(d.second));
                // The fence signals from this point of the stream on, not from the time it was
                // created.
                break;
            }
            case kRenderCommandWaitOnGPUFence:
            {
                FenceData d;
                std::memcpy(&d, p, sizeof(d));
                // Here second holds the stage, as recorded by WaitOnGPUFence.
                if (d.fence != nullptr)
                    device.WaitOnGPUFence(d.fence, uint32_t(d.second));
                break;
            }
            case kRenderCommandIssuePluginEvent:
            {
                PluginEventData d;
                std::memcpy(&d, p, sizeof(d));
                if (d.callback != nullptr)
                    device.IssuePluginEvent(d.callback, d.eventID);
                break;
            }
            case kRenderCommandIssuePluginEventAndData:
            {
                PluginEventAndDataData d;
                std::memcpy(&d, p, sizeof(d));
                if (d.callback != nullptr)
                    device.IssuePluginEventAndData(d.callback, d.eventID, d.data, 0);
                break;
            }
            case kRenderCommandClearRandomWriteTargets:
                device.ClearRandomWriteTargets();
                break;
            case kRenderCommandSetSinglePassStereo:
            {
                int32_t mode;
                std::memcpy(&mode, p, 4);
                device.SetSinglePassStereo(mode);
                break;
            }
            case kRenderCommandGenerateMips:
            {
                int32_t id;
                std::memcpy(&id, p, 4);
                // The render texture reports its own failures.
                if (RenderTexture* texture = Resolve<RenderTexture>(id))
                    texture->GenerateMips();
                break;
            }
            case kRenderCommandResolveAntiAliasedSurface:
            {
                ResolveData d;
                std::memcpy(&d, p, sizeof(d));
                // Only the source has to exist; an unresolved target is passed on as null.
                if (RenderTexture* source = Resolve<RenderTexture>(d.source))
                    RenderTexture::ResolveAntiAliasedSurface(source, Resolve<RenderTexture>(d.target));
                break;
            }
            // Draws a mesh without a renderer, directly or with the counts in a buffer. The
            // indirect record is copied field by field into the direct one's struct, so that the
            // slot checks, the node lookup and the drawing are written once.
            case kRenderCommandDrawMesh:
            case kRenderCommandDrawMeshInstancedIndirect:
            {
                // Zeroed because the indirect record has no matrix, and that field would otherwise
                // hold undefined bytes.
                DrawMeshData d = {};
                GfxBuffer* arguments = nullptr;
                uint32_t argumentOffset = 0;
                if (type == kRenderCommandDrawMesh)
                    std::memcpy(&d, p, sizeof(d));
                else
                {
                    DrawMeshIndirectData indirect;
                    std::memcpy(&indirect, p, sizeof(indirect));
                    d.materialSlot = indirect.materialSlot;
                    d.subMesh = indirect.subMesh;
                    d.pass = indirect.pass;
                    d.propertyBlock = indirect.propertyBlock;
                    d.request = indirect.request;
                    arguments = BufferOfHandle(indirect.argumentHandle);
                    argumentOffset = indirect.argumentOffset;
                }
                if (!SlotOK(state.shared, d.materialSlot) || !SlotOK(state.nodeIndices, d.request) ||
                    (d.propertyBlock != -1 && !SlotOK(buffer.GetPropertyBlocks(), d.propertyBlock)))
                {
                    BadRecord(state, type, recordAt, "a material, node or property block slot outside its list");
                    break;
                }
                // For a direct draw a null argument buffer is normal, and further down it is also
                // what selects DrawBuffers over DrawBuffersIndirect.
                if (type == kRenderCommandDrawMeshInstancedIndirect && arguments == nullptr)
                {
                    BadRecord(state, type, recordAt, "an argument buffer no live buffer has");
                    break;
                }
                const int32_t nodeIndex = state.nodeIndices[size_t(d.request)];
                if (nodeIndex < 0 || state.queue == nullptr)
                    break;
                const RenderNode& node = state.queue->GetNode(uint32_t(nodeIndex));
                // The indirect record carries no matrix, so the device's world matrix is left as
                // it is for that draw; the instances take their transforms from shader data.
                if (type == kRenderCommandDrawMesh)
                {
                    Matrix4x4f world;
                    std::memcpy(world.GetPtr(), d.matrix, 64);
                    ApplyWorldMatrix(device, world, ComputeTransformType(world, 0.00001f));
                }
                const ShaderPropertySheet* block = d.propertyBlock >= 0 ? buffer.GetPropertyBlocks()[size_t(d.propertyBlock)] : nullptr;
                DrawPasses(
                    state, passContext, d.materialSlot, d.pass, GetRenderCommandName(type),
                    [&](int channels) {
                        // Declared inside the callback because the vertex declaration and streams
                        // depend on the channels of the pass being drawn.
                        VertexDeclaration* declaration = nullptr;
                        MeshBuffers streams;
                        DrawBuffersRange range;
                        if (block != nullptr)
                            device.ApplyPropertySheet(*block);
                        // False means the mesh cannot serve this pass or sub-mesh, so this pass is
                        // left out and the next one still gets its turn.
                        if (!PrepareMeshNodeDraw(node, device, uint32_t(channels), d.subMesh, declaration, streams, range))
                            return;
                        if (arguments != nullptr)
                            device.DrawBuffersIndirect(streams.indexBuffer, 0, streams.vertexBuffers, streams.strides,
                                streams.vertexBufferCount, arguments, argumentOffset, range.topology, declaration);
                        else
                            device.DrawBuffers(streams.indexBuffer, streams.vertexBuffers, streams.strides, streams.vertexBufferCount,
                                &range, 1, declaration);
                    },
                    type == kRenderCommandDrawMeshInstancedIndirect ? 2 : 0);
                break;
            }
            // Draws many copies of a mesh on the processor-driven path: a batcher writes the
            // instances' values into the layout the current pass expects and issues the draws.
            // Unlike DrawMesh, a block slot of -1 is refused here.
            case kRenderCommandDrawMeshInstanced:
            {
                DrawMeshInstancedData d;
                std::memcpy(&d, p, sizeof(d));
                // The instances' matrices and values are the property block's: it cannot be absent.
                if (!SlotOK(state.shared, d.materialSlot) || !SlotOK(state.nodeIndices, d.request) ||
                    !SlotOK(buffer.GetPropertyBlocks(), d.propertyBlock))
                {
                    BadRecord(state, type, recordAt, "a material, node or property block slot outside its list");
                    break;
                }
                const RenderNode* node = RequestNode(state, d.request);
                if (node == nullptr)
                    break;
                // The next step casts customData to a MeshDrawSource. That holds only for nodes
                // made by AddMeshNode, and its release callback identifies them.
                if (node->cleanupCallback != &MeshRenderNodeRelease)
                {
                    BadRecord(state, type, recordAt, "a renderer's node where a mesh's belongs");
                    break;
                }
                if (!IsInstancingAvailable())
                {
                    ErrorOnce(FormatText("RenderingCommandBuffer '%s': command %s is not supported on this device; skipped",
                        buffer.GetName().c_str(), GetRenderCommandName(type)));
                    break;
                }
                const MeshDrawSource& mesh = *static_cast<const MeshDrawSource*>(node->customData);
                ShaderPropertySheet* block = buffer.GetPropertyBlocks()[size_t(d.propertyBlock)];
                const ShaderPropertySheet* materialSheet = state.shared[size_t(d.materialSlot)]->properties;
                DrawPasses(
                    state, passContext, d.materialSlot, d.pass, GetRenderCommandName(type),
                    [&](int channels) {
                        // The pass's instancing buffers give the layout the block's values are written in.
                        const GpuProgramParameters* stages[kShaderTypeCount] = {};
                        // Program slot 0 is passed over and slot n supplies stage n - 1, so slot 1
                        // fills stages[0]. A slot without a program leaves its stage null. The
                        // variants are those ApplyPass stored just before this callback, which is
                        // why this cannot be done once for all passes.
                        for (int slot = 1; slot < kProgramSlotCount && slot - 1 < kShaderTypeCount; ++slot)
                            if (state.passVariants[slot] != nullptr && state.passVariants[slot]->program)
                                stages[slot - 1] = state.passVariants[slot]->program->GetParameters();
                        // Made anew for each pass, since two passes can lay out their instance
                        // data differently.
                        InstancingBatcher batcher;
                        batcher.Prepare(stages);
                        // Lets the batcher reach the material's own values besides those of the
                        // block.
                        batcher.SetMaterialSheet(materialSheet);
                        batcher.RenderInstances(*state.queue, block, InstanceProbeSetup(), mesh, d.subMesh, uint32_t(channels), -1, nullptr);
                    },
                    1);
                break;
            }
            case kRenderCommandRequestBufferAsyncReadback:
            {
                BufferReadbackData d;
                std::memcpy(&d, p, sizeof(d));
                // The service refuses what it cannot read back, and then calls the callback at once.
                RequestBufferReadbackWithCallback(d.buffer, d.byteCount, d.byteOffset, d.callback);
                break;
            }
            case kRenderCommandRequestTextureAsyncReadback:
            {
                TextureReadbackData d;
                std::memcpy(&d, p, sizeof(d));
                // The eight numbers go to the readback service in the order they were recorded,
                // with no checks on the way.
                const uint32_t* v = d.values;
                RequestTextureReadbackWithCallback(d.texture, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], d.callback);
                break;
            }
            case kRenderCommandDrawOcclusionMesh:
            {
                OcclusionMeshData d;
                std::memcpy(&d, p, sizeof(d));
                IVRDeviceShim* vr = GetVRDeviceInterface();
                // Without an active VR device there is no hidden area to mask, so the record has
                // no effect.
                if (vr != nullptr && vr->GetActive())
                    vr->DrawOcclusionMesh(Rectf(float(d.x), float(d.y), float(d.width), float(d.height)));
                break;
            }
            // Integers, floats, vectors and matrices share this record: the byte count tells how
            // much to copy, so one matrix is 64 bytes. The data begins right after the 12-byte
            // header and was checked to lie inside the stream.
            case kRenderCommandSetComputeParams:
            {
                ComputeParamsHeader d;
                std::memcpy(&d, p, sizeof(d));
                if (ComputeShader* shader = ResolveComputeShader(d.shader))
                    shader->SetValue(d.nameID, uint32_t(d.byteCount), p + sizeof(d), false);
                break;
            }
            case kRenderCommandSetComputeTextureParam:
            {
                ComputeTextureData d;
                std::memcpy(&d, p, sizeof(d));
                ComputeShader* shader = ResolveComputeShader(d.shader);
                if (shader == nullptr)
                    break;
                // Three sources are tried in turn: the texture by ID, the render target by type or
                // name, and last a default 2D texture, so the kernel still has something bound
                // when the first two give nothing.
                Texture* texture = Resolve<Texture>(d.textureID);
                if (texture == nullptr)
                {
                    RenderTexture* found = nullptr;
                    if (GetAndCheckRT(state, d.builtinType, d.targetNameID, "SetComputeTextureParam", found) && found != nullptr)
                    {
                        if (!found->IsCreated())
                            found->Create();
                        texture = found;
                    }
                }
                if (texture == nullptr)
                    texture = GetDefaultTexture(kTexDim2D);
                if (texture == nullptr)
                    break;
                int32_t mip = d.mip;
                // A level the texture does not have is reported and replaced by level 0. With 4
                // levels, 0 to 3 are accepted.
                if (mip < 0 || mip >= texture->GetMipmapCount())
                {
                    ErrorString(FormatText("Attempting to bind MIP %d of Texture ID %d as an UAV, but the texture only has %d MIP "
                                           "levels!", mip, int(texture->GetTextureID()), texture->GetMipmapCount()).c_str());
                    mip = 0;
                }
                shader->SetTexture(d.kernel, d.nameID, texture->GetTextureID(), int32_t(texture->GetDimension()), mip, false,
                    !texture->GetEnableRandomWrite());
                break;
            }
            case kRenderCommandSetComputeBufferParam:
            {
                ComputeBufferData d;
                std::memcpy(&d, p, sizeof(d));
                // A handle with no live buffer turns into a null device buffer, which is still
                // passed to the shader.
                if (ComputeShader* shader = ResolveComputeShader(d.shader))
                    shader->SetBuffer(d.kernel, d.nameID, ComputeBufferHandle(uintptr_t(BufferOfHandle(d.handle))), false);
                break;
            }
            case kRenderCommandDispatchCompute:
            {
                DispatchData d;
                std::memcpy(&d, p, sizeof(d));
                ComputeShader* shader = ResolveComputeShader(d.shader);
                if (shader == nullptr)
                    break;
                // Handle 0 means a direct dispatch with the recorded group counts. Another handle
                // asks for the counts to be read from a buffer, and the three recorded numbers are
                // then ignored.
                if (d.argumentHandle == 0)
                    shader->Dispatch(d.kernel, d.x, d.y, d.z, &passContext);
                else if (GfxBuffer* arguments = BufferOfHandle(d.argumentHandle))
                    shader->DispatchIndirect(d.kernel, arguments, d.argumentOffset, &passContext);
                else
                    BadRecord(state, type, recordAt, "an argument buffer no live buffer has");
                break;
            }
            case kRenderCommandCopyCounterValue:
            {
                CopyCounterData d;
                std::memcpy(&d, p, sizeof(d));
                // The pointers were recorded as they are; both ends must be present for a copy.
                if (d.source != nullptr && d.destination != nullptr)
                    device.CopyBufferCounterValue(d.source, d.destination, d.offset);
                break;
            }
            // Binds up to eight colour targets and a depth target together. The references are
            // checked first, then the targets are looked up, and only when all of them are found
            // is the device told. A record that fails on its third colour therefore leaves the
            // current targets bound.
            case kRenderCommandSetRTBuffers:
            {
                RTBuffersData d;
                std::memcpy(&d, p, sizeof(d));
                bool refsOK = d.colorCount >= 1 && d.colorCount <= 8 && RefOK(state.renderTargets, d.depth);
                // Looks at the first colorCount entries alone, as the rest of the arrays need not
                // hold valid slots. The loop stops at the first bad one.
                for (int32_t i = 0; refsOK && i < d.colorCount; ++i)
                    refsOK = d.colorSlots[i] == -1 || SlotOK(state.renderTargets, d.colorSlots[i]);
                if (!refsOK)
                {
                    BadRecord(state, type, recordAt, "a colour count outside 1-8 or a target slot outside its list");
                    break;
                }
                // A target that is found but null, such as an unset camera target, leaves its
                // place null in both arrays, so the others keep their positions.
                RenderSurfaceBase* colors[8] = {};
                RenderTexture* owners[8] = {};
                bool found = true;
                for (int32_t i = 0; found && i < d.colorCount; ++i)
                {
                    RenderTexture* target = d.colorSlots[i] >= 0 ? state.renderTargets[size_t(d.colorSlots[i])] : nullptr;
                    found = GetAndCheckRT(state, d.colorTypes[i], d.colorNames[i], "SetRenderTarget color buffer", target);
                    if (found && target != nullptr)
                    {
                        if (!target->IsCreated())
                            target->Create();
                        colors[i] = target->GetColorSurface();
                        owners[i] = target;
                    }
                }
                RenderTexture* depthTarget = d.depth.slot >= 0 ? state.renderTargets[size_t(d.depth.slot)] : nullptr;
                // The depth target is looked up only after all colours have been found.
                if (!found || !GetAndCheckRT(state, d.depth.builtinType, d.depth.nameID, "SetRenderTarget depth buffer", depthTarget))
                    break;
                if (depthTarget != nullptr && !depthTarget->IsCreated())
                    depthTarget->Create();
                RenderTexture::SetActive(d.colorCount, colors, depthTarget != nullptr ? depthTarget->GetDepthSurface() : nullptr,
                    owners, d.mip, d.face, d.slice, 0);
                saved.targetsChanged = true;
                break;
            }
            case kRenderCommandCopyTexture:
            {
                CopyTextureData d;
                std::memcpy(&d, p, sizeof(d));
                if (!RefOK(state.textures, d.source) || !RefOK(state.textures, d.destination))
                {
                    BadRecord(state, type, recordAt, "a texture slot outside its list");
                    break;
                }
                Texture* source = nullptr;
                Texture* destination = nullptr;
                if (!GetSlotTextureOrRT(state, d.source, "Copy source", source) ||
                    !GetSlotTextureOrRT(state, d.destination, "Copy destination", destination) || source == nullptr ||
                    destination == nullptr)
                    break;
                // A copy writes straight into the destination's surface, so a render texture has
                // to be created first; other textures already have theirs.
                if (RenderTexture* target = dynamic_cast<RenderTexture*>(destination); target != nullptr && !target->IsCreated())
                    target->Create();
                // Each mode uses more of the record than the one before: whole texture, one
                // element, one mip of an element, and a rectangle within that mip.
                switch (d.mode)
                {
                    case 1: CopyTexture(source, destination); break;
                    case 2: CopyTexture(source, d.sourceElement, destination, d.destinationElement); break;
                    case 3:
                        CopyTexture(source, d.sourceElement, d.sourceMip, destination, d.destinationElement, d.destinationMip);
                        break;
                    case 4:
                        CopyTexture(source, d.sourceElement, d.sourceMip, d.sourceX, d.sourceY, d.width, d.height, destination,
                            d.destinationElement, d.destinationMip, d.destinationX, d.destinationY);
                        break;
                    default: BadRecord(state, type, recordAt, "a copy mode outside 1-4"); break;
                }
                destination->IncrementUpdateCount();
                break;
            }
            case kRenderCommandConvertTexture:
            {
                ConvertTextureData d;
                std::memcpy(&d, p, sizeof(d));
                // Both must be real slots; there is no lookup by type or name for this command, so
                // -1 is refused.
                if (!SlotOK(state.textures, d.source) || !SlotOK(state.textures, d.destination))
                {
                    BadRecord(state, type, recordAt, "a texture slot outside its list");
                    break;
                }
                Texture* source = state.textures[size_t(d.source)];
                Texture* destination = state.textures[size_t(d.destination)];
                if (source != nullptr && destination != nullptr)
                    ConvertTexture(source, d.sourceElement, destination, d.destinationElement);
                break;
            }
            case kRenderCommandSetShadowSamplingMode:
            {
                ShadowSamplingData d;
                std::memcpy(&d, p, sizeof(d));
                // A slot outside the list gives no object here rather than a bad record.
                RenderTexture* target = SlotOK(state.renderTargets, d.target.slot) ? state.renderTargets[size_t(d.target.slot)] : nullptr;
                if (!GetAndCheckRT(state, d.target.builtinType, d.target.nameID, "Shadowmap", target) || target == nullptr ||
                    !target->IsDepthTexture())
                    break;
                // The filter mode is noted only when the target differs from the last one. A
                // second record for the same texture would otherwise save the nearest filter set
                // below as if it were the original.
                if (saved.shadowTexture != target)
                {
                    saved.shadowTexture = target;
                    saved.shadowFilterMode = target->GetSettings().m_FilterMode;
                }
                target->SetShadowSamplingMode(uint32_t(d.mode));
                // Mode 1 also switches the filter to nearest, so the stored depth is read without
                // blending between texels. The end of the function puts the noted filter back.
                if (d.mode == 1)
                {
                    target->GetSettings().m_FilterMode = kTexFilterNearest;
                    target->ApplySettings();
                }
                break;
            }
            case kRenderCommandIssuePluginCustomBlit:
            {
                PluginCustomBlitData d;
                std::memcpy(&d, p, sizeof(d));
                // Without a callback nobody would use the targets, so they are not looked up and
                // give no warnings.
                if (d.callback == nullptr)
                    break;
                RenderTexture* source = GetPluginTarget(state, d.source, "Plugin Custom Blit Source");
                RenderTexture* destination = GetPluginTarget(state, d.destination, "Plugin Custom Blit Destination");
                CustomBlitParams params;
                // A source that was not found is passed as ID 0 and the callback still runs, so it
                // has to cope with that.
                params.source = source != nullptr ? source->GetTextureID() : 0u;
                if (destination != nullptr)
                    params.destination = destination->IsDepthTexture() ? destination->GetDepthSurface() : destination->GetColorSurface();
                params.command = uint32_t(d.command);
                params.argument = d.argument;
                params.flags = d.flags;
                device.IssuePluginCustomBlit(d.callback, &params);
                break;
            }
            case kRenderCommandIssuePluginTextureUpdate:
            {
                PluginTextureUpdateData d;
                std::memcpy(&d, p, sizeof(d));
                if (d.callback == nullptr)
                    break;
                // Built as zeroed bytes and copied into the parameters afterwards, so fields not
                // set for the chosen layout are 0.
                uint8_t block[sizeof(PluginTextureUpdateParams)] = {};
                block[0] = d.layout;
                if (d.layout == 0)
                {
                    // With layout 0 both values are 32 bits wide, valueB at byte 16 and valueA at
                    // byte 20.
                    std::memcpy(block + 20, &d.valueA, 4);
                    std::memcpy(block + 16, &d.valueB, 4);
                }
                else
                {
                    // With other layouts valueA fills the eight bytes from 16 on, so valueB moves
                    // to byte 24.
                    const uint64_t wide = d.valueA;
                    std::memcpy(block + 16, &wide, 8);
                    std::memcpy(block + 24, &d.valueB, 4);
                }
                PluginTextureUpdateParams params;
                std::memcpy(&params, block, sizeof(params));
                device.IssuePluginCustomTextureUpdate(d.callback, params);
                break;
            }
            case kRenderCommandSetGlobalConstantBuffer:
            {
                ConstantBufferData d;
                std::memcpy(&d, p, sizeof(d));
                // The handle is stored with the offset and size of the part to bind, and is not
                // resolved here.
                passContext.properties.SetConstantBuffer(FastPropertyName::FromID(d.nameID), d.handle, uint32_t(d.offset),
                    uint32_t(d.size), 0);
                break;
            }
            case kRenderCommandIncrementUpdateCount:
            {
                RenderTargetRef d;
                std::memcpy(&d, p, sizeof(d));
                if (!RefOK(state.textures, d))
                {
                    BadRecord(state, type, recordAt, "a texture slot outside its list");
                    break;
                }
                Texture* texture = d.slot >= 0 ? state.textures[size_t(d.slot)] : nullptr;
                // The active target is left out: naming it without a slot counts nothing.
                if (texture == nullptr && d.builtinType != kBuiltinTargetCurrentActive)
                {
                    RenderTexture* found = nullptr;
                    if (GetAndCheckRT(state, d.builtinType, d.nameID, "Blit source", found))
                        texture = found;
                }
                if (texture != nullptr)
                    texture->IncrementUpdateCount();
                break;
            }
            // Reached by codes that have a table row but no case of their own. The row gave the
            // size, so the walk can go on after the message.
            default:
                ErrorOnce(FormatText("RenderingCommandBuffer '%s': command %s is not supported on this device; skipped",
                    buffer.GetName().c_str(), GetRenderCommandName(type)));
                break;
        }
    }

    // With keepState the changes stay on the device for the caller to build on, but Cleanup below
    // runs in both cases.
    if (!keepState)
    {
        // Mode 0 ends the special sampling, and the noted filter replaces the nearest one that
        // mode 1 may have set.
        if (saved.shadowTexture != nullptr)
        {
            saved.shadowTexture->SetShadowSamplingMode(0);
            saved.shadowTexture->GetSettings().m_FilterMode = saved.shadowFilterMode;
            saved.shadowTexture->ApplySettings();
        }
        if (saved.targetsChanged)
            RenderTexture::SetActive(saved.active);
        device.SetGlobalDepthBias(saved.depthBias, saved.slopeBias);
        if (saved.scissorChanged)
        {
            // SetScissorRect enables scissoring, so it is called only if scissoring was on before;
            // otherwise it is switched off, whatever rectangle a record left.
            if (saved.scissor)
                device.SetScissorRect(saved.scissorRect);
            else
                device.DisableScissor();
        }
        device.SetProjectionMatrix(saved.projection);
        device.SetViewMatrix(saved.view);
        device.SetWorldMatrix(saved.world);
    }
    // Comes after the restore, since a temporary texture may still be the active target until the
    // saved one is set again.
    Cleanup(state);
}

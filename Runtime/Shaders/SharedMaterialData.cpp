/*
 * Keeps the runtime record of a material: reference counting, copy on write, and the texture ids
 * and constant buffer derived from its property sheet. Both constant buffer overloads end in one
 * routine that converts sheet values into a zeroed scratch block and uploads it into a pooled
 * device buffer. That buffer is kept until its size or the running device changes. Releasing it
 * takes two routes: the main thread hands it straight to the pool, while another thread queues it
 * under a lock until the main thread drains the queue.
 */
#include "Runtime/Shaders/SharedMaterialData.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/Graphics/GeneratedTextures.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Threads/Thread.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderImpl/ShaderPassApply.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"

namespace
{
std::atomic<bool> s_PerMaterialPath{false};

// Clamps before the cast, because converting a float outside the integer's range is undefined in
// C++.
uint32_t ToUnsigned(float v)
{
    // Written as a negated test so that NaN lands here too, along with zero and negatives.
    if (!(v > 0.0f))
        return 0;
    // The bound is 2^32, which a float holds exactly; UINT32_MAX itself has no exact float.
    return v >= 4294967296.0f ? UINT32_MAX : uint32_t(v);
}

// Truncates toward zero and saturates at both ends: -2.7 gives -2, 3e9 gives INT32_MAX.
int32_t ToSigned(float v)
{
    if (v != v)
        return 0;
    if (v >= 2147483648.0f)
        return INT32_MAX;
    if (v <= -2147483648.0f)
        return INT32_MIN;
    return int32_t(v);
}

// Repacks the bits without rounding: the sign moves down, the exponent is rebiased and the top ten
// mantissa bits are kept. For 1.0f (0x3F800000) the exponent part is 0x0F800000 + 0x08000000 =
// 0x17800000, shifted by 13 to 0xBC00 and masked to 0x3C00, which is 1.0 as a half.
uint16_t ToHalf(float v)
{
    uint32_t b;
    std::memcpy(&b, &v, 4);
    // The rebias adds to the exponent even when it is zero, so without this exit 0.0f would come
    // out as 0x4000, which is 2.0.
    if (b == 0)
        return 0;
    return uint16_t(((b >> 16) & 0x8000u) | ((((b & 0x0F800000u) + 0x08000000u) >> 13) & 0x7C00u) | ((b >> 13) & 0x3FFu));
}

// Must agree with the strides in ConvertPerMaterialValue: the bounds check of a member is computed
// from these sizes, so a smaller value here would let a write run past the buffer.
int32_t ElementBytes(int32_t type)
{
    switch (type)
    {
        case 2: return 1;
        case 3: case 4: return 2;
        default: return 4;
    }
}

ShaderPropertyKind KindOf(int32_t kind)
{
    return kind == 0 ? kShaderPropFloat : (kind == 1 ? kShaderPropVector : kShaderPropMatrix);
}
}

void ConvertPerMaterialValue(const float* values, int32_t count, int32_t type, uint8_t* out)
{
    for (int32_t i = 0; i < count; ++i)
    {
        const float v = values[i];
        switch (type)
        {
            case 0: std::memcpy(out + 4 * i, &v, 4); break;
            case 1: case 5: { const uint32_t u = ToUnsigned(v); std::memcpy(out + 4 * i, &u, 4); break; }
            // Only the low byte survives the saturated conversion, so 300 is stored as 44.
            case 2: out[i] = uint8_t(ToSigned(v) & 0xFF); break;
            case 3: { const uint16_t h = ToHalf(v); std::memcpy(out + 2 * i, &h, 2); break; }
            // The mask keeps the two's complement low half: -1 becomes 0xFFFF and 70000 becomes
            // 4464.
            case 4: { const uint16_t s = uint16_t(ToSigned(v) & 0xFFFF); std::memcpy(out + 2 * i, &s, 2); break; }
            default: break;
        }
    }
}

SharedMaterialData::SharedMaterialData(MemLabelId recordLabel)
    : label(recordLabel), properties(SEDGE_NEW(ShaderPropertySheet, recordLabel)(recordLabel)), disabledPasses(recordLabel)
{
}

// The copy gets its own sheet and starts with a reference count of 1. Its buffer fields stay null,
// so the two records can never return the same buffer twice.
SharedMaterialData::SharedMaterialData(const SharedMaterialData& other)
    : label(other.label), properties(SEDGE_NEW(ShaderPropertySheet, other.label)(other.label, *other.properties)),
      shader(other.shader), keywords(other.keywords), constantHash(other.constantHash), stateKey(other.stateKey),
      flags(uint8_t(other.flags & (kBuilt | kInstancingVariants | kHashesDirty))),
      materialInstanceID(other.materialInstanceID), disabledPasses(other.disabledPasses), overrideTags(other.overrideTags)
{
}

SharedMaterialData::~SharedMaterialData()
{
    ReleaseConstantBuffer();
    properties->Release();
}

void SharedMaterialData::Release()
{
    // fetch_sub yields the count before the decrement, so 1 means this was the last reference. The
    // acquire-release order makes writes by earlier holders visible before the record is
    // destroyed.
    if (m_RefCount.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    SharedMaterialData* self = this;
    // Copied out so that the delete does not depend on a member of the record being destroyed.
    const MemLabelId recordLabel = label;
    SEDGE_DELETE(self, recordLabel);
}

void SharedMaterialData::MakeUnique(SharedMaterialData*& record)
{
    // A count of 1 is the caller's own reference, so the record can be written in place.
    if (record == nullptr || record->GetRefCount() == 1)
        return;
    // Copied before the caller's reference is dropped: other holders may let go meanwhile, and
    // then the Release below frees the old record.
    SharedMaterialData* copy = SEDGE_NEW(SharedMaterialData, record->label)(*record);
    // The old record keeps its buffer: work still holding it may read it, and it
    // goes back when that work lets the record go.
    record->Release();
    record = copy;
}

namespace
{
// Buffers of records that died off the main thread: the pool is the main
// thread's, so they wait here until the main thread returns them.
std::mutex s_PendingMutex;
// The device is stored with each buffer so that a change of device while it waits can be noticed
// on return.
std::vector<std::pair<GfxBuffer*, GfxDevice*>> s_PendingBuffers;
// Whether s_PendingBuffers holds any (changed under the lock): a frame with none
// takes no lock to find that out.
std::atomic<bool> s_AnyPendingBuffer{false};

void ReturnToPool(GfxBuffer* buffer, GfxDevice* device)
{
    // A device that is no longer the running one took its buffers with it.
    if (device != GetTextureGfxDevice())
        return;
    if (RenderBufferManager* manager = GetRenderBufferManager())
        manager->GetBuffers().Release(buffer);
    else
        device->DeleteBuffer(buffer);
}
}

// Swaps the queue out under the lock and returns the buffers after unlocking, so threads releasing
// records don't wait for the pool.
void ReturnPendingPerMaterialBuffers()
{
    // One queued while the flag is read returns at the next call.
    if (!s_AnyPendingBuffer.load(std::memory_order_acquire))
        return;
    std::vector<std::pair<GfxBuffer*, GfxDevice*>> pending;
    {
        std::lock_guard<std::mutex> lock(s_PendingMutex);
        pending.swap(s_PendingBuffers);
        // Cleared under the same lock as the swap; a buffer queued afterwards sets the flag again
        // and isn't forgotten.
        s_AnyPendingBuffer.store(false, std::memory_order_relaxed);
    }
    for (const auto& entry : pending)
        ReturnToPool(entry.first, entry.second);
}

void SharedMaterialData::ReleaseConstantBuffer()
{
    if (perMaterialBuffer != nullptr && perMaterialBufferDevice != nullptr)
    {
        if (IsMainThread())
        {
            ReturnPendingPerMaterialBuffers();
            ReturnToPool(perMaterialBuffer, perMaterialBufferDevice);
        }
        else
        {
            std::lock_guard<std::mutex> lock(s_PendingMutex);
            s_PendingBuffers.emplace_back(perMaterialBuffer, perMaterialBufferDevice);
            s_AnyPendingBuffer.store(true, std::memory_order_release);
        }
    }
    // Cleared on both routes, so a second call, such as the destructor's after an explicit
    // release, finds nothing to return.
    perMaterialBuffer = nullptr;
    perMaterialBufferDevice = nullptr;
    perMaterialBufferSize = 0;
}

// Slot i of the id array matches entry i of the table. A missing property or one of another
// dimension gives 0, and slots past the table's end keep their old values.
bool SharedMaterialData::UpdatePerMaterialTextures(const PerMaterialShaderLayout& layout)
{
    if (layout.textures.size() > kMaxMaterialTextures)
    {
        ErrorString(FormatText("A shader's material texture table has %d entries; at most %d fit.",
            int(layout.textures.size()), int(kMaxMaterialTextures)));
        return false;
    }
    for (size_t i = 0; i < layout.textures.size(); ++i)
    {
        const MaterialTextureEntry& entry = layout.textures[i];
        const int index = properties->FindPropertyIndex(FastPropertyName::FromID(entry.nameID), kShaderPropTexture);
        uint32_t id = 0;
        if (index >= 0)
        {
            const ShaderTextureProperty& t = properties->GetTextureValue(index).binding;
            if (t.dimension == entry.dimension || entry.dimension == kShaderTexDimAny)
                id = t.textureID;
        }
        // 0: the device binds its default texture of the dimension.
        materialTextureIDs[i] = id;
    }
    return true;
}

// Unlike the layout overload, a table that is too long is cut at kMaxMaterialTextures and the call
// still succeeds.
bool SharedMaterialData::UpdatePerMaterialTextures(const Shader& shader)
{
    const MaterialTextureEntry* table = shader.GetMaterialTextures();
    const int32_t count = std::min<int32_t>(shader.GetMaterialTextureCount(), kMaxMaterialTextures);
    for (int32_t i = 0; i < count; ++i)
    {
        const MaterialTextureEntry& entry = table[i];
        const int index = properties->FindPropertyIndex(FastPropertyName::FromID(entry.nameID), kShaderPropTexture);
        uint32_t id = 0;
        if (index >= 0)
        {
            const ShaderTextureProperty& t = properties->GetTextureValue(index).binding;
            if (t.dimension == entry.dimension || entry.dimension == kShaderTexDimAny)
                id = t.textureID;
        }
        // Also reached when a texture is set but its dimension doesn't match; the id stays 0 if
        // there is no default either.
        if (id == 0)
            if (Texture* fallback = GetDefaultTexture(entry.dimension))
                id = fallback->GetTextureID();
        materialTextureIDs[i] = id;
    }
    return true;
}

bool SharedMaterialData::UpdatePerMaterialConstantBuffer(const Shader& shader, GfxDevice& device)
{
    return UpdateConstantBufferFrom(shader.GetPerMaterialCBSize(), shader.GetPerMaterialLayout().data(),
        shader.GetPerMaterialLayout().size(), device);
}

int SharedMaterialData::ApplyPass(GfxDevice& device, ShaderPass& pass, ShaderPassContext& context,
    const ShaderKeywordSet& contextKeywords, const ShaderSubProgram** variants)
{
    ShaderKeywordSet combined = contextKeywords;
    combined.Union(keywords);
    const ShaderSubProgram* applied[kProgramSlotCount];
    // The leading :: selects the free function; without it the name would resolve to this member.
    // The local array takes the variants when the caller passes none.
    return ::ApplyPass(device, pass, stateKey, properties, context, combined, variants != nullptr ? variants : applied, shader);
}

bool SharedMaterialData::UpdatePerMaterialConstantBuffer(const PerMaterialShaderLayout& layout, GfxDevice& device)
{
    return UpdateConstantBufferFrom(layout.bufferSize, layout.entries.data(), layout.entries.size(), device);
}

// Runs on the main thread, since it drains the pending queue and takes from the pool. A member
// that fails a check is skipped and stays zero; false means there is no usable buffer.
bool SharedMaterialData::UpdateConstantBufferFrom(int32_t size, const PerMaterialLayoutEntry* entries, size_t entryCount,
    GfxDevice& device)
{
    if (size < 0)
        return false;
    // Zeroed first: bytes no member writes are defined.
    dynamic_array<uint8_t> scratch(kMemTempAlloc);
    scratch.resize_initialized(size_t(size), 0);
    for (size_t e = 0; e < entryCount; ++e)
    {
        const PerMaterialLayoutEntry& entry = entries[e];
        // Checked before KindOf and ElementBytes, whose fallbacks would otherwise treat an unknown
        // number as a matrix or a 4-byte type.
        if (entry.kind < 0 || entry.kind > 2 || entry.parameterType < 0 || entry.parameterType > 5)
            continue;
        const int index = properties->FindPropertyIndex(FastPropertyName::FromID(entry.nameID), KindOf(entry.kind));
        if (index < 0)
            continue;
        // What the property holds, in floats, and what the member may take in the buffer.
        const int floatsPerValue = entry.kind == 0 ? 1 : (entry.kind == 1 ? 4 : 16);
        // A property that isn't an array still counts as one value. A vector array of 3 offers 12
        // floats, so a member asking for 16 is skipped. The sums are 64-bit so that large layout
        // numbers can't wrap past the test below: four halves at offset 152 end at 160 and fit a
        // 160-byte buffer, at 156 they don't.
        const int64_t available = int64_t(floatsPerValue) * std::max(1, properties->GetArraySize(index));
        const int64_t bytes = int64_t(entry.componentCount) * ElementBytes(entry.parameterType);
        if (entry.componentCount <= 0 || entry.offset < 0 || entry.componentCount > available ||
            int64_t(entry.offset) + bytes > size)
            continue;
        const float* values = reinterpret_cast<const float*>(properties->GetValueData(index));
        ConvertPerMaterialValue(values, entry.componentCount, entry.parameterType, scratch.data() + entry.offset);
    }
    ReturnPendingPerMaterialBuffers();
    GfxDevice* owner = GetTextureGfxDevice();
    if (perMaterialBuffer == nullptr || perMaterialBufferDevice != owner || perMaterialBufferSize != size)
    {
        // After a device change this only forgets the old buffer, because ReturnToPool ignores
        // buffers of another device.
        ReleaseConstantBuffer();
        RenderBufferManager* manager = GetRenderBufferManager();
        if (owner == nullptr || manager == nullptr)
            return false;
        perMaterialBuffer = manager->GetBuffers().GetTempBuffer(uint64_t(size), 0x200, 0);
        // The buffer field is null here, so the next call asks the pool again.
        if (perMaterialBuffer == nullptr)
            return false;
        perMaterialBufferDevice = owner;
        perMaterialBufferSize = size;
    }
    // The whole block is uploaded on each call, so a property removed from the sheet since the
    // last one reads as zero.
    device.UpdateBuffer(perMaterialBuffer, scratch.data(), 0);
    return true;
}

// The record's update methods don't consult this switch; choosing the path is up to the caller.
void SetPerMaterialConstantBufferPathEnabled(bool enabled) { s_PerMaterialPath.store(enabled); }
bool IsPerMaterialConstantBufferPathEnabled() { return s_PerMaterialPath.load(); }

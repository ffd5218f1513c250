/*
 * Pools temporary render textures and graphics buffers so that a request matching a released one
 * reuses it. Free entries sit in a map from the exact description to a ring ordered by release: a
 * request takes the newest, a release inserts at the head, and garbage collection deletes from the
 * oldest end. Garbage collection also advances the frame counter that ages are measured with, so
 * it drives expiry. A texture keeps its entry while in use and while free; a buffer has one only
 * while free. Nothing here takes a lock.
 */
#include "Runtime/Graphics/RenderBufferManager.h"

#include <cstring>
#include <xxhash.h>

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/BaseClasses/Object.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/GraphicsFormat.h"
#include "Runtime/Logging/LogAssert.h"

namespace
{
RenderBufferManager* s_Manager = nullptr;
RenderBufferCameraSizeFunc s_CameraSize = nullptr;
constexpr uint32_t kKeySeed = 0x8F37154B;

typedef RenderBufferManager::Entry Entry;

// Rings: the head is the newest entry, head->prev the oldest.
void RingInsertAsHead(Entry*& head, Entry* e)
{
    // A lone entry links to itself, which is how RingRemove recognises the last one.
    if (head == nullptr)
        e->prev = e->next = e;
    else
    {
        // Goes between the oldest entry and the old head: adding C to a ring of A (newest) and B
        // (oldest) gives C, A, B, with C->prev being B.
        e->next = head;
        e->prev = head->prev;
        head->prev->next = e;
        head->prev = e;
    }
    head = e;
}

// Unlinks e from its ring; head follows, null when the ring is empty.
void RingRemove(Entry*& head, Entry* e)
{
    if (e->next == e)
        head = nullptr;
    else
    {
        e->prev->next = e->next;
        e->next->prev = e->prev;
        // The next entry is the second newest, so the ring stays ordered by age.
        if (head == e)
            head = e->next;
    }
    e->prev = e->next = nullptr;
}

// The in-use list: a plain doubly linked list.
void ListPush(Entry*& first, Entry* e)
{
    e->prev = nullptr;
    e->next = first;
    if (first)
        first->prev = e;
    first = e;
}

// The entry must be on this list: one without a prev is taken for the first, and the list head is
// overwritten with its next.
void ListRemove(Entry*& first, Entry* e)
{
    (e->prev ? e->prev->next : first) = e->next;
    if (e->next)
        e->next->prev = e->prev;
    e->prev = e->next = nullptr;
}

// The key is the raw bytes of the description, so a difference in any field or flag bit leads to
// another ring. Descriptions must be fully normalised before they get here.
RenderBufferManager::DescKey MakeKey(const RenderTextureDesc& desc)
{
    RenderBufferManager::DescKey key;
    std::memcpy(key.bytes, &desc, sizeof(desc));
    return key;
}

void DestroyTexture(int32_t instanceID)
{
    // Looked up by ID, so a texture that has already been destroyed elsewhere is skipped.
    if (Object* object = Object::IDToPointer(instanceID))
        DeleteObjectAndUnregister(object);
}

// Removes from the ring at `head` every entry older than the limit, oldest first.
template<class Destroy>
void CollectRing(Entry*& head, int32_t frame, int32_t limit, Destroy destroy)
{
    while (head != nullptr)
    {
        Entry* oldest = head->prev;
        // Subtracting as unsigned keeps the result defined when the counter wraps. Released at
        // frame 7 and checked at frame 10, an entry has age 3: a limit of 3 keeps it, a limit of 2
        // removes it.
        const int32_t age = int32_t(uint32_t(frame) - uint32_t(oldest->lastReleaseFrame));
        // The rest of the ring is newer than this entry, so the first one within the limit ends
        // the search.
        if (age >= 0 && age <= limit)
            break;
        RingRemove(head, oldest);
        destroy(oldest);
        delete oldest;
    }
}
} // namespace

bool RenderBufferManager::DescKey::operator==(const DescKey& o) const
{
    return std::memcmp(bytes, o.bytes, sizeof(bytes)) == 0;
}

size_t RenderBufferManager::KeyHash::operator()(const DescKey& k) const { return XXH32(k.bytes, sizeof(k.bytes), kKeySeed); }

size_t RenderBufferManager::KeyHash::operator()(const BufferKey& k) const
{
    // Fields are packed one by one, 8 + 4 + 4 bytes, so that any padding in the struct stays out
    // of the hash.
    uint8_t bytes[16];
    std::memcpy(bytes, &k.size, 8);
    std::memcpy(bytes + 8, &k.target, 4);
    std::memcpy(bytes + 12, &k.third, 4);
    return XXH32(bytes, sizeof(bytes), kKeySeed);
}

// --- Textures ---------------------------------------------------------------

RenderBufferManager::Textures::~Textures() { CleanupAll(); }

// The caller's description is rewritten along the way: sRGB flag, size and sanitised fields.
// Returns null when no size can be resolved or the request is not acceptable.
RenderTexture* RenderBufferManager::Textures::GetTempBuffer(RenderTextureDesc& desc)
{
    // The flag follows the colour format before the key is built, so two requests differing only
    // in this flag share a ring.
    if (IsSRGBFormat(desc.colorFormat))
        desc.flags |= RenderTextureFlags::SRGBReadWrite;
    else
        desc.flags &= ~RenderTextureFlags::SRGBReadWrite;
    if (desc.width < 1 || desc.height < 1)
    {
        int32_t cameraWidth = 0, cameraHeight = 0;
        if (desc.dimension == kTexDimCube || s_CameraSize == nullptr || !s_CameraSize(cameraWidth, cameraHeight))
            return nullptr;
        // -n asks for the camera size divided by n; anything else for the camera size.
        desc.width = desc.width < 0 ? cameraWidth / -desc.width : cameraWidth;
        // With a 1920x1080 camera, -2 by -2 gives 960x540. A size of 0 by 256 gives 1920x1080,
        // since one missing side replaces both.
        desc.height = desc.height < 0 ? cameraHeight / -desc.height : cameraHeight;
    }
    // The division can round down to 0, as with 1080 divided by 2000.
    desc.width = std::max(desc.width, 1);
    desc.height = std::max(desc.height, 1);
    // Cubes need equal sides and a power of two: 256 & 255 is 0 and passes, 300 & 299 is 296 and
    // is refused.
    if (desc.dimension == kTexDimCube && (desc.width != desc.height || (desc.width & (desc.width - 1)) != 0))
        return nullptr;
    if (desc.antiAliasing < 1)
        return nullptr;
    RenderTexture::SanitizeDesc(desc);
    // The result only decides whether Create runs below; a failed check does not stop the texture
    // from being returned.
    const bool creatable = RenderTexture::ValidateDescForCreate(desc, nullptr);

    auto found = m_Free.find(MakeKey(desc));
    RenderTexture* texture = nullptr;
    if (found == m_Free.end())
    {
        ++m_CreationCounter;
        texture = Object::Produce<RenderTexture>();
        texture->Reset();
        texture->SetHideFlags(125);
        texture->SetName(FormatText("TempBuffer %d %ix%i", m_CreationCounter, desc.width, desc.height).c_str());
        texture->SetRenderTextureDesc(desc);
        texture->SetUseDynamicScale((desc.flags & RenderTextureFlags::DynamicScale) && GetRenderTextureCaps().dynamicResolution);
        texture->AwakeFromLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
        if (!(desc.flags & RenderTextureFlags::CreatedFromScript) && creatable)
            texture->Create(true);
        if (desc.mipCount == 0)
            desc.mipCount = -1;
        Entry* entry = new Entry;
        entry->lastReleaseFrame = m_Frame;
        entry->instanceID = texture->GetInstanceID();
        // The texture carries its entry, which is how ReleaseTempBuffer finds it and tells pooled
        // textures from others.
        texture->SetTemporaryEntry(entry);
        ListPush(m_InUse, entry);
    }
    else
    {
        // Takes the most recently released texture and leaves older ones to age out. An emptied
        // ring is erased with its key, because this line relies on a found ring having a head.
        Entry* entry = found->second;
        RingRemove(found->second, entry);
        if (found->second == nullptr)
            m_Free.erase(found);
        entry->isFree = false;
        ListPush(m_InUse, entry);
        texture = dynamic_cast<RenderTexture*>(Object::IDToPointer(entry->instanceID));
        if (texture == nullptr)
            return nullptr;
        // Clears sampler settings left by the previous user.
        TextureSettings settings;
        settings.m_WrapU = settings.m_WrapV = settings.m_WrapW = kTexWrapClamp;
        settings.m_Aniso = 0;
        texture->GetSettings() = settings;
        texture->ApplySettings();
        texture->SetTextureFlag(RenderTextureFlags::CreatedFromScript, (desc.flags & RenderTextureFlags::CreatedFromScript) != 0);
        // Only script requests discard the old contents here; other callers must not expect
        // cleared pixels.
        if (desc.flags & RenderTextureFlags::CreatedFromScript)
            texture->DiscardContents(true, true);
        texture->CorrectVerticalTexelSize(true);
    }
    if (!(desc.flags & RenderTextureFlags::DepthSurfaceHint))
        texture->SetSurfaceHintB(14, 0, 1, 0, 1.0f);
    return texture;
}

RenderTexture* RenderBufferManager::Textures::GetTempBufferBySize(int32_t width, int32_t height, uint32_t depthFormat,
    uint32_t colorFormat, uint32_t creationFlags, int32_t antiAliasing, uint32_t memoryless, int32_t volumeDepth)
{
    RenderTextureDesc desc;
    desc.width = width;
    desc.height = height;
    desc.antiAliasing = antiAliasing;
    desc.memoryless = memoryless;
    desc.volumeDepth = volumeDepth;
    desc.colorFormat = colorFormat;
    desc.depthFormat = depthFormat;
    desc.mipCount = -1;
    desc.shadowSamplingMode = 2;
    desc.vrUsage = 0;
    // Cube wins when both the cube and array bits are given.
    desc.dimension = (creationFlags & kCreateCube) ? kTexDimCube : (creationFlags & kCreate2DArray) ? kTexDim2DArray : kTexDim2D;
    uint32_t flags = RenderTextureFlags::AutoGenerateMips | RenderTextureFlags::AllowVerticalFlip;
    if (IsSRGBFormat(colorFormat))
        flags |= RenderTextureFlags::SRGBReadWrite;
    if (creationFlags & kCreateFromScript)
        flags |= RenderTextureFlags::CreatedFromScript;
    if (creationFlags & kCreateDepthSurfaceHint)
        flags |= RenderTextureFlags::DepthSurfaceHint;
    if (creationFlags & kCreateRandomWrite)
        flags |= RenderTextureFlags::EnableRandomWrite;
    if (creationFlags & kCreateDynamicScale)
        flags |= RenderTextureFlags::DynamicScale;
    if (creationFlags & kCreateBindMS)
        flags |= RenderTextureFlags::BindMS;
    if (creationFlags & kCreateMipMap)
        flags |= RenderTextureFlags::MipMap;
    // Comes after the defaults, since it takes away a flag that is on from the start.
    if (creationFlags & kCreateNoAutoMips)
        flags &= ~RenderTextureFlags::AutoGenerateMips;
    desc.flags = flags;
    return GetTempBuffer(desc);
}

void RenderBufferManager::Textures::ReleaseTempBuffer(RenderTexture* texture)
{
    if (texture == nullptr)
        return;
    Entry* entry = static_cast<Entry*>(texture->GetTemporaryEntry());
    if (entry == nullptr)
    {
        ErrorStringObject("Attempting to release a non-temporary RenderTexture as a temporary texture.", texture);
        return;
    }
    // Stamped before the early return, so releasing the head again still renews its age.
    entry->lastReleaseFrame = m_Frame;
    const DescKey key = MakeKey(texture->GetRenderTextureDesc());
    auto found = m_Free.find(key);
    if (found != m_Free.end() && found->second == entry)
        return;
    // The entry is free but not the head under the present key: newer releases are ahead of it, or
    // the description has changed since. ringKey names the ring it was actually put in.
    if (entry->isFree)
    {
        auto ring = m_Free.find(entry->ringKey);
        if (ring != m_Free.end())
        {
            RingRemove(ring->second, entry);
            if (ring->second == nullptr)
                m_Free.erase(ring);
        }
    }
    else
        ListRemove(m_InUse, entry);
    // Searched again because the erase above may have removed the very ring found earlier.
    found = m_Free.find(key);
    if (found == m_Free.end())
        found = m_Free.emplace(key, nullptr).first;
    RingInsertAsHead(found->second, entry);
    entry->isFree = true;
    entry->ringKey = key;
    texture->SetSurfaceHintA(0);
}

void RenderBufferManager::Textures::GarbageCollect(int32_t frameLimit)
{
    // A frame here is one call of this method. Textures in use are not on a ring and do not
    // expire.
    ++m_Frame;
    for (auto it = m_Free.begin(); it != m_Free.end();)
    {
        CollectRing(it->second, m_Frame, frameLimit, [](Entry* e) { DestroyTexture(e->instanceID); });
        // The loop header has no increment because erase already returns the following iterator.
        it = it->second == nullptr ? m_Free.erase(it) : std::next(it);
    }
}

void RenderBufferManager::Textures::CleanupAll()
{
    for (auto& [key, head] : m_Free)
        while (head != nullptr)
        {
            Entry* e = head;
            RingRemove(head, e);
            DestroyTexture(e->instanceID);
            delete e;
        }
    m_Free.clear();
    // Textures still in use are destroyed too, so callers must not touch pointers they got before
    // this call.
    while (m_InUse != nullptr)
    {
        Entry* e = m_InUse;
        ListRemove(m_InUse, e);
        DestroyTexture(e->instanceID);
        delete e;
    }
}

int32_t RenderBufferManager::Textures::GetFreeCount() const
{
    int32_t count = 0;
    // A ring has no null end, so the walk stops when the next entry is the head again.
    for (const auto& [key, head] : m_Free)
        for (const Entry* e = head; e != nullptr; e = e->next == head ? nullptr : e->next)
            ++count;
    return count;
}

int32_t RenderBufferManager::Textures::GetInUseCount() const
{
    int32_t count = 0;
    for (const Entry* e = m_InUse; e != nullptr; e = e->next)
        ++count;
    return count;
}

// --- Buffers ----------------------------------------------------------------

RenderBufferManager::Buffers::~Buffers() { CleanupAll(); }

GfxBuffer* RenderBufferManager::Buffers::GetTempBuffer(uint64_t size, uint32_t target, uint32_t third)
{
    // Only an exact match is reused: a request for 1024 bytes does not take a free buffer of 2048.
    auto found = m_Free.find(BufferKey {size, target, third});
    if (found != m_Free.end())
    {
        Entry* entry = found->second;
        RingRemove(found->second, entry);
        if (found->second == nullptr)
            m_Free.erase(found);
        GfxBuffer* buffer = entry->buffer;
        // The caller owns the buffer from here until Release, and the pool keeps no record of it.
        delete entry;
        return buffer;
    }
    GfxDevice* device = GetTextureGfxDevice();
    if (device == nullptr)
        return nullptr;
    GfxBufferDesc desc;
    desc.size = size;
    desc.stride = third;
    desc.target = target;
    // Gives 1 when none of the bits in 0x1F0 is set: target 0x1 gives 1, target 0x10 gives 0.
    desc.usage = (target & 0x1F0) == 0 ? 1 : 0;
    GfxBuffer* buffer = device->CreateBuffer(desc);
    if (buffer != nullptr)
        device->UpdateBuffer(buffer, nullptr, 0);
    return buffer;
}

// Release a buffer once per request, as nothing marks it as already free.
void RenderBufferManager::Buffers::Release(GfxBuffer* buffer)
{
    if (buffer == nullptr)
        return;
    Entry* entry = new Entry;
    entry->buffer = buffer;
    entry->lastReleaseFrame = m_Frame;
    // The key comes from the buffer's own description, where the request's third value was stored
    // as the stride. A new key starts with a null head, which RingInsertAsHead accepts.
    Entry*& head = m_Free[BufferKey {buffer->desc.size, buffer->desc.target, buffer->desc.stride}];
    RingInsertAsHead(head, entry);
}

void RenderBufferManager::Buffers::GarbageCollect(int32_t frameLimit)
{
    ++m_Frame;
    GfxDevice* device = GetTextureGfxDevice();
    for (auto it = m_Free.begin(); it != m_Free.end();)
    {
        CollectRing(it->second, m_Frame, frameLimit, [device](Entry* e) {
            if (device)
                device->DeleteBuffer(e->buffer);
        });
        it = it->second == nullptr ? m_Free.erase(it) : std::next(it);
    }
}

// Reaches free buffers only; those handed out remain with their callers.
void RenderBufferManager::Buffers::CleanupAll()
{
    GfxDevice* device = GetTextureGfxDevice();
    for (auto& [key, head] : m_Free)
        while (head != nullptr)
        {
            Entry* e = head;
            RingRemove(head, e);
            if (device)
                device->DeleteBuffer(e->buffer);
            delete e;
        }
    m_Free.clear();
}

int32_t RenderBufferManager::Buffers::GetFreeCount() const
{
    int32_t count = 0;
    for (const auto& [key, head] : m_Free)
        for (const Entry* e = head; e != nullptr; e = e->next == head ? nullptr : e->next)
            ++count;
    return count;
}

// --- Manager ----------------------------------------------------------------

void RenderBufferManager::GarbageCollect(int32_t frameLimit)
{
    m_Textures.GarbageCollect(frameLimit);
    m_Buffers.GarbageCollect(frameLimit);
}

void RenderBufferManager::CleanupAll()
{
    m_Textures.CleanupAll();
    m_Buffers.CleanupAll();
}

// Null before CreateRenderBufferManager and after DestroyRenderBufferManager.
RenderBufferManager* GetRenderBufferManager() { return s_Manager; }

void CreateRenderBufferManager()
{
    // A second call keeps the existing manager and its pools.
    if (s_Manager == nullptr)
        s_Manager = new RenderBufferManager;
}

void DestroyRenderBufferManager()
{
    if (s_Manager == nullptr)
        return;
    // The pools' destructors run the same cleanup again and find nothing left.
    s_Manager->CleanupAll();
    delete s_Manager;
    s_Manager = nullptr;
}

void SetRenderBufferCameraSizeFunc(RenderBufferCameraSizeFunc func) { s_CameraSize = func; }

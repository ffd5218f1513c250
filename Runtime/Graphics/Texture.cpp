/*
 * Holds what textures of all kinds share on their way to the graphics device: the current device
 * and its generation, the registry from texture ID to texture, sampler settings, and streamed
 * uploads. A streamed upload is queued by RequestStreamedUpload, described by
 * FillAsyncUploadRequest together with the subclass, and completed by UploadFromStreamedData on
 * the calling thread. The read thread reports back through an atomic flag and a semaphore shared
 * by all textures. A request in flight points at its texture, so it has to be finished before the
 * texture's IDs leave the registry. Changing the master limit unloads the affected textures, waits
 * for the device, then uploads them again.
 */
#include "Runtime/Graphics/Texture.h"

#include <cstring>
#include <map>

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/AsyncUploadTexture.h"
#include "Runtime/Graphics/Sprite.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Player/PlayerSettings.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Serialize/SerializationCaching/StreamedData.h"
#include "Runtime/VirtualFileSystem/VirtualFileSystem.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Threads/CappedSemaphore.h"

namespace
{
GfxDevice* s_TextureDevice = nullptr;
int32_t s_MasterTextureLimit = 0;

// Texture IDs are named and uploaded on the main thread only.
std::map<TextureID, Texture*>& TextureIDMap()
{
    static std::map<TextureID, Texture*> map;
    return map;
}
uint32_t s_TextureDeviceGeneration = 0;

// Moves this texture's entry from `registered` to `id` (0: no entry).
void Refile(Texture* texture, TextureID& registered, TextureID id)
{
    if (registered == id)
        return;
    auto& map = TextureIDMap();
    if (registered != 0)
    {
        // The entry is erased only if it still names this texture. Another texture may have been
        // filed under the same ID since, and its entry must survive.
        auto it = map.find(registered);
        if (it != map.end() && it->second == texture)
            map.erase(it);
    }
    registered = id;
    // Filing under an ID replaces whichever texture held it; the earlier holder's own record of
    // the ID is not touched.
    if (id != 0)
        map[id] = texture;
}

// Woken once per finished read of a waiting request.
CappedSemaphore& TextureReadSemaphore()
{
    static CappedSemaphore semaphore(1);
    return semaphore;
}
} // namespace

GfxDevice* GetTextureGfxDevice() { return s_TextureDevice; }
uint32_t GetTextureGfxDeviceGeneration() { return s_TextureDeviceGeneration; }

void SetTextureGfxDevice(GfxDevice* device)
{
    // The generation rises on every call, also when the device is cleared or set to the same
    // pointer, so IDs from before the call count as stale.
    s_TextureDevice = device;
    ++s_TextureDeviceGeneration;
}

IMPLEMENT_OBJECT_CLASS(Texture, kClassTexture)
IMPLEMENT_OBJECT_SERIALIZE(Texture)

Texture::Texture(MemLabelId label, ObjectCreationMode mode)
    : NamedObject(label, mode), m_LightmapFormat(0), m_ColorSpace(0), m_ForcedFallbackFormat(kTexFormatRGBA32),
      m_DownscaleFallback(false), m_TexelSize(1.0f, 1.0f), m_MipCount(1)
{
}

void Texture::SetWrapMode(int32_t mode)
{
    TextureSettings& settings = m_TextureSettings;
    if (settings.m_WrapU == mode && settings.m_WrapV == mode && settings.m_WrapW == mode)
        return;
    settings.m_WrapU = settings.m_WrapV = settings.m_WrapW = mode;
    // The settings are brought into a consistent state before ApplySettings can hand them to a
    // device.
    settings.CheckConsistency();
    ApplySettings();
}

void Texture::SetFilterMode(int32_t mode)
{
    if (m_TextureSettings.m_FilterMode == mode)
        return;
    m_TextureSettings.m_FilterMode = mode;
    m_TextureSettings.CheckConsistency();
    ApplySettings();
}

void Texture::SetAnisoLevel(int32_t level)
{
    if (m_TextureSettings.m_Aniso == level)
        return;
    m_TextureSettings.m_Aniso = level;
    m_TextureSettings.CheckConsistency();
    ApplySettings();
}

void Texture::Reset()
{
    Super::Reset();
    m_TextureSettings = TextureSettings();
    m_LightmapFormat = 0;
    m_ColorSpace = 0;
}

bool Texture::SetStreamedData(const StreamingInfo& info, const char* assetPath)
{
    // The info is kept even when its path is refused below. HasStreamedData looks at the resolved
    // path alone, so a refused texture still counts as having no streamed data.
    m_StreamData = info;
    m_StreamFilePath = core::string();
    // An empty path is the way to clear the streamed data, so it counts as success.
    if (info.path.empty())
        return true;
    m_StreamFilePath = ConfineStreamPath(info.path.c_str(), assetPath);
    if (m_StreamFilePath.empty())
    {
        ErrorStringObject(FormatText("Texture '%s' names the stream file '%s', which is not a resource file of its own "
                                     "asset; its pixels are not read",
            GetName(), info.path.c_str()), this);
        return false;
    }
    return true;
}

bool Texture::RequestStreamedUpload(int32_t mipSkip, bool waitable)
{
    if (!HasStreamedData())
        return false;
    // The flag is cleared before the request is queued. The read may end on another thread before
    // QueueUpload returns, and clearing it afterwards would erase that result and leave the waiter
    // waiting.
    m_ReadCompleted.store(0, std::memory_order_release);
    m_WaitableUpload = waitable;
    m_UploadHandle = AsyncUploadTexture::QueueUpload(this, mipSkip, waitable);
    return m_UploadHandle.request != nullptr;
}

void Texture::OnStreamedDataRead()
{
    // The flag is set before the signal, so a woken waiter finds it set. The release store pairs
    // with the acquire load in UploadFromStreamedData.
    m_ReadCompleted.store(1, std::memory_order_release);
    TextureReadSemaphore().Signal();
}

bool Texture::UploadFromStreamedData()
{
    if (!HasStreamedData())
        return false;
    if (m_UploadHandle.request == nullptr)
    {
        ErrorStringObject(FormatText("No texture data available. Please mark the texture readable or don't instantiate "
                                     "it. (%d)",
            GetInstanceID()), this);
        return false;
    }
    // The ID is filed before the completion test, so an upload that finished by itself is
    // registered too.
    RegisterTextureID();
    if (AsyncUploadManager::IsComplete(m_UploadHandle))
        return true;
    if (GetTextureGfxDevice() == nullptr)
        return false;
    FinishPendingUpload();
    // The semaphore is shared by all textures and a signal does not say whose read ended, so the
    // texture's own flag is tested again after each wake-up.
    while (m_WaitableUpload && m_ReadCompleted.load(std::memory_order_acquire) == 0)
        TextureReadSemaphore().WaitForSignal();
    return true;
}

void Texture::CleanupBeforeDestroy()
{
    // The upload ends first because the request still refers to this texture; only then do both
    // registry entries go.
    FinishPendingUpload();
    Refile(this, m_RegisteredID, 0);
    Refile(this, m_RegisteredSecondID, 0);
    Super::CleanupBeforeDestroy();
}

void Texture::FinishPendingUpload()
{
    // A request in flight points at this texture: let it finish first.
    if (!AsyncUploadManager::IsComplete(m_UploadHandle))
        if (GfxDevice* device = GetTextureGfxDevice())
        {
            const AsyncUploadQualityValues values = GetAsyncUploadQualityValues();
            GetAsyncUploadManager().SyncUpload(*device, m_UploadHandle,
                AsyncUploadSettings { values.bufferSizeMB, values.persistentBuffer });
        }
}

void Texture::FillAsyncUploadRequest(AsyncTextureUploadRequest& request, int32_t mipSkip, bool waitable)
{
    // Every field is given a neutral value first, and the subclass overwrites what it needs in the
    // last step. The request starts as not valid, so a subclass that returns early or describes
    // nothing leaves it that way.
    request.textureID = m_TexID;
    request.secondTextureID = 0;
    request.paddedSet = UploadImageSet();
    request.scaledSet = UploadImageSet();
    request.textureName = core::string(GetName());
    request.readBuffer = nullptr;
    request.decrunched = nullptr;
    request.fallbackFormat = m_ForcedFallbackFormat;
    request.sliceSize = 0;
    request.imageSize = 0;
    request.dataCount = 1;
    request.elementCount = 0;
    request.depth = 0;
    request.dataWidth = GetDataWidth();
    request.dataHeight = GetDataHeight();
    request.mipBias = m_TextureSettings.m_MipBias;
    request.settings = textureupload::PackSettings(GetMipmapCount(), m_TextureSettings.m_Aniso, int32_t(GetDimension()),
        m_LightmapFormat, m_TextureSettings.m_FilterMode, m_TextureSettings.m_WrapU, m_TextureSettings.m_WrapV,
        m_TextureSettings.m_WrapW);
    request.mipSkip = mipSkip;
    request.waitingTexture = waitable ? this : nullptr;
    // The stored colour space counts only in a linear project; otherwise the two low bits are 0.
    const uint8_t colorSpace = GetActiveColorSpace() == 1 ? uint8_t(m_ColorSpace & 0x3) : 0;
    // The mask 0x3C keeps bits 2 to 5 of the flags the request came with; the other bits are
    // rebuilt here or by the subclass.
    request.flags = uint8_t((request.flags & 0x3C) | colorSpace);
    if (m_DownscaleFallback)
        request.flags |= textureupload::kDownscaleFallback;
    else
        request.flags &= uint8_t(~textureupload::kDownscaleFallback);
    request.failed = false;
    request.valid = false;
    request.ownTextureIDs[0] = m_TexID;
    request.ownTextureIDs[1] = 0;
    request.creationIndex = 0;
    for (int i = 0; i < 2; ++i)
    {
        request.resources[i] = nullptr;
        request.uploadRecords[i] = nullptr;
        request.uploadFences[i] = nullptr;
    }
    request.creationDevice = nullptr;
    DescribeStreamedUpload(request, mipSkip);
}

core::string Texture::CurrentAssetPath()
{
    PersistentManager* manager = GetPersistentManagerPtr();
    // A path exists only while this thread is reading a file through the manager; in other cases
    // the result is empty.
    if (manager == nullptr || !PersistentManager::IsReadingOnThisThread() || manager->GetActiveFileIndex() < 0)
        return core::string();
    return ResolveFileSystemPath(manager->PathIndexToPath(manager->GetActiveFileIndex()).c_str());
}

int32_t Texture::GetMasterTextureLimit() { return s_MasterTextureLimit; }
void Texture::SetMasterTextureLimit(int32_t limit, bool reload)
{
    // A negative limit counts as 0, so a change from 0 to -1 is no change and reloads nothing.
    limit = limit < 0 ? 0 : limit;
    if (limit == s_MasterTextureLimit)
        return;
    s_MasterTextureLimit = limit;
    if (!reload)
        return;
    dynamic_array<Object*> objects(kMemTempAlloc);
    Object::CollectObjectsOfType(Texture::GetTypeStatic(), objects);
    dynamic_array<Texture*> reloaded(kMemTempAlloc);
    for (Object* object : objects)
    {
        Texture* texture = static_cast<Texture*>(object);
        // Textures that ignore the limit, have a single level or could not get their pixels back
        // are left on the device. Unloading the last kind would lose them.
        if (texture->GetIgnoreGlobalMipLimit() || !texture->HasMipMap() || !texture->CanRestoreDeviceCopy())
            continue;
        texture->UnloadFromGfxDevice(false);
        reloaded.push_back(texture);
    }
    // The device lets go of the old textures before they are made again.
    if (HasMainGfxDevice())
    {
        GfxDevice& device = MainGfxDevice();
        device.WaitOnCPUFence(device.InsertCPUFence());
    }
    // Uploading is a second pass, so one fence wait covers all the unloaded textures.
    for (Texture* texture : reloaded)
        texture->UploadToGfxDevice();
    dynamic_array<Object*> sprites(kMemTempAlloc);
    Object::CollectObjectsOfType(Sprite::GetTypeStatic(), sprites);
    for (Object* sprite : sprites)
        static_cast<Sprite*>(sprite)->MarkRenderDataDirty();
}

Texture* Texture::FindTextureByID(TextureID id)
{
    auto it = TextureIDMap().find(id);
    return it != TextureIDMap().end() ? it->second : nullptr;
}

size_t Texture::GetRegisteredTextureCount() { return TextureIDMap().size(); }

void Texture::RegisterTextureID() { Refile(this, m_RegisteredID, m_TexID); }

void Texture::RegisterSecondTextureID(TextureID id) { Refile(this, m_RegisteredSecondID, id); }

Vector4f GetTextureHDRDecodeValues(int32_t usageMode, int32_t colorSpace)
{
    // Only the first two groups depend on the colour space. Mode 4 gives the same vector for both,
    // and modes not listed get 1, 1, 0, 0.
    switch (usageMode)
    {
        case 2:
        case 5:
        case 9:
            return colorSpace == 0 ? Vector4f(5.0f, 1.0f, 0.0f, 1.0f) : Vector4f(34.493244f, 2.2f, 0.0f, 1.0f);
        case 1:
        case 7:
            return colorSpace == 0 ? Vector4f(2.0f, 1.0f, 0.0f, 0.0f) : Vector4f(4.5947938f, 1.0f, 0.0f, 0.0f);
        case 4:
            return Vector4f(2.0f, 1.0f, -1.0f, 0.0f);
        default:
            return Vector4f(1.0f, 1.0f, 0.0f, 0.0f);
    }
}

/*
 * Holds a scene's lightmap references and keeps the data derived from them in a reference-counted
 * block that others can hold as a snapshot. Setters call MakeSharedDataUnique before changing the
 * block, so a snapshot keeps its contents while the settings move to a copy. Changes to the
 * lightmap array are followed by UpdateLightmapTextureIDs, which rebuilds the block's texture IDs.
 * Scenes can append and remove their own lightmaps, tracked as index ranges. Serialization also
 * upgrades older stored versions.
 */
#include "Runtime/Graphics/LightmapSettings.h"

#include <algorithm>

#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/Graphics/GeneratedTextures.h"
#include "Runtime/Graphics/LightmapSettingsManager.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Player/PlayerSettings.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Utilities/RegisterRuntimeInitializeAndCleanup.h"

namespace
{
// Shared by all settings objects; it only affects GetRealtimeLightmapDecodeValues.
bool s_RealtimeUsesRGB9e5 = false;

// The scene handlers that merge lightmaps start with the engine (this file is
// linked wherever the class is).
void InitializeLightmapSettingsManager(void*)
{
    LightmapSettingsManager::Initialize();
}
void CleanupLightmapSettingsManager(void*)
{
    LightmapSettingsManager::Cleanup();
}
RegisterRuntimeInitializeAndCleanup s_ManagerRegistration(&InitializeLightmapSettingsManager, &CleanupLightmapSettingsManager, 0);
}

void SetRealtimeLightmapUsesRGB9e5(bool rgb9e5)
{
    s_RealtimeUsesRGB9e5 = rgb9e5;
}

const char* GetLightmapsModeName(int32_t mode)
{
    return mode == 0 ? "Non-Directional" : "Directional";
}

void SharedLightmapData::Release()
{
    // fetch_sub returns the count before the decrement, so 1 means the last reference has gone.
    // The acquire-release order makes other threads' earlier writes visible before the block is
    // deleted.
    if (refCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
    {
        SharedLightmapData* self = this;
        SEDGE_DELETE(self, kMemRenderer);
    }
}

template<class TransferFunction>
void LightmapData::Transfer(TransferFunction& transfer)
{
    // The version calls are compiled in only for transfer types that offer them.
    if constexpr (requires { transfer.DeclareVersion(2); })
        transfer.DeclareVersion(2);
    transfer.Transfer(m_Lightmap, "m_Lightmap");
    transfer.Transfer(m_DirLightmap, "m_DirLightmap");
    // Version 1 data kept the second texture under another name; it is read into the same field.
    if constexpr (requires { transfer.StoredVersionAtMost(1); })
        if (transfer.StoredVersionAtMost(1))
            transfer.Transfer(m_DirLightmap, "m_IndirectLightmap");
    transfer.Transfer(m_ShadowMask, "m_ShadowMask");
}

template<class TransferFunction>
void GISettings::Transfer(TransferFunction& transfer)
{
    if constexpr (requires { transfer.DeclareVersion(2); })
        transfer.DeclareVersion(2);
    transfer.Transfer(m_BounceScale, "m_BounceScale");
    transfer.Transfer(m_IndirectOutputScale, "m_IndirectOutputScale");
    transfer.Transfer(m_AlbedoBoost, "m_AlbedoBoost");
    // The stored mode ignores a realtime choice without baked lightmaps.
    uint32_t mode = m_EnvironmentLightingMode;
    // Only the local copy is changed, so saving does not alter the live setting: mode 1 without
    // baked lightmaps is stored as 0 but stays 1 in memory.
    if constexpr (TransferFunction::IsWriting())
        if (mode == 1 && !m_EnableBakedLightmaps)
            mode = 0;
    transfer.Transfer(mode, "m_EnvironmentLightingMode");
    if constexpr (TransferFunction::IsReading())
        m_EnvironmentLightingMode = mode;
    transfer.Transfer(m_EnableBakedLightmaps, "m_EnableBakedLightmaps");
    transfer.Transfer(m_EnableRealtimeLightmaps, "m_EnableRealtimeLightmaps");
    transfer.Align();
    if constexpr (requires { transfer.StoredVersionAtMost(1); })
    {
        // Version 1 stored a flag instead of a mode. It overrides the mode read above: true or
        // absent gives 0, false gives 1.
        if (transfer.StoredVersionAtMost(1))
        {
            bool dynamicEnv = true;
            transfer.Transfer(dynamicEnv, "m_DynamicEnv");
            if (!transfer.DidReadLastProperty())
                dynamicEnv = true;
            m_EnvironmentLightingMode = dynamicEnv ? 0 : 1;
        }
    }
}

LightmapSettings::LightmapSettings(MemLabelId label, ObjectCreationMode mode)
    : LevelGameManager(label, mode)
    , m_Shared(SEDGE_NEW(SharedLightmapData, kMemRenderer)())
    , m_Lightmaps(kMemRenderer)
    , m_LightmapRanges(kMemRenderer)
    , m_UseShadowmask(true)
{
}

LightmapSettings::~LightmapSettings()
{
    // Drops only this object's reference; the block lives on while a snapshot holder still has
    // one.
    m_Shared->Release();
}

// With a count of 1 this object is the sole holder and edits in place. Otherwise it continues with
// a private copy and leaves the old block to the other holders.
void LightmapSettings::MakeSharedDataUnique()
{
    if (m_Shared->refCount.load(std::memory_order_acquire) == 1)
        return;
    // Copied field by field so that the new block keeps its own reference count. A field added to
    // SharedLightmapData must be added here too, or it falls back to its default on the first
    // copy.
    SharedLightmapData* copy = SEDGE_NEW(SharedLightmapData, kMemRenderer)();
    copy->legacyMode = m_Shared->legacyMode;
    copy->lightmapsMode = m_Shared->lightmapsMode;
    copy->hasShadowMasks = m_Shared->hasShadowMasks;
    copy->baked = m_Shared->baked;
    copy->realtime = m_Shared->realtime;
    copy->giSettings = m_Shared->giSettings;
    // Must follow the copying: if the other holders have let go meanwhile, this call deletes the
    // old block.
    m_Shared->Release();
    m_Shared = copy;
}

// Turns legacy mode 2 into mode 1 with baked lightmaps on and realtime ones off. It writes to the
// block directly and leaves making it unique to the caller.
void LightmapSettings::NormalizeLegacyMode()
{
    if (m_Shared->legacyMode != 2)
        return;
    m_Shared->legacyMode = 1;
    m_Shared->giSettings.m_EnableBakedLightmaps = true;
    m_Shared->giSettings.m_EnableRealtimeLightmaps = false;
}

// The caller owns the added reference and must call Release. Until then, setters here work on a
// copy, so the returned block does not follow later changes.
SharedLightmapData* LightmapSettings::AcquireSharedData()
{
    m_Shared->AddRef();
    return m_Shared;
}

// The reference is writable, so the block is made unique first. It should not be kept: once a
// snapshot is acquired, the next setter switches to another block.
GISettings& LightmapSettings::GetGISettings()
{
    MakeSharedDataUnique();
    return m_Shared->giSettings;
}

void LightmapSettings::SetLightmapsMode(int32_t mode)
{
    MakeSharedDataUnique();
    m_Shared->lightmapsMode = mode;
}

void LightmapSettings::SetLightmaps(const dynamic_array<LightmapData>& lightmaps)
{
    m_Lightmaps = lightmaps;
    UpdateLightmapTextureIDs();
}

Object* LightmapSettings::GetLightProbes() const
{
    return m_LightProbes.Get();
}

template<class TransferFunction>
void LightmapSettings::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    if constexpr (requires { transfer.DeclareVersion(11); })
        transfer.DeclareVersion(11);
    // Reading and reference remapping write into the block, so snapshots have to be detached
    // first. Plain writing leaves it shared.
    if constexpr (TransferFunction::IsReading() || TransferFunction::IsRemapPPtrTransfer())
        MakeSharedDataUnique();
    transfer.Transfer(m_EnlightenSceneMapping, "m_EnlightenSceneMapping");
    transfer.Transfer(m_LightProbes, "m_LightProbes");
    transfer.Transfer(m_Lightmaps, "m_Lightmaps");
    transfer.Align();
    transfer.Transfer(m_Shared->lightmapsMode, "m_LightmapsMode");
    transfer.Align();
    transfer.Transfer(m_Shared->giSettings, "m_GISettings");
    transfer.Transfer(m_UseShadowmask, "m_UseShadowmask");
    // These upgrades run after the ordinary fields so that they can override what was just read.
    if constexpr (requires { transfer.StoredVersionAtMost(11); })
    {
        if (transfer.StoredVersionAtMost(3))
            m_Shared->lightmapsMode = 1;
        if (transfer.StoredVersionAtMost(1))
            m_Shared->legacyMode = 2;
        // Versions 4 to 8 could hold modes above 1, which are folded into directional.
        if (transfer.StoredVersionAtMost(8) && m_Shared->lightmapsMode > 1)
            m_Shared->lightmapsMode = 1;
        // Up to version 9 the flag was a number: 2 turns the shadowmask on, while 0 or a missing
        // property turns it off.
        if (transfer.StoredVersionAtMost(9))
        {
            int32_t shadowMaskMode = 0;
            transfer.Transfer(shadowMaskMode, "m_ShadowMaskMode");
            m_UseShadowmask = transfer.DidReadLastProperty() && shadowMaskMode > 0;
        }
        // The older name differs only in the capital M.
        if (transfer.StoredVersionAtMost(10))
            transfer.Transfer(m_UseShadowmask, "m_UseShadowMask");
    }
    if constexpr (TransferFunction::IsReading())
    {
        // A mode outside the two known ones from a file is directional.
        if (m_Shared->lightmapsMode != 0 && m_Shared->lightmapsMode != 1)
            m_Shared->lightmapsMode = 1;
    }
    // Has to follow the upgrades, since version 1 data gets its legacy mode 2 there. Such data
    // ends with mode 1, baked on and realtime off, whatever flags were read.
    NormalizeLegacyMode();
}

IMPLEMENT_OBJECT_CLASS(LightmapSettings, kClassLightmapSettings)
IMPLEMENT_OBJECT_SERIALIZE(LightmapSettings)

void LightmapSettings::BuildTypeTree(TypeTreeBuilder& transfer) { BuildTypeTreeOfObject(*this, transfer); }
void LightmapSettings::ReadSafeBinary(SafeBinaryRead& transfer) { ReadSafeBinaryOfObject(*this, transfer); }

void LightmapSettings::AwakeFromLoad(AwakeFromLoadMode mode)
{
    Super::AwakeFromLoad(mode);
    // The texture IDs are not serialized, so they are rebuilt from the loaded references.
    UpdateLightmapTextureIDs();
}

void LightmapSettings::Reset()
{
    Super::Reset();
    m_UseShadowmask = true;
    MakeSharedDataUnique();
    m_Shared->giSettings.Reset();
}

// A missing texture gets the black one's ID, or 0 if that does not exist either.
TextureID LightmapSettings::GetTextureIDOrBlack(const Texture2D* texture)
{
    if (texture != nullptr)
        return texture->GetTextureID();
    const Texture2D* black = GetBlackTexture();
    return black != nullptr ? black->GetTextureID() : 0;
}

void LightmapSettings::UpdateLightmapTextureIDs()
{
    MakeSharedDataUnique();
    dynamic_array<LightmapTextureIDs>& baked = m_Shared->baked;
    baked.clear();
    baked.resize_initialized(m_Lightmaps.size(), LightmapTextureIDs{0, 0, 0});
    // Taken from the mask references, because after the black substitution the IDs no longer show
    // whether a mask was present.
    bool hasShadowMasks = false;
    for (size_t i = 0; i < m_Lightmaps.size(); ++i)
    {
        const LightmapData& data = m_Lightmaps[i];
        baked[i].color = GetTextureIDOrBlack(data.m_Lightmap.Get());
        baked[i].directional = GetTextureIDOrBlack(data.m_DirLightmap.Get());
        const Texture2D* mask = data.m_ShadowMask.Get();
        baked[i].shadowMask = GetTextureIDOrBlack(mask);
        hasShadowMasks = hasShadowMasks || mask != nullptr;
    }
    m_Shared->hasShadowMasks = hasShadowMasks;
}

// Replaces the whole list; a null pointer or a zero count leaves it empty. The input must not
// point into this object's own list, which is cleared before the copy.
void LightmapSettings::SetRealtimeLightmapTextures(const LightmapTextureIDs* triplets, size_t count)
{
    MakeSharedDataUnique();
    m_Shared->realtime.clear();
    if (count > 0 && triplets != nullptr)
        m_Shared->realtime.assign(triplets, triplets + count);
}

Vector4f LightmapSettings::GetLightmapDecodeValues() const
{
    // The first lightmap decides the decoding for all of them.
    const Texture2D* first = m_Lightmaps.empty() ? nullptr : m_Lightmaps[0].m_Lightmap.Get();
    if (first == nullptr)
        return GetTextureHDRDecodeValues(0, 0);
    const int32_t colorSpace = GetActiveColorSpace() == 1 ? first->GetStoredColorSpace() : 0;
    return GetTextureHDRDecodeValues(first->GetUsageMode(), colorSpace);
}

Vector4f LightmapSettings::GetRealtimeLightmapDecodeValues() const
{
    const PlayerSettings* player = GetPlayerSettingsPtr();
    // Without player settings the project is taken as linear.
    const bool linear = player == nullptr || player->GetColorSpace() == 1;
    // The second value is the exponent, 1 for linear and 1 / 2.2 otherwise.
    return Vector4f(s_RealtimeUsesRGB9e5 ? 1.0f : 5.0f, linear ? 1.0f : 0.45454547f, 0.0f, 0.0f);
}

bool LightmapSettings::CanAppendLightmaps(size_t n) const
{
    return m_Lightmaps.size() + n <= size_t(kMaxLightmaps);
}

bool LightmapSettings::AppendLightmaps(int32_t sceneHandle, const dynamic_array<LightmapData>& lightmaps)
{
    const size_t n = lightmaps.size();
    // An empty append succeeds without recording a range, so RemoveSceneLightmaps later finds
    // nothing for that scene.
    if (n == 0)
        return true;
    if (!CanAppendLightmaps(n))
    {
        ErrorStringMsg("Can't append %i lightmaps, since that would exceed the %i lightmaps limit. ", int(n),
            int(kMaxLightmaps));
        return false;
    }
    // Taken before the insert: with 3 lightmaps present, appending 2 records the range starting at
    // 3 with count 2.
    const int32_t first = int32_t(m_Lightmaps.size());
    m_Lightmaps.insert(m_Lightmaps.end(), lightmaps.begin(), lightmaps.end());
    m_LightmapRanges.push_back({sceneHandle, first, int32_t(n), 0, 0});
    UpdateLightmapTextureIDs();
    return true;
}

// Removes a scene's lightmaps and returns the shift that remaining lightmap indices need. With
// ranges (0, 3), (3, 2) and (5, 4), removing the middle one moves the last to start at 3 and
// returns a shift of -2 for old indices from 5 on.
LightmapIndexShift LightmapSettings::RemoveSceneLightmaps(int32_t sceneHandle)
{
    size_t k = 0;
    while (k < m_LightmapRanges.size() && m_LightmapRanges[k].sceneHandle != sceneHandle)
        ++k;
    if (k == m_LightmapRanges.size())
        return kNoLightmapIndexShift;
    const SceneRange range = m_LightmapRanges[k];
    // Start and count are clamped to the array, so the erase stays in bounds even if the lightmaps
    // were replaced after the range was recorded.
    const size_t first = std::min(size_t(std::max(range.first, 0)), m_Lightmaps.size());
    const size_t count = std::min(size_t(std::max(range.count, 0)), m_Lightmaps.size() - first);
    m_Lightmaps.erase(m_Lightmaps.begin() + first, m_Lightmaps.begin() + first + count);
    m_LightmapRanges.erase(m_LightmapRanges.begin() + k);
    // After the erase, k is the range that followed the removed one.
    for (size_t i = k; i < m_LightmapRanges.size(); ++i)
        m_LightmapRanges[i].first -= int32_t(count);
    UpdateLightmapTextureIDs();
    // The removed range was the last, so no index moves.
    if (k == m_LightmapRanges.size())
        return kNoLightmapIndexShift;
    return MakeLightmapIndexShift(-int32_t(count), uint32_t(first + count));
}

// Assigns all current lightmaps to this scene as a single range, discarding earlier ranges.
// Without lightmaps the ranges stay as they are.
void LightmapSettings::RegisterSceneLightmaps(int32_t sceneHandle)
{
    m_EnlightenSceneMapping.ResetSceneRanges(sceneHandle);
    if (!m_Lightmaps.empty())
    {
        m_LightmapRanges.clear();
        m_LightmapRanges.push_back({sceneHandle, 0, int32_t(m_Lightmaps.size()), 0, 0});
    }
}

// Copies probes, lightmaps, ranges, scene mapping and realtime textures. The lightmaps mode, GI
// settings and shadowmask flag remain this object's own.
void LightmapSettings::CopyMergedState(const LightmapSettings& source)
{
    // Copying onto itself would clear the realtime list while it is also the source.
    if (&source == this)
        return;
    m_LightProbes = source.m_LightProbes;
    m_Lightmaps = source.m_Lightmaps;
    m_LightmapRanges = source.m_LightmapRanges;
    m_EnlightenSceneMapping = source.m_EnlightenSceneMapping;
    UpdateLightmapTextureIDs();
    const dynamic_array<LightmapTextureIDs>& realtime = source.m_Shared->realtime;
    SetRealtimeLightmapTextures(realtime.data(), realtime.size());
}

LightmapSettings* GetLightmapSettings()
{
    // The slot holds a plain Object, so its type is checked before the cast; an empty slot or
    // another type gives null.
    Object* manager = ManagerInstanceAtOrNull(kLightmapSettings);
    return manager != nullptr && manager->Is(LightmapSettings::GetTypeStatic()) ? static_cast<LightmapSettings*>(manager)
                                                                                : nullptr;
}

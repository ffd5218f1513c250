/*
 * Keeps a list of quality levels with the index of the one in force, and carries its values to the
 * systems that use them. Transfer fills the list from the current or an older layout,
 * CheckConsistency brings levels and index into range, and AwakeFromLoad picks the index and calls
 * ApplySettings. Values travel in two ways: ApplySettings pushes some into targets held in
 * file-level pointers, while streaming and upload values are also read on demand through two
 * registered functions. GetCurrent indexes the list directly, so code here tests for an empty list
 * or fills it first.
 */
#include "Runtime/Graphics/QualitySettings.h"

#include <algorithm>

#include "PlatformDependent/iPhonePlayer/PlayerPrefsStore.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/Graphics/AsyncUploadManager.h"
#include "Runtime/Graphics/TextureStreamingManager.h"
#include "Runtime/Graphics/TextureSettings.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"

// Changing this text makes AwakeFromLoad miss a choice stored under the old key and fall back to
// the serialized index.
const char* const kQualityPreferenceKey = "SedgeGraphicsQuality";

namespace
{
// The targets are borrowed, not owned: ApplySettings calls through these pointers, so an owner has
// to install null before its target is destroyed.
QualityLODTarget* s_LODTarget = nullptr;
QualityStreamingTarget* s_StreamingTarget = nullptr;
// True exactly while s_StreamingTarget is non-null; ApplySettings uses the engine target
// otherwise.
bool s_StreamingTargetSet = false;
SetMasterTextureLimitFunction s_SetMasterTextureLimit = nullptr;

// The engine's streaming manager as the default target (it keeps the last
// renderers-per-frame value pushed, starting from the manager's own default).
struct EngineStreamingTarget : QualityStreamingTarget
{
    void SetActive(bool active) override { GetTextureStreamingManager().SetActive(active); }
    void SetMemoryBudget(float megabytes) override { GetTextureStreamingManager().SetMemoryBudget(megabytes); }
    int32_t GetRenderersPerFrame() const override { return renderersPerFrame; }
    void SetRenderersPerFrame(int32_t count) override
    {
        // The count is remembered before it is forwarded, so the next ApplySettings can compare
        // against it and skip an equal value.
        renderersPerFrame = count;
        GetTextureStreamingManager().SetRenderersPerFrame(count);
    }
    // Has to equal the manager's own starting count. ApplySettings pushes only a differing count,
    // so a first level asking for 512 sends nothing and relies on the manager already using 512.
    int32_t renderersPerFrame = 512;
};
EngineStreamingTarget s_EngineStreamingTarget;

// What mip streaming and the asynchronous upload read of the level in force
// (their defaults while no quality settings are loaded).
TextureStreamingQualityValues StreamingValuesOfCurrentLevel()
{
    TextureStreamingQualityValues values;
    const QualitySettings* settings = GetQualitySettingsIfLoaded();
    if (settings == nullptr || settings->GetLevels().empty())
        return values;
    // The level is looked up at call time, so an index set without applying still shows in the
    // next call. GetCurrent does no bounds check, which is why the empty list is ruled out first.
    const QualitySetting& level = settings->GetCurrent();
    values.active = level.streamingMipmapsActive;
    values.addAllCameras = level.streamingMipmapsAddAllCameras;
    values.memoryBudgetMB = level.streamingMipmapsMemoryBudget;
    values.renderersPerFrame = level.streamingMipmapsRenderersPerFrame;
    values.maxLevelReduction = level.streamingMipmapsMaxLevelReduction;
    values.maxFileIORequests = level.streamingMipmapsMaxFileIORequests;
    return values;
}

AsyncUploadQualityValues UploadValuesOfCurrentLevel()
{
    AsyncUploadQualityValues values;
    const QualitySettings* settings = GetQualitySettingsIfLoaded();
    if (settings == nullptr || settings->GetLevels().empty())
        return values;
    // As with the streaming values, nothing is cached here: each call reads whichever level the
    // index names at that moment.
    const QualitySetting& level = settings->GetCurrent();
    values.timeSliceMs = level.asyncUploadTimeSlice;
    values.bufferSizeMB = level.asyncUploadBufferSize;
    values.persistentBuffer = level.asyncUploadPersistentBuffer;
    return values;
}

// Needs low <= high. Callers that pass size - 1 as the upper bound make sure the list is not empty
// first, since a size of 0 would give the result -1.
int32_t ClampInt(int32_t value, int32_t low, int32_t high)
{
    return std::min(std::max(value, low), high);
}

// Reads one field only where the visitor is the tolerant reader.
template<class TransferFunction, class T>
bool TransferIfTolerant(TransferFunction& transfer, T& value, const char* name)
{
    // The requires test picks the branch at compile time, from whether the visitor offers
    // StoredVersionAtMost. Other visitors never see the old property name, so it does not become
    // part of the layout they produce. The result tells the caller whether the property was found.
    if constexpr (requires { transfer.StoredVersionAtMost(1); })
    {
        transfer.Transfer(value, name);
        return transfer.DidReadLastProperty();
    }
    else
    {
        (void)transfer;
        (void)value;
        (void)name;
        return false;
    }
}
}

void SetQualityLODTarget(QualityLODTarget* target)
{
    s_LODTarget = target;
}

void SetQualityStreamingTarget(QualityStreamingTarget* target)
{
    // Passing null goes back to the engine's streaming manager rather than switching the pushes
    // off.
    s_StreamingTarget = target;
    s_StreamingTargetSet = target != nullptr;
}

void SetQualityMasterTextureLimitFunction(SetMasterTextureLimitFunction function)
{
    s_SetMasterTextureLimit = function;
}

// --- One level -------------------------------------------------------------

template<class TransferFunction>
void QualitySetting::Transfer(TransferFunction& transfer)
{
    // Version 2 separates records holding vSyncCount from those that may hold syncToVBL. The order
    // of the calls below and the Align calls define the stored layout, so moving a line changes
    // the format.
    if constexpr (requires { transfer.DeclareVersion(2); })
        transfer.DeclareVersion(2);
    transfer.Transfer(name, "name");
    transfer.Transfer(pixelLightCount, "pixelLightCount");
    transfer.Transfer(shadows, "shadows");
    transfer.Transfer(shadowResolution, "shadowResolution");
    transfer.Transfer(shadowProjection, "shadowProjection");
    transfer.Transfer(shadowCascades, "shadowCascades");
    transfer.Transfer(shadowDistance, "shadowDistance");
    transfer.Transfer(shadowNearPlaneOffset, "shadowNearPlaneOffset");
    transfer.Transfer(shadowCascade2Split, "shadowCascade2Split");
    transfer.Transfer(shadowCascade4Split, "shadowCascade4Split");
    transfer.Transfer(shadowmaskMode, "shadowmaskMode");
    transfer.Transfer(skinWeights, "skinWeights");
    // The older property name is tried only when skinWeights was not found, so a record that has
    // both keeps the newer value. For a reader that is not the tolerant one this does nothing.
    if constexpr (TransferFunction::IsReading())
        if (!transfer.DidReadLastProperty())
            TransferIfTolerant(transfer, skinWeights, "blendWeights");
    transfer.Transfer(textureQuality, "textureQuality");
    transfer.Transfer(anisotropicTextures, "anisotropicTextures");
    transfer.Transfer(antiAliasing, "antiAliasing");
    transfer.Transfer(softParticles, "softParticles");
    transfer.Transfer(softVegetation, "softVegetation");
    transfer.Transfer(realtimeReflectionProbes, "realtimeReflectionProbes");
    transfer.Transfer(billboardsFaceCameraPosition, "billboardsFaceCameraPosition");
    // Pads after the run of bools, so the integer that follows starts at an aligned position.
    transfer.Align();
    transfer.Transfer(vSyncCount, "vSyncCount");
    if constexpr (requires { transfer.StoredVersionAtMost(1); })
    {
        // Old records hold a bool instead of a count: true becomes 1 and false becomes 0. When
        // syncToVBL is absent, vSyncCount is not touched.
        if (transfer.StoredVersionAtMost(1))
        {
            bool syncToVBL = false;
            if (TransferIfTolerant(transfer, syncToVBL, "syncToVBL"))
                vSyncCount = syncToVBL ? 1 : 0;
        }
    }
    transfer.Transfer(lodBias, "lodBias");
    transfer.Transfer(maximumLODLevel, "maximumLODLevel");
    transfer.Transfer(streamingMipmapsActive, "streamingMipmapsActive");
    transfer.Transfer(streamingMipmapsAddAllCameras, "streamingMipmapsAddAllCameras");
    transfer.Align();
    transfer.Transfer(streamingMipmapsMemoryBudget, "streamingMipmapsMemoryBudget");
    transfer.Transfer(streamingMipmapsRenderersPerFrame, "streamingMipmapsRenderersPerFrame");
    transfer.Transfer(streamingMipmapsMaxLevelReduction, "streamingMipmapsMaxLevelReduction");
    transfer.Transfer(streamingMipmapsMaxFileIORequests, "streamingMipmapsMaxFileIORequests");
    transfer.Transfer(particleRaycastBudget, "particleRaycastBudget");
    transfer.Transfer(asyncUploadTimeSlice, "asyncUploadTimeSlice");
    transfer.Transfer(asyncUploadBufferSize, "asyncUploadBufferSize");
    transfer.Transfer(asyncUploadPersistentBuffer, "asyncUploadPersistentBuffer");
    transfer.Align();
    transfer.Transfer(resolutionScalingFixedDPIFactor, "resolutionScalingFixedDPIFactor");
    transfer.Align();
}

void QualitySetting::Clamp()
{
    // Only the lower end is bounded, so large counts pass unchanged.
    pixelLightCount = std::max(pixelLightCount, 0);
    shadows = ClampInt(shadows, 0, 2);
    shadowResolution = ClampInt(shadowResolution, 0, 3);
    shadowProjection = ClampInt(shadowProjection, 0, 1);
    // A count of 3 lies inside the range but is not accepted, so it drops to 2 before the range
    // test. Otherwise 0 becomes 1 and 9 becomes 4.
    shadowCascades = shadowCascades == 3 ? 2 : ClampInt(shadowCascades, 1, 4);
    // Rounds down to 0, 2, 4 or 8 samples: 1 becomes 0, 3 becomes 2, 6 becomes 4 and 16 becomes 8.
    if (antiAliasing <= 1)
        antiAliasing = 0;
    else if (antiAliasing <= 3)
        antiAliasing = 2;
    else if (antiAliasing <= 7)
        antiAliasing = 4;
    else
        antiAliasing = 8;
    // NaN fails the comparison and becomes 0 as well.
    if (!(shadowDistance >= 0.0f))
        shadowDistance = 0.0f;
    if (!(shadowNearPlaneOffset >= 0.0f))
        shadowNearPlaneOffset = 0.0f;
    // Leaves one of 0, 1, 2, 4 or 255. A value of 3 goes up to 4, anything from 5 upwards becomes
    // 255, and negative values become 0.
    if (skinWeights < 1)
        skinWeights = 0;
    else if (skinWeights == 3)
        skinWeights = 4;
    else if (skinWeights >= 5)
        skinWeights = 255;
    textureQuality = ClampInt(textureQuality, 0, 10);
    anisotropicTextures = ClampInt(anisotropicTextures, 0, 2);
    vSyncCount = ClampInt(vSyncCount, 0, 4);
    // The negated test sends NaN to 0.01 along with zero and negative values, so the bias is
    // positive afterwards.
    if (!(lodBias > 0.01f))
        lodBias = 0.01f;
    maximumLODLevel = ClampInt(maximumLODLevel, 0, 7);
    // A count of zero or less becomes 1, so at least one renderer is asked for per frame.
    streamingMipmapsRenderersPerFrame = std::max(streamingMipmapsRenderersPerFrame, 1);
    streamingMipmapsMaxLevelReduction = ClampInt(streamingMipmapsMaxLevelReduction, 1, 7);
    streamingMipmapsMaxFileIORequests = std::max(streamingMipmapsMaxFileIORequests, 1);
}

// --- The manager -----------------------------------------------------------

QualitySettings::QualitySettings(MemLabelId label, ObjectCreationMode mode)
    : GlobalGameManager(label, mode)
    , m_CurrentQuality(0)
    , m_QualitySettings(kMemDefault)
    , m_StrippedMaximumLODLevel(0)
{
}

// Each table holds one value per level in the order of kNames, and index i fills levels[i]; index
// 3, for example, gives "High" with 2 cascades and a shadow distance of 40. Adding a level means
// extending every table, because most take their size from their initializers and a short one
// would be read past its end.
void QualitySettings::BuildDefaultLevels(QualitySetting (&levels)[kDefaultLevelCount])
{
    static const char* const kNames[kDefaultLevelCount] = {"Very Low", "Low", "Medium", "High", "Very High", "Ultra"};
    static const int32_t kPixelLights[] = {0, 0, 1, 2, 3, 4};
    static const int32_t kShadows[] = {0, 0, 1, 2, 2, 2};
    static const int32_t kShadowResolution[] = {0, 0, 0, 1, 2, 2};
    static const int32_t kCascades[] = {1, 1, 1, 2, 2, 4};
    static const float kShadowDistance[] = {15.0f, 20.0f, 20.0f, 40.0f, 70.0f, 150.0f};
    static const int32_t kShadowmask[] = {0, 0, 0, 1, 1, 1};
    static const int32_t kSkinWeights[] = {1, 2, 2, 2, 4, 255};
    static const int32_t kTextureQuality[] = {1, 0, 0, 0, 0, 0};
    static const int32_t kAniso[] = {0, 0, 1, 1, 2, 2};
    static const int32_t kAntiAliasing[] = {0, 0, 0, 0, 2, 2};
    static const int32_t kVSync[] = {0, 0, 1, 1, 1, 1};
    static const bool kSoftParticles[] = {false, false, false, false, true, true};
    // Shared by three fields: soft vegetation, realtime reflection probes and billboards facing
    // the camera position. Changing an entry changes all three for that level.
    static const bool kHighAndAbove[] = {false, false, false, true, true, true};
    static const float kLodBias[] = {0.3f, 0.4f, 0.7f, 1.0f, 1.5f, 2.0f};
    static const int32_t kRaycastBudget[] = {4, 16, 64, 256, 1024, 4096};
    for (int i = 0; i < kDefaultLevelCount; ++i)
    {
        QualitySetting& q = levels[i];
        // Starts from a fresh record, so fields without a table, such as shadowProjection, get the
        // struct's defaults whatever the caller's array held before.
        q = QualitySetting();
        q.name = kNames[i];
        q.pixelLightCount = kPixelLights[i];
        q.shadows = kShadows[i];
        q.shadowResolution = kShadowResolution[i];
        q.shadowCascades = kCascades[i];
        q.shadowDistance = kShadowDistance[i];
        q.shadowmaskMode = kShadowmask[i];
        q.skinWeights = kSkinWeights[i];
        q.textureQuality = kTextureQuality[i];
        q.anisotropicTextures = kAniso[i];
        q.antiAliasing = kAntiAliasing[i];
        q.vSyncCount = kVSync[i];
        q.softParticles = kSoftParticles[i];
        q.softVegetation = kHighAndAbove[i];
        q.realtimeReflectionProbes = kHighAndAbove[i];
        q.billboardsFaceCameraPosition = kHighAndAbove[i];
        q.lodBias = kLodBias[i];
        q.particleRaycastBudget = kRaycastBudget[i];
    }
}

void QualitySettings::Reset()
{
    Super::Reset();
    QualitySetting levels[kDefaultLevelCount];
    BuildDefaultLevels(levels);
    m_QualitySettings.assign(levels, levels + kDefaultLevelCount);
    // Index 5 is valid because six levels have just been assigned.
    m_CurrentQuality = kUltra;
}

void QualitySettings::CheckConsistency()
{
    Super::CheckConsistency();
    // An empty list gets one level, "High", not the full set. The index clamp below then has the
    // range 0 to 0, so that level is the one in force.
    if (m_QualitySettings.empty())
    {
        QualitySetting levels[kDefaultLevelCount];
        BuildDefaultLevels(levels);
        m_QualitySettings.push_back(levels[3]);
    }
    // Every level is clamped, not just the current one, so choosing another index later does not
    // require a second pass over loaded data.
    for (QualitySetting& level : m_QualitySettings)
        level.Clamp();
    // Has to follow the fill above, which guarantees a size of at least 1. With six levels a
    // stored index of 9 becomes 5.
    m_CurrentQuality = ClampInt(m_CurrentQuality, 0, int32_t(m_QualitySettings.size()) - 1);
}

void QualitySettings::AwakeFromLoad(AwakeFromLoadMode mode)
{
    Super::AwakeFromLoad(mode);
    // Normally run by the loader already; a level list is needed below either way.
    if (m_QualitySettings.empty())
        CheckConsistency();
    // Streaming and uploads read the level in force from now on.
    SetTextureStreamingQualitySource(&StreamingValuesOfCurrentLevel);
    SetAsyncUploadQualitySource(&UploadValuesOfCurrentLevel);
    // The index loaded with the settings is the fallback for a player without a stored choice.
    const int32_t stored = GetPlayerPrefsStore().GetInt(kQualityPreferenceKey, m_CurrentQuality);
    // The stored choice may not fit this list: with six levels, 7 becomes 5 and -1 becomes 0.
    m_CurrentQuality = ClampInt(stored, 0, int32_t(m_QualitySettings.size()) - 1);
    // Comes last so that the targets receive the level picked from the preferences and not the
    // serialized one.
    ApplySettings();
}

int32_t QualitySettings::GetEffectiveMaximumLODLevel() const
{
    // The larger value wins: a level asking for 0 with a stripped level of 2 gives 2, while 3 with
    // 2 stays 3.
    return std::max(GetCurrent().maximumLODLevel, m_StrippedMaximumLODLevel);
}

void QualitySettings::ApplySettings()
{
    // With no levels there is nothing to push, and GetCurrent would read outside the list.
    if (m_QualitySettings.empty())
        return;
    const QualitySetting& level = GetCurrent();
    SetAnisotropicMode(level.anisotropicTextures, false);
    // textureQuality is handed over as the texture limit, with true asking for the affected
    // textures to be reloaded. Without an installed function the step is skipped.
    if (s_SetMasterTextureLimit != nullptr)
        s_SetMasterTextureLimit(level.textureQuality, true);
    if (s_LODTarget != nullptr)
    {
        s_LODTarget->SetLODBias(level.lodBias);
        // Sends the effective value rather than the level's own field, so the stripped level is
        // respected.
        s_LODTarget->SetMaximumLODLevel(GetEffectiveMaximumLODLevel());
    }
    // This pointer cannot be null: the flag is set only together with a non-null target, and the
    // engine target exists for the whole run.
    QualityStreamingTarget* streaming = s_StreamingTargetSet ? s_StreamingTarget : &s_EngineStreamingTarget;
    streaming->SetActive(level.streamingMipmapsActive);
    streaming->SetMemoryBudget(level.streamingMipmapsMemoryBudget);
    // Comparing first avoids a repeated call when the same count is applied again.
    if (streaming->GetRenderersPerFrame() != level.streamingMipmapsRenderersPerFrame)
        streaming->SetRenderersPerFrame(level.streamingMipmapsRenderersPerFrame);
}

void QualitySettings::SetShadowDistance(float distance)
{
    if (m_QualitySettings.empty())
        return;
    // Written into the level record itself, so the distance stays with that level when the index
    // moves on. No ApplySettings is needed, because GetCurrentShadowDistance reads the field
    // directly.
    m_QualitySettings[size_t(m_CurrentQuality)].shadowDistance = distance < 0.0f ? 0.0f : distance;
}

// Handles four stored forms. Version 5 holds the list and one index; version 4 holds the list and
// two default indices; version 3 and older hold six separately named records instead of a list;
// version 2 and older also need shadowProjection forced to 0.
template<class TransferFunction>
void QualitySettings::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    // A visitor that only remaps object references is done after the base class, since the fields
    // below hold none.
    if constexpr (TransferFunction::IsRemapPPtrTransfer())
        return;
    else
    {
        if constexpr (requires { transfer.DeclareVersion(5); })
            transfer.DeclareVersion(5);
        transfer.Transfer(m_CurrentQuality, "m_CurrentQuality");
        // Stays false for visitors that cannot report a stored version, which then take the plain
        // path further down.
        bool oldLayout = false;
        if constexpr (requires { transfer.StoredVersionAtMost(4); })
        {
            if (transfer.StoredVersionAtMost(4))
            {
                oldLayout = true;
                int32_t standalone = 3;
                int32_t mobile = 2;
                transfer.Transfer(standalone, "m_DefaultStandaloneQuality");
                transfer.Transfer(mobile, "m_DefaultMobileQuality");
                if (transfer.StoredVersionAtMost(3))
                {
                    // These are the property names under which old data stores its records, so
                    // they must match that data. They are not the names the levels end up with.
                    static const char* const kOldNames[kDefaultLevelCount] = {"Fastest", "Fast", "Simple", "Good",
                        "Beautiful", "Fantastic"};
                    QualitySetting levels[kDefaultLevelCount];
                    // The records are read over the built-in levels, paired by position: "Good",
                    // for example, is read over "High".
                    BuildDefaultLevels(levels);
                    for (int i = 0; i < kDefaultLevelCount; ++i)
                    {
                        transfer.Transfer(levels[i], kOldNames[i]);
                        // Replaces whatever the record holds, because the built-in levels start
                        // with a projection of 1.
                        if (transfer.StoredVersionAtMost(2))
                            levels[i].shadowProjection = 0;
                    }
                    m_QualitySettings.assign(levels, levels + kDefaultLevelCount);
                }
                else
                {
                    transfer.Transfer(m_QualitySettings, "m_QualitySettings");
                    transfer.Align();
                }
                // Overrides the index read at the top: of the two old defaults, the mobile one
                // becomes current, or 2 if none was read. No range check is made here;
                // CheckConsistency does it.
                m_CurrentQuality = mobile;
                // A list of exactly six is taken to be the built-in set and gets the present
                // names, such as "High" at index 3. A list of any other size keeps its stored
                // names.
                if (m_QualitySettings.size() == kDefaultLevelCount)
                {
                    QualitySetting names[kDefaultLevelCount];
                    BuildDefaultLevels(names);
                    for (int i = 0; i < kDefaultLevelCount; ++i)
                        m_QualitySettings[size_t(i)].name = names[i].name;
                }
            }
        }
        // Skipped after an old layout, where the list has already been filled and must not be read
        // a second time.
        if (!oldLayout)
        {
            transfer.Transfer(m_QualitySettings, "m_QualitySettings");
            transfer.Align();
        }
        transfer.Transfer(m_StrippedMaximumLODLevel, "m_StrippedMaximumLODLevel");
    }
}

IMPLEMENT_OBJECT_CLASS(QualitySettings, kClassQualitySettings)
IMPLEMENT_OBJECT_SERIALIZE(QualitySettings)

void QualitySettings::BuildTypeTree(TypeTreeBuilder& transfer) { BuildTypeTreeOfObject(*this, transfer); }
void QualitySettings::ReadSafeBinary(SafeBinaryRead& transfer) { ReadSafeBinaryOfObject(*this, transfer); }

QualitySettings* GetQualitySettingsIfLoaded()
{
    // The exact type is checked before the cast, so a slot holding an object of another class
    // counts as not loaded.
    Object* manager = ManagerInstanceAtOrNull(kQualitySettings);
    return manager != nullptr && manager->GetTypeRecord() == QualitySettings::GetTypeStatic()
        ? static_cast<QualitySettings*>(manager) : nullptr;
}

QualitySettings& GetQualitySettings()
{
    // Requires a loaded manager, as the pointer is not tested. Code that may run earlier has to
    // use GetQualitySettingsIfLoaded.
    return *GetQualitySettingsIfLoaded();
}

float GetCurrentShadowDistance()
{
    const QualitySettings* settings = GetQualitySettingsIfLoaded();
    // An empty list gives 0 as well, because GetCurrent would have no element to return.
    return settings != nullptr && !settings->GetLevels().empty() ? settings->GetCurrent().shadowDistance : 0.0f;
}

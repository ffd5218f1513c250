/*
 * Runs real-time GI in the player: it registers the systems and probe sets of scenes with the
 * update manager, feeds it albedo, emission, lights and environment, and brings the results back
 * to textures and light probes. LoadSceneGIData puts file data into the store as pending, and
 * SyncToSceneMapping commits and registers it. From then on Update does one round per call:
 * refresh albedo, send changed inputs, solve, publish. The update manager's worker reads records
 * the store owns, so ReleaseStoreRecords waits for it before one is removed.
 */
#include "Runtime/GI/Enlighten/EnlightenRuntimeManager.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Platform/Enlighten/GeoMemory.h"
#include "Platform/Enlighten/GeoSolverInput.h"
#include "PlatformDependent/iPhonePlayer/PlatformServices.h"
#include "Runtime/BaseClasses/Object.h"
#include "Runtime/Camera/LightManager.h"
#include "Runtime/Camera/LightProbes.h"
#include "Runtime/Camera/SkyboxProcessor.h"
#include "Runtime/Camera/SharedLightData.h"
#include "Runtime/Core/Callbacks/GlobalCallbacks.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GI/Enlighten/CreateEnlightenRuntimeTextureJob.h"
#include "Runtime/GI/Enlighten/FastAlbedoUpdates.h"
#include "Runtime/GI/Enlighten/HLRTManager.h"
#include "Runtime/GI/Enlighten/HLRTThreadGroup.h"
#include "Runtime/GI/Enlighten/SceneLights.h"
#include "Runtime/GI/Enlighten/SedgeGPUTexture.h"
#include "Runtime/GI/Enlighten/SedgeGPUTextureUpdater.h"
#include "Runtime/GI/AlbedoRenderer.h"
#include "Runtime/GI/GIDebugTextureView.h"
#include "Runtime/GI/GIHashes.h"
#include "Runtime/GI/GIHelpers.h"
#include "Runtime/GI/HashFile.h"
#include "Runtime/Graphics/AsyncGPUReadback.h"
#include "Runtime/Graphics/GraphicsSettings.h"
#include "Runtime/Graphics/Image/Image.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/LightmapSettings.h"
#include "Runtime/Graphics/RenderSettings.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Modules/ModuleInterfaces.h"
#include "Runtime/Modules/ModuleRegistration.h"
#include "Runtime/Modules/PlayerLoopSystemTypes.h"
#include "Runtime/Player/BuildSettings.h"
#include "Runtime/SceneManager/SceneManager.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Utilities/Argv.h"
#include "Runtime/Utilities/SpookyHash.h"

namespace
{
const char* const kSourceFile = "Runtime/GI/Enlighten/EnlightenRuntimeManager";

// The one instance, made by InitializeEnlightenModule and deleted by CleanupEnlightenModule. It is
// null outside that span, so the free functions test it.
EnlightenRuntimeManager* s_Manager = nullptr;
// Entry 0 is the irradiance format: 22 selects RGB9E5, 4 the other encoding. UpdateGIOutputFormat
// sets it, and NeedsRebuild compares it with the value the update manager was built for.
int32_t s_OutputFormats[3] = {22, 4, 4};

struct ScopedTimer
{
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    // Whole milliseconds, rounded.
    int64_t ElapsedMs() const
    {
        const auto ns =
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
        // 1.5 ms counts as 2 and 0.4 ms as 0, so with a budget of 0 the loops that test it still
        // handle one item and then stop.
        return int64_t(double(ns) / 1000000.0 + 0.5);
    }
};

// Copied bytewise, so the source needs no 8-byte alignment.
Geo::GeoGuid GuidOf(const uint8_t* bytes)
{
    Geo::GeoGuid id;
    std::memcpy(&id.a, bytes, 8);
    std::memcpy(&id.b, bytes + 8, 8);
    return id;
}

void Post(const core::string& message, int line, uint32_t mode = kError)
{
    DebugStringToFile(message.c_str(), kSourceFile, line, mode);
}

Geo::GeoGuid GuidOfHash(const Hash128& hash)
{
    return Geo::GeoGuid {hash.hashData.u64[0], hash.hashData.u64[1]};
}

// Shared by the immediate and the read-back path, so both give a system the same albedo.
constexpr int32_t kGutterDilationPasses = 2;

Hash128 HashOfGuid(const Geo::GeoGuid& id)
{
    Hash128 hash;
    hash.hashData.u64[0] = id.a;
    hash.hashData.u64[1] = id.b;
    return hash;
}

// The bytes in memory order, two lower-case digits each. The 33 characters hold 32 digits and the
// terminator of the last snprintf.
core::string HashText(const Hash128& hash)
{
    char text[33];
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(hash.hashData.u64);
    for (int i = 0; i < 16; ++i)
        std::snprintf(text + i * 2, 3, "%02x", bytes[i]);
    return core::string(text);
}

// Keeps a list sorted and free of duplicates, so a system queued several times is handled once.
// EraseSorted searches with lower_bound as well and relies on this order.
void InsertSorted(std::vector<Geo::GeoGuid>& list, const Geo::GeoGuid& id)
{
    auto at = std::lower_bound(list.begin(), list.end(), id);
    if (at == list.end() || !(*at == id))
        list.insert(at, id);
}

void EraseSorted(std::vector<Geo::GeoGuid>& list, const Geo::GeoGuid& id)
{
    auto at = std::lower_bound(list.begin(), list.end(), id);
    if (at != list.end() && *at == id)
        list.erase(at);
}

SortedHashArray ToSorted(const std::vector<Hash128>& hashes)
{
    SortedHashArray sorted;
    for (const Hash128& hash : hashes)
        sorted.Insert(hash);
    return sorted;
}

SortedHashArray KeysOf(const std::map<Hash128, Geo::GeoGuid>& map)
{
    SortedHashArray keys;
    for (const auto& entry : map)
        keys.Insert(entry.first);
    return keys;
}

GISettings* CurrentGISettings()
{
    LightmapSettings* settings = GetLightmapSettings();
    return settings != nullptr ? &settings->GetGISettings() : nullptr;
}

bool IsRealtimeGIEnabled()
{
    const GISettings* gi = CurrentGISettings();
    // The built-in pipeline supports real-time lightmaps.
    return gi != nullptr && gi->m_EnableRealtimeLightmaps;
}

int32_t CurrentLightmapsMode()
{
    LightmapSettings* settings = GetLightmapSettings();
    return settings != nullptr ? settings->GetLightmapsMode() : 0;
}

// Takes the squared normalised distance. The curve 1 / (25x + 1) holds up to 0.64, a distance of
// 0.8, and is then faded linearly to 0 at x = 1. At x = 0.82 the fade is 0.5 and the result 0.5 /
// 21.5, about 0.023.
float LegacyLightAttenuation(float x)
{
    const float a = 1.0f / (25.0f * x + 1.0f);
    if (x < 0.64000005f)
        return a;
    if (x > 1.0f)
        return 0.0f;
    return a * ((x - 0.64000005f) / -0.35999995f + 1.0f);
}

// Type and range together make the key, so lights with the same pair share one table.
Hash128 FalloffTableKey(int32_t type, float range)
{
    Hash128 key;
    FeedHashValue(key, type);
    FeedHashValue(key, range);
    return key;
}

void DefaultFalloff(FalloffTable& table)
{
    // The kit's default: the windowed inverse square over the normalised distance.
    for (int32_t i = 0; i < Enlighten::kFalloffTableSize; ++i)
    {
        const float t = Enlighten::kFalloffSamplePositions[i];
        const float window = std::clamp(1.0f - t * t * t * t, 0.0f, 1.0f);
        // The floor of 0.0001 under the squared distance keeps the quotient at 10000 or less close
        // to the light.
        table.values[i] = window * window / std::max(t * t, 0.0001f);
    }
    // The ends are overwritten after the loop. The fills in GetFalloffTable start at entry 2, so
    // the first two zeros set here stay.
    table.values[0] = table.values[1] = 0.0f;
    table.values[Enlighten::kFalloffTableSize - 1] = 1.0f;
}

Hash128 HashFromSeed(const Hash128& seed, const void* data, size_t size)
{
    Hash128 hash = seed;
    FeedHash(hash, data, size);
    return hash;
}

// The light records of the scene-light collection: 88 bytes each.
constexpr size_t kLightRecordSize = 88;

// Reads one 88-byte record: floats by index, the type from byte 84 and the falloff type from byte
// 87. It returns false and leaves the output untouched when f[8], the factor of the colour, is
// zero or the type is above 3.
bool FillFromLightDataGI(const uint8_t* record, LightDescription& out)
{
    float f[22];
    std::memcpy(f, record, 88);
    const uint8_t type = record[84];
    if (f[8] == 0.0f || type > 3)
        return false;
    // The record numbers its types differently from LightDescription: 0 becomes 1 (directional), 1
    // becomes 2 (point) and 2 becomes 0 (spot). Type 3 stays 3, which SendLightUpdate refuses.
    static const int32_t kTypes[4] = {1, 2, 0, 3};
    out.type = kTypes[type];
    std::memcpy(out.position, record + 52, 12);
    const float x = f[9], y = f[10], z = f[11], w = f[12];
    // The +Z axis turned by the quaternion in f[9] to f[12], that is the third column of its
    // matrix. The identity (0, 0, 0, 1) gives (0, 0, 1).
    out.direction[0] = 2.0f * (x * z + w * y);
    out.direction[1] = 2.0f * (y * z - w * x);
    out.direction[2] = 1.0f - 2.0f * (x * x + y * y);
    out.colour[0] = f[5] * f[8];
    out.colour[1] = f[6] * f[8];
    out.colour[2] = f[7] * f[8];
    out.colour[3] = 1.0f;
    out.range = f[16];
    out.coneAngle = f[17];
    out.innerConeAngle = f[18];
    out.shape = f[19];
    out.falloffType = record[87];
    return true;
}
}

// Module -----------------------------------------------------------------------

bool IsIrradianceRGB9E5()
{
    return s_OutputFormats[0] == 22;
}

// Runs as a callback once the graphics device is initialised. It rebuilds nothing itself: a
// changed format is noticed by NeedsRebuild at the next Update.
void UpdateGIOutputFormat()
{
    s_OutputFormats[0] = GetGraphicsCaps().IsFormatSupported(73, 0, 0) ? 22 : 4;
    // The shaders decode the realtime lightmaps in the format the solver writes.
    SetRealtimeLightmapUsesRGB9e5(s_OutputFormats[0] == 22);
}

EnlightenRuntimeManager* GetEnlightenRuntimeManager()
{
    return s_Manager;
}

void UpdateEnlightenRuntime()
{
    if (s_Manager != nullptr)
        s_Manager->Update();
}

namespace
{
PlayerLoopUpdateFunction* RuntimeUpdateSlot()
{
    return GetPlayerLoopSlot("PostLateUpdate/EnlightenRuntimeUpdate");
}
}

// A second call does nothing while the manager exists. The manager is created before the interface
// pointer, the callbacks and the player loop slot can lead to it, and CleanupEnlightenModule takes
// these down again.
void InitializeEnlightenModule()
{
    if (s_Manager != nullptr)
        return;
    // The kit's allocator is the C heap (no hooks).
    Geo::SetMemoryHooks(nullptr);
    s_Manager = new EnlightenRuntimeManager();
    SetEnlightenInterface(s_Manager);
    // Tested first, so that starting the module again does not enter the callback twice.
    if (!GetGlobalCallbacks().playerQuit.IsRegistered(&CleanupEnlightenModule))
        GetGlobalCallbacks().playerQuit.Register(&CleanupEnlightenModule);
    if (PlayerLoopUpdateFunction* slot = RuntimeUpdateSlot())
        *slot = &UpdateEnlightenRuntime;
    if (!GetGlobalCallbacks().didInitializeGraphicsDevice.IsRegistered(&UpdateGIOutputFormat))
        GetGlobalCallbacks().didInitializeGraphicsDevice.Register(&UpdateGIOutputFormat);
    InstallGIDebugTextureViewHook(true);
}

// Reached from the playerQuit callback as well as from the module table; the null test turns the
// second call into nothing.
void CleanupEnlightenModule()
{
    if (s_Manager == nullptr)
        return;
    // The interface, the debug hook and the update slot are cut before the delete, so none of them
    // can lead into a manager that is being destroyed.
    SetEnlightenInterface(nullptr);
    InstallGIDebugTextureViewHook(false);
    if (GIDebugTextureView::Exists())
        GIDebugTextureView::Get().Reset();
    // The slot is cleared only while it still holds this module's function; one that was put there
    // later is left in place.
    if (PlayerLoopUpdateFunction* slot = RuntimeUpdateSlot())
        if (*slot == &UpdateEnlightenRuntime)
            *slot = nullptr;
    delete s_Manager;
    s_Manager = nullptr;
    Geo::SetMemoryHooks(nullptr);
    GetGlobalCallbacks().didInitializeGraphicsDevice.Unregister(&UpdateGIOutputFormat);
    if (GetGlobalCallbacks().playerQuit.IsRegistered(&CleanupEnlightenModule))
        GetGlobalCallbacks().playerQuit.Unregister(&CleanupEnlightenModule);
}

namespace
{
const ModuleDescriptor s_EnlightenDescriptor = {nullptr, 0};
void DoNothing() {}
}

void RegisterEnlightenModule(ModuleCallbackTable& table)
{
    RegisterModule(table, s_EnlightenDescriptor, &DoNothing, &InitializeEnlightenModule, &CleanupEnlightenModule);
}

// Construction and the update manager ------------------------------------------

EnlightenRuntimeManager::EnlightenRuntimeManager()
{
    // At least 1, as WorkerCountFor scales this number. No update manager is made in the
    // constructor: it is built when scene data or a caller first needs it, so a scene without
    // real-time GI costs no worker threads.
    m_ProcessorCount = std::max(GetProcessorCount(), 1);
    m_SceneLights = new SceneLights("EnlightenRuntime", true);
    if (LightManager* lights = GetLightManagerPtr())
        lights->AddListener(m_SceneLights);
}

EnlightenRuntimeManager::~EnlightenRuntimeManager()
{
    // SyncToSceneMapping gave the probes the address of m_ProbeOutput, so they are detached before
    // that array goes.
    if (LightProbes* probes = GetLightProbes())
        probes->SetRealtimeOutput(nullptr);
    // These two passes ask the update manager which records are in use, so they run while it still
    // exists. UnregisterAll then takes out the registered ones together with their records.
    m_DataStore.RemoveUnusedSystems([this](const Hash128& hash) { return IsSystemInUse(hash); });
    m_DataStore.RemoveUnusedProbeSets([this](const Hash128& hash) { return IsProbeSetInUse(hash); });
    UnregisterAll(true);
    FreeAllAlbedoReadbacks();
    m_PendingAlbedoSystems.clear();
    m_PendingAlbedoIssue.clear();
    m_ActiveLights.clear();
    m_FrameLights.clear();
    // The listener is taken off before the delete, or the light manager would be left with a
    // pointer to a deleted object.
    if (LightManager* lights = GetLightManagerPtr())
        lights->RemoveListener(m_SceneLights);
    delete m_SceneLights;
    m_SceneLights = nullptr;
    m_EnvironmentHash = Hash128();
    // The systems give their atlas uses back as the update manager releases
    // them, so every set is free once it is gone.
    DestroyUpdateManager();
    // A set that still has uses is refused and stays undeleted, because a texture wrapper could
    // still give its use back to it.
    for (auto& entry : m_AtlasTextures)
        if (ReleaseAtlasTextureSet(entry.second))
            delete entry.second;
    m_AtlasTextures.clear();
    m_DataStore.RemoveAll();
}

Hash128 EnlightenRuntimeManager::AllOnes()
{
    Hash128 hash;
    hash.hashData.u64[0] = hash.hashData.u64[1] = ~uint64_t(0);
    return hash;
}

// A share of the processors, cut to a whole number and at least 1: 25 percent of 8 gives 2, while
// 25 percent of 2 gives 0.5, cut to 0 and raised to 1. Without graphics settings the share is 0,
// which means one worker.
int32_t EnlightenRuntimeManager::WorkerCountFor(int32_t processors)
{
    GraphicsSettings* graphics = GetGraphicsSettingsPtr();
    const int32_t percent = graphics != nullptr ? graphics->GetActiveTierSettings().realtimeGICPUUsage : 0;
    const float usage = std::clamp(float(percent) / 100.0f, 0.0f, 1.0f);
    const int32_t count = std::min(int32_t(usage * float(processors)), processors);
    return count > 1 ? count : 1;
}

// These three values are read once, in BuildUpdateManager. When one of them differs now, Update
// builds a new update manager instead of changing the old one.
bool EnlightenRuntimeManager::NeedsRebuild() const
{
    return WorkerCountFor(m_ProcessorCount) != m_WorkerCount || s_OutputFormats[0] != m_OutputFormat ||
           CurrentLightmapsMode() != m_LightmapsMode;
}

HLRTManager* EnlightenRuntimeManager::GetOrCreateUpdateManager()
{
    if (m_UpdateManager == nullptr)
        BuildUpdateManager();
    return m_UpdateManager;
}

// Waits for the queued commands first, since they can refer to cores and buffers in the store.
// Does nothing when there is no update manager.
void EnlightenRuntimeManager::DestroyUpdateManager()
{
    if (m_UpdateManager == nullptr)
        return;
    m_UpdateManager->FlushAndWait();
    m_UpdateManager->Release();
    m_UpdateManager = nullptr;
}

// Replaces the update manager and registers everything again. The old registrations are dropped
// without releasing the store's records, and the last step adds them back from there, so no file
// is read a second time.
void EnlightenRuntimeManager::BuildUpdateManager()
{
    UnregisterAll(false);
    DestroyUpdateManager();
    // A new update manager knows no lights, environment or solver values. Forgetting what was sent
    // to the old one makes the next Update send it all again.
    m_ActiveLights.clear();
    m_FrameLights.clear();
    m_EnvironmentHash = Hash128();
    m_SolverPropertiesSent = false;

    // Noted for NeedsRebuild, which would otherwise ask for a rebuild at each Update.
    m_OutputFormat = s_OutputFormats[0];
    m_LightmapsMode = CurrentLightmapsMode();
    m_WorkerCount = WorkerCountFor(m_ProcessorCount);
    Enlighten::UpdateManagerProperties properties;
    properties.m_IrradianceOutputFormat =
        m_OutputFormat == 22 ? Enlighten::kIrradianceOutputRGB9E5 : Enlighten::kIrradianceOutputRGBM;
    properties.m_InputLightingPrecisionHint = 0;
    properties.m_ThreadGroup = HLRTThreadGroup::Create(m_WorkerCount);
    m_UpdateManager = HLRTManager::Create(properties);
    RefreshSolverProperties(true);
    // Must follow the assignment of m_UpdateManager: with a null pointer RegisterFromSceneMapping
    // would call back into this function.
    if (LightmapSettings* settings = GetLightmapSettings())
        RegisterFromSceneMapping(settings->GetEnlightenSceneMapping(), ProbeSetIndexTableOf(GetLightProbes()));
}

// The per-frame update ------------------------------------------------------------

// A headless player of this engine still draws (off screen, on a real device):
// only a run whose device draws nothing has no use for the solver's output.
static bool DrawsOnDevice()
{
    return HasMainGfxDevice() && MainGfxDevice().GetRenderer() != kGfxRendererNull;
}

static bool RunsWithoutGraphics()
{
    return IsHeadless() && !DrawsOnDevice();
}

// One round of the solver. The inputs (albedo, environment, lights, solver values) go out before
// Solve, and Publish takes whatever output is there afterwards. It leaves early when real-time GI
// is off, nothing is drawn, the manager is suspended or an earlier solve still runs.
void EnlightenRuntimeManager::Update()
{
    if (!IsRealtimeGIEnabled() || RunsWithoutGraphics() || m_UpdateManager == nullptr)
        return;
    if (NeedsRebuild())
        BuildUpdateManager();
    // Taken before the early returns below, so m_Converged stays current in frames that do no
    // further work.
    m_Converged = AreAllOutputsReady();
    if (m_Suspended)
        return;
    // An asynchronous solve that is still running is left alone until a later frame. In
    // synchronous mode Solve does its own waiting, so the round goes on.
    if (m_UpdateManager->IsFramePending() && !m_SynchronousMode)
        return;

    const GISettings* gi = CurrentGISettings();
    const int32_t budget = gi != nullptr ? gi->loadingTimeBudgetMs : 8;
    const size_t pending = m_PendingAlbedoSystems.size();
    const size_t previous = m_LastPendingCount;
    m_LastPendingCount = pending;
    LightmapSettings* settings = GetLightmapSettings();
    // Albedo that is not finished holds the solve back while the list has shrunk since the last
    // call, or until four waiting frames have been counted. If the list stays at 10, four calls
    // return here and the fifth goes on with the albedo at hand and starts the count again.
    if (!RefreshPendingAlbedo(budget, settings->GetEnlightenSceneMapping()))
    {
        if (pending < previous || m_StallFrames < 4)
        {
            ++m_StallFrames;
            return;
        }
        m_StallFrames = 0;
    }

    UpdateEnvironment();
    UpdateLights();
    RefreshSolverProperties(false);
    // An add is carried out later on the worker, so its failure cannot be seen where it was
    // queued. Failed entries are dropped before IssueAlbedo, which would otherwise send values for
    // them.
    DropFailedSystems();
    DropFailedProbeSets();
    IssueAlbedo(budget);
    Solve();
    if (m_PublishOutputs)
        Publish();
}

// Sends the systems whose cluster buffers are ready, until the list is empty or the time is used
// up. At least one entry is tried in each call, whatever the budget.
void EnlightenRuntimeManager::IssueAlbedo(int32_t budgetMs)
{
    if (m_PendingAlbedoIssue.empty())
        return;
    ScopedTimer timer;
    bool failed = false;
    // A failing entry keeps its place and the ones after it still go out.
    for (size_t at = 0; at < m_PendingAlbedoIssue.size();)
    {
        // Erasing moves the next entry to the same index, so the index advances only past an entry
        // that failed.
        if (ApplyAlbedo(m_PendingAlbedoIssue[at]))
            m_PendingAlbedoIssue.erase(m_PendingAlbedoIssue.begin() + std::ptrdiff_t(at));
        else
        {
            // One message per call, however many entries fail.
            if (!failed)
                DebugStringToFile("Failed to issue albedo update.", kSourceFile, __LINE__, kError);
            failed = true;
            ++at;
        }
        if (timer.ElapsedMs() >= budgetMs)
            break;
    }
    // The solver is told to update everything only when the whole list has gone out, not after
    // each system.
    if (m_PendingAlbedoIssue.empty())
        m_UpdateManager->MarkAllForUpdate();
    // Part of the hash GetRuntimeTextureHash makes for kinds 1 and 2, so a viewer can tell that
    // their data may have changed.
    ++m_AlbedoUpdateCounter;
}

// Normally starts one update and returns without waiting. In synchronous mode it forces one update
// on each registered system and repeats until none has a forced update left, so the output is
// complete on return.
void EnlightenRuntimeManager::Solve()
{
    if (!m_SynchronousMode)
    {
        m_UpdateManager->Update();
        ++m_UpdateCount;
        return;
    }
    for (const auto& entry : m_Systems)
        m_UpdateManager->SetForcedUpdateCount(entry.first, 1);
    for (;;)
    {
        m_UpdateManager->Update();
        ++m_UpdateCount;
        m_UpdateManager->FlushAndWait();
        bool forced = false;
        // A system the update manager cannot find adds nothing to the condition, so a failed add
        // does not keep this loop running.
        for (const auto& entry : m_Systems)
            if (Enlighten::CpuSystem* system = m_UpdateManager->FindSystem(entry.first))
                forced = forced || system->GetForcedUpdateCount() > 0;
        if (!forced)
            break;
    }
}

// Uploads the atlas textures that have new texels, gathers the probe output, and then deletes the
// atlas sets without users. Runs on the main thread after Solve.
void EnlightenRuntimeManager::Publish()
{
    bool uploaded = false;
    for (auto& entry : m_AtlasTextures)
        for (int32_t k = 0; k < 3; ++k)
        {
            AtlasTextureSet& set = *entry.second;
            // The flag is cleared before the texels are copied. A solve that publishes in between
            // sets it again and causes one more upload; clearing it afterwards would lose that
            // solve.
            if (!set.dirty[k].exchange(false))
                continue;
            uploaded = true;
            Texture2D* texture = dynamic_cast<Texture2D*>(Object::IDToPointer(set.textures[k]));
            if (texture == nullptr)
                continue;
            // The solver's texels are taken here; a block the device still reads is
            // left to it (the writable data is a fresh one then).
            if (k < 2 && !set.CopyPublished(k, texture->GetWritableImageData(0), texture->GetImageByteSize()))
                continue;
            // Texture 2 comes here without a copy: the solver does not write it, and
            // AcquireSystemOutputTexture has already put its pixels in place.
            texture->UploadAsIs();
        }
    if (uploaded)
        ++m_OutputUpdateCounter;

    const bool probesChanged = GatherProbeOutput();

    for (auto it = m_AtlasTextures.begin(); it != m_AtlasTextures.end();)
    {
        // The count is tested first because ReleaseAtlasTextureSet logs an error for a set in use,
        // which is the normal state here.
        if (it->second->users.load() == 0 && ReleaseAtlasTextureSet(it->second))
        {
            delete it->second;
            it = m_AtlasTextures.erase(it);
        }
        else
            ++it;
    }
    if (probesChanged)
    {
        // The light probes raise the callbacks as they take the new output.
        LightProbes* probes = GetLightProbes();
        if (probes == nullptr || !probes->SetRealtimeOutput(&m_ProbeOutput))
            GetGlobalCallbacks().lightProbesChanged.Invoke();
    }
}

// Compares each set's output counter with the one seen last and copies only the sets that have
// moved on. Returns whether a counter changed, which decides if the light probes are told.
bool EnlightenRuntimeManager::GatherProbeOutput()
{
    bool changed = false;
    for (auto& entry : m_ProbeSets)
        if (Enlighten::CpuProbeSet* probes = m_UpdateManager->FindProbeSet(entry.first))
        {
            const uint32_t counter = probes->GetOutputCounter();
            if (counter == entry.second.outputCounter)
                continue;
            entry.second.outputCounter = counter;
            changed = true;
            // The kit keeps its output to itself while it solves: the copy is taken here, on the main thread.
            const RegisteredProbeSet& set = entry.second;
            // The set's range is held against the present array, so a copy cannot run past its
            // end. With first 10 and count 4 the array needs at least 14 entries.
            if (set.first >= 0 && size_t(set.first) + size_t(set.count) <= m_ProbeOutput.size())
                probes->CopyOutput(m_ProbeOutput[size_t(set.first)].sh, size_t(set.count));
        }
    return changed;
}

// True when each registered system has converged and the textures of its atlas are both solved and
// uploaded. With no systems registered it is true at once.
bool EnlightenRuntimeManager::AreAllOutputsReady()
{
    for (const auto& entry : m_Systems)
    {
        if (m_UpdateManager != nullptr)
        {
            const Enlighten::CpuSystem* system = m_UpdateManager->FindSystem(entry.first);
            // Not added yet: nothing solved.
            if (system == nullptr || !system->IsConverged())
                return false;
        }
        const AtlasTextureSet* set = entry.second.atlas;
        if (set == nullptr)
            continue;
        for (int32_t k = 0; k < 3; ++k)
        {
            // A texture that was not made does not count, nor does directionality while the
            // lightmaps mode is 0.
            if (set->textures[k] == 0 || (k == 1 && m_LightmapsMode == 0))
                continue;
            // Dirty means solved but not yet uploaded, so the texture still shows older light.
            if (!set->ready[k].load() || set->dirty[k].load())
                return false;
        }
    }
    return true;
}

// The table holds systems and probe sets alike. An unknown id gives the zero hash, which callers
// pass on to a store lookup.
Hash128 EnlightenRuntimeManager::FindSystemDataHash(const Geo::GeoGuid& id) const
{
    auto found = m_SystemHashes.find(id);
    return found != m_SystemHashes.end() ? found->second : Hash128();
}

// In use means registered here and in any state but absent in the update manager, which includes a
// failed add. Without an update manager nothing is in use.
bool EnlightenRuntimeManager::IsSystemInUse(const Hash128& hash) const
{
    auto found = m_LoadedSystems.find(hash);
    return found != m_LoadedSystems.end() && m_UpdateManager != nullptr &&
           m_UpdateManager->GetSystemState(found->second) != Enlighten::SystemState::kAbsent;
}

bool EnlightenRuntimeManager::IsProbeSetInUse(const Hash128& hash) const
{
    auto found = m_LoadedProbeSets.find(hash);
    return found != m_LoadedProbeSets.end() && m_UpdateManager != nullptr &&
           m_UpdateManager->GetProbeSetState(found->second) != Enlighten::SystemState::kAbsent;
}

// A key that changes whenever the data behind a runtime texture may have changed. Kinds 1 and 2
// follow the albedo counter, kinds 3, 4 and 7 the output counter; other kinds depend on the system
// and the kind alone.
Hash128 EnlightenRuntimeManager::GetRuntimeTextureHash(const Hash128& systemHash, int32_t kind) const
{
    Hash128 hash = systemHash;
    FeedHashValue(hash, kind);
    if (kind == 1 || kind == 2)
        FeedHashValue(hash, m_AlbedoUpdateCounter);
    else if (kind == 3 || kind == 4 || kind == 7)
        FeedHashValue(hash, m_OutputUpdateCounter);
    return hash;
}

// Takes the radiosity system hash, the key of m_LoadedSystems, and passes on the system's id,
// because CreateRuntimeTexture looks the system up by its input system hash. Null when the system
// is not registered.
Texture2D* EnlightenRuntimeManager::CreateSystemRuntimeTexture(const Hash128& systemHash, int32_t kind)
{
    auto found = m_LoadedSystems.find(systemHash);
    if (found == m_LoadedSystems.end())
        return nullptr;
    return CreateRuntimeTexture(*this, Hash128(found->second.a, found->second.b), kind);
}

// Scenes, systems and atlases -----------------------------------------------------

void EnlightenRuntimeManager::GetSceneGIDataFolder(int32_t sceneHandle, core::string& folder)
{
    SedgeScene* scene = GetSceneManager().GetSceneByHandle(sceneHandle);
    // An unknown handle leaves the caller's string as it was.
    if (scene == nullptr)
        return;
    core::string path = scene->GetPath();
    // For a scene in the build list the path listed there wins, unless it is empty; otherwise the
    // scene's own path is used.
    if (scene->GetBuildIndex() >= 0)
        if (BuildSettings* build = GetBuildSettings())
        {
            const core::string listed = build->GetScenePathAtIndex(scene->GetBuildIndex());
            if (!listed.empty())
                path = listed;
        }
    folder = SceneGIDataFolder(path);
}

// Puts a GI folder beside the scene and names the last part after it: Levels/Town.scene gives
// Levels/GI/Town, and Town.scene without a folder gives GI/Town.
core::string SceneGIDataFolder(const core::string& scenePath)
{
    const size_t slash = scenePath.rfind('/');
    core::string parent = slash == core::string::npos ? core::string() : scenePath.substr(0, slash);
    // Repeated slashes before the name are dropped, so Levels//Town.scene gives the same folder as
    // with one slash.
    while (!parent.empty() && parent.back() == '/')
        parent.pop_back();
    core::string name = slash == core::string::npos ? scenePath : scenePath.substr(slash + 1);
    const size_t dot = name.rfind('.');
    if (dot != core::string::npos)
        name = name.substr(0, dot);
    // Joins without a leading or trailing slash when one side is empty.
    auto join = [](const core::string& a, const core::string& b) {
        if (a.empty())
            return b;
        if (b.empty())
            return a;
        return a + "/" + b;
    };
    return join(join(parent, "GI"), name);
}

void EnlightenRuntimeManager::UpdateSceneGIData(int32_t sceneHandle)
{
    core::string folder;
    GetSceneGIDataFolder(sceneHandle, folder);
    if (LightmapSettings* settings = GetLightmapSettings())
        SyncToSceneMapping(sceneHandle, folder, settings->GetEnlightenSceneMapping());
}

// Reads the files of each system and probe set in the mapping into pending records under the
// scene's handle. Nothing is registered yet; that is left to SyncToSceneMapping. A record whose
// files cannot be read is released and passed over, and the result is true all the same.
bool EnlightenRuntimeManager::LoadSceneGIData(int32_t sceneHandle, const core::string& folder,
                                              const EnlightenSceneMapping& mapping)
{
    std::vector<Hash128> systems, probeSets;
    mapping.GetRadiositySystemHashes(systems);
    mapping.GetProbesetHashes(probeSets);
    const SortedHashArray wantedSystems = ToSorted(systems), wantedProbeSets = ToSorted(probeSets);
    for (const Hash128& hash : wantedSystems.Keys())
    {
        GISystemFiles files;
        const bool read = ReadSystemFiles(folder, hash, files);
        RadiosityData record;
        // The record takes over the files before the result is looked at, so that Release also
        // frees a set that was only partly read.
        record.Adopt(files);
        record.dataHash = hash;
        if (read)
            m_DataStore.AddPendingSystem(sceneHandle, record);
        else
            record.Release();
    }
    for (const Hash128& hash : wantedProbeSets.Keys())
    {
        ProbeSetData record;
        const bool read = ReadProbeSetCoreFile(record.probeSetCore, folder, hash) &&
                          ReadProbePositionsFile(record.positions, folder, hash, -1, false);
        record.dataHash = hash;
        if (read)
            m_DataStore.AddPendingProbeSet(sceneHandle, record);
        else
            record.Release();
    }
    // New scene data ends a suspension, which had Update return before any solve.
    m_Suspended = false;
    return true;
}

// Makes the registrations match the mapping. The worker is idle when the store changes, pending
// records are committed before they are looked up, and the probe output has its size before a
// probe set is registered. The store is pruned only after the unwanted entries have been
// unregistered.
void EnlightenRuntimeManager::SyncToSceneMapping(int32_t sceneHandle, const core::string&,
                                                 const EnlightenSceneMapping& mapping)
{
    // A scene without real-time GI, nothing registered: no solver and no worker threads.
    if (m_UpdateManager == nullptr && mapping.IsEmpty() && m_LoadedSystems.empty() && m_LoadedProbeSets.empty())
    {
        m_DataStore.CommitPending(sceneHandle);
        return;
    }
    if (m_UpdateManager != nullptr)
        m_UpdateManager->FlushAndWait();
    std::vector<Hash128> systems, probeSets;
    mapping.GetRadiositySystemHashes(systems);
    mapping.GetProbesetHashes(probeSets);
    const SortedHashArray wantedSystems = ToSorted(systems), wantedProbeSets = ToSorted(probeSets);
    m_DataStore.CommitPending(sceneHandle);
    LightProbes* probes = GetLightProbes();
    ProbeSetIndexTable table;
    // Comes before SyncProbeSets, because RegisterProbeSet checks each set's range against the
    // size of m_ProbeOutput.
    SyncProbeOutputArray(probes, table);
    if (m_UpdateManager == nullptr)
        BuildUpdateManager();
    SyncSystems(wantedSystems, &mapping, true);
    SyncProbeSets(wantedProbeSets, table, true);
    m_DataStore.RemoveSystemsNotIn(wantedSystems);
    m_DataStore.RemoveProbeSetsNotIn(wantedProbeSets);
    // Compares once more with what the store holds now. When these are the systems and sets
    // registered just above, both syncs find no difference and end at once.
    RegisterFromSceneMapping(mapping, table);
    if (probes != nullptr)
        probes->SetRealtimeOutput(&m_ProbeOutput);
    PublishRealtimeLightmaps(mapping);
}

// Gives the index of each set's first probe in the output array, by set hash. Null probes give an
// empty table, with which no set can be registered.
EnlightenRuntimeManager::ProbeSetIndexTable EnlightenRuntimeManager::ProbeSetIndexTableOf(const LightProbes* probes)
{
    ProbeSetIndexTable table;
    if (probes != nullptr)
        for (const LightProbes::ProbeSetIndex& set : probes->GetProbeSets())
            table[set.hash] = set.offset;
    return table;
}

// Leaves the output array alone when its size fits and no registered set has disappeared, so light
// already gathered is kept. Otherwise all sets are unregistered before the array changes, as their
// ranges refer to the old layout, and SyncProbeSets adds them again later.
void EnlightenRuntimeManager::SyncProbeOutputArray(const LightProbes* probes, ProbeSetIndexTable& table)
{
    table = ProbeSetIndexTableOf(probes);
    const size_t n = probes != nullptr ? size_t(probes->GetProbeCount()) : 0;
    std::vector<Hash128> hashes;
    for (const auto& entry : table)
        hashes.push_back(entry.first);
    std::vector<Hash128> removed;
    SortedHashArray::Difference(KeysOf(m_LoadedProbeSets), ToSorted(hashes), nullptr, &removed);
    // A size other than the probes' own would never be taken by them.
    if (!removed.empty() || m_ProbeOutput.size() != n || m_ProbeOutput.empty() || m_LoadedProbeSets.empty())
    {
        // The records stay in the store, so the sets can be registered again without reading
        // files.
        if (!m_LoadedProbeSets.empty())
            SyncProbeSets(SortedHashArray(), ProbeSetIndexTable(), false);
        ResetProbeOutput(n);
    }
}

// Clears all probes to zero; they hold no real-time light until GatherProbeOutput copies the next
// output.
void EnlightenRuntimeManager::ResetProbeOutput(size_t probes)
{
    if (m_UpdateManager != nullptr)
        m_UpdateManager->FlushAndWait();
    m_ProbeOutput.resize_initialized(probes, SphericalHarmonicsL2(), true);
    for (SphericalHarmonicsL2& record : m_ProbeOutput)
        record.SetZero();
}

std::vector<Hash128> EnlightenRuntimeManager::GetRegisteredProbeSets() const
{
    std::vector<Hash128> hashes;
    for (const auto& entry : m_LoadedProbeSets)
        hashes.push_back(entry.first);
    return hashes;
}

void EnlightenRuntimeManager::RegisterFromSceneMapping(const EnlightenSceneMapping& mapping,
                                                       const ProbeSetIndexTable& probeSets)
{
    if (m_UpdateManager == nullptr)
    {
        BuildUpdateManager();
        return;  // the build registered them
    }
    SyncSystems(m_DataStore.LoadedSystems(), &mapping, true);
    SyncProbeSets(m_DataStore.LoadedProbeSets(), probeSets, true);
}

// Asks for an empty set, so everything registered counts as removed. With release the store's
// records go too; a rebuild passes false to keep them.
void EnlightenRuntimeManager::UnregisterAll(bool release)
{
    SyncSystems(SortedHashArray(), nullptr, release);
    SyncProbeSets(SortedHashArray(), ProbeSetIndexTable(), release);
}

std::vector<Hash128> EnlightenRuntimeManager::GetRegisteredSystems() const
{
    std::vector<Hash128> hashes;
    for (const auto& entry : m_LoadedSystems)
        hashes.push_back(entry.first);
    return hashes;
}

// Unregisters the systems that are not wanted and registers the new ones, while those on both
// sides stay untouched. A null mapping allows removal only, as a system cannot find its place in
// an atlas without one. No difference means no work and no change to the update counts.
void EnlightenRuntimeManager::SyncSystems(const SortedHashArray& wanted, const EnlightenSceneMapping* mapping,
                                          bool release)
{
    std::vector<Hash128> added, removed;
    if (SortedHashArray::Difference(KeysOf(m_LoadedSystems), wanted, &added, &removed) == 0)
        return;
    // UnregisterSystem takes the id by value because it erases the very entry the id is read from
    // here.
    for (const Hash128& hash : removed)
        UnregisterSystem(m_LoadedSystems[hash]);
    if (mapping != nullptr)
    {
        // Sorted so that the systems are registered in an order that depends on their hashes
        // alone.
        std::sort(added.begin(), added.end(), HashKeyLess);
        for (const Hash128& hash : added)
            RegisterSystem(hash, *mapping);
    }
    if (m_UpdateManager != nullptr)
        m_UpdateManager->SetAllUpdateCounts(-1);
    // Comes last: the removals are only queued at this point, and the records may go once the
    // worker has carried them out.
    if (release)
        ReleaseStoreRecords(removed, [this](const Hash128& hash) { m_DataStore.RemoveSystem(hash); });
}

template<class Remove>
void EnlightenRuntimeManager::ReleaseStoreRecords(const std::vector<Hash128>& hashes, Remove remove)
{
    // The worker must be done with a record before it goes.
    for (const Hash128& hash : hashes)
    {
        if (m_UpdateManager != nullptr)
            m_UpdateManager->FlushAndWait();
        remove(hash);
    }
}

// Follows the scheme of SyncSystems for probe sets. A new set also needs an offset in the table,
// so an empty table serves for removal only.
void EnlightenRuntimeManager::SyncProbeSets(const SortedHashArray& wanted, const ProbeSetIndexTable& table,
                                            bool release)
{
    std::vector<Hash128> added, removed;
    if (SortedHashArray::Difference(KeysOf(m_LoadedProbeSets), wanted, &added, &removed) == 0)
        return;
    for (const Hash128& hash : removed)
    {
        // A copy, because the map entry is erased a few lines on.
        const Geo::GeoGuid id = m_LoadedProbeSets[hash];
        if (m_UpdateManager != nullptr)
            m_UpdateManager->RemoveProbeSet(id);
        m_SystemHashes.erase(id);
        m_ProbeSets.erase(id);
        m_LoadedProbeSets.erase(hash);
    }
    int32_t registered = 0;
    for (const Hash128& hash : added)
    {
        const ProbeSetData* data = m_DataStore.FindProbeSetData(hash);
        // A missing core is reported and passed over, and the other sets are still registered.
        if (data == nullptr || data->probeSetCore == nullptr)
        {
            Post(FormatText("Error adding Enlighten probeset %s: Data not available.", HashText(hash).c_str()), __LINE__);
            continue;
        }
        if (RegisterProbeSet(hash, *data, table))
            ++registered;
    }
    // Unlike in SyncSystems, a call that removed nothing and failed to add each new set leaves the
    // update counts alone.
    if ((!removed.empty() || registered > 0) && m_UpdateManager != nullptr)
        m_UpdateManager->SetAllUpdateCounts(-1);
    if (release)
        ReleaseStoreRecords(removed, [this](const Hash128& hash) { m_DataStore.RemoveProbeSet(hash); });
}

// Checks the record, wraps the system's two places in the atlas as output textures, then queues
// the add and fills the lookup tables. A failure queues nothing and leaves those tables as they
// were, and the atlas uses taken so far are given back.
bool EnlightenRuntimeManager::RegisterSystem(const Hash128& hash, const EnlightenSceneMapping& mapping)
{
    RadiosityData* data = m_DataStore.FindSystemData(hash);
    if (data == nullptr || data->systemCore == nullptr)
    {
        Post(FormatText("Error adding Enlighten system data: %s. RadiosityData is missing.", HashText(hash).c_str()),
             __LINE__);
        return false;
    }
    // The first 16 bytes of the core's header are the system's id, the key for all later calls to
    // the update manager.
    const Geo::GeoGuid id = GuidOf(data->systemCore->header);
    auto fail = [&](const char* what) {
        Post(FormatText("Error adding Enlighten system %s: %s", HashText(hash).c_str(), what), __LINE__, kError);
        return false;
    };
    // A second core with the same id would overwrite the first in m_Systems, so it is refused
    // before a texture is acquired.
    if (m_Systems.count(id) != 0)
        return fail("Failed to add system to manager.");

    const EnlightenSystemInformation* info = nullptr;
    for (const EnlightenSystemInformation& system : mapping.GetSystems())
        if (system.radiositySystemHash == hash)
            info = &system;
    const EnlightenSystemAtlasInformation* atlas = info != nullptr ? mapping.GetSystemAtlas(info) : nullptr;
    const bool rgb9e5 = s_OutputFormats[0] == 22;
    uint64_t coreWord = 0;
    std::memcpy(&coreWord, data->systemCore->header + 16, 8);

    SedgeGPUTexture* textures[2] = {nullptr, nullptr};
    AtlasTextureSet* set = nullptr;
    bool ok = true;
    for (int32_t k = 0; k < 2 && ok; ++k)
    {
        // Output 0 is irradiance and may be RGB9E5; output 1, directionality, is RGBA32 in either
        // case.
        const int32_t format = k == 0 ? (rgb9e5 ? kTexFormatRGB9e5Float : kTexFormatRGBA32) : kTexFormatRGBA32;
        // The pitch is that of a whole atlas row, not of the system's rectangle, since the solver
        // steps from row to row inside the atlas buffer.
        const int32_t pitch = atlas != nullptr ? int32_t(GetRowBytesFromWidthAndFormat(atlas->atlasSize, format)) : 0;
        AtlasTextureSet* acquired = nullptr;
        void* address = AcquireSystemOutputTexture(hash, k, mapping, acquired);
        if (acquired != nullptr)
            set = acquired;
        SedgeGPUTexture* texture = nullptr;
        if (address != nullptr)
        {
            const int32_t code = k == 0 && rgb9e5 ? Enlighten::kGpuTextureRGB9E5 : Enlighten::kGpuTextureRGBA8;
            texture = SedgeGPUTexture::Create(SedgeGPUTextureUpdater::Create(code, pitch, coreWord, address, k));
        }
        if (texture == nullptr)
        {
            // The use this acquisition took has no texture to give it back.
            if (acquired != nullptr)
                acquired->users.fetch_sub(1, std::memory_order_acq_rel);
            ok = false;
            break;
        }
        // From here on the use belongs to the texture, so the failure path below only has to
        // release the texture.
        texture->SetAtlasTextureSet(acquired);
        textures[k] = texture;
    }
    if (!ok)
    {
        // Nothing reaches the update manager: a system without its outputs is not added.
        for (SedgeGPUTexture* texture : textures)
            if (texture != nullptr)
                texture->Release();
        return fail("Failed to get the system texture pointer.");
    }

    Enlighten::SystemDesc desc;
    desc.id = id;
    desc.core = data->systemCore;
    desc.outputTextures[0] = textures[0];
    desc.outputTextures[1] = textures[1];
    desc.userData = set;
    m_UpdateManager->AddSystem(desc);
    m_UpdateManager->SetEnvironmentId(id, m_EnvironmentGuid);
    // The add reads the core on the worker: the store keeps it until the flush
    // that precedes any release.
    m_LoadedSystems[hash] = id;
    m_Systems[id] = LoadedSystem {hash, set};
    m_SystemHashes[id] = hash;
    // A newly registered system has no albedo in the update manager yet, so it is queued for a
    // render.
    InsertSorted(m_PendingAlbedoSystems, id);
    return true;
}

// Takes the system out of the update manager and the tables. The removal is only queued there, so
// the caller must wait before it frees the system's record.
void EnlightenRuntimeManager::UnregisterSystem(Geo::GeoGuid id)
{
    if (m_UpdateManager != nullptr)
        m_UpdateManager->RemoveSystem(id);
    auto found = m_Systems.find(id);
    if (found != m_Systems.end())
    {
        m_LoadedSystems.erase(found->second.hash);
        m_Systems.erase(found);
    }
    m_SystemHashes.erase(id);
    // Left in the list, the id would no longer lead to a record: ApplyAlbedo would fail on it at
    // each call and the list would not become empty.
    EraseSorted(m_PendingAlbedoIssue, id);
}

// The ids are gathered first because UnregisterSystem erases from the map being walked. The
// message is made before that call, while the hash can still be looked up.
void EnlightenRuntimeManager::DropFailedSystems()
{
    std::vector<Geo::GeoGuid> failed;
    for (const auto& entry : m_Systems)
        if (m_UpdateManager->GetSystemState(entry.first) == Enlighten::SystemState::kFailed)
            failed.push_back(entry.first);
    for (const Geo::GeoGuid& id : failed)
    {
        Post(FormatText("Error adding Enlighten system %s: Failed to allocate system.",
                                 HashText(m_Systems[id].hash).c_str()), __LINE__, kError);
        UnregisterSystem(id);
    }
}

// Needs an offset in the table and a range that fits the output array. Returns false without a
// message when the light probes do not list the set, and true once the add has been queued, which
// may still fail on the worker.
bool EnlightenRuntimeManager::RegisterProbeSet(const Hash128& hash, const ProbeSetData& data,
                                               const ProbeSetIndexTable& table)
{
    const auto found = table.find(hash);
    if (found == table.end() || found->second < 0 || m_UpdateManager == nullptr)
        return false;
    const int32_t first = found->second;
    const int32_t count = Enlighten::GetProbeSetCoreProbeCount(*data.probeSetCore);
    // A set that would reach past the output is refused instead of writing there.
    if (count < 0 || size_t(first) + size_t(count) > m_ProbeOutput.size())
    {
        Post(FormatText("Error adding Enlighten probe set: Failed to allocate probe set %s.", HashText(hash).c_str()),
             __LINE__);
        return false;
    }
    Geo::GeoGuid id;
    std::memcpy(&id, data.probeSetCore->header, sizeof(id));
    m_UpdateManager->AddProbeSet({id, data.probeSetCore});
    m_UpdateManager->SetEnvironmentId(id, m_EnvironmentGuid);
    RegisteredProbeSet set;
    set.first = first;
    set.count = count;
    // GatherProbeOutput reads this range to place the set's results: first 10 and count 4 fill
    // entries 10 to 13.
    m_ProbeSets[id] = set;
    m_SystemHashes[id] = hash;
    m_LoadedProbeSets[hash] = id;
    return true;
}

// Works like DropFailedSystems: collect the hashes first, then report and erase, so the walk over
// the map is not disturbed.
void EnlightenRuntimeManager::DropFailedProbeSets()
{
    std::vector<Hash128> failed;
    for (const auto& entry : m_LoadedProbeSets)
        if (m_UpdateManager->GetProbeSetState(entry.second) == Enlighten::SystemState::kFailed)
            failed.push_back(entry.first);
    for (const Hash128& hash : failed)
    {
        Post(FormatText("Error adding Enlighten probe set: Failed to add probe set %s to update manager.",
                        HashText(hash).c_str()), __LINE__);
        const Geo::GeoGuid id = m_LoadedProbeSets[hash];
        m_UpdateManager->RemoveProbeSet(id);
        m_SystemHashes.erase(id);
        m_ProbeSets.erase(id);
        m_LoadedProbeSets.erase(hash);
    }
}

// Returns the address in solving[k] where the system's rectangle starts, making the atlas set, its
// textures and buffers when they are first needed. Takes k as 0 or 1. After a null return a
// non-null set means that a use was taken all the same, and the caller must give it back.
void* EnlightenRuntimeManager::AcquireSystemOutputTexture(const Hash128& hash, int32_t k,
                                                          const EnlightenSceneMapping& mapping, AtlasTextureSet*& set)
{
    set = nullptr;
    const EnlightenSystemInformation* info = nullptr;
    for (const EnlightenSystemInformation& system : mapping.GetSystems())
        if (system.radiositySystemHash == hash)
            info = &system;
    const EnlightenSystemAtlasInformation* atlas = info != nullptr ? mapping.GetSystemAtlas(info) : nullptr;
    if (atlas == nullptr || atlas->atlasSize <= 0)
        return nullptr;
    auto found = m_AtlasTextures.find(atlas->atlasHash);
    // A new set starts with one user, which is this acquisition, so only later ones raise the
    // count.
    if (found == m_AtlasTextures.end())
        found = m_AtlasTextures.emplace(atlas->atlasHash, new AtlasTextureSet()).first;
    else
        found->second->users.fetch_add(1, std::memory_order_acq_rel);
    set = found->second;

    // Looked up by instance ID each time, so a texture that has been destroyed meanwhile shows as
    // null and is built again.
    auto textureOf = [&](int32_t index) {
        return dynamic_cast<Texture2D*>(Object::IDToPointer(set->textures[index]));
    };
    if (textureOf(k) == nullptr)
    {
        Texture2D* texture = BuildSystemTexture(atlas->atlasSize, atlas->atlasSize,
                                                k == 0 ? kGITextureIrradiance : kGITextureDirectionality);
        set->textures[k] = texture != nullptr ? texture->GetInstanceID() : 0;
        set->dirty[k] = true;
        set->ready[k] = false;
    }
    Texture2D* texture = textureOf(k);
    if (texture == nullptr)
        return nullptr;
    const int32_t x = info->atlasOffsetX, y = info->atlasOffsetY;
    // The third texture is made along with directionality and filled from the precomputed RGBX
    // texels, as the solver has no output for it.
    if (k == 1)
    {
        if (textureOf(2) == nullptr)
        {
            Texture2D* third = BuildSystemTexture(atlas->atlasSize, atlas->atlasSize, kGITextureDirectionality);
            set->textures[2] = third != nullptr ? third->GetInstanceID() : 0;
        }
        Texture2D* third = textureOf(2);
        ImageReference image;
        if (third == nullptr || !third->GetWritableImageReference(0, 0, image))
            return nullptr;
        RadiosityData* data = m_DataStore.FindSystemData(hash);
        if (data != nullptr && data->rgbxTexture != nullptr)
        {
            const Geo::GeoRGBXTexture& rgbx = *data->rgbxTexture;
            for (int32_t row = 0; row < rgbx.GetHeight(); ++row)
                for (int32_t column = 0; column < rgbx.GetWidth(); ++column)
                {
                    const int32_t tx = x + column, ty = y + row;
                    // Texels that would fall outside the atlas are left out instead of being
                    // written past the image.
                    if (tx < 0 || ty < 0 || tx >= image.GetWidth() || ty >= image.GetHeight())
                        continue;
                    std::memcpy(image.GetRowPtr(ty) + size_t(tx) * 4,
                                &rgbx.GetTexels()[size_t(row) * size_t(rgbx.GetWidth()) + size_t(column)], 4);
                }
        }
        // Ready at once, since no solve will produce this texture; it only waits for an upload.
        set->dirty[2] = true;
        set->ready[2] = true;
    }
    const int32_t format = texture->GetFormat();
    const size_t rowBytes = GetRowBytesFromWidthAndFormat(atlas->atlasSize, format);
    const size_t texelBytes = GetBytesFromTextureFormat(format);
    // The system's whole rectangle must lie inside the atlas, or the solver would write past it.
    RadiosityData* system = m_DataStore.FindSystemData(hash);
    int32_t width = 0, height = 0;
    // Written as a subtraction so that a large offset cannot overflow: with an atlas of 512 and a
    // width of 64, x may be at most 448.
    if (system == nullptr || !Geo::GetTextureSize(system->systemCore, 0, width, height) || x < 0 || y < 0 ||
        x > atlas->atlasSize - width || y > atlas->atlasSize - height || x >= atlas->atlasSize ||
        y >= atlas->atlasSize)
        return nullptr;
    // The solver's own buffers, as large as the texture's image (zero: its first texels).
    const size_t bytes = texture->GetImageByteSize();
    // Sized only while empty. Addresses inside these vectors are already in the solver's hands for
    // other systems of the atlas, and a resize could move the memory away from them.
    if (set->solving[k].empty())
    {
        set->solving[k].assign(bytes, 0);
        set->published[k].assign(bytes, 0);
    }
    // Whole atlas rows, then texels: in a 512 wide atlas with 4 bytes a texel, position (64, 2)
    // gives 2 x 2048 + 64 x 4 = 4352.
    const size_t first = size_t(y) * rowBytes + size_t(x) * texelBytes;
    if (set->solving[k].size() != bytes || first >= bytes)
        return nullptr;
    return set->solving[k].data() + first;
}

// Destroys the textures but not the set itself; after a true result the caller deletes it and
// drops its map entry. A set with users left is refused.
bool EnlightenRuntimeManager::ReleaseAtlasTextureSet(AtlasTextureSet* set)
{
    if (set->users.load() > 0)
    {
        DebugStringToFile("Attempting to release atlas texture that is in use. Cannot release texture.", kSourceFile,
                          __LINE__, kError);
        return false;
    }
    for (int32_t& id : set->textures)
    {
        if (Object* texture = Object::IDToPointer(id))
            DestroyObjectImmediate(texture);
        id = 0;
    }
    return true;
}

// Only looks up: it creates nothing and takes no use of the set. The result is the whole atlas
// texture, so a caller who wants one system applies that system's offset. Null when the atlas has
// not been acquired.
Texture2D* EnlightenRuntimeManager::GetSystemOutputTexture(const Hash128& hash, int32_t index,
                                                           const EnlightenSceneMapping& mapping) const
{
    if (index < 0 || index > 2)
        return nullptr;
    const EnlightenSystemInformation* info = nullptr;
    for (const EnlightenSystemInformation& system : mapping.GetSystems())
        if (system.radiositySystemHash == hash)
            info = &system;
    const EnlightenSystemAtlasInformation* atlas = info != nullptr ? mapping.GetSystemAtlas(info) : nullptr;
    if (atlas == nullptr)
        return nullptr;
    auto found = m_AtlasTextures.find(atlas->atlasHash);
    if (found == m_AtlasTextures.end())
        return nullptr;
    return dynamic_cast<Texture2D*>(Object::IDToPointer(found->second->textures[index]));
}

// Builds one triple of textures for each atlas, in mapping order. An atlas without textures still
// gets an entry, so the later ones keep their index.
void EnlightenRuntimeManager::PublishRealtimeLightmaps(const EnlightenSceneMapping& mapping)
{
    std::vector<LightmapTextureIDs> triples;
    for (const EnlightenSystemAtlasInformation& atlas : mapping.GetSystemAtlases())
    {
        Texture2D* textures[3] = {nullptr, nullptr, nullptr};
        const int32_t first = atlas.firstSystemId;
        if (first >= 0 && size_t(first) < mapping.GetSystems().size())
        {
            // All systems of an atlas share its textures, so the first one is enough to find them.
            const EnlightenSystemInformation& system = mapping.GetSystems()[size_t(first)];
            for (int32_t k = 0; k < 3; ++k)
                textures[k] = GetSystemOutputTexture(system.radiositySystemHash, k, mapping);
            if (textures[0] == nullptr)
                Post(FormatText("GI output for inputsystem: %s (%s) is missing.",
                                         HashText(system.inputSystemHash).c_str(),
                                         HashText(system.radiositySystemHash).c_str()), __LINE__, kScriptingWarning);
        }
        triples.push_back({LightmapSettings::GetTextureIDOrBlack(textures[0]),
                           LightmapSettings::GetTextureIDOrBlack(textures[1]),
                           LightmapSettings::GetTextureIDOrBlack(textures[2])});
    }
    if (LightmapSettings* settings = GetLightmapSettings())
        settings->SetRealtimeLightmapTextures(triples.data(), triples.size());
}

// Albedo ------------------------------------------------------------------------

bool EnlightenRuntimeManager::UpdateRendererMaterials(int32_t rendererInstanceID)
{
    LightmapSettings* settings = GetLightmapSettings();
    if (settings == nullptr)
        return false;
    const EnlightenSceneMapping& mapping = settings->GetEnlightenSceneMapping();
    const EnlightenRendererInformation* renderer = mapping.GetRendererInformation(rendererInstanceID);
    if (renderer == nullptr || renderer->systemId < 0 || size_t(renderer->systemId) >= mapping.GetSystems().size())
        return false;
    // The pending list holds ids, and the mapping gives a system's id as its input system hash.
    InsertSorted(m_PendingAlbedoSystems, GuidOfHash(mapping.GetSystems()[size_t(renderer->systemId)].inputSystemHash));
    return true;
}

// Queues each registered system. InsertSorted skips those already waiting, so repeated calls do
// not add renders.
void EnlightenRuntimeManager::UpdateAllMaterials()
{
    for (const auto& entry : m_Systems)
        InsertSorted(m_PendingAlbedoSystems, entry.first);
}

// Changes a renderer's emission without drawing its materials: the colour goes into the material
// workspace and the emissive buffer is rebuilt. The system is therefore queued for IssueAlbedo and
// not for a render. Returns false when the renderer has no system or the data is incomplete.
bool EnlightenRuntimeManager::SetRendererEmission(Object* renderer, const float colour[4])
{
    LightmapSettings* settings = GetLightmapSettings();
    if (settings == nullptr)
        return false;
    const EnlightenSceneMapping& mapping = settings->GetEnlightenSceneMapping();
    const EnlightenRendererInformation* info =
        mapping.GetRendererInformation(renderer != nullptr ? renderer->GetInstanceID() : 0);
    if (info == nullptr || info->systemId < 0 || size_t(info->systemId) >= mapping.GetSystems().size())
        return false;
    const EnlightenSystemInformation& system = mapping.GetSystems()[size_t(info->systemId)];
    RadiosityData* data = m_DataStore.FindSystemData(system.radiositySystemHash);
    if (!SetMaterialEmissiveColor(info->instanceHash, data, colour))
        return false;
    InsertSorted(m_PendingAlbedoIssue, GuidOfHash(system.inputSystemHash));
    return true;
}

// Sets the colour for one instance, then rebuilds the cluster values, because ApplyAlbedo sends
// only the emissive buffer. The three colour channels are converted from gamma to linear, while
// the fourth passes unchanged.
bool EnlightenRuntimeManager::SetMaterialEmissiveColor(const Hash128& instance, RadiosityData* data,
                                                       const float colour[4])
{
    if (data == nullptr || data->GetDynamicMaterialWorkspace() == nullptr || data->GetEmissiveTextureData() == nullptr ||
        data->GetEmissiveBuffer() == nullptr || data->materialData == nullptr)
        return false;
    const float linear[4] = {GammaToLinearForGIHash(colour[0]), GammaToLinearForGIHash(colour[1]),
                             GammaToLinearForGIHash(colour[2]), colour[3]};
    if (!Geo::SetMaterialEmissiveColour(data->dynamicMaterialWorkspace, data->materialData, instance.hashData.bytes,
                                        linear))
        return false;
    int32_t width = 0, height = 0;
    // The emissive texture has four half floats a texel, hence a row of width x 8 bytes.
    return data->GetTextureSize(width, height) &&
           Geo::InitialiseEmissiveBufferFromTexture(data->inputWorkspace, data->dynamicMaterialWorkspace,
                                                    data->materialData, data->emissiveTextureData, width, height,
                                                    width * 8, data->emissiveBuffer);
}

// Returns the record only when all its textures, buffers and material data are present and its
// size is positive, so the render and conversion steps need no tests of their own. The size is
// that of the stored albedo, half the render size in each direction.
RadiosityData* EnlightenRuntimeManager::AlbedoDataOf(const Geo::GeoGuid& id, int32_t& width, int32_t& height)
{
    RadiosityData* data = m_DataStore.FindSystemData(FindSystemDataHash(id));
    if (data == nullptr || data->GetAlbedoTextureData() == nullptr || data->GetEmissiveTextureData() == nullptr ||
        data->GetAlbedoBuffer() == nullptr || data->GetEmissiveBuffer() == nullptr ||
        data->GetDynamicMaterialWorkspace() == nullptr || data->materialData == nullptr)
        return nullptr;
    if (!data->GetTextureSize(width, height) || width <= 0 || height <= 0)
        return nullptr;
    return data;
}

// Takes one of three ways. With slots it starts the GPU read-backs and returns, leaving the
// buffers to ConvertAlbedoReadback. Without slots, on a device that draws, it renders, reads back
// and fills the buffers at once. Otherwise it samples the precomputed colours.
bool EnlightenRuntimeManager::RenderSystemAlbedo(const Geo::GeoGuid& id, const EnlightenSceneMapping& mapping,
                                                 AlbedoReadbackSlots* slots)
{
    int32_t width = 0, height = 0;
    RadiosityData* data = AlbedoDataOf(id, width, height);
    if (data == nullptr)
        return false;
    const size_t texels = size_t(width) * size_t(height);
    const bool emission = IsRealtimeGIEnabled();
    if (slots != nullptr)
    {
        const dynamic_array<AlbedoRendererEntry> entries = AlbedoEntriesOf(mapping, id);
        // Double width and height: an albedo of 100 x 50 is drawn at 200 x 100, which makes 20000
        // texels, 80000 bytes of albedo and 160000 of emission.
        const uint64_t rendered = uint64_t(4) * texels;  // 2w x 2h
        slots->albedo->Allocate(rendered * 4, false);
        if (!RenderAlbedoForReadback(2 * width, 2 * height, entries, *slots, kMetaPassAlbedo))
            return false;
        // No emission is asked for while real-time GI is off; the texture is cleared so that
        // earlier emission does not remain in it.
        if (!emission)
        {
            std::memset(data->emissiveTextureData, 0, texels * 8);
            return true;
        }
        slots->emission->Allocate(rendered * 8, false);
        // A failed emission render does not stop the albedo. The request is deleted and set to
        // null, and ConvertAlbedoReadback then skips the emission.
        if (!RenderEmissionForReadback(2 * width, 2 * height, entries, *slots, kMetaPassRealtimeEmission))
        {
            delete slots->emission;
            slots->emission = nullptr;
        }
        return true;
    }
    if (DrawsOnDevice())
    {
        // The materials' meta passes at twice the size, dilated and halved. The
        // layout's gutter is two render texels wide and repeats its edge: two
        // passes fill it, so the edge clusters keep their surface's colour.
        const dynamic_array<AlbedoRendererEntry> entries = AlbedoEntriesOf(mapping, id);
        // Drawn into a local buffer first, so a failed render leaves the stored albedo as it was.
        std::vector<uint8_t> albedo(texels * 4);
        if (!RenderAlbedoToBuffer(2 * width, 2 * height, entries, albedo.data(), 1, kGutterDilationPasses, kMetaPassAlbedo, true,
                data->chartMask))
            return false;
        std::memcpy(data->albedoTextureData, albedo.data(), albedo.size());
        if (emission)
        {
            std::vector<uint8_t> emitted(texels * 8);
            if (!RenderEmissionToBuffer(2 * width, 2 * height, entries, emitted.data(), 1, kGutterDilationPasses,
                    kMetaPassRealtimeEmission, true, data->chartMask))
                return false;
            std::memcpy(data->emissiveTextureData, emitted.data(), emitted.size());
        }
        else
            std::memset(data->emissiveTextureData, 0, texels * 8);
        return UpdateAlbedoAndEmissiveBuffers(*data, width, height, emission);
    }
    // Without a device that draws: the surface colours the precompute stored
    // for the system's texels, sampled to the albedo size.
    if (data->rgbxTexture == nullptr)
        return false;
    const Geo::GeoRGBXTexture& rgbx = *data->rgbxTexture;
    if (rgbx.GetWidth() <= 0 || rgbx.GetHeight() <= 0)
        return false;
    uint32_t* albedo = static_cast<uint32_t*>(data->albedoTextureData);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
        {
            // Picks the nearest lower texel: with a source 32 wide and a target 8 wide, x = 3
            // reads column 12. The product is taken in 64 bits so that it cannot overflow.
            const int32_t sx = int32_t(int64_t(x) * rgbx.GetWidth() / width);
            const int32_t sy = int32_t(int64_t(y) * rgbx.GetHeight() / height);
            // The top byte, alpha, is forced to 255 whatever the stored texel holds.
            albedo[size_t(y) * size_t(width) + size_t(x)] =
                rgbx.GetTexels()[size_t(sy) * size_t(rgbx.GetWidth()) + size_t(sx)] | 0xFF000000u;
        }
    std::memset(data->emissiveTextureData, 0, texels * 8);
    return UpdateAlbedoAndEmissiveBuffers(*data, width, height, true);
}

// Turns the per-texel textures into the per-cluster buffers that ApplyAlbedo sends. Without
// emission the emissive buffer keeps its earlier values.
bool EnlightenRuntimeManager::UpdateAlbedoAndEmissiveBuffers(RadiosityData& data, int32_t width, int32_t height,
                                                             bool emission)
{
    if (!Geo::InitialiseAlbedoBufferFromTexture(data.inputWorkspace, data.albedoTextureData, width, height, width * 4,
                                                data.albedoBuffer))
        return false;
    return !emission ||
           Geo::InitialiseEmissiveBufferFromTexture(data.inputWorkspace, data.dynamicMaterialWorkspace,
                                                    data.materialData, data.emissiveTextureData, width, height,
                                                    width * 8, data.emissiveBuffer);
}

dynamic_array<AlbedoRendererEntry> EnlightenRuntimeManager::AlbedoEntriesOf(const EnlightenSceneMapping& mapping,
                                                                            const Geo::GeoGuid& id)
{
    return BuildAlbedoRendererEntries(mapping, mapping.FindSystemIndex(HashOfGuid(id)));
}

// Works through the systems waiting for albedo until the time is used up; true lets Update go on
// to the solve. On the path without read-backs true means the list is empty, and at least one
// system is rendered in each call.
bool EnlightenRuntimeManager::RefreshPendingAlbedo(int32_t budgetMs, const EnlightenSceneMapping& mapping)
{
    if (m_PendingAlbedoSystems.empty())
        return true;
    if (m_AsyncAlbedoReadback && HasMainGfxDevice() && MainGfxDevice().SupportsAsyncReadback())
        return RefreshPendingAlbedoAsync(budgetMs, mapping);
    ScopedTimer timer;
    for (;;)
    {
        const Geo::GeoGuid id = m_PendingAlbedoSystems.front();
        if (RenderSystemAlbedo(id, mapping))
            InsertSorted(m_PendingAlbedoIssue, id);
        // Erased after a failure too, so a system that cannot be rendered does not block the ones
        // behind it.
        m_PendingAlbedoSystems.erase(m_PendingAlbedoSystems.begin());
        if (timer.ElapsedMs() >= budgetMs)
            return m_PendingAlbedoSystems.empty();
        if (m_PendingAlbedoSystems.empty())
            return true;
    }
}

// Goes through the list once. A system without slots has its read-backs started; one with slots is
// polled and, when finished, converted and removed, so each needs at least two calls. True means
// the walk ended within the budget, not that the list is empty.
bool EnlightenRuntimeManager::RefreshPendingAlbedoAsync(int32_t budgetMs, const EnlightenSceneMapping& mapping)
{
    ScopedTimer timer;
    for (size_t at = 0; at < m_PendingAlbedoSystems.size();)
    {
        const Geo::GeoGuid id = m_PendingAlbedoSystems[at];
        auto found = m_AlbedoReadbacks.find(id);
        if (found == m_AlbedoReadbacks.end())
        {
            AlbedoReadbackSlots* slots = new AlbedoReadbackSlots();
            slots->albedo = new AsyncGPUReadbackBuffer();
            if (IsRealtimeGIEnabled())
                slots->emission = new AsyncGPUReadbackBuffer();
            // A failed start stays queued and is tried again at the next refresh.
            if (RenderSystemAlbedo(id, mapping, slots))
                m_AlbedoReadbacks.emplace(id, slots);
            else
                FreeAlbedoReadback(slots);
            ++at;
        }
        else if (FinishAlbedoReadback(id, *found->second))
        {
            FreeAlbedoReadback(found->second);
            m_AlbedoReadbacks.erase(found);
            m_PendingAlbedoSystems.erase(m_PendingAlbedoSystems.begin() + std::ptrdiff_t(at));
        }
        else
            ++at;
        if (timer.ElapsedMs() >= budgetMs)
            return false;
    }
    return true;
}

// True when the slots are no longer needed, whether the read-back worked or not; false while a
// request is still in flight. Only a converted result is queued for IssueAlbedo.
bool EnlightenRuntimeManager::FinishAlbedoReadback(const Geo::GeoGuid& id, AlbedoReadbackSlots& slots)
{
    for (AsyncGPUReadbackBuffer* request : {slots.albedo, slots.emission})
        if (request != nullptr && request->Update(false) == kReadbackInFlight)
            return false;
    const bool failed = (slots.albedo == nullptr || slots.albedo->GetStatus() != kReadbackDone) ||
                        (slots.emission != nullptr && slots.emission->GetStatus() != kReadbackDone);
    // A failed read-back drops the system without issuing anything.
    if (!failed && ConvertAlbedoReadback(id, slots))
        InsertSorted(m_PendingAlbedoIssue, id);
    return true;
}

// Dilates and halves the texels that were read back into the store's textures, then rebuilds the
// cluster buffers. Must not be called before both requests are done.
bool EnlightenRuntimeManager::ConvertAlbedoReadback(const Geo::GeoGuid& id, AlbedoReadbackSlots& slots)
{
    // The drawn texture goes back to the pool as soon as its texels have been read. The null keeps
    // FreeAlbedoReadback from releasing it again.
    if (slots.texture != nullptr)
    {
        if (RenderBufferManager* pool = GetRenderBufferManager())
            pool->GetTextures().ReleaseTempBuffer(slots.texture);
        slots.texture = nullptr;
    }
    int32_t width = 0, height = 0;
    RadiosityData* data = AlbedoDataOf(id, width, height);
    if (data == nullptr)
        return false;
    const uint64_t texels = uint64_t(4) * uint64_t(width) * uint64_t(height);
    // The size is looked up anew and need not be the one the render started with, so a read-back
    // too small for it is refused before it is read.
    if (slots.albedo->GetCapacity() < texels * 4 ||
        (slots.emission != nullptr && slots.emission->GetCapacity() < texels * 8))
        return false;
    const ImageReference albedo(2 * width, 2 * height, 2 * width * 4, kTexFormatRGBA32,
                                const_cast<uint8_t*>(slots.albedo->GetData()));
    ConvertAlbedoImage(albedo, 1, kGutterDilationPasses, data->albedoTextureData, true, data->chartMask);
    if (slots.emission != nullptr)
    {
        const ImageReference emitted(2 * width, 2 * height, 2 * width * 8, kTexFormatRGBAHalf,
                                     const_cast<uint8_t*>(slots.emission->GetData()));
        ConvertEmissionImage(emitted, 1, kGutterDilationPasses, data->emissiveTextureData, true, data->chartMask);
    }
    return UpdateAlbedoAndEmissiveBuffers(*data, width, height, slots.emission != nullptr);
}

// Releases all that the slots own: the texture to the pool, then both requests and the struct.
// Null slots are accepted, and a request or texture that is null is no problem, so this also
// cleans up after a failed start.
void EnlightenRuntimeManager::FreeAlbedoReadback(AlbedoReadbackSlots* slots)
{
    if (slots == nullptr)
        return;
    if (slots->texture != nullptr)
        if (RenderBufferManager* pool = GetRenderBufferManager())
            pool->GetTextures().ReleaseTempBuffer(slots->texture);
    delete slots->albedo;
    delete slots->emission;
    delete slots;
}

void EnlightenRuntimeManager::FreeAllAlbedoReadbacks()
{
    for (auto& entry : m_AlbedoReadbacks)
        FreeAlbedoReadback(entry.second);
    m_AlbedoReadbacks.clear();
}

// Sends a system's albedo and emission to the update manager. False leaves the system in the issue
// list, where IssueAlbedo tries it again at its next call.
bool EnlightenRuntimeManager::ApplyAlbedo(const Geo::GeoGuid& id)
{
    const Hash128 hash = FindSystemDataHash(id);
    RadiosityData* data = m_DataStore.FindSystemData(hash);
    if (data == nullptr)
    {
        Post(FormatText("Failed to apply albedo. SystemCoreData %s not found.", HashText(hash).c_str()), __LINE__, kError);
        return false;
    }
    Geo::ClusterValueBuffer* albedo = data->albedoBuffer;
    Geo::ClusterValueBuffer* emissive = data->emissiveBuffer;
    if (albedo == nullptr || emissive == nullptr || data->dynamicMaterialWorkspace == nullptr ||
        data->materialData == nullptr)
    {
        Post(FormatText("ApplyAlbedo: missing buffer... albedo:%p emissive:%p materialWS:%p materialData:%p.",
                                 static_cast<void*>(albedo), static_cast<void*>(emissive),
                                 static_cast<void*>(data->dynamicMaterialWorkspace),
                                 static_cast<void*>(data->materialData)), __LINE__, kError);
        return false;
    }
    // Copies four floats per cluster into a vector of its own, so the store's buffers can be
    // rebuilt without touching what was sent. A negative count is taken as 0.
    auto values = [](const Geo::ClusterValueBuffer& buffer) {
        const float* first = &buffer.values[0][0];
        return std::vector<float>(first, first + size_t(std::max(buffer.clusterCount, 0)) * 4);
    };
    m_UpdateManager->SetAlbedo(id, values(*albedo));
    m_UpdateManager->SetEmission(id, values(*emissive));
    return true;
}

// Lights, environment, solver properties -----------------------------------------

void EnlightenRuntimeManager::SetFrameLights(const SharedLightData* const* lights, size_t count)
{
    // Filled anew by each call, so a light missing from this list is removed at the next
    // UpdateLights.
    m_FrameLights.clear();
    const GraphicsSettings* graphics = GetGraphicsSettingsPtr();
    const bool linear = graphics != nullptr && graphics->GetLightsUseLinearIntensity();
    for (size_t i = 0; i < count; ++i)
    {
        const SharedLightData* light = lights[i];
        // A light without bounce adds nothing to the indirect light, so it is not passed on.
        if (light == nullptr || light->m_BounceIntensity == 0.0f)
            continue;
        Hash128 state;
        const int32_t bakeType = light->m_Lightmapping;
        const int32_t other = light->m_BakingOutput.lightmapBakeMode.mixedLightingMode;
        FeedHashValue(state, bakeType);
        FeedHashValue(state, other);
        const Hash128 lightHash = graphics != nullptr ? LightGIHash(*light) : LightGIHashOf(*light, false, false);
        // The bake type and mixed mode are hashed on top of the light's own hash. A change in any
        // of them gives a new key, which UpdateLights sees as one light gone and another added.
        const Hash128 key = HashFromSeed(lightHash, &state, sizeof(state));
        if (m_FrameLights.count(key) != 0)
            continue;
        LightDescription d;
        d.type = light->m_Type;
        const Vector3f position = light->GetWorldPosition();
        d.position[0] = position.x, d.position[1] = position.y, d.position[2] = position.z;
        if (d.type != 2)
        {
            // The way the light points: its local forward axis in the world.
            const Matrix4x4f& m = light->m_LocalToWorld;
            d.direction[0] = m.Get(0, 2), d.direction[1] = m.Get(1, 2), d.direction[2] = m.Get(2, 2);
        }
        const float bounce = light->m_BounceIntensity;
        // With linear intensity the final colour is only scaled by the bounce. Otherwise the whole
        // product of intensity, colour and bounce is converted from gamma, not the colour alone.
        if (linear)
        {
            d.colour[0] = light->m_FinalColor.r * bounce;
            d.colour[1] = light->m_FinalColor.g * bounce;
            d.colour[2] = light->m_FinalColor.b * bounce;
            d.colour[3] = light->m_FinalColor.a * bounce;
        }
        else
        {
            d.colour[0] = GammaToLinearForGIHash(light->m_Intensity * light->m_Color.r * bounce);
            d.colour[1] = GammaToLinearForGIHash(light->m_Intensity * light->m_Color.g * bounce);
            d.colour[2] = GammaToLinearForGIHash(light->m_Intensity * light->m_Color.b * bounce);
            d.colour[3] = light->m_Intensity * light->m_Color.a * bounce;
        }
        d.range = d.type == 3 || d.type == 4 ? light->GetAreaOrRange() : light->m_Range;
        if (d.type == 0)
        {
            // Degrees to radians: 90 / 360 x 2 pi gives about 1.571.
            d.coneAngle = light->m_SpotAngle / 360.0f * 2.0f * float(M_PI);
            d.innerConeAngle = light->m_InnerSpotAngle / 360.0f * 2.0f * float(M_PI);
        }
        d.shape = 0.0f;
        d.falloffType = 3;
        m_FrameLights[key] = d;
    }
}

// Keeps a copy, so the caller's memory may go after the call. Null records empty the list,
// whatever the count says.
void EnlightenRuntimeManager::SetSceneLightRecords(const void* records, size_t count)
{
    const uint8_t* bytes = static_cast<const uint8_t*>(records);
    m_SceneLightRecords.assign(bytes, bytes + (records != nullptr ? count * kLightRecordSize : 0));
}

// Collects the lights of three sources (scene lights, records set from outside, frame lights) in
// one map and sends only the difference to m_ActiveLights. The keys are hashes of the lights'
// content, so a changed light is removed and added under a new key and not altered in place.
void EnlightenRuntimeManager::UpdateLights()
{
    std::map<Hash128, LightDescription> lights;
    if (m_SceneLights != nullptr)
    {
        m_SceneLights->Update();
        Hash128 hash;
        for (const auto& record : m_SceneLights->GetLights(hash, IsRealtimeGIEnabled()))
        {
            LightDescription d;
            if (FillFromLightDataGI(record.data(), d))
                lights.emplace(LightDataGIContentHash(record.data()), d);
        }
    }
    if (IsRealtimeGIEnabled())
        for (size_t at = 0; at + kLightRecordSize <= m_SceneLightRecords.size(); at += kLightRecordSize)
        {
            LightDescription d;
            if (FillFromLightDataGI(&m_SceneLightRecords[at], d))
                lights.emplace(LightDataGIContentHash(&m_SceneLightRecords[at]), d);
        }
    for (const auto& entry : m_FrameLights)
        lights.insert(entry);

    // Collected first, since erasing during the walk would invalidate its iterator.
    std::vector<Hash128> gone;
    for (const auto& entry : m_ActiveLights)
        if (lights.count(entry.first) == 0)
            gone.push_back(entry.first);
    for (const Hash128& key : gone)
    {
        m_UpdateManager->RemoveLight(GuidOfHash(key));
        m_ActiveLights.erase(key);
    }
    // A light that SendLightUpdate refuses is not noted as active, so no removal is sent later for
    // a light the update manager was not given.
    for (const auto& entry : lights)
        if (m_ActiveLights.count(entry.first) == 0 && SendLightUpdate(entry.first, entry.second))
            m_ActiveLights.insert(entry);
    CompactFalloffTables(lights);
}

// Translates one description into the kit's light. Only spot, point and directional lights are
// sent; other types return false.
bool EnlightenRuntimeManager::SendLightUpdate(const Hash128& key, const LightDescription& light)
{
    Enlighten::InputLight input;
    switch (light.type)
    {
        case 0: input.type = Enlighten::InputLight::kSpot; break;
        case 2: input.type = Enlighten::InputLight::kPoint; break;
        case 1: input.type = Enlighten::InputLight::kDirectional; break;
        default: return false;
    }
    for (int c = 0; c < 3; ++c)
    {
        // Negative, infinite and NaN components become 0, so one bad colour cannot spread through
        // the solved light.
        input.colour[c] = std::isfinite(light.colour[c]) ? std::max(light.colour[c], 0.0f) : 0.0f;
        input.direction[c] = light.direction[c];
        input.position[c] = light.position[c];
    }
    input.range = light.range;
    input.coneAngle = light.coneAngle;
    input.innerConeAngle = light.innerConeAngle;
    // A directional light has no position to measure a distance from, so it gets no table.
    if (light.type != 1)
    {
        const std::shared_ptr<FalloffTable> table = GetFalloffTable(light.falloffType, light.range);
        input.hasFalloff = true;
        std::copy(table->values, table->values + Enlighten::kFalloffTableSize, input.falloff);
    }
    m_UpdateManager->UpdateLight(GuidOfHash(key), input);
    return true;
}

// Returns a table shared by all lights of the same type and range, made on first use. Entries 2 to
// 14 are computed for the type, while the ends come from DefaultFalloff; a type without a branch
// of its own keeps the default curve.
std::shared_ptr<FalloffTable> EnlightenRuntimeManager::GetFalloffTable(int32_t type, float range)
{
    const float* t = Enlighten::kFalloffSamplePositions;
    // The curve of these two types depends on the normalised distance alone, so one table serves
    // each range.
    if (type == 3 || type == 4)
    {
        if (m_DefaultFalloffTable == nullptr)
        {
            m_DefaultFalloffTable = std::make_shared<FalloffTable>();
            DefaultFalloff(*m_DefaultFalloffTable);
            m_DefaultFalloffTable->values[0] = m_DefaultFalloffTable->values[1] = 0.0f;
            for (int32_t i = 2; i <= 14; ++i)
                m_DefaultFalloffTable->values[i] = LegacyLightAttenuation(t[i] * t[i]);
            m_DefaultFalloffTable->falloffType = type;
            m_DefaultFalloffTable->range = range;
        }
        return m_DefaultFalloffTable;
    }
    const Hash128 key = FalloffTableKey(type, range);
    auto found = m_FalloffTables.find(key);
    if (found != m_FalloffTables.end())
        return found->second;
    auto table = std::make_shared<FalloffTable>();
    DefaultFalloff(*table);
    // Types 0 and 1 work with the true squared distance, so the sample position is first scaled by
    // the range: 0.5 at range 10 gives 25.
    if (type == 0)
        for (int32_t i = 2; i <= 14; ++i)
            table->values[i] = InverseSquareWindowedFalloff((t[i] * range) * (t[i] * range),
                                                            1.0f / std::max(range * range, 0.0001f));
    else if (type == 1)
        for (int32_t i = 2; i <= 14; ++i)
            table->values[i] = InverseSquareFalloff((t[i] * range) * (t[i] * range));
    else if (type == 2)
    {
        table->values[0] = table->values[1] = 0.0f;
        // Rises evenly with the entry's index up to the range: at range 13 entry 2 holds 1 and
        // entry 14 holds 13.
        for (int32_t i = 2; i <= 14; ++i)
            table->values[i] = float(i - 1) / 13.0f * range;
    }
    table->falloffType = type;
    table->range = range;
    m_FalloffTables.emplace(key, table);
    return table;
}

// Drops the tables no current light uses, but only when there are more than twice as many tables
// as lights: with 10 lights 20 tables stay and 21 start a clean-up. Without lights all of them go.
void EnlightenRuntimeManager::CompactFalloffTables(const std::map<Hash128, LightDescription>& lights)
{
    if (m_FalloffTables.size() <= lights.size() * 2)
        return;
    std::map<Hash128, std::shared_ptr<FalloffTable>> kept;
    for (const auto& entry : lights)
    {
        const Hash128 key = FalloffTableKey(entry.second.falloffType, entry.second.range);
        auto found = m_FalloffTables.find(key);
        if (found != m_FalloffTables.end())
            kept.insert(*found);
    }
    m_FalloffTables.swap(kept);
}

// The zero hash stands for no environment in the solver. That is the result when real-time
// lightmaps are off, and when the lighting mode is not 0 while baked lightmaps are on.
Hash128 EnlightenRuntimeManager::EnvironmentHashOrZero() const
{
    const GISettings* gi = CurrentGISettings();
    if (gi == nullptr || !gi->m_EnableRealtimeLightmaps ||
        !(gi->m_EnvironmentLightingMode == 0 || !gi->m_EnableBakedLightmaps))
        return Hash128();
    return EnvironmentHash();
}

// Takes the environment from the caller in place of the processed skybox. The count must be
// resolution x resolution x 24 floats, so a resolution of 16 needs 6144; another count changes
// nothing and returns false.
bool EnlightenRuntimeManager::SetEnvironmentData(const float* texels, size_t count)
{
    if (count == 0)
    {
        // Forgets the hash only. If there is an environment to use, the next UpdateEnvironment
        // sees a difference and processes the skybox again.
        m_EnvironmentHash = Hash128();
        return true;
    }
    const size_t expected = size_t(m_EnvironmentResolution) * size_t(m_EnvironmentResolution) * 3 * 8;
    if (count != expected || texels == nullptr)
        return false;
    m_EnvironmentBuffer.assign(texels, texels + count);
    if (m_UpdateManager != nullptr)
    {
        m_UpdateManager->UpdateEnvironment(m_EnvironmentGuid, m_EnvironmentResolution, m_EnvironmentBuffer.data());
        m_UpdateManager->MarkAllForUpdate();
    }
    // Noted as the current state, so that UpdateEnvironment finds no change and does not replace
    // the caller's texels with the skybox.
    m_EnvironmentHash = EnvironmentHashOrZero();
    return true;
}

// Runs at each round but acts only when the hash differs from the one handled last, because
// processing the skybox and updating all systems is costly.
void EnlightenRuntimeManager::UpdateEnvironment()
{
    const Hash128 hash = EnvironmentHashOrZero();
    if (hash == m_EnvironmentHash)
        return;
    if (hash != Hash128())
    {
        m_EnvironmentBuffer.assign(size_t(m_EnvironmentResolution) * size_t(m_EnvironmentResolution) * 24, 0.0f);
        // When the skybox cannot be processed the environment is removed, and the buffer is not
        // sent.
        if (ProcessSkybox(m_EnvironmentResolution, m_EnvironmentBuffer.data()))
            m_UpdateManager->UpdateEnvironment(m_EnvironmentGuid, m_EnvironmentResolution, m_EnvironmentBuffer.data());
        else
            m_UpdateManager->RemoveEnvironment(m_EnvironmentGuid);
    }
    else
        m_UpdateManager->RemoveEnvironment(m_EnvironmentGuid);
    m_UpdateManager->MarkAllForUpdate();
    // Also noted after a failure, so the skybox is not processed again until the environment
    // changes.
    m_EnvironmentHash = hash;
}

// Sends the solver's scales when one of them has changed or when forced, and then sets the update
// counts of all systems so that the new values take effect. Missing settings count as 1.
void EnlightenRuntimeManager::RefreshSolverProperties(bool forced)
{
    const GISettings* gi = CurrentGISettings();
    const float scales[3] = {gi != nullptr ? gi->m_IndirectOutputScale : 1.0f, gi != nullptr ? gi->m_BounceScale : 1.0f,
                             gi != nullptr ? gi->tuningValue : 1.0f};
    if (!forced && m_SolverPropertiesSent && std::equal(scales, scales + 3, m_SolverProperties))
        return;
    // Remembered even without an update manager; BuildUpdateManager forces a refresh, so a new one
    // gets the values in any case.
    std::copy(scales, scales + 3, m_SolverProperties);
    m_SolverPropertiesSent = true;
    if (m_UpdateManager == nullptr)
        return;
    m_UpdateManager->SetSolverProperties(scales[0], scales[1]);
    m_UpdateManager->SetAllUpdateCounts(-1);
}

#pragma once
// The engine's single owner of real-time global illumination: it keeps the GI
// kit's update manager in step with the loaded scenes' systems, the lights,
// the sky and the GI settings, runs one solve a frame and publishes the
// outputs as real-time lightmaps. Main thread only; the solve runs on the
// update manager's threads, reached only through its command queue.
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "Platform/Enlighten/CpuSystem.h"
#include "Runtime/GI/AlbedoRenderer.h"
#include "Runtime/GI/Enlighten/AtlasedSystem.h"
#include "Runtime/GI/Enlighten/IEnlighten.h"
#include "Runtime/GI/Enlighten/RadiosityData.h"
#include "Runtime/Math/SphericalHarmonicsL2.h"
#include "Runtime/Utilities/Hash128.h"
#include "Runtime/Utilities/SortedHashArray.h"

class HLRTManager;
class LightProbes;
class SceneLights;
class Texture2D;

// The engine's form of one light for the solver.
struct LightDescription
{
    int32_t type = 0;  // 0 spot, 1 directional, 2 point, 3 and 4 area shapes
    float position[3] = {0, 0, 0};
    float direction[3] = {0, 0, 0};
    float colour[4] = {0, 0, 0, 0};
    float range = 0.0f;
    float coneAngle = 0.0f;
    float innerConeAngle = 0.0f;
    float shape = 0.0f;
    int32_t falloffType = 0;  // 0 windowed inverse square, 1 inverse square, 2 linear, 3 and 4 legacy
};

struct FalloffTable
{
    float values[Enlighten::kFalloffTableSize];
    int32_t falloffType;
    float range;
};

// The folder of a scene's GI data files: Levels/Main.x gives Levels/GI/Main.
core::string SceneGIDataFolder(const core::string& scenePath);

// Index 0 of the GI output formats (22 RGB9e5, else 4 RGBM in RGBA8).
bool IsIrradianceRGB9E5();
// Called once the graphics capabilities are known.
void UpdateGIOutputFormat();
// The per-frame update, the function of "PostLateUpdate/EnlightenRuntimeUpdate".
void UpdateEnlightenRuntime();
void InitializeEnlightenModule();
void CleanupEnlightenModule();
struct ModuleCallbackTable;
// Adds the module's start and shutdown to the engine's module lists.
void RegisterEnlightenModule(ModuleCallbackTable& table);
class EnlightenRuntimeManager;
EnlightenRuntimeManager* GetEnlightenRuntimeManager();

// The 8 x 8 x 6 RGBA floats of an environment.
constexpr int32_t kEnvironmentFloatCount = 8 * 8 * 4 * 6;

class EnlightenRuntimeManager final : public IEnlighten
{
public:
    EnlightenRuntimeManager();
    ~EnlightenRuntimeManager();
    EnlightenRuntimeManager(const EnlightenRuntimeManager&) = delete;
    EnlightenRuntimeManager& operator=(const EnlightenRuntimeManager&) = delete;

    // IEnlighten.
    bool SetRendererEmission(Object* renderer, const float colour[4]) override;
    bool UpdateRendererMaterials(int32_t rendererInstanceID) override;
    void GetSceneGIDataFolder(int32_t sceneHandle, core::string& folder) override;
    void UpdateSceneGIData(int32_t sceneHandle) override;
    void SyncToSceneMapping(int32_t sceneHandle, const core::string& folder,
                            const EnlightenSceneMapping& mapping) override;
    bool LoadSceneGIData(int32_t sceneHandle, const core::string& folder, const EnlightenSceneMapping& mapping) override;
    void UpdateAllMaterials() override;
    void InvalidateEnvironment() override { m_EnvironmentHash = AllOnes(); }
    void SuspendUpdates() override { m_Suspended = true; }
    void Unused() override {}
    bool AreAllOutputsReady() override;
    bool GetSynchronousMode() const override { return m_SynchronousMode; }
    void SetSynchronousMode(bool on) override { m_SynchronousMode = on; }
    int32_t GetEnvironmentResolution() const override { return m_EnvironmentResolution; }
    bool SetEnvironmentData(const float* texels, size_t count) override;
    size_t GetPendingMaterialUpdateCount() const override { return m_PendingAlbedoSystems.size(); }
    bool GetAsyncAlbedoReadback() const override { return m_AsyncAlbedoReadback; }
    void SetAsyncAlbedoReadback(bool on) override { m_AsyncAlbedoReadback = on; }
    void SetFrameLights(const SharedLightData* const* lights, size_t count) override;

    // The per-frame update.
    void Update();
    HLRTManager* GetOrCreateUpdateManager();
    HLRTManager* GetUpdateManager() const { return m_UpdateManager; }
    Hash128 FindSystemDataHash(const Geo::GeoGuid& id) const;
    bool IsSystemInUse(const Hash128& hash) const;
    bool IsProbeSetInUse(const Hash128& hash) const;
    GIDataStore& GetDataStore() { return m_DataStore; }
    // Changes whenever the content of a runtime texture of the kind changes.
    Hash128 GetRuntimeTextureHash(const Hash128& systemHash, int32_t kind) const;
    // A new runtime texture of a registered system (by data hash), or null.
    Texture2D* CreateSystemRuntimeTexture(const Hash128& systemHash, int32_t kind);

    // Systems, probe sets and atlases.
    // For each probe set of the light probes, the index of its first probe.
    typedef std::map<Hash128, int32_t> ProbeSetIndexTable;
    static ProbeSetIndexTable ProbeSetIndexTableOf(const LightProbes* probes);
    void UnregisterAll(bool release);
    void RegisterFromSceneMapping(const EnlightenSceneMapping& mapping, const ProbeSetIndexTable& probeSets);
    // Sizes the probe output to the light probes (unregistering the probe
    // sets when their places change) and gives their index table.
    void SyncProbeOutputArray(const LightProbes* probes, ProbeSetIndexTable& table);
    const dynamic_array<SphericalHarmonicsL2>& GetProbeOutput() const { return m_ProbeOutput; }
    std::vector<Hash128> GetRegisteredProbeSets() const;
    void PublishRealtimeLightmaps(const EnlightenSceneMapping& mapping);
    Texture2D* GetSystemOutputTexture(const Hash128& hash, int32_t index, const EnlightenSceneMapping& mapping) const;
    // False (error posted, record kept) while systems still use the set.
    bool ReleaseAtlasTextureSet(AtlasTextureSet* set);
    const std::map<Hash128, AtlasTextureSet*>& GetAtlasTextureSets() const { return m_AtlasTextures; }
    std::vector<Hash128> GetRegisteredSystems() const;

    // Albedo.
    bool ApplyAlbedo(const Geo::GeoGuid& id);
    bool RefreshPendingAlbedo(int32_t budgetMs, const EnlightenSceneMapping& mapping);
    const std::vector<Geo::GeoGuid>& GetPendingAlbedoIssue() const { return m_PendingAlbedoIssue; }
    const std::vector<Geo::GeoGuid>& GetPendingAlbedoSystems() const { return m_PendingAlbedoSystems; }
    int32_t GetAlbedoUpdateCounter() const { return m_AlbedoUpdateCounter; }
    int32_t GetOutputUpdateCounter() const { return m_OutputUpdateCounter; }

    // Lights, environment, solver properties.
    void UpdateLights();
    void UpdateEnvironment();
    void RefreshSolverProperties(bool forced);
    std::shared_ptr<FalloffTable> GetFalloffTable(int32_t falloffType, float range);
    size_t GetFalloffTableCount() const { return m_FalloffTables.size(); }
    const std::map<Hash128, LightDescription>& GetActiveLights() const { return m_ActiveLights; }
    const std::map<Hash128, LightDescription>& GetFrameLights() const { return m_FrameLights; }
    // Light records beside those of the scene's lights (lights the scene does not hold).
    void SetSceneLightRecords(const void* records, size_t count);
    // The scene's lights as the solver sees them, collected from the light manager.
    SceneLights* GetSceneLights() const { return m_SceneLights; }

    int32_t GetWorkerCount() const { return m_WorkerCount; }
    uint64_t GetUpdateCount() const { return m_UpdateCount; }
    bool IsConverged() const { return m_Converged; }
    bool IsSuspended() const { return m_Suspended; }
    const Hash128& GetEnvironmentHash() const { return m_EnvironmentHash; }
    void SetPublishOutputs(bool on) { m_PublishOutputs = on; }

    static int32_t WorkerCountFor(int32_t processors);

private:
    struct LoadedSystem
    {
        Hash128 hash;
        AtlasTextureSet* atlas = nullptr;
    };

    static Hash128 AllOnes();
    bool NeedsRebuild() const;
    void BuildUpdateManager();
    void DestroyUpdateManager();
    void SyncSystems(const SortedHashArray& wanted, const EnlightenSceneMapping* mapping, bool release);
    void SyncProbeSets(const SortedHashArray& wanted, const ProbeSetIndexTable& table, bool release);
    bool RegisterProbeSet(const Hash128& hash, const ProbeSetData& data, const ProbeSetIndexTable& table);
    void ResetProbeOutput(size_t probes);
    void DropFailedProbeSets();
    // Copies the solved coefficients of the probe sets whose output moved; true when any did.
    bool GatherProbeOutput();
    template<class Remove>
    void ReleaseStoreRecords(const std::vector<Hash128>& hashes, Remove remove);
    bool RegisterSystem(const Hash128& hash, const EnlightenSceneMapping& mapping);
    void UnregisterSystem(Geo::GeoGuid id);  // by value: the caller may pass a map entry it erases
    void* AcquireSystemOutputTexture(const Hash128& hash, int32_t index, const EnlightenSceneMapping& mapping,
                                     AtlasTextureSet*& set);
    void DropFailedSystems();
    void IssueAlbedo(int32_t budgetMs);
    void Solve();
    void Publish();
    // The system's data with all six albedo members and its texture size; null otherwise.
    RadiosityData* AlbedoDataOf(const Geo::GeoGuid& id, int32_t& width, int32_t& height);
    // Synchronous without a record; with one, starts its asynchronous read-backs.
    bool RenderSystemAlbedo(const Geo::GeoGuid& id, const EnlightenSceneMapping& mapping,
                            AlbedoReadbackSlots* slots = nullptr);
    bool RefreshPendingAlbedoAsync(int32_t budgetMs, const EnlightenSceneMapping& mapping);
    bool FinishAlbedoReadback(const Geo::GeoGuid& id, AlbedoReadbackSlots& slots);
    bool ConvertAlbedoReadback(const Geo::GeoGuid& id, AlbedoReadbackSlots& slots);
    static void FreeAlbedoReadback(AlbedoReadbackSlots* slots);
    void FreeAllAlbedoReadbacks();
    static bool UpdateAlbedoAndEmissiveBuffers(RadiosityData& data, int32_t width, int32_t height, bool emission);
    // One entry per renderer of the system, in the mapping's order.
    static dynamic_array<AlbedoRendererEntry> AlbedoEntriesOf(const EnlightenSceneMapping& mapping,
                                                              const Geo::GeoGuid& id);
    bool SetMaterialEmissiveColor(const Hash128& instance, RadiosityData* data, const float colour[4]);
    bool SendLightUpdate(const Hash128& key, const LightDescription& light);
    void CompactFalloffTables(const std::map<Hash128, LightDescription>& lights);
    Hash128 EnvironmentHashOrZero() const;

    bool m_SynchronousMode = false;
    std::vector<Geo::GeoGuid> m_PendingAlbedoSystems;
    std::vector<Geo::GeoGuid> m_PendingAlbedoIssue;
    std::map<Geo::GeoGuid, AlbedoReadbackSlots*> m_AlbedoReadbacks;
    int32_t m_AlbedoUpdateCounter = 0;
    int32_t m_OutputUpdateCounter = 0;
    GIDataStore m_DataStore;
    int32_t m_WorkerCount = 1;
    HLRTManager* m_UpdateManager = nullptr;
    float m_SolverProperties[3] = {1.0f, 1.0f, 1.0f};
    bool m_SolverPropertiesSent = false;
    std::map<Geo::GeoGuid, Hash128> m_SystemHashes;
    std::map<Geo::GeoGuid, LoadedSystem> m_Systems;
    std::map<Hash128, AtlasTextureSet*> m_AtlasTextures;
    std::map<Hash128, LightDescription> m_ActiveLights;
    std::map<Hash128, LightDescription> m_FrameLights;
    std::vector<uint8_t> m_SceneLightRecords;
    SceneLights* m_SceneLights = nullptr;
    struct RegisteredProbeSet
    {
        uint32_t outputCounter = 0;
        int32_t first = 0;  // where its records start in m_ProbeOutput
        int32_t count = 0;
    };
    std::map<Geo::GeoGuid, RegisteredProbeSet> m_ProbeSets;
    dynamic_array<SphericalHarmonicsL2> m_ProbeOutput;  // label "DynamicArray"
    std::map<Hash128, Geo::GeoGuid> m_LoadedSystems;
    std::map<Hash128, Geo::GeoGuid> m_LoadedProbeSets;
    bool m_AsyncAlbedoReadback = true;
    Hash128 m_EnvironmentHash;
    int32_t m_EnvironmentResolution = 8;
    std::vector<float> m_EnvironmentBuffer;
    Geo::GeoGuid m_EnvironmentGuid {0, 8};
    bool m_PublishOutputs = true;
    bool m_Suspended = false;
    bool m_Converged = false;
    uint64_t m_UpdateCount = 0;
    int32_t m_ProcessorCount = 1;
    std::map<Hash128, std::shared_ptr<FalloffTable>> m_FalloffTables;
    std::shared_ptr<FalloffTable> m_DefaultFalloffTable;
    int32_t m_OutputFormat = 22;
    int32_t m_LightmapsMode = 0;
    int32_t m_StallFrames = 0;
    size_t m_LastPendingCount = 0;
};

#pragma once
// The GI data store: the loaded objects of every system (RadiosityData) and
// probe set (ProbeSetData), waiting under a request key while a scene loads,
// then held by the data hash that names their files. One recursive lock guards
// every operation, so loading threads and the runtime manager's update never
// meet half way through a change.
#include <functional>
#include <map>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "Platform/Enlighten/GeoSolverInput.h"
#include "Runtime/GI/HashFile.h"
#include "Runtime/Utilities/SortedHashArray.h"

struct RadiosityData
{
    Geo::InputWorkspace* inputWorkspace = nullptr;
    Geo::GeoDataBlock* visibilityData = nullptr;
    Geo::RadSystemCore* systemCore = nullptr;
    Geo::ClusterAlbedoWorkspaceMaterialData* materialData = nullptr;
    Geo::GeoRGBXTexture* rgbxTexture = nullptr;
    ChartMask* chartMask = nullptr;
    Hash128 dataHash;
    void* albedoTextureData = nullptr;    // width x height x 4 bytes
    void* emissiveTextureData = nullptr;  // width x height x 8 bytes
    Geo::DynamicMaterialWorkspace* dynamicMaterialWorkspace = nullptr;
    Geo::ClusterValueBuffer* albedoBuffer = nullptr;
    Geo::ClusterValueBuffer* emissiveBuffer = nullptr;

    // Takes the objects of a system's files.
    void Adopt(GISystemFiles& files);
    void Release();

    // Each creates all five solver-input buffers on first use; null when the
    // core, the material data or the input workspace is missing.
    void* GetAlbedoTextureData();
    void* GetEmissiveTextureData();
    Geo::ClusterValueBuffer* GetAlbedoBuffer();
    Geo::ClusterValueBuffer* GetEmissiveBuffer();
    Geo::DynamicMaterialWorkspace* GetDynamicMaterialWorkspace();
    // The system core's output texture size halved in each direction.
    bool GetTextureSize(int32_t& width, int32_t& height) const;

private:
    bool CreateBuffers();
};

struct ProbeSetData
{
    Geo::RadProbeSetCore* probeSetCore = nullptr;
    ProbeSetPositions* positions = nullptr;
    Hash128 dataHash;

    void Release();
};

class GIDataStore
{
public:
    GIDataStore() = default;
    ~GIDataStore();
    GIDataStore(const GIDataStore&) = delete;
    GIDataStore& operator=(const GIDataStore&) = delete;

    void AddPendingSystem(int32_t requestKey, const RadiosityData& data);
    void AddPendingProbeSet(int32_t requestKey, const ProbeSetData& data);
    // Moves the key's records into the store; a hash already present keeps its
    // first record and the newcomer is released.
    void CommitPending(int32_t requestKey);

    void RemoveSystem(const Hash128& hash);
    void RemoveProbeSet(const Hash128& hash);
    size_t RemoveSystemsNotIn(const SortedHashArray& wanted);
    size_t RemoveProbeSetsNotIn(const SortedHashArray& wanted);
    // Removes the records inUse does not claim.
    size_t RemoveUnusedSystems(const std::function<bool(const Hash128&)>& inUse);
    size_t RemoveUnusedProbeSets(const std::function<bool(const Hash128&)>& inUse);
    // Releases every record, pending ones too.
    void RemoveAll();

    RadiosityData* FindSystemData(const Hash128& hash);
    Geo::InputWorkspace** FindInputWorkspace(const Hash128& hash);
    ProbeSetData* FindProbeSetData(const Hash128& hash);
    // Runs f with the store locked (for a caller that works on found records).
    template<class F>
    auto WithLock(F f)
    {
        std::lock_guard<std::recursive_mutex> lock(m_Mutex);
        return f(*this);
    }

    SortedHashArray LoadedSystems() const;
    SortedHashArray LoadedProbeSets() const;

private:
    struct HashLess
    {
        bool operator()(const Hash128& a, const Hash128& b) const { return HashKeyLess(a, b); }
    };

    mutable std::recursive_mutex m_Mutex;
    std::unordered_map<int32_t, std::vector<RadiosityData>> m_PendingSystems;
    std::unordered_map<int32_t, std::vector<ProbeSetData>> m_PendingProbeSets;
    SortedHashArray m_LoadedSystems;
    std::map<Hash128, RadiosityData, HashLess> m_Systems;
    SortedHashArray m_LoadedProbeSets;
    std::map<Hash128, ProbeSetData, HashLess> m_ProbeSets;
};

/*
 * Owns the loaded GI data: the records of systems and probe sets, the work buffers a system needs
 * for albedo and emission, and the store that keeps records by content hash. Loaded records first
 * wait under a request key; CommitPending then moves them into the hash maps, where the Find
 * methods see them. Records are copied as plain sets of pointers, so just one copy may be
 * released. The store's methods take one recursive mutex, which lets the bulk removals call the
 * single ones.
 */
#include "Runtime/GI/Enlighten/RadiosityData.h"

#include <cstdlib>
#include <cstring>

#include "Runtime/GI/ChartMask.h"

namespace
{
void* AllocateAligned(size_t size)
{
    // aligned_alloc wants a size that is a multiple of the alignment, so 20 bytes become 32. A
    // size of zero gives null.
    return size != 0 ? std::aligned_alloc(16, (size + 15) & ~size_t(15)) : nullptr;
}

template<class T>
void FreeAndClear(T*& pointer)
{
    std::free(pointer);
    pointer = nullptr;
}
}

// Takes over the pointers and resets the source so that it no longer refers to them. Whatever this
// record held is overwritten without being released, so it must be empty beforehand.
void RadiosityData::Adopt(GISystemFiles& files)
{
    inputWorkspace = files.inputWorkspace;
    visibilityData = files.visibility;
    systemCore = files.systemCore;
    rgbxTexture = files.albedoTexture;
    chartMask = files.chartMask;
    materialData = files.materialData;
    files = GISystemFiles();
}

void RadiosityData::Release()
{
    // Each member goes back the way it was obtained: kit objects through Geo, the texture by
    // delete, the chart mask by its own Destroy, and the buffers made in CreateBuffers by free.
    // The pointers are cleared so that CreateBuffers does not take freed memory for finished
    // buffers.
    Geo::Release(inputWorkspace);
    inputWorkspace = nullptr;
    Geo::Release(visibilityData);
    visibilityData = nullptr;
    Geo::Release(systemCore);
    systemCore = nullptr;
    Geo::Release(materialData);
    materialData = nullptr;
    delete rgbxTexture;
    rgbxTexture = nullptr;
    ChartMask::Destroy(chartMask);
    chartMask = nullptr;
    FreeAndClear(dynamicMaterialWorkspace);
    FreeAndClear(albedoBuffer);
    FreeAndClear(emissiveBuffer);
    FreeAndClear(albedoTextureData);
    FreeAndClear(emissiveTextureData);
}

bool RadiosityData::GetTextureSize(int32_t& width, int32_t& height) const
{
    return Geo::GetTextureSize(systemCore, 1, width, height);
}

// Makes all five work buffers on first need and returns at once when they exist. After a partial
// failure a later call keeps the workspace and cluster buffers it already has, but remakes both
// textures.
bool RadiosityData::CreateBuffers()
{
    if (albedoTextureData != nullptr && emissiveTextureData != nullptr && albedoBuffer != nullptr &&
        emissiveBuffer != nullptr && dynamicMaterialWorkspace != nullptr)
        return true;
    int32_t width = 0, height = 0;
    if (systemCore == nullptr || materialData == nullptr || inputWorkspace == nullptr ||
        !GetTextureSize(width, height))
        return false;
    if (dynamicMaterialWorkspace == nullptr)
        dynamicMaterialWorkspace = Geo::CreateDynamicMaterialWorkspace(materialData,
            AllocateAligned(Geo::CalcDynamicMaterialWorkspaceSize(materialData)));
    if (albedoBuffer == nullptr)
        albedoBuffer = Geo::CreateAlbedoBuffer(inputWorkspace, AllocateAligned(Geo::CalcAlbedoBufferSize(inputWorkspace)));
    if (emissiveBuffer == nullptr)
        emissiveBuffer =
            Geo::CreateEmissiveBuffer(inputWorkspace, AllocateAligned(Geo::CalcEmissiveBufferSize(inputWorkspace)));
    FreeAndClear(albedoTextureData);
    FreeAndClear(emissiveTextureData);
    const size_t texels = size_t(width) * size_t(height);
    if (texels != 0)
    {
        // Albedo takes 4 bytes a texel and emission 8: a 64 x 32 system has 2048 texels, so 8192
        // and 16384 bytes. Both are zeroed because aligned_alloc leaves its memory uninitialised.
        albedoTextureData = AllocateAligned(texels * 4);
        emissiveTextureData = AllocateAligned(texels * 8);
        if (albedoTextureData != nullptr)
            std::memset(albedoTextureData, 0, texels * 4);
        if (emissiveTextureData != nullptr)
            std::memset(emissiveTextureData, 0, texels * 8);
    }
    return albedoTextureData != nullptr && emissiveTextureData != nullptr && albedoBuffer != nullptr &&
        emissiveBuffer != nullptr && dynamicMaterialWorkspace != nullptr;
}

// Any of these getters may allocate the whole group, and each gives null if any member of the
// group is missing.
void* RadiosityData::GetAlbedoTextureData() { return CreateBuffers() ? albedoTextureData : nullptr; }
void* RadiosityData::GetEmissiveTextureData() { return CreateBuffers() ? emissiveTextureData : nullptr; }
Geo::ClusterValueBuffer* RadiosityData::GetAlbedoBuffer() { return CreateBuffers() ? albedoBuffer : nullptr; }
Geo::ClusterValueBuffer* RadiosityData::GetEmissiveBuffer() { return CreateBuffers() ? emissiveBuffer : nullptr; }
Geo::DynamicMaterialWorkspace* RadiosityData::GetDynamicMaterialWorkspace()
{
    return CreateBuffers() ? dynamicMaterialWorkspace : nullptr;
}

void ProbeSetData::Release()
{
    Geo::Release(probeSetCore);
    probeSetCore = nullptr;
    delete positions;
    positions = nullptr;
}

// ---- GIDataStore --------------------------------------------------------------

GIDataStore::~GIDataStore()
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
}

// The record stays invisible to the Find methods until CommitPending is called with the same key.
void GIDataStore::AddPendingSystem(int32_t requestKey, const RadiosityData& data)
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    m_PendingSystems[requestKey].push_back(data);
}

void GIDataStore::AddPendingProbeSet(int32_t requestKey, const ProbeSetData& data)
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    m_PendingProbeSets[requestKey].push_back(data);
}

// The first record with a given hash wins. A duplicate is released here, as its pointers would
// otherwise be lost when the pending list is erased. A key with nothing pending is ignored.
void GIDataStore::CommitPending(int32_t requestKey)
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    if (auto it = m_PendingSystems.find(requestKey); it != m_PendingSystems.end())
    {
        for (RadiosityData& data : it->second)
        {
            if (m_Systems.emplace(data.dataHash, data).second)
                m_LoadedSystems.Insert(data.dataHash);
            else
                data.Release();
        }
        m_PendingSystems.erase(it);
    }
    if (auto it = m_PendingProbeSets.find(requestKey); it != m_PendingProbeSets.end())
    {
        for (ProbeSetData& data : it->second)
        {
            if (m_ProbeSets.emplace(data.dataHash, data).second)
                m_LoadedProbeSets.Insert(data.dataHash);
            else
                data.Release();
        }
        m_PendingProbeSets.erase(it);
    }
}

// Pointers obtained earlier from FindSystemData are dead after this. The hash is read again after
// the map entry is erased, so it must not refer to that entry's own key.
void GIDataStore::RemoveSystem(const Hash128& hash)
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    if (auto it = m_Systems.find(hash); it != m_Systems.end())
    {
        it->second.Release();
        m_Systems.erase(it);
    }
    m_LoadedSystems.Erase(hash);
}

void GIDataStore::RemoveProbeSet(const Hash128& hash)
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    if (auto it = m_ProbeSets.find(hash); it != m_ProbeSets.end())
    {
        it->second.Release();
        m_ProbeSets.erase(it);
    }
    m_LoadedProbeSets.Erase(hash);
}

size_t GIDataStore::RemoveSystemsNotIn(const SortedHashArray& wanted)
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    std::vector<Hash128> stale;
    // With A, B and C loaded and only B wanted, A and C are removed and the result is 2.
    SortedHashArray::Difference(m_LoadedSystems, wanted, nullptr, &stale);
    for (const Hash128& hash : stale)
        RemoveSystem(hash);
    return stale.size();
}

size_t GIDataStore::RemoveProbeSetsNotIn(const SortedHashArray& wanted)
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    std::vector<Hash128> stale;
    SortedHashArray::Difference(m_LoadedProbeSets, wanted, nullptr, &stale);
    for (const Hash128& hash : stale)
        RemoveProbeSet(hash);
    return stale.size();
}

size_t GIDataStore::RemoveUnusedSystems(const std::function<bool(const Hash128&)>& inUse)
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    // Hashes are copied out first, since RemoveSystem erases from the map this loop walks. The
    // callback runs with the mutex held.
    std::vector<Hash128> unused;
    for (const auto& [hash, data] : m_Systems)
        if (!inUse(hash))
            unused.push_back(hash);
    for (const Hash128& hash : unused)
        RemoveSystem(hash);
    return unused.size();
}

size_t GIDataStore::RemoveUnusedProbeSets(const std::function<bool(const Hash128&)>& inUse)
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    std::vector<Hash128> unused;
    for (const auto& [hash, data] : m_ProbeSets)
        if (!inUse(hash))
            unused.push_back(hash);
    for (const Hash128& hash : unused)
        RemoveProbeSet(hash);
    return unused.size();
}

void GIDataStore::RemoveAll()
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    // Nothing counts as in use, so every committed record goes, whether or not a system still
    // refers to it; users must be unregistered first.
    RemoveUnusedSystems([](const Hash128&) { return false; });
    RemoveUnusedProbeSets([](const Hash128&) { return false; });
    for (auto& [key, list] : m_PendingSystems)
        for (RadiosityData& data : list)
            data.Release();
    for (auto& [key, list] : m_PendingProbeSets)
        for (ProbeSetData& data : list)
            data.Release();
    m_PendingSystems.clear();
    m_PendingProbeSets.clear();
}

// The lock covers only the lookup. The returned pointer leads into the store and is good until the
// record is removed.
RadiosityData* GIDataStore::FindSystemData(const Hash128& hash)
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    auto it = m_Systems.find(hash);
    return it != m_Systems.end() ? &it->second : nullptr;
}

Geo::InputWorkspace** GIDataStore::FindInputWorkspace(const Hash128& hash)
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    auto it = m_Systems.find(hash);
    // Gives the address of the record's own field, so it lives no longer than the record.
    return it != m_Systems.end() ? &it->second.inputWorkspace : nullptr;
}

ProbeSetData* GIDataStore::FindProbeSetData(const Hash128& hash)
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    auto it = m_ProbeSets.find(hash);
    return it != m_ProbeSets.end() ? &it->second : nullptr;
}

SortedHashArray GIDataStore::LoadedSystems() const
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    // Returned by value, so the caller can compare it without holding the lock; later commits do
    // not show in it.
    return m_LoadedSystems;
}

SortedHashArray GIDataStore::LoadedProbeSets() const
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    return m_LoadedProbeSets;
}

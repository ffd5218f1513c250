/*
 * Stores which renderers, atlases, terrain chunks and probe sets belong to which system, and
 * answers lookups by system index, input hash or renderer instance ID. The arrays refer to each
 * other by position, so AppendScene and RemoveScene re-base those positions whenever a scene's
 * slice is added or cut out. Scene ranges record each slice and lie in the same order as the data
 * they describe. A sorted side table maps instance IDs to renderer entries; it is rebuilt after
 * reading, appending and removing, and code that changes the renderers through the accessor must
 * rebuild it too.
 */
#include "Runtime/Graphics/EnlightenSceneMapping.h"

#include <algorithm>

#include "Runtime/Serialize/TransferFunctions/SafeBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Serialize/TransferFunctions/TypeTreeBuilder.h"

// The order of the calls is the layout of the sequential binary data, so writer and reader stay in
// step only while both go through this one function. The same holds for the other Transfer
// functions here.
template<class TransferFunction>
void EnlightenRendererInformation::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(renderer, "renderer");
    transfer.Transfer(dynamicLightmapSTInSystem, "dynamicLightmapSTInSystem");
    transfer.Transfer(systemId, "systemId");
    transfer.Transfer(instanceHash, "instanceHash");
}

template<class TransferFunction>
void EnlightenSystemInformation::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(rendererIndex, "rendererIndex");
    transfer.Transfer(rendererSize, "rendererSize");
    transfer.Transfer(atlasIndex, "atlasIndex");
    transfer.Transfer(atlasOffsetX, "atlasOffsetX");
    transfer.Transfer(atlasOffsetY, "atlasOffsetY");
    transfer.Transfer(inputSystemHash, "inputSystemHash");
    transfer.Transfer(radiositySystemHash, "radiositySystemHash");
}

template<class TransferFunction>
void EnlightenSystemAtlasInformation::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(atlasSize, "atlasSize");
    transfer.Transfer(atlasHash, "atlasHash");
    transfer.Transfer(firstSystemId, "firstSystemId");
}

template<class TransferFunction>
void EnlightenTerrainChunksInformation::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(firstSystemId, "firstSystemId");
    transfer.Transfer(numChunksInX, "numChunksInX");
    transfer.Transfer(numChunksInY, "numChunksInY");
}

EnlightenSceneMapping::EnlightenSceneMapping()
    : m_Renderers(kMemRenderer)
    , m_Systems(kMemRenderer)
    , m_Probesets(kMemRenderer)
    , m_SceneRanges(kMemRenderer)
    , m_SystemAtlases(kMemRenderer)
    , m_TerrainChunks(kMemRenderer)
{
}

// The scene ranges and the renderer index are not serialized. The index is derived again after a
// read; the ranges are left as they were, and ResetSceneRanges or AppendScene sets them.
template<class TransferFunction>
void EnlightenSceneMapping::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(m_Renderers, "m_Renderers");
    // Aligning after every array is part of the stored layout, so dropping one call would shift
    // everything read after it.
    transfer.Align();
    transfer.Transfer(m_Systems, "m_Systems");
    transfer.Align();
    transfer.Transfer(m_Probesets, "m_Probesets");
    transfer.Align();
    transfer.Transfer(m_SystemAtlases, "m_SystemAtlases");
    transfer.Align();
    transfer.Transfer(m_TerrainChunks, "m_TerrainChunks");
    transfer.Align();
    if constexpr (TransferFunction::IsReading())
        RebuildRendererIndex();
}

// The template bodies are visible only here, so each transfer type used elsewhere needs its own
// instantiation or the program fails to link.
template void EnlightenSceneMapping::Transfer<SequentialBinaryWrite>(SequentialBinaryWrite&);
template void EnlightenSceneMapping::Transfer<SequentialBinaryRead>(SequentialBinaryRead&);
template void EnlightenSceneMapping::Transfer<InstanceIDRemapTransfer>(InstanceIDRemapTransfer&);
template void EnlightenSceneMapping::Transfer<TypeTreeBuilder>(TypeTreeBuilder&);
template void EnlightenSceneMapping::Transfer<SafeBinaryRead>(SafeBinaryRead&);

// Builds pairs of instance ID and array position, sorted by ID for binary search. Renderers with
// IDs 7, 3, 7 give (3,1), (7,0), (7,2), and dropping duplicates leaves (3,1), (7,0).
void EnlightenSceneMapping::RebuildRendererIndex()
{
    m_RendererIndex.clear();
    m_RendererIndex.reserve(m_Renderers.size());
    for (size_t i = 0; i < m_Renderers.size(); ++i)
        m_RendererIndex.emplace_back(m_Renderers[i].renderer.GetInstanceID(), int32_t(i));
    // The sort has to be stable: equal IDs then stay in array order, and std::unique keeps the
    // lowest position.
    std::stable_sort(m_RendererIndex.begin(), m_RendererIndex.end(),
        [](const auto& a, const auto& b) { return a.first < b.first; });
    // The first entry of a renderer wins.
    m_RendererIndex.erase(std::unique(m_RendererIndex.begin(), m_RendererIndex.end(),
                              [](const auto& a, const auto& b) { return a.first == b.first; }),
        m_RendererIndex.end());
}

// Returns a pointer to the first renderer of the system's run, null for a bad index. Only the
// start is checked here, so pair it with GetSystemRendererCount before walking the run. The
// pointer goes stale when the renderer array changes.
const EnlightenRendererInformation* EnlightenSceneMapping::GetSystemRenderers(int32_t systemIndex) const
{
    if (systemIndex < 0 || size_t(systemIndex) >= m_Systems.size())
        return nullptr;
    const EnlightenSystemInformation& system = m_Systems[size_t(systemIndex)];
    // A stored index is trusted only inside the renderer array.
    if (system.rendererIndex >= m_Renderers.size())
        return nullptr;
    return &m_Renderers[system.rendererIndex];
}

int32_t EnlightenSceneMapping::GetSystemRendererCount(int32_t systemIndex) const
{
    if (systemIndex < 0 || size_t(systemIndex) >= m_Systems.size())
        return 0;
    const EnlightenSystemInformation& system = m_Systems[size_t(systemIndex)];
    // A run that passes the end counts as empty and is not shortened: with 10 renderers, index 8
    // and size 3 reach 11, so the result is 0. The 64-bit sum keeps large stored values from
    // wrapping.
    if (uint64_t(system.rendererIndex) + system.rendererSize > m_Renderers.size())
        return 0;
    return int32_t(system.rendererSize);
}

const EnlightenRendererInformation* EnlightenSceneMapping::GetRendererInformation(int32_t rendererInstanceID) const
{
    // Finds the first entry whose ID is not below the one asked for, which may belong to another
    // renderer, hence the equality test that follows.
    auto it = std::lower_bound(m_RendererIndex.begin(), m_RendererIndex.end(), rendererInstanceID,
        [](const std::pair<int32_t, int32_t>& entry, int32_t id) { return entry.first < id; });
    if (it == m_RendererIndex.end() || it->first != rendererInstanceID)
        return nullptr;
    return &m_Renderers[size_t(it->second)];
}

Hash128 EnlightenSceneMapping::GetRendererInputSystemHash(int32_t rendererInstanceID) const
{
    const EnlightenRendererInformation* info = GetRendererInformation(rendererInstanceID);
    // An unknown renderer and a stored system ID outside the array both give a default-constructed
    // hash.
    if (info == nullptr || info->systemId < 0 || size_t(info->systemId) >= m_Systems.size())
        return Hash128();
    return m_Systems[size_t(info->systemId)].inputSystemHash;
}

// Replaces the content of out with one hash per system in array order, duplicates included, so a
// position in out is also a system index.
void EnlightenSceneMapping::GetRadiositySystemHashes(std::vector<Hash128>& out) const
{
    out.clear();
    for (const EnlightenSystemInformation& system : m_Systems)
        out.push_back(system.radiositySystemHash);
}

void EnlightenSceneMapping::GetProbesetHashes(std::vector<Hash128>& out) const
{
    out.assign(m_Probesets.begin(), m_Probesets.end());
}

// A linear scan in which the first match wins, so when merged scenes share an input hash, the
// scene appended earlier answers.
int32_t EnlightenSceneMapping::FindSystemIndex(const Hash128& inputSystemHash) const
{
    for (size_t i = 0; i < m_Systems.size(); ++i)
        if (m_Systems[i].inputSystemHash == inputSystemHash)
            return int32_t(i);
    return -1;
}

const EnlightenSystemInformation* EnlightenSceneMapping::FindSystem(const Hash128& inputSystemHash) const
{
    const int32_t index = FindSystemIndex(inputSystemHash);
    return index >= 0 ? &m_Systems[size_t(index)] : nullptr;
}

// Accepts null so that FindSystemAtlas can pass on FindSystem's result unchecked.
const EnlightenSystemAtlasInformation* EnlightenSceneMapping::GetSystemAtlas(const EnlightenSystemInformation* system) const
{
    if (system == nullptr || system->atlasIndex < 0 || size_t(system->atlasIndex) >= m_SystemAtlases.size())
        return nullptr;
    return &m_SystemAtlases[size_t(system->atlasIndex)];
}

const EnlightenSystemAtlasInformation* EnlightenSceneMapping::FindSystemAtlas(const Hash128& inputSystemHash) const
{
    return GetSystemAtlas(FindSystem(inputSystemHash));
}

bool EnlightenSceneMapping::GetTerrainChunkCountsForSystem(const Hash128& inputSystemHash, int32_t& numX, int32_t& numY) const
{
    for (const EnlightenTerrainChunksInformation& terrain : m_TerrainChunks)
    {
        // A bad entry is skipped, so it cannot hide a valid terrain later in the array. The
        // outputs are written only when a match is found.
        if (terrain.firstSystemId < 0 || size_t(terrain.firstSystemId) >= m_Systems.size())
            continue;
        if (m_Systems[size_t(terrain.firstSystemId)].inputSystemHash == inputSystemHash)
        {
            numX = terrain.numChunksInX;
            numY = terrain.numChunksInY;
            return true;
        }
    }
    return false;
}

int32_t EnlightenSceneMapping::FindTerrainOfRenderer(int32_t rendererInstanceID) const
{
    for (size_t t = 0; t < m_TerrainChunks.size(); ++t)
    {
        const EnlightenRendererInformation* first = GetSystemRenderers(m_TerrainChunks[t].firstSystemId);
        // GetSystemRenderers can return an entry for a system with no renderers of its own, so the
        // count must be positive before that entry is taken as the system's.
        if (first != nullptr && GetSystemRendererCount(m_TerrainChunks[t].firstSystemId) > 0
            && first->renderer.GetInstanceID() == rendererInstanceID)
            return int32_t(t);
    }
    return -1;
}

bool EnlightenSceneMapping::GetTerrainChunkInfoForRenderer(int32_t rendererInstanceID, int32_t& firstSystem, int32_t& numX,
    int32_t& numY) const
{
    const int32_t t = FindTerrainOfRenderer(rendererInstanceID);
    if (t < 0)
        return false;
    const EnlightenTerrainChunksInformation& terrain = m_TerrainChunks[size_t(t)];
    firstSystem = terrain.firstSystemId;
    numX = terrain.numChunksInX;
    numY = terrain.numChunksInY;
    return true;
}

// Finds the chunk whose system has the given hash and gives its part of the whole terrain. Chunks
// occupy consecutive systems, row by row along X. With 4 by 2 chunks, j = 5 is column 1 of row 1,
// giving scale (0.25, 0.5) and offset (0.25, 0.5).
bool EnlightenSceneMapping::GetTerrainChunkScaleOffset(int32_t rendererInstanceID, const Hash128& inputSystemHash,
    Vector4f& scaleOffset) const
{
    const int32_t t = FindTerrainOfRenderer(rendererInstanceID);
    if (t < 0)
        return false;
    const EnlightenTerrainChunksInformation& terrain = m_TerrainChunks[size_t(t)];
    // Both counts serve as divisors below, so zero must not get through.
    if (terrain.numChunksInX <= 0 || terrain.numChunksInY <= 0)
        return false;
    // Widened before multiplying, since two stored 32-bit counts can exceed 32 bits. The loop
    // still ends early, at the first system outside the array.
    const int64_t chunks = int64_t(terrain.numChunksInX) * terrain.numChunksInY;
    for (int64_t j = 0; j < chunks; ++j)
    {
        const int64_t system = int64_t(terrain.firstSystemId) + j;
        if (system < 0 || uint64_t(system) >= m_Systems.size())
            break;
        if (m_Systems[size_t(system)].inputSystemHash == inputSystemHash)
        {
            const float nx = float(terrain.numChunksInX);
            const float ny = float(terrain.numChunksInY);
            scaleOffset = Vector4f(1.0f / nx, 1.0f / ny, float(j % terrain.numChunksInX) / nx,
                float(j / terrain.numChunksInX) / ny);
            return true;
        }
    }
    return false;
}

Vector4f EnlightenSceneMapping::GetRendererDynamicLightmapST(const Vector4f* rendererScaleOffset,
    const EnlightenRendererInformation& entry)
{
    const Vector4f st = entry.dynamicLightmapSTInSystem;
    if (rendererScaleOffset == nullptr)
        return st;
    const Vector4f& r = *rendererScaleOffset;
    return Vector4f(st.x / r.x, st.y / r.y, st.z - (r.z / r.x) * st.x, st.w - (r.w / r.y) * st.y);
}

int32_t EnlightenSceneMapping::FindSceneRange(int32_t sceneHandle) const
{
    for (size_t i = 0; i < m_SceneRanges.size(); ++i)
        if (m_SceneRanges[i].sceneHandle == sceneHandle)
            return int32_t(i);
    return -1;
}

// Makes one scene the owner of all systems and probe sets. An empty mapping gets no range at all.
void EnlightenSceneMapping::ResetSceneRanges(int32_t sceneHandle)
{
    m_SceneRanges.clear();
    if (!IsEmpty())
        m_SceneRanges.push_back({sceneHandle, 0, int32_t(m_Systems.size()), 0, int32_t(m_Probesets.size())});
}

namespace
{
// Stored indices may be anything: re-basing wraps instead of overflowing.
int32_t Add(int32_t a, int64_t b)
{
    // Unsigned arithmetic is modular, so a negative shift works as well: 5 plus -3 is 5 +
    // 4294967293, which wraps to 2.
    return int32_t(uint32_t(a) + uint32_t(b));
}

template<class Array>
void EraseRange(Array& array, size_t first, size_t count)
{
    // The start is clamped first because the count's limit is worked out from it. A span beyond
    // the end then erases nothing.
    first = std::min(first, array.size());
    count = std::min(count, array.size() - first);
    array.erase(array.begin() + first, array.begin() + first + count);
}
}

// Appends copies of the other mapping's entries with their indices moved past the existing ones:
// with 3 systems already here, its system 2 becomes 5. The other mapping is left unchanged and
// must not be this one, since its arrays are walked while these grow.
void EnlightenSceneMapping::AppendScene(int32_t sceneHandle, const EnlightenSceneMapping& other)
{
    // The base sizes and the new range have to be taken before anything is pushed, as they mark
    // where the new slices start.
    const int32_t S = int32_t(m_Systems.size());
    const uint32_t R = uint32_t(m_Renderers.size());
    const int32_t A = int32_t(m_SystemAtlases.size());
    m_SceneRanges.push_back({sceneHandle, S, int32_t(other.m_Systems.size()), int32_t(m_Probesets.size()),
        int32_t(other.m_Probesets.size())});
    for (EnlightenRendererInformation r : other.m_Renderers)
    {
        r.systemId = Add(r.systemId, S);
        m_Renderers.push_back(r);
    }
    for (EnlightenSystemInformation s : other.m_Systems)
    {
        s.rendererIndex += R;
        s.atlasIndex = Add(s.atlasIndex, A);
        m_Systems.push_back(s);
    }
    for (EnlightenSystemAtlasInformation a : other.m_SystemAtlases)
    {
        a.firstSystemId = Add(a.firstSystemId, S);
        m_SystemAtlases.push_back(a);
    }
    for (EnlightenTerrainChunksInformation t : other.m_TerrainChunks)
    {
        t.firstSystemId = Add(t.firstSystemId, S);
        m_TerrainChunks.push_back(t);
    }
    for (const Hash128& p : other.m_Probesets)
        m_Probesets.push_back(p);
    RebuildRendererIndex();
}

// Measures the scene's slices, erases them, then lowers every index that pointed past them. With
// scenes owning systems 0-1, 2-4 and 5-6, removing the middle one turns system 5 into 2. The
// result is kNoLightmapIndexShift when the range index is out of bounds, the scene has no systems,
// or no range follows it.
LightmapIndexShift EnlightenSceneMapping::RemoveScene(size_t rangeIndex)
{
    if (rangeIndex >= m_SceneRanges.size())
        return kNoLightmapIndexShift;
    const SceneRange range = m_SceneRanges[rangeIndex];
    m_SceneRanges.erase(m_SceneRanges.begin() + rangeIndex);
    // The range is already erased, so rangeIndex now names the one that came after it, if there is
    // one.
    const bool rangesFollow = rangeIndex < m_SceneRanges.size();
    LightmapIndexShift shift = kNoLightmapIndexShift;

    // A range from a file or a damaged merge is held inside the arrays.
    const size_t s0 = std::min(size_t(std::max(range.first, 0)), m_Systems.size());
    const size_t n = std::min(size_t(std::max(range.count, 0)), m_Systems.size() - s0);
    if (n > 0)
    {
        // The renderers are cut as one block from the first system's start to the last system's
        // end, which relies on a scene's systems listing their runs in order and without gaps.
        // These references are into m_Systems, so the block must be measured before the erasing
        // below.
        const EnlightenSystemInformation& firstSystem = m_Systems[s0];
        const EnlightenSystemInformation& lastSystem = m_Systems[s0 + n - 1];
        const size_t h = std::min(size_t(firstSystem.rendererIndex), m_Renderers.size());
        const size_t rendererEnd
            = std::min(size_t(uint64_t(lastSystem.rendererIndex) + lastSystem.rendererSize), m_Renderers.size());
        const size_t renderersRemoved = rendererEnd > h ? rendererEnd - h : 0;
        // Atlas indices need not rise with the system index, so the whole slice is scanned for its
        // lowest and highest.
        int32_t amin = INT32_MAX;
        int32_t amax = -1;
        for (size_t s = s0; s < s0 + n; ++s)
        {
            amin = std::min(amin, m_Systems[s].atlasIndex);
            amax = std::max(amax, m_Systems[s].atlasIndex);
        }
        const size_t atlasFirst = std::min(size_t(std::max(amin, 0)), m_SystemAtlases.size());
        // The end is one past the highest atlas, computed in 64 bits because a stored INT32_MAX
        // plus 1 would overflow.
        const size_t atlasEnd = std::min(size_t(std::max<int64_t>(int64_t(amax) + 1, 0)), m_SystemAtlases.size());
        const size_t atlasesRemoved = atlasEnd > atlasFirst ? atlasEnd - atlasFirst : 0;

        EraseRange(m_Renderers, h, renderersRemoved);
        EraseRange(m_Systems, s0, n);
        EraseRange(m_SystemAtlases, atlasFirst, atlasesRemoved);

        // Entries before h belong to earlier scenes and keep their system IDs; those that moved
        // down refer to systems that moved by n.
        for (size_t i = h; i < m_Renderers.size(); ++i)
            m_Renderers[i].systemId = Add(m_Renderers[i].systemId, -int64_t(n));
        for (size_t i = s0; i < m_Systems.size(); ++i)
        {
            m_Systems[i].rendererIndex -= uint32_t(renderersRemoved);
            m_Systems[i].atlasIndex = Add(m_Systems[i].atlasIndex, -int64_t(atlasesRemoved));
        }
        for (size_t i = atlasFirst; i < m_SystemAtlases.size(); ++i)
            m_SystemAtlases[i].firstSystemId = Add(m_SystemAtlases[i].firstSystemId, -int64_t(n));
        // Terrains inside the removed systems go, later ones shift and earlier ones stay. The
        // index advances only when nothing was erased, because erasing moves the next terrain into
        // the current slot.
        for (size_t i = 0; i < m_TerrainChunks.size();)
        {
            EnlightenTerrainChunksInformation& t = m_TerrainChunks[i];
            if (t.firstSystemId >= int32_t(s0) && t.firstSystemId < int32_t(s0 + n))
            {
                m_TerrainChunks.erase(m_TerrainChunks.begin() + i);
                continue;
            }
            if (t.firstSystemId >= int32_t(s0 + n))
                t.firstSystemId = Add(t.firstSystemId, -int64_t(n));
            ++i;
        }
        // The threshold is in the old numbering. Removing atlases 2 and 3 gives offset -2 and
        // threshold 4, so a renderer on atlas 4 moves to 2.
        if (rangesFollow)
            shift = MakeLightmapIndexShift(-int32_t(atlasesRemoved), uint32_t(amax) + 1u);
    }
    // Handled apart from the systems, so a scene that has only probe sets is cut out as well.
    const size_t p0 = std::min(size_t(std::max(range.secondFirst, 0)), m_Probesets.size());
    const size_t m = std::min(size_t(std::max(range.secondCount, 0)), m_Probesets.size() - p0);
    if (m > 0)
        EraseRange(m_Probesets, p0, m);
    // Only later ranges move, which is why the ranges must stay in array order. A range with a
    // zero count owns no slice, so its start is left alone.
    for (size_t i = rangeIndex; i < m_SceneRanges.size(); ++i)
    {
        if (m_SceneRanges[i].count > 0)
            m_SceneRanges[i].first = Add(m_SceneRanges[i].first, -int64_t(n));
        if (m_SceneRanges[i].secondCount > 0)
            m_SceneRanges[i].secondFirst = Add(m_SceneRanges[i].secondFirst, -int64_t(m));
    }
    // Erasing changed the renderer positions, and an ID hidden as a duplicate may now be the first
    // of its kind.
    RebuildRendererIndex();
    return shift;
}

#pragma once
// The scene's realtime-GI mapping, part of the lightmap settings: which renderers
// each precomputed solver system covers and where they sit in its realtime
// lightmap, which systems share an atlas, how terrains were split into chunks and
// the scene's probe sets. Merged when scenes load additively, cut out again when
// they unload. Indices come from files: every lookup bounds them first.
#include <cstdint>
#include <utility>
#include <vector>

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Utilities/Hash128.h"

class BaseRenderer;

// Which slices of the merged arrays one open scene owns. The lightmap ranges use
// only the first pair.
struct SceneRange
{
    int32_t sceneHandle = 0;
    int32_t first = 0;
    int32_t count = 0;
    int32_t secondFirst = 0;
    int32_t secondCount = 0;
};

// A 64-bit index shift: signed offset in the upper half, threshold in the lower.
// Indices from the threshold up to 0xFFFD get the offset added.
typedef uint64_t LightmapIndexShift;
const LightmapIndexShift kNoLightmapIndexShift = 0xFFFFFFFFu;
inline LightmapIndexShift MakeLightmapIndexShift(int32_t offset, uint32_t threshold)
{
    return (uint64_t(uint32_t(offset)) << 32) | threshold;
}

struct EnlightenRendererInformation
{
    PPtr<Object> renderer;
    Vector4f dynamicLightmapSTInSystem{1.0f, 1.0f, 0.0f, 0.0f};
    int32_t systemId = 0;
    Hash128 instanceHash;
    static const char* GetTypeString() { return "EnlightenRendererInformation"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

struct EnlightenSystemInformation
{
    uint32_t rendererIndex = 0;
    uint32_t rendererSize = 0;
    int32_t atlasIndex = 0;
    int32_t atlasOffsetX = 0;
    int32_t atlasOffsetY = 0;
    Hash128 inputSystemHash;
    Hash128 radiositySystemHash;
    static const char* GetTypeString() { return "EnlightenSystemInformation"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

struct EnlightenSystemAtlasInformation
{
    int32_t atlasSize = 0;
    Hash128 atlasHash;
    int32_t firstSystemId = 0;
    static const char* GetTypeString() { return "EnlightenSystemAtlasInformation"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

struct EnlightenTerrainChunksInformation
{
    int32_t firstSystemId = 0;
    int32_t numChunksInX = 0;
    int32_t numChunksInY = 0;
    static const char* GetTypeString() { return "EnlightenTerrainChunksInformation"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

class EnlightenSceneMapping
{
public:
    EnlightenSceneMapping();

    static const char* GetTypeString() { return "EnlightenSceneMapping"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

    // Lookups (the GI runtime's).
    const EnlightenRendererInformation* GetSystemRenderers(int32_t systemIndex) const;
    int32_t GetSystemRendererCount(int32_t systemIndex) const;
    const EnlightenRendererInformation* GetRendererInformation(int32_t rendererInstanceID) const;
    Hash128 GetRendererInputSystemHash(int32_t rendererInstanceID) const;
    void GetRadiositySystemHashes(std::vector<Hash128>& out) const;
    void GetProbesetHashes(std::vector<Hash128>& out) const;
    int32_t FindSystemIndex(const Hash128& inputSystemHash) const;
    const EnlightenSystemInformation* FindSystem(const Hash128& inputSystemHash) const;
    const EnlightenSystemAtlasInformation* GetSystemAtlas(const EnlightenSystemInformation* system) const;
    const EnlightenSystemAtlasInformation* FindSystemAtlas(const Hash128& inputSystemHash) const;
    bool GetTerrainChunkCountsForSystem(const Hash128& inputSystemHash, int32_t& numX, int32_t& numY) const;
    bool GetTerrainChunkInfoForRenderer(int32_t rendererInstanceID, int32_t& firstSystem, int32_t& numX, int32_t& numY) const;
    bool GetTerrainChunkScaleOffset(int32_t rendererInstanceID, const Hash128& inputSystemHash, Vector4f& scaleOffset) const;
    // The entry's scale and offset, made relative to the renderer's own realtime
    // lightmap scale and offset when it has them (null: the entry's as stored).
    static Vector4f GetRendererDynamicLightmapST(const Vector4f* rendererScaleOffset, const EnlightenRendererInformation& entry);

    // Changes.
    void ResetSceneRanges(int32_t sceneHandle);
    void AppendScene(int32_t sceneHandle, const EnlightenSceneMapping& other);
    // Cuts the scene of range k out; the realtime lightmap index shift for the
    // renderers of the other scenes.
    LightmapIndexShift RemoveScene(size_t rangeIndex);
    void RebuildRendererIndex();
    // The first range of a scene, -1 when none.
    int32_t FindSceneRange(int32_t sceneHandle) const;

    dynamic_array<EnlightenRendererInformation>& GetRenderers() { return m_Renderers; }
    dynamic_array<EnlightenSystemInformation>& GetSystems() { return m_Systems; }
    dynamic_array<Hash128>& GetProbesets() { return m_Probesets; }
    dynamic_array<EnlightenSystemAtlasInformation>& GetSystemAtlases() { return m_SystemAtlases; }
    dynamic_array<EnlightenTerrainChunksInformation>& GetTerrainChunks() { return m_TerrainChunks; }
    dynamic_array<SceneRange>& GetSceneRanges() { return m_SceneRanges; }
    const dynamic_array<EnlightenRendererInformation>& GetRenderers() const { return m_Renderers; }
    const dynamic_array<EnlightenSystemInformation>& GetSystems() const { return m_Systems; }
    const dynamic_array<Hash128>& GetProbesets() const { return m_Probesets; }
    const dynamic_array<EnlightenSystemAtlasInformation>& GetSystemAtlases() const { return m_SystemAtlases; }
    const dynamic_array<EnlightenTerrainChunksInformation>& GetTerrainChunks() const { return m_TerrainChunks; }
    const dynamic_array<SceneRange>& GetSceneRanges() const { return m_SceneRanges; }
    bool IsEmpty() const { return m_Systems.empty() && m_Probesets.empty(); }

private:
    // The terrain whose first system's first renderer is this object, -1 when none.
    int32_t FindTerrainOfRenderer(int32_t rendererInstanceID) const;

    dynamic_array<EnlightenRendererInformation> m_Renderers;
    dynamic_array<EnlightenSystemInformation> m_Systems;
    dynamic_array<Hash128> m_Probesets;
    dynamic_array<SceneRange> m_SceneRanges;
    dynamic_array<EnlightenSystemAtlasInformation> m_SystemAtlases;
    dynamic_array<EnlightenTerrainChunksInformation> m_TerrainChunks;
    std::vector<std::pair<int32_t, int32_t>> m_RendererIndex;
};

#pragma once
// A GI system for the runtime manager's tests: the closed cube of the solver's
// box scene (floor, ceiling, left, right, back, front), its 6 x 4 output one
// 2 x 2 block per face, its albedo one texel per face, written as the six data
// files of a system; and the scene mapping that places systems in atlases.
#include <array>
#include <cstring>
#include <vector>

#include "Platform/Enlighten/Tests/BoxScene.h"
#include "Runtime/GI/GISystemBuilder.h"
#include "Runtime/Graphics/EnlightenSceneMapping.h"

namespace room_scene
{
constexpr int32_t kOutputWidth = 6;
constexpr int32_t kOutputHeight = 4;

// The face a texel of the output shows.
inline int32_t FaceOfTexel(int32_t x, int32_t y)
{
    return x / 2 + 3 * (y / 2);
}

// The instance hash of the renderer whose material covers a face; a mapping's
// renderer is the floor's.
inline Hash128 FaceInstance(int32_t face)
{
    return Hash128(uint64_t(face) + 1, 0x55);
}

// The input system hash the mapping gives a system: its identifier in the solver.
inline Hash128 InputHashOf(const Hash128& hash)
{
    return Hash128(hash.hashData.u64[0] + 0x100, 7);
}

inline Geo::GeoGuid IdOf(const Hash128& hash)
{
    const Hash128 input = InputHashOf(hash);
    return Geo::GeoGuid {input.hashData.u64[0], input.hashData.u64[1]};
}

// Albedo as 8-bit RGB per face; the system's identifier fills its core's first 16 bytes.
inline bool WriteRoom(const core::string& folder, const Hash128& hash, const std::array<std::array<uint8_t, 3>, 6>& faces)
{
    const Geo::GeoGuid id = IdOf(hash);
    Enlighten::ClusterGraph graph = box_scene::Graph();
    graph.outputWidth = kOutputWidth;
    graph.outputHeight = kOutputHeight;
    graph.texelCluster.clear();
    for (int32_t y = 0; y < kOutputHeight; ++y)
        for (int32_t x = 0; x < kOutputWidth; ++x)
            graph.texelCluster.push_back(FaceOfTexel(x, y));

    GISystemSource source;
    source.id = id;
    source.graph = graph;
    for (int32_t face = 0; face < 6; ++face)
    {
        const auto& rgb = faces[size_t(face)];
        source.albedo.push_back(uint32_t(rgb[0]) | uint32_t(rgb[1]) << 8 | uint32_t(rgb[2]) << 16 | 0xFF000000u);
        source.albedoClusters.push_back(face);
        // Each face its own material, of the renderer instance FaceInstance(face).
        source.clusterMaterials.push_back(face);
        source.materialInstances.push_back(FaceInstance(face));
    }
    GISystemFiles files;
    if (!BuildSystemFiles(source, files))
        return false;
    const bool ok = WriteSystemFiles(folder, hash, files);
    files.Release();
    return ok;
}

struct PlacedSystem
{
    Hash128 hash;
    int32_t atlas;
    int32_t x, y;
};

// Systems in atlases of the given edge length, one renderer each (instance IDs from 1000).
inline EnlightenSceneMapping Mapping(const std::vector<PlacedSystem>& systems, int32_t atlasCount, int32_t atlasSize)
{
    EnlightenSceneMapping mapping;
    for (size_t s = 0; s < systems.size(); ++s)
    {
        EnlightenSystemInformation info;
        info.rendererIndex = uint32_t(s);
        info.rendererSize = 1;
        info.atlasIndex = systems[s].atlas;
        info.atlasOffsetX = systems[s].x;
        info.atlasOffsetY = systems[s].y;
        info.inputSystemHash = InputHashOf(systems[s].hash);
        info.radiositySystemHash = systems[s].hash;
        mapping.GetSystems().push_back(info);
        EnlightenRendererInformation renderer;
        renderer.renderer.SetInstanceID(1000 + int32_t(s));
        renderer.systemId = int32_t(s);
        renderer.instanceHash = FaceInstance(0);
        mapping.GetRenderers().push_back(renderer);
    }
    for (int32_t a = 0; a < atlasCount; ++a)
    {
        EnlightenSystemAtlasInformation atlas;
        atlas.atlasSize = atlasSize;
        atlas.atlasHash = Hash128(0xA71A5 + uint64_t(a), 1);
        atlas.firstSystemId = -1;
        for (size_t s = 0; s < systems.size(); ++s)
            if (systems[s].atlas == a && atlas.firstSystemId < 0)
                atlas.firstSystemId = int32_t(s);
        mapping.GetSystemAtlases().push_back(atlas);
    }
    mapping.RebuildRendererIndex();
    return mapping;
}

// An 88-byte light record: a directional light along the direction the
// quaternion's forward axis gives, the colour times the intensity.
inline std::array<uint8_t, 88> DirectionalRecord(int32_t instanceID, const float quaternion[4], const float rgb[3],
                                                 float intensity)
{
    std::array<uint8_t, 88> record {};
    std::memcpy(&record[0], &instanceID, 4);
    std::memcpy(&record[4], rgb, 12);
    std::memcpy(&record[16], &intensity, 4);
    std::memcpy(&record[20], rgb, 12);
    std::memcpy(&record[32], &intensity, 4);
    std::memcpy(&record[36], quaternion, 16);
    const float range = 10.0f;
    std::memcpy(&record[64], &range, 4);
    record[84] = 0;  // directional
    record[85] = 0;  // real-time
    record[87] = 4;
    return record;
}
}

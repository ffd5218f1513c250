#pragma once
// What the solver reads a system's surface from each frame: the albedo and
// emissive buffers (one RGBA value per cluster) and the dynamic material
// workspace (one entry per material of the system), created in memory the
// caller allocates in the computed sizes; and the system's output texture
// size. The counts come from the precomputed objects: the input workspace's
// main block and the system core's header start with them.
#include <cstddef>
#include <cstdint>

#include "Platform/Enlighten/GeoData.h"

namespace Geo
{
// The first words of a system core's fixed header.
struct RadSystemCoreHeader
{
    uint8_t systemId[16];
    int32_t outputWidth;
    int32_t outputHeight;
    int32_t clusterCount;
    int32_t reserved[5];
};
static_assert(sizeof(RadSystemCoreHeader) == 48);

struct ClusterValueBuffer
{
    uint32_t magic;
    int32_t clusterCount;
    uint32_t reserved[2];
    float values[1][4];  // clusterCount entries
};

struct DynamicMaterialWorkspace
{
    uint32_t magic;
    int32_t materialCount;
    uint32_t reserved[2];
};

// The cluster count an input workspace declares, -1 when damaged: the block
// must hold its whole albedo map, which has a texel for every cluster.
int32_t GetClusterCount(const InputWorkspace& workspace);
// The material count of the material data (one 4-byte index per cluster material).
int32_t GetMaterialCount(const ClusterAlbedoWorkspaceMaterialData& materials);

// 0 when the object is unusable.
size_t CalcAlbedoBufferSize(const InputWorkspace* workspace);
size_t CalcEmissiveBufferSize(const InputWorkspace* workspace);
size_t CalcDynamicMaterialWorkspaceSize(const ClusterAlbedoWorkspaceMaterialData* materials);
ClusterValueBuffer* CreateAlbedoBuffer(const InputWorkspace* workspace, void* memory);
ClusterValueBuffer* CreateEmissiveBuffer(const InputWorkspace* workspace, void* memory);
DynamicMaterialWorkspace* CreateDynamicMaterialWorkspace(const ClusterAlbedoWorkspaceMaterialData* materials, void* memory);

// The input workspace's main block: the cluster count, then the albedo map (a
// width, a height and the cluster of each albedo texel, -1 for none).
bool WriteInputWorkspacePrecomp(int32_t clusterCount, int32_t width, int32_t height, const int32_t* texelClusters,
                                GeoDataBlock& block);
// Each cluster's albedo is the mean of its texels in the RGBA8 image, which
// must have the map's size; false (buffer unchanged) for a damaged map, a
// wrong size or a buffer of another system.
bool InitialiseAlbedoBufferFromTexture(const InputWorkspace* workspace, const void* texels, int32_t width,
                                       int32_t height, int32_t rowBytes, ClusterValueBuffer* buffer);

// A material's entry in the dynamic material workspace: set when the engine
// gives the material an emissive colour of its own.
struct DynamicMaterial
{
    uint32_t dynamic;
    float emissive[4];
    uint32_t reserved[3];
};
static_assert(sizeof(DynamicMaterial) == 32);

// The material data's second block: the 16-byte identifier of each material's
// renderer instance, in material order. -1 when the identifier is not there.
int32_t FindMaterial(const ClusterAlbedoWorkspaceMaterialData& materials, const uint8_t instance[16]);
// Gives the material of the instance this emissive colour (linear RGB and a fourth value).
bool SetMaterialEmissiveColour(DynamicMaterialWorkspace* workspace, const ClusterAlbedoWorkspaceMaterialData* materials,
                               const uint8_t instance[16], const float colour[4]);
// Each cluster's emission: the mean of its texels in the RGBA half-float image
// (through the albedo map, so of the albedo size), or the colour of its
// material when the engine set one. False (buffer unchanged) as for albedo.
bool InitialiseEmissiveBufferFromTexture(const InputWorkspace* workspace, const DynamicMaterialWorkspace* dynamic,
                                         const ClusterAlbedoWorkspaceMaterialData* materials, const void* texels,
                                         int32_t width, int32_t height, int32_t rowBytes, ClusterValueBuffer* buffer);

// The output texture size shifted down by shift; false for a damaged core.
bool GetTextureSize(const RadSystemCore* core, int32_t shift, int32_t& width, int32_t& height);
}

/*
 * Turns textures into one mean colour per cluster for the solver's albedo and emissive input. The
 * caller asks a Calc function for the size, passes memory of that size to the matching Create
 * function, then fills the buffer with an Initialise function. GetClusterCount validates the
 * workspace's map and is the source of the cluster count in these steps. Emissive colours set with
 * SetMaterialEmissiveColour must be in the material workspace before the emissive buffer is
 * initialised, because they replace the texture's means there.
 */
#include "Platform/Enlighten/GeoSolverInput.h"

#include "Platform/Enlighten/GeoHalf.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace Geo
{
namespace
{
constexpr uint32_t kAlbedoMagic = 0x414C4244u;
constexpr uint32_t kEmissiveMagic = 0x454D4953u;
constexpr uint32_t kMaterialMagic = 0x444D4154u;
// Larger systems are split by the precompute.
constexpr int32_t kMaxClusters = 1 << 20;
// At this limit the map takes 16384 x 16384 x 4 + 12 = 1073741836 bytes, which still fits the
// int32_t length of a data block.
constexpr int32_t kMaxOutputSize = 1 << 14;

size_t ClusterBufferSize(int32_t clusters)
{
    // Four floats per cluster, counted from where the values array starts.
    return offsetof(ClusterValueBuffer, values) + size_t(clusters) * 16;
}

ClusterValueBuffer* CreateClusterBuffer(const InputWorkspace* workspace, void* memory, uint32_t magic)
{
    if (workspace == nullptr || memory == nullptr || GetClusterCount(*workspace) < 0)
        return nullptr;
    const int32_t clusters = GetClusterCount(*workspace);
    // Clears the full computed size, so the caller's memory must hold at least what
    // CalcAlbedoBufferSize returns for the same workspace.
    std::memset(memory, 0, ClusterBufferSize(clusters));
    ClusterValueBuffer* buffer = static_cast<ClusterValueBuffer*>(memory);
    buffer->magic = magic;
    buffer->clusterCount = clusters;
    return buffer;
}
}

namespace
{
// A cluster is a 2 x 2 block of output texels and the albedo map has a texel
// for each such block: a map holds no more clusters than texels.
int64_t MostClustersOfMap(int32_t width, int32_t height)
{
    return int64_t(width) * int64_t(height);
}
}

// The block holds three 32-bit words (cluster count, width, height), then one 32-bit cluster index
// per map cell. Returns -1 for a block that is missing, too short or out of range; 0 is a valid
// count.
int32_t GetClusterCount(const InputWorkspace& workspace)
{
    const GeoDataBlock& block = workspace.m_InputWorkspacePrecomp;
    if (block.data == nullptr || block.length < 12)
        return -1;
    int32_t words[3];
    std::memcpy(words, block.data, 12);
    const int32_t count = words[0], width = words[1], height = words[2];
    // The side limits come before the products, so short-circuiting keeps the 64-bit arithmetic
    // from overflowing. A 4 x 2 map needs 12 + 32 = 44 bytes and may have up to 8 clusters; a
    // longer block is accepted.
    if (count < 0 || count > kMaxClusters || width < 0 || height < 0 || width > kMaxOutputSize ||
        height > kMaxOutputSize || int64_t(block.length) < 12 + int64_t(width) * int64_t(height) * 4 ||
        count > MostClustersOfMap(width, height))
        return -1;
    return count;
}

int32_t GetMaterialCount(const ClusterAlbedoWorkspaceMaterialData& materials)
{
    return materials.m_ClusterMaterials.length / 4;
}

// texelClusters must hold width x height entries, row by row. Their values aren't checked here;
// SumTexelsByCluster skips indices outside the cluster range. A 2 x 2 map makes 7 words, or 28
// bytes.
bool WriteInputWorkspacePrecomp(int32_t clusterCount, int32_t width, int32_t height, const int32_t* texelClusters,
                                GeoDataBlock& block)
{
    if (clusterCount < 0 || clusterCount > kMaxClusters || width < 0 || height < 0 || width > kMaxOutputSize ||
        height > kMaxOutputSize || clusterCount > MostClustersOfMap(width, height))
        return false;
    std::vector<int32_t> words = {clusterCount, width, height};
    words.insert(words.end(), texelClusters, texelClusters + size_t(width) * size_t(height));
    return AssignDataBlock(block, words.data(), int32_t(words.size() * 4), 1, 0);
}

namespace
{
// Sums each cluster's texels through the input workspace's albedo map; false
// for a damaged map or a mismatch with the image or the buffer.
template<class Texel, class Read>
bool SumTexelsByCluster(const InputWorkspace* workspace, const void* texels, int32_t width, int32_t height,
                        int32_t rowBytes, const ClusterValueBuffer* buffer, Read texel, std::vector<float>& sums)
{
    if (workspace == nullptr || texels == nullptr || buffer == nullptr)
        return false;
    const GeoDataBlock& block = workspace->m_InputWorkspacePrecomp;
    const int32_t clusters = GetClusterCount(*workspace);
    if (clusters < 0 || buffer->clusterCount != clusters || block.length < 12)
        return false;
    int32_t mapSize[2];
    std::memcpy(mapSize, static_cast<const uint8_t*>(block.data) + 4, 8);
    // The image must match the map's size exactly, since cells and texels are paired by position.
    // Rows may be padded, so rowBytes can exceed the width in bytes but not fall below it.
    if (mapSize[0] != width || mapSize[1] != height || width < 0 || height < 0 ||
        int64_t(rowBytes) < int64_t(width) * int64_t(sizeof(Texel)) ||
        int64_t(block.length) < 12 + int64_t(width) * int64_t(height) * 4)
        return false;
    const uint8_t* map = static_cast<const uint8_t*>(block.data) + 12;
    // Each cluster gets four floats: three colour sums and, in the fourth, the number of texels
    // added.
    sums.assign(size_t(clusters) * 4, 0.0f);
    for (int32_t y = 0; y < height; ++y)
    {
        const uint8_t* row = static_cast<const uint8_t*>(texels) + size_t(y) * size_t(rowBytes);
        for (int32_t x = 0; x < width; ++x)
        {
            int32_t cluster;
            std::memcpy(&cluster, map + (size_t(y) * size_t(width) + size_t(x)) * 4, 4);
            // A cell with an index such as -1 belongs to no cluster, and its texel adds nothing.
            if (cluster < 0 || cluster >= clusters)
                continue;
            Texel value;
            std::memcpy(&value, row + size_t(x) * sizeof(Texel), sizeof(Texel));
            float* sum = &sums[size_t(cluster) * 4];
            for (int c = 0; c < 3; ++c)
                sum[c] += texel(value, c);
            sum[3] += 1.0f;
        }
    }
    return true;
}

float* ValueOf(ClusterValueBuffer* buffer, int32_t cluster)
{
    return &buffer->values[0][0] + size_t(cluster) * 4;
}

void StoreMeans(const std::vector<float>& sums, ClusterValueBuffer* buffer)
{
    for (int32_t i = 0; i < buffer->clusterCount; ++i)
    {
        const float* sum = &sums[size_t(i) * 4];
        float* value = ValueOf(buffer, i);
        // A cluster without texels becomes black instead of dividing 0 by 0. Otherwise a sum of
        // 1.5 over 3 texels gives 0.5.
        for (int c = 0; c < 3; ++c)
            value[c] = sum[3] > 0.0f ? sum[c] / sum[3] : 0.0f;
        value[3] = 1.0f;
    }
}

struct Rgba8
{
    uint8_t c[4];
};

struct RgbaHalf
{
    uint16_t c[4];
};
}

// Expects four bytes per texel and scales the first three to 0..1, so 51 becomes 0.2; the fourth
// is ignored. On failure the buffer is left as it was.
bool InitialiseAlbedoBufferFromTexture(const InputWorkspace* workspace, const void* texels, int32_t width,
                                       int32_t height, int32_t rowBytes, ClusterValueBuffer* buffer)
{
    std::vector<float> sums;
    if (!SumTexelsByCluster<Rgba8>(workspace, texels, width, height, rowBytes, buffer,
                            [](const Rgba8& t, int c) { return float(t.c[c]) / 255.0f; }, sums))
        return false;
    StoreMeans(sums, buffer);
    return true;
}

int32_t FindMaterial(const ClusterAlbedoWorkspaceMaterialData& materials, const uint8_t instance[16])
{
    const GeoDataBlock& guids = materials.m_MaterialGuids;
    // Bounded by both blocks, so a returned index is valid in either. Identifiers are 16 bytes
    // each, and the first match wins.
    const int32_t count = std::min(GetMaterialCount(materials), guids.data != nullptr ? guids.length / 16 : 0);
    for (int32_t i = 0; i < count; ++i)
        if (std::memcmp(static_cast<const uint8_t*>(guids.data) + size_t(i) * 16, instance, 16) == 0)
            return i;
    return -1;
}

bool SetMaterialEmissiveColour(DynamicMaterialWorkspace* workspace, const ClusterAlbedoWorkspaceMaterialData* materials,
                               const uint8_t instance[16], const float colour[4])
{
    if (workspace == nullptr || materials == nullptr || workspace->magic != kMaterialMagic)
        return false;
    const int32_t index = FindMaterial(*materials, instance);
    // The workspace's own count is checked too, because it may have been created from different
    // material data.
    if (index < 0 || index >= workspace->materialCount)
        return false;
    // The entries lie directly behind the workspace struct in the same allocation.
    DynamicMaterial* entries = reinterpret_cast<DynamicMaterial*>(workspace + 1);
    entries[index].dynamic = 1;
    std::copy(colour, colour + 4, entries[index].emissive);
    return true;
}

bool InitialiseEmissiveBufferFromTexture(const InputWorkspace* workspace, const DynamicMaterialWorkspace* dynamic,
                                         const ClusterAlbedoWorkspaceMaterialData* materials, const void* texels,
                                         int32_t width, int32_t height, int32_t rowBytes, ClusterValueBuffer* buffer)
{
    std::vector<float> sums;
    if (dynamic == nullptr || materials == nullptr || dynamic->magic != kMaterialMagic ||
        !SumTexelsByCluster<RgbaHalf>(workspace, texels, width, height, rowBytes, buffer,
                            [](const RgbaHalf& t, int c) { return HalfToFloat(t.c[c]); }, sums))
        return false;
    // The texture's means go in first, so clusters that no dynamic material overrides keep them.
    StoreMeans(sums, buffer);
    const DynamicMaterial* entries = reinterpret_cast<const DynamicMaterial*>(dynamic + 1);
    const GeoDataBlock& clusterMaterials = materials->m_ClusterMaterials;
    // Clusters past the end of the material map also keep their means: with 10 clusters and a
    // 32-byte map, just the first 8 are looked up.
    const int32_t mapped = std::min(buffer->clusterCount, clusterMaterials.data != nullptr ? clusterMaterials.length / 4 : 0);
    for (int32_t i = 0; i < mapped; ++i)
    {
        int32_t material;
        std::memcpy(&material, static_cast<const uint8_t*>(clusterMaterials.data) + size_t(i) * 4, 4);
        if (material < 0 || material >= dynamic->materialCount || entries[material].dynamic == 0)
            continue;
        float* value = ValueOf(buffer, i);
        // Negative, infinite and NaN components become 0 here, as SetMaterialEmissiveColour stores
        // colours unchecked. The fourth value stays 1 from StoreMeans.
        for (int c = 0; c < 3; ++c)
            value[c] = std::isfinite(entries[material].emissive[c]) ? std::max(entries[material].emissive[c], 0.0f) : 0.0f;
    }
    return true;
}

// Returns 0 when the workspace is null or its map is refused, the same cases in which
// CreateClusterBuffer returns null.
size_t CalcAlbedoBufferSize(const InputWorkspace* workspace)
{
    return workspace != nullptr && GetClusterCount(*workspace) >= 0 ? ClusterBufferSize(GetClusterCount(*workspace)) : 0;
}

size_t CalcEmissiveBufferSize(const InputWorkspace* workspace)
{
    return CalcAlbedoBufferSize(workspace);
}

size_t CalcDynamicMaterialWorkspaceSize(const ClusterAlbedoWorkspaceMaterialData* materials)
{
    // The 32 must equal sizeof(DynamicMaterial), because the entries are indexed through that
    // type.
    return materials != nullptr ? sizeof(DynamicMaterialWorkspace) + size_t(GetMaterialCount(*materials)) * 32 : 0;
}

ClusterValueBuffer* CreateAlbedoBuffer(const InputWorkspace* workspace, void* memory)
{
    return CreateClusterBuffer(workspace, memory, kAlbedoMagic);
}

ClusterValueBuffer* CreateEmissiveBuffer(const InputWorkspace* workspace, void* memory)
{
    return CreateClusterBuffer(workspace, memory, kEmissiveMagic);
}

DynamicMaterialWorkspace* CreateDynamicMaterialWorkspace(const ClusterAlbedoWorkspaceMaterialData* materials, void* memory)
{
    if (materials == nullptr || memory == nullptr)
        return nullptr;
    // Zeroing clears the dynamic flags, so no material overrides the texture until its colour is
    // set.
    std::memset(memory, 0, CalcDynamicMaterialWorkspaceSize(materials));
    DynamicMaterialWorkspace* workspace = static_cast<DynamicMaterialWorkspace*>(memory);
    workspace->magic = kMaterialMagic;
    workspace->materialCount = GetMaterialCount(*materials);
    return workspace;
}

// Each shift step halves the size and rounds down: 100 with shift 3 gives 12, and 4 gives 0. On
// failure width and height are left untouched.
bool GetTextureSize(const RadSystemCore* core, int32_t shift, int32_t& width, int32_t& height)
{
    if (core == nullptr || shift < 0 || shift > 30)
        return false;
    RadSystemCoreHeader header;
    std::memcpy(&header, core->header, sizeof(header));
    if (header.outputWidth < 0 || header.outputHeight < 0 || header.outputWidth > kMaxOutputSize ||
        header.outputHeight > kMaxOutputSize)
        return false;
    width = header.outputWidth >> shift;
    height = header.outputHeight >> shift;
    return true;
}
}

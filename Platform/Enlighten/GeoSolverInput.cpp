#include "Platform/Enlighten/GeoSolverInput.h"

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
constexpr int32_t kMaxOutputSize = 1 << 14;

size_t ClusterBufferSize(int32_t clusters)
{
    return offsetof(ClusterValueBuffer, values) + size_t(clusters) * 16;
}

ClusterValueBuffer* CreateClusterBuffer(const InputWorkspace* workspace, void* memory, uint32_t magic)
{
    if (workspace == nullptr || memory == nullptr || GetClusterCount(*workspace) < 0)
        return nullptr;
    const int32_t clusters = GetClusterCount(*workspace);
    std::memset(memory, 0, ClusterBufferSize(clusters));
    ClusterValueBuffer* buffer = static_cast<ClusterValueBuffer*>(memory);
    buffer->magic = magic;
    buffer->clusterCount = clusters;
    return buffer;
}
}

int32_t GetClusterCount(const InputWorkspace& workspace)
{
    const GeoDataBlock& block = workspace.m_InputWorkspacePrecomp;
    if (block.data == nullptr || block.length < 4)
        return -1;
    int32_t count;
    std::memcpy(&count, block.data, 4);
    return count >= 0 && count <= kMaxClusters ? count : -1;
}

int32_t GetMaterialCount(const ClusterAlbedoWorkspaceMaterialData& materials)
{
    return materials.m_ClusterMaterials.length / 4;
}

bool WriteInputWorkspacePrecomp(int32_t clusterCount, int32_t width, int32_t height, const int32_t* texelClusters,
                                GeoDataBlock& block)
{
    if (clusterCount < 0 || clusterCount > kMaxClusters || width < 0 || height < 0 || width > kMaxOutputSize ||
        height > kMaxOutputSize)
        return false;
    std::vector<int32_t> words = {clusterCount, width, height};
    words.insert(words.end(), texelClusters, texelClusters + size_t(width) * size_t(height));
    return AssignDataBlock(block, words.data(), int32_t(words.size() * 4), 1, 0);
}

bool InitialiseAlbedoBufferFromTexture(const InputWorkspace* workspace, const void* texels, int32_t width,
                                       int32_t height, int32_t rowBytes, ClusterValueBuffer* buffer)
{
    if (workspace == nullptr || texels == nullptr || buffer == nullptr)
        return false;
    const GeoDataBlock& block = workspace->m_InputWorkspacePrecomp;
    const int32_t clusters = GetClusterCount(*workspace);
    if (clusters < 0 || buffer->clusterCount != clusters || block.length < 12)
        return false;
    int32_t mapSize[2];
    std::memcpy(mapSize, static_cast<const uint8_t*>(block.data) + 4, 8);
    if (mapSize[0] != width || mapSize[1] != height || width < 0 || height < 0 || rowBytes < width * 4 ||
        int64_t(block.length) < 12 + int64_t(width) * int64_t(height) * 4)
        return false;
    const int32_t* map = reinterpret_cast<const int32_t*>(static_cast<const uint8_t*>(block.data) + 12);
    std::vector<float> sums(size_t(clusters) * 4, 0.0f);
    for (int32_t y = 0; y < height; ++y)
    {
        const uint8_t* row = static_cast<const uint8_t*>(texels) + size_t(y) * size_t(rowBytes);
        for (int32_t x = 0; x < width; ++x)
        {
            int32_t cluster;
            std::memcpy(&cluster, map + size_t(y) * size_t(width) + size_t(x), 4);
            if (cluster < 0 || cluster >= clusters)
                continue;
            float* sum = &sums[size_t(cluster) * 4];
            for (int c = 0; c < 3; ++c)
                sum[c] += float(row[x * 4 + c]) / 255.0f;
            sum[3] += 1.0f;
        }
    }
    for (int32_t i = 0; i < clusters; ++i)
    {
        const float* sum = &sums[size_t(i) * 4];
        float* value = &buffer->values[0][0] + size_t(i) * 4;
        for (int c = 0; c < 3; ++c)
            value[c] = sum[3] > 0.0f ? sum[c] / sum[3] : 0.0f;
        value[3] = 1.0f;
    }
    return true;
}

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
    std::memset(memory, 0, CalcDynamicMaterialWorkspaceSize(materials));
    DynamicMaterialWorkspace* workspace = static_cast<DynamicMaterialWorkspace*>(memory);
    workspace->magic = kMaterialMagic;
    workspace->materialCount = GetMaterialCount(*materials);
    return workspace;
}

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

#include "Platform/Enlighten/GeoSolverInput.h"

#include <cstring>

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

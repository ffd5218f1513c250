/*
 * Turns one system's precompute into the objects its data files are written from. The source is
 * checked first, before anything is allocated. The objects are then filled one after another, with
 * one running success flag that stops further filling after a failure. One exit at the end either
 * releases the partial set or hands the full set to the caller, so a failed build leaves the
 * caller's record as it was.
 */
#include "Runtime/GI/GISystemBuilder.h"

#include <cstring>

#include "Platform/Enlighten/GeoSolverInput.h"
#include "Runtime/GI/ChartMask.h"

bool BuildSystemFiles(const GISystemSource& source, GISystemFiles& files)
{
    const Enlighten::ClusterGraph& graph = source.graph;
    const int32_t width = graph.outputWidth / 2, height = graph.outputHeight / 2;
    std::vector<uint8_t> bytes;
    // One albedo texel stands for 2 x 2 output texels: a 64 x 32 output needs 32 x 16 = 512
    // colours and 512 cluster entries. The copies further down rely on these sizes.
    if (!Enlighten::WriteClusterGraph(graph, bytes) || source.albedo.size() != size_t(width) * size_t(height) ||
        source.albedoClusters.size() != source.albedo.size())
        return false;

    GISystemFiles made;
    Geo::RadSystemCoreHeader header {};
    std::memcpy(header.systemId, &source.id.a, 8);
    std::memcpy(header.systemId + 8, &source.id.b, 8);
    header.outputWidth = graph.outputWidth;
    header.outputHeight = graph.outputHeight;
    header.clusterCount = graph.GetClusterCount();
    made.systemCore = Geo::CreateRadSystemCore();
    std::memcpy(made.systemCore->header, &header, sizeof(header));
    // Block lengths are in bytes, here and below: 4 per material index, 16 per instance hash.
    bool ok = Geo::AssignDataBlock(made.systemCore->m_RadiosityPrecomp, bytes.data(), int32_t(bytes.size()), 1, 0);

    made.inputWorkspace = Geo::CreateInputWorkspace();
    std::memcpy(made.inputWorkspace->systemId, header.systemId, 16);
    ok = ok && Geo::WriteInputWorkspacePrecomp(graph.GetClusterCount(), width, height, source.albedoClusters.data(),
                                               made.inputWorkspace->m_InputWorkspacePrecomp);

    // Visibility is folded into the form factors: the block only marks the system as precomputed.
    made.visibility = Geo::CreateVisibilityData();
    const uint32_t clusters = uint32_t(graph.GetClusterCount());
    ok = ok && Geo::AssignDataBlock(*made.visibility, &clusters, 4, 0, 0);

    made.albedoTexture = new Geo::GeoRGBXTexture();
    ok = ok && made.albedoTexture->Create(width, height);
    if (ok && !source.albedo.empty())
        std::memcpy(made.albedoTexture->GetTexels(), source.albedo.data(), source.albedo.size() * 4);

    // One chart per cluster: dilation never mixes two clusters' texels.
    made.chartMask = ChartMask::Create(width, height);
    ok = ok && made.chartMask != nullptr;
    if (ok && !source.albedoClusters.empty())
        std::memcpy(made.chartMask->data, source.albedoClusters.data(), source.albedoClusters.size() * 4);

    made.materialData = Geo::CreateClusterAlbedoWorkspaceMaterialData();
    std::memcpy(made.materialData->systemId, header.systemId, 16);
    std::vector<int32_t> materials = source.clusterMaterials;
    // Without materials each cluster gets index 0, and the single default hash added below is the
    // entry it refers to.
    if (materials.empty())
        materials.assign(size_t(graph.GetClusterCount()), 0);
    std::vector<Hash128> instances = source.materialInstances;
    if (instances.empty())
        instances.push_back(Hash128());
    ok = ok && materials.size() == size_t(graph.GetClusterCount()) &&
         Geo::AssignDataBlock(made.materialData->m_ClusterMaterials, materials.data(), int32_t(materials.size() * 4),
                              8, 0) &&
         Geo::AssignDataBlock(made.materialData->m_MaterialGuids, instances.data(), int32_t(instances.size() * 16), 9,
                              0);
    if (!ok)
    {
        made.Release();
        return false;
    }
    files = made;
    return true;
}

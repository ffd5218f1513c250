#pragma once
// The data files of one GI system made from its precompute: the cluster graph
// (clusters, form factors, the cluster of each output texel) and the surface
// colour of each albedo texel. The albedo is half the output size in each
// direction, as the runtime reads it.
#include <cstdint>
#include <vector>

#include "Platform/Enlighten/ClusterGraph.h"
#include "Platform/Enlighten/GeoMemory.h"
#include "Runtime/GI/HashFile.h"

struct GISystemSource
{
    Geo::GeoGuid id;
    Enlighten::ClusterGraph graph;
    // (outputWidth / 2) x (outputHeight / 2) each: RGBA8 colours and their clusters (-1 none).
    std::vector<uint32_t> albedo;
    std::vector<int32_t> albedoClusters;
    // The material of each cluster and each material's renderer instance
    // (its instance hash in the scene mapping); empty: one material for all.
    std::vector<int32_t> clusterMaterials;
    std::vector<Hash128> materialInstances;
};

// The six objects of the system's files; false (nothing made) for a graph the
// solver would refuse or albedo of the wrong size.
bool BuildSystemFiles(const GISystemSource& source, GISystemFiles& files);

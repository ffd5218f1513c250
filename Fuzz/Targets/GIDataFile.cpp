// The GI data files of a scene: the first byte picks the kind (input workspace,
// visibility, system core, RGBX texture, chart mask, material data, probe-set
// core, probe positions), the rest is the file read through the kit's readers.
#include <cstring>
#include <vector>

#include "Fuzz/FuzzTarget.h"
#include "Platform/Enlighten/GeoData.h"
#include "Runtime/GI/ChartMask.h"
#include "Runtime/GI/HashFile.h"

// Feeds one input to one of eight GI readers and frees what came back; there is no comparison of
// results, so a failure shows only as a crash or a memory checker's report. The kind is the first
// byte modulo 8, so 13 selects case 5, and the bytes after it form the stream, which is empty for
// a one-byte input. The seeds run the matching writers over small objects and put the same kind
// number in front, so the case numbers and the seeds' numbers must change together.
SEDGE_FUZZ_TARGET(GIDataFile)
{
    if (size < 1)
        return 0;
    Geo::MemoryStream stream(data + 1, size - 1);
    switch (data[0] % 8)
    {
        case 0: Geo::Release(Geo::ReadInputWorkspace(stream, Geo::kReadAllBlocks)); break;
        case 1: Geo::Release(Geo::ReadVisibilityData(stream)); break;
        case 2: Geo::Release(Geo::ReadRadSystemCore(stream, Geo::kRadSystemCoreRuntimeMask)); break;
        case 3:
        {
            Geo::GeoRGBXTexture texture;
            // Indexes the last texel to show that the storage is as large as the accepted size
            // claims; 3 by 2 gives index 5. Both sizes must be above zero, or the unsigned
            // subtraction would wrap.
            if (texture.Read(stream) && texture.GetWidth() > 0 && texture.GetHeight() > 0)
                (void)texture.GetTexels()[size_t(texture.GetWidth()) * size_t(texture.GetHeight()) - 1];
            break;
        }
        case 4:
        {
            ChartMask* mask = ChartMask::Create(0, 0);
            if (mask->Read(stream) && mask->width > 0)
                (void)mask->data[size_t(mask->width) * size_t(mask->height) - 1];
            // Reached whether or not the read succeeded, since the mask was created before it.
            ChartMask::Destroy(mask);
            break;
        }
        case 5: Geo::Release(Geo::ReadClusterAlbedoWorkspaceMaterialData(stream)); break;
        case 6: Geo::Release(Geo::ReadRadProbeSetCore(stream, Geo::kReadAllBlocks)); break;
        // Only remainder 7 gets here. The positions are a local, so no release call follows.
        default:
        {
            ProbeSetPositions positions(kMemDynamicArray);
            ReadProbePositions(stream, positions);
            break;
        }
    }
    return 0;
}

SEDGE_FUZZ_SEEDS(GIDataFile)
{
    // The kind must be the switch case whose reader matches the writer that filled the stream.
    auto emit = [&](const char* name, uint8_t kind, const Geo::MemoryStream& stream) {
        std::vector<uint8_t> bytes(1, kind);
        bytes.insert(bytes.end(), stream.Written().begin(), stream.Written().end());
        write(name, bytes.data(), bytes.size());
    };
    // Ten counting bytes, then thirty zeros. No length passed to fill may exceed these 40.
    const uint8_t payload[40] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    auto fill = [&](Geo::GeoDataBlock& block, int32_t length) { Geo::AssignDataBlock(block, payload, length, 3, 5); };
    {
        Geo::InputWorkspace* object = Geo::CreateInputWorkspace();
        fill(object->m_InputWorkspacePrecomp, 40);
        fill(object->m_ProjectedPointData, 7);
        Geo::MemoryStream s;
        Geo::WriteInputWorkspace(s, *object);
        emit("input-workspace", 0, s);
        Geo::Release(object);
    }
    {
        Geo::GeoDataBlock block {};
        // This block has no owning object, so it is freed by itself below instead of through
        // Release.
        fill(block, 33);
        Geo::MemoryStream s;
        Geo::WriteVisibilityData(s, block);
        emit("visibility", 1, s);
        Geo::FreeDataBlock(block);
    }
    {
        Geo::RadSystemCore* object = Geo::CreateRadSystemCore();
        fill(object->m_RadiosityPrecomp, 16);
        fill(object->m_Block8, 5);
        fill(object->m_Block4, 40);
        Geo::MemoryStream s;
        Geo::WriteRadSystemCore(s, *object);
        emit("system-core", 2, s);
        Geo::Release(object);
    }
    {
        Geo::GeoRGBXTexture texture;
        texture.Create(3, 2);
        Geo::MemoryStream s;
        texture.Write(s);
        emit("rgbx-texture", 3, s);
    }
    {
        ChartMask* mask = ChartMask::Create(4, 3);
        Geo::MemoryStream s;
        mask->Write(s);
        emit("chart-mask", 4, s);
        ChartMask::Destroy(mask);
    }
    {
        Geo::ClusterAlbedoWorkspaceMaterialData* object = Geo::CreateClusterAlbedoWorkspaceMaterialData();
        fill(object->m_ClusterMaterials, 24);
        fill(object->m_MaterialGuids, 16);
        Geo::MemoryStream s;
        Geo::WriteClusterAlbedoWorkspaceMaterialData(s, *object);
        emit("material-data", 5, s);
        Geo::Release(object);
    }
    {
        Geo::RadProbeSetCore* object = Geo::CreateRadProbeSetCore();
        fill(object->m_ProbeSetPrecomp, 40);
        fill(object->m_InterpolationData, 8);
        Geo::MemoryStream s;
        Geo::WriteRadProbeSetCore(s, *object);
        emit("probe-set-core", 6, s);
        Geo::Release(object);
    }
    {
        // Two entries, with different fourth components.
        ProbeSetPositions positions(kMemDynamicArray);
        positions.push_back(Vector4f(1.0f, 2.0f, 3.0f, 0.0f));
        positions.push_back(Vector4f(-1.0f, 0.5f, 3.0f, 1.0f));
        Geo::MemoryStream s;
        WriteProbePositions(s, positions);
        emit("probe-positions", 7, s);
    }
}

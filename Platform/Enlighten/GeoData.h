#pragma once
// The GI kit's precomputed data objects as stored in its files: a magic and a
// version per kind, the object's fixed header, then its data blocks. A block
// is its content type, its solver variant, a signed length and the bytes.
// Readers return null for a wrong magic or version and for damaged data, and
// never allocate more than the stream still holds.
#include <cstddef>
#include <cstdint>

#include "Platform/Enlighten/GeoStream.h"

namespace Geo
{
constexpr uint32_t kDataMagic = 0xAD105174u;
constexpr uint32_t kInputWorkspaceVersion = 17;
constexpr uint32_t kRadSystemCoreVersion = 37;
constexpr uint32_t kClusterAlbedoVersion = 12;
constexpr uint32_t kRadProbeSetCoreVersion = 40;

struct GeoDataBlock
{
    void* data;  // 16-byte aligned; null when empty
    int32_t length;
    uint16_t contentType;
    uint16_t variant;
};
static_assert(sizeof(GeoDataBlock) == 16);

void FreeDataBlock(GeoDataBlock& block);
// Sets the block to a copy of the bytes.
bool AssignDataBlock(GeoDataBlock& block, const void* data, int32_t length, uint16_t contentType, uint16_t variant);

struct InputWorkspace
{
    uint8_t systemId[16];
    GeoDataBlock m_InputWorkspacePrecomp;
    GeoDataBlock m_ProjectedPointData;  // selector bit 2
    GeoDataBlock m_Block8;
    GeoDataBlock m_Block16;
};
static_assert(sizeof(InputWorkspace) == 80);

struct RadSystemCore
{
    uint8_t header[48];
    GeoDataBlock m_RadiosityPrecomp;
    GeoDataBlock m_Block8;
    GeoDataBlock m_Block4;
    GeoDataBlock m_Block1;
};
static_assert(sizeof(RadSystemCore) == 112);

struct alignas(16) RadProbeSetCore
{
    uint8_t header[192];
    GeoDataBlock m_ProbeSetPrecomp;        // 1
    GeoDataBlock m_EntireProbeSetPrecomp;  // 8
    GeoDataBlock m_InterpolationData;      // 2
    GeoDataBlock m_Block4;
    GeoDataBlock m_ProbeSetDebugData;      // 16
};
static_assert(sizeof(RadProbeSetCore) == 272);

struct ClusterAlbedoWorkspaceMaterialData
{
    uint8_t systemId[16];
    GeoDataBlock m_ClusterMaterials;
    GeoDataBlock m_MaterialGuids;
};
static_assert(sizeof(ClusterAlbedoWorkspaceMaterialData) == 48);

// The masks the engine reads with.
constexpr uint32_t kReadAllBlocks = 0xFFFFFFFFu;
constexpr uint32_t kRadSystemCoreRuntimeMask = 4;

InputWorkspace* ReadInputWorkspace(IGeoStream& stream, uint32_t blockMask);
RadSystemCore* ReadRadSystemCore(IGeoStream& stream, uint32_t blockMask);
RadProbeSetCore* ReadRadProbeSetCore(IGeoStream& stream, uint32_t blockMask);
ClusterAlbedoWorkspaceMaterialData* ReadClusterAlbedoWorkspaceMaterialData(IGeoStream& stream);
// A signed length, then the bytes.
GeoDataBlock* ReadVisibilityData(IGeoStream& stream);

bool WriteInputWorkspace(IGeoStream& stream, const InputWorkspace& object);
bool WriteRadSystemCore(IGeoStream& stream, const RadSystemCore& object);
bool WriteRadProbeSetCore(IGeoStream& stream, const RadProbeSetCore& object);
bool WriteClusterAlbedoWorkspaceMaterialData(IGeoStream& stream, const ClusterAlbedoWorkspaceMaterialData& object);
bool WriteVisibilityData(IGeoStream& stream, const GeoDataBlock& block);

// Creation with empty blocks and release with the blocks.
InputWorkspace* CreateInputWorkspace();
RadSystemCore* CreateRadSystemCore();
RadProbeSetCore* CreateRadProbeSetCore();
ClusterAlbedoWorkspaceMaterialData* CreateClusterAlbedoWorkspaceMaterialData();
GeoDataBlock* CreateVisibilityData();
void Release(InputWorkspace* object);
void Release(RadSystemCore* object);
void Release(RadProbeSetCore* object);
void Release(ClusterAlbedoWorkspaceMaterialData* object);
void Release(GeoDataBlock* block);

// An RGBX texture in the kit's chunk container: "FORM" holding the form type
// "RTEX", a "VERS" chunk and a "BODY" chunk (width, height, two more words,
// then width x height 32-bit texels).
class GeoRGBXTexture
{
public:
    GeoRGBXTexture() = default;
    ~GeoRGBXTexture();
    GeoRGBXTexture(const GeoRGBXTexture&) = delete;
    GeoRGBXTexture& operator=(const GeoRGBXTexture&) = delete;

    bool Create(int32_t width, int32_t height);
    bool Read(IGeoStream& stream);
    bool Write(IGeoStream& stream) const;

    int32_t GetWidth() const { return m_Width; }
    int32_t GetHeight() const { return m_Height; }
    uint32_t* GetTexels() { return m_Texels; }
    const uint32_t* GetTexels() const { return m_Texels; }

private:
    void Free();
    int32_t m_Width = 0;
    int32_t m_Height = 0;
    uint32_t m_Extra[2] = {0, 0};
    uint32_t* m_Texels = nullptr;
};
}

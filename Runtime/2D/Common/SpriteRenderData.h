#pragma once
// SpriteRenderData: what a sprite is drawn from. The texture fields say where
// the sprite lies in its texture (or its atlas page); the mesh is a counted
// reference to a SharedMeshData that render nodes and jobs share without
// copying, so writers unshare it first. The GPU buffers are built from the mesh
// on demand.
#include <cstdint>

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Core/Containers/String.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector4.h"

class GfxDevice;
class MeshVertexFormat;
class SafeBinaryRead;
class SharedMeshData;
class Texture2D;
struct GfxBuffer;
struct StridedChannel;

struct SecondarySpriteTexture
{
    core::string name;
    PPtr<Texture2D> texture;

    static const char* GetTypeString() { return "SecondarySpriteTexture"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

// One index buffer and up to four vertex buffers (one per vertex stream).
struct SpriteMeshBuffers
{
    GfxDevice* device = nullptr;
    GfxBuffer* indexBuffer = nullptr;
    GfxBuffer* vertexBuffers[4] = {};
};

class SpriteRenderData
{
public:
    enum SettingsBits : uint32_t
    {
        kPacked = 1u << 0,
        kPackingModeBit = 1u << 1,
        kPackingRotationShift = 2,
        kPackingRotationMask = 0xFu << 2,
        kMeshTypeTight = 1u << 6,
        kKeepStoredUVs = 1u << 7,
        kUseMeshWithoutTexture = 1u << 8,
    };

    explicit SpriteRenderData(MemLabelId label = kMemSprites);
    ~SpriteRenderData();
    SpriteRenderData(const SpriteRenderData&) = delete;
    SpriteRenderData& operator=(const SpriteRenderData&) = delete;

    // One more reference for a reader; released with SharedMeshData::Release.
    SharedMeshData* AcquireSharedMeshData() const;
    // Gives the record a private copy when anyone else holds the mesh.
    void UnshareMeshData();
    SharedMeshData* AcquireUniqueSharedMeshData();
    const SharedMeshData& GetMesh() const { return *mesh; }
    // Writers call UnshareMeshData first.
    SharedMeshData& GetMeshForWriting() { return *mesh; }

    // Drops the GPU buffers and marks coordinates and buffers stale.
    void Invalidate();
    // Regenerates the first texture coordinate of every vertex from its position.
    void UpdateTextureCoordinates(bool force, const Vector2f& pivot, const Rectf& spriteRect);
    // Rebuilds the GPU buffers when they are stale.
    void PrepareGPUBuffers(GfxDevice* device = nullptr);
    void ReleaseGPUBuffers();
    int32_t GetPackingRotation() const { return int32_t((settingsRaw & kPackingRotationMask) >> kPackingRotationShift); }

    // Stored form (the mesh's submeshes, indices, vertices and bind poses inline).
    static const char* GetTypeString() { return "SpriteRenderData"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
    // Why the last read emptied the mesh (null when the stored mesh was usable).
    const char* GetLoadError() const { return m_LoadError; }

    PPtr<Texture2D> texture;
    PPtr<Texture2D> alphaTexture;
    dynamic_array<SecondarySpriteTexture> secondaryTextures;
    Rectf textureRect;
    Vector2f textureRectOffset;
    Vector2f atlasRectOffset = Vector2f(-1.0f, -1.0f);
    Vector4f uvTransform = Vector4f(1.0f, 0.0f, 1.0f, 0.0f);
    float downscaleMultiplier = 1.0f;
    uint32_t settingsRaw = 0;
    SharedMeshData* mesh;                       // never null
    MeshVertexFormat* vertexFormat = nullptr;   // of the mesh as last uploaded
    SpriteMeshBuffers gpuBuffers;
    bool needsUVs = true;
    bool needsUpload = true;

private:
    // A stored mesh its readers could not use is emptied; the reason is kept.
    void ValidateLoadedMesh(const char* readError);
    void ReadSourceSkin(SafeBinaryRead& transfer);
    void ReadOldestLayout(SafeBinaryRead& transfer);

    const char* m_LoadError = nullptr;
};

// Sizes a sprite mesh to exactly Position and TexCoord0 (added where missing,
// every other channel dropped) and 16-bit indices.
void ResizeSpriteMeshData(SharedMeshData& mesh, uint32_t vertexCount, uint32_t indexCount);
// Why the sprite mesh cannot be drawn safely (indices, submesh ranges, positions); null when it can.
const char* CheckSpriteMeshConsistency(const SharedMeshData& mesh);

// Builds or updates the buffers of a sprite mesh (one per vertex stream holding
// channels, an index buffer when it has indices) and looks up its shared vertex format.
void UploadSpriteMeshBuffers(GfxDevice& device, const SharedMeshData& mesh, SpriteMeshBuffers& buffers,
    MeshVertexFormat*& outVertexFormat);

// Texture coordinates from positions: u = (x * uvTransform.x + uvTransform.y) /
// texture width, v likewise with z and w. Rotation 1 mirrors u, 2 mirrors v, 3
// both, inside textureRect; above 3 nothing is written.
void CalculateSpriteUVs(const StridedChannel& uvs, const StridedChannel& positions, uint32_t vertexCount,
    int32_t textureWidth, int32_t textureHeight, const Vector4f& uvTransform, const Rectf& textureRect,
    int32_t packingRotation);

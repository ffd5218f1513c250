/*
 * Keeps the mesh and the GPU buffers a sprite is drawn with, from the stored form to the upload.
 * Transfer fills the mesh, converts older layouts and ends in a check that empties a mesh it
 * cannot accept. The mesh is counted and can be shared, so it is made private before its contents
 * change. Two flags order the later work: UpdateTextureCoordinates clears needsUVs and raises
 * needsUpload, and PrepareGPUBuffers uploads and clears needsUpload. Coordinates must therefore be
 * updated before the upload for the buffers to hold them.
 */
#include "Runtime/2D/Common/SpriteRenderData.h"

#include <cstring>

#include "Runtime/2D/Common/SpriteDataAccess.h"
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Graphics/Mesh/MeshBufferSet.h"
#include "Runtime/Graphics/Mesh/MeshVertexFormat.h"
#include "Runtime/Graphics/RenderingHelpers.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"

// The new mesh's first reference belongs to this object and is given back in the destructor.
// Members use mesh without a null check because it is set from here on.
SpriteRenderData::SpriteRenderData(MemLabelId label)
    : secondaryTextures(label), mesh(SEDGE_NEW(SharedMeshData, kMemSprites)(kMemSprites))
{
}

SpriteRenderData::~SpriteRenderData()
{
    ReleaseGPUBuffers();
    mesh->Release();
}

SharedMeshData* SpriteRenderData::AcquireSharedMeshData() const
{
    mesh->AddRef();
    return mesh;
}

void SpriteRenderData::UnshareMeshData()
{
    if (mesh->GetRefCount() == 1)
        return;
    // The copy comes before the release, while this object's own reference still keeps the old
    // mesh alive.
    SharedMeshData* copy = SEDGE_NEW(SharedMeshData, kMemSprites)(mesh->m_Label, *mesh);
    mesh->Release();
    mesh = copy;
}

SharedMeshData* SpriteRenderData::AcquireUniqueSharedMeshData()
{
    // Unsharing has to come first: the reference handed out raises the count to 2, so in the
    // reverse order every call would copy the mesh. The caller owes one Release.
    UnshareMeshData();
    return AcquireSharedMeshData();
}

void SpriteRenderData::ReleaseGPUBuffers()
{
    SpriteMeshBuffers& b = gpuBuffers;
    // A null device means there are no buffers to delete. Buffers go back to the device recorded
    // beside them, whichever device is current.
    if (b.device != nullptr)
    {
        if (b.indexBuffer != nullptr)
            b.device->DeleteBuffer(b.indexBuffer);
        for (GfxBuffer* vb : b.vertexBuffers)
            if (vb != nullptr)
                b.device->DeleteBuffer(vb);
    }
    b = SpriteMeshBuffers();
    vertexFormat = nullptr;
}

void SpriteRenderData::Invalidate()
{
    ReleaseGPUBuffers();
    needsUVs = needsUpload = true;
}

// Scales and offsets each position into texels, divides by the texture size and mirrors by the
// rotation bits: 1 mirrors u, 2 mirrors v, 3 does both, a half turn. With width 256, scale 100,
// offset 64 and x 0.32, the texel is 96 and u is 0.375. For a textureRect at 64 with width 128,
// mirrorU is 256 / 256 = 1, so bit 1 turns u into 0.625, texel 160.
void CalculateSpriteUVs(const StridedChannel& uvs, const StridedChannel& positions, uint32_t vertexCount,
    int32_t textureWidth, int32_t textureHeight, const Vector4f& uvTransform, const Rectf& textureRect,
    int32_t packingRotation)
{
    if (packingRotation > 3 || uvs.data == nullptr || positions.data == nullptr || textureWidth <= 0 || textureHeight <= 0)
        return;
    const float iw = 1.0f / float(textureWidth), ih = 1.0f / float(textureHeight);
    // Mirroring keeps the coordinate inside the sprite's rectangle of the texture.
    const float mirrorU = (2.0f * textureRect.x + textureRect.width) * iw;
    const float mirrorV = (2.0f * textureRect.y + textureRect.height) * ih;
    for (uint32_t v = 0; v < vertexCount; ++v)
    {
        float p[2];
        // Only x and y are read, by memcpy because a strided element need not be aligned for
        // float. Both channels must be stored as 32-bit floats, since nothing is converted here.
        std::memcpy(p, positions.data + uint64_t(v) * positions.stride, sizeof(p));
        float t[2] = {(p[0] * uvTransform.x + uvTransform.y) * iw, (p[1] * uvTransform.z + uvTransform.w) * ih};
        if (packingRotation & 1)
            t[0] = mirrorU - t[0];
        if (packingRotation & 2)
            t[1] = mirrorV - t[1];
        std::memcpy(uvs.data + uint64_t(v) * uvs.stride, t, sizeof(t));
    }
}

void SpriteRenderData::UpdateTextureCoordinates(bool force, const Vector2f& /*pivot*/, const Rectf& /*spriteRect*/)
{
    if (!needsUVs && !force)
        return;
    // Without a texture needsUVs stays set, so a later call tries again.
    Texture2D* tex = texture.Get();
    if (tex == nullptr)
        return;
    // Stored coordinates survive ordinary updates, and only a forced one replaces them. The flag
    // is then cleared, so later unforced updates may compute them too.
    if ((settingsRaw & kKeepStoredUVs) != 0 && !force)
        return;
    settingsRaw &= ~uint32_t(kKeepStoredUVs);
    // The channel pointers taken below are written through although vd is const, so the mesh must
    // be private by now.
    SharedMeshData* held = AcquireUniqueSharedMeshData();
    const VertexData& vd = held->m_VertexData;
    CalculateSpriteUVs(vd.GetChannelData(kVertexChannelTexCoord0), vd.GetChannelData(kVertexChannelPosition),
        vd.GetVertexCount(), tex->GetDataWidth(), tex->GetDataHeight(), uvTransform, textureRect, GetPackingRotation());
    held->Release();
    needsUVs = false;
    needsUpload = true;
}

void UploadSpriteMeshBuffers(GfxDevice& device, const SharedMeshData& mesh, SpriteMeshBuffers& buffers,
    MeshVertexFormat*& outVertexFormat)
{
    buffers.device = &device;
    const VertexData& vd = mesh.m_VertexData;
    // A slot that lost its data gives up its old buffer. The loop ends at the first slot with
    // neither data nor buffer, so streams in use must run from 0 without gaps.
    for (int i = 0; i < int(kVertexStreamCount); ++i)
    {
        const VertexStreamDesc& stream = vd.GetStream(i);
        if (vd.GetVertexCount() != 0 && stream.channelMask != 0 && vd.GetDataPtr() != nullptr)
        {
            GfxBufferDesc desc;
            desc.size = uint64_t(vd.GetVertexCount()) * stream.stride;
            desc.stride = stream.stride;
            desc.target = 1;
            buffers.vertexBuffers[i] = CreateOrUpdateMeshBuffer(device, buffers.vertexBuffers[i], desc,
                vd.GetDataPtr() + stream.offset, "Sprite-Mesh-VB");
        }
        else if (buffers.vertexBuffers[i] != nullptr)
        {
            device.DeleteBuffer(buffers.vertexBuffers[i]);
            buffers.vertexBuffers[i] = nullptr;
        }
        else
            break;
    }
    outVertexFormat = GetMeshVertexFormatManager().GetMeshVertexFormat(vd.GetChannelsInfo());
    const size_t indexCount = mesh.m_IndexBuffer.size() / 2;
    if (indexCount == 0)
    {
        if (buffers.indexBuffer != nullptr)
            device.DeleteBuffer(buffers.indexBuffer);
        buffers.indexBuffer = nullptr;
        return;
    }
    GfxBufferDesc desc;
    desc.size = uint64_t(indexCount) * 2;
    desc.stride = 2;
    desc.target = 2;
    buffers.indexBuffer = CreateOrUpdateMeshBuffer(device, buffers.indexBuffer, desc, mesh.m_IndexBuffer.data(),
        "Sprite-Mesh-IB");
}

void SpriteRenderData::PrepareGPUBuffers(GfxDevice* device)
{
    // The flag is tested before the device, so a different device alone causes no upload, whereas
    // Invalidate does. When no device is found the flag stays set and the next call tries again.
    if (!needsUpload)
        return;
    if (device == nullptr)
        device = GetTextureGfxDevice();
    if (device == nullptr)
        return;
    // Buffers of another device cannot be updated by this one.
    if (gpuBuffers.device != device)
        ReleaseGPUBuffers();
    UploadSpriteMeshBuffers(*device, *mesh, gpuBuffers, vertexFormat);
    needsUpload = false;
}

// --- Stored form -------------------------------------------------------------------

template<class TransferFunction>
void SecondarySpriteTexture::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(texture, "texture");
    // A remap pass is only concerned with object references, so the name is skipped.
    if constexpr (!TransferFunction::IsRemapPPtrTransfer())
    {
        transfer.Transfer(name, "name");
        transfer.Align();
    }
}

namespace
{
// Older stored layouts, read only by the tolerant reader.
struct StoredBoneWeights4
{
    float weight[4] = {};
    int32_t boneIndex[4] = {};
    static const char* GetTypeString() { return "BoneWeights4"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(weight[0], "weight[0]");
        transfer.Transfer(weight[1], "weight[1]");
        transfer.Transfer(weight[2], "weight[2]");
        transfer.Transfer(weight[3], "weight[3]");
        transfer.Transfer(boneIndex[0], "boneIndex[0]");
        transfer.Transfer(boneIndex[1], "boneIndex[1]");
        transfer.Transfer(boneIndex[2], "boneIndex[2]");
        transfer.Transfer(boneIndex[3], "boneIndex[3]");
    }
};
// The array is passed as raw bytes to SetSpriteChannel, which expects weights at byte 0, indices
// at byte 16 and 32 bytes per vertex.
static_assert(sizeof(StoredBoneWeights4) == 32, "four weights then four indices");

struct StoredSpriteVertex
{
    Vector3f pos;
    Vector2f uv;
    static const char* GetTypeString() { return "SpriteVertex"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        if constexpr (requires { transfer.DeclareVersion(2); })
            transfer.DeclareVersion(2);
        transfer.Transfer(pos, "pos");
        if (transfer.StoredVersionIs(1))
            transfer.Transfer(uv, "uv");
    }
};

// The mesh's submesh record as sprites store it; version 1 kept a strip flag.
struct StoredSubMesh
{
    SubMesh sm;
    uint32_t isTriStrip = 0;
    static const char* GetTypeString() { return "SubMesh"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        if constexpr (requires { transfer.DeclareVersion(2); })
            transfer.DeclareVersion(2);
        transfer.Transfer(sm.firstByte, "firstByte");
        transfer.Transfer(sm.indexCount, "indexCount");
        transfer.Transfer(sm.topology, "topology");
        transfer.Transfer(sm.baseVertex, "baseVertex");
        transfer.Transfer(sm.firstVertex, "firstVertex");
        transfer.Transfer(sm.vertexCount, "vertexCount");
        transfer.Transfer(sm.localAABB, "localAABB");
        if constexpr (std::is_same_v<TransferFunction, SafeBinaryRead>)
            if (transfer.StoredVersionIs(1))
            {
                // Preset to 0 so that a missing flag gives triangles. The result replaces the
                // topology transferred above.
                isTriStrip = 0;
                transfer.Transfer(isTriStrip, "isTriStrip");
                sm.topology = isTriStrip != 0 ? kPrimitiveTriangleStrip : kPrimitiveTriangles;
            }
    }
};

// Being no template, this overload is preferred over the one below for SafeBinaryRead, which
// reports errors through a differently named method.
bool TransferHasError(const SafeBinaryRead& transfer) { return transfer.HasReadError(); }
template<class TransferFunction>
bool TransferHasError(const TransferFunction& transfer)
{
    if constexpr (requires { transfer.HasError(); })
        return transfer.HasError();
    else
        return false;
}
} // namespace

template<class TransferFunction>
void SpriteRenderData::Transfer(TransferFunction& transfer)
{
    if constexpr (requires { transfer.DeclareVersion(3); })
        transfer.DeclareVersion(3);
    transfer.Transfer(texture, "texture");
    transfer.Transfer(alphaTexture, "alphaTexture");
    transfer.Transfer(secondaryTextures, "secondaryTextures");
    transfer.Align();
    if constexpr (TransferFunction::IsRemapPPtrTransfer())
        return;
    else
    {
        // Placed after the remap return, so remapping references does not copy the mesh. Reading
        // overwrites the mesh in place, which other holders must not see.
        UnshareMeshData();
        SharedMeshData& d = *mesh;
        dynamic_array<StoredSubMesh> subMeshes(kMemTempAlloc);
        if constexpr (TransferFunction::IsWriting())
            for (const SubMesh& sm : d.m_SubMeshes)
                subMeshes.emplace_back().sm = sm;
        transfer.Transfer(subMeshes, "m_SubMeshes", kHideInEditorMask);
        transfer.Align();
        // When the stored data lacks the property, the existing submeshes are left alone rather
        // than cleared.
        if constexpr (TransferFunction::IsReading())
            if (transfer.DidReadLastProperty())
            {
                d.m_SubMeshes.clear();
                for (const StoredSubMesh& stored : subMeshes)
                    d.m_SubMeshes.push_back(stored.sm);
            }
        bool currentLayout = true;
        // Has to be asked before the next Transfer, because it refers to m_SubMeshes. Only data of
        // version 1 at most without that property is the oldest layout; version 1 with it, or
        // version 2 without it, is read as current.
        if constexpr (std::is_same_v<TransferFunction, SafeBinaryRead>)
            currentLayout = transfer.DidReadLastProperty() || !transfer.StoredVersionAtMost(1);
        if (currentLayout)
        {
            transfer.Transfer(d.m_IndexBuffer, "m_IndexBuffer", kHideInEditorMask);
            transfer.Align();
            transfer.Transfer(d.m_VertexData, "m_VertexData", kHideInEditorMask);
            transfer.Transfer(d.m_BindPose, "m_BindPose", kHideInEditorMask);
            transfer.Align();
            transfer.Align();
        }
        if constexpr (std::is_same_v<TransferFunction, SafeBinaryRead>)
        {
            // Up to version 2 the skin is read as a separate array. It follows m_VertexData
            // because its length is compared with the vertex count.
            if (currentLayout && transfer.StoredVersionAtMost(2))
                ReadSourceSkin(transfer);
            else if (!currentLayout)
                ReadOldestLayout(transfer);
        }
        transfer.Transfer(textureRect, "textureRect");
        transfer.Transfer(textureRectOffset, "textureRectOffset");
        transfer.Transfer(atlasRectOffset, "atlasRectOffset");
        transfer.Transfer(settingsRaw, "settingsRaw");
        transfer.Transfer(uvTransform, "uvTransform");
        transfer.Transfer(downscaleMultiplier, "downscaleMultiplier");
        if constexpr (TransferFunction::IsReading())
        {
            d.m_IndexFormat = kIndexFormat16;
            // The index buffer is transferred as bytes, so data of the other byte order is swapped
            // here, 0x0102 becoming 0x0201, before validation reads the values.
            if constexpr (requires { transfer.ConvertEndianess(); })
                if (transfer.ConvertEndianess())
                {
                    uint16_t* indices = reinterpret_cast<uint16_t*>(d.m_IndexBuffer.data());
                    for (size_t i = 0; i < d.m_IndexBuffer.size() / 2; ++i)
                        indices[i] = uint16_t((indices[i] >> 8) | (indices[i] << 8));
                    d.m_VertexData.SwapEndianness();
                }
            ValidateLoadedMesh(TransferHasError(transfer) ? "the stored data ends early or holds impossible counts"
                                                          : d.m_VertexData.GetReadError());
        }
    }
}

void SpriteRenderData::ReadSourceSkin(SafeBinaryRead& transfer)
{
    dynamic_array<StoredBoneWeights4> skin(kMemDynamicArray);
    transfer.Transfer(skin, "m_SourceSkin");
    // Weights of another vertex count belong to another mesh.
    if (transfer.DidReadLastProperty() && skin.size() == mesh->m_VertexData.GetVertexCount())
        SetSpriteChannel(*mesh, kVertexChannelBlendWeights, skin.data());
}

void SpriteRenderData::ReadOldestLayout(SafeBinaryRead& transfer)
{
    dynamic_array<StoredSpriteVertex> vertices(kMemTempAlloc);
    dynamic_array<uint16_t> indices(kMemTempAlloc);
    transfer.Transfer(vertices, "vertices");
    transfer.Transfer(indices, "indices");
    if (vertices.empty() || indices.empty())
        return;
    SharedMeshData& d = *mesh;
    // Makes room for both channels written below, so their pointers are taken afterwards. Four
    // vertices and six indices need 12 index bytes and end up as one submesh of 6 indices over 4
    // vertices.
    ResizeSpriteMeshData(d, uint32_t(vertices.size()), uint32_t(indices.size()));
    std::memcpy(d.m_IndexBuffer.data(), indices.data(), indices.size() * 2);
    const StridedChannel pos = d.m_VertexData.GetChannelData(kVertexChannelPosition);
    const StridedChannel uv = d.m_VertexData.GetChannelData(kVertexChannelTexCoord0);
    for (size_t v = 0; v < vertices.size(); ++v)
    {
        std::memcpy(pos.data + v * pos.stride, &vertices[v].pos, 12);
        std::memcpy(uv.data + v * uv.stride, &vertices[v].uv, 8);
    }
    d.m_SubMeshes.clear();
    SubMesh& sm = d.m_SubMeshes.emplace_back();
    sm.indexCount = uint32_t(indices.size());
    sm.vertexCount = uint32_t(vertices.size());
}

void ResizeSpriteMeshData(SharedMeshData& d, uint32_t vertexCount, uint32_t indexCount)
{
    ResizeTilingVertices(d, vertexCount);
    ResizeTilingIndices(d, indexCount);
}

// Returns null for a consistent mesh, else the first reason found. The order matters: whole
// indices allow the 16-bit view, and the range test keeps the index loop inside the buffer.
const char* CheckSpriteMeshConsistency(const SharedMeshData& d)
{
    if (d.m_IndexBuffer.size() % 2 != 0)
        return "the index buffer does not hold whole 16-bit indices";
    const uint32_t vertexCount = d.m_VertexData.GetVertexCount();
    if (vertexCount != 0 && !d.m_VertexData.HasChannel(kVertexChannelPosition))
        return "the vertices have no positions";
    const uint16_t* indices = reinterpret_cast<const uint16_t*>(d.m_IndexBuffer.data());
    for (const SubMesh& sm : d.m_SubMeshes)
    {
        if (sm.topology < kPrimitiveTriangles || sm.topology > kPrimitivePoints)
            return "a submesh has an unknown topology";
        // The sum is 64-bit so that a huge count cannot wrap: 0x80000000 indices would come to 0
        // bytes in 32 bits. In a 12-byte buffer, firstByte 6 with 3 indices just fits, while 4
        // indices reach 14 and are refused.
        if (sm.firstByte % 2 != 0 || uint64_t(sm.firstByte) + uint64_t(sm.indexCount) * 2 > d.m_IndexBuffer.size())
            return "a submesh lies outside the index buffer";
        // With 7 vertices, index 3 on baseVertex 4 gives 7 and is refused, as the last vertex is
        // 6. Without vertices every index is refused.
        for (uint32_t i = 0; i < sm.indexCount; ++i)
            if (uint64_t(indices[sm.firstByte / 2 + i]) + sm.baseVertex >= vertexCount)
                return "an index addresses a vertex that does not exist";
    }
    return nullptr;
}

void SpriteRenderData::ValidateLoadedMesh(const char* readError)
{
    const char* reason = readError != nullptr ? readError : CheckSpriteMeshConsistency(*mesh);
    m_LoadError = reason;
    if (reason == nullptr)
        return;
    // All parts are emptied together, because indices and submeshes left without vertices would
    // address nothing. m_LoadError keeps the reason.
    SharedMeshData& d = *mesh;
    d.m_VertexData.Clear();
    d.m_IndexBuffer.clear();
    d.m_SubMeshes.clear();
    d.m_BindPose.clear();
    d.m_IndexFormat = kIndexFormat16;
}

// The Transfer bodies are defined in this source file, so a transfer type used from elsewhere
// needs its instantiation here.
INSTANTIATE_OBJECT_TRANSFER(SpriteRenderData)
template void SpriteRenderData::Transfer<TypeTreeBuilder>(TypeTreeBuilder&);
template void SpriteRenderData::Transfer<SafeBinaryRead>(SafeBinaryRead&);

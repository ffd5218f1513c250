#pragma once
// Small fixtures of the UI back end tests: quad meshes in the layout script
// code builds, element records placed on a canvas, live materials.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Modules/UI/UIStructs.h"
#include "Runtime/BaseClasses/Tests/GameObjectTestSupport.h"
#include "Runtime/GfxDevice/Tests/GfxTestSupport.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Graphics/Mesh/VertexData.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Shaders/Material.h"

namespace uitest
{
// A size x size quad mesh object (positions and one submesh of 6 indices); the
// caller destroys it after whatever draws it.
inline Mesh* MakeQuadMeshObject(float size = 10)
{
    Mesh* m = Object::Produce<Mesh>();
    const Vector3f p[4] = {Vector3f(0, 0, 0), Vector3f(0, size, 0), Vector3f(size, size, 0), Vector3f(size, 0, 0)};
    m->SetVertices(p, 4);
    const uint32_t idx[6] = {0, 1, 2, 2, 3, 0};
    m->SetSubMeshCount(1, false);
    m->SetIndices(idx, 6, 0, kPrimitiveTriangles, true, 0);
    return m;
}

// quads x 4 vertices over (0..1, 0..1), positions, colours (bytes, or floats), uv0;
// one submesh of 6 indices per quad.
inline SharedMeshData* MakeQuadMesh(uint32_t quads = 1, uint8_t alpha = 255, bool floatColors = false, float floatAlpha = 1.0f)
{
    SharedMeshData* mesh = SEDGE_NEW(SharedMeshData, kMemGeometry)(kMemGeometry);
    ChannelFormatList formats = kDefaultChannelFormats;
    if (floatColors)
        formats[kVertexChannelColor] = ChannelFormat {uint8_t(VertexFormat::Float32), 4};
    const uint32_t n = quads * 4;
    mesh->m_VertexData.Resize(n, (1u << kVertexChannelPosition) | (1u << kVertexChannelColor) | (1u << kVertexChannelTexCoord0), 0,
        kDefaultChannelOrder, formats);
    mesh->m_VertexData.AllocateBuffer();
    const StridedChannel pos = mesh->m_VertexData.GetChannelData(kVertexChannelPosition);
    const StridedChannel col = mesh->m_VertexData.GetChannelData(kVertexChannelColor);
    const StridedChannel uv = mesh->m_VertexData.GetChannelData(kVertexChannelTexCoord0);
    for (uint32_t v = 0; v < n; ++v)
    {
        const float corner[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
        const float p[3] = {corner[v % 4][0], corner[v % 4][1], 0};
        std::memcpy(pos.data + v * pos.stride, p, 12);
        if (floatColors)
        {
            const float c[4] = {1, 1, 1, floatAlpha};
            std::memcpy(col.data + v * col.stride, c, 16);
        }
        else
        {
            const uint8_t c[4] = {255, 255, 255, alpha};
            std::memcpy(col.data + v * col.stride, c, 4);
        }
        std::memcpy(uv.data + v * uv.stride, p, 8);
    }
    mesh->m_IndexBuffer.resize_uninitialized(size_t(quads) * 6 * 2);
    for (uint32_t q = 0; q < quads; ++q)
    {
        const uint16_t idx[6] = {uint16_t(q * 4), uint16_t(q * 4 + 1), uint16_t(q * 4 + 2), uint16_t(q * 4 + 2),
            uint16_t(q * 4 + 3), uint16_t(q * 4)};
        std::memcpy(mesh->m_IndexBuffer.data() + q * 12, idx, 12);
    }
    SubMesh sub;
    sub.firstByte = 0;
    sub.indexCount = quads * 6;
    sub.firstVertex = 0;
    sub.vertexCount = n;
    mesh->m_SubMeshes.push_back(sub);
    return mesh;
}

// An element drawing `mesh` (its reference taken) scaled to the rectangle (x, y, w, h).
inline UI::UIElementRenderData MakeElement(SharedMeshData* mesh, int32_t material, float x, float y, float w, float h,
    uint32_t texture = 1)
{
    UI::UIElementRenderData e;
    if (mesh)
    {
        mesh->AddRef();
        e.meshData = mesh;
        e.subMeshes[0] = mesh->m_SubMeshes[0];
        e.usedSubMeshCount = 1;
    }
    e.materials[0] = material;
    e.mainTexture = texture;
    e.matrix.SetIdentity();
    e.matrix.Get(0, 0) = w;
    e.matrix.Get(1, 1) = h;
    e.matrix.Get(0, 3) = x;
    e.matrix.Get(1, 3) = y;
    e.localBounds.m_Min = Vector3f(0, 0, 0);
    e.localBounds.m_Max = Vector3f(1, 1, 0);
    e.UpdateCanvasBounds();
    return e;
}

inline void ReleaseElements(std::vector<UI::UIElementRenderData>& elements)
{
    for (UI::UIElementRenderData& e : elements)
        if (e.meshData)
        {
            e.meshData->Release();
            e.meshData = nullptr;
        }
}

// A recording device, the engine's classes and a few live materials.
struct UIDeviceTest : gfxtest::RecordingDeviceTest
{
    std::vector<Material*> materials;
    void SetUp() override
    {
        gameobject_test::EnsureEngine();
        RecordingDeviceTest::SetUp();
        for (int i = 0; i < 3; ++i)
            materials.push_back(Object::Produce<Material>());
    }
    void TearDown() override
    {
        for (Material* m : materials)
            DestroyObjectImmediate(m);
        RecordingDeviceTest::TearDown();
    }
    int32_t Mat(int i) const { return materials[i]->GetInstanceID(); }
};
}  // namespace uitest

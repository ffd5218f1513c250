// What a renderer tells the mip streaming manager: whether it is drawn, its world
// bounds and scale, and the streaming textures its mesh's UV sets sample through
// its materials and lightmaps.
#include <algorithm>
#include <cmath>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Graphics/LightmapSettings.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Graphics/Mesh/MeshFilter.h"
#include "Runtime/Graphics/Mesh/SkinnedMeshRenderer.h"
#include "Runtime/Graphics/Renderer.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureStreamingManager.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Transform/Transform.h"

namespace
{
// Bits of the mesh's channel mask: 0x10 for the first UV set and 0x20 for the second.
const uint32_t kUV0Channel = 1u << 4;
const uint32_t kUV1Channel = 1u << 5;

// A MeshFilter's mesh wins. A filter without a mesh does not end the search: the skinned renderer
// is asked next.
Mesh* StreamingMeshOf(Renderer& renderer)
{
    GameObject* go = renderer.GetGameObjectPtr();
    if (go == nullptr)
        return nullptr;
    if (MeshFilter* filter = go->QueryComponent<MeshFilter>())
        if (Mesh* mesh = filter->GetSharedMesh().Get())
            return mesh;
    if (SkinnedMeshRenderer* skinned = go->QueryComponent<SkinnedMeshRenderer>())
        return skinned->GetMesh();
    return nullptr;
}

// Appends a use only for a Texture2D that streams its mips and has a streaming index. Null and
// other texture types are skipped, so callers pass lookups in unchecked.
void AddStreamingTexture(Object* object, const Mesh& mesh, int uvSet, float scaleX, float scaleY,
    StreamingRendererInfo& out)
{
    Texture2D* texture = dynamic_cast<Texture2D*>(object);
    if (texture == nullptr || !texture->StreamsMipmaps() || texture->GetStreamingIndex() < 0)
        return;
    // Tiling repeats the texture over the surface, so the mesh metric is divided by the tiling
    // area: a metric of 8 with scales 2 and 2 gives 2. A product below 1e-6, which includes zero
    // and negative ones, divides by 1 instead.
    const float s = scaleX * scaleY;
    out.textures.push_back(StreamingTextureUse{texture, mesh.GetMeshMetric(uvSet) / (s < 1e-6f ? 1.0f : s)});
}

// The product of the two largest axis lengths of the local-to-world matrix.
float ScaleArea(const Matrix4x4f& m)
{
    float axes[3];
    for (int c = 0; c < 3; ++c)
        axes[c] = std::sqrt(m.Get(0, c) * m.Get(0, c) + m.Get(1, c) * m.Get(1, c) + m.Get(2, c) * m.Get(2, c));
    // Ascending order puts the two largest last: axis lengths 3, 1 and 2 give 2 * 3 = 6.
    std::sort(axes, axes + 3);
    return axes[1] * axes[2];
}
}

// Activity, bounds and scale are written for any non-null renderer, textures only for an active
// one when asked for. Textures are appended without clearing the list, so a caller that reuses the
// output must empty it first.
void FillRendererStreamingInfo(Renderer* renderer, bool gatherTextures, StreamingRendererInfo& out)
{
    if (renderer == nullptr)
        return;
    GameObject* go = renderer->GetGameObjectPtr();
    out.active = go != nullptr && go->IsActiveInHierarchy() && renderer->GetEnabled();
    out.worldBounds = renderer->GetWorldAABB();
    out.scaleArea = ScaleArea(renderer->GetWorldMatrix());
    if (!gatherTextures || !out.active)
        return;
    Mesh* mesh = StreamingMeshOf(*renderer);
    if (mesh == nullptr)
        return;
    const uint32_t channels = mesh->GetChannelMask();
    if (channels & kUV0Channel)
        for (int i = 0; i < renderer->GetMaterialCount(); ++i)
        {
            const Material* material = dynamic_cast<Material*>(Object::IDToPointer(renderer->GetMaterialID(i)));
            if (material == nullptr)
                continue;
            // Each saved texture property adds its own use, so a texture shared by two properties
            // is listed twice with its own tiling each time.
            for (const auto& entry : material->GetSavedProperties().m_TexEnvs)
                AddStreamingTexture(Object::IDToPointer(entry.second.m_Texture.GetInstanceID()), *mesh, 0,
                    entry.second.m_Scale.x, entry.second.m_Scale.y, out);
        }
    const LightmapSettings* lightmaps = GetLightmapSettings();
    // The lightmap index is in the low 16 bits. An index past the end of the lightmap list fails
    // the size test below and adds nothing.
    const uint32_t index = renderer->GetLightmapIndices() & 0xFFFFu;
    // Either UV channel is enough to get here, but the metric is taken for UV set 1 in both cases.
    if ((channels & (kUV0Channel | kUV1Channel)) != 0 && lightmaps != nullptr && index < lightmaps->GetLightmaps().size())
    {
        const LightmapData& data = lightmaps->GetLightmaps()[index];
        const Vector4f& st = renderer->GetLightmapST();
        AddStreamingTexture(Object::IDToPointer(data.m_Lightmap.GetInstanceID()), *mesh, 1, st.x, st.y, out);
        AddStreamingTexture(Object::IDToPointer(data.m_DirLightmap.GetInstanceID()), *mesh, 1, st.x, st.y, out);
    }
}

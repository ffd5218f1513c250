#pragma once
// Shared by the canvas and world-space texts: their character preparation and sub-mesh bounds.
#include "Packages/UI/RichText/MaterialReferences.h"
#include "Packages/UI/RichText/ShaderProperties.h"
#include <algorithm>

#include "ScriptAPI/CoreModule/Geometry.h"
#include "ScriptAPI/CoreModule/Material.h"
#include "ScriptAPI/CoreModule/Mesh.h"

namespace RichText
{
inline bool SubMeshLive(SedgeEngine::Object* o) { return SedgeEngine::Object::op_Implicit(o); }

// A sub-mesh's own copy of a material: its shader keywords and a marked name.
inline SedgeEngine::Material* makeMaterialInstance(SedgeEngine::Material* m)
{
    auto* copy = sr::New<SedgeEngine::Material>(m);
    copy->set_shaderKeywords(m->get_shaderKeywords());
    copy->set_name(sr::Str((sr::ToUtf8(m->get_name()) + " (Instance)").c_str()));
    return copy;
}

// The material getter's copy: made again when the sub-mesh draws another material than its copy.
template<class SubMesh>
void ensureMaterialInstance(SubMesh* sub, SedgeEngine::Material* m)
{
    if (!SubMeshLive(m))
        sr::RaiseNullReference();
    if (!SubMeshLive(sub->materialInstance) || sub->materialInstance->GetInstanceID() != m->GetInstanceID())
        sub->materialInstance = makeMaterialInstance(m);
}

// A sub-mesh takes its material slot's material unless it already draws it, or draws the same
// atlas through the asset's own material; a fallback font's copy is held while it is drawn.
template<class SubMesh>
void retargetSubMesh(SubMesh* sub, const MaterialReference& reference)
{
    if (!(SubMeshLive(sub->activeMaterial) && SubMeshLive(reference.material) && sub->activeMaterial->GetInstanceID() == reference.material->GetInstanceID()))
    {
        sub->usesAssetMaterial = reference.isPrimaryMaterial;
        Weft_ShaderProperties::resolvePropertyIds();
        auto atlas = [](SedgeEngine::Material* m) {
            SedgeEngine::Object* t = SubMeshLive(m) ? m->GetTexture(Weft_ShaderProperties::idMainTexture) : nullptr;
            return SubMeshLive(t) ? t->GetInstanceID() : 0;
        };
        const bool keep = sub->usesAssetMaterial && SubMeshLive(sub->activeMaterial) && atlas(sub->activeMaterial) != 0 &&
                          atlas(sub->activeMaterial) == atlas(reference.material);
        if (!keep)
        {
            sub->assignSharedMaterial(reference.material);
            sub->slotFontAsset = reference.fontAsset;
            sub->slotSpriteAsset = reference.spriteAsset;
        }
    }
    if (reference.isFallback)
    {
        sub->set_heldFallback(reference.material);
        sub->fallbackOrigin = reference.fallbackSource;
    }
}

// The bounds of a text's main mesh and of its sub-meshes' (from index 1 up to the first empty
// entry) together: flat, with the main mesh's depth.
template<class SubMesh>
SedgeEngine::Bounds combinedBoundsOf(SedgeEngine::Mesh* main, sr::Array<SubMesh*>* subMeshes)
{
    const SedgeEngine::Bounds first = main->get_bounds();
    SedgeEngine::Vector3 lo = first.get_min(), hi = first.get_max();
    for (int32_t k = 1; k < subMeshes->get_Length() && SubMeshLive((*subMeshes)[k]); ++k)
    {
        const SedgeEngine::Bounds b = (*subMeshes)[k]->get_ownedMesh()->get_bounds();
        lo.x = std::min(lo.x, b.get_min().x);
        lo.y = std::min(lo.y, b.get_min().y);
        hi.x = std::max(hi.x, b.get_max().x);
        hi.y = std::max(hi.y, b.get_max().y);
    }
    return SedgeEngine::Bounds::Create({(lo.x + hi.x) / 2, (lo.y + hi.y) / 2, (lo.z + hi.z) / 2}, {hi.x - lo.x, hi.y - lo.y, 0});
}
}  // namespace RichText

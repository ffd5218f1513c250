#pragma once
// A child of a canvas text that draws one further material of it (a fallback
// font's, a sprite sheet's, a split of a long text): a maskable graphic whose
// geometry the owner uploads into this object's canvas renderer.
#include "Packages/UI/Core/Masking.h"
#include "Packages/UI/RichText/MaterialReferences.h"

namespace RichText
{
struct Weft_UIText;
struct Weft_FontAsset;
struct Weft_SpriteAsset;

struct Weft_UISubMesh : SedgeEngine::UI::ClippableGraphic
{
    Weft_FontAsset* slotFontAsset;
    Weft_SpriteAsset* slotSpriteAsset;
    SedgeEngine::Material* activeMaterial;
    bool usesAssetMaterial;
    float shaderPadding;
    SedgeEngine::CanvasRenderer* cachedCanvasRenderer;
    SedgeEngine::Mesh* ownedMesh;
    Weft_UIText* owner;
    bool materialNeedsApply;
    int32_t slotIndex;

    static Weft_UISubMesh* createSubMeshObject(Weft_UIText* text, const MaterialReference& reference);

    SedgeEngine::Mesh* get_ownedMesh();
    SedgeEngine::CanvasRenderer* get_cachedCanvasRenderer();
    void assignSharedMaterial(SedgeEngine::Material* material);
    void applyMaterialToRenderer();
    SedgeEngine::Texture* get_drawTexture() override;
    SedgeEngine::Material* get_baseMaterial() override { return activeMaterial; }

    // Geometry comes from the owner: layout marks do nothing, vertex marks go to the owner.
    void MarkAllDirty() override {}
    void MarkLayoutDirty() override {}
    void MarkGeometryDirty() override;
    void MarkMaterialDirty() override;
    void PerformRebuild(SedgeEngine::UI::RebuildStage stage) override;
    void OnEnable() override;
    void OnDestroy() override;
};

void RegisterUISubMesh(sr::Image* image);
}  // namespace RichText

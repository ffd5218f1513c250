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
    SedgeEngine::Material* materialInstance;
    SedgeEngine::Material* activeMaterial;
    // A fallback font's copy of the text's material, held through the material manager.
    SedgeEngine::Material* heldFallback;
    SedgeEngine::Material* fallbackOrigin;
    bool usesAssetMaterial;
    float shaderPadding;
    SedgeEngine::CanvasRenderer* cachedCanvasRenderer;
    SedgeEngine::Mesh* ownedMesh;
    Weft_UIText* owner;
    bool enabledOnce;
    bool materialNeedsApply;
    int32_t slotIndex;

    static Weft_UISubMesh* createSubMeshObject(Weft_UIText* text, const MaterialReference& reference);

    SedgeEngine::Mesh* get_ownedMesh();
    SedgeEngine::CanvasRenderer* get_cachedCanvasRenderer();
    void assignSharedMaterial(SedgeEngine::Material* material);
    // This object's own copy of its material, made on first read.
    SedgeEngine::Material* get_material();
    void set_material(SedgeEngine::Material* value);
    SedgeEngine::Material* get_heldFallback() { return heldFallback; }
    void set_heldFallback(SedgeEngine::Material* value);
    void refreshPadding(bool extraPadding, bool bold);
    // The padding of the drawn material with the owner's extra-padding and bold flags.
    float paddingForActiveMaterial();
    // The sub-mesh always covers its owner's rectangle, pivot included.
    void markPivotDirty();
    // Under a mask: the material manager's stencil copy of the material at the mask depth.
    SedgeEngine::Material* stencilMaterialFor(SedgeEngine::Material* baseMaterial);
    SedgeEngine::Material* FilterMaterial(SedgeEngine::Material* baseMaterial) override { return stencilMaterialFor(baseMaterial); }
    void requestStencilRefresh();
    void RefreshStencil() override { requestStencilRefresh(); }
    void refreshClipParent() { RefreshClipParent(); }
    void cullByRect(SedgeEngine::Rect clip, bool valid);
    void CullToClipRect(SedgeEngine::Rect clip, bool valid) override { cullByRect(clip, valid); }
    void applyMaterialToRenderer();
    SedgeEngine::Texture* get_drawTexture() override;
    SedgeEngine::Material* get_baseMaterial() override { return activeMaterial; }
    // The active material through the material modifiers on this object.
    SedgeEngine::Material* get_renderMaterial() override;
    SedgeEngine::Material* readRendererMaterial();
    // The owner uploads this object's geometry: the graphic's own geometry pass only says so.
    void updateGraphicGeometry();
    void PushGeometry() override { updateGraphicGeometry(); }

    // Geometry comes from the owner: layout marks do nothing, vertex marks go to the owner.
    void MarkAllDirty() override {}
    void MarkLayoutDirty() override {}
    void MarkGeometryDirty() override;
    void MarkMaterialDirty() override;
    void PerformRebuild(SedgeEngine::UI::RebuildStage stage) override;
    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;

private:
    void releaseHeldMaterials(bool clearMask);
};

void RegisterUISubMesh(sr::Image* image);
}  // namespace RichText

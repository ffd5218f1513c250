#pragma once
// The world-space text component: a text of the rich-text package drawn by
// the mesh renderer of its object, rebuilt by the package's own world queue
// (drained from the camera pre-cull callback and the render pipeline's frame
// event). Each further material is drawn by a child sub-mesh object.
#include "Packages/UI/Layout/LayoutCore.h"
#include "Packages/UI/RichText/RebuildQueues.h"
#include "Packages/UI/RichText/TextComponent.h"
#include "ScriptAPI/CoreModule/Renderer.h"

namespace RichText
{
struct Weft_SubMesh;

enum Weft_MaskMode : int32_t
{
    kMaskNone = 0,
    kMaskModeOne = 1,
    kMaskModeTwo = 2,
};

struct Weft_MeshText : Weft_Text, SedgeEngine::UI::ILayoutSizeSource, Weft_WorldRebuildTarget
{
    bool savedAutoSizing;
    SedgeEngine::Renderer* rendererCache;
    SedgeEngine::MeshFilter* meshFilterCache;
    bool firstAllocationDone;
    int32_t initialCodePointCapacity;
    int32_t initialLineCapacity;
    sr::Array<Weft_SubMesh*>* subMeshes;
    bool maskingOn;
    bool maskRefreshPending;
    int32_t maskMode;
    bool registeredOnce;

    bool initialized;
    bool rebuildWhenInactive;
    bool layoutChanged;
    bool verticesQueued;
    bool layoutQueued;
    bool paddingCheckPending;
    bool rebuildEveryUpdate;

    Weft_MeshText();

    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;
    void OnRectTransformDimensionsChange() override;
    void OnTransformParentChanged() override;
    void OnDidApplyAnimationProperties() override;
    void OnCanvasHierarchyChanged() override {}

    void markAllDirty();
    void markLayoutDirty();
    void markVerticesDirty();
    void markMaterialDirty() { applyMaterialToRenderer(); }
    void MarkAllDirty() override { markAllDirty(); }
    void MarkLayoutDirty() override { markLayoutDirty(); }
    void MarkGeometryDirty() override { markVerticesDirty(); }
    void MarkMaterialDirty() override { markMaterialDirty(); }
    void applyMaterialToRenderer();

    // The world queue's side.
    void perFrameCheck() override;
    void rebuildStage(Weft_RebuildStage stage) override;
    int32_t rebuildId() override { return GetInstanceID(); }
    void preRenderRebuild();
    void rebuildNow() override;
    void resolveFontAsset() override;
    SedgeEngine::Material* subMeshMaterial(int32_t index) override;
    bool assignSubMeshMaterial(int32_t index, SedgeEngine::Material* material) override;
    void computeTextInfo(System::String* value) override;
    void prepareCharacterArrays(sr::Array<Weft_SourceCodePoint>* codePoints) override;

    void uploadGeometry() override;
    void emptyMeshes() override;
    float lossyScaleFactor() override;
    void rescaleDistanceField(float scaleDelta);
    void enableSubMeshes(bool state);
    void attachMeshes(bool state);
    // Destroys every sub-mesh object at once; the entries stay (empty objects) until the next preparation.
    void destroySubMeshes();
    SedgeEngine::Bounds combinedBounds() override;

    // Masking by shader keyword on the shared material.
    void set_maskMode(int32_t value);
    void applyMaskMode(int32_t type);
    void applyMaskMode(int32_t type, SedgeEngine::Vector4 maskCoordinates);
    void applyMaskMode(int32_t type, SedgeEngine::Vector4 maskCoordinates, float softnessX, float softnessY);
    void turnMaskingOn();
    void turnMaskingOff();
    void refreshMask();

    bool get_fitRectToText() { return fitRectToTextValue; }
    void set_fitRectToText(bool value);
    // Layout-element input for the UI layout system: the sizes of a layout without bounds.
    void computeLayoutWidthInput();
    void computeLayoutHeightInput();
    void ComputeWidthInputs() override { computeLayoutWidthInput(); }
    void ComputeHeightInputs() override { computeLayoutHeightInput(); }
    float get_widthMinimum() override { return minWidth; }
    float get_heightMinimum() override { return minHeight; }
    float get_widthPreferred() override { return get_preferredWidth(); }
    float get_heightPreferred() override { return get_preferredHeight(); }
    float get_widthFlexible() override { return flexibleWidth; }
    float get_heightFlexible() override { return flexibleHeight; }
    int32_t get_sizePriority() override { return get_layoutPriority(); }

    SedgeEngine::Renderer* get_rendererCache();
    SedgeEngine::MeshFilter* get_meshFilterCache();
    int32_t get_sortingOrder() { return get_rendererCache()->get_sortingOrder(); }
    void set_sortingOrder(int32_t value) { get_rendererCache()->set_sortingOrder(value); }

private:
    SedgeEngine::Mesh* meshOf(int32_t index);
};

// A child of a world-space text that draws one further material of it.
struct Weft_SubMesh : SedgeEngine::MonoBehaviour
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
    SedgeEngine::Mesh* ownedMesh;
    SedgeEngine::MeshFilter* cachedMeshFilter;
    SedgeEngine::Renderer* cachedRenderer;
    Weft_MeshText* owner;
    bool enabledOnce;
    int32_t slotIndex;

    static Weft_SubMesh* createSubMeshObject(Weft_MeshText* text, const MaterialReference& reference);
    SedgeEngine::Mesh* get_ownedMesh();
    SedgeEngine::Renderer* get_cachedRenderer();
    SedgeEngine::MeshFilter* get_cachedMeshFilter();
    void assignSharedMaterial(SedgeEngine::Material* material);
    // This object's own copy of its material, made on first read.
    SedgeEngine::Material* get_material();
    void set_material(SedgeEngine::Material* value);
    SedgeEngine::Material* get_heldFallback() { return heldFallback; }
    void set_heldFallback(SedgeEngine::Material* value);
    void refreshPadding(bool extraPadding, bool bold);
    // The padding of the drawn material with the owner's extra-padding and bold flags.
    float paddingForActiveMaterial();
    void markVerticesDirty();
    void applyMaterialToRenderer();
    SedgeEngine::Material* readRendererMaterial();
    // Removes this object for good, a second from now.
    void scheduleDestroy();
    void OnEnable();
    void OnDisable();
    void OnDestroy();
};

void RegisterMeshText(sr::Image* image);
}  // namespace RichText

#pragma once
// The canvas text component: a text of the rich-text package drawn by the
// canvas renderer of its object. Its changes queue it with the canvas update
// registry; the registry's pre-render stage parses and lays it out again and
// hands the meshes to the canvas renderers (its own for the first material,
// a child sub-mesh object's for each further one).
#include "Packages/UI/Layout/LayoutCore.h"
#include "Packages/UI/RichText/RebuildQueues.h"
#include "Packages/UI/RichText/TextComponent.h"

namespace RichText
{
struct Weft_UISubMesh;

// Vertex channels of the geometry upload.
// A bit set of the vertex data to upload.
struct Weft_VertexChannels
{
    enum : int32_t
    {
        Positions = 1,
        TexCoords0 = 2,
        TexCoords1 = 4,
        Colors = 16,
    };
};

struct Weft_UIText : Weft_Text, SedgeEngine::UI::ILayoutSizeSource, Weft_WorldRebuildTarget
{
    sr::Array<Weft_UISubMesh*>* subMeshes;
    SedgeEngine::CanvasRenderer* canvasRendererCache;
    SedgeEngine::Canvas* hostCanvas;
    bool firstAllocationDone;
    int32_t initialCodePointCapacity;
    bool registeredOnce;

    // The rebuild cycle's flags.
    bool initialized;
    bool rebuildWhenInactive;
    bool layoutChanged;
    bool verticesQueued;
    bool layoutQueued;
    bool materialUpdatePending;
    bool paddingCheckPending;
    bool rebuildEveryUpdate;
    // A measuring pass resized buffers behind their meshes' backs.
    bool meshesRebindPending;

    Weft_UIText();

    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;
    void OnRectTransformDimensionsChange() override;
    void OnTransformParentChanged() override;
    void OnCanvasHierarchyChanged() override;
    void OnDidApplyAnimationProperties() override;

    // The graphic's dirty marks become the text's: queued once with the canvas update registry.
    void markAllDirty();
    void markLayoutDirty();
    void markVerticesDirty();
    void markMaterialDirty();
    void MarkAllDirty() override { markAllDirty(); }
    void MarkLayoutDirty() override { markLayoutDirty(); }
    void MarkGeometryDirty() override { markVerticesDirty(); }
    void MarkMaterialDirty() override { markMaterialDirty(); }
    void PerformRebuild(SedgeEngine::UI::RebuildStage stage) override;
    void rebuildStage(int32_t stage);
    // The package's world queue gives the canvas text its per-frame scale check only.
    void rebuildStage(Weft_RebuildStage stage) override { rebuildStage(static_cast<int32_t>(stage)); }
    int32_t rebuildId() override { return GetInstanceID(); }
    void preRenderRebuild();
    void applyMaterialToRenderer();
    SedgeEngine::Texture* get_drawTexture() override;
    SedgeEngine::Material* get_baseMaterial() override;
    // The shared material through the material modifiers on this object (a stencil mask's copy).
    SedgeEngine::Material* get_renderMaterial() override;
    // The sub-meshes' canvas renderers fade with the text's own.
    void fadeSubMeshColor(Color target, float duration, bool ignoreTimeScale, bool useAlpha) override;
    void fadeSubMeshAlpha(float alpha, float duration, bool ignoreTimeScale) override;

    void rebuildNow() override;
    // A new font or material: the padding its shader needs is measured again before the next layout.
    void resolveFontAsset() override;
    SedgeEngine::Material* subMeshMaterial(int32_t index) override;
    bool assignSubMeshMaterial(int32_t index, SedgeEngine::Material* material) override;
    void rebuildNowEvenIfInactive();
    // The text info of any string; the uploaded meshes stay as they are.
    Weft_TextInfo* textInfoFor(System::String* value);
    void computeTextInfo(System::String* value) override { textInfoFor(value); }
    void prepareCharacterArrays(sr::Array<Weft_SourceCodePoint>* codePoints) override;

    // Geometry upload.
    void uploadGeometry() override;
    void emptyMeshes() override;
    float lossyScaleFactor() override;
    void uploadMesh(SedgeEngine::Mesh* target, int32_t index) override;
    void uploadVertexData(int32_t channels);
    void uploadAllVertexData();
    // A change of world scale rewrites only the scale channel of the distance-field shader.
    void perFrameCheck() override;
    void rescaleDistanceField(float scaleDelta);
    SedgeEngine::Bounds combinedBounds() override;
    void enableSubMeshes(bool state);

    // Masking of the text's own material by a clip rectangle inside its margins.
    bool maskingActive;
    Weft_Text::Material* materialBeforeMask;
    bool clipRectWritten;
    SedgeEngine::Vector4 clipOffsetValue;
    SedgeEngine::Vector4 get_clipOffset() { return clipOffsetValue; }
    void set_clipOffset(SedgeEngine::Vector4 value);
    void turnMaskingOn();
    void turnMaskingOff();
    void refreshMask();
    // Under a stencil mask: the material manager's stencil copy at this object's mask depth.
    SedgeEngine::Material* stencilMaterialFor(SedgeEngine::Material* baseMaterial);
    SedgeEngine::Material* FilterMaterial(SedgeEngine::Material* baseMaterial) override { return stencilMaterialFor(baseMaterial); }
    void requestStencilRefresh();
    void RefreshStencil() override { requestStencilRefresh(); }
    void refreshClipParent() { RefreshClipParent(); }
    void cullByRect(SedgeEngine::Rect clip, bool valid);
    void CullToClipRect(SedgeEngine::Rect clip, bool valid) override { cullByRect(clip, valid); }
    void copyPivotToSubMeshes();
    bool layoutInputStale();
    bool get_fitRectToText() { return fitRectToTextValue; }
    void set_fitRectToText(bool value);

    // Layout-element input: the preferred sizes of the measuring pass.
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

    SedgeEngine::CanvasRenderer* get_canvasRendererCache();
    // The first active, enabled canvas among the object and its parents.
    SedgeEngine::Canvas* findCanvas();

private:
    SedgeEngine::Mesh* meshOf(int32_t index);
    SedgeEngine::CanvasRenderer* rendererOf(int32_t index);
};

void RegisterUIText(sr::Image* image);
}  // namespace RichText

#pragma once
// The base of every drawable UI element: a tint, an optional material and a
// raycast switch, two dirty flags that queue it in the rebuild registry, and
// the push of its mesh and material to the canvas renderer on its object.
// The per-canvas table of graphics and the material-filter and raycast-gate
// interfaces live here too.
#include "Packages/UI/Core/CanvasRebuildRegistry.h"
#include "Packages/UI/Core/CanvasScriptAPI.h"
#include "Packages/UI/Core/VertexHelper.h"
#include "Packages/UI/Controls/Tweens.h"
#include "ScriptAPI/CoreModule/RectTransform.h"

namespace SedgeEngine::UI
{
struct IMaterialFilter
{
    virtual ~IMaterialFilter() = default;
    virtual Material* FilterMaterial(Material* baseMaterial) = 0;
};

struct IRaycastGate
{
    virtual ~IRaycastGate() = default;
    virtual bool AcceptsRaycastAt(Vector2 screenPoint, Camera* viewCamera) = 0;
};

struct Graphic : EventSystems::UIComponentBase, IRebuildTarget
{
    Material* m_CustomMaterial;
    Color m_Tint;
    bool m_ReceivesRaycasts;
    RectTransform* m_CachedRectTransform;
    CanvasRenderer* m_CachedCanvasRenderer;
    Canvas* m_CachedCanvas;
    bool m_GeometryDirty;
    bool m_MaterialDirty;
    bool m_SkipLayoutDirtyOnce;
    bool m_SkipMaterialDirtyOnce;
    System::Action<>* m_LayoutDirtyListeners;
    System::Action<>* m_GeometryDirtyListeners;
    System::Action<>* m_MaterialDirtyListeners;
    bool m_FillsMeshDirectly;
    TweenDriver<ColorTween>* m_TintFader;

    static inline Material* s_SharedDefaultMaterial;
    static inline Texture* s_FallbackTexture;
    static inline Mesh* s_SharedWorkMesh;
    static inline VertexHelper* s_SharedVertexHelper;

    Graphic();

    virtual Color get_tint() { return m_Tint; }
    virtual void set_tint(Color value);
    virtual bool get_receivesRaycasts() { return m_ReceivesRaycasts; }
    virtual void set_receivesRaycasts(bool value) { m_ReceivesRaycasts = value; }
    virtual void MarkAllDirty();
    virtual void MarkLayoutDirty();
    virtual void MarkGeometryDirty();
    virtual void MarkMaterialDirty();
    virtual Material* get_fallbackMaterial() { return SharedDefaultMaterial(); }
    virtual Material* get_baseMaterial();
    virtual void set_baseMaterial(Material* value);
    virtual Material* get_renderMaterial();
    virtual Texture* get_drawTexture() { return s_FallbackTexture; }
    virtual void OnCullingChanged();
    void PerformRebuild(RebuildStage stage) override;
    void OnLayoutStagesDone() override {}
    void OnGraphicStagesDone() override {}
    virtual void PushMaterial();
    virtual void PushGeometry();
    virtual void OnPopulateMesh(Mesh* mesh);
    virtual void OnPopulateMesh(VertexHelper* helper);

    bool get_fillsMeshDirectly() { return m_FillsMeshDirectly; }
    void set_fillsMeshDirectly(bool value) { m_FillsMeshDirectly = value; }
    int32_t get_drawDepth();
    RectTransform* get_rectTransform();
    CanvasRenderer* get_canvasRenderer();
    Canvas* get_owningCanvas();
    Transform* get_targetTransform() override { return get_transform(); }
    bool HasBeenDestroyed() override { return UIComponentBase::HasBeenDestroyed(); }
    Rect PixelSnappedRect();
    Vector2 SnapPointToPixels(Vector2 point);
    virtual void SnapToNativeSize() {}
    // Asks the raycast gates on this object and above it, up to a canvas that overrides sorting.
    virtual bool PassesRaycastGates(Vector2 screenPoint, Camera* viewCamera);

    void OnEnable() override;
    void OnDisable() override;
    void OnRectTransformDimensionsChange() override;
    void OnBeforeTransformParentChanged() override;
    void OnTransformParentChanged() override;
    void OnCanvasHierarchyChanged() override;
    void OnDidApplyAnimationProperties() override { MarkAllDirty(); }

    static Material* SharedDefaultMaterial();
    static VertexHelper* SharedVertexHelper();
    static Mesh* SharedWorkMesh();

    // Cross-fades the canvas renderer's colour multiplier (not the tint).
    virtual void FadeTintTo(Color target, float duration, bool ignoreTimeScale, bool useAlpha)
    {
        FadeTintTo(target, duration, ignoreTimeScale, useAlpha, true);
    }
    virtual void FadeTintTo(Color target, float duration, bool ignoreTimeScale, bool useAlpha, bool useRGB);
    virtual void FadeAlphaTo(float alpha, float duration, bool ignoreTimeScale)
    {
        FadeTintTo(Color{0, 0, 0, alpha}, duration, ignoreTimeScale, true, false);
    }

private:
    bool SnapsToPixels();
    void FindOwningCanvas();
    void BuildMeshViaHelper();
    void BuildMeshDirect();
};

// Graphics by owning canvas, for the graphic raycaster.
struct CanvasGraphicTable : System::Object
{
    System::Collections::Generic::Dictionary<Canvas*, IndexedObjects*>* m_ByCanvas;
    static inline CanvasGraphicTable* s_Shared;
    static inline IndexedObjects* s_NoGraphics;

    CanvasGraphicTable();
    static CanvasGraphicTable* get_Shared();
    static void AddGraphic(Canvas* canvas, Graphic* graphic);
    static void RemoveGraphic(Canvas* canvas, Graphic* graphic);
    static IndexedObjects* GraphicsOf(Canvas* canvas);
};

void RegisterGraphic(sr::Image* image);
}  // namespace SedgeEngine::UI

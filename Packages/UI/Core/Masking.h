#pragma once
// Stencil masking: a mask draws its graphic with a material that writes one
// stencil bit per nesting level, and every clippable graphic below it draws
// with a material that tests those bits.
#include "Packages/UI/Core/Graphic.h"
#include "Packages/UI/Core/StencilMaterialCache.h"
#include "ScriptAPI/CoreModule/Events.h"

namespace SedgeEngine::UI
{
struct IStencilUser
{
    virtual ~IStencilUser() = default;
    virtual void RefreshStencil() = 0;
};

struct RectMask2D;

struct IClipTarget
{
    virtual ~IClipTarget() = default;
    virtual GameObject* get_clipGameObject() = 0;
    virtual void RefreshClipParent() = 0;
    virtual RectTransform* get_clipRectTransform() = 0;
    virtual void CullToClipRect(Rect clip, bool valid) = 0;
    virtual void ApplyClipRect(Rect clip, bool valid) = 0;
};

// Raised with a graphic's new cull state.
struct CullChangedEvent : Events::SedgeEvent<bool>
{
};

struct ClippableGraphic : Graphic, IStencilUser, IMaterialFilter, IClipTarget
{
    CullChangedEvent* m_OnCullChanged;
    RectMask2D* m_ClipParent;
    sr::Array<Vector3>* m_CornerBuffer;
    bool m_RecomputeStencil = true;
    Material* m_StencilMaterial;
    bool m_MaskingEnabled = true;
    int32_t m_StencilDepth;

    ClippableGraphic();
    CullChangedEvent* get_onCullChanged() { return m_OnCullChanged; }
    void set_onCullChanged(CullChangedEvent* value) { m_OnCullChanged = value; }
    bool get_maskingEnabled() { return m_MaskingEnabled; }
    void set_maskingEnabled(bool value);
    Material* FilterMaterial(Material* baseMaterial) override;
    void RefreshStencil() override;
    GameObject* get_clipGameObject() override { return get_gameObject(); }
    void RefreshClipParent() override { SyncClipParent(); }
    RectTransform* get_clipRectTransform() override { return get_rectTransform(); }
    void CullToClipRect(Rect clip, bool valid) override;
    void ApplyClipRect(Rect clip, bool valid) override;
    void SyncClipParent();
    void SetCulled(bool cull);
    Rect RectInRootCanvas();

    void OnEnable() override;
    void OnDisable() override;
    void OnTransformParentChanged() override;
    void OnCanvasHierarchyChanged() override;

private:
    bool HasMaskHere();
};

struct Mask : EventSystems::UIComponentBase, IRaycastGate, IMaterialFilter
{
    RectTransform* m_CachedRectTransform;
    bool m_DrawMaskGraphic = true;
    Graphic* m_MaskGraphic;
    Material* m_WriteMaterial;
    Material* m_ClearMaterial;

    // Deeper masks than this have no stencil bit left.
    static constexpr int32_t kMaxDepth = 8;

    RectTransform* get_rectTransform();
    Graphic* get_maskGraphic();
    bool get_drawMaskGraphic() { return m_DrawMaskGraphic; }
    void set_drawMaskGraphic(bool value);
    virtual bool IsMasking();
    bool AcceptsRaycastAt(Vector2 screenPoint, Camera* viewCamera) override;
    Material* FilterMaterial(Material* baseMaterial) override;

    void OnEnable() override;
    void OnDisable() override;

private:
    void ReleaseMaterials();
};

struct MaskQueries : System::Object
{
    // RefreshStencil on every active stencil user below the mask's own object.
    static void NotifyStencilChanged(Component* mask);
    // The nearest active canvas that overrides sorting, else the outermost one.
    static Transform* FindSortRootCanvas(Transform* start);
    // Levels above `transform`, up to and including `stopAt`, that hold a working mask.
    static int32_t StencilDepthOf(Transform* transform, Transform* stopAt);
    static bool IsSelfOrAncestor(Transform* ancestor, Transform* child);
};

void RegisterMasking(sr::Image* image);
}  // namespace SedgeEngine::UI

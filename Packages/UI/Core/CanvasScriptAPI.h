#pragma once
// "SedgeEngine.UIModule.dll": the script faces of the native canvas, canvas
// group and canvas renderer, and the UI profiler's samples. Members forward to
// the back end's internal calls; the canvas's render event is script-side.
#include "Platform/ScriptRuntime/ScriptRuntime.h"
#include "ScriptAPI/CoreModule/Bindings.h"
#include "ScriptAPI/CoreModule/Camera.h"
#include "ScriptAPI/CoreModule/Color.h"
#include "ScriptAPI/CoreModule/Component.h"
#include "ScriptAPI/CoreModule/Geometry.h"
#include "ScriptAPI/CoreModule/Material.h"
#include "ScriptAPI/CoreModule/Mesh.h"
#include "ScriptAPI/CoreModule/RectTransform.h"
#include "ScriptAPI/CoreModule/Texture.h"

namespace SedgeEngine
{
inline constexpr char kUIModuleAssembly[] = "SedgeEngine.UIModule.dll";

struct Canvas : Behaviour
{
    struct CanvasRenderHook : sr::TypedDelegate<CanvasRenderHook, void>
    {
    };
    static inline CanvasRenderHook* beforeCanvasRender;

    static void add_beforeCanvasRender(CanvasRenderHook* value) { CombineIntoEvent(beforeCanvasRender, value); }
    static void remove_beforeCanvasRender(CanvasRenderHook* value) { RemoveFromEvent(beforeCanvasRender, value); }
    // Engine-called before the canvases are updated and batched.
    static void SendWillRenderCanvases();
    static void FlushCanvasUpdates() { SendWillRenderCanvases(); }

    int32_t get_renderMode();
    bool get_isRootCanvas();
    float get_scaleFactor();
    void set_scaleFactor(float value);
    float get_referencePixelsPerUnit();
    void set_referencePixelsPerUnit(float value);
    bool get_pixelPerfect();
    int32_t get_renderOrder();
    bool get_overrideSorting();
    void set_overrideSorting(bool value);
    int32_t get_sortingOrder();
    void set_sortingOrder(int32_t value);
    int32_t get_targetDisplay();
    int32_t get_sortingLayerID();
    void set_sortingLayerID(int32_t value);
    int32_t get_additionalShaderChannels();
    void set_additionalShaderChannels(int32_t value);
    Canvas* get_rootCanvas();
    Camera* get_worldCamera();
    static Material* GetDefaultCanvasMaterial();
    static Material* GetETC1SupportedCanvasMaterial();
};

struct CanvasGroup : Behaviour
{
    float get_alpha();
    void set_alpha(float value);
    bool get_interactable();
    bool get_blocksRaycasts();
    bool get_ignoreParentGroups();
    // The blocks-raycasts flag; the point and camera do not matter.
    bool AcceptsRaycastAt(Vector2, Camera*) { return get_blocksRaycasts(); }
};

struct CanvasRenderer : Component
{
    void set_hasPopInstruction(bool value);
    int32_t get_materialCount();
    void set_materialCount(int32_t value);
    void set_popMaterialCount(int32_t value);
    int32_t get_absoluteDepth();
    bool get_hasMoved();
    bool get_cull();
    void set_cull(bool value);
    void SetColor(Color color);
    Color GetColor();
    void EnableRectClipping(Rect rect);
    void DisableRectClipping();
    void SetMaterial(Material* material, int32_t index);
    // Index 0, with at least one material slot, and the texture.
    void SetMaterial(Material* material, Texture* texture);
    Material* GetMaterial(int32_t index);
    Material* GetMaterial() { return GetMaterial(0); }
    void SetPopMaterial(Material* material, int32_t index);
    void SetTexture(Texture* texture);
    void SetAlphaTexture(Texture* texture);
    void SetMesh(Mesh* mesh);
    void Clear();
};

// Pixel snapping of points and rects on a pixel-perfect canvas.
struct RectTransformUtility
{
    static Vector2 PixelAdjustPoint(Vector2 point, Transform* elementTransform, Canvas* canvas);
    static Rect PixelAdjustRect(RectTransform* rectTransform, Canvas* canvas);
    static bool RectangleContainsScreenPoint(RectTransform* rect, Vector2 screenPoint, Camera* camera);
    static bool IsScreenPointInRect(RectTransform* rect, Vector2 screenPoint, Camera* camera)
    {
        return RectangleContainsScreenPoint(rect, screenPoint, camera);
    }
    // The camera's ray through the point; without a camera, straight ahead from z = -100.
    static Ray RayThroughScreenPoint(Camera* camera, Vector2 screenPoint);
    // Where that ray meets the rect's plane in front of it; false when it runs along or away from it.
    static bool ScreenPointOnRectPlane(RectTransform* rect, Vector2 screenPoint, Camera* camera, Vector3& worldPoint);
    static bool ScreenPointToLocalPointInRectangle(RectTransform* rect, Vector2 screenPoint, Camera* camera, Vector2& localPoint);
    // Mirror a layout on one axis (0 = x) or swap its axes; children always move.
    static void MirrorLayoutOnAxis(RectTransform* rect, int32_t axis, bool keepPositioning, bool recursive);
    static void SwapLayoutAxes(RectTransform* rect, bool keepPositioning, bool recursive);
    static Vector2 Transposed(Vector2 v) { return Vector2{v.y, v.x}; }
};

struct UISystemProfilerApi
{
    enum class SampleType : int32_t
    {
        Layout = 0,
        Render = 1,
    };
    static void BeginSample(SampleType type);
    static void EndSample(SampleType type);
    static void AddMarker(System::String* name, Object* object);
};

void RegisterUIModuleScriptAPI(sr::Image* image);
}  // namespace SedgeEngine

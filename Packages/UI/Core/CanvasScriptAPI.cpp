/*
 * Forwards the script-facing members of the canvas, canvas group, canvas renderer, rect utility
 * and UI profiler to native functions identified by name, and computes some screen-to-rect
 * geometry and layout flipping itself. A macro declares one call object per native function; a
 * forwarding member asks that object for its function pointer, then passes itself and its
 * arguments. Structs cross by address, and engine objects come back as the base object type and
 * are cast. The render event does not forward: it invokes a script-side delegate. The last
 * function binds a selection of these members to the script runtime.
 */
#include "Packages/UI/Core/CanvasScriptAPI.h"


#include <algorithm>
#include <cmath>

namespace SedgeEngine
{
namespace
{
using Self = ScriptObjectPtr;
using Obj = System::Object*;
// The # operator builds the lookup string and ## the variable name: Canvas with get_renderMode
// gives s_Canvas_get_renderMode, bound to "SedgeEngine.Canvas::get_renderMode". The class and
// member names must therefore match the native side letter for letter, and the pointer type must
// match the native signature, because the compiler cannot compare the two. Commas inside the
// pointer type's parentheses do not split the macro arguments.
#define SEDGE_UI_CALL(type, cls, name) sr::InternalCall<type> s_##cls##_##name("SedgeEngine." #cls "::" #name)
SEDGE_UI_CALL(int32_t (*)(Self), Canvas, get_renderMode);
SEDGE_UI_CALL(bool (*)(Self), Canvas, get_isRootCanvas);
SEDGE_UI_CALL(float (*)(Self), Canvas, get_scaleFactor);
SEDGE_UI_CALL(void (*)(Self, float), Canvas, set_scaleFactor);
SEDGE_UI_CALL(float (*)(Self), Canvas, get_referencePixelsPerUnit);
SEDGE_UI_CALL(void (*)(Self, float), Canvas, set_referencePixelsPerUnit);
SEDGE_UI_CALL(bool (*)(Self), Canvas, get_pixelPerfect);
SEDGE_UI_CALL(int32_t (*)(Self), Canvas, get_renderOrder);
SEDGE_UI_CALL(bool (*)(Self), Canvas, get_overrideSorting);
SEDGE_UI_CALL(void (*)(Self, bool), Canvas, set_overrideSorting);
SEDGE_UI_CALL(int32_t (*)(Self), Canvas, get_sortingOrder);
SEDGE_UI_CALL(void (*)(Self, int32_t), Canvas, set_sortingOrder);
SEDGE_UI_CALL(int32_t (*)(Self), Canvas, get_targetDisplay);
SEDGE_UI_CALL(int32_t (*)(Self), Canvas, get_sortingLayerID);
SEDGE_UI_CALL(void (*)(Self, int32_t), Canvas, set_sortingLayerID);
SEDGE_UI_CALL(int32_t (*)(Self), Canvas, get_additionalShaderChannels);
SEDGE_UI_CALL(void (*)(Self, int32_t), Canvas, set_additionalShaderChannels);
// Calls that return an engine object are declared with the base object type; the wrapper narrows
// the result through As.
SEDGE_UI_CALL(Obj (*)(Self), Canvas, get_rootCanvas);
SEDGE_UI_CALL(Obj (*)(Self), Canvas, get_worldCamera);
// There is no Self parameter here because the members are static, so their wrappers pass no
// instance.
SEDGE_UI_CALL(Obj (*)(), Canvas, GetDefaultCanvasMaterial);
SEDGE_UI_CALL(Obj (*)(), Canvas, GetETC1SupportedCanvasMaterial);
SEDGE_UI_CALL(float (*)(Self), CanvasGroup, get_alpha);
SEDGE_UI_CALL(void (*)(Self, float), CanvasGroup, set_alpha);
SEDGE_UI_CALL(bool (*)(Self), CanvasGroup, get_interactable);
SEDGE_UI_CALL(bool (*)(Self), CanvasGroup, get_blocksRaycasts);
SEDGE_UI_CALL(bool (*)(Self), CanvasGroup, get_ignoreParentGroups);
SEDGE_UI_CALL(void (*)(Self, bool), CanvasRenderer, set_hasPopInstruction);
SEDGE_UI_CALL(int32_t (*)(Self), CanvasRenderer, get_materialCount);
SEDGE_UI_CALL(void (*)(Self, int32_t), CanvasRenderer, set_materialCount);
SEDGE_UI_CALL(void (*)(Self, int32_t), CanvasRenderer, set_popMaterialCount);
SEDGE_UI_CALL(int32_t (*)(Self), CanvasRenderer, get_absoluteDepth);
SEDGE_UI_CALL(bool (*)(Self), CanvasRenderer, get_hasMoved);
SEDGE_UI_CALL(bool (*)(Self), CanvasRenderer, get_cull);
SEDGE_UI_CALL(void (*)(Self, bool), CanvasRenderer, set_cull);
// Calls ending in _Injected take their structs by pointer, where the public member takes or
// returns them by value.
SEDGE_UI_CALL(void (*)(Self, Color*), CanvasRenderer, SetColor_Injected);
SEDGE_UI_CALL(void (*)(Self, Color*), CanvasRenderer, GetColor_Injected);
SEDGE_UI_CALL(void (*)(Self, Rect*), CanvasRenderer, EnableRectClipping_Injected);
SEDGE_UI_CALL(void (*)(Self), CanvasRenderer, DisableRectClipping);
SEDGE_UI_CALL(void (*)(Self, Obj, int32_t), CanvasRenderer, SetMaterial);
SEDGE_UI_CALL(Obj (*)(Self, int32_t), CanvasRenderer, GetMaterial);
SEDGE_UI_CALL(void (*)(Self, Obj, int32_t), CanvasRenderer, SetPopMaterial);
SEDGE_UI_CALL(void (*)(Self, Obj), CanvasRenderer, SetTexture);
SEDGE_UI_CALL(void (*)(Self, Obj), CanvasRenderer, SetAlphaTexture);
SEDGE_UI_CALL(void (*)(Self, Obj), CanvasRenderer, SetMesh);
SEDGE_UI_CALL(void (*)(Self), CanvasRenderer, Clear);
// The first pointer is the input point and the last one receives the result. Both are Vector2*, so
// swapping them would still compile.
SEDGE_UI_CALL(void (*)(Vector2*, Obj, Obj, Vector2*), RectTransformUtility, PixelAdjustPoint_Injected);
SEDGE_UI_CALL(void (*)(Obj, Obj, Rect*), RectTransformUtility, PixelAdjustRect_Injected);
SEDGE_UI_CALL(bool (*)(Vector2*, Obj, Obj), RectTransformUtility, PointInRectangle_Injected);
// The sample type travels as a plain integer, which makes the enum's values 0 and 1 part of the
// contract with the native side.
SEDGE_UI_CALL(void (*)(int32_t), UISystemProfilerApi, BeginSample);
SEDGE_UI_CALL(void (*)(int32_t), UISystemProfilerApi, EndSample);
SEDGE_UI_CALL(void (*)(System::String*, Obj), UISystemProfilerApi, AddMarker);
#undef SEDGE_UI_CALL

// static_cast makes no runtime check, so T has to be the class that the native call really
// returns. A null result stays null.
template<class T>
T* As(Obj o)
{
    return static_cast<T*>(o);
}
}  // namespace

// FlushCanvasUpdates ends up here as well, so subscribers can run whenever a script forces an
// update, not just at the engine's own point in the frame.
void Canvas::SendWillRenderCanvases()
{
    // The event is null while nobody subscribes. The local holds the delegate that was tested, so
    // a handler that adds or removes subscribers does not change which delegate is being invoked.
    if (CanvasRenderHook* hook = beforeCanvasRender)
        hook->Invoke();
}

// The first, empty pair of parentheses yields the native function pointer and the second pair
// makes the call. The other wrappers follow the same two steps.
int32_t Canvas::get_renderMode() { return s_Canvas_get_renderMode()(this); }
bool Canvas::get_isRootCanvas() { return s_Canvas_get_isRootCanvas()(this); }
float Canvas::get_scaleFactor() { return s_Canvas_get_scaleFactor()(this); }
void Canvas::set_scaleFactor(float v) { s_Canvas_set_scaleFactor()(this, v); }
float Canvas::get_referencePixelsPerUnit() { return s_Canvas_get_referencePixelsPerUnit()(this); }
void Canvas::set_referencePixelsPerUnit(float v) { s_Canvas_set_referencePixelsPerUnit()(this, v); }
bool Canvas::get_pixelPerfect() { return s_Canvas_get_pixelPerfect()(this); }
int32_t Canvas::get_renderOrder() { return s_Canvas_get_renderOrder()(this); }
bool Canvas::get_overrideSorting() { return s_Canvas_get_overrideSorting()(this); }
void Canvas::set_overrideSorting(bool v) { s_Canvas_set_overrideSorting()(this, v); }
int32_t Canvas::get_sortingOrder() { return s_Canvas_get_sortingOrder()(this); }
void Canvas::set_sortingOrder(int32_t v) { s_Canvas_set_sortingOrder()(this, v); }
int32_t Canvas::get_targetDisplay() { return s_Canvas_get_targetDisplay()(this); }
int32_t Canvas::get_sortingLayerID() { return s_Canvas_get_sortingLayerID()(this); }
void Canvas::set_sortingLayerID(int32_t v) { s_Canvas_set_sortingLayerID()(this, v); }
int32_t Canvas::get_additionalShaderChannels() { return s_Canvas_get_additionalShaderChannels()(this); }
void Canvas::set_additionalShaderChannels(int32_t v) { s_Canvas_set_additionalShaderChannels()(this, v); }
Canvas* Canvas::get_rootCanvas() { return As<Canvas>(s_Canvas_get_rootCanvas()(this)); }
Camera* Canvas::get_worldCamera() { return As<Camera>(s_Canvas_get_worldCamera()(this)); }
Material* Canvas::GetDefaultCanvasMaterial() { return As<Material>(s_Canvas_GetDefaultCanvasMaterial()()); }
Material* Canvas::GetETC1SupportedCanvasMaterial() { return As<Material>(s_Canvas_GetETC1SupportedCanvasMaterial()()); }

float CanvasGroup::get_alpha() { return s_CanvasGroup_get_alpha()(this); }
void CanvasGroup::set_alpha(float v) { s_CanvasGroup_set_alpha()(this, v); }
bool CanvasGroup::get_interactable() { return s_CanvasGroup_get_interactable()(this); }
bool CanvasGroup::get_blocksRaycasts() { return s_CanvasGroup_get_blocksRaycasts()(this); }
bool CanvasGroup::get_ignoreParentGroups() { return s_CanvasGroup_get_ignoreParentGroups()(this); }

void CanvasRenderer::set_hasPopInstruction(bool v) { s_CanvasRenderer_set_hasPopInstruction()(this, v); }
int32_t CanvasRenderer::get_materialCount() { return s_CanvasRenderer_get_materialCount()(this); }
void CanvasRenderer::set_materialCount(int32_t v) { s_CanvasRenderer_set_materialCount()(this, v); }
void CanvasRenderer::set_popMaterialCount(int32_t v) { s_CanvasRenderer_set_popMaterialCount()(this, v); }
int32_t CanvasRenderer::get_absoluteDepth() { return s_CanvasRenderer_get_absoluteDepth()(this); }
bool CanvasRenderer::get_hasMoved() { return s_CanvasRenderer_get_hasMoved()(this); }
bool CanvasRenderer::get_cull() { return s_CanvasRenderer_get_cull()(this); }
void CanvasRenderer::set_cull(bool v) { s_CanvasRenderer_set_cull()(this, v); }
// color is this call's own copy, so its address is valid only until the native function returns.
void CanvasRenderer::SetColor(Color color) { s_CanvasRenderer_SetColor_Injected()(this, &color); }
Color CanvasRenderer::GetColor()
{
    // Zeroed first, because the native call fills it through the pointer.
    Color c {};
    s_CanvasRenderer_GetColor_Injected()(this, &c);
    return c;
}
void CanvasRenderer::EnableRectClipping(Rect rect) { s_CanvasRenderer_EnableRectClipping_Injected()(this, &rect); }
void CanvasRenderer::DisableRectClipping() { s_CanvasRenderer_DisableRectClipping()(this); }
void CanvasRenderer::SetMaterial(Material* m, int32_t index) { s_CanvasRenderer_SetMaterial()(this, m, index); }
void CanvasRenderer::SetMaterial(Material* m, Texture* texture)
{
    // Makes sure slot 0 exists before it is written, without dropping slots already in use: a
    // count of 0 becomes 1, while a count of 3 stays 3.
    set_materialCount(std::max(1, get_materialCount()));
    SetMaterial(m, 0);
    SetTexture(texture);
}
Material* CanvasRenderer::GetMaterial(int32_t index) { return As<Material>(s_CanvasRenderer_GetMaterial()(this, index)); }
void CanvasRenderer::SetPopMaterial(Material* m, int32_t index) { s_CanvasRenderer_SetPopMaterial()(this, m, index); }
void CanvasRenderer::SetTexture(Texture* t) { s_CanvasRenderer_SetTexture()(this, t); }
void CanvasRenderer::SetAlphaTexture(Texture* t) { s_CanvasRenderer_SetAlphaTexture()(this, t); }
void CanvasRenderer::SetMesh(Mesh* mesh) { s_CanvasRenderer_SetMesh()(this, mesh); }
void CanvasRenderer::Clear() { s_CanvasRenderer_Clear()(this); }

Vector2 RectTransformUtility::PixelAdjustPoint(Vector2 point, Transform* elementTransform, Canvas* canvas)
{
    // point is a by-value copy, so the caller's variable is untouched and the adjusted point comes
    // back through out.
    Vector2 out {};
    s_RectTransformUtility_PixelAdjustPoint_Injected()(&point, elementTransform, canvas, &out);
    return out;
}

Rect RectTransformUtility::PixelAdjustRect(RectTransform* rectTransform, Canvas* canvas)
{
    Rect out {};
    s_RectTransformUtility_PixelAdjustRect_Injected()(rectTransform, canvas, &out);
    return out;
}

bool RectTransformUtility::RectangleContainsScreenPoint(RectTransform* rect, Vector2 screenPoint, Camera* camera)
{
    // The camera is handed on as it is, null included; unlike RayThroughScreenPoint, no substitute
    // ray is built here.
    return s_RectTransformUtility_PointInRectangle_Injected()(&screenPoint, rect, camera);
}

Ray RectTransformUtility::RayThroughScreenPoint(Camera* camera, Vector2 screenPoint)
{
    // Uses the engine object's own test instead of a pointer comparison. Without a usable camera,
    // screen coordinates are taken directly as world x and y.
    if (Object::op_Implicit(camera))
        return camera->ScreenPointToRay(Vector3{screenPoint.x, screenPoint.y, 0});
    return Ray{Vector3{screenPoint.x, screenPoint.y, -100.0f}, Vector3{0, 0, 1}};
}

// Intersects the ray with the plane through the rect's position. The rect's width and height are
// not consulted, so a hit may lie far outside its edges.
bool RectTransformUtility::ScreenPointOnRectPlane(RectTransform* rect, Vector2 screenPoint, Camera* camera, Vector3& worldPoint)
{
    // Set before any early return, so a caller that ignores the result reads zero and not a stale
    // point.
    worldPoint = Vector3{0, 0, 0};
    const Ray ray = RayThroughScreenPoint(camera, screenPoint);
    // The rect faces along its local negative z axis. The sign of this normal cancels in the
    // division below, so a rect can be hit from either side.
    const Vector3 normal = Vector3::Normalize(rect->get_rotation() * Vector3{0, 0, -1});
    const Vector3 position = rect->get_position();
    const float facing = Vector3::Dot(ray.m_Direction, normal);
    // Both are unit vectors: a rect seen edge-on leaves only rounding noise here.
    if (std::fabs(facing) < 1e-6f)
        return false;
    // Solves dot(origin + distance * direction - position, normal) = 0 for distance. With no
    // camera, screen point (10, 20) and an unrotated rect at the world origin, facing is -1 and
    // the dot product is 100, so distance is 100 and the hit is (10, 20, 0).
    const float distance = -Vector3::Dot(ray.m_Origin - position, normal) / facing;
    // A zero or negative distance puts the plane at or behind the ray's origin, which counts as a
    // miss.
    if (distance <= 0)
        return false;
    worldPoint = ray.GetPoint(distance);
    return true;
}

bool RectTransformUtility::ScreenPointToLocalPointInRectangle(RectTransform* rect, Vector2 screenPoint, Camera* camera,
    Vector2& localPoint)
{
    // Zeroed up front, so a miss leaves (0, 0). That is also a valid hit at the pivot, so callers
    // have to look at the return value to tell them apart.
    localPoint = Vector2{0, 0};
    Vector3 world {};
    if (!ScreenPointOnRectPlane(rect, screenPoint, camera, world))
        return false;
    // The hit lies in the rect's plane, so its local z is zero apart from rounding and can be
    // dropped.
    const Vector3 local = rect->InverseTransformPoint(world);
    localPoint = Vector2{local.x, local.y};
    return true;
}

// Flips the pivot in all cases and the anchored position and anchors unless keepPositioning is
// set. Any axis other than 0 is treated as y.
void RectTransformUtility::MirrorLayoutOnAxis(RectTransform* rect, int32_t axis, bool keepPositioning, bool recursive)
{
    if (!Object::op_Implicit(rect))
        return;
    // Children are passed keepPositioning = false whatever the caller chose, so that flag protects
    // the top rect alone.
    if (recursive)
        for (int32_t i = 0; i < rect->get_childCount(); ++i)
            MirrorLayoutOnAxis(sr::As<RectTransform>(rect->GetChild(i)), axis, false, true);
    // Returns a reference to the chosen component, so the same expression serves for reading and
    // for assigning.
    auto part = [axis](Vector2& v) -> float& { return axis == 0 ? v.x : v.y; };
    Vector2 pivot = rect->get_pivot();
    // Pivots are fractions of the rect, so mirroring is a reflection about one half: 0.25 becomes
    // 0.75 and a centred 0.5 stays put.
    part(pivot) = 1.0f - part(pivot);
    rect->set_pivot(pivot);
    if (keepPositioning)
        return;
    Vector2 position = rect->get_anchoredPosition();
    part(position) = -part(position);
    rect->set_anchoredPosition(position);
    Vector2 min = rect->get_anchorMin();
    Vector2 max = rect->get_anchorMax();
    // Both old values are read before either is written, because each new anchor comes from the
    // opposite one. Anchors 0.1 and 0.4 become 0.6 and 0.9; the exchange keeps min below max.
    const float a = part(min);
    const float b = part(max);
    part(min) = 1.0f - b;
    part(max) = 1.0f - a;
    rect->set_anchorMin(min);
    rect->set_anchorMax(max);
}

// Exchanges x and y. Pivot and size are swapped even with keepPositioning, so a size delta of
// (200, 50) becomes (50, 200) while the position and anchors stay.
void RectTransformUtility::SwapLayoutAxes(RectTransform* rect, bool keepPositioning, bool recursive)
{
    if (!Object::op_Implicit(rect))
        return;
    // As in the mirroring, the flag is not inherited: children swap their positions and anchors
    // too.
    if (recursive)
        for (int32_t i = 0; i < rect->get_childCount(); ++i)
            SwapLayoutAxes(sr::As<RectTransform>(rect->GetChild(i)), false, true);
    rect->set_pivot(Transposed(rect->get_pivot()));
    rect->set_sizeDelta(Transposed(rect->get_sizeDelta()));
    if (keepPositioning)
        return;
    rect->set_anchoredPosition(Transposed(rect->get_anchoredPosition()));
    rect->set_anchorMin(Transposed(rect->get_anchorMin()));
    rect->set_anchorMax(Transposed(rect->get_anchorMax()));
}

void UISystemProfilerApi::BeginSample(SampleType type) { s_UISystemProfilerApi_BeginSample()(int32_t(type)); }
void UISystemProfilerApi::EndSample(SampleType type) { s_UISystemProfilerApi_EndSample()(int32_t(type)); }
void UISystemProfilerApi::AddMarker(System::String* name, Object* o) { s_UISystemProfilerApi_AddMarker()(name, o); }

// Only members listed here are bound for lookup by name. The strings in braces are the script
// parameter names.
void RegisterUIModuleScriptAPI(sr::Image* image)
{
    const char* ns = "SedgeEngine";
    sr::DefineClass<Canvas, Behaviour>(image, ns, "Canvas")
        .StaticField("beforeCanvasRender", &Canvas::beforeCanvasRender, sr::kFieldPrivate)
        .Method<&Canvas::add_beforeCanvasRender>("add_beforeCanvasRender", {"value"})
        .Method<&Canvas::remove_beforeCanvasRender>("remove_beforeCanvasRender", {"value"})
        .Method<&Canvas::SendWillRenderCanvases>("SendWillRenderCanvases", {}, sr::kMethodPrivate)
        .Method<&Canvas::FlushCanvasUpdates>("FlushCanvasUpdates")
        .Method<&Canvas::get_renderMode>("get_renderMode")
        .Method<&Canvas::get_isRootCanvas>("get_isRootCanvas")
        .Method<&Canvas::get_scaleFactor>("get_scaleFactor")
        .Method<&Canvas::set_scaleFactor>("set_scaleFactor", {"value"})
        .Method<&Canvas::get_rootCanvas>("get_rootCanvas")
        .Method<&Canvas::get_worldCamera>("get_worldCamera");
    // The delegate type is nested in Canvas, so its definition comes after the one for Canvas.
    sr::DefineClass<Canvas::CanvasRenderHook, System::MulticastDelegate>(image, ns, "CanvasRenderHook")
        .NestedIn<Canvas>()
        .Method<&Canvas::CanvasRenderHook::Invoke>("Invoke", {});
    sr::DefineClass<CanvasGroup, Behaviour>(image, ns, "CanvasGroup")
        .Method<&CanvasGroup::get_alpha>("get_alpha")
        .Method<&CanvasGroup::set_alpha>("set_alpha", {"value"});
    sr::DefineClass<CanvasRenderer, Component>(image, ns, "CanvasRenderer")
        .Method<&CanvasRenderer::get_absoluteDepth>("get_absoluteDepth")
        .Method<&CanvasRenderer::Clear>("Clear");
}
}  // namespace SedgeEngine

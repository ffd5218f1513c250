// The native side of the script-side UI classes. Instance calls raise the
// null-reference exception for a null or dead receiver; the vertex-stream calls
// refuse null lists and indices outside any stream with the argument exception.
#include "Modules/UI/ScriptBindings/UIBindings.h"

#include <cstring>
#include <vector>

#include "Modules/UI/Canvas.h"
#include "Modules/UI/CanvasGroup.h"
#include "Modules/UI/CanvasRenderer.h"
#include "Modules/UI/RectTransformUtil.h"
#include "Modules/UI/UIVertexStreams.h"
#include "Platform/ScriptRuntime/ScriptRuntime.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Scripting/BindingHelpers.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingExceptions.h"
#include "Runtime/Scripting/ScriptingInternalCalls.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Transform/RectTransform.h"

using namespace UI;

namespace
{
// --- Script lists ---------------------------------------------------------------

struct ListView
{
    // Holds the address of the list object's own field, not the array itself, so FillList can put
    // another array into the list through it.
    System::Array** items = nullptr;
    int32_t* size = nullptr;
    // May stay null. ListOrRaise insists only on the other two fields, and FillList tests this one
    // before it counts up.
    int32_t* version = nullptr;
};

// Finds an instance field by name in the object's class and returns its address inside this
// object, or null when the class has no such field or it is static. The address carries no type;
// the caller's cast supplies it.
void* ListField(ScriptingObjectPtr list, const char* name)
{
    sr::Field* field = ManagedClassFieldByName(ManagedObjectClass(list), name);
    return field != nullptr && !field->IsStatic() ? field->Address(list) : nullptr;
}

// Turns a script list into pointers to its fields after checking that it can be read as elements
// of elementSize bytes. The name serves only the error messages. Each check relies on the raise
// not returning, since the lines after it dereference what was just tested. The callers run this
// for all their lists before they write to one.
ListView ListOrRaise(ScriptingObjectPtr list, const char* name, size_t elementSize)
{
    if (list == nullptr)
        RaiseArgumentException("The %s list cannot be null", name);
    ListView v;
    v.items = static_cast<System::Array**>(ListField(list, "_items"));
    v.size = static_cast<int32_t*>(ListField(list, "_size"));
    v.version = static_cast<int32_t*>(ListField(list, "_version"));
    if (v.items == nullptr || v.size == nullptr)
        RaiseArgumentException("The %s argument is not a list", name);
    System::Array* items = *v.items;
    // A list that has no array yet offers no element size to compare, so it passes here and is
    // accepted below only if its size is 0.
    if (items != nullptr && ScriptingArrayElementSize(items) != elementSize)
        RaiseArgumentException("The %s list holds elements of another size", name);
    // A size past the array would read outside it.
    if (*v.size < 0 || (items == nullptr ? *v.size != 0 : uintptr_t(*v.size) > items->m_Length))
        RaiseArgumentException("The %s list is damaged", name);
    return v;
}

// Gives the first element of a checked list, or null when the list has no array, in which case
// ListOrRaise has already made sure that its size is 0. T has to be the type whose size was given
// to ListOrRaise, because the cast checks nothing itself.
template<class T>
const T* ListData(const ListView& v)
{
    return *v.items != nullptr ? static_cast<const T*>((*v.items)->Data()) : nullptr;
}

// Replaces a shorter array by one of exactly n elements, writes them, sets the size, bumps the version.
template<class T>
void FillList(ListView& v, const char* name, const T* values, size_t n)
{
    System::Array* items = *v.items;
    // An array that is long enough stays in use, and its elements from n on keep their old
    // contents. With 5 values, an array of 8 is kept and only the size becomes 5, while an array
    // of 4 is replaced by one of 5.
    if (items == nullptr || items->m_Length < n)
    {
        // The old array is the only source of the element class. A list without an array therefore
        // raises here even when n is 0, whereas an array of length 0 is enough to grow from.
        sr::Class* elementClass = items != nullptr ? ManagedObjectClass(items)->elementClass : nullptr;
        if (elementClass == nullptr)
            RaiseArgumentException("Cannot unmarshal. No scripting class type for the %s list's elements!", name);
        // The old elements are not carried over, because the copy below fills all n places of the
        // new array.
        items = NewManagedArray(elementClass, int(sizeof(T)), n);
        *v.items = items;
    }
    // For n = 0 the values pointer may be null, as data() of an empty vector can be, and memcpy
    // must not be given a null pointer even for zero bytes.
    if (n > 0)
        std::memcpy(items->Data(), values, n * sizeof(T));
    *v.size = int32_t(n);
    // Enumerators of a .NET List compare this counter with the one they started from, so counting
    // up lets a running enumeration notice that the contents were replaced.
    if (v.version)
        ++*v.version;
}

// --- CanvasGroup ---------------------------------------------------------------------

float CanvasGroup_get_alpha(ScriptingObjectPtr self) { return SelfOrRaise<CanvasGroup>(self).GetAlpha(); }
void CanvasGroup_set_alpha(ScriptingObjectPtr self, float value) { SelfOrRaise<CanvasGroup>(self).SetAlpha(value); }
bool CanvasGroup_get_interactable(ScriptingObjectPtr self) { return SelfOrRaise<CanvasGroup>(self).GetInteractable(); }
bool CanvasGroup_get_blocksRaycasts(ScriptingObjectPtr self) { return SelfOrRaise<CanvasGroup>(self).GetBlocksRaycasts(); }
bool CanvasGroup_get_ignoreParentGroups(ScriptingObjectPtr self) { return SelfOrRaise<CanvasGroup>(self).GetIgnoreParentGroups(); }

// --- CanvasRenderer ------------------------------------------------------------------

void CanvasRenderer_set_hasPopInstruction(ScriptingObjectPtr self, bool v) { SelfOrRaise<CanvasRenderer>(self).SetHasPopInstruction(v); }
// Counts the ordinary materials only. The pop materials are held in an array of their own, sized
// through set_popMaterialCount.
int32_t CanvasRenderer_get_materialCount(ScriptingObjectPtr self) { return SelfOrRaise<CanvasRenderer>(self).GetMaterialCount(); }
void CanvasRenderer_set_materialCount(ScriptingObjectPtr self, int32_t v) { SelfOrRaise<CanvasRenderer>(self).SetMaterialCount(v); }
void CanvasRenderer_set_popMaterialCount(ScriptingObjectPtr self, int32_t v) { SelfOrRaise<CanvasRenderer>(self).SetPopMaterialCount(v); }
// Yields -1 while the renderer's main slot is not linked into a canvas list, so script code can
// tell an unplaced element from one at depth 0.
int32_t CanvasRenderer_get_absoluteDepth(ScriptingObjectPtr self) { return SelfOrRaise<CanvasRenderer>(self).GetAbsoluteDepth(); }
// More than a plain read: HasMoved first takes in the transform changes still pending, so a move
// made just before this call is already counted.
bool CanvasRenderer_get_hasMoved(ScriptingObjectPtr self) { return SelfOrRaise<CanvasRenderer>(self).HasMoved(); }
bool CanvasRenderer_get_cull(ScriptingObjectPtr self) { return SelfOrRaise<CanvasRenderer>(self).GetCull(); }
void CanvasRenderer_set_cull(ScriptingObjectPtr self, bool v) { SelfOrRaise<CanvasRenderer>(self).SetCull(v); }
void CanvasRenderer_SetColor_Injected(ScriptingObjectPtr self, const Vector4f* color)
{
    // The receiver is resolved before the colour pointer is looked at, so a dead receiver raises
    // whatever was passed as colour. A null colour stands for opaque white, the same value a new
    // renderer starts with.
    CanvasRenderer& r = SelfOrRaise<CanvasRenderer>(self);
    r.SetColor(color ? *color : Vector4f(1, 1, 1, 1));
}
void CanvasRenderer_GetColor_Injected(ScriptingObjectPtr self, Vector4f* out)
{
    // The colour is read before out is tested, so a null or dead receiver raises even when there
    // is nowhere to write the result.
    const Vector4f c = SelfOrRaise<CanvasRenderer>(self).GetColor();
    if (out)
        *out = c;
}
void CanvasRenderer_EnableRectClipping_Injected(ScriptingObjectPtr self, const Rectf* rect)
{
    CanvasRenderer& r = SelfOrRaise<CanvasRenderer>(self);
    // A null pointer does not switch clipping off; it enables clipping with a default-constructed
    // rectangle. Switching off is the separate DisableRectClipping call.
    r.EnableRectClipping(rect ? *rect : Rectf());
}
void CanvasRenderer_DisableRectClipping(ScriptingObjectPtr self) { SelfOrRaise<CanvasRenderer>(self).DisableRectClipping(); }
void CanvasRenderer_SetMaterial(ScriptingObjectPtr self, ScriptingObjectPtr material, int32_t index)
{
    // Only the receiver has to be alive. The material goes through NativeOrNull, so a missing one
    // reaches the renderer as null instead of raising, and the index is handed on as it came. The
    // pop material, texture and mesh setters below treat their object arguments the same way.
    SelfOrRaise<CanvasRenderer>(self).SetMaterial(NativeOrNull<Material>(material), index);
}
ScriptingObjectPtr CanvasRenderer_GetMaterial(ScriptingObjectPtr self, int32_t index)
{
    // The renderer returns a native pointer, which has to be exchanged for its script-side object
    // before it can be handed back.
    return ScriptingWrapperFor(SelfOrRaise<CanvasRenderer>(self).GetMaterial(index));
}
void CanvasRenderer_SetPopMaterial(ScriptingObjectPtr self, ScriptingObjectPtr material, int32_t index)
{
    SelfOrRaise<CanvasRenderer>(self).SetPopMaterial(NativeOrNull<Material>(material), index);
}
void CanvasRenderer_SetTexture(ScriptingObjectPtr self, ScriptingObjectPtr texture)
{
    SelfOrRaise<CanvasRenderer>(self).SetTexture(NativeOrNull<Texture>(texture));
}
void CanvasRenderer_SetAlphaTexture(ScriptingObjectPtr self, ScriptingObjectPtr texture)
{
    SelfOrRaise<CanvasRenderer>(self).SetAlphaTexture(NativeOrNull<Texture>(texture));
}
void CanvasRenderer_SetMesh(ScriptingObjectPtr self, ScriptingObjectPtr mesh)
{
    SelfOrRaise<CanvasRenderer>(self).SetMesh(NativeOrNull<Mesh>(mesh));
}
void CanvasRenderer_Clear(ScriptingObjectPtr self) { SelfOrRaise<CanvasRenderer>(self).Clear(); }

// Fills the index list with 0 .. n - 1 for n vertices: a vertex list of size 3 gives 0, 1, 2. The
// vertices list contributes only its size and is not changed, yet it is checked in full like the
// others.
void CanvasRenderer_SplitIndicesStreamsInternal(ScriptingObjectPtr vertices, ScriptingObjectPtr indices)
{
    ListView v = ListOrRaise(vertices, "vertices", sizeof(UIVertex));
    ListView i = ListOrRaise(indices, "indices", sizeof(int32_t));
    std::vector<int32_t> values;
    CanvasRenderer::SplitIndicesStreams(size_t(*v.size), values);
    FillList(i, "indices", values.data(), values.size());
}

// Spreads a list of whole vertices over eight lists, one for each attribute. The data goes from
// the script array into native streams and from there into the output lists, each of which ends up
// with as many elements as there are vertices.
void CanvasRenderer_SplitUIVertexStreamsInternal(ScriptingObjectPtr vertices, ScriptingObjectPtr positions,
    ScriptingObjectPtr colors, ScriptingObjectPtr uv0, ScriptingObjectPtr uv1, ScriptingObjectPtr uv2, ScriptingObjectPtr uv3,
    ScriptingObjectPtr normals, ScriptingObjectPtr tangents)
{
    // All nine lists are checked before the first one is written, so a list refused here leaves
    // the others as they were. The expected element size is what tells, say, a colour list from a
    // position list.
    ListView v = ListOrRaise(vertices, "vertices", sizeof(UIVertex));
    ListView p = ListOrRaise(positions, "positions", sizeof(Vector3f));
    ListView c = ListOrRaise(colors, "colors", sizeof(ColorRGBA32));
    // Braced initialisers are evaluated from left to right, so with several bad uv lists the error
    // names the lowest channel.
    ListView u[4] = {ListOrRaise(uv0, "uv0S", sizeof(Vector2f)), ListOrRaise(uv1, "uv1S", sizeof(Vector2f)),
        ListOrRaise(uv2, "uv2S", sizeof(Vector2f)), ListOrRaise(uv3, "uv3S", sizeof(Vector2f))};
    ListView n = ListOrRaise(normals, "normals", sizeof(Vector3f));
    ListView t = ListOrRaise(tangents, "tangents", sizeof(Vector4f));
    const size_t count = size_t(*v.size);
    UIVertexStreams streams;
    CanvasRenderer::SplitUIVertexStreams(ListData<UIVertex>(v), count, streams);
    // Every stream holds exactly count elements, which is what makes one shared count right for
    // all these copies. The fills run in this order, so if the same list is passed for positions
    // and normals, it ends up holding the normals.
    FillList(p, "positions", streams.positions.data(), count);
    FillList(c, "colors", streams.colors.data(), count);
    // The four channels share one name here, so an error raised while filling does not tell which
    // uv list it was, unlike the checks above.
    for (int k = 0; k < 4; ++k)
        FillList(u[k], "uv", streams.uv[k].data(), count);
    FillList(n, "normals", streams.normals.data(), count);
    FillList(t, "tangents", streams.tangents.data(), count);
}

// The reverse of the split: gathers whole vertices from eight attribute lists, picked by an index
// list. The result has one vertex for each index, not for each position, so 6 indices over 4
// positions give 6 vertices, and shared corners are repeated.
void CanvasRenderer_CreateUIVertexStreamInternal(ScriptingObjectPtr vertices, ScriptingObjectPtr positions,
    ScriptingObjectPtr colors, ScriptingObjectPtr uv0, ScriptingObjectPtr uv1, ScriptingObjectPtr uv2, ScriptingObjectPtr uv3,
    ScriptingObjectPtr normals, ScriptingObjectPtr tangents, ScriptingObjectPtr indices)
{
    ListView v = ListOrRaise(vertices, "vertices", sizeof(UIVertex));
    const ListView p = ListOrRaise(positions, "positions", sizeof(Vector3f));
    const ListView c = ListOrRaise(colors, "colors", sizeof(ColorRGBA32));
    const ListView u[4] = {ListOrRaise(uv0, "uv0S", sizeof(Vector2f)), ListOrRaise(uv1, "uv1S", sizeof(Vector2f)),
        ListOrRaise(uv2, "uv2S", sizeof(Vector2f)), ListOrRaise(uv3, "uv3S", sizeof(Vector2f))};
    const ListView n = ListOrRaise(normals, "normals", sizeof(Vector3f));
    const ListView t = ListOrRaise(tangents, "tangents", sizeof(Vector4f));
    const ListView i = ListOrRaise(indices, "indices", sizeof(int32_t));
    // The view points straight into the script arrays, and the attributes are not copied first.
    // Each stream brings its own count because the lists may differ in length, and an index has to
    // lie inside every one of them.
    UIVertexStreamsView view;
    view.positions = ListData<Vector3f>(p);
    view.positionCount = size_t(*p.size);
    view.colors = ListData<ColorRGBA32>(c);
    view.colorCount = size_t(*c.size);
    for (int k = 0; k < 4; ++k)
    {
        // A uv list without an array becomes a null pointer with count 0, so any index at all is
        // then outside this stream and the call is refused.
        view.uv[k] = ListData<Vector2f>(u[k]);
        view.uvCount[k] = size_t(*u[k].size);
    }
    view.normals = ListData<Vector3f>(n);
    view.normalCount = size_t(*n.size);
    view.tangents = ListData<Vector4f>(t);
    view.tangentCount = size_t(*t.size);
    const size_t count = size_t(*i.size);
    // The vertices are built in a native buffer first. The script list is touched only after every
    // index has been accepted, so a refused call leaves its former contents in place.
    std::vector<UIVertex> out(count);
    if (!CanvasRenderer::CreateUIVertexStream(view, ListData<int32_t>(i), count, out.data()))
        RaiseArgumentException("An index of the indices list lies outside a vertex stream list");
    // FillList takes the element class from the list's present array, so the vertices list must
    // already own one, even if it is empty. Its earlier vertices play no part in the result.
    FillList(v, "vertices", out.data(), count);
}

// --- RectTransformUtility ------------------------------------------------------------

bool RectTransformUtility_PointInRectangle_Injected(const Vector2f* point, ScriptingObjectPtr rect, ScriptingObjectPtr camera)
{
    // None of the arguments raises when null: a null point counts as (0, 0), a null rectangle
    // gives false, and a null camera compares the point directly with the x and y of the world
    // corners.
    return RectTransformUtility::PointInRectangle(point ? *point : Vector2f(0, 0), NativeOrNull<UI::RectTransform>(rect),
        NativeOrNull<Camera>(camera));
}

void RectTransformUtility_PixelAdjustPoint_Injected(const Vector2f* point, ScriptingObjectPtr element, ScriptingObjectPtr canvas,
    Vector2f* out)
{
    // With a null element or canvas the point comes back unsnapped. It is worked out in any case
    // and written only if there is an out pointer.
    const Vector2f r = RectTransformUtility::PixelAdjustPoint(point ? *point : Vector2f(0, 0), NativeOrNull<Transform>(element),
        NativeOrNull<Canvas>(canvas));
    if (out)
        *out = r;
}

void RectTransformUtility_PixelAdjustRect_Injected(ScriptingObjectPtr rect, ScriptingObjectPtr canvas, Rectf* out)
{
    // A null rectangle gives (0, 0, 0, 0), but a null canvas gives the element's own rectangle
    // without snapping, so the two cases look different to script code.
    const Rectf r = RectTransformUtility::PixelAdjustRect(NativeOrNull<UI::RectTransform>(rect), NativeOrNull<Canvas>(canvas));
    if (out)
        *out = r;
}

// --- Canvas --------------------------------------------------------------------------

int32_t Canvas_get_renderMode(ScriptingObjectPtr self) { return SelfOrRaise<Canvas>(self).GetRenderMode(); }
bool Canvas_get_isRootCanvas(ScriptingObjectPtr self) { return SelfOrRaise<Canvas>(self).IsRootCanvas(); }
float Canvas_get_scaleFactor(ScriptingObjectPtr self) { return SelfOrRaise<Canvas>(self).GetScaleFactor(); }
void Canvas_set_scaleFactor(ScriptingObjectPtr self, float v) { SelfOrRaise<Canvas>(self).SetScaleFactor(v); }
float Canvas_get_referencePixelsPerUnit(ScriptingObjectPtr self) { return SelfOrRaise<Canvas>(self).GetReferencePixelsPerUnit(); }
void Canvas_set_referencePixelsPerUnit(ScriptingObjectPtr self, float v) { SelfOrRaise<Canvas>(self).SetReferencePixelsPerUnit(v); }
bool Canvas_get_pixelPerfect(ScriptingObjectPtr self) { return SelfOrRaise<Canvas>(self).GetPixelPerfect(); }
int32_t Canvas_get_renderOrder(ScriptingObjectPtr self) { return SelfOrRaise<Canvas>(self).GetRenderOrder(); }
bool Canvas_get_overrideSorting(ScriptingObjectPtr self) { return SelfOrRaise<Canvas>(self).GetOverrideSorting(); }
void Canvas_set_overrideSorting(ScriptingObjectPtr self, bool v) { SelfOrRaise<Canvas>(self).SetOverrideSorting(v); }
int32_t Canvas_get_sortingOrder(ScriptingObjectPtr self) { return SelfOrRaise<Canvas>(self).GetSortingOrder(); }
// Script code passes a 32-bit number, while the canvas is given 16 bits. Values from -32768 to
// 32767 arrive unchanged; a larger one wraps, so 40000 arrives as -25536.
void Canvas_set_sortingOrder(ScriptingObjectPtr self, int32_t v) { SelfOrRaise<Canvas>(self).SetSortingOrder(int16_t(v)); }
int32_t Canvas_get_targetDisplay(ScriptingObjectPtr self) { return SelfOrRaise<Canvas>(self).GetTargetDisplay(); }
int32_t Canvas_get_sortingLayerID(ScriptingObjectPtr self) { return SelfOrRaise<Canvas>(self).GetSortingLayerID(); }
void Canvas_set_sortingLayerID(ScriptingObjectPtr self, int32_t v) { SelfOrRaise<Canvas>(self).SetSortingLayerID(v); }
int32_t Canvas_get_additionalShaderChannels(ScriptingObjectPtr self) { return SelfOrRaise<Canvas>(self).GetAdditionalShaderChannels(); }
void Canvas_set_additionalShaderChannels(ScriptingObjectPtr self, int32_t v) { SelfOrRaise<Canvas>(self).SetAdditionalShaderChannels(v); }
// The canvas found is native, so the script side receives its wrapper object. The same holds for
// the camera and the two shared materials below.
ScriptingObjectPtr Canvas_get_rootCanvas(ScriptingObjectPtr self) { return ScriptingWrapperFor(SelfOrRaise<Canvas>(self).GetRootCanvas()); }
ScriptingObjectPtr Canvas_get_worldCamera(ScriptingObjectPtr self) { return ScriptingWrapperFor(SelfOrRaise<Canvas>(self).GetWorldCamera()); }
// A static call without a receiver, so there is no null or dead object to raise for. The same goes
// for the next one.
ScriptingObjectPtr Canvas_GetDefaultCanvasMaterial() { return ScriptingWrapperFor(Canvas::GetDefaultCanvasMaterial()); }
ScriptingObjectPtr Canvas_GetETC1SupportedCanvasMaterial() { return ScriptingWrapperFor(Canvas::GetETC1SupportedCanvasMaterial()); }

// --- UISystemProfilerApi ----------------------------------------------------------------

void UISystemProfilerApi_BeginSample(int32_t) {}
// Takes the sample type and does nothing with it, like its neighbours, so these calls change no
// native state.
void UISystemProfilerApi_EndSample(int32_t) {}
void UISystemProfilerApi_AddMarker(System::String*, ScriptingObjectPtr) {}
}  // namespace

void RegisterBindings_SedgeEngine_CanvasGroup()
{
    // The text names the script method as Namespace.Class::method, with get_ and set_ for property
    // accessors. It says nothing about parameters, so the function's parameter list has to be kept
    // in step with the script declaration by hand. The C++ function may be renamed freely, the
    // text may not.
    AddInternalCall("SedgeEngine.CanvasGroup::get_alpha", &CanvasGroup_get_alpha);
    AddInternalCall("SedgeEngine.CanvasGroup::set_alpha", &CanvasGroup_set_alpha);
    AddInternalCall("SedgeEngine.CanvasGroup::get_interactable", &CanvasGroup_get_interactable);
    AddInternalCall("SedgeEngine.CanvasGroup::get_blocksRaycasts", &CanvasGroup_get_blocksRaycasts);
    AddInternalCall("SedgeEngine.CanvasGroup::get_ignoreParentGroups", &CanvasGroup_get_ignoreParentGroups);
}

void RegisterBindings_SedgeEngine_CanvasRenderer()
{
    AddInternalCall("SedgeEngine.CanvasRenderer::set_hasPopInstruction", &CanvasRenderer_set_hasPopInstruction);
    AddInternalCall("SedgeEngine.CanvasRenderer::get_materialCount", &CanvasRenderer_get_materialCount);
    AddInternalCall("SedgeEngine.CanvasRenderer::set_materialCount", &CanvasRenderer_set_materialCount);
    AddInternalCall("SedgeEngine.CanvasRenderer::set_popMaterialCount", &CanvasRenderer_set_popMaterialCount);
    AddInternalCall("SedgeEngine.CanvasRenderer::get_absoluteDepth", &CanvasRenderer_get_absoluteDepth);
    AddInternalCall("SedgeEngine.CanvasRenderer::get_hasMoved", &CanvasRenderer_get_hasMoved);
    AddInternalCall("SedgeEngine.CanvasRenderer::get_cull", &CanvasRenderer_get_cull);
    AddInternalCall("SedgeEngine.CanvasRenderer::set_cull", &CanvasRenderer_set_cull);
    // Names ending in _Injected belong to functions that exchange structs such as colours and
    // rectangles through pointers. A struct result comes back through an extra out parameter at
    // the end, so GetColor returns void.
    AddInternalCall("SedgeEngine.CanvasRenderer::SetColor_Injected", &CanvasRenderer_SetColor_Injected);
    AddInternalCall("SedgeEngine.CanvasRenderer::GetColor_Injected", &CanvasRenderer_GetColor_Injected);
    AddInternalCall("SedgeEngine.CanvasRenderer::EnableRectClipping_Injected", &CanvasRenderer_EnableRectClipping_Injected);
    AddInternalCall("SedgeEngine.CanvasRenderer::DisableRectClipping", &CanvasRenderer_DisableRectClipping);
    AddInternalCall("SedgeEngine.CanvasRenderer::SetMaterial", &CanvasRenderer_SetMaterial);
    AddInternalCall("SedgeEngine.CanvasRenderer::GetMaterial", &CanvasRenderer_GetMaterial);
    AddInternalCall("SedgeEngine.CanvasRenderer::SetPopMaterial", &CanvasRenderer_SetPopMaterial);
    AddInternalCall("SedgeEngine.CanvasRenderer::SetTexture", &CanvasRenderer_SetTexture);
    AddInternalCall("SedgeEngine.CanvasRenderer::SetAlphaTexture", &CanvasRenderer_SetAlphaTexture);
    AddInternalCall("SedgeEngine.CanvasRenderer::SetMesh", &CanvasRenderer_SetMesh);
    AddInternalCall("SedgeEngine.CanvasRenderer::Clear", &CanvasRenderer_Clear);
    // These three belong to static script methods: their first argument is the vertices list, not
    // a renderer, and bad input raises the argument exception.
    AddInternalCall("SedgeEngine.CanvasRenderer::SplitIndicesStreamsInternal", &CanvasRenderer_SplitIndicesStreamsInternal);
    AddInternalCall("SedgeEngine.CanvasRenderer::SplitUIVertexStreamsInternal", &CanvasRenderer_SplitUIVertexStreamsInternal);
    AddInternalCall("SedgeEngine.CanvasRenderer::CreateUIVertexStreamInternal", &CanvasRenderer_CreateUIVertexStreamInternal);
}

// Binds a class of static methods, so none of its functions takes a receiver. The two adjusting
// calls hand back a struct through their out pointer, while the hit test returns its bool
// directly.
void RegisterBindings_SedgeEngine_RectTransformUtility()
{
    AddInternalCall("SedgeEngine.RectTransformUtility::PixelAdjustPoint_Injected", &RectTransformUtility_PixelAdjustPoint_Injected);
    AddInternalCall("SedgeEngine.RectTransformUtility::PixelAdjustRect_Injected", &RectTransformUtility_PixelAdjustRect_Injected);
    AddInternalCall("SedgeEngine.RectTransformUtility::PointInRectangle_Injected", &RectTransformUtility_PointInRectangle_Injected);
}

// Binds the canvas properties. A property that script code can both read and write takes two
// entries, one for each accessor, and each of them resolves the receiver anew on every call.
void RegisterBindings_SedgeEngine_Canvas()
{
    AddInternalCall("SedgeEngine.Canvas::get_renderMode", &Canvas_get_renderMode);
    AddInternalCall("SedgeEngine.Canvas::get_isRootCanvas", &Canvas_get_isRootCanvas);
    AddInternalCall("SedgeEngine.Canvas::get_scaleFactor", &Canvas_get_scaleFactor);
    AddInternalCall("SedgeEngine.Canvas::set_scaleFactor", &Canvas_set_scaleFactor);
    AddInternalCall("SedgeEngine.Canvas::get_referencePixelsPerUnit", &Canvas_get_referencePixelsPerUnit);
    AddInternalCall("SedgeEngine.Canvas::set_referencePixelsPerUnit", &Canvas_set_referencePixelsPerUnit);
    AddInternalCall("SedgeEngine.Canvas::get_pixelPerfect", &Canvas_get_pixelPerfect);
    AddInternalCall("SedgeEngine.Canvas::get_renderOrder", &Canvas_get_renderOrder);
    AddInternalCall("SedgeEngine.Canvas::get_overrideSorting", &Canvas_get_overrideSorting);
    AddInternalCall("SedgeEngine.Canvas::set_overrideSorting", &Canvas_set_overrideSorting);
    AddInternalCall("SedgeEngine.Canvas::get_sortingOrder", &Canvas_get_sortingOrder);
    AddInternalCall("SedgeEngine.Canvas::set_sortingOrder", &Canvas_set_sortingOrder);
    AddInternalCall("SedgeEngine.Canvas::get_targetDisplay", &Canvas_get_targetDisplay);
    AddInternalCall("SedgeEngine.Canvas::get_sortingLayerID", &Canvas_get_sortingLayerID);
    AddInternalCall("SedgeEngine.Canvas::set_sortingLayerID", &Canvas_set_sortingLayerID);
    AddInternalCall("SedgeEngine.Canvas::get_additionalShaderChannels", &Canvas_get_additionalShaderChannels);
    AddInternalCall("SedgeEngine.Canvas::set_additionalShaderChannels", &Canvas_set_additionalShaderChannels);
    AddInternalCall("SedgeEngine.Canvas::get_rootCanvas", &Canvas_get_rootCanvas);
    AddInternalCall("SedgeEngine.Canvas::get_worldCamera", &Canvas_get_worldCamera);
    AddInternalCall("SedgeEngine.Canvas::GetDefaultCanvasMaterial", &Canvas_GetDefaultCanvasMaterial);
    AddInternalCall("SedgeEngine.Canvas::GetETC1SupportedCanvasMaterial", &Canvas_GetETC1SupportedCanvasMaterial);
}

void RegisterBindings_SedgeEngine_UISystemProfilerApi()
{
    // Bound although the functions have empty bodies, so that script code calling the profiler
    // finds a native function behind each name.
    AddInternalCall("SedgeEngine.UISystemProfilerApi::BeginSample", &UISystemProfilerApi_BeginSample);
    AddInternalCall("SedgeEngine.UISystemProfilerApi::EndSample", &UISystemProfilerApi_EndSample);
    AddInternalCall("SedgeEngine.UISystemProfilerApi::AddMarker", &UISystemProfilerApi_AddMarker);
}

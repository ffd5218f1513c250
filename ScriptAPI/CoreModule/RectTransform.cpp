/*
 * Implements the rectangle transform of interface elements and a block of four integer margins on
 * top of engine calls. Anchors, pivot, anchored position and size delta are read and written in
 * the engine on each access; edge offsets, corners and sizes are derived from them here, with no
 * copy cached. A margin object either creates its native block or borrows one from a style, and
 * that choice decides whether finalization destroys it. Registration at the end exposes both
 * types, the axis enum and the event delegate to scripts.
 */
#include "ScriptAPI/CoreModule/RectTransform.h"

#include "Platform/ScriptRuntime/System/Text.h"
#include "ScriptAPI/CoreModule/Debug.h"

namespace SedgeEngine
{
namespace
{
using Self = ScriptObjectPtr;
// Adjacent string literals are joined at compile time. Getters and setters can share the macro
// because both pass the vector by reference and so have the same parameter list.
#define SEDGE_RECT_CALL(name) "SedgeEngine.RectTransform::" name "(SedgeEngine.Vector2&)"
sr::InternalCall<void (*)(Self, Rect*)> s_GetRect("SedgeEngine.RectTransform::get_rect_Injected(SedgeEngine.Rect&)");
sr::InternalCall<void (*)(Self, Vector2*)> s_GetAnchorMin(SEDGE_RECT_CALL("get_anchorMin_Injected"));
sr::InternalCall<void (*)(Self, Vector2*)> s_SetAnchorMin(SEDGE_RECT_CALL("set_anchorMin_Injected"));
sr::InternalCall<void (*)(Self, Vector2*)> s_GetAnchorMax(SEDGE_RECT_CALL("get_anchorMax_Injected"));
sr::InternalCall<void (*)(Self, Vector2*)> s_SetAnchorMax(SEDGE_RECT_CALL("set_anchorMax_Injected"));
sr::InternalCall<void (*)(Self, Vector2*)> s_GetAnchoredPosition(SEDGE_RECT_CALL("get_anchoredPosition_Injected"));
sr::InternalCall<void (*)(Self, Vector2*)> s_SetAnchoredPosition(SEDGE_RECT_CALL("set_anchoredPosition_Injected"));
sr::InternalCall<void (*)(Self, Vector2*)> s_GetSizeDelta(SEDGE_RECT_CALL("get_sizeDelta_Injected"));
sr::InternalCall<void (*)(Self, Vector2*)> s_SetSizeDelta(SEDGE_RECT_CALL("set_sizeDelta_Injected"));
sr::InternalCall<void (*)(Self, Vector2*)> s_GetPivot(SEDGE_RECT_CALL("get_pivot_Injected"));
sr::InternalCall<void (*)(Self, Vector2*)> s_SetPivot(SEDGE_RECT_CALL("set_pivot_Injected"));
#undef SEDGE_RECT_CALL

#define SEDGE_OFFSET_CALL(name, signature) "SedgeEngine.RectOffset::" name signature
sr::InternalCall<void* (*)()> s_OffsetCreate(SEDGE_OFFSET_CALL("InternalCreate", "()"));
// Takes the raw block pointer, while the margin accessors below take the managed object.
sr::InternalCall<void (*)(void*)> s_OffsetDestroy(SEDGE_OFFSET_CALL("InternalDestroy", "(System.IntPtr)"));
sr::InternalCall<int32_t (*)(Self)> s_GetLeft(SEDGE_OFFSET_CALL("get_left", "()"));
sr::InternalCall<void (*)(Self, int32_t)> s_SetLeft(SEDGE_OFFSET_CALL("set_left", "(System.Int32)"));
sr::InternalCall<int32_t (*)(Self)> s_GetRight(SEDGE_OFFSET_CALL("get_right", "()"));
sr::InternalCall<void (*)(Self, int32_t)> s_SetRight(SEDGE_OFFSET_CALL("set_right", "(System.Int32)"));
sr::InternalCall<int32_t (*)(Self)> s_GetTop(SEDGE_OFFSET_CALL("get_top", "()"));
sr::InternalCall<void (*)(Self, int32_t)> s_SetTop(SEDGE_OFFSET_CALL("set_top", "(System.Int32)"));
sr::InternalCall<int32_t (*)(Self)> s_GetBottom(SEDGE_OFFSET_CALL("get_bottom", "()"));
sr::InternalCall<void (*)(Self, int32_t)> s_SetBottom(SEDGE_OFFSET_CALL("set_bottom", "(System.Int32)"));
sr::InternalCall<int32_t (*)(Self)> s_GetHorizontal(SEDGE_OFFSET_CALL("get_horizontal", "()"));
sr::InternalCall<int32_t (*)(Self)> s_GetVertical(SEDGE_OFFSET_CALL("get_vertical", "()"));
sr::InternalCall<void (*)(Self, Rect*, Rect*)> s_Add(SEDGE_OFFSET_CALL("Add_Injected", "(SedgeEngine.Rect&,SedgeEngine.Rect&)"));
sr::InternalCall<void (*)(Self, Rect*, Rect*)> s_Remove(SEDGE_OFFSET_CALL("Remove_Injected", "(SedgeEngine.Rect&,SedgeEngine.Rect&)"));
#undef SEDGE_OFFSET_CALL

// Shared by the Vector2 getters; the call to use is passed in, and the engine writes into the
// zeroed local.
Vector2 Get(sr::InternalCall<void (*)(Self, Vector2*)>& call, RectTransform* self)
{
    Vector2 value{};
    call()(self, &value);
    return value;
}
// The value parameter is already a copy, so the engine is handed the address of that copy and not
// of the caller's variable.
void Set(sr::InternalCall<void (*)(Self, Vector2*)>& call, RectTransform* self, Vector2 value)
{
    call()(self, &value);
}

// Accepts arrays longer than four; the callers then leave the extra elements untouched. A null or
// short array is logged with the caller's message and reported as false, with no exception raised
// here.
bool CornersArrayUsable(sr::Array<Vector3>* corners, const char* message)
{
    if (corners != nullptr && corners->get_Length() >= 4)
        return true;
    Debug::LogError(message);
    return false;
}
}

Rect RectTransform::get_rect()
{
    Rect value{};
    s_GetRect()(this, &value);
    return value;
}
Vector2 RectTransform::get_anchorMin() { return Get(s_GetAnchorMin, this); }
void RectTransform::set_anchorMin(Vector2 value) { Set(s_SetAnchorMin, this, value); }
Vector2 RectTransform::get_anchorMax() { return Get(s_GetAnchorMax, this); }
void RectTransform::set_anchorMax(Vector2 value) { Set(s_SetAnchorMax, this, value); }
Vector2 RectTransform::get_anchoredPosition() { return Get(s_GetAnchoredPosition, this); }
void RectTransform::set_anchoredPosition(Vector2 value) { Set(s_SetAnchoredPosition, this, value); }
Vector2 RectTransform::get_sizeDelta() { return Get(s_GetSizeDelta, this); }
void RectTransform::set_sizeDelta(Vector2 value) { Set(s_SetSizeDelta, this, value); }
Vector2 RectTransform::get_pivot() { return Get(s_GetPivot, this); }
void RectTransform::set_pivot(Vector2 value) { Set(s_SetPivot, this, value); }

Vector3 RectTransform::get_anchoredPosition3D()
{
    const Vector2 a = get_anchoredPosition();
    // The anchored position has two components, so the depth comes from the local position.
    return Vector3{a.x, a.y, get_localPosition().z};
}

void RectTransform::set_anchoredPosition3D(Vector3 value)
{
    set_anchoredPosition(Vector2{value.x, value.y});
    // Read after the anchored position has been set, so that writing it back carries the x and y
    // that result from the move and changes nothing but z.
    Vector3 local = get_localPosition();
    local.z = value.z;
    set_localPosition(local);
}

// The lower left corner relative to the anchors. An anchored position of (10, 20), a size delta of
// (100, 50) and a pivot of (0.5, 0.5) give (-40, -5).
Vector2 RectTransform::get_offsetMin()
{
    return get_anchoredPosition() - Vector2::Scale(get_sizeDelta(), get_pivot());
}

// Moves the lower left corner and keeps the upper right one in place. From the numbers in
// get_offsetMin, setting (-20, -5) gives an offset of (20, 0), a size delta of (80, 50) and an
// anchored position of (20, 20), so offsetMax is still (60, 45).
void RectTransform::set_offsetMin(Vector2 value)
{
    // Computed before either setter runs, because both change values that this expression reads.
    const Vector2 offset = value - (get_anchoredPosition() - Vector2::Scale(get_sizeDelta(), get_pivot()));
    set_sizeDelta(get_sizeDelta() - offset);
    // The pivot sits at a fraction of the size, so it moves by the remaining fraction of the
    // offset; without this step the opposite corner would shift.
    set_anchoredPosition(get_anchoredPosition() + Vector2::Scale(offset, Vector2::oneVector - get_pivot()));
}

Vector2 RectTransform::get_offsetMax()
{
    return get_anchoredPosition() + Vector2::Scale(get_sizeDelta(), Vector2::oneVector - get_pivot());
}

// The mirror of set_offsetMin: the size grows by the offset and the pivot point moves by its own
// fraction of it. From (60, 45) to (80, 45) the size delta becomes (120, 50), the anchored
// position (20, 20), and offsetMin stays (-40, -5).
void RectTransform::set_offsetMax(Vector2 value)
{
    const Vector2 offset = value - (get_anchoredPosition() + Vector2::Scale(get_sizeDelta(), Vector2::oneVector - get_pivot()));
    set_sizeDelta(get_sizeDelta() + offset);
    set_anchoredPosition(get_anchoredPosition() + Vector2::Scale(offset, get_pivot()));
}

// Fills the corners in the order (x, y), (x, yMax), (xMax, yMax), (xMax, y). A rect at (-50, -25)
// sized 100 by 50 starts with (-50, -25, 0), then (-50, 25, 0). World corners keep this order.
void RectTransform::GetLocalCorners(sr::Array<Vector3>* fourCornersArray)
{
    if (!CornersArrayUsable(fourCornersArray, "Calling GetLocalCorners with an array that is null or has less than 4 elements."))
        return;
    const Rect r = get_rect();
    (*fourCornersArray)[0] = Vector3{r.get_x(), r.get_y(), 0.0f};
    (*fourCornersArray)[1] = Vector3{r.get_x(), r.get_yMax(), 0.0f};
    (*fourCornersArray)[2] = Vector3{r.get_xMax(), r.get_yMax(), 0.0f};
    (*fourCornersArray)[3] = Vector3{r.get_xMax(), r.get_y(), 0.0f};
}

void RectTransform::GetWorldCorners(sr::Array<Vector3>* fourCornersArray)
{
    // Checked here as well as in GetLocalCorners, so the logged message names the method that was
    // called and a bad array is reported once.
    if (!CornersArrayUsable(fourCornersArray, "Calling GetWorldCorners with an array that is null or has less than 4 elements."))
        return;
    // The caller's array doubles as scratch space: it holds local corners first, and the loop then
    // overwrites each with its world position.
    GetLocalCorners(fourCornersArray);
    const Matrix4x4 matrix = sr::Ref<Transform>(get_transform())->get_localToWorldMatrix();
    for (int32_t i = 0; i < 4; ++i)
        (*fourCornersArray)[i] = matrix.MultiplyPoint(fourCornersArray->data()[i]);
}

// Solves for the size delta that yields the wanted size, since the anchors already contribute
// their span of the parent. With a parent 400 wide, anchors at 0.25 and 0.75 and a size of 300,
// the result is 300 - 400 * 0.5 = 100. When both anchors coincide the size delta equals the size.
void RectTransform::SetSizeWithCurrentAnchors(Axis axis, float size)
{
    // The enum values 0 and 1 serve directly as the x and y index of a Vector2.
    const int32_t i = static_cast<int32_t>(axis);
    // Starts from the current value so that the other axis is written back unchanged.
    Vector2 sizeDelta = get_sizeDelta();
    sizeDelta.set_Item(i, size - GetParentSize().get_Item(i) * (get_anchorMax().get_Item(i) - get_anchorMin().get_Item(i)));
    set_sizeDelta(sizeDelta);
}

Vector2 RectTransform::GetParentSize()
{
    RectTransform* parent = sr::As<RectTransform>(GetParent());
    // Without a usable RectTransform as parent the size counts as zero, and
    // SetSizeWithCurrentAnchors then stores the requested size as it is.
    if (!Object::op_Implicit(parent))
        return Vector2::zeroVector;
    return parent->get_rect().get_size();
}

void RectTransform::SendReapplyDrivenProperties(RectTransform* driven)
{
    // The event field is null while nobody is subscribed; the local makes the delegate that was
    // tested the one that is invoked.
    if (ReapplyDrivenProperties* handlers = reapplyDrivenProperties)
        handlers->Invoke(driven);
}

// --- RectOffset

RectOffset::RectOffset()
{
    nativePtr = s_OffsetCreate()();
}

// Delegates to the default constructor first, because the setters need the native block to exist.
RectOffset::RectOffset(int32_t left, int32_t right, int32_t top, int32_t bottom)
    : RectOffset()
{
    set_left(left);
    set_right(right);
    set_top(top);
    set_bottom(bottom);
}

// Wraps an existing block and creates none. A non-null style marks the block as borrowed; with a
// null style this object takes ownership and Finalize destroys the block.
RectOffset::RectOffset(System::Object* style, void* source)
{
    sourceStyle = style;
    nativePtr = source;
}

int32_t RectOffset::get_left() { return s_GetLeft()(this); }
void RectOffset::set_left(int32_t value) { s_SetLeft()(this, value); }
int32_t RectOffset::get_right() { return s_GetRight()(this); }
void RectOffset::set_right(int32_t value) { s_SetRight()(this, value); }
int32_t RectOffset::get_top() { return s_GetTop()(this); }
void RectOffset::set_top(int32_t value) { s_SetTop()(this, value); }
int32_t RectOffset::get_bottom() { return s_GetBottom()(this); }
void RectOffset::set_bottom(int32_t value) { s_SetBottom()(this, value); }
// The two sums are asked of the engine and not added up from the margins here.
int32_t RectOffset::get_horizontal() { return s_GetHorizontal()(this); }
int32_t RectOffset::get_vertical() { return s_GetVertical()(this); }

Rect RectOffset::Add(Rect rect)
{
    Rect result{};
    s_Add()(this, &rect, &result);
    return result;
}

Rect RectOffset::Remove(Rect rect)
{
    Rect result{};
    s_Remove()(this, &rect, &result);
    return result;
}

System::String* RectOffset::ToString()
{
    // Margins of 1, 2, 3 and 4 print as "RectOffset (l:1 r:2 t:3 b:4)"; the order is that of the
    // four-argument constructor.
    return sr::Format("RectOffset (l:{0} r:{1} t:{2} b:{3})", get_left(), get_right(), get_top(), get_bottom());
}

// Can be called repeatedly, since the pointer is cleared after the block is released. It does not
// look at sourceStyle; Finalize makes that ownership test before calling it.
void RectOffset::Destroy()
{
    if (nativePtr == nullptr)
        return;
    s_OffsetDestroy()(nativePtr);
    nativePtr = nullptr;
}

void RectOffset::Finalize()
{
    // A block borrowed from a style lives as long as the style.
    if (sourceStyle == nullptr)
        Destroy();
    // Runs for owned and borrowed blocks alike, after the block has been dealt with.
    System::Object::Finalize();
}

void RegisterRectTransform(sr::Image* image)
{
    using R = RectTransform;
    sr::DefineClass<R, Transform>(image, "SedgeEngine", "RectTransform")
        .StaticField("reapplyDrivenProperties", &R::reapplyDrivenProperties, sr::kFieldPrivate)
        .Method<&R::get_rect>("get_rect")
        .Method<&R::get_anchorMin>("get_anchorMin")
        .Method<&R::set_anchorMin>("set_anchorMin", {"value"})
        .Method<&R::get_anchorMax>("get_anchorMax")
        .Method<&R::set_anchorMax>("set_anchorMax", {"value"})
        .Method<&R::get_anchoredPosition>("get_anchoredPosition")
        .Method<&R::set_anchoredPosition>("set_anchoredPosition", {"value"})
        .Method<&R::get_sizeDelta>("get_sizeDelta")
        .Method<&R::set_sizeDelta>("set_sizeDelta", {"value"})
        .Method<&R::get_pivot>("get_pivot")
        .Method<&R::set_pivot>("set_pivot", {"value"})
        .Method<&R::get_anchoredPosition3D>("get_anchoredPosition3D")
        .Method<&R::set_anchoredPosition3D>("set_anchoredPosition3D", {"value"})
        .Method<&R::get_offsetMin>("get_offsetMin")
        .Method<&R::set_offsetMin>("set_offsetMin", {"value"})
        .Method<&R::get_offsetMax>("get_offsetMax")
        .Method<&R::set_offsetMax>("set_offsetMax", {"value"})
        .Method<&R::GetLocalCorners>("GetLocalCorners", {"fourCornersArray"})
        .Method<&R::GetWorldCorners>("GetWorldCorners", {"fourCornersArray"})
        .Method<&R::SetSizeWithCurrentAnchors>("SetSizeWithCurrentAnchors", {"axis", "size"})
        .Method<&R::GetParentSize>("GetParentSize", {}, sr::kMethodPrivate)
        .Method<&R::add_reapplyDrivenProperties>("add_reapplyDrivenProperties", {"value"})
        .Method<&R::remove_reapplyDrivenProperties>("remove_reapplyDrivenProperties", {"value"})
        .Method<&R::SendReapplyDrivenProperties>("SendReapplyDrivenProperties", {"driven"}, sr::kMethodPrivate);
    // Nested in RectTransform like the C++ enum, so scripts see Axis as a member type of that
    // class.
    sr::DefineEnum<R::Axis>(image, "SedgeEngine", "Axis")
        .NestedIn<R>()
        .EnumValue("Horizontal", R::Axis::Horizontal)
        .EnumValue("Vertical", R::Axis::Vertical);
    sr::DefineClass<R::ReapplyDrivenProperties, System::MulticastDelegate>(image, "SedgeEngine", "ReapplyDrivenProperties")
        .NestedIn<R>()
        .Method<&R::ReapplyDrivenProperties::Invoke>("Invoke", {"driven"});

    using O = RectOffset;
    sr::DefineClass<O, System::Object>(image, "SedgeEngine", "RectOffset")
        .Field("nativePtr", &O::nativePtr, sr::kFieldPrivate)
        .Field("sourceStyle", &O::sourceStyle, sr::kFieldPrivate)
        .Method<&O::get_left>("get_left")
        .Method<&O::set_left>("set_left", {"value"})
        .Method<&O::get_right>("get_right")
        .Method<&O::set_right>("set_right", {"value"})
        .Method<&O::get_top>("get_top")
        .Method<&O::set_top>("set_top", {"value"})
        .Method<&O::get_bottom>("get_bottom")
        .Method<&O::set_bottom>("set_bottom", {"value"})
        .Method<&O::get_horizontal>("get_horizontal")
        .Method<&O::get_vertical>("get_vertical")
        .Method<&O::Add>("Add", {"rect"})
        .Method<&O::Remove>("Remove", {"rect"})
        .VirtualMethod<&O::ToString>("ToString")
        .Method<&O::Destroy>("Destroy", {}, sr::kMethodPrivate);
}
}

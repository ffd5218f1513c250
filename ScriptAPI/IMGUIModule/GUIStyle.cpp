/*
 * Binds script style objects to native style records and forwards property, measuring and drawing
 * calls to them through a table of internal calls. Construction obtains a record and stores it in
 * m_Ptr, which later calls rely on, and the finalizers give owned records back. Wrappers for the
 * normal state, margin and padding are made on first request and cached on the style. The drawing
 * overloads funnel into a few native entry points, with hover, focus, selection colour and cursor
 * blinking worked out here from the current event, the skin settings and the clock.
 */
#include "ScriptAPI/IMGUIModule/GUIStyle.h"

#include <cmath>

#include "Platform/ScriptRuntime/System/Text.h"
#include "ScriptAPI/CoreModule/Debug.h"
#include "ScriptAPI/CoreModule/Time.h"
#include "ScriptAPI/IMGUIModule/Event.h"
#include "ScriptAPI/IMGUIModule/GUISkin.h"
#include "ScriptAPI/IMGUIModule/GUIUtility.h"

namespace SedgeEngine
{
namespace
{
using Self = ScriptObjectPtr;
// Joins the class prefix to a signature by literal concatenation, so the argument must be a string
// literal and not a variable.
#define SEDGE_STATE_CALL(name) "SedgeEngine.GUIStyleState::" name
// Calling the binding yields the function pointer and a second pair of parentheses invokes it,
// hence the s_Name()(args) form used below. The C++ pointer type and the signature text have to be
// changed together, because the compiler can't compare them.
sr::InternalCall<void* (*)(Self)> s_StateInit(SEDGE_STATE_CALL("Init()"));
sr::InternalCall<void (*)(Self)> s_StateCleanup(SEDGE_STATE_CALL("Cleanup()"));
sr::InternalCall<void (*)(Self, ScriptObjectPtr)> s_SetBackground(SEDGE_STATE_CALL("set_background(SedgeEngine.Texture2D)"));
// Structs cross this boundary by address: a getter fills the caller's local through the pointer,
// and a setter reads from it.
sr::InternalCall<void (*)(Self, Color*)> s_GetTextColor(SEDGE_STATE_CALL("get_textColor_Injected(SedgeEngine.Color&)"));
sr::InternalCall<void (*)(Self, Color*)> s_SetTextColor(SEDGE_STATE_CALL("set_textColor_Injected(SedgeEngine.Color&)"));
#undef SEDGE_STATE_CALL

#define SEDGE_STYLE_CALL(name) "SedgeEngine.GUIStyle::" name
sr::InternalCall<void* (*)(Self)> s_Create(SEDGE_STYLE_CALL("Internal_Create(SedgeEngine.GUIStyle)"));
sr::InternalCall<void* (*)(Self, Self)> s_Copy(SEDGE_STYLE_CALL("Internal_Copy(SedgeEngine.GUIStyle,SedgeEngine.GUIStyle)"));
// Takes the raw record instead of the style object, which lets Finalize clear m_Ptr before the
// record is destroyed.
sr::InternalCall<void (*)(void*)> s_Destroy(SEDGE_STYLE_CALL("Internal_Destroy(System.IntPtr)"));
sr::InternalCall<System::String* (*)(Self)> s_GetName(SEDGE_STYLE_CALL("get_name()"));
sr::InternalCall<void (*)(Self, System::String*)> s_SetName(SEDGE_STYLE_CALL("set_name(System.String)"));
sr::InternalCall<ScriptObjectPtr (*)(Self)> s_GetFont(SEDGE_STYLE_CALL("get_font()"));
sr::InternalCall<int32_t (*)(Self)> s_GetImagePosition(SEDGE_STYLE_CALL("get_imagePosition()"));
sr::InternalCall<void (*)(Self, int32_t)> s_SetAlignment(SEDGE_STYLE_CALL("set_alignment(SedgeEngine.TextAnchor)"));
sr::InternalCall<bool (*)(Self)> s_GetWordWrap(SEDGE_STYLE_CALL("get_wordWrap()"));
sr::InternalCall<void (*)(Self, bool)> s_SetWordWrap(SEDGE_STYLE_CALL("set_wordWrap(System.Boolean)"));
sr::InternalCall<void (*)(Self, Vector2*)> s_GetContentOffset(SEDGE_STYLE_CALL("get_contentOffset_Injected(SedgeEngine.Vector2&)"));
sr::InternalCall<void (*)(Self, Vector2*)> s_SetContentOffset(SEDGE_STYLE_CALL("set_contentOffset_Injected(SedgeEngine.Vector2&)"));
sr::InternalCall<void (*)(Self, Vector2*)> s_SetClipOffset(SEDGE_STYLE_CALL("set_Internal_clipOffset_Injected(SedgeEngine.Vector2&)"));
sr::InternalCall<float (*)(Self)> s_GetFixedWidth(SEDGE_STYLE_CALL("get_fixedWidth()"));
sr::InternalCall<float (*)(Self)> s_GetFixedHeight(SEDGE_STYLE_CALL("get_fixedHeight()"));
sr::InternalCall<bool (*)(Self)> s_GetStretchWidth(SEDGE_STYLE_CALL("get_stretchWidth()"));
sr::InternalCall<void (*)(Self, bool)> s_SetStretchWidth(SEDGE_STYLE_CALL("set_stretchWidth(System.Boolean)"));
sr::InternalCall<bool (*)(Self)> s_GetStretchHeight(SEDGE_STYLE_CALL("get_stretchHeight()"));
sr::InternalCall<void (*)(Self, bool)> s_SetStretchHeight(SEDGE_STYLE_CALL("set_stretchHeight(System.Boolean)"));
sr::InternalCall<void (*)(Self, int32_t)> s_SetFontSize(SEDGE_STYLE_CALL("set_fontSize(System.Int32)"));
sr::InternalCall<void* (*)(Self, int32_t)> s_GetStyleStatePtr(SEDGE_STYLE_CALL("GetStyleStatePtr(System.Int32)"));
sr::InternalCall<void* (*)(Self, int32_t)> s_GetRectOffsetPtr(SEDGE_STYLE_CALL("GetRectOffsetPtr(System.Int32)"));
sr::InternalCall<void (*)(Self, int32_t, void*)> s_AssignRectOffset(SEDGE_STYLE_CALL("AssignRectOffset(System.Int32,System.IntPtr)"));
sr::InternalCall<float (*)(void*)> s_GetLineHeight(SEDGE_STYLE_CALL("Internal_GetLineHeight(System.IntPtr)"));
// The four flags are, in order, hover, active, on and keyboard focus, as GUIStyle::Draw passes
// them.
sr::InternalCall<void (*)(Self, Rect*, ScriptObjectPtr, bool, bool, bool, bool)> s_Draw(SEDGE_STYLE_CALL(
    "Internal_Draw_Injected(SedgeEngine.Rect&,SedgeEngine.GUIContent,System.Boolean,System.Boolean,System.Boolean,System.Boolean)"));
// Receives a control id in place of the hover, active and focus flags; on is the one flag still
// supplied by the caller.
sr::InternalCall<void (*)(Self, Rect*, ScriptObjectPtr, int32_t, bool)> s_Draw2(SEDGE_STYLE_CALL(
    "Internal_Draw2_Injected(SedgeEngine.Rect&,SedgeEngine.GUIContent,System.Int32,System.Boolean)"));
sr::InternalCall<void (*)(Self, Rect*, ScriptObjectPtr, int32_t, Color*)> s_DrawCursor(SEDGE_STYLE_CALL(
    "Internal_DrawCursor_Injected(SedgeEngine.Rect&,SedgeEngine.GUIContent,System.Int32,SedgeEngine.Color&)"));
// The flags run hover, active, on, keyboard focus, then selection as composition. The two integers
// are the first and last selected positions, and the colours are cursor first, selection second.
// Swapping two arguments of the same type would still compile.
sr::InternalCall<void (*)(Self, Rect*, ScriptObjectPtr, bool, bool, bool, bool, bool, int32_t, int32_t, Color*, Color*)>
    s_DrawWithTextSelection(SEDGE_STYLE_CALL(
        "Internal_DrawWithTextSelection_Injected(SedgeEngine.Rect&,SedgeEngine.GUIContent,System.Boolean,System.Boolean,"
        "System.Boolean,System.Boolean,System.Boolean,System.Int32,System.Int32,SedgeEngine.Color&,SedgeEngine.Color&)"));
sr::InternalCall<void (*)(Self, Rect*, ScriptObjectPtr, int32_t, Vector2*)> s_GetCursorPixelPosition(SEDGE_STYLE_CALL(
    "Internal_GetCursorPixelPosition_Injected(SedgeEngine.Rect&,SedgeEngine.GUIContent,System.Int32,SedgeEngine.Vector2&)"));
sr::InternalCall<int32_t (*)(Self, Rect*, ScriptObjectPtr, Vector2*)> s_GetCursorStringIndex(SEDGE_STYLE_CALL(
    "Internal_GetCursorStringIndex_Injected(SedgeEngine.Rect&,SedgeEngine.GUIContent,SedgeEngine.Vector2&)"));
sr::InternalCall<System::String* (*)(Self, Rect*, ScriptObjectPtr, int32_t, int32_t)> s_GetSelectedRenderedText(
    SEDGE_STYLE_CALL("Internal_GetSelectedRenderedText_Injected(SedgeEngine.Rect&,SedgeEngine.GUIContent,System.Int32,System.Int32)"));
sr::InternalCall<void (*)(Self, ScriptObjectPtr, Vector2*)> s_CalcSize(SEDGE_STYLE_CALL(
    "Internal_CalcSize_Injected(SedgeEngine.GUIContent,SedgeEngine.Vector2&)"));
sr::InternalCall<void (*)(Self, ScriptObjectPtr, Vector2*, Vector2*)> s_CalcSizeWithConstraints(SEDGE_STYLE_CALL(
    "Internal_CalcSizeWithConstraints_Injected(SedgeEngine.GUIContent,SedgeEngine.Vector2&,SedgeEngine.Vector2&)"));
sr::InternalCall<float (*)(Self, ScriptObjectPtr, float)> s_CalcHeight(SEDGE_STYLE_CALL(
    "Internal_CalcHeight(SedgeEngine.GUIContent,System.Single)"));
sr::InternalCall<void (*)(Self, ScriptObjectPtr, Vector2*)> s_CalcMinMaxWidth(SEDGE_STYLE_CALL(
    "Internal_CalcMinMaxWidth_Injected(SedgeEngine.GUIContent,SedgeEngine.Vector2&)"));
sr::InternalCall<void (*)(ScriptObjectPtr)> s_SetDefaultFont(SEDGE_STYLE_CALL("SetDefaultFont(SedgeEngine.Font)"));
sr::InternalCall<void (*)(System::String*, Rect*)> s_SetMouseTooltip(SEDGE_STYLE_CALL(
    "SetMouseTooltip_Injected(System.String,SedgeEngine.Rect&)"));
sr::InternalCall<float (*)()> s_GetCursorFlashOffset(SEDGE_STYLE_CALL("Internal_GetCursorFlashOffset()"));
#undef SEDGE_STYLE_CALL

// Half-open on both axes, so rects that share an edge can't both claim a point: with m_XMin 0 and
// m_Width 10, x = 0 is inside and x = 10 is outside. A rect of zero width or height contains
// nothing.
bool Contains(const Rect& r, const Vector2& p)
{
    return p.x >= r.m_XMin && p.x < r.m_XMin + r.m_Width && p.y >= r.m_YMin && p.y < r.m_YMin + r.m_Height;
}
}

float RoundHalfToEven(float value)
{
    // nearbyint follows the current floating-point rounding mode, and halves go to even under the
    // default one: 2.5 gives 2 and 3.5 gives 4. std::round would give 3 for 2.5.
    return std::nearbyint(value);
}

// --- GUIStyleState

GUIStyleState::GUIStyleState()
{
    // m_SourceStyle stays null on this path, which is what marks the record as owned and makes
    // Finalize clean it up.
    m_Ptr = s_StateInit()(this);
}

// Wraps a record that belongs to sourceStyle. A null sourceStyle would make Finalize treat the
// record as owned and clean it up.
GUIStyleState::GUIStyleState(GUIStyle* sourceStyle, void* source) : m_Ptr(source), m_SourceStyle(sourceStyle) {}

// Releases the record if this object owns it, then runs the base finalizer on both the normal and
// the throwing path, as a finally block would.
void GUIStyleState::Finalize()
{
    try
    {
        // A state borrowed from a style lives as long as the style.
        if (m_SourceStyle == nullptr && m_Ptr != nullptr)
        {
            // The call is given the object and not the pointer, so m_Ptr has to stay set until it
            // returns.
            s_StateCleanup()(this);
            m_Ptr = nullptr;
        }
    }
    catch (...)
    {
        System::Object::Finalize();
        throw;
    }
    System::Object::Finalize();
}

void GUIStyleState::set_background(Texture2D* value) { s_SetBackground()(this, value); }
Color GUIStyleState::get_textColor()
{
    Color c{};
    s_GetTextColor()(this, &c);
    return c;
}
// value is a by-value parameter, so the address passed on is that of a local copy and the caller's
// colour is not exposed to the native side.
void GUIStyleState::set_textColor(Color value) { s_SetTextColor()(this, &value); }

// --- GUIStyle

GUIStyle::GUIStyle()
{
    m_Ptr = s_Create()(this);
}

// Copies the native record of another style. The cached wrappers are not taken over: they start
// null and are built later from this style's own record, so they don't point into the source.
GUIStyle::GUIStyle(GUIStyle* other)
{
    if (other == nullptr)
    {
        // A null source is reported but does not fail the construction; the error style stands in
        // for it, so the new object still gets a record.
        Debug::LogError(sr::Str("Copied a null GUIStyle: copying the error style instead"));
        other = GUISkin::get_error();
    }
    m_Ptr = s_Copy()(this, other);
}

// Destroys the native record at most once per object and runs the base finalizer whether or not
// that throws.
void GUIStyle::Finalize()
{
    try
    {
        if (m_Ptr != nullptr)
        {
            void* native = m_Ptr;
            // Cleared before the destroy call, so if that call throws, a second pass finds null
            // and does not destroy the same record again.
            m_Ptr = nullptr;
            s_Destroy()(native);
        }
    }
    catch (...)
    {
        System::Object::Finalize();
        throw;
    }
    System::Object::Finalize();
}

// Creates the shared style on first use and returns the same object from then on. Setting a
// property on it therefore changes it for every other user of get_none.
GUIStyle* GUIStyle::get_none()
{
    if (s_None == nullptr)
        s_None = sr::New<GUIStyle>();
    return s_None;
}

System::String* GUIStyle::get_name() { return s_GetName()(this); }
void GUIStyle::set_name(System::String* value) { s_SetName()(this, value); }
Font* GUIStyle::get_font() { return FromEngine<Font>(s_GetFont()(this)); }
int32_t GUIStyle::get_imagePosition() { return s_GetImagePosition()(this); }
void GUIStyle::set_alignment(TextAnchor value) { s_SetAlignment()(this, int32_t(value)); }
bool GUIStyle::get_wordWrap() { return s_GetWordWrap()(this); }
void GUIStyle::set_wordWrap(bool value) { s_SetWordWrap()(this, value); }
Vector2 GUIStyle::get_contentOffset()
{
    Vector2 v{};
    s_GetContentOffset()(this, &v);
    return v;
}
void GUIStyle::set_contentOffset(Vector2 value) { s_SetContentOffset()(this, &value); }
void GUIStyle::set_Internal_clipOffset(Vector2 value) { s_SetClipOffset()(this, &value); }
float GUIStyle::get_fixedWidth() { return s_GetFixedWidth()(this); }
float GUIStyle::get_fixedHeight() { return s_GetFixedHeight()(this); }
bool GUIStyle::get_stretchWidth() { return s_GetStretchWidth()(this); }
void GUIStyle::set_stretchWidth(bool value) { s_SetStretchWidth()(this, value); }
bool GUIStyle::get_stretchHeight() { return s_GetStretchHeight()(this); }
void GUIStyle::set_stretchHeight(bool value) { s_SetStretchHeight()(this, value); }
void GUIStyle::set_fontSize(int32_t value) { s_SetFontSize()(this, value); }

// Built on the first call and reused, so repeated calls return the same wrapper. Passing this as
// the source marks the state as borrowed, so its finalizer leaves the record alone.
GUIStyleState* GUIStyle::get_normal()
{
    if (m_Normal == nullptr)
        m_Normal = sr::New<GUIStyleState>(this, s_GetStyleStatePtr()(this, 0));
    return m_Normal;
}

// Cached like the normal state. Index 1 selects the margin record and index 2, used below, the
// padding record.
RectOffset* GUIStyle::get_margin()
{
    if (m_Margin == nullptr)
        m_Margin = sr::New<RectOffset>(static_cast<System::Object*>(this), s_GetRectOffsetPtr()(this, 1));
    return m_Margin;
}

RectOffset* GUIStyle::get_padding()
{
    if (m_Padding == nullptr)
        m_Padding = sr::New<RectOffset>(static_cast<System::Object*>(this), s_GetRectOffsetPtr()(this, 2));
    return m_Padding;
}

// Hands the native offsets of value to this style under index 2, the same index get_padding reads.
// The m_Padding wrapper is left as it is.
void GUIStyle::set_padding(RectOffset* value)
{
    // value->nativePtr is read below, so null has to be turned into a script exception before
    // that.
    if (value == nullptr)
        sr::Raise<System::NullReferenceException>();
    s_AssignRectOffset()(this, 2, value->nativePtr);
}

// Returns whole numbers: a native height of 14.5 becomes 14 and 15.5 becomes 16. The native call
// takes the record itself, hence m_Ptr and not this.
float GUIStyle::get_lineHeight()
{
    return RoundHalfToEven(s_GetLineHeight()(m_Ptr));
}

// Three conditions must hold together. A fixed height of 20, for example, answers false whatever
// the wrapping, since the width then has no say; without word wrap the answer is false as well.
bool GUIStyle::get_isHeightDependantOnWidth()
{
    return get_fixedHeight() == 0.0f && get_wordWrap() && get_imagePosition() != 2;
}

void GUIStyle::Draw(Rect position, bool isHover, bool isActive, bool on, bool hasKeyboardFocus)
{
    // Has to come before GUIContent::none is read, as that is a static member the initializer sets
    // up.
    GUIContent::StaticInitialize();
    Draw(position, GUIContent::none, isHover, isActive, on, hasKeyboardFocus);
}

void GUIStyle::Draw(Rect position, GUIContent* content, bool isHover, bool isActive, bool on, bool hasKeyboardFocus)
{
    s_Draw()(this, &position, content, isHover, isActive, on, hasKeyboardFocus);
}

// Same as the longest overload with every flag false.
void GUIStyle::Draw(Rect position, GUIContent* content, int32_t controlID)
{
    Draw(position, content, controlID, false, false, false, false);
}

void GUIStyle::Draw(Rect position, GUIContent* content, int32_t controlID, bool on)
{
    Draw(position, content, controlID, false, false, on, false);
}

// The argument order here is on, then hover, the reverse of the overload it forwards to, so the
// two are swapped in the call. Keyboard focus is derived by comparing controlID with the control
// that holds it.
void GUIStyle::Draw(Rect position, GUIContent* content, int32_t controlID, bool on, bool hover)
{
    Draw(position, content, controlID, hover, false, on, controlID == GUIUtility::get_keyboardControl());
}

// The id-based overloads all end here, and controlID decides which arguments count. With -1 the
// four flags are used as given; with another id, isHover, isActive and hasKeyboardFocus are
// dropped and the native side gets the id and on.
void GUIStyle::Draw(Rect position, GUIContent* content, int32_t controlID, bool isHover, bool isActive, bool on,
    bool hasKeyboardFocus)
{
    if (controlID == -1)
        Draw(position, content, isHover, isActive, on, hasKeyboardFocus);
    else
        s_Draw2()(this, &position, content, controlID, on);
}

// Derives the blink phase from the clock, so nothing has to be stored between frames. The setting
// named speed is really the length of one full period in seconds.
Color GUIStyle::CursorColor()
{
    GUISettings* settings = GUI::get_skin()->get_settings();
    const float speed = settings->get_cursorFlashSpeed();
    // Measured from the flash offset and not from startup, so moving that offset restarts the
    // blink at its visible half.
    const float elapsed = Time::get_realtimeSinceStartup() - GetCursorFlashOffset();
    // With a period of 0.8, elapsed 1.7 leaves 0.1, a phase of 0.125, and the cursor shows;
    // elapsed 2.1 leaves 0.5, a phase of 0.625, and it is hidden. Zero means a steady cursor and
    // must be tested first: fmod by zero gives NaN, the comparison would fail and the cursor would
    // stay invisible.
    if (speed == 0.0f || std::fmod(elapsed, speed) / speed < 0.5f)
        return settings->get_cursorColor();
    return Color{0, 0, 0, 0};
}

// Draws on Repaint events alone and returns quietly for other events or when there is no current
// event. The control id is unnamed because it has no effect on the result.
void GUIStyle::DrawCursor(Rect position, GUIContent* content, int32_t, int32_t character)
{
    Event* current = Event::get_current();
    if (current == nullptr || current->get_type() != EventType::Repaint)
        return;
    Color color = CursorColor();
    s_DrawCursor()(this, &position, content, character, &color);
}

// Computes hover and cursor colour itself and takes the rest from the caller. It does not look at
// the event type, so choosing the right event is up to the caller.
void GUIStyle::DrawWithTextSelection(Rect position, GUIContent* content, bool isActive, bool hasKeyboardFocus,
    int32_t firstSelected, int32_t lastSelected, bool drawSelectionAsComposition, Color selectionColor)
{
    Color cursor = CursorColor();
    Event* current = Event::get_current();
    // Without a current event there is no mouse position to test, so hover falls back to false.
    const bool hover = current != nullptr && Contains(position, current->get_mousePosition());
    // The literal false is the on flag: selectable text is drawn in the off state.
    s_DrawWithTextSelection()(this, &position, content, hover, isActive, false, hasKeyboardFocus,
        drawSelectionAsComposition, firstSelected, lastSelected, &cursor, &selectionColor);
}

// Works out the flags from the id: active while the control is hot, focused while it holds the
// keyboard and showKeyboardFocus is set. The selection colour comes from the settings of the
// current skin.
void GUIStyle::DrawWithTextSelection(Rect position, GUIContent* content, int32_t controlID, int32_t firstSelected,
    int32_t lastSelected, bool drawSelectionAsComposition)
{
    DrawWithTextSelection(position, content, controlID == GUIUtility::get_hotControl(),
        controlID == GUIUtility::get_keyboardControl() && showKeyboardFocus, firstSelected, lastSelected,
        drawSelectionAsComposition, GUI::get_skin()->get_settings()->get_selectionColor());
}

void GUIStyle::DrawWithTextSelection(Rect position, GUIContent* content, int32_t controlID, int32_t firstSelected,
    int32_t lastSelected)
{
    DrawWithTextSelection(position, content, controlID, firstSelected, lastSelected, false);
}

Vector2 GUIStyle::CalcSize(GUIContent* content)
{
    Vector2 v{};
    s_CalcSize()(this, content, &v);
    return v;
}

// constraints is a local copy, so passing its address can't alter the caller's vector.
Vector2 GUIStyle::CalcSizeWithConstraints(GUIContent* content, Vector2 constraints)
{
    Vector2 v{};
    s_CalcSizeWithConstraints()(this, content, &constraints, &v);
    return v;
}

float GUIStyle::CalcHeight(GUIContent* content, float width) { return s_CalcHeight()(this, content, width); }

// The native call returns both widths in one vector, x holding the minimum and y the maximum.
void GUIStyle::CalcMinMaxWidth(GUIContent* content, float& minWidth, float& maxWidth)
{
    Vector2 v{};
    s_CalcMinMaxWidth()(this, content, &v);
    minWidth = v.x;
    maxWidth = v.y;
}

Vector2 GUIStyle::GetCursorPixelPosition(Rect position, GUIContent* content, int32_t cursorStringIndex)
{
    Vector2 v{};
    s_GetCursorPixelPosition()(this, &position, content, cursorStringIndex, &v);
    return v;
}

// The inverse query of GetCursorPixelPosition: a pixel position goes in and a string index comes
// out. Both need the same rect and content to agree with each other.
int32_t GUIStyle::GetCursorStringIndex(Rect position, GUIContent* content, Vector2 cursorPixelPosition)
{
    return s_GetCursorStringIndex()(this, &position, content, &cursorPixelPosition);
}

System::String* GUIStyle::GetSelectedRenderedText(Rect position, GUIContent* content, int32_t first, int32_t last)
{
    return s_GetSelectedRenderedText()(this, &position, content, first, last);
}

void GUIStyle::SetDefaultFont(Font* font) { s_SetDefaultFont()(font); }
void GUIStyle::SetMouseTooltip(System::String* tooltip, Rect screenRect) { s_SetMouseTooltip()(tooltip, &screenRect); }
float GUIStyle::GetCursorFlashOffset() { return s_GetCursorFlashOffset()(); }

System::String* GUIStyle::ToString()
{
    return sr::Format("GUIStyle '{0}'", get_name());
}

// Publishes both classes under the names scripts use. The list is a subset of the C++ members: the
// Draw overloads and set_alignment, for instance, have no entry.
void RegisterGUIStyle(sr::Image* image)
{
    const char* ns = "SedgeEngine";
    using S = GUIStyleState;
    // Names in braces label the parameters in declaration order, so they must follow any change to
    // a method's signature.
    sr::DefineClass<S, System::Object>(image, ns, "GUIStyleState")
        .Field("m_Ptr", &S::m_Ptr, sr::kFieldPrivate)
        .Field("m_SourceStyle", &S::m_SourceStyle, sr::kFieldPrivate)
        .Method<&S::set_background>("set_background", {"value"})
        .Method<&S::get_textColor>("get_textColor")
        .Method<&S::set_textColor>("set_textColor", {"value"});
    using G = GUIStyle;
    // The two static members go through StaticField, as they belong to the class and not to an
    // instance.
    sr::DefineClass<G, System::Object>(image, ns, "GUIStyle")
        .Field("m_Ptr", &G::m_Ptr, sr::kFieldPrivate)
        .Field("m_Normal", &G::m_Normal, sr::kFieldPrivate)
        .Field("m_Padding", &G::m_Padding, sr::kFieldPrivate)
        .Field("m_Margin", &G::m_Margin, sr::kFieldPrivate)
        .StaticField("showKeyboardFocus", &G::showKeyboardFocus)
        .StaticField("s_None", &G::s_None, sr::kFieldPrivate)
        .Method<&G::get_none>("get_none")
        .Method<&G::get_name>("get_name")
        .Method<&G::set_name>("set_name", {"value"})
        .Method<&G::get_font>("get_font")
        .Method<&G::get_imagePosition>("get_imagePosition")
        .Method<&G::get_wordWrap>("get_wordWrap")
        .Method<&G::set_wordWrap>("set_wordWrap", {"value"})
        .Method<&G::get_fixedWidth>("get_fixedWidth")
        .Method<&G::get_fixedHeight>("get_fixedHeight")
        .Method<&G::get_normal>("get_normal")
        .Method<&G::get_margin>("get_margin")
        .Method<&G::get_padding>("get_padding")
        .Method<&G::set_padding>("set_padding", {"value"})
        .Method<&G::get_lineHeight>("get_lineHeight")
        .Method<&G::CalcSize>("CalcSize", {"content"})
        .Method<&G::CalcHeight>("CalcHeight", {"content", "width"});
}
}

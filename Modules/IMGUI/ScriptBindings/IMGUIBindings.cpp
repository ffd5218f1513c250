/*
 * Implements the native side of the script GUI classes: events, styles, windows, clipping and GUI
 * utilities. A typical call resolves the script object to its native one, or takes the current
 * display's GUIState, then reads, writes or forwards to it. Content arguments are copied into a
 * small ring of shared records before a style or window uses them. Native objects released off the
 * main thread wait in a queue, which RunQueuedGUINativeFrees has to drain on the main thread. The
 * registration functions at the end bind each function to its script name.
 */
#include "Modules/IMGUI/ScriptBindings/IMGUIBindings.h"

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "Modules/IMGUI/GUIManager.h"
#include "Modules/IMGUI/GUIState.h"
#include "Modules/IMGUI/GUIStyle.h"
#include "Modules/IMGUI/GUIWindows.h"
#include "Modules/IMGUI/IMGUIResources.h"
#include "Modules/TextRendering/Public/Font.h"
#include "Platform/ScriptRuntime/Metadata.h"
#include "Platform/ScriptRuntime/Object.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Input/GUIEventManager.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Scripting/BindingHelpers.h"
#include "Runtime/Scripting/ScriptingExceptions.h"
#include "Runtime/Scripting/ScriptingInternalCalls.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Threads/Thread.h"

namespace
{
// --- native frees from finalisers: the collector only queues them, the main thread runs them

enum FreeKind
{
    // The kind restores the type that the void pointer has lost, so that delete runs the right
    // destructor.
    kFreeEvent,
    kFreeStyle,
    kFreeStyleState,
};

// Guards s_PendingFrees and each change of s_AnyPendingFree, which keeps the two in step.
std::mutex s_FreeMutex;
// An entry owns its native object until FreeNow deletes it.
std::vector<std::pair<FreeKind, void*>> s_PendingFrees;
// Whether s_PendingFrees holds any (changed under the lock): a frame with none
// takes no lock to find that out.
std::atomic<bool> s_AnyPendingFree{false};

// Has to run on the main thread, as it may change the display states that GUI code uses there.
void FreeNow(FreeKind kind, void* pointer)
{
    switch (kind)
    {
        case kFreeEvent:
            // A display must not keep a freed event as its current one.
            if (AreGUIStatesCreated())
            {
                // All displays are searched, because a script can change an event's displayIndex
                // after the event became current on another display.
                for (int32_t d = 0; d < kGUIDisplayCount; ++d)
                {
                    GUIState& state = GetGUIStateForDisplay(d);
                    // Falling back to the state's own event keeps currentEvent pointing at a live
                    // object for later users such as the GUIClip calls.
                    if (state.currentEvent == pointer)
                        state.SetEvent(&state.ownEvent);
                }
            }
            delete static_cast<GUIEvent*>(pointer);
            break;
        case kFreeStyle: delete static_cast<GUIStyle*>(pointer); break;
        case kFreeStyleState: delete static_cast<GUIStyleState*>(pointer); break;
    }
}

// Takes over the pointer: the caller must not use it afterwards. On the main thread the object is
// gone on return; from another thread it lives on until RunQueuedGUINativeFrees next finds it.
// Null is ignored, so an object that was never created can be released too.
void FreeOnMainThread(FreeKind kind, void* pointer)
{
    if (pointer == nullptr)
        return;
    if (IsMainThread())
    {
        FreeNow(kind, pointer);
        return;
    }
    std::lock_guard<std::mutex> lock(s_FreeMutex);
    s_PendingFrees.emplace_back(kind, pointer);
    s_AnyPendingFree.store(true, std::memory_order_release);
}

// --- receivers

GUIEvent& EventSelf(ScriptingObjectPtr self) { return OwnedValueOrRaise<GUIEvent>(self); }
// The helper hands back a reference, so the bindings below use the native object with no null test
// of their own.
GUIStyle& StyleSelf(ScriptingObjectPtr self) { return OwnedValueOrRaise<GUIStyle>(self); }
GUIStyleState& StateSelf(ScriptingObjectPtr self) { return OwnedValueOrRaise<GUIStyleState>(self); }
// Picks the display named by the event, which need not be the current display that GetGUIState
// refers to.
GUIState& EventState(const GUIEvent& e) { return GetGUIStateForDisplay(e.displayIndex); }

// --- GUIContent arguments, read by field name

struct ContentFields
{
    // The class the three fields were looked up in. Another class causes a new lookup, and a field
    // the class lacks stays null.
    const sr::Class* klass = nullptr;
    sr::Field* text = nullptr;
    sr::Field* tooltip = nullptr;
    sr::Field* image = nullptr;
};

// A ring, so one record can still be in use while the next is filled. A reference from
// ContentArgument holds until the fourth call after it, which reuses the slot.
GUIContentRecord s_Contents[4];
int s_NextContent = 0;

// The field's address is that of a slot in the object holding a string reference, hence the double
// pointer. A missing field and a null string both give empty text. The length comes from the
// string, so embedded zero characters are kept.
std::u16string StringField(sr::Field* field, System::Object* object)
{
    if (field == nullptr)
        return std::u16string();
    System::String* s = *static_cast<System::String**>(field->Address(object));
    return s != nullptr ? std::u16string(s->Chars(), size_t(s->get_Length())) : std::u16string();
}

// Copies the script object's text, tooltip and image into the next ring record, so the native GUI
// code works on plain data. Null content logs a warning and gives an empty record, so the caller
// carries on instead of raising.
const GUIContentRecord& ContentArgument(ScriptingObjectPtr content)
{
    static ContentFields s_Fields;
    GUIContentRecord& record = s_Contents[s_NextContent];
    // Moves on before the null test, so null content uses up a slot as well: slots go 0, 1, 2, 3,
    // 0.
    s_NextContent = (s_NextContent + 1) % 4;
    // Wipes what the slot's previous user left. Without this, null content would show old text,
    // and a class without an image field would keep an old image.
    record = GUIContentRecord();
    if (content == nullptr)
    {
        WarningString("GUIContent is null. Use GUIContent.none.");
        return record;
    }
    const sr::Class* klass = content->GetClass();
    if (s_Fields.klass != klass)
    {
        // Field handles belong to one class, so they are looked up again when the class changes.
        // Calls with the same class in a row skip the search by name.
        s_Fields.klass = klass;
        s_Fields.text = sr::FindField(klass, "m_Text");
        s_Fields.tooltip = sr::FindField(klass, "m_Tooltip");
        s_Fields.image = sr::FindField(klass, "m_Image");
    }
    record.text = StringField(s_Fields.text, content);
    record.tooltip = StringField(s_Fields.tooltip, content);
    // The image is recorded by instance ID, not as a pointer to the texture or to its script
    // object.
    if (s_Fields.image != nullptr)
        record.image = InstanceIDOfArgument(*static_cast<ScriptingObjectPtr*>(s_Fields.image->Address(content)));
    return record;
}

std::u16string U16FromString(System::String* s)
{
    return s != nullptr ? std::u16string(s->Chars(), size_t(s->get_Length())) : std::u16string();
}

// --- Event

int32_t Event_get_rawType(ScriptingObjectPtr self) { return EventSelf(self).type; }
// Asks the event's display state for the type, so the answer can depend on GUI state; get_rawType
// returns the stored field as it is.
int32_t Event_get_type(ScriptingObjectPtr self)
{
    GUIEvent& e = EventSelf(self);
    return EventState(e).GetEventType(e);
}
void Event_set_type(ScriptingObjectPtr self, int32_t type) { EventSelf(self).type = type; }
int32_t Event_GetTypeForControl(ScriptingObjectPtr self, int32_t id)
{
    GUIEvent& e = EventSelf(self);
    return EventState(e).GetEventTypeForControl(e, id);
}
// In the functions ending in _Injected, structs cross the script boundary by pointer: results are
// written through ret, and arguments arrive as const pointers.
void Event_get_mousePosition_Injected(ScriptingObjectPtr self, Vector2f* ret) { *ret = EventSelf(self).mousePosition; }
void Event_get_delta_Injected(ScriptingObjectPtr self, Vector2f* ret) { *ret = EventSelf(self).delta; }
int32_t Event_get_modifiers(ScriptingObjectPtr self) { return EventSelf(self).modifiers; }
void Event_set_modifiers(ScriptingObjectPtr self, int32_t value) { EventSelf(self).modifiers = value; }
int32_t Event_get_clickCount(ScriptingObjectPtr self) { return EventSelf(self).clickCount; }
// The setter narrows to a signed 16-bit value, so 0xFFE5 goes in as -27. The cast through uint16_t
// turns it back into 0xFFE5 instead of a sign-extended number.
char16_t Event_get_character(ScriptingObjectPtr self) { return char16_t(uint16_t(EventSelf(self).character)); }
void Event_set_character(ScriptingObjectPtr self, char16_t value) { EventSelf(self).character = int16_t(value); }
int32_t Event_get_keyCode(ScriptingObjectPtr self) { return EventSelf(self).keyCode; }
// Keeps the low 16 bits: 65541 is stored as 5.
void Event_set_keyCode(ScriptingObjectPtr self, int32_t value) { EventSelf(self).keyCode = uint16_t(value); }
// Also changes which display state later answers get_type and GetTypeForControl for this event.
void Event_set_displayIndex(ScriptingObjectPtr self, int32_t value) { EventSelf(self).displayIndex = value; }
// An event without a command gives an empty string, so scripts need no null test.
System::String* Event_get_commandName(ScriptingObjectPtr self)
{
    const char* name = EventSelf(self).commandName;
    return ScriptingStringFromCStr(name != nullptr ? name : "");
}
// Using an event overwrites its type, so the earlier type is lost and get_rawType reports
// kEventUsed too.
void Event_Internal_Use(ScriptingObjectPtr self) { EventSelf(self).type = kEventUsed; }
// The caller owns the returned event and must give it back through Event_Internal_Destroy.
void* Event_Internal_Create(int32_t displayIndex) { return new GUIEvent(displayIndex); }
void Event_Internal_Destroy(void* pointer) { FreeOnMainThread(kFreeEvent, pointer); }
bool Event_PopEvent(ScriptingObjectPtr target) { return GetGUIEventManager().PopEvent(EventSelf(target)); }
// Makes the event the current one of the display it names. The state keeps the caller's pointer,
// not a copy, which is why FreeNow has to detach an event before deleting it.
void Event_Internal_SetNativeEvent(void* pointer)
{
    if (pointer == nullptr)
        RaiseArgumentNullException("ptr");
    GUIEvent* e = static_cast<GUIEvent*>(pointer);
    EventState(*e).SetEvent(e);
}

// --- GUISettings

float GUISettings_Internal_GetCursorFlashSpeed() { return 2.0f; }

// --- GUIStyleState

void* GUIStyleState_Init(ScriptingObjectPtr) { return new GUIStyleState(); }
// Reads the pointer straight from the wrapper instead of through StateSelf, so a wrapper without a
// native object raises nothing here: the null is ignored by FreeOnMainThread.
void GUIStyleState_Cleanup(ScriptingObjectPtr self)
{
    FreeOnMainThread(kFreeStyleState, FirstFieldPointer(self));
}
void GUIStyleState_set_background(ScriptingObjectPtr self, ScriptingObjectPtr texture)
{
    // Kept by instance ID, so the state holds no pointer to the texture.
    StateSelf(self).background.SetInstanceID(InstanceIDOfArgument(texture));
}
void GUIStyleState_get_textColor_Injected(ScriptingObjectPtr self, ColorRGBAf* ret) { *ret = StateSelf(self).textColor; }
void GUIStyleState_set_textColor_Injected(ScriptingObjectPtr self, const ColorRGBAf* value)
{
    StateSelf(self).textColor = *value;
}

// --- GUIStyle

void* GUIStyle_Internal_Create(ScriptingObjectPtr) { return new GUIStyle(); }
// The copy is a separate allocation with its own lifetime and needs its own
// GUIStyle_Internal_Destroy. The source is resolved before anything is allocated.
void* GUIStyle_Internal_Copy(ScriptingObjectPtr, ScriptingObjectPtr other) { return new GUIStyle(StyleSelf(other)); }
// Can be called from a finaliser on another thread, in which case the style is queued rather than
// deleted.
void GUIStyle_Internal_Destroy(void* pointer) { FreeOnMainThread(kFreeStyle, pointer); }
System::String* GUIStyle_get_name(ScriptingObjectPtr self) { return ScriptingStringFromCore(StyleSelf(self).m_Name); }
void GUIStyle_set_name(ScriptingObjectPtr self, System::String* name)
{
    StyleSelf(self).m_Name = MarshalledString(name).ToCore();
}
ScriptingObjectPtr GUIStyle_get_font(ScriptingObjectPtr self)
{
    TextRendering::Font* font = StyleSelf(self).m_Font;
    return font != nullptr ? ScriptingWrapperFor(font) : nullptr;
}
int32_t GUIStyle_get_imagePosition(ScriptingObjectPtr self) { return StyleSelf(self).m_ImagePosition; }
void GUIStyle_set_alignment(ScriptingObjectPtr self, int32_t value) { StyleSelf(self).m_Alignment = value; }
bool GUIStyle_get_wordWrap(ScriptingObjectPtr self) { return StyleSelf(self).m_WordWrap; }
void GUIStyle_set_wordWrap(ScriptingObjectPtr self, bool value) { StyleSelf(self).m_WordWrap = value; }
void GUIStyle_get_contentOffset_Injected(ScriptingObjectPtr self, Vector2f* ret) { *ret = StyleSelf(self).m_ContentOffset; }
void GUIStyle_set_contentOffset_Injected(ScriptingObjectPtr self, const Vector2f* value)
{
    StyleSelf(self).m_ContentOffset = *value;
}
void GUIStyle_set_Internal_clipOffset_Injected(ScriptingObjectPtr self, const Vector2f* value)
{
    StyleSelf(self).m_ClipOffset = *value;
}
float GUIStyle_get_fixedWidth(ScriptingObjectPtr self) { return StyleSelf(self).m_FixedWidth; }
float GUIStyle_get_fixedHeight(ScriptingObjectPtr self) { return StyleSelf(self).m_FixedHeight; }
bool GUIStyle_get_stretchWidth(ScriptingObjectPtr self) { return StyleSelf(self).m_StretchWidth; }
void GUIStyle_set_stretchWidth(ScriptingObjectPtr self, bool value) { StyleSelf(self).m_StretchWidth = value; }
bool GUIStyle_get_stretchHeight(ScriptingObjectPtr self) { return StyleSelf(self).m_StretchHeight; }
void GUIStyle_set_stretchHeight(ScriptingObjectPtr self, bool value) { StyleSelf(self).m_StretchHeight = value; }
void GUIStyle_set_fontSize(ScriptingObjectPtr self, int32_t value) { StyleSelf(self).m_FontSize = value; }
// The style's own lookup decides which indices are valid. A null from it becomes a script
// exception, so scripts never receive a null state pointer.
void* GUIStyle_GetStyleStatePtr(ScriptingObjectPtr self, int32_t index)
{
    GUIStyleState* state = StyleSelf(self).GetStyleState(index);
    if (state == nullptr)
        RaiseIndexOutOfRangeException("Index %d is out of range", index);
    return state;
}
// The pointer leads into the style itself, the same place AssignRectOffset writes to. Writing
// through it changes the style, and it must not be used once the style is destroyed.
void* GUIStyle_GetRectOffsetPtr(ScriptingObjectPtr self, int32_t index)
{
    RectOffset* offset = StyleSelf(self).GetRectOffset(index);
    if (offset == nullptr)
        RaiseIndexOutOfRangeException("Index %d is out of range", index);
    return offset;
}
// Copies the four margins by value, so the source stays the caller's and later changes to it do
// not reach the style.
void GUIStyle_AssignRectOffset(ScriptingObjectPtr self, int32_t index, void* source)
{
    GUIStyle& style = StyleSelf(self);
    if (source == nullptr)
        RaiseArgumentNullException("srcRectOffset");
    // The Raise calls are relied on not to return, since the copy at the end uses both pointers
    // without another test.
    RectOffset* offset = style.GetRectOffset(index);
    if (offset == nullptr)
        RaiseIndexOutOfRangeException("Index %d is out of range", index);
    *offset = *static_cast<const RectOffset*>(source);
}
// Takes the native pointer rather than the script object, so StyleSelf cannot check it and null is
// tested here.
float GUIStyle_Internal_GetLineHeight(void* pointer)
{
    if (pointer == nullptr)
        RaiseArgumentNullException("target");
    return static_cast<GUIStyle*>(pointer)->GetLineHeight();
}
void GUIStyle_Internal_Draw_Injected(ScriptingObjectPtr self, const Rectf* position, ScriptingObjectPtr content,
    bool hover, bool active, bool on, bool keyboardFocus)
{
    // Resolved in its own statement, as C++ leaves the order of argument evaluation open. A style
    // that fails to resolve therefore raises before ContentArgument takes a ring slot or warns
    // about null content. The other draw and measure calls do the same.
    GUIStyle& style = StyleSelf(self);
    style.Draw(GetGUIState(), *position, ContentArgument(content), hover, active, on, keyboardFocus);
}
// Passes a control ID in place of the hover, active and focus flags of Internal_Draw, leaving the
// style to work from the ID and the GUI state.
void GUIStyle_Internal_Draw2_Injected(ScriptingObjectPtr self, const Rectf* position, ScriptingObjectPtr content,
    int32_t controlID, bool on)
{
    GUIStyle& style = StyleSelf(self);
    style.DrawWithControlID(GetGUIState(), *position, ContentArgument(content), controlID, on);
}
void GUIStyle_Internal_DrawCursor_Injected(ScriptingObjectPtr self, const Rectf* position, ScriptingObjectPtr content,
    int32_t index, const ColorRGBAf* color)
{
    GUIStyle& style = StyleSelf(self);
    style.DrawCursor(GetGUIState(), *position, ContentArgument(content), index, *color);
}
void GUIStyle_Internal_DrawWithTextSelection_Injected(ScriptingObjectPtr self, const Rectf* position,
    ScriptingObjectPtr content, bool hover, bool active, bool on, bool keyboardFocus, bool composition,
    int32_t cursorIndex, int32_t selectIndex, const ColorRGBAf* cursorColor, const ColorRGBAf* selectionColor)
{
    GUIStyle& style = StyleSelf(self);
    style.DrawWithTextSelection(GetGUIState(), *position, ContentArgument(content), hover, active, on, keyboardFocus,
        composition, cursorIndex, selectIndex, *cursorColor, *selectionColor);
}
void GUIStyle_Internal_GetCursorPixelPosition_Injected(ScriptingObjectPtr self, const Rectf* position,
    ScriptingObjectPtr content, int32_t index, Vector2f* ret)
{
    GUIStyle& style = StyleSelf(self);
    *ret = style.GetCursorPixelPosition(GetGUIState(), *position, ContentArgument(content), index);
}
int32_t GUIStyle_Internal_GetCursorStringIndex_Injected(ScriptingObjectPtr self, const Rectf* position,
    ScriptingObjectPtr content, const Vector2f* point)
{
    GUIStyle& style = StyleSelf(self);
    return style.GetCursorStringIndex(GetGUIState(), *position, ContentArgument(content), *point);
}
System::String* GUIStyle_Internal_GetSelectedRenderedText_Injected(ScriptingObjectPtr self, const Rectf* position,
    ScriptingObjectPtr content, int32_t first, int32_t last)
{
    GUIStyle& style = StyleSelf(self);
    return ScriptingStringFromCore(
        style.GetSelectedRenderedText(GetGUIState(), *position, ContentArgument(content), first, last));
}
void GUIStyle_Internal_CalcSize_Injected(ScriptingObjectPtr self, ScriptingObjectPtr content, Vector2f* ret)
{
    GUIStyle& style = StyleSelf(self);
    *ret = style.CalcSize(GetGUIState(), ContentArgument(content));
}
void GUIStyle_Internal_CalcSizeWithConstraints_Injected(ScriptingObjectPtr self, ScriptingObjectPtr content,
    const Vector2f* constraints, Vector2f* ret)
{
    GUIStyle& style = StyleSelf(self);
    *ret = style.CalcSizeWithConstraints(GetGUIState(), ContentArgument(content), *constraints);
}
float GUIStyle_Internal_CalcHeight(ScriptingObjectPtr self, ScriptingObjectPtr content, float width)
{
    GUIStyle& style = StyleSelf(self);
    return style.CalcHeight(GetGUIState(), ContentArgument(content), width);
}
// Packs two widths into one vector, the minimum in x and the maximum in y: widths of 20 and 80
// come back as (20, 80).
void GUIStyle_Internal_CalcMinMaxWidth_Injected(ScriptingObjectPtr self, ScriptingObjectPtr content, Vector2f* ret)
{
    GUIStyle& style = StyleSelf(self);
    float minWidth = 0.0f, maxWidth = 0.0f;
    style.CalcMinMaxWidth(GetGUIState(), ContentArgument(content), minWidth, maxWidth);
    *ret = Vector2f(minWidth, maxWidth);
}
void GUIStyle_SetMouseTooltip_Injected(System::String* tooltip, const Rectf*)
{
    // Replaces and frees the previous tooltip. A null tooltip is stored as an empty string, so the
    // pointer is set either way. The rect is not used.
    GetGUIState().onGUI.mouseTooltip.reset(new std::u16string(U16FromString(tooltip)));
}
// The time of the current display's last input, or 0 while there is no GUI manager.
float GUIStyle_Internal_GetCursorFlashOffset()
{
    GUIManager* manager = GetGUIManager();
    return manager != nullptr ? manager->GetLastInputTime(GetCurrentDisplayIndex()) : 0.0f;
}
void GUIStyle_SetDefaultFont(ScriptingObjectPtr font) { SetGUIStyleDefaultFont(InstanceIDOfArgument(font)); }

// --- GUI

void GUI_get_color_Injected(ColorRGBAf* ret) { *ret = GetGUIState().onGUI.color; }
void GUI_set_color_Injected(const ColorRGBAf* value) { GetGUIState().onGUI.color = *value; }
bool GUI_get_changed() { return GetGUIState().onGUI.changed != 0; }
void GUI_set_changed(bool value) { GetGUIState().SetChanged(value); }
bool GUI_get_enabled() { return GetGUIState().onGUI.enabled != 0; }
void GUI_set_enabled(bool value) { GetGUIState().onGUI.enabled = value ? 1 : 0; }
bool GUI_get_usePageScrollbars() { return true; }
// Turns a null material, as when its shader is missing, into a script null without asking for a
// wrapper.
ScriptingObjectPtr MaterialObject(Material* material) { return material != nullptr ? ScriptingWrapperFor(material) : nullptr; }
ScriptingObjectPtr GUI_get_blendMaterial() { return MaterialObject(GetGUIBlendMaterial()); }
ScriptingObjectPtr GUI_get_blitMaterial() { return MaterialObject(GetGUIBlitMaterial()); }
ScriptingObjectPtr GUI_get_roundedRectMaterial() { return MaterialObject(GetGUIRoundedRectMaterial()); }
void GUI_GrabMouseControl(int32_t id) { SetHotControl(id); }
bool GUI_HasMouseControl(int32_t id) { return GetHotControl() == id; }
// Lets the script side drop its capture first, if that callback is installed, then clears the hot
// control. The hot control lives in the state shared by the displays, so this is not limited to
// the current display.
void GUI_ReleaseMouseControl()
{
    if (GetGUIScriptCallbacks().removeCapture != nullptr)
        GetGUIScriptCallbacks().removeCapture();
    GetGUISharedState().hotControl = 0;
}
// The converted name is a temporary that dies at the end of the statement, so the callee must copy
// it to keep it. The same holds for GUI_FocusControl.
void GUI_SetNextControlName(System::String* name) { GetGUIState().SetNameOfNextControl(MarshalledString(name).ToCore().c_str()); }
void GUI_FocusControl(System::String* name) { GetGUIState().FocusKeyboardControl(MarshalledString(name).ToCore().c_str()); }
// Does nothing, but is registered below so that a script call finds a target.
void GUI_InternalRepaintEditorWindow() {}

// Common path of the normal and modal window calls, which differ in the flags they pass. Gathers
// the arguments into one record for GUIWindows and writes the resulting rect to ret.
void DoWindow(int32_t id, int32_t instanceID, const Rectf* rect, ScriptingObjectPtr callback, ScriptingObjectPtr title,
    ScriptingObjectPtr style, ScriptingObjectPtr skin, int32_t flags, Rectf* ret)
{
    GUIWindows::WindowArguments args;
    args.id = id;
    args.instanceID = instanceID;
    args.rect = *rect;
    args.callback = callback;
    args.title = ContentArgument(title);
    args.style = style;
    // The style travels twice, as the script object and as its native pointer. The pointer is read
    // without the check in StyleSelf.
    args.nativeStyle = static_cast<const GUIStyle*>(FirstFieldPointer(style));
    args.skin = skin;
    args.flags = flags;
    *ret = GUIWindows::DoWindow(GetGUIState(), args);
}
void GUI_Internal_DoWindow_Injected(int32_t id, int32_t instanceID, const Rectf* rect, ScriptingObjectPtr callback,
    ScriptingObjectPtr title, ScriptingObjectPtr style, ScriptingObjectPtr skin, bool forceRect, Rectf* ret)
{
    // Bit 0 of the flags carries forceRect.
    DoWindow(id, instanceID, rect, callback, title, style, skin, forceRect ? 1 : 0, ret);
}
void GUI_Internal_DoModalWindow_Injected(int32_t id, int32_t instanceID, const Rectf* rect, ScriptingObjectPtr callback,
    ScriptingObjectPtr title, ScriptingObjectPtr style, ScriptingObjectPtr skin, Rectf* ret)
{
    // Sets bit 0 as well, so a modal window behaves as if forceRect had been passed as true.
    DoWindow(id, instanceID, rect, callback, title, style, skin, GUIWindows::kModalFlag | 1, ret);
}
void GUI_DragWindow_Injected(const Rectf* rect) { GUIWindows::DragWindow(GetGUIState(), *rect); }

// --- GUIClip

void GUIClip_get_visibleRect_Injected(Rectf* ret) { *ret = GetGUIState().Clip().GetVisibleRect(); }
// Works on the current display's clip stack and hands over the current event and pixel scale. A
// push needs a matching GUIClip_Internal_Pop on the same display, or later GUI code runs inside
// the leftover clip.
void GUIClip_Internal_Push_Injected(const Rectf* rect, const Vector2f* scroll, const Vector2f* render, bool reset)
{
    GUIState& s = GetGUIState();
    s.Clip().Push(s.currentEvent, *rect, *scroll, *render, reset, s.m_PixelsPerPoint);
}
void GUIClip_Internal_Pop()
{
    GUIState& s = GetGUIState();
    s.Clip().Pop(s.currentEvent, s.m_PixelsPerPoint);
}
void GUIClip_Unclip_Vector2_Injected(const Vector2f* point, Vector2f* ret) { *ret = GetGUIState().Clip().Unclip(*point); }
void GUIClip_GetMatrix_Injected(Matrix4x4f* ret) { *ret = GetGUIState().Clip().GetUserMatrix(); }
void GUIClip_SetMatrix_Injected(const Matrix4x4f* m)
{
    GUIState& s = GetGUIState();
    s.Clip().SetMatrix(s.currentEvent, *m, s.m_PixelsPerPoint);
}

// --- GUILayoutUtility

void GUILayoutUtility_Internal_GetWindowRect_Injected(int32_t id, Rectf* ret)
{
    *ret = GUIWindows::GetWindowRect(GetGUIState(), id);
}
void GUILayoutUtility_Internal_MoveWindow_Injected(int32_t id, const Rectf* rect)
{
    GUIWindows::MoveWindow(GetGUIState(), id, *rect);
}

// --- GUIUtility

float GUIUtility_get_pixelsPerPoint() { return GetGUIState().m_PixelsPerPoint; }
int32_t GUIUtility_get_guiDepth() { return GetGUIState().m_OnGUIDepth; }
void GUIUtility_set_mouseUsed(bool value) { GetGUIState().m_CanvasGUIState.m_IsMouseUsed = value ? 1 : 0; }
// Ignored while there is no input manager, as is the composition cursor position below.
void GUIUtility_set_textFieldInput(bool value)
{
    if (InputManager* input = GetInputManagerPtr())
        input->SetTextFieldInput(value);
}
// Uses the same access functions as native code, so an installed clipboard hook serves scripts
// too.
System::String* GUIUtility_get_systemCopyBuffer() { return ScriptingStringFromCore(GetGUICopyBuffer()); }
void GUIUtility_set_systemCopyBuffer(System::String* value) { SetGUICopyBuffer(MarshalledString(value).ToCore()); }
int32_t GUIUtility_GetControlID_Injected(int32_t hint, int32_t focus, const Rectf* rect)
{
    return GetGUIState().GetControlID(hint, focus, *rect, true);
}
// Reports in two units: width and height count device pixels, while the returned rect stays in the
// units of the rect passed in.
void GUIUtility_AlignRectToDevice_Injected(const Rectf* rect, int32_t* width, int32_t* height, Rectf* ret)
{
    *ret = AlignRectToDevice(*rect, *width, *height);
}
// Without an input manager the result is an empty string, not null.
System::String* GUIUtility_get_compositionString()
{
    InputManager* input = GetInputManagerPtr();
    return ScriptingStringFromCore(input != nullptr ? input->GetCompositionString() : core::string());
}
void GUIUtility_set_compositionCursorPos_Injected(const Vector2f* value)
{
    if (InputManager* input = GetInputManagerPtr())
        input->SetCompositionCursorPos(*value);
}
int32_t GUIUtility_Internal_GetHotControl() { return GetHotControl(); }
void GUIUtility_Internal_SetHotControl(int32_t id) { SetHotControl(id); }
// Read from the current display's state, so displays hold keyboard focus separately, whereas the
// hot control is shared.
int32_t GUIUtility_Internal_GetKeyboardControl() { return GetGUIState().keyboardControl; }
void GUIUtility_Internal_SetKeyboardControl(int32_t id) { GetGUIState().SetKeyboardControl(id); }
// The argument is ignored: whichever skin is asked for, the one default skin is returned. A failed
// lookup logs an error and gives null.
ScriptingObjectPtr GUIUtility_Internal_GetDefaultSkin(int32_t)
{
    Object* skin = GetDefaultSkin();
    if (skin == nullptr)
    {
        ErrorString("Failed to find default skin in editor resources!");
        return nullptr;
    }
    return ScriptingWrapperFor(skin);
}
void GUIUtility_Internal_ExitGUI() {}

// Holds the copied text while no hook is installed. As a function-local static it is built on
// first use, whatever order the globals are initialised in.
core::string& CopyBufferFallback()
{
    static core::string s_Text;
    return s_Text;
}
GUICopyBufferHooks s_CopyBufferHooks;
}

// Returns the hooks by reference so that callers can install them. The get and set hooks are
// tested separately, so installing one leaves the other direction on the fallback text.
GUICopyBufferHooks& GetGUICopyBufferHooks()
{
    return s_CopyBufferHooks;
}

core::string GetGUICopyBuffer()
{
    if (s_CopyBufferHooks.get != nullptr)
        return s_CopyBufferHooks.get();
    return CopyBufferFallback();
}

// With a set hook installed the fallback text is left untouched, so it keeps whatever was stored
// before.
void SetGUICopyBuffer(const core::string& text)
{
    if (s_CopyBufferHooks.set != nullptr)
        s_CopyBufferHooks.set(text);
    else
        CopyBufferFallback() = text;
}

// Deletes what other threads have queued. Must be called on the main thread, and repeatedly, since
// queued objects stay allocated until then.
void RunQueuedGUINativeFrees()
{
    // One queued while the flag is read is freed at the next call.
    if (!s_AnyPendingFree.load(std::memory_order_acquire))
        return;
    std::vector<std::pair<FreeKind, void*>> pending;
    {
        // The lock covers just the swap, so other threads can queue more while the deletes run.
        // Those entries go into the emptied vector and wait for the next call.
        std::lock_guard<std::mutex> lock(s_FreeMutex);
        pending.swap(s_PendingFrees);
        // Cleared under the lock together with the swap: a free queued afterwards sets the flag
        // again, so it cannot be missed. Relaxed order is enough, as the mutex already orders the
        // queue's contents.
        s_AnyPendingFree.store(false, std::memory_order_relaxed);
    }
    for (const auto& entry : pending)
        FreeNow(entry.first, entry.second);
}

// Counts the entries still waiting; those a running drain has already swapped out are not
// included.
size_t GetQueuedGUINativeFreeCount()
{
    std::lock_guard<std::mutex> lock(s_FreeMutex);
    return s_PendingFrees.size();
}

// Builds the script name and the function name from the same two words: SEDGE_ADD(Event, get_type)
// binds "SedgeEngine.Event::get_type" to Event_get_type. Renaming a function therefore changes the
// name scripts must use.
#define SEDGE_ADD(klass, name) AddInternalCall("SedgeEngine." #klass "::" #name, &klass##_##name)

// The functions have internal linkage, so this table is how scripts reach them; a new binding
// needs a line here as well.
void RegisterBindings_SedgeEngine_Event()
{
    SEDGE_ADD(Event, get_rawType);
    SEDGE_ADD(Event, get_type);
    SEDGE_ADD(Event, set_type);
    SEDGE_ADD(Event, GetTypeForControl);
    SEDGE_ADD(Event, get_mousePosition_Injected);
    SEDGE_ADD(Event, get_delta_Injected);
    SEDGE_ADD(Event, get_modifiers);
    SEDGE_ADD(Event, set_modifiers);
    SEDGE_ADD(Event, get_clickCount);
    SEDGE_ADD(Event, get_character);
    SEDGE_ADD(Event, set_character);
    SEDGE_ADD(Event, get_keyCode);
    SEDGE_ADD(Event, set_keyCode);
    SEDGE_ADD(Event, set_displayIndex);
    SEDGE_ADD(Event, get_commandName);
    SEDGE_ADD(Event, Internal_Use);
    SEDGE_ADD(Event, Internal_Create);
    SEDGE_ADD(Event, Internal_Destroy);
    SEDGE_ADD(Event, PopEvent);
    SEDGE_ADD(Event, Internal_SetNativeEvent);
}

void RegisterBindings_SedgeEngine_GUISettings()
{
    SEDGE_ADD(GUISettings, Internal_GetCursorFlashSpeed);
}

void RegisterBindings_SedgeEngine_GUIStyleState()
{
    SEDGE_ADD(GUIStyleState, Init);
    SEDGE_ADD(GUIStyleState, Cleanup);
    SEDGE_ADD(GUIStyleState, set_background);
    SEDGE_ADD(GUIStyleState, get_textColor_Injected);
    SEDGE_ADD(GUIStyleState, set_textColor_Injected);
}

// The _Injected suffix is part of the registered name and has to match the name the script side
// calls.
void RegisterBindings_SedgeEngine_GUIStyle()
{
    SEDGE_ADD(GUIStyle, Internal_Create);
    SEDGE_ADD(GUIStyle, Internal_Copy);
    SEDGE_ADD(GUIStyle, Internal_Destroy);
    SEDGE_ADD(GUIStyle, get_name);
    SEDGE_ADD(GUIStyle, set_name);
    SEDGE_ADD(GUIStyle, get_font);
    SEDGE_ADD(GUIStyle, get_imagePosition);
    SEDGE_ADD(GUIStyle, set_alignment);
    SEDGE_ADD(GUIStyle, get_wordWrap);
    SEDGE_ADD(GUIStyle, set_wordWrap);
    SEDGE_ADD(GUIStyle, get_contentOffset_Injected);
    SEDGE_ADD(GUIStyle, set_contentOffset_Injected);
    SEDGE_ADD(GUIStyle, set_Internal_clipOffset_Injected);
    SEDGE_ADD(GUIStyle, get_fixedWidth);
    SEDGE_ADD(GUIStyle, get_fixedHeight);
    SEDGE_ADD(GUIStyle, get_stretchWidth);
    SEDGE_ADD(GUIStyle, set_stretchWidth);
    SEDGE_ADD(GUIStyle, get_stretchHeight);
    SEDGE_ADD(GUIStyle, set_stretchHeight);
    SEDGE_ADD(GUIStyle, set_fontSize);
    SEDGE_ADD(GUIStyle, GetStyleStatePtr);
    SEDGE_ADD(GUIStyle, GetRectOffsetPtr);
    SEDGE_ADD(GUIStyle, AssignRectOffset);
    SEDGE_ADD(GUIStyle, Internal_GetLineHeight);
    SEDGE_ADD(GUIStyle, Internal_Draw_Injected);
    SEDGE_ADD(GUIStyle, Internal_Draw2_Injected);
    SEDGE_ADD(GUIStyle, Internal_DrawCursor_Injected);
    SEDGE_ADD(GUIStyle, Internal_DrawWithTextSelection_Injected);
    SEDGE_ADD(GUIStyle, Internal_GetCursorPixelPosition_Injected);
    SEDGE_ADD(GUIStyle, Internal_GetCursorStringIndex_Injected);
    SEDGE_ADD(GUIStyle, Internal_GetSelectedRenderedText_Injected);
    SEDGE_ADD(GUIStyle, Internal_CalcSize_Injected);
    SEDGE_ADD(GUIStyle, Internal_CalcSizeWithConstraints_Injected);
    SEDGE_ADD(GUIStyle, Internal_CalcHeight);
    SEDGE_ADD(GUIStyle, Internal_CalcMinMaxWidth_Injected);
    SEDGE_ADD(GUIStyle, SetMouseTooltip_Injected);
    SEDGE_ADD(GUIStyle, Internal_GetCursorFlashOffset);
    SEDGE_ADD(GUIStyle, SetDefaultFont);
}

// DoWindow and MaterialObject are missing from the list because they are helpers of the bindings,
// not script calls.
void RegisterBindings_SedgeEngine_GUI()
{
    SEDGE_ADD(GUI, get_color_Injected);
    SEDGE_ADD(GUI, set_color_Injected);
    SEDGE_ADD(GUI, get_changed);
    SEDGE_ADD(GUI, set_changed);
    SEDGE_ADD(GUI, get_enabled);
    SEDGE_ADD(GUI, set_enabled);
    SEDGE_ADD(GUI, get_usePageScrollbars);
    SEDGE_ADD(GUI, get_blendMaterial);
    SEDGE_ADD(GUI, get_blitMaterial);
    SEDGE_ADD(GUI, get_roundedRectMaterial);
    SEDGE_ADD(GUI, GrabMouseControl);
    SEDGE_ADD(GUI, HasMouseControl);
    SEDGE_ADD(GUI, ReleaseMouseControl);
    SEDGE_ADD(GUI, SetNextControlName);
    SEDGE_ADD(GUI, FocusControl);
    SEDGE_ADD(GUI, InternalRepaintEditorWindow);
    SEDGE_ADD(GUI, Internal_DoWindow_Injected);
    SEDGE_ADD(GUI, Internal_DoModalWindow_Injected);
    SEDGE_ADD(GUI, DragWindow_Injected);
}

void RegisterBindings_SedgeEngine_GUIClip()
{
    SEDGE_ADD(GUIClip, get_visibleRect_Injected);
    SEDGE_ADD(GUIClip, Internal_Push_Injected);
    SEDGE_ADD(GUIClip, Internal_Pop);
    SEDGE_ADD(GUIClip, Unclip_Vector2_Injected);
    SEDGE_ADD(GUIClip, GetMatrix_Injected);
    SEDGE_ADD(GUIClip, SetMatrix_Injected);
}

void RegisterBindings_SedgeEngine_GUILayoutUtility()
{
    SEDGE_ADD(GUILayoutUtility, Internal_GetWindowRect_Injected);
    SEDGE_ADD(GUILayoutUtility, Internal_MoveWindow_Injected);
}

void RegisterBindings_SedgeEngine_GUIUtility()
{
    SEDGE_ADD(GUIUtility, get_pixelsPerPoint);
    SEDGE_ADD(GUIUtility, get_guiDepth);
    SEDGE_ADD(GUIUtility, set_mouseUsed);
    SEDGE_ADD(GUIUtility, set_textFieldInput);
    SEDGE_ADD(GUIUtility, get_systemCopyBuffer);
    SEDGE_ADD(GUIUtility, set_systemCopyBuffer);
    SEDGE_ADD(GUIUtility, GetControlID_Injected);
    SEDGE_ADD(GUIUtility, AlignRectToDevice_Injected);
    SEDGE_ADD(GUIUtility, get_compositionString);
    SEDGE_ADD(GUIUtility, set_compositionCursorPos_Injected);
    SEDGE_ADD(GUIUtility, Internal_GetHotControl);
    SEDGE_ADD(GUIUtility, Internal_SetHotControl);
    SEDGE_ADD(GUIUtility, Internal_GetKeyboardControl);
    SEDGE_ADD(GUIUtility, Internal_SetKeyboardControl);
    SEDGE_ADD(GUIUtility, Internal_GetDefaultSkin);
    SEDGE_ADD(GUIUtility, Internal_ExitGUI);
}

#undef SEDGE_ADD

/*
 * Connects the script-side GUI classes to the engine and brackets each GUI pass. BeginGUI records
 * the skin mode and instance ID, installs the default skin and resets the per-pass state; controls
 * and windows then run, and EndGUI or EndGUIFromException leaves the pass. The skin accessors
 * refuse to work while the engine's GUI depth is zero. Native state is reached through the
 * internal calls at the top, while the current skin, the hooks and the control state objects live
 * in static variables here and in the header. RegisterGUIUtility publishes all of this to the
 * script runtime.
 */
#include "ScriptAPI/IMGUIModule/GUIUtility.h"

#include <cstring>

#include "Modules/IMGUI/IMGUIConstants.h"
#include "Platform/ScriptRuntime/Metadata.h"
#include "ScriptAPI/CoreModule/Object.h"
#include "ScriptAPI/IMGUIModule/Event.h"
#include "ScriptAPI/IMGUIModule/GUIContainers.h"
#include "ScriptAPI/IMGUIModule/LayoutUtility.h"

namespace SedgeEngine
{
namespace
{
// Adjacent string literals join at compile time, so SEDGE_GUI_CALL("get_changed()") becomes
// "SedgeEngine.GUI::get_changed()". The text after the name lists the managed parameter types,
// with & for one passed by reference, and has to agree with the C++ function type given in the
// template argument, since the compiler cannot compare the two.
#define SEDGE_GUI_CALL(name) "SedgeEngine.GUI::" name
// Structs such as Color, Rect and Vector2 cross this boundary by address, in the entries whose
// names end in _Injected. A struct result comes back through a pointer argument, so the native
// function itself returns void.
sr::InternalCall<void (*)(Color*)> s_GetColor(SEDGE_GUI_CALL("get_color_Injected(SedgeEngine.Color&)"));
sr::InternalCall<void (*)(Color*)> s_SetColor(SEDGE_GUI_CALL("set_color_Injected(SedgeEngine.Color&)"));
sr::InternalCall<bool (*)()> s_GetChanged(SEDGE_GUI_CALL("get_changed()"));
sr::InternalCall<void (*)(bool)> s_SetChanged(SEDGE_GUI_CALL("set_changed(System.Boolean)"));
sr::InternalCall<bool (*)()> s_GetEnabled(SEDGE_GUI_CALL("get_enabled()"));
sr::InternalCall<void (*)(bool)> s_SetEnabled(SEDGE_GUI_CALL("set_enabled(System.Boolean)"));
sr::InternalCall<ScriptObjectPtr (*)()> s_GetBlendMaterial(SEDGE_GUI_CALL("get_blendMaterial()"));
sr::InternalCall<ScriptObjectPtr (*)()> s_GetBlitMaterial(SEDGE_GUI_CALL("get_blitMaterial()"));
sr::InternalCall<ScriptObjectPtr (*)()> s_GetRoundedRectMaterial(SEDGE_GUI_CALL("get_roundedRectMaterial()"));
#undef SEDGE_GUI_CALL

#define SEDGE_UTILITY_CALL(name) "SedgeEngine.GUIUtility::" name
sr::InternalCall<float (*)()> s_GetPixelsPerPoint(SEDGE_UTILITY_CALL("get_pixelsPerPoint()"));
sr::InternalCall<int32_t (*)()> s_GetGUIDepth(SEDGE_UTILITY_CALL("get_guiDepth()"));
sr::InternalCall<void (*)(bool)> s_SetMouseUsed(SEDGE_UTILITY_CALL("set_mouseUsed(System.Boolean)"));
sr::InternalCall<void (*)(bool)> s_SetTextFieldInput(SEDGE_UTILITY_CALL("set_textFieldInput(System.Boolean)"));
sr::InternalCall<void (*)(Rect*, int32_t*, int32_t*, Rect*)> s_AlignRectToDevice(SEDGE_UTILITY_CALL(
    "AlignRectToDevice_Injected(SedgeEngine.Rect&,System.Int32&,System.Int32&,SedgeEngine.Rect&)"));
sr::InternalCall<System::String* (*)()> s_GetCompositionString(SEDGE_UTILITY_CALL("get_compositionString()"));
sr::InternalCall<void (*)(Vector2*)> s_SetCompositionCursorPos(SEDGE_UTILITY_CALL(
    "set_compositionCursorPos_Injected(SedgeEngine.Vector2&)"));
sr::InternalCall<System::String* (*)()> s_GetCopyBuffer(SEDGE_UTILITY_CALL("get_systemCopyBuffer()"));
sr::InternalCall<void (*)(System::String*)> s_SetCopyBuffer(SEDGE_UTILITY_CALL("set_systemCopyBuffer(System.String)"));
// The signature names FocusType where the C++ type has int32_t; the two agree because the enum's
// underlying type is int32_t.
sr::InternalCall<int32_t (*)(int32_t, int32_t, Rect*)> s_GetControlID(SEDGE_UTILITY_CALL(
    "GetControlID_Injected(System.Int32,SedgeEngine.FocusType,SedgeEngine.Rect&)"));
sr::InternalCall<int32_t (*)()> s_GetHotControl(SEDGE_UTILITY_CALL("Internal_GetHotControl()"));
sr::InternalCall<void (*)(int32_t)> s_SetHotControl(SEDGE_UTILITY_CALL("Internal_SetHotControl(System.Int32)"));
sr::InternalCall<int32_t (*)()> s_GetKeyboardControl(SEDGE_UTILITY_CALL("Internal_GetKeyboardControl()"));
sr::InternalCall<void (*)(int32_t)> s_SetKeyboardControl(SEDGE_UTILITY_CALL("Internal_SetKeyboardControl(System.Int32)"));
sr::InternalCall<ScriptObjectPtr (*)(int32_t)> s_GetDefaultSkin(SEDGE_UTILITY_CALL("Internal_GetDefaultSkin(System.Int32)"));
sr::InternalCall<void (*)()> s_ExitGUI(SEDGE_UTILITY_CALL("Internal_ExitGUI()"));
#undef SEDGE_UTILITY_CALL

// Control state objects keyed by control ID. Null stands for an empty cache: the dictionary is
// made at the first request and dropped whole by Clear.
System::Collections::Generic::Dictionary<int32_t, System::Object*>* s_StateObjects = nullptr;

Material* AsMaterial(System::Object* o)
{
    // The cast is unchecked, so the argument must be a Material or null. Null passes through as
    // null, which callers of the material getters have to expect.
    return static_cast<Material*>(o);
}

bool IsSkinAlive(GUISkin* skin)
{
    // A non-null pointer is not enough for a skin to be usable; Object's own conversion to bool
    // has to accept it as well. The null test comes first, so the conversion is reached only with
    // a real pointer.
    return skin != nullptr && Object::op_Implicit(skin);
}
}

// --- GUI

GUISkin* GUI::get_skin()
{
    // Reading the skin is restricted to a GUI pass just as setting it is; outside one this raises
    // ArgumentException instead of returning a skin left over from an earlier pass.
    GUIUtility::CheckInsideGUIPass();
    return currentSkin;
}

void GUI::set_skin(GUISkin* value)
{
    GUIUtility::CheckInsideGUIPass();
    DoSetSkin(value);
}

// Makes a skin current without checking the GUI depth; set_skin adds that check. Passing null is
// the normal way to ask for the default skin, as BeginGUI does, and a skin that fails IsSkinAlive
// is replaced in the same way.
void GUI::DoSetSkin(GUISkin* newSkin)
{
    if (!IsSkinAlive(newSkin))
        newSkin = GUIUtility::GetDefaultSkin();
    // The field is assigned before the null test, so when there is no default skin either,
    // currentSkin is left null and the exception is raised before MakeCurrent could be called on a
    // null pointer.
    currentSkin = newSkin;
    if (newSkin == nullptr)
        sr::Raise<System::NullReferenceException>();
    newSkin->MakeCurrent();
}

Color GUI::get_color()
{
    Color c{};
    // The first pair of parentheses yields the native function pointer and the second calls it.
    // The other wrappers in this code use the same form.
    s_GetColor()(&c);
    return c;
}
// The address handed over is that of this function's own by-value copy, which lives only until the
// call returns.
void GUI::set_color(Color value) { s_SetColor()(&value); }
bool GUI::get_changed() { return s_GetChanged()(); }
void GUI::set_changed(bool value) { s_SetChanged()(value); }
bool GUI::get_enabled() { return s_GetEnabled()(); }
void GUI::set_enabled(bool value) { s_SetEnabled()(value); }
Material* GUI::get_blendMaterial() { return AsMaterial(s_GetBlendMaterial()()); }
Material* GUI::get_blitMaterial() { return AsMaterial(s_GetBlitMaterial()()); }
Material* GUI::get_roundedRectMaterial() { return AsMaterial(s_GetRoundedRectMaterial()()); }

// Runs one window's script function with its own layout cache and skin, then puts the previous
// skin back. The layout cache is not put back here; EndGUI selects the one of the pass again.
void GUI::CallWindowDelegate(WindowFunction* func, int32_t id, int32_t, GUISkin* skin, int32_t forceRect, float width,
    float height, GUIStyle* style)
{
    // This comes first so that the window's layout group is opened in the cache for its ID and not
    // in the cache of the surrounding pass.
    GUILayoutUtility::SelectLayoutCache(id, true);
    // Reads the field directly, so remembering the skin needs no depth check. The set_skin call
    // further down does make that check, so the function still has to run inside a GUI pass.
    GUISkin* remembered = currentSkin;
    Event* e = Event::get_current();
    // Without a current event the window is treated as in any non-layout event.
    bool layout = e != nullptr && e->get_type() == EventType::Layout;
    if (layout)
    {
        LayoutOptions* options = nullptr;
        if (forceRect != 0)
        {
            // A forced size becomes two layout options. With forceRect 1, width 200 and height 50,
            // the window group gets a fixed width of 200 and a fixed height of 50; with forceRect
            // 0 the options stay null and the layout decides the size.
            options = LayoutOptions::New(2);
            (*options)[0] = sr::New<GUILayoutOption>(GUILayoutOption::fixedWidth, sr::Box(width));
            (*options)[1] = sr::New<GUILayoutOption>(GUILayoutOption::fixedHeight, sr::Box(height));
        }
        GUILayoutUtility::BeginWindowLayout(id, style, options);
    }
    else
    {
        // Style and options are supplied only during the Layout event; in other events the group
        // is opened with the empty style and no options.
        GUILayoutUtility::BeginWindowLayout(id, GUIStyle::get_none(), nullptr);
    }
    set_skin(skin);
    // The remembered skin comes back also when the window function throws, so
    // the rest of the pass does not draw with the window's skin.
    try
    {
        // A null function is allowed: the window group is still opened, and in a Layout event
        // still laid out, with no content from a script.
        if (func != nullptr)
            func->Invoke(id);
        // The layout is computed only after the window function has run, because that call is what
        // adds the controls to be measured.
        if (layout)
            GUILayoutUtility::LayoutTopLevel();
    }
    catch (...)
    {
        // DoSetSkin is used here instead of set_skin because the depth check could raise an
        // ArgumentException that would take the place of the exception being handled. The bare
        // throw then passes on the original one, including a GUIExitException that
        // EndGUIFromException must recognise.
        DoSetSkin(remembered);
        throw;
    }
    set_skin(remembered);
}

// --- GUITargetAttribute

int32_t GUITargetAttribute::GetGUITargetAttrValue(System::Type* klass, System::String* methodName)
{
    // A null type, a type object without a class and a null method name all give -1, the same
    // answer as a method without the attribute.
    const sr::Class* c = klass != nullptr ? sr::ClassFromTypeObject(klass) : nullptr;
    if (c == nullptr || methodName == nullptr)
        return -1;
    const std::string name = sr::ToUtf8(methodName);
    // The search starts at the given class and climbs through its parents, so an inherited method
    // is found when the class does not declare one of that name itself.
    for (const sr::Class* k = c; k != nullptr; k = k->parent)
    {
        for (const sr::Method* m : k->methods)
        {
            // Matching is by name alone, without parameters, so among overloads the first instance
            // method in the class's list decides. A static method of the same name is passed over
            // and the search goes on.
            if (m->name != name || m->IsStatic())
                continue;
            System::Object* attribute = sr::AttributeSetGet(sr::AttributesOf(m), sr::ClassOf<GUITargetAttribute>());
            // The class must match exactly; an attribute of a derived class does not count.
            if (attribute != nullptr && attribute->GetClass() == sr::ClassOf<GUITargetAttribute>())
                return static_cast<GUITargetAttribute*>(attribute)->displayMask;
            // The first matching method settles the answer even without the attribute. If a
            // derived class declares Draw without it and the base class declares Draw with mask 3,
            // asking for Draw on the derived class gives -1, not 3.
            return -1;
        }
    }
    return -1;
}

// --- GUIStateObjectCache

System::Object* GUIStateObjectCache::GetStateObject(System::Type* type, int32_t controlID)
{
    if (type == nullptr)
        sr::Raise<System::ArgumentNullException>("type");
    // The class is resolved before the lookup because the cached object is compared against it.
    // Since control IDs can be reused by a different kind of control, the ID alone does not prove
    // that the stored object fits.
    sr::Class* klass = sr::ClassFromTypeObject(type);
    if (s_StateObjects == nullptr)
        s_StateObjects = sr::New<System::Collections::Generic::Dictionary<int32_t, System::Object*>>();
    System::Object* state = nullptr;
    // An entry is reused only on an exact class match, so an object of a derived class is replaced
    // too. If ID 7 holds a slider state and a scroll state is requested for 7, the slider state is
    // dropped, and a later slider request for 7 starts afresh.
    if (s_StateObjects->TryGetValue(controlID, sr::Out<System::Object*>(state)) && state != nullptr
        && state->GetClass() == klass)
        return state;
    System::Exception* error = nullptr;
    // An exception from the script constructor is returned through error and raised here again.
    // Nothing has been stored at that point, so a failed construction leaves any earlier entry for
    // the ID in place.
    state = sr::NewObjectConstructed(klass, &error);
    if (error != nullptr)
        sr::Raise(error);
    if (state == nullptr)
        sr::Raise<System::MissingMethodException>("A GUI state object needs a type with a parameterless constructor.");
    // set_Item overwrites an existing entry, which is needed when an object of another type is
    // being replaced; Add would throw on the duplicate key.
    s_StateObjects->set_Item(controlID, state);
    return state;
}

// Objects already handed out are not touched; a caller still holding one keeps using it, while the
// next request for its ID makes a new one.
void GUIStateObjectCache::Clear() { s_StateObjects = nullptr; }

// --- GUIUtility

void GUIUtility::BeginGUI(int32_t skinMode, int32_t instanceID, int32_t useGUILayout)
{
    // The mode has to be stored before the skin is set: setting a null skin leads through
    // DoSetSkin to GetDefaultSkin, which reads s_SkinMode. In the other order the pass would begin
    // with the skin of the previous mode.
    s_SkinMode = skinMode;
    // Kept for EndGUI, which is not given the ID and needs it to select this pass's layout cache
    // again.
    originalInstanceID = instanceID;
    // Goes through the checked setter, so the engine must already have raised the GUI depth above
    // zero when it calls BeginGUI; otherwise this raises and the remaining resets do not happen.
    GUI::set_skin(nullptr);
    // The changed flag starts each pass as false, so a true value read later comes from something
    // done within this pass.
    GUI::set_changed(false);
    GUIContainers::ClearScrollViewStates();
    // Zero means that the caller does not use automatic layout, and no layout pass is started for
    // the instance.
    if (useGUILayout != 0)
        GUILayoutUtility::BeginLayoutPass(instanceID);
}

void GUIUtility::EndGUI(int32_t layoutType)
{
    // The destructor leaves the GUI pass after everything else in EndGUI, and also when the layout
    // code or one of the cleanup calls throws. Without it an exception here would skip the native
    // exit call.
    struct Exit
    {
        ~Exit() { s_ExitGUI()(); }
    } exit;
    Event* e = Event::get_current();
    // Sizes are computed only in the Layout event. A layoutType of 0 asks for no layout, 1 for the
    // ordinary top-level layout and 2 for the full-screen one; other values match neither branch
    // and do nothing.
    if (layoutType != 0 && e != nullptr && e->get_type() == EventType::Layout)
    {
        if (layoutType == 1)
            GUILayoutUtility::LayoutTopLevel();
        else if (layoutType == 2)
            GUILayoutUtility::LayoutTopLevelFullScreen();
    }
    // CallWindowDelegate may have left a window's cache selected, so the cache belonging to the ID
    // stored by BeginGUI is selected again before the pass ends.
    GUILayoutUtility::SelectLayoutCache(originalInstanceID, false);
    GUIContent::ClearStaticCache();
}

bool GUIUtility::ShouldRethrowException(System::Exception* exception)
{
    // Wrappers are recognised by their simple class name and peeled off one at a time. Two nested
    // TargetInvocationExceptions around a GUIExitException give true; a wrapper without an inner
    // exception ends the loop with null and gives false.
    while (exception != nullptr && std::strcmp(exception->GetClass()->name.c_str(), "TargetInvocationException") == 0)
        exception = exception->get_InnerException();
    return exception != nullptr && exception->GetClass() == sr::ClassOf<GUIExitException>();
}

bool GUIUtility::EndGUIFromException(System::Exception* exception)
{
    // The pass is left first, whatever the exception turns out to be. The result only tells the
    // caller whether this was the exit signal, which has to travel on, or some other exception.
    s_ExitGUI()();
    return ShouldRethrowException(exception);
}

bool GUIUtility::EndContainerGUIFromException(System::Exception* exception)
{
    // The hook is copied to a local, so the null test and the call use the same delegate. Without
    // a hook the answer is false.
    System::Func<System::Exception*, bool>* hook = containerExceptionHook;
    return hook != nullptr && hook->Invoke(exception);
}

bool GUIUtility::ProcessEvent(int32_t instanceID, void* nativeEventPtr)
{
    System::Func<int32_t, void*, bool>* hook = processEventHook;
    // False when no hook is set, so with no tool attached the event is reported as not processed.
    return hook != nullptr && hook->Invoke(instanceID, nativeEventPtr);
}

namespace
{
// The notifications below have no result, so an unset hook simply makes them do nothing.
void InvokeIfSet(System::Action<>* hook)
{
    if (hook != nullptr)
        hook->Invoke();
}
}

void GUIUtility::MarkGUIChanged() { InvokeIfSet(guiChangedHook); }
void GUIUtility::TakeCapture() { InvokeIfSet(captureTakenHook); }
void GUIUtility::RemoveCapture() { InvokeIfSet(captureReleasedHook); }
void GUIUtility::RotateAroundPivot(float angle, Vector2 pivot) { GUIContainers::RotateAroundPivot(angle, pivot); }

float GUIUtility::get_pixelsPerPoint() { return s_GetPixelsPerPoint()(); }
int32_t GUIUtility::get_guiDepth() { return s_GetGUIDepth()(); }
void GUIUtility::set_mouseUsed(bool value) { s_SetMouseUsed()(value); }
void GUIUtility::set_textFieldInput(bool value) { s_SetTextFieldInput()(value); }

Rect GUIUtility::AlignRectToDevice(Rect rect, sr::Out<int32_t> widthInPixels, sr::Out<int32_t> heightInPixels)
{
    Rect aligned{};
    // The native call writes the pixel sizes straight into the caller's variables and the aligned
    // rect into the local one, so the pointers inside both Out arguments must be valid.
    s_AlignRectToDevice()(&rect, widthInPixels.ptr, heightInPixels.ptr, &aligned);
    return aligned;
}

Rect GUIUtility::AlignRectToDevice(Rect rect)
{
    int32_t width = 0;
    int32_t height = 0;
    // The sizes are required by the full overload, so they go into locals that are discarded. The
    // integers convert to sr::Out implicitly, which is also what selects the three-argument
    // overload.
    return AlignRectToDevice(rect, width, height);
}

System::String* GUIUtility::get_compositionString() { return s_GetCompositionString()(); }
void GUIUtility::set_compositionCursorPos(Vector2 value) { s_SetCompositionCursorPos()(&value); }
System::String* GUIUtility::get_systemCopyBuffer() { return s_GetCopyBuffer()(); }
void GUIUtility::set_systemCopyBuffer(System::String* value) { s_SetCopyBuffer()(value); }
int32_t GUIUtility::GetControlID(int32_t hint, FocusType focus, Rect position)
{
    // The rect is passed by the address of the local copy. The shorter overloads in the header all
    // arrive here, filling in a hint of 0 or an empty rect for what the caller left out.
    return s_GetControlID()(hint, int32_t(focus), &position);
}
int32_t GUIUtility::get_hotControl() { return s_GetHotControl()(); }
void GUIUtility::set_hotControl(int32_t value) { s_SetHotControl()(value); }
int32_t GUIUtility::get_keyboardControl() { return s_GetKeyboardControl()(); }
void GUIUtility::set_keyboardControl(int32_t value) { s_SetKeyboardControl()(value); }

GUISkin* GUIUtility::GetDefaultSkin()
{
    // The mode is the one stored by the latest BeginGUI, or 0 before the first.
    System::Object* skin = s_GetDefaultSkin()(s_SkinMode);
    // The type is checked before the cast, so an object of another class gives null just as a
    // missing skin does. DoSetSkin turns that null into a NullReferenceException.
    return skin != nullptr && sr::IsInstanceOf(skin, sr::ClassOf<GUISkin>()) ? static_cast<GUISkin*>(skin) : nullptr;
}

void GUIUtility::CheckInsideGUIPass()
{
    // Depth 0 means that no pass is running and raises; depth 1 or more, as with nested passes, is
    // accepted.
    if (get_guiDepth() <= 0)
        sr::Raise<System::ArgumentException>(kGUIOutsidePassError);
}

// The strings here are the names scripts and reflection see, so renaming a C++ member does not
// rename its managed counterpart, and changing a string does. Each parameter list must follow the
// order of the C++ parameters. Entries marked private exist for the engine or for reflection and
// are not part of the public script interface.
void RegisterGUIUtility(sr::Image* image)
{
    const char* ns = "SedgeEngine";
    sr::DefineEnum<FocusType>(image, ns, "FocusType")
        .EnumValue("Keyboard", FocusType::Keyboard)
        .EnumValue("Passive", FocusType::Passive);
    sr::DefineClass<GUIExitException, System::Exception>(image, ns, "GUIExitException");
    using A = GUITargetAttribute;
    sr::DefineClass<A, System::Attribute>(image, ns, "GUITargetAttribute")
        .Field("displayMask", &A::displayMask)
        .Method<&A::GetGUITargetAttrValue>("GetGUITargetAttrValue", {"klass", "methodName"}, sr::kMethodPrivate);
    using G = GUI;
    // Static fields are registered by address, so scripts and the C++ code work on the same
    // variable. The scroll view states and the matrix accessors appear as members of GUI although
    // their C++ definitions belong to GUIContainers.
    sr::DefineClass<G, System::Object>(image, ns, "GUI")
        .StaticField("currentSkin", &G::currentSkin, sr::kFieldPrivate)
        .StaticField("scrollControlId", &G::scrollControlId, sr::kFieldPrivate)
        .StaticField("hotTextField", &G::hotTextField, sr::kFieldPrivate)
        .StaticField("scrollTroughSide", &G::scrollTroughSide, sr::kFieldPrivate)
        .StaticField("nextScrollStepTime", &G::nextScrollStepTime, sr::kFieldPrivate)
        .ClassConstructor<&G::StaticConstructor>()
        .StaticField("scrollViewStates", &GUIContainers::s_ScrollViewStates, sr::kFieldPrivate)
        .Method<&G::get_skin>("get_skin")
        .Method<&G::set_skin>("set_skin", {"value"})
        .Method<&G::get_color>("get_color")
        .Method<&G::set_color>("set_color", {"value"})
        .Method<&G::get_changed>("get_changed")
        .Method<&G::set_changed>("set_changed", {"value"})
        .Method<&G::get_enabled>("get_enabled")
        .Method<&G::set_enabled>("set_enabled", {"value"})
        .Method<&G::GrabMouseControl>("GrabMouseControl", {"id"})
        .Method<&G::HasMouseControl>("HasMouseControl", {"id"})
        .Method<&G::ReleaseMouseControl>("ReleaseMouseControl")
        .Method<&G::SetNextControlName>("SetNextControlName", {"name"})
        .Method<&G::FocusControl>("FocusControl", {"name"})
        .Method<&G::get_usePageScrollbars>("get_usePageScrollbars")
        .Method<&G::InternalRepaintEditorWindow>("InternalRepaintEditorWindow", {}, sr::kMethodPrivate)
        .Method<&G::get_scrollTroughSide>("get_scrollTroughSide", {}, sr::kMethodPrivate)
        .Method<&G::set_scrollTroughSide>("set_scrollTroughSide", {"value"}, sr::kMethodPrivate)
        .Method<&G::get_nextScrollStepTime>("get_nextScrollStepTime", {}, sr::kMethodPrivate)
        .Method<&G::set_nextScrollStepTime>("set_nextScrollStepTime", {"value"}, sr::kMethodPrivate)
        .Method<&GUIContainers::get_matrix>("get_matrix")
        .Method<&GUIContainers::set_matrix>("set_matrix", {"value"})
        .Method<&G::get_blendMaterial>("get_blendMaterial")
        .Method<&G::get_blitMaterial>("get_blitMaterial")
        .Method<&G::get_roundedRectMaterial>("get_roundedRectMaterial")
        .Method<static_cast<void (*)(Rect, System::String*)>(&G::Label)>("Label", {"position", "text"})
        .Method<static_cast<void (*)(Rect, System::String*, GUIStyle*)>(&G::Label)>("Label", {"position", "text", "style"})
        .Method<static_cast<void (*)(Rect, GUIContent*, GUIStyle*)>(&G::Label)>("Label", {"position", "content", "style"})
        .Method<static_cast<void (*)(Rect, System::String*)>(&G::Box)>("Box", {"position", "text"})
        .Method<static_cast<void (*)(Rect, GUIContent*, GUIStyle*)>(&G::Box)>("Box", {"position", "content", "style"})
        .Method<static_cast<bool (*)(Rect, System::String*)>(&G::Button)>("Button", {"position", "text"})
        .Method<static_cast<bool (*)(Rect, GUIContent*)>(&G::Button)>("Button", {"position", "content"})
        .Method<static_cast<bool (*)(Rect, GUIContent*, GUIStyle*)>(&G::Button)>("Button", {"position", "content", "style"})
        .Method<&G::Toggle>("Toggle", {"position", "value", "content", "style"})
        .Method<static_cast<void (*)(Rect, Texture*)>(&G::DrawTexture)>("DrawTexture", {"position", "image"})
        .Method<static_cast<void (*)(Rect, Texture*, int32_t)>(&G::DrawTexture)>("DrawTexture",
            {"position", "image", "scaleMode"})
        .Method<static_cast<void (*)(Rect, Texture*, int32_t, bool)>(&G::DrawTexture)>("DrawTexture",
            {"position", "image", "scaleMode", "alphaBlend"})
        .Method<static_cast<void (*)(Rect, Texture*, int32_t, bool, float)>(&G::DrawTexture)>("DrawTexture",
            {"position", "image", "scaleMode", "alphaBlend", "imageAspect"})
        .Method<static_cast<void (*)(Rect, Texture*, int32_t, bool, float, Color, float, float)>(&G::DrawTexture)>(
            "DrawTexture", {"position", "image", "scaleMode", "alphaBlend", "imageAspect", "color", "borderWidth",
                "borderRadius"})
        .Method<static_cast<void (*)(Rect, Texture*, int32_t, bool, float, Color, Vector4, Vector4)>(&G::DrawTexture)>(
            "DrawTexture", {"position", "image", "scaleMode", "alphaBlend", "imageAspect", "color", "borderWidths",
                "borderRadiuses"})
        .Method<&G::Toolbar>("Toolbar", {"position", "selected", "contents", "controlNames", "style", "buttonSize",
            "contentsEnabled"})
        .Method<&G::DoButtonGrid>("DoButtonGrid", {"position", "selected", "contents", "controlNames", "xCount", "style",
            "firstStyle", "midStyle", "lastStyle", "buttonSize", "contentsEnabled"}, sr::kMethodPrivate)
        .Method<&G::HorizontalSlider>("HorizontalSlider", {"position", "value", "leftValue", "rightValue", "slider", "thumb"})
        .Method<&G::Slider>("Slider", {"position", "value", "size", "start", "end", "slider", "thumb", "horizontal", "id"})
        .Method<&G::HorizontalScrollbar>("HorizontalScrollbar", {"position", "value", "size", "leftValue", "rightValue", "style"})
        .Method<&G::VerticalScrollbar>("VerticalScrollbar", {"position", "value", "size", "topValue", "bottomValue", "style"})
        .Method<&G::DoRepeatButton>("DoRepeatButton", {"position", "content", "style", "focusType"})
        .Method<&G::DoControl>("DoControl", {"position", "id", "on", "hover", "content", "style"}, sr::kMethodPrivate)
        .Method<&G::CallWindowDelegate>("CallWindowDelegate",
            {"func", "id", "instanceID", "_skin", "forceRect", "width", "height", "style"}, sr::kMethodPrivate);
    // Registered separately from GUI and then attached to it, so that scripts see the enum as a
    // type nested in GUI, as it is in C++.
    sr::DefineEnum<GUI::ToolbarButtonSize>(image, ns, "ToolbarButtonSize")
        .EnumValue("Fixed", GUI::ToolbarButtonSize::Fixed)
        .EnumValue("FitToContents", GUI::ToolbarButtonSize::FitToContents)
        .NestedIn<GUI>();
    sr::DefineClass<GUIStateObjectCache, System::Object>(image, ns, "GUIStateObjectCache")
        .Method<&GUIStateObjectCache::GetStateObject>("GetStateObject", {"t", "controlID"});
    using U = GUIUtility;
    // For GetControlID, AlignRectToDevice and GetStateObjectForControl the casts pick one overload
    // each, because the bare function name is ambiguous. A new overload needs its own entry to
    // become visible to scripts; the template form of GetStateObjectForControl is for C++ callers
    // and has none.
    sr::DefineClass<U, System::Object>(image, ns, "GUIUtility")
        .StaticField("s_SkinMode", &U::s_SkinMode, sr::kFieldPrivate)
        .StaticField("originalInstanceID", &U::originalInstanceID, sr::kFieldPrivate)
        .StaticField("captureTakenHook", &U::captureTakenHook, sr::kFieldPrivate)
        .StaticField("captureReleasedHook", &U::captureReleasedHook, sr::kFieldPrivate)
        .StaticField("processEventHook", &U::processEventHook, sr::kFieldPrivate)
        .StaticField("containerExceptionHook", &U::containerExceptionHook, sr::kFieldPrivate)
        .StaticField("guiChangedHook", &U::guiChangedHook, sr::kFieldPrivate)
        .Method<&U::BeginGUI>("BeginGUI", {"skinMode", "instanceID", "useGUILayout"}, sr::kMethodPrivate)
        .Method<&U::EndGUI>("EndGUI", {"layoutType"}, sr::kMethodPrivate)
        .Method<&U::EndGUIFromException>("EndGUIFromException", {"exception"}, sr::kMethodPrivate)
        .Method<&U::EndContainerGUIFromException>("EndContainerGUIFromException", {"exception"}, sr::kMethodPrivate)
        .Method<&U::ProcessEvent>("ProcessEvent", {"instanceID", "nativeEventPtr"}, sr::kMethodPrivate)
        .Method<&U::MarkGUIChanged>("MarkGUIChanged", {}, sr::kMethodPrivate)
        .Method<&U::TakeCapture>("TakeCapture", {}, sr::kMethodPrivate)
        .Method<&U::RemoveCapture>("RemoveCapture", {}, sr::kMethodPrivate)
        .Method<&U::get_pixelsPerPoint>("get_pixelsPerPoint")
        .Method<&U::get_guiDepth>("get_guiDepth")
        .Method<&U::set_mouseUsed>("set_mouseUsed", {"value"})
        .Method<&U::set_textFieldInput>("set_textFieldInput", {"value"})
        .Method<static_cast<int32_t (*)(int32_t, FocusType, Rect)>(&U::GetControlID)>("GetControlID",
            {"hint", "focus", "position"})
        .Method<static_cast<int32_t (*)(FocusType)>(&U::GetControlID)>("GetControlID", {"focus"})
        .Method<static_cast<int32_t (*)(FocusType, Rect)>(&U::GetControlID)>("GetControlID", {"focus", "position"})
        .Method<static_cast<int32_t (*)(int32_t, FocusType)>(&U::GetControlID)>("GetControlID", {"hint", "focus"})
        .Method<static_cast<Rect (*)(Rect, sr::Out<int32_t>, sr::Out<int32_t>)>(&U::AlignRectToDevice)>(
            "AlignRectToDevice", {"rect", "widthInPixels", "heightInPixels"})
        .Method<static_cast<Rect (*)(Rect)>(&U::AlignRectToDevice)>("AlignRectToDevice", {"rect"})
        .Method<&U::get_compositionString>("get_compositionString")
        .Method<&U::set_compositionCursorPos>("set_compositionCursorPos", {"value"})
        .Method<&U::GetDefaultSkin>("GetDefaultSkin", {}, sr::kMethodPrivate)
        .Method<&U::CheckInsideGUIPass>("CheckInsideGUIPass", {}, sr::kMethodPrivate)
        .Method<&U::RotateAroundPivot>("RotateAroundPivot", {"angle", "pivotPoint"})
        .Method<&U::get_systemCopyBuffer>("get_systemCopyBuffer")
        .Method<&U::set_systemCopyBuffer>("set_systemCopyBuffer", {"value"})
        .Method<&U::get_hotControl>("get_hotControl")
        .Method<&U::set_hotControl>("set_hotControl", {"value"})
        .Method<&U::get_keyboardControl>("get_keyboardControl")
        .Method<&U::set_keyboardControl>("set_keyboardControl", {"value"})
        .Method<static_cast<System::Object* (*)(System::Type*, int32_t)>(&U::GetStateObjectForControl)>(
            "GetStateObjectForControl", {"t", "controlID"});
}
}

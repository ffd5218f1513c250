#pragma once
// SedgeEngine.GUI (skin, colours, enabled, changed, window delegate),
// SedgeEngine.GUIUtility (the GUI pass entry and exit, control IDs, hot and
// keyboard control, the copy buffer, per-control state objects),
// SedgeEngine.GUIExitException and SedgeEngine.GUITargetAttribute.
#include "Platform/ScriptRuntime/Metadata.h"
#include "Platform/ScriptRuntime/ScriptRuntime.h"
#include "Platform/ScriptRuntime/System/BaseTypes.h"
#include "Platform/ScriptRuntime/System/Collections/Generic/Dictionary.h"
#include "ScriptAPI/CoreModule/Attributes.h"
#include "ScriptAPI/CoreModule/Color.h"
#include "ScriptAPI/CoreModule/Geometry.h"
#include "ScriptAPI/IMGUIModule/GUISkin.h"

namespace SedgeEngine
{
struct Material;
struct Texture;
struct TextEditor;

enum class FocusType : int32_t
{
    Keyboard = 1,
    Passive = 2,
};

struct GUI : System::Object
{
    using WindowFunction = System::Action<int32_t>;

    static inline GUISkin* currentSkin = nullptr;

    static GUISkin* get_skin();
    static void set_skin(GUISkin* value);
    static void DoSetSkin(GUISkin* newSkin);
    static Color get_color();
    static void set_color(Color value);
    static bool get_changed();
    static void set_changed(bool value);
    static bool get_enabled();
    static void set_enabled(bool value);
    static void GrabMouseControl(int32_t id);
    static bool HasMouseControl(int32_t id);
    static void ReleaseMouseControl();
    static void SetNextControlName(System::String* name);
    static void FocusControl(System::String* name);
    // Null while the engine lacks the material's shader.
    static Material* get_blendMaterial();
    static Material* get_blitMaterial();
    static Material* get_roundedRectMaterial();

    // --- basic controls
    static void Label(Rect position, System::String* text);
    static void Label(Rect position, System::String* text, GUIStyle* style);
    static void Label(Rect position, GUIContent* content, GUIStyle* style);
    static void Box(Rect position, System::String* text);
    static void Box(Rect position, GUIContent* content, GUIStyle* style);
    static bool Button(Rect position, System::String* text);
    static bool Button(Rect position, GUIContent* content);
    static bool Button(Rect position, GUIContent* content, GUIStyle* style);
    static bool Toggle(Rect position, bool value, GUIContent* content, GUIStyle* style);
    // Scale modes: 0 stretch to fill, 1 scale and crop, 2 scale to fit. An image
    // aspect of 0 takes the texture's own.
    static void DrawTexture(Rect position, Texture* image);
    static void DrawTexture(Rect position, Texture* image, int32_t scaleMode);
    static void DrawTexture(Rect position, Texture* image, int32_t scaleMode, bool alphaBlend);
    static void DrawTexture(Rect position, Texture* image, int32_t scaleMode, bool alphaBlend, float imageAspect);
    static void DrawTexture(Rect position, Texture* image, int32_t scaleMode, bool alphaBlend, float imageAspect,
        Color color, float borderWidth, float borderRadius);
    static void DrawTexture(Rect position, Texture* image, int32_t scaleMode, bool alphaBlend, float imageAspect,
        Color color, Vector4 borderWidths, Vector4 borderRadiuses);
    static bool DoRepeatButton(Rect position, GUIContent* content, GUIStyle* style, FocusType focusType);
    static bool DoControl(Rect position, int32_t id, bool on, bool hover, GUIContent* content, GUIStyle* style);
    // --- toolbars and button grids
    enum class ToolbarButtonSize : int32_t
    {
        Fixed = 0,
        FitToContents = 1,
    };
    static int32_t Toolbar(Rect position, int32_t selected, sr::Array<GUIContent*>* contents,
        sr::Array<System::String*>* controlNames, GUIStyle* style, ToolbarButtonSize buttonSize,
        sr::Array<bool>* contentsEnabled);
    static int32_t DoButtonGrid(Rect position, int32_t selected, sr::Array<GUIContent*>* contents,
        sr::Array<System::String*>* controlNames, int32_t xCount, GUIStyle* style, GUIStyle* firstStyle,
        GUIStyle* midStyle, GUIStyle* lastStyle, ToolbarButtonSize buttonSize, sr::Array<bool>* contentsEnabled);
    static void FindSegmentStyles(GUIStyle*& style, GUIStyle*& firstStyle, GUIStyle*& midStyle, GUIStyle*& lastStyle);
    static int32_t CalcGridSpacing(int32_t xCount, GUIStyle* firstStyle, GUIStyle* midStyle, GUIStyle* lastStyle);
    static sr::Array<Rect>* CalcButtonRects(Rect position, sr::Array<GUIContent*>* contents, int32_t xCount,
        float elemWidth, float elemHeight, GUIStyle* style, GUIStyle* firstStyle, GUIStyle* midStyle,
        GUIStyle* lastStyle, bool addBorders, ToolbarButtonSize buttonSize);

    // --- sliders and scrollbars
    static inline int32_t scrollControlId = 0;
    static inline int32_t scrollTroughSide = 0;
    static int32_t get_scrollTroughSide() { return scrollTroughSide; }
    static void set_scrollTroughSide(int32_t value) { scrollTroughSide = value; }
    // When a held scrollbar arrow or trough steps again, on the local wall clock;
    // the class constructor starts it at the time it runs.
    static inline System::DateTime nextScrollStepTime{};
    // The clock the repeat timing reads: the local wall clock unless a test sets its own.
    static inline System::DateTime (*s_Clock)() = nullptr;
    static System::DateTime Now();
    static void StaticConstructor();
    static System::DateTime get_nextScrollStepTime();
    static void set_nextScrollStepTime(System::DateTime value);
    static float HorizontalSlider(Rect position, float value, float leftValue, float rightValue, GUIStyle* slider,
        GUIStyle* thumb);
    static float Slider(Rect position, float value, float size, float start, float end, GUIStyle* slider,
        GUIStyle* thumb, bool horizontal, int32_t id);
    static float HorizontalScrollbar(Rect position, float value, float size, float leftValue, float rightValue,
        GUIStyle* style);
    static float VerticalScrollbar(Rect position, float value, float size, float topValue, float bottomValue,
        GUIStyle* style);
    static float DoScrollbar(Rect position, float value, float size, float leftValue, float rightValue,
        GUIStyle* slider, GUIStyle* thumb, GUIStyle* leftButton, GUIStyle* rightButton, bool horizontal);
    static bool ScrollbarArrowButton(int32_t scrollerId, Rect rect, GUIStyle* style);
    static bool get_usePageScrollbars();
    static void InternalRepaintEditorWindow();

    // Screen and source rectangles of a texture drawn with a scale mode; false for an unknown mode.
    static bool ComputeScaledTextureRects(Rect position, int32_t scaleMode, float imageAspect, Rect& outScreenRect,
        Rect& outSourceRect);
    // The fixed control-ID hint of a control kind (box, button, repeat button, toggle, button grid,
    // slider, begin group, scroll view).
    static int32_t Hint(int32_t kind);

    // --- text fields
    // The field that last opened the on-screen keyboard; -1 for none.
    static inline int32_t hotTextField = -1;
    static System::String* TextField(Rect position, System::String* text);
    static void DoTextField(Rect position, int32_t id, GUIContent* content, bool multiline, int32_t maxLength,
        GUIStyle* style);
    static void DoTextField(Rect position, int32_t id, GUIContent* content, bool multiline, int32_t maxLength,
        GUIStyle* style, System::String* secureText);
    static void DoTextField(Rect position, int32_t id, GUIContent* content, bool multiline, int32_t maxLength,
        GUIStyle* style, System::String* secureText, char16_t maskChar);
    static void DoTextFieldTouch(Rect position, int32_t id, GUIContent* content, bool multiline, int32_t maxLength,
        GUIStyle* style, System::String* secureText, char16_t maskChar, TextEditor* editor);
    // The key-event path; a secure text draws masked here as well.
    static void DoTextFieldKeyboard(Rect position, int32_t id, GUIContent* content, bool multiline, int32_t maxLength,
        GUIStyle* style, TextEditor* editor, System::String* secureText = nullptr, char16_t maskChar = 0);
    static System::String* MaskedText(System::String* text, char16_t maskChar);

    // Engine-called for each window; the window function runs with the given skin current.
    static void CallWindowDelegate(WindowFunction* func, int32_t id, int32_t instanceID, GUISkin* skin,
        int32_t forceRect, float width, float height, GUIStyle* style);
};

struct GUIExitException final : System::Exception
{
};

struct GUITargetAttribute : System::Attribute
{
    int32_t displayMask = -1;
    GUITargetAttribute() {}
    explicit GUITargetAttribute(int32_t mask) : displayMask(mask) {}
    // The display mask of the named instance method's attribute; -1 without one.
    static int32_t GetGUITargetAttrValue(System::Type* klass, System::String* methodName);
};

// The state objects of controls (slider drags, scroll views, text editors),
// one per control ID for the life of the process.
struct GUIStateObjectCache : System::Object
{
    // The object kept for the ID when it is exactly of the type; otherwise a new
    // one made by the type's parameterless constructor, which replaces it.
    static System::Object* GetStateObject(System::Type* type, int32_t controlID);
    // Drops every object (for tests that need fresh state).
    static void Clear();
};

struct GUIUtility : System::Object
{
    static inline int32_t s_SkinMode = 0;
    static inline int32_t originalInstanceID = 0;
    // Empty unless a tool sets them; then the notifications and queries below reach them.
    static inline System::Action<>* captureTakenHook = nullptr;
    static inline System::Action<>* captureReleasedHook = nullptr;
    static inline System::Func<int32_t, void*, bool>* processEventHook = nullptr;
    static inline System::Func<System::Exception*, bool>* containerExceptionHook = nullptr;
    static inline System::Action<>* guiChangedHook = nullptr;

    static void BeginGUI(int32_t skinMode, int32_t instanceID, int32_t useGUILayout);
    static void EndGUI(int32_t layoutType);
    static bool EndGUIFromException(System::Exception* exception);
    static bool EndContainerGUIFromException(System::Exception* exception);
    static bool ProcessEvent(int32_t instanceID, void* nativeEventPtr);
    static void MarkGUIChanged();
    static void TakeCapture();
    static void RemoveCapture();
    // True when the exception (through any reflection wrappers) is the exit signal.
    static bool ShouldRethrowException(System::Exception* exception);

    static float get_pixelsPerPoint();
    static int32_t get_guiDepth();
    static void set_mouseUsed(bool value);
    // A text field takes keyboard input in this pass.
    static void set_textFieldInput(bool value);
    static System::String* get_systemCopyBuffer();
    static void set_systemCopyBuffer(System::String* value);
    static int32_t GetControlID(int32_t hint, FocusType focus, Rect position);
    static int32_t GetControlID(FocusType focus) { return GetControlID(0, focus, Rect{}); }
    static int32_t GetControlID(FocusType focus, Rect position) { return GetControlID(0, focus, position); }
    static int32_t GetControlID(int32_t hint, FocusType focus) { return GetControlID(hint, focus, Rect{}); }
    // The rect snapped to device pixels, and its size in whole pixels.
    static Rect AlignRectToDevice(Rect rect, sr::Out<int32_t> widthInPixels, sr::Out<int32_t> heightInPixels);
    static Rect AlignRectToDevice(Rect rect);
    // The input method's pending composition.
    static System::String* get_compositionString();
    static void set_compositionCursorPos(Vector2 value);
    static int32_t get_hotControl();
    static void set_hotControl(int32_t value);
    static int32_t get_keyboardControl();
    static void set_keyboardControl(int32_t value);
    static GUISkin* GetDefaultSkin();
    static void CheckInsideGUIPass();
    // Rotates the GUI matrix by degrees around a point of the current clip.
    static void RotateAroundPivot(float angle, Vector2 pivot);
    static System::Object* GetStateObjectForControl(System::Type* type, int32_t controlID)
    {
        return GUIStateObjectCache::GetStateObject(type, controlID);
    }
    template<class T>
    static T* GetStateObjectForControl(int32_t controlID)
    {
        return static_cast<T*>(GetStateObjectForControl(sr::TypeObjectOf(sr::ClassOf<T>()), controlID));
    }
};

void RegisterGUIUtility(sr::Image* image);
}

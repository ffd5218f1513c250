#pragma once
// Input modules: the input source they read through, the pointer module base
// that keeps one record per pointer and runs the press, release, hover and drag
// sequences, and the standalone (touch, mouse and navigation) and touch-only modules.
#include "Packages/UI/EventSystem/EventSystem.h"
#include "Platform/ScriptRuntime/System/Collections/Generic/Dictionary.h"
#include "ScriptAPI/InputLegacyModule/Input.h"

namespace SedgeEngine::EventSystems
{
// The engine's input as the modules see it; a script swaps in its own by
// deriving from this and setting a module's reader override.
struct InputSource : UIComponentBase
{
    virtual System::String* get_CompositionText();
    virtual IMECompositionMode get_CompositionMode();
    virtual void set_CompositionMode(IMECompositionMode value);
    virtual Vector2 get_CompositionCursor();
    virtual void set_CompositionCursor(Vector2 value);
    virtual bool get_HasMouse();
    virtual bool MouseButtonPressed(int32_t button);
    virtual bool MouseButtonReleased(int32_t button);
    virtual bool MouseButtonHeld(int32_t button);
    virtual Vector2 get_PointerPosition();
    virtual Vector2 get_WheelDelta();
    virtual bool get_TouchAvailable();
    virtual int32_t get_TouchCount();
    virtual Touch TouchAt(int32_t index);
    virtual float AxisRaw(System::String* axisName);
    virtual bool ButtonPressed(System::String* buttonName);
};

enum class ButtonFrameState : int32_t
{
    Pressed = 0,
    Released = 1,
    PressedAndReleased = 2,
    NotChanged = 3,
};

struct MouseButtonFrame : System::Object
{
    ButtonFrameState buttonState;
    PointerEventRecord* buttonRecord;
    bool PressedNow() { return buttonState == ButtonFrameState::Pressed || buttonState == ButtonFrameState::PressedAndReleased; }
    bool ReleasedNow() { return buttonState == ButtonFrameState::Released || buttonState == ButtonFrameState::PressedAndReleased; }
};

struct ButtonSlot : System::Object
{
    PointerButton button;
    MouseButtonFrame* frame;
    ButtonSlot() { frame = sr::New<MouseButtonFrame>(); }
};

struct MouseFrame : System::Object
{
    List<ButtonSlot*>* m_Slots;
    MouseFrame() { m_Slots = sr::New<List<ButtonSlot*>>(); }
    bool AnyPressed();
    bool AnyReleased();
    ButtonSlot* SlotFor(PointerButton button);
    void SetButtonFrame(PointerButton button, ButtonFrameState state, PointerEventRecord* record);
};

struct PointerInputModuleBase : InputModuleBase
{
    static constexpr int32_t MouseLeftPointerId = -1;
    static constexpr int32_t MouseRightPointerId = -2;
    static constexpr int32_t MouseMiddlePointerId = -3;

    System::Collections::Generic::Dictionary<int32_t, PointerEventRecord*>* m_Pointers;
    MouseFrame* m_MouseFrame;
    // The record of the last press or release.
    PointerEventRecord* m_LastPointer;

    PointerInputModuleBase();
    virtual MouseFrame* ReadMouseFrame(int32_t id);
    virtual void ProcessHover(PointerEventRecord* record);
    virtual void ProcessDragging(PointerEventRecord* record);
    bool IsPointerOverObject(int32_t pointerId) override;
    System::String* ToString() override;

    MouseFrame* ReadMouseFrame() { return ReadMouseFrame(0); }
    PointerEventRecord* FindOrCreatePointer(int32_t id, bool create, bool* created);
    void ForgetPointer(PointerEventRecord* record);
    PointerEventRecord* LastPointerRecord(int32_t id);
    PointerEventRecord* ReadTouchPointer(const Touch& touch, bool* pressed, bool* released);
    static void CopyPointerState(PointerEventRecord* from, PointerEventRecord* to);
    ButtonFrameState ButtonFrameStateOf(int32_t button);
    static bool PassesDragThreshold(Vector2 pressPoint, Vector2 currentPoint, float threshold, bool apply);
    void ResetPointersAndSelection();
    void DropSelectionIfElsewhere(GameObject* target, EventRecordBase* record);

protected:
    // The press sequence for a new touch (touch) or a mouse button that went down.
    void RunPress(PointerEventRecord* record, bool touch);
    // The release sequence against `target`, the object now under the pointer.
    void RunRelease(PointerEventRecord* record, GameObject* target, bool touch);
    void ProcessTouchContact(PointerEventRecord* record, bool pressed, bool released);
    // Every direct touch of the frame; false when there is none.
    bool ProcessTouches();
    // Casts under the record's point and keeps the first live hit.
    void CastPointer(PointerEventRecord* record);
};

struct StandaloneInputModule : PointerInputModuleBase
{
    System::String* m_HorizontalAxisName;
    System::String* m_VerticalAxisName;
    System::String* m_SubmitButtonName;
    System::String* m_CancelButtonName;
    float m_ActionsPerSecond;
    float m_RepeatDelaySeconds;
    bool m_ForceActivation;

    float m_PreviousActionTime;
    Vector2 m_LastMove;
    int32_t m_RepeatCount;
    Vector2 m_PreviousMousePosition;
    Vector2 m_MousePosition;
    GameObject* m_FocusTarget;

    StandaloneInputModule();
    System::String* get_horizontalAxis() { return m_HorizontalAxisName; }
    void set_horizontalAxis(System::String* value) { m_HorizontalAxisName = value; }
    System::String* get_verticalAxis() { return m_VerticalAxisName; }
    void set_verticalAxis(System::String* value) { m_VerticalAxisName = value; }
    System::String* get_submitButton() { return m_SubmitButtonName; }
    void set_submitButton(System::String* value) { m_SubmitButtonName = value; }
    System::String* get_cancelButton() { return m_CancelButtonName; }
    void set_cancelButton(System::String* value) { m_CancelButtonName = value; }
    float get_inputActionsPerSecond() { return m_ActionsPerSecond; }
    void set_inputActionsPerSecond(float value) { m_ActionsPerSecond = value; }
    float get_repeatDelay() { return m_RepeatDelaySeconds; }
    void set_repeatDelay(float value) { m_RepeatDelaySeconds = value; }
    bool get_forceModuleActive() { return m_ForceActivation; }
    void set_forceModuleActive(bool value) { m_ForceActivation = value; }
    GameObject* get_FocusTarget() { return m_FocusTarget; }
    int32_t get_inputMode() { return 0; }

    static bool IgnoresInputWithoutFocus();
    void ReleasePress(PointerEventRecord* record, GameObject* target) { RunRelease(record, target, false); }
    void ProcessMouse() { ProcessMouse(0); }
    void ProcessMouse(int32_t id);
    void ProcessMouseButton(MouseButtonFrame* frame);
    bool SendSelectedTick();
    bool SendMove();
    Vector2 ReadMoveVector();
    bool SendSubmitAndCancel();

    void Tick() override;
    bool IsSupported() override;
    bool WantsActivation() override;
    void Activate() override;
    void Deactivate() override;
    void ProcessFrame() override;

private:
    bool FocusIgnored();
};

// The older touch-only module; where touch is missing it simulates one touch with the mouse.
struct TouchInputModule : PointerInputModuleBase
{
    Vector2 m_PreviousMousePosition;
    Vector2 m_MousePosition;
    bool m_ForceActivation;

    bool get_forceModuleActive() { return m_ForceActivation; }
    void set_forceModuleActive(bool value) { m_ForceActivation = value; }
    bool UsesMouseAsTouch();
    void SimulateTouchFromMouse();

    void Tick() override;
    bool IsSupported() override;
    bool WantsActivation() override;
    void Deactivate() override;
    void ProcessFrame() override;
    System::String* ToString() override;
};

void RegisterInputSource(sr::Image* image);
void RegisterInputModules(sr::Image* image);
}  // namespace SedgeEngine::EventSystems

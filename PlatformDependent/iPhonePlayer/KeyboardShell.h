#pragma once
// The application shell's on-screen keyboard: the keyboard delegate (one per
// process) with its edit control, reached by the engine through the flat
// SedgeKeyboard* functions. On Linux no system keyboard appears: the window
// layer's text input stands in for it, the delegate keeps the control's text,
// selection and traits, and the shell's own input (typing, the Done and Cancel
// buttons, focus loss) is delivered through the Simulate* functions, as the
// window layer or a test drives it. The KeyboardShell functions are the engine's
// older names for the same calls.
#include <cstdint>
#include <string>

#include "Runtime/Core/Containers/String.h"

enum KeyboardStatus : int32_t
{
    kKeyboardVisible = 0,
    kKeyboardDone = 1,
    kKeyboardCanceled = 2,
    kKeyboardLostFocus = 3,
};

struct KeyboardShowParameters
{
    int32_t keyboardType;   // 0-10; 8 opens the default keyboard
    bool autocorrection;
    bool multiline;
    bool secure;
    bool alert;
    core::string text;
    core::string placeholder;
    int32_t characterLimit;
};

// What the shell keyboard is showing, as the platform would be asked for it.
struct KeyboardShellState
{
    bool created = false;
    bool active = false;
    int32_t status = kKeyboardVisible;
    int32_t platformKeyboardType = 0;
    int32_t platformAutocorrection = 0; // 0 default, 1 off
    int32_t platformAppearance = 0;     // 0 default, 1 alert
    bool multiline = false;
    bool secure = false;
    core::string text;
    core::string initialText; // what the field showed when it opened; a cancel returns it
    core::string placeholder;
    int32_t characterLimit = 0;
    int32_t selectionStart = 0;
    int32_t selectionLength = 0;
    bool hideInputWish = false;
    bool inputHidden = false;   // applied to the input views
    int32_t returnKeyType = 0;  // 9 (done) while input is hidden
};

// The record the flat function hands to the delegate.
struct KeyboardParam
{
    const char* text = nullptr;        // initial text, UTF-8; null: empty
    const char* placeholder = nullptr; // the one-line field's placeholder
    int64_t keyboardType = 0;          // the platform's keyboard type
    int64_t autocorrectionType = 0;    // 0 default, 1 off
    int64_t appearance = 0;            // 0 default, 1 alert
    bool multiline = false;
    bool secure = false;
    int32_t characterLimit = 0;        // UTF-16 units; 0: none
};

struct KeyboardRect
{
    float x = 0, y = 0, width = 0, height = 0;
};

struct KeyboardRange
{
    int32_t location = 0, length = 0;
};

// One edit control (the one-line field or the multi-line view): its text in
// UTF-16 units and what the platform would be told about it.
struct KeyboardEditControl
{
    std::u16string text;
    core::string placeholder;
    int64_t keyboardType = 0;
    int64_t autocorrectionType = 0;
    int64_t appearance = 0;
    int32_t autocapitalization = 2;
    bool secure = false;
    int32_t returnKeyType = 0;
    bool hidden = true;
    bool firstResponder = false;
    KeyboardRange selection;
    KeyboardRect frame;
};

class KeyboardDelegate
{
public:
    // Creates the delegate at launch; a second call reports and keeps the first.
    static void Initialize();
    static KeyboardDelegate& Instance();
    // The delegate, or null before anything created it.
    static KeyboardDelegate* Existing();
    static void StartReorientation();
    static void FinishReorientation();
    // Forgets the delegate (shutdown and tests).
    static void Destroy();

    void setKeyboardParams(const KeyboardParam& p);
    void setTextInputTraits(KeyboardEditControl& control, const KeyboardParam& p, int32_t withCap);
    void shouldHideInput(bool flag);
    void show() { showUI(); }
    void hide() { hideUI(); }
    void showUI();
    // Takes the control down 0.05 s later (RunDelayedRequests); a showUI in
    // between keeps it up.
    void hideUI();
    void hideUIDelayed();
    void RunDelayedRequests(double now);
    // The system keyboard's notifications; frames in the root view's points.
    void keyboardWillShow(const KeyboardRect& endFrame);
    void keyboardDidShow();
    void keyboardDidChangeFrame(const KeyboardRect& endFrame);
    void keyboardWillHide();
    void systemHideKeyboard();
    void positionInput(const KeyboardRect& r, float x, float y);
    void updateInputHidden();
    bool textFieldShouldReturn();
    void textInputDone();
    void textInputCancel();
    void textInputLostFocus();
    // Shown again after a final status: editing again, the text as it was.
    void Reactivate();
    void textFieldDidChange();
    void textViewDidChange();
    bool textViewShouldBeginEditing();
    // The edit of `range` by the typed or pasted text, within the character limit.
    bool shouldChangeCharactersInRange(KeyboardRange range, const std::u16string& replacementString);
    bool shouldChangeTextInRange(KeyboardRange range, const std::u16string& replacementText);
    // True: the control applies the edit itself. False: refused, or (past the
    // limit) done here with the replacement cut to what fits, never splitting
    // a surrogate pair.
    bool shouldChangeInRange(std::u16string& currentText, KeyboardRange range, const std::u16string& replacementText);

    KeyboardRect queryArea() const;
    KeyboardRange querySelection() const;
    void assignSelection(KeyboardRange selection);
    core::string getText() const;
    void setText(const char* utf8);

    bool active() const { return _active; }
    int32_t status() const { return _status; }
    int32_t characterLimit() const { return _characterLimit; }
    void setCharacterLimit(int32_t limit) { _characterLimit = limit; }
    bool canGetSelection() const { return _canGetSelection; }
    KeyboardEditControl& textView() { return m_TextView; }
    KeyboardEditControl& textField() { return m_TextField; }
    // The control that takes the typing (the view or the field).
    KeyboardEditControl& inputView() { return _multiline ? m_TextView : m_TextField; }
    const KeyboardEditControl& inputView() const { return _multiline ? m_TextView : m_TextField; }
    // What lies over the root view: the view, or the field's toolbar.
    KeyboardEditControl& editView() { return _multiline ? m_TextView : fieldToolbar; }
    const KeyboardEditControl& editView() const { return _multiline ? m_TextView : fieldToolbar; }
    const KeyboardParam& cachedKeyboardParam() const { return m_CachedKeyboardParam; }
    bool inputHidden() const { return _inputHidden; }
    bool multiline() const { return _multiline; }
    bool rotating() const { return _rotating; }
    const core::string& initialText() const { return m_InitialText; }
    const core::string& placeholder() const { return m_Placeholder; }

    KeyboardDelegate();
    // A toolbar with Done and Cancel (and `view` when given), below the screen.
    static KeyboardEditControl createToolbarWithView(const KeyboardEditControl* view);

private:
    void ChangeStatus(int32_t status);

    KeyboardEditControl m_TextView;
    KeyboardEditControl viewToolbar;
    KeyboardEditControl m_TextField;
    KeyboardEditControl fieldToolbar;
    float widthConstraint = 120.0f;
    KeyboardParam m_CachedKeyboardParam;
    core::string m_CachedText, m_Placeholder; // copies behind the cached record
    KeyboardRect _area;
    core::string m_InitialText;
    int64_t m_KeyboardType = 0;
    bool _multiline = false;
    bool _inputHidden = false;
    bool _active = false;
    int32_t _status = 0;
    int32_t _characterLimit = 0;
    bool _rotating = false;
    bool _canGetSelection = false;
    double m_HideAt = -1.0; // a pending hideUIDelayed, or -1
};

// --- the flat functions the engine calls (main thread)
void SedgeKeyboardSetParams(int32_t keyboardType, bool autocorrection, bool multiline, bool secure, bool alert,
    const char* text, const char* placeholder, int32_t characterLimit);
void SedgeKeyboardShow();
void SedgeKeyboardLoseFocus();
void SedgeKeyboardSetText(const char* utf8);
core::string SedgeKeyboardGetText();
bool SedgeKeyboardIsActive();
int32_t SedgeKeyboardGetStatus();
void SedgeKeyboardSetInputHidden(bool hidden);
void SedgeKeyboardSetCharacterLimit(int32_t limit);
void SedgeKeyboardGetSelection(int32_t& start, int32_t& length);
void SedgeKeyboardSetSelection(int32_t start, int32_t length);
// From the delegate: the text changed, the status changed. Both go to their
// listeners (the event-based input when it exists).
void SedgeKeyboardTextChanged(const core::string& text);
void SedgeKeyboardStatusChanged(int32_t status);
// The window layer's frame step: due delayed hides run.
void SedgeKeyboardRunDelayedRequests();

namespace KeyboardShell
{
// Opens the keyboard with status 0 and active true; applies a pending hide-input wish.
void Show(const KeyboardShowParameters& parameters);
// Shows the keyboard again; nothing when it was never created.
void Activate();
// Ends input as lost focus (status 3 when it was 0) and hides; nothing when never created.
void Deactivate();
core::string GetText();
void SetText(const char* utf8);
bool IsActive();
int32_t GetStatus();
void SetCharacterLimit(int32_t limit);
// (0, 0) when never created.
void GetSelection(int32_t& start, int32_t& length);
void SetSelection(int32_t start, int32_t length);
void SetHideInput(bool hide);

// Status changes go to this listener (done, canceled, lost focus; and 0 when
// new parameters open it), text changes to the other.
typedef void (*StatusListener)(int32_t status);
void SetStatusListener(StatusListener listener);
typedef void (*TextListener)(const char* utf8);
void SetTextListener(TextListener listener);

// --- the shell's own input
void SimulateTyping(const char* utf8);
void SimulateDone();
void SimulateCancel();
void SimulateFocusLost();

KeyboardShellState GetState();
// Back to never created (shutdown and tests).
void Reset();
}

// System sounds of the platform; 4095 is the vibration sound. Linux has no
// vibration: each request is counted.
void PlaySystemSound(uint32_t soundID);
uint32_t GetSystemSoundCount(uint32_t soundID);

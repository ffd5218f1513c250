/*
 * Runs a text keyboard through one KeyboardDelegate, which holds the edited text, its parameters
 * and whether the keyboard is up. Parameters come first and prepare the control, showing it then
 * gives it the focus, and done, cancel or lost focus changes the status and tells the status
 * listener. hideUI only sets a deadline, so SedgeKeyboardRunDelayedRequests has to be called
 * regularly to carry it out. The outer functions share one recursive lock, and the Simulate
 * functions take typed text through the delegate's own character limit. A separate part at the end
 * counts system sounds.
 */
#include "PlatformDependent/iPhonePlayer/KeyboardShell.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>

#include "Runtime/Logging/LogAssert.h"

namespace
{
// The keyboard belongs to the main thread; the lock keeps the window layer's
// input and the engine's calls apart where they meet.
std::recursive_mutex s_Mutex;
// Null until Initialize or Instance creates it, and again after Destroy. A reference taken from
// Instance must not be kept across Destroy.
KeyboardDelegate* s_Instance = nullptr;
KeyboardShell::StatusListener s_StatusListener = nullptr;
KeyboardShell::TextListener s_TextListener = nullptr;
// The hide-input request and whether it changed since it was applied.
bool s_HideInputRequest = false;
bool s_HideInputRequestChanged = false;

// Types 0-10 of the script API to the platform's keyboard types (8 has no own type).
const int32_t kPlatformKeyboardType[11] = {0, 1, 2, 3, 4, 5, 6, 7, 0, 9, 10};

// The steady clock does not jump when the system time is set, so a deadline made from it stays
// right.
double Now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Turns UTF-8 into UTF-16 units, the form in which the controls count text, selections and limits.
// Null gives an empty text, and broken sequences become U+FFFD instead of ending the conversion.
std::u16string ToUnits(const char* utf8)
{
    std::u16string out;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(utf8 ? utf8 : ""); *p != 0;)
    {
        uint32_t cp = *p;
        size_t n = 1;
        // The lead byte tells the length n and leaves its payload bits in cp. Bytes 0x80 to 0xC1
        // can't start a character and become one U+FFFD each.
        if (cp >= 0xF0 && cp < 0xF5)
            n = 4, cp &= 0x07;
        else if (cp >= 0xE0)
            n = 3, cp &= 0x0F;
        else if (cp >= 0xC2 && cp < 0xE0)
            n = 2, cp &= 0x1F;
        else if (cp >= 0x80)
            n = 1, cp = 0xFFFD;
        size_t k = 1;
        // Each following byte adds six bits: C3 A9 starts with 3 and gives (3 << 6) | 0x29 = 0xE9.
        // The terminator is no continuation byte, so a text cut short ends the loop before it
        // reads past the end.
        for (; k < n && (p[k] & 0xC0) == 0x80; ++k)
            cp = (cp << 6) | (p[k] & 0x3F);
        // Only the bytes that belonged together are skipped. In C3 41 the C3 becomes U+FFFD and
        // the 41 is still read as "A".
        if (k < n)
            cp = 0xFFFD, n = k;
        if (cp >= 0x10000 && cp <= 0x10FFFF)
        {
            // Code points above 0xFFFF need two units: 0x1F600 less 0x10000 is 0xF600, whose upper
            // bits 0x3D give D83D and whose lower ten bits 0x200 give DE00.
            cp -= 0x10000;
            out += char16_t(0xD800 + (cp >> 10));
            out += char16_t(0xDC00 + (cp & 0x3FF));
        }
        else
            out += char16_t(cp > 0x10FFFF ? 0xFFFD : cp);
        p += n;
    }
    return out;
}

// The way back from ToUnits, used wherever text leaves the controls. A surrogate without its
// partner becomes U+FFFD, so it is never written out as a character of its own.
core::string ToUtf8(const std::u16string& units)
{
    core::string out;
    for (size_t i = 0; i < units.size(); ++i)
    {
        uint32_t cp = units[i];
        // The pair test looks one unit ahead only when there is one. The ++i in the next line uses
        // up the second half: D83D DE00 becomes 0x10000 + 0xF400 + 0x200 = 0x1F600.
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000)
            cp = 0x10000 + ((cp - 0xD800) << 10) + (units[++i] - 0xDC00);
        else if (cp >= 0xD800 && cp < 0xE000)
            cp = 0xFFFD;
        // The size of the code point picks one to four bytes; 0xE9 becomes C3 A9.
        if (cp < 0x80)
            out += char(cp);
        else if (cp < 0x800)
            out += char(0xC0 | (cp >> 6)), out += char(0x80 | (cp & 0x3F));
        else if (cp < 0x10000)
            out += char(0xE0 | (cp >> 12)), out += char(0x80 | ((cp >> 6) & 0x3F)), out += char(0x80 | (cp & 0x3F));
        else
            out += char(0xF0 | (cp >> 18)), out += char(0x80 | ((cp >> 12) & 0x3F)), out += char(0x80 | ((cp >> 6) & 0x3F)),
                out += char(0x80 | (cp & 0x3F));
    }
    return out;
}

bool IsHighSurrogate(char16_t u) { return u >= 0xD800 && u < 0xDC00; }
}

KeyboardDelegate::KeyboardDelegate()
{
    // Off screen until the first keyboard notification places them.
    m_TextView.frame = KeyboardRect {0, 840, 480, 30};
    m_TextField.frame = KeyboardRect {0, 0, 120, 30};
    m_TextField.hidden = false;
    viewToolbar = createToolbarWithView(nullptr);
    fieldToolbar = createToolbarWithView(&m_TextField);
}

// The argument is not read, so both toolbars start out equal.
KeyboardEditControl KeyboardDelegate::createToolbarWithView(const KeyboardEditControl*)
{
    // Here the toolbar is the window layer's text input: nothing of it lies over
    // the game's view, so no touch of it can reach the game.
    KeyboardEditControl toolbar;
    toolbar.frame = KeyboardRect {0, 840, 320, 40};
    toolbar.hidden = false;
    return toolbar;
}

// Meant to come before anything that calls Instance. When a keyboard exists already, it logs an
// error and leaves that one as it is.
void KeyboardDelegate::Initialize()
{
    std::lock_guard<std::recursive_mutex> lock(s_Mutex);
    if (s_Instance != nullptr)
    {
        ErrorString("[KeyboardDelegate Initialize] called after creating keyboard");
        return;
    }
    s_Instance = new KeyboardDelegate();
}

KeyboardDelegate& KeyboardDelegate::Instance()
{
    std::lock_guard<std::recursive_mutex> lock(s_Mutex);
    if (s_Instance == nullptr)
        s_Instance = new KeyboardDelegate();
    return *s_Instance;
}

// Unlike Instance it creates nothing and takes no lock; the result may be null.
KeyboardDelegate* KeyboardDelegate::Existing() { return s_Instance; }

void KeyboardDelegate::StartReorientation()
{
    std::lock_guard<std::recursive_mutex> lock(s_Mutex);
    // While _rotating is set, systemHideKeyboard returns early, so a hide reported during a
    // rotation leaves the keyboard's state alone.
    if (s_Instance != nullptr && s_Instance->_active)
        s_Instance->_rotating = true;
}

void KeyboardDelegate::FinishReorientation()
{
    std::lock_guard<std::recursive_mutex> lock(s_Mutex);
    // Cleared without asking for _active: the keyboard may have been closed during the rotation,
    // and a flag left set would block later hides.
    if (s_Instance != nullptr)
        s_Instance->_rotating = false;
}

void KeyboardDelegate::Destroy()
{
    std::lock_guard<std::recursive_mutex> lock(s_Mutex);
    delete s_Instance;
    s_Instance = nullptr;
    // The request to hide the input goes with the keyboard, so the next one starts without it. The
    // listeners stay registered.
    s_HideInputRequest = s_HideInputRequestChanged = false;
}

// Prepares the control for a new round of editing and reports status 0. The order matters: the
// comparison with the old parameters comes before they are replaced, and the keyboard type is
// stored before shouldHideInput reads it.
void KeyboardDelegate::setKeyboardParams(const KeyboardParam& p)
{
    const KeyboardParam& old = m_CachedKeyboardParam;
    if (!editView().hidden)
    {
        // A hide still waiting from the last use must not close the control that is being set up
        // now.
        m_HideAt = -1.0;
        // Another kind of control: the old one goes before the new one is set up.
        if (p.multiline != old.multiline || p.secure != old.secure || p.keyboardType != old.keyboardType ||
            p.autocorrectionType != old.autocorrectionType || p.appearance != old.appearance)
            hideUIDelayed();
    }
    // The text and placeholder pointers in p belong to the caller. Both strings are copied, and
    // after the whole struct is copied its two pointers are turned to these copies; otherwise they
    // would dangle once the caller frees its strings.
    m_CachedText = p.text != nullptr ? p.text : "";
    m_Placeholder = p.placeholder != nullptr ? p.placeholder : "";
    m_CachedKeyboardParam = p;
    m_CachedKeyboardParam.text = m_CachedText.c_str();
    m_CachedKeyboardParam.placeholder = m_Placeholder.c_str();
    m_KeyboardType = p.keyboardType;
    if (_active)
        hide();
    // Kept apart from the edited text, because getText returns it after a cancel.
    m_InitialText = m_CachedText;
    _characterLimit = p.characterLimit;
    _multiline = p.multiline;
    const int64_t t = p.keyboardType;
    const int32_t capitalization = t == 3 || t == 7 || t == 10 ? 0 : 2;
    KeyboardEditControl& control = inputView();
    control.text = ToUnits(m_CachedText.c_str());
    setTextInputTraits(control, p, capitalization);
    if (!_multiline)
        control.placeholder = m_Placeholder;
    // The caret goes behind the last unit with nothing selected. Positions are UTF-16 units, so a
    // character made of a surrogate pair counts as two.
    control.selection = KeyboardRange {int32_t(control.text.size()), 0};
    // Applies the current request in any case, since the new keyboard type may change the outcome.
    // The changed flag is then cleared so that updateInputHidden does not work it out again.
    shouldHideInput(s_HideInputRequest);
    s_HideInputRequestChanged = false;
    updateInputHidden();
    _status = 0;
    SedgeKeyboardStatusChanged(0);
    _active = true;
}

void KeyboardDelegate::setTextInputTraits(KeyboardEditControl& control, const KeyboardParam& p, int32_t withCap)
{
    control.keyboardType = p.keyboardType;
    control.autocorrectionType = p.autocorrectionType;
    control.appearance = p.appearance;
    control.autocapitalization = withCap;
    control.secure = p.secure;
}

// Only works out the flag; the controls follow when updateInputHidden runs.
void KeyboardDelegate::shouldHideInput(bool flag)
{
    const int64_t t = m_KeyboardType;
    // Number and phone pads keep their field in sight.
    _inputHidden = flag && (t == 0 || t == 1 || t == 2 || t == 3 || t == 7 || t == 9 || t == 10);
}

void KeyboardDelegate::showUI()
{
    // Drops a waiting hide, so a keyboard shown again within the 0.05 s stays up.
    m_HideAt = -1.0;
    KeyboardEditControl& input = inputView();
    // Already in focus: nothing is to be set up a second time.
    if (input.firstResponder)
        return;
    // Hidden until a keyboard notification gives the position; positionInput then calls
    // updateInputHidden, which decides whether it is seen.
    editView().hidden = true;
    input.firstResponder = true;
    if (_multiline)
        textViewShouldBeginEditing();
    // The window layer's text input is the system keyboard: it is up at once.
    keyboardDidShow();
}

void KeyboardDelegate::hideUI()
{
    // Asked for at 10.00, the deadline is 10.05: a poll at 10.03 does nothing, one at 10.06 hides.
    // A negative value means that no hide is waiting, and a repeated request moves the deadline
    // back.
    m_HideAt = Now() + 0.05;
}

// Acts at once, in spite of its name: the wait is over when RunDelayedRequests calls it, and
// setKeyboardParams calls it directly to remove a control of another kind. Clearing the deadline
// keeps the hide from running twice.
void KeyboardDelegate::hideUIDelayed()
{
    m_HideAt = -1.0;
    inputView().firstResponder = false;
    editView().hidden = true;
}

void KeyboardDelegate::RunDelayedRequests(double now)
{
    if (m_HideAt >= 0.0 && now >= m_HideAt)
    {
        // The control gives up the focus first; after that systemHideKeyboard reads the focus and
        // clears the area.
        hideUIDelayed();
        keyboardWillHide();
    }
}

void KeyboardDelegate::keyboardWillShow(const KeyboardRect& r)
{
    positionInput(r, r.x, r.y);
}

void KeyboardDelegate::keyboardDidShow() { _active = true; }

// Unlike keyboardWillShow, this also marks the keyboard as active, as the frame of a visible one
// has changed.
void KeyboardDelegate::keyboardDidChangeFrame(const KeyboardRect& r)
{
    _active = true;
    positionInput(r, r.x, r.y);
}

void KeyboardDelegate::keyboardWillHide() { systemHideKeyboard(); }

void KeyboardDelegate::systemHideKeyboard()
{
    if (_rotating)
        return;
    // The keyboard counts as active after the hide only if its edit view still has the focus.
    _active = editView().firstResponder;
    editView().hidden = true;
    _area = KeyboardRect();
}

// Puts the edit view directly above the keyboard, whose top edge is y. With y 500 and width 320, a
// multiline view covers 400 to 500; a single line gets a toolbar from 460 to 500 and a field 146
// wide (320 - 174).
void KeyboardDelegate::positionInput(const KeyboardRect& r, float x, float y)
{
    if (_multiline)
    {
        const float h = 100.0f;
        m_TextView.frame = KeyboardRect {0.0f, y - h, r.width, h};
    }
    else
    {
        fieldToolbar.frame = KeyboardRect {0.0f, y - 40.0f, r.width, 40.0f};
        // The field takes the toolbar's width less its Done and Cancel buttons.
        m_TextField.frame.width = r.width - 174.0f;
        widthConstraint = m_TextField.frame.width;
    }
    _area = KeyboardRect {x, y, r.width, r.height};
    updateInputHidden();
}

// Brings the controls in line with _inputHidden. A request made while the keyboard was inactive
// waits in the changed flag and is taken over here first, so the lines below use the new value.
void KeyboardDelegate::updateInputHidden()
{
    if (s_HideInputRequestChanged)
    {
        shouldHideInput(s_HideInputRequest);
        s_HideInputRequestChanged = false;
    }
    m_TextField.returnKeyType = _inputHidden ? 9 : 0;
    editView().hidden = _inputHidden;
    inputView().hidden = _inputHidden;
}

bool KeyboardDelegate::textFieldShouldReturn()
{
    textInputDone();
    return true;
}

// Ends the editing with 1 for done, 2 for cancel or 3 for lost focus. The status is stored before
// the listener runs, so a listener that asks for it gets the new value.
void KeyboardDelegate::ChangeStatus(int32_t status)
{
    _status = status;
    SedgeKeyboardStatusChanged(status);
    // The window layer's keyboard goes at once; the control follows 0.05 s later.
    _active = false;
    hide();
}

void KeyboardDelegate::textInputDone()
{
    // Only a round still open can become done. After another outcome this just hides and the
    // listener hears nothing more.
    if (_status == 0)
        ChangeStatus(1);
    else
        hide();
}

// Opens a finished keyboard again with the text, selection and parameters it had, which is what
// sets it apart from setKeyboardParams.
void KeyboardDelegate::Reactivate()
{
    _status = 0;
    SedgeKeyboardStatusChanged(0);
    _active = true;
    updateInputHidden();
}

// Does not look at the status first: a cancel is stored and reported whatever came before.
void KeyboardDelegate::textInputCancel() { ChangeStatus(2); }

void KeyboardDelegate::textInputLostFocus()
{
    // The first outcome stands: losing the focus after done or cancel hides the keyboard without a
    // new report.
    if (_status == 0)
        ChangeStatus(3);
    else
    {
        _active = false;
        hide();
    }
}

// The listener gets the whole text after the edit, not the part that changed.
void KeyboardDelegate::textFieldDidChange() { SedgeKeyboardTextChanged(ToUtf8(m_TextField.text)); }
void KeyboardDelegate::textViewDidChange() { SedgeKeyboardTextChanged(ToUtf8(m_TextView.text)); }

bool KeyboardDelegate::textViewShouldBeginEditing()
{
    // The view's accessory is the toolbar with Done and Cancel.
    viewToolbar.hidden = false;
    return true;
}

// True tells the caller to make the edit itself. False means it must not: the range lies outside
// the text, or a shortened edit has been made already.
bool KeyboardDelegate::shouldChangeCharactersInRange(KeyboardRange range, const std::u16string& replacementString)
{
    std::u16string& text = m_TextField.text;
    // The sum is made in size_t, where two large positive numbers can't overflow as they could in
    // int32_t. The later replace relies on this check.
    if (range.location < 0 || range.length < 0 || size_t(range.location) + size_t(range.length) > text.size())
        return false;
    return shouldChangeInRange(text, range, replacementString);
}

bool KeyboardDelegate::shouldChangeTextInRange(KeyboardRange range, const std::u16string& replacementText)
{
    std::u16string& text = m_TextView.text;
    if (range.location < 0 || range.length < 0 || size_t(range.location) + size_t(range.length) > text.size())
        return false;
    return shouldChangeInRange(text, range, replacementText);
}

// Applies the character limit to an edit, counted in UTF-16 units; a limit of 0 or less means
// none. Too long an insertion is cut to fit and made here, after which the function returns false.
bool KeyboardDelegate::shouldChangeInRange(std::u16string& currentText, KeyboardRange range, const std::u16string& replacementText)
{
    const int64_t limit = _characterLimit;
    if (limit <= 0)
        return true;
    const int64_t a = int64_t(currentText.size()), b = int64_t(replacementText.size()), l = range.length;
    // The length the text would have after the edit. Shortening is let through even above the
    // limit, so a text longer than the limit can still be deleted.
    const int64_t n = a + b - l;
    if (n <= limit || n < a)
        return true; // fits, or shortens the text
    std::u16string replacement;
    if (a - l < limit)
    {
        // With limit 5, text "abcd", one unit selected and "xyz" typed, 4 + 3 - 1 = 6 is too long;
        // keep is 1 + 5 - 4 = 2, so "xy" goes in and the text ends at 5. As the edit did not fit,
        // keep is always less than the length typed.
        size_t keep = size_t(l + limit - a);
        // Never the first half of a pair without its second.
        if (keep > 0 && IsHighSurrogate(replacementText[keep - 1]))
            --keep;
        replacement = replacementText.substr(0, keep);
    }
    currentText.replace(size_t(range.location), size_t(range.length), replacement);
    // The caret lands behind what was really inserted, not behind what was typed.
    inputView().selection = KeyboardRange {range.location + int32_t(replacement.size()), 0};
    return false;
}

// The smallest rectangle around the keyboard and the visible edit view. A keyboard at y 500 with
// height 250 and a toolbar at 460 give y 460 and height 290. A hidden edit view adds nothing.
KeyboardRect KeyboardDelegate::queryArea() const
{
    const KeyboardEditControl& edit = editView();
    if (edit.hidden)
        return _area;
    const float x0 = std::min(_area.x, edit.frame.x), y0 = std::min(_area.y, edit.frame.y);
    const float x1 = std::max(_area.x + _area.width, edit.frame.x + edit.frame.width);
    const float y1 = std::max(_area.y + _area.height, edit.frame.y + edit.frame.height);
    return KeyboardRect {x0, y0, x1 - x0, y1 - y0};
}

KeyboardRange KeyboardDelegate::querySelection() const { return inputView().selection; }

// Stored as given; the range is checked when the next edit uses it.
void KeyboardDelegate::assignSelection(KeyboardRange selection) { inputView().selection = selection; }

core::string KeyboardDelegate::getText() const
{
    // A cancelled keyboard gives back the text it started with.
    return _status == 2 ? m_InitialText : ToUtf8(inputView().text);
}

// Replaces the text without applying the limit and without telling the text listener.
void KeyboardDelegate::setText(const char* utf8) { inputView().text = ToUnits(utf8); }

void SedgeKeyboardSetParams(int32_t keyboardType, bool autocorrection, bool multiline, bool secure, bool alert,
    const char* text, const char* placeholder, int32_t characterLimit)
{
    std::lock_guard<std::recursive_mutex> lock(s_Mutex);
    KeyboardParam p;
    p.text = text;
    p.placeholder = placeholder;
    // A type outside 0 to 10 falls back to 0, which also keeps the index inside the table.
    p.keyboardType = kPlatformKeyboardType[keyboardType >= 0 && keyboardType <= 10 ? keyboardType : 0];
    // The platform's value runs the other way round from the flag: 0 for on, 1 for off.
    p.autocorrectionType = autocorrection ? 0 : 1;
    p.appearance = alert ? 1 : 0;
    p.multiline = multiline;
    p.secure = secure;
    p.characterLimit = characterLimit;
    KeyboardDelegate::Instance().setKeyboardParams(p);
}

void SedgeKeyboardShow()
{
    std::lock_guard<std::recursive_mutex> lock(s_Mutex);
    // Nothing is created here, so SedgeKeyboardSetParams has to come first.
    if (s_Instance == nullptr)
        return;
    KeyboardDelegate& k = *s_Instance;
    // A keyboard that was finished goes back to status 0 before it is shown; one still open keeps
    // its status and causes no report.
    if (k.status() != 0)
        k.Reactivate();
    k.show();
}

void SedgeKeyboardLoseFocus()
{
    std::lock_guard<std::recursive_mutex> lock(s_Mutex);
    if (s_Instance != nullptr)
        s_Instance->textInputLostFocus();
}

void SedgeKeyboardSetText(const char* utf8)
{
    std::lock_guard<std::recursive_mutex> lock(s_Mutex);
    KeyboardDelegate::Instance().setText(utf8);
}

core::string SedgeKeyboardGetText()
{
    std::lock_guard<std::recursive_mutex> lock(s_Mutex);
    // Creates the delegate if there is none, unlike KeyboardShell::GetText, which then returns an
    // empty text.
    return KeyboardDelegate::Instance().getText();
}

bool SedgeKeyboardIsActive()
{
    std::lock_guard<std::recursive_mutex> lock(s_Mutex);
    return s_Instance != nullptr && s_Instance->active();
}

int32_t SedgeKeyboardGetStatus()
{
    std::lock_guard<std::recursive_mutex> lock(s_Mutex);
    return s_Instance != nullptr ? s_Instance->status() : 2;
}

void SedgeKeyboardSetInputHidden(bool hidden)
{
    std::lock_guard<std::recursive_mutex> lock(s_Mutex);
    s_HideInputRequest = hidden;
    // With an active keyboard the request takes effect just below. Otherwise it waits for the next
    // setKeyboardParams or updateInputHidden.
    s_HideInputRequestChanged = true;
    if (s_Instance != nullptr && s_Instance->active())
        s_Instance->updateInputHidden();
}

void SedgeKeyboardSetCharacterLimit(int32_t limit)
{
    std::lock_guard<std::recursive_mutex> lock(s_Mutex);
    KeyboardDelegate::Instance().setCharacterLimit(limit);
}

void SedgeKeyboardGetSelection(int32_t& start, int32_t& length)
{
    std::lock_guard<std::recursive_mutex> lock(s_Mutex);
    const KeyboardRange r = s_Instance != nullptr ? s_Instance->querySelection() : KeyboardRange();
    start = r.location;
    length = r.length;
}

void SedgeKeyboardSetSelection(int32_t start, int32_t length)
{
    std::lock_guard<std::recursive_mutex> lock(s_Mutex);
    if (s_Instance != nullptr)
        s_Instance->assignSelection(KeyboardRange {start, length});
}

// The pointer given to the listener is only good during the call; a listener that needs the text
// later has to copy it.
void SedgeKeyboardTextChanged(const core::string& text)
{
    if (s_TextListener != nullptr)
        s_TextListener(text.c_str());
}

void SedgeKeyboardStatusChanged(int32_t status)
{
    // A status of 0 (new parameters) only reaches listeners that forget compositions.
    if (s_StatusListener != nullptr)
        s_StatusListener(status);
}

void SedgeKeyboardRunDelayedRequests()
{
    std::lock_guard<std::recursive_mutex> lock(s_Mutex);
    // The one place that compares the hide deadline with the clock; until it is called, a waiting
    // hide stays undone.
    if (s_Instance != nullptr)
        s_Instance->RunDelayedRequests(Now());
}

namespace KeyboardShell
{
void Show(const KeyboardShowParameters& p)
{
    // Held over both calls, so no other thread can change the parameters before the keyboard is
    // shown. The inner functions lock again, which the recursive mutex allows.
    std::lock_guard<std::recursive_mutex> lock(s_Mutex);
    SedgeKeyboardSetParams(p.keyboardType, p.autocorrection, p.multiline, p.secure, p.alert, p.text.c_str(),
        p.placeholder.c_str(), p.characterLimit);
    SedgeKeyboardShow();
}

void Activate() { SedgeKeyboardShow(); }
void Deactivate() { SedgeKeyboardLoseFocus(); }

core::string GetText()
{
    std::lock_guard<std::recursive_mutex> lock(s_Mutex);
    return s_Instance != nullptr ? s_Instance->getText() : core::string();
}

void SetText(const char* utf8) { SedgeKeyboardSetText(utf8); }
bool IsActive() { return SedgeKeyboardIsActive(); }

int32_t GetStatus()
{
    std::lock_guard<std::recursive_mutex> lock(s_Mutex);
    // Without a keyboard the answer differs from SedgeKeyboardGetStatus, which returns 2 then.
    return s_Instance != nullptr ? s_Instance->status() : kKeyboardVisible;
}

void SetCharacterLimit(int32_t limit) { SedgeKeyboardSetCharacterLimit(limit); }
void GetSelection(int32_t& start, int32_t& length) { SedgeKeyboardGetSelection(start, length); }
void SetSelection(int32_t start, int32_t length) { SedgeKeyboardSetSelection(start, length); }
void SetHideInput(bool hide) { SedgeKeyboardSetInputHidden(hide); }

void SetStatusListener(StatusListener listener)
{
    std::lock_guard<std::recursive_mutex> lock(s_Mutex);
    // There is one slot: a new listener replaces the old one, and null ends the reports.
    s_StatusListener = listener;
}

void SetTextListener(TextListener listener)
{
    std::lock_guard<std::recursive_mutex> lock(s_Mutex);
    s_TextListener = listener;
}

void SimulateTyping(const char* utf8)
{
    std::lock_guard<std::recursive_mutex> lock(s_Mutex);
    if (s_Instance == nullptr || !s_Instance->active() || utf8 == nullptr)
        return;
    KeyboardDelegate& k = *s_Instance;
    // Typed text replaces the selection, as a field does.
    KeyboardEditControl& input = k.inputView();
    const KeyboardRange selection = input.selection;
    const std::u16string typed = ToUnits(utf8);
    // The same questions a real field would ask. On false there is nothing to insert here: the
    // delegate has made the shortened edit itself or has refused the range.
    const bool allowed = k.multiline() ? k.shouldChangeTextInRange(selection, typed) : k.shouldChangeCharactersInRange(selection, typed);
    if (allowed)
    {
        input.text.replace(size_t(selection.location), size_t(selection.length), typed);
        input.selection = KeyboardRange {selection.location + int32_t(typed.size()), 0};
    }
    // Reported in both cases, because a shortened edit has changed the text as well.
    if (k.multiline())
        k.textViewDidChange();
    else
        k.textFieldDidChange();
}

void SimulateDone()
{
    std::lock_guard<std::recursive_mutex> lock(s_Mutex);
    // Does nothing once the keyboard has finished, so a second Done has no effect.
    if (s_Instance != nullptr && s_Instance->status() == kKeyboardVisible)
        s_Instance->textFieldShouldReturn();
}

void SimulateCancel()
{
    std::lock_guard<std::recursive_mutex> lock(s_Mutex);
    if (s_Instance != nullptr)
        s_Instance->textInputCancel();
}

void SimulateFocusLost() { SedgeKeyboardLoseFocus(); }

// Copies the state under one lock, so its values belong to the same moment. Without a keyboard the
// default state is returned, and "created" is what tells the two apart.
KeyboardShellState GetState()
{
    std::lock_guard<std::recursive_mutex> lock(s_Mutex);
    KeyboardShellState s;
    if (s_Instance == nullptr)
        return s;
    const KeyboardDelegate& k = *s_Instance;
    const KeyboardParam& p = k.cachedKeyboardParam();
    s.created = true;
    s.active = k.active();
    s.status = k.status();
    s.platformKeyboardType = int32_t(p.keyboardType);
    s.platformAutocorrection = int32_t(p.autocorrectionType);
    s.platformAppearance = int32_t(p.appearance);
    s.multiline = p.multiline;
    s.secure = p.secure;
    s.text = ToUtf8(k.inputView().text);
    s.initialText = k.initialText();
    s.placeholder = k.placeholder();
    s.characterLimit = k.characterLimit();
    s.selectionStart = k.querySelection().location;
    s.selectionLength = k.querySelection().length;
    s.hideInputWish = s_HideInputRequest;
    s.inputHidden = k.inputHidden();
    // The cast is there to call textField() on the const reference; the value is only read. It
    // comes from the single-line field even when the keyboard is multiline.
    s.returnKeyType = const_cast<KeyboardDelegate&>(k).textField().returnKeyType;
    return s;
}

// Registered listeners and the sound counts are kept.
void Reset() { KeyboardDelegate::Destroy(); }
}

namespace
{
// Sounds have a lock of their own, so counting one never waits for the keyboard.
std::mutex s_SoundMutex;
std::map<uint32_t, uint32_t> s_SoundCounts;
}

void PlaySystemSound(uint32_t soundID)
{
    std::lock_guard<std::mutex> lock(s_SoundMutex);
    // A sound seen for the first time starts at 0 and becomes 1; playing here means counting.
    ++s_SoundCounts[soundID];
}

uint32_t GetSystemSoundCount(uint32_t soundID)
{
    std::lock_guard<std::mutex> lock(s_SoundMutex);
    // Looks the sound up with find, since the index operator would add an entry for each sound
    // merely asked about.
    auto it = s_SoundCounts.find(soundID);
    return it != s_SoundCounts.end() ? it->second : 0;
}

// The input field's focus cycle on hardware keys and its key processing: edits
// and caret moves over the text (string positions) and the label's character
// records of its last layout (caret positions).
#include <algorithm>
#include <string>

#include "Packages/UI/EventSystem/EventSystem.h"
#include "Packages/UI/EventSystem/InputModules.h"
#include "Packages/UI/RichText/InputField.h"
#include "ScriptAPI/CoreModule/Application.h"
#include "ScriptAPI/CoreModule/Screen.h"
#include "ScriptAPI/CoreModule/SystemInfo.h"
#include "ScriptAPI/CoreModule/Time.h"
#include "ScriptAPI/IMGUIModule/GUIUtility.h"
#include "ScriptAPI/InputLegacyModule/Input.h"

namespace RichText
{
namespace
{
// Runs the engine's own object-to-bool conversion, so the answer is the engine's view of the
// object and not a bare pointer comparison.
bool Live(SedgeEngine::Object* o) { return SedgeEngine::Object::op_Implicit(o); }
// Text positions count UTF-16 units, caret positions count character records. A character outside
// the basic plane takes two units, high half first, so a step or a delete by text position has to
// test for the pair.
bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }
constexpr int32_t kModShift = 1, kModControl = 2, kModAlt = 4, kModCommand = 8;
constexpr int32_t kOsMac = 1;
}  // namespace

// --- focus -------------------------------------------------------------------------------

void Weft_InputField::OnSelect(SedgeEngine::EventSystems::EventRecordBase* record)
{
    // The base class handles the selection first. The last call merely files a request: editing
    // starts in LateUpdate, which runs activateNow.
    Selectable::ReceiveSelect(record);
    raiseFocusGained();
    activate();
}

void Weft_InputField::OnDeselect(SedgeEngine::EventSystems::EventRecordBase* record)
{
    // Editing ends before the base class handles the deselection, so the end-edit event comes
    // ahead of the focus-lost event. If editing had already stopped, deactivate returns at once
    // and focus-lost is still raised.
    deactivate();
    Selectable::ReceiveDeselect(record);
    raiseFocusLost();
}

void Weft_InputField::OnPointerClick(SedgeEngine::EventSystems::PointerEventRecord* record)
{
    // A null record counts as a left click, so code may call this without an event to start
    // editing.
    if (record == nullptr || record->buttonKind == SedgeEngine::EventSystems::PointerButton::Left)
        activate();
}

void Weft_InputField::OnSubmit(SedgeEngine::EventSystems::EventRecordBase*)
{
    if (!IsOperational() || !IsUsable())
        return;
    // Submitting a field that is not being edited also asks for editing. While editing is under
    // way no request is filed, which followKeyboard relies on when it submits and then deselects.
    if (!editingActive)
        activationPending = true;
    raiseSubmit();
}

void Weft_InputField::DoStateTransition(SedgeEngine::UI::InteractionState state, bool instant)
{
    // Once a Pressed state has gone through, each later state is drawn as Highlighted, so the
    // field keeps its focused look until deactivate clears the flag.
    if (focusTransitionDone)
        state = SedgeEngine::UI::InteractionState::Highlighted;
    else if (state == SedgeEngine::UI::InteractionState::Pressed)
        focusTransitionDone = true;
    Selectable::ApplyState(state, instant);
}

bool Weft_InputField::get_hideKeyboardTextLine()
{
    // Only phones and TVs show a text line of their own above the keyboard.
    const int32_t platform = static_cast<int32_t>(SedgeEngine::Application::get_platform());
    // The conditional applies to the whole chain of platform tests: the stored setting counts on
    // those three platforms, and elsewhere the answer is true whatever the setting holds.
    return platform == 8 || platform == 11 || platform == 31 ? hideKeyboardTextLine : true;
}

bool Weft_InputField::editsInPlace()
{
    const int32_t platform = static_cast<int32_t>(SedgeEngine::Application::get_platform());
    const bool supported = SedgeEngine::TouchScreenKeyboard::get_isSupported();
    // The last term is true outside platforms 8, 11 and 31, so editing there is always in place.
    // On those three it is false when a keyboard is supported and not suppressed, its text line is
    // shown, and keyboardAllowsInPlaceEditing is off.
    return keyboardAllowsInPlaceEditing || (supported && platform >= 18 && platform <= 20) || !supported || suppressKeyboard || get_hideKeyboardTextLine();
}

void Weft_InputField::activate()
{
    // Without a live label that has a font there is nothing to lay text out with, so the request
    // is dropped silently, as it is for a field that is not operational or usable.
    if (!Live(textComponent) || textComponent->fontAsset == nullptr || !IsOperational() || !IsUsable())
        return;
    activationPending = true;
}

void Weft_InputField::activateNow()
{
    auto* system = SedgeEngine::EventSystems::EventSystem::get_ActiveInstance();
    if (!Live(system))
        return;
    if (system->get_CurrentSelection() != get_gameObject())
        system->SetSelection(get_gameObject());
    // Two ways to edit: with no screen keyboard, or a suppressed one, the keys arrive as events
    // through OnUpdateSelected. Otherwise a keyboard is opened and followKeyboard copies its text
    // each frame.
    if (!SedgeEngine::TouchScreenKeyboard::get_isSupported() || suppressKeyboard)
    {
        if (!SedgeEngine::TouchScreenKeyboard::get_isSupported())
            SedgeEngine::Input::set_imeCompositionMode(SedgeEngine::IMECompositionMode::On);
        if (selectAllOnFocus)
            selectAll();
    }
    else
    {
        if (!suppressKeyboard && !readOnly && contentType != Weft_InputContentType::Custom)
            screenKeyboard = SedgeEngine::TouchScreenKeyboard::Open(textValue, static_cast<SedgeEngine::TouchScreenKeyboardType>(keyboardType),
                inputKind == Weft_InputKind::AutoCorrect, get_multiLine(), inputKind == Weft_InputKind::Password, false, sr::EmptyString(),
                characterLimit);
        const int32_t platform = static_cast<int32_t>(SedgeEngine::Application::get_platform());
        // When the keyboard shows a text line of its own, the field just puts its caret at the
        // end. Otherwise the field's selection is handed to the keyboard so that both start out
        // alike.
        if ((platform == 8 || platform == 11 || platform == 31) && !hideKeyboardTextLine)
            caretToTextEnd(false);
        else
        {
            if (selectAllOnFocus)
                selectAll();
            if (screenKeyboard != nullptr)
            {
                // The keyboard takes a start and a length, while the field's anchor may lie after
                // its focus. After selectAll on five units the anchor is 5 and the focus 0, which
                // gives start 0 and length 5.
                const int32_t lo = std::min(textAnchor(), textFocus());
                screenKeyboard->set_selection(SedgeEngine::RangeInt{lo, std::abs(textAnchor() - textFocus())});
            }
        }
        // The shell's keyboard stand-in never edits in place.
        keyboardAllowsInPlaceEditing = false;
    }
    editingActive = true;
    // This copy is what deactivate puts back when the edit is canceled and restoreTextOnEscape is
    // set, so it has to be taken before any key is processed.
    textAtActivation = textValue;
    editCanceled = false;
    refreshLabel();
}

SedgeEngine::EventSystems::InputSource* Weft_InputField::get_inputSystem()
{
    auto* system = SedgeEngine::EventSystems::EventSystem::get_ActiveInstance();
    // Both the event system and its current module have to be live; a null result makes
    // get_compositionString ask the engine's input directly.
    if (!Live(system) || !Live(system->get_CurrentModule()))
        return nullptr;
    return system->get_CurrentModule()->get_Reader();
}

System::String* Weft_InputField::get_compositionString()
{
    SedgeEngine::EventSystems::InputSource* input = get_inputSystem();
    return Live(input) ? input->get_CompositionText() : SedgeEngine::Input::get_compositionString();
}

void Weft_InputField::releaseSelectionNow()
{
    keepSelectionShown = false;
    markCaretDirty();
}

// Runs each frame after editing has ended while the selection is still drawn. It is released when
// another input field is selected, or by a double click while nothing else is selected.
void Weft_InputField::releaseShownSelectionIfLeft()
{
    auto* system = SedgeEngine::EventSystems::EventSystem::get_ActiveInstance();
    SedgeEngine::GameObject* current = Live(system) ? system->get_CurrentSelection() : nullptr;
    if (Live(current) && current != get_gameObject())
    {
        // An object already looked at is not examined again, so the component lookup runs once per
        // change of selection and not once per frame.
        if (current == priorSelection)
            return;
        priorSelection = current;
        if (Live(current->GetComponent(sr::TypeObjectOf(sr::ClassOf<Weft_InputField>()))))
        {
            releaseSelectionNow();
            priorSelection = nullptr;
        }
        return;
    }
    if (!SedgeEngine::Input::GetMouseButtonDown(0))
        return;
    // keyHoldStart serves here as the time of the last press. With a window of 0.5, presses at
    // 10.0 and 10.3 release the selection, since 10.3 is below 10.5; a press at 11.0 would just
    // start a new wait.
    const float previous = keyHoldStart;
    keyHoldStart = SedgeEngine::Time::get_unscaledTime();
    if (keyHoldStart < previous + doubleClickWindow)
        releaseSelectionNow();
}

void Weft_InputField::pushTextToKeyboard()
{
    // When the field does not edit in place, the keyboard holds the leading copy of the text, and
    // writing to it from here is skipped.
    if (screenKeyboard != nullptr && editsInPlace())
        screenKeyboard->set_text(textValue);
}

void Weft_InputField::raiseKeyboardStatus()
{
    if (onKeyboardStatusChanged != nullptr && screenKeyboard != nullptr)
        onKeyboardStatusChanged->Invoke(screenKeyboard->get_status());
}

void Weft_InputField::keyboardSelectionReadBack()
{
    const SedgeEngine::RangeInt selection = screenKeyboard->get_selection();
    // An empty range at 0 is taken as no report at all, so the field keeps its own caret instead
    // of jumping to the start.
    if (selection.start == 0 && selection.length == 0)
        return;
    bool changed = false;
    if (selection.start != textAnchor())
    {
        textAnchorStored = clampString(selection.start);
        // The caret position is derived from the text position just stored, so the text position
        // has to be written first.
        glyphAnchorStored = clampCaret(caretIndexOfString(textAnchor()));
        changed = true;
    }
    // The focus is the end of the range: start 2 and length 3 put the anchor at 2 and the focus at
    // 5. The field's focus therefore ends up after its anchor, whichever way the user dragged.
    if (selection.start + selection.length != textFocus())
    {
        textFocusStored = clampString(selection.start + selection.length);
        glyphFocusStored = clampCaret(caretIndexOfString(textFocus()));
        changed = true;
    }
    if (changed)
        refreshLabel();
}

void Weft_InputField::followKeyboard()
{
    // Without a keyboard there is no source of text to follow, so the field leaves the focus.
    if (screenKeyboard == nullptr)
    {
        OnDeselect(nullptr);
        return;
    }
    const int32_t status = screenKeyboard->get_status();
    // Any status other than 0 ends the session. The final text is taken over first, so that the
    // submit and end-edit events below come after it is in place.
    if (status != 0)
    {
        if (!readOnly)
            set_text(screenKeyboard->get_text());
        if (status == 3)
            raiseKeyboardStatus();
        else if (status == 2)
        {
            // Both flags must be set before OnDeselect: deactivate reads editCanceled to decide
            // whether to restore the old text, and selectionReleasePending to drop the highlight.
            selectionReleasePending = editCanceled = true;
            raiseKeyboardStatus();
        }
        else if (status == 1)
        {
            selectionReleasePending = true;
            // Submit comes before deselect on purpose of order: editingActive is still true here,
            // so OnSubmit does not file a new activation request that would reopen the field.
            OnSubmit(nullptr);
            raiseKeyboardStatus();
        }
        OnDeselect(nullptr);
        return;
    }
    System::String* k = screenKeyboard->get_text();
    if (k == nullptr)
        k = sr::EmptyString();
    if (System::String::Equals(k, textValue))
        return;
    if (readOnly)
    {
        // Whatever was typed into a read-only field's keyboard is overwritten with the field's own
        // text.
        screenKeyboard->set_text(textValue);
        return;
    }
    // The keyboard reports its whole text and not single keys, so the value is built anew and each
    // character is checked against what has been accepted before it, not against the old value.
    std::u16string rebuilt;
    for (int32_t i = 0; i < k->get_Length(); ++i)
    {
        char16_t c = k->Chars()[i];
        // Carriage return and character 3 are both turned into a line feed, so the checks below
        // have one line break to test for.
        if (c == 13 || c == 3)
            c = 10;
        System::String* sofar = sr::NewString(rebuilt.data(), static_cast<int32_t>(rebuilt.size()));
        if (onValidateInput != nullptr)
            c = onValidateInput(sofar, static_cast<int32_t>(rebuilt.size()), c);
        else if (characterValidation != Weft_CharacterValidation::None)
            c = validateCharacter(sofar, static_cast<int32_t>(rebuilt.size()), c);
        // A line break submits in this mode. The text before it becomes the value and the rest is
        // dropped: "ab", a break and "cd" leave "ab".
        if (lineType == Weft_InputLineType::MultiLineSubmit && c == 10)
        {
            textValue = sofar;
            screenKeyboard->set_text(textValue);
            OnSubmit(nullptr);
            OnDeselect(nullptr);
            return;
        }
        // A validator returns 0 to reject a character, or another character to replace the typed
        // one.
        if (c != 0)
            rebuilt.push_back(c);
    }
    // Cut at the limit, never between the two halves of a surrogate pair.
    if (characterLimit > 0 && static_cast<int32_t>(rebuilt.size()) > characterLimit)
    {
        // With a limit of 5 and a pair at indices 4 and 5, cutting at 5 would keep a lone high
        // half, so the cut moves to 4. The size test above guarantees that index cut exists, and a
        // limit above 0 that cut - 1 does.
        size_t cut = static_cast<size_t>(characterLimit);
        if (IsLowSurrogate(rebuilt[cut]) && IsHighSurrogate(rebuilt[cut - 1]))
            --cut;
        rebuilt.resize(cut);
    }
    textValue = sr::NewString(rebuilt.data(), static_cast<int32_t>(rebuilt.size()));
    keyboardSelectionReadBack();
    // The keyboard is written to only when validation or the limit altered its text; an unchanged
    // text leaves it alone.
    if (!System::String::Equals(textValue, k))
        screenKeyboard->set_text(textValue);
    labelLayoutStale = true;
    refreshLabel();
    raiseValueChanged();
}

void Weft_InputField::deactivate()
{
    // Editing can end through a finishing key and again through the deselection that follows. The
    // second call stops here, so the end-edit event is not raised twice for one session.
    if (!editingActive)
        return;
    focusTransitionDone = editingActive = false;
    if (Live(placeholder))
        placeholder->set_enabled(textValue->get_Length() == 0);
    if (Live(textComponent) && IsUsable())
    {
        // The old text is put back before raiseEndEdit, so listeners to that event find the
        // restored value.
        if (editCanceled && restoreTextOnEscape)
            set_text(textAtActivation);
        if (screenKeyboard != nullptr)
        {
            screenKeyboard->set_active(false);
            // Its native half goes now, not whenever the collector finalises the handle.
            screenKeyboard->Destroy();
            screenKeyboard = nullptr;
        }
        keepSelectionShown = true;
        // The highlight normally outlives the editing until releaseShownSelectionIfLeft drops it.
        // A submit or cancel, or resetWhenDeactivated, drops it right here and clears the flag for
        // the next session.
        if (resetWhenDeactivated || selectionReleasePending)
        {
            keepSelectionShown = selectionReleasePending = false;
            priorSelection = nullptr;
        }
        raiseEndEdit();
        raiseSelectionCleared();
        SedgeEngine::Input::set_imeCompositionMode(SedgeEngine::IMECompositionMode::Auto);
    }
    // The caret and highlight go (or stay drawn when the selection is kept) at the next rebuild.
    markCaretDirty();
    scrollbarSyncPending = true;
}

void Weft_InputField::LateUpdate()
{
    // Activation is carried out here and not where it was asked for, so several requests within
    // one frame, such as a selection and a click, start editing once.
    if (activationPending)
    {
        const bool wasFocused = editingActive;
        if (!wasFocused)
        {
            activateNow();
            // Cleared after: the selection inside asks again, and a request left standing would
            // take the focus back at the next frame after something else took it.
            activationPending = false;
            return;
        }
        // The field is already being edited, so the request is dropped without reopening the
        // keyboard or taking a new copy of the text.
        activationPending = false;
    }
    if (scrollbarSyncPending)
    {
        syncScrollbar();
        scrollbarSyncPending = false;
    }
    if (!editingActive && keepSelectionShown)
    {
        releaseShownSelectionIfLeft();
        return;
    }
    const int32_t platform = static_cast<int32_t>(SedgeEngine::Application::get_platform());
    // A field that suppresses the keyboard takes hardware keys as events on every platform: with
    // no keyboard to follow it would lose the focus one frame after it got it.
    if ((editsInPlace() && ((platform != 8 && platform != 11 && platform != 31) || suppressKeyboard)) || !editingActive)
        return;
    followKeyboard();
}

// --- keys --------------------------------------------------------------------------------

void Weft_InputField::layOutLabelIfStale()
{
    if (!labelLayoutStale || !Live(textComponent))
        return;
    // The flag is cleared before the rebuild, so if something marks the layout stale during it,
    // that mark stays for the next call.
    labelLayoutStale = false;
    textComponent->rebuildNow();
}

void Weft_InputField::OnUpdateSelected(SedgeEngine::EventSystems::EventRecordBase* record)
{
    if (!editingActive)
        return;
    if (eventScratch == nullptr)
        eventScratch = sr::New<SedgeEngine::Event>();
    // An input method's composition under way: shown in the label at the caret, not yet text.
    System::String* composition = get_compositionString();
    // An empty composition is treated like none at all; otherwise a change between the two would
    // count as a change and refresh the label for nothing.
    if (composition != nullptr && composition->get_Length() == 0)
        composition = nullptr;
    // A changed composition refreshes the label even when no key event arrives in this frame.
    bool consumed = !System::String::Equals(composition, compositionValue);
    compositionValue = composition;
    // The queue may hold several events per frame, and one Event object, created on first use, is
    // refilled for each of them.
    while (SedgeEngine::Event::PopEvent(eventScratch))
    {
        const int32_t type = static_cast<int32_t>(eventScratch->get_rawType());
        if ((type == 13 || type == 14) && sr::ToUtf8(eventScratch->get_commandName()) == "SelectAll")
        {
            selectAll();
            consumed = true;
        }
        else if (eventScratch->get_rawType() == SedgeEngine::EventType::KeyDown)
        {
            consumed = true;
            // An earlier key of this frame changed the text: its records are laid out again first.
            layOutLabelIfStale();
            if (handleEvent(eventScratch) == Weft_EditResult::Finish)
            {
                // Submit is raised while the field still counts as being edited; deactivate then
                // raises end-edit. The break leaves later events of the queue unread by this
                // field.
                raiseSubmit();
                deactivate();
                break;
            }
        }
    }
    if (consumed)
        refreshLabel();
    if (record != nullptr)
        record->Consume();
}

Weft_EditResult Weft_InputField::handleKey(SedgeEngine::Event* event)
{
    const int32_t modifiers = static_cast<int32_t>(event->get_modifiers());
    const bool mac = SedgeEngine::SystemInfo::get_operatingSystemFamily() == kOsMac;
    const bool ctrl = (modifiers & (mac ? kModCommand : kModControl)) != 0;
    const bool shift = (modifiers & kModShift) != 0;
    // Shortcuts on letters need the command key without Shift or Alt. The arrow keys use ctrl and
    // shift separately, so that both together extend the selection by a word.
    const bool ctrlOnly = ctrl && (modifiers & (kModShift | kModAlt)) == 0;
    const int32_t key = static_cast<int32_t>(event->get_keyCode());
    // A case that returns has used up the key; one that breaks goes on to the character handling
    // below. That is how a plain "a", "c", "v" or "x" is typed when its shortcut does not apply.
    switch (key)
    {
        case 8: backspace(); return Weft_EditResult::Continue;
        case 127: forwardDelete(); return Weft_EditResult::Continue;
        case 13:
        case 271:
            // Enter finishes the edit except in the newline mode, where it falls through to the
            // character code below and is added as a line feed.
            if (lineType != Weft_InputLineType::MultiLineNewline)
            {
                selectionReleasePending = true;
                return Weft_EditResult::Finish;
            }
            break;
        case 27:
            // editCanceled makes deactivate put back textAtActivation, provided
            // restoreTextOnEscape is set.
            selectionReleasePending = editCanceled = true;
            return Weft_EditResult::Finish;
        case 97:
            if (ctrlOnly)
            {
                selectAll();
                return Weft_EditResult::Continue;
            }
            break;
        case 99:
        case 120:
            if (ctrlOnly)
            {
                // A password field never hands out its text here, though cutting still deletes the
                // selection. The copy has to come before the deletion, which would leave nothing
                // to read.
                SedgeEngine::GUIUtility::set_systemCopyBuffer(inputKind == Weft_InputKind::Password ? sr::EmptyString() : selectedText());
                // A read-only field copies and changes nothing: no event.
                if (key == 120 && !readOnly && hasSelection())
                {
                    deleteSelection();
                    pushTextToKeyboard();
                    refreshLabel();
                    raiseValueChanged();
                }
                return Weft_EditResult::Continue;
            }
            break;
        case 118:
            if (ctrlOnly)
            {
                // Pasted text takes the same route as typed characters, so validation and the
                // length limit apply to each one.
                appendInput(SedgeEngine::GUIUtility::get_systemCopyBuffer());
                return Weft_EditResult::Continue;
            }
            break;
        case 273: caretUp(shift, true); return Weft_EditResult::Continue;
        case 274: caretDown(shift, true); return Weft_EditResult::Continue;
        case 280: caretPageUp(shift, true); return Weft_EditResult::Continue;
        case 281: caretPageDown(shift, true); return Weft_EditResult::Continue;
        case 275: caretRight(shift, ctrl); return Weft_EditResult::Continue;
        case 276: caretLeft(shift, ctrl); return Weft_EditResult::Continue;
        case 278: caretToLineStart(shift, ctrl); return Weft_EditResult::Continue;
        case 279: caretToLineEnd(shift, ctrl); return Weft_EditResult::Continue;
        default: break;
    }
    char16_t c = event->get_character();
    if (lineType == Weft_InputLineType::SingleLine)
    {
        // A single-line field swallows tabs and line breaks here, so they are never inserted from
        // a key.
        if (c == 9 || c == 10 || c == 13)
            return Weft_EditResult::Continue;
        if (c == 3)
            c = 10;
    }
    else if (c == 13 || c == 3)
        c = 10;
    if (c != 0 && acceptsCharacter(c))
        appendInput(c);
    // An event without a character may still belong to a running composition, whose text is shown
    // in the label.
    if (c == 0 && compositionLength() != 0)
        refreshLabel();
    return Weft_EditResult::Continue;
}

void Weft_InputField::appendInput(System::String* s)
{
    if (readOnly || !editsInPlace() || s == nullptr)
        return;
    for (int32_t i = 0; i < s->get_Length(); ++i)
    {
        const char16_t c = s->Chars()[i];
        // Control characters below 32 are dropped from pasted text, except tab and the two line
        // breaks. Each accepted character is inserted by itself, so pasting ten can raise ten
        // value-changed events.
        if (c >= 32 || c == 9 || c == 10 || c == 13)
            appendInput(c);
    }
}

void Weft_InputField::appendInput(char16_t c)
{
    if (readOnly || !editsInPlace())
        return;
    // A callback takes precedence over the built-in validation: when it is set,
    // characterValidation is not consulted. Its result replaces the character, and 0 rejects it.
    if (onValidateInput != nullptr)
        c = onValidateInput(textValue, textAnchor(), c);
    else if (characterValidation == Weft_CharacterValidation::ValidatorObject)
    {
        // For a validator object a non-zero result just triggers the events and the refresh. The
        // character is not inserted here, so any change to the text has to come from the
        // validation call.
        if (validateCharacter(textValue, textAnchor(), c) != 0)
            raiseValueChangedAndRefreshLabel();
        return;
    }
    else if (characterValidation != Weft_CharacterValidation::None)
        c = validateCharacter(textValue, textAnchor(), c);
    if (c != 0)
        insertCharacter(c);
}

// --- edits -------------------------------------------------------------------------------

int32_t Weft_InputField::characterCount()
{
    // A result of 0 also stands for a missing label or layout, so callers that test it may then
    // use record(). The moves and deletes below treat the last record as the end of the text: the
    // caret goes before it and nothing after it is deleted.
    return Live(textComponent) && textComponent->textInfoValue != nullptr ? textComponent->textInfoValue->characterCount : 0;
}

// There is no range check here. The caller must know that the label has a layout and that i lies
// within characterCount.
const Weft_CharacterInfo& Weft_InputField::record(int32_t i) { return (*textComponent->textInfoValue->characterInfo)[i]; }

// Both arguments are clamped to the text: with length 5, start 3 and count 9, two units go. The
// caret positions are left alone, so each caller has to set them itself.
void Weft_InputField::removeUnits(int32_t start, int32_t count)
{
    const int32_t length = textValue->get_Length();
    start = std::clamp(start, 0, length);
    count = std::clamp(count, 0, length - start);
    std::u16string s(textValue->Chars(), static_cast<size_t>(length));
    s.erase(static_cast<size_t>(start), static_cast<size_t>(count));
    textValue = sr::NewString(s.data(), static_cast<int32_t>(s.size()));
}

void Weft_InputField::insertCharacter(char16_t c)
{
    if (readOnly)
        return;
    // A full field keeps its selection: the character that cannot fit removes nothing.
    if (characterLimit > 0)
    {
        // The selection is about to be replaced, so its units do not count. At limit 10 with ten
        // units, three of them selected, 7 is below 10 and the character fits.
        const int32_t selected = std::abs(textAnchor() - textFocus());
        if (textValue->get_Length() - selected >= characterLimit)
            return;
    }
    // This leaves anchor and focus at one place, the point where the character goes in.
    deleteSelection();
    const int32_t at = std::clamp(textAnchorStored, 0, textValue->get_Length());
    std::u16string s(textValue->Chars(), static_cast<size_t>(textValue->get_Length()));
    s.insert(s.begin() + at, c);
    textValue = sr::NewString(s.data(), static_cast<int32_t>(s.size()));
    // The two halves of a pair arrive in separate calls but make one character record. The high
    // half moves just the text position, and the low half then moves the caret position too.
    if (!IsHighSurrogate(c))
    {
        const int32_t g = std::max(glyphAnchor() + 1, 0);
        glyphAnchorStored = glyphFocusStored = g;
    }
    textAnchorStored = textFocusStored = std::clamp(textAnchor() + 1, 0, textValue->get_Length());
    pushTextToKeyboard();
    labelLayoutStale = true;
    refreshLabel();
    raiseValueChanged();
}

// Only the text, the positions and the stale mark change here. Refreshing the label, telling the
// keyboard and raising the event are left to the caller, which avoids doing them twice in one
// edit.
void Weft_InputField::deleteSelection()
{
    if (readOnly || !hasSelection())
        return;
    // Text positions decide when there are no records to use or when selectAll made the selection,
    // since selectAll does not set the caret positions.
    if (rawTextEditing || wholeTextSelected || characterCount() == 0)
    {
        const int32_t lo = std::min(textAnchor(), textFocus()), hi = std::max(textAnchor(), textFocus());
        removeUnits(lo, hi - lo);
        textAnchorStored = textFocusStored = lo;
        wholeTextSelected = false;
        glyphAnchorStored = glyphFocusStored = caretIndexOfString(lo);
    }
    else
    {
        // Here the caret positions decide, because one record may cover several units. With a 1, f
        // 3, record 1 at unit 1 and record 2 at unit 2 with length 2, units 1 to 3 are removed and
        // both positions end at 1.
        const int32_t a = glyphAnchor(), f = glyphFocus();
        if (a < f)
        {
            textAnchorStored = record(a).sourceIndex;
            textFocusStored = record(f - 1).sourceIndex + record(f - 1).sourceLength;
            removeUnits(textAnchorStored, textFocusStored - textAnchorStored);
            textFocusStored = textAnchorStored;
            glyphFocusStored = glyphAnchorStored;
        }
        else
        {
            // The mirrored case, with the focus before the anchor: the anchor's edge is the end of
            // the record before it, and both positions collapse onto the focus.
            textAnchorStored = a > 0 ? record(a - 1).sourceIndex + record(a - 1).sourceLength : 0;
            textFocusStored = record(f).sourceIndex;
            removeUnits(textFocusStored, textAnchorStored - textFocusStored);
            textAnchorStored = textFocusStored;
            glyphAnchorStored = glyphFocusStored;
        }
    }
    labelLayoutStale = true;
}

void Weft_InputField::backspace()
{
    if (readOnly)
        return;
    if (hasSelection())
        deleteSelection();
    else if (rawTextEditing)
    {
        // Nothing before the caret: nothing changed, no event.
        if (textAnchor() <= 0)
            return;
        // A low half before the caret means that two units form the character, so both go. The
        // caret position still drops by one, as the pair is one record.
        const int32_t n = textAnchor() >= 2 && IsLowSurrogate(textValue->Chars()[textAnchor() - 1]) ? 2 : 1;
        textAnchorStored = textFocusStored = std::clamp(textAnchor() - n, 0, textValue->get_Length());
        removeUnits(textAnchorStored, n);
        glyphAnchorStored = glyphFocusStored = std::max(glyphAnchor() - 1, 0);
        previousKeyWasBackspace = true;
    }
    else
    {
        const int32_t p = glyphAnchor();
        if (p <= 0)
        {
            previousKeyWasBackspace = true;
            return;
        }
        const Weft_CharacterInfo& gone = record(p - 1);
        // Index and length are copied out first; the caret target is also worked out from the
        // records before the text changes.
        const int32_t start = gone.sourceIndex, length = gone.sourceLength;
        // The caret lands at the end of the record before the deleted one, which may lie ahead of
        // the deleted start if units without a record stand between them. With record p - 2 at
        // index 1 and length 1, it lands at 2.
        const int32_t caret = p > 1 ? record(p - 2).sourceIndex + record(p - 2).sourceLength : record(0).sourceIndex;
        removeUnits(start, length);
        textAnchorStored = textFocusStored = std::clamp(caret, 0, textValue->get_Length());
        glyphAnchorStored = glyphFocusStored = std::max(p - 1, 0);
        previousKeyWasBackspace = true;
    }
    labelLayoutStale = true;
    pushTextToKeyboard();
    refreshLabel();
    raiseValueChanged();
}

void Weft_InputField::forwardDelete()
{
    if (readOnly)
        return;
    if (hasSelection())
        deleteSelection();
    else if (rawTextEditing)
    {
        const int32_t s = textAnchor();
        if (s >= textValue->get_Length())
            return;
        // The caret stays where it is, since only text after it goes. A high half takes its
        // partner along, and removeUnits clamps the count at the end of the text.
        removeUnits(s, IsHighSurrogate(textValue->Chars()[s]) ? 2 : 1);
    }
    else
    {
        const int32_t g = glyphAnchor();
        // The last record marks the end of the text, so there is nothing to delete at or beyond
        // it.
        if (g >= characterCount() - 1)
            return;
        removeUnits(record(g).sourceIndex, record(g).sourceLength);
    }
    labelLayoutStale = true;
    pushTextToKeyboard();
    refreshLabel();
    raiseValueChanged();
}

void Weft_InputField::selectAll()
{
    // The flag is needed because just the text positions are set: it sends deleteSelection down
    // the text-position path. The anchor goes to the end and the focus to the start.
    wholeTextSelected = true;
    textAnchorStored = textValue->get_Length();
    textFocusStored = 0;
}

System::String* Weft_InputField::selectedText()
{
    if (!hasSelection())
        return sr::EmptyString();
    // Text positions are used, so units that have no character record are copied as well. The
    // clamps keep Substring within the text.
    const int32_t lo = std::clamp(std::min(textAnchor(), textFocus()), 0, textValue->get_Length());
    const int32_t hi = std::clamp(std::max(textAnchor(), textFocus()), 0, textValue->get_Length());
    return textValue->Substring(lo, hi - lo);
}

// --- caret moves -------------------------------------------------------------------------

int32_t Weft_InputField::nextWordStart()
{
    const int32_t s = textFocus(), length = textValue->get_Length();
    if (s + 1 >= length)
        return length;
    const std::u16string_view text(textValue->Chars(), static_cast<size_t>(length));
    // The search starts one past the caret, so a separator right at the caret is skipped. With a
    // separator at index 2, a caret at 0 goes to 3, just behind it.
    const size_t at = text.find_first_of(kSeparators, static_cast<size_t>(s + 1));
    return at == std::u16string_view::npos ? length : static_cast<int32_t>(at) + 1;
}

int32_t Weft_InputField::previousWordStart()
{
    const int32_t s = textFocus();
    if (s - 2 < 0)
        return 0;
    const std::u16string_view text(textValue->Chars(), static_cast<size_t>(textValue->get_Length()));
    // Starting two units back skips a separator directly before the caret, so repeated moves make
    // progress. With one separator at index 2, a caret at 5 goes to 3, and from 3 to 0.
    const size_t at = text.find_last_of(kSeparators, static_cast<size_t>(s - 2));
    return at == std::u16string_view::npos ? 0 : static_cast<int32_t>(at) + 1;
}

void Weft_InputField::caretRight(bool shift, bool ctrl)
{
    const int32_t length = textValue->get_Length();
    // Without Shift, an existing selection collapses to its right end and the key moves no
    // further.
    if (hasSelection() && !shift)
    {
        textAnchorStored = textFocusStored = std::max(textAnchor(), textFocus());
        glyphAnchorStored = glyphFocusStored = caretIndexOfString(textFocus());
        return;
    }
    const int32_t s = textFocus();
    int32_t t;
    if (ctrl)
        t = nextWordStart();
    else if (rawTextEditing || characterCount() == 0)
        t = s < length && IsHighSurrogate(textValue->Chars()[s]) ? s + 2 : s + 1;
    else
    {
        // A step goes to the end of the current record, so it passes over all units of that
        // character at once. The clamp keeps the index valid when the caret is past the last
        // record.
        const int32_t f = std::clamp(glyphFocus(), 0, characterCount() - 1);
        t = record(f).sourceIndex + record(f).sourceLength;
    }
    t = std::clamp(t, 0, length);
    if (shift)
    {
        textFocusStored = t;
        glyphFocusStored = clampCaret(caretIndexOfString(textFocus()));
        return;
    }
    textAnchorStored = textFocusStored = t;
    const int32_t a = std::clamp(glyphAnchor(), 0, std::max(characterCount() - 1, 0));
    // In raw editing the text position may still be inside a record, and the caret position then
    // stays. For a record at unit 4 with length 2, text position 5 leaves it alone and 6
    // recomputes it.
    if (characterCount() == 0 || textAnchor() >= record(a).sourceIndex + record(a).sourceLength)
        glyphAnchorStored = glyphFocusStored = clampCaret(caretIndexOfString(textFocus()));
}

void Weft_InputField::caretLeft(bool shift, bool ctrl)
{
    if (hasSelection() && !shift)
    {
        textAnchorStored = textFocusStored = std::min(textAnchor(), textFocus());
        glyphAnchorStored = glyphFocusStored = caretIndexOfString(textFocus());
        return;
    }
    const int32_t s = textFocus();
    int32_t t;
    if (ctrl)
        t = previousWordStart();
    else if (rawTextEditing || characterCount() == 0)
        t = s > 1 && IsLowSurrogate(textValue->Chars()[s - 1]) ? s - 2 : s - 1;
    else
    {
        const int32_t f = glyphFocus();
        // The target is the end of the record two back, which is the place between it and the
        // character being stepped over. At caret 0 or 1 it is the start of the first record.
        t = f > 1 ? record(f - 2).sourceIndex + record(f - 2).sourceLength : record(0).sourceIndex;
    }
    t = std::clamp(t, 0, textValue->get_Length());
    if (shift)
    {
        textFocusStored = t;
        glyphFocusStored = clampCaret(caretIndexOfString(textFocus()));
        return;
    }
    textAnchorStored = textFocusStored = t;
    const int32_t a = glyphAnchor();
    // The counterpart of the test in caretRight: the caret position is recomputed once the text
    // position has reached the start of the record before it.
    if (a > 0 && a - 1 < characterCount() && textAnchor() <= record(a - 1).sourceIndex)
        glyphAnchorStored = glyphFocusStored = clampCaret(caretIndexOfString(textFocus()));
}

// The column searches: the character of the line above or below (or a viewport's height away)
// under the column of character o; at the first or last line, the text's edge with goToEdge.
int32_t Weft_InputField::columnSearch(int32_t o, bool down, bool page, bool goToEdge)
{
    Weft_TextInfo* info = textComponent->textInfoValue;
    // A caret past the last record has no column of its own. Going down it takes the last record;
    // going up it borrows the column of the record before it.
    if (o >= info->characterCount)
    {
        if (down)
            return info->characterCount - 1;
        --o;
    }
    if (o < 0)
        return 0;
    const auto& lines = *info->lineInfo;
    const int32_t L = record(o).lineIndex;
    if (!down && L - 1 < 0)
        return goToEdge ? 0 : o;
    if (down && L + 1 >= info->lineCount)
        return goToEdge ? info->characterCount - 1 : o;
    int32_t T = down ? L + 1 : L - 1;
    // The end index is exclusive as a candidate, so the line's last record can be returned as a
    // caret place but its column is not measured.
    if (!page)
        return columnOnLine(o, lines[T].firstCharacterIndex, down ? lines[T].lastCharacterIndex : lines[L].firstCharacterIndex - 1);
    const float h = Live(clipViewport) ? clipViewport->get_rect().m_Height : 0.0f;
    // Baselines fall as lines go down. From baseline -10 with height 50, the search passes -30 and
    // -50 and stops at -70, the first below -60, or else at the last line. Without a viewport the
    // height is 0.
    if (down)
        while (T < info->lineCount - 1 && !(lines[T].baseline < lines[L].baseline - h))
            ++T;
    else
        while (T > 0 && !(lines[T].baseline > lines[L].baseline + h))
            --T;
    return columnOnLine(o, lines[T].firstCharacterIndex, lines[T].lastCharacterIndex);
}

int32_t Weft_InputField::positionOneLineUp(int32_t o, bool goToFirst) { return columnSearch(o, false, false, goToFirst); }
int32_t Weft_InputField::positionOneLineDown(int32_t o, bool goToLast) { return columnSearch(o, true, false, goToLast); }
int32_t Weft_InputField::positionOnePageUp(int32_t o, bool goToFirst) { return columnSearch(o, false, true, goToFirst); }
int32_t Weft_InputField::positionOnePageDown(int32_t o, bool goToLast) { return columnSearch(o, true, true, goToLast); }

// A page move scrolls the label by at most one viewport height, never past the text's edge.
void Weft_InputField::scrollLabelOnePage(bool down)
{
    if (lineType == Weft_InputLineType::SingleLine || !Live(clipViewport) || !Live(textComponent) || textComponent->textInfoValue == nullptr)
        return;
    SedgeEngine::RectTransform* label = textComponent->get_rectTransform();
    const SedgeEngine::Rect view = clipViewport->get_rect();
    const float h = view.m_Height;
    const SedgeEngine::Bounds bounds = textComponent->textBoundsOf();
    const float labelY = label->get_position().y, viewY = clipViewport->get_position().y;
    float offset;
    if (!down)
    {
        const float textTop = labelY + bounds.get_max().y, viewTop = viewY + view.m_YMin + view.m_Height;
        offset = viewTop > textTop + h ? h : viewTop - textTop;
    }
    else
    {
        const float textBottom = labelY + bounds.get_min().y, viewBottom = viewY + view.m_YMin;
        offset = viewBottom > textBottom + h ? h : viewBottom - textBottom;
    }
    const SedgeEngine::Vector2 anchored = label->get_anchoredPosition();
    label->set_anchoredPosition({anchored.x, anchored.y + offset});
    syncPositions();
    scrollbarSyncPending = true;
}

// The character of [b, e) under the column of character o: before it on its left half.
int32_t Weft_InputField::columnOnLine(int32_t o, int32_t b, int32_t e)
{
    if (b >= e)
        return e;
    const float x = record(o).origin;
    float best = 32767;
    int32_t found = -1;
    float foundRatio = 0;
    for (int32_t i = b; i < e; ++i)
    {
        const Weft_CharacterInfo& c = record(i);
        // The position across the character, 0 at its origin and 1 at the next pen position. From
        // 10 to 20, x 13 gives 0.3 and the caret goes before it; x 17 gives 0.7 and it goes after.
        const float r = (x - c.origin) / (c.nextPenX - c.origin);
        if (r >= 0 && r <= 1)
            return r < 0.5f ? i : i + 1;
        // If the column lies outside every character, the one with the nearest origin wins. For a
        // line ending at 40 whose last origin is 30, x 60 gives a ratio of 3, so the caret goes
        // behind that character.
        if (std::abs(x - c.origin) < best)
        {
            best = std::abs(x - c.origin);
            found = i;
            foundRatio = r;
        }
    }
    if (found < 0)
        return e;
    return foundRatio < 0.5f ? found : found + 1;
}

void Weft_InputField::caretVertical(bool shift, bool down, bool goToEdge, bool page)
{
    // The selection first collapses towards the direction of travel and the move starts from that
    // edge. The text positions are rewritten further down, so only the caret positions need
    // setting here.
    if (hasSelection() && !shift)
        glyphAnchorStored = glyphFocusStored = down ? std::max(glyphAnchor(), glyphFocus()) : std::min(glyphAnchor(), glyphFocus());
    int32_t target;
    if (get_multiLine() && characterCount() > 0)
        target = page ? (down ? positionOnePageDown(glyphFocus(), goToEdge) : positionOnePageUp(glyphFocus(), goToEdge))
                      : (down ? positionOneLineDown(glyphFocus(), goToEdge) : positionOneLineUp(glyphFocus(), goToEdge));
    else
        target = down ? characterCount() - 1 : 0;
    if (shift)
    {
        // Vertical moves work on caret positions and derive the text position from them, the
        // reverse of caretLeft and caretRight. The caret has to be stored first, because the next
        // line reads it back.
        glyphFocusStored = clampCaret(target);
        textFocusStored = clampString(stringIndexOfCaret(glyphFocus()));
    }
    else
    {
        glyphAnchorStored = glyphFocusStored = clampCaret(target);
        textAnchorStored = textFocusStored = clampString(stringIndexOfCaret(glyphFocus()));
    }
    if (page)
        scrollLabelOnePage(down);
}

void Weft_InputField::caretUp(bool shift, bool goToFirst) { caretVertical(shift, false, goToFirst, false); }
void Weft_InputField::caretDown(bool shift, bool goToLast) { caretVertical(shift, true, goToLast, false); }
void Weft_InputField::caretPageUp(bool shift, bool goToFirst) { caretVertical(shift, false, goToFirst, true); }
void Weft_InputField::caretPageDown(bool shift, bool goToLast) { caretVertical(shift, true, goToLast, true); }

void Weft_InputField::caretToLineStart(bool shift, bool ctrl)
{
    if (characterCount() == 0)
        return;
    // The line is that of the anchor, not of the focus, so extending a selection over several
    // lines goes to the edge of the line it began on.
    const int32_t L = record(std::clamp(glyphAnchor(), 0, characterCount() - 1)).lineIndex;
    const int32_t k = ctrl ? 0 : (*textComponent->textInfoValue->lineInfo)[L].firstCharacterIndex;
    // The text position is the end of the previous line's last record, not the start of this
    // line's first, so units without a record between them stay behind the caret. A previous
    // record at 6 with length 1 gives 7.
    const int32_t p = k > 0 ? record(k - 1).sourceIndex + record(k - 1).sourceLength : 0;
    if (shift)
        textFocusStored = clampString(p);
    else
    {
        textAnchorStored = textFocusStored = clampString(p);
        glyphAnchorStored = k;
    }
    glyphFocusStored = k;
    refreshLabel();
}

void Weft_InputField::caretToLineEnd(bool shift, bool ctrl)
{
    if (characterCount() == 0)
        return;
    const int32_t L = record(std::clamp(glyphAnchor(), 0, characterCount() - 1)).lineIndex;
    const int32_t k = ctrl ? characterCount() - 1 : (*textComponent->textInfoValue->lineInfo)[L].lastCharacterIndex;
    // The caret goes before the line's last record, so text typed there stays ahead of whatever
    // ends the line.
    const int32_t p = record(k).sourceIndex;
    if (shift)
        textFocusStored = clampString(p);
    else
    {
        textAnchorStored = textFocusStored = clampString(p);
        glyphAnchorStored = k;
    }
    glyphFocusStored = k;
    refreshLabel();
}

void Weft_InputField::caretToTextStart(bool shift)
{
    // Raw editing sets text positions alone; otherwise the caret position leads and the text
    // position is looked up from it. With shift the anchor stays, which extends the selection to
    // the start.
    if (rawTextEditing)
    {
        textFocusStored = 0;
        if (!shift)
            textAnchorStored = 0;
    }
    else
    {
        glyphFocusStored = 0;
        const int32_t p = characterCount() > 0 ? clampString(stringIndexOfCaret(0)) : 0;
        textFocusStored = p;
        if (!shift)
        {
            glyphAnchorStored = 0;
            textAnchorStored = p;
        }
    }
    refreshLabel();
}

void Weft_InputField::caretToTextEnd(bool shift)
{
    // Without records the end has to come from the text's length, and the caret positions are left
    // untouched.
    if (rawTextEditing || characterCount() == 0)
    {
        textFocusStored = textValue->get_Length();
        if (!shift)
            textAnchorStored = textFocusStored;
    }
    else
    {
        // The last caret place is before the final record, the same end that forwardDelete stops
        // at.
        const int32_t k = characterCount() - 1;
        glyphFocusStored = k;
        const int32_t p = clampString(stringIndexOfCaret(k));
        textFocusStored = p;
        if (!shift)
        {
            glyphAnchorStored = k;
            textAnchorStored = p;
        }
    }
    refreshLabel();
}
}  // namespace RichText

/*
 * Keeps an input field's text, its shown label, its selection and its events in step. New text
 * enters through assignValue, which clamps the selection and calls refreshLabel; that builds the
 * displayed string and, when a line limit is exceeded, calls assignValue again with the shortened
 * text. suppressLabelCallback is held during that work so the inner refresh returns early. The
 * selection is stored twice, in string units and in laid-out characters, and the index helpers
 * translate between the two. Setters of values that a content type presets also move contentType
 * to Custom, while validateCharacter judges input one character at a time.
 */
#include "Packages/UI/RichText/InputField.h"

#include <algorithm>
#include <regex>
#include <string>

#include "Packages/UI/RichText/TextInfo.h"
#include "Packages/UI/RichText/TextUnicode.h"

namespace RichText
{
namespace
{
// Asks the engine's own conversion whether an object is usable, not just whether the pointer is
// set; the code dereferences components only after this says yes.
bool Live(SedgeEngine::Object* o) { return SedgeEngine::Object::op_Implicit(o); }

bool Contains(System::String* text, char16_t c) { return text != nullptr && text->IndexOf(c) >= 0; }

// A letter counts as lower case only if its upper form differs, so a letter without case is
// neither lower nor upper and PersonName leaves it as typed.
bool IsLowerLetter(char16_t c) { return Unicode::IsLetter(c) && Unicode::UpperOf(c) != c; }
bool IsUpperLetter(char16_t c) { return Unicode::IsLetter(c) && Unicode::LowerOf(c) != c; }

// Lets a setter skip its follow-up work when nothing changed. Pointers compare by identity here,
// not by the equality of what they point to.
template<class E>
bool Store(E& field, E value)
{
    if (field == value)
        return false;
    field = value;
    return true;
}
}  // namespace

Weft_InputField::Weft_InputField()
{
    scrollSensitivity = 1.0f;
    maskCharacter = u'*';
    regexPattern = sr::EmptyString();
    sharedPointSize = 14.0f;
    onEndEdit = sr::New<Weft_SubmitEvent>();
    onSubmit = sr::New<Weft_SubmitEvent>();
    onSelect = sr::New<Weft_FocusEvent>();
    onDeselect = sr::New<Weft_FocusEvent>();
    onSelectionShown = sr::New<Weft_TextSelectionEvent>();
    onSelectionCleared = sr::New<Weft_TextSelectionEvent>();
    onValueChanged = sr::New<Weft_ValueChangedEvent>();
    onKeyboardStatusChanged = sr::New<Weft_KeyboardStatusEvent>();
    // The float divisor matters: 50 / 255.0f is about 0.196, while an integer division would give
    // 0.
    caretColorValue = SedgeEngine::Color{50 / 255.0f, 50 / 255.0f, 50 / 255.0f, 1};
    selectionColor = SedgeEngine::Color{168 / 255.0f, 206 / 255.0f, 1, 192 / 255.0f};
    // textValue must not be null, because clampString and refreshLabel read its length unchecked.
    // assignValue and the validator branch of validateCharacter swap a null for an empty string
    // for the same reason.
    textValue = sr::EmptyString();
    caretBlinkRate = 0.85f;
    caretWidth = 1;
    richText = true;
    selectAllOnFocus = true;
    resetWhenDeactivated = true;
    restoreTextOnEscape = true;
    textAtActivation = sr::EmptyString();
    doubleClickWindow = 0.5f;
    priorSelection = nullptr;
    applyLineMode();
}

// --- properties ------------------------------------------------------------------------

void Weft_InputField::set_contentType(Weft_InputContentType value)
{
    if (Store(contentType, value))
        applyContentTypePreset();
}

// Writes the preset's fields directly instead of through their setters, since those would turn
// contentType to Custom in the middle of applying it.
void Weft_InputField::applyContentTypePreset()
{
    using C = Weft_InputContentType;
    using V = Weft_CharacterValidation;
    auto preset = [&](bool singleLine, Weft_InputKind kind, int32_t keyboard, V validation) {
        // A preset that passes false leaves lineType as it was, so Standard and Autocorrected work
        // with any line type.
        if (singleLine)
            lineType = Weft_InputLineType::SingleLine;
        inputKind = kind;
        keyboardType = keyboard;
        characterValidation = validation;
    };
    switch (contentType)
    {
        case C::Standard: preset(false, Weft_InputKind::Standard, 0, V::None); break;
        case C::Autocorrected: preset(false, Weft_InputKind::AutoCorrect, 0, V::None); break;
        case C::Integer: preset(true, Weft_InputKind::Standard, 4, V::Integer); break;
        case C::Decimal: preset(true, Weft_InputKind::Standard, 2, V::Decimal); break;
        case C::Alphanumeric: preset(true, Weft_InputKind::Standard, 1, V::Alphanumeric); break;
        case C::PersonName: preset(true, Weft_InputKind::Standard, 0, V::PersonName); break;
        case C::Email: preset(true, Weft_InputKind::Standard, 7, V::Email); break;
        case C::Password: preset(true, Weft_InputKind::Password, 0, V::None); break;
        case C::DigitPin: preset(true, Weft_InputKind::Password, 4, V::Digit); break;
        // Custom keeps the current fields; only the line mode is applied again below.
        case C::Custom: break;
    }
    applyLineMode();
}

// Leaves contentType alone when it is one of the kept types, those whose preset does not dictate
// the value just changed.
void Weft_InputField::switchToCustomWhen(std::initializer_list<Weft_InputContentType> kept)
{
    if (contentType == Weft_InputContentType::Custom || std::find(kept.begin(), kept.end(), contentType) != kept.end())
        return;
    contentType = Weft_InputContentType::Custom;
}

// Called once a setter has really changed a value, so contentType does not go on naming a preset
// that the fields no longer match. The other fields keep what the preset gave them.
void Weft_InputField::switchToCustom()
{
    if (contentType != Weft_InputContentType::Custom)
        contentType = Weft_InputContentType::Custom;
}

void Weft_InputField::set_lineType(Weft_InputLineType value)
{
    if (!Store(lineType, value))
        return;
    // Integer, for example, forces a single line, so changing its line type makes it Custom;
    // Standard and Autocorrected do not fix the line type and stay.
    switchToCustomWhen({Weft_InputContentType::Standard, Weft_InputContentType::Autocorrected});
    applyLineMode();
}

void Weft_InputField::set_lineLimit(int32_t value)
{
    // A single-line field takes 1 whatever was asked for. In other modes a value of 0 or less
    // turns off the cutting in refreshLabel, which tests for lineLimit > 0.
    if (lineType == Weft_InputLineType::SingleLine)
        lineLimit = 1;
    else
        lineLimit = value;
}

void Weft_InputField::set_characterLimit(int32_t value)
{
    // The value is clamped before the comparison, so setting -3 on a field that holds 0 counts as
    // no change and skips the refresh.
    if (!Store(characterLimit, std::max(0, value)))
        return;
    refreshLabel();
}

void Weft_InputField::set_inputKind(Weft_InputKind value)
{
    if (Store(inputKind, value))
        switchToCustom();
}

void Weft_InputField::set_keyboardType(int32_t value)
{
    if (Store(keyboardType, value))
        switchToCustom();
}

void Weft_InputField::set_characterValidation(Weft_CharacterValidation value)
{
    if (Store(characterValidation, value))
        switchToCustom();
}

void Weft_InputField::set_inputValidator(Weft_InputValidator* value)
{
    if (Store(inputValidator, value))
        switchToCustom();
}

void Weft_InputField::set_richText(bool value)
{
    // Applied on each call without a change check, so setting the same value again still brings
    // the label's markup mode back in line.
    richText = value;
    applyMarkupMode();
}

void Weft_InputField::set_maskCharacter(char16_t value)
{
    if (Store(maskCharacter, value))
        refreshLabel();
}

void Weft_InputField::set_textComponent(Weft_Text* value)
{
    if (Store(textComponent, value))
        applyLineMode();
}

void Weft_InputField::set_pointSize(float value)
{
    // Negative sizes become 0. A NaN does too, because std::max returns its first argument when
    // the comparison is false.
    if (!Store(sharedPointSize, std::max(0.0f, value)))
        return;
    applySharedPointSize(sharedPointSize);
    refreshLabel();
}

void Weft_InputField::set_fontAsset(Weft_FontAsset* value)
{
    if (!Store(sharedFontAsset, value))
        return;
    applySharedFontAsset(value);
    refreshLabel();
}

void Weft_InputField::applySharedFontAsset(Weft_FontAsset* font)
{
    // The placeholder may be some other kind of graphic; the cast then yields null and only the
    // text component gets the font.
    if (auto* shown = dynamic_cast<Weft_Text*>(placeholder); Live(shown))
        shown->set_font(font);
    if (Live(textComponent))
        textComponent->set_font(font);
}

void Weft_InputField::applySharedPointSize(float size)
{
    if (auto* shown = dynamic_cast<Weft_Text*>(placeholder); Live(shown))
        shown->set_fontSize(size);
    if (Live(textComponent))
        textComponent->set_fontSize(size);
}

SedgeEngine::Color Weft_InputField::get_caretColor()
{
    // The caret follows the label's colour unless useCaretColor is set or there is no label to
    // ask.
    if (useCaretColor || !Live(textComponent))
        return caretColorValue;
    return textComponent->get_color();
}

void Weft_InputField::applyLineMode()
{
    if (Live(textComponent))
        textComponent->set_wordWrap(get_multiLine());
}

void Weft_InputField::applyMarkupMode()
{
    if (Live(textComponent))
        textComponent->set_markupEnabled(richText);
}

// --- positions -------------------------------------------------------------------------

int32_t Weft_InputField::clampString(int32_t value) { return std::clamp(value, 0, textValue->get_Length()); }

// Limits an index to the characters of the label's last layout, not to the string length. With no
// characters laid out, an index of 0 or more comes back as -1, which stringIndexOfCaret checks
// for.
int32_t Weft_InputField::clampCaret(int32_t value)
{
    const int32_t count = Live(textComponent) && textComponent->textInfoValue != nullptr ? textComponent->textInfoValue->characterCount : 0;
    if (value < 0)
        return 0;
    return std::min(value, count - 1);
}

void Weft_InputField::set_selectionTextAnchor(int32_t value)
{
    // While a composition is open the anchor stays put, because refreshLabel inserts the composed
    // text at textAnchorStored.
    if (compositionLength() != 0)
        return;
    textAnchorStored = clampString(value);
    textAnchorChanged = true;
}

void Weft_InputField::set_selectionTextFocus(int32_t value)
{
    if (compositionLength() != 0)
        return;
    textFocusStored = clampString(value);
    // Both ends share one flag, so a moved focus is also announced through textAnchorChanged.
    textAnchorChanged = true;
}

void Weft_InputField::set_selectionTextCaret(int32_t value)
{
    // Both ends on one index make an empty selection, which is a plain caret.
    set_selectionTextAnchor(value);
    set_selectionTextFocus(value);
    textAnchorChanged = true;
}

void Weft_InputField::set_selectionGlyphAnchor(int32_t value)
{
    if (compositionLength() != 0)
        return;
    glyphAnchorStored = clampCaret(value);
    glyphAnchorChanged = true;
}

void Weft_InputField::set_selectionGlyphFocus(int32_t value)
{
    if (compositionLength() != 0)
        return;
    glyphFocusStored = clampCaret(value);
    glyphAnchorChanged = true;
}

void Weft_InputField::set_selectionGlyphCaret(int32_t value)
{
    set_selectionGlyphAnchor(value);
    set_selectionGlyphFocus(value);
    glyphAnchorChanged = true;
}

// Finds the first laid-out character that starts at or after the string index, or the character
// count when none does. With characters starting at 0, 1 and 3, string index 2 gives character 2.
int32_t Weft_InputField::caretIndexOfString(int32_t stringIndex)
{
    Weft_TextInfo* info = Live(textComponent) ? textComponent->textInfoValue : nullptr;
    const int32_t count = info != nullptr ? info->characterCount : 0;
    for (int32_t i = 0; i < count; ++i)
        if ((*info->characterInfo)[i].sourceIndex >= stringIndex)
            return i;
    return std::max(count, 0);
}

// Differs from caretIndexOfString inside a character that spans several units: it returns the one
// containing the index. With starts 0, 1, 3 and lengths 1, 2, 1, string index 2 gives character 1,
// since 2 < 1 + 2.
int32_t Weft_InputField::minCaretIndexOfString(int32_t stringIndex)
{
    Weft_TextInfo* info = Live(textComponent) ? textComponent->textInfoValue : nullptr;
    const int32_t count = info != nullptr ? info->characterCount : 0;
    for (int32_t i = 0; i < count; ++i)
    {
        const Weft_CharacterInfo& c = (*info->characterInfo)[i];
        if (stringIndex < c.sourceIndex + c.sourceLength)
            return i;
    }
    return std::max(count, 0);
}

int32_t Weft_InputField::stringIndexOfCaret(int32_t caretIndex)
{
    const int32_t i = clampCaret(caretIndex);
    if (i < 0)
        return 0;
    return (*textComponent->textInfoValue->characterInfo)[i].sourceIndex;
}

// --- value and events --------------------------------------------------------------------

void Weft_InputField::assignValue(System::String* value, bool notify)
{
    if (value == nullptr)
        value = sr::EmptyString();
    // The label's terminator never becomes part of the text.
    static System::String* const terminator = sr::NewString(&kTerminator, 1);
    value = value->Replace(terminator, sr::EmptyString());
    // Equal text ends here, so assigning the current value moves no selection, resets no scrolling
    // and raises no event.
    if (System::String::Equals(value, textValue))
        return;
    textValue = value;
    const int32_t length = textValue->get_Length();
    // A selection past the new end is pulled back. With anchor 8, focus 3 and new length 5, both
    // ends become 5; with anchor 3 and focus 8, only the focus moves to 5.
    if (length < textAnchorStored)
        textAnchorStored = textFocusStored = length;
    else if (length < textFocusStored)
        textFocusStored = length;
    scrollPosition = 0;
    // Set before refreshLabel, which uses labelRefreshPending to force a layout. If it returns
    // early, the flag stays set for a later refresh.
    viewportRefitPending = labelRefreshPending = true;
    refreshLabel();
    // Raised last, so handlers see the new text with its selection already clamped.
    if (notify)
        raiseValueChanged();
}

void Weft_InputField::raiseValueChanged()
{
    if (onValueChanged != nullptr)
        onValueChanged->Invoke(textValue);
}

void Weft_InputField::raiseEndEdit()
{
    if (onEndEdit != nullptr)
        onEndEdit->Invoke(textValue);
}

void Weft_InputField::raiseSubmit()
{
    if (onSubmit != nullptr)
        onSubmit->Invoke(textValue);
}

void Weft_InputField::raiseFocusGained()
{
    if (onSelect != nullptr)
        onSelect->Invoke(textValue);
}

void Weft_InputField::raiseFocusLost()
{
    if (onDeselect != nullptr)
        onDeselect->Invoke(textValue);
}

void Weft_InputField::raiseSelectionShown()
{
    // Remembers that a selection was announced; raiseSelectionCleared stays silent without it, so
    // repeated clears give one event.
    textSelectionReported = true;
    if (onSelectionShown != nullptr)
        onSelectionShown->Invoke(textValue, textAnchor(), textFocus());
}

void Weft_InputField::raiseSelectionCleared()
{
    if (!textSelectionReported)
        return;
    if (onSelectionCleared != nullptr)
        onSelectionCleared->Invoke(textValue, textAnchor(), textFocus());
    textSelectionReported = false;
}

void Weft_InputField::raiseValueChangedAndRefreshLabel()
{
    // The refresh comes first because it may cut the text to the line limit, and the event should
    // carry the text that remains.
    refreshLabel();
    raiseValueChanged();
}

void Weft_InputField::refreshLabel()
{
    // Without a label and font, or during a refresh already running, only the placeholder is
    // updated. This is also where the call made by assignValue from within refreshLabel ends,
    // which keeps the two from recursing.
    if (!Live(textComponent) || textComponent->fontAsset == nullptr || suppressLabelCallback)
    {
        if (Live(placeholder))
            placeholder->set_enabled(textValue->get_Length() == 0);
        return;
    }
    suppressLabelCallback = true;
    std::u16string full(textValue->Chars(), static_cast<size_t>(textValue->get_Length()));
    // The composed text goes into this local copy only, so it can be displayed before it belongs
    // to textValue. The clamp keeps the insertion point inside the string.
    if (compositionLength() != 0)
        full.insert(static_cast<size_t>(std::clamp(textAnchorStored, 0, textValue->get_Length())),
            std::u16string_view(compositionValue->Chars(), static_cast<size_t>(compositionLength())));
    // The mask has one character per unit of the full text, so positions in the label match
    // positions in the text.
    std::u16string shown = inputKind == Weft_InputKind::Password ? std::u16string(full.size(), maskCharacter) : full;
    if (Live(placeholder))
        placeholder->set_enabled(full.empty());
    if (!full.empty())
        showCaret();
    auto setLabel = [&](const std::u16string& text) {
        std::u16string withEnd = text;
        withEnd.push_back(kTerminator);
        System::String* display = sr::NewString(withEnd.data(), static_cast<int32_t>(withEnd.size()));
        // Text that is already shown is not set again, which leaves labelLayoutStale untouched;
        // the flag is cleared after each rebuildNow below.
        if (!System::String::Equals(display, textComponent->get_text()))
        {
            textComponent->set_text(display);
            labelLayoutStale = true;
        }
    };
    setLabel(shown);
    if (lineLimit > 0)
    {
        // The line count is known only after a layout, so the label is rebuilt before it is
        // compared with the limit.
        textComponent->rebuildNow();
        labelLayoutStale = false;
        Weft_TextInfo* info = textComponent->textInfoValue;
        if (info != nullptr && lineLimit < info->lineCount)
        {
            // With a limit of 2 and 3 lines laid out, k is the last character of line index 1. If
            // it starts at unit 9 and is 1 long, u is 10 and the first 10 units are kept.
            const int32_t k = (*info->lineInfo)[lineLimit - 1].lastCharacterIndex;
            const Weft_CharacterInfo& c = (*info->characterInfo)[k];
            // The records index the shown text, which has one unit per unit of the real text.
            const int32_t u = std::clamp(c.sourceIndex + c.sourceLength, 0, static_cast<int32_t>(full.size()));
            assignValue(sr::NewString(full.data(), u), true);
            // Built from textValue, not from the cut string, because a handler run by assignValue
            // may have changed the text again while its own refresh was suppressed.
            setLabel(inputKind == Weft_InputKind::Password ? std::u16string(static_cast<size_t>(textValue->get_Length()), maskCharacter)
                                                           : std::u16string(textValue->Chars(), static_cast<size_t>(textValue->get_Length())));
        }
    }
    // Also true after a cut above, since assignValue set it, so the shortened label gets its own
    // layout.
    if (labelRefreshPending)
    {
        labelRefreshPending = false;
        textComponent->rebuildNow();
        labelLayoutStale = false;
    }
    markCaretDirty();
    scrollbarSyncPending = true;
    suppressLabelCallback = false;
}

// --- validation --------------------------------------------------------------------------

char16_t Weft_InputField::validateCharacter(System::String* text, int32_t pos, char16_t ch)
{
    using V = Weft_CharacterValidation;
    // Returns the character to insert, possibly with its case changed, or 0 to refuse it. Without
    // a validation mode, or while disabled, the character passes unchanged.
    if (characterValidation == V::None || !get_enabled())
        return ch;
    if (text == nullptr)
        text = sr::EmptyString();
    const int32_t length = text->get_Length();
    // At the end of the text the clamps make at and after both the last character: for "Ann" and
    // pos 3, each is 'n'. An empty text acts as if a space stood there, so a name's first letter
    // is capitalised.
    const char16_t at = length == 0 ? u' ' : text->Chars()[std::clamp(pos, 0, length - 1)];
    const char16_t after = length == 0 ? u'\n' : text->Chars()[std::clamp(pos + 1, 0, length - 1)];
    const bool digit = ch >= u'0' && ch <= u'9';
    const bool latin = (ch >= u'A' && ch <= u'Z') || (ch >= u'a' && ch <= u'z');
    switch (characterValidation)
    {
        case V::Digit: return digit ? ch : 0;
        case V::Integer:
        case V::Decimal:
        {
            // Nothing may go in front of a leading minus: for "-5" at position 0 even a digit is
            // refused, so this test has to precede the digit test.
            if (pos == 0 && length > 0 && text->Chars()[0] == u'-')
                return 0;
            if (digit)
                return ch;
            // A minus is also accepted when either end of the selection is at 0, even if pos is
            // not.
            if (ch == u'-' && (pos == 0 || textAnchorStored == 0 || textFocusStored == 0))
                return ch;
            // Only one decimal point is let in, and Integer, which shares this branch, never gets
            // one.
            if (ch == kDecimalPoint && characterValidation == V::Decimal && !Contains(text, kDecimalPoint))
                return ch;
            return 0;
        }
        case V::Alphanumeric: return digit || latin ? ch : 0;
        case V::PersonName:
        {
            if (Unicode::IsLetter(ch))
            {
                // After "Ann " a typed 'b' becomes 'B', because the character at the clamped
                // position is a space.
                if (IsLowerLetter(ch) && at == u' ')
                    return static_cast<char16_t>(Unicode::UpperOf(ch));
                // Capitals inside a word are lowered, except after an apostrophe, so "O'B" can be
                // typed as it is.
                if (IsUpperLetter(ch) && at != u' ' && at != kApostrophe)
                    return static_cast<char16_t>(Unicode::LowerOf(ch));
                return ch;
            }
            // One apostrophe per text, and not next to a space on its left; in an empty text it is
            // refused, as at is a space there.
            if (ch == kApostrophe)
                return at != u' ' && at != kApostrophe && after != kApostrophe && !Contains(text, kApostrophe) ? ch : 0;
            // Refuses doubled spaces: with "Ann " and pos 4, at is already a space.
            if (ch == u' ')
                return at != u' ' && at != kApostrophe && after != u' ' && after != kApostrophe ? ch : 0;
            return 0;
        }
        case V::Regex:
        {
            // A pattern that does not compile accepts nothing.
            try
            {
                const std::regex pattern(sr::ToUtf8(regexPattern));
                const char16_t one[2] = {ch, 0};
                // The pattern is searched for in the single typed character, not in the whole
                // text, so [0-9] accepts '7' whatever surrounds it.
                return std::regex_search(sr::ToUtf8(sr::Str(one)), pattern) ? ch : 0;
            }
            catch (const std::regex_error&)
            {
                return 0;
            }
        }
        case V::Email:
        {
            if (digit || latin)
                return ch;
            if (ch == u'@' && !Contains(text, u'@'))
                return ch;
            if (std::u16string_view(kEmailSpecials).find(ch) != std::u16string_view::npos)
                return ch;
            // Prevents two dots in a row: "a" accepts a dot at position 1, but "a." refuses
            // another at position 2.
            if (ch == u'.' && (length == 0 || (at != u'.' && after != u'.')))
                return ch;
            return 0;
        }
        case V::ValidatorObject:
        {
            // Without a usable validator this mode refuses every character.
            if (!Live(inputValidator))
                return 0;
            const char16_t result = inputValidator->validateCharacter(text, pos, ch);
            // Text and selection are taken over directly, not through assignValue, so this branch
            // itself refreshes no label and raises no change event. It happens even when the
            // result is 0.
            textValue = text != nullptr ? text : sr::EmptyString();
            textAnchorStored = textFocusStored = std::clamp(pos, 0, textValue->get_Length());
            return result;
        }
        case V::None: break;
    }
    return 0;
}

// Makes the event types, the validator and the field known to the script runtime, together with
// the interfaces the field answers to.
void RegisterInputField(sr::Image* image)
{
    sr::DefineClass<Weft_SubmitEvent, SedgeEngine::Events::SedgeEvent<System::String*>>(image, kNamespace, "Weft_SubmitEvent");
    sr::DefineClass<Weft_ValueChangedEvent, SedgeEngine::Events::SedgeEvent<System::String*>>(image, kNamespace, "Weft_ValueChangedEvent");
    sr::DefineClass<Weft_FocusEvent, SedgeEngine::Events::SedgeEvent<System::String*>>(image, kNamespace, "Weft_FocusEvent");
    sr::DefineClass<Weft_TextSelectionEvent, SedgeEngine::Events::SedgeEvent<System::String*, int32_t, int32_t>>(
        image, kNamespace, "Weft_TextSelectionEvent");
    sr::DefineClass<Weft_KeyboardStatusEvent, SedgeEngine::Events::SedgeEvent<int32_t>>(image, kNamespace, "Weft_KeyboardStatusEvent");
    sr::DefineClass<Weft_InputValidator, SedgeEngine::ScriptableObject>(image, kNamespace, "Weft_InputValidator");
    using T = Weft_InputField;
    // Each string is the name registered for its member, so renaming a member does not rename it
    // for the runtime. Fields from compositionValue on are marked private and not serialized, as
    // they hold working state such as the caret mesh and running routines.
    sr::DefineClass<T, SedgeEngine::UI::Selectable>(image, kNamespace, "Weft_InputField")
        .Interface<SedgeEngine::EventSystems::IClickReceiver>()
        .Interface<SedgeEngine::EventSystems::ISubmitReceiver>()
        .Interface<SedgeEngine::EventSystems::ISelectedTickReceiver>()
        .Interface<SedgeEngine::EventSystems::IDragStartReceiver>()
        .Interface<SedgeEngine::EventSystems::IDragReceiver>()
        .Interface<SedgeEngine::EventSystems::IDragEndReceiver>()
        .Interface<SedgeEngine::EventSystems::IScrollReceiver>()
        .Interface<SedgeEngine::UI::IRebuildTarget>()
        .Method<&T::LateUpdate>("LateUpdate")
        .Field("clipViewport", &T::clipViewport)
        .Field("textComponent", &T::textComponent)
        .Field("placeholder", &T::placeholder)
        .Field("contentType", &T::contentType)
        .Field("inputKind", &T::inputKind)
        .Field("maskCharacter", &T::maskCharacter)
        .Field("keyboardType", &T::keyboardType)
        .Field("lineType", &T::lineType)
        .Field("characterValidation", &T::characterValidation)
        .Field("regexPattern", &T::regexPattern)
        .Field("characterLimit", &T::characterLimit)
        .Field("onEndEdit", &T::onEndEdit)
        .Field("onSubmit", &T::onSubmit)
        .Field("onSelect", &T::onSelect)
        .Field("onDeselect", &T::onDeselect)
        .Field("onSelectionShown", &T::onSelectionShown)
        .Field("onSelectionCleared", &T::onSelectionCleared)
        .Field("onValueChanged", &T::onValueChanged)
        .Field("onKeyboardStatusChanged", &T::onKeyboardStatusChanged)
        .Field("textValue", &T::textValue)
        .Field("readOnly", &T::readOnly)
        .Field("richText", &T::richText)
        .Field("inputValidator", &T::inputValidator)
        .Field("compositionValue", &T::compositionValue, sr::kFieldPrivate | sr::kFieldNotSerialized)
        .Field("caretRect", &T::caretRect, sr::kFieldPrivate | sr::kFieldNotSerialized)
        .Field("caretCanvasRenderer", &T::caretCanvasRenderer, sr::kFieldPrivate | sr::kFieldNotSerialized)
        .Field("caretMeshCache", &T::caretMeshCache, sr::kFieldPrivate | sr::kFieldNotSerialized)
        .Field("caretQuad", &T::caretQuad, sr::kFieldPrivate | sr::kFieldNotSerialized)
        .Field("blinkRoutine", &T::blinkRoutine, sr::kFieldPrivate | sr::kFieldNotSerialized)
        .Field("dragRoutine", &T::dragRoutine, sr::kFieldPrivate | sr::kFieldNotSerialized)
        .Field("screenKeyboard", &T::screenKeyboard, sr::kFieldPrivate | sr::kFieldNotSerialized)
        .Field("eventScratch", &T::eventScratch, sr::kFieldPrivate | sr::kFieldNotSerialized)
        .Field("textAtActivation", &T::textAtActivation, sr::kFieldPrivate | sr::kFieldNotSerialized);
}
}  // namespace RichText

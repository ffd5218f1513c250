/*
 * Runs an editable text field: it holds and filters the content, moves the cursor, and draws
 * cursor and highlight as a mesh beside the text view. Keys arrive through ReceiveSelectedTick and
 * HandleKey, while an on-screen keyboard that does not edit in place is polled from LateUpdate.
 * RefreshLabel lays out the whole text, picks the window of characters that fits around the cursor
 * and gives the view just that part. Anchor and focus count from the start of the content, the
 * view's generator from m_WindowStart. Requests to start editing set m_ActivatePending, and
 * LateUpdate acts on it.
 */
#include "Packages/UI/Controls/InputField.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "Packages/UI/Core/CanvasScriptAPI.h"
#include "Packages/UI/Utility/PropertySetters.h"
#include "ScriptAPI/CoreModule/Application.h"
#include "ScriptAPI/CoreModule/Attributes.h"
#include "ScriptAPI/CoreModule/SystemInfo.h"
#include "ScriptAPI/CoreModule/Screen.h"
#include "ScriptAPI/CoreModule/Texture.h"
#include "ScriptAPI/CoreModule/Time.h"
#include "ScriptAPI/IMGUIModule/GUIUtility.h"
#include "ScriptAPI/InputLegacyModule/Input.h"

namespace SedgeEngine::UI
{
namespace
{
// Assigned text never carries NUL; a one-line field never carries line breaks.
constexpr char16_t kAlwaysRemoved = u'\0';
constexpr char16_t kOneLineRemoved[] = {u'\n', u'\r'};
// A name holds at most one apostrophe.
constexpr char16_t kApostrophe = u'\'';
// What FilterChar lets through for MailAddress besides letters, digits, the at sign and the dot,
// which have rules of their own there.
constexpr char16_t kMailPunctuation[] = u"!#$%&'*+-/=?^_`{|}~";
constexpr char16_t kSelectAllCommand[] = u"SelectAll";
// Compared with the operating system family to choose between the Command and the Control key for
// shortcuts.
constexpr int32_t kMacOSFamily = 1;
constexpr char kOverlaySuffix[] = " Input Caret";
// Not saved in the editor or in builds, kept when unused assets are unloaded.
constexpr int32_t kOverlayHideFlags = 52;

// Bits that are combined in an event's modifiers, so they are tested with a mask: Shift with
// Control arrives as 1 + 2 = 3.
enum : int32_t
{
    kModShift = 1,
    kModControl = 2,
    kModAlt = 4,
    kModCommand = 8,
};

// Key codes as the event reports them. The letters use their lower-case character codes, so kKeyA
// is 97 whether or not Shift is held.
enum : int32_t
{
    kKeyBackspace = 8,
    kKeyReturn = 13,
    kKeyEscape = 27,
    kKeyA = 97,
    kKeyC = 99,
    kKeyV = 118,
    kKeyX = 120,
    kKeyDelete = 127,
    kKeyPadEnter = 271,
    kKeyUp = 273,
    kKeyDown = 274,
    kKeyRight = 275,
    kKeyLeft = 276,
    kKeyHome = 278,
    kKeyEnd = 279,
};

// Null becomes an empty string, so callers can measure and search the result without a check of
// their own.
std::u16string ToU16(System::String* s)
{
    return s != nullptr ? std::u16string(s->Chars(), static_cast<size_t>(s->get_Length())) : std::u16string();
}

System::String* FromU16(const std::u16string& s)
{
    return sr::NewString(s.data(), static_cast<int32_t>(s.size()));
}

// Uses the invariant culture, so the result does not depend on the user's language. The work is
// done on a one-character string, of which the first character is returned.
char16_t CaseOf(char16_t c, bool upper)
{
    System::String* one = sr::NewString(&c, 1);
    return (upper ? one->ToUpperInvariant() : one->ToLowerInvariant())->get_Chars(0);
}

// A character counts as upper case when lowering it changes it. Digits, punctuation and uncased
// scripts are therefore neither upper nor lower.
bool IsUpper(char16_t c) { return CaseOf(c, false) != c; }
bool IsLower(char16_t c) { return CaseOf(c, true) != c; }

bool IsLetter(char16_t c)
{
    if ((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'))
        return true;
    // Below this point just the basic Latin letters count, and they were accepted above.
    if (c < 0xC0)
        return false;
    // The sharp s (0xDF) is named by itself because its upper-case form is not a single character,
    // so the case test cannot be relied on to find it.
    if (IsUpper(c) || IsLower(c) || c == 0xDF)
        return true;
    // Uncased scripts the built-in font covers: kana, CJK ideographs and Hangul syllables.
    return (c >= 0x3041 && c <= 0x30FF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7A3);
}

bool Contains(const std::u16string& text, char16_t c)
{
    return text.find(c) != std::u16string::npos;
}
}  // namespace

// Sets the defaults of a new field. Blink rate 0.85 means 0.85 cycles a second, a period of about
// 1.18 seconds. The events are created here so that listeners can be added straight away.
InputField::InputField()
{
    m_MaskCharacter = u'*';
    m_OnEditEnded = sr::New<EditEndedEvent>();
    m_OnTextChanged = sr::New<TextChangedEvent>();
    m_CursorColor = Color {50.0f / 255.0f, 50.0f / 255.0f, 50.0f / 255.0f, 1.0f};
    m_HighlightColor = Color {168.0f / 255.0f, 206.0f / 255.0f, 1.0f, 192.0f / 255.0f};
    m_Content = sr::EmptyString();
    m_TextBeforeEdit = sr::EmptyString();
    m_BlinkRate = 0.85f;
    m_CursorWidth = 1;
    // One Event object is reused for the whole life of the field. ReceiveSelectedTick has each
    // queued event copied into it.
    m_EventBuffer = sr::New<Event>();
    // The separators are shared by the fields, so the first one constructed fills the array and
    // later ones find it ready. Word movement reads the array without a null check.
    if (s_WordSeparators == nullptr)
    {
        s_WordSeparators = sr::Array<char16_t>::New(6);
        const char16_t separators[] = {u' ', u'.', u',', u'\t', u'\r', u'\n'};
        for (int32_t i = 0; i < 6; ++i)
            (*s_WordSeparators)[i] = separators[i];
    }
    ApplyOverflowMode();
}

// --- properties ----------------------------------------------------------------------

void InputField::set_textView(Text* value)
{
    // The callback has to come off while m_TextView still names the old view. After the change
    // below the old view could no longer be reached and would go on calling this field.
    WatchTextView(false);
    if (PropertySetters::ChangeReference(m_TextView, value))
        ApplyOverflowMode();
    // The callback is registered again on whichever view is set now.
    if (IsOperational())
        WatchTextView(true);
}

// Adds or removes the field's callback on the view's geometry listeners, so that a change in the
// view leads to RefreshLabel. Without a view it does nothing.
void InputField::WatchTextView(bool watch)
{
    if (!SedgeEngine::Object::op_Implicit(m_TextView))
        return;
    // The delegate is made once and kept, because removing it later needs the same delegate that
    // was added.
    if (m_LabelCallback == nullptr)
        m_LabelCallback = System::Action<>::FromLambda([this] { RefreshLabel(); }, this);
    // Removing first keeps a view from holding the callback twice.
    m_TextView->m_GeometryDirtyListeners = sr::Remove(m_TextView->m_GeometryDirtyListeners, m_LabelCallback);
    if (watch)
        m_TextView->m_GeometryDirtyListeners = sr::Combine(m_TextView->m_GeometryDirtyListeners, m_LabelCallback);
}

// Measures the full content, not the visible window, with zero extents so that no width limits it.
// Dividing by the glyph pixels per unit turns generator pixels into layout units.
float InputField::get_widthPreferred()
{
    if (!SedgeEngine::Object::op_Implicit(m_TextView))
        return 0.0f;
    const TextGenerationSettings settings = m_TextView->MakeGenerationSettings(Vector2 {0, 0});
    return m_TextView->get_layoutTextGenerator()->MeasureWidth(m_Content, settings) / m_TextView->get_glyphPixelsPerUnit();
}

float InputField::get_heightPreferred()
{
    if (!SedgeEngine::Object::op_Implicit(m_TextView))
        return 0.0f;
    const Rect rect = m_TextView->get_rectTransform()->get_rect();
    // The height depends on where lines wrap, so the view's present width is passed while the
    // height is left at 0.
    const TextGenerationSettings settings = m_TextView->MakeGenerationSettings(Vector2 {rect.m_Width, 0});
    return m_TextView->get_layoutTextGenerator()->MeasureHeight(m_Content, settings) / m_TextView->get_glyphPixelsPerUnit();
}

void InputField::set_emptyHint(Graphic* value)
{
    // Just the reference changes here. The hint is switched on or off by the next RefreshLabel or
    // EndEditing.
    PropertySetters::ChangeReference(m_EmptyHint, value);
}

// The field's own colour is used when m_UseCursorColor is set, and also when there is no view to
// take a tint from.
Color InputField::get_cursorColor()
{
    if (m_UseCursorColor || !SedgeEngine::Object::op_Implicit(m_TextView))
        return m_CursorColor;
    return m_TextView->get_tint();
}

void InputField::set_cursorColor(Color value)
{
    // An unchanged colour queues no rebuild.
    if (PropertySetters::ChangeColor(m_CursorColor, value))
        MarkGeometryDirty();
}

void InputField::set_highlightColor(Color value)
{
    if (PropertySetters::ChangeColor(m_HighlightColor, value))
        MarkGeometryDirty();
}

void InputField::set_blinkRate(float value)
{
    // Outside an edit the new rate is just stored, since ShowCursor starts the blinking when an
    // edit begins. A running Blink reads the rate again in each pass, so it needs no restart.
    if (PropertySetters::ChangeValue(m_BlinkRate, value) && m_Editing)
        StartBlinking();
}

void InputField::set_cursorWidth(int32_t value)
{
    if (PropertySetters::ChangeValue(m_CursorWidth, value))
        MarkGeometryDirty();
}

void InputField::set_onEditEnded(EditEndedEvent* value)
{
    PropertySetters::ChangeReference(m_OnEditEnded, value);
}

void InputField::set_onValueChanged(TextChangedEvent* value)
{
    PropertySetters::ChangeReference(m_OnTextChanged, value);
}

void InputField::set_charFilterHook(CharFilterHook* value)
{
    PropertySetters::ChangeReference(m_CharFilterHook, value);
}

// The stored limit is at least 0, and 0 means no limit. Text already in the field is not cut here:
// the limit is applied by SetContent, InsertAtCursor and SyncWithKeyboard when text comes in.
void InputField::set_maxLength(int32_t value)
{
    if (!PropertySetters::ChangeValue(m_MaxLength, std::max(0, value)))
        return;
    RefreshLabel();
    if (m_ScreenKeyboard != nullptr)
        m_ScreenKeyboard->set_characterLimit(value);
}

void InputField::set_preset(FieldPreset value)
{
    if (PropertySetters::ChangeValue(m_Preset, value))
        ApplyPreset();
}

// Moves the field to Manual when one of the settings a preset controls is changed directly. The
// setting survives, because ApplyPreset writes nothing for a preset value that has no row in its
// table.
void InputField::SetPresetQuietly(FieldPreset value)
{
    // A dependent setting changed by hand: the preset no longer describes the field.
    if (m_Preset != FieldPreset::Manual)
        set_preset(FieldPreset::Manual);
    (void)value;
}

void InputField::set_lineMode(LineMode value)
{
    if (!PropertySetters::ChangeValue(m_LineMode, value))
        return;
    // These three presets leave the line mode alone. The others force one line in ApplyPreset, so
    // choosing a line mode by hand means the field no longer follows them.
    if (m_Preset != FieldPreset::Plain && m_Preset != FieldPreset::AutoCorrected && m_Preset != FieldPreset::Manual)
        set_preset(FieldPreset::Manual);
    // Needed after the change, since the view's width mode is derived from the line mode.
    ApplyOverflowMode();
}

void InputField::set_entryMode(EntryMode value)
{
    if (PropertySetters::ChangeValue(m_EntryMode, value))
        SetPresetQuietly(FieldPreset::Manual);
}

void InputField::set_keyboardKind(int32_t value)
{
    if (PropertySetters::ChangeValue(m_KeyboardKind, value))
        SetPresetQuietly(FieldPreset::Manual);
}

void InputField::set_charFilter(CharFilter value)
{
    if (PropertySetters::ChangeValue(m_CharFilter, value))
        SetPresetQuietly(FieldPreset::Manual);
}

void InputField::set_maskCharacter(char16_t value)
{
    if (PropertySetters::ChangeValue(m_MaskCharacter, value))
        RefreshLabel();
}

// On the three listed platform codes the stored choice decides, elsewhere the answer is true.
// UpdateOverlay draws no cursor or highlight when this is false.
bool InputField::get_hidesNativeInputLine()
{
    const int32_t platform = PlatformCode();
    if (platform == 8 || platform == 11 || platform == 31)
        return m_HideNativeInputLine;
    return true;
}

void InputField::set_hidesNativeInputLine(bool value)
{
    PropertySetters::ChangeValue(m_HideNativeInputLine, value);
}

// Both ends go to the same place, so an existing selection is dropped.
void InputField::set_cursorIndex(int32_t value)
{
    set_anchorIndex(value);
    set_focusIndex(value);
}

// Ignored while a composition is pending, because the composition is shown at the anchor and must
// not move under the user. Otherwise the value is clamped: with 5 characters, 9 becomes 5 and -1
// becomes 0.
void InputField::set_anchorIndex(int32_t value)
{
    if (CompositionLength() == 0)
        m_AnchorIndex = std::clamp(value, 0, ContentLength());
}

void InputField::set_focusIndex(int32_t value)
{
    if (CompositionLength() == 0)
        m_FocusIndex = std::clamp(value, 0, ContentLength());
}

// --- platform -----------------------------------------------------------------------

System::String* InputField::PendingComposition()
{
    return Input::get_compositionString();
}

int32_t InputField::PlatformCode()
{
    return static_cast<int32_t>(Application::get_platform());
}

bool InputField::OnScreenKeyboardSupported()
{
    return TouchScreenKeyboard::get_isSupported();
}

// Length of the text an input method is still composing, or 0 when there is none. That text is not
// yet part of m_Content.
int32_t InputField::CompositionLength()
{
    System::String* composition = PendingComposition();
    return composition != nullptr ? composition->get_Length() : 0;
}

// Unlike set_anchorIndex this also works while a composition is pending. Clamping lets callers
// pass one step too far, such as -1 from MoveLeftward at the start.
void InputField::SetEffectiveAnchor(int32_t value)
{
    m_AnchorIndex = std::clamp(value, 0, ContentLength());
}

void InputField::SetEffectiveFocus(int32_t value)
{
    m_FocusIndex = std::clamp(value, 0, ContentLength());
}

std::u16string InputField::ContentText()
{
    return ToU16(m_Content);
}

// Swaps the string and nothing else. The caller has to bring the ends into range, push to the
// keyboard, raise the event and refresh the label as its case needs.
void InputField::ReplaceContent(const std::u16string& text)
{
    m_Content = FromU16(text);
}

// --- content -------------------------------------------------------------------------

void InputField::ApplyOverflowMode()
{
    if (SedgeEngine::Object::op_Implicit(m_TextView))
        m_TextView->set_widthOverflow(get_spansLines() ? 0 : 1);
}

// Copies a row of settings into the field, chosen by the number of the preset. It writes the
// members directly, because the setters would switch the preset to Manual.
void InputField::ApplyPreset()
{
    struct Row
    {
        bool setsLineMode;
        EntryMode entry;
        int32_t keyboard;
        CharFilter filter;
    };
    // The row order must match the numbers of FieldPreset. The first two rows leave the line mode
    // as it is, the other seven force one line.
    static const Row rows[] = {
        {false, EntryMode::Direct, 0, CharFilter::Off},
        {false, EntryMode::Corrected, 0, CharFilter::Off},
        {true, EntryMode::Direct, 4, CharFilter::WholeNumber},
        {true, EntryMode::Direct, 2, CharFilter::DecimalNumber},
        {true, EntryMode::Direct, 1, CharFilter::LettersAndDigits},
        {true, EntryMode::Direct, 6, CharFilter::PersonName},
        {true, EntryMode::Direct, 7, CharFilter::MailAddress},
        {true, EntryMode::Masked, 0, CharFilter::Off},
        {true, EntryMode::Masked, 4, CharFilter::WholeNumber},
    };
    const int32_t preset = static_cast<int32_t>(m_Preset);
    // A preset number of 9 or more has no row, so the current settings stay as they are.
    if (preset >= 0 && preset < static_cast<int32_t>(std::size(rows)))
    {
        const Row& row = rows[preset];
        if (row.setsLineMode)
            m_LineMode = LineMode::OneLine;
        m_EntryMode = row.entry;
        m_KeyboardKind = row.keyboard;
        m_CharFilter = row.filter;
    }
    ApplyOverflowMode();
}

// Replaces the whole content: it cleans the text, filters it or cuts it to the limit, updates the
// keyboard, pulls the ends into range, then raises the event if asked and refreshes the label.
// Assigning the text already held returns early, without an event.
void InputField::SetContent(System::String* value, bool notify)
{
    if (value != nullptr && m_Content != nullptr && System::String::CompareOrdinal(value, m_Content) == 0)
        return;
    // Null counts as empty text, so assigning it to an empty field changes nothing.
    if (value == nullptr && System::String::IsNullOrEmpty(m_Content) && m_Content != nullptr)
        return;
    std::u16string text = ToU16(value);
    auto removeAll = [&text](char16_t c) { text.erase(std::remove(text.begin(), text.end(), c), text.end()); };
    removeAll(kAlwaysRemoved);
    if (m_LineMode == LineMode::OneLine)
        for (char16_t c : kOneLineRemoved)
            removeAll(c);

    if (m_CharFilterHook != nullptr || m_CharFilter != CharFilter::Off)
    {
        // The text is rebuilt one character at a time, as if typed in order. The old content and
        // selection must be out of the way first, because FilterChar looks at both ends. With
        // "1-2" and WholeNumber the ends stand at 3, so the minus at index 1 is refused and "12"
        // results.
        m_Content = sr::EmptyString();
        const int32_t length = static_cast<int32_t>(text.size());
        m_AnchorIndex = length;
        m_FocusIndex = length;
        // The limit counts characters read, not characters kept. With a limit of 3, "a1b2" under
        // WholeNumber reads a, 1 and b, and keeps "1".
        const int32_t n = m_MaxLength > 0 ? std::min(length, m_MaxLength) : length;
        std::u16string built;
        for (int32_t i = 0; i < n; ++i)
        {
            System::String* soFar = FromU16(built);
            const int32_t index = static_cast<int32_t>(built.size());
            // A hook takes the place of the built-in filter, so the two do not both run. Either
            // may return another character, or 0 to drop this one.
            const char16_t result = m_CharFilterHook != nullptr ? m_CharFilterHook->Invoke(soFar, index, text[i])
                                                                : FilterChar(soFar, index, text[i]);
            if (result != 0)
                built.push_back(result);
        }
        ReplaceContent(built);
    }
    else
    {
        if (m_MaxLength > 0 && static_cast<int32_t>(text.size()) > m_MaxLength)
            text.resize(static_cast<size_t>(m_MaxLength));
        ReplaceContent(text);
    }

    if (m_ScreenKeyboard != nullptr)
        m_ScreenKeyboard->set_text(m_Content);
    const int32_t length = ContentLength();
    // When the anchor is past the end, both ends collapse onto the end. When just the focus is, it
    // alone is pulled back and the rest of the selection stays.
    if (length < m_AnchorIndex)
        m_AnchorIndex = m_FocusIndex = length;
    else if (length < m_FocusIndex)
        m_FocusIndex = length;
    // Listeners run before the label is refreshed, so the refresh shows whatever text they leave
    // in the field.
    if (notify)
        RaiseTextChanged();
    RefreshLabel();
}

// Decides whether a character may go in at an index of the given text. It returns the character,
// the same letter in another case, or 0 to drop it. A disabled field filters nothing.
char16_t InputField::FilterChar(System::String* textObject, int32_t index, char16_t ch)
{
    if (m_CharFilter == CharFilter::Off || !get_enabled())
        return ch;
    const std::u16string text = ToU16(textObject);
    const int32_t length = static_cast<int32_t>(text.size());
    auto at = [&text](int32_t i) { return text[static_cast<size_t>(i)]; };
    switch (m_CharFilter)
    {
    case CharFilter::WholeNumber:
    case CharFilter::DecimalNumber:
    {
        const bool startsWithMinus = length > 0 && at(0) == u'-';
        const int32_t anchor = EffectiveAnchor();
        const int32_t focus = EffectiveFocus();
        // True when the leading minus lies inside the selection and is about to be replaced by the
        // typed character.
        const bool minusSelected = startsWithMinus && ((anchor == 0 && focus > 0) || (focus == 0 && anchor > 0));
        // Nothing may go in front of a minus that stays. With "-5" and the cursor at 0, typing 3
        // is refused, as it would give "3-5". With the whole of "-5" selected it is accepted.
        if (index == 0 && startsWithMinus && !minusSelected)
            return 0;
        if (ch >= u'0' && ch <= u'9')
            return ch;
        if (ch == u'-' && (index == 0 || anchor == 0 || focus == 0))
            return ch;
        // One separator is allowed in the whole number, and dot and comma count as the same thing:
        // "1.5" refuses a further comma.
        if ((ch == u'.' || ch == u',') && m_CharFilter == CharFilter::DecimalNumber && !Contains(text, u'.') &&
            !Contains(text, u','))
            return ch;
        return 0;
    }
    case CharFilter::LettersAndDigits:
        if ((ch >= u'A' && ch <= u'Z') || (ch >= u'a' && ch <= u'z') || (ch >= u'0' && ch <= u'9'))
            return ch;
        return 0;
    // Puts a capital at the start of the text and after a space, and lowers capitals inside a
    // word. After an apostrophe the case stays as typed, so "anna o'Neil" becomes "Anna O'Neil"
    // and "McDONALD" becomes "Mcdonald".
    case CharFilter::PersonName:
    {
        const bool afterBreak = index > 0 && index <= length && (at(index - 1) == u' ' || at(index - 1) == kApostrophe);
        if (IsLetter(ch))
        {
            if (IsLower(ch) && (index == 0 || (index <= length && at(index - 1) == u' ')))
                return CaseOf(ch, true);
            if (IsUpper(ch) && index > 0 && !afterBreak)
                return CaseOf(ch, false);
            return ch;
        }
        // Looks at the character that will follow the new one. With the test for the one before,
        // it keeps two breaks from standing side by side when typing in the middle of a name.
        const bool beforeBreak = index >= 0 && index < length && (at(index) == u' ' || at(index) == kApostrophe);
        if (ch == u' ')
            return index == 0 || afterBreak || beforeBreak ? 0 : ch;
        if (ch == kApostrophe)
            return Contains(text, kApostrophe) || afterBreak || beforeBreak ? 0 : ch;
        return 0;
    }
    case CharFilter::MailAddress:
    {
        if ((ch >= u'A' && ch <= u'Z') || (ch >= u'a' && ch <= u'z') || (ch >= u'0' && ch <= u'9'))
            return ch;
        if (ch == u'@')
            return Contains(text, u'@') ? 0 : ch;
        if (std::u16string_view(kMailPunctuation).find(ch) != std::u16string_view::npos)
            return ch;
        if (ch == u'.')
        {
            // With no text there is no neighbour to look at, and the clamps below need at least
            // one character.
            if (length == 0)
                return ch;
            // The positions are clamped into the text, so typing at the end looks at the last
            // character. After "a." the index is 2 and both positions become 1, so a second dot is
            // dropped.
            const char16_t p = at(std::clamp(index, 0, length - 1));
            const char16_t q = at(std::clamp(index + 1, 0, length - 1));
            return p == u'.' || q == u'.' ? 0 : ch;
        }
        return 0;
    }
    default:
        return 0;
    }
}

// Tells whether a typed character can be shown. Tab and newline pass without asking the font. The
// rest need a view whose font has the character, and code 127, the delete character, is refused.
bool InputField::IsAcceptedChar(char16_t ch)
{
    if (ch == 127)
        return false;
    if (ch == u'\t' || ch == u'\n')
        return true;
    if (!SedgeEngine::Object::op_Implicit(m_TextView) || !SedgeEngine::Object::op_Implicit(m_TextView->get_font()))
        return false;
    return m_TextView->get_font()->HasCharacter(ch);
}

// --- editing --------------------------------------------------------------------------

void InputField::InsertChar(char16_t ch)
{
    // Halves of a surrogate pair are dropped, since one alone is not a character. Symbols that
    // take two UTF-16 units therefore cannot be entered this way.
    if (ch >= 0xD800 && ch <= 0xDFFF)
        return;
    if (m_ViewOnly || ContentLength() > kHardLengthLimit - 1)
        return;
    // When the on-screen keyboard holds the text itself, typing comes in through SyncWithKeyboard,
    // and inserting here as well would change the content from two sides.
    if (OnScreenKeyboardSupported() && !m_KeyboardEditsInPlace)
        return;
    // The lower end is where the character lands once a selection has been removed. The filter
    // still sees the content with the selection in it, which is why FilterChar checks for a
    // selected minus.
    const int32_t index = std::min(get_focusIndex(), get_anchorIndex());
    char16_t result = ch;
    if (m_CharFilterHook != nullptr)
        result = m_CharFilterHook->Invoke(m_Content, index, ch);
    else if (m_CharFilter != CharFilter::Off)
        result = FilterChar(m_Content, index, ch);
    if (result != 0)
        InsertAtCursor(result);
}

// Pastes through InsertChar, so the filter and the length limit act on the characters one by one
// and an accepted one raises its own change event. The label is left to the caller.
void InputField::InsertText(System::String* text)
{
    if (m_ViewOnly || (OnScreenKeyboardSupported() && !m_KeyboardEditsInPlace) || text == nullptr)
        return;
    for (int32_t i = 0; i < text->get_Length(); ++i)
    {
        const char16_t c = text->get_Chars(i);
        // Control characters below the space are skipped, apart from tab and the two line-break
        // characters.
        if (c >= u' ' || c == u'\t' || c == u'\n' || c == u'\r')
            InsertChar(c);
    }
}

void InputField::InsertAtCursor(char16_t ch)
{
    if (m_ViewOnly)
        return;
    // The selection goes first, so the space it frees counts towards the limit. In a full field of
    // 5 with 2 characters selected, 3 remain and the new one fits.
    DeleteSelection();
    if (m_MaxLength > 0 && ContentLength() >= m_MaxLength)
        return;
    std::u16string text = ContentText();
    const size_t at = static_cast<size_t>(std::clamp(m_AnchorIndex, 0, static_cast<int32_t>(text.size())));
    text.insert(at, 1, ch);
    ReplaceContent(text);
    // Both ends move behind the new character: inserted at 2, the cursor stands at 3.
    const int32_t next = EffectiveAnchor() + 1;
    SetEffectiveAnchor(next);
    SetEffectiveFocus(next);
    PushToKeyboard();
    RaiseTextChanged();
}

// Sends the content to the keyboard when that keyboard edits in place, or when the platform
// reports no keyboard support. In the remaining case SyncWithKeyboard keeps the two texts equal.
void InputField::PushToKeyboard()
{
    if (m_ScreenKeyboard != nullptr && (!OnScreenKeyboardSupported() || m_KeyboardEditsInPlace))
        m_ScreenKeyboard->set_text(m_Content);
}

// Removes the text between the ends and raises no event, so callers notify once for the whole
// edit. With "abcdef", anchor 4 and focus 1, characters 1 to 3 go and "aef" remains with both ends
// at 1.
void InputField::DeleteSelection()
{
    if (m_ViewOnly || !get_selectionExists())
        return;
    // The effective ends include a pending composition that the content does not
    // hold yet: clamp them so a cut never reaches past the text.
    std::u16string text = ContentText();
    const int32_t length = static_cast<int32_t>(text.size());
    const int32_t a = EffectiveAnchor();
    const int32_t f = EffectiveFocus();
    const int32_t lo = std::clamp(std::min(a, f), 0, length);
    const int32_t hi = std::clamp(std::max(a, f), 0, length);
    text.erase(static_cast<size_t>(lo), static_cast<size_t>(hi - lo));
    ReplaceContent(text);
    // The higher end is moved onto the lower one, which still points at the same place in the
    // shortened text.
    if (a < f)
        SetEffectiveFocus(a);
    else
        SetEffectiveAnchor(f);
}

// Removes the selection if there is one, otherwise the character before the cursor. At the start
// of the text it returns early, so listeners are not told of a change that did not happen.
void InputField::DeleteBackward()
{
    if (m_ViewOnly)
        return;
    if (get_selectionExists())
        DeleteSelection();
    else
    {
        std::u16string text = ContentText();
        // A pending composition lengthens the effective anchor past what the content holds.
        const int32_t anchor = std::min(EffectiveAnchor(), static_cast<int32_t>(text.size()));
        if (anchor <= 0)
            return;
        // With "abc" and the cursor at 2 this removes b at index 1, and both ends then move to 1.
        text.erase(static_cast<size_t>(anchor - 1), 1);
        ReplaceContent(text);
        SetEffectiveAnchor(anchor - 1);
        SetEffectiveFocus(anchor - 1);
    }
    PushToKeyboard();
    RaiseTextChanged();
    RefreshLabel();
}

// Removes the selection if there is one, otherwise the character behind the cursor. The ends stay
// where they are in that case, since the text before them is unchanged.
void InputField::DeleteForward()
{
    if (m_ViewOnly)
        return;
    if (get_selectionExists())
        DeleteSelection();
    else
    {
        const int32_t anchor = EffectiveAnchor();
        std::u16string text = ContentText();
        if (anchor < 0 || anchor >= static_cast<int32_t>(text.size()))
            return;
        text.erase(static_cast<size_t>(anchor), 1);
        ReplaceContent(text);
    }
    PushToKeyboard();
    RaiseTextChanged();
    RefreshLabel();
}

// The anchor goes to the end and the focus to 0. RefreshLabel fits the window around the focus, so
// the start of a long text stays in view.
void InputField::SelectEverything()
{
    m_AnchorIndex = std::max(0, ContentLength());
    m_FocusIndex = 0;
}

System::String* InputField::SelectedText()
{
    if (!get_selectionExists())
        return sr::EmptyString();
    // The effective ends may lie past the content while a composition is pending, and Substring
    // needs a range inside the string.
    const int32_t length = ContentLength();
    const int32_t lo = std::clamp(std::min(EffectiveAnchor(), EffectiveFocus()), 0, length);
    const int32_t hi = std::clamp(std::max(EffectiveAnchor(), EffectiveFocus()), 0, length);
    return m_Content->Substring(lo, hi - lo);
}

// With extend the anchor stays put and the selection grows or shrinks to the end of the text.
// Without it both ends go there and no selection is left.
void InputField::MoveToEnd(bool extend)
{
    const int32_t target = std::max(0, ContentLength());
    if (extend)
        SetEffectiveFocus(target);
    else
    {
        SetEffectiveAnchor(target);
        SetEffectiveFocus(EffectiveAnchor());
    }
    RefreshLabel();
}

void InputField::MoveToStart(bool extend)
{
    if (extend)
        SetEffectiveFocus(0);
    else
    {
        SetEffectiveAnchor(0);
        SetEffectiveFocus(EffectiveAnchor());
    }
    RefreshLabel();
}

// Moves the focus one character or one word to the left. Without extend the anchor follows. The
// label is not refreshed here, unlike in MoveToStart, so the caller does that.
void InputField::MoveLeftward(bool extend, bool byWord)
{
    // With a selection the first press just drops it and puts the cursor at its left end, without
    // a further step.
    if (get_selectionExists() && !extend)
    {
        const int32_t lo = std::min(EffectiveAnchor(), EffectiveFocus());
        SetEffectiveAnchor(lo);
        SetEffectiveFocus(lo);
        return;
    }
    const int32_t target = byWord ? PreviousWordStart() : EffectiveFocus() - 1;
    if (!extend)
        SetEffectiveAnchor(target);
    SetEffectiveFocus(target);
}

// Mirror of MoveLeftward: a selection collapses to its right end, otherwise the focus goes one
// step right, and the clamp in the setters stops it at the end.
void InputField::MoveRightward(bool extend, bool byWord)
{
    if (get_selectionExists() && !extend)
    {
        const int32_t hi = std::max(EffectiveAnchor(), EffectiveFocus());
        SetEffectiveAnchor(hi);
        SetEffectiveFocus(hi);
        return;
    }
    const int32_t target = byWord ? NextWordStart() : EffectiveFocus() + 1;
    if (!extend)
        SetEffectiveAnchor(target);
    SetEffectiveFocus(target);
}

// Returns the index behind the next separator, or the length of the text. In "one two" from 0 the
// space at 3 is found and the result is 4. From 4 no separator follows and the result is 7.
int32_t InputField::NextWordStart()
{
    const int32_t length = ContentLength();
    const int32_t from = EffectiveFocus() + 1;
    if (from >= length)
        return length;
    for (int32_t i = std::max(0, from); i < length; ++i)
        for (int32_t s = 0; s < static_cast<int32_t>(s_WordSeparators->m_Length); ++s)
            if (m_Content->get_Chars(i) == (*s_WordSeparators)[s])
                return i + 1;
    return length;
}

int32_t InputField::PreviousWordStart()
{
    // Starts two characters back to step over a separator directly before the cursor. In "one two"
    // from 4 the search begins at 2, misses the space at 3 and returns 0. From 7 it begins at 5
    // and returns 4.
    const int32_t from = EffectiveFocus() - 2;
    if (from < 0)
        return 0;
    for (int32_t i = std::min(from, ContentLength() - 1); i >= 0; --i)
        for (int32_t s = 0; s < static_cast<int32_t>(s_WordSeparators->m_Length); ++s)
            if (m_Content->get_Chars(i) == (*s_WordSeparators)[s])
                return i + 1;
    return 0;
}

// --- keys -----------------------------------------------------------------------------

bool InputField::CommandHeld(Event* event)
{
    const int32_t modifiers = static_cast<int32_t>(event->get_modifiers());
    const int32_t command = SystemInfo::get_operatingSystemFamily() == kMacOSFamily ? kModCommand : kModControl;
    return (modifiers & command) != 0 && (modifiers & (kModShift | kModAlt)) == 0;
}

// Applies one key press and tells the caller whether the edit goes on. Editing keys and shortcuts
// return from the switch, and the rest fall through to the code that inserts the event's
// character.
KeyOutcome InputField::HandleKey(Event* event)
{
    const int32_t modifiers = static_cast<int32_t>(event->get_modifiers());
    const bool shift = (modifiers & kModShift) != 0;
    const int32_t commandBit = SystemInfo::get_operatingSystemFamily() == kMacOSFamily ? kModCommand : kModControl;
    // Shift is allowed here, unlike in commandOnly, so that the shortcut key with Shift and an
    // arrow selects by word.
    const bool command = (modifiers & commandBit) != 0;
    const bool commandOnly = CommandHeld(event);
    const int32_t key = static_cast<int32_t>(event->get_keyCode());
    // A masked field puts an empty string on the clipboard, so its real text does not leave the
    // field. Copy and cut share this.
    auto copyOut = [this] {
        GUIUtility::set_systemCopyBuffer(m_EntryMode == EntryMode::Masked ? sr::EmptyString() : SelectedText());
    };
    switch (key)
    {
    case kKeyBackspace:
        DeleteBackward();
        return KeyOutcome::KeepEditing;
    case kKeyDelete:
        DeleteForward();
        return KeyOutcome::KeepEditing;
    case kKeyHome:
        MoveToStart(shift);
        return KeyOutcome::KeepEditing;
    case kKeyEnd:
        MoveToEnd(shift);
        return KeyOutcome::KeepEditing;
    case kKeyA:
        if (commandOnly)
        {
            SelectEverything();
            return KeyOutcome::KeepEditing;
        }
        // Without the shortcut key this is an ordinary letter and is inserted below.
        break;
    case kKeyC:
        if (commandOnly)
        {
            copyOut();
            return KeyOutcome::KeepEditing;
        }
        break;
    case kKeyV:
        if (commandOnly)
        {
            InsertText(GUIUtility::get_systemCopyBuffer());
            RefreshLabel();
            return KeyOutcome::KeepEditing;
        }
        break;
    case kKeyX:
        if (commandOnly)
        {
            copyOut();
            // DeleteSelection changes just the content and the ends, so the cut pushes to the
            // keyboard, raises the event and refreshes the label itself.
            DeleteSelection();
            PushToKeyboard();
            RaiseTextChanged();
            RefreshLabel();
            return KeyOutcome::KeepEditing;
        }
        break;
    case kKeyLeft:
        MoveLeftward(shift, command);
        return KeyOutcome::KeepEditing;
    case kKeyRight:
        MoveRightward(shift, command);
        return KeyOutcome::KeepEditing;
    case kKeyUp:
        MoveUpward(shift, true);
        return KeyOutcome::KeepEditing;
    case kKeyDown:
        MoveDownward(shift, true);
        return KeyOutcome::KeepEditing;
    case kKeyReturn:
    case kKeyPadEnter:
        // Enter ends the edit unless the field takes line breaks. In that mode it goes on to the
        // character code below, which inserts a newline.
        if (m_LineMode != LineMode::MultiLineBreaks)
            return KeyOutcome::StopEditing;
        break;
    case kKeyEscape:
        // EndEditing sees this flag and puts back the text from before the edit.
        m_Cancelled = true;
        return KeyOutcome::StopEditing;
    default:
        break;
    }

    char16_t c = event->get_character();
    // A one-line field ignores tab and line breaks, but the edit goes on.
    if (m_LineMode == LineMode::OneLine && (c == u'\t' || c == u'\n' || c == u'\r'))
        return KeyOutcome::KeepEditing;
    // Carriage return and code 3 both stand for Enter here, so the content gets one kind of line
    // break.
    if (c == u'\r' || c == 3)
        c = u'\n';
    if (IsAcceptedChar(c))
        InsertChar(c);
    // A key that yields no character may still have changed the composition, which RefreshLabel
    // shows at the anchor.
    if (c == 0 && CompositionLength() > 0)
        RefreshLabel();
    return KeyOutcome::KeepEditing;
}

// --- events and focus ------------------------------------------------------------------

void InputField::RaiseTextChanged()
{
    UISystemProfilerApi::AddMarker(sr::Str("InputField.value"), this);
    if (m_OnTextChanged != nullptr)
        m_OnTextChanged->Invoke(m_Content);
}

// Called by EndEditing after a cancelled edit has been undone, so listeners receive the text the
// field really holds.
void InputField::RaiseEditEnded()
{
    UISystemProfilerApi::AddMarker(sr::Str("InputField.onSubmit"), this);
    if (m_OnEditEnded != nullptr)
        m_OnEditEnded->Invoke(m_Content);
}

// Brings the view in line with the content. It adds the pending composition, masks the text if
// needed, switches the hint, lays out the whole text and hands the view the window that fits. The
// content itself is not changed.
void InputField::RefreshLabel()
{
    if (!SedgeEngine::Object::op_Implicit(m_TextView) || !SedgeEngine::Object::op_Implicit(m_TextView->get_font()) ||
        m_InLabelUpdate)
        return;
    // Setting the view's text below can mark its geometry dirty, and that calls this method again
    // through the callback from WatchTextView. The flag ends such a nested call at once.
    m_InLabelUpdate = true;
    std::u16string full = ContentText();
    const std::u16string composition = ToU16(PendingComposition());
    if (!composition.empty())
        full.insert(static_cast<size_t>(std::clamp(m_AnchorIndex, 0, static_cast<int32_t>(full.size()))), composition);
    std::u16string shown = full;
    // One mask character stands for each UTF-16 unit, so indexes into the masked text match those
    // of the content. The composition is already inserted and gets masked too.
    if (m_EntryMode == EntryMode::Masked)
        shown.assign(full.size(), m_MaskCharacter);
    const bool empty = full.empty();
    // The test includes the composition, so the hint disappears as soon as an input method starts
    // composing.
    if (SedgeEngine::Object::op_Implicit(m_EmptyHint))
        m_EmptyHint->set_enabled(empty);
    // Outside an edit the window starts again from the beginning, so the field shows the start of
    // its text and not the part last scrolled to.
    if (!m_Editing)
    {
        m_WindowStart = 0;
        m_WindowEnd = ContentLength();
    }
    if (!empty)
    {
        const Rect rect = m_TextView->get_rectTransform()->get_rect();
        TextGenerationSettings settings = m_TextView->MakeGenerationSettings(Vector2 {rect.m_Width, rect.m_Height});
        // Characters outside the rectangle have to be laid out as well, because FitWindowToCursor
        // needs their widths and lines to decide how far to scroll.
        settings.generateOutOfBounds = true;
        if (m_WorkGenerator == nullptr)
            m_WorkGenerator = sr::New<TextGenerator>();
        m_WorkGenerator->PopulateAndReport(FromU16(shown), settings, get_gameObject());
        FitWindowToCursor(EffectiveFocus());
        const int32_t length = static_cast<int32_t>(shown.size());
        // The window may date from a longer text, so both ends are clamped before the cut. Start 3
        // and end 8 give the view 5 characters.
        const int32_t start = std::clamp(m_WindowStart, 0, length);
        const int32_t end = std::clamp(std::min(m_WindowEnd, length), start, length);
        shown = shown.substr(static_cast<size_t>(start), static_cast<size_t>(end - start));
        ShowCursor();
    }
    m_TextView->set_content(FromU16(shown));
    MarkGeometryDirty();
    m_InLabelUpdate = false;
}

// Moves the window from m_WindowStart to m_WindowEnd so that it contains the given position and
// fills the view's rectangle. It scrolls as little as it can: by characters in a one-line field,
// by whole lines otherwise. It relies on m_WorkGenerator holding the layout of the full text.
void InputField::FitWindowToCursor(int32_t pos)
{
    TextGenerator* g = m_WorkGenerator;
    if (g == nullptr || g->get_lineCount() == 0)
        return;
    const Rect extents = g->get_rectExtents();
    TextGenerator::CharacterList* characters = g->get_characters();
    auto width = [characters](int32_t i) {
        return i >= 0 && i < characters->get_Count() ? characters->get_Item(i).charWidth : 0.0f;
    };
    if (!get_spansLines())
    {
        const int32_t visible = g->get_visibleCharacterCount();
        if (m_WindowEnd > visible)
            m_WindowEnd = visible;
        float sum = 0.0f;
        // The cursor is past the right edge, or on it in a scrolled field. The window is made to
        // end there and grows to the left. With width 50, characters of 10 and position 12,
        // characters 11 down to 7 fit, so the window is 7 to 12.
        if (pos > m_WindowEnd || (pos == m_WindowEnd && m_WindowStart > 0))
        {
            m_WindowEnd = pos;
            int32_t start = pos;
            for (int32_t i = pos - 1; i >= 0; --i)
            {
                if (sum + width(i) > extents.m_Width)
                    break;
                sum += width(i);
                start = i;
            }
            m_WindowStart = start;
        }
        else
        {
            // Left of the window the start jumps to the cursor, inside it the start stays. The end
            // is then measured anew from the start, since the text may have changed.
            if (pos < m_WindowStart)
                m_WindowStart = pos;
            m_WindowEnd = m_WindowStart;
        }
        // Fills the room left on the right. The sum carries on from the loop above, so a window
        // that reached the start of the text does not count its width from zero again.
        while (m_WindowEnd < visible)
        {
            sum += width(m_WindowEnd);
            if (sum > extents.m_Width)
                break;
            ++m_WindowEnd;
        }
        return;
    }

    TextGenerator::LineList* lines = g->get_lines();
    const int32_t count = lines->get_Count();
    // Line positions fall from top to bottom, so a height is an upper line's top minus a lower
    // line's bottom.
    auto top = [lines](int32_t l) { return lines->get_Item(l).topY; };
    // The last line's inter-line space is not counted.
    auto bottom = [lines, count](int32_t l) {
        const UILineInfo line = lines->get_Item(l);
        return line.topY - static_cast<float>(line.height) + (l == count - 1 ? line.leading : 0.0f);
    };
    const int32_t c = LineOfIndex(pos, g);
    if (pos > m_WindowEnd)
    {
        m_WindowEnd = LineEndIndex(g, c);
        const float b = bottom(c);
        int32_t s = c;
        while (s > 0 && top(s - 1) - b <= extents.m_Height)
            --s;
        m_WindowStart = LineStartIndex(g, s);
        return;
    }
    if (pos < m_WindowStart)
        m_WindowStart = LineStartIndex(g, c);
    int32_t s = LineOfIndex(m_WindowStart, g);
    int32_t e = s;
    const float t = top(s);
    float b = bottom(e);
    // Adds lines below the first one while they fit. When one does not, b keeps that line's
    // bottom, which also limits the loop after this one.
    while (e < count - 1)
    {
        b = bottom(e + 1);
        if (t - b > extents.m_Height)
            break;
        ++e;
    }
    m_WindowEnd = LineEndIndex(g, e);
    // If the last line was reached with room to spare, lines are added above, so the view is not
    // left partly empty after text at the end was removed.
    while (s > 0 && top(s - 1) - b <= extents.m_Height)
        --s;
    m_WindowStart = LineStartIndex(g, s);
}

// Finds the last line that starts at or before the index. With line starts 0, 6 and 12, index 5
// gives 0, index 6 gives 1 and index 20 gives 2. Without lines the result is 0.
int32_t InputField::LineOfIndex(int32_t index, TextGenerator* generator)
{
    TextGenerator::LineList* lines = generator->get_lines();
    const int32_t count = lines->get_Count();
    for (int32_t l = 0; l < count - 1; ++l)
        if (lines->get_Item(l + 1).startCharIdx > index)
            return l;
    return std::max(0, count - 1);
}

int32_t InputField::LineStartIndex(TextGenerator* generator, int32_t line)
{
    TextGenerator::LineList* lines = generator->get_lines();
    if (lines->get_Count() == 0)
        return 0;
    // The line is clamped, so a number past the last line gives the start of the last one.
    return lines->get_Item(std::clamp(line, 0, lines->get_Count() - 1)).startCharIdx;
}

int32_t InputField::LineEndIndex(TextGenerator* generator, int32_t line)
{
    TextGenerator::LineList* lines = generator->get_lines();
    line = std::max(0, line);
    if (line + 1 < lines->get_Count())
        return lines->get_Item(line + 1).startCharIdx - 1;
    return generator->get_visibleCharacterCount();
}

// Finds the place in the line above that lies under the same horizontal position. From the first
// line it goes to 0 or stays, depending on toFirst.
int32_t InputField::IndexOneLineUp(int32_t index, bool toFirst)
{
    TextGenerator* g = m_WorkGenerator;
    if (g == nullptr || index >= g->get_characters()->get_Count())
        return 0;
    TextGenerator::CharacterList* characters = g->get_characters();
    const float x = characters->get_Item(index).cursorPos.x;
    const int32_t l = LineOfIndex(index, g);
    if (l <= 0)
        return toFirst ? 0 : index;
    const int32_t lineStart = LineStartIndex(g, l);
    // Takes the first character at or right of the old position. If the line above is shorter, the
    // cursor goes to that line's last index.
    for (int32_t j = LineStartIndex(g, l - 1); j <= lineStart - 2; ++j)
        if (characters->get_Item(j).cursorPos.x >= x)
            return j;
    return lineStart - 1;
}

// Mirror of IndexOneLineUp. From the last line it goes to the end of the content or stays,
// depending on toLast, and an index past the laid-out characters also gives the end.
int32_t InputField::IndexOneLineDown(int32_t index, bool toLast)
{
    TextGenerator* g = m_WorkGenerator;
    if (g == nullptr || index >= g->get_visibleCharacterCount())
        return ContentLength();
    TextGenerator::CharacterList* characters = g->get_characters();
    const float x = characters->get_Item(index).cursorPos.x;
    const int32_t l = LineOfIndex(index, g);
    if (l + 1 >= g->get_lines()->get_Count())
        return toLast ? ContentLength() : index;
    const int32_t end = LineEndIndex(g, l + 1);
    for (int32_t j = LineStartIndex(g, l + 1); j <= end - 1 && j < characters->get_Count(); ++j)
        if (characters->get_Item(j).cursorPos.x >= x)
            return j;
    return end;
}

// Unlike MoveLeftward, a selection is first collapsed to its lower end and the move still follows.
// In a one-line field the target is the start of the text.
void InputField::MoveUpward(bool extend, bool toFirst)
{
    if (get_selectionExists() && !extend)
    {
        const int32_t lo = std::min(EffectiveAnchor(), EffectiveFocus());
        SetEffectiveAnchor(lo);
        SetEffectiveFocus(lo);
    }
    const int32_t target = get_spansLines() ? IndexOneLineUp(EffectiveFocus(), toFirst) : 0;
    if (!extend)
        SetEffectiveAnchor(target);
    SetEffectiveFocus(target);
}

// Collapses a selection to its higher end and then moves a line down. In a one-line field the
// target is the end of the text.
void InputField::MoveDownward(bool extend, bool toLast)
{
    if (get_selectionExists() && !extend)
    {
        const int32_t hi = std::max(EffectiveAnchor(), EffectiveFocus());
        SetEffectiveAnchor(hi);
        SetEffectiveFocus(hi);
    }
    const int32_t target = get_spansLines() ? IndexOneLineDown(EffectiveFocus(), toLast) : ContentLength();
    if (!extend)
        SetEffectiveAnchor(target);
    SetEffectiveFocus(target);
}

// --- caret and highlight ---------------------------------------------------------------

void InputField::MarkGeometryDirty()
{
    CanvasRebuildRegistry::QueueGraphicRebuild(this);
}

// Starts the blink cycle afresh, so the cursor is lit right after an edit or a move and does not
// vanish while the user types.
void InputField::ShowCursor()
{
    if (!m_Editing)
        return;
    m_CursorShown = true;
    m_BlinkEpoch = Time::get_unscaledTime();
    StartBlinking();
}

void InputField::StartBlinking()
{
    if (!m_Editing)
        return;
    if (m_BlinkRate > 0.0f)
    {
        // A routine that is already running is left alone, so there is one at a time. It picks up
        // the new epoch by itself.
        if (m_BlinkRoutine == nullptr)
            m_BlinkRoutine = StartCoroutine(static_cast<System::Collections::IEnumerator*>(Blink(this)));
    }
    else
        m_CursorShown = true;
}

// Switches the cursor on and off until the edit ends or the rate drops to 0. The field is a
// parameter because the method is static.
SR_ITERATOR_METHOD sr::Iterator InputField::Blink(InputField* field)
{
    field->m_CursorShown = true;
    co_yield nullptr;
    while (field->m_Editing && field->m_BlinkRate > 0.0f)
    {
        const float period = 1.0f / field->m_BlinkRate;
        // Lit in the first half of the period, counted from the epoch. At rate 0.85 the period is
        // about 1.18 seconds, so the cursor shows for about 0.59 seconds and is hidden as long.
        const bool visible = std::fmod(Time::get_unscaledTime() - field->m_BlinkEpoch, period) < period * 0.5f;
        if (visible != field->m_CursorShown)
        {
            field->m_CursorShown = visible;
            // A highlight does not blink, so with a selection the state changes without a redraw.
            if (!field->get_selectionExists())
                field->MarkGeometryDirty();
        }
        co_yield nullptr;
    }
    // Clearing the handle lets StartBlinking start a new routine for the next edit.
    field->m_BlinkRoutine = nullptr;
}

void InputField::PerformRebuild(RebuildStage stage)
{
    if (stage == RebuildStage::RenderLate)
        UpdateOverlay();
}

// Creates the overlay object the first time it is needed, then fills its mesh and gives it to the
// renderer. The mesh is checked by itself because OnDisable destroys it but keeps the object.
void InputField::UpdateOverlay()
{
    if (!get_hidesNativeInputLine())
        return;
    if (!SedgeEngine::Object::op_Implicit(m_OverlayRenderer) && SedgeEngine::Object::op_Implicit(m_TextView))
    {
        auto* types = sr::Array<System::Type*>::New(2);
        (*types)[0] = sr::TypeObjectOf(sr::ClassOf<RectTransform>());
        (*types)[1] = sr::TypeObjectOf(sr::ClassOf<CanvasRenderer>());
        auto* overlay = sr::New<GameObject>(
            System::String::Concat(get_gameObject()->get_name(), sr::Str(kOverlaySuffix)), types);
        overlay->set_hideFlags(static_cast<HideFlags>(kOverlayHideFlags));
        // The overlay becomes a sibling of the view, so AlignOverlay can copy local values from
        // one to the other. As first sibling it is drawn before the view, and the highlight lies
        // behind the text.
        overlay->get_transform()->SetParent(m_TextView->get_transform()->get_parent(), true);
        overlay->get_transform()->SetAsFirstSibling();
        overlay->set_layer(get_gameObject()->get_layer());
        m_CursorRect = static_cast<RectTransform*>(overlay->get_transform());
        m_OverlayRenderer = static_cast<CanvasRenderer*>(overlay->GetComponent(sr::TypeObjectOf(sr::ClassOf<CanvasRenderer>())));
        RefreshOverlayMaterial();
        auto* element = static_cast<LayoutElement*>(overlay->AddComponent(sr::TypeObjectOf(sr::ClassOf<LayoutElement>())));
        // Without this a layout group on the shared parent would give the overlay a place of its
        // own.
        if (element != nullptr)
            element->set_excludedFromLayout(true);
        AlignOverlay();
    }
    if (!SedgeEngine::Object::op_Implicit(m_OverlayRenderer))
        return;
    if (!SedgeEngine::Object::op_Implicit(m_OverlayMesh))
    {
        m_OverlayMesh = sr::New<Mesh>(ScriptConstruct {});
        m_OverlayMesh->set_hideFlags(HideFlags::HideAndDontSave);
    }
    FillOverlayMesh(m_OverlayMesh);
    m_OverlayRenderer->SetMesh(m_OverlayMesh);
}

// Outside an edit nothing is added, so the mesh becomes empty and an old cursor or highlight
// disappears. During an edit it holds either the cursor or the highlight.
void InputField::FillOverlayMesh(Mesh* mesh)
{
    auto* builder = sr::New<VertexHelper>();
    if (m_Editing)
    {
        const Vector2 roundingOffset = m_TextView->SnapPointToPixels(Vector2 {0, 0});
        if (!get_selectionExists())
            BuildCursorQuad(builder, roundingOffset);
        else
            BuildHighlight(builder, roundingOffset);
    }
    builder->CopyToMesh(mesh);
    builder->Dispose();
}

// Builds one upright quad at the anchor, as wide as m_CursorWidth and as tall as the line. It adds
// nothing while the blink has the cursor hidden.
void InputField::BuildCursorQuad(VertexHelper* builder, Vector2 roundingOffset)
{
    if (!m_CursorShown)
        return;
    // The four vertices are kept between calls. Just their colour and position change later, so
    // the other values are set once here.
    if (m_CursorQuad == nullptr)
    {
        m_CursorQuad = sr::Array<UIVertex>::New(4);
        for (UIVertex& v : *m_CursorQuad)
            v = UIVertex {Vector3 {0, 0, 0}, Vector3 {0, 0, -1}, Vector4 {1, 0, 0, -1}, Color32 {255, 255, 255, 255},
                Vector2 {0, 0}, Vector2 {0, 0}, Vector2 {0, 0}, Vector2 {0, 0}};
    }
    const float w = static_cast<float>(m_CursorWidth);
    // The view holds just the window, so the index is shifted: anchor 9 with the window starting
    // at 7 is character 2 of the view.
    const int32_t k = std::max(0, EffectiveAnchor() - m_WindowStart);
    TextGenerator* g = m_TextView->get_meshTextGenerator();
    if (g == nullptr || g->get_lineCount() == 0)
        return;
    const float unit = m_TextView->get_glyphPixelsPerUnit();
    TextGenerator::CharacterList* characters = g->get_characters();
    float x = k < characters->get_Count() ? characters->get_Item(k).cursorPos.x : 0.0f;
    x /= unit;
    const Rect rect = m_TextView->get_rectTransform()->get_rect();
    // Keeps the cursor from going past the right edge of the view, for instance behind trailing
    // spaces.
    x = std::min(x, rect.m_XMin + rect.m_Width);
    const UILineInfo line = g->get_lines()->get_Item(LineOfIndex(k, g));
    const float y = line.topY / unit;
    const float h = static_cast<float>(line.height) / unit;
    const Color32 colour = Color32::op_Implicit(get_cursorColor());
    const Vector2 corners[4] = {{x, y - h}, {x + w, y - h}, {x + w, y}, {x, y}};
    for (int32_t i = 0; i < 4; ++i)
    {
        UIVertex& v = (*m_CursorQuad)[i];
        v.color = colour;
        v.position = Vector3 {corners[i].x + roundingOffset.x, corners[i].y + roundingOffset.y, 0};
    }
    builder->PushQuad(m_CursorQuad);
    Input::set_compositionCursorPos(Vector2 {x, static_cast<float>(Screen::get_height()) - y});
}

// Adds one quad for each line the selection touches. Indexes are shifted by the window start, and
// a part of the selection before the window is cut off at 0.
void InputField::BuildHighlight(VertexHelper* builder, Vector2 roundingOffset)
{
    const int32_t a = std::max(0, EffectiveAnchor() - m_WindowStart);
    const int32_t f = std::max(0, EffectiveFocus() - m_WindowStart);
    int32_t start = std::min(a, f);
    // The index of the last selected character, so it is inclusive: ends 2 and 9 select characters
    // 2 to 8.
    const int32_t last = std::max(a, f) - 1;
    TextGenerator* g = m_TextView->get_meshTextGenerator();
    if (g == nullptr || g->get_lineCount() == 0)
        return;
    const float unit = m_TextView->get_glyphPixelsPerUnit();
    const Color32 colour = Color32::op_Implicit(m_HighlightColor);
    const Rect rect = m_TextView->get_rectTransform()->get_rect();
    const float rightEdge = rect.m_XMin + rect.m_Width;
    TextGenerator::CharacterList* characters = g->get_characters();
    TextGenerator::LineList* lines = g->get_lines();
    int32_t l = LineOfIndex(start, g);
    int32_t lineEnd = LineEndIndex(g, l);
    for (int32_t i = start; i <= last && i < characters->get_Count(); ++i)
    {
        // A quad is closed at the end of a line or of the selection. With lines starting at 0 and
        // 6 and characters 2 to 8 selected, the quads cover 2 to 5 and 6 to 8.
        if (i != lineEnd && i != last)
            continue;
        const UILineInfo line = lines->get_Item(std::clamp(l, 0, lines->get_Count() - 1));
        const float left = characters->get_Item(start).cursorPos.x / unit;
        const float top = line.topY / unit;
        float right = (characters->get_Item(i).cursorPos.x + characters->get_Item(i).charWidth) / unit;
        const float bottom = top - static_cast<float>(line.height) / unit;
        // Characters the generator did not place have no position.
        if (right > rightEdge || right < rect.m_XMin)
            right = rightEdge;
        const int32_t n = builder->get_vertexCount();
        const Vector2 corners[4] = {{left, bottom}, {right, bottom}, {right, top}, {left, top}};
        for (const Vector2& c : corners)
            builder->PushVertex(Vector3 {c.x + roundingOffset.x, c.y + roundingOffset.y, 0}, colour, Vector2 {0, 0});
        // Two triangles share the diagonal from corner n to corner n + 2, so four vertices are
        // enough for a quad.
        builder->PushTriangle(n, n + 1, n + 2);
        builder->PushTriangle(n + 2, n + 3, n);
        start = i + 1;
        ++l;
        lineEnd = LineEndIndex(g, l);
    }
}

// Sends the default material through the material filters on the text view, so that effects such
// as masking act on the overlay as they do on the text. The white texture leaves the vertex
// colours as they are.
void InputField::RefreshOverlayMaterial()
{
    if (!SedgeEngine::Object::op_Implicit(m_TextView) || !SedgeEngine::Object::op_Implicit(m_OverlayRenderer))
        return;
    Material* material = Graphic::SharedDefaultMaterial();
    // The list is borrowed and has to be given back below, after its last use.
    List<Component*>* components = EventSystems::EventDispatch::TakeComponentList();
    m_TextView->GetComponents(sr::TypeObjectOf(sr::ClassOf<Component>()), components);
    for (int32_t i = 0; i < components->get_Count(); ++i)
        if (auto* filter = dynamic_cast<IMaterialFilter*>(components->get_Item(i)))
            material = filter->FilterMaterial(material);
    EventSystems::EventDispatch::GiveBack(components);
    m_OverlayRenderer->SetMaterial(material, Texture2D::get_whiteTexture());
}

// Copies the view's placement to the overlay. LateUpdate calls it frame after frame, so it
// compares first and writes just when something differs, which spares needless transform and
// layout changes.
void InputField::AlignOverlay()
{
    if (!SedgeEngine::Object::op_Implicit(m_TextView) || !SedgeEngine::Object::op_Implicit(m_CursorRect))
        return;
    RectTransform* view = m_TextView->get_rectTransform();
    RectTransform* overlay = m_CursorRect;
    if (overlay->get_localPosition() != view->get_localPosition() || overlay->get_localRotation() != view->get_localRotation() ||
        overlay->get_localScale() != view->get_localScale() || overlay->get_anchorMin() != view->get_anchorMin() ||
        overlay->get_anchorMax() != view->get_anchorMax() || overlay->get_anchoredPosition() != view->get_anchoredPosition() ||
        overlay->get_sizeDelta() != view->get_sizeDelta() || overlay->get_pivot() != view->get_pivot())
    {
        overlay->set_localPosition(view->get_localPosition());
        overlay->set_localRotation(view->get_localRotation());
        overlay->set_localScale(view->get_localScale());
        overlay->set_anchorMin(view->get_anchorMin());
        overlay->set_anchorMax(view->get_anchorMax());
        overlay->set_anchoredPosition(view->get_anchoredPosition());
        overlay->set_sizeDelta(view->get_sizeDelta());
        overlay->set_pivot(view->get_pivot());
    }
}

// Asks for an edit, which LateUpdate then starts. Without a view, a font or a usable field the
// request is dropped.
void InputField::BeginEditing()
{
    if (!SedgeEngine::Object::op_Implicit(m_TextView) || !SedgeEngine::Object::op_Implicit(m_TextView->get_font()) ||
        !IsOperational() || !IsUsable())
        return;
    // The edit is still running but its keyboard was put away, so the keyboard is shown again with
    // the present text.
    if (m_Editing && m_ScreenKeyboard != nullptr && !m_ScreenKeyboard->get_active())
    {
        m_ScreenKeyboard->set_active(true);
        m_ScreenKeyboard->set_text(m_Content);
    }
    m_ActivatePending = true;
}

// Starts the edit: it selects the field's object, opens the keyboard or turns on the input method,
// places the cursor and records the state a cancel returns to. Without an event system nothing
// happens and the request is gone.
void InputField::BeginEditingNow()
{
    EventSystems::EventSystem* system = EventSystems::EventSystem::get_ActiveInstance();
    if (!SedgeEngine::Object::op_Implicit(system))
        return;
    if (!SedgeEngine::Object::op_Equality(system->get_CurrentSelection(), get_gameObject()))
        system->SetSelection(get_gameObject());
    if (OnScreenKeyboardSupported())
    {
        if (Input::get_touchSupported())
            TouchScreenKeyboard::set_hideInput(get_hidesNativeInputLine());
        m_ScreenKeyboard = TouchScreenKeyboard::Open(m_Content, static_cast<TouchScreenKeyboardType>(m_KeyboardKind),
            m_EntryMode == EntryMode::Corrected, get_spansLines(), m_EntryMode == EntryMode::Masked, false,
            sr::EmptyString(), m_MaxLength);
        m_KeyboardEditsInPlace = TouchScreenKeyboard::get_inPlaceEditingAllowed();
        // With an on-screen keyboard the cursor goes to the end. Otherwise the whole text is
        // selected, so the first typed character replaces it.
        MoveToEnd(false);
    }
    else
    {
        Input::set_imeCompositionMode(IMECompositionMode::On);
        SelectEverything();
    }
    // Must be set before the two calls at the end: ShowCursor returns without it, and RefreshLabel
    // would reset the window.
    m_Editing = true;
    m_TextBeforeEdit = m_Content;
    m_Cancelled = false;
    ShowCursor();
    RefreshLabel();
}

// Ends the edit: it undoes a cancelled one, tells the listeners, releases the keyboard and resets
// the ends and the input method. Calling it outside an edit does nothing.
void InputField::EndEditing()
{
    if (!m_Editing)
        return;
    m_FocusTransitionDone = false;
    // Cleared before events are raised, so a listener that calls EndEditing again returns at the
    // check above.
    m_Editing = false;
    if (SedgeEngine::Object::op_Implicit(m_EmptyHint))
        m_EmptyHint->set_enabled(System::String::IsNullOrEmpty(m_Content));
    if (SedgeEngine::Object::op_Implicit(m_TextView) && IsUsable())
    {
        // The old text is put back before the end event, with a change event of its own if it
        // differs from the present text.
        if (m_Cancelled)
            SetContent(m_TextBeforeEdit, true);
        RaiseEditEnded();
        if (m_ScreenKeyboard != nullptr)
        {
            m_ScreenKeyboard->set_active(false);
            m_ScreenKeyboard = nullptr;
        }
        // With both ends at 0 the next label refresh shows the start of the text.
        m_AnchorIndex = 0;
        m_FocusIndex = 0;
        Input::set_imeCompositionMode(IMECompositionMode::Auto);
    }
    MarkGeometryDirty();
}

// Starts a requested edit, otherwise keeps the overlay on the view and polls the keyboard. Polling
// is needed just when the keyboard edits its own copy of the text.
void InputField::LateUpdate()
{
    if (m_ActivatePending)
    {
        m_ActivatePending = false;
        if (!m_Editing)
        {
            BeginEditingNow();
            return;
        }
    }
    AlignOverlay();
    if (!m_Editing || !OnScreenKeyboardSupported() || m_KeyboardEditsInPlace)
        return;
    SyncWithKeyboard();
}

// Compares the keyboard's text with the content once a frame and takes over what differs. When the
// keyboard has closed it takes the last text and ends the edit.
void InputField::SyncWithKeyboard()
{
    constexpr int32_t kVisible = 0;
    constexpr int32_t kCanceled = 2;
    if (m_ScreenKeyboard == nullptr || m_ScreenKeyboard->get_status() != kVisible)
    {
        if (m_ScreenKeyboard != nullptr)
        {
            // The last text is taken even after a cancel. The flag set next makes EndEditing go
            // back to the text from before the edit.
            if (!m_ViewOnly)
                SetContent(m_ScreenKeyboard->get_text(), true);
            if (m_ScreenKeyboard->get_status() == kCanceled)
                m_Cancelled = true;
        }
        ReceiveDeselect(nullptr);
        return;
    }
    System::String* typed = m_ScreenKeyboard->get_text();
    if (!System::String::Equals(typed, m_Content))
    {
        // A view-only field undoes the typing by writing its own text back to the keyboard.
        if (m_ViewOnly)
            m_ScreenKeyboard->set_text(m_Content);
        else
        {
            const std::u16string source = ToU16(typed);
            // The whole text is filtered again from the start, since the keyboard does not say
            // which characters are new. The filter sees what has been kept so far, and the index
            // is the length of that.
            std::u16string built;
            for (char16_t c : source)
            {
                if (c == u'\r' || c == 3)
                    c = u'\n';
                System::String* soFar = FromU16(built);
                const int32_t index = static_cast<int32_t>(built.size());
                if (m_CharFilterHook != nullptr)
                    c = m_CharFilterHook->Invoke(soFar, index, c);
                else if (m_CharFilter != CharFilter::Off)
                    c = FilterChar(soFar, index, c);
                // In this mode a line break means submit: the keyboard gets the text before the
                // break and the edit ends.
                if (m_LineMode == LineMode::MultiLineSubmits && c == u'\n')
                {
                    m_ScreenKeyboard->set_text(soFar);
                    ReceiveDeselect(nullptr);
                    return;
                }
                if (c != 0)
                    built.push_back(c);
            }
            if (m_MaxLength > 0 && static_cast<int32_t>(built.size()) > m_MaxLength)
                built.resize(static_cast<size_t>(m_MaxLength));
            ReplaceContent(built);
            if (m_ScreenKeyboard->get_canGetSelection())
                UpdateCursorFromKeyboard();
            else
                m_AnchorIndex = m_FocusIndex = ContentLength();
            // Filter or limit changed something, so the keyboard has to show the corrected text.
            // Otherwise the two would differ again in the next frame.
            if (!System::String::Equals(m_Content, typed))
                m_ScreenKeyboard->set_text(m_Content);
            RaiseTextChanged();
            RefreshLabel();
        }
    }
    else if (m_HideNativeInputLine)
    {
        // With the native line hidden the field's own cursor leads and the keyboard is told of it.
        // Otherwise the keyboard's selection leads and is read below.
        if (m_ScreenKeyboard->get_canSetSelection())
            m_ScreenKeyboard->set_selection(RangeInt {EffectiveAnchor(), EffectiveFocus() - EffectiveAnchor()});
    }
    else if (m_ScreenKeyboard->get_canGetSelection())
        UpdateCursorFromKeyboard();

    // A listener of the change event may have ended the edit, which clears m_ScreenKeyboard, so it
    // is tested again here.
    if (m_ScreenKeyboard != nullptr && m_ScreenKeyboard->get_status() != kVisible)
    {
        if (m_ScreenKeyboard->get_status() == kCanceled)
            m_Cancelled = true;
        ReceiveDeselect(nullptr);
    }
}

// Takes start and end of the keyboard's selection as anchor and focus: start 2 and length 3 give 2
// and 5. The label is refreshed just when an end has moved.
void InputField::UpdateCursorFromKeyboard()
{
    const RangeInt selection = m_ScreenKeyboard->get_selection();
    bool changed = false;
    if (EffectiveAnchor() != selection.start)
    {
        SetEffectiveAnchor(selection.start);
        changed = true;
    }
    if (EffectiveFocus() != selection.start + selection.length)
    {
        SetEffectiveFocus(selection.start + selection.length);
        changed = true;
    }
    if (changed)
    {
        m_BlinkEpoch = Time::get_unscaledTime();
        RefreshLabel();
    }
}

void InputField::ReceiveSelect(EventSystems::EventRecordBase* record)
{
    Selectable::ReceiveSelect(record);
    if (get_activatesOnSelect())
        BeginEditing();
}

void InputField::ReceiveDeselect(EventSystems::EventRecordBase* record)
{
    // Ending the edit first clears m_FocusTransitionDone, so ApplyState no longer forces the
    // Focused look on the states that follow.
    EndEditing();
    Selectable::ReceiveDeselect(record);
}

void InputField::ReceiveClick(EventSystems::PointerEventRecord* record)
{
    if (record->buttonKind == EventSystems::PointerButton::Left)
        BeginEditing();
}

// With an on-screen keyboard the pointer may place the cursor just when editing happens in the
// field itself or the native line is hidden.
bool InputField::AcceptsPointer(EventSystems::PointerEventRecord* record)
{
    return IsOperational() && IsUsable() && record->buttonKind == EventSystems::PointerButton::Left &&
           SedgeEngine::Object::op_Implicit(m_TextView) &&
           (!OnScreenKeyboardSupported() || m_KeyboardEditsInPlace || m_HideNativeInputLine);
}

// Returns the line under a point given in the view's units. The result is -1 above the first line
// and the line count below the last one, which IndexAtPoint turns into the start and the end.
int32_t InputField::LineAtPoint(Vector2 point, TextGenerator* generator)
{
    if (!get_spansLines())
        return 0;
    const float y = point.y * m_TextView->get_glyphPixelsPerUnit();
    float lastBottom = 0.0f;
    TextGenerator::LineList* lines = generator->get_lines();
    for (int32_t l = 0; l < lines->get_Count(); ++l)
    {
        const UILineInfo line = lines->get_Item(l);
        // The point lies above this line, in the gap after the previous one, and the nearer line
        // wins. With the previous bottom at -10 and this top at -14 the middle is -12, so -11 goes
        // to the line above and -13 to this one.
        if (y > line.topY)
            return y > line.topY - 0.5f * (line.topY - lastBottom) ? l - 1 : l;
        if (y > line.topY - static_cast<float>(line.height))
            return l;
        lastBottom = line.topY - static_cast<float>(line.height);
    }
    return lines->get_Count();
}

// Turns a point in the view into a character index. The index counts from the start of the window,
// so callers add m_WindowStart.
int32_t InputField::IndexAtPoint(Vector2 point)
{
    TextGenerator* g = m_TextView->get_meshTextGenerator();
    if (g == nullptr || g->get_lineCount() == 0)
        return 0;
    const int32_t l = LineAtPoint(point, g);
    if (l < 0)
        return 0;
    const int32_t visible = g->get_visibleCharacterCount();
    if (l >= g->get_lineCount())
        return visible;
    const float unit = m_TextView->get_glyphPixelsPerUnit();
    TextGenerator::CharacterList* characters = g->get_characters();
    const int32_t end = LineEndIndex(g, l);
    for (int32_t i = LineStartIndex(g, l); i < end && i < visible; ++i)
    {
        const UICharInfo c = characters->get_Item(i);
        const float x0 = c.cursorPos.x / unit;
        // The nearer edge of the character decides. For one reaching from 10 to 20, a point at 14
        // gives the index before it, while 16 goes on to the next.
        if (point.x - x0 < x0 + c.charWidth / unit - point.x)
            return i;
    }
    return end;
}

void InputField::ReceivePointerDown(EventSystems::PointerEventRecord* record)
{
    if (!AcceptsPointer(record))
        return;
    EventSystems::EventSystem* system = EventSystems::EventSystem::get_ActiveInstance();
    if (SedgeEngine::Object::op_Implicit(system))
        system->SetSelection(get_gameObject(), record);
    // Selecting the field above just requests an edit, so this is true when one was already
    // running. The first press therefore starts the edit, and a later one places the cursor.
    const bool wasEditing = m_Editing;
    Selectable::ReceivePointerDown(record);
    if (OnScreenKeyboardSupported() && !m_KeyboardEditsInPlace &&
        (m_ScreenKeyboard == nullptr || !m_ScreenKeyboard->get_active()))
    {
        // No keyboard is open, so the press is treated as a new selection, and the keyboard opens
        // with the edit that follows.
        ReceiveSelect(record);
        return;
    }
    if (wasEditing)
    {
        Vector2 local {0, 0};
        RectTransformUtility::ScreenPointToLocalPointInRectangle(
            m_TextView->get_rectTransform(), record->screenPoint, record->PressCamera(), local);
        const int32_t index = IndexAtPoint(local) + m_WindowStart;
        SetEffectiveAnchor(index);
        SetEffectiveFocus(index);
    }
    RefreshLabel();
    record->Consume();
}

// The flag keeps ScrollWhileDragging running. That routine stops at its next check after
// ReceiveDragEnd clears it.
void InputField::ReceiveDragStart(EventSystems::PointerEventRecord* record)
{
    if (AcceptsPointer(record))
        m_DragActive = true;
}

void InputField::ReceiveDragEnd(EventSystems::PointerEventRecord* record)
{
    if (AcceptsPointer(record))
        m_DragActive = false;
}

void InputField::ReceiveDrag(EventSystems::PointerEventRecord* record)
{
    if (!AcceptsPointer(record))
        return;
    RectTransform* view = m_TextView->get_rectTransform();
    Vector2 local {0, 0};
    RectTransformUtility::ScreenPointToLocalPointInRectangle(view, record->screenPoint, record->PressCamera(), local);
    // Just the focus follows the pointer. The anchor stays where the press put it, so the drag
    // stretches a selection.
    SetEffectiveFocus(IndexAtPoint(local) + m_WindowStart);
    MarkGeometryDirty();
    m_DragOutside = !RectTransformUtility::RectangleContainsScreenPoint(view, record->screenPoint, record->PressCamera());
    // The routine scrolls on while the pointer rests outside and sends no drag events. The handle
    // keeps a second one from starting.
    if (m_DragOutside && m_DragRoutine == nullptr)
        m_DragRoutine = StartCoroutine(static_cast<System::Collections::IEnumerator*>(ScrollWhileDragging(this, record)));
    record->Consume();
}

// Extends the selection step by step while the pointer is held outside the view. It reads the
// record again in each pass and so follows the pointer's present position.
SR_ITERATOR_METHOD sr::Iterator InputField::ScrollWhileDragging(InputField* field, EventSystems::PointerEventRecord* record)
{
    while (field->m_DragActive && field->m_DragOutside)
    {
        Vector2 local {0, 0};
        RectTransform* view = field->m_TextView->get_rectTransform();
        RectTransformUtility::ScreenPointToLocalPointInRectangle(view, record->screenPoint, record->PressCamera(), local);
        const Rect rect = view->get_rect();
        if (field->get_spansLines())
        {
            if (local.y > rect.m_YMin + rect.m_Height)
                field->MoveUpward(true, true);
            else if (local.y < rect.m_YMin)
                field->MoveDownward(true, true);
        }
        else
        {
            if (local.x < rect.m_XMin)
                field->MoveLeftward(true, false);
            else if (local.x > rect.m_XMin + rect.m_Width)
                field->MoveRightward(true, false);
        }
        field->RefreshLabel();
        // One line every 0.1 seconds, or one character every 0.05. Unscaled time is counted, so
        // scrolling keeps its pace when the game's time is slowed or paused.
        const float wait = field->get_spansLines() ? 0.1f : 0.05f;
        float waited = 0.0f;
        do
        {
            co_yield nullptr;
            waited += Time::get_unscaledDeltaTime();
        } while (waited < wait);
    }
    field->m_DragRoutine = nullptr;
}

void InputField::ReceiveSubmit(EventSystems::EventRecordBase*)
{
    if (IsOperational() && IsUsable() && !m_Editing)
        m_ActivatePending = true;
}

// Drains the event queue while editing and passes key presses to HandleKey. The label is refreshed
// once after the loop, however many keys came in.
void InputField::ReceiveSelectedTick(EventSystems::EventRecordBase* record)
{
    if (!m_Editing)
        return;
    bool consumed = false;
    while (Event::PopEvent(m_EventBuffer))
    {
        const EventType raw = m_EventBuffer->get_rawType();
        if (raw == EventType::KeyDown)
        {
            consumed = true;
            if (HandleKey(m_EventBuffer) == KeyOutcome::StopEditing)
            {
                // The edit has ended, so the events still in the queue are left there. The label
                // is refreshed here, and clearing consumed avoids doing it twice.
                EndEditing();
                RefreshLabel();
                consumed = false;
                break;
            }
            continue;
        }
        const int32_t type = static_cast<int32_t>(m_EventBuffer->get_type());
        if ((type == 13 || type == 14) &&
            ToU16(m_EventBuffer->get_commandName()) == std::u16string(kSelectAllCommand))
        {
            SelectEverything();
            consumed = true;
        }
    }
    if (consumed)
        RefreshLabel();
    // Marks the tick as used even when no key came in, so that other handling of it can tell the
    // field has the input.
    record->Consume();
}

// The first Pressed state passes through and sets the flag. From then on the field looks Focused
// whatever state is asked for, until EndEditing clears the flag.
void InputField::ApplyState(InteractionState state, bool instant)
{
    if (m_FocusTransitionDone)
        state = InteractionState::Focused;
    else if (state == InteractionState::Pressed)
        m_FocusTransitionDone = true;
    Selectable::ApplyState(state, instant);
}

void InputField::OnEnable()
{
    Selectable::OnEnable();
    // Loaded data may leave the content null, while later code calls methods on it.
    if (m_Content == nullptr)
        m_Content = sr::EmptyString();
    m_WindowStart = 0;
    m_WindowEnd = ContentLength();
    RefreshOverlayMaterial();
    WatchTextView(true);
    RefreshLabel();
}

void InputField::OnDisable()
{
    // A routine that is stopped partway does not reach the line that clears its handle.
    // StartBlinking would then take it for a running one and not start another.
    m_BlinkRoutine = nullptr;
    EndEditing();
    WatchTextView(false);
    // This has to follow EndEditing, which queues a rebuild of the field that is no longer wanted.
    CanvasRebuildRegistry::DequeueTarget(this);
    // The renderer lets go of the mesh before the mesh is destroyed. UpdateOverlay makes a new one
    // when it is needed again.
    if (SedgeEngine::Object::op_Implicit(m_OverlayRenderer))
        m_OverlayRenderer->Clear();
    if (SedgeEngine::Object::op_Implicit(m_OverlayMesh))
        SedgeEngine::Object::DestroyImmediate(m_OverlayMesh);
    m_OverlayMesh = nullptr;
    Selectable::OnDisable();
}

// --- declarations -----------------------------------------------------------------------

void RegisterInputField(sr::Image* image)
{
    const char* ns = "SedgeEngine.UI";
    // The names are given as text next to the values, so a new enum value has to be added here as
    // well to be known to scripts.
    sr::DefineEnum<FieldPreset>(image, ns, "FieldPreset")
        .EnumValue("Plain", FieldPreset::Plain)
        .EnumValue("AutoCorrected", FieldPreset::AutoCorrected)
        .EnumValue("WholeNumber", FieldPreset::WholeNumber)
        .EnumValue("DecimalNumber", FieldPreset::DecimalNumber)
        .EnumValue("LettersAndDigits", FieldPreset::LettersAndDigits)
        .EnumValue("PersonName", FieldPreset::PersonName)
        .EnumValue("MailAddress", FieldPreset::MailAddress)
        .EnumValue("Secret", FieldPreset::Secret)
        .EnumValue("PinCode", FieldPreset::PinCode)
        .EnumValue("Manual", FieldPreset::Manual);
    sr::DefineEnum<EntryMode>(image, ns, "EntryMode")
        .EnumValue("Direct", EntryMode::Direct)
        .EnumValue("Corrected", EntryMode::Corrected)
        .EnumValue("Masked", EntryMode::Masked);
    sr::DefineEnum<CharFilter>(image, ns, "CharFilter")
        .EnumValue("Off", CharFilter::Off)
        .EnumValue("WholeNumber", CharFilter::WholeNumber)
        .EnumValue("DecimalNumber", CharFilter::DecimalNumber)
        .EnumValue("LettersAndDigits", CharFilter::LettersAndDigits)
        .EnumValue("PersonName", CharFilter::PersonName)
        .EnumValue("MailAddress", CharFilter::MailAddress);
    sr::DefineEnum<LineMode>(image, ns, "LineMode")
        .EnumValue("OneLine", LineMode::OneLine)
        .EnumValue("MultiLineSubmits", LineMode::MultiLineSubmits)
        .EnumValue("MultiLineBreaks", LineMode::MultiLineBreaks);
    sr::DefineEnum<KeyOutcome>(image, ns, "KeyOutcome")
        .EnumValue("KeepEditing", KeyOutcome::KeepEditing)
        .EnumValue("StopEditing", KeyOutcome::StopEditing);
    sr::DefineClass<EditEndedEvent, Events::SedgeEvent<System::String*>>(image, ns, "EditEndedEvent");
    sr::DefineClass<TextChangedEvent, Events::SedgeEvent<System::String*>>(image, ns, "TextChangedEvent");
    using Former = Serialization::FormerlySerializedAsAttribute;
    using T = InputField;
    sr::DefineClass<T, Selectable>(image, ns, "InputField")
        .Interface<EventSystems::ISelectedTickReceiver>()
        .Interface<EventSystems::IClickReceiver>()
        .Interface<EventSystems::ISubmitReceiver>()
        .Interface<EventSystems::IDragStartReceiver>()
        .Interface<EventSystems::IDragReceiver>()
        .Interface<EventSystems::IDragEndReceiver>()
        .Interface<ILayoutSizeSource>()
        .Interface<IRebuildTarget>()
        .Field("m_ScreenKeyboard", &T::m_ScreenKeyboard, sr::kFieldPrivate)
        .Field("m_TextView", &T::m_TextView, sr::kFieldPrivate).Attribute<SerializeField>().Attribute<Former>("text")
        .Field("m_EmptyHint", &T::m_EmptyHint, sr::kFieldPrivate).Attribute<SerializeField>()
        .Field("m_Preset", &T::m_Preset, sr::kFieldPrivate).Attribute<SerializeField>()
        .Field("m_EntryMode", &T::m_EntryMode, sr::kFieldPrivate).Attribute<SerializeField>().Attribute<Former>("inputType")
        .Field("m_MaskCharacter", &T::m_MaskCharacter, sr::kFieldPrivate).Attribute<SerializeField>()
        .Attribute<Former>("asteriskChar")
        .Field("m_KeyboardKind", &T::m_KeyboardKind, sr::kFieldPrivate).Attribute<SerializeField>()
        .Attribute<Former>("keyboardType")
        .Field("m_LineMode", &T::m_LineMode, sr::kFieldPrivate).Attribute<SerializeField>()
        .Field("m_HideNativeInputLine", &T::m_HideNativeInputLine, sr::kFieldPrivate).Attribute<SerializeField>()
        .Attribute<Former>("hideMobileInput")
        .Field("m_CharFilter", &T::m_CharFilter, sr::kFieldPrivate).Attribute<SerializeField>().Attribute<Former>("validation")
        .Field("m_MaxLength", &T::m_MaxLength, sr::kFieldPrivate).Attribute<SerializeField>()
        .Attribute<Former>("characterLimit")
        .Field("m_OnEditEnded", &T::m_OnEditEnded, sr::kFieldPrivate).Attribute<SerializeField>()
        .Attribute<Former>("onSubmit").Attribute<Former>("m_OnSubmit").Attribute<Former>("m_EndEdit")
        .Field("m_OnTextChanged", &T::m_OnTextChanged, sr::kFieldPrivate).Attribute<SerializeField>()
        .Attribute<Former>("onValueChange").Attribute<Former>("m_OnValueChange")
        .Field("m_CharFilterHook", &T::m_CharFilterHook, sr::kFieldPrivate)
        .Field("m_CursorColor", &T::m_CursorColor, sr::kFieldPrivate).Attribute<SerializeField>()
        .Attribute<Former>("selectionColor")
        .Field("m_UseCursorColor", &T::m_UseCursorColor, sr::kFieldPrivate).Attribute<SerializeField>()
        .Field("m_HighlightColor", &T::m_HighlightColor, sr::kFieldPrivate).Attribute<SerializeField>()
        .Field("m_Content", &T::m_Content, sr::kFieldPrivate).Attribute<SerializeField>().Attribute<Former>("mValue")
        .Field("m_BlinkRate", &T::m_BlinkRate, sr::kFieldPrivate).Attribute<SerializeField>()
        .Field("m_CursorWidth", &T::m_CursorWidth, sr::kFieldPrivate).Attribute<SerializeField>()
        .Field("m_ViewOnly", &T::m_ViewOnly, sr::kFieldPrivate).Attribute<SerializeField>()
        .Field("m_AnchorIndex", &T::m_AnchorIndex, sr::kFieldPrivate)
        .Field("m_FocusIndex", &T::m_FocusIndex, sr::kFieldPrivate)
        .Field("m_CursorRect", &T::m_CursorRect, sr::kFieldPrivate)
        .Field("m_CursorQuad", &T::m_CursorQuad, sr::kFieldPrivate)
        .Field("m_WorkGenerator", &T::m_WorkGenerator, sr::kFieldPrivate)
        .Field("m_OverlayRenderer", &T::m_OverlayRenderer, sr::kFieldPrivate)
        .Field("m_InLabelUpdate", &T::m_InLabelUpdate, sr::kFieldPrivate)
        .Field("m_OverlayMesh", &T::m_OverlayMesh, sr::kFieldPrivate)
        .Field("m_WindowStart", &T::m_WindowStart, sr::kFieldPrivate)
        .Field("m_WindowEnd", &T::m_WindowEnd, sr::kFieldPrivate)
        .Field("m_Editing", &T::m_Editing, sr::kFieldPrivate)
        .Field("m_ActivatePending", &T::m_ActivatePending, sr::kFieldPrivate)
        .Field("m_DragActive", &T::m_DragActive, sr::kFieldPrivate)
        .Field("m_DragOutside", &T::m_DragOutside, sr::kFieldPrivate)
        .Field("m_CursorShown", &T::m_CursorShown, sr::kFieldPrivate)
        .Field("m_BlinkRoutine", &T::m_BlinkRoutine, sr::kFieldPrivate)
        .Field("m_BlinkEpoch", &T::m_BlinkEpoch, sr::kFieldPrivate)
        .Field("m_DragRoutine", &T::m_DragRoutine, sr::kFieldPrivate)
        .Field("m_TextBeforeEdit", &T::m_TextBeforeEdit, sr::kFieldPrivate)
        .Field("m_Cancelled", &T::m_Cancelled, sr::kFieldPrivate)
        .Field("m_FocusTransitionDone", &T::m_FocusTransitionDone, sr::kFieldPrivate)
        .Field("m_KeyboardEditsInPlace", &T::m_KeyboardEditsInPlace, sr::kFieldPrivate)
        .Field("m_EventBuffer", &T::m_EventBuffer, sr::kFieldPrivate)
        .Field("m_LabelCallback", &T::m_LabelCallback, sr::kFieldPrivate)
        .StaticField("s_WordSeparators", &T::s_WordSeparators, sr::kFieldPrivate)
        .Method<&T::get_content>("get_content")
        .Method<&T::set_content>("set_content", {"value"})
        .Method<&T::SetContentSilently>("SetContentSilently", {"value"})
        .Method<&T::get_editing>("get_editing")
        .Method<&T::get_preset>("get_preset")
        .Method<&T::set_preset>("set_preset", {"value"})
        .Method<&T::get_maxLength>("get_maxLength")
        .Method<&T::set_maxLength>("set_maxLength", {"value"})
        .Method<&T::BeginEditing>("BeginEditing")
        .Method<&T::EndEditing>("EndEditing")
        .Method<&T::RefreshLabelNow>("RefreshLabelNow")
        .Method<&T::LateUpdate>("LateUpdate");
}
}  // namespace SedgeEngine::UI

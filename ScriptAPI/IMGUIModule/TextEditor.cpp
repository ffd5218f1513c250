/*
 * Keeps the editing state of a text field and applies mouse, key and clipboard actions to it. The
 * text lives in m_Content, and the selection lies between m_CursorIndex and m_SelectIndex, equal
 * when nothing is selected. Both count UTF-16 units, and their setters correct them against the
 * current text, so the text has to be replaced before they are moved. Keys go through
 * HandleKeyEvent and the shared key map to PerformOperation; questions about pixels go to the
 * style. UpdateScrollOffset follows the cursor, and DrawCursor briefly changes content and style
 * to draw, then restores them.
 */
#include "ScriptAPI/IMGUIModule/TextEditor.h"

#include <algorithm>
#include <string>

#include "Modules/IMGUI/IMGUIConstants.h"
#include "Platform/ScriptRuntime/System/Collections/Generic/Dictionary.h"
#include "Platform/ScriptRuntime/System/Text.h"
#include "ScriptAPI/CoreModule/Debug.h"
#include "ScriptAPI/CoreModule/SystemInfo.h"
#include "ScriptAPI/InputLegacyModule/Input.h"
#include "ScriptAPI/IMGUIModule/GUIUtility.h"

namespace SedgeEngine
{
namespace
{
// One map for all editors, from key event to operation number. It is null until InitKeyActions
// fills it.
System::Collections::Generic::Dictionary<Event*, int32_t>* s_Keyactions = nullptr;

constexpr char kUnknownOperationLog[] = "Unimplemented text editor operation: ";
enum CharClass { kLetterLike = 0, kSymbol = 1, kWhiteSpace = 3 };

bool IsWhiteSpace(char16_t c)
{
    // Covers tab to carriage return (9 to 13), the plain space, and the Unicode spaces and
    // separators, including the no-break space 0xA0.
    return (c >= 9 && c <= 13) || c == 32 || c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
           c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool IsLetterOrDigit(char16_t c)
{
    if (c < 0x80)
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    // Outside ASCII the letters and digits are everything but white space, controls and punctuation blocks.
    if (c < 0xC0)
        return c == 0xAA || c == 0xB5 || c == 0xBA;
    // 0xD7 and 0xF7 are the multiplication and division signs, which sit among the accented
    // letters.
    if (c == 0xD7 || c == 0xF7 || IsWhiteSpace(c))
        return false;
    if ((c >= 0x2000 && c <= 0x2BFF) || (c >= 0x3000 && c <= 0x303F) || (c >= 0xFF00 && c <= 0xFF0F))
        return false;
    // Halves of surrogate pairs end up here too, so an emoji counts as part of a word.
    return true;
}

using Op = TextEditOperation;

System::String* Empty() { return sr::Str(""); }
}

TextEditor::TextEditor()
{
    // Starts with a real style object, so measuring does not meet a null before a control sets its
    // own.
    style = GUIStyle::get_none();
    m_Content = sr::New<GUIContent>();
}

TextEditor* TextEditor::ForControl(int32_t id)
{
    return GUIUtility::GetStateObjectForControl<TextEditor>(id);
}

void TextEditor::ForgetAll() { GUIStateObjectCache::Clear(); }

// --- text and indices

System::String* TextEditor::get_text()
{
    // Null is read as empty text, so the other methods can use length and characters without a
    // check.
    System::String* t = m_Content->get_text();
    return t != nullptr ? t : Empty();
}

void TextEditor::set_text(System::String* value)
{
    m_Content->set_text(value != nullptr ? value : Empty());
    // Assigned directly, not through the setters, so no reveal or change hook runs. A cursor at 9
    // becomes 3 when the text is now "abc".
    m_CursorIndex = EnsureValidCodePointIndex(m_CursorIndex);
    m_SelectIndex = EnsureValidCodePointIndex(m_SelectIndex);
}

void TextEditor::set_position(Rect value)
{
    // An unchanged rectangle returns early and saves measuring the text again.
    if (value.m_XMin == m_Position.m_XMin && value.m_YMin == m_Position.m_YMin && value.m_Width == m_Position.m_Width &&
        value.m_Height == m_Position.m_Height)
        return;
    m_Position = value;
    UpdateScrollOffset();
}

void TextEditor::set_cursorIndex(int32_t value)
{
    const int32_t old = m_CursorIndex;
    m_CursorIndex = EnsureValidCodePointIndex(value);
    // Compares the corrected index, so a move past the end from the end counts as no change.
    if (m_CursorIndex != old)
    {
        m_RevealCursor = true;
        OnCursorIndexChange();
    }
}

// Does not ask for a reveal: the view follows the cursor, not the other end of the selection.
void TextEditor::set_selectIndex(int32_t value)
{
    const int32_t old = m_SelectIndex;
    m_SelectIndex = EnsureValidCodePointIndex(value);
    if (m_SelectIndex != old)
        OnSelectIndexChange();
}

int32_t TextEditor::ClampTextIndex(int32_t index) { return std::clamp(index, 0, get_text()->get_Length()); }

bool TextEditor::IsValidCodePointIndex(int32_t index)
{
    System::String* t = get_text();
    if (index < 0 || index > t->get_Length())
        return false;
    if (index == 0 || index == t->get_Length())
        return true;
    const char16_t c = t->Chars()[index];
    // An index may not point at the second half of a surrogate pair. For an "a", an emoji and a
    // "b", the units are 0, 1 and 2, and 3, so 2 is the one index refused.
    return !(c >= 0xDC00 && c <= 0xDFFF);
}

int32_t TextEditor::EnsureValidCodePointIndex(int32_t index)
{
    index = ClampTextIndex(index);
    if (!IsValidCodePointIndex(index))
        index = NextIndex(index);
    return index;
}

// Steps over a whole character: from the emoji's first half at 1 past 2 to 3. At the end of the
// text it stays put.
int32_t TextEditor::NextIndex(int32_t index)
{
    System::String* t = get_text();
    const int32_t n = t->get_Length();
    auto low = [&](int32_t i) { return t->Chars()[i] >= 0xDC00 && t->Chars()[i] <= 0xDFFF; };
    if (index < n)
    {
        ++index;
        while (index < n && low(index))
            ++index;
    }
    return index;
}

// Mirror of NextIndex: from 3 it passes the second half at 2 and lands on 1. At 0 it stays put.
int32_t TextEditor::PreviousIndex(int32_t index)
{
    System::String* t = get_text();
    auto low = [&](int32_t i) { return t->Chars()[i] >= 0xDC00 && t->Chars()[i] <= 0xDFFF; };
    if (index > 0)
    {
        --index;
        while (index > 0 && low(index))
            --index;
    }
    return index;
}

int32_t TextEditor::ClassOf(int32_t index)
{
    // Reads the unit without a range check, so callers must keep index below the length.
    const char16_t c = get_text()->Chars()[index];
    // The apostrophe counts as a letter, so "don't" is one word.
    if (IsLetterOrDigit(c) || c == u'\'')
        return kLetterLike;
    return IsWhiteSpace(c) ? kWhiteSpace : kSymbol;
}

bool TextEditor::IsLetterLike(int32_t index) { return ClassOf(index) == kLetterLike; }

// --- editing

void TextEditor::RemoveRange(int32_t from, int32_t to)
{
    // Needs 0 <= from <= to <= length. It leaves both indices as they were, so the caller has to
    // move those that lay behind the cut.
    System::String* t = get_text();
    std::u16string s(t->Chars(), size_t(t->get_Length()));
    s.erase(size_t(from), size_t(to - from));
    m_Content->set_text(sr::NewString(s.data(), int32_t(s.size())));
}

bool TextEditor::DeleteSelection()
{
    if (m_CursorIndex == m_SelectIndex)
        return false;
    const int32_t lo = std::min(m_CursorIndex, m_SelectIndex), hi = std::max(m_CursorIndex, m_SelectIndex);
    RemoveRange(lo, hi);
    // The lower index is still right after the cut; only the higher one moves down to it. With
    // cursor 2 and select 5, "abcdefg" becomes "abfg" and both are 2.
    if (m_CursorIndex < m_SelectIndex)
        set_selectIndex(m_CursorIndex);
    else
        set_cursorIndex(m_SelectIndex);
    return true;
}

void TextEditor::ReplaceSelection(System::String* replace)
{
    DeleteSelection();
    if (replace == nullptr)
        replace = Empty();
    System::String* t = get_text();
    std::u16string s(t->Chars(), size_t(t->get_Length()));
    // After DeleteSelection both indices are equal, so the cursor is the place to insert.
    // Replacing 1 to 4 of "hello" with "i" gives "hio" with the cursor at 2.
    s.insert(size_t(m_CursorIndex), replace->Chars(), size_t(replace->get_Length()));
    m_Content->set_text(sr::NewString(s.data(), int32_t(s.size())));
    const int32_t end = m_CursorIndex + replace->get_Length();
    // The new text is already in place here; before that, the setter would clamp the index to the
    // old length.
    set_cursorIndex(end);
    set_selectIndex(end);
}

void TextEditor::Insert(char16_t c) { ReplaceSelection(sr::NewString(&c, 1)); }

void TextEditor::SelectAll()
{
    // The cursor goes to the start and not the end, so the reveal shows the beginning of a long
    // text.
    set_cursorIndex(0);
    set_selectIndex(get_text()->get_Length());
}

void TextEditor::SelectNone() { set_selectIndex(m_CursorIndex); }

void TextEditor::SaveBackup()
{
    // Edits build a new string instead of changing this one, so keeping the reference is enough.
    backupText = get_text();
    backupCursorIndex = m_CursorIndex;
    backupSelectIndex = m_SelectIndex;
}

void TextEditor::Copy()
{
    // With nothing selected the clipboard keeps what it has, and a password field gives nothing
    // away to it.
    if (m_SelectIndex == m_CursorIndex || isPasswordField)
        return;
    GUIUtility::set_systemCopyBuffer(
        style->GetSelectedRenderedText(get_localPosition(), m_Content, m_SelectIndex, m_CursorIndex));
}

bool TextEditor::Cut()
{
    // Checked here as well as in Copy, because Copy would return silently and the text would then
    // be deleted without a copy.
    if (isPasswordField)
        return false;
    Copy();
    return DeleteSelection();
}

bool TextEditor::Paste()
{
    // A clipboard with nothing on it reads as empty text, never a null to trip over.
    System::String* s = GUIUtility::get_systemCopyBuffer();
    if (s == nullptr || s->get_Length() == 0)
        return false;
    if (!multiline)
    {
        // Each line break ("\r\n", "\n" or "\r") becomes one space.
        const char16_t* chars = s->Chars();
        const size_t length = size_t(s->get_Length());
        std::u16string v;
        v.reserve(length);
        for (size_t i = 0; i < length; ++i)
        {
            const char16_t c = chars[i];
            // Skips the first half of a "\r\n" so the pair gives one space: "a\r\nb" becomes "a
            // b".
            if (c == u'\r' && i + 1 < length && chars[i + 1] == u'\n')
                ++i;
            v.push_back(c == u'\r' || c == u'\n' ? u' ' : c);
        }
        s = sr::NewString(v.data(), int32_t(v.size()));
    }
    // Replaces the selection if there is one, and leaves the cursor behind the pasted text.
    ReplaceSelection(s);
    return true;
}

// --- focus

void TextEditor::OnFocus()
{
    // A multi-line field starts with the cursor at the top; a single-line field selects all, so
    // typing replaces the old value.
    if (multiline)
    {
        set_selectIndex(0);
        set_cursorIndex(0);
    }
    else
        SelectAll();
    hasFocus = true;
}

void TextEditor::OnLostFocus()
{
    hasFocus = false;
    scrollOffset = Vector2{0, 0};
    // The text goes with the focus, so whatever is still needed has to be read before this call.
    ForgetText();
}

void TextEditor::ForgetText()
{
    m_Content->set_text(Empty());
    m_CursorIndex = m_SelectIndex = 0;
    backupText = nullptr;
    backupCursorIndex = backupSelectIndex = 0;
}

void TextEditor::DetectFocusChange() { OnDetectFocusChange(); }

void TextEditor::OnDetectFocusChange()
{
    const int32_t keyboard = GUIUtility::get_keyboardControl();
    // Loss is tested before gain. Both cannot happen in one call, since the same two ids decide
    // them.
    if (hasFocus && controlID != keyboard)
        OnLostFocus();
    if (!hasFocus && controlID == keyboard)
        OnFocus();
}

// --- layout queries through the style

Vector2 TextEditor::PixelPosition(int32_t index)
{
    return style->GetCursorPixelPosition(get_localPosition(), m_Content, index);
}

int32_t TextEditor::StringIndexAt(Vector2 p)
{
    return style->GetCursorStringIndex(get_localPosition(), m_Content, p);
}

int32_t TextEditor::VisualLineStart(int32_t index)
{
    Vector2 p = PixelPosition(index);
    // Asks the style which index lies at the left edge of the same row, so wrapped rows count as
    // lines of their own.
    p.x = 0;
    return StringIndexAt(p);
}

int32_t TextEditor::VisualLineEnd(int32_t index)
{
    Vector2 p = PixelPosition(index);
    // Aims far to the right, past the end of any row whose remainder is shorter than 5000 units.
    p.x += 5000;
    return StringIndexAt(p);
}

float TextEditor::LineHeight() { return style->get_lineHeight(); }

// Refreshes both positions from the indices; MoveUp and MoveDown then shift the cursor's one and
// look up the index there.
void TextEditor::GraphicalPositions()
{
    graphicalCursorPos = PixelPosition(m_CursorIndex);
    graphicalSelectCursorPos = PixelPosition(m_SelectIndex);
}

void TextEditor::Collapse(int32_t i)
{
    set_cursorIndex(i);
    set_selectIndex(i);
}

// --- mouse

void TextEditor::MoveCursorToPosition(Vector2 cursorPosition)
{
    Event* e = Event::get_current();
    // Without a current event shift counts as not held.
    MoveCursorToPosition_Internal(cursorPosition, e != nullptr && e->get_shift());
}

void TextEditor::MoveCursorToPosition_Internal(Vector2 cursorPosition, bool shift)
{
    // The mouse position is relative to the visible part, while the style lays out the whole text,
    // so the scroll offset is added. With shift held the cursor stays and only this end moves.
    set_selectIndex(StringIndexAt(Vector2{cursorPosition.x + scrollOffset.x, cursorPosition.y + scrollOffset.y}));
    if (!shift)
        set_cursorIndex(m_SelectIndex);
    // Comes last, so when the control has just received the keyboard, OnFocus has the final say
    // over the selection.
    DetectFocusChange();
}

void TextEditor::MouseDragSelectsWholeWords(bool on)
{
    mouseDragSelectsWholeWords = on;
    // Keeps the starting point of the drag; SelectToIndex grows the selection from here by whole
    // words or lines.
    dragSnapStart = m_CursorIndex;
}

int32_t TextEditor::FindLastLineFeedAtOrBefore(int32_t p)
{
    System::String* t = get_text();
    // Returns -1 when there is none, so callers that add 1 get the start of the text. In "ab\ncd",
    // 4 finds the feed at 2, and the line starts at 3.
    for (int32_t i = std::min(p, t->get_Length() - 1); i >= 0; --i)
        if (t->Chars()[i] == u'\n')
            return i;
    return -1;
}

int32_t TextEditor::FindEndOfLine(int32_t p)
{
    System::String* t = get_text();
    // The guard keeps IndexOf from being asked to start beyond the text. The result is the line
    // feed itself, or the length on the last line.
    const int32_t found = p <= t->get_Length() ? t->IndexOf(u'\n', p) : -1;
    return found >= 0 ? found : t->get_Length();
}

void TextEditor::SelectToPosition(Vector2 cursorPosition)
{
    const Vector2 p{cursorPosition.x + scrollOffset.x, cursorPosition.y + scrollOffset.y};
    if (!mouseDragSelectsWholeWords)
    {
        set_cursorIndex(StringIndexAt(p));
        return;
    }
    SelectToIndex(StringIndexAt(p));
}

void TextEditor::SelectToIndex(int32_t index)
{
    const int32_t i = EnsureValidCodePointIndex(index);
    // The text may have changed since the drag began, so the stored start is corrected again.
    dragSnapStart = EnsureValidCodePointIndex(dragSnapStart);
    const int32_t length = get_text()->get_Length();
    if (dragSnapUnit == 0)
    {
        // The end nearer the mouse is the cursor, and both ends snap outwards. In "one two three",
        // a drag from 5 to 9 selects 4 to 13; a drag from 5 to 1 selects 0 to 7.
        if (i < dragSnapStart)
        {
            set_cursorIndex(FindEndOfClassification(i, false));
            set_selectIndex(FindEndOfClassification(dragSnapStart, true));
        }
        else
        {
            set_cursorIndex(FindEndOfClassification(i, true));
            set_selectIndex(FindEndOfClassification(dragSnapStart, false));
        }
        return;
    }
    if (i < dragSnapStart)
    {
        set_cursorIndex(i == 0 ? 0 : FindLastLineFeedAtOrBefore(std::max(0, i - 2)) + 1);
        set_selectIndex(FindLastLineFeedAtOrBefore(std::min(length - 1, dragSnapStart)));
    }
    else
    {
        set_cursorIndex(i < length ? FindEndOfLine(i) : length);
        // The minus 2 steps over a line feed directly before the start. In "ab\ncd\nef", a drag
        // starting at 6, just behind the feed at 5, selects from 3, the start of "cd".
        set_selectIndex(FindLastLineFeedAtOrBefore(std::max(0, dragSnapStart - 2)) + 1);
    }
}

int32_t TextEditor::FindEndOfClassification(int32_t p, bool forward)
{
    const int32_t length = get_text()->get_Length();
    if (length == 0)
        return 0;
    // There is no character at the end of the text, so the last one decides the class.
    if (p == length)
        p = PreviousIndex(p);
    const int32_t t = ClassOf(p);
    do
    {
        if (forward)
        {
            p = NextIndex(p);
            // Tested before the loop condition, which would otherwise read past the last
            // character.
            if (p == length)
                return length;
        }
        else
        {
            p = PreviousIndex(p);
            // At the start there are two cases: character 0 belongs to the run, or it is of
            // another class and the run begins right after it.
            if (p == 0)
                return ClassOf(0) == t ? 0 : NextIndex(0);
        }
    } while (ClassOf(p) == t);
    // Going backward the loop stops one character before the run, hence the step forward. In "ab
    // cd", 3 stops at 2 and returns 3.
    return forward ? p : NextIndex(p);
}

void TextEditor::SelectCurrentWord()
{
    // Saved because the first setter moves the cursor, while both ends must be searched from the
    // same place.
    const int32_t p = m_CursorIndex;
    if (m_CursorIndex < m_SelectIndex)
    {
        set_cursorIndex(FindEndOfClassification(p, false));
        set_selectIndex(FindEndOfClassification(p, true));
    }
    else
    {
        set_cursorIndex(FindEndOfClassification(p, true));
        set_selectIndex(FindEndOfClassification(p, false));
    }
    // Lets the next ExtendLeft or ExtendRight choose which end of the word it grows.
    justSelected = true;
}

void TextEditor::SelectCurrentParagraph()
{
    const int32_t length = get_text()->get_Length();
    // Includes the line feed; on a last line without one the setter clamps the extra 1. In
    // "ab\ncd\nef", both indices at 4 become cursor 6 and select 3.
    if (m_CursorIndex < length)
        set_cursorIndex(FindEndOfLine(m_CursorIndex) + 1);
    if (m_SelectIndex != 0)
        set_selectIndex(FindLastLineFeedAtOrBefore(m_SelectIndex - 1) + 1);
}

// --- word rules

int32_t TextEditor::FindWordStartBefore(int32_t p)
{
    if (p <= 0)
        return 0;
    bool found = false;
    // Skips spaces and symbols before the word. In "one, two", a start at 5 passes 4 and 3 and
    // finds the word ending at 2; with no word at all the result is 0.
    while (p > 0)
    {
        p = PreviousIndex(p);
        if (IsLetterLike(p))
        {
            found = true;
            break;
        }
    }
    if (!found)
        return 0;
    while (p > 0 && IsLetterLike(p))
        p = PreviousIndex(p);
    // The loop ends on the word's first character only at index 0; otherwise it ends on the
    // character before the word.
    return IsLetterLike(p) ? p : NextIndex(p);
}

int32_t TextEditor::FindWordEndAfter(int32_t p)
{
    const int32_t length = get_text()->get_Length();
    // Passes what lies between words first, then the word: in "one, two", 3 leads to 8.
    while (p < length && !IsLetterLike(p))
        p = NextIndex(p);
    while (p < length && IsLetterLike(p))
        p = NextIndex(p);
    return p;
}

int32_t TextEditor::FindEndOfPreviousWord(int32_t p)
{
    if (p == 0)
        return 0;
    System::String* s = get_text();
    p = PreviousIndex(p);
    // Skips plain spaces only. A tab or line feed stops the loop and is returned as a step of its
    // own, so deleting a word backward removes a line feed alone.
    while (p > 0 && s->Chars()[p] == u' ')
        p = PreviousIndex(p);
    const int32_t t = ClassOf(p);
    if (t != kWhiteSpace)
        while (p > 0 && ClassOf(PreviousIndex(p)) == t)
            p = PreviousIndex(p);
    return p;
}

int32_t TextEditor::FindStartOfNextWord(int32_t p)
{
    System::String* s = get_text();
    const int32_t length = s->get_Length();
    if (p == length)
        return p;
    const int32_t t = ClassOf(p);
    // Leaves the current run first and then, if a space follows, all the white space after it: in
    // "one  two", 0 goes to 3 and then to 5. Starting on a tab or line feed moves one character
    // only.
    if (t != kWhiteSpace)
    {
        p = NextIndex(p);
        while (p < length && ClassOf(p) == t)
            p = NextIndex(p);
    }
    else if (s->Chars()[p] == u'\t' || s->Chars()[p] == u'\n')
        return NextIndex(p);
    // Has to come before the character is read below.
    if (p == length)
        return length;
    if (s->Chars()[p] == u' ')
        while (p < length && ClassOf(p) == kWhiteSpace)
            p = NextIndex(p);
    return p;
}

// --- keys and operations

void TextEditor::MoveUp()
{
    GraphicalPositions();
    // One unit above the cursor's top lies in the row before: with rows 15 high, 30 becomes 29, in
    // the row from 15 to 30.
    graphicalCursorPos.y -= 1;
}

void TextEditor::MoveDown()
{
    GraphicalPositions();
    // Lands 5 units inside the next row: with rows 15 high, 30 becomes 50, in the row from 45 to
    // 60.
    graphicalCursorPos.y += LineHeight() + 5;
}

// Returns true when the text was changed and false for plain movement, copying and selecting, so
// the result does not tell whether a key was handled.
bool TextEditor::PerformOperation(TextEditOperation operation)
{
    // Set up front, so an operation that leaves the cursor where it is still brings it back into
    // view.
    m_RevealCursor = true;
    const int32_t lo = std::min(m_CursorIndex, m_SelectIndex), hi = std::max(m_CursorIndex, m_SelectIndex);
    const int32_t length = get_text()->get_Length();
    System::String* s = get_text();
    switch (operation)
    {
        case Op::CursorLeft:
            // With a selection, the key only drops it and goes to its left edge; without one it
            // moves by a character.
            if (get_hasSelection())
                Collapse(lo);
            else
                Collapse(PreviousIndex(m_SelectIndex));
            break;
        case Op::CursorRight:
            if (get_hasSelection())
                Collapse(hi);
            else
            {
                set_cursorIndex(NextIndex(m_SelectIndex));
                DetectFocusChange();
                // Read back from the cursor, as the focus check in between may have moved it.
                set_selectIndex(m_CursorIndex);
            }
            break;
        case Op::CursorUp:
            // From a selection, up starts at its end and down at its start; collapsing first
            // matters because MoveUp and MoveDown measure from the cursor.
            Collapse(hi);
            MoveUp();
            Collapse(StringIndexAt(graphicalCursorPos));
            break;
        case Op::CursorDown:
            Collapse(lo);
            MoveDown();
            Collapse(StringIndexAt(graphicalCursorPos));
            break;
        case Op::CursorLineStart:
        {
            int32_t i = lo;
            // Looks for a real line feed and ignores wrapping; the visual-line operations ask the
            // style instead.
            while (i > 0 && s->Chars()[i - 1] != u'\n')
                --i;
            Collapse(i);
            break;
        }
        case Op::CursorLineEnd: Collapse(FindEndOfLine(hi)); break;
        case Op::CursorTextStart: Collapse(0); break;
        case Op::CursorTextEnd: Collapse(length); break;
        case Op::CursorVisualLineStart: Collapse(VisualLineStart(lo)); break;
        case Op::CursorVisualLineEnd: Collapse(VisualLineEnd(hi)); break;
        case Op::CursorWordLeft:
            set_cursorIndex(lo);
            set_cursorIndex(FindWordStartBefore(m_CursorIndex));
            set_selectIndex(m_CursorIndex);
            break;
        case Op::CursorWordRight:
            set_cursorIndex(hi);
            Collapse(FindWordEndAfter(m_CursorIndex));
            break;
        case Op::CursorParagraphForward:
            set_cursorIndex(hi);
            // The plus 1 steps off a line feed the cursor already sits on, so repeating the key
            // goes on: in "ab\ncd", 2 leads to 5.
            if (m_CursorIndex < length)
                Collapse(FindEndOfLine(m_CursorIndex + 1));
            break;
        case Op::CursorParagraphBackward:
            set_cursorIndex(lo);
            // The minus 2 passes the line feed just before a line start, so from there the move
            // reaches the previous line: in "ab\ncd", 5 leads to 3, and 3 to 0.
            Collapse(m_CursorIndex > 1 ? FindLastLineFeedAtOrBefore(m_CursorIndex - 2) + 1 : 0);
            break;
        case Op::CursorNextWordStart:
            if (get_hasSelection())
                return PerformOperation(Op::CursorRight);
            Collapse(FindStartOfNextWord(m_CursorIndex));
            break;
        case Op::CursorPreviousWordEnd:
            if (get_hasSelection())
                return PerformOperation(Op::CursorLeft);
            Collapse(FindEndOfPreviousWord(m_CursorIndex));
            break;
        case Op::ExtendLeft:
            // After a word was selected as a whole, the left end becomes the moving one, so the
            // selection grows. In "one two" with "two" selected, cursor 7 and select 4 swap, and
            // the cursor goes on to 3.
            if (justSelected && m_SelectIndex < m_CursorIndex)
                std::swap(m_CursorIndex, m_SelectIndex);
            justSelected = false;
            set_cursorIndex(PreviousIndex(m_CursorIndex));
            break;
        case Op::ExtendRight:
            // The mirror case: the swap makes the right end the moving one.
            if (justSelected && m_CursorIndex < m_SelectIndex)
                std::swap(m_CursorIndex, m_SelectIndex);
            justSelected = false;
            set_cursorIndex(NextIndex(m_CursorIndex));
            break;
        case Op::ExtendUp:
            MoveUp();
            set_cursorIndex(StringIndexAt(graphicalCursorPos));
            break;
        case Op::ExtendDown:
            MoveDown();
            set_cursorIndex(StringIndexAt(graphicalCursorPos));
            break;
        case Op::ExtendToTextStart: set_cursorIndex(0); break;
        case Op::ExtendToTextEnd: set_cursorIndex(length); break;
        case Op::ExtendBothToVisualLineStart:
            if (m_CursorIndex < m_SelectIndex)
                set_cursorIndex(VisualLineStart(m_CursorIndex));
            else
            {
                // The earlier end moves to its row's start and becomes the cursor. The old cursor
                // is saved first because it becomes the other end.
                const int32_t old = m_CursorIndex;
                set_cursorIndex(VisualLineStart(m_SelectIndex));
                set_selectIndex(old);
            }
            break;
        case Op::ExtendBothToVisualLineEnd:
            if (m_SelectIndex < m_CursorIndex)
                set_cursorIndex(VisualLineEnd(m_CursorIndex));
            else
            {
                const int32_t old = m_CursorIndex;
                set_cursorIndex(VisualLineEnd(m_SelectIndex));
                set_selectIndex(old);
            }
            break;
        case Op::ExtendToVisualLineStart: set_cursorIndex(VisualLineStart(m_CursorIndex)); break;
        case Op::ExtendToVisualLineEnd: set_cursorIndex(VisualLineEnd(m_CursorIndex)); break;
        case Op::ExtendWordLeft:
        {
            const int32_t anchor = m_SelectIndex, c = m_CursorIndex;
            // Collapses onto the cursor for a moment, because CursorWordLeft starts from the lower
            // of the two indices and would otherwise begin at the anchor.
            set_selectIndex(c);
            PerformOperation(Op::CursorWordLeft);
            set_selectIndex(anchor);
            // Stops a shrinking selection at its anchor instead of crossing it. In "one two" with
            // anchor 5 and cursor 7, the word start is 4, but the cursor stays at 5.
            if (anchor < c)
                set_cursorIndex(std::max(m_CursorIndex, m_SelectIndex));
            break;
        }
        case Op::ExtendWordRight:
        {
            const int32_t anchor = m_SelectIndex, c = m_CursorIndex;
            set_selectIndex(c);
            PerformOperation(Op::CursorWordRight);
            set_selectIndex(anchor);
            // Mirror case: with anchor 2 and cursor 0 in "one two", the word end 3 is cut back to
            // 2.
            if (c < anchor)
                set_cursorIndex(std::min(m_CursorIndex, m_SelectIndex));
            break;
        }
        case Op::ExtendToPreviousWordEnd: set_cursorIndex(FindEndOfPreviousWord(m_CursorIndex)); break;
        case Op::ExtendToNextWordStart: set_cursorIndex(FindStartOfNextWord(m_CursorIndex)); break;
        case Op::ExtendParagraphBackward:
            if (m_CursorIndex <= 1)
                Collapse(0);
            else
            {
                const bool wasAfter = m_CursorIndex > m_SelectIndex;
                set_cursorIndex(FindLastLineFeedAtOrBefore(m_CursorIndex - 2) + 1);
                // Stops at the anchor as the word moves do: in "ab\ncd", select 4 and cursor 5
                // would lead to 3, and end at 4.
                if (wasAfter && m_CursorIndex < m_SelectIndex)
                    set_cursorIndex(m_SelectIndex);
            }
            break;
        case Op::ExtendParagraphForward:
            if (m_CursorIndex < length)
            {
                const bool wasBefore = m_CursorIndex < m_SelectIndex;
                set_cursorIndex(FindEndOfLine(m_CursorIndex + 1));
                if (wasBefore && m_CursorIndex > m_SelectIndex)
                    set_cursorIndex(m_SelectIndex);
            }
            break;
        case Op::DeleteForward:
            if (get_hasSelection())
                return DeleteSelection();
            if (m_CursorIndex < length)
            {
                // NextIndex takes a surrogate pair out whole. The text before the cursor does not
                // change, so the indices need no repair.
                RemoveRange(m_CursorIndex, NextIndex(m_CursorIndex));
                return true;
            }
            return false;
        case Op::DeleteBackward:
        {
            if (get_hasSelection())
                return DeleteSelection();
            if (m_CursorIndex <= 0)
                return false;
            const int32_t p = PreviousIndex(m_CursorIndex);
            RemoveRange(p, m_CursorIndex);
            // The removed character lay before the cursor, so both indices have to move down to p.
            Collapse(p);
            return true;
        }
        case Op::DeleteWordBackward:
        {
            if (get_hasSelection())
                return DeleteSelection();
            // Takes the spaces between word and cursor along: "one two " with the cursor at 8
            // becomes "one ".
            const int32_t p = FindEndOfPreviousWord(m_CursorIndex);
            if (p == m_CursorIndex)
                return false;
            RemoveRange(p, m_CursorIndex);
            Collapse(p);
            return true;
        }
        case Op::DeleteWordForward:
        {
            if (get_hasSelection())
                return DeleteSelection();
            // Removes the rest of the word and the spaces behind it: "one two" with the cursor at
            // 0 becomes "two".
            const int32_t p = FindStartOfNextWord(m_CursorIndex);
            if (m_CursorIndex >= length)
                return false;
            RemoveRange(m_CursorIndex, p);
            return true;
        }
        case Op::DeleteLineBackward:
        {
            if (get_hasSelection())
                return DeleteSelection();
            int32_t p = m_CursorIndex;
            // Stops behind the line feed and keeps it, so at the start of a line nothing is
            // removed and the result is false.
            while (p > 0 && s->Chars()[p - 1] != u'\n')
                --p;
            if (p == m_CursorIndex)
                return false;
            RemoveRange(p, m_CursorIndex);
            Collapse(p);
            return true;
        }
        case Op::Cut: return Cut();
        case Op::Copy: Copy(); break;
        case Op::Paste: return Paste();
        case Op::SelectAll: SelectAll(); break;
        case Op::SelectNone: set_selectIndex(m_CursorIndex); break;
        default:
            Debug::Log(System::String::Concat(sr::Str(kUnknownOperationLog), sr::Str(std::to_string(int32_t(operation)).c_str())));
            break;
    }
    return false;
}

void TextEditor::MapKey(System::String* key, TextEditOperation action)
{
    // A key mapped before is overwritten, so the platform table, read after the common one, wins
    // where both name the same key. The map has to exist already.
    s_Keyactions->set_Item(Event::ParseKeyboardEvent(key), int32_t(action));
}

void TextEditor::InitKeyActions() { InitKeyActions(SystemInfo::get_operatingSystemFamily()); }

void TextEditor::InitKeyActions(int32_t operatingSystemFamily)
{
    // Built once for all editors; another operating system family takes effect only after
    // ResetKeyActions.
    if (s_Keyactions != nullptr)
        return;
    s_Keyactions = sr::New<System::Collections::Generic::Dictionary<Event*, int32_t>>();
    for (const GUITextEditorKey& b : kGUITextEditorCommonKeys)
        MapKey(sr::Str(b.key), TextEditOperation(b.operation));
    if (operatingSystemFamily == 1)
        for (const GUITextEditorKey& b : kGUITextEditorMacKeys)
            MapKey(sr::Str(b.key), TextEditOperation(b.operation));
    else
        for (const GUITextEditorKey& b : kGUITextEditorOtherKeys)
            MapKey(sr::Str(b.key), TextEditOperation(b.operation));
}

void TextEditor::ResetKeyActions() { s_Keyactions = nullptr; }

bool TextEditor::HandleKeyEvent(Event* e)
{
    InitKeyActions();
    const EventModifiers saved = e->get_modifiers();
    // Caps lock is hidden during the lookup so that it does not stop a shortcut from matching. The
    // event gets its modifiers back before the operation runs.
    e->set_modifiers(EventModifiers(int32_t(saved) & ~int32_t(EventModifiers::CapsLock)));
    int32_t op = 0;
    const bool found = s_Keyactions->TryGetValue(e, sr::Out<int32_t>(op));
    e->set_modifiers(saved);
    if (found)
        PerformOperation(TextEditOperation(op));
    // True whenever the key is mapped, even if the operation changed nothing, so the caller can
    // treat it as handled.
    return found;
}

// --- scrolling and drawing

void TextEditor::UpdateScrollOffsetIfNeeded(Event* evt)
{
    const EventType type = evt->get_type();
    // Layout and repaint leave the offset alone, so the text does not shift between laying out and
    // drawing.
    if (type != EventType::Repaint && type != EventType::Layout)
        UpdateScrollOffset();
}

void TextEditor::UpdateScrollOffset()
{
    const int32_t cursorPos = m_CursorIndex;
    // Measured in a rectangle at the origin, which gives positions in the unscrolled text.
    graphicalCursorPos = style->GetCursorPixelPosition(Rect{0, 0, m_Position.m_Width, m_Position.m_Height}, m_Content,
        cursorPos);
    RectOffset* padding = style->get_padding();
    const Rect view = padding->Remove(m_Position);
    const float padLeft = float(padding->get_left()), padTop = float(padding->get_top()),
                padBottom = float(padding->get_bottom());
    const Vector2 contentSize{style->CalcSize(m_Content).x, style->CalcHeight(m_Content, m_Position.m_Width)};
    const float lineHeight = LineHeight();
    // Text narrower than the field needs no sideways scrolling, whatever the cursor does.
    if (contentSize.x < m_Position.m_Width)
        scrollOffset.x = 0;
    else if (m_RevealCursor)
    {
        // Moves just far enough to show the cursor. With a view 100 wide, a cursor at 150 sets the
        // offset to 50; back at 30 with a left padding of 4, it becomes 26.
        if (graphicalCursorPos.x + 1 > scrollOffset.x + view.m_Width)
            scrollOffset.x = graphicalCursorPos.x - view.m_Width;
        if (graphicalCursorPos.x < scrollOffset.x + padLeft)
            scrollOffset.x = graphicalCursorPos.x - padLeft;
    }
    if (contentSize.y < view.m_Height)
        scrollOffset.y = 0;
    else if (m_RevealCursor)
    {
        // Keeps the whole row in view. With a view 60 high, top padding 4, rows of 15 and the
        // cursor at 100, the offset becomes 51.
        if (graphicalCursorPos.y + lineHeight > scrollOffset.y + view.m_Height + padTop)
            scrollOffset.y = graphicalCursorPos.y - view.m_Height - padTop + lineHeight;
        if (graphicalCursorPos.y < scrollOffset.y + padTop)
            scrollOffset.y = graphicalCursorPos.y - padTop;
    }
    // Pulls the view back when text was removed, so no empty space stays below it. Content of 90
    // with a view of 60 and paddings of 4 and 4 turns 51 into 22.
    if (scrollOffset.y > 0 && contentSize.y - scrollOffset.y < view.m_Height + padTop + padBottom)
        scrollOffset.y = contentSize.y - view.m_Height - padTop - padBottom;
    // Content a little higher than the view but lower than view plus padding gives a negative
    // offset above, for example 64 - 68 = -4.
    if (scrollOffset.y < 0)
        scrollOffset.y = 0;
    // The request is used up, so scrolling by other means is not undone until the cursor moves
    // again.
    m_RevealCursor = false;
}

void TextEditor::DrawCursor(System::String* newText)
{
    // Kept before the content is replaced. The drawn text may differ from the real one, and the
    // last line of this method puts it back.
    System::String* realText = get_text();
    if (newText == nullptr)
        newText = Empty();
    int32_t cursorPos = m_CursorIndex;
    System::String* composition = Input::get_compositionString();
    const bool composing = composition != nullptr && composition->get_Length() > 0;
    if (composing)
    {
        const int32_t n = newText->get_Length();
        // The indices belong to the editor's own text, and newText may be shorter, so they are
        // clamped to it.
        const int32_t head = std::clamp(m_CursorIndex, 0, n), tail = std::clamp(m_SelectIndex, 0, n);
        m_Content->set_text(System::String::Concat(newText->Substring(0, head), composition, newText->Substring(tail)));
        // The cursor is drawn behind the unfinished input: "abcd" with the cursor at 2 and "xy"
        // being composed shows "abxycd" with it at 4. The stored index does not change.
        cursorPos += composition->get_Length();
    }
    else
        m_Content->set_text(newText);
    graphicalCursorPos = style->GetCursorPixelPosition(Rect{0, 0, m_Position.m_Width, m_Position.m_Height}, m_Content,
        cursorPos);
    const Vector2 savedOffset = style->get_contentOffset();
    // Draws the text shifted by the scroll offset. The old value is saved because other controls
    // may use the same style object.
    style->set_contentOffset(Vector2{savedOffset.x - scrollOffset.x, savedOffset.y - scrollOffset.y});
    style->set_Internal_clipOffset(scrollOffset);
    // The input method gets a place one line below the cursor, in the field's surroundings rather
    // than in the text, so its window does not cover the row.
    Input::set_compositionCursorPos(Vector2{graphicalCursorPos.x + m_Position.m_XMin - scrollOffset.x,
        graphicalCursorPos.y + m_Position.m_YMin + LineHeight() - scrollOffset.y});
    if (composing)
        style->DrawWithTextSelection(m_Position, m_Content, controlID, m_CursorIndex,
            m_CursorIndex + composition->get_Length(), true);
    else
        style->DrawWithTextSelection(m_Position, m_Content, controlID, m_CursorIndex, m_SelectIndex);
    style->set_contentOffset(savedOffset);
    style->set_Internal_clipOffset(Vector2{0, 0});
    m_Content->set_text(realText);
}

void RegisterTextEditor(sr::Image* image)
{
    using T = TextEditor;
    // The strings are the names scripts look up, so they stay fixed when a C++ member is renamed;
    // revealCursor already differs from its member.
    sr::DefineClass<T, System::Object>(image, "SedgeEngine", "TextEditor")
        .Field("keyboardHandle", &T::keyboardHandle)
        .Field("controlID", &T::controlID)
        .Field("style", &T::style)
        .Field("multiline", &T::multiline)
        .Field("isPasswordField", &T::isPasswordField)
        .Field("hasFocus", &T::hasFocus)
        .Field("scrollOffset", &T::scrollOffset)
        .Field("m_Content", &T::m_Content)
        .Field("m_Position", &T::m_Position)
        .Field("m_CursorIndex", &T::m_CursorIndex)
        .Field("m_SelectIndex", &T::m_SelectIndex)
        .Field("revealCursor", &T::m_RevealCursor)
        .Field("graphicalCursorPos", &T::graphicalCursorPos)
        .Field("graphicalSelectCursorPos", &T::graphicalSelectCursorPos)
        .Field("mouseDragSelectsWholeWords", &T::mouseDragSelectsWholeWords)
        .Field("dragSnapStart", &T::dragSnapStart)
        .Field("dragSnapUnit", &T::dragSnapUnit)
        .Field("justSelected", &T::justSelected)
        .Field("backupText", &T::backupText)
        .Field("backupCursorIndex", &T::backupCursorIndex)
        .Field("backupSelectIndex", &T::backupSelectIndex)
        .Method<&T::get_text>("get_text")
        .Method<&T::set_text>("set_text", {"value"})
        .Method<&T::get_position>("get_position")
        .Method<&T::set_position>("set_position", {"value"})
        .Method<&T::get_cursorIndex>("get_cursorIndex")
        .Method<&T::set_cursorIndex>("set_cursorIndex", {"value"})
        .Method<&T::get_selectIndex>("get_selectIndex")
        .Method<&T::set_selectIndex>("set_selectIndex", {"value"})
        .Method<&T::get_hasSelection>("get_hasSelection")
        .Method<&T::DeleteSelection>("DeleteSelection")
        .Method<&T::ReplaceSelection>("ReplaceSelection", {"replace"})
        .Method<&T::Insert>("Insert", {"c"})
        .Method<&T::SelectAll>("SelectAll")
        .Method<&T::SelectNone>("SelectNone")
        .Method<&T::SaveBackup>("SaveBackup")
        .Method<&T::Copy>("Copy")
        .Method<&T::Cut>("Cut")
        .Method<&T::Paste>("Paste")
        .Method<&T::OnFocus>("OnFocus")
        .Method<&T::OnLostFocus>("OnLostFocus")
        .Method<&T::DetectFocusChange>("DetectFocusChange")
        .Method<&T::MoveCursorToPosition>("MoveCursorToPosition", {"cursorPosition"})
        .Method<&T::SelectToPosition>("SelectToPosition", {"cursorPosition"})
        .Method<&T::MouseDragSelectsWholeWords>("MouseDragSelectsWholeWords", {"on"})
        .Method<&T::DblClickSnap>("DblClickSnap", {"clickType"})
        .Method<&T::SelectCurrentWord>("SelectCurrentWord")
        .Method<&T::SelectCurrentParagraph>("SelectCurrentParagraph")
        .Method<&T::HandleKeyEvent>("HandleKeyEvent", {"e"})
        .Method<&T::UpdateScrollOffsetIfNeeded>("UpdateScrollOffsetIfNeeded", {"evt"})
        .Method<&T::DrawCursor>("DrawCursor", {"newText"});

    // The text fields join the GUI class defined with the other controls.
    using G = GUI;
    // Reopens a class that is already there, so the GUI class has to be registered before this
    // runs.
    sr::ClassBuilder<G>(sr::ClassOf<G>())
        .StaticField("hotTextField", &G::hotTextField, sr::kFieldPrivate)
        .Method<&G::TextField>("TextField", {"position", "text"})
        .Method<static_cast<void (*)(Rect, int32_t, GUIContent*, bool, int32_t, GUIStyle*, System::String*, char16_t)>(
            &G::DoTextField)>("DoTextField",
            {"position", "id", "content", "multiline", "maxLength", "style", "secureText", "maskChar"})
        .Method<&G::MaskedText>("MaskedText", {"text", "maskChar"});
}
}

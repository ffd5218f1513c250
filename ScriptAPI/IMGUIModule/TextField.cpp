// The single- and multi-line text fields of SedgeEngine.GUI: the touch path over
// the platform's on-screen keyboard and the key-event path with mouse selection.
#include <algorithm>
#include <string>

#include "Platform/ScriptRuntime/System/Text.h"
#include "ScriptAPI/CoreModule/Screen.h"
#include "ScriptAPI/InputLegacyModule/Input.h"
#include "ScriptAPI/IMGUIModule/Event.h"
#include "ScriptAPI/IMGUIModule/GUISkin.h"
#include "ScriptAPI/IMGUIModule/GUIUtility.h"
#include "ScriptAPI/IMGUIModule/TextEditor.h"

namespace SedgeEngine
{
namespace
{

// The left and top edges belong to the rect, the right and bottom edges don't: with x 10 and width
// 100, a press at 10 hits and one at 110 misses. Two fields that share an edge therefore never
// both claim a press.
bool Contains(const Rect& r, const Vector2& p)
{
    return p.x >= r.m_XMin && p.x < r.m_XMin + r.m_Width && p.y >= r.m_YMin && p.y < r.m_YMin + r.m_Height;
}

// A negative maxLength means no limit, and null text passes through. The limit counts UTF-16
// units, so "abcdef" with a limit of 4 becomes "abcd".
System::String* CutTo(System::String* text, int32_t maxLength)
{
    if (text != nullptr && maxLength >= 0 && text->get_Length() > maxLength)
        return text->Substring(0, maxLength);
    return text;
}

// Draws the content with its text masked for the duration of the draw.
void DrawShown(GUIStyle* style, Rect position, GUIContent* content, int32_t id, bool masked, char16_t maskChar)
{
    // The real string is held here and put back after the draw, because callers read the field's
    // result from the same content object.
    System::String* real = content->get_text();
    if (masked)
        content->set_text(GUI::MaskedText(real, maskChar));
    style->Draw(position, content, id, false);
    content->set_text(real);
}
}

// Masks in Repaint and MouseDown only; in other events, or with no current event, the text comes
// back as it is. The mask has one character per UTF-16 unit, so an index into the real text fits
// the masked one: "pass" becomes four mask characters and cursor index 3 stays valid.
System::String* GUI::MaskedText(System::String* text, char16_t maskChar)
{
    const EventType type = Event::get_current() != nullptr ? Event::get_current()->get_type() : EventType::Ignore;
    if (text == nullptr || (type != EventType::Repaint && type != EventType::MouseDown))
        return text;
    std::u16string masked(size_t(text->get_Length()), maskChar);
    return sr::NewString(masked.data(), int32_t(masked.size()));
}

// The temporary content carries the text in and the edited text out; -1 leaves the length
// unlimited.
System::String* GUI::TextField(Rect position, System::String* text)
{
    GUIContent* content = GUIContent::Temp(text);
    const int32_t id = GUIUtility::GetControlID(0, FocusType::Keyboard, position);
    DoTextField(position, id, content, false, -1, get_skin()->get_textField());
    return content->get_text();
}

// The null secureText makes this a plain field, so the mask character 0 is not used.
void GUI::DoTextField(Rect position, int32_t id, GUIContent* content, bool multiline, int32_t maxLength,
    GUIStyle* style)
{
    DoTextField(position, id, content, multiline, maxLength, style, nullptr, 0);
}

void GUI::DoTextField(Rect position, int32_t id, GUIContent* content, bool multiline, int32_t maxLength,
    GUIStyle* style, System::String* secureText)
{
    DoTextField(position, id, content, multiline, maxLength, style, secureText, 0);
}

void GUI::DoTextField(Rect position, int32_t id, GUIContent* content, bool multiline, int32_t maxLength,
    GUIStyle* style, System::String* secureText, char16_t maskChar)
{
    GUIUtility::CheckInsideGUIPass();
    if (content == nullptr)
        sr::Raise<System::NullReferenceException>("The text field has no content.");
    if (style == nullptr)
        sr::Raise<System::ArgumentNullException>("style");
    // Cut before the editor receives it, so each event starts from text within the limit.
    content->set_text(CutTo(content->get_text(), maxLength));

    // The editor is looked up by control ID, so the cursor, selection and keyboard handle last
    // from one event to the next, while the text is loaded again from content each time.
    TextEditor* editor = TextEditor::ForControl(id);
    editor->set_text(content->get_text());
    editor->SaveBackup();
    editor->set_position(position);
    editor->style = style;
    editor->multiline = multiline;
    editor->controlID = id;
    // A secure field's text never reaches the clipboard.
    editor->isPasswordField = secureText != nullptr;
    editor->DetectFocusChange();

    if (TouchScreenKeyboard::get_isSupported())
        DoTextFieldTouch(position, id, content, multiline, maxLength, style, secureText, maskChar, editor);
    else
        DoTextFieldKeyboard(position, id, content, multiline, maxLength, style, editor, secureText, maskChar);

    editor->UpdateScrollOffsetIfNeeded(Event::get_current());
    // Tested after the event is handled: a press on the keyboard path sets hasFocus in this same
    // call, and the newly focused field must keep its text.
    if (!editor->hasFocus)
        editor->ForgetText();
}

// A press opens the on-screen keyboard and later repaints copy its text into content. The editor
// mainly keeps the keyboard handle between those events.
void GUI::DoTextFieldTouch(Rect position, int32_t id, GUIContent* content, bool multiline, int32_t maxLength,
    GUIStyle* style, System::String* secureText, char16_t maskChar, TextEditor* editor)
{
    Event* evt = Event::get_current();
    switch (evt->GetTypeForControl(id))
    {
        case EventType::MouseDown:
        {
            // Returning without Use leaves the press to other controls.
            if (!Contains(position, evt->get_mousePosition()))
                return;
            GUIUtility::set_hotControl(id);
            // One field at a time follows the on-screen keyboard, and -1 stands for none. Pressing
            // field B after field A clears A's handle, or A would go on copying the text typed for
            // B.
            if (hotTextField != -1 && hotTextField != id)
                TextEditor::ForControl(hotTextField)->keyboardHandle = nullptr;
            hotTextField = id;
            if (GUIUtility::get_keyboardControl() != id)
                GUIUtility::set_keyboardControl(id);
            editor->keyboardHandle = TouchScreenKeyboard::Open(secureText != nullptr ? secureText : content->get_text(),
                TouchScreenKeyboardType::Default, true, multiline, secureText != nullptr, false, sr::Str(""), 0);
            evt->Use();
            break;
        }
        case EventType::Repaint:
        {
            if (editor->keyboardHandle != nullptr)
            {
                content->set_text(CutTo(editor->keyboardHandle->get_text(), maxLength));
                // Any status other than 0 ends the session. The last text has already been copied
                // above, so dropping the handle loses nothing, and the change is reported once,
                // here.
                if (editor->keyboardHandle->get_status() != 0)
                {
                    editor->keyboardHandle = nullptr;
                    set_changed(true);
                }
            }
            DrawShown(style, position, content, id, secureText != nullptr, maskChar);
            break;
        }
        default: break;
    }
}

// Cases that break reach the shared steps at the end, which flag text input and publish changes;
// cases that return skip them and leave the event unused.
void GUI::DoTextFieldKeyboard(Rect position, int32_t id, GUIContent* content, bool multiline, int32_t maxLength,
    GUIStyle* style, TextEditor* editor, System::String* secureText, char16_t maskChar)
{
    Event* evt = Event::get_current();
    bool changed = false;
    switch (evt->GetTypeForControl(id))
    {
        case EventType::MouseDown:
        {
            if (!Contains(position, evt->get_mousePosition()))
                break;
            // Holding the hot control keeps later drags and the release coming to this field, even
            // when the pointer has left its rect.
            GUIUtility::set_hotControl(id);
            GUIUtility::set_keyboardControl(id);
            editor->hasFocus = true;
            editor->MoveCursorToPosition(evt->get_mousePosition());
            GUISettings* settings = get_skin()->get_settings();
            // The unit passed to DblClickSnap decides how a following drag extends the selection:
            // 0 by words after a double click, 1 by lines after a triple click.
            if (evt->get_clickCount() == 2 && settings->get_doubleClickSelectsWord())
            {
                editor->SelectCurrentWord();
                editor->DblClickSnap(0);
                editor->MouseDragSelectsWholeWords(true);
            }
            if (evt->get_clickCount() == 3 && settings->get_tripleClickSelectsLine())
            {
                editor->SelectCurrentParagraph();
                editor->MouseDragSelectsWholeWords(true);
                editor->DblClickSnap(1);
            }
            evt->Use();
            break;
        }
        case EventType::MouseUp:
            if (GUIUtility::get_hotControl() == id)
            {
                editor->MouseDragSelectsWholeWords(false);
                GUIUtility::set_hotControl(0);
                evt->Use();
            }
            break;
        case EventType::MouseDrag:
            if (GUIUtility::get_hotControl() == id)
            {
                if (evt->get_shift())
                    editor->MoveCursorToPosition(evt->get_mousePosition());
                else
                    editor->SelectToPosition(evt->get_mousePosition());
                evt->Use();
            }
            break;
        case EventType::KeyDown:
        {
            if (GUIUtility::get_keyboardControl() != id)
                return;
            // The key table goes first, so a bound key is never also inserted as a character.
            if (editor->HandleKeyEvent(evt))
            {
                evt->Use();
                content->set_text(editor->get_text());
                changed = true;
                break;
            }
            const char16_t c = evt->get_character();
            // Tab moves the focus; it is left for other controls.
            if (evt->get_keyCode() == KeyCode::Tab || c == u'\t')
                return;
            // In a single-line field Return is left unused for other controls, but Alt with Return
            // still inserts a line feed.
            if (c == u'\n' && !multiline && !evt->get_alt())
                return;
            Font* font = style->get_font();
            if (!SedgeEngine::Object::op_Implicit(font))
                font = get_skin()->get_font();
            if (font == nullptr)
                sr::Raise<System::NullReferenceException>("The text field's skin has no font.");
            // A line feed needs no glyph. Another character that the font lacks matches neither
            // branch, so it is not inserted and the event stays unused.
            if (c == u'\n' || (c != 0 && font->HasCharacter(c)))
            {
                editor->Insert(c);
                changed = true;
            }
            else if (c == 0)
            {
                // A key event without a character can accompany input-method composition. Once
                // composition text exists, the selection is removed so that the composed text
                // takes its place.
                System::String* composition = Input::get_compositionString();
                if (composition != nullptr && composition->get_Length() > 0)
                {
                    editor->ReplaceSelection(sr::Str(""));
                    changed = true;
                }
                evt->Use();
            }
            break;
        }
        case EventType::Repaint:
            // The focused field is drawn by its editor, which knows the cursor and selection;
            // others need just the style.
            if (GUIUtility::get_keyboardControl() != id)
                DrawShown(style, position, content, id, secureText != nullptr, maskChar);
            else
                editor->DrawCursor(secureText != nullptr ? MaskedText(content->get_text(), maskChar) : content->get_text());
            break;
        default: break;
    }
    if (GUIUtility::get_keyboardControl() == id)
        GUIUtility::set_textFieldInput(true);
    // The limit is applied after the edit: with maxLength 4, typing "e" after "abcd" leaves
    // "abcde" in the editor but "abcd" in content, and the next event loads "abcd" back into the
    // editor.
    if (changed)
    {
        set_changed(true);
        content->set_text(CutTo(editor->get_text(), maxLength));
        evt->Use();
    }
}
}

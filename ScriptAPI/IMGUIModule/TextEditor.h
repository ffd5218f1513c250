#pragma once
// SedgeEngine.TextEditor: the editing state behind one text field (text,
// cursor and anchor as UTF-16 indices, scroll offset), the editing operations
// keys and mouse gestures run, and the key table that binds key events to them.
#include "Platform/ScriptRuntime/ScriptRuntime.h"
#include "ScriptAPI/CoreModule/Geometry.h"
#include "ScriptAPI/CoreModule/Screen.h"
#include "ScriptAPI/CoreModule/Vector.h"
#include "ScriptAPI/IMGUIModule/Event.h"
#include "ScriptAPI/IMGUIModule/GUIContent.h"
#include "ScriptAPI/IMGUIModule/GUIStyle.h"

namespace SedgeEngine
{
enum class TextEditOperation : int32_t
{
    CursorLeft = 0, CursorRight, CursorUp, CursorDown, CursorLineStart, CursorLineEnd, CursorTextStart,
    CursorTextEnd, Unused8, Unused9, CursorVisualLineStart, CursorVisualLineEnd, CursorWordLeft, CursorWordRight,
    CursorParagraphForward, CursorParagraphBackward, CursorNextWordStart, CursorPreviousWordEnd, ExtendLeft,
    ExtendRight, ExtendUp, ExtendDown, ExtendToTextStart, ExtendToTextEnd, Unused24, Unused25,
    ExtendBothToVisualLineStart, ExtendBothToVisualLineEnd, ExtendToVisualLineStart, ExtendToVisualLineEnd,
    ExtendWordLeft, ExtendWordRight, ExtendToPreviousWordEnd, ExtendToNextWordStart, ExtendParagraphBackward,
    ExtendParagraphForward, DeleteForward, DeleteBackward, DeleteWordBackward, DeleteWordForward,
    DeleteLineBackward, Cut, Copy, Paste, SelectAll, SelectNone,
};

struct TextEditor : System::Object
{
    TouchScreenKeyboard* keyboardHandle = nullptr;
    int32_t controlID = 0;
    GUIStyle* style = nullptr;
    bool multiline = false;
    bool isPasswordField = false;
    bool hasFocus = false;
    Vector2 scrollOffset{0, 0};
    GUIContent* m_Content = nullptr;
    Rect m_Position{};
    int32_t m_CursorIndex = 0;
    int32_t m_SelectIndex = 0;
    bool m_RevealCursor = false;
    Vector2 graphicalCursorPos{0, 0};
    Vector2 graphicalSelectCursorPos{0, 0};
    bool mouseDragSelectsWholeWords = false;
    int32_t dragSnapStart = 0;
    uint8_t dragSnapUnit = 0; // 0 words, 1 lines
    bool justSelected = false;
    System::String* backupText = nullptr;
    int32_t backupCursorIndex = 0;
    int32_t backupSelectIndex = 0;

    TextEditor();

    // The editor kept for a control ID in the state-object cache.
    static TextEditor* ForControl(int32_t id);
    // Empties the state-object cache (tests start from fresh editors).
    static void ForgetAll();

    System::String* get_text();
    void set_text(System::String* value);
    Rect get_position() { return m_Position; }
    void set_position(Rect value);
    virtual Rect get_localPosition() { return m_Position; }
    int32_t get_cursorIndex() { return m_CursorIndex; }
    void set_cursorIndex(int32_t value);
    int32_t get_selectIndex() { return m_SelectIndex; }
    void set_selectIndex(int32_t value);
    bool get_hasSelection() { return m_CursorIndex != m_SelectIndex; }
    bool get_revealCursor() { return m_RevealCursor; }
    GUIContent* get_content() { return m_Content; }

    bool DeleteSelection();
    void ReplaceSelection(System::String* replace);
    void Insert(char16_t c);
    void SelectAll();
    void SelectNone();
    void SaveBackup();
    void Copy();
    bool Cut();
    bool Paste();

    void OnFocus();
    void OnLostFocus();
    // Drops the text and its backup copy: an unfocused editor keeps none (it may
    // hold a password); its field hands the text back in every event.
    void ForgetText();
    void DetectFocusChange();
    virtual void OnDetectFocusChange();
    virtual void OnCursorIndexChange() {}
    virtual void OnSelectIndexChange() {}

    void MoveCursorToPosition(Vector2 cursorPosition);
    void MoveCursorToPosition_Internal(Vector2 cursorPosition, bool shift);
    void SelectToPosition(Vector2 cursorPosition);
    // The word or line snapping of a drag that reached the given string index.
    void SelectToIndex(int32_t index);
    void MouseDragSelectsWholeWords(bool on);
    void DblClickSnap(uint8_t clickType) { dragSnapUnit = clickType; }
    void SelectCurrentWord();
    void SelectCurrentParagraph();

    bool HandleKeyEvent(Event* e);
    bool PerformOperation(TextEditOperation operation);
    static void MapKey(System::String* key, TextEditOperation action);
    // Builds the key table once; the family decides between the two platform tables.
    static void InitKeyActions();
    static void InitKeyActions(int32_t operatingSystemFamily);
    static void ResetKeyActions();

    void UpdateScrollOffsetIfNeeded(Event* evt);
    void UpdateScrollOffset();
    void DrawCursor(System::String* newText);

    // Index rules: UTF-16 indices never rest between the halves of a surrogate pair.
    int32_t NextIndex(int32_t index);
    int32_t PreviousIndex(int32_t index);
    bool IsValidCodePointIndex(int32_t index);
    int32_t ClampTextIndex(int32_t index);
    int32_t EnsureValidCodePointIndex(int32_t index);

    // Word and line rules shared by the operations.
    int32_t FindStartOfNextWord(int32_t p);
    int32_t FindEndOfPreviousWord(int32_t p);
    int32_t FindWordStartBefore(int32_t p);
    int32_t FindWordEndAfter(int32_t p);
    int32_t FindEndOfClassification(int32_t p, bool forward);
    int32_t FindEndOfLine(int32_t p);
    int32_t FindLastLineFeedAtOrBefore(int32_t p);

private:
    Vector2 PixelPosition(int32_t index);
    int32_t StringIndexAt(Vector2 p);
    int32_t VisualLineStart(int32_t index);
    int32_t VisualLineEnd(int32_t index);
    void Collapse(int32_t i);
    void GraphicalPositions();
    void MoveUp();
    void MoveDown();
    void RemoveRange(int32_t from, int32_t to);
    int32_t ClassOf(int32_t index);
    bool IsLetterLike(int32_t index);
    float LineHeight();
};

void RegisterTextEditor(sr::Image* image);
}

// The text editor's index rules, editing operations and key table.
#include <string>
#include <vector>

#include "Modules/IMGUI/IMGUIConstants.h"
#include "Modules/IMGUI/Tests/IMGUITestSupport.h"
#include "Platform/ScriptRuntime/ScriptRuntime.h"
#include "Platform/ScriptRuntime/System/Text.h"
#include "Runtime/Scripting/ScriptingInternalCalls.h"
#include "ScriptAPI/CoreModule/CoreModule.h"
#include "ScriptAPI/IMGUIModule/IMGUIModule.h"
#include "ScriptAPI/IMGUIModule/TextEditor.h"
#include "ScriptAPI/TextRenderingModule/TextRendering.h"

namespace SE = SedgeEngine;
using Op = SE::TextEditOperation;

namespace
{
// Fixture for editors driven without a GUI event loop: Editor builds one, the tests move it by
// index setters or operations, and Text reads the result back. The key table is static on
// TextEditor, so it is reset on both sides of a test; bindings built for one family would
// otherwise answer keys in the next.
class TextEditorTest : public GUIStateTest
{
protected:
    static void SetUpTestSuite()
    {
        sr::Initialize();
        SE::RegisterCoreModule(sr::GetOrCreateImage(SE::kCoreModuleAssembly));
        SE::RegisterTextRenderingModule(sr::GetOrCreateImage(SE::kTextRenderingModuleAssembly));
        SE::RegisterIMGUIModule(sr::GetOrCreateImage(SE::kIMGUIModuleAssembly));
        RegisterBuildInternalCalls();
    }
    void SetUp() override
    {
        GUIStateTest::SetUp();
        gameobject_test::EnsureEngine();
        SE::TextEditor::ResetKeyActions();
    }
    void TearDown() override
    {
        SE::TextEditor::ResetKeyActions();
        GUIStateTest::TearDown();
    }

    // An editor holding the text with the given cursor and anchor.
    SE::TextEditor* Editor(const std::u16string& text, int32_t cursor, int32_t select, bool multiline = true)
    {
        SE::TextEditor* e = sr::New<SE::TextEditor>();
        e->multiline = multiline;
        e->controlID = 12345; // not the keyboard control
        // The text goes in before the indices because the setters clamp to the current text: on an
        // empty editor, cursor 5 would end up as 0.
        e->set_text(sr::NewString(text.data(), int32_t(text.size())));
        e->set_cursorIndex(cursor);
        e->set_selectIndex(select);
        return e;
    }
};

// Copies by pointer and length so the text can be compared with a char16_t literal. It needs
// get_text to return an object, which holds even after set_text(nullptr).
std::u16string Text(SE::TextEditor* e)
{
    System::String* s = e->get_text();
    return std::u16string(s->Chars(), size_t(s->get_Length()));
}

// A letter, a surrogate pair (U+1F600) and a letter.
const std::u16string kPair = u"a\xD83D\xDE00z";
}

TEST_F(TextEditorTest, IndicesNeverRestInsideASurrogatePair)
{
    struct Case
    {
        int32_t set, cursor;
    };
    // kPair has length 4, with letters at 0 and 3 and the pair at 1 and 2. Index 2 falls between
    // the halves and moves forward to 3; -4 and 9 are clamped to 0 and 4; 1 and 3 are the pair's
    // edges and stay.
    for (Case c : {Case{2, 3}, Case{-4, 0}, Case{9, 4}, Case{1, 1}, Case{3, 3}})
    {
        SE::TextEditor* e = Editor(kPair, 0, 0);
        e->set_cursorIndex(c.set);
        EXPECT_EQ(e->get_cursorIndex(), c.cursor) << c.set;
    }
    SE::TextEditor* e = Editor(kPair, 1, 1);
    EXPECT_EQ(e->NextIndex(1), 3);
    EXPECT_EQ(e->PreviousIndex(3), 1);
    e->PerformOperation(Op::CursorRight);
    EXPECT_EQ(e->get_cursorIndex(), 3);
    // One backward deletion from 3 has to take units 1 and 2 together; removing a single unit
    // would leave a lone surrogate in the text.
    EXPECT_TRUE(e->PerformOperation(Op::DeleteBackward));
    EXPECT_EQ(Text(e), u"az");
    EXPECT_EQ(e->get_cursorIndex(), 1);

    // A shorter text pulls both indices back inside it.
    SE::TextEditor* shrink = Editor(u"abcdef", 6, 4);
    shrink->set_text(nullptr);
    EXPECT_EQ(Text(shrink), u"");
    EXPECT_EQ(shrink->get_cursorIndex(), 0);
    EXPECT_EQ(shrink->get_selectIndex(), 0);
}

TEST_F(TextEditorTest, CursorMovesFollowTheWordAndLineRules)
{
    // A row gives both ends of the selection before and after, because plain moves bring the
    // anchor along with the cursor while the Extend operations leave it in place.
    struct Case
    {
        const char16_t* text;
        int32_t cursor, select;
        Op op;
        int32_t newCursor, newSelect;
    };
    // With 2 to 5 selected, a plain left or right move does not step but collapses to that side's
    // end, 2 or 5. A word move to the right stops after a word: in "ab, cd" 0 goes to 2, and from
    // 2 the comma and space are skipped to reach 6. Line and paragraph moves take the line feed as
    // the border, so from 4 in "ab\ncd\nef" the line spans 3 to 5.
    const Case cases[] = {
        {u"abcdefg", 5, 2, Op::CursorLeft, 2, 2},
        {u"abcdefg", 5, 2, Op::CursorRight, 5, 5},
        {u"abcdefg", 0, 0, Op::CursorLeft, 0, 0},
        {u"ab cd", 5, 5, Op::CursorWordLeft, 3, 3},
        {u"ab cd", 2, 2, Op::CursorWordLeft, 0, 0},
        {u"ab, cd", 0, 0, Op::CursorWordRight, 2, 2},
        {u"ab, cd", 2, 2, Op::CursorWordRight, 6, 6},
        {u"it's ok", 0, 0, Op::CursorWordRight, 4, 4}, // the apostrophe belongs to the word
        {u"ab  cd", 0, 0, Op::CursorNextWordStart, 4, 4},
        {u"ab\tcd", 2, 2, Op::CursorNextWordStart, 3, 3},
        {u"ab  cd", 6, 6, Op::CursorPreviousWordEnd, 4, 4},
        {u"ab  cd", 4, 4, Op::CursorPreviousWordEnd, 0, 0},
        {u"ab\ncd\nef", 4, 4, Op::CursorLineStart, 3, 3},
        {u"ab\ncd\nef", 4, 4, Op::CursorLineEnd, 5, 5},
        {u"ab\ncd\nef", 4, 4, Op::CursorParagraphForward, 5, 5},
        {u"ab\ncd\nef", 7, 7, Op::CursorParagraphBackward, 6, 6},
        {u"ab\ncd\nef", 4, 4, Op::CursorParagraphBackward, 3, 3},
        {u"ab\ncd\nef", 1, 1, Op::CursorParagraphBackward, 0, 0},
        {u"ab\ncd", 3, 3, Op::CursorTextEnd, 5, 5},
        {u"ab\ncd", 3, 1, Op::CursorTextStart, 0, 0},
        {u"abcdefgh", 6, 2, Op::ExtendWordLeft, 2, 2}, // the cursor stops at the anchor
        {u"ab cd ef", 6, 7, Op::ExtendWordLeft, 3, 7},
        {u"ab cd ef", 0, 4, Op::ExtendWordRight, 2, 4},
        {u"abcdefgh", 2, 4, Op::ExtendWordRight, 4, 4},
        {u"abcdef", 3, 3, Op::ExtendLeft, 2, 3},
        {u"abcdef", 3, 3, Op::ExtendRight, 4, 3},
        {u"abcdef", 3, 1, Op::ExtendToTextEnd, 6, 1},
        {u"ab\ncd\nef", 7, 1, Op::ExtendParagraphBackward, 6, 1},
        {u"ab\ncd\nef", 7, 7, Op::ExtendParagraphBackward, 6, 7},
        {u"ab\ncd\nef", 1, 1, Op::ExtendParagraphForward, 2, 1},
        {u"ab\ncd\nef", 3, 4, Op::ExtendParagraphForward, 4, 4}, // crossing the anchor stops on it
        {u"ab\ncd", 1, 4, Op::SelectAll, 0, 5},
        {u"ab\ncd", 1, 4, Op::SelectNone, 1, 1},
    };
    for (const Case& c : cases)
    {
        SE::TextEditor* e = Editor(c.text, c.cursor, c.select);
        // PerformOperation reports a change of text, so moving and selecting must return false.
        EXPECT_FALSE(e->PerformOperation(c.op));
        EXPECT_EQ(e->get_cursorIndex(), c.newCursor) << int(c.op) << " in " << sr::ToUtf8(e->get_text());
        EXPECT_EQ(e->get_selectIndex(), c.newSelect) << int(c.op) << " in " << sr::ToUtf8(e->get_text());
    }
}

TEST_F(TextEditorTest, DeletionsReportWhetherTheTextChanged)
{
    struct Case
    {
        const char16_t* text;
        int32_t cursor, select;
        Op op;
        bool changed;
        const char16_t* after;
        int32_t newCursor;
    };
    // A selection is removed the same way in both directions: 4 to 1 and 1 to 4 in "abcdef" lose
    // "bcd" and leave the cursor at 1, the lower end. Deleting a word forward takes the space
    // after it, so "ab cd" becomes "cd"; deleting one backward from 5 keeps the space and gives
    // "ab ".
    const Case cases[] = {
        {u"abc", 0, 0, Op::DeleteBackward, false, u"abc", 0},
        {u"abc", 2, 2, Op::DeleteBackward, true, u"ac", 1},
        {u"abc", 3, 3, Op::DeleteForward, false, u"abc", 3},
        {u"abc", 0, 0, Op::DeleteForward, true, u"bc", 0},
        {u"abcdef", 4, 1, Op::DeleteForward, true, u"aef", 1},
        {u"abcdef", 1, 4, Op::DeleteBackward, true, u"aef", 1},
        {u"ab cd", 5, 5, Op::DeleteWordBackward, true, u"ab ", 3},
        {u"ab cd", 0, 0, Op::DeleteWordBackward, false, u"ab cd", 0},
        {u"ab cd", 0, 0, Op::DeleteWordForward, true, u"cd", 0},
        {u"ab cd", 5, 5, Op::DeleteWordForward, false, u"ab cd", 5},
        {u"ab\ncd", 5, 5, Op::DeleteLineBackward, true, u"ab\n", 3},
        {u"ab\ncd", 3, 3, Op::DeleteLineBackward, false, u"ab\ncd", 3}, // at the start of a line
    };
    for (const Case& c : cases)
    {
        SE::TextEditor* e = Editor(c.text, c.cursor, c.select);
        EXPECT_EQ(e->PerformOperation(c.op), c.changed) << int(c.op);
        EXPECT_EQ(Text(e), c.after) << int(c.op);
        EXPECT_EQ(e->get_cursorIndex(), c.newCursor) << int(c.op);
        // No selection may survive a deletion, so the anchor is held to the cursor's place. Rows
        // that change nothing pass too, as they start with both ends equal.
        EXPECT_EQ(e->get_selectIndex(), c.newCursor) << int(c.op);
    }
}

TEST_F(TextEditorTest, UnboundOperationsLogAndDoNothing)
{
    // Integers that PerformOperation has no action for. It must return false, put the number in
    // the log and leave the text and both indices alone.
    for (int32_t op : {8, 9, 24, 25, 46, -1})
    {
        SE::TextEditor* e = Editor(u"abc", 1, 2);
        LogCapture log;
        EXPECT_FALSE(e->PerformOperation(Op(op)));
        EXPECT_TRUE(log.Contains(std::to_string(op).c_str())) << op;
        EXPECT_EQ(Text(e), u"abc");
        EXPECT_EQ(e->get_cursorIndex(), 1);
        EXPECT_EQ(e->get_selectIndex(), 2);
    }
}

TEST_F(TextEditorTest, PasteFlattensLineBreaksInSingleLineEditors)
{
    struct Case
    {
        const char* clipboard;
        bool multiline;
        const char16_t* after;
        bool pasted;
    };
    // The selection from 1 to 4 covers "sel", so pasted text lands between the brackets. In a
    // single-line editor "\r\n" counts as one break and becomes one space: "x\r\ny\rz" gives "x y
    // z". An empty clipboard must not delete the selection, so "[sel]" stays whole.
    const Case cases[] = {
        {"x\ny", false, u"[x y]", true},
        {"x\r\ny\rz", false, u"[x y z]", true},
        {"x\ny", true, u"[x\ny]", true},
        {"", false, u"[sel]", false},
    };
    for (const Case& c : cases)
    {
        SE::GUIUtility::set_systemCopyBuffer(sr::Str(c.clipboard));
        SE::TextEditor* e = Editor(u"[sel]", 1, 4, c.multiline);
        EXPECT_EQ(e->Paste(), c.pasted) << c.clipboard;
        EXPECT_EQ(Text(e), c.after) << c.clipboard;
    }
    // A clipboard with nothing on it pastes nothing and raises nothing.
    SE::GUIUtility::set_systemCopyBuffer(nullptr);
    SE::TextEditor* e = Editor(u"abc", 1, 1);
    EXPECT_FALSE(e->PerformOperation(Op::Paste));
    EXPECT_EQ(Text(e), u"abc");
}

TEST_F(TextEditorTest, PasswordFieldsRefuseCopyAndCut)
{
    // A known text in the copy buffer makes a leak visible: all of "secret" is selected, and if
    // Copy or either Cut went through, the last check would find it in place of "before".
    SE::GUIUtility::set_systemCopyBuffer(sr::Str("before"));
    SE::TextEditor* e = Editor(u"secret", 0, 6);
    e->isPasswordField = true;
    e->Copy();
    EXPECT_FALSE(e->Cut());
    EXPECT_FALSE(e->PerformOperation(Op::Cut));
    EXPECT_EQ(Text(e), u"secret");
    EXPECT_EQ(sr::ToUtf8(SE::GUIUtility::get_systemCopyBuffer()), "before");
}

TEST_F(TextEditorTest, WordAndLineSelectionSnapToClassificationsAndLineFeeds)
{
    SE::TextEditor* word = Editor(u"foo bar", 1, 1);
    word->SelectCurrentWord();
    EXPECT_EQ(word->get_cursorIndex(), 3);
    EXPECT_EQ(word->get_selectIndex(), 0);

    // Dragging by lines from 4 back to 1 stops the anchor on the line feed itself.
    SE::TextEditor* lines = Editor(u"ab\ncd", 4, 4);
    lines->MouseDragSelectsWholeWords(true);
    // The argument picks the drag unit, 1 for lines and 0, further down, for words. It is set
    // before SelectToIndex, which snaps to that unit.
    lines->DblClickSnap(1);
    lines->SelectToIndex(1);
    EXPECT_EQ(lines->get_cursorIndex(), 0);
    EXPECT_EQ(lines->get_selectIndex(), 2);
    // Turning the drag around moves the anchor as well. The drag began at 4, in the second line,
    // so going on to 5 anchors at that line's start, 3, and not at the 2 left by the drag back.
    lines->SelectToIndex(5);
    EXPECT_EQ(lines->get_cursorIndex(), 5);
    EXPECT_EQ(lines->get_selectIndex(), 3);

    // Dragging by words grows the selection to whole words on both sides.
    SE::TextEditor* words = Editor(u"one two three", 5, 5);
    words->MouseDragSelectsWholeWords(true);
    words->DblClickSnap(0);
    // The drag starts at 5 in "two", which spans 4 to 7. Dragging to 10, inside "three", gives
    // anchor 4 and cursor 13; dragging to 1, inside "one", flips to anchor 7 and cursor 0, so
    // "two" stays selected both ways.
    words->SelectToIndex(10);
    EXPECT_EQ(words->get_cursorIndex(), 13);
    EXPECT_EQ(words->get_selectIndex(), 4);
    words->SelectToIndex(1);
    EXPECT_EQ(words->get_cursorIndex(), 0);
    EXPECT_EQ(words->get_selectIndex(), 7);

    // Extending right after a word selection grows it from its far end.
    word->PerformOperation(Op::ExtendRight);
    EXPECT_EQ(word->get_cursorIndex(), 4);
    EXPECT_EQ(word->get_selectIndex(), 0);
    SE::TextEditor* back = Editor(u"foo bar", 5, 5);
    // Selecting the word around 5 gives anchor 4 and cursor 7. Extending left makes 7 the anchor
    // and steps from 4 to 3, so the word stays selected.
    back->SelectCurrentWord();
    back->PerformOperation(Op::ExtendLeft); // the ends swap, so the cursor leaves from the word's start
    EXPECT_EQ(back->get_cursorIndex(), 3);
    EXPECT_EQ(back->get_selectIndex(), 7);

    SE::TextEditor* paragraph = Editor(u"ab\ncd\nef", 4, 4);
    paragraph->SelectCurrentParagraph();
    // The closing line feed at 5 belongs to the paragraph, so the selection ends at 6.
    EXPECT_EQ(paragraph->get_cursorIndex(), 6);
    EXPECT_EQ(paragraph->get_selectIndex(), 3);
}

TEST_F(TextEditorTest, KeyTablesDependOnTheOperatingSystemFamily)
{
    struct Case
    {
        int32_t family;
        const char* key;
        int32_t cursor, select;
    };
    // "ab\ncd" with the cursor at 4: "^a" selects all off the macOS family and moves to the line start on it.
    const Case cases[] = {
        {2, "^a", 0, 5},
        {1, "^a", 3, 3},
        {2, "left", 3, 3},
        {1, "#left", 3, 4},
        {2, "^left", 3, 3},
        {2, "#backspace", 3, 3},
    };
    // "#left" keeps the anchor at 4 and so extends, while "^left" jumps to the start of "cd",
    // which is 3. "#backspace" deletes the "c"; the rows compare indices alone, so it shows as 3
    // and 3.
    for (const Case& c : cases)
    {
        SE::TextEditor::ResetKeyActions();
        SE::TextEditor::InitKeyActions(c.family);
        SE::TextEditor* e = Editor(u"ab\ncd", 4, 4);
        SE::Event* key = SE::Event::ParseKeyboardEvent(sr::Str(c.key));
        // The bit is added to the modifiers that the key text produced. HandleKeyEvent must find
        // the binding in spite of it and leave the event with the bit still set.
        key->set_modifiers(SE::EventModifiers(int32_t(key->get_modifiers()) | 32)); // caps lock is ignored
        EXPECT_TRUE(e->HandleKeyEvent(key)) << c.key;
        EXPECT_EQ(int32_t(key->get_modifiers()) & 32, 32) << c.key;
        EXPECT_EQ(e->get_cursorIndex(), c.cursor) << c.family << c.key;
        EXPECT_EQ(e->get_selectIndex(), c.select) << c.family << c.key;
    }
    SE::TextEditor* e = Editor(u"ab", 1, 1);
    EXPECT_FALSE(e->HandleKeyEvent(SE::Event::ParseKeyboardEvent(sr::Str("x"))));
    EXPECT_EQ(Text(e), u"ab");
}

TEST_F(TextEditorTest, FocusSelectsSingleLineTextAndLosingItDropsTheCopies)
{
    SE::TextEditor* single = Editor(u"hello", 2, 2, false);
    // An editor has focus when its controlID equals keyboardControl, and DetectFocusChange acts
    // when that changes. Gaining focus selects single-line text whole, while a multiline editor
    // just goes to 0.
    single->controlID = 7;
    State().keyboardControl = 7;
    single->DetectFocusChange();
    EXPECT_TRUE(single->hasFocus);
    EXPECT_EQ(single->get_cursorIndex(), 0);
    EXPECT_EQ(single->get_selectIndex(), 5);

    SE::TextEditor* multi = Editor(u"hello", 2, 2, true);
    multi->controlID = 7;
    multi->DetectFocusChange();
    EXPECT_EQ(multi->get_cursorIndex(), 0);
    EXPECT_EQ(multi->get_selectIndex(), 0);

    single->SaveBackup();
    single->scrollOffset = SE::Vector2{5, 6};
    State().keyboardControl = 0;
    // Losing focus empties the editor's text, backup and scroll offset, so text that is still
    // needed must be held elsewhere by then.
    single->DetectFocusChange();
    EXPECT_FALSE(single->hasFocus);
    EXPECT_EQ(single->scrollOffset.x, 0);
    EXPECT_EQ(single->scrollOffset.y, 0);
    EXPECT_EQ(single->backupText, nullptr);
    EXPECT_EQ(Text(single), u"");
}

TEST_F(TextEditorTest, RandomTextsAndOperationsKeepIndicesValid)
{
    // Texts with lone and paired surrogates, line feeds and tabs, hit by every operation.
    const char16_t alphabet[] = {u'a', u'Z', u'1', u'\'', u' ', u'\t', u'\n', u'\r', u',', 0xD83D, 0xDE00, 0xDC00, 0xD800};
    uint32_t seed = 12345;
    auto next = [&] {
        // Unsigned arithmetic wraps at 2^32, which the generator relies on. Multiplier and
        // increment are odd, so the lowest bit merely alternates; the shift drops the low bits to
        // keep next() % 2 from following that pattern.
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (int round = 0; round < 300; ++round)
    {
        std::u16string text;
        for (uint32_t n = next() % 12; n > 0; --n)
            text.push_back(alphabet[next() % std::size(alphabet)]);
        SE::GUIUtility::set_systemCopyBuffer(sr::NewString(text.data(), int32_t(text.size())));
        // Indices run from -2 to 13 while the text has at most 11 units, so the setters also get
        // values outside it.
        SE::TextEditor* e = Editor(text, int32_t(next() % 16) - 2, int32_t(next() % 16) - 2, next() % 2 == 0);
        for (int step = 0; step < 20; ++step)
        {
            const int32_t op = int32_t(next() % 47) - 1;
            if (op == int32_t(Op::CursorUp) || op == int32_t(Op::CursorDown) || op == int32_t(Op::ExtendUp) ||
                op == int32_t(Op::ExtendDown) || (op >= 10 && op <= 11) || (op >= 26 && op <= 29))
                continue; // these measure laid-out text
            e->PerformOperation(Op(op));
            const int32_t length = e->get_text()->get_Length();
            for (int32_t index : {e->get_cursorIndex(), e->get_selectIndex()})
            {
                ASSERT_GE(index, 0) << op;
                ASSERT_LE(index, length) << op;
                // The range checks come first, so this one gets an index within the text. ASSERT
                // stops the test before later steps build on a bad index.
                ASSERT_TRUE(e->IsValidCodePointIndex(index)) << op;
            }
        }
    }
}

TEST_F(TextEditorTest, NarrowContentNeverScrollsSideways)
{
    SE::TextEditor* e = Editor(u"ab", 2, 2);
    e->set_position(SE::Rect{0, 0, 500, 30});
    e->scrollOffset = SE::Vector2{40, 0};
    // The cursor starts at 2, so moving it to 0 and back makes both calls change the index and
    // leaves a reveal request for UpdateScrollOffset.
    e->set_cursorIndex(0);
    e->set_cursorIndex(2); // reveal the cursor
    EXPECT_TRUE(e->get_revealCursor());
    e->UpdateScrollOffset();
    EXPECT_EQ(e->scrollOffset.x, 0);
    EXPECT_FALSE(e->get_revealCursor());
}

TEST_F(TextEditorTest, KeyTextsParseAndNeverShadowEachOther)
{
    for (int32_t family : {1, 2})
    {
        std::vector<const GUITextEditorKey*> keys;
        for (const GUITextEditorKey& k : kGUITextEditorCommonKeys)
            keys.push_back(&k);
        if (family == 1)
            for (const GUITextEditorKey& k : kGUITextEditorMacKeys)
                keys.push_back(&k);
        else
            for (const GUITextEditorKey& k : kGUITextEditorOtherKeys)
                keys.push_back(&k);
        LogCapture log;
        for (size_t i = 0; i < keys.size(); ++i)
        {
            SE::Event* a = SE::Event::ParseKeyboardEvent(sr::Str(keys[i]->key));
            EXPECT_NE(int32_t(a->get_keyCode()), 0) << keys[i]->key;
            // Starting at i + 1 compares a pair once and no key with itself: four keys give 3 + 2
            // + 1 = 6 comparisons. Two equal events would mean two bindings for one key press.
            for (size_t j = i + 1; j < keys.size(); ++j)
                EXPECT_FALSE(a->Equals(SE::Event::ParseKeyboardEvent(sr::Str(keys[j]->key))))
                    << family << ": " << keys[i]->key << " and " << keys[j]->key;
        }
        EXPECT_FALSE(log.Contains("Unable to find key name")) << family;
    }
}

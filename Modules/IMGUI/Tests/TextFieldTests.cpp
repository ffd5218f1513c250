// Text fields: typing through key events, the on-screen keyboard path, masking
// and length limits.
#include <string>

#include "Modules/IMGUI/GUIStyle.h"
#include "Modules/IMGUI/Tests/IMGUITestSupport.h"
#include "Modules/TextRendering/Public/Font.h"
#include "Modules/TextRendering/Public/TextMeshGenerator.h"
#include "Platform/ScriptRuntime/ScriptRuntime.h"
#include "Platform/ScriptRuntime/System/Text.h"
#include "PlatformDependent/iPhonePlayer/KeyboardShell.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Scripting/BindingHelpers.h"
#include "Runtime/Scripting/ScriptingInternalCalls.h"
#include "ScriptAPI/CoreModule/CoreModule.h"
#include "ScriptAPI/CoreModule/Tests/RaisesScriptException.h"
#include "ScriptAPI/IMGUIModule/IMGUIModule.h"
#include "ScriptAPI/IMGUIModule/TextEditor.h"
#include "ScriptAPI/InputLegacyModule/Input.h"
#include "ScriptAPI/TextRenderingModule/TextRendering.h"

namespace SE = SedgeEngine;

namespace
{
System::String* S(const char* text) { return sr::Str(text); }

// A GUI pass on display 0 whose text style's font draws only a few letters.
class TextFieldTest : public GUIStateTest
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
        // The keyboard shell, hotTextField and the key table are shared by all fields, so a test
        // starts by putting them into a known state. Fixing family 2 keeps the key rows
        // independent of the system that runs the tests.
        KeyboardShell::Reset();
        SE::GUI::hotTextField = -1;
        SE::TextEditor::ResetKeyActions();
        SE::TextEditor::InitKeyActions(2);
        SE::Event::Internal_MakeMasterEventCurrent(0);
        State().Clip().BeginEvent(State().Event());
        State().BeginOnGUI(list);
        skin = sr::New<SE::GUISkin>();
        skin->Apply();
        SE::GUI::currentSkin = skin;

        font = Object::Produce<TextRendering::Font>();
        font->Reset();
        font->m_FontSize = 16;
        // Only lower-case letters get glyphs, which is why a typed 'Z' is refused in the key rows.
        AddTestCharacters(*font, u"abcdefghijklmnopqrstuvwxyz");
        font->AwakeFromLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
        style = skin->get_textField();
        // The style has no font of its own, so typing checks the skin's.
        skin->m_Font = sr::New<SE::Font>();
        // The script font refers to its native font through its first field, so the pointer is
        // stored there directly.
        SetFirstFieldPointer(skin->m_Font, font);
    }
    void TearDown() override
    {
        State().EndOnGUI();
        // SetUp made the master event current, so the state is given its own event back before the
        // next test.
        State().SetEvent(&State().ownEvent);
        SE::GUI::currentSkin = nullptr;
        SE::TextEditor::ResetKeyActions();
        // Editors are looked up by control id and the tests share kId, so one left behind would
        // bring its text and focus into the next test.
        SE::TextEditor::ForgetAll();
        KeyboardShell::Reset();
        // The generators cached for the test's font go with it.
        TextRendering::FlushTextMeshGenerators();
        DestroyObjectImmediate(font);
        GUIStateTest::TearDown();
    }
    // Rewrites the current event in place and starts a GUI pass for it. The returned reference
    // lets a test see whether a field turned the type into kEventUsed. Check it before the next
    // call, which writes over the same event.
    GUIEvent& Next(int32_t type, Vector2f mouse = Vector2f(0, 0), int32_t key = 0, char16_t character = 0,
        int32_t modifiers = 0)
    {
        GUIEvent& e = *static_cast<GUIEvent*>(SE::Event::get_current()->m_Ptr);
        e.type = type;
        e.mousePosition = mouse;
        e.keyCode = uint16_t(key);
        e.character = int16_t(character);
        e.modifiers = modifiers;
        e.clickCount = 1;
        State().m_CanvasGUIState.m_GUIClipState.mouseInside = -1;
        State().BeginOnGUI(list);
        // Passes begin here for each event but end once, in TearDown, so the depth is set to 1
        // instead of being left to add up. At 0 the field calls would count as outside a GUI pass.
        State().m_OnGUIDepth = 1;
        return e;
    }
    // Runs a single-line field through the key-event path, calling DoTextFieldKeyboard directly
    // because DoTextField takes the on-screen keyboard path where that is supported. The result is
    // read from the content, which shows what the caller of a field would get back.
    std::string Keyboard(SE::GUIContent* content, int32_t maxLength = -1, System::String* secure = nullptr)
    {
        SE::TextEditor* editor = SE::TextEditor::ForControl(kId);
        // Text and controlID are set before DetectFocusChange: it compares the id with
        // keyboardControl, and on gaining focus it selects the text that is there at that moment.
        editor->set_text(content->get_text());
        editor->controlID = kId;
        editor->style = style;
        editor->DetectFocusChange();
        SE::GUI::DoTextFieldKeyboard(kField, kId, content, false, maxLength, style, editor, secure, u'*');
        return sr::ToUtf8(content->get_text());
    }

    static constexpr int32_t kId = 4242;
    const SE::Rect kField{0, 0, 200, 20};
    ControlIDList list;
    SE::GUISkin* skin = nullptr;
    SE::GUIStyle* style = nullptr;
    TextRendering::Font* font = nullptr;
};
}

TEST_F(TextFieldTest, KeysTypeIntoTheFocusedFieldOnly)
{
    struct Case
    {
        const char* name;
        int32_t key;
        char16_t character;
        int32_t modifiers;
        const char* after;
        bool used;
    };
    // The field holds "crow" with the cursor at its end.
    const Case cases[] = {
        {"letter", 'n', u'n', 0, "crown", true},
        {"return in a single line", 13, u'\n', 0, "crow", false},
        {"alt return", 13, u'\n', 4, "crow\n", true},
        {"tab", 9, u'\t', 0, "crow", false},
        {"glyph the font lacks", 0, u'Z', 0, "crow", false},
        {"key without text", 282, 0, 64, "crow", true},
        {"bound key", 8, 0, 64, "cro", true}, // backspace
    };
    // The used column is separate from the text because the two can differ: key 282 consumes its
    // event and types nothing. Plain return and tab stay unused in a single line, while return
    // with modifier 4 inserts a line feed even there.
    for (const Case& c : cases)
    {
        SE::TextEditor::ForgetAll();
        State().keyboardControl = kId;
        SE::GUIContent* content = sr::New<SE::GUIContent>(S("crow"));
        Next(kEventLayout);
        Keyboard(content);
        // The layout event gave the field focus, which selected all of "crow". Without moving both
        // ends to 4, the typed "n" would replace the word instead of making "crown".
        SE::TextEditor::ForControl(kId)->set_cursorIndex(4);
        SE::TextEditor::ForControl(kId)->set_selectIndex(4);
        SE::GUI::set_changed(false);
        GUIEvent& e = Next(kEventKeyDown, Vector2f(0, 0), c.key, c.character, c.modifiers);
        EXPECT_EQ(Keyboard(content), c.after) << c.name;
        EXPECT_EQ(e.type == kEventUsed, c.used) << c.name;
        // The changed flag follows the text and not the use of the event, so key 282 must leave it
        // false. It was cleared just before the key event for this reason.
        EXPECT_EQ(SE::GUI::get_changed(), std::string(c.after) != "crow") << c.name;
    }

    // Without keyboard focus nothing is typed.
    State().keyboardControl = 0;
    SE::GUIContent* content = sr::New<SE::GUIContent>(S("crow"));
    GUIEvent& e = Next(kEventKeyDown, Vector2f(0, 0), 'n', u'n');
    // The editor from the last row still had focus, and DetectFocusChange takes it away here. That
    // empties the editor, but the caller's content must keep "crow".
    EXPECT_EQ(Keyboard(content), "crow");
    EXPECT_NE(e.type, kEventUsed);
}

TEST_F(TextFieldTest, LengthLimitCutsTheTextWhateverTheEvent)
{
    for (int32_t type : {kEventLayout, kEventRepaint, kEventMouseDown, kEventKeyDown})
    {
        SE::GUIContent* content = sr::New<SE::GUIContent>(S("abcdef"));
        // The point (500, 500) lies outside the field, so the mouse press cannot focus it and the
        // cut to three letters does not depend on focus.
        Next(type, Vector2f(500, 500));
        SE::GUI::DoTextField(kField, kId, content, false, 3, style);
        EXPECT_EQ(sr::ToUtf8(content->get_text()), "abc") << type;
    }
}

TEST_F(TextFieldTest, SecureFieldsRefuseCopyMaskTheirTextAndForgetItOnFocusLoss)
{
    struct Case
    {
        int32_t type;
        const char* shown;
    };
    // A repaint and a mouse press get one mark per character, five for "pass1". Key and layout
    // events get the real text, since editing the marks would lose the password.
    for (Case c : {Case{kEventRepaint, "*****"}, Case{kEventMouseDown, "*****"}, Case{kEventKeyDown, "pass1"},
             Case{kEventLayout, "pass1"}})
    {
        Next(c.type);
        EXPECT_EQ(sr::ToUtf8(SE::GUI::MaskedText(S("pass1"), u'*')), c.shown) << c.type;
    }

    State().keyboardControl = kId;
    SE::GUIContent* content = sr::New<SE::GUIContent>(S("pass1"));
    Next(kEventLayout);
    // Passing the secure text makes this a password field, and the layout event is enough for the
    // editor to notice the focus set above.
    SE::GUI::DoTextField(kField, kId, content, false, -1, style, S("pass1"), u'*');
    SE::TextEditor* editor = SE::TextEditor::ForControl(kId);
    EXPECT_TRUE(editor->isPasswordField);
    EXPECT_TRUE(editor->hasFocus);
    EXPECT_EQ(editor->get_selectIndex(), 5); // focus selects the whole line

    SE::GUIUtility::set_systemCopyBuffer(S("clip"));
    Next(kEventRepaint);
    Keyboard(content, -1, S("pass1")); // draws masked, keeps the real text
    EXPECT_EQ(sr::ToUtf8(content->get_text()), "pass1");
    // The whole password is selected since focus was gained, so a copy or cut that went through
    // would replace "clip" in the copy buffer, and a cut would also empty the field.
    Next(kEventKeyDown, Vector2f(0, 0), 'c', 0, 2);
    EXPECT_EQ(Keyboard(content, -1, S("pass1")), "pass1");
    Next(kEventKeyDown, Vector2f(0, 0), 'x', 0, 2);
    EXPECT_EQ(Keyboard(content, -1, S("pass1")), "pass1");
    EXPECT_EQ(sr::ToUtf8(SE::GUIUtility::get_systemCopyBuffer()), "clip");

    // Another control takes the focus: the editor keeps no copy of the password.
    State().keyboardControl = 7;
    Next(kEventLayout);
    // Even a layout event must drop the editor's text and backup once the focus has moved. The
    // content belongs to the caller and keeps "pass1".
    SE::GUI::DoTextField(kField, kId, content, false, -1, style, S("pass1"), u'*');
    EXPECT_FALSE(editor->hasFocus);
    EXPECT_EQ(sr::ToUtf8(editor->get_text()), "");
    EXPECT_EQ(editor->backupText, nullptr);
    EXPECT_EQ(sr::ToUtf8(content->get_text()), "pass1");
    Next(kEventRepaint);
    SE::GUI::DoTextField(kField, kId, content, false, -1, style, S("pass1"), u'*');
    EXPECT_EQ(sr::ToUtf8(editor->get_text()), ""); // nor after later events
    EXPECT_EQ(editor->backupText, nullptr);
    EXPECT_EQ(sr::ToUtf8(content->get_text()), "pass1");
}

TEST_F(TextFieldTest, TouchPathMirrorsTheOnScreenKeyboardAndMovesItBetweenFields)
{
    // The rest relies on DoTextField taking the on-screen keyboard path, so the test stops here if
    // that is not supported.
    ASSERT_TRUE(SE::TouchScreenKeyboard::get_isSupported());
    const SE::Rect second{0, 40, 200, 20};
    const int32_t secondId = kId + 1;
    SE::GUIContent* content = sr::New<SE::GUIContent>(S(""));
    GUIEvent& tap = Next(kEventMouseDown, Vector2f(10, 10));
    SE::GUI::DoTextField(kField, kId, content, false, -1, style);
    EXPECT_EQ(tap.type, kEventUsed);
    EXPECT_EQ(SE::GUI::hotTextField, kId);
    EXPECT_EQ(State().keyboardControl, kId);
    ASSERT_NE(SE::TextEditor::ForControl(kId)->keyboardHandle, nullptr);

    KeyboardShell::SimulateTyping("crown");
    SE::GUI::set_changed(false);
    Next(kEventRepaint);
    // The typed text sits in the keyboard until the field runs again and copies it. The limit of 3
    // cuts the field's copy to "cro" and not the keyboard's own text, so the next call without a
    // limit gets "crown". Neither counts as a change until the keyboard is closed.
    SE::GUI::DoTextField(kField, kId, content, false, 3, style);
    EXPECT_EQ(sr::ToUtf8(content->get_text()), "cro");
    EXPECT_FALSE(SE::GUI::get_changed());
    Next(kEventRepaint);
    SE::GUI::DoTextField(kField, kId, content, false, -1, style);
    EXPECT_EQ(sr::ToUtf8(content->get_text()), "crown");

    // Done closes the keyboard: the change is reported once and the handle dropped.
    KeyboardShell::SimulateDone();
    Next(kEventRepaint);
    SE::GUI::DoTextField(kField, kId, content, false, -1, style);
    EXPECT_TRUE(SE::GUI::get_changed());
    EXPECT_EQ(SE::TextEditor::ForControl(kId)->keyboardHandle, nullptr);

    // Tapping a second field takes the keyboard from the first.
    Next(kEventMouseDown, Vector2f(10, 10));
    SE::GUI::DoTextField(kField, kId, content, false, -1, style);
    SE::GUIContent* other = sr::New<SE::GUIContent>(S("x"));
    Next(kEventMouseDown, Vector2f(10, 45));
    // The first field is not run for this event, so the second one has to drop the first field's
    // handle itself; otherwise two editors would hold a keyboard. The tap at y 45 lies within the
    // second field, which spans 40 to 60.
    SE::GUI::DoTextField(second, secondId, other, false, -1, style);
    EXPECT_EQ(SE::GUI::hotTextField, secondId);
    EXPECT_EQ(SE::TextEditor::ForControl(kId)->keyboardHandle, nullptr);
    EXPECT_NE(SE::TextEditor::ForControl(secondId)->keyboardHandle, nullptr);
    EXPECT_EQ(KeyboardShell::GetState().text, "x");

    // A secure field opens a secure keyboard with the secure text.
    Next(kEventMouseDown, Vector2f(10, 10));
    // The content still holds "crown" here, so finding "hidden" in the keyboard shows that the
    // secure text takes precedence.
    SE::GUI::DoTextField(kField, kId, content, false, -1, style, S("hidden"), u'*');
    EXPECT_TRUE(KeyboardShell::GetState().secure);
    EXPECT_EQ(KeyboardShell::GetState().text, "hidden");
}

TEST_F(TextFieldTest, ClicksFocusTheFieldAndMultipleClicksSelectWordsAndLines)
{
    struct Case
    {
        int32_t clicks;
        int32_t cursor, select;
    };
    // The click lands on index 0 of "crow nest".
    for (Case c : {Case{1, 0, 0}, Case{2, 4, 0}, Case{3, 9, 0}})
    {
        // Editor, keyboard focus and hot control are cleared for each row, so the click itself has
        // to bring the focus.
        SE::TextEditor::ForgetAll();
        State().keyboardControl = 0;
        SetHotControl(0);
        SE::GUIContent* content = sr::New<SE::GUIContent>(S("crow nest"));
        GUIEvent& down = Next(kEventMouseDown, Vector2f(1, 1));
        // Next sets the click count to 1, so the row's count has to be written after it. Two
        // clicks select "crow", 0 to 4 without the space, and three select the whole line, 0 to 9.
        down.clickCount = c.clicks;
        Keyboard(content);
        SE::TextEditor* editor = SE::TextEditor::ForControl(kId);
        EXPECT_EQ(down.type, kEventUsed) << c.clicks;
        EXPECT_EQ(State().keyboardControl, kId) << c.clicks;
        // The field holds the hot control from press to release, and the release below must give
        // it up and end dragging by words.
        EXPECT_EQ(GetHotControl(), kId) << c.clicks;
        EXPECT_TRUE(editor->hasFocus) << c.clicks;
        EXPECT_EQ(editor->get_cursorIndex(), c.cursor) << c.clicks;
        EXPECT_EQ(editor->get_selectIndex(), c.select) << c.clicks;
        EXPECT_EQ(editor->mouseDragSelectsWholeWords, c.clicks > 1) << c.clicks;

        GUIEvent& up = Next(kEventMouseUp, Vector2f(1, 1));
        Keyboard(content);
        EXPECT_EQ(up.type, kEventUsed) << c.clicks;
        EXPECT_EQ(GetHotControl(), 0) << c.clicks;
        EXPECT_FALSE(editor->mouseDragSelectsWholeWords) << c.clicks;
    }
    // A click outside leaves the focus where it was.
    State().keyboardControl = 0;
    SE::GUIContent* content = sr::New<SE::GUIContent>(S("crow"));
    GUIEvent& outside = Next(kEventMouseDown, Vector2f(300, 1));
    Keyboard(content);
    EXPECT_NE(outside.type, kEventUsed);
    EXPECT_EQ(State().keyboardControl, 0);
}

TEST_F(TextFieldTest, BadCallsRaiseClearErrors)
{
    // Next also sets the depth to 1, so the first two calls fail because of their null argument
    // and not because they are outside a pass.
    Next(kEventLayout);
    EXPECT_TRUE(Raises<System::NullReferenceException>(
        [&] { SE::GUI::DoTextField(kField, kId, nullptr, false, -1, style); }));
    EXPECT_TRUE(Raises<System::ArgumentNullException>(
        [&] { SE::GUI::DoTextField(kField, kId, sr::New<SE::GUIContent>(S("a")), false, -1, nullptr); }));
    State().m_OnGUIDepth = 0; // outside a GUI pass
    EXPECT_TRUE(Raises<System::ArgumentException>([&] { SE::GUI::TextField(kField, S("a")); }));
    State().m_OnGUIDepth = 1;
    // A null text is no error, unlike a null content or style: the field treats it as empty and
    // returns an empty string.
    EXPECT_EQ(sr::ToUtf8(SE::GUI::TextField(kField, nullptr)), "");
}

#include "ScriptAPI/IMGUIModule/GUILayout.h"

TEST_F(TextFieldTest, LaidOutFieldsAreSizedToTheirTextAndTypedIntoAfterATap)
{
    SE::GUILayoutUtility::ClearCaches();
    // Measuring needs a font: the styles fall back to the default one.
    const int32_t previousFont = GetGUIStyleDefaultFont();
    // The default font is global and this font is destroyed in TearDown, so the previous id is put
    // back at the end of the test.
    SetGUIStyleDefaultFont(font->GetInstanceID());
    static_cast<::GUIStyle*>(style->m_Ptr)->m_FontSize = 0;
    System::String* text = S("ab");
    System::String* area = S("ab");
    // The test font has no line height: the fields are given theirs.
    auto* tall = SE::LayoutOptions::New(1);
    (*tall)[0] = SE::GUILayout::Height(20);
    float fieldWidth = 0;
    SE::GUILayoutEntry* fieldEntry = nullptr;
    // One pass per event: layout, then the event at its laid-out place.
    auto pass = [&](int32_t type, Vector2f mouse) {
        // The layout event collects the entries and sizes them, and the second event finds its
        // place from that result. Both run the same calls in the same order, so a control gets the
        // same entry both times.
        for (int32_t t : {int32_t(kEventLayout), type})
        {
            Next(t, mouse);
            State().Clip().BeginEvent(State().Event());
            SE::GUILayoutUtility::BeginLayoutPass(1);
            SE::GUILayout::BeginArea(SE::Rect{100, 50, 300, 200});
            // The returned text is fed into the next call, so typed letters carry over from one
            // event to the next.
            text = SE::GUILayout::TextField(text, tall);
            if (t == kEventLayout)
            {
                // The field's entry is the last one just now; once TextArea has added its own, the
                // same lookup would give that one.
                auto* entries = SE::GUILayoutUtility::current->topLevel->entries;
                fieldEntry = entries->get_Item(entries->get_Count() - 1);
            }
            area = SE::GUILayout::TextArea(area, style, tall);
            SE::GUILayout::EndArea();
            if (t == kEventLayout)
            {
                // Sizes are worked out after EndArea, when the area has all its entries, so
                // maxWidth is read only after this call.
                SE::GUILayoutUtility::LayoutFreeGroups(SE::GUILayoutUtility::current->windows);
                fieldWidth = fieldEntry->maxWidth;
            }
        }
    };
    pass(kEventRepaint, Vector2f(0, 0));
    // This is the width for the starting text "ab", kept for comparison with the width for
    // "abcrown".
    const float emptyWidth = fieldWidth;
    // The area starts at (100, 50), so this tap is at (5, 5) inside it and hits the first field.
    pass(kEventMouseDown, Vector2f(105, 55));
    EXPECT_NE(State().keyboardControl, 0) << "the tap focused the first field";
    KeyboardShell::SimulateTyping("crown");
    KeyboardShell::SimulateDone();
    pass(kEventRepaint, Vector2f(0, 0));
    EXPECT_EQ(sr::ToUtf8(text), "abcrown") << "typed after the text the keyboard opened with";
    EXPECT_EQ(sr::ToUtf8(area), "ab") << "the other field keeps its text";
    // The width is measured in the layout event from the text passed in, so one more pass is run
    // to measure the text that the last pass returned.
    pass(kEventRepaint, Vector2f(0, 0));
    EXPECT_GT(fieldWidth, emptyWidth) << "the field grows with its text";
    SE::GUILayoutUtility::ClearCaches();
    SetGUIStyleDefaultFont(previousFont);
}

TEST_F(TextFieldTest, ACompositionIsShownAtTheCursorAndOnlyConfirmedTextIsTyped)
{
    struct Composing
    {
        // The composition string is global to the input manager. The constructor sets it and the
        // destructor clears it, so the end of the block below ends the composition.
        Composing(const char* text) { GetInputManager().SetCompositionString(text); }
        ~Composing() { GetInputManager().SetCompositionString(""); }
    };
    // Measuring the cursor needs a font: the style falls back to the default one.
    const int32_t previousFont = GetGUIStyleDefaultFont();
    SetGUIStyleDefaultFont(font->GetInstanceID());
    static_cast<::GUIStyle*>(style->m_Ptr)->m_FontSize = 0;
    const SE::Rect placed{30, 40, 200, 20};
    State().keyboardControl = kId;
    SE::GUIContent* content = sr::New<SE::GUIContent>(S("crow"));
    Next(kEventLayout);
    Keyboard(content);
    SE::TextEditor* editor = SE::TextEditor::ForControl(kId);
    // Gaining focus selected all of "crow", so the ends are set by hand to leave "ow" selected
    // with the cursor at 2.
    editor->set_cursorIndex(2);
    editor->set_selectIndex(4);
    // Draws the field at a rectangle away from the origin and returns the cursor's drawn x. It
    // does not use Keyboard, which would reload the text into the editor and draw at kField.
    auto repaint = [&] {
        Next(kEventRepaint);
        editor->controlID = kId;
        editor->style = style;
        editor->set_position(placed);
        SE::GUI::DoTextFieldKeyboard(placed, kId, content, false, -1, style, editor, nullptr, 0);
        return editor->graphicalCursorPos.x;
    };
    const float plain = repaint();
    {
        // Two composed letters sit at the cursor in place of the selection and move the cursor by their width.
        Composing composing("ab");
        const float composed = repaint();
        // Both widths are measured with the cursor at index 2, so the difference is the width of
        // the two composed letters alone, 18.
        EXPECT_FLOAT_EQ(composed - plain, 18.0f);
        const SE::Vector2 imePlace = SE::Input::get_compositionCursorPos();
        // The cursor's x counts from the field's left edge, so that edge, 30, is added and the
        // scroll offset taken off to place the input window.
        EXPECT_FLOAT_EQ(imePlace.x, composed + placed.m_XMin - editor->scrollOffset.x);
        EXPECT_GE(imePlace.y, placed.m_YMin);
        EXPECT_EQ(sr::ToUtf8(content->get_text()), "crow") << "the composition is drawn, never stored";
        EXPECT_EQ(sr::ToUtf8(editor->get_text()), "crow");

        // A key without text while composing removes the selection the composition replaces.
        SE::GUI::set_changed(false);
        GUIEvent& e = Next(kEventKeyDown, Vector2f(0, 0), 0, 0);
        EXPECT_EQ(Keyboard(content), "cr");
        EXPECT_EQ(e.type, kEventUsed);
        EXPECT_TRUE(SE::GUI::get_changed());
    }
    // Confirming ends the composition; its letters arrive as typed characters.
    for (char16_t c : std::u16string(u"ab"))
    {
        // The removed selection left "cr" with the cursor at 2. The field keeps its focus between
        // these calls, so nothing is selected again and the letters append: "cra", then "crab".
        Next(kEventKeyDown, Vector2f(0, 0), c, c);
        Keyboard(content);
    }
    EXPECT_EQ(sr::ToUtf8(content->get_text()), "crab");
    EXPECT_FLOAT_EQ(repaint(), plain + 18.0f) << "the cursor stands after the confirmed letters";
    SetGUIStyleDefaultFont(previousFont);
}

// The rich-text input field: content-type presets and the settings that turn a field
// custom, the value and its events, the two position systems, and the check of every
// added character by each validation rule.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Packages/UI/RichText/InputField.h"
#include "Packages/UI/RichText/RichTextComponent.h"
#include "Packages/UI/RichText/DefaultObjects.h"
#include "Packages/UI/RichText/Dropdown.h"
#include "Packages/UI/RichText/Settings.h"
#include "Packages/UI/RichText/TextContainer.h"
#include "Packages/UI/RichText/TextInfo.h"
#include "Packages/UI/RichText/UIText.h"
#include "Packages/UI/RichText/Tests/RichTextTestSupport.h"
#include "Runtime/Scripting/BindingHelpers.h"
#include "Runtime/Scripting/Tests/ScriptingTestSupport.h"
#include "Modules/UI/Canvas.h"
#include "PlatformDependent/iPhonePlayer/KeyboardShell.h"
#include "Packages/UI/EventSystem/EventSystem.h"
#include "Packages/UI/RichText/FontAsset.h"
#include "Runtime/Input/GUIEventManager.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/DelayedCallManager.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Transform/RectTransform.h"
#include "ScriptAPI/IMGUIModule/GUIUtility.h"
#include "ScriptAPI/IMGUIModule/IMGUIModule.h"
#include "ScriptAPI/TextCoreModule/FaceInfo.h"
#include "ScriptAPI/TextRenderingModule/TextRendering.h"
#include "Tools/Common/HeadlessTool.h"

namespace SE = SedgeEngine;
using namespace RichText;

namespace
{
// Checks the rich-text input field, mostly by comparing its text, caret positions and recorded
// events. This first fixture calls setters and the validation method directly on a field with a
// bare label. The second puts a field on a canvas with a hand-made font, queues key events, runs
// the field's per-frame handlers and rebuilds the label, because caret moves depend on the label's
// character records. The later tests reuse these fixtures for the on-screen keyboard, pointer,
// scrolling, dropdown, default builders and tweens; those that need time to pass install a fake
// clock.
class RichTextInputField : public ScriptComponentTest
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(StartScriptingWithTestAssembly("RichTextFieldTest.dll", &RegisterRichTextForTests)); }
    void SetUp() override
    {
        ScriptComponentTest::SetUp();
        UseTestAssemblies({"RichTextFieldTest.dll", SE::kUIModuleAssembly, SE::UI::kUIAssembly});
        settings = SE::Typed::CreateInstance<Weft_Settings>();
        // The settings instance is shared static state. It is installed before the components are
        // added, and TearDown clears it so that the next test does not see this one's object.
        Weft_Settings::setInstanceForTests(settings);
        const char* components[] = {"RectTransform", "CanvasRenderer"};
        GameObject& labelObject = CreateGameObject("label", components, 2);
        label = AddScriptForTests<Weft_UIText>(labelObject, SE::UI::kUIAssembly, kNamespace, "Weft_UIText");
        const char* fieldComponents[] = {"RectTransform"};
        GameObject& fieldObject = CreateGameObject("field", fieldComponents, 1);
        field = AddScriptForTests<Weft_InputField>(fieldObject, SE::UI::kUIAssembly, kNamespace, "Weft_InputField");
        ASSERT_NE(field, nullptr);
        field->set_textComponent(label);
        // The listener captures this fixture and adds to events, so the tests can compare the
        // order and number of notifications as well as the final text.
        field->onValueChanged->AddListener(SE::Events::EventAction<System::String*>::FromLambda(
            [this](System::String* s) { events.push_back("changed " + sr::ToUtf8(s)); }));
    }
    void TearDown() override
    {
        Weft_Settings::setInstanceForTests(nullptr);
        ScriptComponentTest::TearDown();
    }
    // Types the characters one by one at the end, as the field inserts what validation gives back.
    std::string Type(const std::u16string& text, const std::u16string& keys)
    {
        std::u16string value = text;
        for (char16_t key : keys)
        {
            // The value grows by what the rule returned, not by the key, so each check sees
            // earlier rewrites: when the "o" of "john" is checked, the text before it is already
            // "J". Zero means the character was refused and is skipped. The field's own text is
            // not touched.
            const char16_t c = field->validateCharacter(sr::NewString(value.data(), int32_t(value.size())), int32_t(value.size()), key);
            if (c != 0)
                value.push_back(c);
        }
        return sr::ToUtf8(sr::NewString(value.data(), int32_t(value.size())));
    }

    Weft_Settings* settings = nullptr;
    Weft_UIText* label = nullptr;
    Weft_InputField* field = nullptr;
    std::vector<std::string> events;
};

TEST_F(RichTextInputField, ContentTypesSetTheirFourSettingsAndOtherSettingsMakeTheFieldCustom)
{
    using C = Weft_InputContentType;
    using L = Weft_InputLineType;
    using K = Weft_InputKind;
    using V = Weft_CharacterValidation;
    // The Standard row has to stay last, because the checks after the loop start from a field that
    // is still standard.
    const struct
    {
        C type;
        L line;
        K kind;
        int32_t keyboard;
        V validation;
    } presets[] = {
        {C::Integer, L::SingleLine, K::Standard, 4, V::Integer},
        {C::Decimal, L::SingleLine, K::Standard, 2, V::Decimal},
        {C::Alphanumeric, L::SingleLine, K::Standard, 1, V::Alphanumeric},
        {C::PersonName, L::SingleLine, K::Standard, 0, V::PersonName},
        {C::Email, L::SingleLine, K::Standard, 7, V::Email},
        {C::Password, L::SingleLine, K::Password, 0, V::None},
        {C::DigitPin, L::SingleLine, K::Password, 4, V::Digit},
        {C::Autocorrected, L::SingleLine, K::AutoCorrect, 0, V::None},
        {C::Standard, L::SingleLine, K::Standard, 0, V::None},
    };
    for (const auto& p : presets)
    {
        // Each preset is applied over the one before, so a setting that a preset failed to write
        // would show up as the previous row's value. Password, for example, must bring the
        // keyboard back from Email's 7 to 0.
        field->set_contentType(p.type);
        EXPECT_EQ(field->lineType, p.line) << int(p.type);
        EXPECT_EQ(field->inputKind, p.kind) << int(p.type);
        EXPECT_EQ(field->keyboardType, p.keyboard) << int(p.type);
        EXPECT_EQ(field->characterValidation, p.validation) << int(p.type);
    }
    // Multi-line on a standard field keeps it standard and wraps the label.
    field->set_lineType(L::MultiLineNewline);
    EXPECT_EQ(field->contentType, C::Standard);
    EXPECT_TRUE(label->wordWrap);
    // A limit of 3 is kept here because the field is multi-line at this point. The same call after
    // the switch to PersonName gives 1.
    field->set_lineLimit(3);
    EXPECT_EQ(field->lineLimit, 3);
    field->set_contentType(C::PersonName);
    EXPECT_FALSE(label->wordWrap);
    field->set_lineLimit(3);
    EXPECT_EQ(field->lineLimit, 1) << "a single-line field has one line";
    // The line type changes on a PersonName field this time. Only the Standard preset was seen to
    // absorb such a change above, so here the content type becomes Custom.
    field->set_lineType(L::MultiLineSubmit);
    EXPECT_EQ(field->contentType, C::Custom);
    // Another validation on an e-mail field: custom, the other settings kept.
    field->set_contentType(C::Email);
    field->set_characterValidation(V::Alphanumeric);
    EXPECT_EQ(field->contentType, C::Custom);
    EXPECT_EQ(field->keyboardType, 7);
    EXPECT_EQ(field->lineType, L::SingleLine);
    // A negative limit is stored as 0, the value the key tests use to lift the limit.
    field->set_characterLimit(-5);
    EXPECT_EQ(field->characterLimit, 0);
}

TEST_F(RichTextInputField, TheValueSendsOneEventPerChangeAndKeepsThePositionsInside)
{
    // Three of these four assignments change the text, yet two events are expected: the repeated
    // "hello" is no change, and the silent assignment changes the text without telling the
    // listener.
    field->set_text(sr::Str("hello"));
    field->set_text(sr::Str("hello"));
    field->assignValueSilently(sr::Str("hello world"));
    // Null is taken as empty text. It differs from "hello world", so it counts as a change and the
    // event carries an empty string.
    field->set_text(nullptr);
    EXPECT_EQ(events, (std::vector<std::string>{"changed hello", "changed "}));
    EXPECT_EQ(sr::ToUtf8(field->get_text()), "");

    // Shorter than the caret: both ends move to the new end; shorter than the focus only: the focus.
    field->assignValueSilently(sr::Str("abcdef"));
    // Anchor 5 and focus 6 both lie beyond the three characters assigned next, so both are pulled
    // back to 3.
    field->set_selectionTextAnchor(5);
    field->set_selectionTextFocus(6);
    field->assignValueSilently(sr::Str("abc"));
    EXPECT_EQ(field->textAnchorStored, 3);
    EXPECT_EQ(field->textFocusStored, 3);
    field->assignValueSilently(sr::Str("abcdef"));
    // Here the anchor at 2 still fits in the four characters of "abcd" and stays, while the focus
    // at 6 is pulled back to 4. Each end is limited separately.
    field->set_selectionTextAnchor(2);
    field->set_selectionTextFocus(6);
    field->assignValueSilently(sr::Str("abcd"));
    EXPECT_EQ(field->textAnchorStored, 2);
    EXPECT_EQ(field->textFocusStored, 4);
    field->set_selectionTextAnchor(99);
    EXPECT_EQ(field->textAnchorStored, 4) << "string positions stay inside the text";
    // While a composition is under way, positions are not set; its length shifts them.
    field->compositionValue = sr::Str("ka");
    field->set_selectionTextAnchor(0);
    // The setter was ignored, so the stored anchor is still 4. The getter adds the two characters
    // of the composition and gives 6, which is why tests must choose carefully between the stored
    // value and the getter.
    EXPECT_EQ(field->textAnchorStored, 4);
    EXPECT_EQ(field->textAnchor(), 6);
    field->compositionValue = nullptr;

}

TEST_F(RichTextInputField, EveryValidationRuleAcceptsRewritesOrRefusesTheAddedCharacter)
{
    using V = Weft_CharacterValidation;
    // Each row gives the rule, the present text, the insertion position, the added character and
    // the result, where 0 means refused. Position matters as much as the character: in "12" a
    // minus is taken at 0 and refused at 1, and in "-5" a digit is refused at 0 because it would
    // land in front of the sign.
    const struct
    {
        V rule;
        const char16_t* text;
        int32_t pos;
        char16_t added;
        char16_t expected;
        const char* what;
    } cases[] = {
        {V::None, u"", 0, u'x', u'x', "no rule"},
        {V::Digit, u"1", 1, u'7', u'7', "a digit"},
        {V::Digit, u"1", 1, u'a', 0, "a letter in a digit field"},
        {V::Integer, u"12", 0, u'-', u'-', "a sign in front"},
        {V::Integer, u"12", 1, u'-', 0, "a sign inside"},
        {V::Integer, u"-5", 0, u'3', 0, "a digit in front of the sign"},
        {V::Integer, u"12", 2, u'.', 0, "no point in an integer"},
        {V::Integer, u"12", 2, u'x', 0, "a letter in an integer"},
        {V::Decimal, u"15", 2, u'.', u'.', "the first point"},
        {V::Decimal, u"1.5", 3, u'.', 0, "a second point"},
        {V::Alphanumeric, u"a", 1, u'Z', u'Z', "a capital"},
        {V::Alphanumeric, u"a", 1, u'_', 0, "punctuation"},
        {V::Alphanumeric, u"a", 1, u'\u00E9', 0, "a letter outside A-Z"},
        {V::PersonName, u"", 0, u'j', u'J', "the first letter up"},
        {V::PersonName, u"J", 1, u'A', u'a', "a capital after a letter down"},
        {V::PersonName, u"Jo ", 3, u' ', 0, "a second space"},
        {V::PersonName, u"O'N", 3, u'\'', 0, "a second apostrophe"},
        {V::PersonName, u"O", 1, u'\'', u'\'', "an apostrophe after a letter"},
        {V::PersonName, u"Jo", 2, u'1', 0, "a digit in a name"},
        {V::Email, u"a", 1, u'@', u'@', "the at sign"},
        {V::Email, u"a@b", 3, u'@', 0, "a second at sign"},
        {V::Email, u"a.", 2, u'.', 0, "two points in a row"},
        {V::Email, u"", 0, u'.', u'.', "a point in an empty field"},
        {V::Email, u"a", 1, u'+', u'+', "a special character"},
        {V::Email, u"a", 1, u' ', 0, "a space"},
        {V::ValidatorObject, u"a", 1, u'b', 0, "no validator asset"},
    };
    for (const auto& c : cases)
    {
        // Written straight to the field, past the setter, which would also move the content type
        // to Custom.
        field->characterValidation = c.rule;
        // Anchor and focus are set to the same place so that no selection exists. Validation reads
        // these as well as the position passed in, as the case after the loop shows.
        field->textAnchorStored = field->textFocusStored = c.pos;
        EXPECT_EQ(field->validateCharacter(sr::Str(c.text), c.pos, c.added), c.expected) << c.what;
    }
    // A sign inside the text is taken when the selection starts at the front.
    field->characterValidation = V::Integer;
    // With the selection running from 0 to 2, the sign is accepted although the position passed is
    // 1. In the table the same text and position, with no selection, refused it.
    field->textAnchorStored = 0;
    field->textFocusStored = 2;
    EXPECT_EQ(field->validateCharacter(sr::Str("12"), 1, u'-'), u'-');

    field->characterValidation = V::PersonName;
    // The first letter and the letter after the space are raised, so the rule looks at the
    // character before the insertion point.
    EXPECT_EQ(Type(u"", u"john smith"), "John Smith");
    // The letter after an apostrophe stays as typed: the "n" is not raised, unlike a letter after
    // a space.
    EXPECT_EQ(Type(u"", u"o'neil"), "O'neil");

    field->characterValidation = V::Regex;
    // The pattern decides about the added character: "b" lies in the class and passes, "d" does
    // not and gives 0.
    field->regexPattern = sr::Str("[a-c]");
    EXPECT_EQ(field->validateCharacter(sr::Str(""), 0, u'b'), u'b');
    EXPECT_EQ(field->validateCharacter(sr::Str(""), 0, u'd'), 0);
    field->regexPattern = sr::Str("(");
    EXPECT_EQ(field->validateCharacter(sr::Str(""), 0, u'b'), 0) << "a broken pattern accepts nothing";

    // A disabled field takes every character as it is.
    field->characterValidation = V::Digit;
    // The digit rule is still set when the field is disabled, so the "x" that comes back shows
    // that the enabled state is looked at before the rule.
    field->set_enabled(false);
    EXPECT_EQ(field->validateCharacter(sr::Str(""), 0, u'x'), u'x');
}
}  // namespace

namespace
{
// Registers the IMGUI and text rendering modules on top of the rich-text set. The key fixture
// needs the first for GUI events and for the clipboard, which the tests reach through GUIUtility.
void RegisterFieldTests(sr::Image* image)
{
    RegisterRichTextForTests(image);
    SE::RegisterIMGUIModule(sr::GetOrCreateImage(SE::kIMGUIModuleAssembly));
    SE::RegisterTextRenderingModule(sr::GetOrCreateImage(SE::kTextRenderingModuleAssembly));
}

// A focused field on a canvas whose label lays out glyphs 10 units wide: keys queued as GUI
// events reach it through the selected object's per-frame handler, as the player's do.
class RichTextFieldKeys : public ScriptComponentTest
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(StartScriptingWithTestAssembly("RichTextKeysTest.dll", &RegisterFieldTests)); }
    void SetUp() override
    {
        ScriptComponentTest::SetUp();
        UseTestAssemblies({"RichTextKeysTest.dll", SE::kUIModuleAssembly, SE::UI::kUIAssembly, SE::kIMGUIModuleAssembly});
        settings = SE::Typed::CreateInstance<Weft_Settings>();
        Weft_Settings::setInstanceForTests(settings);
        // The shader comes before the font, because Font() makes its material from it. The packed
        // objects belong to the fixture's objects member and are destroyed in TearDown.
        shader = HeadlessTool::PackShader(objects, SEDGE_TEXT_SHADERS_DIR, "RichText-Bitmap.shader", "RichText/Bitmap");
        ASSERT_NE(shader, nullptr);
        // The caret draws with the framework's default graphic material.
        ASSERT_NE(HeadlessTool::PackShader(objects, SEDGE_TEXT_SHADERS_DIR "/..", "UI-Default.shader", "UI/Default"), nullptr);
        const char* canvasComponents[] = {"RectTransform", "Canvas"};
        root = &CreateGameObject("canvas", canvasComponents, 2);
        const char* components[] = {"RectTransform", "CanvasRenderer"};
        GameObject& labelObject = CreateGameObject("label", components, 2);
        labelObject.QueryTransform()->SetParent(root->QueryTransform(), Transform::kLocalPositionStays);
        auto* rect = static_cast<UI::RectTransform*>(labelObject.QueryTransform());
        // Both anchors sit at one corner and the pivot is the top left, so the size delta is the
        // real size, 100 by 100, and lines run downwards from the top edge. Ten characters of 10
        // units fill one line.
        rect->SetAnchorMin(Vector2f(0, 0));
        rect->SetAnchorMax(Vector2f(0, 0));
        rect->SetPivot(Vector2f(0, 1));
        rect->SetSizeDelta(Vector2f(100, 100));
        label = AddScriptForTests<Weft_UIText>(labelObject, SE::UI::kUIAssembly, kNamespace, "Weft_UIText");
        // The set must hold every character whose record a test relies on. U+200B is in it because
        // the field ends the label's text with that character, and the line break is there for the
        // multi-line tests.
        label->set_font(Font(u"abcdefghij 0123456789.-'\u200B\n"));
        label->sharedMaterialValue = label->fontAsset->material;
        // The size equals the font's point size of 10, so glyph metrics apply unscaled and a caret
        // position can be worked out as ten units per character.
        label->set_fontSize(10);
        const char* fieldComponents[] = {"RectTransform"};
        GameObject& fieldObject = CreateGameObject("field", fieldComponents, 1);
        fieldObject.QueryTransform()->SetParent(root->QueryTransform(), Transform::kLocalPositionStays);
        field = AddScriptForTests<Weft_InputField>(fieldObject, SE::UI::kUIAssembly, kNamespace, "Weft_InputField");
        field->set_textComponent(label);
        const char* viewComponents[] = {"RectTransform"};
        GameObject& viewObject = CreateGameObject("viewport", viewComponents, 1);
        viewObject.QueryTransform()->SetParent(root->QueryTransform(), Transform::kLocalPositionStays);
        // The field holds the script-side wrapper, not the native transform. Tests that need a
        // window smaller than the text resize this object themselves.
        field->clipViewport = static_cast<SE::RectTransform*>(ScriptingWrapperFor(viewObject.QueryTransform()));
        // Enabled again with its label: the caret object is built.
        field->set_enabled(false);
        field->set_enabled(true);
        // The hardware path: keys reach the field as GUI events, whatever keyboard the platform has.
        field->suppressKeyboard = true;
        // The three listeners write to one list with different prefixes, so a test can check the
        // order between kinds of event, such as submit before end.
        field->onValueChanged->AddListener(SE::Events::EventAction<System::String*>::FromLambda(
            [this](System::String* s) { events.push_back("changed " + sr::ToUtf8(s)); }));
        field->onSubmit->AddListener(SE::Events::EventAction<System::String*>::FromLambda(
            [this](System::String* s) { events.push_back("submit " + sr::ToUtf8(s)); }));
        field->onEndEdit->AddListener(SE::Events::EventAction<System::String*>::FromLambda(
            [this](System::String* s) { events.push_back("end " + sr::ToUtf8(s)); }));
        const char* eventComponents[] = {"Transform"};
        GameObject& host = CreateGameObject("events", eventComponents, 1);
        system = AddScriptForTests<SE::EventSystems::EventSystem>(host, SE::UI::kUIAssembly, "SedgeEngine.EventSystems", "EventSystem");
        ASSERT_NE(system, nullptr);
    }
    void TearDown() override
    {
        // Clears GUI events that a test left in the global queue, so that they cannot reach the
        // next one.
        GetGUIEventManager().Clear();
        // Destroying the canvas takes the label, field and viewport parented below it. This comes
        // before objects.Destroy(), because their materials still use the packed shader.
        DestroyObjectHighLevel(root);
        RichTextMadeObjects::destroyMade();
        objects.Destroy();
        Weft_Settings::setInstanceForTests(nullptr);
        ScriptComponentTest::TearDown();
    }
    Weft_FontAsset* Font(const std::u16string& codes)
    {
        // Builds a font asset whose characters all share the same metrics, so the layout can be
        // predicted: 10 units of advance for each character and 12 for each line.
        auto* a = SE::Typed::CreateInstance<Weft_FontAsset>();
        a->set_name(sr::Str("Keys"));
        a->version = sr::Str(Weft_FontAsset::kVersion);
        a->material = sr::New<SE::Material>(static_cast<SE::Shader*>(ScriptingWrapperFor(shader)));
        for (char16_t c : codes)
        {
            // The character code doubles as the glyph index, which keeps each character paired
            // with its own glyph.
            auto* g = sr::New<SE::TextCore::Glyph>(uint32_t(c), SE::TextCore::GlyphMetrics{8, 8, 1, 8, 10}, SE::TextCore::GlyphRect{0, 0, 8, 8}, 1.0f, 0);
            a->glyphs->Add(g);
            a->characters->Add(sr::New<Weft_Character>(uint32_t(c), g));
        }
        a->faceInfo.set_pointSize(10);
        a->faceInfo.set_scale(1);
        a->faceInfo.set_ascentLine(8);
        a->faceInfo.set_descentLine(-2);
        // With a line height of 12, six lines take 72 units. The paging and scrolling tests depend
        // on this number.
        a->faceInfo.set_lineHeight(12);
        a->pageWidth = a->pageHeight = 100;
        return a;
    }
    // Focus the way a click does: the request, then the late update.
    void Focus(const char* text)
    {
        // The text goes in silently and the label is rebuilt before activation, so the field finds
        // records that match its text when it takes the focus.
        field->assignValueSilently(sr::Str(text));
        label->rebuildNow();
        // Activation only records the request. The late update carries it out, and the focus is
        // not there to check before that.
        field->activate();
        field->LateUpdate();
        ASSERT_TRUE(field->get_isFocused());
        label->rebuildNow();
        // Drops what activation may have sent, so a test sees just the events of its own keys. By
        // default the whole text is selected at this point, and the next typed character replaces
        // it unless the test moves the caret first.
        events.clear();
    }
    // A key press carries a key code, a character or both. The codes used below are 276 and 275
    // for left and right, 273 and 274 for up and down, 278 and 279 for home and end, 280 and 281
    // for page up and down, 8 for backspace and 127 for forward delete. In the modifiers, 1 is
    // shift and 2 is control.
    struct Key
    {
        int32_t code;
        char16_t character;
        int32_t modifiers;
    };
    static Key Char(char16_t c) { return {0, c, 0}; }
    // The character stays 0, so the event is a command and has no text to insert. The lower-case
    // letter itself serves as the key code.
    static Key Ctrl(char c) { return {c, 0, 2}; }
    // Every key in one frame: the field takes them as the selected object.
    void Press(const std::vector<Key>& keys)
    {
        // Starts from an empty queue, so the field handles exactly the keys given here. With an
        // empty list the call still runs the handler once, which the composition test uses.
        GetGUIEventManager().Clear();
        for (const Key& k : keys)
        {
            GUIEvent e;
            e.type = GUIEvent::kKeyDown;
            e.keyCode = static_cast<uint16_t>(k.code);
            e.character = static_cast<int16_t>(k.character);
            e.modifiers = k.modifiers;
            GetGUIEventManager().QueueEvent(e);
        }
        // One call takes all queued events, as happens when several keys arrive in one frame.
        field->ReceiveSelectedTick(nullptr);
        // Brings the label up to date with the edited text, so the assertions and the next Press
        // start from matching records.
        label->rebuildNow();
    }
    std::string Text() { return sr::ToUtf8(field->get_text()); }

    Weft_Settings* settings = nullptr;
    HeadlessTool::Objects objects;
    Shader* shader = nullptr;
    GameObject* root = nullptr;
    Weft_UIText* label = nullptr;
    Weft_InputField* field = nullptr;
    SE::EventSystems::EventSystem* system = nullptr;
    std::vector<std::string> events;
};

TEST_F(RichTextFieldKeys, TypingEditsAndMovesTheCaretThroughTheLabelsRecords)
{
    Focus("");
    EXPECT_EQ(system->get_CurrentSelection(), field->get_gameObject()) << "focusing selects the field";
    // Several keys in one frame: each edit reads the records of the text as the key before left it.
    Press({Char('a'), Char('b'), Char('c'), {276, 0, 0}, {8, 0, 0}, Char('d')});
    EXPECT_EQ(Text(), "adc");
    EXPECT_EQ(field->textAnchor(), 2);
    EXPECT_EQ(events, (std::vector<std::string>{"changed a", "changed ab", "changed abc", "changed ac", "changed adc"}));

    // Anchor and focus are string positions in the given text, and caret is the expected focus
    // after all the keys. Most rows end by typing a character, which shows in the text where the
    // caret had gone.
    const struct
    {
        const char* what;
        const char* text;
        int32_t anchor, focus;
        std::vector<Key> keys;
        const char* expected;
        int32_t caret;
    } cases[] = {
        {"left collapses a selection to its start", "abcd", 1, 3, {{276, 0, 0}, Char('x')}, "axbcd", 2},
        {"right collapses it to its end", "abcd", 1, 3, {{275, 0, 0}, Char('x')}, "abcxd", 4},
        {"typing replaces the selection", "abcd", 1, 3, {Char('x')}, "axd", 2},
        {"forward delete at the caret", "abcd", 1, 1, {{127, 0, 0}}, "acd", 1},
        {"home and end", "abcd", 2, 2, {{278, 0, 0}, Char('x'), {279, 0, 0}, Char('y')}, "xabcdy", 6},
        {"ctrl+right stops after the next separator", "ab cd", 0, 0, {{275, 0, 2}, Char('x')}, "ab xcd", 4},
        {"tab in a single line is ignored", "ab", 2, 2, {Char('\t')}, "ab", 2},
        {"select all then type", "abcd", 2, 2, {Ctrl('a'), Char('x')}, "x", 1},
    };
    for (const auto& c : cases)
    {
        field->assignValueSilently(sr::Str(c.text));
        // The label is rebuilt before the glyph positions are looked up below, since those come
        // from the records of the new text and not those of the previous row.
        label->rebuildNow();
        field->set_selectionTextAnchor(c.anchor);
        field->set_selectionTextFocus(c.focus);
        // The field keeps a string position and a glyph position for each end of the selection.
        // Setting just one pair would leave the other pointing where the previous row ended.
        field->glyphAnchorStored = field->caretIndexOfString(c.anchor);
        field->glyphFocusStored = field->caretIndexOfString(c.focus);
        // In "ab cd", control and right go from 0 past the space to 3, so "x" gives "ab xcd" and
        // the caret ends at 4. In the first row, left drops the selection from 1 to 3 and leaves
        // the caret at 1, so "x" gives "axbcd".
        Press(c.keys);
        EXPECT_EQ(Text(), c.expected) << c.what;
        EXPECT_EQ(field->textFocus(), c.caret) << c.what;
    }
}

TEST_F(RichTextFieldKeys, ClipboardLimitsAndTheEventsOfEachEdit)
{
    Focus("abcd");
    // The clipboard is shared state, so it is emptied first. The "abcd" found below can then only
    // come from the copy.
    SE::GUIUtility::set_systemCopyBuffer(sr::Str(""));
    // Select all on focus: copy, cut, paste through the system clipboard.
    Press({Ctrl('c')});
    EXPECT_EQ(sr::ToUtf8(SE::GUIUtility::get_systemCopyBuffer()), "abcd");
    // The selection is still there after the copy, so the cut removes the whole text.
    Press({Ctrl('x')});
    EXPECT_EQ(Text(), "");
    // Both pastes arrive in one frame. The first leaves the caret after its four characters, so
    // the second is appended instead of replacing it.
    Press({Ctrl('v'), Ctrl('v')});
    EXPECT_EQ(Text(), "abcdabcd");
    // The first event comes from the cut and carries the empty text, which also shows that the
    // copy before it sent none.
    EXPECT_EQ(events.front(), "changed ");

    // Backspace at the start changes nothing and sends nothing.
    field->assignValueSilently(sr::Str("ab"));
    label->rebuildNow();
    // String and glyph carets are moved together; backspace must find the start in both.
    field->set_selectionTextCaret(0);
    field->set_selectionGlyphCaret(0);
    events.clear();
    Press({{8, 0, 0}});
    EXPECT_EQ(Text(), "ab");
    EXPECT_TRUE(events.empty()) << "backspace at the start is no change";

    // A full field keeps its selection when the typed character cannot fit, and says nothing.
    field->set_characterLimit(3);
    field->assignValueSilently(sr::Str("abc"));
    label->rebuildNow();
    // The text is already at the limit of 3, but selecting all of it frees three places, so "x"
    // fits.
    Press({Ctrl('a'), Char('x')});
    EXPECT_EQ(Text(), "x") << "the selection made room";
    field->assignValueSilently(sr::Str("abcd"));  // set from code: over the limit
    label->rebuildNow();
    // Four characters with one selected leave three, which is still the limit, so there is no room
    // for "x". The field has to find this out before it deletes the selection, or the "a" would be
    // lost.
    field->set_selectionTextAnchor(0);
    field->set_selectionTextFocus(1);
    field->glyphAnchorStored = 0;
    field->glyphFocusStored = 1;
    events.clear();
    Press({Char('x')});
    EXPECT_EQ(Text(), "abcd") << "nothing removed";
    EXPECT_EQ(field->textFocus(), 1);
    EXPECT_TRUE(events.empty());
    // Lifts the limit again, because the same field goes on through the read-only, password and
    // integer checks.
    field->set_characterLimit(0);

    // Read-only: cut copies, deletes nothing and sends nothing.
    field->readOnly = true;
    Press({Ctrl('a'), Ctrl('x')});
    EXPECT_EQ(Text(), "abcd");
    EXPECT_EQ(sr::ToUtf8(SE::GUIUtility::get_systemCopyBuffer()), "abcd");
    EXPECT_TRUE(events.empty());
    field->readOnly = false;

    // A password field puts nothing on the clipboard.
    field->set_contentType(Weft_InputContentType::Password);
    Press({Ctrl('a'), Ctrl('c')});
    // The clipboard held "abcd" before this copy, so the empty result means the password field
    // overwrote it and did not just skip the command.
    EXPECT_EQ(sr::ToUtf8(SE::GUIUtility::get_systemCopyBuffer()), "");

    // An integer field refuses letters typed and pasted.
    field->set_contentType(Weft_InputContentType::Integer);
    field->assignValueSilently(sr::Str(""));
    label->rebuildNow();
    field->set_selectionTextCaret(0);
    field->set_selectionGlyphCaret(0);
    // The pasted text goes through the same check as typed keys, one character at a time: after
    // "1" is typed and "x" refused, "4a2" adds "4" and "2" and loses the "a", which makes "142".
    SE::GUIUtility::set_systemCopyBuffer(sr::Str("4a2"));
    Press({Char('1'), Char('x'), Ctrl('v')});
    EXPECT_EQ(Text(), "142");

    // Enter submits and ends the edit; Escape restores the text of the activation.
    events.clear();
    // Enter comes with both its key code and a carriage return. On a single-line field it ends the
    // edit, and the submit event has to come before the end event.
    Press({{13, '\r', 0}});
    EXPECT_FALSE(field->get_isFocused());
    EXPECT_EQ(events, (std::vector<std::string>{"submit 142", "end 142"}));
    Focus("55");
    // The "6" replaces the selected "55". Escape then submits "6", puts back the text held at
    // activation and ends the edit, so the change event for "55" falls between submit and end.
    Press({Char('6'), {27, 0, 0}});
    EXPECT_EQ(Text(), "55");
    EXPECT_EQ(events, (std::vector<std::string>{"changed 6", "submit 6", "changed 55", "end 55"}));
}

TEST_F(RichTextFieldKeys, UpAndDownFindTheColumnOnTheNextLine)
{
    // Switches to the line type where Enter inserts a break. The last check depends on it, since a
    // single-line field would submit and lose the focus.
    field->set_lineType(Weft_InputLineType::MultiLineNewline);
    Focus("abcd\nefgh");
    field->set_selectionTextCaret(2);
    field->set_selectionGlyphCaret(2);
    // The caret is in column 2 of the first line. Down keeps the column, so "x" lands between "ef"
    // and "gh".
    Press({{274, 0, 0}, Char('x')});
    EXPECT_EQ(Text(), "abcd\nefxgh");
    // After the "x" the caret is in column 3. The first up reaches column 3 of "abcd", and the
    // second has no line above and goes to position 0, where "y" is inserted.
    Press({{273, 0, 0}, {273, 0, 0}, Char('y')});
    EXPECT_EQ(Text(), "yabcd\nefxgh") << "up on the first line goes to the start";
    // From column 1 of the first line, the first down reaches the second line and the next one
    // goes past its remaining characters to the end of the text.
    Press({{274, 0, 0}, {274, 0, 0}, Char('z')});
    EXPECT_EQ(Text(), "yabcd\nefxghz") << "down on the last line goes to the end";
    Press({{13, '\r', 0}});
    EXPECT_EQ(Text(), "yabcd\nefxghz\n") << "Enter breaks the line of a new-line field";
    EXPECT_TRUE(field->get_isFocused());
}

// Page keys move by the viewport's height (30 here: two and a half lines) to the same column and
// scroll the label by at most that height.
TEST_F(RichTextFieldKeys, PageUpAndDownMoveAViewportAndScrollTheLabel)
{
    // The viewport's top is the label's; it shows 30 of the text's 72.
    SE::RectTransform* view = field->clipViewport;
    // Uses the label's anchors and pivot with a height of 30, so both tops coincide and distances
    // from the top mean the same in both rectangles.
    view->set_anchorMin(SE::Vector2{0, 0});
    view->set_anchorMax(SE::Vector2{0, 0});
    view->set_pivot(SE::Vector2{0, 1});
    view->set_sizeDelta(SE::Vector2{100, 30});
    field->set_lineType(Weft_InputLineType::MultiLineNewline);
    Focus("ab\ncd\nef\ngh\nij\n01");
    field->set_selectionTextCaret(1);
    field->set_selectionGlyphCaret(1);
    SE::RectTransform* rect = label->get_rectTransform();
    // The position is read after focusing and placing the caret, so the later comparisons measure
    // just the scrolling done by the page keys.
    const float y0 = rect->get_anchoredPosition().y;
    // Line tops lie 12 apart. Lines two and three are 12 and 24 below the first, and the fourth,
    // at 36, is the first beyond 30. Column 1 there lies between "g" and "h".
    Press({{281, 0, 0}, Char('x')});
    EXPECT_EQ(Text(), "ab\ncd\nef\ngxh\nij\n01") << "the first line more than 30 below, same column";
    EXPECT_FLOAT_EQ(rect->get_anchoredPosition().y, y0 + 30) << "scrolled by one viewport";
    // The caret now stands in column 2 of the fourth line. The second line is 24 above it and the
    // first 36, so the first is chosen, and column 2 puts "y" after "ab".
    Press({{280, 0, 0}, Char('y')});
    EXPECT_EQ(Text(), "aby\ncd\nef\ngxh\nij\n01") << "no line 30 above the fourth but the first";
    EXPECT_NEAR(rect->get_anchoredPosition().y, y0, 1.0f) << "scrolled back to the text's top, not past it";
    Press({{280, 0, 0}, Char('z')});
    EXPECT_EQ(Text(), "zaby\ncd\nef\ngxh\nij\n01") << "page up on the first line goes to the start";
    // With shift the anchor stays at 1, right after the "z". The first press extends the selection
    // to the fourth line. Less than a viewport of text remains below that, so the others reach the
    // end and stay there.
    Press({{281, 0, 1}, {281, 0, 1}, {281, 0, 1}});
    EXPECT_EQ(sr::ToUtf8(field->selectedText()), "aby\ncd\nef\ngxh\nij\n01") << "shift extends to the end";

    field->set_lineType(Weft_InputLineType::SingleLine);
    Focus("abcd");
    field->set_selectionTextCaret(2);
    field->set_selectionGlyphCaret(2);
    // Taken again for the single-line text, because changing the line type and focusing anew may
    // have moved the label.
    const float ySingle = rect->get_anchoredPosition().y;
    Press({{280, 0, 0}, Char('p')});
    Press({{281, 0, 0}, Char('q')});
    EXPECT_EQ(Text(), "pabcdq") << "a single line: the start and the end";
    EXPECT_FLOAT_EQ(rect->get_anchoredPosition().y, ySingle) << "a single line does not scroll";
}

// A selection kept drawn after the focus went stays over a foreign selection and goes when
// another input field takes the focus.
TEST_F(RichTextFieldKeys, AKeptSelectionGoesWhenAnotherFieldIsSelected)
{
    // Makes the fixture's event system the current one, so that the selections made below are
    // those the field looks at.
    SE::EventSystems::EventSystem::set_ActiveInstance(system);
    // Without this, losing the focus would drop the selection and there would be nothing kept to
    // test.
    field->resetWhenDeactivated = false;
    Focus("abcd");
    field->deactivate();
    ASSERT_TRUE(field->keepSelectionShown);
    const char* plain[] = {"RectTransform"};
    GameObject& button = CreateGameObject("button", plain, 1);
    button.QueryTransform()->SetParent(root->QueryTransform(), Transform::kLocalPositionStays);
    auto* buttonObject = static_cast<SE::GameObject*>(ScriptingWrapperFor(&button));
    system->SetSelection(buttonObject);
    // Changing the selection does not affect the field by itself; the late update is where it
    // notices the newly selected object.
    field->LateUpdate();
    EXPECT_TRUE(field->keepSelectionShown) << "a selection that is no field keeps it";
    // The field remembers the foreign object it has seen. Once the kept selection is dropped this
    // goes back to null, as checked below.
    EXPECT_EQ(field->priorSelection, buttonObject);
    GameObject& otherObject = CreateGameObject("other field", plain, 1);
    otherObject.QueryTransform()->SetParent(root->QueryTransform(), Transform::kLocalPositionStays);
    auto* other = AddScriptForTests<Weft_InputField>(otherObject, SE::UI::kUIAssembly, kNamespace, "Weft_InputField");
    // The button and this object differ in one thing that matters here: this one carries an input
    // field, and that is what makes the first field let go of its selection.
    system->SetSelection(other->get_gameObject());
    field->LateUpdate();
    EXPECT_FALSE(field->keepSelectionShown) << "another field took the focus";
    EXPECT_EQ(field->priorSelection, nullptr);
    // Sets the flag by hand to check the direct release, which works without any change of the
    // selected object.
    field->keepSelectionShown = true;
    field->releaseSelectionNow();
    EXPECT_FALSE(field->keepSelectionShown);
}
}  // namespace

namespace
{
// The on-screen keyboard path: the shell's keyboard owns the text while it is open.
TEST_F(RichTextFieldKeys, TheOnScreenKeyboardsTextIsValidatedCutAndTakenBack)
{
    // Undoes the fixture's setting. With the keyboard suppressed, the field would take hardware
    // keys and open nothing.
    field->suppressKeyboard = false;
    if (!SE::TouchScreenKeyboard::get_isSupported())
        GTEST_SKIP() << "this platform opens no on-screen keyboard";
    // Adds the keyboard status to the shared event list, so its place between submit and end can
    // be checked as well. Done arrives as 1 and cancel as 2.
    field->onKeyboardStatusChanged->AddListener(
        SE::Events::EventAction<int32_t>::FromLambda([this](int32_t status) { events.push_back("keyboard " + std::to_string(status)); }));
    // Each row starts from a text, types a string into the keyboard and ends with the given shell
    // call. The events are listed in their full order, and the whole typed string counts as one
    // change.
    const struct
    {
        const char* what;
        Weft_InputContentType type;
        Weft_InputLineType line;
        int32_t limit;
        const char* start;
        const char* typed;
        void (*finish)();
        const char* text;
        std::vector<std::string> events;
    } cases[] = {
        {"typed and done", Weft_InputContentType::Integer, Weft_InputLineType::SingleLine, 0, "", "12a4", &KeyboardShell::SimulateDone,
            "124", {"changed 124", "submit 124", "keyboard 1", "end 124"}},
        {"typed and canceled", Weft_InputContentType::Integer, Weft_InputLineType::SingleLine, 0, "7", "12", &KeyboardShell::SimulateCancel,
            "7", {"changed 712", "changed 7", "keyboard 2", "end 7"}},  // the shell's cancel gives back its first text
        {"cut at the limit", Weft_InputContentType::Standard, Weft_InputLineType::SingleLine, 5, "", "abcdefgh", &KeyboardShell::SimulateDone,
            "abcde", {"changed abcde", "submit abcde", "keyboard 1", "end abcde"}},
    };
    for (const auto& c : cases)
    {
        // The shell's keyboard is shared by the rows, so each begins with it reset. The type and
        // limit are set before Focus, which opens the keyboard.
        KeyboardShell::Reset();
        field->set_contentType(c.type);
        field->set_characterLimit(c.limit);
        Focus(c.start);
        ASSERT_NE(field->screenKeyboard, nullptr) << c.what;
        EXPECT_EQ(std::string(KeyboardShell::GetText().c_str()), c.start) << c.what;
        // In the first row "12a4" loses its "a" and becomes "124". In the second "12" is added
        // after the "7" to give "712", and the cancel brings back "7" with a second change event
        // and no submit.
        KeyboardShell::SimulateTyping(c.typed);
        // The field picks up the keyboard's text in its late update, not while the typing happens.
        field->LateUpdate();
        EXPECT_EQ(std::string(KeyboardShell::GetText().c_str()), Text()) << c.what << ": the keyboard is handed the checked text";
        c.finish();
        // The end of the keyboard session is also noticed in a late update. The focus goes and the
        // closing events are sent here.
        field->LateUpdate();
        EXPECT_FALSE(field->get_isFocused()) << c.what;
        EXPECT_EQ(Text(), c.text) << c.what;
        EXPECT_EQ(events, c.events) << c.what;
    }
    // The field's own cut (a limit set after the keyboard opened) never splits a surrogate pair.
    KeyboardShell::Reset();
    field->set_contentType(Weft_InputContentType::Standard);
    field->set_characterLimit(0);
    Focus("");
    // Written straight to the field after the keyboard opened, so the cut tested here is the
    // field's own.
    field->characterLimit = 3;
    // The four bytes after "ab" are one character outside the basic plane and take two UTF-16
    // units, making four units in all. A cut at 3 would keep half of the pair, so the result drops
    // to 2.
    KeyboardShell::SimulateTyping("ab\xF0\x9F\x98\x80");
    field->LateUpdate();
    EXPECT_EQ(field->get_text()->get_Length(), 2);
    EXPECT_EQ(Text(), "ab");
    EXPECT_EQ(std::string(KeyboardShell::GetText().c_str()), "ab");
    // Ends this edit and discards its events, so the next check opens a new keyboard session.
    field->deactivate();
    events.clear();

    // A line break typed on a submitting multi-line field submits the text before it.
    KeyboardShell::Reset();
    field->set_contentType(Weft_InputContentType::Standard);
    field->set_characterLimit(0);
    field->set_lineType(Weft_InputLineType::MultiLineSubmit);
    Focus("");
    // The break works as a submit here: neither it nor "cd" becomes part of the text. The expected
    // events are the submit and the end, with no change event before them.
    KeyboardShell::SimulateTyping("ab\ncd");
    field->LateUpdate();
    EXPECT_EQ(Text(), "ab");
    EXPECT_FALSE(field->get_isFocused());
    EXPECT_EQ(events, (std::vector<std::string>{"submit ab", "end ab"}));
    KeyboardShell::Reset();
}
}  // namespace

namespace
{
TEST_F(RichTextFieldKeys, TheCaretMeshBlinksHighlightsAndFollowsThePointer)
{
    ASSERT_NE(field->caretCanvasRenderer, nullptr) << "enable built the caret object";
    Focus("ab cd");
    auto* helper = sr::New<SE::UI::VertexHelper>();
    // The helper is reused, so its streams are cleared before each fill, or the quads of earlier
    // calls would be counted too. Each rectangle adds four vertices.
    auto quads = [&] {
        helper->ClearStreams();
        field->fillCaretMesh(helper);
        return helper->get_vertexCount() / 4;
    };
    EXPECT_EQ(quads(), 1) << "select-all on focus: one highlight rectangle";
    field->set_selectionTextCaret(2);
    EXPECT_EQ(quads(), 1) << "the caret";
    // A caret at position 2 stands behind the character with index 1, so its x must equal the pen
    // position after that character.
    const SE::UIVertex& caret = (*field->caretQuad)[0];
    EXPECT_FLOAT_EQ(caret.position.x, (*label->textInfo()->characterInfo)[1].nextPenX) << "after the second character";

    // Blinking: visible for the first half of each period after the last edit or move.
    field->caretBlinkRate = 0.85f;
    // A rate of 0.85 gives a period of about 1.176 s with the caret visible for the first 0.588 s.
    // Counted from 10, time 10.5 is inside that half, 10.6 is outside, and 11.2 is about 0.024 s
    // into the next period.
    field->blinkEpoch = 10;
    EXPECT_TRUE(field->caretVisibleAt(10.5f));
    EXPECT_FALSE(field->caretVisibleAt(10.6f));
    EXPECT_TRUE(field->caretVisibleAt(11.2f));
    field->caretBlinkRate = 0;
    EXPECT_TRUE(field->caretVisibleAt(10.6f)) << "rate 0: steady";

    // A press on the fourth character's right half puts the caret after it; a second press within
    // half a second selects the word under it.
    SE::Transform* t = label->get_transform();
    // Index 4 is the "d" of "ab cd". Records count the space as well, so the index equals the
    // string position.
    const Weft_CharacterInfo& d = (*label->textInfo()->characterInfo)[4];
    // The point lies 80 per cent across the glyph and halfway up, clearly in the right half. It is
    // turned from the label's space into world space, and its x and y serve as the screen
    // position.
    const SE::Vector3 onD = t->TransformPoint(SE::Vector3{d.bottomLeft.x + 0.8f * (d.topRight.x - d.bottomLeft.x), (d.bottomLeft.y + d.topRight.y) / 2, 0});
    auto* press = sr::New<SE::EventSystems::PointerEventRecord>(system);
    press->buttonKind = SE::EventSystems::PointerButton::Left;
    press->screenPoint = SE::Vector2{onD.x, onD.y};
    // Puts the last press far in the past, so the first press cannot pass for the second half of a
    // double click.
    field->lastPressTime = -100;
    field->ReceivePointerDown(press);
    EXPECT_EQ(field->textAnchor(), 5);
    EXPECT_EQ(field->textFocus(), 5);
    field->ReceivePointerDown(press);
    // The word runs from 3 to 5. Taking the lesser and greater end leaves open in which direction
    // the double click selects.
    EXPECT_EQ(std::min(field->textAnchor(), field->textFocus()), 3);
    EXPECT_EQ(std::max(field->textAnchor(), field->textFocus()), 5) << "the double click took the word";
    EXPECT_EQ(sr::ToUtf8(field->selectedText()), "cd");

    // A password field shows one mask per unit and the terminator.
    field->set_contentType(Weft_InputContentType::Password);
    field->refreshLabelNow();
    EXPECT_EQ(sr::ToUtf8(label->get_text()), "*****\xE2\x80\x8B");
}

// The time source is given as a plain function without captured state, so the clock's value has to
// be a global. A test sets it before it installs the function.
double g_FieldNow = 0;
double FieldClock() { return g_FieldNow; }

// A field that suppresses the keyboard takes hardware keys on every platform: the late updates
// after its activation keep it focused (it once lost the focus one frame after it got it where
// the platform has an on-screen keyboard). An input method's composition shows in the label.
TEST_F(RichTextFieldKeys, AFieldWithoutKeyboardStaysFocusedAndShowsTheComposition)
{
    Focus("ab");
    for (int32_t frame = 0; frame < 3; ++frame)
        field->LateUpdate();
    EXPECT_TRUE(field->get_isFocused());
    field->set_selectionTextCaret(2);
    GetInputManager().SetCompositionString("cd");
    // No keys are queued. The call is needed to run the field's handler, which picks up the
    // composition, and to rebuild the label.
    Press({});
    EXPECT_EQ(sr::ToUtf8(label->get_text()), "abcd\xE2\x80\x8B") << "the composition stands at the caret";
    // The stored position is still 2 and the composition adds 2. Once the composition is emptied
    // below, the same getter gives 2 again.
    EXPECT_EQ(field->textAnchor(), 4) << "positions count the composition";
    EXPECT_EQ(Text(), "ab") << "the composition is not text yet";
    GetInputManager().SetCompositionString("");
    Press({});
    EXPECT_EQ(sr::ToUtf8(label->get_text()), "ab\xE2\x80\x8B");
    EXPECT_EQ(field->textAnchor(), 2);
}

// A drag held past the right edge of a single-line field extends the selection by one character
// every 0.05 s of real time while the pointer stays outside, and stops with the drag.
TEST_F(RichTextFieldKeys, ADragHeldPastTheEdgeExtendsTheSelectionStepByStep)
{
    // Coroutines are resumed through the delayed-call manager, so the auto-scroll would not
    // advance without one installed. It is restored at the end of the test.
    InstallDelayedCallManager();
    SetTimeSource(&FieldClock);
    g_FieldNow = 100;
    GetTimeManager().ResetTime();
    // A frame moves the clock, then the time manager, then the delayed calls. The calls come last
    // so that a waiting coroutine sees the new time.
    auto frame = [&](double seconds) {
        g_FieldNow += seconds;
        GetTimeManager().NextFrame(seconds);
        m_Calls->Update(kRunDynamicFrameRate);
    };
    frame(0.02);
    // The viewport shows the first three characters of the label's line.
    field->clipViewport->set_anchorMin(SE::Vector2{0, 0});
    field->clipViewport->set_anchorMax(SE::Vector2{0, 0});
    field->clipViewport->set_pivot(SE::Vector2{0, 1});
    field->clipViewport->set_sizeDelta(SE::Vector2{30, 100});
    // Focusing must not select the text here, so that the selection measured below comes from the
    // drag alone.
    field->selectAllOnFocus = false;
    // No blink coroutine: this test's delayed-call manager goes before the field does.
    field->caretBlinkRate = 0;
    Focus("abcdefghij");
    SE::Transform* t = label->get_transform();
    // Gives the screen position of a point inside one character: across is the share of the
    // glyph's width from its left side, so 0.1 falls before the character and 0.9 after it.
    auto at = [&](int32_t character, float across) {
        const Weft_CharacterInfo& c = (*label->textInfo()->characterInfo)[character];
        const SE::Vector3 p = t->TransformPoint(SE::Vector3{c.bottomLeft.x + across * (c.topRight.x - c.bottomLeft.x), (c.bottomLeft.y + c.topRight.y) / 2, 0});
        return SE::Vector2{p.x, p.y};
    };
    auto* pointer = sr::New<SE::EventSystems::PointerEventRecord>(system);
    pointer->buttonKind = SE::EventSystems::PointerButton::Left;
    pointer->screenPoint = at(0, 0.1f);
    field->lastPressTime = -100;
    // The press at the left part of the first character sets the anchor to 0. Every later count of
    // selected characters starts from there.
    field->ReceivePointerDown(pointer);
    field->ReceiveDragStart(pointer);
    // Ninety per cent across the second character is past its middle, so the focus goes behind it,
    // to 2. The point is still inside the viewport's 30 units, so no routine starts.
    pointer->screenPoint = at(1, 0.9f);
    field->ReceiveDrag(pointer);
    EXPECT_EQ(field->textFocus(), 2) << "inside the viewport: the focus follows the pointer";
    EXPECT_EQ(field->dragRoutine, nullptr);
    // The fifth character begins at about 40, beyond the viewport's right edge at 30. The pointer
    // alone would put the focus at 5, and the routine's immediate first step makes it 6.
    pointer->screenPoint = at(4, 0.9f);
    field->ReceiveDrag(pointer);
    ASSERT_NE(field->dragRoutine, nullptr) << "outside: the auto-scroll runs";
    EXPECT_EQ(field->textFocus(), 6) << "the pointer's place, then the first step at once";
    frame(0.02);
    frame(0.02);
    EXPECT_EQ(field->textFocus(), 6) << "0.04 s: no step yet";
    frame(0.02);
    EXPECT_EQ(field->textFocus(), 7) << "0.06 s: one more";
    // The last step came at 0.06 s and the wait counts from there, so a frame of 0.05 is just
    // enough for the next one.
    frame(0.05);
    EXPECT_EQ(field->textFocus(), 8);
    EXPECT_EQ(field->textAnchor(), 0) << "the anchor stays where the press was";
    field->ReceiveDragEnd(pointer);
    // Two frames of 0.05 would have given two more steps if the routine were still running.
    frame(0.05);
    frame(0.05);
    EXPECT_EQ(field->textFocus(), 8) << "the drag ended: no more steps";
    EXPECT_EQ(field->dragRoutine, nullptr);
    // The clock and the call manager go back after the drag has ended, when no routine is waiting
    // on them.
    SetTimeSource(nullptr);
    RestoreDelayedCallManager();
    // The finished coroutine's handle lets its record go when it is collected and finalized.
    sr::CollectGarbage();
    sr::RunPendingFinalizers();
}

TEST_F(RichTextFieldKeys, ScrollingWhileEditingEndsTheEdit)
{
    field->set_lineType(Weft_InputLineType::MultiLineNewline);
    // The ten lines take about 120 units against a viewport of 20, so there is plenty to scroll.
    field->clipViewport->set_sizeDelta(SE::Vector2{100, 20});
    // Keeps the "x" typed below from replacing the text, which would leave nothing long enough to
    // scroll.
    field->selectAllOnFocus = false;
    Weft_DefaultObjects::Resources sprites{};
    SE::GameObject* barObject = Weft_DefaultObjects::createScrollbarObject(sprites);
    barObject->get_transform()->SetParent(static_cast<SE::Transform*>(ScriptingWrapperFor(root->QueryTransform())), false);
    auto* bar = static_cast<SE::UI::Scrollbar*>(barObject->GetComponent(sr::TypeObjectOf(sr::ClassOf<SE::UI::Scrollbar>())));
    field->set_verticalScrollbar(bar);
    Focus("a\nb\nc\nd\ne\nf\ng\nh\ni\nj");
    // Checks the condition for everything below: a label no taller than the viewport would have
    // nowhere to scroll.
    ASSERT_GT(label->get_preferredHeight(), 20);
    Press({Char('x')});
    // Discards the change event of the "x", so the single event checked at the end must come from
    // the scrolling.
    events.clear();
    auto* wheel = sr::New<SE::EventSystems::PointerEventRecord>(system);
    // A negative wheel value scrolls towards the end of the text: the scroll position becomes
    // positive and the label moves up.
    wheel->wheelDelta = SE::Vector2{0, -3};
    ASSERT_TRUE(SE::Object::op_Implicit(field->clipViewport));
    ASSERT_NE(label->textInfoValue, nullptr);
    EXPECT_FLOAT_EQ(field->clipViewport->get_rect().m_Height, 20);
    field->ReceiveScroll(wheel);
    EXPECT_GT(field->scrollPosition, 0);
    EXPECT_FALSE(field->get_isFocused());
    EXPECT_FLOAT_EQ(bar->get_current(), field->scrollPosition) << "the scrollbar follows the wheel";
    const float moved = label->get_rectTransform()->get_anchoredPosition().y;
    EXPECT_GT(moved, 0);
    // Works in the other direction. Setting the bar notifies the field, which moves the label and
    // its stored scroll position back to 0.
    bar->set_current(0);
    EXPECT_FLOAT_EQ(label->get_rectTransform()->get_anchoredPosition().y, 0) << "and the label follows the scrollbar";
    EXPECT_FLOAT_EQ(field->scrollPosition, 0);
    // The wheel and the scrollbar both scrolled, but there is just one event, since the edit had
    // already ended with the wheel.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].substr(0, 6), "end xa") << "the edit ends with its end-edit event";
}
}  // namespace

namespace
{
// The obsolete text container: anchors and pivots, the rect transform's size and the text's margins.
TEST_F(RichTextInputField, TheTextContainerMirrorsItsRectangleIntoTheObject)
{
    const char* components[] = {"RectTransform"};
    GameObject& sign = CreateGameObject("sign", components, 1);
    auto* container = AddScriptForTests<TextContainer>(sign, SE::UI::kUIAssembly, kNamespace, "TextContainer");
    ASSERT_NE(container, nullptr);
    EXPECT_EQ(container->anchor, Weft_TextContainerAnchor::Middle);
    // The anchor follows from the pivot: a pivot that fits none of the named places gives Custom,
    // while (1, 0) below is recognised as BottomRight.
    container->set_pivot({0.25f, 0.5f});
    EXPECT_EQ(container->anchor, Weft_TextContainerAnchor::Custom);
    container->set_pivot({1, 0});
    EXPECT_EQ(container->anchor, Weft_TextContainerAnchor::BottomRight);
    // Choosing Custom directly resets the pivot to (0, 0) and does not keep the (1, 0) set before.
    container->set_anchor(Weft_TextContainerAnchor::Custom);
    EXPECT_FLOAT_EQ(container->pivot.x, 0);
    EXPECT_FLOAT_EQ(container->pivot.y, 0);
    container->set_anchor(Weft_TextContainerAnchor::Top);
    // Top puts the pivot at the middle of the upper edge. With a size of 40 by 20, x therefore
    // starts at -20 and y runs from 0 down to -20, which the corner checks below confirm.
    container->set_size({40, 20});
    EXPECT_FALSE(container->widthUnset);
    SE::RectTransform* rect = container->get_rectTransform();
    EXPECT_FLOAT_EQ(rect->get_sizeDelta().x, 40);
    EXPECT_FLOAT_EQ(rect->get_pivot().x, 0.5f);
    EXPECT_FLOAT_EQ((*container->corners)[0].x, -20);
    EXPECT_FLOAT_EQ((*container->corners)[1].y, 0);
    EXPECT_FLOAT_EQ((*container->corners)[3].y, -20);
    // A rect transform at exactly the default size keeps the container's size.
    rect->set_sizeDelta(TextContainer::defaultSize);
    container->onRectChanged();
    EXPECT_FLOAT_EQ(container->rect.m_Width, 40);
    // A size other than the default is accepted, so this time the container follows the rect
    // transform and its width changes from 40 to 60.
    rect->set_sizeDelta({60, 30});
    container->onRectChanged();
    EXPECT_FLOAT_EQ(container->rect.m_Width, 60);
}
}  // namespace

namespace
{
// The dropdown over a template built by hand: caption, list, items in option order, the catcher
// one sorting order below the list, a pick through an item's toggle.
TEST_F(RichTextFieldKeys, TheDropdownOpensItsListPicksAnOptionAndCloses)
{
    // The flag picks how many of the two component names are used, so plain layout objects get no
    // CanvasRenderer. The parent is set before the size.
    auto make = [&](const char* name, Transform* parent, float w, float h, bool drawn = false) -> GameObject& {
        const char* components[] = {"RectTransform", "CanvasRenderer"};
        GameObject& go = CreateGameObject(name, components, drawn ? 2 : 1);
        go.QueryTransform()->SetParent(parent, Transform::kLocalPositionStays);
        auto* r = static_cast<UI::RectTransform*>(go.QueryTransform());
        r->SetSizeDelta(Vector2f(w, h));
        return go;
    };
    auto wrap = [](GameObject& go) { return static_cast<SE::RectTransform*>(ScriptingWrapperFor(go.QueryTransform())); };
    auto addText = [&](GameObject& go) {
        auto* t = AddScriptForTests<Weft_UIText>(go, SE::UI::kUIAssembly, kNamespace, "Weft_UIText");
        // Reuses the fixture's font, which holds the letters of the options used below.
        t->set_font(label->fontAsset);
        t->sharedMaterialValue = label->fontAsset->material;
        t->set_fontSize(10);
        return t;
    };
    // The tree is dropdown, then caption and template side by side, then content, item and item
    // label inside the template. The toggle sits on the item, and the label has to be below it so
    // that a clone of the item brings its text along.
    GameObject& box = make("dropdown", root->QueryTransform(), 100, 20);
    GameObject& caption = make("caption", box.QueryTransform(), 100, 20, true);
    GameObject& list = make("template", box.QueryTransform(), 100, 60);
    GameObject& content = make("content", list.QueryTransform(), 100, 60);
    GameObject& item = make("item", content.QueryTransform(), 100, 20);
    ASSERT_NE(AddScriptForTests<SE::UI::Toggle>(item, SE::UI::kUIAssembly, "SedgeEngine.UI", "Toggle"), nullptr);
    GameObject& itemText = make("item label", item.QueryTransform(), 100, 20, true);
    Weft_UIText* captionText = addText(caption);
    Weft_UIText* itemLabel = addText(itemText);
    auto* dropdown = AddScriptForTests<Weft_Dropdown>(box, SE::UI::kUIAssembly, kNamespace, "Weft_Dropdown");
    ASSERT_NE(dropdown, nullptr);
    dropdown->captionLabel = captionText;
    dropdown->itemLabel = itemLabel;
    dropdown->listTemplate = wrap(list);
    // The template is only a pattern to clone, so it is hidden before the dropdown is used.
    wrap(list)->get_gameObject()->SetActive(false);
    std::vector<int32_t> picked;
    // The listener writes to a local vector by reference, so picked must live as long as the
    // dropdown can send events.
    dropdown->selectionChanged->AddListener(SE::Events::EventAction<int32_t>::FromLambda([&](int32_t v) { picked.push_back(v); }));

    dropdown->refreshCaption();
    EXPECT_EQ(sr::ToUtf8(captionText->get_text()), "") << "no options: the empty option";
    auto* captions = sr::Array<System::String*>::New(3);
    (*captions)[0] = sr::Str("a");
    (*captions)[1] = sr::Str("bb");
    (*captions)[2] = sr::Str("ccc");
    // Adding options refreshes the caption at once. The value is 0, so the first option's text
    // appears without a separate call.
    dropdown->appendOptions(captions);
    EXPECT_EQ(sr::ToUtf8(captionText->get_text()), "a");
    // The value is 0 already, so this is no change. The silent setter below does change it and
    // updates the caption, but sends no event either.
    dropdown->set_value(0);
    dropdown->setValueWithoutNotify(2);
    EXPECT_EQ(sr::ToUtf8(captionText->get_text()), "ccc");
    EXPECT_TRUE(picked.empty()) << "the current value and the silent form send nothing";
    // Back to 0, so that picking the second item later is a real change and sends its event.
    dropdown->setValueWithoutNotify(0);

    dropdown->show();
    ASSERT_TRUE(dropdown->get_isOpen());
    ASSERT_EQ(dropdown->shownItems->get_Count(), 3);
    EXPECT_EQ(sr::ToUtf8(dropdown->shownItems->get_Item(1)->label->get_text()), "bb");
    EXPECT_FLOAT_EQ(sr::As<SE::RectTransform>(dropdown->shownItems->get_Item(1)->label->get_transform())->get_sizeDelta().x,
        wrap(itemText)->get_sizeDelta().x)
        << "a cloned text keeps its template's size";
    // Items are laid out downwards in option order, so the anchored y falls as the index grows.
    const float y0 = dropdown->shownItems->get_Item(0)->itemRect->get_anchoredPosition().y;
    const float y2 = dropdown->shownItems->get_Item(2)->itemRect->get_anchoredPosition().y;
    EXPECT_GT(y0, y2) << "the first option's item is on top";
    ASSERT_NE(dropdown->clickCatcher, nullptr);
    // Its invisible image is drawn, so raycasts find it and a click outside the list closes it.
    EXPECT_TRUE(SE::Object::op_Implicit(dropdown->clickCatcher->GetComponent(sr::TypeObjectOf(sr::ClassOf<SE::CanvasRenderer>()))));
    auto* listCanvas = static_cast<SE::Canvas*>(dropdown->openList->GetComponent(sr::TypeObjectOf(sr::ClassOf<SE::Canvas>())));
    auto* catcherCanvas = static_cast<SE::Canvas*>(dropdown->clickCatcher->GetComponent(sr::TypeObjectOf(sr::ClassOf<SE::Canvas>())));
    EXPECT_EQ(listCanvas->get_sortingOrder(), 30000);
    // The catcher lies one order below the list, so the items get their clicks first and the
    // catcher takes those that miss the list.
    EXPECT_EQ(catcherCanvas->get_sortingOrder(), 29999);
    dropdown->show();
    EXPECT_EQ(dropdown->shownItems->get_Count(), 3) << "open already: nothing more";

    // Picking the second item: the value event, the caption, then the list closes.
    dropdown->shownItems->get_Item(1)->toggle->set_switchedOn(true);
    EXPECT_EQ(picked, (std::vector<int32_t>{1}));
    EXPECT_EQ(sr::ToUtf8(captionText->get_text()), "bb");
    EXPECT_EQ(dropdown->clickCatcher, nullptr) << "the catcher goes at once";
    EXPECT_TRUE(dropdown->get_isOpen()) << "the list fades out first";
    // Removes the list without waiting for the fade. The open state depends on the list object,
    // not on the catcher, and ends here.
    dropdown->destroyListNow();
    EXPECT_FALSE(dropdown->get_isOpen());
}
}  // namespace

namespace
{
// The default builders: a field wired to its text and placeholder, a dropdown whose template
// passes the checks of its first show.
TEST_F(RichTextFieldKeys, TheDefaultBuildersWireAFieldAndADropdownThatOpens)
{
    // The builders make their own text objects, so the font is supplied through the settings
    // instead of on each label.
    settings->defaultFont = label->fontAsset;
    Weft_DefaultObjects::Resources sprites{};
    SE::GameObject* fieldRoot = Weft_DefaultObjects::createInputFieldObject(sprites);
    // The built object starts without a parent. Putting it under the canvas, with its local
    // placement kept, comes before the checks that need it on a canvas, such as the caret
    // renderer.
    fieldRoot->get_transform()->SetParent(static_cast<SE::Transform*>(ScriptingWrapperFor(root->QueryTransform())), false);
    auto* built = static_cast<Weft_InputField*>(fieldRoot->GetComponent(sr::TypeObjectOf(sr::ClassOf<Weft_InputField>())));
    ASSERT_NE(built, nullptr);
    ASSERT_NE(built->textComponent, nullptr);
    auto* hint = dynamic_cast<Weft_Text*>(built->placeholder);
    ASSERT_NE(hint, nullptr);
    EXPECT_FLOAT_EQ(hint->get_color().a, built->textComponent->get_color().a / 2) << "the hint is half as opaque";
    EXPECT_FALSE(built->textComponent->wordWrap);
    EXPECT_TRUE(SE::Object::op_Implicit(built->caretCanvasRenderer)) << "the built field draws a caret";

    SE::GameObject* dropRoot = Weft_DefaultObjects::createDropdownObject(sprites);
    dropRoot->get_transform()->SetParent(static_cast<SE::Transform*>(ScriptingWrapperFor(root->QueryTransform())), false);
    auto* dropdown = static_cast<Weft_Dropdown*>(dropRoot->GetComponent(sr::TypeObjectOf(sr::ClassOf<Weft_Dropdown>())));
    ASSERT_NE(dropdown, nullptr);
    EXPECT_EQ(sr::ToUtf8(dropdown->captionLabel->get_text()), "Option A");
    dropdown->show();
    // The first show prepares the template and records that it passed. The list can be open only
    // if that went well.
    EXPECT_TRUE(dropdown->templateReady);
    ASSERT_TRUE(dropdown->get_isOpen());
    EXPECT_EQ(dropdown->shownItems->get_Count(), 3);
    for (int32_t i = 0; i < 3; ++i)
    {
        // The items are clones of the template's item: its text settings come with them.
        Weft_Text* item = dropdown->shownItems->get_Item(i)->label;
        EXPECT_FLOAT_EQ(item->get_color().r, Weft_DefaultObjects::defaultTextColor.r) << i;
        EXPECT_EQ(item->alignment, dropdown->itemLabel->alignment) << i;
        EXPECT_FLOAT_EQ(item->fontSize, dropdown->itemLabel->fontSize) << i;
    }
    // Hiding starts the fade, and the direct destroy then removes the list without waiting for it.
    dropdown->hide();
    dropdown->destroyListNow();

    // No parent: the child stays at the scene root with its own layer.
    SE::GameObject* loose = Weft_DefaultObjects::createElementRoot("loose", {10, 10});
    loose->set_layer(3);
    Weft_DefaultObjects::attachToParent(loose, nullptr);
    EXPECT_EQ(loose->get_layer(), 3);
    EXPECT_EQ(loose->get_transform()->GetParent(), nullptr);
    // The loose object is not below the canvas, so TearDown would not take it along. All three
    // built roots are destroyed here.
    for (SE::GameObject* go : {fieldRoot, dropRoot, loose})
        SE::Object::DestroyImmediate(go);
}
}  // namespace

namespace
{
// Separate from the drag test's clock, so neither test depends on the time the other left behind.
double g_TweenNow = 0;
double TweenClock() { return g_TweenNow; }

// The dropdown's list fades through the package's float tween in unscaled time: with the game
// clock stopped (time scale 0) it still fades in, one unscaled frame step at a time, and
// closing it during the fade-in replaces that fade without its final step to 1.
TEST_F(RichTextFieldKeys, TheDropdownsListFadesInUnscaledTimeAndClosingReplacesTheFadeIn)
{
    settings->defaultFont = label->fontAsset;
    InstallDelayedCallManager();
    SetTimeSource(&TweenClock);
    g_TweenNow = 10;
    GetTimeManager().ResetTime();
    // The time scale is global, so it is saved here and put back at the end, or later tests would
    // run with a stopped clock.
    const float savedScale = GetTimeManager().GetTimeScale();
    GetTimeManager().SetTimeScale(0);
    // The three updates have to keep this order: clock, time manager, then the calls that resume
    // the fade coroutine.
    auto step = [&](double seconds) {
        g_TweenNow += seconds;
        GetTimeManager().NextFrame(seconds);
        m_Calls->Update(kRunDynamicFrameRate);
    };
    // One frame passes before the dropdown opens, so an unscaled frame time of 0.03 is in place
    // when the fade takes its first step.
    step(0.03);

    Weft_DefaultObjects::Resources sprites{};
    SE::GameObject* dropRoot = Weft_DefaultObjects::createDropdownObject(sprites);
    dropRoot->get_transform()->SetParent(static_cast<SE::Transform*>(ScriptingWrapperFor(root->QueryTransform())), false);
    auto* dropdown = static_cast<Weft_Dropdown*>(dropRoot->GetComponent(sr::TypeObjectOf(sr::ClassOf<Weft_Dropdown>())));
    ASSERT_NE(dropdown, nullptr);
    dropdown->show();
    ASSERT_TRUE(dropdown->get_isOpen());
    auto* group = static_cast<SE::CanvasGroup*>(dropdown->openList->GetComponent(sr::TypeObjectOf(sr::ClassOf<SE::CanvasGroup>())));
    ASSERT_TRUE(SE::Object::op_Implicit(group));
    // The first step ran as the coroutine started, one unscaled frame in.
    const float fade = Weft_Dropdown::kFadeSeconds;
    EXPECT_NEAR(group->get_alpha(), 0.03f / fade, 1e-4f) << "the stopped game clock does not hold the fade";
    // The alpha doubles from 0.03 to 0.06 of the fade's length, so each frame adds its unscaled
    // time even though scaled time stands still.
    step(0.03);
    EXPECT_NEAR(group->get_alpha(), 0.06f / fade, 1e-4f);

    // Closing now: the fade-in stops where it is and the fade-out starts from there.
    const float reached = group->get_alpha();
    // Hiding runs the first fade-out step at once, which is why the alpha is already lower on the
    // next line without another frame.
    dropdown->hide();
    EXPECT_LT(group->get_alpha(), reached) << "the fade-out's first step";
    float last = group->get_alpha();
    // The group's object goes away with the list, so the loop tests that it still exists before
    // reading it. Ten steps of 0.03 s bound the wait if the fade did not end.
    for (int32_t i = 0; i < 10 && SE::Object::op_Implicit(group); ++i)
    {
        EXPECT_LE(group->get_alpha(), last) << "never back towards 1: the fade-in is gone";
        // The alpha is read before the step, because the step may destroy the group. After the
        // loop, last holds the final value seen while the list still existed.
        last = group->get_alpha();
        step(0.03);
    }
    EXPECT_LT(last, 0.1f) << "the fade-out went down to its last step before the list went";
    EXPECT_FALSE(dropdown->get_isOpen()) << "the list goes once the fade is over";

    GetTimeManager().SetTimeScale(savedScale);
    dropdown->destroyListNow();
    SE::Object::DestroyImmediate(dropRoot);
    SetTimeSource(nullptr);
    RestoreDelayedCallManager();
}

// Collects what tween listeners receive. The lambdas hold references to it, so it has to outlive
// the tweens that call them.
struct Heard
{
    std::vector<float> values;
    std::vector<SE::Color> colours;
};

// The records interpolate with the fraction clamped, keep the channels their mode keeps, and a
// record without listeners is stepped to nothing and not run; the driver's sequence steps a
// zero-length tween straight to 1, and on an inactive host the record lands on 1 at once.
TEST_F(RichTextFieldKeys, TweenRecordsReportTheirChannelsAndTheDriversSequenceEndsOnOne)
{
    Heard heard;
    ColorTween colour{};
    colour.set_fromColor({1, 0, 0, 1});
    colour.set_toColor({0, 0, 1, 0});
    colour.set_seconds(1);
    EXPECT_FALSE(colour.hasTarget());
    // Stepping without a listener must simply do nothing; there is no target to send a value to.
    colour.step(0.5f);
    colour.addChangeListener(SE::Events::EventAction<SE::Color>::FromLambda([&](SE::Color c) { heard.colours.push_back(c); }));
    ASSERT_TRUE(colour.hasTarget());
    // Alpha-only keeps red at 1 and halves alpha, and colour-only mixes red and blue but keeps
    // alpha at 1. With all channels at 0.25, red falls to 0.75 and blue rises to 0.25. Fractions
    // of 2 and -1 give the end and start colours, because the fraction is limited to between 0 and
    // 1.
    const struct
    {
        int32_t mode;
        float fraction;
        SE::Color expected;
    } colourCases[] = {
        {kColorTweenAlphaOnly, 0.5f, {1, 0, 0, 0.5f}},
        {kColorTweenColourOnly, 0.5f, {0.5f, 0, 0.5f, 1}},
        {kColorTweenAllChannels, 0.25f, {0.75f, 0, 0.25f, 0.75f}},
        {kColorTweenAllChannels, 2.0f, {0, 0, 1, 0}},
        {kColorTweenAllChannels, -1.0f, {1, 0, 0, 1}},
    };
    for (const auto& c : colourCases)
    {
        colour.set_channelMode(c.mode);
        // Cleared for each row, so the size check proves that one step sends one notification.
        heard.colours.clear();
        colour.step(c.fraction);
        ASSERT_EQ(heard.colours.size(), 1u) << c.mode << " " << c.fraction;
        EXPECT_FLOAT_EQ(heard.colours[0].r, c.expected.r) << c.mode << " " << c.fraction;
        EXPECT_FLOAT_EQ(heard.colours[0].b, c.expected.b) << c.mode << " " << c.fraction;
        EXPECT_FLOAT_EQ(heard.colours[0].a, c.expected.a) << c.mode << " " << c.fraction;
    }

    FloatTween value{};
    value.set_fromValue(2);
    value.set_toValue(4);
    value.set_seconds(0);
    using Sequence = Weft_TweenSequence<FloatTween>;
    // This sequence is made and advanced before a listener is added, so it ends at once without
    // reporting a value.
    Sequence* silent = Weft_TweenDriver<FloatTween>::makeSequence(value);
    EXPECT_FALSE(silent->MoveNext()) << "no listener: finished at once";
    value.addChangeListener(SE::Events::EventAction<float>::FromLambda([&](float v) { heard.values.push_back(v); }));
    // From 2 to 4, a fraction of 3 would give 8 if it were not limited. The listener gets the
    // target 4.
    value.step(3.0f);
    EXPECT_EQ(heard.values, (std::vector<float>{4})) << "above 1: the target";
    heard.values.clear();
    Sequence* instant = Weft_TweenDriver<FloatTween>::makeSequence(value);
    // The last step and the end fall into the same advance: the listener hears 4 although MoveNext
    // already returns false.
    EXPECT_FALSE(instant->MoveNext());
    EXPECT_EQ(heard.values, (std::vector<float>{4})) << "a zero-length tween lands on 1 on its first advance";
    EXPECT_FALSE(instant->MoveNext()) << "finished stays finished";
    EXPECT_EQ(heard.values.size(), 1u);
    bool refused = false;
    try
    {
        instant->Reset();
    }
    catch (const sr::ScriptException& e)
    {
        // A script exception arrives in one C++ wrapper type, so the test asks for the script type
        // inside it. Any other script exception leaves refused false and fails the check.
        refused = e.As<System::NotSupportedException>() != nullptr;
    }
    EXPECT_TRUE(refused) << "a sequence cannot be reset";

    // A driver without a host warns and plays nothing; on an inactive host the record jumps to 1.
    auto* driver = sr::New<Weft_TweenDriver<FloatTween>>();
    // The length is now one second, so the jump to the target on the inactive host below cannot be
    // explained by a zero-length tween.
    value.set_seconds(1);
    heard.values.clear();
    {
        // The capture lives just for this block, around the one call that is expected to log.
        LogEntryCapture log;
        driver->startTween(value);
        EXPECT_TRUE(log.Has("no host")) << "the unbound driver says so";
    }
    EXPECT_TRUE(heard.values.empty());
    const char* components[] = {"RectTransform"};
    GameObject& hostObject = CreateGameObject("tween host", components, 1);
    // The dropdown is used here merely as a component that can host coroutines; none of its own
    // behaviour is involved.
    auto* host = AddScriptForTests<Weft_Dropdown>(hostObject, SE::UI::kUIAssembly, kNamespace, "Weft_Dropdown");
    ASSERT_NE(host, nullptr);
    // The host is made inactive before the driver starts, since an active one would run a
    // coroutine and not jump to the end.
    hostObject.SetActive(false);
    driver->bind(host);
    driver->startTween(value);
    // One value is expected, the target 4. The intermediate values and the start value 2 are not
    // reported.
    EXPECT_EQ(heard.values, (std::vector<float>{4}));
    EXPECT_EQ(driver->running, nullptr) << "no coroutine on an inactive host";
    DestroyObjectHighLevel(&hostObject);
}
}  // namespace

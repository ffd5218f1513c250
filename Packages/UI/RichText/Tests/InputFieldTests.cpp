// The rich-text input field: content-type presets and the settings that turn a field
// custom, the value and its events, the two position systems, and the check of every
// added character by each validation rule.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Packages/UI/RichText/InputField.h"
#include "Packages/UI/RichText/RichTextComponent.h"
#include "Packages/UI/RichText/Settings.h"
#include "Packages/UI/RichText/TextInfo.h"
#include "Packages/UI/RichText/UIText.h"
#include "Packages/UI/RichText/Tests/RichTextTestSupport.h"
#include "Runtime/Scripting/BindingHelpers.h"
#include "Runtime/Scripting/Tests/ScriptingTestSupport.h"

namespace SE = SedgeEngine;
using namespace RichText;

namespace
{
class RichTextInputField : public ScriptComponentTest
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(StartScriptingWithTestAssembly("RichTextFieldTest.dll", &RegisterRichTextForTests)); }
    void SetUp() override
    {
        ScriptComponentTest::SetUp();
        UseTestAssemblies({"RichTextFieldTest.dll", SE::kUIModuleAssembly, SE::UI::kUIAssembly});
        settings = SE::Typed::CreateInstance<Weft_Settings>();
        Weft_Settings::setInstanceForTests(settings);
        const char* components[] = {"RectTransform", "CanvasRenderer"};
        GameObject& labelObject = CreateGameObject("label", components, 2);
        label = AddScriptForTests<Weft_UIText>(labelObject, SE::UI::kUIAssembly, kNamespace, "Weft_UIText");
        const char* fieldComponents[] = {"RectTransform"};
        GameObject& fieldObject = CreateGameObject("field", fieldComponents, 1);
        field = AddScriptForTests<Weft_InputField>(fieldObject, SE::UI::kUIAssembly, kNamespace, "Weft_InputField");
        ASSERT_NE(field, nullptr);
        field->set_textComponent(label);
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
    field->set_lineLimit(3);
    EXPECT_EQ(field->lineLimit, 3);
    field->set_contentType(C::PersonName);
    EXPECT_FALSE(label->wordWrap);
    field->set_lineLimit(3);
    EXPECT_EQ(field->lineLimit, 1) << "a single-line field has one line";
    field->set_lineType(L::MultiLineSubmit);
    EXPECT_EQ(field->contentType, C::Custom);
    // Another validation on an e-mail field: custom, the other settings kept.
    field->set_contentType(C::Email);
    field->set_characterValidation(V::Alphanumeric);
    EXPECT_EQ(field->contentType, C::Custom);
    EXPECT_EQ(field->keyboardType, 7);
    EXPECT_EQ(field->lineType, L::SingleLine);
    field->set_characterLimit(-5);
    EXPECT_EQ(field->characterLimit, 0);
}

TEST_F(RichTextInputField, TheValueSendsOneEventPerChangeAndKeepsThePositionsInside)
{
    field->set_text(sr::Str("hello"));
    field->set_text(sr::Str("hello"));
    field->assignValueSilently(sr::Str("hello world"));
    field->set_text(nullptr);
    EXPECT_EQ(events, (std::vector<std::string>{"changed hello", "changed "}));
    EXPECT_EQ(sr::ToUtf8(field->get_text()), "");

    // Shorter than the caret: both ends move to the new end; shorter than the focus only: the focus.
    field->assignValueSilently(sr::Str("abcdef"));
    field->set_selectionTextAnchor(5);
    field->set_selectionTextFocus(6);
    field->assignValueSilently(sr::Str("abc"));
    EXPECT_EQ(field->textAnchorStored, 3);
    EXPECT_EQ(field->textFocusStored, 3);
    field->assignValueSilently(sr::Str("abcdef"));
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
    EXPECT_EQ(field->textAnchorStored, 4);
    EXPECT_EQ(field->textAnchor(), 6);
    field->compositionValue = nullptr;

    // The label shows the text and its terminator; a password field shows masks.
    field->set_contentType(Weft_InputContentType::Password);
    EXPECT_EQ(sr::ToUtf8(label->get_text()), "abcd\xE2\x80\x8B") << "the preset alone leaves the label until its next update";
    field->refreshLabelNow();
    EXPECT_EQ(sr::ToUtf8(label->get_text()), "****\xE2\x80\x8B");
    field->set_maskCharacter(u'#');
    EXPECT_EQ(sr::ToUtf8(label->get_text()), "####\xE2\x80\x8B");
}

TEST_F(RichTextInputField, EveryValidationRuleAcceptsRewritesOrRefusesTheAddedCharacter)
{
    using V = Weft_CharacterValidation;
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
        field->characterValidation = c.rule;
        field->textAnchorStored = field->textFocusStored = c.pos;
        EXPECT_EQ(field->validateCharacter(sr::Str(c.text), c.pos, c.added), c.expected) << c.what;
    }
    // A sign inside the text is taken when the selection starts at the front.
    field->characterValidation = V::Integer;
    field->textAnchorStored = 0;
    field->textFocusStored = 2;
    EXPECT_EQ(field->validateCharacter(sr::Str("12"), 1, u'-'), u'-');

    field->characterValidation = V::PersonName;
    EXPECT_EQ(Type(u"", u"john smith"), "John Smith");
    EXPECT_EQ(Type(u"", u"o'neil"), "O'neil");

    field->characterValidation = V::Regex;
    field->regexPattern = sr::Str("[a-c]");
    EXPECT_EQ(field->validateCharacter(sr::Str(""), 0, u'b'), u'b');
    EXPECT_EQ(field->validateCharacter(sr::Str(""), 0, u'd'), 0);
    field->regexPattern = sr::Str("(");
    EXPECT_EQ(field->validateCharacter(sr::Str(""), 0, u'b'), 0) << "a broken pattern accepts nothing";

    // A disabled field takes every character as it is.
    field->characterValidation = V::Digit;
    field->set_enabled(false);
    EXPECT_EQ(field->validateCharacter(sr::Str(""), 0, u'x'), u'x');
}
}  // namespace

// The input field's editing model on real UI objects: the character filters
// on assignment and on typing, presets, keys taken from the GUI event queue
// (copy, cut, paste, word moves, Return, Escape), the length limits, and
// deletes and moves while an input-method composition is pending.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Modules/TextRendering/Public/Font.h"
#include "Packages/UI/Controls/InputField.h"
#include "Packages/UI/Controls/Tests/ControlsTestSupport.h"
#include "PlatformDependent/iPhonePlayer/KeyboardShell.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Input/GUIEventManager.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/TransferScriptObject.h"
#include "Runtime/Scripting/BindingHelpers.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Serialize/TransferFunctions/SafeBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryWrite.h"
#include "Runtime/Serialize/TransferFunctions/TypeTreeBuilder.h"
#include "ScriptAPI/IMGUIModule/GUIUtility.h"
#include "ScriptAPI/IMGUIModule/IMGUIModule.h"
#include "ScriptAPI/InputLegacyModule/Input.h"

namespace SE = SedgeEngine;
namespace SUI = SedgeEngine::UI;
namespace ES = SedgeEngine::EventSystems;

namespace UIFieldTest
{
// The composition is process-wide and DesktopField asks for it afresh, so a test can change it
// between keys. Empty means that no composition is pending.
std::u16string g_Composition;

// A field on a desktop platform (no on-screen keyboard, keys come through the
// GUI event queue) whose input-method composition the test sets.
struct DesktopField : SUI::InputField
{
    // Builds a new managed string at each request. The length passed on counts UTF-16 units, so
    // "xy" moves the indices by 2 in the composing test.
    System::String* PendingComposition() override
    {
        return sr::NewString(g_Composition.data(), static_cast<int32_t>(g_Composition.size()));
    }
    int32_t PlatformCode() override { return 13; }
    bool OnScreenKeyboardSupported() override { return false; }
};

// A field on the phone: the on-screen keyboard owns the text while it is open.
struct PhoneField : SUI::InputField
{
    // With no composition on the phone, an index always refers straight to the content, without an
    // offset.
    System::String* PendingComposition() override { return sr::EmptyString(); }
    int32_t PlatformCode() override { return 8; }
    bool OnScreenKeyboardSupported() override { return true; }
};

// The stored layout of a field before its keys were renamed.
struct OldField : System::Object
{
    // Each value here is checked again after loading: 2 must arrive as the masked entry mode, 5 as
    // the mail address filter, 7 as the keyboard kind. Change a value and the expectations in
    // OldKeysLoadIntoTheRenamedFields must change with it.
    int32_t inputType = 2;
    char16_t asteriskChar = u'#';
    int32_t keyboardType = 7;
    bool hideMobileInput = true;
    int32_t validation = 5;
    int32_t characterLimit = 12;
    // Null until the load test assigns a managed string. That has to happen before the object is
    // written.
    System::String* mValue = nullptr;
    SE::Color selectionColor {0.25f, 0.5f, 0.75f, 1.0f};
};

// Runs once for the suite, from SetUpTestSuite. The engine modules are registered before the
// classes defined here, because DesktopField and PhoneField name InputField as their parent class.
void Register(sr::Image* image)
{
    SE::RegisterTextRenderingModule(sr::GetOrCreateImage(SE::kTextRenderingModuleAssembly));
    SE::RegisterIMGUIModule(sr::GetOrCreateImage(SE::kIMGUIModuleAssembly));
    SE::RegisterInputLegacyModule(sr::GetOrCreateImage(SE::kInputLegacyModuleAssembly));
    SUI::RegisterUIModule(sr::GetOrCreateImage(SUI::kUIAssembly));
    // MakeField looks this class up by its namespace and name as strings, so a rename here must be
    // repeated in its `kind` argument.
    sr::DefineClass<DesktopField, SUI::InputField>(image, "UIFieldTest", "DesktopField");
    sr::DefineClass<PhoneField, SUI::InputField>(image, "UIFieldTest", "PhoneField");
    // The strings given to Field are the keys that go into the stored layout. They must keep the
    // old spelling, since the load test exists to match exactly these keys to the renamed fields.
    sr::DefineClass<OldField, System::Object>(image, "UIFieldTest", "OldField")
        .Flags(sr::kClassSerializable)
        .Field("inputType", &OldField::inputType)
        .Field("asteriskChar", &OldField::asteriskChar)
        .Field("keyboardType", &OldField::keyboardType)
        .Field("hideMobileInput", &OldField::hideMobileInput)
        .Field("validation", &OldField::validation)
        .Field("characterLimit", &OldField::characterLimit)
        .Field("mValue", &OldField::mValue)
        .Field("selectionColor", &OldField::selectionColor);
}
}  // namespace UIFieldTest

namespace
{
// One name ties the pieces together: the suite starts scripting with this assembly, SetUp lists it
// among those in use, and MakeField finds the field classes in it.
constexpr const char* kDll = "UIFieldTest.dll";
// The font must be installed at this path. A file that can't be opened gives an empty byte vector
// and no message from the reading code, so look here first when text measurements go wrong.
const char kFontFile[] = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";

// The result is UTF-8, so its size() counts bytes. The window tests use that size as a character
// count, which holds because their texts are plain ASCII.
std::string Narrow(System::String* s)
{
    return sr::ToUtf8(s);
}

// Fields made in one test share a single `log` and a single event system. Tests therefore clear
// `log` just before the step they measure, so that set-up work and earlier fields don't show up in
// the comparison.
class UIInputField : public UIControlsTest
{
protected:
    // Scripting is started once for the whole suite and not per test. The function returns void
    // because ASSERT_TRUE needs that to leave early.
    static void SetUpTestSuite() { ASSERT_TRUE(StartScriptingWithTestAssembly(kDll, &UIFieldTest::Register)); }
    void SetUp() override
    {
        m_Assembly = kDll;
        UIControlsTest::SetUp();
        UseTestAssemblies({kDll, SE::kUIModuleAssembly, SE::kTextRenderingModuleAssembly, SE::kIMGUIModuleAssembly,
            SE::kInputLegacyModuleAssembly, SUI::kUIAssembly});
        // The composition and the GUI event queue outlive the fixture object, so both are emptied
        // before and after each test. The Escape test, for one, ends its first half with a key
        // still queued.
        UIFieldTest::g_Composition.clear();
        GetGUIEventManager().Clear();
        log.clear();
        MakeCanvas();
    }
    void TearDown() override
    {
        UIFieldTest::g_Composition.clear();
        GetGUIEventManager().Clear();
        UIControlsTest::TearDown();
    }

    SE::Font* LiberationSans()
    {
        // The file is read on the first call and the bytes are kept for the rest of the run. The
        // font object and its texture are made anew at each call, and both ids go into m_Made.
        static const std::vector<uint8_t> bytes = [] {
            std::ifstream in(kFontFile, std::ios::binary);
            return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }();
        TextRendering::Font* font = Object::Produce<TextRendering::Font>();
        m_Made.push_back(font->GetInstanceID());
        font->Reset();
        font->SetName("Liberation Sans");
        Texture2D* texture = TextRendering::MakeDynamicFont(*font, bytes.data(), bytes.size(), "Liberation Sans", 14);
        m_Made.push_back(texture->GetInstanceID());
        // Comes last, when the font already has its name, its glyph data and its texture.
        font->AwakeFromLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
        return static_cast<SE::Font*>(ScriptingWrapperFor(font));
    }

    // A field with a text view in Liberation Sans; its events go to `log`.
    SUI::InputField* MakeField(SUI::FieldPreset preset = SUI::FieldPreset::Plain, float width = 160, float height = 30,
        const char* kind = "DesktopField")
    {
        // The width and height apply to the label only; the field object stays 160 by 30. The
        // label's size is what decides how much text is shown, so the window tests pass a narrow
        // or low one.
        GameObject& labelObject = MakeUIObject("label", width, height);
        auto* label = Add<SUI::Text>(labelObject, SUI::kUIAssembly, "SedgeEngine.UI", "Text");
        label->set_font(LiberationSans());
        GameObject& go = MakeUIObject("field", 160, 30);
        // The static type is the base class, but `kind` picks the class that is created. Calls
        // such as OnScreenKeyboardSupported therefore reach the overrides of DesktopField or
        // PhoneField.
        auto* field = Add<SUI::InputField>(go, kDll, "UIFieldTest", kind);
        field->set_textView(label);
        field->set_preset(preset);
        // The listeners are added after the view and the preset are set, so these two steps leave
        // nothing in `log`. They capture `this` and must not be called once the fixture is gone.
        field->get_onValueChanged()->AddListener(SE::Events::EventAction<System::String*>::FromLambda(
            [this](System::String* s) { log.push_back("changed " + Narrow(s)); }));
        field->get_onEditEnded()->AddListener(SE::Events::EventAction<System::String*>::FromLambda(
            [this](System::String* s) { log.push_back("ended " + Narrow(s)); }));
        return field;
    }

    // Editing begins the way a click begins it: a request, then the next late update.
    ES::EventSystem* StartEditing(SUI::InputField* field)
    {
        // The event system is made on the first call in a test and reused for later fields. Press
        // and the pointer test read `system`, so StartEditing has to run before them.
        if (system == nullptr)
        {
            const char* components[] = {"Transform"};
            GameObject& host = CreateGameObject("events", components, 1);
            m_Made.push_back(host.GetInstanceID());
            system = Add<ES::EventSystem>(host, SUI::kUIAssembly, "SedgeEngine.EventSystems", "EventSystem");
        }
        field->BeginEditing();
        field->LateUpdate();
        return system;
    }

    // Typed characters carry code 0 and a character, command keys carry a code and character 0,
    // and Return carries both, as {13, '\r', 0}. In `modifiers`, 1 stands for Shift and 2 for
    // Ctrl.
    struct Key
    {
        int32_t code;
        char16_t character;
        int32_t modifiers;
    };
    static Key Char(char c) { return {0, static_cast<char16_t>(c), 0}; }
    // The code is the letter's own character value, so Ctrl('c') queues 99 with character 0.
    // Nothing can be typed by accident if the shortcut isn't recognised, because there is no
    // character to insert.
    static Key Ctrl(char c) { return {c, 0, 2}; }

    // Queues the keys and lets the field take them as the selected object.
    void Press(SUI::InputField* field, const std::vector<Key>& keys)
    {
        // Keys left over from an earlier Press are thrown away, so the field sees exactly the list
        // given here.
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
        // One tick is expected to work through the whole queue in order. It stops early when a key
        // ends editing: the keys behind Escape or Return are then not applied to the field.
        field->ReceiveSelectedTick(system->get_SharedRecord());
    }

    // The content goes in first because the indices refer to it. Equal indices are a plain cursor,
    // different ones a selection, and the focus may lie before the anchor. Nothing is logged by
    // the content change.
    static void Place(SUI::InputField* field, const char* content, int32_t anchor, int32_t focus)
    {
        field->SetContentSilently(sr::Str(content));
        field->set_anchorIndex(anchor);
        field->set_focusIndex(focus);
    }

    ES::EventSystem* system = nullptr;
    std::vector<std::string> log;
};

TEST_F(UIInputField, AssignedTextPassesTheFilterAndLimit)
{
    // `index` is the cursor before the assignment, `anchor` the one expected after it. A maxLength
    // of 0 means no limit.
    struct Case
    {
        SUI::FieldPreset preset;
        int32_t maxLength;
        const char* before;
        int32_t index;
        const char* assigned;
        const char* content;
        int32_t anchor;
    };
    const Case cases[] = {
        {SUI::FieldPreset::WholeNumber, 0, "", 0, "12a4", "124", 3},
        {SUI::FieldPreset::PinCode, 0, "", 0, "12a4", "124", 3},
        {SUI::FieldPreset::DecimalNumber, 0, "", 0, "1,5.3", "1,53", 4},
        {SUI::FieldPreset::LettersAndDigits, 0, "", 0, "a-b_9", "ab9", 3},
        {SUI::FieldPreset::PersonName, 0, "", 0, "o'neil SMITH", "O'neil Smith", 12},
        {SUI::FieldPreset::MailAddress, 0, "", 0, "a@b@c..d", "a@bc.d", 6},
        {SUI::FieldPreset::WholeNumber, 2, "", 0, "98765", "98", 2},
        // No filter: cut to the limit, the indices where they were (clamped).
        {SUI::FieldPreset::Plain, 4, "xy", 1, "abcdefghij", "abcd", 1},
        // One-line fields drop line breaks; NUL never enters.
        {SUI::FieldPreset::Plain, 0, "", 0, "a\nb\rc", "abc", 0},
    };
    for (const Case& c : cases)
    {
        SUI::InputField* field = MakeField(c.preset);
        field->set_maxLength(c.maxLength);
        Place(field, c.before, c.index, c.index);
        log.clear();
        field->set_content(sr::Str(c.assigned));
        EXPECT_EQ(Narrow(field->get_content()), c.content) << c.assigned;
        EXPECT_EQ(field->get_anchorIndex(), c.anchor) << c.assigned;
        EXPECT_EQ(field->get_focusIndex(), c.anchor) << c.assigned;
        // One event for the whole assignment, carrying the filtered text and not the assigned one:
        // "12a4" gives just "changed 124".
        EXPECT_EQ(log, std::vector<std::string>{std::string("changed ") + c.content}) << c.assigned;
        // A masked field shows only mask characters.
        const std::string shown = field->get_entryMode() == SUI::EntryMode::Masked ? std::string(std::strlen(c.content), '*')
                                                                                    : std::string(c.content);
        // The view is compared apart from the content, as masking changes only what is shown. The
        // PIN "124" stays in the content while the view holds "***".
        EXPECT_EQ(Narrow(field->get_textView()->get_content()), shown) << c.assigned;
    }

    // The same text again is no change.
    SUI::InputField* field = MakeField();
    field->set_content(sr::Str("same"));
    log.clear();
    // Reaches the comparison with an equal but newly made string, so equality has to go by the
    // characters.
    field->set_content(sr::Str("same"));
    EXPECT_TRUE(log.empty());
}

TEST_F(UIInputField, TypedCharactersPassTheFilterAtTheCursor)
{
    struct Case
    {
        SUI::FieldPreset preset;
        const char* before;
        int32_t anchor;
        int32_t focus;
        char typed;
        const char* after;
    };
    // The filter judges a character by its place and by the text that remains once the selection
    // is gone. In "-5" a minus at 0 is refused, but with both characters selected it is accepted
    // and leaves "-". A name gets a capital at its start and after an apostrophe: "J" plus 'A'
    // gives "Ja", while "O'" plus 'A' gives "O'A". A space beside another space, as in "Ann Lee"
    // at 3, is refused.
    const Case cases[] = {
        {SUI::FieldPreset::WholeNumber, "-5", 0, 0, '7', "-5"},
        {SUI::FieldPreset::WholeNumber, "-5", 0, 0, '-', "-5"},
        {SUI::FieldPreset::WholeNumber, "-5", 2, 0, '-', "-"},
        {SUI::FieldPreset::WholeNumber, "5", 0, 0, '-', "-5"},
        {SUI::FieldPreset::WholeNumber, "5", 1, 1, '-', "5"},
        {SUI::FieldPreset::DecimalNumber, "1,5", 3, 3, '.', "1,5"},
        {SUI::FieldPreset::DecimalNumber, "1,5", 3, 3, ',', "1,5"},
        {SUI::FieldPreset::DecimalNumber, "15", 1, 1, '.', "1.5"},
        {SUI::FieldPreset::PersonName, "", 0, 0, 'j', "J"},
        {SUI::FieldPreset::PersonName, "J", 1, 1, 'A', "Ja"},
        {SUI::FieldPreset::PersonName, "O'", 2, 2, 'A', "O'A"},
        {SUI::FieldPreset::PersonName, "O'", 2, 2, ' ', "O'"},
        {SUI::FieldPreset::PersonName, "", 0, 0, ' ', ""},
        {SUI::FieldPreset::PersonName, "Ann Lee", 3, 3, ' ', "Ann Lee"},
        {SUI::FieldPreset::PersonName, "O'Neil", 6, 6, '\'', "O'Neil"},
        {SUI::FieldPreset::PersonName, "Ann", 3, 3, 'b', "Annb"},
        {SUI::FieldPreset::MailAddress, "a@b", 3, 3, '@', "a@b"},
        {SUI::FieldPreset::MailAddress, "a.", 2, 2, '.', "a."},
        {SUI::FieldPreset::MailAddress, "", 0, 0, '.', "."},
        {SUI::FieldPreset::MailAddress, "ab", 2, 2, '+', "ab+"},
        {SUI::FieldPreset::MailAddress, "ab", 2, 2, ' ', "ab"},
        {SUI::FieldPreset::LettersAndDigits, "ab", 1, 1, '9', "a9b"},
    };
    for (const Case& c : cases)
    {
        SUI::InputField* field = MakeField(c.preset);
        Place(field, c.before, c.anchor, c.focus);
        // Called without StartEditing: on the desktop field, typing a character through this
        // method doesn't need an editing session.
        field->InsertChar(static_cast<char16_t>(c.typed));
        EXPECT_EQ(Narrow(field->get_content()), c.after) << c.before << " + " << c.typed;
    }
}

TEST_F(UIInputField, PresetsSetTheirSettingsAndHandEditsMakeTheFieldManual)
{
    struct Case
    {
        SUI::FieldPreset preset;
        SUI::EntryMode entry;
        int32_t keyboard;
        SUI::CharFilter filter;
        SUI::LineMode line;
    };
    const Case cases[] = {
        {SUI::FieldPreset::AutoCorrected, SUI::EntryMode::Corrected, 0, SUI::CharFilter::Off, SUI::LineMode::MultiLineBreaks},
        {SUI::FieldPreset::WholeNumber, SUI::EntryMode::Direct, 4, SUI::CharFilter::WholeNumber, SUI::LineMode::OneLine},
        {SUI::FieldPreset::MailAddress, SUI::EntryMode::Direct, 7, SUI::CharFilter::MailAddress, SUI::LineMode::OneLine},
        {SUI::FieldPreset::Secret, SUI::EntryMode::Masked, 0, SUI::CharFilter::Off, SUI::LineMode::OneLine},
        {SUI::FieldPreset::PinCode, SUI::EntryMode::Masked, 4, SUI::CharFilter::WholeNumber, SUI::LineMode::OneLine},
    };
    for (const Case& c : cases)
    {
        SUI::InputField* field = MakeField();
        // Starting from several lines makes the presets' effect visible. The number, mail, secret
        // and PIN presets must force one line, while AutoCorrected must leave the line mode as it
        // was.
        field->set_lineMode(SUI::LineMode::MultiLineBreaks);
        field->set_preset(c.preset);
        EXPECT_EQ(field->get_entryMode(), c.entry);
        EXPECT_EQ(field->get_keyboardKind(), c.keyboard);
        EXPECT_EQ(field->get_charFilter(), c.filter);
        EXPECT_EQ(field->get_lineMode(), c.line);
        // The view's overflow has to follow the line mode that the preset leaves behind: 0 when
        // the field spans lines, 1 when it has one line.
        EXPECT_EQ(field->get_textView()->get_widthOverflow(), field->get_spansLines() ? 0 : 1);
    }

    SUI::InputField* secret = MakeField(SUI::FieldPreset::Secret);
    secret->set_entryMode(SUI::EntryMode::Direct);
    // Changing one setting by hand moves the preset to Manual but doesn't reset the rest. The line
    // mode and keyboard kind checked next are still those that Secret had set.
    EXPECT_EQ(secret->get_preset(), SUI::FieldPreset::Manual);
    EXPECT_EQ(secret->get_lineMode(), SUI::LineMode::OneLine);
    EXPECT_EQ(secret->get_keyboardKind(), 0);
}

TEST_F(UIInputField, KeysFromTheEventQueueEdit)
{
    constexpr int32_t kShift = 1;
    // `start` is the text before editing begins, and `editing` says whether the field must still
    // be in editing once the keys are used up.
    struct Case
    {
        const char* name;
        SUI::FieldPreset preset;
        SUI::LineMode line;
        const char* start;
        const char* clipboard;
        std::vector<Key> keys;
        const char* content;
        const char* clipboardAfter;
        bool editing;
    };
    // Most rows begin with End (279) or a replacing key because everything is selected at first.
    // In "one two three", End and then Ctrl+Left (276) put the cursor at 8, so X lands before
    // "three". In "abc", End, Left and Shift+Home (278) select 0 to 2, and Delete (127) leaves
    // "c". Copying or cutting masked text empties the clipboard, so the "x" in it is lost.
    const Case cases[] = {
        // Editing begins with everything selected: typing replaces it.
        {"filtered typing", SUI::FieldPreset::WholeNumber, SUI::LineMode::OneLine, "9", "",
            {Char('1'), Char('2'), Char('a'), Char('4')}, "124", "", true},
        {"copy all", SUI::FieldPreset::Plain, SUI::LineMode::OneLine, "hello", "", {Ctrl('a'), Ctrl('c')}, "hello", "hello",
            true},
        {"copy masked", SUI::FieldPreset::Secret, SUI::LineMode::OneLine, "hello", "x", {Ctrl('c')}, "hello", "", true},
        {"cut masked", SUI::FieldPreset::Secret, SUI::LineMode::OneLine, "hello", "x", {Ctrl('x')}, "", "", true},
        {"paste skips controls", SUI::FieldPreset::Plain, SUI::LineMode::OneLine, "", "x\x01y", {Ctrl('v')}, "xy", "x\x01y",
            true},
        {"word left then type", SUI::FieldPreset::Plain, SUI::LineMode::OneLine, "one two three", "",
            {{279, 0, 0}, {276, 0, 2}, Char('X')}, "one two Xthree", "", true},
        {"shift home deletes", SUI::FieldPreset::Plain, SUI::LineMode::OneLine, "abc", "",
            {{279, 0, 0}, {276, 0, 0}, {278, 0, kShift}, {127, 0, 0}}, "c", "", true},
        {"backspace and delete", SUI::FieldPreset::Plain, SUI::LineMode::OneLine, "abcd", "",
            {{279, 0, 0}, {8, 0, 0}, {278, 0, 0}, {127, 0, 0}}, "bc", "", true},
        {"tab ignored in one line", SUI::FieldPreset::Plain, SUI::LineMode::OneLine, "", "", {Char('\t'), Char('a')}, "a", "",
            true},
        {"return submits", SUI::FieldPreset::Plain, SUI::LineMode::MultiLineSubmits, "", "",
            {Char('a'), {13, '\r', 0}, Char('b')}, "a", "", false},
        {"return breaks", SUI::FieldPreset::Plain, SUI::LineMode::MultiLineBreaks, "", "", {Char('a'), {13, '\r', 0}, Char('b')},
            "a\nb", "", true},
        {"ctrl a without ctrl types", SUI::FieldPreset::Plain, SUI::LineMode::OneLine, "", "", {{97, 'a', 0}}, "a", "", true},
    };
    for (const Case& c : cases)
    {
        SUI::InputField* field = MakeField(c.preset);
        field->set_lineMode(c.line);
        field->SetContentSilently(sr::Str(c.start));
        // The system clipboard is shared by all rows, so it is set for each one, even to an empty
        // string. Otherwise the "hello" copied in one row would turn up in the next.
        SE::GUIUtility::set_systemCopyBuffer(sr::Str(c.clipboard));
        StartEditing(field);
        ASSERT_TRUE(field->get_editing()) << c.name;
        Press(field, c.keys);
        EXPECT_EQ(Narrow(field->get_content()), c.content) << c.name;
        EXPECT_EQ(Narrow(SE::GUIUtility::get_systemCopyBuffer()), c.clipboardAfter) << c.name;
        // Has to be read before the EndEditing below, which would make the value false for every
        // row.
        EXPECT_EQ(field->get_editing(), c.editing) << c.name;
        // The fields of earlier rows stay alive until the test is over. Ending the session here
        // means that the next row starts with no other field in editing.
        field->EndEditing();
    }
}

TEST_F(UIInputField, EscapeRestoresTheTextFromWhenEditingBegan)
{
    SUI::InputField* field = MakeField(SUI::FieldPreset::WholeNumber);
    field->SetContentSilently(sr::Str("7"));
    StartEditing(field);
    // The 1 replaces the selected 7, the 2 is appended, and Escape puts the 7 back. The 3 behind
    // it must not be typed.
    Press(field, {Char('1'), Char('2'), {27, 0, 0}, Char('3')});
    EXPECT_EQ(Narrow(field->get_content()), "7");
    EXPECT_FALSE(field->get_editing());
    EXPECT_TRUE(field->get_cancelled());
    // The restore is itself reported as a change, before the end event, so listeners that follow
    // the text see the 7 come back.
    EXPECT_EQ(log, (std::vector<std::string>{"changed 1", "changed 12", "changed 7", "ended 7"}));
    EXPECT_EQ(Narrow(field->get_textView()->get_content()), "7");
    // The key after Escape stays queued for whoever reads next.
    EXPECT_EQ(GetGUIEventManager().GetCount(), 1u);

    // Return ends editing too, keeping the text.
    log.clear();
    StartEditing(field);
    // The 3 still queued from above doesn't get typed here, since Press empties the queue first.
    // Return adds no "changed" entry, because the text is the same as after the 5.
    Press(field, {Char('5'), {13, '\r', 0}});
    EXPECT_EQ(log, (std::vector<std::string>{"changed 5", "ended 5"}));
}

TEST_F(UIInputField, LimitsAndSilentDeletes)
{
    // Backspace at the start with no selection changes nothing and raises nothing.
    SUI::InputField* field = MakeField();
    Place(field, "ab", 0, 0);
    log.clear();
    field->DeleteBackward();
    EXPECT_EQ(Narrow(field->get_content()), "ab");
    EXPECT_TRUE(log.empty());

    // At the limit a selection is replaced: the deletion makes room.
    field->set_maxLength(4);
    // The characters at 1 and 2 are selected, so the text shrinks to two characters before X goes
    // in and the limit of 4 isn't in the way. Listeners get one event with the final text, not one
    // more for the deletion.
    Place(field, "abcd", 1, 3);
    log.clear();
    field->InsertChar(u'X');
    EXPECT_EQ(Narrow(field->get_content()), "aXd");
    EXPECT_EQ(log, std::vector<std::string>{"changed aXd"});
    // At the limit without a selection the character is dropped silently.
    Place(field, "abcd", 4, 4);
    log.clear();
    field->InsertChar(u'Y');
    EXPECT_EQ(Narrow(field->get_content()), "abcd");
    EXPECT_TRUE(log.empty());

    // Typing stops at 16382 characters whatever the limit says.
    field->set_maxLength(0);
    // Built to be exactly as long as the hard limit. The cursor is placed behind the last
    // character, so a refused insertion can only be due to the length.
    const std::string full(SUI::InputField::kHardLengthLimit, 'a');
    Place(field, full.c_str(), SUI::InputField::kHardLengthLimit, SUI::InputField::kHardLengthLimit);
    field->InsertChar(u'b');
    EXPECT_EQ(field->get_content()->get_Length(), SUI::InputField::kHardLengthLimit);
    // One character shorter than the limit: a single insertion must still be accepted and bring
    // the length up to exactly the limit.
    Place(field, full.substr(1).c_str(), 0, 0);
    field->InsertChar(u'b');
    EXPECT_EQ(field->get_content()->get_Length(), SUI::InputField::kHardLengthLimit);

    // A view-only field takes no edits.
    field->set_viewOnly(true);
    // Setting the content from code still works on a view-only field; typing and deleting are what
    // it refuses.
    Place(field, "ro", 2, 2);
    field->InsertChar(u'x');
    field->DeleteBackward();
    EXPECT_EQ(Narrow(field->get_content()), "ro");
}

TEST_F(UIInputField, DeletesAndMovesStayInsideTheContentWhileComposing)
{
    struct Case
    {
        const char* name;
        int32_t anchor;
        int32_t focus;
        std::vector<Key> keys;
        const char* content;
    };
    // The indices that the field reports include the composition's two characters, and edits clamp
    // them to the content. For "selection past the end", 0 and 3 read as 2 and 5, which clamp to 2
    // and 3, so Backspace removes just the "c". For "delete before the end", 1 reads as 3, the end
    // of "abc", so nothing is deleted.
    const Case cases[] = {
        {"backspace at the end", 3, 3, {{8, 0, 0}}, "ab"},
        {"delete at the end", 3, 3, {{127, 0, 0}}, "abc"},
        {"delete before the end", 1, 1, {{127, 0, 0}}, "abc"},
        {"right then backspace", 3, 3, {{275, 0, 0}, {8, 0, 0}}, "ab"},
        {"word right then delete", 0, 0, {{275, 0, 2}, {127, 0, 0}}, "abc"},
        {"extend to start and delete", 3, 3, {{278, 0, 1}, {127, 0, 0}}, "ab"},
        {"selection past the end", 0, 3, {{8, 0, 0}}, "ab"},
        {"copy past the end", 1, 3, {Ctrl('c')}, "abc"},
        {"end then left", 3, 3, {{279, 0, 0}, {276, 0, 0}, {8, 0, 0}}, "ab"},
    };
    for (const Case& c : cases)
    {
        SUI::InputField* field = MakeField();
        StartEditing(field);
        // The indices are placed while no composition is pending. Setting the composition first
        // would mix its length into the values given here.
        Place(field, "abc", c.anchor, c.focus);
        UIFieldTest::g_Composition = u"xy";
        Press(field, c.keys);
        EXPECT_EQ(Narrow(field->get_content()), c.content) << c.name;
        // Taking off the 2 characters of "xy" gives the index within the content, which must not
        // pass its end. The check below for at least 2 is the matching lower bound: an index
        // within the content of 0 or more.
        EXPECT_LE(field->get_anchorIndex() - 2, field->get_content()->get_Length()) << c.name;
        EXPECT_LE(field->get_focusIndex() - 2, field->get_content()->get_Length()) << c.name;
        EXPECT_GE(field->get_anchorIndex(), 2) << c.name;
        // The label shows the composition inside the content.
        EXPECT_EQ(field->get_textView()->get_content()->get_Length(), field->get_content()->get_Length() + 2) << c.name;
        // Cleared before the session ends, so that neither EndEditing nor the next row's Place
        // runs with a composition pending.
        UIFieldTest::g_Composition.clear();
        field->EndEditing();
    }
}
TEST_F(UIInputField, OldKeysLoadIntoTheRenamedFields)
{
    auto* old = sr::New<UIFieldTest::OldField>();
    old->mValue = sr::Str("kept");
    sr::Class* oldClass = old->GetClass();
    // Describes the old class's layout by name and type. The byte stream holds values alone, so
    // the reader needs this tree to find out which key a value belongs to.
    TypeTree tree;
    TypeTreeBuilder builder(tree, 0);
    builder.EnterField("Base", "Stored", nullptr, 0);
    TransferScriptObject(builder, old, oldClass);
    builder.LeaveField();
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    // Writes the values one after another in the order of the class's fields. The tree above must
    // come from the same class, or the reader would take the bytes for other fields.
    SequentialBinaryWrite writer(bytes, 0);
    TransferScriptObject(writer, old, oldClass);

    // Made without a game object, since only the serialized fields are of interest here.
    auto* field = sr::New<SUI::InputField>();
    SafeBinaryRead reader;
    // The reader gets a pointer into `bytes` and the root of `tree`, so both must stay alive and
    // unchanged until the transfer is done.
    reader.Init(tree.Root(), bytes.data(), bytes.size(), 0);
    // The type name stored is "Stored", not that of the class being loaded, so the match here goes
    // by the name "Base" alone. A result of 0 or less would mean there is nothing to read.
    ASSERT_GT(reader.EnterField("Base", "Stored", nullptr, kIgnoreTypeName), 0);
    reader.SetExpectedTypeName(ManagedClassName(field->GetClass()));
    TransferScriptObject(reader, field, field->GetClass());
    reader.LeaveField();

    EXPECT_EQ(field->get_entryMode(), SUI::EntryMode::Masked);
    EXPECT_EQ(field->get_maskCharacter(), u'#');
    EXPECT_EQ(field->get_keyboardKind(), 7);
    EXPECT_TRUE(field->m_HideNativeInputLine);
    EXPECT_EQ(field->get_charFilter(), SUI::CharFilter::MailAddress);
    EXPECT_EQ(field->get_maxLength(), 12);
    EXPECT_EQ(Narrow(field->get_content()), "kept");
    // 0.75 has an exact float value, so plain equality works, and no other channel of the old
    // colour has it, so mixed-up channels would be noticed.
    EXPECT_EQ(field->m_CursorColor.b, 0.75f);
}
TEST_F(UIInputField, TheLabelShowsTheWindowAroundTheCursor)
{
    const std::string full = "abcdefghijklmnopqrstuvwxyz0123456789";
    SUI::InputField* field = MakeField(SUI::FieldPreset::Plain, 60, 30);
    field->SetContentSilently(sr::Str(full.c_str()));
    // Reads the view again at each call, so the strings saved below are snapshots that can be
    // compared after later keys.
    auto shown = [field] { return Narrow(field->get_textView()->get_content()); };
    // Idle: the start of the text, cut to what fits.
    const std::string idle = shown();
    EXPECT_FALSE(idle.empty());
    EXPECT_LT(idle.size(), full.size());
    EXPECT_EQ(full.substr(0, idle.size()), idle);

    StartEditing(field);
    Press(field, {{279, 0, 0}});
    const std::string atEnd = shown();
    EXPECT_FALSE(atEnd.empty());
    EXPECT_LT(atEnd.size(), full.size());
    // At the end of the text the window must be a suffix of it, where the idle one was a prefix.
    EXPECT_EQ(full.substr(full.size() - atEnd.size()), atEnd);

    // Moving left past the window's start scrolls it by exactly that one character.
    const int32_t windowStart = static_cast<int32_t>(full.size() - atEnd.size());
    // One key more than the characters shown. If 8 of the 36 characters are visible, the window
    // starts at 28, and 9 moves take the cursor from 36 to 27, one before that start.
    std::vector<Key> lefts(atEnd.size() + 1, Key {276, 0, 0});
    Press(field, lefts);
    EXPECT_EQ(field->get_cursorIndex(), windowStart - 1);
    EXPECT_EQ(shown().front(), full[static_cast<size_t>(windowStart - 1)]);
    // Typing at the end keeps the cursor at the right edge.
    Press(field, {{279, 0, 0}, Char('!')});
    // The content now has 37 characters, one more than `full`. Its start is unchanged, which is
    // why the Home key below can be expected to bring back the same text as `idle`.
    EXPECT_EQ(shown().back(), '!');

    Press(field, {{278, 0, 0}});
    EXPECT_EQ(shown(), idle);

    // A masked field windows its mask characters (of their own width) the same way.
    field->set_entryMode(SUI::EntryMode::Masked);
    Press(field, {{279, 0, 0}});
    const std::string masked = shown();
    EXPECT_FALSE(masked.empty());
    EXPECT_LT(masked.size(), full.size());
    // The number of mask characters shown isn't compared with the earlier windows, because '*' has
    // a width of its own and a different number may fit.
    EXPECT_EQ(masked, std::string(masked.size(), '*'));
}

// In "ab\nab\nab" the lines start at 0, 3 and 6. Index 4 is column 1 of the second line, so Up
// leads to 1 and Down to 7. With no line further up or down, the cursor goes to 0 or to 8, the
// ends of the text; a one-line field does this from anywhere.
TEST_F(UIInputField, UpAndDownMoveByLines)
{
    struct Case
    {
        const char* name;
        SUI::LineMode line;
        int32_t cursor;
        Key key;
        int32_t anchor;
        int32_t focus;
    };
    constexpr int32_t kUp = 273;
    constexpr int32_t kDown = 274;
    const Case cases[] = {
        {"up to the same column", SUI::LineMode::MultiLineBreaks, 4, {kUp, 0, 0}, 1, 1},
        {"down to the same column", SUI::LineMode::MultiLineBreaks, 4, {kDown, 0, 0}, 7, 7},
        {"up from the first line", SUI::LineMode::MultiLineBreaks, 1, {kUp, 0, 0}, 0, 0},
        {"down from the last line", SUI::LineMode::MultiLineBreaks, 7, {kDown, 0, 0}, 8, 8},
        {"shift up extends", SUI::LineMode::MultiLineBreaks, 4, {kUp, 0, 1}, 4, 1},
        {"one line up", SUI::LineMode::OneLine, 4, {kUp, 0, 0}, 0, 0},
        {"one line down", SUI::LineMode::OneLine, 4, {kDown, 0, 0}, 8, 8},
    };
    for (const Case& c : cases)
    {
        // The label is high enough for three lines of the size 14 font, so no line is cut from the
        // view.
        SUI::InputField* field = MakeField(SUI::FieldPreset::Plain, 160, 100);
        // Set before the text goes in, since a one-line field would strip the line breaks from it.
        field->set_lineMode(c.line);
        StartEditing(field);
        // One-line fields drop the breaks, so both texts have 8 characters.
        Place(field, c.line == SUI::LineMode::OneLine ? "abcdefgh" : "ab\nab\nab", c.cursor, c.cursor);
        Press(field, {c.key});
        EXPECT_EQ(field->get_anchorIndex(), c.anchor) << c.name;
        EXPECT_EQ(field->get_focusIndex(), c.focus) << c.name;
        field->EndEditing();
    }
}
TEST_F(UIInputField, TheLabelFollowsItsViewAndLayoutSeesTheContent)
{
    const std::string full = "abcdefghijklmnopqrstuvwxyz0123456789";
    SUI::InputField* field = MakeField(SUI::FieldPreset::Plain, 60, 30);
    field->SetContentSilently(sr::Str(full.c_str()));
    const size_t before = Narrow(field->get_textView()->get_content()).size();
    // A smaller font dirties the view's geometry: the label is cut again and holds more.
    field->get_textView()->set_fontSize(7);
    EXPECT_GT(Narrow(field->get_textView()->get_content()).size(), before);
    // A view the field no longer uses is left alone.
    SUI::Text* old = field->get_textView();
    // The new view comes from a second field, whose own field object stays alive beside this one.
    field->set_textView(MakeField()->get_textView());
    old->set_content(sr::Str("mine"));
    // Changing the font size dirties the old view's geometry. A field still listening to it would
    // write its own cut text over "mine".
    old->set_fontSize(9);
    EXPECT_EQ(Narrow(old->get_content()), "mine");

    // Preferred sizes measure the content, not the mask characters shown.
    SUI::InputField* plain = MakeField();
    plain->SetContentSilently(sr::Str("iii"));
    EXPECT_GT(plain->get_widthPreferred(), 0.0f);
    // "iii" fits the label whole, so the view's own preferred width is that of the full content
    // and can serve as the reference.
    EXPECT_FLOAT_EQ(plain->get_widthPreferred(), plain->get_textView()->get_widthPreferred());
    SUI::InputField* secret = MakeField(SUI::FieldPreset::Secret);
    secret->SetContentSilently(sr::Str("iii"));
    EXPECT_EQ(Narrow(secret->get_textView()->get_content()), "***");
    EXPECT_FLOAT_EQ(secret->get_widthPreferred(), plain->get_widthPreferred());
    // The view holds "***", and in this font an asterisk is wider than an "i". A field that
    // measured the shown text would report this larger width.
    EXPECT_LT(secret->get_widthPreferred(), secret->get_textView()->get_widthPreferred());
    EXPECT_GT(secret->get_heightPreferred(), 0.0f);
}
TEST_F(UIInputField, TheCaretAndHighlightAreDrawnBesideTheText)
{
    SUI::InputField* field = MakeField(SUI::FieldPreset::Plain, 160, 60);
    field->set_lineMode(SUI::LineMode::MultiLineBreaks);
    field->SetContentSilently(sr::Str("ab\nab"));
    SUI::Text* view = field->get_textView();
    StartEditing(field);
    // Lays out the text at once, without waiting for a frame. The character positions read below
    // come from the generator that this call fills.
    view->OnPopulateMesh(sr::New<SUI::VertexHelper>());
    // The generator's positions are in glyph pixels. Dividing by this factor gives the units in
    // which the caret and highlight vertices are expressed.
    const float unit = view->get_glyphPixelsPerUnit();
    auto* characters = view->get_meshTextGenerator()->get_characters();
    // Each call fills a new helper, so the vertex count covers just the caret or just the
    // highlight, and the copies returned can be compared later.
    auto built = [field](bool caret) {
        auto* vh = sr::New<SUI::VertexHelper>();
        if (caret)
            field->BuildCursorQuad(vh, SE::Vector2 {0, 0});
        else
            field->BuildHighlight(vh, SE::Vector2 {0, 0});
        std::vector<SE::UIVertex> out(static_cast<size_t>(vh->get_vertexCount()));
        for (int32_t i = 0; i < vh->get_vertexCount(); ++i)
            vh->ReadVertex(out[static_cast<size_t>(i)], i);
        return out;
    };

    // The caret: cursor width wide at the cursor's x, in the cursor colour.
    field->set_cursorIndex(2);
    field->set_cursorWidth(3);
    field->set_useCursorColor(true);
    field->set_cursorColor(SE::Color {1, 0, 0, 1});
    std::vector<SE::UIVertex> caret = built(true);
    ASSERT_EQ(caret.size(), 4u);
    // Index 2 is the line break after "ab", so its position is the right end of the first line.
    EXPECT_FLOAT_EQ(caret[0].position.x, characters->get_Item(2).cursorPos.x / unit);
    EXPECT_GT(caret[0].position.x, 0.0f);
    EXPECT_FLOAT_EQ(caret[1].position.x - caret[0].position.x, 3.0f);
    // Vertices 0 and 1 form the lower edge of the quad, and vertex 2 is on the upper one. The
    // comparisons with the second line depend on this order.
    EXPECT_GT(caret[2].position.y, caret[1].position.y);
    EXPECT_EQ(caret[0].color.r, 255);
    EXPECT_EQ(caret[0].color.g, 0);
    // On the second line the caret starts at its left and sits lower.
    field->set_cursorIndex(3);
    std::vector<SE::UIVertex> second = built(true);
    ASSERT_EQ(second.size(), 4u);
    // Index 3 is the first character behind the line break, so the caret returns to x 0.
    EXPECT_FLOAT_EQ(second[0].position.x, 0.0f);
    EXPECT_LT(second[3].position.y, caret[3].position.y);

    // A selection over both lines is one highlight quad per line.
    field->SelectEverything();
    std::vector<SE::UIVertex> highlight = built(false);
    // Four vertices for each of the two lines. Vertices 0 to 3 belong to the first line, and
    // vertex 4 begins the second line's quad.
    ASSERT_EQ(highlight.size(), 8u);
    EXPECT_FLOAT_EQ(highlight[0].position.x, 0.0f);
    // The first line's run ends where the caret after "ab" stands.
    EXPECT_FLOAT_EQ(highlight[1].position.x, caret[0].position.x);
    EXPECT_LT(highlight[4].position.y, highlight[0].position.y);

    // The rebuild draws on an overlay object made the first child beside the view.
    field->PerformRebuild(SUI::RebuildStage::RenderLate);
    // Stops the test if no renderer was made, because the next line dereferences it.
    ASSERT_NE(field->m_OverlayRenderer, nullptr);
    SE::GameObject* overlay = field->m_OverlayRenderer->get_gameObject();
    EXPECT_EQ(Narrow(overlay->get_name()), "field Input Caret");
    EXPECT_EQ(overlay->get_transform()->get_parent(), view->get_transform()->get_parent());
    EXPECT_EQ(view->get_transform()->get_parent()->GetChild(0), overlay->get_transform());
    EXPECT_EQ(static_cast<int32_t>(overlay->get_hideFlags()), 52);
}

TEST_F(UIInputField, TheCaretBlinksAtItsRate)
{
    SUI::InputField* field = MakeField();
    field->SetContentSilently(sr::Str("abc"));
    StartEditing(field);
    // Shown for half of each 1 / 0.85 s period, from when it was last shown.
    const struct
    {
        // Half a period is about 0.588 s. The steps add up to 0.3, 0.65, 1.15, 1.25, 1.75 and 1.85
        // s. The second period begins at about 1.176, so 1.25 and 1.75 are 0.07 and 0.57 into it
        // and shown, while 1.85 is 0.67 into it and hidden.
        float seconds;
        bool shown;
    } steps[] = {{0.3f, true}, {0.35f, false}, {0.5f, false}, {0.1f, true}, {0.5f, true}, {0.1f, false}};
    for (const auto& step : steps)
    {
        Frame(step.seconds);
        EXPECT_EQ(field->m_CursorShown, step.shown) << step.seconds;
    }
    // Typing shows it again at once and restarts the period.
    Press(field, {Char('d')});
    // The last step above left the caret hidden, so a shown one here must come from the typing.
    EXPECT_TRUE(field->m_CursorShown);
    // Without a restart, the time would be 2.15 s, about 0.97 into the second period, where the
    // caret is hidden. Counted from the typing it is 0.3, within the shown half.
    Frame(0.3f);
    EXPECT_TRUE(field->m_CursorShown);
    // A rate of 0 is a steady caret.
    field->set_blinkRate(0.0f);
    Frame(0.4f);
    field->set_blinkRate(0.0f);
    field->ShowCursor();
    Frame(0.4f);
    EXPECT_TRUE(field->m_CursorShown);
}
TEST_F(UIInputField, TheOnScreenKeyboardOwnsTheTextWhileOpen)
{
    struct Case
    {
        const char* name;
        SUI::FieldPreset preset;
        const char* start;
        const char* typed;
        // The way the keyboard is closed in this row, called after the typed text has been taken
        // over.
        void (*finish)();
        const char* content;
        std::vector<std::string> events;
    };
    const Case cases[] = {
        {"typed and done", SUI::FieldPreset::WholeNumber, "", "12a4", &KeyboardShell::SimulateDone, "124",
            {"changed 124", "ended 124"}},
        {"typed and cancelled", SUI::FieldPreset::WholeNumber, "7", "12", &KeyboardShell::SimulateCancel, "7",
            {"changed 712", "changed 7", "ended 7"}},
        {"focus lost keeps the text", SUI::FieldPreset::Plain, "a", "bc", &KeyboardShell::SimulateFocusLost, "abc",
            {"changed abc", "ended abc"}},
    };
    for (const Case& c : cases)
    {
        // The keyboard's state is global, so each row starts from a fresh one, and the Reset after
        // the loop leaves nothing open for other tests.
        KeyboardShell::Reset();
        SUI::InputField* field = MakeField(c.preset, 160, 30, "PhoneField");
        field->SetContentSilently(sr::Str(c.start));
        // From here on the log covers the whole session, so the comparison at the end would also
        // catch an event raised by opening the keyboard.
        log.clear();
        StartEditing(field);
        ASSERT_TRUE(field->get_editing()) << c.name;
        EXPECT_EQ(std::string(KeyboardShell::GetText().c_str()), std::string(c.start)) << c.name;
        // Keys of the GUI queue are not the field's to take here.
        field->InsertChar(u'9');
        EXPECT_EQ(Narrow(field->get_content()), c.start) << c.name;

        KeyboardShell::SimulateTyping(c.typed);
        // The field takes over the keyboard's text in its late update, not as the characters
        // arrive. That is why "12a4" gives a single "changed 124", and why 12 typed after 7 is
        // reported once as 712.
        field->LateUpdate();
        // The keyboard is handed back the filtered text; the cursor stands at its end.
        EXPECT_EQ(std::string(KeyboardShell::GetText().c_str()), Narrow(field->get_content())) << c.name;
        EXPECT_EQ(field->get_cursorIndex(), field->get_content()->get_Length()) << c.name;
        c.finish();
        // The field learns that the keyboard was closed in this update as well. A cancel first
        // restores the old text and then ends the session, hence "changed 7" before "ended 7".
        field->LateUpdate();
        EXPECT_FALSE(field->get_editing()) << c.name;
        EXPECT_EQ(Narrow(field->get_content()), c.content) << c.name;
        EXPECT_EQ(log, c.events) << c.name;
    }
    KeyboardShell::Reset();
}
TEST_F(UIInputField, PressAndDragPlaceTheCursorAndSelect)
{
    SUI::InputField* field = MakeField();
    field->SetContentSilently(sr::Str("abcdef"));
    SUI::Text* view = field->get_textView();
    StartEditing(field);
    // The press has to be matched against laid-out characters, and `middle` reads the same
    // positions, so the layout is built here first.
    view->OnPopulateMesh(sr::New<SUI::VertexHelper>());
    const float unit = view->get_glyphPixelsPerUnit();
    auto* characters = view->get_meshTextGenerator()->get_characters();
    // Gives the x of a character's centre. The result is used directly as a screen x, which relies
    // on the view's left edge lying at 0.
    auto middle = [&](int32_t i) {
        return (characters->get_Item(i).cursorPos.x + characters->get_Item(i).charWidth * 0.5f) / unit;
    };
    auto* record = sr::New<ES::PointerEventRecord>(system);
    record->buttonKind = ES::PointerButton::Left;
    auto at = [record](float x) {
        record->screenPoint = SE::Vector2 {x, 15};
        // The same record serves every event, so its consumed mark is cleared. IsConsumed then
        // tells about the latest press and not an earlier one.
        record->ResetConsumed();
        return record;
    };

    // A press puts the cursor on the nearer side of the character under it.
    const struct
    {
        float x;
        int32_t index;
    } presses[] = {{middle(2) + 0.5f, 3}, {middle(2) - 0.5f, 2}, {0.0f, 0}, {150.0f, 6}};
    // Half a unit to the right of the centre of character 2 gives index 3, and half a unit to the
    // left gives 2. At x 150, past the last glyph, the cursor goes to the end of the text, 6.
    for (const auto& p : presses)
    {
        field->ReceivePointerDown(at(p.x));
        EXPECT_EQ(field->get_anchorIndex(), p.index) << p.x;
        EXPECT_EQ(field->get_focusIndex(), p.index) << p.x;
        EXPECT_TRUE(record->IsConsumed());
    }

    // A drag from a press moves only the focus: a selection.
    field->ReceivePointerDown(at(middle(0) + 0.5f));
    field->ReceiveDragStart(at(middle(0) + 0.5f));
    // The press right of the centre of character 0 set the anchor to 1. Right of the centre of
    // character 3 the focus becomes 4, so the selection is "bcd".
    field->ReceiveDrag(at(middle(3) + 0.5f));
    EXPECT_EQ(field->get_anchorIndex(), 1);
    EXPECT_EQ(field->get_focusIndex(), 4);
    EXPECT_EQ(Narrow(field->SelectedText()), "bcd");
    field->ReceiveDragEnd(at(middle(3) + 0.5f));

    // The right button does nothing.
    record->buttonKind = ES::PointerButton::Right;
    field->ReceivePointerDown(at(0.0f));
    // A left press at x 0 would have moved the focus to 0, so an unchanged 4 shows that the press
    // was ignored.
    EXPECT_EQ(field->get_focusIndex(), 4);
}
TEST_F(UIInputField, AMultiLineWindowKeepsTheCursorsLineInView)
{
    // 40 units are too low for all five lines at size 14, so part of the text must be left out.
    SUI::InputField* field = MakeField(SUI::FieldPreset::Plain, 160, 40);
    field->set_lineMode(SUI::LineMode::MultiLineBreaks);
    field->SetContentSilently(sr::Str("l0\nl1\nl2\nl3\nl4"));
    auto shown = [field] { return Narrow(field->get_textView()->get_content()); };
    StartEditing(field);
    // Below the last visible line: the window ends with the cursor's line, whole lines above it.
    Press(field, {Ctrl('a'), {279, 0, 0}});
    const std::string bottom = shown();
    EXPECT_EQ(bottom.substr(bottom.size() - 2), "l4");
    EXPECT_EQ(bottom.find("l0"), std::string::npos);
    // Every line begins with 'l', so this shows that the window starts at the beginning of a line
    // and not at a digit or a line break.
    EXPECT_EQ(bottom.front(), 'l');
    // Back to the start: the window starts with the first line and loses the last.
    Press(field, {{278, 0, 0}});
    const std::string top = shown();
    EXPECT_EQ(top.substr(0, 2), "l0");
    EXPECT_EQ(top.find("l4"), std::string::npos);
}
}  // namespace

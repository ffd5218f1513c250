// The on-screen keyboard as scripts see it: opening it with the script's
// arguments, its status through done, cancel and focus loss, the hide-input
// wish, the calls on a disposed keyboard object, and vibration.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "Bindings/TouchScreenKeyboardBindings.h"
#include "Platform/ScriptRuntime/ScriptRuntime.h"
#include "PlatformDependent/iPhonePlayer/KeyboardShell.h"
#include "Runtime/Scripting/BindingHelpers.h"
#include "Runtime/Scripting/CommonScriptingClasses.h"
#include "Runtime/Scripting/Tests/ScriptingTestSupport.h"

namespace KeyboardTest
{
// The script keyboard object: its native record's address in its first field.
struct TouchScreenKeyboard : System::Object
{
    // Holds what the create call returned and is given back through the destroy call. Null marks a
    // disposed keyboard, which the instance calls refuse.
    void* m_Ptr;
};

// Gives the test assembly a class with the script name and field name that the bindings expect.
// The fixture passes it to the scripting start-up.
void Register(sr::Image* image)
{
    sr::DefineClass<TouchScreenKeyboard, System::Object>(image, "SedgeEngine", "TouchScreenKeyboard")
        .Field("m_Ptr", &TouchScreenKeyboard::m_Ptr);
}
}

namespace
{
using Self = ScriptingObjectPtr;

// Each call is named by its full script signature, so a string and its function type must change
// together: IntPtr is void* here, and Int32& is int32_t*. Calls on an instance take the script
// object first; static ones such as get_visible do not. A use has two pairs of brackets, one to
// get the function and one to call it.
struct Calls
{
    sr::InternalCall<void* (*)(TouchScreenKeyboardConstructorArguments*, System::String*, System::String*)> create{
        "SedgeEngine.TouchScreenKeyboard::TouchScreenKeyboard_InternalConstructorHelper(SedgeEngine."
        "TouchScreenKeyboard_InternalConstructorHelperArguments&,System.String,System.String)"};
    sr::InternalCall<void (*)(void*)> destroy{"SedgeEngine.TouchScreenKeyboard::Internal_Destroy(System.IntPtr)"};
    sr::InternalCall<System::String* (*)(Self)> getText{"SedgeEngine.TouchScreenKeyboard::get_text()"};
    sr::InternalCall<void (*)(Self, System::String*)> setText{"SedgeEngine.TouchScreenKeyboard::set_text(System.String)"};
    sr::InternalCall<bool (*)(Self)> getActive{"SedgeEngine.TouchScreenKeyboard::get_active()"};
    sr::InternalCall<void (*)(Self, bool)> setActive{"SedgeEngine.TouchScreenKeyboard::set_active(System.Boolean)"};
    sr::InternalCall<int32_t (*)(Self)> getStatus{"SedgeEngine.TouchScreenKeyboard::get_status()"};
    sr::InternalCall<void (*)(Self, int32_t)> setLimit{"SedgeEngine.TouchScreenKeyboard::set_characterLimit(System.Int32)"};
    sr::InternalCall<void (*)(bool)> setHideInput{"SedgeEngine.TouchScreenKeyboard::set_hideInput(System.Boolean)"};
    sr::InternalCall<bool (*)()> getVisible{"SedgeEngine.TouchScreenKeyboard::get_visible()"};
    sr::InternalCall<void (*)(int32_t*, int32_t*)> getSelection{"SedgeEngine.TouchScreenKeyboard::GetSelection(System.Int32&,System.Int32&)"};
    sr::InternalCall<void (*)(int32_t, int32_t)> setSelection{"SedgeEngine.TouchScreenKeyboard::SetSelection(System.Int32,System.Int32)"};
    sr::InternalCall<void (*)()> vibrate{"SedgeEngine.Handheld::Vibrate()"};
};

// Returns the parameter name carried by an ArgumentNullException. The two bracketed texts tell
// another script exception apart from no exception, so a single string comparison covers all
// outcomes.
std::string RaisedParameter(const std::function<void()>& call)
{
    try
    {
        call();
    }
    catch (const sr::ScriptException& e)
    {
        auto* argument = e.As<System::ArgumentNullException>();
        return argument != nullptr ? sr::ToUtf8(argument->get_ParamName()) : "(other exception)";
    }
    return "(nothing raised)";
}

// The keyboard shell is shared state, so it is reset before and after each test. TearDown destroys
// the keyboard still held in m_Keyboard; a test that destroys it itself must set m_Keyboard to
// null, or the record would be released twice.
class TouchScreenKeyboardTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(StartScriptingWithTestAssembly("KeyboardTest.dll", &KeyboardTest::Register)); }
    void SetUp() override { KeyboardShell::Reset(); }
    void TearDown() override
    {
        if (m_Keyboard != nullptr)
            call.destroy()(m_Keyboard->m_Ptr);
        KeyboardShell::Reset();
    }

    // Does what the script constructor would: makes the object, then stores the new native record
    // in it. Only the latest keyboard is remembered, so an earlier one has to be destroyed before
    // Open is called again. The arguments are a local copy because the binding takes them by
    // reference.
    KeyboardTest::TouchScreenKeyboard* Open(TouchScreenKeyboardConstructorArguments arguments, const char* text = "hi",
        const char* placeholder = "name")
    {
        m_Keyboard = sr::NewOfClass<KeyboardTest::TouchScreenKeyboard>(
            FindManagedClass("KeyboardTest.dll", "SedgeEngine", "TouchScreenKeyboard"));
        m_Keyboard->m_Ptr = call.create()(&arguments, sr::Str(text), sr::Str(placeholder));
        return m_Keyboard;
    }

    Calls call;
    KeyboardTest::TouchScreenKeyboard* m_Keyboard = nullptr;
};

TEST_F(TouchScreenKeyboardTest, OpensWithTheScriptsArgumentsTranslated)
{
    // The second argument comes out inverted: 1 gives platform autocorrection 0, and 0 gives 1.
    // The fifth passes straight to the appearance. Types 3 and 10 keep their number, and only 8 is
    // replaced, by 0.
    struct Case
    {
        TouchScreenKeyboardConstructorArguments arguments;
        int32_t platformType, platformAutocorrection, platformAppearance;
    } cases[] = {
        {{8, 1, 0, 0, 0, 0}, 0, 0, 0}, // type 8 opens the default keyboard
        {{3, 0, 1, 1, 1, 12}, 3, 1, 1},
        {{10, 1, 0, 0, 1, 0}, 10, 0, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.arguments.keyboardType);
        KeyboardTest::TouchScreenKeyboard* keyboard = Open(c.arguments);
        const auto* record = static_cast<const KeyboardOnScreen*>(keyboard->m_Ptr);
        ASSERT_NE(record, nullptr);
        // The record keeps the type the script asked for, so it still says 8 where the shell was
        // given 0.
        EXPECT_EQ(record->keyboardType, c.arguments.keyboardType);
        EXPECT_EQ(record->placeholder, "name");
        EXPECT_EQ(record->secure, uint8_t(c.arguments.secure));
        const KeyboardShellState s = KeyboardShell::GetState();
        EXPECT_TRUE(s.active);
        EXPECT_EQ(s.status, kKeyboardVisible);
        EXPECT_EQ(s.platformKeyboardType, c.platformType);
        EXPECT_EQ(s.platformAutocorrection, c.platformAutocorrection);
        EXPECT_EQ(s.platformAppearance, c.platformAppearance);
        EXPECT_EQ(s.multiline, c.arguments.multiline != 0);
        EXPECT_EQ(s.characterLimit, c.arguments.characterLimit);
        EXPECT_EQ(s.text, "hi");
        EXPECT_EQ(s.placeholder, "name");
        call.destroy()(keyboard->m_Ptr);
        // The record has just been released, so TearDown must not find it again.
        m_Keyboard = nullptr;
    }
    call.destroy()(nullptr); // nothing to release
}

TEST_F(TouchScreenKeyboardTest, StatusFollowsDoneCancelAndFocusLoss)
{
    // Never opened: inactive, no selection.
    EXPECT_FALSE(call.getVisible()());
    // Starting at -1 shows that the call really writes zeros and does not leave the outputs alone.
    int32_t start = -1, length = -1;
    call.getSelection()(&start, &length);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(length, 0);
    // With no keyboard open, the selection is dropped and not kept for later.
    call.setSelection()(2, 3);
    EXPECT_EQ(KeyboardShell::GetState().selectionLength, 0);

    KeyboardTest::TouchScreenKeyboard* keyboard = Open({0, 1, 0, 0, 0, 0});
    EXPECT_TRUE(call.getActive()(keyboard));
    // Typing appends to the opening text, so "hi" becomes "hi there"; set_text replaces it all.
    KeyboardShell::SimulateTyping(" there");
    EXPECT_EQ(sr::ToUtf8(call.getText()(keyboard)), "hi there");
    call.setText()(keyboard, sr::Str("new"));
    EXPECT_EQ(KeyboardShell::GetText(), "new");
    // The pair is a start and a length, here the last two of the three characters in "new".
    call.setSelection()(1, 2);
    call.getSelection()(&start, &length);
    EXPECT_EQ(start, 1);
    EXPECT_EQ(length, 2);

    call.setActive()(keyboard, false); // while editing: lost focus
    EXPECT_EQ(call.getStatus()(keyboard), kKeyboardLostFocus);
    EXPECT_FALSE(call.getVisible()());

    // A keyboard that lost focus can be activated again and returns to visible.
    call.setActive()(keyboard, true);
    EXPECT_EQ(call.getStatus()(keyboard), kKeyboardVisible);
    KeyboardShell::SimulateDone();
    EXPECT_EQ(call.getStatus()(keyboard), kKeyboardDone);
    call.setActive()(keyboard, false); // after done it stays done
    EXPECT_EQ(call.getStatus()(keyboard), kKeyboardDone);
    // Unlike deactivating, a cancel does replace the done status.
    KeyboardShell::SimulateCancel(); // cancel after done
    EXPECT_EQ(call.getStatus()(keyboard), kKeyboardCanceled);

    call.setLimit()(keyboard, 5);
    // The limit has to reach both the record and the running shell.
    EXPECT_EQ(static_cast<KeyboardOnScreen*>(keyboard->m_Ptr)->characterLimit, 5);
    EXPECT_EQ(KeyboardShell::GetState().characterLimit, 5);
}

TEST_F(TouchScreenKeyboardTest, HideInputBeforeOpeningTakesEffectWhenItOpens)
{
    call.setHideInput()(true);
    // The wish is only remembered at this point; there is no input field to hide yet.
    EXPECT_FALSE(KeyboardShell::GetState().inputHidden);
    Open({0, 1, 0, 0, 0, 0});
    EXPECT_TRUE(KeyboardShell::GetState().inputHidden);
    // The return key type goes with the hidden field: 9 while it is hidden, 0 once it is shown
    // again.
    EXPECT_EQ(KeyboardShell::GetState().returnKeyType, 9);
    call.setHideInput()(false); // applied at once while active
    EXPECT_FALSE(KeyboardShell::GetState().inputHidden);
    EXPECT_EQ(KeyboardShell::GetState().returnKeyType, 0);
}

TEST_F(TouchScreenKeyboardTest, ADisposedKeyboardObjectRefusesEveryInstanceCall)
{
    KeyboardTest::TouchScreenKeyboard* keyboard = Open({0, 1, 0, 0, 0, 0});
    // Repeats by hand what disposal does: the record is released first and the pointer cleared
    // after it.
    call.destroy()(keyboard->m_Ptr);
    keyboard->m_Ptr = nullptr; // the finaliser cleared it
    m_Keyboard = nullptr;
    // Two ways to have no keyboard: an object whose record is gone, and no object at all. Both
    // must raise the same exception, naming the same parameter, before the native record is
    // touched.
    for (Self self : {static_cast<Self>(keyboard), static_cast<Self>(nullptr)})
    {
        EXPECT_EQ(RaisedParameter([&] { call.getText()(self); }), "_sedge_self");
        EXPECT_EQ(RaisedParameter([&] { call.setActive()(self, true); }), "_sedge_self");
        EXPECT_EQ(RaisedParameter([&] { call.getStatus()(self); }), "_sedge_self");
        EXPECT_EQ(RaisedParameter([&] { call.setLimit()(self, 3); }), "_sedge_self");
    }
}

TEST_F(TouchScreenKeyboardTest, VibrationPlaysTheVibrationSound)
{
    // The count runs on across tests, so only its growth is compared.
    const uint32_t before = GetSystemSoundCount(4095);
    call.vibrate()();
    call.vibrate()();
    EXPECT_EQ(GetSystemSoundCount(4095), before + 2);
}
}

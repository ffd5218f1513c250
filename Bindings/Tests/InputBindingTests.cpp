// SedgeEngine.Input as scripts see it, through the script class and its
// internal calls: the key-code and mouse-button range checks and their
// exceptions, key names, axes of one name, touches from the platform's frame
// list, the mouse position's zero z; and the pointer messages one hit slot
// sends across press, hold, drag-off and release.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Platform/ScriptRuntime/ScriptRuntime.h"
#include "PlatformDependent/iPhonePlayer/TouchInput.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Scripting/Tests/ScriptingTestSupport.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/MonoBehaviour.h"
#include "ScriptAPI/CoreModule/Resources.h"
#include "ScriptAPI/InputLegacyModule/Input.h"
#include "ScriptAPI/InputLegacyModule/SendMouseEvents.h"

namespace InputTest
{
namespace S = SedgeEngine;

// Feeds key, axis, touch and pointer state into a private input manager or the platform's frame
// lists, then reads it back through the script class. For the pointer tests, Target's methods are
// registered as script messages, and each appends its name to this shared list, so the list shows
// which messages arrived and in what order. Tests clear it before the dispatch they examine. Range
// and name errors are checked through Raised, which turns an exception into its message text.
std::vector<std::string> g_Received;

// Records the pointer messages its game object receives.
struct Target : S::MonoBehaviour
{
    void Press() { g_Received.push_back("Press"); }
    void Hold() { g_Received.push_back("Hold"); }
    void Click() { g_Received.push_back("Click"); }
    void Release() { g_Received.push_back("Release"); }
    void Hover() { g_Received.push_back("Hover"); }
    void Leave() { g_Received.push_back("Leave"); }
    void Arrive() { g_Received.push_back("Arrive"); }
};

// Handed to the suite's scripting start-up, which calls it with the test assembly's image. The
// input module is registered as well, and Target's methods get the message names scripts would
// use, which differ from their C++ names: Press answers OnMousePress.
void Register(sr::Image* image)
{
    S::RegisterInputLegacyModule(sr::GetOrCreateImage(S::kInputLegacyModuleAssembly));
    sr::DefineClass<Target, S::MonoBehaviour>(image, "InputTest", "Target")
        .Method<&Target::Press>("OnMousePress")
        .Method<&Target::Hold>("OnMouseHold")
        .Method<&Target::Click>("OnMouseClick")
        .Method<&Target::Release>("OnMouseRelease")
        .Method<&Target::Hover>("OnMouseHover")
        .Method<&Target::Leave>("OnMouseLeave")
        .Method<&Target::Arrive>("OnMouseArrive");
}
}

namespace
{
namespace S = SedgeEngine;

// The message of the ArgumentException a call raised, or a marker.
std::string Raised(const std::function<void()>& call)
{
    // An empty result means that the call raised nothing, so a test can compare success and
    // failure with one string. C++ exceptions of other types are not caught here.
    try
    {
        call();
    }
    catch (const sr::ScriptException& e)
    {
        // The cast gives null when the script exception is not an ArgumentException, and the
        // marker is returned in place of a message.
        auto* argument = e.As<System::ArgumentException>();
        return argument != nullptr ? sr::ToUtf8(argument->get_Message()) : "(other exception)";
    }
    return "";
}

// Swaps a newly produced input manager into the global slot for each test, so key states and axes
// do not carry over from one test to the next.
class InputBindingTest : public ScriptComponentTest
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(StartScriptingWithTestAssembly("InputTest.dll", &InputTest::Register)); }
    void SetUp() override
    {
        // Installed before the input manager is produced and restored after it is deleted, so it
        // is in place for that object's whole life.
        InstallDelayedCallManager();
        m_Saved = ManagerInstanceAt(kInputManager);
        m_Input = Object::Produce<InputManager>();
        SetManagerInstance(kInputManager, m_Input);
        // The frame's touches live outside the input manager, so a new manager does not empty
        // them. They are cleared here and again in TearDown.
        SetFrameTouches(nullptr, 0);
    }
    void TearDown() override
    {
        SetFrameTouches(nullptr, 0);
        // The saved manager goes back into the slot before the test's own is deleted, so the slot
        // never holds a deleted object.
        SetManagerInstance(kInputManager, m_Saved);
        DeleteObjectAndUnregister(m_Input);
        RestoreDelayedCallManager();
    }

    InputManager* m_Input = nullptr;
    Object* m_Saved = nullptr;
};

TEST_F(InputBindingTest, KeyCodesAndMouseButtonsOutsideTheirRangeRaise)
{
    // Marks the last key code the queries accept and the last mouse button, index 6, as held. A
    // true answer at either limit therefore proves that the state was read, not just that the
    // range check passed.
    m_Input->SetKeyState(669, true);
    m_Input->SetKeyState(kMouseButton0 + 6, true);
    // An empty raised text stands for a query that must succeed. Key code 0 is such a case: it is
    // in range and simply not pressed, while 670 and -1 raise.
    struct Case
    {
        std::function<bool()> query;
        const char* raised;
        bool answer;
    };
    const char* kBadKey = "Invalid KeyCode enum.";
    const char* kBadButton = "Invalid mouse button index.";
    const Case cases[] = {
        {[] { return S::Input::GetKey(S::KeyCode(0)); }, "", false},
        {[] { return S::Input::GetKeyDown(S::KeyCode(0)); }, "", false},
        {[] { return S::Input::GetKey(S::KeyCode(669)); }, "", true},
        {[] { return S::Input::GetKeyDown(S::KeyCode(669)); }, "", true},
        {[] { return S::Input::GetKeyUp(S::KeyCode(669)); }, "", false},
        {[] { return S::Input::GetKey(S::KeyCode(670)); }, kBadKey, false},
        {[] { return S::Input::GetKeyDown(S::KeyCode(-1)); }, kBadKey, false},
        {[] { return S::Input::GetKeyUp(S::KeyCode(1000)); }, kBadKey, false},
        {[] { return S::Input::GetMouseButton(6); }, "", true},
        {[] { return S::Input::GetMouseButtonDown(6); }, "", true},
        {[] { return S::Input::GetMouseButton(0); }, "", false},
        {[] { return S::Input::GetMouseButton(7); }, kBadButton, false},
        {[] { return S::Input::GetMouseButtonUp(-1); }, kBadButton, false},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        SCOPED_TRACE(i);
        // Reset for each case because the assignment in the lambda is skipped when the query
        // raises, and such cases expect false.
        bool answer = false;
        EXPECT_EQ(Raised([&] { answer = cases[i].query(); }), cases[i].raised);
        EXPECT_EQ(answer, cases[i].answer);
    }
    // Ends the frame of the press, so the release falls in a later one. There GetKeyUp answers
    // true and GetKey already false.
    m_Input->EndFrame();
    m_Input->SetKeyState(669, false);
    EXPECT_TRUE(S::Input::GetKeyUp(S::KeyCode(669)));
    EXPECT_FALSE(S::Input::GetKey(S::KeyCode(669)));
}

TEST_F(InputBindingTest, KeyNamesAreExactAndUnknownNamesRaise)
{
    // The key is looked up by its lower-case name. A known key that is not pressed, such as "a",
    // answers false, while "Space" differs only in case and raises.
    m_Input->SetKeyState(NameToKeyCode("space"), true);
    EXPECT_TRUE(S::Input::GetKeyDown(sr::Str("space")));
    EXPECT_FALSE(S::Input::GetKeyDown(sr::Str("a")));
    EXPECT_EQ(Raised([] { S::Input::GetKeyDown(sr::Str("Space")); }), "Input Key named: Space is unknown");
    // The cast picks the string overload. A null name is treated as an empty one, which leaves two
    // spaces in the message.
    EXPECT_EQ(Raised([] { S::Input::GetKeyDown(static_cast<System::String*>(nullptr)); }), "Input Key named:  is unknown");
}

TEST_F(InputBindingTest, AxesOfOneNameAnswerTheLargerMagnitudeAndUnknownNamesZero)
{
    // Leaves the two axes added below as the only ones in the list.
    m_Input->GetAxes().clear();
    for (float value : {0.25f, -0.75f})
    {
        InputAxis axis;
        axis.SetName("Twin");
        axis.value = axis.rawValue = value;
        m_Input->GetAxes().push_back(axis);
    }
    // The magnitudes 0.25 and 0.75 are compared, but the signed value is returned. A plain maximum
    // would give 0.25 and a sum -0.5.
    EXPECT_FLOAT_EQ(S::Input::GetAxis(sr::Str("Twin")), -0.75f);
    EXPECT_FLOAT_EQ(S::Input::GetAxisRaw(sr::Str("Twin")), -0.75f);
    // The inner check covers the zero answer, and the outer one shows that an unknown axis raises
    // nothing, unlike an unknown key name.
    EXPECT_EQ(Raised([] { EXPECT_EQ(S::Input::GetAxis(sr::Str("Nothing")), 0.0f); }), "");
    EXPECT_FALSE(S::Input::GetButton(sr::Str("Nothing")));
}

TEST_F(InputBindingTest, TouchesComeWholeFromTheFramesListAndAnIndexPastItRaises)
{
    // Without touches the script gets an empty array, not null.
    EXPECT_EQ(S::Input::get_touches()->get_Length(), 0);
    TouchRecord touches[2];
    touches[0].fingerId = 3;
    touches[0].position = Vector2f(10.0f, 20.0f);
    touches[0].deltaPosition = Vector2f(1.0f, -1.0f);
    touches[0].phase = kTouchMoved;
    touches[1].fingerId = 127;
    touches[1].type = kTouchStylus;
    touches[1].azimuthAngle = 0.5f;
    touches[1].phase = kTouchCanceled;
    // Both records become this frame's list, which the count, GetTouch and the touches array all
    // read.
    SetFrameTouches(touches, 2);

    EXPECT_EQ(S::Input::get_touchCount(), 2);
    const S::Touch first = S::Input::GetTouch(0);
    EXPECT_EQ(first.get_fingerId(), 3);
    EXPECT_EQ(first.get_position().x, 10.0f);
    EXPECT_EQ(first.get_position().y, 20.0f);
    EXPECT_EQ(first.get_deltaPosition().y, -1.0f);
    EXPECT_EQ(first.get_phase(), S::TouchPhase::Moved);
    sr::Array<S::Touch>* all = S::Input::get_touches();
    ASSERT_EQ(all->get_Length(), 2);
    EXPECT_EQ((*all)[1].get_fingerId(), 127);
    EXPECT_EQ((*all)[1].get_type(), S::TouchType::Stylus);
    EXPECT_EQ((*all)[1].m_AzimuthAngle, 0.5f);
    EXPECT_EQ((*all)[1].get_phase(), S::TouchPhase::Canceled);
    // The list holds two touches but only one counts for the mouse, so this count is not the same
    // as touchCount.
    EXPECT_EQ(GetActiveTouchCountForMouse(), 1);

    // Index 2 is the first past a list of two, and a negative index is refused with the same
    // message.
    for (int32_t index : {2, -1})
        EXPECT_EQ(Raised([index] { S::Input::GetTouch(index); }), "Index out of bounds.") << index;
}

TEST_F(InputBindingTest, PlatformAnswersMousePositionAndCompositionState)
{
    m_Input->SetMousePosition(Vector2f(12.0f, 34.0f));
    const S::Vector3 mouse = S::Input::get_mousePosition();
    EXPECT_EQ(mouse.x, 12.0f);
    EXPECT_EQ(mouse.y, 34.0f);
    EXPECT_EQ(mouse.z, 0.0f);
    // The platform reports touch support and no mouse, yet the mouse position above is still
    // answered.
    EXPECT_TRUE(S::Input::get_touchSupported());
    EXPECT_FALSE(S::Input::get_mousePresent());

    SetAcceleration(Vector3f(0.0f, -1.0f, 0.25f));
    EXPECT_EQ(S::Input::get_acceleration().y, -1.0f);
    EXPECT_EQ(S::Input::get_acceleration().z, 0.25f);
    // The acceleration is set through a free function, not the fixture's manager, and TearDown
    // does not reset it, so it is zeroed here for later tests.
    SetAcceleration(Vector3f(0.0f, 0.0f, 0.0f));

    S::Input::set_imeCompositionMode(S::IMECompositionMode::On);
    EXPECT_EQ(S::Input::get_imeCompositionMode(), S::IMECompositionMode::On);
    S::Input::set_compositionCursorPos(S::Vector2{5.0f, 6.0f});
    EXPECT_EQ(S::Input::get_compositionCursorPos().y, 6.0f);
    EXPECT_EQ(sr::ToUtf8(S::Input::get_compositionString()), "");
}

// One slot's messages over frames: the button state comes from the input
// manager, the hit from the test.
TEST_F(InputBindingTest, PointerMessagesFollowPressHoldDragOffAndRelease)
{
    auto* go = sr::New<S::GameObject>(sr::Str("Button"));
    auto* target = sr::Cast<InputTest::Target>(go->AddComponent(S::Typed::TypeOf<InputTest::Target>()));
    ASSERT_NE(target, nullptr);
    const S::HitInfo hit{go, target};
    // An empty hit stands for a pointer that is over nothing.
    const S::HitInfo none{nullptr, nullptr};
    const int32_t mouse = kMouseButton0;

    struct Frame
    {
        bool pressed;       // button state fed this frame
        bool overTarget;    // the slot's hit
        std::vector<std::string> expected;
    };
    // Press on the target, hold while dragging off it, release off it (no
    // click), then a press and release over it (click before release).
    const Frame frames[] = {
        {false, true, {"Arrive", "Hover"}},
        {true, true, {"Press", "Hover"}},
        {true, false, {"Hold", "Leave"}},
        {false, false, {"Release"}},
        {true, true, {"Press", "Arrive", "Hover"}},
        {false, true, {"Click", "Release", "Hover"}},
        {false, false, {"Leave"}},
    };
    // The slot remembers its last hit and its pressed object between rounds, so the frames depend
    // on their order. In the third, the pointer is off the target, yet Hold still goes to the
    // pressed object and Leave to the one just left. Arrive comes again in the fifth because of
    // that Leave.
    for (size_t i = 0; i < std::size(frames); ++i)
    {
        SCOPED_TRACE(i);
        m_Input->SetKeyState(mouse, frames[i].pressed);
        InputTest::g_Received.clear();
        S::SendMouseEvents::SendEvents(1, frames[i].overTarget ? hit : none);
        EXPECT_EQ(InputTest::g_Received, frames[i].expected);
        // Must follow the dispatch: ending the frame turns a fresh press into a held button, so
        // the next round sends Hold and not a second Press.
        m_Input->EndFrame();
    }
    // The last frame released the button and moved off, so slot 1 no longer refers to this object
    // when it is destroyed.
    S::Object::DestroyImmediate(go);
}

TEST_F(InputBindingTest, AHitWhoseTargetIsGoneCountsAsNoHit)
{
    auto* go = sr::New<S::GameObject>(sr::Str("Short-lived"));
    auto* target = sr::Cast<InputTest::Target>(go->AddComponent(S::Typed::TypeOf<InputTest::Target>()));
    const S::HitInfo hit{go, target};
    EXPECT_TRUE(S::HitInfo::op_Implicit(hit));
    // Stores the hit as the last one of slot 2, which is what the later dispatch finds pointing at
    // a destroyed object.
    S::SendMouseEvents::SendEvents(2, hit);
    S::Object::DestroyImmediate(go);
    // The struct still holds both pointers. The conversion looks at whether the objects are alive,
    // not at whether the pointers are null.
    EXPECT_FALSE(S::HitInfo::op_Implicit(hit));
    // Removes the messages from the first dispatch, so anything in the list afterwards comes from
    // the second.
    InputTest::g_Received.clear();
    // Last frame's hit is gone: no leave to send, and the dispatch raises nothing.
    EXPECT_EQ(Raised([] { S::SendMouseEvents::DoSendMouseEvents(1); }), "");
    EXPECT_TRUE(InputTest::g_Received.empty());
}
}

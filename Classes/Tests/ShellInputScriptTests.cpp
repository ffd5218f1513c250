// The legacy input API as scripts see it when the window layer's events come
// in through the shell: SDL keys reach the keys and named buttons and axes,
// the held mouse the touches (as finger 0), and the touches the mouse buttons.
#include <gtest/gtest.h>

#include <SDL.h>

#include "Classes/ShellInput.h"
#include "Classes/Tests/ShellTestEvents.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Input/TouchTable.h"
#include "Runtime/Scripting/Tests/ScriptingTestSupport.h"
#include "ScriptAPI/InputLegacyModule/Input.h"

namespace
{
namespace S = SedgeEngine;

// Sets no repeat flag, so a second key-down for a held key has to be recognised by the key already
// being down.
SDL_Event Key(uint32_t type, SDL_Keycode key, uint32_t timestamp)
{
    SDL_Event e {};
    e.type = type;
    e.key.keysym.sym = key;
    e.key.timestamp = timestamp;
    return e;
}

class ShellInputScriptTest : public ::testing::Test
{
protected:
    // Runs once for the suite: the runtime starts first, because the module is registered in an
    // image that the runtime provides, and the test assemblies are named last.
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(StartScriptingForTests());
        S::RegisterInputLegacyModule(sr::GetOrCreateImage(S::kInputLegacyModuleAssembly));
        UseTestAssemblies({S::kInputLegacyModuleAssembly});
    }
    void SetUp() override
    {
        // The manager in place before the test is kept here and put back by TearDown, so the
        // replacement does not leak into other tests.
        m_Saved = ManagerInstanceAt(kInputManager);
        m_Input = Object::Produce<InputManager>();
        m_Input->Reset();
        SetManagerInstance(kInputManager, m_Input);
        InputAxis horizontal;
        horizontal.SetName("Horizontal");
        horizontal.positiveKey = NameToKeyCode("right");
        horizontal.negativeKey = NameToKeyCode("left");
        // High enough for the smoothed axis to leave zero within the first frame, which the first
        // test checks through GetAxis.
        horizontal.sensitivity = 1000.0f;
        m_Input->GetAxes().push_back(horizontal);
        InputAxis fire;
        fire.SetName("Fire1");
        fire.positiveKey = NameToKeyCode("space");
        m_Input->GetAxes().push_back(fire);
        SetScreenManagerForTests(&m_Screen);
        // A view 50 wide and 100 high. Mouse positions in the tests are in these units, and
        // touches come out at twice the size, in screen pixels.
        SetTouchViewBounds(50.0f, 100.0f);
        InitInput();
    }
    void TearDown() override
    {
        ShutdownInput();
        SetScreenManagerForTests(nullptr);
        // The old manager goes back before the test's own is deleted, so the global slot does not
        // point at a deleted object.
        SetManagerInstance(kInputManager, m_Saved);
        DeleteObjectAndUnregister(m_Input);
    }
    // The start of a frame as the player samples input; then the frame's end.
    void BeginFrame()
    {
        // Tests read a touch's phase and the matching mouse button after one call, so both the
        // touch table and the manager have to be current by its end.
        UpdateTouchesForFrame();
        m_Input->ProcessInput();
    }
    // Ends the one-frame states: a key reported as just pressed must not be so again after the
    // next BeginFrame.
    void EndFrame() { m_Input->EndFrame(); }

    FixedScreen m_Screen;
    InputManager* m_Input = nullptr;
    Object* m_Saved = nullptr;
    ShellInput m_Shell;
};

TEST_F(ShellInputScriptTest, KeysButtonsAndAxesFromTheWindowLayer)
{
    // Both events arrive before the frame begins, and the test sees their effect only after
    // BeginFrame.
    ASSERT_TRUE(m_Shell.HandleEvent(Key(SDL_KEYDOWN, SDLK_RIGHT, 10)));
    ASSERT_TRUE(m_Shell.HandleEvent(Key(SDL_KEYDOWN, SDLK_SPACE, 10)));
    BeginFrame();
    EXPECT_TRUE(S::Input::GetKeyDown(sr::Str("right")));
    EXPECT_TRUE(S::Input::GetKey(S::KeyCode(NameToKeyCode("right"))));
    EXPECT_TRUE(S::Input::GetButtonDown(sr::Str("Fire1")));
    // An axis name also works as a button name; the held positive key makes Horizontal count as
    // pressed.
    EXPECT_TRUE(S::Input::GetButton(sr::Str("Horizontal")));
    // The raw value jumps to 1 at once, whereas the smoothed one is only checked for being above
    // zero.
    EXPECT_EQ(S::Input::GetAxisRaw(sr::Str("Horizontal")), 1.0f);
    EXPECT_GT(S::Input::GetAxis(sr::Str("Horizontal")), 0.0f);
    // SetUp adds no axis of this name, and the query gives 0 instead of failing.
    EXPECT_EQ(S::Input::GetAxis(sr::Str("Vertical")), 0.0f);
    EndFrame();

    // A repeat is no second press; SDL's key-up ends the key.
    m_Shell.HandleEvent(Key(SDL_KEYDOWN, SDLK_RIGHT, 40));
    BeginFrame();
    EXPECT_FALSE(S::Input::GetKeyDown(sr::Str("right")));
    EXPECT_TRUE(S::Input::GetKey(S::KeyCode(NameToKeyCode("right"))));
    EndFrame();
    m_Shell.HandleEvent(Key(SDL_KEYUP, SDLK_RIGHT, 60));
    m_Shell.HandleEvent(Key(SDL_KEYUP, SDLK_SPACE, 60));
    BeginFrame();
    EXPECT_TRUE(S::Input::GetKeyUp(S::KeyCode(NameToKeyCode("right"))));
    EXPECT_TRUE(S::Input::GetButtonUp(sr::Str("Fire1")));
    // Up and held are exclusive: in the frame that reports the release, the key no longer counts
    // as down.
    EXPECT_FALSE(S::Input::GetKey(S::KeyCode(NameToKeyCode("right"))));
    EXPECT_EQ(S::Input::GetAxisRaw(sr::Str("Horizontal")), 0.0f);
    EndFrame();
}

TEST_F(ShellInputScriptTest, TheHeldMouseBecomesATouchAndTheTouchTheMouseButton)
{
    m_Shell.HandleEvent(Mouse(SDL_MOUSEBUTTONDOWN, 25, 25));
    BeginFrame();
    ASSERT_EQ(S::Input::get_touchCount(), 1);
    S::Touch touch = S::Input::GetTouch(0);
    EXPECT_EQ(touch.get_phase(), S::TouchPhase::Began);
    EXPECT_EQ(touch.get_type(), S::TouchType::Direct);
    // Screen pixels, origin bottom-left.
    EXPECT_FLOAT_EQ(touch.get_position().x, 50.0f);
    // The mouse is 25 below the top of a view 100 high, so 75 above the bottom; doubled to pixels
    // this is 150.
    EXPECT_FLOAT_EQ(touch.get_position().y, 150.0f);
    EXPECT_TRUE(S::Input::GetMouseButtonDown(0));
    EXPECT_FLOAT_EQ(S::Input::get_mousePosition().x, 50.0f);
    EndFrame();

    m_Shell.HandleEvent(Mouse(SDL_MOUSEMOTION, 30, 25));
    BeginFrame();
    touch = S::Input::GetTouch(0);
    EXPECT_EQ(touch.get_phase(), S::TouchPhase::Moved);
    // From 25 to 30 is 5 view units, or 10 pixels.
    EXPECT_FLOAT_EQ(touch.get_deltaPosition().x, 10.0f);
    EXPECT_TRUE(S::Input::GetMouseButton(0));
    EXPECT_EQ(S::Input::get_touches()->get_Length(), 1);
    EndFrame();

    m_Shell.HandleEvent(Mouse(SDL_MOUSEBUTTONUP, 30, 25));
    BeginFrame();
    // The ended touch stays readable for the frame of its release, so that scripts can see the
    // phase.
    EXPECT_EQ(S::Input::GetTouch(0).get_phase(), S::TouchPhase::Ended);
    EXPECT_TRUE(S::Input::GetMouseButtonUp(0));
    EndFrame();
    // No event comes in between; the new frame alone removes the ended touch.
    BeginFrame();
    EXPECT_EQ(S::Input::get_touchCount(), 0);
    EXPECT_EQ(S::Input::get_touches()->get_Length(), 0);
    EndFrame();
}
}

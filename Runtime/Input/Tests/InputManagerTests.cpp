#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <iterator>
#include <utility>
#include <vector>

#include "Runtime/Input/GUIEventManager.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Player/Tests/PlayerTestSupport.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Serialize/Tests/StoredLayoutTestSupport.h"

namespace
{
class InputManagerTest : public ObjectModelTest
{
protected:
    void SetUp() override
    {
        ObjectModelTest::SetUp();
        m_Input = Object::Produce<InputManager>();
        m_Saved = ManagerInstanceAt(kInputManager);
        SetManagerInstance(kInputManager, m_Input);
        GetGUIEventManager().Clear();
    }
    void TearDown() override
    {
        SetManagerInstance(kInputManager, m_Saved);
        DeleteObjectAndUnregister(m_Input);
        GetGUIEventManager().Clear();
    }
    // One frame of axis evaluation with a fixed delta.
    void Frame(float dt)
    {
        for (InputAxis& a : m_Input->GetAxes())
            m_Input->EvaluateAxis(a, dt);
        m_Input->EndFrame();
    }

    InputManager* m_Input = nullptr;
    Object* m_Saved = nullptr;
};

TEST_F(InputManagerTest, KeyAxisRisesSnapsFreezesAndFalls)
{
    const int right = NameToKeyCode("right");
    const int left = NameToKeyCode("left");
    m_Input->SetKeyState(right, true);
    Frame(0.1f);
    EXPECT_NEAR(m_Input->GetAxis("Horizontal"), 0.3f, 1e-6);
    Frame(0.1f);
    Frame(0.2f);
    EXPECT_FLOAT_EQ(m_Input->GetAxis("Horizontal"), 1.0f);
    m_Input->SetKeyState(right, false);
    m_Input->SetKeyState(left, true);
    Frame(0.1f); // snaps to 0 in the frame the opposite key goes down
    EXPECT_FLOAT_EQ(m_Input->GetAxis("Horizontal"), 0.0f);
    Frame(0.1f);
    EXPECT_NEAR(m_Input->GetAxis("Horizontal"), -0.3f, 1e-6);
    m_Input->SetKeyState(right, true); // both held: frozen
    Frame(0.1f);
    EXPECT_NEAR(m_Input->GetAxis("Horizontal"), -0.3f, 1e-6);
    m_Input->SetKeyState(right, false);
    m_Input->SetKeyState(left, false);
    Frame(0.05f); // gravity 3 brings it back without overshooting
    EXPECT_NEAR(m_Input->GetAxis("Horizontal"), -0.15f, 1e-6);
    Frame(1.0f);
    EXPECT_EQ(m_Input->GetAxis("Horizontal"), 0.0f);
}

TEST_F(InputManagerTest, JoystickAxesUseTheirDeadZone)
{
    struct Case
    {
        float reading;
        float horizontal;
        float vertical; // the joystick Vertical axis is inverted
    };
    const Case cases[] = {
        {0.1f, 0.0f, 0.0f}, {0.595f, 0.5f, -0.5f}, {1.0f, 1.0f, -1.0f}, {-0.595f, -0.5f, 0.5f}, {3.0f, 1.0f, -1.0f},
    };
    for (const Case& c : cases)
    {
        m_Input->SetJoystickAxis(2, 0, c.reading);
        m_Input->SetJoystickAxis(2, 1, c.reading);
        m_Input->ProcessInput(); // slot 0 takes the largest reading of all joysticks
        EXPECT_NEAR(m_Input->GetAxis("Horizontal"), c.horizontal, 1e-5) << c.reading;
        EXPECT_NEAR(m_Input->GetAxis("Vertical"), c.vertical, 1e-5) << c.reading;
    }
    m_Input->SetJoystickAxis(99, 0, 1.0f); // out of range: ignored
    EXPECT_EQ(m_Input->GetJoystickAxis(99, 0), 0.0f);
}

// The frame pass itself: all joysticks merge into slot 0 (largest magnitude wins,
// cleared state merges nothing), and a held key moves its axis.
TEST_F(InputManagerTest, ProcessInputMergesJoysticksAndSeesHeldKeys)
{
    m_Input->SetJoystickAxis(3, 4, 0.2f);
    m_Input->SetJoystickAxis(16, 4, -0.8f);
    m_Input->ProcessInput();
    EXPECT_FLOAT_EQ(m_Input->GetJoystickAxis(0, 4), -0.8f);
    m_Input->ClearInputState();
    m_Input->ProcessInput();
    EXPECT_EQ(m_Input->GetJoystickAxis(0, 4), 0.0f);

    m_Input->SetKeyState(NameToKeyCode("up"), true);
    m_Input->ProcessInput();
    EXPECT_EQ(m_Input->GetAxisRaw("Vertical"), 1.0f);
    m_Input->SetKeyState(NameToKeyCode("up"), false);
    m_Input->EndFrame();
    m_Input->ProcessInput();
    EXPECT_EQ(m_Input->GetAxisRaw("Vertical"), 0.0f);
}

TEST_F(InputManagerTest, KeyAxesSeeEveryKeyHeldOrDownThisFrame)
{
    // Frame by frame: keys pressed (+) or released (-) before the frame's
    // evaluation, and the horizontal axis's raw value it then reads.
    struct Frame
    {
        std::vector<std::pair<const char*, bool>> keys;
        bool clear;
        float raw;
    };
    const Frame frames[] = {
        {{{"right", true}}, false, 1.0f},
        {{}, false, 1.0f}, // held on
        {{{"d", true}, {"right", false}}, false, 1.0f}, // one of two let go
        {{{"d", false}}, false, 0.0f},
        {{{"left", true}, {"left", false}}, false, -1.0f}, // down and up within the frame
        {{}, false, 0.0f},
        {{{"right", true}}, true, 0.0f}, // cleared before the frame
        {{{"a", true}}, false, -1.0f},
        {{{"a", false}, {"a", true}}, false, -1.0f}, // up and down again within the frame
        {{{"a", false}}, false, 0.0f},
    };
    for (size_t i = 0; i < std::size(frames); ++i)
    {
        for (const auto& [name, down] : frames[i].keys)
            m_Input->SetKeyState(NameToKeyCode(name), down);
        if (frames[i].clear)
            m_Input->ClearInputState();
        m_Input->ProcessInput();
        EXPECT_EQ(m_Input->GetAxisRaw("Horizontal"), frames[i].raw) << "frame " << i;
        m_Input->EndFrame();
    }
}

TEST_F(InputManagerTest, KeysDownAndUpLastOneFrame)
{
    // Frame by frame: keys pressed (+) or released (-) before the frame, then
    // what GetKeyDown and GetKeyUp of "right" and "left" answer in it.
    struct Frame
    {
        std::vector<std::pair<const char*, bool>> keys;
        bool clear;
        bool rightDown, rightUp, leftDown, leftUp;
    };
    const Frame frames[] = {
        {{{"right", true}}, false, true, false, false, false},
        {{}, false, false, false, false, false}, // held
        {{{"right", false}}, false, false, true, false, false},
        {{}, false, false, false, false, false},
        {{{"left", true}, {"left", false}}, false, false, false, true, true}, // both within the frame
        {{}, false, false, false, false, false},
        {{{"right", true}, {"left", true}}, false, true, false, true, false},
        {{{"right", false}}, true, false, false, false, false}, // cleared before the frame
        {{}, false, false, false, false, false},
        {{{"left", true}}, false, false, false, true, false},
    };
    const int32_t right = NameToKeyCode("right"), left = NameToKeyCode("left");
    for (size_t i = 0; i < std::size(frames); ++i)
    {
        for (const auto& [name, down] : frames[i].keys)
            m_Input->SetKeyState(NameToKeyCode(name), down);
        if (frames[i].clear)
            m_Input->ClearInputState();
        m_Input->ProcessInput();
        EXPECT_EQ(m_Input->GetKeyDown(right), frames[i].rightDown) << "frame " << i;
        EXPECT_EQ(m_Input->GetKeyUp(right), frames[i].rightUp) << "frame " << i;
        EXPECT_EQ(m_Input->GetKeyDown(left), frames[i].leftDown) << "frame " << i;
        EXPECT_EQ(m_Input->GetKeyUp(left), frames[i].leftUp) << "frame " << i;
        m_Input->EndFrame();
    }
}

// Frames with and without input: every axis holds, bit for bit, what a manager
// evaluating all of them each frame gives, also while a key axis falls back and
// after an axis is changed directly between frames without input.
TEST_F(InputManagerTest, AxesAtRestHoldWhatAFullEvaluationGives)
{
    struct Frame
    {
        const char* key; // pressed (+) or released (-) before the frame
        bool down;
        Vector2f mouse;
        float setHorizontal; // written straight into the axis when not negative
        int slot; // a joystick reading of axis 0 in this slot, when not negative
        float reading;
        float combined; // axis 0 of all joysticks in the frame
    };
    const Frame frames[] = {
        {nullptr, false, {0, 0}, -1, -1, 0, 0},      {nullptr, false, {0, 0}, -1, -1, 0, 0},
        {"right", true, {0, 0}, -1, -1, 0, 0},       {nullptr, false, {0, 0}, -1, -1, 0, 0},
        {"right", false, {0, 0}, -1, -1, 0, 0},      {nullptr, false, {0, 0}, -1, -1, 0, 0}, // falling back
        {nullptr, false, {0, 0}, -1, -1, 0, 0},      {nullptr, false, {0, 0}, -1, -1, 0, 0},
        {nullptr, false, {0, 0}, -1, -1, 0, 0},      {nullptr, false, {3, -2}, -1, -1, 0, 0},
        {nullptr, false, {0, 0}, -1, -1, 0, 0},      {nullptr, false, {0, 0}, 0.5f, -1, 0, 0}, // changed at rest
        {nullptr, false, {0, 0}, -1, -1, 0, 0},
        {nullptr, false, {0, 0}, -1, 0, 0.9f, 0}, // the combined slot is made anew each frame
        {nullptr, false, {0, 0}, -1, -1, 0, 0},      {nullptr, false, {0, 0}, -1, 2, 0.7f, 0.7f},
        {nullptr, false, {0, 0}, -1, -1, 0, 0.7f},
    };
    InputManager* full = Object::Produce<InputManager>();
    for (size_t f = 0; f < std::size(frames); ++f)
    {
        SCOPED_TRACE(::testing::Message() << "frame " << f);
        const Frame& frame = frames[f];
        for (InputManager* m : {m_Input, full})
        {
            if (frame.key != nullptr)
                m->SetKeyState(NameToKeyCode(frame.key), frame.down);
            m->SetMouseDelta(frame.mouse);
            if (frame.slot >= 0)
                m->SetJoystickAxis(frame.slot, 0, frame.reading);
            if (frame.setHorizontal >= 0.0f)
                m->GetAxes()[0].value = frame.setHorizontal;
        }
        m_Input->ProcessInput();
        full->GetAxes(); // evaluates every axis in its next frame
        full->ProcessInput();
        // Read without asking for a change.
        const dynamic_array<InputAxis>& axes = std::as_const(*m_Input).GetAxes();
        const dynamic_array<InputAxis>& expected = std::as_const(*full).GetAxes();
        ASSERT_EQ(axes.size(), expected.size());
        for (size_t i = 0; i < axes.size(); ++i)
        {
            EXPECT_EQ(std::memcmp(&axes[i].value, &expected[i].value, sizeof(float)), 0) << axes[i].name.c_str();
            EXPECT_EQ(std::memcmp(&axes[i].rawValue, &expected[i].rawValue, sizeof(float)), 0) << axes[i].name.c_str();
        }
        if (frame.setHorizontal > 0.0f)
        {
            EXPECT_LT(axes[0].value, frame.setHorizontal) << "an axis changed at rest falls back";
        }
        EXPECT_EQ(m_Input->GetJoystickAxis(0, 0), frame.combined);
        m_Input->EndFrame();
        full->EndFrame();
    }
    DeleteObjectAndUnregister(full);
}

TEST_F(InputManagerTest, ButtonQueriesFollowTheAxisType)
{
    m_Input->SetKeyState(NameToKeyCode("joystick button 0"), true);
    EXPECT_TRUE(m_Input->GetButtonDown("Fire1"));
    EXPECT_TRUE(m_Input->GetButton("Submit"));
    // A key of a mouse-movement axis going down is no button press of that axis.
    InputAxis& mouseX = m_Input->GetAxes()[6];
    mouseX.positiveKey = NameToKeyCode("x");
    m_Input->SetKeyState(NameToKeyCode("x"), true);
    EXPECT_FALSE(m_Input->GetButtonDown("Mouse X"));
    EXPECT_TRUE(m_Input->GetButton("Mouse X"));
    m_Input->EndFrame();
    EXPECT_FALSE(m_Input->GetButtonDown("Fire1"));
    EXPECT_TRUE(m_Input->GetButton("Fire1"));
}

TEST_F(InputManagerTest, KeyNamesRoundTrip)
{
    struct Case
    {
        const char* name;
        int code;
    };
    const Case cases[] = {{"space", 32}, {"a", 97}, {"[+]", 270}, {"f15", 296}, {"undo", 322}, {"mouse 6", 329},
        {"joystick button 19", 349}, {"joystick 16 button 19", 669}, {"A", 0}, {"", 0}, {"nothing", 0}};
    for (const Case& c : cases)
    {
        EXPECT_EQ(NameToKeyCode(c.name), c.code) << c.name;
        if (c.code != 0)
        {
            EXPECT_STREQ(KeyCodeToName(c.code), c.name);
        }
    }
    EXPECT_STREQ(KeyCodeToName(670), "");
    EXPECT_STREQ(KeyCodeToName(65), "");
    EXPECT_EQ(JoystickButtonKeyCode(16, 19), 669);
    EXPECT_EQ(JoystickButtonKeyCode(17, 0), 0);
}

TEST_F(InputManagerTest, AxesRoundTripWithKeysStoredByName)
{
    m_Input->GetAxes()[0].SetName("Steer");
    m_Input->GetAxes()[0].positiveKey = NameToKeyCode("page up");
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    SequentialBinaryWrite writer(bytes, 0);
    m_Input->WriteBinary(writer);
    InputManager* copy = Object::Produce<InputManager>();
    SequentialBinaryRead reader(bytes.data(), bytes.size(), 0);
    copy->ReadBinary(reader);
    ASSERT_EQ(copy->GetAxes().size(), 18u);
    EXPECT_EQ(copy->GetAxes()[0].positiveKey, NameToKeyCode("page up"));
    EXPECT_EQ(copy->GetAxes()[0].nameHash, InputAxisNameHash("Steer"));
    EXPECT_EQ(copy->GetAxes()[15].altPositiveKey, NameToKeyCode("joystick button 0"));
    DeleteObjectAndUnregister(copy);
}

namespace
{
// The axes as a version stored them.
struct StoredAxes
{
    int32_t version = 1;
    dynamic_array<InputAxis> axes {kMemTempAlloc};
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        if constexpr (requires { transfer.DeclareVersion(1); })
            transfer.DeclareVersion(version);
        transfer.Transfer(axes, "m_Axes");
        transfer.Align();
    }
};
} // namespace

// Version 1 had no submit and cancel axes: reading it adds the two "Submit" axes and "Cancel" after its own.
TEST_F(InputManagerTest, VersionOneAxesGainSubmitAndCancel)
{
    for (int32_t version : {1, 2})
    {
        SCOPED_TRACE(version);
        StoredAxes old;
        old.version = version;
        old.axes.push_back(m_Input->GetAxes()[0]);
        old.axes.push_back(m_Input->GetAxes()[1]);
        old.axes[0].SetName("Steer");
        StoredLayout layout;
        StoreLayout(layout, old, "InputManager");
        InputManager* read = Object::Produce<InputManager>();
        ReadStoredLayout(*read, layout);
        const dynamic_array<InputAxis>& axes = read->GetAxes();
        ASSERT_EQ(version == 1 ? 5u : 2u, axes.size());
        EXPECT_EQ("Steer", axes[0].name);
        EXPECT_EQ("Vertical", axes[1].name);
        if (version == 1)
        {
            EXPECT_EQ("Submit", axes[2].name);
            EXPECT_EQ(NameToKeyCode("return"), axes[2].positiveKey);
            EXPECT_EQ("Submit", axes[3].name);
            EXPECT_EQ(NameToKeyCode("enter"), axes[3].positiveKey);
            EXPECT_EQ(NameToKeyCode("space"), axes[3].altPositiveKey);
            EXPECT_EQ("Cancel", axes[4].name);
            EXPECT_EQ(NameToKeyCode("escape"), axes[4].positiveKey);
            EXPECT_EQ(InputAxisNameHash("Cancel"), axes[4].nameHash);
        }
        DeleteObjectAndUnregister(read);
    }
}

TEST_F(InputManagerTest, TouchesEmulateTheMouse)
{
    const InputTouchSample two[] = {{{10, 10}, 0, 0, 1}, {{30, 50}, 0, 0, 2}};
    m_Input->EmulateMouseFromTouches(0, two, 2);
    EXPECT_TRUE(m_Input->GetKey(kMouseButton0));
    EXPECT_TRUE(m_Input->GetKey(kMouseButton0 + 1));
    EXPECT_EQ(m_Input->GetMousePosition().x, 20.0f);
    // A cancelled touch leaves the average and the delta meaningful.
    const InputTouchSample cancelled[] = {{{10, 10}, 4, 0, 1}, {{30, 50}, 1, 0, 1}};
    m_Input->EmulateMouseFromTouches(0, cancelled, 2);
    EXPECT_EQ(m_Input->GetMousePosition().x, 30.0f);
    EXPECT_EQ(m_Input->GetMouseDelta().x, 10.0f);
    EXPECT_LT(m_Input->GetMouseDelta().y, 1000.0f);
    m_Input->EmulateMouseFromTouches(0, nullptr, 0);
    EXPECT_TRUE(m_Input->GetKeyUp(kMouseButton0));
    EXPECT_TRUE(m_Input->GetKeyUp(kMouseButton0 + 1));
    // Releasing a button queues two up events, the second far away.
    GUIEventManager& events = GetGUIEventManager();
    ASSERT_GE(events.GetCount(), 2u);
    EXPECT_EQ(events.GetAt(events.GetCount() - 1).type, GUIEvent::kMouseUp);
    EXPECT_EQ(events.GetAt(events.GetCount() - 1).mousePosition.x, FLT_MAX);
}

TEST(GUIEventManager, QueuePopAndFind)
{
    GUIEventManager events;
    for (int type : {9, 10, 11, 15, 16, 20, 21})
    {
        GUIEvent e;
        e.type = type;
        events.QueueEvent(e);
    }
    EXPECT_EQ(events.GetCount(), 0u);
    GUIEvent kept;
    kept.type = 99;
    EXPECT_FALSE(events.PopEvent(kept));
    EXPECT_EQ(kept.type, 99);
    GUIEvent a(1), b(1);
    a.type = GUIEvent::kKeyDown;
    b.type = GUIEvent::kKeyUp;
    b.SetCommandName("Copy");
    events.QueueEvent(a);
    events.QueueEvent(b);
    EXPECT_EQ(events.FindLastForDisplay(1)->type, GUIEvent::kKeyUp);
    EXPECT_EQ(events.FindLastForDisplay(2), nullptr);
    GUIEvent out;
    EXPECT_TRUE(events.PopEvent(out));
    EXPECT_EQ(out.type, GUIEvent::kKeyDown);
    EXPECT_TRUE(events.PopEvent(out));
    EXPECT_STREQ(out.commandName, "Copy");
}
}

/*
 * Feeds keys, text, touches, motion samples, controllers and pens into the input back end and
 * checks the raw bytes of the events that come out. An input call queues events, Drain empties the
 * queue into owned copies, and the test reads fields at fixed byte offsets. The device registry,
 * sensor source, touch capabilities and main operation queue are shared by the whole process, so
 * the fixture resets the registry around each test, and a test that swaps a source or a capability
 * puts it back. Device ids follow registration order, so tests that use literal ids restart the
 * back end first.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <SDL.h>

#include "Classes/HardwareKeyboard.h"
#include "Classes/NewInput.h"
#include "Platform/Foundation/Foundation.h"
#include "Classes/Sensors.h"
#include "PlatformDependent/iPhonePlayer/KeyboardShell.h"
#include "Runtime/Input/iPhoneInputImpl.h"
#include "Runtime/Core/Callbacks/GlobalCallbacks.h"
#include "Runtime/Input/TouchTable.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Input/NativeInputEvents.h"

namespace
{
// An owned copy of one queued event, so it stays valid after the drain callback has returned.
struct Event
{
    uint32_t type;
    int32_t device;
    // The whole event, header included, so offsets in the tests count from the event's first byte.
    std::vector<uint8_t> bytes;
};

// Empties the queue as well as reading it, so a second call returns just what was queued since.
// Tests also call it for that effect alone, to discard events they do not want to count.
std::vector<Event> Drain()
{
    std::vector<Event> events;
    DrainMainThreadInputEvents(
        [](const uint8_t* e, uint16_t size, void* user) {
            Event ev;
            // The fields are copied out with memcpy because the event is a plain byte buffer, with
            // no promise about alignment for wider reads.
            std::memcpy(&ev.type, e, 4);
            // The id takes two bytes in the event; it is widened here so that it compares directly
            // with the int32_t ids the device getters return.
            uint16_t device = 0;
            std::memcpy(&device, e + 6, 2);
            ev.device = device;
            ev.bytes.assign(e, e + size);
            static_cast<std::vector<Event>*>(user)->push_back(ev);
        },
        &events);
    return events;
}

class NewInputTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Resetting before Initialize makes device numbering start from 1 for every test. The
        // final Drain throws away whatever start-up queued, so a test counts just its own events.
        ResetNativeInputEventRegistry();
        ASSERT_TRUE(NewInput::Initialize());
        Drain();
    }
    void TearDown() override
    {
        // The back end goes down before the registry is cleared, the same order RestartWith uses.
        NewInput::Shutdown();
        ResetNativeInputEventRegistry();
    }
    // A state event carries a format code at offset 20 and its state from 24 on. Bit 15 is in byte
    // 24 + 15 / 8 = 25, shifted down by 7. Valid for bits 0 to 127 of a 40-byte keyboard event.
    static bool Bit(const Event& keys, int bit) { return (keys.bytes[24 + size_t(bit / 8)] >> (bit % 8)) & 1; }
    // Text events have no format code: the character itself sits at offset 20.
    static uint32_t Character(const Event& text)
    {
        uint32_t c = 0;
        std::memcpy(&c, text.bytes.data() + 20, 4);
        return c;
    }
    // The length at offset 20 counts UTF-16 units, not bytes, hence the doubling in the copy. The
    // event keeps its full size whatever the length, so the length field, not the event size, says
    // where the text ends.
    static std::u16string Composition(const Event& imes)
    {
        int32_t length = 0;
        std::memcpy(&length, imes.bytes.data() + 20, 4);
        std::u16string units(size_t(length), u'\0');
        std::memcpy(units.data(), imes.bytes.data() + 24, size_t(length) * 2);
        return units;
    }
};

TEST_F(NewInputTest, HardwareKeysSetAndClearTheirBitAndTextFollows)
{
    EXPECT_EQ(15, NewInput::KeyBitForCode('a'));
    EXPECT_EQ(51, NewInput::KeyBitForCode(304));
    // Zero means that the code has no key bit.
    EXPECT_EQ(0, NewInput::KeyBitForCode(311));
    NewInput::KeyboardKey('a', true);
    NewInput::KeyboardText("a");
    NewInput::KeyboardKey('a', false);
    NewInput::KeyboardKey(400, true); // past the table: dropped
    const std::vector<Event> events = Drain();
    // Key down, text, key up, in the order of the calls; code 400 adds nothing.
    ASSERT_EQ(3u, events.size());
    EXPECT_EQ(kInputEventState, events[0].type);
    // 24 bytes before the state plus 16 bytes of key bits, room for 128 keys.
    EXPECT_EQ(40u, events[0].bytes.size());
    EXPECT_TRUE(Bit(events[0], 15));
    EXPECT_EQ(kInputEventText, events[1].type);
    EXPECT_EQ(0x61u, Character(events[1]));
    EXPECT_FALSE(Bit(events[2], 15));
    EXPECT_EQ(NewInput::GetKeyboardDevice(), events[0].device);
}

// Each change sends the whole text so far as a composition. Status 1 then sends the final text as
// one text event per character, so "hi" gives two compositions followed by 0x68 and 0x69.
TEST_F(NewInputTest, OnScreenTypingComposesAndDoneSendsTheText)
{
    NewInput::OnScreenKeyboardTextChanged("h");
    NewInput::OnScreenKeyboardTextChanged("hi");
    NewInput::OnScreenKeyboardStatusChanged(1);
    std::vector<Event> events = Drain();
    ASSERT_EQ(4u, events.size());
    EXPECT_EQ(kInputEventIMEComposition, events[0].type);
    EXPECT_EQ(u"h", Composition(events[0]));
    EXPECT_EQ(u"hi", Composition(events[1]));
    EXPECT_EQ(0x68u, Character(events[2]));
    EXPECT_EQ(0x69u, Character(events[3]));
    EXPECT_EQ(NewInput::GetOnScreenKeyboardDevice(), events[2].device);

    NewInput::OnScreenKeyboardTextChanged("x");
    NewInput::OnScreenKeyboardStatusChanged(2); // cancel: nothing typed
    events = Drain();
    // The one event is the composition of "x"; status 2 adds no text event after it.
    ASSERT_EQ(1u, events.size());
}

TEST_F(NewInputTest, ALongCompositionIsCutOnACodePoint)
{
    // 63 letters, then an emoji whose pair would straddle the 64th unit.
    std::string text(63, 'a');
    // These four UTF-8 bytes are one code point that needs two UTF-16 units. After 63 letters just
    // one unit is left, so the whole pair is dropped and 63 units remain, rather than half a
    // character.
    text += "\xF0\x9F\x98\x80";
    NewInput::OnScreenKeyboardTextChanged(text);
    std::string longer(70, 'b');
    NewInput::OnScreenKeyboardTextChanged(longer);
    const std::vector<Event> events = Drain();
    ASSERT_EQ(2u, events.size());
    // The size is fixed by the capacity, not by the text: 24 + 64 * 2 = 152, although just 63
    // units are used.
    EXPECT_EQ(152u, events[0].bytes.size());
    EXPECT_EQ(std::u16string(63, u'a'), Composition(events[0]));
    EXPECT_EQ(64u, Composition(events[1]).size());
    // A byte that cannot start a UTF-8 sequence becomes U+FFFD and decoding goes on with the next
    // byte. The literals are split because a hex escape would otherwise take the letter a as
    // another digit.
    EXPECT_EQ(u"\xFFFD" u"a", NewInput::ToUtf16("\xFF" "a"));
}

// The fields of a touch state event that are compared after the loop; the values equal in all
// events are checked while decoding.
struct TouchEvent
{
    int32_t id;
    uint8_t phase;
    float x, y;
};

TEST_F(NewInputTest, FingersBecomeTouchStateEventsWithIdsInSequence)
{
    std::vector<std::string> errors;
    // The lambda captures nothing and reaches the vector through the registered pointer. That
    // pointer arrives as const, so the constness is cast away to append.
    auto onLog = [](const void* self, const LogEntryData& entry, LogType, bool) {
        const_cast<std::vector<std::string>*>(static_cast<const std::vector<std::string>*>(self))->push_back(entry.message);
    };
    GetGlobalCallbacks().logMessage.Register(onLog, &errors);

    // All touches share y, radius and, by default, the direct type, so a row of the sequence shows
    // just what differs.
    auto touch = [](uint64_t key, int32_t phase, float x, int32_t type = kTouchDirect) {
        ShellTouch t;
        t.key = key;
        t.phase = phase;
        t.type = type;
        t.location = Vector2f(x, 10.0f);
        t.radius = 4.0f;
        return t;
    };
    // The key identifies a finger while it is down; the event id is a separate running number,
    // given out when a touch begins. Keys 7, 8 and 11 get ids 1, 2 and 3. Keys 9 and 10 use up no
    // id, because neither begins a touch here.
    const ShellTouch sequence[] = {
        touch(7, kTouchBegan, 1.0f),      // id 1 began
        touch(7, kTouchStationary, 1.0f), // id 1 moved, same place
        touch(7, kTouchEnded, 1.0f),      // id 1 ended
        touch(8, kTouchMoved, 5.0f),      // first seen moving: id 2 begins
        touch(9, kTouchEnded, 5.0f),      // never began: an error, no event
        touch(8, kTouchCanceled, 5.0f),   // id 2 cancelled
        touch(10, kTouchBegan, 2.0f, kTouchStylus), // a pen: no touch event
        touch(11, kTouchBegan, 2.0f, kTouchIndirect), // id 3, indirect
        touch(11, 9, 2.0f),               // unknown phase: an error
    };
    NewInput::QueueTouchEvents(sequence, sizeof(sequence) / sizeof(sequence[0]));
    // Unregistering takes the same function and pointer as registering. It comes before the first
    // ASSERT, because a failed ASSERT leaves the test at once and the callback list would keep a
    // pointer to a destroyed vector.
    GetGlobalCallbacks().logMessage.Unregister(onLog, &errors);

    std::vector<TouchEvent> seen;
    for (const Event& e : Drain())
    {
        ASSERT_EQ(kInputEventState, e.type);
        ASSERT_EQ(60u, e.bytes.size());
        EXPECT_EQ(NewInput::GetTouchscreenDevice(), e.device);
        uint32_t format = 0;
        std::memcpy(&format, e.bytes.data() + 20, 4);
        EXPECT_EQ(NewInput::kTouchFormat, format);
        TouchEvent t {};
        std::memcpy(&t.id, e.bytes.data() + 24, 4);
        std::memcpy(&t.x, e.bytes.data() + 28, 4);
        std::memcpy(&t.y, e.bytes.data() + 32, 4);
        t.phase = e.bytes[56];
        float pressure = 0, radius = 0;
        std::memcpy(&pressure, e.bytes.data() + 44, 4);
        std::memcpy(&radius, e.bytes.data() + 48, 4);
        // The helper sets no force, yet a finger reports full pressure.
        EXPECT_EQ(1.0f, pressure);
        EXPECT_EQ(4.0f, radius);
        // Byte 59 marks an indirect touch, which is id 3 alone.
        EXPECT_EQ(t.id == 3 ? 1 : 0, e.bytes[59]);
        seen.push_back(t);
    }
    // Pairs of id and phase: 1 began, 2 moved, 3 ended, 4 cancelled. The stationary touch arrives
    // as moved, and the first one seen moving arrives as began.
    const std::pair<int32_t, uint8_t> expected[] = {{1, 1}, {1, 2}, {1, 3}, {2, 1}, {2, 4}, {3, 1}};
    // This has to be an ASSERT: the loop below indexes expected by the size of seen and would read
    // past the array if more events came.
    ASSERT_EQ(sizeof(expected) / sizeof(expected[0]), seen.size());
    for (size_t i = 0; i < seen.size(); ++i)
    {
        EXPECT_EQ(expected[i].first, seen[i].id) << i;
        EXPECT_EQ(expected[i].second, seen[i].phase) << i;
    }
    EXPECT_EQ(seen[0].x, seen[1].x);
    EXPECT_EQ(seen[0].y, seen[1].y);
    // The expected place comes from the conversion function instead of fixed numbers, so the check
    // does not depend on the screen's size.
    const Vector2f screen = ConvertTouchLocationToScreen(Vector2f(5.0f, 10.0f));
    EXPECT_EQ(screen.x, seen[3].x);
    EXPECT_EQ(screen.y, seen[3].y);

    const std::vector<std::string> wanted = {"Touch was already deallocated", "Unknown touch event: 9"};
    ASSERT_EQ(wanted.size(), errors.size());
    for (size_t i = 0; i < wanted.size(); ++i)
        EXPECT_NE(std::string::npos, errors[i].find(wanted[i])) << errors[i];

    // Without the backend, fingers make no events.
    NewInput::Shutdown();
    // TearDown will shut the back end down again, so Shutdown has to accept a second call.
    NewInput::QueueTouchEvents(sequence, 1);
    EXPECT_TRUE(Drain().empty());
}
}

namespace
{
// A sensor source with constant readings: a device lying flat, with gravity as -1 on z, turning at
// 0.5 about x. Just the time stamps advance.
class FixedSensors : public MotionSensorSource
{
public:
    bool Open() override { return true; }
    void Close() override {}
    bool IsAccelerometerAvailable() override { return true; }
    bool IsGyroAvailable() override { return gyroscope; }
    bool ReadAccelerometer(float out[3], double& t) override
    {
        out[0] = 0.0f, out[1] = 0.0f, out[2] = -1.0f;
        // SDL counts milliseconds; the sample time is in seconds.
        t = double(SDL_GetTicks64()) / 1000.0;
        return true;
    }
    bool ReadGyroscope(float out[3], double& t) override
    {
        out[0] = 0.5f, out[1] = out[2] = 0.0f;
        t = double(SDL_GetTicks64()) / 1000.0;
        return gyroscope;
    }
    // Set it before RestartWith: which sensor devices exist is decided when the back end
    // initialises.
    bool gyroscope = true;
};

// Meaningful for state events alone; text and composition events keep other data at offset 20.
uint32_t Format(const Event& e)
{
    uint32_t format = 0;
    std::memcpy(&format, e.bytes.data() + 20, 4);
    return format;
}

// The offset counts from the start of the event, so the first float of a state is at 24 and the
// third at 32.
float Value(const Event& e, size_t offset)
{
    float v = 0.0f;
    std::memcpy(&v, e.bytes.data() + offset, 4);
    return v;
}

// The back end again over the given sensors, its devices numbered from 1.
void RestartWith(MotionSensorSource* sensors)
{
    // The source is set while the back end is down because Initialize registers the sensor devices
    // from it. The back end gets a pointer to an object on the test's stack, so a test must call
    // this again with nullptr before that object dies. A failed ASSERT here leaves just this
    // helper, not the calling test.
    NewInput::Shutdown();
    ResetNativeInputEventRegistry();
    SetMotionSensorSource(sensors);
    ASSERT_TRUE(NewInput::Initialize());
    Drain();
}
}

TEST_F(NewInputTest, MotionDevicesFollowTheirCommandsAndShareOneStream)
{
    FixedSensors sensors;
    RestartWith(&sensors);
    // Sensors register first: accelerometer 1, gyroscope 2, gravity 3, attitude 4, linear acceleration 5.
    const int32_t accelerometer = 1, gyroscope = 2, gravity = 3, attitude = 4, linear = 5;
    float frequency = 60.0f;
    // A command code is four ASCII letters, the first in the high byte: 53 53 50 4C spells SSPL. A
    // result of 1 means the command was handled, -1 that it was refused.
    EXPECT_EQ(1, SendInputDeviceCommand(accelerometer, 0x5353504C, &frequency, 4)); // SSPL
    // Cleared first, so that the 60 read back can come from the command alone.
    frequency = 0.0f;
    EXPECT_EQ(1, SendInputDeviceCommand(accelerometer, 0x534D504C, &frequency, 4)); // SMPL
    EXPECT_NEAR(60.0f, frequency, 1e-3f);
    // Starts at 7, neither true nor false, so the 0 expected below must have been written by the
    // command.
    uint8_t enabled = 7;
    int32_t wide = 0;
    EXPECT_EQ(-1, SendInputDeviceCommand(accelerometer, 0x51454E42, &wide, 4)); // QENB, wrong size
    EXPECT_EQ(1, SendInputDeviceCommand(accelerometer, 0x51454E42, &enabled, 1));
    EXPECT_EQ(0, enabled);
    // An unknown code is refused even for a device that takes commands.
    EXPECT_EQ(-1, SendInputDeviceCommand(accelerometer, 0x12345678, nullptr, 0));

    // Updates arrive as the main queue turns.
    NSOperationQueue::mainQueue().RunPendingOperations();
    EXPECT_TRUE(Drain().empty()); // nothing is enabled

    EXPECT_EQ(1, SendInputDeviceCommand(gyroscope, 0x454E424C, nullptr, 0));
    EXPECT_EQ(1, SendInputDeviceCommand(gravity, 0x454E424C, nullptr, 0)); // ENBL on gravity
    EXPECT_TRUE(Drain().empty()); // not inside the command
    NSOperationQueue::mainQueue().RunPendingOperations();
    std::vector<Event> events = Drain();
    // One gyroscope event and three from device motion. Enabling gravity alone starts the stream
    // it shares with attitude and linear acceleration, so all three report.
    ASSERT_EQ(4u, events.size());
    EXPECT_EQ(gyroscope, events[0].device);
    EXPECT_EQ(0x4759524Fu, Format(events[0]));
    EXPECT_FLOAT_EQ(0.5f, Value(events[0], 24));
    // Device motion: linear acceleration, then attitude, then gravity, all at one time.
    EXPECT_EQ(linear, events[1].device);
    EXPECT_EQ(attitude, events[2].device);
    // 24 bytes plus four floats; the fourth, at offset 36, is 1 for the identity rotation.
    EXPECT_EQ(40u, events[2].bytes.size());
    EXPECT_FLOAT_EQ(1.0f, Value(events[2], 36)); // lying flat: the identity
    EXPECT_EQ(gravity, events[3].device);
    EXPECT_EQ(0x47525620u, Format(events[3]));
    EXPECT_FLOAT_EQ(-1.0f, Value(events[3], 32));
    // Bytes 8 to 15 hold the event time. Equal bytes show that the first and last of the three
    // events belong to the same sample.
    EXPECT_EQ(0, std::memcmp(events[1].bytes.data() + 8, events[3].bytes.data() + 8, 8));
    // Attitude was never enabled itself, but it answers enabled because the shared stream is
    // running.
    EXPECT_EQ(1, SendInputDeviceCommand(attitude, 0x51454E42, &enabled, 1));
    EXPECT_EQ(1, enabled);

    // A machine without a gyroscope registers none.
    FixedSensors noGyro;
    // With no gyroscope, the ids after the accelerometer move down by one: gravity is 2 and the
    // sensors end at 4.
    noGyro.gyroscope = false;
    RestartWith(&noGyro);
    EXPECT_EQ(1, SendInputDeviceCommand(2, 0x51454E42, &enabled, 1)); // 2 is gravity now
    EXPECT_EQ(-1, SendInputDeviceCommand(6, 0x51454E42, &enabled, 1)); // the keyboard takes no commands
    // Detaches the local sensor objects before they go out of scope.
    RestartWith(nullptr);
}

TEST_F(NewInputTest, MotionUpdatesArriveAsTheMainQueueTurnsAtTheirIntervalUntilDisabled)
{
    FixedSensors sensors;
    RestartWith(&sensors);
    const int32_t accelerometer = 1, gyroscope = 2;
    NSOperationQueue& main = NSOperationQueue::mainQueue();
    // The accelerometer once in 1000 s: the first turn samples, the next ones wait.
    float frequency = 0.001f;
    EXPECT_EQ(1, SendInputDeviceCommand(accelerometer, 0x5353504C, &frequency, 4)); // SSPL
    EXPECT_EQ(1, SendInputDeviceCommand(accelerometer, 0x454E424C, nullptr, 0));    // ENBL
    // The gyroscope as often as it is asked: every turn.
    frequency = 1.0e6f;
    EXPECT_EQ(1, SendInputDeviceCommand(gyroscope, 0x5353504C, &frequency, 4));
    EXPECT_EQ(1, SendInputDeviceCommand(gyroscope, 0x454E424C, nullptr, 0));
    struct Turn
    {
        std::vector<int32_t> devices;
    };
    // Devices expected from each turn of the queue, in event order. The accelerometer appears in
    // the first turn alone.
    const Turn turns[] = {{{accelerometer, gyroscope}}, {{gyroscope}}, {{gyroscope}}};
    for (const Turn& turn : turns)
    {
        main.RunPendingOperations();
        std::vector<int32_t> devices;
        for (const Event& e : Drain())
            devices.push_back(e.device);
        EXPECT_EQ(turn.devices, devices);
    }
    std::vector<Event> events;
    EXPECT_EQ(1, SendInputDeviceCommand(gyroscope, 0x4453424C, nullptr, 0)); // DSBL
    uint8_t enabled = 1;
    EXPECT_EQ(1, SendInputDeviceCommand(gyroscope, 0x51454E42, &enabled, 1));
    EXPECT_EQ(0, enabled);
    // Drops anything the disable command may have queued, so the check after the loop sees just
    // what the three turns produce.
    Drain();
    for (int i = 0; i < 3; ++i)
        main.RunPendingOperations();
    EXPECT_TRUE(Drain().empty()); // the gyroscope stopped, the accelerometer is not due
    // Enabled again, the accelerometer samples at once, as the sensor reads it (in g).
    EXPECT_EQ(1, SendInputDeviceCommand(accelerometer, 0x4453424C, nullptr, 0));
    EXPECT_EQ(1, SendInputDeviceCommand(accelerometer, 0x454E424C, nullptr, 0));
    main.RunPendingOperations();
    events = Drain();
    ASSERT_EQ(1u, events.size());
    EXPECT_EQ(0x4143434Cu, Format(events[0]));
    EXPECT_FLOAT_EQ(-1.0f, Value(events[0], 32));
    RestartWith(nullptr);
    // The devices are gone with the back end: nothing is left on the queue.
    main.RunPendingOperations();
    EXPECT_EQ(0u, main.operationCount());
}

TEST_F(NewInputTest, AControllerIsADeviceWhoseStateIsQueuedOnEveryChange)
{
    // The fixture has already started the back end without a controller. It is taken down so that
    // the virtual pad exists before Initialize and receives the first id.
    NewInput::Shutdown();
    ResetNativeInputEventRegistry();
    ASSERT_EQ(0, SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER)) << SDL_GetError();
    const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
        SDL_CONTROLLER_BUTTON_MAX, 0);
    ASSERT_GE(index, 0) << SDL_GetError();
    ASSERT_TRUE(NewInput::Initialize());
    Drain();
    const int32_t device = 1; // controllers register before everything else
    // Quotes in the product name must be escaped, since the description is JSON text.
    EXPECT_NE(std::string::npos, NewInput::ControllerDescription("Pad \"X\"", true).find(
        "\"type\":\"iOSGameController\",\"product\":\"Pad \\\"X\\\"\""));
    // A null name is accepted. The capabilities are JSON held inside a JSON string, so their
    // quotes are escaped once more.
    EXPECT_NE(std::string::npos,
        NewInput::ControllerDescription(nullptr, true).find("\"capabilities\":\"{\\\"controllerType\\\":1}\""));

    SDL_Joystick* joystick = SDL_JoystickOpen(index);
    ASSERT_NE(nullptr, joystick);
    // SDL turns the virtual pad's values into events during the update, and the poll hands them to
    // the back end. Pumping after each change keeps the changes in separate state events.
    auto pump = []() {
        SDL_JoystickUpdate();
        SDL_Event event;
        while (SDL_PollEvent(&event))
            NewInput::HandleGameControllerEvent(&event);
    };
    SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_A, 1);
    pump();
    SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_LEFTY, -32768); // pushed up
    pump();
    SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_START, 1);
    pump();
    std::vector<Event> events = Drain();
    // Three changes give four events, because the START press queues a pressed state and a
    // released one.
    ASSERT_EQ(4u, events.size());
    for (const Event& e : events)
    {
        EXPECT_EQ(device, e.device);
        EXPECT_EQ(108u, e.bytes.size());
        EXPECT_EQ(0x49474320u, Format(e));
    }
    uint32_t bits = 0;
    // Buttons appear twice: as bits at offset 24, and as floats from 28 indexed by the same bit
    // number. Bit 12 therefore has its float at 28 + 48 = 76. The stick floats start at 92.
    std::memcpy(&bits, events[0].bytes.data() + 24, 4);
    EXPECT_EQ(1u << 12, bits);
    EXPECT_FLOAT_EQ(1.0f, Value(events[0], 28 + 4 * 12));
    // SDL reports a stick pushed up as -32768; it arrives here as +1.
    EXPECT_FLOAT_EQ(1.0f, Value(events[1], 92 + 4)); // not negated: up is positive
    std::memcpy(&bits, events[2].bytes.data() + 24, 4);
    EXPECT_TRUE(bits & (1u << 14)); // the pause: pressed, then released at once
    // START is still held on the virtual pad, so this release comes from the back end and not from
    // SDL.
    std::memcpy(&bits, events[3].bytes.data() + 24, 4);
    EXPECT_FALSE(bits & (1u << 14));

    SDL_JoystickClose(joystick);
    ASSERT_EQ(0, SDL_JoystickDetachVirtual(index));
    pump();
    events = Drain();
    // SDL may release the held inputs first; the removal is the last word.
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(kInputEventDeviceRemoved, events.back().type);
    EXPECT_EQ(device, events.back().device);
    const int again = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
        SDL_CONTROLLER_BUTTON_MAX, 0);
    ASSERT_GE(again, 0);
    // The back end has to see the attach event before the pad's input, so the pump comes ahead of
    // the button press.
    pump();
    joystick = SDL_JoystickOpen(again);
    SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_B, 1);
    pump();
    events = Drain();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(5, events.back().device); // a new device after the keyboards and the touchscreen, never id 1
    EXPECT_EQ(kInputEventState, events.back().type);
    SDL_JoystickClose(joystick);
    SDL_JoystickDetachVirtual(again);
    // The back end stops before the SDL subsystem it reads controllers from. It is then started
    // again, so that TearDown finds it running as after any other test.
    NewInput::Shutdown();
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    ResetNativeInputEventRegistry();
    ASSERT_TRUE(NewInput::Initialize());
}

TEST_F(NewInputTest, APenUpdatesOneStateWhereStylusTouchesAreSupported)
{
    EXPECT_EQ(0, NewInput::GetPenDevice()); // SDL reports no pens here
    // Capabilities are read when the back end initialises, so setting them has no effect on the
    // pen device until the restart.
    TouchCapabilities stylus;
    stylus.stylus = true;
    SetTouchCapabilities(stylus);
    RestartWith(nullptr);
    ASSERT_NE(0, NewInput::GetPenDevice());
    ShellTouch pen;
    pen.key = 3;
    pen.type = kTouchStylus;
    pen.phase = kTouchBegan;
    // Pressure is the force over its maximum: 1 / 4 = 0.25, read back at offset 48.
    pen.force = 1.0f;
    pen.maximumPossibleForce = 4.0f;
    pen.altitudeAngle = 0.0f;
    NewInput::QueueTouchEvents(&pen, 1);
    pen.phase = kTouchEnded;
    NewInput::QueueTouchEvents(&pen, 1);
    const std::vector<Event> events = Drain();
    ASSERT_EQ(2u, events.size());
    EXPECT_EQ(NewInput::GetPenDevice(), events[0].device);
    EXPECT_EQ(NewInput::kPenFormat, Format(events[0]));
    EXPECT_FLOAT_EQ(0.25f, Value(events[0], 48));
    EXPECT_FLOAT_EQ(1.0f, Value(events[0], 40)); // upright along the azimuth 0
    // Byte 56 is 1 while the pen touches and 0 once it has lifted.
    EXPECT_EQ(1u, events[0].bytes[56]);
    EXPECT_EQ(0u, events[1].bytes[56]); // lifted
    // The capabilities outlive the test; the default ones go back before the restart, so that no
    // pen is registered for later tests.
    SetTouchCapabilities(TouchCapabilities());
    RestartWith(nullptr);
}

// The same result as calling the back end directly, but reached through the keyboard shell: single
// letters are typed, and the compositions still carry the whole text, "h" and then "hi".
TEST_F(NewInputTest, TheKeyboardDelegatesTypingReachesTheOnScreenKeyboardDevice)
{
    KeyboardShell::Reset();
    SedgeKeyboardSetParams(0, true, false, false, false, "", "", 0);
    SedgeKeyboardShow();
    // Removes anything that showing the keyboard queued, so the four events counted below come
    // from typing and Done.
    Drain();
    KeyboardShell::SimulateTyping("h");
    KeyboardShell::SimulateTyping("i");
    KeyboardShell::SimulateDone();
    const std::vector<Event> events = Drain();
    ASSERT_EQ(4u, events.size());
    EXPECT_EQ(u"h", Composition(events[0]));
    EXPECT_EQ(u"hi", Composition(events[1]));
    EXPECT_EQ(0x68u, Character(events[2]));
    EXPECT_EQ(0x69u, Character(events[3]));
    for (const Event& e : events)
        EXPECT_EQ(NewInput::GetOnScreenKeyboardDevice(), e.device);
    KeyboardShell::Reset();
}

TEST_F(NewInputTest, AHeldKeyGoesDownOnceAndAStaleOneIsReleased)
{
    HardwareKeyboard keyboard;
    ASSERT_NE(nullptr, keyboard.keyCommands());
    EXPECT_EQ(73u + 17u + 26u + 5u + 5u, keyboard.keyCommands()->size());
    EXPECT_TRUE(HardwareKeyboard::isValidCodeForButton(127));
    EXPECT_FALSE(HardwareKeyboard::isValidCodeForButton(128));
    keyboard.handleCommand('a', 1.0);
    // The second argument is a time in seconds. A repeat makes no event of its own.
    keyboard.handleCommand('a', 1.3); // a repeat
    keyboard.handleCommand('b', 1.0);
    std::vector<Event> events = Drain();
    ASSERT_EQ(2u, events.size()); // 'a' and 'b' down, once each
    EXPECT_TRUE(Bit(events[0], 15));
    // 'a' is still held by the window layer; 'b' lost its key-up.
    keyboard.processKeyboard(1.7, [](int32_t code) { return code == 'a'; });
    events = Drain();
    ASSERT_EQ(1u, events.size());
    EXPECT_TRUE(Bit(events[0], 15));
    EXPECT_FALSE(Bit(events[0], 16));
    EXPECT_FALSE(keyboard.IsPressed('b'));
    keyboard.ReleaseKey('a');
    events = Drain();
    ASSERT_EQ(1u, events.size());
    EXPECT_FALSE(Bit(events[0], 15));
    // A key command goes out as a single text event, 0x41 for "A", with no key state beside it.
    SedgeSendKeyCommand(KeyCommand {"A", kKeyModifierShift});
    events = Drain();
    ASSERT_EQ(1u, events.size());
    EXPECT_EQ(0x41u, Character(events[0]));
    EXPECT_EQ(SedgeKeyCodeFromName("left shift"), 304);

    // While the on-screen keyboard is typed into, no key commands are offered.
    KeyboardShell::Reset();
    // Setting the parameters is enough to withdraw the key commands, without a call to show the
    // keyboard. Done brings them back.
    SedgeKeyboardSetParams(0, true, false, false, false, "", "", 0);
    EXPECT_EQ(nullptr, keyboard.keyCommands());
    KeyboardShell::SimulateDone();
    EXPECT_NE(nullptr, keyboard.keyCommands());
    KeyboardShell::Reset();
}

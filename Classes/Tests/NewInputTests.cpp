#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Classes/NewInput.h"
#include "Runtime/Core/Callbacks/GlobalCallbacks.h"
#include "Runtime/Input/TouchTable.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Input/NativeInputEvents.h"

namespace
{
struct Event
{
    uint32_t type;
    int32_t device;
    std::vector<uint8_t> bytes;
};

std::vector<Event> Drain()
{
    std::vector<Event> events;
    DrainMainThreadInputEvents(
        [](const uint8_t* e, uint16_t size, void* user) {
            Event ev;
            std::memcpy(&ev.type, e, 4);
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
        ResetNativeInputEventRegistry();
        ASSERT_TRUE(NewInput::Initialize());
        Drain();
    }
    void TearDown() override
    {
        NewInput::Shutdown();
        ResetNativeInputEventRegistry();
    }
    static bool Bit(const Event& keys, int bit) { return (keys.bytes[24 + size_t(bit / 8)] >> (bit % 8)) & 1; }
    static uint32_t Character(const Event& text)
    {
        uint32_t c = 0;
        std::memcpy(&c, text.bytes.data() + 20, 4);
        return c;
    }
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
    EXPECT_EQ(0, NewInput::KeyBitForCode(311));
    NewInput::KeyboardKey('a', true);
    NewInput::KeyboardText("a");
    NewInput::KeyboardKey('a', false);
    NewInput::KeyboardKey(400, true); // past the table: dropped
    const std::vector<Event> events = Drain();
    ASSERT_EQ(3u, events.size());
    EXPECT_EQ(kInputEventState, events[0].type);
    EXPECT_EQ(40u, events[0].bytes.size());
    EXPECT_TRUE(Bit(events[0], 15));
    EXPECT_EQ(kInputEventText, events[1].type);
    EXPECT_EQ(0x61u, Character(events[1]));
    EXPECT_FALSE(Bit(events[2], 15));
    EXPECT_EQ(NewInput::GetKeyboardDevice(), events[0].device);
}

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
    ASSERT_EQ(1u, events.size());
}

TEST_F(NewInputTest, ALongCompositionIsCutOnACodePoint)
{
    // 63 letters, then an emoji whose pair would straddle the 64th unit.
    std::string text(63, 'a');
    text += "\xF0\x9F\x98\x80";
    NewInput::OnScreenKeyboardTextChanged(text);
    std::string longer(70, 'b');
    NewInput::OnScreenKeyboardTextChanged(longer);
    const std::vector<Event> events = Drain();
    ASSERT_EQ(2u, events.size());
    EXPECT_EQ(152u, events[0].bytes.size());
    EXPECT_EQ(std::u16string(63, u'a'), Composition(events[0]));
    EXPECT_EQ(64u, Composition(events[1]).size());
    EXPECT_EQ(u"\xFFFD" u"a", NewInput::ToUtf16("\xFF" "a"));
}

struct TouchEvent
{
    int32_t id;
    uint8_t phase;
    float x, y;
};

TEST_F(NewInputTest, FingersBecomeTouchStateEventsWithIdsInSequence)
{
    std::vector<std::string> errors;
    auto onLog = [](const void* self, const LogEntryData& entry, LogType, bool) {
        const_cast<std::vector<std::string>*>(static_cast<const std::vector<std::string>*>(self))->push_back(entry.message);
    };
    GetGlobalCallbacks().logMessage.Register(onLog, &errors);

    auto touch = [](uint64_t key, int32_t phase, float x, int32_t type = kTouchDirect) {
        ShellTouch t;
        t.key = key;
        t.phase = phase;
        t.type = type;
        t.location = Vector2f(x, 10.0f);
        t.radius = 4.0f;
        return t;
    };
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
        EXPECT_EQ(1.0f, pressure);
        EXPECT_EQ(4.0f, radius);
        EXPECT_EQ(t.id == 3 ? 1 : 0, e.bytes[59]);
        seen.push_back(t);
    }
    const std::pair<int32_t, uint8_t> expected[] = {{1, 1}, {1, 2}, {1, 3}, {2, 1}, {2, 4}, {3, 1}};
    ASSERT_EQ(sizeof(expected) / sizeof(expected[0]), seen.size());
    for (size_t i = 0; i < seen.size(); ++i)
    {
        EXPECT_EQ(expected[i].first, seen[i].id) << i;
        EXPECT_EQ(expected[i].second, seen[i].phase) << i;
    }
    EXPECT_EQ(seen[0].x, seen[1].x);
    EXPECT_EQ(seen[0].y, seen[1].y);
    const Vector2f screen = ConvertTouchLocationToScreen(Vector2f(5.0f, 10.0f));
    EXPECT_EQ(screen.x, seen[3].x);
    EXPECT_EQ(screen.y, seen[3].y);

    const std::vector<std::string> wanted = {"Touch was already deallocated", "Unknown touch event: 9"};
    ASSERT_EQ(wanted.size(), errors.size());
    for (size_t i = 0; i < wanted.size(); ++i)
        EXPECT_NE(std::string::npos, errors[i].find(wanted[i])) << errors[i];

    // Without the backend, fingers make no events.
    NewInput::Shutdown();
    NewInput::QueueTouchEvents(sequence, 1);
    EXPECT_TRUE(Drain().empty());
}
}

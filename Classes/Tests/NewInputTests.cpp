#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Classes/NewInput.h"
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
}

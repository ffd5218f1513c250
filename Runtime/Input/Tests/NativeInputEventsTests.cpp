#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "Runtime/Input/NativeInputEvents.h"

namespace
{
struct Seen
{
    uint32_t type;
    uint16_t size;
    uint16_t device;
    uint32_t id;
    uint32_t offset; // of a delta
};

void Collect(const uint8_t* e, uint16_t size, void* user)
{
    Seen s = {};
    std::memcpy(&s.type, e, 4);
    s.size = size;
    std::memcpy(&s.device, e + 6, 2);
    std::memcpy(&s.id, e + 16, 4);
    if (s.type == kInputEventDelta && size >= 28)
        std::memcpy(&s.offset, e + 24, 4);
    static_cast<std::vector<Seen>*>(user)->push_back(s);
}

std::vector<uint8_t> MakeEvent(uint32_t type, uint16_t size, uint16_t device = 1)
{
    std::vector<uint8_t> e(size, 0xAB);
    std::memcpy(e.data(), &type, 4);
    std::memcpy(e.data() + 4, &size, 2);
    std::memcpy(e.data() + 6, &device, 2);
    return e;
}

class NativeInputEventsTest : public ::testing::Test
{
protected:
    void SetUp() override { ResetNativeInputEventRegistry(); }
    void TearDown() override { ResetNativeInputEventRegistry(); }
    std::vector<Seen> Drain()
    {
        std::vector<Seen> seen;
        DrainMainThreadInputEvents(&Collect, &seen);
        DrainCrossThreadInputEvents(&Collect, &seen);
        return seen;
    }
};

TEST_F(NativeInputEventsTest, LargeStateEventsSplitIntoDeltas)
{
    std::vector<uint8_t> state = MakeEvent(kInputEventState, 2000);
    EXPECT_TRUE(QueueInputEvent(state.data(), state.size()));
    const std::vector<Seen> seen = Drain();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].type, kInputEventDelta);
    EXPECT_EQ(seen[0].size, 1024);
    EXPECT_EQ(seen[0].offset, 0u);
    EXPECT_EQ(seen[1].size, 1008);
    EXPECT_EQ(seen[1].offset, 996u);
    EXPECT_NE(seen[0].id, seen[1].id);
    std::vector<uint8_t> other = MakeEvent(kInputEventText, 2000);
    EXPECT_FALSE(QueueInputEvent(other.data(), other.size()));
}

TEST_F(NativeInputEventsTest, EventsShorterThanTheHeaderOrLongerThanTheirBufferAreRefused)
{
    struct Case
    {
        uint16_t sizeField;
        size_t bufferSize;
        bool accepted;
    };
    const Case cases[] = {
        {20, 20, true}, {24, 24, true}, {19, 19, false}, {8, 8, false}, {7, 20, false}, {24, 22, false},
        {1024, 1024, true}, {1025, 1025, false}, {30, 10, false},
    };
    for (const Case& c : cases)
    {
        std::vector<uint8_t> e = MakeEvent(kInputEventText, std::max<uint16_t>(c.sizeField, 20));
        std::memcpy(e.data() + 4, &c.sizeField, 2);
        EXPECT_EQ(QueueInputEvent(e.data(), c.bufferSize), c.accepted) << c.sizeField << "/" << c.bufferSize;
    }
    EXPECT_EQ(Drain().size(), 3u);
}

struct PollingDevice : InputDeviceCallbacks
{
    int64_t DeviceCommand(uint32_t, void*, int32_t) override { return -1; }
    void Poll() override { ++polls; }
    bool NeedsPolling() override { return true; }
    std::atomic<int> polls{0};
};

TEST_F(NativeInputEventsTest, DevicesRegisterRemoveAndArePolled)
{
    EXPECT_EQ(InputDeviceDescriptionJSON("Sensors", "Accel\"", "", "", "", "1"),
        "{\"interface\":\"Sensors\",\"type\":\"Accel\\\"\",\"product\":\"\",\"manufacturer\":\"\",\"serial\":\"\",\"version\":\"1\"}");
    PollingDevice device;
    const int32_t first = RegisterInputDeviceWithDescription("Touch", "Touchscreen", "", "", "", "", nullptr);
    const int32_t second = RegisterInputDevice("{}", &device);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 2);
    for (int i = 0; i < 200 && device.polls.load() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GT(device.polls.load(), 0);
    RemoveInputDevice(second, 1.5);
    EXPECT_FALSE(QueueDeviceEvent(kInputEventDeviceRemoved, 3, -1.0)); // never handed out
    const std::vector<Seen> seen = Drain();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].type, kInputEventDeviceRemoved);
    EXPECT_EQ(seen[0].device, 2);
    NativeInputSystemShutdown();
}

TEST_F(NativeInputEventsTest, OtherThreadsWriteTheBoundedBuffer)
{
    std::thread writer([] {
        std::vector<uint8_t> e = MakeEvent(kInputEventText, 24);
        int accepted = 0;
        for (int i = 0; i < 1000; ++i)
            accepted += QueueInputEvent(e.data(), e.size()) ? 1 : 0;
        // 8 KiB hold fewer than 1000 events of 26 bytes: the rest is dropped, not grown into.
        EXPECT_LT(accepted, 1000);
        EXPECT_GT(accepted, 0);
    });
    writer.join();
    EXPECT_FALSE(Drain().empty());
}

TEST_F(NativeInputEventsTest, RandomDamageNeverReadsPastTheBuffer)
{
    std::mt19937 random(77);
    for (int i = 0; i < 3000; ++i)
    {
        std::vector<uint8_t> e = MakeEvent(random() % 2 ? kInputEventState : kInputEventText, uint16_t(20 + random() % 2100));
        switch (i % 3)
        {
            case 0: e.resize(random() % (e.size() + 1)); break;
            case 1: e[random() % e.size()] ^= uint8_t(1 << (random() % 8)); break;
            default: { const uint16_t huge = uint16_t(random()); std::memcpy(e.data() + 4, &huge, 2); break; }
        }
        QueueInputEvent(e.empty() ? nullptr : e.data(), e.size());
        if (i % 50 == 0)
            Drain();
    }
    Drain();
}
}

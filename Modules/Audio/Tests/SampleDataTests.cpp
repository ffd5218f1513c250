/*
 * Checks how samples move between float buffers and stored formats, and which sounds refuse to be
 * read or written. The fixture brings up a System with manual output and captures the console; its
 * helper makes user samples, which tests wrap in a SoundDataInstance and reach through
 * SoundHandleAPI. Conversion is tested on its own first, then wrapped and overlong transfers,
 * refusals, and a call from a second thread. Log text gathers in one string that is cleared before
 * each capture starts, so a check finds a message logged at any point since then.
 */
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "Modules/Audio/Public/AudioManager.h"
#include "Modules/Audio/Public/Utilities/Conversion.h"
#include "Modules/Audio/Public/sound/MainThreadCheck.h"
#include "Modules/Audio/Public/sound/SoundHandleAPI.h"
#include "Runtime/Logging/LogAssert.h"

using namespace SoundKit;

namespace
{
// Guards the text because the hook can run on another thread, as it does in the last test.
std::mutex g_Mutex;
std::string g_Text;

// Formats into a local buffer before taking the lock, so only the append is serialized. Output
// beyond 4095 characters is cut.
int Capture(int, const char* format, va_list args)
{
    char buffer[4096];
    vsnprintf(buffer, sizeof(buffer), format, args);
    std::lock_guard<std::mutex> lock(g_Mutex);
    g_Text += buffer;
    return 1;
}

bool Logged(const char* text)
{
    std::lock_guard<std::mutex> lock(g_Mutex);
    return g_Text.find(text) != std::string::npos;
}

class SampleDataTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Injected failures are global, so they are cleared before the system is created and again
        // in TearDown.
        SoundKit::System::ClearInjectedFailures();
        g_Text.clear();
        SetConsoleHook(Capture);
        System_Create(&m_System);
        // The output type is chosen before init, which starts the system with it.
        m_System->setOutput(kOutputManual);
        ASSERT_EQ(m_System->init(8, 0, nullptr), kOK);
    }
    void TearDown() override
    {
        m_System->release();
        SetConsoleHook(nullptr);
        SoundKit::System::ClearInjectedFailures();
    }

    // A user-created sample: `frames` frames of `channels` channels in `format`.
    Sound* Sample(SoundFormat format, int channels, unsigned frames, uint32_t extraMode = 0)
    {
        CreateSoundExInfo info;
        info.numChannels = channels;
        info.defaultFrequency = 44100;
        info.format = format;
        // The length is in bytes, not frames: 10 stereo frames of 16-bit samples give 10 * 2 * 2 =
        // 40.
        info.length = unsigned(frames * channels * SampleFormatBytes(format));
        Sound* sound = nullptr;
        EXPECT_EQ(m_System->createSound(nullptr, kModeOpenUser | kModeCreateSample | extraMode, &info, &sound), kOK);
        return sound;
    }

    SoundKit::System* m_System = nullptr;
};
} // namespace

TEST(SampleConversion, TableOfFormats)
{
    // Values scale by the negative full range: 0.5 * 32768 = 16384 and 0.25 * 8388608 = 2097152.
    // Positive 1.0 would give 32768, one too many, so it is held at 32767. -0.00002 scales to
    // about -0.66 and is stored as 0, which shows truncation toward zero.
    struct { SoundFormat format; float in; int32_t stored; } writes[] = {
        { kFormatPCM16, 0.5f, 16384 }, { kFormatPCM16, -1.0f, -32768 }, { kFormatPCM16, -0.00002f, 0 },
        { kFormatPCM16, 1.0f, 32767 }, { kFormatPCM16, 3.0f, 32767 }, { kFormatPCM8, 1.0f, 127 },
        { kFormatPCM8, -0.5f, -64 }, { kFormatPCM24, -1.0f, -8388608 }, { kFormatPCM24, 1.0f, 8388607 },
        { kFormatPCM24, 0.25f, 2097152 },
    };
    for (auto& w : writes)
    {
        uint8_t bytes[4] = {};
        ASSERT_EQ(ConvertFloatToFormat(&w.in, 1, w.format, bytes), 1u);
        // Rebuilds the stored integer by format. For 24 bits the low byte comes first, and the
        // third byte goes through int8_t so that its sign fills the upper bits.
        int32_t value = 0;
        if (w.format == kFormatPCM8)
            value = int8_t(bytes[0]);
        else if (w.format == kFormatPCM16)
        {
            int16_t v;
            std::memcpy(&v, bytes, 2);
            value = v;
        }
        else
            value = int32_t(uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(int32_t(int8_t(bytes[2]))) << 16);
        EXPECT_EQ(value, w.stored) << w.format << " " << w.in;
    }
    // These bytes are 0x800000, or -8388608, the lowest 24-bit value. The size passed in is bytes
    // while the result counts samples, so 3 gives 1.
    const uint8_t pcm24[3] = { 0x00, 0x00, 0x80 };
    float out = 0;
    EXPECT_EQ(ConvertFormatToFloat(pcm24, 3, kFormatPCM24, &out), 1u);
    EXPECT_EQ(out, -1.0f);
    // 0x80 is -128 and 0x40 is 64; divided by 128 they give -1 and 0.5.
    const uint8_t pcm8[2] = { 0x80, 0x40 };
    float two[2];
    EXPECT_EQ(ConvertFormatToFloat(pcm8, 2, kFormatPCM8, two), 2u);
    EXPECT_EQ(two[0], -1.0f);
    EXPECT_EQ(two[1], 0.5f);
    // PCM32 is not converted: the result is 0, and no destination is given.
    EXPECT_EQ(ConvertFloatToFormat(two, 2, kFormatPCM32, nullptr), 0u);
}

TEST_F(SampleDataTest, TwoRegionsFillInOrderBothWays)
{
    Sound* sound = Sample(kFormatPCM16, 2, 10);
    SoundDataInstance instance{ sound, true, 0, "clip", 7 };
    SoundHandleAPI api(&instance);
    float values[8] = { 0.5f, -0.5f, 0.25f, -0.25f, 0.125f, -0.125f, 0.0625f, -0.0625f };
    // Frames 8..11 run past the end: 8, 9, then 0, 1.
    ASSERT_TRUE(api.SetData(values, 4, 8));
    int16_t raw[20];
    std::memcpy(raw, sound->m_Data.data(), sizeof(raw));
    // Frame 8 starts at index 8 * 2 = 16. Index 19 is the right channel of frame 9 and holds -0.25
    // * 32768 = -8192. The write then continues at index 0 with the fifth value, 0.125 * 32768 =
    // 4096.
    EXPECT_EQ(raw[16], 16384);
    EXPECT_EQ(raw[19], -8192);
    EXPECT_EQ(raw[0], 4096);
    EXPECT_EQ(raw[3], -2048);
    float back[8] = {};
    ASSERT_TRUE(api.GetData(back, 4, 8));
    // Exact comparison works because every value is a power of two that 16 bits hold without loss.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(back[i], values[i]) << i;
    // Length counts frames, so it is 10 although 20 values are stored.
    EXPECT_EQ(api.GetLengthPCM(), 10u);
    EXPECT_EQ(api.GetNumChannels(), 2);
}

TEST_F(SampleDataTest, LongRequestsAreCutWithAWarning)
{
    Sound* sound = Sample(kFormatPCMFloat, 1, 4);
    SoundDataInstance instance{ sound, true, 0, "", 3 };
    SoundHandleAPI api(&instance);
    float values[6] = { 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f };
    // Four of the six values fit and two are dropped; cutting the request is a warning, so the
    // call still succeeds.
    EXPECT_TRUE(api.SetData(values, 6, 0));
    EXPECT_TRUE(Logged("Data too long to fit the audioclip: [UNLOADED]. 2 sample(s) discarded"));
    float back[6] = {};
    EXPECT_TRUE(api.GetData(back, 6, 0));
    EXPECT_TRUE(Logged("Data longer than the AudioClip: [UNLOADED]. 4 sample(s) copied"));
    EXPECT_EQ(back[3], 0.4f);
    // The read filled four values, so this one still has its initial zero.
    EXPECT_EQ(back[4], 0.0f);
}

TEST_F(SampleDataTest, RefusalsAndFailedUnlock)
{
    float values[4] = {};
    {
        Sound* shared = Sample(kFormatPCM16, 1, 4);
        // The 1 in the third field is what marks this sample as shared.
        SoundDataInstance instance{ shared, true, 1, "shared", 0 };
        SoundHandleAPI api(&instance);
        EXPECT_FALSE(api.SetData(values, 4, 0));
        EXPECT_TRUE(Logged("Cannot set data on shared sample"));
        EXPECT_TRUE(api.GetData(values, 4, 0)); // reading a shared sample is allowed
    }
    {
        Sound* stream = nullptr;
        CreateSoundExInfo info;
        info.numChannels = 1;
        info.defaultFrequency = 44100;
        info.format = kFormatPCM16;
        info.length = 8;
        // The stream has to get its data from somewhere, so the callback supplies silence.
        info.pcmReadCallback = [](Sound*, void* data, unsigned length) { std::memset(data, 0, length); return kOK; };
        ASSERT_EQ(m_System->createSound(nullptr, kModeOpenUser | kModeCreateStream, &info, &stream), kOK);
        SoundDataInstance instance{ stream, true, 0, "stream", 0 };
        SoundHandleAPI api(&instance);
        EXPECT_FALSE(api.SetData(values, 4, 0));
        EXPECT_TRUE(Logged("Cannot set data on streamed samples."));
        EXPECT_FALSE(api.GetData(values, 4, 0));
        EXPECT_TRUE(Logged("Cannot get data from streamed samples."));
    }
    {
        std::vector<float> tone(1000, 0.1f);
        std::vector<uint8_t> ogg = EncodeVorbis(tone.data(), 1000, 1, 44100, 0.1f);
        CreateSoundExInfo info;
        // For a sound opened from memory the length is the size of the encoded data, and the name
        // argument carries the data pointer.
        info.length = unsigned(ogg.size());
        Sound* compressed = nullptr;
        ASSERT_EQ(m_System->createSound(reinterpret_cast<const char*>(ogg.data()), kModeOpenMemory | kModeCreateCompressedSample, &info, &compressed), kOK);
        SoundDataInstance instance{ compressed, true, 0, "music", 0 };
        SoundHandleAPI api(&instance);
        EXPECT_FALSE(api.SetData(values, 4, 0));
        EXPECT_TRUE(Logged("Cannot set data on compressed samples."));
        EXPECT_FALSE(api.GetData(values, 4, 0));
        EXPECT_TRUE(Logged("Cannot get data on compressed samples."));
    }
    {
        Sound* sound = Sample(kFormatPCM16, 1, 4);
        SoundDataInstance instance{ sound, true, 0, "clip", 0 };
        SoundHandleAPI api(&instance);
        // The lock and the copy go through, then the unlock reports the error; SetData returns
        // false and logs the failing expression.
        SoundKit::System::InjectFailure("unlock", kErrInvalidHandle, 1);
        EXPECT_FALSE(api.SetData(values, 4, 0));
        EXPECT_TRUE(Logged("Error executing instance->m_Sound->unlock(ptr1, ptr2, len1, len2)"));
        // The sample has frames 0 to 3, so offset 4 is the first invalid one.
        EXPECT_FALSE(api.SetData(values, 1, 4)); // the offset is past the end: the lock fails
        // The API holds a pointer to the instance, so this change is seen at once and the queries
        // answer zero.
        instance.m_Loaded = false;
        EXPECT_EQ(api.GetLengthPCM(), 0u);
        EXPECT_EQ(api.GetLengthMS(), 0.0f);
        EXPECT_EQ(api.GetNumChannels(), 0);
    }
    // With no instance, both calls return false.
    SoundHandleAPI none(nullptr);
    EXPECT_FALSE(none.SetData(values, 1, 0));
    EXPECT_FALSE(none.GetData(values, 1, 0));
}

TEST(AudioMainThread, OtherThreadsReachTheHook)
{
    // Static, so the hook lambda can write to it without a capture.
    static std::string s_Function;
    SetAudioThreadViolationHook([](const char* function) { s_Function = function; });
    g_Text.clear();
    SetConsoleHook(Capture);
    // Joining before the checks ensures that both hooks have finished writing.
    std::thread([] { SoundHandleAPI(nullptr).GetLengthPCM(); }).join();
    SetConsoleHook(nullptr);
    SetAudioThreadViolationHook(nullptr);
    EXPECT_EQ(s_Function, "SoundHandleAPI::GetLengthPCM");
    EXPECT_TRUE(Logged("Function SoundHandleAPI::GetLengthPCM may only be called from main thread!"));
}

// Clips made by scripts: their samples come from the script's PCM reader in
// pieces that fit the shared array, a throwing reader gives silence, and the
// kit sound takes the clip's shape.
#include "Modules/Audio/Tests/AudioSceneTest.h"

#include "Runtime/Scripting/BindingHelpers.h"
#include "Runtime/Scripting/Tests/ScriptingTestSupport.h"
#include "ScriptAPI/AudioModule/Audio.h"

using audiotest::CountLogged;

namespace
{
namespace S = SedgeEngine;

// What the readers saw; plain globals, since lambda captures must be trivial.
int64_t g_Next = 0;           // the running value the counting reader writes
int32_t g_Calls = 0;
// Counted in floats over all channels, not in frames.
int32_t g_LongestCall = 0;
bool g_Throw = false;
// Starts at -1, which is no valid position, so a callback that never ran can be told from one that
// was given 0.
int32_t g_Position = -1;

S::AudioClip::PCMReaderCallback* CountingReader()
{
    return S::AudioClip::PCMReaderCallback::FromLambda([](sr::Array<float>* data) {
        ++g_Calls;
        g_LongestCall = std::max(g_LongestCall, int32_t(data->get_Length()));
        // One value is written before the raise, so a test that then finds pure silence knows that
        // partial output was dropped too. The running value does not advance on this path.
        if (g_Throw)
        {
            (*data)[0] = 7.0f;
            sr::Raise<System::InvalidOperationException>("reader failed");
        }
        // A float holds whole numbers exactly up to 2^24, far above the 88,200 values the longest
        // test asks for, so exact comparison works.
        for (float& v : *data)
            v = float(g_Next++);
    });
}

class AudioUserClipTest : public audiotest::AudioSceneTest
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(StartScriptingForTests());
        UseTestAssemblies({ S::kAudioModuleAssembly });
    }
    void SetUp() override
    {
        AudioSceneTest::SetUp();
        // The globals outlive each test, so they are put back here before the next one counts.
        g_Next = 0;
        g_Calls = 0;
        g_LongestCall = 0;
        g_Throw = false;
        g_Position = -1;
    }
    void TearDown() override
    {
        // Clips go before the base fixture tears down what they play through. A clip whose native
        // object is already gone is skipped.
        for (S::AudioClip* clip : m_Clips)
            if (Object* native = NativeOrNull<AudioClip>(clip))
                DestroyObjectHighLevel(native);
        m_Clips.clear();
        // The capacity is static, so the 256 set by one test would otherwise carry over into a
        // test that expects pieces of 4096.
        AudioClip::SetScriptPCMBufferCapacityForTests(0);
        AudioSceneTest::TearDown();
    }
    // Each clip made here gets the counting reader and is remembered for TearDown; the position
    // callback is optional.
    S::AudioClip* Create(const char* name, int32_t samples, int32_t channels, int32_t frequency, bool stream,
        S::AudioClip::PCMSetPositionCallback* setPosition = nullptr)
    {
        S::AudioClip* clip = S::AudioClip::Create(sr::Str(name), samples, channels, frequency, stream, CountingReader(), setPosition);
        m_Clips.push_back(clip);
        return clip;
    }
    // Dereferences without a check, so the clip must still have its native object.
    static AudioClip& Native(S::AudioClip* clip) { return *NativeOrNull<AudioClip>(clip); }
    std::vector<S::AudioClip*> m_Clips;
};

TEST_F(AudioUserClipTest, ASampleIsReadWholeFromTheReaderInPiecesThatFitTheArray)
{
    S::AudioClip* clip = Create("ramp", 44100, 2, 48000, false);
    AudioClip& native = Native(clip);
    SoundHandle::Instance* instance = native.GetSoundHandle().GetInstance();
    ASSERT_NE(nullptr, instance);
    EXPECT_EQ(0x552u, instance->m_Mode);
    // 44,100 frames of two float channels: 352,800 bytes.
    EXPECT_EQ(44100u, instance->m_Sound->m_Frames);
    EXPECT_EQ(352800u, instance->m_Sound->m_Data.size());
    EXPECT_EQ(44100, clip->get_samples());
    EXPECT_EQ(2, clip->get_channels());
    // The array holds 4096 floats, which is 2048 stereo frames. Full pieces would take 22 calls
    // for 88,200 values, the last one with 88,200 - 21 * 4096 = 2184.
    EXPECT_EQ(4096, g_LongestCall);
    EXPECT_EQ(88200, g_Next);
    // Every value arrived once, in order, across the pieces.
    std::vector<float> back(88200);
    ASSERT_TRUE(native.GetData(back.data(), 44100, 0));
    // The stride is odd, so the samples checked alternate between the two channels.
    for (size_t i = 0; i < back.size(); i += 997)
        ASSERT_EQ(float(i), back[i]) << i;
    EXPECT_EQ(87999.0f, back[87999]);
}

TEST_F(AudioUserClipTest, LowFrequenciesAreRaisedWithAnError)
{
    // 999 and 1000 sit on either side of the limit: the first is raised and logged, the second is
    // kept without a message.
    const struct { int32_t frequency; int32_t kept; bool logged; } cases[] = {{500, 1000, true}, {999, 1000, true}, {1000, 1000, false}, {22050, 22050, false}};
    for (const auto& c : cases)
    {
        audiotest::ClearLog();
        AudioClip* native = Object::Produce<AudioClip>();
        m_Created.push_back(native);
        ASSERT_TRUE(native->CreateUserSound("low", 100, 1, c.frequency, true));
        EXPECT_EQ(c.kept, native->m_Frequency) << c.frequency;
        EXPECT_EQ(c.logged ? 1 : 0, CountLogged("frequency capped to 1000 Hz")) << c.frequency;
        EXPECT_EQ(0x4D2u, native->GetSoundHandle().GetInstance()->m_Mode);
    }
    // A length the kit cannot address is refused with an error, not wrapped.
    audiotest::ClearLog();
    AudioClip* huge = Object::Produce<AudioClip>();
    m_Created.push_back(huge);
    // 2,147,483,647 frames of 8 float channels come to 68,719,476,704 bytes, far beyond 32 bits.
    // The call still returns true, so the refusal shows only in the invalid handle and the logged
    // error.
    ASSERT_TRUE(huge->CreateUserSound("huge", 0x7fffffff, 8, 48000, true));
    EXPECT_FALSE(huge->GetSoundHandle().IsValid());
    EXPECT_EQ(1, CountLogged("too long for the sound kit"));
}

TEST_F(AudioUserClipTest, AStreamReadsOnDemandAndAThrowingReaderGivesSilence)
{
    AudioClip::SetScriptPCMBufferCapacityForTests(256);
    S::AudioClip* clip = Create("stream", 48000, 1, 48000, true);
    EXPECT_EQ(0, g_Calls); // a stream reads nothing until it plays
    SoundKit::Sound* sound = Native(clip).GetSoundHandle().GetInstance()->m_Sound;
    ASSERT_NE(nullptr, sound);
    // Filled with 5 so that any sample the callback leaves untouched stands out.
    std::vector<float> block(1000, 5.0f);
    ASSERT_EQ(SoundKit::kOK, AudioClip::ScriptPCMReadCallback(sound, block.data(), unsigned(block.size() * 4)));
    EXPECT_EQ(4, g_Calls); // 256 + 256 + 256 + 232
    EXPECT_EQ(999.0f, block[999]);
    g_Throw = true;
    std::fill(block.begin(), block.end(), 5.0f);
    // A throwing reader is not an error to the kit: the callback still reports success, and both
    // the 5s and the reader's 7 are replaced by zeros.
    ASSERT_EQ(SoundKit::kOK, AudioClip::ScriptPCMReadCallback(sound, block.data(), unsigned(block.size() * 4)));
    EXPECT_EQ(std::vector<float>(1000, 0.0f), block);
    g_Throw = false;
    ASSERT_EQ(SoundKit::kOK, AudioClip::ScriptPCMReadCallback(sound, block.data(), 16));
    // The 16 bytes are four floats. Counting goes on at 1000 because the failed read consumed no
    // values.
    EXPECT_EQ(1000.0f, block[0]);
    // Played, the mixer asks the reader for what each block needs.
    MakeListener();
    AudioSource& source = MakeSource(Vector3f(0, 0, 0), false);
    source.SetAudioClip(&Native(clip));
    source.Play(0.0);
    // Taken after Play, so the growth checked below comes from the mixed frames and not from
    // starting the source.
    const int32_t before = g_Calls;
    Frame(2);
    ASSERT_TRUE(source.GetMainChannel().IsValid());
    EXPECT_GT(g_Calls, before);
    source.Stop(true);
}

TEST_F(AudioUserClipTest, CallbacksWithoutAClipOrItsDataRefuse)
{
    S::AudioClip* clip = Create("gone", 4800, 1, 48000, true,
        S::AudioClip::PCMSetPositionCallback::FromLambda([](int32_t position) { g_Position = position; }));
    SoundKit::Sound* sound = Native(clip).GetSoundHandle().GetInstance()->m_Sound;
    ASSERT_EQ(SoundKit::kOK, AudioClip::ScriptPCMSetPositionCallback(sound, 0, 1234, SoundKit::kTimeUnitPCM));
    EXPECT_EQ(1234, g_Position);
    float unused[4];
    // Without a sound to look up the clip from, each callback answers with its own failure code,
    // and the buffer is never needed.
    EXPECT_EQ(SoundKit::kErrFileEOF, AudioClip::ScriptPCMReadCallback(nullptr, unused, 16));
    EXPECT_EQ(SoundKit::kErrFileCouldNotSeek, AudioClip::ScriptPCMSetPositionCallback(nullptr, 0, 0, SoundKit::kTimeUnitPCM));
    // After the domain goes, the reader is never called: silence.
    Native(clip).OnBeforeDomainUnload();
    // What is checked is that the clip has let go of its sound, so the pointer taken earlier is
    // not used from here on.
    EXPECT_FALSE(Native(clip).GetSoundHandle().IsValid());
}
}

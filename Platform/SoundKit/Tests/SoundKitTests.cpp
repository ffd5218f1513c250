/*
 * Exercises the sound kit from outside, checking mixed samples, channel handles, DSP units,
 * decoders, banks and outputs against values worked out by hand or by a small model. Most tests
 * share a fixture whose system is mixed block by block on request, so time moves in known steps
 * and a sample can be checked at an exact frame. Test sounds are generated in memory, passed
 * through the kit's own WAV, Vorbis or bank writers when a file format is needed, then decoded or
 * played. Helpers work on Ogg pages and packets directly to make chained, damaged or very long
 * inputs. Tests that need another output create and release their own system.
 */
#include "Platform/SoundKit/SoundKit.h"

#include <gtest/gtest.h>

#include <ogg/ogg.h>
#include <sys/resource.h>
#include <vorbis/codec.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

using namespace SoundKit;

namespace
{
// A kit on the manual pump: 48 kHz stereo, 256-frame blocks.
class SoundKitTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Injected failures are kept by static functions of System and so outlive any one system.
        // They are cleared before creation, so that one left armed cannot fail the set-up, and
        // again in TearDown.
        System::ClearInjectedFailures();
        ASSERT_EQ(System_Create(&m_System), kOK);
        // The output, block size and format are all chosen before init, and the frame arithmetic
        // in the tests depends on the 256-frame blocks and 48000 Hz set here.
        ASSERT_EQ(m_System->setOutput(kOutputManual), kOK);
        ASSERT_EQ(m_System->setDSPBufferSize(256, 4), kOK);
        ASSERT_EQ(m_System->setSoftwareFormat(48000, kFormatPCM16, 0, 8, 1), kOK);
        ASSERT_EQ(m_System->init(32, 0, nullptr), kOK);
    }
    void TearDown() override
    {
        // Releases whatever system the member points to at the end, so a test may release the
        // fixture's system and put its own in its place, as VirtualVoicesByPriority does.
        m_System->release();
        System::ClearInjectedFailures();
    }

    // A sound of `frames` frames of one constant value (mono PCM float).
    Sound* Constant(float value, unsigned frames, uint32_t mode = kMode2D | kModeLoopOff)
    {
        // This buffer dies when the helper returns, while the sound is played afterwards, so the
        // tests count on the kit not needing the caller's bytes once createSound is back.
        std::vector<float> data(frames, value);
        CreateSoundExInfo info;
        // Raw data has no header, so the layout has to be described here. The length is in bytes,
        // not frames: 1000 mono float frames are 4000 bytes.
        info.length = unsigned(data.size() * sizeof(float));
        info.numChannels = 1;
        info.defaultFrequency = 48000;
        info.format = kFormatPCMFloat;
        Sound* sound = nullptr;
        // EXPECT is used because gtest's ASSERT macros return without a value, which does not
        // compile in a function that returns a pointer.
        EXPECT_EQ(m_System->createSound(reinterpret_cast<const char*>(data.data()), mode | kModeOpenMemory | kModeOpenRaw, &info, &sound), kOK);
        return sound;
    }

    // Mixes the given number of blocks and joins them into one interleaved stereo buffer, so
    // output frame n has its left sample at n * 2 and its right at n * 2 + 1. Each call carries on
    // from where the last one stopped: Mix(1) twice covers frames 0 to 255 and then 256 to 511,
    // with index 0 of the second result being frame 256.
    std::vector<float> Mix(unsigned blocks)
    {
        std::vector<float> all;
        std::vector<float> block(size_t(m_System->BlockLength()) * 2);
        for (unsigned i = 0; i < blocks; ++i)
        {
            m_System->MixBlock(block.data());
            all.insert(all.end(), block.begin(), block.end());
        }
        return all;
    }

    System* m_System = nullptr;
};

// The callback is a plain function with nowhere of its own to keep a count, hence a global. It is
// not reset between tests, so a test sets it to zero before relying on it.
int g_EndCalls = 0;
Result CountEnd(Channel*, ChannelCallbackType type, void*, void*)
{
    // Other callback types are let through uncounted, so the count stays a count of ends even if
    // the kit reports more than that.
    if (type == kChannelCallbackEnd)
        ++g_EndCalls;
    return kOK;
}
} // namespace

TEST(SoundKitBasics, ErrorTextsAndPanLaw)
{
    EXPECT_STREQ(ResultString(0), "No errors.");
    // 95 still has a text of its own and 96 does not, which fixes the upper end of the table; -1
    // checks below its lower end.
    EXPECT_STRNE(ResultString(95), "Unknown error.");
    EXPECT_STREQ(ResultString(96), "Unknown error.");
    EXPECT_STREQ(ResultString(-1), "Unknown error.");
    // The numeric values themselves are pinned, so inserting or reordering enumerators fails here
    // even though code using the names would still compile.
    EXPECT_EQ(int(kErrFileEOF), 22);
    EXPECT_EQ(int(kErrInvalidHandle), 36);
    EXPECT_EQ(int(kErrNotReady), 54);
    EXPECT_EQ(int(kErrUnsupported), 80);

    // The pan law keeps the power constant: the squares of both gains add up to 1. At the centre
    // each side gets the square root of 0.5, about 0.7071, and a pan beyond the range is clamped,
    // so -3 gives the same gains as -1.
    struct { float pan, left, right; } cases[] = {
        { 0.0f, 0.70710678f, 0.70710678f }, { -1.0f, 1.0f, 0.0f }, { 1.0f, 0.0f, 1.0f }, { -3.0f, 1.0f, 0.0f },
    };
    for (auto& c : cases)
    {
        float l, r;
        PanGains(c.pan, l, r);
        EXPECT_NEAR(l, c.left, 1e-6f) << c.pan;
        EXPECT_NEAR(r, c.right, 1e-6f) << c.pan;
        EXPECT_NEAR(l * l + r * r, 1.0f, 1e-6f);
    }
}

TEST_F(SoundKitTest, GroupTreeVolumeMuteAndPan)
{
    ChannelGroup *master = nullptr, *a = nullptr, *b = nullptr;
    ASSERT_EQ(m_System->getMasterChannelGroup(&master), kOK);
    ASSERT_EQ(m_System->createChannelGroup("A", &a), kOK);
    ASSERT_EQ(m_System->createChannelGroup("B", &b), kOK);
    ASSERT_EQ(master->addGroup(a), kOK);
    ASSERT_EQ(a->addGroup(b), kOK);
    // The tree is now master, a, b. Putting a under b would make a its own ancestor, and a walk
    // towards the root would never finish.
    EXPECT_EQ(b->addGroup(a), kErrInvalidParam); // no loops
    ChannelGroup* parent = nullptr;
    b->getParentGroup(&parent);
    EXPECT_EQ(parent, a);

    Sound* sound = Constant(0.5f, 48000);
    Channel* channel = nullptr;
    // Started paused so that the channel is already in group b, and the volume of a already set,
    // when its first block is mixed.
    ASSERT_EQ(m_System->playSound(-1, sound, true, &channel), kOK);
    channel->setChannelGroup(b);
    channel->setPaused(false);
    a->setVolume(0.5f);
    std::vector<float> out = Mix(1);
    // The channel sits in b, and the volume of b's parent a applies to it as well: 0.5 sample *
    // 0.5 volume * 0.7071 centre pan is about 0.1768 on each side.
    EXPECT_NEAR(out[0], 0.5f * 0.5f * 0.70710678f, 1e-5f);
    EXPECT_NEAR(out[1], 0.5f * 0.5f * 0.70710678f, 1e-5f);

    channel->setPan(-1.0f);
    out = Mix(1);
    // Panned hard left the gain is 1 instead of 0.7071, so the left side is 0.5 * 0.5 = 0.25 and
    // the right side is silent.
    EXPECT_NEAR(out[0], 0.25f, 1e-5f);
    EXPECT_NEAR(out[1], 0.0f, 1e-6f);

    a->setMute(true);
    out = Mix(1);
    EXPECT_EQ(out[0], 0.0f);
    a->setMute(false);
    b->release(); // the channel moves to the master
    out = Mix(1);
    // The result is 0.5 and not 0.25 because the channel went to the master rather than to b's
    // parent, so the volume of a no longer applies to it.
    EXPECT_NEAR(out[0], 0.5f, 1e-5f);
    sound->release();
}

TEST_F(SoundKitTest, StopDeliversEndCallbackBeforeReturningAndHandleGoesStale)
{
    Sound* sound = Constant(0.1f, 1000);
    Channel* channel = nullptr;
    ASSERT_EQ(m_System->playSound(-1, sound, false, &channel), kOK);
    channel->setCallback(CountEnd);
    g_EndCalls = 0;
    EXPECT_EQ(channel->stop(), kOK);
    // The count is checked with no update in between: stop itself has to run the callback before
    // it returns.
    EXPECT_EQ(g_EndCalls, 1);
    // A channel pointer is used as a handle that may still be called after its channel has ended.
    // The call must answer with an error rather than act on whichever sound plays there next.
    EXPECT_EQ(channel->setVolume(1.0f), kErrInvalidHandle);

    // A natural end is told on the next update, on the updating thread.
    ASSERT_EQ(m_System->playSound(-1, sound, false, &channel), kOK);
    channel->setCallback(CountEnd);
    // The sound has 1000 frames and five blocks cover 1280, so it ends during the fourth block.
    // Mixing alone must not run the callback, which is why the count is still 1 on the next line.
    Mix(5);
    EXPECT_EQ(g_EndCalls, 1);
    m_System->update();
    EXPECT_EQ(g_EndCalls, 2);
    bool playing = true;
    // After the update that reported the end, the handle is as stale as it is after an explicit
    // stop.
    EXPECT_EQ(channel->isPlaying(&playing), kErrInvalidHandle);
    sound->release();
}

TEST_F(SoundKitTest, StartDelayCountsInDSPClock)
{
    Sound* sound = Constant(1.0f, 48000);
    Channel* channel = nullptr;
    ASSERT_EQ(m_System->playSound(-1, sound, true, &channel), kOK);
    // Hard left gives the left side a gain of 1, so the constant sound of 1.0 comes out as exactly
    // 1.0 and the edges are easy to see.
    channel->setPan(-1.0f);
    // The first argument picks which end of the sound is timed, 1 for the start and 2 for the end;
    // the other two are the high and low words of the clock value. The channel is still paused, so
    // both times are in place before it first sounds.
    channel->setDelay(1, 0, 300);
    channel->setDelay(2, 0, 700);
    channel->setPaused(false);
    std::vector<float> out = Mix(4);
    // The start is inclusive and the end exclusive, to the exact frame: frames 300 to 699 sound,
    // 299 and 700 are silent. Both edges lie inside a block, since blocks begin at multiples of
    // 256.
    EXPECT_EQ(out[299 * 2], 0.0f);
    EXPECT_NEAR(out[300 * 2], 1.0f, 1e-6f);
    EXPECT_NEAR(out[699 * 2], 1.0f, 1e-6f);
    EXPECT_EQ(out[700 * 2], 0.0f);
    // The high word starts at 1 so that the check for 0 proves it was written. Four blocks of 256
    // frames make a clock of 1024.
    unsigned hi = 1, lo = 0;
    m_System->getDSPClock(&hi, &lo);
    EXPECT_EQ(hi, 0u);
    EXPECT_EQ(lo, 1024u);
    sound->release();
}

TEST_F(SoundKitTest, PitchResamplesAndVirtualVoicesKeepTime)
{
    // A ramp played at double frequency reads every other frame.
    std::vector<float> ramp(4000);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = float(i) / 4000.0f;
    CreateSoundExInfo info;
    info.length = unsigned(ramp.size() * 4);
    info.numChannels = 1;
    info.defaultFrequency = 48000;
    info.format = kFormatPCMFloat;
    Sound* sound = nullptr;
    ASSERT_EQ(m_System->createSound(reinterpret_cast<const char*>(ramp.data()), kModeOpenMemory | kModeOpenRaw, &info, &sound), kOK);
    Channel* channel = nullptr;
    ASSERT_EQ(m_System->playSound(-1, sound, false, &channel), kOK);
    channel->setPan(-1.0f);
    channel->setFrequency(96000.0f);
    std::vector<float> out = Mix(1);
    // 96000 Hz on a 48000 Hz mixer steps two source frames per output frame, so output frame 10
    // reads source frame 20, whose value is 20 / 4000 = 0.005.
    EXPECT_NEAR(out[10 * 2], 20.0f / 4000.0f, 1e-6f);
    channel->setFrequency(72000.0f); // 1.5: interpolated between frames
    out = Mix(1);
    unsigned position = 0;
    channel->getPosition(&position, kTimeUnitPCM);
    // The position adds up over both rates: 256 output frames * 2 = 512 from the first block, then
    // 256 * 1.5 = 384 from the second, 896 in all.
    EXPECT_EQ(position, 512u + 384u);
    sound->release();
}

TEST_F(SoundKitTest, VirtualVoicesByPriority)
{
    // The fixture's system is already initialised, so it is replaced by one that has its voice
    // limit set before init. TearDown releases the new one.
    m_System->release();
    ASSERT_EQ(System_Create(&m_System), kOK);
    m_System->setOutput(kOutputManual);
    // With a single mixed voice and two channels playing, one of them has to go virtual.
    m_System->setSoftwareChannels(1);
    ASSERT_EQ(m_System->init(4, 0, nullptr), kOK);
    Sound* sound = Constant(0.5f, 48000);
    Channel *low = nullptr, *high = nullptr;
    m_System->playSound(-1, sound, false, &low);
    m_System->playSound(-1, sound, false, &high);
    // A smaller number means a more important channel, so the one at 10 keeps the voice and the
    // one at 200 loses it, although it was started first.
    low->setPriority(200);
    high->setPriority(10);
    Mix(1);
    bool isVirtual = false;
    low->isVirtual(&isVirtual);
    EXPECT_TRUE(isVirtual);
    high->isVirtual(&isVirtual);
    EXPECT_FALSE(isVirtual);
    unsigned position = 0;
    // A virtual channel is not heard but still moves on: after one block it stands one block into
    // the sound, so it would come back at the right place.
    low->getPosition(&position, kTimeUnitPCM);
    EXPECT_EQ(position, m_System->BlockLength());
    sound->release();
}

TEST_F(SoundKitTest, RolloffCallbackReplacesKitAttenuationAndPositionPans)
{
    // Static so that the lambda can read it without a capture; a capturing lambda would not
    // convert to a plain function pointer.
    static float s_Answer = 1.0f;
    m_System->set3DRolloffCallback([](Channel*, float) { return s_Answer; });
    // The listener stands at the origin facing +z with +y up. The expected output below shows that
    // -x is then its left.
    Vector forward{ 0, 0, 1 }, up{ 0, 1, 0 }, origin{};
    m_System->set3DListenerAttributes(0, &origin, nullptr, &forward, &up);
    Sound* sound = Constant(0.5f, 48000, kMode3D);
    Channel* channel = nullptr;
    ASSERT_EQ(m_System->playSound(-1, sound, false, &channel), kOK);
    Vector left{ -20, 0, 0 };
    channel->set3DAttributes(&left, nullptr);
    std::vector<float> out = Mix(1);
    EXPECT_NEAR(out[0], 0.5f, 1e-6f); // far away but not attenuated, full left
    EXPECT_NEAR(out[1], 0.0f, 1e-6f);
    s_Answer = 0.25f;
    Vector front{ 0, 0, 5 };
    channel->set3DAttributes(&front, nullptr);
    out = Mix(1);
    // The source is straight ahead, so it is panned to the centre, and the callback's answer is
    // the whole attenuation: 0.5 * 0.25 * 0.7071 is about 0.0884, whatever the kit's own curve
    // would give at distance 5.
    EXPECT_NEAR(out[0], 0.5f * 0.25f * 0.70710678f, 1e-6f);
    sound->release();
}

TEST_F(SoundKitTest, ShortLoopsWrapWithinLongSteps)
{
    // Played at 7x the mixer's rate, every output frame steps 7 frames: more than
    // the whole loop, so each step wraps by the loop's length and stays inside it.
    struct Case
    {
        const char* what;
        SoundFormat format;
        int channels;
        unsigned frames, loopStart, loopLast; // loopLast 0: the whole sound loops
        int loopCount;
    };
    const Case cases[] = {
        { "16-bit mono", kFormatPCM16, 1, 4, 0, 0, -1 },
        { "16-bit stereo", kFormatPCM16, 2, 4, 0, 0, -1 },
        { "16-bit mono, loop points 1..2", kFormatPCM16, 1, 6, 1, 2, -1 },
        { "8-bit mono", kFormatPCM8, 1, 4, 0, 0, -1 },
        { "float stereo, loop points 1..3", kFormatPCMFloat, 2, 6, 1, 3, -1 },
        { "16-bit mono, looping twice", kFormatPCM16, 1, 4, 0, 0, 2 },
        { "float mono, looping twice", kFormatPCMFloat, 1, 4, 0, 0, 2 },
    };
    // In a 4-frame loop the positions run 0, 3, 2, 1, 0: 0 + 7 wraps once to 3, and 3 + 7 = 10
    // wraps twice to 2. The step is a whole number, so no interpolation blurs the expected values.
    const unsigned kStep = 7;
    for (const Case& c : cases)
    {
        // Frame k holds (k + 1) / 8 on the first channel, its negative on the second.
        std::vector<uint8_t> data;
        for (unsigned k = 0; k < c.frames; ++k)
            for (int channel = 0; channel < c.channels; ++channel)
            {
                // Eighths are exact in all three formats, 1/8 being 16 in 8-bit, 4096 in 16-bit
                // and exact in float, so one tight tolerance serves every case. The largest value
                // is 6/8, which stays below full scale.
                const float value = (channel == 0 ? 1.0f : -1.0f) * float(k + 1) / 8.0f;
                // Raw 8-bit samples are signed here, so 1/8 is stored as 16 with no offset of 128.
                if (c.format == kFormatPCM8)
                    data.push_back(uint8_t(int8_t(value * 128.0f)));
                else if (c.format == kFormatPCM16)
                {
                    // 16-bit samples are stored low byte first. Going through uint16_t keeps the
                    // shift free of sign extension: -4096 is 0xF000 and becomes the bytes 00 F0.
                    const int16_t v = int16_t(value * 32768.0f);
                    data.push_back(uint8_t(v & 0xFF));
                    data.push_back(uint8_t(uint16_t(v) >> 8));
                }
                else
                {
                    uint8_t bytes[4];
                    std::memcpy(bytes, &value, 4);
                    data.insert(data.end(), bytes, bytes + 4);
                }
            }
        CreateSoundExInfo info;
        info.length = unsigned(data.size());
        info.numChannels = c.channels;
        info.defaultFrequency = 48000;
        info.format = c.format;
        Sound* sound = nullptr;
        ASSERT_EQ(m_System->createSound(reinterpret_cast<const char*>(data.data()), kMode2D | kModeLoopNormal | kModeOpenMemory | kModeOpenRaw, &info, &sound), kOK)
            << c.what;
        if (c.loopLast != 0)
        {
            // The last loop point is inclusive: points 1 and 2 make a loop of two frames.
            ASSERT_EQ(sound->setLoopPoints(c.loopStart, kTimeUnitPCM, c.loopLast, kTimeUnitPCM), kOK) << c.what;
        }
        Channel* channel = nullptr;
        ASSERT_EQ(m_System->playSound(-1, sound, true, &channel), kOK) << c.what;
        // Hard left passes the first source channel at gain 1. The second channel holds the
        // negative values, so any of it reaching the left side would show up as a wrong sample.
        channel->setPan(-1.0f);
        // The loop count and the rate are set while the channel is paused, so the very first
        // output frame already follows them.
        channel->setLoopCount(c.loopCount);
        channel->setFrequency(48000.0f * kStep);
        channel->setPaused(false);
        const std::vector<float> out = Mix(2);

        // Turned into an exclusive end, so that the loop's length is simply loopEnd - loopStart:
        // for points 1 and 2 it is 3 - 1 = 2.
        const unsigned loopEnd = c.loopLast != 0 ? c.loopLast + 1 : c.frames;
        unsigned position = 0;
        int loopsLeft = c.loopCount;
        bool ended = false;
        // A small model of the channel walks beside the mixer's output. A loop count of -1 never
        // runs out, while 2 allows two jumps back. For 4 frames looping twice, frame 0 sounds, 7
        // wraps to 3 and sounds, then 10 wraps to 6 with the last jump, which is still past the
        // end, so the sound stops after two output frames.
        for (size_t i = 0; i < out.size() / 2; ++i)
        {
            const float expected = ended ? 0.0f : float(position + 1) / 8.0f;
            ASSERT_NEAR(out[i * 2], expected, 1e-6f) << c.what << " at output frame " << i;
            position += kStep;
            // One step can pass the loop's end more than once, and each pass uses up a jump, so
            // this is a loop and not a single test or a modulo.
            while (!ended && position >= loopEnd)
            {
                if (loopsLeft == 0)
                    ended = true;
                else
                {
                    if (loopsLeft > 0)
                        --loopsLeft;
                    position -= loopEnd - c.loopStart;
                }
            }
        }
        // Starts false, so for an ended channel the check holds whether or not the call writes an
        // answer.
        bool playing = false;
        channel->isPlaying(&playing);
        EXPECT_EQ(playing, !ended) << c.what;
        if (!ended)
        {
            // Beyond the samples themselves, the reported position must be the wrapped one and not
            // a running total of steps.
            unsigned at = 0;
            channel->getPosition(&at, kTimeUnitPCM);
            EXPECT_EQ(at, position) << c.what;
        }
        sound->release();
    }
}

TEST_F(SoundKitTest, LockGivesTwoRegionsPastTheEnd)
{
    Sound* sound = Constant(0.0f, 100);
    void *p1 = nullptr, *p2 = nullptr;
    unsigned l1 = 0, l2 = 0;
    // 100 mono float frames are 400 bytes. From offset 360 only 40 of the 80 bytes fit before the
    // end, and the other 40 wrap round to the start of the data.
    ASSERT_EQ(sound->lock(360, 80, &p1, &p2, &l1, &l2), kOK);
    EXPECT_EQ(l1, 40u);
    EXPECT_EQ(l2, 40u);
    // The second region begins at byte 0 of the sound, so the first lies exactly 360 bytes after
    // it.
    EXPECT_EQ(static_cast<uint8_t*>(p1) - static_cast<uint8_t*>(p2), 360);
    EXPECT_EQ(sound->lock(0, 4, &p1, &p2, &l1, &l2), kErrInvalidParam); // already locked
    EXPECT_EQ(sound->unlock(p1, p2, l1, l2), kOK);
    // Offset 400 is the first byte past the data. Starting there is refused, whereas running past
    // the end from a valid offset is split in two.
    EXPECT_EQ(sound->lock(400, 4, &p1, &p2, &l1, &l2), kErrInvalidParam);
    sound->release();
}

TEST_F(SoundKitTest, NotReadySoundIsRefusedAndErrorStateReported)
{
    Sound* sound = Constant(0.1f, 10);
    // Writes the state directly to imitate a load still in progress, which makes the refusal
    // testable without racing a loading thread.
    sound->m_OpenState = kOpenStateLoading;
    Channel* channel = nullptr;
    EXPECT_EQ(m_System->playSound(-1, sound, false, &channel), kErrNotReady);
    EXPECT_EQ(sound->getFormat(nullptr, nullptr, nullptr, nullptr), kErrNotReady);
    sound->m_OpenState = kOpenStateReady;
    EXPECT_EQ(m_System->playSound(-1, sound, false, &channel), kOK);
    sound->release();
}

TEST_F(SoundKitTest, LowPassFollowsTheCookbookResponse)
{
    const int rate = 48000;
    const float f = 2000.0f, cutoff = 1000.0f, q = 0.70710678f;
    std::vector<float> sine(rate);
    for (int i = 0; i < rate; ++i)
        sine[size_t(i)] = 0.5f * std::sin(2.0 * M_PI * f * i / rate);
    CreateSoundExInfo info;
    info.length = unsigned(sine.size() * 4);
    info.numChannels = 1;
    info.defaultFrequency = rate;
    info.format = kFormatPCMFloat;
    Sound* sound = nullptr;
    ASSERT_EQ(m_System->createSound(reinterpret_cast<const char*>(sine.data()), kModeOpenMemory | kModeOpenRaw, &info, &sound), kOK);
    DSP* lowpass = nullptr;
    ASSERT_EQ(m_System->createDSPByType(kDSPTypeLowPass, &lowpass), kOK);
    // Parameter 0 is the cutoff. The resonance is left at its default, which the expected value
    // below takes to be 0.7071.
    lowpass->setParameter(0, cutoff);
    ChannelGroup* master = nullptr;
    m_System->getMasterChannelGroup(&master);
    ASSERT_EQ(master->addDSP(lowpass), kOK);
    DSP* head = nullptr;
    master->getDSPHead(&head);
    // A newly added unit becomes the head of the group's chain.
    EXPECT_EQ(head, lowpass);
    Channel* channel = nullptr;
    m_System->playSound(-1, sound, false, &channel);
    channel->setPan(-1.0f);
    std::vector<float> out = Mix(60);
    float peak = 0;
    // Looks at the second half alone, when the filter's start-up has died away, and steps by two
    // to stay on the left side. The 60 blocks are 15360 frames, so 7680 frames are measured, or
    // 320 periods of the tone.
    for (size_t i = out.size() / 2; i < out.size(); i += 2)
        peak = std::max(peak, std::fabs(out[i]));
    // |H(e^jw)| of the low-pass biquad, from its analogue prototype.
    double ratio = f / cutoff;
    // With the tone an octave above the cutoff the ratio is 2, giving 1 / sqrt((1 - 4)^2 + (2 /
    // 0.7071)^2) = 1 / sqrt(17), about 0.243. A sine of 0.5 should thus peak near 0.121. The 12
    // percent tolerance covers the digital filter's difference from the analogue formula.
    double expected = 1.0 / std::sqrt(std::pow(1 - ratio * ratio, 2) + std::pow(ratio / q, 2));
    EXPECT_NEAR(peak, 0.5 * expected, 0.5 * expected * 0.12);
    EXPECT_LT(peak, 0.5 * 0.3);
    lowpass->setBypass(true);
    out = Mix(2);
    // Several frames are added up because a single one could fall on a zero crossing. The tone
    // repeats every 24 frames, and frames 100, 150 and 201 lie at 4, 6 and 9 within that cycle.
    EXPECT_GT(std::fabs(out[200]) + std::fabs(out[300]) + std::fabs(out[402]), 0.1f);
    // Released while still attached to the master: it has to leave the chain, and the block mixed
    // afterwards must not reach it.
    lowpass->release();
    master->getDSPHead(&head);
    EXPECT_NE(head, lowpass);
    out = Mix(1);
    sound->release();
}

TEST_F(SoundKitTest, CustomUnitProcessesAndReleasesOnce)
{
    // Static so that the callbacks below need no captures and convert to function pointers.
    static int s_Created = 0, s_Released = 0;
    DSPDescription desc;
    std::strcpy(desc.name, "Halver");
    desc.create = [](DSPState*) { ++s_Created; return kOK; };
    desc.release = [](DSPState*) { ++s_Released; return kOK; };
    desc.read = [](DSPState*, const float* in, float* out, unsigned length, int inCh, int) {
        // Length counts frames and the samples are interleaved, so the loop covers length times
        // the channel count. Looping over length alone would leave half of a stereo block
        // unwritten.
        for (unsigned i = 0; i < length * unsigned(inCh); ++i)
            out[i] = in[i] * 0.5f;
        return kOK;
    };
    DSP* unit = nullptr;
    ASSERT_EQ(m_System->createDSP(&desc, &unit), kOK);
    Sound* sound = Constant(1.0f, 48000);
    Channel* channel = nullptr;
    m_System->playSound(-1, sound, false, &channel);
    channel->setPan(-1.0f);
    channel->addDSP(unit);
    std::vector<float> out = Mix(1);
    EXPECT_NEAR(out[0], 0.5f, 1e-6f);
    char name[32];
    unit->getInfo(name, nullptr, nullptr, nullptr, nullptr);
    EXPECT_STREQ(name, "Halver");
    // The unit goes while its channel is still playing. The next block must be back at 1.0,
    // unhalved, and the release callback must have run just once.
    unit->release();
    out = Mix(1);
    EXPECT_NEAR(out[0], 1.0f, 1e-6f);
    EXPECT_EQ(s_Created, 1);
    EXPECT_EQ(s_Released, 1);
    sound->release();
}

TEST_F(SoundKitTest, InjectedFailuresAnswerTheirCode)
{
    // The last argument is how many calls fail: the first creation answers the injected code and
    // the second works normally.
    System::InjectFailure("createChannelGroup", kErrMemory, 1);
    ChannelGroup* group = nullptr;
    EXPECT_EQ(m_System->createChannelGroup("x", &group), kErrMemory);
    EXPECT_EQ(m_System->createChannelGroup("x", &group), kOK);
}

TEST(SoundKitDecode, WavFormatsRoundTripAndOthersAreRefused)
{
    for (SoundFormat format : { kFormatPCM8, kFormatPCM16, kFormatPCM24, kFormatPCMFloat })
    {
        DecodedAudio audio;
        audio.format = format;
        audio.channels = 2;
        audio.rate = 22050;
        audio.frames = 3;
        int bytes = format == kFormatPCM8 ? 1 : format == kFormatPCM16 ? 2 : format == kFormatPCM24 ? 3 : 4;
        // Three stereo frames make six samples. The step of 37 gives each byte a different value,
        // so swapped bytes, samples or channels would not compare equal.
        for (int i = 0; i < 6 * bytes; ++i)
            audio.data.push_back(uint8_t(i * 37));
        std::vector<uint8_t> file = WriteWav(audio);
        DecodedAudio back;
        ASSERT_EQ(DecodeWav(file.data(), file.size(), back), kOK) << format;
        EXPECT_EQ(back.format, format);
        EXPECT_EQ(back.channels, 2);
        EXPECT_EQ(back.rate, 22050);
        EXPECT_EQ(back.frames, 3u);
        EXPECT_EQ(back.data, audio.data);
    }
    const char mp3[] = "ID3\x03\x00\x00\x00\x00\x00\x00";
    DecodedAudio out;
    // The bytes start with an ID3 tag instead of a RIFF header. The answer must be a format error,
    // which tells a caller that the data is of another kind.
    EXPECT_EQ(DecodeWav(reinterpret_cast<const uint8_t*>(mp3), sizeof(mp3), out), kErrFormat);
}

TEST(SoundKitDecode, VorbisEncodesAndDecodes)
{
    std::vector<float> tone(4800);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = 0.5f * float(std::sin(2.0 * M_PI * 1000.0 * double(i) / 48000.0));
    std::vector<uint8_t> ogg = EncodeVorbis(tone.data(), unsigned(tone.size()), 1, 48000, 0.5f);
    ASSERT_GT(ogg.size(), 100u);
    DecodedAudio audio;
    ASSERT_EQ(DecodeVorbis(ogg.data(), ogg.size(), audio), kOK);
    EXPECT_EQ(audio.channels, 1);
    EXPECT_EQ(audio.rate, 48000);
    // Vorbis codes in blocks, yet the length comes back exact rather than rounded up to a block.
    // The samples are lossy, hence the loose tolerance on the next line.
    EXPECT_EQ(audio.frames, 4800u);
    EXPECT_NEAR(audio.floats[1200], tone[1200], 0.05f);
}

// The pages of an Ogg stream given another serial number (a chained file's links
// each have their own).
std::vector<uint8_t> WithSerial(const std::vector<uint8_t>& stream, uint32_t serial)
{
    std::vector<uint8_t> out = stream;
    // Walks the stream page by page, editing the copy in place. It expects whole pages and stops
    // once fewer than the 27 bytes of a fixed page header remain.
    for (size_t at = 0; at + 27 <= out.size();)
    {
        ogg_page page;
        page.header = &out[at];
        // Byte 26 holds the number of segments, and one length byte for each follows the fixed
        // header; their sum is the body's size. Two segments of 255 and 10 give a header of 29
        // bytes and a body of 265.
        page.header_len = 27 + out[at + 26];
        long body = 0;
        for (int i = 0; i < out[at + 26]; ++i)
            body += out[at + 27 + size_t(i)];
        page.body = &out[at + size_t(page.header_len)];
        page.body_len = body;
        // The serial number fills bytes 14 to 17 of the header, lowest byte first.
        for (int i = 0; i < 4; ++i)
            out[at + 14 + size_t(i)] = uint8_t(serial >> (8 * i));
        // The checksum covers the header too, so it is recomputed after the serial number changes.
        // Without this a reader would drop the page as corrupt.
        ogg_page_checksum_set(&page);
        at += size_t(page.header_len + body);
    }
    return out;
}

// A link that opens like a stream but whose first packet is no Vorbis header.
std::vector<uint8_t> JunkLink(uint32_t serial)
{
    ogg_stream_state stream;
    ogg_stream_init(&stream, int(serial));
    std::vector<uint8_t> junk(40, 0x55), bytes;
    for (int i = 0; i < 2; ++i)
    {
        // The first packet carries the beginning-of-stream mark and the second the end mark, so at
        // the Ogg level the link is well formed and just its contents are wrong.
        ogg_packet packet{ junk.data(), long(junk.size()), i == 0, i == 1, i * 100, i };
        ogg_stream_packetin(&stream, &packet);
        ogg_page page;
        // Flushing after each packet forces out a page even though little data is waiting, which
        // leaves the opening packet alone on its page.
        while (ogg_stream_flush(&stream, &page) != 0)
        {
            bytes.insert(bytes.end(), page.header, page.header + page.header_len);
            bytes.insert(bytes.end(), page.body, page.body + page.body_len);
        }
    }
    ogg_stream_clear(&stream);
    return bytes;
}

// A sound is its file's first link: a chained file's later links, sound or
// damaged, are never read (a damaged one made the file fail to open, and the
// decoder then kept what it had read of the links before it).
TEST_F(SoundKitTest, AChainedFileSoundsItsFirstLinkOnly)
{
    std::vector<float> tone(3000);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = 0.4f * float(std::sin(double(i) * 0.05));
    const std::vector<uint8_t> first = EncodeVorbis(tone.data(), 3000, 1, 48000, 0.3f);
    // The second link has another serial number and a different length, so reading on into it
    // would give 5000 frames instead of 3000.
    const std::vector<uint8_t> second = WithSerial(EncodeVorbis(tone.data(), 2000, 1, 48000, 0.3f), 0x77);
    const struct
    {
        const char* name;
        std::vector<std::vector<uint8_t>> later;
    } cases[] = {
        { "a sound second link", { second } },
        { "a damaged second link", { JunkLink(0x78) } },
        { "a sound second link, a damaged third", { second, JunkLink(0x79) } },
    };
    for (const auto& c : cases)
    {
        std::vector<uint8_t> file = first;
        for (const std::vector<uint8_t>& link : c.later)
            file.insert(file.end(), link.begin(), link.end());
        DecodedAudio whole;
        ASSERT_EQ(DecodeVorbis(file.data(), file.size(), whole), kOK) << c.name;
        EXPECT_EQ(whole.frames, 3000u) << c.name;
        // The first link alone has to count however the sound is held: decompressed on load, kept
        // compressed, or streamed.
        for (uint32_t mode : { kModeCreateSample, kModeCreateCompressedSample, kModeCreateStream })
        {
            CreateSoundExInfo info;
            info.length = unsigned(file.size());
            Sound* sound = nullptr;
            ASSERT_EQ(m_System->createSound(reinterpret_cast<const char*>(file.data()), kModeOpenMemory | kMode2D | mode, &info, &sound), kOK)
                << c.name << " " << mode;
            unsigned length = 0;
            sound->getLength(&length, kTimeUnitPCM);
            EXPECT_EQ(length, 3000u) << c.name << " " << mode;
            sound->release();
        }
    }
}

TEST(SoundKitDecode, BankHoldsPcmAndVorbisSubsounds)
{
    BankEntry pcm;
    pcm.name = "click";
    pcm.audio.format = kFormatPCM16;
    pcm.audio.channels = 1;
    pcm.audio.rate = 44100;
    pcm.audio.frames = 2;
    // Two 16-bit samples, low byte first: 0x4000 is 16384 and 0xC000 is -16384.
    pcm.audio.data = { 0x00, 0x40, 0x00, 0xC0 };
    BankEntry vorbis;
    vorbis.name = "music";
    vorbis.compression = 1;
    std::vector<float> tone(2000, 0.25f);
    // A compressed entry carries its stream in a field of its own, while its audio part holds just
    // the description: channels, rate and frames.
    vorbis.vorbis = EncodeVorbis(tone.data(), 2000, 1, 44100, 0.3f);
    vorbis.audio.channels = 1;
    vorbis.audio.rate = 44100;
    vorbis.audio.frames = 2000;
    std::vector<uint8_t> bank = WriteBank({ pcm, vorbis });
    std::vector<BankEntry> back;
    ASSERT_EQ(ReadBank(bank.data(), bank.size(), back), kOK);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].name, "click");
    EXPECT_EQ(back[0].audio.data, pcm.audio.data);
    // The Vorbis bytes come back as they were written; reading a bank does not decode them.
    EXPECT_EQ(back[1].vorbis, vorbis.vorbis);

    System* system = nullptr;
    System_Create(&system);
    system->setOutput(kOutputManual);
    ASSERT_EQ(system->init(8, 0, nullptr), kOK);
    CreateSoundExInfo info;
    info.length = unsigned(bank.size());
    Sound* sound = nullptr;
    ASSERT_EQ(system->createSound(reinterpret_cast<const char*>(bank.data()), kModeOpenMemory | kModeCreateSample, &info, &sound), kOK);
    int count = 0;
    sound->getNumSubSounds(&count);
    EXPECT_EQ(count, 2);
    Sound* sub = nullptr;
    ASSERT_EQ(sound->getSubSound(1, &sub), kOK);
    unsigned length = 0;
    sub->getLength(&length, kTimeUnitPCM);
    EXPECT_EQ(length, 2000u);
    SoundFormat format = kFormatNone;
    sub->getFormat(nullptr, &format, nullptr, nullptr);
    EXPECT_EQ(format, kFormatPCM16); // decompressed on load
    // The subsound is not released separately; the test releases its parent alone.
    sound->release();
    system->release();
}

// A silent Vorbis stream of about `frames` frames, made cheaply: the headers and
// one silent audio packet of a short encoded stream, that packet repeated with
// its granule positions. Silence packs to a few bytes a packet, so a small file
// holds millions of frames.
std::vector<uint8_t> SilentVorbis(int channels, size_t frames, unsigned& framesOut)
{
    std::vector<float> quiet(size_t(8192) * size_t(channels), 0.0f);
    const std::vector<uint8_t> short_ = EncodeVorbis(quiet.data(), 8192, channels, 48000, 0.0f);
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    // libogg lends a buffer to fill and must then be told how many bytes arrived, or pageout would
    // find nothing.
    char* buffer = ogg_sync_buffer(&sync, long(short_.size()));
    std::memcpy(buffer, short_.data(), short_.size());
    ogg_sync_wrote(&sync, long(short_.size()));
    ogg_stream_state in;
    bool started = false;
    std::vector<std::vector<uint8_t>> packets;
    ogg_page page;
    while (ogg_sync_pageout(&sync, &page) == 1)
    {
        // The serial number is known once the first page is out, and the stream state needs it to
        // accept pages, so it is set up here. The flag also tells the clean-up whether there is a
        // state to clear.
        if (!started)
        {
            ogg_stream_init(&in, ogg_page_serialno(&page));
            started = true;
        }
        ogg_stream_pagein(&in, &page);
        ogg_packet packet;
        // Packets are copied because the memory libogg returns is valid just until the stream
        // state takes in more data.
        while (ogg_stream_packetout(&in, &packet) == 1)
            packets.emplace_back(packet.packet, packet.packet + packet.bytes);
    }
    vorbis_info info;
    vorbis_comment comment;
    vorbis_info_init(&info);
    vorbis_comment_init(&comment);
    // The first three packets are the Vorbis headers. They are parsed because a packet's block
    // size can be worked out only with the modes they define.
    for (int i = 0; i < 3 && i < int(packets.size()); ++i)
    {
        ogg_packet header{ packets[size_t(i)].data(), long(packets[size_t(i)].size()), i == 0, 0, 0, i };
        vorbis_synthesis_headerin(&info, &comment, &header);
    }
    // The middle packet of the silence: a long block between long blocks.
    std::vector<uint8_t> silent = packets[packets.size() / 2];
    ogg_packet probe{ silent.data(), long(silent.size()), 0, 0, 0, 0 };
    const long block = vorbis_packet_blocksize(&info, &probe);
    ogg_stream_state out;
    ogg_stream_init(&out, 0x51);
    std::vector<uint8_t> bytes;
    // Collects finished pages using the function it is given: ogg_stream_flush forces out whatever
    // is waiting, ogg_stream_pageout waits for a reasonably full page.
    auto take = [&](int (*next)(ogg_stream_state*, ogg_page*)) {
        while (next(&out, &page) != 0)
        {
            bytes.insert(bytes.end(), page.header, page.header + page.header_len);
            bytes.insert(bytes.end(), page.body, page.body + page.body_len);
        }
    };
    for (int i = 0; i < 3; ++i)
    {
        ogg_packet header{ packets[size_t(i)].data(), long(packets[size_t(i)].size()), i == 0, 0, 0, i };
        ogg_stream_packetin(&out, &header);
    }
    // Vorbis in Ogg needs the audio to start on a fresh page, so the headers are flushed before
    // the first audio packet goes in.
    take(ogg_stream_flush);
    // Neighbouring blocks overlap by half, so each packet after the first yields half a block, and
    // the first yields nothing; hence the extra one. With a block of 2048, 2^23 frames take 8192 +
    // 1 packets. The division rounds down, so 48000 frames give 46 + 1 packets and 47104 frames.
    const size_t count = frames / size_t(block / 2) + 1;
    ogg_int64_t granule = 0;
    for (size_t i = 0; i < count; ++i)
    {
        // The granule position is the count of frames finished so far, so it stays 0 for the first
        // packet, which merely primes the overlap.
        if (i > 0)
            granule += block / 2;
        ogg_packet packet{ silent.data(), long(silent.size()), 0, i + 1 == count, granule, ogg_int64_t(i + 3) };
        ogg_stream_packetin(&out, &packet);
        // Pageout lets many tiny packets share a page. Flushing each time would add a page header
        // per packet and make the file much larger.
        take(ogg_stream_pageout);
    }
    take(ogg_stream_flush);
    // Reports the real length, the last granule position, which may be a little under what was
    // asked for.
    framesOut = unsigned(granule);
    ogg_stream_clear(&out);
    if (started)
        ogg_stream_clear(&in);
    ogg_sync_clear(&sync);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return bytes;
}

// A bank of `count` Vorbis entries over `stream`: each its own copy, or all naming
// the bytes of the first (offsets patched after writing).
std::vector<uint8_t> VorbisBank(const std::vector<uint8_t>& stream, int channels, unsigned claimedFrames, int count, bool shared)
{
    BankEntry e;
    e.compression = 1;
    e.audio.format = kFormatVorbis;
    e.audio.channels = channels;
    e.audio.rate = 48000;
    // The claim is the caller's and need not match the stream, which lets a test write entries
    // that state too few frames or channels.
    e.audio.frames = claimedFrames;
    e.vorbis = stream;
    std::vector<BankEntry> entries;
    for (int i = 0; i < count; ++i)
    {
        e.name = "silence" + std::to_string(i);
        entries.push_back(e);
    }
    std::vector<uint8_t> bank = WriteBank(entries);
    if (!shared)
        return bank;
    // Each header: name length, name, five 32-bit fields, offset, size.
    size_t pos = 12, firstOffset = 0;
    for (int i = 0; i < count; ++i)
    {
        uint32_t nameLength;
        std::memcpy(&nameLength, &bank[pos], 4);
        // Skips to the offset field. For the name "silence0" that is 4 + 8 + 20 = 32 bytes, and
        // the offset and size after it take 16 more.
        pos += 4 + nameLength + 20;
        // The first entry's offset is remembered and written over the others'. Their sizes can
        // stay, since every entry was written with the same stream.
        if (i == 0)
            std::memcpy(&firstOffset, &bank[pos], 8);
        else
            std::memcpy(&bank[pos], &firstOffset, 8);
        pos += 16;
    }
    // Cuts off the later copies that no entry names any more, so the bank is hardly larger than
    // one stream while still listing them all.
    bank.resize(firstOffset + stream.size());
    return bank;
}

long PeakResidentKB()
{
    // This is the process's highest memory use so far, in kilobytes on Linux. It never goes down,
    // so a brief huge allocation still shows after it has been freed.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// A bank may hold no more than its entries honestly can: no bytes named twice,
// no more samples in all than one sound may have, and no entry decoding past what
// it says it holds. Each refusal comes before the decode, in both the mode that
// keeps floats and the one that decompresses on load.
TEST_F(SoundKitTest, BankDecodeIsBoundedByWhatItsEntriesHold)
{
    unsigned longFrames = 0, shortFrames = 0;
    const std::vector<uint8_t> eightMillion = SilentVorbis(8, size_t(8) << 20, longFrames);
    const std::vector<uint8_t> shortStream = SilentVorbis(8, 48000, shortFrames);
    ASSERT_GE(longFrames, 8u << 20);
    ASSERT_LT(eightMillion.size(), 200000u); // a small file...
    struct Case
    {
        const char* what;
        std::vector<uint8_t> bank;
        Result expected;
    };
    const Case cases[] = {
        // ...that four entries sharing it would decode to 2^28 samples.
        { "four entries share one stream", VorbisBank(eightMillion, 8, longFrames, 4, true), kErrFormat },
        { "four copies of the stream, more samples than a sound may have", VorbisBank(eightMillion, 8, longFrames, 4, false), kErrFormat },
        { "an entry that claims fewer frames than its stream holds", VorbisBank(eightMillion, 8, 48000, 1, false), kErrFormat },
        { "an entry that claims fewer channels than its stream has", VorbisBank(shortStream, 1, shortFrames, 1, false), kErrFormat },
        { "two honest entries", VorbisBank(shortStream, 8, shortFrames, 2, false), kOK },
    };
    // Read after the streams and banks are built, so that their own memory is not charged to
    // createSound.
    const long before = PeakResidentKB();
    for (const Case& c : cases)
        for (uint32_t mode : { kModeCreateSample, kModeCreateCompressedSample, kModeCreateStream })
        {
            CreateSoundExInfo info;
            info.length = unsigned(c.bank.size());
            Sound* sound = nullptr;
            EXPECT_EQ(m_System->createSound(reinterpret_cast<const char*>(c.bank.data()), kModeOpenMemory | mode, &info, &sound), c.expected)
                << c.what << " " << mode;
            // A refused bank leaves the pointer null and has nothing more to check. The lines
            // below run for the honest bank.
            if (sound == nullptr)
                continue;
            int count = 0;
            sound->getNumSubSounds(&count);
            EXPECT_EQ(count, 2) << c.what;
            Sound* sub = nullptr;
            ASSERT_EQ(sound->getSubSound(1, &sub), kOK);
            unsigned length = 0;
            sub->getLength(&length, kTimeUnitPCM);
            EXPECT_EQ(length, shortFrames) << c.what;
            SoundFormat format = kFormatNone;
            sub->getFormat(nullptr, &format, nullptr, nullptr);
            // Decompressing on load turns the subsound into 16-bit PCM; the other two modes keep
            // it as Vorbis.
            EXPECT_EQ(format, mode == kModeCreateSample ? kFormatPCM16 : kFormatVorbis) << c.what;
            sound->release();
        }
    // Decoding any of the refused banks would have taken a gigabyte and more.
    EXPECT_LT(PeakResidentKB() - before, 256L * 1024);
}

// A compressed sample or stream keeps its file's bytes and decodes as it plays: a
// long file costs its own size, not its decoded one, when it is made; and what
// is read in order, after a jump either way and played through the mixer is what
// a whole decode gives. Decompressed on load, the same small file of silence
// that claims millions of frames is refused: more samples than its bytes carry.
TEST_F(SoundKitTest, CompressedSoundsDecodeAsTheyPlay)
{
    unsigned longFrames = 0;
    const std::vector<uint8_t> eightMillion = SilentVorbis(8, size_t(8) << 20, longFrames);
    const unsigned toneFrames = 30000;
    std::vector<float> tone(size_t(toneFrames) * 2);
    for (unsigned i = 0; i < toneFrames; ++i)
    {
        // The two channels carry different tones, so swapped or mixed-up channels cannot pass for
        // correct ones.
        tone[size_t(i) * 2] = 0.4f * float(std::sin(double(i) * 0.03));
        tone[size_t(i) * 2 + 1] = 0.3f * float(std::sin(double(i) * 0.011 + 1.0));
    }
    const std::vector<uint8_t> ogg = EncodeVorbis(tone.data(), toneFrames, 2, 48000, 0.4f);
    DecodedAudio whole;
    ASSERT_EQ(DecodeVorbis(ogg.data(), ogg.size(), whole), kOK);
    ASSERT_EQ(whole.frames, toneFrames);
    // Adds up the bytes held under both kinds of memory, so the limit below applies the same way
    // to a compressed sample and to a stream.
    auto held = [] { return Memory_GetTypeBytes(kMemorySampleData) + Memory_GetTypeBytes(kMemoryStreamDecode); };
    auto create = [&](const std::vector<uint8_t>& bytes, uint32_t mode) {
        CreateSoundExInfo info;
        info.length = unsigned(bytes.size());
        Sound* sound = nullptr;
        EXPECT_EQ(m_System->createSound(reinterpret_cast<const char*>(bytes.data()), kModeOpenMemory | kMode2D | mode, &info, &sound), kOK);
        return sound;
    };
    {
        CreateSoundExInfo info;
        info.length = unsigned(eightMillion.size());
        Sound* whole8 = nullptr;
        EXPECT_EQ(m_System->createSound(reinterpret_cast<const char*>(eightMillion.data()), kModeOpenMemory | kModeCreateSample, &info, &whole8),
            kErrFormat);
        EXPECT_EQ(whole8, nullptr);
    }
    for (uint32_t mode : { kModeCreateCompressedSample, kModeCreateStream })
    {
        // Taken just before creation, so the difference is the cost of this one sound. The limit
        // is the file's size plus 1 MiB, against 256 MiB if all its floats were kept.
        const size_t before = held();
        Sound* big = create(eightMillion, mode);
        ASSERT_NE(big, nullptr);
        unsigned length = 0;
        big->getLength(&length, kTimeUnitPCM);
        EXPECT_EQ(length, longFrames);
        // Decoded whole, it would hold 2^26 floats.
        EXPECT_LT(held() - before, eightMillion.size() + (size_t(1) << 20)) << mode;
        big->release();

        Sound* sound = create(ogg, mode);
        ASSERT_NE(sound, nullptr);
        // The order of reads matters: a long run from the start, then a jump ahead, the very last
        // frame, far back, the first frame again, and a short step back from 25000 to 24990. Each
        // one must give what the whole decode gave, so moving the decoder must leave no trace.
        std::vector<unsigned> reads;
        for (unsigned f = 0; f < 9000; ++f)
            reads.push_back(f);
        for (unsigned f : { 20000u, 20001u, 29999u, 100u, 101u, 15000u, 0u, 25000u, 24990u })
            reads.push_back(f);
        for (unsigned f : reads)
            for (int c = 0; c < 2; ++c)
                ASSERT_NEAR(sound->SampleAt(f, c), whole.floats[size_t(f) * 2 + c], 1e-4) << mode << " frame " << f << " channel " << c;
        // Frame 30000 is the first past the end, and reading there gives silence.
        EXPECT_EQ(sound->SampleAt(toneFrames, 0), 0.0f);

        // Through the mixer, from a position past the first pages, against the
        // same frames as PCM.
        CreateSoundExInfo raw;
        raw.length = unsigned(whole.floats.size() * sizeof(float));
        raw.numChannels = 2;
        raw.defaultFrequency = 48000;
        raw.format = kFormatPCMFloat;
        Sound* pcm = nullptr;
        ASSERT_EQ(m_System->createSound(reinterpret_cast<const char*>(whole.floats.data()), kModeOpenMemory | kModeOpenRaw | kMode2D, &raw, &pcm), kOK);
        std::vector<float> mixed[2];
        Sound* played[2] = { sound, pcm };
        // Both sounds are played one after the other through the same steps, and each is stopped
        // before the next begins, so neither recording contains the other.
        for (int i = 0; i < 2; ++i)
        {
            Channel* channel = nullptr;
            ASSERT_EQ(m_System->playSound(-1, played[i], true, &channel), kOK);
            channel->setPosition(12345, kTimeUnitPCM);
            channel->setPaused(false);
            mixed[i] = Mix(8);
            channel->stop();
        }
        ASSERT_EQ(mixed[0].size(), mixed[1].size());
        // Makes sure the reference is audible; two silent recordings would match and prove
        // nothing.
        EXPECT_GT(*std::max_element(mixed[1].begin(), mixed[1].end()), 0.1f);
        for (size_t i = 0; i < mixed[0].size(); ++i)
            ASSERT_NEAR(mixed[0][i], mixed[1][i], 1e-4) << mode << " at " << i;
        pcm->release();
        sound->release();
    }
}

// Damaged files end in an error or a sound, never a crash or a huge allocation.
TEST(SoundKitDecode, RandomDamageToWavOggAndBank)
{
    DecodedAudio wav;
    wav.format = kFormatPCM16;
    wav.channels = 2;
    wav.rate = 48000;
    wav.frames = 64;
    wav.data.assign(64 * 4, 7);
    std::vector<float> tone(3000, 0.1f);
    BankEntry entry;
    entry.name = "a";
    entry.audio = wav;
    BankEntry compressed;
    compressed.name = "b";
    compressed.compression = 1;
    compressed.vorbis = EncodeVorbis(tone.data(), 3000, 1, 48000, 0.2f);
    compressed.audio.channels = 1;
    compressed.audio.rate = 48000;
    std::vector<std::vector<uint8_t>> seeds = {
        WriteWav(wav), EncodeVorbis(tone.data(), 3000, 1, 48000, 0.2f), WriteBank({ entry, compressed }) };
    // A fixed seed gives the same damage on each run, so a failure can be repeated.
    std::mt19937 rng(42);
    for (size_t s = 0; s < seeds.size(); ++s)
        for (int round = 0; round < 300; ++round)
        {
            std::vector<uint8_t> bytes = seeds[s];
            // Each seed gets 100 rounds of each kind of damage: cut short, possibly down to
            // nothing; four single bits flipped; or four bytes in a row set to 0xff. The last kind
            // turns a 32-bit size or count it lands on into the largest possible value.
            int kind = round % 3;
            if (kind == 0)
                bytes.resize(rng() % bytes.size());
            else if (kind == 1)
                for (int flips = 0; flips < 4; ++flips)
                    bytes[rng() % bytes.size()] ^= uint8_t(1u << (rng() % 8));
            else
            {
                // Keeps the start at least eight bytes before the end, and falls back to offset 0
                // for very short data, where the modulus would otherwise be zero or wrap round.
                size_t at = rng() % (bytes.size() > 8 ? bytes.size() - 8 : 1);
                for (int i = 0; i < 4 && at + i < bytes.size(); ++i)
                    bytes[at + i] = 0xff;
            }
            // Results are ignored because a damaged file may still decode. The test fails by
            // crashing or running out of memory, not by an assertion.
            DecodedAudio out;
            std::vector<BankEntry> entries;
            if (s == 0)
                (void)DecodeWav(bytes.data(), bytes.size(), out);
            else if (s == 1)
                (void)DecodeVorbis(bytes.data(), bytes.size(), out);
            else if (ReadBank(bytes.data(), bytes.size(), entries) == kOK)
                for (auto& e : entries)
                    if (e.compression == 1)
                        (void)DecodeVorbis(e.vorbis.data(), e.vorbis.size(), out);
        }
}

TEST(SoundKitOutputs, DiskWriterWritesWhatWasMixed)
{
    std::string path = ::testing::TempDir() + "soundkit_writer.wav";
    System* system = nullptr;
    System_Create(&system);
    system->setOutput(kOutputWavWriter);
    system->SetWavPath(path);
    // With real time off the writer does not follow the clock, and the file is expected to hold
    // just the blocks asked for below.
    system->SetWavRealtime(false);
    system->setDSPBufferSize(512, 2);
    ASSERT_EQ(system->init(8, 0, nullptr), kOK);
    // 2048 frames outlast the three blocks of 512, so the sound does not end within the recording.
    std::vector<float> ones(2048, 0.5f);
    CreateSoundExInfo info;
    info.length = unsigned(ones.size() * 4);
    info.numChannels = 1;
    info.defaultFrequency = 48000;
    info.format = kFormatPCMFloat;
    Sound* sound = nullptr;
    system->createSound(reinterpret_cast<const char*>(ones.data()), kModeOpenMemory | kModeOpenRaw, &info, &sound);
    Channel* channel = nullptr;
    system->playSound(-1, sound, false, &channel);
    channel->setPan(1.0f);
    ASSERT_EQ(system->mixBlocks(3), kOK);
    // The system is released before the file is opened, so the writer has finished with it. The
    // three blocks then read back as 1536 frames.
    system->release();

    std::vector<uint8_t> bytes;
    FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    uint8_t buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof(buffer), f)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + n);
    std::fclose(f);
    DecodedAudio audio;
    ASSERT_EQ(DecodeWav(bytes.data(), bytes.size(), audio), kOK);
    ASSERT_EQ(audio.frames, 1536u);
    ASSERT_EQ(audio.channels, 2);
    int16_t left, right;
    // In 16-bit stereo the first frame is bytes 0 and 1 for the left and 2 and 3 for the right.
    std::memcpy(&left, &audio.data[0], 2);
    std::memcpy(&right, &audio.data[2], 2);
    EXPECT_EQ(left, 0);
    // Panned hard right, 0.5 becomes 0.5 * 32768 = 16384, with one step allowed for scaling and
    // rounding.
    EXPECT_NEAR(right, 16384, 1);
}

TEST(SoundKitOutputs, NoSoundOutputRunsTheClockFromItsThread)
{
    System* system = nullptr;
    System_Create(&system);
    system->setOutput(kOutputNoSound);
    ASSERT_EQ(system->init(8, 0, nullptr), kOK);
    // Nothing in this test mixes, so the clock can move only if the output's own thread does the
    // work. The wait ends at the first movement and gives up after about 200 * 5 ms, one second.
    for (int i = 0; i < 200 && system->Clock() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GT(system->Clock(), 0u);
    system->release();
}

TEST_F(SoundKitTest, NonBlockingLoadBecomesReady)
{
    DecodedAudio audio;
    audio.format = kFormatPCM16;
    audio.channels = 1;
    audio.rate = 48000;
    audio.frames = 480;
    // 480 mono frames of 16 bits are 960 bytes.
    audio.data.assign(960, 0x10);
    std::vector<uint8_t> file = WriteWav(audio);
    std::string path = ::testing::TempDir() + "soundkit_nonblocking.wav";
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(file.data(), 1, file.size(), f);
    std::fclose(f);

    Sound* sound = nullptr;
    ASSERT_EQ(m_System->createSound(path.c_str(), kModeNonBlocking | kModeCreateSample, nullptr, &sound), kOK);
    OpenState state = kOpenStateLoading;
    // Polls because the load finishes at its own pace; createSound returned before the state was
    // known. It gives up after about two seconds, so a stuck load fails the test instead of
    // hanging it.
    for (int i = 0; i < 400 && state == kOpenStateLoading; ++i)
    {
        sound->getOpenState(&state, nullptr, nullptr);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(state, kOpenStateReady);
    unsigned length = 0;
    EXPECT_EQ(sound->getLength(&length, kTimeUnitPCM), kOK);
    EXPECT_EQ(length, 480u);
    Channel* channel = nullptr;
    EXPECT_EQ(m_System->playSound(-1, sound, false, &channel), kOK);

    // A missing file ends in the error state, and a second load is left to close.
    Sound* missing = nullptr;
    // Creating the sound succeeds although the file does not exist: a non-blocking open reports
    // its failure through the open state.
    ASSERT_EQ(m_System->createSound((path + ".none").c_str(), kModeNonBlocking, nullptr, &missing), kOK);
    Sound* pending = nullptr;
    ASSERT_EQ(m_System->createSound(path.c_str(), kModeNonBlocking, nullptr, &pending), kOK);
    for (int i = 0; i < 400; ++i)
    {
        // Both calls write the same variable, so the loop's decision rests on the second one, the
        // missing file.
        sound->getOpenState(&state, nullptr, nullptr);
        missing->getOpenState(&state, nullptr, nullptr);
        if (state != kOpenStateLoading)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(state, kOpenStateError);
    // Playing a sound whose load failed answers with an error of its own, unlike one still
    // loading, which answers kErrNotReady.
    EXPECT_EQ(m_System->playSound(-1, missing, false, &channel), kErrFormat);
    // The loaded and pending sounds are left to TearDown, where releasing the system has to cope
    // with a load that may still be running.
    missing->release();
}

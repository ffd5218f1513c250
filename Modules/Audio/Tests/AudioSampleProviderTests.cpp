// Sample providers: the registry, the producer's ring and the consumer's
// fades, gaps, skips and rates, and the channel that plays a provider.
#include "Modules/Audio/Public/AudioSampleProvider.h"
#include "Modules/Audio/Tests/AudioSceneTest.h"

#include <cmath>
#include <thread>

using audiotest::CountLogged;

namespace
{
struct Provider
{
    explicit Provider(uint16_t channels, uint32_t rate = 1000) : id(AudioSampleProvider::Create(channels, rate)), p(AudioSampleProvider::Acquire(id)) {}
    ~Provider()
    {
        p->Release();
        AudioSampleProvider::Destroy(id);
    }
    AudioSampleProvider* operator->() const { return p; }
    uint32_t Push(uint32_t frames, float value)
    {
        std::vector<float> samples(size_t(frames) * p->GetChannelCount(), value);
        return p->PushSampleFrames(samples.data(), frames);
    }
    std::vector<float> Pull(size_t frames, uint32_t* produced = nullptr)
    {
        std::vector<float> out(frames * p->GetChannelCount(), -9.0f);
        const uint32_t n = p->PullSampleFrames(out.data(), out.size());
        if (produced)
            *produced = n;
        return out;
    }
    uint32_t id;
    AudioSampleProvider* p;
};

float FadeTableAt(int k) { return k >= 64 ? 1.0f : 0.5f - 0.5f * std::cos(float(k) * 0.049087387f); }

class AudioSampleProviderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        audiotest::ClearLog();
        SetConsoleHook(audiotest::CaptureConsole);
    }
    void TearDown() override { SetConsoleHook(nullptr); }
};
} // namespace

TEST_F(AudioSampleProviderTest, TheRegistryNamesProvidersAndSkipsZero)
{
    AudioSampleProvider::SetIdCounterForTests(0xFFFFFFFEu);
    const uint32_t last = AudioSampleProvider::Create(1, 100);
    const uint32_t wrapped = AudioSampleProvider::Create(1, 100);
    EXPECT_EQ(last, 0xFFFFFFFFu);
    EXPECT_EQ(wrapped, 1u);
    EXPECT_TRUE(AudioSampleProvider::Has(wrapped));
    AudioSampleProvider* held = AudioSampleProvider::Acquire(wrapped);
    ASSERT_NE(held, nullptr);
    EXPECT_TRUE(AudioSampleProvider::Destroy(wrapped));
    EXPECT_FALSE(AudioSampleProvider::Destroy(wrapped));
    EXPECT_FALSE(AudioSampleProvider::Has(wrapped));
    EXPECT_EQ(held->GetId(), wrapped); // still alive through its reference
    held->Release();
    EXPECT_TRUE(AudioSampleProvider::Destroy(last));
    EXPECT_EQ(AudioSampleProvider::Acquire(12345678), nullptr);
}

TEST_F(AudioSampleProviderTest, PushesFillTheRingAndDropWhatDoesNotFit)
{
    Provider stereo(2, 1000); // 1,000 frames of room
    struct Notified { uint32_t calls = 0, count = 0; } notified;
    stereo->m_FramesAvailable = { [](void* data, uint32_t, uint32_t count) {
                                     auto* n = static_cast<Notified*>(data);
                                     ++n->calls;
                                     n->count = count;
                                 },
        &notified };
    EXPECT_EQ(stereo.Push(600, 0.1f), 600u);
    EXPECT_EQ(notified.calls, 0u);
    EXPECT_EQ(stereo->FreeFrameCount(), 400u);
    EXPECT_EQ(stereo.Push(400, 0.1f), 400u); // exactly the free frames: full, no overflow
    EXPECT_EQ(notified.calls, 1u);           // threshold 0: due when the ring fills
    EXPECT_EQ(notified.count, 1000u);
    EXPECT_EQ(CountLogged("buffer overflow"), 0);
    EXPECT_EQ(stereo.Push(1, 0.1f), 0u);
    EXPECT_EQ(CountLogged("AudioSampleProvider buffer overflow. 1 sample frames discarded."), 1);

    Provider empty(0);
    EXPECT_EQ(empty.Push(10, 1.0f), 0u);
    EXPECT_EQ(empty->FreeFrameCount(), 0u);
    Provider off(1);
    off->SetEnabled(false);
    EXPECT_EQ(off.Push(10, 1.0f), 0u);
    off->SetRateFactor(-1.0f);
    off->SetRateFactor(NAN);
    EXPECT_EQ(off->GetRateFactor(), 1.0f);
}

TEST_F(AudioSampleProviderTest, AudioStartsAfterASilentGapAndFadesInAndOut)
{
    Provider mono(1, 1000);
    mono.Push(256, 0.5f);
    uint32_t produced = 0;
    std::vector<float> out = mono.Pull(256, &produced);
    EXPECT_EQ(produced, 256u);
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(out[size_t(i)], 0.0f) << i; // the gap
    EXPECT_NEAR(out[64], 0.5f * FadeTableAt(1), 1e-6f); // the fade-in's first step
    EXPECT_NEAR(out[127], 0.5f, 1e-6f);
    EXPECT_EQ(out[200], 0.5f);
    EXPECT_FALSE(mono->IsFadedOut());
    EXPECT_EQ(mono->BufferedFrameCount(), 64u); // the gap consumed nothing

    // A pull that empties the ring fades its last 64 frames out...
    out = mono.Pull(64, &produced);
    EXPECT_EQ(produced, 64u);
    EXPECT_NEAR(out[0], 0.5f * FadeTableAt(63), 1e-6f);
    EXPECT_EQ(out[63], 0.0f);
    EXPECT_TRUE(mono->IsFadedOut());
    // ...and an empty ring without padding gives nothing and leaves the block alone.
    out = mono.Pull(16, &produced);
    EXPECT_EQ(produced, 0u);
    EXPECT_EQ(out[0], -9.0f);
    // The next audio starts with the gap again.
    mono.Push(200, 0.25f);
    out = mono.Pull(100, &produced);
    EXPECT_EQ(out[63], 0.0f);
    EXPECT_GT(out[99], 0.0f);
}

TEST_F(AudioSampleProviderTest, SmallBlocksInactiveProvidersSkipsAndRates)
{
    // A block shorter than the gap is all gap: nothing written past it, nothing consumed.
    Provider small(2, 1000);
    small.Push(100, 0.5f);
    uint32_t produced = 0;
    std::vector<float> out = small.Pull(32, &produced);
    EXPECT_EQ(produced, 32u);
    EXPECT_EQ(out, std::vector<float>(64, 0.0f));
    EXPECT_EQ(small->BufferedFrameCount(), 100u);

    // Inactive with padding: a full silent block.
    small->SetPadWithSilence(true);
    small->SetActive(false);
    out = small.Pull(128, &produced);
    EXPECT_EQ(produced, 128u);
    EXPECT_EQ(out, std::vector<float>(256, 0.0f));
    EXPECT_TRUE(small->IsFadedOut());

    // A skip of 1,000 frames while playing: 64 frames fade out, 936 are dropped.
    Provider skipping(1, 4000);
    skipping.Push(3000, 0.5f);
    skipping.Pull(200); // playing, not faded out
    skipping->SkipFrames(1000);
    out = skipping.Pull(200, &produced);
    EXPECT_EQ(produced, 200u);
    EXPECT_NEAR(out[0], 0.5f * FadeTableAt(63), 1e-6f);
    EXPECT_EQ(out[63], 0.0f);
    EXPECT_EQ(skipping->GetPendingSkip(), 0);
    EXPECT_NEAR(out[64], 0.5f * FadeTableAt(1), 1e-6f); // then the rest fades in, no gap
    EXPECT_EQ(skipping->BufferedFrameCount(), 3000u - 136u - 1000u - 136u); // the first gap consumed nothing

    struct RateCase { float rate; uint32_t consumed; } rates[] = { { 0.0f, 0 }, { 2.0f, 800 }, { 0.5f, 200 } };
    for (const RateCase& c : rates)
    {
        Provider rated(1, 4000);
        rated->SetPadWithSilence(true);
        rated.Push(2000, 0.5f);
        rated.Pull(400); // past the gap and the fade-in
        const uint32_t before = rated->BufferedFrameCount();
        rated->SetRateFactor(c.rate);
        out = rated.Pull(400, &produced);
        EXPECT_EQ(produced, 400u) << c.rate;
        EXPECT_EQ(before - rated->BufferedFrameCount(), c.consumed) << c.rate;
        for (float v : out)
            ASSERT_LE(std::fabs(v), 0.5f + 1e-5f) << c.rate;
        if (c.rate > 0)
        {
            EXPECT_NEAR(out[200], 0.5f, 1e-5f) << c.rate; // a constant stays constant through the splices
        }
    }
}

TEST_F(AudioSampleProviderTest, ProducerAndConsumerThreadsShareTheRing)
{
    Provider stereo(2, 2000);
    stereo->SetPadWithSilence(true);
    std::atomic<bool> done{ false };
    uint64_t pushed = 0;
    std::thread producer([&] {
        std::vector<float> block(200, 0.5f);
        for (int i = 0; i < 200; ++i)
        {
            while (stereo->FreeFrameCount() < 100)
                std::this_thread::yield();
            pushed += stereo->PushSampleFrames(block.data(), 100);
        }
        done = true;
    });
    std::vector<float> out(256);
    bool bounded = true;
    while (!done || stereo->BufferedFrameCount() > 0)
    {
        stereo->PullSampleFrames(out.data(), out.size());
        for (float v : out)
            bounded = bounded && std::fabs(v) <= 0.5f + 1e-5f;
    }
    producer.join();
    EXPECT_TRUE(bounded);
    EXPECT_EQ(pushed, 20000u);
}

TEST_F(AudioSampleProviderTest, AChannelPlaysItsProviderThroughTheKit)
{
    setenv("SEDGE_AUDIO_OUTPUT", "manual", 1);
    auto manager = std::make_unique<AudioManager>();
    SetAudioManager(manager.get());
    ASSERT_TRUE(manager->InitFMOD(SoundKit::kOutputAutoDetect));
    EXPECT_EQ(CreateProviderChannel(987654), nullptr);

    Provider mono(1, 48000);
    AudioSampleProviderChannel* channel = CreateProviderChannel(mono.id);
    ASSERT_NE(channel, nullptr);
    const SoundChannel& sound = GetProviderSoundChannel(channel);
    ASSERT_TRUE(sound.IsValid());
    // Nothing buffered: the unit plays silence, it does not stop.
    manager->GetFMODSystem()->mixBlocks(2);
    manager->Update();
    EXPECT_TRUE(sound.IsValid());
    mono.Push(4096, 0.5f);
    manager->GetFMODSystem()->mixBlocks(2);
    // Two blocks pulled on the mixer's side, the first after the 64-frame gap.
    EXPECT_EQ(mono->BufferedFrameCount(), 4096u - (2u * unsigned(manager->GetDSPBufferSize()) - 64u));
    SetProviderChannelVolume(channel, 1.5f);
    EXPECT_EQ(sound->m_SourceVolume, 1.0f);
    SetProviderChannelVolume(channel, -0.5f);
    EXPECT_EQ(sound->m_SourceVolume, 0.0f);
    DestroyProviderChannel(channel);
    manager.reset();
    SetAudioManager(nullptr);
    unsetenv("SEDGE_AUDIO_OUTPUT");
}

// The mixer runtime over the kit's manual pump: group levels, a send feeding a
// receive, snapshots and exposed parameters heard in the mixed output; the
// wet and dry paths of effects; mute and solo; suspension of an idle mixer;
// and the baked constant's reader against broken and damaged blocks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <atomic>
#include <chrono>
#include <random>
#include <thread>

#include "Modules/Audio/Public/AudioManager.h"
#include "Modules/Audio/Public/AudioMixerRuntime.h"
#include "Modules/Audio/Tests/AudioTestLog.h"
#include "Runtime/Logging/LogAssert.h"

using namespace SoundKit;
using audiotest::CaptureConsole;

namespace
{
enum Parameter
{
    kMasterVolume, kMasterPitch, kAVolume, kAPitch, kBVolume, kBPitch, kSendLevel, kFilterWet, kFilterCutoff, kSecondWet, kParameterCount
};

std::array<uint32_t, 4> Id(uint32_t n) { return { n, 0xA0D10u, 0, n * 7u }; }

// Master with groups A and B below it; A sends (pre-fader) into a receive on B.
AudioMixerConstant MakeConstant()
{
    AudioMixerConstant c;
    auto group = [&](int32_t parent, uint32_t volume, const char* name, uint32_t id) {
        AudioMixerConstant::Group g;
        g.parent = parent;
        g.volumeParameter = volume;
        g.pitchParameter = volume + 1;
        g.identifier = Id(id);
        g.name = name;
        c.groups.push_back(g);
    };
    group(-1, kMasterVolume, "Master", 1);
    group(0, kAVolume, "A", 2);
    group(0, kBVolume, "B", 3);
    AudioMixerConstant::Effect receive;
    receive.type = kMixerTypeReceive;
    receive.group = 2;
    AudioMixerConstant::Effect send;
    send.type = kMixerTypeSend;
    send.group = 1;
    send.sendTarget = 0;
    send.wetParameter = kSendLevel;
    c.effects = { receive, send };
    c.sideChainBufferCount = 1;
    AudioMixerConstant::Snapshot first;
    first.values = { 0, 1, 0, 1, 0, 1, -80, -80, 1000, -80 };
    AudioMixerConstant::Snapshot quieter = first;
    quieter.values[kAVolume] = -6;
    c.snapshots = { first, quieter };
    c.exposedParameters = { kSendLevel };
    return c;
}

class AudioMixerRuntimeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setenv("SEDGE_AUDIO_OUTPUT", "manual", 1);
        audiotest::ClearLog();
        SetConsoleHook(CaptureConsole);
        m_Manager = std::make_unique<AudioManager>();
        SetAudioManager(m_Manager.get());
        m_Manager->GetSettings().sampleRate = 48000;
        m_Manager->AwakeFromLoad();
        ASSERT_NE(m_Manager->GetFMODSystem(), nullptr);
        m_System = m_Manager->GetFMODSystem();
        unsigned length = 0;
        m_System->getDSPBufferSize(&length, nullptr);
        m_System->getSoftwareFormat(nullptr, nullptr, &m_Channels, nullptr, nullptr, nullptr);
        m_Block.assign(size_t(length) * size_t(m_Channels), 0.0f);
    }
    void TearDown() override
    {
        if (m_Channel)
            m_Channel->stop();
        if (m_Sound)
            m_Sound->release();
        m_Mixer.reset();
        m_Manager.reset();
        SetAudioManager(nullptr);
        SetConsoleHook(nullptr);
        unsetenv("SEDGE_AUDIO_OUTPUT");
    }

    AudioMixer& Make(AudioMixerConstant constant, bool suspend = false)
    {
        m_Mixer = std::make_unique<AudioMixer>(std::move(constant), "TestMixer");
        m_Mixer->SetSuspension(suspend, -60.0f);
        EXPECT_TRUE(m_Mixer->EnsureMixerRuntime());
        return *m_Mixer;
    }

    // A looping constant 0.25 into the group's channel group.
    void PlayInto(ChannelGroup* group)
    {
        static const std::vector<float> data(256, 0.25f);
        CreateSoundExInfo info;
        info.length = unsigned(data.size() * sizeof(float));
        info.numChannels = 1;
        info.defaultFrequency = 48000;
        info.format = kFormatPCMFloat;
        ASSERT_EQ(m_System->createSound(reinterpret_cast<const char*>(data.data()), kModeOpenMemory | kModeOpenRaw | kModeLoopNormal | kMode2D,
                      &info, &m_Sound), kOK);
        ASSERT_EQ(m_System->playSound(-1, m_Sound, true, &m_Channel), kOK);
        ASSERT_EQ(m_Channel->setChannelGroup(group), kOK);
        ASSERT_EQ(m_Channel->setPaused(false), kOK);
    }

    // The left output after a few blocks, once ramps have settled.
    float Settled()
    {
        for (int i = 0; i < 4; ++i)
            m_System->MixBlock(m_Block.data());
        return m_Block[m_Block.size() - size_t(m_Channels)];
    }

    std::unique_ptr<AudioManager> m_Manager;
    SoundKit::System* m_System = nullptr;
    int m_Channels = 2;
    std::vector<float> m_Block;
    std::unique_ptr<AudioMixer> m_Mixer;
    Sound* m_Sound = nullptr;
    Channel* m_Channel = nullptr;
};
} // namespace

TEST(AudioMixerTransition, TypesMoveAsTheirCurves)
{
    struct Case { uint32_t type; float t; float expected; } cases[] = {
        { 0, 0.25f, 2.5f }, { 1, 0.5f, 5.0f }, { 1, 0.25f, 10 * (3 * 0.0625f - 2 * 0.015625f) }, { 2, 0.5f, 2.5f },
        { 3, 0.25f, 5.0f }, { 4, 0.0f, 0.0f }, { 4, 1e-6f, 10.0f }, { 5, 0.99f, 0.0f }, { 5, 1.0f, 10.0f }, { 9, 0.5f, 0.0f },
    };
    for (const Case& c : cases)
        EXPECT_NEAR(TransitionValue(c.type, 0.0f, 10.0f, c.t), c.expected, 1e-5f) << "type " << c.type << " at " << c.t;
    EXPECT_EQ(TransitionValue(9, 3.0f, 3.0f, 0.5f), 3.0f); // equal ends are copied whatever the type
}

TEST(AudioMixerMuteSolo, SoloSilencesEveryGroupOutsideItsBranch)
{
    AudioMixerConstant c = MakeConstant();
    AudioMixerConstant::Group below = c.groups[1];
    below.parent = 1; // "A1" below A
    below.name = "A1";
    c.groups.push_back(below);
    struct Case { const char* what; std::vector<std::pair<size_t, char>> flags; std::vector<bool> muted; } cases[] = {
        { "nothing set", {}, { false, false, false, false } },
        { "A muted takes A1 along", { { 1, 'm' } }, { false, true, false, true } },
        { "A1 soloed: its ancestors and B muted", { { 3, 's' } }, { true, true, true, false } },
        { "solo wins over mute", { { 3, 's' }, { 3, 'm' } }, { true, true, true, false } },
        { "A soloed keeps A1", { { 1, 's' } }, { true, false, true, false } },
    };
    for (const Case& k : cases)
    {
        AudioMixerConstant copy = c;
        for (auto [g, f] : k.flags)
            (f == 's' ? copy.groups[g].solo : copy.groups[g].mute) = true;
        EXPECT_EQ(ComputeMutedGroups(copy), k.muted) << k.what;
    }
}

TEST_F(AudioMixerRuntimeTest, GroupLevelsSendsSnapshotsAndExposedParametersReachTheOutput)
{
    AudioMixer& mixer = Make(MakeConstant());
    ChannelGroup* a = mixer.GetMixerGroupChannelGroup(Id(2));
    ASSERT_NE(a, nullptr);
    PlayInto(a);
    mixer.UpdateMixer(0.0f);
    const float dry = Settled();
    ASSERT_GT(dry, 0.05f);

    // The send at 0 dB doubles what reaches the master: A itself and B's receive.
    ASSERT_TRUE(mixer.SetExposedParameter(0, 0.0f));
    mixer.UpdateMixer(0.016f);
    EXPECT_NEAR(Settled() / dry, 2.0f, 0.01f);

    // A at -6 dB in the second snapshot, applied at once by a 0 s transition;
    // the send taps A before its fader.
    ASSERT_TRUE(mixer.TransitionToSnapshot(1, 0.0f));
    mixer.UpdateMixer(0.016f);
    float value = 0;
    ASSERT_TRUE(mixer.GetParameterValue(kAVolume, value));
    EXPECT_EQ(value, -6.0f);
    EXPECT_NEAR(Settled() / dry, 1.0f + 0.501f, 0.01f);

    // Cleared, the exposed parameter goes back to the snapshot's silent send.
    ASSERT_TRUE(mixer.ClearExposedParameter(0));
    mixer.UpdateMixer(0.016f);
    EXPECT_NEAR(Settled() / dry, 0.501f, 0.01f);

    // A 1 s transition back is half way after half a second (linear by default).
    ASSERT_TRUE(mixer.TransitionToSnapshot(0, 1.0f));
    mixer.UpdateMixer(0.5f);
    ASSERT_TRUE(mixer.GetParameterValue(kAVolume, value));
    EXPECT_NEAR(value, -3.0f, 1e-5f);
    EXPECT_FALSE(mixer.TransitionToSnapshot(2, 0.0f));
    EXPECT_FALSE(mixer.SetExposedParameter(1, 0.0f));
    EXPECT_FALSE(audiotest::Logged("error"));
}

TEST_F(AudioMixerRuntimeTest, WetLevelsSplitTheEffectAndItsDryPathWithALinearDryGain)
{
    AudioMixerConstant c = MakeConstant();
    AudioMixerConstant::Effect filter;
    filter.type = kDSPTypeLowPass;
    filter.group = 1;
    filter.wetParameter = kFilterWet;
    filter.parameters = { kFilterCutoff };
    AudioMixerConstant::Effect second = filter;
    second.group = 2;
    second.wetParameter = kSecondWet;
    second.dryGainEffect = 2; // the first filter's level scales this one's dry path
    c.effects.push_back(filter);
    c.effects.push_back(second);
    struct Case { float firstWet, secondWet; float wetMix, dryMix, otherDryMix; bool bypassed; } cases[] = {
        { -80, -80, 0.0f, 1.0f, 0.0f, true },        // silent wet: the effect is bypassed, the dry path carries all
        { 0, -6, 1.0f, 0.0f, 1.0f - 0.501f, false }, // the other's dry path takes the first's linear level 1
        { -6, 0, 0.501f, 0.499f, 0.0f, false },
    };
    for (const Case& k : cases)
    {
        c.snapshots[0].values[kFilterWet] = k.firstWet;
        c.snapshots[0].values[kSecondWet] = k.secondWet;
        AudioMixer& mixer = Make(c);
        AudioMixerRuntime& rt = *mixer.GetRuntime();
        AudioMixerEffectState& first = rt.effects[2];
        AudioMixerEffectState& other = rt.effects[3];
        ASSERT_NE(first.wet, nullptr);
        ASSERT_NE(first.dry, nullptr);
        ASSERT_NE(other.dry, nullptr);
        float wet = -1, dryMix = -1, otherDry = -1;
        first.wet->getMix(&wet);
        first.dry->getMix(&dryMix);
        other.dry->getMix(&otherDry);
        bool bypass = false;
        first.unit->getBypass(&bypass);
        EXPECT_NEAR(wet, k.wetMix, 0.002f) << k.firstWet;
        EXPECT_NEAR(dryMix, k.dryMix, 0.002f) << k.firstWet;
        EXPECT_NEAR(otherDry, k.otherDryMix, 0.002f) << k.firstWet << " / " << k.secondWet;
        EXPECT_EQ(bypass, k.bypassed) << k.firstWet;
    }
}

TEST_F(AudioMixerRuntimeTest, MutedGroupsRouteIntoTheMuteGroupAndAnIdleMixerSuspends)
{
    AudioMixerConstant c = MakeConstant();
    c.groups[1].solo = true;
    AudioMixer& mixer = Make(c, true);
    AudioMixerRuntime& rt = *mixer.GetRuntime();
    EXPECT_EQ(mixer.GetMixerGroupChannelGroup(Id(3)), rt.muteGroup);
    EXPECT_EQ(mixer.GetMixerGroupChannelGroup(Id(1)), rt.muteGroup);
    EXPECT_EQ(mixer.GetMixerGroupChannelGroup(Id(2)), rt.groups[1].channelGroup);
    EXPECT_EQ(mixer.GetMixerGroupChannelGroup(Id(99)), nullptr);

    // Nothing playing: the master's head unit stops being pulled.
    DSP* head = nullptr;
    ASSERT_EQ(rt.groups[0].channelGroup->getDSPHead(&head), kOK);
    mixer.UpdateMixer(0.016f);
    bool active = true;
    head->getActive(&active);
    EXPECT_FALSE(active);

    // A channel wakes it; while it plays, suspension is held off a second.
    PlayInto(rt.groups[1].channelGroup);
    mixer.UpdateMixer(0.016f);
    head->getActive(&active);
    EXPECT_TRUE(active);
    mixer.UpdateMixer(0.016f);
    EXPECT_EQ(rt.groups[0].vu.suspendCountdown.load(), 48000);
    EXPECT_GT(std::fabs(Settled()), 0.05f); // the soloed group is heard through its parents
}

// The levels, the meter and the suspend countdown are shared with the mixer
// thread: the main thread moves them while another thread mixes, as a real
// output does, and the last values set are the ones heard.
TEST_F(AudioMixerRuntimeTest, LevelsMovedWhileAnotherThreadMixesAreHeardAndMetered)
{
    AudioMixer& mixer = Make(MakeConstant(), true);
    AudioMixerRuntime& rt = *mixer.GetRuntime();
    PlayInto(mixer.GetMixerGroupChannelGroup(Id(2)));
    mixer.UpdateMixer(0.0f);
    const float dry = Settled();
    ASSERT_GT(dry, 0.05f);

    std::atomic<bool> stop { false };
    std::thread mixing([&] {
        std::vector<float> block(m_Block.size());
        // Rests between blocks as a real output does: mixing back to back, this
        // thread takes the kit's lock again before the main thread wakes, for good.
        while (!stop.load())
        {
            m_System->MixBlock(block.data());
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    float loudest = 0.0f;
    for (int i = 0; i < 200; ++i)
    {
        ASSERT_TRUE(mixer.SetExposedParameter(0, i % 2 ? 0.0f : -80.0f));
        ASSERT_TRUE(mixer.TransitionToSnapshot(i % 3 == 0 ? 1 : 0, 0.0f));
        mixer.UpdateMixer(0.016f);
        loudest = std::max(loudest, rt.groups[0].vu.highestPeak.load());
        std::this_thread::yield();
    }
    stop = true;
    mixing.join();
    EXPECT_GT(loudest, 0.05f);

    // Send at 0 dB and A at -6 dB, as the last update left them.
    ASSERT_TRUE(mixer.SetExposedParameter(0, 0.0f));
    ASSERT_TRUE(mixer.TransitionToSnapshot(1, 0.0f));
    mixer.UpdateMixer(0.016f);
    EXPECT_EQ(rt.groups[0].vu.suspendCountdown.load(), 48000); // playing: held off a second, never suspended
    EXPECT_NEAR(Settled() / dry, 1.0f + 0.501f, 0.01f);
    EXPECT_FALSE(audiotest::Logged("error"));
}

TEST(AudioMixerConstant, ReaderRefusesBrokenTreesAndSurvivesDamage)
{
    const AudioMixerConstant valid = MakeConstant();
    const std::vector<uint8_t> bytes = WriteAudioMixerConstant(valid);
    AudioMixerConstant read;
    std::string error;
    ASSERT_TRUE(ReadAudioMixerConstant(bytes.data(), bytes.size(), read, &error)) << error;
    ASSERT_EQ(read.groups.size(), 3u);
    EXPECT_EQ(read.groups[1].name, "A");
    EXPECT_EQ(read.groups[2].identifier, Id(3));
    EXPECT_EQ(read.effects[1].sendTarget, 0);
    EXPECT_EQ(read.snapshots[1].values, valid.snapshots[1].values);
    EXPECT_EQ(read.exposedParameters, valid.exposedParameters);

    struct Case { const char* what; void (*breakIt)(AudioMixerConstant&); const char* error; } cases[] = {
        { "parents in a loop", [](AudioMixerConstant& c) { c.groups[1].parent = 2; c.groups[2].parent = 1; }, "loop" },
        { "a second master", [](AudioMixerConstant& c) { c.groups[2].parent = -1; }, "no valid parent" },
        { "a parent past the end", [](AudioMixerConstant& c) { c.groups[2].parent = 3; }, "no valid parent" },
        { "a volume past the parameters", [](AudioMixerConstant& c) { c.groups[1].volumeParameter = kParameterCount; }, "parameter" },
        { "an effect on no group", [](AudioMixerConstant& c) { c.effects[0].group = 7; }, "on no group" },
        { "a wet level past the parameters", [](AudioMixerConstant& c) { c.effects[1].wetParameter = 99; }, "wet level" },
        { "a dry gain of no effect", [](AudioMixerConstant& c) { c.effects[1].dryGainEffect = 5; }, "dry gain" },
        { "snapshots of two sizes", [](AudioMixerConstant& c) { c.snapshots[1].values.pop_back(); }, "parameter count" },
        { "an override past the parameters", [](AudioMixerConstant& c) { c.snapshots[1].overrideParameters = { 40 }; c.snapshots[1].overrideTransitions = { 1 }; }, "override" },
        { "an exposed parameter past the end", [](AudioMixerConstant& c) { c.exposedParameters = { -1 }; }, "exposed" },
        { "more buffers than effects", [](AudioMixerConstant& c) { c.sideChainBufferCount = 3; }, "side-chain" },
        { "a plug-in without its name", [](AudioMixerConstant& c) { c.effects[0].type = kMixerTypePluginBase + 2; }, "plug-in" },
    };
    for (const Case& k : cases)
    {
        AudioMixerConstant broken = valid;
        k.breakIt(broken);
        const std::vector<uint8_t> b = WriteAudioMixerConstant(broken);
        EXPECT_FALSE(ReadAudioMixerConstant(b.data(), b.size(), read, &error)) << k.what;
        EXPECT_NE(error.find(k.error), std::string::npos) << k.what << ": " << error;
    }

    // Truncations and seeded damage: refused or read, never out of bounds.
    for (size_t n = 0; n + 8 < bytes.size(); n += 3)
        EXPECT_FALSE(ReadAudioMixerConstant(bytes.data(), n, read, nullptr)) << n;
    std::mt19937 random(42);
    for (int round = 0; round < 3000; ++round)
    {
        std::vector<uint8_t> damaged = bytes;
        const int flips = 1 + int(random() % 4);
        for (int f = 0; f < flips; ++f)
        {
            const size_t at = random() % damaged.size();
            if (random() % 3 == 0)
                damaged[at] = 0xFF; // huge counts and far pointers
            else
                damaged[at] ^= uint8_t(1u << (random() % 8));
        }
        if (ReadAudioMixerConstant(damaged.data(), damaged.size(), read, nullptr))
        {
            EXPECT_EQ(ComputeMutedGroups(read).size(), read.groups.size());
        }
    }
}

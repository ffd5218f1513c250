/*
 * Checks how a SoundChannel behaves before and after it is given a kit channel, using a System in
 * manual output mode that mixes only when told to. The fixture builds one short 3D sound, marks
 * its instance as loaded and wraps it in a handle from which the tests create channels. Settings
 * made early are held by the SoundChannel and read back from the kit channel once SetFMODChannel
 * attaches it. The manager pointer and the injected failures outlive a single test, so set-up and
 * tear-down both reset them.
 */
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>

#include "Modules/Audio/Public/sound/SoundChannel.h"
#include "Modules/Audio/Public/sound/SoundManager.h"
#include "Runtime/Logging/LogAssert.h"

using namespace SoundKit;

namespace
{
class SoundChannelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SoundKit::System::ClearInjectedFailures();
        SetSoundManager(&m_Manager);
        System_Create(&m_System);
        m_System->setOutput(kOutputManual);
        ASSERT_EQ(m_System->init(8, 0, nullptr), kOK);
        std::vector<float> data(4800, 0.1f);
        CreateSoundExInfo info;
        // The length is in bytes: 4800 mono float samples take 19200 bytes and last 0.1 s at 48000
        // Hz.
        info.length = unsigned(data.size() * 4);
        info.numChannels = 1;
        info.defaultFrequency = 48000;
        info.format = kFormatPCMFloat;
        ASSERT_EQ(m_System->createSound(reinterpret_cast<const char*>(data.data()), kModeOpenMemory | kModeOpenRaw | kMode3D, &info, &m_Sound), kOK);
        // The instance is filled in by hand, so no load is started; with its state already kLoaded
        // the handle can be used at once.
        auto* instance = new SoundHandle::Instance();
        instance->m_Sound = m_Sound;
        instance->m_LoadState = SoundHandle::kLoaded;
        m_Handle = SoundHandle(instance);
    }
    void TearDown() override
    {
        // The instance goes back to the manager with its last handle and is
        // destroyed (releasing its sound) while the kit is still up.
        m_Handle.Release();
        m_Manager.FlushDisposedSounds();
        m_System->release();
        // m_Manager is a fixture member and is destroyed only after TearDown returns, so the
        // global pointer has to be cleared before that.
        SetSoundManager(nullptr);
        SoundKit::System::ClearInjectedFailures();
    }

    // Starts the sound paused, so a channel found running later was unpaused by the SoundChannel.
    Channel* Play()
    {
        Channel* channel = nullptr;
        EXPECT_EQ(m_System->playSound(-1, m_Sound, true, &channel), kOK);
        return channel;
    }

    SoundManager m_Manager;
    SoundKit::System* m_System = nullptr;
    Sound* m_Sound = nullptr;
    SoundHandle m_Handle;
};
} // namespace

TEST_F(SoundChannelTest, BufferedParametersReachTheChannelWhenItArrives)
{
    SoundChannel channel = SoundChannel::Create(m_Handle, false);
    ASSERT_TRUE(channel.IsValid());
    EXPECT_EQ(m_Manager.GetChannels().size(), 1u);
    ChannelGroup* group = nullptr;
    m_System->createChannelGroup("target", &group);
    EXPECT_EQ(channel->setChannelGroup(group), kOK);
    EXPECT_EQ(channel->setPriority(17), kOK);
    EXPECT_EQ(channel->setDelay(1, 0, 4096), kOK);
    EXPECT_EQ(channel->SetLoop(true), kOK);
    EXPECT_EQ(channel->setMute(true), kOK);
    EXPECT_EQ(channel->SetPositionPCM(100), kOK);
    EXPECT_EQ(channel->set3DMinMaxDistance(-1, 5), kOK);
    channel->set3DMinMaxDistance(2, 9); // the last buffered values are sent as stored
    Vector pos{ 1, 2, 3 };
    channel->set3DAttributes(&pos, nullptr);
    // Both start at the opposite of the expected answer, so the calls must really write them:
    // without a kit channel, a SoundChannel reports itself virtual and not playing.
    bool isVirtual = false, playing = true;
    channel->isVirtual(&isVirtual);
    channel->isPlaying(&playing);
    EXPECT_TRUE(isVirtual);
    EXPECT_FALSE(playing);
    channel->m_Pitch = 2.0f;
    channel->m_SourceVolume = 0.5f;

    Channel* kit = Play();
    channel->SetFMODChannel(kit);
    ChannelGroup* actualGroup = nullptr;
    kit->getChannelGroup(&actualGroup);
    EXPECT_EQ(actualGroup, group);
    int priority = 0;
    kit->getPriority(&priority);
    EXPECT_EQ(priority, 17);
    unsigned hi = 1, lo = 0;
    kit->getDelay(1, &hi, &lo);
    EXPECT_EQ(lo, 4096u);
    uint32_t mode = 0;
    kit->getMode(&mode);
    EXPECT_TRUE(mode & kModeLoopNormal);
    EXPECT_TRUE(kit->m_Mute);
    unsigned position = 0;
    kit->getPosition(&position, kTimeUnitPCM);
    EXPECT_EQ(position, 100u);
    EXPECT_EQ(kit->m_MinDistance, 2.0f);
    EXPECT_EQ(kit->m_MaxDistance, 9.0f);
    EXPECT_EQ(kit->m_Pos3D.z, 3.0f);
    // The sound's default rate is scaled by the buffered pitch: 48000 * 2.0 = 96000.
    float frequency = 0;
    kit->getFrequency(&frequency);
    EXPECT_EQ(frequency, 96000.0f);
    float volume = 0;
    kit->getVolume(&volume);
    EXPECT_EQ(volume, 0.5f);
    // The kit channel was started paused and the SoundChannel was created unpaused, so attaching
    // the two must have resumed it.
    bool paused = true;
    kit->getPaused(&paused);
    EXPECT_FALSE(paused);
    uint32_t dhi = 9, dlo = 0;
    channel->getDelay(1, &dhi, &dlo);
    EXPECT_EQ(dlo, 4096u);

    // Direct path: distances and spread are adjusted before they are sent.
    channel->set3DMinMaxDistance(-1, 5);
    EXPECT_EQ(kit->m_MinDistance, 0.0f);
    EXPECT_EQ(kit->m_MaxDistance, 5.0f);
    // A maximum below the minimum is raised to it, so (7, 5) becomes 7 and 7, just as the -1 above
    // was raised to 0.
    channel->set3DMinMaxDistance(7, 5);
    EXPECT_EQ(kit->m_MaxDistance, 7.0f);
    channel->set3DSpread(-10);
    EXPECT_EQ(kit->m_Spread, 0.0f);
    // Spread is limited to 0 to 360 degrees at both ends: -10 gave 0 and 400 gives 360.
    channel->set3DSpread(400);
    EXPECT_EQ(kit->m_Spread, 360.0f);

    // Stopping ends it through the kit's end callback; every handle reads empty.
    SoundChannel copy = channel;
    channel->Stop();
    EXPECT_FALSE(channel.IsValid());
    EXPECT_FALSE(copy.IsValid());
    EXPECT_TRUE(m_Manager.GetChannels().empty());
}

TEST_F(SoundChannelTest, WaitingInstanceStopsAtOnceAndNotReadyPositionIsRetried)
{
    SoundChannel waiting = SoundChannel::Create(m_Handle, true);
    // No kit channel is attached yet, so no end callback can arrive; Stop has to empty the handle
    // by itself.
    waiting->Stop();
    EXPECT_FALSE(waiting.IsValid());

    SoundChannel channel = SoundChannel::Create(m_Handle, true);
    Channel* kit = Play();
    channel->SetFMODChannel(kit);
    // The first of the two failures is used up by SetPositionPCM, which still returns kOK because
    // it keeps the position for later. The second is used up by the first UpdateChannels, so only
    // the second UpdateChannels moves the channel to 200.
    SoundKit::System::InjectFailure("setPosition", kErrNotReady, 2);
    EXPECT_EQ(channel->SetPositionPCM(200), kOK);
    m_Manager.UpdateChannels(); // still not ready
    unsigned position = 0;
    kit->getPosition(&position, kTimeUnitPCM);
    EXPECT_EQ(position, 0u);
    m_Manager.UpdateChannels();
    kit->getPosition(&position, kTimeUnitPCM);
    EXPECT_EQ(position, 200u);

    // A 2D channel gets no 3D level; a stranger's user data or another callback type changes nothing.
    kit->setMode(kMode2D);
    channel->m_SpatialBlend = 0.3f;
    channel->Update3DPanLevel();
    EXPECT_EQ(kit->m_PanLevel3D, 1.0f);
    // This record carries the right instance pointer under foreign identifying values, so the
    // callback must check those values before it follows the pointer.
    SoundUserDataGeneric stranger{ 1234, channel.GetInstance(), "other" };
    kit->setUserData(&stranger);
    SoundChannelInstance::FMODChannelCallback(kit, kChannelCallbackEnd, nullptr, nullptr);
    EXPECT_TRUE(channel.IsValid());
    // With the proper user data back in place, only the callback type is left to make the call a
    // no-op.
    kit->setUserData(&channel->m_UserData);
    SoundChannelInstance::FMODChannelCallback(kit, ChannelCallbackType(3), nullptr, nullptr);
    EXPECT_TRUE(channel.IsValid());

    // A natural end deletes it at the next kit update.
    channel->m_Paused = false;
    channel->UpdatePauseState();
    // Position 200 of 4800 leaves 4600 samples, which the mixed blocks have to play out before
    // update() can end the channel.
    m_System->mixBlocks(10);
    m_System->update();
    EXPECT_FALSE(channel.IsValid());
}

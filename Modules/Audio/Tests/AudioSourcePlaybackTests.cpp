/*
 * Drives real sources, clips and listeners through the manager and checks both the source's state
 * and the kit channel below it. Play makes a paused channel and puts the source on the manager's
 * waiting list; the next update sets the start clock, unpauses the channel and moves the source to
 * the playing list. A later update drops a source whose sound has ended. The clock advances only
 * when blocks are mixed, which is what makes the expected start times exact.
 */
#include "Modules/Audio/Tests/AudioSceneTest.h"

#include <cmath>

using audiotest::CountLogged;
using audiotest::Logged;

namespace
{
class AudioSourcePlaybackTest : public audiotest::AudioSceneTest
{
protected:
    // Gives null for a source without a valid channel, so a test can assert on the result.
    SoundKit::Channel* KitChannel(const AudioSource& source)
    {
        return source.GetMainChannel().IsValid() ? source.GetMainChannel()->GetFMODChannel() : nullptr;
    }
    uint64_t Clock() { return m_Audio->GetDSPClock(); }
    unsigned Block() { return unsigned(m_Audio->GetDSPBufferSize()); }
};
} // namespace

TEST_F(AudioSourcePlaybackTest, PlayWaitsForTheManagersUpdateThenStartsAtItsTime)
{
    struct Case
    {
        double time;
        bool scheduled;
        // The sign of the time picks the meaning: -0.5 is half a second after the clock at the
        // update (24000), 1.0 is the absolute second 1 of the DSP clock (48000) and 0 starts at
        // once with the start clock left at 0.
        int64_t startFromClockAtUpdate; // -1: an absolute start at 48,000
    } cases[] = {
        { 0.0, false, 0 },
        { -0.5, true, 24000 },
        { 1.0, true, -1 },
    };
    MakeListener();
    for (const Case& c : cases)
    {
        AudioSource& source = MakeSource();
        // Moves the clock off 0, so that a relative start and an absolute one cannot give the same
        // number. Over the three cases only six blocks are mixed, which keeps 48000 in the future
        // for the last one.
        m_Audio->GetFMODSystem()->mixBlocks(2);
        source.Play(c.time);
        ASSERT_TRUE(source.GetMainChannel().IsValid()) << c.time;
        EXPECT_TRUE(m_Audio->IsWaitingSource(&source));
        EXPECT_TRUE(source.GetMainChannel()->m_Paused);
        EXPECT_TRUE(source.IsPlaying());

        const uint64_t clockAtUpdate = Clock();
        Frame();
        EXPECT_FALSE(m_Audio->IsWaitingSource(&source));
        EXPECT_TRUE(m_Audio->IsPlayingSource(&source));
        EXPECT_FALSE(source.GetMainChannel()->m_Paused);
        EXPECT_EQ(source.IsStartScheduled(), c.scheduled) << c.time;
        SoundKit::Channel* kit = KitChannel(source);
        ASSERT_NE(kit, nullptr);
        EXPECT_FALSE(kit->m_Paused);
        const uint64_t expected = c.startFromClockAtUpdate < 0 ? 48000u
            : c.scheduled ? clockAtUpdate + uint64_t(c.startFromClockAtUpdate) : 0u;
        EXPECT_EQ(kit->m_StartClock, expected) << c.time;
        source.Stop(true);
        EXPECT_FALSE(source.GetMainChannel().IsValid());
        EXPECT_FALSE(m_Audio->IsPlayingSource(&source));
    }
}

TEST_F(AudioSourcePlaybackTest, ASecondPlayKeepsAPendingChannelAndReplacesAStartedOne)
{
    MakeListener();
    AudioSource& source = MakeSource();
    source.Play(0);
    SoundChannelInstance* first = source.GetMainChannel().GetInstance();
    source.Play(0);
    // The first channel has not started yet, so Play reuses it instead of making another.
    EXPECT_EQ(source.GetMainChannel().GetInstance(), first);
    EXPECT_FALSE(first->m_Paused); // unpaused at once
    Frame(1);
    source.Play(0);
    EXPECT_NE(source.GetMainChannel().GetInstance(), nullptr);
    // The channel had started by now, so this Play made a new one, paused until the next update.
    // The check is on that state and not on a different address, since the old instance may be
    // gone and its address reused.
    EXPECT_TRUE(source.GetMainChannel()->m_Paused);
    Frame();
    EXPECT_FALSE(source.GetMainChannel()->m_Paused);
    // Three calls to Play but two channels: the second call reused the pending one and is not
    // counted.
    EXPECT_EQ(source.GetAudioClip()->m_PlayCount.load(), 2u);
}

TEST_F(AudioSourcePlaybackTest, PlayRefusesADisabledSourceAndIsSilentWithAudioDisabled)
{
    AudioSource& source = MakeSource();
    source.GetGameObject().SetActive(false);
    source.Play(0);
    EXPECT_FALSE(source.GetMainChannel().IsValid());
    EXPECT_EQ(CountLogged("Can not play a disabled audio source"), 1);

    source.GetGameObject().SetActive(true);
    // Cleared here so that the empty log at the end covers both silent cases, disabled audio and a
    // source without a clip.
    audiotest::ClearLog();
    m_Audio->GetSettings().disableAudio = true;
    source.Play(0);
    EXPECT_FALSE(source.GetMainChannel().IsValid());
    EXPECT_FALSE(m_Audio->IsWaitingSource(&source));
    // Enabled again, or the next case would be silent for this reason and not for its missing
    // clip.
    m_Audio->GetSettings().disableAudio = false;

    // No clip and no script filter: no channel and nothing logged.
    AudioSource& empty = MakeSource(Vector3f(0, 0, 0), false);
    empty.Play(0);
    EXPECT_FALSE(empty.GetMainChannel().IsValid());
    EXPECT_FALSE(empty.IsPlaying());
    EXPECT_TRUE(audiotest::LogLines().empty());
}

TEST_F(AudioSourcePlaybackTest, AGlobalPauseMovesAScheduledStartByThePausedTime)
{
    MakeListener();
    AudioSource& source = MakeSource();
    // Puts the clock past 0 before the delay is measured from it.
    Frame(1);
    source.Play(-0.5);
    const uint64_t clockAtUpdate = Clock();
    Frame();
    m_Audio->SetPause(true);
    EXPECT_TRUE(source.GetMainChannel()->m_Paused);
    m_Audio->GetFMODSystem()->mixBlocks(5);
    m_Audio->SetPause(false);
    EXPECT_FALSE(source.GetMainChannel()->m_Paused);
    // The clock ran on for five blocks during the pause, so the start moves by the same five
    // blocks and the remaining wait is unchanged.
    EXPECT_EQ(KitChannel(source)->m_StartClock, clockAtUpdate + 24000 + 5 * Block());

    // Played during the pause: the channel stays paused until the pause ends.
    AudioSource& other = MakeSource();
    m_Audio->SetPause(true);
    other.Play(0);
    // The update runs during the pause but must not unpause the channel; that is left to
    // SetPause(false).
    Frame();
    EXPECT_TRUE(other.GetMainChannel()->m_Paused);
    m_Audio->SetPause(false);
    EXPECT_FALSE(other.GetMainChannel()->m_Paused);
}

TEST_F(AudioSourcePlaybackTest, SettersKeepTheirRanges)
{
    AudioSource& source = MakeSource();
    // A starting value unlike any of the refused ones, so a kept pitch can be told from a changed
    // one.
    source.SetPitch(1.5f);
    struct PitchCase { float pitch; const char* warning; float stored; } pitches[] = {
        { INFINITY, "Attempt to set pitch to infinite value in AudioSource::SetPitch ignored!", 1.5f },
        { NAN, "Attempt to set pitch to NaN value in AudioSource::SetPitch ignored!", 1.5f },
        { 10.0f, nullptr, 10.0f },
        { -1.0f, nullptr, -1.0f }, // a PCM clip plays backwards
    };
    for (const PitchCase& c : pitches)
    {
        audiotest::ClearLog();
        source.SetPitch(c.pitch);
        EXPECT_EQ(source.m_Pitch, c.stored) << c.pitch;
        if (c.warning)
        {
            EXPECT_TRUE(Logged(c.warning)) << c.pitch;
        }
    }
    source.CheckConsistency();
    EXPECT_EQ(source.m_Pitch, -1.0f);
    source.SetPitch(10.0f);
    source.CheckConsistency();
    // SetPitch stores 10 as given; the limit of 3 is applied by CheckConsistency. -1 lies within
    // its range and passed unchanged above.
    EXPECT_EQ(source.m_Pitch, 3.0f);

    AudioClip* compressed = source.GetAudioClip();
    // Makes the clip look compressed in memory. Such a clip refuses a negative pitch, so the 3
    // from before is kept.
    compressed->m_CompressionFormat = 1;
    compressed->m_LoadType = kCompressedInMemory;
    source.SetPitch(-1.0f);
    EXPECT_EQ(source.m_Pitch, 3.0f);
    EXPECT_TRUE(Logged("Attempt to set pitch to a negative value"));

    struct DistanceCase { float set, stored; } distances[] = { { -1, 0 }, { 1000, 500 }, { 20, 20 } };
    for (const DistanceCase& c : distances)
    {
        source.SetMinDistance(c.set);
        EXPECT_EQ(source.m_MinDistance, c.stored) << c.set;
    }
    source.SetSpatialBlend(2.0f);
    // The blend is clamped to 1 and replaces the whole pan curve with a single key.
    ASSERT_EQ(source.m_PanLevelCustomCurve.GetKeyCount(), 1);
    EXPECT_EQ(source.m_PanLevelCustomCurve.GetKey(0).value, 1.0f);
    source.SetVolume(-3);
    EXPECT_EQ(source.m_Volume, 0.0f);
}

TEST_F(AudioSourcePlaybackTest, SettingTheSameClipKeepsPlayingAnotherStops)
{
    MakeListener();
    AudioSource& source = MakeSource();
    source.Play(0);
    Frame();
    // Setting the clip it already has must not touch the channel. A different clip stops it and
    // takes the source off the playing list at once, without waiting for an update.
    source.SetAudioClip(source.GetAudioClip());
    EXPECT_TRUE(source.GetMainChannel().IsValid());
    source.SetAudioClip(MakeClip());
    EXPECT_FALSE(source.GetMainChannel().IsValid());
    EXPECT_FALSE(m_Audio->IsPlayingSource(&source));
    source.SetAudioClip(nullptr);
    EXPECT_EQ(source.GetAudioClip(), nullptr);
}

TEST_F(AudioSourcePlaybackTest, AFinishedSoundLeavesTheManagerAtTheNextUpdate)
{
    MakeListener();
    AudioSource& source = MakeSource();
    source.Play(0);
    Frame(8); // 4,800 frames fit in 8 blocks of 1,024
    // The sound ran out in the blocks just mixed, since 8 * 1,024 = 8,192 frames. One update lets
    // the channel go, and the one after it takes the source off the manager's list.
    Frame();
    EXPECT_FALSE(source.GetMainChannel().IsValid());
    EXPECT_FALSE(source.IsPlaying());
    Frame();
    EXPECT_FALSE(m_Audio->IsPlayingSource(&source));
}

TEST_F(AudioSourcePlaybackTest, PlayOnAwakeWaitsForAListener)
{
    AudioSource& source = MakeSource();
    source.m_PlayOnAwake = true;
    // Turning the source off and on runs the enabling step again, now with m_PlayOnAwake set.
    source.SetEnabled(false);
    source.SetEnabled(true);
    EXPECT_TRUE(source.IsWaitingForListener());
    // Waiting for a listener counts as playing: the source is on the playing list although it has
    // no channel yet.
    EXPECT_TRUE(source.IsPlaying());
    EXPECT_FALSE(source.GetMainChannel().IsValid());
    EXPECT_TRUE(m_Audio->IsPlayingSource(&source));
    // There is still no listener, yet this update ends the wait and makes the channel; the
    // following one unpauses it.
    Frame();
    EXPECT_FALSE(source.IsWaitingForListener());
    EXPECT_TRUE(source.GetMainChannel().IsValid());
    Frame();
    EXPECT_FALSE(source.GetMainChannel()->m_Paused);

    // With a listener it plays on enabling.
    MakeListener();
    AudioSource& second = MakeSource();
    second.m_PlayOnAwake = true;
    second.SetEnabled(false);
    second.SetEnabled(true);
    EXPECT_FALSE(second.IsWaitingForListener());
    // Waiting has two meanings: this is the list of sources due to start at the next update, not
    // the wait for a listener.
    EXPECT_TRUE(m_Audio->IsWaitingSource(&second));
}

TEST_F(AudioSourcePlaybackTest, GroupsRouteUnderTheOutputGroup)
{
    AudioSource& source = MakeSource();
    source.Play(0);
    SoundKit::ChannelGroup* parent = nullptr;
    ASSERT_NE(source.GetDryGroup(), nullptr);
    source.GetDryGroup()->getParentGroup(&parent);
    // The chain runs from the channel to the dry group, then the wet group, then the manager's
    // group.
    EXPECT_EQ(parent, source.GetWetGroup());
    source.GetWetGroup()->getParentGroup(&parent);
    EXPECT_EQ(parent, m_Audio->GetChannelGroup_FX_UseVolume());
    SoundKit::ChannelGroup* group = nullptr;
    source.GetMainChannel()->GetFMODChannel()->getChannelGroup(&group);
    EXPECT_EQ(group, source.GetDryGroup());

    source.m_BypassEffects = true;
    source.m_BypassListenerEffects = true;
    // The flags were written straight to the fields, so the routing has to be redone by hand. With
    // both set, the dry group skips the wet one and hangs directly under the group without
    // effects.
    source.AssignOutputGroup();
    source.GetDryGroup()->getParentGroup(&parent);
    EXPECT_EQ(parent, m_Audio->GetChannelGroup_NoFX_UseVolume());

    SoundKit::ChannelGroup* mixer = nullptr;
    ASSERT_EQ(m_Audio->GetFMODSystem()->createChannelGroup("Mixer", &mixer), SoundKit::kOK);
    m_Audio->SetMixerGroupChannelGroup(77, mixer);
    source.m_OutputAudioMixerGroup.SetInstanceID(77);
    source.AssignOutputGroup();
    source.GetWetGroup()->getParentGroup(&parent);
    // A mixer group, looked up by its instance id, takes the wet group even though both bypass
    // flags are still set.
    EXPECT_EQ(parent, mixer);
}

TEST_F(AudioSourcePlaybackTest, TheCacheFollowsDistanceMotionAndCurves)
{
    // Without a listener: distance 0, facing ahead, no Doppler shift.
    AudioSource& lonely = MakeSource(Vector3f(3, 0, 0));
    lonely.SetSpatialBlend(1);
    lonely.UpdateParameterCache();
    // Velocity is the change of position between two calls, so the second call without a move
    // brings it to 0.
    lonely.UpdateParameterCache();
    EXPECT_EQ(lonely.GetCache().distance, 0.0f);
    EXPECT_EQ(lonely.GetCache().relativePosition.z, 1.0f);
    EXPECT_EQ(lonely.GetCache().dopplerPitch, 1.0f);
    EXPECT_EQ(lonely.GetCache().attenuation, 1.0f);

    MakeListener();
    AudioSource& source = MakeSource(Vector3f(2, 0, 0));
    source.SetSpatialBlend(1);
    source.UpdateParameterCache(); // settles the position it was moved to
    source.UpdateParameterCache();
    EXPECT_FLOAT_EQ(source.GetCache().distance, 2.0f);
    // Logarithmic rolloff from a minimum distance of 1: 1 / 2 = 0.5.
    EXPECT_FLOAT_EQ(source.GetCache().attenuation, 0.5f);
    EXPECT_EQ(source.GetCache().dopplerPitch, 1.0f);

    // Moving away at 34 units per second lowers the pitch to 0.9.
    source.GetGameObject().QueryTransform()->SetPosition(Vector3f(2.68f, 0, 0));
    source.UpdateParameterCache();
    // 0.68 units in a frame of 0.02 s is 34 per second, and 1 - 34/340 gives the pitch of 0.9.
    EXPECT_NEAR(source.GetCache().velocity.x, 34.0f, 1e-3f);
    EXPECT_NEAR(source.GetCache().dopplerPitch, 0.9f, 1e-5f);

    // Levels are in hundredths of a decibel: a mix of 0.1 is 20 * log10(0.1) = -20 dB, so -2000.
    // At 0 and below the level stops at -10000, and the part above 1 adds gain, up to 1000 at 1.1.
    struct ReverbCase { float mix; int32_t level; } reverbs[] = {
        { 1.1f, 1000 }, { 1.0f, 0 }, { 0.1f, -2000 }, { 0.0f, -10000 }, { -0.5f, -10000 },
    };
    for (const ReverbCase& c : reverbs)
    {
        Keyframe key(0, c.mix);
        // The end pointer is one past the key, which makes a curve with one key and so the same
        // value at every distance.
        source.m_ReverbZoneMixCustomCurve.Assign(&key, &key + 1);
        source.UpdateParameterCache();
        EXPECT_EQ(source.GetCache().reverbLevel, c.level) << c.mix;
    }
    Keyframe spread(0, 0.5f);
    source.m_SpreadCustomCurve.Assign(&spread, &spread + 1);
    source.m_BypassReverbZones = true;
    source.UpdateParameterCache();
    // The curve's 0 to 1 covers the full circle in degrees: 0.5 * 360 = 180.
    EXPECT_EQ(source.GetCache().spread, 180.0f);
    EXPECT_EQ(source.GetCache().reverbLevel, -10000);
}

TEST_F(AudioSourcePlaybackTest, TheChannelGetsTheAttenuationAndPanLevel)
{
    MakeListener();
    AudioSource& source = MakeSource(Vector3f(-2, 0, 0));
    source.SetSpatialBlend(1);
    source.m_Volume = 0.8f;
    source.m_Loop = true;
    source.Play(0);
    Frame();
    Frame();
    SoundKit::Channel* kit = KitChannel(source);
    ASSERT_NE(kit, nullptr);
    // The volume of 0.8 times the attenuation of 0.5 at distance 2.
    EXPECT_FLOAT_EQ(kit->m_Volume, 0.4f);
    EXPECT_EQ(kit->m_PanLevel3D, 1.0f);
    EXPECT_EQ(kit->m_Pos3D.x, -2.0f);
    // Looping changes the loop flags only: the channel stays 3D.
    EXPECT_EQ(kit->m_Mode & (SoundKit::kMode3D | SoundKit::kModeLoopNormal), SoundKit::kMode3D | SoundKit::kModeLoopNormal);

    source.SetMute(true);
    EXPECT_FALSE(kit->m_Mute); // at the next update, not at once
    Frame();
    EXPECT_TRUE(kit->m_Mute);
}

TEST_F(AudioSourcePlaybackTest, ListenersMeasureVelocityAndTheLastOneIsHeard)
{
    AudioListener& first = MakeListener();
    EXPECT_EQ(first.GetListenerVelocity().x, 0.0f);
    first.GetGameObject().QueryTransform()->SetPosition(Vector3f(1, 0, 0));
    GetTimeManager().NextFrame(0.02);
    first.Update();
    // One unit in a frame of 0.02 s is 50 units per second.
    EXPECT_NEAR(first.GetListenerVelocity().x, 50.0f, 1e-3f);
    EXPECT_EQ(m_Audio->GetFMODSystem()->m_ListenerPos.x, 1.0f);

    AudioSource& source = MakeSource(Vector3f(5, 0, 0));
    AudioListener& second = MakeListener(Vector3f(5, 0, 3));
    EXPECT_EQ(m_Audio->GetActiveListener(), &second);
    Frame();
    source.UpdateParameterCache();
    // Measured from the second listener at (5, 0, 3). Once that one is disabled the first, at (1,
    // 0, 0), takes over and the distance becomes 4.
    EXPECT_FLOAT_EQ(source.GetCache().distance, 3.0f);
    second.SetEnabled(false);
    source.UpdateParameterCache();
    EXPECT_FLOAT_EQ(source.GetCache().distance, 4.0f);
}

TEST_F(AudioSourcePlaybackTest, ExternalChannelsPlayThroughTheSource)
{
    AudioSource& source = MakeSource();
    AudioClip* clip = MakeClip();
    SoundChannel external = clip->CreateChannel(false, 0);
    ASSERT_TRUE(external.IsValid());
    // The channel was made from the clip and not by Play. Adding it moves it under the source's
    // dry group and puts the source on the playing list.
    source.AddExternalChannel(external);
    EXPECT_TRUE(source.IsPlaying());
    EXPECT_TRUE(m_Audio->IsPlayingSource(&source));
    SoundKit::ChannelGroup* group = nullptr;
    external->GetFMODChannel()->getChannelGroup(&group);
    EXPECT_EQ(group, source.GetDryGroup());

    source.SetEnabled(false); // muted, kept
    EXPECT_TRUE(external->m_Parameters.mute);
    ASSERT_EQ(source.GetExternalChannels().size(), 1u);
    source.SetEnabled(true);
    source.RemoveExternalChannel(external);
    EXPECT_TRUE(source.GetExternalChannels().empty());
    EXPECT_FALSE(m_Audio->IsPlayingSource(&source));
    // Removing a channel only detaches it from the source, so the test stops the sound itself.
    external->Stop();
}

TEST_F(AudioSourcePlaybackTest, APlayingSourceLeavesTheManagerInItsCleanUpBeforeItsDeletion)
{
    // The deletion may run on the batch-delete thread while the main thread
    // changes the manager's lists: the source must be out of them by then.
    MakeListener();
    AudioSource& source = MakeSource();
    source.Play(0.0);
    Frame();
    ASSERT_TRUE(m_Audio->IsPlayingSource(&source));
    AudioSource& waiting = MakeSource();
    // No Frame follows, so this source stays on the waiting list and the loop covers both of the
    // manager's lists.
    waiting.Play(0.0);
    ASSERT_TRUE(m_Audio->IsWaitingSource(&waiting));
    for (AudioSource* s : {&source, &waiting})
    {
        // What unregistering runs on the destroying thread.
        s->CleanupBeforeDestroy();
        EXPECT_FALSE(m_Audio->IsPlayingSource(s));
        EXPECT_FALSE(m_Audio->IsWaitingSource(s));
    }
}

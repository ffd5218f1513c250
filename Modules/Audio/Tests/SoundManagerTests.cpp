/*
 * Exercises the SoundManager through whole sound lifetimes: requesting, sharing, loading, playing,
 * disposing and shutting down. Each test reads a small WAV placed behind padding in a temporary
 * file, so offsets matter in every successful load. Loading runs either inside GetHandle or in the
 * background, in which case Update must be called repeatedly until the instance changes lists.
 * Failures are injected into the kit or provoked with bad resources, then recognised by counting
 * captured log messages. The AudioManager has to exist before the SoundManager and outlive it.
 */
#include "Modules/Audio/Public/sound/SoundManager.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Modules/Audio/Public/AudioManager.h"
#include "Modules/Audio/Tests/AudioTestLog.h"
#include "Modules/Audio/Public/sound/SoundChannel.h"
#include "Runtime/Logging/LogAssert.h"

using namespace SoundKit;
using audiotest::CaptureConsole;
using audiotest::CountLogged;

namespace
{
std::vector<uint32_t> g_Released;
// Collects the ids in call order, so a test can check both how often the callback ran and for
// which sound.
void OnSoundReleased(uint32_t id, void*) { g_Released.push_back(id); }

// A resource file holding `padding` bytes and then a short PCM16 WAV.
struct ResourceFile
{
    std::string path;
    uint64_t offset = 0;
    uint64_t size = 0;
};

ResourceFile WriteResource(const std::string& name, size_t padding)
{
    DecodedAudio audio;
    audio.format = kFormatPCM16;
    audio.channels = 1;
    audio.rate = 48000;
    // 480 mono frames of two bytes make 960 bytes of samples, or 10 ms at 48000 Hz.
    audio.frames = 480;
    audio.data.assign(audio.frames * 2, 0);
    // Only the second byte of each little-endian sample is set, giving a ramp from 0 to 63 * 256 =
    // 16128 that repeats every 64 frames and never turns negative.
    for (unsigned i = 0; i < audio.frames; ++i)
        audio.data[i * 2 + 1] = uint8_t(i & 0x3f);
    std::vector<uint8_t> wav = WriteWav(audio);
    ResourceFile file;
    file.path = ::testing::TempDir() + name;
    // The WAV starts right after the padding, so its offset equals the padding length.
    file.offset = padding;
    file.size = wav.size();
    FILE* f = std::fopen(file.path.c_str(), "wb");
    // The filler is no valid WAV header, so a load that ignores the offset and starts at byte 0
    // cannot succeed by accident.
    std::vector<uint8_t> pad(padding, 0xee);
    if (f)
    {
        std::fwrite(pad.data(), 1, pad.size(), f);
        std::fwrite(wav.data(), 1, wav.size(), f);
        std::fclose(f);
    }
    return file;
}

StreamedResource ToResource(const ResourceFile& file)
{
    StreamedResource r;
    r.m_Source = file.path.c_str();
    r.m_Offset = file.offset;
    r.m_Size = file.size;
    return r;
}

class SoundManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Set before InitFMOD, which is asked to detect the output itself, so that the tests need
        // no sound device.
        setenv("SEDGE_AUDIO_OUTPUT", "manual", 1);
        SoundKit::System::ClearInjectedFailures();
        audiotest::ClearLog();
        g_Released.clear();
        SetConsoleHook(CaptureConsole);
        m_Audio = std::make_unique<AudioManager>();
        SetAudioManager(m_Audio.get());
        ASSERT_TRUE(m_Audio->InitFMOD(kOutputAutoDetect));
        m_Sounds = std::make_unique<SoundManager>();
        SetSoundManager(m_Sounds.get());
        m_File = WriteResource("soundmanager_resource.bin", 100);
    }
    void TearDown() override
    {
        SoundKit::System::ClearInjectedFailures();
        // The manager goes first because destroying its sounds still needs the kit that m_Audio
        // keeps running. Each global pointer is cleared once its object is gone.
        m_Sounds.reset();
        SetSoundManager(nullptr);
        m_Audio.reset();
        SetAudioManager(nullptr);
        SetConsoleHook(nullptr);
        unsetenv("SEDGE_AUDIO_OUTPUT");
        std::remove(m_File.path.c_str());
    }

    // Frames until the instance behind `handle` has left the loading list.
    void PumpUntilLoaded(const SoundHandle& handle)
    {
        for (int i = 0; i < 2000 && handle.GetLoadState() != SoundHandle::kLoaded && handle.GetLoadState() != SoundHandle::kFailed; ++i)
        {
            m_Sounds->Update();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // The state can change on the reading thread after the last Update in the loop; one more
        // Update lets the manager move the instance out of its loading list.
        m_Sounds->Update();
    }

    std::unique_ptr<AudioManager> m_Audio;
    std::unique_ptr<SoundManager> m_Sounds;
    ResourceFile m_File;
};
} // namespace

TEST_F(SoundManagerTest, EqualRequestsShareOneLoadedInstanceUnlessOneChannelOnlyOrForced)
{
    StreamedResource resource = ToResource(m_File);
    SoundHandle a = m_Sounds->GetHandle(resource, -1, kModeCreateSample, 0, nullptr, false);
    ASSERT_TRUE(a.IsValid());
    EXPECT_EQ(a.GetLoadState(), SoundHandle::kLoaded);
    EXPECT_NE(a.GetInstance()->m_Sound, nullptr);
    EXPECT_NE(a.GetInstance()->m_PCMData, nullptr);

    // The request is identical to the first and that instance is loaded, so the manager hands out
    // the same one.
    SoundHandle b = m_Sounds->GetHandle(resource, -1, kModeCreateSample, 0, nullptr, false);
    EXPECT_EQ(a.GetInstance(), b.GetInstance());
    // The last argument forces a new instance even though a matching one is loaded.
    SoundHandle forced = m_Sounds->GetHandle(resource, -1, kModeCreateSample, 0, nullptr, true);
    EXPECT_NE(forced.GetInstance(), a.GetInstance());

    SoundHandle single1 = m_Sounds->GetHandle(resource, -1, kModeCreateSample | kModeUnique, 1, nullptr, false);
    SoundHandle single2 = m_Sounds->GetHandle(resource, -1, kModeCreateSample | kModeUnique, 1, nullptr, false);
    EXPECT_NE(single1.GetInstance(), single2.GetInstance());
    // Four instances stand behind five handles: one shared by a and b, the forced one, and one for
    // each of the two single-channel requests.
    EXPECT_EQ(m_Sounds->GetLoadedSounds().size(), 4u);
}

TEST_F(SoundManagerTest, LastHandleOfALoadedInstanceDisposesItAndTellsTheReleaseCallbacks)
{
    ASSERT_TRUE(RegisterSoundReleaseCallback(OnSoundReleased, nullptr));
    SoundHandle handle = m_Sounds->GetHandle(ToResource(m_File), -1, kModeCreateSample, 0, nullptr, false);
    ASSERT_TRUE(handle.IsValid());
    // The id is read now because the instance no longer exists when the callback's result is
    // checked.
    uint32_t id = handle.GetInstance()->m_ID;
    EXPECT_NE(id, 0u);
    SoundHandle copy = handle;
    // The copy still holds the instance, so this first release must not dispose it; only the
    // second one does.
    handle.Release();
    EXPECT_TRUE(m_Sounds->GetDisposedSounds().empty());
    copy.Release();
    EXPECT_EQ(m_Sounds->GetDisposedSounds().size(), 1u);
    // Disposal only queues the instance; it is Update that destroys it and reports its id.
    m_Sounds->Update();
    EXPECT_TRUE(m_Sounds->GetDisposedSounds().empty());
    ASSERT_EQ(g_Released.size(), 1u);
    EXPECT_EQ(g_Released[0], id);
    UnregisterSoundReleaseCallback(OnSoundReleased, nullptr);
}

TEST_F(SoundManagerTest, DisposeEmptiesEveryHandleAndStopsChannels)
{
    SoundHandle handle = m_Sounds->GetHandle(ToResource(m_File), -1, kModeCreateSample, 0, nullptr, false);
    SoundHandle other = handle;
    SoundChannel channel = handle.CreateChannel(true);
    ASSERT_TRUE(channel.IsValid());
    ASSERT_NE(channel->GetFMODChannel(), nullptr);
    // Disposing the instance directly does not wait for its handles: both become empty although
    // neither was released, and the channel playing it ends too.
    handle.GetInstance()->Dispose();
    EXPECT_FALSE(handle.IsValid());
    EXPECT_FALSE(other.IsValid());
    EXPECT_EQ(other.GetLoadState(), SoundHandle::kUnloaded);
    EXPECT_FALSE(channel.IsValid());
    // An emptied handle can still be asked for a channel and answers with an empty one.
    EXPECT_FALSE(handle.CreateChannel(false).IsValid());
    EXPECT_TRUE(m_Sounds->FlushDisposedSounds());
}

TEST_F(SoundManagerTest, PlaybackFailuresGiveEmptyChannelsWithOneLogPerAttempt)
{
    SoundHandle handle = m_Sounds->GetHandle(ToResource(m_File), -1, kModeCreateSample, 0, nullptr, false);
    struct Case { Result injected; const char* message; };
    const Case cases[] = {
        { kErrChannelAlloc, "Ran out of virtual channels. Sound will not be played." },
        { kErrInvalidParam, "Sound could not be played. SoundKit Error:" },
    };
    for (const Case& c : cases)
    {
        // Two failures serve two CreateChannel calls. If one call retried by itself it would use
        // up both, the next would succeed, and the count of two messages would not hold.
        SoundKit::System::InjectFailure("playSound", c.injected, 2);
        EXPECT_FALSE(handle.CreateChannel(false).IsValid());
        EXPECT_FALSE(handle.CreateChannel(false).IsValid());
        EXPECT_EQ(CountLogged(c.message), 2) << c.message;
        // A failed start must not leave its channel listed with the instance, since no end
        // callback would ever remove it.
        EXPECT_TRUE(handle.GetInstance()->m_PlayingChannels.empty());
    }
}

TEST_F(SoundManagerTest, AChannelTheKitWasNotReadyForIsOfferedAgainOnLaterFramesOnALoadedSound)
{
    SoundHandle handle = m_Sounds->GetHandle(ToResource(m_File), -1, kModeCreateSample, 0, nullptr, false);
    ASSERT_EQ(handle.GetLoadState(), SoundHandle::kLoaded);
    // The three failures are spent by CreateChannel and the first two updates, so the third Update
    // makes the fourth attempt and gets a kit channel.
    SoundKit::System::InjectFailure("playSound", kErrNotReady, 3);
    SoundChannel channel = handle.CreateChannel(false);
    ASSERT_TRUE(channel.IsValid());
    EXPECT_EQ(channel->GetFMODChannel(), nullptr);
    // Set while no kit channel exists, so the value has to survive the failed attempts and reach
    // the channel that finally starts.
    channel->setPriority(7);
    m_Sounds->Update();
    m_Sounds->Update();
    EXPECT_EQ(channel->GetFMODChannel(), nullptr);
    EXPECT_EQ(CountLogged("Streaming system overload -- deferring playback."), 3);
    m_Sounds->Update();
    ASSERT_NE(channel->GetFMODChannel(), nullptr);
    int priority = 0;
    channel->GetFMODChannel()->getPriority(&priority);
    EXPECT_EQ(priority, 7);
    bool paused = true;
    channel->GetFMODChannel()->getPaused(&paused);
    EXPECT_FALSE(paused);
    // Once started, the channel must leave the pending list, or a later frame would offer it to
    // the kit again.
    EXPECT_TRUE(handle.GetInstance()->m_PendingChannels.empty());
    channel->Stop();
    EXPECT_FALSE(channel.IsValid());
}

TEST_F(SoundManagerTest, NonBlockingLoadStartsTheChannelsCreatedMeanwhile)
{
    SoundHandle handle = m_Sounds->GetHandle(ToResource(m_File), -1, kModeNonBlocking, 0, nullptr, false);
    ASSERT_TRUE(handle.IsValid());
    // The handle is valid while its data is still being read, so a channel can be created now and
    // has to wait for the load.
    SoundChannel channel = handle.CreateChannel(false);
    ASSERT_TRUE(channel.IsValid());
    // The background read may already have finished here, so the missing kit channel is checked
    // only while the sound is not loaded.
    if (handle.GetLoadState() != SoundHandle::kLoaded)
    {
        EXPECT_EQ(channel->GetFMODChannel(), nullptr);
    }
    PumpUntilLoaded(handle);
    ASSERT_EQ(handle.GetLoadState(), SoundHandle::kLoaded);
    ASSERT_TRUE(channel.IsValid());
    EXPECT_NE(channel->GetFMODChannel(), nullptr);
    EXPECT_EQ(m_Sounds->GetLoadingSounds().size(), 0u);
    EXPECT_EQ(m_Sounds->GetLoadedSounds().size(), 1u);
}

TEST_F(SoundManagerTest, ReadsUseTheFull64BitOffset)
{
    // With the offset cut to 32 bits this would read the real sound at 100.
    StreamedResource far = ToResource(m_File);
    // The offset becomes 4294967296 + 100 = 4294967396, whose low 32 bits are 100 again, exactly
    // where the real WAV starts.
    far.m_Offset += uint64_t(1) << 32;
    SoundHandle nonBlocking = m_Sounds->GetHandle(far, -1, kModeNonBlocking, 0, nullptr, false);
    ASSERT_TRUE(nonBlocking.IsValid());
    PumpUntilLoaded(nonBlocking);
    // Reading so far past the end of the file yields no data, so the background load must fail,
    // and log that only once.
    EXPECT_EQ(CountLogged("Failed loading FSB data for AudioClip."), 1);
    EXPECT_TRUE(m_Sounds->GetDisposedSounds().empty()); // failed, then destroyed

    // The kit cannot seek that far itself: an error, not a truncated read.
    SoundHandle blocking = m_Sounds->GetHandle(far, -1, kModeCreateSample, 0, nullptr, false);
    EXPECT_FALSE(blocking.IsValid());
    EXPECT_EQ(CountLogged("lies beyond what the sound kit can address"), 1);
    StreamedResource huge = ToResource(m_File);
    // The low 32 bits of this size are just 16, so the size needs its own range check, separate
    // from the one for the offset.
    huge.m_Size = (uint64_t(1) << 32) + 16;
    EXPECT_FALSE(m_Sounds->GetHandle(huge, -1, kModeCreateSample, 0, nullptr, false).IsValid());
    // The log is not cleared within a test, so the count includes the message from the blocking
    // request above.
    EXPECT_EQ(CountLogged("lies beyond what the sound kit can address"), 2);
}

// The two modes fail in different places, as their messages show: the first when the kit is asked
// to create the sound, the second when the data is read beforehand. Neither may leave an instance
// in a list.
TEST_F(SoundManagerTest, MissingFilesFailCleanly)
{
    StreamedResource missing = ToResource(m_File);
    missing.m_Source = (::testing::TempDir() + "no_such_sound.bin").c_str();
    EXPECT_FALSE(m_Sounds->GetHandle(missing, -1, kModeCreateSample, 0, nullptr, false).IsValid());
    EXPECT_EQ(CountLogged("Error: Cannot create SoundKit::Sound instance for resource"), 1);
    EXPECT_FALSE(m_Sounds->GetHandle(missing, -1, kModeCreateCompressedSample, 0, nullptr, false).IsValid());
    EXPECT_EQ(CountLogged("Failed reading FSB data for for AudioClip."), 1);
    EXPECT_TRUE(m_Sounds->GetLoadingSounds().empty());
    EXPECT_TRUE(m_Sounds->GetLoadedSounds().empty());
}

TEST_F(SoundManagerTest, OneChannelOnlySoundGivesTheSecondChannelAFreshInstance)
{
    SoundHandle clipHandle = m_Sounds->GetHandle(ToResource(m_File), -1, kModeCreateStream, 1, nullptr, false);
    ASSERT_TRUE(clipHandle.IsValid());
    SoundHandle::Instance* first = clipHandle.GetInstance();
    SoundChannel a = clipHandle.CreateChannel(false);
    ASSERT_TRUE(a.IsValid());
    EXPECT_EQ(clipHandle.GetInstance(), first);
    // The first instance is already playing on its only channel, so the handle itself is switched
    // to a fresh instance that plays b, while the first keeps a running.
    SoundChannel b = clipHandle.CreateChannel(false);
    ASSERT_TRUE(b.IsValid());
    EXPECT_NE(clipHandle.GetInstance(), first);
    EXPECT_EQ(clipHandle.GetInstance()->m_PlayingChannels.size(), 1u);
    EXPECT_EQ(first->m_PlayingChannels.size(), 1u);
}

TEST_F(SoundManagerTest, FlushAndShutdownGiveUpOnAStuckLoadWithAnError)
{
    // An instance whose bytes never arrive: loading, with no container.
    auto* stuck = new SoundHandle::Instance();
    stuck->m_Mode = kModeNonBlocking;
    // The empty resource starts no read, so the state stays at kLoadingFSB until the test changes
    // it.
    SoundHandle handle = m_Sounds->IntegrateFMODSound(stuck, StreamedResource(), 0, -1, SoundHandle::kLoadingFSB);
    stuck->Dispose();
    // Cuts the wait to 50 ms. The setting stays with this manager, so the shutdown further down
    // gives up just as quickly.
    m_Sounds->SetFlushTimeoutSeconds(0.05);
    EXPECT_FALSE(m_Sounds->FlushDisposedSounds());
    EXPECT_EQ(CountLogged("Gave up waiting for 1 disposed sound(s) to finish loading"), 1);
    // Once the load counts as finished, even as a failure, the disposed instance can be destroyed
    // and the next flush succeeds.
    stuck->SetLoadState(SoundHandle::kFailed);
    EXPECT_TRUE(m_Sounds->FlushDisposedSounds());

    auto* stuckAtShutdown = new SoundHandle::Instance();
    stuckAtShutdown->m_Mode = kModeNonBlocking;
    SoundHandle second = m_Sounds->IntegrateFMODSound(stuckAtShutdown, StreamedResource(), 0, -1, SoundHandle::kLoadingFSB);
    second.Release();
    // Destroying the manager flushes too, and it must return with an error although the load is
    // still pending. TearDown's own reset then finds an empty pointer and does nothing.
    m_Sounds.reset();
    EXPECT_EQ(CountLogged("still loading after"), 1);
    // Abandoned by the manager; nothing reads it any more.
    delete stuckAtShutdown;
}

TEST_F(SoundManagerTest, AReadThatFailedBeforeIntegrationStaysFailed)
{
    // The reading thread may report the failure before the main thread files the sound.
    auto* early = new SoundHandle::Instance();
    early->m_Mode = kModeNonBlocking;
    early->SetLoadState(SoundHandle::kFailed);
    // The state passed in is kLoadingFSB, but the failure already stored must win; overwritten,
    // the instance would wait for a result that has already been delivered.
    SoundHandle handle = m_Sounds->IntegrateFMODSound(early, StreamedResource(), 0, -1, SoundHandle::kLoadingFSB);
    EXPECT_EQ(handle.GetLoadState(), SoundHandle::kFailed);
    // The test still holds its handle here, so the failed instance has to be removed without
    // waiting for the last release.
    m_Sounds->Update(); // disposed and freed, not left loading
    EXPECT_TRUE(m_Sounds->GetLoadingSounds().empty());
    EXPECT_TRUE(m_Sounds->GetDisposedSounds().empty());
}

TEST(SoundHandleTest, RunTimeIdsSkipZeroWhenTheCounterWraps)
{
    // Each call advances the counter before returning it: the first gives UINT32_MAX, the next
    // would wrap to 0 and gives 1 instead. A sound's id is expected to be nonzero.
    SetRuntimeSoundIDCounterForTests(UINT32_MAX - 1);
    EXPECT_EQ(NextRuntimeSoundID(), UINT32_MAX);
    EXPECT_EQ(NextRuntimeSoundID(), 1u);
    EXPECT_EQ(NextRuntimeSoundID(), 2u);
}

// A sound made at run time for an instance: a new sound gives a loaded handle
// to that instance; a sound some loaded instance already plays gives a handle
// to that one; no instance or no sound gives nothing.
TEST_F(SoundManagerTest, RunTimeSoundsBecomeHandlesOrShareTheLoadedOne)
{
    EXPECT_FALSE(m_Sounds->GetHandleFromFMODSound(nullptr, 0, nullptr).IsValid());
    // An instance without a sound is refused and stays with the caller, which is why the test
    // deletes it.
    auto* empty = new SoundHandle::Instance();
    EXPECT_FALSE(m_Sounds->GetHandleFromFMODSound(empty, 0, nullptr).IsValid());
    delete empty;

    SoundHandle::Instance* made = nullptr;
    // Loads directly through the static function, so the instance is in none of the manager's
    // lists until GetHandleFromFMODSound takes it.
    ASSERT_EQ(SoundManager::LoadFMODSound(&made, m_File.path.c_str(), kModeCreateSample, nullptr, m_File.size, m_File.offset, nullptr), kOK);
    ASSERT_NE(made, nullptr);
    SoundHandle handle = m_Sounds->GetHandleFromFMODSound(made, 0, nullptr);
    ASSERT_TRUE(handle.IsValid());
    EXPECT_EQ(handle.GetInstance(), made);
    EXPECT_EQ(handle.GetLoadState(), SoundHandle::kLoaded);
    ASSERT_NE(made->m_Sound, nullptr);
    EXPECT_EQ(made->m_FSB.load(), nullptr);

    auto* again = new SoundHandle::Instance();
    // Two instances now point at one kit sound. The manager recognises the sound and returns the
    // loaded instance, leaving this one to the caller.
    again->m_Sound = made->m_Sound;
    SoundHandle shared = m_Sounds->GetHandleFromFMODSound(again, 0, nullptr);
    EXPECT_EQ(shared.GetInstance(), made);
    // Destroying an instance releases its sound, so the borrowed pointer is cleared first;
    // otherwise the sound would be released under the instance that still plays it.
    again->m_Sound = nullptr;
    delete again;
}

/*
 * Runs the audio manager against a sound kit whose output is pumped by hand, so that clock values
 * can be computed exactly as block counts. The fixture prepares environment variables, a captured
 * console and a fresh manager, but does not open the kit: a test does that through AwakeFromLoad
 * or InitFMOD after adjusting settings or injecting failures. Results are then read from the kit's
 * objects, the manager's getters and the captured log. Settings, clock arithmetic and file
 * callbacks are tested without the fixture. Injected failures, environment variables and the
 * console hook are process-wide, so tests must put them back.
 */
#include "Modules/Audio/Public/AudioManager.h"
#include "Modules/Audio/Tests/AudioTestLog.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>

#include "Runtime/Logging/LogAssert.h"

using namespace SoundKit;
using audiotest::CaptureConsole;
using audiotest::CountLogged;
using audiotest::Logged;

namespace
{
// The manager on the kit's manual pump (no thread, no device).
class AudioManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The output choice has to be in the environment before a test opens the kit, because
        // start-up picks the output.
        setenv("SEDGE_AUDIO_OUTPUT", "manual", 1);
        unsetenv("SEDGE_AUDIO_DRIVER_SPEAKERMODE");
        SoundKit::System::ClearInjectedFailures();
        audiotest::ClearLog();
        SetConsoleHook(CaptureConsole);
        m_Manager = std::make_unique<AudioManager>();
        SetAudioManager(m_Manager.get());
        // A fixed rate keeps the expected clocks simple: one second is 48000 samples. It is set
        // before the kit is opened, since a later change would mean reopening.
        m_Manager->GetSettings().sampleRate = 48000;
    }
    void TearDown() override
    {
        // The manager goes first, while the console hook and environment it ran with are still in
        // place. A test may already have reset it, and then this does nothing.
        m_Manager.reset();
        SetConsoleHook(nullptr);
        SoundKit::System::ClearInjectedFailures();
        unsetenv("SEDGE_AUDIO_OUTPUT");
        unsetenv("SEDGE_AUDIO_DRIVER_SPEAKERMODE");
    }

    std::string GroupName(ChannelGroup* group)
    {
        // Zero-filled, so the result is a terminated string even if getName writes nothing. The
        // longest name compared here has 14 characters and fits easily.
        char name[64] = {};
        group->getName(name, sizeof(name));
        return name;
    }

    std::unique_ptr<AudioManager> m_Manager;
};

// Reads stored fields by name, as the binary reader would.
struct MapReader
{
    // A field whose name is missing here keeps the value it had, so a test lists just the fields
    // it cares about.
    std::map<std::string, int> ints;
    template<class T>
    void Transfer(T& value, const char* name)
    {
        // The match is on exactly int: fields of other types, such as bool or float, are passed
        // over and keep their defaults.
        if constexpr (std::is_same_v<T, int>)
        {
            auto it = ints.find(name);
            if (it != ints.end())
                value = it->second;
        }
    }
    // Values are looked up by name, not by position, so there is no padding to skip.
    void Align() {}
    static constexpr bool IsReading() { return true; }
};

// Plays the part of an audio source for the manager: it offers a channel and a delay, and records
// the start clock and pause updates it gets back.
struct FakeSource : IAudioManagedSource
{
    // Not owned; the channel belongs to the kit and is filled in by playSound.
    Channel* channel = nullptr;
    double delay = 0;
    uint64_t scheduled = 0;
    int pauseUpdates = 0;
    Channel* GetStartChannel() override { return channel; }
    double GetStartDelay() const override { return delay; }
    void SetStartScheduled(uint64_t start) override { scheduled = start; }
    void UpdatePauseState() override { ++pauseUpdates; }
};
} // namespace

// Checks both ends of the ranges, for example 256 real voices become 255 and 0 virtual voices
// become 1. The second half checks which stored field supplies the requested buffer size for each
// data version.
TEST(AudioSettings, ClampsAndVersionOneBufferLength)
{
    struct Case
    {
        const char* what;
        // Plain function pointers are enough because the lambdas capture nothing, and they let a
        // row be written as a simple initializer.
        void (*set)(AudioSettings&);
        bool (*check)(const AudioSettings&);
    } cases[] = {
        { "real voices 256", [](AudioSettings& s) { s.realVoiceCount = 256; }, [](const AudioSettings& s) { return s.realVoiceCount == 255; } },
        { "virtual voices 0", [](AudioSettings& s) { s.virtualVoiceCount = 0; }, [](const AudioSettings& s) { return s.virtualVoiceCount == 1; } },
        { "rate 200000", [](AudioSettings& s) { s.sampleRate = 200000; }, [](const AudioSettings& s) { return s.sampleRate == 96000; } },
        { "requested -1", [](AudioSettings& s) { s.requestedDSPBufferSize = -1; }, [](const AudioSettings& s) { return s.requestedDSPBufferSize == 0; } },
        { "speaker 0", [](AudioSettings& s) { s.defaultSpeakerMode = 0; }, [](const AudioSettings& s) { return s.defaultSpeakerMode == 1; } },
        { "speaker 9", [](AudioSettings& s) { s.defaultSpeakerMode = 9; }, [](const AudioSettings& s) { return s.defaultSpeakerMode == 7; } },
        { "volume 2", [](AudioSettings& s) { s.volume = 2; }, [](const AudioSettings& s) { return s.volume == 1.0f; } },
        { "rolloff 11", [](AudioSettings& s) { s.rolloffScale = 11; }, [](const AudioSettings& s) { return s.rolloffScale == 10.0f; } },
    };
    for (auto& c : cases)
    {
        // New settings for each row, so that one row's out-of-range value cannot influence the
        // next check.
        AudioSettings settings;
        c.set(settings);
        settings.CheckConsistency();
        EXPECT_TRUE(c.check(settings)) << c.what;
    }

    MapReader reader;
    // Both fields are present with different values, so the result shows which one was used:
    // version 1 data takes 1024 from the older field, version 2 takes 256 from the requested one.
    reader.ints = { { "m_DSPBufferSize", 1024 }, { "m_RequestedDSPBufferSize", 256 } };
    AudioSettings old;
    old.Transfer(reader, 1);
    EXPECT_EQ(old.requestedDSPBufferSize, 1024);
    AudioSettings current;
    current.Transfer(reader, 2);
    EXPECT_EQ(current.requestedDSPBufferSize, 256);
}

TEST(AudioManagerClock, ScheduledStarts)
{
    // A positive delay counts from the third argument: 2.5 * 48000 + 1000 = 121000, and the 555
    // plays no part.
    EXPECT_EQ(AudioManager::ScheduledStartClock(2.5, 48000, 1000, 555), 121000u);
    // A negative delay is a distance from the fourth argument: 0.5 * 48000 + 5000 = 29000, and the
    // 1000 plays no part.
    EXPECT_EQ(AudioManager::ScheduledStartClock(-0.5, 48000, 1000, 5000), 29000u);
}

TEST_F(AudioManagerTest, StartUpBuildsTheGroupTreeAndAppliesVolume)
{
    m_Manager->GetSettings().volume = 0.5f;
    m_Manager->AwakeFromLoad();
    ASSERT_NE(m_Manager->GetFMODSystem(), nullptr);
    EXPECT_EQ(m_Manager->GetOutputSampleRate(), 48000);

    ChannelGroup* master = m_Manager->GetChannelGroup_FMODMaster();
    // The groups are nested in pairs: each UseVol group sits under its IgnoreVol group. The user's
    // volume is set on the inner group alone, so sounds routed to the outer one keep full level.
    struct { ChannelGroup* group; const char* name; ChannelGroup* parent; float volume; } rows[] = {
        { m_Manager->GetChannelGroup_FX_IgnoreVolume(), "FX_IgnoreVol", master, 1.0f },
        { m_Manager->GetChannelGroup_FX_UseVolume(), "FX_UseVol", m_Manager->GetChannelGroup_FX_IgnoreVolume(), 0.5f },
        { m_Manager->GetChannelGroup_NoFX_IgnoreVolume(), "NoFX_IgnoreVol", master, 1.0f },
        { m_Manager->GetChannelGroup_NoFX_UseVolume(), "NoFX_UseVol", m_Manager->GetChannelGroup_NoFX_IgnoreVolume(), 0.5f },
    };
    for (auto& row : rows)
    {
        // A fatal check, because the lines below call through the pointer.
        ASSERT_NE(row.group, nullptr) << row.name;
        EXPECT_EQ(GroupName(row.group), row.name);
        ChannelGroup* parent = nullptr;
        row.group->getParentGroup(&parent);
        EXPECT_EQ(parent, row.parent) << row.name;
        float volume = 0;
        row.group->getVolume(&volume);
        EXPECT_EQ(volume, row.volume) << row.name;
    }
    // The manager's own unit must be the head of the master group, where the whole mix passes
    // through it; the block counting further down depends on that.
    DSP* head = nullptr;
    master->getDSPHead(&head);
    EXPECT_EQ(head, m_Manager->GetMasterDSP());
    // The two flags pick one of the four groups: both set gives the group without effects that
    // ignores the volume, both clear gives the one with effects that follows it.
    EXPECT_EQ(m_Manager->GetRoutingGroup(true, true), m_Manager->GetChannelGroup_NoFX_IgnoreVolume());
    EXPECT_EQ(m_Manager->GetRoutingGroup(false, false), m_Manager->GetChannelGroup_FX_UseVolume());

    // The reverb moved off the output, below the master's group.
    DSP* soundcard = nullptr;
    // Walks one step from the master's head to the unit it feeds. A reverb still wired straight to
    // that unit would show up as a second input.
    head->getOutput(0, &soundcard);
    int inputs = 0;
    soundcard->getNumInputs(&inputs);
    EXPECT_EQ(inputs, 1);

    // The master unit counts the mixed blocks into the host record.
    uint64_t before = m_Manager->GetHostInfo().dspClock;
    m_Manager->GetFMODSystem()->mixBlocks(3);
    EXPECT_EQ(m_Manager->GetHostInfo().dspClock - before, 3u * unsigned(m_Manager->GetDSPBufferSize()));
    m_Manager->Update();
    EXPECT_EQ(m_Manager->GetHostInfo().flags.load() & 1u, 1u);

    // Only the volume changed: no reopening.
    int reopened = 0;
    // Registered after the first opening, so the counter sees later reopenings and not the initial
    // start.
    m_Manager->AddConfigurationChangedCallback([&](bool) { ++reopened; });
    m_Manager->GetSettings().volume = 0.25f;
    // Loading again with only the volume changed must update the live groups in place. Reopening
    // would destroy the channels that are playing.
    m_Manager->AwakeFromLoad();
    EXPECT_EQ(reopened, 0);
    float volume = 0;
    m_Manager->GetChannelGroup_FX_UseVolume()->getVolume(&volume);
    EXPECT_EQ(volume, 0.25f);
    m_Manager->GetChannelGroup_FX_IgnoreVolume()->getVolume(&volume);
    EXPECT_EQ(volume, 1.0f);
    // A changed rate reopens and tells the listeners.
    m_Manager->GetSettings().sampleRate = 44100;
    m_Manager->AwakeFromLoad();
    EXPECT_EQ(reopened, 1);
    EXPECT_EQ(m_Manager->GetOutputSampleRate(), 44100);
    // Leaving out the first letter lets one search find both "Error" and "error".
    EXPECT_FALSE(Logged("rror"));
}

// With audio disabled there is no system object, yet Update and the getters must still be
// callable: counts and clocks read as zero, and choosing a device reports failure.
TEST_F(AudioManagerTest, DisabledAudioOpensNothing)
{
    m_Manager->GetSettings().disableAudio = true;
    m_Manager->AwakeFromLoad();
    m_Manager->Update();
    EXPECT_EQ(m_Manager->GetFMODSystem(), nullptr);
    EXPECT_EQ(m_Manager->GetDSPClock(), 0u);
    EXPECT_EQ(m_Manager->GetNumOutputDrivers(), 0);
    EXPECT_FALSE(m_Manager->SetOutputDevice(nullptr));
}

TEST_F(AudioManagerTest, NoOutputAtAllDisablesAudioAfterThreeAttempts)
{
    // No count is given, so init fails on every attempt, including the last one with the no-sound
    // output. That is what separates this case from the ones that end up emulated.
    SoundKit::System::InjectFailure("init", kErrOutputInit);
    m_Manager->AwakeFromLoad();
    EXPECT_EQ(m_Manager->GetFMODSystem(), nullptr);
    EXPECT_TRUE(m_Manager->IsAudioDisabled());
    // One line for each attempt: the manager stops after the third instead of retrying forever,
    // and then marks audio as disabled.
    EXPECT_EQ(CountLogged("SoundKit failed to initialize the output device.: \"The output could not be initialized.\" (60)"), 3);
    EXPECT_TRUE(Logged("Unable to initalize any audio device (even SoundKit nosound device)"));
}

TEST_F(AudioManagerTest, OnlyNoSoundOpenedRunsEmulated)
{
    // The part after the colon limits the failure to that argument, so selecting a different
    // output still works.
    SoundKit::System::InjectFailure("setOutput:5", kErrOutputInit); // the manual output is refused
    m_Manager->AwakeFromLoad();
    ASSERT_NE(m_Manager->GetFMODSystem(), nullptr);
    OutputType type = kOutputUnknown;
    m_Manager->GetFMODSystem()->getOutput(&type);
    EXPECT_EQ(type, kOutputNoSound);
    // The first two attempts ask for the refused output and log it; the third opens on no-sound
    // and logs no refusal.
    EXPECT_EQ(CountLogged("SoundKit was unable to select requested output: 0"), 2);
    EXPECT_TRUE(m_Manager->IsEmulatedOutput());
}

// A machine without audio starts quietly on the no-sound output; an output that
// lists devices and fails to open them still warns.
TEST_F(AudioManagerTest, NoSoundStartWarnsOnlyForARealFailure)
{
    struct Case
    {
        const char* name;
        const char* output;
        const char* injectedCall;
        bool warns;
    };
    // The first row lists no device and must stay quiet. In the other two the manual output is
    // wanted but cannot be used, which must be reported.
    const Case cases[] = {
        { "no device", "sdl", nullptr, false },
        { "the device does not open", "manual", "init", true },
        { "the output is refused", "manual", "setOutput:5", true },
    };
    const std::string warning = "SoundKit failed to initialize any audio devices, running on emulated software output";
    const std::string info = "SoundKit found no audio device: playing without sound.";
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Log and failures are left over from the previous row; without clearing them, an earlier
        // warning or an unused injection would decide this row.
        audiotest::ClearLog();
        SoundKit::System::ClearInjectedFailures();
        setenv("SEDGE_AUDIO_OUTPUT", c.output, 1);
        setenv("SDL_AUDIODRIVER", "absent", 1); // a back end that is not there: no device listed
        // The count of 2 spoils the first two attempts and leaves the third free to open the
        // no-sound output. An unlimited init failure would disable audio altogether.
        if (c.injectedCall)
            SoundKit::System::InjectFailure(c.injectedCall, kErrOutputInit, 2);
        // Each row starts its own manager, so no state from an earlier opening carries over; the
        // fixture's manager stays unopened in this test.
        auto manager = std::make_unique<AudioManager>();
        SetAudioManager(manager.get());
        manager->AwakeFromLoad();
        // Removed as soon as start-up has read it, so that later tests do not inherit the missing
        // back end.
        unsetenv("SDL_AUDIODRIVER");
        ASSERT_NE(manager->GetFMODSystem(), nullptr);
        OutputType type = kOutputUnknown;
        manager->GetFMODSystem()->getOutput(&type);
        EXPECT_EQ(type, kOutputNoSound);
        EXPECT_TRUE(manager->IsEmulatedOutput());
        const std::vector<std::string> severe = audiotest::LinesUpToLevel(kConsoleLevelWarning);
        bool warned = false;
        for (const std::string& line : severe)
            warned = warned || line.find(warning) != std::string::npos;
        EXPECT_EQ(warned, c.warns);
        // The quiet case demands no warning or error of any kind, not just the absence of the
        // known text. The front() in the message is evaluated only when the check fails, so it is
        // never called on an empty list.
        if (!c.warns)
        {
            EXPECT_TRUE(severe.empty()) << severe.front();
            EXPECT_TRUE(Logged(info));
        }
        EXPECT_EQ(Logged(info), !c.warns);
        // Points the global back at the fixture's manager before this row's manager is destroyed
        // at the end of the scope.
        SetAudioManager(m_Manager.get());
    }
}

TEST_F(AudioManagerTest, FailedStartUpStepClosesAndReleasesTheKit)
{
    // The count of 1 is used up by the first attempt, which lets the second InitFMOD below
    // succeed.
    SoundKit::System::InjectFailure("createChannelGroup", kErrMemory, 1);
    // InitFMOD is called directly because it makes a single attempt; AwakeFromLoad would retry and
    // hide the state left behind by the failure.
    EXPECT_FALSE(m_Manager->InitFMOD(kOutputAutoDetect));
    EXPECT_EQ(m_Manager->GetFMODSystem(), nullptr);
    EXPECT_EQ(m_Manager->GetChannelGroup_FMODMaster(), nullptr);
    // The error code survives the closing, so a caller can still ask why start-up failed after the
    // system object is gone.
    EXPECT_EQ(m_Manager->GetLastFMODErrorCode(), 43);
    EXPECT_TRUE(Logged("SoundKit failed to setup channel groups ... : \"Not enough memory or resources.\" (43)"));
    // The next attempt opens cleanly.
    EXPECT_TRUE(m_Manager->InitFMOD(kOutputAutoDetect));
    EXPECT_NE(m_Manager->GetChannelGroup_NoFX_UseVolume(), nullptr);
}

TEST_F(AudioManagerTest, DriverSpeakerModeAndRefusedRateFallBack)
{
    // Has the driver report speaker mode 1, which differs from the 2 expected in the active
    // configuration below.
    setenv("SEDGE_AUDIO_DRIVER_SPEAKERMODE", "1", 1);
    SoundKit::System::InjectFailure("setSoftwareFormat:44100", kErrInvalidParam);
    m_Manager->GetSettings().sampleRate = 44100;
    m_Manager->AwakeFromLoad();
    ASSERT_NE(m_Manager->GetFMODSystem(), nullptr);
    int mode = 0;
    m_Manager->GetFMODSystem()->getSpeakerMode(&mode);
    EXPECT_EQ(mode, 1);
    // The system runs in the driver's mode 1, while the active configuration keeps 2.
    EXPECT_EQ(m_Manager->GetActiveConfig().speakerMode, 2);
    EXPECT_EQ(m_Manager->GetOutputSampleRate(), 48000);
    EXPECT_TRUE(Logged("SoundKit failed to set the software format to the custom sample rate 44100, trying software fallback rate 48000"));
    int reopened = 0;
    m_Manager->AddConfigurationChangedCallback([&](bool) { ++reopened; });
    // Nothing in the settings changed, so nothing may reopen, even though the kit really runs at
    // 48000 and not the 44100 asked for. Comparing settings with the fallback values would reopen
    // the kit on every load.
    m_Manager->AwakeFromLoad();
    EXPECT_EQ(reopened, 0);
}

// With N samples per block: the pause begins at 2N, three more blocks move the clock to 5N, and
// the pause ends there, giving 3N of paused time. The two pause switches overlap, and time is
// counted until the last one is released.
TEST_F(AudioManagerTest, PausedTimeShiftsScheduledStarts)
{
    m_Manager->AwakeFromLoad();
    SoundKit::System* system = m_Manager->GetFMODSystem();
    ASSERT_NE(system, nullptr);
    system->mixBlocks(2);
    m_Manager->SetPause(true);
    uint64_t pauseStart = m_Manager->GetPauseStartClock();
    EXPECT_EQ(pauseStart, 2u * unsigned(m_Manager->GetDSPBufferSize()));
    system->mixBlocks(3);
    m_Manager->SetApplicationPause(true);
    m_Manager->SetPause(false); // the application pause still holds
    // Adding or dropping one reason while another holds must not restart the measurement, or the
    // first three blocks would be lost.
    EXPECT_EQ(m_Manager->GetPauseStartClock(), pauseStart);
    m_Manager->SetApplicationPause(false);
    EXPECT_EQ(m_Manager->GetTotalPausedClock(), 3u * unsigned(m_Manager->GetDSPBufferSize()));

    std::vector<float> data(100, 0.1f);
    CreateSoundExInfo info;
    // The length is in bytes: 100 mono floats of 4 bytes. Raw data has no header, so format, rate
    // and channel count must be given too.
    info.length = 400;
    info.numChannels = 1;
    info.defaultFrequency = 48000;
    info.format = kFormatPCMFloat;
    Sound* sound = nullptr;
    ASSERT_EQ(system->createSound(reinterpret_cast<const char*>(data.data()), kModeOpenMemory | kModeOpenRaw, &info, &sound), kOK);
    FakeSource source;
    // Started paused, so that nothing is heard before Update has given the channel its start time.
    system->playSound(-1, sound, true, &source.channel);
    source.delay = 2.5;
    m_Manager->AddWaitingSource(&source);
    m_Manager->Update();
    // 2.5 seconds are 120000 samples, moved back by the 3N spent paused. The current clock of 5N
    // is not added: a positive delay is a point on the timeline without pauses.
    EXPECT_EQ(source.scheduled, 120000u + 3u * unsigned(m_Manager->GetDSPBufferSize()));
    unsigned hi = 0, lo = 0;
    source.channel->getDelay(1, &hi, &lo);
    // The kit splits the 64-bit clock into two 32-bit halves; this start time fits in the lower
    // one.
    EXPECT_EQ(lo, unsigned(source.scheduled));
    // Update has moved the source from the waiting list to the playing one, and refreshed its
    // pause state once.
    ASSERT_EQ(m_Manager->GetPlayingSources().size(), 1u);
    EXPECT_EQ(source.pauseUpdates, 1);
    // The source lives on this function's stack while the manager lives until TearDown, so it must
    // be taken off the list before it goes out of scope.
    m_Manager->RemoveSource(&source);
    sound->release();
}

// The listener announces a new change from inside its own call. The outer delivery makes call 1,
// the nested one makes call 2, and the third level is refused with a single message instead of
// recursing without end.
TEST_F(AudioManagerTest, ConfigurationChangeRecursesAtMostTwice)
{
    m_Manager->AwakeFromLoad();
    int calls = 0;
    m_Manager->AddConfigurationChangedCallback([&](bool) {
        ++calls;
        m_Manager->SetConfigurationChanged(false);
        m_Manager->DeliverConfigurationChanged();
    });
    m_Manager->SetConfigurationChanged(true);
    m_Manager->DeliverConfigurationChanged();
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(CountLogged("It appears that OnAudioConfigurationChanged is being called recursively"), 1);
}

TEST_F(AudioManagerTest, SystemCallbackAndOutputDevice)
{
    m_Manager->AwakeFromLoad();
    int marker = 0;
    // The result for type 7 depends on the last pointer: set, it is refused; null, it is accepted.
    EXPECT_EQ(AudioManager::SystemCallback(nullptr, 7, nullptr, &marker), kErrInvalidParam);
    EXPECT_EQ(AudioManager::SystemCallback(nullptr, 7, nullptr, nullptr), kOK);
    EXPECT_EQ(AudioManager::SystemCallback(nullptr, 3, nullptr, nullptr), kOK);

    // An identifier that no driver carries must be turned down.
    uint8_t unknown[16] = { 9, 9, 9 };
    EXPECT_FALSE(m_Manager->SetOutputDevice(unknown));
    // Filled with the first driver's identifier; the name is not wanted, hence the null buffer of
    // length 0.
    uint8_t first[16] = {};
    m_Manager->GetFMODSystem()->getDriverInfo(0, nullptr, 0, first);
    EXPECT_TRUE(m_Manager->SetOutputDevice(first)); // already current
    EXPECT_TRUE(m_Manager->SetOutputDevice(nullptr));

    bool changed = false;
    m_Manager->AddConfigurationChangedCallback([&](bool deviceWasChanged) { changed = deviceWasChanged; });
    // Every pointer is null, so the static callback has to find the manager by itself. The
    // listener is expected to have heard of the device change once Update has run.
    EXPECT_EQ(AudioManager::SystemCallback(nullptr, 0, nullptr, nullptr), kOK);
    m_Manager->Update();
    EXPECT_TRUE(changed);
}

// Writes ten bytes and reads them back through the callbacks the kit uses for files, then tries a
// missing file and null handles.
TEST(AudioKitCallbacks, FilesThroughTheEngineAccessor)
{
    std::string path = ::testing::TempDir() + "audio_callbacks.bin";
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite("0123456789", 1, 10, f);
    std::fclose(f);

    unsigned size = 0;
    void* handle = nullptr;
    void* user = nullptr;
    ASSERT_EQ(AudioKitCallbacks::FileOpen(path.c_str(), 0, &size, &handle, &user), kOK);
    EXPECT_EQ(size, 10u);
    char buffer[16] = {};
    unsigned got = 0;
    EXPECT_EQ(AudioKitCallbacks::FileSeek(handle, 4, nullptr), kOK);
    // From position 4 only 6 of the 16 requested bytes remain. A short read reports the end of
    // file yet still delivers its bytes, so callers must look at the count as well as the result.
    EXPECT_EQ(AudioKitCallbacks::FileRead(handle, buffer, 16, &got, nullptr), kErrFileEOF);
    EXPECT_EQ(got, 6u);
    EXPECT_EQ(std::string(buffer, 6), "456789");
    EXPECT_EQ(AudioKitCallbacks::FileClose(handle, nullptr), kOK);

    EXPECT_EQ(AudioKitCallbacks::FileOpen((path + ".missing").c_str(), 0, &size, &handle, &user), kErrFileNotFound);
    // The null handle gets a different code by call: closing says the file is bad, reading and
    // seeking report an internal error.
    EXPECT_EQ(AudioKitCallbacks::FileClose(nullptr, nullptr), kErrFileBad);
    EXPECT_EQ(AudioKitCallbacks::FileRead(nullptr, buffer, 1, &got, nullptr), kErrInternal);
    EXPECT_EQ(AudioKitCallbacks::FileSeek(nullptr, 0, nullptr), kErrInternal);
    // Without a channel there is nothing to compute a rolloff from, so the gain stays at 1
    // whatever the distance.
    EXPECT_EQ(AudioKitCallbacks::Rolloff(nullptr, 100.0f), 1.0f);
    EXPECT_STREQ(AudioKitCallbacks::MemoryLabelForType(2), "FMODStreamDecode");
    EXPECT_STREQ(AudioKitCallbacks::MemoryLabelForType(9), "FMODOther");
}

#include "Runtime/Allocator/MemoryManager.h"

// The start-up installs the engine's memory callbacks before it creates the
// system object: from then on the kit's objects and samples are engine memory
// under the kit's labels, and closing gives every byte back.
namespace
{
// The engine block under a kit block: the kit keeps 16 bytes in front of each.
BaseAllocator* OwnerOfKitBlock(const void* block)
{
    // The engine's allocators know the address they handed out, which lies 16 bytes before the one
    // the kit returns.
    return GetMemoryManager().FindOwnerAllocator(static_cast<const uint8_t*>(block) - 16);
}
}

TEST_F(AudioManagerTest, KitMemoryGoesThroughTheEngineCallbacksUnderItsLabels)
{
    // Both baselines are taken before opening, so bytes counted earlier cancel out and the final
    // comparisons can demand exact equality.
    const size_t normalBefore = Memory_GetTypeBytes(kMemoryNormal);
    const size_t samplesBefore = Memory_GetTypeBytes(kMemorySampleData);
    m_Manager->AwakeFromLoad();
    SoundKit::System* system = m_Manager->GetFMODSystem();
    ASSERT_NE(system, nullptr);

    MemoryAllocCallback alloc = nullptr;
    MemoryReallocCallback realloc = nullptr;
    MemoryFreeCallback free = nullptr;
    Memory_GetCallbacks(&alloc, &realloc, &free);
    EXPECT_EQ(alloc, &AudioKitCallbacks::MemoryAlloc);
    EXPECT_EQ(realloc, &AudioKitCallbacks::MemoryRealloc);
    EXPECT_EQ(free, &AudioKitCallbacks::MemoryFree);

    // The system object, its groups and units are "FMODOther" blocks of the engine's allocator.
    MemoryManager& memory = GetMemoryManager();
    // More than the system object alone, because the groups and units are counted under the same
    // type.
    EXPECT_GT(Memory_GetTypeBytes(kMemoryNormal), normalBefore + sizeof(SoundKit::System));
    EXPECT_EQ(OwnerOfKitBlock(system), memory.GetAllocator(kMemFMODOther));
    EXPECT_EQ(OwnerOfKitBlock(m_Manager->GetChannelGroup_FX_UseVolume()), memory.GetAllocator(kMemFMODOther));

    // A sample's frames are "FMODSample" blocks.
    std::vector<uint8_t> pcm(4000 * 2, 0);
    CreateSoundExInfo info;
    info.length = unsigned(pcm.size());
    info.numChannels = 1;
    info.defaultFrequency = 48000;
    info.format = kFormatPCM16;
    Sound* sound = nullptr;
    ASSERT_EQ(system->createSound(reinterpret_cast<const char*>(pcm.data()), kModeOpenMemory | kModeOpenRaw | kModeCreateSample, &info, &sound), kOK);
    // The 8000 bytes are a lower bound, which leaves room for overhead in the block.
    EXPECT_GE(Memory_GetTypeBytes(kMemorySampleData), samplesBefore + pcm.size());
    EXPECT_EQ(OwnerOfKitBlock(sound->m_Data.data()), memory.GetAllocator(kMemFMODSample));
    ASSERT_EQ(sound->release(), kOK);
    EXPECT_EQ(Memory_GetTypeBytes(kMemorySampleData), samplesBefore);

    int current = 0, most = 0;
    ASSERT_EQ(Memory_GetStats(&current, &most, false), kOK);
    EXPECT_GE(most, current);
    // Closed here and not in TearDown, so the counters can be read afterwards; each byte taken
    // since the baseline must have come back.
    m_Manager.reset();
    EXPECT_EQ(Memory_GetTypeBytes(kMemoryNormal), normalBefore);
    EXPECT_EQ(Memory_GetTypeBytes(kMemorySampleData), samplesBefore);
}

// The start-up registers the engine's output recorder and makes one; closing drops it.
TEST_F(AudioManagerTest, StartUpMakesTheOutputRecorderAndShutdownDropsIt)
{
    // The recorder exists beside the playing output: it is created at start-up, but the kit's
    // selected output stays the manual one.
    m_Manager->AwakeFromLoad();
    Output* recorder = m_Manager->GetRecorderOutput();
    ASSERT_NE(recorder, nullptr);
    EXPECT_EQ(recorder->DriverCount(), 1);
    EXPECT_EQ(recorder->DriverName(0), "SedgeAudioRenderer");
    EXPECT_EQ(recorder->SampleFormat(), kFormatPCMFloat);
    // The kit still plays through the output it chose.
    OutputType type = kOutputUnknown;
    ASSERT_EQ(m_Manager->GetFMODSystem()->getOutput(&type), kOK);
    EXPECT_EQ(type, kOutputManual);
    unsigned level = 0;
    ASSERT_EQ(Debug_GetLevel(&level), kOK);
    EXPECT_EQ(level, 0x09000000u);
    m_Manager->CloseFMOD();
    EXPECT_EQ(m_Manager->GetRecorderOutput(), nullptr);

    SoundKit::System::InjectFailure("registerOutput", kErrMemory, 1);
    // A recorder that cannot be registered fails the whole start-up; the manager does not carry on
    // without it.
    EXPECT_FALSE(m_Manager->InitFMOD(kOutputAutoDetect));
    EXPECT_EQ(CountLogged("SoundKit failed to register internal output recorder ... "), 1);
}

#include <cstring>

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Misc/EngineInitialization.h"
#include "Runtime/Player/PlayerSettings.h"

// The output's init gets the platform data the player settings make: the
// session mode (recording first, then muting others), the speaker switch and
// whether other audio mixes in.
TEST_F(AudioManagerTest, PlatformOutputDataFollowsThePlayerSettings)
{
    // Player settings are an engine object held in a global slot, so the engine must be running
    // before one is produced and installed.
    InitializeEngineNoGraphics();
    ::Object* saved = ManagerInstanceAt(kPlayerSettings);
    PlayerSettings* settings = ::Object::Produce<PlayerSettings>();
    settings->Reset();
    SetManagerInstance(kPlayerSettings, settings);
    struct Case
    {
        bool recording, mute, force;
        int32_t mode;
        uint8_t speakers, mixWithOthers;
    };
    // Recording wins over muting for the mode (4, not 2), but muting still switches mixing off, as
    // the third row shows. The fourth records without muting, so mixing stays on.
    const Case cases[] = {
        {false, false, false, 1, 0, 1},
        {false, true, false, 2, 0, 0},
        {true, true, true, 4, 1, 0},
        {true, false, false, 4, 0, 1},
    };
    for (const Case& c : cases)
    {
        settings->prepareIOSForRecording = c.recording;
        settings->muteOtherAudioSources = c.mute;
        settings->forceIOSSpeakersWhenRecording = c.force;
        // The platform data is built while opening, so each row needs a full close and open to see
        // its settings.
        m_Manager->CloseFMOD();
        ASSERT_TRUE(m_Manager->InitFMOD(kOutputAutoDetect));
        const uint8_t* data = m_Manager->GetPlatformOutputData();
        int32_t mode = 0;
        // The mode fills the first four bytes, followed by one byte each for the speaker switch
        // and mixing. Copying avoids reading an integer through a byte pointer.
        std::memcpy(&mode, data, 4);
        EXPECT_EQ(mode, c.mode) << c.recording << c.mute;
        EXPECT_EQ(data[4], c.speakers);
        EXPECT_EQ(data[5], c.mixWithOthers);
    }
    // The old settings go back into the slot before the temporary ones are deleted, so the slot
    // never points at a dead object.
    SetManagerInstance(kPlayerSettings, saved);
    DeleteObjectAndUnregister(settings);
}

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "Modules/Audio/Public/AudioManager.h"
#include "Modules/Audio/Public/AudioModule.h"
#include "Runtime/Core/Callbacks/GlobalCallbacks.h"
#include "Runtime/Modules/ModuleInterfaces.h"
#include "Runtime/Modules/ModuleRegistration.h"
#include "Runtime/Modules/PlayerLoopSystemTypes.h"

TEST(AudioModule, StartStopAndForwarding)
{
    AudioModuleStart();
    AudioModuleStart(); // started: nothing more
    IAudio* audio = GetAudioInterface();
    ASSERT_NE(audio, nullptr);

    // Without a manager.
    SetAudioManager(nullptr);
    EXPECT_FALSE(audio->IsAudioAvailable());
    EXPECT_TRUE(audio->IsAudioDisabled());
    EXPECT_FALSE(audio->SetOutputDevice(nullptr));
    EXPECT_EQ(audio->GetNumOutputDrivers(), 0);
    audio->DestroyCustomFilter(nullptr);
    EXPECT_EQ(audio->GetCustomFilterDSP(nullptr), nullptr);
    EXPECT_FALSE(audio->HasSampleProvider(1));

    // With audio disabled in the settings: the manager exists but nothing is open.
    {
        AudioManager manager;
        SetAudioManager(&manager);
        manager.GetSettings().disableAudio = true;
        audio->ApplyAudioSettings(0);
        EXPECT_TRUE(audio->IsAudioDisabled());
        EXPECT_TRUE(audio->IsAudioAvailable());
        EXPECT_EQ(audio->GetDSPClock(), 0u);
        AudioEndOfFrameHook();
    }

    // Open on the manual pump: the clock and the pauses go through.
    setenv("SEDGE_AUDIO_OUTPUT", "manual", 1);
    {
        AudioManager manager;
        SetAudioManager(&manager);
        audio->ApplyAudioSettings(0);
        ASSERT_NE(manager.GetFMODSystem(), nullptr);
        EXPECT_FALSE(audio->IsAudioDisabled());
        manager.GetFMODSystem()->mixBlocks(2);
        EXPECT_EQ(audio->GetDSPClock(), 2u * unsigned(audio->GetDSPBufferSize()));
        EXPECT_GT(audio->GetOutputSampleRate(), 0);
        audio->SetPause(true);
        EXPECT_TRUE(manager.GetPause());
        audio->SetApplicationPause(true);
        EXPECT_TRUE(manager.GetApplicationPause());
        AudioFixedUpdateHook(true);
        AudioEndOfFrameHook();
        EXPECT_EQ(audio->SetDSPBypass(manager.GetMasterDSP(), true), 0);
        EXPECT_EQ(audio->SetDSPBypass(nullptr, true), 37);
    }
    SetAudioManager(nullptr);
    unsetenv("SEDGE_AUDIO_OUTPUT");

    AudioModuleStop();
    EXPECT_EQ(GetAudioInterface(), nullptr);
    EXPECT_FALSE(IsAudioModuleStarted());
    AudioModuleStop();
}

// Registered with the engine's modules, audio starts with them: the interface,
// the two player-loop systems and the pause handler appear, and go again at
// clean-up; the player's pause reaches the manager and the host record.
TEST(AudioModule, EngineModuleRegistrationInstallsTheLoopSystemsAndPause)
{
    setenv("SEDGE_AUDIO_OUTPUT", "manual", 1);
    ModuleCallbackTable table;
    RegisterModule_Audio(table);
    ASSERT_EQ(GetAudioInterface(), nullptr);
    table.initializeModule.Invoke();
    ASSERT_NE(GetAudioInterface(), nullptr);
    PlayerLoopUpdateFunction* fixed = GetPlayerLoopSlot("FixedUpdate/AudioFixedUpdate");
    PlayerLoopUpdateFunction* update = GetPlayerLoopSlot("PostLateUpdate/UpdateAudio");
    ASSERT_TRUE(fixed && update);
    ASSERT_NE(*fixed, nullptr);
    ASSERT_NE(*update, nullptr);
    {
        AudioManager manager;
        SetAudioManager(&manager);
        manager.AwakeFromLoad();
        ASSERT_NE(manager.GetFMODSystem(), nullptr);
        GetGlobalCallbacks().playerPauseChanged.Invoke(true);
        EXPECT_TRUE(manager.GetApplicationPause());
        (*update)();
        EXPECT_EQ(manager.GetHostInfo().flags.load(), 3u); // updated, player paused
        GetGlobalCallbacks().playerPauseChanged.Invoke(false);
        EXPECT_FALSE(manager.GetApplicationPause());
        (*fixed)();
        (*update)();
        EXPECT_EQ(manager.GetHostInfo().flags.load(), 1u);
        SetAudioManager(nullptr);
    }
    table.cleanupModule.Invoke();
    EXPECT_EQ(GetAudioInterface(), nullptr);
    EXPECT_EQ(*fixed, nullptr);
    EXPECT_EQ(*update, nullptr);
    // Stopped, the pause handler is gone too: nothing to reach.
    GetGlobalCallbacks().playerPauseChanged.Invoke(true);
    unsetenv("SEDGE_AUDIO_OUTPUT");
}

namespace
{
// Records each call as "name:operation" into a shared log.
struct LoggedPlayback : AudioPlaybackEntry
{
    LoggedPlayback(const char* name, std::string& log) : name(name), log(log) {}
    void PlayerUpdate() override { log += name + ":update "; }
    void EndOfFrame() override { log += name + ":end "; }
    bool PlayingAtSceneLoad() override
    {
        log += name + ":playing? ";
        return active;
    }
    void SceneLoaded(bool playing) override { log += name + (playing ? ":loaded(playing) " : ":loaded(stopped) "); }
    void Pause() override { log += name + ":pause "; }
    void Resume() override { log += name + ":resume "; }
    std::string name;
    std::string& log;
};
}

// The five playback walkers visit the registered entries in order, each with
// its operation; an empty list (this player's) makes them do nothing, and the
// list goes with the module.
TEST(AudioModule, PlaybackWalkersVisitTheRegisteredEntriesInOrder)
{
    AudioModuleStart();
    IAudio* audio = GetAudioInterface();
    ASSERT_NE(audio, nullptr);
    std::string log;
    LoggedPlayback a("a", log), b("b", log);
    struct Case
    {
        void (IAudio::*walk)();
        const char* expected;
        bool pendingAfter;
    } cases[] = {
        {&IAudio::VideoPlaybackPlayerUpdate, "b:update ", false},
        {&IAudio::VideoPlaybackEndOfFrame, "a:end b:end ", true},
        {&IAudio::VideoPlaybackSceneLoaded, "a:playing? a:loaded(stopped) b:playing? b:loaded(playing) ", true},
        {&IAudio::VideoPlaybackPause, "a:pause b:pause ", true},
        {&IAudio::VideoPlaybackResume, "a:resume b:resume ", true},
    };
    for (const Case& c : cases)
        (audio->*c.walk)();
    EXPECT_EQ(log, "");
    ASSERT_TRUE(RegisterAudioPlaybackEntry(&a));
    ASSERT_TRUE(RegisterAudioPlaybackEntry(&b));
    EXPECT_TRUE(RegisterAudioPlaybackEntry(&a)); // once in the list
    for (const Case& c : cases)
    {
        a.pending = b.pending = true;
        b.active = true;
        log.clear();
        (audio->*c.walk)();
        EXPECT_EQ(log, c.expected);
        EXPECT_EQ(a.pending, c.pendingAfter) << c.expected;
        EXPECT_EQ(b.pending, c.pendingAfter) << c.expected;
    }
    UnregisterAudioPlaybackEntry(&a);
    log.clear();
    audio->VideoPlaybackPause();
    EXPECT_EQ(log, "b:pause ");
    AudioModuleStop();
    EXPECT_FALSE(RegisterAudioPlaybackEntry(&b));
    AudioModuleStart();
    log.clear();
    GetAudioInterface()->VideoPlaybackPause();
    EXPECT_EQ(log, "");
    AudioModuleStop();
}

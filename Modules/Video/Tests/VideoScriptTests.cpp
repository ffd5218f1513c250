// The script class SedgeEngine.Video.VideoPlayer over the engine's internal
// calls: clip, play, mute and stop reach the native player, and its end of clip
// reaches the script's loopPointReached subscribers.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "Modules/Video/Public/VideoClip.h"
#include "Modules/Video/Public/VideoManager.h"
#include "Modules/Video/Public/VideoPlayer.h"
#include "Modules/Video/ScriptBindings/VideoBindings.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Misc/EngineInitialization.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Scripting/BindingHelpers.h"
#include "Runtime/Scripting/Tests/ScriptingTestSupport.h"
#include "ScriptAPI/VideoModule/VideoPlayer.h"
#include "Tools/VideoClips/IntroClips.h"

namespace
{
namespace S = SedgeEngine;

// Fixture that gives each test its own clip file, a native clip describing it and a GameObject
// carrying one player. The tests drive the player through its script wrapper and check the result
// on m_Player, which is a component of m_Object and goes with it.
class VideoScriptTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(StartScriptingForTests());
        UseTestAssemblies({ S::kVideoModuleAssembly });
    }
    void SetUp() override
    {
        InitializeEngineNoGraphics();
        RegisterBindings_SedgeEngine_Video_VideoPlayer();
        RegisterBindings_SedgeEngine_Video_VideoPlayer_Audio();
        // The process id keeps test processes running side by side from overwriting or removing
        // each other's file.
        m_Path = ::testing::TempDir() + "videoscript_" + std::to_string(getpid()) + ".webm";
        const std::vector<uint8_t> bytes = MakeIntroClip(IntroClipLanguages()[2]);
        ASSERT_TRUE(WriteBytesToFile(m_Path, bytes));
        m_Clip = Object::Produce<VideoClip>();
        // The clip's metadata is filled in by hand: 45 frames at 15 per second make 3 seconds, the
        // length the loops in the tests rely on.
        m_Clip->m_FrameRate = 15.0;
        m_Clip->m_FrameCount = 45;
        m_Clip->m_AudioChannelCount.push_back(1);
        m_Clip->m_ExternalResources.m_Source = m_Path.c_str();
        m_Clip->m_ExternalResources.m_Size = bytes.size();
        const char* names[] = { "VideoPlayer" };
        m_Object = &CreateGameObject("video", names, 1);
        m_Player = m_Object->QueryComponent<VideoPlayer>();
        // Playback must start only when a test calls Play, after its handlers are attached and the
        // clip is set.
        m_Player->m_PlayOnAwake = false;
    }
    void TearDown() override
    {
        // The player goes before the clip it was given, and the file they read from goes last.
        DestroyObjectHighLevel(m_Object);
        DeleteObjectAndUnregister(m_Clip);
        std::remove(m_Path.c_str());
    }

    std::string m_Path;
    VideoClip* m_Clip = nullptr;
    GameObject* m_Object = nullptr;
    VideoPlayer* m_Player = nullptr;
};

TEST_F(VideoScriptTest, ClipPlayMuteStopAndTheEndEventCrossTheBridge)
{
    auto* player = static_cast<S::Video::VideoPlayer*>(ScriptingWrapperFor(static_cast<Object*>(m_Player)));
    auto* clip = static_cast<S::Video::VideoClip*>(ScriptingWrapperFor(static_cast<Object*>(m_Clip)));
    ASSERT_NE(player, nullptr);
    int ends = 0;
    // Comparing pointers checks that the event hands back the very wrapper the test holds, not a
    // second one for the same native player.
    player->add_loopPointReached(S::Video::VideoPlayer::EventHandler::FromLambda([&](S::Video::VideoPlayer* source) {
        EXPECT_EQ(source, player);
        ++ends;
    }));
    player->set_clip(clip);
    EXPECT_EQ(m_Player->GetClip(), m_Clip);
    player->SetDirectAudioMute(0, true);
    EXPECT_TRUE(m_Player->GetDirectAudioMute(0));
    player->Play();
    EXPECT_TRUE(m_Player->IsPlaying());
    // At most 100 steps of 0.05 cover 5 seconds, enough for the 3-second clip. The loop leaves at
    // the first end event, and a missing event fails the check below instead of hanging.
    for (int i = 0; i < 100 && ends == 0; ++i)
        GetVideoManager()->UpdateVideo(0.05);
    EXPECT_EQ(ends, 1);

    player->Play();
    GetVideoManager()->UpdateVideo(0.05);
    player->Stop();
    EXPECT_FALSE(m_Player->IsPlaying());
    // Another 5 seconds of updates would run past the end of the clip if Stop had left it playing,
    // so the count must stay at 1.
    for (int i = 0; i < 100; ++i)
        GetVideoManager()->UpdateVideo(0.05);
    EXPECT_EQ(ends, 1);
}

// FrameReady names each new frame and ClockResyncOccurred the time sought to,
// both through the script class's static callbacks to the handlers.
TEST_F(VideoScriptTest, FrameReadyAndClockResyncReachTheScriptsHandlersWithTheirArguments)
{
    auto* player = static_cast<S::Video::VideoPlayer*>(ScriptingWrapperFor(static_cast<Object*>(m_Player)));
    auto* clip = static_cast<S::Video::VideoClip*>(ScriptingWrapperFor(static_cast<Object*>(m_Clip)));
    ASSERT_NE(player, nullptr);
    std::vector<int64_t> frames;
    std::vector<double> resyncs;
    player->add_frameReady(S::Video::VideoPlayer::FrameReadyEventHandler::FromLambda([&](S::Video::VideoPlayer* source, int64_t frame) {
        EXPECT_EQ(source, player);
        frames.push_back(frame);
    }));
    player->add_clockResyncOccurred(S::Video::VideoPlayer::TimeEventHandler::FromLambda([&](S::Video::VideoPlayer* source, double seconds) {
        EXPECT_EQ(source, player);
        resyncs.push_back(seconds);
    }));
    m_Player->m_FrameReadyEventEnabled = true;
    m_Player->m_TimeReference = kVideoTimeExternalClock;
    double external = 0.0;
    player->set_clip(clip);
    player->Play();
    for (int i = 0; i < 5; ++i)
    {
        // Clock and player advance by the same single frame, so after five steps both stand at
        // 5/15, about 0.33 seconds, and no resync is due.
        external += 1.0 / 15.0;
        m_Player->SetExternalReferenceTime(external);
        GetVideoManager()->UpdateVideo(1.0 / 15.0);
    }
    EXPECT_EQ(frames, (std::vector<int64_t> { 1, 2, 3, 4, 5 }));
    EXPECT_TRUE(resyncs.empty());
    // The external clock a second ahead: the player seeks after it.
    external += 1.0;
    m_Player->SetExternalReferenceTime(external);
    // The limit is in real time because the updates below pass a zero step: video time does not
    // advance by them, and only the gap to the external clock can cause the seek.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (resyncs.empty() && std::chrono::steady_clock::now() < until)
    {
        GetVideoManager()->UpdateVideo(0.0);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Stops the test here, since resyncs[0] must not be read from an empty vector.
    ASSERT_FALSE(resyncs.empty());
    // The player stood at about 0.33 and the clock at about 1.33. The bound of about 0.83 lies
    // between them, so the old position fails while a seek landing slightly short of the clock
    // still passes.
    EXPECT_GT(resyncs[0], 5.0 / 15.0 + 0.5);
    player->Stop();
}
}

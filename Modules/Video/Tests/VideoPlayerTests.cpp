// The video player over real WebM/VP8 clips written by the clip writer: play to
// the end event, frames in the texture, stop, audio mute, pause, and the still
// picture for missing, truncated and damaged data.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "Modules/Audio/Public/AudioManager.h"
#include "Modules/Audio/Public/AudioSampleProvider.h"
#include "Modules/Audio/Public/AudioSource.h"
#include "Modules/UI/CanvasManager.h"
#include "Modules/Video/Public/Base/MediaComponent.h"
#include "Modules/Video/Public/Base/VideoClipPlayback.h"
#include "Modules/Video/Public/Base/VideoMediaPlayback.h"
#include "Modules/Video/Public/Media/AVFoundation/AVFoundationVideoPlayback.h"
#include "Modules/Video/Public/Media/VP8/WebMVP8Media.h"
#include "Modules/Video/Public/VideoClip.h"
#include "Modules/Video/Public/VideoManager.h"
#include "Modules/Video/Public/VideoPlayer.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Renderer.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Jobs/BackgroundJobQueue.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Misc/EngineInitialization.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/VirtualFileSystem/VirtualFileSystem.h"
#include "Tools/VideoClips/IntroClips.h"
#include "Tools/VideoClips/VideoClipWriter.h"
#include "Modules/SedgeWebRequest/SedgeWebRequest.h"
#include "Modules/Video/Tests/LoopbackHttpServer.h"
#include "Modules/Video/Tests/VideoShadersScope.h"

namespace
{
std::vector<VideoPlayerEvent> s_Events;
std::vector<VideoPlayerEventArgs> s_EventArgs;
void RecordEvent(VideoPlayer&, VideoPlayerEvent event, const VideoPlayerEventArgs& args)
{
    s_Events.push_back(event);
    s_EventArgs.push_back(args);
}

std::vector<std::string> s_Log;
int CaptureLog(int, const char* format, va_list args)
{
    char buffer[2048];
    vsnprintf(buffer, sizeof(buffer), format, args);
    s_Log.push_back(buffer);
    return 1;
}

int Count(VideoPlayerEvent event)
{
    int n = 0;
    for (VideoPlayerEvent e : s_Events)
        n += e == event;
    return n;
}

constexpr double kFrame = 1.0 / 30.0;

class VideoPlayerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        InitializeEngineNoGraphics();
        // The player's job system has one: clips open on it.
        CreateBackgroundJobQueue();
        ASSERT_NE(GetVideoManager(), nullptr);
        s_Events.clear();
        s_Log.clear();
        SetConsoleHook(CaptureLog);
        VideoPlayer::SetEventSender(RecordEvent);
        m_Language = IntroClipLanguages()[0];
        m_Bytes = MakeIntroClip(m_Language);
        ASSERT_FALSE(m_Bytes.empty());
        m_Path = ::testing::TempDir() + "videoclip_" + std::to_string(getpid()) + ".webm";
        ASSERT_TRUE(WriteBytesToFile(m_Path, m_Bytes));
    }
    // The players go, and their playbacks once their jobs are over (at a later scheduling step).
    void DestroyPlayers()
    {
        for (GameObject* go : m_Objects)
            DestroyObjectHighLevel(go);
        m_Objects.clear();
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (VideoClipPlayback::CountAlive() != 0 && std::chrono::steady_clock::now() < until)
        {
            if (VideoPlaybackMgr* manager = GetVideoPlaybackMgrIfExists())
                manager->ScheduleAll();
            GetBackgroundJobQueue()->ExecuteMainThreadJobs();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_EQ(VideoClipPlayback::CountAlive(), 0u);
    }
    void TearDown() override
    {
        DestroyPlayers();
        for (Object* o : m_Created)
            DeleteObjectAndUnregister(o);
        // Its workers are stopped at the end of each test, as the player stops them at exit.
        DestroyBackgroundJobQueue();
        AVFoundationShutdown();
        CleanupReadBufferPool();
        VideoPlayer::SetEventSender(nullptr);
        SetConsoleHook(nullptr);
        std::remove(m_Path.c_str());
    }

    // A clip of the intro format over `bytes` (the generated clip unless given).
    VideoClip* MakeClip(const std::vector<uint8_t>* bytes = nullptr)
    {
        if (bytes != nullptr)
        {
            EXPECT_TRUE(WriteBytesToFile(m_Path, *bytes));
        }
        const VideoClipFormat format = IntroClipFormat();
        VideoClip* clip = Object::Produce<VideoClip>();
        m_Created.push_back(clip);
        clip->SetName("intro");
        clip->m_Width = clip->m_ProxyWidth = uint32_t(format.width);
        clip->m_Height = clip->m_ProxyHeight = uint32_t(format.height);
        clip->m_FrameRate = format.framesPerSecond;
        clip->m_FrameCount = uint64_t(format.frames);
        clip->m_ExternalResources.m_Source = m_Path.c_str();
        clip->m_ExternalResources.m_Size = bytes ? bytes->size() : m_Bytes.size();
        clip->m_ProxyPicture.resize(size_t(format.width) * size_t(format.height) * 3);
        PaintIntroFrame(m_Language, 0, format.width, format.height, clip->m_ProxyPicture.data());
        return clip;
    }

    // A small clip with one mono Vorbis track at 22050 Hz.
    static VideoClipFormat VorbisClipFormat()
    {
        VideoClipFormat format;
        format.width = 32;
        format.height = 18;
        format.framesPerSecond = 10;
        format.frames = 30;
        format.vorbisSampleRate = 22050;
        return format;
    }
    static std::vector<uint8_t> MakeVorbisClipBytes()
    {
        const VideoClipFormat format = VorbisClipFormat();
        return WriteWebMClip(format, [&](int32_t frame, uint8_t* rgb) {
            std::fill(rgb, rgb + size_t(format.width) * size_t(format.height) * 3, uint8_t(40 + frame * 5));
        });
    }
    VideoClip* MakeVorbisClip(const std::vector<uint8_t>& bytes)
    {
        const VideoClipFormat format = VorbisClipFormat();
        VideoClip* clip = MakeClip(&bytes);
        clip->m_Width = clip->m_ProxyWidth = uint32_t(format.width);
        clip->m_Height = clip->m_ProxyHeight = uint32_t(format.height);
        clip->m_FrameRate = format.framesPerSecond;
        clip->m_FrameCount = uint64_t(format.frames);
        clip->m_AudioChannelCount.push_back(1);
        clip->m_AudioSampleRate.push_back(22050);
        return clip;
    }

    VideoPlayer& MakePlayer()
    {
        const char* names[] = { "VideoPlayer" };
        GameObject& go = CreateGameObject("video", names, 1);
        m_Objects.push_back(&go);
        VideoPlayer& player = *go.QueryComponent<VideoPlayer>();
        player.m_PlayOnAwake = false;
        return player;
    }

    // Runs frames until the end event or `seconds`; the time played.
    double RunUntilEnd(double seconds)
    {
        double t = 0.0;
        while (t < seconds && Count(kVideoLoopPointReached) == 0)
        {
            GetVideoManager()->UpdateVideo(kFrame);
            t += kFrame;
        }
        return t;
    }

    // The frame texture's pixels, bottom row first: a texture the playback
    // wrote on the CPU, or a render texture its frames were converted into.
    static std::vector<ColorRGBA32> FramePixels(VideoPlayer& player)
    {
        Texture* frame = player.GetFrameTexture();
        if (frame == nullptr)
            return {};
        const int32_t w = frame->GetDataWidth(), h = frame->GetDataHeight();
        std::vector<ColorRGBA32> pixels(size_t(w) * size_t(h));
        if (Texture2D* texture = dynamic_cast<Texture2D*>(frame))
            EXPECT_TRUE(texture->GetPixels32(0, pixels.data(), pixels.size()));
        else if (RenderTexture* target = dynamic_cast<RenderTexture*>(frame))
        {
            RenderTexture* active = RenderTexture::GetActive();
            RenderTexture::SetActive(target);
            ImageReference image(w, h, w * 4, kTexFormatRGBA32, reinterpret_cast<uint8_t*>(pixels.data()));
            EXPECT_TRUE(MainGfxDevice().ReadbackImage(image, 0, 0, w, h, 0, 0));
            RenderTexture::SetActive(active);
        }
        return pixels;
    }
    // The frame texture's pixel at (x, y) counted from the top.
    static ColorRGBA32 Pixel(VideoPlayer& player, int32_t x, int32_t y)
    {
        const std::vector<ColorRGBA32> pixels = FramePixels(player);
        const Texture* frame = player.GetFrameTexture();
        return pixels[size_t(frame->GetDataHeight() - 1 - y) * size_t(frame->GetDataWidth()) + size_t(x)];
    }

    // `rounds` randomly damaged (and every third cut short) copies of a clip of
    // the intro's format (by default the intro clip), each played to its end,
    // which comes once at the clip's length.
    void PlayRandomlyDamagedClips(uint32_t seed, int rounds, const std::vector<uint8_t>* clip = nullptr,
        bool splitAlpha = false)
    {
        std::mt19937 random(seed);
        for (int round = 0; round < rounds; ++round)
        {
            SCOPED_TRACE(round);
            std::vector<uint8_t> bytes = clip != nullptr ? *clip : m_Bytes;
            if (round % 3 == 0)
                bytes.resize(std::uniform_int_distribution<size_t>(1, bytes.size() - 1)(random));
            const int hits = std::uniform_int_distribution<int>(1, 12)(random);
            for (int i = 0; i < hits && !bytes.empty(); ++i)
                bytes[std::uniform_int_distribution<size_t>(0, bytes.size() - 1)(random)] = uint8_t(random());
            s_Events.clear();
            VideoPlayer& player = MakePlayer();
            VideoClip* damaged = MakeClip(&bytes);
            damaged->m_HasSplitAlpha = splitAlpha;
            player.SetClip(damaged);
            player.Play();
            ASSERT_NE(player.GetFrameTexture(), nullptr);
            EXPECT_NEAR(RunUntilEnd(10.0), 3.0, 2 * kFrame);
            EXPECT_EQ(Count(kVideoLoopPointReached), 1);
            player.Stop();
        }
    }

    IntroClipLanguage m_Language {};
    std::vector<uint8_t> m_Bytes;
    std::string m_Path;
    std::vector<Object*> m_Created;
    std::vector<GameObject*> m_Objects;
};

TEST_F(VideoPlayerTest, PlaysTheClipIntoItsTextureAndRaisesTheEndOnceAtItsLength)
{
    VideoPlayer& player = MakePlayer();
    player.SetClip(MakeClip());
    player.Play();
    ASSERT_TRUE(player.IsPlaying());
    EXPECT_FALSE(player.IsShowingStillPicture());
    ASSERT_NE(player.GetTexture(), nullptr);
    EXPECT_EQ(player.GetTexture()->GetDataWidth(), 160);
    EXPECT_EQ(player.GetTexture()->GetDataHeight(), 90);
    // Frame 0: the light square at the left, dark ground elsewhere.
    EXPECT_GT(Pixel(player, 28, 45).r, 200);
    EXPECT_LT(Pixel(player, 120, 45).r, 60);

    const double played = RunUntilEnd(10.0);
    EXPECT_NEAR(played, 3.0, 2 * kFrame);
    EXPECT_EQ(Count(kVideoLoopPointReached), 1);
    EXPECT_EQ(Count(kVideoStarted), 1);
    EXPECT_EQ(Count(kVideoErrorReceived), 0);
    EXPECT_FALSE(player.IsPlaying());
    // The last frame: the square has crossed to the right.
    EXPECT_GT(Pixel(player, 144, 45).r, 200);
    EXPECT_LT(Pixel(player, 28, 45).r, 60);
    for (int i = 0; i < 30; ++i)
        GetVideoManager()->UpdateVideo(kFrame);
    EXPECT_EQ(Count(kVideoLoopPointReached), 1);
}

TEST_F(VideoPlayerTest, ABuiltClipsRelativeBankIsReadFromTheEnginesCurrentFolder)
{
    // The player's current folder is its data folder, not the process's working folder.
    const std::filesystem::path path(m_Path);
    const core::string previous = VirtualFileSystem::SetCurrentDirectory(path.parent_path().string().c_str());
    VideoClip* clip = MakeClip();
    clip->m_ExternalResources.m_Source = path.filename().string().c_str();
    std::vector<uint8_t> read;
    EXPECT_TRUE(clip->ReadEncodedData(read));
    EXPECT_EQ(read, m_Bytes);
    VideoPlayer& player = MakePlayer();
    player.SetClip(clip);
    player.Play();
    EXPECT_FALSE(player.IsShowingStillPicture());
    VirtualFileSystem::SetCurrentDirectory(previous.c_str());
}

TEST_F(VideoPlayerTest, PlayAtTheEndStartsOverAndASecondPlayStartsOnce)
{
    VideoPlayer& player = MakePlayer();
    player.SetClip(MakeClip());
    player.Play();
    player.Play();
    GetVideoManager()->UpdateVideo(kFrame);
    EXPECT_EQ(Count(kVideoStarted), 1);
    RunUntilEnd(10.0);
    s_Events.clear();
    player.Play();
    EXPECT_TRUE(player.IsPlaying());
    EXPECT_NEAR(player.GetTime(), 0.0, 1e-9);
    EXPECT_NEAR(RunUntilEnd(10.0), 3.0, 2 * kFrame);
}

TEST_F(VideoPlayerTest, StopEndsPlaybackWithoutTheEndEvent)
{
    VideoPlayer& player = MakePlayer();
    player.SetClip(MakeClip());
    player.Play();
    for (int i = 0; i < 20; ++i)
        GetVideoManager()->UpdateVideo(kFrame);
    player.Stop();
    EXPECT_FALSE(player.IsPlaying());
    EXPECT_FALSE(player.IsPrepared());
    EXPECT_DOUBLE_EQ(player.GetTime(), 0.0);
    RunUntilEnd(5.0);
    EXPECT_EQ(Count(kVideoLoopPointReached), 0);
}

TEST_F(VideoPlayerTest, DirectAudioMuteCoversTheClipsTracksOnly)
{
    VideoPlayer& player = MakePlayer();
    VideoClip* clip = MakeClip();
    clip->m_AudioChannelCount.push_back(2);
    clip->m_AudioSampleRate.push_back(48000);
    player.SetClip(clip);
    ASSERT_EQ(player.GetControlledAudioTrackCount(), 1);
    EXPECT_FALSE(player.GetDirectAudioMute(0));
    player.SetDirectAudioMute(0, true);
    EXPECT_TRUE(player.GetDirectAudioMute(0));
    player.SetDirectAudioMute(3, true); // beyond the tracks: ignored
    EXPECT_FALSE(player.GetDirectAudioMute(3));
    player.SetDirectAudioMute(0, false);
    EXPECT_FALSE(player.GetDirectAudioMute(0));

    // A clip without audio controls no track; muting changes nothing.
    VideoPlayer& silent = MakePlayer();
    silent.SetClip(MakeClip());
    EXPECT_EQ(silent.GetControlledAudioTrackCount(), 0);
    silent.SetDirectAudioMute(0, true);
    EXPECT_FALSE(silent.GetDirectAudioMute(0));
}

// A clip's audio track goes where the player's output mode sends it: nowhere
// (not even decoded), or into a sample provider the decoding jobs fill; the
// player's volumes and mutes reach the playback's track settings.
TEST_F(VideoPlayerTest, AudioTracksAreDecodedOnlyIntoTheOutputThePlayerChose)
{
    const std::vector<uint8_t> bytes = MakeVorbisClipBytes();
    ASSERT_FALSE(bytes.empty());
    const struct
    {
        VideoAudioOutputMode mode;
        bool trackFlag;
        bool enabled;
        bool provider;
    } cases[] = {
        {kVideoAudioOutputNone, true, false, false},
        {kVideoAudioOutputAudioSource, true, false, false}, // no audio source to play it
        {kVideoAudioOutputAPIOnly, false, false, false},
        {kVideoAudioOutputAPIOnly, true, true, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(int(c.mode) * 10 + c.trackFlag);
        VideoClip* clip = MakeVorbisClip(bytes);
        VideoPlayer& player = MakePlayer();
        player.m_AudioOutputMode = c.mode;
        player.SetClip(clip);
        ASSERT_EQ(player.GetControlledAudioTrackCount(), 1);
        player.m_DirectAudioVolumes[0] = 0.5f;
        player.m_EnabledAudioTracks[0] = c.trackFlag;
        player.Play();
        VideoClipPlayback* playback = player.GetClipPlayback();
        ASSERT_NE(playback, nullptr);
        ASSERT_FALSE(playback->IsFallback()) << playback->GetError();
        EXPECT_EQ(playback->GetAudioTrackCount(), 1);
        EXPECT_EQ(playback->IsAudioTrackEnabled(0), c.enabled);
        // The player's settings, and one beyond the tracks that takes nothing.
        EXPECT_FLOAT_EQ(playback->GetDirectAudioVolume(0), 0.5f);
        player.SetDirectAudioMute(0, true);
        EXPECT_TRUE(playback->GetDirectAudioMute(0));
        playback->SetDirectAudioVolume(1, 0.7f);
        EXPECT_FLOAT_EQ(playback->GetDirectAudioVolume(1), 0.0f);
        EXPECT_FALSE(playback->GetDirectAudioMute(1));

        const uint32_t id = playback->GetAudioTrackSampleProviderID(0);
        EXPECT_EQ(id != 0, c.provider);
        EXPECT_EQ(playback->GetAudioTrackSampleProvider(0) != nullptr, c.provider);
        EXPECT_EQ(playback->GetAudioTrackSampleProvider(9), nullptr); // beyond the table
        for (int i = 0; i < 10; ++i)
            GetVideoManager()->UpdateVideo(0.1);
        // What does not fit in the ring waits in the media: nothing is thrown away.
        for (const std::string& line : s_Log)
            EXPECT_EQ(line.find("overflow"), std::string::npos) << line;
        if (!c.provider)
            continue;
        AudioSampleProvider* provider = AudioSampleProvider::Acquire(id);
        ASSERT_NE(provider, nullptr);
        EXPECT_EQ(provider->GetChannelCount(), 1);
        EXPECT_EQ(provider->GetSampleRate(), 22050u);
        // A second played, and the decoding ahead: the one-second ring is well filled.
        const uint32_t buffered = provider->BufferedFrameCount();
        EXPECT_GT(buffered, 11025u);
        // A seek drops what was queued.
        playback->SeekToTime(0.2);
        EXPECT_GE(provider->GetPendingSkip(), int32_t(buffered));
        provider->Release();
        // Stopping releases the playback, and with it the provider once its jobs are over.
        player.Stop();
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (AudioSampleProvider::Has(id) && std::chrono::steady_clock::now() < until)
        {
            GetVideoManager()->UpdateVideo(0.0);
            GetBackgroundJobQueue()->ExecuteMainThreadJobs();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_FALSE(AudioSampleProvider::Has(id));
    }

    // The intro clip has no audio: no track settings, and muting reaches nothing.
    VideoPlayer& silent = MakePlayer();
    silent.m_AudioOutputMode = kVideoAudioOutputAPIOnly;
    silent.SetClip(MakeClip());
    silent.Play();
    ASSERT_NE(silent.GetPlayback(), nullptr);
    EXPECT_EQ(silent.GetClipPlayback()->GetAudioTrackCount(), 0);
    silent.GetClipPlayback()->SetDirectAudioMute(0, true);
    EXPECT_FALSE(silent.GetClipPlayback()->GetDirectAudioMute(0));
}

// The player hands its skip-on-drop setting to the playback; not skipping, its
// time is the shown frame's rather than the clock's.
TEST_F(VideoPlayerTest, ThePlayersSkipOnDropReachesThePlaybackAndSetsWhichTimeItReports)
{
    for (const bool skip : {true, false})
    {
        SCOPED_TRACE(skip);
        VideoPlayer& player = MakePlayer();
        player.m_SkipOnDrop = skip;
        player.SetClip(MakeClip());
        player.Play();
        VideoClipPlayback* playback = player.GetClipPlayback();
        ASSERT_NE(playback, nullptr);
        EXPECT_EQ(playback->GetSkipOnDrop(), skip);
        EXPECT_EQ(player.m_SkipOnDrop, skip);
        for (int i = 0; i < 10; ++i)
            GetVideoManager()->UpdateVideo(kFrame);
        ASSERT_GT(playback->GetPresentedFrameIndex(), 0);
        const double shown = double(playback->GetPresentedFrameIndex()) / playback->GetFrameRate();
        EXPECT_DOUBLE_EQ(player.GetTime(), skip ? playback->GetTime() : shown);
        player.Stop();
    }
}

// Frames passed without being shown raise the frame-dropped event; a steady
// run, a looping clip's wrap and the first frame after a seek do not. Not
// skipping, every frame is shown in turn: a stall passes none.
TEST_F(VideoPlayerTest, FramesPassedUnshownRaiseTheFrameDroppedEvent)
{
    for (const bool skip : {true, false})
    {
        SCOPED_TRACE(skip);
        s_Events.clear();
        VideoPlayer& player = MakePlayer();
        player.m_SkipOnDrop = skip;
        player.m_Looping = true;
        player.SetClip(MakeClip());
        player.Play();
        // Across the end (3 s) at one frame a step.
        for (int i = 0; i < 120; ++i)
            GetVideoManager()->UpdateVideo(kFrame);
        EXPECT_GT(Count(kVideoLoopPointReached), 0);
        EXPECT_EQ(Count(kVideoFrameDropped), 0);
        // A seek far away lands without a drop.
        player.GetClipPlayback()->SeekToTime(2.0);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (player.GetClipPlayback()->IsSeekPending() && std::chrono::steady_clock::now() < until)
        {
            GetVideoManager()->UpdateVideo(0.0);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_FALSE(player.GetClipPlayback()->IsSeekPending());
        for (int i = 0; i < 5; ++i)
            GetVideoManager()->UpdateVideo(kFrame);
        EXPECT_EQ(Count(kVideoFrameDropped), 0);
        // A long stall passes frames.
        GetVideoManager()->UpdateVideo(0.4);
        for (int i = 0; i < 5; ++i)
            GetVideoManager()->UpdateVideo(kFrame);
        if (skip)
            EXPECT_GT(Count(kVideoFrameDropped), 0);
        else
            EXPECT_EQ(Count(kVideoFrameDropped), 0);
        player.Stop();
    }
}

TEST_F(VideoPlayerTest, APausedApplicationHoldsThePlayers)
{
    VideoPlayer& player = MakePlayer();
    player.SetClip(MakeClip());
    player.Play();
    GetVideoManager()->OnPauseChanged(true);
    EXPECT_FALSE(player.IsPlaying());
    RunUntilEnd(5.0);
    EXPECT_EQ(Count(kVideoLoopPointReached), 0);
    GetVideoManager()->OnPauseChanged(false);
    EXPECT_TRUE(player.IsPlaying());
    EXPECT_NEAR(RunUntilEnd(10.0), 3.0, 2 * kFrame);

    // An ended clip stays ended across the next pause.
    s_Events.clear();
    GetVideoManager()->OnPauseChanged(true);
    GetVideoManager()->OnPauseChanged(false);
    GetVideoManager()->UpdateVideo(kFrame);
    EXPECT_FALSE(player.IsPlaying());
    EXPECT_EQ(Count(kVideoStarted), 0);
    EXPECT_EQ(Count(kVideoLoopPointReached), 0);
    // The script's own Play starts it again.
    player.Play();
    EXPECT_TRUE(player.IsPlaying());
}

TEST_F(VideoPlayerTest, ADisabledPlayerRefusesToPlay)
{
    VideoPlayer& player = MakePlayer();
    player.SetClip(MakeClip());
    player.SetEnabled(false);
    player.Play();
    EXPECT_FALSE(player.IsPlaying());
    ASSERT_FALSE(s_Log.empty());
    EXPECT_NE(s_Log.back().find("Cannot Play a disabled VideoPlayer"), std::string::npos);
}

// Data that does not play shows the still picture for the clip's length, then ends.
TEST_F(VideoPlayerTest, MissingTruncatedOrDamagedDataShowsTheStillPictureThenEnds)
{
    struct Case
    {
        const char* name;
        std::vector<uint8_t> bytes;
        bool removeFile;
    };
    std::vector<uint8_t> garbage(m_Bytes.size(), 0x5A);
    std::vector<Case> cases = {
        { "missing file", m_Bytes, true },
        { "header only", std::vector<uint8_t>(m_Bytes.begin(), m_Bytes.begin() + 40), false },
        { "not WebM", garbage, false },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        s_Events.clear();
        VideoClip* clip = MakeClip(&c.bytes);
        if (c.removeFile)
            std::remove(m_Path.c_str());
        VideoPlayer& player = MakePlayer();
        player.SetClip(clip);
        player.Play();
        ASSERT_TRUE(player.IsShowingStillPicture());
        ASSERT_NE(player.GetTexture(), nullptr);
        EXPECT_EQ(Pixel(player, 28, 45).r, 235);
        EXPECT_EQ(Pixel(player, 120, 45).r, 30);
        EXPECT_NEAR(RunUntilEnd(10.0), 3.0, 2 * kFrame);
        EXPECT_EQ(Count(kVideoErrorReceived), 1);
        EXPECT_EQ(Count(kVideoLoopPointReached), 1);
        player.Stop();
    }
}

TEST_F(VideoPlayerTest, RandomDamageNeverBreaksPlaybackOrItsEnd)
{
    PlayRandomlyDamagedClips(20261219, 60);
}

// Holds every worker of the background queue, so that an open queued behind
// them stays pending until Release.
class BackgroundWorkersHeld
{
public:
    BackgroundWorkersHeld()
    {
        BackgroundJobQueue* queue = GetBackgroundJobQueue();
        m_Workers = queue->GetJobQueue()->GetWorkerCount();
        for (int i = 0; i < m_Workers; ++i)
            queue->ScheduleJob(Hold, this);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (m_Started.load() < m_Workers && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The held jobs read this object: it goes only after they have let go.
    ~BackgroundWorkersHeld()
    {
        Release();
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (m_Left.load() < m_Started.load() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    bool AllHeld() const { return m_Started.load() == m_Workers; }
    void Release() { m_Released = true; }

private:
    static void Hold(void* data)
    {
        auto* self = static_cast<BackgroundWorkersHeld*>(data);
        ++self->m_Started;
        while (!self->m_Released.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ++self->m_Left;
    }
    int m_Workers = 0;
    std::atomic<int> m_Started {0};
    std::atomic<int> m_Left {0};
    std::atomic<bool> m_Released {false};
};

// Runs `step` until `done` holds or `limit` passes.
template<class Step, class Done>
bool RunUntil(Step step, Done done, std::chrono::seconds limit = std::chrono::seconds(10))
{
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < until)
    {
        step();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
}

// Plays the players' frames, the platform's work settled before each, until `event` was sent.
bool PumpUntil(VideoPlayerEvent event)
{
    return RunUntil([] {
        AVFoundationWaitUntilIdle();
        GetVideoManager()->UpdateVideo(kFrame);
    }, [&] { return Count(event) > 0; }, std::chrono::seconds(20));
}

TEST_F(VideoPlayerTest, ThePlaybackManagerDecodesAheadAfterThePlayersAndDeletesAStoppedPlaybackAfterItsJobs)
{
    const uint32_t aliveBefore = VideoClipPlayback::CountAlive();
    VideoPlayer& player = MakePlayer();
    player.SetClip(MakeClip());
    player.Play();
    VideoPlaybackMgr& manager = GetVideoPlaybackMgr();
    ASSERT_EQ(manager.GetClipPlaybacks().size(), 1u);
    VideoClipPlayback* playback = manager.GetClipPlaybacks()[0];
    EXPECT_TRUE(playback->IsPrepared());
    // The video update's scheduling step fills the pool ahead of the clock.
    GetVideoManager()->UpdateVideo(kFrame);
    EXPECT_TRUE(RunUntil([] {}, [&] { return playback->GetOutput()->CountReadyFrames() >= 8; }));
    // One playback: picked whenever it needs work, without a service history.
    EXPECT_EQ(manager.GetServiceHistorySize(), 0u);

    player.Stop();
    EXPECT_TRUE(manager.GetClipPlaybacks().empty());
    EXPECT_TRUE(RunUntil([] { GetVideoManager()->UpdateVideo(kFrame); },
        [&] { return VideoClipPlayback::CountAlive() == aliveBefore; }));
}

TEST_F(VideoPlayerTest, TheEmptierOfTwoPlayingClipsIsServedFirstAndPausedClipsWhenNoneIsPlaying)
{
    VideoPlaybackMgr manager;
    VideoClip* clip = MakeClip();
    VideoClipPlayback* ahead = manager.CreatePlayback(*clip);
    VideoClipPlayback* behind = manager.CreatePlayback(*clip);
    for (VideoClipPlayback* playback : {ahead, behind})
    {
        playback->WaitUntilPrepared();
        playback->Play();
    }
    // Both pools filled, then one shows a tenth of a second and the other four tenths.
    ASSERT_TRUE(RunUntil([&] { manager.ScheduleAll(); },
        [&] { return !ahead->NeedsWork() && !behind->NeedsWork() && ahead->AreJobsDone() && behind->AreJobsDone(); }));
    ahead->Update(0.1);
    behind->Update(0.4);
    ASSERT_LT(behind->GetOutput()->CountReadyFrames(), ahead->GetOutput()->CountReadyFrames());
    ASSERT_TRUE(ahead->NeedsWork() && behind->NeedsWork());
    // Each was served once while filling.
    ASSERT_EQ(ahead->GetServiceCount(), behind->GetServiceCount());
    const size_t history = manager.GetServiceHistorySize();
    EXPECT_EQ(manager.PickNext(), behind);
    EXPECT_EQ(manager.GetServiceHistorySize(), history + 1);
    // Served once, the emptier one gives way to the other.
    EXPECT_EQ(manager.PickNext(), ahead);

    // Paused, both still need work and are served.
    ahead->Pause();
    behind->Pause();
    EXPECT_NE(manager.PickNext(), nullptr);
    // A playing one goes before paused ones whatever their buffers and service.
    ahead->Play();
    EXPECT_EQ(manager.PickNext(), ahead);
    EXPECT_EQ(manager.PickNext(), ahead);
}

TEST_F(VideoPlayerTest, APlaybackDestroyedWhileOpeningGoesOnlyAfterItsOpenCompletes)
{
    const uint32_t aliveBefore = VideoClipPlayback::CountAlive();
    VideoPlaybackMgr manager;
    VideoClip* clip = MakeClip();
    BackgroundWorkersHeld held;
    ASSERT_TRUE(held.AllHeld());
    VideoClipPlayback* playback = manager.CreatePlayback(*clip);
    EXPECT_FALSE(playback->CanDestroy());
    manager.DestroyPlayback(playback);
    manager.ScheduleAll();
    EXPECT_EQ(VideoClipPlayback::CountAlive(), aliveBefore + 1);
    held.Release();
    EXPECT_TRUE(RunUntil([&] { manager.ScheduleAll(); }, [&] { return VideoClipPlayback::CountAlive() == aliveBefore; }));
    EXPECT_TRUE(manager.GetClipPlaybacks().empty());
}

void CountSeek(void* argument) { ++*static_cast<int*>(argument); }

// Seeks through the manager's scheduling: the frame shown re-times at once; others
// wait for the seek job, clamp to the clip, and show the media's own frame there.
TEST_F(VideoPlayerTest, SeeksRunAsJobsTheManagerSchedulesAndLandOnTheClampedFrame)
{
    VideoPlaybackMgr manager;
    VideoClip* clip = MakeClip();
    VideoClipPlayback* playback = manager.CreatePlayback(*clip);
    playback->WaitUntilPrepared();
    ASSERT_FALSE(playback->IsFallback());
    int calls = 0;
    playback->SeekToTime(0.0, CountSeek, &calls);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(playback->IsSeekPending());

    VP8VideoMedia reference;
    std::string error;
    ASSERT_TRUE(reference.Open(m_Bytes, error)) << error;
    const double last = reference.FrameToTime(int64_t(reference.GetFrameCount()) - 1);
    struct Case
    {
        double asked;
        double landed;
    };
    for (const Case& c : {Case {2.0, 2.0}, Case {100.0, last}, Case {-5.0, 0.0}, Case {1.0, 1.0}})
    {
        SCOPED_TRACE(c.asked);
        calls = 0;
        playback->SeekToTime(c.asked, CountSeek, &calls);
        EXPECT_TRUE(playback->IsSeekPending());
        playback->Update(0.0);
        EXPECT_EQ(calls, 0);
        ASSERT_TRUE(RunUntil([&] { manager.ScheduleAll(); playback->Update(0.0); }, [&] { return calls == 1; }));
        EXPECT_FALSE(playback->IsSeekPending());
        EXPECT_DOUBLE_EQ(playback->GetTime(), c.landed);
        std::vector<ColorRGBA32> expected;
        ASSERT_TRUE(reference.SeekToTime(c.landed, error)) << error;
        ASSERT_TRUE(reference.DecodeNext(expected, error)) << error;
        ASSERT_EQ(playback->GetPicture().size(), expected.size());
        EXPECT_TRUE(playback->GetPicture() == expected);
    }
    // The seek and decoding jobs keep the media's time averages.
    ASSERT_NE(playback->GetMedia(), nullptr);
    EXPECT_GT(playback->GetMedia()->m_AverageSeekTime.average.load(), 0.0f);
    EXPECT_GT(playback->GetMedia()->m_AverageDecodeTime.average.load(), 0.0f);
    manager.DestroyPlayback(playback);
}

// The URL source: a file URL (spaces and tabs about it dropped) plays through the
// platform; an http URL nobody serves fails to load with the URL in the message;
// a URL no playback plays, or the URL source without a URL, gives no playback.
TEST_F(VideoPlayerTest, TheURLSourcePreparesFromItsURL)
{
    VideoShadersScope shaders;
    const std::string path = ::testing::TempDir() + "/url clip " + std::to_string(getpid()) + ".mp4";
    ASSERT_TRUE(WriteBytesToFile(path, MakeVorbisClipBytes()));
    VideoPlayer& player = MakePlayer();
    player.SetUrl((" \tfile://" + path + "\t ").c_str());
    EXPECT_EQ(std::string(player.GetUrl().c_str()), "file://" + path);
    player.SetDataSource(1);
    player.Play();
    AVFoundationVideoPlayback* native = dynamic_cast<AVFoundationVideoPlayback*>(player.GetPlayback());
    ASSERT_NE(native, nullptr);
    ASSERT_TRUE(PumpUntil(kVideoStarted));
    EXPECT_TRUE(player.IsPrepared());
    EXPECT_EQ(Count(kVideoErrorReceived), 0);
    EXPECT_EQ(native->GetAudioTrackCount(), 1);
    player.Stop();
    std::remove(path.c_str());

    s_Events.clear();
    s_EventArgs.clear();
    VideoPlayer& remote = MakePlayer();
    remote.SetUrl("http://127.0.0.1:9/clip.mp4");
    remote.Play();
    ASSERT_NE(remote.GetPlayback(), nullptr);
    ASSERT_TRUE(PumpUntil(kVideoErrorReceived));
    const auto error = std::find(s_Events.begin(), s_Events.end(), kVideoErrorReceived) - s_Events.begin();
    EXPECT_NE(s_EventArgs[size_t(error)].message.find("Player failed to load \"http://127.0.0.1:9/clip.mp4\""), std::string::npos)
        << s_EventArgs[size_t(error)].message;
    remote.Stop();

    const struct
    {
        const char* url;
        int32_t source;
    } refused[] = {{"file:///tmp/clip.ogv", 1}, {"", 1}};
    for (const auto& r : refused)
    {
        s_Events.clear();
        VideoPlayer& none = MakePlayer();
        none.SetClip(MakeVorbisClip(MakeVorbisClipBytes()));
        none.SetUrl(r.url);
        none.SetDataSource(r.source);
        none.Play();
        EXPECT_EQ(none.GetPlayback(), nullptr) << r.url;
        GetVideoManager()->UpdateVideo(kFrame);
        EXPECT_EQ(Count(kVideoErrorReceived), 1) << r.url;
    }
}

// A URL of a kind this system decodes (WebM) plays as a clip does, its body
// downloaded (over frames) from the test's loopback server; a URL that cannot be
// played, and a playback that reports a code, tell script code which source and
// why, and the player lets the playback go.
TEST_F(VideoPlayerTest, AWebMURLPlaysAsAClipAndFailuresNameTheSourceAndTheCode)
{
    VideoShadersScope shaders;
    SedgeWebRequestManager::Initialize();
    LoopbackHttpServer server(m_Bytes);
    ASSERT_TRUE(server.Started());
    const auto message = [&] {
        const auto at = std::find(s_Events.begin(), s_Events.end(), kVideoErrorReceived) - s_Events.begin();
        return size_t(at) < s_EventArgs.size() ? s_EventArgs[size_t(at)].message : std::string();
    };

    s_EventArgs.clear();
    VideoPlayer& player = MakePlayer();
    player.SetUrl(server.Url("/clip.webm").c_str());
    player.SetDataSource(1);
    player.m_FrameReadyEventEnabled = true;
    player.Play();
    ASSERT_NE(player.GetClipPlayback(), nullptr) << "a WebM URL is this system's to decode";
    EXPECT_FALSE(player.IsPrepared()) << "the download is not waited for";
    ASSERT_TRUE(PumpUntil(kVideoFrameReady));
    const auto first = [&](VideoPlayerEvent e) { return std::find(s_Events.begin(), s_Events.end(), e) - s_Events.begin(); };
    EXPECT_LT(first(kVideoPrepareCompleted), first(kVideoStarted));
    EXPECT_LT(first(kVideoStarted), first(kVideoFrameReady));
    EXPECT_LE(s_EventArgs[size_t(first(kVideoFrameReady))].frameIndex, 1);
    ASSERT_NE(player.GetFrameTexture(), nullptr);
    EXPECT_EQ(player.GetFrameTexture()->GetDataWidth(), 160);
    // The first frames: the light square at the left.
    EXPECT_GT(Pixel(player, 28, 45).r, 200);
    EXPECT_NEAR(RunUntilEnd(10.0), 3.0, 0.5);
    EXPECT_EQ(Count(kVideoLoopPointReached), 1);
    EXPECT_EQ(Count(kVideoErrorReceived), 0) << message();
    player.Stop();

    // Nothing at the URL: the playback fails its open, and goes.
    s_Events.clear();
    s_EventArgs.clear();
    VideoPlayer& missing = MakePlayer();
    missing.SetUrl(server.Url("/missing.webm").c_str());
    missing.SetDataSource(1);
    missing.Play();
    ASSERT_TRUE(PumpUntil(kVideoErrorReceived));
    EXPECT_EQ(message(), "VideoPlayer cannot play url : " + server.Url("/missing.webm") + "\n\nCannot read file.");
    EXPECT_EQ(missing.GetPlayback(), nullptr);
    EXPECT_EQ(Count(kVideoPrepareCompleted), 0);

    // No playback at all (a kind nothing decodes, a missing file): the source
    // alone; a clip is named by its original path.
    const struct
    {
        const char* url;
        bool withClip;
        std::string want;
    } refused[] = {
        {"http://127.0.0.1:1/clip.ogv", false, "VideoPlayer cannot play url : http://127.0.0.1:1/clip.ogv"},
        {"", true, "VideoPlayer cannot play clip : Assets/intro.webm"},
    };
    for (const auto& r : refused)
    {
        s_Events.clear();
        s_EventArgs.clear();
        VideoPlayer& none = MakePlayer();
        if (r.withClip)
        {
            // A clip the platform plays, whose data file is not there.
            VideoClip* clip = MakeClip();
            clip->m_OriginalPath = "Assets/intro.webm";
            clip->m_ExternalResources.m_Source = (m_Path + ".none").c_str();
            clip->m_Format = kMediaKindNative;
            none.SetClip(clip);
        }
        else
        {
            none.SetUrl(r.url);
            none.SetDataSource(1);
        }
        none.Play();
        GetVideoManager()->UpdateVideo(kFrame);
        ASSERT_EQ(Count(kVideoErrorReceived), 1) << r.url;
        EXPECT_EQ(message(), r.want);
    }

    // A platform playback reporting a code: the code's text follows the source.
    const std::string path = ::testing::TempDir() + "/coded clip " + std::to_string(getpid()) + ".mp4";
    ASSERT_TRUE(WriteBytesToFile(path, MakeVorbisClipBytes()));
    const struct
    {
        int32_t code;
        const char* text;
    } codes[] = {
        {1, "Out of memory."}, {3, "Unexpected error code (3)."}, {8, "Resource not availble."}, {9, "Network error."},
        {42, "Unexpected error code (42)."},
    };
    for (const auto& c : codes)
    {
        s_Events.clear();
        s_EventArgs.clear();
        VideoPlayer& coded = MakePlayer();
        coded.SetUrl(("file://" + path).c_str());
        coded.SetDataSource(1);
        coded.Play();
        ASSERT_TRUE(PumpUntil(kVideoStarted)) << c.code;
        AVFoundationVideoPlayback* native = dynamic_cast<AVFoundationVideoPlayback*>(coded.GetPlayback());
        ASSERT_NE(native, nullptr);
        native->GetLoader()->SetStatus(c.code);
        GetVideoManager()->UpdateVideo(kFrame);
        ASSERT_EQ(Count(kVideoErrorReceived), 1) << c.code;
        EXPECT_EQ(message(), "VideoPlayer cannot play url : file://" + path + "\n\n" + c.text);
        EXPECT_EQ(coded.GetPlayback(), nullptr) << "the player stops";
    }
    std::remove(path.c_str());
    // The players' textures (and the output's planes) go while their device is still there.
    DestroyPlayers();
}

// A clip of a kind the platform plays goes to the platform's playback: it is
// prepared over frames (the play asked meanwhile waits for it), then its frames
// reach the player's texture and the tracks' routing reaches the platform.
TEST_F(VideoPlayerTest, AClipThePlatformPlaysIsPreparedOverFramesAndPlaysOnceReady)
{
    VideoShadersScope shaders;
    const std::vector<uint8_t> bytes = MakeVorbisClipBytes();
    VideoClip* clip = MakeVorbisClip(bytes);
    clip->m_Format = kMediaKindNative;
    VideoPlayer& player = MakePlayer();
    player.SetClip(clip);
    player.m_AudioOutputMode = kVideoAudioOutputAPIOnly;
    player.m_ControlledAudioTrackCount = 1;
    player.m_EnabledAudioTracks.assign(1, 1);
    player.m_FrameReadyEventEnabled = true;
    player.Play();
    ASSERT_NE(player.GetPlayback(), nullptr);
    EXPECT_EQ(player.GetClipPlayback(), nullptr);
    AVFoundationVideoPlayback* native = dynamic_cast<AVFoundationVideoPlayback*>(player.GetPlayback());
    ASSERT_NE(native, nullptr);
    // One frame: the platform has not answered yet (its answers come on later frames).
    GetVideoManager()->UpdateVideo(kFrame);
    EXPECT_FALSE(player.IsPrepared());
    EXPECT_EQ(Count(kVideoStarted), 0) << "the play waits for the preparation";
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (Count(kVideoFrameReady) < 3 && std::chrono::steady_clock::now() < until)
    {
        AVFoundationWaitUntilIdle();
        GetVideoManager()->UpdateVideo(kFrame);
    }
    ASSERT_GE(Count(kVideoFrameReady), 3);
    EXPECT_TRUE(player.IsPrepared());
    // Prepared, then started, then frames.
    const auto first = [&](VideoPlayerEvent e) { return std::find(s_Events.begin(), s_Events.end(), e) - s_Events.begin(); };
    EXPECT_LT(first(kVideoPrepareCompleted), first(kVideoStarted));
    EXPECT_LT(first(kVideoStarted), first(kVideoFrameReady));
    EXPECT_EQ(Count(kVideoErrorReceived), 0);
    EXPECT_EQ(native->GetAudioTrackCount(), 1);
    EXPECT_EQ(native->GetLoader()->GetPendingAudioTaps(), 0) << "the API-only track is tapped";
    ASSERT_NE(player.GetTexture(), nullptr);
    EXPECT_EQ(player.GetTexture()->GetDataWidth(), 32);
    // The clip's grey level for the frame shown.
    const int64_t shown = native->GetPresentedFrameIndex();
    ASSERT_GE(shown, 0);
    EXPECT_NEAR(int(Pixel(player, 5, 5).r), 40 + int(shown) * 5, 12);
    player.Stop();
    VideoPlaybackMgr* manager = GetVideoPlaybackMgrIfExists();
    ASSERT_NE(manager, nullptr);
    EXPECT_TRUE(manager->GetNativePlaybacks().empty());

    // Not waiting for the first frame, the playback starts at once.
    s_Events.clear();
    VideoPlayer& eager = MakePlayer();
    eager.m_WaitForFirstFrame = false;
    eager.SetClip(clip);
    eager.Play();
    GetVideoManager()->UpdateVideo(kFrame);
    EXPECT_FALSE(eager.IsPrepared());
    EXPECT_NE(eager.GetPlayback(), nullptr);
    EXPECT_EQ(Count(kVideoErrorReceived), 0);
    EXPECT_EQ(Count(kVideoStarted), 1);
    EXPECT_EQ(Count(kVideoPrepareCompleted), 0);
    eager.Stop();
    // The players' textures go while their device is still there.
    for (GameObject* go : m_Objects)
        DestroyObjectHighLevel(go);
    m_Objects.clear();
}

// A platform playback's frames into a render texture of the video's size are
// converted once, on the GPU: the render texture holds the frame, the player's
// texture for script code is that render texture, and the CPU conversion never runs.
TEST_F(VideoPlayerTest, APlatformPlaybackIntoARenderTextureOfItsSizeConvertsOnTheGPUOnly)
{
    VideoShadersScope shaders;
    const VideoClipFormat format = VorbisClipFormat();
    const std::vector<uint8_t> bytes = MakeVorbisClipBytes();
    VideoClip* clip = MakeVorbisClip(bytes);
    clip->m_Format = kMediaKindNative;
    // The target is no sRGB texture: the values go in as they are.
    clip->m_sRGB = false;
    GfxDevice& device = *shaders.fixture.device;
    RenderTexture* target = GetRenderBufferManager()->GetTextures().GetTempBufferBySize(format.width, format.height, 0, 8, 0, 1);
    VideoPlayer& player = MakePlayer();
    player.m_RenderMode = kVideoRenderRenderTexture;
    player.m_TargetTexture = target;
    player.m_FrameReadyEventEnabled = true;
    player.SetClip(clip);
    player.Play();
    AVFoundationVideoPlayback* native = dynamic_cast<AVFoundationVideoPlayback*>(player.GetPlayback());
    ASSERT_NE(native, nullptr);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (Count(kVideoFrameReady) < 3 && std::chrono::steady_clock::now() < until)
    {
        AVFoundationWaitUntilIdle();
        device.BeginFrame();
        GetVideoManager()->UpdateVideo(kFrame);
        device.EndFrame();
    }
    ASSERT_GE(Count(kVideoFrameReady), 3);
    EXPECT_EQ(player.GetFrameTexture(), target);
    EXPECT_TRUE(native->GetBlitter().pixels.empty()) << "no frame was converted on the CPU";
    // The grey level of the frame shown, read back from the render texture.
    const int64_t shown = native->GetPresentedFrameIndex();
    ASSERT_GE(shown, 0);
    std::vector<uint8_t> gpu(size_t(format.width) * size_t(format.height) * 4);
    device.BeginFrame();
    RenderTexture::SetActive(target);
    ImageReference image(format.width, format.height, format.width * 4, kTexFormatRGBA32, gpu.data());
    device.ReadbackImage(image, 0, 0, format.width, format.height, 0, 0);
    RenderTexture::SetActive(nullptr);
    device.EndFrame();
    EXPECT_NEAR(int(gpu[(5 * size_t(format.width) + 5) * 4]), 40 + int(shown) * 5, 12);
    player.Stop();
    EXPECT_EQ(player.GetFrameTexture(), player.GetTexture());
    GetRenderBufferManager()->GetTextures().ReleaseTempBuffer(target);
    for (GameObject* go : m_Objects)
        DestroyObjectHighLevel(go);
    m_Objects.clear();
}

// The first measure is the average; later ones move it by the weight (clamped to [0, 1]).
TEST(VideoTimeAverage, TheFirstMeasureIsTakenWholeAndLaterOnesByTheWeight)
{
    using Period = std::chrono::steady_clock::period;
    const uint64_t second = uint64_t(Period::den / Period::num);
    const struct
    {
        float weight;
        float first, second, want;
    } cases[] = {
        {0.9f, 1.0f, 1.0f, 1.0f},
        {0.9f, 1.0f, 2.0f, 1.9f},
        {0.5f, 2.0f, 1.0f, 1.5f},
        {3.0f, 1.0f, 4.0f, 4.0f},  // a weight above 1 counts as 1
        {-1.0f, 1.0f, 4.0f, 1.0f}, // below 0 as 0
    };
    for (const auto& c : cases)
    {
        VideoPlayback::TimeAverage average;
        average.weight = c.weight;
        VideoPlayback::UpdateAverage(average, uint64_t(c.first * float(second)));
        EXPECT_FLOAT_EQ(average.average.load(), c.first);
        VideoPlayback::UpdateAverage(average, uint64_t(c.second * float(second)));
        EXPECT_NEAR(average.average.load(), c.want, 1e-5f);
    }
}

// Seeking to the next frame steps without a seek job and shows that frame at once,
// paused as well; a step at the last frame does nothing.
TEST_F(VideoPlayerTest, SeekingToTheNextFrameStepsAndShowsItWhilePaused)
{
    VideoPlaybackMgr manager;
    VideoClip* clip = MakeClip();
    VideoClipPlayback* playback = manager.CreatePlayback(*clip);
    playback->WaitUntilPrepared();
    ASSERT_FALSE(playback->IsFallback());
    VP8VideoMedia reference;
    std::string error;
    ASSERT_TRUE(reference.Open(m_Bytes, error)) << error;
    const auto expectFrame = [&](int64_t frame) {
        std::vector<ColorRGBA32> expected;
        ASSERT_TRUE(reference.SeekToTime(reference.FrameToTime(frame), error)) << error;
        ASSERT_TRUE(reference.DecodeNext(expected, error)) << error;
        EXPECT_TRUE(playback->GetPicture() == expected) << "not frame " << frame;
    };
    const double rate = reference.GetFrameRate();
    int calls = 0;
    playback->SeekToTime(1.0 / rate, CountSeek, &calls);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(playback->IsSeekPending());
    EXPECT_DOUBLE_EQ(playback->GetTime(), 1.0 / rate);
    expectFrame(1);
    playback->StepForward();
    EXPECT_FALSE(playback->IsSeekPending());
    EXPECT_NEAR(playback->GetTime(), 2.0 / rate, 1e-9);
    expectFrame(2);

    const int64_t last = int64_t(reference.GetFrameCount()) - 1;
    calls = 0;
    playback->SeekToTime(reference.FrameToTime(last), CountSeek, &calls);
    ASSERT_TRUE(RunUntil([&] { manager.ScheduleAll(); playback->Update(0.0); }, [&] { return calls == 1; }));
    const double atLast = playback->GetTime();
    playback->StepForward();
    EXPECT_DOUBLE_EQ(playback->GetTime(), atLast);
    expectFrame(last);
    manager.DestroyPlayback(playback);
}

// A seek shows the media's frame for the time, the one TimeToFrame gives
// (floor(t x rate + 0.5)): 0.4 of a frame past a frame's time that frame, 0.6
// past it the next one; a seek to the last frame's time or past the end shows the
// last frame (the time is limited to it, and to 0 below). Clips of 10 and of
// 30000/1001 frames a second; each frame is told by the colour the writer gave it.
TEST_F(VideoPlayerTest, SeeksShowTheMediasFrameForTheTime)
{
    const struct
    {
        const char* name;
        int32_t numerator, denominator;
    } rates[] = {{"10 frames a second", 10, 1}, {"30000/1001 frames a second", 30000, 1001}};
    constexpr int32_t kFrames = 39; // the last one stored a little after its frame's time at 30000/1001
    auto colourOf = [](int32_t frame) { return std::array<int, 3>{20 + 5 * frame, 230 - 4 * frame, 60 + (frame % 4) * 40}; };
    for (const auto& r : rates)
    {
        SCOPED_TRACE(r.name);
        VideoClipFormat format;
        format.width = 32;
        format.height = 18;
        format.framesPerSecond = r.numerator;
        format.frameRateDenominator = r.denominator;
        format.frames = kFrames;
        format.keyFrameInterval = 12;
        const std::vector<uint8_t> bytes = WriteWebMClip(format, [&](int32_t frame, uint8_t* rgb) {
            const std::array<int, 3> c = colourOf(frame);
            for (size_t i = 0; i < size_t(format.width) * size_t(format.height); ++i)
                for (size_t k = 0; k < 3; ++k)
                    rgb[3 * i + k] = uint8_t(c[k]);
        });
        ASSERT_FALSE(bytes.empty());
        VideoClip* clip = MakeClip(&bytes);
        clip->m_Width = clip->m_ProxyWidth = uint32_t(format.width);
        clip->m_Height = clip->m_ProxyHeight = uint32_t(format.height);
        clip->m_FrameRate = double(r.numerator) / double(r.denominator);
        clip->m_FrameCount = uint64_t(kFrames);
        clip->m_ProxyPicture.assign(size_t(format.width) * size_t(format.height) * 3, 0);

        VideoPlaybackMgr manager;
        VideoClipPlayback* playback = manager.CreatePlayback(*clip);
        playback->WaitUntilPrepared();
        ASSERT_FALSE(playback->IsFallback());
        ASSERT_NE(playback->GetMedia(), nullptr);
        const double rate = double(r.numerator) / double(r.denominator);
        EXPECT_NEAR(playback->GetMedia()->GetFrameRate(), rate, 1e-9);
        ASSERT_EQ(playback->GetMedia()->GetFrameCount(), uint64_t(kFrames));
        // The frame whose colour the picture holds.
        auto shown = [&]() {
            const std::vector<ColorRGBA32>& picture = playback->GetPicture();
            double sum[3] = {0, 0, 0};
            for (const ColorRGBA32& p : picture)
            {
                sum[0] += p.r;
                sum[1] += p.g;
                sum[2] += p.b;
            }
            int best = -1;
            double nearest = 1e30;
            for (int32_t f = 0; f < kFrames && !picture.empty(); ++f)
            {
                const std::array<int, 3> c = colourOf(f);
                double d = 0;
                for (int k = 0; k < 3; ++k)
                    d += (sum[k] / double(picture.size()) - c[size_t(k)]) * (sum[k] / double(picture.size()) - c[size_t(k)]);
                if (d < nearest)
                {
                    nearest = d;
                    best = f;
                }
            }
            return best;
        };
        const double last = double(kFrames - 1) / rate;
        const struct
        {
            double time;
            int32_t frame;
        } seeks[] = {
            {3.4 / rate, 3}, {3.6 / rate, 4}, {17.4 / rate, 17}, {17.6 / rate, 18}, {25.6 / rate, 26}, {12.4 / rate, 12},
            {last, kFrames - 1}, {8.6 / rate, 9}, {last + 5.0, kFrames - 1}, {30.4 / rate, 30}, {last + 0.5 / rate, kFrames - 1},
            {-1.0, 0}, {0.6 / rate, 1},
        };
        for (const auto& seek : seeks)
        {
            SCOPED_TRACE("a seek to " + std::to_string(seek.time) + " s");
            int calls = 0;
            playback->SeekToTime(seek.time, CountSeek, &calls);
            ASSERT_TRUE(RunUntil([&] { manager.ScheduleAll(); playback->Update(0.0); }, [&] { return calls == 1; }));
            for (int i = 0; i < 3; ++i)
            {
                manager.ScheduleAll();
                playback->Update(0.0);
            }
            EXPECT_EQ(shown(), seek.frame);
            EXPECT_NEAR(playback->GetTime(), std::clamp(seek.time, 0.0, last), 1e-9) << "the time, limited to the last frame's";
        }
        manager.DestroyPlayback(playback);
    }
}

// A clip that does not loop pauses at its end and calls its loop-point callback
// once, whether it plays its data or stands in with the still picture.
TEST_F(VideoPlayerTest, AClipPausesAtItsEndAndCallsTheLoopPointCallbackOnce)
{
    std::vector<uint8_t> damaged(m_Bytes.begin(), m_Bytes.begin() + 40);
    for (const std::vector<uint8_t>* bytes : {&m_Bytes, &damaged})
    {
        SCOPED_TRACE(bytes->size());
        VideoPlaybackMgr manager;
        VideoClip* clip = MakeClip(bytes);
        int calls = 0;
        VideoClipPlayback* playback = manager.CreatePlayback(*clip, CountSeek, &calls);
        playback->WaitUntilPrepared();
        EXPECT_EQ(playback->IsFallback(), bytes == &damaged);
        playback->Play();
        double t = 0.0;
        while (calls == 0 && t < clip->GetLength() + 1.0)
        {
            playback->Update(kFrame);
            manager.ScheduleAll();
            t += kFrame;
        }
        EXPECT_EQ(calls, 1);
        EXPECT_NEAR(t, clip->GetLength(), kFrame + 1e-9);
        EXPECT_FALSE(playback->IsPlaying());
        for (int i = 0; i < 5; ++i)
            playback->Update(kFrame);
        EXPECT_EQ(calls, 1);
        manager.DestroyPlayback(playback);
    }
}

// A looping clip decodes across its end: it keeps playing, raises the loop point
// at each wrap and shows the media's own frame for the time within the clip.
TEST_F(VideoPlayerTest, ALoopingClipGoesOnAcrossItsEndAndRaisesTheLoopPointAtEachWrap)
{
    VideoPlayer& player = MakePlayer();
    player.m_Looping = true;
    VideoClip* clip = MakeClip();
    player.SetClip(clip);
    player.Play();
    ASSERT_EQ(GetVideoPlaybackMgr().GetClipPlaybacks().size(), 1u);
    VideoClipPlayback& playback = *GetVideoPlaybackMgr().GetClipPlaybacks()[0];
    VP8VideoMedia reference;
    std::string error;
    ASSERT_TRUE(reference.Open(m_Bytes, error)) << error;
    std::vector<ColorRGBA32> expected;
    const auto expectShown = [&] {
        const int64_t shown = int64_t(std::floor(player.GetTime() * reference.GetFrameRate() + 0.01));
        ASSERT_TRUE(reference.SeekToTime(reference.FrameToTime(shown), error)) << error;
        ASSERT_TRUE(reference.DecodeNext(expected, error)) << error;
        EXPECT_TRUE(playback.GetPicture() == expected) << "not frame " << shown << " at " << player.GetTime();
    };
    const double length = clip->GetLength();
    const int frames = int((2.0 * length + 0.5) / kFrame);
    for (int i = 0; i < frames; ++i)
    {
        const int before = Count(kVideoLoopPointReached);
        GetVideoManager()->UpdateVideo(kFrame);
        ASSERT_TRUE(player.IsPlaying()) << "frame " << i;
        // The frame after the wrap is there at once: no seek back to the start.
        if (Count(kVideoLoopPointReached) != before)
        {
            EXPECT_FALSE(playback.IsSeekPending());
            EXPECT_LT(player.GetTime(), kFrame + 1e-9);
            expectShown();
        }
    }
    EXPECT_EQ(Count(kVideoLoopPointReached), 2);
    EXPECT_GT(player.GetTime(), 0.4);
    EXPECT_LT(player.GetTime(), 0.6);
    expectShown();
    const ColorRGBA32 texel = Pixel(player, 0, 0);
    EXPECT_EQ(texel.r, expected[0].r);
    EXPECT_EQ(texel.g, expected[0].g);
    EXPECT_EQ(texel.b, expected[0].b);
}

// A clock two seconds past the decoded frames: skipping on drop, a catch-up seek
// jumps ahead while the clock runs on, then the frames follow the clock; without
// it every frame passed is decoded and the frame due is shown at once.
TEST_F(VideoPlayerTest, AClipFarBehindItsClockSeeksAheadWhenSkippingOnDropElseShowsTheNextFrame)
{
    VP8VideoMedia reference;
    std::string error;
    ASSERT_TRUE(reference.Open(m_Bytes, error)) << error;
    // Every frame in order, and the one due at t by the media's own frame times.
    std::vector<std::vector<ColorRGBA32>> decoded(reference.GetFrameCount());
    for (std::vector<ColorRGBA32>& pixels : decoded)
        ASSERT_TRUE(reference.DecodeNext(pixels, error)) << error;
    const auto frameAt = [&](double t) {
        const double due = (t + 0.01 / reference.GetFrameRate()) * 1e9;
        size_t frame = 0;
        while (frame + 1 < decoded.size() && double(reference.GetFrameTime(frame + 1)) <= due)
            ++frame;
        return decoded[frame];
    };
    for (const bool skip : {true, false})
    {
        SCOPED_TRACE(skip);
        VideoPlaybackMgr manager;
        VideoClip* clip = MakeClip();
        VideoClipPlayback* playback = manager.CreatePlayback(*clip);
        playback->WaitUntilPrepared();
        ASSERT_FALSE(playback->IsFallback());
        playback->SetSkipOnDrop(skip);
        playback->Play();
        ASSERT_TRUE(RunUntil([&] { manager.ScheduleAll(); }, [&] { return !playback->NeedsWork() && playback->AreJobsDone(); }));
        playback->Update(kFrame);
        const std::vector<ColorRGBA32> first = playback->GetPicture();
        const int64_t firstIndex = playback->GetPresentedFrameIndex();
        playback->Update(2.0);
        EXPECT_NEAR(playback->GetTime(), 2.0 + kFrame, 1e-9);
        if (!skip)
        {
            // The clock runs on; the picture is the frame after the last one shown.
            EXPECT_FALSE(playback->IsSeekPending());
            ASSERT_EQ(playback->GetPresentedFrameIndex(), firstIndex + 1);
            EXPECT_TRUE(playback->GetPicture() == decoded[size_t(firstIndex + 1)]);
        }
        else
        {
            // Meanwhile the newest frame decoded stands.
            EXPECT_TRUE(playback->IsSeekPending());
            EXPECT_TRUE(playback->GetPicture() != first);
            EXPECT_TRUE(playback->GetPicture() != frameAt(playback->GetTime()));
            ASSERT_TRUE(RunUntil([&] { manager.ScheduleAll(); playback->Update(kFrame); },
                [&] { return !playback->IsSeekPending() && playback->GetPicture() == frameAt(playback->GetTime()); }));
            EXPECT_GE(playback->GetTime(), 2.0 + 2.0 * kFrame - 1e-9);
            EXPECT_LT(playback->GetTime(), clip->GetLength());
            // From there each step shows the frame due.
            for (int i = 0; i < 3; ++i)
            {
                manager.ScheduleAll();
                playback->Update(kFrame);
                EXPECT_TRUE(playback->GetPicture() == frameAt(playback->GetTime())) << playback->GetTime();
            }
        }
        manager.DestroyPlayback(playback);
    }
}

// A catch-up seek of a playing clip carries the playback's speed to the media:
// at speed 1 the key frame before its target is within reach (one a second), so
// decoding starts over there, never on a frame after it.
TEST_F(VideoPlayerTest, ACatchUpSeekCarriesThePlaybackSpeedToTheMedia)
{
    VideoPlaybackMgr manager;
    VideoClip* clip = MakeClip();
    VideoClipPlayback* playback = manager.CreatePlayback(*clip);
    playback->WaitUntilPrepared();
    ASSERT_FALSE(playback->IsFallback());
    playback->SetSkipOnDrop(true);
    playback->Play();
    ASSERT_TRUE(RunUntil([&] { manager.ScheduleAll(); }, [&] { return !playback->NeedsWork() && playback->AreJobsDone(); }));
    playback->Update(kFrame);
    playback->Update(1.2);
    ASSERT_TRUE(playback->IsSeekPending()) << "far behind: a seek ahead";
    manager.ScheduleAll();
    ASSERT_TRUE(RunUntil([] {}, [&] { return playback->AreJobsDone(); }));
    auto* output = static_cast<VideoMediaMemoryOutput*>(playback->GetOutput());
    ASSERT_NE(output, nullptr);
    const VideoClipImage* first = output->GetPool().FirstReadyFrame();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->m_FrameIndex % IntroClipFormat().keyFrameInterval, 0) << "frame " << first->m_FrameIndex;
    EXPECT_GT(first->m_FrameIndex, 0);
    manager.DestroyPlayback(playback);
}

// Shutting the manager down while a playback's open never gets to run must not
// wait for it: the playback is deleted later, from main-thread jobs.
TEST_F(VideoPlayerTest, DestroyingTheManagerDoesNotWaitForAPlaybackStillOpening)
{
    const uint32_t aliveBefore = VideoClipPlayback::CountAlive();
    auto* manager = new VideoPlaybackMgr();
    VideoClip* clip = MakeClip();
    BackgroundWorkersHeld held;
    ASSERT_TRUE(held.AllHeld());
    VideoClipPlayback* playback = manager->CreatePlayback(*clip);
    ASSERT_FALSE(playback->CanDestroy());
    std::atomic<bool> destroyed {false};
    std::thread destroying([&] {
        delete manager;
        destroyed = true;
    });
    if (!RunUntil([] {}, [&] { return destroyed.load(); }))
    {
        ADD_FAILURE() << "the manager's destructor loops on the playback still opening";
        std::fflush(stdout);
        std::_Exit(1);
    }
    destroying.join();
    EXPECT_EQ(VideoClipPlayback::CountAlive(), aliveBefore + 1);
    held.Release();
    EXPECT_TRUE(RunUntil([] { GetBackgroundJobQueue()->ExecuteMainThreadJobs(); },
        [&] { return VideoClipPlayback::CountAlive() == aliveBefore; }));
}

// The media component's frame steps and release ask nothing of a manager that
// does not exist; the player creates and releases its playbacks through it, and
// the module's clean-up forgets the manager.
TEST_F(VideoPlayerTest, ThePlayersPlaybacksGoThroughTheMediaComponentWhichMakesNoManagerBeforeTheFirst)
{
    DestroyPlaybackManager();
    ReleasePlayback(nullptr);
    VideoPlayer& player = MakePlayer();
    // Frames without any playback request: no manager is made for them.
    GetVideoManager()->UpdateVideo(kFrame);
    BeginPlaybackFrame();
    EndPlaybackFrame();
    EXPECT_EQ(GetVideoPlaybackMgrIfExists(), nullptr);

    player.SetClip(MakeClip());
    player.Play();
    VideoPlaybackMgr* manager = GetVideoPlaybackMgrIfExists();
    ASSERT_NE(manager, nullptr);
    ASSERT_EQ(manager->GetClipPlaybacks().size(), 1u);
    ReleasePlayback(nullptr);
    EXPECT_EQ(manager->GetClipPlaybacks().size(), 1u);
    GetVideoManager()->UpdateVideo(kFrame);
    EXPECT_EQ(GetVideoPlaybackMgrIfExists(), manager);
    player.Stop();
    EXPECT_TRUE(manager->GetClipPlaybacks().empty());

    // A playing clip when the manager goes: the player's later release asks nothing of it.
    player.Play();
    ASSERT_EQ(manager->GetClipPlaybacks().size(), 1u);
    DestroyPlaybackManager();
    EXPECT_EQ(GetVideoPlaybackMgrIfExists(), nullptr);
    DestroyPlaybackManager();
    player.Stop();
    EXPECT_EQ(GetVideoPlaybackMgrIfExists(), nullptr);
}

// The four opening entries: only the clip media's reading entry makes a media,
// and every media that does not open is destroyed again.
TEST_F(VideoPlayerTest, OnlyTheClipMediasReadingEntryOpensAMedia)
{
    const std::string damaged = m_Path + ".damaged";
    ASSERT_TRUE(WriteBytesToFile(damaged, std::vector<uint8_t>(m_Bytes.begin(), m_Bytes.begin() + 40)));
    SimpleMediaAttributes requested;
    requested.SetAlphaLayout(kMediaAlphaNone);
    struct Case
    {
        int entry;
        std::string path;
        bool opens;
    };
    const std::string missing = m_Path + ".missing";
    const Case cases[] = {
        {kMediaOpenNativeRead, m_Path, false},
        {kMediaOpenNativeRead, "", false},
        {kMediaOpenNativeWrite, m_Path, false},
        {kMediaOpenClipRead, m_Path, true},
        {kMediaOpenClipRead, missing, false},
        {kMediaOpenClipRead, damaged, false},
        {kMediaOpenClipWrite, m_Path, false},
    };
    const uint32_t aliveBefore = VP8VideoMedia::CountAlive();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.entry) + " " + c.path);
        VP8VideoMedia* media = kMediaOpenEntries[c.entry](c.path.c_str(), &requested);
        EXPECT_EQ(media != nullptr, c.opens);
        if (media != nullptr)
        {
            EXPECT_EQ(media->GetFrameCount(), uint64_t(IntroClipFormat().frames));
            EXPECT_EQ(VP8VideoMedia::CountAlive(), aliveBefore + 1);
            DestroyMedia(media);
        }
        EXPECT_EQ(VP8VideoMedia::CountAlive(), aliveBefore);
    }
    std::remove(damaged.c_str());
}
}

// A few bytes may claim a huge picture, in the track or in a key frame: refused before
// the decoder takes frame buffers of that size, with the size in the reason.
TEST(WebMVP8MediaTest, HugePictureSizesAreRefusedBeforeDecoding)
{
    VideoClipFormat format;
    format.width = 32;
    format.height = 18;
    format.frames = 2;
    const std::vector<uint8_t> clip = WriteWebMClip(format, [&](int32_t, uint8_t* rgb) {
        std::fill(rgb, rgb + format.width * format.height * 3, uint8_t(90));
    });
    // The track's sizes: 8-byte unsigned elements with 8-byte size fields; a key frame's:
    // after its start code.
    auto patchTrack = [](std::vector<uint8_t>& bytes, uint8_t id, uint64_t value) {
        const uint8_t head[] = {id, 0x01, 0, 0, 0, 0, 0, 0, 0x08};
        auto at = std::search(bytes.begin(), bytes.end(), head, head + 9);
        if (bytes.end() - at < 17)
            return false;
        for (int b = 0; b < 8; ++b)
            at[9 + b] = uint8_t(value >> (8 * (7 - b)));
        return true;
    };
    auto patchKeyFrame = [](std::vector<uint8_t>& bytes, uint16_t side) {
        const uint8_t start[] = {0x9d, 0x01, 0x2a};
        auto at = std::search(bytes.begin(), bytes.end(), start, start + 3);
        if (at == bytes.end() || bytes.end() - at < 7)
            return false;
        for (int b = 0; b < 4; ++b)
            at[3 + b] = uint8_t(side >> (8 * (b % 2)));
        return true;
    };
    struct Case
    {
        const char* name;
        bool track, keyFrame;
        bool opens;
        const char* reason;
    } cases[] = {
        {"key frame only", false, true, true, "a VP8 key frame's size 16383 x 16383 differs from the track's"},
        {"track and key frame", true, true, false, "the video track's picture size 16383 x 16383 is beyond what the file can hold"},
        {"track only", true, false, false, "the video track's picture size 16383 x 16383 is beyond what the file can hold"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = clip;
        if (c.track)
        {
            ASSERT_TRUE(patchTrack(bytes, 0xB0, 16383) && patchTrack(bytes, 0xBA, 16383));
        }
        if (c.keyFrame)
        {
            ASSERT_TRUE(patchKeyFrame(bytes, 16383));
        }
        WebMVP8Media media;
        std::string error;
        ASSERT_EQ(media.Open(bytes, error), c.opens) << error;
        if (c.opens)
        {
            std::vector<ColorRGBA32> picture;
            EXPECT_FALSE(media.DecodeNext(picture, error));
            EXPECT_TRUE(picture.empty());
        }
        EXPECT_EQ(error, c.reason);
    }
    // The clip as written still opens and decodes.
    WebMVP8Media media;
    std::string error;
    ASSERT_TRUE(media.Open(clip, error)) << error;
    std::vector<ColorRGBA32> picture;
    EXPECT_TRUE(media.DecodeNext(picture, error)) << error;
    EXPECT_EQ(picture.size(), 32u * 18u);
}

// The checked-in intro clips are the generator's and decode to their last frame.
TEST(IntroClipData, EveryLanguagesClipIsTheGeneratorsAndDecodes)
{
    for (const IntroClipLanguage& language : IntroClipLanguages())
    {
        SCOPED_TRACE(language.suffix);
        const std::string path = std::string(SEDGE_VIDEO_DATA_DIR) + "/" + IntroClipFileName(language);
        FILE* file = std::fopen(path.c_str(), "rb");
        ASSERT_NE(file, nullptr);
        std::vector<uint8_t> bytes;
        int c;
        while ((c = std::fgetc(file)) != EOF)
            bytes.push_back(uint8_t(c));
        std::fclose(file);
        EXPECT_EQ(bytes, MakeIntroClip(language));
        WebMVP8Media media;
        std::string error;
        ASSERT_TRUE(media.Open(bytes, error)) << error;
        EXPECT_EQ(media.GetWidth(), 160u);
        EXPECT_EQ(media.GetHeight(), 90u);
        ASSERT_EQ(media.GetFrameCount(), 45u);
        std::vector<ColorRGBA32> picture;
        while (media.GetNextFrame() < media.GetFrameCount())
            ASSERT_TRUE(media.DecodeNext(picture, error)) << error;
    }
}

// The texture shows the frames the playback's clock says, step by step: skipping
// on drop, the frame due at the clock (frames passed are dropped); else each
// decoded frame in turn, one a step, the clip ending once its last frame is
// shown. FrameReady names every new frame, only when asked for.
TEST_F(VideoPlayerTest, AClipPlayedAtAFixedStepPresentsTheFramesItsClockSays)
{
    const struct
    {
        bool skip;
        bool frameReady;
        double step;
        float speed;
        int64_t advance; // frames a step
    } cases[] = {
        { true, true, 0.2, 1.0f, 3 },      // three frames a step at 15 a second
        { false, true, 0.2, 1.0f, 1 },     // every frame in turn
        { true, false, 1.0 / 15.0, 1.0f, 1 },
        { false, false, 1.0 / 15.0, 1.0f, 1 },
        { true, true, 1.0 / 15.0, 2.0f, 2 }, // twice the speed: two frames a step
        { false, true, 1.0 / 30.0, 2.0f, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "skip " << c.skip << " step " << c.step << " speed " << c.speed);
        s_Events.clear();
        s_EventArgs.clear();
        VideoPlayer& player = MakePlayer();
        player.m_SkipOnDrop = c.skip;
        player.m_FrameReadyEventEnabled = c.frameReady;
        player.m_PlaybackSpeed = c.speed;
        player.SetClip(MakeClip());
        player.Play();
        VideoClipPlayback* playback = player.GetClipPlayback();
        ASSERT_NE(playback, nullptr);
        EXPECT_FLOAT_EQ(playback->GetPlaybackSpeed(), c.speed);
        ASSERT_EQ(playback->GetPresentedFrameIndex(), 0);
        std::vector<int64_t> shown;
        for (int i = 0; i < 6; ++i)
        {
            GetVideoManager()->UpdateVideo(c.step);
            shown.push_back(playback->GetPresentedFrameIndex());
            if (c.skip)
                EXPECT_EQ(shown.back(), int64_t(std::floor(playback->GetTime() * 15.0 + 0.01)));
            else
                EXPECT_DOUBLE_EQ(player.GetTime(), double(shown.back()) / 15.0);
        }
        for (size_t i = 0; i < shown.size(); ++i)
            EXPECT_EQ(shown[i], int64_t(i + 1) * c.advance) << i;
        std::vector<int64_t> ready;
        for (size_t i = 0; i < s_Events.size(); ++i)
            if (s_Events[i] == kVideoFrameReady)
                ready.push_back(s_EventArgs[i].frameIndex);
        if (c.frameReady)
            EXPECT_EQ(ready, shown);
        else
            EXPECT_TRUE(ready.empty());
        EXPECT_EQ(Count(kVideoFrameDropped) > 0, c.advance > 1);
        // The texture holds the frame shown.
        std::vector<ColorRGBA32> flipped(playback->GetPicture().size());
        ASSERT_TRUE(player.GetTexture()->GetPixels32(0, flipped.data(), flipped.size()));
        EXPECT_EQ(Pixel(player, 80, 45), playback->GetPicture()[45 * 160 + 80]);
        // Not skipping, a clock far ahead still shows each frame before the end.
        if (!c.skip)
        {
            const int64_t before = playback->GetPresentedFrameIndex();
            GetVideoManager()->UpdateVideo(10.0);
            EXPECT_EQ(playback->GetPresentedFrameIndex(), before + 1);
            EXPECT_EQ(Count(kVideoLoopPointReached), 0);
            int steps = 0;
            while (Count(kVideoLoopPointReached) == 0 && steps < 100)
            {
                GetVideoManager()->UpdateVideo(c.step);
                ++steps;
            }
            EXPECT_EQ(playback->GetPresentedFrameIndex(), 44);
            EXPECT_EQ(Count(kVideoLoopPointReached), 1);
            EXPECT_EQ(Count(kVideoFrameDropped), 0);
        }
        player.Stop();
    }
}

// A player follows the clock it is synced to: free-running it keeps its own
// time; on the video manager's clock it runs in step with the manager (a paused
// span is skipped, not sought); on the external clock a drift of more than five
// frames is sought back (ClockResyncOccurred with the new time), a smaller one is left.
TEST_F(VideoPlayerTest, APlayerSeeksBackIntoStepWithTheClockItIsSyncedTo)
{
    const struct
    {
        int32_t mode;
        bool resyncs;
    } cases[] = {
        { kVideoTimeFreeRunning, false },
        { kVideoTimeExternalClock, true },
        { kVideoTimeManagerClock, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.mode);
        s_Events.clear();
        s_EventArgs.clear();
        VideoPlayer& player = MakePlayer();
        player.m_TimeReference = c.mode;
        double external = 5.0;
        player.SetExternalReferenceTime(external);
        player.SetClip(MakeClip());
        player.Play();
        VideoClipPlayback* playback = player.GetClipPlayback();
        ASSERT_NE(playback, nullptr);
        const auto step = [&](double seconds) {
            external += seconds;
            player.SetExternalReferenceTime(external);
            GetVideoManager()->UpdateVideo(seconds);
        };
        // In step with the reference: nothing to correct.
        for (int i = 0; i < 6; ++i)
            step(kFrame);
        EXPECT_EQ(Count(kVideoClockResyncOccurred), 0);
        EXPECT_NEAR(playback->GetTime(), 6 * kFrame, 1e-9);
        const double reference = playback->GetPresentationClock().GetReferenceTime();
        EXPECT_NEAR(reference, c.mode == kVideoTimeFreeRunning ? 0.0 : 6 * kFrame, 1e-9);
        // Three frames of drift are left alone.
        external += 3.0 / 15.0;
        if (c.mode == kVideoTimeManagerClock)
            GetVideoManager()->OnPauseChanged(true);
        if (c.mode == kVideoTimeManagerClock)
            for (int i = 0; i < 6; ++i)
                GetVideoManager()->UpdateVideo(kFrame); // the players are held, the manager's clock runs
        if (c.mode == kVideoTimeManagerClock)
            GetVideoManager()->OnPauseChanged(false);
        step(kFrame);
        EXPECT_EQ(Count(kVideoClockResyncOccurred), 0);
        // One second of drift is sought back.
        external += 1.0;
        if (c.mode == kVideoTimeManagerClock)
        {
            GetVideoManager()->OnPauseChanged(true);
            for (int i = 0; i < 30; ++i)
                GetVideoManager()->UpdateVideo(kFrame);
            GetVideoManager()->OnPauseChanged(false);
        }
        const double before = playback->GetTime();
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (int i = 0; i < 10 || (playback->IsSeekPending() && std::chrono::steady_clock::now() < until); ++i)
        {
            step(i < 10 ? kFrame : 0.0);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_FALSE(playback->IsSeekPending());
        if (!c.resyncs)
        {
            EXPECT_EQ(Count(kVideoClockResyncOccurred), 0);
            EXPECT_NEAR(playback->GetTime(), before + 10 * kFrame, 1e-9);
        }
        else
        {
            ASSERT_GT(Count(kVideoClockResyncOccurred), 0);
            for (size_t i = 0; i < s_Events.size(); ++i)
            {
                if (s_Events[i] == kVideoClockResyncOccurred)
                {
                    EXPECT_GT(s_EventArgs[i].time, before);
                }
            }
            // Within five frames of the reference now: 1.2 s ahead of the free time.
            EXPECT_NEAR(playback->GetTime(), before + 10 * kFrame + 1.2, 5.0 / 15.0 + 1e-9);
        }
        player.Stop();
    }
}

// In the audio-source mode each controlled track plays through the audio source
// named for it: its channel joins the source's; a track without a source, or
// whose source is an asset (with a warning), has no output; a source destroyed
// while playing takes the track's output with it.
TEST_F(VideoPlayerTest, TheAudioSourceModePlaysEachTrackThroughTheSourceNamedForIt)
{
    setenv("SEDGE_AUDIO_OUTPUT", "manual", 1);
    auto audio = std::make_unique<AudioManager>();
    AudioManager* previous = GetAudioManagerPtr();
    SetAudioManager(audio.get());
    ASSERT_TRUE(audio->InitFMOD(SoundKit::kOutputAutoDetect));
    const std::vector<uint8_t> bytes = MakeVorbisClipBytes();
    ASSERT_FALSE(bytes.empty());
    enum Source { kInScene, kNone, kAsset };
    for (const Source kind : {kInScene, kNone, kAsset})
    {
        SCOPED_TRACE(int(kind));
        s_Log.clear();
        const char* names[] = { "VideoPlayer", "AudioSource" };
        GameObject& go = CreateGameObject("video with sound", names, 2);
        m_Objects.push_back(&go);
        VideoPlayer& player = *go.QueryComponent<VideoPlayer>();
        AudioSource* source = go.QueryComponent<AudioSource>();
        ASSERT_NE(source, nullptr);
        player.m_PlayOnAwake = false;
        player.m_AudioOutputMode = kVideoAudioOutputAudioSource;
        player.SetClip(MakeVorbisClip(bytes));
        ASSERT_EQ(player.m_TargetAudioSources.size(), 1u);
        EXPECT_EQ(player.m_TargetAudioSources[0].GetInstanceID(), 0);
        if (kind != kNone)
            player.m_TargetAudioSources[0] = source;
        if (kind == kAsset)
            source->SetIsPersistent(true);
        player.Play();
        VideoClipPlayback* playback = player.GetClipPlayback();
        ASSERT_NE(playback, nullptr);
        ASSERT_FALSE(playback->IsFallback()) << playback->GetError();
        EXPECT_EQ(playback->IsAudioTrackEnabled(0), kind != kNone);
        EXPECT_EQ(playback->IsAudioTrackOutputReady(0), kind == kInScene);
        EXPECT_EQ(source->GetExternalChannels().size(), kind == kInScene ? 1u : 0u);
        const bool warned = std::any_of(s_Log.begin(), s_Log.end(), [](const std::string& line) {
            return line.find("Invalid AudioSource for VideoPlayback. Use an instance of an AudioSource in the scene.") != std::string::npos;
        });
        EXPECT_EQ(warned, kind == kAsset);
        if (kind == kAsset)
            source->SetIsPersistent(false);
        for (int i = 0; i < 3; ++i)
            GetVideoManager()->UpdateVideo(0.1);
        if (kind == kInScene)
        {
            EXPECT_TRUE(playback->IsAudioTrackOutputReady(0));
            DestroyObjectHighLevel(source);
            GetVideoManager()->UpdateVideo(0.1);
            EXPECT_FALSE(playback->IsAudioTrackOutputReady(0));
        }
        player.Stop();
    }
    // The playbacks (and their channels) go before the audio system.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (VideoClipPlayback::CountAlive() != 0 && std::chrono::steady_clock::now() < until)
    {
        GetVideoManager()->UpdateVideo(0.0);
        GetBackgroundJobQueue()->ExecuteMainThreadJobs();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(VideoClipPlayback::CountAlive(), 0u);
    SetAudioManager(previous);
    audio.reset();
    unsetenv("SEDGE_AUDIO_OUTPUT");
}

TEST_F(VideoPlayerTest, TheGameObjectsComponentsPickTheRenderModeAndItsTarget)
{
    const struct
    {
        std::vector<const char*> components;
        int32_t mode;
        bool cameraTarget;
    } cases[] = {
        {{"VideoPlayer"}, kVideoRenderRenderTexture, false},
        {{"VideoPlayer", "Camera"}, kVideoRenderCameraFarPlane, true},
        {{"VideoPlayer", "MeshFilter", "MeshRenderer"}, kVideoRenderMaterialOverride, false},
        {{"VideoPlayer", "Camera", "MeshFilter", "MeshRenderer"}, kVideoRenderMaterialOverride, false},
    };
    for (const auto& c : cases)
    {
        GameObject& go = CreateGameObject("video", c.components.data(), int(c.components.size()));
        m_Objects.push_back(&go);
        VideoPlayer& player = *go.QueryComponent<VideoPlayer>();
        player.ResetFromContext();
        SCOPED_TRACE(c.components.size());
        EXPECT_EQ(c.mode, player.m_RenderMode);
        EXPECT_EQ(c.cameraTarget, player.m_TargetCamera.GetInstanceID() != 0);
        EXPECT_STREQ("_MainTex", player.m_TargetMaterialProperty.GetName());
        EXPECT_EQ(kVideoAspectFitHorizontally, player.m_AspectRatio);
    }
    // Made without a context: no mode at all, so no target is served.
    VideoPlayer* bare = Object::Produce<VideoPlayer>();
    m_Created.push_back(bare);
    EXPECT_EQ(kVideoRenderNone, bare->m_RenderMode);
    EXPECT_FALSE(bare->m_TargetMaterialProperty.IsValid());
}

TEST_F(VideoPlayerTest, FitRectFillsTheAxisItsAspectModeSaysStartingItAtZero)
{
    VideoPlayer& player = MakePlayer();
    player.SetClip(MakeClip()); // 160 x 90
    player.Prepare();
    ASSERT_NE(player.GetPlayback(), nullptr);
    const float video43[4] = {0, 0, 400, 300};
    const float offset43[4] = {10, 20, 400, 300};
    const struct
    {
        int32_t aspect;
        const float* rect;
        float want[4];
    } cases[] = {
        // 16:9 into 4:3: inside fills the width, outside the height.
        {kVideoAspectFitInside, video43, {0, 37.5f, 400, 225}},
        {kVideoAspectFitOutside, video43, {-66.666667f, 0, 533.33333f, 300}},
        {kVideoAspectFitHorizontally, offset43, {0, 57.5f, 400, 225}},
        {kVideoAspectFitVertically, offset43, {-56.666667f, 0, 533.33333f, 300}},
        {kVideoAspectNoScaling, offset43, {130, 125, 160, 90}},
        {kVideoAspectStretch, offset43, {10, 20, 400, 300}},
        {7, offset43, {0, 0, 0, 0}},
    };
    for (const auto& c : cases)
    {
        player.m_AspectRatio = c.aspect;
        float got[4];
        player.FitRect(c.rect, got);
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(c.want[i], got[i], 1e-3f) << "aspect " << c.aspect << " component " << i;
    }
}

TEST_F(VideoPlayerTest, TheMaterialOverrideSetsTheRenderersTextureOnceAFrameIsInItAndStopClearsIt)
{
    const char* names[] = {"VideoPlayer", "MeshFilter", "MeshRenderer"};
    GameObject& go = CreateGameObject("video on a mesh", names, 3);
    m_Objects.push_back(&go);
    VideoPlayer& player = *go.QueryComponent<VideoPlayer>();
    player.ResetFromContext();
    player.m_PlayOnAwake = false;
    player.m_TargetMaterialProperty.SetName("_VideoTex");
    Renderer* renderer = go.QueryComponent<Renderer>();
    ASSERT_NE(renderer, nullptr);
    auto boundTexture = [&]() -> uint32_t {
        const ShaderPropertySheet* sheet = renderer->GetCustomProperties();
        if (sheet == nullptr)
            return 0;
        const int index = sheet->FindPropertyIndex(FastPropertyName("_VideoTex"), kShaderPropTexture);
        return index < 0 ? 0u : sheet->GetTextureValue(index).binding.textureID;
    };
    player.SetClip(MakeClip());
    player.Play();
    ASSERT_NE(player.GetTexture(), nullptr);
    EXPECT_EQ(player.GetTexture()->GetTextureID(), boundTexture());
    player.Stop();
    EXPECT_EQ(0u, boundTexture());

    // In another mode nothing is set.
    player.m_RenderMode = kVideoRenderAPIOnly;
    player.Play();
    GetVideoManager()->UpdateVideo(kFrame);
    EXPECT_EQ(0u, boundTexture());
    player.Stop();
}

TEST_F(VideoPlayerTest, OnlyTheCameraModesWithACameraJoinTheCamerasDrawListAndStopLeavesIt)
{
    const bool ownCanvases = UI::GetCanvasManager() == nullptr;
    if (ownCanvases)
        UI::CreateCanvasManager();
    UI::CanvasManager::CameraGeometryCallbacks& callbacks = UI::GetCanvasManager()->GetCameraGeometryCallbacks();
    const char* names[] = {"VideoPlayer", "Camera"};
    GameObject& go = CreateGameObject("video on a camera", names, 2);
    m_Objects.push_back(&go);
    VideoPlayer& player = *go.QueryComponent<VideoPlayer>();
    player.ResetFromContext();
    player.m_PlayOnAwake = false;
    player.SetClip(MakeClip());
    const struct
    {
        int32_t mode;
        bool withCamera;
        bool joins;
    } cases[] = {
        {kVideoRenderCameraFarPlane, true, true},
        {kVideoRenderCameraNearPlane, true, true},
        {kVideoRenderCameraFarPlane, false, false},
        {kVideoRenderRenderTexture, true, false},
        {kVideoRenderAPIOnly, true, false},
    };
    Camera* camera = go.QueryComponent<Camera>();
    const uint32_t before = callbacks.GetNumRegistered();
    for (const auto& c : cases)
    {
        player.m_RenderMode = c.mode;
        player.m_TargetCamera = c.withCamera ? camera : nullptr;
        player.Play();
        EXPECT_EQ(before + (c.joins ? 1 : 0), callbacks.GetNumRegistered()) << c.mode << " " << c.withCamera;
        // Settings applied again do not add a second entry.
        player.AwakeFromLoad(kDefaultAwakeFromLoad);
        EXPECT_EQ(before + (c.joins ? 1 : 0), callbacks.GetNumRegistered()) << c.mode << " " << c.withCamera;
        player.Stop();
        EXPECT_EQ(before, callbacks.GetNumRegistered()) << c.mode;
    }
    if (ownCanvases)
        UI::DestroyCanvasManager();
}

TEST_F(VideoPlayerTest, APlayersSeekLandsOnTheAskedTimeAndSendsSeekCompletedOnceEvenWhenAskedBeforeAPlayback)
{
    VP8VideoMedia reference;
    std::string error;
    ASSERT_TRUE(reference.Open(m_Bytes, error)) << error;
    const struct
    {
        bool beforePrepare;
        double asked;
        double landed;
    } cases[] = {
        {false, 2.0, 2.0},
        {false, 0.0, 0.0},
        {true, 1.5, 1.5},
        {true, 100.0, reference.FrameToTime(int64_t(reference.GetFrameCount()) - 1)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.asked);
        s_Events.clear();
        VideoPlayer& player = MakePlayer();
        player.SetClip(MakeClip());
        if (c.beforePrepare)
            player.SeekToTime(c.asked);
        player.Prepare();
        ASSERT_NE(player.GetPlayback(), nullptr);
        if (!c.beforePrepare)
        {
            GetVideoManager()->UpdateVideo(0.0);
            player.SeekToTime(c.asked);
        }
        ASSERT_TRUE(RunUntil([&] { GetVideoManager()->UpdateVideo(0.0); }, [&] { return Count(kVideoSeekCompleted) > 0; }));
        for (int i = 0; i < 5; ++i)
            GetVideoManager()->UpdateVideo(0.0);
        EXPECT_EQ(1, Count(kVideoSeekCompleted));
        EXPECT_NEAR(c.landed, player.GetTime(), 1e-9);
        player.Stop();
    }
}

namespace
{
// A picture that changes from pixel to pixel, so that every chroma sample and
// the last column and row of an odd size show in the converted picture.
void PaintVaried(int32_t frame, int32_t width, int32_t height, uint8_t* rgb)
{
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            for (int32_t c = 0; c < 3; ++c)
                rgb[(size_t(y) * size_t(width) + size_t(x)) * 3 + size_t(c)] =
                    uint8_t((x * (37 + c * 20) + y * (23 - c * 9) + frame * 11 + c * 80) & 255);
}

void PaintVariedAlpha(int32_t frame, int32_t width, int32_t height, uint8_t* alpha)
{
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            alpha[size_t(y) * size_t(width) + size_t(x)] = uint8_t((x * 29 + y * 41 + frame * 7) & 255);
}
} // namespace

// On a device that draws, the player's clip stays YUV planes: the output uploads
// them into its plane textures and converts them on the device into a render
// texture (the player's own, or the user's of the video's size), giving the
// picture the CPU conversion gives, odd sizes and the alpha track included.
TEST_F(VideoPlayerTest, OnADeviceTheClipsPlanesAreConvertedIntoARenderTextureAsTheCPUConvertsThem)
{
    VideoShadersScope shaders;
    enum Alpha
    {
        kNoAlpha,
        kAlphaTrack,
        // The picture is twice as wide: the colour left, the alpha as grey right.
        kSplitPicture,
    };
    struct Case
    {
        const char* name;
        VideoClipFormat format;
        Alpha alpha;
        bool intoTarget;
    };
    const VideoClipFormat intro = IntroClipFormat();
    const Case cases[] = {
        {"the intro clip", intro, kNoAlpha, false},
        {"into the user's render texture of its size", intro, kNoAlpha, true},
        {"odd width and height", {.width = 33, .height = 17, .framesPerSecond = 15, .frames = 20}, kNoAlpha, false},
        {"with an alpha track", {.width = 32, .height = 18, .framesPerSecond = 15, .frames = 20}, kAlphaTrack, false},
        {"alpha track and odd size, into the user's", {.width = 17, .height = 9, .framesPerSecond = 15, .frames = 20},
            kAlphaTrack, true},
        {"alpha in the picture's right half, odd height", {.width = 64, .height = 17, .framesPerSecond = 15, .frames = 20},
            kSplitPicture, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        VideoClipFormat f = c.format;
        const int32_t colourWidth = c.alpha == kSplitPicture ? f.width / 2 : f.width;
        const auto paintSplit = [&](int32_t frame, uint8_t* rgb) {
            std::vector<uint8_t> colour(size_t(colourWidth) * size_t(f.height) * 3), alpha(size_t(colourWidth) * size_t(f.height));
            PaintVaried(frame, colourWidth, f.height, colour.data());
            PaintVariedAlpha(frame, colourWidth, f.height, alpha.data());
            for (int32_t y = 0; y < f.height; ++y)
                for (int32_t x = 0; x < colourWidth; ++x)
                    for (int32_t k = 0; k < 3; ++k)
                    {
                        const size_t row = size_t(y) * size_t(f.width);
                        rgb[(row + size_t(x)) * 3 + size_t(k)] = colour[(size_t(y) * size_t(colourWidth) + size_t(x)) * 3 + size_t(k)];
                        rgb[(row + size_t(colourWidth + x)) * 3 + size_t(k)] = alpha[size_t(y) * size_t(colourWidth) + size_t(x)];
                    }
        };
        const std::vector<uint8_t> bytes = c.format.width == intro.width && c.alpha == kNoAlpha ? m_Bytes
            : c.alpha == kSplitPicture ? WriteWebMClip(f, paintSplit)
            : WriteWebMClip(
                  f, [&](int32_t frame, uint8_t* rgb) { PaintVaried(frame, f.width, f.height, rgb); },
                  c.alpha == kAlphaTrack
                      ? VideoClipAlphaPainter([&](int32_t frame, uint8_t* a) { PaintVariedAlpha(frame, f.width, f.height, a); })
                      : VideoClipAlphaPainter());
        ASSERT_FALSE(bytes.empty());
        VideoClip* clip = MakeClip(&bytes);
        f.width = colourWidth;
        clip->m_Width = clip->m_ProxyWidth = uint32_t(f.width);
        clip->m_Height = clip->m_ProxyHeight = uint32_t(f.height);
        clip->m_FrameRate = f.framesPerSecond;
        clip->m_FrameCount = uint64_t(f.frames);
        clip->m_ProxyPicture.assign(size_t(f.width) * size_t(f.height) * 3, 0);
        clip->m_HasSplitAlpha = c.alpha == kSplitPicture;

        VideoPlayer& player = MakePlayer();
        RenderTexture* target = nullptr;
        if (c.intoTarget)
        {
            target = GetRenderBufferManager()->GetTextures().GetTempBufferBySize(f.width, f.height, 0, 8, 0, 1);
            player.m_RenderMode = kVideoRenderRenderTexture;
            player.m_TargetTexture = target;
        }
        player.SetClip(clip);
        player.Play();
        for (int i = 0; i < 8; ++i)
            GetVideoManager()->UpdateVideo(kFrame);
        VideoClipPlayback* playback = player.GetClipPlayback();
        ASSERT_NE(playback, nullptr);
        EXPECT_TRUE(playback->ConvertsOnGPU());
        const int64_t index = playback->GetPresentedFrameIndex();
        ASSERT_GT(index, 0);
        // Not written on the CPU: no RGBA picture, no texture of the player's own.
        EXPECT_TRUE(playback->GetPicture().empty());
        EXPECT_EQ(player.GetTexture(), nullptr);
        RenderTexture* frameTexture = dynamic_cast<RenderTexture*>(player.GetFrameTexture());
        ASSERT_NE(frameTexture, nullptr);
        if (c.intoTarget)
        {
            EXPECT_EQ(frameTexture, target);
        }
        EXPECT_EQ(frameTexture->GetDataWidth(), f.width);
        EXPECT_EQ(frameTexture->GetDataHeight(), f.height);

        VP8VideoMedia media;
        std::string error;
        SimpleMediaAttributes requested;
        requested.SetAlphaLayout(clip->m_HasSplitAlpha ? kMediaAlphaSplit : kMediaAlphaNone);
        ASSERT_TRUE(media.Open(bytes, &requested, error)) << error;
        std::vector<ColorRGBA32> want;
        ASSERT_TRUE(media.ReadFrame(index, want));
        ASSERT_EQ(want.size(), size_t(f.width) * size_t(f.height));
        // The CPU's alpha is the one painted (up to the codec's loss): a split
        // picture's is the luma its grey was written with (limited range).
        uint8_t painted[3 * 3];
        PaintVariedAlpha(int32_t(index), 3, 3, painted);
        const int alpha = c.alpha == kNoAlpha ? 255
            : c.alpha == kSplitPicture        ? int(16.0 + 0.8588 * painted[8] + 0.5)
                                              : int(painted[8]);
        EXPECT_NEAR(int(want[size_t(2 * f.width + 2)].a), alpha, 8);
        const std::vector<ColorRGBA32> got = FramePixels(player);
        ASSERT_EQ(got.size(), want.size());
        int worst = 0;
        for (int32_t y = 0; y < f.height; ++y)
            for (int32_t x = 0; x < f.width; ++x)
            {
                const ColorRGBA32& g = got[size_t(f.height - 1 - y) * size_t(f.width) + size_t(x)];
                const ColorRGBA32& w = want[size_t(y) * size_t(f.width) + size_t(x)];
                worst = std::max({worst, std::abs(int(g.r) - int(w.r)), std::abs(int(g.g) - int(w.g)),
                    std::abs(int(g.b) - int(w.b)), std::abs(int(g.a) - int(w.a))});
            }
        // The same fixed-point arithmetic on the device: the same bytes.
        EXPECT_EQ(worst, 0) << "frame " << index;
        player.Stop();
        // The textures (the player's, the output's planes) go while their device is still there.
        DestroyPlayers();
        if (target != nullptr)
            GetRenderBufferManager()->GetTextures().ReleaseTempBuffer(target);
    }
    EXPECT_EQ(Count(kVideoErrorReceived), 0);
}

// On a device: without the conversion shaders the clip cannot be shown (an
// error; the player lets its playback go); a clip whose later pictures do not
// decode shows its still picture after the converted frames; randomly damaged
// clips never break the conversion or the clip's end.
TEST_F(VideoPlayerTest, OnADeviceMissingShadersStopThePlayerAndDamagedPicturesNeverBreakTheConversion)
{
    {
        VideoShadersScope none(false, false);
        s_Events.clear();
        s_EventArgs.clear();
        VideoPlayer& player = MakePlayer();
        player.SetClip(MakeClip());
        player.Play();
        ASSERT_TRUE(PumpUntil(kVideoErrorReceived));
        ASSERT_FALSE(s_EventArgs.empty());
        EXPECT_EQ(s_EventArgs.back().message, "VideoPlayer cannot play clip : \n\nCannot read file.");
        EXPECT_EQ(player.GetPlayback(), nullptr);
        DestroyPlayers();
    }
    VideoShadersScope shaders;
    {
        s_Events.clear();
        VideoClipFormat format = IntroClipFormat();
        format.damagedFrom = 30;
        const std::vector<uint8_t> bytes = WriteWebMClip(format, [&](int32_t frame, uint8_t* rgb) {
            PaintIntroFrame(m_Language, frame, format.width, format.height, rgb);
        });
        VideoPlayer& player = MakePlayer();
        player.SetClip(MakeClip(&bytes));
        player.Play();
        double played = 0.0;
        EXPECT_TRUE(RunUntil([&] { GetVideoManager()->UpdateVideo(kFrame), played += kFrame; },
            [&] { return dynamic_cast<RenderTexture*>(player.GetFrameTexture()) != nullptr; }))
            << "the first frames are converted";
        EXPECT_NEAR(played + RunUntilEnd(10.0), 3.0, 2 * kFrame);
        EXPECT_TRUE(player.IsShowingStillPicture());
        ASSERT_NE(player.GetTexture(), nullptr) << "the still picture is the player's own texture";
        EXPECT_EQ(Pixel(player, 28, 45).r, 235);
        EXPECT_EQ(Count(kVideoLoopPointReached), 1);
        player.Stop();
    }
    PlayRandomlyDamagedClips(20261230, 12);
    // The alpha paths: an alpha track, and the alpha in the picture's right half.
    const VideoClipFormat format = IntroClipFormat();
    const auto paint = [&](int32_t frame, uint8_t* rgb) { PaintVaried(frame, format.width, format.height, rgb); };
    const std::vector<uint8_t> alphaTrack = WriteWebMClip(format, paint,
        [&](int32_t frame, uint8_t* a) { PaintVariedAlpha(frame, format.width, format.height, a); });
    PlayRandomlyDamagedClips(20261231, 9, &alphaTrack);
    const std::vector<uint8_t> splitPicture = WriteWebMClip(format, paint);
    PlayRandomlyDamagedClips(20261232, 9, &splitPicture, true);
    DestroyPlayers();
}

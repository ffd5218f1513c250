/*
 * Plays generated WebM clips and checks what comes out, from the parsed container to pixels read
 * back through OpenGL ES. Each frame of the clip has a colour that maps back to its number, so a
 * test sets the clock by hand, asks for a texture and compares frame numbers. Loading runs in
 * turns: a test calls Update, or SedgeUpdateMovie for full-screen movies, until the delegate or
 * the movie reports a result. One fixture supplies the clip file, the graphics context and the
 * clock, and a second one derived from it adds an HTTPS server and the web request manager.
 */
#include <gtest/gtest.h>

#include <GLES3/gl3.h>
#include <unistd.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <functional>
#include <cstdlib>
#include <random>
#include <thread>

#include "Classes/DisplayServices.h"
#include "Classes/MoviePlayback.h"
#include "Classes/Tests/HttpsTestServer.h"
#include "Classes/Tests/WebMTestClip.h"
#include "Classes/WebRequestDelegate.h"
#include "Classes/VideoPlayer.h"
#include "Classes/VideoTextureCache.h"
#include "Classes/WebMReader.h"
#include "Modules/SedgeWebRequest/SedgeWebRequest.h"
#include "Platform/EGL/GLContextEGL.h"
#include "Runtime/Logging/LogAssert.h"

namespace
{
// The process id keeps parallel runs apart: process 42 asking for clip.webm gets
// /tmp/video-42-clip.webm unless SEDGE_TEST_TMP names another folder. The folder is created if
// needed; the file is not, and the caller has to unlink it.
std::string TempPath(const char* name)
{
    const char* base = std::getenv("SEDGE_TEST_TMP");
    const std::string folder = std::string(base && *base ? base : "/tmp");
    std::system(("mkdir -p '" + folder + "'").c_str());
    return folder + "/video-" + std::to_string(getpid()) + "-" + name;
}

// The players' time in seconds. Tests start playback at 100.0, so 100.42 means 0.42 s into the
// clip.
double s_Now = 100.0;
double ManualClock(void*) { return s_Now; }

// The RGBA of one texel of a 2D texture, read through a framebuffer.
void ReadTexel(uint32_t texture, int32_t x, int32_t y, uint8_t rgba[4])
{
    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    // A failed ASSERT leaves only this helper. The caller goes on with the bytes it put in rgba,
    // which is why callers zero them first.
    ASSERT_EQ(GLenum(GL_FRAMEBUFFER_COMPLETE), glCheckFramebufferStatus(GL_FRAMEBUFFER));
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &fbo);
}

// The answer -2 stands for no texture, so a missing one shows up as a wrong frame number in the
// comparison. Texel 8,8 lies well inside the 64 x 48 picture.
int32_t FrameOfTexture(uint64_t texture)
{
    if (texture == 0)
        return -2;
    uint8_t rgba[4] = {};
    ReadTexel(uint32_t(texture), 8, 8, rgba);
    return TestClipFrameOfColor(rgba);
}

// Counts calls instead of setting flags, so a test can tell one report from two. A null error is
// stored as text, because a std::string cannot be built from null.
class RecordingDelegate : public VideoPlayerDelegate
{
public:
    void onPlayerReady() override { ++ready; }
    void onPlayerDidFinishPlayingVideo() override { ++finished; }
    void OnPlayerError(const char* error) override { errors.push_back(error ? error : "(none)"); }
    int ready = 0;
    int finished = 0;
    std::vector<std::string> errors;
};

// Turns of the main thread until the load is through (bounded).
void WaitForLoad(VideoPlayer& player, RecordingDelegate& delegate)
{
    // The wait ends on ready or on the first error, or after 2000 rounds of at least 2 ms, about
    // four seconds. Running out is not reported here, so callers check the delegate afterwards.
    // The hand-set clock stands still meanwhile, so waiting uses up no playing time.
    for (int i = 0; i < 2000 && delegate.ready == 0 && delegate.errors.empty(); ++i)
    {
        player.Update();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// The clip is written once per suite, while the context and the clock are set up anew for each
// test. NetworkVideoTest inherits the suite functions, so they run again for that suite and s_Clip
// then points to a new string.
class VideoTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        TestClipOptions options;
        options.withAudioTrack = true;
        s_Clip = new std::string(TempPath("clip.webm"));
        ASSERT_TRUE(WriteTestClip(*s_Clip, options));
    }
    static void TearDownTestSuite()
    {
        unlink(s_Clip->c_str());
        delete s_Clip;
    }
    void SetUp() override
    {
        // The API is selected before the context is created for it, and the context must exist
        // before a test makes a cache or a player.
        SetShellWindowGLES(nullptr);
        SetSelectedRenderingAPI(kShellRenderingAPIGLES3);
        ASSERT_TRUE(CreateMasterGraphicsContext(kShellRenderingAPIGLES3));
        // Reset here because earlier tests leave the clock wherever they last set it.
        s_Now = 100.0;
        SetVideoClockSource(&ManualClock, nullptr);
    }
    void TearDown() override
    {
        // Players and views local to a test body are already destroyed here, so the context
        // outlives them.
        SetVideoClockSource(nullptr, nullptr);
        DestroyMasterGraphicsContext();
    }
    static std::string* s_Clip;
};
std::string* VideoTest::s_Clip = nullptr;

// Channel order is what this checks: the first pixel is stored as 10, 20, 30 in B, G, R order and
// has to read back as 30, 20, 10. Four different pixels also expose swapped rows or columns.
TEST_F(VideoTest, BGRAPixelsReachTheTextureInTheirColours)
{
    VideoTextureCache* cache = SedgeCreateTextureCache(GetMainDisplayGLESContext());
    ASSERT_NE(nullptr, cache);
    VideoPixelBufferRef buffer = SedgeCreateCachePixelBuffer(2, 2);
    ASSERT_TRUE(buffer);
    // B, G, R, A per pixel; the first row of the buffer is GL's row 0.
    const uint8_t pixels[16] = {10, 20, 30, 255, 200, 100, 50, 255, 0, 0, 255, 255, 255, 0, 0, 128};
    // One plain copy works because a row is two pixels of four bytes, so the second row begins at
    // byte 8.
    std::copy(pixels, pixels + 16, buffer->bytes.begin());
    VideoCacheTexture* texture = SedgeCacheTextureBGRA(cache, buffer, 2, 2);
    ASSERT_NE(nullptr, texture);
    const uint32_t name = GetGLTextureFromCVTextureCache(texture);
    EXPECT_EQ(uint64_t(name), SedgeCacheTextureNativeHandle(texture));
    const struct { int32_t x, y; uint8_t r, g, b, a; } cases[] = {
        {0, 0, 30, 20, 10, 255}, {1, 0, 50, 100, 200, 255}, {0, 1, 255, 0, 0, 255}, {1, 1, 0, 0, 255, 128}};
    for (const auto& c : cases)
    {
        uint8_t rgba[4] = {};
        ReadTexel(name, c.x, c.y, rgba);
        EXPECT_EQ(c.r, rgba[0]) << c.x << "," << c.y;
        EXPECT_EQ(c.g, rgba[1]) << c.x << "," << c.y;
        EXPECT_EQ(c.b, rgba[2]) << c.x << "," << c.y;
        EXPECT_EQ(c.a, rgba[3]) << c.x << "," << c.y;
    }
    // A half-float image is refused by the BGRA call and taken by its own.
    VideoPixelBufferRef depth = std::make_shared<VideoPixelBuffer>();
    depth->format = kVideoPixelFormatHalfDepth;
    depth->width = depth->height = 2;
    // One 16-bit value per texel: two texels make 4 bytes a row, and two rows make 8 bytes.
    depth->bytesPerRow = 4;
    depth->bytes.assign(8, 0x3c);
    EXPECT_EQ(nullptr, SedgeCacheTextureBGRA(cache, depth, 2, 2));
    VideoCacheTexture* half = SedgeCacheTextureHalfFloat(cache, depth, 2, 2);
    EXPECT_NE(nullptr, half);
    // A size larger than the image is refused, not read past.
    EXPECT_EQ(nullptr, SedgeCacheTextureBGRA(cache, buffer, 3, 2));
    // The textures go back first and the cache is flushed after that; by then the GL name has to
    // be gone.
    SedgeReleaseCacheTexture(half);
    SedgeReleaseCacheTexture(texture);
    SedgeFlushTextureCache(cache);
    EXPECT_FALSE(glIsTexture(name));
    SedgeReleaseTextureCache(cache);
}

// The expected numbers belong together: 32 frames, 100 ms apart, last 3.2 s, which is 3200000000
// in the reader's nanoseconds. Frames 0, 10, 20 and 30 are the key frames.
TEST_F(VideoTest, TheClipsTracksFramesAndKeyFramesAreRead)
{
    std::string error;
    std::unique_ptr<WebMSource> source = OpenWebMFile(*s_Clip, error);
    ASSERT_TRUE(source) << error;
    WebMContents contents;
    ASSERT_TRUE(ReadWebM(*source, contents, error)) << error;
    ASSERT_NE(nullptr, contents.VideoTrack());
    EXPECT_EQ("V_VP8", contents.VideoTrack()->codec);
    EXPECT_EQ(64u, contents.VideoTrack()->width);
    EXPECT_EQ(48u, contents.VideoTrack()->height);
    EXPECT_EQ(std::vector<uint64_t>({2}), contents.audioTracks);
    EXPECT_EQ(int64_t(3200000000), contents.duration);
    ASSERT_EQ(32u, contents.videoFrames.size());
    for (size_t i = 0; i < contents.videoFrames.size(); ++i)
    {
        EXPECT_EQ(int64_t(i) * 100000000, contents.videoFrames[i].time);
        EXPECT_EQ(i % 10 == 0, contents.videoFrames[i].key) << i;
    }
}

TEST_F(VideoTest, TheTextureShowsTheFirstFramePastThePlayersClock)
{
    RecordingDelegate delegate;
    VideoPlayer player(&delegate);
    // Volume is refused while nothing is loaded and accepted once the player is ready.
    EXPECT_FALSE(player.SetAudioVolume(0.5f));
    ASSERT_TRUE(player.LoadVideo("file://" + *s_Clip));
    WaitForLoad(player, delegate);
    ASSERT_EQ(1, delegate.ready);
    EXPECT_NEAR(3.2f, player.durationSeconds(), 1e-6);
    EXPECT_TRUE(player.SetAudioVolume(0.5f));
    ASSERT_TRUE(player.playToTexture());
    EXPECT_TRUE(player.IsPlaying());
    const struct { double seconds; int32_t frame; } cases[] = {{0.0, 1}, {0.05, 1}, {0.15, 2}, {0.42, 5}, {1.55, 16}};
    for (const auto& c : cases)
    {
        s_Now = 100.0 + c.seconds;
        const uint64_t texture = player.curFrameTexture();
        EXPECT_EQ(c.frame, FrameOfTexture(texture)) << c.seconds;
        // The same clock gives the same texture.
        EXPECT_EQ(texture, player.curFrameTexture());
    }
    EXPECT_EQ(64, player.GetVideoWidth());
}

// The clock stays at 100.0, so only SeekTo moves the position. The targets jump both ways because
// a VP8 frame depends on earlier ones: after frame 28, showing frame 4 means decoding again from
// key frame 0. A seek to 1.0 gives frame 11, since frame 10 starts exactly there and is not past
// it.
TEST_F(VideoTest, SeeksLandOnTheirTimeForwardAndBack)
{
    RecordingDelegate delegate;
    VideoPlayer player(&delegate);
    ASSERT_TRUE(player.LoadVideo(*s_Clip));
    WaitForLoad(player, delegate);
    ASSERT_TRUE(player.playToTexture());
    player.curFrameTexture();
    const struct { float seconds; int32_t frame; } cases[] = {{2.7f, 28}, {0.35f, 4}, {1.0f, 11}, {3.05f, 31}};
    for (const auto& c : cases)
    {
        player.SeekTo(c.seconds);
        // CurrentTime is in nanoseconds, hence the division.
        EXPECT_NEAR(double(c.seconds), double(player.CurrentTime()) / 1e9, 1e-6);
        EXPECT_EQ(c.frame, FrameOfTexture(player.curFrameTexture())) << c.seconds;
    }
}

TEST_F(VideoTest, TheEndIsReportedOnceAndTheClockStopsThere)
{
    RecordingDelegate delegate;
    VideoPlayer player(&delegate);
    ASSERT_TRUE(player.LoadVideo(*s_Clip));
    WaitForLoad(player, delegate);
    ASSERT_TRUE(player.playVideoPlayer());
    // 3.0 s in is still short of the 3.2 s end, so nothing may be reported yet.
    s_Now = 103.0;
    player.Update();
    EXPECT_EQ(0, delegate.finished);
    s_Now = 104.0;
    // Called twice at the same late time: the second call would count again if the end were not
    // remembered. The position has to stop at the duration of 3.2 s, not run on to 4.0.
    player.Update();
    player.Update();
    EXPECT_EQ(1, delegate.finished);
    EXPECT_FALSE(player.IsPlaying());
    EXPECT_EQ(player.Duration(), player.CurrentTime());
}

// InterruptPlayback and Pause both stop the player, but only the first kind of stop may be undone
// by a route change. The change is announced without naming a player, and the test pulls a frame
// before it looks for the resume.
TEST_F(VideoTest, ARouteChangeResumesOnceAndNeverAPlayerTheCallerPaused)
{
    RecordingDelegate delegate;
    VideoPlayer player(&delegate);
    ASSERT_TRUE(player.LoadVideo(*s_Clip));
    WaitForLoad(player, delegate);
    ASSERT_TRUE(player.playToTexture());
    player.InterruptPlayback();
    EXPECT_FALSE(player.IsPlaying());
    SedgeVideoAudioRouteChanged();
    player.curFrameTexture();
    EXPECT_TRUE(player.IsPlaying());
    // Once per change: a later stop stays.
    player.InterruptPlayback();
    player.curFrameTexture();
    EXPECT_FALSE(player.IsPlaying());
    // A player the caller paused is left paused.
    player.Resume();
    player.Pause();
    SedgeVideoAudioRouteChanged();
    player.curFrameTexture();
    EXPECT_FALSE(player.IsPlaying());
}

TEST_F(VideoTest, URLsAndScalingChecks)
{
    // Local files pass as a plain path or as a file URL with an empty host or localhost. Another
    // host is refused, and so is %00, which decodes to a zero byte that would end the path early
    // in C file calls.
    const struct { const char* url; bool toTexture; } urls[] = {{"file:///tmp/a.webm", true}, {"/tmp/a.webm", true},
        {"file://localhost/tmp/a.webm", true}, {"https://example.org/a.webm", false}, {"file://elsewhere/a.webm", false},
        {"file:///tmp/a%00b", false}};
    for (const auto& c : urls)
        EXPECT_EQ(c.toTexture, VideoPlayer::CanPlayToTexture(c.url)) << c.url;
    // Filling is right when the shapes match: 1920/1080 and 1280/720 are both 1.78, while 1024/768
    // is 1.33. A screen of zero size has no shape and gives false.
    const struct { float vw, vh, sw, sh; bool fill; } sizes[] = {
        {1920, 1080, 1280, 720, true}, {1920, 1080, 1024, 768, false}, {640, 480, 1024, 768, true}, {640, 480, 0, 0, false}};
    for (const auto& c : sizes)
        EXPECT_EQ(c.fill, VideoPlayer::CheckScalingModeAspectFill(c.vw, c.vh, c.sw, c.sh)) << c.vw << "x" << c.vh;
}

// LoadVideo accepts these URLs and the failure arrives later through the delegate, exactly once.
// The empty URL is the exception, refused by the call itself.
TEST_F(VideoTest, FailedLoadsReachTheDelegate)
{
    const std::string missing = TempPath("missing.webm");
    const std::string notVideo = TempPath("text.webm");
    FILE* f = std::fopen(notVideo.c_str(), "w");
    std::fputs("not a video", f);
    std::fclose(f);
    for (const std::string& url : {missing, notVideo, std::string("ftp://example.org/a.webm")})
    {
        RecordingDelegate delegate;
        VideoPlayer player(&delegate);
        ASSERT_TRUE(player.LoadVideo(url));
        WaitForLoad(player, delegate);
        EXPECT_EQ(0, delegate.ready) << url;
        EXPECT_EQ(1u, delegate.errors.size()) << url;
        EXPECT_FALSE(player.playToTexture());
        EXPECT_EQ(0u, player.curFrameTexture());
    }
    unlink(notVideo.c_str());
    EXPECT_FALSE(VideoPlayer().LoadVideo(""));
}

// Damaged clips are refused or played without a crash or a read past their bytes.
TEST_F(VideoTest, DamagedClipsAreRefusedOrPlayedSafely)
{
    TestClipOptions options;
    options.frames = 12;
    options.withAudioTrack = true;
    const std::vector<uint8_t> clip = MakeTestClip(options);
    ASSERT_FALSE(clip.empty());
    // The fixed seed gives the same damage on each run, so a failing round can be repeated.
    std::mt19937 random(1234);
    const std::string path = TempPath("damaged.webm");
    for (int round = 0; round < 120; ++round)
    {
        std::vector<uint8_t> bytes = clip;
        switch (round % 3)
        {
            // The new length runs from 0 to one byte less than the clip, so an empty file is
            // possible too.
            case 0: bytes.resize(random() % bytes.size()); break;
            case 1:
                for (int i = 0; i < 8; ++i)
                    bytes[random() % bytes.size()] ^= uint8_t(1u << (random() % 8));
                break;
            default:
            {
                // A size field made huge.
                const size_t at = random() % (bytes.size() - 8);
                // In EBML a first byte of 0x01 announces an eight-byte size, and the 0xff bytes
                // after it set its value bits. The position is random, so the pattern may also
                // land in frame data. It starts at least nine bytes before the end, so the writes
                // stay inside the vector.
                bytes[at] = 0x01;
                for (int i = 1; i < 8; ++i)
                    bytes[at + size_t(i)] = 0xff;
                break;
            }
        }
        WebMContents contents;
        std::string error;
        std::unique_ptr<WebMSource> memory = WebMMemorySource(bytes);
        // Refusing the clip is a fine result; accepting it obliges the reader to report only
        // frames that lie wholly inside the bytes.
        if (ReadWebM(*memory, contents, error))
        {
            for (const WebMFrame& frame : contents.videoFrames)
                ASSERT_LE(frame.offset + frame.size, bytes.size());
        }
        // Every fourth round also goes through a file and a player, 30 of the 120. Rounds 0, 4 and
        // 8 fall on the three kinds of damage in turn, so each kind gets played.
        if (round % 4 != 0)
            continue;
        FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        RecordingDelegate delegate;
        VideoPlayer player(&delegate);
        // The result is left unchecked because either outcome is allowed; playToTexture below
        // decides whether there are frames to pull.
        player.LoadVideo(path);
        WaitForLoad(player, delegate);
        if (player.playToTexture())
        {
            for (double t = 0.0; t < 1.5; t += 0.1)
            {
                s_Now = 100.0 + t;
                player.curFrameTexture();
            }
        }
    }
    unlink(path.c_str());
}
}

namespace
{
// Keeps the pause state a movie sets and counts the calls, even those that change nothing, so an
// extra resume is noticed. The default 80 x 40 view is wider than the 4:3 clip.
class RecordingHost : public MovieHost
{
public:
    bool IsEnginePaused() override { return paused; }
    void SetEnginePaused(bool p) override
    {
        paused = p;
        ++changes;
    }
    void GetViewSize(int32_t& w, int32_t& h) override
    {
        w = width;
        h = height;
    }
    bool paused = false;
    int changes = 0;
    int32_t width = 80;
    int32_t height = 40;
};

// The condition is tested before each tick, so one that already holds costs no update. After 2000
// rounds it returns without a word, and the caller has to check the outcome.
void TickUntil(const std::function<bool()>& done)
{
    for (int i = 0; i < 2000 && !done(); ++i)
    {
        SedgeUpdateMovie();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

TEST_F(VideoTest, AMoviePausesTheEngineFillsTheWindowAndResumesItWhenItEnds)
{
    // The movie calls back into this host when it ends, so the host has to outlive the playback.
    RecordingHost host;
    const float gray[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    AVKitVideoPlayback* movie = SedgePlayFullScreenMovie(host, *s_Clip, gray, false, MovieGravity::kResizeAspect, false);
    EXPECT_TRUE(host.paused);
    EXPECT_TRUE(SedgeIsMoviePlaying());
    EXPECT_TRUE(movie->prefersStatusBarHidden());
    TickUntil([&] { return movie->IsPresented(); });
    ASSERT_TRUE(movie->IsPresented());
    // 4:3 in an 80 x 40 window: aspect kept, bars left and right.
    EXPECT_EQ(MovieGravity::kResizeAspect, movie->videoGravity());
    // Drawing goes into a renderbuffer of the window's size, which can be read back pixel by
    // pixel.
    GLuint fbo = 0, color = 0;
    glGenRenderbuffers(1, &color);
    glBindRenderbuffer(GL_RENDERBUFFER, color);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, 80, 40);
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, color);
    s_Now = 100.25;
    movie->Draw(80, 40);
    // At height 40 the 4:3 picture is about 53 wide, leaving bars of about 13 on each side. So x =
    // 2 falls in a bar and x = 40 in the picture. Gray 0.5 is 127.5 in bytes and may round either
    // way, hence the tolerance of 1. At 0.25 s the frame is 3.
    uint8_t side[4] = {}, middle[4] = {};
    glReadPixels(2, 20, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, side);
    glReadPixels(40, 20, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, middle);
    EXPECT_NEAR(128, side[0], 1);
    EXPECT_EQ(3, TestClipFrameOfColor(middle));
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &fbo);
    glDeleteRenderbuffers(1, &color);

    // Its end finishes it and the engine runs again.
    s_Now = 104.0;
    SedgeUpdateMovie();
    EXPECT_FALSE(SedgeIsMoviePlaying());
    EXPECT_FALSE(host.paused);
    // With the movie over, a further update has to pass quietly.
    SedgeUpdateMovie();
}

TEST_F(VideoTest, ATouchOrAnErrorEndsAMovieOnceAndAWindowOfItsShapeIsFilled)
{
    RecordingHost host;
    // 640 x 480 has the same 4:3 shape as the clip, so filling crops nothing and the requested
    // aspect mode is turned into aspect fill.
    host.width = 640;
    host.height = 480;
    AVKitVideoPlayback* movie = SedgePlayFullScreenMovie(host, *s_Clip, nullptr, true, MovieGravity::kResizeAspect, true);
    EXPECT_FALSE(movie->prefersStatusBarHidden());
    TickUntil([&] { return movie->IsPresented(); });
    EXPECT_EQ(MovieGravity::kResizeAspectFill, movie->videoGravity());
    movie->handleTap();
    EXPECT_FALSE(SedgeIsMoviePlaying());
    EXPECT_FALSE(host.paused);
    // A second end for the same movie: the count stays at 2, one pause and one resume.
    movie->finish();
    EXPECT_EQ(2, host.changes);
    SedgeUpdateMovie();

    // A movie that cannot be opened must still let the engine run again, although it was never
    // shown.
    RecordingHost failing;
    SedgePlayFullScreenMovie(failing, TempPath("no-such-movie.webm"), nullptr, false, MovieGravity::kResize, false);
    TickUntil([&] { return !SedgeIsMoviePlaying(); });
    EXPECT_FALSE(SedgeIsMoviePlaying());
    EXPECT_FALSE(failing.paused);
}
}

namespace
{
// Text gathers here across calls, so a test clears it before installing the hook.
std::string s_VideoConsole;
int CaptureVideoConsole(int, const char* format, va_list args)
{
    char buffer[512];
    // Each message is cut at 511 characters to fit the buffer with its final zero.
    std::vsnprintf(buffer, sizeof(buffer), format, args);
    s_VideoConsole += buffer;
    return 0;
}

TEST_F(VideoTest, TheExplicitAPIDeviceHasNoVideoTexturesAndSaysSo)
{
    VideoTextureCache* cache = SedgeCreateTextureCache(GetMainDisplayGLESContext());
    ASSERT_NE(nullptr, cache);
    // Made while GLES is still selected, so the lookups below fail because of the selected API and
    // not for want of a texture.
    VideoCacheTexture* texture = SedgeCreateRenderableCacheTexture(cache, 4, 4, nullptr);
    ASSERT_NE(nullptr, texture);
    s_VideoConsole.clear();
    SetConsoleHook(&CaptureVideoConsole);
    SetSelectedRenderingAPI(kShellRenderingAPIMetal);
    EXPECT_EQ(0u, GetGLTextureFromCVTextureCache(texture));
    EXPECT_EQ(nullptr, SedgeCreateTextureCache(GetMainDisplayGLESContext()));
    // Switched back before the next check, so that the missing context is its only reason to fail.
    SetSelectedRenderingAPI(kShellRenderingAPIGLES3);
    // Nor is there one without a display context to make it over.
    EXPECT_EQ(nullptr, SedgeCreateTextureCache(kNoGLContext));
    EXPECT_EQ(nullptr, GetMetalTextureFromCVTextureCache(texture));
    SetConsoleHook(nullptr);
    EXPECT_NE(std::string::npos, s_VideoConsole.find("SedgeSelectedRenderingAPI() != apiMetal"));
    EXPECT_NE(std::string::npos, s_VideoConsole.find("Error at CVOpenGLESTextureCacheCreate"));
    EXPECT_NE(std::string::npos, s_VideoConsole.find("SedgeSelectedRenderingAPI() == apiMetal"));
    // A cache released while a texture is out lives until the texture comes back.
    SedgeReleaseTextureCache(cache);
    EXPECT_NE(0u, GetGLTextureFromCVTextureCache(texture));
    SedgeReleaseCacheTexture(texture);
}
}

namespace
{
// Network videos come from the in-process HTTPS server through the engine's
// web request and the shell's libcurl sessions.
class NetworkVideoTest : public VideoTest
{
protected:
    // The base class comes first because the context has to exist. The trust anchors are set
    // before the manager starts, so its requests can accept the test server's certificate.
    void SetUp() override
    {
        VideoTest::SetUp();
        SedgeSetWebRequestTrustAnchors(HttpsTestServer::TrustedCaPem());
        InitializeWebRequestManager();
        TestClipOptions options;
        const std::vector<uint8_t> clip = MakeTestClip(options);
        // The body is built from iterators because the clip is binary and may contain zero bytes,
        // which would cut a C string short.
        server.SetRawResponse("HTTP/1.1 200 OK\r\nContent-Type: video/webm\r\nContent-Length: " + std::to_string(clip.size()) +
            "\r\nConnection: close\r\n\r\n" + std::string(clip.begin(), clip.end()));
    }
    // Undone in reverse order of SetUp: the manager stops before the anchors are reset and the
    // context goes.
    void TearDown() override
    {
        ShutdownWebRequestManager();
        SedgeSetWebRequestTrustAnchors("");
        VideoTest::TearDown();
    }
    // As a member it is built before SetUp and destroyed after TearDown, so it is there for as
    // long as the manager runs.
    HttpsTestServer server;
};

int32_t FrameOfView(VideoPlayerView& view)
{
    return FrameOfTexture(view.CurrentTexture());
}

TEST_F(NetworkVideoTest, ANetworkVideoPlaysToAViewButNotToATexture)
{
    ASSERT_TRUE(server.Started());
    RecordingDelegate delegate;
    VideoPlayer player(&delegate);
    ASSERT_TRUE(player.LoadVideo(server.Url("/raw")));
    WaitForLoad(player, delegate);
    ASSERT_EQ(1, delegate.ready) << (delegate.errors.empty() ? "" : delegate.errors[0]);
    EXPECT_NEAR(3.2f, player.durationSeconds(), 1e-6);

    s_VideoConsole.clear();
    SetConsoleHook(&CaptureVideoConsole);
    // The refusal goes to both the console and the delegate, once each, and does not unload the
    // video: the same player can still play to a view below.
    EXPECT_FALSE(player.playToTexture());
    SetConsoleHook(nullptr);
    EXPECT_EQ("[prepareReader]Error: non-file url. no video to texture.\n", s_VideoConsole);
    EXPECT_EQ(std::vector<std::string>({"non-file url. no video to texture."}), delegate.errors);
    EXPECT_EQ(0u, player.curFrameTexture());

    VideoPlayerView view;
    ASSERT_TRUE(player.PlayToView(&view));
    EXPECT_EQ(&player, view.GetPlayer());
    EXPECT_TRUE(player.IsPlaying());
    // The view shows the frame for the clock and follows seeks both ways.
    const struct { double clock; float seek; int32_t frame; } steps[] = {
        {0.0, -1, 1}, {0.42, -1, 5}, {1.55, -1, 16}, {0, 2.7f, 28}, {0, 0.35f, 4}, {0, 3.15f, 31}};
    // A negative seek means the step moves the clock instead. From the fourth step on the clock
    // rests at 101.55 and only the seeks change the position. At 3.15 s no frame lies ahead, as
    // the last one starts at 3.1, so frame 31 stays.
    for (const auto& step : steps)
    {
        if (step.seek >= 0)
            player.SeekTo(step.seek);
        else
            s_Now = 100.0 + step.clock;
        int32_t w = 0, h = 0;
        const uint64_t texture = view.CurrentTexture(&w, &h);
        EXPECT_EQ(step.frame, FrameOfTexture(texture)) << step.clock << " " << step.seek;
        EXPECT_EQ(64, w);
        EXPECT_EQ(48, h);
    }
}

TEST_F(NetworkVideoTest, ANetworkMovieFillsTheWindow)
{
    RecordingHost host;
    const float black[4] = {0, 0, 0, 1};
    AVKitVideoPlayback* movie = SedgePlayFullScreenMovie(host, server.Url("/raw"), black, false, MovieGravity::kResize, false);
    // Also stops when the movie ends early, so a failed download is caught by the first assertion
    // before the movie is used.
    TickUntil([&] { return movie->IsPresented() || !SedgeIsMoviePlaying(); });
    ASSERT_TRUE(SedgeIsMoviePlaying());
    ASSERT_TRUE(movie->IsPresented());
    GLuint fbo = 0, color = 0;
    glGenRenderbuffers(1, &color);
    glBindRenderbuffer(GL_RENDERBUFFER, color);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, 80, 40);
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, color);
    s_Now = 100.55;
    movie->Draw(80, 40);
    // kResize stretches the picture without keeping its shape, so the corner shows the clip too
    // and not the black background. At 0.55 s both points have to show frame 6.
    uint8_t corner[4] = {}, middle[4] = {};
    glReadPixels(1, 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, corner);
    glReadPixels(40, 20, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, middle);
    EXPECT_EQ(6, TestClipFrameOfColor(corner));
    EXPECT_EQ(6, TestClipFrameOfColor(middle));
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &fbo);
    glDeleteRenderbuffers(1, &color);
    movie->finish();
    EXPECT_FALSE(host.paused);
    SedgeUpdateMovie();
}

TEST_F(NetworkVideoTest, FailedDownloadsReachTheDelegateOnce)
{
    HttpsTestServer untrusted(HttpsTestServer::Identity::UnknownIssuer);
    untrusted.SetRawResponse("HTTP/1.1 200 OK\r\nContent-Length: 3\r\nConnection: close\r\n\r\nabc");
    const struct { std::string url; const char* error; } cases[] = {
        {server.Url("/missing"), "HTTP/1.1 404 Not Found"},
        {server.Url("/nolength"), nullptr},           // a body that is no video
        {untrusted.Url("/raw"), nullptr},             // a certificate nobody trusts
        {"https://127.0.0.1:1/a.webm", nullptr},      // nothing listens
    };
    // A null error means that only the number of reports is checked, not the wording.
    for (const auto& c : cases)
    {
        RecordingDelegate delegate;
        VideoPlayer player(&delegate);
        VideoPlayerView view;
        ASSERT_TRUE(player.LoadVideo(c.url));
        WaitForLoad(player, delegate);
        // A few more turns after the error, to catch a failure that is reported again.
        for (int i = 0; i < 5; ++i)
            player.Update();
        EXPECT_EQ(0, delegate.ready) << c.url;
        ASSERT_EQ(1u, delegate.errors.size()) << c.url;
        if (c.error)
        {
            EXPECT_EQ(c.error, delegate.errors[0]);
        }
        EXPECT_FALSE(player.PlayToView(&view));
        EXPECT_EQ(nullptr, view.GetPlayer());
    }
}

TEST_F(NetworkVideoTest, ADownloadInFlightEndsWithItsPlayerOrItsReplacement)
{
    // A new load replaces a stalled download, whose end is never reported.
    {
        RecordingDelegate delegate;
        VideoPlayer player(&delegate);
        ASSERT_TRUE(player.LoadVideo(server.Url("/stall")));
        // Gives the stalled download a turn before the next load takes its place.
        player.Update();
        ASSERT_TRUE(player.LoadVideo(*s_Clip));
        WaitForLoad(player, delegate);
        // Extra turns give the dropped download a chance to report; neither a second ready nor an
        // error may come from it.
        for (int i = 0; i < 20; ++i)
            player.Update();
        EXPECT_EQ(1, delegate.ready);
        EXPECT_TRUE(delegate.errors.empty());
    }
    // A player freed mid-download aborts its request.
    {
        RecordingDelegate delegate;
        auto player = std::make_unique<VideoPlayer>(&delegate);
        ASSERT_TRUE(player->LoadVideo(server.Url("/stall")));
        player->Update();
        player.reset();
    }
    // An aborted request may take a while to disappear, so this polls for about five seconds at
    // least. The count covers the stalled downloads of both blocks above.
    for (int i = 0; i < 1000 && GetLiveWebRequestCount() != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(0u, GetLiveWebRequestCount());
}

// The view is declared after the player but outlives it through the reset below, so both orders of
// destruction are covered: the second view goes before the player, the first one after it.
TEST_F(VideoTest, AViewAndItsPlayerLetGoOfEachOtherInEitherOrder)
{
    RecordingDelegate delegate;
    auto player = std::make_unique<VideoPlayer>(&delegate);
    VideoPlayerView view;
    ASSERT_TRUE(player->LoadVideo(*s_Clip));
    // Not ready: the view is not taken.
    EXPECT_FALSE(player->PlayToView(&view));
    EXPECT_EQ(nullptr, view.GetPlayer());
    WaitForLoad(*player, delegate);
    EXPECT_FALSE(player->PlayToView(nullptr));
    ASSERT_TRUE(player->PlayToView(&view));
    s_Now = 100.42;
    EXPECT_EQ(5, FrameOfView(view));
    {
        // Two views of one player, and a view that goes first.
        VideoPlayerView second;
        // SetPlayer attaches a view directly. When this one is destroyed at the end of the block,
        // the player and its first view have to stay linked.
        second.SetPlayer(player.get());
        EXPECT_EQ(5, FrameOfView(second));
    }
    // An unloaded player shows nothing; a freed one lets go of its view.
    player->unloadPlayer();
    EXPECT_EQ(0u, view.CurrentTexture());
    EXPECT_EQ(player.get(), view.GetPlayer());
    player.reset();
    EXPECT_EQ(nullptr, view.GetPlayer());
    EXPECT_EQ(0u, view.CurrentTexture());
}
}

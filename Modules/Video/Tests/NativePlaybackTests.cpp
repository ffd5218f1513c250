// Playbacks the platform's media framework decodes, through the playback
// manager: a clip's byte range read back through the loader's own scheme, the
// readiness on the main thread, frames into a texture against our own decode,
// the audio tap into the track's provider, seeks, rate changes over the
// time-scaling composition, the end; and the refusals.
#include <gtest/gtest.h>

#include <GLES3/gl3.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "Classes/DisplayServices.h"
#include "Classes/Tests/HttpsTestServer.h"
#include "Classes/VideoTextureCache.h"
#include "Classes/WebRequestDelegate.h"
#include "Modules/Audio/Public/AudioSampleProvider.h"
#include "Modules/SedgeWebRequest/SedgeWebRequest.h"
#include "Modules/Video/Public/Base/MediaComponent.h"
#include "Modules/Video/Public/Base/VideoMediaPlayback.h"
#include "Modules/Video/Public/Media/AVFoundation/AVFoundationVideoPlayback.h"
#include "Modules/Video/Public/Media/VP8/WebMVP8Media.h"
#include "Modules/Video/Tests/LoopbackHttpServer.h"
#include "Modules/Video/Tests/VideoShadersScope.h"
#include "Modules/Video/Tests/VulkanVideoShadersScope.h"
#include "Modules/Video/Public/Media/AVFoundation/TextureCache.h"
#include "Runtime/GfxDevice/recording/GfxDeviceRecording.h"
#include "Runtime/GfxDevice/vulkan/GfxDeviceMetal.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Tools/VideoClips/VideoClipWriter.h"

namespace
{
// Set by the test while the platform's thread reads it.
std::atomic<double> s_HostTime {0.0};
double ManualClock(void*) { return s_HostTime.load(); }

struct Events
{
    std::vector<std::string> errors;
    int ready = 0;
    int ends = 0;
    int seeks = 0;
    static void Error(void* target, const std::string& message) { static_cast<Events*>(target)->errors.push_back(message); }
    static void Ready(void* target) { ++static_cast<Events*>(target)->ready; }
    static void End(void* target) { ++static_cast<Events*>(target)->ends; }
    static void Seek(void* target) { ++static_cast<Events*>(target)->seeks; }
};

// `Scope` brings the device and the video shaders the playbacks draw with.
template <class Scope>
struct PlaybackTest : ::testing::Test
{
    // Last to go: a cache still waiting for the GPU goes once the device has.
    struct PollAfterTheDevice
    {
        ~PollAfterTheDevice() { PollTextureCaches(); }
    } pollAfterTheDevice;
    Scope shaders;
    VideoPlaybackMgr manager;
    std::vector<uint8_t> clip;
    std::string path;
    static constexpr uint64_t kPrefix = 100;

    void SetUp() override
    {
        s_HostTime = 0.0;
        AVFoundationSetHostClock(&ManualClock, nullptr);
        VideoClipFormat format;
        format.frames = 45;
        format.vorbisSampleRate = 22050;
        clip = WriteWebMClip(format, [](int32_t frame, uint8_t* rgb) {
            for (int32_t i = 0; i < 160 * 90; ++i)
            {
                rgb[i * 3 + 0] = uint8_t(frame * 5);
                rgb[i * 3 + 1] = uint8_t(i % 160);
                rgb[i * 3 + 2] = uint8_t(200 - frame * 4);
            }
        });
        ASSERT_FALSE(clip.empty());
        std::vector<uint8_t> file(kPrefix, 0xEE);
        file.insert(file.end(), clip.begin(), clip.end());
        file.insert(file.end(), 50, 0xEE);
        path = ::testing::TempDir() + "/native playback.resource";
        ASSERT_TRUE(WriteBytesToFile(path, file));
    }

    void TearDown() override
    {
        AVFoundationSetHostClock(nullptr, nullptr);
        // As the module's clean-up does: nothing of the platform outlives the test.
        AVFoundationShutdown();
        CleanupReadBufferPool();
    }

    // The platform's thread catches up, then the main thread's frame step.
    template<class Done>
    bool Pump(Done done)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        do
        {
            if (std::chrono::steady_clock::now() > until)
                return false;
            AVFoundationWaitUntilIdle();
            manager.ScheduleAll();
        } while (!done());
        return true;
    }
};

std::vector<ColorRGBA32> OwnDecode(const std::vector<uint8_t>& clip, int64_t frame)
{
    VP8VideoMedia media;
    std::string error;
    std::vector<ColorRGBA32> pixels;
    if (!media.Open(clip, error) || !media.SeekToTime(media.FrameToTime(frame), error) || !media.DecodeNext(pixels, error))
        pixels.clear();
    return pixels;
}
// The playback's frame through the device's texture cache and the decode pass into a
// 160x90 render texture, read back (rows bottom first); empty when the blit failed.
std::vector<uint8_t> BlitFrame(GfxDevice& device, AVFoundationVideoPlayback* playback)
{
    device.BeginFrame();
    RenderTexture* target = GetRenderBufferManager()->GetTextures().GetTempBufferBySize(160, 90, 0, 8, 0, 1);
    RenderTexture::SetActive(nullptr);
    // A target that is not sRGB takes the values as they are.
    playback->SetIsSRGB(false);
    std::vector<uint8_t> gpu;
    if (playback->BlitToRenderTexture(target))
    {
        RenderTexture::SetActive(target);
        gpu.resize(size_t(160 * 90 * 4));
        ImageReference image(160, 90, 160 * 4, kTexFormatRGBA32, gpu.data());
        device.ReadbackImage(image, 0, 0, 160, 90, 0, 0);
        RenderTexture::SetActive(nullptr);
    }
    device.EndFrame();
    GetRenderBufferManager()->GetTextures().ReleaseTempBuffer(target);
    return gpu;
}

using NativePlaybackTest = PlaybackTest<VideoShadersScope>;
using NativePlaybackVulkanTest = PlaybackTest<VulkanVideoShadersScope>;
using NativePlaybackThreadedTest = PlaybackTest<ThreadedVideoShadersScope>;

// A playback's frame reaches a render texture through the device's texture cache and
// the decode pass, as the platform decoded it; the cache goes once the GPU is done.
template <class Scope>
void ExpectFrameBlitsAsDecoded(PlaybackTest<Scope>& t)
{
    glestest::ConsoleCapture console;
    const size_t caches = CountTextureCaches();
    Events events;
    AVFoundationVideoPlayback* playback = t.manager.CreatePlayback(t.path, t.kPrefix, t.clip.size(), kMediaKindNative, true, false,
        &Events::Error, &Events::Ready, &Events::End, &events, true);
    ASSERT_NE(playback, nullptr);
    ASSERT_TRUE(t.Pump([&] { return playback->IsReady(); })) << (events.errors.empty() ? "" : events.errors[0]);
    playback->Play();
    s_HostTime = 1.0;
    ASSERT_TRUE(t.Pump([&] { return std::fabs(playback->GetTime() - 1.0) < 1e-6; }));
    // The frame due, taken for the GPU alone (no texture of the CPU's).
    int64_t index = -1;
    ASSERT_TRUE(playback->UpdateTexture(nullptr, &index));
    EXPECT_EQ(index, int64_t(1.0 * playback->GetFrameRate()));

    GfxDevice& device = *t.shaders.device;
    ++MetalFrameNumber;
    const std::vector<uint8_t> gpu = BlitFrame(device, playback);
    ASSERT_FALSE(gpu.empty());
    device.PresentFrame();
    // Frame 15 (due at 1 s) as our own decode shows it, top row first; GPU rows bottom first.
    const std::vector<ColorRGBA32> want = OwnDecode(t.clip, 15);
    ASSERT_EQ(want.size(), size_t(160 * 90));
    int worst = 0;
    for (int32_t row = 0; row < 90; ++row)
        for (int32_t x = 0; x < 160; ++x)
        {
            const ColorRGBA32& a = want[size_t(89 - row) * 160 + size_t(x)];
            const uint8_t* b = &gpu[(size_t(row) * 160 + size_t(x)) * 4];
            worst = std::max({worst, std::abs(a.r - int(b[0])), std::abs(a.g - int(b[1])), std::abs(a.b - int(b[2]))});
        }
    EXPECT_LE(worst, 1);
    t.manager.DestroyPlayback(playback);
    AVFoundationWaitUntilIdle();
    // A render thread checks the fences behind the polls that ask it to.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    do
    {
        device.WaitForGPU();
        PollTextureCaches();
    } while (CountTextureCaches() != caches && std::chrono::steady_clock::now() < until);
    EXPECT_EQ(CountTextureCaches(), caches) << "the playback's cache goes once the GPU is done with it";
    EXPECT_FALSE(console.Contains("rror")) << glestest::Console();
}
} // namespace

TEST_F(NativePlaybackTest, AClipsRangePlaysThroughThePlatformWithItsAudioTappedIntoTheTracksProvider)
{
    glestest::ConsoleCapture console;
    Events events;
    AVFoundationVideoPlayback* playback = manager.CreatePlayback(path, kPrefix, clip.size(), kMediaKindNative, true, false,
        &Events::Error, &Events::Ready, &Events::End, &events, true);
    ASSERT_NE(playback, nullptr);
    ASSERT_EQ(manager.GetNativePlaybacks().size(), 1u);
    AVFoundationMediaLoader& loader = *playback->GetLoader();
    // The track's samples go to script code: a tap takes them.
    playback->SetAudioTrackOutput(0, true, true);
    EXPECT_FALSE(playback->IsReady());
    ASSERT_TRUE(Pump([&] { return playback->IsReady(); })) << (events.errors.empty() ? "" : events.errors[0]);
    EXPECT_EQ(events.ready, 1);
    EXPECT_TRUE(events.errors.empty()) << events.errors[0];
    EXPECT_EQ(playback->GetWidth(), 160u);
    EXPECT_EQ(playback->GetHeight(), 90u);
    // The rate our media measures from the millisecond timestamps.
    EXPECT_NEAR(playback->GetFrameRate(), 15.0, 0.02);
    EXPECT_NEAR(playback->GetDuration(), 3.0, 0.07);
    EXPECT_NEAR(double(playback->GetFrameCount()), 45.0, 1.0);
    EXPECT_EQ(playback->GetAudioTrackCount(), 1);
    EXPECT_EQ(loader.GetPendingAudioTaps(), 0);
    EXPECT_EQ(loader.GetCompositionRateMultiplier(), 1);
    // A small clip's data rate gives the smallest read chunk.
    EXPECT_EQ(loader.GetReadChunkSize(), 131072u);
    EXPECT_EQ(playback->GetAudioChannelCount(0), 1);
    EXPECT_EQ(playback->GetAudioSampleRate(0), 22050u);

    Texture2D* texture = shaders.objects.Make<Texture2D>();
    ASSERT_TRUE(texture->CreatePixelStorage(160, 90, kTexFormatRGBA32, Texture2D::kDontInitializePixels, 1, 1));
    playback->Play();
    EXPECT_TRUE(playback->IsPlaying());
    s_HostTime = 1.0;
    ASSERT_TRUE(Pump([&] { return std::fabs(playback->GetTime() - 1.0) < 1e-6; }));
    int64_t index = -1;
    ASSERT_TRUE(playback->UpdateTexture(texture, &index));
    // The index is the time's frame at the track's rate, truncated.
    EXPECT_EQ(index, int64_t(1.0 * playback->GetFrameRate()));
    // The texture holds frame 15 (due at 1 s) as our own decode of the clip shows it (bottom row first).
    const std::vector<ColorRGBA32> want = OwnDecode(clip, 15);
    ASSERT_EQ(want.size(), size_t(160 * 90));
    const ColorRGBA32* got = reinterpret_cast<const ColorRGBA32*>(texture->GetWritableImageData(0));
    int worst = 0;
    for (int32_t row = 0; row < 90; ++row)
        for (int32_t x = 0; x < 160; ++x)
        {
            const ColorRGBA32& a = want[size_t(89 - row) * 160 + size_t(x)];
            const ColorRGBA32& b = got[size_t(row) * 160 + size_t(x)];
            worst = std::max({worst, std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
        }
    EXPECT_EQ(worst, 0);
    // The same frame again is no new frame.
    EXPECT_FALSE(playback->UpdateTexture(texture, &index));

    // On the GPU: the frame through the texture cache and the decode pass into a
    // render texture of its size, the same picture (GPU rows bottom first too).
    const std::vector<uint8_t> gpu = BlitFrame(*shaders.fixture.device, playback);
    ASSERT_FALSE(gpu.empty());
    int gpuWorst = 0;
    for (size_t i = 0; i < size_t(160 * 90); ++i)
    {
        gpuWorst = std::max({gpuWorst, std::abs(int(gpu[i * 4 + 0]) - int(got[i].r)), std::abs(int(gpu[i * 4 + 1]) - int(got[i].g)),
            std::abs(int(gpu[i * 4 + 2]) - int(got[i].b))});
    }
    EXPECT_LE(gpuWorst, 1);

    // A second of the tone reached the track's provider through the tap.
    AudioSampleProvider* provider = AudioSampleProvider::Acquire(playback->GetAudioTrackSampleProviderID(0));
    ASSERT_NE(provider, nullptr);
    EXPECT_GT(provider->BufferedFrameCount(), 11025u);
    provider->Release();
    // Read once: the output's and the tap's decoding read the asset's bytes
    // (held here, by the asset and by both), not copies of their own.
    EXPECT_GE(loader.GetPlayer()->currentItem()->asset()->GetBytes().use_count(), 4);

    // A seek the owner asks for holds the clock until the platform completes it.
    playback->BeginSeekToTime(2.0, &Events::Seek, &events);
    EXPECT_TRUE(playback->GetPresentationClock().IsSeekPending());
    ASSERT_TRUE(Pump([&] { return events.seeks == 1; }));
    EXPECT_FALSE(playback->GetPresentationClock().IsSeekPending());
    EXPECT_NEAR(playback->GetTime(), 2.0, 1e-6);
    ASSERT_TRUE(playback->UpdateTexture(texture, &index));
    EXPECT_EQ(index, int64_t(2.0 * playback->GetFrameRate()));

    // Rates over the composition: 4 plays a composition four times faster at
    // the player's rate 1; 0.3 goes back to the plain one.
    const struct
    {
        float rate;
        int32_t multiplier;
        float playerRate;
    } rates[] = {{4.0f, 4, 1.0f}, {0.3f, 1, 0.3f}, {1.0f, 1, 1.0f}};
    for (const auto& r : rates)
    {
        SCOPED_TRACE(r.rate);
        playback->SetPlaybackSpeed(r.rate);
        ASSERT_TRUE(Pump([&] { return CMTimeIsValid(loader.GetCurrentTime()) && loader.GetCompositionRateMultiplier() == r.multiplier &&
                                   loader.GetPlayer()->rate() == r.playerRate; }));
        EXPECT_NEAR(playback->GetTime(), 2.0, 1e-6) << "a rate change keeps the place";
    }

    // Past the end: the platform's end notification reaches the owner on the main thread.
    s_HostTime = 10.0;
    ASSERT_TRUE(Pump([&] { return events.ends == 1; }));
    EXPECT_FALSE(playback->IsPlaying());
    EXPECT_NEAR(playback->GetTime(), playback->GetDuration(), 1e-3);
    manager.DestroyPlayback(playback);
    EXPECT_TRUE(manager.GetNativePlaybacks().empty());
    AVFoundationWaitUntilIdle();
    EXPECT_EQ(MTAudioProcessingTapLiveCount(), 0);
    EXPECT_FALSE(console.Contains("rror")) << glestest::Console();
}

TEST_F(NativePlaybackTest, RefusalsRetriesTheURLFormAndDirectTracksEachEndAsTheyShould)
{
    glestest::ConsoleCapture console;
    Events events;
    // Kinds the platform does not play, or frames that do not go to a render texture.
    EXPECT_EQ(manager.CreatePlayback(path, kPrefix, clip.size(), kMediaKindWebMVP8, true, false, &Events::Error, nullptr,
                  nullptr, &events),
        nullptr);
    EXPECT_EQ(manager.CreatePlayback(path, kPrefix, clip.size(), kMediaKindNative, false, false, &Events::Error, nullptr,
                  nullptr, &events),
        nullptr);
    // A range of a missing file fails at once (status 2).
    EXPECT_EQ(manager.CreatePlayback(path + ".none", kPrefix, 10, kMediaKindNative, true, false, &Events::Error, nullptr,
                  nullptr, &events),
        nullptr);
    EXPECT_TRUE(manager.GetNativePlaybacks().empty());

    // A path with backslashes is warned about and opened with slashes.
    AVFoundationVideoPlayback* slashed = manager.CreatePlayback("\\tmp\\no such clip.webm", 0, 0, kMediaKindNative, true,
        false, &Events::Error, &Events::Ready, nullptr, &events, true);
    ASSERT_NE(slashed, nullptr);
    EXPECT_TRUE(console.Contains("URL passed to VideoPlayer contains '\\' which is explicitly forbidden by RFC 2396. They were changed to '/'."));
    // Its tracks never load: four silent re-opens, then the error and status 2.
    ASSERT_TRUE(Pump([&] { return !events.errors.empty(); }));
    EXPECT_EQ(events.errors[0], "Player failed to load \"file:///tmp/no such clip.webm\"");
    EXPECT_EQ(events.errors.size(), 1u);
    EXPECT_EQ(slashed->GetStatus(), 2u);
    EXPECT_EQ(events.ready, 0);
    manager.DestroyPlayback(slashed);

    // Loads that fail fewer than five times in a row are retried silently.
    events.errors.clear();
    AVURLAsset::SetReadFailuresForTests(3);
    AVFoundationVideoPlayback* retried = manager.CreatePlayback(path, kPrefix, clip.size(), kMediaKindNative, true, false,
        &Events::Error, &Events::Ready, nullptr, &events, true);
    ASSERT_NE(retried, nullptr);
    ASSERT_TRUE(Pump([&] { return retried->IsReady() || !events.errors.empty(); }));
    EXPECT_TRUE(events.errors.empty());
    EXPECT_EQ(events.ready, 1);
    manager.DestroyPlayback(retried);
    AVURLAsset::SetReadFailuresForTests(0);

    // A tap that cannot be made leaves no tap waiting: the playback still gets
    // ready (its track silent) and nothing of the audio is kept.
    MTAudioProcessingTapFailNextCreations(1);
    AVFoundationVideoPlayback* untapped = manager.CreatePlayback(path, kPrefix, clip.size(), kMediaKindNative, true, false,
        &Events::Error, &Events::Ready, nullptr, &events, true);
    ASSERT_NE(untapped, nullptr);
    untapped->SetAudioTrackOutput(0, true, true);
    ASSERT_TRUE(Pump([&] { return untapped->IsReady() || !events.errors.empty(); }));
    EXPECT_TRUE(untapped->IsReady());
    EXPECT_EQ(untapped->GetLoader()->GetPendingAudioTaps(), 0);
    EXPECT_EQ(MTAudioProcessingTapLiveCount(), 0);
    manager.DestroyPlayback(untapped);
    MTAudioProcessingTapFailNextCreations(0);

    // With two tracks, a tap failing for the second lets go of the first one's.
    VideoClipFormat twoTrackFormat;
    twoTrackFormat.frames = 10;
    twoTrackFormat.vorbisSampleRate = 22050;
    twoTrackFormat.vorbisTracks = 2;
    const std::vector<uint8_t> twoTracks = WriteWebMClip(twoTrackFormat, [](int32_t, uint8_t* rgb) { std::fill(rgb, rgb + 160 * 90 * 3, uint8_t(60)); });
    const std::string twoTrackPath = ::testing::TempDir() + "/two tracks.webm";
    ASSERT_TRUE(WriteBytesToFile(twoTrackPath, twoTracks));
    for (const int32_t failures : {0, 1})
    {
        MTAudioProcessingTapFailNextCreations(failures, 1);
        AVFoundationVideoPlayback* tapped = manager.CreatePlayback(twoTrackPath, 0, 0, kMediaKindNative, true, false,
            &Events::Error, &Events::Ready, nullptr, &events, true);
        ASSERT_NE(tapped, nullptr);
        tapped->SetAudioTrackOutput(0, true, true);
        tapped->SetAudioTrackOutput(1, true, true);
        ASSERT_TRUE(Pump([&] { return tapped->IsReady() || !events.errors.empty(); }));
        EXPECT_TRUE(tapped->IsReady()) << failures;
        EXPECT_EQ(tapped->GetAudioTrackCount(), 2);
        EXPECT_EQ(tapped->GetLoader()->GetPendingAudioTaps(), 0);
        EXPECT_EQ(MTAudioProcessingTapLiveCount(), failures == 0 ? 2 : 0) << failures;
        manager.DestroyPlayback(tapped);
    }
    MTAudioProcessingTapFailNextCreations(0);
    std::remove(twoTrackPath.c_str());

    // A whole local file by its path (the URL form) without audio: no tracks, no mix.
    VideoClipFormat silentFormat;
    silentFormat.frames = 10;
    const std::vector<uint8_t> silent = WriteWebMClip(silentFormat, [](int32_t, uint8_t* rgb) { std::fill(rgb, rgb + 160 * 90 * 3, uint8_t(90)); });
    const std::string silentPath = ::testing::TempDir() + "/silent clip.webm";
    ASSERT_TRUE(WriteBytesToFile(silentPath, silent));
    events.ready = 0;
    AVFoundationVideoPlayback* byPath = manager.CreatePlayback(silentPath, 0, 0, kMediaKindNative, true, false,
        &Events::Error, &Events::Ready, nullptr, &events, true);
    ASSERT_NE(byPath, nullptr);
    ASSERT_TRUE(Pump([&] { return byPath->IsReady() || !events.errors.empty(); }));
    EXPECT_TRUE(events.errors.empty());
    EXPECT_EQ(byPath->GetAudioTrackCount(), 0);
    EXPECT_EQ(byPath->GetLoader()->GetPlayer()->currentItem()->audioMix(), nullptr);
    EXPECT_EQ(byPath->GetWidth(), 160u);
    manager.DestroyPlayback(byPath);

    // A track played directly: its volume goes to the platform's mix, held at 0 while muted.
    AVFoundationVideoPlayback* direct = manager.CreatePlayback(path, kPrefix, clip.size(), kMediaKindNative, true, false,
        &Events::Error, &Events::Ready, nullptr, &events, true);
    ASSERT_NE(direct, nullptr);
    direct->SetAudioTrackOutput(0, true, false);
    ASSERT_TRUE(Pump([&] { return direct->IsReady() || !events.errors.empty(); }));
    EXPECT_EQ(direct->GetLoader()->GetDirectAudioInfoCount(), 1u);
    EXPECT_EQ(direct->GetLoader()->GetPendingAudioTaps(), 0);
    const auto mixVolume = [&] {
        const auto mix = direct->GetLoader()->GetPlayer()->currentItem()->audioMix();
        return mix && mix->inputParameters().size() == 1 ? mix->inputParameters()[0]->GetVolume() : -1.0f;
    };
    direct->SetDirectAudioMute(0, true);
    EXPECT_EQ(mixVolume(), 0.0f);
    direct->SetDirectAudioVolume(0, 0.5f);
    EXPECT_EQ(direct->GetDirectAudioVolume(0), 0.5f);
    EXPECT_EQ(mixVolume(), 0.0f) << "muted, the volume waits";
    direct->SetDirectAudioMute(0, false);
    EXPECT_EQ(mixVolume(), 0.5f);
    // Out of range: nothing is taken.
    direct->SetDirectAudioVolume(3, 0.2f);
    EXPECT_EQ(direct->GetDirectAudioVolume(3), 0.0f);
    EXPECT_FALSE(direct->GetDirectAudioMute(3));
    manager.DestroyPlayback(direct);
    EXPECT_EQ(console.Contains("rror"), false) << glestest::Console();
}

// A URL streamed over HTTP (a loopback server of the test's) or HTTPS (the shell
// tests' server): its body comes through the engine's web request and plays. A
// stream whose pictures stop decoding reports its difficulty once, after the
// limit; a local file in the same state never does.
TEST_F(NativePlaybackTest, AStreamOverHttpPlaysAndReportsOnceWhenItsPicturesStop)
{
    glestest::ConsoleCapture console;
    SedgeWebRequestManager::Initialize();
    VideoClipFormat format;
    format.frames = 120; // 8 s at 15 a second
    format.damagedFrom = 15;
    const std::vector<uint8_t> stream = WriteWebMClip(format, [](int32_t frame, uint8_t* rgb) {
        std::fill(rgb, rgb + 160 * 90 * 3, uint8_t(40 + frame));
    });
    ASSERT_FALSE(stream.empty());
    LoopbackHttpServer http(stream);
    ASSERT_TRUE(http.Started());
    HttpsTestServer https;
    ASSERT_TRUE(https.Started());
    https.SetRawResponse("HTTP/1.1 200 OK\r\nContent-Type: video/webm\r\nConnection: close\r\nContent-Length: " +
        std::to_string(stream.size()) + "\r\n\r\n" + std::string(stream.begin(), stream.end()));
    SedgeSetWebRequestTrustAnchors(HttpsTestServer::TrustedCaPem());
    const std::string local = ::testing::TempDir() + "/damaged stream.mp4";
    ASSERT_TRUE(WriteBytesToFile(local, stream));
    Texture2D* texture = shaders.objects.Make<Texture2D>();
    ASSERT_TRUE(texture->CreatePixelStorage(160, 90, kTexFormatRGBA32, Texture2D::kDontInitializePixels, 1, 1));

    const struct
    {
        std::string url;
        bool reports;
        bool stalls;
    } sources[] = {
        {http.Url("/clip"), true, true},
        {https.Url("/raw"), true, false},
        {local, false, false},
    };
    for (const auto& source : sources)
    {
        SCOPED_TRACE(source.url);
        Events events;
        // A remote URL without an extension is the platform's kind.
        AVFoundationVideoPlayback* playback = manager.CreatePlayback(source.url, 0, 0, GetMediaKindForPath(source.url), true,
            false, &Events::Error, &Events::Ready, &Events::End, &events, true);
        ASSERT_NE(playback, nullptr);
        ASSERT_TRUE(Pump([&] { return playback->IsReady() || !events.errors.empty(); }));
        ASSERT_TRUE(events.errors.empty()) << events.errors[0];
        EXPECT_EQ(playback->GetWidth(), 160u);
        EXPECT_NEAR(playback->GetDuration(), 8.0, 0.1);
        const double start = s_HostTime;
        playback->Play();
        s_HostTime = start + 0.5;
        ASSERT_TRUE(Pump([&] { return std::fabs(playback->GetTime() - 0.5) < 1e-6; }));
        int64_t index = -1;
        ASSERT_TRUE(playback->UpdateTexture(texture, &index));
        EXPECT_EQ(index, 7);
        EXPECT_NEAR(int(reinterpret_cast<const ColorRGBA32*>(texture->GetWritableImageData(0))[0].r), 47, 4);
        // Past the damage no picture comes; the report waits for 5 s without one.
        for (const double after : {1.5, 5.4})
        {
            s_HostTime = start + after;
            EXPECT_FALSE(playback->UpdateTexture(texture, &index)) << after;
            EXPECT_TRUE(events.errors.empty()) << after;
        }
        s_HostTime = start + 5.6;
        EXPECT_FALSE(playback->UpdateTexture(texture, &index));
        s_HostTime = start + 7.0;
        EXPECT_FALSE(playback->UpdateTexture(texture, &index));
        if (source.reports)
        {
            ASSERT_EQ(events.errors.size(), 1u) << "once until the next picture";
            EXPECT_EQ(events.errors[0], "Player having difficulty streaming video \"" + source.url + "\"");
        }
        else
            EXPECT_TRUE(events.errors.empty()) << events.errors[0];
        if (source.stalls)
        {
            // The platform's stall is logged and resumed by a seek to where it stands.
            playback->GetLoader()->GetPlayer()->currentItem()->SimulateStall();
            ASSERT_TRUE(Pump([&] {
                return console.Contains("Video playback stalled at 7.00s. Forcing resume.\n\nUnable to maintain real-time playback of clip.") &&
                    !CMTimeIsValid(playback->GetLoader()->GetPendingSeekTime());
            }));
            EXPECT_NEAR(playback->GetTime(), 7.0, 1e-6);
        }
        manager.DestroyPlayback(playback);
    }

    // A body that does not come is no media: the tracks never load.
    Events refused;
    AVFoundationVideoPlayback* missing = manager.CreatePlayback(http.Url("/missing"), 0, 0, kMediaKindNative, true, false,
        &Events::Error, &Events::Ready, nullptr, &refused, true);
    ASSERT_NE(missing, nullptr);
    ASSERT_TRUE(Pump([&] { return !refused.errors.empty(); }));
    EXPECT_EQ(refused.errors[0], "Player failed to load \"" + http.Url("/missing") + "\"");
    EXPECT_EQ(missing->GetStatus(), 2u);
    EXPECT_EQ(refused.ready, 0);
    manager.DestroyPlayback(missing);

    // While one body downloads (the server holds it for 3 s), another playback
    // goes on: its end arrives. Let go meanwhile, the download ends at once (not
    // at its time-out).
    Events other;
    AVFoundationVideoPlayback* playing = manager.CreatePlayback(local, 0, 0, kMediaKindNative, true, false, &Events::Error,
        &Events::Ready, &Events::End, &other, true);
    ASSERT_NE(playing, nullptr);
    ASSERT_TRUE(Pump([&] { return playing->IsReady(); }));
    playing->Play();
    AVFoundationVideoPlayback* stalled = manager.CreatePlayback(http.Url("/stall"), 0, 0, kMediaKindNative, true, false,
        &Events::Error, &Events::Ready, nullptr, &refused, true);
    ASSERT_NE(stalled, nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    s_HostTime = s_HostTime + 10.0;
    const auto waited = std::chrono::steady_clock::now();
    while (other.ends == 0 && std::chrono::steady_clock::now() - waited < std::chrono::seconds(5))
    {
        manager.ScheduleAll();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(other.ends, 1);
    EXPECT_LT(std::chrono::steady_clock::now() - waited, std::chrono::milliseconds(1500)) << "not after the download";
    EXPECT_FALSE(stalled->IsReady());
    manager.DestroyPlayback(playing);
    const auto letGo = std::chrono::steady_clock::now();
    manager.DestroyPlayback(stalled);
    EXPECT_LT(std::chrono::steady_clock::now() - letGo, std::chrono::milliseconds(1500)) << "the server holds it for 3 s";
    // The aborted request ends on its own thread: before the server goes.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (SedgeWebRequestManager::GetLiveCount() != 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(SedgeWebRequestManager::GetLiveCount(), 0u);
    SedgeSetWebRequestTrustAnchors("");
    std::remove(local.c_str());
    EXPECT_FALSE(console.Contains("rror")) << glestest::Console();
}

// On the explicit-API device the frame goes through that device's texture cache.
TEST_F(NativePlaybackVulkanTest, AFrameBlitsThroughTheDevicesTextureCacheAsItWasDecoded)
{
    if (shaders.device == nullptr)
        GTEST_SKIP() << "no Vulkan device on this machine";
    ExpectFrameBlitsAsDecoded(*this);
}

// With a render thread owning the context, the shell's texture cache makes, fills and
// deletes its textures there, in the stream after the work issued before them.
TEST_F(NativePlaybackThreadedTest, AFrameBlitsThroughTheShellsTextureCacheOnTheRenderThread)
{
    ASSERT_TRUE(shaders.device->IsThreadedClient());
    ExpectFrameBlitsAsDecoded(*this);
}

// Frames blitted faster than the GPU retires them: past 32 releases in flight each
// blit sends the device's queued work, past 64 it waits for the GPU. No texture goes
// before the command buffer that drew with it has completed.
TEST_F(NativePlaybackVulkanTest, BlitsPilingUpInAFrameSendThenWaitForTheGPU)
{
    if (shaders.device == nullptr)
        GTEST_SKIP() << "no Vulkan device on this machine";
    glestest::ConsoleCapture console;
    Events events;
    AVFoundationVideoPlayback* playback = manager.CreatePlayback(path, kPrefix, clip.size(), kMediaKindNative, true, false,
        &Events::Error, &Events::Ready, &Events::End, &events, true);
    ASSERT_NE(playback, nullptr);
    ASSERT_TRUE(Pump([&] { return playback->IsReady(); })) << (events.errors.empty() ? "" : events.errors[0]);
    playback->Play();
    s_HostTime = 1.0;
    ASSERT_TRUE(Pump([&] { return std::fabs(playback->GetTime() - 1.0) < 1e-6; }));
    int64_t index = -1;
    ASSERT_TRUE(playback->UpdateTexture(nullptr, &index));

    GfxDevice& device = *shaders.device;
    MetalCommandContext& context = static_cast<GfxDeviceMetal&>(device).GetCommandContext();
    ++MetalFrameNumber;
    device.BeginFrame();
    RenderTexture* target = GetRenderBufferManager()->GetTextures().GetTempBufferBySize(160, 90, 0, 8, 0, 1);
    playback->SetIsSRGB(false);
    ASSERT_TRUE(playback->BlitToRenderTexture(target));
    TextureCache* cache = playback->GetBlitter().cache;
    ASSERT_NE(cache, nullptr);
    device.WaitForGPU();
    PollTextureCaches();
    ASSERT_EQ(cache->GetInFlight(), 0);
    // The pile's first blit may wait on the device's own account (a texture let go).
    ASSERT_TRUE(playback->BlitToRenderTexture(target));
    const uint64_t before = context.GetSubmittedSerial();
    const struct
    {
        int blits;
        uint64_t submits;  // since the first of them
        int inFlight;
        bool poll;
    } steps[] = {{32, 0, 32, true}, {33, 1, 33, false}, {64, 32, 64, false}, {65, 33, 1, false}, {70, 33, 6, true}};
    int blits = 1;
    for (const auto& step : steps)
    {
        SCOPED_TRACE(step.blits);
        for (; blits < step.blits; ++blits)
            ASSERT_TRUE(playback->BlitToRenderTexture(target));
        EXPECT_EQ(context.GetSubmittedSerial() - before, step.submits);
        EXPECT_EQ(cache->GetInFlight(), step.inFlight);
        if (step.blits == 65)
        {
            EXPECT_EQ(context.GetCompletedSerial(), context.GetSubmittedSerial()) << "the 65th waited for the GPU";
        }
        // What the GPU has not completed stays: the poll lets go only of what it did.
        if (step.poll)
        {
            PollTextureCaches();
            EXPECT_EQ(cache->GetTextureCount(), size_t(step.inFlight));
        }
    }
    device.FinishRendering();
    device.WaitForGPU();
    PollTextureCaches();
    EXPECT_EQ(cache->GetTextureCount(), 0u);
    EXPECT_EQ(cache->GetInFlight(), 0);
    device.EndFrame();
    GetRenderBufferManager()->GetTextures().ReleaseTempBuffer(target);
    manager.DestroyPlayback(playback);
    AVFoundationWaitUntilIdle();
    EXPECT_FALSE(console.Contains("rror")) << glestest::Console();
}

TEST(NativePlaybackShaders, WithoutTheDecodeShaderEveryPlatformPlaybackIsRefusedBeforeAnyFileIsTouched)
{
    glestest::ConsoleCapture console;
    VideoShadersScope none(false, false);
    VideoPlaybackMgr manager;
    EXPECT_EQ(manager.CreatePlayback("/no/such/clip.mp4", 0, 0, kMediaKindNative, true, false, nullptr, nullptr, nullptr,
                  nullptr),
        nullptr);
    AVFoundationVideoPlayback direct("/no/such/clip.mp4", 0, 0, false, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(direct.GetStatus(), 8u);
}

// Textures of pixel buffers live until the GPU is done with them, releases in
// issue order; the cache deletes itself behind its last release; once the
// device is gone, what was pending is let go at the next poll.
TEST(TextureCacheTest, BuffersAreHeldUntilTheGPUIsDoneAndLetGoWhenTheDeviceGoes)
{
    EXPECT_EQ(CreateTextureCache(4), nullptr);
    EXPECT_EQ(CreateTextureCache(21), nullptr);
    EXPECT_EQ(CreateTextureCache(16), nullptr) << "no Metal device here";
    auto frame = [] {
        auto buffer = std::make_shared<VideoPixelBuffer>();
        buffer->width = 4;
        buffer->height = 2;
        buffer->bytesPerRow = 16;
        buffer->bytes.assign(32, 0x80);
        return buffer;
    };
    const size_t cachesBefore = CountTextureCaches();
    CVPixelBufferRef pending = frame();
    {
        VideoShadersScope shaders;
        TextureCache* cache = CreateTextureCache(kGfxRendererOpenGLES3x);
        ASSERT_NE(cache, nullptr);
        EXPECT_FALSE(cache->IsMetal());
        EXPECT_FALSE(cache->IsYCbCr());
        for (int i = 0; i < 3; ++i)
        {
            CVPixelBufferRef buffer = frame();
            void* native = cache->CreateTexture(buffer, 4, 2);
            ASSERT_NE(native, nullptr);
            EXPECT_GT(buffer.use_count(), 1) << "the cache holds the buffer";
            cache->ScheduleRelease(native);
            EXPECT_EQ(cache->GetInFlight(), 1);
            PollTextureCaches();
            EXPECT_EQ(buffer.use_count(), 1) << "released once the GPU is done";
            EXPECT_EQ(cache->GetTextureCount(), 0u);
        }
        // The cache goes behind its releases.
        void* native = cache->CreateTexture(frame(), 4, 2);
        cache->ScheduleRelease(native);
        cache->ExecuteAfterGPU(&DeleteTextureCacheCallback);
        PollTextureCaches();
        EXPECT_EQ(CountTextureCaches(), cachesBefore);

        // A release still pending when the device goes.
        TextureCache* second = CreateTextureCache(kGfxRendererOpenGLES3x);
        ASSERT_NE(second, nullptr);
        second->ScheduleRelease(second->CreateTexture(pending, 4, 2));
        second->ExecuteAfterGPU(&DeleteTextureCacheCallback);
        EXPECT_GT(pending.use_count(), 1);
    }
    PollTextureCaches();
    EXPECT_EQ(pending.use_count(), 1) << "nothing keeps a pending buffer once the device is gone";
    EXPECT_EQ(CountTextureCaches(), cachesBefore);
}

namespace
{
// Records every call; the steps asked of the render thread wait until the test runs
// them (a render thread that lags behind), on the OpenGL ES device underneath.
class LaggingRenderThreadDevice : public GfxDeviceRecording
{
public:
    struct Step
    {
        PluginEventAndDataCallback function;
        int32_t eventId;
        void* data;
    };
    std::vector<Step> steps;
    void IssuePluginEventAndData(PluginEventAndDataCallback callback, int32_t eventId, void* data, uint32_t flags) override
    {
        GfxDeviceRecording::IssuePluginEventAndData(nullptr, eventId, data, flags);
        steps.push_back(Step {callback, eventId, data});
    }
    // Runs the oldest `count` steps in order, after the GPU has done what they follow.
    void RunSteps(size_t count)
    {
        ApiGfxDevice().WaitForGPU();
        const std::vector<Step> now(steps.begin(), steps.begin() + std::ptrdiff_t(count));
        steps.erase(steps.begin(), steps.begin() + std::ptrdiff_t(count));
        for (const Step& step : now)
            step.function(step.eventId, step.data);
    }
    int Count(const std::string& call) const
    {
        const std::vector<std::string> log = GetLog();
        return int(std::count(log.begin(), log.end(), call));
    }
};

int s_Released = 0;
void NoteRelease(TextureCache*) { ++s_Released; }
}

// Releases wait in issue order behind the fences the render thread puts after the
// work before them; with more than 32 in flight each new one makes the CPU submit
// the queued GPU work, past 64 wait for it.
TEST(TextureCacheTest, ManyReleasesInFlightFlushThenWaitForTheGPU)
{
    VideoShadersScope shaders;
    TextureCache* cache = CreateTextureCache(kGfxRendererOpenGLES3x);
    ASSERT_NE(cache, nullptr);
    ASSERT_TRUE(cache->HasCache());
    LaggingRenderThreadDevice counting;
    // The OpenGL ES device is the main one again however the test ends.
    struct MainDeviceBack
    {
        GfxDevice* main = &MainGfxDevice();
        ~MainDeviceBack() { SetMainGfxDevice(main); }
    } back;
    SetMainGfxDevice(&counting);
    s_Released = 0;
    const struct
    {
        int upTo;
        int flushes;
        int waits;
    } steps[] = {{32, 0, 0}, {33, 1, 0}, {40, 8, 0}, {64, 32, 0}, {65, 32, 1}, {70, 32, 6}};
    int issued = 0;
    for (const auto& step : steps)
    {
        SCOPED_TRACE(step.upTo);
        for (; issued < step.upTo; ++issued)
            cache->ExecuteAfterGPU(&NoteRelease);
        EXPECT_EQ(cache->GetInFlight(), step.upTo);
        EXPECT_EQ(counting.Count("FinishRendering"), step.flushes);
        EXPECT_EQ(counting.Count("FinishRenderingAndWait"), step.waits);
        EXPECT_EQ(counting.steps.size(), size_t(step.upTo + (step.upTo > 40 ? 1 : 0))) << "a fence step each, on the render thread";
        // The poll asks the render thread once 40 are out, after their fences.
        if (step.upTo == 40)
            PollTextureCaches();
    }
    // Nothing runs before the render thread has put its fence and checked it.
    PollTextureCaches();
    EXPECT_EQ(s_Released, 0);
    ASSERT_EQ(counting.steps.size(), 71u) << "70 fences and one check, one check at a time";
    counting.RunSteps(41);
    PollTextureCaches();
    EXPECT_EQ(s_Released, 40) << "the check after the 40th fence";
    EXPECT_EQ(cache->GetInFlight(), 30);
    // That poll asked for the next check, behind the other 30 fences.
    ASSERT_EQ(counting.steps.size(), 31u);
    counting.RunSteps(31);
    PollTextureCaches();
    EXPECT_EQ(s_Released, 70);
    EXPECT_EQ(cache->GetInFlight(), 0);
    // Below the thresholds again: nothing more is forced.
    cache->ExecuteAfterGPU(&NoteRelease);
    EXPECT_EQ(counting.Count("FinishRendering"), 32);
    EXPECT_EQ(counting.Count("FinishRenderingAndWait"), 6);
    cache->ExecuteAfterGPU(&DeleteTextureCacheCallback);
    const size_t caches = CountTextureCaches();
    counting.RunSteps(counting.steps.size());
    PollTextureCaches();
    counting.RunSteps(counting.steps.size());
    PollTextureCaches();
    EXPECT_EQ(s_Released, 71);
    EXPECT_EQ(CountTextureCaches(), caches - 1);
}

namespace
{
// Holds the render thread inside a command until the test lets it go (10 s at most).
std::atomic<bool> s_RenderThreadHeld {false};
void HoldRenderThread(GfxDevice*, int phase)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (phase == 1 && s_RenderThreadHeld.load() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

std::vector<int> s_Order;
void NoteFirst(TextureCache*) { s_Order.push_back(1); }
void NoteSecond(TextureCache*) { s_Order.push_back(2); }
}

// With a render thread the fences are put and checked there, in the stream after the
// work issued before them: while it is held nothing is let go, however often the main
// thread polls; then the callbacks run in issue order and the blitter's cache goes.
TEST(TextureCacheTest, OnTheThreadedDeviceTheFencesFollowTheRenderThread)
{
    glestest::ConsoleCapture console;
    glestest::DeviceFixture fixture(kShellRenderingAPIGLES32, 32, 32, kGfxThreadingModeThreaded);
    ASSERT_TRUE(fixture.device->IsThreadedClient());
    GfxDevice& device = *fixture.device;
    const size_t caches = CountTextureCaches();
    PixelBufferBlitter blitter;
    blitter.CreateTextureCache();
    TextureCache* cache = blitter.cache;
    ASSERT_NE(cache, nullptr);
    s_Order.clear();

    s_RenderThreadHeld = true;
    device.RunOnDevice(&HoldRenderThread);
    cache->ExecuteAfterGPU(&NoteFirst);
    cache->ExecuteAfterGPU(&NoteSecond);
    for (int i = 0; i < 3; ++i)
        PollTextureCaches();
    EXPECT_TRUE(s_Order.empty()) << "the render thread has not reached the fences";
    EXPECT_EQ(cache->GetInFlight(), 2);
    // The cache's own deletion is issued behind them.
    blitter.Release();
    EXPECT_EQ(CountTextureCaches(), caches + 1);

    s_RenderThreadHeld = false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (CountTextureCaches() != caches && std::chrono::steady_clock::now() < until)
    {
        device.WaitForGPU();
        PollTextureCaches();
    }
    EXPECT_EQ(s_Order, (std::vector<int> {1, 2}));
    EXPECT_EQ(CountTextureCaches(), caches);
    EXPECT_FALSE(console.Contains("rror")) << glestest::Console();
}

namespace
{
struct TextureQuery
{
    uint32_t name = 0;
    std::atomic<int> answer {-1};
};
void QueryTextureOnRenderThread(int32_t, void* data)
{
    TextureQuery* query = static_cast<TextureQuery*>(data);
    query->answer = glIsTexture(query->name) ? 1 : 0;
}
// Whether the context knows the name, asked on its thread behind the work issued before.
bool IsTextureOnRenderThread(GfxDevice& device, uint32_t name)
{
    TextureQuery query;
    query.name = name;
    device.InvokeOnRenderThread(&QueryTextureOnRenderThread, 0, &query);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (query.answer < 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    EXPECT_GE(query.answer, 0) << "the render thread did not answer";
    return query.answer == 1;
}
}

// With a render thread the shell's cache makes its texture in the context there and,
// once it is released and the cache flushed, deletes it there too.
TEST(TextureCacheTest, OnTheThreadedDeviceTheShellsCacheMakesAndDeletesItsTexturesOnTheRenderThread)
{
    glestest::ConsoleCapture console;
    glestest::DeviceFixture fixture(kShellRenderingAPIGLES32, 32, 32, kGfxThreadingModeThreaded);
    ASSERT_TRUE(fixture.device->IsThreadedClient());
    VideoTextureCache* cache = SedgeCreateTextureCache(GetMainDisplayGLESContext());
    ASSERT_NE(cache, nullptr);
    VideoCacheTexture* texture = SedgeCreateRenderableCacheTexture(cache, 4, 4, nullptr);
    ASSERT_NE(texture, nullptr);
    const uint32_t name = GetGLTextureFromCVTextureCache(texture);
    ASSERT_NE(name, 0u);
    EXPECT_TRUE(IsTextureOnRenderThread(*fixture.device, name));
    SedgeReleaseCacheTexture(texture);
    SedgeFlushTextureCache(cache);
    EXPECT_FALSE(IsTextureOnRenderThread(*fixture.device, name));
    SedgeReleaseTextureCache(cache);
    EXPECT_FALSE(console.Contains("rror")) << glestest::Console();
}

TEST(NativePlaybackTime, DivisionsAndTheURLKinds)
{
    const struct
    {
        CMTime time;
        int32_t divisor;
        double seconds;
        uint32_t flags;
    } cases[] = {
        {CMTimeMake(3000, 1000), 2, 1.5, kCMTimeFlags_Valid},
        {CMTimeMake(3000, 1000), 1, 3.0, kCMTimeFlags_Valid},
        {CMTimeMake(5, 1000000000), 4, 1e-9, kCMTimeFlags_Valid}, // past 32 bits: by a float factor, rounded
        {CMTimeMake(7, 1), 0, HUGE_VAL, kCMTimeFlags_Valid | kCMTimeFlags_PositiveInfinity},
        {CMTimeMake(0, 1), 0, 0.0, 0},
        {kCMTimeInvalid, 0, 0.0, 0},
    };
    for (const auto& c : cases)
    {
        const CMTime t = DivideTime(c.time, c.divisor);
        EXPECT_EQ(t.flags & ~uint32_t(kCMTimeFlags_HasBeenRounded), c.flags);
        if (CMTimeIsNumeric(t))
        {
            EXPECT_NEAR(CMTimeGetSeconds(t), c.seconds, 1e-12);
        }
    }
    EXPECT_TRUE(IsHttpOrHttpsURL(NSURL::URLWithString("HTTPS://example.com/a.mp4")));
    EXPECT_TRUE(IsHttpOrHttpsURL(NSURL::URLWithString("http://example.com/a.mp4")));
    EXPECT_FALSE(IsHttpOrHttpsURL(NSURL::URLWithString("file:///a.mp4")));
    EXPECT_FALSE(IsHttpOrHttpsURL(NSURL::URLWithString("")));
}

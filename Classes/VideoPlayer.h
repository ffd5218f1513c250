#pragma once
// Playback of one video (WebM with VP8 or VP9) from a file or an http(s) URL:
// it loads in the background (a network video is downloaded through the
// engine's web request first), becomes ready on the main thread, plays on the
// shell's video clock, seeks, pauses and resumes. It shows in a view, or for
// video-to-texture (files only) decodes the frames in step with that clock into
// GL textures through a video texture cache. Audio tracks are listed and their
// volume kept; their samples are left for the audio module's sample providers.
// Main thread only, except the load.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Classes/VideoTextureCache.h"

class VideoPlayerDelegate
{
public:
    virtual ~VideoPlayerDelegate() = default;
    virtual void onPlayerReady() = 0;
    virtual void onPlayerDidFinishPlayingVideo() = 0;
    // The error's text, or null when there is none to give.
    virtual void OnPlayerError(const char* error) = 0;
};

struct VideoSize
{
    int32_t width = 0;
    int32_t height = 0;
};

// A decoded frame and its presentation time in nanoseconds.
struct VideoSampleBuffer
{
    VideoPixelBufferRef image;
    int64_t time = 0;
};

// The texture cache of a player and the frame it shows.
struct CMVideoSampling
{
    VideoTextureCache* cvTextureCache = nullptr;
    VideoCacheTexture* cvTextureCacheTexture = nullptr;
    VideoPixelBufferRef cvImageBuffer;
};
void CMVideoSampling_Initialize(CMVideoSampling* sampling);
void CMVideoSampling_Uninitialize(CMVideoSampling* sampling);
uint64_t CMVideoSampling_LastSampledTexture(const CMVideoSampling* sampling);
uint64_t CMVideoSampling_SampleImage(CMVideoSampling* sampling, const VideoPixelBufferRef& image, int32_t* width, int32_t* height);
uint64_t CMVideoSampling_SampleBuffer(CMVideoSampling* sampling, const VideoSampleBuffer& buffer, int32_t* width, int32_t* height);

// The clock players run on, in seconds; null goes back to the monotonic clock.
typedef double (*VideoClockSource)(void* user);
void SetVideoClockSource(VideoClockSource source, void* user);

// The audio output changed (a device came or went).
void SedgeVideoAudioRouteChanged();

struct VideoAsset;
struct VideoReader;
struct VideoViewOutput;
class SedgeWebRequest;
class VideoDownload;
// The shell's player has a namespace of its own: the engine's video module has
// a VideoPlayer component too.
namespace ios
{
class VideoPlayer;
}
using ios::VideoPlayer;

enum class MovieGravity : int32_t
{
    kResizeAspect,     // the whole picture, bars where the shapes differ
    kResizeAspectFill, // the whole area, the picture cut where the shapes differ
    kResize,           // stretched to the area
};

// A view showing a player: the frame for the player's clock, following its
// seeks. It decodes for itself, so every loaded video shows, network ones too.
// A view and its player may go in either order; the other lets go.
class VideoPlayerView
{
public:
    VideoPlayerView();
    ~VideoPlayerView();
    VideoPlayerView(const VideoPlayerView&) = delete;
    VideoPlayerView& operator=(const VideoPlayerView&) = delete;

    VideoPlayer* GetPlayer() const { return m_Player; }
    void SetPlayer(VideoPlayer* player);
    MovieGravity GetVideoGravity() const { return m_Gravity; }
    void SetVideoGravity(MovieGravity gravity) { m_Gravity = gravity; }

    // The texture of the frame for the player's clock and its size; 0 when
    // there is none (no player, not ready, or past the last frame).
    uint64_t CurrentTexture(int32_t* width = nullptr, int32_t* height = nullptr);
    // Draws that frame by the view's gravity into the bound draw framebuffer
    // of the given size (its GL context current). Nothing is cleared.
    void Draw(int32_t width, int32_t height);

private:
    void ReleaseOutput();

    VideoPlayer* m_Player = nullptr;
    std::unique_ptr<VideoViewOutput> m_Output;
    MovieGravity m_Gravity = MovieGravity::kResizeAspect;
};

namespace ios
{
class VideoPlayer
{
public:
    explicit VideoPlayer(VideoPlayerDelegate* delegate = nullptr);
    ~VideoPlayer();
    VideoPlayer(const VideoPlayer&) = delete;
    VideoPlayer& operator=(const VideoPlayer&) = delete;

    void SetDelegate(VideoPlayerDelegate* delegate) { m_Delegate = delegate; }

    // A "file:" URL or a plain path.
    static bool CanPlayToTexture(const std::string& url);
    // Whether the video's aspect ratio is the screen's.
    static bool CheckScalingModeAspectFill(float videoWidth, float videoHeight, float screenWidth, float screenHeight);

    // Starts loading a "file:" URL, a plain path or an http(s) URL; false for
    // an empty URL. Readiness or the error arrives through the delegate from
    // Update.
    bool LoadVideo(const std::string& url);
    // The main thread's turn: a finished load, the end of playback.
    void Update();

    // Start playing from the beginning once ready; false when not ready.
    bool playToTexture();
    // The view shows this player (it lets go of any other).
    bool PlayToView(VideoPlayerView* view);
    bool playVideoPlayer();

    bool IsPlaying() const;
    void Pause();
    void Resume();
    void Rewind();
    void SeekTo(float seconds);
    void SeekToTimestamp(int64_t time);
    // Playback stops without the caller asking (the system took the audio).
    void InterruptPlayback();

    bool SetAudioVolume(float volume);
    float GetAudioVolume() const { return m_AudioVolume; }
    const std::vector<uint64_t>& GetAudioTracks() const;

    bool readyToPlay() const { return _playerReady; }
    int32_t GetVideoWidth() const { return _videoSize.width; }
    int32_t GetVideoHeight() const { return _videoSize.height; }
    VideoSize videoSize() const { return _videoSize; }
    int64_t Duration() const { return _duration; }
    float durationSeconds() const { return m_DurationValid ? float(double(_duration) / 1e9) : 0.0f; }
    // The player's clock in nanoseconds (0 before it exists).
    int64_t CurrentTime() const;

    // The texture of the frame for the player's time, 0 when there is none.
    uint64_t curFrameTexture();

    void cleanupCVTextureCache();
    void cleanupAssetReader();
    // The player and its asset go (a download in flight is cancelled).
    void cleanupPlayer();
    void unloadPlayer();

private:
    friend class ::VideoPlayerView;
    bool PlayWithPrepare(bool prepareReader, VideoPlayerView* view);
    void StartParse(const std::string& url, std::string path, std::vector<uint8_t> bytes);
    void FinishDownload();
    void CancelDownload();
    void AttachView(VideoPlayerView* view);
    void DetachView(VideoPlayerView* view);
    bool PrepareReader();
    bool CopyNextSampleBuffer();
    void PrepareAsset(std::shared_ptr<VideoAsset> asset, const std::string& error);
    void ReportError(const char* category, const std::string& text);
    void SetRate(float rate);
    void JoinLoad();

    VideoPlayerDelegate* m_Delegate;
    std::shared_ptr<VideoAsset> m_Asset;
    std::unique_ptr<VideoReader> _reader;
    VideoSampleBuffer _cmSampleBuffer;
    CMVideoSampling _videoSampling;
    int64_t _duration = 0;
    int64_t _curTime = -1;
    int64_t _curFrameTimestamp = 0;
    int64_t _lastFrameTimestamp = 0;
    VideoSize _videoSize;
    bool m_DurationValid = false;
    bool _playerReady = false;
    bool m_HasPlayer = false;

    // The player's clock: time at the last change plus the rate since then.
    float m_Rate = 0.0f;
    int64_t m_ClockBase = 0;
    double m_ClockStart = 0.0;
    bool m_PausedByCaller = false;
    bool m_EndReported = false;
    uint32_t m_RouteChangesSeen = 0;
    float m_AudioVolume = 1.0f;
    uint32_t m_TimelineSerial = 0;
    std::vector<VideoPlayerView*> m_Views;

    // A network video being downloaded before it is read.
    SedgeWebRequest* m_Request = nullptr;
    VideoDownload* m_Download = nullptr;
    std::string m_DownloadUrl;

    std::thread m_LoadThread;
    std::mutex m_LoadLock;
    bool m_LoadFinished = false;
    std::shared_ptr<VideoAsset> m_LoadedAsset;
    std::string m_LoadError;
};
}


#pragma once
// Playbacks the platform's media framework decodes (Platform/AVFoundation):
// the media loader owns the platform's asset, item, player, video output and
// audio mix, loads them in the background and answers the player's reads of a
// clip's byte range; the playback forwards the transport to it and each frame
// copies the current pixel buffer into the player's texture. Work the platform
// does on its own thread reaches the engine only through the loader's update
// queue, which the playback's Update runs on the main thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Modules/Video/Public/Base/VideoPlayback.h"
#include "Modules/Video/Public/Base/VideoPresentationClock.h"
#include "Modules/Video/Public/Platform/VideoFileRangeLoader.h"
#include "Platform/AVFoundation/AVFoundation.h"
#include "Runtime/Math/Color.h"

class AVFoundationVideoPlayback;
class RenderTexture;
class Texture;
class Texture2D;
class TextureCache;
struct PlayerPriv;
struct AVFoundationLoaderLife;

struct DirectAudioInfo
{
    float volume = 1.0f;
    bool mute = false;
};

bool IsHttpOrHttpsURL(const NSURL& url);
// time / divisor (see the loader's rate changes); infinities and invalid times as the time's kind says.
CMTime DivideTime(CMTime time, int32_t divisor);
bool DetectTrackAlpha(const AVAssetTrack& track);

class AVFoundationMediaLoader : public NSKeyValueObserver, public AVAssetResourceLoaderDelegate
{
public:
    typedef void (*ErrorCallback)(void* target, const std::string& message);
    typedef void (*TargetCallback)(void* target);

    AVFoundationMediaLoader(PlayerPriv* owner, bool hasSplitAlpha);
    ~AVFoundationMediaLoader() override;

    bool Open(const NSURL& url);
    bool OpenWithURL(const std::string& url);
    // A byte range of a local file, read through the loader's own URL scheme.
    bool OpenWithFile(const std::string& path, uint64_t offset, uint64_t size);
    void Close();
    // Terminates the loader: no queued or later block runs, taps stop.
    void StopOutput();

    void SetErrorCallback(ErrorCallback callback, void* target);
    void SetReadyCallback(TargetCallback callback, void* target);
    void SetReachedEndCallback(TargetCallback callback, void* target);

    bool IsReady() const { return m_Player != nullptr && m_PlayerReady && m_PendingAudioTaps == 0; }
    bool IsPlaying() const { return m_PlayState != 2; }
    bool IsTerminated() const { return m_PlayerPriv == nullptr; }
    int32_t GetStatus() const { return m_Status; }
    void SetStatus(int32_t status) { m_Status = status; }
    bool GetLoop() const { return m_Looping; }
    bool HasSplitAlpha() const { return m_HasSplitAlpha; }
    float GetPlaybackRate() const { return m_PlaybackRate; }
    int32_t GetPlayState() const { return m_PlayState; }
    int32_t GetCompositionRateMultiplier() const { return m_CompositionRateMultiplier; }
    CMTime GetPendingSeekTime() const { return m_PendingSeekTime; }
    uint64_t GetReadChunkSize() const { return m_FileRange.GetReadChunkSize(); }
    AVPlayer* GetPlayer() const { return m_Player.get(); }

    double GetFrameRate() const { return m_AssetTracksReady ? m_FrameRate : 0.0; }
    int32_t GetTimeScale() const { return m_AssetTracksReady ? m_TimeScale : 1000000000; }
    double GetDuration() const { return m_AssetTracksReady ? m_Duration : 0.0; }
    uint32_t GetWidth() const;
    uint32_t GetHeight() const { return m_AssetTracksReady ? uint32_t(m_TrackSize.height) : 0; }
    int32_t GetPixelFormat() const;

    void Play();
    void Pause();
    void Stop();
    void SeekTo(CMTime time);
    void SeekTo(CMTime time, bool doCallbacks, TargetCallback completion, void* completionTarget, CMTime toleranceBefore,
        CMTime toleranceAfter);
    bool CanStep() const;
    void StepForward();
    void SetLoop(bool loop);
    void SetPlaybackRate(float rate);
    void SetEffectivePlayerRate(float rate);
    CMTime GetCurrentTime() const;
    CVPixelBufferRef copyPixelBufferForItemTime(CMTime itemTime);

    void UpdateQueueAdd(std::function<void()> block);
    void UpdateQueueFlush();
    void ReportError(const std::string& message);

    // Platform callbacks.
    void observeValueForKeyPath(const std::string& keyPath, const void* object, const NSKeyValueChange& change,
        void* context) override;
    bool resourceLoaderShouldWaitForLoadingOfRequestedResource(AVAssetResourceLoader& loader,
        AVAssetResourceLoadingRequest& request) override;
    void resourceLoaderDidCancelLoadingRequest(AVAssetResourceLoader&, AVAssetResourceLoadingRequest&) override {}
    void PlayerReachedEnd(const NSNotification& notification);
    void PlayerItemFailedToPlayToEndTime(const NSNotification& notification);
    void HandleStallNotification(const NSNotification& notification);
    void HandleAudioHardwareRouteChanged(const NSNotification& notification);

    // Audio (the taps and the direct mix).
    uint16_t GetAudioTrackCount() const { return uint16_t(m_AudioTaps.size()); }
    std::string GetAudioLanguageCode(uint16_t track) const;
    const AudioFormatListItem* GetAudioFormat(uint16_t track) const;
    bool HasEnabledAudioSource(uint16_t track) const;
    uint16_t GetAudioChannelCount(uint16_t track) const;
    uint32_t GetAudioSampleRate(uint16_t track) const;
    void SetDirectAudioVolume(float volume, uint16_t track);
    float GetDirectAudioVolume(uint16_t track) const;
    void SetDirectAudioMute(bool mute, uint16_t track);
    bool GetDirectAudioMute(uint16_t track) const;
    int32_t GetPendingAudioTaps() const { return m_PendingAudioTaps; }
    size_t GetDirectAudioInfoCount() const { return m_DirectAudioInfos.size(); }
    PlayerPriv* GetPlayerPriv() const { return m_PlayerPriv; }
    void DecrementPendingAudioTaps() { --m_PendingAudioTaps; }

private:
    void Prepare(const std::shared_ptr<AVURLAsset>& asset, const std::vector<std::string>& keys);
    void ConfigureOutput();
    bool ConfigureAudioOutput();
    void ApplyDirectAudio(uint16_t track, float volume);
    // Channels and sample rate of a track (zeros when there is nothing to say).
    AudioStreamBasicDescription GetAudioTrackShape(uint16_t track) const;
    void RemoveObservers();
    void ResetState();

    std::shared_ptr<AVURLAsset> m_Asset;
    std::shared_ptr<AVPlayerItem> m_PlayerItem;
    std::shared_ptr<AVMutableComposition> m_Composition;
    int32_t m_CompositionRateMultiplier = 0;
    CMTime m_PendingSeekTime = kCMTimeInvalid;
    bool m_ChangingCompositionRateMultiplier = false;
    std::shared_ptr<AVPlayer> m_Player;
    std::shared_ptr<AVPlayerItemVideoOutput> m_VideoOutput;
    // The file-range part: its data provider and read chunks.
    VideoFileRangeLoader m_FileRange;
    std::vector<MTAudioProcessingTapRef> m_AudioTaps;
    std::vector<DirectAudioInfo> m_DirectAudioInfos;
    std::atomic<bool> m_PlayerReady {false};
    int32_t m_PendingAudioTaps = 0;
    std::atomic<bool> m_PlayerItemReady {false};
    std::atomic<bool> m_AssetTracksReady {false};
    int32_t m_FailedLoadTracksAttempts = 0;
    int32_t m_PlayState = 2;
    CGSize m_TrackSize;
    int32_t m_TimeScale = 0;
    double m_Duration = 0.0;
    float m_PlaybackRate = 1.0f;
    double m_FrameRate = 0.0;
    bool m_SourceHasAlpha = false;
    bool m_HasSplitAlpha = false;
    int32_t m_Status = 0;
    double m_LastProducedPixelBufferTime = -1e300;
    bool m_HaveReportedConnectivityError = false;
    ErrorCallback m_ErrorCallback = nullptr;
    TargetCallback m_ReadyCallback = nullptr;
    TargetCallback m_ReachedEndCallback = nullptr;
    TargetCallback m_SeekCompletedCallback = nullptr;
    void* m_ErrorCallbackTarget = nullptr;
    void* m_ReadyCallbackTarget = nullptr;
    void* m_ReachedEndCallbackTarget = nullptr;
    void* m_SeekCompletedCallbackTarget = nullptr;
    bool m_Looping = false;
    std::vector<std::function<void()>> m_UpdateQueue;
    alignas(64) std::mutex m_UpdateQueueLock;
    std::atomic<PlayerPriv*> m_PlayerPriv;
    // The loader as the platform's callbacks reach it: null once it is gone.
    std::shared_ptr<AVFoundationLoaderLife> m_Alive;
};

// The playback's pixel buffers into the player's textures.
struct PixelBufferBlitter
{
    // Writes the buffer's picture (BGRA rows, top first) into `target`, colour
    // from the left half when split. False when the sizes do not fit. The buffer
    // is kept as the last frame; without a target that is all.
    bool Blit(CVPixelBufferRef buffer, Texture2D* target, bool split, bool linear);
    // The cache of the main device's graphics API (made again when the API changed); null without one.
    TextureCache* GetCache();
    // The last frame on the GPU: the buffer as a texture of the cache, converted
    // into `target` by the decode pass. False without a frame, cache or texture.
    bool BlitToRenderTexture(RenderTexture* target, bool split, bool linear);
    void CreateTextureCache();
    void Release();

    TextureCache* cache = nullptr;
    // Stands for the current pixel buffer; made with the first frame's size.
    Texture2D* texture = nullptr;
    CVPixelBufferRef last;
    std::vector<ColorRGBA32> pixels;
};

struct PlayerPriv
{
    PlayerPriv(AVFoundationVideoPlayback* playback, bool hasSplitAlpha);
    ~PlayerPriv();
    bool UpdateTexture(Texture2D* target, CMTime time, int64_t* frameIndex);

    std::unique_ptr<AVFoundationMediaLoader> loader;
    AVFoundationVideoPlayback* playback;
    bool fromFileRange = false;
    PixelBufferBlitter blitter;
};

// A playback that is its own presentation clock: the platform keeps the time.
class VideoNativePlayback : public VideoPlayback, public VideoPresentationClock
{
public:
    explicit VideoNativePlayback(const std::string& path) : m_Path(path) {}
    VideoPresentationClock& GetPresentationClock() override { return *this; }
    const VideoPresentationClock& GetPresentationClock() const override { return *this; }
    double GetRate() const override { return double(GetPlaybackSpeedImpl()); }
    const std::string& GetPath() const { return m_Path; }
    // The transport is the playback's; the clock's own steps follow it.
    using VideoPlayback::Pause;
    using VideoPlayback::Play;
    using VideoPlayback::Stop;
    bool IsPlaying() const override = 0;

private:
    std::string m_Path;
};

class AVFoundationVideoPlayback : public VideoNativePlayback
{
public:
    AVFoundationVideoPlayback(const std::string& path, uint64_t offset, uint64_t size, bool hasSplitAlpha,
        AVFoundationMediaLoader::ErrorCallback error, AVFoundationMediaLoader::TargetCallback ready,
        AVFoundationMediaLoader::TargetCallback reachedEnd, void* target);
    ~AVFoundationVideoPlayback() override;

    bool IsPlaying() const override;
    bool CanSetTime() const override { return true; }
    double GetTime() const override;
    bool CanStep() const;
    bool GetLoop() const override;
    void SetLoop(bool loop) override;
    uint32_t GetWidth() const override;
    uint32_t GetHeight() const override;
    double GetFrameRate() const override;
    double GetDuration() const override;
    uint64_t GetFrameCount() const override;
    int32_t GetPixelFormat() const;
    uint32_t GetStatus() const override;
    bool IsReady() const override;
    uint16_t GetAudioTrackCount() const;
    std::string GetAudioLanguageCode(uint16_t track) const;
    uint16_t GetAudioChannelCount(uint16_t track) const;
    uint32_t GetAudioSampleRate(uint16_t track) const;
    bool CanSetDirectAudioVolume() const { return true; }
    float GetDirectAudioVolume(uint16_t track) const override;
    void SetDirectAudioVolume(uint16_t track, float volume) override;
    bool GetDirectAudioMute(uint16_t track) const override;
    void SetDirectAudioMute(uint16_t track, bool mute) override;
    // Once a frame: the audio routing, then the loader's queued work.
    bool Update() override;
    void PlayImpl() override;
    void PauseImpl() override;
    void StopImpl() override;
    void SeekToTime(double seconds, SeekCallback callback, void* argument) override;
    void SeekToFrame(int64_t frame, SeekCallback callback, void* argument) override;
    void StepForward();
    float GetPlaybackSpeedImpl() const override;
    void SetPlaybackSpeedImpl(float speed) override;
    bool PresentAtClock(Texture* target, int64_t& frameIndex) override;
    bool BlitToRenderTexture(RenderTexture* target) override;
    bool CanBlitToRenderTexture() override;

    AVFoundationMediaLoader* GetLoader() const;
    const PixelBufferBlitter& GetBlitter() const { return m_Priv->blitter; }

private:
    std::unique_ptr<PlayerPriv> m_Priv;
};

// Whether the platform plays a source, and its playbacks.
class AVFoundationPlaybackFactory
{
public:
    virtual ~AVFoundationPlaybackFactory() = default;
    // Kinds below 2 (native) when frames go to a render texture.
    virtual bool CanPlay(int32_t mediaKind, bool createsRenderTexture) const;
    virtual AVFoundationVideoPlayback* Create(const std::string& path, uint64_t offset, uint64_t size, uint32_t poolSize,
        int32_t mediaKind, bool createsRenderTexture, bool hasSplitAlpha, AVFoundationMediaLoader::ErrorCallback error,
        AVFoundationMediaLoader::TargetCallback ready, AVFoundationMediaLoader::TargetCallback reachedEnd,
        void* target) const;
    // Lets the platform's run loop catch up (nothing calls it here).
    virtual void Update() const;
};
extern AVFoundationPlaybackFactory g_AVFoundationPlaybackFactory;

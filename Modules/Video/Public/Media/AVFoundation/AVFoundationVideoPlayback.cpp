/*
 * Plays a video file or URL through AVFoundation and hands its frames to engine textures and its
 * sound to sample providers. Opening starts an asynchronous load; preparation then builds the
 * player item, and the output is configured once both the item and its tracks are ready. Platform
 * threads do not run these steps themselves: they queue blocks that the playback's Update runs on
 * the main thread. Fast playback is reached by shortening the composition's timeline by a
 * multiplier, so times are converted between media time and item time at the player's edge.
 * Teardown silences the audio taps first, then releases the audio outputs, the loader and the
 * blitter.
 */
#include "Modules/Video/Public/Media/AVFoundation/AVFoundationVideoPlayback.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <thread>

#include "Modules/Audio/Public/AudioSampleProvider.h"
#include "Modules/Video/Public/Base/VideoDataProvider.h"
#include "Modules/Video/Public/Base/VideoYUV420Convert.h"
#include "Modules/Video/Public/Media/AVFoundation/TextureCache.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Utilities/Word.h"

AVFoundationPlaybackFactory g_AVFoundationPlaybackFactory;

// What the platform's threads reach the loader through: null once it is gone.
struct AVFoundationLoaderLife
{
    // Held both while a block is queued on the loader and while the destructor clears the pointer,
    // so a platform thread sees either a loader that is still whole or null.
    std::mutex lock;
    AVFoundationMediaLoader* loader = nullptr;
};
typedef AVFoundationLoaderLife LoaderLife;

namespace
{
// Only the addresses of these two matter: they tell this class's observer registrations apart.
int s_StatusContext;
int s_CurrentItemContext;

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to)
{
    // The search goes on behind the inserted text, so a replacement that contains the searched
    // text cannot loop. The searched text must not be empty.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Taken during static initialization, which therefore has to run on the main thread for
// ReportError to tell the threads apart.
const std::thread::id s_MainThread = std::this_thread::get_id();


// One tap's own record; only its lock-guarded fields are shared with the audio thread.
struct AudioTapStorage
{
    PlayerPriv* priv;
    // Interleaved samples, sized when the tap is prepared; until then it is empty and the process
    // callback passes on zero frames.
    std::vector<float> samples;
    uint16_t track = 0;
    std::mutex lock;
    // Set by StopOutput under the lock; from then on the process callback pushes nothing to the
    // provider.
    bool stopped = false;
    // The tap owns one reference, replaced when it is prepared again and released when it is
    // finalized.
    AudioSampleProvider* provider = nullptr;
    std::shared_ptr<LoaderLife> life;
};

struct TapClient
{
    // This record lives on the stack of ConfigureAudioOutput only while a tap is created, so
    // TapInit copies both fields into the tap's storage.
    PlayerPriv* priv;
    std::shared_ptr<LoaderLife> life;
};
}

bool IsHttpOrHttpsURL(const NSURL& url)
{
    return url.valid && !url.scheme.empty() && (StrIEquals(url.scheme, "http") || StrIEquals(url.scheme, "https"));
}

// Divides by enlarging the timescale, which loses no precision: 600/600 divided by 2 becomes
// 600/1200, or 0.5 s. The product is formed unsigned so that an overflow wraps in a defined way.
CMTime DivideTime(CMTime time, int32_t divisor)
{
    const CMTime made = CMTimeMake(time.value, int32_t(uint32_t(time.timescale) * uint32_t(divisor)));
    if (CMTimeIsValid(made))
        return made;
    // Reached when the enlarged timescale gives no valid time; the division is then done in
    // floating point.
    if (divisor != 0)
        return CMTimeMultiplyByFloat64(time, 1.0 / double(divisor));
    // Only a zero divisor gets here, which can occur because Close sets the rate multiplier to 0.
    // Non-numeric times pass through, zero over zero is invalid, and other values become an
    // infinity of their own sign.
    if (!CMTimeIsNumeric(time))
        return time;
    if (time.value == 0)
        return kCMTimeInvalid;
    return (time.value < 0) == (time.timescale < 0) ? kCMTimePositiveInfinity : kCMTimeNegativeInfinity;
}

bool DetectTrackAlpha(const AVAssetTrack& track)
{
    // Only the first format description is examined; a track without one counts as opaque.
    if (track.formatDescriptions.empty())
        return false;
    const CMFormatDescription& format = track.formatDescriptions[0];
    if (format.mediaSubType == 32 || format.mediaSubType == 0x42475241u)
        return true;
    if (format.mediaSubType == 0x61703468u) // 'ap4h'
    {
        // This codec can be stored with or without alpha, so the depth extension decides; without
        // the extension the track counts as opaque.
        const auto depth = format.extensions.find(kCMFormatDescriptionExtension_Depth);
        return depth != format.extensions.end() && depth->second == 32;
    }
    return false;
}

// ---- The loader -----------------------------------------------------------------
AVFoundationMediaLoader::AVFoundationMediaLoader(PlayerPriv* owner, bool hasSplitAlpha)
    : m_HasSplitAlpha(hasSplitAlpha), m_PlayerPriv(owner)
{
    // Created before any asynchronous work can start, because the platform callbacks capture this
    // record instead of the loader.
    m_Alive = std::make_shared<LoaderLife>();
    m_Alive->loader = this;
}

AVFoundationMediaLoader::~AVFoundationMediaLoader()
{
    // Close waits for platform callbacks that may themselves need the life lock, so it has to
    // finish before the lock is taken below.
    Close();
    std::lock_guard<std::mutex> hold(m_Alive->lock);
    m_Alive->loader = nullptr;
}

namespace
{
// The block runs on the main thread's next flush, while the loader lives.
void QueueOnLoader(const std::shared_ptr<LoaderLife>& life, std::function<void(AVFoundationMediaLoader&)> block)
{
    std::lock_guard<std::mutex> hold(life->lock);
    if (life->loader == nullptr)
        return;
    AVFoundationMediaLoader* loader = life->loader;
    // The plain pointer is enough inside the block: the queue belongs to this loader, so the block
    // can only run from this loader's own flush. Lock order is the life lock first, then the queue
    // lock.
    loader->UpdateQueueAdd([loader, block] { block(*loader); });
}
}

void AVFoundationMediaLoader::SetErrorCallback(ErrorCallback callback, void* target)
{
    m_ErrorCallback = callback;
    m_ErrorCallbackTarget = target;
}

void AVFoundationMediaLoader::SetReadyCallback(TargetCallback callback, void* target)
{
    m_ReadyCallback = callback;
    m_ReadyCallbackTarget = target;
}

void AVFoundationMediaLoader::SetReachedEndCallback(TargetCallback callback, void* target)
{
    m_ReachedEndCallback = callback;
    m_ReachedEndCallbackTarget = target;
}

uint32_t AVFoundationMediaLoader::GetWidth() const
{
    // Zero until the tracks are known. With split alpha the stored picture holds colour and alpha
    // side by side, so a 3840 wide track is reported as 1920.
    if (!m_AssetTracksReady)
        return 0;
    const uint32_t width = uint32_t(m_TrackSize.width);
    return m_HasSplitAlpha ? width >> 1 : width;
}

int32_t AVFoundationMediaLoader::GetPixelFormat() const
{
    // Split alpha is known from the start, so it is reported even before the tracks are ready;
    // alpha in the track itself is not.
    if (m_HasSplitAlpha)
        return 1;
    return m_AssetTracksReady && m_SourceHasAlpha ? 1 : 0;
}

bool AVFoundationMediaLoader::OpenWithURL(const std::string& text)
{
    if (!text.empty())
    {
        std::string url = text;
        if (url.find('\\') != std::string::npos)
        {
            WarningString("URL passed to VideoPlayer contains '\\' which is explicitly forbidden by RFC 2396. They were changed to '/'.\n" +
                url + "\n");
            url = ReplaceAll(url, "\\", "/");
        }
        NSURL parsed = NSURL::URLWithString(url);
        // Anything that is not http or https, including text that does not parse as a URL, is
        // treated as a source path.
        if (!IsHttpOrHttpsURL(parsed))
            parsed = NSURL::fileURLWithPath(ConvertSourcePath(url));
        if (Open(parsed))
            return true;
    }
    // Close resets the status and clears the callbacks, so the failed status must be set
    // afterwards. The caller learns of this failure from the return value and the status, not from
    // the error callback.
    Close();
    m_Status = 2;
    return false;
}

bool AVFoundationMediaLoader::OpenWithFile(const std::string& path, uint64_t offset, uint64_t size)
{
    // The tests run in order: a loader already serving a file range or an empty path is refused
    // before anything is opened, and the range must be open before its URL can be used for the
    // asset.
    if (!m_FileRange.GetURL().empty() || path.empty() || !m_FileRange.OpenWithFile(path, offset, size) ||
        !Open(NSURL::URLWithString(m_FileRange.GetURL())))
    {
        Close();
        m_Status = 2;
        return false;
    }
    return true;
}

bool AVFoundationMediaLoader::Open(const NSURL& url)
{
    // One asset at a time: whoever wants to open again must drop the current one first, as the
    // retry in Prepare does.
    if (m_Asset)
        return false;
    m_Asset = AVURLAsset::URLAssetWithURL(url, true);
    if (!m_Asset)
        return false;
    // A file range's bytes come back to the loader.
    if (!m_FileRange.GetURL().empty())
        m_Asset->resourceLoader().setDelegate(this, dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_HIGH, 0));
    // Clears what an earlier attempt may have left. The count of failed track loads is
    // deliberately not among these fields, since Prepare reopens through here and would otherwise
    // retry without end.
    m_PlayerReady = false;
    m_PendingAudioTaps = 0;
    m_PlayerItemReady = false;
    m_AssetTracksReady = false;
    m_FileRange.SetReadChunkSize(0);
    m_TrackSize = CGSize();
    m_Duration = 0.0;
    m_FrameRate = 0.0;
    m_SourceHasAlpha = false;
    // For http and https the duration is not among the keys waited for, so preparation does not
    // depend on it there.
    std::vector<std::string> keys = {"tracks", "playable"};
    if (!IsHttpOrHttpsURL(url))
        keys.push_back("duration");
    std::shared_ptr<LoaderLife> life = m_Alive;
    // The completion may come on any platform thread and after the loader is gone, so it holds
    // only the life record. The asset is read when the block runs; after a Close it is null and
    // Prepare returns at once.
    m_Asset->loadValuesAsynchronouslyForKeys(keys, [life, keys] {
        QueueOnLoader(life, [keys](AVFoundationMediaLoader& loader) { loader.Prepare(loader.m_Asset, keys); });
    });
    return true;
}

void AVFoundationMediaLoader::Prepare(const std::shared_ptr<AVURLAsset>& asset, const std::vector<std::string>& keys)
{
    if (!asset)
        return;
    for (const std::string& key : keys)
    {
        if (asset->statusOfValueForKey(key, nullptr) == AVKeyValueStatusLoaded)
            continue;
        // A failed track load is retried by reopening the same URL. The counter passes at 0, 1, 2
        // and 3, so four retries are made and the fifth failure is reported.
        if (key == "tracks" && m_FailedLoadTracksAttempts++ <= 3)
        {
            const NSURL url = asset->URL();
            // Open refuses while an asset is set, so the old one is dropped first.
            m_Asset.reset();
            if (Open(url))
                return;
        }
        m_Status = 2;
        ReportError("Player failed to load \"" + asset->URL().absoluteString + "\"");
        return;
    }
    m_FailedLoadTracksAttempts = 0;
    if (!asset->playable())
        WarningString("Video unsupported by hardware: may not play smoothly or play at all.");
    if (asset->playable())
    {
        // A playable asset is wrapped in a composition because a composition's timeline can be
        // rescaled, which SetEffectivePlayerRate relies on for high speeds.
        m_Composition = AVMutableComposition::composition();
        const CMTimeRange whole {kCMTimeZero, asset->duration()};
        m_Composition->insertTimeRange(whole, asset, kCMTimeZero);
        // The half length is provisional, so a 10 s asset spans 5 s for now. The status observer
        // stretches it back to the full duration when it sets the multiplier to 1.
        m_Composition->scaleTimeRange(CMTimeRange {kCMTimeZero, m_Composition->duration()}, DivideTime(asset->duration(), 2));
        m_PlayerItem = AVPlayerItem::playerItemWithComposition(m_Composition);
        if (m_PlayerItem)
            m_PlayerItem->setAudioTimePitchAlgorithm(AVAudioTimePitchAlgorithmTimeDomain);
    }
    else
    {
        // Without a composition there is no timeline to scale, so rates go to the player
        // unchanged.
        m_Composition.reset();
        m_CompositionRateMultiplier = 1;
        m_PlayerItem = AVPlayerItem::playerItemWithAsset(asset);
    }
    if (!m_PlayerItem)
    {
        ReportError("Player failed to create playback item for [" + asset->URL().absoluteString + "]");
        return;
    }
    // The initial option also reports the status the item already has, so a change that came
    // before the registration is not missed.
    m_PlayerItem->addObserver(this, "status", NSKeyValueObservingOptionNew | NSKeyValueObservingOptionInitial, &s_StatusContext);
    std::shared_ptr<LoaderLife> life = m_Alive;
    NSNotificationCenter& center = NSNotificationCenter::defaultCenter();
    // The handlers run on the platform's thread: the work is the main thread's.
    center.addObserver(this, AVPlayerItemDidPlayToEndTimeNotification, m_PlayerItem.get(), [life](const NSNotification& n) {
        QueueOnLoader(life, [n](AVFoundationMediaLoader& loader) { loader.PlayerReachedEnd(n); });
    });
    center.addObserver(this, AVPlayerItemFailedToPlayToEndTimeNotification, m_PlayerItem.get(), [life](const NSNotification& n) {
        QueueOnLoader(life, [n](AVFoundationMediaLoader& loader) { loader.PlayerItemFailedToPlayToEndTime(n); });
    });
    center.addObserver(this, AVPlayerItemPlaybackStalledNotification, m_PlayerItem.get(), [life](const NSNotification& n) {
        QueueOnLoader(life, [n](AVFoundationMediaLoader& loader) { loader.HandleStallNotification(n); });
    });
    // No sender is given here: a route change concerns the audio session and not this item.
    center.addObserver(this, AVAudioSessionRouteChangeNotification, nullptr, [life](const NSNotification& n) {
        QueueOnLoader(life, [n](AVFoundationMediaLoader& loader) { loader.HandleAudioHardwareRouteChanged(n); });
    });
    // The player starts without an item so that the observer below is in place before the item is
    // set. The initial notification then carries null and is ignored, and the later one marks the
    // item as ready.
    m_Player = AVPlayer::playerWithPlayerItem(nullptr);
    if (!m_Player)
    {
        ReportError("Player failed to initialize with [" + asset->URL().absoluteString + "]");
        return;
    }
    m_Player->addObserver(this, "currentItem", NSKeyValueObservingOptionNew | NSKeyValueObservingOptionInitial,
        &s_CurrentItemContext);
    m_Player->replaceCurrentItemWithPlayerItem(m_PlayerItem);
}

void AVFoundationMediaLoader::observeValueForKeyPath(const std::string& keyPath, const void* object,
    const NSKeyValueChange& change, void* context)
{
    // Notifications registered with another context are not this class's and are dropped.
    if (context != &s_StatusContext && context != &s_CurrentItemContext)
        return;
    // The readiness steps touch the loader's state and the engine: they run on the main thread.
    const bool isNull = change.newIsNull;
    // The observed object is captured as an address for comparison only; nothing is read through
    // it, so it does not matter if it is gone by the time the block runs.
    QueueOnLoader(m_Alive, [keyPath, object, isNull, context](AVFoundationMediaLoader& loader) {
        // The status and the current item can become ready in either order. Comparing before and
        // after lets only the step that completes the pair configure the output.
        const bool wasReady = loader.m_PlayerItemReady && loader.m_AssetTracksReady;
        if (context == &s_StatusContext && loader.m_PlayerItem && object == loader.m_PlayerItem.get() && keyPath == "status")
        {
            const AVPlayerItemStatus status = loader.m_PlayerItem->status();
            const std::string url = loader.m_Asset ? loader.m_Asset->URL().absoluteString : std::string();
            if (status == AVPlayerItemStatusFailed)
                loader.ReportError("Error decoding " + url + "\n" + loader.m_PlayerItem->errorDescription());
            else if (status == AVPlayerItemStatusReadyToPlay && !loader.m_AssetTracksReady)
            {
                const std::vector<std::shared_ptr<AVAssetTrack>> video = loader.m_Asset->tracksWithMediaType(AVMediaTypeVideo);
                if (video.empty())
                    loader.ReportError("No video tracks found in " + url);
                else
                {
                    const AVAssetTrack& track = *video[0];
                    // The size in the format description is preferred; the track's natural size is
                    // used only when there is no description.
                    if (!track.formatDescriptions.empty())
                    {
                        loader.m_TrackSize.width = track.formatDescriptions[0].width;
                        loader.m_TrackSize.height = track.formatDescriptions[0].height;
                    }
                    else
                        loader.m_TrackSize = track.naturalSize;
                    loader.m_TimeScale = track.naturalTimeScale;
                    loader.m_Duration = CMTimeGetSeconds(track.timeRange.duration);
                    loader.m_FrameRate = track.nominalFrameRate;
                    loader.m_SourceHasAlpha = DetectTrackAlpha(track);
                    // Read chunks of about a frame's data, as a power of two.
                    const double perFrame = loader.m_FrameRate > 0.0 ? double(track.estimatedDataRate) / loader.m_FrameRate : 0.0;
                    // The cap keeps the conversion to 32 bits in range, and an unknown frame rate
                    // gives 0, which ends at the minimum chunk below.
                    const uint32_t n = perFrame >= 4294967295.0 ? 0xFFFFFFFFu : uint32_t(std::max(0.0, perFrame));
                    uint64_t chunk = 0;
                    if (n != 0)
                    {
                        uint64_t p = 1;
                        while (p < n)
                            p <<= 1;
                        // Takes the nearer power of two, the upper one on a tie. For 6000000 per
                        // second at 30 frames, n is 200000 and p is 262144; the distances are
                        // 68928 down and 62144 up, so 262144 is used.
                        chunk = (n - p / 2 < p - n) ? p / 2 : p;
                    }
                    // The chunk stays between 128 KiB and 16 MiB, however small or large the
                    // estimated frame is.
                    loader.m_FileRange.SetReadChunkSize(std::max<uint64_t>(131072, std::min<uint64_t>(chunk, 16777216)));
                    loader.m_AssetTracksReady = true;
                    // Close left the multiplier at 0 and Prepare left the timeline at half length;
                    // both are brought to normal speed here, before the first play or seek uses
                    // them.
                    loader.m_CompositionRateMultiplier = 1;
                    if (loader.m_Composition)
                        loader.m_Composition->scaleTimeRange(CMTimeRange {kCMTimeZero, loader.m_Composition->duration()},
                            DivideTime(loader.m_Asset->duration(), loader.m_CompositionRateMultiplier));
                    loader.m_PlayerItem->setAudioTimePitchAlgorithm(AVAudioTimePitchAlgorithmVarispeed);
                    loader.m_PlayerItem->setAudioTimePitchAlgorithm(AVAudioTimePitchAlgorithmTimeDomain);
                }
            }
        }
        else if (context == &s_CurrentItemContext && !isNull && loader.m_PlayerItem)
        {
            loader.m_PlayerItemReady = true;
            // All audio is switched off first; ConfigureAudioOutput later enables just the tracks
            // that are wanted.
            for (const std::shared_ptr<AVPlayerItemTrack>& track : loader.m_PlayerItem->tracks())
                if (track->assetTrack->mediaType == AVMediaTypeAudio)
                    track->setEnabled(false);
        }
        if (loader.m_PlayerItemReady && loader.m_AssetTracksReady && !wasReady)
            loader.ConfigureOutput();
    });
}

void AVFoundationMediaLoader::ConfigureOutput()
{
    // The output is attached once per opened item, so a repeated call must not add a second one.
    if (m_VideoOutput)
        return;
    // PixelBufferBlitter reads four bytes per pixel with blue first, so the pixel format requested
    // here and its copy loop must change together.
    const std::map<std::string, int64_t> attributes = {
        {kCVPixelBufferPixelFormatTypeKey, 1111970369},
        {kCVPixelBufferOpenGLESCompatibilityKey, 1},
        {kCVPixelBufferIOSurfacePropertiesKey, 0},
        {kCVPixelBufferMetalCompatibilityKey, 1},
    };
    m_VideoOutput = AVPlayerItemVideoOutput::initWithPixelBufferAttributes(attributes);
    if (!m_VideoOutput)
    {
        ReportError("Player failed to create video output.");
        return;
    }
    m_PlayerItem->addOutput(m_VideoOutput);
    ConfigureAudioOutput();
    // Only the first video track stays enabled, matching the observer above, which took size,
    // frame rate and duration from that same track.
    bool first = true;
    for (const std::shared_ptr<AVPlayerItemTrack>& track : m_PlayerItem->tracks())
        if (track->assetTrack->mediaType == AVMediaTypeVideo)
        {
            track->setEnabled(first);
            first = false;
        }
    // Set before the callback, so that the owner can already start or seek from inside it.
    m_PlayerReady = true;
    if (m_ReadyCallback != nullptr)
        m_ReadyCallback(m_ReadyCallbackTarget);
    // State 0 means that play was requested before the player was ready; the request is carried
    // out now.
    if (m_PlayState == 0)
        Play();
}

void AVFoundationMediaLoader::Play()
{
    // The play state is 0 while a play request waits for readiness, 1 while playing and 2 when
    // paused, stopped or ended.
    if (IsReady())
    {
        SetEffectivePlayerRate(m_PlaybackRate);
        m_PlayState = 1;
        // The streaming time-out counts from the last frame, so it restarts here and time spent
        // paused is not held against the connection.
        m_LastProducedPixelBufferTime = AVFoundationHostTime();
    }
    else
        m_PlayState = 0;
}

void AVFoundationMediaLoader::Pause()
{
    if (m_Player)
        m_Player->pause();
    // Set without a readiness test, so a play request still waiting in state 0 is cancelled too.
    m_PlayState = 2;
}

void AVFoundationMediaLoader::Stop()
{
    if (IsReady())
    {
        m_Player->pause();
        // Asking for callbacks with a null completion clears the stored one, so a seek the owner
        // started earlier no longer reports once the playback is stopped.
        SeekTo(kCMTimeZero, true, nullptr, nullptr, kCMTimeZero, kCMTimeZero);
    }
    m_PlayState = 2;
}

void AVFoundationMediaLoader::SetLoop(bool loop)
{
    // A value given before the player is ready is dropped and not remembered, so it has to be set
    // again after the ready callback.
    if (!IsReady())
        return;
    m_Looping = loop;
    // When looping, the player must not pause itself at the end, because PlayerReachedEnd seeks
    // back to the start and expects playback to go on.
    m_Player->setActionAtItemEnd(loop ? AVPlayerActionAtItemEndNone : AVPlayerActionAtItemEndPause);
}

void AVFoundationMediaLoader::SetPlaybackRate(float rate)
{
    // The rate is remembered in every state but reaches the player only while playing; otherwise
    // the next Play applies it.
    m_PlaybackRate = rate;
    if (m_PlayState == 1)
        SetEffectivePlayerRate(rate);
}

void AVFoundationMediaLoader::SeekTo(CMTime time) { SeekTo(time, false, nullptr, nullptr, kCMTimeZero, kCMTimeZero); }

void AVFoundationMediaLoader::SeekTo(CMTime time, bool doCallbacks, TargetCallback completion, void* completionTarget,
    CMTime toleranceBefore, CMTime toleranceAfter)
{
    // Internal seeks pass false and leave the owner's completion in place, so a rate change during
    // a seek does not lose it.
    if (doCallbacks)
    {
        m_SeekCompletedCallback = completion;
        m_SeekCompletedCallbackTarget = completionTarget;
    }
    // Kept in media time until the seek completes. SetEffectivePlayerRate reuses it as its target,
    // and the streaming time-out is suspended while it is valid.
    m_PendingSeekTime = time;
    if (!m_Player)
        return;
    std::shared_ptr<LoaderLife> life = m_Alive;
    // The player works on the shortened timeline: with a multiplier of 4, a seek to 8 s in the
    // media goes to 2 s in the item.
    m_Player->seekToTime(DivideTime(time, m_CompositionRateMultiplier), toleranceBefore, toleranceAfter,
        [life, doCallbacks](bool finished) {
            // An interrupted seek changes nothing, so the pending time stays as it was set.
            if (!finished)
                return;
            QueueOnLoader(life, [doCallbacks](AVFoundationMediaLoader& loader) {
                loader.m_PendingSeekTime = kCMTimeInvalid;
                loader.m_LastProducedPixelBufferTime = AVFoundationHostTime();
                if (loader.m_ChangingCompositionRateMultiplier)
                {
                    // The flag is cleared first because SetEffectivePlayerRate picks no new
                    // multiplier while it is set. Calling it again then catches a rate that was
                    // changed during the switch.
                    loader.m_ChangingCompositionRateMultiplier = false;
                    loader.SetEffectivePlayerRate(loader.m_PlaybackRate);
                }
                if (doCallbacks && loader.m_SeekCompletedCallback != nullptr)
                    loader.m_SeekCompletedCallback(loader.m_SeekCompletedCallbackTarget);
            });
        });
}

bool AVFoundationMediaLoader::CanStep() const { return m_PlayerItem && m_PlayerItem->canStepForward(); }

void AVFoundationMediaLoader::StepForward()
{
    if (CanStep())
        m_PlayerItem->stepByCount(1);
}

CMTime AVFoundationMediaLoader::GetCurrentTime() const
{
    if (!IsReady())
        return kCMTimeZero;
    // During a switch the item's position and the multiplier may belong to different timelines, so
    // the seek target is reported in place of their product.
    if (m_ChangingCompositionRateMultiplier)
        return m_PendingSeekTime;
    return CMTimeMultiply(m_PlayerItem ? m_PlayerItem->currentTime() : kCMTimeZero, m_CompositionRateMultiplier);
}

void AVFoundationMediaLoader::SetEffectivePlayerRate(float rate)
{
    if (!m_Player)
        return;
    // Without a composition the multiplier has no effect on the timeline, so the whole rate is
    // left to the player.
    if (!m_Composition)
    {
        m_Player->setRate(rate);
        return;
    }
    const int32_t m = m_CompositionRateMultiplier;
    const float a = std::fabs(rate);
    int32_t next = m;
    // A new multiplier is taken only when the speed exceeds twice the current one or falls to half
    // of it, which avoids switching back and forth. From 1, speed 3 gives floor(1.585 + 0.5) = 2,
    // so the multiplier is 4 and the player runs at 0.75; speed 2 stays at multiplier 1.
    if (!m_ChangingCompositionRateMultiplier && (a > float(2 * m) || (m >= 2 && a <= float(m / 2))))
        next = int32_t(std::exp2f(std::floor(std::max(a > 0.0f ? std::log2f(a) : 0.0f, 0.0f) + 0.5f)));
    next = std::max(next, 1);
    const float playerRate = rate / float(next);
    // Nothing would change, so the pause and seek below, which could interrupt the picture, are
    // skipped.
    if (next == m && m_Player->rate() == playerRate)
        return;
    m_Player->pause();
    // Read with the old multiplier before the timeline is rescaled. A seek already under way keeps
    // its own target, so a rate change does not cancel it.
    if (!CMTimeIsValid(m_PendingSeekTime))
        m_PendingSeekTime = CMTimeMultiply(m_PlayerItem ? m_PlayerItem->currentTime() : kCMTimeZero, m);
    if (next != m_CompositionRateMultiplier)
    {
        m_CompositionRateMultiplier = next;
        m_ChangingCompositionRateMultiplier = true;
        // The new length is computed from the asset's duration and not from the current
        // composition, so repeated switches do not add up rounding errors.
        m_Composition->scaleTimeRange(CMTimeRange {kCMTimeZero, m_Composition->duration()}, DivideTime(m_Asset->duration(), next));
        m_PlayerItem->setAudioTimePitchAlgorithm(AVAudioTimePitchAlgorithmVarispeed);
        m_PlayerItem->setAudioTimePitchAlgorithm(AVAudioTimePitchAlgorithmTimeDomain);
    }
    // Half of the player's speed in seconds: speed 3 with multiplier 4 allows 0.375 s. Forward
    // playback allows it only after the target and backward playback only before it, so a seek
    // does not land behind the direction of travel.
    const CMTime tolerance = CMTimeMakeWithSeconds(double(a) * 0.5 / double(next), GetTimeScale());
    SeekTo(m_PendingSeekTime, false, nullptr, nullptr, rate > 0.0f ? kCMTimeZero : tolerance,
        rate < 0.0f ? kCMTimeZero : tolerance);
    m_Player->play();
    // Set after play, because play starts the player at its default rate and would overwrite it.
    m_Player->setRate(playerRate);
}

CVPixelBufferRef AVFoundationMediaLoader::copyPixelBufferForItemTime(CMTime itemTime)
{
    if (!m_VideoOutput)
        return nullptr;
    const CMTime t = DivideTime(itemTime, m_CompositionRateMultiplier);
    // A null result simply means there is no new frame for this time. A returned buffer belongs to
    // the caller, which must release it as UpdateTexture does.
    if (m_VideoOutput->hasNewPixelBufferForItemTime(t))
        if (CVPixelBufferRef buffer = m_VideoOutput->copyPixelBufferForItemTime(t, nullptr))
        {
            m_LastProducedPixelBufferTime = AVFoundationHostTime();
            m_HaveReportedConnectivityError = false;
            return buffer;
        }
    // The complaint is made once and armed again by the next frame. It applies only to streamed
    // sources that are playing with no seek pending, since other pauses in the frames are
    // expected.
    if (!m_HaveReportedConnectivityError && m_PlayState == 1 && !CMTimeIsValid(m_PendingSeekTime) && m_Asset &&
        IsHttpOrHttpsURL(m_Asset->URL()))
    {
        const double elapsed = AVFoundationHostTime() - m_LastProducedPixelBufferTime;
        // Two frame intervals, but at least 5 s: 25 frames per second gives 0.08 and so 5, while
        // one frame every 4 s gives 8. A zero product makes the limit infinite and nothing is
        // reported.
        double limit = 2.0 / (m_FrameRate * double(m_Player ? m_Player->rate() : 0.0f));
        if (std::isnan(limit))
            limit = 5.0;
        limit = std::max(limit, 5.0);
        if (elapsed > limit)
        {
            m_HaveReportedConnectivityError = true;
            ReportError("Player having difficulty streaming video \"" + m_Asset->URL().absoluteString + "\"");
        }
    }
    return nullptr;
}

void AVFoundationMediaLoader::PlayerReachedEnd(const NSNotification&)
{
    // The timeline is being rescaled and a seek is on its way, so an end reached meanwhile is not
    // the end of the media.
    if (m_ChangingCompositionRateMultiplier)
        return;
    if (m_Looping)
        SeekTo(kCMTimeZero);
    else
        m_PlayState = 2;
    // Called when looping as well, after the seek or the state change, so the owner sees the new
    // state.
    if (m_ReachedEndCallback != nullptr)
        m_ReachedEndCallback(m_ReachedEndCallbackTarget);
}

void AVFoundationMediaLoader::PlayerItemFailedToPlayToEndTime(const NSNotification& notification)
{
    const auto error = notification.userInfo.find(AVPlayerItemFailedToPlayToEndTimeErrorKey);
    ReportError("Player failed to play to end \"" + (m_Asset ? m_Asset->URL().absoluteString : std::string()) + "\"\n" +
        (error != notification.userInfo.end() ? error->second : std::string()));
}

void AVFoundationMediaLoader::HandleStallNotification(const NSNotification&)
{
    const CMTime now = GetCurrentTime();
    char seconds[32];
    std::snprintf(seconds, sizeof(seconds), "%.2f", CMTimeGetSeconds(now));
    WarningString(std::string("Video playback stalled at ") + seconds +
        "s. Forcing resume.\n\nUnable to maintain real-time playback of clip.");
    // Seeking to the position already reached is what makes the player resume; its completion also
    // restarts the streaming time-out.
    SeekTo(now);
}

void AVFoundationMediaLoader::HandleAudioHardwareRouteChanged(const NSNotification& notification)
{
    const auto reason = notification.userInfo.find(AVAudioSessionRouteChangeReasonKey);
    if (m_PlayState != 1 || reason == notification.userInfo.end() || reason->second != "2")
        return;
    LogString("Restarting video playback after audio device change");
    // The pause brings the player's rate to 0. Without it SetEffectivePlayerRate could find the
    // wanted rate already set and return without restarting anything.
    if (m_Player)
        m_Player->pause();
    SetEffectivePlayerRate(m_PlaybackRate);
}

void AVFoundationMediaLoader::ReportError(const std::string& message)
{
    // On the main thread the owner hears of the error at once; from any other thread the message
    // waits for the next flush and comes back through this branch.
    if (std::this_thread::get_id() == s_MainThread)
    {
        if (m_ErrorCallback != nullptr)
            m_ErrorCallback(m_ErrorCallbackTarget, message);
        return;
    }
    QueueOnLoader(m_Alive, [message](AVFoundationMediaLoader& loader) { loader.ReportError(message); });
}

void AVFoundationMediaLoader::UpdateQueueAdd(std::function<void()> block)
{
    std::lock_guard<std::mutex> hold(m_UpdateQueueLock);
    if (!IsTerminated())
        m_UpdateQueue.push_back(std::move(block));
}

void AVFoundationMediaLoader::UpdateQueueFlush()
{
    std::vector<std::function<void()>> blocks;
    {
        // The blocks are taken out under the lock but run without it, because they may queue
        // further blocks. Those wait for the next flush.
        std::lock_guard<std::mutex> hold(m_UpdateQueueLock);
        blocks.swap(m_UpdateQueue);
    }
    // Tested before each block, as an earlier one may have ended the loader.
    for (const std::function<void()>& block : blocks)
        if (!IsTerminated())
            block();
}

bool AVFoundationMediaLoader::resourceLoaderShouldWaitForLoadingOfRequestedResource(AVAssetResourceLoader&,
    AVAssetResourceLoadingRequest& request)
{
    // Answered directly on the platform's queue and not through the main thread's blocks, because
    // the platform needs the return value now. This is why the file range may be closed only after
    // the loads have ended.
    return m_FileRange.ShouldWaitForLoadingOfRequestedResource(request);
}

// Stops new callbacks first and waits for running ones last. The order matters: waiting before the
// observers and the delegate are removed would let another callback start behind the wait.
void AVFoundationMediaLoader::RemoveObservers()
{
    // An asset may still be loading on the platform's thread.
    bool observed = m_Asset != nullptr;
    if (m_Player)
    {
        m_Player->pause();
        if (std::shared_ptr<AVPlayerItem> item = m_Player->currentItem())
            item->removeObserver(this, "status", &s_StatusContext);
        m_Player->removeObserver(this, "currentItem", &s_CurrentItemContext);
        observed = true;
    }
    if (m_PlayerItem)
    {
        m_PlayerItem->removeObserver(this, "status", &s_StatusContext);
        observed = true;
    }
    NSNotificationCenter& center = NSNotificationCenter::defaultCenter();
    const void* item = m_PlayerItem.get();
    center.removeObserver(this, AVPlayerItemDidPlayToEndTimeNotification, item);
    center.removeObserver(this, AVPlayerItemFailedToPlayToEndTimeNotification, item);
    center.removeObserver(this, AVPlayerItemPlaybackStalledNotification, item);
    center.removeObserver(this, AVAudioSessionRouteChangeNotification, nullptr);
    if (m_Asset)
    {
        // A download in progress ends now, not at its time-out: the wait below is for it.
        m_Asset->cancelLoading();
        m_Asset->resourceLoader().setDelegate(nullptr, nullptr);
    }
    if (m_PlayerItem && m_VideoOutput)
        m_PlayerItem->removeOutput(m_VideoOutput);
    if (m_Player)
        m_Player->replaceCurrentItemWithPlayerItem(nullptr);
    // The asset's own load (which may read through the loader as its delegate)
    // and an observer call the platform's thread has begun end before the
    // loader lets go; other assets' loads are not waited for.
    if (m_Asset)
        m_Asset->waitUntilLoadsEnd();
    // The wait is skipped when nothing was ever opened or observed, so closing an unused loader
    // costs nothing.
    if (observed)
        AVFoundationWaitForCallbacks();
}

void AVFoundationMediaLoader::Close()
{
    // Has to come first: until it returns, a platform thread may still be using the asset, the
    // file range or the taps released below.
    RemoveObservers();
    for (MTAudioProcessingTapRef tap : m_AudioTaps)
        CFRelease(tap);
    m_AudioTaps.clear();
    m_VideoOutput.reset();
    m_Asset.reset();
    m_PlayerItem.reset();
    m_Composition.reset();
    // No timeline exists any more; the next successful open sets the multiplier again before it is
    // used.
    m_CompositionRateMultiplier = 0;
    m_PendingSeekTime = kCMTimeInvalid;
    m_ChangingCompositionRateMultiplier = false;
    m_Player.reset();
    m_FileRange.Close();
    ResetState();
}

void AVFoundationMediaLoader::ResetState()
{
    m_TrackSize = CGSize();
    m_Duration = 0.0;
    m_PlaybackRate = 1.0f;
    m_SourceHasAlpha = false;
    m_PlayerReady = false;
    m_PendingAudioTaps = 0;
    m_PlayerItemReady = false;
    m_AssetTracksReady = false;
    m_FailedLoadTracksAttempts = 0;
    m_PlayState = 2;
    m_Status = 0;
    m_LastProducedPixelBufferTime = -1e300;
    m_HaveReportedConnectivityError = false;
    m_Looping = false;
    // The callbacks go with the rest of the state, so an owner that wants to reuse a closed loader
    // has to register them again.
    m_ErrorCallback = nullptr;
    m_ReadyCallback = nullptr;
    m_ReachedEndCallback = nullptr;
    m_SeekCompletedCallback = nullptr;
    m_ErrorCallbackTarget = nullptr;
    m_ReadyCallbackTarget = nullptr;
    m_ReachedEndCallbackTarget = nullptr;
    m_SeekCompletedCallbackTarget = nullptr;
}

void AVFoundationMediaLoader::StopOutput()
{
    // Called by the owner's destructor. Blocks and tap preparations look the owner up through this
    // pointer, so clearing it keeps them from reaching a playback that is going away.
    m_PlayerPriv = nullptr;
    {
        std::lock_guard<std::mutex> hold(m_UpdateQueueLock);
        m_UpdateQueue.clear();
    }
    if (!m_PlayerItem)
        return;
    if (const std::shared_ptr<AVMutableAudioMix> mix = m_PlayerItem->audioMix())
        for (const auto& parameters : mix->inputParameters())
            if (MTAudioProcessingTapRef tap = parameters->audioTapProcessor())
                if (AudioTapStorage* storage = static_cast<AudioTapStorage*>(MTAudioProcessingTapGetStorage(tap)))
                {
                    // Taking the tap's lock also waits out a process callback that is pushing
                    // samples, so after this loop the providers can be released.
                    std::lock_guard<std::mutex> hold(storage->lock);
                    storage->stopped = true;
                }
}

// ---- Audio ------------------------------------------------------------------------
namespace
{
void TapInit(MTAudioProcessingTapRef, void* clientInfo, void** storageOut)
{
    const TapClient* client = static_cast<const TapClient*>(clientInfo);
    AudioTapStorage* storage = new AudioTapStorage();
    storage->priv = client->priv;
    storage->life = client->life;
    *storageOut = storage;
}

void PrepareTapOnMainThread(AVFoundationMediaLoader& loader, AudioTapStorage* storage, int64_t maxFrames,
    uint32_t channels, uint32_t sampleRate)
{
    PlayerPriv* priv = loader.GetPlayerPriv();
    // The owner may be gone by the time this block runs, and the track's output has to exist
    // before its provider can be looked up below.
    if (priv == nullptr || !priv->playback->SetupAudioTrackOutput(storage->track, uint16_t(channels), sampleRate))
        return;
    AudioSampleProvider* provider = AudioSampleProvider::Acquire(priv->playback->GetAudioTrackSampleProviderID(storage->track));
    {
        // The audio thread may be in TapProcess, so provider and buffer are exchanged together
        // under its lock. A tap of 1024 frames and 2 channels gets room for 2048 samples.
        std::lock_guard<std::mutex> hold(storage->lock);
        if (storage->provider != nullptr)
            storage->provider->Release();
        storage->provider = provider;
        storage->samples.resize(size_t(std::max<int64_t>(maxFrames, 0)) * channels);
    }
    loader.DecrementPendingAudioTaps();
    // A play request may have been waiting for this tap. If the loader is still not ready, Play
    // merely leaves the state at 0 and the next tap tries again.
    if (loader.GetPlayState() == 0)
        priv->playback->PlayImpl();
}

void TapPrepare(MTAudioProcessingTapRef tap, int64_t maxFrames, const AudioStreamBasicDescription* format)
{
    AudioTapStorage* storage = static_cast<AudioTapStorage*>(MTAudioProcessingTapGetStorage(tap));
    // The format is read now because its pointer is only good for the duration of this call, while
    // the block runs later.
    const uint32_t channels = format->mChannelsPerFrame;
    const uint32_t rate = uint32_t(format->mSampleRate);
    // The tap stays alive with the block.
    std::shared_ptr<opaqueMTAudioProcessingTap> held(CFRetain(tap), [](MTAudioProcessingTapRef t) { CFRelease(t); });
    QueueOnLoader(storage->life, [held, storage, maxFrames, channels, rate](AVFoundationMediaLoader& loader) {
        PrepareTapOnMainThread(loader, storage, maxFrames, channels, rate);
    });
}

void TapProcess(MTAudioProcessingTapRef tap, int64_t frames, uint32_t, AudioBufferList* list, int64_t* framesOut,
    uint32_t* flagsOut)
{
    *framesOut = 0;
    AudioTapStorage* storage = static_cast<AudioTapStorage*>(MTAudioProcessingTapGetStorage(tap));
    CMTimeRange range;
    int64_t got = 0;
    if (MTAudioProcessingTapGetSourceAudio(tap, frames, list, flagsOut, &range, &got) != 0)
        return;
    // Each buffer holds one channel, so the buffer count is used as the channel count.
    const uint32_t c = list->mNumberBuffers;
    if (c == 0)
        return;
    std::lock_guard<std::mutex> hold(storage->lock);
    // Until the main thread has prepared the tap the buffer is empty and this gives 0 frames;
    // later it keeps an oversized request inside the buffer.
    if (storage->samples.size() < size_t(got) * c)
        got = int64_t(storage->samples.size() / c);
    for (uint32_t k = 0; k < c; ++k)
    {
        const float* in = static_cast<const float*>(list->mBuffers[k].mData);
        // Interleaves the channels: in stereo, frame 3 of channel 1 lands at index 3 * 2 + 1 = 7.
        for (int64_t j = 0; j < got; ++j)
            storage->samples[size_t(j) * c + k] = in[j];
        // The platform plays nothing of this track.
        list->mBuffers[k].mDataByteSize = 0;
    }
    // Tested only after the buffers were silenced, so a stopped tap does not become audible
    // through the platform.
    if (storage->stopped)
        return;
    const bool valid = CMTimeIsValid(range.start) && CMTimeIsValid(range.duration) && range.duration.epoch == 0 &&
        range.duration.value >= 0;
    if (valid && range.duration.value != 0)
    {
        if (storage->provider != nullptr)
            storage->provider->PushSampleFrames(storage->samples.data(), uint32_t(got));
        return;
    }
    // An invalid or empty time range brings no new sound, and the audio queued so far is thrown
    // away on the main thread. The tap's lock is still held here, so the lock order is tap, life,
    // queue.
    QueueOnLoader(storage->life, [](AVFoundationMediaLoader& loader) {
        if (PlayerPriv* priv = loader.GetPlayerPriv())
            priv->playback->DiscardQueuedAudio();
    });
}

// Runs when the last reference to the tap goes. A preparation block holds a reference of its own,
// so the storage cannot vanish while that block is waiting.
void TapFinalize(MTAudioProcessingTapRef tap)
{
    AudioTapStorage* storage = static_cast<AudioTapStorage*>(MTAudioProcessingTapGetStorage(tap));
    if (storage->provider != nullptr)
        storage->provider->Release();
    delete storage;
}
}

const AudioFormatListItem* AVFoundationMediaLoader::GetAudioFormat(uint16_t track) const
{
    // The result points to one item per thread, overwritten by the next call there, so callers
    // must copy what they need before asking for another track.
    static thread_local AudioFormatListItem item;
    if (!m_Asset)
        return nullptr;
    const std::vector<std::shared_ptr<AVAssetTrack>> audio = m_Asset->tracksWithMediaType(AVMediaTypeAudio);
    if (track >= audio.size() || audio[track]->formatDescriptions.empty())
        return nullptr;
    item.mASBD.mChannelsPerFrame = audio[track]->formatDescriptions[0].channelsPerFrame;
    item.mASBD.mSampleRate = audio[track]->formatDescriptions[0].sampleRate;
    return &item;
}

bool AVFoundationMediaLoader::ConfigureAudioOutput()
{
    const std::vector<std::shared_ptr<AVAssetTrack>> audio = m_Asset->tracksWithMediaType(AVMediaTypeAudio);
    const size_t n = audio.size();
    if (n < 1)
        return true;
    // One slot per audio track; a slot stays null when its track is disabled or played directly,
    // which HasEnabledAudioSource relies on.
    m_AudioTaps.resize(n, nullptr);
    std::vector<std::shared_ptr<AVMutableAudioMixInputParameters>> parameters;
    m_PendingAudioTaps = 0;
    bool direct = false;
    PlayerPriv* priv = m_PlayerPriv;
    bool failed = false;
    for (uint16_t i = 0; i < n && !failed; ++i)
    {
        // A track is switched on only if the platform can play it, its format is known and the
        // owner wants it. Without an owner every track stays off.
        const bool enable = audio[i]->playable && GetAudioFormat(i) != nullptr && priv != nullptr &&
            priv->playback->IsAudioTrackEnabled(i);
        for (const std::shared_ptr<AVPlayerItemTrack>& track : m_PlayerItem->tracks())
            if (track->assetTrack == audio[i])
            {
                track->setEnabled(enable);
                break;
            }
        if (!enable)
            continue;
        // With nobody consuming the samples no tap is made, and the platform plays the track
        // itself.
        if (!priv->playback->HasAudioTrackConsumer(i))
        {
            direct = true;
            continue;
        }
        TapClient client {priv, m_Alive};
        MTAudioProcessingTapCallbacks callbacks;
        callbacks.version = 0;
        callbacks.clientInfo = &client;
        callbacks.init = &TapInit;
        callbacks.prepare = &TapPrepare;
        callbacks.process = &TapProcess;
        callbacks.finalize = &TapFinalize;
        if (MTAudioProcessingTapCreate(nullptr, &callbacks, kMTAudioProcessingTapCreationFlag_PostEffects, &m_AudioTaps[i]) != 0 ||
            m_AudioTaps[i] == nullptr)
        {
            failed = true;
            break;
        }
        // Counted down by PrepareTapOnMainThread, once for each tap that has been prepared.
        ++m_PendingAudioTaps;
        // The tap's storage exists as soon as creation succeeds, but TapInit is not told the
        // track, so the number is filled in here before the tap is attached.
        static_cast<AudioTapStorage*>(MTAudioProcessingTapGetStorage(m_AudioTaps[i]))->track = i;
        auto input = AVMutableAudioMixInputParameters::audioMixInputParametersWithTrack(audio[i]);
        input->setAudioTapProcessor(m_AudioTaps[i]);
        parameters.push_back(input);
    }
    if (failed)
    {
        // The taps made for earlier tracks are let go with the failed one: none
        // of them would ever be prepared, and the loader could never be ready.
        for (MTAudioProcessingTapRef& tap : m_AudioTaps)
        {
            CFRelease(tap);
            tap = nullptr;
        }
        m_PendingAudioTaps = 0;
        return false;
    }
    // Sized for all tracks even if only one is played directly, so that the volume and mute calls
    // can index it by track number.
    if (direct)
        m_DirectAudioInfos.resize(n);
    auto mix = AVMutableAudioMix::audioMix();
    mix->setInputParameters(std::move(parameters));
    m_PlayerItem->setAudioMix(mix);
    return true;
}

std::string AVFoundationMediaLoader::GetAudioLanguageCode(uint16_t track) const
{
    if (!m_Asset)
        return std::string();
    const std::vector<std::shared_ptr<AVAssetTrack>> audio = m_Asset->tracksWithMediaType(AVMediaTypeAudio);
    return track < audio.size() ? audio[track]->languageCode : std::string();
}

bool AVFoundationMediaLoader::HasEnabledAudioSource(uint16_t track) const
{
    PlayerPriv* priv = m_PlayerPriv;
    return track < m_AudioTaps.size() && m_AudioTaps[track] != nullptr && priv != nullptr &&
        priv->playback->IsAudioTrackEnabled(track) && priv->playback->HasAudioTrackConsumer(track);
}

AudioStreamBasicDescription AVFoundationMediaLoader::GetAudioTrackShape(uint16_t track) const
{
    AudioStreamBasicDescription shape;
    if (!IsReady())
        return shape;
    // A tapped track is what its provider takes; any other what the platform decodes.
    if (HasEnabledAudioSource(track))
    {
        PlayerPriv* priv = m_PlayerPriv;
        if (const AudioSampleProvider* provider = priv->playback->GetAudioTrackSampleProvider(track))
        {
            shape.mChannelsPerFrame = provider->GetChannelCount();
            shape.mSampleRate = double(provider->GetSampleRate());
        }
        return shape;
    }
    if (const AudioFormatListItem* format = GetAudioFormat(track))
        shape = format->mASBD;
    return shape;
}

uint16_t AVFoundationMediaLoader::GetAudioChannelCount(uint16_t track) const
{
    return uint16_t(GetAudioTrackShape(track).mChannelsPerFrame);
}

uint32_t AVFoundationMediaLoader::GetAudioSampleRate(uint16_t track) const
{
    return uint32_t(GetAudioTrackShape(track).mSampleRate);
}

void AVFoundationMediaLoader::ApplyDirectAudio(uint16_t track, float volume)
{
    if (!m_Asset || !m_PlayerItem)
        return;
    const std::vector<std::shared_ptr<AVAssetTrack>> audio = m_Asset->tracksWithMediaType(AVMediaTypeAudio);
    if (track >= audio.size())
        return;
    auto input = AVMutableAudioMixInputParameters::audioMixInputParametersWithTrack(audio[track]);
    input->setVolume(volume, kCMTimeZero);
    auto mix = AVMutableAudioMix::audioMix();
    mix->setInputParameters({input});
    m_PlayerItem->setAudioMix(mix);
}

void AVFoundationMediaLoader::SetDirectAudioVolume(float volume, uint16_t track)
{
    // Ignored until ConfigureAudioOutput has found a directly played track, since the list is
    // empty before that.
    if (track >= m_DirectAudioInfos.size() || m_DirectAudioInfos[track].volume == volume)
        return;
    m_DirectAudioInfos[track].volume = volume;
    // While muted the volume is only stored; SetDirectAudioMute applies it when the mute ends.
    if (!m_DirectAudioInfos[track].mute)
        ApplyDirectAudio(track, volume);
}

float AVFoundationMediaLoader::GetDirectAudioVolume(uint16_t track) const
{
    return track < m_DirectAudioInfos.size() ? m_DirectAudioInfos[track].volume : 0.0f;
}

void AVFoundationMediaLoader::SetDirectAudioMute(bool mute, uint16_t track)
{
    if (track >= m_DirectAudioInfos.size() || m_DirectAudioInfos[track].mute == mute)
        return;
    m_DirectAudioInfos[track].mute = mute;
    ApplyDirectAudio(track, mute ? 0.0f : m_DirectAudioInfos[track].volume);
}

bool AVFoundationMediaLoader::GetDirectAudioMute(uint16_t track) const
{
    return track < m_DirectAudioInfos.size() && m_DirectAudioInfos[track].mute;
}

// ---- The blitter, the owner's record and the playback -----------------------------------
bool PixelBufferBlitter::Blit(CVPixelBufferRef buffer, Texture2D* target, bool split, bool)
{
    if (!buffer || buffer->width <= 0 || buffer->height <= 0)
        return false;
    const int32_t width = split ? buffer->width / 2 : buffer->width;
    const int32_t height = buffer->height;
    // Without a target the frame is only kept, and BlitToRenderTexture draws it later.
    if (target == nullptr)
    {
        last = buffer;
        return true;
    }
    // There is no scaling here: the target must have exactly the picture's size, which for split
    // alpha is half the buffer's width.
    if (target->GetDataWidth() != width || target->GetDataHeight() != height)
        return false;
    // Textures are stored bottom row first.
    pixels.resize(size_t(width) * size_t(height));
    for (int32_t row = 0; row < height; ++row)
    {
        // Reads the rows in reverse: with a height of 4, output row 0 comes from buffer row 3. The
        // buffer's own stride is used because its rows may be padded.
        const uint8_t* in = buffer->bytes.data() + size_t(height - 1 - row) * buffer->bytesPerRow;
        ColorRGBA32* out = pixels.data() + size_t(row) * size_t(width);
        for (int32_t x = 0; x < width; ++x)
        {
            const uint8_t* p = in + size_t(x) * 4;
            // Split alpha is the green byte of the matching pixel in the right half: at output
            // width 100, pixel 5 reads byte 105 * 4 + 1 = 421 of its row.
            const uint8_t alpha = split ? in[size_t(x + width) * 4 + 1] : p[3];
            out[x] = ColorRGBA32(p[2], p[1], p[0], alpha);
        }
    }
    target->SetPixels32(0, pixels.data(), pixels.size());
    target->UploadAsIs();
    last = buffer;
    return true;
}

void PixelBufferBlitter::CreateTextureCache()
{
    cache = HasMainGfxDevice() ? ::CreateTextureCache(MainGfxDevice().GetRenderer()) : nullptr;
}

TextureCache* PixelBufferBlitter::GetCache()
{
    if (!HasMainGfxDevice())
        return nullptr;
    // The graphics API changed: a cache of the other kind.
    if (cache != nullptr && cache->IsMetal() != (MainGfxDevice().GetRenderer() == kGfxRendererMetal))
    {
        // Release also drops the last frame, so it is set aside and put back; otherwise there
        // would be nothing to draw until the next frame arrives.
        CVPixelBufferRef kept = last;
        Release();
        last = kept;
    }
    if (cache == nullptr)
        CreateTextureCache();
    return cache != nullptr && cache->HasCache() ? cache : nullptr;
}

bool PixelBufferBlitter::BlitToRenderTexture(RenderTexture* target, bool split, bool linear)
{
    if (!last || target == nullptr || GetCache() == nullptr)
        return false;
    GfxDevice& device = MainGfxDevice();
    const int32_t width = last->width;
    const int32_t height = last->height;
    void* native = cache->CreateTexture(last, width, height);
    if (native == nullptr)
        return false;
    // The texture is made once and serves as a shell; on each call a new native texture is
    // registered under its ID.
    if (texture == nullptr)
    {
        texture = Object::Produce<Texture2D>();
        texture->SetHideFlags(61);
        texture->CreatePixelStorage(width, height, kTexFormatRGBA32, Texture2D::kDontInitializePixels, 1, 1);
        texture->SetFilterMode(kTexFilterNearest);
        texture->SetWrapMode(kTexWrapClamp);
        // Drawn as an uploaded texture, its storage being the cache's: its own goes at once.
        texture->UploadToDevice(device);
        device.DeleteTexture(texture->GetTextureID());
    }
    device.UnregisterNativeTexture(texture->GetTextureID());
    device.RegisterNativeTexture(texture->GetTextureID(), native);
    // The texture's settings on the native texture (it holds no storage of its own to upload).
    texture->GetSettings().Apply(device, texture->GetTextureID(), kTexDim2D, false, 0, 0, true);
    const float scale[2] = {1.0f, 1.0f};
    const float offset[2] = {0.0f, 0.0f};
    if (!target->IsCreated())
        target->Create();
    const bool ok = VideoDecodeBlit(split ? kVideoDecodeFlipRGBASplitToRGBA : kVideoDecodeFlipRGBAToRGBA, texture, target,
        linear, scale, offset);
    // The cache takes the native texture back through a scheduled release, because the GPU may
    // still be reading it for the blit just issued.
    cache->ScheduleRelease(native);
    return ok;
}

void PixelBufferBlitter::Release()
{
    if (texture != nullptr)
    {
        // The native texture belongs to the cache, so its registration is removed before the shell
        // texture is deleted.
        if (HasMainGfxDevice())
            MainGfxDevice().UnregisterNativeTexture(texture->GetTextureID());
        DeleteObjectAndUnregister(texture);
        texture = nullptr;
    }
    // The cache goes once the GPU is done with its textures.
    if (cache != nullptr)
        cache->ExecuteAfterGPU(&DeleteTextureCacheCallback);
    cache = nullptr;
    last.reset();
    pixels.clear();
}

PlayerPriv::PlayerPriv(AVFoundationVideoPlayback* owner, bool hasSplitAlpha) : playback(owner)
{
    loader = std::make_unique<AVFoundationMediaLoader>(this, hasSplitAlpha);
    // Without the decode shader no frame could be drawn. The status set here makes the playback's
    // constructor return before it opens anything.
    if (!IsVideoDecodeAvailable())
        loader->SetStatus(8);
}

PlayerPriv::~PlayerPriv()
{
    // The taps must stop first, because they push into the providers that the next line releases.
    // The loader waits for its platform callbacks while it is destroyed.
    loader->StopOutput();
    playback->ReleaseAudioTrackOutputs();
    loader.reset();
    blitter.Release();
}

bool PlayerPriv::UpdateTexture(Texture2D* target, CMTime time, int64_t* frameIndex)
{
    CVPixelBufferRef buffer = loader->copyPixelBufferForItemTime(time);
    if (!buffer)
        return false;
    // The split layout is honoured only for clips opened from a file range; for a URL the whole
    // buffer counts as the picture.
    const bool split = fromFileRange && loader->HasSplitAlpha();
    const bool ok = blitter.Blit(buffer, target, split, playback->GetIsSRGB());
    // Gives back the reference that came with the copy, whether or not the blit succeeded.
    CVBufferRelease(buffer);
    // Truncated to whole frames: 2.5 s at 30 frames per second is frame 75.
    if (ok && frameIndex != nullptr)
        *frameIndex = int64_t(CMTimeGetSeconds(time) * loader->GetFrameRate());
    return ok;
}

AVFoundationVideoPlayback::AVFoundationVideoPlayback(const std::string& path, uint64_t offset, uint64_t size,
    bool hasSplitAlpha, AVFoundationMediaLoader::ErrorCallback error, AVFoundationMediaLoader::TargetCallback ready,
    AVFoundationMediaLoader::TargetCallback reachedEnd, void* target)
    : VideoNativePlayback(path)
{
    m_Priv = std::make_unique<PlayerPriv>(this, hasSplitAlpha);
    AVFoundationMediaLoader& loader = *m_Priv->loader;
    // The callbacks have to be in place before opening, since the load starts there.
    loader.SetErrorCallback(error, target);
    loader.SetReadyCallback(ready, target);
    loader.SetReachedEndCallback(reachedEnd, target);
    if (loader.GetStatus() != 0)
        return;
    // A nonzero offset or size means that the clip lies inside a larger file; with both at 0 the
    // path is opened as a URL or a plain file.
    if (offset != 0 || size != 0)
    {
        m_Priv->fromFileRange = true;
        loader.OpenWithFile(path, offset, size);
    }
    else
    {
        m_Priv->fromFileRange = false;
        loader.OpenWithURL(path);
    }
}

// Done explicitly while this object is still complete, because PlayerPriv's destructor calls back
// into the playback. During that call m_Priv is already null and GetLoader returns null.
AVFoundationVideoPlayback::~AVFoundationVideoPlayback() { m_Priv.reset(); }

AVFoundationMediaLoader* AVFoundationVideoPlayback::GetLoader() const { return m_Priv ? m_Priv->loader.get() : nullptr; }

bool AVFoundationVideoPlayback::IsPlaying() const { return GetLoader()->IsPlaying(); }

double AVFoundationVideoPlayback::GetTime() const
{
    const AVFoundationMediaLoader& loader = *GetLoader();
    const double d = loader.GetDuration();
    // Until the duration is known the time is 0, which also keeps the remainder below from
    // dividing by zero.
    if (d == 0.0)
        return 0.0;
    const double t = CMTimeGetSeconds(loader.GetCurrentTime());
    // With a duration of 10 s, a position of 12.5 s reads as 2.5 s when looping; otherwise it is
    // capped at the duration.
    return loader.GetLoop() ? std::fmod(t, d) : std::min(t, d - 2.220446049250313e-16);
}

bool AVFoundationVideoPlayback::CanStep() const { return GetLoader()->CanStep(); }
bool AVFoundationVideoPlayback::GetLoop() const { return GetLoader()->GetLoop(); }
void AVFoundationVideoPlayback::SetLoop(bool loop) { GetLoader()->SetLoop(loop); }
uint32_t AVFoundationVideoPlayback::GetWidth() const { return GetLoader()->GetWidth(); }
uint32_t AVFoundationVideoPlayback::GetHeight() const { return GetLoader()->GetHeight(); }
double AVFoundationVideoPlayback::GetFrameRate() const { return double(float(GetLoader()->GetFrameRate())); }
double AVFoundationVideoPlayback::GetDuration() const { return double(float(GetLoader()->GetDuration())); }

uint64_t AVFoundationVideoPlayback::GetFrameCount() const
{
    // The fraction is cut off, so 10 s at 29.97 frames per second counts 299 frames.
    return uint64_t(float(GetDuration()) * float(GetFrameRate()));
}

int32_t AVFoundationVideoPlayback::GetPixelFormat() const { return GetLoader()->GetPixelFormat(); }
uint32_t AVFoundationVideoPlayback::GetStatus() const { return uint32_t(GetLoader()->GetStatus()); }
bool AVFoundationVideoPlayback::IsReady() const { return GetLoader()->IsReady(); }
uint16_t AVFoundationVideoPlayback::GetAudioTrackCount() const { return GetLoader()->GetAudioTrackCount(); }

std::string AVFoundationVideoPlayback::GetAudioLanguageCode(uint16_t track) const
{
    return GetLoader() != nullptr ? GetLoader()->GetAudioLanguageCode(track) : std::string();
}

uint16_t AVFoundationVideoPlayback::GetAudioChannelCount(uint16_t track) const { return GetLoader()->GetAudioChannelCount(track); }
uint32_t AVFoundationVideoPlayback::GetAudioSampleRate(uint16_t track) const { return GetLoader()->GetAudioSampleRate(track); }
float AVFoundationVideoPlayback::GetDirectAudioVolume(uint16_t track) const { return GetLoader()->GetDirectAudioVolume(track); }
// The loader takes the value first and the track second, the reverse of this method; the mute
// setter below swaps them too.
void AVFoundationVideoPlayback::SetDirectAudioVolume(uint16_t track, float volume) { GetLoader()->SetDirectAudioVolume(volume, track); }
bool AVFoundationVideoPlayback::GetDirectAudioMute(uint16_t track) const { return GetLoader()->GetDirectAudioMute(track); }
void AVFoundationVideoPlayback::SetDirectAudioMute(uint16_t track, bool mute) { GetLoader()->SetDirectAudioMute(mute, track); }

bool AVFoundationVideoPlayback::Update()
{
    VideoPlayback::Update();
    // The platform's queued work runs here and nowhere else, so without regular updates the player
    // never becomes ready and no seek reports its completion.
    GetLoader()->UpdateQueueFlush();
    return false;
}

void AVFoundationVideoPlayback::PlayImpl() { GetLoader()->Play(); }
void AVFoundationVideoPlayback::PauseImpl() { GetLoader()->Pause(); }
void AVFoundationVideoPlayback::StopImpl() { GetLoader()->Stop(); }

void AVFoundationVideoPlayback::SeekToTime(double seconds, SeekCallback callback, void* argument)
{
    AVFoundationMediaLoader& loader = *GetLoader();
    // Zero tolerances ask for the exact time. The callback comes from a later Update, not from
    // within this call.
    loader.SeekTo(CMTimeMakeWithSeconds(seconds, loader.GetTimeScale()), true, callback, argument, kCMTimeZero, kCMTimeZero);
}

void AVFoundationVideoPlayback::SeekToFrame(int64_t frame, SeekCallback callback, void* argument)
{
    // Frame 75 at 30 frames per second seeks to 2.5 s. The frame rate is known only once the
    // tracks are ready, so earlier calls have nothing to divide by.
    SeekToTime(double(frame) / GetLoader()->GetFrameRate(), callback, argument);
}

void AVFoundationVideoPlayback::StepForward() { GetLoader()->StepForward(); }
float AVFoundationVideoPlayback::GetPlaybackSpeedImpl() const { return GetLoader()->GetPlaybackRate(); }
void AVFoundationVideoPlayback::SetPlaybackSpeedImpl(float speed) { GetLoader()->SetPlaybackRate(speed); }

bool AVFoundationVideoPlayback::BlitToRenderTexture(RenderTexture* target)
{
    return m_Priv->blitter.BlitToRenderTexture(target, m_Priv->fromFileRange && GetLoader()->HasSplitAlpha(), GetIsSRGB());
}

// Asking also creates the texture cache, or replaces it if the graphics API has changed.
bool AVFoundationVideoPlayback::CanBlitToRenderTexture() { return m_Priv->blitter.GetCache() != nullptr; }

bool AVFoundationVideoPlayback::PresentAtClock(Texture* texture, int64_t& frameIndex)
{
    if (!IsReady())
        return false;
    // The platform's frames reach a render texture through BlitToRenderTexture only.
    Texture2D* target = dynamic_cast<Texture2D*>(texture);
    // A null texture is accepted and only stores the frame for BlitToRenderTexture. Any other kind
    // of texture is refused before a frame is taken from the output, so no frame is used up.
    if (texture != nullptr && target == nullptr)
        return false;
    return m_Priv->UpdateTexture(target, GetLoader()->GetCurrentTime(), &frameIndex);
}

// ---- The factory ------------------------------------------------------------------
bool AVFoundationPlaybackFactory::CanPlay(int32_t mediaKind, bool createsRenderTexture) const
{
    // The cast turns negative kinds into large numbers, so a single comparison leaves only 0 and
    // 1.
    return uint32_t(mediaKind) < 2 && createsRenderTexture;
}

AVFoundationVideoPlayback* AVFoundationPlaybackFactory::Create(const std::string& path, uint64_t offset, uint64_t size,
    uint32_t, int32_t, bool, bool hasSplitAlpha, AVFoundationMediaLoader::ErrorCallback error,
    AVFoundationMediaLoader::TargetCallback ready, AVFoundationMediaLoader::TargetCallback reachedEnd, void* target) const
{
    // The caller owns the returned playback. It is returned even if opening failed, which shows in
    // its status.
    return new AVFoundationVideoPlayback(path, offset, size, hasSplitAlpha, error, ready, reachedEnd, target);
}

void AVFoundationPlaybackFactory::Update() const { AVFoundationWaitUntilIdle(); }

#pragma once
// Our own small media framework in the shape the video module's platform
// playback expects of one: URL assets whose keys load in the background (local
// files, http(s) bodies through the engine's web request, or bytes answered by
// a resource-loader delegate for a custom scheme),
// player items observed for their status, a player with rate, seeks with
// tolerances and end-of-item notifications, a pixel-buffer video output, a
// time-scaling composition, audio mixes with per-track volume and processing
// taps. It plays the WebM/VP8 media the engine decodes. Its work runs on one
// platform thread of its own (the "global queues"), as the real thing runs
// work on threads of its own; observers, completion handlers and taps are
// called there. Assets load on a second thread, so that a download does not
// hold the players up.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Classes/VideoTextureCache.h"
#include "Modules/Video/Public/Platform/VideoFileRangeLoader.h"

// ---- Time ------------------------------------------------------------------
enum : uint32_t
{
    kCMTimeFlags_Valid = 1,
    kCMTimeFlags_HasBeenRounded = 2,
    kCMTimeFlags_PositiveInfinity = 4,
    kCMTimeFlags_NegativeInfinity = 8,
    kCMTimeFlags_Indefinite = 16,
};

struct CMTime
{
    int64_t value = 0;
    int32_t timescale = 0;
    uint32_t flags = 0;
    int64_t epoch = 0;
};

extern const CMTime kCMTimeZero;
extern const CMTime kCMTimeInvalid;
extern const CMTime kCMTimePositiveInfinity;
extern const CMTime kCMTimeNegativeInfinity;
// Invalid for a timescale of 0 or less.
CMTime CMTimeMake(int64_t value, int32_t timescale);
CMTime CMTimeMakeWithSeconds(double seconds, int32_t preferredTimescale);
double CMTimeGetSeconds(CMTime time);
CMTime CMTimeMultiply(CMTime time, int32_t multiplier);
CMTime CMTimeMultiplyByFloat64(CMTime time, double multiplier);
inline bool CMTimeIsValid(CMTime time) { return (time.flags & kCMTimeFlags_Valid) != 0; }
// Valid and neither infinite nor indefinite.
inline bool CMTimeIsNumeric(CMTime time) { return (time.flags & 0x1D) == kCMTimeFlags_Valid; }

struct CMTimeRange
{
    CMTime start;
    CMTime duration;
};

struct CGSize
{
    double width = 0.0;
    double height = 0.0;
};

// ---- Pixel buffers (the shell's host-memory frames) --------------------------
typedef VideoPixelBufferRef CVPixelBufferRef;
inline void CVBufferRelease(CVPixelBufferRef& buffer) { buffer.reset(); }
size_t CVPixelBufferGetWidth(const CVPixelBufferRef& buffer);
size_t CVPixelBufferGetHeight(const CVPixelBufferRef& buffer);

// ---- The platform thread -----------------------------------------------------
typedef std::function<void()> dispatch_block_t;
enum : int32_t
{
    DISPATCH_QUEUE_PRIORITY_HIGH = 2,
    DISPATCH_QUEUE_PRIORITY_DEFAULT = 0,
    DISPATCH_QUEUE_PRIORITY_LOW = -2,
};
struct dispatch_queue;
typedef dispatch_queue* dispatch_queue_t;
// Every priority is served by the one platform thread, in order.
dispatch_queue_t dispatch_get_global_queue(int32_t priority, uint32_t flags);
void dispatch_async(dispatch_queue_t queue, dispatch_block_t block);
// Runs queued work and the players' clock ticks until nothing is left to do
// (tests use it to let the platform's threads catch up).
void AVFoundationWaitUntilIdle();
// Only the players' thread: its callbacks in progress and queued end (loads may go on).
void AVFoundationWaitForCallbacks();
// Runs what is queued, then ends the platform threads (a later use starts them again).
void AVFoundationShutdown();
// The host clock the players' time follows, in seconds; null goes back to the
// monotonic clock.
typedef double (*AVHostClock)(void* user);
void AVFoundationSetHostClock(AVHostClock clock, void* user);
double AVFoundationHostTime();

// ---- Notifications and observation ---------------------------------------------
extern const char* const AVPlayerItemDidPlayToEndTimeNotification;
extern const char* const AVPlayerItemFailedToPlayToEndTimeNotification;
extern const char* const AVPlayerItemPlaybackStalledNotification;
extern const char* const AVAudioSessionRouteChangeNotification;
extern const char* const AVPlayerItemFailedToPlayToEndTimeErrorKey;
extern const char* const AVAudioSessionRouteChangeReasonKey;

struct NSNotification
{
    std::string name;
    const void* object = nullptr;
    std::map<std::string, std::string> userInfo;
};

class NSNotificationCenter
{
public:
    typedef std::function<void(const NSNotification&)> Handler;
    static NSNotificationCenter& defaultCenter();
    // `object` null: notifications of that name from any object.
    void addObserver(const void* observer, const std::string& name, const void* object, Handler handler);
    void removeObserver(const void* observer, const std::string& name, const void* object);
    // Delivered on the posting thread.
    void postNotification(const NSNotification& notification);

private:
    struct Entry
    {
        const void* observer;
        std::string name;
        const void* object;
        std::shared_ptr<Handler> handler;
    };
    std::mutex m_Lock;
    std::vector<Entry> m_Entries;
};

enum : uint32_t
{
    NSKeyValueObservingOptionNew = 1,
    NSKeyValueObservingOptionInitial = 4,
};

struct NSKeyValueChange
{
    // The new value is nil (shown as NSNull).
    bool newIsNull = false;
};

class NSKeyValueObserver
{
public:
    virtual ~NSKeyValueObserver() = default;
    virtual void observeValueForKeyPath(const std::string& keyPath, const void* object, const NSKeyValueChange& change,
        void* context) = 0;
};

// ---- URLs and assets -------------------------------------------------------------
struct NSURL
{
    std::string scheme;
    std::string path;
    std::string absoluteString;
    bool valid = false;

    // Nil (invalid) for text that is not a URL.
    static NSURL URLWithString(const std::string& text);
    static NSURL fileURLWithPath(const std::string& path);
};

enum AVKeyValueStatus : int32_t
{
    AVKeyValueStatusUnknown = 0,
    AVKeyValueStatusLoading = 1,
    AVKeyValueStatusLoaded = 2,
    AVKeyValueStatusFailed = 3,
    AVKeyValueStatusCancelled = 4,
};

extern const char* const AVMediaTypeVideo;
extern const char* const AVMediaTypeAudio;
extern const char* const kCMFormatDescriptionExtension_Depth;

// The first (only) format description of a track.
struct CMFormatDescription
{
    uint32_t mediaSubType = 0;
    int32_t width = 0;
    int32_t height = 0;
    std::map<std::string, int32_t> extensions;
    // Audio.
    uint32_t channelsPerFrame = 0;
    double sampleRate = 0.0;
};

struct AudioStreamBasicDescription
{
    double mSampleRate = 0.0;
    uint32_t mChannelsPerFrame = 0;
};
struct AudioFormatListItem
{
    AudioStreamBasicDescription mASBD;
};

class VP8VideoMedia;

class AVAssetTrack
{
public:
    std::string mediaType;
    int32_t trackID = 0;
    CGSize naturalSize;
    int32_t naturalTimeScale = 0;
    CMTimeRange timeRange;
    float nominalFrameRate = 0.0f;
    // Bytes a second of the track's data.
    float estimatedDataRate = 0.0f;
    bool playable = false;
    std::string languageCode;
    std::vector<CMFormatDescription> formatDescriptions;
    // Its index among the asset's audio tracks (audio only).
    uint16_t audioIndex = 0;
};

class AVAssetResourceLoader;
typedef VideoResourceLoadingRequest AVAssetResourceLoadingRequest;

class AVAssetResourceLoaderDelegate
{
public:
    virtual ~AVAssetResourceLoaderDelegate() = default;
    virtual bool resourceLoaderShouldWaitForLoadingOfRequestedResource(AVAssetResourceLoader& loader,
        AVAssetResourceLoadingRequest& request) = 0;
    virtual void resourceLoaderDidCancelLoadingRequest(AVAssetResourceLoader&, AVAssetResourceLoadingRequest&) {}
};

class AVAssetResourceLoader
{
public:
    void setDelegate(AVAssetResourceLoaderDelegate* delegate, dispatch_queue_t queue);
    AVAssetResourceLoaderDelegate* delegate() const;

private:
    mutable std::mutex m_Lock;
    AVAssetResourceLoaderDelegate* m_Delegate = nullptr;
};

class AVURLAsset
{
public:
    // Null for an invalid URL.
    static std::shared_ptr<AVURLAsset> URLAssetWithURL(const NSURL& url, bool preferPreciseDurationAndTiming);
    ~AVURLAsset();
    const NSURL& URL() const { return m_URL; }
    AVAssetResourceLoader& resourceLoader() { return m_ResourceLoader; }
    // The handler runs on the platform thread once every key has its status.
    void loadValuesAsynchronouslyForKeys(const std::vector<std::string>& keys, std::function<void()> completion);
    // A load in progress (a download) gives up: its keys fail.
    void cancelLoading() { m_Cancelled.store(true); }
    // Until the loads asked for have run (their completion handlers too).
    void waitUntilLoadsEnd();
    AVKeyValueStatus statusOfValueForKey(const std::string& key, std::string* error) const;
    bool playable() const;
    CMTime duration() const;
    std::vector<std::shared_ptr<AVAssetTrack>> tracksWithMediaType(const char* mediaType) const;
    std::vector<std::shared_ptr<AVAssetTrack>> tracks() const;

    // The loaded bytes (empty before the keys loaded).
    std::shared_ptr<const std::vector<uint8_t>> GetBytes() const;
    // The media the load opened over them, once (null after, or before the keys loaded).
    std::unique_ptr<VP8VideoMedia> TakeOpenedMedia();
    // How many times its bytes were read (tests of the re-open).
    static void SetReadFailuresForTests(int32_t failures);

private:
    explicit AVURLAsset(const NSURL& url);
    void Load(const std::vector<std::string>& keys);
    bool ReadBytes(std::vector<uint8_t>& bytes, std::string& error);

    NSURL m_URL;
    AVAssetResourceLoader m_ResourceLoader;
    mutable std::mutex m_Lock;
    std::map<std::string, AVKeyValueStatus> m_Status;
    std::string m_Error;
    std::shared_ptr<const std::vector<uint8_t>> m_Bytes;
    std::unique_ptr<VP8VideoMedia> m_OpenedMedia;
    std::atomic<bool> m_Cancelled {false};
    std::mutex m_LoadLock;
    std::condition_variable m_LoadDone;
    int32_t m_LoadsRunning = 0;
    std::vector<std::shared_ptr<AVAssetTrack>> m_Tracks;
    bool m_Playable = false;
    CMTime m_Duration = kCMTimeInvalid;
    std::weak_ptr<AVURLAsset> m_Self;
};

// An asset's whole range with its time scaled: the composition plays
// (asset duration / composition duration) times faster than the asset.
class AVMutableComposition
{
public:
    static std::shared_ptr<AVMutableComposition> composition() { return std::make_shared<AVMutableComposition>(); }
    bool insertTimeRange(const CMTimeRange& range, const std::shared_ptr<AVURLAsset>& asset, CMTime at);
    void scaleTimeRange(const CMTimeRange& range, CMTime toDuration);
    CMTime duration() const;
    const std::shared_ptr<AVURLAsset>& GetAsset() const { return m_Asset; }
    // Asset seconds per composition second.
    double GetSpeed() const;

private:
    mutable std::mutex m_Lock;
    std::shared_ptr<AVURLAsset> m_Asset;
    double m_AssetSeconds = 0.0;
    double m_Seconds = 0.0;
};

// ---- Audio mixes and processing taps --------------------------------------------
struct AudioBuffer
{
    uint32_t mNumberChannels = 1;
    uint32_t mDataByteSize = 0;
    void* mData = nullptr;
};
struct AudioBufferList
{
    uint32_t mNumberBuffers = 0;
    AudioBuffer* mBuffers = nullptr;
};

struct opaqueMTAudioProcessingTap;
typedef opaqueMTAudioProcessingTap* MTAudioProcessingTapRef;
typedef void (*MTAudioProcessingTapInitCallback)(MTAudioProcessingTapRef tap, void* clientInfo, void** tapStorageOut);
typedef void (*MTAudioProcessingTapFinalizeCallback)(MTAudioProcessingTapRef tap);
typedef void (*MTAudioProcessingTapPrepareCallback)(MTAudioProcessingTapRef tap, int64_t maxFrames,
    const AudioStreamBasicDescription* processingFormat);
typedef void (*MTAudioProcessingTapUnprepareCallback)(MTAudioProcessingTapRef tap);
typedef void (*MTAudioProcessingTapProcessCallback)(MTAudioProcessingTapRef tap, int64_t numberFrames, uint32_t flags,
    AudioBufferList* bufferListInOut, int64_t* numberFramesOut, uint32_t* flagsOut);

struct MTAudioProcessingTapCallbacks
{
    int32_t version = 0;
    void* clientInfo = nullptr;
    MTAudioProcessingTapInitCallback init = nullptr;
    MTAudioProcessingTapFinalizeCallback finalize = nullptr;
    MTAudioProcessingTapPrepareCallback prepare = nullptr;
    MTAudioProcessingTapUnprepareCallback unprepare = nullptr;
    MTAudioProcessingTapProcessCallback process = nullptr;
};
enum : uint32_t
{
    kMTAudioProcessingTapCreationFlag_PreEffects = 1,
    kMTAudioProcessingTapCreationFlag_PostEffects = 2,
};
// 0 on success; the tap holds one reference (CFRelease lets it go).
int32_t MTAudioProcessingTapCreate(void* allocator, const MTAudioProcessingTapCallbacks* callbacks, uint32_t flags,
    MTAudioProcessingTapRef* tapOut);
void* MTAudioProcessingTapGetStorage(MTAudioProcessingTapRef tap);
// Within a process callback: the track's samples for this call, one buffer a
// channel; `timeRangeOut` says where they lie in the track.
int32_t MTAudioProcessingTapGetSourceAudio(MTAudioProcessingTapRef tap, int64_t numberFrames,
    AudioBufferList* bufferListInOut, uint32_t* flagsOut, CMTimeRange* timeRangeOut, int64_t* numberFramesOut);
MTAudioProcessingTapRef CFRetain(MTAudioProcessingTapRef tap);
void CFRelease(MTAudioProcessingTapRef tap);
// Refuses `count` tap creations after the next `after` ones (tests of the failure path).
void MTAudioProcessingTapFailNextCreations(int32_t count, int32_t after = 0);
int32_t MTAudioProcessingTapLiveCount();

class AVMutableAudioMixInputParameters
{
public:
    static std::shared_ptr<AVMutableAudioMixInputParameters> audioMixInputParametersWithTrack(
        const std::shared_ptr<AVAssetTrack>& track);
    void setAudioTapProcessor(MTAudioProcessingTapRef tap);
    MTAudioProcessingTapRef audioTapProcessor() const { return m_Tap; }
    void setVolume(float volume, CMTime atTime);
    float GetVolume() const { return m_Volume; }
    const std::shared_ptr<AVAssetTrack>& track() const { return m_Track; }
    ~AVMutableAudioMixInputParameters();

private:
    std::shared_ptr<AVAssetTrack> m_Track;
    MTAudioProcessingTapRef m_Tap = nullptr;
    float m_Volume = 1.0f;
};

class AVMutableAudioMix
{
public:
    static std::shared_ptr<AVMutableAudioMix> audioMix() { return std::make_shared<AVMutableAudioMix>(); }
    void setInputParameters(std::vector<std::shared_ptr<AVMutableAudioMixInputParameters>> parameters)
    {
        m_InputParameters = std::move(parameters);
    }
    const std::vector<std::shared_ptr<AVMutableAudioMixInputParameters>>& inputParameters() const
    {
        return m_InputParameters;
    }

private:
    std::vector<std::shared_ptr<AVMutableAudioMixInputParameters>> m_InputParameters;
};

// ---- Items, outputs and the player ----------------------------------------------
enum AVPlayerItemStatus : int32_t
{
    AVPlayerItemStatusUnknown = 0,
    AVPlayerItemStatusReadyToPlay = 1,
    AVPlayerItemStatusFailed = 2,
};

extern const char* const AVAudioTimePitchAlgorithmTimeDomain;
extern const char* const AVAudioTimePitchAlgorithmVarispeed;

extern const char* const kCVPixelBufferPixelFormatTypeKey;
extern const char* const kCVPixelBufferOpenGLESCompatibilityKey;
extern const char* const kCVPixelBufferIOSurfacePropertiesKey;
extern const char* const kCVPixelBufferMetalCompatibilityKey;

class AVPlayerItem;

class AVPlayerItemTrack
{
public:
    std::shared_ptr<AVAssetTrack> assetTrack;
    bool isEnabled() const { return m_Enabled.load(); }
    void setEnabled(bool enabled) { m_Enabled.store(enabled); }

private:
    std::atomic<bool> m_Enabled {true};
};

// Pixel buffers of the item's video, decoded when asked for (on the asking thread).
class AVPlayerItemVideoOutput
{
public:
    // Null when the attributes ask for a pixel format other than 'BGRA'.
    static std::shared_ptr<AVPlayerItemVideoOutput> initWithPixelBufferAttributes(
        const std::map<std::string, int64_t>& attributes);
    ~AVPlayerItemVideoOutput();
    bool hasNewPixelBufferForItemTime(CMTime itemTime);
    // A frame for the item time, or none (no item, nothing decodable).
    CVPixelBufferRef copyPixelBufferForItemTime(CMTime itemTime, CMTime* displayTimeOut);

private:
    friend class AVPlayerItem;
    int64_t FrameAt(double assetSeconds) const;
    bool Decode(int64_t frame);

    std::mutex m_Lock;
    AVPlayerItem* m_Item = nullptr;
    std::unique_ptr<VP8VideoMedia> m_Media;
    std::vector<uint8_t> m_Pixels;
    int64_t m_LastCopied = -1;
    int64_t m_Decoded = -1;
};

class AVPlayer;

class AVPlayerItem
{
public:
    static std::shared_ptr<AVPlayerItem> playerItemWithAsset(const std::shared_ptr<AVURLAsset>& asset);
    static std::shared_ptr<AVPlayerItem> playerItemWithComposition(const std::shared_ptr<AVMutableComposition>& composition);
    ~AVPlayerItem();

    AVPlayerItemStatus status() const { return m_Status.load(); }
    std::string errorDescription() const;
    const std::vector<std::shared_ptr<AVPlayerItemTrack>>& tracks() const { return m_Tracks; }
    // Item time: composition time with a composition.
    CMTime currentTime() const;
    bool canStepForward() const;
    void stepByCount(int32_t count);
    void addOutput(const std::shared_ptr<AVPlayerItemVideoOutput>& output);
    void removeOutput(const std::shared_ptr<AVPlayerItemVideoOutput>& output);
    void setAudioMix(std::shared_ptr<AVMutableAudioMix> mix);
    std::shared_ptr<AVMutableAudioMix> audioMix() const;
    void setAudioTimePitchAlgorithm(const char* algorithm);
    const char* audioTimePitchAlgorithm() const { return m_PitchAlgorithm.load(); }
    const std::shared_ptr<AVURLAsset>& asset() const { return m_Asset; }

    // "status": with NSKeyValueObservingOptionInitial the observer hears the present value at once.
    void addObserver(NSKeyValueObserver* observer, const std::string& keyPath, uint32_t options, void* context);
    void removeObserver(NSKeyValueObserver* observer, const std::string& keyPath, void* context);

    // Asset seconds per item second.
    double GetSpeed() const;
    double GetAssetDuration() const;
    // Stalls the next tick (tests of the stall handling).
    void SimulateStall();

private:
    friend class AVPlayer;
    friend class AVPlayerItemVideoOutput;
    AVPlayerItem() = default;
    void Build();
    void SetStatus(AVPlayerItemStatus status, const std::string& error);
    void NotifyStatus();

    std::shared_ptr<AVURLAsset> m_Asset;
    std::shared_ptr<AVMutableComposition> m_Composition;
    std::vector<std::shared_ptr<AVPlayerItemTrack>> m_Tracks;
    std::atomic<AVPlayerItemStatus> m_Status {AVPlayerItemStatusUnknown};
    std::atomic<const char*> m_PitchAlgorithm;
    mutable std::mutex m_Lock;
    std::string m_Error;
    std::vector<std::shared_ptr<AVPlayerItemVideoOutput>> m_Outputs;
    std::shared_ptr<AVMutableAudioMix> m_AudioMix;
    struct Observer
    {
        NSKeyValueObserver* observer;
        void* context;
    };
    std::vector<Observer> m_StatusObservers;
    // Item time while the player holds it (seconds) and the host time it was anchored at.
    double m_Time = 0.0;
    std::atomic<bool> m_Stall {false};
    AVPlayer* m_Player = nullptr;
};

enum AVPlayerActionAtItemEnd : int32_t
{
    AVPlayerActionAtItemEndAdvance = 0,
    AVPlayerActionAtItemEndPause = 1,
    AVPlayerActionAtItemEndNone = 2,
};

class AVPlayer
{
public:
    static std::shared_ptr<AVPlayer> playerWithPlayerItem(const std::shared_ptr<AVPlayerItem>& item);
    ~AVPlayer();

    std::shared_ptr<AVPlayerItem> currentItem() const;
    // Observers of "currentItem" hear of the change on the platform thread.
    void replaceCurrentItemWithPlayerItem(const std::shared_ptr<AVPlayerItem>& item);
    void addObserver(NSKeyValueObserver* observer, const std::string& keyPath, uint32_t options, void* context);
    void removeObserver(NSKeyValueObserver* observer, const std::string& keyPath, void* context);

    float rate() const;
    void setRate(float rate);
    void play() { setRate(1.0f); }
    void pause() { setRate(0.0f); }
    void setActionAtItemEnd(AVPlayerActionAtItemEnd action) { m_ActionAtItemEnd.store(action); }
    AVPlayerActionAtItemEnd actionAtItemEnd() const { return m_ActionAtItemEnd.load(); }
    // The handler runs on the platform thread: true when the seek finished, false
    // when a later seek replaced it.
    void seekToTime(CMTime time, CMTime toleranceBefore, CMTime toleranceAfter, std::function<void(bool)> completion);

    // The current item's time now (seconds, item time).
    double GetItemTime() const;
    // One tick of the platform thread: end of the item, stalls, taps.
    void Tick();

private:
    AVPlayer() = default;
    void Anchor();
    double ItemTimeAt(double host) const;
    void ProcessTaps(double fromAsset, double toAsset);

    mutable std::mutex m_Lock;
    std::shared_ptr<AVPlayerItem> m_Item;
    float m_Rate = 0.0f;
    double m_AnchorHost = 0.0;
    double m_AnchorItem = 0.0;
    bool m_AtEnd = false;
    uint32_t m_SeekGeneration = 0;
    double m_TapPosition = 0.0;
    std::atomic<AVPlayerActionAtItemEnd> m_ActionAtItemEnd {AVPlayerActionAtItemEndPause};
    struct Observer
    {
        NSKeyValueObserver* observer;
        void* context;
    };
    std::vector<Observer> m_ItemObservers;
    std::shared_ptr<VP8VideoMedia> m_AudioMedia;
    std::weak_ptr<AVPlayer> m_Self;
};

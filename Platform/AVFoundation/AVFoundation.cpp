/*
 * Provides the AVFoundation, Core Media and audio tap calls a video player uses, built on the
 * engine's WebM VP8 decoder. An asset reads its bytes and opens the media on a loading thread; an
 * item then copies the asset's tracks, so the asset must be loaded before the item is made. A
 * player works out its time from an anchor on the host clock, while a second thread ticks the
 * players, delivers queued callbacks and feeds the taps. Video outputs decode on their caller's
 * thread. Where a player's and an item's lock are both held, the player's is taken first, and
 * observers are called with neither held.
 */
#include "Platform/AVFoundation/AVFoundation.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>
#include <thread>

#include "Modules/Video/Public/Base/VideoDataProvider.h"
#include "Modules/Video/Public/Media/VP8/WebMVP8Media.h"
#include "Runtime/Utilities/Word.h"

const CMTime kCMTimeZero = {0, 1, kCMTimeFlags_Valid, 0};
const CMTime kCMTimeInvalid = {0, 0, 0, 0};
// The infinities have timescale 0 and are told apart by flags alone, so the flags must be tested
// before any division.
const CMTime kCMTimePositiveInfinity = {0, 0, kCMTimeFlags_Valid | kCMTimeFlags_PositiveInfinity, 0};
const CMTime kCMTimeNegativeInfinity = {0, 0, kCMTimeFlags_Valid | kCMTimeFlags_NegativeInfinity, 0};

// Posting matches observers by comparing these names as text.
const char* const AVPlayerItemDidPlayToEndTimeNotification = "AVPlayerItemDidPlayToEndTimeNotification";
const char* const AVPlayerItemFailedToPlayToEndTimeNotification = "AVPlayerItemFailedToPlayToEndTimeNotification";
const char* const AVPlayerItemPlaybackStalledNotification = "AVPlayerItemPlaybackStalledNotification";
const char* const AVAudioSessionRouteChangeNotification = "AVAudioSessionRouteChangeNotification";
const char* const AVPlayerItemFailedToPlayToEndTimeErrorKey = "AVPlayerItemFailedToPlayToEndTimeErrorKey";
const char* const AVAudioSessionRouteChangeReasonKey = "AVAudioSessionRouteChangeReasonKey";
const char* const AVMediaTypeVideo = "vide";
const char* const AVMediaTypeAudio = "soun";
const char* const kCMFormatDescriptionExtension_Depth = "Depth";
const char* const AVAudioTimePitchAlgorithmTimeDomain = "TimeDomain";
const char* const AVAudioTimePitchAlgorithmVarispeed = "Varispeed";
const char* const kCVPixelBufferPixelFormatTypeKey = "PixelFormatType";
const char* const kCVPixelBufferOpenGLESCompatibilityKey = "OpenGLESCompatibility";
const char* const kCVPixelBufferIOSurfacePropertiesKey = "IOSurfaceProperties";
const char* const kCVPixelBufferMetalCompatibilityKey = "MetalCompatibility";

// ---- Time --------------------------------------------------------------------
CMTime CMTimeMake(int64_t value, int32_t timescale)
{
    if (timescale <= 0)
        return kCMTimeInvalid;
    return CMTime {value, timescale, kCMTimeFlags_Valid, 0};
}

// Rounds to the nearest tick, halves away from zero, and flags an inexact result: 0.1 s at
// timescale 25 is 2.5 ticks, stored as 3 with HasBeenRounded. NaN gives an invalid time, while
// infinities keep their sign.
CMTime CMTimeMakeWithSeconds(double seconds, int32_t preferredTimescale)
{
    if (std::isnan(seconds) || preferredTimescale <= 0)
        return kCMTimeInvalid;
    if (std::isinf(seconds))
        return seconds > 0.0 ? kCMTimePositiveInfinity : kCMTimeNegativeInfinity;
    CMTime t = CMTimeMake(int64_t(std::llround(seconds * double(preferredTimescale))), preferredTimescale);
    if (double(t.value) != seconds * double(preferredTimescale))
        t.flags |= kCMTimeFlags_HasBeenRounded;
    return t;
}

double CMTimeGetSeconds(CMTime time)
{
    // Invalid and indefinite times become NaN, not 0, so callers that compare or clamp the result
    // must allow for it.
    if (!CMTimeIsValid(time) || (time.flags & kCMTimeFlags_Indefinite) != 0)
        return std::nan("");
    if ((time.flags & kCMTimeFlags_PositiveInfinity) != 0)
        return HUGE_VAL;
    if ((time.flags & kCMTimeFlags_NegativeInfinity) != 0)
        return -HUGE_VAL;
    return time.timescale > 0 ? double(time.value) / double(time.timescale) : 0.0;
}

CMTime CMTimeMultiply(CMTime time, int32_t multiplier)
{
    if (!CMTimeIsNumeric(time))
        return time;
    time.value *= multiplier;
    return time;
}

// Goes through seconds and back to the same timescale, so it can round: 3/2 times 0.5 is 0.75 s,
// or 1.5 ticks, stored as 2/2. Times that are not numeric come back unchanged.
CMTime CMTimeMultiplyByFloat64(CMTime time, double multiplier)
{
    if (!CMTimeIsNumeric(time))
        return time;
    return CMTimeMakeWithSeconds(CMTimeGetSeconds(time) * multiplier, time.timescale);
}

size_t CVPixelBufferGetWidth(const CVPixelBufferRef& buffer) { return buffer ? size_t(buffer->width) : 0; }
size_t CVPixelBufferGetHeight(const CVPixelBufferRef& buffer) { return buffer ? size_t(buffer->height) : 0; }

// ---- The platform thread -------------------------------------------------------
struct dispatch_queue
{
};

namespace
{
// One worker thread that runs posted blocks in order and, between them, ticks the registered
// players. It starts with the first post or player. The lock is dropped around each block and
// tick, so both may call back into this class.
class PlatformThread
{
public:
    static PlatformThread& Get()
    {
        static PlatformThread thread;
        return thread;
    }
    // Assets load on a thread of their own: a download does not hold up the players.
    static PlatformThread& Loads()
    {
        static PlatformThread thread;
        return thread;
    }

    void Post(dispatch_block_t block)
    {
        std::lock_guard<std::mutex> hold(m_Lock);
        Start();
        m_Queue.push_back(std::move(block));
        m_Wake.notify_all();
    }

    // The list holds bare pointers, so a player must remove itself before it dies; AVPlayer's
    // destructor does so.
    void AddPlayer(AVPlayer* player)
    {
        std::lock_guard<std::mutex> hold(m_Lock);
        Start();
        m_Players.push_back(player);
    }

    // The player leaves the list before the wait, so no new tick of it can begin. On the worker
    // thread itself the wait is skipped, since it would wait for a tick that cannot end until this
    // call returns.
    void RemovePlayer(AVPlayer* player)
    {
        std::unique_lock<std::mutex> lock(m_Lock);
        m_Players.erase(std::remove(m_Players.begin(), m_Players.end(), player), m_Players.end());
        // A tick of it in progress finishes before it goes.
        if (std::this_thread::get_id() != m_Thread.get_id())
            m_Idle.wait(lock, [&] { return m_Ticking != player; });
    }

    void WaitUntilIdle()
    {
        std::unique_lock<std::mutex> lock(m_Lock);
        // With no thread there is nothing to wait for, and the worker cannot wait for itself.
        if (!m_Thread.joinable() || std::this_thread::get_id() == m_Thread.get_id())
            return;
        // Two rounds: work queued by a tick is done before the wait ends.
        const uint64_t target = m_Rounds + 2;
        m_Wake.notify_all();
        // An empty queue is not enough, as a running block has already been popped; m_Busy covers
        // that. Called at round 10, the wait ends at 12 or later, so at least one full round began
        // after the call.
        m_Idle.wait(lock, [&] { return m_Queue.empty() && m_Busy == 0 && m_Rounds >= target; });
    }

    // Work queued until now runs first; a later post starts the thread again.
    void Stop()
    {
        std::thread thread;
        {
            std::lock_guard<std::mutex> hold(m_Lock);
            if (!m_Thread.joinable() || std::this_thread::get_id() == m_Thread.get_id())
                return;
            m_Quit = true;
            m_Wake.notify_all();
            // Moved out under the lock but joined without it, because the worker needs the lock to
            // drain its queue and leave its loop.
            thread = std::move(m_Thread);
        }
        thread.join();
        std::lock_guard<std::mutex> hold(m_Lock);
        m_Quit = false;
    }

    ~PlatformThread() { Stop(); }

private:
    // The caller must hold m_Lock, or two callers could both find no thread and start one each.
    void Start()
    {
        if (!m_Thread.joinable())
            m_Thread = std::thread([this] { Run(); });
    }

    void Run()
    {
        std::unique_lock<std::mutex> lock(m_Lock);
        // Quitting waits for the queue to empty, so blocks posted by the last blocks run as well.
        while (!m_Quit || !m_Queue.empty())
        {
            if (!m_Queue.empty())
            {
                dispatch_block_t block = std::move(m_Queue.front());
                m_Queue.pop_front();
                ++m_Busy;
                lock.unlock();
                block();
                // Destroys the captures while the lock is still released. If a block held the last
                // reference to a player, that player's destructor calls RemovePlayer, which takes
                // the same non-recursive lock and would hang.
                block = nullptr;
                lock.lock();
                --m_Busy;
                // Goes back for the next block, so players are ticked only once the queue is
                // empty. A long block delays every player's clock handling.
                continue;
            }
            // The players' clocks: ends, stalls and audio, every few milliseconds.
            const std::vector<AVPlayer*> players = m_Players;
            for (AVPlayer* player : players)
            {
                // The list can change while the lock is dropped for a tick. A player from the
                // snapshot that is no longer registered may already be destroyed, so its pointer
                // must not be used.
                if (std::find(m_Players.begin(), m_Players.end(), player) == m_Players.end())
                    continue;
                m_Ticking = player;
                lock.unlock();
                player->Tick();
                lock.lock();
                m_Ticking = nullptr;
                m_Idle.notify_all();
            }
            // Counted even when there are no players, so WaitUntilIdle can finish without any.
            ++m_Rounds;
            m_Idle.notify_all();
            // If a tick queued work, the wait is skipped and that work runs at once.
            if (m_Queue.empty() && !m_Quit)
                m_Wake.wait_for(lock, std::chrono::milliseconds(4));
        }
    }

    // Guards all the members below.
    std::mutex m_Lock;
    std::condition_variable m_Wake;
    std::condition_variable m_Idle;
    std::deque<dispatch_block_t> m_Queue;
    std::vector<AVPlayer*> m_Players;
    AVPlayer* m_Ticking = nullptr;
    uint32_t m_Busy = 0;
    uint64_t m_Rounds = 0;
    bool m_Quit = false;
    std::thread m_Thread;
};

// Serves only as a non-null handle. Priorities are ignored, and dispatch_async sends every block
// to the players' thread whatever queue it is given.
dispatch_queue s_GlobalQueue;

// Guards the function and its user pointer together, so a reader never pairs one with the other's
// old value.
std::mutex s_ClockLock;
AVHostClock s_HostClock = nullptr;
void* s_HostClockUser = nullptr;
}

dispatch_queue_t dispatch_get_global_queue(int32_t, uint32_t) { return &s_GlobalQueue; }

void dispatch_async(dispatch_queue_t, dispatch_block_t block) { PlatformThread::Get().Post(std::move(block)); }

void AVFoundationWaitUntilIdle()
{
    // A finished load queues its work for the players' thread.
    PlatformThread::Loads().WaitUntilIdle();
    PlatformThread::Get().WaitUntilIdle();
}

// Does not wait for loads still in progress; AVFoundationWaitUntilIdle does.
void AVFoundationWaitForCallbacks() { PlatformThread::Get().WaitUntilIdle(); }

void AVFoundationShutdown()
{
    // Loads stop first: their completions may post to the players' thread, and a post after that
    // one had stopped would start it again.
    PlatformThread::Loads().Stop();
    PlatformThread::Get().Stop();
}

void AVFoundationSetHostClock(AVHostClock clock, void* user)
{
    std::lock_guard<std::mutex> hold(s_ClockLock);
    s_HostClock = clock;
    s_HostClockUser = user;
}

// An installed clock is called with s_ClockLock held, so it must not call this function or
// AVFoundationSetHostClock. Without one, time is the seconds since the first such call, from a
// clock that never steps back.
double AVFoundationHostTime()
{
    {
        std::lock_guard<std::mutex> hold(s_ClockLock);
        if (s_HostClock != nullptr)
            return s_HostClock(s_HostClockUser);
    }
    static const auto start = std::chrono::steady_clock::now();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// ---- Notifications -------------------------------------------------------------
NSNotificationCenter& NSNotificationCenter::defaultCenter()
{
    static NSNotificationCenter center;
    return center;
}

// Registrations are not deduplicated, so adding the same one twice means two calls. A null object
// listens to every sender. The handler is shared so that a post in progress keeps it alive after
// removal.
void NSNotificationCenter::addObserver(const void* observer, const std::string& name, const void* object, Handler handler)
{
    std::lock_guard<std::mutex> hold(m_Lock);
    m_Entries.push_back(Entry {observer, name, object, std::make_shared<Handler>(std::move(handler))});
}

// All three values must match what was registered. A null object here removes only registrations
// made with null, not those for a given sender.
void NSNotificationCenter::removeObserver(const void* observer, const std::string& name, const void* object)
{
    std::lock_guard<std::mutex> hold(m_Lock);
    m_Entries.erase(std::remove_if(m_Entries.begin(), m_Entries.end(),
                        [&](const Entry& e) { return e.observer == observer && e.name == name && e.object == object; }),
        m_Entries.end());
}

void NSNotificationCenter::postNotification(const NSNotification& notification)
{
    std::vector<std::shared_ptr<Handler>> handlers;
    {
        std::lock_guard<std::mutex> hold(m_Lock);
        for (const Entry& e : m_Entries)
            if (e.name == notification.name && (e.object == nullptr || e.object == notification.object))
                handlers.push_back(e.handler);
    }
    // Called without the lock, so a handler may add or remove observers. One removed after the
    // copy was made can still be called this once.
    for (const std::shared_ptr<Handler>& handler : handlers)
        (*handler)(notification);
}

// ---- URLs and assets --------------------------------------------------------------
NSURL NSURL::URLWithString(const std::string& text)
{
    // Starts out invalid and is returned that way for empty text or text with blanks, line breaks
    // or a backslash.
    NSURL url;
    if (text.empty() || text.find_first_of(" \t\n\\") != std::string::npos)
        return url;
    size_t i = 0;
    while (i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '+' || text[i] == '-' || text[i] == '.'))
        ++i;
    url.valid = true;
    url.absoluteString = text;
    if (i > 0 && i < text.size() && text[i] == ':' && std::isalpha(static_cast<unsigned char>(text[0])))
    {
        url.scheme = text.substr(0, i);
        url.path = text.compare(i, 3, "://") == 0 ? text.substr(i + 3) : text.substr(i + 1);
    }
    else
        url.path = text;
    return url;
}

// The path is taken as it is, without the character check of URLWithString, so names with spaces
// work.
NSURL NSURL::fileURLWithPath(const std::string& path)
{
    NSURL url;
    url.valid = !path.empty();
    url.scheme = "file";
    url.path = path;
    url.absoluteString = "file://" + path;
    return url;
}

// The delegate is not owned and must outlive any load that may call it. The queue is ignored:
// requests arrive on the loading thread.
void AVAssetResourceLoader::setDelegate(AVAssetResourceLoaderDelegate* delegate, dispatch_queue_t)
{
    std::lock_guard<std::mutex> hold(m_Lock);
    m_Delegate = delegate;
}

AVAssetResourceLoaderDelegate* AVAssetResourceLoader::delegate() const
{
    std::lock_guard<std::mutex> hold(m_Lock);
    return m_Delegate;
}

namespace
{
std::atomic<int32_t> s_AssetReadFailures {0};
}

void AVURLAsset::SetReadFailuresForTests(int32_t failures) { s_AssetReadFailures.store(failures); }

std::shared_ptr<AVURLAsset> AVURLAsset::URLAssetWithURL(const NSURL& url, bool)
{
    if (!url.valid)
        return nullptr;
    std::shared_ptr<AVURLAsset> asset(new AVURLAsset(url));
    // A weak reference to itself, from which a load takes the strong one that keeps the asset
    // alive until it is done.
    asset->m_Self = asset;
    return asset;
}

AVURLAsset::AVURLAsset(const NSURL& url) : m_URL(url) {}

AVURLAsset::~AVURLAsset() = default;

void AVURLAsset::loadValuesAsynchronouslyForKeys(const std::vector<std::string>& keys, std::function<void()> completion)
{
    {
        std::lock_guard<std::mutex> hold(m_Lock);
        // Only unknown keys turn to loading. A key that has already loaded or failed keeps its
        // status until this new load overwrites it.
        for (const std::string& key : keys)
            if (m_Status[key] == AVKeyValueStatusUnknown)
                m_Status[key] = AVKeyValueStatusLoading;
    }
    std::shared_ptr<AVURLAsset> self = m_Self.lock();
    {
        std::lock_guard<std::mutex> hold(m_LoadLock);
        // Counted before the post, so a wait that begins right after this call cannot miss the
        // load.
        ++m_LoadsRunning;
    }
    PlatformThread::Loads().Post([self, keys, completion] {
        self->Load(keys);
        // Runs before the count drops, so waitUntilLoadsEnd also covers the completion. A
        // completion must therefore not call it on the same asset, as it would wait for itself.
        if (completion)
            completion();
        std::lock_guard<std::mutex> hold(self->m_LoadLock);
        --self->m_LoadsRunning;
        self->m_LoadDone.notify_all();
    });
}

void AVURLAsset::waitUntilLoadsEnd()
{
    std::unique_lock<std::mutex> lock(m_LoadLock);
    m_LoadDone.wait(lock, [&] { return m_LoadsRunning == 0; });
}

// A delegate, if set, is asked first whatever the scheme; otherwise http and https go through the
// web request and "file" through the file system. A bare path from URLWithString has no scheme and
// is refused at the end.
bool AVURLAsset::ReadBytes(std::vector<uint8_t>& bytes, std::string& error)
{
    // Each forced failure is used up by one read, of any asset.
    if (s_AssetReadFailures.load() > 0)
    {
        --s_AssetReadFailures;
        error = "the resource is not available";
        return false;
    }
    if (AVAssetResourceLoaderDelegate* delegate = m_ResourceLoader.delegate())
    {
        // The delegate answers for its scheme: first what the content is, then its bytes in pieces.
        AVAssetResourceLoadingRequest info;
        info.scheme = m_URL.scheme;
        info.hasContentInformationRequest = true;
        if (!delegate->resourceLoaderShouldWaitForLoadingOfRequestedResource(m_ResourceLoader, info) || !info.error.empty())
        {
            error = "the resource loader did not answer";
            return false;
        }
        // Only the announced length ends the loop. A length of 0 skips it and counts as a
        // successful read of nothing.
        const uint64_t length = info.contentLength;
        while (bytes.size() < length)
        {
            AVAssetResourceLoadingRequest data;
            data.scheme = m_URL.scheme;
            data.hasDataRequest = true;
            data.requestedOffset = bytes.size();
            // Asks for all that is left, but the delegate may answer with less. With length 100
            // and 60 bytes delivered, the next request is for 40 bytes from offset 60.
            data.requestedLength = length - bytes.size();
            const bool answered = delegate->resourceLoaderShouldWaitForLoadingOfRequestedResource(m_ResourceLoader, data);
            const uint64_t before = bytes.size();
            for (const std::shared_ptr<VideoReadData>& piece : data.responses)
                bytes.insert(bytes.end(), piece->GetBytes(), piece->GetBytes() + piece->GetSize());
            // An answer that brings no bytes is an error, since asking again from the same offset
            // might never end.
            if (!answered || !data.error.empty() || bytes.size() == before)
            {
                error = "the resource's data could not be read";
                return false;
            }
        }
        return true;
    }
    if (StrIEquals(m_URL.scheme, "http") || StrIEquals(m_URL.scheme, "https"))
    {
        // The whole body through the engine's web request; a cut or failed download is no media.
        VideoDataWebProvider web;
        web.SetCancelFlag(&m_Cancelled);
        if (!web.Init(m_URL.absoluteString.c_str(), 0, 0))
        {
            error = web.GetError();
            return false;
        }
        bytes.resize(size_t(web.GetSize()));
        if (web.ReadAt(0, bytes.size(), bytes.data()) != bytes.size())
        {
            error = "the downloaded body could not be read";
            return false;
        }
        return true;
    }
    if (m_URL.scheme != "file")
    {
        error = "the URL's scheme is not supported";
        return false;
    }
    std::ifstream file(m_URL.path, std::ios::binary);
    if (!file)
    {
        error = "the file cannot be opened";
        return false;
    }
    bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return true;
}

// Runs on the loading thread and does the reading and opening without m_Lock. Results are built in
// locals and published together at the end, so the getters never wait on a download or see half a
// load.
void AVURLAsset::Load(const std::vector<std::string>& keys)
{
    auto read = std::make_shared<std::vector<uint8_t>>();
    std::string error;
    bool ok = ReadBytes(*read, error);
    // Read once: the media opened here, the item's output and the taps' decoding share these bytes.
    std::shared_ptr<const std::vector<uint8_t>> bytes = std::move(read);
    auto media = std::make_unique<VP8VideoMedia>();
    std::vector<std::shared_ptr<AVAssetTrack>> tracks;
    if (ok)
        ok = media->Open(m_URL.absoluteString, bytes, nullptr, error);
    if (ok)
    {
        const double duration = double(media->GetDurationNanoseconds()) / 1e9;
        auto video = std::make_shared<AVAssetTrack>();
        video->mediaType = AVMediaTypeVideo;
        video->trackID = 1;
        video->naturalSize.width = media->GetWidth();
        video->naturalSize.height = media->GetHeight();
        // All times of the asset are in nanoseconds: 2.5 s has the value 2500000000.
        video->naturalTimeScale = 1000000000;
        video->timeRange = CMTimeRange {kCMTimeZero, CMTimeMake(media->GetDurationNanoseconds(), 1000000000)};
        video->nominalFrameRate = float(media->GetFrameRate());
        video->estimatedDataRate = duration > 0.0 ? float(double(bytes->size()) / duration) : 0.0f;
        video->playable = true;
        CMFormatDescription format;
        const bool alpha = media->GetAttributes().GetAlphaLayout() != 0;
        format.mediaSubType = alpha ? 0x42475241u : 0x76703038u; // 'BGRA' for frames with alpha, else 'vp08'
        format.width = int32_t(media->GetWidth());
        format.height = int32_t(media->GetHeight());
        video->formatDescriptions.push_back(format);
        tracks.push_back(video);
        const MediaAttributes& attributes = media->GetAttributes();
        for (uint16_t i = 0; i < media->GetAudioTrackCount(); ++i)
        {
            auto audio = std::make_shared<AVAssetTrack>();
            audio->mediaType = AVMediaTypeAudio;
            // The video track has id 1, so audio track 0 gets id 2. The decoder goes by
            // audioIndex, which stays zero-based.
            audio->trackID = int32_t(i) + 2;
            audio->audioIndex = i;
            audio->timeRange = video->timeRange;
            audio->playable = media->HasAudioDecoder(i);
            // A track without a decoder gets no format description, and the tap code skips tracks
            // that have none.
            if (audio->playable)
            {
                CMFormatDescription sound;
                sound.mediaSubType = 0x766f7262u; // 'vorb'
                sound.channelsPerFrame = attributes.GetAudioChannelCount(i);
                sound.sampleRate = double(attributes.GetAudioSampleRate(i));
                audio->formatDescriptions.push_back(sound);
            }
            tracks.push_back(audio);
        }
    }
    std::lock_guard<std::mutex> hold(m_Lock);
    // "playable" counts as loaded even after a failure, because its answer is then known: false.
    // The other keys fail with the load.
    for (const std::string& key : keys)
        m_Status[key] = ok || key == "playable" ? AVKeyValueStatusLoaded : AVKeyValueStatusFailed;
    m_Error = error;
    m_Playable = ok;
    // After a failed load the bytes, tracks and duration of an earlier good one stay in place,
    // though m_Playable turns false.
    if (ok)
    {
        m_Bytes = std::move(bytes);
        m_Tracks = std::move(tracks);
        m_Duration = CMTimeMake(media->GetDurationNanoseconds(), 1000000000);
        m_OpenedMedia = std::move(media);
    }
}

// Hands the media over once; later calls return null until another load succeeds.
std::unique_ptr<VP8VideoMedia> AVURLAsset::TakeOpenedMedia()
{
    std::lock_guard<std::mutex> hold(m_Lock);
    return std::move(m_OpenedMedia);
}

AVKeyValueStatus AVURLAsset::statusOfValueForKey(const std::string& key, std::string* error) const
{
    std::lock_guard<std::mutex> hold(m_Lock);
    const auto found = m_Status.find(key);
    // The error belongs to the last load, not to the key asked about, and is empty if that load
    // succeeded.
    if (error != nullptr)
        *error = m_Error;
    return found == m_Status.end() ? AVKeyValueStatusUnknown : found->second;
}

bool AVURLAsset::playable() const
{
    std::lock_guard<std::mutex> hold(m_Lock);
    return m_Playable;
}

CMTime AVURLAsset::duration() const
{
    std::lock_guard<std::mutex> hold(m_Lock);
    return m_Duration;
}

std::vector<std::shared_ptr<AVAssetTrack>> AVURLAsset::tracks() const
{
    std::lock_guard<std::mutex> hold(m_Lock);
    return m_Tracks;
}

std::vector<std::shared_ptr<AVAssetTrack>> AVURLAsset::tracksWithMediaType(const char* mediaType) const
{
    std::vector<std::shared_ptr<AVAssetTrack>> found;
    for (const std::shared_ptr<AVAssetTrack>& track : tracks())
        if (track->mediaType == mediaType)
            found.push_back(track);
    return found;
}

// Null until a load succeeds, which is how AVPlayerItem::Build tells that the data is missing.
std::shared_ptr<const std::vector<uint8_t>> AVURLAsset::GetBytes() const
{
    std::lock_guard<std::mutex> hold(m_Lock);
    return m_Bytes;
}

bool AVMutableComposition::insertTimeRange(const CMTimeRange& range, const std::shared_ptr<AVURLAsset>& asset, CMTime)
{
    if (!asset || !CMTimeIsNumeric(range.duration))
        return false;
    std::lock_guard<std::mutex> hold(m_Lock);
    // Holds a single asset: another insert replaces it and resets the length, so any earlier
    // scaling is lost. The range's start and the insertion time are not used.
    m_Asset = asset;
    m_AssetSeconds = CMTimeGetSeconds(range.duration);
    m_Seconds = m_AssetSeconds;
    return true;
}

void AVMutableComposition::scaleTimeRange(const CMTimeRange&, CMTime toDuration)
{
    if (!CMTimeIsNumeric(toDuration))
        return;
    std::lock_guard<std::mutex> hold(m_Lock);
    // Only the target length counts. A 10 s asset scaled to 5 s makes GetSpeed return 10 / 5 = 2.
    m_Seconds = CMTimeGetSeconds(toDuration);
}

CMTime AVMutableComposition::duration() const
{
    std::lock_guard<std::mutex> hold(m_Lock);
    return CMTimeMakeWithSeconds(m_Seconds, 1000000000);
}

double AVMutableComposition::GetSpeed() const
{
    std::lock_guard<std::mutex> hold(m_Lock);
    // An empty composition runs at 1, which avoids dividing by zero here and in the callers that
    // divide by the speed.
    return m_Seconds > 0.0 ? m_AssetSeconds / m_Seconds : 1.0;
}

// ---- Taps -----------------------------------------------------------------------
struct opaqueMTAudioProcessingTap
{
    MTAudioProcessingTapCallbacks callbacks;
    void* storage = nullptr;
    // The first reference belongs to whoever created the tap and must be given up with CFRelease.
    std::atomic<int32_t> references {1};
    // Set and read on the players' thread only: Tick prepares the tap, and ProcessTaps skips it
    // until then.
    bool prepared = false;
    // The block of the process call in progress: interleaved samples and where they lie.
    const float* block = nullptr;
    // Set for one process call at a time. Outside it the block pointer is null, and
    // MTAudioProcessingTapGetSourceAudio refuses to answer.
    int64_t blockFrames = 0;
    uint32_t channels = 0;
    CMTimeRange blockRange;
};

namespace
{
std::atomic<int32_t> s_TapFailures {0};
std::atomic<int32_t> s_TapFailuresAfter {0};
// Frames a process call is given at most.
constexpr int64_t kTapMaxFrames = 4096;
std::atomic<int32_t> s_TapsAlive {0};

void RetainTap(MTAudioProcessingTapRef tap)
{
    if (tap != nullptr)
        tap->references.fetch_add(1);
}
}

// Lets the next "after" creations through and then fails "count" of them. With count 2 and after
// 1, the first succeeds and the next two fail.
void MTAudioProcessingTapFailNextCreations(int32_t count, int32_t after)
{
    s_TapFailuresAfter.store(after);
    s_TapFailures.store(count);
}
int32_t MTAudioProcessingTapLiveCount() { return s_TapsAlive.load(); }

int32_t MTAudioProcessingTapCreate(void*, const MTAudioProcessingTapCallbacks* callbacks, uint32_t,
    MTAudioProcessingTapRef* tapOut)
{
    *tapOut = nullptr;
    if (callbacks == nullptr || callbacks->version != 0)
        return -50;
    if (s_TapFailuresAfter.load() > 0)
        --s_TapFailuresAfter;
    else if (s_TapFailures.load() > 0)
    {
        --s_TapFailures;
        return -108;
    }
    MTAudioProcessingTapRef tap = new opaqueMTAudioProcessingTap();
    tap->callbacks = *callbacks;
    ++s_TapsAlive;
    // init may fill in the storage pointer, which later callbacks fetch with
    // MTAudioProcessingTapGetStorage.
    if (tap->callbacks.init != nullptr)
        tap->callbacks.init(tap, tap->callbacks.clientInfo, &tap->storage);
    *tapOut = tap;
    return 0;
}

void* MTAudioProcessingTapGetStorage(MTAudioProcessingTapRef tap) { return tap != nullptr ? tap->storage : nullptr; }

int32_t MTAudioProcessingTapGetSourceAudio(MTAudioProcessingTapRef tap, int64_t numberFrames, AudioBufferList* list,
    uint32_t* flagsOut, CMTimeRange* timeRangeOut, int64_t* numberFramesOut)
{
    if (tap == nullptr || list == nullptr || tap->block == nullptr)
        return -50;
    // Never hands out more frames than the current block has, whatever the caller asks for.
    const int64_t frames = std::min(numberFrames, tap->blockFrames);
    for (uint32_t k = 0; k < list->mNumberBuffers; ++k)
    {
        AudioBuffer& buffer = list->mBuffers[k];
        float* out = static_cast<float*>(buffer.mData);
        const int64_t room = int64_t(buffer.mDataByteSize / sizeof(float));
        const int64_t n = std::min(frames, room);
        // Splits interleaved samples into one buffer per channel: in stereo, frame 3 of channel 1
        // is block[3 * 2 + 1]. Buffers beyond the channel count, or without memory, are left
        // untouched.
        for (int64_t j = 0; out != nullptr && j < n && k < tap->channels; ++j)
            out[j] = tap->block[size_t(j) * tap->channels + k];
    }
    if (flagsOut != nullptr)
        *flagsOut = 0;
    if (timeRangeOut != nullptr)
        *timeRangeOut = tap->blockRange;
    if (numberFramesOut != nullptr)
        *numberFramesOut = frames;
    return 0;
}

MTAudioProcessingTapRef CFRetain(MTAudioProcessingTapRef tap)
{
    RetainTap(tap);
    return tap;
}

void CFRelease(MTAudioProcessingTapRef tap)
{
    // fetch_sub returns the count before the decrement, so 1 marks the last reference.
    if (tap == nullptr || tap->references.fetch_sub(1) != 1)
        return;
    // Runs before the delete, while the storage can still be fetched and freed by the callback.
    if (tap->callbacks.finalize != nullptr)
        tap->callbacks.finalize(tap);
    --s_TapsAlive;
    delete tap;
}

std::shared_ptr<AVMutableAudioMixInputParameters> AVMutableAudioMixInputParameters::audioMixInputParametersWithTrack(
    const std::shared_ptr<AVAssetTrack>& track)
{
    auto parameters = std::make_shared<AVMutableAudioMixInputParameters>();
    parameters->m_Track = track;
    return parameters;
}

void AVMutableAudioMixInputParameters::setAudioTapProcessor(MTAudioProcessingTapRef tap)
{
    // Retain comes before release: if the same tap is set again and this holds its only reference,
    // the other order would destroy it first. The caller keeps its own reference.
    RetainTap(tap);
    CFRelease(m_Tap);
    m_Tap = tap;
}

void AVMutableAudioMixInputParameters::setVolume(float volume, CMTime) { m_Volume = volume; }

AVMutableAudioMixInputParameters::~AVMutableAudioMixInputParameters() { CFRelease(m_Tap); }

// ---- Items and outputs ------------------------------------------------------------
std::shared_ptr<AVPlayerItem> AVPlayerItem::playerItemWithAsset(const std::shared_ptr<AVURLAsset>& asset)
{
    if (!asset)
        return nullptr;
    std::shared_ptr<AVPlayerItem> item(new AVPlayerItem());
    item->m_Asset = asset;
    item->Build();
    return item;
}

std::shared_ptr<AVPlayerItem> AVPlayerItem::playerItemWithComposition(const std::shared_ptr<AVMutableComposition>& composition)
{
    // A composition that no asset was inserted into has nothing to play and yields no item.
    if (!composition || !composition->GetAsset())
        return nullptr;
    std::shared_ptr<AVPlayerItem> item(new AVPlayerItem());
    item->m_Asset = composition->GetAsset();
    item->m_Composition = composition;
    item->Build();
    return item;
}

// Copies the track list once, so a load that finishes later adds nothing to this item. Without
// data the item is failed from the start, and the player later promotes only items of unknown
// status.
void AVPlayerItem::Build()
{
    m_PitchAlgorithm.store(AVAudioTimePitchAlgorithmTimeDomain);
    for (const std::shared_ptr<AVAssetTrack>& track : m_Asset->tracks())
    {
        auto itemTrack = std::make_shared<AVPlayerItemTrack>();
        itemTrack->assetTrack = track;
        m_Tracks.push_back(itemTrack);
    }
    if (m_Asset->GetBytes() == nullptr)
        SetStatus(AVPlayerItemStatusFailed, "the asset's data did not load");
}

AVPlayerItem::~AVPlayerItem()
{
    for (const std::shared_ptr<AVPlayerItemVideoOutput>& output : m_Outputs)
    {
        std::lock_guard<std::mutex> hold(output->m_Lock);
        // Outputs can outlive the item and point to it without owning it. Clearing the pointer
        // under the output's lock makes their later calls return nothing.
        output->m_Item = nullptr;
    }
}

std::string AVPlayerItem::errorDescription() const
{
    std::lock_guard<std::mutex> hold(m_Lock);
    return m_Error;
}

// The error is written before the status, so a reader that sees the failure also finds its text.
// Observers are not told here; that is left to NotifyStatus.
void AVPlayerItem::SetStatus(AVPlayerItemStatus status, const std::string& error)
{
    {
        std::lock_guard<std::mutex> hold(m_Lock);
        m_Error = error;
    }
    m_Status.store(status);
}

void AVPlayerItem::NotifyStatus()
{
    std::vector<Observer> observers;
    {
        std::lock_guard<std::mutex> hold(m_Lock);
        // Copied so the callbacks run without the lock and may add or remove observers themselves.
        observers = m_StatusObservers;
    }
    for (const Observer& o : observers)
        o.observer->observeValueForKeyPath("status", this, NSKeyValueChange(), o.context);
}

void AVPlayerItem::addObserver(NSKeyValueObserver* observer, const std::string& keyPath, uint32_t options, void* context)
{
    if (keyPath != "status" || observer == nullptr)
        return;
    {
        std::lock_guard<std::mutex> hold(m_Lock);
        m_StatusObservers.push_back(Observer {observer, context});
    }
    // The first call comes at once on the caller's thread; later ones come from the players'
    // thread.
    if ((options & NSKeyValueObservingOptionInitial) != 0)
        observer->observeValueForKeyPath("status", this, NSKeyValueChange(), context);
}

void AVPlayerItem::removeObserver(NSKeyValueObserver* observer, const std::string& keyPath, void* context)
{
    if (keyPath != "status")
        return;
    std::lock_guard<std::mutex> hold(m_Lock);
    m_StatusObservers.erase(std::remove_if(m_StatusObservers.begin(), m_StatusObservers.end(),
                                [&](const Observer& o) { return o.observer == observer && o.context == context; }),
        m_StatusObservers.end());
}

double AVPlayerItem::GetSpeed() const { return m_Composition ? m_Composition->GetSpeed() : 1.0; }

// The order of arguments matters: an invalid duration is NaN, and std::max(0.0, NaN) returns its
// first argument, 0.
double AVPlayerItem::GetAssetDuration() const { return std::max(0.0, CMTimeGetSeconds(m_Asset->duration())); }

CMTime AVPlayerItem::currentTime() const
{
    AVPlayer* player;
    double time;
    {
        std::lock_guard<std::mutex> hold(m_Lock);
        player = m_Player;
        time = m_Time;
    }
    // Asked only after the item's lock is released. The player locks itself first and an item
    // second, so calling it with the item's lock held could deadlock.
    if (player != nullptr)
        time = player->GetItemTime();
    return CMTimeMakeWithSeconds(time, 1000000000);
}

bool AVPlayerItem::canStepForward() const { return status() == AVPlayerItemStatusReadyToPlay; }

void AVPlayerItem::stepByCount(int32_t count)
{
    const std::vector<std::shared_ptr<AVAssetTrack>> video = m_Asset->tracksWithMediaType(AVMediaTypeVideo);
    if (video.empty() || video[0]->nominalFrameRate <= 0.0f)
        return;
    const double assetStep = double(count) / double(video[0]->nominalFrameRate);
    const double now = CMTimeGetSeconds(currentTime());
    // The step is in asset time and must be divided by the speed: at 25 frames per second and
    // speed 2, one frame is 0.04 s of asset but 0.02 s of item time. Negative counts step back,
    // and both ends are clamped.
    const double to = std::max(0.0, std::min(now + assetStep / GetSpeed(), GetAssetDuration() / GetSpeed()));
    AVPlayer* player;
    {
        std::lock_guard<std::mutex> hold(m_Lock);
        player = m_Player;
    }
    if (player != nullptr)
        player->seekToTime(CMTimeMakeWithSeconds(to, 1000000000), kCMTimeZero, kCMTimeZero, nullptr);
}

void AVPlayerItem::addOutput(const std::shared_ptr<AVPlayerItemVideoOutput>& output)
{
    if (!output)
        return;
    {
        // The output's lock is released before the item's is taken, so the two are never nested
        // here.
        std::lock_guard<std::mutex> outputHold(output->m_Lock);
        output->m_Item = this;
    }
    std::lock_guard<std::mutex> hold(m_Lock);
    m_Outputs.push_back(output);
}

void AVPlayerItem::removeOutput(const std::shared_ptr<AVPlayerItemVideoOutput>& output)
{
    if (!output)
        return;
    {
        std::lock_guard<std::mutex> outputHold(output->m_Lock);
        output->m_Item = nullptr;
    }
    std::lock_guard<std::mutex> hold(m_Lock);
    m_Outputs.erase(std::remove(m_Outputs.begin(), m_Outputs.end(), output), m_Outputs.end());
}

void AVPlayerItem::setAudioMix(std::shared_ptr<AVMutableAudioMix> mix)
{
    std::lock_guard<std::mutex> hold(m_Lock);
    m_AudioMix = std::move(mix);
}

std::shared_ptr<AVMutableAudioMix> AVPlayerItem::audioMix() const
{
    std::lock_guard<std::mutex> hold(m_Lock);
    return m_AudioMix;
}

// Keeps just the pointer, so the string must outlive the item, as the constants above do.
void AVPlayerItem::setAudioTimePitchAlgorithm(const char* algorithm) { m_PitchAlgorithm.store(algorithm); }

// Picked up by the next tick that finds the player running; while it is paused the flag stays set.
void AVPlayerItem::SimulateStall() { m_Stall.store(true); }

std::shared_ptr<AVPlayerItemVideoOutput> AVPlayerItemVideoOutput::initWithPixelBufferAttributes(
    const std::map<std::string, int64_t>& attributes)
{
    // Leaving out the pixel format is accepted, but naming any other than BGRA yields no output.
    const auto format = attributes.find(kCVPixelBufferPixelFormatTypeKey);
    if (format != attributes.end() && format->second != 0x42475241)
        return nullptr;
    return std::make_shared<AVPlayerItemVideoOutput>();
}

AVPlayerItemVideoOutput::~AVPlayerItemVideoOutput() = default;

int64_t AVPlayerItemVideoOutput::FrameAt(double assetSeconds) const
{
    // The latest frame whose time has come.
    const int64_t count = int64_t(m_Media->GetFrameCount());
    // Rounds to the nearest nanosecond, so a frame time that lost a little in conversion to
    // seconds still selects its own frame.
    const int64_t ns = int64_t(assetSeconds * 1e9 + 0.5);
    int64_t low = 0, high = count - 1, found = 0;
    while (low <= high)
    {
        // With frames at 0, 40 and 80 ms and 50 ms asked for, the search accepts frame 1, rejects
        // frame 2 and returns 1. A time before the first frame gives 0. The caller ensures there
        // is at least one frame.
        const int64_t mid = (low + high) / 2;
        if (m_Media->GetFrameTime(uint64_t(mid)) <= ns)
        {
            found = mid;
            low = mid + 1;
        }
        else
            high = mid - 1;
    }
    return found;
}

bool AVPlayerItemVideoOutput::Decode(int64_t frame)
{
    std::string error;
    // Seeks when going back or more than 8 frames ahead; shorter gaps are decoded through. From
    // frame 15, frame 20 is reached by decoding 16 to 20, while 30 or 10 needs a seek.
    if (m_Decoded < 0 || frame < m_Decoded || frame > m_Decoded + 8)
    {
        if (!m_Media->SeekToTime(m_Media->FrameToTime(frame), error))
            return false;
        // Makes the loop below decode just the wanted frame after a seek.
        m_Decoded = frame - 1;
    }
    std::vector<ColorRGBA32> pixels;
    // Frames passed on the way are not handed out: only the last picture becomes BGRA bytes.
    bool changed = m_Pixels.empty();
    bool ok = true;
    while (ok && m_Decoded < frame)
    {
        bool shown = false;
        ok = m_Media->DecodeNext(pixels, error, &shown);
        if (ok)
        {
            ++m_Decoded;
            // A frame can decode without producing a picture. If none on the way did, the pixels
            // of the last shown one are kept.
            changed = changed || shown;
        }
    }
    if (changed)
    {
        m_Pixels.resize(pixels.size() * 4);
        for (size_t i = 0; i < pixels.size(); ++i)
        {
            m_Pixels[i * 4 + 0] = pixels[i].b;
            m_Pixels[i * 4 + 1] = pixels[i].g;
            m_Pixels[i * 4 + 2] = pixels[i].r;
            m_Pixels[i * 4 + 3] = pixels[i].a;
        }
    }
    return ok;
}

// Must be called before copyPixelBufferForItemTime, because the media is opened here and copying
// returns null without it. Frames are compared by number, so two times within the same frame
// report nothing new.
bool AVPlayerItemVideoOutput::hasNewPixelBufferForItemTime(CMTime itemTime)
{
    std::lock_guard<std::mutex> hold(m_Lock);
    if (m_Item == nullptr || m_Item->status() != AVPlayerItemStatusReadyToPlay || !CMTimeIsNumeric(itemTime))
        return false;
    if (!m_Media)
    {
        // The first output decodes with the media the asset's load opened; another opens its own.
        std::unique_ptr<VP8VideoMedia> media = m_Item->asset()->TakeOpenedMedia();
        if (!media)
        {
            std::string error;
            media = std::make_unique<VP8VideoMedia>();
            if (!media->Open(m_Item->asset()->URL().absoluteString, m_Item->asset()->GetBytes(), nullptr, error))
                return false;
        }
        // A media without frames is not kept, since FrameAt would then return a frame that does
        // not exist.
        if (media->GetFrameCount() == 0)
            return false;
        m_Media = std::move(media);
    }
    // Item time times speed is asset time: 3 s into an item at speed 2 shows the picture at 6 s.
    return FrameAt(CMTimeGetSeconds(itemTime) * m_Item->GetSpeed()) != m_LastCopied;
}

CVPixelBufferRef AVPlayerItemVideoOutput::copyPixelBufferForItemTime(CMTime itemTime, CMTime* displayTimeOut)
{
    std::lock_guard<std::mutex> hold(m_Lock);
    if (m_Item == nullptr || !m_Media || !CMTimeIsNumeric(itemTime))
        return nullptr;
    const double speed = m_Item->GetSpeed();
    const int64_t frame = FrameAt(CMTimeGetSeconds(itemTime) * speed);
    if (!Decode(frame))
        return nullptr;
    // Recorded only after a successful decode, so a frame that failed is still reported as new.
    m_LastCopied = frame;
    auto buffer = std::make_shared<VideoPixelBuffer>();
    buffer->format = kVideoPixelFormatBGRA;
    buffer->width = int32_t(m_Media->GetWidth());
    buffer->height = int32_t(m_Media->GetHeight());
    buffer->bytesPerRow = size_t(buffer->width) * 4;
    buffer->bytes = m_Pixels;
    if (displayTimeOut != nullptr)
        *displayTimeOut = CMTimeMake(m_Media->GetFrameTime(uint64_t(frame)), 1000000000);
    return buffer;
}

// ---- The player -------------------------------------------------------------------
std::shared_ptr<AVPlayer> AVPlayer::playerWithPlayerItem(const std::shared_ptr<AVPlayerItem>& item)
{
    std::shared_ptr<AVPlayer> player(new AVPlayer());
    // Set before the item is, because replacing the item hands this weak reference to the queued
    // block.
    player->m_Self = player;
    player->m_AnchorHost = AVFoundationHostTime();
    PlatformThread::Get().AddPlayer(player.get());
    if (item)
        player->replaceCurrentItemWithPlayerItem(item);
    return player;
}

AVPlayer::~AVPlayer()
{
    // Comes first: it waits out a running tick, after which the players' thread no longer touches
    // this object.
    PlatformThread::Get().RemovePlayer(this);
    if (m_Item)
    {
        std::lock_guard<std::mutex> hold(m_Item->m_Lock);
        m_Item->m_Player = nullptr;
    }
}

std::shared_ptr<AVPlayerItem> AVPlayer::currentItem() const
{
    std::lock_guard<std::mutex> hold(m_Lock);
    return m_Item;
}

void AVPlayer::replaceCurrentItemWithPlayerItem(const std::shared_ptr<AVPlayerItem>& item)
{
    std::shared_ptr<AVPlayerItem> old;
    {
        std::lock_guard<std::mutex> hold(m_Lock);
        // Keeps the old item alive until the locks are released, so its destructor does not run
        // while they are held.
        old = m_Item;
        if (old)
        {
            std::lock_guard<std::mutex> itemHold(old->m_Lock);
            // The old item is detached before the new one is attached, so setting the current item
            // again leaves it attached.
            old->m_Player = nullptr;
        }
        m_Item = item;
        // A new item starts paused at 0; playing it takes another setRate.
        m_Rate = 0.0f;
        m_AnchorHost = AVFoundationHostTime();
        m_AnchorItem = 0.0;
        m_AtEnd = false;
        m_TapPosition = 0.0;
        m_AudioMedia.reset();
        if (item)
        {
            std::lock_guard<std::mutex> itemHold(item->m_Lock);
            item->m_Player = this;
        }
    }
    std::weak_ptr<AVPlayer> weak = m_Self;
    // Observers hear of the change on the players' thread, after this call may have returned. The
    // weak reference lets the player die in the meantime, in which case nobody is told.
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [weak, item] {
        std::shared_ptr<AVPlayer> self = weak.lock();
        if (!self)
            return;
        std::vector<Observer> observers;
        {
            std::lock_guard<std::mutex> hold(self->m_Lock);
            observers = self->m_ItemObservers;
        }
        NSKeyValueChange change;
        change.newIsNull = item == nullptr;
        for (const Observer& o : observers)
            o.observer->observeValueForKeyPath("currentItem", self.get(), change, o.context);
        // A current item whose asset loaded is ready to play.
        if (item && item->status() == AVPlayerItemStatusUnknown)
        {
            // The status changes before the observers are called, so they already read
            // ReadyToPlay. A failed item is not unknown and stays failed.
            item->SetStatus(AVPlayerItemStatusReadyToPlay, "");
            item->NotifyStatus();
        }
    });
}

void AVPlayer::addObserver(NSKeyValueObserver* observer, const std::string& keyPath, uint32_t options, void* context)
{
    if (keyPath != "currentItem" || observer == nullptr)
        return;
    std::shared_ptr<AVPlayerItem> item;
    {
        std::lock_guard<std::mutex> hold(m_Lock);
        m_ItemObservers.push_back(Observer {observer, context});
        // Read under the same lock as the registration, so the initial call reports the item that
        // was current when the observer was added.
        item = m_Item;
    }
    if ((options & NSKeyValueObservingOptionInitial) != 0)
    {
        NSKeyValueChange change;
        change.newIsNull = item == nullptr;
        observer->observeValueForKeyPath("currentItem", this, change, context);
    }
}

void AVPlayer::removeObserver(NSKeyValueObserver* observer, const std::string& keyPath, void* context)
{
    if (keyPath != "currentItem")
        return;
    std::lock_guard<std::mutex> hold(m_Lock);
    m_ItemObservers.erase(std::remove_if(m_ItemObservers.begin(), m_ItemObservers.end(),
                              [&](const Observer& o) { return o.observer == observer && o.context == context; }),
        m_ItemObservers.end());
}

// The caller holds m_Lock. With an anchor of 2 s at host time 10 and rate 1.5, host time 12 gives
// 2 + 2 * 1.5 = 5 s, clamped to the item's length. That length is in item time: a 10 s asset at
// speed 2 ends at 5 s.
double AVPlayer::ItemTimeAt(double host) const
{
    if (!m_Item)
        return 0.0;
    const double end = m_Item->GetAssetDuration() / m_Item->GetSpeed();
    return std::max(0.0, std::min(end, m_AnchorItem + (host - m_AnchorHost) * double(m_Rate)));
}

// Moves the anchor to the present without changing the position. It must run before m_Rate
// changes, or the time already played would be recounted at the new rate.
void AVPlayer::Anchor()
{
    const double host = AVFoundationHostTime();
    m_AnchorItem = ItemTimeAt(host);
    m_AnchorHost = host;
}

double AVPlayer::GetItemTime() const
{
    std::lock_guard<std::mutex> hold(m_Lock);
    return ItemTimeAt(AVFoundationHostTime());
}

float AVPlayer::rate() const
{
    std::lock_guard<std::mutex> hold(m_Lock);
    return m_Rate;
}

void AVPlayer::setRate(float rate)
{
    std::lock_guard<std::mutex> hold(m_Lock);
    Anchor();
    m_Rate = rate;
    // Starting again re-arms the end notification; pausing does not.
    if (rate != 0.0f)
        m_AtEnd = false;
}

// The position moves at once, and only the completion is queued for the players' thread. The
// tolerances are ignored. A time that is not numeric moves nothing but still counts as a seek.
void AVPlayer::seekToTime(CMTime time, CMTime, CMTime, std::function<void(bool)> completion)
{
    uint32_t generation;
    {
        std::lock_guard<std::mutex> hold(m_Lock);
        Anchor();
        if (m_Item && CMTimeIsNumeric(time))
        {
            const double end = m_Item->GetAssetDuration() / m_Item->GetSpeed();
            m_AnchorItem = std::max(0.0, std::min(end, CMTimeGetSeconds(time)));
            // The anchor is in item time and the tap position in asset time, hence the factor.
            m_TapPosition = m_AnchorItem * m_Item->GetSpeed();
            // Makes the next ProcessTaps open a fresh media and seek it to the new position.
            m_AudioMedia.reset();
        }
        m_AtEnd = false;
        generation = ++m_SeekGeneration;
    }
    std::weak_ptr<AVPlayer> weak = m_Self;
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [weak, generation, completion] {
        std::shared_ptr<AVPlayer> self = weak.lock();
        bool finished = false;
        if (self)
        {
            std::lock_guard<std::mutex> hold(self->m_Lock);
            // Of two seeks in quick succession, with generations 1 and 2, the first completion
            // finds 2 and reports false. A completion whose player is gone also runs, with false.
            finished = generation == self->m_SeekGeneration;
        }
        if (completion)
            completion(finished);
    });
}

void AVPlayer::Tick()
{
    std::shared_ptr<AVPlayerItem> item;
    double from = 0.0, to = 0.0;
    bool reachedEnd = false, stalled = false;
    {
        std::lock_guard<std::mutex> hold(m_Lock);
        item = m_Item;
        if (!item || item->status() != AVPlayerItemStatusReadyToPlay)
            return;
    }
    // Taps are prepared once their item is ready, before anything plays.
    if (const std::shared_ptr<AVMutableAudioMix> mix = item->audioMix())
        for (const auto& parameters : mix->inputParameters())
        {
            MTAudioProcessingTapRef tap = parameters->audioTapProcessor();
            if (tap == nullptr || tap->prepared || !parameters->track() || parameters->track()->formatDescriptions.empty())
                continue;
            tap->prepared = true;
            const CMFormatDescription& format = parameters->track()->formatDescriptions[0];
            AudioStreamBasicDescription description;
            description.mChannelsPerFrame = std::max<uint32_t>(1, format.channelsPerFrame);
            description.mSampleRate = format.sampleRate;
            if (tap->callbacks.prepare != nullptr)
                tap->callbacks.prepare(tap, kTapMaxFrames, &description);
        }
    {
        std::lock_guard<std::mutex> hold(m_Lock);
        // The lock was released while the taps were prepared, so the item may have been replaced
        // since.
        if (item != m_Item || m_Rate == 0.0f)
            return;
        const double end = item->GetAssetDuration() / item->GetSpeed();
        const double now = ItemTimeAt(AVFoundationHostTime());
        from = m_TapPosition;
        to = now * item->GetSpeed();
        // Claims the span from the old position up to now, so the next tick continues where this
        // one ends. The maximum keeps it from moving back when playing in reverse.
        m_TapPosition = std::max(m_TapPosition, to);
        stalled = item->m_Stall.exchange(false);
        // m_AtEnd limits this to one report per arrival, even when the rate stays on because the
        // player does not pause at the end.
        if (m_Rate > 0.0f && now >= end && !m_AtEnd)
        {
            m_AtEnd = true;
            reachedEnd = true;
            if (m_ActionAtItemEnd.load() == AVPlayerActionAtItemEndPause)
            {
                // Time is clamped to the end, so the player comes to rest there and not a tick
                // beyond. Setting the rate to 0 first would lose what was played since the last
                // anchor.
                Anchor();
                m_Rate = 0.0f;
            }
        }
    }
    // Runs before the notifications, so the taps get the last audio before anyone hears of the
    // end.
    if (to > from)
        ProcessTaps(from, to);
    if (stalled)
    {
        NSNotification stall;
        stall.name = AVPlayerItemPlaybackStalledNotification;
        stall.object = item.get();
        NSNotificationCenter::defaultCenter().postNotification(stall);
    }
    if (reachedEnd)
    {
        NSNotification end;
        end.name = AVPlayerItemDidPlayToEndTimeNotification;
        end.object = item.get();
        // Posted without the player's lock, so a handler may seek or set the rate, for instance to
        // loop.
        NSNotificationCenter::defaultCenter().postNotification(end);
    }
}

void AVPlayer::ProcessTaps(double fromAsset, double toAsset)
{
    std::shared_ptr<AVPlayerItem> item = currentItem();
    if (!item)
        return;
    const std::shared_ptr<AVMutableAudioMix> mix = item->audioMix();
    if (!mix)
        return;
    std::vector<std::shared_ptr<AVMutableAudioMixInputParameters>> tapped;
    // Uses the same conditions as the preparation in Tick, so tracks without a decoder are left
    // out.
    for (const auto& parameters : mix->inputParameters())
        if (parameters->audioTapProcessor() != nullptr && parameters->track() && !parameters->track()->formatDescriptions.empty())
            tapped.push_back(parameters);
    if (tapped.empty())
        return;
    // The audio decodes with the pictures it lies between: a media of its own, on this thread.
    if (!m_AudioMedia)
    {
        const std::shared_ptr<const std::vector<uint8_t>> bytes = item->asset()->GetBytes();
        auto media = std::make_shared<VP8VideoMedia>();
        std::string error;
        if (!media->Open(item->asset()->URL().absoluteString, bytes, nullptr, error))
            return;
        // All tracks are switched off first, so only the tapped ones are enabled afterwards.
        for (uint16_t i = 0; i < media->GetAudioTrackCount(); ++i)
            media->SetAudioTrackEnabled(i, false);
        for (const auto& parameters : tapped)
            media->SetAudioTrackEnabled(parameters->track()->audioIndex, true);
        if (fromAsset > 0.0 && !media->SeekToTime(fromAsset, error))
            return;
        // Kept only once opening and seeking have succeeded; after a failure the next call tries
        // again.
        m_AudioMedia = media;
    }
    // Only the audio is wanted: the pictures are decoded without being turned into pixels.
    while (m_AudioMedia->GetNextFrame() < m_AudioMedia->GetFrameCount() &&
        double(m_AudioMedia->GetFrameTime(m_AudioMedia->GetNextFrame())) / 1e9 <= toAsset)
        if (!m_AudioMedia->DecodeNextFrameYUV(nullptr, nullptr, nullptr, nullptr))
            break;
    constexpr int64_t kMaxFrames = kTapMaxFrames;
    for (const auto& parameters : tapped)
    {
        MTAudioProcessingTapRef tap = parameters->audioTapProcessor();
        const CMFormatDescription& format = parameters->track()->formatDescriptions[0];
        const uint32_t channels = std::max<uint32_t>(1, format.channelsPerFrame);
        if (!tap->prepared)
            continue;
        std::vector<float> samples;
        m_AudioMedia->ReadAudioSamples(parameters->track()->audioIndex, samples);
        // One plane per channel, each with room for the largest block, reused for all blocks of
        // this track.
        std::vector<float> planes(size_t(kMaxFrames) * channels);
        std::vector<AudioBuffer> buffers(channels);
        const int64_t total = int64_t(samples.size() / channels);
        for (int64_t done = 0; done < total;)
        {
            // Cuts the samples into blocks no larger than the maximum announced to prepare: 10000
            // frames go out as 4096, 4096 and 1808.
            const int64_t n = std::min(kMaxFrames, total - done);
            tap->block = samples.data() + size_t(done) * channels;
            tap->blockFrames = n;
            tap->channels = channels;
            tap->blockRange = CMTimeRange {CMTimeMakeWithSeconds(fromAsset, 1000000000),
                CMTimeMake(n, std::max<int32_t>(1, int32_t(format.sampleRate)))};
            for (uint32_t k = 0; k < channels; ++k)
            {
                buffers[k].mNumberChannels = 1;
                buffers[k].mData = planes.data() + size_t(k) * size_t(kMaxFrames);
                buffers[k].mDataByteSize = uint32_t(n * int64_t(sizeof(float)));
            }
            AudioBufferList list {channels, buffers.data()};
            int64_t framesOut = 0;
            uint32_t flagsOut = 0;
            if (tap->callbacks.process != nullptr)
                tap->callbacks.process(tap, n, 0, &list, &framesOut, &flagsOut);
            // The samples live only in this function, so the tap must not be able to read them
            // after its process call.
            tap->block = nullptr;
            done += n;
        }
    }
}

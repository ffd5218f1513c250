/*
 * Keeps idle read buffers in per-size lists and answers a player's resource requests with pieces
 * of a file range read into those buffers. A request takes a buffer, fills it through the data
 * provider and wraps it in a VideoReadData, whose destructor puts it back in the pool. The first
 * pooled buffer starts a background thread that ages and frees idle ones, and an empty pool stops
 * it. Each size class has its own lock, while the thread's state sits under a separate timer lock
 * that must not be held when a trim runs.
 */
#include "Modules/Video/Public/Platform/VideoFileRangeLoader.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <thread>

#include "Modules/Video/Public/Base/VideoDataProvider.h"

namespace
{
struct PooledBuffer
{
    uint8_t* buffer;
    // Trims survived since the buffer was released; a release pushes it with 0 again.
    int32_t age;
};

// The 64-byte alignment keeps the locks of two classes off the same 64-byte line, so threads
// working in different classes do not slow each other down.
struct alignas(64) SizeClass
{
    std::mutex lock;
    std::deque<PooledBuffer> entries; // oldest first
};

struct ReadBufferPool
{
    SizeClass classes[kReadBufferSizeClasses];
    // Total over the classes. Its step from 0 to 1 starts the timer and its return to 0 stops it,
    // so a change to any `entries` must be matched here.
    std::atomic<int32_t> pooled {0};

    // The trim timer: a thread ticking once a second while buffers are pooled.
    std::mutex timerLock;
    std::condition_variable timerWake;
    std::thread timer;
    // Guarded by `timerLock`; the thread runs for as long as this is true. It can be false while
    // `timer` is still joinable, when the thread ended itself from within its own trim.
    bool timerRunning = false;
    bool timerEnabled = true;

    // The thread has to be stopped before the members go: destroying a joinable std::thread
    // terminates the process.
    ~ReadBufferPool() { CleanupReadBufferPool(); }
};

ReadBufferPool& Pool()
{
    static ReadBufferPool pool;
    return pool;
}

size_t ClassBytes(uint32_t sizeClass) { return kReadBufferSmallest << sizeClass; }

void FreeBuffer(uint8_t* buffer) { std::free(buffer); }

void RunTrimTimer()
{
    ReadBufferPool& pool = Pool();
    std::unique_lock<std::mutex> lock(pool.timerLock);
    // First tick at once, then once a second until cancelled.
    while (pool.timerRunning)
    {
        // The trim runs unlocked because it calls UpdateReadBufferTrimTimer when the pool is
        // empty, and that takes `timerLock` again; the mutex is not recursive.
        lock.unlock();
        TrimReadBufferPool();
        lock.lock();
        // The predicate ends the wait early on a stop, and also catches a stop made during the
        // trim, when nobody was waiting for the notification.
        pool.timerWake.wait_for(lock, std::chrono::seconds(1), [&] { return !pool.timerRunning; });
    }
}

// Stops the timer thread; from the thread itself it only tells it to end.
void StopTimerLocked(ReadBufferPool& pool, std::unique_lock<std::mutex>& lock)
{
    pool.timerRunning = false;
    pool.timerWake.notify_all();
    if (pool.timer.joinable() && pool.timer.get_id() != std::this_thread::get_id())
    {
        // The caller's lock is dropped for the join, since the thread needs it to see the cleared
        // flag and leave its loop. Moving the handle out first leaves `pool.timer` empty for
        // others meanwhile. The lock is held again on return.
        std::thread timer = std::move(pool.timer);
        lock.unlock();
        timer.join();
        lock.lock();
    }
}
} // namespace

uint32_t GetReadBufferSizeClass(size_t size)
{
    uint32_t bits = 0;
    // Finds the smallest power of two that holds `size`. 200000 bytes need 2^18, so class 1 (256
    // KiB); 4 MiB is 2^22, so class 5. Sizes up to 128 KiB, 0 included, give class 0, and the last
    // class takes everything above its range.
    while (bits < 63 && (size_t(1) << bits) < size)
        ++bits;
    return bits > 17 ? std::min<uint32_t>(bits - 17, kReadBufferSizeClasses - 1) : 0;
}

uint8_t* AcquireReadBuffer(size_t size)
{
    ReadBufferPool& pool = Pool();
    const uint32_t c = GetReadBufferSizeClass(size);
    {
        std::lock_guard<std::mutex> lock(pool.classes[c].lock);
        std::deque<PooledBuffer>& entries = pool.classes[c].entries;
        if (!entries.empty())
        {
            // Taking the newest leaves the oldest at the front to go on ageing, so surplus buffers
            // reach the trim's limit.
            uint8_t* buffer = entries.back().buffer;
            entries.pop_back();
            pool.pooled.fetch_sub(1);
            return buffer;
        }
    }
    return static_cast<uint8_t*>(std::aligned_alloc(16, ClassBytes(c)));
}

void ReleaseReadBuffer(uint8_t* buffer, size_t size)
{
    if (buffer == nullptr)
        return;
    ReadBufferPool& pool = Pool();
    const uint32_t c = GetReadBufferSizeClass(size);
    {
        std::lock_guard<std::mutex> lock(pool.classes[c].lock);
        pool.classes[c].entries.push_back({ buffer, 0 });
    }
    // Called after the class lock is released, because the update may join the timer thread, which
    // could be waiting for that very lock in its trim.
    if (pool.pooled.fetch_add(1) + 1 == 1)
        UpdateReadBufferTrimTimer();
}

void TrimReadBufferPool()
{
    ReadBufferPool& pool = Pool();
    for (SizeClass& sizeClass : pool.classes)
    {
        std::vector<uint8_t*> collected;
        {
            std::lock_guard<std::mutex> lock(sizeClass.lock);
            std::deque<PooledBuffer>& entries = sizeClass.entries;
            // The age limit shrinks as the class fills: 3 buffers give 7, and 9 or more give 1.
            // Each buffer taken raises it by one. With 12 buffers all of age 2, `t` goes from -2
            // to 2, so four are freed and eight stay.
            int32_t t = 10 - int32_t(entries.size());
            size_t first = 0;
            // Buffers are pushed at the back with age 0, so ages fall from front to back and the
            // loop can stop at the first one young enough.
            while (first < entries.size() && entries[first].age > std::max(t, 1))
            {
                collected.push_back(entries[first].buffer);
                pool.pooled.fetch_sub(1);
                ++t;
                ++first;
            }
            entries.erase(entries.begin(), entries.begin() + std::ptrdiff_t(first));
            for (PooledBuffer& entry : entries)
                ++entry.age;
        }
        // Freed outside the class's lock.
        for (uint8_t* buffer : collected)
            FreeBuffer(buffer);
    }
    if (pool.pooled.load() == 0)
        UpdateReadBufferTrimTimer();
}

void UpdateReadBufferTrimTimer()
{
    ReadBufferPool& pool = Pool();
    std::unique_lock<std::mutex> lock(pool.timerLock);
    // The count can dip below 0 for a moment: a release pushes its buffer before counting it, and
    // another thread may take it in between.
    if (pool.pooled.load() <= 0)
    {
        if (pool.timerRunning)
            StopTimerLocked(pool, lock);
        return;
    }
    if (pool.timerRunning || !pool.timerEnabled)
        return;
    // A timer that ended on its own is collected before the next one starts.
    if (pool.timer.joinable() && pool.timer.get_id() != std::this_thread::get_id())
        pool.timer.join();
    else if (pool.timer.joinable())
        pool.timer.detach();
    // Set under the lock that RunTrimTimer takes first, so the new thread finds it true instead of
    // ending at once.
    pool.timerRunning = true;
    pool.timer = std::thread(RunTrimTimer);
}

int32_t GetPooledReadBufferCount() { return Pool().pooled.load(); }

uint32_t GetPooledReadBufferCount(uint32_t sizeClass)
{
    if (sizeClass >= kReadBufferSizeClasses)
        return 0;
    SizeClass& c = Pool().classes[sizeClass];
    std::lock_guard<std::mutex> lock(c.lock);
    return uint32_t(c.entries.size());
}

bool HasReadBufferTrimTimer()
{
    ReadBufferPool& pool = Pool();
    std::lock_guard<std::mutex> lock(pool.timerLock);
    return pool.timerRunning;
}

void SetReadBufferTrimTimerEnabled(bool enabled)
{
    ReadBufferPool& pool = Pool();
    {
        std::unique_lock<std::mutex> lock(pool.timerLock);
        pool.timerEnabled = enabled;
        if (!enabled && pool.timerRunning)
            StopTimerLocked(pool, lock);
    }
    // Starts the timer for buffers pooled while it was off. It stands outside the block above
    // because it takes `timerLock` itself.
    if (enabled)
        UpdateReadBufferTrimTimer();
}

// Stops the timer first, then empties the classes. Buffers still held by a VideoReadData are not
// touched; released later, they are pooled again and can restart the timer.
void CleanupReadBufferPool()
{
    ReadBufferPool& pool = Pool();
    {
        std::unique_lock<std::mutex> lock(pool.timerLock);
        StopTimerLocked(pool, lock);
        if (pool.timer.joinable())
            pool.timer.detach();
    }
    for (SizeClass& sizeClass : pool.classes)
    {
        std::lock_guard<std::mutex> lock(sizeClass.lock);
        for (const PooledBuffer& entry : sizeClass.entries)
        {
            FreeBuffer(entry.buffer);
            pool.pooled.fetch_sub(1);
        }
        sizeClass.entries.clear();
    }
}

uint64_t VideoResourceLoadingRequest::GetDeliveredBytes() const
{
    uint64_t total = 0;
    for (const std::shared_ptr<VideoReadData>& data : responses)
        total += data->GetSize();
    return total;
}

VideoFileRangeLoader::VideoFileRangeLoader() = default;

VideoFileRangeLoader::~VideoFileRangeLoader() { Close(); }

namespace
{
// Everything but the unreserved characters and the path's slashes, as %XX of its UTF-8 bytes.
std::string PercentEscape(const std::string& text)
{
    static const char* kHex = "0123456789ABCDEF";
    std::string out;
    // Unsigned, so that bytes from 0x80 up give valid digit indexes: a space becomes %20, and the
    // two UTF-8 bytes C3 A9 become %C3%A9.
    for (const unsigned char c : text)
    {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~' || c == '/')
            out += char(c);
        else
        {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}
} // namespace

bool VideoFileRangeLoader::OpenWithFile(const std::string& path, uint64_t offset, uint64_t size)
{
    bool opened = false;
    if (!m_DataProvider && !path.empty())
    {
        m_DataProvider = std::make_unique<VideoDataFileProvider>();
        if (m_DataProvider->Init(path.c_str(), offset, size))
        {
            m_URL = std::string(kScheme) + "://" + PercentEscape(path);
            opened = true;
        }
    }
    if (opened)
        return true;
    Close();
    m_Status = 2;
    return false;
}

void VideoFileRangeLoader::Close()
{
    // Waits for a chunk read in progress, so the provider is not destroyed under it.
    std::lock_guard<std::mutex> lock(m_DataProviderLock);
    m_DataProvider.reset();
    m_URL.clear();
}

bool VideoFileRangeLoader::SchemeSupported(const std::string& scheme) { return scheme == kScheme; }

bool VideoFileRangeLoader::ShouldWaitForLoadingOfRequestedResource(VideoResourceLoadingRequest& request)
{
    if (request.scheme != kScheme || !m_DataProvider)
        return false;
    if (request.hasContentInformationRequest)
    {
        request.contentType = kContentType;
        request.contentLength = m_DataProvider->GetSize();
        request.byteRangeAccessSupported = true;
    }
    if (!request.hasDataRequest)
        return true;
    // Loaded once, so chunk and limit agree even if the size is changed meanwhile. With 0 the
    // limit is two chunks: a 20 MiB request gets 4 + 4 MiB and is then finished.
    const uint64_t chunkSize = m_ReadChunkSize.load();
    const uint64_t chunk = chunkSize != 0 ? chunkSize : 4194304;
    const uint64_t limit = chunkSize != 0 ? 8 * chunkSize : 8388608;
    uint64_t remaining = request.requestedLength;
    uint64_t position = request.requestedOffset;
    while (remaining > 0)
    {
        const size_t n = size_t(std::min(chunk, remaining));
        uint8_t* buffer = AcquireReadBuffer(n);
        uint64_t got = 0;
        {
            std::lock_guard<std::mutex> lock(m_DataProviderLock);
            // Looked at again under the lock, as Close may have run since the previous chunk.
            got = m_DataProvider ? m_DataProvider->ReadAt(position, n, buffer) : 0;
        }
        // Owns the buffer from here on, so each way out returns it to the pool. It is given `n`,
        // not `got`, because the release must find the class the buffer was acquired from.
        auto data = std::make_shared<VideoReadData>(buffer, n, size_t(got));
        if (got == 0)
        {
            // Nothing there: the request is answered with an error rather than left waiting.
            request.finishLoadingWithError("no data at the requested offset");
            return true;
        }
        request.respondWithData(std::move(data));
        remaining -= got;
        // A short read is the range's end: what came is all there is.
        if (remaining == 0 || request.isCancelled() || got < n)
            break;
        position += got;
        if (request.requestedLength - remaining >= limit)
            break;
    }
    // A request cut short by the limit, a short read or a cancel also ends here without an error;
    // GetDeliveredBytes tells how much it got.
    request.finishLoading();
    return true;
}

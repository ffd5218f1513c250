#pragma once
// Clips shipped inside larger data files are byte ranges the platform player
// cannot open by itself: the loader addresses a range under its own URL scheme
// and answers the player's resource requests by reading the range through a file
// data provider. The bytes go out in power-of-two read buffers from a
// process-wide pool whose idle buffers are freed by a one-second trim timer.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class VideoDataFileProvider;

// Buffers of 128 KiB << c for size classes c = 0..7.
constexpr uint32_t kReadBufferSizeClasses = 8;
constexpr size_t kReadBufferSmallest = 131072;
uint32_t GetReadBufferSizeClass(size_t size);
// A buffer of the class's size for `size` bytes: the newest pooled one, else a new one.
uint8_t* AcquireReadBuffer(size_t size);
// Back into the pool of the class of `size` (the size it was acquired for).
void ReleaseReadBuffer(uint8_t* buffer, size_t size);
// The timer's tick: the longer (and the more) buffers of a class sit idle, the sooner its oldest go.
void TrimReadBufferPool();
// Starts the trim timer while buffers are pooled, stops it when none is.
void UpdateReadBufferTrimTimer();
int32_t GetPooledReadBufferCount();
uint32_t GetPooledReadBufferCount(uint32_t sizeClass);
bool HasReadBufferTrimTimer();
// Off, the timer never starts and the trim runs only when called (tests step it).
void SetReadBufferTrimTimerEnabled(bool enabled);
// Frees every pooled buffer and stops the timer.
void CleanupReadBufferPool();

// Read bytes handed to the player; the buffer goes back to the pool when the last holder lets go.
struct VideoReadData
{
    VideoReadData(uint8_t* buffer, size_t requested, size_t size) : m_Buffer(buffer), m_Requested(requested), m_Size(size) {}
    ~VideoReadData() { ReleaseReadBuffer(m_Buffer, m_Requested); }
    VideoReadData(const VideoReadData&) = delete;
    VideoReadData& operator=(const VideoReadData&) = delete;
    const uint8_t* GetBytes() const { return m_Buffer; }
    size_t GetSize() const { return m_Size; }

private:
    uint8_t* m_Buffer;
    size_t m_Requested;
    size_t m_Size;
};

// One request of the platform player for a resource of the loader's URL.
struct VideoResourceLoadingRequest
{
    std::string scheme;
    // The content-information part: asked for, then filled by the loader.
    bool hasContentInformationRequest = false;
    std::string contentType;
    uint64_t contentLength = 0;
    bool byteRangeAccessSupported = false;
    // The data part.
    bool hasDataRequest = false;
    uint64_t requestedOffset = 0;
    uint64_t requestedLength = 0;
    // What the loader answered, in order; finished (or failed with an error).
    std::vector<std::shared_ptr<VideoReadData>> responses;
    bool finished = false;
    std::string error;

    // The player gave the request up (from any thread).
    void cancel() { m_Cancelled.store(true); }
    bool isCancelled() const { return m_Cancelled.load(); }
    void respondWithData(std::shared_ptr<VideoReadData> data) { responses.push_back(std::move(data)); }
    void finishLoading() { finished = true; }
    void finishLoadingWithError(const std::string& why)
    {
        error = why;
        finished = true;
    }
    uint64_t GetDeliveredBytes() const;

private:
    std::atomic<bool> m_Cancelled {false};
};

class VideoFileRangeLoader
{
public:
    static constexpr const char* kScheme = "sedgevideo";
    static constexpr const char* kContentType = "public.mpeg-4";

    VideoFileRangeLoader();
    ~VideoFileRangeLoader();

    // The range of the file under the loader's own URL; false (status 2) when a
    // range is open already, the path is empty or the file cannot be read.
    bool OpenWithFile(const std::string& path, uint64_t offset, uint64_t size);
    void Close();
    static bool SchemeSupported(const std::string& scheme);
    // Answers a request of the range: the content information, then at most
    // eight chunks of the data, then finishes it. False for another scheme.
    bool ShouldWaitForLoadingOfRequestedResource(VideoResourceLoadingRequest& request);
    void DidCancelLoadingRequest(VideoResourceLoadingRequest&) {}

    // From the video track's data rate once it is known; 0 uses 4 MiB chunks.
    void SetReadChunkSize(uint64_t size) { m_ReadChunkSize = size; }
    uint64_t GetReadChunkSize() const { return m_ReadChunkSize; }
    const std::string& GetURL() const { return m_URL; }
    uint32_t GetStatus() const { return m_Status; }

private:
    std::unique_ptr<VideoDataFileProvider> m_DataProvider;
    std::mutex m_DataProviderLock;
    std::atomic<uint64_t> m_ReadChunkSize {0};
    std::string m_URL;
    uint32_t m_Status = 0;
};

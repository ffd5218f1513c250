#pragma once
// The event queue: queued events are gathered on the cloud job thread into
// containers of one session header each, kept in memory and in a folder of
// their own under the archive folder, so that they outlive the process.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <new>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "Modules/SedgeAnalytics/AnalyticsEvent.h"

namespace SedgeEngine::Analytics
{
// One event handed to the queue by its caller, who keeps it: the queue copies what it stores.
struct DispatchEventData
{
    std::string type;
    std::string json;
    std::string url;
    uint32_t flags = 0;
    uint32_t formatMarker = 0;
    const void* owner = nullptr;
    std::atomic<int32_t> references {1};

    void AddRef() { references.fetch_add(1); }
    void Release()
    {
        if (references.fetch_sub(1) == 1)
            delete this;
    }
};

// One worker thread ("CloudJob") running jobs first in, first out.
class CloudJobScheduler
{
public:
    CloudJobScheduler() = default;
    ~CloudJobScheduler() { Shutdown(); }
    CloudJobScheduler(const CloudJobScheduler&) = delete;
    CloudJobScheduler& operator=(const CloudJobScheduler&) = delete;

    void Create();
    bool IsCreated() const { return m_Created; }
    // Runs what is queued, then ends the thread.
    void Shutdown();
    // False once shut down.
    bool Schedule(std::function<void()> job);
    // Returns once every job scheduled before the call has run.
    void Drain();

private:
    void Run();

    std::mutex m_Lock;
    std::condition_variable m_Wake;
    std::condition_variable m_Idle;
    std::deque<std::function<void()>> m_Jobs;
    std::thread m_Thread;
    bool m_Created = false;
    bool m_Quit = false;
    bool m_Running = false;
    bool m_Waiting = false;
};

struct EventList
{
    std::string header;
    std::string marker;
    EventTexts events;
    std::vector<uint32_t> flags;
    uint32_t flushCount = 0;
};

class DataProducer;

class EventContainer
{
public:
    // Files of a container's folder.
    static constexpr const char* kEventsFile = "e";
    static constexpr const char* kHeaderFile = "s";
    static constexpr const char* kMarkerFile = "g";
    static constexpr const char* kPositionFile = "p";
    static constexpr const char* kCountFile = "c";
    static constexpr const char* kDeliveredFile = "d";
    // An archived container holds no more events than this, however long its file.
    static constexpr size_t kMaxLoadedEvents = 100000;

    void Reset();
    bool Save();
    // Loads the archived folder of that name through the buffer.
    bool Load(const std::string& name, char* buffer, size_t size);
    bool WritePosition();
    bool MarkDelivered();
    bool IsDelivered() const;
    void AssignId();
    std::string Path() const { return archiveRoot + "/" + folderName; }
    // The "s" value, else the list's copy; the same for the marker.
    const std::string& Header() const { return sessionHeader.empty() ? list.header : sessionHeader; }
    const std::string& Marker() const { return marker.empty() ? list.marker : marker; }

    std::string archiveRoot;
    std::string folderName;
    DataProducer* owner = nullptr;
    std::string marker;
    std::string sessionHeader;
    EventList list;
    bool busy = false;
    bool dirty = false;
    bool headerDirty = false;
    bool held = false;
    uint64_t id = 0;
    uint32_t seconds = 0;
    uint16_t counter = 0;
    uint32_t dispatchedPosition = 0;
};

// "%llu.%08x" of the id and the header text's hash.
std::string ContainerFolderName(uint64_t id, const std::string& header);

class IDataProducerListener
{
public:
    virtual ~IDataProducerListener() = default;
    virtual void OnContainerStarted(EventContainer& container) = 0;
    virtual void OnContainerClosed(EventContainer& container) = 0;
};

class DataProducer
{
public:
    enum State : int32_t
    {
        kNotInitialized = 0,
        kRunning = 1,
        kPaused = 2,
        kInitialized = 3,
    };

    DataProducer() = default;
    ~DataProducer();
    DataProducer(const DataProducer&) = delete;
    DataProducer& operator=(const DataProducer&) = delete;

    bool Init(const std::string& archiveFolder, CloudJobScheduler* scheduler);
    bool Start(const std::string& sessionHeader, uint32_t maxEvents, uint32_t maxSeconds);
    void SetSessionHeader(const std::string& header);
    void Pause();
    void Stop();
    // Copies what the container keeps of the event when accepted: the caller's
    // record (and every string it owns) is freed on the caller's thread, never
    // on the job thread.
    bool Enqueue(DispatchEventData* event);
    void CloseCurrent();
    // Main thread, every frame: closes the container whose time ran out.
    void UpdateTimer();
    void SetListener(IDataProducerListener* listener) { m_Listener = listener; }
    int32_t GetState() const { return m_State.load(); }
    // Back to not initialised (the service's stop); a close check follows.
    void Shutdown();

    // The job thread's counts; read them once the jobs have run.
    uint64_t QueuedEvents() const { return m_QueuedEvents; }
    uint64_t ClosedContainers() const { return m_ClosedContainers; }
    // Events that found both containers busy.
    uint64_t LostEvents() const { return m_LostEvents.load(); }
    void WriteStatistics(AnalyticsJSONValue& object, AnalyticsJSON& writer) const;

    // Tests: the seconds clock.
    void SetClock(uint64_t (*clock)()) { m_Clock = clock; }

private:
    // A queuing thread's block of event texts, written by that thread alone and
    // read by the job thread once the events naming it are handed over: freed
    // whole by whoever drops its last hold (the writer's, one an event not yet added).
    struct TextChunk
    {
        std::atomic<uint32_t> holds {1};
        size_t used = 0;
        size_t capacity = 0;
        char* Texts() { return reinterpret_cast<char*>(this + 1); }
        static TextChunk* Make(size_t capacity);
        void Release(uint32_t count = 1);
    };
    struct ThreadChunk;
    // An event as queued: its texts in its thread's chunk.
    struct QueuedEvent
    {
        TextChunk* chunk;
        size_t texts;
        uint32_t typeLength, jsonLength, urlLength;
        uint32_t flags, formatMarker;
    };
    struct QueuedView
    {
        std::string_view type, json, url;
        uint32_t flags, formatMarker;
    };
    // The events queued since the last run: kept from batch to batch, so that a
    // steady flow allocates nothing per event.
    using Batch = std::vector<QueuedEvent>;
    // Drops the batch's holds on its chunks, a run of one chunk's events at once.
    static void ReleaseChunks(Batch& batch);
    void Add(const QueuedView& event);
    // Adds every event queued since the last run, in queuing order.
    void AddIncoming();
    bool Claim();
    void Close();
    void CloseCheck();
    uint64_t Now() const;

    // Read by every queuing thread: kept apart from what the job thread writes per event.
    alignas(64) std::atomic<int32_t> m_State {kNotInitialized};
    CloudJobScheduler* m_Scheduler = nullptr;
    std::atomic<uint32_t> m_MaxEvents {300};
    std::atomic<uint32_t> m_MaxSeconds {300};
    // Written under the lock; the job thread reads it per event without it.
    alignas(64) std::atomic<bool> m_NewSession {false};
    std::string m_SessionHeader;
    std::mutex m_Lock;
    IDataProducerListener* m_Listener = nullptr;
    EventContainer m_Buffers[2];
    int m_Current = 2;
    std::atomic<uint32_t> m_TimerSeconds {0};
    std::atomic<bool> m_FlushRequested {false};
    std::atomic<uint64_t> m_TimerStart {0};
    uint64_t m_QueuedEvents = 0;
    uint64_t m_ClosedContainers = 0;
    std::atomic<uint64_t> m_LostEvents {0};
    std::map<std::string, uint64_t> m_QueuedEventNames;
    // The last type's entry: events mostly come in runs of one type.
    std::map<std::string, uint64_t>::iterator m_LastEventName = m_QueuedEventNames.end();
    uint64_t (*m_Clock)() = nullptr;
    // Events queued and not yet added: one job adds all that came meanwhile.
    alignas(64) std::mutex m_IncomingLock;
    Batch m_Incoming;
    Batch m_Adding;
};
}

#pragma once
// The data dispatcher: walks the archived containers (then those the queue
// closes), packs their events into data blocks, posts them, and deletes what
// the service took. Answers 408, 429, 5xx and failed transfers keep the block
// for a retry after a wait of the schedule; another 4xx answer moves its
// containers aside (never sent again, counted); only a 2xx deletes them.
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "Modules/SedgeAnalytics/EventQueue.h"
#include "Modules/SedgeAnalytics/RestClient.h"

namespace SedgeEngine::Analytics
{
struct DispatcherConfig
{
    uint32_t format = 1;
    uint32_t maxKilobytes = 1;
    uint32_t maxEvents = 1;
    uint32_t expirySeconds = 2592000;
    uint32_t maxContinuousRequests = 20;
    uint32_t continuousPauseSeconds = 60;
    std::string headerName = "header";
    std::string commonName = "common";
    std::string eventsName = "events";
    std::string eventsUrl;
    std::string newEventsUrl;
    std::vector<uint32_t> retrySchedule;
};

enum ResponseOutcome
{
    kResponseDelivered,
    kResponseRetry,
    kResponseRefused,
};
// 2xx of a whole transfer: delivered; 408, 429, 5xx, no answer, 1xx, 3xx or a
// failed transfer: retry; any other 4xx: refused.
ResponseOutcome ClassifyResponse(bool transferFailed, uint32_t code);
// Seconds to wait before the next retry; advances the position (the last value repeats).
uint32_t NextRetryWait(const std::vector<uint32_t>& schedule, size_t& position);
// Seconds since 1970 of a container folder name ("id.hash", id = seconds x 100,000 + counter).
uint64_t ContainerSeconds(const std::string& name);
bool IsContainerExpired(const std::string& name, uint64_t nowSeconds, uint32_t expirySeconds);
// The archive's container names sorted by id; repeated ids are dropped.
std::vector<std::string> ListArchive(const std::string& folder);

class IDataDispatcherListener
{
public:
    virtual ~IDataDispatcherListener() = default;
    virtual bool OnDispatcherIdle() { return false; }
    virtual void OnDataBlockSending(const std::string&, const std::string&, uint32_t) {}
    virtual void OnDataBlockResponse(const std::string&, const std::string&, uint32_t, uint32_t) {}
    virtual void OnContainerReady(const std::string&, const EventTexts&, const std::vector<uint32_t>&) {}
};

class DataDispatcher : public IDataProducerListener, public IRestDownloaderListener
{
public:
    DataDispatcher() = default;
    ~DataDispatcher() override = default;

    // The client is the caller's; refused unless stopped.
    bool Init(const std::string& archiveFolder, char* buffer, size_t bufferSize, CloudJobScheduler* scheduler, RestClient* client);
    bool Start(const DispatcherConfig* config, const HeaderList& extraHeaders);
    bool Finish();
    // Blocks until the step machine has stopped, aborting a request in flight every 2 seconds.
    bool Stop();
    // Main thread, every frame: ends a wait that is over, and notices a transfer that ended unreported.
    void UpdateWait();
    // The retry schedule starts again; a pending wait restarts now with its first value.
    void RestartRetryWait();
    void SetListener(IDataDispatcherListener* listener) { m_Listener = listener; }
    // Where refused containers are moved (default: beside the archive, "RefusedEvents").
    void SetRefusedFolder(const std::string& folder) { m_RefusedFolder = folder; }

    void OnContainerStarted(EventContainer& container) override;
    void OnContainerClosed(EventContainer& container) override;
    void OnDownloadFinished(RestDownloader* downloader) override;

    void WriteStatistics(AnalyticsJSONValue& object, AnalyticsJSON& writer);
    // Tests: the seconds clock (uptime and wall time).
    void SetClocks(uint64_t (*uptime)(), uint64_t (*wall)())
    {
        m_Uptime = uptime;
        m_Wall = wall;
    }
    uint32_t PendingWaitSeconds() const { return m_WaitSeconds.load(); }
    int32_t StepState() const { return m_StepState.load(); }

    enum RunState : int32_t
    {
        kStopped = 0,
        kRunning = 1,
        kReady = 3,
    };
    enum StepState : int32_t
    {
        kStepIdle = 0,
        kStepInFlight = 1,
        kStepWaiting = 2,
        kStepNothing = 3,
        kStepStopped = 4,
    };

private:
    struct Block
    {
        uint32_t format = 1;
        std::string url;
        std::string header;
        std::string marker;
        std::string packed;
        std::string body;
        std::string lastName;
        uint32_t sendCount = 0;
        uint32_t eventCount = 0;
        uint32_t skipped = 0;
        std::string sessionHash;
        std::vector<std::string> completed;
        bool hasCurrent = false;
    };

    void Schedule();
    void Step();
    // Builds a block from the archive and sends it; false when nothing was packed.
    bool BuildAndSend(uint32_t expired);
    void Fill(uint32_t& expired, uint32_t& bad);
    bool NextContainer(uint32_t& expired, uint32_t& bad);
    bool NextName(std::string& name);
    void AdvanceName();
    void Send();
    void StartWait(uint32_t seconds);
    void AccountDelivery();
    void Remove(const std::string& name);
    void MoveAside(const std::string& name);
    void ExpireOrResend();
    uint64_t Uptime() const;
    uint64_t Wall() const;

    const DispatcherConfig* m_Config = nullptr;
    IDataDispatcherListener* m_Listener = nullptr;
    std::string m_Archive;
    std::string m_RefusedFolder;
    std::string m_Filling;
    CloudJobScheduler* m_Scheduler = nullptr;
    RestClient* m_Client = nullptr;
    RestDownloader m_Downloader;
    char* m_Buffer = nullptr;
    size_t m_BufferSize = 0;
    HeaderList m_ExtraHeaders;

    std::atomic<int32_t> m_RunState {kStopped};
    int32_t m_ScanState = 0;
    std::atomic<int32_t> m_StepState {kStepStopped};
    std::atomic<int32_t> m_Result {0};
    bool m_EverScanned = false;
    bool m_IdleTold = false;

    Block m_Block;
    EventContainer m_Loading;
    std::vector<std::string> m_Archived;
    size_t m_Cursor = 0;
    std::vector<std::string> m_Pending;
    std::set<std::string> m_Taken;
    std::mutex m_PendingLock;

    std::atomic<uint32_t> m_WaitSeconds {0};
    std::atomic<uint64_t> m_WaitStart {0};
    size_t m_RetryPosition = 0;
    uint32_t m_Continuous = 0;
    uint32_t m_ExpiredPending = 0;
    uint64_t m_RequestStartMs = 0;
    std::string m_LastSeenHash;
    std::string m_LastDeliveredHash;

    std::mutex m_StatsLock;
    std::map<std::string, uint64_t> m_Counters;
    std::map<uint32_t, uint64_t> m_Responses;
    std::map<uint32_t, uint64_t> m_MinResponseMs;
    std::map<uint32_t, uint64_t> m_MaxResponseMs;
    uint32_t m_LastResponse = 0;

    uint64_t (*m_Uptime)() = nullptr;
    uint64_t (*m_Wall)() = nullptr;
};
}

#pragma once
// The dispatcher service: the cloud services' folder on disk, the job thread,
// the event queue and the dispatcher, the configuration download with its
// ETag, small file reads and writes in its folder, and the combined statistics.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Modules/SedgeAnalytics/DataDispatcher.h"

namespace SedgeEngine::Analytics
{
// Writes the body to a file; the file is made (with its folders) when prepared.
class RestFileDownloader : public RestDownloader
{
public:
    ~RestFileDownloader() override { CloseFile(); }
    bool PrepareFile(const std::string& path);
    size_t OnData(const void* data, size_t size) override;
    void OnContentLength(uint64_t size) override { m_ContentLength = size; }
    void OnComplete() override;
    void OnAbort() override;
    uint64_t BytesWritten() const { return m_Written; }

private:
    void CloseFile();

    bool m_Prepared = false;
    bool m_OpenFailed = false;
    std::string m_Path;
    FILE* m_File = nullptr;
    uint64_t m_ContentLength = 0;
    uint64_t m_Written = 0;
};

// A file download with a client of its own that remembers the answer's ETag.
class WebFileDownloader : public RestFileDownloader
{
public:
    explicit WebFileDownloader(std::unique_ptr<RestClient> client);
    RestClient& Client() { return *m_Client; }
    // After the end of the transfer: the ETag and whether the file changed.
    void TakeETag();
    const std::string& ETag() const { return m_ETag; }
    bool Changed() const { return m_Changed; }
    std::string fileName;
    std::string body;

private:
    std::unique_ptr<RestClient> m_Client;
    std::string m_ETag;
    bool m_Changed = false;
};

class IDispatcherServiceListener
{
public:
    virtual ~IDispatcherServiceListener() = default;
    virtual void OnConfigDownloaded(const std::string& fileName, const std::string& etag, bool changed, uint32_t code) = 0;
    virtual void OnFileRead(const std::string& fileName, const std::string& content, bool read) = 0;
    virtual bool OnDispatcherIdle() { return false; }
    virtual void OnDataBlockSending(const std::string&, const std::string&, uint32_t) {}
    virtual void OnDataBlockResponse(const std::string&, const std::string&, uint32_t, uint32_t) {}
    virtual void OnContainerReady(const std::string&, const EventTexts&, const std::vector<uint32_t>&) {}
};

class DispatcherService : public IRestDownloaderListener, public IDataDispatcherListener
{
public:
    enum Kind : uint32_t
    {
        kUnknownType = 0,
        kAnalytics = 1,
        kEditor = 2,
    };
    enum FolderFlags : uint32_t
    {
        kClearArchive = 1,
        kClearRoot = 2,
    };
    typedef std::function<std::unique_ptr<RestClient>()> ClientFactory;

    // `base`: the persistent data folder; the clients come from the factory.
    DispatcherService(std::string base, ClientFactory clients);
    ~DispatcherService() override;

    void SetListener(IDispatcherServiceListener* listener) { m_Listener = listener; }
    void SetKind(uint32_t kind);
    bool Start(const std::string& serviceId, uint32_t folderFlags);
    bool Stop();
    bool IsRunning() const { return m_Running.load() != 0; }
    const std::string& RootFolder() const { return m_Root; }
    const std::string& ArchiveFolder() const { return m_Archive; }

    bool StartProducer(const std::string& sessionHeader, uint32_t maxEvents, uint32_t maxSeconds);
    void PauseProducer() { m_Producer.Pause(); }
    void StopProducer() { m_Producer.Stop(); }
    bool Enqueue(DispatchEventData* event) { return m_Producer.Enqueue(event); }
    void CloseCurrentContainer();
    DataProducer& Producer() { return m_Producer; }

    bool StartDispatcher(const DispatcherConfig& config, const HeaderList& extraHeaders);
    bool FinishDispatcher() { return m_Dispatcher.Finish(); }
    void RestartRetryWait();
    // Main thread, every frame.
    void Update();

    bool StartConfigDownload(const std::string& fileName, const std::string& url, const HeaderList& headers, const std::string& body);
    bool WriteFile(const std::string& fileName, const std::string& data);
    bool ReadFile(const std::string& fileName, std::string& out);
    bool ReadFileAsync(const std::string& fileName);
    void WriteStatistics(AnalyticsJSONValue& object, AnalyticsJSON& writer);
    // Runs every job scheduled so far (tests, and the core before it reads results).
    void Drain() { m_Scheduler.Drain(); }

    void OnDownloadFinished(RestDownloader* downloader) override;
    bool OnDispatcherIdle() override { return m_Listener != nullptr && m_Listener->OnDispatcherIdle(); }
    void OnDataBlockSending(const std::string& body, const std::string& url, uint32_t count) override;
    void OnDataBlockResponse(const std::string& body, const std::string& url, uint32_t count, uint32_t code) override;
    void OnContainerReady(const std::string& header, const EventTexts& events, const std::vector<uint32_t>& flags) override;

private:
    std::string m_Base;
    ClientFactory m_Clients;
    uint32_t m_Kind = kUnknownType;
    std::string m_ServiceId;
    std::string m_KindName = "UnknownType";
    std::string m_Root;
    std::string m_Archive;
    DispatcherConfig m_Config;
    CloudJobScheduler m_Scheduler;
    DataProducer m_Producer;
    DataDispatcher m_Dispatcher;
    std::unique_ptr<RestClient> m_DispatchClient;
    std::vector<char> m_Buffer;
    std::atomic<uint32_t> m_Running {0};
    std::atomic<uint32_t> m_ConfigResponse {0};
    uint64_t m_ConfigStartMs = 0;
    std::atomic<uint64_t> m_ConfigTimeMs {0};
    // The download in use: replaced on the calling thread, its end told on the transfer's.
    std::mutex m_DownloadLock;
    std::unique_ptr<WebFileDownloader> m_Download;
    IDispatcherServiceListener* m_Listener = nullptr;
};
}

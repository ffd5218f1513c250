/*
 * Runs the event pipeline and a configuration download for one service folder. Start builds the
 * folder and links the chain: the producer reports containers to the dispatcher, the dispatcher
 * reports blocks to this object, and this object relays them to the outer listener. Start comes
 * before the other calls, since most of them test m_Running; Update then drives the time limits,
 * and Stop takes the chain apart in order. A configuration is streamed into a side file, which
 * takes the stored file's name only after a good answer. m_DownloadLock guards the download
 * object, which the caller and the finish callback both reach.
 */
#include "Modules/SedgeAnalytics/DispatcherService.h"

#include "Modules/SedgeAnalytics/AnalyticsConfig.h"

#include <chrono>
#include <cstdio>
#include <filesystem>

namespace SedgeEngine::Analytics
{
namespace fs = std::filesystem;

namespace
{
constexpr size_t kReadBufferSize = 2048;
// What ReadFile takes at most: the service's own small files.
constexpr uint64_t kMaxReadBytes = 16 * 1024 * 1024;
// Indexed by the kind value, so the order has to match the kind enumeration.
const char* const kKindNames[] = {"UnknownType", "Analytics", "Editor"};

// Taken from the steady clock, so a change of the system time can't distort a measured duration;
// the value means nothing as a date.
uint64_t NowMilliseconds()
{
    return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
}

std::string DownloadPath(const std::string& path)
{
    return path + ".download";
}
}

// ---- File sinks ---------------------------------------------------------------

bool RestFileDownloader::PrepareFile(const std::string& path)
{
    CloseFile();
    m_Written = 0;
    m_OpenFailed = false;
    m_Path = path;
    std::error_code error;
    // The error is not examined here: if the folder is missing, the fopen below fails and reports
    // it.
    fs::create_directories(fs::path(path).parent_path(), error);
    // Opening for writing proves the path usable before a request is made, and empties what an
    // earlier download left. The handle is closed again and OnData reopens the file at the first
    // bytes, so an answer without a body leaves it empty and m_Written at 0.
    FILE* file = std::fopen(path.c_str(), "wb");
    m_Prepared = file != nullptr;
    if (file != nullptr)
        std::fclose(file);
    return m_Prepared;
}

size_t RestFileDownloader::OnData(const void* data, size_t size)
{
    if (m_OpenFailed || !m_Prepared)
        return 0;
    if (m_File == nullptr)
    {
        m_File = std::fopen(m_Path.c_str(), "wb");
        if (m_File == nullptr)
        {
            // Remembered so that a later chunk can't open the file successfully and start it in
            // the middle of the body.
            m_OpenFailed = true;
            return 0;
        }
    }
    const size_t written = std::fwrite(data, 1, size, m_File);
    m_Written += written;
    return written;
}

void RestFileDownloader::CloseFile()
{
    if (m_File != nullptr)
        std::fclose(m_File);
    m_File = nullptr;
}

// Closing comes first: it writes out the buffered bytes and frees the handle before the base class
// goes on with the finished transfer.
void RestFileDownloader::OnComplete()
{
    CloseFile();
    RestDownloader::OnComplete();
}

void RestFileDownloader::OnAbort()
{
    CloseFile();
    RestDownloader::OnAbort();
}

WebFileDownloader::WebFileDownloader(std::unique_ptr<RestClient> client) : m_Client(std::move(client))
{
    // The client keeps a plain pointer back to this object, so the object must stay at one
    // address; its owner holds it by unique_ptr and moves only that pointer.
    m_Client->SetDownloader(this);
}

void WebFileDownloader::TakeETag()
{
    // Without an If-None-Match request header the answer counts as changed. With one, the tags
    // decide: sent "v1" and answered "v1" is unchanged, answered "v2" is changed.
    m_Changed = true;
    std::string etag;
    if (m_Client->GetResponseHeader("ETag", etag))
        m_ETag = etag;
    if (const std::string* sent = m_Client->GetRequestHeader("If-None-Match"))
        m_Changed = *sent != m_ETag;
}

// ---- The service --------------------------------------------------------------

DispatcherService::DispatcherService(std::string base, ClientFactory clients) : m_Base(std::move(base)), m_Clients(std::move(clients)) {}

DispatcherService::~DispatcherService()
{
    Stop();
}

// Takes effect on the folder at the next Start, which builds the path from m_KindName. A kind
// above kEditor gets the kUnknownType name, while m_Kind keeps the number as given.
void DispatcherService::SetKind(uint32_t kind)
{
    m_Kind = kind;
    m_KindName = kKindNames[kind <= kEditor ? kind : kUnknownType];
}

bool DispatcherService::Start(const std::string& serviceId, uint32_t folderFlags)
{
    if (m_Running.load() != 0 || !m_Clients)
        return false;
    m_ServiceId = serviceId;
    const std::string base = m_Base.empty() ? fs::temp_directory_path().string() : m_Base;
    // With id "abc" and the kind name "Editor" the root is base/Sedge/abc/Editor, and the
    // containers lie in its ArchivedEvents folder. Clearing the root therefore drops the archive
    // too, while clearing the archive keeps the other stored files.
    m_Root = base + "/Sedge/" + serviceId + "/" + m_KindName;
    m_Archive = m_Root + "/ArchivedEvents";
    std::error_code error;
    if ((folderFlags & kClearRoot) != 0)
        fs::remove_all(m_Root, error);
    if ((folderFlags & kClearArchive) != 0)
        fs::remove_all(m_Archive, error);
    fs::create_directories(m_Archive, error);
    if (!m_Scheduler.IsCreated())
        m_Scheduler.Create();
    m_Buffer.assign(kReadBufferSize, 0);
    m_DispatchClient = m_Clients();
    m_Producer.Init(m_Archive, &m_Scheduler);
    // The dispatcher gets plain pointers to the buffer and the client, so neither may be resized
    // or replaced until it has stopped.
    m_Dispatcher.Init(m_Archive, m_Buffer.data(), m_Buffer.size(), &m_Scheduler, m_DispatchClient.get());
    m_Dispatcher.SetListener(this);
    m_Producer.SetListener(&m_Dispatcher);
    // Set last, so calls that test the flag are refused until the chain is linked.
    m_Running = 1;
    return true;
}

bool DispatcherService::Stop()
{
    // The exchange lets one caller do the teardown; a second call, such as the destructor's after
    // an explicit Stop, returns false at once.
    if (m_Running.exchange(0) == 0)
        return false;
    // The close check runs before the dispatcher's last steps: one worker, first in, first out.
    m_Producer.Shutdown();
    m_Dispatcher.Stop();
    m_Scheduler.Shutdown();
    std::unique_ptr<WebFileDownloader> download;
    {
        std::lock_guard<std::mutex> lock(m_DownloadLock);
        // Moved out under the lock but aborted outside it: a finish reported during the abort
        // would want the same mutex, which one thread can't lock twice.
        download = std::move(m_Download);
    }
    if (download)
        download->Client().Abort();
    // Released only after the dispatcher and the scheduler have stopped, because steps still
    // running would use the client and the buffer.
    m_DispatchClient.reset();
    std::vector<char>().swap(m_Buffer);
    return true;
}

bool DispatcherService::StartProducer(const std::string& sessionHeader, uint32_t maxEvents, uint32_t maxSeconds)
{
    return m_Running.load() != 0 && m_Producer.Start(sessionHeader, maxEvents, maxSeconds);
}

void DispatcherService::CloseCurrentContainer()
{
    if (m_Running.load() != 0)
        m_Producer.CloseCurrent();
}

bool DispatcherService::StartDispatcher(const DispatcherConfig& config, const HeaderList& extraHeaders)
{
    // Events go only to endpoints the settings may name.
    for (const std::string* url : {&config.eventsUrl, &config.newEventsUrl})
        if (!url->empty() && !IsAllowedEndpoint(*url, std::string()))
            return false;
    // Copied into a member because the dispatcher keeps a pointer to the configuration, and the
    // caller's object may be gone by then.
    m_Config = config;
    return m_Dispatcher.Start(&m_Config, extraHeaders);
}

void DispatcherService::RestartRetryWait()
{
    m_Dispatcher.RestartRetryWait();
}

void DispatcherService::Update()
{
    if (m_Running.load() == 0)
        return;
    m_Producer.UpdateTimer();
    m_Dispatcher.UpdateWait();
}

// True means only that the request was started; its outcome comes later through
// OnConfigDownloaded. An empty body sends a GET, any other a POST.
bool DispatcherService::StartConfigDownload(const std::string& fileName, const std::string& url, const HeaderList& headers,
    const std::string& body)
{
    if (m_Running.load() == 0 || !IsAllowedEndpoint(url, std::string()))
        return false;
    std::unique_ptr<WebFileDownloader> previous;
    {
        std::lock_guard<std::mutex> lock(m_DownloadLock);
        previous = std::move(m_Download);
    }
    // Aborted once it is no longer the download in use: only the new one reports.
    if (previous)
        previous->Client().Abort();
    previous.reset();
    auto download = std::make_unique<WebFileDownloader>(m_Clients());
    download->fileName = fileName;
    download->body = body;
    download->SetListener(this);
    // Into a file beside: an answer without a body (304) or a failed one leaves the stored configuration as it was.
    if (!download->PrepareFile(DownloadPath(m_Root + "/" + fileName)))
        return false;
    RestClient& client = download->Client();
    client.SetUrl(url);
    for (const auto& [name, value] : headers)
        client.SetRequestHeader(name, value);
    m_ConfigStartMs = NowMilliseconds();
    // Refers to the copy inside the download, not to the caller's string. It stays valid after the
    // move below, since moving a unique_ptr leaves the object where it is.
    const std::string& text = download->body;
    if (!text.empty())
        client.SetPostData(text.data(), text.size());
    {
        std::lock_guard<std::mutex> lock(m_DownloadLock);
        // Has to be in place before the request starts: OnDownloadFinished ignores a downloader
        // that is not the one in m_Download, so a quick answer would be lost.
        m_Download = std::move(download);
    }
    return (text.empty() ? client.Get() : client.Post()) == 0;
}

void DispatcherService::OnDownloadFinished(RestDownloader* downloader)
{
    std::string fileName, etag;
    bool changed = false;
    uint32_t code = 0;
    {
        std::lock_guard<std::mutex> lock(m_DownloadLock);
        if (m_Running.load() == 0 || !m_Download || downloader != m_Download.get())
            return;
        WebFileDownloader& download = *m_Download;
        m_ConfigTimeMs = NowMilliseconds() - m_ConfigStartMs;
        code = download.Client().GetResponseCode();
        m_ConfigResponse = code;
        download.TakeETag();
        // A 200 with 512 bytes is stored. A 304, a 200 without a body or a failed transfer is not,
        // and its side file is removed.
        const bool stored = !download.IsFailed() && code >= 200 && code <= 299 && download.BytesWritten() != 0;
        const std::string path = m_Root + "/" + download.fileName;
        std::error_code error;
        if (stored)
            fs::rename(DownloadPath(path), path, error);
        else
            fs::remove(DownloadPath(path), error);
        fileName = download.fileName;
        etag = download.ETag();
        // Both conditions count: a 200 that repeats the sent tag is stored yet reported as
        // unchanged, and a new tag on an answer that was not stored is unchanged too.
        changed = download.Changed() && stored;
    }
    // Called with the lock released, on values copied out above; StartConfigDownload and Stop take
    // the same mutex, so a handler calling either under it would deadlock.
    if (m_Listener != nullptr)
        m_Listener->OnConfigDownloaded(fileName, etag, changed, code);
}

// Refuses a name with two dots in a row anywhere, so "a..b" fails as well as "../a". Missing
// folders below the root are created.
bool DispatcherService::WriteFile(const std::string& fileName, const std::string& data)
{
    if (m_Running.load() == 0 || fileName.find("..") != std::string::npos)
        return false;
    const std::string path = m_Root + "/" + fileName;
    std::error_code error;
    fs::create_directories(fs::path(path).parent_path(), error);
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    const bool written = std::fwrite(data.data(), 1, data.size(), file) == data.size();
    // The result of fclose counts too, because buffered bytes may reach the disk only then and
    // fail there.
    return std::fclose(file) == 0 && written;
}

// Fills out only when the whole file was read; otherwise it keeps its old content. An empty file
// counts as a failure, and exactly 16,777,216 bytes is still accepted.
bool DispatcherService::ReadFile(const std::string& fileName, std::string& out)
{
    if (m_Running.load() == 0 || fileName.find("..") != std::string::npos)
        return false;
    const std::string path = m_Root + "/" + fileName;
    std::error_code error;
    const uint64_t size = fs::file_size(path, error);
    if (error || size == 0 || size > kMaxReadBytes)
        return false;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return false;
    std::string text(size, '\0');
    const bool read = std::fread(text.data(), 1, text.size(), file) == text.size();
    std::fclose(file);
    if (read)
        out = std::move(text);
    return read;
}

// False means nothing was queued and OnFileRead won't come. After true, a refused name or a failed
// read is still reported, with read set to false.
bool DispatcherService::ReadFileAsync(const std::string& fileName)
{
    if (m_Running.load() == 0)
        return false;
    return m_Scheduler.Schedule([this, fileName] {
        // Tested again because Stop may have run between the queuing and this job; the listener
        // then hears nothing.
        if (m_Running.load() == 0)
            return;
        std::string content;
        const bool read = ReadFile(fileName, content);
        if (m_Listener != nullptr)
            m_Listener->OnFileRead(fileName, content, read);
    });
}

void DispatcherService::OnDataBlockSending(const std::string& body, const std::string& url, uint32_t count)
{
    if (m_Listener != nullptr)
        m_Listener->OnDataBlockSending(body, url, count);
}

void DispatcherService::OnDataBlockResponse(const std::string& body, const std::string& url, uint32_t count, uint32_t code)
{
    if (m_Listener != nullptr)
        m_Listener->OnDataBlockResponse(body, url, count, code);
}

void DispatcherService::OnContainerReady(const std::string& header, const EventTexts& events, const std::vector<uint32_t>& flags)
{
    if (m_Listener != nullptr)
        m_Listener->OnContainerReady(header, events, flags);
}

// The configuration figures are atomics, read without m_DownloadLock, and stay at the last
// finished download while a new one runs. The producer and the dispatcher add their members to the
// same object.
void DispatcherService::WriteStatistics(AnalyticsJSONValue& object, AnalyticsJSON& writer)
{
    auto& a = writer.GetAllocator();
    object.AddMember("config_response", m_ConfigResponse.load(), a);
    object.AddMember("config_time_in_ms", AnalyticsJSONValue(uint64_t(m_ConfigTimeMs.load())), a);
    m_Producer.WriteStatistics(object, writer);
    m_Dispatcher.WriteStatistics(object, writer);
}
}

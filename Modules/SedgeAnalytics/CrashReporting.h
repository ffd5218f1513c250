#pragma once
// Crash reports of the cloud services: script exceptions that reach the log
// (with the recent log lines) and the previous run's native crash, as JSON
// posted to the crash-report endpoint. Repeats of one exception are counted
// and sent at the next flush.
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Modules/SedgeAnalytics/AnalyticsPlatform.h"
#include "Modules/SedgeAnalytics/RestClient.h"
#include "Runtime/Utilities/CrashReportStacks.h"

namespace SedgeEngine::Analytics
{
class AnalyticsSessionService;
class ConnectSettingsRecords;

constexpr size_t kCrashMessageChars = 1024;
constexpr size_t kCrashStackChars = 65535;
constexpr size_t kCrashMaxThreads = 1024;
constexpr size_t kCrashMaxFrames = 2048;
constexpr uint32_t kCrashMaxLogBuffer = 50;

struct CrashReportLogEntry
{
    CrashReportLogEntry() = default;
    CrashReportLogEntry(const std::string& text, uint64_t ts, uint32_t frame, int16_t type);
    std::string message;
    uint64_t ts = 0;
    uint32_t frame = 0;
    int16_t type = 0;
};

// The recent log lines: a ring of at most 50.
class CrashReportLogBuffer
{
public:
    CrashReportLogBuffer() : m_Entries(10) {}
    void Append(const CrashReportLogEntry& entry);
    void Resize(uint32_t size);
    // Oldest first.
    std::vector<CrashReportLogEntry> Ordered() const;
    uint32_t Size() const { return uint32_t(m_Entries.size()); }
    bool Wrapped() const { return m_Wrapped; }
    int32_t Position() const { return m_Position; }

private:
    bool m_Wrapped = false;
    int32_t m_Position = 0;
    std::vector<CrashReportLogEntry> m_Entries;
};

// The report's threads are the crash reporter's (Runtime/Utilities/CrashReportStacks.h).
using ::CrashReportFrame;
using ::CrashReportThread;
// False, and nothing added, once the thread holds the most frames a report sends.
bool AddFrame(CrashReportThread& thread, const CrashReportFrame& frame);

// A script exception; message and stack trace are cut when they are stored.
struct CrashReportException
{
    std::string type;
    std::string message;
    std::string stackTrace;
};

// The previous run's native crash, as the platform layer captured it.
struct CrashReportNativeCrash
{
    std::string signalName;
    std::string signalCode;
    uint64_t signalAddress = 0;
    uint64_t signalPc = 0;
    std::vector<CrashReportThread> threads;
};

struct CrashReport
{
    // The common fields, in report order (filled before each upload).
    std::vector<std::pair<std::string, std::string>> common;
    std::string clientReportId;
    uint32_t counter = 1;
    bool hasManagedException = false;
    CrashReportException exception;
    bool hasNativeCrash = false;
    CrashReportNativeCrash nativeCrash;
    std::vector<CrashReportLogEntry> logs;
    std::vector<std::pair<std::string, std::string>> metadata;

    void SetException(const std::string& type, const std::string& message, const std::string& stack);
    bool AddThread(const CrashReportThread& thread);
    std::string ToJson() const;
};

// 128-bit key of an exception: its type (or its message when the type is
// empty) followed by its stack trace.
std::pair<uint64_t, uint64_t> CrashReportKey(const std::string& type, const std::string& message, const std::string& stack);

class CrashReporter
{
public:
    // (url, JSON body): posts the report; the answer is not read.
    typedef std::function<void(const std::string&, const std::string&)> Uploader;
    // Fills the previous run's native report; false when there is none.
    typedef std::function<bool(CrashReport&)> PendingReport;

    CrashReporter(AnalyticsPlatform& platform, AnalyticsSessionService* session, Uploader upload, PendingReport pending);

    void Configure(const ConnectSettingsRecords* settings);
    // False (with the message) above 50; the ring then keeps its size.
    bool SetLogBufferSize(uint32_t size, std::string* error);
    // Any thread. Log type 4 is an exception: `type` and `stack` are its further texts.
    void OnLogEntry(const std::string& message, const std::string& type, const std::string& stack, int32_t logType, uint32_t frame);
    uint32_t FlushRepeats();
    // Text that never reaches a report (tokens, passwords): masked with '*'.
    void AddSecret(const std::string& secret);

    bool IsStarted();
    const std::string& UploadUrl() const { return m_UploadUrl; }
    uint32_t GetLogBufferSize();

private:
    // The previous run's native crash, once, at the first configuration that starts reporting.
    void SendPendingNativeReport();
    void Fill(CrashReport& report, bool withContext);
    void Upload(const CrashReport& report);
    std::string Masked(std::string text) const;

    AnalyticsPlatform& m_Platform;
    AnalyticsSessionService* m_Session;
    Uploader m_Upload;
    PendingReport m_Pending;
    std::recursive_mutex m_Lock;
    bool m_Started = false;
    bool m_Enabled = false;
    bool m_Off = false;
    std::string m_UploadUrl;
    std::string m_UserId;
    uint64_t m_SessionId = 0;
    std::map<std::pair<uint64_t, uint64_t>, CrashReport> m_Stored;
    CrashReportLogBuffer m_Ring;
    std::map<std::string, std::string> m_Metadata;
    std::vector<std::string> m_Secrets;
};

// Posts that nobody waits for (crash reports): each keeps its body and client
// until its transfer ends; those still running at the end are given a moment, then aborted.
class RestUploads
{
public:
    typedef std::function<std::unique_ptr<RestClient>()> ClientFactory;
    explicit RestUploads(ClientFactory clients) : m_Clients(std::move(clients)) {}
    ~RestUploads();
    bool Post(const std::string& url, const std::string& body, const std::string& contentType);
    size_t Running();

private:
    struct Upload
    {
        std::string body;
        RestDownloader sink;
        std::unique_ptr<RestClient> client;
    };
    void Reap();

    ClientFactory m_Clients;
    std::mutex m_Lock;
    std::list<std::unique_ptr<Upload>> m_Uploads;
};
}

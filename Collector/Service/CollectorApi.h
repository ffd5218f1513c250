#pragma once
// The collector's endpoints: the configuration (the text of the file it was
// given, with an ETag), the two event forms (data blocks stored once by their
// id, malformed or oversized blocks refused with 400 or 413) and crash reports.
// Each source address has its rate of requests and of body bytes (past it: 429
// with Retry-After); a body the store has no room for is refused with 507, and
// old rows are pruned as it runs. One log line per request: method, path,
// outcome, size; never a body.
#include <atomic>
#include <cstdint>
#include <string>

#include "Backend/Service/ServiceHttp.h"
#include "Collector/Service/CollectorStore.h"
#include "Network/ServiceGuard/ServiceGuard.h"

namespace Collector::Service
{
using Backend::Service::HttpRequest;
using Backend::Service::ServiceAnswer;
using Backend::Service::ServiceLog;

inline constexpr char kConfigPath[] = "/config";
inline constexpr char kEventsPath[] = "/events";
inline constexpr char kNewEventsPath[] = "/new-events";
inline constexpr char kCrashPath[] = "/crash";
inline constexpr size_t kMaxConfigBytes = 1024 * 1024;
inline constexpr size_t kMaxCrashReportBytes = 256 * 1024;
inline constexpr size_t kMaxCrashReportDepth = 64;

struct CollectorConfig
{
    // The configuration answer is this file's text, read at each request.
    std::string configFile;
    // Per source address: requests, and body bytes, a second (bursts of five seconds' worth); 0: no limit.
    double requestsPerSecond = 20;
    double bodyBytesPerSecond = 256 * 1024;
    // How often the store's old rows are pruned.
    int64_t pruneEverySeconds = 3600;
};

// "/api/v2/projects/<project>/reports": the crash reports' endpoint of one project.
bool IsProjectReportsPath(const std::string& path);

// The block id the engine sends: the body's 128-bit hash as 32 lowercase hex digits.
std::string BlockId(const std::string& body);

class CollectorApi : public Backend::Service::RequestHandler
{
public:
    CollectorApi(CollectorStore& store, CollectorConfig config, ServiceLog log);

    ServiceAnswer Handle(const HttpRequest& request) override;
    std::string RefusalBody(int status) override;

    uint64_t Handled() const { return m_Handled.load(); }

private:
    ServiceAnswer Configuration(const HttpRequest& request);
    ServiceAnswer Events(const HttpRequest& request, BlockForm form, size_t& events);
    ServiceAnswer Crash(const HttpRequest& request);

    CollectorStore& m_Store;
    CollectorConfig m_Config;
    ServiceGuard::Guard m_Guard;
    std::atomic<int64_t> m_NextPrune{0};
    ServiceLog m_Log;
    std::atomic<uint64_t> m_Handled{0};
};
}

#pragma once
// The collector's endpoints: the configuration (the text of the file it was
// given, with an ETag), the two event forms (data blocks stored once by their
// id, malformed or oversized blocks refused with 400 or 413) and crash reports.
// One log line per request: method, path, outcome, size; never a body.
#include <atomic>
#include <cstdint>
#include <string>

#include "Backend/Service/ServiceHttp.h"
#include "Collector/Service/CollectorStore.h"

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

struct CollectorConfig
{
    // The configuration answer is this file's text, read at each request.
    std::string configFile;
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
    ServiceLog m_Log;
    std::atomic<uint64_t> m_Handled{0};
};
}

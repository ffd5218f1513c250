/*
 * Turns one HTTP request into one answer, backed by a store and a per-source rate guard. Handle is
 * the way in: it prunes the store when due, asks the guard, picks an endpoint by path and method,
 * then records and logs the outcome. Configuration serves a file under a content tag, while Events
 * and Crash check a body before the store sees it. Both the tag and the block ids come from
 * BlockId, so changing that hash changes what clients must send and what they have cached.
 */
#include "Collector/Service/CollectorApi.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <cstring>
#include <fstream>

#include "Runtime/Utilities/SpookyHash.h"

namespace Collector::Service
{
namespace
{
// An empty message gives the body "{}", which serves both a plain success and a bare 405.
ServiceAnswer Answer(int status, const std::string& message)
{
    ServiceAnswer answer;
    answer.status = status;
    answer.body = message.empty() ? "{}" : "{\"error\":\"" + message + "\"}";
    return answer;
}

// Each burst is five seconds' worth of its rate: 10 requests per second allow a burst of 50. A
// rate of 0 keeps its burst at 0 too.
ServiceGuard::GuardLimits SourceLimits(const CollectorConfig& config)
{
    ServiceGuard::GuardLimits limits;
    limits.requestsPerSecond = config.requestsPerSecond;
    limits.requestBurst = config.requestsPerSecond * 5;
    limits.bytesPerSecond = config.bodyBytesPerSecond;
    limits.byteBurst = config.bodyBytesPerSecond * 5;
    return limits;
}

// Retry-After is in whole seconds, so the wait is rounded up and is at least 1: 1500 ms gives 2,
// and 0 ms gives 1. Rounding down would invite clients back too early.
ServiceAnswer TooMany(int64_t retryMs)
{
    ServiceAnswer answer = Answer(429, "too many requests from this address");
    answer.headers.emplace_back("Retry-After", std::to_string(std::max<int64_t>(1, (retryMs + 999) / 1000)));
    return answer;
}

// The file's text, at most `limit` bytes; false when it cannot be read or is longer.
bool ReadBounded(const std::string& path, size_t limit, std::string& text)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    // One byte more than the limit is asked for, so a file that is too long shows itself without
    // being read whole. A file of exactly `limit` bytes still passes.
    text.assign(limit + 1, '\0');
    in.read(text.data(), std::streamsize(limit + 1));
    text.resize(size_t(in.gcount()));
    return text.size() <= limit;
}
}

// The 128-bit hash as 32 lowercase hex digits, bytes in memory order and the high half of each
// first: 0xa7 becomes "a7".
std::string BlockId(const std::string& body)
{
    uint64_t halves[2] = {0, 0};
    SpookyHash128(body.data(), body.size(), &halves[0], &halves[1]);
    unsigned char bytes[16];
    std::memcpy(bytes, halves, sizeof(bytes));
    std::string id;
    for (const unsigned char b : bytes)
    {
        id += "0123456789abcdef"[b >> 4];
        id += "0123456789abcdef"[b & 15];
    }
    return id;
}

// The guard's limits come from m_Config because the parameter has been moved from by then. Members
// initialise in declaration order, so m_Config must stay declared before m_Guard.
CollectorApi::CollectorApi(CollectorStore& store, CollectorConfig config, ServiceLog log)
    : m_Store(store), m_Config(std::move(config)), m_Guard(SourceLimits(m_Config)), m_Log(std::move(log))
{
}

std::string CollectorApi::RefusalBody(int status)
{
    return Answer(status, Backend::Service::StatusText(status)).body;
}

bool IsProjectReportsPath(const std::string& path)
{
    static const std::string head = "/api/v2/projects/";
    static const std::string tail = "/reports";
    // The length test comes first: it keeps head and tail from sharing a slash, as in
    // "/api/v2/projects/reports", and refuses an empty project name.
    if (path.size() <= head.size() + tail.size() || path.compare(0, head.size(), head) != 0 ||
        path.compare(path.size() - tail.size(), tail.size(), tail) != 0)
        return false;
    const std::string project = path.substr(head.size(), path.size() - head.size() - tail.size());
    return project.find('/') == std::string::npos;
}

ServiceAnswer CollectorApi::Handle(const HttpRequest& request)
{
    ++m_Handled;
    // The query is never matched nor logged: it may carry what a log must not show.
    const std::string path = request.path.substr(0, request.path.find('?'));
    std::string kind;
    size_t events = 0;
    ServiceAnswer answer;
    const int64_t now = int64_t(std::time(nullptr));
    // The exchange lets a single caller claim a due prune when several requests arrive together;
    // the others find the time already moved on.
    if (int64_t due = m_NextPrune.load(); now >= due && m_NextPrune.compare_exchange_strong(due, now + m_Config.pruneEverySeconds))
        m_Store.Prune(now);
    // A request from inside the process names no peer; every other is its source's.
    ServiceGuard::Source source;
    const bool fromPeer = ServiceGuard::Source::FromText(request.peer, source);
    int64_t retryMs = 0;
    // The byte allowance is asked only once the request itself is allowed, and a refusal by either
    // skips the endpoints altogether.
    if (fromPeer && (m_Guard.AllowRequest(source, &retryMs) != ServiceGuard::Refusal::None ||
                     m_Guard.AllowBytes(source, request.body.size(), &retryMs) != ServiceGuard::Refusal::None))
    {
        answer = TooMany(retryMs);
        kind = "refused";
    }
    else if (path == kConfigPath)
    {
        kind = "config";
        answer = request.method == "GET" || request.method == "POST" ? Configuration(request) : Answer(405, "");
    }
    else if (path == kEventsPath || path == kNewEventsPath)
    {
        kind = "events";
        answer = request.method == "POST" ? Events(request, path == kEventsPath ? BlockForm::Legacy : BlockForm::Lines, events)
                                          : Answer(405, "");
    }
    else if (path == kCrashPath || IsProjectReportsPath(path))
    {
        kind = "crash";
        answer = request.method == "POST" ? Crash(request) : Answer(405, "");
    }
    else
        answer = Answer(404, "no such endpoint");
    // What a source past its rate sends leaves no row.
    if (!kind.empty() && answer.status != 429)
        m_Store.RecordRequest({kind, answer.status, int64_t(request.body.size())});
    // The guard hears of a completion only for answers below 400, which includes a 304.
    if (fromPeer && answer.status < 400)
        m_Guard.Completed(source);
    if (m_Log)
    {
        std::string line = request.method + " " + (kind.empty() ? std::string("(unknown path)") : path) + " " +
            std::to_string(answer.status) + " " + std::to_string(request.body.size()) + " bytes";
        if (events != 0)
            line += ", " + std::to_string(events) + " events";
        m_Log(line);
    }
    return answer;
}

ServiceAnswer CollectorApi::Configuration(const HttpRequest& request)
{
    std::string text;
    if (m_Config.configFile.empty() || !ReadBounded(m_Config.configFile, kMaxConfigBytes, text))
        return Answer(503, "no configuration");
    const std::string etag = "\"" + BlockId(text) + "\"";
    const std::string* match = request.Header("If-None-Match");
    ServiceAnswer answer;
    answer.headers.emplace_back("ETag", etag);
    // The tags must match exactly, quotes included; a list of tags or a weak tag gets the full
    // text.
    if (match != nullptr && *match == etag)
    {
        answer.status = 304;
        return answer;
    }
    answer.body = std::move(text);
    return answer;
}

ServiceAnswer CollectorApi::Events(const HttpRequest& request, BlockForm form, size_t& events)
{
    // The id is taken over the raw body before it is parsed. A request without the header is
    // accepted, and the block is stored under the computed id.
    const std::string id = BlockId(request.body);
    // The id is the body's own hash: a block damaged on the way does not match it.
    if (const std::string* sent = request.Header("data_block_id"); sent != nullptr && *sent != id)
        return Answer(400, "the block id does not match its body");
    DataBlockContents contents;
    std::string why;
    bool tooLarge = false;
    if (!ReadDataBlock(request.body, form, contents, why, tooLarge))
        return Answer(tooLarge ? 413 : 400, why);
    const StoreResult stored = m_Store.StoreBlock(id, contents);
    if (stored == StoreResult::Failed)
        return Answer(503, "store unavailable");
    if (stored == StoreResult::Full)
        return Answer(507, "the store is full");
    // The count is set only for a newly stored block. Other results that are neither Failed nor
    // Full still answer 200, but the log line then names no events.
    if (stored == StoreResult::Stored)
        events = contents.events.size();
    return Answer(200, "");
}

ServiceAnswer CollectorApi::Crash(const HttpRequest& request)
{
    // Size is checked before the JSON is walked, so an oversized report costs no parsing.
    if (request.body.size() > kMaxCrashReportBytes)
        return Answer(413, "the report is too large");
    if (!IsJsonObjectWithin(request.body, kMaxCrashReportDepth))
        return Answer(400, "a report is a JSON object");
    switch (m_Store.StoreCrashReport(request.body))
    {
        case StoreResult::Full: return Answer(507, "the store is full");
        case StoreResult::Failed: return Answer(503, "store unavailable");
        default: return Answer(200, "");
    }
}
}

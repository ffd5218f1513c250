// The backend service's operations on bodies up to its body limit: the input is
// a short recipe that expands into one request (an operation, a prefix, a unit
// repeated up to the body limit, a suffix; plain or gzip), so that nesting a
// million levels deep and arrays of hundreds of thousands of values are reached
// without inputs of a megabyte; a bit of its first byte sends it to the service beside
// a realtime service's records. Every request ends in an envelope; none ends the
// service, whatever its depth or width.
#include <cstdlib>
#include <memory>
#include <string>

#include <zlib.h>

#include "Backend/Service/ServiceApi.h"
#include "Fuzz/FuzzTarget.h"

namespace
{
using namespace Backend::Service;

struct Service
{
    ServiceStore store;
    RealtimeRecords records;
    // Alone, and beside a realtime service whose records it shares (its tickets and the
    // players it saw together decide).
    std::unique_ptr<ServiceApi> api, withRecords;
    std::string session;
};

Service& Started()
{
    static Service* s_Service = [] {
        auto* service = new Service();
        std::string error, id, other, message;
        if (!service->store.Open(":memory:", ServiceStore::HashCost::Minimum, error))
            std::abort();
        service->store.Register("fuzzer", "Fuzzer", "password-1", id, message);
        service->store.Register("rival", "Rival", "password-2", other, message);
        service->session = service->store.NewSession(id);
        ServiceConfig config;
        config.secretKey = "fuzz-secret";
        // One fuzzing process is one address: the rates would only slow it down.
        config.limits.addressPerSecond = 0;
        config.limits.accountPerSecond = 0;
        service->api = std::make_unique<ServiceApi>(service->store, config, nullptr);
        if (!service->records.Open(":memory:", error) || !service->records.SeenTogether("fuzz-room", id, other, service->store.Now()))
            std::abort();
        config.realtime = &service->records;
        service->withRecords = std::make_unique<ServiceApi>(service->store, config, nullptr);
        return service;
    }();
    return *s_Service;
}

const char* const kPaths[] = {
    "/Client/SignInWithPassword", "/Client/RegisterAccount", "/Client/SignInWithStoredId", "/Client/UpdateStats",
    "/Client/QueryStats",         "/Client/GetRanking",      "/Client/GetPlayerRanking",   "/Client/GetAccountInfo",
    "/Client/LinkStoredId",       "/Client/ReportMatchResult", "/Client/SignOut",          "/Server/Lookup",
    "/Client/GetRealtimeTicket",
};

// Gzip at the fastest level: the service reads any level alike, and megabytes at
// level 9 would take most of each input's time.
std::string QuickGzip(const std::string& data)
{
    z_stream stream{};
    if (deflateInit2(&stream, 1, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        std::abort();
    std::string out(deflateBound(&stream, static_cast<uLong>(data.size())) + 32, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    if (deflate(&stream, Z_FINISH) != Z_STREAM_END)
        std::abort();
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// Reads a piece: one length byte (its count of the bytes that follow), then the bytes.
std::string Piece(const uint8_t*& at, const uint8_t* end)
{
    if (at >= end)
        return {};
    const size_t wanted = *at;
    ++at;
    const size_t length = std::min(wanted, static_cast<size_t>(end - at));
    std::string piece(reinterpret_cast<const char*>(at), length);
    at += length;
    return piece;
}
} // namespace

SEDGE_FUZZ_INIT(BackendServiceBodies)
{
    Started();
}

// Byte 0: the operation (low 4 bits), gzip (bit 4), signed in (bit 5); bytes 1-3:
// the unit's repeat count (24 bits, bounded by the body limit); then the prefix,
// the unit and the suffix as length-prefixed pieces.
SEDGE_FUZZ_TARGET(BackendServiceBodies)
{
    if (size < 4)
        return 0;
    Service& service = Started();
    const uint8_t* at = data + 4;
    const uint8_t* end = data + size;
    const std::string prefix = Piece(at, end), unit = Piece(at, end), suffix = Piece(at, end);
    size_t repeats = size_t(data[1]) | size_t(data[2]) << 8 | size_t(data[3]) << 16;
    // Up to the limit the service reads: the plain body's, or the inflated one's.
    const size_t limit = (data[0] & 0x10) != 0 ? kMaxInflatedBytes : kMaxBodyBytes;
    if (!unit.empty())
        repeats = std::min(repeats, (limit - std::min(limit, prefix.size() + suffix.size())) / unit.size());
    std::string body;
    body.reserve(prefix.size() + unit.size() * (unit.empty() ? 0 : repeats) + suffix.size());
    body += prefix;
    for (size_t i = 0; !unit.empty() && i < repeats; ++i)
        body += unit;
    body += suffix;

    HttpRequest request;
    request.method = "POST";
    request.path = kPaths[(data[0] & 0x0F) % (sizeof(kPaths) / sizeof(kPaths[0]))];
    request.peer = "127.0.0.9";
    if ((data[0] & 0x10) != 0)
    {
        request.body = QuickGzip(body);
        request.headers.emplace_back("Content-Encoding", "gzip");
    }
    else
        request.body = std::move(body);
    if ((data[0] & 0x20) != 0)
        request.headers.emplace_back(kSessionKeyHeader, service.session);
    if (request.path.rfind("/Server/", 0) == 0)
        request.headers.emplace_back(kSecretKeyHeader, "fuzz-secret");
    const ServiceAnswer answer = ((data[0] & 0x40) != 0 ? service.withRecords : service.api)->Handle(request);
    if (answer.body.empty() || answer.body.front() != '{' || answer.body.back() != '}')
        std::abort();
    return 0;
}

SEDGE_FUZZ_SEEDS(BackendServiceBodies)
{
    auto recipe = [&](const char* name, uint8_t operation, size_t repeats, const std::string& prefix, const std::string& unit,
                      const std::string& suffix) {
        std::string bytes;
        bytes.push_back(static_cast<char>(operation));
        bytes.push_back(static_cast<char>(repeats & 0xFF));
        bytes.push_back(static_cast<char>((repeats >> 8) & 0xFF));
        bytes.push_back(static_cast<char>((repeats >> 16) & 0xFF));
        for (const std::string* piece : {&prefix, &unit, &suffix})
        {
            bytes.push_back(static_cast<char>(piece->size()));
            bytes += *piece;
        }
        write(name, bytes.data(), bytes.size());
    };
    const uint8_t signedIn = 0x20, gzip = 0x10, withRecords = 0x40;
    recipe("deep-arrays", 0, 1000000, "", "[", "");
    recipe("deep-objects", 0, 150000, "", "{\"a\":", "1");
    recipe("deep-gzip", 0 | gzip, 4000000, "", "[", "");
    recipe("wide-names", 4 | signedIn, 200000, "{\"names\":[", "\"rating\",", "\"rating\"]}");
    recipe("wide-statistics", 3 | signedIn, 30000, "{\"statistics\":[", "{\"name\":\"wins\",\"value\":1},", "{\"name\":\"wins\",\"value\":1}]}");
    recipe("sign-in", 0, 0, "{\"username\":\"fuzzer\",\"password\":\"password-1\",\"titleId\":\"SEDGE\"}", "", "");
    recipe("report", 9 | signedIn, 0, "{\"opponent\":\"rival\",\"outcome\":0}", "", "");
    recipe("report-abandoned", 9 | signedIn, 0, "{\"opponent\":\"rival\",\"abandoned\":true}", "", "");
    recipe("long-string", 1, 900000, "{\"username\":\"", "a", "\",\"password\":\"password-3\",\"titleId\":\"SEDGE\"}");
    recipe("link", 8 | signedIn, 0, "{\"storedId\":\"fuzz-device-1\",\"forceLink\":true,\"ownerSessionKey\":\"x\"}", "", "");
    // Beside the realtime service's records: a ticket, and a report of a room it saw.
    recipe("ticket", 12 | signedIn | withRecords, 0, "{}", "", "");
    recipe("report-in-room", 9 | signedIn | withRecords, 0, "{\"opponent\":\"rival\",\"outcome\":0,\"room\":\"fuzz-room\"}", "", "");
    recipe("ranking", 5 | signedIn, 0, "{\"maxCount\":100,\"startPosition\":0,\"statistic\":\"rating\"}", "", "");
    recipe("lookup", 11, 0, "{\"text\":\"fuzzer\"}", "", "");
}

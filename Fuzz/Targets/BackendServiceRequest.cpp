// The backend service's request reader on damaged bytes: whatever reads as a
// request runs through the operations on an in-memory store, signed in where
// the request names the fuzz session.
#include <cstdlib>
#include <memory>
#include <string>

#include "Backend/Service/ServiceApi.h"
#include "Fuzz/FuzzTarget.h"

namespace
{
using namespace Backend::Service;

// What the runs share. The api is built over the store, so the store is declared first and would
// be destroyed last.
struct Service
{
    ServiceStore store;
    std::unique_ptr<ServiceApi> api;
    std::string session;
};

// Builds the service on the first call and returns the same one afterwards. It is never deleted or
// reset, so what one input writes is still there for the next: an account registered by one run
// can make the same registration end differently later.
Service& Started()
{
    static Service* s_Service = [] {
        auto* service = new Service();
        std::string error, id, message;
        if (!service->store.Open(":memory:", ServiceStore::HashCost::Minimum, error))
            std::abort();
        // Registration fills in id, which the statistic and the session below need. The sign-in
        // seed repeats this name and password, so change them together.
        service->store.Register("fuzzer", "Fuzzer", "password-1", id, message);
        service->store.SetStatistic(id, "Rating", 100, message);
        service->session = service->store.NewSession(id);
        ServiceConfig config;
        // The lookup seed sends this same value in its secret header.
        config.secretKey = "fuzz-secret";
        service->api = std::make_unique<ServiceApi>(service->store, config, nullptr);
        return service;
    }();
    return *s_Service;
}

// Builds one whole request. The extra text goes straight before Content-Length, so it must be
// empty or made of full header lines, each ending in a line break. The length counts the bytes of
// the body as passed, so a gzip body is counted compressed.
std::string Request(const std::string& path, const std::string& body, const std::string& extra)
{
    return "POST " + path + " HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/json\r\n" + extra +
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}
}

SEDGE_FUZZ_INIT(BackendServiceRequest)
{
    Started();
}

// Reads up to four requests from the input and hands each to the service before reading the next,
// so a later one sees what an earlier one changed. The stats seed relies on this: it updates a
// rating, then queries it.
SEDGE_FUZZ_TARGET(BackendServiceRequest)
{
    Service& service = Started();
    const char* bytes = reinterpret_cast<const char*>(data);
    size_t at = 0;
    // Requests one after another, as on a kept-alive connection.
    for (int i = 0; i < 4 && at < size; ++i)
    {
        HttpRequest request;
        size_t consumed = 0;
        // Unfinished and malformed requests stop the loop alike, and the bytes left over are
        // ignored.
        if (ParseRequest(bytes + at, size - at, request, consumed) != ParseStatus::Complete)
            break;
        // A count of zero would read the same bytes again, and one past the end would make size -
        // at wrap: with 10 bytes left, 11 is already too many.
        if (consumed == 0 || consumed > size - at)
            std::abort();
        at += consumed;
        // "SESSION" stands for the live key, so signed-in paths are reached.
        for (auto& header : request.headers)
            if (header.second == "SESSION")
                header.second = service.session;
        const ServiceAnswer answer = service.api->Handle(request);
        // Refusals must be JSON objects too, whatever the operation. The empty test comes first
        // because front() needs at least one character.
        if (answer.body.empty() || answer.body.front() != '{')
            std::abort();
    }
    return 0;
}

SEDGE_FUZZ_SEEDS(BackendServiceRequest)
{
    // The real key is made at start-up, so a seed file cannot hold it; the target swaps this word
    // for it after parsing.
    const std::string session = "X-Backend-Session: SESSION\r\n";
    const struct
    {
        const char* name;
        std::string bytes;
    } seeds[] = {
        {"register", Request("/Client/RegisterAccount", "{\"username\":\"someone\",\"password\":\"password-2\",\"titleId\":\"SEDGE\"}", "")},
        {"signin", Request("/Client/SignInWithPassword", "{\"username\":\"fuzzer\",\"password\":\"password-1\",\"titleId\":\"SEDGE\"}", "")},
        {"stored", Request("/Client/SignInWithStoredId", "{\"createAccount\":true,\"storedId\":\"0011223344556677\",\"titleId\":\"SEDGE\"}", "")},
        {"stats", Request("/Client/UpdateStats", "{\"statistics\":[{\"name\":\"Rating\",\"value\":120,\"version\":0}]}", session) +
                      Request("/Client/QueryStats", "{\"names\":[\"Rating\"]}", session)},
        // A statistic that is not an object: the service once asked it for its members.
        {"stats-entry-not-an-object", Request("/Client/UpdateStats", "{\"statistics\":[5]}", session)},
        {"ranking", Request("/Client/GetRanking", "{\"maxCount\":20,\"startPosition\":0,\"statistic\":\"Rating\"}", session) +
                        Request("/Client/GetPlayerRanking", "{\"maxCount\":21,\"statistic\":\"Rating\"}", session)},
        {"account", Request("/Client/GetAccountInfo", "{}", session) +
                        Request("/Client/LinkStoredId", "{\"storedId\":\"8899aabbccddeeff\",\"forceLink\":true}", session)},
        {"lookup", Request("/Server/Lookup", "{\"text\":\"fuzzer\"}", "X-Backend-Secret: fuzz-secret\r\n")},
        {"gzip", Request("/Client/QueryStats", GzipDeflate("{\"names\":[\"Rating\"]}"), session + "Content-Encoding: gzip\r\n")},
    };
    for (const auto& seed : seeds)
        write(seed.name, seed.bytes.data(), seed.bytes.size());
}

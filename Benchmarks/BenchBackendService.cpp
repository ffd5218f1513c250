// The backend service answering 1,000 calls from 20 concurrent clients over
// loopback HTTPS (libcurl, one kept-alive connection per client): half
// password sign-ins (with the production password hash), half statistic
// updates. Baseline: the same clients and connections asking for an unknown
// path, which the service refuses before any store or hash work, so the
// baseline is the TLS and HTTP cost alone. Prints both rates and their ratio,
// and the rate of statistic updates alone (one sign-in per client first).
#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "Backend/Service/ServiceApi.h"
#include "Backend/Service/ServiceServer.h"

namespace
{
namespace B = Backend::Service;

// A local service and its client threads run in one process, and main times three rounds of calls
// between them. Post sends one request on a client's own curl handle, Collect gathers the reply,
// and Member picks the session key out of a sign-in answer for the updates that follow. Collect
// returns the full byte count because libcurl treats any other number as a write error and aborts
// the transfer. The store, the server identity and the accounts must exist before the first round
// starts.
size_t Collect(char* data, size_t size, size_t count, void* into)
{
    static_cast<std::string*>(into)->append(data, size * count);
    return size * count;
}

// Every option is set again on each call, but the handle is reused, which lets libcurl keep the
// connection open between calls. True means only that the transfer completed: an HTTP error status
// still counts as success here, so callers also look into the answer.
bool Post(CURL* handle, const std::string& url, const std::string& authority, const std::string& body, const std::string& header,
          std::string& answer)
{
    answer.clear();
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_blob blob{const_cast<char*>(authority.data()), authority.size(), CURL_BLOB_COPY};
    curl_easy_setopt(handle, CURLOPT_CAINFO_BLOB, &blob);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, 60000L);
    // Keeps libcurl from using signals for timeouts, which matters with many client threads.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    // libcurl keeps only the pointer, so body must live until the transfer ends, and its length is
    // taken up to the first zero byte.
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body.c_str());
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
    if (!header.empty())
        headers = curl_slist_append(headers, header.c_str());
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, Collect);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &answer);
    const bool good = curl_easy_perform(handle) == CURLE_OK;
    // The header list is not copied by libcurl, so it can be freed only after the transfer.
    curl_slist_free_all(headers);
    return good;
}

// A plain text search, not a JSON parser: it finds the first match, allows no space around the
// colon and does not undo escapes. A missing key gives an empty string.
std::string Member(const std::string& body, const std::string& key)
{
    const size_t at = body.find("\"" + key + "\":\"");
    if (at == std::string::npos)
        return {};
    // The 4 covers the key's two quotes, the colon and the value's opening quote; for sessionKey
    // that skips 14 characters.
    const size_t start = at + key.size() + 4;
    return body.substr(start, body.find('"', start) - start);
}
}

int main()
{
    constexpr int kClients = 20, kCallsEach = 50;
    curl_global_init(CURL_GLOBAL_DEFAULT);
    // The process id in the name keeps runs at the same time out of each other's database.
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("sedge-bench-backend-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    B::ServiceStore store;
    std::string error;
    if (!store.Open((folder / "b.sqlite").string(), B::ServiceStore::HashCost::Interactive, error))
    {
        std::fprintf(stderr, "error: %s\n", error.c_str());
        return 1;
    }
    // One address sends the whole load: its request limits are lifted.
    B::ServiceConfig config;
    config.limits.addressPerSecond = 0;
    config.limits.accountPerSecond = 0;
    B::ServiceApi api(store, config, nullptr);
    B::ServerIdentity identity;
    if (!B::MakeServerIdentity(identity, error))
        return 1;
    B::ServiceServer server(api, identity, nullptr);
    if (!server.Start(0, error))
        return 1;
    // The server is started with port 0, so the real port is known only after Start has succeeded.
    const std::string base = "https://localhost:" + std::to_string(server.Port());
    // The accounts exist beforehand; their sessions come from the sign-ins.
    for (int i = 0; i < kClients; ++i)
    {
        std::string id, message;
        store.Register("bench" + std::to_string(i), "", "password-" + std::to_string(i), id, message);
    }

    // Mode 0 is the baseline. Mode 1 signs in on even calls and updates on odd ones, 25 of each
    // per client. Mode 2 signs in only while it has no session, normally once, which leaves 49
    // updates per client; a sign-in that yields no key is tried again on the next call.
    auto run = [&](int mode) {
        const bool baseline = mode == 0;
        std::atomic<int> good{0};
        std::vector<std::thread> clients;
        // The clock starts before the threads do, so curl setup and each client's first TLS
        // handshake are part of the time.
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kClients; ++i)
            clients.emplace_back([&, i] {
                CURL* handle = curl_easy_init();
                std::string answer, session;
                const std::string signIn =
                    "{\"username\":\"bench" + std::to_string(i) + "\",\"password\":\"password-" + std::to_string(i) + "\",\"titleId\":\"SEDGE\"}";
                for (int n = 0; n < kCallsEach; ++n)
                {
                    bool ok;
                    if (baseline)
                        ok = Post(handle, base + "/Client/Nothing", identity.authorityPem, signIn, "", answer) &&
                             answer.find("\"code\":404") != std::string::npos;
                    else if (mode == 1 ? n % 2 == 0 : session.empty())
                    {
                        ok = Post(handle, base + "/Client/SignInWithPassword", identity.authorityPem, signIn, "", answer);
                        // The key stays local to the client thread and is replaced at each
                        // sign-in; the next update sends it in its header.
                        session = Member(answer, "sessionKey");
                        ok = ok && session.size() == 64;
                    }
                    else
                        ok = Post(handle, base + "/Client/UpdateStats", identity.authorityPem,
                                  "{\"statistics\":[{\"name\":\"Rating\",\"value\":" + std::to_string(100 + n) + "}]}",
                                  "X-Backend-Session: " + session, answer) &&
                             answer.find("\"Code\":200") != std::string::npos;
                    // The counter is atomic because all client threads add to it.
                    good += ok ? 1 : 0;
                }
                curl_easy_cleanup(handle);
            });
        for (std::thread& client : clients)
            client.join();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return std::make_pair(good.load(), seconds);
    };
    const auto [bareGood, bareSeconds] = run(0);
    const auto [good, seconds] = run(1);
    const auto [updatesGood, updatesSeconds] = run(2);
    const int total = kClients * kCallsEach;
    // All rounds make the same 1000 calls, so the ratio of rates reduces to a ratio of times: 0.5
    // s bare against 5 s mixed gives 0.10.
    std::printf("%d calls from %d clients: sign-ins and updates %d answered in %.2f s (%.0f requests/s); "
                "bare refusals %d answered in %.2f s (%.0f requests/s): ratio %.2f\n",
                total, kClients, good, seconds, total / seconds, bareGood, bareSeconds, total / bareSeconds, bareSeconds / seconds);
    std::printf("updates alone (20 sign-ins first): %d answered in %.2f s (%.0f requests/s): ratio to bare %.2f\n", updatesGood, updatesSeconds,
                total / updatesSeconds, bareSeconds / updatesSeconds);
    server.Stop();
    std::filesystem::remove_all(folder);
    curl_global_cleanup();
    // The exit code is 0 only if every call of all three rounds got the expected answer, so a fast
    // run with failed calls does not pass.
    return good == total && bareGood == total && updatesGood == total ? 0 : 1;
}

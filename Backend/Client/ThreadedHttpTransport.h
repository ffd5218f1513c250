#pragma once
// The transport over a blocking HTTP client (libcurl, peer and host verified)
// on one worker thread. The worker sees only plain copies of each call (URL,
// headers, body); what it gets back is handed to the main thread, where
// Update (run by BackendHttp every frame) ends the calls: response steps,
// events and callbacks all run there.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Backend/Client/BackendHttp.h"

namespace Backend::Client
{
// An answer longer than this is not read on: the call fails.
inline constexpr size_t kMaxThreadedResponseBytes = kMaxResponseBytes;

struct ThreadedHttpTransport : BackendTransport
{
    String* sessionKey;
    String* accessToken;

    bool get_QueueBypass() override { return s_QueueBypass.load(); }
    void set_QueueBypass(bool value) override { s_QueueBypass.store(value); }
    String* get_SessionKey() override { return sessionKey; }
    void set_SessionKey(String* value) override { sessionKey = value; }
    String* get_AccessToken() override { return accessToken; }
    void set_AccessToken(String* value) override { accessToken = value; }
    void Initialize() override;
    void Update() override;
    void Close() override;
    void SendGet(String* url, System::Action<sr::Array<uint8_t>*>* onSuccess, System::Action<String*>* onError) override;
    void SendPut(String* url, sr::Array<uint8_t>* body, System::Action<>* onDone, System::Action<String*>* onError) override;
    void SendCall(BackendCall* call) override;
    int32_t PendingCount() override;

    // Authorities trusted instead of the system's (PEM); empty restores the system's.
    static void SetTrustAnchors(const std::string& pem);
    // The file's authorities trusted instead (PEM); false with `problem` set, and nothing changed,
    // when it cannot be read or holds no certificate. Initialize loads the file named by
    // SEDGE_BACKEND_AUTHORITY this way.
    static bool LoadTrustAnchorsFile(const char* path, std::string& problem);
    // The file's PEM text; false with `problem` set when it cannot be read or holds no certificate.
    static bool ReadAuthorityFile(const char* path, std::string& pem, std::string& problem);
    // The PEM text of the file SEDGE_BACKEND_AUTHORITY names; false when it names none, and
    // false with an error logged when that file cannot serve (the system's authorities stay).
    static bool ReadNamedAuthority(std::string& pem);
    static constexpr const char* kAuthorityFileVariable = "SEDGE_BACKEND_AUTHORITY";
    // How long the worker runs on without work.
    static inline std::atomic<int> s_IdleTimeoutMs{60000};
    // Whether a worker thread runs now.
    static bool WorkerRunning();

    // One request as the worker sends it, and what came back.
    struct Job
    {
        uint64_t id = 0;
        std::string method;
        std::string url;
        std::vector<std::pair<std::string, std::string>> headers;
        std::string body;
        long timeoutMs = 2000;
        bool keepAlive = true;
        // Filled by the worker:
        bool delivered = false; // a 200 with a body
        long status = 0;
        std::string text;
    };
    // Sends one job (blocking) and fills its outcome.
    static void Perform(Job& job);

private:
    static void EnsureWorker();
    static void RunWorker();
    static inline std::atomic<bool> s_QueueBypass{false};
};

void RegisterThreadedHttpTransport(sr::Image* image);
}

#pragma once
// The transport over a blocking HTTP client (libcurl, peer and host verified, or
// judged by an installed certificate check) with one request worker of its own.
// Calls handed over wait in the pending list; the worker takes them in passes,
// starts their requests, sees their responses arrive, and puts what each came
// to on the inbox; the main thread's Update (run by BackendHttp every frame)
// moves the inbox to the drain buffer and runs it: the response steps, events
// and callbacks all run there, as script objects live on the main thread. The
// worker ends once it has had nothing to do for the idle time, and the next
// call starts another. The two plain requests each run on a thread of their own.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Backend/Client/BackendHttp.h"

namespace Backend::Client
{
// An answer longer than this is not read on: the call fails.
inline constexpr size_t kMaxThreadedResponseBytes = kMaxResponseBytes;

// What a certificate check is shown of the server: its host, its certificate
// (DER) and what the built-in verification found wrong (0: nothing).
struct ServerCertificateFacts
{
    enum PolicyError : uint32_t
    {
        kChainNotTrusted = 1, // no trusted authority, expired, or otherwise not verified
        kNameMismatch = 2,    // the certificate is not for the host
    };
    std::string host;
    std::vector<uint8_t> certificate;
    uint32_t policyErrors = 0;
};
// Called on the request worker during the handshake: true to go on with the server.
using CertificateCheck = std::function<bool(const ServerCertificateFacts&)>;

struct ThreadedHttpTransport : BackendTransport
{
    String* sessionKey;
    String* accessToken;

    bool get_QueueBypass() override { return QueueBypass.load(); }
    void set_QueueBypass(bool value) override { QueueBypass.store(value); }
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

    // One request as the worker sends it: plain copies of the call's URL, headers
    // and body (the worker touches no script object), and what came back.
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
    // Main-thread work the worker produced: each runs once, in order.
    using MainThreadAction = std::function<void()>;

    // ---- class-wide state (guarded as each says) ----
    // What a worker reads is never destroyed: a worker let go by Close may still
    // run when the program's statics go.
    static inline std::mutex& InboxLock = *new std::mutex();
    static inline std::deque<MainThreadAction>& Inbox = *new std::deque<MainThreadAction>(); // under InboxLock
    static inline std::deque<MainThreadAction> DrainBuffer;                                 // main thread only
    static inline std::mutex& PendingLock = *new std::mutex();
    static inline std::deque<Job>& PendingCalls = *new std::deque<Job>(); // under PendingLock; new calls at the front
    static inline std::atomic<bool> CertificateCheckInstalled{false};
    static inline std::mutex& WorkerLock = *new std::mutex();
    static inline bool WorkerThread = false; // under WorkerLock: the current worker runs (detached)
    static inline std::atomic<int> IdleTimeout{60000}; // milliseconds
    static inline std::chrono::steady_clock::time_point IdleDeadline; // under WorkerLock
    static inline std::atomic<bool> Running{false};
    static inline std::atomic<int32_t> ActiveCount{0};
    static inline std::string& UserAgentSuffix = *new std::string(); // under WorkerLock
    static inline std::atomic<bool> QueueBypass{false};

    // The HTTP client's settings every request takes; warns when no check judges
    // certificates (never here: without an installed check libcurl verifies).
    static void ConfigureHttpStack();
    // Starts the worker when none runs.
    static void EnsureRequestWorker();
    // Main thread, every frame: the inbox's actions, in order.
    static void DispatchMainThread();
    // A plain request on a thread of its own; what it came to goes to the inbox.
    static void RunBlockingRequest(Job job, std::function<void(Job&)> done);
    // Certificates judged by `check` instead of the built-in verification, on
    // every request from now on; without one (null) the built-in check again.
    static void InstallCertificateCheck(CertificateCheck check = nullptr);

    // Sends one job (blocking) and fills its outcome; reads to the answer's real end under the limit.
    static void Perform(Job& job);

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
    // Whether a worker runs now.
    static bool WorkerRunning();

private:
    // The worker: passes over its calls until idle past the deadline.
    static void RunRequestWorker(uint64_t generation);
    // Under WorkerLock: the current worker's number; a worker let go by Close, or
    // replaced, does not clear the flag of the one after it.
    static inline uint64_t s_WorkerGeneration = 0;
};

void RegisterThreadedHttpTransport(sr::Image* image);
}

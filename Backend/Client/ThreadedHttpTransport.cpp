/*
 * Sends backend calls and plain GET and PUT requests through libcurl away from the main thread and
 * brings the outcomes back to it. SendCall hands a Job to a worker thread that drives many
 * transfers at once, while SendGet and SendPut use a detached thread per request. Both paths build
 * their handle with Request and end in Queue, whose actions run when Update is called. Threads
 * carry a job id, by which the main thread finds the call or callbacks; Close empties those
 * tables, so late answers find nothing. No two of the locks used here are held together.
 */
#include "Backend/Client/ThreadedHttpTransport.h"

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "Backend/Client/BackendApi.h"
#include "Backend/Client/WebRequestTransport.h"
#include "Platform/ScriptRuntime/Declare.h"
#include "ScriptAPI/CoreModule/Application.h"
#include "ScriptAPI/CoreModule/Debug.h"

namespace Backend::Client
{
using Bytes = sr::Array<uint8_t>;
using Job = ThreadedHttpTransport::Job;
using Clock = std::chrono::steady_clock;

namespace
{
const char* const kUserAgentPrefix = "SedgeBackendClient/";
const char* const kEmptyAnswerText = "The backend answered with nothing.";

// What the requests trust: authorities instead of the system's, and an installed
// check. Never destroyed: a worker that outlives the program's statics still reads it.
struct Trust
{
    std::mutex lock;
    std::string anchors;
    CertificateCheck check;
};
Trust& Trusted()
{
    static Trust* s_Trust = new Trust();
    return *s_Trust;
}

// Main thread only: the calls and plain requests in flight by job id.
struct InFlight : Object
{
    System::Collections::Generic::Dictionary<int64_t, BackendCall*>* calls;
    System::Collections::Generic::Dictionary<int64_t, System::Action<Bytes*>*>* successes;
    System::Collections::Generic::Dictionary<int64_t, System::Action<String*>*>* failures;
};
InFlight* s_InFlight;
// Not reset by Close, so an answer that arrives after Close cannot match the id of a newer call.
// The first id is 1.
std::atomic<uint64_t> s_NextId{1};

InFlight* Flights()
{
    if (s_InFlight == nullptr)
    {
        s_InFlight = sr::New<InFlight>();
        s_InFlight->calls = sr::New<System::Collections::Generic::Dictionary<int64_t, BackendCall*>>();
        s_InFlight->successes = sr::New<System::Collections::Generic::Dictionary<int64_t, System::Action<Bytes*>*>>();
        s_InFlight->failures = sr::New<System::Collections::Generic::Dictionary<int64_t, System::Action<String*>*>>();
    }
    return s_InFlight;
}

struct Body
{
    std::string text;
    bool tooLong = false;
};

// libcurl hands over each received piece here, and a return value other than the piece's size
// aborts the transfer with a write error. Returning 0 past the limit relies on that, and tooLong
// lets ReadResponseText name the real cause. If the limit were 100 with 60 bytes held, a piece of
// 40 would still fit and a piece of 41 would end the transfer.
size_t Collect(char* data, size_t size, size_t count, void* into)
{
    Body* body = static_cast<Body*>(into);
    const size_t bytes = size * count;
    // Read to the real end, never past the limit (nothing is allocated from an announced length).
    if (body->text.size() + bytes > kMaxThreadedResponseBytes)
    {
        body->tooLong = true;
        return 0;
    }
    body->text.append(data, bytes);
    return bytes;
}

// What the installed check is asked with, for one request's handshakes.
struct VerifyContext
{
    std::string host;
    std::string anchors; // PEM; empty: the system's authorities
    uint32_t errors = 0;
    CertificateCheck check;
};

// OpenSSL's verification step of each certificate of the chain: what it finds
// wrong is kept, and at the server's own certificate the installed check decides.
int VerifyPeer(int preverified, X509_STORE_CTX* store)
{
    SSL* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    auto* context = ssl != nullptr ? static_cast<VerifyContext*>(SSL_CTX_get_app_data(SSL_get_SSL_CTX(ssl))) : nullptr;
    if (context == nullptr || !context->check)
        return preverified;
    if (!preverified)
        context->errors |= ServerCertificateFacts::kChainNotTrusted;
    // OpenSSL walks from the authority's end of the chain down to depth 0, the server's own
    // certificate. Returning 1 above that keeps the walk going after an error; the error is
    // already in context->errors and reaches the check together with the leaf.
    if (X509_STORE_CTX_get_error_depth(store) > 0)
        return 1; // judged with the server's certificate
    X509* leaf = X509_STORE_CTX_get_current_cert(store);
    ServerCertificateFacts facts;
    facts.host = context->host;
    facts.policyErrors = context->errors;
    if (leaf == nullptr || (X509_check_host(leaf, facts.host.c_str(), facts.host.size(), 0, nullptr) != 1 &&
                            X509_check_ip_asc(leaf, facts.host.c_str(), 0) != 1))
        facts.policyErrors |= ServerCertificateFacts::kNameMismatch;
    const int length = leaf != nullptr ? i2d_X509(leaf, nullptr) : 0;
    if (length > 0)
    {
        facts.certificate.resize(static_cast<size_t>(length));
        unsigned char* out = facts.certificate.data();
        i2d_X509(leaf, &out);
    }
    return context->check(facts) ? 1 : 0;
}

// The authorities the verification starts from, as libcurl would load them.
bool LoadAuthorities(SSL_CTX* context, const std::string& anchors)
{
    if (anchors.empty())
        return SSL_CTX_set_default_verify_paths(context) == 1;
    BIO* in = BIO_new_mem_buf(anchors.data(), static_cast<int>(anchors.size()));
    if (in == nullptr)
        return false;
    X509_STORE* store = SSL_CTX_get_cert_store(context);
    int loaded = 0;
    while (X509* certificate = PEM_read_bio_X509(in, nullptr, nullptr, nullptr))
    {
        loaded += X509_STORE_add_cert(store, certificate) == 1 ? 1 : 0;
        X509_free(certificate);
    }
    ERR_clear_error(); // the end of the text reads as an error
    BIO_free(in);
    // One usable certificate is enough. With none the connection fails instead of falling back to
    // the system's authorities.
    return loaded > 0;
}

// libcurl calls this after its own setup of the SSL context and before the handshake. Prepare has
// switched libcurl's peer verification off, so SSL_VERIFY_PEER has to be set again here, or a
// refusal by VerifyPeer would not stop the handshake. The context keeps a bare pointer to
// Request::verify, which therefore has to outlive the handshake.
CURLcode InstallVerifier(CURL*, void* sslContext, void* verifyContext)
{
    SSL_CTX* context = static_cast<SSL_CTX*>(sslContext);
    if (!LoadAuthorities(context, static_cast<VerifyContext*>(verifyContext)->anchors))
        return CURLE_SSL_CACERT_BADFILE;
    SSL_CTX_set_app_data(context, verifyContext);
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, &VerifyPeer);
    return CURLE_OK;
}

// Gives the host alone, without port or path, for the certificate's name check. curl_url_get
// returns an IPv6 literal in brackets, which X509_check_ip_asc would not parse, so they are cut
// off. A URL that does not parse gives an empty string.
std::string HostOf(const std::string& url)
{
    std::string host;
    if (CURLU* parsed = curl_url())
    {
        char* part = nullptr;
        if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK && curl_url_get(parsed, CURLUPART_HOST, &part, 0) == CURLUE_OK)
            host = part;
        curl_free(part);
        curl_url_cleanup(parsed);
    }
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    return host;
}

// One request's handle, set up as every request of the transport is.
struct Request
{
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    Body body;
    VerifyContext verify;
    char failure[CURL_ERROR_SIZE] = {};

    Request() = default;
    // Not copyable: from Prepare on libcurl holds the addresses of body, verify and failure, so a
    // Request must stay where it was made until its handle is gone.
    Request(const Request&) = delete;
    Request& operator=(const Request&) = delete;
    ~Request()
    {
        if (easy != nullptr)
            curl_easy_cleanup(easy);
        // Freed after the handle, because libcurl uses the header list without copying it. The
        // list may still be null here, which the call accepts.
        curl_slist_free_all(headers);
    }

    // Sets up everything but the start of the transfer, which Perform does directly and the worker
    // does through its multi handle. libcurl copies the URL but not the request body, so the job
    // has to outlive the transfer with its body unchanged. False means that there is no easy
    // handle.
    bool Prepare(const Job& job)
    {
        static const bool s_CurlReady = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
        if (!s_CurlReady || (easy = curl_easy_init()) == nullptr)
            return false;
        std::string agent;
        {
            std::lock_guard<std::mutex> lock(ThreadedHttpTransport::WorkerLock);
            agent = std::string(kUserAgentPrefix) + ThreadedHttpTransport::UserAgentSuffix;
        }
        std::string anchors;
        {
            Trust& trust = Trusted();
            std::lock_guard<std::mutex> lock(trust.lock);
            anchors = trust.anchors;
            verify.check = trust.check;
        }
        curl_easy_setopt(easy, CURLOPT_URL, job.url.c_str());
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_USERAGENT, agent.c_str());
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, job.timeoutMs);
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, job.timeoutMs);
        curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, job.keepAlive ? 0L : 1L);
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, failure);
        if (!anchors.empty())
        {
            curl_blob blob{anchors.data(), anchors.size(), CURL_BLOB_COPY};
            curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &blob);
        }
        if (verify.check)
        {
            // The installed check judges the chain and the name (OpenSSL's verification runs
            // through it during the handshake; libcurl's own look at the outcome after it is
            // off); no session is resumed past it.
            verify.host = HostOf(job.url);
            verify.anchors = anchors;
            curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 0L);
            curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 0L);
            curl_easy_setopt(easy, CURLOPT_SSL_SESSIONID_CACHE, 0L);
            curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &InstallVerifier);
            curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, &verify);
        }
        for (const auto& [name, value] : job.headers)
            headers = curl_slist_append(headers, (name + ": " + value).c_str());
        // No expect-continue round trip before the body.
        headers = curl_slist_append(headers, "Expect:");
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
        // GET is libcurl's default and needs no option. POSTFIELDS turns the request into a POST;
        // for PUT the same upload is kept and only the verb is replaced. The size is given
        // explicitly, so a zero byte in the body does not cut it short.
        if (job.method == "POST" || job.method == "PUT")
        {
            curl_easy_setopt(easy, CURLOPT_POSTFIELDS, job.body.data());
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(job.body.size()));
            if (job.method == "PUT")
                curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, "PUT");
        }
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, Collect);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
        return true;
    }

    // The job's outcome once the transfer ended with `code`.
    void Finish(Job& job, CURLcode code)
    {
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &job.status);
        job.text = ReadResponseText(job, code);
    }

    // The answer's text, or what the failure was.
    std::string ReadResponseText(Job& job, CURLcode code)
    {
        // The order of these tests matters. A transfer cut off by Collect also ends with an error
        // code, so the length comes first. A connection that breaks in the middle of a 200 answer
        // must not pass as delivered, so the code comes before the status. delivered is set only
        // for a complete 200 answer with a body.
        if (body.tooLong)
            return "The backend answer from " + job.url + " is longer than " + std::to_string(kMaxThreadedResponseBytes) + " bytes.";
        if (code != CURLE_OK)
            return std::string("The backend request failed (") + (failure[0] != '\0' ? failure : curl_easy_strerror(code)) + "): " + job.url;
        if (job.status != 200)
            return "The backend answered HTTP " + std::to_string(job.status) + ": " + job.url;
        if (body.text.empty())
            return kEmptyAnswerText;
        job.delivered = true;
        return std::move(body.text);
    }
};

// One call of the worker's own list and the state that drives it:
// 2 new, 0 sent and awaiting the response, 1 response read, 3 finished.
struct WorkerCall
{
    Job job;
    int state = 2;
    // Declared after job so that it is destroyed first: its handle still points into job.body.
    Request request;
    bool arrived = false;
    CURLcode result = CURLE_OK;
};

void Queue(ThreadedHttpTransport::MainThreadAction action)
{
    std::lock_guard<std::mutex> lock(ThreadedHttpTransport::InboxLock);
    ThreadedHttpTransport::Inbox.push_back(std::move(action));
}

// The worker's steps on one call.
void StartRequest(WorkerCall& call, CURLM* multi);
void CheckResponse(WorkerCall& call);
void ProcessResponse(WorkerCall& call);
void FailCall(WorkerCall& call);

void StartRequest(WorkerCall& call, CURLM* multi)
{
    const bool prepared = call.request.Prepare(call.job);
    if (prepared)
        curl_easy_setopt(call.request.easy, CURLOPT_PRIVATE, &call);
    if (!prepared || curl_multi_add_handle(multi, call.request.easy) != CURLM_OK)
    {
        call.job.text = "The HTTP client did not start for " + call.job.url;
        if (call.request.easy != nullptr)
        {
            curl_easy_cleanup(call.request.easy);
            call.request.easy = nullptr;
        }
        FailCall(call);
        return;
    }
    // The request goes out whole before the next call of the pass starts: calls handed
    // over together leave in the order they were sent (their answers come as they come).
    const auto deadline = Clock::now() + std::chrono::milliseconds(call.job.timeoutMs);
    curl_off_t sent = 0;
    int running = 1;
    // A job with an empty body skips this loop and goes out with a later curl_multi_perform. The
    // loop also ends when no transfer is running any more or the call's timeout is used up, so a
    // stalled upload holds the other calls back for about timeoutMs at most. Transfers already
    // under way move on meanwhile, since curl_multi_perform drives the whole multi handle.
    while (running > 0 && Clock::now() < deadline && sent < static_cast<curl_off_t>(call.job.body.size()))
    {
        curl_multi_perform(multi, &running);
        curl_easy_getinfo(call.request.easy, CURLINFO_SIZE_UPLOAD_T, &sent);
        if (sent < static_cast<curl_off_t>(call.job.body.size()))
            curl_multi_poll(multi, nullptr, 0, 1, nullptr);
    }
    call.state = 0;
}

void CheckResponse(WorkerCall& call)
{
    call.request.Finish(call.job, call.result);
    if (!call.job.delivered)
    {
        FailCall(call);
        return;
    }
    call.state = 1;
}

// The answer goes to the main thread whole: the envelope is read there, where
// the result's script objects are made.
void ProcessResponse(WorkerCall& call)
{
    // Only the id and the text cross over, because s_InFlight and the BackendCall belong to the
    // main thread. The entry is removed before the handler runs, so a call is answered at most
    // once.
    const int64_t id = static_cast<int64_t>(call.job.id);
    Queue([id, text = std::move(call.job.text)] {
        BackendCall* backendCall = nullptr;
        if (s_InFlight == nullptr || !s_InFlight->calls->TryGetValue(id, backendCall))
            return; // closed meanwhile
        s_InFlight->calls->Remove(id);
        backendCall->State = 1;
        String* decoded = nullptr;
        bool inflated = false;
        std::string failure;
        if (ResponseText(reinterpret_cast<const uint8_t*>(text.data()), text.size(), decoded, inflated, failure))
            BackendHttp::HandleCallResponse(decoded, backendCall);
        else
            BackendHttp::HandleCallFailure(sr::Str(failure.c_str()), backendCall);
        backendCall->State = 3;
    });
    call.state = 3;
}

// Produced for every failure, with or without the call's error callback.
void FailCall(WorkerCall& call)
{
    call.state = 3;
    const int64_t id = static_cast<int64_t>(call.job.id);
    Queue([id, text = call.job.text] {
        BackendCall* backendCall = nullptr;
        if (s_InFlight == nullptr || !s_InFlight->calls->TryGetValue(id, backendCall))
            return;
        s_InFlight->calls->Remove(id);
        backendCall->State = 3;
        BackendHttp::HandleCallFailure(sr::Str(text.c_str()), backendCall);
    });
}

// Runs on the main thread for each kind of request and copies what it needs from script strings
// and settings into plain values that another thread can own. A timeout setting of 0 or less
// becomes 2000 ms, and a null url becomes an empty string.
Job BaseJob(const char* method, String* url)
{
    Job job;
    job.method = method;
    job.url = url != nullptr ? sr::ToUtf8(url) : std::string();
    BackendSettingsAsset* settings = BackendSettings::get_Asset();
    job.timeoutMs = settings->RequestTimeoutMs > 0 ? settings->RequestTimeoutMs : 2000;
    job.keepAlive = settings->KeepAlive;
    job.id = s_NextId++;
    return job;
}

std::string FromBytes(Bytes* bytes)
{
    return bytes != nullptr && bytes->get_Length() > 0 ? std::string(reinterpret_cast<const char*>(bytes->data()), static_cast<size_t>(bytes->get_Length()))
                                                       : std::string();
}
}

void ThreadedHttpTransport::Perform(Job& job)
{
    Request request;
    if (!request.Prepare(job))
    {
        job.text = "The HTTP client did not start for " + job.url;
        return;
    }
    request.Finish(job, curl_easy_perform(request.easy));
}

// Replaces the whole set; an empty text brings back the system's authorities. Requests already
// prepared keep the anchors they copied.
void ThreadedHttpTransport::SetTrustAnchors(const std::string& pem)
{
    Trust& trust = Trusted();
    std::lock_guard<std::mutex> lock(trust.lock);
    trust.anchors = pem;
}

// The check is called on the thread that runs the transfer, not on the main thread, and several
// requests may call it at the same time. The flag is raised only after the check is in place.
void ThreadedHttpTransport::InstallCertificateCheck(CertificateCheck check)
{
    {
        Trust& trust = Trusted();
        std::lock_guard<std::mutex> lock(trust.lock);
        trust.check = std::move(check);
    }
    CertificateCheckInstalled.store(true);
}

bool ThreadedHttpTransport::WorkerRunning()
{
    std::lock_guard<std::mutex> lock(WorkerLock);
    return WorkerThread;
}

void ThreadedHttpTransport::ConfigureHttpStack()
{
    // Ten connections per host (set on each worker's multi handle) and no expect-continue
    // handshake (a header of every request). Certificates are always judged: by libcurl's
    // verification of peer and host, or by the installed check, so there is nothing to warn of.
    static const bool s_CurlReady = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    (void)s_CurlReady;
}

void ThreadedHttpTransport::EnsureRequestWorker()
{
    std::lock_guard<std::mutex> lock(WorkerLock);
    if (WorkerThread)
        return;
    WorkerThread = true;
    // Testing and setting the flag under one lock keeps two callers from both starting a thread.
    // The generation tells this worker from those that Close has let go.
    const uint64_t generation = ++s_WorkerGeneration;
    // Detached: Close lets go of it without waiting, and it ends at its idle deadline.
    std::thread([generation] { RunRequestWorker(generation); }).detach();
}

void ThreadedHttpTransport::RunRequestWorker(uint64_t generation)
{
    {
        // Renewed before the first pass; with the deadline left by an earlier worker, a new one
        // could end at once.
        std::lock_guard<std::mutex> lock(WorkerLock);
        IdleDeadline = Clock::now() + std::chrono::milliseconds(IdleTimeout.load());
    }
    CURLM* multi = curl_multi_init();
    std::vector<std::unique_ptr<WorkerCall>> own;
    try
    {
        if (multi == nullptr)
            throw std::runtime_error("the HTTP client's transfers could not start");
        curl_multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS, 10L);
        for (;;)
        {
            size_t n;
            {
                // Moving the jobs, clearing the list and storing the new count are one step under
                // PendingLock. PendingCount takes the same lock, so it cannot find a job in
                // neither place during the handover.
                std::lock_guard<std::mutex> lock(PendingLock);
                for (Job& job : PendingCalls)
                {
                    auto call = std::make_unique<WorkerCall>();
                    call->job = std::move(job);
                    own.push_back(std::move(call));
                }
                PendingCalls.clear();
                n = own.size();
                ActiveCount.store(static_cast<int32_t>(n));
            }
            int running = 0;
            curl_multi_perform(multi, &running);
            int left = 0;
            // A message is no longer valid once its handle is removed from the multi handle, so
            // the result is copied into the call and the removal waits for the loop below.
            while (CURLMsg* message = curl_multi_info_read(multi, &left))
            {
                if (message->msg != CURLMSG_DONE)
                    continue;
                WorkerCall* done = nullptr;
                curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, reinterpret_cast<char**>(&done));
                if (done != nullptr)
                {
                    done->arrived = true;
                    done->result = message->data.result;
                }
            }
            // From the last down: calls handed over together start in the order they were sent.
            for (size_t i = own.size(); i-- > 0;)
            {
                // SendCall pushes to the front, so sending A, B and C leaves the list as C, B, A,
                // and the highest index holds the oldest. Erasing at i shifts only entries that
                // were already visited. A call whose answer arrived intact goes from state 0
                // through 1 to 3 and leaves the list within one pass.
                WorkerCall& call = *own[i];
                if (call.state == 2)
                    StartRequest(call, multi);
                else if (call.state == 0 && call.arrived)
                    CheckResponse(call);
                if (call.state == 1)
                    ProcessResponse(call);
                if (call.state == 3)
                {
                    if (call.request.easy != nullptr)
                        curl_multi_remove_handle(multi, call.request.easy);
                    own.erase(own.begin() + static_cast<long>(i));
                }
            }
            bool goesOn;
            {
                std::lock_guard<std::mutex> lock(WorkerLock);
                const auto now = Clock::now();
                if (n > 0 && Running.load())
                    IdleDeadline = now + std::chrono::milliseconds(IdleTimeout.load());
                goesOn = now <= IdleDeadline || !own.empty();
                // The decision and the clearing share the lock with EnsureRequestWorker. A sender
                // either sees no worker and starts one, or its job is already in PendingCalls and
                // is found by the look after the loop. A worker of an older generation leaves the
                // flag alone, since it may stand for a newer worker.
                if (!goesOn && generation == s_WorkerGeneration)
                    WorkerThread = false;
            }
            if (!goesOn)
                break;
            curl_multi_poll(multi, nullptr, 0, 1, nullptr);
        }
    }
    catch (const std::exception& e)
    {
        const std::string what = std::string("Backend: the request worker ended: ") + e.what();
        Queue([what] { SedgeEngine::Debug::LogError(sr::Str(what.c_str())); });
        std::lock_guard<std::mutex> lock(WorkerLock);
        if (generation == s_WorkerGeneration)
            WorkerThread = false;
    }
    for (auto& call : own)
        if (call->request.easy != nullptr)
            curl_multi_remove_handle(multi, call->request.easy);
    own.clear();
    if (multi != nullptr)
        curl_multi_cleanup(multi);
    // A call handed over after the last look at the pending list must not wait for a worker that is gone.
    bool pending;
    {
        std::lock_guard<std::mutex> lock(PendingLock);
        pending = !PendingCalls.empty();
    }
    if (pending)
        EnsureRequestWorker();
}

void ThreadedHttpTransport::DispatchMainThread()
{
    {
        std::lock_guard<std::mutex> lock(InboxLock);
        // The actions are moved over first so that InboxLock is not held while they run. An action
        // may therefore send again or queue without a deadlock, and what arrives meanwhile waits
        // for the next dispatch.
        while (!Inbox.empty())
        {
            DrainBuffer.push_back(std::move(Inbox.front()));
            Inbox.pop_front();
        }
    }
    // Each is taken out before it runs: one that throws leaves the rest for the next frame.
    while (!DrainBuffer.empty())
    {
        MainThreadAction action = std::move(DrainBuffer.front());
        DrainBuffer.pop_front();
        action();
    }
}

void ThreadedHttpTransport::RunBlockingRequest(Job job, std::function<void(Job&)> done)
{
    std::thread([job = std::move(job), done = std::move(done)]() mutable {
        Perform(job);
        Queue([job = std::move(job), done = std::move(done)]() mutable { done(job); });
    }).detach();
}

bool ThreadedHttpTransport::ReadAuthorityFile(const char* path, std::string& pem, std::string& problem)
{
    std::error_code ignored;
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    if (in && std::filesystem::is_regular_file(path, ignored))
        text << in.rdbuf();
    // A directory can open as a stream on some systems, hence the second test; the error_code
    // overload reports trouble without throwing. An empty file passes here and is refused below
    // for holding no certificate. pem is written only on success.
    if (!in || !std::filesystem::is_regular_file(path, ignored))
    {
        problem = std::string("the authority file ") + path + " cannot be read";
        return false;
    }
    if (text.str().find("-----BEGIN CERTIFICATE-----") == std::string::npos)
    {
        problem = std::string("the authority file ") + path + " holds no PEM certificate";
        return false;
    }
    pem = text.str();
    return true;
}

bool ThreadedHttpTransport::LoadTrustAnchorsFile(const char* path, std::string& problem)
{
    std::string pem;
    if (!ReadAuthorityFile(path, pem, problem))
        return false;
    SetTrustAnchors(pem);
    return true;
}

void ThreadedHttpTransport::Initialize()
{
    ConfigureHttpStack();
    Running.store(true);
    {
        std::lock_guard<std::mutex> lock(WorkerLock);
        UserAgentSuffix = sr::ToUtf8(SedgeEngine::Application::get_sedgeVersion());
    }
    // A service with an authority of its own (sedge-backend makes one at each
    // start) is trusted by this transport alone, never by the whole process.
    std::string pem;
    if (ReadNamedAuthority(pem))
        SetTrustAnchors(pem);
}

bool ThreadedHttpTransport::ReadNamedAuthority(std::string& pem)
{
    const char* authority = std::getenv(kAuthorityFileVariable);
    if (authority == nullptr || authority[0] == '\0')
        return false;
    std::string problem;
    if (ReadAuthorityFile(authority, pem, problem))
        return true;
    SedgeEngine::Debug::LogError(sr::Str(("Backend: " + problem + "; the system's authorities stay trusted.").c_str()));
    return false;
}

void ThreadedHttpTransport::SendCall(BackendCall* call)
{
    call->State = 2;
    Job job = BaseJob("POST", call->Url);
    for (auto& pair : *call->Headers)
        job.headers.emplace_back(sr::ToUtf8(pair.key), pair.value != nullptr ? sr::ToUtf8(pair.value) : std::string());
    job.headers.emplace_back(kContentTypeHeader, kContentTypeJson);
    job.body = FromBytes(call->Payload);
    // Registered before the job is handed over, so that the answer finds the call by its id. The
    // job then enters PendingCalls before EnsureRequestWorker looks for a worker; the other way
    // round, a worker could end in between and leave the job waiting.
    Flights()->calls->set_Item(static_cast<int64_t>(job.id), call);
    {
        std::lock_guard<std::mutex> lock(PendingLock);
        PendingCalls.push_front(std::move(job));
    }
    EnsureRequestWorker();
}

namespace
{
// The end of a plain request on the main thread: its success callback with the
// body, or its error callback with the text of an answer that failed.
void EndPlainRequest(Job& job)
{
    InFlight* flights = Flights();
    const int64_t id = static_cast<int64_t>(job.id);
    System::Action<Bytes*>* success = nullptr;
    System::Action<String*>* error = nullptr;
    // Both callbacks are taken out before either runs, so a request ends once. After Close neither
    // is found, and the answer is dropped without a callback.
    flights->successes->TryGetValue(id, success);
    flights->failures->TryGetValue(id, error);
    flights->successes->Remove(id);
    flights->failures->Remove(id);
    try
    {
        // A 200 answer without a body is not marked delivered and is recognised by its text;
        // success then gets an array of length 0.
        if (job.status >= 200 && job.status < 300 && (job.delivered || job.text == kEmptyAnswerText))
        {
            if (success != nullptr)
            {
                Bytes* bytes = Bytes::New(static_cast<intptr_t>(job.delivered ? job.text.size() : 0));
                if (job.delivered && !job.text.empty())
                    std::memcpy(bytes->data(), job.text.data(), job.text.size());
                success->Invoke(bytes);
            }
        }
        else if (error != nullptr)
            error->Invoke(sr::Str(job.text.c_str()));
    }
    catch (const sr::ScriptException& e)
    {
        // A script exception from a callback ends here, so the actions queued behind it still run
        // in the same dispatch.
        SedgeEngine::Debug::LogException(e.Object());
    }
}
}

void ThreadedHttpTransport::SendGet(String* url, System::Action<Bytes*>* onSuccess, System::Action<String*>* onError)
{
    Job job = BaseJob("GET", url);
    const int64_t id = static_cast<int64_t>(job.id);
    // The thread carries only the job; the callbacks stay in the tables under its id until
    // EndPlainRequest takes them out. A null callback is not stored, and that outcome then passes
    // silently.
    if (onSuccess != nullptr)
        Flights()->successes->set_Item(id, onSuccess);
    if (onError != nullptr)
        Flights()->failures->set_Item(id, onError);
    RunBlockingRequest(std::move(job), &EndPlainRequest);
}

void ThreadedHttpTransport::SendPut(String* url, Bytes* body, System::Action<>* onDone, System::Action<String*>* onError)
{
    Job job = BaseJob("PUT", url);
    job.body = FromBytes(body);
    const int64_t id = static_cast<int64_t>(job.id);
    // One wrapper per request: it drops the answer's bytes.
    Flights()->successes->set_Item(id, System::Action<Bytes*>::FromLambda([onDone](Bytes*) {
                                       if (onDone != nullptr)
                                           onDone->Invoke();
                                   }));
    if (onError != nullptr)
        Flights()->failures->set_Item(id, onError);
    RunBlockingRequest(std::move(job), &EndPlainRequest);
}

void ThreadedHttpTransport::Update() { DispatchMainThread(); }

int32_t ThreadedHttpTransport::PendingCount()
{
    int32_t count;
    {
        std::lock_guard<std::mutex> lock(PendingLock);
        // A call that has just finished can count twice for a moment, because its action is in the
        // Inbox before the worker lowers ActiveCount on a later pass. Actions already moved to
        // DrainBuffer are not counted.
        count = static_cast<int32_t>(PendingCalls.size()) + ActiveCount.load();
    }
    std::lock_guard<std::mutex> lock(InboxLock);
    return count + static_cast<int32_t>(Inbox.size());
}

void ThreadedHttpTransport::Close()
{
    Running.store(false);
    {
        std::lock_guard<std::mutex> lock(InboxLock);
        Inbox.clear();
    }
    {
        std::lock_guard<std::mutex> lock(PendingLock);
        PendingCalls.clear();
    }
    {
        // The worker is let go, not stopped: it ends at its deadline.
        std::lock_guard<std::mutex> lock(WorkerLock);
        WorkerThread = false;
        // With the generation raised, the worker let go here can no longer clear WorkerThread,
        // which by then may stand for a new worker.
        ++s_WorkerGeneration;
    }
    DrainBuffer.clear();
    // Detached threads can still queue answers after this point; with the tables empty, their ids
    // match nothing. The tables themselves are kept for later requests.
    if (s_InFlight != nullptr)
    {
        s_InFlight->calls->Clear();
        s_InFlight->successes->Clear();
        s_InFlight->failures->Clear();
    }
}

void RegisterThreadedHttpTransport(sr::Image* image)
{
    sr::DefineClass<InFlight, Object>(image, "Backend.Client", "ThreadedHttpTransportInFlight")
        .Field("calls", &InFlight::calls)
        .Field("successes", &InFlight::successes)
        .Field("failures", &InFlight::failures);
    sr::DefineClass<ThreadedHttpTransport, BackendTransport>(image, "Backend.Client", "ThreadedHttpTransport")
        .Field("sessionKey", &ThreadedHttpTransport::sessionKey)
        .Field("accessToken", &ThreadedHttpTransport::accessToken);
}
}

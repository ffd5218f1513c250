#include "Backend/Client/ThreadedHttpTransport.h"

#include <curl/curl.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Backend/Client/BackendApi.h"
#include "Backend/Client/WebRequestTransport.h"
#include "Platform/ScriptRuntime/Declare.h"
#include "ScriptAPI/CoreModule/Application.h"
#include "ScriptAPI/CoreModule/Debug.h"

namespace Backend::Client
{
using Bytes = sr::Array<uint8_t>;
using Job = ThreadedHttpTransport::Job;

namespace
{
const char* const kUserAgentPrefix = "SedgeBackendClient/";
const char* const kEmptyAnswerText = "The backend answered with nothing.";

// Shared between the main thread and the worker; every member under its lock.
struct Shared
{
    std::mutex lock;
    std::deque<Job> pending;   // handed over, not yet taken
    std::deque<Job> finished;  // done, for the main thread
    int active = 0;            // taken by the worker, not yet finished
    std::thread worker;
    bool workerRunning = false;
    bool stopping = false;
    std::condition_variable wake;
    std::string trustAnchors;
    std::string userAgent = kUserAgentPrefix;
    uint64_t nextId = 1;
};

Shared& State()
{
    static Shared* s_State = new Shared();
    return *s_State;
}

// Main thread only: the calls and plain requests in flight by job id.
struct InFlight : Object
{
    System::Collections::Generic::Dictionary<int64_t, BackendCall*>* calls;
    System::Collections::Generic::Dictionary<int64_t, System::Action<Bytes*>*>* successes;
    System::Collections::Generic::Dictionary<int64_t, System::Action<String*>*>* failures;
};
InFlight* s_InFlight;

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

uint64_t NewId()
{
    std::lock_guard<std::mutex> lock(State().lock);
    return State().nextId++;
}

// Hands a job with its id to the worker.
void Enqueue(Job job)
{
    Shared& shared = State();
    {
        std::lock_guard<std::mutex> lock(shared.lock);
        shared.pending.push_back(std::move(job));
    }
    shared.wake.notify_all();
}

Job BaseJob(const char* method, String* url)
{
    Job job;
    job.method = method;
    job.url = url != nullptr ? sr::ToUtf8(url) : std::string();
    BackendSettingsAsset* settings = BackendSettings::get_Asset();
    job.timeoutMs = settings->RequestTimeoutMs > 0 ? settings->RequestTimeoutMs : 2000;
    job.keepAlive = settings->KeepAlive;
    return job;
}

std::string FromBytes(Bytes* bytes)
{
    return bytes != nullptr && bytes->get_Length() > 0 ? std::string(reinterpret_cast<const char*>(bytes->data()), static_cast<size_t>(bytes->get_Length()))
                                                       : std::string();
}
}

void ThreadedHttpTransport::SetTrustAnchors(const std::string& pem)
{
    std::lock_guard<std::mutex> lock(State().lock);
    State().trustAnchors = pem;
}

bool ThreadedHttpTransport::WorkerRunning()
{
    std::lock_guard<std::mutex> lock(State().lock);
    return State().workerRunning;
}

void ThreadedHttpTransport::Perform(Job& job)
{
    static const bool s_CurlReady = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    // One handle per thread, kept for its connections; freed when the thread ends (the worker ends when idle).
    struct EasyHandle
    {
        CURL* handle = nullptr;
        ~EasyHandle()
        {
            if (handle != nullptr)
                curl_easy_cleanup(handle);
        }
    };
    thread_local EasyHandle t_Easy;
    CURL*& handle = t_Easy.handle;
    if (!s_CurlReady || (handle == nullptr && (handle = curl_easy_init()) == nullptr))
    {
        job.text = "The HTTP client did not start for " + job.url;
        return;
    }
    std::string anchors, agent;
    {
        std::lock_guard<std::mutex> lock(State().lock);
        anchors = State().trustAnchors;
        agent = State().userAgent;
    }
    curl_easy_reset(handle);
    curl_easy_setopt(handle, CURLOPT_URL, job.url.c_str());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_USERAGENT, agent.c_str());
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, job.timeoutMs);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, job.timeoutMs);
    curl_easy_setopt(handle, CURLOPT_FORBID_REUSE, job.keepAlive ? 0L : 1L);
    if (!anchors.empty())
    {
        curl_blob blob{anchors.data(), anchors.size(), CURL_BLOB_COPY};
        curl_easy_setopt(handle, CURLOPT_CAINFO_BLOB, &blob);
    }
    curl_slist* headers = nullptr;
    for (const auto& [name, value] : job.headers)
        headers = curl_slist_append(headers, (name + ": " + value).c_str());
    // No expect-continue round trip before the body.
    headers = curl_slist_append(headers, "Expect:");
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
    if (job.method == "POST" || job.method == "PUT")
    {
        curl_easy_setopt(handle, CURLOPT_POSTFIELDS, job.body.data());
        curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(job.body.size()));
        if (job.method == "PUT")
            curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, "PUT");
    }
    Body body;
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, Collect);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &body);
    const CURLcode code = curl_easy_perform(handle);
    curl_slist_free_all(headers);
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &job.status);
    if (body.tooLong)
        job.text = "The backend answer from " + job.url + " is longer than " + std::to_string(kMaxThreadedResponseBytes) + " bytes.";
    else if (code != CURLE_OK)
        job.text = std::string("The backend request failed (") + curl_easy_strerror(code) + "): " + job.url;
    else if (job.status != 200)
        job.text = "The backend answered HTTP " + std::to_string(job.status) + ": " + job.url;
    else if (body.text.empty())
        job.text = kEmptyAnswerText;
    else
    {
        job.text = std::move(body.text);
        job.delivered = true;
    }
}

void ThreadedHttpTransport::RunWorker()
{
    Shared& shared = State();
    std::unique_lock<std::mutex> lock(shared.lock);
    for (;;)
    {
        const auto idle = std::chrono::milliseconds(s_IdleTimeoutMs.load());
        if (!shared.wake.wait_for(lock, idle, [&] { return shared.stopping || !shared.pending.empty(); }))
            break; // idle past the deadline
        if (shared.stopping)
            break;
        Job job = std::move(shared.pending.front());
        shared.pending.pop_front();
        ++shared.active;
        lock.unlock();
        Perform(job);
        lock.lock();
        --shared.active;
        shared.finished.push_back(std::move(job));
    }
    shared.workerRunning = false;
}

void ThreadedHttpTransport::EnsureWorker()
{
    Shared& shared = State();
    std::lock_guard<std::mutex> lock(shared.lock);
    if (shared.workerRunning)
        return;
    if (shared.worker.joinable())
        shared.worker.join(); // ended on its idle deadline
    shared.stopping = false;
    shared.workerRunning = true;
    shared.worker = std::thread(&ThreadedHttpTransport::RunWorker);
}

bool ThreadedHttpTransport::ReadAuthorityFile(const char* path, std::string& pem, std::string& problem)
{
    std::error_code ignored;
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    if (in && std::filesystem::is_regular_file(path, ignored))
        text << in.rdbuf();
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
    {
        std::lock_guard<std::mutex> lock(State().lock);
        State().userAgent = std::string(kUserAgentPrefix) + sr::ToUtf8(SedgeEngine::Application::get_sedgeVersion());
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
    job.id = NewId();
    Flights()->calls->set_Item(static_cast<int64_t>(job.id), call);
    Enqueue(std::move(job));
    call->State = 0;
    EnsureWorker();
}

void ThreadedHttpTransport::SendGet(String* url, System::Action<Bytes*>* onSuccess, System::Action<String*>* onError)
{
    Job job = BaseJob("GET", url);
    const uint64_t id = job.id = NewId();
    if (onSuccess != nullptr)
        Flights()->successes->set_Item(static_cast<int64_t>(id), onSuccess);
    if (onError != nullptr)
        Flights()->failures->set_Item(static_cast<int64_t>(id), onError);
    Enqueue(std::move(job));
    EnsureWorker();
}

void ThreadedHttpTransport::SendPut(String* url, Bytes* body, System::Action<>* onDone, System::Action<String*>* onError)
{
    Job job = BaseJob("PUT", url);
    job.body = FromBytes(body);
    const uint64_t id = job.id = NewId();
    Flights()->successes->set_Item(static_cast<int64_t>(id), System::Action<Bytes*>::FromLambda([onDone](Bytes*) {
                                       if (onDone != nullptr)
                                           onDone->Invoke();
                                   }));
    if (onError != nullptr)
        Flights()->failures->set_Item(static_cast<int64_t>(id), onError);
    Enqueue(std::move(job));
    EnsureWorker();
}

void ThreadedHttpTransport::Update()
{
    std::deque<Job> finished;
    {
        std::lock_guard<std::mutex> lock(State().lock);
        finished.swap(State().finished);
    }
    InFlight* flights = Flights();
    for (Job& job : finished)
    {
        const int64_t id = static_cast<int64_t>(job.id);
        BackendCall* call = nullptr;
        if (flights->calls->TryGetValue(id, call))
        {
            flights->calls->Remove(id);
            String* text = nullptr;
            bool inflated = false;
            std::string failure;
            if (job.delivered &&
                ResponseText(reinterpret_cast<const uint8_t*>(job.text.data()), job.text.size(), text, inflated, failure))
            {
                call->State = 1;
                BackendHttp::HandleCallResponse(text, call);
            }
            else
                BackendHttp::HandleCallFailure(sr::Str((job.delivered ? failure : job.text).c_str()), call);
            call->State = 3;
            continue;
        }
        System::Action<Bytes*>* success = nullptr;
        System::Action<String*>* error = nullptr;
        flights->successes->TryGetValue(id, success);
        flights->failures->TryGetValue(id, error);
        flights->successes->Remove(id);
        flights->failures->Remove(id);
        try
        {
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
            SedgeEngine::Debug::LogException(e.Object());
        }
    }
}

int32_t ThreadedHttpTransport::PendingCount()
{
    std::lock_guard<std::mutex> lock(State().lock);
    return static_cast<int32_t>(State().pending.size() + State().finished.size()) + State().active;
}

void ThreadedHttpTransport::Close()
{
    Shared& shared = State();
    std::thread worker;
    {
        std::lock_guard<std::mutex> lock(shared.lock);
        shared.stopping = true;
        shared.pending.clear();
        shared.finished.clear();
        worker = std::move(shared.worker);
    }
    shared.wake.notify_all();
    // A request in progress ends within its timeout.
    if (worker.joinable())
        worker.join();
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

/*
 * Drives a web request through its hops, redirects and completion as a chain of jobs on a stack,
 * run in the background. Begin stacks the jobs and RunJobs pops them under the job lock; a null
 * entry pauses the chain until a hop's end, a resolved redirect or main-thread work schedules it
 * again. Errors meet in one atomic value where the first failure stays, and later jobs read it to
 * decide whether to go on. A registry lists the live requests, hands finished operations to the
 * main thread, and at shutdown aborts what still runs.
 */
#include "Modules/SedgeWebRequest/SedgeWebRequest.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <thread>

#include "Modules/SedgeWebRequest/SedgeWebRequestBindings.h"
#include "Modules/SedgeWebRequest/TransportVFS.h"
#include "Modules/SedgeWebRequest/WebRequestHandlers.h"
#include "Platform/ScriptRuntime/System/UriReference.h"
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Jobs/BackgroundJobQueue.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Modules/ModuleRegistration.h"
#include "Runtime/Utilities/SedgeVersion.h"

namespace
{
// Null means ResolveRedirect; ResolveRedirectJob picks between the two at each redirect.
SedgeWebRequestProto::RedirectResolver s_Resolver = nullptr;

// Without a job queue the work gets a detached thread of its own, so the caller does not run it
// inline.
void ScheduleBackground(JobFunc function, void* data)
{
    if (BackgroundJobQueue* queue = GetBackgroundJobQueue())
        queue->ScheduleJob(function, data);
    else
        std::thread(function, data).detach();
}

// Without a job queue the function runs at once on the calling thread, so a caller must not hold a
// plain mutex that the function takes.
void ScheduleMainThread(JobFunc function, void* data)
{
    if (BackgroundJobQueue* queue = GetBackgroundJobQueue())
        queue->ScheduleMainThreadJob(function, data);
    else
        function(data);
}

// 0 and 1 both count as no failure; 2 is the first error value.
bool IsFailure(uint64_t error) { return error >= 2; }
}

// --- The operation sending returns ---------------------------------------------

SedgeWebRequestAsyncOperation::SedgeWebRequestAsyncOperation(SedgeWebRequestProto* request)
    : AsyncOperation(kMemWebRequest), m_Request(request)
{
    // Keeps the request alive until InvokeCompletion or the destructor gives this reference back.
    m_Request->AddRef();
}

SedgeWebRequestAsyncOperation::~SedgeWebRequestAsyncOperation()
{
    if (m_Request)
        m_Request->Release();
}

bool SedgeWebRequestAsyncOperation::IsDone() const { return m_Request == nullptr || m_Request->IsDone(); }

float SedgeWebRequestAsyncOperation::GetProgress() const
{
    if (IsDone())
        return 1.0f;
    const int handlers = int(m_Request->HasUploadHandler()) + int(m_Request->HasDownloadHandler());
    if (handlers == 0)
        return 0.0f;
    // An upload at 1.0 and a download at 0.5 give 1.5 / 2 = 0.75. The clamp matters when the
    // request ends between the calls: with one handler both getters can then return 1.0, and 2.0 /
    // 1 is cut to 1.0.
    return std::clamp((m_Request->GetUploadProgress() + m_Request->GetDownloadProgress()) / float(handlers), 0.0f, 1.0f);
}

// The callback runs while m_Request is still set, so it can read the result. Dropping the request
// afterwards leaves IsDone true through its null check.
void SedgeWebRequestAsyncOperation::InvokeCompletion()
{
    m_Completed = true;
    if (m_Completion)
        m_Completion();
    Complete();
    if (m_Request)
        m_Request->Release();
    m_Request = nullptr;
}

// --- The request ---------------------------------------------------------------

SedgeWebRequest* SedgeWebRequest::Create()
{
    SedgeWebRequest* request = new SedgeWebRequest();
    request->Register();
    return request;
}

// On refusal the request still exists for its creator; it is just missing from the registry, so
// Shutdown will not abort it.
void SedgeWebRequestProto::Register()
{
    m_Registered = SedgeWebRequestManager::Register(this);
    if (!m_Registered)
        ErrorString("Cannot create web request without initializing the system");
}

SedgeWebRequestProto::SedgeWebRequestProto()
{
    SetRedirectLimit(32);
    m_State.store(kStateModifiable);
}

SedgeWebRequestProto::~SedgeWebRequestProto()
{
    // Comes first, so the registry stops listing the request before its handlers and transport go.
    if (m_Registered)
        SedgeWebRequestManager::Unregister(this);
    if (m_UploadHandler)
        m_UploadHandler->Release();
    if (m_DownloadHandler)
        m_DownloadHandler->Release();
    delete m_Transport.load();
}

void SedgeWebRequestProto::Release()
{
    if (!m_RefCount.Release())
        return;
    // Tells an unsent request's download handler of the abort. A sent request is already finished
    // here, because its job chain holds a reference until the end.
    Abort();
    delete this;
}

uint32_t SedgeWebRequestProto::SetUrl(const std::string& url)
{
    if (!IsModifiable())
        return kWebErrorCannotModifyRequest;
    m_Url = url;
    return kWebErrorOK;
}

uint32_t SedgeWebRequestProto::SetMethod(uint32_t method)
{
    if (!IsModifiable())
        return kWebErrorCannotModifyRequest;
    // Otherwise the verb of an earlier SetCustomMethod would go out with the new method.
    m_CustomMethod.clear();
    m_Method = method;
    return kWebErrorOK;
}

uint32_t SedgeWebRequestProto::SetCustomMethod(const std::string& verb)
{
    if (!IsModifiable())
        return kWebErrorCannotModifyRequest;
    m_CustomMethod = verb;
    m_Method = kWebRequestMethodCustom;
    return kWebErrorOK;
}

uint32_t SedgeWebRequestProto::SetChunked(bool chunked)
{
    if (!IsModifiable())
        return kWebErrorCannotModifyRequest;
    m_Chunked = chunked;
    return kWebErrorOK;
}

uint32_t SedgeWebRequestProto::SetRequestHeaderChecked(const std::string& name, const std::string& value)
{
    if (!IsModifiable())
        return kWebErrorCannotModifyRequest;
    return m_RequestHeaders.SetRequestHeaderChecked(name, value);
}

uint32_t SedgeWebRequestProto::SetUploadHandler(UploadHandler* handler)
{
    if (!IsModifiable())
        return kWebErrorCannotModifyRequest;
    // Without this early return, setting the same handler again would release it before taking the
    // new reference and could destroy it.
    if (handler == m_UploadHandler)
        return kWebErrorOK;
    if (m_UploadHandler)
        m_UploadHandler->Release();
    m_UploadHandler = handler;
    if (handler)
        handler->AddRef();
    return kWebErrorOK;
}

uint32_t SedgeWebRequestProto::SetDownloadHandler(DownloadHandler* handler)
{
    if (!IsModifiable())
        return kWebErrorCannotModifyRequest;
    if (handler == m_DownloadHandler)
        return kWebErrorOK;
    if (m_DownloadHandler)
        m_DownloadHandler->Release();
    m_DownloadHandler = handler;
    if (handler)
        handler->AddRef();
    return kWebErrorOK;
}

uint32_t SedgeWebRequestProto::SetRedirectLimit(uint32_t limit)
{
    return m_Redirects.SetRedirectLimit(limit);
}

// Replaces a 0 or 1 and leaves a value of 2 or more, so the first failure wins: an abort followed
// by a transport error stays an abort. A failed exchange reloads `current`, and the loop tests it
// again.
void SedgeWebRequestProto::StoreError(uint32_t error)
{
    uint64_t current = m_Error.load();
    while (current <= 1 && !m_Error.compare_exchange_weak(current, error))
    {
    }
}

// The newest hop's status, or 0 before the first hop; it moves on as each redirect adds a
// response.
int64_t SedgeWebRequestProto::GetResponseCode() const
{
    std::lock_guard<std::mutex> lock(m_ResponseLock);
    return m_Responses.Empty() ? 0 : m_Responses.Last().statusCode;
}

uint32_t SedgeWebRequestProto::GetCertificateVerifyResult() const
{
    std::lock_guard<std::mutex> lock(m_ResponseLock);
    return m_Responses.Empty() ? 0 : m_Responses.Last().certificateVerifyResult;
}

size_t SedgeWebRequestProto::GetResponseCount() const
{
    std::lock_guard<std::mutex> lock(m_ResponseLock);
    return m_Responses.Count();
}

// Looks at the newest response only, so the headers of earlier redirect hops are out of reach.
// `value` is left alone when the header is missing.
bool SedgeWebRequestProto::FindResponseHeader(const std::string& name, std::string& value) const
{
    std::lock_guard<std::mutex> lock(m_ResponseLock);
    if (m_Responses.Empty())
        return false;
    const std::string* found = m_Responses.Last().headers.FindHeader(name);
    if (found)
        value = *found;
    return found != nullptr;
}

float SedgeWebRequestProto::GetDownloadProgress() const
{
    if (IsDone())
        return 1.0f;
    return m_DownloadHandler ? m_DownloadHandler->GetProgress() : 0.0f;
}

uint64_t SedgeWebRequestProto::GetDownloadedBytes() const
{
    // A negative count becomes 0 before the cast; -1 would otherwise read as 18446744073709551615.
    return m_DownloadHandler ? uint64_t(std::max<int64_t>(0, m_DownloadHandler->GetReceivedBytes())) : 0;
}

float SedgeWebRequestProto::GetUploadProgress() const
{
    if (IsDone())
        return 1.0f;
    return m_UploadHandler ? m_UploadHandler->GetProgress() : 0.0f;
}

uint64_t SedgeWebRequestProto::GetUploadedBytes() const { return m_UploadHandler ? m_UploadHandler->GetSentBytes() : 0; }

SedgeWebRequestAsyncOperation* SedgeWebRequestProto::BeginWebRequest(std::string* error)
{
    if (!IsModifiable())
    {
        if (error)
            *error = "SedgeWebRequest has already been sent; cannot begin sending the request again";
        return nullptr;
    }
    SedgeWebRequestAsyncOperation* operation = SEDGE_NEW(SedgeWebRequestAsyncOperation, kMemWebRequest)(this);
    // The extra reference is for m_AsyncOperation and is released by Begin on failure or by
    // RunCompletions later; the first one is the caller's.
    operation->AddRef();
    // Set before Begin, since the jobs may finish on another thread before Begin returns.
    m_AsyncOperation = operation;
    const uint32_t result = Begin();
    if (result < 2)
        return operation;
    operation->Release();
    // Null with `error` left untouched means the request was aborted before it was sent.
    if (result != kWebErrorAborted && error)
    {
        const char* text = GetWebErrorString(result);
        *error = text ? text : "Unknown Error";
    }
    return nullptr;
}

uint32_t SedgeWebRequestProto::Begin()
{
    if (!IsModifiable())
        return kWebErrorAlreadySent;
    // An error stored before sending, such as that of an early Abort, ends the request here: no
    // job runs, and the operation is dropped without its completion callback.
    const uint64_t error = m_Error.load();
    if (IsFailure(error))
    {
        if (m_AsyncOperation)
            m_AsyncOperation->Release();
        m_AsyncOperation = nullptr;
        m_State.store(error == kWebErrorGenericHttpError ? kStateHttpError : kStateNetworkError);
        return uint32_t(error);
    }
    // A buffer of a request to a prefix with a limit of its own keeps no more than that.
    if (auto* buffer = dynamic_cast<DownloadHandlerBuffer*>(m_DownloadHandler))
        buffer->SetByteLimit(std::min(buffer->GetByteLimit(), SedgeWebRequestByteLimitFor(GetUrl())));
    {
        std::lock_guard<std::recursive_mutex> lock(m_JobLock);
        // Popped from the back: PrepareJob, then PerformJob, then FinishJob. FinishJob lies at the
        // bottom, so it waits for however many hops are pushed above it.
        m_JobStack = {&FinishJob, &PerformJob, &PrepareJob};
    }
    // Must precede the scheduling, or the chain could reach a finished state that this store would
    // overwrite.
    m_State.store(kStateExecuting);
    AddRef(); // the job chain's
    ScheduleRunJobs();
    return kWebErrorOK;
}

void SedgeWebRequestProto::Abort()
{
    // A finished request keeps its result: an abort that comes late changes nothing.
    const uint32_t state = GetState();
    if (state >= kStateDone)
        return;
    // Read before the new error is stored, so that a second Abort does not call the handler again.
    uint64_t before = m_Error.load();
    StoreError(kWebErrorAborted);
    if (state == kStateExecuting)
    {
        // Null until PrepareJob has made the transport. PrepareJob reads the error after storing
        // the transport, so an abort that finds none here is picked up there.
        if (SedgeWebRequestTransport* transport = m_Transport.load())
            transport->Abort();
    }
    if ((state == kStateModifiable || state == kStateExecuting) && before != kWebErrorAborted && m_DownloadHandler)
        m_DownloadHandler->OnAbort();
}

void SedgeWebRequestProto::ScheduleRunJobs() { ScheduleBackground(&RunJobs, this); }

// Runs jobs until the stack is empty or a null entry is popped. A pause keeps the chain's
// reference for the next run; only the run that empties the stack releases it.
void SedgeWebRequestProto::RunJobs(void* data)
{
    SedgeWebRequestProto& request = *static_cast<SedgeWebRequestProto*>(data);
    {
        // Held from job to job, so a CompleteHop on another thread waits until PerformJob's pause
        // has been pushed and popped before it adds jobs or resumes the chain.
        std::unique_lock<std::recursive_mutex> lock(request.m_JobLock);
        while (!request.m_JobStack.empty())
        {
            const Job job = request.m_JobStack.back();
            request.m_JobStack.pop_back();
            // A pause: whoever pushed it runs the chain again later.
            if (job == nullptr)
                return;
            job(request);
        }
    }
    // Done outside the lock, because this may delete the request and the mutex with it.
    request.Release();
}

void SedgeWebRequestProto::PrepareJob(SedgeWebRequestProto& r)
{
    // Returning is enough to end early: PerformJob stops on the same error, and FinishJob still
    // runs.
    if (IsFailure(r.m_Error.load()))
        return;
    if (r.m_Url.empty())
    {
        r.StoreError(kWebErrorMalformedUrl);
        return;
    }
    if (r.m_UploadHandler)
    {
        r.m_UploadHandler->Rewind();
        // A Content-Type set by the caller wins over the handler's, and a handler without one gets
        // the generic binary type.
        if (r.m_RequestHeaders.FindHeader("Content-Type") == nullptr)
        {
            const std::string& type = r.m_UploadHandler->GetContentType();
            r.m_RequestHeaders.SetHeader("Content-Type", type.empty() ? "application/octet-stream" : type, true);
        }
    }
    r.m_RequestHeaders.SetHeader("X-Sedge-Version", GetSedgeVersion(), true);
    if (r.m_DownloadHandler)
    {
        const uint32_t started = r.m_DownloadHandler->OnStart();
        if (started != 0)
        {
            r.StoreError(started);
            return;
        }
    }
    SedgeWebRequestTransport* transport = r.m_Transport.load();
    if (transport == nullptr)
    {
        transport = r.MakeTransport();
        r.m_Transport.store(transport);
    }
    // The transport is stored before the error is read, while Abort stores the error before
    // reading the transport. At least one side therefore sees the other and aborts the transfer.
    if (IsFailure(r.m_Error.load()))
        transport->Abort();
    r.StoreError(transport->GetError());
}

void SedgeWebRequestProto::PerformJob(SedgeWebRequestProto& r)
{
    // Stops at any nonzero value, 1 included, where IsFailure would let 1 pass.
    if (r.m_Error.load() != 0)
        return;
    bool sendBody;
    StatusHelper* response;
    {
        std::lock_guard<std::mutex> lock(r.m_ResponseLock);
        if (!r.m_Responses.Empty() && IsFinalResponse(r.m_Responses.Last()))
            return;
        // The first hop carries the body; after a redirect only a 307 does. A 302 answer to a POST
        // thus leads to a hop without an upload handler.
        sendBody = r.m_Responses.Empty() || !IsRedirectResponse(r.m_Responses.Last()) || r.m_Responses.Last().statusCode == 307;
        // Each hop gets an entry of its own, so GetResponseCode and FindResponseHeader read this
        // hop from now on.
        response = &r.m_Responses.Add();
    }
    if (r.m_UploadHandler)
        r.m_UploadHandler->Rewind();
    SedgeWebRequestTransport* transport = r.m_Transport.load();
    TransportRequest hop;
    hop.url = r.m_Url;
    hop.method = SedgeWebRequestMethod(r.m_Method);
    hop.customMethod = r.m_CustomMethod;
    hop.chunked = r.m_Chunked;
    hop.headers = &r.m_RequestHeaders;
    hop.uploadHandler = sendBody ? r.m_UploadHandler : nullptr;
    hop.downloadHandler = r.m_DownloadHandler;
    hop.response = response;
    hop.certificateHandler = r.m_CertificateHandler;
    hop.request = &r;
    const uint32_t result = transport->Perform(hop);
    r.StoreError(result);
    // A synchronous transfer is over by now, so an abort made meanwhile counts too. An
    // asynchronous one that started well must pause even if aborted, since its CompleteHop is
    // still to come; going on would run FinishJob under it.
    const uint64_t tested = transport->IsSynchronous() ? r.m_Error.load() : result;
    if (IsFailure(tested))
    {
        std::lock_guard<std::mutex> lock(r.m_ResponseLock);
        r.m_Responses.Last().statusCode = transport->GetResponseCode();
    }
    else if (transport->IsSynchronous())
        r.StoreError(r.HandleHopResult());
    else
        r.m_JobStack.push_back(nullptr); // the hop's end resumes the chain
}

bool SedgeWebRequestProto::CountRedirect() { return m_Redirects.CountRedirect(); }

// Other codes keep the method: a POST answered with 307 is sent again as a POST.
bool SedgeWebRequestProto::RedirectNeedsGet(int64_t code) { return code == 302 || code == 303; }

// Decides what follows a finished hop. The job lock must be held, as this pushes on the stack. An
// answer that is no redirect yields the transport's final error. A redirect is counted before its
// Location is looked at, so going over the limit is reported ahead of a missing target.
uint32_t SedgeWebRequestProto::HandleHopResult()
{
    SedgeWebRequestTransport* transport = m_Transport.load();
    bool redirect;
    bool hasLocation;
    {
        std::lock_guard<std::mutex> lock(m_ResponseLock);
        StatusHelper& last = m_Responses.Last();
        last.statusCode = transport->GetResponseCode();
        redirect = IsRedirectResponse(last);
        hasLocation = last.headers.FindHeader("Location") != nullptr;
    }
    if (!redirect)
        return transport->GetFinalError();
    if (!CountRedirect())
        return kWebErrorTooManyRedirects;
    if (!hasLocation)
        return kWebErrorInvalidRedirect;
    // Popped in reverse: the null pauses the chain while the target is resolved, PostRedirectJob
    // adjusts the method, and PerformJob sends the next hop. FinishJob still waits below them.
    m_JobStack.push_back(&PerformJob);
    m_JobStack.push_back(&PostRedirectJob);
    m_JobStack.push_back(nullptr);
    ScheduleBackground(&ResolveRedirectJob, this);
    return kWebErrorOK;
}

void SedgeWebRequestProto::ResolveRedirectJob(void* data)
{
    SedgeWebRequestProto& r = *static_cast<SedgeWebRequestProto*>(data);
    std::string location;
    r.FindResponseHeader("Location", location);
    const std::string from = r.m_Url;
    r.m_Url = (s_Resolver ? s_Resolver : &ResolveRedirect)(from, location);
    // A target that cannot be made ends the request; nothing goes to an empty URL.
    if (r.m_Url.empty())
        r.StoreError(kWebErrorMalformedUrl);
    else
        r.DropCredentialsForRedirect(from);
    // Scheduled for a bad target as well; otherwise the paused chain would not reach FinishJob or
    // drop its reference.
    r.ScheduleRunJobs();
}

void SedgeWebRequestProto::PostRedirectJob(SedgeWebRequestProto& r)
{
    // Runs before PerformJob adds the next entry, so GetResponseCode still gives the redirect's
    // own status.
    if (RedirectNeedsGet(r.GetResponseCode()))
    {
        r.m_Method = kWebRequestMethodGet;
        r.m_CustomMethod.clear();
        if (r.m_DownloadHandler == nullptr)
            WarningString(FormatText("Redirect to %s expects a GET, but DownloadHandler is not set", r.m_Url.c_str()));
    }
    r.StoreError(r.m_Transport.load()->GetFinalError());
}

// Ends an asynchronous hop and sets the paused chain going again. After a redirect two runs are
// scheduled, this one and ResolveRedirectJob's: whichever comes first pops the null, and the other
// goes on to PostRedirectJob. Either way the new URL is in place, because ResolveRedirectJob
// schedules its run after writing it.
void SedgeWebRequestProto::CompleteHop(SedgeWebRequestError error)
{
    std::lock_guard<std::recursive_mutex> lock(m_JobLock);
    SedgeWebRequestTransport* transport = m_Transport.load();
    if (!IsFailure(m_Error.load()))
        StoreError(error);
    if (IsFailure(m_Error.load()))
    {
        std::lock_guard<std::mutex> responses(m_ResponseLock);
        if (!m_Responses.Empty() && transport)
            m_Responses.Last().statusCode = transport->GetResponseCode();
    }
    else
        StoreError(HandleHopResult());
    ScheduleRunJobs();
}

void SedgeWebRequestProto::FinishJob(SedgeWebRequestProto& r)
{
    if (SedgeWebRequestTransport* transport = r.m_Transport.load())
    {
        // Finish is only for a transfer without a failure, while Close is called either way.
        if (!IsFailure(r.m_Error.load()))
            transport->Finish();
        transport->Close();
    }
    if (DownloadHandler* download = r.m_DownloadHandler)
    {
        // Looks again every 10 ms until the handler is idle, and only then tells it how the
        // transfer ended.
        while (download->IsBusy())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // After an Abort during the transfer this is the handler's second OnAbort, so a handler
        // must bear being told twice.
        if (IsFailure(r.m_Error.load()))
            download->OnAbort();
        else
        {
            download->OnBeforeComplete();
            if (download->CompleteOnMainThread())
            {
                // Both entries are pushed before the scheduling, since without a job queue the
                // main-thread function runs at once. The null is popped when this job returns, and
                // the run that CompleteContentOnMainThread schedules then finds CompletionTail.
                r.m_JobStack.push_back(&CompletionTail);
                r.m_JobStack.push_back(nullptr);
                ScheduleMainThread(&CompleteContentOnMainThread, &r);
                return;
            }
            download->OnCompleteContent();
        }
    }
    CompletionTail(r);
}

void SedgeWebRequestProto::CompleteContentOnMainThread(void* data)
{
    SedgeWebRequestProto& r = *static_cast<SedgeWebRequestProto*>(data);
    r.m_DownloadHandler->OnCompleteContent();
    r.ScheduleRunJobs();
}

void SedgeWebRequestProto::CompletionTail(SedgeWebRequestProto& r)
{
    // The handler's own error comes in before the state is chosen, so content it rejects turns an
    // otherwise good transfer into a failure.
    if (r.m_DownloadHandler)
        r.StoreError(r.m_DownloadHandler->GetFinalError());
    const uint64_t error = r.m_Error.load();
    // Must be final before the operation is queued, so that the completion callback finds the
    // request done.
    r.m_State.store(!IsFailure(error) ? kStateDone : error == kWebErrorGenericHttpError ? kStateHttpError : kStateNetworkError);
    if (SedgeWebRequestAsyncOperation* operation = r.m_AsyncOperation)
    {
        r.m_AsyncOperation = nullptr;
        // The reference that m_AsyncOperation held moves to the queue, and RunCompletions releases
        // it.
        SedgeWebRequestManager::QueueCompletion(operation);
    }
}

// A null resolver brings back ResolveRedirect.
void SedgeWebRequestProto::SetRedirectResolver(RedirectResolver resolver) { s_Resolver = resolver; }

// An empty result means no target could be formed; ResolveRedirectJob turns it into
// kWebErrorMalformedUrl.
std::string SedgeWebRequestProto::ResolveRedirect(const std::string& url, const std::string& location)
{
    std::string target;
    if (!ResolveUriReference(url, location, target))
        return std::string();
    return target;
}

// Matches parts of names without regard to case, so it takes in more than strict credentials:
// "X-Session-Id" matches "session", and "X-Keyboard" matches "key". "Content-Type" matches nothing
// and stays.
bool IsCredentialHeader(const std::string& name)
{
    std::string lower = name;
    // The cast keeps bytes above 127 from reaching tolower as negative values, which it does not
    // accept.
    for (char& c : lower)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    if (lower == "authorization" || lower == "proxy-authorization" || lower == "cookie")
        return true;
    // The backend's session, key and token headers, whatever their prefix.
    static const char* const kParts[] = {"auth", "session", "key", "token", "secret", "cookie", "password"};
    for (const char* part : kParts)
        if (lower.find(part) != std::string::npos)
            return true;
    return false;
}

void SedgeWebRequestProto::DropCredentialsForRedirect(const std::string& from)
{
    // An empty origin for the old URL is treated as another server, so the headers go.
    const std::string before = UriOrigin(from);
    const std::string after = UriOrigin(m_Url);
    // The same server keeps them; another host, port or scheme (https to http
    // above all) never sees what was meant for the first.
    if (!before.empty() && before == after)
        return;
    // Names are gathered first, since removing headers while walking them would disturb the loop.
    // The removal lasts: a later redirect back to the first server goes without these headers too.
    std::vector<std::string> names;
    for (const auto& header : m_RequestHeaders.GetHeaders())
        if (IsCredentialHeader(header.first))
            names.push_back(header.first);
    for (const std::string& name : names)
        m_RequestHeaders.RemoveHeader(name);
}

// --- The registry ----------------------------------------------------------------

struct SedgeWebRequestManager::Registry
{
    // Guards `requests` and `initialized`.
    std::mutex lock;
    std::vector<SedgeWebRequestProto*> requests;
    bool initialized = false;
    // Its own lock: it is taken inside a request's job lock, which shutdown
    // takes inside `lock`.
    std::mutex completionLock;
    // Each entry carries one reference, taken over from its request's m_AsyncOperation.
    std::vector<SedgeWebRequestAsyncOperation*> completions;
};

// Never destroyed: a request finishing on its own thread while the process
// exits still unregisters from a live registry.
SedgeWebRequestManager::Registry& SedgeWebRequestManager::GetRegistry()
{
    static Registry* registry = new Registry;
    return *registry;
}

// Refuses requests before Initialize and again after Shutdown, until the next Initialize.
bool SedgeWebRequestManager::Register(SedgeWebRequestProto* request)
{
    Registry& r = GetRegistry();
    std::lock_guard<std::mutex> lock(r.lock);
    if (!r.initialized)
        return false;
    r.requests.push_back(request);
    return true;
}

void SedgeWebRequestManager::Unregister(SedgeWebRequestProto* request)
{
    Registry& r = GetRegistry();
    std::lock_guard<std::mutex> lock(r.lock);
    // The list's order has no meaning, so the last entry fills the gap and nothing is shifted. A
    // request that is not listed changes nothing.
    auto it = std::find(r.requests.begin(), r.requests.end(), request);
    if (it != r.requests.end())
    {
        *it = r.requests.back();
        r.requests.pop_back();
    }
}

void SedgeWebRequestManager::Initialize()
{
    RegisterSedgeWebRequestBindings();
    Registry& r = GetRegistry();
    std::lock_guard<std::mutex> lock(r.lock);
    r.initialized = true;
}

void SedgeWebRequestManager::QueueCompletion(SedgeWebRequestAsyncOperation* operation)
{
    Registry& r = GetRegistry();
    {
        std::lock_guard<std::mutex> lock(r.completionLock);
        r.completions.push_back(operation);
    }
    // Comes after the completion lock is released: without a job queue RunCompletions runs right
    // here and takes the same lock.
    ScheduleMainThread(&RunCompletions, nullptr);
}

// Takes whatever has gathered so far. If two operations are queued before the first run, that run
// completes both and the second finds an empty list.
void SedgeWebRequestManager::RunCompletions(void*)
{
    Registry& r = GetRegistry();
    std::vector<SedgeWebRequestAsyncOperation*> ready;
    {
        std::lock_guard<std::mutex> lock(r.completionLock);
        // Swapped out so that the callbacks run with the lock free and may themselves lead to
        // further completions.
        ready.swap(r.completions);
    }
    for (SedgeWebRequestAsyncOperation* operation : ready)
    {
        operation->InvokeCompletion();
        operation->Release();
    }
}

void SedgeWebRequestManager::Shutdown()
{
    Registry& r = GetRegistry();
    std::vector<SedgeWebRequestProto*> aborted;
    {
        std::lock_guard<std::mutex> lock(r.lock);
        for (SedgeWebRequestProto* request : r.requests)
            if (request->IsExecuting())
            {
                // Keeps the request and its job lock alive for the waiting below, after the
                // registry lock is gone.
                request->AddRef();
                request->Abort();
                aborted.push_back(request);
            }
        // Cleared under the same lock as the sweep, so no request can register between the two.
        r.initialized = false;
    }
    // Aborted transfers end within moments; their operations are completed
    // here, on the main thread, as an aborted request's are. An operation left
    // to the main-thread queue would be dropped with the job system, and with
    // it a coroutine waiting on it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (SedgeWebRequestProto* request : aborted)
    {
        // The five seconds are shared by all the requests: if the first takes four, one is left
        // for the rest.
        while (!request->IsDone() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // A transfer that did not end in time completes its operation now: its
        // jobs then find none.
        std::unique_lock<std::recursive_mutex> jobs(request->m_JobLock, std::try_to_lock);
        // When the lock is not obtained, a job is running and the operation is left to it.
        // Clearing the pointer under the lock makes CompletionTail skip the operation, so it is
        // not completed twice.
        if (jobs.owns_lock() && request->m_AsyncOperation != nullptr)
        {
            SedgeWebRequestAsyncOperation* operation = request->m_AsyncOperation;
            request->m_AsyncOperation = nullptr;
            std::lock_guard<std::mutex> lock(r.completionLock);
            r.completions.push_back(operation);
        }
    }
    // Completes both the operations queued by the jobs and those pushed above; a main-thread run
    // that comes later finds them gone.
    RunCompletions(nullptr);
    for (SedgeWebRequestProto* request : aborted)
        request->Release();
}

// Counts registered requests until they are destroyed, finished ones included.
size_t SedgeWebRequestManager::GetLiveCount()
{
    Registry& r = GetRegistry();
    std::lock_guard<std::mutex> lock(r.lock);
    return r.requests.size();
}

void InitializeWebRequestManager() { SedgeWebRequestManager::Initialize(); }
void ShutdownWebRequestManager() { SedgeWebRequestManager::Shutdown(); }
size_t GetLiveWebRequestCount() { return SedgeWebRequestManager::GetLiveCount(); }

namespace
{
ModuleDescriptor s_WebRequestModule = {nullptr, 0};
void NoModuleHook() {}
}

void RegisterModule_WebRequest(ModuleCallbackTable& table)
{
    // The start and stop functions go in as hooks, and NoModuleHook fills the slot that has
    // nothing to do.
    RegisterModule(table, s_WebRequestModule, &NoModuleHook, &InitializeWebRequestManager, &ShutdownWebRequestManager);
}

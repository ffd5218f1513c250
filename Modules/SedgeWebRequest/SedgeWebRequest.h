#pragma once
// The engine's web request: method, URL, request headers, handlers, redirect
// limit, the responses of every hop, the error and the state. Sending never
// blocks: a short chain of jobs runs on the background job queue, each hop
// goes to the transport, redirects are followed by the request itself, and
// the main thread completes the operation that sending returned.
#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "Modules/SedgeWebRequest/TransportVFS.h"
#include "Modules/SedgeWebRequest/TransportiPhone.h"
#include "Modules/SedgeWebRequest/WebRequestTypes.h"
#include "Runtime/Misc/AsyncOperation.h"

class SedgeWebRequestProto;

// What sending returns: an engine operation (a coroutine can wait on it, its
// script object raises the completion event), done once the request ended and
// its completion ran on the main thread.
class SedgeWebRequestAsyncOperation : public AsyncOperation
{
public:
    explicit SedgeWebRequestAsyncOperation(SedgeWebRequestProto* request);
    ~SedgeWebRequestAsyncOperation() override;

    void AddRef() { Retain(); }
    // No request, or the request has ended.
    bool IsDone() const override;
    // The mean of the attached handlers' progress; 1 when done.
    float GetProgress() const override;
    // Called on the main thread when the operation completes.
    void SetCompletion(std::function<void()> completion) { m_Completion = std::move(completion); }
    bool HasCompleted() const { return m_Completed; }
    // The engine's completion (the waiting coroutine, the script event), then
    // the request is let go.
    void InvokeCompletion();
    SedgeWebRequestProto* GetRequest() const { return m_Request; }

private:
    SedgeWebRequestProto* m_Request;
    std::function<void()> m_Completion;
    bool m_Completed = false;
};

class SedgeWebRequestProto : public WebRequestHopOwner, private NonCopyable
{
public:
    enum State : uint32_t
    {
        kStateConstructing = 0,
        kStateModifiable = 1,
        kStateExecuting = 2,
        kStateDone = 3,
        kStateNetworkError = 4,
        kStateHttpError = 5,
    };

    void AddRef() { m_RefCount.Retain(); }
    // The last reference aborts the request, then frees it.
    void Release();

    // Every setter answers 31 unless the request is still modifiable.
    uint32_t SetUrl(const std::string& url);
    const std::string& GetUrl() const { return m_Url; }
    uint32_t SetMethod(uint32_t method);
    uint32_t SetCustomMethod(const std::string& verb);
    uint32_t GetMethod() const { return m_Method; }
    uint32_t SetChunked(bool chunked);
    uint32_t SetRequestHeaderChecked(const std::string& name, const std::string& value);
    const HeaderHelper& GetRequestHeaders() const { return m_RequestHeaders; }
    uint32_t SetUploadHandler(UploadHandler* handler);
    uint32_t SetDownloadHandler(DownloadHandler* handler);
    // At most 128 and not below the redirects already followed (29 otherwise).
    uint32_t SetRedirectLimit(uint32_t limit);

    // Sending: the operation, or null with the reason in `error` (an aborted
    // request gives null and no reason). A request sent before gives null and
    // the "already been sent" reason.
    SedgeWebRequestAsyncOperation* BeginWebRequest(std::string* error);
    uint32_t Begin();
    void Abort();

    uint32_t GetError() const { return uint32_t(m_Error.load()); }
    uint32_t GetState() const { return m_State.load(); }
    int64_t GetResponseCode() const;
    size_t GetResponseCount() const;
    // The verification flags of a refused server certificate on the last hop; 0 when none was refused.
    uint32_t GetCertificateVerifyResult() const;
    // A response header of the last hop.
    bool FindResponseHeader(const std::string& name, std::string& value) const;
    bool IsModifiable() const { return GetState() == kStateModifiable; }
    bool IsExecuting() const { return GetState() == kStateExecuting; }
    bool IsDone() const { return GetState() >= kStateDone; }
    bool IsNetworkError() const { return GetState() == kStateNetworkError; }
    bool IsHttpError() const { return GetState() == kStateHttpError; }
    float GetDownloadProgress() const;
    uint64_t GetDownloadedBytes() const;
    float GetUploadProgress() const;
    uint64_t GetUploadedBytes() const;
    bool HasUploadHandler() const { return m_UploadHandler != nullptr; }
    bool HasDownloadHandler() const { return m_DownloadHandler != nullptr; }

    void CompleteHop(SedgeWebRequestError error) override;

    // How a redirect's target is made from the current URL and "Location";
    // replaceable by the script layer's resolver.
    typedef std::string (*RedirectResolver)(const std::string& url, const std::string& location);
    static void SetRedirectResolver(RedirectResolver resolver);
    // The RFC 3986 target, or empty when none can be made.
    static std::string ResolveRedirect(const std::string& url, const std::string& location);

protected:
    SedgeWebRequestProto();
    ~SedgeWebRequestProto() override;
    // The transport of the next hop.
    virtual SedgeWebRequestTransport* MakeTransport() = 0;
    // Joins the manager's list (an error when the system is not initialized).
    void Register();

private:
    typedef void (*Job)(SedgeWebRequestProto& request);
    static void RunJobs(void* request);
    static void PrepareJob(SedgeWebRequestProto& request);
    static void PerformJob(SedgeWebRequestProto& request);
    static void PostRedirectJob(SedgeWebRequestProto& request);
    static void FinishJob(SedgeWebRequestProto& request);
    static void CompletionTail(SedgeWebRequestProto& request);
    static void ResolveRedirectJob(void* request);
    static void CompleteContentOnMainThread(void* request);
    void ScheduleRunJobs();
    // The first error stays: later ones are stored only over 0 or 1.
    void StoreError(uint32_t error);
    uint32_t HandleHopResult();
    // One more redirect followed; false once past the limit.
    bool CountRedirect();
    // 302 and 303 continue as a GET without body.
    static bool RedirectNeedsGet(int64_t code);
    // Leaving the server of `from`: the credential headers stay behind.
    void DropCredentialsForRedirect(const std::string& from);

    AtomicRefCounter m_RefCount;
    std::atomic<SedgeWebRequestTransport*> m_Transport{nullptr};
    RedirectHelper m_Redirects;
    HeaderHelper m_RequestHeaders;
    mutable std::mutex m_ResponseLock;
    ResponseHelper m_Responses;
    DownloadHandler* m_DownloadHandler = nullptr;
    UploadHandler* m_UploadHandler = nullptr;
    CertificateHandler* m_CertificateHandler = nullptr;
    std::string m_Url;
    uint32_t m_Method = kWebRequestMethodGet;
    std::string m_CustomMethod;
    std::atomic<uint64_t> m_Error{0};
    std::atomic<uint32_t> m_State{kStateConstructing};
    std::vector<Job> m_JobStack;
    std::recursive_mutex m_JobLock;
    SedgeWebRequestAsyncOperation* m_AsyncOperation = nullptr;
    bool m_Chunked = false;
    bool m_Registered = false;

    friend class SedgeWebRequestManager;
};
// Adds the choice of transport: every file URL goes to the file transport
// (which refuses other hosts), the rest to `NetworkTransport`.
template <typename NetworkTransport>
class SedgeWebRequestDefaultBase : public SedgeWebRequestProto
{
protected:
    SedgeWebRequestTransport* MakeTransport() override
    {
        if (IsFileURL(GetUrl()))
            return new TransportVFS();
        return new NetworkTransport();
    }
};
typedef SedgeWebRequestDefaultBase<TransportiPhone> SedgeWebRequestiPhone;

// The request script code and the engine's clients create.
class SedgeWebRequest final : public SedgeWebRequestiPhone
{
public:
    // A new request in the modifiable state with one reference.
    static SedgeWebRequest* Create();

private:
    SedgeWebRequest() = default;
};

// Authorization, cookies and the backend's session, key and token headers:
// sent only to the server they were set for.
bool IsCredentialHeader(const std::string& name);

// The registry of live requests: started with the engine, and its shutdown
// aborts every request still executing.
class SedgeWebRequestManager
{
public:
    // False while the registry is not started: the request then lives unlisted.
    static bool Register(SedgeWebRequestProto* request);
    static void Unregister(SedgeWebRequestProto* request);
    static void Initialize();
    static void Shutdown();
    static size_t GetLiveCount();

private:
    struct Registry;
    static Registry& GetRegistry();
    // An ended request's operation waits here until the main thread completes it:
    // the job system's main-thread queue goes after the modules without running
    // what it still holds, and shutdown completes what is left here.
    static void QueueCompletion(SedgeWebRequestAsyncOperation* operation);
    static void RunCompletions(void* unused);

    friend class SedgeWebRequestProto;
};

void InitializeWebRequestManager();
void ShutdownWebRequestManager();
size_t GetLiveWebRequestCount();
// The registry's start and shutdown as hooks of the engine's module table.
struct ModuleCallbackTable;
void RegisterModule_WebRequest(ModuleCallbackTable& table);

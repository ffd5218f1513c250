/*
 * Runs each REST send as a fresh engine web request and passes its bytes, length and end on to the
 * client's download sink, through a handler that can be cut loose. Send drops the previous
 * request, builds the new one and stores both pointers before starting it, so a sink called on the
 * transfer's thread finds the request. Status queries borrow a counted reference from Hold, and
 * Cleanup gives up the client's own references.
 */
#include "Modules/SedgeAnalytics/Web/WebRequestRestClient.h"

#include <atomic>

#include "Modules/SedgeWebRequest/SedgeWebRequest.h"
#include "Modules/SedgeWebRequest/WebRequestHandlers.h"

namespace SedgeEngine::Analytics
{
// Forwards to the client's sink until the client lets it go.
class WebRequestDownloadHandler : public DownloadHandler
{
public:
    explicit WebRequestDownloadHandler(RestDownloader* sink) : m_Sink(sink) {}
    // Handler calls that begin after this skip the sink, so the handler may outlive the client
    // while the request still holds it.
    void Detach() { m_Detached = true; }

    size_t OnReceiveData(const uint8_t* data, size_t length) override
    {
        m_ReceivedBytes.fetch_add(int64_t(length), std::memory_order_relaxed);
        if (!m_Detached.load())
            m_Sink->OnData(data, length);
        // The whole length counts as taken, even once the sink is detached.
        return length;
    }
    void OnReceiveContentLength(uint64_t length) override
    {
        m_ExpectedLength = length;
        if (!m_Detached.load())
            m_Sink->OnContentLength(length);
    }
    void OnAbort() override
    {
        DownloadHandler::OnAbort();
        // The exchange lets one end through: a request's Abort and its FinishJob both call
        // OnAbort, and the sink hears only the first.
        if (!m_Detached.exchange(true))
            m_Sink->OnAbort();
    }
    void OnCompleteContent() override
    {
        DownloadHandler::OnCompleteContent();
        if (!m_Detached.exchange(true))
            m_Sink->OnComplete();
    }

private:
    RestDownloader* m_Sink;
    std::atomic<bool> m_Detached {false};
};

WebRequestRestClient::~WebRequestRestClient()
{
    Abort();
}

void WebRequestRestClient::SetRequestHeader(const std::string& name, const std::string& value)
{
    // Kept aside as well, because Send puts it on the upload handler.
    if (name == "Content-Type")
        m_ContentType = value;
    RestClient::SetRequestHeader(name, value);
}

SedgeWebRequest* WebRequestRestClient::Hold() const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    // Taken under the lock, so Cleanup on another thread cannot drop the last reference between
    // the read and the AddRef.
    if (m_Request != nullptr)
        m_Request->AddRef();
    return m_Request;
}

bool WebRequestRestClient::GetResponseHeader(const std::string& name, std::string& value)
{
    SedgeWebRequest* request = Hold();
    const bool found = request != nullptr && request->FindResponseHeader(name, value);
    if (request != nullptr)
        request->Release();
    return found;
}

bool WebRequestRestClient::IsDone() const
{
    SedgeWebRequest* request = Hold();
    const bool done = request != nullptr && request->IsDone();
    if (request != nullptr)
        request->Release();
    return done;
}

uint32_t WebRequestRestClient::GetResponseCode()
{
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        if (m_Code != 0)
            return m_Code;
    }
    SedgeWebRequest* request = Hold();
    if (request == nullptr)
        return 0;
    const int64_t code = request->GetResponseCode();
    request->Release();
    std::lock_guard<std::mutex> lock(m_Lock);
    // Only 1 to 999 is kept as a status; -1 or 1000 becomes 0, and the next call then asks the
    // request again. A kept status outlives Cleanup and is reset by Send.
    m_Code = code > 0 && code < 1000 ? uint32_t(code) : 0;
    return m_Code;
}

void WebRequestRestClient::Cleanup()
{
    SedgeWebRequest* request = nullptr;
    WebRequestDownloadHandler* download = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        std::swap(request, m_Request);
        std::swap(download, m_Download);
    }
    if (download != nullptr)
    {
        // The request may live on with its own reference to the handler, so releasing without
        // detaching would leave the sink reachable.
        download->Detach();
        download->Release();
    }
    if (request != nullptr)
        request->Release();
}

void WebRequestRestClient::Abort()
{
    if (SedgeWebRequest* request = Hold())
    {
        // Comes before Cleanup detaches the handler, so the sink still gets its OnAbort.
        if (request->IsExecuting() || request->IsModifiable())
            request->Abort();
        request->Release();
    }
    Cleanup();
}

uint32_t WebRequestRestClient::Send(uint32_t method)
{
    Cleanup();
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_Code = 0;
    }
    SedgeWebRequest* request = SedgeWebRequest::Create();
    if (request == nullptr)
        return 1;
    request->SetUrl(m_Url);
    request->SetMethod(method);
    for (const auto& [name, value] : m_RequestHeaders.Pairs())
        request->SetRequestHeaderChecked(name, value);
    if (m_Body != nullptr && m_BodySize != 0)
    {
        UploadHandlerRaw* upload = new UploadHandlerRaw(static_cast<const uint8_t*>(m_Body), m_BodySize);
        upload->SetContentType(m_ContentType);
        request->SetUploadHandler(upload);
        // The request took its own reference in SetUploadHandler, so this one is given up.
        upload->Release();
    }
    WebRequestDownloadHandler* download = nullptr;
    if (m_Downloader != nullptr)
    {
        // This first reference stays with the client, for Cleanup to detach and release.
        download = new WebRequestDownloadHandler(m_Downloader);
        request->SetDownloadHandler(download);
    }
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_Request = request;
        m_Download = download;
    }
    return request->Begin() != 0 ? 1 : 0;
}
}

/*
 * Starts a download and lets a reader consume the body while the transport is still appending to
 * it. The handler given to the request and the stream given to the caller share one StreamBuffer,
 * so the bytes live as long as either side does. Received data goes through the handler into the
 * vector, and the reader takes it from there between Lock and Unlock. Questions about errors,
 * completion and progress go to the request, which the stream holds until its last Release.
 */
#include "Modules/SedgeWebRequest/WebStream.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "Modules/SedgeWebRequest/SedgeWebRequest.h"

namespace
{
// What the transport appends and the reader reads, shared by both sides.
struct StreamBuffer
{
    std::mutex lock;
    std::vector<uint8_t> bytes;
    // Atomic, as IsSizeKnown and GetTotalSize read these two without taking the lock.
    std::atomic<uint64_t> announced{ 0 };
    std::atomic<bool> sizeKnown{ false };
};

class StreamDownloadHandler final : public DownloadHandler
{
public:
    explicit StreamDownloadHandler(std::shared_ptr<StreamBuffer> buffer) : m_Buffer(std::move(buffer)) {}
    size_t OnReceiveData(const uint8_t* data, size_t length) override
    {
        std::lock_guard<std::mutex> guard(m_Buffer->lock);
        m_Buffer->bytes.insert(m_Buffer->bytes.end(), data, data + length);
        return length;
    }
    void OnReceiveContentLength(uint64_t length) override
    {
        m_Buffer->announced = length;
        m_Buffer->sizeKnown = true;
    }
    void OnCompleteContent() override
    {
        {
            std::lock_guard<std::mutex> guard(m_Buffer->lock);
            // The real byte count replaces the announced length, so a response of 5000 bytes with
            // no length ends with a total of 5000 instead of 0.
            m_Buffer->announced = m_Buffer->bytes.size();
        }
        // Set after the total, so a reader that sees true also finds the total stored.
        m_Buffer->sizeKnown = true;
        DownloadHandler::OnCompleteContent();
    }
    float GetProgress() override
    {
        std::lock_guard<std::mutex> guard(m_Buffer->lock);
        const uint64_t total = m_Buffer->announced.load();
        // 256 of 1024 bytes give 0.25; while no length is known the total is 0 and the division is
        // skipped.
        return total ? float(double(m_Buffer->bytes.size()) / double(total)) : 0.0f;
    }
    size_t GetDataLength() override
    {
        std::lock_guard<std::mutex> guard(m_Buffer->lock);
        return m_Buffer->bytes.size();
    }

private:
    std::shared_ptr<StreamBuffer> m_Buffer;
};

class WebStreamDownload final : public WebStream
{
public:
    WebStreamDownload(SedgeWebRequest* request, std::shared_ptr<StreamBuffer> buffer) : m_Request(request), m_Buffer(std::move(buffer)) {}
    void Retain() override { m_Count.fetch_add(1); }
    void Release() override
    {
        // fetch_sub returns the count before the subtraction, so 1 means the last reference has
        // just gone.
        if (m_Count.fetch_sub(1) == 1)
            delete this;
    }
    bool HasError() override { return m_Request->IsNetworkError() || m_Request->IsHttpError(); }
    bool IsDone() override { return m_Request->IsDone(); }
    void Lock() override { m_Buffer->lock.lock(); }
    void Unlock() override { m_Buffer->lock.unlock(); }
    // An append may reallocate the vector, so the pointer must be fetched again after each Lock.
    const uint8_t* GetData() override { return m_Buffer->bytes.data(); }
    size_t GetDownloadedBytes() override { return m_Buffer->bytes.size(); }
    float GetProgress() override { return m_Request->GetDownloadProgress(); }
    bool IsSizeKnown() override { return m_Buffer->sizeKnown.load(); }
    size_t GetTotalSize() override { return size_t(m_Buffer->announced.load()); }
    bool AreHeadersComplete() override { return m_Request->GetResponseCount() > 0; }

private:
    ~WebStreamDownload() override { m_Request->Release(); }
    std::atomic<int> m_Count{ 1 };
    SedgeWebRequest* m_Request;
    std::shared_ptr<StreamBuffer> m_Buffer;
};
} // namespace

WebStream* OpenWebStream(const std::string& url, std::string* error)
{
    auto buffer = std::make_shared<StreamBuffer>();
    SedgeWebRequest* request = SedgeWebRequest::Create();
    auto* handler = new StreamDownloadHandler(buffer);
    if (request->SetUrl(url) != 0 || request->SetDownloadHandler(handler) != 0)
    {
        handler->Release();
        request->Release();
        if (error)
            *error = "cannot set up the request for " + url;
        return nullptr;
    }
    handler->Release(); // the request holds it
    const uint32_t result = request->Begin();
    if (result >= 2)
    {
        request->Release();
        if (error)
        {
            const char* text = GetWebErrorString(result);
            *error = text ? text : "the request for " + url + " was not sent";
        }
        return nullptr;
    }
    // The stream takes over the request reference from Create and releases it in its destructor;
    // its own count starts at 1 for the caller.
    return new WebStreamDownload(request, std::move(buffer));
}

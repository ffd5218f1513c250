#pragma once
// The cloud services' small REST layer: a client that holds a URL, request
// headers and a body and sends them, and the sink that learns the end of the
// transfer. The client over the engine's web requests is WebRequestRestClient.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace SedgeEngine::Analytics
{
class RestDownloader;

class IRestDownloaderListener
{
public:
    virtual ~IRestDownloaderListener() = default;
    virtual void OnDownloadFinished(RestDownloader* downloader) = 0;
};

// Discards the body; records how the transfer ended.
class RestDownloader
{
public:
    virtual ~RestDownloader() = default;
    virtual size_t OnData(const void*, size_t size) { return size; }
    virtual void OnContentLength(uint64_t) {}
    virtual void OnComplete()
    {
        m_Failed = false;
        m_Done = true;
        if (m_Listener != nullptr)
            m_Listener->OnDownloadFinished(this);
    }
    virtual void OnAbort()
    {
        m_Failed = true;
        m_Done = true;
        if (m_Listener != nullptr)
            m_Listener->OnDownloadFinished(this);
    }
    bool IsDone() const { return m_Done.load(); }
    bool IsFailed() const { return m_Failed.load(); }
    void ResetFlags()
    {
        m_Done = false;
        m_Failed = false;
    }
    void SetListener(IRestDownloaderListener* listener) { m_Listener = listener; }

private:
    std::atomic<bool> m_Done {false};
    std::atomic<bool> m_Failed {false};
    IRestDownloaderListener* m_Listener = nullptr;
};

// Names compared without regard to ASCII case; setting a name again replaces its value.
class WebRequestRestHeaderMap
{
public:
    void Set(const std::string& name, const std::string& value);
    const std::string* Find(const std::string& name) const;
    const std::vector<std::pair<std::string, std::string>>& Pairs() const { return m_Pairs; }
    void Clear() { m_Pairs.clear(); }

private:
    std::vector<std::pair<std::string, std::string>> m_Pairs;
};

class RestClient
{
public:
    virtual ~RestClient() = default;
    void SetUrl(const std::string& url) { m_Url = url; }
    const std::string& GetUrl() const { return m_Url; }
    // The body is not copied here: it must live until the request is sent.
    void SetPostData(const void* data, size_t size)
    {
        m_Body = data;
        m_BodySize = size;
    }
    void SetDownloader(RestDownloader* downloader) { m_Downloader = downloader; }
    virtual void SetRequestHeader(const std::string& name, const std::string& value) { m_RequestHeaders.Set(name, value); }
    const std::string* GetRequestHeader(const std::string& name) const { return m_RequestHeaders.Find(name); }
    virtual bool GetResponseHeader(const std::string& name, std::string& value) = 0;

    // 0 when the request started, 1 when it could not be made or begun.
    virtual uint32_t Get() = 0;
    virtual uint32_t Post() = 0;
    virtual bool IsDone() const = 0;
    virtual void Abort() = 0;
    // The status of the last answer; 0 before one.
    virtual uint32_t GetResponseCode() = 0;

protected:
    std::string m_Url;
    const void* m_Body = nullptr;
    size_t m_BodySize = 0;
    RestDownloader* m_Downloader = nullptr;
    WebRequestRestHeaderMap m_RequestHeaders;
};
}

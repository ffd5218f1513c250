#pragma once
// The REST client over the engine's web requests: each send makes a new web
// request with the client's URL, headers and a copy of the body, and forwards
// the end of the transfer to the client's download sink.
#include <mutex>

#include "Modules/SedgeAnalytics/RestClient.h"

class SedgeWebRequest;

namespace SedgeEngine::Analytics
{
class WebRequestDownloadHandler;

class WebRequestRestClient : public RestClient
{
public:
    WebRequestRestClient() = default;
    ~WebRequestRestClient() override;
    WebRequestRestClient(const WebRequestRestClient&) = delete;
    WebRequestRestClient& operator=(const WebRequestRestClient&) = delete;

    void SetRequestHeader(const std::string& name, const std::string& value) override;
    bool GetResponseHeader(const std::string& name, std::string& value) override;
    uint32_t Get() override { return Send(0); }
    uint32_t Post() override { return Send(1); }
    bool IsDone() const override;
    void Abort() override;
    uint32_t GetResponseCode() override;
    void Cleanup();

private:
    uint32_t Send(uint32_t method);
    // The request with a reference of the caller's, or null.
    SedgeWebRequest* Hold() const;

    // Guards the pointers only: no call into a request is made under it, so a
    // sink told on the transfer's thread may ask for the status at once.
    mutable std::mutex m_Lock;
    SedgeWebRequest* m_Request = nullptr;
    WebRequestDownloadHandler* m_Download = nullptr;
    uint32_t m_Code = 0;
    std::string m_ContentType;
};
}

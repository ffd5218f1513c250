#pragma once
// The transport of network URLs: each hop runs as one session of the shell's
// web-request delegate (libcurl underneath), which reports the response, the
// body, upload needs, the server's certificates and completion through the
// entry points below, always from the session's one callback thread.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

#include "Modules/SedgeWebRequest/WebRequestTypes.h"

class SedgeWebRequestSession;

// Maps an error code of the URL-loading domain to the request's error code.
SedgeWebRequestError MapSystemErrorCode(int64_t code);

class SedgeWebRequestTransport
{
public:
    virtual ~SedgeWebRequestTransport() = default;
    virtual void Abort() = 0;
    virtual void Close() = 0;
    virtual void Finish() = 0;
    virtual SedgeWebRequestError GetError() const = 0;
    virtual SedgeWebRequestError Perform(const TransportRequest& request) = 0;
    virtual SedgeWebRequestError GetFinalError() const = 0;
    virtual int64_t GetResponseCode() const = 0;
    virtual bool IsSynchronous() const = 0;
};

class TransportiPhone : public SedgeWebRequestTransport
{
public:
    TransportiPhone() = default;
    ~TransportiPhone() override;
    TransportiPhone(const TransportiPhone&) = delete;
    TransportiPhone& operator=(const TransportiPhone&) = delete;

    void Abort() override { AbortTransport(kWebErrorAborted); }
    void Close() override;
    void Finish() override;
    SedgeWebRequestError GetError() const override { return m_Error.load(); }
    SedgeWebRequestError Perform(const TransportRequest& request) override;
    SedgeWebRequestError GetFinalError() const override;
    int64_t GetResponseCode() const override;
    bool IsSynchronous() const override { return false; }

    // Ends the hop with `code` unless it was aborted already; the hop is
    // reported at once, the session's task is cancelled.
    void AbortTransport(SedgeWebRequestError code);

    // Entry points of the session delegate; see the .cpp for each.
    void OnStatusCode(int64_t status);
    void OnResponseHeader(const char* name, const char* value);
    void OnHeadersReceived(int64_t expectedLength);
    void OnBodyData(const uint8_t* data, size_t length, int64_t expectedLength);
    void OnNetworkError(int64_t code);
    void SetCertificateVerifyResult(uint32_t flags);
    void OnTransferComplete();
    const uint8_t* GetUploadChunk(size_t wanted, size_t* given);
    void ConsumeUploadBytes(size_t count);
    bool ValidateServerCertificate(const ServerCertificateChain& chain);

    // Seconds after the send at which the hop is ended as timed out; 0 for none.
    void SetTimeoutSeconds(double seconds) { m_TimeoutSeconds = seconds; }

private:
    bool TimedOut() const;
    void ReportHop(SedgeWebRequestError error);

    mutable std::mutex m_Lock;
    WebRequestHopOwner* m_Request = nullptr;
    UploadHandler* m_UploadHandler = nullptr;
    DownloadHandler* m_DownloadHandler = nullptr;
    StatusHelper* m_Response = nullptr;
    CertificateHandler* m_CertificateHandler = nullptr;
    SedgeWebRequestSession* m_Session = nullptr;
    std::atomic<bool> m_Aborted{false};
    std::atomic<bool> m_Pending{false};
    std::atomic<SedgeWebRequestError> m_Error{kWebErrorOK};
    double m_TimeoutSeconds = 0;
    std::chrono::steady_clock::time_point m_SendTime;
};

// The entry points of the shell's session delegate, all on its one callback
// thread, each with the transport pointer the session was made with; in the
// order of one hop: the status, each header, headers received, any data, a
// system error only when the task failed, then task finished. While a body
// streams, get-upload-data and upload-data-sent alternate.
void WebRequestSetStatusCode(void* transport, int64_t status);
void WebRequestAddResponseHeader(void* transport, const char* name, const char* value);
void WebRequestHeadersReceived(void* transport, int64_t expectedLength);
void WebRequestDataReceived(void* transport, const uint8_t* data, size_t length, int64_t expectedLength);
void WebRequestSetSystemError(void* transport, int64_t code);
void WebRequestTaskFinished(void* transport);
const uint8_t* WebRequestGetUploadData(void* transport, size_t wanted, size_t* given);
void WebRequestUploadDataSent(void* transport, size_t count);
// The server's chain (leaf first) judged by the request's certificate handler.
bool WebRequestValidateCertificate(void* transport, const ServerCertificateChain& chain);
void WebRequestSetCertificateVerifyResult(void* transport, uint32_t flags);

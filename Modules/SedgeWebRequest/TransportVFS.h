#pragma once
// The transport of local file URLs: the file is read inside the request's own
// job, status 200 when it opens and 404 when it does not; no headers.
#include <atomic>
#include <string>

#include "Modules/SedgeWebRequest/TransportiPhone.h"

// "file:///path", "file://localhost/path" and "file://127.0.0.1/path" (scheme
// and host without case); four slashes are no local file.
bool IsLocalFileURL(const std::string& url);
// The path of a local file URL (not percent-decoded); other text as it is.
std::string LocalFileURLToPath(const std::string& url);

class TransportVFS : public SedgeWebRequestTransport
{
public:
    void Abort() override { m_Aborted.store(true); }
    void Close() override {}
    void Finish() override {}
    SedgeWebRequestError GetError() const override { return m_Aborted.load() ? kWebErrorAborted : kWebErrorOK; }
    SedgeWebRequestError Perform(const TransportRequest& request) override;
    SedgeWebRequestError GetFinalError() const override { return kWebErrorOK; }
    int64_t GetResponseCode() const override { return m_Status; }
    bool IsSynchronous() const override { return true; }

private:
    std::atomic<bool> m_Aborted{false};
    int64_t m_Status = 0;
};

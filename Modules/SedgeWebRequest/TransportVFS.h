#pragma once
// The transport of local file URLs: the file is read inside the request's own
// job, status 200 when it opens and 404 when it does not; no headers.
#include <atomic>
#include <string>

#include "Modules/SedgeWebRequest/TransportiPhone.h"

// Any URL of the file scheme (letters without case).
bool IsFileURL(const std::string& url);
// A file URL this machine can read: "file:///path", "file://localhost/path" or
// "file://127.0.0.1/path" (host without case). Four slashes and every other
// host are refused.
bool IsLocalFileURL(const std::string& url);
// The percent-decoded path of a local file URL; false for a URL that is not
// local, or whose escapes are broken or give a NUL byte.
bool LocalFileURLToPath(const std::string& url, std::string& path);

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

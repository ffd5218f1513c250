/*
 * Reads a local file URL within a single Perform call and passes the bytes to the download handler
 * block by block. LocalPathStart decides both whether a URL is local and where its path begins, so
 * IsLocalFileURL and LocalFileURLToPath always agree. Perform checks abort, URL, method and path
 * in that order before it opens the file. The atomic m_Aborted is looked at again after each
 * block, so an abort can end a long read.
 */
#include "Modules/SedgeWebRequest/TransportVFS.h"

#include <strings.h>

#include <algorithm>
#include <cstring>

#include "Runtime/VirtualFileSystem/FileAccessor.h"

namespace
{
bool StartsWithNoCase(const std::string& text, size_t at, const char* prefix)
{
    const size_t n = std::strlen(prefix);
    return text.size() >= at + n && strncasecmp(text.c_str() + at, prefix, n) == 0;
}
}

bool IsFileURL(const std::string& url) { return StartsWithNoCase(url, 0, "file:"); }

namespace
{
// Where the path of a local file URL begins, or npos.
size_t LocalPathStart(const std::string& url)
{
    if (!StartsWithNoCase(url, 0, "file://"))
        return std::string::npos;
    const size_t slash = url.find('/', 7);
    if (slash == std::string::npos)
        return std::string::npos;
    const std::string host = url.substr(7, slash - 7);
    if (!host.empty() && strcasecmp(host.c_str(), "localhost") != 0 && host != "127.0.0.1")
        return std::string::npos;
    // "file:////x" names no host and a path that is no local path.
    if (url.compare(slash, 2, "//") == 0)
        return std::string::npos;
    // The index is that of the slash itself, so the decoded path stays absolute.
    return slash;
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}
}

bool IsLocalFileURL(const std::string& url) { return LocalPathStart(url) != std::string::npos; }

// On a broken escape the path keeps what was decoded before it, so only the return value tells
// whether it can be used.
bool LocalFileURLToPath(const std::string& url, std::string& path)
{
    path.clear();
    const size_t start = LocalPathStart(url);
    if (start == std::string::npos)
        return false;
    for (size_t i = start; i < url.size(); ++i)
    {
        if (url[i] != '%')
        {
            path += url[i];
            continue;
        }
        // An escape cut short by the end of the URL gives -1 here, and low then never reads past
        // the end.
        const int high = i + 2 < url.size() ? HexValue(url[i + 1]) : -1;
        const int low = high >= 0 ? HexValue(url[i + 2]) : -1;
        if (low < 0 || (high == 0 && low == 0))
            return false;
        // "%2F" gives 2 * 16 + 15 = 47, a slash.
        path += char(high * 16 + low);
        i += 2;
    }
    return true;
}

SedgeWebRequestError TransportVFS::Perform(const TransportRequest& request)
{
    if (m_Aborted.load())
        return kWebErrorAborted;
    // A file on another host is no file of ours to read.
    if (!IsLocalFileURL(request.url))
        return kWebErrorUnsupportedProtocol;
    if (request.method != kWebRequestMethodGet)
        return kWebErrorInvalidMethod;
    std::string path;
    if (!LocalFileURLToPath(request.url, path))
        return kWebErrorMalformedUrl;
    FileAccessor file;
    if (!file.Open(path.c_str(), kReadPermission))
    {
        file.Close();
        m_Status = 404;
        return kWebErrorGenericHttpError;
    }
    m_Status = 200;
    uint64_t remaining = file.GetSize();
    if (request.downloadHandler)
    {
        // The length is announced before any read, so the handler can refuse the file by its size
        // alone.
        request.downloadHandler->OnReceiveContentLength(remaining);
        const uint32_t refused = request.downloadHandler->GetFinalError();
        if (refused >= 2)
        {
            file.Close();
            return SedgeWebRequestError(refused);
        }
    }
    while (remaining != 0)
    {
        uint8_t buffer[32768];
        uint64_t got = 0;
        if (!file.Read(sizeof(buffer), buffer, got))
            break;
        if (m_Aborted.load())
        {
            file.Close();
            return kWebErrorAborted;
        }
        // A handler that takes less than it was given ends the read, with the
        // handler's own reason when it has one (a body over its limit).
        if (request.downloadHandler && request.downloadHandler->OnReceiveData(buffer, size_t(got)) < got)
        {
            const uint32_t reason = request.downloadHandler->GetFinalError();
            file.Close();
            return reason >= 2 ? SedgeWebRequestError(reason) : kWebErrorAborted;
        }
        // A file that grew after GetSize can yield more than remaining; without the min, the
        // unsigned subtraction would wrap.
        remaining -= std::min(remaining, got);
        if (got == 0)
            break;
    }
    file.Close();
    // A failed read or an early end of file leaves remaining above zero. An empty file skips the
    // loop and succeeds.
    return remaining != 0 ? kWebErrorReadError : kWebErrorOK;
}

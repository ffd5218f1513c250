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

bool IsLocalFileURL(const std::string& url)
{
    if (!StartsWithNoCase(url, 0, "file://"))
        return false;
    if (url.size() > 7 && url[7] == '/')
        return url.size() <= 8 || url[8] != '/';
    return StartsWithNoCase(url, 7, "localhost") || StartsWithNoCase(url, 7, "127.0.0.1");
}

std::string LocalFileURLToPath(const std::string& url)
{
    if (!StartsWithNoCase(url, 0, "file://"))
        return url;
    if (StartsWithNoCase(url, 7, "localhost") || StartsWithNoCase(url, 7, "127.0.0.1"))
        return url.substr(16);
    return url.substr(7);
}

SedgeWebRequestError TransportVFS::Perform(const TransportRequest& request)
{
    if (m_Aborted.load())
        return kWebErrorAborted;
    if (request.method != kWebRequestMethodGet)
        return kWebErrorInvalidMethod;
    FileAccessor file;
    if (!file.Open(LocalFileURLToPath(request.url).c_str(), kReadPermission))
    {
        file.Close();
        m_Status = 404;
        return kWebErrorGenericHttpError;
    }
    m_Status = 200;
    uint64_t remaining = file.GetSize();
    if (request.downloadHandler)
        request.downloadHandler->OnReceiveContentLength(remaining);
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
        // A handler that takes less than it was given ends the read.
        if (request.downloadHandler && request.downloadHandler->OnReceiveData(buffer, size_t(got)) < got)
            m_Aborted.store(true);
        remaining -= std::min(remaining, got);
        if (got == 0)
            break;
    }
    file.Close();
    return remaining != 0 ? kWebErrorReadError : kWebErrorOK;
}

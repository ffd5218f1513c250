// The texts a web request takes from outside: header names and values set from
// script code, "Content-Length" and "Location" of responses, redirect targets
// and file URLs. Input: a selector byte, then two texts split at the first NUL.
#include <string>

#include "Fuzz/FuzzTarget.h"
#include "Modules/SedgeWebRequest/SedgeWebRequest.h"
#include "Modules/SedgeWebRequest/TransportVFS.h"
#include "Platform/ScriptRuntime/System/UriReference.h"
#include "Modules/SedgeWebRequest/WebRequestTypes.h"

SEDGE_FUZZ_TARGET(WebRequestText)
{
    if (size == 0)
        return 0;
    // The size test above keeps size - 1 from wrapping; a lone selector byte gives two empty
    // texts.
    const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    const size_t split = rest.find('\0');
    const std::string first = rest.substr(0, split);
    // Without a NUL the first text takes everything. The second needs its own case, because npos +
    // 1 wraps to 0 and would return the whole text again. Only the first NUL splits: "a", NUL,
    // "b", NUL, "c" leaves a NUL inside the second text.
    const std::string second = split == std::string::npos ? std::string() : rest.substr(split + 1);
    // Any byte selects a case: 7 % 4 is 3, the file URL case.
    switch (data[0] % 4)
    {
        case 0:
        {
            HeaderHelper headers;
            const uint32_t result = headers.SetRequestHeaderChecked(first, second);
            // An accepted value never carries a line break onto the wire.
            if (result == 0 && (second.find_first_of("\r\n") != std::string::npos || headers.GetCount() != 1))
                __builtin_trap();
            // A refused header must leave nothing behind in the collection.
            if (result != 0 && headers.GetCount() != 0)
                __builtin_trap();
            break;
        }
        case 1:
        {
            (void)ParseContentLength(first);
            HeaderHelper headers;
            // The response texts are stored through SetHeader, not the checked setter of case 0,
            // and then handed to the download handler as received headers.
            headers.SetHeader("Content-Length", first, false);
            headers.SetHeader("Content-Type", second, false);
            struct Sink : DownloadHandler
            {
                size_t OnReceiveData(const uint8_t*, size_t length) override { return length; }
                void OnReceiveContentLength(uint64_t) override {}
            } sink;
            sink.OnReceiveHeaders(headers);
            break;
        }
        case 2:
        {
            // An empty result passes without checks; only a target that was produced has to meet
            // the conditions below.
            const std::string target = SedgeWebRequest::ResolveRedirect(first, second);
            // A target is whole: it splits again, and nothing it holds could end a request line.
            UriParts parts;
            if (!target.empty() && (!SplitUri(target, parts) || target.find_first_of("\r\n ") != std::string::npos))
                __builtin_trap();
            (void)UriOrigin(first);
            (void)RemoveDotSegments(second);
            break;
        }
        default:
        {
            std::string path;
            const bool local = LocalFileURLToPath(first, path);
            // The implication runs one way: a converted path requires a local file URL, but such a
            // URL may still fail to convert. The path is checked even after failure. Since the
            // first text cannot hold a raw NUL, one in the path would have to come from the
            // conversion, as with "%00".
            if ((local && !IsLocalFileURL(first)) || path.find('\0') != std::string::npos)
                __builtin_trap();
            (void)IsCredentialHeader(second);
            break;
        }
    }
    return 0;
}

SEDGE_FUZZ_SEEDS(WebRequestText)
{
    const struct { const char* name; char selector; const char* first; const char* second; } seeds[] = {
        {"header", 0, "X-Thing", "a (comment) \"q\\\"uoted\""},
        {"header-folded", 0, "X-A", "a\r\n b"},
        {"header-reserved", 0, "host", "example.org"},
        {"header-escaped-break", 0, "X-A", "\"a\\\rX-B: b\""},
        {"length", 1, "  +42abc", "text/html; charset=\"utf-8\""},
        {"length-huge", 1, "99999999999999999999999", ""},
        {"redirect", 2, "http://a/b/c/d;p?q", "../../g?y#s"},
        {"redirect-absolute", 2, "https://a.org:8443/x", "//c.org/p/./q/../r"},
        {"file", 3, "file://localhost/tmp/a%20b%2Fc", "X-Session-Ticket"},
        {"file-other-host", 3, "file://elsewhere/x%00", "Cookie"},
    };
    for (const auto& seed : seeds)
    {
        std::string bytes(1, seed.selector);
        bytes += seed.first;
        // This NUL is the separator the target splits at. The length must come from bytes.size(),
        // since strlen would stop here, or at once for selector 0.
        bytes += '\0';
        bytes += seed.second;
        write(seed.name, bytes.data(), bytes.size());
    }
}

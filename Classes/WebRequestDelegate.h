#pragma once
// The shell side of web requests: one session per request over libcurl. Each
// session runs its transfer on a thread of its own, so every report to the
// transport comes from that one thread, in order, never two at once. The
// session never follows a redirect: the redirect response is reported and the
// transfer ends. Peer and host verification stay on; when the transport wants
// to judge certificates it is asked, with the host name and the whole chain,
// only about a server the system already trusts.
#include <cstddef>
#include <cstdint>
#include <string>

class SedgeWebRequestHeaders;
class SedgeWebRequestSession;

// The request's header fields; a later value of the same name replaces the earlier.
SedgeWebRequestHeaders* SedgeCreateHeaderDictionary(size_t capacity);
// Names or values holding CR, LF or NUL are refused (they would split the request).
void SedgeSetHeaderValue(SedgeWebRequestHeaders* headers, const std::string& name, const std::string& value);

// Makes the session of one request for `transport` (reported to through the
// transport's entry points); takes the header dictionary.
SedgeWebRequestSession* SedgeCreateWebRequestSession(void* transport, const char* method,
    SedgeWebRequestHeaders* headers, const char* url);
// Starts the transfer. `upload`: the body is streamed from the transport. The
// time-out is the transport's to enforce and is not applied here.
void SedgeStartWebRequestTask(SedgeWebRequestSession* session, bool upload, double timeoutSeconds,
    bool wantCertificateCallback);
// Cancels the transfer; its completion reports the cancellation.
void SedgeCancelWebRequestTask(SedgeWebRequestSession* session);
// Cancels and frees the session; no report reaches the transport after it returns.
void SedgeDestroyWebRequestSession(SedgeWebRequestSession* session);

// Certificates (PEM) trusted instead of the system's; empty restores the system's.
void SedgeSetWebRequestTrustAnchors(const std::string& pem);
// Certificates (PEM) trusted instead of any other for the origin of `url` alone
// (a local service with an authority of its own); empty forgets the origin's.
// False when `url` names no origin.
bool SedgeSetWebRequestOriginTrustAnchors(const std::string& url, const std::string& pem);
// Seconds without a byte moving, either way, after which a transfer ends timed out.
void SedgeSetWebRequestStallSeconds(long seconds);

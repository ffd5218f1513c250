#pragma once
// The HTTP side of the backend service: reading one request from the bytes a
// connection delivered, inflating gzip bodies, and writing the answer.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace Backend::Service
{
inline constexpr size_t kMaxHeadBytes = 16 * 1024;
inline constexpr size_t kMaxBodyBytes = 1024 * 1024;
// A gzip body may inflate to no more than this.
inline constexpr size_t kMaxInflatedBytes = 4 * 1024 * 1024;
// No operation's body nests deeper or holds more values than this.
inline constexpr size_t kMaxJsonDepth = 32;
inline constexpr size_t kMaxJsonValues = 10000;

struct HttpRequest
{
    std::string method;
    std::string path;
    std::vector<std::pair<std::string, std::string>> headers; // names as sent
    std::string body;  // as received
    bool keepAlive = true;
    std::string peer;  // the client's address; empty for a request from inside the process

    // The first header of that name, compared without regard to case; empty when absent.
    const std::string* Header(const std::string& name) const;
};

enum class ParseStatus
{
    Complete,   // `request` holds it, `consumed` bytes were used
    NeedMore,   // the bytes so far begin a request
    Bad,        // 400: not a request we read
    TooLarge,   // 413: head or body over the limits
    Unsupported // 501: a transfer coding other than none
};

// Reads one request from the front of `data`.
ParseStatus ParseRequest(const char* data, size_t size, HttpRequest& request, size_t& consumed);

// Whether JSON text stays within `maxDepth` levels of arrays and objects and
// `maxValues` values (a linear scan, before any parser sees it: a parser that
// recurses per level would run out of stack on a deep body); false with `why`.
bool JsonWithinLimits(const std::string& text, size_t maxDepth, size_t maxValues, std::string& why);

// The inflated form of a gzip body; false for damaged data or past `limit`.
bool GzipInflate(const std::string& data, std::string& out, size_t limit = kMaxInflatedBytes);
// The gzip form (level 9) of `data`.
std::string GzipDeflate(const std::string& data);
inline bool LooksGzipped(const std::string& data)
{
    return data.size() >= 2 && static_cast<unsigned char>(data[0]) == 0x1F && static_cast<unsigned char>(data[1]) == 0x8B;
}

typedef std::vector<std::pair<std::string, std::string>> HeaderFields;

struct ServiceAnswer
{
    int status = 200; // the HTTP status; errors of the service still go out as 200 with an error envelope
    std::string body;
    HeaderFields headers; // written after the standard ones
};

// One line per request for the service's log: never a body, a key or a password.
using ServiceLog = std::function<void(const std::string&)>;

// What a service built on the HTTPS server answers to each request.
class RequestHandler
{
public:
    virtual ~RequestHandler() = default;
    virtual ServiceAnswer Handle(const HttpRequest& request) = 0;
    // The body of the answer to a request the server refused before reading it.
    virtual std::string RefusalBody(int status) = 0;
};

// A whole response: status line, the length, the content type, extra headers, and the body.
std::string FormatResponse(int status, const std::string& body, bool gzipped, bool keepAlive, const HeaderFields& headers = {});
const char* StatusText(int status);
}

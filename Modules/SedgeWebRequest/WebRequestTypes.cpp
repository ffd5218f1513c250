/*
 * Holds the shared logic of a request: header lists, the sorting of statuses into redirects and
 * final answers, the texts of codes, and the timing and length records of a download. Header names
 * are compared through SameName, so lookup, replacement and the check for system headers agree on
 * case. A header from script code passes the checks on its name, its value and the system's own
 * names before SetHeader stores it. For downloads, OnStart notes the time against which
 * GetRemainingTime later measures the rate.
 */
#include "Modules/SedgeWebRequest/WebRequestTypes.h"

#include <strings.h>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace
{
bool SameName(const std::string& a, const std::string& b)
{
    // Equal sizes are required first, so "Host" does not match the beginning of "Hosts".
    return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}
}

void HeaderHelper::SetHeader(const std::string& name, const std::string& value, bool replace)
{
    // Pairs are added only when no name matches, so the list holds each name once, in the order of
    // first setting. Without replace, "a" followed by "b" becomes "a,b".
    for (auto& header : m_Headers)
    {
        if (!SameName(header.first, name))
            continue;
        if (replace)
            header.second = value;
        else
            header.second += "," + value;
        return;
    }
    m_Headers.emplace_back(name, value);
}

// The pointer leads into the list itself: adding or removing a header can leave it dangling, so
// copy the value if it must last longer.
const std::string* HeaderHelper::FindHeader(const std::string& name) const
{
    for (const auto& header : m_Headers)
        if (SameName(header.first, name))
            return &header.second;
    return nullptr;
}

void HeaderHelper::RemoveHeader(const std::string& name)
{
    // Erasing yields the iterator to the next pair, so the loop steps forward by itself only when
    // a pair is kept.
    for (auto it = m_Headers.begin(); it != m_Headers.end();)
        it = SameName(it->first, name) ? m_Headers.erase(it) : it + 1;
}

bool IsRedirectResponse(const StatusHelper& response)
{
    switch (response.statusCode)
    {
        case 301: case 302: case 303: case 305: case 307: case 308:
            return true;
        // A 300 without a "Location" gives no place to go and so counts as a final response here,
        // whereas StatusHelper::IsRedirect judges by the number alone.
        case 300:
            return response.headers.FindHeader("Location") != nullptr;
        default:
            return false;
    }
}

bool IsFinalResponse(const StatusHelper& response)
{
    // Everything else is final, errors such as 404 and a 304 included.
    return !IsRedirectResponse(response) && response.statusCode != 100 && response.statusCode != 101;
}

namespace
{
bool NameByteAllowed(unsigned char c)
{
    // Leaves visible ASCII only: blanks, control bytes, DEL and bytes from 0x80 up are refused.
    // The separators below go too, so "X-Id" passes and "X:Id" does not.
    if (c < 0x21 || c > 0x7E)
        return false;
    return std::strchr("()<>@,;:\\\"/[]?={}", c) == nullptr;
}

bool StartsWithNoCase(const std::string& text, const char* prefix)
{
    const size_t n = std::strlen(prefix);
    return text.size() >= n && strncasecmp(text.c_str(), prefix, n) == 0;
}

// The signed type matters: bytes from 0x80 up are negative here and so count as control bytes,
// which keeps non-ASCII text out of header values. Tab is refused as well.
bool IsControl(signed char c) { return c < 0x20 || c == 0x7F; }

// CR and LF are refused outright, folded lines included: a value from outside
// must never start a header line of its own.
bool ValueAllowed(const std::string& value, bool commentsAllowed)
{
    // Parentheses count only outside quotes, and they may nest. In a ("b)") the first closing one
    // is quoted text and the second brings the depth back to 0, so the value passes.
    bool quoted = false;
    int depth = 0;
    for (size_t i = 0; i < value.size(); ++i)
    {
        const signed char c = static_cast<signed char>(value[i]);
        if (c == '"')
            quoted = !quoted;
        else if (c == '\\')
        {
            // The escaped byte is taken as it is, so it obeys the same rule.
            if (!quoted || i + 1 == value.size() || IsControl(static_cast<signed char>(value[i + 1])))
                return false;
            ++i;
        }
        else if (!quoted && c == '(')
        {
            if (!commentsAllowed)
                return false;
            ++depth;
        }
        else if (!quoted && c == ')')
        {
            if (depth == 0)
                return false;
            --depth;
        }
        else if (IsControl(c))
            return false;
    }
    // A quote or comment left open fails the whole value; an empty value passes.
    return !quoted && depth == 0;
}

double NowSeconds()
{
    // The steady clock does not jump when the device's time is changed, so differences between two
    // calls stay usable. The number itself is no time of day.
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
}

// The order of the checks decides the code returned: "Host" with a bad value gives 33, and with a
// good one 34. On any failure the list is left as it was.
uint32_t HeaderHelper::SetRequestHeaderChecked(const std::string& name, const std::string& value)
{
    if (name.empty())
        return kWebErrorHeaderNameContainsInvalidCharacters;
    for (unsigned char c : name)
        if (!NameByteAllowed(c))
            return kWebErrorHeaderNameContainsInvalidCharacters;
    // These three names may not carry comments in parentheses: "en (x)" is refused for
    // "Accept-Language" but accepted for "User-Agent".
    const bool comments = !(SameName(name, "Accept-Encoding") || SameName(name, "Accept-Language") || SameName(name, "From"));
    if (!ValueAllowed(value, comments))
        return kWebErrorHeaderValueContainsInvalidCharacters;
    if (StartsWithNoCase(name, "sec-") || StartsWithNoCase(name, "proxy-"))
        return kWebErrorCannotOverrideSystemHeaders;
    static const char* const kSystemHeaders[] = {"Accept-Charset", "Access-Control-Request-Headers",
        "Access-Control-Request-Method", "Connection", "Content-Length", "Date", "DNT", "Expect", "Host", "Keep-Alive",
        "Origin", "Referer", "TE", "Trailer", "Transfer-Encoding", "Upgrade", "Via", "X-Sedge-Version"};
    // Without case: "host" names the same header as "Host" on the wire.
    for (const char* system : kSystemHeaders)
        if (SameName(name, system))
            return kWebErrorCannotOverrideSystemHeaders;
    // Setting the same name again replaces the value, so repeated calls do not build a comma list.
    SetHeader(name, value, true);
    return kWebErrorOK;
}

const char* GetWebErrorString(uint32_t code)
{
    // The position in the table is the code minus 2, so the texts must stay in the order of
    // SedgeWebRequestError: code 13 reads entry 11, "Out of memory". A new code needs its text at
    // the matching place.
    static const char* const kTexts[] = {"Unknown Error", "Backend Initialization Error", "Unsupported Protocol",
        "Malformed URL", "Cannot resolve proxy", "Cannot resolve destination host", "Cannot connect to destination host",
        "Access denied", "Generic/unknown HTTP error", "Unable to write data", "Unable to read data", "Out of memory",
        "Request timeout", "Error during HTTP POST transmission", "Unable to complete SSL connection", "Request aborted",
        "Redirect limit exceeded", "Received no data in response", "Destination host does not support SSL",
        "Failed to transmit data", "Failed to receive data", "Destination host has an erroneous SSL certificate",
        "Unable to load SSL Cipher for verification", "SSL CA certificate error", "Unrecognized content-encoding",
        "Login failed", "SSL shutdown failed", "Redirect limit is invalid",
        "Encountered invalid redirect (missing Location header?)", "Cannot modify request at this time",
        "Header name contains invalid characters", "Header value contains invalid characters",
        "Cannot override system-specified headers", "Request already transmitted", "Invalid HTTP Method",
        "Not implemented", "No Internet Connection"};
    if (code < 2 || code - 2 >= sizeof(kTexts) / sizeof(kTexts[0]))
        return nullptr;
    return kTexts[code - 2];
}

const char* GetHTTPStatusString(int64_t code)
{
    static const struct { int64_t code; const char* text; } kStatuses[] = {{100, "Continue"}, {101, "Switching Protocols"},
        {102, "Processing"}, {200, "OK"}, {201, "Created"}, {202, "Accepted"}, {203, "Non-Authoritative Information"},
        {204, "No Content"}, {205, "Reset Content"}, {206, "Partial Content"}, {207, "Multi-Status"},
        {208, "Already Reported"}, {226, "IM Used"}, {300, "Multiple Choices"}, {301, "Moved Permanently"}, {302, "Found"},
        {303, "See Other"}, {304, "Not Modified"}, {305, "Use Proxy"}, {307, "Temporary Redirect"},
        {308, "Permanent Redirect"}, {400, "Bad Request"}, {401, "Unauthorized"}, {402, "Payment Required"},
        {403, "Forbidden"}, {404, "Not Found"}, {405, "Method Not Allowed"}, {406, "Not Acceptable"},
        {407, "Proxy Authentication Required"}, {408, "Request Timeout"}, {409, "Conflict"}, {410, "Gone"},
        {411, "Length Required"}, {412, "Precondition Failed"}, {413, "Payload Too Large"}, {414, "URI Too Long"},
        {415, "Unsupported Media Type"}, {416, "Range Not Satisfiable"}, {417, "Expectation Failed"},
        {418, "I'm a teapot"}, {421, "Misdirected Request"}, {422, "Unprocessable Entity"}, {423, "Locked"},
        {424, "Failed Dependency"}, {426, "Upgrade Required"}, {428, "Precondition Required"},
        {429, "Too Many Requests"}, {431, "Request Header Fields Too Large"}, {451, "Unavailable For Legal Reasons"},
        {500, "Internal Server Error"}, {501, "Not Implemented"}, {502, "Bad Gateway"}, {503, "Service Unavailable"},
        {504, "Gateway Timeout"}, {505, "HTTP Version Not Supported"}, {506, "Variant Also Negotiates"},
        {507, "Insufficient Storage"}, {508, "Loop Detected"}, {510, "Not Extended"},
        {511, "Network Authentication Required"}};
    for (const auto& s : kStatuses)
        if (s.code == code)
            return s.text;
    // An unlisted status still gets a text, so unlike GetWebErrorString this never returns null.
    return "Unknown HTTP status";
}

uint64_t ParseContentLength(const std::string& text)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    bool negative = false;
    // Only one sign is taken. In "--5" the second one is no digit, so parsing stops there with 0.
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    uint64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    {
        // The test runs before the multiplication, so nothing wraps. 18446744073709551615 is still
        // read exactly; a last digit of 6 instead goes past the bound and gives the largest value,
        // where any further digits leave it.
        const uint64_t digit = uint64_t(text[i] - '0');
        // A length past 64 bits is no length we could hold: it stays at the largest.
        value = value > (UINT64_MAX - digit) / 10 ? UINT64_MAX : value * 10 + digit;
    }
    return negative ? 0 : value;
}

void DownloadHandler::OnReceiveHeaders(const HeaderHelper& headers)
{
    if (const std::string* type = headers.FindHeader("Content-Type"))
        m_ContentType = *type;
    // A hop that lacks one of these headers leaves the value of an earlier hop in place. The
    // length is stored before the flag, so whoever sees the flag set finds a length already there.
    if (const std::string* length = headers.FindHeader("Content-Length"))
    {
        m_ExpectedLength = ParseContentLength(*length);
        m_ContentLengthKnown.store(true);
    }
}

uint32_t DownloadHandler::OnStart()
{
    // An override that skips this leaves the start at 0, and the rate would then be measured from
    // the clock's own starting point.
    m_StartTime = NowSeconds();
    return 0;
}

double DownloadHandler::GetRemainingTime()
{
    const int32_t received = int32_t(m_ReceivedBytes.load(std::memory_order_relaxed));
    const int32_t length = int32_t(GetDataLength());
    // The floor of 0.1 seconds avoids division by zero and tames the first moments: 1000 bytes
    // after 0.02 seconds count as 10000 per second, not 50000.
    const double rate = double(received) / std::max(NowSeconds() - m_StartTime, 0.1);
    // With nothing received there is no rate to divide by, so 0 here means unknown as well as
    // finished.
    if (rate <= 0.0)
        return 0.0;
    return double(std::max(0, length - received)) / rate;
}

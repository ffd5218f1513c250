/*
 * Turns a connection's bytes into requests and answers into bytes. ParseRequest starts from the
 * front of the buffer on every call and keeps nothing between calls, so after NeedMore the caller
 * passes the same bytes again with more behind them, and after Complete it skips `consumed` bytes
 * to reach the next request. The body stays as received; GzipInflate and JsonWithinLimits are
 * separate steps that bound its inflated size and its nesting. FormatResponse expects a body that
 * is already packed when `gzipped` is set.
 */
#include "Backend/Service/ServiceHttp.h"

#include <zlib.h>

#include <cctype>
#include <cstring>
#include <strings.h>

namespace Backend::Service
{
namespace
{
bool TokenChar(unsigned char c)
{
    return std::isalnum(c) || std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

std::string Trim(const std::string& text)
{
    size_t start = 0, end = text.size();
    while (start < end && (text[start] == ' ' || text[start] == '\t'))
        ++start;
    while (end > start && (text[end - 1] == ' ' || text[end - 1] == '\t'))
        --end;
    return text.substr(start, end - start);
}
}

const std::string* HttpRequest::Header(const std::string& name) const
{
    // The returned pointer leads into `headers`, so it is good only until the request goes away or
    // that list changes.
    for (const auto& header : headers)
        if (header.first.size() == name.size() && strcasecmp(header.first.c_str(), name.c_str()) == 0)
            return &header.second;
    return nullptr;
}

ParseStatus ParseRequest(const char* data, size_t size, HttpRequest& request, size_t& consumed)
{
    request = HttpRequest();
    consumed = 0;
    const std::string_view view(data, size);
    const size_t headEnd = view.find("\r\n\r\n");
    if (headEnd == std::string_view::npos)
        return size > kMaxHeadBytes ? ParseStatus::TooLarge : ParseStatus::NeedMore;
    if (headEnd + 4 > kMaxHeadBytes)
        return ParseStatus::TooLarge;
    // The last header line's own CRLF is kept, so each search for a line end below succeeds. For
    // "GET / HTTP/1.1" followed by a blank line, headEnd is 14 and head is 16 bytes, so the header
    // loop starts at 16 and does not run.
    const std::string_view head = view.substr(0, headEnd + 2);

    // Request line: METHOD SP target SP HTTP/1.x
    const size_t lineEnd = head.find("\r\n");
    const std::string_view line = head.substr(0, lineEnd);
    const size_t space1 = line.find(' ');
    // Passing npos on avoids npos + 1, which would wrap to 0 and search from the start of the
    // line.
    const size_t space2 = space1 == std::string_view::npos ? space1 : line.find(' ', space1 + 1);
    if (space1 == std::string_view::npos || space2 == std::string_view::npos || space1 == 0 || space2 == space1 + 1)
        return ParseStatus::Bad;
    const std::string_view method = line.substr(0, space1);
    const std::string_view target = line.substr(space1 + 1, space2 - space1 - 1);
    const std::string_view version = line.substr(space2 + 1);
    for (char c : method)
        if (!TokenChar(static_cast<unsigned char>(c)))
            return ParseStatus::Bad;
    if (target.empty() || target[0] != '/')
        return ParseStatus::Bad;
    for (char c : target)
        if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7F)
            return ParseStatus::Bad;
    if (version != "HTTP/1.1" && version != "HTTP/1.0")
        return ParseStatus::Bad;
    request.method.assign(method);
    request.path.assign(target.substr(0, target.find('?')));
    request.keepAlive = version == "HTTP/1.1";

    // Header lines: name ":" value; no folded lines.
    size_t at = lineEnd + 2;
    while (at < head.size())
    {
        const size_t end = head.find("\r\n", at);
        const std::string_view header = head.substr(at, end - at);
        at = end + 2;
        const size_t colon = header.find(':');
        if (colon == std::string_view::npos || colon == 0)
            return ParseStatus::Bad;
        // A space or tab does not pass here, which refuses folded lines, as they start with one,
        // and also "Name : value".
        for (size_t i = 0; i < colon; ++i)
            if (!TokenChar(static_cast<unsigned char>(header[i])))
                return ParseStatus::Bad;
        for (char c : header.substr(colon + 1))
            if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7F)
                return ParseStatus::Bad;
        request.headers.emplace_back(std::string(header.substr(0, colon)), Trim(std::string(header.substr(colon + 1))));
    }

    if (const std::string* connection = request.Header("Connection"))
    {
        if (strcasecmp(connection->c_str(), "close") == 0)
            request.keepAlive = false;
        else if (strcasecmp(connection->c_str(), "keep-alive") == 0)
            request.keepAlive = true;
    }
    // A transfer coding marks the body's end in its own way, so Content-Length could not be used
    // to find it.
    if (request.Header("Transfer-Encoding") != nullptr)
        return ParseStatus::Unsupported;

    size_t length = 0;
    bool seenLength = false;
    for (const auto& header : request.headers)
    {
        if (strcasecmp(header.first.c_str(), "Content-Length") != 0)
            continue;
        const std::string& text = header.second;
        // Nine digits reach at most 999999999, so the sum below cannot overflow even a 32-bit
        // size_t. A longer run of digits counts as too large, leading zeros included; other long
        // text and an empty value are malformed.
        if (text.empty() || text.size() > 9)
            return text.size() > 9 && text.find_first_not_of("0123456789") == std::string::npos ? ParseStatus::TooLarge : ParseStatus::Bad;
        size_t value = 0;
        for (char c : text)
        {
            if (c < '0' || c > '9')
                return ParseStatus::Bad;
            value = value * 10 + static_cast<size_t>(c - '0');
        }
        // Two lengths that differ make the body's end unknowable.
        if (seenLength && value != length)
            return ParseStatus::Bad;
        seenLength = true;
        length = value;
    }
    // Checked before the body has arrived, so an oversized request is refused without gathering it
    // first.
    if (length > kMaxBodyBytes)
        return ParseStatus::TooLarge;
    const size_t bodyStart = headEnd + 4;
    // bodyStart cannot pass `size`, because the blank line was found inside the data, so the
    // subtraction does not wrap.
    if (size - bodyStart < length)
        return ParseStatus::NeedMore;
    request.body.assign(data + bodyStart, length);
    consumed = bodyStart + length;
    return ParseStatus::Complete;
}

bool JsonWithinLimits(const std::string& text, size_t maxDepth, size_t maxValues, std::string& why)
{
    // As an example, {"a":[1,2]} counts 5 values (the object, the key, the array, 1 and 2) and
    // reaches depth 2. The scan only counts; it does not check that the text is valid JSON.
    size_t depth = 0, values = 0;
    bool inString = false, escaped = false, inValue = false;
    for (const char c : text)
    {
        if (inString)
        {
            // Brackets inside a string do not count. The character after a backslash is skipped,
            // so an escaped quote does not end the string.
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        const bool separator = c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ',' || c == ':' || c == '[' || c == ']' || c == '{' ||
                               c == '}' || c == '"';
        // A run of other characters is one value (a number or a literal).
        if (!separator && !inValue)
            ++values;
        // Remembering the run makes 12 a single value: the 2 finds inValue already set.
        inValue = !separator;
        if (c == '"')
        {
            inString = true;
            ++values;
        }
        else if (c == '[' || c == '{')
        {
            ++values;
            if (++depth > maxDepth)
            {
                why = "The JSON body nests deeper than " + std::to_string(maxDepth) + " levels";
                return false;
            }
        }
        else if ((c == ']' || c == '}') && depth > 0)
            --depth;
        if (values > maxValues)
        {
            why = "The JSON body holds more than " + std::to_string(maxValues) + " values";
            return false;
        }
    }
    return true;
}

bool GzipInflate(const std::string& data, std::string& out, size_t limit)
{
    out.clear();
    z_stream stream{};
    // Adding 16 to the window bits makes zlib expect a gzip header and trailer, so a bare zlib
    // stream fails.
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK)
        return false;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    char buffer[16384];
    int result = Z_OK;
    while (result != Z_STREAM_END)
    {
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof(buffer);
        result = inflate(&stream, Z_NO_FLUSH);
        // inflate returns Z_BUF_ERROR when it can make no progress, as with empty input, and that
        // ends in false too.
        if (result != Z_OK && result != Z_STREAM_END)
            break;
        const size_t produced = sizeof(buffer) - stream.avail_out;
        // The test comes before the append, so `out` never grows past `limit`, and a small body
        // that inflates hugely is stopped within one buffer of it.
        if (out.size() + produced > limit)
        {
            result = Z_MEM_ERROR;
            break;
        }
        out.append(buffer, produced);
        // No progress with input left means the stream is cut short.
        if (result == Z_OK && produced == 0 && stream.avail_in == 0)
            break;
    }
    inflateEnd(&stream);
    // Bytes after the gzip member are not ours to ignore.
    if (result != Z_STREAM_END || stream.avail_in != 0)
    {
        out.clear();
        return false;
    }
    return true;
}

std::string GzipDeflate(const std::string& data)
{
    z_stream stream{};
    if (deflateInit2(&stream, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    // deflateBound covers the worst case, so a single call with Z_FINISH can complete the stream
    // and no output loop is needed.
    std::string out(deflateBound(&stream, static_cast<uLong>(data.size())) + 32, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    // Even empty data yields a gzip header and trailer, so an empty result can only mean failure.
    return result == Z_STREAM_END ? out : std::string();
}

const char* StatusText(int status)
{
    switch (status)
    {
    case 200: return "OK";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 413: return "Payload Too Large";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    default: return "Unknown";
    }
}

std::string FormatResponse(int status, const std::string& body, bool gzipped, bool keepAlive, const HeaderFields& headers)
{
    std::string out = "HTTP/1.1 " + std::to_string(status) + " " + StatusText(status) + "\r\n";
    out += "Content-Type: application/json\r\n";
    if (gzipped)
        out += "Content-Encoding: gzip\r\n";
    // With gzip this is the packed size, which is what the client has to read off the connection.
    out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    out += keepAlive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
    // Names and values are copied as they are, so they must hold no line breaks, which would split
    // the header block.
    for (const auto& [name, value] : headers)
        out += name + ": " + value + "\r\n";
    out += "\r\n";
    out += body;
    return out;
}
}

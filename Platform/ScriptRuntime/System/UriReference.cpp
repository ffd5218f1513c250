/*
 * Splits URI references into parts, joins them again, resolves a reference against a base and
 * derives a comparable origin from a URL. Everything rests on SplitUri, whose has-flags tell an
 * absent part from an empty one so that JoinUri can restore the exact text. Resolution splits both
 * inputs, picks each part from one or the other, cleans merged paths with RemoveDotSegments and
 * joins the result. Failure is reported by return value, not by exceptions.
 */
#include "Platform/ScriptRuntime/System/UriReference.h"

#include <cctype>

namespace
{
// The casts matter: passing a negative char to the cctype functions is undefined.
bool SchemeByte(char c, bool first)
{
    if (std::isalpha(static_cast<unsigned char>(c)))
        return true;
    return !first && (std::isdigit(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.');
}
}

bool SplitUri(const std::string& text, UriParts& parts)
{
    parts = UriParts();
    // Spaces and control characters are refused; bytes from 0x80 up pass.
    for (unsigned char c : text)
        if (c <= 0x20 || c == 0x7F)
            return false;
    size_t at = 0;
    // A scheme is letters first, then letters, digits, "+", "-" or ".", up to a
    // ":" that comes before any "/", "?" or "#".
    const size_t colon = text.find(':');
    // With no delimiter the search gives npos, the largest value, so a colon still qualifies. In
    // "a/b:c" the slash comes first and the colon belongs to the path.
    if (colon != std::string::npos && colon < text.find_first_of("/?#"))
    {
        bool valid = colon > 0;
        for (size_t i = 0; valid && i < colon; ++i)
            valid = SchemeByte(text[i], i == 0);
        // A colon in the first segment of a reference without a scheme is
        // refused (section 4.2): "1x:y" is no reference.
        if (!valid)
            return false;
        parts.scheme = text.substr(0, colon);
        parts.hasScheme = true;
        at = colon + 1;
    }
    if (text.compare(at, 2, "//") == 0)
    {
        const size_t end = text.find_first_of("/?#", at + 2);
        parts.authority = text.substr(at + 2, end == std::string::npos ? std::string::npos : end - at - 2);
        parts.hasAuthority = true;
        at = end == std::string::npos ? text.size() : end;
    }
    const size_t pathEnd = text.find_first_of("?#", at);
    parts.path = text.substr(at, pathEnd == std::string::npos ? std::string::npos : pathEnd - at);
    at = pathEnd == std::string::npos ? text.size() : pathEnd;
    if (at < text.size() && text[at] == '?')
    {
        // A "?" after the first is part of the query; only "#" ends it.
        const size_t end = text.find('#', at);
        parts.query = text.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
        parts.hasQuery = true;
        at = end == std::string::npos ? text.size() : end;
    }
    if (at < text.size() && text[at] == '#')
    {
        parts.fragment = text.substr(at + 1);
        parts.hasFragment = true;
    }
    return true;
}

std::string JoinUri(const UriParts& parts)
{
    std::string out;
    if (parts.hasScheme)
        out += parts.scheme + ":";
    if (parts.hasAuthority)
        out += "//" + parts.authority;
    out += parts.path;
    // Tests the flag, not the text, so "a?" keeps its question mark.
    if (parts.hasQuery)
        out += "?" + parts.query;
    if (parts.hasFragment)
        out += "#" + parts.fragment;
    return out;
}

// Moves segments from input to output while resolving dots. For "/a/b/../c" the output grows to
// "/a/b", the ".." drops "/b", and the result is "/a/c".
std::string RemoveDotSegments(const std::string& path)
{
    std::string input = path;
    std::string output;
    while (!input.empty())
    {
        if (input.compare(0, 3, "../") == 0)
            input.erase(0, 3);
        else if (input.compare(0, 2, "./") == 0)
            input.erase(0, 2);
        else if (input.compare(0, 3, "/./") == 0)
            input.erase(0, 2);
        else if (input == "/.")
            input = "/";
        else if (input.compare(0, 4, "/../") == 0 || input == "/..")
        {
            // Keeps the slash that begins the next segment; a final "/.." leaves "/" so that the
            // result still ends in a slash.
            input = input.size() == 3 ? std::string("/") : input.substr(3);
            const size_t last = output.rfind('/');
            // With nothing left to drop the output just stays empty, so "/../a" becomes "/a".
            output.erase(last == std::string::npos ? 0 : last);
        }
        else if (input == "." || input == "..")
            input.clear();
        else
        {
            // Skips a leading slash so that it travels with its segment. Without a further slash,
            // npos takes all the rest.
            const size_t next = input.find('/', input[0] == '/' ? 1 : 0);
            output += input.substr(0, next);
            input.erase(0, next);
        }
    }
    return output;
}

bool ResolveUriReference(const std::string& base, const std::string& reference, std::string& target)
{
    UriParts b;
    UriParts r;
    if (!SplitUri(base, b) || !b.hasScheme || !SplitUri(reference, r))
        return false;
    UriParts t;
    if (r.hasScheme)
    {
        t = r;
        t.path = RemoveDotSegments(r.path);
    }
    else
    {
        if (r.hasAuthority)
        {
            t.authority = r.authority;
            t.hasAuthority = true;
            t.path = RemoveDotSegments(r.path);
            t.query = r.query;
            t.hasQuery = r.hasQuery;
        }
        else
        {
            if (r.path.empty())
            {
                t.path = b.path;
                // The base query survives only when the reference has neither a path nor a query
                // of its own.
                t.query = r.hasQuery ? r.query : b.query;
                t.hasQuery = r.hasQuery || b.hasQuery;
            }
            else
            {
                if (r.path[0] == '/')
                    t.path = RemoveDotSegments(r.path);
                else
                {
                    // Merge (section 5.2.3).
                    std::string merged;
                    if (b.hasAuthority && b.path.empty())
                        merged = "/" + r.path;
                    else
                    {
                        const size_t slash = b.path.rfind('/');
                        // Keeps the base path up to and including its last slash, replacing the
                        // final segment.
                        merged = (slash == std::string::npos ? std::string() : b.path.substr(0, slash + 1)) + r.path;
                    }
                    t.path = RemoveDotSegments(merged);
                }
                t.query = r.query;
                t.hasQuery = r.hasQuery;
            }
            t.authority = b.authority;
            t.hasAuthority = b.hasAuthority;
        }
        t.scheme = b.scheme;
        t.hasScheme = true;
    }
    // The base's fragment is not inherited, so an empty reference gives the base without it.
    t.fragment = r.fragment;
    t.hasFragment = r.hasFragment;
    target = JoinUri(t);
    return true;
}

std::string UriOrigin(const std::string& url)
{
    UriParts parts;
    if (!SplitUri(url, parts) || !parts.hasScheme)
        return std::string();
    std::string scheme = parts.scheme;
    for (char& c : scheme)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    // Drops any user information, up to the last "@".
    std::string host = parts.authority.substr(parts.authority.rfind('@') == std::string::npos ? 0 : parts.authority.rfind('@') + 1);
    std::string port;
    const size_t bracket = host.rfind(']');
    const size_t colon = host.rfind(':');
    // Colons inside a bracketed IPv6 address are not port separators: in "[::1]:8080" only the one
    // after the bracket counts.
    if (colon != std::string::npos && (bracket == std::string::npos || colon > bracket))
    {
        port = host.substr(colon + 1);
        host.erase(colon);
    }
    for (char& c : host)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    // Also covers a bare trailing colon. Schemes other than http and https without a port end in
    // ":".
    if (port.empty())
        port = scheme == "https" ? "443" : scheme == "http" ? "80" : "";
    return scheme + "://" + host + ":" + port;
}

#pragma once
// URI references as RFC 3986 splits and resolves them (sections 3 and 5.2), for
// the class library's URI handling and the engine's redirects alike (plain
// text, no script objects).
#include <string>

struct UriParts
{
    std::string scheme;
    std::string authority;
    std::string path;
    std::string query;
    std::string fragment;
    bool hasScheme = false;
    bool hasAuthority = false;
    bool hasQuery = false;
    bool hasFragment = false;
};

// Splits a reference into its five parts; false for text that is no URI
// reference (a control byte, a space, or a scheme that breaks the grammar).
bool SplitUri(const std::string& text, UriParts& parts);
std::string JoinUri(const UriParts& parts);
// Section 5.2.4.
std::string RemoveDotSegments(const std::string& path);
// The target of `reference` against the absolute `base` (section 5.2.2); false
// when the base is not absolute or either text is no URI reference.
bool ResolveUriReference(const std::string& base, const std::string& reference, std::string& target);
// Scheme, host and port, lower-cased, with the scheme's default port filled in:
// what two URLs must share to be the same server.
std::string UriOrigin(const std::string& url);

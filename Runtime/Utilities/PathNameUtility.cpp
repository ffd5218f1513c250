/*
 * Cuts, joins and rewrites path texts by searching for separators and copying the chosen part into
 * a new string. Positions are found on string views, and MakeString makes the copy; SkipPathPrefix
 * and the buffer form of ConvertBackslashes work on the caller's characters instead.
 * GetPathExtension and StripPathExtension share ExtensionDot, and ReplacePathPrefix builds on
 * ConvertBackslashes and JoinPath.
 */
#include "Runtime/Utilities/PathNameUtility.h"

#include <cstring>

namespace
{
inline core::string MakeString(std::string_view text)
{
    return core::string(text.data(), text.size(), kMemString);
}
}

core::string JoinPath(std::string_view a, std::string_view b)
{
    if (a.empty())
        return MakeString(b);
    if (b.empty())
        return MakeString(a);

    // Both parts are non-empty here, so back and front are defined. "a/" with "/b", "a" with "b"
    // and "a/" with "b" all give "a/b".
    const bool aSlash = a.back() == '/';
    const bool bSlash = b.front() == '/';
    core::string result(kMemString);
    result.reserve(a.size() + b.size() + 1);
    result.append(a.data(), a.size());
    if (aSlash && bSlash)
        result.append(b.data() + 1, b.size() - 1);
    else
    {
        if (!aSlash && !bSlash)
            result.push_back('/');
        result.append(b.data(), b.size());
    }
    return result;
}

core::string GetParentPath(std::string_view path, std::string_view separators)
{
    // p: last non-separator; q: last separator before p; r: last non-separator before q.
    const size_t p = path.find_last_not_of(separators);
    // An empty path or one of separators alone has no component, so no parent.
    if (p == std::string_view::npos)
        return core::string(kMemString);
    const size_t q = path.find_last_of(separators, p);
    if (q == std::string_view::npos)
        return core::string(kMemString);
    // With q at 0, q - 1 would wrap around and search the whole path. For "a//b/", p is 3, q is 2
    // and r is 0, which leaves "a".
    const size_t r = q == 0 ? std::string_view::npos : path.find_last_not_of(separators, q - 1);
    if (r == std::string_view::npos)
        return core::string("/", kMemString);
    return MakeString(path.substr(0, r + 1));
}

core::string GetParentPath(std::string_view path)
{
    return GetParentPath(path, "/");
}

core::string LastPathComponent(std::string_view path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string_view::npos)
        return MakeString(path);
    return MakeString(path.substr(slash + 1));
}

namespace
{
// Position of the extension's '.', or npos when the last component has none.
size_t ExtensionDot(std::string_view path)
{
    // In "dir.v2/file" the dot at 3 comes before the slash at 6, so there is no extension; in
    // ".profile" the dot at 0 counts, giving the extension "profile" and an empty stem.
    const size_t dot = path.rfind('.');
    if (dot == std::string_view::npos)
        return dot;
    const size_t slash = path.rfind('/');
    if (slash != std::string_view::npos && slash > dot)
        return std::string_view::npos;
    return dot;
}
}

core::string GetPathExtension(std::string_view path)
{
    const size_t dot = ExtensionDot(path);
    if (dot == std::string_view::npos)
        return core::string(kMemString);
    return MakeString(path.substr(dot + 1));
}

core::string StripPathExtension(std::string_view path)
{
    const size_t dot = ExtensionDot(path);
    if (dot == std::string_view::npos)
        return MakeString(path);
    return MakeString(path.substr(0, dot));
}

core::string AppendPathExtension(std::string_view path, std::string_view extension)
{
    core::string result = MakeString(path);
    if (!extension.empty())
    {
        result.push_back('.');
        result.append(extension.data(), extension.size());
    }
    return result;
}

core::string PathAfterFirstComponent(std::string_view path)
{
    const size_t slash = path.find('/');
    if (slash == std::string_view::npos)
        return core::string(kMemString);
    return MakeString(path.substr(slash + 1));
}

core::string StripLeadingSlash(std::string_view path)
{
    // Both "/" and "//host/a" stay as they are, while "/a" becomes "a".
    if (path.size() >= 2 && path[0] == '/' && path[1] != '/')
        return MakeString(path.substr(1));
    return MakeString(path);
}

const char* SkipPathPrefix(const char* text, const char* prefix, size_t prefixLength, bool atStart)
{
    if (text == nullptr)
        return text;
    const char* result = text;
    if (prefix != nullptr)
    {
        if (atStart)
        {
            // strnlen keeps the step inside text: when text and prefix are equal and end before
            // prefixLength characters, strncmp still reports a match.
            if (strncmp(text, prefix, prefixLength) == 0)
                result = text + strnlen(text, prefixLength);
        }
        else
        {
            const char* found = strstr(text, prefix);
            if (found != nullptr)
                result = found + strlen(prefix);
        }
    }
    // Runs even when no prefix matched, so leading slashes of text go too.
    while (*result == '/')
        ++result;
    return result;
}

core::string ConvertBackslashes(std::string_view path)
{
    core::string result = MakeString(path);
    for (char& c : result)
    {
        if (c == '\\')
            c = '/';
    }
    return result;
}

char* ConvertBackslashes(char* buffer)
{
    char* p = buffer;
    for (; *p != '\0'; ++p)
    {
        if (*p == '\\')
            *p = '/';
    }
    return p;
}

core::string ReplacePathPrefix(std::string_view path, std::string_view oldRoot, std::string_view newRoot)
{
    // Conversion swaps one character for one, so the length of oldRoot still fits the converted
    // path: "C:\proj\a.txt" with oldRoot "C:\proj" and newRoot "D:\x" drops 7 characters and gives
    // "D:/x/a.txt".
    const core::string convertedPath = ConvertBackslashes(path);
    const core::string convertedNewRoot = ConvertBackslashes(newRoot);
    // A path shorter than the old root leaves nothing rather than reading past its end.
    const size_t drop = oldRoot.size() < convertedPath.size() ? oldRoot.size() : convertedPath.size();
    const std::string_view rest(convertedPath.data() + drop, convertedPath.size() - drop);
    return JoinPath(std::string_view(convertedNewRoot.data(), convertedNewRoot.size()), rest);
}

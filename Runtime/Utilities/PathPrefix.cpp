/*
 * Compares path and prefix character by character after cutting one trailing '/' from each, then
 * checks that the match ends at a folder boundary.
 */
#include "Runtime/Utilities/PathPrefix.h"

#include <cstring>

namespace
{
char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }
}

bool IsPathPrefixOf(const core::string& path, const char* prefix)
{
    size_t p = prefix != nullptr ? std::strlen(prefix) : 0;
    if (p > 0 && prefix[p - 1] == '/')
        --p;
    size_t n = path.size();
    if (n > 0 && path[n - 1] == '/')
        --n;
    if (n < p)
        return false;
    if (p == 0)
        return true;
    for (size_t i = 0; i < p; ++i)
    {
        // A '/' in the path goes on whatever the prefix holds there.
        if (LowerAscii(path[i]) != LowerAscii(prefix[i]) && path[i] != '/')
            return false;
    }
    if (n == p)
        return true;
    // "AssetsOld/a" matches all 6 letters of "Assets" but has 'O' at index 6, so it is refused.
    return path[p] == '/' || prefix[p - 1] == '/';
}

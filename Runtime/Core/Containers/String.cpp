/*
 * Provides the one compiled copy of basic_string<char> that the header declares extern, along with
 * the non-template helpers for output, concatenation, lower-casing and formatting. The
 * concatenations measure both parts, reserve once and append, using the label of their string
 * operand.
 */
#include "Runtime/Core/Containers/String.h"

#include <cstdio>
#include <ostream>

namespace core
{
template class basic_string<char>;

std::ostream& operator<<(std::ostream& os, const string& s)
{
    // Written by length, so NULs inside the string come out too and the stream's field width has
    // no effect.
    return os.write(s.data(), static_cast<std::streamsize>(s.size()));
}

namespace
{
// Results that cannot stay inline get their final storage at once.
inline void ReserveForConcat(string& r, size_t total)
{
    if (total > 14)
        r.reserve(total);
}
}

string ConcatStringString(const string& a, const string& b)
{
    string r(a.get_memory_label());
    ReserveForConcat(r, a.size() + b.size());
    r.append(a.data(), a.size());
    r.append(b.data(), b.size());
    return r;
}

string ConcatStringCString(const string& a, const char* s)
{
    const size_t n = std::strlen(s);
    string r(a.get_memory_label());
    ReserveForConcat(r, a.size() + n);
    r.append(a.data(), a.size());
    r.append(s, n);
    return r;
}

string ConcatCStringString(const char* s, const string& b)
{
    const size_t n = std::strlen(s);
    string r(b.get_memory_label());
    ReserveForConcat(r, n + b.size());
    r.append(s, n);
    r.append(b.data(), b.size());
    return r;
}
}

core::string StringToLower(const core::string& s)
{
    core::string r(s.data(), s.size(), s.get_memory_label());
    if (r.empty())
        return r;
    char* p = r.data();
    for (size_t i = 0, n = r.size(); i < n; ++i)
    {
        // Only the ASCII capitals match, so the bytes of multi-byte characters pass through.
        if (p[i] >= 'A' && p[i] <= 'Z')
            p[i] = static_cast<char>(p[i] - 'A' + 'a');
    }
    return r;
}

core::string FormatString(const char* format, ...)
{
    enum { kBufferSize = 10241, kMaxLength = kBufferSize - 1 };
    char buffer[kBufferSize];
    va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    // A negative result is a formatting error; it yields an empty string, just as empty output
    // does.
    if (length <= 0)
        return core::string(kMemString);
    // vsnprintf returns the length the full text would have had: for 20,000 the buffer holds
    // 10,240 characters and a NUL, so n becomes 10,240.
    const size_t n = length < kMaxLength ? static_cast<size_t>(length) : static_cast<size_t>(kMaxLength);
    return core::string(buffer, n, kMemTempAlloc);
}

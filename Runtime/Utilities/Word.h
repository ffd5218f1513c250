#pragma once
// Free functions over C strings and engine strings: comparison, search, bounded
// copy, number conversion, trimming, splitting, joining, replacing, formatting,
// hexadecimal and Base64. Case folding is ASCII only; no locale is consulted.
// New engine strings carry the label String unless a function says otherwise.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Runtime/Allocator/MemoryLabels.h"
#include "Runtime/Core/Containers/String.h"
#include "Runtime/Logging/LogAssert.h"

inline char ToLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
inline char ToUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }
inline bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// Space, tab, line feed, vertical tab, form feed, carriage return.
inline bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// --- comparison and search -----------------------------------------------------

// An empty prefix is always a prefix.
bool BeginsWith(const char* text, const char* prefix);
bool BeginsWithCaseInsensitive(const char* text, const char* prefix);
inline bool BeginsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }
// False when the suffix is longer than the text.
bool EndsWith(const char* text, size_t textLength, const char* suffix, size_t suffixLength);
bool EndsWithCaseInsensitive(const char* text, size_t textLength, const char* suffix, size_t suffixLength);
inline bool EndsWith(std::string_view text, std::string_view suffix) { return EndsWith(text.data(), text.size(), suffix.data(), suffix.size()); }
inline bool EndsWithCaseInsensitive(std::string_view text, std::string_view suffix) { return EndsWithCaseInsensitive(text.data(), text.size(), suffix.data(), suffix.size()); }

// Difference of the first differing (folded) bytes, 0 when equal.
int CompareCStrings(const char* a, const char* b);
int CompareStringsIgnoreCase(const char* a, const char* b);
// Compare at most n bytes, stopping at the end of a.
int CompareBounded(const char* a, const char* b, size_t n);
int CompareBoundedIgnoreCase(const char* a, const char* b, size_t n);
inline bool StrIEquals(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (ToLower(a[i]) != ToLower(b[i]))
            return false;
    return true;
}

const char* FindSubstring(const char* text, const char* pattern);
// The first occurrence that starts and ends within the first textLength bytes; an
// empty pattern gives text; null when absent or longer than textLength.
const char* FindSubstringBounded(const char* text, const char* pattern, size_t textLength);

// --- copy and concatenation ----------------------------------------------------

// Copies min(n, capacity - 1) bytes and a NUL; with capacity 0 writes nothing.
// Returns the number of bytes copied.
size_t CopyCStringBounded(char* destination, const char* source, size_t destinationCapacity, size_t n);
core::string ConcatCStrings(const char* a, const char* b);
core::string ConcatStringWithCString(const core::string& a, const char* b);
// a (with a's label), then the separator when both a and b are non-empty, then b.
core::string JoinWithSeparator(const core::string& a, char separator, const core::string& b);
core::string JoinWithSeparator(const core::string& a, const char* separator, const core::string& b);
// The elements joined by the separator; label TempAlloc.
core::string JoinStrings(const char* separator, const core::string* strings, size_t count);
template<class Container>
inline core::string JoinStrings(const char* separator, const Container& strings)
{
    return JoinStrings(separator, strings.empty() ? nullptr : &*strings.begin(), static_cast<size_t>(strings.size()));
}

// --- numbers -------------------------------------------------------------------

core::string IntToString(int32_t value);
core::string UIntToString(uint32_t value);
core::string Int64ToString(int64_t value);
core::string UInt64ToString(uint64_t value);
core::string FloatToString(float value);

// Leading blanks, one optional sign, decimal digits up to the first non-digit; no
// overflow check. A leading "-" negates signed results and makes unsigned ones 0.
int32_t StringToInt(std::string_view text);
int64_t StringToInt64(std::string_view text);
uint32_t StringToUInt32(std::string_view text);
uint64_t StringToUInt64(std::string_view text);
// Optional sign, digits, optional "." and fraction digits, no exponent. consumed
// receives the characters used (0 when the text starts with neither sign nor digit).
float StringToFloat(const char* text, size_t* consumed = nullptr);

// --- formatting ----------------------------------------------------------------

// vsnprintf into buffer, always terminated; returns min(size, the length wanted).
int FormatBounded(char* buffer, size_t size, const char* format, ...) SEDGE_PRINTF_LIKE(3, 4);
int FormatBoundedV(char* buffer, size_t size, const char* format, va_list args);
// Up to 10 C-string arguments, the list ending at the first null; "{0}" to "{9}".
core::string FormatWithPlaceholders(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((sentinel))
#endif
    ;
// "Unknown", "%lld B", "%01.1f KB", "%01.1f MB" or "%01.2f GB".
core::string FormatBytes(int64_t size);

// --- trimming, splitting, replacing --------------------------------------------

core::string TrimString(std::string_view text, std::string_view characters = " \t\r\n");

namespace word_detail
{
template<class Out, class Piece>
void Split(std::string_view text, char separator, Out& out, size_t maxParts)
{
    if (maxParts == 1)
    {
        if (!text.empty())
            out.push_back(Piece(text));
        return;
    }
    size_t appended = 0;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] != separator)
            continue;
        if (i > start)
        {
            out.push_back(Piece(text.substr(start, i - start)));
            ++appended;
            if (maxParts != 0 && appended == maxParts - 1)
            {
                start = i + 1;
                if (start < text.size())
                    out.push_back(Piece(text.substr(start)));
                return;
            }
        }
        start = i + 1;
    }
    if (start < text.size())
        out.push_back(Piece(text.substr(start)));
}
}

// Appends the non-empty pieces between separators to out (a container of engine
// strings); with maxParts > 1 the last piece holds the rest of the text.
template<class Container>
inline void SplitString(std::string_view text, char separator, Container& out, size_t maxParts = 0)
{
    word_detail::Split<Container, core::string>(text, separator, out, maxParts);
}
// The same, without copies: out receives views into text.
template<class Container>
inline void SplitStringToViews(std::string_view text, char separator, Container& out, size_t maxParts = 0)
{
    word_detail::Split<Container, std::string_view>(text, separator, out, maxParts);
}

void ReplaceAll(core::string& s, std::string_view from, std::string_view to, size_t startPosition = 0);
// One or more ASCII letters, then "://".
bool StartsWithURLScheme(const core::string& text);

// --- hexadecimal and Base64 ----------------------------------------------------

// Two lower-case digits per byte; no terminator is written.
void BytesToHex(const void* data, size_t length, char* out);
// Each pair of characters gives one byte; the text is not validated.
void HexToBytes(const char* text, size_t byteCount, void* out);
core::string Hash128ToString(const uint32_t words[4]);
core::string BytesToHexString(const uint8_t bytes[16]);
// Bytes written, 0 on failure; with a null text an upper bound of the size, with a
// null or empty output the exact size.
size_t Base64Decode(const char* text, size_t textLength, uint8_t* out, size_t outCapacity);

// --- UTF-16 text ---------------------------------------------------------------

// A UTF-16 buffer, owned (under its label) or borrowed from a script string.
struct UTF16String
{
    uint16_t* text;
    int32_t length;
    bool owns;
    MemLabelId label;

    explicit UTF16String(MemLabelId label = kMemUTF16String);
    explicit UTF16String(const char* utf8, MemLabelId label = kMemUTF16String);
    UTF16String(const UTF16String& other, MemLabelId label);
    UTF16String(const UTF16String& other);
    // Keeps this string's label.
    UTF16String& operator=(const UTF16String& other);
    ~UTF16String();

    void CopyString(const char* utf8, int32_t utf8Length);
    // Refers to a script string's characters; nothing is allocated or freed.
    void BorrowString(const uint16_t* characters, int32_t characterCount);
    void Release();
};

// Decodes UTF-8 into out (room for utf8Length units); invalid bytes give U+FFFD.
// Returns the number of units written.
int32_t ConvertUTF8ToUTF16(const char* utf8, size_t utf8Length, uint16_t* out);

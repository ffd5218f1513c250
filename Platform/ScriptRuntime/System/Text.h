#pragma once
// Text in the class library: number and composite formatting with the
// invariant culture, StringBuilder and the UTF-8 encoding.
#include <string>

#include "Platform/ScriptRuntime/Declare.h"

namespace sr
{
// A boxed value (or any object) formatted with a format string such as "D3",
// "F2", "N0", "X8", "G", "P1", "E2" or a custom "0.00"; null format = "G".
// Objects other than numbers use ToString().
std::string FormatObjectUtf8(Object* value, const char* format);
String* FormatObject(Object* value, String* format);

// Numbers as the class library's ToString(format) gives them.
std::string FormatNumber(int64_t value, const char* format, int sizeBytes = 4);
std::string FormatNumber(uint64_t value, const char* format, int sizeBytes = 8);
std::string FormatNumber(double value, const char* format, bool isSingle = false);

// Composite formatting with the arguments boxed for you:
//   sr::Format("{0,5:F2} of {1}", 3.14159, name)
String* FormatComposite(const char* format, Object** args, int count);
template<class... Args>
String* Format(const char* format, Args... args)
{
    Object* boxed[sizeof...(Args) + 1] = {detail::ToResult(args)...};
    return FormatComposite(format, boxed, static_cast<int>(sizeof...(Args)));
}
}

namespace System::Text
{
struct StringBuilder : Object
{
    sr::Array<char16_t>* m_Chars;
    int32_t m_Length;

    StringBuilder() {}
    explicit StringBuilder(String* value) { Append(value); }

    int32_t get_Length() const { return m_Length; }
    void set_Length(int32_t length);
    char16_t get_Chars(int32_t index);
    void set_Chars(int32_t index, char16_t c);

    StringBuilder* Append(String* value);
    StringBuilder* Append(const char* utf8) { return Append(sr::Str(utf8)); }
    StringBuilder* Append(char16_t c);
    StringBuilder* Append(char16_t c, int32_t repeatCount);
    StringBuilder* Append(int32_t value);
    StringBuilder* Append(int64_t value);
    StringBuilder* Append(double value);
    StringBuilder* Append(bool value);
    StringBuilder* Append(Object* value);
    StringBuilder* AppendLine();
    StringBuilder* AppendLine(String* value);
    StringBuilder* AppendFormat(String* format, sr::Array<Object*>* args);
    template<class... Args>
    StringBuilder* AppendFormat(const char* format, Args... args)
    {
        return Append(sr::Format(format, args...));
    }
    StringBuilder* Insert(int32_t index, String* value);
    StringBuilder* Remove(int32_t start, int32_t length);
    StringBuilder* Replace(String* oldValue, String* newValue);
    StringBuilder* Clear();
    String* ToString() override;

private:
    char16_t* Reserve(int32_t extra);
};

struct Encoding : Object
{
    // The UTF-8 encoding without a byte-order mark; invalid bytes decode to U+FFFD.
    static Encoding* get_UTF8();
    sr::Array<uint8_t>* GetBytes(String* s);
    int32_t GetByteCount(String* s);
    String* GetString(sr::Array<uint8_t>* bytes);
    String* GetString(sr::Array<uint8_t>* bytes, int32_t index, int32_t count);
};
}

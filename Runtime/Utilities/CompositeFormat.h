#pragma once
// Composite formatting: a format text with numbered or named placeholders such as
// "{0}.{1} {2}" or "{count,5:D3}", filled from typed arguments. Each argument is
// written by a formatter chosen for its type, with an optional specifier and width.
//   core::string name = core::Format("{0}.{1} {2}", "Job", "Worker", 3);
//   core::string text = core::Format("{count} items", core::FormatArg("count", 12));
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string_view>
#include <type_traits>

#include "Runtime/Core/Containers/String.h"

namespace core
{
// Appends the value's text to out; formatSpecifier is the text after ':' (may be empty).
typedef void (*FormatterFunction)(core::string& out, std::string_view formatSpecifier, const void* value);

void FormatInt32(core::string& out, std::string_view formatSpecifier, const void* value);
void FormatUInt64(core::string& out, std::string_view formatSpecifier, const void* value);
void FormatStringView(core::string& out, std::string_view formatSpecifier, const void* value);
void FormatEngineString(core::string& out, std::string_view formatSpecifier, const void* value);
void FormatCString(core::string& out, std::string_view formatSpecifier, const void* value);

struct FormatArgument
{
    FormatterFunction formatter;
    const char* name;
    const void* value;
};

struct FormatArgumentList
{
    enum { kMaxArguments = 32 };
    uint32_t count;
    uint32_t namedMask;  // bit i: argument i has a name
    const FormatArgument* arguments;
};

// Expands the format; the result has the label String.
core::string Format(std::string_view format, const FormatArgumentList& arguments);

// A named argument for "{name}" placeholders.
template<class T>
struct NamedFormatArgument
{
    const char* name;
    const T& value;
};
template<class T>
inline NamedFormatArgument<T> FormatArg(const char* name, const T& value) { return NamedFormatArgument<T>{ name, value }; }

namespace format_detail
{
// Values are converted into one of the supported kinds and kept alive in a holder.
struct Holder
{
    union
    {
        int32_t i32;
        uint64_t u64;
        const char* cstr;
    };
    std::string_view view;
};

inline FormatArgument Make(Holder& h, const char* name, int32_t v) { h.i32 = v; return { FormatInt32, name, &h.i32 }; }
inline FormatArgument Make(Holder& h, const char* name, int16_t v) { return Make(h, name, static_cast<int32_t>(v)); }
inline FormatArgument Make(Holder& h, const char* name, int8_t v) { return Make(h, name, static_cast<int32_t>(v)); }
inline FormatArgument Make(Holder& h, const char* name, uint8_t v) { return Make(h, name, static_cast<int32_t>(v)); }
inline FormatArgument Make(Holder& h, const char* name, uint16_t v) { return Make(h, name, static_cast<int32_t>(v)); }
inline FormatArgument Make(Holder& h, const char* name, uint32_t v) { h.u64 = v; return { FormatUInt64, name, &h.u64 }; }
inline FormatArgument Make(Holder& h, const char* name, unsigned long v) { h.u64 = v; return { FormatUInt64, name, &h.u64 }; }
inline FormatArgument Make(Holder& h, const char* name, unsigned long long v) { h.u64 = v; return { FormatUInt64, name, &h.u64 }; }
inline FormatArgument Make(Holder& h, const char* name, const char* v) { h.cstr = v ? v : ""; return { FormatCString, name, h.cstr }; }
inline FormatArgument Make(Holder& h, const char* name, std::string_view v) { h.view = v; return { FormatStringView, name, &h.view }; }
inline FormatArgument Make(Holder&, const char* name, const core::string& v) { return { FormatEngineString, name, &v }; }
template<class T>
inline FormatArgument Make(Holder& h, const char*, const NamedFormatArgument<T>& v) { return Make(h, v.name, v.value); }

template<class T> struct IsNamed : std::false_type {};
template<class T> struct IsNamed<NamedFormatArgument<T> > : std::true_type {};
}

template<class... Args>
inline core::string Format(std::string_view format, const Args&... args)
{
    static_assert(sizeof...(Args) <= FormatArgumentList::kMaxArguments, "too many format arguments");
    format_detail::Holder holders[sizeof...(Args) + 1];
    FormatArgument arguments[sizeof...(Args) + 1];
    uint32_t namedMask = 0;
    size_t i = 0;
    ((arguments[i] = format_detail::Make(holders[i], nullptr, args),
      namedMask |= (format_detail::IsNamed<Args>::value ? (1u << i) : 0u), ++i), ...);
    FormatArgumentList list{ static_cast<uint32_t>(sizeof...(Args)), namedMask, arguments };
    return Format(format, list);
}
}

// Writes the decimal text of a 32-bit integer to a text stream.
void WriteIntToStream(std::ostream& stream, int32_t value);

#pragma once
// How a value of a type is visited: arithmetic values are basic data, classes with
// a Transfer template visit their fields, strings and arrays have their own forms.
#include <cstdint>
#include <type_traits>

#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Core/Containers/ConstantString.h"
#include "Runtime/Core/Containers/String.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Utilities/Hash128.h"

template<class T, class Enable = void>
struct SerializeTraits
{
    template<class TransferFunction>
    static void Transfer(T& data, TransferFunction& transfer) { data.Transfer(transfer); }
    static const char* GetTypeString() { return T::GetTypeString(); }
};

template<class T>
struct SerializeTraits<T, std::enable_if_t<std::is_arithmetic_v<T> || std::is_enum_v<T>>>
{
    template<class TransferFunction>
    static void Transfer(T& data, TransferFunction& transfer) { transfer.TransferBasicData(data); }
};

template<>
struct SerializeTraits<core::string>
{
    template<class TransferFunction>
    static void Transfer(core::string& data, TransferFunction& transfer) { transfer.TransferString(data); }
    static const char* GetTypeString() { return "string"; }
};

template<class T, size_t A>
struct SerializeTraits<dynamic_array<T, A>>
{
    template<class TransferFunction>
    static void Transfer(dynamic_array<T, A>& data, TransferFunction& transfer) { transfer.TransferSTLStyleArray(data); }
    static const char* GetTypeString() { return "vector"; }
};

#define SEDGE_SERIALIZE_FIELDS2(Type, TypeName, a, b) \
    template<> struct SerializeTraits<Type> { \
        template<class TransferFunction> static void Transfer(Type& d, TransferFunction& t) \
        { t.Transfer(d.a, #a); t.Transfer(d.b, #b); } \
        static const char* GetTypeString() { return TypeName; } };
#define SEDGE_SERIALIZE_FIELDS3(Type, TypeName, a, b, c) \
    template<> struct SerializeTraits<Type> { \
        template<class TransferFunction> static void Transfer(Type& d, TransferFunction& t) \
        { t.Transfer(d.a, #a); t.Transfer(d.b, #b); t.Transfer(d.c, #c); } \
        static const char* GetTypeString() { return TypeName; } };
#define SEDGE_SERIALIZE_FIELDS4(Type, TypeName, a, b, c, e) \
    template<> struct SerializeTraits<Type> { \
        template<class TransferFunction> static void Transfer(Type& d, TransferFunction& t) \
        { t.Transfer(d.a, #a); t.Transfer(d.b, #b); t.Transfer(d.c, #c); t.Transfer(d.e, #e); } \
        static const char* GetTypeString() { return TypeName; } };

SEDGE_SERIALIZE_FIELDS2(Vector2f, "Vector2f", x, y)
SEDGE_SERIALIZE_FIELDS3(Vector3f, "Vector3f", x, y, z)
SEDGE_SERIALIZE_FIELDS4(Vector4f, "Vector4f", x, y, z, w)
SEDGE_SERIALIZE_FIELDS4(Quaternionf, "Quaternionf", x, y, z, w)

// A 128-bit hash: sixteen "UInt8" fields "bytes[0]" to "bytes[15]" under a node of
// type "Hash128" (16 bytes, no alignment); bytes keep their order in any byte order.
template<>
struct SerializeTraits<Hash128>
{
    template<class TransferFunction>
    static void Transfer(Hash128& h, TransferFunction& transfer)
    {
        static const char* const kNames[16] = {"bytes[0]", "bytes[1]", "bytes[2]", "bytes[3]", "bytes[4]",
            "bytes[5]", "bytes[6]", "bytes[7]", "bytes[8]", "bytes[9]", "bytes[10]", "bytes[11]", "bytes[12]",
            "bytes[13]", "bytes[14]", "bytes[15]"};
        for (int i = 0; i < 16; ++i)
            transfer.Transfer(h.hashData.bytes[i], kNames[i]);
    }
    static const char* GetTypeString() { return "Hash128"; }
};

// A shared immutable string stored as a "string"; read text is assigned with the
// label "String" (common strings stay shared).
template<>
struct SerializeTraits<ConstantString>
{
    template<class TransferFunction>
    static void Transfer(ConstantString& data, TransferFunction& transfer)
    {
        core::string text(data.c_str(), kMemTempAlloc);
        transfer.TransferString(text);
        if constexpr (TransferFunction::IsReading())
            data.Assign(text.c_str(), text.size(), kMemString);
    }
    static const char* GetTypeString() { return "string"; }
};

// Where a block of bytes kept outside the object's data lies: an offset and a size
// in the resource stream named by path.
struct StreamingInfo
{
    uint32_t offset = 0;
    uint32_t size = 0;
    core::string path;
};

template<>
struct SerializeTraits<StreamingInfo>
{
    template<class TransferFunction>
    static void Transfer(StreamingInfo& info, TransferFunction& transfer)
    {
        transfer.Transfer(info.offset, "offset");
        transfer.Transfer(info.size, "size");
        transfer.Transfer(info.path, "path");
    }
    static const char* GetTypeString() { return "StreamingInfo"; }
};

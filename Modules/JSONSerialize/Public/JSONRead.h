#pragma once
// The visitor that fills native values from a parsed JSON document. Each field
// is looked up by name in the current JSON object (then under its registered old
// names) and converted from whatever JSON kind it holds: an absent member leaves
// the field as it was, numbers, strings and booleans convert into one another,
// and only a container member that is neither an array nor null is reported.
//
// The text is outside input: parsing keeps no recursion, nesting deeper than
// kMaxJSONDepth is refused, and out-of-range numbers are clamped to the field's type.
// Numbers are read correctly rounded; NaN, Infinity and -Infinity are read as
// the writer spells them.
#include <cstdint>
#include <cstring>
#include <type_traits>

#include <rapidjson/document.h>

#include "Modules/JSONSerialize/Public/JSONAllocator.h"
#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Core/Containers/String.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTraits.h"
#include "Runtime/Serialize/TransferFunctions/TransferBase.h"
#include "Runtime/Serialize/TransferFunctions/TypeTreeBuilder.h"

// A read document's values come from a pool whose chunks the document frees
// together: no allocation and no free per object, array or member list.
typedef rapidjson::MemoryPoolAllocator<JSONAllocator> JSONValueAllocator;
typedef rapidjson::GenericDocument<rapidjson::UTF8<>, JSONValueAllocator, JSONAllocator> JSONDocument;
typedef JSONDocument::ValueType JSONValue;

// Objects and arrays nested deeper than this end the parse with the handler error.
enum { kMaxJSONDepth = 256 };

// JSON meta flags the reader and writer look at.
enum : uint32_t
{
    kJSONSkipWithTransferFlag = 0x80000, // left out under transfer flag 0x2
    kJSONBooleanByte = 0x100,            // a UInt8 that holds a boolean
    kJSONHexInt64 = 0x1000000,           // a 64-bit integer as 16 hexadecimal digits
};

class JSONRead : public TransferBase
{
public:
    static constexpr bool kIsJSONVisitor = true;
    static constexpr bool IsReading() { return true; }

    // Parses a NUL-terminated text: in place (the buffer is modified and must
    // outlive the reader; strings point into it) or into copies.
    JSONRead(char* text, uint32_t flags, int32_t callerValue, bool inPlace);
    JSONRead(const char* text, uint32_t flags, int32_t callerValue);
    ~JSONRead();
    JSONRead(const JSONRead&) = delete;
    JSONRead& operator=(const JSONRead&) = delete;

    const rapidjson::ParseResult& GetParseResult() const { return m_ParseResult; }
    // The depth of the object or array that went past kMaxJSONDepth (the parse
    // then ended with the handler error); 0 when the nesting stayed inside.
    int32_t GetTooDeepNesting() const { return m_TooDeepNesting; }
    const JSONDocument& GetDocument() const { return m_Document; }
    int32_t GetCallerValue() const { return m_CallerValue; }

    // Reads one field of the current object.
    template<class T>
    void Transfer(T& data, const char* name, uint32_t metaFlags = 0, bool useOwnTypeName = false)
    {
        // These conversions look at no meta flags and no stored version: the
        // member needs no level of its own.
        constexpr bool kNeedsLevel = !(std::is_same_v<T, float> || std::is_same_v<T, double> || std::is_same_v<T, int32_t>);
        const MemberScope scope = BeginMemberNamed<kNeedsLevel>(name, TypeNameOf<T>(), metaFlags, useOwnTypeName);
        if (scope.found)
            ReadValue(data);
        if constexpr (kNeedsLevel)
            EndMember(scope);
        else
            RestoreNode(scope);
    }

    bool DidReadLastProperty() const { return m_DidReadLastProperty; }
    void DeclareVersion(int32_t version) { m_DeclaredVersion = version; }
    int32_t GetDeclaredVersion() const { return m_DeclaredVersion; }
    // The "serializedVersion" of the value being read (1 when absent), looked up
    // once per level.
    int32_t StoredVersion();
    void Align() {}

    // An engine-object reference: "m_FileID" and "m_PathID" of the current node.
    void TransferPPtr(int32_t& instanceID);
    void TransferString(core::string& data) { ReadString(data); }
    // Hands the member's text to take(characters, length): a stored string where
    // it lies (good during the call), any other value as a string field reads it.
    // Nothing is handed over when the member is absent.
    template<class Take>
    void ReadStringInPlace(const char* name, uint32_t metaFlags, Take&& take)
    {
        // A string's reading looks at no meta flags: no level of its own.
        const MemberScope scope = BeginMemberNamed<false>(name, TypeNameOf<core::string>(), metaFlags, false);
        if (scope.found)
        {
            const JSONValue& node = *m_CurrentNode;
            if (node.IsString())
                take(node.GetString(), std::strlen(node.GetString()));
            else
            {
                core::string text(kMemTempAlloc);
                ReadString(text);
                take(text.c_str(), text.size());
            }
        }
        RestoreNode(scope);
    }

    // Reads an array member of numbers straight into the n elements that
    // place(n) hands back, each read as a field of its type reads it (from T()).
    // A member that is neither an array nor null is reported and gives 0
    // elements; nothing is asked for when the member is absent.
    template<class T, class Place>
    void ReadArrayInPlace(const char* name, uint32_t metaFlags, Place&& place)
    {
        static_assert(std::is_arithmetic_v<T>);
        MemberScope scope = BeginMember(name, TypeNameOf<dynamic_array<T>>(), metaFlags);
        if (scope.found)
        {
            const JSONValue* array = m_CurrentNode;
            const int32_t size = ContainerSize(*array);
            T* out = place(size_t(size > 0 ? size : 0));
            const char* elementType = TypeNameOf<T>();
            for (int32_t i = 0; i < size; ++i)
            {
                m_CurrentNode = &(*array)[rapidjson::SizeType(i)];
                m_CurrentTypeName = elementType;
                T value{};
                ReadValue(value);
                out[i] = value;
            }
        }
        EndMember(scope);
    }

    // The member lookup of one field, for executors that read nested values themselves.
    struct MemberScope
    {
        const JSONValue* savedNode;
        const char* savedTypeName;
        bool found;
    };
    // Inline: every field read starts and ends with these.
    MemberScope BeginMember(const char* name, const char* typeName, uint32_t metaFlags, bool useOwnTypeName = false)
    {
        return BeginMemberNamed(name, typeName, metaFlags, useOwnTypeName);
    }
    template<bool kPushLevel = true>
    MemberScope BeginMemberNamed(const char* name, const char* typeName, uint32_t metaFlags, bool useOwnTypeName)
    {
        MemberScope scope{m_CurrentNode, m_CurrentTypeName, false};
        m_DidReadLastProperty = false;
        if ((metaFlags & kJSONSkipWithTransferFlag) != 0 && (m_Flags & 0x2) != 0)
            return scope;
        if (m_CurrentNode == nullptr || !m_CurrentNode->IsObject())
            return scope;
        const JSONValue* node = name == nullptr ? nullptr : FindFirstMember(*m_CurrentNode, name);
        if (node == nullptr && name != nullptr)
        {
            const char* owner = useOwnTypeName ? typeName : m_CurrentTypeName;
            if (owner != nullptr)
                node = FindUnderOldName(owner, *m_CurrentNode, name);
        }
        m_CurrentNode = node;
        m_CurrentTypeName = typeName;
        if (node != nullptr)
        {
            if constexpr (kPushLevel)
                PushLevel(metaFlags);
            scope.found = true;
        }
        return scope;
    }
    void EndMember(const MemberScope& scope)
    {
        if (scope.found)
            PopLevel();
        RestoreNode(scope);
    }
    void RestoreNode(const MemberScope& scope)
    {
        m_CurrentNode = scope.savedNode;
        m_CurrentTypeName = scope.savedTypeName;
        m_DidReadLastProperty = scope.found;
    }

    const JSONValue* GetCurrentNode() const { return m_CurrentNode; }
    const char* GetCurrentTypeName() const { return m_CurrentTypeName; }
    // Elements of a container are read with the element as the current node.
    void SetCurrentNode(const JSONValue* node, const char* typeName)
    {
        m_CurrentNode = node;
        m_CurrentTypeName = typeName;
    }
    uint32_t GetCurrentMetaFlags() const { return m_Levels.empty() ? 0 : m_Levels.back().metaFlags; }

    // The member `name` of node (then its registered old names under ownerTypeName).
    static const JSONValue* FindNode(const char* ownerTypeName, const JSONValue* node, const char* name)
    {
        if (node == nullptr || !node->IsObject() || name == nullptr)
            return nullptr;
        if (const JSONValue* found = FindFirstMember(*node, name))
            return found;
        return ownerTypeName != nullptr ? FindUnderOldName(ownerTypeName, *node, name) : nullptr;
    }
    // "Unexpected node type." for a container member that is neither an array nor null.
    static void ReportUnexpectedNodeType();

    // Container members: null gives 0 elements, an array its length; anything
    // else is reported and gives -1 (the container keeps its contents).
    int32_t ContainerSize(const JSONValue& node);

private:
    struct Level
    {
        int32_t storedVersion;
        uint32_t metaFlags;
    };

    void Parse(char* text, bool inPlace);
    void PushLevel(uint32_t metaFlags)
    {
        const uint32_t inherited = m_Levels.empty() ? 0 : m_Levels.back().metaFlags;
        m_Levels.push_back({-1, metaFlags | inherited});
    }
    void PopLevel() { m_Levels.pop_back(); }

    // The value of the first member of that name, as FindMember finds it (the
    // whole key, NULs it holds included, equals the NUL-terminated name). The
    // name is not measured first: a key's text ends with a NUL too, so the first
    // characters tell most keys apart before their lengths are read.
    static const JSONValue* FindFirstMember(const JSONValue& node, const char* name)
    {
        for (JSONValue::ConstMemberIterator it = node.MemberBegin(), end = node.MemberEnd(); it != end; ++it)
        {
            const JSONValue& key = it->name;
            const char* text = key.GetString();
            if (text[0] != name[0])
                continue;
            const size_t length = key.GetStringLength();
            size_t i = 0;
            while (i < length && text[i] == name[i] && name[i] != '\0')
                ++i;
            if (i == length && name[i] == '\0')
                return &it->value;
        }
        return nullptr;
    }
    // The member under one of the old names registered for ownerTypeName's `name`.
    static const JSONValue* FindUnderOldName(const char* ownerTypeName, const JSONValue& node, const char* name);

    template<class T>
    static const char* TypeNameOf()
    {
        if constexpr (std::is_arithmetic_v<T> || std::is_enum_v<T>)
        {
            // The names lie in a constant block: looked up once per type.
            static const char* const s_Name = GetBasicTypeName<T>();
            return s_Name;
        }
        else if constexpr (std::is_same_v<T, core::string>)
            return "string";
        else if constexpr (requires { T::GetTypeString(); })
            return T::GetTypeString();
        else
            return "vector";
    }

    template<class T> struct IsDynamicArray : std::false_type {};
    template<class T, size_t A> struct IsDynamicArray<dynamic_array<T, A>> : std::true_type {};

    template<class T>
    void ReadValue(T& data)
    {
        if constexpr (std::is_same_v<T, bool>)
            data = ReadBool(*m_CurrentNode);
        else if constexpr (std::is_enum_v<T>)
        {
            std::underlying_type_t<T> value = static_cast<std::underlying_type_t<T>>(data);
            ReadValue(value);
            data = static_cast<T>(value);
        }
        else if constexpr (std::is_arithmetic_v<T>)
            ReadScalar(data);
        else if constexpr (std::is_same_v<T, core::string>)
            ReadString(data);
        else if constexpr (IsDynamicArray<T>::value)
            ReadContainer(data);
        else
            SerializeTraits<T>::Transfer(data, *this);
    }

    template<class Array>
    void ReadContainer(Array& data)
    {
        typedef std::remove_reference_t<decltype(data[0])> Element;
        const JSONValue* array = m_CurrentNode;
        const int32_t size = ContainerSize(*array);
        if (size < 0)
            return;
        data.resize_initialized(size_t(size), Element(), true);
        const char* savedType = m_CurrentTypeName;
        const char* elementType = TypeNameOf<Element>();
        for (int32_t i = 0; i < size; ++i)
        {
            m_CurrentNode = &(*array)[rapidjson::SizeType(i)];
            m_CurrentTypeName = elementType;
            ReadValue(data[size_t(i)]);
        }
        m_CurrentNode = array;
        m_CurrentTypeName = savedType;
    }

    static bool ReadBool(const JSONValue& node);
    void ReadScalar(uint8_t& data);
    void ReadScalar(int8_t& data);
    void ReadScalar(uint16_t& data);
    void ReadScalar(int16_t& data);
    void ReadScalar(uint32_t& data);
    void ReadScalar(int32_t& data);
    void ReadScalar(uint64_t& data);
    void ReadScalar(int64_t& data);
    void ReadScalar(float& data);
    void ReadScalar(double& data);
    void ReadScalar(char& data) { int8_t v = int8_t(data); ReadScalar(v); data = char(v); }
    void ReadScalar(long long& data) { int64_t v = data; ReadScalar(v); data = v; }
    void ReadScalar(unsigned long long& data) { uint64_t v = data; ReadScalar(v); data = v; }
    void ReadString(core::string& data);
    template<class T> void ReadUnsigned(T& data);
    template<class T> void ReadSigned(T& data);
    template<class T> bool ReadHexInt64(T& data);

    JSONAllocator m_Allocator;
    JSONValueAllocator m_ValueAllocator;
    JSONDocument m_Document;
    rapidjson::ParseResult m_ParseResult;
    int32_t m_CallerValue;
    int32_t m_DeclaredVersion;
    int32_t m_TooDeepNesting;
    const char* m_CurrentTypeName;
    bool m_DidReadLastProperty;
    const JSONValue* m_CurrentNode;
    dynamic_array<Level> m_Levels;
};

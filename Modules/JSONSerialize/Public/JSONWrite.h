#pragma once
// The visitor that builds a JSON document from transfers: every field becomes a
// member of the current object (or the next element of the current array),
// value types become objects, containers arrays; the document is then printed
// with RapidJSON's writers (shortest round-trip doubles, always with a fraction
// or an exponent; NaN, Infinity and -Infinity as tokens).
#include <cstdint>
#include <type_traits>

#include "Modules/JSONSerialize/Public/JSONRead.h"

class JSONWrite : public TransferBase
{
public:
    static constexpr bool kIsJSONVisitor = true;
    static constexpr bool IsWriting() { return true; }
    static constexpr rapidjson::Type kArrayNode = rapidjson::kArrayType;

    explicit JSONWrite(uint32_t flags, const char* rootName = nullptr);
    ~JSONWrite();
    JSONWrite(const JSONWrite&) = delete;
    JSONWrite& operator=(const JSONWrite&) = delete;

    template<class T>
    void Transfer(T& data, const char* name, uint32_t metaFlags = 0)
    {
        MemberScope scope(*this, name, metaFlags);
        if (!scope.IsOpen())
            return;
        WriteValue(data);
        scope.Close();
    }
    void TransferInt32(int32_t value, const char* name, uint32_t metaFlags = 0) { Transfer(value, name, metaFlags); }
    void TransferString(core::string& value, const char* name, uint32_t metaFlags = 0) { Transfer(value, name, metaFlags); }

    // Adds "serializedVersion" with the version as a string to the current node.
    void DeclareVersion(int32_t version);
    void TransferVersion(int32_t version) { DeclareVersion(version); }
    void Align() {}
    // An engine-object reference: "m_FileID" and "m_PathID" (file ID and path ID
    // under transfer flag 0x1, else the instance ID and 0).
    void TransferPPtr(int32_t& instanceID);

    // Replaces the current node by a copy of the text up to its first NUL.
    void SetCurrentString(const char* text);
    // Moves value into parent: the next element of an array, or a new last member
    // `name` of an object; any other parent reports "Unexpected node type.".
    void AppendToNode(JSONValue& parent, const char* name, JSONValue& value);

    // Named sub-objects opened and closed by callers that write records.
    void BeginNode(const char* name = nullptr);
    void EndNode();

    // Bit 0 of pretty: indented by 4 blanks per level; otherwise compact.
    void OutputToString(core::string& out, uint32_t pretty = 0) const;

    JSONValue* GetCurrentNode() { return m_CurrentNode; }
    uint32_t GetCurrentMetaFlags() const { return m_Levels.empty() ? 0 : m_Levels.back(); }
    JSONDocument& GetDocument() { return m_Document; }

    // One field being written: its value is built in a temporary that becomes the
    // current node, and is moved into the parent on Close. Left out (never open)
    // for a field with meta flag 0x80000 under transfer flag 0x2.
    class MemberScope
    {
    public:
        MemberScope(JSONWrite& writer, const char* name, uint32_t metaFlags, rapidjson::Type type = rapidjson::kObjectType);
        ~MemberScope() { Close(); }
        MemberScope(const MemberScope&) = delete;
        MemberScope& operator=(const MemberScope&) = delete;
        bool IsOpen() const { return m_Open; }
        void Close();

    private:
        JSONWrite& m_Writer;
        const char* m_Name;
        JSONValue* m_Saved;
        JSONValue m_Value;
        bool m_Open;
    };

private:
    template<class T> struct IsDynamicArray : std::false_type {};
    template<class T, size_t A> struct IsDynamicArray<dynamic_array<T, A>> : std::true_type {};

    template<class T>
    void WriteValue(T& data)
    {
        if constexpr (std::is_enum_v<T>)
        {
            std::underlying_type_t<T> value = static_cast<std::underlying_type_t<T>>(data);
            WriteValue(value);
        }
        else if constexpr (std::is_arithmetic_v<T>)
            WriteScalar(data);
        else if constexpr (std::is_same_v<T, core::string>)
            SetCurrentString(data.c_str());
        else if constexpr (IsDynamicArray<T>::value)
        {
            m_CurrentNode->SetArray();
            for (auto& element : data)
                Transfer(element, "data");
        }
        else
            SerializeTraits<T>::Transfer(data, *this);
    }

    void WriteScalar(bool value) { m_CurrentNode->SetBool(value); }
    void WriteScalar(int8_t value) { m_CurrentNode->SetInt(value); }
    void WriteScalar(int16_t value) { m_CurrentNode->SetInt(value); }
    void WriteScalar(int32_t value) { m_CurrentNode->SetInt(value); }
    void WriteScalar(uint8_t value);
    void WriteScalar(uint16_t value) { m_CurrentNode->SetUint(value); }
    void WriteScalar(uint32_t value) { m_CurrentNode->SetUint(value); }
    void WriteScalar(int64_t value);
    void WriteScalar(uint64_t value);
    void WriteScalar(long long value) { WriteScalar(int64_t(value)); }
    void WriteScalar(unsigned long long value) { WriteScalar(uint64_t(value)); }
    void WriteScalar(char value) { m_CurrentNode->SetInt(value); }
    void WriteScalar(float value) { m_CurrentNode->SetDouble(double(value)); }
    void WriteScalar(double value) { m_CurrentNode->SetDouble(value); }
    void WriteHex(uint64_t value);

    void PushLevel(uint32_t metaFlags);
    void PopLevel() { m_Levels.pop_back(); }

    struct Node
    {
        JSONValue value;
        core::string name;
    };

    JSONAllocator m_Allocator;
    JSONDocument m_Document;
    dynamic_array<uint32_t> m_Levels;
    dynamic_array<Node*> m_Nodes;
    JSONValue* m_CurrentNode;
    core::string m_RootName;
};

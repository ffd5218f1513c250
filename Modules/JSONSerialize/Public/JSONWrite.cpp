#include "Modules/JSONSerialize/Public/JSONWrite.h"

#include <cstdio>
#include <cstring>

#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Utilities/Word.h"

JSONWrite::JSONWrite(uint32_t flags, const char* rootName)
    : TransferBase(flags), m_Document(&m_Allocator, 1024, &m_Allocator), m_Levels(kMemTempAlloc), m_Nodes(kMemTempAlloc),
      m_CurrentNode(nullptr), m_RootName(kMemString)
{
    m_Nodes.reserve(64);
    m_Levels.reserve(64);
    m_Levels.push_back(0);
    if (rootName != nullptr)
        m_RootName = rootName;
    m_Document.SetObject();
    m_CurrentNode = &m_Document;
}

JSONWrite::~JSONWrite()
{
    for (Node* node : m_Nodes)
        SEDGE_DELETE(node, kMemTempAlloc);
}

void JSONWrite::PushLevel(uint32_t metaFlags)
{
    m_Levels.push_back(metaFlags | GetCurrentMetaFlags());
}

JSONWrite::MemberScope::MemberScope(JSONWrite& writer, const char* name, uint32_t metaFlags, rapidjson::Type type)
    : m_Writer(writer), m_Name(name), m_Saved(writer.m_CurrentNode), m_Value(type), m_Open(false)
{
    if ((metaFlags & kJSONSkipWithTransferFlag) != 0 && (writer.m_Flags & 0x2) != 0)
        return;
    writer.PushLevel(metaFlags);
    writer.m_CurrentNode = &m_Value;
    m_Open = true;
}

void JSONWrite::MemberScope::Close()
{
    if (!m_Open)
        return;
    m_Open = false;
    if (m_Saved != nullptr)
        m_Writer.AppendToNode(*m_Saved, m_Name, m_Value);
    m_Writer.PopLevel();
    m_Writer.m_CurrentNode = m_Saved;
}

void JSONWrite::AppendToNode(JSONValue& parent, const char* name, JSONValue& value)
{
    if (parent.IsArray())
    {
        parent.PushBack(value, m_Allocator);
        return;
    }
    if (parent.IsObject())
    {
        JSONValue key(name != nullptr ? name : "", m_Allocator);
        parent.AddMember(key, value, m_Allocator);
        return;
    }
    DebugStringToFile("Unexpected node type.", "Modules/JSONSerialize/Public/JSONWrite", 36, kError);
    value.SetNull();
}

void JSONWrite::DeclareVersion(int32_t version)
{
    char text[256];
    std::snprintf(text, sizeof(text), "%d", version);
    JSONValue value(text, m_Allocator);
    AppendToNode(*m_CurrentNode, "serializedVersion", value);
}

void JSONWrite::SetCurrentString(const char* text)
{
    m_CurrentNode->SetString(text != nullptr ? text : "", m_Allocator);
}

void JSONWrite::WriteScalar(uint8_t value)
{
    if ((GetCurrentMetaFlags() & kJSONBooleanByte) != 0)
        m_CurrentNode->SetBool(value != 0);
    else
        m_CurrentNode->SetUint(value);
}

void JSONWrite::WriteHex(uint64_t value)
{
    // Two lower-case digits per byte, the bytes in memory order.
    char text[17];
    BytesToHex(&value, sizeof(value), text);
    text[16] = '\0';
    SetCurrentString(text);
}

void JSONWrite::WriteScalar(int64_t value)
{
    if ((GetCurrentMetaFlags() & kJSONHexInt64) != 0)
        WriteHex(uint64_t(value));
    else
        m_CurrentNode->SetInt64(value);
}

void JSONWrite::WriteScalar(uint64_t value)
{
    if ((GetCurrentMetaFlags() & kJSONHexInt64) != 0)
        WriteHex(value);
    else
        m_CurrentNode->SetUint64(value);
}

void JSONWrite::TransferPPtr(int32_t& instanceID)
{
    int32_t fileID = instanceID;
    int64_t pathID = 0;
    if ((m_Flags & kReadWriteFromSerializedFile) != 0)
    {
        fileID = 0;
        InstanceIDToFileIDAndPathID(instanceID, fileID, pathID);
    }
    Transfer(fileID, "m_FileID", 0x800001);
    Transfer(pathID, "m_PathID", 0x800001);
}

void JSONWrite::BeginNode(const char* name)
{
    Node* node = SEDGE_NEW(Node, kMemTempAlloc)();
    node->value.SetObject();
    if (name != nullptr)
        node->name = name;
    m_Nodes.push_back(node);
    m_CurrentNode = &node->value;
}

void JSONWrite::EndNode()
{
    if (m_Nodes.empty())
        return;
    Node* node = m_Nodes.back();
    m_Nodes.pop_back();
    JSONValue& parent = m_Nodes.empty() ? static_cast<JSONValue&>(m_Document) : m_Nodes.back()->value;
    AppendToNode(parent, node->name.c_str(), node->value);
    SEDGE_DELETE(node, kMemTempAlloc);
    m_CurrentNode = &parent;
}

void JSONWrite::OutputToString(core::string& out, uint32_t pretty) const
{
    typedef rapidjson::GenericStringBuffer<rapidjson::UTF8<>, JSONAllocator> Buffer;
    JSONAllocator allocator;
    Buffer buffer(&allocator);
    if ((pretty & 1) != 0)
    {
        rapidjson::PrettyWriter<Buffer, rapidjson::UTF8<>, rapidjson::UTF8<>, JSONAllocator>
            writer(buffer, &allocator, 512);
        writer.SetIndent(' ', 4);
        m_Document.Accept(writer);
    }
    else
    {
        rapidjson::Writer<Buffer, rapidjson::UTF8<>, rapidjson::UTF8<>, JSONAllocator> writer(
            buffer, &allocator, 512);
        m_Document.Accept(writer);
    }
    out.assign(buffer.GetString(), buffer.GetSize());
}

#include "Runtime/Serialize/TypeTree.h"

#include <cstring>

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Core/Containers/CommonString.h"
#include "Runtime/Logging/LogAssert.h"

namespace
{
TypeTreeNode MakeDefaultNode(uint8_t level)
{
    TypeTreeNode node;
    node.m_Version = 1;
    node.m_Level = level;
    node.m_TypeFlags = 0;
    node.m_Type = 0;
    node.m_Name = 0;
    node.m_ByteSize = -1;
    node.m_Index = -1;
    node.m_MetaFlag = 0;
    node.m_RefTypeHash = 0;
    return node;
}
}

// --- shared data

TypeTreeShareableData::TypeTreeShareableData(MemLabelId label)
    : m_Nodes(label), m_StringBuffer(label), m_ByteOffsets(label), m_FlagsAtGeneration(0), m_RefCount(1),
      m_MemLabel(label)
{
}

void TypeTreeShareableData::Release()
{
    if (m_RefCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
    {
        const MemLabelId label = m_MemLabel;
        TypeTreeShareableData* self = this;
        SEDGE_DELETE(self, label);
    }
}

void TypeTreeShareableData::CopyContentsFrom(const TypeTreeShareableData& other)
{
    m_Nodes = other.m_Nodes;
    m_StringBuffer = other.m_StringBuffer;
    m_ByteOffsets = other.m_ByteOffsets;
    m_FlagsAtGeneration = other.m_FlagsAtGeneration;
}

// --- tree

void TypeTree::InitRoot(TypeTreeShareableData& data)
{
    data.m_Nodes.clear();
    data.m_StringBuffer.clear();
    data.m_ByteOffsets.clear();
    data.m_Nodes.push_back(MakeDefaultNode(0));
}

TypeTree::TypeTree(MemLabelId label, DataKind kind) : m_Data(&m_OwnData), m_OwnData(label)
{
    if (kind == kSharedData)
        m_Data = SEDGE_NEW(TypeTreeShareableData, label)(label);
    InitRoot(*m_Data);
}

TypeTree::TypeTree(TypeTreeShareableData* shared) : m_Data(shared), m_OwnData(shared->m_MemLabel)
{
    shared->Retain();
}

TypeTree::TypeTree(const TypeTree& other) : m_Data(&m_OwnData), m_OwnData(other.m_Data->m_MemLabel)
{
    if (other.UsesSharedData())
    {
        m_Data = other.m_Data;
        m_Data->Retain();
    }
    else
        m_OwnData.CopyContentsFrom(other.m_OwnData);
}

TypeTree& TypeTree::operator=(const TypeTree& other)
{
    if (this == &other || m_Data == other.m_Data)
        return *this;
    if (other.UsesSharedData())
    {
        other.m_Data->Retain();
        ReleaseData();
        m_Data = other.m_Data;
    }
    else
    {
        ReleaseData();
        m_Data = &m_OwnData;
        m_OwnData.CopyContentsFrom(other.m_OwnData);
    }
    return *this;
}

TypeTree::~TypeTree()
{
    ReleaseData();
}

void TypeTree::ReleaseData()
{
    if (m_Data != &m_OwnData)
        m_Data->Release();
    m_Data = &m_OwnData;
}

void TypeTree::Clear()
{
    if (UsesSharedData() && m_Data->m_RefCount.load(std::memory_order_acquire) != 1)
    {
        // Others still read the shared block: start a fresh own one.
        const MemLabelId label = m_Data->m_MemLabel;
        ReleaseData();
        m_OwnData.m_MemLabel = label;
    }
    InitRoot(*m_Data);
}

int32_t TypeTree::AddChild(int32_t parentIndex)
{
    const uint8_t level = uint8_t(m_Data->m_Nodes[size_t(parentIndex)].m_Level + 1);
    m_Data->m_Nodes.push_back(MakeDefaultNode(level));
    return int32_t(m_Data->m_Nodes.size() - 1);
}

uint32_t TypeTree::FindCommonStringOffset(const char* text)
{
    if (text == nullptr)
        return 0;
    const char* block = GetCommonStringBlock();
    const char* found = nullptr;
    if (const CommonStringTable* table = GetCommonStringTable())
        found = FindCommonString(table, text);
    else
    {
        for (const char* s = block; s < block + kCommonStringBlockSize; s += std::strlen(s) + 1)
            if (std::strcmp(s, text) == 0)
            {
                found = s;
                break;
            }
    }
    // The block's trailing empty string is no type-tree name.
    if (found == nullptr || *found == '\0')
        return 0;
    return kCommonStringReferenceBit | uint32_t(found - block);
}

uint32_t TypeTree::InternString(const char* text)
{
    if (text == nullptr)
        text = "";
    if (const uint32_t common = FindCommonStringOffset(text))
        return common;
    dynamic_array<char>& buffer = m_Data->m_StringBuffer;
    const size_t length = std::strlen(text);
    for (size_t at = 0; at < buffer.size();)
    {
        const char* s = buffer.data() + at;
        const size_t n = strnlen(s, buffer.size() - at);
        if (n == length && std::memcmp(s, text, length) == 0)
            return uint32_t(at);
        at += n + 1;
    }
    const size_t at = buffer.size();
    buffer.resize_uninitialized(at + length + 1);
    std::memcpy(buffer.data() + at, text, length + 1);
    return uint32_t(at);
}

const char* TypeTree::GetString(uint32_t offset) const
{
    if (offset & kCommonStringReferenceBit)
    {
        const char* s = GetCommonStringAtOffset(offset & ~kCommonStringReferenceBit);
        return s != nullptr ? s : "";
    }
    const dynamic_array<char>& buffer = m_Data->m_StringBuffer;
    if (offset >= buffer.size())
        return "";
    // A stored buffer may lack its final NUL: never hand out an unterminated string.
    if (std::memchr(buffer.data() + offset, 0, buffer.size() - offset) == nullptr)
        return "";
    return buffer.data() + offset;
}

bool TypeTree::IsEqual(const TypeTreeCursor& a, const TypeTreeCursor& b)
{
    if (a.IsNull() || b.IsNull())
        return a.IsNull() == b.IsNull();
    const TypeTreeNode& na = a.GetNode();
    const TypeTreeNode& nb = b.GetNode();
    if (na.m_ByteSize != nb.m_ByteSize || na.m_Version != nb.m_Version
        || ((na.m_MetaFlag ^ nb.m_MetaFlag) & kAlignBytesFlag) != 0
        || std::strcmp(a.GetName(), b.GetName()) != 0 || std::strcmp(a.GetTypeName(), b.GetTypeName()) != 0)
        return false;
    TypeTreeCursor ca = a.FirstChild();
    TypeTreeCursor cb = b.FirstChild();
    while (!ca.IsNull() && !cb.IsNull())
    {
        if (!IsEqual(ca, cb))
            return false;
        ca = ca.NextSibling();
        cb = cb.NextSibling();
    }
    return ca.IsNull() && cb.IsNull();
}

// --- reading stored trees

namespace
{
const char kHeaderInvalid[] = "Fatal error while reading file. Header is invalid!";

struct MetadataReader
{
    const uint8_t*& cursor;
    const uint8_t* end;
    bool swap;

    bool Has(size_t n) const { return size_t(end - cursor) >= n; }

    template<class T>
    bool Read(T& out)
    {
        if (!Has(sizeof(T)))
            return false;
        std::memcpy(&out, cursor, sizeof(T));
        cursor += sizeof(T);
        if (swap)
            out = Swap(out);
        return true;
    }

    bool ReadString(const char*& text, size_t& length)
    {
        const void* nul = std::memchr(cursor, 0, size_t(end - cursor));
        if (nul == nullptr)
            return false;
        text = reinterpret_cast<const char*>(cursor);
        length = size_t(static_cast<const uint8_t*>(nul) - cursor);
        cursor += length + 1;
        return true;
    }

    template<class T>
    static T Swap(T v)
    {
        static_assert(std::is_integral_v<T>);
        typedef std::make_unsigned_t<T> U;
        U u = U(v), r = 0;
        for (size_t i = 0; i < sizeof(T); ++i)
            r = U((r << 8) | ((u >> (8 * i)) & 0xFF));
        return T(r);
    }
};

bool ReadOldNode(TypeTree& tree, int32_t index, MetadataReader& in, int32_t format, int depth)
{
    if (depth >= 50)
    {
        ErrorString(kHeaderInvalid);
        return false;
    }
    const char* text;
    size_t length;
    if (!in.ReadString(text, length))
        return false;
    core::string typeName(text, length);
    if (typeName == "SInt32")
        typeName = "int";
    else if (typeName == "UInt32")
        typeName = "unsigned int";
    if (!in.ReadString(text, length))
        return false;
    core::string name(text, length);

    int32_t byteSize = 0, nodeIndex = -1, isArray = 0, version = 0, childCount = 0;
    uint32_t metaFlag = 0;
    if (!in.Read(byteSize))
        return false;
    if (format == 2)
    {
        if (!in.Has(4))
            return false;
        in.cursor += 4;
    }
    if (format != 3 && !in.Read(nodeIndex))
        return false;
    if (!in.Read(isArray) || !in.Read(version))
        return false;
    if (format != 3 && !in.Read(metaFlag))
        return false;
    if (!in.Read(childCount))
        return false;

    {
        TypeTreeCursor c = tree.At(index);
        c.SetTypeName(typeName.c_str());
        c.SetName(name.c_str());
        TypeTreeNode& node = c.GetNodeMutable();
        node.m_ByteSize = byteSize;
        node.m_Index = nodeIndex;
        node.m_TypeFlags = isArray != 0 ? kTypeTreeNodeIsArray : 0;
        node.m_Version = int16_t(version);
        node.m_MetaFlag = metaFlag;
    }
    if (uint32_t(childCount) > 5000)
    {
        ErrorString(kHeaderInvalid);
        return false;
    }
    for (int32_t i = 0; i < childCount; ++i)
    {
        const int32_t child = tree.AddChild(index);
        if (!ReadOldNode(tree, child, in, format, depth + 1))
            return false;
    }
    return true;
}
}

bool TypeTree::ReadTypeTree(TypeTree& tree, const uint8_t*& cursor, const uint8_t* end, int32_t formatVersion,
    bool swapBytes)
{
    if (cursor == nullptr || end < cursor)
        return false;
    MetadataReader in{cursor, end, swapBytes};
    tree.Clear();

    if (formatVersion == 10 || formatVersion >= 12)
    {
        uint32_t nodeCount = 0, stringSize = 0;
        if (!in.Read(nodeCount))
            return false;
        if (nodeCount == 0)
            return true;
        if (!in.Read(stringSize))
            return false;
        const size_t recordSize = formatVersion >= 18 ? 32 : 24;
        const uint64_t need = uint64_t(nodeCount) * recordSize + stringSize;
        if (need > uint64_t(end - cursor))
            return false;

        TypeTreeShareableData& data = *tree.m_Data;
        data.m_Nodes.resize_uninitialized(nodeCount);
        for (uint32_t i = 0; i < nodeCount; ++i)
        {
            TypeTreeNode& node = data.m_Nodes[i];
            node.m_RefTypeHash = 0;
            std::memcpy(&node, cursor, recordSize);
            cursor += recordSize;
            if (recordSize == 24)
                node.m_TypeFlags = node.m_TypeFlags != 0 ? kTypeTreeNodeIsArray : 0;
            if (swapBytes)
            {
                node.m_Version = MetadataReader::Swap(node.m_Version);
                node.m_Type = MetadataReader::Swap(node.m_Type);
                node.m_Name = MetadataReader::Swap(node.m_Name);
                node.m_ByteSize = MetadataReader::Swap(node.m_ByteSize);
                node.m_Index = MetadataReader::Swap(node.m_Index);
                node.m_MetaFlag = MetadataReader::Swap(node.m_MetaFlag);
            }
        }
        data.m_StringBuffer.resize_uninitialized(stringSize);
        if (stringSize != 0)
            std::memcpy(data.m_StringBuffer.data(), cursor, stringSize);
        cursor += stringSize;
        return true;
    }

    if (!ReadOldNode(tree, 0, in, formatVersion, 0))
    {
        tree.Clear();
        return false;
    }
    return true;
}

// --- cursor

TypeTreeCursor TypeTreeCursor::FirstChild() const
{
    if (m_Data == nullptr)
        return TypeTreeCursor();
    const size_t next = size_t(m_Index) + 1;
    if (next < m_Data->m_Nodes.size() && m_Data->m_Nodes[next].m_Level == GetNode().m_Level + 1)
        return TypeTreeCursor(m_Tree, m_Data, int32_t(next));
    return TypeTreeCursor();
}

TypeTreeCursor TypeTreeCursor::NextSibling() const
{
    if (m_Data == nullptr)
        return TypeTreeCursor();
    const uint8_t level = GetNode().m_Level;
    for (size_t i = size_t(m_Index) + 1; i < m_Data->m_Nodes.size(); ++i)
    {
        const uint8_t l = m_Data->m_Nodes[i].m_Level;
        if (l == level)
            return TypeTreeCursor(m_Tree, m_Data, int32_t(i));
        if (l < level)
            break;
    }
    return TypeTreeCursor();
}

TypeTreeCursor TypeTreeCursor::Parent() const
{
    if (m_Data == nullptr)
        return TypeTreeCursor();
    const uint8_t level = GetNode().m_Level;
    for (int32_t i = m_Index - 1; i >= 0; --i)
        if (m_Data->m_Nodes[size_t(i)].m_Level + 1 == level)
            return TypeTreeCursor(m_Tree, m_Data, i);
    return TypeTreeCursor();
}

TypeTreeCursor TypeTreeCursor::LastSibling() const
{
    if (m_Data == nullptr)
        return TypeTreeCursor();
    TypeTreeCursor last = *this;
    for (TypeTreeCursor next = NextSibling(); !next.IsNull(); next = next.NextSibling())
        last = next;
    return last;
}

int32_t TypeTreeCursor::ChildCount() const
{
    int32_t count = 0;
    for (TypeTreeCursor c = FirstChild(); !c.IsNull(); c = c.NextSibling())
        ++count;
    return count;
}

const char* TypeTreeCursor::GetName() const
{
    return m_Tree->GetString(GetNode().m_Name);
}

const char* TypeTreeCursor::GetTypeName() const
{
    return m_Tree->GetString(GetNode().m_Type);
}

int32_t TypeTreeCursor::GetByteOffset() const
{
    if (m_Data == nullptr || size_t(m_Index) >= m_Data->m_ByteOffsets.size())
        return -1;
    return m_Data->m_ByteOffsets[size_t(m_Index)];
}

void TypeTreeCursor::SetByteOffset(int32_t offset) const
{
    dynamic_array<int32_t>& offsets = m_Data->m_ByteOffsets;
    if (offsets.size() <= size_t(m_Index))
        offsets.resize_initialized(size_t(m_Index) + 1, -1);
    offsets[size_t(m_Index)] = offset;
}

void TypeTreeCursor::SetName(const char* text) const
{
    const uint32_t offset = const_cast<TypeTree*>(m_Tree)->InternString(text);
    GetNodeMutable().m_Name = offset;
}

void TypeTreeCursor::SetTypeName(const char* text) const
{
    const uint32_t offset = const_cast<TypeTree*>(m_Tree)->InternString(text);
    GetNodeMutable().m_Type = offset;
}

TypeTreeCursor TypeTreeCursor::FindByPath(const char* path) const
{
    if (m_Data == nullptr || path == nullptr)
        return TypeTreeCursor();
    const char* dot = std::strchr(path, '.');
    const size_t length = dot != nullptr ? size_t(dot - path) : std::strlen(path);
    for (TypeTreeCursor c = FirstChild(); !c.IsNull(); c = c.NextSibling())
    {
        const char* name = c.GetName();
        if (std::strncmp(name, path, length) == 0 && name[length] == '\0')
            return dot != nullptr ? c.FindByPath(dot + 1) : c;
    }
    return TypeTreeCursor();
}

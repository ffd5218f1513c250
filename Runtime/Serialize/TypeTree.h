#pragma once
// Type trees: how one class's data is laid out in a serialized stream. One node
// per field in stream order (pre-order: a node's subtree follows it directly),
// nested by level. Names are string offsets: bit 31 set = offset into the common
// string block, clear = offset into the tree's own string buffer.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "Runtime/Allocator/MemoryLabels.h"
#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Core/Containers/CommonString.h"

// Direct pointers into the common string block for the names converters and
// readers use most. A stored node naming one of them resolves to the very same
// pointer, so comparing against these is a pointer test before any strcmp.
enum CommonStringName : uint32_t
{
    kCommonArray = 49, kCommonBase = 55, kCommonBool = 76, kCommonChar = 81, kCommonColorRGBA = 86,
    kCommonData = 106, kCommonDouble = 117, kCommonFirst = 155, kCommonFloat = 161, kCommonInt = 222,
    kCommonMap = 241, kCommonScriptField = 490, kCommonPair = 543, kCommonPPtrMaterial = 581,
    kCommonPPtrObject = 633, kCommonPPtrSprite = 659, kCommonQuaternionf = 741, kCommonRectf = 753,
    kCommonRectInt = 759, kCommonSecond = 778, kCommonSet = 785, kCommonSize = 795, kCommonSInt16 = 800,
    kCommonSInt32 = 807, kCommonSInt64 = 814, kCommonSInt8 = 821, kCommonStaticVector = 827,
    kCommonString = 840, kCommonTypelessData = 894, kCommonUInt16 = 907, kCommonUInt32 = 914,
    kCommonUInt64 = 921, kCommonUInt8 = 928, kCommonUnsignedInt = 934, kCommonVector = 981,
    kCommonVector2f = 988, kCommonVector3f = 997, kCommonVector4f = 1006, kCommonTypePointer = 1051,
};

inline const char* CommonString(CommonStringName name) { return GetCommonStringBlock() + name; }

// Equal names: the same common string, or the same text.
inline bool TypeTreeNamesEqual(const char* a, const char* b) { return a == b || std::strcmp(a, b) == 0; }

enum TypeTreeNodeFlags : uint8_t
{
    kTypeTreeNodeIsArray = 0x1,
    kTypeTreeNodeIsManagedReference = 0x2,
    kTypeTreeNodeIsManagedReferenceRegistry = 0x4,
    kTypeTreeNodeIsArrayOfManagedReferences = 0x8,
};

// Meta flag bits the type-tree walkers interpret.
enum : uint32_t
{
    kTypeTreeNoIndexMetaFlag = 0x1000,     // no m_Index under transfer flag 0x20
    kAlignBytesFlag = 0x4000,              // the stream is aligned to 4 after this field
    kAnyChildUsesAlignBytesFlag = 0x8000,  // some descendant has kAlignBytesFlag
};

// Transfer flag: fields entered with kTypeTreeNoIndexMetaFlag get no index.
enum : uint32_t
{
    kIgnoreDebugPropertiesForIndex = 0x20,
};

struct TypeTreeNode
{
    int16_t m_Version;
    uint8_t m_Level;
    uint8_t m_TypeFlags;
    uint32_t m_Type;
    uint32_t m_Name;
    int32_t m_ByteSize;
    int32_t m_Index;
    uint32_t m_MetaFlag;
    uint64_t m_RefTypeHash; // carried unchanged; zero in nodes made here

    bool IsArray() const { return (m_TypeFlags & kTypeTreeNodeIsArray) != 0; }
};
static_assert(sizeof(TypeTreeNode) == 32, "stored node records are 32 bytes");
static_assert(std::is_trivially_copyable_v<TypeTreeNode>);

// Nodes, strings and recorded byte offsets of one tree, owned as one block.
struct TypeTreeShareableData
{
    explicit TypeTreeShareableData(MemLabelId label);

    dynamic_array<TypeTreeNode> m_Nodes;
    dynamic_array<char> m_StringBuffer;
    dynamic_array<int32_t> m_ByteOffsets;
    uint32_t m_FlagsAtGeneration;
    std::atomic<int32_t> m_RefCount;
    MemLabelId m_MemLabel;

    void Retain() { m_RefCount.fetch_add(1, std::memory_order_relaxed); }
    // Frees the block with its label when the last reference goes.
    void Release();
    void CopyContentsFrom(const TypeTreeShareableData& other);
};

class TypeTree;

class TypeTreeCursor
{
public:
    TypeTreeCursor() : m_Tree(nullptr), m_Data(nullptr), m_Index(0) {}
    TypeTreeCursor(const TypeTree* tree, TypeTreeShareableData* data, int32_t index)
        : m_Tree(tree), m_Data(data), m_Index(index) {}

    bool IsNull() const { return m_Data == nullptr; }
    explicit operator bool() const { return m_Data != nullptr; }
    int32_t GetIndex() const { return m_Index; }
    const TypeTree* GetTree() const { return m_Tree; }
    TypeTreeShareableData* GetData() const { return m_Data; }

    const TypeTreeNode& GetNode() const { return m_Data->m_Nodes[size_t(m_Index)]; }
    TypeTreeNode& GetNodeMutable() const { return m_Data->m_Nodes[size_t(m_Index)]; }

    TypeTreeCursor FirstChild() const;
    TypeTreeCursor NextSibling() const;
    TypeTreeCursor Parent() const;
    TypeTreeCursor LastSibling() const;
    // The child count (direct children only).
    int32_t ChildCount() const;

    const char* GetName() const;
    const char* GetTypeName() const;
    int32_t GetByteOffset() const;
    void SetByteOffset(int32_t offset) const;
    void SetName(const char* text) const;
    void SetTypeName(const char* text) const;

    // A descendant by dotted path ("m_Script.m_FileID"), null when absent.
    TypeTreeCursor FindByPath(const char* path) const;

    bool operator==(const TypeTreeCursor& o) const { return m_Data == o.m_Data && m_Index == o.m_Index; }

private:
    const TypeTree* m_Tree;
    TypeTreeShareableData* m_Data;
    int32_t m_Index;
};

class TypeTree
{
public:
    enum DataKind { kOwnData, kSharedData };

    explicit TypeTree(MemLabelId label = kMemTypeTree, DataKind kind = kOwnData);
    // Around an existing shared block: takes a reference to it.
    explicit TypeTree(TypeTreeShareableData* shared);
    TypeTree(const TypeTree& other);
    TypeTree& operator=(const TypeTree& other);
    ~TypeTree();

    TypeTreeCursor Root() const { return TypeTreeCursor(this, m_Data, 0); }
    TypeTreeCursor At(int32_t index) const { return TypeTreeCursor(this, m_Data, index); }
    size_t NodeCount() const { return m_Data->m_Nodes.size(); }
    const TypeTreeNode* Nodes() const { return m_Data->m_Nodes.data(); }
    TypeTreeShareableData* GetData() const { return m_Data; }
    bool UsesSharedData() const { return m_Data != &m_OwnData; }
    MemLabelId GetMemLabel() const { return m_Data->m_MemLabel; }

    // Appends a child node of the node at parentIndex; returns its index.
    int32_t AddChild(int32_t parentIndex);
    // Back to a single default root node, dropping every string and offset.
    void Clear();

    // Same layout: byte size, version, names, type names, the alignment bit and
    // the children pair by pair.
    static bool IsEqual(const TypeTreeCursor& a, const TypeTreeCursor& b);

    // Fills tree from serialized metadata at cursor (advanced past what was read).
    // Fails on malformed input without reading past end.
    static bool ReadTypeTree(TypeTree& tree, const uint8_t*& cursor, const uint8_t* end, int32_t formatVersion,
        bool swapBytes);

    // The common block offset (with bit 31) of a name, or 0 when it is not common.
    static uint32_t FindCommonStringOffset(const char* text);
    // Interns text: a common-string reference or an offset into this tree's buffer.
    uint32_t InternString(const char* text);
    const char* GetString(uint32_t offset) const;

private:
    void ReleaseData();
    static void InitRoot(TypeTreeShareableData& data);

    TypeTreeShareableData* m_Data;
    TypeTreeShareableData m_OwnData;
};

// Names the tree uses for a C++ value type.
template<class T> struct TypeTreeBasicTypeName;
template<> struct TypeTreeBasicTypeName<bool> { static const char* Get() { return CommonString(kCommonBool); } };
template<> struct TypeTreeBasicTypeName<char> { static const char* Get() { return CommonString(kCommonChar); } };
template<> struct TypeTreeBasicTypeName<int8_t> { static const char* Get() { return CommonString(kCommonSInt8); } };
template<> struct TypeTreeBasicTypeName<uint8_t> { static const char* Get() { return CommonString(kCommonUInt8); } };
template<> struct TypeTreeBasicTypeName<int16_t> { static const char* Get() { return CommonString(kCommonSInt16); } };
template<> struct TypeTreeBasicTypeName<uint16_t> { static const char* Get() { return CommonString(kCommonUInt16); } };
template<> struct TypeTreeBasicTypeName<int32_t> { static const char* Get() { return CommonString(kCommonInt); } };
template<> struct TypeTreeBasicTypeName<uint32_t> { static const char* Get() { return CommonString(kCommonUnsignedInt); } };
template<> struct TypeTreeBasicTypeName<int64_t> { static const char* Get() { return CommonString(kCommonSInt64); } };
template<> struct TypeTreeBasicTypeName<uint64_t> { static const char* Get() { return CommonString(kCommonUInt64); } };
template<> struct TypeTreeBasicTypeName<long long> { static const char* Get() { return CommonString(kCommonSInt64); } };
template<> struct TypeTreeBasicTypeName<unsigned long long> { static const char* Get() { return CommonString(kCommonUInt64); } };
template<> struct TypeTreeBasicTypeName<float> { static const char* Get() { return CommonString(kCommonFloat); } };
template<> struct TypeTreeBasicTypeName<double> { static const char* Get() { return CommonString(kCommonDouble); } };

template<class T>
inline const char* GetBasicTypeName()
{
    if constexpr (std::is_enum_v<T>)
        return TypeTreeBasicTypeName<std::underlying_type_t<T>>::Get();
    else
        return TypeTreeBasicTypeName<T>::Get();
}

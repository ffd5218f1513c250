#include "Runtime/Serialize/TransferFunctions/TypeTreeBuilder.h"

TypeTreeBuilder::TypeTreeBuilder(TypeTree& tree, uint32_t flags, const void* object, int32_t objectSize)
    : TransferBase(flags), m_Tree(tree), m_Current(-1), m_ObjectBase(static_cast<const uint8_t*>(object)),
      m_ObjectSize(objectSize), m_SecondBase(nullptr), m_SecondSize(0), m_NodeCounter(0)
{
    tree.GetData()->m_FlagsAtGeneration = flags;
}

void TypeTreeBuilder::SetManagedRange(const void* base, int32_t size)
{
    m_SecondBase = static_cast<const uint8_t*>(base);
    m_SecondSize = base != nullptr ? size : 0;
}

void TypeTreeBuilder::EnterField(const char* name, const char* typeName, const void* field, uint32_t metaFlags)
{
    int32_t index;
    if (m_Current >= 0)
    {
        index = m_Tree.AddChild(m_Current);
        const uint32_t parentFlags = m_Tree.At(m_Current).GetNode().m_MetaFlag;
        m_Tree.At(index).GetNodeMutable().m_MetaFlag = (metaFlags | parentFlags) & ~uint32_t(kAnyChildUsesAlignBytesFlag);
    }
    else
    {
        // The root: the tree's first node, reset in case the tree was used before.
        m_Tree.Clear();
        m_Tree.GetData()->m_FlagsAtGeneration = m_Flags;
        index = 0;
        m_Tree.At(0).GetNodeMutable().m_MetaFlag = metaFlags;
    }

    const TypeTreeCursor node = m_Tree.At(index);
    node.SetTypeName(typeName);
    node.SetName(name);
    TypeTreeNode& n = node.GetNodeMutable();
    n.m_ByteSize = 0;
    if ((n.m_MetaFlag & kTypeTreeNoIndexMetaFlag) != 0 && (m_Flags & kIgnoreDebugPropertiesForIndex) != 0)
        n.m_Index = -1;
    else
        n.m_Index = m_NodeCounter++;

    if (field != nullptr)
    {
        const uint8_t* address = static_cast<const uint8_t*>(field);
        if (m_ObjectBase != nullptr && address >= m_ObjectBase && address - m_ObjectBase < m_ObjectSize)
            node.SetByteOffset(int32_t(address - m_ObjectBase));
        else if (m_SecondBase != nullptr && address >= m_SecondBase && address - m_SecondBase < m_SecondSize)
            node.SetByteOffset(int32_t(uint32_t(address - m_SecondBase) | 0x80000000u));
    }
    m_Current = index;
}

void TypeTreeBuilder::LeaveField()
{
    if (m_Current < 0)
        return;
    const TypeTreeCursor child = m_Tree.At(m_Current);
    const TypeTreeCursor parent = child.Parent();
    if (parent.IsNull())
    {
        m_Current = -1; // the root is complete
        return;
    }
    TypeTreeNode& c = child.GetNodeMutable();
    TypeTreeNode& p = parent.GetNodeMutable();
    p.m_ByteSize = (c.m_ByteSize == -1 || p.m_ByteSize == -1) ? -1 : p.m_ByteSize + c.m_ByteSize;
    if (c.m_MetaFlag & kAnyChildUsesAlignBytesFlag)
        p.m_MetaFlag |= kAnyChildUsesAlignBytesFlag;
    m_Current = parent.GetIndex();
}

void TypeTreeBuilder::EnterArray(const char* name, const char* typeName, const void* sizeField, uint32_t metaFlags)
{
    EnterField(name, typeName, nullptr, metaFlags);
    m_Tree.At(m_Current).GetNodeMutable().m_TypeFlags |= kTypeTreeNodeIsArray;
    EnterField("size", "int", sizeField, kNoTransferFlags);
    SetCurrentByteSize(4);
    LeaveField();
}

void TypeTreeBuilder::LeaveArray()
{
    SetCurrentByteSize(-1);
    LeaveField();
}

void TypeTreeBuilder::DeclareVersion(int32_t version)
{
    if (m_Current >= 0)
        m_Tree.At(m_Current).GetNodeMutable().m_Version = int16_t(version);
}

void TypeTreeBuilder::AlignTo4()
{
    if (m_Current < 0)
        return;
    const TypeTreeCursor current = m_Tree.At(m_Current);
    const TypeTreeCursor first = current.FirstChild();
    if (first.IsNull())
        return;
    first.LastSibling().GetNodeMutable().m_MetaFlag |= kAlignBytesFlag;
    current.GetNodeMutable().m_MetaFlag |= kAnyChildUsesAlignBytesFlag;
}

void TypeTreeBuilder::TransferTypelessDataSize(int32_t& size, const char* name, uint32_t metaFlags)
{
    EnterArray(name, "TypelessData", &size, metaFlags);
    EnterField("data", "UInt8", nullptr, metaFlags);
    SetCurrentByteSize(1);
    LeaveField();
    LeaveArray();
    AlignTo4();
}

void TypeTreeBuilder::TransferString(core::string&)
{
    EnterArray("Array", "Array", nullptr, kHideInEditorMask);
    EnterField("data", "char", nullptr, kNoTransferFlags);
    SetCurrentByteSize(1);
    LeaveField();
    LeaveArray();
    AlignTo4();
}

void TypeTreeBuilder::TransferPPtr(int32_t&)
{
    EnterField("m_FileID", "int", nullptr, 0x800001);
    SetCurrentByteSize(4);
    LeaveField();
    EnterField("m_PathID", "SInt64", nullptr, 0x800001);
    SetCurrentByteSize(8);
    LeaveField();
}

// --- per-class type-tree builds and tolerant reads

#include "Runtime/BaseClasses/ObjectDefines.h"

namespace
{
ObjectTransferRegistration*& TransferRegistrationHead()
{
    static ObjectTransferRegistration* s_Head = nullptr;
    return s_Head;
}
}

ObjectTransferRegistration::ObjectTransferRegistration(const TypeRecord* t, BuildTypeTreeFunction b,
    ReadSafeBinaryFunction r)
    : type(t), build(b), read(r), next(TransferRegistrationHead())
{
    TransferRegistrationHead() = this;
}

const ObjectTransferRegistration* ObjectTransferRegistration::Find(const TypeRecord* t)
{
    for (; t != nullptr; t = t->base)
        for (const ObjectTransferRegistration* r = TransferRegistrationHead(); r != nullptr; r = r->next)
            if (r->type == t)
                return r;
    return nullptr;
}

void BuildTypeTreeOfObject(Object& object, TypeTreeBuilder& transfer)
{
    if (const ObjectTransferRegistration* r = ObjectTransferRegistration::Find(object.GetTypeRecord()))
        r->build(object, transfer);
    else
        transfer.TransferRoot(object, object.GetClassName());
}

void ReadSafeBinaryOfObject(Object& object, SafeBinaryRead& transfer)
{
    if (const ObjectTransferRegistration* r = ObjectTransferRegistration::Find(object.GetTypeRecord()))
        r->read(object, transfer);
    else
        transfer.TransferRoot(object, object.GetClassName());
}

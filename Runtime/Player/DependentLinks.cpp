/*
 * Keeps both ends of a dependency link in step so that either end can drop it without a search. An
 * entry's peerIndex decides how its untyped peer is cast: -1 means a node, which stores its own
 * index, anything else a list and the position of the mirror entry there. Removing an entry from
 * the middle moves the last one into the gap, and RemoveAt then corrects the index held by the
 * moved entry's peer.
 */
#include "Runtime/Player/DependentLinks.h"

#include "Runtime/BaseClasses/MessageHandler.h"

DependentLinkNode::~DependentLinkNode()
{
    DependentLinkList::UnlinkNode(*this);
}

Object* DependentLinkList::GetLinkedObject(size_t i) const
{
    const Entry& e = m_Entries[i];
    return e.peerIndex == -1 ? static_cast<DependentLinkNode*>(e.peer)->m_Object
                             : static_cast<DependentLinkList*>(e.peer)->m_Object;
}

void DependentLinkList::LinkNode(DependentLinkNode& node)
{
    UnlinkNode(node);
    node.m_List = this;
    node.m_Index = int32_t(m_Entries.size());
    m_Entries.push_back(Entry{&node, -1});
}

void DependentLinkList::LinkLists(DependentLinkList& a, DependentLinkList& b)
{
    if (&a == &b)
        return; // a list does not depend on itself
    // Both sizes are read before either push, since each entry stores where its mirror will land:
    // with 2 entries in a and 5 in b, a's new entry holds 5 and b's holds 2.
    const int32_t inA = int32_t(a.m_Entries.size());
    const int32_t inB = int32_t(b.m_Entries.size());
    a.m_Entries.push_back(Entry{&b, inB});
    b.m_Entries.push_back(Entry{&a, inA});
}

void DependentLinkList::UnlinkNode(DependentLinkNode& node)
{
    if (node.m_List != nullptr)
        node.m_List->RemoveAt(node.m_Index);
    node.m_List = nullptr;
    node.m_Index = -1;
}

void DependentLinkList::UnlinkAll()
{
    while (!m_Entries.empty())
    {
        const int32_t last = int32_t(m_Entries.size()) - 1;
        const Entry e = m_Entries[last];
        if (e.peerIndex == -1)
        {
            DependentLinkNode& node = *static_cast<DependentLinkNode*>(e.peer);
            node.m_List = nullptr;
            node.m_Index = -1;
        }
        else
            static_cast<DependentLinkList*>(e.peer)->RemoveAt(e.peerIndex);
        m_Entries.pop_back();
    }
}

void DependentLinkList::RemoveAt(int32_t index)
{
    const int32_t last = int32_t(m_Entries.size()) - 1;
    if (index != last)
    {
        const Entry moved = m_Entries[last];
        m_Entries[index] = moved;
        if (moved.peerIndex == -1)
            static_cast<DependentLinkNode*>(moved.peer)->m_Index = index;
        else
            static_cast<DependentLinkList*>(moved.peer)->m_Entries[moved.peerIndex].peerIndex = index;
    }
    m_Entries.pop_back();
}

void DependentLinkList::SendMessageToDependents(const MessageIdentifier& message, MessageData& data)
{
    for (size_t i = m_Entries.size(); i > 0; --i)
    {
        if (i > m_Entries.size())
            continue; // a receiver removed entries
        SendMessageToObject(GetLinkedObject(i - 1), message, data);
    }
}

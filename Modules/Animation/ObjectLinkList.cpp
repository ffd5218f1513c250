#include "Modules/Animation/ObjectLinkList.h"

#include <algorithm>

#include "Runtime/BaseClasses/MessageHandler.h"

void ObjectLinkList::Connect(ObjectLinkList& a, ObjectLinkList& b)
{
    const uint32_t inA = uint32_t(a.m_Links.size());
    const uint32_t inB = uint32_t(b.m_Links.size()) + (&a == &b ? 1u : 0u);
    a.m_Links.push_back({&b, inB});
    b.m_Links.push_back({&a, inA});
}

void ObjectLinkList::RemoveLinkAt(uint32_t index)
{
    const uint32_t last = uint32_t(m_Links.size()) - 1;
    if (index != last)
    {
        m_Links[index] = m_Links[last];
        const Link& moved = m_Links[index];
        moved.peer->m_Links[moved.indexInPeer].indexInPeer = index;
    }
    m_Links.pop_back();
}

void ObjectLinkList::Clear()
{
    while (!m_Links.empty())
    {
        const uint32_t mine = uint32_t(m_Links.size()) - 1;
        const Link link = m_Links[mine];
        // The peer's link back to this one first: it may move one of ours.
        link.peer->RemoveLinkAt(link.indexInPeer);
        if (link.peer != this)
            RemoveLinkAt(std::min<uint32_t>(mine, uint32_t(m_Links.size()) - 1));
    }
}

void ObjectLinkList::SendMessage(const MessageIdentifier& message, MessageData& data)
{
    size_t i = m_Links.size();
    while (i > 0)
    {
        --i;
        if (Object* owner = m_Links[i].peer->m_Owner)
            SendMessageToObject(owner, message, data);
        i = std::min(i, m_Links.size());
    }
}

void ObjectLinkList::SendMessage(const MessageIdentifier& message)
{
    MessageData none;
    SendMessage(message, none);
}

bool ObjectLinkList::IsLinkedTo(const ObjectLinkList& other) const
{
    for (const Link& link : m_Links)
        if (link.peer == &other)
            return true;
    return false;
}

void ObjectLinkList::GetLinkedOwners(dynamic_array<Object*>& owners) const
{
    for (const Link& link : m_Links)
        owners.push_back(link.peer->m_Owner);
}

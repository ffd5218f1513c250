#pragma once
// Object link lists: how assets and the objects that use them reach each
// other with messages ("OnDidModify..."). Linking two lists records each in
// the other; a message sent through a list reaches the owner of every list
// linked to it. A list unlinks itself from its peers when cleared or
// destroyed. Main thread only.
#include <cstdint>

#include "Runtime/Containers/dynamic_array.h"

class Object;
struct MessageIdentifier;
struct MessageData;

class ObjectLinkList
{
public:
    explicit ObjectLinkList(Object* owner, MemLabelId label = kMemDynamicArray) : m_Owner(owner), m_Links(label) {}
    ~ObjectLinkList() { Clear(); }
    ObjectLinkList(const ObjectLinkList&) = delete;
    ObjectLinkList& operator=(const ObjectLinkList&) = delete;

    // Adds a link in each list.
    static void Connect(ObjectLinkList& a, ObjectLinkList& b);
    // Removes this list from all its peers and drops its links.
    void Clear();
    // To the owner of every linked list, from the last link to the first; a
    // receiver may unlink (itself or others) meanwhile.
    void SendMessage(const MessageIdentifier& message, MessageData& data);
    void SendMessage(const MessageIdentifier& message);
    void Reserve(size_t count) { m_Links.reserve(count); }

    Object* GetOwner() const { return m_Owner; }
    size_t GetLinkCount() const { return m_Links.size(); }
    bool IsLinkedTo(const ObjectLinkList& other) const;
    // The owners of the linked lists, in link order.
    void GetLinkedOwners(dynamic_array<Object*>& owners) const;

private:
    struct Link
    {
        ObjectLinkList* peer;
        uint32_t indexInPeer;
    };
    // Drops link `index`; the last link takes its place and its peer learns the new index.
    void RemoveLinkAt(uint32_t index);

    Object* m_Owner;
    dynamic_array<Link> m_Links;
};

// A link to a single list: connecting again replaces the previous link.
class ObjectLink
{
public:
    explicit ObjectLink(Object* owner) : m_List(owner) {}

    void Connect(ObjectLinkList& target)
    {
        m_List.Clear();
        ObjectLinkList::Connect(m_List, target);
    }
    void Disconnect() { m_List.Clear(); }
    bool IsConnectedTo(const ObjectLinkList& target) const { return m_List.IsLinkedTo(target); }
    bool IsConnected() const { return m_List.GetLinkCount() != 0; }

private:
    ObjectLinkList m_List;
};

#pragma once
// Two-way links between an object's list of dependents and the objects that
// depend on it: a dependent is either a single node (belonging to at most one
// list) or another list (then both lists hold an entry for each other). Both
// sides always agree on the indices, so unlinking is constant time.
#include <cstdint>

#include "Runtime/Containers/dynamic_array.h"

class Object;
struct MessageData;
struct MessageIdentifier;
class DependentLinkList;

// A single dependent: knows the list that holds it and its index there.
class DependentLinkNode
{
public:
    explicit DependentLinkNode(Object* object) : m_Object(object) {}
    ~DependentLinkNode();
    DependentLinkNode(const DependentLinkNode&) = delete;
    DependentLinkNode& operator=(const DependentLinkNode&) = delete;

    Object* GetObject() const { return m_Object; }
    DependentLinkList* GetList() const { return m_List; }
    int32_t GetIndex() const { return m_Index; }

private:
    friend class DependentLinkList;
    Object* m_Object;
    DependentLinkList* m_List = nullptr;
    int32_t m_Index = -1;
};

class DependentLinkList
{
public:
    explicit DependentLinkList(Object* object) : m_Object(object) {}
    ~DependentLinkList() { UnlinkAll(); }
    DependentLinkList(const DependentLinkList&) = delete;
    DependentLinkList& operator=(const DependentLinkList&) = delete;

    // An entry: a node (peerIndex -1) or a list and the index of its mirror entry.
    struct Entry
    {
        void* peer;
        int32_t peerIndex;
    };

    Object* GetObject() const { return m_Object; }
    size_t size() const { return m_Entries.size(); }
    const Entry& operator[](size_t i) const { return m_Entries[i]; }
    // The object of entry i: the node's or the peer list's.
    Object* GetLinkedObject(size_t i) const;

    // Unlinks `node` from any previous list and appends it here.
    void LinkNode(DependentLinkNode& node);
    // Appends mirror entries to both lists (a list is never linked to itself).
    static void LinkLists(DependentLinkList& a, DependentLinkList& b);
    static void UnlinkNode(DependentLinkNode& node);
    // Removes every entry: nodes lose their list, peer lists their mirror entry.
    void UnlinkAll();
    // Sends the message to every linked object, last entry first; entries that
    // a receiver removes meanwhile are skipped.
    void SendMessageToDependents(const MessageIdentifier& message, MessageData& data);

private:
    void RemoveAt(int32_t index);

    Object* m_Object;
    dynamic_array<Entry> m_Entries;
};

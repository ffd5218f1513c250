/*
 * Builds a circular list around a root node that has no owner, so linking and unlinking need no
 * special case for the ends. A node is in a list exactly when its m_Prev is set, and it unlinks
 * itself on destruction. The list does not own what it links: its destructor only unlinks the
 * nodes.
 */
#pragma once
// Intrusive doubly linked lists for the sound layer: a node knows its owner and
// leaves its list in constant time.
template<class T>
struct SoundListNode
{
    explicit SoundListNode(T* owner = nullptr) : m_Owner(owner) {}
    ~SoundListNode() { RemoveFromList(); }
    SoundListNode(const SoundListNode&) = delete;
    SoundListNode& operator=(const SoundListNode&) = delete;

    bool IsInList() const { return m_Prev != nullptr; }
    void RemoveFromList()
    {
        if (!m_Prev)
            return;
        m_Prev->m_Next = m_Next;
        m_Next->m_Prev = m_Prev;
        m_Prev = m_Next = nullptr;
    }
    T* GetData() const { return m_Owner; }

    SoundListNode* m_Prev = nullptr;
    SoundListNode* m_Next = nullptr;
    T* m_Owner;
};

template<class T>
class SoundList
{
public:
    SoundList() { m_Root.m_Prev = m_Root.m_Next = &m_Root; }
    ~SoundList()
    {
        while (!empty())
            m_Root.m_Next->RemoveFromList();
        m_Root.m_Prev = m_Root.m_Next = nullptr;
    }
    SoundList(const SoundList&) = delete;
    SoundList& operator=(const SoundList&) = delete;

    bool empty() const { return m_Root.m_Next == &m_Root; }
    T* front() const { return empty() ? nullptr : m_Root.m_Next->GetData(); }
    SoundListNode<T>* front_node() const { return empty() ? nullptr : m_Root.m_Next; }
    void push_back(SoundListNode<T>& node)
    {
        // Leaving the old list first lets a push move a node between lists, or to the back of the
        // same one, without linking it twice.
        node.RemoveFromList();
        node.m_Prev = m_Root.m_Prev;
        node.m_Next = &m_Root;
        m_Root.m_Prev->m_Next = &node;
        m_Root.m_Prev = &node;
    }
    // Visits every owner; the visitor may unlink the node it is given.
    template<class F>
    void ForEach(F&& visit)
    {
        for (SoundListNode<T>* n = m_Root.m_Next; n != &m_Root;)
        {
            // The successor is saved before the visit, so the visited owner may even be deleted;
            // the visitor must not unlink that successor, or the walk loses its way.
            SoundListNode<T>* next = n->m_Next;
            visit(n->GetData());
            n = next;
        }
    }
    size_t size() const
    {
        size_t count = 0;
        for (const SoundListNode<T>* n = m_Root.m_Next; n != &m_Root; n = n->m_Next)
            ++count;
        return count;
    }

private:
    SoundListNode<T> m_Root;
};

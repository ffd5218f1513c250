#pragma once
// The list of enabled lights that culling walks, which of their transforms moved
// (through the transform-change system "LightManager::kSystemTRS") and the
// listeners told when lights come, go or change. Main thread.
#include <cstdint>

#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Transform/TransformChangeDispatch.h"

class Light;

// A node of an intrusive circular doubly linked list; both links are null while
// the node is in no list.
struct ListElement
{
    ListElement* m_Prev = nullptr;
    ListElement* m_Next = nullptr;

    ListElement() = default;
    ListElement(const ListElement&) = delete;
    ListElement& operator=(const ListElement&) = delete;
    ~ListElement() { RemoveFromList(); }

    bool IsInList() const { return m_Next != nullptr; }
    void RemoveFromList()
    {
        if (m_Next == nullptr)
            return;
        m_Next->m_Prev = m_Prev;
        m_Prev->m_Next = m_Next;
        m_Prev = m_Next = nullptr;
    }
    // Links this node right after `head` (the front of head's list).
    void InsertAfter(ListElement& head)
    {
        RemoveFromList();
        m_Prev = &head;
        m_Next = head.m_Next;
        head.m_Next->m_Prev = this;
        head.m_Next = this;
    }
};

class LightManager
{
public:
    class LightListener
    {
    public:
        virtual ~LightListener() = default;
        virtual void OnLightAdded(Light& light) = 0;
        virtual void OnLightRemoved(Light& light) = 0;
        virtual void OnLightChanged(Light& light) = 0;
    };

    LightManager();
    ~LightManager();
    LightManager(const LightManager&) = delete;
    LightManager& operator=(const LightManager&) = delete;

    void AddLight(Light& light);
    void RemoveLight(Light& light);
    bool IsLightTransformUnchanged(const Light& light) const;
    void UpdateChangedLights();

    void AddListener(LightListener* listener);
    void RemoveListener(LightListener* listener);
    void NotifyLightChanged(Light& light);

    // Lights oldest first (the order culling and listeners see).
    template<class F>
    void ForEachLight(F&& f) const
    {
        for (ListElement* e = m_Head.m_Prev; e != &m_Head;)
        {
            ListElement* prev = e->m_Prev;  // f may unlink e
            f(LightFromElement(e));
            e = prev;
        }
    }
    size_t CountLights() const;
    bool HasLights() const { return m_Head.m_Next != &m_Head; }

    TransformChangeSystemHandle GetTransformSystem() const { return m_TransformSystem; }

private:
    static Light& LightFromElement(ListElement* e);
    void SetTransformInterest(Light& light, bool interested);

    ListElement m_Head;
    dynamic_array<LightListener*> m_Listeners;
    TransformChangeSystemHandle m_TransformSystem = kInvalidTransformChangeSystemHandle;
};

// The one instance, made at start-up; null before and after.
LightManager* GetLightManagerPtr();
LightManager& GetLightManager();

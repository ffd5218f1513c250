#pragma once
// Assets that others depend on keep a list of their dependents' links: a change
// notifies every link with kind 0, a destruction with kind 1 and cuts the links.
// Each link is owned by its dependent and unlinks itself when it goes away.
#include "Runtime/Containers/dynamic_array.h"

class DependentsList;

enum DependencyNotification
{
    kDependencyChanged = 0,
    kDependencyDestroyed = 1,
};

class DependencyLink
{
public:
    typedef void (*Callback)(void* userData, int kind);

    DependencyLink() = default;
    DependencyLink(DependentsList* list, void* userData, Callback callback)
        : m_List(nullptr), m_UserData(userData), m_Callback(callback), m_Target(list) {}
    ~DependencyLink();
    DependencyLink(const DependencyLink&) = delete;
    DependencyLink& operator=(const DependencyLink& other);

    DependentsList* GetList() const { return m_List; }
    void* GetUserData() const { return m_UserData; }
    Callback GetCallback() const { return m_Callback; }
    void Reset()
    {
        m_List = nullptr;
        m_UserData = nullptr;
        m_Callback = nullptr;
    }

private:
    friend class DependentsList;
    DependentsList* m_List = nullptr;
    void* m_UserData = nullptr;
    Callback m_Callback = nullptr;
    // The list a prototype link names (a prototype is never registered itself).
    DependentsList* m_Target = nullptr;
};

class DependentsList
{
public:
    DependentsList() : m_Links(kMemAnimation) {}
    ~DependentsList();
    DependentsList(const DependentsList&) = delete;
    DependentsList& operator=(const DependentsList&) = delete;

    void Add(DependencyLink* link);
    void Remove(DependencyLink* link);
    void Notify(int kind);
    void NotifyDestroyedAndClear();
    size_t size() const { return m_Links.size(); }
    DependencyLink* operator[](size_t i) const { return m_Links[i]; }

private:
    dynamic_array<DependencyLink*> m_Links;
};

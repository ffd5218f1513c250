/*
 * Keeps raw pointers between links and lists in step, so that whichever side is destroyed first
 * clears the other's pointer. Constructing a link with a list registers nothing; assigning that
 * link to another one does. Both kinds of notification walk a temporary copy of the links.
 */
#include "Modules/Animation/DependentsList.h"

#include <algorithm>

DependencyLink::~DependencyLink()
{
    if (m_List != nullptr)
        m_List->Remove(this);
}

DependencyLink& DependencyLink::operator=(const DependencyLink& other)
{
    // A registered source gives its own list, a prototype its m_Target; with neither, this link
    // ends up unregistered.
    DependentsList* list = other.m_List != nullptr ? other.m_List : other.m_Target;
    if (&other == this || (list == m_List && other.m_UserData == m_UserData))
        return *this;
    if (m_List != nullptr)
        m_List->Remove(this);
    m_List = list;
    m_UserData = other.m_UserData;
    m_Callback = other.m_Callback;
    if (m_List != nullptr)
        m_List->Add(this);
    return *this;
}

DependentsList::~DependentsList()
{
    // Links still registered would point at a freed list: cut them first.
    for (DependencyLink* link : m_Links)
        link->m_List = nullptr;
}

// Leaves the link's m_List alone: the assignment sets it before calling.
void DependentsList::Add(DependencyLink* link)
{
    m_Links.push_back(link);
}

void DependentsList::Remove(DependencyLink* link)
{
    auto it = std::find(m_Links.begin(), m_Links.end(), link);
    // An absent link is ignored; otherwise one entry goes and the rest keep their order.
    if (it != m_Links.end())
        m_Links.erase(it);
}

void DependentsList::Notify(int kind)
{
    // Callbacks that add or remove links change m_Links, not the array being walked.
    dynamic_array<DependencyLink*> copy(m_Links, kMemTempAlloc);
    for (DependencyLink* link : copy)
        if (link->m_Callback != nullptr)
            link->m_Callback(link->m_UserData, kind);
}

void DependentsList::NotifyDestroyedAndClear()
{
    dynamic_array<DependencyLink*> copy(m_Links, kMemTempAlloc);
    m_Links.clear_dealloc();
    for (DependencyLink* link : copy)
    {
        // Reset before the call: the callback may destroy the dependent and its link.
        DependencyLink::Callback callback = link->m_Callback;
        void* userData = link->m_UserData;
        link->Reset();
        if (callback != nullptr)
            callback(userData, kDependencyDestroyed);
    }
}

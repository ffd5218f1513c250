#include "Runtime/Core/Callbacks/CallbackArray.h"

#include "Runtime/Logging/LogAssert.h"

void CallbackArrayBase::Clear()
{
    for (uint32_t i = 0; i < m_Count; ++i)
        m_Entries[i] = Entry{};
    m_Count = 0;
    m_NeedsCompaction = false;
}

bool CallbackArrayBase::RegisterEntry(AnyFunction function, const void* userData, bool usesUserData)
{
    if (m_Count >= kMaxCallback)
    {
        DebugStringToFile("Callback registration failed. Increase kMaxCallback.",
            "./Runtime/Core/Callbacks/CallbackArray", 191, kError);
        return false;
    }
    m_Entries[m_Count] = Entry{ function, userData, usesUserData };
    ++m_Count;
    return true;
}

void CallbackArrayBase::UnregisterEntry(AnyFunction function, const void* userData)
{
    if (function == nullptr)
        return; // null is the mark of a cleared entry, never a registered one
    for (uint32_t i = 0; i < m_Count; ++i)
    {
        Entry& e = m_Entries[i];
        if (e.function != function || e.userData != userData)
            continue;
        e = Entry{};
        if (m_InvokingMarker == this)
        {
            m_NeedsCompaction = true;
            return;
        }
        for (uint32_t j = i + 1; j < m_Count; ++j)
            m_Entries[j - 1] = m_Entries[j];
        --m_Count;
        m_Entries[m_Count] = Entry{};
        return;
    }
}

bool CallbackArrayBase::IsRegisteredEntry(AnyFunction function, const void* userData) const
{
    if (function == nullptr)
        return false;
    for (uint32_t i = 0; i < m_Count; ++i)
        if (m_Entries[i].function == function && m_Entries[i].userData == userData)
            return true;
    return false;
}

void CallbackArrayBase::BeginInvoke()
{
    ++m_InvokeDepth;
    m_InvokingMarker = this;
}

void CallbackArrayBase::EndInvoke()
{
    if (--m_InvokeDepth != 0)
        return;
    if (m_NeedsCompaction)
    {
        uint32_t kept = 0;
        for (uint32_t i = 0; i < m_Count; ++i)
        {
            if (m_Entries[i].function == nullptr)
                continue;
            m_Entries[kept++] = m_Entries[i];
        }
        for (uint32_t i = kept; i < m_Count; ++i)
            m_Entries[i] = Entry{};
        m_Count = kept;
        m_NeedsCompaction = false;
    }
    m_InvokingMarker = nullptr;
}

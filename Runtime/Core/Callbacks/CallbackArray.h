#pragma once
// CallbackArray: a fixed list of up to kMaxCallback plain function pointers, each
// optionally paired with user data, called in registration order by Invoke.
// Handlers may unregister themselves or register others while the array is being
// invoked: a removed entry is cleared at once and the gaps are closed when the
// outermost Invoke ends. Not synchronised: one thread at a time per array.
// Registration and invocation never allocate.
#include <cstdint>

class CallbackArrayBase
{
public:
    enum { kMaxCallback = 128 };

    typedef void (*AnyFunction)();

    struct Entry
    {
        AnyFunction function;
        const void* userData;
        bool usesUserData;
    };

    uint32_t GetNumRegistered() const { return m_Count; }
    bool IsInvoking() const { return m_InvokingMarker != nullptr; }
    // Drops every entry (outside Invoke).
    void Clear();

protected:
    // Logs "Callback registration failed. Increase kMaxCallback." and returns false when full.
    bool RegisterEntry(AnyFunction function, const void* userData, bool usesUserData);
    void UnregisterEntry(AnyFunction function, const void* userData);
    bool IsRegisteredEntry(AnyFunction function, const void* userData) const;
    void BeginInvoke();
    void EndInvoke();

    Entry m_Entries[kMaxCallback] = {};
    uint32_t m_Count = 0;
    // While Invoke runs: the array's own address, else null.
    const void* m_InvokingMarker = nullptr;
    // Nesting depth of Invoke on this array. Gaps are closed only when the outermost
    // pass ends, so that a nested Invoke cannot shift entries under an outer pass.
    uint32_t m_InvokeDepth = 0;
    bool m_NeedsCompaction = false;
};

template<class... Args>
class CallbackArray : public CallbackArrayBase
{
public:
    typedef void (*FunctionType)(Args...);
    typedef void (*FunctionTypeWithUserData)(const void* userData, Args...);

    // Exactly one of the two functions is given; the user data is stored in both cases.
    bool Register(FunctionType function, FunctionTypeWithUserData functionWithUserData = nullptr, const void* userData = nullptr)
    {
        if (function != nullptr)
            return RegisterEntry(reinterpret_cast<AnyFunction>(function), userData, false);
        return RegisterEntry(reinterpret_cast<AnyFunction>(functionWithUserData), userData, true);
    }
    bool Register(FunctionTypeWithUserData functionWithUserData, const void* userData)
    {
        return RegisterEntry(reinterpret_cast<AnyFunction>(functionWithUserData), userData, true);
    }

    // Removes the first entry with this function and user data; nothing when none matches.
    void Unregister(FunctionType function, const void* userData = nullptr)
    {
        UnregisterEntry(reinterpret_cast<AnyFunction>(function), userData);
    }
    void Unregister(FunctionTypeWithUserData function, const void* userData)
    {
        UnregisterEntry(reinterpret_cast<AnyFunction>(function), userData);
    }

    bool IsRegistered(FunctionType function, const void* userData = nullptr) const
    {
        return IsRegisteredEntry(reinterpret_cast<AnyFunction>(function), userData);
    }
    bool IsRegistered(FunctionTypeWithUserData function, const void* userData) const
    {
        return IsRegisteredEntry(reinterpret_cast<AnyFunction>(function), userData);
    }

    void Invoke(Args... args)
    {
        BeginInvoke();
        // The count is read at every step: entries registered during the pass run in it.
        for (uint32_t i = 0; i < m_Count; ++i)
        {
            const Entry& e = m_Entries[i];
            if (e.function == nullptr)
                continue;
            if (e.usesUserData)
                reinterpret_cast<FunctionTypeWithUserData>(e.function)(e.userData, args...);
            else
                reinterpret_cast<FunctionType>(e.function)(args...);
        }
        EndInvoke();
    }
};

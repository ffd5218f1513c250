#pragma once
// RuntimeStatic<T>: a global holder of a T that is allocated under a memory label
// when the runtime initialisers run and destroyed by the runtime clean-up, so that
// global engine objects live in labelled memory with a well-defined lifetime.
// A T constructible from a MemLabelId is given the static's label.
//   static RuntimeStatic<Foo> s_Foo(kMemManager, 16, "Managers", "Foo");
//   s_Foo->Bar();
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>

#include "Runtime/Allocator/MemoryLabels.h"
#include "Runtime/Threads/ReadWriteSpinLock.h"
#include "Runtime/Utilities/RegisterRuntimeInitializeAndCleanup.h"

class RuntimeStaticBase
{
public:
    enum { kNameLength = 32 };

    typedef void* (*ConstructFunction)(void* memory, MemLabelId label);
    typedef void (*DestructFunction)(void* instance);

    // Builds the instance once; later calls leave the first instance in place.
    void Initialize(size_t size, ConstructFunction construct);
    // Destroys the instance, frees it under the label and forgets it.
    void Destroy(DestructFunction destruct);
    // Copies each name (null counts as "") cut to 31 characters.
    void SetNames(const char* areaName, const char* objectName);

    const char* GetAreaName() const { return m_AreaName; }
    const char* GetObjectName() const { return m_ObjectName; }
    MemLabelId GetMemLabel() const { return m_Label; }
    bool IsInitialized() const { return m_Instance.load(std::memory_order_acquire) != nullptr; }

protected:
    RuntimeStaticBase(MemLabelId label, size_t alignment, const char* areaName, const char* objectName,
        RuntimeInitializerFunction init, RuntimeInitializerFunction cleanup, int32_t order = 0);
    ~RuntimeStaticBase();
    RuntimeStaticBase(const RuntimeStaticBase&) = delete;
    RuntimeStaticBase& operator=(const RuntimeStaticBase&) = delete;

    std::atomic<void*> m_Instance;
    MemLabelId m_Label;
    uint64_t m_Alignment;
    char m_AreaName[kNameLength];
    char m_ObjectName[kNameLength];
    RuntimeInitializerNode m_Node;
    alignas(64) ReadWriteSpinLock m_Lock;
};

template<class T>
class RuntimeStatic : public RuntimeStaticBase
{
public:
    // Created by the runtime initialisers in the given order among them.
    explicit RuntimeStatic(MemLabelId label, size_t alignment = 16, const char* areaName = nullptr,
        const char* objectName = nullptr, int32_t order = 0)
        : RuntimeStaticBase(label, alignment, areaName, objectName, &InitializeCallback, &CleanupCallback, order)
    {
    }

    // Null before initialisation and after clean-up.
    T* Get() const { return static_cast<T*>(m_Instance.load(std::memory_order_acquire)); }
    T* operator->() const { return Get(); }
    T& operator*() const { return *Get(); }

    void Initialize() { RuntimeStaticBase::Initialize(sizeof(T), &Construct); }
    void Destroy() { RuntimeStaticBase::Destroy(&Destruct); }

private:
    static void* Construct(void* memory, MemLabelId label)
    {
        if constexpr (std::is_constructible_v<T, MemLabelId>)
            return ::new(memory) T(label);
        else
            return ::new(memory) T();
    }
    static void Destruct(void* instance) { static_cast<T*>(instance)->~T(); }
    static void InitializeCallback(void* self) { static_cast<RuntimeStatic*>(self)->Initialize(); }
    static void CleanupCallback(void* self) { static_cast<RuntimeStatic*>(self)->Destroy(); }
};

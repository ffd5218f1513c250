/*
 * Implements the untyped half of the holder. Construction only stores names and links a node; the
 * init callback later allocates memory and builds the instance through a function pointer from the
 * typed template. One atomic pointer is the whole state, null meaning no instance. A write lock
 * serialises creation and destruction, while readers load the pointer without it.
 */
#include "Runtime/Utilities/RuntimeStatic.h"

#include <cstring>

#include "Runtime/Allocator/MemoryMacros.h"

RuntimeStaticBase::RuntimeStaticBase(MemLabelId label, size_t alignment, const char* areaName, const char* objectName,
    RuntimeInitializerFunction init, RuntimeInitializerFunction cleanup, int32_t order)
    : m_Instance(nullptr), m_Label(label), m_Alignment(alignment)
{
    m_AreaName[0] = '\0';
    m_ObjectName[0] = '\0';
    RegisterRuntimeInitializer(m_Node, init, cleanup, order, this);
    SetNames(areaName, objectName);
}

RuntimeStaticBase::~RuntimeStaticBase()
{
    // At exit only the node is unlinked; the clean-up has destroyed the instance.
    UnregisterRuntimeInitializer(m_Node);
}

static void CopyName(char* dest, const char* src)
{
    if (src == nullptr)
        src = "";
    // At most 31 characters are taken, so the terminator lands at index 31 at the latest.
    const size_t length = strnlen(src, RuntimeStaticBase::kNameLength - 1);
    std::memcpy(dest, src, length);
    dest[length] = '\0';
}

void RuntimeStaticBase::SetNames(const char* areaName, const char* objectName)
{
    CopyName(m_AreaName, areaName);
    CopyName(m_ObjectName, objectName);
}

void RuntimeStaticBase::Initialize(size_t size, ConstructFunction construct)
{
    m_Lock.WriteLock();
    if (m_Instance.load(std::memory_order_relaxed) == nullptr)
    {
        void* memory = AllocateWithLabel(size, static_cast<size_t>(m_Alignment), m_Label, kAllocateOptionNone,
            "./Runtime/Utilities/RuntimeStatic", 13);
        // After a failed allocation the pointer stays null, so a later call tries again.
        if (memory != nullptr)
            m_Instance.store(construct(memory, m_Label), std::memory_order_release);
    }
    m_Lock.WriteUnlock();
}

void RuntimeStaticBase::Destroy(DestructFunction destruct)
{
    m_Lock.WriteLock();
    void* instance = m_Instance.load(std::memory_order_relaxed);
    // Cleared under the lock, so of two concurrent calls just one gets the instance to destroy.
    m_Instance.store(nullptr, std::memory_order_release);
    m_Lock.WriteUnlock();
    if (instance != nullptr)
    {
        destruct(instance);
        FreeWithLabel(instance, m_Label);
    }
}

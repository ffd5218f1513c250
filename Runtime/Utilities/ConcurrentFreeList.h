#pragma once
// A lock-free pool of records of type T. T starts with an AtomicNode member named
// `link` (the stack holds records by it) and is default-constructible. Get pops a
// free record or allocates a new one; records are freed only by Destroy.
#include <new>

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Threads/AtomicStack.h"

template<class T>
class ConcurrentFreeList
{
public:
    static ConcurrentFreeList* Create(int count, MemLabelId label)
    {
        void* memory = SEDGE_MALLOC_ALIGNED(label, sizeof(ConcurrentFreeList), alignof(ConcurrentFreeList));
        if (memory == nullptr)
            return nullptr;
        ConcurrentFreeList* list = new(memory) ConcurrentFreeList(label);
        for (int i = 0; i < count; ++i)
            if (T* record = list->Allocate())
                list->Put(record);
        return list;
    }

    static void Destroy(ConcurrentFreeList* list)
    {
        if (list == nullptr)
            return;
        while (AtomicNode* node = list->m_Stack->Pop())
            list->Free(FromNode(node));
        DestroyAtomicStack(list->m_Stack);
        const MemLabelId label = list->m_Label;
        list->~ConcurrentFreeList();
        SEDGE_FREE(label, list);
    }

    T* Get()
    {
        if (AtomicNode* node = m_Stack->Pop())
            return FromNode(node);
        return Allocate();
    }

    void Put(T* record) { m_Stack->Push(&record->link); }

    static T* FromNode(AtomicNode* node) { return reinterpret_cast<T*>(node); }

private:
    explicit ConcurrentFreeList(MemLabelId label) : m_Stack(CreateAtomicStack()), m_Label(label) {}

    T* Allocate()
    {
        void* memory = SEDGE_MALLOC_ALIGNED(m_Label, sizeof(T), alignof(T) < 16 ? 16 : alignof(T));
        return memory ? new(memory) T() : nullptr;
    }
    void Free(T* record)
    {
        record->~T();
        SEDGE_FREE(m_Label, record);
    }

    AtomicStack* m_Stack;
    MemLabelId m_Label;
};

/*
 * Keeps one shared set of the instance IDs of active GUI elements, with set nodes taken from a
 * fixed-block pool. Elements joining or leaving the update managers only append a request, and
 * ApplyPending later turns the requests into set changes. The pool has to outlive the registry,
 * because destroying the set hands its nodes back to the pool.
 */
#include "Runtime/Camera/GUIElement.h"

#include <new>

#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Utilities/MemoryPool.h"
#include "Runtime/Utilities/RegisterRuntimeInitializeAndCleanup.h"

namespace
{
// A set node of one ID (three links, colour, key) fits a block on 64-bit.
const int kNodeBlockSize = 48;
const int kNodeBubbleSize = 32 * 1024;

MemoryPool* s_NodePool = nullptr;
GUIElementRegistry* s_Registry = nullptr;

void CreateNodePool(void*)
{
    s_NodePool = new MemoryPool(kMemPoolAlloc, false, "MemPoolAlloc", kNodeBlockSize, kNodeBubbleSize);
}

void DestroyNodePool(void*)
{
    // The set's nodes go first: the registry may outlive the layer class when
    // the engine shuts down without class clean-up.
    GUIElementRegistry::Destroy();
    delete s_NodePool;
    s_NodePool = nullptr;
}

RegisterRuntimeInitializeAndCleanup s_NodePoolRegistration(&CreateNodePool, &DestroyNodePool, 1);
}

// Null until CreateNodePool has run and again after DestroyNodePool.
MemoryPool* GetGUIElementNodePool()
{
    return s_NodePool;
}

void* AllocateGUIElementNode(MemoryPool* pool, size_t bytes)
{
    // Requests larger than a block go to the heap, as does everything from a set made without a
    // pool.
    if (pool == nullptr || bytes > pool->GetBlockSize())
        return ::operator new(bytes);
    void* block = pool->Allocate(bytes);
    if (block == nullptr)
        throw std::bad_alloc();
    return block;
}

void FreeGUIElementNode(MemoryPool* pool, void* p, size_t bytes)
{
    // The same test as the allocation tells pool blocks from heap blocks.
    if (pool == nullptr || bytes > pool->GetBlockSize())
        ::operator delete(p);
    else
        pool->Deallocate(p);
}

// The pool pointer is copied into the set's allocator here, so a pool created later does not
// affect this set.
GUIElementRegistry::GUIElementRegistry()
    : m_Elements(ElementSet::key_compare(), ElementSet::allocator_type(s_NodePool))
{
}

GUIElementRegistry* GUIElementRegistry::Get()
{
    return s_Registry;
}

void GUIElementRegistry::Create()
{
    if (s_Registry == nullptr)
        s_Registry = new GUIElementRegistry();
}

void GUIElementRegistry::Destroy()
{
    // Clearing the pointer makes a second call harmless, which matters because both class clean-up
    // and pool destruction call this.
    delete s_Registry;
    s_Registry = nullptr;
}

void GUIElementRegistry::ApplyPending()
{
    // Order decides the result: add 7, remove 7, add 7 leaves 7 in the set. Repeated adds, or
    // removing an absent ID, change nothing.
    for (const Request& request : m_Pending)
    {
        if (request.add)
            m_Elements.insert(request.instanceID);
        else
            m_Elements.erase(request.instanceID);
    }
    m_Pending.clear();
}

IMPLEMENT_OBJECT_CLASS(GUIElement, kClassGUIElement)

GUIElement::GUIElement(MemLabelId label, ObjectCreationMode mode) : Behaviour(label, mode) {}

GUIElement::~GUIElement() = default;

void GUIElement::JoinUpdateManagers()
{
    // Without a registry the request is dropped. The ID is queued rather than the pointer, so the
    // queue never holds a dangling element.
    if (GUIElementRegistry* registry = GUIElementRegistry::Get())
        registry->QueueAdd(GetInstanceID());
}

void GUIElement::LeaveUpdateManagers()
{
    if (GUIElementRegistry* registry = GUIElementRegistry::Get())
        registry->QueueRemove(GetInstanceID());
}

template<class TransferFunction>
void GUIElement::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
}

IMPLEMENT_OBJECT_SERIALIZE(GUIElement)
INSTANTIATE_OBJECT_TRANSFER(GUIElement)

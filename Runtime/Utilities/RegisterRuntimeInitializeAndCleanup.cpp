/*
 * Keeps a doubly linked list of caller-owned nodes and runs their init functions in ascending
 * order and their cleanups in the reverse. Linking allocates nothing; each pass copies the node
 * pointers into a sorted array and leaves the list as it is. The initialized flag pairs the
 * passes, so a cleanup runs only for a node that an init pass has handled.
 */
#include "Runtime/Utilities/RegisterRuntimeInitializeAndCleanup.h"

#include <algorithm>

#include "Runtime/Containers/dynamic_array.h"

// Constant-initialised: valid before any static constructor runs.
static RuntimeInitializerNode* s_RuntimeInitializerHead = nullptr;

namespace runtime_initializer_detail
{
void Register(RuntimeInitializerNode*& head, RuntimeInitializerNode& node, RuntimeInitializerFunction init,
    RuntimeInitializerFunction cleanup, int32_t order, void* userData)
{
    node.order = order;
    node.userData = userData;
    node.init = init;
    node.cleanup = cleanup;
    node.initialized = false;
    node.prev = nullptr;
    // The list holds the node's address, so the node must not be linked already and must stay
    // alive until it is unregistered.
    node.next = head;
    if (head != nullptr)
        head->prev = &node;
    head = &node;
}

void Unregister(RuntimeInitializerNode*& head, RuntimeInitializerNode& node)
{
    // A null prev means either the head or a node that is not linked; the comparison with head
    // tells them apart.
    if (node.prev != nullptr)
        node.prev->next = node.next;
    else if (head == &node)
        head = node.next;
    else
        return; // not linked
    if (node.next != nullptr)
        node.next->prev = node.prev;
    // Cleared links make a second Unregister of the node do nothing.
    node.next = nullptr;
    node.prev = nullptr;
}

static void CollectSorted(RuntimeInitializerNode* head, dynamic_array<RuntimeInitializerNode*>& nodes)
{
    for (RuntimeInitializerNode* n = head; n != nullptr; n = n->next)
        nodes.push_back(n);
    std::sort(nodes.begin(), nodes.end(), [](const RuntimeInitializerNode* a, const RuntimeInitializerNode* b) {
        if (a->order != b->order)
            return a->order < b->order;
        // std::sort may reorder equal elements, so the address decides and both passes see the
        // same sequence.
        return reinterpret_cast<uintptr_t>(a) < reinterpret_cast<uintptr_t>(b);
    });
}

void CallInitializers(RuntimeInitializerNode* head)
{
    dynamic_array<RuntimeInitializerNode*> nodes(kMemTempAlloc);
    CollectSorted(head, nodes);
    // The array is fixed before the first init runs, so a node registered by an init waits for the
    // next call.
    for (RuntimeInitializerNode* n : nodes)
    {
        if (n->initialized)
            continue;
        if (n->init != nullptr)
            n->init(n->userData);
        n->initialized = true;
    }
}

void CallCleanups(RuntimeInitializerNode* head)
{
    dynamic_array<RuntimeInitializerNode*> nodes(kMemManager);
    CollectSorted(head, nodes);
    for (size_t i = nodes.size(); i-- > 0;)
    {
        RuntimeInitializerNode* n = nodes[i];
        if (n->cleanup != nullptr && n->initialized)
            n->cleanup(n->userData);
        // Lets a later CallInitializers run the node again.
        n->initialized = false;
    }
}
}

void RegisterRuntimeInitializer(RuntimeInitializerNode& node, RuntimeInitializerFunction init,
    RuntimeInitializerFunction cleanup, int32_t order, void* userData)
{
    runtime_initializer_detail::Register(s_RuntimeInitializerHead, node, init, cleanup, order, userData);
}

void UnregisterRuntimeInitializer(RuntimeInitializerNode& node)
{
    runtime_initializer_detail::Unregister(s_RuntimeInitializerHead, node);
}

void CallRuntimeInitializers()
{
    runtime_initializer_detail::CallInitializers(s_RuntimeInitializerHead);
}

void CallRuntimeCleanups()
{
    runtime_initializer_detail::CallCleanups(s_RuntimeInitializerHead);
}

#pragma once
// Runtime initialisers: a static constructor only links a RuntimeInitializerNode into
// one global list. The engine's runtime initialisation later runs every init
// function by ascending order (ties by node address), and the runtime clean-up runs
// the clean-up functions in the reverse order. Static constructor order therefore
// never matters. The list owns nothing: nodes live in their owners' static storage.
#include <cstdint>

typedef void (*RuntimeInitializerFunction)(void* userData);

struct RuntimeInitializerNode
{
    int32_t order;
    void* userData;
    RuntimeInitializerFunction init;    // may be null
    RuntimeInitializerFunction cleanup; // may be null
    bool initialized;
    RuntimeInitializerNode* next;
    RuntimeInitializerNode* prev;
};

// Fills the node (not initialised) and pushes it at the head of the engine's list.
void RegisterRuntimeInitializer(RuntimeInitializerNode& node, RuntimeInitializerFunction init,
    RuntimeInitializerFunction cleanup, int32_t order, void* userData);
void UnregisterRuntimeInitializer(RuntimeInitializerNode& node);

// Runs the init functions of every node not yet initialised, in order.
void CallRuntimeInitializers();
// Runs the clean-up functions of the initialised nodes, in reverse order.
void CallRuntimeCleanups();

// The same operations over a given list head (the engine's list is one such head).
namespace runtime_initializer_detail
{
void Register(RuntimeInitializerNode*& head, RuntimeInitializerNode& node, RuntimeInitializerFunction init,
    RuntimeInitializerFunction cleanup, int32_t order, void* userData);
void Unregister(RuntimeInitializerNode*& head, RuntimeInitializerNode& node);
void CallInitializers(RuntimeInitializerNode* head);
void CallCleanups(RuntimeInitializerNode* head);
}

// A static object of this class registers its functions at static construction and
// unlinks them again at process exit:
//   static RegisterRuntimeInitializeAndCleanup s_Init(InitFoo, CleanupFoo);
class RegisterRuntimeInitializeAndCleanup
{
public:
    RegisterRuntimeInitializeAndCleanup(RuntimeInitializerFunction init, RuntimeInitializerFunction cleanup,
        int32_t order = 0, void* userData = nullptr)
    {
        RegisterRuntimeInitializer(m_Node, init, cleanup, order, userData);
    }
    ~RegisterRuntimeInitializeAndCleanup() { UnregisterRuntimeInitializer(m_Node); }

    RegisterRuntimeInitializeAndCleanup(const RegisterRuntimeInitializeAndCleanup&) = delete;
    RegisterRuntimeInitializeAndCleanup& operator=(const RegisterRuntimeInitializeAndCleanup&) = delete;

private:
    RuntimeInitializerNode m_Node;
};

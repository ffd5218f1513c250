/*
 * Creates one manager at engine start and destroys it at cleanup through registered callbacks. The
 * manager owns a heap-allocated list per camera ID; the map holds pointers, so a returned list
 * reference survives growth of the map. Clearing empties lists but keeps them allocated, and only
 * removal or the manager's destruction frees them.
 */
#include "Runtime/Graphics/IntermediateRendererManager.h"

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Camera/IntermediateRenderer.h"
#include "Runtime/Utilities/RegisterRuntimeInitializeAndCleanup.h"

namespace
{
IntermediateRendererManager* s_Manager = nullptr;

void CreateManager(void*)
{
    if (s_Manager == nullptr)
        s_Manager = SEDGE_NEW(IntermediateRendererManager, kMemRenderer)(kMemRenderer);
}

void DestroyManager(void*)
{
    if (s_Manager != nullptr)
        SEDGE_DELETE(s_Manager, kMemRenderer);
    s_Manager = nullptr;
}
RegisterRuntimeInitializeAndCleanup s_ManagerInitializer(&CreateManager, &DestroyManager, 0);
} // namespace

IntermediateRendererManager::IntermediateRendererManager(MemLabelId label) : m_Label(label) {}

IntermediateRendererManager::~IntermediateRendererManager()
{
    for (auto& entry : m_Lists)
    {
        IntermediateRenderers* list = entry.second;
        SEDGE_DELETE(list, m_Label);
    }
    m_Lists.clear();
}

IntermediateRenderers& IntermediateRendererManager::GetIntermediateRenderers(int32_t cameraInstanceID)
{
    auto it = m_Lists.find(cameraInstanceID);
    if (it != m_Lists.end())
        return *it->second;
    // Allocated with m_Label because the destructor and RemoveIntermediateRenderers free with that
    // label.
    IntermediateRenderers* list = SEDGE_NEW(IntermediateRenderers, m_Label)(kMemDynamicArray);
    m_Lists.insert(cameraInstanceID, list);
    return *list;
}

void IntermediateRendererManager::ClearIntermediateRenderers(int32_t cameraInstanceID, size_t first)
{
    auto it = m_Lists.find(cameraInstanceID);
    if (it != m_Lists.end())
        it->second->Clear(first);
}

void IntermediateRendererManager::ClearAll()
{
    for (auto& entry : m_Lists)
        entry.second->Clear(0);
}

void IntermediateRendererManager::RemoveIntermediateRenderers(int32_t cameraInstanceID)
{
    auto it = m_Lists.find(cameraInstanceID);
    if (it == m_Lists.end())
        return;
    // The pointer is taken before the erase, which invalidates the iterator.
    IntermediateRenderers* list = it->second;
    m_Lists.erase(cameraInstanceID);
    SEDGE_DELETE(list, m_Label);
}

// Valid only between CreateManager and DestroyManager, as the pointer is not checked. Code that
// may run outside that span should use the pointer form below and test for null.
IntermediateRendererManager& GetIntermediateRendererManager() { return *s_Manager; }

IntermediateRendererManager* GetIntermediateRendererManagerPtr() { return s_Manager; }

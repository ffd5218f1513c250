/*
 * Owns the one sorting group manager and hooks its update into the player loop. Start-up creates
 * the manager and puts its update function into the loop's table; shutdown undoes both. A renderer
 * that carries a group ID reports it through UpdateRendererSortingGroup, which moves that group to
 * the front of the dirty list. The next update refreshes the dirty groups, then rebuilds the
 * records that CopySortingData hands out.
 */
#include "Runtime/2D/Sorting/SortingGroupManager.h"

#include <algorithm>
#include <cstring>

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Graphics/BaseRenderer.h"
#include "Runtime/Modules/PlayerLoopSystemTypes.h"
#include "Runtime/Utilities/RegisterRuntimeInitializeAndCleanup.h"

namespace
{
SortingGroupManager* s_Manager = nullptr;

PlayerLoopUpdateFunction* SortingGroupsUpdateCell()
{
    // The entry is found by name, so callers must cope with null when the table has none.
    for (int i = 0; i < kPlayerLoopSystemCount; ++i)
        if (std::strcmp(GetPlayerLoopSystemClassName(i), "PostLateUpdate/SortingGroupsUpdate") == 0)
            return &GetPlayerLoopSystemTable().updateFunctions[i];
    return nullptr;
}

void UpdateSortingGroups()
{
    if (s_Manager != nullptr)
        s_Manager->Update();
}

void InitializeSortingGroupManager(void*)
{
    s_Manager = SEDGE_NEW_ALIGNED(SortingGroupManager, kMemManager, 16)();
    if (PlayerLoopUpdateFunction* cell = SortingGroupsUpdateCell())
        *cell = &UpdateSortingGroups;
}

void CleanupSortingGroupManager(void*)
{
    // The entry is cleared only while it still holds this function, so one installed later by
    // other code survives.
    if (PlayerLoopUpdateFunction* cell = SortingGroupsUpdateCell())
        if (*cell == &UpdateSortingGroups)
            *cell = nullptr;
    SEDGE_DELETE(s_Manager, kMemManager);
    s_Manager = nullptr;
}

RegisterRuntimeInitializeAndCleanup s_SortingGroupManagerInit(InitializeSortingGroupManager, CleanupSortingGroupManager);
} // namespace

SortingGroupManager* GetSortingGroupManager() { return s_Manager; }

void SortingGroupManager::CopySortingData(dynamic_array<SortingGroupRecord>& out) const
{
    out.assign(m_SortingData.begin(), m_SortingData.end());
}

void SortingGroupManager::MarkDirty(uint32_t groupID)
{
    if (groupID >= m_Groups.size())
        return;
    SortingGroupBase* group = m_Groups[groupID];
    // Erasing before inserting keeps a group in the list once, the latest mark first: marking B in
    // {A, B} gives {B, A}.
    m_DirtyGroups.erase(std::remove(m_DirtyGroups.begin(), m_DirtyGroups.end(), group), m_DirtyGroups.end());
    m_DirtyGroups.insert(m_DirtyGroups.begin(), group);
}

void SortingGroupManager::Update()
{
    if (m_Groups.empty())
        return;
    // Refreshing comes first, so the records built below see whatever it changed.
    for (SortingGroupBase* group : m_DirtyGroups)
        group->RefreshMembers();
    m_DirtyGroups.clear();
    m_SortingData.resize_initialized(m_Groups.size());
    for (size_t i = 0; i < m_Groups.size(); ++i)
        if (m_Groups[i]->GetOwnGroupID() == kNoSortingGroup)
            m_SortingData[i] = {m_Groups[i]->GetWorldPosition(), Vector3f(1, 1, 1), m_Groups[i]->GetSortingKey()};
}

SortingGroupBase* FindSortingGroupInParents(Renderer&)
{
    // No sorting-group component class exists: no renderer is ever inside a group.
    return nullptr;
}

void ResetRendererSortingGroups(BaseRenderer& renderer)
{
    for (int slot = 0; slot < renderer.GetSortingGroupSlotCount(); ++slot)
        renderer.SetSortingGroupID(kNoSortingGroup, slot);
}

void UpdateRendererSortingGroup(BaseRenderer& renderer)
{
    // Slot 0 alone decides whether the renderer counts as grouped; a reset clears every slot.
    const uint32_t id = renderer.GetSortingGroupID(0);
    if (id == kNoSortingGroup)
    {
        // Without a group in the parents the renderer keeps (and is reset to) none.
        ResetRendererSortingGroups(renderer);
        return;
    }
    if (s_Manager != nullptr)
        s_Manager->MarkDirty(id);
}

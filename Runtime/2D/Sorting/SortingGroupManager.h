#pragma once
// The registry through which renderers sort as members of sorting groups: the
// groups (a group's ID is its index), one sorting record per root group copied
// by the culling every frame, and the groups whose membership must be refreshed.
// No sorting-group component exists in this program, so the list stays empty and
// every renderer keeps the value that means no group.
#include <cstdint>

#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Math/Vector3.h"

class BaseRenderer;
class Renderer;

enum : uint32_t { kNoSortingGroup = 0xFFFFF };

// (layer + 0x8000) in the high half, (order + 0x8000) in the low half.
inline uint32_t ComputeSortingKey(int16_t layerValue, int16_t order)
{
    return uint32_t(int32_t(layerValue)) * 0x10000u + uint32_t(int32_t(order)) - 0x7FFF8000u;
}

struct SortingGroupRecord
{
    Vector3f position;
    Vector3f scale;
    uint32_t sortingKey;
};

// A sorting group as the manager sees it; the component that would implement it
// is not part of this program.
class SortingGroupBase
{
public:
    virtual ~SortingGroupBase() {}
    virtual void RefreshMembers() = 0;
    virtual uint32_t GetOwnGroupID() const = 0; // the group this one lies in
    virtual Vector3f GetWorldPosition() const = 0;
    virtual uint32_t GetSortingKey() const = 0;
};

class SortingGroupManager
{
public:
    SortingGroupManager() : m_Groups(kMemDynamicArray), m_SortingData(kMemDynamicArray) {}
    void CopySortingData(dynamic_array<SortingGroupRecord>& out) const;
    void Update();
    size_t GetGroupCount() const { return m_Groups.size(); }
    void MarkDirty(uint32_t groupID);

private:
    dynamic_array<SortingGroupBase*> m_Groups;
    dynamic_array<SortingGroupRecord> m_SortingData;
    dynamic_array<SortingGroupBase*> m_DirtyGroups{kMemDynamicArray};
};

// Null before start-up and after shutdown.
SortingGroupManager* GetSortingGroupManager();
void UpdateRendererSortingGroup(BaseRenderer& renderer);
void ResetRendererSortingGroups(BaseRenderer& renderer);
SortingGroupBase* FindSortingGroupInParents(Renderer& renderer);

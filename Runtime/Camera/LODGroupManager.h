#pragma once
// The global LOD group manager: one record per LOD group (entry 0 a dummy) and
// the values the active quality level writes, the LOD bias and the maximum LOD
// level. Made at start-up, destroyed at shutdown. Main thread.
#include <cstdint>

#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Math/Vector3.h"

class LODGroup;

struct LODGroupRecord
{
    enum { kMaxLevels = 8 };
    Vector3f worldReferencePoint = Vector3f(0.0f, 0.0f, 0.0f);
    float worldSize = 0.0f;
    float maxDistance = 0.0f;
    int32_t levelCount = 0;
    float switchDistances[kMaxLevels] = {};
    uint32_t fadeData[kMaxLevels] = {};
    LODGroup* group = nullptr;
    uint8_t forcedMask = 0;
};

class LODGroupManager
{
public:
    LODGroupManager();

    float GetLODBias() const { return m_LODBias; }
    void SetLODBias(float bias) { m_LODBias = bias; }
    int32_t GetMaximumLODLevel() const { return m_MaximumLODLevel; }
    void SetMaximumLODLevel(int32_t level) { m_MaximumLODLevel = level; }
    float GetCrossFadeAnimationDuration() const { return m_CrossFadeAnimationDuration; }
    size_t GetGroupRecordCount() const { return m_GroupRecords.size(); }

private:
    dynamic_array<LODGroupRecord> m_GroupRecords;
    float m_LODBias;
    int32_t m_MaximumLODLevel;
    float m_CrossFadeAnimationDuration;
};

// Null before start-up and after shutdown.
LODGroupManager* GetLODGroupManager();
// Makes and removes the global manager (start-up and shutdown call them).
void CreateLODGroupManager();
void DestroyLODGroupManager();

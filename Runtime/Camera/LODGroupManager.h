#pragma once
// The global LOD group manager: one record per LOD group (entry 0 a dummy) and
// the values the active quality level writes, the LOD bias and the maximum LOD
// level. Made at start-up, destroyed at shutdown. Main thread.
#include <cstdint>

#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Allocator/MemoryLabels.h"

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

// What a group's record is computed from (this program has no LOD group
// component: groups are described in code).
struct LODGroupDescription
{
    struct Level
    {
        float screenRelativeHeight = 0.0f;
        float fadeTransitionWidth = 0.0f;
        int32_t rendererCount = 0;
    };
    int32_t instanceID = 0;
    int32_t fadeMode = 0;  // 0 none, 1 cross-fade, 2 position fade before the first fading level
    bool animateCrossFading = false;
    int32_t levelCount = 0;
    Level levels[LODGroupRecord::kMaxLevels];
};

// A camera's selection: one active mask and one fade per group.
struct CameraLODCache
{
    int32_t cameraInstanceID = 0;
    double lastTime = 0.0;
    dynamic_array<uint8_t> masks{kMemRenderer};
    dynamic_array<float> fades{kMemRenderer};
};

struct CameraLODParameters
{
    bool orthographic = false;
    Vector3f position = Vector3f(0.0f, 0.0f, 0.0f);
    float fieldOfView = 60.0f;
    float orthographicSize = 5.0f;
};

class LODGroupManager
{
public:
    LODGroupManager();
    ~LODGroupManager();

    // Appends a record (index returned) and grows every camera cache with mask 0, fade 0.
    int32_t AddGroupRecord();
    // Swap-removes a record (the last record takes its index, returned, or -1) and the caches' entries.
    int32_t RemoveGroupRecord(int32_t index);
    LODGroupRecord& GetGroupRecord(int32_t index) { return m_GroupRecords[size_t(index)]; }
    // Rewrites the record from the group (switch distances, fade data). Posts
    // "Cross-fading from LOD%d to Culled is disabled." for a fading level 7 that holds renderers.
    void UpdateGroupRecord(int32_t index, const LODGroupDescription& group, const Vector3f& worldReferencePoint,
        float worldSize);
    // The camera's masks and fades, recomputed unless the last computation is within 1 ms of `now`.
    const CameraLODCache& CalculateLODMasks(int32_t cameraInstanceID, const CameraLODParameters& camera, float deltaTime,
        double now);
    // Drops caches older than the cross-fade animation duration.
    void ExpireCameraCaches(double now);
    void RemoveCamera(int32_t cameraInstanceID);
    size_t GetCameraCacheCount() const { return m_CameraCaches.size(); }

    float GetLODBias() const { return m_LODBias; }
    void SetLODBias(float bias) { m_LODBias = bias; }
    int32_t GetMaximumLODLevel() const { return m_MaximumLODLevel; }
    void SetMaximumLODLevel(int32_t level) { m_MaximumLODLevel = level; }
    float GetCrossFadeAnimationDuration() const { return m_CrossFadeAnimationDuration; }
    size_t GetGroupRecordCount() const { return m_GroupRecords.size(); }

private:
    void ComputeMasks(CameraLODCache& cache, const CameraLODParameters& camera, float deltaTime);
    dynamic_array<LODGroupRecord> m_GroupRecords;
    dynamic_array<CameraLODCache*> m_CameraCaches{kMemRenderer};
    float m_LODBias;
    int32_t m_MaximumLODLevel;
    float m_CrossFadeAnimationDuration;
};

// Null before start-up and after shutdown.
LODGroupManager* GetLODGroupManager();
// Makes and removes the global manager (start-up and shutdown call them).
void CreateLODGroupManager();
void DestroyLODGroupManager();

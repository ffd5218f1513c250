#pragma once
// The global LOD group manager: one record per LOD group (entry 0 a dummy) and
// the values the active quality level writes, the LOD bias and the maximum LOD
// level; per camera, the active level masks and fades culling reads. Made at
// start-up, destroyed at shutdown. Main thread.
#include <cstdint>

#include "Runtime/Camera/CullingParameters.h"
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
    // 0 no fade; a positive float: the width of the distance cross-fade band at
    // the far end of the level; the patterns below.
    uint32_t fadeData[kMaxLevels] = {};
    LODGroup* group = nullptr;
    uint8_t forcedMask = 0;
};

enum : uint32_t
{
    kLODFadeByPosition = 0x80000000u,       // fade by position inside the level
    kLODFadeAnimatedFirst = 0x80000001u,    // animated cross-fade, first fading level
    kLODFadeAnimatedLater = 0x80000003u,    // animated cross-fade, a later fading level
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

// One camera's selection: a level mask and a fade per group.
struct CameraLODCache
{
    int32_t cameraInstanceID = 0;
    double lastComputation = 0.0;
    dynamic_array<uint8_t> masks;
    dynamic_array<float> fades;
};

class LODGroupManager
{
public:
    LODGroupManager();
    ~LODGroupManager();
    LODGroupManager(const LODGroupManager&) = delete;
    LODGroupManager& operator=(const LODGroupManager&) = delete;

    float GetLODBias() const { return m_LODBias; }
    void SetLODBias(float bias) { m_LODBias = bias; }
    int32_t GetMaximumLODLevel() const { return m_MaximumLODLevel; }
    void SetMaximumLODLevel(int32_t level) { m_MaximumLODLevel = level; }
    float GetCrossFadeAnimationDuration() const { return m_CrossFadeAnimationDuration; }
    void SetCrossFadeAnimationDuration(float seconds) { m_CrossFadeAnimationDuration = seconds; }
    size_t GetGroupRecordCount() const { return m_GroupRecords.size(); }
    const LODGroupRecord& GetGroupRecord(size_t index) const { return m_GroupRecords[index]; }

    // Appends a group's record; every camera's selection grows by mask 0, fade 0.
    // Returns the group index (from 1 on).
    int32_t AddGroupRecord(const LODGroupRecord& record);
    // The last group takes the removed one's index (in the records and in every
    // camera's selection); returns the index it had, or -1 when nothing moved.
    int32_t RemoveGroupRecord(int32_t groupIndex);
    void SetForcedMask(int32_t groupIndex, uint8_t mask);
    // Rewrites the record from the group (switch distances, fade data). Posts
    // "Cross-fading from LOD%d to Culled is disabled." for a fading level 7 that holds renderers.
    void UpdateGroupRecord(int32_t groupIndex, const LODGroupDescription& group, const Vector3f& worldReferencePoint,
        float worldSize);

    // The camera's masks and fades for every group (entry 0 stays 0), made on
    // first use and recomputed unless the last computation is within a millisecond.
    LODDataArray CalculateLODMasks(int32_t cameraInstanceID, const LODParameters& camera, float deltaTime);
    // Forgets cameras that have not selected within the cross-fade animation duration.
    void ExpireCameraCaches();
    void RemoveCamera(int32_t cameraInstanceID);
    size_t GetCameraCacheCount() const { return m_CameraCaches.size(); }

private:
    void SelectLevels(CameraLODCache& cache, const LODParameters& camera, float deltaTime) const;
    void DestroyCache(size_t index);

    dynamic_array<LODGroupRecord> m_GroupRecords;
    dynamic_array<CameraLODCache*> m_CameraCaches;
    float m_LODBias;
    int32_t m_MaximumLODLevel;
    float m_CrossFadeAnimationDuration;
};

// Null before start-up and after shutdown.
LODGroupManager* GetLODGroupManager();
// How many LOD group managers a camera gathers records from (the global one is entry 0).
uint32_t GetLODGroupManagerCount();
// Makes and removes the global manager (start-up and shutdown call them).
void CreateLODGroupManager();
void DestroyLODGroupManager();

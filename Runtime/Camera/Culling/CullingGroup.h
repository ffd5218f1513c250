#pragma once
// Culling groups: scripts hand the engine bounding spheres and learn, per
// sphere, whether a camera sees it and in which distance band it lies. Every
// camera cull updates all live groups in one parallel job against that
// camera's planes, then sends the groups targeted at it the spheres whose state
// changed. Groups are created, changed and destroyed on the main thread only; a
// group whose script object is collected without Dispose is handed to the main
// thread and destroyed there before the next culling job is built.
#include <cstdint>

#include "Runtime/Camera/CullingParameters.h"
#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Jobs/JobQueue.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Threads/Mutex.h"

struct BoundingSphere
{
    float x, y, z, radius;
};

// What "SendEvents" receives per changed sphere.
struct CullingGroupEvent
{
    int32_t index;
    uint8_t previousState;
    uint8_t currentState;
    uint8_t padding[2];
};
static_assert(sizeof(CullingGroupEvent) == 8, "the script side reads 8-byte records");

enum : uint8_t
{
    kCullingGroupVisible = 0x80,
    kCullingGroupBandMask = 0x7F,
};

class CullingGroup;
// Delivers a group's events to its script object ("SendEvents" of the script
// class "CullingGroup"); installed by the script binding.
typedef void (*CullingGroupSendEventsFunction)(CullingGroup& group, const CullingGroupEvent* events, int32_t count);
void SetCullingGroupSendEventsFunction(CullingGroupSendEventsFunction function);

class CullingGroup
{
public:
    enum { kMaxBoundingDistances = 127 };  // a band must stay below the visible bit

    // Registers with the manager.
    CullingGroup();
    // Unregisters (the last group takes this one's slot) and releases the handles.
    ~CullingGroup();
    CullingGroup(const CullingGroup&) = delete;
    CullingGroup& operator=(const CullingGroup&) = delete;

    // The spheres stay owned by the caller (its second managed handle keeps them alive).
    void SetBoundingSpheres(const BoundingSphere* spheres, int32_t count);
    // The number of spheres in use; the state arrays follow, new states 0.
    void SetBoundingSphereCount(int32_t count);
    // Distances in world units, stored squared; more than 127 are refused with an error.
    bool SetBoundingDistances(const float* distances, int32_t count);
    void SetReferencePoint(const Vector3f& point) { m_ReferencePoint = Vector4f(point, 1.0f); }
    void SetReferenceTransform(int32_t transformInstanceID) { m_ReferenceTransform = transformInstanceID; }
    void SetTargetCamera(int32_t cameraInstanceID) { m_TargetCamera = cameraInstanceID; }
    void SetKeepBeyondLastBand(bool keep) { m_KeepBeyondLastBand = keep ? 1 : 0; }
    void SetScriptHandles(uint32_t handle, uint32_t spheresHandle);

    int32_t GetTargetCamera() const { return m_TargetCamera; }
    int32_t GetIndex() const { return m_Index; }
    int32_t GetSphereCount() const { return m_SphereCount; }
    const BoundingSphere* GetSpheres() const { return m_Spheres; }
    uint8_t GetState(int32_t sphere) const { return m_States[size_t(sphere)]; }
    uint8_t GetPreviousState(int32_t sphere) const { return m_PreviousStates[size_t(sphere)]; }
    uint8_t* GetStates() { return m_States.data(); }
    const Vector4f* GetBoundingDistances() const { return m_Distances.data(); }
    uint64_t GetBoundingDistanceCount() const { return uint64_t(m_Distances.size()); }
    bool KeepsBeyondLastBand() const { return m_KeepBeyondLastBand != 0; }
    // The reference transform's world position when it resolves, else the point.
    Vector4f GetReferencePoint() const;
    bool IsPendingDestruction() const { return m_PendingDestruction != 0; }

    void SendVisibleChanges();
    void SendOtherChanges();

    // The script object was finalised without Dispose (possibly on the collector's
    // thread): logs the error and leaves the destruction to the main thread.
    static void DestroyAfterFinalize(CullingGroup* group);

private:
    friend class CullingGroupManager;
    void SendChanges(bool visibleOnly);

    int32_t m_Index = -1;
    int32_t m_TargetCamera = 0;
    const BoundingSphere* m_Spheres = nullptr;
    int32_t m_SphereCount = 0;
    dynamic_array<uint8_t> m_States;
    dynamic_array<uint8_t> m_PreviousStates;
    Vector4f m_ReferencePoint;
    int32_t m_ReferenceTransform = 0;
    dynamic_array<Vector4f> m_Distances;
    uint8_t m_KeepBeyondLastBand = 0;
    uint8_t m_PendingDestruction = 0;
    uint32_t m_ScriptHandle = 0;
    uint32_t m_SpheresHandle = 0;
};

class CullingGroupManager
{
public:
    CullingGroupManager();
    ~CullingGroupManager();

    void Add(CullingGroup* group);
    void Remove(CullingGroup* group);
    size_t GetGroupCount() const { return m_Groups.size(); }
    CullingGroup* GetGroup(size_t i) const { return m_Groups[i]; }

    // One job updates every group against the viewer's planes; then the groups
    // targeted at this camera get their events. Main thread.
    void CullAndSendEvents(const SceneCullingParameters& params, int32_t cameraInstanceID, const JobFence& dependency);
    // Groups handed over by finalisers, destroyed now (main thread, no job running).
    void DestroyPendingGroups();
    void QueueForDestruction(CullingGroup* group);

private:
    dynamic_array<CullingGroup*> m_Groups;
    Mutex m_PendingMutex;
    dynamic_array<CullingGroup*> m_PendingDestruction;
};

// Builds the job data and schedules the group job; an empty fence when there is nothing to do.
void ScheduleCullingGroupJob(JobFence& fence, const SceneCullingParameters& params, int32_t cameraInstanceID,
    CullingGroupManager& manager, const JobFence& dependency);

CullingGroupManager* GetCullingGroupManagerPtr();
void CreateCullingGroupManager();
void DestroyCullingGroupManager();

#pragma once
// The GI kit's update manager: it keeps the systems and the lighting input,
// takes commands from the engine in a queue and runs them, and the solver
// frames, in order. The plain manager runs everything on the caller's thread
// during Update; the multithreaded one runs it on an update thread of its own,
// started by the first Update, which spreads each solver phase over the
// thread group of its properties.
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "Platform/Enlighten/CpuSystem.h"
#include "Platform/Enlighten/EnlightenTasks.h"
#include "Platform/Enlighten/ProbeSet.h"

namespace Enlighten
{
class CpuUpdateManager;

struct UpdateManagerProperties
{
    // Owned by the manager once given (released with it); null: one thread.
    IThreadGroup* m_ThreadGroup = nullptr;
    // Asked after every work item of a phase; not owned; may be null.
    ITaskLimiter* m_Limiter = nullptr;
    int32_t m_InputLightingPrecisionHint = 0;
    int32_t m_IrradianceOutputFormat = kIrradianceOutputRGB9E5;
};

class Command
{
public:
    virtual ~Command() = default;
    virtual void Execute(CpuUpdateManager& manager) = 0;
};

// Calls a manager operation with a parameter on the manager's worker.
template<class Parameter>
class WorkerFunctionParameterCommand : public Command
{
public:
    typedef void (CpuUpdateManager::*Function)(const Parameter&);
    WorkerFunctionParameterCommand(Function function, const Parameter& parameter)
        : m_Function(function), m_Parameter(parameter)
    {
    }
    void Execute(CpuUpdateManager& manager) override { (manager.*m_Function)(m_Parameter); }

private:
    Function m_Function;
    Parameter m_Parameter;
};

struct CopyInputLightingBufferInfo
{
    Geo::GeoGuid systemId;
    // Receives a copy (RGB per cluster) from GeoAlloc, freed with GeoFree; null
    // when the system is not there.
    float** buffer = nullptr;
    int32_t* clusterCount = nullptr;
};

enum class SystemState
{
    kAbsent,
    kPending,  // added, the command has not run yet
    kRegistered,
    kFailed,  // its data was refused; it was not kept
};

class CpuUpdateManager
{
public:
    explicit CpuUpdateManager(const UpdateManagerProperties& properties);
    virtual void Release();
    virtual ~CpuUpdateManager();
    // Once a frame from the engine: runs the queued commands and one solver
    // frame (a bounce of every system), here or on the update thread.
    virtual void Update();
    // The system factory, called on the worker for every added system.
    virtual CpuSystem* CreateSystem(const SystemDesc& desc);

    // Commands: they run in order on the worker, before the next frame.
    void EnqueueCommand(std::unique_ptr<Command> command);
    void AddSystem(const SystemDesc& desc);
    void RemoveSystem(const Geo::GeoGuid& id);
    void SetAlbedo(const Geo::GeoGuid& id, std::vector<float> rgba);
    void SetEmission(const Geo::GeoGuid& id, std::vector<float> rgba);
    // Replaces every light, those given by identifier too.
    void SetLights(std::vector<InputLight> lights);
    // A light by identifier: added, or replaced when the identifier is known.
    void UpdateLight(const Geo::GeoGuid& id, const InputLight& light);
    void RemoveLight(const Geo::GeoGuid& id);
    // The sky of every system and probe set that names no environment.
    void SetEnvironment(const float rgb[3]);
    // An environment by identifier, a sky of six faces of resolution x
    // resolution RGBA texels (copied): the solver takes its mean radiance for
    // the systems and probe sets that name it. Removing it leaves them a black sky.
    void UpdateEnvironment(const Geo::GeoGuid& id, int32_t resolution, const float* texels);
    void RemoveEnvironment(const Geo::GeoGuid& id);
    // The environment a system or probe set takes its sky from (black while
    // there is none by that identifier).
    void SetEnvironmentId(const Geo::GeoGuid& id, const Geo::GeoGuid& environment);
    void SetSolverProperties(float indirectOutputScale, float bounceScale);
    void SetForcedUpdateCount(const Geo::GeoGuid& id, int32_t count);
    // Every system present when the command runs: the count (-1: no limit, the
    // system solves while it has not converged), or at least one more solve.
    void SetAllUpdateCounts(int32_t count);
    void MarkAllForUpdate();
    // A probe set whose data is refused is not kept (its state says so).
    void AddProbeSet(const ProbeSetDesc& desc);
    void RemoveProbeSet(const Geo::GeoGuid& id);
    // A texture the system does not take is released.
    void SetOutputTexture(const Geo::GeoGuid& id, int32_t index, IGpuTexture* texture);
    // Waits until every command and frame asked for so far has run.
    void FlushAndWait();

    // Worker operation behind the copy command.
    void CopyInputLightingBuffer(const CopyInputLightingBufferInfo& info);

    bool RunsOnOwnThread() const { return m_Threaded; }
    bool IsUpdateThreadRunning() const;
    SystemState GetSystemState(const Geo::GeoGuid& id) const;
    // The registered system, or null. It stays valid until a later remove runs.
    CpuSystem* FindSystem(const Geo::GeoGuid& id) const;
    CpuProbeSet* FindProbeSet(const Geo::GeoGuid& id) const;
    SystemState GetProbeSetState(const Geo::GeoGuid& id) const;
    uint64_t GetSolvedFrameCount() const;
    // A frame was asked for and has not started: the manager takes no second.
    bool IsFramePending() const;
    // The identifiers of the lights the solver holds (update thread's view after a flush).
    std::vector<Geo::GeoGuid> GetLightIds() const;
    // A copy of the lighting the solver holds (after a flush).
    LightingInput GetLighting() const;
    // The sky a system or probe set takes (after a flush).
    std::array<float, 3> GetSkyOf(const Geo::GeoGuid& id) const;
    IThreadGroup* GetThreadGroup() const { return m_ThreadGroup; }
    const UpdateManagerProperties& GetProperties() const { return m_Properties; }

protected:
    // Multithreaded managers run commands and frames on their update thread.
    void SetThreaded() { m_Threaded = true; }
    // Ends the update thread and releases the systems; the destructor of the
    // most derived class calls it, while its own factory and hooks still work.
    void Shutdown();

private:
    void Enqueue(std::unique_ptr<Command> command);
    void RunCommands();
    void RunFrame();
    void UpdateThreadMain();
    void StartThreadGroup();

    UpdateManagerProperties m_Properties;
    IThreadGroup* m_ThreadGroup = nullptr;
    bool m_Threaded = false;
    bool m_GroupStarted = false;
    bool m_ShutDown = false;

    mutable std::mutex m_QueueMutex;
    std::condition_variable m_QueueChanged;
    std::deque<std::unique_ptr<Command>> m_Queue;
    uint64_t m_Queued = 0;
    // Counts commands, frame requests and the quit, for the update thread's look.
    std::atomic<uint64_t> m_Posts {0};
    uint64_t m_Executed = 0;
    // Counts the update thread's finished batches and frames, for FlushAndWait's look.
    std::atomic<uint64_t> m_Finished {0};
    bool m_FrameRequested = false;
    bool m_FrameRunning = false;
    bool m_Quit = false;
    uint64_t m_SolvedFrames = 0;
    std::thread m_UpdateThread;

    mutable std::mutex m_SystemsMutex;
    std::unordered_map<Geo::GeoGuid, CpuSystem*, Geo::GeoGuidHasher> m_Systems;
    std::unordered_map<Geo::GeoGuid, SystemState, Geo::GeoGuidHasher> m_States;
    std::unordered_map<Geo::GeoGuid, CpuProbeSet*, Geo::GeoGuidHasher> m_ProbeSets;
    std::unordered_map<Geo::GeoGuid, SystemState, Geo::GeoGuidHasher> m_ProbeSetStates;

    void RebuildLights();
    void MarkAllChanged();

    LightingInput m_Lighting;
    std::unordered_map<Geo::GeoGuid, std::array<float, 3>, Geo::GeoGuidHasher> m_Environments;
    std::unordered_map<Geo::GeoGuid, Geo::GeoGuid, Geo::GeoGuidHasher> m_EnvironmentOf;
    // With the systems' lock held: the sky of a system or probe set.
    std::array<float, 3> EnvironmentOf(const Geo::GeoGuid& id) const;
    std::vector<std::pair<Geo::GeoGuid, InputLight>> m_KeyedLights;
    std::vector<InputLight> m_PlainLights;
    TaskWorker m_Worker;
    std::vector<TaskProcessor> m_Processors;
};

class MultithreadCpuUpdateManager : public CpuUpdateManager
{
public:
    explicit MultithreadCpuUpdateManager(const UpdateManagerProperties& properties);
    ~MultithreadCpuUpdateManager() override;
    void Release() override;
};
}

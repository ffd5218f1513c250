/*
 * Turns engine calls into queued commands and runs them, then a solver frame, on one worker: the
 * caller's thread in the plain manager, an update thread in the multithreaded one. Setters capture
 * their arguments by value and enqueue a lambda; the worker drains the queue before it starts a
 * frame, so a frame sees the changes queued ahead of it. RunFrame snapshots systems, lights and
 * skies, then spreads the solve over the thread group in two phases. One mutex guards the queue
 * and its counters, the other the system, probe set and lighting maps; the code here never holds
 * both at once. Systems are destroyed on the worker, which is why a frame may use their pointers
 * without the lock.
 */
#include "Platform/Enlighten/UpdateManager.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Platform/Enlighten/GeoStream.h"

namespace Enlighten
{
namespace
{
// Small enough that one large system feeds every worker of a phase.
constexpr int32_t kClustersPerItem = 256;

// Wraps a callable as a queued command. It runs later and usually on another thread, so the
// callable must own what it captures; a reference to a caller's local would dangle.
template<class F>
class LambdaCommand : public Command
{
public:
    explicit LambdaCommand(F function) : m_Function(std::move(function)) {}
    void Execute(CpuUpdateManager& manager) override { m_Function(manager); }

private:
    F m_Function;
};

// Deduces the lambda's type, which cannot be written out, so that call sites can pass a bare
// lambda.
template<class F>
std::unique_ptr<Command> MakeCommand(F function)
{
    return std::make_unique<LambdaCommand<F>>(std::move(function));
}
}

CpuUpdateManager::CpuUpdateManager(const UpdateManagerProperties& properties) : m_Properties(properties)
{
    // The manager ends up with a group in either case, and the choice is written back so that
    // GetProperties reports the group in use rather than the null it was given.
    m_ThreadGroup = properties.m_ThreadGroup != nullptr ? properties.m_ThreadGroup : DefaultThreadGroup::Create();
    m_Properties.m_ThreadGroup = m_ThreadGroup;
}

CpuUpdateManager::~CpuUpdateManager()
{
    Shutdown();
    if (m_ThreadGroup != nullptr)
        m_ThreadGroup->Release();
}

void CpuUpdateManager::Release()
{
    Geo::GeoDelete(this, __FILE__, __LINE__, "CpuUpdateManager");
}

// Runs its body once: the derived destructor calls it first and the base destructor calls it
// again. Commands still queued are destroyed without being run.
void CpuUpdateManager::Shutdown()
{
    if (m_ShutDown)
        return;
    m_ShutDown = true;
    if (m_UpdateThread.joinable())
    {
        {
            // The flag is set under the mutex so the update thread cannot test its condition, miss
            // the change and then sleep. Raising m_Posts ends its lock-free look as well.
            std::lock_guard<std::mutex> lock(m_QueueMutex);
            m_Quit = true;
            m_Posts.fetch_add(1, std::memory_order_release);
        }
        m_QueueChanged.notify_all();
        m_UpdateThread.join();
    }
    else
    {
        {
            // No update thread was ever started, so this thread owns the queue and, in the plain
            // manager, the thread group. In the other branch the update thread stops the group
            // itself before the join returns.
            std::lock_guard<std::mutex> lock(m_QueueMutex);
            m_Queue.clear();
        }
        if (m_GroupStarted)
            m_ThreadGroup->StopThreads();
    }
    // Reached only after the join, when no frame or command can still be using these objects.
    std::lock_guard<std::mutex> lock(m_SystemsMutex);
    for (auto& entry : m_Systems)
        entry.second->Release();
    m_Systems.clear();
    m_States.clear();
    for (auto& entry : m_ProbeSets)
        Geo::GeoDelete(entry.second, __FILE__, __LINE__, "CpuProbeSet");
    m_ProbeSets.clear();
    m_ProbeSetStates.clear();
}

CpuSystem* CpuUpdateManager::CreateSystem(const SystemDesc&)
{
    return Geo::GeoNew<CpuSystem>(__FILE__, __LINE__, "CpuSystem", m_Properties.m_InputLightingPrecisionHint);
}

// The plain manager does all the work before returning. The threaded one only posts a request, and
// a request is a flag, not a count: three calls during one running frame lead to one further
// frame.
void CpuUpdateManager::Update()
{
    if (!m_Threaded)
    {
        StartThreadGroup();
        RunCommands();
        RunFrame();
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_QueueMutex);
        m_FrameRequested = true;
        m_Posts.fetch_add(1, std::memory_order_release);
    }
    // The thread starts after the request has been posted, so its first check already finds work,
    // including commands queued before any Update.
    if (!m_UpdateThread.joinable())
        m_UpdateThread = std::thread([this] { UpdateThreadMain(); });
    m_QueueChanged.notify_all();
}

// Starts the workers on first need, on the thread that will hand them work. The flag keeps later
// plain Updates from starting them again.
void CpuUpdateManager::StartThreadGroup()
{
    if (!m_GroupStarted)
    {
        m_GroupStarted = true;
        m_ThreadGroup->StartThreads();
    }
}

// The worker loop holds the queue lock except while it looks, sleeps, runs commands or solves.
// Quit is tested first, then commands, then a frame request.
void CpuUpdateManager::UpdateThreadMain()
{
    StartThreadGroup();
    std::unique_lock<std::mutex> lock(m_QueueMutex);
    auto ready = [this] { return m_Quit || !m_Queue.empty() || m_FrameRequested; };
    for (;;)
    {
        // m_Posts is raised only under this lock, so the value read here belongs to the state just
        // found empty, and a post made after the unlock is bound to differ from it.
        if (!ready())
        {
            // The frame's request comes soon after its commands, and a busy
            // solve's next frame soon after the last: look before sleeping.
            const uint64_t seen = m_Posts.load(std::memory_order_relaxed);
            lock.unlock();
            LookFor([this, seen] { return m_Posts.load(std::memory_order_acquire) != seen; });
            lock.lock();
        }
        // Returns at once when the look found work. If the look gave up, this sleeps, and the
        // predicate also covers spurious wake-ups.
        m_QueueChanged.wait(lock, ready);
        if (m_Quit)
            break;
        if (!m_Queue.empty())
        {
            // Swapping the queue out lets commands run unlocked, so callers can go on posting and
            // a command may itself enqueue more.
            std::deque<std::unique_ptr<Command>> batch;
            batch.swap(m_Queue);
            lock.unlock();
            for (auto& command : batch)
                command->Execute(*this);
            lock.lock();
            // Counted after the commands have run, not when they are taken, because FlushAndWait
            // treats this number as work done.
            m_Executed += batch.size();
            m_Finished.fetch_add(1, std::memory_order_release);
            m_QueueChanged.notify_all();
            // Back to the top rather than on to the frame: commands that arrived during the batch
            // also run before a requested frame starts.
            continue;
        }
        // Both flags change in one locked step. Were there a gap with both false, FlushAndWait
        // could return before the frame had run.
        m_FrameRequested = false;
        m_FrameRunning = true;
        lock.unlock();
        RunFrame();
        lock.lock();
        m_FrameRunning = false;
        m_Finished.fetch_add(1, std::memory_order_release);
        m_QueueChanged.notify_all();
    }
    // Reached on quit only; commands left over are dropped unexecuted, and waiters are woken to
    // look at the state again.
    m_Queue.clear();
    m_FrameRequested = false;
    m_Finished.fetch_add(1, std::memory_order_release);
    m_QueueChanged.notify_all();
    lock.unlock();
    m_ThreadGroup->StopThreads();
    m_GroupStarted = false;
}

// Drains the queue on the calling thread. It is used by the plain manager, and by a threaded one
// whose update thread has not started. Commands enqueued by a running command stay for the next
// drain.
void CpuUpdateManager::RunCommands()
{
    std::deque<std::unique_ptr<Command>> batch;
    {
        std::lock_guard<std::mutex> lock(m_QueueMutex);
        batch.swap(m_Queue);
    }
    for (auto& command : batch)
        command->Execute(*this);
    std::lock_guard<std::mutex> lock(m_QueueMutex);
    m_Executed += batch.size();
}

// Does not run anything itself. In the plain manager a queued command waits for the next Update,
// FlushAndWait or EnqueueCommand; in a threaded one without a thread yet, for the first Update or
// a flush.
void CpuUpdateManager::Enqueue(std::unique_ptr<Command> command)
{
    {
        std::lock_guard<std::mutex> lock(m_QueueMutex);
        m_Queue.push_back(std::move(command));
        ++m_Queued;
        m_Posts.fetch_add(1, std::memory_order_release);
    }
    if (m_UpdateThread.joinable())
        m_QueueChanged.notify_all();
}

void CpuUpdateManager::EnqueueCommand(std::unique_ptr<Command> command)
{
    if (command == nullptr)
        return;
    if (m_Threaded)
    {
        Enqueue(std::move(command));
        return;
    }
    // Without a thread of its own the worker is the caller: earlier commands first.
    RunCommands();
    // Run directly, this command enters neither m_Queued nor m_Executed, so the two counters stay
    // comparable.
    command->Execute(*this);
}

// Without an update thread this runs the queued commands here and solves no frame. Calling it from
// a command on the update thread would wait for itself, since that batch is counted only once it
// ends.
void CpuUpdateManager::FlushAndWait()
{
    if (!m_UpdateThread.joinable())
    {
        RunCommands();
        return;
    }
    std::unique_lock<std::mutex> lock(m_QueueMutex);
    // Only commands queued by now are waited for. With 12 queued and 9 executed it waits for the
    // count to reach 12; a 13th posted meanwhile does not extend the target, though a newly
    // requested frame does extend the wait.
    const uint64_t target = m_Queued;
    auto flushed = [&] { return m_Executed >= target && !m_FrameRunning && !m_FrameRequested; };
    // A solve's frame ends a short while after it is asked for: look for the
    // update thread's progress before sleeping, as its workers do, so that a
    // caller waiting on every frame costs no wake-up through the scheduler.
    while (!flushed())
    {
        // Read under the lock while the work is known to be unfinished, so any batch or frame
        // ending later changes it and ends the look.
        const uint64_t seen = m_Finished.load(std::memory_order_relaxed);
        lock.unlock();
        const bool moved = LookFor([this, seen] { return m_Finished.load(std::memory_order_acquire) != seen; });
        lock.lock();
        // The look gave up without seeing progress, so sleep on the condition variable below
        // instead of spinning on.
        if (!moved)
            break;
    }
    m_QueueChanged.wait(lock, flushed);
}

// The state becomes pending on the caller's thread, before the command runs, so GetSystemState
// answers at once. A failed identifier may be tried again; a registered one keeps its state. The
// command takes over the output textures in the description.
void CpuUpdateManager::AddSystem(const SystemDesc& desc)
{
    {
        std::lock_guard<std::mutex> lock(m_SystemsMutex);
        SystemState& state = m_States[desc.id];
        if (state != SystemState::kRegistered)
            state = SystemState::kPending;
    }
    Enqueue(MakeCommand([desc](CpuUpdateManager& manager) {
        auto releaseTextures = [&desc]() {
            for (int32_t i = 0; i < 2; ++i)
                if (desc.outputTextures[i] != nullptr)
                    desc.outputTextures[i]->Release();
        };
        // A duplicate add keeps the existing system, and the textures that came with the new
        // description are released because nobody will take them.
        if (manager.FindSystem(desc.id) != nullptr)
        {
            releaseTextures();
            return;
        }
        // Created and initialised without the systems' lock, so other threads can query states
        // while the data is being loaded.
        CpuSystem* system = manager.CreateSystem(desc);
        const bool ok = system != nullptr && system->Initialise(desc);
        if (ok)
        {
            // Any output setting other than RGBM selects RGB9E5. The format is chosen before the
            // textures are handed over.
            system->GetSolutionSpace().SetIrradianceTextureFormat(
                manager.m_Properties.m_IrradianceOutputFormat == kIrradianceOutputRGBM ? kGpuTextureRGBA8
                                                                                       : kGpuTextureRGB9E5);
            for (int32_t i = 0; i < 2; ++i)
                if (desc.outputTextures[i] != nullptr && !system->SetOutputTexture(i, desc.outputTextures[i]))
                    desc.outputTextures[i]->Release();
        }
        else
            releaseTextures();
        std::lock_guard<std::mutex> lock(manager.m_SystemsMutex);
        // Looked up again because RemoveSystem may have erased the entry from another thread
        // during initialisation. A missing entry cancels the add, even if it succeeded.
        auto state = manager.m_States.find(desc.id);
        // Removed again before the add ran.
        if (state == manager.m_States.end() || !ok)
        {
            if (system != nullptr)
                system->Release();
            if (state != manager.m_States.end())
                state->second = SystemState::kFailed;
            return;
        }
        // The map and the state change under one lock, so an identifier reported as registered can
        // also be found.
        manager.m_Systems[desc.id] = system;
        state->second = SystemState::kRegistered;
    }));
}

// Has two parts. A pending or failed state is erased at once, which makes an add still in the
// queue discard its system. A registered one keeps its state until the command takes it out of the
// map.
void CpuUpdateManager::RemoveSystem(const Geo::GeoGuid& id)
{
    {
        std::lock_guard<std::mutex> lock(m_SystemsMutex);
        auto state = m_States.find(id);
        if (state != m_States.end() && state->second != SystemState::kRegistered)
            m_States.erase(state);
    }
    Enqueue(MakeCommand([id](CpuUpdateManager& manager) {
        CpuSystem* system = nullptr;
        {
            std::lock_guard<std::mutex> lock(manager.m_SystemsMutex);
            auto found = manager.m_Systems.find(id);
            if (found == manager.m_Systems.end())
                return;
            system = found->second;
            manager.m_Systems.erase(found);
            manager.m_States.erase(id);
            // The choice of sky goes with the system, so the same identifier added later starts
            // with the default sky.
            manager.m_EnvironmentOf.erase(id);
        }
        // Released after the lock is dropped, so its teardown does not hold up other threads'
        // queries. Pointers from FindSystem end here.
        system->Release();
    }));
}

// Four floats make one entry, and an incomplete last one is ignored: 10 values give 2 entries. If
// the system is not registered when the command runs, the values are dropped, so the add must be
// queued first.
void CpuUpdateManager::SetAlbedo(const Geo::GeoGuid& id, std::vector<float> rgba)
{
    Enqueue(MakeCommand([id, values = std::move(rgba)](CpuUpdateManager& manager) {
        if (CpuSystem* system = manager.FindSystem(id))
            system->SetAlbedo(values.data(), int32_t(values.size() / 4));
    }));
}

void CpuUpdateManager::SetEmission(const Geo::GeoGuid& id, std::vector<float> rgba)
{
    Enqueue(MakeCommand([id, values = std::move(rgba)](CpuUpdateManager& manager) {
        if (CpuSystem* system = manager.FindSystem(id))
            system->SetEmission(values.data(), int32_t(values.size() / 4));
    }));
}

void CpuUpdateManager::SetLights(std::vector<InputLight> lights)
{
    Enqueue(MakeCommand([values = std::move(lights)](CpuUpdateManager& manager) {
        std::lock_guard<std::mutex> lock(manager.m_SystemsMutex);
        manager.m_KeyedLights.clear();
        manager.m_PlainLights = values;
        manager.RebuildLights();
    }));
}

void CpuUpdateManager::UpdateLight(const Geo::GeoGuid& id, const InputLight& light)
{
    Enqueue(MakeCommand([id, light](CpuUpdateManager& manager) {
        std::lock_guard<std::mutex> lock(manager.m_SystemsMutex);
        auto& keyed = manager.m_KeyedLights;
        // A linear search over a vector keeps the lights in the order they were first added;
        // replacing one leaves it in its place.
        auto found = std::find_if(keyed.begin(), keyed.end(), [&](const auto& entry) { return entry.first == id; });
        if (found != keyed.end())
            found->second = light;
        else
            keyed.emplace_back(id, light);
        manager.RebuildLights();
    }));
}

void CpuUpdateManager::RemoveLight(const Geo::GeoGuid& id)
{
    Enqueue(MakeCommand([id](CpuUpdateManager& manager) {
        std::lock_guard<std::mutex> lock(manager.m_SystemsMutex);
        auto& keyed = manager.m_KeyedLights;
        keyed.erase(std::remove_if(keyed.begin(), keyed.end(), [&](const auto& entry) { return entry.first == id; }),
                    keyed.end());
        manager.RebuildLights();
    }));
}

// With the systems' lock held.
void CpuUpdateManager::MarkAllChanged()
{
    for (auto& entry : m_Systems)
        entry.second->MarkInputsChanged();
}

// With the systems' lock held.
void CpuUpdateManager::RebuildLights()
{
    std::vector<InputLight> lights = m_PlainLights;
    for (const auto& entry : m_KeyedLights)
        lights.push_back(entry.second);
    m_Lighting.lights = std::move(lights);
    MarkAllChanged();
}

// Averages the sky on the caller's thread, so the texels need to live only until the call returns.
// Each texel weighs the same and alpha is ignored. A null pointer or a resolution of zero or less
// gives black.
void CpuUpdateManager::UpdateEnvironment(const Geo::GeoGuid& id, int32_t resolution, const float* texels)
{
    // Widened before multiplying, since the product outgrows 32 bits: a resolution of 32768 gives
    // 6442450944 texels. A resolution of 2 gives 24 texels, or 96 floats to read.
    const size_t count = resolution > 0 && texels != nullptr ? size_t(resolution) * size_t(resolution) * 6 : 0;
    double sum[3] = {0, 0, 0};
    for (size_t i = 0; i < count; ++i)
        for (int c = 0; c < 3; ++c)
            if (std::isfinite(texels[i * 4 + c]))
                sum[c] += std::max(texels[i * 4 + c], 0.0f);
    std::array<float, 3> mean = {0, 0, 0};
    for (int c = 0; c < 3; ++c)
        mean[size_t(c)] = count > 0 ? float(sum[c] / double(count)) : 0.0f;
    Enqueue(MakeCommand([id, mean](CpuUpdateManager& manager) {
        std::lock_guard<std::mutex> lock(manager.m_SystemsMutex);
        manager.m_Environments[id] = mean;
        manager.MarkAllChanged();
    }));
}

void CpuUpdateManager::RemoveEnvironment(const Geo::GeoGuid& id)
{
    Enqueue(MakeCommand([id](CpuUpdateManager& manager) {
        std::lock_guard<std::mutex> lock(manager.m_SystemsMutex);
        manager.m_Environments.erase(id);
        manager.MarkAllChanged();
    }));
}

// Neither identifier has to exist yet; the link is stored and resolved when a frame begins.
void CpuUpdateManager::SetEnvironmentId(const Geo::GeoGuid& id, const Geo::GeoGuid& environment)
{
    Enqueue(MakeCommand([id, environment](CpuUpdateManager& manager) {
        std::lock_guard<std::mutex> lock(manager.m_SystemsMutex);
        manager.m_EnvironmentOf[id] = environment;
        if (auto found = manager.m_Systems.find(id); found != manager.m_Systems.end())
            found->second->MarkInputsChanged();
    }));
}

// Takes the lock and leaves the lookup to EnvironmentOf, which RunFrame calls with the lock
// already held; the mutex is not recursive.
std::array<float, 3> CpuUpdateManager::GetSkyOf(const Geo::GeoGuid& id) const
{
    std::lock_guard<std::mutex> lock(m_SystemsMutex);
    return EnvironmentOf(id);
}

std::array<float, 3> CpuUpdateManager::EnvironmentOf(const Geo::GeoGuid& id) const
{
    // Three outcomes: no name gives the manager's default sky, a known name gives its mean, and a
    // name without an environment gives black rather than the default.
    const auto named = m_EnvironmentOf.find(id);
    if (named == m_EnvironmentOf.end())
        return {m_Lighting.environment[0], m_Lighting.environment[1], m_Lighting.environment[2]};
    const auto found = m_Environments.find(named->second);
    return found != m_Environments.end() ? found->second : std::array<float, 3> {0, 0, 0};
}

void CpuUpdateManager::SetSolverProperties(float indirectOutputScale, float bounceScale)
{
    // The finite test is needed because std::max(NaN, 0) returns NaN. A scale of -2 becomes 0, NaN
    // or infinity becomes 1, and a bounce scale of 1.5 is then cut to 1.
    auto usable = [](float value) { return std::isfinite(value) ? std::max(value, 0.0f) : 1.0f; };
    // A bounce scale above 1 would let a closed scene gain energy.
    const float output = usable(indirectOutputScale), bounce = std::min(usable(bounceScale), 1.0f);
    Enqueue(MakeCommand([output, bounce](CpuUpdateManager& manager) {
        std::lock_guard<std::mutex> lock(manager.m_SystemsMutex);
        manager.m_Lighting.outputScale = output;
        manager.m_Lighting.bounceScale = bounce;
        manager.MarkAllChanged();
    }));
}

void CpuUpdateManager::SetAllUpdateCounts(int32_t count)
{
    Enqueue(MakeCommand([count](CpuUpdateManager& manager) {
        std::lock_guard<std::mutex> lock(manager.m_SystemsMutex);
        for (auto& entry : manager.m_Systems)
            entry.second->SetForcedUpdateCount(count);
    }));
}

void CpuUpdateManager::MarkAllForUpdate()
{
    Enqueue(MakeCommand([](CpuUpdateManager& manager) {
        std::lock_guard<std::mutex> lock(manager.m_SystemsMutex);
        // A count already above zero is left alone so that its remaining solves are not lost: 3
        // stays 3, while 0 becomes 1.
        for (auto& entry : manager.m_Systems)
            if (entry.second->GetForcedUpdateCount() <= 0)
                entry.second->SetForcedUpdateCount(1);
    }));
}

// Turns false as soon as the frame starts, so it does not tell that the frame has finished;
// FlushAndWait does.
bool CpuUpdateManager::IsFramePending() const
{
    std::lock_guard<std::mutex> lock(m_QueueMutex);
    return m_FrameRequested;
}

// Lists only lights given through UpdateLight, as those from SetLights carry no identifier.
// Sorting makes the result independent of the order of insertion.
std::vector<Geo::GeoGuid> CpuUpdateManager::GetLightIds() const
{
    std::vector<Geo::GeoGuid> ids;
    std::lock_guard<std::mutex> lock(m_SystemsMutex);
    for (const auto& entry : m_KeyedLights)
        ids.push_back(entry.first);
    std::sort(ids.begin(), ids.end());
    return ids;
}

LightingInput CpuUpdateManager::GetLighting() const
{
    std::lock_guard<std::mutex> lock(m_SystemsMutex);
    return m_Lighting;
}

void CpuUpdateManager::SetEnvironment(const float rgb[3])
{
    const float colour[3] = {rgb[0], rgb[1], rgb[2]};
    Enqueue(MakeCommand([r = colour[0], g = colour[1], b = colour[2]](CpuUpdateManager& manager) {
        std::lock_guard<std::mutex> lock(manager.m_SystemsMutex);
        manager.m_Lighting.environment[0] = r;
        manager.m_Lighting.environment[1] = g;
        manager.m_Lighting.environment[2] = b;
        manager.MarkAllChanged();
    }));
}

void CpuUpdateManager::SetForcedUpdateCount(const Geo::GeoGuid& id, int32_t count)
{
    Enqueue(MakeCommand([id, count](CpuUpdateManager& manager) {
        if (CpuSystem* system = manager.FindSystem(id))
            system->SetForcedUpdateCount(count);
    }));
}

// Follows the same steps as AddSystem: pending at once, built outside the lock, then registered
// only if the state entry is still there.
void CpuUpdateManager::AddProbeSet(const ProbeSetDesc& desc)
{
    {
        std::lock_guard<std::mutex> lock(m_SystemsMutex);
        SystemState& state = m_ProbeSetStates[desc.id];
        if (state != SystemState::kRegistered)
            state = SystemState::kPending;
    }
    Enqueue(MakeCommand([desc](CpuUpdateManager& manager) {
        if (manager.FindProbeSet(desc.id) != nullptr)
            return;
        CpuProbeSet* probes = Geo::GeoNew<CpuProbeSet>(__FILE__, __LINE__, "CpuProbeSet");
        const bool ok = probes != nullptr && probes->Initialise(desc);
        std::lock_guard<std::mutex> lock(manager.m_SystemsMutex);
        auto state = manager.m_ProbeSetStates.find(desc.id);
        if (state == manager.m_ProbeSetStates.end() || !ok)
        {
            Geo::GeoDelete(probes, __FILE__, __LINE__, "CpuProbeSet");
            if (state != manager.m_ProbeSetStates.end())
                state->second = SystemState::kFailed;
            return;
        }
        manager.m_ProbeSets[desc.id] = probes;
        state->second = SystemState::kRegistered;
    }));
}

void CpuUpdateManager::RemoveProbeSet(const Geo::GeoGuid& id)
{
    {
        std::lock_guard<std::mutex> lock(m_SystemsMutex);
        auto state = m_ProbeSetStates.find(id);
        // Erasing a state that is not registered cancels an add still waiting in the queue; a
        // registered set is left for the command below.
        if (state != m_ProbeSetStates.end() && state->second != SystemState::kRegistered)
            m_ProbeSetStates.erase(state);
    }
    Enqueue(MakeCommand([id](CpuUpdateManager& manager) {
        CpuProbeSet* probes = nullptr;
        {
            std::lock_guard<std::mutex> lock(manager.m_SystemsMutex);
            auto found = manager.m_ProbeSets.find(id);
            if (found == manager.m_ProbeSets.end())
                return;
            probes = found->second;
            manager.m_ProbeSets.erase(found);
            manager.m_ProbeSetStates.erase(id);
            manager.m_EnvironmentOf.erase(id);
        }
        Geo::GeoDelete(probes, __FILE__, __LINE__, "CpuProbeSet");
    }));
}

CpuProbeSet* CpuUpdateManager::FindProbeSet(const Geo::GeoGuid& id) const
{
    std::lock_guard<std::mutex> lock(m_SystemsMutex);
    auto found = m_ProbeSets.find(id);
    return found != m_ProbeSets.end() ? found->second : nullptr;
}

SystemState CpuUpdateManager::GetProbeSetState(const Geo::GeoGuid& id) const
{
    std::lock_guard<std::mutex> lock(m_SystemsMutex);
    auto found = m_ProbeSetStates.find(id);
    return found != m_ProbeSetStates.end() ? found->second : SystemState::kAbsent;
}

// The command takes over the caller's reference: the system accepts the texture or it is released
// here, also when no such system exists. A null texture does nothing and does not clear the slot.
void CpuUpdateManager::SetOutputTexture(const Geo::GeoGuid& id, int32_t index, IGpuTexture* texture)
{
    Enqueue(MakeCommand([id, index, texture](CpuUpdateManager& manager) {
        CpuSystem* system = manager.FindSystem(id);
        if (texture != nullptr && (system == nullptr || !system->SetOutputTexture(index, texture)))
            texture->Release();
    }));
}

// Meant to run as a command on the worker, because it reads the system's live buffer, which the
// first phase of a frame writes.
void CpuUpdateManager::CopyInputLightingBuffer(const CopyInputLightingBufferInfo& info)
{
    if (info.buffer == nullptr)
        return;
    *info.buffer = nullptr;
    CpuSystem* system = FindSystem(info.systemId);
    if (system == nullptr)
        return;
    const std::vector<float>& direct = system->GetInputLightingBuffer();
    // At least one float is allocated, so a system with an empty buffer still yields a non-null
    // pointer and differs from a system that was not found.
    float* copy = static_cast<float*>(
        Geo::GeoAlloc(std::max<size_t>(direct.size(), 1) * sizeof(float), 16, __FILE__, __LINE__, "InputLightingCopy"));
    if (copy == nullptr)
        return;
    if (!direct.empty())
        std::memcpy(copy, direct.data(), direct.size() * sizeof(float));
    *info.buffer = copy;
    // Written only on success, so the caller should test the buffer before using the count.
    if (info.clusterCount != nullptr)
        *info.clusterCount = system->GetClusterCount();
}

bool CpuUpdateManager::IsUpdateThreadRunning() const
{
    return m_UpdateThread.joinable();
}

SystemState CpuUpdateManager::GetSystemState(const Geo::GeoGuid& id) const
{
    std::lock_guard<std::mutex> lock(m_SystemsMutex);
    auto found = m_States.find(id);
    return found != m_States.end() ? found->second : SystemState::kAbsent;
}

CpuSystem* CpuUpdateManager::FindSystem(const Geo::GeoGuid& id) const
{
    std::lock_guard<std::mutex> lock(m_SystemsMutex);
    auto found = m_Systems.find(id);
    return found != m_Systems.end() ? found->second : nullptr;
}

uint64_t CpuUpdateManager::GetSolvedFrameCount() const
{
    std::lock_guard<std::mutex> lock(m_QueueMutex);
    return m_SolvedFrames;
}

// Solves one frame on the worker. The first phase lights, bounces, measures and writes each range
// of clusters; the second writes ranges the limiter skipped and solves the probe sets. Between the
// two, each system's changes are combined on this thread.
void CpuUpdateManager::RunFrame()
{
    std::vector<CpuSystem*> systems;
    std::vector<CpuProbeSet*> probeSets;
    std::vector<std::vector<const CpuSystem*>> probeSources;
    std::vector<std::array<float, 3>> probeSkies;
    // Each system's lighting: the frame's lights and the sky it names.
    std::vector<LightingInput> systemLighting;
    LightingInput lighting;
    {
        // The lock covers only the gathering. The pointers stay valid after it because commands,
        // which do the removing, run on this same thread and never during a frame.
        std::lock_guard<std::mutex> lock(m_SystemsMutex);
        lighting = m_Lighting;
        for (auto& entry : m_Systems)
            if (entry.second->NeedsSolve())
                systems.push_back(entry.second);
        std::sort(systems.begin(), systems.end(),
                  [](const CpuSystem* a, const CpuSystem* b) { return a->GetId() < b->GetId(); });
        for (const CpuSystem* system : systems)
        {
            // Each system gets its own copy of the lighting, with the sky replaced by the one it
            // names.
            systemLighting.push_back(lighting);
            const std::array<float, 3> sky = EnvironmentOf(system->GetId());
            std::copy(sky.begin(), sky.end(), systemLighting.back().environment);
        }
        for (auto& entry : m_ProbeSets)
            probeSets.push_back(entry.second);
        // A frame does the same work whatever the maps' order.
        std::sort(probeSets.begin(), probeSets.end(),
                  [](const CpuProbeSet* a, const CpuProbeSet* b) { return a->GetId() < b->GetId(); });
        for (const CpuProbeSet* probes : probeSets)
        {
            probeSkies.push_back(EnvironmentOf(probes->GetId()));
            std::vector<const CpuSystem*> sources;
            for (const Geo::GeoGuid& id : probes->GetGraph().systems)
            {
                auto found = m_Systems.find(id);
                // A missing system leaves a null entry, so that each source keeps the same index
                // as in the probe set's own list.
                sources.push_back(found != m_Systems.end() ? found->second : nullptr);
            }
            probeSources.push_back(std::move(sources));
        }
    }

    // One work item's share of a system, with end exclusive. The lighting pointer refers into
    // systemLighting, which must not grow once ranges exist.
    struct Range
    {
        CpuSystem* system;
        const LightingInput* lighting;
        int32_t begin, end;
    };
    std::vector<Range> clusters;
    for (size_t s = 0; s < systems.size(); ++s)
    {
        CpuSystem* system = systems[s];
        // Built here: the workers only read the texel runs.
        system->GetChunkTexelRuns(0, kClustersPerItem);
        // Cuts a system into runs of 256: 600 clusters give 0 to 256, 256 to 512 and 512 to 600. A
        // system with no clusters gets no range.
        for (int32_t begin = 0; begin < system->GetClusterCount(); begin += kClustersPerItem)
            clusters.push_back(
                {system, &systemLighting[s], begin, std::min(begin + kClustersPerItem, system->GetClusterCount())});
    }
    const float outputScale = lighting.outputScale;
    std::vector<TaskWorker::Item> outputs;
    for (size_t i = 0; i < probeSets.size(); ++i)
        for (int32_t begin = 0; begin < probeSets[i]->GetProbeCount(); begin += kClustersPerItem)
        {
            const int32_t end = std::min(begin + kClustersPerItem, probeSets[i]->GetProbeCount());
            // The items keep pointers into probeSources and probeSkies, so both vectors must stay
            // untouched until the second phase has ended.
            CpuProbeSet* probes = probeSets[i];
            const std::vector<const CpuSystem*>* sources = &probeSources[i];
            const float* environment = probeSkies[i].data();
            outputs.push_back([probes, sources, environment, begin, end](int32_t) {
                probes->Solve(*sources, environment, begin, end);
            });
        }

    const int32_t threads = std::max(m_ThreadGroup->GetNumThreads(), 1);
    m_Processors.assign(size_t(threads), TaskProcessor());
    for (int32_t i = 0; i < threads; ++i)
        m_Processors[size_t(i)] = TaskProcessor {&m_Worker, m_Properties.m_Limiter, i};

    // The code after each phase reads its results directly, so the call to the thread group has to
    // return only when the items are done. An empty phase does not wake the workers.
    auto runPhase = [&](const char* name, std::vector<TaskWorker::Item> items) {
        const bool any = !items.empty();
        m_Worker.Begin(std::move(items));
        if (any)
            m_ThreadGroup->ExecuteTaskProcessors(m_Processors.data(), name);
    };

    // A range's bounce reads the direct light of its own clusters only (and the
    // last bounce's radiosity of all), and its output texels only its own
    // clusters' light: all three run in one item, so a frame of systems without
    // probe sets is one hand-off to the workers. Each range also measures its
    // own change, which leaves the update thread only the combining.
    const float bounceScale = lighting.bounceScale;
    // Sized in advance: every item writes its own slot through a pointer, which needs no lock but
    // forbids resizing.
    std::vector<CpuSystem::BounceChange> changes(clusters.size());
    {
        std::vector<TaskWorker::Item> items;
        items.reserve(clusters.size());
        // Item i is always range i, and the skipped-range loop below depends on that match.
        for (size_t i = 0; i < clusters.size(); ++i)
            items.push_back([range = clusters[i], change = &changes[i], bounceScale, outputScale](int32_t) {
                range.system->ComputeInputLighting(*range.lighting, range.begin, range.end);
                range.system->SolveBounce(range.begin, range.end, bounceScale);
                *change = range.system->MeasureBounce(range.begin, range.end);
                // Ranges begin at multiples of 256, so the division gives the chunk number: 512 is
                // chunk 2. The chunk size must equal the one passed to GetChunkTexelRuns above.
                range.system->WriteChunkOutput(range.begin / kClustersPerItem, kClustersPerItem, outputScale);
            });
        runPhase("Enlighten Solvers", std::move(items));
    }
    // The outputs must be whole: the texels of a range a limiter skipped are
    // written from its last light in the next phase, which no limiter cuts short.
    for (size_t i = 0; i < clusters.size(); ++i)
        if (!m_Worker.WasExecuted(i))
        {
            const Range range = clusters[i];
            range.system->KeepBounce(range.begin, range.end);
            changes[i] = range.system->MeasureBounce(range.begin, range.end);
            outputs.push_back([range, outputScale](int32_t) {
                range.system->WriteChunkOutput(range.begin / kClustersPerItem, kClustersPerItem, outputScale);
            });
        }
    // The ranges lie in the systems' order.
    for (size_t i = 0, r = 0; i < systems.size(); ++i)
    {
        CpuSystem::BounceChange whole;
        for (; r < clusters.size() && clusters[r].system == systems[i]; ++r)
            whole.Add(changes[r]);
        systems[i]->EndBounce(whole);
    }
    // With the limiter taken out, the probe sets in this phase are solved in full each frame as
    // well.
    ITaskLimiter* limiter = m_Properties.m_Limiter;
    for (TaskProcessor& processor : m_Processors)
        processor.m_Limiter = nullptr;
    runPhase("Enlighten Solvers", std::move(outputs));
    for (TaskProcessor& processor : m_Processors)
        processor.m_Limiter = limiter;
    // Runs on this thread after both phases, when no work item touches the systems any more; the
    // order by identifier keeps frames repeatable.
    for (CpuSystem* system : systems)
    {
        system->FinishSolve();
        system->PostSolve();
    }
    for (CpuProbeSet* probes : probeSets)
        probes->Commit();
    // Counted even when nothing needed solving. The update thread clears its running flag after
    // this, so a caller returning from a flush sees the new count.
    std::lock_guard<std::mutex> lock(m_QueueMutex);
    ++m_SolvedFrames;
}

MultithreadCpuUpdateManager::MultithreadCpuUpdateManager(const UpdateManagerProperties& properties)
    : CpuUpdateManager(properties)
{
    // Sets the mode only. The thread itself starts with the first Update; until then a flush runs
    // the queued commands on the caller's thread.
    SetThreaded();
}

MultithreadCpuUpdateManager::~MultithreadCpuUpdateManager()
{
    // The update thread calls the virtual CreateSystem, so it must be joined while this object is
    // still whole; the base destructor's own call then does nothing.
    Shutdown();
}

void MultithreadCpuUpdateManager::Release()
{
    Geo::GeoDelete(this, __FILE__, __LINE__, "MultithreadCpuUpdateManager");
}
}

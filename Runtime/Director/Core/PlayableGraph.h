/*
 * Declares the graph with its time modes, update stages and state flags, and defines the two
 * factory templates that allocate its playables and outputs. Both factories build the object in a
 * raw block, register it with the graph and mark the graph changed. The matching release is in
 * FreePlayable for playables and DestroyContents for outputs, so objects made here must not be
 * deleted directly.
 */
#pragma once
// A playable graph owns its playables and outputs and evaluates them: a prepare
// pass walks from every output down through the inputs, then the outputs' process
// functions run. The director manager schedules playing graphs.
#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Director/Core/Playable.h"
#include "Runtime/Director/Core/PlayableOutput.h"

// Where a graph's time comes from; Manual graphs are never scheduled.
namespace TimeUpdateMode
{
enum : int32_t
{
    DSPClock = 0,
    GameTime = 1,
    UnscaledGameTime = 2,
    Manual = 3,
};
}

// The values index Evaluate's per-stage array and set the processing order, so they must run from
// 0 without gaps, with the count last.
enum DirectorUpdateStage : int32_t
{
    kDirectorFixedUpdate = 0,
    kDirectorFixedUpdatePostPhysics = 1,
    kDirectorUpdate = 2,
    kDirectorAnimationBegin = 3,
    kDirectorAnimationEnd = 4,
    kDirectorLateUpdate = 5,
    kDirectorRenderImage = 6,
    kDirectorUpdateStageCount = 7,
};

class PlayableGraph
{
public:
    // Bits of m_Flags, which is 8 bits wide. kOutputsRefresh and kCycleCheck mark work still to be
    // done, while kCyclic keeps the last cycle check's result.
    enum Flags : uint8_t
    {
        kPlaying = 0x01,
        kEvaluationRequested = 0x02,
        kThreadSafe = 0x04,
        kOutputsRefresh = 0x08,
        kCycleCheck = 0x20,
        kCyclic = 0x40,
        kNotificationsPending = 0x80,
    };

    explicit PlayableGraph(const char* name);
    ~PlayableGraph();

    HPlayableGraph GetHandle();

    // Puts the object and its extra bytes in one allocation. The object size is rounded up so that
    // the extra memory is aligned too: a 100-byte T with alignment 16 takes 112 bytes, and the
    // extra memory starts at offset 112.
    template<class T, class... Args>
    T* CreatePlayable(size_t extraSize, Args&&... args)
    {
        constexpr size_t align = alignof(T) > 16 ? alignof(T) : 16;
        const size_t size = (sizeof(T) + align - 1) & ~(align - 1);
        void* block = SEDGE_MALLOC_ALIGNED(kMemDirector, size + extraSize, align);
        T* playable = new (block) T(static_cast<Args&&>(args)...);
        if (extraSize != 0)
        {
            playable->m_ExtraMemorySize = extraSize;
            playable->m_ExtraMemory = static_cast<char*>(block) + size;
        }
        // One ineligible playable is enough to end thread-safe preparation, even while the graph
        // is playing.
        if (!playable->IsEligibleForThreadedPrepare())
            Demote();
        AddPlayable(playable);
        return playable;
    }
    // The arguments go to T's constructor as they are; the graph pointer is not filled in here, so
    // it has to be among them if the output needs one.
    template<class T, class... Args>
    T* CreateOutput(Args&&... args)
    {
        void* block = SEDGE_MALLOC_ALIGNED(kMemDirector, sizeof(T), 16);
        T* output = new (block) T(static_cast<Args&&>(args)...);
        m_Outputs.push_back(output);
        MarkChanged();
        return output;
    }
    void AddPlayable(Playable* playable);

    void Play();
    void Stop();
    void SetUpdateStage(int32_t stage);
    void SetTimeUpdateMode(int32_t mode);
    bool IsCyclic();
    void DestroyPlayable(HPlayable handle);
    void DestroySubgraph(HPlayable handle);
    void Evaluate(uint64_t dspPosition, uint32_t sampleRate, double delta);
    void MarkChanged() { m_Flags |= kOutputsRefresh | kCycleCheck; }
    void Demote();

    // Passes run by the director manager.
    void PreparePass(int32_t kind, uint64_t dspPosition, uint32_t sampleRate, bool threadSafeOnly, double delta);
    void CheckCycles();
    void RefreshOutputs();
    void ProcessPendingDestroys();
    void DeliverNotifications();
    void DestroyContents();
    // AND of every playable's eligibility for worker-thread preparation.
    bool ComputeThreadSafe() const;

    // With several bits in f, this is true as soon as one of them is set.
    bool HasFlag(uint8_t f) const { return (m_Flags & f) != 0; }
    void SetFlag(uint8_t f, bool on) { m_Flags = on ? (m_Flags | f) : (m_Flags & ~f); }
    int GetPlayableCount() const { return m_PlayableCount; }
    const std::vector<Playable*>& GetPlayables() const { return m_Playables; }
    const std::vector<PlayableOutput*>& GetOutputs() const { return m_Outputs; }
    int32_t GetUpdateStage() const { return m_UpdateStage; }
    int32_t GetTimeUpdateMode() const { return m_TimeUpdateMode; }
    const std::string& GetName() const { return m_Name; }

    PlayableGraph* m_Prev = nullptr;
    PlayableGraph* m_Next = nullptr;
    // Null until GetHandle is first called; the destructor returns it to the director manager.
    HandleNode* m_HandleNode = nullptr;
    int32_t m_TimeUpdateMode = TimeUpdateMode::DSPClock;
    // Compared with each playable's m_LastVisitedFrame so that it is visited once per id.
    uint64_t m_FrameId = 3735928559u;
    int32_t m_UpdateStage = kDirectorUpdate;
    // Kept equal to m_Playables.size() by AddPlayable and FreePlayable.
    int32_t m_PlayableCount = 0;
    double m_LastDelta = 0.0;
    uint8_t m_Flags = 0x14;
    uint8_t m_Evaluating = 0;
    std::string m_Name;

private:
    struct Walk;
    void WalkOutput(const FrameData& frameTemplate, PlayableOutput* output, int index);
    bool TreeStep(Walk& walk, WalkNode& node, bool root);
    bool Visit(WalkNode& node);
    bool CycleTest(std::vector<std::pair<Playable*, int>>& path, Playable* playable, int port) const;
    void DestroyPlayableSteps(Playable* playable);
    void FreePlayable(Playable* playable);
    void PostEvent(uint32_t kind);

    std::vector<Playable*> m_Playables;
    // Handles rather than pointers, so an entry that no longer resolves is skipped when the queue
    // is processed.
    dynamic_array<HPlayable> m_PendingDestroys { kMemDirector };
    std::vector<PlayableOutput*> m_Outputs;
};

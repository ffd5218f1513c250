#pragma once
// AnimatorController: the controller asset. It owns the controller blob (layers,
// their state machines, the parameters and their defaults) in its own
// allocator, the names behind the blob's hashes, the clips its states play (a
// blend-tree leaf's clip ID indexes m_AnimationClips) and the description of
// the state machine behaviours of its states. On load it builds, once, the
// animation set that binds the clips' curves. A blob that fails the validator
// is refused: the controller then has none.
#include <cstdint>
#include <unordered_set>
#include <vector>

#include "Modules/Animation/ControllerConstantTransfer.h"
#include "Modules/Animation/RuntimeAnimatorController.h"
#include "Modules/Animation/gaitora/memory/Allocator.h"

class MonoBehaviour;
struct AnimationSetBindings;

struct TOSEntry
{
    uint32_t first = 0;
    core::string second;

    static const char* GetTypeString() { return "pair"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(first, "first");
        transfer.Transfer(second, "second");
    }
};

struct StateKey
{
    uint32_t m_StateID = 0;
    int32_t m_LayerIndex = 0;
    static const char* GetTypeString() { return "StateKey"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_StateID, "m_StateID");
        transfer.Transfer(m_LayerIndex, "m_LayerIndex");
    }
};

struct StateRange
{
    uint32_t m_StartIndex = 0;
    uint32_t m_Count = 0;
    static const char* GetTypeString() { return "StateRange"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_StartIndex, "m_StartIndex");
        transfer.Transfer(m_Count, "m_Count");
    }
};

struct StateBehaviourRange
{
    StateKey first;
    StateRange second;
    static const char* GetTypeString() { return "pair"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(first, "first");
        transfer.Transfer(second, "second");
    }
};

// A state's behaviours: m_Count entries of the indices from m_StartIndex, each
// an index into the controller's behaviour list.
struct StateMachineBehaviourVectorDescription
{
    dynamic_array<StateBehaviourRange> m_StateMachineBehaviourRanges{kMemDynamicArray};
    dynamic_array<uint32_t> m_StateMachineBehaviourIndices = dynamic_array<uint32_t>(kMemDynamicArray);
    static const char* GetTypeString() { return "StateMachineBehaviourVectorDescription"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_StateMachineBehaviourRanges, "m_StateMachineBehaviourRanges");
        transfer.Transfer(m_StateMachineBehaviourIndices, "m_StateMachineBehaviourIndices");
        transfer.Align();
    }
};

class AnimatorController : public RuntimeAnimatorController
{
    DECLARE_OBJECT_CLASS(AnimatorController, RuntimeAnimatorController)
public:
    AnimatorController(MemLabelId label, ObjectCreationMode mode);
    ~AnimatorController() override;

    void AwakeFromLoad(AwakeFromLoadMode mode) override;
    void CleanupBeforeDestroy() override;
    // Clears every animation set entry that plays the motion.
    void ForgetDeletedMotion(AnimationClip* motion) override;
    // The animation set is made anew from the changed curves (the old one stays
    // unused in the allocator): its tables index the clips' curves.
    void RebindModifiedMotions() override;
    void CheckConsistency() override {}

    const gaitora::ControllerConstant* GetControllerConstant() const override { return m_Controller; }
    // The asset's own fields; the controller queries below answer with them.
    const AnimationSetBindings* GetAnimationSet() const { return m_AnimationSet; }
    const dynamic_array<PPtr<MonoBehaviour>>& GetStateMachineBehaviours() const { return m_StateMachineBehaviours; }
    const StateMachineBehaviourVectorDescription& GetStateMachineBehaviourDescription() const
    {
        return m_StateMachineBehaviourVectorDescription;
    }
    bool IsMultiThreadedStateMachine() const { return m_MultiThreadedStateMachine; }
    // As stored: false keeps the state machines off the job workers.
    void SetMultiThreadedStateMachine(bool multiThreaded) { m_MultiThreadedStateMachine = multiThreaded; }

    const AnimationSetBindings* GetAnimationSetBindings() const override { return GetAnimationSet(); }
    const AnimationClipVector& GetClipList() const override { return m_AnimationClips; }
    core::string StringFromID(uint32_t id) const override;
    bool IsMultiThreaded() const override { return IsMultiThreadedStateMachine(); }
    const dynamic_array<PPtr<MonoBehaviour>>* GetBehaviours() const override { return &GetStateMachineBehaviours(); }
    const StateMachineBehaviourVectorDescription* GetBehaviourDescription() const override
    {
        return &GetStateMachineBehaviourDescription();
    }
    // Attaches a behaviour to the state of that name (of the layer `layer`);
    // false for no such state. Kept in the list in the order of the calls.
    bool AddStateMachineBehaviour(const char* state, MonoBehaviour* behaviour, int32_t layer = 0);

    // For the data builder and tests: a controller of one layer whose states
    // each play one clip of the list (`motion`, -1 for none) and are entered
    // from any state by their trigger (null for none), restarting when already
    // playing. A looping state plays its clip over and over; the others hold
    // its end. The blob is made anew in the asset's allocator after each change.
    void AddClip(AnimationClip* clip);
    void AddState(const char* name, int32_t motion, const char* trigger, bool loop, float speed = 1.0f);
    void SetDefaultState(uint32_t index);
    // A float, integer or bool parameter (value types 1, 3, 4) the scripts set,
    // listed before the triggers; a repeated name is ignored.
    void AddParameter(const char* name, uint32_t type);
    // A state of the layer last added whose 2D blend tree (simple directional
    // or freeform cartesian) mixes clips of the list placed at (x, y) by two
    // float parameters.
    void AddBlendTreeState(const char* name, const std::vector<int32_t>& motions, const std::vector<float>& x,
        const std::vector<float>& y, const char* parameterX, const char* parameterY, uint32_t blendType, const char* trigger,
        bool loop);
    // The states added after it form a further layer of the given weight, blended
    // over the layers before it (added to them with `additive`); its first state
    // is its default. Without `ikPass` its layer index gets no IK pass.
    void AddLayer(const char* name, float weight, bool additive, bool ikPass = true);
    // A transition between two states of one layer, taken when the parameter
    // meets the condition (a condition mode of the state machine: if, if not,
    // greater, less, equals, not equal against `threshold`), blending over
    // `duration` of the source state's length. Its full path hash is the hash
    // of "from -> to".
    void AddTransition(const char* from, const char* to, const char* parameter, uint32_t mode, float threshold, float duration);
    // The names stored for every hash, first name kept for a repeated hash.
    void AddName(const char* name);

    // Drops the blob, the animation set, the names and the lists: the asset as made.
    void ReleaseRuntimeData();
    // The blocks of the blob made in code that are not released yet (0 for a
    // stored one): each rebuild releases the previous blob piece by piece.
    size_t GetAuthoredBlockCount() const { return m_AuthoredHeap.live.size(); }

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

private:
    struct AuthoredState
    {
        uint32_t nameID;
        int32_t motion;
        uint32_t triggerID;
        bool loop;
        float speed;
        uint32_t layer = 0;
        // The entry of the blend trees below, -1 for a state of one motion.
        int32_t tree = -1;
    };
    struct AuthoredBlendTree
    {
        std::vector<int32_t> motions;
        std::vector<float> x, y;
        uint32_t parameterX, parameterY, blendType;
    };
    struct AuthoredTransition
    {
        uint32_t fromID, toID, parameterID, mode;
        float threshold, duration;
        uint32_t pathID;
    };
    struct AuthoredLayer
    {
        uint32_t nameID;
        float weight;
        bool additive;
        bool ikPass;
    };
    void BuildAuthoredConstant();
    // Releases the blob made in code: blend trees, transitions, states, state
    // machines, layers and values, then the shell.
    void ReleaseAuthoredConstant();
    // The heap of the blob made in code, knowing its live blocks and the bytes
    // asked for since the last build. A stored-form write may fill the blob's
    // empty references with records of the asset's allocator: those are not
    // its own and go with that allocator.
    struct CountingHeap final : RuntimeBaseAllocator
    {
        gaitora::memory::HeapAllocator heap{kMemAnimation};
        std::unordered_set<void*> live;
        size_t bytes = 0;
        void* Allocate(size_t size, size_t align) override
        {
            void* p = heap.Allocate(size, align);
            if (p != nullptr)
            {
                live.insert(p);
                bytes += size + align;
            }
            return p;
        }
        void Deallocate(void* p) override
        {
            if (live.erase(p) != 0)
                heap.Deallocate(p);
        }
    };
    // Before a transfer: a root record (reserved for the stored size, at most
    // `limit` bytes) to read into.
    void ReserveController(uint64_t limit = UINT64_MAX);
    void RefuseInvalidController();

    AnimationClipVector m_AnimationClips;
    gaitora::memory::ChainedAllocator m_Allocator;
    gaitora::ControllerConstant* m_Controller = nullptr;
    // Set while m_Controller is the blob made in code (in m_AuthoredHeap).
    bool m_ControllerAuthored = false;
    CountingHeap m_AuthoredHeap;
    uint32_t m_ControllerSize = 0;
    AnimationSetBindings* m_AnimationSet = nullptr;
    dynamic_array<TOSEntry> m_TOS;
    bool m_MultiThreadedStateMachine = true;
    StateMachineBehaviourVectorDescription m_StateMachineBehaviourVectorDescription;
    dynamic_array<PPtr<MonoBehaviour>> m_StateMachineBehaviours;
    // What AddState was given; not stored.
    dynamic_array<AuthoredState> m_AuthoredStates;
    struct AuthoredParameter
    {
        uint32_t id;
        uint32_t type;
    };
    dynamic_array<AuthoredParameter> m_AuthoredParameters{kMemAnimation};
    std::vector<AuthoredBlendTree> m_AuthoredTrees;
    std::vector<AuthoredLayer> m_AuthoredLayers;
    std::vector<AuthoredTransition> m_AuthoredTransitions;
    uint32_t m_AuthoredDefaultState = 0;
};

template<class TransferFunction>
void AnimatorController::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    if constexpr (requires { transfer.DeclareVersion(5); })
        transfer.DeclareVersion(5);
    if constexpr (TransferFunction::IsRemapPPtrTransfer())
    {
        transfer.Transfer(m_AnimationClips, "m_AnimationClips");
        transfer.Transfer(m_StateMachineBehaviours, "m_StateMachineBehaviours");
    }
    else
    {
        transfer.Align();
        if constexpr (requires { transfer.GetTree(); })
        {
            // Described from a default blob, never from the asset's own.
            gaitora::memory::ChainedAllocator scratch(4096, kMemTempAlloc);
            gaitora::ControllerConstant* described = nullptr;
            transfer.Transfer(m_ControllerSize, "m_ControllerSize");
            controllerstore::TransferControllerConstant(transfer, described, scratch, "m_Controller");
        }
        else
        {
            // A stored form read into a controller made in code replaces its blob.
            if constexpr (TransferFunction::IsReading())
                ReleaseAuthoredConstant();
            transfer.Transfer(m_ControllerSize, "m_ControllerSize");
            // The stored size only sizes the first block ahead of the read (the
            // allocator grows past it): it is held to what the object's bytes left
            // can describe, a few times their count, so a damaged size costs nothing.
            if constexpr (requires { transfer.GetBytesLeft(); })
                ReserveController(8 * transfer.GetBytesLeft() + 65536);
            else
                ReserveController();
            controllerstore::TransferControllerConstant(transfer, m_Controller, m_Allocator, "m_Controller");
        }
        if constexpr (TransferFunction::IsReading())
            m_TOS.clear();
        transfer.Transfer(m_TOS, "m_TOS");
        transfer.Transfer(m_AnimationClips, "m_AnimationClips");
        transfer.Align();
        transfer.Transfer(m_StateMachineBehaviourVectorDescription, "m_StateMachineBehaviourVectorDescription");
        transfer.Transfer(m_StateMachineBehaviours, "m_StateMachineBehaviours");
        transfer.Align();
        transfer.Transfer(m_MultiThreadedStateMachine, "m_MultiThreadedStateMachine");
        transfer.Align();
        if constexpr (TransferFunction::IsReading())
            RefuseInvalidController();
    }
}

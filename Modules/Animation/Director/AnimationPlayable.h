#pragma once
// The base of every playable that produces animation. Its evaluation memory
// comes from its owner's arena (a controller's private tree) or the heap; the
// binding flags drive the preparation walk that binds a tree to an Animator's
// data set. Every animation operation
// passes the call on to the animation inputs by default, so a concrete
// playable overrides only the operations it takes part in. Inputs reached
// through a playable of another data kind (a script playable) are followed
// through it.
#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

#include "Modules/Animation/gaitora/memory/Allocator.h"
#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Director/Core/Playable.h"

class AnimationClip;
class AnimationClipPlayable;
class AnimatorControllerPlayable;
class DependentsLink;
struct AnimationPlayableEvaluationConstant;
struct AnimationPlayableEvaluationInput;
namespace gaitora { struct AnimationNodeValues; struct RootMotionResult; }
using gaitora::AnimationNodeValues;
struct AnimatorPlayableDataSet;
// What a default-pose preparation hands down: the pose a capture freezes (the
// layer's last evaluated pose), or none.
struct AnimationNodeState
{
    const AnimationNodeValues* source = nullptr;
};

enum : int32_t
{
    kAnimationPlayableDataKind = 0,
};

// An event source met while collecting events, with the weight it reaches the
// root with, and the window of its clip's time line that the frame passed (from
// exclusive, to inclusive, in the clip's unwrapped seconds); `fire` false keeps an
// event at the window's end on a pass boundary from firing.
struct AnimationEventSource
{
    class AnimationPlayable* playable;
    float weight;
    float from = 0.0f;
    float to = 0.0f;
    bool fire = true;
};

// A few blocks that keep one owner's private playables and their evaluation
// records side by side: a frame's walk over one animator's tree then reads
// neighbouring cache lines, not lines spread over the heap among the other
// animators'. Frees inside are no-ops; the owner releases the blocks at once
// after destroying everything in them. Past its last block it answers null
// and its users take the heap, so rebinding many times costs no more blocks.
class AnimationPlayableArena
{
public:
    explicit AnimationPlayableArena(size_t blockSize) : m_BlockSize(blockSize), m_FirstBlockSize(blockSize) {}
    ~AnimationPlayableArena() { Release(); }
    AnimationPlayableArena(const AnimationPlayableArena&) = delete;
    AnimationPlayableArena& operator=(const AnimationPlayableArena&) = delete;

    void* Allocate(size_t size, size_t align);
    bool Owns(const void* p) const;
    void Release();
    size_t GetBlockCount() const { return m_BlockCount; }
    size_t GetUsed() const { return m_Used; }
    // The size of the next first block (at least a block's): an owner that
    // knows about what its build takes gets it in one piece.
    void SetFirstBlockSize(size_t size) { m_FirstBlockSize = size > m_BlockSize ? size : m_BlockSize; }

private:
    enum { kMaxBlocks = 4 };
    uint8_t* m_Blocks[kMaxBlocks] = {};
    size_t m_BlockSizes[kMaxBlocks] = {};
    size_t m_BlockCount = 0;
    uintptr_t m_Position = 0;
    uintptr_t m_End = 0;
    size_t m_Used = 0;
    size_t m_BlockSize;
    size_t m_FirstBlockSize;
};

// A playable's evaluation memory: from its owner's arena while it has one, else the heap.
class AnimationPlayableAllocator final : public RuntimeBaseAllocator
{
public:
    explicit AnimationPlayableAllocator(MemLabelId label) : m_Heap(label) {}
    void* Allocate(size_t size, size_t align) override;
    void Deallocate(void* p) override;
    void SetArena(AnimationPlayableArena* arena) { m_Arena = arena; }

private:
    gaitora::memory::HeapAllocator m_Heap;
    AnimationPlayableArena* m_Arena = nullptr;
};

// A standard container's allocator over a playable's allocator: the
// containers an owner's private tree reads every frame live in its arena
// beside the playables. Containers of two owners never exchange storage.
template<class T>
class AnimationPlayableStdAllocator
{
public:
    using value_type = T;
    using propagate_on_container_copy_assignment = std::false_type;
    using propagate_on_container_move_assignment = std::false_type;
    using propagate_on_container_swap = std::false_type;
    using is_always_equal = std::false_type;

    explicit AnimationPlayableStdAllocator(AnimationPlayableAllocator* owner) noexcept : m_Owner(owner) {}
    template<class U>
    AnimationPlayableStdAllocator(const AnimationPlayableStdAllocator<U>& other) noexcept : m_Owner(other.GetOwner()) {}

    T* allocate(size_t n)
    {
        if (n > size_t(-1) / sizeof(T))
            throw std::bad_alloc();
        void* p = m_Owner->Allocate(n * sizeof(T), alignof(T));
        if (p == nullptr)
            throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, size_t) noexcept { m_Owner->Deallocate(p); }
    AnimationPlayableAllocator* GetOwner() const noexcept { return m_Owner; }
    template<class U>
    bool operator==(const AnimationPlayableStdAllocator<U>& other) const noexcept { return m_Owner == other.GetOwner(); }
    template<class U>
    bool operator!=(const AnimationPlayableStdAllocator<U>& other) const noexcept { return m_Owner != other.GetOwner(); }

private:
    AnimationPlayableAllocator* m_Owner;
};

template<class T>
using AnimationPlayableVector = std::vector<T, AnimationPlayableStdAllocator<T>>;

// An empty vector whose storage comes from `allocator`.
template<class T>
AnimationPlayableVector<T> MakeAnimationPlayableVector(AnimationPlayableAllocator& allocator)
{
    return AnimationPlayableVector<T>(AnimationPlayableStdAllocator<T>(&allocator));
}

// Gives the vector's storage back (clear keeps it): before its arena goes.
template<class T>
void ReleaseVectorStorage(AnimationPlayableVector<T>& vector)
{
    AnimationPlayableVector<T> empty(vector.get_allocator());
    vector.swap(empty);
}

class AnimationPlayable : public Playable
{
public:
    AnimationPlayable();
    ~AnimationPlayable() override;

    void PrepareFrame(WalkNode&) override {}
    void Destroy() override;
    bool ConnectInput(Playable* source, int inputPort, int sourceOutputPort) override;
    // Its own script class, and the playable's.
    bool IsOfScriptClass(const sr::Class* klass) const override
    {
        return klass != nullptr && (klass == GetScriptClass() || Playable::IsOfScriptClass(klass));
    }
    // The class of that name in the animation module's SedgeEngine.Animations.
    static sr::Class* AnimationScriptClass(const char* name);

    virtual void ProcessRootMotion(const AnimationPlayableEvaluationConstant& constant, const AnimationPlayableEvaluationInput& input, AnimationNodeValues& output);
    virtual void ProcessAnimation(const AnimationPlayableEvaluationConstant& constant, const AnimationPlayableEvaluationInput& input, AnimationNodeValues& output);
    virtual void CollectAnimationClips(dynamic_array<AnimationClip*>& clips);
    virtual void PrepareDefaultPose(AnimatorPlayableDataSet& dataSet, AnimationNodeState& state);
    virtual void CollectAnimationEvents(dynamic_array<AnimationEventSource>& events, float weight);
    virtual void CollectControllerPlayables(dynamic_array<AnimatorControllerPlayable*>& playables);
    virtual void CollectClipPlayables(dynamic_array<AnimationClipPlayable*>& playables);
    virtual void RegisterDependencies(DependentsLink* link);
    virtual void AllocateBindings(AnimatorPlayableDataSet& dataSet);
    virtual void DeallocateBindings();
    virtual void SetEventWeight(float) {}
    // The root motion the last root-motion pass left in the playable; null for
    // a playable that keeps none.
    virtual const gaitora::RootMotionResult* GetRootMotionResult() const { return nullptr; }

    // The animation playable behind input `index` of `playable` (followed through
    // playables of other kinds by their source port), or null; `index` becomes
    // the port of the result that the chain reaches.
    static AnimationPlayable* GetAnimationInput(const Playable* playable, int& index);
    // The top-most playable of `dataKind` on the chain of single outputs above `playable`.
    static Playable* FindRootAnimationPlayable(Playable* playable, int32_t dataKind);
    // The weight of input slot `index` of this playable.
    float GetAnimationInputWeight(int index) const { return GetInputWeight(index); }

    // Marks the playable for rebinding and its root's subtree for preparation.
    void InvalidateBindings();
    // The preparation walk: rebinds what needs it, then the inputs, then clears
    // the subtree mark.
    void PrepareBindings(AnimatorPlayableDataSet& dataSet);
    // Whether PrepareBindings has work: the playable or one below it was
    // invalidated, or nothing was bound yet.
    bool BindingsPending() const { return m_NeedsBinding != 0 || m_SubtreeNeedsBinding != 0 || m_BindingsAllocated == 0; }

    // A vector whose storage comes from the playable's allocator.
    template<class T>
    AnimationPlayableVector<T> MakeVector() { return MakeAnimationPlayableVector<T>(m_Allocator); }

    AnimationPlayableAllocator m_Allocator;
    uint8_t m_InputsChanged = 0;
    uint8_t m_DefaultPosePending = 0;
    uint8_t m_NeedsBinding = 0;
    uint8_t m_SubtreeNeedsBinding = 0;
    uint8_t m_BindingsAllocated = 0;

protected:
    template<class F>
    void ForEachAnimationInput(F&& f)
    {
        // Read afresh on each step: an operation may change the connections.
        for (int i = 0; i < GetInputCount(); ++i)
        {
            int port = i;
            if (AnimationPlayable* input = GetAnimationInput(this, port))
                f(*input, i);
        }
    }
};

/*
 * Supplies evaluation memory to animation playables and the default walk that animation operations
 * take through a tree. Memory is cut from an owner's arena, with the heap as fallback, so a free
 * has to tell by address where a pointer came from. Operations recurse through
 * ForEachAnimationInput, which sees through playables of other kinds. An invalidated playable
 * marks itself and its root, and PrepareBindings from that root rebinds it.
 */
#include "Modules/Animation/Director/AnimationPlayable.h"

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Scripting/CommonScriptingClasses.h"

void* AnimationPlayableArena::Allocate(size_t size, size_t align)
{
    if (align < 16)
        align = 16;
    for (;;)
    {
        // Rounds up to the alignment, which has to be a power of two: position 0x1009 with align
        // 16 gives 0x1010. The room left is compared by subtraction, so a huge size cannot wrap
        // past the end.
        const uintptr_t p = (m_Position + (align - 1)) & ~uintptr_t(align - 1);
        if (m_BlockCount != 0 && p >= m_Position && p <= m_End && size <= m_End - p)
        {
            m_Position = p + size;
            m_Used += size;
            return reinterpret_cast<void*>(p);
        }
        // A request bigger than a block goes to the heap: it would leave most of a block unused.
        const size_t blockSize = m_BlockCount == 0 ? m_FirstBlockSize : m_BlockSize;
        // Counting the alignment as worst-case padding ensures that the request fits the new
        // block, so the loop's next turn returns. With 1024-byte blocks and align 16, 1008 bytes
        // pass and 1009 do not.
        if (m_BlockCount == kMaxBlocks || size + align > blockSize)
            return nullptr;
        uint8_t* block = static_cast<uint8_t*>(SEDGE_MALLOC_NULL(kMemAnimation, blockSize, 64));
        if (block == nullptr)
            return nullptr;
        m_BlockSizes[m_BlockCount] = blockSize;
        m_Blocks[m_BlockCount++] = block;
        m_Position = reinterpret_cast<uintptr_t>(block);
        m_End = m_Position + blockSize;
    }
}

bool AnimationPlayableArena::Owns(const void* p) const
{
    const uintptr_t a = reinterpret_cast<uintptr_t>(p);
    for (size_t i = 0; i < m_BlockCount; ++i)
        if (a >= reinterpret_cast<uintptr_t>(m_Blocks[i]) && a < reinterpret_cast<uintptr_t>(m_Blocks[i]) + m_BlockSizes[i])
            return true;
    return false;
}

void AnimationPlayableArena::Release()
{
    for (size_t i = 0; i < m_BlockCount; ++i)
    {
        SEDGE_FREE(kMemAnimation, m_Blocks[i]);
        m_Blocks[i] = nullptr;
        m_BlockSizes[i] = 0;
    }
    m_BlockCount = 0;
    m_Position = m_End = 0;
    m_Used = 0;
}

void* AnimationPlayableAllocator::Allocate(size_t size, size_t align)
{
    if (m_Arena != nullptr)
        if (void* p = m_Arena->Allocate(size, align))
            return p;
    return m_Heap.Allocate(size, align);
}

void AnimationPlayableAllocator::Deallocate(void* p)
{
    // One allocator can have handed out both kinds of pointer. A released arena owns nothing, so
    // its pointers have to be given back before the release, or they would reach the heap.
    if (p == nullptr || (m_Arena != nullptr && m_Arena->Owns(p)))
        return;
    m_Heap.Deallocate(p);
}

AnimationPlayable::AnimationPlayable() : Playable(kAnimationPlayableDataKind), m_Allocator(kMemAnimation)
{
}

AnimationPlayable::~AnimationPlayable() = default;

void AnimationPlayable::Destroy()
{
    // Called here because in the base destructor the virtual call would no longer reach a derived
    // class's override.
    DeallocateBindings();
    Playable::Destroy();
}

bool AnimationPlayable::ConnectInput(Playable* source, int inputPort, int sourceOutputPort)
{
    if (!Playable::ConnectInput(source, inputPort, sourceOutputPort))
        return false;
    m_InputsChanged = 1;
    return true;
}

AnimationPlayable* AnimationPlayable::GetAnimationInput(const Playable* playable, int& index)
{
    const Playable* current = playable;
    // A chain of pass-through playables ends at an animation playable or an empty input.
    for (int guard = 0; current != nullptr && guard < 4096; ++guard)
    {
        // `index` is the input to look at on `current`, and each hop replaces it with the source's
        // output port: if input 0 is fed by port 1 of a script playable, that playable's input 1
        // comes next. A null result can leave `index` changed.
        if (index < 0 || index >= current->GetInputCount())
            return nullptr;
        const PlayableInput& input = current->GetInput(index);
        Playable* source = input.source;
        if (source == nullptr)
            return nullptr;
        if (source->m_DataKind == kAnimationPlayableDataKind)
        {
            index = input.sourceOutputPort;
            return static_cast<AnimationPlayable*>(source);
        }
        index = input.sourceOutputPort;
        current = source;
    }
    return nullptr;
}

Playable* AnimationPlayable::FindRootAnimationPlayable(Playable* playable, int32_t dataKind)
{
    Playable* found = nullptr;
    for (int guard = 0; playable != nullptr && guard < 4096; ++guard)
    {
        // Keeps the last match on the way up, so playables of other kinds in between do not end
        // the search; one with no output or several does.
        if (playable->m_DataKind == dataKind)
            found = playable;
        if (playable->GetOutputCount() != 1)
            break;
        playable = playable->GetOutput(0);
    }
    return found;
}

void AnimationPlayable::InvalidateBindings()
{
    m_NeedsBinding = 1;
    Playable* root = FindRootAnimationPlayable(this, kAnimationPlayableDataKind);
    // Playables between this one and the root get no mark: PrepareBindings visits the inputs of
    // bound playables too, so a walk from the root still gets here.
    if (root != nullptr && root != this)
        static_cast<AnimationPlayable*>(root)->m_SubtreeNeedsBinding = 1;
}

void AnimationPlayable::PrepareBindings(AnimatorPlayableDataSet& dataSet)
{
    // The base AllocateBindings clears the request, so an override has to call it or set both
    // flags itself; otherwise the playable is rebound on every walk.
    if (m_NeedsBinding || !m_BindingsAllocated)
    {
        DeallocateBindings();
        AllocateBindings(dataSet);
    }
    ForEachAnimationInput([&](AnimationPlayable& input, int) { input.PrepareBindings(dataSet); });
    m_SubtreeNeedsBinding = 0;
}

void AnimationPlayable::ProcessRootMotion(const AnimationPlayableEvaluationConstant& constant, const AnimationPlayableEvaluationInput& input, AnimationNodeValues& output)
{
    ForEachAnimationInput([&](AnimationPlayable& p, int) { p.ProcessRootMotion(constant, input, output); });
}

void AnimationPlayable::ProcessAnimation(const AnimationPlayableEvaluationConstant& constant, const AnimationPlayableEvaluationInput& input, AnimationNodeValues& output)
{
    ForEachAnimationInput([&](AnimationPlayable& p, int) { p.ProcessAnimation(constant, input, output); });
}

void AnimationPlayable::CollectAnimationClips(dynamic_array<AnimationClip*>& clips)
{
    ForEachAnimationInput([&](AnimationPlayable& p, int) { p.CollectAnimationClips(clips); });
}

void AnimationPlayable::PrepareDefaultPose(AnimatorPlayableDataSet& dataSet, AnimationNodeState& state)
{
    m_InputsChanged = 0;
    ForEachAnimationInput([&](AnimationPlayable& p, int) { p.PrepareDefaultPose(dataSet, state); });
}

void AnimationPlayable::CollectAnimationEvents(dynamic_array<AnimationEventSource>& events, float weight)
{
    // Weights multiply along the path: an input at 0.5 under a playable reached with 0.5 gets
    // 0.25. Weights inside a pass-through chain are not counted, only that of this playable's own
    // slot.
    ForEachAnimationInput([&](AnimationPlayable& p, int i) { p.CollectAnimationEvents(events, weight * GetInputWeight(i)); });
}

void AnimationPlayable::CollectControllerPlayables(dynamic_array<AnimatorControllerPlayable*>& playables)
{
    ForEachAnimationInput([&](AnimationPlayable& p, int) { p.CollectControllerPlayables(playables); });
}

void AnimationPlayable::CollectClipPlayables(dynamic_array<AnimationClipPlayable*>& playables)
{
    ForEachAnimationInput([&](AnimationPlayable& p, int) { p.CollectClipPlayables(playables); });
}

void AnimationPlayable::RegisterDependencies(DependentsLink* link)
{
    ForEachAnimationInput([&](AnimationPlayable& p, int) { p.RegisterDependencies(link); });
}

void AnimationPlayable::AllocateBindings(AnimatorPlayableDataSet&)
{
    m_BindingsAllocated = 1;
    m_NeedsBinding = 0;
}

void AnimationPlayable::DeallocateBindings()
{
    m_BindingsAllocated = 0;
}

sr::Class* AnimationPlayable::AnimationScriptClass(const char* name)
{
    return FindManagedClass("SedgeEngine.AnimationModule.dll", "SedgeEngine.Animations", name);
}

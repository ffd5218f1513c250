#pragma once
// The handles through which animation streams would address an Animator's
// properties and transforms, and the hidden clip made from the property
// handles. Nothing here adds a handle, so the lists stay empty: the Animator
// still calls each operation where its passes need it, and each gives the
// empty-list answer.
#include "Runtime/Containers/dynamic_array.h"

class AnimationClip;
struct AnimatorPlayableDataSet;
namespace gaitora { struct Skeleton; struct ValueArrayMask; }
namespace gaitora::memory { class HeapAllocator; }

struct AnimationStreamHandles
{
    dynamic_array<int32_t> m_PropertyStreamHandles = dynamic_array<int32_t>(kMemAnimation);
    dynamic_array<int32_t> m_TransformSceneHandles = dynamic_array<int32_t>(kMemAnimation);
    dynamic_array<int32_t> m_PropertySceneHandles = dynamic_array<int32_t>(kMemAnimation);
    AnimationClip* m_HiddenClip = nullptr;
    bool m_ClipDirty = false;

    void Clear() {}
    AnimationClip* GetHiddenClip() const { return m_HiddenClip; }
    void Resolve(AnimatorPlayableDataSet&) {}
    void RefreshTransformAccesses() {}
    void ReadPropertyValues() {}
    bool NeedsHierarchyAvatar(const gaitora::Skeleton*) const { return false; }
};

// The cache an Animator keeps per bound output: a value mask and three words.
struct AnimationOutputCache
{
    gaitora::ValueArrayMask* m_Mask = nullptr;
    uint32_t* m_Words = nullptr;
};
void CreateOutputCache(AnimationOutputCache& cache, const AnimatorPlayableDataSet& dataSet, gaitora::memory::HeapAllocator& allocator);
void DestroyOutputCache(AnimationOutputCache& cache, gaitora::memory::HeapAllocator& allocator);

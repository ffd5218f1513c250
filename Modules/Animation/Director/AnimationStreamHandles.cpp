/*
 * Makes and frees the value mask and the three zeroed words of an output cache, both from the
 * allocator that the caller must pass again to free them.
 */
#include "Modules/Animation/Director/AnimationStreamHandles.h"

#include "Modules/Animation/Director/AnimationPlayableEvaluation.h"
#include "Modules/Animation/gaitora/ValueArray.h"
#include "Modules/Animation/gaitora/memory/Allocator.h"

void CreateOutputCache(AnimationOutputCache& cache, const AnimatorPlayableDataSet& dataSet, gaitora::memory::HeapAllocator& allocator)
{
    cache.m_Mask = dataSet.values != nullptr ? gaitora::CreateValueArrayMask(dataSet.values, allocator) : nullptr;
    if (cache.m_Mask != nullptr)
        gaitora::SetValueArrayMask(*cache.m_Mask, false);
    // The words do not depend on the data set: without values the cache has words but a null mask.
    cache.m_Words = static_cast<uint32_t*>(allocator.Allocate(3 * sizeof(uint32_t), alignof(uint32_t)));
    if (cache.m_Words != nullptr)
        cache.m_Words[0] = cache.m_Words[1] = cache.m_Words[2] = 0;
}

void DestroyOutputCache(AnimationOutputCache& cache, gaitora::memory::HeapAllocator& allocator)
{
    if (cache.m_Words != nullptr)
        allocator.Deallocate(cache.m_Words);
    gaitora::DestroyValueArrayMask(cache.m_Mask, allocator);
    cache.m_Words = nullptr;
    cache.m_Mask = nullptr;
}

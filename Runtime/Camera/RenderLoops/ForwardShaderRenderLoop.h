#pragma once
// The forward loop: one draw item per usable forward pass of every render object,
// sorted (opaque: layer, queue, first passes, distance bucket, state, front to
// back; transparent: layer, queue, back to front), drawn through a node batcher
// with the node queue's custom-callback nodes run at their render queue, between
// the camera's command-buffer events 10/11 (opaque) or 16/17 (transparent).
#include <cstdint>

#include "Runtime/Containers/dynamic_array.h"

struct CameraRenderContext;
struct RenderObject;
struct ShaderPass;

// Pass types from the "LightMode" tag that this loop draws.
enum ForwardPassType
{
    kPassAlways = 0, kPassVertex = 1, kPassVertexLM = 2, kPassForwardBase = 4, kPassForwardAdd = 5,
};

struct ForwardDrawItem
{
    ShaderPass* pass = nullptr;
    uint32_t objectIndex = 0;
    // bits 0-7 pass index, 8-15 pass type, 24 first usable pass of its object,
    // 25 the object has two or more usable passes, 26 a new grab capture.
    uint32_t flags = 0;
};
enum : uint32_t
{
    kItemFirstPass = 1u << 24, kItemMultiPass = 1u << 25, kItemGrabPass = 1u << 26,
};

// The pass filter: types 0, 4 and 5 (5 only with additional per-pixel lights),
// or on the vertex-lit path 0, 1 without and 2 with a lightmap; a pass needing
// soft vegetation goes when it is off; a pass type the material disables goes.
bool ForwardPassUsable(bool softVegetationOn, int32_t passFlags, int32_t passType, bool hasLightmap, bool vertexLitPath,
    bool hasAdditionalLights, const dynamic_array<uint32_t>* disabledPassTags);

// Comparators of the two orders over the loop's copy of the render objects; the
// nodes are looked up in the context's queue.
struct ForwardSortData
{
    const RenderObject* objects;
    const struct RenderNode* nodes;
    bool distanceBuckets;
};
bool ForwardOpaqueLess(const ForwardSortData& data, const ForwardDrawItem& a, const ForwardDrawItem& b);
bool ForwardTransparentLess(const ForwardSortData& data, const ForwardDrawItem& a, const ForwardDrawItem& b);

// The render-list introsort: median of three (of three medians above 64
// elements), insertion sort at 31 elements or fewer, heap sort when the depth
// budget runs out.
template<class T, class Less>
void IntroSortRenderList(T* first, T* last, Less less);

// The render-job split: jobs of at least `minPerJob` items.
uint32_t ForwardItemsPerJob(uint32_t itemCount, uint32_t jobCount, uint32_t minPerJob);

// Draws the list (subshader indices chosen here are written back into it).
// renderFlags bit 7 suppresses the VR pre-opaque call.
void RunForwardShaderRenderLoop(CameraRenderContext& context, dynamic_array<RenderObject>& objects, bool opaque,
    bool fromDeferred, bool clearFirst, uint32_t renderFlags);

template<class T, class Less>
void IntroSortRenderList(T* first, T* last, Less less)
{
    auto insertion = [&](T* begin, T* end) {
        for (T* i = begin + 1; i < end; ++i)
        {
            T value = *i;
            T* j = i;
            while (j > begin && less(value, *(j - 1)))
            {
                *j = *(j - 1);
                --j;
            }
            *j = value;
        }
    };
    auto median3 = [&](T* a, T* b, T* c) -> T* {
        if (less(*a, *b))
            return less(*b, *c) ? b : (less(*a, *c) ? c : a);
        return less(*a, *c) ? a : (less(*b, *c) ? c : b);
    };
    auto heapSort = [&](T* begin, T* end) {
        const ptrdiff_t n = end - begin;
        auto sift = [&](ptrdiff_t root, ptrdiff_t size) {
            for (;;)
            {
                ptrdiff_t child = 2 * root + 1;
                if (child >= size)
                    return;
                if (child + 1 < size && less(begin[child], begin[child + 1]))
                    ++child;
                if (!less(begin[root], begin[child]))
                    return;
                std::swap(begin[root], begin[child]);
                root = child;
            }
        };
        for (ptrdiff_t i = n / 2 - 1; i >= 0; --i)
            sift(i, n);
        for (ptrdiff_t i = n - 1; i > 0; --i)
        {
            std::swap(begin[0], begin[i]);
            sift(0, i);
        }
    };
    ptrdiff_t budget = last - first;
    while (last - first > 31 && budget > 0)
    {
        const ptrdiff_t count = last - first;
        T* pivot;
        if (count > 64)
        {
            const ptrdiff_t step = count / 8;
            T* m1 = median3(first, first + step, first + 2 * step);
            T* m2 = median3(first + count / 2 - step, first + count / 2, first + count / 2 + step);
            T* m3 = median3(last - 1 - 2 * step, last - 1 - step, last - 1);
            pivot = median3(m1, m2, m3);
        }
        else
            pivot = median3(first, first + count / 2, last - 1);
        std::swap(*pivot, *(last - 1));
        const T p = *(last - 1);
        T* i = first - 1;
        T* j = last - 1;
        for (;;)
        {
            do ++i; while (less(*i, p));
            do --j; while (j > first && less(p, *j));
            if (i >= j)
                break;
            std::swap(*i, *j);
        }
        std::swap(*i, *(last - 1));
        budget = budget / 2 + budget / 4;
        if (i - first < last - (i + 1))
        {
            IntroSortRenderList(first, i, less);
            first = i + 1;
        }
        else
        {
            IntroSortRenderList(i + 1, last, less);
            last = i;
        }
    }
    if (last - first > 31)
        heapSort(first, last);
    else if (last - first > 1)
        insertion(first, last);
}

#pragma once
// A chain root -> 1 -> 2 ... of n slots, all in use, for tests to give local values.
#include "Runtime/Transform/TransformHierarchy.h"

inline TransformHierarchy* CreateChainHierarchyForTests(uint32_t n)
{
    TransformHierarchy* h = CreateTransformHierarchy(n, kMemTransform);
    MarkPrefixUsed(*h, int32_t(n) - 1);
    for (uint32_t i = 0; i < n; ++i)
    {
        h->parentIndices[i] = int32_t(i) - 1;
        h->deepChildCount[i] = n - i;
    }
    return h;
}

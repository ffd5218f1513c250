/*
 * Instantiates the heap allocator template for LowLevelAllocator, matching the header's extern
 * declaration.
 */
#include "Runtime/Allocator/SedgeDefaultAllocatorImpl.h"

template class SedgeDefaultAllocator<LowLevelAllocator>;

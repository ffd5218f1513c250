#pragma once
// Instance IDs for a batch of objects made together (the clones of a tree),
// taken from the counter in one step instead of one at a time.
#include <cstddef>
#include <cstdint>

// count new IDs, under the object-map write lock: the answer is the first, each
// next one 2 lower, the IDs count AssignNewInstanceID calls would give.
int32_t ReserveInstanceIDsNoLock(size_t count);
// Gives back the last count IDs of a reservation whose lowest ID is lowest, when
// no ID was taken after it.
void ReturnInstanceIDsNoLock(int32_t lowest, size_t count);

#pragma once
// Objects read from a file link each other by pointer (a game object's component
// list, a component's game object, a transform's parent and children) exactly as
// the file says. A damaged file can say anything: one side of a link missing, a
// component listed twice, a transform that is its own ancestor. Before such a
// batch is woken its links are made consistent, so that nothing that walks the
// hierarchy or destroys it afterwards meets a link it cannot trust.
#include "Runtime/Containers/dynamic_array.h"

class Object;

// The objects of one batch, registered in the instance-ID map and not yet woken.
// Each class's CheckConsistency repairs run, with these rules around them:
// - a link to an object outside the batch that is already in use is kept only
//   when that object links back; otherwise the batch's side of it is dropped
//   (objects in use are never changed by a load);
// - a game object keeps one Transform, first in its list; every other Transform
//   of the batch that is not its game object's Transform is detached from its
//   game object and from the hierarchy (its children become roots);
// - a parent chain that returns to where it started is cut.
// Every change is logged with the object as context.
void MakeLoadedObjectsConsistent(const dynamic_array<Object*>& objects);
// What a caller's pass over a batch counted: its game objects and components,
// and its objects whose class has a CheckConsistency of its own
// (TypeRecord::checksConsistency).
struct LoadedBatchCounts
{
    size_t linked = 0;
    size_t checking = 0;
};
// The same for a caller that counted the batch while it passed over it already:
// a batch without links or checks is not walked at all. One that also marked
// the batch's game objects and components there (Object::SetScratchMark, after
// ClaimLoadedBatchMarks answered true) says so: the repair then spares its own
// marking pass, and takes the marks off.
void MakeLoadedObjectsConsistent(const dynamic_array<Object*>& objects, const LoadedBatchCounts& counts,
    bool batchMarked = false);
// True: the caller may mark its batch's game objects and components, and must
// then repair the batch as marked. False: another repair marks its own batch.
bool ClaimLoadedBatchMarks();

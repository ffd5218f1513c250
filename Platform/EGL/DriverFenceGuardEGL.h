#pragma once
// Mesa's software rasteriser (llvmpipe 22.x) signals each scene's fence from its
// rasteriser threads: under the fence's mutex it counts the thread in, broadcasts
// and unlocks. The drawing thread, looking for a free scene, reads that count
// without the mutex and frees a finished scene's fence at once (the scene holds
// the last reference), so the last thread's broadcast and unlock can write into
// memory already freed and handed out again: glibc then finds its lists
// corrupted ("free(): corrupted unsorted chunks", "malloc(): smallbin double
// linked list corrupted") in a later allocation, most often the drawing thread's.
// The window is a few instructions, made wide by a loaded machine that preempts
// the rasteriser thread inside it.
//
// The guard closes it at the one call the driver makes before freeing: the
// process's pthread_mutex_destroy (this program's, exported to the driver) waits
// while another thread holds the mutex, until that thread has released it. A
// correct program never destroys a mutex another thread holds, so elsewhere the
// guard changes nothing; a mutex still held elsewhere after half a second is
// destroyed as it stands (a miss), so no destroy waits longer than that.
// SEDGE_NO_FENCE_GUARD=1 turns it off (to reproduce).
#include <cstdint>

// Mutex destroys the guard saw (the driver's among them: one a scene at least).
uint64_t GetDriverFenceGuardDestroys();
// Destroys that found the mutex held by another thread and waited for its release.
uint64_t GetDriverFenceGuardWaits();
// Destroys that found it held by another thread and went ahead unguarded (switched off,
// or the holder kept it past the wait's bound).
uint64_t GetDriverFenceGuardMisses();
bool IsDriverFenceGuardOn();
// Links the guard into every program that makes a GL context.
void KeepDriverFenceGuard();

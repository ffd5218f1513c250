#pragma once
// The process-wide pools of job nodes and job groups, shared by every job
// queue. Each thread keeps its own free lists in front of them, so that
// scheduling and completing jobs takes nothing from a shared list once the
// thread's lists are warm; a node or group freed on another thread goes back
// to the thread that took it.
#include "Runtime/Jobs/JobQueue.h"

void EnsureJobPools();
JobNode* AllocateJobNode();
void FreeJobNode(JobNode* node);
// Frees a node unless it is the first job kept inside its group.
inline void ReleaseJobNode(JobNode* node)
{
    if (node->group == nullptr || !node->group->IsOwnNode(node))
        FreeJobNode(node);
}
// A group with its pool node (the node's first payload word points to it).
JobGroup* AllocateJobGroup();
// Frees the group's dependency array and returns the group to its pool; a
// group of another thread's pool may wait with others of that pool until
// HandBackJobGroups or until enough have gathered.
void RecycleGroup(JobGroup* group);
// Hands the groups the calling thread holds for other threads back to them
// (before it goes idle).
void HandBackJobGroups();
// Frees every pooled node and group, the threads' lists included; no thread
// may be using the job system.
void DestroyJobPools();

/*
 * Sets up the main queue, the background queue and the global batch in that order and tears them
 * down in reverse; stopping hands over the batch before the main queue is told to quit.
 */
#include "Runtime/Jobs/JobSystem.h"

#include "Runtime/Jobs/BackgroundJobQueue.h"
#include "Runtime/Jobs/BatchedJobs.h"
#include "Runtime/Jobs/JobQueue.h"

void InitializeJobSystem()
{
    CreateJobQueue("Job", "Worker", -1);
    CreateBackgroundJobQueue();
    CreateGlobalBatchedJobs();
}

void StopJobWorkers()
{
    ScheduleBatchedJobs();
    if (JobQueue* queue = GetJobQueue())
        queue->Shutdown(JobQueue::kQuitImmediately);
    if (BackgroundJobQueue* background = GetBackgroundJobQueue())
        background->GetJobQueue()->Shutdown(JobQueue::kQuitWhenDrained);
}

void CleanupJobSystem()
{
    DestroyGlobalBatchedJobs();
    DestroyBackgroundJobQueue();
    DestroyJobQueue();
}

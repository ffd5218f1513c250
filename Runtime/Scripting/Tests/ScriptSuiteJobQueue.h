#pragma once
// For a test suite whose script objects finish their work on the background job
// queue: the queue is made when the program has none, and at the suite's end
// what the tests dropped releases its native parts (finalizers, then the
// main-thread jobs they queued) before that queue goes.
#include "Platform/ScriptRuntime/ScriptRuntime.h"
#include "Runtime/Jobs/BackgroundJobQueue.h"

class ScriptSuiteJobQueue
{
public:
    void Start()
    {
        if (GetBackgroundJobQueue() != nullptr)
            return;
        CreateBackgroundJobQueue();
        m_Own = true;
    }

    void Finish()
    {
        for (int i = 0; i < 3; ++i)
        {
            sr::CollectGarbage();
            sr::RunPendingFinalizers();
            GetBackgroundJobQueue()->ExecuteMainThreadJobs();
        }
        if (m_Own)
            DestroyBackgroundJobQueue();
        m_Own = false;
    }

private:
    bool m_Own = false;
};

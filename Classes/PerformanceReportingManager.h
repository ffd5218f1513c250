#pragma once
// The player's performance reporting: one manager from the analytics module's
// start to its clean-up. It hooks the engine's notifications, samples the
// frame once a frame and follows the analytics session; its events go to the
// analytics core.
#include "Modules/SedgeAnalytics/PerformanceReporting.h"

class PerformanceReportingManager
{
public:
    // The first call makes the manager and registers its hooks; later calls keep it.
    static PerformanceReportingManager& Create();
    // Its hooks go first, then the manager.
    static void Destroy();
    // Null outside Create .. Destroy.
    static PerformanceReportingManager* Get();

    // Each once, however often called: the start-up milestones' notifications,
    // then the reporter's (the analytics session, the scene notifications, the
    // frame's slot); unregistered in the same order, and the reporter stopped.
    void RegisterHooks();
    void UnregisterHooks();
    bool HooksRegistered() const { return m_HooksRegistered; }
    SedgeEngine::Analytics::PerformanceReporter& Reporter() { return m_Reporter; }

private:
    PerformanceReportingManager();

    bool m_HooksRegistered = false;
    SedgeEngine::Analytics::PerformanceReporter m_Reporter;
};

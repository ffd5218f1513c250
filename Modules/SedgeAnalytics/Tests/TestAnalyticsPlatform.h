/*
 * Answers the analytics code's platform queries from public fields or fixed literals, so a test
 * shapes the environment by assigning fields. Preferences last as long as the object, so two
 * sessions built on one instance see the same stored state, like two runs of one installation.
 * Work passed to RunOnMainThread waits until the test calls RunMainThreadJobs, which lets a test
 * check the state before and after delivery. One mutex guards the job list and the preference
 * accessors; the other fields have no lock.
 */
#pragma once
// A platform for the core's tests: a clock the test sets, preferences in a
// map, GUIDs from a counter, and main-thread jobs the test runs itself.
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Modules/SedgeAnalytics/AnalyticsPlatform.h"

namespace SedgeEngine::Analytics
{
class TestAnalyticsPlatform : public AnalyticsPlatform
{
public:
    double SecondsSinceStart() override { return seconds; }
    std::string GetPref(const std::string& key, const std::string& fallback) override
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        const auto it = prefs.find(key);
        return it == prefs.end() ? fallback : it->second;
    }
    void SetPref(const std::string& key, const std::string& value) override
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        prefs[key] = value;
    }
    void SavePrefs() override { ++saves; }
    std::string CloudProjectId() override { return projectId; }
    std::string ProductGuid() override { return "0123456789abcdef0123456789abcdef"; }
    void NewGuid(uint32_t words[4]) override
    {
        // Counted up before use, so the first GUID has the words 0x01010101 to 0x01010104 and the
        // second starts at 0x02020202.
        ++guids;
        for (int i = 0; i < 4; ++i)
            words[i] = guids * 0x01010101u + uint32_t(i);
    }
    std::string PersistentDataPath() override { return dataPath; }
    std::string DeviceUniqueId() override { return "device-1"; }
    std::string EngineVersion() override { return engineVersion; }
    DeviceInfoValues DeviceInfo() override
    {
        DeviceInfoValues values;
        values.osVersion = "Linux 6";
        values.appVersion = appVersion;
        values.model = "test";
        values.vrDevices = vrDevices;
        return values;
    }
    void RunOnMainThread(std::function<void()> job) override
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_Jobs.push_back(std::move(job));
    }
    // Runs the jobs scheduled so far, and those they schedule.
    void RunMainThreadJobs()
    {
        for (;;)
        {
            std::vector<std::function<void()>> jobs;
            {
                std::lock_guard<std::mutex> lock(m_Lock);
                // Takes the whole batch under the lock and runs it after the lock is released. A
                // job may therefore schedule another or use the preferences without deadlocking on
                // the non-recursive mutex. New jobs land in the emptied list and run in the next
                // pass, so a job that always reschedules itself would keep this loop going
                // forever.
                jobs.swap(m_Jobs);
            }
            if (jobs.empty())
                return;
            for (auto& job : jobs)
                job();
        }
    }

    double seconds = 1;
    std::map<std::string, std::string> prefs;
    int saves = 0;
    uint32_t guids = 0;
    std::string projectId = "project-1";
    std::string dataPath;
    std::string engineVersion = "1.0.0";
    std::string appVersion = "2.0";
    std::vector<std::string> vrDevices;

private:
    std::mutex m_Lock;
    std::vector<std::function<void()>> m_Jobs;
};
}

#pragma once
// The owner of one transport hop for tests, benchmarks and fuzz targets: keeps
// the error the hop completes with and lets the caller wait for it, bounded.
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "Modules/SedgeWebRequest/WebRequestTypes.h"

class WaitingHopOwner : public WebRequestHopOwner
{
public:
    void CompleteHop(SedgeWebRequestError error) override
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_Error = error;
        m_Done = true;
        m_Changed.notify_all();
    }
    // False when the hop did not end within `limit`; `error` is its error once it has.
    bool Wait(SedgeWebRequestError& error, std::chrono::seconds limit = std::chrono::seconds(60))
    {
        std::unique_lock<std::mutex> lock(m_Lock);
        const bool done = m_Changed.wait_for(lock, limit, [&] { return m_Done; });
        error = m_Error;
        return done;
    }

private:
    std::mutex m_Lock;
    std::condition_variable m_Changed;
    bool m_Done = false;
    SedgeWebRequestError m_Error = kWebErrorUnknown;
};

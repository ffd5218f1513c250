#pragma once
// Analytics sessions from the engine's application notifications: the state,
// the session id and count kept in the player preferences, the elapsed time,
// and the user id that names the installation.
#include <cstdint>
#include <functional>
#include <utility>
#include <string>
#include <vector>

#include "Modules/SedgeAnalytics/AnalyticsPlatform.h"

namespace SedgeEngine::Analytics
{
enum AnalyticsSessionState : int32_t
{
    kSessionStopped = 0,
    kSessionStarted = 1,
    kSessionPaused = 2,
    kSessionResumed = 3,
};
enum AnalyticsSessionReason : int32_t
{
    kReasonPause = 0,
    kReasonResume = 1,
    kReasonQuit = 2,
    kReasonExitPlayMode = 3,
    kReasonStop = 4,
    kReasonSceneLoaded = 5,
};

class AnalyticsSessionService
{
public:
    // (state, session id, elapsed ms, session count, reason)
    typedef std::function<void(int32_t, uint64_t, uint64_t, uint64_t, int32_t)> StateListener;
    // (state, session id, elapsed ms, session changed): the scripts' announcement.
    typedef std::function<void(int32_t, uint64_t, uint64_t, bool)> ScriptListener;

    explicit AnalyticsSessionService(AnalyticsPlatform& platform) : m_Platform(platform) {}
    virtual ~AnalyticsSessionService() = default;

    void ChangeState(int32_t state, int32_t reason);
    // The engine's notifications.
    void OnPauseChanged(bool paused) { ChangeState(paused ? kSessionPaused : kSessionResumed, paused ? kReasonPause : kReasonResume); }
    void OnQuit() { ChangeState(kSessionStopped, kReasonQuit); }
    void OnExitPlayMode() { ChangeState(kSessionStopped, kReasonExitPlayMode); }
    void OnStop() { ChangeState(kSessionStopped, kReasonStop); }
    // Kind 2 (the first scene) and 4 start a session.
    void OnSceneLoaded(int32_t loadKind);

    // Listeners are added before notifications flow (main thread).
    // An owner's listeners go together with RemoveStateListeners.
    void AddStateListener(StateListener listener, const void* owner = nullptr) { m_Listeners.emplace_back(owner, std::move(listener)); }
    void RemoveStateListeners(const void* owner);
    void SetScriptListener(ScriptListener listener) { m_Script = std::move(listener); }

    int32_t GetState() const { return m_State; }
    uint64_t GetSessionId() const { return m_SessionId; }
    uint64_t GetPreviousSessionId() const { return m_PreviousSessionId; }
    uint64_t GetSessionCount() const { return m_SessionCount; }
    uint64_t GetElapsedTime();
    std::string GetUserId();

    static constexpr uint64_t kNewSessionGapMs = 1800000;

private:
    uint64_t NowMs();
    uint64_t ReadNumber(const char* key, uint64_t fallback);
    uint64_t NewSessionId();
    std::string LegacyUserId();
    void Announce(int32_t reason);

    AnalyticsPlatform& m_Platform;
    int32_t m_State = kSessionStopped;
    uint64_t m_SessionId = 0;
    uint64_t m_PreviousSessionId = 0;
    uint64_t m_SessionCount = 0;
    uint64_t m_Elapsed = 0;
    uint64_t m_ResumedAt = 0;
    uint64_t m_PausedAt = 0;
    std::string m_UserId;
    std::vector<std::pair<const void*, StateListener>> m_Listeners;
    ScriptListener m_Script;
};

// 32 lowercase hexadecimal digits from four 32-bit words, each written from
// its lowest nibble up.
std::string GuidToString(const uint32_t words[4]);

// The process's one session service: a second create keeps the first; get is
// null before a create and after the destroy.
AnalyticsSessionService& CreateAnalyticsSessionService(AnalyticsPlatform& platform);
AnalyticsSessionService* GetAnalyticsSessionService();
void DestroyAnalyticsSessionService();
}

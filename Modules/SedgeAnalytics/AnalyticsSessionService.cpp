/*
 * Turns pause, quit, stop and scene notifications into session state changes and keeps the
 * identity of the session and the user. The notifications meet in ChangeState, which updates the
 * state and times, opens a new session when one is due, writes its id and count to the
 * preferences, and then tells the state listeners and the script listener. The user id is found
 * separately, on first request, and cached. The code takes no locks, so calls must not overlap.
 */
#include "Modules/SedgeAnalytics/AnalyticsSessionService.h"

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

#include "Runtime/Utilities/CityHash.h"

namespace SedgeEngine::Analytics
{
namespace
{
constexpr char kSessionIdKey[] = "sedge.player_sessionid";
constexpr char kSessionCountKey[] = "sedge.player_session_count";
constexpr char kUserIdKey[] = "sedge.cloud_userid";
constexpr char kZeroUserId[] = "00000000000000000000000000000000";
constexpr char kUserIdMarker[] = "\"userid\":\"";
// A legacy values file is small; a larger one is not read whole.
constexpr std::streamsize kMaxLegacyFileBytes = 1 << 20;
}

// Because the lowest nibble is written first, the word 0x12345678 comes out as "87654321".
std::string GuidToString(const uint32_t words[4])
{
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(32);
    for (int w = 0; w < 4; ++w)
    {
        for (int nibble = 0; nibble < 8; ++nibble)
            out.push_back(kDigits[(words[w] >> (4 * nibble)) & 0xF]);
    }
    return out;
}

uint64_t AnalyticsSessionService::NowMs()
{
    const double seconds = m_Platform.SecondsSinceStart();
    // The fraction of a millisecond is cut off, and a negative time gives 0, since converting a
    // negative double to an unsigned integer is undefined.
    return seconds > 0 ? uint64_t(seconds * 1000.0) : 0;
}

uint64_t AnalyticsSessionService::ReadNumber(const char* key, uint64_t fallback)
{
    // An empty text, which is also the default passed to GetPref, means no value and gives the
    // fallback.
    const std::string text = m_Platform.GetPref(key, std::string());
    if (text.empty())
        return fallback;
    // Leading digits only; none reads as 0.
    return std::strtoull(text.c_str(), nullptr, 10);
}

uint64_t AnalyticsSessionService::NewSessionId()
{
    uint32_t words[4];
    m_Platform.NewGuid(words);
    // The 16 bytes of the GUID are hashed to 64 bits and the top bit is cleared, so the id also
    // fits a signed 64-bit integer as a positive number.
    return CityHash64(words, sizeof(words)) & 0x7FFFFFFFFFFFFFFFull;
}

// A load of either kind while the state is already started changes nothing, because ChangeState
// returns early on an equal state.
void AnalyticsSessionService::OnSceneLoaded(int32_t loadKind)
{
    if (loadKind == 2 || loadKind == 4)
        ChangeState(kSessionStarted, kReasonSceneLoaded);
}

void AnalyticsSessionService::RemoveStateListeners(const void* owner)
{
    // Listeners added without an owner are stored under null, so passing null removes all of
    // those.
    std::erase_if(m_Listeners, [owner](const auto& entry) { return entry.first == owner; });
}

void AnalyticsSessionService::ChangeState(int32_t state, int32_t reason)
{
    // A repeated state is dropped, except for a quit after the session has already stopped, for
    // example on leaving play mode: the state listeners hear of that quit, but the script listener
    // does not.
    if (state == m_State)
    {
        if (state == kSessionStopped && reason == kReasonQuit)
        {
            for (const auto& [owner, listener] : m_Listeners)
                listener(m_State, m_SessionId, m_Elapsed, m_SessionCount, kReasonQuit);
        }
        return;
    }
    // From the stopped state only a start is accepted, so a late pause or resume cannot revive a
    // session.
    if (m_State == kSessionStopped && state != kSessionStarted)
        return;
    const uint64_t now = NowMs();
    m_State = state;
    bool newSession = false;
    if (state == kSessionStarted || state == kSessionResumed)
    {
        const uint64_t gap = now - m_PausedAt;
        m_ResumedAt = now;
        // A start opens a new session in any case, a resume only without an id or after a long
        // gap. Paused at 60000 and resumed at 1860000, the gap is exactly 1800000 and the session
        // goes on; one millisecond later it is a new one.
        newSession = state == kSessionStarted || m_SessionId == 0 || gap > kNewSessionGapMs;
        if (newSession)
        {
            m_Elapsed = 0;
            m_SessionId = NewSessionId();
            // The stored id must be read before the new one is written below, or the previous
            // session would be lost. The count continues from the stored number, or from the one
            // in memory if none is stored.
            m_PreviousSessionId = ReadNumber(kSessionIdKey, 0);
            m_SessionCount = ReadNumber(kSessionCountKey, m_SessionCount) + 1;
            m_Platform.SetPref(kSessionCountKey, std::to_string(m_SessionCount));
            m_Platform.SetPref(kSessionIdKey, std::to_string(m_SessionId));
            m_Platform.SavePrefs();
        }
    }
    else
    {
        if (m_ResumedAt != 0)
            m_Elapsed += now - m_ResumedAt;
        m_PausedAt = now;
    }
    // The list is iterated directly, so a listener must not add or remove state listeners during
    // the call.
    for (const auto& [owner, listener] : m_Listeners)
        listener(m_State, m_SessionId, m_Elapsed, m_SessionCount, reason);
    if (m_Script)
        m_Script(m_State, m_SessionId, m_Elapsed, newSession);
}

uint64_t AnalyticsSessionService::GetElapsedTime()
{
    // While a session runs, the stretch since the last start or resume is added to the result
    // without being stored.
    if ((m_State == kSessionStarted || m_State == kSessionResumed) && m_ResumedAt != 0)
        return m_Elapsed + (NowMs() - m_ResumedAt);
    return m_Elapsed;
}

std::string AnalyticsSessionService::LegacyUserId()
{
    const std::string base = m_Platform.PersistentDataPath();
    if (base.empty())
        return std::string();
    const std::string project = m_Platform.CloudProjectId();
    for (const char* tail : {"/Analytics", "/Cloud/Analytics"})
    {
        std::ifstream file(base + "/Sedge/" + project + tail + "/values", std::ios::binary);
        // The first file that opens decides: if it holds no marker, the second location is not
        // tried.
        if (!file)
            continue;
        std::string text(size_t(kMaxLegacyFileBytes), '\0');
        file.read(text.data(), kMaxLegacyFileBytes);
        // A short read is normal here, so the buffer is cut to the bytes actually read before it
        // is searched.
        text.resize(size_t(file.gcount()));
        const size_t marker = text.find(kUserIdMarker);
        if (marker == std::string::npos)
            return std::string();
        // The subtracted 1 is the marker's terminating null; the id starts right after the
        // marker's last quote. If the closing quote is missing, the result is empty.
        const size_t begin = marker + sizeof(kUserIdMarker) - 1;
        const size_t end = text.find('"', begin);
        return end == std::string::npos ? std::string() : text.substr(begin, end - begin);
    }
    return std::string();
}

// Sources are tried in order: the cached id, the stored preference, the legacy file, and last a
// new GUID. A legacy or new id is written to the preferences so that later runs find it there.
std::string AnalyticsSessionService::GetUserId()
{
    if (!m_UserId.empty())
        return m_UserId;
    std::string stored = m_Platform.GetPref(kUserIdKey, std::string());
    if (!stored.empty() && stored != kZeroUserId)
        return m_UserId = stored;
    std::string legacy = LegacyUserId();
    if (!legacy.empty())
    {
        m_Platform.SetPref(kUserIdKey, legacy);
        return m_UserId = legacy;
    }
    uint32_t words[4];
    m_Platform.NewGuid(words);
    m_UserId = GuidToString(words);
    m_Platform.SetPref(kUserIdKey, m_UserId);
    m_Platform.SavePrefs();
    return m_UserId;
}

namespace
{
std::unique_ptr<AnalyticsSessionService> s_SessionService;
}

AnalyticsSessionService& CreateAnalyticsSessionService(AnalyticsPlatform& platform)
{
    // When a service exists, the platform argument is ignored. The service keeps a reference to
    // its platform, which must outlive it, and references returned here end with the destroy.
    if (!s_SessionService)
        s_SessionService = std::make_unique<AnalyticsSessionService>(platform);
    return *s_SessionService;
}

AnalyticsSessionService* GetAnalyticsSessionService() { return s_SessionService.get(); }

void DestroyAnalyticsSessionService() { s_SessionService.reset(); }
}

// The analytics core's decisions that need no network: its state machine,
// the settings' dependency rule, the session service, the event limits and
// their codes, and the built-in events' members.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "Modules/SedgeAnalytics/AnalyticsCore.h"
#include "Modules/SedgeAnalytics/AnalyticsSessionService.h"
#include "Modules/SedgeAnalytics/ConnectSettings.h"
#include "Modules/SedgeAnalytics/Tests/TestAnalyticsPlatform.h"

namespace
{
using namespace SedgeEngine::Analytics;
namespace fs = std::filesystem;

// Each row gives two states, the three flags and the answer CoreTransition must return. Asking for
// started does not always lead there: from kCoreInitialized the answer is kCoreWaitingForConfig,
// and from that state the same request gives kCoreStarted when enabled and kCorePaused when not.
TEST(AnalyticsCoreStates, TransitionsFollowTheTable)
{
    const struct
    {
        int32_t current, target;
        bool enabled, applied, newSession;
        // The state that answers the request, which may differ from target, or -1 when the pair is
        // refused. A request for the current state is refused too, as kCoreInitialized to itself
        // shows.
        int32_t handler;
    } cases[] = {
        {kCoreNone, kCoreInitialized, true, false, false, kCoreInitialized},
        {kCoreNone, kCoreStarted, true, false, false, -1},
        {kCoreStopped, kCoreInitialized, true, true, false, kCoreInitialized},
        {kCoreStopped, kCorePaused, true, true, false, -1},
        {kCoreInitialized, kCoreInitialized, true, false, false, -1},
        {kCoreInitialized, kCorePaused, true, false, false, -1},
        {kCoreInitialized, kCoreStarted, true, false, false, kCoreWaitingForConfig},
        {kCoreInitialized, kCoreStopped, true, false, false, kCoreStopped},
        {kCoreWaitingForConfig, kCoreStarted, true, false, false, kCoreStarted},
        {kCoreWaitingForConfig, kCoreStarted, false, false, false, kCorePaused},
        {kCoreStarted, kCorePaused, true, true, false, kCorePaused},
        {kCoreStarted, kCoreStopped, true, true, false, kCoreStopped},
        {kCorePaused, kCoreStarted, true, true, false, kCoreStarted},
        {kCorePaused, kCoreStarted, true, true, true, kCoreWaitingForConfig},
        {kCorePaused, kCoreStarted, true, false, false, kCoreWaitingForConfig},
        {kCorePaused, kCoreStopped, true, true, false, kCoreStopped},
    };
    // The last rows hold the resume rule: a paused core goes straight back to kCoreStarted only
    // with applied true and newSession false. A new session, or a configuration not applied, sends
    // it through kCoreWaitingForConfig.
    for (const auto& c : cases)
        EXPECT_EQ(CoreTransition(c.current, c.target, c.enabled, c.applied, c.newSession), c.handler)
            << c.current << " -> " << c.target << " enabled " << c.enabled << " applied " << c.applied << " new " << c.newSession;
}

// Purchasing needs analytics, so SetEnabled carries a change across: analytics off takes
// purchasing along, purchasing on brings analytics. SetEnabledDirect and SetEnabledRaw write their
// own record only, so they can end in analytics off with purchasing on, which none of the
// SetEnabled rows does.
TEST(ConnectSettingsRecords, AnalyticsAndPurchasingSwitchesDependOnEachOther)
{
    const struct
    {
        const char* what;
        bool analytics, purchasing;
        // A plain function pointer, so the lambdas in the table cannot capture anything and work
        // only on the settings passed in.
        void (*change)(ConnectSettingsRecords&);
        bool analyticsAfter, purchasingAfter;
    } cases[] = {
        {"analytics off takes purchasing", true, true, [](ConnectSettingsRecords& s) { s.m_SedgeAnalyticsSettings.SetEnabled(false); },
            false, false},
        {"purchasing off leaves analytics", true, true, [](ConnectSettingsRecords& s) { s.m_SedgePurchasingSettings.SetEnabled(false); },
            true, false},
        {"purchasing on brings analytics", false, false, [](ConnectSettingsRecords& s) { s.m_SedgePurchasingSettings.SetEnabled(true); },
            true, true},
        {"analytics on leaves purchasing", false, false, [](ConnectSettingsRecords& s) { s.m_SedgeAnalyticsSettings.SetEnabled(true); },
            true, false},
        {"direct analytics off", true, true, [](ConnectSettingsRecords& s) { s.m_SedgeAnalyticsSettings.SetEnabledDirect(false); },
            false, true},
        {"raw purchasing on", false, false, [](ConnectSettingsRecords& s) { s.m_SedgePurchasingSettings.SetEnabledRaw(true); },
            false, true},
    };
    for (const auto& c : cases)
    {
        ConnectSettingsRecords settings;
        // The fields are written directly because SetEnabled would apply the dependency during the
        // setup and could change the other switch before the tested call.
        settings.m_SedgeAnalyticsSettings.m_Enabled = c.analytics;
        settings.m_SedgePurchasingSettings.m_Enabled = c.purchasing;
        c.change(settings);
        EXPECT_EQ(settings.m_SedgeAnalyticsSettings.m_Enabled, c.analyticsAfter) << c.what;
        EXPECT_EQ(settings.m_SedgePurchasingSettings.m_Enabled, c.purchasingAfter) << c.what;
    }
}

// Reset brings switches, numbers and the game id back to their defaults but leaves the three
// addresses set here alone.
TEST(ConnectSettingsRecords, ResetKeepsTheEndpoints)
{
    ConnectSettingsRecords settings;
    // Apart from the addresses, each value set here differs from its default, so a field that
    // Reset forgets shows up below.
    settings.m_Enabled = settings.m_TestMode = true;
    settings.m_TestInitMode = 2;
    settings.m_ConfigUrl = "https://c";
    settings.m_EventUrl = "https://e";
    settings.m_CrashReportingSettings.m_EventUrl = "https://crash";
    settings.m_CrashReportingSettings.m_LogBufferSize = 50;
    settings.m_SedgeAdsSettings.m_GameId = "game";
    settings.m_SedgeAnalyticsSettings.m_InitializeOnStartup = false;
    settings.m_SedgeAdsSettings.m_InitializeOnStartup = false;
    settings.m_PerformanceReportingSettings.m_Enabled = true;
    settings.Reset();
    EXPECT_FALSE(settings.m_Enabled || settings.m_TestMode || settings.m_PerformanceReportingSettings.m_Enabled);
    EXPECT_EQ(settings.m_TestInitMode, 0);
    EXPECT_EQ(settings.m_ConfigUrl, "https://c");
    EXPECT_EQ(settings.m_EventUrl, "https://e");
    EXPECT_EQ(settings.m_CrashReportingSettings.m_EventUrl, "https://crash");
    // The default is 10, not 0, so Reset must restore the record's own default instead of clearing
    // the number.
    EXPECT_EQ(settings.m_CrashReportingSettings.m_LogBufferSize, 10u);
    EXPECT_EQ(settings.m_SedgeAdsSettings.m_GameId, "");
    // These two switches are on by default, unlike the three checked first, so a Reset that set
    // all switches to false would fail here.
    EXPECT_TRUE(settings.m_SedgeAnalyticsSettings.m_InitializeOnStartup && settings.m_SedgeAdsSettings.m_InitializeOnStartup);
}

// A test's collector takes the data's endpoints: each keeps its path and query,
// and an origin that is not a bare allowed one moves nothing.
TEST(ConnectSettingsRecords, EndpointsMoveOntoANamedOrigin)
{
    // A moved row lists the four addresses expected afterwards. The loop never sets m_EventOldUrl,
    // and the expected "" shows that an empty endpoint stays empty instead of becoming the bare
    // origin.
    struct Case
    {
        const char* origin;
        bool moved;
        // Null in the refused rows, so they may be compared only after moved has been checked;
        // comparing a std::string with a null pointer is undefined.
        const char *config, *events, *oldEvents, *crash;
    } cases[] = {
        {"https://localhost:40123", true, "https://localhost:40123/config", "https://localhost:40123/new-events?x=1", "",
            "https://localhost:40123"},
        {"http://127.0.0.1:9", true, "http://127.0.0.1:9/config", "http://127.0.0.1:9/new-events?x=1", "", "http://127.0.0.1:9"},
        {"https://[::1]", true, "https://[::1]/config", "https://[::1]/new-events?x=1", "", "https://[::1]"},
        // Plain http elsewhere, a path, credentials, another scheme or no port digits: refused.
        {"http://example.org:80", false, nullptr, nullptr, nullptr, nullptr},
        {"https://localhost:1/other", false, nullptr, nullptr, nullptr, nullptr},
        {"https://user@localhost:1", false, nullptr, nullptr, nullptr, nullptr},
        {"ftp://localhost:1", false, nullptr, nullptr, nullptr, nullptr},
        {"https://localhost:", false, nullptr, nullptr, nullptr, nullptr},
        {"", false, nullptr, nullptr, nullptr, nullptr},
    };
    for (const Case& c : cases)
    {
        ConnectSettingsRecords settings;
        settings.m_ConfigUrl = "https://localhost:8444/config";
        settings.m_EventUrl = "https://Collector.example:8444/new-events?x=1";
        settings.m_CrashReportingSettings.m_EventUrl = "https://localhost:8444";
        EXPECT_EQ(MoveEndpoints(settings, c.origin), c.moved) << c.origin;
        // A refused origin must leave the settings as they were, with no endpoint already moved
        // when the refusal comes. The continue also keeps the null expectations away from the
        // comparisons below.
        if (!c.moved)
        {
            EXPECT_EQ(settings.m_ConfigUrl, "https://localhost:8444/config") << c.origin;
            EXPECT_EQ(settings.m_CrashReportingSettings.m_EventUrl, "https://localhost:8444") << c.origin;
            continue;
        }
        EXPECT_EQ(settings.m_ConfigUrl, c.config) << c.origin;
        EXPECT_EQ(settings.m_EventUrl, c.events) << c.origin;
        EXPECT_EQ(settings.m_EventOldUrl, c.oldEvents) << c.origin;
        EXPECT_EQ(settings.m_CrashReportingSettings.m_EventUrl, c.crash) << c.origin;
    }
    // A value that is no http(s) address stays as it is (and is refused where it is used).
    ConnectSettingsRecords settings;
    settings.m_ConfigUrl = "/config";
    // The result tells whether the origin was accepted, not whether an address changed: here it is
    // true although "/config" stays.
    ASSERT_TRUE(MoveEndpoints(settings, "https://localhost:1"));
    EXPECT_EQ(settings.m_ConfigUrl, "/config");
}

// Settings that name only this machine are a test's: nobody listens there in a normal start.
TEST(ConnectSettingsRecords, OnlyLoopbackEndpointsNameOnlyThisMachine)
{
    // The answer is true only if at least one endpoint is set and each one that is set names a
    // loopback host. Empty ones are passed over, but three empty ones give false, and a single
    // outside host among them is enough for false.
    struct Case
    {
        const char *config, *events, *crash;
        // The host is compared as a whole and without regard to case: LOCALHOST counts,
        // localhost.example does not. In the row with an @, the text before it is user
        // information, so the host is what follows and the answer is false.
        bool onlyHere;
    } cases[] = {
        {"https://localhost:8444/config", "http://127.0.0.1:1/e", "https://[::1]:2", true},
        {"https://LOCALHOST/config", "", "", true},
        {"https://localhost/config", "https://collector.example/e", "", false},
        {"", "", "https://collector.example", false},
        {"https://localhost.example/config", "", "", false},
        {"https://127.0.0.1@evil.example/config", "", "", false},
        {"", "", "", false},
    };
    for (const Case& c : cases)
    {
        ConnectSettingsRecords settings;
        settings.m_ConfigUrl = c.config;
        settings.m_EventUrl = c.events;
        settings.m_CrashReportingSettings.m_EventUrl = c.crash;
        EXPECT_EQ(NamesOnlyThisMachine(settings), c.onlyHere) << c.config << " " << c.events << " " << c.crash;
    }
}

// One call of the state listener, kept for later checks. SetUp fills it by position, so the fields
// must stay in the order of the listener's arguments; id, elapsed and count share a type, and
// swapping them would still compile.
struct Announcement
{
    int32_t state;
    uint64_t id, elapsed, count;
    int32_t reason;
};

// Runs a session service on a test platform and records what it announces: seen holds the calls of
// the state listener, scriptChanged only the changed flag of each script listener call. The tests
// compare these lists to see both what was announced and how often.
class SessionServiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        service.AddStateListener([this](int32_t s, uint64_t id, uint64_t e, uint64_t c, int32_t r) { seen.push_back({s, id, e, c, r}); });
        service.SetScriptListener([this](int32_t, uint64_t, uint64_t, bool changed) { scriptChanged.push_back(changed); });
    }
    TestAnalyticsPlatform platform;
    // Built from platform and therefore declared after it, since members are constructed in the
    // order of their declaration.
    AnalyticsSessionService service{platform};
    std::vector<Announcement> seen;
    std::vector<bool> scriptChanged;
};

TEST_F(SessionServiceTest, FirstLaunchCountsOneAndStoresItsIds)
{
    // Loading with 3 starts nothing, loading with 2 starts the session. Further down, a load with
    // 4 starts one as well.
    service.OnSceneLoaded(3);
    EXPECT_TRUE(seen.empty());
    service.OnSceneLoaded(2);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].state, kSessionStarted);
    EXPECT_EQ(seen[0].count, 1u);
    EXPECT_EQ(seen[0].reason, kReasonSceneLoaded);
    // Nothing is stored on a first launch, so the previous id is 0, which a real session id must
    // never be.
    EXPECT_EQ(service.GetPreviousSessionId(), 0u);
    EXPECT_NE(service.GetSessionId(), 0u);
    // The id stays below 2^63, so it also fits a signed 64-bit integer.
    EXPECT_LT(service.GetSessionId(), 1ull << 63);
    // The id and the count are kept in the preferences as decimal text. They are the only link
    // between one run and the next.
    EXPECT_EQ(platform.prefs["sedge.player_sessionid"], std::to_string(service.GetSessionId()));
    EXPECT_EQ(platform.prefs["sedge.player_session_count"], "1");
    EXPECT_EQ(scriptChanged, std::vector<bool>{true});

    // A later run reads the stored id back as the previous one.
    const uint64_t first = service.GetSessionId();
    // A second service on the same platform stands for the next run. It shares only the
    // preferences with the first, reads the stored count "1" and goes on with 2.
    AnalyticsSessionService next(platform);
    next.OnSceneLoaded(4);
    EXPECT_EQ(next.GetPreviousSessionId(), first);
    EXPECT_EQ(next.GetSessionCount(), 2u);
}

// Takes one service through a start, 10 seconds of play, a pause of the given length, a resume and
// 5 more seconds, then checks whether the session went on or was replaced.
TEST_F(SessionServiceTest, AResumeAfterMoreThanHalfAnHourBeginsANewSession)
{
    const struct
    {
        double pauseSeconds;
        // The limit itself still continues the session: 30 * 60 = 1800 seconds is no new session,
        // 31 * 60 = 1860 seconds is one.
        bool newSession;
    } cases[] = {{29 * 60, false}, {30 * 60, false}, {31 * 60, true}};
    for (const auto& c : cases)
    {
        // The service is shared by the rows, and the OnQuit at the end of each one stops it so
        // that this load can start a session again. The id and the count are therefore read after
        // the load, not before the loop.
        service.OnSceneLoaded(2);
        const uint64_t id = service.GetSessionId();
        const uint64_t count = service.GetSessionCount();
        platform.seconds += 10;
        service.OnPauseChanged(true);
        // The platform's clock runs in seconds and the elapsed time is in milliseconds, so 10
        // seconds give 10000.
        EXPECT_EQ(service.GetElapsedTime(), 10000u);
        platform.seconds += c.pauseSeconds;
        // Drops the flags reported up to here, so that the list compared below holds only what the
        // resume reports.
        scriptChanged.clear();
        service.OnPauseChanged(false);
        platform.seconds += 5;
        EXPECT_EQ(service.GetSessionId() != id, c.newSession) << c.pauseSeconds;
        EXPECT_EQ(service.GetSessionCount(), count + (c.newSession ? 1 : 0)) << c.pauseSeconds;
        // The time spent paused does not count. A continued session has 10 + 5 seconds, so 15000;
        // a new one starts at the resume and has only the 5 seconds after it, so 5000.
        EXPECT_EQ(service.GetElapsedTime(), c.newSession ? 5000u : 15000u) << c.pauseSeconds;
        // The resume calls the script listener exactly once in either case; the flag tells a new
        // session from a continued one.
        EXPECT_EQ(scriptChanged, std::vector<bool>{c.newSession}) << c.pauseSeconds;
        service.OnQuit();
    }
}

// Covers the events that reach a service without a running session: a pause before the first
// start, a second quit, and a stop after that.
TEST_F(SessionServiceTest, StoppedIgnoresPausesAndReannouncesAQuit)
{
    service.OnPauseChanged(true);
    EXPECT_TRUE(seen.empty());
    service.OnSceneLoaded(2);
    service.OnQuit();
    // Removes what the start and the first quit reported to the script listener, so that the later
    // check for an empty list is about the second quit alone.
    scriptChanged.clear();
    service.OnQuit();
    // The three are the start, the first quit and the second quit. The second one is announced to
    // the state listener although the service is already stopped, but not to the script listener.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[2].state, kSessionStopped);
    EXPECT_EQ(seen[2].reason, kReasonQuit);
    EXPECT_TRUE(scriptChanged.empty());
    // Unlike OnQuit, OnStop on a stopped service announces nothing, so the count stays at 3.
    service.OnStop();
    EXPECT_EQ(seen.size(), 3u);
}

// The user id is looked for in a fixed order: the stored preference, then the legacy values file,
// then a newly made one. A stored id of 32 zeros counts as none, so the search goes on to the
// file.
TEST(SessionServiceUserId, ComesFromTheStoreTheLegacyFileOrIsMade)
{
    const char* root = std::getenv("SEDGE_TEST_TMP");
    const fs::path base = fs::path(root != nullptr ? root : "/tmp/sedge-analytics-tests") / "userid";
    // Deletes the userid folder with all it holds, so files left by an earlier run cannot decide a
    // row. The folder lies below SEDGE_TEST_TMP when that is set.
    fs::remove_all(base);
    fs::create_directories(base / "Sedge/project-1/Cloud/Analytics");
    // The stream is a temporary and is closed at the end of this statement, so the text is on disk
    // before a service reads it. The id stands between two other members and has to be picked out
    // by its name.
    std::ofstream(base / "Sedge/project-1/Cloud/Analytics/values") << "{\"x\":1,\"userid\":\"abc\",\"y\":\"z\"}";
    const struct
    {
        const char* what;
        const char* stored; // null: none
        bool legacy;
        std::string expected; // empty: a new one
        // Whether the platform was asked to save. The id is put into the preferences in each row,
        // but only a newly made one leads to a save.
        bool saved;
    } cases[] = {
        {"stored", "u-1", true, "u-1", false},
        {"zeros replaced by the legacy file", "00000000000000000000000000000000", true, "abc", false},
        {"legacy", nullptr, true, "abc", false},
        {"new", nullptr, false, "", true},
    };
    for (const auto& c : cases)
    {
        TestAnalyticsPlatform platform;
        // The file is written once for all rows; an empty data path is what hides it from the row
        // that must make a new id.
        platform.dataPath = c.legacy ? base.string() : std::string();
        // With null the key must stay absent, and a null pointer must not be assigned to a string.
        if (c.stored != nullptr)
            platform.prefs["sedge.cloud_userid"] = c.stored;
        AnalyticsSessionService service(platform);
        const std::string id = service.GetUserId();
        if (c.expected.empty())
        {
            // A new id is the text of four 32-bit words, here 0x01010101 to 0x01010104 in that
            // order.
            uint32_t words[4] = {0x01010101u, 0x01010102u, 0x01010103u, 0x01010104u};
            EXPECT_EQ(id, GuidToString(words)) << c.what;
        }
        else
            EXPECT_EQ(id, c.expected) << c.what;
        EXPECT_EQ(platform.prefs["sedge.cloud_userid"], id) << c.what;
        EXPECT_EQ(platform.saves != 0, c.saved) << c.what;
    }
    const uint32_t words[4] = {0x12345678u, 0, 0xF, 0xABCDEF01u};
    // Each word gives eight hex digits with the lowest first, padded with zeros: 0x12345678
    // becomes 87654321, 0xF becomes f0000000 and 0xABCDEF01 becomes 10fedcba. Printing the words
    // in the usual digit order would give different ids.
    EXPECT_EQ(GuidToString(words), "8765432100000000f000000010fedcba");
}

// The service is one object for the whole process: Create returns the existing one if there is
// one, and only Destroy makes room for another.
TEST(SessionServiceSingleton, ASecondCreateKeepsTheFirstAndDestroyForgetsIt)
{
    TestAnalyticsPlatform platform, other;
    // An instance left by another test would be returned by the Create below, so the test stops
    // here if there is one.
    ASSERT_EQ(GetAnalyticsSessionService(), nullptr);
    AnalyticsSessionService& first = CreateAnalyticsSessionService(platform);
    first.OnSceneLoaded(2);
    // The second platform is ignored while an instance exists: the same object comes back with its
    // session still started.
    AnalyticsSessionService& second = CreateAnalyticsSessionService(other);
    EXPECT_EQ(&second, &first);
    EXPECT_EQ(GetAnalyticsSessionService(), &first);
    EXPECT_EQ(GetAnalyticsSessionService()->GetState(), kSessionStarted);
    // From here on first and second refer to a destroyed object and must not be used.
    DestroyAnalyticsSessionService();
    EXPECT_EQ(GetAnalyticsSessionService(), nullptr);
    EXPECT_EQ(CreateAnalyticsSessionService(other).GetState(), kSessionStopped);
    // The service was built on a local platform, so it has to go before this function returns.
    // This also leaves the global pointer null for other tests.
    DestroyAnalyticsSessionService();
}

// The name is split at its dots, with empty pieces skipped: "perf..frame.v12" gives perf, frame
// and 12. With only one piece that is not empty, the whole text is the name, dots included, as
// ".lonely." shows.
TEST(AnalyticsEventNames, SplitIntoPrefixNameAndVersion)
{
    const struct
    {
        const char* full;
        const char* prefix;
        const char* name;
        uint32_t version;
    } cases[] = {
        {"analytics.apiUsage.v1", "analytics", "apiUsage", 1},
        {"perf..frame.v12", "perf", "frame", 12},
        {"single", "", "single", 7},
        {".lonely.", "", ".lonely.", 7},
        {"a.b", "a", "b", 7},
    };
    for (const auto& c : cases)
    {
        // The starting values make the difference visible: the prefix "x" must be overwritten even
        // when there is none, while the version 7 must survive when the name ends without one.
        std::string prefix = "x", name;
        uint32_t version = 7;
        SplitEventName(c.full, prefix, name, version);
        EXPECT_EQ(prefix, c.prefix) << c.full;
        EXPECT_EQ(name, c.name) << c.full;
        EXPECT_EQ(version, c.version) << c.full;
    }
}

// Gives the core switched-on settings, a test platform and a session service that was never
// started.
class CoreLimitsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        settings.m_Enabled = true;
        settings.m_SedgeAnalyticsSettings.m_Enabled = true;
        // The settings are registered by address: a test can change a field later and the core
        // sees it at once. For the same reason TearDown must take the address back before the
        // fixture is destroyed.
        SetConnectSettings(&settings);
    }
    void TearDown() override { SetConnectSettings(nullptr); }
    ConnectSettingsRecords settings;
    TestAnalyticsPlatform platform;
    AnalyticsSessionService session{platform};
    // Comes last because it is built from platform and session. The factory returns an empty
    // pointer, so the core gets no client to send with.
    SedgeAnalytics core{platform, session, [] { return std::unique_ptr<RestClient>(); }};
};

TEST_F(CoreLimitsTest, EventNamesAndRatesAnswerTheirCodes)
{
    // "analytics." has 10 characters and ".v1" has 3, so 87 letters in between make exactly 100,
    // the longest name allowed. One more character is refused below.
    const std::string hundred = "analytics." + std::string(100 - 13, 'n') + ".v1";
    ASSERT_EQ(hundred.size(), 100u);
    EXPECT_EQ(core.CheckEventLimits(hundred, true), kAnalyticsResultOk);
    EXPECT_EQ(core.CheckEventLimits(hundred + "0", true), kAnalyticsResultSizeLimitReached);
    // The long name above was not registered either, yet it passes with true; with false an
    // unregistered name is refused.
    EXPECT_EQ(core.CheckEventLimits("analytics.unknown.v1", false), kAnalyticsResultAnalyticsDisabled);

    int32_t result = -1;
    const struct
    {
        // Each refused row has a single bad value: a foreign vendor, a zero in one of the two
        // numbers, 20000 an hour, or 1001 items. The accepted row must stay last, because the rate
        // checks below count on its 2 an hour.
        uint32_t perHour, items;
        const char* vendor;
        int32_t code;
    } registrations[] = {
        {100, 10, "other.key", kAnalyticsResultInvalidData},
        {0, 10, "sedge.key", kAnalyticsResultInvalidData},
        {100, 0, "sedge.key", kAnalyticsResultInvalidData},
        {20000, 10, "sedge.key", kAnalyticsResultSizeLimitReached},
        {500, 1001, "sedge.key", kAnalyticsResultTooManyItems},
        {2, 5, "sedge.key", kAnalyticsResultOk},
    };
    for (const auto& r : registrations)
    {
        // The return value only tells success, and result holds the reason. Version 1 and an empty
        // prefix register "limited" so that the checks below find it as "analytics.limited.v1".
        EXPECT_EQ(core.RegisterEventLimits("limited", r.perHour, r.items, r.vendor, 1, "", "extra", result), r.code == 0) << r.vendor;
        EXPECT_EQ(result, r.code) << r.perHour << " " << r.items << " " << r.vendor;
    }
    // Two an hour, the third refused; the window after the hour passes again.
    platform.seconds = 3601;
    EXPECT_EQ(core.CheckEventLimits("analytics.limited.v1", false), kAnalyticsResultOk);
    EXPECT_EQ(core.CheckEventLimits("analytics.limited.v1", false), kAnalyticsResultOk);
    EXPECT_EQ(core.CheckEventLimits("analytics.limited.v1", false), kAnalyticsResultTooManyRequests);
    // The clock now stands at 7201, exactly 3600 seconds after the events counted above, and that
    // is enough for a new count.
    platform.seconds += 3600;
    EXPECT_EQ(core.CheckEventLimits("analytics.limited.v1", false), kAnalyticsResultOk);
}

TEST_F(CoreLimitsTest, CustomEventsAnswerTheSettingsAndNullChecksFirst)
{
    // A null event is invalid data even though the settings would allow sending.
    EXPECT_EQ(core.SendCustomEvent(nullptr), kAnalyticsResultInvalidData);
    settings.m_SedgeAnalyticsSettings.m_Enabled = false;
    EXPECT_EQ(core.SendCustomEventName("e"), kAnalyticsResultNotInitialized);
    // Missing settings give the same code as settings with analytics switched off.
    SetConnectSettings(nullptr);
    EXPECT_EQ(core.CanSend(), kAnalyticsResultNotInitialized);
    SetConnectSettings(&settings);
    // Set after the registration on purpose: the switch counts without registering the settings
    // again.
    settings.m_SedgeAnalyticsSettings.m_Enabled = true;
    EXPECT_EQ(core.CanSend(), kAnalyticsResultOk);
}

// The driver's text is cut out together with the space before it: in "ab Mesa" it stands at
// position 3 and "ab" remains. A driver text that is empty or does not occur changes nothing.
TEST(BuiltInEvents, GraphicsVersionLeavesOutTheDriverText)
{
    const struct
    {
        const char* version;
        const char* driver;
        const char* expected;
    } cases[] = {
        {"OpenGL ES 3.2 Mesa 22.3.6", "Mesa 22.3.6", "OpenGL ES 3.2"},
        // At position 0 or 1 it stays.
        {"Mesa 22.3.6", "Mesa 22.3.6", "Mesa 22.3.6"},
        {" Mesa", "Mesa", " Mesa"},
        {"ab Mesa", "Mesa", "ab"},
        // Only the first occurrence goes.
        {"OpenGL ES 3.0 v1 v1", "v1", "OpenGL ES 3.0 v1"},
        {"OpenGL ES 3.0", "n/a", "OpenGL ES 3.0"},
        {"OpenGL ES 3.0", "", "OpenGL ES 3.0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GfxVersionText(c.version, c.driver), c.expected) << c.version << " / " << c.driver;
}

// The flags start at 0x86 and facts only add to them: the first fact adds 0x01, the iPhone row
// 0x30, and force touch 0x40, which gives 0xC6.
TEST(BuiltInEvents, SensorFlagsFollowTheirFacts)
{
    const struct
    {
        // Filled by position, so a row follows the field order of SensorFacts. The fourth value
        // adds 0x40 by itself; the fifth does so only with a fitting generation, as 27 against 28
        // shows.
        SensorFacts facts;
        uint32_t expected;
    } cases[] = {
        {{}, 0x86},
        {{true, false, "", false, false, 0}, 0x87},
        {{false, true, "iPhone10,3", false, false, 0}, 0xB6},
        // Only a model that begins with it.
        {{false, false, "AppleiPhone", false, false, 0}, 0x86},
        {{false, false, "", true, false, 0}, 0xC6},
        // Generations with force touch have it from 9.1 on; others only through the screen.
        {{false, false, "", false, true, 27}, 0xC6},
        {{false, false, "", false, true, 30}, 0xC6},
        {{false, false, "", false, true, 35}, 0xC6},
        {{false, false, "", false, true, 36}, 0xC6},
        {{false, false, "", false, false, 35}, 0x86},
        {{false, false, "", false, true, 28}, 0x86},
        {{false, false, "", false, true, 0}, 0x86},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SensorFlags(c.facts), c.expected) << c.facts.model << " " << c.facts.deviceGeneration;
}

TEST(BuiltInEvents, MembersInTheirOrder)
{
    std::string text;
    DeviceInfoEvent ads("ad-1", true);
    // A time since start of 0 is left out of the text, while ts is written even when it is 0.
    ads.SetTimes(5, 0);
    BaseAnalyticsEvent::Serialize(ads, text, 0, "");
    EXPECT_EQ(text, "{\"type\":\"deviceInfo\",\"ts\":5,\"adsid\":\"ad-1\",\"ads_tracking\":true}");
    DeviceInfoEvent noAds("", false);
    // The same string is used again; Serialize replaces its content and does not append.
    BaseAnalyticsEvent::Serialize(noAds, text, 0, "");
    EXPECT_EQ(text, "{\"type\":\"deviceInfo\",\"ts\":0}");

    // Version 1 with a prefix moves the members under "msg" and makes the type
    // "analytics.customLimitReached.v1". The two times add up to 3600000 milliseconds, one hour.
    EventLimitReachedEvent reached(100, 7, 3599993, "e", true);
    reached.SetTimes(1, 2);
    BaseAnalyticsEvent::Serialize(reached, text, 1, "analytics");
    EXPECT_EQ(text, "{\"type\":\"analytics.customLimitReached.v1\",\"msg\":{\"ts\":1,\"t_since_start\":2,\"limit\":100,"
                    "\"time_remaining_in_msec\":7,\"limit_reached_in_msec\":3599993,\"name\":\"e\"}}");
    EventLimitResumedEvent resumed(2, "", false);
    BaseAnalyticsEvent::Serialize(resumed, text, 0, "");
    EXPECT_EQ(text, "{\"type\":\"eventLimitResumed\",\"ts\":0,\"dropped_events\":2}");

    // The VR device's values: only those set, in their order.
    XRDeviceInfoEvent unset("", "", XRDeviceValues());
    BaseAnalyticsEvent::Serialize(unset, text, 0, "");
    EXPECT_EQ(text, "{\"type\":\"xrDeviceInfo\",\"ts\":0}");
    XRDeviceValues xr;
    xr.refreshRate = 90;
    xr.playAreaDimension = {2, 0, 3};
    xr.trackedAreaGeometry = {{1, 0, 1}, {-1, 0, 1}};
    // Zero is a value here and not a sign for unset: this and the mirror mode of 0 both appear in
    // the text. Floats are written with a decimal point, so 90 becomes 90.0, while the two modes
    // stay plain integers.
    xr.aspectRatio = 0;
    xr.userDeviceIpd = 0.5f;
    xr.mirrorMode = 0;
    xr.stereoRenderingMode = 2;
    XRDeviceInfoEvent set("Headset", "", xr);
    BaseAnalyticsEvent::Serialize(set, text, 0, "");
    EXPECT_EQ(text, "{\"type\":\"xrDeviceInfo\",\"ts\":0,\"xr_device_name\":\"Headset\",\"vr_refresh_rate\":90.0,"
                    "\"vr_play_area_dimension\":{\"x\":2.0,\"y\":0.0,\"z\":3.0},\"vr_tracked_area_geometry\":[{\"x\":1.0,\"y\":0.0,"
                    "\"z\":1.0},{\"x\":-1.0,\"y\":0.0,\"z\":1.0}],\"vr_aspectratio\":0.0,\"vr_user_device_ipd\":0.5,"
                    "\"vr_device_mirror_mode\":0,\"stereo_rendering_mode\":2}");

    // The device hash tells a changed engine version apart.
    EXPECT_NE(DeviceInfoEvent::Hash("os", "1", "e1", false, "", ""), DeviceInfoEvent::Hash("os", "1", "e2", false, "", ""));
    // Changes only the flag, where the comparison above changes only the engine version; each must
    // alter the hash by itself.
    EXPECT_NE(DeviceInfoEvent::Hash("os", "1", "e1", false, "", ""), DeviceInfoEvent::Hash("os", "1", "e1", true, "", ""));
}
}

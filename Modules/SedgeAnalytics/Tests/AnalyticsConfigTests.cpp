// The configuration records, the values kept between runs, the remote
// configuration's tree and listeners, and endpoint checks.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <thread>

#include "Modules/SedgeAnalytics/AnalyticsConfig.h"
#include "Modules/SedgeAnalytics/ConfigHandler.h"

namespace
{
using namespace SedgeEngine::Analytics;

// Parses a literal that the caller expects to be valid JSON. A failure is recorded with the text
// but doesn't stop the test, because gtest's fatal ASSERT macros can't be used in a function that
// returns a value.
AnalyticsJSON ParseText(const std::string& text)
{
    AnalyticsJSON document;
    document.Parse(text.c_str());
    EXPECT_FALSE(document.HasParseError()) << text;
    return document;
}

// The argument is spliced in as JSON text and becomes the value of "connect". The record is taken
// and returned by value, so a test can pass one call's result into the next and see how two
// documents merge.
CoreConfigValue ReadConnect(const std::string& connect, CoreConfigValue start = CoreConfigValue())
{
    const AnalyticsJSON document = ParseText("{\"connect\":" + connect + "}");
    ReadCoreConfig(start, "connect", document);
    return start;
}

// The limit of twenty counts the elements looked at, not the ones kept. Twenty zeros followed by 7
// therefore yield nothing, since 7 is the twenty-first element, and an array that yields nothing
// leaves the default schedule in place.
TEST(CoreConfig, IntervalArraysKeepNonZeroValuesOfTheFirstTwenty)
{
    // These are the defaults of dispatch_retry_in_sec. In the table they also mark the cases where
    // nothing usable was read, which the second check below relies on.
    const std::vector<uint32_t> defaults = {1, 2, 30, 60, 120, 300};
    std::string twentyFive = "[";
    std::vector<uint32_t> firstTwenty;
    // Builds "[1,2,...,25]" and, beside it, the 1 to 20 that should survive the cut.
    for (uint32_t i = 1; i <= 25; ++i)
    {
        twentyFive += (i > 1 ? "," : "") + std::to_string(i);
        if (i <= 20)
            firstTwenty.push_back(i);
    }
    twentyFive += "]";
    const struct
    {
        std::string array;
        std::vector<uint32_t> schedule;
    } cases[] = {
        {"[0,5,0,10]", {5, 10}},
        {"[0,0]", defaults},
        {"[]", defaults},
        {"\"5\"", defaults},
        {twentyFive, firstTwenty},
        {"[0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,7]", defaults},
    };
    for (const auto& c : cases)
    {
        const CoreConfigValue record = ReadConnect("{\"session\":{\"dispatch_retry_in_sec\":" + c.array + "}}");
        EXPECT_EQ(record.session.dispatchRetryInSec, c.schedule) << c.array;
        const CoreConfigValue running = ReadConnect("{\"app_running_timeout_in_sec\":" + c.array + "}");
        // Both keys follow the same reading rule but have different defaults, so a case marked
        // with the retry defaults has to be compared with this key's own list.
        if (c.schedule == defaults)
            EXPECT_EQ(running.appRunningTimeoutInSec, (std::vector<uint32_t> {60, 120, 120, 300, 600, 900})) << c.array;
        else
            EXPECT_EQ(running.appRunningTimeoutInSec, c.schedule) << c.array;
    }
}

// Reading merges into the record: a key that the document leaves out keeps its earlier value, at
// every nesting level. Only ResetCoreConfig brings the defaults back.
TEST(CoreConfig, AbsentKeysKeepWhatAnEarlierDocumentSet)
{
    CoreConfigValue record = ReadConnect("{\"enabled\":false,\"player_opted_out\":true,\"protocol_version\":3,"
                                         "\"events_end_point\":\"https://c.example/e\",\"session\":{\"resume_timeout_in_sec\":9,"
                                         "\"grouping\":{\"max_num_in_group\":4,\"max_continuous_request\":2}},"
                                         "\"events\":{\"limits\":{\"deviceInfo\":{\"enabled\":false}}}}");
    // A zero resume timeout counts as no value here, so the 9 from the first document survives
    // although the key is present.
    record = ReadConnect("{\"limit_user_tracking\":true,\"session\":{\"resume_timeout_in_sec\":0}}", record);
    EXPECT_FALSE(record.enabled);
    EXPECT_TRUE(record.playerOptedOut);
    EXPECT_TRUE(record.limitUserTracking);
    EXPECT_EQ(record.protocolVersion, 3);
    EXPECT_EQ(record.eventsEndPoint, "https://c.example/e");
    EXPECT_EQ(record.session.resumeTimeoutInSec, 9);
    EXPECT_EQ(record.session.grouping.maxNumInGroup, 4u);
    EXPECT_EQ(record.session.grouping.maxContinuousRequest, 2u);
    // No document named this member, so it still holds its default, which shows that reading part
    // of "grouping" leaves the rest of it alone.
    EXPECT_EQ(record.session.grouping.maxNumInQueue, 300u);
    // This one is fatal because at() below would throw if the entry were missing.
    ASSERT_EQ(record.limits.count("deviceInfo"), 1u);
    EXPECT_FALSE(record.limits.at("deviceInfo").enabled);

    // A document without the whole "connect" section changes nothing, so "enabled" is still false
    // until the reset.
    const AnalyticsJSON noConnect = ParseText("{\"analytics\":{}}");
    ReadCoreConfig(record, "connect", noConnect);
    EXPECT_FALSE(record.enabled);
    ResetCoreConfig(record);
    EXPECT_TRUE(record.enabled);
    EXPECT_EQ(record.protocolVersion, -1);
    EXPECT_TRUE(record.limits.empty());
}

// The JSON kind of custom_limits decides what happens to the existing entries: an object or array
// replaces them, null empties them, and a string leaves them as they were. Repeated names differ
// too: in an object the later one wins, in an array the first.
TEST(AnalyticsConfig, NamedLimitsByNodeKind)
{
    // In the bad-element case, 3 is read as an empty name with the default 100 per hour. The next
    // element has no "first", so its name is empty as well, and its 2 loses to the entry already
    // there.
    const struct
    {
        const char* what;
        const char* customLimits;
        std::vector<std::pair<std::string, uint32_t>> perHour;
    } cases[] = {
        {"object: one entry, defaults elsewhere", "{\"a\":{\"max_event_per_hour\":5}}", {{"a", 5}}},
        {"object: a repeated name takes the later", "{\"a\":{\"max_event_per_hour\":5},\"a\":{\"max_event_per_hour\":6}}", {{"a", 6}}},
        {"array: a repeated name keeps the first",
            "[{\"first\":\"b\",\"second\":{\"max_event_per_hour\":7}},{\"first\":\"b\",\"second\":{\"max_event_per_hour\":8}}]",
            {{"b", 7}}},
        {"array: a bad element reads as empty name and defaults", "[3,{\"second\":{\"max_event_per_hour\":2}}]", {{"", 100}}},
        {"null empties", "null", {}},
        {"a string keeps the entries", "\"x\"", {{"old", 1}}},
    };
    for (const auto& c : cases)
    {
        AnalyticsConfigValue value;
        // The seeded entry tells replacing from keeping: "old" must be gone after an object, array
        // or null, and still be there after a string.
        value.customLimits["old"].maxEventPerHour = 1;
        const AnalyticsJSON document = ParseText(std::string("{\"analytics\":{\"events\":{\"custom_limits\":") + c.customLimits + "}}}");
        value.ReadConfigValue(document, "analytics");
        std::vector<std::pair<std::string, uint32_t>> got;
        for (const auto& [name, limits] : value.customLimits)
        {
            got.emplace_back(name, limits.maxEventPerHour);
            EXPECT_EQ(limits.maxNumOfItems, 10u) << c.what;
        }
        EXPECT_EQ(got, c.perHour) << c.what;
    }

    // The analytics record merges like the core one: the second document has no "analytics"
    // section, so everything read from the first must remain. The key "limits" inside custom_event
    // is what fills maxNameLength.
    AnalyticsConfigValue value;
    const AnalyticsJSON first = ParseText("{\"analytics\":{\"enabled\":false,\"events\":{\"custom_event\":{\"limits\":20,"
                                          "\"continuous_event_config\":{\"collector_name\":\"fps\",\"interval\":0.5,\"custom\":true}}}}}");
    value.ReadConfigValue(first, "analytics");
    const AnalyticsJSON second = ParseText("{\"connect\":{}}");
    value.ReadConfigValue(second, "analytics");
    EXPECT_FALSE(value.enabled);
    EXPECT_EQ(value.customEvent.maxNameLength, 20u);
    EXPECT_EQ(value.customEvent.continuousEventConfig.collectorName, "fps");
    // Exact comparison works because 0.5 has an exact binary representation.
    EXPECT_EQ(value.customEvent.continuousEventConfig.interval, 0.5f);
    EXPECT_TRUE(value.customEvent.continuousEventConfig.custom);
}

// The whole text is compared, so the order of the keys is fixed as well as their values. The
// registered events are written as an array of first/second pairs sorted by name, although "b" is
// given before "a" here.
TEST(PersistentValuesText, WritesInOrderAndReadsBack)
{
    PersistentValues values;
    values.configEtag = "W/\"e1\"";
    values.engineVer = "1.2";
    values.appVer = "3";
    // Larger than 2147483647, so the hash would not survive a trip through a signed 32-bit
    // integer.
    values.appInfoHash = 4000000000u;
    values.appInstalled = true;
    values.registeredEvents = {{"b", 2}, {"a", 1}};
    std::string text;
    values.ToJsonText(text);
    EXPECT_EQ(text, "{\"config_etag\":\"W/\\\"e1\\\"\",\"app_info_hash\":4000000000,\"app_installed\":true,\"engine_ver\":\"1.2\","
                    "\"app_ver\":\"3\",\"registered_events\":[{\"first\":\"a\",\"second\":1},{\"first\":\"b\",\"second\":2}]}");

    PersistentValues read;
    EXPECT_TRUE(read.FromJsonText(text));
    EXPECT_EQ(read.registeredEvents, values.registeredEvents);
    EXPECT_EQ(read.appInfoHash, values.appInfoHash);
    EXPECT_EQ(read.configEtag, values.configEtag);
    // The reset covers the etag, the application hash and the installed flag. The engine version
    // and the registered events outlive it.
    read.ResetConfigState();
    EXPECT_EQ(read.configEtag, "");
    EXPECT_EQ(read.appInfoHash, 0u);
    EXPECT_FALSE(read.appInstalled);
    EXPECT_EQ(read.engineVer, "1.2");
    EXPECT_EQ(read.registeredEvents.size(), 2u);

    // The result tells only whether there was text to read: an empty string gives false, while
    // malformed text gives true and leaves the values untouched. In the last case the first "x"
    // wins with 1, and the empty object becomes an empty name with count 0.
    const struct
    {
        const char* text;
        bool result;
        std::map<std::string, uint32_t> events;
    } cases[] = {
        {"", false, {{"keep", 1}}},
        {"{not json", true, {{"keep", 1}}},
        {"{\"registered_events\":null}", true, {}},
        {"{\"registered_events\":7}", true, {{"keep", 1}}},
        {"{\"registered_events\":[{\"first\":\"x\",\"second\":1},{\"first\":\"x\",\"second\":2},{}]}", true, {{"", 0}, {"x", 1}}},
    };
    for (const auto& c : cases)
    {
        PersistentValues v;
        v.registeredEvents = {{"keep", 1}};
        EXPECT_EQ(v.FromJsonText(c.text), c.result) << c.text;
        EXPECT_EQ(v.registeredEvents, c.events) << c.text;
    }
}

TEST(Endpoints, OnlyHttpsOrLoopbackAndTheConfigurationsOwnHost)
{
    const struct
    {
        const char* url;
        const char* origin;
        bool allowed;
    } cases[] = {
        {"https://cdp.example.com/v1/events", "", true},
        {"http://cdp.example.com/v1/events", "", false},
        {"http://127.0.0.1:4567/events", "", true},
        {"http://localhost/events", "", true},
        {"http://[::1]:80/e", "", true},
        {"ftp://cdp.example.com/", "", false},
        {"cdp.example.com/events", "", false},
        {"", "", false},
        {"https://", "", false},
        {"https://cdp.example.com:x/", "", false},
        {"https://config.example.com/e", "https://config.example.com/config", true},
        {"https://CONFIG.example.com:8443/e", "https://config.example.com/config", true},
        {"https://other.example.com/e", "https://config.example.com/config", false},
        {"https://config.example.com@evil.example/e", "https://config.example.com/config", false},
        {"https://config.example.com.evil.example/e", "https://config.example.com/config", false},
        {"http://127.0.0.1:9/e", "http://127.0.0.1:5555/config", true},
        {"http://localhost:9/e", "http://127.0.0.1:5555/config", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsAllowedEndpoint(c.url, c.origin), c.allowed) << c.url << " from " << c.origin;
}

// Each endpoint is judged separately against the host of the current configuration URL. A refused
// one keeps its current value and is listed, while the others still move: in the last case the
// new-events URL is refused but the configuration URL becomes /v2. An endpoint that the document
// doesn't name is neither moved nor listed.
TEST(Endpoints, ADownloadedConfigurationMovesThemOnlyOnItsOwnHost)
{
    const CloudEndpoints current {"https://c.example/e", "https://c.example/n", "https://c.example/config"};
    const struct
    {
        const char* connect;
        CloudEndpoints expected;
        std::vector<std::string> refused;
    } cases[] = {
        {"{}", current, {}},
        {"{\"events_end_point\":\"https://c.example/e2\",\"events_new_end_point\":\"https://C.example:8443/n2\"}",
            {"https://c.example/e2", "https://C.example:8443/n2", "https://c.example/config"}, {}},
        {"{\"events_end_point\":\"https://evil.example/e\",\"config_end_point\":\"http://c.example/config\"}", current,
            {"https://evil.example/e", "http://c.example/config"}},
        {"{\"events_new_end_point\":\"https://c.example@evil.example/n\",\"config_end_point\":\"https://c.example/v2\"}",
            {"https://c.example/e", "https://c.example/n", "https://c.example/v2"}, {"https://c.example@evil.example/n"}},
    };
    for (const auto& c : cases)
    {
        const CoreConfigValue record = ReadConnect(c.connect);
        std::vector<std::string> refused;
        const CloudEndpoints got = ApplyCoreEndpoints(record, current, current.configUrl, refused);
        EXPECT_EQ(got.eventsUrl, c.expected.eventsUrl) << c.connect;
        EXPECT_EQ(got.newEventsUrl, c.expected.newEventsUrl) << c.connect;
        EXPECT_EQ(got.configUrl, c.expected.configUrl) << c.connect;
        EXPECT_EQ(refused, c.refused) << c.connect;
    }
}

// The listeners get a pointer to this through their user argument, so it must outlive every
// ApplyConfig call that can reach them.
struct ListenerLog
{
    std::vector<std::string> calls;
    AnalyticsConfigValue analytics;
};

// Listeners are also called for keys missing from the document, so "present" has to be tested
// before reading. The root is the whole document rather than the key's value, which is why
// ReadConfigValue is given the name again.
void RecordKey(const void* user, const std::string& key, const AnalyticsJSONValue& root, bool fromServer, bool present)
{
    // Casting const away is valid because the logs registered in these tests are not const
    // objects.
    ListenerLog& log = *static_cast<ListenerLog*>(const_cast<void*>(user));
    log.calls.push_back(key + (present ? " present" : " absent") + (fromServer ? " server" : " file"));
    if (key == "analytics" && present)
        log.analytics.ReadConfigValue(root, "analytics");
}

void RecordCompleted(const void* user, bool fromServer, bool changed, int32_t code)
{
    ListenerLog& log = *static_cast<ListenerLog*>(const_cast<void*>(user));
    log.calls.push_back(std::string("completed ") + (fromServer ? "server " : "file ") + (changed ? "changed " : "same ") +
        std::to_string(code));
}

// Each test gets its own handler with two key listeners and a completion callback, all writing to
// one log, so the order of the calls can be compared as a list of strings.
class ConfigHandlerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        handler = new ConfigHandler();
        handler->AddKeyListener("analytics", &RecordKey, &log);
        handler->AddKeyListener("connect", &RecordKey, &log);
        handler->AddUpdateCompleted(&RecordCompleted, &log);
    }
    void TearDown() override { handler->Release(); }

    // Empties the list as it returns it, so a test that calls this after each step sees that
    // step's calls alone. The analytics record in the log is not touched.
    std::vector<std::string> Take()
    {
        std::vector<std::string> calls;
        calls.swap(log.calls);
        return calls;
    }

    ListenerLog log;
    ConfigHandler* handler = nullptr;
};

// The steps share one handler and depend on their order. A repeated text, or none at all, runs
// just the completion callback. Text that can't be parsed, or whose root is not an object, still
// counts as a change, and each key listener is told its key is absent.
TEST_F(ConfigHandlerTest, OnlyAChangedTextRebuildsAndRunsTheListeners)
{
    const std::string text = "{\"connect\":{\"enabled\":true},\"prefs\":{\"speed\":3}}";
    const struct
    {
        const char* what;
        std::string text;
        bool fromServer, hasText, clear;
        int32_t code;
        std::vector<std::string> calls;
    } steps[] = {
        {"first text", text, true, true, false, 200,
            {"analytics absent server", "connect present server", "completed server changed 200"}},
        {"same text again", text, true, true, false, 304, {"completed server same 304"}},
        {"after the hash is cleared", text, false, true, true, -1,
            {"analytics absent file", "connect present file", "completed file changed -1"}},
        {"no text", "", true, false, false, 500, {"completed server same 500"}},
        {"text that does not parse", "{\"connect\":", true, true, false, 200,
            {"analytics absent server", "connect absent server", "completed server changed 200"}},
        {"root not an object", "[1]", true, true, false, 200,
            {"analytics absent server", "connect absent server", "completed server changed 200"}},
    };
    for (const auto& s : steps)
    {
        // Forgetting the hash makes the very same text count as new again, so the key listeners
        // run once more.
        if (s.clear)
            handler->ClearLastHash();
        handler->ApplyConfig(s.text, s.fromServer, s.hasText, s.code);
        EXPECT_EQ(Take(), s.calls) << s.what;
    }
    // The first text had a "prefs" object, and the later unusable texts must not leave it in the
    // tree.
    EXPECT_EQ(handler->FindObject("prefs"), nullptr);
}

TEST_F(ConfigHandlerTest, ValuesBecomeTypedNodes)
{
    handler->ApplyConfig("{\"prefs\":{\"a\":3000000000,\"b\":-1,\"c\":18446744073709551615,\"d\":1.0,\"e\":true,\"f\":\"s\","
                         "\"g\":[1,2,3],\"h\":[1,\"a\"],\"i\":[],\"j\":null,\"k\":{\"x\":2147483647},\"l\":-9223372036854775808,"
                         "\"m\":[1,2,\"a\",3]},\"plain\":\"text\"}",
        true, true, 200);
    // FindObject returns a pointer into the handler's tree, which an ApplyConfig that changes the
    // text rebuilds, so the lock is held for as long as the pointer is used. It is released at the
    // end of the body, before TearDown.
    Mutex::AutoLock lock(handler->GetLock());
    const ConfigMembers* prefs = handler->FindObject("prefs");
    ASSERT_NE(prefs, nullptr);
    // An integer gets the first kind that holds it: 3000000000 exceeds 2147483647 and becomes
    // 64-bit, and 18446744073709551615 fits only unsigned 64-bit. 1.0 stays a double although it
    // is whole. One element of another type makes an array mixed, even when a matching one follows
    // as in "m", and an empty array counts as plain.
    const struct
    {
        const char* key;
        uint32_t kind;
    } cases[] = {
        {"a", kConfigInt64}, {"b", kConfigInt32}, {"c", kConfigUInt64}, {"d", kConfigDouble}, {"e", kConfigBool},
        {"f", kConfigString}, {"g", kConfigArray}, {"h", kConfigMixedArray}, {"i", kConfigArray}, {"j", kConfigNull},
        {"k", kConfigObject}, {"l", kConfigInt64}, {"m", kConfigMixedArray},
    };
    for (const auto& c : cases)
    {
        ASSERT_EQ(prefs->count(c.key), 1u) << c.key;
        EXPECT_EQ(prefs->at(c.key).kind, c.kind) << c.key;
    }
    EXPECT_EQ(prefs->at("a").scalar.i64, 3000000000);
    EXPECT_EQ(prefs->at("c").scalar.u64, 18446744073709551615ull);
    EXPECT_EQ(prefs->at("f").text, "s");
    EXPECT_EQ(prefs->at("k").members.at("x").scalar.i32, 2147483647);
    EXPECT_EQ(prefs->at("g").elements.size(), 3u);
    // The key exists but holds a string, and FindObject finds objects only.
    EXPECT_EQ(handler->FindObject("plain"), nullptr);
    EXPECT_TRUE(handler->LastAppliedFromServer());
}

// For the second document RecordKey is told that "analytics" is absent and skips the read, so the
// record keeps the values from the first.
TEST_F(ConfigHandlerTest, AnalyticsRecordKeepsWhatALaterDocumentDoesNotName)
{
    handler->ApplyConfig("{\"analytics\":{\"enabled\":false,\"events\":{\"custom_event\":{\"max_event_per_hour\":3}}}}", true, true, 200);
    handler->ApplyConfig("{\"connect\":{}}", true, true, 200);
    EXPECT_FALSE(log.analytics.enabled);
    EXPECT_EQ(log.analytics.customEvent.maxEventPerHour, 3u);
}

TEST_F(ConfigHandlerTest, ListenersChangeWhileAnotherThreadApplies)
{
    // The number changes with every pass, so no text equals the one before it and the key
    // listeners run each time instead of being skipped as unchanged.
    std::thread applier([this] {
        for (int i = 0; i < 300; ++i)
            handler->ApplyConfig("{\"connect\":{\"protocol_version\":" + std::to_string(i) + "}}", true, true, 200);
    });
    ListenerLog other;
    for (int i = 0; i < 300; ++i)
    {
        handler->AddKeyListener("connect", &RecordKey, &other);
        handler->RemoveKeyListener("connect", &RecordKey, &other);
        // These listeners are not removed again, so the handler keeps pointers to "other". No
        // configuration is applied after the join below.
        handler->AddKeyListener("perf" + std::to_string(i % 3), &RecordKey, &other);
    }
    // The applier's listener calls write to "other" without a lock of their own, so its list may
    // be read only once that thread has finished.
    applier.join();
    // How many calls arrived depends on timing and may be zero, so only their content is checked:
    // "connect" is in every applied text, and no "perf" key is in any.
    for (const std::string& call : other.calls)
        EXPECT_TRUE(call.rfind("connect present", 0) == 0 || call.rfind("perf", 0) == 0) << call;
}

// Seeded damage of a valid answer: the handler and the records read whatever
// is left, and nothing crashes or reads out of bounds.
std::string Damage(const std::string& input, std::mt19937& random)
{
    std::string text = input;
    // Values 8 to 11 fall to the default, so about a third of the rounds overwrite structural
    // characters. The input must not be empty, since its size is used as a divisor.
    switch (random() % 12)
    {
        // The new length is at most one less than the old, so this always shortens the text,
        // possibly to nothing.
        case 0: text.resize(random() % text.size()); break;
        case 1:
            for (int i = 0, n = 1 + int(random() % 8); i < n; ++i)
                text[random() % text.size()] ^= char(1u << (random() % 8));
            break;
        case 2:
        {
            // Several of these sit just past a limit: 4294967296 is one more than 32 unsigned bits
            // hold, 18446744073709551616 one more than 64 bits, and 1e400 is beyond a double.
            static const char* const kNumbers[] = {"4294967296", "-1", "1e400", "18446744073709551616", "-0", "0.5", "null", "[]"};
            const size_t at = random() % text.size();
            text.insert(at, kNumbers[random() % 8]);
            break;
        }
        case 3:
        case 4: text.erase(random() % text.size(), 1 + random() % 8); break;
        case 5:
        {
            // A balanced nest deep enough to exhaust a recursive reader's stack.
            const size_t depth = 100000 + random() % 1000;
            // The first colon follows "connect", so the nest becomes that key's value and the old
            // value moves to "z". The result is still valid JSON, which takes the depth past the
            // syntax checks.
            text.insert(text.find(':') + 1, std::string(depth, '[') + std::string(depth, ']') + ",\"z\":");
            break;
        }
        case 6:
        case 7:
        {
            const size_t at = random() % text.size();
            // The length runs from zero to all that is left after the position. substr makes a
            // copy first, so the text can be inserted into itself.
            text.insert(at, text.substr(at, random() % (text.size() - at + 1)));
            break;
        }
        default:
            for (int i = 0, n = 1 + int(random() % 4); i < n; ++i)
                text[random() % text.size()] = "{}[]\",:0"[random() % 9];
            break;
    }
    return text;
}

TEST_F(ConfigHandlerTest, RandomlyDamagedAnswersAreReadSafely)
{
    const std::string answer =
        "{\"connect\":{\"enabled\":true,\"player_opted_out\":false,\"protocol_version\":2,\"events_end_point\":\"https://a/e\","
        "\"app_running_timeout_in_sec\":[5,10],\"session\":{\"resume_timeout_in_sec\":60,\"dispatch_retry_in_sec\":[1,2],"
        "\"grouping\":{\"max_num_in_queue\":10,\"max_kbytes_in_group\":1}},\"events\":{\"limits\":{\"deviceInfo\":{\"enabled\":false}}}},"
        "\"analytics\":{\"enabled\":true,\"events\":{\"custom_event\":{\"max_event_per_hour\":3,\"continuous_event_config\":"
        "{\"collector_name\":\"c\",\"interval\":1.5}},\"custom_limits\":[{\"first\":\"a\",\"second\":{\"limits\":5}}],"
        "\"limits\":{\"b\":{}}}},\"prefs\":{\"s\":\"x\",\"n\":[1,[2,[3]],{\"o\":null}]}}";
    // The fixed seed makes every run produce the same damage, so a failing round can be repeated.
    std::mt19937 random(120);
    for (int i = 0; i < 1000; ++i)
    {
        const std::string damaged = Damage(answer, random);
        handler->ApplyConfig(damaged, true, true, 200);
        AnalyticsJSON document;
        // The iterative parser keeps its nesting state on the heap, so the deep nests can't
        // exhaust the call stack. The size is passed because the text may contain a NUL.
        document.Parse<rapidjson::kParseIterativeFlag>(damaged.data(), damaged.size());
        CoreConfigValue core;
        if (!document.HasParseError())
            ReadCoreConfig(core, "connect", document);
        PersistentValues values;
        values.FromJsonText(damaged);
        // The cap of twenty must hold whatever the damage did to the array.
        EXPECT_LE(core.session.dispatchRetryInSec.size(), 20u);
    }
    // Drops the calls from the thousand rounds, so the comparison below sees only those of the
    // deep document.
    Take();
    handler->ApplyConfig("{\"prefs\":" + std::string(100000, '[') + std::string(100000, ']') + "}", true, true, 200);
    EXPECT_EQ(Take(), (std::vector<std::string> {"analytics absent server", "connect absent server", "completed server changed 200"}));
    // After all the damage, the intact answer must still be read in full by the same handler.
    handler->ApplyConfig(answer, true, true, 200);
    EXPECT_EQ(log.analytics.customEvent.maxEventPerHour, 3u);
    Mutex::AutoLock lock(handler->GetLock());
    EXPECT_NE(handler->FindObject("prefs"), nullptr);
}
}

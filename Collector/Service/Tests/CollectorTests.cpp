// The collector: reading data blocks, its endpoints with their answers and
// store, damaged blocks, and the sedge-collector program over HTTPS on loopback.
#include <gtest/gtest.h>

#include <curl/curl.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "Backend/Service/Tests/ServiceTestSupport.h"
#include "Collector/Service/CollectorApi.h"

namespace Collector::Service
{
namespace
{
namespace fs = std::filesystem;
using Backend::Service::Testing::TestFolder;

// The samples are written without blanks, because the reader stores values in that compact form
// and the checks compare the stored text with them directly.
const std::string kHeader = "{\"appid\":\"a\",\"userid\":\"u\",\"sessionid\":7}";
const std::string kStart = "{\"type\":\"appStart\",\"ts\":1}";
// The name sits in msg, so the expected event name is "tapped" and not a part of the type.
const std::string kCustom = "{\"type\":\"analytics.custom.v1\",\"msg\":{\"custom_params\":{\"k\":1},\"ts\":2,\"name\":\"tapped\"}}";
const std::string kDevice = "{\"type\":\"core.deviceInfo.v1\",\"msg\":{\"ts\":3,\"os_ver\":\"Linux\"}}";

// Joins the text by hand, because the events follow one another without names and a JSON writer
// would not produce that. An empty header or an empty list leaves its member out, and the comma
// between the two appears when both are there.
std::string Legacy(const std::vector<std::string>& events, const std::string& header = kHeader)
{
    std::string block = "{";
    if (!header.empty())
        block += "\"header\":" + header;
    if (!events.empty())
    {
        block += header.empty() ? "\"events\":" : ",\"events\":";
        for (size_t i = 0; i < events.size(); ++i)
            block += (i != 0 ? "," : "") + events[i];
    }
    return block + "}";
}

// An empty header leaves out the common line; with no events either, the block is an empty text.
std::string Lines(const std::vector<std::string>& events, const std::string& header = kHeader)
{
    std::string block = header.empty() ? "" : "{\"common\":" + header + "}\n";
    for (const std::string& event : events)
        block += event + "\n";
    return block;
}

// Runs ReadDataBlock over a table of bodies. The depth cases sit on both sides of the bound: 31
// brackets inside an event object make 32 levels and pass, 32 make 33 and are refused.
TEST(CollectorBlocks, BothFormsAndWhatTheyRefuse)
{
    std::string many = "{\"events\":";
    // Runs up to and including the bound, giving 2001 events, one more than a block may hold. At
    // 26 bytes an event, none is too large by itself, so the count is what refuses the block.
    for (size_t i = 0; i <= kMaxEventsPerBlock; ++i)
        many += (i != 0 ? "," : "") + kStart;
    many += "}";
    const struct
    {
        const char* what;
        BlockForm form;
        std::string body;
        bool read;
        // Tells a body over a size or count bound from a malformed one; nesting too deep counts as
        // malformed and leaves this false.
        bool tooLarge;
        // Names and header are compared when the body is accepted, so refused cases leave them
        // empty.
        std::vector<std::string> names;
        std::string header;
    } cases[] = {
        {"legacy, three events", BlockForm::Legacy, Legacy({kStart, kCustom, kDevice}), true, false,
            {"appStart", "tapped", "deviceInfo"}, kHeader},
        {"legacy, one event, no header", BlockForm::Legacy, Legacy({kCustom}, ""), true, false, {"tapped"}, ""},
        {"legacy, spaces between", BlockForm::Legacy, "{ \"header\" : " + kHeader + " , \"events\" : " + kStart + " , " + kDevice + " }",
            true, false, {"appStart", "deviceInfo"}, kHeader},
        {"lines, header first", BlockForm::Lines, Lines({kStart, kDevice}), true, false, {"appStart", "deviceInfo"}, kHeader},
        {"lines, no header", BlockForm::Lines, Lines({kCustom}, ""), true, false, {"tapped"}, ""},
        {"legacy, header only", BlockForm::Legacy, Legacy({}), false, false, {}, ""},
        {"lines, empty", BlockForm::Lines, "", false, false, {}, ""},
        {"legacy, an array event", BlockForm::Legacy, "{\"events\":[1]}", false, false, {}, ""},
        {"legacy, an event without type", BlockForm::Legacy, Legacy({"{\"ts\":1}"}), false, false, {}, ""},
        {"legacy, bytes after", BlockForm::Legacy, Legacy({kStart}) + "x", false, false, {}, ""},
        {"legacy, unknown member", BlockForm::Legacy, "{\"extra\":1,\"events\":" + kStart + "}", false, false, {}, ""},
        {"legacy, unclosed", BlockForm::Legacy, "{\"events\":" + kStart, false, false, {}, ""},
        {"legacy, too many events", BlockForm::Legacy, many, false, true, {}, ""},
        {"lines, a line that is not JSON", BlockForm::Lines, kStart + "\n{oops\n", false, false, {}, ""},
        {"lines, an event too large", BlockForm::Lines,
            "{\"type\":\"big\",\"p\":\"" + std::string(kMaxEventBytes, 'x') + "\"}\n", false, true, {}, ""},
        {"lines, nested too deep", BlockForm::Lines,
            "{\"type\":\"deep\",\"p\":" + std::string(40, '[') + std::string(40, ']') + "}\n", false, false, {}, ""},
        {"lines, a legacy body", BlockForm::Lines, Legacy({kStart, kDevice}), false, false, {}, ""},
        // An event nests 32 deep at most (the event itself is the first); the header as deep.
        {"legacy, an event at the depth bound", BlockForm::Legacy,
            Legacy({"{\"type\":\"edge\",\"p\":" + std::string(31, '[') + std::string(31, ']') + "}"}), true, false, {"edge"}, kHeader},
        {"legacy, an event one past it", BlockForm::Legacy,
            Legacy({"{\"type\":\"deep\",\"p\":" + std::string(32, '[') + std::string(32, ']') + "}"}), false, false, {}, ""},
        {"legacy, an unclosed event deeper than the bound", BlockForm::Legacy, "{\"events\":" + std::string(100000, '['), false, false, {},
            ""},
        {"legacy, a header one past the bound", BlockForm::Legacy,
            Legacy({kStart}, "{\"p\":" + std::string(32, '[') + std::string(32, ']') + "}"), false, false, {}, ""},
        {"legacy, an event too large", BlockForm::Legacy,
            Legacy({"{\"type\":\"big\",\"p\":\"" + std::string(kMaxEventBytes, 'x') + "\"}"}), false, true, {}, ""},
        {"lines, a line at the depth bound", BlockForm::Lines,
            "{\"type\":\"edge\",\"p\":" + std::string(31, '[') + std::string(31, ']') + "}\n", true, false, {"edge"}, ""},
        {"lines, a header at the depth bound", BlockForm::Lines,
            Lines({kStart}, "{\"p\":" + std::string(31, '[') + std::string(31, ']') + "}"), true, false, {"appStart"},
            "{\"p\":" + std::string(31, '[') + std::string(31, ']') + "}"},
    };
    for (const auto& c : cases)
    {
        DataBlockContents contents;
        std::string why;
        bool tooLarge = false;
        EXPECT_EQ(ReadDataBlock(c.body, c.form, contents, why, tooLarge), c.read) << c.what << ": " << why;
        EXPECT_EQ(tooLarge, c.tooLarge) << c.what;
        if (!c.read)
            continue;
        std::vector<std::string> names;
        for (const CollectedEvent& event : contents.events)
            names.push_back(event.name);
        EXPECT_EQ(names, c.names) << c.what;
        EXPECT_EQ(contents.header, c.header) << c.what;
    }
    DataBlockContents contents;
    std::string why;
    bool tooLarge = false;
    // The type is kept whole, prefix and version included, while the shorter name is a separate
    // field.
    ASSERT_TRUE(ReadDataBlock(Legacy({kCustom}), BlockForm::Legacy, contents, why, tooLarge));
    EXPECT_EQ(contents.events[0].type, "analytics.custom.v1");
    EXPECT_EQ(contents.events[0].text, kCustom);
}

// Gives a test its own folder, an opened store, a small configuration file and an api whose log
// lines are collected. The store and the lines are declared before api, so api, which uses both,
// is destroyed first.
struct ApiFixture : ::testing::Test
{
    // Named after the running test, so two tests of this fixture do not meet in one store file.
    fs::path folder = TestFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
    SqliteCollectorStore store;
    std::vector<std::string> lines;
    std::unique_ptr<CollectorApi> api;
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(store.Open((folder / "collector.sqlite").string(), error)) << error;
        std::ofstream(folder / "config.json") << "{\"analytics\":{\"enabled\":true}}";
        // The settings after configFile keep their defaults.
        api = std::make_unique<CollectorApi>(store, CollectorConfig {(folder / "config.json").string()},
            [this](const std::string& line) { lines.push_back(line); });
    }
    // Calls Handle directly, with no server or network between.
    ServiceAnswer Call(const std::string& method, const std::string& path, const std::string& body,
        std::vector<std::pair<std::string, std::string>> headers = {})
    {
        Backend::Service::HttpRequest request;
        request.method = method;
        request.path = path;
        request.body = body;
        request.headers = std::move(headers);
        return api->Handle(request);
    }
};

// The steps run in order against one store, so eventsAfter is a running total: 2 after the first
// block, still 2 when it is repeated, 3 after the line-form block.
TEST_F(ApiFixture, EndpointsAnswerAndStoreEachBlockOnce)
{
    const std::string block = Legacy({kStart, kCustom});
    const std::string config = "{\"analytics\":{\"enabled\":true}}";
    // The tag is the block id of the configuration text in double quotes, so it changes with the
    // text. It is computed from the same text that SetUp wrote.
    const std::string etag = "\"" + BlockId(config) + "\"";
    const struct
    {
        const char* what;
        std::string method, path, body;
        std::vector<std::pair<std::string, std::string>> headers;
        int status;
        // Events in the store after the step; a refused step must leave the number as it was.
        size_t eventsAfter;
    } steps[] = {
        {"configuration", "POST", "/config?appid=a", "{}", {}, 200, 0},
        {"configuration unchanged", "GET", "/config", "", {{"If-None-Match", etag}}, 304, 0},
        {"a block", "POST", "/events", block, {{"data_block_id", BlockId(block)}}, 200, 2},
        {"the same block again", "POST", "/events", block, {{"data_block_id", BlockId(block)}}, 200, 2},
        {"a block whose id is not its body's", "POST", "/events", Legacy({kDevice}), {{"data_block_id", BlockId(block)}}, 400, 2},
        {"a line-form block without an id", "POST", "/new-events", Lines({kDevice}), {}, 200, 3},
        {"a legacy block to the line endpoint", "POST", "/new-events", Legacy({kDevice, kStart}), {}, 400, 3},
        {"events by GET", "GET", "/events", "", {}, 405, 3},
        {"a crash report", "POST", "/crash", "{\"reason\":\"signal 11\"}", {}, 200, 3},
        {"a crash report that is not an object", "POST", "/crash", "[]", {}, 400, 3},
        {"a crash report too large", "POST", "/crash", "{\"p\":\"" + std::string(kMaxCrashReportBytes, 'x') + "\"}", {}, 413, 3},
        {"a project's crash report", "POST", "/api/v2/projects/p-1/reports", "{\"counter\":1}", {}, 200, 3},
        {"reports of no project", "POST", "/api/v2/projects//reports", "{}", {}, 404, 3},
        {"reports below a project", "POST", "/api/v2/projects/p/x/reports", "{}", {}, 404, 3},
        {"unknown path", "POST", "/secret?token=abc", "{}", {}, 404, 3},
    };
    for (const auto& s : steps)
    {
        const ServiceAnswer answer = Call(s.method, s.path, s.body, s.headers);
        EXPECT_EQ(answer.status, s.status) << s.what << ": " << answer.body;
        EXPECT_EQ(store.Events().size(), s.eventsAfter) << s.what;
    }
    // Asks once more to check the body and the ETag; this adds the sixteenth log line and the
    // thirteenth request row.
    const ServiceAnswer first = Call("POST", "/config", "");
    EXPECT_EQ(first.body, config);
    ASSERT_EQ(first.headers.size(), 1u);
    EXPECT_EQ(first.headers[0], (std::pair<std::string, std::string>("ETag", etag)));

    const std::vector<EventRow> events = store.Events();
    EXPECT_EQ(events[1].name, "tapped");
    EXPECT_EQ(events[1].text, kCustom);
    EXPECT_EQ(events[0].blockId, BlockId(block));
    // Two reports were accepted, one at each of the crash endpoints; the refused ones left
    // nothing.
    ASSERT_EQ(store.CrashReports().size(), 2u);
    std::vector<std::string> kinds;
    for (const RequestRow& row : store.Requests())
        kinds.push_back(row.kind + " " + std::to_string(row.status));
    // Thirteen rows for sixteen requests: the three answered 404 leave no row, while those refused
    // with 400, 405 or 413 do.
    EXPECT_EQ(kinds, (std::vector<std::string> {"config 200", "config 304", "events 200", "events 200", "events 400", "events 200",
                         "events 400", "events 405", "crash 200", "crash 400", "crash 413", "crash 200", "config 200"}));
    // One line a request, with no body and no query.
    ASSERT_EQ(lines.size(), 16u);
    // The first step's query is gone from its line, and the size is that of the request body, here
    // {}.
    EXPECT_EQ(lines[0], "POST /config 200 2 bytes");
    EXPECT_EQ(lines[2], "POST /events " + std::string("200 ") + std::to_string(block.size()) + " bytes, 2 events");
    // A repeated block shows no event count, which is how the log tells it from one that was
    // stored.
    EXPECT_EQ(lines[3], "POST /events 200 " + std::to_string(block.size()) + " bytes");
    EXPECT_EQ(lines[11], "POST /api/v2/projects/p-1/reports 200 13 bytes");
    // The path of an unknown endpoint is replaced, so whatever a client put there stays out of the
    // log.
    EXPECT_EQ(lines[14], "POST (unknown path) 404 2 bytes");
    // Looks through the whole log for pieces of a crash report, of an event and of a query.
    for (const std::string& line : lines)
    {
        EXPECT_EQ(line.find("signal 11"), std::string::npos) << line;
        EXPECT_EQ(line.find("appStart"), std::string::npos) << line;
        EXPECT_EQ(line.find("token"), std::string::npos) << line;
    }
}

// The path names a file that was not written. The configuration is read at the request, so
// building the api succeeds and the request gets the 503.
TEST_F(ApiFixture, WithoutAConfigurationFileTheAnswerIs503)
{
    CollectorApi bare(store, CollectorConfig {(folder / "missing.json").string()}, nullptr);
    Backend::Service::HttpRequest request;
    request.method = "POST";
    request.path = "/config";
    EXPECT_EQ(bare.Handle(request).status, 503);
}

// Seeded damage of valid blocks of both forms: every answer is 200, 400 or
// 413, and whatever was stored reads back as event objects.
TEST_F(ApiFixture, RandomlyDamagedBlocksAreAnsweredSafely)
{
    // Index 0 is the legacy form and 1 the line form, matching the endpoint chosen below.
    const std::string valid[] = {Legacy({kStart, kCustom, kDevice}), Lines({kStart, kCustom, kDevice})};
    // The fixed seed gives the same sequence in each run, so a failing round can be repeated.
    std::mt19937 random(120);
    for (int i = 0; i < 1500; ++i)
    {
        // Even rounds damage the legacy block and odd ones the line block, 750 of each.
        const bool legacy = i % 2 == 0;
        std::string body = valid[legacy ? 0 : 1];
        switch (random() % 6)
        {
            // Cuts the body to between 0 and size - 1 bytes, so it may become empty.
            case 0: body.resize(random() % body.size()); break;
            case 1:
                // Flips a single bit of a random byte, one to eight times over.
                for (int n = 0, flips = 1 + int(random() % 8); n < flips; ++n)
                    body[random() % body.size()] ^= char(1u << (random() % 8));
                break;
            // This many brackets break the nesting bound, or the size bound when they land inside
            // a string, so both 400 and 413 can come of it.
            case 2: body.insert(random() % body.size(), std::string(100000, '[')); break;
            // Removes 1 to 16 bytes; erase stops at the end of the body when fewer are left.
            case 3: body.erase(random() % body.size(), 1 + random() % 16); break;
            case 4:
            {
                // Repeats a stretch of the body right where it stands; its length runs from 0 to
                // the whole rest of the body.
                const size_t at = random() % body.size();
                body.insert(at, body.substr(at, random() % (body.size() - at + 1)));
                break;
            }
            default:
                // Overwrites one to four bytes with characters that carry structure; the line feed
                // can split an event over two lines.
                for (int n = 0, count = 1 + int(random() % 4); n < count; ++n)
                    body[random() % body.size()] = "{}[]\",:\n"[random() % 8];
                break;
        }
        // No data_block_id is sent: the valid block's id would not match a damaged body, and the
        // answer would then come from that check instead of the reader.
        const ServiceAnswer answer = Call("POST", legacy ? "/events" : "/new-events", body);
        EXPECT_TRUE(answer.status == 200 || answer.status == 400 || answer.status == 413) << answer.status;
    }
    // Blocks that stayed valid despite the damage were stored. AddEvent lets through objects with
    // a non-empty type and nothing else, which these checks confirm from the stored rows.
    for (const EventRow& event : store.Events())
    {
        ASSERT_FALSE(event.text.empty());
        EXPECT_EQ(event.text.front(), '{');
        EXPECT_FALSE(event.type.empty());
    }
}

#ifdef SEDGE_COLLECTOR_PROGRAM
// The program as a user starts it: port 0, its own files; a block sent before
// and after a restart on the same store is kept once.
TEST(CollectorProgram, ServesOverHttpsAndKeepsBlocksOnceAcrossRestarts)
{
    using Backend::Service::Testing::HttpsReply;
    using Backend::Service::Testing::Post;
    const fs::path folder = TestFolder("collector-program");
    const std::string configFile = (folder / "remote.json").string();
    std::ofstream(configFile) << "{\"prefs\":{\"speed\":3}}";
    // Built once for both runs, so the id is the same and the second run meets a block already
    // kept.
    const std::string block = Lines({kStart, kCustom});
    // Both runs use the same folder and so the same store file. The first stores the block; the
    // second must answer 200 without keeping it again.
    for (int run = 0; run < 2; ++run)
    {
        // The port is read from the log: the last run's must not be found.
        fs::remove(folder / "service.log");
        Backend::Service::Testing::ServiceProcess collector;
        collector.SetProgram(SEDGE_COLLECTOR_PROGRAM, {"--config", configFile});
        std::string error;
        ASSERT_TRUE(collector.Start(folder, {}, error)) << error;
        CURL* handle = curl_easy_init();
        const HttpsReply config = Post(handle, collector.Url("/config"), collector.Authority(), "{}", {}, false);
        EXPECT_EQ(config.status, 200) << config.error;
        EXPECT_EQ(config.body, "{\"prefs\":{\"speed\":3}}");
        const HttpsReply sent = Post(handle, collector.Url("/new-events"), collector.Authority(), block,
            {"data_block_id: " + BlockId(block)}, false);
        EXPECT_EQ(sent.status, 200) << sent.error << sent.body;
        curl_easy_cleanup(handle);
        EXPECT_EQ(collector.Stop(), 0);
        const std::string output = collector.Output();
        EXPECT_NE(output.find("POST /config 200 2 bytes"), std::string::npos) << output;
        // The first run's line ends in the number of events. The second expects the line feed
        // right after "bytes", so a line that still named events would not match.
        EXPECT_NE(output.find(run == 0 ? "POST /new-events 200 " + std::to_string(block.size()) + " bytes, 2 events"
                                       : "POST /new-events 200 " + std::to_string(block.size()) + " bytes\n"),
            std::string::npos)
            << output;
        // The custom event's name stands for the body here: it must not show up in the output.
        EXPECT_EQ(output.find("tapped"), std::string::npos) << output;
        EXPECT_EQ(output.find("error"), std::string::npos) << output;
    }
    // Opened once the program has stopped, to look at the rows themselves and not just the
    // answers.
    SqliteCollectorStore store;
    std::string error;
    ASSERT_TRUE(store.Open((folder / "service.sqlite").string(), error)) << error;
    // Two events and not four: the second run added none.
    EXPECT_EQ(store.Events().size(), 2u);
}

namespace
{
// A well-behaved client's block from its own address: answered 200.
long GoodBlock(CURL* handle, Backend::Service::Testing::ServiceProcess& collector, int i)
{
    // The index goes into the timestamp, so bodies and ids differ and a call with a new index
    // sends a new block, not a repeat.
    const std::string block = Lines({"{\"type\":\"appStart\",\"ts\":" + std::to_string(1000 + i) + "}"});
    return Backend::Service::Testing::Post(handle, collector.Url("/new-events"), collector.Authority(), block,
        {"data_block_id: " + BlockId(block)}, false, "127.0.0.3")
        .status;
}
}

// One address sending crash reports of 200 kB as fast as it can: past its rate
// it is answered 429 and nothing of it is kept, so the store grows by its rate
// alone; several addresses within their rates fill the store to its quota and
// are then answered 507. A client of its own address is served throughout.
TEST(CollectorProgram, AFloodIsRefusedPerAddressAndTheStoreKeepsItsQuota)
{
    using Backend::Service::Testing::Post;
    const fs::path folder = TestFolder("collector-flood");
    Backend::Service::Testing::ServiceProcess collector;
    collector.SetProgram(SEDGE_COLLECTOR_PROGRAM, {});
    std::string error;
    // Small limits, so that the test meets them: five seconds' worth of bytes is 500000, and the
    // quota holds fourteen reports. The 40 reports stay below five seconds' worth of requests,
    // 250, so it is the byte rate that refuses them.
    ASSERT_TRUE(collector.Start(folder, {"--quiet", "--requests-per-second", "50", "--body-bytes-per-second", "100000",
                                          "--max-store-bytes", "3000000"},
        error))
        << error;
    CURL* handle = curl_easy_init();
    // 204812 bytes with its wrapper, under the 262144 a crash report may have, so it is refused
    // for rate or quota and not for its own size. Two of them fit in the burst.
    const std::string report = "{\"stack\":\"" + std::string(200 * 1024, 'x') + "\"}";
    int stored = 0, limited = 0, full = 0, served = 0;
    // The two clients take turns, so a limit shared by the whole service instead of kept per
    // address would show as a good block refused.
    for (int i = 0; i < 40; ++i)
    {
        const long status = Post(handle, collector.Url("/crash"), collector.Authority(), report, {}, false, "127.0.0.2").status;
        stored += status == 200;
        limited += status == 429;
        served += GoodBlock(handle, collector, i) == 200;
    }
    // A burst of five seconds' worth (500 kB) and what the rate gave meanwhile, not 40 reports.
    EXPECT_GE(limited, 25);
    // Leaves room above the burst's two reports for a slow run, in which the rate allows more
    // while the loop goes on.
    EXPECT_LE(stored, 15);
    EXPECT_EQ(served, 40);
    // Each of many addresses within its rate: the store fills to its quota, then refuses.
    for (int a = 10; a < 40 && full == 0; ++a)
    {
        // A different address for each report, so its own burst covers it and the store's quota is
        // what can refuse it.
        const long status = Post(handle, collector.Url("/crash"), collector.Authority(), report, {}, false, "127.0.0." + std::to_string(a)).status;
        // The loop ends at the first 507, so full is at most 1.
        full += status == 507;
        stored += status == 200;
    }
    EXPECT_EQ(1, full) << "the quota of 3,000,000 bytes refuses the report past it";
    // Fourteen reports are 2867368 bytes and a fifteenth would make 3072180, so at most fourteen
    // are stored over both loops.
    EXPECT_LE(stored * int64_t(report.size()), 3000000);
    // The quota weighs a body against the room left, so refusing a report does not close the
    // store: about 131000 bytes remain, and this event takes 29.
    EXPECT_EQ(200, GoodBlock(handle, collector, 99)) << "a small block still fits";
    curl_easy_cleanup(handle);
    EXPECT_EQ(collector.Stop(), 0);
    SqliteCollectorStore store;
    ASSERT_TRUE(store.Open((folder / "service.sqlite").string(), error)) << error;
    // Each 200 given to a report must stand for one kept row.
    EXPECT_EQ(size_t(stored), store.CrashReports().size());
    // What was refused for its rate left no request row.
    EXPECT_LE(store.Requests().size(), size_t(40 + stored + full + 1));
}

// A megabyte of nested brackets in the legacy form's events is refused as it is
// read: the collector's peak memory grows by far less than the body it would
// have held whole (some 23 times the body when it was parsed before its bounds).
TEST(CollectorProgram, ANestedBodyIsBoundedWhileItIsRead)
{
    using Backend::Service::Testing::Post;
    const fs::path folder = TestFolder("collector-nested");
    Backend::Service::Testing::ServiceProcess collector;
    collector.SetProgram(SEDGE_COLLECTOR_PROGRAM, {});
    std::string error;
    // The byte rate is raised so that these large bodies reach the reader instead of being
    // answered 429.
    ASSERT_TRUE(collector.Start(folder, {"--quiet", "--body-bytes-per-second", "10000000"}, error)) << error;
    CURL* handle = curl_easy_init();
    // One ordinary block first, so that the memory which serving a request takes is already part
    // of the first reading.
    EXPECT_EQ(200, GoodBlock(handle, collector, 0));
    // VmHWM is Linux's peak resident size in kB. It does not fall when memory is released, so the
    // later difference shows how far the nested bodies pushed the peak.
    const long before = collector.StatusNumber("VmHWM");
    const struct
    {
        const char* what;
        std::string body;
    } bodies[] = {
        // Just under the server's bound on a body, so that the reader gets them.
        {"brackets in the events", "{\"events\":" + std::string(Backend::Service::kMaxBodyBytes - 64, '[')},
        {"brackets in the header", "{\"header\":" + std::string(Backend::Service::kMaxBodyBytes - 64, '[')},
        {"objects in an event", "{\"events\":{\"type\":\"t\",\"a\":" + [] {
             // 150000 times five bytes make 750000 bytes of opened objects, testing with braces
             // what the other two test with brackets.
             std::string deep;
             for (int i = 0; i < 150000; ++i)
                 deep += "{\"a\":";
             return deep;
         }()},
    };
    for (const auto& b : bodies)
    {
        const long status = Post(handle, collector.Url("/events"), collector.Authority(), b.body, {}, false, "127.0.0.4").status;
        // 400 and not 413: the 33rd level is met long before the 65536 bytes of an event or header
        // run out.
        EXPECT_EQ(400, status) << b.what;
    }
    // 60000 brackets stay under the 65536 bytes allowed for a line, so ReadLines passes them to
    // the parser and the nesting is what refuses them.
    const std::string lines = std::string(60000, '[') + "\n";
    EXPECT_EQ(400, Post(handle, collector.Url("/new-events"), collector.Authority(), lines, {}, false, "127.0.0.4").status);
    // Sixteen bytes under the crash report's bound, so the answer is 400 for its form and not 413
    // for its size.
    EXPECT_EQ(400, Post(handle, collector.Url("/crash"), collector.Authority(), std::string(kMaxCrashReportBytes - 16, '['), {}, false, "127.0.0.4").status);
    const long after = collector.StatusNumber("VmHWM");
    std::printf("the collector's peak resident size: %ld kB before the nested bodies, %ld kB after\n", before, after);
#if defined(SEDGE_ASAN) || defined(SEDGE_TSAN)
    // The sanitizers keep freed blocks resident for a while, so the peak also counts what was read and let go.
    const long boundKb = 16 * 1024;
#else
    // In kB like VmHWM, so 8 MB for the growth over the five nested bodies together.
    const long boundKb = 8 * 1024;
#endif
    EXPECT_LT(after - before, boundKb) << "peak " << before << " kB before, " << after << " kB after";
    // The service must still take a block after the refusals; index 1 makes it a different one
    // from the first.
    EXPECT_EQ(200, GoodBlock(handle, collector, 1));
    curl_easy_cleanup(handle);
    EXPECT_EQ(collector.Stop(), 0);
}
#endif
}
}

// Events through the queue, the archive and the dispatcher's web requests to
// sedge-collector's service on a loopback port: what is delivered is stored
// once, and what the stopped collector could not take stays archived until a
// later run delivers it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <filesystem>
#include <memory>
#include <set>
#include <thread>

#include "Modules/SedgeAnalytics/DataDispatcher.h"
#include "Modules/SedgeAnalytics/DispatcherService.h"
#include "Modules/SedgeAnalytics/Web/Tests/LoopbackCollectorTest.h"
#include "Modules/SedgeAnalytics/Web/WebRequestRestClient.h"

namespace
{
using namespace SedgeEngine::Analytics;
namespace fs = std::filesystem;

// The cloud side of one run: job thread, queue, dispatcher and its client.
struct CloudRun
{
    // Created before the producer and the dispatcher are initialised, because both are handed its
    // address, and shut down last in each run.
    CloudJobScheduler scheduler;
    DataProducer producer;
    DataDispatcher dispatcher;
    WebRequestRestClient client;
    // Lent to the dispatcher together with the client. Both are declared after the dispatcher and
    // so destroyed before it, which means a run has to stop its dispatcher before it goes out of
    // scope.
    char buffer[2048];

    // The queue is started only with a header.
    bool Start(const std::string& archive, const DispatcherConfig& config, const char* header, uint32_t maxEvents)
    {
        scheduler.Create();
        if (!producer.Init(archive, &scheduler) || !dispatcher.Init(archive, buffer, sizeof(buffer), &scheduler, &client))
            return false;
        // Linked after both sides are initialised and before either starts, so the dispatcher
        // hears of the first container the producer closes.
        producer.SetListener(&dispatcher);
        // A null header skips the producer and starts the dispatcher alone, which then has only
        // archived containers to send. With a header, a producer that fails to start also keeps
        // the dispatcher from starting.
        return (header == nullptr || producer.Start(header, maxEvents, 300)) && dispatcher.Start(&config, {{"debug_device", "true"}});
    }
};

class DispatchToCollectorTest : public LoopbackCollectorTest
{
protected:
    void SetUp() override
    {
        StartTest("dispatch");
        fs::create_directories(folder / "ArchivedEvents");
        // Separate from the server, so the same service and store carry on when a test stops the
        // server and starts another.
        api = std::make_unique<Collector::Service::CollectorApi>(store, Collector::Service::CollectorConfig {}, nullptr);
    }
    void StartCollector()
    {
        // May be called again after the server is gone. The URLs are rewritten each time because
        // the new server can have another port, so a run must be started after this call to use
        // them.
        const std::string base = Serve(*api);
        ASSERT_FALSE(base.empty());
        config.eventsUrl = base + "/events";
        config.newEventsUrl = base + "/new-events";
    }
    // Turns the main thread until `done` holds (bounded).
    template<class Done>
    bool Turn(DataDispatcher& dispatcher, Done done)
    {
        // Allows at least 20 seconds, 2000 turns of 10 ms, and checks once more after the last
        // sleep.
        for (int i = 0; i < 2000; ++i)
        {
            if (done())
                return true;
            dispatcher.UpdateWait();
            GetBackgroundJobQueue()->ExecuteMainThreadJobs();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return done();
    }
    void Queue(DataProducer& producer, int n)
    {
        DispatchEventData* event = new DispatchEventData;
        event->type = "custom";
        // The number makes each event recognisable: 5 gives the name "e5" and the timestamp 5.
        event->json = "{\"type\":\"custom\",\"name\":\"e" + std::to_string(n) + "\",\"ts\":" + std::to_string(n) + "}";
        EXPECT_TRUE(producer.Enqueue(event));
        // Gives up the creator's reference, so the event must not be used here afterwards.
        event->Release();
    }

    std::unique_ptr<Collector::Service::CollectorApi> api;
    DispatcherConfig config;
};

TEST_F(DispatchToCollectorTest, DeliveredOnceAndArchivedWhileTheCollectorIsAway)
{
    StartCollector();
    config.format = kFormatLine;
    config.maxEvents = 30;
    config.maxKilobytes = 300;
    config.retrySchedule = {1};
    const std::string archive = (folder / "ArchivedEvents").string();
    {
        CloudRun run;
        // The last argument closes a container after three events. The first five events therefore
        // fill one container and leave two events in an open one.
        ASSERT_TRUE(run.Start(archive, config, "{\"appid\":\"a\",\"sessionid\":1}", 3));
        DataProducer& producer = run.producer;
        DataDispatcher& dispatcher = run.dispatcher;
        CloudJobScheduler& scheduler = run.scheduler;
        for (int i = 0; i < 5; ++i)
            Queue(producer, i);
        // Closes the partly filled container; without this its two events would stay in the queue
        // and the store would not reach five.
        producer.CloseCurrent();
        EXPECT_TRUE(Turn(dispatcher, [&] { return store.Events().size() == 5; })) << store.Events().size();
        // A separate wait, because the collector stores the events before the dispatcher has
        // handled the answer and removed the archived file.
        EXPECT_TRUE(Turn(dispatcher, [&] { return ListArchive(archive).empty(); }));

        // The collector goes away: the next container stays archived.
        server->Stop();
        server.reset();
        // Exactly three events, which fill and close a container without a call to CloseCurrent.
        for (int i = 5; i < 8; ++i)
            Queue(producer, i);
        EXPECT_TRUE(Turn(dispatcher, [&] { return dispatcher.StepState() == DataDispatcher::kStepWaiting; }));
        // The producer stops first so that no new container appears, then the queued jobs are
        // drained. The scheduler goes last because the producer and the dispatcher were both set
        // up with it.
        producer.Stop();
        scheduler.Drain();
        EXPECT_TRUE(dispatcher.Stop());
        scheduler.Shutdown();
    }
    // The one file left holds e5, e6 and e7, and the store still has only the first five events.
    EXPECT_EQ(ListArchive(archive).size(), 1u);
    EXPECT_EQ(store.Events().size(), 5u);

    // A later run finds it and delivers it to the collector back on another port.
    StartCollector();
    {
        CloudRun run;
        // Without a header no queue runs, so whatever this run delivers must come from the
        // archive.
        ASSERT_TRUE(run.Start(archive, config, nullptr, 0));
        DataDispatcher& dispatcher = run.dispatcher;
        CloudJobScheduler& scheduler = run.scheduler;
        EXPECT_TRUE(Turn(dispatcher, [&] { return store.Events().size() == 8; })) << store.Events().size();
        EXPECT_TRUE(Turn(dispatcher, [&] { return ListArchive(archive).empty(); }));
        AnalyticsJSON writer;
        writer.SetObject();
        // Passing the same writer twice puts both groups of statistics into one object, where the
        // checks below read them.
        dispatcher.WriteStatistics(writer, writer);
        // The counters belong to this run alone: one container found, its three events sent, and
        // one answer with status 200. The five events of the first run are not included.
        EXPECT_EQ(writer["found_past_containers"].GetUint64(), 1u);
        EXPECT_EQ(writer["dispatched_events"].GetUint64(), 3u);
        EXPECT_EQ(writer["response"]["200"].GetUint64(), 1u);
        EXPECT_TRUE(dispatcher.Stop());
        scheduler.Shutdown();
    }
    std::set<std::string> names;
    for (const auto& event : store.Events())
        names.insert(event.name);
    // Eight distinct names among the eight stored events mean that e0 to e7 each arrived exactly
    // once.
    EXPECT_EQ(names.size(), 8u);
    EXPECT_EQ(names.count("e7"), 1u);
}

// A block the collector refuses (400) is moved aside, never sent again, and
// the containers after it go on.
TEST_F(DispatchToCollectorTest, ARefusedBlockIsMovedAsideAndTheNextIsSent)
{
    StartCollector();
    config.format = kFormatLegacy;
    // With one event per container and per block, the refused event cannot take the valid one down
    // with it.
    config.maxEvents = 1;
    config.maxKilobytes = 300;
    const std::string archive = (folder / "ArchivedEvents").string();
    CloudRun run;
    ASSERT_TRUE(run.Start(archive, config, "{\"appid\":\"a\"}", 1));
    DataProducer& producer = run.producer;
    DataDispatcher& dispatcher = run.dispatcher;
    DispatchEventData* untyped = new DispatchEventData;
    // Valid JSON without a type, which the collector answers with 400.
    untyped->json = "{\"no_type\":1}";
    ASSERT_TRUE(producer.Enqueue(untyped));
    untyped->Release();
    Queue(producer, 1);
    EXPECT_TRUE(Turn(dispatcher, [&] { return store.Events().size() == 1; }));
    EXPECT_TRUE(Turn(dispatcher, [&] { return ListArchive(archive).empty(); }));
    // The refused container is kept in a folder beside the archive, so an empty archive alone does
    // not show that everything was delivered.
    EXPECT_EQ(ListArchive((folder / "RefusedEvents").string()).size(), 1u);
    EXPECT_TRUE(dispatcher.Stop());
    AnalyticsJSON writer;
    writer.SetObject();
    dispatcher.WriteStatistics(writer, writer);
    // The two containers are counted apart, one refused and one dispatched, and the refusal
    // appears once under status 400, so it was not retried.
    EXPECT_EQ(writer["refused_containers"].GetUint64(), 1u);
    EXPECT_EQ(writer["dispatched_containers"].GetUint64(), 1u);
    EXPECT_EQ(writer["response"]["400"].GetUint64(), 1u);
    producer.Stop();
    run.scheduler.Shutdown();
}

// Records the service's callbacks as text under a lock, so a test can poll the number of downloads
// while callbacks may still arrive. The vectors themselves are compared only after the service has
// stopped.
struct ConfigLog : IDispatcherServiceListener
{
    std::mutex lock;
    std::vector<std::string> downloads;
    std::vector<std::string> reads;
    void OnConfigDownloaded(const std::string& fileName, const std::string& etag, bool changed, uint32_t code) override
    {
        std::lock_guard<std::mutex> held(lock);
        downloads.push_back(fileName + " " + std::to_string(code) + (changed ? " changed " : " same ") + etag);
    }
    void OnFileRead(const std::string& fileName, const std::string& content, bool read) override
    {
        std::lock_guard<std::mutex> held(lock);
        reads.push_back(fileName + (read ? " read " : " unread ") + content);
    }
    size_t Downloads()
    {
        std::lock_guard<std::mutex> held(lock);
        return downloads.size();
    }
};

// The service's folders, its files, and the configuration download with its
// ETag: an unchanged configuration is answered 304 and the stored file stays.
TEST_F(DispatchToCollectorTest, TheServiceDownloadsTheConfigurationWithItsETag)
{
    const std::string configText = "{\"connect\":{\"enabled\":true},\"prefs\":{\"speed\":3}}";
    std::ofstream(folder / "remote.json") << configText;
    // Replaces the service made in SetUp with one that has a configuration file. This must happen
    // before StartCollector, which serves whatever api points to at that moment.
    api = std::make_unique<Collector::Service::CollectorApi>(store, Collector::Service::CollectorConfig {(folder / "remote.json").string()}, nullptr);
    StartCollector();
    const std::string url = "https://localhost:" + std::to_string(server->Port()) + "/config";

    DispatcherService service((folder / "data").string(), [] { return std::make_unique<WebRequestRestClient>(); });
    ConfigLog log;
    service.SetListener(&log);
    service.SetKind(DispatcherService::kAnalytics);
    ASSERT_TRUE(service.Start("abc", 0));
    // A second start is refused while the service is running.
    EXPECT_FALSE(service.Start("abc", 0));
    EXPECT_EQ(service.RootFolder(), (folder / "data").string() + "/Sedge/abc/Analytics");
    EXPECT_EQ(service.ArchiveFolder(), service.RootFolder() + "/ArchivedEvents");
    EXPECT_TRUE(fs::is_directory(service.ArchiveFolder()));

    std::string text = "before";
    ASSERT_TRUE(service.WriteFile("empty", ""));
    // An empty file counts as unread, and the caller's string keeps its earlier content.
    EXPECT_FALSE(service.ReadFile("empty", text));
    EXPECT_EQ(text, "before");
    // A name that leads out of the service's folder is refused as well.
    EXPECT_FALSE(service.ReadFile("../outside", text));

    // Plain http leaves the machine only to a loopback address.
    EXPECT_FALSE(service.StartConfigDownload("config", "http://collector.example/config", {}, ""));
    DispatcherConfig plain;
    plain.eventsUrl = "http://collector.example/events";
    EXPECT_FALSE(service.StartDispatcher(plain, {}));
    ASSERT_TRUE(service.StartConfigDownload("config", url, {{"Content-Type", "application/json"}}, "{\"appid\":\"a\"}"));
    // This dispatcher is never initialised or started; Turn needs one to call, while the download
    // itself advances through the background job queue.
    DataDispatcher idle;
    EXPECT_TRUE(Turn(idle, [&] { return log.Downloads() == 1; }));
    // The tag is the block id of the configuration text inside double quotes, which are part of
    // the ETag value in HTTP.
    const std::string etag = "\"" + Collector::Service::BlockId(configText) + "\"";
    ASSERT_TRUE(service.ReadFile("config", text));
    EXPECT_EQ(text, configText);
    // Sends back the tag of the stored file, so the collector answers 304 and the listener hears
    // "same".
    ASSERT_TRUE(service.StartConfigDownload("config", url, {{"If-None-Match", etag}}, "{\"appid\":\"a\"}"));
    EXPECT_TRUE(Turn(idle, [&] { return log.Downloads() == 2; }));
    // Reads the file after the 304 answer, so the logged content shows that the first download is
    // still in place. Drain lets this read finish before the service stops.
    ASSERT_TRUE(service.ReadFileAsync("config"));
    service.Drain();
    EXPECT_TRUE(service.Stop());
    EXPECT_FALSE(service.Stop());
    EXPECT_EQ(log.downloads, (std::vector<std::string> {"config 200 changed " + etag, "config 304 same " + etag}));
    EXPECT_EQ(log.reads, (std::vector<std::string> {"config read " + configText}));
}
}

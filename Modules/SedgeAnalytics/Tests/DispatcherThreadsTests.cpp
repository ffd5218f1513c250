// The queue and the dispatcher on their job thread, with answers arriving on
// threads of their own, as the web requests deliver them: four threads queue
// while blocks are sent to the collector's handler, and everything queued is
// stored once.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

#include "Collector/Service/CollectorApi.h"
#include "Modules/SedgeAnalytics/DataDispatcher.h"

namespace
{
using namespace SedgeEngine::Analytics;
namespace fs = std::filesystem;

// Hands each request to the collector's handler on a thread of its own and
// reports the end to the sink from there.
class ThreadedCollectorClient : public RestClient
{
public:
    explicit ThreadedCollectorClient(Collector::Service::CollectorApi& api) : m_Api(api) {}
    // Destroying a thread that is still joinable ends the process, so the last request is waited
    // for first.
    ~ThreadedCollectorClient() override { Join(); }

    bool GetResponseHeader(const std::string&, std::string&) override { return false; }
    // Only posts are carried out. Get starts nothing and returns a non-zero value, where Post
    // returns 0 once its thread runs.
    uint32_t Get() override { return 1; }
    // Waits for the previous request's thread, since assigning to a joinable thread would end the
    // process. It then copies address, headers and body into a request of its own, so the new
    // thread does not depend on the client's buffers.
    uint32_t Post() override
    {
        Join();
        Backend::Service::HttpRequest request;
        request.method = "POST";
        request.path = m_Url.substr(m_Url.find('/', 8));
        request.headers = m_RequestHeaders.Pairs();
        request.body.assign(static_cast<const char*>(m_Body), m_BodySize);
        {
            std::lock_guard<std::mutex> lock(m_SentLock);
            m_Sent.push_back(m_RequestHeaders.Pairs());
        }
        // Both are reset before the thread starts. Afterwards the reset could wipe out an answer
        // that had already come.
        m_Code = 0;
        m_Done = false;
        m_Thread = std::thread([this, request] {
            const uint32_t code = uint32_t(m_Api.Handle(request).status);
            // The code and the done flag are stored before the sink is told, because the sink may
            // ask for them straight from its callback. Anything but 200 is reported as an abort.
            m_Code = code;
            m_Done = true;
            code == 200 ? m_Downloader->OnComplete() : m_Downloader->OnAbort();
        });
        return 0;
    }
    bool IsDone() const override { return m_Done.load(); }
    void Abort() override {}
    uint32_t GetResponseCode() override { return m_Code.load(); }
    // The value of a header of each request sent so far.
    std::vector<std::string> Sent(const std::string& name)
    {
        // Post adds to the list on whichever thread drives the dispatcher, while the test reads it
        // from its own.
        std::lock_guard<std::mutex> lock(m_SentLock);
        std::vector<std::string> values;
        for (const auto& headers : m_Sent)
            for (const auto& [key, value] : headers)
                if (key == name)
                    values.push_back(value);
        return values;
    }

private:
    std::mutex m_SentLock;
    std::vector<std::vector<std::pair<std::string, std::string>>> m_Sent;
    void Join()
    {
        // A thread cannot join itself, so a call made from the request's own thread returns
        // without waiting.
        if (m_Thread.joinable() && m_Thread.get_id() != std::this_thread::get_id())
            m_Thread.join();
    }

    Collector::Service::CollectorApi& m_Api;
    std::thread m_Thread;
    std::atomic<uint32_t> m_Code {0};
    std::atomic<bool> m_Done {false};
};

// Events pass from four producer threads through the queue's containers to the dispatcher, whose
// blocks the collector stores in SQLite. Each event has a unique name, so both a loss and a double
// delivery show up in the final counts.
TEST(DispatcherThreads, FourThreadsQueueWhileBlocksAreAnswered)
{
    const char* root = std::getenv("SEDGE_TEST_TMP");
    const fs::path folder = fs::path(root != nullptr ? root : "/tmp/sedge-analytics-tests") / "dispatcher-threads";
    fs::remove_all(folder);
    fs::create_directories(folder / "ArchivedEvents");
    Collector::Service::SqliteCollectorStore store;
    std::string error;
    ASSERT_TRUE(store.Open((folder / "collector.sqlite").string(), error)) << error;
    Collector::Service::CollectorApi api(store, {}, nullptr);
    {
        CloudJobScheduler scheduler;
        scheduler.Create();
        DataProducer producer;
        DataDispatcher dispatcher;
        // Declared after the dispatcher, so it is destroyed first and its thread is joined while
        // the dispatcher it reports to still exists.
        ThreadedCollectorClient client(api);
        DispatcherConfig config;
        config.format = kFormatLine;
        config.maxEvents = 7;
        config.maxKilobytes = 300;
        config.newEventsUrl = "https://127.0.0.1/new-events";
        // No pause after a run of blocks: this test sends about sixty.
        config.maxContinuousRequests = 0;
        char buffer[2048];
        const std::string archive = (folder / "ArchivedEvents").string();
        ASSERT_TRUE(producer.Init(archive, &scheduler));
        ASSERT_TRUE(dispatcher.Init(archive, buffer, sizeof(buffer), &scheduler, &client));
        // The dispatcher learns of containers directly from the queue, so it must be the listener
        // before the producer starts.
        producer.SetListener(&dispatcher);
        ASSERT_TRUE(producer.Start("{\"appid\":\"a\"}", 10, 300));
        ASSERT_TRUE(dispatcher.Start(&config, {}));
        std::vector<std::thread> threads;
        // The thread number is captured by value, because the loop goes on changing its own.
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&producer, t] {
                for (int i = 0; i < 100; ++i)
                {
                    DispatchEventData* event = new DispatchEventData;
                    event->type = "custom";
                    event->json = "{\"type\":\"custom\",\"name\":\"t" + std::to_string(t) + "-" + std::to_string(i) + "\"}";
                    producer.Enqueue(event);
                    // Gives up this thread's own reference, which it holds whether or not the
                    // queue took the event.
                    event->Release();
                }
            });
        for (std::thread& thread : threads)
            thread.join();
        // Without this, events in a container that is not yet full would wait for its size or time
        // limit.
        producer.CloseCurrent();
        // Waits at most 2000 * 5 ms, about ten seconds. Events the queue had to drop are counted
        // as lost and added in, so the sum still reaches 400.
        for (int i = 0; i < 2000 && store.Events().size() + producer.LostEvents() < 400; ++i)
        {
            dispatcher.UpdateWait();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_EQ(store.Events().size() + producer.LostEvents(), 400u) << "before the stop, step " << dispatcher.StepState();
        // The queue stops first and the drain lets its jobs finish. Only then is the dispatcher
        // stopped, and the scheduler both of them use goes last.
        producer.Stop();
        scheduler.Drain();
        EXPECT_TRUE(dispatcher.Stop());
        scheduler.Shutdown();
        std::set<std::string> names;
        for (const auto& event : store.Events())
            names.insert(event.name);
        // The set drops equal names, so matching sizes mean that no event was stored twice.
        EXPECT_EQ(names.size(), store.Events().size());
        EXPECT_EQ(store.Events().size() + producer.LostEvents(), 400u);
    }
}

// The clocks read globals that the test moves by hand, so a pause of 60 seconds passes without
// waiting for it.
uint64_t g_Uptime = 1000;
uint64_t TestUptime() { return g_Uptime; }
uint64_t g_Wall = 1800000000;
uint64_t TestWall() { return g_Wall; }

// A stored container 31 days old is dropped and counted in the next block's
// header; a run of blocks past the continuous limit pauses, then goes on with
// the counter back at 1.
TEST(DispatcherThreads, ExpiredContainersAndTheContinuousPause)
{
    const char* root = std::getenv("SEDGE_TEST_TMP");
    const fs::path folder = fs::path(root != nullptr ? root : "/tmp/sedge-analytics-tests") / "dispatcher-expiry";
    fs::remove_all(folder);
    const std::string archive = (folder / "ArchivedEvents").string();
    fs::create_directories(archive);
    // Writes a container straight to the archive, without a queue. The id follows the folder
    // naming rule, seconds * 100000 + counter, and flags needs one entry for each event. A failed
    // ASSERT leaves only this lambda, not the test.
    const auto store = [&](uint64_t seconds, uint16_t counter, const std::string& name) {
        EventContainer container;
        container.archiveRoot = archive;
        container.id = seconds * 100000 + counter;
        container.sessionHeader = "{\"appid\":\"a\"}";
        container.list.header = container.sessionHeader;
        container.list.events.push_back("{\"type\":\"custom\",\"name\":\"" + name + "\"}");
        container.list.flags = {0};
        container.headerDirty = true;
        ASSERT_TRUE(container.Save());
    };
    store(g_Wall - 31 * 86400, 0, "old");
    // The three share one second, so the counter alone puts them in order.
    for (uint16_t i = 1; i <= 3; ++i)
        store(g_Wall - 60, i, "new" + std::to_string(i));
    Collector::Service::SqliteCollectorStore collected;
    std::string error;
    ASSERT_TRUE(collected.Open((folder / "collector.sqlite").string(), error)) << error;
    Collector::Service::CollectorApi api(collected, {}, nullptr);
    CloudJobScheduler scheduler;
    scheduler.Create();
    DataDispatcher dispatcher;
    ThreadedCollectorClient client(api);
    dispatcher.SetClocks(&TestUptime, &TestWall);
    DispatcherConfig config;
    config.format = kFormatLine;
    // One event to a block turns the three fresh containers into three requests, and a limit of
    // two makes the pause fall before the third.
    config.maxEvents = 1;
    config.maxKilobytes = 300;
    config.maxContinuousRequests = 2;
    config.continuousPauseSeconds = 60;
    config.newEventsUrl = "https://127.0.0.1/new-events";
    char buffer[2048];
    ASSERT_TRUE(dispatcher.Init(archive, buffer, sizeof(buffer), &scheduler, &client));
    ASSERT_TRUE(dispatcher.Start(&config, {}));
    // Drives the dispatcher until the condition holds or about ten seconds have passed, and
    // returns whether it held at the end.
    const auto turn = [&](auto done) {
        for (int i = 0; i < 2000 && !done(); ++i)
        {
            dispatcher.UpdateWait();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return done();
    };
    EXPECT_TRUE(turn([&] { return dispatcher.StepState() == DataDispatcher::kStepWaiting; }));
    EXPECT_EQ(collected.Events().size(), 2u);
    EXPECT_EQ(dispatcher.PendingWaitSeconds(), 60u);
    // One second short of the pause. The drain lets any job finish that the update might have
    // scheduled, so an early third request would be seen here.
    g_Uptime += 59;
    dispatcher.UpdateWait();
    scheduler.Drain();
    EXPECT_EQ(collected.Events().size(), 2u) << "still pausing";
    g_Uptime += 1;
    EXPECT_TRUE(turn([&] { return collected.Events().size() == 3; }));
    // The dropped container is reported once, in the first request, and the count starts again
    // from 0. The run counter goes 1, 2 and then back to 1 after the pause.
    EXPECT_EQ(client.Sent("expired_session_dropped"), (std::vector<std::string> {"1", "0", "0"}));
    EXPECT_EQ(client.Sent("continuous_request"), (std::vector<std::string> {"1", "2", "1"}));
    EXPECT_EQ(collected.Events()[0].name, "new1");
    EXPECT_TRUE(dispatcher.Stop());
    scheduler.Shutdown();
    // Delivered containers and the expired one have both been removed from disk.
    EXPECT_TRUE(ListArchive(archive).empty());
}
}

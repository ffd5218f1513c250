// The event queue: containers by size, flags, markers and sessions, their
// archived files written and read back, damaged archives, and queuing from
// several threads.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>

#include "Modules/SedgeAnalytics/EventQueue.h"

namespace
{
using namespace SedgeEngine::Analytics;
namespace fs = std::filesystem;

// Empties the folder on each call, so files left by an earlier run cannot change a result. Two
// tests using the same name would delete each other's files.
fs::path TestFolder(const std::string& name)
{
    const char* root = std::getenv("SEDGE_TEST_TMP");
    const fs::path folder = fs::path(root != nullptr ? root : "/tmp/sedge-analytics-tests") / name;
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

// Reads in binary mode, so line feeds compare exactly. A missing file gives an empty string, not
// an error.
std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A copy of a container as it was when it closed, so later checks do not depend on what the queue
// does with the container afterwards.
struct Closed
{
    std::string folder;
    std::string header;
    std::string marker;
    std::vector<std::string> events;
    std::vector<uint32_t> flags;
};

std::vector<std::string> Strings(const EventTexts& texts)
{
    return std::vector<std::string>(texts.begin(), texts.end());
}

// Records the queue's callbacks. The vectors have no lock, so tests read them only after draining
// the scheduler.
class Recorder : public IDataProducerListener
{
public:
    void OnContainerStarted(EventContainer& container) override { started.push_back(container.folderName); }
    void OnContainerClosed(EventContainer& container) override
    {
        closed.push_back({container.folderName, container.Header(), container.Marker(), Strings(container.list.events), container.list.flags});
    }
    std::vector<std::string> started;
    std::vector<Closed> closed;
};

uint64_t g_Seconds = 0;
uint64_t TestSeconds() { return g_Seconds; }

class EventQueueTest : public ::testing::Test
{
protected:
    // The scheduler must exist before the producer is given it, and the listener and clock are set
    // before any test calls Start. The clock is a global shared by the tests, so it goes back to
    // 100 each time.
    void SetUp() override
    {
        folder = TestFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
        scheduler.Create();
        ASSERT_TRUE(producer.Init(folder.string(), &scheduler));
        producer.SetListener(&recorder);
        producer.SetClock(&TestSeconds);
        g_Seconds = 100;
    }
    // The job thread has to end before the members go: the recorder, declared last, is destroyed
    // first and could still be called.
    void TearDown() override { scheduler.Shutdown(); }

    // Queues one event and expects it to be accepted, so tests about refused events build theirs
    // by hand. The release gives up only the caller's reference.
    void Queue(const std::string& json, uint32_t flags = 0, uint32_t marker = 0, const std::string& url = "", const std::string& type = "t")
    {
        DispatchEventData* event = new DispatchEventData;
        event->type = type;
        event->json = json;
        event->flags = flags;
        event->formatMarker = marker;
        event->url = url;
        EXPECT_TRUE(producer.Enqueue(event));
        event->Release();
    }
    // Drains the scheduler and lists the number of events in each container closed since the test
    // began. The list only grows, which is why the expected values below repeat the earlier ones.
    std::vector<size_t> Sizes()
    {
        scheduler.Drain();
        std::vector<size_t> sizes;
        for (const Closed& c : recorder.closed)
            sizes.push_back(c.events.size());
        return sizes;
    }

    fs::path folder;
    CloudJobScheduler scheduler;
    DataProducer producer;
    Recorder recorder;
};

// A job scheduled from another thread (a web request's completion) may be the
// scheduler's last: once it has run, the owner shuts the scheduler down and frees
// it, so scheduling must touch nothing of it after the job is handed over.
TEST(CloudJobScheduler, ASchedulerFreedOnceItsLastJobRanWasLeftByTheThreadThatScheduledIt)
{
    // The outcome depends on how the two threads interleave, so one round proves little.
    for (int round = 0; round < 100; ++round)
    {
        auto scheduler = std::make_unique<CloudJobScheduler>();
        scheduler->Create();
        // Once a job has run and the queue is drained, the worker waits: the next job wakes it.
        ASSERT_TRUE(scheduler->Schedule([] {}));
        scheduler->Drain();
        std::atomic<bool> ran {false};
        std::thread completion([&] { EXPECT_TRUE(scheduler->Schedule([&] { ran = true; })); });
        // Spins on the flag instead of joining, so the shutdown can begin while the other thread
        // is still returning from Schedule.
        while (!ran.load())
            std::this_thread::yield();
        scheduler->Shutdown();
        scheduler.reset();
        // Joined only after the scheduler is gone. The flag and the thread object are still alive
        // here, so the late thread touches nothing else that was freed.
        completion.join();
    }
}

TEST_F(EventQueueTest, ContainersCloseBySizeFlagMarkerSessionAndTime)
{
    ASSERT_TRUE(producer.Start("{\"h\":1}", 3, 60));
    // The first three events fill a container, which closes. The fourth stays in the open one
    // until the flush event joins it and closes it with two.
    for (int i = 0; i < 4; ++i)
        Queue("{\"n\":" + std::to_string(i) + "}");
    EXPECT_EQ(Sizes(), (std::vector<size_t> {3}));
    Queue("{\"flush\":1}", kEventFlush);
    EXPECT_EQ(Sizes(), (std::vector<size_t> {3, 2}));
    // A container holds events of one marker only. "a" is closed by the first line event, the two
    // line events stay together until the raw one comes, and "b" closes that in turn. This adds
    // the sizes 1, 2, 1 and leaves "b" open.
    Queue("{\"a\":1}");
    Queue("{\"line\":1}", 0, kFormatLine);
    Queue("{\"line\":2}", 0, kFormatLine);
    Queue("{\"raw\":1}", 0, kFormatRaw, "https://c.example/raw");
    Queue("{\"b\":1}");
    EXPECT_EQ(Sizes(), (std::vector<size_t> {3, 2, 1, 2, 1}));
    EXPECT_EQ(recorder.closed[3].marker, "2");
    // A raw container's marker also carries the address, so events for different addresses cannot
    // share one.
    EXPECT_EQ(recorder.closed[4].marker, "3|https://c.example/raw");
    // A new header closes the container holding "b" under the old header, and "c" begins one under
    // the new.
    producer.SetSessionHeader("{\"h\":2}");
    Queue("{\"c\":1}");
    EXPECT_EQ(Sizes(), (std::vector<size_t> {3, 2, 1, 2, 1, 1}));
    EXPECT_EQ(recorder.closed[5].header, "{\"h\":1}");
    // The open container's time runs out.
    producer.UpdateTimer();
    EXPECT_EQ(Sizes().size(), 6u);
    // The clock goes from 100 to 160. Reaching the limit of 60 seconds exactly is enough to close
    // the container.
    g_Seconds += 60;
    producer.UpdateTimer();
    EXPECT_EQ(Sizes(), (std::vector<size_t> {3, 2, 1, 2, 1, 1, 1}));
    EXPECT_EQ(recorder.closed[6].header, "{\"h\":2}");
    EXPECT_EQ(recorder.closed[6].events, (std::vector<std::string> {"{\"c\":1}"}));
    EXPECT_EQ(recorder.closed[1].flags, (std::vector<uint32_t> {0, kEventFlush}));
    EXPECT_EQ(producer.LostEvents(), 0u);
}

TEST_F(EventQueueTest, StoppedQueueTakesOnlyEventsMarkedForIt)
{
    DispatchEventData* event = new DispatchEventData;
    event->json = "{}";
    EXPECT_FALSE(producer.Enqueue(event));
    // The same object is offered again, which works because a refused event still belongs to the
    // caller.
    event->flags = kEventAcceptedWhileStopped;
    EXPECT_TRUE(producer.Enqueue(event));
    event->Release();
    // Added before the start on the main thread begins a new session.
    scheduler.Drain();
    ASSERT_TRUE(producer.Start("{}", 10, 60));
    // A paused queue still takes events, since Queue expects success here. Only a stopped one
    // refuses plain events.
    producer.Pause();
    Queue("{\"paused\":1}");
    producer.Stop();
    // Starting begins a new session: the event queued before it has its own container.
    EXPECT_EQ(Sizes(), (std::vector<size_t> {1, 1}));
}

// A container whose flagged and plain events alternate is written in more pieces than
// one write takes: its "e" file is every line in order, each flag before its event.
TEST_F(EventQueueTest, AContainerOfManyFlaggedEventsIsArchivedWhole)
{
    // The limit of 3000 is above the 2500 events, so size never splits the container.
    ASSERT_TRUE(producer.Start("{\"h\":1}", 3000, 60));
    std::string expected = "(s)|{\"h\":1}\n";
    std::vector<std::string> texts;
    for (int i = 0; i < 2500; ++i)
    {
        texts.push_back("{\"i\":" + std::to_string(i) + "}");
        const uint32_t flags = i % 2 == 0 ? uint32_t(kEventAcceptedWhileStopped) : 0u;
        Queue(texts.back(), flags);
        // Builds the expected file by its line rule: a flag in parentheses before the text, and no
        // prefix when the flags are 0. Event 0 gives (4){"i":0} and event 1 gives {"i":1}.
        expected += (flags != 0 ? "(4)" : "") + texts.back() + "\n";
    }
    producer.CloseCurrent();
    ASSERT_EQ(Sizes(), (std::vector<size_t> {2500}));
    const std::string name = recorder.closed[0].folder;
    EXPECT_EQ(ReadFile(folder / name / "e"), expected);
    // The file is about 30 KB, so loading takes several reads and lines are cut at the buffer's
    // edges.
    std::vector<char> buffer(4096);
    EventContainer loaded;
    loaded.archiveRoot = folder.string();
    ASSERT_TRUE(loaded.Load(name, buffer.data(), buffer.size()));
    EXPECT_EQ(Strings(loaded.list.events), texts);
    EXPECT_EQ(loaded.list.flags, recorder.closed[0].flags);
}

// Writes three events with flags 2, 2 | 4 = 6 and 0, compares the files byte for byte, then loads
// them into fresh containers. The third event's kFormatNone does not split the container, so it
// counts as the default marker.
TEST_F(EventQueueTest, ContainersAreArchivedAndLoadBack)
{
    ASSERT_TRUE(producer.Start("{\"h\":\"x\"}", 10, 60));
    Queue("{\"first\":1}", kEventPersist);
    Queue("{\"second\":2}", kEventPersist | kEventAcceptedWhileStopped);
    Queue("{\"third\":3}", 0, kFormatNone);
    producer.CloseCurrent();
    ASSERT_EQ(Sizes(), (std::vector<size_t> {3}));
    const Closed& closed = recorder.closed[0];
    EXPECT_EQ(recorder.started, (std::vector<std::string> {closed.folder}));
    // std::stoull stops at the dot and returns the id. Building the name again from the id and the
    // header must give the same folder.
    EXPECT_EQ(closed.folder, ContainerFolderName(std::stoull(closed.folder), "{\"h\":\"x\"}"));
    EXPECT_EQ(ReadFile(folder / closed.folder / "e"), "(s)|{\"h\":\"x\"}\n(2){\"first\":1}\n(6){\"second\":2}\n{\"third\":3}\n");
    EXPECT_EQ(ReadFile(folder / closed.folder / "s"), "{\"h\":\"x\"}");
    EXPECT_EQ(ReadFile(folder / closed.folder / "c"), "3");

    // The "e" file has 57 bytes, so a buffer of 16 cannot hold it in one read and the loader must
    // join lines across reads.
    char buffer[16];
    EventContainer loaded;
    loaded.archiveRoot = folder.string();
    ASSERT_TRUE(loaded.Load(closed.folder, buffer, sizeof(buffer)));
    EXPECT_EQ(Strings(loaded.list.events), closed.events);
    EXPECT_EQ(loaded.list.flags, (std::vector<uint32_t> {2, 6, 0}));
    EXPECT_EQ(loaded.Header(), "{\"h\":\"x\"}");
    EXPECT_EQ(loaded.seconds, uint32_t(loaded.id / 100000));
    // Two of the three events count as sent. Writing that position does not mark the container as
    // delivered. That is a separate step, and a second container loaded from disk must see both.
    loaded.dispatchedPosition = 2;
    ASSERT_TRUE(loaded.WritePosition());
    EXPECT_FALSE(loaded.IsDelivered());
    ASSERT_TRUE(loaded.MarkDelivered());
    EventContainer again;
    again.archiveRoot = folder.string();
    ASSERT_TRUE(again.Load(closed.folder, buffer, sizeof(buffer)));
    EXPECT_EQ(again.dispatchedPosition, 2u);
    EXPECT_TRUE(again.IsDelivered());
}

TEST(EventContainerFiles, LinesOfTheEventsFile)
{
    const fs::path folder = TestFolder("container-lines");
    // A prefix is a flag only if its digits fit 32 bits: 4294967296 is one too large, so that line
    // stays whole as text with flags 0. A last line without a line feed is taken as half written
    // and dropped. A header file alone is enough to load, but an empty events file is not.
    const struct
    {
        const char* what;
        const char* events;
        const char* header;
        std::vector<std::string> texts;
        std::vector<uint32_t> flags;
        bool loads;
    } cases[] = {
        {"flags and plain", "(7){\"a\":1}\n{\"b\":2}\n", nullptr, {"{\"a\":1}", "{\"b\":2}"}, {7, 0}, true},
        {"flags with nothing after", "(3)\n", nullptr, {""}, {3}, true},
        {"not a flag prefix", "(x){}\n()\n(4294967296){}\n", nullptr, {"(x){}", "()", "(4294967296){}"}, {0, 0, 0}, true},
        {"last line without line feed dropped", "{\"a\":1}\n{\"b\"", nullptr, {"{\"a\":1}"}, {0}, true},
        {"empty lines ignored, header and marker lines", "\n(s)|{\"h\":2}\n(g)|2\n\n{}\n", nullptr, {"{}"}, {0}, true},
        {"header file without events file", nullptr, "{\"h\":1}", {}, {}, true},
        {"nothing", nullptr, nullptr, {}, {}, false},
        {"empty events file", "", nullptr, {}, {}, false},
    };
    int n = 0;
    for (const auto& c : cases)
    {
        // Each case gets its own folder by adding n to the counter part. All of them divide down
        // to 1700000000 seconds, which is checked even where loading fails, because the time comes
        // from the name.
        const std::string name = std::to_string(1700000000ull * 100000 + uint64_t(n++)) + ".0000abcd";
        fs::create_directories(folder / name);
        if (c.events != nullptr)
            std::ofstream(folder / name / "e", std::ios::binary) << c.events;
        if (c.header != nullptr)
            std::ofstream(folder / name / "s", std::ios::binary) << c.header;
        // Five bytes are fewer than most of the lines need, so prefixes and texts are split
        // between reads.
        char buffer[5];
        EventContainer container;
        container.archiveRoot = folder.string();
        EXPECT_EQ(container.Load(name, buffer, sizeof(buffer)), c.loads) << c.what;
        EXPECT_EQ(Strings(container.list.events), c.texts) << c.what;
        EXPECT_EQ(container.list.flags, c.flags) << c.what;
        EXPECT_EQ(container.seconds, 1700000000u) << c.what;
    }
    EventContainer bad;
    bad.archiveRoot = folder.string();
    char buffer[8];
    // Names that are not a number followed by a suffix, or that contain a path, are refused before
    // they can lead outside the archive root.
    for (const char* name : {"", "..", "x.1", "1/../2"})
        EXPECT_FALSE(bad.Load(name, buffer, sizeof(buffer))) << name;
}

// Seeded damage of archived containers written by the queue: loading never
// crashes, never holds more events than the bound, and keeps its position in range.
TEST_F(EventQueueTest, RandomlyDamagedArchivesLoadSafely)
{
    ASSERT_TRUE(producer.Start("{\"h\":\"damage\"}", 50, 60));
    // The flags run through 0, 2 and 4, so both prefixed and plain lines get damaged.
    for (int i = 0; i < 20; ++i)
        Queue("{\"n\":" + std::to_string(i) + ",\"s\":\"text\"}", uint32_t(i % 3) * 2);
    producer.CloseCurrent();
    ASSERT_EQ(Sizes().size(), 1u);
    const std::string name = recorder.closed[0].folder;
    {
        EventContainer container;
        char buffer[64];
        container.archiveRoot = folder.string();
        ASSERT_TRUE(container.Load(name, buffer, sizeof(buffer)));
        // Stores a position first, so the damage also reaches a saved position and not just the
        // events and header.
        container.dispatchedPosition = 5;
        ASSERT_TRUE(container.WritePosition());
    }
    const std::string files[] = {"e", "s", "p"};
    std::string originals[3];
    for (int f = 0; f < 3; ++f)
        originals[f] = ReadFile(folder / name / files[f]);
    // The fixed seed makes a failing round come back on the next run.
    std::mt19937 random(120);
    for (int i = 0; i < 600; ++i)
    {
        for (int f = 0; f < 3; ++f)
        {
            // Each round starts from the original bytes, so damage does not pile up until nothing
            // readable is left.
            std::string bytes = originals[f];
            switch (random() % 5)
            {
                // Cuts the file to a random shorter length, possibly to nothing.
                case 0: bytes.resize(bytes.empty() ? 0 : random() % bytes.size()); break;
                case 1:
                    for (int k = 0; k < 4 && !bytes.empty(); ++k)
                        bytes[random() % bytes.size()] ^= char(1u << (random() % 8));
                    break;
                // Gives a number of at least 21 digits, more than 64 bits can hold.
                case 2: bytes = std::to_string(random()) + "99999999999999999999"; break;
                // Inserts up to 2999 copies of one of the characters that the line format gives a
                // meaning to.
                case 3: bytes.insert(bytes.empty() ? 0 : random() % bytes.size(), std::string(random() % 3000, "(\n)"[random() % 3])); break;
                default: break;
            }
            std::ofstream(folder / name / files[f], std::ios::binary | std::ios::trunc) << bytes;
        }
        EventContainer container;
        char buffer[37];
        container.archiveRoot = folder.string();
        // The result is ignored, because damaged files may load or fail. The two checks below must
        // hold either way, or a sender could index past the events.
        container.Load(name, buffer, sizeof(buffer));
        EXPECT_LE(container.dispatchedPosition, container.list.events.size());
        EXPECT_EQ(container.list.events.size(), container.list.flags.size());
    }
}

// Each thread changes the session header five times, at i = 0, 50, 100, 150 and 200. Where
// containers close therefore depends on timing, and only the totals are checked.
TEST_F(EventQueueTest, FourThreadsQueueWhileContainersClose)
{
    ASSERT_TRUE(producer.Start("{}", 25, 60));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([this, t] {
            for (int i = 0; i < 250; ++i)
            {
                Queue("{\"t\":" + std::to_string(t) + ",\"i\":" + std::to_string(i) + "}");
                if (i % 50 == 0)
                    producer.SetSessionHeader("{\"thread\":" + std::to_string(t) + "}");
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    producer.Stop();
    scheduler.Drain();
    size_t events = 0;
    for (const Closed& c : recorder.closed)
        events += c.events.size();
    EXPECT_EQ(events, 1000u);
    EXPECT_EQ(producer.QueuedEvents(), 1000u);
    EXPECT_EQ(producer.LostEvents(), 0u);
}

// Threads queue at once while the job thread adds: each thread's events come
// in its own order with their flags and types, and one queued after the
// threads have ended comes last.
TEST_F(EventQueueTest, EachThreadsEventsKeepTheirOrderAndFields)
{
    // 20000 events in containers of 300 make the job thread close containers while the producers
    // are still queuing.
    constexpr int kThreads = 4, kEach = 5000;
    ASSERT_TRUE(producer.Start("{}", 300, 60));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i)
                Queue("{\"t\":" + std::to_string(t) + ",\"i\":" + std::to_string(i) + "}", i % 7 == 0 ? uint32_t(kEventPersist) : 0u, 0, "",
                    "type" + std::to_string(t));
        });
    for (std::thread& thread : threads)
        thread.join();
    // Queued once every thread is done: it must be the last.
    Queue("{\"last\":1}");
    producer.Stop();
    scheduler.Drain();
    // Holds the index expected next from each thread. Events of different threads may mix freely,
    // but within one thread the indices must rise without a gap.
    std::vector<int> next(kThreads, 0);
    std::vector<std::string> events;
    for (const Closed& c : recorder.closed)
        for (size_t e = 0; e < c.events.size(); ++e)
        {
            events.push_back(c.events[e]);
            int t = -1, i = -1;
            // The final event has neither field, so it is skipped here and checked by its place at
            // the end.
            if (std::sscanf(c.events[e].c_str(), "{\"t\":%d,\"i\":%d}", &t, &i) != 2)
                continue;
            ASSERT_TRUE(t >= 0 && t < kThreads) << c.events[e];
            EXPECT_EQ(i, next[t]) << "thread " << t;
            EXPECT_EQ(c.flags[e], i % 7 == 0 ? uint32_t(kEventPersist) : 0u) << c.events[e];
            // Set from the index just seen, so a single missing event is reported once and not for
            // each event after it.
            next[t] = i + 1;
        }
    EXPECT_EQ(next, std::vector<int>(kThreads, kEach));
    ASSERT_EQ(events.size(), size_t(kThreads * kEach + 1));
    EXPECT_EQ(events.back(), "{\"last\":1}");
    EXPECT_EQ(producer.LostEvents(), 0u);
    AnalyticsJSON writer;
    writer.SetObject();
    producer.WriteStatistics(writer, writer);
    // The lone "t" is the final event, which was queued with the default type.
    EXPECT_NE(JSONText(writer).find("\"queued_event_names\":{\"t\":1,\"type0\":5000,\"type1\":5000,\"type2\":5000,\"type3\":5000}"),
        std::string::npos) << JSONText(writer);
}

// A thread's events, of every size against the room its texts have (one larger
// than any block, a run spilling into the next), wait for the job thread after
// the thread has ended and arrive whole, with their types and raw addresses.
TEST_F(EventQueueTest, EventsOfAnEndedThreadArriveWholeWhateverTheirSize)
{
    ASSERT_TRUE(producer.Start("{}", 1000, 60));
    std::mutex gate;
    // This thread holds the gate, so the job below blocks the job thread and no event is taken
    // until the unlock. A mutex must be unlocked by the thread that locked it, which is why that
    // happens here too.
    gate.lock();
    scheduler.Schedule([&gate] { std::lock_guard<std::mutex> wait(gate); });
    struct Case
    {
        size_t size;
        int count;
        uint32_t marker;
    };
    // Sizes run from 1 byte to 200000, large and small in turn, so a text often does not fit in
    // the room left by the one before.
    const Case cases[] = {{100, 600, 0}, {200000, 1, 0}, {30000, 5, kFormatRaw}, {7, 3, 0}, {70000, 2, kFormatRaw}, {1, 1, 0}};
    std::vector<std::string> sent, urls;
    std::thread queuing([&] {
        for (const Case& c : cases)
            for (int i = 0; i < c.count; ++i)
            {
                std::string json(c.size, char('a' + sent.size() % 26));
                // Puts the event's number in place of the first characters, so texts can be told
                // apart. Up to eight characters give way to a shorter number: event 5 comes to 93
                // bytes, and the last, of size 1, keeps only the "6" of 611.
                json.replace(0, std::min(json.size(), size_t(8)), std::to_string(sent.size()).substr(0, json.size()));
                const std::string url = c.marker == kFormatRaw ? "https://c.example/" + std::to_string(sent.size()) : "";
                Queue(json, 0, c.marker, url, "type" + std::to_string(c.size));
                // Added after queuing, so its size is the number of the current event in the text
                // and the address above.
                sent.push_back(json);
                urls.push_back(url);
            }
    });
    // The thread has ended before the gate opens, so its events must outlive it.
    queuing.join();
    gate.unlock();
    producer.Stop();
    scheduler.Drain();
    std::vector<std::string> events;
    for (const Closed& c : recorder.closed)
        for (const std::string& e : c.events)
        {
            const size_t n = events.size();
            events.push_back(e);
            if (n < urls.size() && !urls[n].empty())
            {
                // Each raw event has an address of its own, so it must sit in a container whose
                // marker names exactly that address.
                EXPECT_EQ(c.marker, "3|" + urls[n]) << "event " << n;
            }
        }
    ASSERT_EQ(events.size(), sent.size());
    // Comparing inside EXPECT_TRUE keeps a failure from printing texts of up to 200000 bytes.
    for (size_t i = 0; i < sent.size(); ++i)
        EXPECT_TRUE(events[i] == sent[i]) << "event " << i << " of " << sent[i].size() << " bytes came as " << events[i].size();
    AnalyticsJSON writer;
    writer.SetObject();
    producer.WriteStatistics(writer, writer);
    // Names are sorted as text, so "type200000" comes before "type7".
    EXPECT_NE(JSONText(writer).find("\"queued_event_names\":{\"type1\":1,\"type100\":600,\"type200000\":1,\"type30000\":5,\"type7\":3,"
                                    "\"type70000\":2}"),
        std::string::npos) << JSONText(writer);
}

// An event refused because the job thread is gone is not kept for later, and
// the queue takes events again once there is a job thread.
TEST_F(EventQueueTest, AQueueWhoseSchedulerWasShutDownTakesEventsOnceItRunsAgain)
{
    ASSERT_TRUE(producer.Start("{}", 10, 60));
    Queue("{\"before\":1}");
    // Puts the first event into its container before the job thread goes away.
    scheduler.Drain();
    scheduler.Shutdown();
    for (int i = 0; i < 2; ++i)
    {
        DispatchEventData* event = new DispatchEventData;
        event->json = "{\"refused\":1}";
        EXPECT_FALSE(producer.Enqueue(event));
        event->Release();
    }
    // Only the scheduler is created again. The producer is neither set up nor started anew, and
    // its open container has survived, so all three accepted events share one.
    scheduler.Create();
    Queue("{\"after\":1}");
    Queue("{\"after\":2}");
    producer.Stop();
    scheduler.Drain();
    ASSERT_EQ(recorder.closed.size(), 1u);
    EXPECT_EQ(recorder.closed[0].events, (std::vector<std::string> {"{\"before\":1}", "{\"after\":1}", "{\"after\":2}"}));
}

// Keeps each closed container held and never gives it back, as a sender that has not finished with
// it would.
class Holder : public Recorder
{
public:
    void OnContainerClosed(EventContainer& container) override
    {
        Recorder::OnContainerClosed(container);
        container.held = true;
    }
};

TEST_F(EventQueueTest, AnEventFindingBothContainersHeldIsCountedAsLost)
{
    Holder holder;
    producer.SetListener(&holder);
    ASSERT_TRUE(producer.Start("{}", 1, 60));
    // With a limit of one, the first two events fill and close both containers. The other two find
    // none free and are lost, although Enqueue had accepted them.
    for (int i = 0; i < 4; ++i)
        Queue("{\"i\":" + std::to_string(i) + "}");
    scheduler.Drain();
    EXPECT_EQ(holder.closed.size(), 2u);
    EXPECT_EQ(producer.LostEvents(), 2u);
    AnalyticsJSON writer;
    writer.SetObject();
    producer.WriteStatistics(writer, writer);
    // Lost events are left out of queued_events and of the count by name, so both show 2 and not
    // 4.
    EXPECT_EQ(JSONText(writer), "{\"archived_recent_containers\":2,\"queued_events\":2,\"queued_event_names\":{\"t\":2},\"lost_events\":2}");
}

TEST_F(EventQueueTest, EventTypesAreCountedWhateverTheirOrder)
{
    // Seven events at two to a container close three and leave the last in the open one, which is
    // not counted as archived.
    ASSERT_TRUE(producer.Start("{}", 2, 60));
    // The empty type is counted under an empty name, which sorts first.
    for (const char* type : {"b", "a", "a", "c", "a", "b", ""})
        Queue("{}", 0, 0, "", type);
    scheduler.Drain();
    AnalyticsJSON writer;
    writer.SetObject();
    producer.WriteStatistics(writer, writer);
    EXPECT_EQ(JSONText(writer),
        "{\"archived_recent_containers\":3,\"queued_events\":7,\"queued_event_names\":{\"\":1,\"a\":3,\"b\":2,\"c\":1},\"lost_events\":0}");
}
}

// 100,000 analytics events queued from 4 threads through the event queue
// into archived containers (300 events each, written when closed), against
// the same event bytes written with one fwrite per event, the containers'
// files alone (the same folders and files written by one thread, no queue),
// and the system calls of that form alone (a folder and three files a
// container, each file one open, write and close of texts made beforehand),
// which bound what the queue can reach; with the queue's job thread's own CPU
// time and its queuing threads' (the hand-off's share is what the wall time
// exceeds the job thread's CPU by, the threads sharing the processors) and the
// job thread's kernel share of it (the form's system calls as the queue makes them). Then the
// collector's handler storing data blocks of 30 events in SQLite on one core,
// against the same rows inserted one statement per event in one transaction
// per block. Prints the times, rates and ratios.
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <string>
#include <thread>
#include <vector>

#include "Collector/Service/CollectorApi.h"
#include "Modules/SedgeAnalytics/EventQueue.h"

namespace
{
namespace fs = std::filesystem;
using namespace SedgeEngine::Analytics;
using Clock = std::chrono::steady_clock;

constexpr int kThreads = 4;
constexpr int kEvents = 100000;

std::string EventText(int i)
{
    return "{\"type\":\"custom\",\"msg\":{\"custom_params\":{\"level\":" + std::to_string(i % 50) +
        ",\"score\":" + std::to_string(i * 7) + "},\"ts\":" + std::to_string(1798761600000ll + i) + ",\"name\":\"levelDone\"}}";
}

double Seconds(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The event texts, made before either side is timed.
const std::vector<std::string>& Texts()
{
    static const std::vector<std::string> s_Texts = [] {
        std::vector<std::string> texts;
        texts.reserve(kEvents);
        for (int i = 0; i < kEvents; ++i)
            texts.push_back(EventText(i));
        return texts;
    }();
    return s_Texts;
}

double ThreadCpuSeconds()
{
    timespec now = {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// The calling thread's CPU time in the kernel (its system calls and page faults).
double ThreadKernelSeconds()
{
    rusage usage = {};
    getrusage(RUSAGE_THREAD, &usage);
    return double(usage.ru_stime.tv_sec) + double(usage.ru_stime.tv_usec) * 1e-6;
}

struct QueueCpu
{
    double job = 0, jobKernel = 0, queuing = 0;
};

double QueueToArchive(const fs::path& archive, uint64_t& containers, QueueCpu& cpu)
{
    fs::remove_all(archive);
    fs::create_directories(archive);
    CloudJobScheduler scheduler;
    scheduler.Create();
    DataProducer producer;
    producer.Init(archive.string(), &scheduler);
    producer.Start("{\"appid\":\"bench\",\"sessionid\":1}", 300, 300);
    const auto start = Clock::now();
    std::vector<std::thread> threads;
    std::vector<double> queuing(kThreads, 0);
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&producer, &queuing, t] {
            for (int i = t; i < kEvents; i += kThreads)
            {
                DispatchEventData* event = new DispatchEventData;
                event->type = "custom";
                event->json = Texts()[i];
                producer.Enqueue(event);
                event->Release();
            }
            queuing[t] = ThreadCpuSeconds();
        });
    for (std::thread& thread : threads)
        thread.join();
    producer.Stop();
    scheduler.Drain();
    const double seconds = Seconds(start);
    // The job thread is the scheduler's own, made for this run: its CPU clock is this run's.
    scheduler.Schedule([&cpu] {
        cpu.job = ThreadCpuSeconds();
        cpu.jobKernel = ThreadKernelSeconds();
    });
    scheduler.Drain();
    cpu.queuing = 0;
    for (double each : queuing)
        cpu.queuing += each;
    containers = producer.ClosedContainers();
    scheduler.Shutdown();
    return seconds;
}

// The archived form of the same containers, saved one after another.
double ContainersAlone(const fs::path& archive)
{
    fs::remove_all(archive);
    fs::create_directories(archive);
    std::vector<EventContainer> containers((kEvents + 299) / 300);
    for (size_t c = 0; c < containers.size(); ++c)
    {
        EventContainer& container = containers[c];
        container.archiveRoot = archive.string();
        container.sessionHeader = "{\"appid\":\"bench\",\"sessionid\":1}";
        container.list.header = container.sessionHeader;
        container.headerDirty = true;
        for (size_t i = c * 300; i < std::min<size_t>(kEvents, (c + 1) * 300); ++i)
        {
            container.list.events.push_back(Texts()[i]);
            container.list.flags.push_back(0);
        }
    }
    const auto start = Clock::now();
    for (EventContainer& container : containers)
        container.Save();
    return Seconds(start);
}

// The archived form's own system calls, the texts made before the clock starts:
// per container its folder and its "s", "c" and "e" files.
double SystemCallsAlone(const fs::path& archive)
{
    fs::remove_all(archive);
    fs::create_directories(archive);
    struct Files
    {
        std::string folder, header, count, events;
    };
    std::vector<Files> containers((kEvents + 299) / 300);
    for (size_t c = 0; c < containers.size(); ++c)
    {
        Files& files = containers[c];
        files.folder = (archive / std::to_string(c)).string();
        files.header = "{\"appid\":\"bench\",\"sessionid\":1}";
        files.events = "(s)|" + files.header + "\n";
        size_t count = 0;
        for (size_t i = c * 300; i < std::min<size_t>(kEvents, (c + 1) * 300); ++i, ++count)
            files.events.append(Texts()[i]).push_back('\n');
        files.count = std::to_string(count);
    }
    const auto put = [](const std::string& path, const std::string& text) {
        const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (file >= 0)
        {
            if (write(file, text.data(), text.size()) < 0)
                std::perror("write");
            close(file);
        }
    };
    const auto start = Clock::now();
    for (const Files& files : containers)
    {
        mkdir(files.folder.c_str(), 0700);
        put(files.folder + "/s", files.header);
        put(files.folder + "/c", files.count);
        put(files.folder + "/e", files.events);
    }
    return Seconds(start);
}

double FwritePerEvent(const fs::path& file)
{
    const auto start = Clock::now();
    FILE* out = std::fopen(file.c_str(), "wb");
    for (const std::string& text : Texts())
    {
        std::fwrite(text.data(), 1, text.size(), out);
        std::fwrite("\n", 1, 1, out);
    }
    std::fclose(out);
    return Seconds(start);
}

std::string Block(int first, int count)
{
    std::string body = "{\"common\":{\"appid\":\"bench\",\"sessionid\":1}}\n";
    for (int i = first; i < first + count; ++i)
        body += EventText(i) + "\n";
    return body;
}

double CollectorStores(const fs::path& folder, int blocks, int perBlock)
{
    fs::remove_all(folder);
    fs::create_directories(folder);
    Collector::Service::SqliteCollectorStore store;
    std::string error;
    store.Open((folder / "c.sqlite").string(), error);
    Collector::Service::CollectorApi api(store, {}, nullptr);
    std::vector<Backend::Service::HttpRequest> requests(blocks);
    for (int b = 0; b < blocks; ++b)
    {
        requests[b].method = "POST";
        requests[b].path = "/new-events";
        requests[b].body = Block(b * perBlock, perBlock);
    }
    const auto start = Clock::now();
    for (const auto& request : requests)
        api.Handle(request);
    return Seconds(start);
}

double RawInserts(const fs::path& folder, int blocks, int perBlock)
{
    fs::remove_all(folder);
    fs::create_directories(folder);
    sqlite3* db = nullptr;
    sqlite3_open((folder / "raw.sqlite").c_str(), &db);
    sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "CREATE TABLE events (id INTEGER PRIMARY KEY, body TEXT)", nullptr, nullptr, nullptr);
    std::vector<std::string> texts;
    for (int i = 0; i < blocks * perBlock; ++i)
        texts.push_back(EventText(i));
    const auto start = Clock::now();
    for (int b = 0; b < blocks; ++b)
    {
        sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        for (int i = b * perBlock; i < (b + 1) * perBlock; ++i)
        {
            sqlite3_stmt* insert = nullptr;
            sqlite3_prepare_v2(db, "INSERT INTO events (body) VALUES (?)", -1, &insert, nullptr);
            sqlite3_bind_text(insert, 1, texts[i].data(), int(texts[i].size()), SQLITE_TRANSIENT);
            sqlite3_step(insert);
            sqlite3_finalize(insert);
        }
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
    const double seconds = Seconds(start);
    sqlite3_close(db);
    return seconds;
}
}

int main()
{
    const fs::path folder = fs::temp_directory_path() / "sedge-bench-analytics";
    uint64_t containers = 0;
    Texts();
    // The best of five runs of each, taken in turns.
    double queue = 1e9, fwrites = 1e9, alone = 1e9, calls = 1e9;
    QueueCpu best;
    for (int run = 0; run < 5; ++run)
    {
        QueueCpu cpu;
        const double seconds = QueueToArchive(folder / "ArchivedEvents", containers, cpu);
        if (seconds < queue)
        {
            queue = seconds;
            best = cpu;
        }
        fwrites = std::min(fwrites, FwritePerEvent(folder / "fwrite.txt"));
        alone = std::min(alone, ContainersAlone(folder / "Alone"));
        calls = std::min(calls, SystemCallsAlone(folder / "Calls"));
    }
    std::printf("event queue: %d events from %d threads to %llu archived containers in %.3f s (%.0f events/s)\n", kEvents,
        kThreads, static_cast<unsigned long long>(containers), queue, kEvents / queue);
    std::printf("baseline:    the same bytes, one fwrite per event, in %.3f s (%.0f events/s)\n", fwrites, kEvents / fwrites);
    std::printf("ratio queue / fwrite: %.2f (goal: at most 2)\n", queue / fwrites);
    std::printf("the same run's CPU: the job thread %.3f s (%.2f of fwrite; %.3f s of it in the kernel, %.2f of fwrite), the %d queuing "
                "threads %.3f s together\n",
        best.job, best.job / fwrites, best.jobKernel, best.jobKernel / fwrites, kThreads, best.queuing);
    std::printf("containers alone: the same %llu folders saved by one thread in %.3f s: %.2f of fwrite, %.2f of the queue\n",
        static_cast<unsigned long long>(containers), alone, alone / fwrites, alone / queue);
    std::printf("system calls alone: a folder and three files each for the same %llu, %.3f s: %.2f of fwrite (the form's floor)\n",
        static_cast<unsigned long long>(containers), calls, calls / fwrites);
    std::printf("ratio queue / the form's floor: %.2f (the job thread's CPU %.2f of it)\n", queue / calls, best.job / calls);

    constexpr int kBlocks = 400, kPerBlock = 30;
    const double collector = CollectorStores(folder / "collector", kBlocks, kPerBlock);
    const double raw = RawInserts(folder / "raw", kBlocks, kPerBlock);
    std::printf("collector:   %d blocks of %d events read and stored in %.3f s (%.0f events/s on one core; goal 10000)\n", kBlocks,
        kPerBlock, collector, kBlocks * kPerBlock / collector);
    std::printf("baseline:    the same rows, one insert per event, in %.3f s (%.0f events/s)\n", raw, kBlocks * kPerBlock / raw);
    std::printf("ratio collector / inserts: %.2f\n", collector / raw);
    fs::remove_all(folder);
    return 0;
}

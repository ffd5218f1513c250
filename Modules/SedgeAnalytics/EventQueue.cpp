/*
 * Takes events from the threads that call Enqueue, gathers them into containers on one job thread
 * and saves each container as a folder of small files. Enqueue copies an event's texts into a
 * chunk of its thread and appends it to a shared batch, and the first event of a batch schedules
 * the job that adds them all. Adding works on one of two buffers, which is closed when full, on a
 * flush event, when its time is up or when header or format changes, then saved and passed to the
 * listener. Containers, the current index and the name counts have no lock around these steps
 * because the scheduler runs one job at a time, in order. Init must come before Start, and the
 * state decides what Enqueue takes and whether CloseCheck closes.
 */
#include "Modules/SedgeAnalytics/EventQueue.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <xxhash.h>

#include "Runtime/Logging/LogAssert.h"

namespace SedgeEngine::Analytics
{
namespace
{
// Goes into the folder names only. Load reads just the number before the dot, so a folder hashed
// with another seed still loads.
constexpr uint32_t kHeaderHashSeed = 0x8F37154B;
// A line of an archived "e" file longer than this is not an event of ours.
constexpr size_t kMaxLineBytes = 1024 * 1024;

// Tells apart the ids made within one second. It wraps from 65535 to 0, which stays below the
// 100000 that AssignId leaves for it.
std::atomic<uint16_t> s_ContainerCounter {0};

// Seconds since the first call, which itself returns 0. The steady clock keeps a change of the
// system time from firing or delaying the close timer.
uint64_t UptimeSeconds()
{
    static const auto s_Start = std::chrono::steady_clock::now();
    return uint64_t(std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - s_Start).count());
}

// The pieces written in order, whatever each write takes: a container's files are
// written whole, so a stream's buffer would only copy them once more. The pieces
// are moved past what is written.
bool WriteWhole(const std::string& path, iovec* pieces, size_t count)
{
    // An existing file is emptied first. With a count of 0 the loop below does not run and an
    // empty file is left, which is all MarkDelivered needs.
    const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (file < 0)
        return false;
    bool written = true;
    size_t next = 0;
    while (next < count)
    {
        // writev refuses more than IOV_MAX pieces in one call, so a longer list goes out over
        // several rounds.
        const ssize_t done = writev(file, pieces + next, int(std::min<size_t>(count - next, IOV_MAX)));
        if (done < 0 && errno == EINTR)
            continue;
        // A result of 0 also ends the loop, since trying again without progress could go on
        // forever.
        if (done <= 0)
        {
            written = false;
            break;
        }
        size_t left = size_t(done);
        // Skips the pieces written in full. With pieces of 5, 10 and 3 bytes and 12 written, the
        // first is passed, 7 bytes remain, and the second is moved on by 7 with 3 bytes left to
        // write.
        for (; next < count && left >= pieces[next].iov_len; ++next)
            left -= pieces[next].iov_len;
        if (left != 0)
        {
            pieces[next].iov_base = static_cast<char*>(pieces[next].iov_base) + left;
            pieces[next].iov_len -= left;
        }
    }
    // close comes first in the condition so that the file is closed after a failed write too. Its
    // own result counts because some file systems report a write error only then.
    return close(file) == 0 && written;
}

// Empty pieces are left out: a write of nothing but them would take nothing.
void AddPiece(std::vector<iovec>& pieces, std::string_view text)
{
    // Only the pointer is kept, so the text must stay in place until the write is done. The
    // const_cast is needed because iovec has no const form; writev only reads.
    if (!text.empty())
        pieces.push_back(iovec {const_cast<char*>(text.data()), text.size()});
}

bool WriteWhole(const std::string& path, const std::string& text)
{
    iovec piece {const_cast<char*>(text.data()), text.size()};
    return WriteWhole(path, &piece, text.empty() ? 0 : 1);
}

// The whole file, at most `limit` bytes; false when missing or longer.
bool ReadWhole(const std::string& path, std::string& text, size_t limit)
{
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return false;
    text.clear();
    char chunk[4096];
    size_t got = 0;
    bool fits = true;
    while ((got = std::fread(chunk, 1, sizeof(chunk), file)) != 0)
    {
        // Checked before appending, so the text never grows past the limit. After a false result
        // it may hold the start of the file, and callers must not use it.
        if (text.size() + got > limit)
        {
            fits = false;
            break;
        }
        text.append(chunk, got);
    }
    std::fclose(file);
    return fits;
}

// "(%u)" at the start of the line: the flags and where the text begins.
bool ParseFlags(const std::string& line, uint32_t& flags, size_t& textStart)
{
    if (line.size() < 3 || line[0] != '(')
        return false;
    // A closing bracket at 1 means no digits, and one past 11 means more than the ten digits of
    // the largest 32-bit number. For "(5)abc" it is at 2, the flags are 5 and the text starts at
    // 3.
    const size_t close = line.find(')');
    if (close == std::string::npos || close == 1 || close > 11)
        return false;
    // Held in 64 bits so that ten digits, at most 9999999999, cannot overflow before the range
    // check.
    uint64_t value = 0;
    for (size_t i = 1; i < close; ++i)
    {
        if (line[i] < '0' || line[i] > '9')
            return false;
        value = value * 10 + uint64_t(line[i] - '0');
    }
    if (value > 0xffffffffu)
        return false;
    flags = uint32_t(value);
    textStart = close + 1;
    return true;
}
}

// ---- Job scheduler ----------------------------------------------------------

void CloudJobScheduler::Create()
{
    std::lock_guard<std::mutex> lock(m_Lock);
    if (m_Created)
        return;
    m_Created = true;
    m_Quit = false;
    // The new thread's Run stops at m_Lock until this function returns, so m_Thread is set before
    // a job can compare its own thread id with it in Drain or Shutdown.
    m_Thread = std::thread([this] { Run(); });
}

void CloudJobScheduler::Run()
{
    pthread_setname_np(pthread_self(), "CloudJob");
    std::unique_lock<std::mutex> lock(m_Lock);
    for (;;)
    {
        m_Waiting = true;
        m_Wake.wait(lock, [this] { return m_Quit || !m_Jobs.empty(); });
        m_Waiting = false;
        // The wait ended with no job left, so it was m_Quit. Jobs accepted before the shutdown are
        // therefore still run.
        if (m_Jobs.empty())
            break;
        std::function<void()> job = std::move(m_Jobs.front());
        m_Jobs.pop_front();
        // Tells Drain that an empty queue is not yet idle, because the job just taken is still at
        // work.
        m_Running = true;
        lock.unlock();
        // Run without the lock, so a job may schedule others and callers of Schedule do not wait
        // for it.
        job();
        lock.lock();
        m_Running = false;
        if (m_Jobs.empty())
            m_Idle.notify_all();
    }
    m_Idle.notify_all();
}

void CloudJobScheduler::Shutdown()
{
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        if (!m_Created)
            return;
        // From here Schedule refuses new jobs, which lets the worker reach an empty queue and
        // leave its loop.
        m_Quit = true;
    }
    m_Wake.notify_all();
    // The lock is already released, as Run needs it to finish. A job that shuts the scheduler down
    // is on the worker itself and cannot join its own thread.
    if (m_Thread.joinable() && m_Thread.get_id() != std::this_thread::get_id())
        m_Thread.join();
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Created = false;
}

bool CloudJobScheduler::Schedule(std::function<void()> job)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    // False means the job will not run. Enqueue depends on this answer to drop what it has just
    // queued.
    if (!m_Created || m_Quit)
        return false;
    m_Jobs.push_back(std::move(job));
    // Woken under the lock: once the job is taken the scheduler may be shut down and
    // freed (by the owner of its last job), so nothing of it is touched after the
    // lock. A worker that is not waiting finds the job before it waits again.
    if (m_Waiting)
        m_Wake.notify_one();
    return true;
}

void CloudJobScheduler::Drain()
{
    std::unique_lock<std::mutex> lock(m_Lock);
    // A job that waited here would wait for its own end, because m_Running stays set while it
    // runs.
    if (m_Thread.get_id() == std::this_thread::get_id())
        return;
    m_Idle.wait(lock, [this] { return !m_Created || (m_Jobs.empty() && !m_Running); });
}

// ---- Containers -------------------------------------------------------------

std::string ContainerFolderName(uint64_t id, const std::string& header)
{
    // Room enough: an id has at most 20 digits, followed by a dot, 8 hex digits and the
    // terminator.
    char name[48];
    std::snprintf(name, sizeof(name), "%" PRIu64 ".%08x", id, XXH32(header.data(), header.size(), kHeaderHashSeed));
    return name;
}

// Makes the container free and empty. The archive root and the owner are not touched, so the
// buffer can be claimed again.
void EventContainer::Reset()
{
    folderName.clear();
    marker.clear();
    sessionHeader.clear();
    list.header.clear();
    list.marker.clear();
    list.events.clear();
    list.flags.clear();
    list.flushCount = 0;
    busy = dirty = headerDirty = held = false;
    id = 0;
    seconds = 0;
    counter = 0;
    dispatchedPosition = 0;
}

void EventContainer::AssignId()
{
    // An id is given once and kept. Add calls this with the first event, so the id carries that
    // event's time even when the save comes much later.
    if (id != 0)
        return;
    const uint64_t ms = uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch()).count());
    counter = s_ContainerCounter.fetch_add(1);
    seconds = uint32_t(ms / 1000);
    // Second 1700000000 with counter 7 gives 170000000000007. Load divides by 100000 to get both
    // numbers back.
    id = (ms / 1000) * 100000 + counter;
}

bool EventContainer::Save()
{
    // The name is fixed at the first save, so later saves of a growing container rewrite the files
    // of the same folder.
    if (folderName.empty())
    {
        AssignId();
        folderName = ContainerFolderName(id, Header());
    }
    const std::string path = Path();
    // A folder left by an earlier save is fine. mkdir makes only the last level, so the folders
    // above must exist already.
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    bool headerWritten = !headerDirty;
    // Set by Claim and by a change of marker, so repeated saves of one container do not write the
    // header again.
    if (headerDirty)
    {
        headerWritten = WriteWhole(path + "/" + kHeaderFile, sessionHeader);
        if (!marker.empty())
            WriteWhole(path + "/" + kMarkerFile, marker);
    }
    // No file is needed for position 0, since Load starts from 0 when it finds none.
    if (dispatchedPosition != 0)
        WritePosition();
    // Load does not read this file; it counts the event lines itself.
    WriteWhole(path + "/" + kCountFile, std::to_string(list.events.size()));
    // The "e" text straight from the list: its header and marker lines, then the
    // events' lines as they stand, a flagged event's "(flags)" put before its line.
    static thread_local std::vector<iovec> s_Pieces;
    // Kept per thread and only cleared between saves, so that their memory is used again. The
    // pieces point into the prefixes and the list, and neither may change before the write.
    static thread_local std::string s_Prefixes;
    std::vector<iovec>& pieces = s_Pieces;
    std::string& prefixes = s_Prefixes;
    pieces.clear();
    prefixes.clear();
    // Every prefix written before any is pointed at, so that none moves.
    for (uint32_t flags : list.flags)
        if (flags != 0)
        {
            // The longest prefix, "(4294967295)", takes 12 characters and a terminator.
            char text[16];
            prefixes.append(text, size_t(std::snprintf(text, sizeof(text), "(%" PRIu32 ")", flags)));
        }
    if (!list.header.empty())
    {
        AddPiece(pieces, "(s)|");
        AddPiece(pieces, list.header);
        AddPiece(pieces, "\n");
    }
    if (!list.marker.empty())
    {
        AddPiece(pieces, "(g)|");
        AddPiece(pieces, list.marker);
        AddPiece(pieces, "\n");
    }
    // Unflagged events go out in runs, each a single piece. For events A, B, C with flags 0, 5, 0
    // the loop stops at B, adds the line of A and then "(5)", and the last call adds B and C. If
    // the first event is flagged, the run before it is empty and AddPiece drops it.
    size_t run = 0, prefix = 0;
    for (size_t i = 0; i < list.events.size(); ++i)
    {
        if (list.flags[i] == 0)
            continue;
        AddPiece(pieces, list.events.Lines(run, i));
        const size_t end = prefixes.find(')', prefix) + 1;
        AddPiece(pieces, std::string_view(prefixes).substr(prefix, end - prefix));
        prefix = end;
        run = i;
    }
    AddPiece(pieces, list.events.Lines(run, list.events.size()));
    const bool eventsWritten = WriteWhole(path + "/" + kEventsFile, pieces.data(), pieces.size());
    // A burst's lists are not kept beyond the next save's needs.
    if (prefixes.capacity() > (size_t(1) << 16) || pieces.capacity() > (size_t(1) << 16))
    {
        // Swapped with new ones because clear() would keep the capacity.
        std::string().swap(prefixes);
        std::vector<iovec>().swap(pieces);
    }
    if (headerWritten || eventsWritten)
    {
        dirty = false;
        headerDirty = false;
        return true;
    }
    return false;
}

// Rebuilds a container from its folder name and files. The buffer is only working space for
// reading the events. One readable file of events or header is enough for success; after a false
// result the container may be partly filled and should not be used.
bool EventContainer::Load(const std::string& name, char* buffer, size_t size)
{
    Reset();
    char* end = nullptr;
    errno = 0;
    const unsigned long long parsed = std::strtoull(name.c_str(), &end, 10);
    // The name becomes part of a path, so one with a slash is refused, as is one without a leading
    // number or with a number too large. Parsing stops at the dot before the hash.
    if (end == name.c_str() || errno != 0 || name.find('/') != std::string::npos || name == "." || name == "..")
        return false;
    id = parsed;
    seconds = uint32_t(id / 100000);
    counter = uint16_t(id % 100000);
    folderName = name;
    const std::string path = Path();

    bool eventsRead = false;
    if (FILE* file = std::fopen((path + "/" + kEventsFile).c_str(), "rb"))
    {
        std::string line;
        bool any = false;
        bool overlong = false;
        size_t got = 0;
        // Lines may cross the borders of the buffer: the start of a line waits in `line` and is
        // completed by the next read.
        while (buffer != nullptr && size != 0 && (got = std::fread(buffer, 1, size, file)) != 0)
        {
            any = true;
            size_t start = 0;
            for (size_t i = 0; i < got; ++i)
            {
                if (buffer[i] != '\n')
                    continue;
                // Once a line is overlong, all of it up to its line feed is dropped and reading
                // goes on with the next one.
                if (!overlong && line.size() + (i - start) <= kMaxLineBytes)
                {
                    line.append(buffer + start, i - start);
                    // Empty lines are skipped, and whatever follows once the limit of events is
                    // reached is left out.
                    if (!line.empty() && list.events.size() < kMaxLoadedEvents)
                    {
                        uint32_t flags = 0;
                        size_t textStart = 0;
                        // The two tags must be tested before the general case: ParseFlags refuses
                        // a letter in the brackets, and the line would then be taken for an event.
                        if (line.rfind("(s)|", 0) == 0)
                            list.header = line.substr(4);
                        else if (line.rfind("(g)|", 0) == 0)
                            list.marker = line.substr(4);
                        else if (ParseFlags(line, flags, textStart))
                        {
                            list.events.push_back(std::string_view(line).substr(textStart));
                            list.flags.push_back(flags);
                            list.flushCount += (flags & kEventFlush) != 0;
                        }
                        else
                        {
                            list.events.push_back(line);
                            list.flags.push_back(0);
                        }
                    }
                }
                line.clear();
                overlong = false;
                start = i + 1;
            }
            // The rest waits for its line feed.
            if (!overlong && line.size() + (got - start) <= kMaxLineBytes)
                line.append(buffer + start, got - start);
            else
            {
                // The part kept so far is dropped as well, and the flag carries over to the next
                // read. A last line without a line feed is never added, so a file cut short loses
                // just its unfinished event.
                overlong = true;
                line.clear();
            }
        }
        std::fclose(file);
        eventsRead = any;
    }
    std::string text;
    const bool headerRead = ReadWhole(path + "/" + kHeaderFile, text, kMaxLineBytes);
    if (headerRead)
        sessionHeader = text;
    if (ReadWhole(path + "/" + kMarkerFile, text, kMaxLineBytes))
        marker = text;
    if (ReadWhole(path + "/" + kPositionFile, text, 32))
    {
        const unsigned long position = std::strtoul(text.c_str(), nullptr, 10);
        // Fewer events may have been loaded than were saved, so the position is held to the size
        // of the list. A saved 12 with 10 events loaded becomes 10.
        dispatchedPosition = uint32_t(std::min<unsigned long>(position, list.events.size()));
    }
    if (!eventsRead && !headerRead)
        return false;
    dirty = false;
    headerDirty = false;
    return true;
}

// Writes the progress alone, without the events. A container that was never saved has no folder to
// write to, and the result is false.
bool EventContainer::WritePosition()
{
    return !folderName.empty() && WriteWhole(Path() + "/" + kPositionFile, std::to_string(dispatchedPosition));
}

bool EventContainer::MarkDelivered()
{
    // The file's existence is the mark, which is why it is empty and IsDelivered only asks for its
    // presence.
    return !folderName.empty() && WriteWhole(Path() + "/" + kDeliveredFile, std::string());
}

bool EventContainer::IsDelivered() const
{
    struct stat info;
    return !folderName.empty() && stat((Path() + "/" + kDeliveredFile).c_str(), &info) == 0;
}

// ---- The queue --------------------------------------------------------------

uint64_t DataProducer::Now() const
{
    return m_Clock != nullptr ? m_Clock() : UptimeSeconds();
}

bool DataProducer::Init(const std::string& archiveFolder, CloudJobScheduler* scheduler)
{
    if (m_State.load() != kNotInitialized)
        return false;
    for (EventContainer& buffer : m_Buffers)
    {
        buffer.Reset();
        buffer.archiveRoot = archiveFolder;
        buffer.owner = this;
    }
    m_Scheduler = scheduler;
    // 0 and 1 are the buffers; 2 means that none is in use and the next event must claim one.
    m_Current = 2;
    m_QueuedEvents = 0;
    m_ClosedContainers = 0;
    m_LostEvents = 0;
    m_QueuedEventNames.clear();
    // end() stands for "no last name". It has to be set again after clear(), which invalidates an
    // iterator to an element.
    m_LastEventName = m_QueuedEventNames.end();
    m_State = kInitialized;
    return true;
}

bool DataProducer::Start(const std::string& sessionHeader, uint32_t maxEvents, uint32_t maxSeconds)
{
    const int32_t state = m_State.load();
    if (state == kNotInitialized)
        return false;
    // A queue already running keeps its header and limits; the arguments are not used.
    if (state == kRunning)
        return true;
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_SessionHeader = sessionHeader;
        // Makes Add close or give back the container with the old header before it takes the next
        // event.
        m_NewSession = true;
    }
    m_MaxEvents = maxEvents;
    m_MaxSeconds = maxSeconds;
    m_TimerSeconds = 0;
    m_FlushRequested = false;
    m_State = kRunning;
    m_Scheduler->Schedule([this] { CloseCheck(); });
    return true;
}

void DataProducer::SetSessionHeader(const std::string& header)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    m_SessionHeader = header;
    m_NewSession = true;
}

void DataProducer::Pause()
{
    int32_t running = kRunning;
    // Only a running queue is paused, any other state stays. Enqueue still accepts events while
    // paused, but UpdateTimer no longer closes containers.
    m_State.compare_exchange_strong(running, kPaused);
}

void DataProducer::Stop()
{
    const int32_t state = m_State.load();
    if (state != kRunning && state != kPaused)
        return;
    // Set before the job is scheduled, because CloseCheck closes on seeing this state. Jobs
    // already scheduled to add events run before it.
    m_State = kInitialized;
    m_Scheduler->Schedule([this] { CloseCheck(); });
}

void DataProducer::Shutdown()
{
    // The exchange lets only the first of several calls schedule the closing job, and Init is
    // possible again afterwards.
    if (m_State.exchange(kNotInitialized) != kNotInitialized && m_Scheduler != nullptr)
        m_Scheduler->Schedule([this] { CloseCheck(); });
}

DataProducer::TextChunk* DataProducer::TextChunk::Make(size_t capacity)
{
    // The chunk and its text space are one allocation, so Release must call the destructor and
    // operator delete itself. The capacity counts the text bytes only.
    TextChunk* chunk = new (::operator new(sizeof(TextChunk) + capacity)) TextChunk;
    chunk->capacity = capacity;
    return chunk;
}

void DataProducer::TextChunk::Release(uint32_t count)
{
    // fetch_sub returns the count before it, so a result equal to `count` means these were the
    // last holds. The ordering makes the other threads' use of the chunk finish before it is
    // freed.
    if (holds.fetch_sub(count, std::memory_order_acq_rel) == count)
    {
        this->~TextChunk();
        ::operator delete(this);
    }
}

// The chunk the calling thread writes its events' texts into, whatever the queue.
struct DataProducer::ThreadChunk
{
    TextChunk* chunk = nullptr;
    // Runs when the thread ends. Events still queued have holds of their own, so their texts
    // outlive the thread.
    ~ThreadChunk()
    {
        if (chunk != nullptr)
            chunk->Release();
    }
};

namespace
{
constexpr size_t kChunkBytes = 64 * 1024;
}

DataProducer::~DataProducer()
{
    // Frees the texts of events never added. No lock is taken, so no job or Enqueue of this queue
    // may still be running.
    ReleaseChunks(m_Incoming);
    ReleaseChunks(m_Adding);
}

void DataProducer::ReleaseChunks(Batch& batch)
{
    size_t run = 0;
    // Neighbours in the same chunk are released in one step. For chunks A, A, B it releases A by 2
    // at the second entry and B by 1 at the last. A chunk that turns up again later is simply
    // released again for those events.
    for (size_t i = 0; i < batch.size(); ++i)
        if (i + 1 == batch.size() || batch[i + 1].chunk != batch[run].chunk)
        {
            batch[run].chunk->Release(uint32_t(i + 1 - run));
            run = i + 1;
        }
    batch.clear();
}

bool DataProducer::Enqueue(DispatchEventData* event)
{
    if (event == nullptr || m_Scheduler == nullptr)
        return false;
    const int32_t state = m_State.load();
    // An event with this flag is taken in any state, as long as Init has set the scheduler.
    if (state != kRunning && state != kPaused && (event->flags & kEventAcceptedWhileStopped) == 0)
        return false;
    const size_t size = event->type.size() + event->json.size() + event->url.size();
    // The lengths are stored in 32 bits and would be cut short above that.
    if (event->type.size() > UINT32_MAX || event->json.size() > UINT32_MAX || event->url.size() > UINT32_MAX)
        return false;
    event->owner = this;
    // The texts are copied into this thread's chunk outside the lock: the lock only
    // orders the events and hands them over.
    static thread_local ThreadChunk t_Chunk;
    // `used` never passes the capacity, so the subtraction cannot wrap. The chunk belongs to the
    // thread and is shared by all queues it writes to.
    if (t_Chunk.chunk == nullptr || t_Chunk.chunk->capacity - t_Chunk.chunk->used < size)
    {
        if (t_Chunk.chunk != nullptr)
            t_Chunk.chunk->Release();
        // A larger event gets a chunk of exactly its size. The old chunk lives on until its queued
        // events are released.
        t_Chunk.chunk = TextChunk::Make(std::max(kChunkBytes, size));
    }
    TextChunk* chunk = t_Chunk.chunk;
    char* texts = chunk->Texts() + chunk->used;
    // The three texts lie end to end and are found again by their lengths. At offset 100 with
    // lengths 4, 10 and 6 they start at 100, 104 and 114.
    std::memcpy(texts, event->type.data(), event->type.size());
    std::memcpy(texts + event->type.size(), event->json.data(), event->json.size());
    std::memcpy(texts + event->type.size() + event->json.size(), event->url.data(), event->url.size());
    const QueuedEvent queued {chunk, chunk->used, uint32_t(event->type.size()), uint32_t(event->json.size()),
        uint32_t(event->url.size()), event->flags, event->formatMarker};
    chunk->used += size;
    // Must come before the push: once queued, the event may be added and released by the job
    // thread at any moment. The thread's own hold keeps the chunk alive until then, so relaxed
    // order is enough.
    chunk->holds.fetch_add(1, std::memory_order_relaxed);
    bool first = false;
    {
        std::lock_guard<std::mutex> lock(m_IncomingLock);
        // A batch that is not empty already has its job on the way, and that job takes everything
        // queued by then, so only the first event schedules one.
        first = m_Incoming.empty();
        m_Incoming.push_back(queued);
    }
    if (first && !m_Scheduler->Schedule([this] { AddIncoming(); }))
    {
        // Shut down meanwhile: nothing will add what is queued.
        std::lock_guard<std::mutex> lock(m_IncomingLock);
        ReleaseChunks(m_Incoming);
        return false;
    }
    return true;
}

void DataProducer::AddIncoming()
{
    // The list swapped into m_Incoming below has to be empty, or its old events would be added a
    // second time.
    ReleaseChunks(m_Adding);
    {
        std::lock_guard<std::mutex> lock(m_IncomingLock);
        // Enqueue is held up only for the swap, and the two lists keep trading their memory.
        std::swap(m_Adding, m_Incoming);
    }
    for (const QueuedEvent& queued : m_Adding)
    {
        const char* texts = queued.chunk->Texts() + queued.texts;
        // The views point into the chunk, so the holds are released only after the whole loop.
        Add(QueuedView {std::string_view(texts, queued.typeLength), std::string_view(texts + queued.typeLength, queued.jsonLength),
            std::string_view(texts + queued.typeLength + queued.jsonLength, queued.urlLength), queued.flags, queued.formatMarker});
    }
    ReleaseChunks(m_Adding);
    // A burst's list is not kept beyond the next batches' needs.
    if (m_Adding.capacity() > (size_t(1) << 16))
        Batch().swap(m_Adding);
}

void DataProducer::CloseCurrent()
{
    // Done as a job because the current container is worked on by the job thread.
    if (m_Scheduler != nullptr)
        m_Scheduler->Schedule([this] { Close(); });
}

void DataProducer::UpdateTimer()
{
    const uint32_t armed = m_TimerSeconds.load();
    // 0 means not armed. Armed with 30 at second 100, the timer is due from second 130.
    if (armed == 0 || m_State.load() != kRunning || Now() - m_TimerStart.load() < armed)
        return;
    uint32_t expected = armed;
    // Fails if a Close has disarmed the timer meanwhile or another call was faster, so one expiry
    // schedules one job.
    if (!m_TimerSeconds.compare_exchange_strong(expected, 0))
        return;
    m_FlushRequested = true;
    m_Scheduler->Schedule([this] { CloseCheck(); });
}

bool DataProducer::Claim()
{
    std::lock_guard<std::mutex> lock(m_Lock);
    for (int i = 0; i < 2; ++i)
    {
        EventContainer& buffer = m_Buffers[i];
        if (buffer.busy)
            continue;
        buffer.busy = true;
        // The header is read under the lock because SetSessionHeader may replace it from another
        // thread. A fresh container has the newest header, so the new-session mark is cleared with
        // it.
        buffer.sessionHeader = m_SessionHeader;
        buffer.list.header = m_SessionHeader;
        buffer.headerDirty = true;
        m_NewSession = false;
        m_Current = i;
        return true;
    }
    m_Current = 2;
    return false;
}

void DataProducer::Add(const QueuedView& event)
{
    // A pass that closes the container or gives it back starts over, and the next one claims again
    // with the current header.
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        if (m_Current == 2 && !Claim())
        {
            // Both containers are still with the dispatcher: counted, and said once a run.
            if (m_LostEvents.fetch_add(1) == 0)
                WarningString("Analytics: an event was lost: both event containers are still being sent.");
            return;
        }
        EventContainer& container = m_Buffers[m_Current];
        std::string eventMarker;
        if (event.formatMarker == kFormatRaw)
            eventMarker = "3|" + std::string(event.url);
        else if (event.formatMarker == kFormatLine)
            eventMarker = "2";
        if (!eventMarker.empty() || !container.marker.empty())
        {
            // One container has one marker, so an event with a different one closes it. A raw
            // event also closes a container with an equal marker, which leaves each raw event
            // alone in its own.
            if (!container.list.events.empty() && (event.formatMarker == kFormatRaw || eventMarker != container.marker))
            {
                Close();
                continue;
            }
            if (container.list.events.empty() && container.marker != eventMarker)
            {
                container.marker = eventMarker;
                container.list.marker = eventMarker;
                container.headerDirty = true;
            }
        }
        if (m_NewSession.load(std::memory_order_acquire))
        {
            if (container.list.events.empty())
            {
                // An empty container takes the new header at once.
                m_Buffers[m_Current].busy = false;
                m_Current = 2;
            }
            else
                Close();
            continue;
        }
        ++m_QueuedEvents;
        // Remembers the last name, so a run of events of one type needs a single lookup.
        if (m_LastEventName == m_QueuedEventNames.end() || m_LastEventName->first != event.type)
            m_LastEventName = m_QueuedEventNames.try_emplace(std::string(event.type), 0).first;
        ++m_LastEventName->second;
        container.list.events.push_back(event.json);
        container.list.flags.push_back(event.flags);
        container.list.flushCount += (event.flags & kEventFlush) != 0;
        container.AssignId();
        container.dirty = true;
        // Close saves the container, so the persist step below is not needed here. A limit of 0 or
        // 1 closes after each event.
        if (container.list.events.size() >= m_MaxEvents || (event.flags & kEventFlush) != 0)
        {
            Close();
            return;
        }
        if ((event.flags & kEventPersist) != 0)
        {
            // Written at once instead of at the close, each time with all events so far. The
            // listener hears of it only when this is the container's first event.
            container.Save();
            if (container.list.events.size() == 1 && m_Listener != nullptr)
                m_Listener->OnContainerStarted(container);
        }
        if (m_TimerSeconds.load() == 0)
        {
            // Armed by the first event and not moved by later ones, so the limit counts from the
            // oldest. The start is set before the seconds because UpdateTimer reads the seconds
            // first. A limit of 0 leaves the timer off.
            m_TimerStart = Now();
            m_TimerSeconds = m_MaxSeconds.load();
            m_FlushRequested = false;
        }
        return;
    }
}

void DataProducer::Close()
{
    m_TimerSeconds = 0;
    m_FlushRequested = false;
    if (m_Current == 2)
        return;
    EventContainer& container = m_Buffers[m_Current];
    ++m_ClosedContainers;
    // Nothing is written again when a persistent event has just saved the same content.
    if (container.dirty || container.headerDirty)
        container.Save();
    if (m_Listener != nullptr)
        m_Listener->OnContainerClosed(container);
    // A held container keeps its content and stays busy, so Claim passes over it until that mark
    // is cleared. Otherwise it is emptied and free at once.
    if (!container.held)
    {
        const std::string root = container.archiveRoot;
        container.Reset();
        container.archiveRoot = root;
        container.owner = this;
    }
    m_Current = 2;
}

void DataProducer::CloseCheck()
{
    const int32_t state = m_State.load();
    // Looks at the state when the job runs, not when it was scheduled. A Close in between clears
    // the flush request, so a container begun later is not cut short by it.
    if ((state != kRunning && state != kPaused) || m_FlushRequested.load())
        Close();
}

void DataProducer::WriteStatistics(AnalyticsJSONValue& object, AnalyticsJSON& writer) const
{
    auto& a = writer.GetAllocator();
    object.AddMember("archived_recent_containers", m_ClosedContainers, a);
    object.AddMember("queued_events", m_QueuedEvents, a);
    AnalyticsJSONValue names(rapidjson::kObjectType);
    // Passing the allocator makes rapidjson copy each name, so the document does not depend on the
    // map. The map is read without a lock, so Add must not run at the same time.
    for (const auto& [name, count] : m_QueuedEventNames)
        names.AddMember(AnalyticsJSONValue(name.data(), rapidjson::SizeType(name.size()), a), AnalyticsJSONValue(uint64_t(count)), a);
    object.AddMember("queued_event_names", names, a);
    object.AddMember("lost_events", m_LostEvents.load(), a);
}
}

/*
 * Sends archived event containers as data blocks, one request at a time, through a step machine
 * run by the job scheduler. Init has to succeed before Start, which schedules the first Step. Step
 * has a block built from containers and posted; OnDownloadFinished records the outcome and
 * schedules the next Step, which removes the containers, moves them aside or waits for a retry.
 * UpdateWait has to be called regularly, as it is what ends a wait. Containers come first from one
 * listing of the archive and then from those closed during the run.
 */
#include "Modules/SedgeAnalytics/DataDispatcher.h"

#include <strings.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace SedgeEngine::Analytics
{
namespace fs = std::filesystem;

namespace
{
constexpr uint32_t kDefaultRetrySeconds = 60;
// How long Stop lets a transfer run before each abort.
constexpr int kStopAbortMilliseconds = 2000;

uint64_t SteadyMilliseconds()
{
    return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
}

// Reads the number before the first dot: 1234.ab gives 1234. A name that does not start with a
// number followed directly by a dot gives 0.
uint64_t ContainerId(const std::string& name)
{
    char* end = nullptr;
    const unsigned long long id = std::strtoull(name.c_str(), &end, 10);
    return end != name.c_str() && *end == '.' ? id : 0;
}

// The part after the last dot names the session; a name without a dot gives an empty hash.
std::string SessionHash(const std::string& name)
{
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}
}

// Header names match without regard to case. A repeated name replaces the value but keeps the
// spelling and place of the first. Sizes are compared as well because strcasecmp stops at a zero
// byte.
void WebRequestRestHeaderMap::Set(const std::string& name, const std::string& value)
{
    for (auto& pair : m_Pairs)
        if (pair.first.size() == name.size() && strcasecmp(pair.first.c_str(), name.c_str()) == 0)
        {
            pair.second = value;
            return;
        }
    m_Pairs.emplace_back(name, value);
}

// The pointer leads into the map, so use it before the next Set.
const std::string* WebRequestRestHeaderMap::Find(const std::string& name) const
{
    for (const auto& pair : m_Pairs)
        if (pair.first.size() == name.size() && strcasecmp(pair.first.c_str(), name.c_str()) == 0)
            return &pair.second;
    return nullptr;
}

// Decides what becomes of the containers. A 2xx answer counts as delivered only if the transfer
// also completed. A 4xx answer is final, except 408 and 429. Everything else is retried, including
// 5xx, redirects and code 0.
ResponseOutcome ClassifyResponse(bool transferFailed, uint32_t code)
{
    if (code >= 200 && code <= 299)
        return transferFailed ? kResponseRetry : kResponseDelivered;
    if (code >= 400 && code <= 499 && code != 408 && code != 429)
        return kResponseRefused;
    return kResponseRetry;
}

// Returns the wait at the position and moves on, staying at the last entry. The schedule 10, 0,
// 300 gives 10, 60, 300, 300 and so on, as a zero entry stands for the default.
uint32_t NextRetryWait(const std::vector<uint32_t>& schedule, size_t& position)
{
    if (schedule.empty())
        return kDefaultRetrySeconds;
    // A position left over from a longer schedule is brought back to the last entry.
    if (position >= schedule.size())
        position = schedule.size() - 1;
    const uint32_t wait = schedule[position] != 0 ? schedule[position] : kDefaultRetrySeconds;
    if (position + 1 < schedule.size())
        ++position;
    return wait;
}

// The id is the creation time in seconds followed by five more digits: 170000000012345 gives
// 1700000000.
uint64_t ContainerSeconds(const std::string& name)
{
    return ContainerId(name) / 100000;
}

// An expiry of 0 turns expiry off, and a name without a usable time does not expire. A time in the
// future does not either, which also keeps the unsigned subtraction from wrapping. Created at 1000
// with an expiry of 600, a container expires from 1600 on.
bool IsContainerExpired(const std::string& name, uint64_t nowSeconds, uint32_t expirySeconds)
{
    const uint64_t created = ContainerSeconds(name);
    return expirySeconds != 0 && created >= 1 && created <= nowSeconds && nowSeconds - created >= expirySeconds;
}

// Lists the folder by ascending id, oldest first. A folder that cannot be read gives an empty
// list, and an error on the way ends the walk with what was found so far.
std::vector<std::string> ListArchive(const std::string& folder)
{
    std::vector<std::pair<uint64_t, std::string>> found;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
    {
        const std::string name = it->path().filename().string();
        found.emplace_back(ContainerId(name), name);
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> names;
    // Entries with the same id are neighbours after the sort, and the first by name is the one
    // listed.
    for (size_t i = 0; i < found.size(); ++i)
        if (i == 0 || found[i].first != found[i - 1].first)
            names.push_back(found[i].second);
    return names;
}

// Seconds for measuring waits. The fallback is the steady clock, so setting the system time does
// not stretch or shorten a wait.
uint64_t DataDispatcher::Uptime() const
{
    return m_Uptime != nullptr ? m_Uptime() : SteadyMilliseconds() / 1000;
}

// Seconds of calendar time, needed for expiry because the container names carry such times.
uint64_t DataDispatcher::Wall() const
{
    return m_Wall != nullptr ? m_Wall()
                             : uint64_t(std::chrono::duration_cast<std::chrono::seconds>(
                                   std::chrono::system_clock::now().time_since_epoch()).count());
}

// Accepted only while stopped, and resets the state of an earlier run. The buffer, scheduler and
// client are kept as pointers and have to outlive the dispatcher's use of them.
bool DataDispatcher::Init(const std::string& archiveFolder, char* buffer, size_t bufferSize, CloudJobScheduler* scheduler, RestClient* client)
{
    if (m_RunState.load() != kStopped || client == nullptr || scheduler == nullptr)
        return false;
    m_Archive = archiveFolder;
    // The default lies beside the archive folder, so ListArchive does not see refused containers;
    // a folder already set is kept.
    if (m_RefusedFolder.empty())
        m_RefusedFolder = (fs::path(archiveFolder).parent_path() / "RefusedEvents").string();
    m_Buffer = buffer;
    m_BufferSize = bufferSize;
    m_Scheduler = scheduler;
    m_Client = client;
    m_Downloader.SetListener(this);
    m_Client->SetDownloader(&m_Downloader);
    m_Loading.Reset();
    m_Loading.archiveRoot = archiveFolder;
    m_Block = Block();
    m_Archived.clear();
    m_Cursor = 0;
    m_Pending.clear();
    m_Taken.clear();
    m_ScanState = 0;
    m_StepState = kStepIdle;
    m_Result = 0;
    m_EverScanned = false;
    m_IdleTold = false;
    m_WaitSeconds = 0;
    m_RetryPosition = 0;
    m_Continuous = 0;
    m_ExpiredPending = 0;
    {
        std::lock_guard<std::mutex> lock(m_StatsLock);
        m_Counters.clear();
        m_Responses.clear();
        m_MinResponseMs.clear();
        m_MaxResponseMs.clear();
        m_LastResponse = 0;
    }
    // Set last, since Start takes any state other than kStopped as ready.
    m_RunState = kReady;
    return true;
}

// Returns false before Init. While running it returns true but takes over neither the new config
// nor the headers. The config is kept as a pointer and has to stay alive.
bool DataDispatcher::Start(const DispatcherConfig* config, const HeaderList& extraHeaders)
{
    const int32_t state = m_RunState.load();
    if (state == kStopped)
        return false;
    if (state == kRunning)
        return true;
    m_Config = config;
    m_ExtraHeaders = extraHeaders;
    m_RunState = kRunning;
    Schedule();
    return true;
}

// Goes back to ready without ending the step machine: a pending wait is cut short and its block
// sent at once, and blocks go on being sent. The next failed result is kept until Start schedules
// a Step again.
bool DataDispatcher::Finish()
{
    int32_t running = kRunning;
    // The compare and exchange keeps a Stop on another thread from being overwritten with kReady.
    if (!m_RunState.compare_exchange_strong(running, kReady))
        return false;
    Schedule();
    return true;
}

// Blocks until a Step has reached kStepStopped, so it must not be called from within a step.
// Returns false if the machine had already stopped.
bool DataDispatcher::Stop()
{
    if (m_RunState.exchange(kStopped) == kStopped && m_StepState.load() == kStepStopped)
        return false;
    Schedule();
    uint64_t lastAbort = SteadyMilliseconds();
    int aborts = 0;
    while (m_StepState.load() != kStepStopped)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (SteadyMilliseconds() - lastAbort > uint64_t(kStopAbortMilliseconds))
        {
            lastAbort = SteadyMilliseconds();
            if (m_StepState.load() == kStepInFlight)
            {
                m_Client->Abort();
                // A transfer that ignores two aborts is taken as failed.
                if (++aborts >= 2)
                    m_Result = kResponseRetry + 1;
            }
            // A job queue that no longer runs steps cannot stop the machine.
            if (!m_Scheduler->IsCreated())
                m_StepState = kStepStopped;
            else
                Schedule();
        }
    }
    return true;
}

void DataDispatcher::Schedule()
{
    // If the queue takes no more jobs no Step will follow, so the state is set here and Stop does
    // not wait for one.
    if (!m_Scheduler->Schedule([this] { Step(); }))
        m_StepState = kStepStopped;
}

// Polled from outside. The wait is cleared before scheduling, because Step returns at once while a
// wait is still set.
void DataDispatcher::UpdateWait()
{
    const uint32_t wait = m_WaitSeconds.load();
    if (wait != 0 && m_RunState.load() == kRunning && Uptime() - m_WaitStart.load() >= wait)
    {
        m_WaitSeconds = 0;
        Schedule();
    }
}

void DataDispatcher::RestartRetryWait()
{
    // The position belongs to the job thread.
    m_Scheduler->Schedule([this] {
        m_RetryPosition = 0;
        if (m_WaitSeconds.load() != 0 && m_Config != nullptr)
        {
            // A copy of the position is advanced here, so m_RetryPosition stays 0 and the next
            // failure uses the first wait again.
            size_t first = 0;
            StartWait(NextRetryWait(m_Config->retrySchedule, first));
        }
    });
}

// Remembers the folder being written, so that NextName does not hand out a container that is still
// growing.
void DataDispatcher::OnContainerStarted(EventContainer& container)
{
    std::lock_guard<std::mutex> lock(m_PendingLock);
    m_Filling = container.folderName;
}

// The listener is called before any lock is taken. The container is queued before the step state
// is looked at, so a Step scheduled below finds it.
void DataDispatcher::OnContainerClosed(EventContainer& container)
{
    if (m_Listener != nullptr)
        m_Listener->OnContainerReady(container.Header(), container.list.events, container.list.flags);
    {
        std::lock_guard<std::mutex> lock(m_PendingLock);
        m_Filling.clear();
        if (!container.folderName.empty())
            m_Pending.push_back(container.folderName);
    }
    {
        std::lock_guard<std::mutex> lock(m_StatsLock);
        ++m_Counters["received_recent_containers"];
    }
    const int32_t step = m_StepState.load();
    // In the other states the machine is busy or waiting and gets to the queue by itself.
    if (step == kStepIdle || step == kStepNothing)
    {
        if (m_RunState.load() != kStopped)
            m_StepState = kStepIdle;
        Schedule();
    }
}

// Only records the outcome and schedules; the containers are dealt with in Step.
void DataDispatcher::OnDownloadFinished(RestDownloader* downloader)
{
    const uint32_t code = m_Client->GetResponseCode();
    const uint64_t elapsed = SteadyMilliseconds() - m_RequestStartMs;
    const ResponseOutcome outcome = ClassifyResponse(downloader->IsFailed(), code);
    {
        std::lock_guard<std::mutex> lock(m_StatsLock);
        m_LastResponse = code;
        ++m_Responses[code];
        auto shortest = m_MinResponseMs.find(code);
        // A time of 0 milliseconds is not taken as a minimum.
        if (elapsed != 0 && (shortest == m_MinResponseMs.end() || elapsed < shortest->second))
            m_MinResponseMs[code] = elapsed;
        m_MaxResponseMs[code] = std::max(m_MaxResponseMs[code], elapsed);
    }
    if (m_Listener != nullptr)
        m_Listener->OnDataBlockResponse(m_Block.body, m_Block.url, m_Block.sendCount, code);
    // Stored as outcome plus one, so that 0 can mean no result yet. It has to be set before the
    // Step that reads it is scheduled.
    m_Result = int32_t(outcome) + 1;
    Schedule();
}

// One move of the machine, run as a job. An in-flight block is settled once its result is in, an
// idle machine tries to build a block, and a waiting one sends again when its wait is over. Extra
// calls do no harm: without a result an in-flight step stays as it is.
void DataDispatcher::Step()
{
    const int32_t run = m_RunState.load();
    int32_t step = m_StepState.load();
    if (step == kStepInFlight)
    {
        // The exchange takes the result out, so one answer is handled once even when several steps
        // are queued.
        const int32_t result = m_Result.exchange(0);
        if (result == kResponseRetry + 1)
        {
            if (run == kStopped)
                step = kStepNothing;
            else if (run == kRunning)
            {
                StartWait(NextRetryWait(m_Config->retrySchedule, m_RetryPosition));
                step = kStepWaiting;
            }
            else
                m_Result = result; // finishing: kept for the next start
        }
        else if (result == kResponseDelivered + 1 || result == kResponseRefused + 1)
        {
            if (result == kResponseRefused + 1)
            {
                std::lock_guard<std::mutex> lock(m_StatsLock);
                m_Counters["refused_containers"] += m_Block.completed.size();
                m_Counters["refused_events"] += m_Block.eventCount;
            }
            else
                AccountDelivery();
            // A container sent in part keeps its place on disk, so a later run goes on behind the
            // events already answered. This holds for refused events too.
            if (m_Block.hasCurrent && !m_Loading.folderName.empty())
                m_Loading.WritePosition();
            m_WaitSeconds = 0;
            m_RetryPosition = 0;
            for (const std::string& name : m_Block.completed)
                result == kResponseDelivered + 1 ? Remove(name) : MoveAside(name);
            m_Block.completed.clear();
            // After Stop, more blocks are built only when the archive listing is used up
            // (m_ScanState 2). What remains then are containers closed during this run; an
            // unfinished backlog stays in the archive. BuildAndSend sets m_StepState itself, which
            // is why it is read back here.
            step = run != kStopped || m_ScanState == 2 ? (BuildAndSend(0) ? m_StepState.load() : kStepNothing) : kStepNothing;
        }
    }
    else if (step == kStepIdle)
        step = BuildAndSend(0) ? m_StepState.load() : kStepNothing;
    else if (step == kStepWaiting)
    {
        // Still waiting: UpdateWait clears the seconds when the time is up. When not running, the
        // wait is ignored.
        if (run == kRunning && m_WaitSeconds.load() != 0)
            return;
        if (run != kStopped || m_ScanState == 2)
        {
            m_WaitSeconds = 0;
            ExpireOrResend();
            step = m_StepState.load();
        }
        else
            step = kStepNothing;
    }
    m_StepState = step;
    if (run == kStopped && (step == kStepIdle || step == kStepNothing || step == kStepWaiting))
    {
        // The listener is told once per Init, and only if the archive was listed at all.
        if (m_EverScanned && !m_IdleTold)
        {
            m_IdleTold = true;
            if (m_Listener != nullptr && m_Listener->OnDispatcherIdle() && step != kStepNothing)
                return;
        }
        m_Client->Abort();
        // Comes after the abort because Stop returns as soon as it sees this state.
        m_StepState = kStepStopped;
    }
}

// Returns true when a block was sent or is held back by the pause, with m_StepState set to match.
// Returns false when there was nothing to send. The argument is the number of containers that have
// already expired with the previous block.
bool DataDispatcher::BuildAndSend(uint32_t expired)
{
    if (m_Config == nullptr)
    {
        m_StepState = kStepIdle;
        return false;
    }
    uint32_t bad = 0;
    Fill(expired, bad);
    {
        std::lock_guard<std::mutex> lock(m_StatsLock);
        m_Counters["expired_containers"] += expired;
        m_Counters["bad_containers"] += bad;
        m_Counters["bad_events"] += m_Block.skipped;
    }
    // Collected until the next request, which reports the number.
    m_ExpiredPending += expired;
    if (m_Block.eventCount == 0)
    {
        m_Continuous = 0;
        // Containers that held nothing but bad events are done with.
        for (const std::string& name : m_Block.completed)
            Remove(name);
        m_Block.completed.clear();
        m_StepState = kStepIdle;
        return false;
    }
    // The raw body is the event itself; the other two formats wrap the packed events together with
    // the header of the first container.
    if (m_Block.format == kFormatRaw)
        m_Block.body = m_Block.packed;
    else if (m_Block.format == kFormatLegacy)
        BuildLegacyDataBlock(m_Config->headerName, m_Block.header, m_Config->eventsName, m_Block.packed, m_Block.body);
    else
        BuildLineDataBlock(m_Config->commonName, m_Block.header, m_Block.packed, m_Block.body);
    {
        std::lock_guard<std::mutex> lock(m_StatsLock);
        // Counted when the block is built, so sending it again does not add to it.
        m_Counters["events"] += m_Block.eventCount;
    }
    ++m_Continuous;
    // Pauses after too many blocks in a row. With a maximum of 3 the fourth block is built but
    // held, counted as the first of the next series and sent after the pause. Either setting at 0
    // turns this off, and so does stopping.
    if (m_RunState.load() != kStopped && m_Config->maxContinuousRequests != 0 && m_Config->continuousPauseSeconds != 0 &&
        m_Continuous > m_Config->maxContinuousRequests)
    {
        {
            std::lock_guard<std::mutex> lock(m_StatsLock);
            ++m_Counters["continuous_limit_reached"];
        }
        m_Continuous = 1;
        StartWait(m_Config->continuousPauseSeconds);
        m_StepState = kStepWaiting;
        return true;
    }
    Send();
    return true;
}

// Gathers events into one block until an event or byte limit is reached, the containers run out,
// or the next one has another session or marker. With a maximum of 100, containers of 60 and 70
// events give 60 and then 40, and the next block starts at event 40 of the second.
void DataDispatcher::Fill(uint32_t& expired, uint32_t& bad)
{
    m_Block = Block();
    // At least one event has to be allowed, or no block would ever make progress.
    const uint32_t maxEvents = std::max<uint32_t>(1, m_Config->maxEvents);
    const uint64_t byteLimit = uint64_t(m_Config->maxKilobytes) * 1024;
    uint64_t bytes = 0;
    bool first = true;
    for (;;)
    {
        if (m_Block.eventCount >= maxEvents || m_Block.format == kFormatRaw || (byteLimit != 0 && bytes >= byteLimit))
            break;
        // m_Loading outlives the call: a container used in part, or one that did not match this
        // block, is where the next one starts.
        if (m_Loading.folderName.empty() && !NextContainer(expired, bad))
            break;
        EventContainer& container = m_Loading;
        const std::string hash = SessionHash(container.folderName);
        // Counts changes of session from one container to the next.
        if (hash != m_LastSeenHash)
        {
            m_LastSeenHash = hash;
            std::lock_guard<std::mutex> lock(m_StatsLock);
            ++m_Counters["sessions"];
        }
        if (!first && hash != m_Block.sessionHash)
            break;
        if (!first && container.Marker() != m_Block.marker)
            break;
        // The first container sets the block's session, marker, header, format and url; later ones
        // only add events.
        if (first)
        {
            m_Block.sessionHash = hash;
            m_Block.marker = container.Marker();
            m_Block.header = container.Header();
            const std::string& marker = m_Block.marker;
            // A marker holds a format number and may name a url after a bar: 2|u gives format 2
            // and url u. An empty marker, a number above 3, or 0, which is also what text without
            // a number gives, falls back to the configured format.
            const uint32_t leading = marker.empty() ? 0xffffffffu : uint32_t(std::strtoul(marker.c_str(), nullptr, 10));
            m_Block.format = leading <= 3 && !marker.empty() ? leading : m_Config->format;
            if (m_Block.format == 0)
                m_Block.format = m_Config->format;
            const size_t bar = marker.find('|');
            if (bar != std::string::npos && bar + 1 < marker.size())
                m_Block.url = marker.substr(bar + 1);
        }
        // A position beyond the end counts as nothing left instead of wrapping around.
        const size_t left = container.list.events.size() - std::min<size_t>(container.dispatchedPosition, container.list.events.size());
        const size_t count = std::min<size_t>(maxEvents - m_Block.eventCount, left);
        PackResult packed;
        if (m_Block.format == kFormatRaw)
        {
            // A raw block carries a single event, and the loop check ends the block after it.
            if (count != 0)
            {
                m_Block.packed = std::string(container.list.events[container.dispatchedPosition]);
                packed.appended = 1;
            }
        }
        else
            packed = AppendEventsToDataBlock(container.list.events, container.dispatchedPosition, count, m_Block.format,
                byteLimit == 0 ? 0 : byteLimit - std::min(bytes, byteLimit), m_Block.eventCount != 0, m_Block.packed);
        bytes += packed.bytesAdded;
        m_Block.eventCount += packed.appended;
        m_Block.skipped += packed.skipped;
        m_Block.lastName = container.folderName;
        first = false;
        // Skipped bad events are passed over as well, so they do not come up again in the next
        // block.
        const uint32_t consumed = packed.appended + packed.skipped;
        if (container.dispatchedPosition + consumed < container.list.events.size())
        {
            container.dispatchedPosition += consumed;
            m_Block.hasCurrent = true;
            break; // the next event does not fit, or a limit was reached
        }
        m_Block.completed.push_back(container.folderName);
        m_Block.hasCurrent = false;
        m_Loading.Reset();
        m_Loading.archiveRoot = m_Archive;
    }
    if (m_Block.url.empty())
        m_Block.url = m_Block.format == kFormatLegacy ? m_Config->eventsUrl : m_Config->newEventsUrl;
}

// Loads the next container that can be sent into m_Loading, dropping expired, unreadable and
// already delivered ones on the way. Returns false with m_Loading empty when no name is left.
bool DataDispatcher::NextContainer(uint32_t& expired, uint32_t& bad)
{
    std::string name;
    while (NextName(name))
    {
        // The name is taken before loading, so a container that fails to load is not offered
        // again.
        AdvanceName();
        m_Loading.Reset();
        m_Loading.archiveRoot = m_Archive;
        bool drop = false;
        // Checked before Load, so an expired container is not read at all.
        if (IsContainerExpired(name, Wall(), m_Config->expirySeconds))
        {
            ++expired;
            drop = true;
        }
        else if (m_Loading.Load(name, m_Buffer, m_BufferSize))
        {
            // Remove marks a container before deleting it, so one whose deletion was not completed
            // is recognised here and not sent twice.
            if (!m_Loading.IsDelivered())
                return true;
            std::lock_guard<std::mutex> lock(m_StatsLock);
            ++m_Counters["dropped_containers"];
            drop = true;
        }
        else
        {
            ++bad;
            drop = true;
        }
        if (drop)
        {
            m_Loading.Reset();
            m_Loading.archiveRoot = m_Archive;
            Remove(name);
        }
    }
    m_Loading.Reset();
    m_Loading.archiveRoot = m_Archive;
    return false;
}

// Looks up the next name without taking it; AdvanceName does that. m_ScanState is 0 before the
// archive is listed, 1 while the listing is walked and 2 when it is used up and only newly closed
// containers follow.
bool DataDispatcher::NextName(std::string& name)
{
    std::lock_guard<std::mutex> lock(m_PendingLock);
    if (m_ScanState == 0)
    {
        m_ScanState = 1;
        m_EverScanned = true;
        m_Archived = ListArchive(m_Archive);
        m_Cursor = 0;
        // The statistics lock is taken inside the pending lock, as in AdvanceName. Taking them the
        // other way round elsewhere could deadlock.
        std::lock_guard<std::mutex> stats(m_StatsLock);
        m_Counters["found_past_containers"] = m_Archived.size();
    }
    while (m_ScanState == 1)
    {
        // Reaching the container now being filled ends the listing; it arrives through m_Pending
        // once it is closed.
        if (m_Cursor >= m_Archived.size() || m_Archived[m_Cursor] == m_Filling)
        {
            m_Archived.clear();
            m_ScanState = 2;
            break;
        }
        if (m_Taken.count(m_Archived[m_Cursor]) == 0)
        {
            name = m_Archived[m_Cursor];
            return true;
        }
        ++m_Cursor;
    }
    // A container closed before the listing is in both lists: it is taken once.
    while (!m_Pending.empty() && m_Taken.count(m_Pending.front()) != 0)
        m_Pending.erase(m_Pending.begin());
    if (m_Pending.empty())
        return false;
    name = m_Pending.front();
    return true;
}

// Takes the name that NextName has just returned, from the same list, and remembers it in m_Taken.
// Both run in the same step, so the scan state still fits.
void DataDispatcher::AdvanceName()
{
    std::lock_guard<std::mutex> lock(m_PendingLock);
    if (m_ScanState == 1 && m_Cursor < m_Archived.size())
        m_Taken.insert(m_Archived[m_Cursor++]);
    else if (!m_Pending.empty())
    {
        m_Taken.insert(m_Pending.front());
        m_Pending.erase(m_Pending.begin());
    }
    std::lock_guard<std::mutex> stats(m_StatsLock);
    ++m_Counters["containers"];
}

// Posts the current block, for the first time or again. The client gets a pointer to the body, so
// m_Block must not change until the transfer has ended.
void DataDispatcher::Send()
{
    // Raised before it is reported, so the first attempt carries 1.
    ++m_Block.sendCount;
    DataBlockSend send;
    send.eventCount = m_Block.eventCount;
    send.expiredSessionsDropped = m_ExpiredPending;
    send.retryCount = m_Block.sendCount;
    send.continuousRequest = m_Continuous;
    send.requestTs = Wall() * 1000;
    m_ExpiredPending = 0;
    for (const auto& [name, value] : DataBlockRequestHeaders(m_ExtraHeaders, m_Block.body, send))
        m_Client->SetRequestHeader(name, value);
    m_Client->SetUrl(m_Block.url);
    m_Client->SetPostData(m_Block.body.data(), m_Block.body.size());
    m_RequestStartMs = SteadyMilliseconds();
    {
        std::lock_guard<std::mutex> lock(m_StatsLock);
        m_Counters["max_continuous_request"] = std::max<uint64_t>(m_Counters["max_continuous_request"], m_Continuous);
    }
    if (m_Listener != nullptr)
        m_Listener->OnDataBlockSending(m_Block.body, m_Block.url, m_Block.sendCount);
    // The result, the flags and the state have to be set before Post, because the answer may
    // arrive before Post returns and would otherwise be overwritten.
    m_Result = 0;
    m_Downloader.ResetFlags();
    m_StepState = kStepInFlight;
    // A request that cannot be begun reports nothing: it is retried like a failed transfer.
    if (m_Client->Post() != 0)
    {
        m_Result = kResponseRetry + 1;
        Schedule();
    }
}

// The start is written before the length: UpdateWait reads the length first, so a new wait is not
// measured from an old start.
void DataDispatcher::StartWait(uint32_t seconds)
{
    m_WaitStart = Uptime();
    m_WaitSeconds = seconds;
}

void DataDispatcher::AccountDelivery()
{
    {
        std::lock_guard<std::mutex> lock(m_StatsLock);
        auto& c = m_Counters;
        const uint64_t events = m_Block.eventCount, bytes = m_Block.body.size();
        c["dispatched_events"] += events;
        // A minimum of 0 means that nothing was recorded yet, so the first delivery sets it.
        c["min_dispatched_events"] = c["min_dispatched_events"] == 0 ? events : std::min(c["min_dispatched_events"], events);
        c["max_dispatched_events"] = std::max(c["max_dispatched_events"], events);
        c["dropped_bad_events"] += m_Block.skipped;
        c["dispatched_bytes"] += bytes;
        c["min_dispatched_bytes"] = c["min_dispatched_bytes"] == 0 ? bytes : std::min(c["min_dispatched_bytes"], bytes);
        c["max_dispatched_bytes"] = std::max(c["max_dispatched_bytes"], bytes);
        c["dispatched_containers"] += m_Block.completed.size();
        if (m_Block.sessionHash != m_LastDeliveredHash)
        {
            m_LastDeliveredHash = m_Block.sessionHash;
            ++c["dispatched_sessions"];
        }
        c["max_retries"] = std::max<uint64_t>(c["max_retries"], m_Block.sendCount);
    }
}

// Marks the container as delivered before deleting the folder, so a leftover is dropped at the
// next listing. Also used for expired and bad containers.
void DataDispatcher::Remove(const std::string& name)
{
    EventContainer container;
    container.archiveRoot = m_Archive;
    container.folderName = name;
    container.MarkDelivered();
    std::error_code error;
    fs::remove_all(fs::path(m_Archive) / name, error);
}

// Keeps a refused container outside the archive. If the folder cannot be moved it is deleted, so
// that it is not sent and refused again in a later run.
void DataDispatcher::MoveAside(const std::string& name)
{
    std::error_code error;
    fs::create_directories(m_RefusedFolder, error);
    fs::rename(fs::path(m_Archive) / name, fs::path(m_RefusedFolder) / name, error);
    if (error)
        fs::remove_all(fs::path(m_Archive) / name, error);
}

// Called after a wait. The block is judged by the last container it took, and the listing runs
// oldest first. If that one has expired the whole block is dropped and a new one built; otherwise
// the same body is sent again.
void DataDispatcher::ExpireOrResend()
{
    if (IsContainerExpired(m_Block.lastName, Wall(), m_Config->expirySeconds))
    {
        // Two completed containers and one used in part make 3, which BuildAndSend adds to the
        // counters and to the next request.
        const uint32_t expired = uint32_t(m_Block.completed.size() + (m_Block.hasCurrent ? 1 : 0));
        if (m_Block.hasCurrent)
        {
            // Emptied so that the next block does not go on reading from the container removed
            // here.
            m_Loading.Reset();
            m_Loading.archiveRoot = m_Archive;
            Remove(m_Block.lastName);
        }
        for (const std::string& name : m_Block.completed)
            Remove(name);
        m_Block.completed.clear();
        if (!BuildAndSend(expired))
            m_StepState = kStepIdle;
        return;
    }
    Send();
}

// Adds the counters to the object, with 0 for those not yet touched, then three objects keyed by
// response code. A new counter is written only if its key joins the list below.
void DataDispatcher::WriteStatistics(AnalyticsJSONValue& object, AnalyticsJSON& writer)
{
    std::lock_guard<std::mutex> lock(m_StatsLock);
    auto& a = writer.GetAllocator();
    static const char* const kKeys[] = {"found_past_containers", "received_recent_containers", "dispatched_bytes",
        "min_dispatched_bytes", "max_dispatched_bytes", "dispatched_events", "min_dispatched_events", "max_dispatched_events",
        "dispatched_containers", "dispatched_sessions", "max_retries", "sessions", "containers", "events", "bad_containers",
        "expired_containers", "bad_events", "dropped_bad_events", "dropped_containers", "max_continuous_request",
        "continuous_limit_reached", "refused_containers", "refused_events"};
    for (const char* key : kKeys)
    {
        const auto it = m_Counters.find(key);
        // StringRef does not copy the key, which is fine for literals.
        object.AddMember(rapidjson::StringRef(key), AnalyticsJSONValue(uint64_t(it != m_Counters.end() ? it->second : 0)), a);
    }
    const std::pair<const char*, const std::map<uint32_t, uint64_t>*> maps[] = {
        {"response", &m_Responses}, {"min_response_in_ms", &m_MinResponseMs}, {"max_response_in_ms", &m_MaxResponseMs}};
    for (const auto& [name, map] : maps)
    {
        AnalyticsJSONValue codes(rapidjson::kObjectType);
        for (const auto& [code, value] : *map)
        {
            const std::string text = std::to_string(code);
            // The code's text is a local string, so the allocator is passed to copy it into the
            // document.
            codes.AddMember(AnalyticsJSONValue(text.data(), rapidjson::SizeType(text.size()), a), AnalyticsJSONValue(value), a);
        }
        object.AddMember(rapidjson::StringRef(name), codes, a);
    }
    object.AddMember("last_response", m_LastResponse, a);
}
}

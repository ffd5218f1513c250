#include "Modules/VNET/VNETReactor.h"

#include <algorithm>
#include <chrono>
#include <poll.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "Modules/VNET/VNETHostState.h"
#include "Runtime/Logging/LogAssert.h"

namespace VNET
{
namespace
{
// How long the thread keeps looking for work after a busy pass before it
// sleeps: within a flow the peer's next packet or acknowledgement is that near,
// and a reader looking too would take the processor the reactor needs.
constexpr int kActiveSpinMicroseconds = 200;
constexpr int kEventsPerWait = 64;
}

LibraryMemory::LibraryMemory(const GlobalConfig& global)
    : fragments("Received fragmented message allocator", size_t(global.MaxPacketSize) * 128 + 176)
    , workerEvents("Worker events allocator",
          size_t(global.ReactorMaximumSentMessages ? global.ReactorMaximumSentMessages : 65535) * kEventRecordSize)
{
}

Reactor::Reactor(const GlobalConfig& global) : m_Global(global), m_Memory(std::make_shared<LibraryMemory>(global))
{
    m_Worker.reset(new Worker(0, global.MinTimerTimeout, global.MaxTimerTimeout, NowMilliseconds()));
    m_Epoll = epoll_create1(EPOLL_CLOEXEC);
    m_Wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    epoll_event event = {};
    event.events = EPOLLIN;
    event.data.ptr = nullptr;
    if (m_Epoll < 0 || m_Wake < 0 || epoll_ctl(m_Epoll, EPOLL_CTL_ADD, m_Wake, &event) != 0)
    {
        ErrorStringMsg("Cannot start the network thread (error {%d})", errno);
        return;
    }
    m_Thread = std::thread([this] { Run(); });
    // Named here, so that it has its name once the constructor returns.
    pthread_setname_np(m_Thread.native_handle(), "VNET");
}

Reactor::~Reactor()
{
    if (m_Thread.joinable())
    {
        m_Stopping.store(true, std::memory_order_release);
        Wake();
        m_Thread.join();
    }
    if (m_Wake >= 0)
        close(m_Wake);
    if (m_Epoll >= 0)
        close(m_Epoll);
}

void Reactor::Wake()
{
    const uint64_t one = 1;
    if (write(m_Wake, &one, sizeof(one)) < 0)
    {
        // The counter is already raised: the thread wakes anyway.
    }
}

void Reactor::Attach(Host& host)
{
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Changes.push_back({&host, true});
        ++m_Requested;
    }
    Wake();
}

void Reactor::Detach(Host& host)
{
    std::unique_lock<std::mutex> lock(m_Mutex);
    m_Changes.push_back({&host, false});
    const uint64_t ticket = ++m_Requested;
    lock.unlock();
    Wake();
    lock.lock();
    m_Applied.wait(lock, [&] { return m_Done >= ticket; });
}

void Reactor::ApplyChanges(uint32_t now)
{
    std::vector<Change> changes;
    uint64_t ticket;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (m_Changes.empty())
            return;
        changes.swap(m_Changes);
        ticket = m_Requested;
    }
    for (const Change& change : changes)
    {
        Host& host = *change.host;
        const int descriptor = host.socket->GetDescriptor();
        if (change.attach)
        {
            epoll_event event = {};
            event.events = EPOLLIN;
            event.data.ptr = &host;
            if (epoll_ctl(m_Epoll, EPOLL_CTL_ADD, descriptor, &event) != 0)
                ErrorStringMsg("Cannot watch the socket of host {%d} (error {%d})", host.hostId, errno);
            host.Start(*m_Worker, now);
            m_Hosts.push_back(&host);
            continue;
        }
        const auto found = std::find(m_Hosts.begin(), m_Hosts.end(), &host);
        if (found == m_Hosts.end())
            continue;
        // Commands posted before the host went still go out: a disconnect
        // called just before the removal reaches the peer as a disconnect,
        // not as the silence of its timeout.
        host.TakeCommands(now);
        m_Hosts.erase(found);
        epoll_ctl(m_Epoll, EPOLL_CTL_DEL, descriptor, nullptr);
        host.Leave();
    }
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Done = ticket;
    m_Applied.notify_all();
}

bool Reactor::CommandsWaiting() const
{
    for (const Host* host : m_Hosts)
        if (host->commands.Count() != 0)
            return true;
    return false;
}

int Reactor::Pass(uint32_t now, bool& active)
{
    for (Host* host : m_Hosts)
        active |= host->TakeCommands(now);
    m_Worker->wheel.RunDue(now, [&](TimerKind kind, TimerNode& node) { Host::OfTimer(kind, node).RunTimer(kind, node, now); });
    int timeout = -1;
    for (Host* host : m_Hosts)
    {
        const int wait = host->Tick(now);
        if (wait >= 0)
            timeout = timeout < 0 ? wait : std::min(timeout, wait);
    }
    return timeout;
}

bool Reactor::ChangesWaiting()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return !m_Changes.empty();
}

void Reactor::SleepUntilNextPulse(std::chrono::steady_clock::time_point pulse)
{
    // Commands wait for the pulse; a host joining or leaving, or the end, does not.
    for (;;)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(pulse - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            return;
        pollfd wake = {m_Wake, POLLIN, 0};
        if (poll(&wake, 1, int(left)) > 0)
        {
            uint64_t value;
            if (read(m_Wake, &value, sizeof(value)) < 0)
            {
                // Another read took the counter.
            }
            if (m_Stopping.load(std::memory_order_acquire) || ChangesWaiting())
                return;
        }
    }
}

void Reactor::RunFixedRate()
{
    const auto period = std::chrono::milliseconds(std::max<uint32_t>(1, m_Global.ThreadAwakeTimeout));
    while (!m_Stopping.load(std::memory_order_acquire))
    {
        const auto started = std::chrono::steady_clock::now();
        uint32_t now = NowMilliseconds();
        ApplyChanges(now);
        if (m_Hosts.empty())
        {
            // Nothing to serve: asleep until a host comes or the thread ends.
            pollfd wake = {m_Wake, POLLIN, 0};
            if (poll(&wake, 1, -1) > 0)
            {
                uint64_t value;
                if (read(m_Wake, &value, sizeof(value)) < 0)
                {
                    // Another read took the counter.
                }
            }
            continue;
        }
        for (Host* host : m_Hosts)
            host->OnReadable();
        bool active = false;
        Pass(NowMilliseconds(), active);
        SleepUntilNextPulse(started + period);
    }
}

void Reactor::Run()
{
    if (m_Global.ReactorModel == 1)
        RunFixedRate();
    else
        RunSelect();
    // Hosts still attached when the thread ends (a library going away) leave now.
    for (Host* host : m_Hosts)
        host->Leave();
    m_Hosts.clear();
}

void Reactor::RunSelect()
{
    // A pass that read datagrams or took commands is likely followed by more.
    bool active = false;
    epoll_event ready[kEventsPerWait];
    while (!m_Stopping.load(std::memory_order_acquire))
    {
        uint32_t now = NowMilliseconds();
        ApplyChanges(now);
        // Sleeps until a datagram, a command (the wake counter), the next timer, announcement or relay request.
        int timeout = Pass(now, active);
        now = NowMilliseconds();
        const TimerWheel& wheel = m_Worker->wheel;
        if (wheel.HasEntries())
        {
            const int due = std::max(0, int32_t(wheel.NextDeadline() - now) + 1);
            timeout = timeout < 0 ? due : std::min(timeout, due);
        }
        int count = 0;
        // After activity the thread looks again for a few microseconds before it
        // sleeps: the next packet or command of a burst then costs no wake-up.
        if (active && timeout != 0)
        {
            const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(kActiveSpinMicroseconds);
            while (count == 0 && !CommandsWaiting() && std::chrono::steady_clock::now() < until)
                count = epoll_wait(m_Epoll, ready, kEventsPerWait, 0);
        }
        active = false;
        if (count == 0 && !CommandsWaiting())
            count = epoll_wait(m_Epoll, ready, kEventsPerWait, timeout);
        // Hosts leave only between passes, so every pointer here is attached.
        for (int i = 0; i < count; ++i)
        {
            if (!ready[i].data.ptr)
            {
                uint64_t value;
                if (read(m_Wake, &value, sizeof(value)) < 0)
                {
                    // Another read took the counter.
                }
                continue;
            }
            static_cast<Host*>(ready[i].data.ptr)->OnReadable();
            active = true;
        }
    }
}
}

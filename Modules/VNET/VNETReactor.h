#pragma once
// The one thread "VNET" that serves every host of a library: it sleeps in one
// epoll set holding each host's socket and a wake counter, until a datagram, a
// command, a due timer or an announcement, and then does the host's work on its
// worker (ReactorModel 0); or, with ReactorModel 1, it serves every host once
// per ThreadAwakeTimeout, so that what comes between goes out together. Hosts join and leave it between passes; a host that left has no timer,
// no socket and nothing else in the reactor, so it can then be destroyed.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Modules/VNET/VNETConfiguration.h"
#include "Modules/VNET/VNETFixedAllocator.h"
#include "Modules/VNET/VNETVirtualUserHost.h"
#include "Modules/VNET/VNETMessageQueue.h"
#include "Modules/VNET/VNETWorker.h"

namespace VNET
{
// A datagram the reactor's thread builds and hands to a socket.
struct SentPacket
{
    std::vector<uint8_t> bytes;
};

// The size of one command record of the worker events allocator.
constexpr size_t kEventRecordSize = 56;

// Memory of fixed size the hosts of a library share across their threads:
// reassembled messages until they are read, and the commands the user threads
// post. Held by the reactor and by every host that uses it.
struct LibraryMemory
{
    explicit LibraryMemory(const GlobalConfig& global);
    FixedLinearAllocator fragments;
    FixedLinearAllocator workerEvents;
};

class Reactor
{
public:
    // Starts the thread; false from Running() when the epoll set or the wake
    // counter cannot be had (logged).
    explicit Reactor(const GlobalConfig& global);
    ~Reactor();
    Reactor(const Reactor&) = delete;
    Reactor& operator=(const Reactor&) = delete;

    bool Running() const { return m_Thread.joinable(); }
    // An opened host is served from the next pass on.
    void Attach(Host& host);
    // Returns once the reactor has let the host go: it left its relay network,
    // its timers are gone and its socket is out of the set.
    void Detach(Host& host);
    // Any thread: the reactor passes once more (commands to take).
    void Wake();
    // Reactor thread: the buffers of the datagrams its hosts send, taken per
    // packet built and given back once the socket has it ("SentPacketBus").
    MessageBus<SentPacket>& SentPackets() { return m_SentPackets; }
    const std::shared_ptr<LibraryMemory>& Memory() const { return m_Memory; }

private:
    struct Change
    {
        Host* host;
        bool attach;
    };
    void Run();
    // Model 0: asleep until a datagram, a command, a due timer or an announcement.
    void RunSelect();
    // Model 1: every host read and served once per ThreadAwakeTimeout, whatever comes between.
    void RunFixedRate();
    void SleepUntilNextPulse(std::chrono::steady_clock::time_point pulse);
    bool ChangesWaiting();
    void ApplyChanges(uint32_t now);
    // Commands and due timers of every host, then their announcements and relay
    // requests; the milliseconds until the next is due, or -1.
    int Pass(uint32_t now, bool& active);
    bool CommandsWaiting() const;

    GlobalConfig m_Global;
    MessageBus<SentPacket> m_SentPackets{m_Global.ReactorMaximumSentMessages};
    std::shared_ptr<LibraryMemory> m_Memory;
    int m_Epoll = -1;
    int m_Wake = -1;
    std::atomic<bool> m_Stopping{false};
    // One worker: every worker runs on this thread anyway.
    std::unique_ptr<Worker> m_Worker;
    // Reactor thread.
    std::vector<Host*> m_Hosts;
    std::mutex m_Mutex;
    std::condition_variable m_Applied;
    std::vector<Change> m_Changes;
    uint64_t m_Requested = 0;
    uint64_t m_Done = 0;
    std::thread m_Thread;
};
}

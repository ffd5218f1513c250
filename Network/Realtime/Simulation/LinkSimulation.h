#pragma once
// A worse network on demand: while enabled, every datagram a peer sends and every
// datagram its socket receives is held back for a lag plus a random jitter, and on
// reliable UDP a percentage is dropped. A thread of the peer releases the held
// datagrams in time order, sleeping a millisecond between rounds. Switching off
// delivers what was held at once (incoming first, then outgoing).
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace Realtime
{
class TransportPeerBase;

struct DelayedDatagram
{
    std::vector<uint8_t> bytes;
    int32_t delay = 0;
    int32_t timeToRun = 0;
    std::chrono::steady_clock::time_point created = std::chrono::steady_clock::now();
};

class LinkSimulationSettings
{
public:
    explicit LinkSimulationSettings(TransportPeerBase& peer);
    ~LinkSimulationSettings();

    bool Enabled() const;
    void SetSimulationEnabled(bool enabled);

    int32_t OutgoingLag = 100;
    int32_t OutgoingJitter = 0;
    int32_t OutgoingLoss = 1;
    int32_t IncomingLag = 100;
    int32_t IncomingJitter = 0;
    int32_t IncomingLoss = 1;
    int32_t LostOut() const { return m_LostOut; }
    int32_t LostIn() const { return m_LostIn; }
    std::string ToText() const;

    // The peer's hooks: false while the simulation is off (it may go off between the
    // caller's check and the call), and the caller then sends or parses at once.
    bool SimulatedSend(std::vector<uint8_t> bytes);
    bool SimulatedReceive(std::vector<uint8_t> bytes);
    // At a reset for a connection: both lists emptied, the lost counters zeroed.
    void Reset();
    // Ends the thread; the peer calls it before it goes.
    void Shutdown();
    size_t HeldOutgoing();
    size_t HeldIncoming();
    bool ThreadStarted() const { return m_Thread.joinable(); }

private:
    bool Hold(std::list<DelayedDatagram>& list, std::mutex& lock, std::vector<uint8_t> bytes, int32_t lag, int32_t jitter, int32_t loss,
        int32_t& lost);
    void SimulationLoop();
    void ReleaseDue(std::list<DelayedDatagram>& list, std::mutex& lock, bool incoming, bool all);

    TransportPeerBase& m_Peer;
    mutable std::mutex m_EnabledLock;
    std::condition_variable m_WaitHandle;
    bool m_Enabled = false;
    bool m_Stopping = false;
    std::thread m_Thread;
    std::mutex m_OutgoingLock;
    std::list<DelayedDatagram> m_Outgoing;
    std::mutex m_IncomingLock;
    std::list<DelayedDatagram> m_Incoming;
    std::mutex m_RandomLock;
    std::mt19937 m_Random;
    int32_t m_LostOut = 0;
    int32_t m_LostIn = 0;
};
}

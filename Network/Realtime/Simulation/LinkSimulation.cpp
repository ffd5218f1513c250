/*
 * Holds back a peer's traffic in two lists, one for each direction, and hands it on later.
 * SimulatedSend and SimulatedReceive share Hold, which drops a datagram or queues it with a delay;
 * ReleaseDue takes datagrams off the front and sends or parses them, called by the loop thread and
 * by switching off. Each list has its own lock, and the enabled and stopping flags share another,
 * on which the loop thread waits. Shutdown is final: no thread is started after it.
 */
#include "Network/Realtime/Simulation/LinkSimulation.h"

#include "Network/Realtime/Peer/PeerFacade.h"
#include "Network/Realtime/Sockets/SocketTransport.h"
#include "Network/Realtime/Support/SupportRoutines.h"

#include <pthread.h>

namespace Realtime
{
LinkSimulationSettings::LinkSimulationSettings(TransportPeerBase& peer)
    : m_Peer(peer)
    , m_Random(static_cast<uint32_t>(NextSharedRandom()))
{
}

LinkSimulationSettings::~LinkSimulationSettings()
{
    Shutdown();
}

// The flag is set under the lock the loop thread tests it with, so the notification can't fall
// between that test and its sleep. A second call, such as the destructor's after the peer's, finds
// no thread left to join.
void LinkSimulationSettings::Shutdown()
{
    {
        std::lock_guard<std::mutex> guard(m_EnabledLock);
        m_Stopping = true;
    }
    m_WaitHandle.notify_all();
    if (m_Thread.joinable() && m_Thread.get_id() != std::this_thread::get_id())
        m_Thread.join();
}

bool LinkSimulationSettings::Enabled() const
{
    std::lock_guard<std::mutex> guard(m_EnabledLock);
    return m_Enabled;
}

std::string LinkSimulationSettings::ToText() const
{
    return "NetworkSimulationSet " + std::to_string(IncomingLag) + "/" + std::to_string(OutgoingLag) + " lag, " +
           std::to_string(IncomingJitter) + "/" + std::to_string(OutgoingJitter) + " jitter, " + std::to_string(IncomingLoss) + "/" +
           std::to_string(OutgoingLoss) + "% loss, enabled: " + (Enabled() ? "true" : "false");
}

void LinkSimulationSettings::SetSimulationEnabled(bool enabled)
{
    std::unique_lock<std::mutex> guard(m_EnabledLock);
    if (enabled == m_Enabled)
        return;
    if (!enabled)
    {
        // ReleaseDue calls into the peer, and Hold takes this same lock through Enabled(), so a
        // send made while parsing would block forever if it were still held.
        guard.unlock();
        ReleaseDue(m_Incoming, m_IncomingLock, true, true);
        ReleaseDue(m_Outgoing, m_OutgoingLock, false, true);
        guard.lock();
        m_Enabled = false;
        return;
    }
    m_Enabled = true;
    // The thread starts at the first switch-on and outlives a switch-off, parked in the loop's
    // wait until the next one.
    if (!m_Thread.joinable() && !m_Stopping)
        m_Thread = std::thread([this] {
            pthread_setname_np(pthread_self(), "RealtimeSimulate");
            SimulationLoop();
        });
    m_WaitHandle.notify_all();
}

bool LinkSimulationSettings::Hold(std::list<DelayedDatagram>& list, std::mutex& lock, std::vector<uint8_t> bytes, int32_t lag,
    int32_t jitter, int32_t loss, int32_t& lost)
{
    if (!Enabled())
        return false;
    const bool udp = m_Peer.Protocol() == TransportProtocol::ReliableUdp;
    int32_t jitterValue = 0;
    {
        std::lock_guard<std::mutex> guard(m_RandomLock);
        // The draw runs from 0 to 100, so with loss 1 only a 0 drops the datagram. A dropped one
        // also returns true, or the caller would send or parse it after all.
        if (udp && loss > 0 && static_cast<int32_t>(m_Random() % 101) < loss)
        {
            ++lost;
            return true;
        }
        // With jitter 20 the draw is 0 to 39, less 20: from -20 to 19. Testing for zero first also
        // keeps the modulus from being zero.
        if (jitter > 0)
            jitterValue = static_cast<int32_t>(m_Random() % static_cast<uint32_t>(2 * jitter)) - jitter;
    }
    DelayedDatagram item;
    item.bytes = std::move(bytes);
    item.delay = lag + jitterValue;
    item.timeToRun = lag + jitterValue + TickCount();
    std::lock_guard<std::mutex> guard(lock);
    // With lag 100 and jitter 20, a datagram held at tick 1000 with delay 119 is set for 1119, and
    // one held at 1005 with delay 80 for 1085, so on UDP the second goes in front.
    if (udp && !list.empty())
    {
        // UDP datagrams may overtake each other by their jitter (equal times keep their order); TCP keeps its order.
        auto it = list.begin();
        while (it != list.end() && it->timeToRun <= item.timeToRun)
            ++it;
        list.insert(it, std::move(item));
    }
    else
        list.push_back(std::move(item));
    return true;
}

bool LinkSimulationSettings::SimulatedSend(std::vector<uint8_t> bytes)
{
    return Hold(m_Outgoing, m_OutgoingLock, std::move(bytes), OutgoingLag, OutgoingJitter, OutgoingLoss, m_LostOut);
}

bool LinkSimulationSettings::SimulatedReceive(std::vector<uint8_t> bytes)
{
    return Hold(m_Incoming, m_IncomingLock, std::move(bytes), IncomingLag, IncomingJitter, IncomingLoss, m_LostIn);
}

void LinkSimulationSettings::Reset()
{
    {
        std::lock_guard<std::mutex> guard(m_IncomingLock);
        m_Incoming.clear();
    }
    {
        std::lock_guard<std::mutex> guard(m_OutgoingLock);
        m_Outgoing.clear();
    }
    m_LostIn = 0;
    m_LostOut = 0;
}

size_t LinkSimulationSettings::HeldOutgoing()
{
    std::lock_guard<std::mutex> guard(m_OutgoingLock);
    return m_Outgoing.size();
}

size_t LinkSimulationSettings::HeldIncoming()
{
    std::lock_guard<std::mutex> guard(m_IncomingLock);
    return m_Incoming.size();
}

// The list's lock stays held through delivery, so parsing or sending must not come back to the
// same list on this thread.
void LinkSimulationSettings::ReleaseDue(std::list<DelayedDatagram>& list, std::mutex& lock, bool incoming, bool all)
{
    std::lock_guard<std::mutex> guard(lock);
    const auto now = std::chrono::steady_clock::now();
    while (!list.empty())
    {
        DelayedDatagram& first = list.front();
        // The first datagram not yet due ends the round, so on TCP one with a short delay waits
        // behind a longer one ahead of it.
        if (!all && now - first.created < std::chrono::milliseconds(first.delay))
            break;
        SocketTransportBase* socket = m_Peer.Socket();
        // Held datagrams whose time comes while the socket is not connected are dropped.
        if (socket && socket->Connected())
        {
            if (incoming)
                m_Peer.ParseDatagram(first.bytes.data(), static_cast<int32_t>(first.bytes.size()));
            else
                socket->Send(first.bytes.data(), static_cast<int32_t>(first.bytes.size()));
        }
        list.pop_front();
    }
}

void LinkSimulationSettings::SimulationLoop()
{
    for (;;)
    {
        {
            std::unique_lock<std::mutex> guard(m_EnabledLock);
            m_WaitHandle.wait(guard, [this] { return m_Enabled || m_Stopping; });
            if (m_Stopping)
                return;
        }
        ReleaseDue(m_Incoming, m_IncomingLock, true, false);
        ReleaseDue(m_Outgoing, m_OutgoingLock, false, false);
        // A millisecond between rounds: release times keep their millisecond, and no core spins.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}
}

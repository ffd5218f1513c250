/*
 * Runs the link simulation against an in-memory link: lag holds datagrams in queues, loss drops
 * them by a random draw, and a thread releases the held ones when their lag is over. The tests set
 * the lag and loss first and then switch the simulation on. They switch it off before reading the
 * sent list, because that step also delivers whatever is still held.
 */
#include "Network/Realtime/Tests/UdpTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace RealtimeTest;

namespace
{
Bytes Numbered(uint8_t n)
{
    // The number sits in the last byte, so back() on a sent datagram tells which one it was.
    return {0, 7, 0, 1, 0, 0, 0, 0, 0, 0, 0, n};
}
}

TEST(RealtimeSimulation, SwitchingOffDeliversWhatWasHeldInOrder)
{
    UdpFixture f;
    f.Connect();
    LinkSimulationSettings& simulation = f.facade.SimulationSettings();
    simulation.OutgoingLoss = 0;
    simulation.IncomingLoss = 0;
    // A lag far longer than the test takes: nothing falls due by itself, so only switching off can
    // empty the queues.
    simulation.OutgoingLag = 100000;
    simulation.IncomingLag = 100000;
    f.facade.SetSimulationEnabled(true);
    // Switching on twice must leave the simulation running as after one call.
    f.facade.SetSimulationEnabled(true);
    EXPECT_TRUE(simulation.ThreadStarted());
    for (uint8_t n = 1; n <= 3; ++n)
    {
        ASSERT_TRUE(simulation.SimulatedSend(Numbered(n)));
        // Through the socket's hand-over, as received datagrams come.
        const Bytes in = f.server.Datagram({f.server.Reliable(1, {0xF3, 0x04, n, 0, 0})});
        MemoryLink::last->DeliverReceived(in.data(), static_cast<int32_t>(in.size()), true);
    }
    EXPECT_EQ(simulation.HeldOutgoing(), 3u);
    EXPECT_EQ(simulation.HeldIncoming(), 3u);
    EXPECT_TRUE(MemoryLink::last->sent.empty());
    f.facade.SetSimulationEnabled(false);
    EXPECT_EQ(simulation.HeldOutgoing(), 0u);
    ASSERT_EQ(MemoryLink::last->sent.size(), 3u);
    for (uint8_t n = 1; n <= 3; ++n)
        EXPECT_EQ(MemoryLink::last->sent[n - 1].back(), n);
    // Incoming datagrams released by the switch-off reach the listener only through dispatching; n
    // was sent as the event code, so the codes show the order.
    f.DispatchAll();
    ASSERT_EQ(f.listener.events.size(), 3u);
    EXPECT_EQ(f.listener.events[0].EventCode, 1);
    EXPECT_EQ(f.listener.events[2].EventCode, 3);
    // Off: the hooks refuse, and the caller sends at once.
    EXPECT_FALSE(simulation.SimulatedSend(Numbered(4)));
}

TEST(RealtimeSimulation, LossAndJitterDrawsStayInTheirRanges)
{
    UdpFixture f;
    f.Connect();
    LinkSimulationSettings& simulation = f.facade.SimulationSettings();
    simulation.OutgoingLag = 100000;
    simulation.OutgoingLoss = 100;
    f.facade.SetSimulationEnabled(true);
    // With 101 equally likely draws, about 2000 / 101 = 20 datagrams are kept; the limit of 60
    // leaves wide room for chance.
    for (int i = 0; i < 2000; ++i)
        simulation.SimulatedSend(Numbered(1));
    // Kept only when the draw is 100: about 1 in 101.
    EXPECT_LT(simulation.HeldOutgoing(), 60u);
    // Each send is either counted as lost or held, with none missing or counted twice.
    EXPECT_EQ(simulation.LostOut() + static_cast<int32_t>(simulation.HeldOutgoing()), 2000);
    f.facade.SetSimulationEnabled(false);
    // Switching off has just sent the survivors, so the list is emptied for the second half to
    // count from zero.
    MemoryLink::last->sent.clear();

    simulation.OutgoingLoss = 0;
    simulation.OutgoingLag = 30;
    // Without jitter each datagram waits equally long, which makes the release order predictable.
    simulation.OutgoingJitter = 0;
    f.facade.SetSimulationEnabled(true);
    for (uint8_t n = 1; n <= 20; ++n)
        simulation.SimulatedSend(Numbered(n));
    // Released by the simulation's thread after their lag, in sending order.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (MemoryLink::last->SentCount() < 20 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    f.facade.SetSimulationEnabled(false);
    ASSERT_EQ(MemoryLink::last->sent.size(), 20u);
    for (uint8_t n = 1; n <= 20; ++n)
        EXPECT_EQ(MemoryLink::last->sent[n - 1].back(), n);
}

// The simulation belongs to the facade: switched on before connecting, it stays on,
// with its settings, through the connect and every connect after (the rooms layer
// connects anew for each server).
TEST(RealtimeSimulation, KeptAcrossConnects)
{
    PeerFacade facade(TransportProtocol::ReliableUdp);
    facade.SimulationSettings().OutgoingLag = 37;
    facade.SimulationSettings().IncomingLoss = 5;
    facade.SetSimulationEnabled(true);
    // The second pass covers a new connect after a disconnect, where settings could be reset.
    for (int connect = 0; connect < 2; ++connect)
    {
        ASSERT_TRUE(facade.Connect("127.0.0.1:9", "simulated"));
        EXPECT_TRUE(facade.SimulationEnabled()) << connect;
        EXPECT_EQ(facade.SimulationSettings().OutgoingLag, 37) << connect;
        EXPECT_EQ(facade.SimulationSettings().IncomingLoss, 5) << connect;
        facade.Disconnect();
    }
    facade.SetSimulationEnabled(false);
}

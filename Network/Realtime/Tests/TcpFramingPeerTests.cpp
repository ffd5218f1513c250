#include "Network/Realtime/Tcp/TcpFramingPeer.h"
#include "Network/Realtime/Tests/UdpTestSupport.h"

#include <gtest/gtest.h>

using namespace RealtimeTest;

namespace
{
struct TcpFixture
{
    RecordingListener listener;
    PeerFacade facade{TransportProtocol::FramedTcp};
    TcpFixture()
    {
        SetTickFunction(&FakeNow);
        facade.Listener = &listener;
        facade.SocketKinds[TransportProtocol::FramedTcp] = [](TransportPeerBase& peer) -> std::unique_ptr<SocketTransportBase> {
            return std::make_unique<MemoryLink>(peer);
        };
    }
    ~TcpFixture() { SetTickFunction(nullptr); }
    TcpFramingPeer& Peer() { return static_cast<TcpFramingPeer&>(facade.TransportPeer()); }
};
}

TEST(RealtimeTcpPeer, FramesPingsAndRefusals)
{
    TcpFixture f;
    f.listener.statuses.clear();
    ASSERT_TRUE(f.facade.Connect("127.0.0.1:4533", "tcp-test"));
    // The init frame left on the link's connect.
    ASSERT_EQ(MemoryLink::last->sent.size(), 1u);
    const Bytes init = MemoryLink::last->sent.front();
    EXPECT_EQ(FormatBytes(Bytes(init.begin(), init.begin() + 9)), "FB-00-00-00-30-00-01-F3-00");
    EXPECT_EQ(init.size(), 48u);
    MemoryLink::last->sent.clear();
    // Refused while Opening.
    EXPECT_FALSE(f.facade.SendOperation(5, nullptr, true));
    EXPECT_EQ(f.listener.statuses, (std::vector<int32_t>{PeerStatus::SendRefused}));
    EXPECT_EQ(f.Peer().WaitingMessages(), 0u);

    const Bytes initResponse{0xF3, 0x01};
    f.Peer().ParseDatagram(initResponse.data(), 2);
    const int32_t t = g_FakeNow;
    f.facade.DispatchIncoming();
    EXPECT_EQ(f.facade.GetPeerState(), PeerConnectionState::Open);
    // The init response asked for the server time: a ping of the tick count.
    f.facade.SendOutgoing();
    ASSERT_EQ(MemoryLink::last->sent.size(), 1u);
    Bytes ping{0xF0, 0, 0, 0, 0};
    size_t at = 1;
    WriteInt32At(ping.data(), 5, t, at);
    EXPECT_EQ(MemoryLink::last->sent.front(), ping);
    MemoryLink::last->sent.clear();

    ASSERT_TRUE(f.facade.SendOperation(5, nullptr, true));
    EXPECT_FALSE(f.facade.SendOperation(5, nullptr, true, 2));
    f.facade.SendOutgoing();
    ASSERT_EQ(MemoryLink::last->sent.size(), 1u);
    EXPECT_EQ(FormatBytes(MemoryLink::last->sent.front()), "FB-00-00-00-0C-00-01-F3-02-05-00-00");
    MemoryLink::last->sent.clear();

    // A ping result with server time S and echo T at tick N: round trip N - T, offset S + (N - T) / 2 - N.
    g_FakeNow = t + 40;
    Bytes result(9, 0);
    result[0] = 0xF0;
    at = 1;
    WriteInt32At(result.data(), 9, 777000, at);
    WriteInt32At(result.data(), 9, t, at);
    f.Peer().ParseDatagram(result.data(), 9);
    EXPECT_EQ(f.Peer().LastRoundTripTime(), 40);
    EXPECT_EQ(f.facade.ServerTime(), 777000 + 20);

    f.facade.Disconnect();
    f.facade.DispatchIncoming();
    EXPECT_EQ(f.listener.statuses.back(), PeerStatus::Disconnected);
}

TEST(RealtimeTcpPeer, EncryptedFramesMarkTheirType)
{
    TcpFixture f;
    ASSERT_TRUE(f.facade.Connect("127.0.0.1:4533", "tcp-test"));
    f.Peer().InstallReadyKey(Bytes(32, 5));
    const Bytes message = f.Peer().BuildOperationMessage(5, nullptr, 2, true);
    EXPECT_EQ(message[8], 0x82);
    EXPECT_EQ(message.size(), 9u + 16u);
    size_t at = 1;
    EXPECT_EQ(ReadInt32At(message.data(), message.size(), at), 25);
}

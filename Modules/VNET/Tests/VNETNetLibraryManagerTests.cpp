#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <string>
#include <thread>
#include <vector>

#include "Modules/VNET/VNETNetLibraryManager.h"
#include "Runtime/Logging/Tests/TestLogCapture.h"

using namespace VNET;

namespace
{
ConnectionConfig Channels(std::vector<uint8_t> types)
{
    ConnectionConfig config;
    for (uint8_t qos : types)
        config.AddChannel(qos);
    config.SendDelay = 1;
    return config;
}

// The next event of any host other than "nothing", within two seconds.
EventType PopNext(NetLibraryManager& manager, int& host, uint16_t& connection)
{
    std::vector<uint8_t> buffer(2048);
    for (int i = 0; i < 400; ++i)
    {
        uint8_t channel = 0, error = 0;
        size_t received = 0;
        const EventType type = manager.PopData(host, connection, channel, buffer.data(), buffer.size(), received, error);
        if (type != kNothingEvent)
            return type;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return kNothingEvent;
}

TEST(VNETNetLibraryManager, HostsAreCheckedAndTheirIdsReused)
{
    GlobalConfig global;
    global.MaxHosts = 2;
    NetLibraryManager manager(&global);
    ConnectionConfig config = Channels({Reliable});
    {
        TestLogCapture log;
        EXPECT_EQ(manager.AddHost(HostTopology(config, 0), "127.0.0.1", 0), -1);
        EXPECT_TRUE(log.Contains("maximum hosts connections cannot be 0"));
    }
    EXPECT_EQ(manager.AddHost(HostTopology(config, 2), "127.0.0.1", 0), 0);
    EXPECT_EQ(manager.AddHost(HostTopology(config, 2), "127.0.0.1", 0), 1);
    {
        TestLogCapture log;
        EXPECT_EQ(manager.AddHost(HostTopology(config, 2), "127.0.0.1", 0), -1);
        EXPECT_TRUE(log.Contains("maximum hosts cannot exceed {2}"));
    }
    EXPECT_TRUE(manager.RemoveHost(0));
    uint8_t error = 0;
    {
        TestLogCapture log;
        EXPECT_FALSE(manager.RemoveHost(0));
        EXPECT_TRUE(log.Contains("host id {0} out of bound or host has been already removed"));
        EXPECT_EQ(manager.Connect(0, "127.0.0.1", 1, 0, error), 0);
        EXPECT_EQ(error, kBadHost);
        EXPECT_TRUE(log.Contains("host id {0} has been already deleted"));
        EXPECT_FALSE(manager.Send(5, 1, 0, "x", 1, error));
        EXPECT_EQ(error, kBadHost);
        EXPECT_TRUE(log.Contains("host id out of bound id {5} max id should be greater than 0 and less than {2}"));
        EXPECT_FALSE(manager.Disconnect(0xFFFE, 1, error));
        EXPECT_EQ(error, kBadHost);
        EXPECT_TRUE(log.Contains("web socket host doesn't exist"));
        EXPECT_EQ(manager.AddWsHost(HostTopology(config, 2), 0, nullptr), -1);
        EXPECT_TRUE(log.Contains("web socket server has not been supported for this platform"));
    }
    EXPECT_EQ(manager.AddHost(HostTopology(config, 2), "127.0.0.1", 0), 0);
}

TEST(VNETNetLibraryManager, CallsOnEveryMissingHostFail)
{
    NetLibraryManager manager;
    TestLogCapture log;
    std::vector<uint8_t> buffer(16);
    for (int host : {0xFFFE, 0, 3, -1})
    {
        uint8_t error = 0;
        uint16_t connection = 0;
        uint8_t channel = 0;
        size_t received = 0;
        EXPECT_EQ(manager.Connect(host, "127.0.0.1", 1, 0, error), 0);
        EXPECT_EQ(error, kBadHost);
        EXPECT_FALSE(manager.Disconnect(host, 1, error));
        EXPECT_EQ(error, kBadHost);
        EXPECT_EQ(manager.PopDataFromHost(host, connection, channel, buffer.data(), buffer.size(), received, error), kNothingEvent);
        EXPECT_EQ(error, kBadHost);
        EXPECT_EQ(manager.GetCurrentRTT(host, 1, error), 0u);
        EXPECT_EQ(error, kBadHost);
        manager.SetBroadcastCredentials(host, 1, 1, 1, error);
        EXPECT_EQ(error, kBadHost);
    }
    int host = -1;
    uint16_t connection = 0;
    uint8_t channel = 0, error = 0;
    size_t received = 0;
    EXPECT_EQ(manager.PopData(host, connection, channel, buffer.data(), buffer.size(), received, error), kNothingEvent);
}

TEST(VNETNetLibraryManager, SendLimitsAndTheGlobalPacketSize)
{
    GlobalConfig global;
    NetLibraryManager manager(&global);
    ConnectionConfig config = Channels({Reliable, ReliableFragmented});
    config.PacketSize = 2500;
    int server;
    {
        TestLogCapture log;
        server = manager.AddHost(HostTopology(config, 2), "127.0.0.1", 0);
        EXPECT_TRUE(log.Contains("Topology default config PacketSize {2500} is greater than global config MaxPacketSize {2000} and will be decreased to {2000}"));
    }
    const int client = manager.AddHost(HostTopology(config, 2), "127.0.0.1", 0);
    ASSERT_GE(server, 0);
    ASSERT_GE(client, 0);
    uint8_t error = 0;
    const uint16_t id = manager.Connect(client, "127.0.0.1", manager.CheckHost(server)->GetPort(), 0, error);
    ASSERT_NE(id, 0);
    int host = -1;
    uint16_t connection = 0;
    ASSERT_EQ(PopNext(manager, host, connection), kConnectEvent);
    ASSERT_EQ(PopNext(manager, host, connection), kConnectEvent);
    uint16_t port = 0, node = 7;
    uint64_t network = 0;
    EXPECT_EQ(manager.GetConnectionInfo(client, id, port, network, node, error), "127.0.0.1");
    EXPECT_EQ(port, manager.CheckHost(server)->GetPort());
    EXPECT_EQ(network, ~uint64_t(0));
    EXPECT_EQ(node, 0);
    EXPECT_EQ(manager.GetConnectionInfo(0xFFFE, id, port, network, node, error), "");
    EXPECT_EQ(error, kBadArgument);

    struct Case
    {
        uint8_t channel;
        int length;
        bool sent;
        uint8_t error;
    };
    const std::vector<char> data(70000, 'd');
    const Case cases[] = {
        {0, 1962, true, kOk},
        {0, 1963, false, kMessageTooLong},
        {1, 60000, true, kOk},
        {1, 65527, false, kNoResources},
        {1, 65528, false, kMessageTooLong},
        {0, 0, false, kMalformedPacket},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(manager.Send(client, id, c.channel, data.data(), c.length, error), c.sent) << c.length;
        EXPECT_EQ(error, c.error) << c.length;
    }
    {
        TestLogCapture log;
        const uint8_t family1[16] = {16, 1};
        EXPECT_EQ(manager.ConnectSockAddr(client, family1, sizeof(family1), 0, error), 0);
        EXPECT_EQ(error, kBadArgument);
        EXPECT_TRUE(log.Contains("Invalid sockaddr object"));
        EXPECT_EQ(manager.ConnectWithSimulator(client, "127.0.0.1", 1, 0, error, nullptr), 0);
        EXPECT_TRUE(log.Contains("network simulation allowed only for editor or developer build or in debug mode only"));
    }
}

TEST(VNETNetLibraryManager, PopDataVisitsTheHostsInTurn)
{
    NetLibraryManager manager;
    ConnectionConfig config = Channels({Reliable});
    const int first = manager.AddHost(HostTopology(config, 2), "127.0.0.1", 0);
    const int second = manager.AddHost(HostTopology(config, 2), "127.0.0.1", 0);
    const int third = manager.AddHost(HostTopology(config, 2), "127.0.0.1", 0);
    ASSERT_EQ(third, 2);
    uint8_t error = 0;
    // A connection from the first host to the third, made from a socket address.
    sockaddr_in to = {};
    to.sin_family = AF_INET;
    to.sin_port = htons(manager.CheckHost(third)->GetPort());
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    uint8_t bytes[16];
    std::memcpy(bytes, &to, sizeof(to));
    bytes[0] = 16;
    bytes[1] = 2;
    ASSERT_NE(manager.ConnectSockAddr(first, bytes, sizeof(bytes), 0, error), 0);
    std::vector<uint8_t> buffer(64);
    uint16_t connection = 0;
    uint8_t channel = 0;
    size_t received = 0;
    EventType type = kNothingEvent;
    for (int i = 0; i < 400 && type == kNothingEvent; ++i)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        type = manager.PopDataFromHost(first, connection, channel, buffer.data(), buffer.size(), received, error);
    }
    ASSERT_EQ(type, kConnectEvent);
    int host = -1;
    ASSERT_EQ(PopNext(manager, host, connection), kConnectEvent);
    EXPECT_EQ(host, third);
    (void)second;
    // Discovery runs once per library.
    const std::vector<std::string> loopback = {"127.0.0.1"};
    EXPECT_TRUE(manager.StartBroadcastDiscovery(first, 9, 1, 1, 1, nullptr, 0, 1000, error, &loopback));
    EXPECT_FALSE(manager.StartBroadcastDiscovery(first, 9, 1, 1, 1, nullptr, 0, 1000, error, &loopback));
    EXPECT_EQ(error, kBadArgument);
    EXPECT_FALSE(manager.StartBroadcastDiscovery(second, 9, 1, 1, 1, nullptr, 0, 1000, error, &loopback));
    EXPECT_EQ(error, kBadArgument);
    manager.StopBroadcastDiscovery();
    EXPECT_TRUE(manager.StartBroadcastDiscovery(second, 9, 1, 1, 1, nullptr, 0, 1000, error, &loopback));
}
}

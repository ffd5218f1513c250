/*
 * Runs NetLibraryManager over real sockets on the loopback address, checking host ids, send and
 * receive limits, thread sharing and disconnects. Connecting tests add hosts on port 0, so the
 * system picks a free port, and read it back through CheckHost. Connects and sends are finished by
 * a background thread, so the helpers poll PopData or PopDataFromHost until an event arrives or a
 * time limit passes. A connection raises one connect event at each end, and both have to be taken
 * before a test can expect data. The thread tests read /proc and so depend on Linux.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <netinet/in.h>
#include <string>
#include <thread>
#include <vector>

#include "Modules/VNET/VNETNetLibraryManager.h"
#include "Runtime/Logging/Tests/TestLogCapture.h"

using namespace VNET;

namespace
{
// Adds one channel per entry, so a channel's number is its index in `types`: {Reliable,
// ReliableFragmented} gives channel 0 and channel 1 in that order. Tests pass these indexes to
// Send.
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
    // 400 polls with a pause of 5 ms make the two seconds. The pause leaves the processor to the
    // transport thread, which has to run before an event can appear.
    for (int i = 0; i < 400; ++i)
    {
        uint8_t channel = 0, error = 0;
        size_t received = 0;
        const EventType type = manager.PopData(host, connection, channel, buffer.data(), buffer.size(), received, error);
        if (type != kNothingEvent)
            return type;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Running out of time looks the same as an idle library, so callers compare the result with
    // the event they expect.
    return kNothingEvent;
}

TEST(VNETNetLibraryManager, HostsAreCheckedAndTheirIdsReused)
{
    GlobalConfig global;
    // With room for two hosts the valid ids are 0 and 1, which makes the third add below fail.
    global.MaxHosts = 2;
    NetLibraryManager manager(&global);
    ConnectionConfig config = Channels({Reliable});
    {
        TestLogCapture log;
        // A topology without connections is refused before an id is used up: the next successful
        // add still gets id 0.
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
    // Frees id 0 while host 1 stays, so the calls that follow meet an id that is in range but has
    // no host behind it.
    EXPECT_TRUE(manager.RemoveHost(0));
    uint8_t error = 0;
    {
        TestLogCapture log;
        EXPECT_FALSE(manager.RemoveHost(0));
        EXPECT_TRUE(log.Contains("host id {0} out of bound or host has been already removed"));
        // Connect has no separate failure flag. It returns connection id 0, and the reason is in
        // `error`, which is why valid ids are tested elsewhere as being non-zero.
        EXPECT_EQ(manager.Connect(0, "127.0.0.1", 1, 0, error), 0);
        EXPECT_EQ(error, BadHost);
        EXPECT_TRUE(log.Contains("host id {0} has been already deleted"));
        // Id 5 is beyond the two slots and gets the out of bound message, unlike id 0 above, which
        // is in range but already deleted.
        EXPECT_FALSE(manager.Send(5, 1, 0, "x", 1, error));
        EXPECT_EQ(error, BadHost);
        EXPECT_TRUE(log.Contains("host id out of bound id {5} max id should be greater than 0 and less than {2}"));
        // 0xFFFE is treated as the id of the web socket host, so the message speaks of that host
        // and not of an id out of bound.
        EXPECT_FALSE(manager.Disconnect(0xFFFE, 1, error));
        EXPECT_EQ(error, BadHost);
        EXPECT_TRUE(log.Contains("web socket host doesn't exist"));
        EXPECT_EQ(manager.AddWsHost(HostTopology(config, 2), 0, nullptr), -1);
        EXPECT_TRUE(log.Contains("web socket server has not been supported for this platform"));
    }
    // The freed id 0 is handed out again, although host 1 was added after it. An id held past
    // RemoveHost can therefore come to mean a different host.
    EXPECT_EQ(manager.AddHost(HostTopology(config, 2), "127.0.0.1", 0), 0);
}

TEST(VNETNetLibraryManager, CallsOnEveryMissingHostFail)
{
    NetLibraryManager manager;
    TestLogCapture log;
    std::vector<uint8_t> buffer(16);
    // The web socket id, two ids under which no host was added, and a negative one. The manager
    // has no hosts here, so each call has to report BadHost whatever the form of the id.
    for (int host : {0xFFFE, 0, 3, -1})
    {
        uint8_t error = 0;
        uint16_t connection = 0;
        uint8_t channel = 0;
        size_t received = 0;
        EXPECT_EQ(manager.Connect(host, "127.0.0.1", 1, 0, error), 0);
        EXPECT_EQ(error, BadHost);
        EXPECT_FALSE(manager.Disconnect(host, 1, error));
        EXPECT_EQ(error, BadHost);
        // Polling a missing host gives the same event as polling an idle one. Only `error` tells
        // the two apart.
        EXPECT_EQ(manager.PopDataFromHost(host, connection, channel, buffer.data(), buffer.size(), received, error), kNothingEvent);
        EXPECT_EQ(error, BadHost);
        EXPECT_EQ(manager.GetCurrentRTT(host, 1, error), 0u);
        EXPECT_EQ(error, BadHost);
        manager.SetBroadcastCredentials(host, 1, 1, 1, error);
        EXPECT_EQ(error, BadHost);
    }
    int host = -1;
    uint16_t connection = 0;
    uint8_t channel = 0, error = 0;
    size_t received = 0;
    // Without hosts, PopData has nothing to visit and reports no event; unlike PopDataFromHost, it
    // is given no host id that could be wrong.
    EXPECT_EQ(manager.PopData(host, connection, channel, buffer.data(), buffer.size(), received, error), kNothingEvent);
}

TEST(VNETNetLibraryManager, SendLimitsAndTheGlobalPacketSize)
{
    GlobalConfig global;
    NetLibraryManager manager(&global);
    ConnectionConfig config = Channels({Reliable, ReliableFragmented});
    // Above the global limit of 2000 on purpose. Adding the host succeeds with a warning and the
    // size is lowered to 2000, on which the longest message in the cases below depends.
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
    // One event belongs to the client and one to the server, in either order, so the host that
    // PopNext reports is not checked.
    ASSERT_EQ(PopNext(manager, host, connection), kConnectEvent);
    ASSERT_EQ(PopNext(manager, host, connection), kConnectEvent);
    // `node` starts at 7 and `network` at 0, values that differ from the expected results, so the
    // checks show that the call wrote both.
    uint16_t port = 0, node = 7;
    uint64_t network = 0;
    EXPECT_EQ(manager.GetConnectionInfo(client, id, port, network, node, error), "127.0.0.1");
    EXPECT_EQ(port, manager.CheckHost(server)->GetPort());
    // A connection made by address and not through a relay reports a network id with all bits set
    // and node 0.
    EXPECT_EQ(network, ~uint64_t(0));
    EXPECT_EQ(node, 0);
    // GetConnectionInfo reports the missing web socket host as BadArgument, not as the BadHost
    // that Connect, Send and Disconnect give.
    EXPECT_EQ(manager.GetConnectionInfo(0xFFFE, id, port, network, node, error), "");
    EXPECT_EQ(error, BadArgument);

    // One Send with its expected result and error. The cases run in order over the same
    // connection, so a message accepted by an earlier case may still be on its way during a later
    // one.
    struct Case
    {
        uint8_t channel;
        int length;
        bool sent;
        uint8_t error;
    };
    const std::vector<char> data(70000, 'd');
    // On the plain reliable channel the longest message is 1962 bytes, 38 less than the lowered
    // packet size of 2000. The fragmented channel takes 60000 bytes. There 65527 still passes the
    // length check but finds no resources, while 65528 is already too long. An empty message is
    // refused as malformed.
    const Case cases[] = {
        {0, 1962, true, Ok},
        {0, 1963, false, MessageTooLong},
        {1, 60000, true, Ok},
        {1, 65527, false, NoResources},
        {1, 65528, false, MessageTooLong},
        {0, 0, false, MalformedPacket},
    };
    for (const Case& c : cases)
    {
        // `error` is compared after successful sends too, so Send has to set it to Ok and not
        // leave the value of the case before.
        EXPECT_EQ(manager.Send(client, id, c.channel, data.data(), c.length, error), c.sent) << c.length;
        EXPECT_EQ(error, c.error) << c.length;
    }
    {
        TestLogCapture log;
        // The first byte holds the length, 16, and the second the address family. Family 1 is
        // refused, while the address with family 2 in PopDataVisitsTheHostsInTurn is accepted.
        const uint8_t family1[16] = {16, 1};
        EXPECT_EQ(manager.ConnectSockAddr(client, family1, sizeof(family1), 0, error), 0);
        EXPECT_EQ(error, BadArgument);
        EXPECT_TRUE(log.Contains("Invalid sockaddr object"));
        // The call fails and logs that simulation is not allowed in this build. The simulator
        // settings are passed as null.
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
    // Ids are given out in the order of adding, so the third host has id 2 and the second lies
    // between the two that get connected.
    ASSERT_EQ(third, 2);
    uint8_t error = 0;
    // A connection from the first host to the third, made from a socket address.
    sockaddr_in to = {};
    // Port and address go in network byte order, as in any sockaddr_in. The family set here is
    // overwritten in the byte copy below.
    to.sin_family = AF_INET;
    to.sin_port = htons(manager.CheckHost(third)->GetPort());
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    uint8_t bytes[16];
    std::memcpy(bytes, &to, sizeof(to));
    // ConnectSockAddr expects a length byte followed by a family byte, while Linux keeps a
    // two-byte family in the same place. The port and address behind them start at offset 2 in
    // both layouts, so only these two bytes are replaced.
    bytes[0] = 16;
    bytes[1] = 2;
    ASSERT_NE(manager.ConnectSockAddr(first, bytes, sizeof(bytes), 0, error), 0);
    std::vector<uint8_t> buffer(64);
    uint16_t connection = 0;
    uint8_t channel = 0;
    size_t received = 0;
    EventType type = kNothingEvent;
    // Takes the first host's own connect event directly from that host. Without this, the PopNext
    // below could return it in place of the third host's event.
    for (int i = 0; i < 400 && type == kNothingEvent; ++i)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        type = manager.PopDataFromHost(first, connection, channel, buffer.data(), buffer.size(), received, error);
    }
    ASSERT_EQ(type, kConnectEvent);
    int host = -1;
    // The one connect event left is the third host's. PopData has to go past the first and second
    // hosts, which have nothing to report, to find it.
    ASSERT_EQ(PopNext(manager, host, connection), kConnectEvent);
    EXPECT_EQ(host, third);
    (void)second;
    // Discovery runs once per library.
    const std::vector<std::string> loopback = {"127.0.0.1"};
    EXPECT_TRUE(manager.StartBroadcastDiscovery(first, 9, 1, 1, 1, nullptr, 0, 1000, error, &loopback));
    // A second start is refused both for the host already running discovery and for another host
    // of the library, since they share one discovery. Once it is stopped, the second host may
    // start it.
    EXPECT_FALSE(manager.StartBroadcastDiscovery(first, 9, 1, 1, 1, nullptr, 0, 1000, error, &loopback));
    EXPECT_EQ(error, BadArgument);
    EXPECT_FALSE(manager.StartBroadcastDiscovery(second, 9, 1, 1, 1, nullptr, 0, 1000, error, &loopback));
    EXPECT_EQ(error, BadArgument);
    manager.StopBroadcastDiscovery();
    EXPECT_TRUE(manager.StartBroadcastDiscovery(second, 9, 1, 1, 1, nullptr, 0, 1000, error, &loopback));
}
}

namespace
{
// Refers to a manager owned by the test, which has to outlive the pair. `id` is the connection as
// the client knows it; the server has its own id for it, delivered with its events.
struct Pair
{
    NetLibraryManager& manager;
    int server = -1, client = -1;
    uint16_t id = 0;
};

// A client host connected to a server host of the same library; both connect events taken.
bool ConnectPair(Pair& pair, const ConnectionConfig& config)
{
    pair.server = pair.manager.AddHost(HostTopology(config, 2), "127.0.0.1", 0);
    pair.client = pair.manager.AddHost(HostTopology(config, 2), "127.0.0.1", 0);
    if (pair.server < 0 || pair.client < 0)
        return false;
    uint8_t error = 0;
    pair.id = pair.manager.Connect(pair.client, "127.0.0.1", pair.manager.CheckHost(pair.server)->GetPort(), 0, error);
    int host = -1;
    uint16_t connection = 0;
    // Both events are taken here so that the first thing a test reads from either host is its own
    // data. The second pop is skipped when the first fails, which keeps a failed setup from
    // waiting twice.
    return pair.id != 0 && PopNext(pair.manager, host, connection) == kConnectEvent
        && PopNext(pair.manager, host, connection) == kConnectEvent;
}
}

TEST(VNETNetLibraryManager, AReaderBehindItsLimitLosesNoReliableMessage)
{
    // `overflows` says whether the server is expected to drop datagrams at this limit. A limit of
    // 0 means no limit, so that case must finish without a single overflow.
    struct Case
    {
        uint8_t qos;
        uint16_t limit;
        bool overflows;
    };
    const Case cases[] = {
        {ReliableSequenced, 0, false},
        {ReliableSequenced, 24, true},
        {Reliable, 24, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "qos " << int(c.qos) << " limit " << c.limit);
        GlobalConfig global;
        global.ReactorMaximumReceivedMessages = c.limit;
        NetLibraryManager manager(&global);
        ConnectionConfig config = Channels({c.qos});
        // A short resend timeout, so that messages dropped while the reader is away are offered
        // again several times within the test.
        config.ResendTimeout = 100;
        Pair pair{manager};
        ASSERT_TRUE(ConnectPair(pair, config));
        // Enough to pass the limit of 24: a packet of at most 2000 bytes holds four 400-byte
        // messages at best, so 300 messages need at least 75 datagrams.
        const uint32_t count = 300;
        uint8_t error = 0;
        // A few messages to a packet, so that the limit of datagrams is reached.
        std::vector<uint8_t> message(400, 'm');
        for (uint32_t i = 0; i < count; ++i)
        {
            // The first four bytes carry the message's number, from which the reader detects
            // repeats, losses and a wrong order.
            std::memcpy(message.data(), &i, sizeof(i));
            ASSERT_TRUE(manager.Send(pair.client, pair.id, 0, message.data(), int(message.size()), error)) << i;
        }
        // The reader looks away long enough for every message to have been offered.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        std::vector<bool> seen(count, false);
        uint32_t next = 0, got = 0;
        uint16_t from = 0;
        bool ordered = true, once = true;
        // Bounds the wait for resends. If a message were lost for good, the loop would end here
        // and the count check would fail instead of the test hanging.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (got < count && std::chrono::steady_clock::now() < deadline)
        {
            uint16_t connection = 0;
            uint8_t channel = 0;
            size_t received = 0;
            const EventType type = manager.PopDataFromHost(pair.server, connection, channel, message.data(), message.size(), received, error);
            if (type == kNothingEvent)
            {
                // Blocks until the host has an event or 5 ms pass, so the loop neither spins nor
                // misses the deadline by much.
                manager.CheckHost(pair.server)->WaitForEvent(5);
                continue;
            }
            ASSERT_EQ(type, kDataEvent);
            ASSERT_EQ(received, message.size());
            uint32_t value = 0;
            std::memcpy(&value, message.data(), sizeof(value));
            // Must come before `seen[value]`, as a damaged number would index past the vector.
            ASSERT_LT(value, count);
            // The server's own id for the connection, needed to send the reply at the end.
            from = connection;
            once = once && !seen[value];
            seen[value] = true;
            // Order is demanded only of ReliableSequenced. Plain Reliable may hand over message 5
            // before message 4, for example when 4 had to be resent, so there only completeness
            // and uniqueness count.
            ordered = ordered && (c.qos != ReliableSequenced || value == next);
            next = value + 1;
            ++got;
        }
        EXPECT_EQ(got, count);
        EXPECT_TRUE(once);
        EXPECT_TRUE(ordered);
        // Proves that the limit was really reached in the limited cases. Otherwise the checks
        // above would pass without a datagram having been dropped.
        EXPECT_EQ(manager.CheckHost(pair.server)->GetStatistics().receiveOverflows.load() > 0, c.overflows);
        // Still connected: a reply gets through.
        EXPECT_TRUE(manager.Send(pair.server, from, 0, &next, sizeof(next), error));
    }
}

TEST(VNETNetLibraryManager, TheSendersLimitRefusesWhatItCannotHold)
{
    GlobalConfig global;
    // Small on purpose: with no acknowledgements coming back, a handful of unacknowledged messages
    // is enough to make Send fail.
    global.ReactorMaximumSentMessages = 8;
    // A reader that holds one datagram unread keeps the sender's messages unacknowledged.
    global.ReactorMaximumReceivedMessages = 1;
    NetLibraryManager manager(&global);
    ConnectionConfig config = Channels({Reliable, ReliableFragmented});
    Pair pair{manager};
    ASSERT_TRUE(ConnectPair(pair, config));
    const std::vector<uint8_t> data(4000, 'f');
    uint8_t error = 0;
    bool refused = false;
    {
        TestLogCapture log;
        // The loop stops at the first refusal and doesn't count the sends before it, since some
        // messages may be acknowledged before the server's limit takes hold.
        for (int i = 0; i < 400 && !refused; ++i)
        {
            // The loop ends with this call when it fails, so `error` still holds the reason of the
            // refusal afterwards.
            refused = !manager.Send(pair.client, pair.id, 0, data.data(), 8, error);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_TRUE(refused);
        EXPECT_EQ(error, NoResources);
        EXPECT_TRUE(log.Contains("No memory to allocate message with len {8} "));
    }
    // Refused again while nothing got through: retries are not logged again.
    TestLogCapture log;
    // 4000 bytes exceed a packet, so this takes the path for long messages, whose failure has its
    // own log text. The short send after it covers the other path; both have to fail quietly.
    EXPECT_FALSE(manager.Send(pair.client, pair.id, 1, data.data(), int(data.size()), error));
    EXPECT_EQ(error, NoResources);
    EXPECT_FALSE(manager.Send(pair.client, pair.id, 0, data.data(), 8, error));
    EXPECT_EQ(error, NoResources);
    EXPECT_FALSE(log.Contains("no free memory for long message"));
    EXPECT_FALSE(log.Contains("No memory to allocate"));
}

TEST(VNETNetLibraryManager, AHostAtItsReceiveLimitStillTakesItsAcknowledgements)
{
    GlobalConfig global;
    // With at most 8 messages waiting, 200 can only get through if acknowledgements keep freeing
    // room. If the client dropped them along with the data it has no space for, its sends would
    // stop being accepted after the first few.
    global.ReactorMaximumSentMessages = 8;
    global.ReactorMaximumReceivedMessages = 1;
    NetLibraryManager manager(&global);
    ConnectionConfig config = Channels({ReliableSequenced});
    config.ResendTimeout = 100;
    Pair pair{manager};
    ASSERT_TRUE(ConnectPair(pair, config));
    // The server fills the client's unread messages; the client then only sends,
    // waiting for room as its acknowledgements come back, and never reads.
    uint8_t error = 0;
    uint16_t serverSide = 0;
    constexpr uint32_t kCount = 200;
    uint32_t sent = 0, next = 0;
    bool ordered = true, filled = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (next < kCount && std::chrono::steady_clock::now() < deadline)
    {
        // A refused send leaves `sent` as it is, so the same number is tried again in the next
        // round and the server sees no gaps.
        if (sent < kCount && manager.Send(pair.client, pair.id, 0, &sent, sizeof(sent), error))
            ++sent;
        uint16_t connection = 0;
        uint8_t channel = 0;
        size_t received = 0;
        uint32_t value = 0;
        uint8_t popError = 0;
        const EventType type = manager.PopDataFromHost(pair.server, connection, channel, &value, sizeof(value), received, popError);
        if (type == kDataEvent)
        {
            ordered = ordered && value == next;
            ++next;
            serverSide = connection;
            // Done once, after the first message has told the server its connection id. Eight
            // messages against a receive limit of one keep the client full, as it never reads.
            // Their results are ignored, because it only matters that some arrive.
            for (uint32_t i = 0; !filled && i < 8; ++i)
                manager.Send(pair.server, serverSide, 0, &i, sizeof(i), error);
            filled = true;
        }
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(next, kCount);
    EXPECT_TRUE(ordered);
    // Confirms that the client did drop datagrams at its limit. Without that, the test would say
    // nothing about acknowledgements reaching a full host.
    EXPECT_GT(manager.CheckHost(pair.client)->GetStatistics().receiveOverflows.load(), 0u);
}

namespace
{
// Calls `visit` with the /proc directory of each thread of this process named
// as the transport names its thread; their count, or -1.
template <class Visit>
int VisitTransportThreads(Visit&& visit)
{
    int count = 0;
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks)
        return -1;
    // Entries without a readable `comm` file, such as "." or a thread that ended after being
    // listed, are passed over like threads with another name.
    while (dirent* entry = readdir(tasks))
    {
        const std::string task = std::string("/proc/self/task/") + entry->d_name;
        std::ifstream comm(task + "/comm");
        std::string name;
        if (!std::getline(comm, name) || name != "VNET")
            continue;
        ++count;
        visit(task);
    }
    closedir(tasks);
    return count;
}

int TransportThreads()
{
    // Needs only the count, so the visitor does nothing. The result is -1 when /proc can't be
    // read, which the callers rule out before comparing counts.
    return VisitTransportThreads([](const std::string&) {});
}

// The times the transport's one thread was switched to so far (each wake-up
// is one), or -1 when there is not exactly one such thread.
long TransportThreadSwitches()
{
    long switches = 0;
    const int count = VisitTransportThreads([&](const std::string& task) {
        std::ifstream status(task + "/status");
        // The kernel lists the two kinds of switches on separate lines, such as
        // "voluntary_ctxt_switches:" followed by a tab and 12. The text after the colon goes to
        // stol, which skips the tab. Both kinds are added up.
        for (std::string line; std::getline(status, line);)
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
                switches += std::stol(line.substr(line.find(':') + 1));
    });
    // With two such threads the sum would mix their switches, so it isn't returned. This requires
    // that no other library is alive during the measurement.
    return count == 1 ? switches : -1;
}

// The next event of `host`, within two seconds; its data in `text`.
EventType PopFrom(NetLibraryManager& manager, int host, uint16_t& connection, std::string& text)
{
    std::vector<char> buffer(2048);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < deadline)
    {
        uint8_t channel = 0, error = 0;
        size_t received = 0;
        const EventType type = manager.PopDataFromHost(host, connection, channel, buffer.data(), buffer.size(), received, error);
        if (type != kNothingEvent)
        {
            text.assign(buffer.data(), received);
            return type;
        }
        manager.CheckHost(host)->WaitForEvent(5);
    }
    return kNothingEvent;
}

// Connects `client` to `server` and sends `text` through it: true when the
// server takes the connection and the text.
bool ConnectAndSend(NetLibraryManager& manager, int client, int server, const std::string& text)
{
    uint8_t error = 0;
    const uint16_t id = manager.Connect(client, "127.0.0.1", manager.CheckHost(server)->GetPort(), 0, error);
    uint16_t connection = 0;
    std::string got;
    if (id == 0 || PopFrom(manager, client, connection, got) != kConnectEvent || PopFrom(manager, server, connection, got) != kConnectEvent)
        return false;
    return manager.Send(client, id, 0, text.data(), int(text.size()), error) && PopFrom(manager, server, connection, got) == kDataEvent &&
        got == text;
}

// A server host and two client hosts of one library, each client connected
// (connection 1) and heard once.
struct ThreeHosts
{
    int server = -1, first = -1, second = -1;
};

// The server's topology has room for both clients. The clients connect one after the other, so the
// server's events for the first are finished before the second begins. Each client has only this
// one connection, hence the id 1 used in the tests.
bool AddThreeHosts(NetLibraryManager& manager, const ConnectionConfig& config, ThreeHosts& hosts)
{
    hosts.server = manager.AddHost(HostTopology(config, 4), "127.0.0.1", 0);
    hosts.first = manager.AddHost(HostTopology(config, 2), "127.0.0.1", 0);
    hosts.second = manager.AddHost(HostTopology(config, 2), "127.0.0.1", 0);
    return hosts.second >= 0 && ConnectAndSend(manager, hosts.first, hosts.server, "from the first") &&
        ConnectAndSend(manager, hosts.second, hosts.server, "from the second");
}
}

TEST(VNETNetLibraryManager, EveryHostOfALibraryIsServedByOneThread)
{
    // Tests compare with this starting count and not with fixed numbers, so a transport thread
    // that already exists in the process does no harm.
    const int before = TransportThreads();
    ASSERT_GE(before, 0);
    {
        NetLibraryManager manager;
        // The thread starts with the library, before there is any host. Adding three hosts
        // afterwards must not change the count.
        EXPECT_EQ(TransportThreads(), before + 1);
        const ConnectionConfig config = Channels({Reliable});
        ThreeHosts hosts;
        ASSERT_TRUE(AddThreeHosts(manager, config, hosts));
        EXPECT_EQ(TransportThreads(), before + 1);
        {
            // A host made outside a library has a thread of its own.
            VirtualUserHost alone(HostTopology(config, 2), manager.GetConfig());
            ASSERT_TRUE(alone.Open("127.0.0.1", 0));
            EXPECT_EQ(TransportThreads(), before + 2);
        }
        // The separate host takes its thread with it when it is destroyed, while the library's
        // thread goes on.
        EXPECT_EQ(TransportThreads(), before + 1);
        EXPECT_TRUE(manager.RemoveHost(hosts.first));
        EXPECT_EQ(TransportThreads(), before + 1);
    }
    // Checked as soon as the library is destroyed, so its destructor has to wait for the thread to
    // end and not merely ask it to.
    EXPECT_EQ(TransportThreads(), before);
}

TEST(VNETNetLibraryManager, ARemovedHostLeavesNothingBehindInTheSharedThread)
{
    NetLibraryManager manager;
    ConnectionConfig config = Channels({Reliable});
    // Short timeouts bring the removed host's ping and resend times within the test, and let the
    // server give up on the silent client well inside PopFrom's two seconds.
    config.PingTimeout = 30;
    config.ResendTimeout = 40;
    config.DisconnectTimeout = 300;
    ThreeHosts hosts;
    ASSERT_TRUE(AddThreeHosts(manager, config, hosts));
    const int server = hosts.server, leaving = hosts.first, staying = hosts.second;
    // The leaving host goes with its ping, acknowledgement and resend timers
    // still set: the reactor runs on past all of them for the others.
    uint8_t error = 0;
    const std::string burst(400, 'b');
    for (int i = 0; i < 50; ++i)
        ASSERT_TRUE(manager.Send(leaving, 1, 0, burst.data(), int(burst.size()), error));
    EXPECT_TRUE(manager.RemoveHost(leaving));
    uint16_t connection = 0;
    std::string got;
    EventType type = kDataEvent;
    // Part of the burst may have reached the server before the removal. These messages are read
    // away until something else comes, which has to be the disconnect. The initial kDataEvent only
    // gets the loop started.
    while (type == kDataEvent)
        type = PopFrom(manager, server, connection, got);
    // The server notices the silence; the staying host was served throughout.
    EXPECT_EQ(type, kDisconnectEvent);
    EXPECT_EQ(manager.Send(staying, 1, 0, "still", 5, error), true);
    ASSERT_EQ(PopFrom(manager, server, connection, got), kDataEvent);
    EXPECT_EQ(got, "still");
    // The removed host's id serves a new host on the same thread.
    EXPECT_EQ(manager.AddHost(HostTopology(config, 2), "127.0.0.1", 0), leaving);
    // `leaving` now names the new host. Timers or connections left over from the old one would
    // disturb this exchange, since both use the same id.
    EXPECT_TRUE(ConnectAndSend(manager, leaving, server, "again"));
}

// A disconnect called just before the client's host goes, by its removal or
// by its whole library ending: the server hears the disconnect (error 0), not
// the silence of its timeout.
TEST(VNETNetLibraryManager, ADisconnectCalledJustBeforeTheHostGoesReachesThePeer)
{
    for (const bool endLibrary : {false, true})
    {
        SCOPED_TRACE(endLibrary);
        // The two ends live in separate libraries, so that ending the client's library leaves the
        // server running to hear about it.
        NetLibraryManager serverSide;
        ConnectionConfig config = Channels({Reliable});
        // Far longer than the roughly two seconds the server is polled below, so a disconnect seen
        // in that time can't come from the timeout.
        config.DisconnectTimeout = 30000;
        const int server = serverSide.AddHost(HostTopology(config, 2), "127.0.0.1", 0);
        ASSERT_GE(server, 0);
        {
            // This scope ends the client's library. In the second round that happens straight
            // after Disconnect, with the host still in place, so the destructor must let the
            // notice out first.
            NetLibraryManager clientSide;
            const int client = clientSide.AddHost(HostTopology(config, 2), "127.0.0.1", 0);
            uint8_t error = 0;
            const uint16_t id = clientSide.Connect(client, "127.0.0.1", serverSide.CheckHost(server)->GetPort(), 0, error);
            uint16_t connection = 0;
            std::string got;
            ASSERT_EQ(PopFrom(clientSide, client, connection, got), kConnectEvent);
            ASSERT_EQ(PopFrom(serverSide, server, connection, got), kConnectEvent);
            ASSERT_TRUE(clientSide.Disconnect(client, id, error));
            if (!endLibrary)
            {
                ASSERT_TRUE(clientSide.RemoveHost(client));
            }
        }
        std::vector<char> buffer(64);
        EventType type = kNothingEvent;
        uint8_t error = 0xFF;
        for (int i = 0; i < 400 && type == kNothingEvent; ++i)
        {
            uint16_t connection = 0;
            uint8_t channel = 0;
            size_t received = 0;
            error = 0;
            // Polls directly and not through PopFrom, which discards the error, while the error is
            // what separates a called disconnect from a timeout.
            type = serverSide.PopDataFromHost(server, connection, channel, buffer.data(), buffer.size(), received, error);
            if (type == kNothingEvent)
                serverSide.CheckHost(server)->WaitForEvent(5);
        }
        EXPECT_EQ(type, kDisconnectEvent);
        EXPECT_EQ(error, Ok);
    }
}

TEST(VNETNetLibraryManager, AnIdleLibrarysThreadSleepsUntilThereIsWork)
{
    NetLibraryManager manager;
    ConnectionConfig config = Channels({Reliable});
    config.PingTimeout = 500;
    const int first = manager.AddHost(HostTopology(config, 2), "127.0.0.1", 0);
    const int second = manager.AddHost(HostTopology(config, 2), "127.0.0.1", 0);
    ASSERT_GE(second, 0);
    // Hosts without connections: nothing is due, the thread never wakes.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Taken after a short rest, so the wake-ups caused by adding the hosts are not counted.
    long before = TransportThreadSwitches();
    ASSERT_GE(before, 0);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    // Two switches are allowed for chance. A thread that woke every 10 ms would show about 100 in
    // this second.
    EXPECT_LE(TransportThreadSwitches() - before, 2);
    // Connected, it wakes for the pings of both ends (a few a second), not at a fixed rate.
    ASSERT_TRUE(ConnectAndSend(manager, first, second, "hello"));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    before = TransportThreadSwitches();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    // With a ping interval of 500, two ends send about four pings a second, and each causes a few
    // wake-ups for sending and receiving. The bound of 40 leaves room for that but not for a loop
    // ticking every 10 ms.
    EXPECT_LE(TransportThreadSwitches() - before, 40);
}

TEST(VNETNetLibraryManager, ASendWakesTheSleepingThreadAtOnce)
{
    // The timers are far off: a send the thread did not wake for waits seconds.
    NetLibraryManager manager;
    ConnectionConfig config = Channels({Reliable, Unreliable});
    // Overrides the delay of 1 from Channels, so a message is due as soon as it is sent and the
    // thread has no reason to hold it back.
    config.SendDelay = 0;
    config.PingTimeout = 4000;
    config.DisconnectTimeout = 10000;
    const int client = manager.AddHost(HostTopology(config, 2), "127.0.0.1", 0);
    const int server = manager.AddHost(HostTopology(config, 2), "127.0.0.1", 0);
    ASSERT_TRUE(ConnectAndSend(manager, client, server, "hello"));
    for (int round = 0; round < 12; ++round)
    {
        SCOPED_TRACE(round);
        // Long enough for the thread to finish its acknowledgements and sleep.
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        // Even rounds use the reliable channel and odd ones the unreliable, so the wake-up is
        // tested for both kinds of message.
        const uint8_t channel = uint8_t(round % 2);
        const std::string text = "round " + std::to_string(round);
        uint8_t error = 0;
        uint16_t from = 0;
        std::string got;
        ASSERT_TRUE(manager.Send(client, 1, channel, text.data(), int(text.size()), error));
        ASSERT_EQ(PopFrom(manager, server, from, got), kDataEvent);
        EXPECT_EQ(got, text);
        // And the answer, sent from the reader's thread as soon as it has the message.
        ASSERT_TRUE(manager.Send(server, from, channel, got.data(), int(got.size()), error));
        uint16_t back = 0;
        ASSERT_EQ(PopFrom(manager, client, back, got), kDataEvent);
        EXPECT_EQ(got, text);
    }
}

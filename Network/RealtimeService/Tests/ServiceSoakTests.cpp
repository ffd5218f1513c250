// Many clients on one service for a while: 200 connections on loopback keep
// reliable operations flowing, and every answer comes exactly once, in order.
// Runs under its own label (SEDGE_SOAK_SECONDS, default 60, sets the length).
#include "Network/Realtime/Peer/PeerFacade.h"
#include "Network/RealtimeService/RealtimeService.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

using namespace Realtime;

namespace
{
struct SoakClient : PeerListener
{
    PeerFacade facade{TransportProtocol::ReliableUdp};
    bool connected = false;
    bool lost = false;
    int32_t nextToSend = 0;
    int32_t nextExpected = 0;
    int32_t wrong = 0;
    int errors = 0;

    SoakClient() { facade.Listener = this; }
    void DebugOutput(PeerDebugLevel level, const std::string&) override
    {
        if (level == PeerDebugLevel::Errors)
            ++errors;
    }
    void OperationAnswered(const OpResponse& response) override
    {
        const Value& value = response.GetParameter(1);
        if (value.Kind() != ValueKind::Int32 || value.Get<int32_t>() != nextExpected)
            ++wrong;
        ++nextExpected;
    }
    void StatusReported(int32_t statusCode) override
    {
        if (statusCode == PeerStatus::Connected)
            connected = true;
        if (statusCode == PeerStatus::TimedOut || statusCode == PeerStatus::Disconnected || statusCode == PeerStatus::ReceiveFailed)
            lost = true;
    }
    void EventArrived(const EventRecord&) override {}
};
}

TEST(RealtimeServiceSoak, TwoHundredClientsExchangeReliableOperations)
{
    const char* configured = std::getenv("SEDGE_SOAK_SECONDS");
    const double seconds = configured ? std::atof(configured) : 60.0;
    // All 200 come from one address: past the cap per address that keeps a flood out.
    RealtimeService::ServiceSettings settings;
    settings.maxSessionsPerAddress = 256;
    RealtimeService::Service service(settings);
    ASSERT_TRUE(service.Start());
    const std::string address = "127.0.0.1:" + std::to_string(service.Port());
    std::vector<std::unique_ptr<SoakClient>> clients;
    for (int i = 0; i < 200; ++i)
    {
        clients.push_back(std::make_unique<SoakClient>());
        ASSERT_TRUE(clients.back()->facade.Connect(address, "soak"));
    }
    auto serviceAll = [&] {
        for (auto& client : clients)
        {
            while (client->facade.DispatchIncoming())
            {
            }
            while (client->facade.SendOutgoing())
            {
            }
        }
    };
    const auto connectDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    auto allConnected = [&] {
        for (auto& client : clients)
            if (!client->connected)
                return false;
        return true;
    };
    while (!allConnected() && std::chrono::steady_clock::now() < connectDeadline)
    {
        serviceAll();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(allConnected());
    EXPECT_EQ(service.SessionCount(), 200u);

    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end)
    {
        for (auto& client : clients)
            // Up to 20 operations waiting for their answers per client.
            while (client->nextToSend - client->nextExpected < 20)
            {
                ParameterTable params{{1, Value(client->nextToSend)}, {2, Value("soak")}};
                ASSERT_TRUE(client->facade.SendOperation(10, &params, true, 0));
                ++client->nextToSend;
            }
        serviceAll();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Let the last answers arrive.
    const auto drain = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    auto drained = [&] {
        for (auto& client : clients)
            if (client->nextExpected != client->nextToSend)
                return false;
        return true;
    };
    while (!drained() && std::chrono::steady_clock::now() < drain)
    {
        serviceAll();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    int64_t answered = 0;
    for (auto& client : clients)
    {
        EXPECT_FALSE(client->lost);
        EXPECT_EQ(client->wrong, 0);
        EXPECT_EQ(client->errors, 0);
        EXPECT_EQ(client->nextExpected, client->nextToSend);
        answered += client->nextExpected;
    }
    std::printf("%lld operations answered for 200 clients in %.0f s\n", static_cast<long long>(answered), seconds);
    for (auto& client : clients)
        client->facade.Disconnect();
    service.Stop();
}

// sedge-rtdemo: the realtime client against our realtime service on loopback.
//   sedge-rtdemo [--server HOST:PORT] [--tcp] [--encrypt] [--kill] [--reliable-timeout MS]
// Without --server it starts the service in this process on an ephemeral port of
// 127.0.0.1. It connects and prints the states and statuses it goes through and
// the server time; sends 1,000 reliable operations through 10% simulated loss and
// 50 ms jitter and checks that every one is answered in order; sends a 3,000-byte
// message that travels as fragments; then disconnects, or with --kill stops the
// service and shows the time-out. With --encrypt it first agrees a key with the
// service and sends the operations with encrypted bodies. With --tcp the same runs
// over framed TCP, with ping round trips (the simulation adds lag and jitter there;
// TCP loses nothing).
#include "Network/Realtime/Peer/PeerFacade.h"
#include "Network/Realtime/Tcp/TcpFramingPeer.h"
#include "Network/RealtimeService/RealtimeService.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

using namespace Realtime;

namespace
{
// Drives one client from main's own loop: each step starts something on the facade, then RunUntil
// keeps pumping until the callbacks on Demo have recorded the status or answer the step waits for.
// Statuses pile up over the whole run, while the answers are cleared before the large message. A
// step that fails prints its reason and ends the program with 1; a bad command line ends it with
// 2. StateName only serves the printed log.
const char* StateName(PeerConnectionState state)
{
    switch (state)
    {
        case PeerConnectionState::Offline: return "Offline";
        case PeerConnectionState::Opening: return "Opening";
        case PeerConnectionState::Open: return "Open";
        case PeerConnectionState::Closing: return "Closing";
        case PeerConnectionState::Expired: return "Expired";
        case PeerConnectionState::Handshaking: return "Handshaking";
    }
    // Reached only for a value outside the enum. The switch has no default, so a compiler can warn
    // when a new state lacks a case.
    return "?";
}

// Owns the facade and is also its listener. The facade holds a plain pointer back to this object,
// so a Demo must stay where it was built and not be copied or moved.
struct Demo : PeerListener
{
    PeerFacade facade;
    PeerConnectionState lastState = PeerConnectionState::Offline;
    // Never cleared, so Has tells whether a status was seen at any time in the run, not whether it
    // still holds.
    std::vector<int32_t> statuses;
    // In order of arrival, which the order check in main relies on.
    std::vector<OpResponse> responses;
    int errors = 0;

    explicit Demo(TransportProtocol transport) : facade(transport) { facade.Listener = this; }
    // Errors are counted as well as printed, because the count decides the exit code at the end.
    // Warnings are only printed, and other levels are dropped.
    void DebugOutput(PeerDebugLevel level, const std::string& text) override
    {
        if (level == PeerDebugLevel::Errors)
        {
            ++errors;
            std::printf("ERROR from the client: %s\n", text.c_str());
        }
        else if (level == PeerDebugLevel::Warnings)
            std::printf("client warning: %s\n", text.c_str());
    }
    void OperationAnswered(const OpResponse& response) override { responses.push_back(response); }
    void StatusReported(int32_t statusCode) override
    {
        statuses.push_back(statusCode);
        std::printf("status %d\n", statusCode);
    }
    void EventArrived(const EventRecord&) override {}

    // One pump of the client: takes in everything waiting, then sends until nothing is left. The
    // state is compared after both loops, so one that is entered and left within a single pass is
    // not printed.
    void Service()
    {
        while (facade.DispatchIncoming())
        {
        }
        while (facade.SendOutgoing())
        {
        }
        const PeerConnectionState state = facade.GetPeerState();
        if (state != lastState)
        {
            std::printf("state %d (%s)\n", static_cast<int>(state), StateName(state));
            lastState = state;
        }
    }
    // Pumps about every 5 ms until the condition holds, or returns false once the time is up. The
    // condition is tested right after each pump, so it sees what that pump delivered. The client
    // makes no progress outside these calls to Service, so every wait in main has to go through
    // here.
    template<class Condition>
    bool RunUntil(Condition condition, int milliseconds)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        while (std::chrono::steady_clock::now() < deadline)
        {
            Service();
            if (condition())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    bool Has(int32_t status) const { return std::find(statuses.begin(), statuses.end(), status) != statuses.end(); }
};

// Returns the exit code, so that main can print the reason and leave in one statement.
int Fail(const char* what)
{
    std::printf("ERROR: %s\n", what);
    return 1;
}
}

int main(int argc, char** argv)
{
    std::string server;
    bool kill = false;
    bool encrypt = false;
    bool tcp = false;
    int32_t reliableTimeout = 10000;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        // An option that needs a value matches only when another argument follows; as the last
        // word it falls through to the usage text.
        if (arg == "--server" && i + 1 < argc)
            server = argv[++i];
        else if (arg == "--kill")
            kill = true;
        else if (arg == "--encrypt")
            encrypt = true;
        else if (arg == "--tcp")
            tcp = true;
        else if (arg == "--reliable-timeout" && i + 1 < argc)
            reliableTimeout = std::atoi(argv[++i]);
        else
        {
            std::fprintf(stderr, "usage: %s [--server HOST:PORT] [--tcp] [--encrypt] [--kill] [--reliable-timeout MS]\n", argv[0]);
            return 2;
        }
    }
    // Stays null with --server. --kill is refused in that case, so the reset further down always
    // has a service to stop.
    std::unique_ptr<RealtimeService::Service> service;
    std::atomic<int> encryptedBodies{0};
    if (server.empty())
    {
        RealtimeService::ServiceSettings settings;
        // The service's log: its first lines about encrypted bodies, then only a count.
        settings.log = [&encryptedBodies](const std::string& line) {
            if (line.find("arrived encrypted") == std::string::npos)
                return;
            // Counts every matching line but prints only the first three, as the old values 0, 1
            // and 2 pass the test.
            if (encryptedBodies++ < 3)
                std::printf("service log: %s\n", line.c_str());
        };
        service = std::make_unique<RealtimeService::Service>(settings);
        std::string error;
        if (!service->Start(&error))
            return Fail(error.c_str());
        // The port is asked for only after Start has succeeded, and it must be the one for the
        // transport the client is built with below.
        server = "127.0.0.1:" + std::to_string(tcp ? service->TcpPort() : service->Port());
        std::printf("realtime service started on %s\n", server.c_str());
    }
    else if (kill)
        return Fail("--kill stops the service this program starts; leave out --server");

    Demo demo(tcp ? TransportProtocol::FramedTcp : TransportProtocol::ReliableUdp);
    demo.facade.ReliableTimeout = reliableTimeout;
    // Frequent pings give the TCP run enough round trips to report at the end.
    if (tcp)
        demo.facade.KeepAliveInterval = 100;
    demo.facade.SetCountersEnabled(true);
    std::printf("connecting to %s\n", server.c_str());
    // Only starts the connection. The result arrives as a status while the client is pumped.
    if (!demo.facade.Connect(server, "sedge-rtdemo"))
        return Fail("the connect did not start");
    if (!demo.RunUntil([&] { return demo.Has(PeerStatus::Connected); }, 5000))
        return Fail("no connection within 5 s");
    // The result is not checked: if no server time comes within 2 s, the run goes on and prints 0.
    demo.RunUntil([&] { return demo.facade.ServerTime() != 0; }, 2000);
    std::printf("server time %d ms, round trip %d ms\n", demo.facade.ServerTime(), demo.facade.SmoothedRtt());
    if (encrypt)
    {
        if (!demo.facade.StartEncryption())
            return Fail("the key exchange was refused");
        // Waiting for either outcome lets a failed exchange end the wait at once instead of after
        // 5 s. The second test then tells success from failure.
        if (!demo.RunUntil([&] { return demo.Has(PeerStatus::EncryptionReady) || demo.Has(PeerStatus::EncryptionFailed); }, 5000) ||
            !demo.Has(PeerStatus::EncryptionReady))
            return Fail("no payload key");
    }

    // 1,000 reliable operations through a lossy, jittery link.
    LinkSimulationSettings& simulation = demo.facade.SimulationSettings();
    // Set only now, so the connection and the key exchange run undisturbed. Loss is in percent for
    // each direction: a datagram and its reply both get through in about 0.9 * 0.9 = 81% of cases.
    // The two lags add 120 ms to a round trip before jitter.
    simulation.OutgoingLoss = 10;
    simulation.IncomingLoss = 10;
    simulation.OutgoingLag = 60;
    simulation.IncomingLag = 60;
    simulation.OutgoingJitter = 50;
    simulation.IncomingJitter = 50;
    demo.facade.SetSimulationEnabled(true);
    std::printf("simulating %s\n", simulation.ToText().c_str());
    const auto started = std::chrono::steady_clock::now();
    for (int32_t i = 0; i < 1000; ++i)
    {
        // The operation's own number travels as parameter 1 and is read back from the answer to
        // check the order.
        ParameterTable params{{1, Value(i)}};
        // Nothing pumps the client inside this loop, so it has to accept all 1,000 operations in
        // one go; a single refusal ends the run.
        if (!demo.facade.SendOperation(10, &params, true, 0, encrypt))
            return Fail("an operation was refused");
    }
    // A time-out also ends the wait, so a dead connection doesn't use up the full 60 s. It passes
    // this check and is reported after the order check.
    if (!demo.RunUntil([&] { return demo.responses.size() >= 1000 || demo.Has(PeerStatus::TimedOut); }, 60000))
        return Fail("the operations were not all answered within 60 s");
    // The answer at position i must carry number i, which catches losses and repeats too: with 0,
    // 1, 1 position 2 holds 1 and fails. After a time-out it covers just the answers that came.
    for (int32_t i = 0; i < static_cast<int32_t>(demo.responses.size()); ++i)
        if (demo.responses[static_cast<size_t>(i)].GetParameter(1).Get<int32_t>() != i)
            return Fail("an answer came out of order");
    if (demo.Has(PeerStatus::TimedOut))
        return Fail("the connection timed out");
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // The casts below are valid only in this branch, where the facade was built for framed TCP.
    if (tcp)
        std::printf("1000 reliable operations answered in order in %.2f s over TCP: %d ping round trips, last %d ms, smoothed %d ms\n",
            seconds, static_cast<TcpFramingPeer&>(demo.facade.TransportPeer()).PingCount(),
            static_cast<TcpFramingPeer&>(demo.facade.TransportPeer()).LastRoundTripTime(), demo.facade.SmoothedRtt());
    else
        std::printf("1000 reliable operations answered in order in %.2f s: %d resent, %d datagrams lost out, %d lost in\n", seconds,
            demo.facade.ResentReliableCount(), simulation.LostOut(), simulation.LostIn());
    // Off again, so the large message and the disconnect are not held up by simulated loss within
    // their 5 s limits.
    demo.facade.SetSimulationEnabled(false);
    // The count comes from the log callback of the service started here, so with --server it stays
    // 0.
    if (encrypt)
        std::printf("the service logged %d encrypted bodies\n", encryptedBodies.load());

    // A message larger than one datagram.
    demo.responses.clear();
    // The counter runs over the whole connection; the difference taken below leaves out fragments
    // sent earlier.
    const int32_t fragmentsBefore = demo.facade.OutgoingTraffic->FragmentCount;
    ParameterTable large{{2, Value(Value::Bytes(3000, 0x5A))}};
    // A refusal is not tested here; it would show as a missing answer after 5 s.
    demo.facade.SendOperation(11, &large, true);
    if (!demo.RunUntil([&] { return !demo.responses.empty(); }, 5000))
        return Fail("the large message was not answered");
    if (tcp)
        std::printf("a 3000-byte message went out in one frame and came back whole (%zu bytes)\n",
            demo.responses[0].GetParameter(2).Get<Value::Bytes>().size());
    else
        std::printf("a 3000-byte message went out as %d fragments and came back whole (%zu bytes)\n",
            demo.facade.OutgoingTraffic->FragmentCount - fragmentsBefore, demo.responses[0].GetParameter(2).Get<Value::Bytes>().size());

    if (kill)
    {
        std::printf("stopping the service\n");
        // Destroys the service while the client is still connected. The reliable operation sent
        // next can get no answer, which leads the client to its time-out.
        service.reset();
        ParameterTable params{{1, Value(int32_t(-1))}};
        demo.facade.SendOperation(10, &params, true);
        // Waits longer than the reliable time-out itself: with the default 10,000 ms, up to 30 s.
        if (!demo.RunUntil([&] { return demo.Has(PeerStatus::Disconnected); }, reliableTimeout + 20000))
            return Fail("no time-out after the service stopped");
    }
    else
    {
        // Only begins the disconnect; the client must be pumped until the status confirms it.
        demo.facade.Disconnect();
        if (!demo.RunUntil([&] { return demo.Has(PeerStatus::Disconnected); }, 5000))
            return Fail("no disconnect");
    }
    // One last pump handles and prints whatever followed the Disconnected status.
    demo.Service();
    std::printf("done: %s\n", demo.facade.StatsSummaryText(false).c_str());
    // Even when every step passed, a single error reported by the client makes the run fail.
    return demo.errors == 0 ? 0 : 1;
}

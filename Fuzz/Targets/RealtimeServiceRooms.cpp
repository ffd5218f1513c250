// Our realtime service with its room roles on, driven by three clients at once over
// the in-memory network: the input is a run of steps, each a byte naming the client
// (high nibble) and the step (low nibble), then the step's bytes. A client connects and
// agrees its key, authenticates at the name server (by a ticket of the backend's, or a
// kind and body of the input's) or with its last token, creates,
// joins, leaves, raises events and writes properties with values read from the input,
// sends operations of its own making, or disconnects; a stranger sends raw datagrams;
// the clock moves on so that tokens and seats expire. Whatever arrives, the service
// answers or refuses it: nothing a client sends ends it.
#include "Fuzz/FuzzTarget.h"
#include "Network/Realtime/Peer/PeerFacade.h"
#include "Network/Realtime/Protocol/TypeCodedSerializer.h"
#include "Network/RealtimeService/MemoryDatagramLink.h"

#include <array>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>

using namespace Realtime;

namespace
{
constexpr int kClients = 3;

struct Input
{
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    bool More() const { return at < size; }
    uint8_t Byte() { return at < size ? data[at++] : 0; }
    std::span<const uint8_t> Bytes(size_t most)
    {
        const size_t count = std::min<size_t>(std::min<size_t>(Byte(), most), size - at);
        const std::span<const uint8_t> bytes(data + at, count);
        at += count;
        return bytes;
    }
};

struct Client : PeerListener
{
    PeerFacade facade{TransportProtocol::ReliableUdp};
    std::string token;
    int32_t actor = 0;

    void DebugOutput(PeerDebugLevel, const std::string&) override {}
    void OperationAnswered(const OpResponse& response) override
    {
        if (const auto* t = response.Params.Get(221).TryGet<std::string>())
            token = *t;
        if (const auto* a = response.Params.Get(254).TryGet<int32_t>())
            actor = *a;
    }
    void StatusReported(int32_t) override {}
    void EventArrived(const EventRecord& event) override
    {
        // A fresh token for the next server.
        if (event.EventCode == 223)
            if (const auto* t = event.Params.Get(221).TryGet<std::string>())
                token = *t;
    }
};

// A value read from the input by the serializer (nothing when it does not read).
Value ValueFrom(std::span<const uint8_t> bytes)
{
    if (bytes.empty())
        return Value();
    TypeCodedSerializer serializer;
    try
    {
        ByteStream stream(bytes.data(), static_cast<int32_t>(bytes.size()));
        const uint8_t code = serializer.ReadUInt8(stream);
        return serializer.ReadValue(stream, code);
    }
    catch (const std::exception&)
    {
        return Value();
    }
}

class Harness
{
public:
    explicit Harness(int64_t& clock)
    {
        RealtimeService::RoomRoleSettings rooms;
        rooms.applicationIds = {"fuzz"};
        rooms.clock = [&clock] { return clock; };
        rooms.maxCachedEventsPerRoom = 16;
        rooms.maxCachedEventsPerActor = 8;
        // The backend's side: a ticket names its user, once.
        rooms.redeemTicket = [this](const std::string& ticket) -> std::optional<std::string> {
            if (ticket.rfind(kTicketHead, 0) != 0 || !m_Redeemed.insert(ticket).second)
                return std::nullopt;
            const size_t head = sizeof(kTicketHead) - 1;
            return ticket.substr(head, ticket.find('#', head) - head);
        };
        rooms.seenTogether = [this](const std::string&, const std::string&, const std::string&) { ++m_SeenTogether; };
        m_Network = std::make_unique<RealtimeService::MemoryDatagramNetwork>(rooms);
        for (auto& client : m_Clients)
        {
            client = std::make_unique<Client>();
            client->facade.Listener = client.get();
            m_Network->Attach(client->facade);
        }
    }
    ~Harness()
    {
        for (auto& client : m_Clients)
            client->facade.Listener = nullptr;
    }

    // Moves the traffic until a round moves nothing and no client had anything to do
    // (bounded: a step does not loop for long).
    void Settle()
    {
        for (int round = 0; round < 40; ++round)
        {
            bool busy = false;
            for (auto& client : m_Clients)
            {
                for (int i = 0; i < 16 && client->facade.DispatchIncoming(); ++i)
                    busy = true;
                for (int i = 0; i < 16 && client->facade.SendOutgoing(); ++i)
                    busy = true;
            }
            if (m_Network->Pump() == 0 && !busy)
                break;
        }
    }

    void Step(Input& in)
    {
        const uint8_t head = in.Byte();
        Client& client = *m_Clients[(head >> 4) % kClients];
        PeerFacade& facade = client.facade;
        const bool open = facade.GetPeerState() == PeerConnectionState::Open;
        const bool secure = open && facade.EncryptionAvailable();
        auto ask = [&](uint8_t code, const ParameterTable& params, bool encrypt) {
            if (!open || (encrypt && !secure))
                return;
            // A value the client read but can't write (a table keyed by tables) is refused
            // by the client's own serializer: the service never sees it.
            try
            {
                facade.SendOperation(code, &params, true, 0, encrypt);
            }
            catch (const SerializerError&)
            {
            }
        };
        const std::string room = "room" + std::to_string(in.Byte() % 3);
        switch (head & 0x0F)
        {
            case 0:
                // A new connection with its key.
                if (facade.GetPeerState() != PeerConnectionState::Offline)
                {
                    facade.Disconnect();
                    Settle();
                }
                facade.Connect(RealtimeService::MemoryDatagramNetwork::kServiceAddress, "fuzz");
                Settle();
                if (facade.GetPeerState() == PeerConnectionState::Open)
                    facade.StartEncryption();
                break;
            // (The input is read in order: each value before the next is asked for.)
            case 1:
            {
                const uint8_t how = in.Byte();
                const bool encrypt = how & 1;
                // The user: the client's own, or (by the room byte) another's, by a ticket the
                // backend issued for it; or (bit 1) a stated id beside a kind and body read from
                // the input.
                const std::string user = "player" + std::to_string((head >> 4) % kClients) + room;
                ParameterTable params{{224, Value("fuzz")}, {225, Value(user)}};
                if (how & 2)
                {
                    params.Set(217, Value(in.Byte()));
                    params.Set(214, ValueFrom(in.Bytes(80)));
                }
                else
                {
                    params.Set(217, Value(uint8_t(0)));
                    params.Set(214, Value(kTicketHead + user + "#" + std::to_string(m_Tickets++)));
                }
                ask(230, params, encrypt);
                break;
            }
            case 2:
            {
                const bool encrypt = in.Byte() & 1;
                ask(230, ParameterTable{{221, Value(client.token)}}, encrypt);
                break;
            }
            case 3: ask(227, ParameterTable{{255, Value(room)}, {248, ValueFrom(in.Bytes(64))}}, true); break;
            case 4:
            {
                const Value props = ValueFrom(in.Bytes(64));
                const bool encrypt = in.Byte() & 1;
                ask(226, ParameterTable{{255, Value(room)}, {249, props}}, encrypt);
                break;
            }
            case 5: ask(225, ParameterTable{{248, ValueFrom(in.Bytes(32))}}, true); break;
            case 6: ask(254, ParameterTable{}, false); break;
            case 7:
            {
                const uint8_t code = in.Byte();
                ParameterTable params{{244, Value(code)}, {245, ValueFrom(in.Bytes(96))}};
                const uint8_t options = in.Byte();
                if (options & 1)
                    params.Set(247, Value(uint8_t(options >> 1 & 7)));
                if (options & 16)
                    params.Set(246, Value(uint8_t(options >> 5 & 3)));
                if (options & 128)
                    params.Set(240, Value(in.Byte()));
                ask(253, params, false);
                break;
            }
            case 8:
            {
                ParameterTable params{{251, ValueFrom(in.Bytes(96))}, {250, Value(true)}};
                const uint8_t target = in.Byte();
                if (target != 0)
                    params.Set(254, Value(int32_t(target % 4)));
                if (in.Byte() & 1)
                    params.Set(231, ValueFrom(in.Bytes(32)));
                ask(252, params, false);
                break;
            }
            case 9:
            case 10:
            {
                // An operation of the input's own making: its code, then its parameters as written.
                std::vector<uint8_t> body{in.Byte()};
                const auto rest = in.Bytes(160);
                body.insert(body.end(), rest.begin(), rest.end());
                const std::span<const uint8_t> part(body);
                if (open)
                    facade.SendWrittenOperation(std::span<const std::span<const uint8_t>>(&part, 1), (head & 0x0F) == 9);
                break;
            }
            case 11: facade.Disconnect(); break;
            case 12: m_Clock += int64_t(in.Byte()) * 250; break;
            case 13:
            {
                // A stranger's datagram, from a port of its own.
                const auto bytes = in.Bytes(255);
                m_Network->FromClient(static_cast<uint16_t>(50000 + (head >> 4)), bytes.data(), static_cast<int32_t>(bytes.size()));
                break;
            }
            case 14:
            {
                const Value remove = ValueFrom(in.Bytes(16));
                ask(248, ParameterTable{{239, remove}, {238, ValueFrom(in.Bytes(16))}}, false);
                break;
            }
            default:
            {
                const uint8_t code = in.Byte(), key = in.Byte();
                const Value value = ValueFrom(in.Bytes(64));
                const bool encrypt = in.Byte() & 1;
                ask(code, ParameterTable{{key, value}}, encrypt);
                break;
            }
        }
        Settle();
    }

    int64_t m_Clock = 0;

private:
    static constexpr char kTicketHead[] = "ticket:";
    std::set<std::string> m_Redeemed;
    int m_Tickets = 0;
    int m_SeenTogether = 0;
    std::unique_ptr<RealtimeService::MemoryDatagramNetwork> m_Network;
    std::array<std::unique_ptr<Client>, kClients> m_Clients;
};
}

SEDGE_FUZZ_TARGET(RealtimeServiceRooms)
{
    int64_t clock = 0;
    Harness harness(clock);
    Input in{data, size};
    for (int steps = 0; in.More() && steps < 64; ++steps)
    {
        harness.Step(in);
        clock = harness.m_Clock;
    }
    return 0;
}

SEDGE_FUZZ_SEEDS(RealtimeServiceRooms)
{
    // Two players meet in a room and play while a stranger probes, then they leave. Each step:
    // its head, the room byte, then its own bytes.
    const auto head = [](int c, int step) { return static_cast<uint8_t>(c << 4 | step); };
    std::vector<uint8_t> match;
    const auto add = [&](std::initializer_list<uint8_t> bytes) { match.insert(match.end(), bytes); };
    for (int c = 0; c < 2; ++c)
    {
        // Connect and authenticate at the name server (encrypted); connect again and
        // authenticate with its token (the master server).
        add({head(c, 0), 0});
        add({head(c, 1), 0, 1});
        add({head(c, 0), 0});
        add({head(c, 2), 0, 1});
        // Create (no properties) or join (encrypted), then on to the game server with the
        // room's token and the same there.
        const auto enter = [&] {
            if (c == 0)
                add({head(c, 3), 0, 0});
            else
                add({head(c, 4), 0, 0, 1});
        };
        enter();
        add({head(c, 0), 0});
        add({head(c, 2), 0, 1});
        enter();
    }
    // An event with an integer, cached; a targeted one with a text; properties of one's own.
    add({head(0, 7), 0, 5, 5, 'i', 0, 0, 0, 7, 0x11});
    add({head(1, 7), 0, 6, 4, 's', 0, 1, 'x', 0x10});
    add({head(1, 8), 0, 12, 'h', 0, 1, 's', 0, 1, 'k', 'i', 0, 0, 0, 3, 0, 0});
    // A stranger's probe, the clock two minutes on, a leave and a disconnect.
    add({head(2, 13), 0, 13, 0x7D, 0x7D, 0x7D, 0x7D, 0x7D, 0x7D, 0x7D, 0x7D, 0x7D, 0x7D, 0x7D, 0x7D, 1});
    add({head(0, 12), 0, 255, head(1, 6), 0, head(0, 11), 0});
    write("match", match.data(), match.size());
}

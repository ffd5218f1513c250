// sedge-netdemo: the multiplayer package in three processes on 127.0.0.1.
//   sedge-netdemo                      the host: a server with its own client;
//                                      starts the two clients and waits for them
//   sedge-netdemo --client PORT NAME   one client (started by the host)
//   -time-factor N first: every wall-time bound N times its figure (a slower build's runs)
// Each of the three asks for a player. The server gives every player a score
// (a dirty value) and a list of marks (a synchronised list); each client checks
// that all three players reach it with both, sends a command on its own player
// and gets the server's client call back. Client "a" then sends 10,000 small
// messages (counted in packets at the transport) and one of 60,000 bytes (sent
// as fragments); client "b" is then sent away, and its player is gone on "a"
// and on the host's own client. The host also prints the byte dumps of a few
// compact integers and of an owner update frame. Every process gives up after
// 20 seconds; the host stops clients that outlive it.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "Modules/VNET/ScriptBindings/Tests/LoopbackPort.h"
#include "Tools/NetDemo/DemoProcess.h"
#include "Runtime/BaseClasses/BehaviourManager.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/DelayedCallManager.h"
#include "Runtime/Misc/EngineInitialization.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingInternalCalls.h"
#include "Runtime/Utilities/RegisterRuntimeInitializeAndCleanup.h"
#include "ScriptAPI/CoreModule/CoreModule.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/NetworkingModule/ClientSpawnRegistry.h"
#include "ScriptAPI/NetworkingModule/NetworkClient.h"
#include "ScriptAPI/NetworkingModule/NetworkConnection.h"
#include "ScriptAPI/NetworkingModule/NetworkIdentity.h"
#include "ScriptAPI/NetworkingModule/NetworkMessages.h"
#include "ScriptAPI/NetworkingModule/NetworkServer.h"
#include "ScriptAPI/NetworkingModule/NetworkSyncList.h"
#include "ScriptAPI/NetworkingModule/NetworkTransportInterface.h"
#include "ScriptAPI/NetworkingModule/NetworkWriter.h"

namespace
{
using namespace SedgeEngine;
using namespace SedgeEngine::Networking;

constexpr const char* kAssembly = "SedgeNetDemo.dll";
// These hashes pick the handler for an incoming call. The sender writes one into the message and
// RegisterDemoClasses registers the handler under the same one; kMarksHash must also be the hash
// Marks() binds its list with.
constexpr int32_t kSayHash = 0x5341590;
constexpr int32_t kEchoHash = 0x4543480;
constexpr int32_t kMarksHash = 0x4d41524;
// Small, large and their "done" answers pair up: client "a" sends the first two, and the host
// replies with the count it received.
constexpr int16_t kSmall = 60, kLarge = 61, kSmallDone = 62, kLargeDone = 63, kLeave = 64;
// Each message carries its index in 16 bits, so 10,000 fits without wrapping; beyond 65536 the
// order check would be modulo only.
constexpr int kSmallCount = 10000;
// The frame's length field is two bytes wide, so a body has to stay within 65535 bytes.
constexpr int kLargeBytes = 60000;
constexpr int32_t kScore = 42;
const std::vector<int32_t> kMarks = {3, 1, 4};

using namespace DemoProcess;

// The transport as the package's default, counting the packets handed to it.
struct CountingTransport : DefaultNetworkTransport
{
    // One running total for the whole process. Callers take the value before and after an exchange
    // and use the difference.
    static inline int s_Packets = 0;
    bool Send(int32_t hostId, int32_t connectionId, int32_t channelId, Bytes* buffer, int32_t size, sr::Out<uint8_t> error) override
    {
        // Counted before the base class sends, so a packet the transport refuses counts too.
        ++s_Packets;
        return DefaultNetworkTransport::Send(hostId, connectionId, channelId, buffer, size, error);
    }
};

// Every process's player: a score sent when dirty, a list of marks, a command
// the owner sends and the client call the server answers it with.
struct DemoPlayer : NetworkBehaviour
{
    // Dirty bit 1 stands for this field; the host sets both together through SetSyncValue.
    int32_t m_Score = 0;
    // Null until Marks() first runs, so other code goes through Marks() and not the field.
    NetworkSyncListInt* m_Marks = nullptr;
    // Holds answers to other players' commands as well as to this process's own, because the
    // client call goes to every observer.
    static inline std::vector<int32_t> s_Echoes;
    static inline std::vector<int32_t> s_Commands;
    // The connection whose player said 8 (client "b").
    static inline NetworkConnection* s_SaidEight = nullptr;

    // Creates the list on first use, since writing, reading or a list change may be the first to
    // need it. Binding it to this behaviour and kMarksHash is what links a change made on the
    // server to OnMarks on the clients.
    NetworkSyncListInt* Marks()
    {
        if (m_Marks == nullptr)
        {
            m_Marks = sr::New<NetworkSyncListInt>();
            m_Marks->Bind(this, kMarksHash);
        }
        return m_Marks;
    }
    // A plain copy in list order, so it can be compared with kMarks; 1 3 4 would not pass for 3 1
    // 4.
    std::vector<int32_t> MarkValues()
    {
        std::vector<int32_t> out;
        for (int32_t i = 0; i < Marks()->get_Count(); ++i)
            out.push_back(Marks()->Get(i));
        return out;
    }
    // A first send carries the whole state, score then marks. Later sends carry the dirty mask
    // and, if bit 1 is set, the score; the marks are left out there because their changes travel
    // as list messages to OnMarks.
    bool SerializeState(NetworkWriter* writer, bool initial) override
    {
        if (initial)
        {
            writer->WriteCompactUInt32(uint32_t(m_Score));
            NetworkSyncListInt::WriteList(writer, Marks());
            return true;
        }
        // The mask goes out even when it is zero, because DeserializeState reads one before
        // anything else. Leaving it out would shift whatever follows in the stream.
        writer->WriteCompactUInt32(m_DirtyBits);
        if ((m_DirtyBits & 1u) == 0)
            return false;
        writer->WriteCompactUInt32(uint32_t(m_Score));
        return true;
    }
    // Must read exactly what SerializeState wrote, in the same order and under the same
    // conditions. With mask 1 and score 42 it reads two numbers, with mask 0 just one.
    void DeserializeState(NetworkReader* reader, bool initial) override
    {
        if (initial)
        {
            m_Score = int32_t(reader->ReadCompactUInt32());
            NetworkSyncListInt::ReadIntoList(reader, Marks());
            return;
        }
        if ((reader->ReadCompactUInt32() & 1u) != 0)
            m_Score = int32_t(reader->ReadCompactUInt32());
    }
    float SendInterval() override { return 0.02f; }

    // Builds a remote call as hash, object id, value. The hash and the id have been consumed by
    // the time a handler runs, so OnSay and OnEcho read just the value. There is no EndMessage
    // here; the writer goes straight to SendCommand or SendClientCall.
    static NetworkWriter* Call(int16_t type, int32_t hash, NetworkBehaviour* self, int32_t value)
    {
        auto* writer = sr::New<NetworkWriter>();
        writer->BeginMessage(type);
        writer->WriteCompactUInt32(uint32_t(hash));
        writer->WriteObjectId(self->get_objectId());
        writer->WriteCompactUInt32(uint32_t(value));
        return writer;
    }
    // Server: a command from the owner, answered by a client call to every observer.
    static void OnSay(NetworkBehaviour* self, NetworkReader* reader)
    {
        const auto value = int32_t(reader->ReadCompactUInt32());
        s_Commands.push_back(value);
        // The clients connect in no fixed order, so the value said is what identifies a
        // connection: RunClient has "a" say 5 and "b" say 8.
        if (value == 8)
            s_SaidEight = self->get_playerConnection();
        // Doubling the value shows that the answer was made by the server and is not the command
        // coming back: 5 returns as 10, 8 as 16.
        self->SendClientCall(Call(NetworkMessageType::ClientCall, kEchoHash, self, value * 2), 0, sr::Str("Echo"));
    }
    static void OnEcho(NetworkBehaviour*, NetworkReader* reader) { s_Echoes.push_back(int32_t(reader->ReadCompactUInt32())); }
    // The cast holds because the handler is registered for DemoPlayer's class alone.
    static void OnMarks(NetworkBehaviour* self, NetworkReader* reader) { static_cast<DemoPlayer*>(self)->Marks()->ApplyChange(reader); }
};

// The host adds players under this id and the clients register their spawn handlers under it. If
// the two differed, a client could not match a spawned player to SpawnPlayer.
NetworkAssetId PlayerAsset() { return NetworkAssetId::FromHex(sr::Str("0d0e0a0d0b0e0e0f")); }

// Used for the host's players and for the clients' copies alike, so both ends have the same
// behaviours to write and read the state.
SedgeEngine::GameObject* MakePlayer(const char* name)
{
    auto* go = sr::New<SedgeEngine::GameObject>(sr::Str(name));
    go->AddComponent(sr::TypeObjectOf(sr::ClassOf<NetworkIdentity>()));
    go->AddComponent(sr::TypeObjectOf(sr::ClassOf<DemoPlayer>()));
    return go;
}
// Gives null for a null object as well as for one without a DemoPlayer, so callers need a single
// test.
DemoPlayer* PlayerOn(SedgeEngine::GameObject* go)
{
    return go ? sr::As<DemoPlayer>(go->GetComponent(sr::TypeObjectOf(sr::ClassOf<DemoPlayer>()))) : nullptr;
}
// The position is ignored, as nothing in the demo depends on where a player stands.
SedgeEngine::GameObject* SpawnPlayer(Vector3, NetworkAssetId) { return MakePlayer("Remote player"); }
void UnspawnPlayer(SedgeEngine::GameObject* go) { SedgeEngine::Object::DestroyImmediate(go, false); }

// Runs inside the engine's start, before any of these classes is created with sr::New. Commands
// are handled on the server, client calls and list changes on the clients, but every process
// registers all three since they share this start-up.
void RegisterDemoClasses(sr::Image* image)
{
    sr::DefineClass<CountingTransport, DefaultNetworkTransport>(image, "NetDemo", "CountingTransport");
    sr::DefineClass<DemoPlayer, NetworkBehaviour>(image, "NetDemo", "DemoPlayer").Field("m_Marks", &DemoPlayer::m_Marks);
    NetworkBehaviour::RegisterCommandHandler(sr::ClassOf<DemoPlayer>(), kSayHash, RemoteCallDelegate::New<&DemoPlayer::OnSay>());
    NetworkBehaviour::RegisterClientCallHandler(sr::ClassOf<DemoPlayer>(), kEchoHash, RemoteCallDelegate::New<&DemoPlayer::OnEcho>());
    NetworkBehaviour::RegisterListHandler(sr::ClassOf<DemoPlayer>(), kMarksHash, RemoteCallDelegate::New<&DemoPlayer::OnMarks>());
}

bool StartEngine()
{
    if (!DemoProcess::StartEngine([] { RegisterDemoClasses(sr::GetOrCreateImage(kAssembly)); }, {{kAssembly, 2}}))
        return false;
    // Swapped in before either role listens or connects, so that no packet goes past the counter.
    NetworkTransportSlot::Replace(sr::New<CountingTransport>());
    return true;
}



// The players this process's client table holds, by object id.
std::map<uint32_t, DemoPlayer*> ClientPlayers()
{
    std::map<uint32_t, DemoPlayer*> out;
    // Entries whose object is destroyed or has no DemoPlayer are skipped, so the size of the
    // result is the number of live players. The waits for a player to vanish rely on that.
    for (auto entry : *ClientSpawnRegistry::get_objects())
        if (SedgeEngine::Object::op_Implicit(entry.value))
            if (DemoPlayer* player = PlayerOn(entry.value->get_gameObject()))
                out[entry.key.m_Value] = player;
    return out;
}

// Polled once per frame until it holds. The count must match exactly, and a player whose score has
// arrived before its marks still gives false, so it does not matter which of the two comes first.
bool PlayersCarryTheirState(size_t count)
{
    auto players = ClientPlayers();
    if (players.size() != count)
        return false;
    for (auto& [id, player] : players)
        if (player->m_Score != kScore || player->MarkValues() != kMarks)
            return false;
    return true;
}

std::string Hex(NetworkWriter* writer)
{
    const NetworkBuffer::Segment written = writer->WrittenSegment();
    std::string out;
    // Room for a space, two hex digits and the terminating zero.
    char b[4];
    for (uint32_t i = 0; i < written.count; ++i)
    {
        std::snprintf(b, sizeof b, i ? " %02X" : "%02X", (*written.array)[int32_t(i)]);
        out += b;
    }
    return out;
}

// Checks the wire format byte by byte, before any networking starts, so that a changed encoding
// shows up here and not as a failed exchange later.
void ByteDumps()
{
    struct Row
    {
        uint64_t value;
        bool wide;
        const char* bytes;
    };
    // The rows sit on the edges where the encoding grows. Up to 240 a value is its own byte. Up to
    // 2287 it is 241 plus the high part of value - 240, then the low byte: 2287 - 240 = 2047 = 7 *
    // 256 + 255, giving F8 FF. Up to 67823, F9 precedes value - 2288, high byte first. From 67824
    // on, the first byte gives the length and the plain value follows low byte first: 67824 is
    // 0x0108F0, giving FA F0 08 01.
    const Row rows[] = {{240, false, "F0"}, {241, false, "F1 01"}, {2287, false, "F8 FF"}, {2288, false, "F9 00 00"},
        {67823, false, "F9 FF FF"}, {67824, false, "FA F0 08 01"}, {16777216, false, "FB 00 00 00 01"},
        {4294967296ull, true, "FC 00 00 00 00 01"}, {~0ull, true, "FF FF FF FF FF FF FF FF FF"}};
    for (const Row& row : rows)
    {
        auto* writer = sr::New<NetworkWriter>();
        if (row.wide)
            writer->WriteCompactUInt64(row.value);
        else
            writer->WriteCompactUInt32(uint32_t(row.value));
        const std::string got = Hex(writer);
        Check(got == row.bytes, "compact " + std::to_string(row.value) + " is " + got);
    }
    // An owner update of object 300 at (1, 2, 3) without rotation.
    auto* writer = sr::New<NetworkWriter>();
    writer->BeginMessage(NetworkMessageType::TransformUpdate);
    writer->WriteCompactUInt32(300);
    for (float f : {1.0f, 2.0f, 3.0f})
        writer->WriteSingle(f);
    writer->EndMessage();
    const std::string got = Hex(writer);
    // 0E 00 is the body's length, low byte first: 2 bytes for the id and 3 * 4 for the floats make
    // 14. 06 00 is the message type. F1 3C is 300, as 300 - 240 = 60 = 3C, and 00 00 80 3F is
    // 1.0f.
    Check(got == "0E 00 06 00 F1 3C 00 00 80 3F 00 00 00 40 00 00 40 40", "owner update frame is " + got);
}

// ---- host

struct Child
{
    // Stays -1 when fork fails; RunHost then skips waiting for it.
    pid_t pid = -1;
    // The initial -1 does not read as a normal exit, so a client that never started fails the
    // host's last check.
    int status = -1;
};

// Called once the server listens, so a client finds the port open however quickly it starts.
Child StartClient(const char* self, int port, const char* name)
{
    Child child;
    child.pid = fork();
    if (child.pid == 0)
    {
        const std::string p = std::to_string(port), factor = std::to_string(g_TimeFactor);
        // The factor goes first because main takes it off before it looks for "--client". Passing
        // it on keeps the clients' time limits in step with the host's.
        execl(self, self, "-time-factor", factor.c_str(), "--client", p.c_str(), name, static_cast<char*>(nullptr));
        // Reached only if execl fails. _exit leaves out the exit handlers and stream flushes that
        // belong to the host, whose memory this process copied, and 127 makes the host's check on
        // the client fail.
        _exit(127);
    }
    return child;
}

// Filled by the message handlers while frames run and read by the waits in RunHost.
struct HostState
{
    int small = 0;
    bool smallInOrder = true;
    // -1 means nothing has arrived yet, which keeps an empty message, counted as 0, distinct from
    // none.
    int large = -1;
    bool largeIntact = false;
    int disconnects = 0;
};
HostState g_Host;

// Serves the in-process client and the remote ones alike, so all three players come into being the
// same way.
void OnHostPlayerJoin(NetworkMessage* message)
{
    auto* join = message->ReadMessage<PlayerJoinMessage>();
    SedgeEngine::GameObject* go = MakePlayer("Player");
    Check(NetworkServer::AddPlayer(message->m_Connection, go, join->m_PlayerSlotId, PlayerAsset()),
        "a player for connection " + std::to_string(message->m_Connection->m_TransportConnectionId));
}
void OnHostDisconnected(NetworkMessage* message)
{
    ++g_Host.disconnects;
    // Destroying the connection's players is what makes them disappear on the remaining clients,
    // which both "a" and the host wait for.
    NetworkServer::DestroyConnectionPlayers(message->m_Connection);
}
void OnHostSmall(NetworkMessage* message)
{
    const uint16_t index = message->m_Reader->ReadUInt16();
    // Once false it stays false, so a single message lost, repeated or out of place is remembered
    // to the end.
    g_Host.smallInOrder = g_Host.smallInOrder && index == uint16_t(g_Host.small);
    // Equality, not "at least", so the answer goes out once, on the 10,000th message.
    if (++g_Host.small == kSmallCount)
        message->m_Connection->Send(kSmallDone, sr::New<NumberMessage>(g_Host.small));
}
void OnHostLarge(NetworkMessage* message)
{
    // The reader's length includes the frame's header of two bytes length and two bytes type:
    // 60004 - 4 = 60000.
    const int32_t count = int32_t(message->m_Reader->get_Length()) - 4;
    auto* bytes = message->m_Reader->ReadBytes(count);
    bool intact = count == kLargeBytes;
    // Byte i has to be i * 7 modulo 256, the pattern the client wrote; byte 37 is 259 - 256 = 3. A
    // wrong count skips the loop, and the first wrong byte ends it.
    for (int32_t i = 0; intact && i < count; ++i)
        intact = (*bytes)[i] == uint8_t(i * 7);
    g_Host.large = count;
    g_Host.largeIntact = intact;
    message->m_Connection->Send(kLargeDone, sr::New<NumberMessage>(count));
}

int RunHost(const char* self)
{
    ByteDumps();
    const int port = FreeUdpPort();
    // The handlers are in place before Listen, so no early join or disconnect finds the server
    // without one.
    for (auto [type, handler] : std::initializer_list<std::pair<int16_t, NetworkMessageDelegate*>>{
             {NetworkMessageType::Disconnected, NetworkMessageDelegate::New<&OnHostDisconnected>()},
             {NetworkMessageType::PlayerJoin, NetworkMessageDelegate::New<&OnHostPlayerJoin>()},
             {kSmall, NetworkMessageDelegate::New<&OnHostSmall>()}, {kLarge, NetworkMessageDelegate::New<&OnHostLarge>()}})
        NetworkServer::RegisterHandler(type, handler);
    NetworkServer::Configure(ScaledConnectionConfig(), 8);
    if (!NetworkServer::Listen(sr::Str("127.0.0.1"), port))
    {
        Check(false, "listening on 127.0.0.1:" + std::to_string(port));
        return 1;
    }
    Say("listening on 127.0.0.1:" + std::to_string(port));
    // The host's own client, ready with a player of its own.
    NetworkClient* own = ClientSpawnRegistry::ConnectInProcess();
    // Ready first, then the player: the same two steps OnClientConnected takes in the remote
    // clients.
    ClientSpawnRegistry::SendReady(own->get_connection());
    ClientSpawnRegistry::RequestAddPlayer(0);
    Child children[2] = {StartClient(self, port, "a"), StartClient(self, port, "b")};

    // The values are set only once all three players exist, because the loop below visits just
    // those already in the server's table.
    bool ok = FramesUntil("three players on the server", [] { return NetworkServerState::SpawnedObjects()->get_Count() == 3; });
    if (ok)
    {
        for (auto entry : *NetworkServerState::SpawnedObjects())
            if (DemoPlayer* player = PlayerOn(entry.value->get_gameObject()))
            {
                // Stores the score and marks bit 1 dirty, so the next update sends it. Writing
                // m_Score directly would leave the mask at 0, and clients that already have the
                // player would not hear of it.
                player->SetSyncValue(kScore, player->m_Score, 1u);
                for (int32_t mark : kMarks)
                    player->Marks()->Add(mark);
            }
        ok = FramesUntil("the host's own client sees the same players with their state", [] { return PlayersCarryTheirState(3); });
        std::vector<uint32_t> server, client;
        for (auto entry : *NetworkServerState::SpawnedObjects())
            server.push_back(entry.key.m_Value);
        for (auto& [id, player] : ClientPlayers())
            client.push_back(id);
        // ClientPlayers() is a map and comes out sorted by id; the server's table is not relied on
        // for an order.
        std::sort(server.begin(), server.end());
        Check(ok && server == client, "the host's own client holds the server's objects");
    }
    // Two and not three: the host's own player sends no command. From here on each wait is skipped
    // once an earlier one has failed, so a failure is not followed by more waiting.
    ok = ok && FramesUntil("both remote commands", [] { return DemoPlayer::s_Commands.size() == 2; });
    ok = ok && FramesUntil("the small and the large messages", [] { return g_Host.small == kSmallCount && g_Host.large >= 0; });
    if (ok)
    {
        Check(g_Host.smallInOrder, std::to_string(g_Host.small) + " small messages arrived in order");
        Check(g_Host.largeIntact, "a message of " + std::to_string(g_Host.large) + " bytes arrived whole");
        // Client "b" is sent away.
        NetworkConnection* b = DemoPlayer::s_SaidEight;
        Check(b != nullptr && b->Send(kLeave, sr::New<NumberMessage>(0)), "client b asked to leave");
        // Three players less b's leaves two, the host's and a's. When "a" then leaves as well, the
        // wait below expects one.
        ok = FramesUntil("b's player gone on the host's own client", [] { return g_Host.disconnects >= 1 && ClientPlayers().size() == 2; });
        if (ok)
            Say("ok: b's player is gone on the host's own client");
        ok = ok && FramesUntil("a leaves", [] { return g_Host.disconnects == 2 && ClientPlayers().size() == 1; });
    }
    // The clients end on their own; one still running at the deadline is stopped.
    for (Child& child : children)
    {
        // WNOHANG gives 0 while the client still runs. Engine frames go on meanwhile, so the
        // server keeps answering a client that is finishing.
        while (child.pid > 0 && waitpid(child.pid, &child.status, WNOHANG) == 0)
        {
            // Clients set their own deadline a little after the host did; two more seconds let one
            // that gives up exit by itself and report its result.
            if (std::chrono::steady_clock::now() > g_Deadline + Scaled(std::chrono::seconds(2)))
            {
                kill(child.pid, SIGKILL);
                // Blocks until the killed client is reaped. Its status then shows a signal, not an
                // exit, so the check below fails.
                waitpid(child.pid, &child.status, 0);
                break;
            }
            EngineFrame();
        }
        Check(WIFEXITED(child.status) && WEXITSTATUS(child.status) == 0, "a client process ended with its checks passed");
    }
    // The transport goes last because the server and the clients both send through it.
    NetworkServer::Shutdown();
    NetworkClient::ShutdownAll();
    NetworkTransport::Shutdown();
    if (g_Failures == 0)
        Say("all checks passed");
    return g_Failures == 0 ? 0 : 1;
}

// ---- client

int g_SmallDone = -1, g_LargeDone = -1;
// Set by the host's kLeave message; client "b" stays connected until then.
bool g_Leave = false;
// The two "done" values start at -1, so a wait for 0 or more ends on any answer, even a wrong
// count, which the check after it then reports.
void OnClientSmallDone(NetworkMessage* message) { g_SmallDone = message->ReadMessage<NumberMessage>()->m_Value; }
void OnClientLargeDone(NetworkMessage* message) { g_LargeDone = message->ReadMessage<NumberMessage>()->m_Value; }
void OnClientLeave(NetworkMessage*) { g_Leave = true; }
void OnClientConnected(NetworkMessage* message)
{
    ClientSpawnRegistry::SendReady(message->m_Connection);
    ClientSpawnRegistry::RequestAddPlayer(0);
}

int RunClient(int port, const std::string& name)
{
    g_Who = "client " + name;
    // Registered before Connect, since spawn messages may follow as soon as the client is ready.
    ClientSpawnRegistry::RegisterSpawnHandler(PlayerAsset(), SpawnHandler::New<&SpawnPlayer>(), UnspawnHandler::New<&UnspawnPlayer>());
    auto* client = sr::New<NetworkClient>();
    client->RegisterHandler(NetworkMessageType::Connected, NetworkMessageDelegate::New<&OnClientConnected>());
    client->RegisterHandler(kSmallDone, NetworkMessageDelegate::New<&OnClientSmallDone>());
    client->RegisterHandler(kLargeDone, NetworkMessageDelegate::New<&OnClientLargeDone>());
    client->RegisterHandler(kLeave, NetworkMessageDelegate::New<&OnClientLeave>());
    client->Configure(ScaledConnectionConfig(), 8);
    client->Connect(sr::Str("127.0.0.1"), port);
    bool ok = FramesUntil("three players with score and marks", [] { return PlayersCarryTheirState(3); });
    if (ok)
        Say("ok: three players, each with score " + std::to_string(kScore) + " and marks 3 1 4");
    // Stays null if no player is flagged as local, and the command is then not sent.
    DemoPlayer* mine = nullptr;
    for (auto& [id, player] : ClientPlayers())
        if (player->get_isLocalPlayerObject())
            mine = player;
    Check(mine != nullptr, "one of them is this client's own player");
    if (ok && mine != nullptr)
    {
        const int32_t said = name == "a" ? 5 : 8;
        mine->SendCommand(DemoPlayer::Call(NetworkMessageType::Command, kSayHash, mine, said), 0, sr::Str("Say"));
        // Looks through every echo and not just the last, because the other client's answer
        // arrives here too: "a" may see 16 before its own 10.
        ok = FramesUntil("the client call answering the command", [said] {
            for (int32_t echo : DemoPlayer::s_Echoes)
                if (echo == said * 2)
                    return true;
            return false;
        });
        if (ok)
            Say("ok: the command came back as a client call with " + std::to_string(said * 2));
    }
    if (ok && name == "a")
    {
        const int before = CountingTransport::s_Packets;
        auto* writer = sr::New<NetworkWriter>();
        bool sent = true;
        // One writer serves all the messages, BeginMessage starting the frame afresh each time. A
        // refused send ends the loop, so the message after the gap cannot upset the host's order
        // check.
        for (int i = 0; i < kSmallCount && sent; ++i)
        {
            writer->BeginMessage(kSmall);
            writer->WriteUInt16(uint16_t(i));
            writer->EndMessage();
            sent = client->SendWriter(writer, 0);
        }
        Check(sent, "10000 small messages queued");
        // The packets are counted after the host's answer, when all 10,000 messages must have gone
        // out; counting right after the loop could miss those still queued.
        ok = FramesUntil("the host's count of small messages", [] { return g_SmallDone >= 0; });
        const int packets = CountingTransport::s_Packets - before;
        // Fewer than 200 packets means more than 50 messages in each on average. A message is 6
        // bytes (length, type, index), 60,000 bytes in all, so about 42 packets of 1440 bytes
        // could hold them.
        Check(ok && g_SmallDone == kSmallCount && packets < kSmallCount / 50,
            std::to_string(g_SmallDone) + " small messages went out in " + std::to_string(packets) + " packets");
        auto* bytes = sr::Array<uint8_t>::New(kLargeBytes);
        for (int i = 0; i < kLargeBytes; ++i)
            (*bytes)[i] = uint8_t(i * 7);
        const int beforeLarge = CountingTransport::s_Packets;
        writer->BeginMessage(kLarge);
        writer->WriteBytes(bytes, kLargeBytes);
        writer->EndMessage();
        Check(client->SendWriter(writer, 0), "a message of 60000 bytes sent");
        ok = FramesUntil("the host's answer to the large message", [] { return g_LargeDone >= 0; });
        const int fragments = CountingTransport::s_Packets - beforeLarge;
        // 60000 / 1440 is 41 in whole numbers, so at least 42 packets are required, which shows
        // that the message was split.
        Check(ok && g_LargeDone == kLargeBytes && fragments > kLargeBytes / 1440,
            "the host got " + std::to_string(g_LargeDone) + " bytes, sent in " + std::to_string(fragments) + " packets");
        ok = ok && FramesUntil("b's player gone", [] { return ClientPlayers().size() == 2; });
        if (ok)
            Say("ok: b's player is gone");
    }
    else if (ok)
        ok = FramesUntil("the host's word to leave", [] { return g_Leave; });
    // Also reached when a wait has failed, so the host hears of the departure in that case too.
    client->Disconnect();
    // The transport's own thread sends the disconnect: it gets a moment before the host goes.
    std::this_thread::sleep_for(Scaled(std::chrono::milliseconds(200)));
    client->Shutdown();
    NetworkTransport::Shutdown();
    return ok && g_Failures == 0 ? 0 : 1;
}
}

int main(int argc, char** argv)
{
    // Three processes write to the same output. Line buffering keeps their lines whole and leaves
    // no finished line in the buffer for a forked child to copy.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    int first = 1;
    bool parsed = true;
    if (argc > 2 && TakeTimeFactor(argc, argv, first, parsed))
        ++first;
    // Set after the time factor has been read and before the engine starts, so the start-up counts
    // against the 20 seconds.
    SetDeadline(20);
    if (!StartEngine())
        return 1;
    // 2 marks wrong usage, apart from 1 for a failed check or start.
    int code = 2;
    // What remains after the factor decides the role: nothing for the host, exactly three
    // arguments for a client.
    const int rest = argc - first;
    if (parsed && rest == 3 && std::strcmp(argv[first], "--client") == 0)
        code = RunClient(std::atoi(argv[first + 1]), argv[first + 2]);
    else if (parsed && rest == 0)
        code = RunHost("/proc/self/exe");
    else
        std::printf("usage: sedge-netdemo [-time-factor N] [--client PORT NAME]\n");
    // What script objects hold natively (the transport's topologies) goes back, then the engine's clean-ups.
    FinalizeAllManagedObjectsAtExit();
    CallRuntimeCleanups();
    return code;
}

// The online game events a remote player can send: any run of events (code,
// content of small numbers) from the recorded opponent or from another player
// of the room, delivered to a client with a running online match, and the
// content taken as a deal, as the online mode and the match manager read them.
#include <string>

#include "Bindings/DebugBindings.h"
#include "Fuzz/FuzzGameServices.h"
#include "Fuzz/FuzzTarget.h"
#include "Game/EngineServices.h"
#include "Game/GameModule.h"
#include "Game/OnlineMatchManager.h"
#include "Game/OnlineMode.h"
#include "Game/Tests/OnlineTestNetwork.h"
#include "Platform/ScriptRuntime/Runtime.h"
#include "ScriptAPI/CoreModule/CoreModule.h"

namespace
{
void StartGame()
{
    static Game::HeadlessServices* s_Services = nullptr;
    if (s_Services != nullptr)
        return;
    sr::Initialize();
    SedgeEngine::RegisterCoreModule(sr::GetOrCreateImage(SedgeEngine::kCoreModuleAssembly));
    // The room layer's warnings reach the log through the scripts' Debug, as in the player.
    RegisterBindings_SedgeEngine_DebugLogHandler();
    Game::RegisterGame(sr::GetOrCreateImage(Game::kGameAssembly));
    s_Services = new FuzzGameServices();
    std::string scratch = WriteFuzzScratchFile("online-scratch", nullptr, 0);
    s_Services->persistentDataPath = scratch.substr(0, scratch.rfind('/'));
    s_Services->printErrors = false;
    Game::SetEngineServices(s_Services);
    Game::GameRandom::Seed(1);
}

// Three clients in the shared room over our service on an in-memory network, kept for the whole run.
struct Room
{
    Game::OnlineTestNetwork network;
    Game::OnlineMatchManager* guest = nullptr;
    Game::OnlineMatchManager* host = nullptr;
    Game::OnlineMatchManager* other = nullptr;

    void Deliver(Game::OnlineMatchManager* m)
    {
        network.Settle(m, [m] { Game::OnlineMatchManager::SetInstance(m); });
    }
    Game::OnlineMatchManager* Client(const char* name)
    {
        Game::OnlineMatchManager* m = network.NewClient(name);
        Game::OnlineMatchManager::SetInstance(m);
        Game::OnlineMatchManager::GoOnline();
        Deliver(m);
        return m;
    }
};

Room& TheRoom()
{
    static Room* room = nullptr;
    if (room == nullptr)
    {
        room = new Room();
        room->guest = room->Client("Guest");
        room->host = room->Client("Host");
        room->other = room->Client("Other");
    }
    return *room;
}
}

SEDGE_FUZZ_INIT(OnlineEvents)
{
    StartGame();
}

SEDGE_FUZZ_TARGET(OnlineEvents)
{
    StartGame();
    Game::MatchSession::Reset();
    Room& room = TheRoom();
    Game::OnlineMatchManager* guest = room.guest;
    Game::OnlineMatchManager* host = room.host;
    Game::OnlineMatchManager* other = room.other;
    // A guest that an event disconnected comes back first.
    Game::OnlineMatchManager::SetInstance(guest);
    if (!RoomLayer::RoomNetwork::IsRoomJoined())
    {
        guest->playerName = nullptr;
        Game::OnlineMatchManager::GoOnline();
    }
    room.Deliver(guest);
    guest->opponentName = sr::Str("Host");
    Game::GameModeE* mode = Game::GameModeE::Create();
    Game::MatchSession::GetInstance()->game = mode;

    // Events: a byte of sender (bit 7) and code (low bits), a byte of length, then that many values.
    size_t at = 0;
    while (at + 2 <= size)
    {
        Game::OnlineMatchManager* from = (data[at] & 0x80) != 0 ? other : host;
        const int32_t code = data[at] & 0x7f;
        const size_t length = data[at + 1];
        at += 2;
        auto* content = Game::IntArray::New(static_cast<intptr_t>(std::min(length, size - at)));
        for (int32_t i = 0; i < content->get_Length(); ++i)
            (*content)[i] = static_cast<int8_t>(data[at++]);
        Game::OnlineMatchManager::SetInstance(from);
        from->SendEvent(code, from->FindPlayer(sr::Str("Guest")), length == 0 ? nullptr : content);
    }
    try
    {
        room.Deliver(guest);
    }
    catch (const sr::ScriptException&)
    {
        // A screen's reaction may end in a script error; the manager itself must not.
    }
    // The same bytes as a deal.
    auto* deal = Game::IntArray::New(static_cast<intptr_t>(size));
    for (size_t i = 0; i < size; ++i)
        (*deal)[static_cast<intptr_t>(i)] = data[i];
    mode->ReceivePayload(deal);
    mode->Unsubscribe();
    Game::MatchSession::Reset();
    // The other two hear what reached them as well: the room lives for the whole
    // run, and what a client never hears waits in its queue for ever.
    for (Game::OnlineMatchManager* listener : {host, other})
    {
        try
        {
            room.Deliver(listener);
        }
        catch (const sr::ScriptException&)
        {
        }
    }
    Game::MatchSession::Reset();
    Game::OnlineMatchManager::SetInstance(nullptr);
    return 0;
}

SEDGE_FUZZ_SEEDS(OnlineEvents)
{
    const std::string seeds[][2] = {
        {"moves", std::string("\x09\x01\x02\x09\x01\x02\x09\x01\x0a", 9)},
        {"rematch", std::string("\x09\x01\x09\x09\x01\x08\x89\x01\x08", 9)},
        {"deal", std::string("\x08\x18\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10\x11\x12\x13\x14\x15\x16\x17", 26)},
        {"pairing", std::string("\x00\x00\x81\x00\x83\x00\x02\x00\x0b\x00\x04\x00\x05\x00", 14)},
        // Empty events by the hundred: the other clients' queues fill as fast as the guest's.
        {"empty-events-by-the-hundred", std::string("\x04\x09") + std::string(9, '\0') + std::string(500, '\0')},
    };
    for (const auto& seed : seeds)
        write(seed[0].c_str(), seed[1].data(), seed[1].size());
}

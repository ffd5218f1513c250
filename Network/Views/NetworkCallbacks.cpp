#include "Network/Views/NetworkCallbacks.h"

#include "Network/RoomLayer/RoomLog.h"
#include "Network/RoomLayer/RoomNetwork.h"
#include "Network/RoomLayer/Rooms.h"
#include "Network/Views/NetworkedObjects.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/SceneManagement.h"

#include <cstdio>
#include <memory>
#include <unordered_map>

namespace Rooms
{
namespace S = SedgeEngine;
using namespace RoomLayer;
using Realtime::KeyValueTable;
using Realtime::Value;

namespace
{
struct TurnState
{
    std::set<int32_t> done;
    int32_t announcedTurn = -1;
    // The event handler stays in the layer's list; it does nothing once its manager is gone.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

std::unordered_map<const TurnManager*, TurnState>& TurnStates()
{
    static auto* states = new std::unordered_map<const TurnManager*, TurnState>();
    return *states;
}

const KeyValueTable* Properties(const JoinedRoom* room)
{
    return room != nullptr && room->CustomProperties() ? room->CustomProperties().get() : nullptr;
}

int32_t IntUnder(const KeyValueTable* table, const std::string& key)
{
    if (table == nullptr)
        return 0;
    const Value* value = table->Find(Value(key));
    const int32_t* number = value ? value->TryGet<int32_t>() : nullptr;
    return number ? *number : 0;
}

std::string FinishedKey(int32_t actor)
{
    char key[32];
    std::snprintf(key, sizeof(key), TurnKeys::FinishedTurnKeyPattern, actor);
    return key;
}
}

void NetworkCallbacksBehaviour::OnEnable()
{
    NetworkedObjects::Current().AddCallbackTarget(this);
}

void NetworkCallbacksBehaviour::OnDisable()
{
    NetworkedObjects::Current().RemoveCallbackTarget(this);
}

std::string ActiveSceneInfo::Name() { return sr::ToUtf8(S::SceneManagement::SceneManager::GetActiveScene().get_name()); }

int32_t ActiveSceneInfo::BuildIndex() { return S::SceneManagement::SceneManager::GetActiveScene().get_buildIndex(); }

void RegisterPlayerSlotIndexer(sr::Image* image);

// ---- Turn values ----------------------------------------------------------------------------

void StoreTurn(JoinedRoom* room, int32_t turn, bool stampStart)
{
    if (Properties(room) == nullptr)
        return;
    KeyValueTable table;
    table.SetItem(Value(TurnKeys::TurnKey), Value(turn));
    if (stampStart)
        table.SetItem(Value(TurnKeys::TurnStartKey), Value(RoomNetwork::ServerClockMs()));
    room->UpdateCustomProperties(&table);
}

int32_t ReadTurn(const JoinedRoom* room) { return IntUnder(Properties(room), TurnKeys::TurnKey); }

int32_t ReadTurnStart(const JoinedRoom* room) { return IntUnder(Properties(room), TurnKeys::TurnStartKey); }

int32_t ReadFinishedTurn(const PlayerRef& player)
{
    const KeyValueTable* properties = Properties(RoomNetwork::ActiveRoom());
    if (properties == nullptr || !player || !properties->ContainsKey(Value(TurnKeys::TurnKey)))
        return 0;
    return IntUnder(properties, FinishedKey(player->ActorId()));
}

void StoreFinishedTurn(const PlayerRef& player, int32_t turn)
{
    JoinedRoom* room = RoomNetwork::ActiveRoom();
    if (Properties(room) == nullptr || !player)
        return;
    KeyValueTable table;
    table.SetItem(Value(FinishedKey(player->ActorId())), Value(turn));
    room->UpdateCustomProperties(&table);
}

int32_t ReadScore(const PlayerRef& player)
{
    return player ? IntUnder(player->CustomProperties.get(), ScoreKeeper::ScoreKey) : 0;
}

void StoreScore(const PlayerRef& player, int32_t score)
{
    if (!player)
        throw std::invalid_argument("StoreScore needs a player");
    KeyValueTable table;
    table.SetItem(Value(ScoreKeeper::ScoreKey), Value(score));
    player->UpdateCustomProperties(&table);
}

void IncreaseScore(const PlayerRef& player, int32_t amount) { StoreScore(player, ReadScore(player) + amount); }

TeamCode ReadTeam(const PlayerRef& player)
{
    if (!player || !player->CustomProperties)
        return TeamCode::None;
    const Value* value = player->CustomProperties->Find(Value(TeamKey));
    const uint8_t* code = value ? value->TryGet<uint8_t>() : nullptr;
    return code ? static_cast<TeamCode>(*code) : TeamCode::None;
}

void StoreTeam(const PlayerRef& player, TeamCode team)
{
    if (!RoomNetwork::IsReadyForOperations())
    {
        LogWarning(std::string("a team cannot be stored in the state ") + NetworkClientStateName(RoomNetwork::DetailedState()));
        return;
    }
    if (!player || ReadTeam(player) == team)
        return;
    KeyValueTable table;
    table.SetItem(Value(TeamKey), Value(static_cast<uint8_t>(team)));
    player->UpdateCustomProperties(&table);
}

// ---- The turn manager -----------------------------------------------------------------------

std::set<int32_t>& TurnManager::doneThisTurn() { return TurnStates()[this].done; }

void TurnManager::Start()
{
    // The manager's handler joins the game's instead of replacing them.
    std::shared_ptr<bool> alive = TurnStates()[this].alive;
    TurnManager* self = this;
    RoomNetwork::Config().EventReceived.push_back([self, alive](uint8_t code, const Value& content, int32_t sender) {
        if (*alive)
            self->HandleEvent(code, content, sender);
    });
}

void TurnManager::OnDestroy()
{
    auto found = TurnStates().find(this);
    if (found == TurnStates().end())
        return;
    *found->second.alive = false;
    TurnStates().erase(found);
}

int32_t TurnManager::get_CurrentTurn() const { return ReadTurn(RoomNetwork::ActiveRoom()); }

void TurnManager::set_CurrentTurn(int32_t turn)
{
    timeUpReported = false;
    StoreTurn(RoomNetwork::ActiveRoom(), turn, true);
}

float TurnManager::ElapsedSeconds() const
{
    const int32_t elapsed = static_cast<int32_t>(static_cast<uint32_t>(RoomNetwork::ServerClockMs()) -
                                                 static_cast<uint32_t>(ReadTurnStart(RoomNetwork::ActiveRoom())));
    return static_cast<float>(elapsed) / 1000.0f;
}

bool TurnManager::CompletedByAll() const
{
    JoinedRoom* room = RoomNetwork::ActiveRoom();
    auto found = TurnStates().find(this);
    const size_t done = found != TurnStates().end() ? found->second.done.size() : 0;
    return room != nullptr && get_CurrentTurn() > 0 && static_cast<int32_t>(done) == room->PlayerCount();
}

bool TurnManager::FinishedByLocal() const { return HasFinished(RoomNetwork::OwnPlayer()); }

bool TurnManager::HasFinished(const PlayerRef& player) const
{
    auto found = TurnStates().find(this);
    return player && found != TurnStates().end() && found->second.done.count(player->ActorId()) > 0;
}

void TurnManager::SubmitMove(const Value& move, bool finished)
{
    if (FinishedByLocal())
    {
        LogWarning("this player finished the turn already; the move is not sent");
        return;
    }
    auto content = std::make_shared<KeyValueTable>();
    content->SetItem(Value(TurnKeys::MoveTurnKey), Value(get_CurrentTurn()));
    content->SetItem(Value(TurnKeys::MoveDataKey), move);
    EventSendOptions options;
    options.CacheMode = EventCaching::AddToRoomCache;
    const uint8_t code = finished ? kFinalMoveEvent : kMoveEvent;
    RoomNetwork::RaiseRoomEvent(code, Value(content), true, &options);
    if (finished)
        StoreFinishedTurn(RoomNetwork::OwnPlayer(), get_CurrentTurn());
    HandleEvent(code, Value(content), RoomNetwork::OwnPlayer()->ActorId());
}

void TurnManager::HandleEvent(uint8_t code, const Value& content, int32_t sender)
{
    if (code != kMoveEvent && code != kFinalMoveEvent)
        return;
    const auto* tablePtr = content.TryGet<std::shared_ptr<KeyValueTable>>();
    if (!tablePtr || !*tablePtr)
        return;
    const KeyValueTable& table = **tablePtr;
    const Value* turnValue = table.Find(Value(TurnKeys::MoveTurnKey));
    const int32_t* turn = turnValue ? turnValue->TryGet<int32_t>() : nullptr;
    if (!turn)
        return;
    RoomNetworkPeer* peer = RoomNetwork::Peer();
    const PlayerRef player = peer ? peer->PlayerById(sender) : nullptr;
    const Value move = table.GetItem(Value(TurnKeys::MoveDataKey));
    if (code == kMoveEvent)
    {
        if (Listener)
            Listener->PlayerMoved(player, *turn, move);
        return;
    }
    if (*turn == get_CurrentTurn() && player)
    {
        doneThisTurn().insert(player->ActorId());
        if (Listener)
            Listener->PlayerFinished(player, *turn, move);
    }
    if (CompletedByAll() && Listener)
        Listener->TurnCompletedByAll(get_CurrentTurn());
}

void TurnManager::RoomPropertiesChanged(const KeyValueTable& changed)
{
    const Value* turn = changed.Find(Value(TurnKeys::TurnKey));
    if (turn == nullptr)
        return;
    // The service echoes a change to its sender, who applied it already: one start a turn.
    const int32_t* number = turn->TryGet<int32_t>();
    TurnState& state = TurnStates()[this];
    if (number && *number == state.announcedTurn)
        return;
    state.announcedTurn = number ? *number : -1;
    timeUpReported = false;
    doneThisTurn().clear();
    if (Listener)
        Listener->TurnStarted(get_CurrentTurn());
}

void TurnManager::Update()
{
    if (get_CurrentTurn() > 0 && TimeIsUp() && !timeUpReported)
    {
        timeUpReported = true;
        if (Listener)
            Listener->TurnTimeUp(get_CurrentTurn());
    }
}

// ---- Teams ------------------------------------------------------------------------------------

std::map<TeamCode, std::vector<PlayerRef>> TeamRoster::MembersByTeam;

void TeamRoster::Start()
{
    MembersByTeam.clear();
    for (TeamCode code : {TeamCode::None, TeamCode::Red, TeamCode::Blue})
        MembersByTeam[code];
}

void TeamRoster::OnDisable()
{
    NetworkCallbacksBehaviour::OnDisable();
    MembersByTeam.clear();
}

void TeamRoster::RebuildTeams()
{
    for (auto& [code, members] : MembersByTeam)
        members.clear();
    for (const PlayerRef& player : RoomNetwork::AllPlayers())
    {
        const TeamCode team = ReadTeam(player);
        if (team == TeamCode::None || team == TeamCode::Red || team == TeamCode::Blue)
            MembersByTeam[team].push_back(player);
    }
}

void RegisterNetworkCallbacks(sr::Image* image)
{
    if (image == nullptr || sr::FindClass(image, "", "NetworkCallbacksBehaviour") != nullptr)
        return;
    using B = NetworkCallbacksBehaviour;
    sr::DefineClass<B, NetworkedBehaviour>(image, "", "NetworkCallbacksBehaviour")
        .Method<&B::OnEnable>("OnEnable")
        .Method<&B::OnDisable>("OnDisable")
        .VirtualMethod<&B::OnServiceReached>("OnServiceReached")
        .VirtualMethod<&B::OnRoomExited>("OnRoomExited")
        .VirtualMethod<&B::OnMasterClientChanged>("OnMasterClientChanged", {"newMaster"})
        .VirtualMethod<&B::OnRoomCreateFailed>("OnRoomCreateFailed", {"codeAndMessage"})
        .VirtualMethod<&B::OnRoomJoinFailed>("OnRoomJoinFailed", {"codeAndMessage"})
        .VirtualMethod<&B::OnRoomCreated>("OnRoomCreated")
        .VirtualMethod<&B::OnLobbyEntered>("OnLobbyEntered")
        .VirtualMethod<&B::OnLobbyExited>("OnLobbyExited")
        .VirtualMethod<&B::OnServiceDisconnected>("OnServiceDisconnected")
        .VirtualMethod<&B::OnConnectionLost>("OnConnectionLost", {"cause"})
        .VirtualMethod<&B::OnConnectFailed>("OnConnectFailed", {"cause"})
        .VirtualMethod<&B::OnRoomListChanged>("OnRoomListChanged")
        .VirtualMethod<&B::OnRoomEntered>("OnRoomEntered")
        .VirtualMethod<&B::OnPlayerArrived>("OnPlayerArrived", {"player"})
        .VirtualMethod<&B::OnPlayerDeparted>("OnPlayerDeparted", {"player"})
        .VirtualMethod<&B::OnRandomRoomJoinFailed>("OnRandomRoomJoinFailed", {"codeAndMessage"})
        .VirtualMethod<&B::OnMasterServerReady>("OnMasterServerReady")
        .VirtualMethod<&B::OnNetworkInstantiate>("OnNetworkInstantiate", {"info"})
        .VirtualMethod<&B::OnServiceRefused>("OnServiceRefused")
        .VirtualMethod<&B::OnRoomPropsChanged>("OnRoomPropsChanged", {"changed"})
        .VirtualMethod<&B::OnPlayerPropsChanged>("OnPlayerPropsChanged", {"playerAndChanged"})
        .VirtualMethod<&B::OnFriendListRefreshed>("OnFriendListRefreshed")
        .VirtualMethod<&B::OnAuthRejected>("OnAuthRejected", {"message"})
        .VirtualMethod<&B::OnAuthData>("OnAuthData", {"data"})
        .VirtualMethod<&B::OnWebCallResult>("OnWebCallResult", {"response"})
        .VirtualMethod<&B::OnOwnershipRequested>("OnOwnershipRequested", {"viewAndPlayer"})
        .VirtualMethod<&B::OnLobbyStatsReceived>("OnLobbyStatsReceived")
        .VirtualMethod<&B::OnPlayerPresenceChanged>("OnPlayerPresenceChanged", {"player"})
        .VirtualMethod<&B::OnOwnershipChanged>("OnOwnershipChanged", {"viewAndOwners"});
    sr::DefineClass<ScoreKeeper, S::MonoBehaviour>(image, "", "ScoreKeeper");
    sr::DefineClass<TurnManager, NetworkCallbacksBehaviour>(image, "", "TurnManager")
        .Field("TurnSeconds", &TurnManager::TurnSeconds)
        .Field("timeUpReported", &TurnManager::timeUpReported, sr::kFieldPrivate)
        .Method<&TurnManager::Start>("Start")
        .Method<&TurnManager::Update>("Update")
        .Method<&TurnManager::OnDestroy>("OnDestroy")
        .Method<&TurnManager::get_CurrentTurn>("get_CurrentTurn")
        .Method<&TurnManager::set_CurrentTurn>("set_CurrentTurn", {"value"})
        .Method<&TurnManager::StartNextTurn>("StartNextTurn");
    sr::DefineClass<TeamRoster, NetworkCallbacksBehaviour>(image, "", "TeamRoster")
        .Method<&TeamRoster::Start>("Start")
        .Method<&TeamRoster::OnDisable>("OnDisable");
    RegisterPlayerSlotIndexer(image);
}
}

namespace Rooms
{
namespace
{
std::map<const NetworkedObjects*, PlayerSlotIndexer*>& Indexers()
{
    static auto* indexers = new std::map<const NetworkedObjects*, PlayerSlotIndexer*>();
    return *indexers;
}

bool LocalIsMasterInRoom() { return RoomNetwork::ActiveRoom() != nullptr && RoomNetwork::LocalIsMaster(); }
}

PlayerSlotIndexer* PlayerSlotIndexer::Instance()
{
    auto found = Indexers().find(&NetworkedObjects::Current());
    return found != Indexers().end() && S::Object::op_Implicit(found->second) ? found->second : nullptr;
}

int32_t PlayerSlotIndexer::SlotOfPlayer(const PlayerRef& player)
{
    PlayerSlotIndexer* indexer = Instance();
    if (indexer == nullptr)
    {
        LogError("no player slot indexer in the scene");
        return -1;
    }
    return indexer->SlotOf(player);
}

int32_t PlayerSlotIndexer::SlotOf(const PlayerRef& player) const
{
    if (!player)
        return -1;
    auto found = State().slotsByActor.find(player->ActorId());
    return found != State().slotsByActor.end() ? found->second : -1;
}

void PlayerSlotIndexer::Start()
{
    PlayerSlotIndexer*& instance = Indexers()[&NetworkedObjects::Current()];
    if (S::Object::op_Implicit(instance) && instance != this)
        LogError("a second player slot indexer takes over from the first");
    instance = this;
    if (RoomNetwork::ActiveRoom() != nullptr)
        RepairSlots(true);
}

std::map<const PlayerSlotIndexer*, PlayerSlotIndexer::Slots>& SlotStates()
{
    static auto* slots = new std::map<const PlayerSlotIndexer*, PlayerSlotIndexer::Slots>();
    return *slots;
}

PlayerSlotIndexer::Slots& PlayerSlotIndexer::State() const { return SlotStates()[this]; }

void PlayerSlotIndexer::OnDestroy()
{
    for (auto it = Indexers().begin(); it != Indexers().end();)
        it = it->second == this ? Indexers().erase(it) : std::next(it);
    SlotStates().erase(this);
}

void PlayerSlotIndexer::OnRoomEntered()
{
    if (LocalIsMasterInRoom())
        GiveSlot(RoomNetwork::OwnPlayer()->ActorId());
    else
        RefreshSlots();
}

void PlayerSlotIndexer::OnPlayerArrived(RoomPlayer* player)
{
    if (player != nullptr && LocalIsMasterInRoom())
        GiveSlot(player->actorNumber);
}

void PlayerSlotIndexer::OnPlayerDeparted(RoomPlayer* player)
{
    if (player != nullptr && LocalIsMasterInRoom())
        FreeSlot(player->actorNumber);
}

void PlayerSlotIndexer::OnMasterClientChanged(RoomPlayer*)
{
    if (LocalIsMasterInRoom())
        RepairSlots(false);
}

void PlayerSlotIndexer::RoomPropertiesChanged(const KeyValueTable& changed)
{
    if (changed.ContainsKey(Value(kSlotsKey)))
        RefreshSlots();
}

std::map<int32_t, int32_t> PlayerSlotIndexer::ReadSlots(bool* present) const
{
    std::map<int32_t, int32_t> slots;
    *present = false;
    JoinedRoom* room = RoomNetwork::ActiveRoom();
    const KeyValueTable* properties = Properties(room);
    const Value* value = properties ? properties->Find(Value(kSlotsKey)) : nullptr;
    if (value == nullptr)
        return slots;
    const auto* dictionary = value->TryGet<std::shared_ptr<Realtime::DictionaryValue>>();
    if (!dictionary || !*dictionary)
    {
        LogWarning("the room's player slots are not a table of actor numbers and slots; ignored");
        return slots;
    }
    *present = true;
    const int32_t maxPlayers = room->MaxPlayers();
    for (const auto& [key, slot] : (*dictionary)->entries)
    {
        const int32_t* actor = key.TryGet<int32_t>();
        const int32_t* number = slot.TryGet<int32_t>();
        // A slot outside the room's range is never indexed with.
        if (!actor || !number || *number < 0 || (maxPlayers > 0 && *number >= maxPlayers))
        {
            LogWarning("a player slot outside 0.." + std::to_string(maxPlayers - 1) + " in the room's properties is ignored");
            continue;
        }
        slots[*actor] = *number;
    }
    return slots;
}

void PlayerSlotIndexer::WriteSlots()
{
    auto dictionary = std::make_shared<Realtime::DictionaryValue>();
    dictionary->keyCode = 'i';
    dictionary->valueCode = 'i';
    for (const auto& [actor, slot] : State().slotsByActor)
        dictionary->entries.SetItem(Value(actor), Value(slot));
    KeyValueTable table;
    table.SetItem(Value(kSlotsKey), Value(dictionary));
    RoomNetwork::ActiveRoom()->UpdateCustomProperties(&table);
}

void PlayerSlotIndexer::RepairSlots(bool force)
{
    if (!force && !LocalIsMasterInRoom())
        return;
    JoinedRoom* room = RoomNetwork::ActiveRoom();
    if (room == nullptr)
        return;
    bool present = false;
    State().slotsByActor = ReadSlots(&present);
    if (static_cast<int32_t>(State().slotsByActor.size()) == room->PlayerCount())
        return;
    for (const PlayerRef& player : RoomNetwork::AllPlayers())
        if (State().slotsByActor.count(player->ActorId()) == 0)
            GiveSlot(player->ActorId());
}

void PlayerSlotIndexer::GiveSlot(int32_t actor)
{
    JoinedRoom* room = RoomNetwork::ActiveRoom();
    if (room == nullptr)
        return;
    bool present = false;
    State().slotsByActor = ReadSlots(&present);
    std::vector<bool> taken(std::max<int32_t>(room->MaxPlayers(), 1), false);
    for (const auto& [other, slot] : State().slotsByActor)
        if (slot < static_cast<int32_t>(taken.size()))
            taken[size_t(slot)] = true;
    const auto free = std::find(taken.begin(), taken.end(), false);
    State().slotsByActor[actor] = free == taken.end() ? 0 : static_cast<int32_t>(free - taken.begin());
    WriteSlots();
    RefreshSlots();
}

void PlayerSlotIndexer::FreeSlot(int32_t actor)
{
    bool present = false;
    std::map<int32_t, int32_t> slots = ReadSlots(&present);
    if (present)
    {
        State().slotsByActor = std::move(slots);
        State().slotsByActor.erase(actor);
        WriteSlots();
    }
    RefreshSlots();
}

void PlayerSlotIndexer::RefreshSlots()
{
    JoinedRoom* room = RoomNetwork::ActiveRoom();
    if (room == nullptr)
    {
        State().playerIdsBySlot.clear();
        State().slotsByActor.clear();
    }
    else
    {
        State().playerIdsBySlot.assign(room->MaxPlayers(), 0);
        bool present = false;
        std::map<int32_t, int32_t> slots = ReadSlots(&present);
        if (present)
        {
            State().slotsByActor = std::move(slots);
            RoomNetworkPeer* peer = RoomNetwork::Peer();
            for (const auto& [actor, slot] : State().slotsByActor)
                if (peer && peer->PlayerById(actor) && slot < static_cast<int32_t>(State().playerIdsBySlot.size()))
                    State().playerIdsBySlot[size_t(slot)] = actor;
        }
    }
    for (const auto& handler : std::vector<std::function<void()>>(State().SlotsChanged))
        handler();
}

void RegisterPlayerSlotIndexer(sr::Image* image)
{
    sr::DefineClass<PlayerSlotIndexer, NetworkCallbacksBehaviour>(image, "", "PlayerSlotIndexer")
        .Method<&PlayerSlotIndexer::Start>("Start")
        .Method<&PlayerSlotIndexer::OnDestroy>("OnDestroy");
}
}

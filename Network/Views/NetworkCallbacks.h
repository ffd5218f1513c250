#pragma once
// The behaviour base whose handlers the rooms layer's callbacks reach by name
// (a game class overrides only the ones it needs), the turn keeper built on it,
// the team roster, and the score, team and turn values kept in custom properties.
#include "Network/Views/NetworkedView.h"

#include <functional>
#include <map>
#include <set>

namespace RoomLayer
{
class JoinedRoom;
}

namespace Rooms
{
struct NetworkCallbacksBehaviour : NetworkedBehaviour
{
    void OnEnable();
    void OnDisable();

    virtual void OnServiceReached() {}
    virtual void OnRoomExited() {}
    virtual void OnMasterClientChanged(RoomPlayer*) {}
    virtual void OnRoomCreateFailed(sr::Array<System::Object*>*) {}
    virtual void OnRoomJoinFailed(sr::Array<System::Object*>*) {}
    virtual void OnRoomCreated() {}
    virtual void OnLobbyEntered() {}
    virtual void OnLobbyExited() {}
    virtual void OnServiceDisconnected() {}
    virtual void OnConnectionLost(int32_t) {}
    virtual void OnConnectFailed(int32_t) {}
    virtual void OnRoomListChanged() {}
    virtual void OnRoomEntered() {}
    virtual void OnPlayerArrived(RoomPlayer*) {}
    virtual void OnPlayerDeparted(RoomPlayer*) {}
    virtual void OnRandomRoomJoinFailed(sr::Array<System::Object*>*) {}
    virtual void OnMasterServerReady() {}
    virtual void OnNetworkInstantiate(PelionMessageInfo*) {}
    virtual void OnServiceRefused() {}
    virtual void OnRoomPropsChanged(System::Object*) {}
    virtual void OnPlayerPropsChanged(sr::Array<System::Object*>*) {}
    virtual void OnFriendListRefreshed() {}
    virtual void OnAuthRejected(System::Object*) {}
    virtual void OnAuthData(System::Object*) {}
    virtual void OnWebCallResult(System::Object*) {}
    virtual void OnOwnershipRequested(sr::Array<System::Object*>*) {}
    virtual void OnLobbyStatsReceived() {}
    virtual void OnPlayerPresenceChanged(RoomPlayer*) {}
    virtual void OnOwnershipChanged(sr::Array<System::Object*>*) {}
};

// A callback behaviour that reads the changed room properties themselves (scripts only
// get their text form).
class RoomPropertiesListener
{
public:
    virtual ~RoomPropertiesListener() = default;
    virtual void RoomPropertiesChanged(const Realtime::KeyValueTable& changed) = 0;
};

// The active scene's name and build index.
struct ActiveSceneInfo
{
    static std::string Name();
    static int32_t BuildIndex();
};

// What a turn-based game hears of its turns.
class TurnListener
{
public:
    virtual ~TurnListener() = default;
    virtual void TurnStarted(int32_t turn) = 0;
    virtual void TurnCompletedByAll(int32_t turn) = 0;
    virtual void PlayerMoved(const RoomLayer::PlayerRef& player, int32_t turn, const Realtime::Value& move) = 0;
    virtual void PlayerFinished(const RoomLayer::PlayerRef& player, int32_t turn, const Realtime::Value& move) = 0;
    virtual void TurnTimeUp(int32_t turn) = 0;
};

namespace TurnKeys
{
inline constexpr const char* TurnKey = "Turn";
inline constexpr const char* TurnStartKey = "TStart";
inline constexpr const char* FinishedTurnKeyPattern = "FToA%d";
inline constexpr uint8_t MoveTurnKey = 0;
inline constexpr uint8_t MoveDataKey = 1;
}

// Turn values in the room's custom properties.
void StoreTurn(RoomLayer::JoinedRoom* room, int32_t turn, bool stampStart);
int32_t ReadTurn(const RoomLayer::JoinedRoom* room);
int32_t ReadTurnStart(const RoomLayer::JoinedRoom* room);
int32_t ReadFinishedTurn(const RoomLayer::PlayerRef& player);
void StoreFinishedTurn(const RoomLayer::PlayerRef& player, int32_t turn);

// A player's score and team in its custom properties.
// The score's key belongs to a component class that keeps nothing else.
struct ScoreKeeper : SedgeEngine::MonoBehaviour
{
    static constexpr const char* ScoreKey = "score";
};
inline constexpr const char* TeamKey = "team";
enum class TeamCode : uint8_t
{
    None = 0,
    Red = 1,
    Blue = 2,
};
int32_t ReadScore(const RoomLayer::PlayerRef& player);
void StoreScore(const RoomLayer::PlayerRef& player, int32_t score);
void IncreaseScore(const RoomLayer::PlayerRef& player, int32_t amount);
TeamCode ReadTeam(const RoomLayer::PlayerRef& player);
void StoreTeam(const RoomLayer::PlayerRef& player, TeamCode team);

struct TurnManager : NetworkCallbacksBehaviour, RoomPropertiesListener
{
    static constexpr uint8_t kMoveEvent = 1;
    static constexpr uint8_t kFinalMoveEvent = 2;

    float TurnSeconds = 20.0f;
    TurnListener* Listener = nullptr;
    bool timeUpReported = false;

    void Start();
    void Update();
    void OnDestroy();

    int32_t get_CurrentTurn() const;
    void set_CurrentTurn(int32_t turn);
    float ElapsedSeconds() const;
    float RemainingSeconds() const { return std::max(0.0f, TurnSeconds - ElapsedSeconds()); }
    bool TimeIsUp() const { return RemainingSeconds() <= 0; }
    bool CompletedByAll() const;
    bool FinishedByLocal() const;
    bool HasFinished(const RoomLayer::PlayerRef& player) const;
    void StartNextTurn() { set_CurrentTurn(get_CurrentTurn() + 1); }
    void SubmitMove(const Realtime::Value& move, bool finished);
    void HandleEvent(uint8_t code, const Realtime::Value& content, int32_t sender);
    // The room-properties callback with the changed table.
    void RoomPropertiesChanged(const Realtime::KeyValueTable& changed) override;

private:
    std::set<int32_t>& doneThisTurn();
};

struct TeamRoster : NetworkCallbacksBehaviour
{
    static std::map<TeamCode, std::vector<RoomLayer::PlayerRef>> MembersByTeam;
    static void RebuildTeams();
    void Start();
    void OnDisable();
    void OnRoomExited() override { Start(); }
    void OnRoomEntered() override { RebuildTeams(); }
    void OnPlayerPropsChanged(sr::Array<System::Object*>*) override { RebuildTeams(); }
    void OnPlayerArrived(RoomPlayer*) override { RebuildTeams(); }
    void OnPlayerDeparted(RoomPlayer*) override { RebuildTeams(); }
};

// A stable slot 0 .. MaxPlayers - 1 for every player of the room, the same on every
// client: the master client keeps actor -> slot in one room property.
struct PlayerSlotIndexer : NetworkCallbacksBehaviour, RoomPropertiesListener
{
    static constexpr const char* kSlotsKey = "slots";

    // The slots as last read or written, and the handlers told after each rebuild; kept
    // beside the component (a script object runs no C++ destructor).
    struct Slots
    {
        std::vector<int32_t> playerIdsBySlot;
        std::map<int32_t, int32_t> slotsByActor;
        std::vector<std::function<void()>> SlotsChanged;
    };
    Slots& State() const;

    // The live indexer of the current client.
    static PlayerSlotIndexer* Instance();
    static int32_t SlotOfPlayer(const RoomLayer::PlayerRef& player);

    const std::vector<int32_t>& ActorsBySlot() const { return State().playerIdsBySlot; }
    int32_t SlotOf(const RoomLayer::PlayerRef& player) const;

    void Start();
    void OnDestroy();
    void OnRoomEntered() override;
    void OnRoomExited() override { RefreshSlots(); }
    void OnPlayerArrived(RoomPlayer* player) override;
    void OnPlayerDeparted(RoomPlayer* player) override;
    void OnMasterClientChanged(RoomPlayer*) override;
    void RoomPropertiesChanged(const Realtime::KeyValueTable& changed) override;

    void RepairSlots(bool force);
    void RefreshSlots();
    void GiveSlot(int32_t actor);
    void FreeSlot(int32_t actor);

private:
    // The room's table, its entries outside the room's slots left out with a warning.
    std::map<int32_t, int32_t> ReadSlots(bool* present) const;
    void WriteSlots();
};

void RegisterNetworkCallbacks(sr::Image* image);
}

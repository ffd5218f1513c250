#pragma once
// Lets a game survive the loss of its host: the host keeps every client told
// of all peers and their players; a client that loses its host parks its
// copies of the players, a new host is chosen among the clients (the lowest
// connection id), it takes over around its objects, the others reconnect and
// claim their players back. Beside the network manager, which calls in here.
#include <cstdint>
#include <string>

#include "Platform/ScriptRuntime/System/Collections/Generic/Dictionary.h"
#include "Platform/ScriptRuntime/System/Collections/Generic/List.h"
#include "ScriptAPI/CoreModule/MonoBehaviour.h"
#include "ScriptAPI/NetworkingModule/NetworkMessages.h"
#include "ScriptAPI/VNETModule/NetworkMatch.h"

namespace SedgeEngine
{
struct GameObject;
}

namespace SedgeEngine::Networking
{
struct NetworkClient;
struct NetworkConnection;
struct NetworkIdentity;
struct NetworkMessage;
struct NetworkReader;

// A player object (or an object owned through client authority, slot -1) kept
// inactive until its owner claims it on the new host.
struct ParkedPlayer : System::Object
{
    NetworkObjectId m_ObjectId{0};
    int16_t m_PlayerSlotId = -1;
    GameObject* m_GameObject = nullptr;
};

struct NetworkMigrationManager : MonoBehaviour
{
    using ParkedList = System::Collections::Generic::List<ParkedPlayer*>;
    using ParkedMap = System::Collections::Generic::Dictionary<int32_t, ParkedList*>;
    using Peers = sr::Array<PeerDescriptionMessage*>;
    // What the roster names the host's own slot.
    static inline const char* const kHostAddress = "localhost";
    static constexpr int32_t kNoCandidate = 50000;
    static constexpr int32_t kNoServerPlatform = 17;

    bool m_MigrationEnabled = true;
    bool m_ShowPanel = true;
    int32_t m_PanelOffsetX = 10;
    int32_t m_PanelOffsetY = 300;
    NetworkClient* m_Client = nullptr;
    bool m_AwaitingPromotion = false;
    bool m_AwaitingReconnect = false;
    bool m_HostLost = false;
    bool m_HostShutDown = false;
    Match::MatchConnectionInfo* m_MatchDescriptor = nullptr;
    int32_t m_PreviousConnectionId = -1;
    System::String* m_NewHostAddress = nullptr;
    PeerDescriptionMessage* m_ChosenHost = nullptr;
    PeerRosterMessage* m_RosterBuffer = nullptr;
    Peers* m_Peers = nullptr;
    ParkedMap* m_ParkedPlayers = nullptr;
    // The roster as it was when the host was lost: the new host's own rosters replace
    // `m_Peers`, while rejoin claims are judged against the lost game's peers.
    Peers* m_LostPeers = nullptr;
    // On the new host: the old connection id claimed, by transport connection id.
    System::Collections::Generic::Dictionary<int32_t, int32_t>* m_Claims = nullptr;

    NetworkMigrationManager();

    bool get_migrationEnabled() const { return m_MigrationEnabled; }
    void set_migrationEnabled(bool value) { m_MigrationEnabled = value; }
    bool get_showPanel() const { return m_ShowPanel; }
    void set_showPanel(bool value) { m_ShowPanel = value; }
    int32_t get_panelOffsetX() const { return m_PanelOffsetX; }
    void set_panelOffsetX(int32_t value) { m_PanelOffsetX = value; }
    int32_t get_panelOffsetY() const { return m_PanelOffsetY; }
    void set_panelOffsetY(int32_t value) { m_PanelOffsetY = value; }
    NetworkClient* get_client() const { return m_Client; }
    bool get_awaitingPromotion() const { return m_AwaitingPromotion; }
    void set_awaitingPromotion(bool value) { m_AwaitingPromotion = value; }
    bool get_awaitingReconnect() const { return m_AwaitingReconnect; }
    void set_awaitingReconnect(bool value) { m_AwaitingReconnect = value; }
    bool get_hostLost() const { return m_HostLost; }
    bool get_hostShutDown() const { return m_HostShutDown; }
    Match::MatchConnectionInfo* get_matchDescriptor() const { return m_MatchDescriptor; }
    int32_t get_previousConnectionId() const { return m_PreviousConnectionId; }
    System::String* get_newHostAddress() const { return m_NewHostAddress; }
    void set_newHostAddress(System::String* value) { m_NewHostAddress = value; }
    Peers* get_peers() const { return m_Peers; }
    ParkedMap* get_parkedPlayers() const { return m_ParkedPlayers; }

    void AttachClient(NetworkClient* client, Match::MatchConnectionInfo* match);
    void ResetMigration() { ResetMigration(-1); }
    void ResetMigration(int32_t rejoinId);
    void BroadcastPeerRoster();
    void ForwardAuthorityChange(NetworkConnection* connection, NetworkIdentity* identity, bool authority);
    void HandlePeerRoster(NetworkMessage* message);
    void HandlePeerAuthorityChange(NetworkMessage* message);
    bool HandleHostLossOnClient(NetworkConnection* connection);
    void ParkPlayerObjects();
    void HandleHostShutdown();
    bool PromoteToHost(int32_t port);
    void HandlePlayerRejoin(NetworkMessage* message);
    bool RestorePlayerForConnection(NetworkConnection* connection, GameObject* player, int32_t oldConnectionId, int16_t slotId);
    bool RestoreObjectForConnection(NetworkConnection* connection, GameObject* object, int32_t oldConnectionId);
    void ParkPlayer(GameObject* gameObject, int32_t oldConnectionId, NetworkObjectId objectId, int16_t slotId);
    GameObject* FindParkedPlayer(int32_t oldConnectionId, NetworkObjectId objectId, int16_t slotId);
    void ReleaseParkedPlayers(int32_t oldConnectionId);
    // Whether `connection` may claim the players of `oldConnectionId`: see the .cpp.
    bool ClaimIsSound(NetworkConnection* connection, int32_t oldConnectionId);

    // Overridable choices, in slot order.
    virtual void OnHostLost(NetworkConnection* connection, sr::Out<int32_t> choice);
    virtual void OnHostShutdown() {}
    virtual void OnPlayerRejoin(NetworkConnection* connection, GameObject* player, int32_t oldConnectionId, int16_t slotId);
    virtual void OnPlayerRejoin(NetworkConnection* connection, GameObject* player, int32_t oldConnectionId, int16_t slotId, NetworkReader* reader);
    virtual void OnObjectRejoin(NetworkConnection* connection, GameObject* object, int32_t oldConnectionId);
    virtual void OnRosterUpdated(PeerRosterMessage* roster);
    virtual void OnPeerAuthorityChanged(GameObject* gameObject, int32_t connectionId, bool authority);
    virtual bool ChooseNewHost(sr::Out<PeerDescriptionMessage*> host, sr::Out<bool> isSelf);

    // The panel.
    void OnGUI();
    void DrawHostPanel();
    void DrawClientPanel();

private:
    void ClearFlags() { m_AwaitingPromotion = m_AwaitingReconnect = m_HostLost = m_HostShutDown = false; }
    void LeaveButton(float top);
};

// A peer's address as the roster gives it to players: an IPv4 peer seen
// through a dual-stack socket (::ffff:a.b.c.d) in its IPv4 form, any other as it is.
std::string RosterAddress(const std::string& address);

void RegisterNetworkMigrationManager(sr::Image* image);
}

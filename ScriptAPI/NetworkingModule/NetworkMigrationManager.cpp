/*
 * Keeps a running game going after its host disappears by promoting one client and letting the
 * others return to their old players. While the host lives, it sends out a roster of peers with
 * the objects each one owns, and clients hold the latest copy in m_Peers. On loss, a client
 * deactivates those objects and files them under their owners' old connection ids. The lowest
 * remaining id then takes over, the rest reconnect, and each rejoin message is matched against the
 * parked objects and the lost host's roster. A client must therefore have received a roster before
 * the loss, and parking must precede any rejoin.
 */
#include "ScriptAPI/NetworkingModule/NetworkMigrationManager.h"

#include <arpa/inet.h>

#include <string>

#include "ScriptAPI/CoreModule/Application.h"
#include "ScriptAPI/CoreModule/Debug.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/IMGUIModule/GUIUtility.h"
#include "ScriptAPI/NetworkingModule/ClientSpawnRegistry.h"
#include "ScriptAPI/NetworkingModule/LocalConnections.h"
#include "ScriptAPI/NetworkingModule/LogFilter.h"
#include "ScriptAPI/NetworkingModule/MessageHandlers.h"
#include "ScriptAPI/NetworkingModule/NetworkClient.h"
#include "ScriptAPI/NetworkingModule/NetworkConnection.h"
#include "ScriptAPI/NetworkingModule/NetworkIdentity.h"
#include "ScriptAPI/NetworkingModule/NetworkLog.h"
#include "ScriptAPI/NetworkingModule/NetworkManager.h"
#include "ScriptAPI/NetworkingModule/NetworkReader.h"
#include "ScriptAPI/NetworkingModule/NetworkServer.h"
#include "ScriptAPI/NetworkingModule/NetworkTransportInterface.h"

namespace SedgeEngine::Networking
{
namespace
{
// Null becomes an empty string, so log lines can be joined and addresses compared without separate
// null checks; a null and an empty address therefore count as equal.
std::string Text(System::String* text) { return text != nullptr ? sr::ToUtf8(text) : std::string(); }
std::string Id(int32_t value) { return std::to_string(value); }

void LogNetworkDev(const std::string& text)
{
    // The filter decides only whether the line is written. Callers have already built the text by
    // then, so an expensive message costs the same with logging off.
    if (LogFilter::DevEnabled())
        Debug::Log(sr::Str(text.c_str()));
}

bool OnNoServerPlatform() { return int32_t(Application::get_platform()) == NetworkMigrationManager::kNoServerPlatform; }

// Gives null both when the object fails the engine's own truth test and when it carries no
// NetworkIdentity, so callers need one check for the two cases.
NetworkIdentity* IdentityOf(GameObject* gameObject)
{
    if (!Object::op_Implicit(gameObject))
        return nullptr;
    return sr::As<NetworkIdentity>(gameObject->GetComponent(sr::TypeObjectOf(sr::ClassOf<NetworkIdentity>())));
}

// Linear search that skips empty entries and returns the first match. A null roster gives null,
// the same answer as an unknown id, which lets ClaimIsSound run even if no roster was ever
// received.
PeerDescriptionMessage* FindPeer(sr::Array<PeerDescriptionMessage*>* peers, int32_t connectionId)
{
    if (peers == nullptr)
        return nullptr;
    for (int32_t i = 0; i < peers->get_Length(); ++i)
        if ((*peers)[i] != nullptr && (*peers)[i]->m_ConnectionId == connectionId)
            return (*peers)[i];
    return nullptr;
}

// Locality is decided by the connection's type: the cast succeeds only for this process's own
// client. ClaimIsSound needs this because such a connection is checked by the m_IsYou mark and not
// by address.
bool IsInProcess(NetworkConnection* connection) { return sr::As<LocalClientConnection>(connection) != nullptr; }
}

// The containers are created up front because the parking and claim code uses them without null
// checks. m_Peers and m_LostPeers are not set here, and their readers do test for null.
NetworkMigrationManager::NetworkMigrationManager()
    : m_ChosenHost(sr::New<PeerDescriptionMessage>()), m_RosterBuffer(sr::New<PeerRosterMessage>()), m_ParkedPlayers(sr::New<ParkedMap>()),
      m_Claims(sr::New<System::Collections::Generic::Dictionary<int32_t, int32_t>>())
{
}

// Must run before a host loss can be handled, since HandleHostLossOnClient refuses to work without
// m_Client. The client is used unchecked here, while match may be null, as PromoteToHost allows
// for.
void NetworkMigrationManager::AttachClient(NetworkClient* client, Match::MatchConnectionInfo* match)
{
    LogNetworkDev("Host migration attached to a client");
    m_Client = client;
    m_MatchDescriptor = match;
    using D = NetworkMessageDelegate;
    client->RegisterHandlerSafe(NetworkMessageType::PeerRoster, D::New<&NetworkMigrationManager::HandlePeerRoster>(this));
    client->RegisterHandlerSafe(NetworkMessageType::PeerAuthorityChange, D::New<&NetworkMigrationManager::HandlePeerAuthorityChange>(this));
    // This callback is set on the NetworkIdentity class, not on the client, so it isn't bound to
    // the connection passed in. It feeds authority changes on the serving side into
    // ForwardAuthorityChange.
    NetworkIdentity::set_clientAuthorityChanged(ClientAuthorityCallback::New<&NetworkMigrationManager::ForwardAuthorityChange>(this));
}

// Ends one migration and names the old connection id to rejoin as; callers pass -1 when there is
// nothing to rejoin. The argument is taken by value, so a caller may pass m_PreviousConnectionId
// itself although that field is overwritten first.
void NetworkMigrationManager::ResetMigration(int32_t rejoinId)
{
    m_PreviousConnectionId = -1;
    ClearFlags();
    ClientSpawnRegistry::SetRejoinTarget(rejoinId, m_Peers);
    // Hands this component to the manager again on each reset, which also undoes the temporary
    // detachment made by LeaveButton.
    if (NetworkManager* manager = NetworkManager::get_currentManager())
        manager->AttachMigration(this);
}

// Works in two passes: the first describes every connection, the second sends the finished list to
// each of them. The list has to be complete before the first send, because each recipient needs to
// know all the others to choose the same successor.
void NetworkMigrationManager::BroadcastPeerRoster()
{
    if (!m_MigrationEnabled)
        return;
    NetworkServer::Connections* connections = NetworkServer::get_connections();
    auto* list = sr::New<System::Collections::Generic::List<PeerDescriptionMessage*>>();
    for (int32_t i = 0; i < connections->get_Count(); ++i)
    {
        NetworkConnection* connection = connections->get_Item(i);
        if (connection == nullptr)
            continue;
        System::String* address = nullptr;
        int32_t port = 0;
        uint64_t network = 0;
        uint16_t node = 0;
        uint8_t error = 0;
        // Of the values returned only the address is used; port, network and node are there
        // because the call demands them.
        NetworkTransportSlot::Current()->GetConnectionInfo(NetworkServer::get_hostId(), connection->m_TransportConnectionId,
            sr::Out<System::String*>(address), sr::Out<int32_t>(port), sr::Out<uint64_t>(network), sr::Out<uint16_t>(node),
            sr::Out<uint8_t>(error));
        auto* peer = sr::New<PeerDescriptionMessage>();
        peer->m_ConnectionId = connection->m_TransportConnectionId;
        // The first entry of the connection list is taken to be the host's own. It gets the
        // listening port and a fixed address in place of what the transport reported, and its
        // m_IsHost mark keeps it out of ChooseNewHost and ClaimIsSound.
        if (i == 0)
        {
            peer->m_Port = NetworkServer::get_port();
            peer->m_IsHost = true;
            peer->m_Address = sr::Str(kHostAddress);
        }
        else
        {
            // A peer's own source port is of no use to the others: a new host listens on the game's port.
            peer->m_Port = 0;
            // Stored in plain form because this text may later become m_NewHostAddress, the
            // address the other clients connect to, and is also what a rejoining peer's address is
            // compared with.
            peer->m_Address = sr::Str(RosterAddress(Text(address)).c_str());
        }
        std::vector<PeerPlayerEntry> entries;
        if (connection->m_PlayerSlots != nullptr)
            for (int32_t k = 0; k < connection->m_PlayerSlots->get_Count(); ++k)
            {
                NetworkPlayerSlot* slot = connection->m_PlayerSlots->get_Item(k);
                if (slot != nullptr && slot->m_Identity != nullptr && Object::op_Implicit(slot->m_Identity))
                    entries.push_back({slot->m_Identity->m_ObjectId, slot->m_Identity->m_PlayerSlotId});
            }
        // Owned objects that also fill a player slot were listed by the loop above, so only those
        // with slot -1 are added here; otherwise a player would appear twice. The -1 travels with
        // the entry and later sends its rejoin to OnObjectRejoin.
        if (connection->m_OwnedObjectIds != nullptr)
            for (NetworkObjectId id : *connection->m_OwnedObjectIds)
            {
                NetworkIdentity* identity = IdentityOf(NetworkServer::FindSpawned(id));
                if (identity != nullptr && identity->m_PlayerSlotId == -1)
                    entries.push_back({id, -1});
            }
        // A peer without objects keeps m_Players unset, so readers of a roster must test it for
        // null before taking its length.
        if (!entries.empty())
        {
            peer->m_Players = sr::Array<PeerPlayerEntry>::New(intptr_t(int32_t(entries.size())));
            for (size_t k = 0; k < entries.size(); ++k)
                (*peer->m_Players)[int32_t(k)] = entries[k];
        }
        list->Add(peer);
    }
    auto* roster = sr::New<PeerRosterMessage>();
    roster->m_Peers = list->ToArray();
    for (int32_t i = 0; i < connections->get_Count(); ++i)
    {
        NetworkConnection* connection = connections->get_Item(i);
        if (connection == nullptr)
            continue;
        // One message object serves all recipients and only this field differs: each is told its
        // own id on this server. Send therefore has to read the message before the next pass
        // overwrites the id.
        roster->m_OldServerConnectionId = connection->m_TransportConnectionId;
        connection->Send(NetworkMessageType::PeerRoster, roster);
    }
}

// Sends the change to every connection, including the one it concerns, so that rosters held by
// clients stay correct between two full broadcasts. Both connection and identity are dereferenced
// without a check.
void NetworkMigrationManager::ForwardAuthorityChange(NetworkConnection* connection, NetworkIdentity* identity, bool authority)
{
    auto* change = sr::New<PeerAuthorityChangeMessage>();
    change->m_ConnectionId = connection->m_TransportConnectionId;
    change->m_ObjectId = identity->m_ObjectId;
    change->m_HasAuthority = authority;
    LogNetworkDebug("Authority over object " + std::to_string(identity->m_ObjectId.m_Value) + " changed");
    NetworkServer::Connections* connections = NetworkServer::get_connections();
    for (int32_t i = 0; i < connections->get_Count(); ++i)
        if (NetworkConnection* peer = connections->get_Item(i))
            peer->Send(NetworkMessageType::PeerAuthorityChange, change);
}

// Replaces the stored roster and learns this side's own id from it. m_Peers shares the array held
// by m_RosterBuffer, so marks set on the entries here are visible through both. A message without
// peers stores null and ends before OnRosterUpdated.
void NetworkMigrationManager::HandlePeerRoster(NetworkMessage* message)
{
    LogNetworkDebug("Peer roster received");
    message->ReadMessage(m_RosterBuffer);
    m_Peers = m_RosterBuffer->m_Peers;
    m_PreviousConnectionId = m_RosterBuffer->m_OldServerConnectionId;
    if (m_Peers == nullptr)
        return;
    for (int32_t i = 0; i < m_Peers->get_Length(); ++i)
    {
        PeerDescriptionMessage* peer = (*m_Peers)[i];
        if (peer == nullptr)
            continue;
        LogNetworkDebug("Peer " + Id(peer->m_ConnectionId) + ", this side " + Id(m_PreviousConnectionId));
        if (peer->m_ConnectionId == m_PreviousConnectionId)
        {
            // The sender doesn't set this mark; each receiver finds itself by comparing ids.
            // ChooseNewHost relies on it to tell whether this side was chosen, and ClaimIsSound to
            // recognise the new host's own old entry.
            peer->m_IsYou = true;
            break;
        }
    }
    OnRosterUpdated(m_RosterBuffer);
}

// Applies one ownership change to the stored roster, so that ParkPlayerObjects later files each
// object under its latest owner. Before a roster has arrived there is nothing to update, and the
// message is dropped without calling the hook.
void NetworkMigrationManager::HandlePeerAuthorityChange(NetworkMessage* message)
{
    auto* change = sr::New<PeerAuthorityChangeMessage>();
    message->ReadMessage(change);
    LogNetworkDebug("Authority change for object " + std::to_string(change->m_ObjectId.m_Value));
    if (m_Peers == nullptr)
        return;
    for (int32_t i = 0; i < m_Peers->get_Length(); ++i)
    {
        PeerDescriptionMessage* peer = (*m_Peers)[i];
        if (peer == nullptr || peer->m_ConnectionId != change->m_ConnectionId)
            continue;
        // A peer that owned nothing has a null list; an empty array lets the code below treat it
        // as a count of 0.
        if (peer->m_Players == nullptr)
            peer->m_Players = sr::Array<PeerPlayerEntry>::New(intptr_t(0));
        const int32_t count = peer->m_Players->get_Length();
        int32_t found = -1;
        for (int32_t k = 0; k < count && found == -1; ++k)
            if ((*peer->m_Players)[k].m_ObjectId.m_Value == change->m_ObjectId.m_Value)
                found = k;
        if (change->m_HasAuthority)
        {
            // A grant for an object already listed leaves the whole method, so no duplicate entry
            // is made and OnPeerAuthorityChanged isn't called for it.
            if (found != -1)
                return;
            // Arrays have a fixed length, so adding means copying. With 2 entries the new array
            // has 3, the old ones keep indices 0 and 1, and the new one goes to index 2 with slot
            // -1, marking it as an owned object and not a player.
            auto* grown = sr::Array<PeerPlayerEntry>::New(intptr_t(count + 1));
            for (int32_t k = 0; k < count; ++k)
                (*grown)[k] = (*peer->m_Players)[k];
            (*grown)[count] = PeerPlayerEntry{change->m_ObjectId, -1};
            peer->m_Players = grown;
        }
        else if (found != -1)
        {
            // The write index j advances only for kept entries, which closes the gap. With 3
            // entries and found at 1, the entries at 0 and 2 end up at 0 and 1.
            auto* shrunk = sr::Array<PeerPlayerEntry>::New(intptr_t(count - 1));
            for (int32_t k = 0, j = 0; k < count; ++k)
                if (k != found)
                    (*shrunk)[j++] = (*peer->m_Players)[k];
            peer->m_Players = shrunk;
        }
    }
    // Also reached when no peer has the given id or a revoked object wasn't listed. The lookup may
    // yield no object, which the hook has to allow for.
    OnPeerAuthorityChanged(ClientSpawnRegistry::FindObject(change->m_ObjectId), change->m_ConnectionId, change->m_HasAuthority);
}

// Prepares a client for migration once its host is gone. The result is true only if the platform,
// client and setting allow it, this side knows its old id, and OnHostLost leaves the choice at 0.
// The three early refusals change no state.
bool NetworkMigrationManager::HandleHostLossOnClient(NetworkConnection* connection)
{
    LogNetworkDebug("Host lost");
    if (OnNoServerPlatform())
    {
        LogNetworkError("Host migration is not available on this platform");
        return false;
    }
    if (m_Client == nullptr)
    {
        LogNetworkError("Host migration has no client");
        return false;
    }
    if (!m_MigrationEnabled)
    {
        LogNetworkError("The host was lost and host migration is off");
        return false;
    }
    m_HostLost = true;
    // Keeps the lost host's roster under a second name, because the next roster to arrive replaces
    // m_Peers while claims must still be judged by the old ids and addresses.
    m_LostPeers = m_Peers;
    // Claims are keyed by connection ids of one particular server, so those from an earlier
    // migration mean nothing to the next host and could block valid ones.
    m_Claims->Clear();
    ParkPlayerObjects();
    uint8_t error = 0;
    NetworkConnection* own = m_Client->get_connection();
    NetworkTransportSlot::Current()->Disconnect(m_Client->get_clientHostId(), own != nullptr ? own->m_TransportConnectionId : -1,
        sr::Out<uint8_t>(error));
    // Without an old id this side has no identity to rejoin with. The objects are parked and the
    // transport connection closed by now, but OnGUI checks the id too and so shows no client
    // panel.
    if (m_PreviousConnectionId == -1)
        return false;
    int32_t choice = 0;
    OnHostLost(connection, sr::Out<int32_t>(choice));
    return choice == 0;
}

// Walks the roster and files every object found under its owner's connection id. All peers are
// covered, not just this side, because whichever client becomes host must be able to hand back
// everyone's objects.
void NetworkMigrationManager::ParkPlayerObjects()
{
    LogNetworkDev("Parking the players");
    if (m_Peers == nullptr)
        return;
    for (int32_t i = 0; i < m_Peers->get_Length(); ++i)
    {
        PeerDescriptionMessage* peer = (*m_Peers)[i];
        if (peer == nullptr || peer->m_Players == nullptr)
            continue;
        for (int32_t k = 0; k < peer->m_Players->get_Length(); ++k)
        {
            const PeerPlayerEntry entry = (*peer->m_Players)[k];
            LogNetworkDev("Parking " + Text(peer->m_Address) + " object " + std::to_string(entry.m_ObjectId.m_Value) + " slot " +
                          Id(entry.m_PlayerSlotId));
            GameObject* gameObject = ClientSpawnRegistry::FindObject(entry.m_ObjectId);
            // An entry whose object doesn't exist here is logged and skipped, so one gap doesn't
            // keep the remaining objects from being parked.
            if (!Object::op_Implicit(gameObject))
            {
                LogNetworkWarning("No object " + std::to_string(entry.m_ObjectId.m_Value) + " of connection " + Id(peer->m_ConnectionId) +
                                  " to park");
                continue;
            }
            // Being inactive is more than hiding: HandlePlayerRejoin reads an active object as one
            // that has already been given back.
            gameObject->SetActive(false);
            ParkPlayer(gameObject, peer->m_ConnectionId, entry.m_ObjectId, entry.m_PlayerSlotId);
        }
    }
}

// The counterpart of HandleHostLossOnClient for the side that was hosting. OnHostShutdown runs
// before the roster is examined, so overrides are told even when there is no roster and no panel
// will follow.
void NetworkMigrationManager::HandleHostShutdown()
{
    LogNetworkDebug("Host shut down");
    if (OnNoServerPlatform())
    {
        LogNetworkError("Host migration is not available on this platform");
        return;
    }
    OnHostShutdown();
    if (m_Peers == nullptr)
    {
        LogNetworkError("The host shut down without a roster of peers");
        return;
    }
    // A roster of one holds just the host, leaving nobody to take over, so the panel stays away.
    // With 3 entries two peers remain and the flag is set.
    if (m_Peers->get_Length() != 1)
        m_HostShutDown = true;
}

// Picks the lowest connection id among the peers that aren't the host. Clients holding the same
// roster reach the same answer without exchanging a message. For ids 0 (host), 3, 1 and 5 the
// candidate goes from 3 to 1, and isSelf is true only on the client whose own id is 1.
bool NetworkMigrationManager::ChooseNewHost(sr::Out<PeerDescriptionMessage*> host, sr::Out<bool> isSelf)
{
    if (m_Peers == nullptr)
    {
        LogNetworkError("No roster of peers to choose a new host from");
        host = nullptr;
        isSelf = false;
        return false;
    }
    LogNetworkDev("Choosing a new host");
    auto* candidate = sr::New<PeerDescriptionMessage>();
    // The placeholder's id has to be greater than any real one, or the first comparison in the
    // loop would reject genuine peers.
    candidate->m_ConnectionId = kNoCandidate;
    candidate->m_Address = sr::Str("");
    candidate->m_Port = 0;
    host = candidate;
    isSelf = false;
    int32_t ownId = -1;
    for (int32_t i = 0; i < m_Peers->get_Length(); ++i)
    {
        PeerDescriptionMessage* peer = (*m_Peers)[i];
        // The skip comes before the m_IsYou test, so a former host never records its own id and
        // gets isSelf as false.
        if (peer == nullptr || peer->m_ConnectionId == 0 || peer->m_IsHost)
            continue;
        if (peer->m_IsYou)
            ownId = peer->m_ConnectionId;
        if (peer->m_ConnectionId < candidate->m_ConnectionId)
            candidate = peer;
    }
    // Assigned a second time because the earlier assignment handed out the placeholder, and
    // candidate may since have moved to a real peer.
    host = candidate;
    // With no peer besides the host, the caller is left holding the placeholder, so host is
    // meaningful only when the result is true.
    if (candidate->m_ConnectionId == kNoCandidate)
        return false;
    if (candidate->m_ConnectionId == ownId)
        isSelf = true;
    LogNetworkDev("New host: " + Text(candidate->m_Address));
    return true;
}

// Turns this client into the server that the others reconnect to. A failed takeover returns before
// the parked objects are released or the migration state is reset, so what was parked is kept.
bool NetworkMigrationManager::PromoteToHost(int32_t port)
{
    LogNetworkDebug(std::string("Taking over as host") + (m_MatchDescriptor != nullptr ? " for a match" : ""));
    // Registered ahead of the takeover so that the handler is already in place when the first
    // player tries to rejoin.
    NetworkServer::RegisterHandler(NetworkMessageType::PlayerRejoin, NetworkMessageDelegate::New<&NetworkMigrationManager::HandlePlayerRejoin>(this));
    // The new host serves with the settings its game connected with: the other
    // players reconnect with theirs, and a server on the transport's defaults
    // would turn them away as a mismatch.
    if (m_Client != nullptr && m_Client->get_topology() != nullptr)
        NetworkServer::Configure(m_Client->get_topology());
    // Needs the old id and the roster as they stood under the lost host, so it must come before
    // ResetMigration sets the id to -1.
    NetworkClient* local = NetworkServer::TakeOverAsHost(m_Client, port, m_MatchDescriptor, m_PreviousConnectionId, m_Peers);
    if (local == nullptr)
    {
        LogNetworkError("Taking over as host failed");
        return false;
    }
    if (NetworkManager* manager = NetworkManager::get_currentManager())
    {
        manager->InstallServerHandlers();
        manager->AdoptClient(local);
    }
    else
        Debug::LogWarning(sr::Str("Taking over as host without a network manager"));
    // The takeover returns the client to use from here on, so the roster handler is registered on
    // that one; through it the new host receives its own broadcasts like any other peer.
    local->RegisterHandlerSafe(NetworkMessageType::PeerRoster, NetworkMessageDelegate::New<&NetworkMigrationManager::HandlePeerRoster>(this));
    // Drops the parked entries for this side's own old id. The order matters: after ResetMigration
    // the field holds -1 and the wrong key would be removed.
    ReleaseParkedPlayers(m_PreviousConnectionId);
    ResetMigration(-1);
    // Sent after the reset so that the roster's arrival gives this side a fresh id and peer list
    // under the new server. It does nothing when migration is switched off.
    BroadcastPeerRoster();
    return true;
}

// Not a pure test: a first successful claim is recorded in m_Claims and ties the connection to
// that old id. It should be called only once the other checks have passed.
bool NetworkMigrationManager::ClaimIsSound(NetworkConnection* connection, int32_t oldConnectionId)
{
    // The claim must name a peer of the last roster other than the lost host,
    // come from the address that peer had (an IPv4 address in either form;
    // this side's own client claims this side's old id), and each new
    // connection speaks for one old connection only, and each old connection
    // is spoken for by one new connection.
    PeerDescriptionMessage* peer = FindPeer(m_LostPeers, oldConnectionId);
    if (peer == nullptr || peer->m_IsHost || oldConnectionId == 0)
        return false;
    if (IsInProcess(connection))
    {
        if (!peer->m_IsYou)
            return false;
    }
    else if (peer->m_IsYou || RosterAddress(Text(peer->m_Address)) != RosterAddress(Text(connection->get_remoteAddress())))
        return false;
    int32_t claimed = 0;
    // A peer sends one message per object, so the same connection may claim repeatedly. If
    // connection 2 already holds old id 5, another claim for 5 passes here and one for 6 fails,
    // with no further checks.
    if (m_Claims->TryGetValue(connection->m_TransportConnectionId, sr::Out<int32_t>(claimed)))
        return claimed == oldConnectionId;
    // The map is keyed by new connection, so finding who holds an old id means scanning the
    // values. With 5 held by connection 2, a claim for 5 from connection 3 ends here.
    for (auto entry : *m_Claims)
        if (entry.value == oldConnectionId)
            return false;
    m_Claims->set_Item(connection->m_TransportConnectionId, oldConnectionId);
    return true;
}

// Handles one object per message on the new host: finds it among the parked ones, checks that it
// is still waiting, checks the claim, then passes it to a hook that does the restoring.
void NetworkMigrationManager::HandlePlayerRejoin(NetworkMessage* message)
{
    auto* rejoin = sr::New<PlayerRejoinMessage>();
    message->ReadMessage(rejoin);
    LogNetworkDev("Rejoin of connection " + Id(rejoin->m_OldConnectionId) + " slot " + Id(rejoin->m_PlayerSlotId) + " object " +
                  std::to_string(rejoin->m_ObjectId.m_Value));
    GameObject* object = FindParkedPlayer(rejoin->m_OldConnectionId, rejoin->m_ObjectId, rejoin->m_PlayerSlotId);
    if (object == nullptr)
    {
        LogNetworkError("No parked player of connection " + Id(rejoin->m_OldConnectionId) + " slot " + Id(rejoin->m_PlayerSlotId) +
                        " object " + std::to_string(rejoin->m_ObjectId.m_Value));
        return;
    }
    // Parked entries stay in the map after a restore, so the active state is what tells a waiting
    // object from one already returned.
    if (object->get_activeSelf())
    {
        LogNetworkError("The players of connection " + Id(rejoin->m_OldConnectionId) + " rejoined already");
        return;
    }
    // Comes last of the checks because success records the claim; a message for an unknown or
    // already returned object thus leaves m_Claims untouched.
    if (!ClaimIsSound(message->m_Connection, rejoin->m_OldConnectionId))
    {
        LogNetworkError("Connection " + Id(message->m_Connection->m_TransportConnectionId) + " cannot claim the players of connection " +
                        Id(rejoin->m_OldConnectionId));
        return;
    }
    LogNetworkDebug("Rejoining " + Text(object->get_name()));
    NetworkReader* reader = nullptr;
    // A size of 0 means the player sent no extra data. The reader then stays null, which selects
    // the shorter OnPlayerRejoin below.
    if (rejoin->m_Size != 0)
        reader = sr::New<NetworkReader>(rejoin->m_Data);
    // Slot -1 marks an owned object that isn't a player. This is tested first, so any extra data
    // sent with such an object isn't passed on.
    if (rejoin->m_PlayerSlotId == -1)
        OnObjectRejoin(message->m_Connection, object, rejoin->m_OldConnectionId);
    else if (reader != nullptr)
        OnPlayerRejoin(message->m_Connection, object, rejoin->m_OldConnectionId, rejoin->m_PlayerSlotId, reader);
    else
        OnPlayerRejoin(message->m_Connection, object, rejoin->m_OldConnectionId, rejoin->m_PlayerSlotId);
}

// Gives a parked player back to its owner's new connection. The old id serves only to confirm that
// something was parked under it; the caller must supply the matching object, as HandlePlayerRejoin
// does through FindParkedPlayer.
bool NetworkMigrationManager::RestorePlayerForConnection(NetworkConnection* connection, GameObject* player, int32_t oldConnectionId, int16_t slotId)
{
    if (!NetworkServer::get_active())
    {
        LogNetworkError("Restoring a player needs an active server");
        return false;
    }
    LogNetworkDebug("Restoring the player of connection " + Id(oldConnectionId) + " for connection " + Id(connection->m_TransportConnectionId));
    if (!m_ParkedPlayers->ContainsKey(oldConnectionId))
    {
        LogNetworkError("No parked players of connection " + Id(oldConnectionId));
        return false;
    }
    player->SetActive(true);
    NetworkServer::Spawn(player);
    if (!NetworkServer::AddPlayer(connection, player, slotId))
    {
        LogNetworkError("The player of connection " + Id(oldConnectionId) + " could not be added");
        return false;
    }
    // The returned player now belongs to a new connection id, so the roster is sent again;
    // otherwise the peers would hold outdated ownership if this host were lost as well.
    if (NetworkServer::get_hasLocalClient())
        BroadcastPeerRoster();
    return true;
}

// Follows the same steps as RestorePlayerForConnection for objects without a player slot, but
// spawns with an owner instead of adding a player and sends no new roster.
bool NetworkMigrationManager::RestoreObjectForConnection(NetworkConnection* connection, GameObject* object, int32_t oldConnectionId)
{
    if (!NetworkServer::get_active())
    {
        LogNetworkError("Restoring an object needs an active server");
        return false;
    }
    LogNetworkDebug("Restoring an object of connection " + Id(oldConnectionId) + " for connection " + Id(connection->m_TransportConnectionId));
    if (!m_ParkedPlayers->ContainsKey(oldConnectionId))
    {
        LogNetworkError("No parked objects of connection " + Id(oldConnectionId));
        return false;
    }
    object->SetActive(true);
    // The id given by the lost server is cleared before the object is spawned here.
    // RestorePlayerForConnection has no such step.
    if (NetworkIdentity* identity = IdentityOf(object))
        identity->AssignObjectId(NetworkObjectId{0});
    if (!NetworkServer::SpawnOwned(object, connection))
    {
        LogNetworkError("The object of connection " + Id(oldConnectionId) + " could not be spawned");
        return false;
    }
    return true;
}

// Files an object under its owner's old id, creating the list on first use. Entries are appended
// without looking for duplicates, so each object should be parked once per migration.
void NetworkMigrationManager::ParkPlayer(GameObject* gameObject, int32_t oldConnectionId, NetworkObjectId objectId, int16_t slotId)
{
    ParkedList* list = nullptr;
    if (!m_ParkedPlayers->TryGetValue(oldConnectionId, sr::Out<ParkedList*>(list)))
    {
        list = sr::New<ParkedList>();
        m_ParkedPlayers->set_Item(oldConnectionId, list);
    }
    auto* parked = sr::New<ParkedPlayer>();
    parked->m_ObjectId = objectId;
    parked->m_PlayerSlotId = slotId;
    parked->m_GameObject = gameObject;
    list->Add(parked);
}

// Both the object id and the slot must match, so a message pairing a right id with a wrong slot
// finds nothing. Null covers an unknown connection as well as an unknown object.
GameObject* NetworkMigrationManager::FindParkedPlayer(int32_t oldConnectionId, NetworkObjectId objectId, int16_t slotId)
{
    ParkedList* list = nullptr;
    if (!m_ParkedPlayers->TryGetValue(oldConnectionId, sr::Out<ParkedList*>(list)))
        return nullptr;
    for (int32_t i = 0; i < list->get_Count(); ++i)
    {
        ParkedPlayer* parked = list->get_Item(i);
        if (parked->m_ObjectId.m_Value == objectId.m_Value && parked->m_PlayerSlotId == slotId)
            return parked->m_GameObject;
    }
    return nullptr;
}

// Only forgets the entries; the game objects themselves are neither destroyed nor reactivated. An
// id with nothing parked is simply ignored.
void NetworkMigrationManager::ReleaseParkedPlayers(int32_t oldConnectionId) { m_ParkedPlayers->Remove(oldConnectionId); }

// Leaving the choice at 0 makes HandleHostLossOnClient return true. An override that sets any
// other value turns that result to false.
void NetworkMigrationManager::OnHostLost(NetworkConnection*, sr::Out<int32_t> choice) { choice = 0; }

// Default restoring step. An override that doesn't call RestorePlayerForConnection leaves the
// player inactive, and it can then be claimed again.
void NetworkMigrationManager::OnPlayerRejoin(NetworkConnection* connection, GameObject* player, int32_t oldConnectionId, int16_t slotId)
{
    RestorePlayerForConnection(connection, player, oldConnectionId, slotId);
}

// Chosen when the player sent extra data. The default ignores the reader, so a game that sends
// such data has to override this version to use it.
void NetworkMigrationManager::OnPlayerRejoin(NetworkConnection* connection, GameObject* player, int32_t oldConnectionId, int16_t slotId, NetworkReader*)
{
    RestorePlayerForConnection(connection, player, oldConnectionId, slotId);
}

void NetworkMigrationManager::OnObjectRejoin(NetworkConnection* connection, GameObject* object, int32_t oldConnectionId)
{
    RestoreObjectForConnection(connection, object, oldConnectionId);
}

void NetworkMigrationManager::OnRosterUpdated(PeerRosterMessage* roster)
{
    LogNetworkDev("Roster of " + Id(roster->m_Peers != nullptr ? roster->m_Peers->get_Length() : 0) + " peers");
}

// The object can be null, since the roster may name one that this side doesn't have; the text then
// says "nothing".
void NetworkMigrationManager::OnPeerAuthorityChanged(GameObject* gameObject, int32_t connectionId, bool authority)
{
    LogNetworkDev("Authority over " + std::string(Object::op_Implicit(gameObject) ? Text(gameObject->get_name()) : "nothing") + " of connection " +
                  Id(connectionId) + (authority ? " granted" : " revoked"));
}

// --- the panel

namespace
{
// All panel controls share one width of 200, so callers give just the position and height.
Rect Row(float x, float y, float height) { return Rect{x, y, 200, height}; }
}

// A shut-down host takes precedence over a lost one, so at most one panel is drawn. The client
// panel also needs a known old id, because its text and the reconnect step both use it.
void NetworkMigrationManager::OnGUI()
{
    if (!m_ShowPanel)
        return;
    if (m_HostShutDown)
        DrawHostPanel();
    else if (m_HostLost && m_PreviousConnectionId != -1)
        DrawClientPanel();
}

// Drawn anew on each GUI pass, so progress lives in m_AwaitingReconnect: first the button to pick
// a host, then the one to rejoin. On a platform that cannot serve, only the two labels appear.
void NetworkMigrationManager::DrawHostPanel()
{
    const float x = float(m_PanelOffsetX), y = float(m_PanelOffsetY);
    GUI::Label(Row(x, y, 40), sr::Str(("Host " + Id(m_PreviousConnectionId) + " has shut down").c_str()));
    if (OnNoServerPlatform())
    {
        GUI::Label(Row(x, y + 25, 40), sr::Str("Host migration is not available here"));
        return;
    }
    if (m_AwaitingReconnect)
    {
        if (GUI::Button(Row(x, y + 25, 20), sr::Str("Rejoin as a client")))
        {
            // A former host asks to rejoin as 0, whereas a former client passes its old id.
            // ClaimIsSound refuses 0, so no parked objects come back this way.
            ResetMigration(0);
            if (NetworkManager* manager = NetworkManager::get_currentManager())
                manager->LaunchClient();
            else
                Debug::LogWarning(sr::Str("No network manager to rejoin with"));
        }
    }
    else if (GUI::Button(Row(x, y + 25, 20), sr::Str("Pick a new host")))
    {
        bool isSelf = false;
        if (ChooseNewHost(sr::Out<PeerDescriptionMessage*>(m_ChosenHost), sr::Out<bool>(isSelf)))
        {
            m_NewHostAddress = m_ChosenHost->m_Address;
            // The default ChooseNewHost skips the host's own entry, so this branch matters for
            // overrides that choose differently.
            if (isSelf)
                Debug::LogWarning(sr::Str("A host that shut down cannot be its own successor"));
            else
                m_AwaitingReconnect = true;
        }
    }
    LeaveButton(y + 50);
}

// Runs in stages kept in two flags: pick a host, then either take over or reconnect, depending on
// isSelf. The promotion flag is tested first and so wins if both are set.
void NetworkMigrationManager::DrawClientPanel()
{
    const float x = float(m_PanelOffsetX), y = float(m_PanelOffsetY);
    GUI::Label(Row(x, y, 40), sr::Str(("Host lost; you were " + Id(m_PreviousConnectionId)).c_str()));
    if (OnNoServerPlatform())
    {
        GUI::Label(Row(x, y + 25, 40), sr::Str("Host migration is not available here"));
        return;
    }
    // The leave button moves to make room. With y at 0 it sits at 50 while only the pick button is
    // shown, and at 75 once a label at 25 and a button at 50 are drawn.
    float leaveRow = y + 50;
    if (m_AwaitingPromotion)
    {
        GUI::Label(Row(x, y + 25, 40), sr::Str("You are the new host"));
        if (GUI::Button(Row(x, y + 50, 20), sr::Str("Become the host")))
        {
            if (NetworkManager* manager = NetworkManager::get_currentManager())
                PromoteToHost(manager->get_serverPort());
            else
                Debug::LogWarning(sr::Str("No network manager to become the host with"));
        }
        leaveRow = y + 75;
    }
    else if (m_AwaitingReconnect)
    {
        GUI::Label(Row(x, y + 25, 40), sr::Str(("The new host is " + Text(m_NewHostAddress)).c_str()));
        if (GUI::Button(Row(x, y + 50, 20), sr::Str("Reconnect to the new host")))
        {
            // Names the old id as the rejoin target before the reconnect starts. The field itself
            // is -1 afterwards, so the value couldn't be read from it later.
            ResetMigration(m_PreviousConnectionId);
            if (NetworkManager* manager = NetworkManager::get_currentManager())
            {
                manager->set_serverAddress(m_NewHostAddress);
                // Without an active client nothing is reconnected, but the manager keeps the new
                // address set just above.
                if (manager->get_activeClient() != nullptr)
                    manager->get_activeClient()->ReconnectToNewHost(m_NewHostAddress, manager->get_serverPort());
            }
            else
                Debug::LogWarning(sr::Str("No network manager to reconnect with"));
        }
        leaveRow = y + 75;
    }
    else if (GUI::Button(Row(x, y + 25, 20), sr::Str("Pick a new host")))
    {
        bool isSelf = false;
        if (ChooseNewHost(sr::Out<PeerDescriptionMessage*>(m_ChosenHost), sr::Out<bool>(isSelf)))
        {
            m_NewHostAddress = m_ChosenHost->m_Address;
            if (isSelf)
                m_AwaitingPromotion = true;
            else
                m_AwaitingReconnect = true;
        }
    }
    LeaveButton(leaveRow);
}

// Shared by both panels, which pass the row because their contents differ in height. The reset
// happens even without a manager, so the migration state is cleared either way.
void NetworkMigrationManager::LeaveButton(float top)
{
    if (!GUI::Button(Row(float(m_PanelOffsetX), top, 20), sr::Str("Leave the game")))
        return;
    if (NetworkManager* manager = NetworkManager::get_currentManager())
    {
        // Detached only while the halt runs, so the manager has no migration component during it;
        // ResetMigration below attaches this one again.
        manager->AttachMigration(nullptr);
        manager->HaltHost();
    }
    else
        Debug::LogWarning(sr::Str("No network manager to leave with"));
    ResetMigration(-1);
}

// Reduces an IPv4 address written in IPv6-mapped form to its plain form, so that one peer seen
// through either kind of socket gives equal text: ::ffff:a.b.c.d becomes a.b.c.d. Anything else,
// including text that isn't an IPv6 address, comes back unchanged.
std::string RosterAddress(const std::string& address)
{
    in6_addr six{};
    if (inet_pton(AF_INET6, address.c_str(), &six) != 1 || !IN6_IS_ADDR_V4MAPPED(&six))
        return address;
    // A mapped address keeps its IPv4 part in the last 4 of 16 bytes, hence the start at index 12.
    // The buffer size includes the terminating zero, and a failed conversion falls back to the
    // input.
    char four[INET_ADDRSTRLEN] = {};
    return inet_ntop(AF_INET, &six.s6_addr[12], four, sizeof four) != nullptr ? std::string(four) : address;
}

// Publishes the types to the script runtime by name. The casts are needed wherever a name has two
// overloads, OnPlayerRejoin and ResetMigration, since the address alone would be ambiguous.
void RegisterNetworkMigrationManager(sr::Image* image)
{
    const char* ns = "SedgeEngine.Networking";
    sr::DefineClass<ParkedPlayer, System::Object>(image, ns, "ParkedPlayer")
        .Field("m_ObjectId", &ParkedPlayer::m_ObjectId)
        .Field("m_PlayerSlotId", &ParkedPlayer::m_PlayerSlotId)
        .Field("m_GameObject", &ParkedPlayer::m_GameObject);
    using T = NetworkMigrationManager;
    using PlayerRejoin = void (T::*)(NetworkConnection*, GameObject*, int32_t, int16_t);
    using PlayerRejoinWithData = void (T::*)(NetworkConnection*, GameObject*, int32_t, int16_t, NetworkReader*);
    // The hooks and ChooseNewHost are registered as virtual so that scripts can override them; the
    // rest are plain methods. ClaimIsSound and the panel drawing helpers are left out of the
    // table, and the migration state is exposed as private fields.
    sr::DefineClass<T, MonoBehaviour>(image, ns, "NetworkMigrationManager")
        .Field("m_MigrationEnabled", &T::m_MigrationEnabled)
        .Field("m_ShowPanel", &T::m_ShowPanel)
        .Field("m_PanelOffsetX", &T::m_PanelOffsetX)
        .Field("m_PanelOffsetY", &T::m_PanelOffsetY)
        .Field("m_Client", &T::m_Client, sr::kFieldPrivate)
        .Field("m_AwaitingPromotion", &T::m_AwaitingPromotion, sr::kFieldPrivate)
        .Field("m_AwaitingReconnect", &T::m_AwaitingReconnect, sr::kFieldPrivate)
        .Field("m_HostLost", &T::m_HostLost, sr::kFieldPrivate)
        .Field("m_HostShutDown", &T::m_HostShutDown, sr::kFieldPrivate)
        .Field("m_MatchDescriptor", &T::m_MatchDescriptor, sr::kFieldPrivate)
        .Field("m_PreviousConnectionId", &T::m_PreviousConnectionId, sr::kFieldPrivate)
        .Field("m_NewHostAddress", &T::m_NewHostAddress, sr::kFieldPrivate)
        .Field("m_ChosenHost", &T::m_ChosenHost, sr::kFieldPrivate)
        .Field("m_RosterBuffer", &T::m_RosterBuffer, sr::kFieldPrivate)
        .Field("m_Peers", &T::m_Peers, sr::kFieldPrivate)
        .Field("m_ParkedPlayers", &T::m_ParkedPlayers, sr::kFieldPrivate)
        .Field("m_LostPeers", &T::m_LostPeers, sr::kFieldPrivate)
        .Field("m_Claims", &T::m_Claims, sr::kFieldPrivate)
        .VirtualMethod<&T::OnHostLost>("OnHostLost", {"connection", "choice"})
        .VirtualMethod<&T::OnHostShutdown>("OnHostShutdown")
        .VirtualMethod<static_cast<PlayerRejoin>(&T::OnPlayerRejoin)>("OnPlayerRejoin", {"connection", "player", "oldConnectionId", "playerSlotId"})
        .VirtualMethod<static_cast<PlayerRejoinWithData>(&T::OnPlayerRejoin)>("OnPlayerRejoin",
            {"connection", "player", "oldConnectionId", "playerSlotId", "extraReader"})
        .VirtualMethod<&T::OnObjectRejoin>("OnObjectRejoin", {"connection", "oldObject", "oldConnectionId"})
        .VirtualMethod<&T::OnRosterUpdated>("OnRosterUpdated", {"roster"})
        .VirtualMethod<&T::OnPeerAuthorityChanged>("OnPeerAuthorityChanged", {"gameObject", "connectionId", "authority"})
        .VirtualMethod<&T::ChooseNewHost>("ChooseNewHost", {"host", "isSelf"})
        .Method<&T::get_migrationEnabled>("get_migrationEnabled")
        .Method<&T::set_migrationEnabled>("set_migrationEnabled", {"value"})
        .Method<&T::get_showPanel>("get_showPanel")
        .Method<&T::set_showPanel>("set_showPanel", {"value"})
        .Method<&T::get_panelOffsetX>("get_panelOffsetX")
        .Method<&T::set_panelOffsetX>("set_panelOffsetX", {"value"})
        .Method<&T::get_panelOffsetY>("get_panelOffsetY")
        .Method<&T::set_panelOffsetY>("set_panelOffsetY", {"value"})
        .Method<&T::get_client>("get_client")
        .Method<&T::get_awaitingPromotion>("get_awaitingPromotion")
        .Method<&T::set_awaitingPromotion>("set_awaitingPromotion", {"value"})
        .Method<&T::get_awaitingReconnect>("get_awaitingReconnect")
        .Method<&T::set_awaitingReconnect>("set_awaitingReconnect", {"value"})
        .Method<&T::get_hostLost>("get_hostLost")
        .Method<&T::get_hostShutDown>("get_hostShutDown")
        .Method<&T::get_matchDescriptor>("get_matchDescriptor")
        .Method<&T::get_previousConnectionId>("get_previousConnectionId")
        .Method<&T::get_newHostAddress>("get_newHostAddress")
        .Method<&T::set_newHostAddress>("set_newHostAddress", {"value"})
        .Method<&T::get_peers>("get_peers")
        .Method<&T::get_parkedPlayers>("get_parkedPlayers")
        .Method<&T::AttachClient>("AttachClient", {"client", "matchInfo"})
        .Method<static_cast<void (T::*)(int32_t)>(&T::ResetMigration)>("ResetMigration", {"reconnectId"})
        .Method<static_cast<void (T::*)()>(&T::ResetMigration)>("ResetMigration")
        .Method<&T::BroadcastPeerRoster>("BroadcastPeerRoster")
        .Method<&T::ForwardAuthorityChange>("ForwardAuthorityChange", {"connection", "identity", "authority"})
        .Method<&T::HandlePeerRoster>("HandlePeerRoster", {"message"})
        .Method<&T::HandlePeerAuthorityChange>("HandlePeerAuthorityChange", {"message"})
        .Method<&T::HandleHostLossOnClient>("HandleHostLossOnClient", {"connection"})
        .Method<&T::ParkPlayerObjects>("ParkPlayerObjects")
        .Method<&T::HandleHostShutdown>("HandleHostShutdown")
        .Method<&T::PromoteToHost>("PromoteToHost", {"port"})
        .Method<&T::HandlePlayerRejoin>("HandlePlayerRejoin", {"message"})
        .Method<&T::RestorePlayerForConnection>("RestorePlayerForConnection", {"connection", "player", "oldConnectionId", "playerSlotId"})
        .Method<&T::RestoreObjectForConnection>("RestoreObjectForConnection", {"connection", "oldObject", "oldConnectionId"})
        .Method<&T::ParkPlayer>("ParkPlayer", {"gameObject", "oldConnectionId", "objectId", "playerSlotId"})
        .Method<&T::FindParkedPlayer>("FindParkedPlayer", {"oldConnectionId", "objectId", "playerSlotId"})
        .Method<&T::ReleaseParkedPlayers>("ReleaseParkedPlayers", {"oldConnectionId"})
        .Method<&T::OnGUI>("OnGUI");
}
}

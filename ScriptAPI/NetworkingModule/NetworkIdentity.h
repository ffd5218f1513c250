#pragma once
// The component that makes a game object networked: its ids, its roles on
// this process, its player and server connections and who holds authority.
// It drives the object's networked behaviours, in component order.
#include <cstdint>
#include <string>

#include "Platform/ScriptRuntime/Delegate.h"
#include "Platform/ScriptRuntime/System/Collections/Generic/Dictionary.h"
#include "Platform/ScriptRuntime/System/Collections/Generic/List.h"
#include "ScriptAPI/CoreModule/MonoBehaviour.h"
#include "ScriptAPI/NetworkingModule/NetworkIds.h"

namespace SedgeEngine::Networking
{
struct DirtyStateFrame;
struct NetworkBehaviour;
struct NetworkConnection;
struct NetworkIdentity;
struct NetworkMessage;
struct NetworkReader;
struct NetworkWriter;

// Told after authority over an object was granted to or taken from a client.
struct ClientAuthorityCallback : sr::TypedDelegate<ClientAuthorityCallback, void, NetworkConnection*, NetworkIdentity*, bool>
{
};

struct NetworkIdentity : MonoBehaviour
{
    using Behaviours = sr::Array<NetworkBehaviour*>;
    using ConnectionIds = System::Collections::Generic::HashSet<int32_t>;
    using Connections = System::Collections::Generic::List<NetworkConnection*>;

    // What a frame's state update reads comes first, next to the engine's
    // pointer, in as few cache lines as can be. Beside the object id and the
    // behaviours, kept with the lists they come from: the channels the
    // behaviours name (a bit each, 0 to 31), the one behaviour when there is
    // one, the one observer when there is exactly one and its frames can go
    // straight into its channel packets, and the behaviours of each channel
    // (none when they all name one).
    NetworkObjectId m_ObjectId{0};
    uint32_t m_ChannelMask = 0;
    Behaviours* m_Behaviours = nullptr;
    NetworkBehaviour* m_SoleBehaviour = nullptr;
    NetworkConnection* m_SoleObserver = nullptr;
    sr::Array<Behaviours*>* m_ChannelBehaviours = nullptr;
    NetworkSceneObjectId m_SceneObjectId{0};
    NetworkAssetId m_PrefabAssetId{};
    bool m_ServerSideOnly = false;
    bool m_ClientAuthorityAllowed = false;
    bool m_OnClient = false;
    bool m_OnServer = false;
    bool m_HoldsAuthority = false;
    bool m_IsLocalPlayerObject = false;
    NetworkConnection* m_ServerConnection = nullptr;
    NetworkConnection* m_PlayerConnection = nullptr;
    int16_t m_PlayerSlotId = -1;
    ConnectionIds* m_ObserverConnectionIds = nullptr;
    Connections* m_Observers = nullptr;
    NetworkConnection* m_AuthorityOwner = nullptr;
    bool m_ResetPending = false;

    static uint32_t s_NextObjectId;
    // Every identity's state updates are written here, one at a time.
    static inline NetworkWriter* s_UpdateWriter = nullptr;
    static ClientAuthorityCallback* s_ClientAuthorityChanged;

    NetworkSceneObjectId get_sceneObjectId() const { return m_SceneObjectId; }
    NetworkAssetId get_prefabAssetId() const { return m_PrefabAssetId; }
    bool get_serverSideOnly() const { return m_ServerSideOnly; }
    void set_serverSideOnly(bool value) { m_ServerSideOnly = value; }
    bool get_clientAuthorityAllowed() const { return m_ClientAuthorityAllowed; }
    void set_clientAuthorityAllowed(bool value) { m_ClientAuthorityAllowed = value; }
    bool get_onClient() const { return m_OnClient; }
    // Only while the server is active.
    bool get_IsOnServer() const;
    bool get_holdsAuthority() const { return m_HoldsAuthority; }
    NetworkObjectId get_objectId() const { return m_ObjectId; }
    bool get_isLocalPlayerObject() const { return m_IsLocalPlayerObject; }
    NetworkConnection* get_serverConnection() const { return m_ServerConnection; }
    NetworkConnection* get_playerConnection() const { return m_PlayerConnection; }
    int16_t get_playerSlotId() const { return m_PlayerSlotId; }
    NetworkConnection* get_authorityOwner() const { return m_AuthorityOwner; }
    Connections* get_observers() const { return m_Observers; }
    static ClientAuthorityCallback* get_clientAuthorityChanged() { return s_ClientAuthorityChanged; }
    static void set_clientAuthorityChanged(ClientAuthorityCallback* value) { s_ClientAuthorityChanged = value; }

    static uint32_t TakeNextObjectId() { return s_NextObjectId++; }
    // Ids fixed elsewhere are never handed out again.
    static void ReserveObjectId(uint32_t id);
    // Once a frame, from the update driver: the server's update, then every client's.
    static void RunFrameUpdate();
    // A new game object with the package's update driver, hidden and never saved.
    static GameObject* CreateHiddenComponentObject();
    void AssignObjectId(NetworkObjectId id);
    void SetSceneObjectId(int32_t value) { m_SceneObjectId = NetworkSceneObjectId{uint32_t(value)}; }
    // A template id once set is kept; a different one is refused with a warning.
    void SetRuntimeAssetId(NetworkAssetId id);
    void MarkRoles(bool client, bool server);
    void SetServerConnection(NetworkConnection* connection) { m_ServerConnection = connection; }
    void SetPlayerConnection(NetworkConnection* connection, int16_t slot);
    void StartOnServer(bool allowPresetId);
    void StartOnClient();
    void MakeLocalPlayer(int16_t slot);
    void ClearLocalPlayer();
    void SetAuthority(bool authority);
    void ApplyAuthorityMessage(bool authority);
    void SetAuthorityOwner(NetworkConnection* connection);
    void ClearAuthorityOwner() { m_AuthorityOwner = nullptr; }
    bool GrantClientAuthority(NetworkConnection* connection);
    bool RevokeClientAuthority(NetworkConnection* connection);
    void NotifyNetworkDestroy();
    void RequestReset() { m_ResetPending = true; }
    void ResetIfRequested();
    // The behaviours, and the channels they name, gathered once; a behaviour's
    // channel is read then.
    void CacheBehaviours();
    // The connection leaves both observer collections without being told.
    void ForgetObserver(NetworkConnection* connection);
    void AttachObserver(NetworkConnection* connection);
    void DetachObserver(NetworkConnection* connection);
    bool AcceptsObserver(NetworkConnection* connection);
    void ApplyLocalVisibility(bool visible);
    // Who sees the object: the behaviours' answer, or by default every ready connection.
    void RecomputeObservers(bool initial);
    // Every observer hides the object as a destroyed one.
    void DropAllObservers();
    void OnDestroy();

    // The state of the behaviours that changed, one message per channel, to
    // the ready observers.
    void SendDirtyState();
    // The same at a frame time the server's frame read once for all its objects.
    void SendDirtyStateAt(float now);
    // The same within a server frame's pass (its clock and channel count read once);
    // a plain transform's pose may wait in the frame for its next Flush.
    void SendDirtyStateInFrame(DirtyStateFrame& frame);
    // The server frame's: every live spawned object's, in table order; an
    // object whose behaviour meets a destroyed one is passed over.
    using Spawned = System::Collections::Generic::Dictionary<NetworkObjectId, NetworkIdentity*>;
    static void SendDirtyStateOfAll(Spawned* objects, float now);
    void SerializeInitialState(NetworkWriter* writer);
    void ApplyState(NetworkReader* reader, bool initial, NetworkMessage* message);
    Behaviours* BehavioursOnChannel(int32_t channel, bool initial);
    void DispatchCommand(int32_t hash, NetworkReader* reader);
    void DispatchClientCall(int32_t hash, NetworkReader* reader);
    void DispatchEvent(int32_t hash, NetworkReader* reader);
    void DispatchListChange(int32_t hash, NetworkReader* reader);
    bool FindInvokeTarget(int32_t hash, sr::Class* owner, sr::Out<NetworkBehaviour*> target);
    // After every change of the observers list (a caller that edits `m_Observers` itself calls it too).
    void NoteObservers();

private:
    void GatherChannels();
    void SendDirtyStateOfOne(DirtyStateFrame& frame);
    // The sole behaviour's frame once it is due; out of line, so the due test is all
    // that every object of the frame runs.
    [[gnu::noinline]] void SendStateOfSole(NetworkBehaviour* behaviour, DirtyStateFrame& frame);
    friend struct DirtyStateFrame;
    // A gathered pose's frame, as SendStateOfSole writes it.
    void SendGatheredPose(DirtyStateFrame& frame, int32_t slot);
    // What follows a sole behaviour's write: the size check and, when it wrote, the frame sent.
    void EndStateOfSole(NetworkWriter* writer, int32_t before, int32_t channel, bool wrote);
    // SendDirtyStateInFrame for an object whose behaviours are not one, or not cached yet.
    void SendDirtyStateOfChannels(float now, int32_t& channels);
    // Logged when one behaviour's state alone is larger than a packet.
    void WarnOfLargeState(int32_t bytes);
    // Ends the writer's message and sends it on: into the sole observer's packet, or as SendFrame.
    void EndAndSendFrame(NetworkWriter* writer, int32_t channel);
    // The frame to every ready observer; one the writer could not hold whole is refused.
    void SendFrame(NetworkWriter* writer, int32_t channel);
    void NotifyAuthorityStarted();
    void NotifyAuthorityStopped();
    void SendAuthorityMessage(NetworkConnection* connection, bool authority);
    std::string Describe();
    // Finds the call's handler of the kind asked and runs it on the behaviour of its class.
    template<class Find>
    void Dispatch(int32_t hash, NetworkReader* reader, Find&& find);
};

// One local player of a connection; id -1: no player.
struct NetworkPlayerSlot : System::Object
{
    int16_t m_PlayerSlotId = -1;
    NetworkIdentity* m_Identity = nullptr;
    GameObject* m_GameObject = nullptr;

    NetworkPlayerSlot() = default;
    NetworkPlayerSlot(GameObject* gameObject, int16_t playerSlotId);
    int16_t get_playerSlotId() const { return m_PlayerSlotId; }
    NetworkIdentity* get_identity() const { return m_Identity; }
    GameObject* get_gameObject() const { return m_GameObject; }
    bool IsValid() const { return m_PlayerSlotId != -1; }
    System::String* ToString() override;
};

void RegisterNetworkIdentity(sr::Image* image);
}

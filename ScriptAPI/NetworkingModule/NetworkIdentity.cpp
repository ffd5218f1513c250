/*
 * Carries one networked object through its life: start on server or client, changes of authority,
 * the connections that observe it, and reset for reuse. Starting on the server settles the object
 * id, creates the observer lists and caches the object's behaviours, whose hooks are then told of
 * the later steps. Observation is recorded on both sides, here and in the connection, and the
 * observer list and the set of connection ids must change together, followed by NoteObservers.
 * Authority moves between the server and one owning connection, which is told by message. The end
 * publishes the types to the script runtime.
 */
#include "ScriptAPI/NetworkingModule/NetworkIdentity.h"
#include "ScriptAPI/NetworkingModule/NetworkManager.h"

#include "Platform/ScriptRuntime/Exception.h"
#include "ScriptAPI/CoreModule/Debug.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/NetworkingModule/ClientSpawnRegistry.h"
#include "ScriptAPI/NetworkingModule/LogFilter.h"
#include "ScriptAPI/NetworkingModule/NetworkBehaviour.h"
#include "ScriptAPI/NetworkingModule/NetworkClient.h"
#include "ScriptAPI/NetworkingModule/NetworkConnection.h"
#include "ScriptAPI/NetworkingModule/NetworkLog.h"
#include "ScriptAPI/NetworkingModule/NetworkMessages.h"
#include "ScriptAPI/NetworkingModule/NetworkServer.h"
#include "ScriptAPI/NetworkingModule/NetworkServerState.h"
#include "ScriptAPI/NetworkingModule/NetworkWriter.h"

#include <typeinfo>

namespace SedgeEngine::Networking
{
// Counting starts at 1 because 0 means "no id yet": StartOnServer takes a new id only when the
// stored one is 0.
uint32_t NetworkIdentity::s_NextObjectId = 1;
// Shared by all identities and null until someone sets it, so SendAuthorityMessage tests it before
// the call.
ClientAuthorityCallback* NetworkIdentity::s_ClientAuthorityChanged = nullptr;

namespace
{
// Gives log texts something to print when the object is missing, so Describe can be used in error
// paths.
std::string ObjectName(Object* object)
{
    if (!Object::op_Implicit(object))
        return "(no object)";
    return sr::ToUtf8(object->get_name());
}

// A failing hook is logged and the others still run.
template<class F>
void EachBehaviour(sr::Array<NetworkBehaviour*>* behaviours, F&& hook)
{
    // The array is null before CacheBehaviours has run and again after a reset; a notification at
    // such a time does nothing.
    if (behaviours == nullptr)
        return;
    for (int32_t i = 0; i < behaviours->get_Length(); ++i)
    {
        // The try sits inside the loop, so a script exception costs only the rest of that one
        // behaviour's hook. With three behaviours and a throw at index 0, those at 1 and 2 still
        // run. Exceptions of other types pass through to the caller.
        try
        {
            hook((*behaviours)[i]);
        }
        catch (const sr::ScriptException& e)
        {
            System::Exception* exception = e.Object();
            LogNetworkError("A networked behaviour's hook failed: " + sr::ToUtf8(exception->get_Message()) + "\n" +
                            sr::ToUtf8(exception->get_StackTrace()));
        }
    }
}
}

// Needs both halves: the object's own flag can outlast the server, and once the server is inactive
// this reports false.
bool NetworkIdentity::get_IsOnServer() const { return m_OnServer && NetworkServerState::s_Active; }

std::string NetworkIdentity::Describe() { return "'" + ObjectName(get_gameObject()) + "' (object id " + std::to_string(m_ObjectId.m_Value) + ")"; }

void NetworkIdentity::ReserveObjectId(uint32_t id)
{
    // Moves the counter past an id that came from elsewhere, so it is not handed out again. With
    // the counter at 5, reserving 9 moves it to 10, while reserving 3 leaves it at 5.
    if (id >= s_NextObjectId)
        s_NextObjectId = id + 1;
}

void NetworkIdentity::AssignObjectId(NetworkObjectId id)
{
    m_ObjectId = id;
    // An object without an id is no longer on the server. Clearing the flag also lets
    // StartOnServer run again, since it returns at once while the flag is set.
    if (id.m_Value == 0)
        m_OnServer = false;
}

void NetworkIdentity::SetRuntimeAssetId(NetworkAssetId id)
{
    // An id once set can be given again but not changed; a different one is logged and dropped. An
    // identity with no id yet takes what it is given.
    if (m_PrefabAssetId.HasValue() && !m_PrefabAssetId.Equals(id))
    {
        LogNetworkWarning("The object " + Describe() + " keeps its template id " + sr::ToUtf8(m_PrefabAssetId.ToString()) +
                          " and refuses " + sr::ToUtf8(id.ToString()));
        return;
    }
    m_PrefabAssetId = id;
}

// Only adds roles: a false argument leaves the flag as it was. Flags are cleared elsewhere, for
// example in ResetIfRequested.
void NetworkIdentity::MarkRoles(bool client, bool server)
{
    if (client)
        m_OnClient = true;
    if (server)
        m_OnServer = true;
}

// Stores the pair and notifies nobody. A connection set here also makes RevokeClientAuthority
// refuse, because the object then counts as a player object.
void NetworkIdentity::SetPlayerConnection(NetworkConnection* connection, int16_t slot)
{
    m_PlayerSlotId = slot;
    m_PlayerConnection = connection;
}

void NetworkIdentity::CacheBehaviours()
{
    // Gathers once and keeps the result. A behaviour added to the object later goes unnoticed
    // until ResetIfRequested sets the array back to null.
    if (m_Behaviours != nullptr)
        return;
    auto* found = sr::New<System::Collections::Generic::List<Component*>>();
    GetComponents(sr::TypeObjectOf(sr::ClassOf<NetworkBehaviour>()), found);
    m_Behaviours = Behaviours::New(found->get_Count());
    for (int32_t i = 0; i < found->get_Count(); ++i)
        (*m_Behaviours)[i] = sr::Cast<NetworkBehaviour>(found->get_Item(i));
    GatherChannels();
}

// Keeps a direct pointer to the observer when there is exactly one. It must run after each change
// to m_Observers: going from one observer to two without it would leave the pointer naming the
// first as if it were alone.
void NetworkIdentity::NoteObservers()
{
    m_SoleObserver = nullptr;
    if (m_Observers == nullptr || m_Observers->get_Count() != 1)
        return;
    // A connection of another class may send its own way.
    NetworkConnection* connection = m_Observers->get_Item(0);
    // typeid asks for exactly this class, where a dynamic_cast would also accept derived ones. The
    // null test must come first, as typeid on a dereferenced null pointer throws.
    if (connection != nullptr && typeid(*connection) == typeid(NetworkConnection))
        m_SoleObserver = connection;
}

void NetworkIdentity::StartOnServer(bool allowPresetId)
{
    // A second start is ignored, which keeps the observer lists and the id of the first one.
    if (m_OnServer)
        return;
    m_OnServer = true;
    // The server holds authority from the start only over objects that allow no client authority.
    m_HoldsAuthority = !m_ClientAuthorityAllowed;
    m_Observers = sr::New<Connections>();
    m_ObserverConnectionIds = sr::New<ConnectionIds>();
    NoteObservers();
    CacheBehaviours();
    // An id of 0 is replaced by the next free one. An id already present is kept, but only if the
    // caller allows it through allowPresetId.
    if (m_ObjectId.m_Value == 0)
        m_ObjectId = NetworkObjectId{TakeNextObjectId()};
    else if (!allowPresetId)
    {
        LogNetworkError("The object " + Describe() + " came with an object id of its own and cannot start on the server");
        return;
    }
    LogNetworkDebug("Starting " + Describe() + " on the server");
    // Comes after the id is settled and before the hooks, so a ServerStarted hook runs on an
    // object that has its id and is registered.
    NetworkServerState::RegisterSpawned(this);
    EachBehaviour(m_Behaviours, [](NetworkBehaviour* b) { b->ServerStarted(); });
    // A host's own client gets no spawn message for it: it starts here.
    if (NetworkClient::get_active() && NetworkServerState::s_HasLocalClient)
    {
        // Recorded before StartOnClient, so the client hooks run on an object the client registry
        // has already been given.
        ClientSpawnRegistry::RecordObject(m_ObjectId, get_gameObject());
        StartOnClient();
    }
    // The authority hooks come last, after ServerStarted and, on a host, after the client hooks
    // too.
    if (m_HoldsAuthority)
        NotifyAuthorityStarted();
}

void NetworkIdentity::StartOnClient()
{
    m_OnClient = true;
    CacheBehaviours();
    LogNetworkDebug("Starting " + Describe() + " on the client, client authority " + (m_ClientAuthorityAllowed ? "allowed" : "not allowed"));
    // Both hooks run for one behaviour before the next has its turn: first before, first started,
    // second before, second started. A script exception in BeforeClientStart therefore also skips
    // ClientStarted for that behaviour.
    EachBehaviour(m_Behaviours, [](NetworkBehaviour* b) {
        b->BeforeClientStart();
        b->ClientStarted();
    });
}

void NetworkIdentity::MakeLocalPlayer(int16_t slot)
{
    m_IsLocalPlayerObject = true;
    m_PlayerSlotId = slot;
    // Taken before the flag changes, so that AuthorityStarted is raised only on a real gain. If
    // authority was already held, the behaviours hear LocalPlayerStarted alone.
    const bool heldBefore = m_HoldsAuthority;
    if (m_ClientAuthorityAllowed)
        m_HoldsAuthority = true;
    // The loop below reads the array without a null test, so the cache must exist by then.
    CacheBehaviours();
    for (int32_t i = 0; i < m_Behaviours->get_Length(); ++i)
    {
        (*m_Behaviours)[i]->LocalPlayerStarted();
        if (!heldBefore && m_ClientAuthorityAllowed)
            (*m_Behaviours)[i]->AuthorityStarted();
    }
}

void NetworkIdentity::ClearLocalPlayer()
{
    // Leaves the slot number in place. Authority, where it is dropped below, is cleared directly
    // and not through SetAuthority, so no AuthorityStopped hook runs.
    m_IsLocalPlayerObject = false;
    // The host's own client shares the server's authority.
    if (!(NetworkServerState::s_Active && NetworkServerState::s_HasLocalClient))
        m_HoldsAuthority = false;
}

void NetworkIdentity::NotifyAuthorityStarted()
{
    EachBehaviour(m_Behaviours, [](NetworkBehaviour* b) { b->AuthorityStarted(); });
}

void NetworkIdentity::NotifyAuthorityStopped()
{
    EachBehaviour(m_Behaviours, [](NetworkBehaviour* b) { b->AuthorityStopped(); });
}

void NetworkIdentity::SetAuthority(bool authority)
{
    // Hooks fire on changes only; setting the present value again is silent.
    if (m_HoldsAuthority == authority)
        return;
    // Set before the hooks run, so a hook that reads the flag sees the new value.
    m_HoldsAuthority = authority;
    if (authority)
        NotifyAuthorityStarted();
    else
        NotifyAuthorityStopped();
}

void NetworkIdentity::ApplyAuthorityMessage(bool authority)
{
    // A message for an object that allows no client authority is logged and dropped, leaving the
    // flag untouched.
    if (!m_ClientAuthorityAllowed)
    {
        LogNetworkError("The server sent an authority change for " + Describe() + ", which allows no client authority");
        return;
    }
    SetAuthority(authority);
}

// Records ownership on both sides, here and in the connection's list of owned objects. Unlike
// GrantClientAuthority it replaces an existing owner, leaves m_HoldsAuthority alone and sends no
// message.
void NetworkIdentity::SetAuthorityOwner(NetworkConnection* connection)
{
    if (m_AuthorityOwner != nullptr)
        LogNetworkError("The object " + Describe() + " already had an authority owner; the new one replaces it");
    m_AuthorityOwner = connection;
    sr::Ref<NetworkConnection>(connection)->AddOwnedObject(this);
}

// Tells the client first and the local callback second. Grant and revoke both call it as their
// last step, so the callback finds owner and flag already updated.
void NetworkIdentity::SendAuthorityMessage(NetworkConnection* connection, bool authority)
{
    auto* message = sr::New<AuthorityGrantMessage>();
    message->m_ObjectId = m_ObjectId;
    message->m_HasAuthority = authority;
    connection->Send(NetworkMessageType::AuthorityGrant, message);
    if (s_ClientAuthorityChanged != nullptr)
        s_ClientAuthorityChanged->Invoke(connection, this, authority);
}

// Hands authority from the server to one connection. All refusals come before the first change, so
// a false result means nothing was altered.
bool NetworkIdentity::GrantClientAuthority(NetworkConnection* connection)
{
    if (!get_IsOnServer())
    {
        LogNetworkError("Authority over " + Describe() + " can only be granted on an active server");
        return false;
    }
    if (!m_ClientAuthorityAllowed)
    {
        LogNetworkError("The object " + Describe() + " allows no client authority");
        return false;
    }
    // The present owner passes this test, so granting to it again succeeds and sends the message
    // once more.
    if (m_AuthorityOwner != nullptr && m_AuthorityOwner != connection)
    {
        LogNetworkError("Another connection already holds authority over " + Describe());
        return false;
    }
    // Reached with null only when there is no owner; with an owner set, a null connection already
    // fails the test above.
    if (connection == nullptr)
    {
        LogNetworkError("Authority over " + Describe() + " cannot be granted to no connection");
        return false;
    }
    m_AuthorityOwner = connection;
    connection->AddOwnedObject(this);
    // The server gives up its own authority, and the stop hooks run only if it had any. An object
    // that allows client authority starts without it, so a first grant usually skips this.
    if (m_HoldsAuthority)
    {
        m_HoldsAuthority = false;
        NotifyAuthorityStopped();
    }
    SendAuthorityMessage(connection, true);
    return true;
}

// The reverse of GrantClientAuthority: ownership is removed on both sides, the server takes
// authority back, and the former owner is told. Here too the refusals precede any change.
bool NetworkIdentity::RevokeClientAuthority(NetworkConnection* connection)
{
    if (!get_IsOnServer())
    {
        LogNetworkError("Authority over " + Describe() + " can only be revoked on an active server");
        return false;
    }
    if (m_PlayerConnection != nullptr)
    {
        LogNetworkError("Authority over the player object " + Describe() + " cannot be revoked");
        return false;
    }
    if (m_AuthorityOwner == nullptr)
    {
        LogNetworkError("No connection holds authority over " + Describe());
        return false;
    }
    // Also turns away a null connection, since the owner is known to be non-null here. The code
    // below can therefore use the pointer freely.
    if (m_AuthorityOwner != connection)
    {
        LogNetworkError("Authority over " + Describe() + " is held by another connection");
        return false;
    }
    connection->RemoveOwnedObject(this);
    m_AuthorityOwner = nullptr;
    // Start hooks run only if the server did not hold authority already.
    if (!m_HoldsAuthority)
    {
        m_HoldsAuthority = true;
        NotifyAuthorityStarted();
    }
    // Sent through the parameter because m_AuthorityOwner has been cleared by now.
    SendAuthorityMessage(connection, false);
    return true;
}

void NetworkIdentity::NotifyNetworkDestroy()
{
    // Runs before the flag is cleared, so the hooks can still see the object as being on the
    // server.
    EachBehaviour(m_Behaviours, [](NetworkBehaviour* b) { b->OnNetworkDestroyed(); });
    // With the flag down, a later OnDestroy does not ask the server to destroy the object again.
    m_OnServer = false;
}

void NetworkIdentity::ResetIfRequested()
{
    // Does nothing unless a reset was asked for, so it can be called at any time. The request is
    // used up by one reset.
    if (!m_ResetPending)
        return;
    m_ResetPending = false;
    m_OnClient = m_OnServer = m_HoldsAuthority = false;
    // Back to 0, so the next StartOnServer takes a fresh id instead of treating the old one as
    // preset.
    m_ObjectId = NetworkObjectId{0};
    m_IsLocalPlayerObject = false;
    m_ServerConnection = m_PlayerConnection = nullptr;
    m_PlayerSlotId = -1;
    // Null makes the next CacheBehaviours gather again; the channel data below is dropped along
    // with it.
    m_Behaviours = nullptr;
    m_SoleBehaviour = nullptr;
    m_ChannelBehaviours = nullptr;
    m_ChannelMask = 0;
    // Empties the observer lists but keeps the list objects; a later StartOnServer creates new
    // ones.
    DropAllObservers();
    m_AuthorityOwner = nullptr;
}

// Removes the connection on this side only and does not call back into it. DetachObserver is the
// version that updates both sides.
void NetworkIdentity::ForgetObserver(NetworkConnection* connection)
{
    if (m_Observers == nullptr)
        return;
    m_Observers->Remove(connection);
    m_ObserverConnectionIds->Remove(connection->m_TransportConnectionId);
    NoteObservers();
}

void NetworkIdentity::DropAllObservers()
{
    if (m_Observers == nullptr)
        return;
    // The connections drop their own record first; the list is cleared after the loop because the
    // loop indexes into it.
    for (int32_t i = 0; i < m_Observers->get_Count(); ++i)
        m_Observers->get_Item(i)->RemoveObserved(this, true);
    m_Observers->Clear();
    m_ObserverConnectionIds->Clear();
    NoteObservers();
}

void NetworkIdentity::AttachObserver(NetworkConnection* connection)
{
    // StartOnServer creates the lists, so null means the object was not started there.
    if (m_Observers == nullptr)
    {
        LogNetworkError("The object " + Describe() + " is not started on the server and has no observers");
        return;
    }
    // Membership is tested by transport connection id, not by pointer. A repeat gets a debug line
    // and changes nothing, so an observer is listed once.
    if (m_ObserverConnectionIds->Contains(connection->m_TransportConnectionId))
    {
        LogNetworkDebug("The connection " + sr::ToUtf8(connection->get_remoteAddress()) + " observes " + Describe() + " already");
        return;
    }
    if (LogFilter::DevEnabled())
        Debug::Log(sr::Str(("Connection " + std::to_string(connection->m_TransportConnectionId) + " observes " + Describe()).c_str()));
    m_Observers->Add(connection);
    m_ObserverConnectionIds->Add(connection->m_TransportConnectionId);
    NoteObservers();
    // The connection's side comes last, when this object already lists it and m_SoleObserver is up
    // to date.
    connection->AddObserved(this);
}

// Undoes AttachObserver on both sides. On an object without observer lists it returns before
// touching the connection.
void NetworkIdentity::DetachObserver(NetworkConnection* connection)
{
    if (m_Observers == nullptr)
        return;
    m_Observers->Remove(connection);
    m_ObserverConnectionIds->Remove(connection->m_TransportConnectionId);
    NoteObservers();
    connection->RemoveObserved(this, false);
}

bool NetworkIdentity::AcceptsObserver(NetworkConnection* connection)
{
    CacheBehaviours();
    // Starts as true, so an object without behaviours accepts everyone; one refusal is enough to
    // turn the connection away.
    bool accepted = true;
    // A failing check counts as no refusal.
    EachBehaviour(m_Behaviours, [&](NetworkBehaviour* b) {
        // After a refusal the short circuit keeps the remaining behaviours from being asked,
        // though the loop still passes over them.
        if (accepted && !b->CheckObserver(connection))
            accepted = false;
    });
    return accepted;
}

void NetworkIdentity::ApplyLocalVisibility(bool visible)
{
    CacheBehaviours();
    EachBehaviour(m_Behaviours, [&](NetworkBehaviour* b) { b->SetLocalVisibility(visible); });
}

// Rebuilds the set of observers from what the behaviours say. They fill a new set, which is
// compared with the present observers so that only the differences reach the connections. The
// initial flag also covers the default case, where no behaviour decides, and the hiding for
// in-process clients.
void NetworkIdentity::RecomputeObservers(bool initial)
{
    if (m_Observers == nullptr)
        return;
    CacheBehaviours();
    using Set = System::Collections::Generic::HashSet<NetworkConnection*>;
    auto* next = sr::New<Set>();
    auto* previous = sr::New<Set>();
    // A snapshot of the present observers, needed to tell who is new and who has gone.
    for (int32_t i = 0; i < m_Observers->get_Count(); ++i)
        previous->Add(m_Observers->get_Item(i));
    bool decided = false;
    // The call stands left of the "or" on purpose: each behaviour gets to add its connections even
    // after an earlier one has returned true. Swapped, the first true would silence the rest.
    for (int32_t i = 0; i < m_Behaviours->get_Length(); ++i)
        decided = (*m_Behaviours)[i]->RebuildObservers(next, initial) || decided;
    NetworkServer::Connections* local = NetworkServer::get_inProcessConnections();
    if (!decided)
    {
        // Without a decision, a later pass keeps the observers as they are; only the initial pass
        // falls back to everyone.
        if (!initial)
            return;
        // The fallback attaches each ready connection, remote and in-process alike. Null entries
        // are skipped, and AttachObserver ignores a connection that is listed already.
        for (NetworkServer::Connections* list : {NetworkServer::get_connections(), local})
            for (int32_t i = 0; i < list->get_Count(); ++i)
                if (NetworkConnection* connection = list->get_Item(i); connection && connection->get_ready())
                    AttachObserver(connection);
        return;
    }
    bool changed = false;
    // Example for a later pass with all connections ready: previous holds 1 and 2, next holds 2
    // and 3. Here 3 is added, 2 is skipped as known, and the loop after this one removes 1. The
    // rebuilt list then holds 2 and 3.
    for (NetworkConnection* connection : *next)
    {
        if (connection == nullptr)
            continue;
        if (!connection->get_ready())
        {
            LogNetworkWarning("The connection " + std::to_string(connection->m_TransportConnectionId) + " is not ready to observe " + Describe());
            continue;
        }
        // On the initial pass even a connection observed before is added again, so this shortcut
        // applies to later passes only.
        if (!initial && previous->Contains(connection))
            continue;
        connection->AddObserved(this);
        LogNetworkDebug("Connection " + std::to_string(connection->m_TransportConnectionId) + " now sees " + Describe());
        changed = true;
    }
    for (NetworkConnection* connection : *previous)
        if (!next->Contains(connection))
        {
            connection->RemoveObserved(this, false);
            LogNetworkDebug("Connection " + std::to_string(connection->m_TransportConnectionId) + " no longer sees " + Describe());
            changed = true;
        }
    // A host's client uses this same object rather than a copy, so an in-process connection left
    // out of the set has the object hidden through its behaviours.
    if (initial)
        for (int32_t i = 0; i < local->get_Count(); ++i)
            if (!next->Contains(local->get_Item(i)))
                ApplyLocalVisibility(false);
    // With no additions and no removals the lists already match, and the rebuild is skipped.
    if (!changed)
        return;
    // Observers are the connections that could see it: a connection not ready stays out.
    m_Observers = sr::New<Connections>();
    // The id set is emptied in place, while the list above is a new object: whoever still holds
    // the former list keeps its contents.
    m_ObserverConnectionIds->Clear();
    for (NetworkConnection* connection : *next)
        if (connection != nullptr && connection->get_ready())
        {
            m_Observers->Add(connection);
            m_ObserverConnectionIds->Add(connection->m_TransportConnectionId);
        }
    // Needed here as well, since the list was replaced without going through AttachObserver or
    // DetachObserver.
    NoteObservers();
}

GameObject* NetworkIdentity::CreateHiddenComponentObject()
{
    auto* holder = sr::New<GameObject>(sr::Str("Network update"));
    holder->AddComponent(sr::TypeObjectOf(sr::ClassOf<NetworkUpdateDriver>()));
    // The flags are combined with those already set, not overwritten. HideAndDontSave keeps the
    // holder out of the hierarchy and out of saved scenes.
    holder->set_hideFlags(HideFlags(int32_t(holder->get_hideFlags()) | int32_t(HideFlags::HideAndDontSave)));
    return holder;
}

// One frame of networking in fixed order: the server, then the clients, then the check on scene
// loading, which thus comes after both updates.
void NetworkIdentity::RunFrameUpdate()
{
    NetworkServer::FrameUpdate();
    NetworkClient::UpdateAll();
    NetworkManager::PollSceneLoad();
}

void NetworkIdentity::OnDestroy()
{
    // Only an object still on an active server is passed on. After NotifyNetworkDestroy the flag
    // is down, and this does nothing.
    if (m_OnServer && NetworkServerState::s_Active)
        NetworkServerState::DestroyObject(this);
}

// The identity is looked up once, here. A component added to the object afterwards does not reach
// this slot.
NetworkPlayerSlot::NetworkPlayerSlot(GameObject* gameObject, int16_t playerSlotId)
    : m_PlayerSlotId(playerSlotId), m_GameObject(gameObject)
{
    if (SedgeEngine::Object::op_Implicit(gameObject))
        m_Identity = sr::As<NetworkIdentity>(gameObject->GetComponent(sr::TypeObjectOf(sr::ClassOf<NetworkIdentity>())));
}

// Copes with a missing identity or object by writing "(none)" for that part. A full slot reads
// like "player slot 0, object id 7, object Tank".
System::String* NetworkPlayerSlot::ToString()
{
    const std::string id = m_Identity != nullptr ? std::to_string(m_Identity->m_ObjectId.m_Value) : "(none)";
    const std::string name = SedgeEngine::Object::op_Implicit(m_GameObject) ? sr::ToUtf8(m_GameObject->get_name()) : "(none)";
    return sr::Str(("player slot " + std::to_string(m_PlayerSlotId) + ", object id " + id + ", object " + name).c_str());
}

// Publishes the classes to the script runtime. The member pointers are checked by the compiler but
// the name strings are not, so renaming a C++ member leaves the script name as it was until the
// string is changed too.
void RegisterNetworkIdentity(sr::Image* image)
{
    const char* ns = "SedgeEngine.Networking";
    sr::DefineClass<ClientAuthorityCallback, System::MulticastDelegate>(image, ns, "ClientAuthorityCallback")
        .Method<&ClientAuthorityCallback::Invoke>("Invoke", {"connection", "identity", "authority"});
    using I = NetworkIdentity;
    // The first four fields are registered without the private flag, the run state with it. The
    // derived shortcuts m_SoleObserver, m_SoleBehaviour, m_ChannelBehaviours and m_ChannelMask are
    // not registered as fields. The name lists after the methods give the parameter names in
    // order.
    sr::DefineClass<I, MonoBehaviour>(image, ns, "NetworkIdentity")
        .Field("m_SceneObjectId", &I::m_SceneObjectId)
        .Field("m_PrefabAssetId", &I::m_PrefabAssetId)
        .Field("m_ServerSideOnly", &I::m_ServerSideOnly)
        .Field("m_ClientAuthorityAllowed", &I::m_ClientAuthorityAllowed)
        .Field("m_OnClient", &I::m_OnClient, sr::kFieldPrivate)
        .Field("m_OnServer", &I::m_OnServer, sr::kFieldPrivate)
        .Field("m_HoldsAuthority", &I::m_HoldsAuthority, sr::kFieldPrivate)
        .Field("m_ObjectId", &I::m_ObjectId, sr::kFieldPrivate)
        .Field("m_IsLocalPlayerObject", &I::m_IsLocalPlayerObject, sr::kFieldPrivate)
        .Field("m_ServerConnection", &I::m_ServerConnection, sr::kFieldPrivate)
        .Field("m_PlayerConnection", &I::m_PlayerConnection, sr::kFieldPrivate)
        .Field("m_PlayerSlotId", &I::m_PlayerSlotId, sr::kFieldPrivate)
        .Field("m_Behaviours", &I::m_Behaviours, sr::kFieldPrivate)
        .Field("m_ObserverConnectionIds", &I::m_ObserverConnectionIds, sr::kFieldPrivate)
        .Field("m_Observers", &I::m_Observers, sr::kFieldPrivate)
        .Field("m_AuthorityOwner", &I::m_AuthorityOwner, sr::kFieldPrivate)
        .Field("m_ResetPending", &I::m_ResetPending, sr::kFieldPrivate)
        .Method<&I::get_sceneObjectId>("get_sceneObjectId")
        .Method<&I::get_prefabAssetId>("get_prefabAssetId")
        .Method<&I::get_serverSideOnly>("get_serverSideOnly")
        .Method<&I::set_serverSideOnly>("set_serverSideOnly", {"value"})
        .Method<&I::get_clientAuthorityAllowed>("get_clientAuthorityAllowed")
        .Method<&I::set_clientAuthorityAllowed>("set_clientAuthorityAllowed", {"value"})
        .Method<&I::get_onClient>("get_onClient")
        .Method<&I::get_IsOnServer>("get_IsOnServer")
        .Method<&I::get_holdsAuthority>("get_holdsAuthority")
        .Method<&I::get_objectId>("get_objectId")
        .Method<&I::get_isLocalPlayerObject>("get_isLocalPlayerObject")
        .Method<&I::get_serverConnection>("get_serverConnection")
        .Method<&I::get_playerConnection>("get_playerConnection")
        .Method<&I::get_playerSlotId>("get_playerSlotId")
        .Method<&I::get_authorityOwner>("get_authorityOwner")
        .Method<&I::get_observers>("get_observers")
        .Method<&I::get_clientAuthorityChanged>("get_clientAuthorityChanged")
        .Method<&I::set_clientAuthorityChanged>("set_clientAuthorityChanged", {"value"})
        .Method<&I::TakeNextObjectId>("TakeNextObjectId")
        .Method<&I::ReserveObjectId>("ReserveObjectId", {"id"})
        .Method<&I::AssignObjectId>("AssignObjectId", {"id"})
        .Method<&I::SetSceneObjectId>("SetSceneObjectId", {"value"})
        .Method<&I::SetRuntimeAssetId>("SetRuntimeAssetId", {"id"})
        .Method<&I::MarkRoles>("MarkRoles", {"client", "server"})
        .Method<&I::AttachObserver>("AttachObserver", {"connection"})
        .Method<&I::DetachObserver>("DetachObserver", {"connection"})
        .Method<&I::AcceptsObserver>("AcceptsObserver", {"connection"})
        .Method<&I::ApplyLocalVisibility>("ApplyLocalVisibility", {"visible"})
        .Method<&I::RecomputeObservers>("RecomputeObservers", {"initial"})
        .Method<&I::SendDirtyState>("SendDirtyState")
        .Method<&I::SendDirtyStateAt>("SendDirtyStateAt", {"now"})
        .Method<&I::SerializeInitialState>("SerializeInitialState", {"writer"})
        .Method<&I::ApplyState>("ApplyState", {"reader", "initial", "message"})
        .Method<&I::BehavioursOnChannel>("BehavioursOnChannel", {"channel", "initial"})
        .Method<&I::DispatchCommand>("DispatchCommand", {"hash", "reader"})
        .Method<&I::DispatchClientCall>("DispatchClientCall", {"hash", "reader"})
        .Method<&I::DispatchEvent>("DispatchEvent", {"hash", "reader"})
        .Method<&I::DispatchListChange>("DispatchListChange", {"hash", "reader"})
        .Method<&I::FindInvokeTarget>("FindInvokeTarget", {"hash", "owner", "target"})
        .Method<&I::RunFrameUpdate>("RunFrameUpdate")
        .Method<&I::CreateHiddenComponentObject>("CreateHiddenComponentObject")
        .Method<&I::SetServerConnection>("SetServerConnection", {"connection"})
        .Method<&I::SetPlayerConnection>("SetPlayerConnection", {"connection", "slot"})
        .Method<&I::StartOnServer>("StartOnServer", {"allowPresetId"})
        .Method<&I::StartOnClient>("StartOnClient")
        .Method<&I::MakeLocalPlayer>("MakeLocalPlayer", {"slot"})
        .Method<&I::ClearLocalPlayer>("ClearLocalPlayer")
        .Method<&I::SetAuthority>("SetAuthority", {"authority"})
        .Method<&I::ApplyAuthorityMessage>("ApplyAuthorityMessage", {"authority"})
        .Method<&I::SetAuthorityOwner>("SetAuthorityOwner", {"connection"})
        .Method<&I::ClearAuthorityOwner>("ClearAuthorityOwner")
        .Method<&I::GrantClientAuthority>("GrantClientAuthority", {"connection"})
        .Method<&I::RevokeClientAuthority>("RevokeClientAuthority", {"connection"})
        .Method<&I::NotifyNetworkDestroy>("NotifyNetworkDestroy")
        .Method<&I::RequestReset>("RequestReset")
        .Method<&I::ResetIfRequested>("ResetIfRequested")
        .Method<&I::ForgetObserver>("ForgetObserver", {"connection"})
        .Method<&I::DropAllObservers>("DropAllObservers")
        .Method<&I::OnDestroy>("OnDestroy");
    using P = NetworkPlayerSlot;
    // ToString is registered as a virtual method, unlike the others, because it overrides the one
    // every script object has.
    sr::DefineClass<P, System::Object>(image, ns, "NetworkPlayerSlot")
        .Field("m_PlayerSlotId", &P::m_PlayerSlotId)
        .Field("m_Identity", &P::m_Identity)
        .Field("m_GameObject", &P::m_GameObject)
        .Method<&P::get_playerSlotId>("get_playerSlotId")
        .Method<&P::get_identity>("get_identity")
        .Method<&P::get_gameObject>("get_gameObject")
        .Method<&P::IsValid>("IsValid")
        .VirtualMethod<&P::ToString>("ToString");
}
}

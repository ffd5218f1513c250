/*
 * Turns remote calls into handler runs and tells when a component's synchronised values are due to
 * be sent. Registration fills one static table, keyed by hash and shared by every behaviour class;
 * an incoming call is looked up there by hash and kind, and its handler must have been registered
 * first or the call is refused. Outgoing calls go the other way: the sender's role is tested, the
 * caller's message is ended, and the writer goes to a connection or to the server's broadcast.
 * Questions about role, ids and connections are answered by the NetworkIdentity on the same
 * object, which is looked up on demand and cached. Changed values gather in m_DirtyBits until a
 * clear empties the mask and restarts the send interval.
 */
#include "ScriptAPI/NetworkingModule/NetworkBehaviour.h"

#include <string>

#include "ScriptAPI/CoreModule/Debug.h"
#include "ScriptAPI/CoreModule/Time.h"
#include "ScriptAPI/NetworkingModule/LogFilter.h"
#include "ScriptAPI/NetworkingModule/NetworkSupport.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/NetworkingModule/ClientSpawnRegistry.h"
#include "ScriptAPI/NetworkingModule/NetworkConnection.h"
#include "ScriptAPI/NetworkingModule/NetworkServer.h"
#include "ScriptAPI/NetworkingModule/NetworkIdentity.h"
#include "ScriptAPI/NetworkingModule/NetworkLog.h"
#include "ScriptAPI/NetworkingModule/NetworkReader.h"
#include "ScriptAPI/NetworkingModule/NetworkWriter.h"

namespace SedgeEngine::Networking
{
namespace
{
// Indexed by the value of RemoteCallKind, so the order here must follow the enum: 0 is a command,
// 3 a list change.
const char* const kKindNames[] = {"command", "client call", "event", "list change"};
// Between the parts of a handler's description.
const char* const kSeparator = ":";

// The mask keeps the index inside the four names for whatever number the enum holds: 3 stays 3,
// and 4 would read entry 0. A fifth kind needs both a new name and another bound.
std::string KindName(RemoteCallKind kind) { return kKindNames[int32_t(kind) & 3]; }

std::string NameOf(System::Delegate* handler) { return sr::ToUtf8(NetworkSupport::DelegateMethodName(handler)); }

// The caller has already built the text by the time the level is tested here, so only the log line
// itself depends on the level.
void LogDev(const std::string& text)
{
    if (LogFilter::DevEnabled())
        Debug::Log(sr::Str(text.c_str()));
}
}

// The handler is held as a plain MulticastDelegate, so its real type decides how it is invoked.
// Commands, client calls and list changes are registered as RemoteCallDelegate and take the first
// branch; events are registered as SyncEventDelegate and take the second. A delegate of another
// type is not run.
void RemoteCallInvoker::Run(NetworkBehaviour* target, NetworkReader* reader)
{
    if (auto* call = sr::As<RemoteCallDelegate>(m_Handler))
        call->Invoke(target, reader);
    else if (auto* event = sr::As<SyncEventDelegate>(m_Handler))
        event->Invoke(target, reader);
}

// Gives kind, class and handler name in that order. A command handler named Command_Fire that
// class Player registered reads command:Player:Command_Fire.
System::String* RemoteCallInvoker::ToString()
{
    const std::string owner = m_Class ? m_Class->name : std::string("(none)");
    return sr::Str((KindName(m_Kind) + kSeparator + owner + kSeparator + NameOf(m_Handler)).c_str());
}

// Creates the table on first use, so registration and lookup work in either order and callers need
// no null test. Code that reads s_InvokerTable directly can still find null before the first call.
NetworkBehaviour::Invokers* NetworkBehaviour::get_invokerTable()
{
    if (s_InvokerTable == nullptr)
        s_InvokerTable = sr::New<Invokers>();
    return s_InvokerTable;
}

// All four public registration methods end here. They share one table and one key space, so a
// command and an event with the same hash collide: the second is dropped without a log line and
// later lookups find the first.
void NetworkBehaviour::Register(RemoteCallKind kind, sr::Class* owner, int32_t hash, System::MulticastDelegate* handler)
{
    Invokers* table = get_invokerTable();
    // Tested first because Add on a dictionary raises for a key that is already present.
    if (table->ContainsKey(hash))
        return;
    auto* invoker = sr::New<RemoteCallInvoker>();
    invoker->m_Kind = kind;
    invoker->m_Class = owner;
    invoker->m_Handler = handler;
    table->Add(hash, invoker);
    LogDev("Remote " + KindName(kind) + " " + std::to_string(hash) + " runs " + NameOf(handler));
}

void NetworkBehaviour::RegisterCommandHandler(sr::Class* owner, int32_t hash, RemoteCallDelegate* handler)
{
    Register(RemoteCallKind::Command, owner, hash, handler);
}

void NetworkBehaviour::RegisterClientCallHandler(sr::Class* owner, int32_t hash, RemoteCallDelegate* handler)
{
    Register(RemoteCallKind::ClientCall, owner, hash, handler);
}

// Takes a SyncEventDelegate where the other three take a RemoteCallDelegate;
// RemoteCallInvoker::Run depends on that difference.
void NetworkBehaviour::RegisterEventHandler(sr::Class* owner, int32_t hash, SyncEventDelegate* handler)
{
    Register(RemoteCallKind::Event, owner, hash, handler);
}

void NetworkBehaviour::RegisterListHandler(sr::Class* owner, int32_t hash, RemoteCallDelegate* handler)
{
    Register(RemoteCallKind::ListChange, owner, hash, handler);
}

// Looks a handler up without running it. A caller gets true only when the hash is registered under
// the kind it asked for. An unknown hash is logged for developers only, while a hash of another
// kind is logged as an error, because it means the two sides disagree about what the number stands
// for.
bool NetworkBehaviour::FindInvoker(int32_t hash, RemoteCallKind kind, sr::Out<sr::Class*> owner, sr::Out<System::MulticastDelegate*> handler)
{
    // Both results are cleared before the first return, so a failed lookup leaves null in them and
    // not the caller's old values.
    owner = nullptr;
    handler = nullptr;
    RemoteCallInvoker* invoker = nullptr;
    if (!get_invokerTable()->TryGetValue(hash, invoker))
    {
        LogDev("No remote call handler for " + std::to_string(hash));
        return false;
    }
    if (invoker == nullptr)
    {
        LogDev("An empty remote call entry for " + std::to_string(hash));
        return false;
    }
    if (invoker->m_Kind != kind)
    {
        LogNetworkError("The remote call " + std::to_string(hash) + " is a " + KindName(invoker->m_Kind) + ", not a " + KindName(kind));
        return false;
    }
    owner = invoker->m_Class;
    handler = invoker->m_Handler;
    return true;
}

// Runs the handler on this very object, after checking that the object's class fits the one that
// registered it. False means that nothing ran and the reader was not advanced, so the caller can
// still report or skip the call. No line is logged here for a refusal.
bool NetworkBehaviour::RunHandler(RemoteCallKind kind, int32_t hash, NetworkReader* reader)
{
    RemoteCallInvoker* invoker = nullptr;
    if (!get_invokerTable()->TryGetValue(hash, invoker) || invoker == nullptr || invoker->m_Kind != kind)
        return false;
    // The runtime class of the object, which may be a subclass of the one whose handler was
    // registered.
    sr::Class* mine = GetClass();
    switch (kind)
    {
    case RemoteCallKind::Command:
    case RemoteCallKind::ClientCall:
        // A subclass inherits the commands and client calls of its base. If Player registered the
        // hash, the call runs on a Player and on a class derived from it, but not on an unrelated
        // behaviour that the hash was sent to by mistake.
        if (mine != invoker->m_Class && !sr::IsSubclassOf(mine, invoker->m_Class))
            return false;
        break;
    case RemoteCallKind::ListChange:
        // A list belongs to the class that declares it, not to its subclasses.
        if (mine != invoker->m_Class)
            return false;
        break;
    // Events run with no class test here, so a handler registered for an event must be able to
    // cope with the target it is given.
    case RemoteCallKind::Event:
        break;
    }
    invoker->Run(this, reader);
    return true;
}

// Returns null for an unknown hash, unlike the two name lookups below, which fall back to the
// number as text.
System::String* NetworkBehaviour::DescribeInvoker(int32_t hash)
{
    RemoteCallInvoker* invoker = nullptr;
    if (!get_invokerTable()->TryGetValue(hash, invoker) || invoker == nullptr)
        return nullptr;
    return invoker->ToString();
}

// Leaves the class out: the Command_Fire handler gives command:Command_Fire. With nothing
// registered under 1234 the result is the text 1234, so a log line can still name the call.
System::String* NetworkBehaviour::HandlerNameOfHash(int32_t hash)
{
    RemoteCallInvoker* invoker = nullptr;
    if (!get_invokerTable()->TryGetValue(hash, invoker) || invoker == nullptr)
        return sr::Str(std::to_string(hash).c_str());
    return sr::Str((KindName(invoker->m_Kind) + kSeparator + NameOf(invoker->m_Handler)).c_str());
}

// CommandNameOfHash and its siblings pass their own prefix here. Command_Fire with the prefix
// Command_ loses its first 8 characters and gives Fire. The kind is not compared: asking for the
// command name of an event handler called Event_Hit finds no Command_ in it and returns the whole
// name.
System::String* NetworkBehaviour::HandlerNameWithoutPrefix(int32_t hash, System::String* prefix)
{
    RemoteCallInvoker* invoker = nullptr;
    if (!get_invokerTable()->TryGetValue(hash, invoker) || invoker == nullptr)
        return sr::Str(std::to_string(hash).c_str());
    const std::string name = NameOf(invoker->m_Handler);
    // A null prefix becomes an empty one, which the next test treats as nothing to cut.
    const std::string cut = prefix ? sr::ToUtf8(prefix) : std::string();
    if (!cut.empty() && name.find(cut) != std::string::npos)
        return sr::Str(name.substr(std::min(cut.size(), name.size())).c_str());
    return sr::Str(name.c_str());
}

// Writes the number of entries, then one line for each with class, handler name, kind and hash. An
// entry without an invoker or class is still listed, with (none) in the place of what it lacks.
void NetworkBehaviour::DumpInvokers()
{
    Invokers* table = get_invokerTable();
    Debug::Log(sr::Str(("Remote call handlers: " + std::to_string(table->get_Count())).c_str()));
    for (auto entry : *table)
    {
        RemoteCallInvoker* invoker = entry.value;
        const std::string owner = invoker && invoker->m_Class ? invoker->m_Class->name : std::string("(none)");
        Debug::Log(sr::Str(("  " + owner + " " + (invoker ? NameOf(invoker->m_Handler) : std::string("(none)")) + " " +
                            (invoker ? KindName(invoker->m_Kind) : std::string("(none)")) + " " + std::to_string(entry.key))
                               .c_str()));
    }
}

// References are compared and sent by object id, since a pointer means nothing on another machine.
// The id is kept in storedId beside the pointer, and both change together with the dirty bit.
void NetworkBehaviour::SetSyncGameObject(GameObject* value, GameObject*& stored, uint32_t mask, NetworkObjectId& storedId)
{
    // While the guard is set the call changes nothing at all: no bit is marked and the stored
    // reference stays.
    if (m_HookGuard)
        return;
    // Yields null both for an absent object and for one without a NetworkIdentity, so the two are
    // treated alike below.
    auto identityOf = [](GameObject* object) {
        return Object::op_Implicit(object) ? sr::As<NetworkIdentity>(object->GetComponent(sr::TypeObjectOf(sr::ClassOf<NetworkIdentity>()))) : nullptr;
    };
    uint32_t newId = 0;
    if (NetworkIdentity* identity = identityOf(value))
    {
        newId = identity->m_ObjectId.m_Value;
        // Id 0 also stands for no object. An object that has no id yet therefore compares equal to
        // an empty reference: setting it over null warns and then returns at the comparison,
        // without storing it. Setting it over an object with id 7 does store it, with id 0.
        if (newId == 0)
            LogNetworkWarning("A synchronised object has no object id yet");
    }
    // The old id is read from the stored object's identity as it is now, not from storedId.
    NetworkIdentity* old = identityOf(stored);
    const uint32_t oldId = old ? old->m_ObjectId.m_Value : 0;
    if (newId == oldId)
        return;
    LogDev(std::string(GetClass()->name) + " object reference " + std::to_string(oldId) + " -> " + std::to_string(newId));
    SetDirtyBit(mask);
    stored = value;
    storedId = NetworkObjectId{newId};
}

void NetworkBehaviour::SendCommand(NetworkWriter* writer, int32_t channel, System::String*)
{
    NetworkIdentity* identity = sr::Ref<NetworkIdentity>(get_Identity());
    // Either role is enough: being the local player's object or holding authority. The test comes
    // before the message is ended, so a refused command leaves the writer as the caller left it.
    if (!identity->m_IsLocalPlayerObject && !identity->m_HoldsAuthority)
    {
        LogNetworkWarning("A command for " + std::to_string(identity->m_ObjectId.m_Value) + ", which this client neither plays nor holds");
        return;
    }
    // The command goes over the registry's ready connection; the identity's own server connection
    // only serves to make the error text below more precise.
    NetworkConnection* ready = ClientSpawnRegistry::get_readyConnection();
    if (ready == nullptr)
    {
        LogNetworkError("A command without a ready connection to the server" +
                        std::string(identity->m_ServerConnection ? " (" + sr::ToUtf8(identity->m_ServerConnection->ToString()) + ")" : ""));
        return;
    }
    // The message has to be ended before it is handed over, as it is in the three senders below.
    writer->EndMessage();
    ready->SendWriter(writer, channel);
}

void NetworkBehaviour::SendClientCall(NetworkWriter* writer, int32_t channel, System::String*)
{
    // Asks the identity whether this object is on the server, which is narrower than asking
    // whether a server is running, as SendEvent does.
    if (!get_IsOnServer())
    {
        LogNetworkWarning("A client call from an object that is not on the server");
        return;
    }
    writer->EndMessage();
    NetworkServer::BroadcastFrameToReady(get_gameObject(), writer, channel);
}

// Reaches one connection instead of a broadcast. False means either that this object is not on the
// server or that SendWriter itself reported failure; only the first is logged here.
bool NetworkBehaviour::SendTargetedClientCall(NetworkConnection* connection, NetworkWriter* writer, int32_t channel, System::String*)
{
    if (!get_IsOnServer())
    {
        LogNetworkWarning("A client call from an object that is not on the server");
        return false;
    }
    writer->EndMessage();
    return sr::Ref<NetworkConnection>(connection)->SendWriter(writer, channel);
}

void NetworkBehaviour::SendEvent(NetworkWriter* writer, int32_t channel, System::String*)
{
    // Tests the server as a whole and does not ask the identity for its role.
    if (!NetworkServer::get_active())
    {
        LogNetworkWarning("An event while no server is active");
        return;
    }
    writer->EndMessage();
    NetworkServer::BroadcastFrameToReady(get_gameObject(), writer, channel);
}

// The cached pointer is tested through the engine's object conversion and not against null, so an
// identity that no longer counts as a live object is searched for again. Everything below that
// asks about role or ids goes through here.
NetworkIdentity* NetworkBehaviour::get_Identity()
{
    if (!Object::op_Implicit(m_CachedIdentity))
    {
        m_CachedIdentity = sr::As<NetworkIdentity>(GetComponent(sr::TypeObjectOf(sr::ClassOf<NetworkIdentity>())));
        // Nothing was found, so nothing is cached: the method returns null, and each later call
        // searches and logs again.
        if (m_CachedIdentity == nullptr)
            LogNetworkError("A networked behaviour's object has no network identity");
    }
    return m_CachedIdentity;
}

// These accessors read the identity on every call and keep no copy, so a change of role or
// authority shows at once. They need an identity on the object.
bool NetworkBehaviour::get_clientAuthorityAllowed() { return sr::Ref<NetworkIdentity>(get_Identity())->m_ClientAuthorityAllowed; }
bool NetworkBehaviour::get_IsOnServer() { return sr::Ref<NetworkIdentity>(get_Identity())->get_IsOnServer(); }
bool NetworkBehaviour::get_onClient() { return sr::Ref<NetworkIdentity>(get_Identity())->m_OnClient; }
bool NetworkBehaviour::get_isLocalPlayerObject() { return sr::Ref<NetworkIdentity>(get_Identity())->m_IsLocalPlayerObject; }
bool NetworkBehaviour::get_holdsAuthority() { return sr::Ref<NetworkIdentity>(get_Identity())->m_HoldsAuthority; }
NetworkObjectId NetworkBehaviour::get_objectId() { return sr::Ref<NetworkIdentity>(get_Identity())->m_ObjectId; }
NetworkConnection* NetworkBehaviour::get_serverConnection() { return sr::Ref<NetworkIdentity>(get_Identity())->m_ServerConnection; }
NetworkConnection* NetworkBehaviour::get_playerConnection() { return sr::Ref<NetworkIdentity>(get_Identity())->m_PlayerConnection; }
int16_t NetworkBehaviour::get_playerSlotId() { return sr::Ref<NetworkIdentity>(get_Identity())->m_PlayerSlotId; }

// Also restarts the interval, even if no bit was set. After a clear at 5.0 with the default
// interval of 0.1, a value changed at 5.05 is not due until the time has passed 5.1.
void NetworkBehaviour::ClearAllDirtyBits() { ClearAllDirtyBitsAt(Time::get_time()); }


// A clean object answers without fetching the time, which keeps the common case cheap.
int32_t NetworkBehaviour::DirtyChannel() { return m_DirtyBits != 0 ? DirtyChannelAt(Time::get_time()) : -1; }

// With a last send at 2.0, the default interval of 0.1 and a bit set, 2.05 gives -1 and 2.2 gives
// the channel. Channel 0 is a valid answer, so callers must compare with -1 and not test for zero.
int32_t NetworkBehaviour::DirtyChannelAt(float now)
{
    if (IsDueAt(now))
        return NetworkChannel();
    return -1;
}

// The base has no values of its own. In an update it still writes an empty mask, because
// DeserializeState reads one; without it the reader would take the next bytes for the mask.
// Initial state carries no mask. An override has to keep the two methods in step in the same way.
bool NetworkBehaviour::SerializeState(NetworkWriter* writer, bool initial)
{
    // An update names the values it carries: none.
    if (!initial)
        sr::Ref<NetworkWriter>(writer)->WriteCompactUInt32(0);
    return false;
}

void NetworkBehaviour::DeserializeState(NetworkReader* reader, bool initial)
{
    // The mask is read only to move the reader past it; its value is dropped.
    if (!initial)
        sr::Ref<NetworkReader>(reader)->ReadCompactUInt32();
}

// Describes these types to the script runtime. The strings are the names scripts see, so renaming
// a C++ member does not change them, and the parameter names must stay in the order of the C++
// arguments.
void RegisterNetworkBehaviour(sr::Image* image)
{
    const char* ns = "SedgeEngine.Networking";
    sr::DefineEnum<RemoteCallKind>(image, ns, "RemoteCallKind");
    sr::DefineClass<RemoteCallDelegate, System::MulticastDelegate>(image, ns, "RemoteCallDelegate")
        .Method<&RemoteCallDelegate::Invoke>("Invoke", {"target", "reader"});
    sr::DefineClass<SyncEventDelegate, System::MulticastDelegate>(image, ns, "SyncEventDelegate")
        .Method<&SyncEventDelegate::Invoke>("Invoke", {"target", "reader"});
    // m_Class is not listed as a field, as it points to class metadata and not to a script object.
    sr::DefineClass<RemoteCallInvoker, System::Object>(image, ns, "RemoteCallInvoker")
        .Field("m_Kind", &RemoteCallInvoker::m_Kind)
        .Field("m_Handler", &RemoteCallInvoker::m_Handler)
        .VirtualMethod<&RemoteCallInvoker::ToString>("ToString");
    using B = NetworkBehaviour;
    // A new method must be added here before scripts can reach it. SetSyncValue,
    // SetSyncGameObject, FindInvoker and IsDueAt have no entry and so serve C++ callers only.
    // Hooks that a subclass may replace are listed as virtual methods, matching their
    // declarations.
    sr::DefineClass<B, MonoBehaviour>(image, "SedgeEngine.Networking", "NetworkBehaviour")
        .Field("m_DirtyBits", &B::m_DirtyBits, sr::kFieldPrivate)
        .Field("m_LastSendTime", &B::m_LastSendTime, sr::kFieldPrivate)
        .Field("m_HookGuard", &B::m_HookGuard, sr::kFieldPrivate)
        .Field("m_CachedIdentity", &B::m_CachedIdentity, sr::kFieldPrivate)
        .Method<&B::get_dirtyBits>("get_dirtyBits")
        .Method<&B::get_hookGuard>("get_hookGuard")
        .Method<&B::set_hookGuard>("set_hookGuard", {"value"})
        .Method<&B::get_Identity>("get_Identity")
        .Method<&B::get_clientAuthorityAllowed>("get_clientAuthorityAllowed")
        .Method<&B::get_IsOnServer>("get_IsOnServer")
        .Method<&B::get_onClient>("get_onClient")
        .Method<&B::get_isLocalPlayerObject>("get_isLocalPlayerObject")
        .Method<&B::get_holdsAuthority>("get_holdsAuthority")
        .Method<&B::get_objectId>("get_objectId")
        .Method<&B::get_serverConnection>("get_serverConnection")
        .Method<&B::get_playerConnection>("get_playerConnection")
        .Method<&B::get_playerSlotId>("get_playerSlotId")
        .Method<&B::SetDirtyBit>("SetDirtyBit", {"mask"})
        .Method<&B::ClearAllDirtyBits>("ClearAllDirtyBits")
        .Method<&B::DirtyChannel>("DirtyChannel")
        .Method<&B::DirtyChannelAt>("DirtyChannelAt", {"now"})
        .Method<&B::ClearAllDirtyBitsAt>("ClearAllDirtyBitsAt", {"now"})
        .Method<&B::SendCommand>("SendCommand", {"writer", "channel", "name"})
        .Method<&B::SendClientCall>("SendClientCall", {"writer", "channel", "name"})
        .Method<&B::SendTargetedClientCall>("SendTargetedClientCall", {"connection", "writer", "channel", "name"})
        .Method<&B::SendEvent>("SendEvent", {"writer", "channel", "name"})
        .StaticField("s_InvokerTable", &B::s_InvokerTable)
        .Method<&B::RegisterCommandHandler>("RegisterCommandHandler", {"owner", "hash", "handler"})
        .Method<&B::RegisterClientCallHandler>("RegisterClientCallHandler", {"owner", "hash", "handler"})
        .Method<&B::RegisterEventHandler>("RegisterEventHandler", {"owner", "hash", "handler"})
        .Method<&B::RegisterListHandler>("RegisterListHandler", {"owner", "hash", "handler"})
        .Method<&B::HasCommandHandler>("HasCommandHandler", {"hash"})
        .Method<&B::FindCommandInvoker>("FindCommandInvoker", {"hash", "owner", "handler"})
        .Method<&B::FindClientCallInvoker>("FindClientCallInvoker", {"hash", "owner", "handler"})
        .Method<&B::FindEventInvoker>("FindEventInvoker", {"hash", "owner", "handler"})
        .Method<&B::FindListInvoker>("FindListInvoker", {"hash", "owner", "handler"})
        .Method<&B::RunCommandHandler>("RunCommandHandler", {"hash", "reader"})
        .Method<&B::RunClientCallHandler>("RunClientCallHandler", {"hash", "reader"})
        .Method<&B::RunEventHandler>("RunEventHandler", {"hash", "reader"})
        .Method<&B::RunListHandler>("RunListHandler", {"hash", "reader"})
        .Method<&B::DescribeInvoker>("DescribeInvoker", {"hash"})
        .Method<&B::HandlerNameOfHash>("HandlerNameOfHash", {"hash"})
        .Method<&B::HandlerNameWithoutPrefix>("HandlerNameWithoutPrefix", {"hash", "prefix"})
        .Method<&B::CommandNameOfHash>("CommandNameOfHash", {"hash"})
        .Method<&B::ClientCallNameOfHash>("ClientCallNameOfHash", {"hash"})
        .Method<&B::EventNameOfHash>("EventNameOfHash", {"hash"})
        .Method<&B::ListNameOfHash>("ListNameOfHash", {"hash"})
        .Method<&B::DumpInvokers>("DumpInvokers")
        .VirtualMethod<&B::InvokeCommand>("InvokeCommand", {"hash", "reader"})
        .VirtualMethod<&B::InvokeClientCall>("InvokeClientCall", {"hash", "reader"})
        .VirtualMethod<&B::InvokeEvent>("InvokeEvent", {"hash", "reader"})
        .VirtualMethod<&B::InvokeListChange>("InvokeListChange", {"hash", "reader"})
        .VirtualMethod<&B::SerializeState>("SerializeState", {"writer", "initial"})
        .VirtualMethod<&B::DeserializeState>("DeserializeState", {"reader", "initial"})
        .VirtualMethod<&B::BeforeClientStart>("BeforeClientStart")
        .VirtualMethod<&B::OnNetworkDestroyed>("OnNetworkDestroyed")
        .VirtualMethod<&B::ServerStarted>("ServerStarted")
        .VirtualMethod<&B::ClientStarted>("ClientStarted")
        .VirtualMethod<&B::LocalPlayerStarted>("LocalPlayerStarted")
        .VirtualMethod<&B::AuthorityStarted>("AuthorityStarted")
        .VirtualMethod<&B::AuthorityStopped>("AuthorityStopped")
        .VirtualMethod<&B::RebuildObservers>("RebuildObservers", {"next", "initial"})
        .VirtualMethod<&B::SetLocalVisibility>("SetLocalVisibility", {"visible"})
        .VirtualMethod<&B::CheckObserver>("CheckObserver", {"connection"})
        .VirtualMethod<&B::NetworkChannel>("NetworkChannel")
        .VirtualMethod<&B::SendInterval>("SendInterval");
}
}

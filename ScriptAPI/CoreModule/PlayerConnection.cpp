/*
 * Routes byte messages between scripts and a transport, with a GUID naming each message type.
 * Outgoing calls pass from PlayerConnection through GetNativeApi to the transport, which by
 * default is the set of engine calls bound at the top. Incoming traffic enters through the static
 * callbacks, which fetch the singleton and hand the data to its ConnectionEventHub, whose events
 * then run the handlers. The hub's subscription list also decides when the transport is told about
 * a message type, so message handlers need to be added and removed through PlayerConnection rather
 * than on the hub. RegisterPlayerConnection publishes the types to the script image.
 */
#include "ScriptAPI/CoreModule/PlayerConnection.h"

#include <cstring>

#include "ScriptAPI/CoreModule/Debug.h"
#include "ScriptAPI/CoreModule/Resources.h"

namespace SedgeEngine
{
namespace
{
// Adjacent string literals join at compile time, so the argument "PollInternal()" gives
// "SedgeEngine.PlayerConnectionInternal::PollInternal()". The argument therefore has to be a
// literal, not a variable.
#define SEDGE_CONNECTION_CALL(name) "SedgeEngine.PlayerConnectionInternal::" name
// The name spells out the script parameter types, and the compiler cannot check it against the
// function pointer type, so both must be changed together. The message id crosses as a String
// although the interface takes a Guid; GuidText bridges the two.
sr::InternalCall<void (*)(System::String*, sr::Array<uint8_t>*, int32_t)> s_SendMessage(
    SEDGE_CONNECTION_CALL("SendMessage(System.String,System.Byte[],System.Int32)"));
sr::InternalCall<void (*)()> s_PollInternal(SEDGE_CONNECTION_CALL("PollInternal()"));
sr::InternalCall<void (*)(System::String*)> s_RegisterInternal(SEDGE_CONNECTION_CALL("RegisterInternal(System.String)"));
sr::InternalCall<void (*)(System::String*)> s_UnregisterInternal(SEDGE_CONNECTION_CALL("UnregisterInternal(System.String)"));
sr::InternalCall<void (*)()> s_Initialize(SEDGE_CONNECTION_CALL("Initialize()"));
sr::InternalCall<bool (*)()> s_IsConnected(SEDGE_CONNECTION_CALL("IsConnected()"));
sr::InternalCall<void (*)()> s_DisconnectAll(SEDGE_CONNECTION_CALL("DisconnectAll()"));
#undef SEDGE_CONNECTION_CALL

// The GUID's text as the transport takes it: 32 hexadecimal digits.
System::String* GuidText(System::Guid id)
{
    return id.ToString(sr::Str("N"));
}
}

// The first call operator yields the bound function pointer and the second one calls it; the
// forwarders below follow the same pattern.
void PlayerConnectionInternal::Initialize() { s_Initialize()(); }
void PlayerConnectionInternal::DisconnectAll() { s_DisconnectAll()(); }
void PlayerConnectionInternal::Poll() { s_PollInternal()(); }
bool PlayerConnectionInternal::IsConnected() { return s_IsConnected()(); }
void PlayerConnectionInternal::RegisterInternal(System::Guid messageId) { s_RegisterInternal()(GuidText(messageId)); }
void PlayerConnectionInternal::UnregisterInternal(System::Guid messageId) { s_UnregisterInternal()(GuidText(messageId)); }

void PlayerConnectionInternal::SendMessage(System::Guid messageId, sr::Array<uint8_t>* data, int32_t playerId)
{
    // SendToPeers makes the same check, but this method can also be reached through the interface
    // without passing there.
    if (messageId == System::Guid::get_Empty())
        sr::Raise<System::ArgumentException>("Cannot send a message with an empty message id.", "messageId");
    s_SendMessage()(GuidText(messageId), data, playerId);
}
}

namespace SedgeEngine::Networking::PlayerConnection
{
using System::Guid;
using MessageHandler = Events::EventAction<ConnectionMessage*>;
using PlayerHandler = Events::EventAction<int32_t>;

MessageSubscription::MessageSubscription() { messageCallback = sr::New<ConnectionMessageEvent>(); }

// Guid::Parse raises on null text, and a new subscription has none, so the id must be set before
// the first read.
Guid MessageSubscription::get_MessageTypeId() { return Guid::Parse(m_MessageTypeId); }
// ToString without a format gives the 36-character hyphenated form, not the 32 digits of GuidText.
// The two texts must not be compared with each other; lookups parse this one back and compare Guid
// values.
void MessageSubscription::set_MessageTypeId(Guid value) { m_MessageTypeId = value.ToString(); }

// Creates the list and both events up front, because the methods below and PlayerConnection use
// them without null checks.
ConnectionEventHub::ConnectionEventHub()
{
    m_Subscriptions = sr::New<System::Collections::Generic::List<MessageSubscription*>>();
    m_ConnectionEvent = sr::New<PlayerIdEvent>();
    m_DisconnectionEvent = sr::New<PlayerIdEvent>();
}

// Scans the list in order and parses each stored id, returning the first match. A null result is
// also the signal PlayerConnection uses to tell that a message type has no subscription.
MessageSubscription* ConnectionEventHub::Find(Guid messageId)
{
    for (int32_t i = 0; i < m_Subscriptions->get_Count(); ++i)
    {
        MessageSubscription* subscription = m_Subscriptions->get_Item(i);
        if (subscription->get_MessageTypeId() == messageId)
            return subscription;
    }
    return nullptr;
}

// Returns the event for the id, creating its entry on first use, so handlers of one id share a
// single event. The caller must still add its listener to the returned event; only the count is
// updated here.
ConnectionMessageEvent* ConnectionEventHub::AddSubscription(Guid messageId)
{
    MessageSubscription* subscription = Find(messageId);
    if (subscription == nullptr)
    {
        subscription = sr::New<MessageSubscription>();
        // Set before the entry joins the list, since Find parses the id of the entries it passes.
        subscription->set_MessageTypeId(messageId);
        m_Subscriptions->Add(subscription);
    }
    // Counts registrations, not distinct handlers: adding the same callback twice makes this 2,
    // and two removals are then needed to drop the entry.
    ++subscription->subscriberCount;
    return subscription->messageCallback;
}

// Undoes one AddSubscription. An unknown id is ignored without an error.
void ConnectionEventHub::RemoveSubscription(Guid messageId, MessageHandler* callback)
{
    MessageSubscription* subscription = Find(messageId);
    if (subscription == nullptr)
        return;
    --subscription->subscriberCount;
    subscription->messageCallback->RemoveListener(callback);
    // With two registrations the first removal leaves 1 and keeps the entry; the second leaves 0
    // and drops it, after which Find returns null for this id.
    if (subscription->subscriberCount <= 0)
        m_Subscriptions->Remove(subscription);
}

// Delivers one incoming message to the handlers of its id. A message with no subscription is
// logged as an error and dropped, not raised to the caller.
void ConnectionEventHub::DispatchMessage(Guid messageId, sr::Array<uint8_t>* data, int32_t playerId)
{
    // The matching subscriptions first: a handler may change the list.
    auto* selected = sr::New<System::Collections::Generic::List<MessageSubscription*>>();
    // Only references are copied, so an entry that a handler removes from the hub during delivery
    // stays reachable through this second list.
    for (int32_t i = 0; i < m_Subscriptions->get_Count(); ++i)
        if (m_Subscriptions->get_Item(i)->get_MessageTypeId() == messageId)
            selected->Add(m_Subscriptions->get_Item(i));
    if (selected->get_Count() == 0)
    {
        Debug::LogError(System::String::Concat(sr::Str("No actions found for messageId: "), messageId.ToString()));
        return;
    }
    // One message object is shared by the handlers, so a change that one of them makes to it or to
    // the payload bytes is seen by those that run later.
    auto* message = sr::New<ConnectionMessage>();
    message->senderPlayerId = playerId;
    message->payload = data;
    for (int32_t i = 0; i < selected->get_Count(); ++i)
        selected->get_Item(i)->messageCallback->Invoke(message);
}

PlayerConnection::PlayerConnection()
{
    m_PlayerEditorConnectionEvents = sr::New<ConnectionEventHub>();
    m_connectedPlayers = sr::New<System::Collections::Generic::List<int32_t>>();
    m_IsInitilized = false;
}

// The test uses the engine object's own conversion to bool rather than a pointer comparison. When
// it yields false, a new instance replaces the one in s_Instance, and that one starts with no
// handlers and no connected players.
PlayerConnection* PlayerConnection::GetInstance()
{
    if (!Object::op_Implicit(s_Instance))
        return CreateSingleton();
    return s_Instance;
}

PlayerConnection* PlayerConnection::CreateSingleton()
{
    s_Instance = Typed::CreateInstance<PlayerConnection>();
    if (s_Instance == nullptr)
        sr::RaiseNullReference();
    // Never saved, never shown, never unloaded with a scene.
    s_Instance->set_hideFlags(HideFlags(61));
    return s_Instance;
}

// An assigned connectionNative takes precedence. Otherwise each call creates a new
// PlayerConnectionInternal and does not store it; that loses nothing, because the class has no
// fields and only forwards to engine calls.
INativeConnectionApi* PlayerConnection::GetNativeApi()
{
    if (connectionNative != nullptr)
        return connectionNative;
    return sr::New<PlayerConnectionInternal>();
}

bool PlayerConnection::get_isConnected() { return GetNativeApi()->IsConnected(); }

// Initializes the transport at most once per instance, however often the object is enabled.
void PlayerConnection::OnEnable()
{
    if (m_IsInitilized)
        return;
    // Set before the call, so a nested OnEnable during Initialize returns at once. It also means
    // that an Initialize that raises is not tried again by this instance.
    m_IsInitilized = true;
    GetNativeApi()->Initialize();
}

void PlayerConnection::RegisterMessageHandler(Guid messageId, MessageHandler* callback)
{
    // Checked first, so a refused id changes neither the hub nor the transport.
    if (messageId == Guid::get_Empty())
        sr::Raise<System::ArgumentException>("Cannot register a handler for an empty message id.", "messageId");
    // The engine hears of a message type once, with its first handler.
    if (m_PlayerEditorConnectionEvents->Find(messageId) == nullptr)
        GetNativeApi()->RegisterInternal(messageId);
    m_PlayerEditorConnectionEvents->AddSubscription(messageId)->AddListener(callback);
}

// Mirrors registration in reverse order: the handler is removed first, then the lookup shows
// whether the entry is gone. With two handlers, the first call leaves the entry in place and the
// transport untouched, and the second reaches UnregisterInternal.
void PlayerConnection::UnregisterMessageHandler(Guid messageId, MessageHandler* callback)
{
    m_PlayerEditorConnectionEvents->RemoveSubscription(messageId, callback);
    if (m_PlayerEditorConnectionEvents->Find(messageId) == nullptr)
        GetNativeApi()->UnregisterInternal(messageId);
}

// Replays the players already connected before listening for new ones, so a late caller misses
// nobody. With players 3 and 5 in the list, the callback runs for 3 and then 5 before this method
// returns. If it raises during the replay, it is not added as a listener.
void PlayerConnection::AddConnectionHandler(PlayerHandler* callback)
{
    for (int32_t i = 0; i < m_connectedPlayers->get_Count(); ++i)
        sr::Ref<PlayerHandler>(callback)->Invoke(m_connectedPlayers->get_Item(i));
    m_PlayerEditorConnectionEvents->m_ConnectionEvent->AddListener(callback);
}

// Nothing is replayed here: the callback hears only of disconnections that happen after it is
// added.
void PlayerConnection::AddDisconnectionHandler(PlayerHandler* callback)
{
    m_PlayerEditorConnectionEvents->m_DisconnectionEvent->AddListener(callback);
}

void PlayerConnection::SendToPeers(Guid messageId, sr::Array<uint8_t>* data)
{
    // Checked here as well as in PlayerConnectionInternal, so the rule also holds when
    // connectionNative supplies another transport.
    if (messageId == Guid::get_Empty())
        sr::Raise<System::ArgumentException>("Cannot send a message with an empty message id.", "messageId");
    GetNativeApi()->SendMessage(messageId, data, 0);
}

// Blocks the calling thread, polling the transport until a message with this id is dispatched or
// the timeout in milliseconds has passed. The result tells whether the message came; its content
// is not returned, so a caller that needs it must register a handler of its own.
bool PlayerConnection::WaitForMessage(Guid messageId, int32_t timeout)
{
    // The flag lives in collected memory: the handler may outlive this frame if polling raises.
    auto* received = sr::Array<bool>::New(1);
    MessageHandler* handler = MessageHandler::FromLambda([received](ConnectionMessage*) { (*received)[0] = true; });
    const int64_t start = System::DateTime::get_Now().get_Ticks();
    // Registered before the first poll, so that a message delivered by that poll is already seen.
    RegisterMessageHandler(messageId, handler);
    while (true)
    {
        // A tick is 100 nanoseconds, so 10,000 make a millisecond: a difference of 25,000,000
        // ticks gives 2500. The division drops fractions.
        const int64_t elapsed = (System::DateTime::get_Now().get_Ticks() - start) / System::TimeSpan::TicksPerMillisecond;
        // Tested before polling, so a timeout of zero or less ends the wait without a single poll.
        if (elapsed >= timeout || (*received)[0])
            break;
        GetNativeApi()->Poll();
    }
    UnregisterMessageHandler(messageId, handler);
    // Reads the flag rather than the reason for leaving the loop, so a message that arrived during
    // the last poll counts even if the time ran out in that poll.
    return (*received)[0];
}

void PlayerConnection::DisconnectAll() { GetNativeApi()->DisconnectAll(); }

// Entry point for incoming data. The bytes are copied into a script array, so handlers may keep
// the payload without depending on the caller's buffer.
void PlayerConnection::MessageCallbackInternal(void* data, uint64_t size, uint64_t guid, System::String* messageId)
{
    // Stays null for an empty message, so handlers must expect a null payload rather than an array
    // of length zero.
    sr::Array<uint8_t>* bytes = nullptr;
    if (size != 0)
    {
        // Array lengths are int32_t, so sizes above 2,147,483,647 are refused before the narrowing
        // cast below.
        if (static_cast<int64_t>(size) < 0 || size > uint64_t(INT32_MAX))
            sr::Raise<System::OverflowException>("The message is too large.");
        bytes = sr::Array<uint8_t>::New(static_cast<int32_t>(size));
        std::memcpy(bytes->data(), data, static_cast<size_t>(size));
    }
    // Parse accepts the 32-digit form that registration sends as well as the hyphenated one. Of
    // the 64-bit guid only the low 32 bits become the player id: 0x100000005 gives 5, and
    // 0xFFFFFFFF gives -1.
    GetInstance()->m_PlayerEditorConnectionEvents->DispatchMessage(Guid::Parse(messageId), bytes,
        static_cast<int32_t>(static_cast<uint32_t>(guid)));
}

// The player joins the list before the event fires, so a handler that calls AddConnectionHandler
// gets the new player in the replay.
void PlayerConnection::ConnectedCallbackInternal(int32_t playerId)
{
    PlayerConnection* connection = GetInstance();
    connection->m_connectedPlayers->Add(playerId);
    connection->m_PlayerEditorConnectionEvents->m_ConnectionEvent->Invoke(playerId);
}

// The player leaves the list before the event fires, so handlers already see the remaining
// players. Remove takes out the first matching entry and does nothing for an unknown id, but the
// event fires either way.
void PlayerConnection::DisconnectedCallback(int32_t playerId)
{
    PlayerConnection* connection = GetInstance();
    connection->m_connectedPlayers->Remove(playerId);
    connection->m_PlayerEditorConnectionEvents->m_DisconnectionEvent->Invoke(playerId);
}
}

namespace SedgeEngine
{
// Publishes the types under their script names. The strings are the names scripts look up, so
// renaming a C++ member does not rename it for scripts.
void RegisterPlayerConnection(sr::Image* image)
{
    constexpr uint32_t kAbstract = sr::kMethodPublic | sr::kMethodVirtual | sr::kMethodAbstract;
    sr::DefineInterface<INativeConnectionApi>(image, "SedgeEngine", "INativeConnectionApi")
        .Method<&INativeConnectionApi::Initialize>("Initialize", {}, kAbstract)
        .Method<&INativeConnectionApi::DisconnectAll>("DisconnectAll", {}, kAbstract)
        .Method<&INativeConnectionApi::SendMessage>("SendMessage", {"messageId", "data", "playerId"}, kAbstract)
        .Method<&INativeConnectionApi::Poll>("Poll", {}, kAbstract)
        .Method<&INativeConnectionApi::RegisterInternal>("RegisterInternal", {"messageId"}, kAbstract)
        .Method<&INativeConnectionApi::UnregisterInternal>("UnregisterInternal", {"messageId"}, kAbstract)
        .Method<&INativeConnectionApi::IsConnected>("IsConnected", {}, kAbstract);
    // Lists the same method names and parameters as the interface above; a change to one has to be
    // made in both.
    sr::DefineClass<PlayerConnectionInternal, System::Object>(image, "SedgeEngine", "PlayerConnectionInternal")
        .Interface<INativeConnectionApi>()
        .VirtualMethod<&PlayerConnectionInternal::Initialize>("Initialize")
        .VirtualMethod<&PlayerConnectionInternal::DisconnectAll>("DisconnectAll")
        .VirtualMethod<&PlayerConnectionInternal::SendMessage>("SendMessage", {"messageId", "data", "playerId"})
        .VirtualMethod<&PlayerConnectionInternal::Poll>("Poll")
        .VirtualMethod<&PlayerConnectionInternal::RegisterInternal>("RegisterInternal", {"messageId"})
        .VirtualMethod<&PlayerConnectionInternal::UnregisterInternal>("UnregisterInternal", {"messageId"})
        .VirtualMethod<&PlayerConnectionInternal::IsConnected>("IsConnected");

    using namespace Networking::PlayerConnection;
    const char* ns = "SedgeEngine.Networking.PlayerConnection";
    sr::DefineClass<ConnectionMessage, System::Object>(image, ns, "ConnectionMessage")
        .Field("senderPlayerId", &ConnectionMessage::senderPlayerId)
        .Field("payload", &ConnectionMessage::payload);
    sr::DefineClass<PlayerIdEvent, Events::SedgeEvent<int32_t>>(image, ns, "PlayerIdEvent");
    sr::DefineClass<ConnectionMessageEvent, Events::SedgeEvent<ConnectionMessage*>>(image, ns, "ConnectionMessageEvent");
    sr::DefineClass<MessageSubscription, System::Object>(image, ns, "MessageSubscription")
        .Field("m_MessageTypeId", &MessageSubscription::m_MessageTypeId, sr::kFieldPrivate)
        .Field("subscriberCount", &MessageSubscription::subscriberCount)
        .Field("messageCallback", &MessageSubscription::messageCallback);
    sr::DefineClass<ConnectionEventHub, System::Object>(image, ns, "ConnectionEventHub")
        .Field("m_Subscriptions", &ConnectionEventHub::m_Subscriptions, sr::kFieldPrivate)
        .Field("m_ConnectionEvent", &ConnectionEventHub::m_ConnectionEvent, sr::kFieldPrivate)
        .Field("m_DisconnectionEvent", &ConnectionEventHub::m_DisconnectionEvent, sr::kFieldPrivate);
    using C = PlayerConnection;
    // The property getter is published as get_connected although the C++ method is
    // get_isConnected. The engine-called callbacks are registered too, but as private methods.
    sr::DefineClass<C, ScriptableObject>(image, ns, "PlayerConnection")
        .Field("m_PlayerEditorConnectionEvents", &C::m_PlayerEditorConnectionEvents, sr::kFieldPrivate)
        .Field("m_connectedPlayers", &C::m_connectedPlayers, sr::kFieldPrivate)
        .Field("m_IsInitilized", &C::m_IsInitilized, sr::kFieldPrivate)
        .StaticField("connectionNative", &C::connectionNative, sr::kFieldPrivate)
        .StaticField("s_Instance", &C::s_Instance, sr::kFieldPrivate)
        .Method<&C::get_isConnected>("get_connected")
        .Method<&C::OnEnable>("OnEnable", {}, sr::kMethodPrivate)
        .Method<&C::GetInstance>("GetInstance")
        .Method<&C::CreateSingleton>("CreateSingleton", {}, sr::kMethodPrivate)
        .Method<&C::RegisterMessageHandler>("RegisterMessageHandler", {"messageId", "callback"})
        .Method<&C::UnregisterMessageHandler>("UnregisterMessageHandler", {"messageId", "callback"})
        .Method<&C::AddConnectionHandler>("AddConnectionHandler", {"callback"})
        .Method<&C::AddDisconnectionHandler>("AddDisconnectionHandler", {"callback"})
        .Method<&C::SendToPeers>("SendToPeers", {"messageId", "data"})
        .Method<&C::WaitForMessage>("WaitForMessage", {"messageId", "timeout"})
        .Method<&C::DisconnectAll>("DisconnectAll")
        .Method<&C::MessageCallbackInternal>("MessageCallbackInternal", {"data", "size", "guid", "messageId"}, sr::kMethodPrivate)
        .Method<&C::ConnectedCallbackInternal>("ConnectedCallbackInternal", {"playerId"}, sr::kMethodPrivate)
        .Method<&C::DisconnectedCallback>("DisconnectedCallback", {"playerId"}, sr::kMethodPrivate);
}
}

/*
 * Declares the transport interface, its default implementation and the objects that carry messages
 * to script handlers. PlayerConnection owns one ConnectionEventHub, the hub holds one
 * MessageSubscription per message type, and each subscription holds the event its handlers listen
 * on. Two static pointers, the singleton and an optional transport, are shared by all callers.
 */
#pragma once
// SedgeEngine.Networking.PlayerConnection.PlayerConnection: the script end of
// the message channel between the running player and development tools, over
// the transport SedgeEngine.PlayerConnectionInternal (inert in this player).
#include "Platform/ScriptRuntime/System/Collections/Generic/List.h"
#include "ScriptAPI/CoreModule/Bindings.h"
#include "ScriptAPI/CoreModule/Events.h"
#include "ScriptAPI/CoreModule/MonoBehaviour.h"

namespace SedgeEngine
{
// The transport the connection talks to.
struct INativeConnectionApi
{
    virtual void Initialize() = 0;
    virtual void DisconnectAll() = 0;
    // PlayerConnectionInternal refuses an empty messageId with an ArgumentException;
    // PlayerConnection passes 0 as the playerId.
    virtual void SendMessage(System::Guid messageId, sr::Array<uint8_t>* data, int32_t playerId) = 0;
    virtual void Poll() = 0;
    virtual void RegisterInternal(System::Guid messageId) = 0;
    virtual void UnregisterInternal(System::Guid messageId) = 0;
    virtual bool IsConnected() = 0;
};

// Holds no state, which lets GetNativeApi create a new one for each call.
struct PlayerConnectionInternal : System::Object, INativeConnectionApi
{
    void Initialize() override;
    void DisconnectAll() override;
    void SendMessage(System::Guid messageId, sr::Array<uint8_t>* data, int32_t playerId) override;
    void Poll() override;
    void RegisterInternal(System::Guid messageId) override;
    void UnregisterInternal(System::Guid messageId) override;
    bool IsConnected() override;
};
}

namespace SedgeEngine::Networking::PlayerConnection
{
// What a handler receives: one object per incoming message, shared by the handlers it is delivered
// to.
struct ConnectionMessage : System::Object
{
    int32_t senderPlayerId = 0;
    // Null when the message carried no bytes.
    sr::Array<uint8_t>* payload = nullptr;
};

struct PlayerIdEvent : Events::SedgeEvent<int32_t>
{
};

struct ConnectionMessageEvent : Events::SedgeEvent<ConnectionMessage*>
{
};

// Ties one message type to the event its handlers share, with a count that decides how long the
// entry lives.
struct MessageSubscription : System::Object
{
    // The id as text; null until set_MessageTypeId runs, and not readable through the getter
    // before that.
    System::String* m_MessageTypeId = nullptr;
    // Raised by AddSubscription and lowered by RemoveSubscription, which drops the entry once this
    // is zero or less.
    int32_t subscriberCount = 0;
    // Created by the constructor, so it is set as soon as the object exists.
    ConnectionMessageEvent* messageCallback;

    MessageSubscription();
    System::Guid get_MessageTypeId();
    void set_MessageTypeId(System::Guid value);
};

// Keeps the handlers but never talks to the transport; PlayerConnection does that, based on what
// Find returns.
struct ConnectionEventHub : System::Object
{
    System::Collections::Generic::List<MessageSubscription*>* m_Subscriptions;
    PlayerIdEvent* m_ConnectionEvent;
    PlayerIdEvent* m_DisconnectionEvent;

    ConnectionEventHub();
    MessageSubscription* Find(System::Guid messageId);
    ConnectionMessageEvent* AddSubscription(System::Guid messageId);
    void RemoveSubscription(System::Guid messageId, Events::EventAction<ConnectionMessage*>* callback);
    void DispatchMessage(System::Guid messageId, sr::Array<uint8_t>* data, int32_t playerId);
};

struct PlayerConnection : ScriptableObject
{
    ConnectionEventHub* m_PlayerEditorConnectionEvents;
    // Ids in order of connection, kept so that AddConnectionHandler can replay them.
    System::Collections::Generic::List<int32_t>* m_connectedPlayers;
    // Guards OnEnable against initializing the transport a second time.
    bool m_IsInitilized;

    // Null unless assigned; when set, GetNativeApi returns it in place of
    // PlayerConnectionInternal.
    static inline INativeConnectionApi* connectionNative;
    // Static storage starts as null, so the first GetInstance creates the object.
    static inline PlayerConnection* s_Instance;

    PlayerConnection();

    static PlayerConnection* GetInstance();
    static PlayerConnection* CreateSingleton();
    static INativeConnectionApi* GetNativeApi();

    bool get_isConnected(); // the `connected` property
    void OnEnable();
    void RegisterMessageHandler(System::Guid messageId, Events::EventAction<ConnectionMessage*>* callback);
    void UnregisterMessageHandler(System::Guid messageId, Events::EventAction<ConnectionMessage*>* callback);
    void AddConnectionHandler(Events::EventAction<int32_t>* callback);
    void AddDisconnectionHandler(Events::EventAction<int32_t>* callback);
    void SendToPeers(System::Guid messageId, sr::Array<uint8_t>* data);
    // The timeout is in milliseconds; returns false if it passes without the message.
    bool WaitForMessage(System::Guid messageId, int32_t timeout);
    void DisconnectAll();

    // Engine-called.
    static void MessageCallbackInternal(void* data, uint64_t size, uint64_t guid, System::String* messageId);
    static void ConnectedCallbackInternal(int32_t playerId);
    static void DisconnectedCallback(int32_t playerId);
};
}

namespace SedgeEngine
{
void RegisterPlayerConnection(sr::Image* image);
}

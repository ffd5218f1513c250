#pragma once
// The base of every networked script component: its view of the object's
// identity, the dirty mask of its synchronised values and the hooks the
// identity calls when the object starts, stops or changes hands.
#include <cstdint>

#include "Platform/ScriptRuntime/Delegate.h"
#include "Platform/ScriptRuntime/System/Collections/Generic/Dictionary.h"
#include "ScriptAPI/CoreModule/MonoBehaviour.h"
#include "ScriptAPI/NetworkingModule/NetworkIds.h"

namespace SedgeEngine
{
struct GameObject;
}

namespace SedgeEngine::Networking
{
struct NetworkConnection;
struct NetworkIdentity;
struct NetworkReader;
struct NetworkWriter;

struct NetworkBehaviour;

enum class RemoteCallKind : int32_t
{
    Command = 0,
    ClientCall = 1,
    Event = 2,
    ListChange = 3,
};

// Runs a remote call's handler on a behaviour with the call's arguments.
struct RemoteCallDelegate : sr::TypedDelegate<RemoteCallDelegate, void, NetworkBehaviour*, NetworkReader*>
{
};

struct SyncEventDelegate : sr::TypedDelegate<SyncEventDelegate, void, NetworkBehaviour*, NetworkReader*>
{
};

// One registered handler: its kind, the behaviour class that registered it
// and what it runs.
struct RemoteCallInvoker : System::Object
{
    RemoteCallKind m_Kind = RemoteCallKind::Command;
    // Metadata, not a collected object.
    sr::Class* m_Class = nullptr;
    // A RemoteCallDelegate, or a SyncEventDelegate for an event.
    System::MulticastDelegate* m_Handler = nullptr;

    void Run(NetworkBehaviour* target, NetworkReader* reader);
    System::String* ToString() override;
};

struct NetworkBehaviour : MonoBehaviour
{
    using Invokers = System::Collections::Generic::Dictionary<int32_t, RemoteCallInvoker*>;
    // Handler names start with these; the name of a hash leaves them out.
    static inline const char* const kCommandPrefix = "Command_";
    static inline const char* const kClientCallPrefix = "ClientCall_";
    static inline const char* const kEventPrefix = "Event_";
    static inline const char* const kListPrefix = "ListChange_";

    static inline Invokers* s_InvokerTable = nullptr;

    // What every fixed step and state update reads first, together (the guard after
    // them leaves a derived class's first field beside them).
    uint32_t m_DirtyBits = 0;
    float m_LastSendTime = 0;
    NetworkIdentity* m_CachedIdentity = nullptr;
    bool m_HookGuard = false;

    uint32_t get_dirtyBits() const { return m_DirtyBits; }
    bool get_hookGuard() const { return m_HookGuard; }
    void set_hookGuard(bool value) { m_HookGuard = value; }
    // The identity of this component's object, fetched once; none: an error line.
    NetworkIdentity* get_Identity();
    bool get_clientAuthorityAllowed();
    bool get_IsOnServer();
    bool get_onClient();
    bool get_isLocalPlayerObject();
    bool get_holdsAuthority();
    NetworkObjectId get_objectId();
    NetworkConnection* get_serverConnection();
    NetworkConnection* get_playerConnection();
    int16_t get_playerSlotId();

    void SetDirtyBit(uint32_t mask) { m_DirtyBits |= mask; }
    // A synchronised value: a change marks the mask and is stored.
    template<class T>
    void SetSyncValue(const T& value, T& stored, uint32_t mask)
    {
        if (value == stored)
            return;
        SetDirtyBit(mask);
        stored = value;
    }
    // A synchronised object reference, compared by object id.
    void SetSyncGameObject(GameObject* value, GameObject*& stored, uint32_t mask, NetworkObjectId& storedId);
    // A message the caller began (type, hash, object id, arguments), ended and sent.
    void SendCommand(NetworkWriter* writer, int32_t channel, System::String* name);
    void SendClientCall(NetworkWriter* writer, int32_t channel, System::String* name);
    bool SendTargetedClientCall(NetworkConnection* connection, NetworkWriter* writer, int32_t channel, System::String* name);
    void SendEvent(NetworkWriter* writer, int32_t channel, System::String* name);
    void ClearAllDirtyBits();
    // The same at a frame time read once for every object of the frame.
    void ClearAllDirtyBitsAt(float now)
    {
        m_LastSendTime = now;
        m_DirtyBits = 0;
    }
    // The channel whose turn it is once the interval has passed with values
    // dirty; -1 otherwise.
    int32_t DirtyChannel();
    int32_t DirtyChannelAt(float now);
    // Values dirty and the interval passed.
    bool IsDueAt(float now) { return IsDueAt(now, SendInterval()); }
    // The same test for an interval the caller already has.
    bool IsDueAt(float now, float interval) const { return m_DirtyBits != 0 && now - m_LastSendTime > interval; }

    // The first registration of a hash stays, whatever its kind.
    static void RegisterCommandHandler(sr::Class* owner, int32_t hash, RemoteCallDelegate* handler);
    static void RegisterClientCallHandler(sr::Class* owner, int32_t hash, RemoteCallDelegate* handler);
    static void RegisterEventHandler(sr::Class* owner, int32_t hash, SyncEventDelegate* handler);
    static void RegisterListHandler(sr::Class* owner, int32_t hash, RemoteCallDelegate* handler);
    static Invokers* get_invokerTable();
    static bool HasCommandHandler(int32_t hash) { return get_invokerTable()->ContainsKey(hash); }
    static bool FindInvoker(int32_t hash, RemoteCallKind kind, sr::Out<sr::Class*> owner, sr::Out<System::MulticastDelegate*> handler);
    static bool FindCommandInvoker(int32_t hash, sr::Out<sr::Class*> owner, sr::Out<System::MulticastDelegate*> handler)
    {
        return FindInvoker(hash, RemoteCallKind::Command, owner, handler);
    }
    static bool FindClientCallInvoker(int32_t hash, sr::Out<sr::Class*> owner, sr::Out<System::MulticastDelegate*> handler)
    {
        return FindInvoker(hash, RemoteCallKind::ClientCall, owner, handler);
    }
    static bool FindEventInvoker(int32_t hash, sr::Out<sr::Class*> owner, sr::Out<System::MulticastDelegate*> handler)
    {
        return FindInvoker(hash, RemoteCallKind::Event, owner, handler);
    }
    static bool FindListInvoker(int32_t hash, sr::Out<sr::Class*> owner, sr::Out<System::MulticastDelegate*> handler)
    {
        return FindInvoker(hash, RemoteCallKind::ListChange, owner, handler);
    }
    bool RunCommandHandler(int32_t hash, NetworkReader* reader) { return RunHandler(RemoteCallKind::Command, hash, reader); }
    bool RunClientCallHandler(int32_t hash, NetworkReader* reader) { return RunHandler(RemoteCallKind::ClientCall, hash, reader); }
    bool RunEventHandler(int32_t hash, NetworkReader* reader) { return RunHandler(RemoteCallKind::Event, hash, reader); }
    bool RunListHandler(int32_t hash, NetworkReader* reader) { return RunHandler(RemoteCallKind::ListChange, hash, reader); }
    static System::String* DescribeInvoker(int32_t hash);
    static System::String* HandlerNameOfHash(int32_t hash);
    static System::String* HandlerNameWithoutPrefix(int32_t hash, System::String* prefix);
    static System::String* CommandNameOfHash(int32_t hash) { return HandlerNameWithoutPrefix(hash, sr::Str(kCommandPrefix)); }
    static System::String* ClientCallNameOfHash(int32_t hash) { return HandlerNameWithoutPrefix(hash, sr::Str(kClientCallPrefix)); }
    static System::String* EventNameOfHash(int32_t hash) { return HandlerNameWithoutPrefix(hash, sr::Str(kEventPrefix)); }
    static System::String* ListNameOfHash(int32_t hash) { return HandlerNameWithoutPrefix(hash, sr::Str(kListPrefix)); }
    static void DumpInvokers();

    virtual bool InvokeCommand(int32_t hash, NetworkReader* reader) { return RunCommandHandler(hash, reader); }
    virtual bool InvokeClientCall(int32_t hash, NetworkReader* reader) { return RunClientCallHandler(hash, reader); }
    virtual bool InvokeEvent(int32_t hash, NetworkReader* reader) { return RunEventHandler(hash, reader); }
    virtual bool InvokeListChange(int32_t hash, NetworkReader* reader) { return RunListHandler(hash, reader); }
    virtual bool SerializeState(NetworkWriter* writer, bool initial);
    virtual void DeserializeState(NetworkReader* reader, bool initial);
    virtual void BeforeClientStart() {}
    virtual void OnNetworkDestroyed() {}
    virtual void ServerStarted() {}
    virtual void ClientStarted() {}
    virtual void LocalPlayerStarted() {}
    virtual void AuthorityStarted() {}
    virtual void AuthorityStopped() {}
    // True when the behaviour decided the observers (added them to `next`).
    virtual bool RebuildObservers(System::Collections::Generic::HashSet<NetworkConnection*>*, bool) { return false; }
    virtual void SetLocalVisibility(bool) {}
    virtual bool CheckObserver(NetworkConnection*) { return true; }
    virtual int32_t NetworkChannel() { return 0; }
    virtual float SendInterval() { return 0.1f; }

private:
    static void Register(RemoteCallKind kind, sr::Class* owner, int32_t hash, System::MulticastDelegate* handler);
    bool RunHandler(RemoteCallKind kind, int32_t hash, NetworkReader* reader);
};

void RegisterNetworkBehaviour(sr::Image* image);
}

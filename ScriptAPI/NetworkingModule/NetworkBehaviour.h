#pragma once
// The base of every networked script component: its view of the object's
// identity, the dirty mask of its synchronised values and the hooks the
// identity calls when the object starts, stops or changes hands.
#include <cstdint>

#include "ScriptAPI/CoreModule/MonoBehaviour.h"
#include "ScriptAPI/NetworkingModule/NetworkIds.h"

namespace SedgeEngine::Networking
{
struct NetworkConnection;
struct NetworkIdentity;
struct NetworkReader;
struct NetworkWriter;

struct NetworkBehaviour : MonoBehaviour
{
    uint32_t m_DirtyBits = 0;
    float m_LastSendTime = 0;
    bool m_HookGuard = false;
    NetworkIdentity* m_CachedIdentity = nullptr;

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
    void ClearAllDirtyBits();
    // The channel whose turn it is once the interval has passed with values
    // dirty; -1 otherwise.
    int32_t DirtyChannel();

    virtual bool SerializeState(NetworkWriter* writer, bool initial);
    virtual void DeserializeState(NetworkReader* reader, bool initial);
    virtual void BeforeClientStart() {}
    virtual void OnNetworkDestroyed() {}
    virtual void ServerStarted() {}
    virtual void ClientStarted() {}
    virtual void LocalPlayerStarted() {}
    virtual void AuthorityStarted() {}
    virtual void AuthorityStopped() {}
    virtual void SetLocalVisibility(bool) {}
    virtual bool CheckObserver(NetworkConnection*) { return true; }
    virtual int32_t NetworkChannel() { return 0; }
    virtual float SendInterval() { return 0.1f; }
};

void RegisterNetworkBehaviour(sr::Image* image);
}

// A packet a client of the multiplayer package gets from its server: spawns of
// prefab and scene objects with their state, spawn phases, state updates, client
// calls, list changes, authority, ownership and removals, each read by the
// client's own handlers against the objects earlier messages of the input made
// (a spawn handler makes objects with a networked behaviour of strings, numbers
// and a list). The engine runs for real; every input starts with no objects.
#include <cstring>

#include "Fuzz/FuzzTarget.h"
#include "Runtime/Misc/DelayedCallManager.h"
#include "Runtime/Scripting/ScriptingInternalCalls.h"
#include "Runtime/Scripting/Tests/ScriptRuntimeTestStart.h"
#include "ScriptAPI/CoreModule/CoreModule.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/NetworkingModule/ClientSpawnRegistry.h"
#include "ScriptAPI/NetworkingModule/NetworkClient.h"
#include "ScriptAPI/NetworkingModule/NetworkIdentity.h"
#include "ScriptAPI/NetworkingModule/NetworkSyncList.h"
#include "ScriptAPI/NetworkingModule/NetworkingModule.h"

namespace
{
using namespace SedgeEngine;
using namespace SedgeEngine::Networking;
using Bytes = sr::Array<uint8_t>;

constexpr const char* kAssembly = "FuzzNetworkClientMessages.dll";
constexpr int32_t kGreetHash = 11;
constexpr int32_t kTagsHash = 13;

// The spawned objects' behaviour: a number and a name sent as state, a list of tags.
struct Probe : NetworkBehaviour
{
    int32_t m_Value = 0;
    System::String* m_Name = nullptr;
    NetworkSyncListString* m_Tags = nullptr;

    NetworkSyncListString* Tags()
    {
        if (m_Tags == nullptr)
        {
            m_Tags = sr::New<NetworkSyncListString>();
            m_Tags->Bind(this, kTagsHash);
        }
        return m_Tags;
    }
    void DeserializeState(NetworkReader* reader, bool initial) override
    {
        const uint32_t bits = initial ? ~0u : reader->ReadCompactUInt32();
        if ((bits & 1u) != 0)
            m_Value = int32_t(reader->ReadCompactUInt32());
        if ((bits & 2u) != 0)
            m_Name = reader->ReadString();
        if (initial)
            NetworkSyncListString::ReadIntoList(reader, Tags());
    }
    static void Greet(NetworkBehaviour* self, NetworkReader* reader)
    {
        static_cast<Probe*>(self)->m_Name = reader->ReadString();
        reader->ReadVector3();
    }
    static void OnTags(NetworkBehaviour* self, NetworkReader* reader) { static_cast<Probe*>(self)->Tags()->ApplyChange(reader); }
};

SedgeEngine::GameObject* MakeProbe(Vector3, NetworkAssetId)
{
    auto* go = sr::New<SedgeEngine::GameObject>(sr::Str("probe"));
    go->AddComponent(sr::TypeObjectOf(sr::ClassOf<NetworkIdentity>()));
    go->AddComponent(sr::TypeObjectOf(sr::ClassOf<Probe>()));
    return go;
}
void DropProbe(SedgeEngine::GameObject* go) { SedgeEngine::Object::DestroyImmediate(go, false); }

NetworkAssetId ProbeAsset() { return NetworkAssetId::FromHex(sr::Str("0b0e")); }

// The client whose handlers read the packets (a C++ static: a collector root).
NetworkConnection* s_Connection = nullptr;

void Start()
{
    static bool s_Started = false;
    if (s_Started)
        return;
    s_Started = true;
    StartScriptRuntimeForTests([] {
        RegisterCoreModule(sr::GetOrCreateImage(kCoreModuleAssembly));
        RegisterBuildInternalCalls();
        sr::DefineClass<Probe, NetworkBehaviour>(sr::GetOrCreateImage(kAssembly), "FuzzNetwork", "Probe")
            .Field("m_Name", &Probe::m_Name)
            .Field("m_Tags", &Probe::m_Tags);
    });
    SetTestAssemblies({{kCoreModuleAssembly, 2}, {kAssembly, 2}});
    // Damaged packets make error lines by the thousand: none is written.
    LogFilter::set_currentLogLevel(LogFilter::kFatal + 1);
    NetworkBehaviour::RegisterClientCallHandler(sr::ClassOf<Probe>(), kGreetHash, RemoteCallDelegate::New<&Probe::Greet>());
    NetworkBehaviour::RegisterListHandler(sr::ClassOf<Probe>(), kTagsHash, RemoteCallDelegate::New<&Probe::OnTags>());
    ClientSpawnRegistry::RegisterSpawnHandler(ProbeAsset(), SpawnHandler::New<&MakeProbe>(), UnspawnHandler::New<&DropProbe>());
    auto* client = sr::New<NetworkClient>();
    ClientSpawnRegistry::RegisterClientHandlers(client, false);
    auto* connection = sr::New<NetworkConnection>();
    connection->SetHandlerTable(client->m_HandlerTable);
    connection->m_ChannelBuffers = sr::Array<ChannelBuffer*>::New(1);
    (*connection->m_ChannelBuffers)[0] = sr::New<ChannelBuffer>(connection, 1500, uint8_t(0), true, true);
    s_Connection = connection;
}

// Every input starts as a ready client holding nothing.
void Forget()
{
    ClientSpawnRegistry::DestroyClientObjects();
    // The objects destroyed go now, as at a frame's end: no frame runs between
    // inputs, and left queued they would pile up input after input.
    if (DelayedCallManager* calls = GetDelayedCallManagerPtr())
        calls->Update(kRunDynamicFrameRate);
    ClientSpawnRegistry::s_LocalPlayers = sr::New<ClientSpawnRegistry::Players>();
    ClientSpawnRegistry::s_PendingOwners = sr::New<ClientSpawnRegistry::PendingOwners>();
    ClientSpawnRegistry::s_SceneObjectsToSpawn = nullptr;
    ClientSpawnRegistry::s_IsSpawnFinished = false;
    ClientSpawnRegistry::s_IsReady = true;
    ClientSpawnRegistry::s_ReadyConnection = s_Connection;
}

NetworkWriter* Begin(int16_t type)
{
    auto* writer = sr::New<NetworkWriter>();
    writer->BeginMessage(type);
    return writer;
}

void Append(NetworkWriter* packet, NetworkWriter* frame)
{
    frame->EndMessage();
    packet->WriteBytes(frame->BackingArray(), frame->get_Position());
}

void Append(NetworkWriter* packet, int16_t type, NetworkMessageBase* message)
{
    NetworkWriter* frame = Begin(type);
    message->Serialize(frame);
    Append(packet, frame);
}

void WriteSeed(const FuzzSeedWriter& write, const char* name, NetworkWriter* packet)
{
    write(name, packet->BackingArray()->data(), size_t(uint16_t(packet->get_Position())));
}
}

SEDGE_FUZZ_INIT(NetworkClientMessages)
{
    Start();
}

SEDGE_FUZZ_TARGET(NetworkClientMessages)
{
    Start();
    if (size > 65535)
        return 0;
    Forget();
    // In a receive buffer with room to spare: only the packet's bytes are read.
    Bytes* bytes = Bytes::New(intptr_t(size + 64));
    if (size != 0)
        std::memcpy(bytes->data(), data, size);
    try
    {
        s_Connection->TransportReceive(bytes, int32_t(size), 0);
    }
    catch (const sr::ScriptException&)
    {
        // A length or count past the packet: the rest of it is dropped.
    }
    Forget();
    return 0;
}

SEDGE_FUZZ_SEEDS(NetworkClientMessages)
{
    Start();
    // A prefab spawn with its state, then everything that can reach the object.
    NetworkWriter* packet = sr::New<NetworkWriter>();
    auto* state = sr::New<NetworkWriter>();
    state->WriteCompactUInt32(7);
    state->WriteString(sr::Str("pawn"));
    state->WriteUInt16(1);
    state->WriteString(sr::Str("a"));
    auto* spawn = sr::New<SpawnPrefabMessage>();
    spawn->m_ObjectId = {5};
    spawn->m_AssetId = ProbeAsset();
    spawn->m_Payload = state->CopyWrittenBytes();
    spawn->m_Rotation = {0, 0, 0, 1};
    Append(packet, NetworkMessageType::SpawnPrefab, spawn);
    NetworkWriter* update = Begin(NetworkMessageType::StateUpdate);
    update->WriteObjectId({5});
    update->WriteCompactUInt32(3);
    update->WriteCompactUInt32(2288);
    update->WriteString(sr::Str("rook"));
    Append(packet, update);
    NetworkWriter* call = Begin(NetworkMessageType::ClientCall);
    call->WriteCompactUInt32(kGreetHash);
    call->WriteObjectId({5});
    call->WriteString(sr::Str("hi"));
    call->WriteVector3({1, 2, 3});
    Append(packet, call);
    NetworkWriter* change = Begin(NetworkMessageType::SyncListChange);
    change->WriteObjectId({5});
    change->WriteCompactUInt32(kTagsHash);
    change->WriteByte(uint8_t(SyncListOperation::Add));
    change->WriteCompactUInt32(1);
    change->WriteString(sr::Str("b"));
    Append(packet, change);
    auto* authority = sr::New<AuthorityGrantMessage>();
    authority->m_ObjectId = {5};
    authority->m_HasAuthority = true;
    Append(packet, NetworkMessageType::AuthorityGrant, authority);
    auto* owner = sr::New<PlayerOwnershipMessage>();
    owner->m_ObjectId = {5};
    Append(packet, NetworkMessageType::PlayerOwnership, owner);
    auto* gone = sr::New<ObjectGoneMessage>();
    gone->m_ObjectId = {5};
    Append(packet, NetworkMessageType::ObjectGone, gone);
    WriteSeed(write, "spawn-update-call-list-gone", packet);

    // Spawn phases around a scene object and its hiding.
    packet = sr::New<NetworkWriter>();
    auto* phase = sr::New<SpawnPhaseMessage>();
    Append(packet, NetworkMessageType::SpawnPhase, phase);
    auto* scene = sr::New<SpawnSceneObjectMessage>();
    scene->m_ObjectId = {6};
    scene->m_SceneId = {3};
    scene->m_Payload = Bytes::New(0);
    Append(packet, NetworkMessageType::SpawnSceneObject, scene);
    phase = sr::New<SpawnPhaseMessage>();
    phase->m_State = SpawnPhaseMessage::kComplete;
    Append(packet, NetworkMessageType::SpawnPhase, phase);
    auto* hide = sr::New<ObjectGoneMessage>();
    hide->m_ObjectId = {6};
    Append(packet, NetworkMessageType::ObjectHide, hide);
    WriteSeed(write, "phases-scene-hide", packet);
}

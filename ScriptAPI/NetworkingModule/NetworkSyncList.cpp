#include "ScriptAPI/NetworkingModule/NetworkSyncList.h"

#include <string>

#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/NetworkingModule/NetworkIdentity.h"
#include "ScriptAPI/NetworkingModule/NetworkLog.h"
#include "ScriptAPI/NetworkingModule/NetworkServer.h"

namespace SedgeEngine::Networking
{
bool SyncListSupport::Send(NetworkBehaviour* behaviour, int32_t listHash, NetworkWriter* change)
{
    if (!SedgeEngine::Object::op_Implicit(behaviour))
    {
        LogNetworkError("A synchronised list changed before it was bound to its behaviour");
        return false;
    }
    auto* identity = sr::As<NetworkIdentity>(behaviour->GetComponent(sr::TypeObjectOf(sr::ClassOf<NetworkIdentity>())));
    if (identity == nullptr)
    {
        LogNetworkError("A synchronised list's behaviour has no NetworkIdentity");
        return false;
    }
    // On a client a change stays local.
    if (!identity->get_IsOnServer())
        return false;
    auto* writer = sr::New<NetworkWriter>();
    writer->BeginMessage(NetworkMessageType::SyncListChange);
    writer->WriteObjectId(identity->m_ObjectId);
    writer->WriteCompactUInt32(uint32_t(listHash));
    const NetworkBuffer::Segment body = change->WrittenSegment();
    writer->WriteBytes(body.array, int32_t(body.count));
    writer->EndMessage();
    NetworkServer::BroadcastFrameToReady(identity->get_gameObject(), writer, behaviour->NetworkChannel());
    return true;
}

bool SyncListSupport::IsHost(NetworkBehaviour* behaviour) { return behaviour->get_IsOnServer() && behaviour->get_onClient(); }

bool SyncListSupport::WriteCount(NetworkWriter* writer, int32_t count)
{
    if (count > 65535)
    {
        // Cut to 16 bits, the count would have the receiver misread the rest.
        writer->Overflow(("a synchronised list of " + std::to_string(count) + " elements").c_str());
        return false;
    }
    writer->WriteUInt16(uint16_t(count));
    return true;
}

bool NetworkSyncListString::Same(System::String* a, System::String* b)
{
    if (a == nullptr || b == nullptr)
        return a == b;
    return sr::ToUtf8(a) == sr::ToUtf8(b);
}

namespace
{
template<class L, class T>
void DefineList(sr::Image* image, const char* name)
{
    sr::DefineClass<L, System::Object>(image, "SedgeEngine.Networking", name)
        .Field("m_Items", &L::m_Items, sr::kFieldPrivate)
        .Field("m_Behaviour", &L::m_Behaviour, sr::kFieldPrivate)
        .Field("m_ListHash", &L::m_ListHash, sr::kFieldPrivate)
        .Field("m_Callback", &L::m_Callback, sr::kFieldPrivate)
        .template VirtualMethod<&L::WriteItem>("WriteItem", {"writer", "item"})
        .template VirtualMethod<&L::ReadItem>("ReadItem", {"reader"})
        .template Method<&L::Bind>("Bind", {"behaviour", "hash"})
        .template Method<&L::get_Callback>("get_Callback")
        .template Method<&L::set_Callback>("set_Callback", {"value"})
        .template Method<&L::get_Count>("get_Count")
        .template Method<&L::get_IsReadOnly>("get_IsReadOnly")
        .template Method<&L::Get>("get_Item", {"index"})
        .template Method<&L::Set>("set_Item", {"index", "value"})
        .template Method<&L::Add>("Add", {"item"})
        .template Method<&L::AddSilently>("AddSilently", {"item"})
        .template Method<&L::Clear>("Clear")
        .template Method<&L::Insert>("Insert", {"index", "item"})
        .template Method<&L::Remove>("Remove", {"item"})
        .template Method<&L::RemoveAt>("RemoveAt", {"index"})
        .template Method<&L::MarkDirty>("MarkDirty", {"index"})
        .template Method<&L::Contains>("Contains", {"item"})
        .template Method<&L::IndexOf>("IndexOf", {"item"})
        .template Method<&L::SendChange>("SendChange", {"operation", "index", "item"})
        .template Method<&L::ApplyChange>("ApplyChange", {"reader"})
        .template Method<&L::WriteList>("WriteList", {"writer", "list"})
        .template Method<&L::ReadNewList>("ReadNewList", {"reader"})
        .template Method<&L::ReadIntoList>("ReadIntoList", {"reader", "list"});
}
}

void RegisterNetworkSyncList(sr::Image* image)
{
    sr::DefineEnum<SyncListOperation>(image, "SedgeEngine.Networking", "SyncListOperation");
    sr::DefineClass<SyncListChangedCallback, System::MulticastDelegate>(image, "SedgeEngine.Networking", "SyncListChangedCallback")
        .Method<&SyncListChangedCallback::Invoke>("Invoke", {"operation", "index"});
    DefineList<NetworkSyncListString, System::String*>(image, "NetworkSyncListString");
    DefineList<NetworkSyncListFloat, float>(image, "NetworkSyncListFloat");
    DefineList<NetworkSyncListInt, int32_t>(image, "NetworkSyncListInt");
    DefineList<NetworkSyncListUInt, uint32_t>(image, "NetworkSyncListUInt");
    DefineList<NetworkSyncListBool, bool>(image, "NetworkSyncListBool");
}
}

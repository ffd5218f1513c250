#include "ScriptAPI/NetworkingModule/NetworkConnection.h"

namespace SedgeEngine::Networking
{
bool NetworkConnection::TransportSend(Bytes* bytes, int32_t count, int32_t channelId, sr::Out<uint8_t> error)
{
    return NetworkTransportSlot::Current()->Send(m_TransportHostId, m_TransportConnectionId, channelId, bytes, count, error);
}

void RegisterNetworkConnection(sr::Image* image)
{
    using C = NetworkConnection;
    sr::DefineClass<C, System::Object>(image, "SedgeEngine.Networking", "NetworkConnection")
        .Field("m_LastTransportError", &C::m_LastTransportError, sr::kFieldPrivate)
        .Field("m_TransportHostId", &C::m_TransportHostId, sr::kFieldPrivate)
        .Field("m_TransportConnectionId", &C::m_TransportConnectionId, sr::kFieldPrivate)
        .Method<&C::get_hostId>("get_hostId")
        .Method<&C::get_connectionId>("get_connectionId")
        .Method<&C::get_lastError>("get_lastError")
        .VirtualMethod<&C::TransportSend>("TransportSend", {"bytes", "numBytes", "channelId", "error"});
}
}

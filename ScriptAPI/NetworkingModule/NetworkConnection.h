#pragma once
// One connection between this process and a peer over the package's transport.
#include <cstdint>

#include "ScriptAPI/NetworkingModule/NetworkTransportInterface.h"

namespace SedgeEngine::Networking
{
struct NetworkConnection : System::Object
{
    using Bytes = sr::Array<uint8_t>;

    int32_t m_LastTransportError = 0;
    // -1: none.
    int32_t m_TransportHostId = -1;
    int32_t m_TransportConnectionId = -1;

    int32_t get_hostId() const { return m_TransportHostId; }
    int32_t get_connectionId() const { return m_TransportConnectionId; }
    int32_t get_lastError() const { return m_LastTransportError; }

    // One packet to the peer on a channel, through the current transport.
    virtual bool TransportSend(Bytes* bytes, int32_t count, int32_t channelId, sr::Out<uint8_t> error);
};

void RegisterNetworkConnection(sr::Image* image);
}

/*
 * Joins a client and a server in one process by calling the other side directly instead of using a
 * transport. LocalClientConnection hands messages and frames to the local client, copying the
 * bytes, and reports true once they are handed over. LocalServerConnection calls the server with
 * the array it has and returns the server's own result. Both report no traffic statistics.
 */
#include "ScriptAPI/NetworkingModule/LocalConnections.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "ScriptAPI/NetworkingModule/LocalNetworkClient.h"
#include "ScriptAPI/NetworkingModule/NetworkLog.h"
#include "ScriptAPI/NetworkingModule/NetworkServer.h"

namespace SedgeEngine::Networking
{
namespace
{
// The first `count` bytes, copied: a caller may reuse its array before the
// frame is dispatched.
NetworkConnection::Bytes* CopyOf(NetworkConnection::Bytes* bytes, int32_t count)
{
    // The count must lie within the source array; SendBytes makes sure of that through IsFrame
    // before it copies.
    auto* copy = NetworkConnection::Bytes::New(count);
    std::memcpy(copy->data(), bytes->data(), size_t(count));
    return copy;
}

// A frame is at least its length and type.
bool IsFrame(NetworkConnection::Bytes* bytes, int32_t count)
{
    // For an array of 8 bytes, counts 4 to 8 pass, while 3 is too short and 9 runs past the end.
    if (bytes != nullptr && count >= 4 && count <= bytes->get_Length())
        return true;
    LogNetworkError("A frame of " + std::to_string(count) + " bytes for an in-process connection: too short or past its array");
    return false;
}
}

LocalClientConnection::LocalClientConnection(LocalNetworkClient* localClient) : m_LocalClient(localClient)
{
    m_RemoteAddress = sr::Str("local client");
}

// The message object itself is passed on, with no bytes written here.
bool LocalClientConnection::SendOnChannel(int16_t type, NetworkMessageBase* message, int32_t channel)
{
    m_LocalClient->DeliverMessage(type, message, channel);
    return true;
}

bool LocalClientConnection::SendBytes(Bytes* bytes, int32_t count, int32_t channel)
{
    if (!IsFrame(bytes, count))
        return false;
    m_LocalClient->DeliverBytes(CopyOf(bytes, count), channel);
    return true;
}

bool LocalClientConnection::SendWriter(NetworkWriter* writer, int32_t channel)
{
    // An overflowed writer holds a message that is not whole, so it is refused before anything is
    // delivered.
    if (writer->get_Overflowed())
    {
        LogNetworkError("A message with a field too large for its count is not sent");
        return false;
    }
    // A copy of the written bytes is delivered, so the writer can be used again before the client
    // dispatches the frame.
    m_LocalClient->DeliverBytes(writer->CopyWrittenBytes(), channel);
    return true;
}

LocalServerConnection::LocalServerConnection(NetworkServer* server) : m_Server(server) { m_RemoteAddress = sr::Str("local server"); }

// Passes itself along, so the server knows which connection the message came from, and returns
// what the server reports.
bool LocalServerConnection::SendOnChannel(int16_t type, NetworkMessageBase* message, int32_t channel)
{
    return m_Server->DeliverLocalMessage(this, type, message, channel);
}

bool LocalServerConnection::SendBytes(Bytes* bytes, int32_t count, int32_t channel)
{
    if (count <= 0)
    {
        LogNetworkError("No bytes to send to the local server");
        return false;
    }
    // No copy is made on this side, unlike towards the client: the server gets the caller's array
    // and the number of bytes to read.
    return m_Server->DeliverLocalFrame(bytes, count, channel);
}

bool LocalServerConnection::SendWriter(NetworkWriter* writer, int32_t channel)
{
    if (writer->get_Overflowed())
    {
        LogNetworkError("A message with a field too large for its count is not sent");
        return false;
    }
    // Hands over the segment's array and count rather than calling CopyWrittenBytes, as the
    // server's result is returned from this same call.
    const NetworkBuffer::Segment written = writer->WrittenSegment();
    return m_Server->DeliverLocalFrame(written.array, int32_t(written.count), channel);
}

// Nothing passes through a transport, so the counts are zero; the outputs are still written so
// that the caller does not read old values.
void InProcessConnection::CollectSendStats(sr::Out<int32_t> messages, sr::Out<int32_t> bufferedMessages, sr::Out<int32_t> bytes,
    sr::Out<int32_t> lastBufferedPerSecond)
{
    messages = 0;
    bufferedMessages = 0;
    bytes = 0;
    lastBufferedPerSecond = 0;
}

void InProcessConnection::CollectReceiveStats(sr::Out<int32_t> messages, sr::Out<int32_t> bytes)
{
    messages = 0;
    bytes = 0;
}

void RegisterLocalConnections(sr::Image* image)
{
    const char* ns = "SedgeEngine.Networking";
    // The shared base is defined before the two classes that name it as their parent.
    sr::DefineClass<InProcessConnection, NetworkConnection>(image, ns, "InProcessConnection");
    using LC = LocalClientConnection;
    sr::DefineClass<LC, InProcessConnection>(image, ns, "LocalClientConnection")
        .Field("m_LocalClient", &LC::m_LocalClient, sr::kFieldPrivate)
        .Method<&LC::get_localClient>("get_localClient");
    using LS = LocalServerConnection;
    sr::DefineClass<LS, InProcessConnection>(image, ns, "LocalServerConnection").Field("m_Server", &LS::m_Server, sr::kFieldPrivate);
}
}

/*
 * Turns numeric addresses into the byte form that reaches the transport, and back into text.
 * IPv4EndPoint keeps the address as a host order integer between Create and Serialize, while
 * SerializedEndPoint carries ready-made bytes and copies them on the way in and out. Callers can
 * use either kind through the two virtual methods of EndPoint.
 */
#include "ScriptAPI/VNETModule/TransportEndPoint.h"

#include <arpa/inet.h>
#include <string>

namespace SedgeEngine::Networking
{
int32_t EndPoint::get_AddressFamily() { return 0; }

EndPoint::Bytes* EndPoint::Serialize() { return Bytes::New(0); }

// Arguments are checked in order, so a bad address is reported ahead of a bad port. Each Raise
// must not return, since the code after it uses the value just checked.
IPv4EndPoint* IPv4EndPoint::Create(System::String* address, int32_t port)
{
    if (address == nullptr)
        sr::Raise<System::ArgumentNullException>("address", "Null address provided");
    in_addr parsed = {};
    // inet_pton returns 1 only for a full dotted address; host names and short forms such as
    // "10.1" are refused.
    if (inet_pton(AF_INET, sr::ToUtf8(address).c_str(), &parsed) != 1)
        sr::Raise<System::ArgumentException>("Address is not a numeric IPv4 address", "address");
    if (port < 0 || port > 0xFFFF)
        sr::Raise<System::ArgumentOutOfRangeException>("port", "Port should be >= 0 && <= 65535");
    IPv4EndPoint* endPoint = sr::New<IPv4EndPoint>();
    endPoint->m_Address = ntohl(parsed.s_addr);
    endPoint->m_Port = port;
    return endPoint;
}

System::String* IPv4EndPoint::get_Address()
{
    in_addr address = {htonl(m_Address)};
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address, text, sizeof(text));
    return sr::Str(text);
}

int32_t IPv4EndPoint::get_Port() { return m_Port; }

int32_t IPv4EndPoint::get_AddressFamily() { return kFamily; }

EndPoint::Bytes* IPv4EndPoint::Serialize()
{
    // The size here must agree with byte 0. Port 8080 is 0x1F90, so bytes 2 and 3 become 0x1F and
    // 0x90.
    Bytes* bytes = Bytes::New(16);
    (*bytes)[0] = 16;
    (*bytes)[1] = uint8_t(kFamily);
    (*bytes)[2] = uint8_t(m_Port >> 8);
    (*bytes)[3] = uint8_t(m_Port);
    // For 0xC0A80001 the shifts 24, 16, 8 and 0 give 192, 168, 0 and 1.
    for (int i = 0; i < 4; ++i)
        (*bytes)[4 + i] = uint8_t(m_Address >> (24 - 8 * i));
    return bytes;
}

SerializedEndPoint* SerializedEndPoint::Create(Bytes* bytes)
{
    if (bytes == nullptr)
        sr::Raise<System::ArgumentNullException>("bytes", "Null serialized address provided");
    SerializedEndPoint* endPoint = sr::New<SerializedEndPoint>();
    endPoint->m_Bytes = Bytes::New(bytes->get_Length());
    for (int32_t i = 0; i < bytes->get_Length(); ++i)
        (*endPoint->m_Bytes)[i] = (*bytes)[i];
    return endPoint;
}

// The family sits at index 1, so at least two bytes are needed.
int32_t SerializedEndPoint::get_AddressFamily() { return m_Bytes && m_Bytes->get_Length() > 1 ? (*m_Bytes)[1] : 0; }

EndPoint::Bytes* SerializedEndPoint::Serialize()
{
    // With no bytes the length is 0, and the loop never touches the null m_Bytes.
    Bytes* copy = Bytes::New(m_Bytes ? m_Bytes->get_Length() : 0);
    for (int32_t i = 0; i < copy->get_Length(); ++i)
        (*copy)[i] = (*m_Bytes)[i];
    return copy;
}

void RegisterTransportEndPoints(sr::Image* image)
{
    const char* ns = "SedgeEngine.Networking";
    sr::DefineClass<EndPoint, System::Object>(image, ns, "EndPoint")
        .VirtualMethod<&EndPoint::get_AddressFamily>("get_AddressFamily")
        .VirtualMethod<&EndPoint::Serialize>("Serialize");
    using A = IPv4EndPoint;
    sr::DefineClass<A, EndPoint>(image, ns, "IPv4EndPoint")
        .Field("m_Address", &A::m_Address, sr::kFieldPrivate)
        .Field("m_Port", &A::m_Port, sr::kFieldPrivate)
        .Method<&A::Create>("Create", {"address", "port"})
        .Method<&A::get_Address>("get_Address")
        .Method<&A::get_Port>("get_Port")
        .VirtualMethod<&A::get_AddressFamily>("get_AddressFamily")
        .VirtualMethod<&A::Serialize>("Serialize");
    using S = SerializedEndPoint;
    sr::DefineClass<S, EndPoint>(image, ns, "SerializedEndPoint")
        .Field("m_Bytes", &S::m_Bytes, sr::kFieldPrivate)
        .Method<&S::Create>("Create", {"bytes"})
        .VirtualMethod<&S::get_AddressFamily>("get_AddressFamily")
        .VirtualMethod<&S::Serialize>("Serialize");
}
}

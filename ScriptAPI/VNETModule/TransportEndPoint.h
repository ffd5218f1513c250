#pragma once
// The socket addresses script code connects to: an end point has an address
// family and a serialised form, which is what reaches the transport. Two kinds
// are accepted: an IPv4 address with its port, and the serialised bytes of one
// as script code holds them (checked before they are used).
#include "Platform/ScriptRuntime/ScriptRuntime.h"

namespace SedgeEngine::Networking
{
struct EndPoint : System::Object
{
    using Bytes = sr::Array<uint8_t>;

    // 0: unspecified.
    virtual int32_t get_AddressFamily();
    // The serialised form; empty here.
    virtual Bytes* Serialize();
};

struct IPv4EndPoint : EndPoint
{
    static constexpr int32_t kFamily = 2;
    // Host order.
    uint32_t m_Address = 0;
    int32_t m_Port = 0;

    // A numeric IPv4 text and a port 0-65535, else an argument error.
    static IPv4EndPoint* Create(System::String* address, int32_t port);
    System::String* get_Address();
    int32_t get_Port();
    int32_t get_AddressFamily() override;
    // 16 bytes: length 16, family 2, port and address in network order, eight zero bytes.
    Bytes* Serialize() override;
};

struct SerializedEndPoint : EndPoint
{
    Bytes* m_Bytes = nullptr;

    // The bytes are copied; null is an argument error.
    static SerializedEndPoint* Create(Bytes* bytes);
    // Byte 1 of the form, 0 when it is shorter.
    int32_t get_AddressFamily() override;
    Bytes* Serialize() override;
};

void RegisterTransportEndPoints(sr::Image* image);
}

/*
 * Keeps the process's transport object together with its interface pointer, and registers both
 * transport types with the script image.
 */
#include "ScriptAPI/NetworkingModule/NetworkTransportInterface.h"

namespace SedgeEngine::Networking
{
INetworkTransport* NetworkTransportSlot::Current()
{
    // Also the state after Replace(nullptr): clearing the slot brings back a fresh default at the
    // next call.
    if (s_Current == nullptr)
        s_Current = NewDefaultTransport();
    // The cast is most of a packet's send otherwise; the slot may be set directly.
    if (s_Current != s_CastFrom)
    {
        // Null when an object set directly lacks the interface.
        s_Cast = dynamic_cast<INetworkTransport*>(s_Current);
        s_CastFrom = s_Current;
    }
    return s_Cast;
}

void NetworkTransportSlot::Replace(System::Object* transport)
{
    // Checked before the assignment, so a refused object leaves the current transport in place.
    if (transport != nullptr && dynamic_cast<INetworkTransport*>(transport) == nullptr)
        sr::Raise<System::ArgumentException>("The transport does not implement INetworkTransport", "transport");
    s_Current = transport;
}

DefaultNetworkTransport* NetworkTransportSlot::NewDefaultTransport() { return sr::New<DefaultNetworkTransport>(); }

void RegisterNetworkTransportInterface(sr::Image* image)
{
    const char* ns = "SedgeEngine.Networking";
    sr::DefineInterface<INetworkTransport>(image, ns, "INetworkTransport");
    sr::DefineClass<DefaultNetworkTransport, System::Object>(image, ns, "DefaultNetworkTransport").Interface<INetworkTransport>();
}
}

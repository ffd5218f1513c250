#pragma once
// Small texts for the package's log lines.
#include "Platform/ScriptRuntime/Delegate.h"
#include "Platform/ScriptRuntime/ScriptRuntime.h"

namespace SedgeEngine::Networking
{
struct NetworkSupport : System::Object
{
    // The name of the method a delegate calls (of its last entry when it is
    // multicast); empty for null or a delegate without a declared method.
    static System::String* DelegateMethodName(System::Delegate* callback);
    // The error's code in decimal.
    static System::String* SocketErrorText(int32_t error);
};

void RegisterNetworkSupport(sr::Image* image);
}

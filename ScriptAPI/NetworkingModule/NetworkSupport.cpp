#include "ScriptAPI/NetworkingModule/NetworkSupport.h"

#include <string>

namespace SedgeEngine::Networking
{
System::String* NetworkSupport::DelegateMethodName(System::Delegate* callback)
{
    if (callback == nullptr)
        return sr::Str("");
    System::Delegate* last = callback;
    if (callback->m_InvocationList != nullptr && callback->m_InvocationList->get_Length() > 0)
        last = (*callback->m_InvocationList)[callback->m_InvocationList->get_Length() - 1];
    return sr::Str(last->get_Method() ? last->get_Method()->name.c_str() : "");
}

System::String* NetworkSupport::SocketErrorText(int32_t error) { return sr::Str(std::to_string(error).c_str()); }

void RegisterNetworkSupport(sr::Image* image)
{
    using S = NetworkSupport;
    sr::DefineClass<S, System::Object>(image, "SedgeEngine.Networking", "NetworkSupport")
        .Method<&S::DelegateMethodName>("DelegateMethodName", {"callback"})
        .Method<&S::SocketErrorText>("SocketErrorText", {"error"});
}
}

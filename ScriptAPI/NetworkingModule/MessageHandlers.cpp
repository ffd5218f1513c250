/*
 * Keeps one handler per message type in a dictionary and offers three ways to fill it, which
 * differ in what happens when the type is already taken. RegisterIfAbsent keeps the present
 * handler, while Register and Replace put the new one in its place. All three log an error and
 * leave the table unchanged when given a null handler. Find is the lookup by type.
 */
#include "ScriptAPI/NetworkingModule/MessageHandlers.h"

#include <string>

#include "ScriptAPI/CoreModule/Debug.h"
#include "ScriptAPI/NetworkingModule/LogFilter.h"
#include "ScriptAPI/NetworkingModule/NetworkLog.h"
#include "ScriptAPI/NetworkingModule/NetworkSupport.h"

namespace SedgeEngine::Networking
{
namespace
{


std::string HandlerName(NetworkMessageDelegate* handler) { return sr::ToUtf8(NetworkSupport::DelegateMethodName(handler)); }
}

// Never reads past the array: bytes 1, 2, 255 with a count of 2 give "[1,2,]", and a count of 9
// shows all three. A null array or a count of zero or less gives "[]".
System::String* NetworkMessage::FormatBytes(Bytes* bytes, int32_t count)
{
    std::string text = "[";
    const int32_t shown = bytes ? std::min(count, bytes->get_Length()) : 0;
    for (int32_t i = 0; i < shown; ++i)
        text += std::to_string((*bytes)[i]) + ",";
    return sr::Str((text + "]").c_str());
}

MessageHandlerTable::MessageHandlerTable() : m_Handlers(sr::New<Map>()) {}

void MessageHandlerTable::RegisterIfAbsent(int16_t type, NetworkMessageDelegate* handler)
{
    if (handler == nullptr)
    {
        LogNetworkError("Package handler for type " + std::to_string(type) + ": no handler given");
        return;
    }
    LogNetworkDebug("Package handler for type " + std::to_string(type) + ": " + HandlerName(handler));
    // The debug line above is written even when the type is taken and the new handler is ignored.
    if (!m_Handlers->ContainsKey(type))
        m_Handlers->Add(type, handler);
}

void MessageHandlerTable::Replace(int16_t type, NetworkMessageDelegate* handler)
{
    if (handler == nullptr)
    {
        LogNetworkError("Package handler for type " + std::to_string(type) + ": no handler given");
        return;
    }
    LogNetworkDebug("Package handler for type " + std::to_string(type) + ": " + HandlerName(handler));
    // set_Item adds a missing type and overwrites a present one, so no lookup is needed first.
    m_Handlers->set_Item(type, handler);
}

void MessageHandlerTable::Register(int16_t type, NetworkMessageDelegate* handler)
{
    if (handler == nullptr)
    {
        LogNetworkError("Handler for type " + std::to_string(type) + ": no handler given");
        return;
    }
    // The comparison is signed, so negative types are turned away as well: -1 and 31 are refused,
    // 32 is the first one taken.
    if (type <= NetworkMessageType::HighestPackageCode)
    {
        LogNetworkError("Types up to 31 are the package's own; no handler taken for " + std::to_string(type));
        return;
    }
    if (m_Handlers->ContainsKey(type))
    {
        LogNetworkDebug("Replacing the handler of type " + std::to_string(type));
        m_Handlers->Remove(type);
    }
    LogNetworkDebug("Handler for type " + std::to_string(type) + ": " + HandlerName(handler));
    m_Handlers->Add(type, handler);
}

void MessageHandlerTable::Unregister(int16_t type) { m_Handlers->Remove(type); }

// Returns null for a type without a handler, so the caller has to test the result before invoking
// it.
NetworkMessageDelegate* MessageHandlerTable::Find(int16_t type)
{
    NetworkMessageDelegate* handler = nullptr;
    m_Handlers->TryGetValue(type, handler);
    return handler;
}

void MessageHandlerTable::Clear() { m_Handlers->Clear(); }

void RegisterMessageHandlers(sr::Image* image)
{
    const char* ns = "SedgeEngine.Networking";
    using M = NetworkMessage;
    // The cast picks the overload that fills a given message; the template of the same name has no
    // single address to register.
    sr::DefineClass<M, System::Object>(image, ns, "NetworkMessage")
        .Field("m_Type", &M::m_Type)
        .Field("m_Connection", &M::m_Connection)
        .Field("m_Reader", &M::m_Reader)
        .Field("m_Channel", &M::m_Channel)
        .Method<static_cast<void (M::*)(NetworkMessageBase*)>(&M::ReadMessage)>("ReadMessage", {"message"})
        .Method<&M::FormatBytes>("FormatBytes", {"bytes", "count"});
    sr::DefineClass<NetworkMessageDelegate, System::MulticastDelegate>(image, ns, "NetworkMessageDelegate")
        .Method<&NetworkMessageDelegate::Invoke>("Invoke", {"message"});
    using T = MessageHandlerTable;
    sr::DefineClass<T, System::Object>(image, ns, "MessageHandlerTable")
        .Field("m_Handlers", &T::m_Handlers, sr::kFieldPrivate)
        .Method<&T::get_handlers>("get_handlers")
        .Method<&T::RegisterIfAbsent>("RegisterIfAbsent", {"type", "handler"})
        .Method<&T::Register>("Register", {"type", "handler"})
        .Method<&T::Unregister>("Unregister", {"type"})
        .Method<&T::Find>("Find", {"type"})
        .Method<&T::Clear>("Clear");
}
}

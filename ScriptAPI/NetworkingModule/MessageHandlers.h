#pragma once
// Where received messages go: one handler per 16-bit type code. Codes up to 31
// are the package's own; only the package's registration takes them.
#include <cstdint>

#include "Platform/ScriptRuntime/Delegate.h"
#include "Platform/ScriptRuntime/System/Collections/Generic/Dictionary.h"
#include "ScriptAPI/NetworkingModule/NetworkConnection.h"
#include "ScriptAPI/NetworkingModule/NetworkMessages.h"

namespace SedgeEngine::Networking
{
// A received message as its handler sees it.
struct NetworkMessage : System::Object
{
    using Bytes = sr::Array<uint8_t>;

    int16_t m_Type = 0;
    NetworkConnection* m_Connection = nullptr;
    // At the first payload byte.
    NetworkReader* m_Reader = nullptr;
    int32_t m_Channel = 0;

    // A new message of class M read from the payload.
    template<class M>
    M* ReadMessage()
    {
        M* message = sr::New<M>();
        message->Deserialize(m_Reader);
        return message;
    }
    // The given message reads itself again from this payload.
    void ReadMessage(NetworkMessageBase* message) { sr::Ref<NetworkMessageBase>(message)->Deserialize(m_Reader); }
    // "[1,2,255,]": each of the first `count` bytes in decimal.
    static System::String* FormatBytes(Bytes* bytes, int32_t count);
};

struct NetworkMessageDelegate : sr::TypedDelegate<NetworkMessageDelegate, void, NetworkMessage*>
{
};

struct MessageHandlerTable : System::Object
{
    using Map = System::Collections::Generic::Dictionary<int16_t, NetworkMessageDelegate*>;

    Map* m_Handlers = nullptr;

    MessageHandlerTable();
    Map* get_handlers() const { return m_Handlers; }
    // Any code; the first handler of a code stays.
    void RegisterIfAbsent(int16_t type, NetworkMessageDelegate* handler);
    // Codes above 31; a later handler replaces an earlier one.
    void Register(int16_t type, NetworkMessageDelegate* handler);
    // The package's own registration of any code; replaces an earlier one.
    void Replace(int16_t type, NetworkMessageDelegate* handler);
    void Unregister(int16_t type);
    NetworkMessageDelegate* Find(int16_t type);
    void Clear();
};

void RegisterMessageHandlers(sr::Image* image);
}

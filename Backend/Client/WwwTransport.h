#pragma once
// The second engine-based transport: each call handed to the engine's WWW
// object and waited for in a coroutine on the BackendHttp component.
#include "Backend/Client/BackendHttp.h"
#include "Backend/Client/EngineTransport.h"
#include "Platform/ScriptRuntime/Iterator.h"

namespace SedgeEngine
{
struct WWW;
}

namespace Backend::Client
{
struct WwwTransport : EngineTransport
{
    void SendGet(String* url, System::Action<sr::Array<uint8_t>*>* onSuccess, System::Action<String*>* onError) override;
    void SendPut(String* url, sr::Array<uint8_t>* body, System::Action<>* onDone, System::Action<String*>* onError) override;
    void SendCall(BackendCall* call) override;

    sr::Iterator CallRoutine(SedgeEngine::WWW* www, System::Action<String*>* onText, System::Action<String*>* onFailure);
    sr::Iterator GetRoutine(String* url, System::Action<sr::Array<uint8_t>*>* onSuccess, System::Action<String*>* onError);
};

void RegisterWwwTransport(sr::Image* image);
}

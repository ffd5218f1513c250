#pragma once
// The second engine-based transport: each call handed to the engine's WWW
// object and waited for in a coroutine on the BackendHttp component.
#include "Backend/Client/BackendHttp.h"
#include "Platform/ScriptRuntime/Iterator.h"

namespace SedgeEngine
{
struct WWW;
}

namespace Backend::Client
{
struct WwwTransport : BackendTransport
{
    int32_t pendingCount;
    bool queueBypass;
    String* sessionKey;
    String* accessToken;

    bool get_QueueBypass() override { return queueBypass; }
    void set_QueueBypass(bool value) override { queueBypass = value; }
    String* get_SessionKey() override { return sessionKey; }
    void set_SessionKey(String* value) override { sessionKey = value; }
    String* get_AccessToken() override { return accessToken; }
    void set_AccessToken(String* value) override { accessToken = value; }
    void Initialize() override {}
    void Update() override {}
    void Close() override {}
    void SendGet(String* url, System::Action<sr::Array<uint8_t>*>* onSuccess, System::Action<String*>* onError) override;
    void SendPut(String* url, sr::Array<uint8_t>* body, System::Action<>* onDone, System::Action<String*>* onError) override;
    void SendCall(BackendCall* call) override;
    int32_t PendingCount() override { return pendingCount; }

    sr::Iterator CallRoutine(SedgeEngine::WWW* www, System::Action<String*>* onText, System::Action<String*>* onFailure);
    sr::Iterator GetRoutine(String* url, System::Action<sr::Array<uint8_t>*>* onSuccess, System::Action<String*>* onError);
};

void RegisterWwwTransport(sr::Image* image);
}

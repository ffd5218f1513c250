#pragma once
// The backend service inside a test: its store in a file of the test's, its
// operations answering the backend client's calls with no network between.
// Calls are held until Deliver, which answers those made before it, as the
// service would a frame later; calls made while answering wait for the next.
// Registers its transport class once; install after the client's classes.
#include <memory>
#include <string>

#include "Backend/Client/BackendCatalogue.h"
#include "Backend/Service/ServiceApi.h"
#include "Platform/ScriptRuntime/Declare.h"
#include "Platform/ScriptRuntime/Runtime.h"

#include <cstdio>

namespace Backend::Testing
{
using System::String;
struct InProcessTransport : Client::BackendTransport
{
    String* sessionKey;
    String* accessToken;
    bool queueBypass;
    System::Collections::Generic::List<Client::BackendCall*>* held;

    bool get_QueueBypass() override { return queueBypass; }
    void set_QueueBypass(bool value) override { queueBypass = value; }
    String* get_SessionKey() override { return sessionKey; }
    void set_SessionKey(String* value) override { sessionKey = value; }
    String* get_AccessToken() override { return accessToken; }
    void set_AccessToken(String* value) override { accessToken = value; }
    void Initialize() override {}
    void Update() override {}
    void Close() override {}
    void SendGet(String*, System::Action<sr::Array<uint8_t>*>*, System::Action<String*>* onError) override
    {
        if (onError != nullptr)
            onError->Invoke(sr::Str("no plain requests in process"));
    }
    void SendPut(String*, sr::Array<uint8_t>*, System::Action<>*, System::Action<String*>* onError) override
    {
        if (onError != nullptr)
            onError->Invoke(sr::Str("no plain requests in process"));
    }
    void SendCall(Client::BackendCall* call) override
    {
        if (held == nullptr)
            held = sr::New<System::Collections::Generic::List<Client::BackendCall*>>();
        held->Add(call);
    }
    int32_t PendingCount() override { return held != nullptr ? held->get_Count() : 0; }
};

class InProcessBackend
{
public:
    // A fresh store at `path`; the client's settings and transport replaced. With
    // `realtime`, the records shared with a realtime service decide which reports count.
    explicit InProcessBackend(const std::string& path, Service::RealtimeRecords* realtime = nullptr)
    {
        static bool s_Registered = false;
        if (!s_Registered)
        {
            s_Registered = true;
            sr::DefineClass<InProcessTransport, Client::BackendTransport>(sr::GetOrCreateImage(Client::kBackendClientAssembly), "Tests",
                                                                           "InProcessTransport");
        }
        std::string error;
        std::remove(path.c_str());
        std::remove((path + "-wal").c_str());
        std::remove((path + "-shm").c_str());
        m_Store.Open(path, Service::ServiceStore::HashCost::Minimum, error);
        Service::ServiceConfig config;
        config.secretKey = "in-process-secret";
        config.realtime = realtime;
        m_Api = std::make_unique<Service::ServiceApi>(m_Store, config, nullptr);
        m_Settings = sr::NewStrongHandle(sr::New<Client::BackendSettingsAsset>());
        Settings()->TitleId = sr::Str("SEDGE");
        Settings()->SecretKey = sr::Str("in-process-secret");
        Settings()->BaseAddress = sr::Str("http://in-process");
        Client::BackendSettings::set_Asset(Settings());
        Client::BackendHttp::EnsureStatics();
        Client::BackendHttp::CallQueue = nullptr;
        m_Transport = sr::New<InProcessTransport>();
        Client::BackendHttp::Transport = m_Transport;
    }
    ~InProcessBackend()
    {
        if (Client::BackendHttp::Transport == m_Transport)
            Client::BackendHttp::Transport = nullptr;
        Client::BackendSettings::set_Asset(nullptr);
        sr::FreeHandle(m_Settings);
    }
    InProcessBackend(const InProcessBackend&) = delete;
    InProcessBackend& operator=(const InProcessBackend&) = delete;

    Client::BackendSettingsAsset* Settings() { return static_cast<Client::BackendSettingsAsset*>(sr::HandleTarget(m_Settings)); }
    Service::ServiceStore& Store() { return m_Store; }
    InProcessTransport* Transport() { return m_Transport; }

    // The address every call comes from.
    static constexpr const char* kPeerAddress = "127.0.0.1";

    // Calls to this path fail as a lost connection would.
    std::string failPath;

    // Answers the calls held so far; the number answered.
    int Deliver()
    {
        auto* calls = m_Transport->held;
        m_Transport->held = nullptr;
        if (calls == nullptr)
            return 0;
        for (int32_t i = 0; i < calls->get_Count(); ++i)
        {
            Client::BackendCall* call = calls->get_Item(i);
            Service::HttpRequest request;
            request.method = "POST";
            request.path = sr::ToUtf8(call->ApiPath);
            // As a client on this machine: the service's limits by address apply.
            request.peer = kPeerAddress;
            for (auto& pair : *call->Headers)
                request.headers.emplace_back(sr::ToUtf8(pair.key), pair.value != nullptr ? sr::ToUtf8(pair.value) : std::string());
            if (call->Payload != nullptr)
                request.body.assign(reinterpret_cast<const char*>(call->Payload->data()), static_cast<size_t>(call->Payload->get_Length()));
            if (request.path == failPath)
            {
                Client::BackendHttp::HandleCallFailure(sr::Str("The connection failed."), call);
                continue;
            }
            const Service::ServiceAnswer answer = m_Api->Handle(request);
            if (answer.status != 200)
                Client::BackendHttp::HandleCallFailure(sr::Str(("HTTP/1.1 " + std::to_string(answer.status)).c_str()), call);
            else
                Client::BackendHttp::HandleCallResponse(sr::NewStringFromUtf8(answer.body.data(), answer.body.size()), call);
        }
        return calls->get_Count();
    }
    // Answers until nothing is held (bounded).
    void DeliverAll()
    {
        for (int i = 0; i < 20 && Deliver() > 0; ++i)
        {
        }
    }

private:
    Service::ServiceStore m_Store;
    std::unique_ptr<Service::ServiceApi> m_Api;
    sr::GCHandle m_Settings;
    InProcessTransport* m_Transport = nullptr;
};
}

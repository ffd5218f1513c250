#pragma once
// What the two engine-based transports (web request and WWW) keep alike: the
// count of calls in flight, the queue bypass and the two credentials, and nothing
// to do at frame or close. A C++ base only: each transport stays its own
// script class with these fields registered on it.
#include "Backend/Client/BackendHttp.h"

namespace Backend::Client
{
struct EngineTransport : BackendTransport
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
    // The service's own authority (SEDGE_BACKEND_AUTHORITY) is trusted for the
    // base address's origin alone, never for the engine's other requests.
    void Initialize() override;
    void Update() override {}
    void Close() override {}
    int32_t PendingCount() override { return pendingCount; }
};
}

#pragma once
// What the two engine-based transports (web request and WWW) keep alike: the
// count of calls in flight, the queue bypass and the two credentials, and nothing
// to do at start, frame or close. A C++ base only: each transport stays its own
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
    void Initialize() override {}
    void Update() override {}
    void Close() override {}
    int32_t PendingCount() override { return pendingCount; }
};
}

#pragma once
// The operations of the backend service: one endpoint each, all POST with a
// JSON request body, all answered with the envelope the client reads
// ({"Code":200,"Status":"OK","Data":{...}}, or an error object with code,
// status, errorCode, message and details: the client reads the envelope's
// members by their field names, the error's by these lower-case keys). Every call's credential is checked
// before its body is looked at.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "Backend/Service/RealtimeRecords.h"
#include "Backend/Service/ServiceHttp.h"
#include "Backend/Service/ServiceLimits.h"
#include "Backend/Service/ServiceStore.h"

namespace Backend::Service
{
// Must match the client's header names.
inline constexpr char kSessionKeyHeader[] = "X-Backend-Session";
inline constexpr char kAccessTokenHeader[] = "X-Backend-Token";
inline constexpr char kSecretKeyHeader[] = "X-Backend-Secret";

enum class Credential
{
    None,      // sign-in, registration and open calls
    Session,   // a session key from a sign-in
    SecretKey, // the title's secret key
};

struct ServiceConfig
{
    std::string titleId = "SEDGE";
    // Empty: every secret-key call is refused.
    std::string secretKey;
    RateLimits limits;
    // Shared with the realtime service: with them, players get tickets for its name
    // server and a match is rated only between players it saw in the report's room.
    RealtimeRecords* realtime = nullptr;
    int64_t ticketLifetimeSeconds = 120;
};

class ServiceApi : public RequestHandler
{
public:
    ServiceApi(ServiceStore& store, ServiceConfig config, ServiceLog log);

    // The answer to one request; `bodyWasGzip` says whether its body came compressed.
    ServiceAnswer Handle(const HttpRequest& request) override;
    std::string RefusalBody(int status) override;

    // The endpoint's credential, or false for an unknown path.
    static bool EndpointCredential(const std::string& path, Credential& credential);

    uint64_t Handled() const { return m_Handled.load(); }
    RequestLimiter& Limiter() { return m_Limiter; }

private:
    ServiceStore& m_Store;
    ServiceConfig m_Config;
    ServiceLog m_Log;
    RequestLimiter m_Limiter;
    std::atomic<uint64_t> m_Handled{0};
};

// The envelope texts.
std::string SuccessEnvelope(const std::string& dataJson);
std::string ErrorEnvelope(int code, const std::string& status, int32_t errorCode, const std::string& message);
}

// The backend client's reading of an answer as it arrives: maybe gzip, maybe
// with a byte-order mark, then the envelope and the result models the game's
// calls read.
#include <string>

#include "Backend/Client/BackendHttp.h"
#include "Backend/Client/WebRequestTransport.h"
#include "Backend/Service/ServiceApi.h"
#include "Fuzz/FuzzTarget.h"
#include "Platform/ScriptRuntime/Runtime.h"

namespace
{
using namespace Backend::Client;

// Sets up the script runtime and registers the client's classes on the first call only. Both the
// init hook and the target call it, so it does not matter which runs first.
void Start()
{
    static bool s_Started = false;
    if (s_Started)
        return;
    s_Started = true;
    sr::Initialize();
    RegisterBackendClient(sr::GetOrCreateImage(kBackendClientAssembly));
}

// Reads the text as one model and drops the object. Only script exceptions are absorbed; anything
// else leaves the function.
template<class T>
void Read(String* text)
{
    try
    {
        BackendJsonService::Deserialize<T>(text);
    }
    catch (const sr::ScriptException&)
    {
        // Members of the wrong kind: an error for the call, never a crash.
    }
}
}

SEDGE_FUZZ_INIT(BackendAnswer)
{
    Start();
}

// Follows an answer the way its code directs: bytes become text, text becomes an envelope, and
// then either an error is built or the data is read as result models. Each stage needs the one
// before it, so a failure ends the run with 0.
SEDGE_FUZZ_TARGET(BackendAnswer)
{
    Start();
    String* text = nullptr;
    bool inflated = false;
    std::string failure;
    if (!ResponseText(data, size, text, inflated, failure))
        return 0;
    ResponseEnvelope* envelope = nullptr;
    try
    {
        envelope = BackendJsonService::Deserialize<ResponseEnvelope>(text);
    }
    catch (const sr::ScriptException&)
    {
        return 0;
    }
    // The null test comes first because Code is read through the pointer. The error is built from
    // the whole text, not from the envelope, so it also works when there is none.
    if (envelope == nullptr || envelope->Code != 200)
    {
        try
        {
            BackendHttp::BuildError(sr::Str("/fuzz"), text, nullptr);
        }
        catch (const sr::ScriptException&)
        {
            // Members of the wrong kind: the client's call ends with its default error.
        }
        return 0;
    }
    String* result = nullptr;
    try
    {
        // The models are read from text, so the envelope's data is written out again first. All
        // five then read that same string, whatever it was meant for: a sign-in answer is also
        // read as a ranking, which exercises missing and unexpected members.
        result = BackendJsonService::Serialize(envelope->Data);
    }
    catch (const sr::ScriptException&)
    {
        return 0;
    }
    Read<SignInResult>(result);
    Read<RegistrationResult>(result);
    Read<StatsQueryResult>(result);
    Read<RankingResult>(result);
    Read<AccountInfoResult>(result);
    return 0;
}

SEDGE_FUZZ_SEEDS(BackendAnswer)
{
    using Backend::Service::ErrorEnvelope;
    using Backend::Service::GzipDeflate;
    using Backend::Service::SuccessEnvelope;
    const struct
    {
        const char* name;
        std::string text;
        bool gzip;
    } seeds[] = {
        {"signin", SuccessEnvelope("{\"playerId\":\"1c79234a686c496b\",\"sessionKey\":\"f708\",\"newlyCreated\":false,\"lastSignIn\":\"2026-12-28T15:00:00Z\"}"), true},
        {"registration", SuccessEnvelope("{\"playerId\":\"1c79234a686c496b\",\"sessionKey\":\"f708\",\"username\":\"erin\"}"), false},
        {"stats", SuccessEnvelope("{\"statistics\":[{\"name\":\"Rating\",\"value\":100,\"version\":0}]}"), true},
        {"ranking", SuccessEnvelope("{\"entries\":[{\"playerId\":\"a\",\"displayName\":\"erin\",\"position\":0,\"value\":100}],\"version\":0}"), true},
        {"account", SuccessEnvelope("{\"account\":{\"playerId\":\"a\",\"username\":\"erin\",\"titleInfo\":{\"name\":\"Erin\"}}}"), false},
        {"error", ErrorEnvelope(400, "BadRequest", 1003, "Invalid username or password"), true},
        {"bom", "\xEF\xBB\xBF" + SuccessEnvelope("{}"), false},
    };
    for (const auto& seed : seeds)
    {
        // The bom seed is left plain so that its mark stays at the very start of the written
        // bytes.
        const std::string bytes = seed.gzip ? GzipDeflate(seed.text) : seed.text;
        write(seed.name, bytes.data(), bytes.size());
    }
}

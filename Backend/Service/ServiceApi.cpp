/*
 * Turns one HTTP request into one JSON answer. Handle takes the request through fixed stages:
 * address limit, path lookup, method, credential, body decoding, JSON parsing, then a chain of
 * path comparisons that calls the store or the realtime records. Every stage ends through one
 * lambda, which wraps an Outcome in a success or error envelope and writes the log line. The HTTP
 * status sent and the code inside the envelope are separate values, so many refusals travel with
 * HTTP 200 and carry their 4xx or 500 in the body.
 */
#include "Backend/Service/ServiceApi.h"

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <sodium.h>

#include <ctime>
#include <map>
#include <utility>

namespace Backend::Service
{
namespace
{
using Json = rapidjson::Document;
using Value = rapidjson::Value;
using Writer = rapidjson::Writer<rapidjson::StringBuffer>;

// One row of the table EndpointCredential searches. A new operation needs both a row here and a
// branch in Handle: without the row it is answered 404, and without the branch the success
// envelope would be built around an empty data string, which is not valid JSON.
struct Endpoint
{
    const char* path;
    Credential credential;
};

// Paths the client's catalogue names; one operation each.
const Endpoint kEndpoints[] = {
    {"/Client/SignInWithStoredId", Credential::None},
    {"/Client/SignInWithPassword", Credential::None},
    {"/Client/RegisterAccount", Credential::None},
    {"/Client/LinkStoredId", Credential::Session},
    {"/Client/GetAccountInfo", Credential::Session},
    {"/Client/UpdateStats", Credential::Session},
    {"/Client/QueryStats", Credential::Session},
    {"/Client/GetRanking", Credential::Session},
    {"/Client/GetPlayerRanking", Credential::Session},
    {"/Client/SendAdvertisingId", Credential::Session},
    {"/Client/ReportMatchResult", Credential::Session},
    {"/Client/GetRealtimeTicket", Credential::Session},
    {"/Client/SignOut", Credential::Session},
    {"/Client/ReportDevice", Credential::Session},
    {"/Server/Lookup", Credential::SecretKey},
};

// What one operation ends with: the data object's JSON, or an error.
struct Outcome
{
    // Zero means success, and then only data is used; any other value selects the error envelope
    // and the fields below.
    int32_t errorCode = 0;
    std::string message;
    std::string data;
    int httpCode = 400;
    std::string status = "BadRequest";
    // Handle pastes these names and complaints into the JSON without escaping, so they must be
    // fixed text free of quotes and backslashes.
    std::map<std::string, std::string> details; // field -> one complaint
};

// Errors start as 400 BadRequest, and only an unavailable store becomes 500 here. Callers that
// need 401, 404, 405 or 429 overwrite httpCode and status on the result.
Outcome Error(int32_t code, const std::string& message)
{
    Outcome outcome;
    outcome.errorCode = code;
    outcome.message = message;
    if (code == kErrorStoreUnavailable)
    {
        outcome.httpCode = 500;
        outcome.status = "InternalServerError";
    }
    return outcome;
}

// The text is placed in the envelope as it stands, so it must already be one complete JSON value.
Outcome Data(std::string json)
{
    Outcome outcome;
    outcome.data = std::move(json);
    return outcome;
}

// A missing member, one of another type and an empty string all read as empty, so callers cannot
// tell them apart. The length is passed on explicitly because a JSON string may hold a zero
// character.
std::string Text(const Value& object, const char* key)
{
    if (!object.IsObject())
        return {};
    const auto member = object.FindMember(key);
    return member != object.MemberEnd() && member->value.IsString()
               ? std::string(member->value.GetString(), member->value.GetStringLength())
               : std::string();
}

// A number member; `fallback` when absent, null or not a 32-bit integer.
int32_t Integer(const Value& object, const char* key, int32_t fallback)
{
    if (!object.IsObject())
        return fallback;
    const auto member = object.FindMember(key);
    // IsInt checks both type and range: 3000000000, 2.5 and "7" all give the fallback.
    return member != object.MemberEnd() && member->value.IsInt() ? member->value.GetInt() : fallback;
}

// Only a JSON true or false counts; 1 or "true" gives the fallback.
bool Flag(const Value& object, const char* key, bool fallback)
{
    if (!object.IsObject())
        return fallback;
    const auto member = object.FindMember(key);
    return member != object.MemberEnd() && member->value.IsBool() ? member->value.GetBool() : fallback;
}

std::string Date(int64_t seconds)
{
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm parts{};
    // Converts to UTC, which the Z in the format promises, and writes to a local struct rather
    // than the shared one gmtime uses. Zero seconds becomes 1970-01-01T00:00:00Z.
    gmtime_r(&t, &parts);
    char text[32];
    std::strftime(text, sizeof(text), "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

// The writer escapes the value, so player-chosen text such as a display name can hold quotes
// without breaking the JSON.
void Field(Writer& w, const char* key, const std::string& value)
{
    w.Key(key);
    w.String(value.data(), static_cast<rapidjson::SizeType>(value.size()));
}

// Another player's account shows only what every player sees of it (its id and
// display name); its sign-in name is the owner's and the title's.
std::string AccountJson(const AccountRow& account, bool withPrivateFields)
{
    rapidjson::StringBuffer buffer;
    Writer w(buffer);
    w.StartObject();
    Field(w, "playerId", account.playerId);
    if (withPrivateFields && !account.userName.empty())
        Field(w, "username", account.userName);
    w.Key("titleInfo");
    w.StartObject();
    Field(w, "name", account.displayName);
    w.EndObject();
    w.EndObject();
    return buffer.GetString();
}

// Writes the rows in the order given, without sorting or renumbering. No rows still make a valid
// object with an empty entries array.
std::string RankingJson(const std::vector<RankingRow>& rows)
{
    rapidjson::StringBuffer buffer;
    Writer w(buffer);
    w.StartObject();
    w.Key("entries");
    w.StartArray();
    for (const RankingRow& row : rows)
    {
        w.StartObject();
        Field(w, "playerId", row.playerId);
        Field(w, "displayName", row.displayName);
        w.Key("position");
        w.Int(row.position);
        w.Key("value");
        w.Int(row.value);
        w.EndObject();
    }
    w.EndArray();
    w.Key("version");
    w.Int(0);
    w.EndObject();
    return buffer.GetString();
}

Outcome TooMany(int64_t retryMs)
{
    // The wait is rounded up to whole seconds, so a caller who obeys it does not come back early:
    // 1 ms reads as 1 s, 1000 ms as 1 s and 1001 ms as 2 s.
    Outcome outcome = Error(kErrorTooManyRequests, "Too many requests; retry in " + std::to_string((retryMs + 999) / 1000) + " s");
    outcome.httpCode = 429;
    outcome.status = "TooManyRequests";
    return outcome;
}

// Secrets compared in constant time.
bool SameSecret(const std::string& a, const std::string& b)
{
    // sodium_memcmp reads the same number of bytes from both sides, so the sizes must be found
    // equal first.
    return a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}
}

// dataJson is concatenated unchecked and unescaped; it has to be finished JSON, as the writers and
// literals in Handle produce.
std::string SuccessEnvelope(const std::string& dataJson) { return "{\"Code\":200,\"Status\":\"OK\",\"Data\":" + dataJson + "}"; }

// The closing brace must stay the last character of the result, because Handle inserts the details
// object just before it.
std::string ErrorEnvelope(int code, const std::string& status, int32_t errorCode, const std::string& message)
{
    rapidjson::StringBuffer buffer;
    Writer w(buffer);
    w.StartObject();
    w.Key("code");
    w.Int(code);
    Field(w, "status", status);
    w.Key("errorCode");
    w.Int(errorCode);
    Field(w, "message", message);
    w.EndObject();
    return buffer.GetString();
}

// The limiter reads m_Config, not the config parameter, which has been moved from by then. Members
// are initialised in declaration order, so m_Config has to be declared before m_Limiter.
ServiceApi::ServiceApi(ServiceStore& store, ServiceConfig config, ServiceLog log)
    : m_Store(store), m_Config(std::move(config)), m_Log(std::move(log)), m_Limiter(m_Config.limits)
{
}

// Paths match exactly, including case and any trailing slash. On false, credential is left
// untouched and must not be read.
bool ServiceApi::EndpointCredential(const std::string& path, Credential& credential)
{
    for (const Endpoint& endpoint : kEndpoints)
        if (path == endpoint.path)
        {
            credential = endpoint.credential;
            return true;
        }
    return false;
}

// Gives a refusal the same error shape as Handle's answers when there is only an HTTP status to go
// on; the status text serves as both status and message.
std::string ServiceApi::RefusalBody(int status)
{
    return ErrorEnvelope(status, StatusText(status), kErrorInvalidInput, StatusText(status));
}

ServiceAnswer ServiceApi::Handle(const HttpRequest& request)
{
    // Counted before any check, so refused requests are included.
    ++m_Handled;
    std::string note; // what the log line says beside the path
    // Captures note by reference, so whatever a stage appends before calling this appears in the
    // log line. httpStatus goes on the response, while outcome.httpCode goes inside the error
    // body.
    auto answer = [&](int httpStatus, const Outcome& outcome) {
        ServiceAnswer out;
        out.status = httpStatus;
        if (outcome.errorCode == 0)
            out.body = SuccessEnvelope(outcome.data);
        else
        {
            out.body = ErrorEnvelope(outcome.httpCode, outcome.status, outcome.errorCode, outcome.message);
            if (!outcome.details.empty())
            {
                // details: field -> [complaint]
                std::string details = ",\"details\":{";
                bool first = true;
                for (const auto& [field, complaint] : outcome.details)
                {
                    details += (first ? "\"" : ",\"") + field + "\":[\"" + complaint + "\"]";
                    first = false;
                }
                // The position size() - 1 is that of the final brace, so
                // {"code":400,"message":"x"} becomes
                // {"code":400,"message":"x","details":{"titleId":["..."]}}.
                out.body.insert(out.body.size() - 1, details + "}");
            }
        }
        if (m_Log)
        {
            std::string line = request.method;
            line += ' ';
            // The path is the caller's text, so at most 64 characters of it reach the log, with
            // dots marking a cut.
            line.append(request.path, 0, 64);
            if (request.path.size() > 64)
                line += "...";
            line += " -> ";
            line += std::to_string(httpStatus);
            if (outcome.errorCode != 0)
            {
                line += " error ";
                line += std::to_string(outcome.errorCode);
            }
            else
                line += " ok";
            line += note;
            m_Log(line);
        }
        return out;
    };

    int64_t retryMs = 0;
    // Placed before the path lookup so that requests for unknown paths use up the address's
    // allowance too. A request without a peer address skips this limit.
    if (!request.peer.empty() && !m_Limiter.AllowAddress(request.peer, retryMs))
    {
        note += " limited:address";
        return answer(200, TooMany(retryMs));
    }
    Credential credential;
    // The path is judged before the method: a GET on an unknown path is answered 404, and 405 is
    // kept for operations that exist.
    if (!EndpointCredential(request.path, credential))
    {
        Outcome outcome = Error(kErrorInvalidInput, "Unknown operation");
        outcome.httpCode = 404;
        outcome.status = "NotFound";
        return answer(404, outcome);
    }
    if (request.method != "POST")
    {
        Outcome outcome = Error(kErrorInvalidInput, "Operations take POST");
        outcome.httpCode = 405;
        outcome.status = "MethodNotAllowed";
        return answer(405, outcome);
    }

    // The credential first: nothing of the body is read for a caller without one.
    std::string playerId;
    if (credential == Credential::Session)
    {
        const std::string* key = request.Header(kSessionKeyHeader);
        playerId = key != nullptr ? m_Store.SessionPlayer(*key) : std::string();
        // A missing key and a refused one get the same 401 answer; only the log note tells them
        // apart, and it never contains the key.
        note += key == nullptr ? " session:missing" : playerId.empty() ? " session:refused" : " session:checked";
        if (playerId.empty())
        {
            Outcome outcome = Error(1074, "This call needs a signed-in player");
            outcome.httpCode = 401;
            outcome.status = "Unauthorized";
            return answer(200, outcome);
        }
        // The account limit has to wait until here, since the player id is known only once the
        // session has been checked.
        if (!m_Limiter.AllowAccount(playerId, retryMs))
        {
            note += " limited:account";
            return answer(200, TooMany(retryMs));
        }
    }
    else if (credential == Credential::SecretKey)
    {
        const std::string* key = request.Header(kSecretKeyHeader);
        // An empty key configured or sent is never a match.
        const bool good = key != nullptr && !key->empty() && !m_Config.secretKey.empty() && SameSecret(*key, m_Config.secretKey);
        note += key == nullptr ? " secret:missing" : good ? " secret:checked" : " secret:refused";
        if (!good)
        {
            Outcome outcome = Error(1074, "This call needs the title's secret key");
            outcome.httpCode = 401;
            outcome.status = "Unauthorized";
            return answer(200, outcome);
        }
    }

    // A copy, because the request is const and a gzip body is swapped for its inflated text below.
    // Everything after this block reads body, not request.body.
    std::string body = request.body;
    const std::string* encoding = request.Header("Content-Encoding");
    // The encoding is compared exactly: a missing, empty or "identity" header leaves the body as
    // it is, while "GZIP" or a list of encodings is answered 400.
    if (encoding != nullptr && *encoding == "gzip")
    {
        note += " gzip";
        std::string inflated;
        if (!GzipInflate(body, inflated))
            return answer(400, Error(kErrorInvalidInput, "The gzip body could not be read"));
        body.swap(inflated);
    }
    else if (encoding != nullptr && !encoding->empty() && *encoding != "identity")
        return answer(400, Error(kErrorInvalidInput, "Unknown content encoding"));

    std::string why;
    // Nesting and the number of values are checked on the raw text before parsing, so an oversized
    // document is refused before rapidjson builds a tree for it. The reason in why goes back to
    // the caller.
    if (!JsonWithinLimits(body, kMaxJsonDepth, kMaxJsonValues, why))
        return answer(400, Error(kErrorInvalidInput, why));
    Json json;
    // Iterative: the parser's depth is its own heap stack's, not the thread's.
    json.Parse<rapidjson::kParseStopWhenDoneFlag | rapidjson::kParseIterativeFlag>(body.data(), body.size());
    // Parsing stops after the first complete value, so text after the closing brace is ignored. An
    // empty body is a parse error. The object test matters further down, where FindMember is
    // called on json directly.
    if (json.HasParseError() || !json.IsObject())
        return answer(400, Error(kErrorInvalidInput, "The body is not a JSON object"));

    const std::string& path = request.path;
    // Used only by the three operations that start a session; the others do not look at titleId. A
    // missing one reads as empty and is compared as such.
    auto titleCheck = [&]() { return Text(json, "titleId") == m_Config.titleId; };
    Outcome outcome;
    // These operations carry no session, so playerId is still empty here and is filled in by the
    // store call that succeeds.
    if (path == "/Client/RegisterAccount" || path == "/Client/SignInWithPassword" || path == "/Client/SignInWithStoredId")
    {
        if (!titleCheck())
        {
            outcome = Error(kErrorInvalidInput, "Unknown title");
            outcome.details["titleId"] = "not this service's title";
            return answer(200, outcome);
        }
        int32_t code = 0;
        std::string message;
        bool created = false;
        if (path == "/Client/RegisterAccount")
        {
            const std::string userName = Text(json, "username");
            code = m_Store.Register(userName, Text(json, "displayName"), Text(json, "password"), playerId, message);
            // Only invalid input is answered here, with the name and password rules tested again
            // to say which field failed; both may be listed. Other error codes fall through to the
            // common check after the sign-in branch.
            if (code == kErrorInvalidInput)
            {
                outcome = Error(code, message);
                if (!ServiceStore::ValidUserName(userName))
                    outcome.details["username"] = "3 to 20 letters, digits, '.', '_' or '-'";
                if (!ServiceStore::ValidPassword(Text(json, "password")))
                    outcome.details["password"] = "6 to 100 characters";
                return answer(200, outcome);
            }
        }
        else
        {
            // Guessing slows down: past a few failures, each name and each address waits longer.
            const std::string name = path == "/Client/SignInWithPassword" ? Text(json, "username") : std::string();
            // Asked before the store is, so a caller made to wait does not get a password checked.
            // A stored-id sign-in has no name and passes an empty one beside the address.
            if (!m_Limiter.SignInAllowed(name, request.peer, retryMs))
            {
                note += " limited:sign-in";
                return answer(200, TooMany(retryMs));
            }
            if (path == "/Client/SignInWithPassword")
                code = m_Store.CheckPassword(name, Text(json, "password"), playerId, message);
            else
                code = m_Store.SignInWithStoredId(Text(json, "storedId"), Flag(json, "createAccount", false), playerId, created, message);
            // Only a wrong password or an unknown account counts as a failed guess; other errors,
            // such as an unavailable store, are not held against the caller. A success is reported
            // only when there is a name.
            if (code == kErrorWrongUserNameOrPassword || code == kErrorAccountNotFound)
                m_Limiter.SignInFailed(name, request.peer);
            else if (code == 0 && !name.empty())
                m_Limiter.SignInSucceeded(name);
        }
        if (code != 0)
            return answer(200, Error(code, message));
        // A session is made only after the code was found to be 0. An empty key means it could not
        // be made, and the caller gets an error even though a new account may already exist.
        const std::string session = m_Store.NewSession(playerId);
        if (session.empty())
            return answer(200, Error(kErrorStoreUnavailable, "The session could not be made"));
        // Read again for the fields of the answer. If no row comes back, the sign-in still
        // succeeds, with an empty username or a lastSignIn of 1970-01-01T00:00:00Z.
        const std::optional<AccountRow> account = m_Store.Account(playerId);
        rapidjson::StringBuffer buffer;
        Writer w(buffer);
        w.StartObject();
        Field(w, "playerId", playerId);
        Field(w, "sessionKey", session);
        // A new account's device is asked for once; nothing of it is kept but the log line.
        const bool newAccount = created || path == "/Client/RegisterAccount";
        w.Key("attribution");
        w.StartObject();
        w.Key("needsDeviceReport");
        w.Bool(newAccount);
        w.Key("needsAdvertisingId");
        w.Bool(false);
        w.EndObject();
        if (path == "/Client/RegisterAccount")
            Field(w, "username", account ? account->userName : std::string());
        else
        {
            w.Key("newlyCreated");
            w.Bool(created);
            Field(w, "lastSignIn", Date(account ? account->lastSignIn : 0));
        }
        w.EndObject();
        return answer(200, Data(buffer.GetString()));
    }

    std::string message;
    if (path == "/Client/LinkStoredId")
    {
        // Moving an identifier away from another account takes that account's own session.
        const std::string ownerSession = Text(json, "ownerSessionKey");
        // Empty when no owner session was sent; LinkStoredId then gets no owner and decides with
        // forceLink alone.
        const std::string owner = ownerSession.empty() ? std::string() : m_Store.SessionPlayer(ownerSession);
        const int32_t code = m_Store.LinkStoredId(playerId, Text(json, "storedId"), Flag(json, "forceLink", false), owner, message);
        outcome = code != 0 ? Error(code, message) : Data("{}");
    }
    else if (path == "/Client/GetAccountInfo")
    {
        std::string asked = Text(json, "playerId");
        // Leaving playerId out, or naming oneself, asks for one's own account and includes the
        // sign-in name; any other id gets the public fields only.
        const bool own = asked.empty() || asked == playerId;
        const std::optional<AccountRow> account = m_Store.Account(own ? playerId : asked);
        outcome = account ? Data("{\"account\":" + AccountJson(*account, own) + "}") : Error(kErrorAccountNotFound, "User not found");
    }
    else if (path == "/Client/GetRealtimeTicket")
    {
        // Without records the realtime service takes no ticket: none is needed.
        const std::string ticket =
            m_Config.realtime != nullptr ? m_Config.realtime->IssueTicket(playerId, m_Store.Now() + m_Config.ticketLifetimeSeconds) : std::string();
        // No records and a failed issue both leave ticket empty, so the pointer is tested first:
        // without records the answer is an empty object, with them an empty ticket is an error.
        // The ticket is hex text and needs no escaping.
        if (m_Config.realtime == nullptr)
            outcome = Data("{}");
        else
            outcome = !ticket.empty() ? Data("{\"ticket\":\"" + ticket + "\"}")
                                      : Error(kErrorStoreUnavailable, "No ticket for the realtime service can be issued");
    }
    else if (path == "/Client/ReportMatchResult")
    {
        // The fallback of -1 lies outside 0 to 2, so a report without a usable outcome is refused
        // unless it is marked abandoned, in which case the outcome is not looked at.
        const int32_t outcomeCode = Integer(json, "outcome", -1);
        const bool abandoned = Flag(json, "abandoned", false);
        MatchSettlement settlement;
        const std::string opponent = Text(json, "opponent");
        // Assigned inside the condition below, and only when there are records. The SawTogether
        // test dereferences it, so the lookup branch must stay ahead of that test. Without records
        // both are skipped and ReportMatch gets the report directly.
        std::optional<AccountRow> other;
        int32_t code = kErrorInvalidInput;
        if (!abandoned && (outcomeCode < 0 || outcomeCode > 2))
            code = kErrorInvalidInput;
        else if (m_Config.realtime != nullptr && !(other = m_Store.AccountByName(opponent)))
        {
            code = kErrorAccountNotFound;
            message = "User not found";
        }
        // The realtime service's record decides whether the two played, never the report.
        else if (m_Config.realtime != nullptr &&
                 !m_Config.realtime->SawTogether(Text(json, "room"), playerId, other->playerId,
                                                 m_Store.Now() - m_Store.Options().reportLifetimeSeconds))
        {
            // Also reached when the sighting is too old: with a report lifetime of 600 s at time
            // 10000, one at 9400 still counts and one at 9399 does not. Naming oneself as opponent
            // ends here too, since SawTogether answers false for equal ids.
            code = kErrorNotSeenTogether;
            message = "The realtime service saw these two players in no such room; no rating moved";
        }
        else
            code = m_Store.ReportMatch(playerId, opponent, abandoned ? MatchClaim::Abandoned : static_cast<MatchClaim>(outcomeCode), settlement,
                                       message);
        // The range check above sets no message, so the general text stands in for it; a message
        // from the store is passed on unchanged.
        if (code != 0)
            outcome = Error(code, code == kErrorInvalidInput && message.empty() ? "Invalid input parameters" : message);
        else
        {
            rapidjson::StringBuffer buffer;
            Writer w(buffer);
            w.StartObject();
            w.Key("settled");
            w.Bool(settlement.settled);
            w.Key("waiting");
            w.Bool(settlement.waiting);
            w.Key("ratingBefore");
            w.Int(settlement.ratingBefore);
            w.Key("rating");
            w.Int(settlement.rating);
            w.EndObject();
            outcome = Data(buffer.GetString());
            note += settlement.settled ? " match:settled" : " match:waiting";
        }
    }
    else if (path == "/Client/SignOut")
    {
        const std::string* key = request.Header(kSessionKeyHeader);
        // Ends the session of the key that was sent; "everywhere" is passed to the store and
        // counts as false when absent or not a boolean.
        outcome = key != nullptr && m_Store.EndSession(*key, Flag(json, "everywhere", false)) ? Data("{}")
                                                                                           : Error(kErrorStoreUnavailable, "The session could not be ended");
    }
    else if (path == "/Client/UpdateStats")
    {
        // Both sides const iterators: a mixed pair is ambiguous to C++20's reversed ==.
        const auto list = std::as_const(json).FindMember("statistics");
        // Accepts 1 to 25 entries. A missing list, another type, an empty array or a 26th entry
        // refuses the whole request before anything is stored.
        if (list == std::as_const(json).MemberEnd() || !list->value.IsArray() || list->value.Size() == 0 || list->value.Size() > 25)
            outcome = Error(kErrorInvalidInput, "Invalid input parameters");
        else
        {
            outcome = Data("{}");
            // Entries go to the store one call at a time, in the order sent. The first failure
            // replaces the outcome and ends the loop, so later entries are not tried.
            for (const Value& entry : list->value.GetArray())
            {
                // Only an object has members to look at (asking any other value for them asserts).
                const bool isObject = entry.IsObject();
                const auto value = isObject ? entry.FindMember("value") : Value::ConstMemberIterator();
                // The order of these tests matters: isObject comes first because the iterator of a
                // non-object is only a placeholder, and the end check comes before the iterator is
                // dereferenced.
                const int32_t code = !isObject || value == entry.MemberEnd() || !value->value.IsInt()
                                         ? kErrorInvalidInput
                                         : m_Store.SetStatistic(playerId, Text(entry, "name"), value->value.GetInt(), message);
                if (code != 0)
                {
                    outcome = Error(code, code == kErrorInvalidInput ? "Invalid input parameters" : message);
                    break;
                }
            }
        }
    }
    else if (path == "/Client/QueryStats")
    {
        // Entries that are not strings are skipped and names past the 25th are dropped without an
        // error. A missing list leaves this empty, and the store is asked with no names.
        std::vector<std::string> names;
        const auto list = std::as_const(json).FindMember("names");
        if (list != std::as_const(json).MemberEnd() && list->value.IsArray())
            for (const Value& name : list->value.GetArray())
                if (name.IsString() && names.size() < 25)
                    names.emplace_back(name.GetString(), name.GetStringLength());
        rapidjson::StringBuffer buffer;
        Writer w(buffer);
        w.StartObject();
        w.Key("statistics");
        w.StartArray();
        for (const auto& [name, value] : m_Store.Statistics(playerId, names))
        {
            w.StartObject();
            Field(w, "name", name);
            w.Key("value");
            w.Int(value);
            w.Key("version");
            w.Int(0);
            w.EndObject();
        }
        w.EndArray();
        w.EndObject();
        outcome = Data(buffer.GetString());
    }
    else if (path == "/Client/GetRanking")
    {
        const int32_t count = Integer(json, "maxCount", 10);
        const int32_t start = Integer(json, "startPosition", 0);
        // Positions start at 0 and a page holds 1 to 100 rows. A missing or non-integer maxCount
        // becomes 10 and is accepted, while an explicit 0 or 101 is refused.
        outcome = count < 1 || count > 100 || start < 0 ? Error(kErrorInvalidInput, "Invalid input parameters")
                                                        : Data(RankingJson(m_Store.Ranking(Text(json, "statistic"), start, count)));
    }
    else if (path == "/Client/GetPlayerRanking")
    {
        const int32_t count = Integer(json, "maxCount", 10);
        std::string around = Text(json, "playerId");
        // Without a playerId the ranking is centred on the caller. The count has the same bounds
        // as in GetRanking.
        outcome = count < 1 || count > 100
                      ? Error(kErrorInvalidInput, "Invalid input parameters")
                      : Data(RankingJson(m_Store.RankingAround(Text(json, "statistic"), around.empty() ? playerId : around, count)));
    }
    else if (path == "/Client/SendAdvertisingId" || path == "/Client/ReportDevice")
        outcome = Data("{}");
    else if (path == "/Server/Lookup")
    {
        const std::optional<AccountRow> account = m_Store.AccountByName(Text(json, "text"));
        // Private fields are included because this path is reached only with the title's secret
        // key, not with a player's session.
        outcome = account ? Data("{\"account\":" + AccountJson(*account, true) + "}") : Error(kErrorAccountNotFound, "User not found");
    }
    // Results and errors of an operation both leave with HTTP 200; a client has to read the
    // envelope to learn whether the call worked.
    return answer(200, outcome);
}
}

#pragma once
// The request and result models the game and the client build or read, and
// those of the catalogue's other operations, which the catalogue table defines.
// Every model holds public fields only, set by nobody but the caller; the
// field names are the JSON keys.
#include <cstdint>

#include "Backend/Client/BackendCatalogueTable.h"
#include "Backend/Client/BackendJson.h"
#include "Platform/ScriptRuntime/Declare.h"
#include "Platform/ScriptRuntime/System/BaseTypes.h"

namespace Backend::Client
{
// A value that may be absent: written as JSON null when unset, and distinct
// from a present zero or false.
template<class T>
struct Nullable
{
    T value;
    bool hasValue;

    static Nullable Of(T v) { return Nullable{v, true}; }
    static sr::Class* CreateScriptClass()
    {
        sr::Class* klass = sr::DefineValueType<Nullable>(nullptr, "Backend.Client", "Nullable`1").Get();
        sr::Image* image = sr::GetOrCreateImage("Backend.Client.dll");
        klass->image = image;
        klass->isInflated = true;
        klass->genericArguments = {sr::TypeClassOf<T>()};
        klass->genericDefinition = sr::detail::GenericDefinition(image, "Backend.Client", "Nullable`1", 1, klass->parent);
        return klass;
    }
};

template<class T>
using List = System::Collections::Generic::List<T>;

struct BackendRequest : Object
{
};

// Base of the plain records nested in requests and results.
struct BackendRecord : Object
{
};

struct BackendResult : Object
{
    BackendRequest* request;
    Object* customData;
};

// Every response body: code 200 marks success, data holds the result.
struct ResponseEnvelope : Object
{
    int32_t Code;
    String* Status;
    Object* Data;
};

struct StatEntry : BackendRecord
{
    String* name;
    int32_t value;
    Nullable<int32_t> version;
};

struct StatsUpdateRequest : BackendRequest
{
    List<StatEntry*>* statistics;
};

struct StatsUpdateResult : BackendResult
{
};

// One player's word on a match it played: the opponent's account name, the
// realtime room it was played in, and the outcome in the reporter's view (0 won,
// 1 lost, 2 drawn), or a match it left unfinished. The service decides both
// ratings from the two players' reports.
struct MatchResultRequest : BackendRequest
{
    String* opponent;
    String* room;
    Nullable<int32_t> outcome;
    Nullable<bool> abandoned;
};

// Whether the match is settled (both reports agreed) or waits for the opponent's,
// and the reporter's rating before and now.
struct MatchResultResult : BackendResult
{
    bool settled;
    bool waiting;
    int32_t ratingBefore;
    int32_t rating;
};

// A single-use ticket for the realtime service's name server, which names the
// player by it (the backend's player id) whatever user id the client states.
struct RealtimeTicketRequest : BackendRequest
{
};

struct RealtimeTicketResult : BackendResult
{
    String* ticket;
};

// Ends the session the call is made with; `everywhere` ends all of the player's.
struct SignOutRequest : BackendRequest
{
    Nullable<bool> everywhere;
};

struct SignOutResult : BackendResult
{
};

struct StatsQueryRequest : BackendRequest
{
    List<String*>* names;
    List<String*>* versions;
};

struct StatsQueryResult : BackendResult
{
    List<StatEntry*>* statistics;
};

struct RankingEntry : BackendRecord
{
    String* playerId;
    String* displayName;
    Object* profile;
    int32_t position;
    int32_t value;
};

struct RankingRequest : BackendRequest
{
    Nullable<int32_t> maxCount;
    Object* profileConstraints;
    int32_t startPosition;
    String* statistic;
    Nullable<int32_t> version;
};

struct PlayerRankingRequest : BackendRequest
{
    Nullable<int32_t> maxCount;
    String* playerId;
    Object* profileConstraints;
    String* statistic;
    Nullable<int32_t> version;
};

struct RankingResult : BackendResult
{
    List<RankingEntry*>* entries;
    System::DateTime nextReset;
    Nullable<int32_t> version;
};

struct PlayerRankingResult : BackendResult
{
    List<RankingEntry*>* entries;
    System::DateTime nextReset;
    Nullable<int32_t> version;
};

// Sixteen switches of what a sign-in or account call answers with.
struct AccountRequestFlags : BackendRecord
{
    bool flag1, flag2, flag3, flag4, flag5, flag6, flag7, flag8;
    bool flag9, flag10, flag11, flag12, flag13, flag14, flag15, flag16;
};

struct StoredIdSignInRequest : BackendRequest
{
    Nullable<bool> createAccount;
    String* storedId;
    Object* customTags;
    AccountRequestFlags* infoFlags;
    String* deviceModel;
    String* osVersion;
    String* titleId;
};

struct PasswordSignInRequest : BackendRequest
{
    AccountRequestFlags* infoFlags;
    Object* customTags;
    String* password;
    String* titleId;
    String* username;
};

struct RegistrationRequest : BackendRequest
{
    String* displayName;
    String* email;
    Object* customTags;
    AccountRequestFlags* infoFlags;
    Nullable<bool> requireBoth;
    String* password;
    String* encryptedRequest;
    Nullable<bool> withEmail;
    String* titleId;
    String* username;
};

struct StoredIdLinkRequest : BackendRequest
{
    String* storedId;
    Nullable<bool> forceLink;
};

struct StoredIdLinkResult : BackendResult
{
};

struct AccountNameRecord : BackendRecord
{
    String* name;
};

struct AccountRecord : BackendRecord
{
    String* playerId;
    String* username;
    AccountNameRecord* titleInfo;
    AccountNameRecord* privateInfo;
};

struct AccountInfoRequest : BackendRequest
{
    String* playerId;
    AccountRequestFlags* infoFlags;
};

struct AccountInfoResult : BackendResult
{
    AccountRecord* account;
};

struct AccountInfoPayload : BackendRecord
{
    AccountRecord* account;
};

struct LookupRequest : BackendRequest
{
    String* text;
    String* email;
    String* playerId;
    String* titleName;
};

struct LookupResult : BackendResult
{
    AccountRecord* account;
};

struct AccessTokenRecord : BackendRecord
{
    String* entityId;
    System::DateTime expiry;
    String* token;
};

struct AttributionFlagsRecord : BackendRecord
{
    bool needsDeviceReport;
    bool needsAdvertisingId;
};

struct SignInResult : BackendResult
{
    AccessTokenRecord* accessToken;
    AccountInfoPayload* info;
    System::DateTime lastSignIn;
    bool newlyCreated;
    String* playerId;
    String* sessionKey;
    AttributionFlagsRecord* attribution;
};

struct RegistrationResult : BackendResult
{
    AccessTokenRecord* accessToken;
    String* playerId;
    String* sessionKey;
    AttributionFlagsRecord* attribution;
    String* username;
};

struct AdvertisingIdRequest : BackendRequest
{
    String* adId;
    String* altAdId;
};

struct AdvertisingIdResult : BackendResult
{
};

struct ResultLogEntry : BackendRecord
{
    String* payload;
    String* level;
    String* message;
};

// The server function's result: its free-form payload, and what reading it as
// a caller's type left in the log.
struct RunServerFunctionResult : BackendResult
{
    Object* payload;
    List<ResultLogEntry*>* logs;
};

// The table's models: the service's body under one free-form member; a
// sign-in request also carries the title id its operation fills.
#define SEDGE_BACKEND_TABLE_REQUEST(Name)                                                                                             \
    struct Name : BackendRequest                                                                                                      \
    {                                                                                                                                 \
        Object* payload;                                                                                                              \
    };
#define SEDGE_BACKEND_TABLE_SIGN_IN_REQUEST(Name)                                                                                     \
    struct Name : BackendRequest                                                                                                      \
    {                                                                                                                                 \
        Object* payload;                                                                                                              \
        String* titleId;                                                                                                              \
    };
#define SEDGE_BACKEND_TABLE_RESULT(Name)                                                                                              \
    struct Name : BackendResult                                                                                                       \
    {                                                                                                                                 \
        Object* payload;                                                                                                              \
    };
SEDGE_BACKEND_TABLE_REQUESTS(SEDGE_BACKEND_TABLE_REQUEST)
SEDGE_BACKEND_TABLE_SIGN_IN_REQUESTS(SEDGE_BACKEND_TABLE_SIGN_IN_REQUEST)
SEDGE_BACKEND_TABLE_RESULTS(SEDGE_BACKEND_TABLE_RESULT)
#undef SEDGE_BACKEND_TABLE_REQUEST
#undef SEDGE_BACKEND_TABLE_SIGN_IN_REQUEST
#undef SEDGE_BACKEND_TABLE_RESULT

void RegisterBackendModels(sr::Image* image);
}

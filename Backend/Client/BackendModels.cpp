/*
 * Registers the client's request, result and record classes with the script runtime, under the one
 * name "Backend.Client" in the image passed in. A single function runs from top to bottom without
 * branches: the three shared bases come first, then the classes built on them, and last the
 * entries of three macro lists. An entry ties a C++ type to its registered name and base class,
 * then chains a Field call for each member to be registered. No state is kept here; the results go
 * into the image.
 */
#include "Backend/Client/BackendModels.h"

namespace Backend::Client
{
// The compiler checks the types and member pointers but not the strings: pairing "rating" with
// &MatchResultResult::ratingBefore would still build and bind the wrong member. Renaming a C++
// member leaves its registered name unchanged until the string is edited too, and a member added
// to a struct stays unregistered until it gets its own Field call.
void RegisterBackendModels(sr::Image* image)
{
    // The request base registers no fields, so a request class has to list its whole set itself,
    // including ones that recur across requests such as titleId and infoFlags.
    sr::DefineClass<BackendRequest, Object>(image, "Backend.Client", "BackendRequest");
    // Classes on this base, such as StatEntry and RankingEntry, do not get the request and
    // customData members that results inherit.
    sr::DefineClass<BackendRecord, Object>(image, "Backend.Client", "BackendRecord");
    // Both fields are registered once, on the base. Derived results inherit the members in C++ and
    // list only what they add, so a new field wanted on every result belongs here.
    sr::DefineClass<BackendResult, Object>(image, "Backend.Client", "BackendResult")
        .Field("request", &BackendResult::request)
        .Field("customData", &BackendResult::customData);
    // Derives from Object and not from BackendResult, so it has neither request nor customData.
    // Its registered names start with a capital, as the C++ members do, unlike the other classes
    // here; changing the case of a string would change the registered name without a compile
    // error.
    sr::DefineClass<ResponseEnvelope, Object>(image, "Backend.Client", "ResponseEnvelope")
        .Field("Code", &ResponseEnvelope::Code)
        .Field("Status", &ResponseEnvelope::Status)
        .Field("Data", &ResponseEnvelope::Data);
    sr::DefineClass<StatEntry, BackendRecord>(image, "Backend.Client", "StatEntry")
        .Field("name", &StatEntry::name)
        .Field("value", &StatEntry::value)
        .Field("version", &StatEntry::version);
    sr::DefineClass<MatchResultRequest, BackendRequest>(image, "Backend.Client", "MatchResultRequest")
        .Field("opponent", &MatchResultRequest::opponent)
        .Field("room", &MatchResultRequest::room)
        .Field("outcome", &MatchResultRequest::outcome)
        .Field("abandoned", &MatchResultRequest::abandoned);
    // settled and waiting are registered as two separate fields, and nothing here ties one to the
    // other. The same holds for ratingBefore and rating, so code that fills this result has to set
    // them individually.
    sr::DefineClass<MatchResultResult, BackendResult>(image, "Backend.Client", "MatchResultResult")
        .Field("settled", &MatchResultResult::settled)
        .Field("waiting", &MatchResultResult::waiting)
        .Field("ratingBefore", &MatchResultResult::ratingBefore)
        .Field("rating", &MatchResultResult::rating);
    // No Field call follows, but the class is still defined, which gives the request its own
    // registered type beside RealtimeTicketResult.
    sr::DefineClass<RealtimeTicketRequest, BackendRequest>(image, "Backend.Client", "RealtimeTicketRequest");
    sr::DefineClass<RealtimeTicketResult, BackendResult>(image, "Backend.Client", "RealtimeTicketResult").Field("ticket", &RealtimeTicketResult::ticket);
    sr::DefineClass<SignOutRequest, BackendRequest>(image, "Backend.Client", "SignOutRequest").Field("everywhere", &SignOutRequest::everywhere);
    sr::DefineClass<SignOutResult, BackendResult>(image, "Backend.Client", "SignOutResult");
    sr::DefineClass<StatsUpdateRequest, BackendRequest>(image, "Backend.Client", "StatsUpdateRequest")
        .Field("statistics", &StatsUpdateRequest::statistics);
    // Adds no fields of its own, like SignOutResult above; what it registers beyond its name comes
    // from BackendResult.
    sr::DefineClass<StatsUpdateResult, BackendResult>(image, "Backend.Client", "StatsUpdateResult");
    sr::DefineClass<StatsQueryRequest, BackendRequest>(image, "Backend.Client", "StatsQueryRequest")
        .Field("names", &StatsQueryRequest::names)
        .Field("versions", &StatsQueryRequest::versions);
    sr::DefineClass<StatsQueryResult, BackendResult>(image, "Backend.Client", "StatsQueryResult")
        .Field("statistics", &StatsQueryResult::statistics);
    sr::DefineClass<RankingEntry, BackendRecord>(image, "Backend.Client", "RankingEntry")
        .Field("playerId", &RankingEntry::playerId)
        .Field("displayName", &RankingEntry::displayName)
        .Field("profile", &RankingEntry::profile)
        .Field("position", &RankingEntry::position)
        .Field("value", &RankingEntry::value);
    // Shares maxCount, profileConstraints, statistic and version with PlayerRankingRequest below.
    // The difference is the anchor: this one has startPosition, the other has playerId. A field
    // meant for both has to be added twice, since neither derives from the other.
    sr::DefineClass<RankingRequest, BackendRequest>(image, "Backend.Client", "RankingRequest")
        .Field("maxCount", &RankingRequest::maxCount)
        .Field("profileConstraints", &RankingRequest::profileConstraints)
        .Field("startPosition", &RankingRequest::startPosition)
        .Field("statistic", &RankingRequest::statistic)
        .Field("version", &RankingRequest::version);
    sr::DefineClass<PlayerRankingRequest, BackendRequest>(image, "Backend.Client", "PlayerRankingRequest")
        .Field("maxCount", &PlayerRankingRequest::maxCount)
        .Field("playerId", &PlayerRankingRequest::playerId)
        .Field("profileConstraints", &PlayerRankingRequest::profileConstraints)
        .Field("statistic", &PlayerRankingRequest::statistic)
        .Field("version", &PlayerRankingRequest::version);
    sr::DefineClass<RankingResult, BackendResult>(image, "Backend.Client", "RankingResult")
        .Field("entries", &RankingResult::entries)
        .Field("nextReset", &RankingResult::nextReset)
        .Field("version", &RankingResult::version);
    // Registers the same three fields as RankingResult but is a separate class on the same base,
    // so the two cannot stand in for each other and need matching edits.
    sr::DefineClass<PlayerRankingResult, BackendResult>(image, "Backend.Client", "PlayerRankingResult")
        .Field("entries", &PlayerRankingResult::entries)
        .Field("nextReset", &PlayerRankingResult::nextReset)
        .Field("version", &PlayerRankingResult::version);
    // The sixteen fields differ only in their number, so a slip between a string and its member
    // pointer is easy to make and builds without error. Keep the number equal on both sides of
    // each line.
    sr::DefineClass<AccountRequestFlags, BackendRecord>(image, "Backend.Client", "AccountRequestFlags")
        .Field("flag1", &AccountRequestFlags::flag1)
        .Field("flag2", &AccountRequestFlags::flag2)
        .Field("flag3", &AccountRequestFlags::flag3)
        .Field("flag4", &AccountRequestFlags::flag4)
        .Field("flag5", &AccountRequestFlags::flag5)
        .Field("flag6", &AccountRequestFlags::flag6)
        .Field("flag7", &AccountRequestFlags::flag7)
        .Field("flag8", &AccountRequestFlags::flag8)
        .Field("flag9", &AccountRequestFlags::flag9)
        .Field("flag10", &AccountRequestFlags::flag10)
        .Field("flag11", &AccountRequestFlags::flag11)
        .Field("flag12", &AccountRequestFlags::flag12)
        .Field("flag13", &AccountRequestFlags::flag13)
        .Field("flag14", &AccountRequestFlags::flag14)
        .Field("flag15", &AccountRequestFlags::flag15)
        .Field("flag16", &AccountRequestFlags::flag16);
    // infoFlags, customTags and titleId recur in the password sign-in and registration requests
    // below. They are registered separately in each class, so a renamed string has to be changed
    // in all three places to stay consistent.
    sr::DefineClass<StoredIdSignInRequest, BackendRequest>(image, "Backend.Client", "StoredIdSignInRequest")
        .Field("createAccount", &StoredIdSignInRequest::createAccount)
        .Field("storedId", &StoredIdSignInRequest::storedId)
        .Field("customTags", &StoredIdSignInRequest::customTags)
        .Field("infoFlags", &StoredIdSignInRequest::infoFlags)
        .Field("deviceModel", &StoredIdSignInRequest::deviceModel)
        .Field("osVersion", &StoredIdSignInRequest::osVersion)
        .Field("titleId", &StoredIdSignInRequest::titleId);
    sr::DefineClass<PasswordSignInRequest, BackendRequest>(image, "Backend.Client", "PasswordSignInRequest")
        .Field("infoFlags", &PasswordSignInRequest::infoFlags)
        .Field("customTags", &PasswordSignInRequest::customTags)
        .Field("password", &PasswordSignInRequest::password)
        .Field("titleId", &PasswordSignInRequest::titleId)
        .Field("username", &PasswordSignInRequest::username);
    // The names password and encryptedRequest are both in the member list that RedactSecrets masks
    // in JSON text, while email and username are not. A renamed secret field needs the same change
    // in that pattern, or its value is no longer masked by name.
    sr::DefineClass<RegistrationRequest, BackendRequest>(image, "Backend.Client", "RegistrationRequest")
        .Field("displayName", &RegistrationRequest::displayName)
        .Field("email", &RegistrationRequest::email)
        .Field("customTags", &RegistrationRequest::customTags)
        .Field("infoFlags", &RegistrationRequest::infoFlags)
        .Field("requireBoth", &RegistrationRequest::requireBoth)
        .Field("password", &RegistrationRequest::password)
        .Field("encryptedRequest", &RegistrationRequest::encryptedRequest)
        .Field("withEmail", &RegistrationRequest::withEmail)
        .Field("titleId", &RegistrationRequest::titleId)
        .Field("username", &RegistrationRequest::username);
    sr::DefineClass<StoredIdLinkRequest, BackendRequest>(image, "Backend.Client", "StoredIdLinkRequest")
        .Field("storedId", &StoredIdLinkRequest::storedId)
        .Field("forceLink", &StoredIdLinkRequest::forceLink);
    sr::DefineClass<StoredIdLinkResult, BackendResult>(image, "Backend.Client", "StoredIdLinkResult");
    sr::DefineClass<AccountNameRecord, BackendRecord>(image, "Backend.Client", "AccountNameRecord")
        .Field("name", &AccountNameRecord::name);
    sr::DefineClass<AccountRecord, BackendRecord>(image, "Backend.Client", "AccountRecord")
        .Field("playerId", &AccountRecord::playerId)
        .Field("username", &AccountRecord::username)
        .Field("titleInfo", &AccountRecord::titleInfo)
        .Field("privateInfo", &AccountRecord::privateInfo);
    sr::DefineClass<AccountInfoRequest, BackendRequest>(image, "Backend.Client", "AccountInfoRequest")
        .Field("playerId", &AccountInfoRequest::playerId)
        .Field("infoFlags", &AccountInfoRequest::infoFlags);
    sr::DefineClass<AccountInfoResult, BackendResult>(image, "Backend.Client", "AccountInfoResult")
        .Field("account", &AccountInfoResult::account);
    // Holds an account like AccountInfoResult, but as a record: it carries no request or
    // customData and so suits being nested inside another object.
    sr::DefineClass<AccountInfoPayload, BackendRecord>(image, "Backend.Client", "AccountInfoPayload")
        .Field("account", &AccountInfoPayload::account);
    sr::DefineClass<LookupRequest, BackendRequest>(image, "Backend.Client", "LookupRequest")
        .Field("text", &LookupRequest::text)
        .Field("email", &LookupRequest::email)
        .Field("playerId", &LookupRequest::playerId)
        .Field("titleName", &LookupRequest::titleName);
    sr::DefineClass<LookupResult, BackendResult>(image, "Backend.Client", "LookupResult")
        .Field("account", &LookupResult::account);
    // RedactSecrets masks a JSON string member called token, whatever its case; entityId and
    // expiry stay readable in log lines.
    sr::DefineClass<AccessTokenRecord, BackendRecord>(image, "Backend.Client", "AccessTokenRecord")
        .Field("entityId", &AccessTokenRecord::entityId)
        .Field("expiry", &AccessTokenRecord::expiry)
        .Field("token", &AccessTokenRecord::token);
    sr::DefineClass<AttributionFlagsRecord, BackendRecord>(image, "Backend.Client", "AttributionFlagsRecord")
        .Field("needsDeviceReport", &AttributionFlagsRecord::needsDeviceReport)
        .Field("needsAdvertisingId", &AttributionFlagsRecord::needsAdvertisingId);
    // Has accessToken, playerId, sessionKey and attribution in common with RegistrationResult.
    // Only this class has info, lastSignIn and newlyCreated, and only the other has username, so
    // code handling both can rely on just the four shared names.
    sr::DefineClass<SignInResult, BackendResult>(image, "Backend.Client", "SignInResult")
        .Field("accessToken", &SignInResult::accessToken)
        .Field("info", &SignInResult::info)
        .Field("lastSignIn", &SignInResult::lastSignIn)
        .Field("newlyCreated", &SignInResult::newlyCreated)
        .Field("playerId", &SignInResult::playerId)
        .Field("sessionKey", &SignInResult::sessionKey)
        .Field("attribution", &SignInResult::attribution);
    sr::DefineClass<RegistrationResult, BackendResult>(image, "Backend.Client", "RegistrationResult")
        .Field("accessToken", &RegistrationResult::accessToken)
        .Field("playerId", &RegistrationResult::playerId)
        .Field("sessionKey", &RegistrationResult::sessionKey)
        .Field("attribution", &RegistrationResult::attribution)
        .Field("username", &RegistrationResult::username);
    sr::DefineClass<AdvertisingIdRequest, BackendRequest>(image, "Backend.Client", "AdvertisingIdRequest")
        .Field("adId", &AdvertisingIdRequest::adId)
        .Field("altAdId", &AdvertisingIdRequest::altAdId);
    sr::DefineClass<AdvertisingIdResult, BackendResult>(image, "Backend.Client", "AdvertisingIdResult");
    sr::DefineClass<ResultLogEntry, BackendRecord>(image, "Backend.Client", "ResultLogEntry")
        .Field("payload", &ResultLogEntry::payload)
        .Field("level", &ResultLogEntry::level)
        .Field("message", &ResultLogEntry::message);
    // Beside the payload that the macro-defined results also have, this one registers logs, which
    // is why it is written out by hand: the result macro below adds a payload field and nothing
    // else.
    sr::DefineClass<RunServerFunctionResult, BackendResult>(image, "Backend.Client", "RunServerFunctionResult")
        .Field("payload", &RunServerFunctionResult::payload)
        .Field("logs", &RunServerFunctionResult::logs);
// Turns one list entry into a full registration. An entry Foo becomes DefineClass<Foo,
// BackendRequest> with the name "Foo" and the field "payload" bound to &Foo::payload. Because
// #Name makes the string from the type, the two cannot drift apart here. A listed type without a
// payload member does not compile.
#define SEDGE_BACKEND_TABLE_REQUEST(Name)                                                                                             \
    sr::DefineClass<Name, BackendRequest>(image, "Backend.Client", #Name).Field("payload", &Name::payload);
// Same as above with titleId added, so a type in this list needs both members. A type belongs in
// only one of the two request lists, or it would be defined twice.
#define SEDGE_BACKEND_TABLE_SIGN_IN_REQUEST(Name)                                                                                     \
    sr::DefineClass<Name, BackendRequest>(image, "Backend.Client", #Name).Field("payload", &Name::payload).Field("titleId", &Name::titleId);
#define SEDGE_BACKEND_TABLE_RESULT(Name)                                                                                              \
    sr::DefineClass<Name, BackendResult>(image, "Backend.Client", #Name).Field("payload", &Name::payload);
    // Each list macro receives the name of another macro and applies it to its entries. The
    // semicolon sits inside the per-entry macros, so none is needed after these lines. They come
    // after BackendRequest and BackendResult, the bases they name, and the helper macros are
    // undefined afterwards to keep them local to this function.
    SEDGE_BACKEND_TABLE_REQUESTS(SEDGE_BACKEND_TABLE_REQUEST)
    SEDGE_BACKEND_TABLE_SIGN_IN_REQUESTS(SEDGE_BACKEND_TABLE_SIGN_IN_REQUEST)
    SEDGE_BACKEND_TABLE_RESULTS(SEDGE_BACKEND_TABLE_RESULT)
#undef SEDGE_BACKEND_TABLE_REQUEST
#undef SEDGE_BACKEND_TABLE_SIGN_IN_REQUEST
#undef SEDGE_BACKEND_TABLE_RESULT
}
}

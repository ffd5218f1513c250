#pragma once
// The service's operations as static calls. One table per group names each
// operation's endpoint, request model and result model; the group fixes the
// credential and the check made before anything is sent:
// - key operations: the settings hold a secret key (not empty), else code 0;
// - session operations: a player is signed in, else code 2;
// - sign-in operations: the request's title id is filled from the settings when null.
#include "Backend/Client/BackendApi.h"

namespace Backend::Client
{
#define SEDGE_BACKEND_SIGN_IN_OPERATIONS(X)                                                                                             \
    X(SignInWithStoredId, "/Client/SignInWithStoredId", StoredIdSignInRequest, SignInResult)                                            \
    X(SignInWithPassword, "/Client/SignInWithPassword", PasswordSignInRequest, SignInResult)                                            \
    X(RegisterAccount, "/Client/RegisterAccount", RegistrationRequest, RegistrationResult)

#define SEDGE_BACKEND_SESSION_OPERATIONS(X)                                                                                             \
    X(LinkStoredId, "/Client/LinkStoredId", StoredIdLinkRequest, StoredIdLinkResult)                                                    \
    X(GetAccountInfo, "/Client/GetAccountInfo", AccountInfoRequest, AccountInfoResult)                                                  \
    X(UpdateStats, "/Client/UpdateStats", StatsUpdateRequest, StatsUpdateResult)                                                        \
    X(QueryStats, "/Client/QueryStats", StatsQueryRequest, StatsQueryResult)                                                            \
    X(GetRanking, "/Client/GetRanking", RankingRequest, RankingResult)                                                                  \
    X(GetPlayerRanking, "/Client/GetPlayerRanking", PlayerRankingRequest, PlayerRankingResult)                                          \
    X(SendAdvertisingId, "/Client/SendAdvertisingId", AdvertisingIdRequest, AdvertisingIdResult)

#define SEDGE_BACKEND_KEY_OPERATIONS(X) X(Lookup, "/Server/Lookup", LookupRequest, LookupResult)

using BackendHeaders = System::Collections::Generic::Dictionary<String*, String*>;

#define SEDGE_BACKEND_DECLARE_OPERATION(name, path, Request, Result)                                                                     \
    static void name(Request* request, System::Action<Result*>* onResult, System::Action<BackendError*>* onError, Object* userData,    \
                     BackendHeaders* headers);

struct BackendPlayerApi
{
    SEDGE_BACKEND_SIGN_IN_OPERATIONS(SEDGE_BACKEND_DECLARE_OPERATION)
    SEDGE_BACKEND_SESSION_OPERATIONS(SEDGE_BACKEND_DECLARE_OPERATION)

    // A transport is installed and its session key is neither null nor empty.
    static bool IsSignedIn();
    static void ClearCredentials();
};

struct BackendKeyApi
{
    SEDGE_BACKEND_KEY_OPERATIONS(SEDGE_BACKEND_DECLARE_OPERATION)
    static void ClearCredentials();
};

#undef SEDGE_BACKEND_DECLARE_OPERATION

// Each operation's endpoint and credential, for the event hub and the logs.
struct BackendOperationInfo
{
    const char* name;
    const char* path;
    BackendAuthType authType;
};
const BackendOperationInfo* BackendOperations(size_t& count);
}

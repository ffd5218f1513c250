#pragma once
// The service's operations as static calls, expanded from the catalogue table
// (Data/Backend/Catalogue.tsv): each names its endpoint, request model and
// result model; its group fixes the credential and the check made before
// anything is sent:
// - key operations: the settings hold a secret key (not empty), else code 0;
// - session operations: a player is signed in, else code 2;
// - sign-in operations: the request's title id is filled from the settings when null;
// - open operations: none.
#include "Backend/Client/BackendApi.h"
#include "Backend/Client/BackendCatalogueTable.h"
#include "Backend/Client/BackendReports.h"

namespace Backend::Client
{
using BackendHeaders = System::Collections::Generic::Dictionary<String*, String*>;

#define SEDGE_BACKEND_DECLARE_OPERATION(name, path, Request, Result, group)                                                           \
    static void name(Request* request, System::Action<Result*>* onResult, System::Action<BackendError*>* onError, Object* userData,   \
                     BackendHeaders* headers);

// Rewrites a server function's payload as a T before the caller sees the result.
template<class T>
struct TypedPayloadAdapter : Object
{
    System::Action<RunServerFunctionResult*>* onResult;

    void Apply(RunServerFunctionResult* result)
    {
        String* text = BackendJsonService::Serialize(result->payload);
        try
        {
            result->payload = BackendJsonService::Deserialize<T>(text);
        }
        catch (const sr::ScriptException&)
        {
            // Unreadable as T: the caller gets the text, and the log says why.
            result->payload = text;
            auto* entry = sr::New<ResultLogEntry>();
            entry->payload = text;
            entry->level = sr::Str("Error");
            entry->message = sr::Str(("The server function's payload is not a " + sr::ClassOf<T>()->name).c_str());
            if (result->logs == nullptr)
                result->logs = sr::New<List<ResultLogEntry*>>();
            result->logs->Add(entry);
        }
        if (onResult != nullptr)
            onResult->Invoke(result);
    }

    static sr::Class* CreateScriptClass()
    {
        return sr::DefineGenericInstance<TypedPayloadAdapter, Object>(sr::GetOrCreateImage(kBackendClientAssembly), "Backend.Client",
                                                                      "TypedPayloadAdapter`1", {sr::TypeClassOf<T>()})
            .Field("onResult", &TypedPayloadAdapter::onResult)
            .Get();
    }
};

struct BackendPlayerApi
{
    SEDGE_BACKEND_PLAYER_API(SEDGE_BACKEND_DECLARE_OPERATION)

    // RunServerFunction whose result's payload is read as a T first.
    template<class T>
    static void RunServerFunctionTyped(RunServerFunctionRequest* request, System::Action<RunServerFunctionResult*>* onResult,
                                       System::Action<BackendError*>* onError, Object* userData, BackendHeaders* headers)
    {
        auto* adapter = sr::New<TypedPayloadAdapter<T>>();
        adapter->onResult = onResult;
        RunServerFunction(request,
                          System::Action<RunServerFunctionResult*>::FromLambda(
                              [adapter](RunServerFunctionResult* result) { adapter->Apply(result); }, adapter),
                          onError, userData, headers);
    }

    // A transport is installed and its session key is neither null nor empty.
    static bool IsSignedIn();
    static void ClearCredentials();
};

struct BackendKeyApi
{
    SEDGE_BACKEND_KEY_API(SEDGE_BACKEND_DECLARE_OPERATION)
    static void ClearCredentials();
};

#undef SEDGE_BACKEND_DECLARE_OPERATION

// The names the request events give the two classes: the secret-key calls and
// the calls made with the player's token (its session).
using BackendSecretKeyApi = BackendKeyApi;
using BackendTokenApi = BackendPlayerApi;

enum class BackendOperationGroup : int32_t
{
    Key,
    Session,
    SignIn,
    Open
};

// Each operation's class, endpoint and group, in catalogue order (the key
// operations, then the player operations), for the event hub and the logs.
struct BackendOperationInfo
{
    const char* name;
    const char* path;
    BackendAuthType authType;
    BackendOperationGroup group;
    bool keyApi;
    int32_t position; // in its class, from 0
};
const BackendOperationInfo* BackendOperations(size_t& count);
}

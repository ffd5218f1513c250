/*
 * Declares the path of a matchmaking request. A public call such as CreateMatch or ListMatches
 * prepares a form, Send posts it and starts the coroutine that runs ProcessMatchResponse, and the
 * On methods take the typed response together with the caller's callback. The Response and Entry
 * types hold the data as the service sends it, while MatchConnectionInfo and MatchSummary are what
 * callbacks receive. Access tokens sit in a static registry keyed by network id, so every client
 * component in the process shares them.
 */
#pragma once
// "SedgeEngine.VNETModule.dll", the matchmaking client: a component that posts
// forms to a matchmaking service, reads its JSON answers and reports them to
// the caller's callback, the access tokens the service hands out, and this
// device's source id.
#include "Platform/ScriptRuntime/Iterator.h"
#include "Platform/ScriptRuntime/System/Collections/Generic/Dictionary.h"
#include "ScriptAPI/CoreModule/MonoBehaviour.h"
#include "ScriptAPI/SedgeWebRequestModule/SedgeWebRequest.h"
#include "ScriptAPI/VNETModule/TransportConfiguration.h"

namespace SedgeEngine::Networking::Match
{
using NetworkID = uint64_t;
using SourceID = uint64_t;
using NodeID = uint16_t;

enum class PeerPriority : int32_t
{
    Default = 0,
};

struct MatchAccessToken : System::Object
{
    // Counted in bytes, not in characters: 64 bytes make 22 Base64 groups of four, so a full token
    // is 88 characters of text.
    static constexpr int32_t kLength = 64;
    sr::Array<uint8_t>* array;

    MatchAccessToken();
    // Base64 text; text that is not Base64 gives the all-zero token.
    explicit MatchAccessToken(System::String* text);
    System::String* GetByteString();
    bool IsValid();
};

struct MatchTokenRegistry : System::Object
{
    // One table for the whole process. As a static pointer without an initializer it starts null,
    // so it must be created before its first use.
    static inline System::Collections::Generic::Dictionary<NetworkID, MatchAccessToken*>* s_Tokens;
    static void SetAccessToken(NetworkID netId, MatchAccessToken* accessToken);
    static MatchAccessToken* GetAccessToken(NetworkID netId);
    static SourceID GetSourceId();
};

// The answers, as the service writes them in JSON.
struct MatchmakerResponse : System::Object
{
    // Shared by all answers through the base type, which lets OnBasicResponse report any of them
    // without knowing the derived kind.
    bool Success;
    System::String* DetailText;
    void SetFailure(System::String* info);
};

struct BasicMatchmakerResponse : MatchmakerResponse
{
};

struct CreateMatchResponse : MatchmakerResponse
{
    System::String* Address;
    int32_t Port;
    int32_t Domain;
    NetworkID NetworkId;
    // Still text at this stage; MatchConnectionInfo carries the same thing as a MatchAccessToken
    // object.
    System::String* AccessToken;
    NodeID NodeId;
    bool ViaRelay;
};

// Adds no fields. Deriving from CreateMatchResponse lets a join answer go to the same
// MatchConnectionInfo constructor as a create answer.
struct JoinMatchResponse : CreateMatchResponse
{
};

struct DropNodeResponse : MatchmakerResponse
{
    NetworkID NetworkId;
};

struct MatchListEntryAddress : System::Object
{
    NodeID NodeId;
    System::String* PublicAddress;
    System::String* PrivateAddress;
    PeerPriority Priority;
};

// The service's side of one listed match. MatchSummary has the same fields and is built from it,
// so a field added here reaches callers only if it is added there too.
struct MatchListEntry : System::Object
{
    NetworkID NetworkId;
    System::String* Name;
    int32_t MeanSkillRating;
    int32_t MaxSize;
    int32_t CurrentSize;
    bool IsPrivate;
    NodeID HostNode;
    System::Collections::Generic::List<MatchListEntryAddress*>* NodeAddresses;
};

struct ListMatchesResponse : MatchmakerResponse
{
    System::Collections::Generic::List<MatchListEntry*>* Matches;
    ListMatchesResponse();
};

struct MatchConnectionInfo : System::Object
{
    System::String* Address;
    int32_t Port;
    int32_t Domain;
    NetworkID NetworkId;
    MatchAccessToken* AccessToken;
    NodeID NodeId;
    bool ViaRelay;

    // Takes the base type, so it serves both creating and joining.
    explicit MatchConnectionInfo(CreateMatchResponse* response);
};

struct MatchSummaryAddress : System::Object
{
    NodeID NodeId;
    System::String* PublicAddress;
    System::String* PrivateAddress;
    PeerPriority Priority;
};

struct MatchSummary : System::Object
{
    NetworkID NetworkId;
    NodeID HostNode;
    System::String* Name;
    int32_t MeanSkillRating;
    int32_t MaxSize;
    int32_t CurrentSize;
    bool IsPrivate;
    System::Collections::Generic::List<MatchSummaryAddress*>* NodeAddresses;

    explicit MatchSummary(MatchListEntry* entry);
};

using MatchmakerCallback = System::Action<bool, System::String*>;
// The success flag and the detail text come first in each callback; only the third argument
// differs between listing and connecting.
template<class T>
using MatchmakerDataCallback = System::Action<bool, System::String*, T>;
using MatchListCallback = MatchmakerDataCallback<System::Collections::Generic::List<MatchSummary*>*>;
using MatchInfoCallback = MatchmakerDataCallback<MatchConnectionInfo*>;

struct MatchmakerClient : SedgeEngine::MonoBehaviour
{
    System::String* m_BaseUri;

    MatchmakerClient();
    System::String* get_BaseUri() { return m_BaseUri; }
    void set_BaseUri(System::String* value) { m_BaseUri = value; }

    SedgeEngine::Coroutine* CreateMatch(System::String* matchName, uint32_t matchSize, bool matchAdvertise,
        System::String* matchPassword, System::String* publicClientAddress, System::String* privateClientAddress,
        int32_t eloScoreForMatch, int32_t requestDomain, MatchInfoCallback* callback);
    SedgeEngine::Coroutine* JoinMatch(NetworkID netId, System::String* matchPassword, System::String* publicClientAddress,
        System::String* privateClientAddress, int32_t eloScoreForClient, int32_t requestDomain, MatchInfoCallback* callback);
    SedgeEngine::Coroutine* DestroyMatch(NetworkID netId, int32_t requestDomain, MatchmakerCallback* callback);
    SedgeEngine::Coroutine* DropNode(NetworkID netId, NodeID dropNodeId, int32_t requestDomain, MatchmakerCallback* callback);
    SedgeEngine::Coroutine* ListMatches(int32_t startPageNumber, int32_t resultPageSize, System::String* matchNameFilter,
        bool filterOutPrivateMatchesFromResults, int32_t eloScoreTarget, int32_t requestDomain, MatchListCallback* callback);
    SedgeEngine::Coroutine* SetMatchListed(NetworkID networkId, bool isListed, int32_t requestDomain, MatchmakerCallback* callback);
    // Does nothing and ignores its argument, so calling it has no effect on later requests.
    void SetAppId(int32_t) {}

    // Virtual, unlike the other three handlers, so a derived client can replace how a create
    // answer is handled.
    virtual void OnCreateAnswered(CreateMatchResponse* response, MatchInfoCallback* userCallback);
    void OnJoinAnswered(JoinMatchResponse* response, MatchInfoCallback* userCallback);
    void OnBasicResponse(MatchmakerResponse* response, MatchmakerCallback* userCallback);
    void OnMatchesListed(ListMatchesResponse* response, MatchListCallback* userCallback);

private:
    // The form's common fields; null (logged) when the request is refused.
    SedgeEngine::WebForm* BeginForm(System::Object* callback, int32_t domain, System::String* accessToken);
    // The common fields, the token this device holds for the match and its id.
    SedgeEngine::WebForm* OwnerForm(System::Object* callback, int32_t domain, NetworkID netId);
    // The flag tells whether the form holds a match password; Send takes the same flag.
    SedgeEngine::Networking::SedgeWebRequest* Post(const char* path, SedgeEngine::WebForm* form, bool carriesPassword);
    // Posts the form and reads the answer in a coroutine of this component; null when refused.
    SedgeEngine::Coroutine* Send(const char* path, SedgeEngine::WebForm* form, bool carriesPassword, int32_t kind, System::Object* callback);
    // The callback arrives as a plain Object, its type erased. The kind number is what can tell
    // the response type and callback type apart, so the two must be passed as a matching pair.
    sr::Iterator ProcessMatchResponse(SedgeEngine::Networking::SedgeWebRequest* request, int32_t kind, System::Object* callback);
};

void RegisterNetworkMatch(sr::Image* image);
}

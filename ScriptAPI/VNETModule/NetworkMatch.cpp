/*
 * Talks to a matchmaking server: each operation posts a web form, and a coroutine turns the JSON
 * answer into a call of the user's callback. A public operation builds its form with BeginForm or
 * OwnerForm and hands it to Send, which posts it and starts ProcessMatchResponse. A successful
 * create or join stores the match's access token in the static MatchTokenRegistry, from which
 * destroying, dropping a node and changing the listing later take it, so those calls depend on an
 * earlier create or join in the same process. A request refused before sending returns null and
 * never reaches the callback.
 */
#include "ScriptAPI/VNETModule/NetworkMatch.h"

#include <string>

#include "ScriptAPI/CoreModule/Application.h"
#include "ScriptAPI/CoreModule/Debug.h"
#include "ScriptAPI/CoreModule/SystemInfo.h"
#include "ScriptAPI/JSONSerializeModule/JsonUtility.h"

namespace SedgeEngine::Networking::Match
{
namespace
{
using System::String;
namespace G = System::Collections::Generic;

// The starting value of m_BaseUri. Its https scheme lets a client left on the default pass the
// password check in Post.
constexpr char kDefaultBaseUri[] = "https://localhost:8445";
constexpr int32_t kProtocolVersion = 3;
// Compared with the integer value of the current platform in PlatformAllowsMatchmaking.
constexpr int32_t kPlatformWithoutMatchmaking = 17;

// Each path starts with a slash because Resolve appends it directly to the host part.
constexpr char kCreatePath[] = "/json/reply/CreateMatchRequest";
constexpr char kJoinPath[] = "/json/reply/JoinMatchRequest";
constexpr char kDestroyPath[] = "/json/reply/DestroyMatchRequest";
constexpr char kDropNodePath[] = "/json/reply/DropConnectionRequest";
constexpr char kListPath[] = "/json/reply/ListMatchRequest";
constexpr char kListedPath[] = "/json/reply/SetMatchListedRequest";

// Travels with the request into ProcessMatchResponse, where it picks both the response class and
// the handler. The two switches there have to agree, because the handler casts the response
// without a check. Destroying and listing share kBasic, as their answers need no extra fields.
enum Kind : int32_t
{
    kCreate,
    kJoin,
    kBasic,
    kDrop,
    kList,
};

// Callers cast to a 64-bit type to choose the overload. The sign matters: a score of -5 is widened
// to int64_t and gives "-5", while as uint64_t it would give 18446744073709551611. Network and
// node ids use the unsigned form.
String* Decimal(uint64_t value) { return sr::Str(std::to_string(value).c_str()); }
String* Decimal(int64_t value) { return sr::Str(std::to_string(value).c_str()); }
String* BooleanText(bool value) { return sr::Str(value ? "true" : "false"); }

// Replaces a null value before the call, so optional arguments such as a password or a name filter
// can be passed on unchecked and their field is still sent.
void AddText(SedgeEngine::WebForm* form, const char* name, String* value)
{
    form->AppendField(sr::Str(name), value != nullptr ? value : sr::Str(""));
}

// Logs the refusal itself, so callers just return null.
bool PlatformAllowsMatchmaking()
{
    if (int32_t(Application::get_platform()) != kPlatformWithoutMatchmaking)
        return true;
    Debug::LogError(sr::Str("Matchmaking is not supported on this platform"));
    return false;
}

// The base address's scheme and authority with the operation's own path.
std::string Resolve(const std::string& base, const char* path)
{
    const size_t scheme = base.find("://");
    const size_t authorityEnd = scheme == std::string::npos ? std::string::npos : base.find('/', scheme + 3);
    return (authorityEnd == std::string::npos ? base : base.substr(0, authorityEnd)) + path;
}
}

// Allocates the array at once, so GetByteString and IsValid can use it without a null test.
MatchAccessToken::MatchAccessToken()
{
    array = sr::Array<uint8_t>::New(kLength);
}

// Decodes base64 text. Null text and text that fails to decode both end in a fresh array of
// kLength bytes instead of an exception, so array is never left null. Successfully decoded bytes
// are kept at whatever length they have.
MatchAccessToken::MatchAccessToken(String* text)
{
    try
    {
        array = text != nullptr ? System::Convert::FromBase64String(text) : nullptr;
    }
    catch (const sr::ScriptException&)
    {
        array = nullptr;
    }
    if (array == nullptr)
        array = sr::Array<uint8_t>::New(kLength);
}

// The inverse of the decoding constructor; OwnerForm uses it to send a stored token.
String* MatchAccessToken::GetByteString() { return System::Convert::ToBase64String(array); }

// Stops at the first byte that is not zero. An array without elements also gives false.
bool MatchAccessToken::IsValid()
{
    for (int32_t i = 0; i < array->get_Length(); ++i)
        if ((*array)[i] != 0)
            return true;
    return false;
}

// The registry is static, so all clients in the process share it. The dictionary is created on the
// first store, which is why GetAccessToken has to allow for its absence.
void MatchTokenRegistry::SetAccessToken(NetworkID netId, MatchAccessToken* accessToken)
{
    if (s_Tokens == nullptr)
        s_Tokens = sr::New<G::Dictionary<NetworkID, MatchAccessToken*>>();
    // Add throws on a key already present, and Remove does nothing for a missing one, so the pair
    // replaces an older token for the same network.
    s_Tokens->Remove(netId);
    s_Tokens->Add(netId, accessToken);
}

// Returns a new token for an unknown network, so OwnerForm can call GetByteString on the result
// directly. That substitute is not stored: each miss creates another.
MatchAccessToken* MatchTokenRegistry::GetAccessToken(NetworkID netId)
{
    MatchAccessToken* token = nullptr;
    if (s_Tokens != nullptr && s_Tokens->TryGetValue(netId, token))
        return token;
    return sr::New<MatchAccessToken>();
}

// The 32-bit hash of the device identifier is widened with its sign, so a hash of -1 becomes
// source id -1. A null identifier gives 0.
SourceID MatchTokenRegistry::GetSourceId()
{
    String* device = SedgeEngine::SystemInfo::get_deviceUniqueIdentifier();
    const int32_t hash = device != nullptr ? device->GetHashCode() : 0;
    return SourceID(int64_t(hash));
}

// Appends to the existing detail text and does not replace it: "a" followed by a failure "b"
// leaves "ab". This keeps a message that the server had already put into the response. Null info
// adds nothing but still marks the failure.
void MatchmakerResponse::SetFailure(String* info)
{
    Success = false;
    const std::string before = DetailText != nullptr ? sr::ToUtf8(DetailText) : std::string();
    DetailText = sr::Str((before + (info != nullptr ? sr::ToUtf8(info) : std::string())).c_str());
}

// Creates the list up front, so a response that was never filled from JSON still has one to walk.
ListMatchesResponse::ListMatchesResponse() { Matches = sr::New<G::List<MatchListEntry*>>(); }

// Copies the answer into the object handed to the user. The token text is decoded here; as the
// token's constructor absorbs bad text, a failed response can be converted as well.
MatchConnectionInfo::MatchConnectionInfo(CreateMatchResponse* response)
{
    Address = response->Address;
    Port = response->Port;
    Domain = response->Domain;
    NetworkId = response->NetworkId;
    AccessToken = sr::New<MatchAccessToken>(response->AccessToken);
    NodeId = response->NodeId;
    ViaRelay = response->ViaRelay;
}

// Copies the list entry into a type of its own, including a new object for each address, so
// callers do not hold on to the parsed response objects.
MatchSummary::MatchSummary(MatchListEntry* entry)
{
    NetworkId = entry->NetworkId;
    HostNode = entry->HostNode;
    Name = entry->Name;
    MeanSkillRating = entry->MeanSkillRating;
    MaxSize = entry->MaxSize;
    CurrentSize = entry->CurrentSize;
    IsPrivate = entry->IsPrivate;
    NodeAddresses = sr::New<G::List<MatchSummaryAddress*>>();
    // The null test is in the loop condition because JSON may leave the list unset; the summary
    // then has an empty list and not null.
    for (int32_t i = 0; entry->NodeAddresses != nullptr && i < entry->NodeAddresses->get_Count(); ++i)
    {
        MatchListEntryAddress* from = entry->NodeAddresses->get_Item(i);
        auto* copy = sr::New<MatchSummaryAddress>();
        copy->NodeId = from->NodeId;
        copy->PublicAddress = from->PublicAddress;
        copy->PrivateAddress = from->PrivateAddress;
        copy->Priority = from->Priority;
        NodeAddresses->Add(copy);
    }
}

MatchmakerClient::MatchmakerClient() { m_BaseUri = sr::Str(kDefaultBaseUri); }

// Starts the form with the fields shared by all operations. Returns null when there is no
// callback, and each caller has to check for that before adding fields of its own.
SedgeEngine::WebForm* MatchmakerClient::BeginForm(System::Object* callback, int32_t domain, String* accessToken)
{
    if (callback == nullptr)
    {
        Debug::Log(sr::Str("callback supplied is null, aborting request."));
        return nullptr;
    }
    auto* form = sr::New<SedgeEngine::WebForm>();
    form->AppendField(sr::Str("version"), kProtocolVersion);
    AddText(form, "projectId", Application::get_cloudProjectId());
    AddText(form, "sourceId", Decimal(MatchTokenRegistry::GetSourceId()));
    // Creating, joining and listing pass null, as they hold no token yet, and send the integer 0
    // in this field. OwnerForm passes the base64 text.
    if (accessToken != nullptr)
        AddText(form, "accessTokenString", accessToken);
    else
        form->AppendField(sr::Str("accessTokenString"), 0);
    form->AppendField(sr::Str("domain"), domain);
    return form;
}

// Used by the operations that act on an existing match. The token is looked up before BeginForm
// tests the callback, which works because the lookup returns a token object for unknown networks
// too.
SedgeEngine::WebForm* MatchmakerClient::OwnerForm(System::Object* callback, int32_t domain, NetworkID netId)
{
    SedgeEngine::WebForm* form = BeginForm(callback, domain, MatchTokenRegistry::GetAccessToken(netId)->GetByteString());
    if (form != nullptr)
        AddText(form, "networkID", Decimal(uint64_t(netId)));
    return form;
}

// Works out the final address and creates the request without sending it; ProcessMatchResponse
// sends it. Returns null if a password would go to an address that is not https.
SedgeEngine::Networking::SedgeWebRequest* MatchmakerClient::Post(const char* path, SedgeEngine::WebForm* form, bool carriesPassword)
{
    const std::string uri = Resolve(m_BaseUri != nullptr ? sr::ToUtf8(m_BaseUri) : std::string(), path);
    // A match password never travels in the clear.
    if (carriesPassword && uri.rfind("https://", 0) != 0)
    {
        Debug::LogError(sr::Str(("Matchmaker: a match password is sent over https only, not to " + uri).c_str()));
        return nullptr;
    }
    // Logs the address alone; the form, which may hold a password or token, is left out.
    Debug::Log(sr::Str(("MatchMakingClient request: " + uri).c_str()));
    return SedgeEngine::Networking::SedgeWebRequest::Post(sr::Str(uri.c_str()), form);
}

// Joins posting and waiting. When Post refuses, no coroutine starts and the callback is not
// invoked, so a null return is the caller's sign that no answer will come.
SedgeEngine::Coroutine* MatchmakerClient::Send(const char* path, SedgeEngine::WebForm* form, bool carriesPassword, int32_t kind,
    System::Object* callback)
{
    auto* request = Post(path, form, carriesPassword);
    if (request == nullptr)
        return nullptr;
    return StartCoroutine(static_cast<System::Collections::IEnumerator*>(ProcessMatchResponse(request, kind, callback)));
}

// The platform is checked before the form is built, so on an unsupported platform only that
// message is logged, even if the callback is null as well.
SedgeEngine::Coroutine* MatchmakerClient::CreateMatch(String* matchName, uint32_t matchSize, bool matchAdvertise,
    String* matchPassword, String* publicClientAddress, String* privateClientAddress, int32_t eloScoreForMatch,
    int32_t requestDomain, MatchInfoCallback* callback)
{
    SedgeEngine::WebForm* form = PlatformAllowsMatchmaking() ? BeginForm(callback, requestDomain, nullptr) : nullptr;
    if (form == nullptr)
        return nullptr;
    AddText(form, "name", matchName);
    AddText(form, "size", Decimal(uint64_t(matchSize)));
    AddText(form, "advertise", BooleanText(matchAdvertise));
    AddText(form, "password", matchPassword);
    AddText(form, "publicAddress", publicClientAddress);
    AddText(form, "privateAddress", privateClientAddress);
    AddText(form, "eloScore", Decimal(int64_t(eloScoreForMatch)));
    // Only a non-empty password turns on the https rule. The field itself is sent either way, so a
    // match without a password can still be created over a plain http base address.
    return Send(kCreatePath, form, matchPassword != nullptr && matchPassword->get_Length() > 0, kCreate, callback);
}

// Sends no stored token; the server's answer supplies the one that OnJoinAnswered registers for
// this network.
SedgeEngine::Coroutine* MatchmakerClient::JoinMatch(NetworkID netId, String* matchPassword, String* publicClientAddress,
    String* privateClientAddress, int32_t eloScoreForClient, int32_t requestDomain, MatchInfoCallback* callback)
{
    SedgeEngine::WebForm* form = BeginForm(callback, requestDomain, nullptr);
    if (form == nullptr)
        return nullptr;
    AddText(form, "networkID", Decimal(uint64_t(netId)));
    AddText(form, "password", matchPassword);
    AddText(form, "publicAddress", publicClientAddress);
    AddText(form, "privateAddress", privateClientAddress);
    AddText(form, "eloScore", Decimal(int64_t(eloScoreForClient)));
    return Send(kJoinPath, form, matchPassword != nullptr && matchPassword->get_Length() > 0, kJoin, callback);
}

// Needs nothing beyond the owner's fields: the network id and its token are already in the form.
SedgeEngine::Coroutine* MatchmakerClient::DestroyMatch(NetworkID netId, int32_t requestDomain, MatchmakerCallback* callback)
{
    SedgeEngine::WebForm* form = OwnerForm(callback, requestDomain, netId);
    if (form == nullptr)
        return nullptr;
    return Send(kDestroyPath, form, false, kBasic, callback);
}

// The form carries two ids: OwnerForm adds the network, and the node to be dropped is added here.
SedgeEngine::Coroutine* MatchmakerClient::DropNode(NetworkID netId, NodeID dropNodeId, int32_t requestDomain,
    MatchmakerCallback* callback)
{
    SedgeEngine::WebForm* form = OwnerForm(callback, requestDomain, netId);
    if (form == nullptr)
        return nullptr;
    AddText(form, "nodeID", Decimal(uint64_t(dropNodeId)));
    return Send(kDropNodePath, form, false, kDrop, callback);
}

// Page size and number go in as integers through AppendField, while the score goes through Decimal
// to keep its sign as text.
SedgeEngine::Coroutine* MatchmakerClient::ListMatches(int32_t startPageNumber, int32_t resultPageSize, String* matchNameFilter,
    bool filterOutPrivateMatchesFromResults, int32_t eloScoreTarget, int32_t requestDomain, MatchListCallback* callback)
{
    SedgeEngine::WebForm* form = PlatformAllowsMatchmaking() ? BeginForm(callback, requestDomain, nullptr) : nullptr;
    if (form == nullptr)
        return nullptr;
    form->AppendField(sr::Str("pageSize"), resultPageSize);
    form->AppendField(sr::Str("pageNum"), startPageNumber);
    AddText(form, "nameFilter", matchNameFilter);
    AddText(form, "filterOutPrivateMatches", BooleanText(filterOutPrivateMatchesFromResults));
    AddText(form, "eloScore", Decimal(int64_t(eloScoreTarget)));
    return Send(kListPath, form, false, kList, callback);
}

// Shares the basic response kind with DestroyMatch, so the callback gets success and detail text
// only.
SedgeEngine::Coroutine* MatchmakerClient::SetMatchListed(NetworkID networkId, bool isListed, int32_t requestDomain,
    MatchmakerCallback* callback)
{
    SedgeEngine::WebForm* form = OwnerForm(callback, requestDomain, networkId);
    if (form == nullptr)
        return nullptr;
    AddText(form, "isListed", BooleanText(isListed));
    return Send(kListedPath, form, false, kBasic, callback);
}

// The callback travels as a plain object because its delegate type depends on the kind; the second
// switch casts it back. Each kind must therefore be sent with the callback type that its handler
// expects.
SR_ITERATOR_METHOD sr::Iterator MatchmakerClient::ProcessMatchResponse(SedgeEngine::Networking::SedgeWebRequest* request,
    int32_t kind, System::Object* callback)
{
    // The coroutine pauses here until the request is finished; the error state and the downloaded
    // text mean nothing before that.
    co_yield request->Send();
    // The concrete class is chosen before parsing, since the parser fills an existing object.
    // Creating it ahead of the error test also gives the failure paths an object to report
    // through.
    MatchmakerResponse* response = nullptr;
    switch (kind)
    {
    case kCreate: response = sr::New<CreateMatchResponse>(); break;
    case kJoin: response = sr::New<JoinMatchResponse>(); break;
    case kDrop: response = sr::New<DropNodeResponse>(); break;
    case kList: response = sr::New<ListMatchesResponse>(); break;
    default: response = sr::New<BasicMatchmakerResponse>(); break;
    }
    if (!request->get_isNetworkError() && !request->get_isHttpError())
    {
        try
        {
            // Success is one of the fields filled in from the body, so a request that went well
            // over HTTP can still report a refusal by the server.
            SedgeEngine::JsonUtility::FromJsonOverwrite(request->get_downloadHandler()->get_text(), response);
        }
        catch (const sr::ScriptException& e)
        {
            // An ArgumentException is turned into a failed response for the callback. Other script
            // exceptions are not treated as bad input and are passed on.
            if (!e.Is<System::ArgumentException>())
                throw;
            System::Exception* exception = e.As<System::Exception>();
            // SetFailure overrides a Success value that parsing may have written before it
            // stopped.
            response->SetFailure(sr::Str(("JsonUtility.FromJsonOverwrite failed: " + sr::ToUtf8(exception->ToString())).c_str()));
        }
    }
    else
    {
        // Error and body may each be null and are tested before conversion. An error "x" with the
        // body "y" reads "Request error:[x] Raw response:[y]".
        String* error = request->get_error();
        String* body = request->get_downloadHandler()->get_text();
        response->SetFailure(sr::Str(("Request error:[" + (error != nullptr ? sr::ToUtf8(error) : std::string()) + "] Raw response:[" +
            (body != nullptr ? sr::ToUtf8(body) : std::string()) + "]").c_str()));
    }
    // Comes after the last read of the request's text and error, and before the callback, so the
    // request is already released if the user's code throws.
    request->Dispose();
    // kBasic and kDrop both go to the default branch, whose handler needs only the base class. The
    // static casts are correct because the first switch created the matching class for each kind.
    switch (kind)
    {
    case kCreate: OnCreateAnswered(static_cast<CreateMatchResponse*>(response), static_cast<MatchInfoCallback*>(callback)); break;
    case kJoin: OnJoinAnswered(static_cast<JoinMatchResponse*>(response), static_cast<MatchInfoCallback*>(callback)); break;
    case kList: OnMatchesListed(static_cast<ListMatchesResponse*>(response), static_cast<MatchListCallback*>(callback)); break;
    default: OnBasicResponse(response, static_cast<MatchmakerCallback*>(callback)); break;
    }
}

// The token is registered before the callback runs, so the callback can at once destroy the new
// match or change its listing. A failed answer leaves the registry as it was. The registry and the
// connection info each get a token object of their own, decoded from the same text.
void MatchmakerClient::OnCreateAnswered(CreateMatchResponse* response, MatchInfoCallback* userCallback)
{
    if (response->Success)
        MatchTokenRegistry::SetAccessToken(response->NetworkId, sr::New<MatchAccessToken>(response->AccessToken));
    // The connection info is built on failure too, so the user's code has to look at the success
    // flag before using its fields.
    userCallback->Invoke(response->Success, response->DetailText, sr::New<MatchConnectionInfo>(response));
}

// Does the same for a joined match. JoinMatchResponse derives from CreateMatchResponse, so the
// same connection info constructor accepts it.
void MatchmakerClient::OnJoinAnswered(JoinMatchResponse* response, MatchInfoCallback* userCallback)
{
    if (response->Success)
        MatchTokenRegistry::SetAccessToken(response->NetworkId, sr::New<MatchAccessToken>(response->AccessToken));
    userCallback->Invoke(response->Success, response->DetailText, sr::New<MatchConnectionInfo>(response));
}

// Passes on only the base fields, so the network id in a drop answer does not reach the callback.
void MatchmakerClient::OnBasicResponse(MatchmakerResponse* response, MatchmakerCallback* userCallback)
{
    userCallback->Invoke(response->Success, response->DetailText);
}

// Converts each entry to a MatchSummary. The callback gets a list object in all cases; when the
// request failed before any parsing, that list is empty.
void MatchmakerClient::OnMatchesListed(ListMatchesResponse* response, MatchListCallback* userCallback)
{
    auto* list = sr::New<G::List<MatchSummary*>>();
    for (int32_t i = 0; response->Matches != nullptr && i < response->Matches->get_Count(); ++i)
        list->Add(sr::New<MatchSummary>(response->Matches->get_Item(i)));
    userCallback->Invoke(response->Success, response->DetailText, list);
}

// Describes the token, response, result and client types to the script runtime. Base response
// classes are defined ahead of the classes derived from them.
void RegisterNetworkMatch(sr::Image* image)
{
    const char* ns = "SedgeEngine.Networking.Match";
    sr::DefineEnum<PeerPriority>(image, ns, "PeerPriority").EnumValue("Default", PeerPriority::Default);
    sr::DefineClass<MatchAccessToken, System::Object>(image, ns, "MatchAccessToken")
        .Field("array", &MatchAccessToken::array)
        .Method<&MatchAccessToken::GetByteString>("GetByteString")
        .Method<&MatchAccessToken::IsValid>("IsValid");
    sr::DefineClass<MatchTokenRegistry, System::Object>(image, ns, "MatchTokenRegistry")
        .Method<&MatchTokenRegistry::SetAccessToken>("SetAccessToken", {"netId", "accessToken"})
        .Method<&MatchTokenRegistry::GetAccessToken>("GetAccessToken", {"netId"})
        .Method<&MatchTokenRegistry::GetSourceId>("GetSourceId");
    using R = MatchmakerResponse;
    // The classes that make up a JSON answer carry the serializable flag. Success and DetailText
    // are registered once here, and derived responses add only their own fields.
    sr::DefineClass<R, System::Object>(image, ns, "MatchmakerResponse")
        .Flags(sr::kClassSerializable)
        .Field("Success", &R::Success)
        .Field("DetailText", &R::DetailText)
        .Method<&R::SetFailure>("SetFailure", {"info"});
    sr::DefineClass<BasicMatchmakerResponse, R>(image, ns, "BasicMatchmakerResponse").Flags(sr::kClassSerializable);
    using C = CreateMatchResponse;
    sr::DefineClass<C, R>(image, ns, "CreateMatchResponse")
        .Flags(sr::kClassSerializable)
        .Field("Address", &C::Address)
        .Field("Port", &C::Port)
        .Field("Domain", &C::Domain)
        .Field("NetworkId", &C::NetworkId)
        .Field("AccessToken", &C::AccessToken)
        .Field("NodeId", &C::NodeId)
        .Field("ViaRelay", &C::ViaRelay);
    // Adds no fields: a join answer has the same shape as a create answer but keeps its own type
    // for the handler.
    sr::DefineClass<JoinMatchResponse, C>(image, ns, "JoinMatchResponse").Flags(sr::kClassSerializable);
    sr::DefineClass<DropNodeResponse, R>(image, ns, "DropNodeResponse")
        .Flags(sr::kClassSerializable)
        .Field("NetworkId", &DropNodeResponse::NetworkId);
    using A = MatchListEntryAddress;
    // One of the two element types nested in a list answer; it is flagged like the responses
    // because it is parsed along with them.
    sr::DefineClass<A, System::Object>(image, ns, "MatchListEntryAddress")
        .Flags(sr::kClassSerializable)
        .Field("NodeId", &A::NodeId)
        .Field("PublicAddress", &A::PublicAddress)
        .Field("PrivateAddress", &A::PrivateAddress)
        .Field("Priority", &A::Priority);
    using E = MatchListEntry;
    sr::DefineClass<E, System::Object>(image, ns, "MatchListEntry")
        .Flags(sr::kClassSerializable)
        .Field("NetworkId", &E::NetworkId)
        .Field("Name", &E::Name)
        .Field("MeanSkillRating", &E::MeanSkillRating)
        .Field("MaxSize", &E::MaxSize)
        .Field("CurrentSize", &E::CurrentSize)
        .Field("IsPrivate", &E::IsPrivate)
        .Field("HostNode", &E::HostNode)
        .Field("NodeAddresses", &E::NodeAddresses);
    sr::DefineClass<ListMatchesResponse, R>(image, ns, "ListMatchesResponse")
        .Flags(sr::kClassSerializable)
        .Field("Matches", &ListMatchesResponse::Matches);
    using I = MatchConnectionInfo;
    // Built in code from a response and not parsed from JSON, so it has no serializable flag; the
    // same goes for the two summary types below.
    sr::DefineClass<I, System::Object>(image, ns, "MatchConnectionInfo")
        .Field("Address", &I::Address)
        .Field("Port", &I::Port)
        .Field("Domain", &I::Domain)
        .Field("NetworkId", &I::NetworkId)
        .Field("AccessToken", &I::AccessToken)
        .Field("NodeId", &I::NodeId)
        .Field("ViaRelay", &I::ViaRelay);
    sr::DefineClass<MatchSummaryAddress, System::Object>(image, ns, "MatchSummaryAddress")
        .Field("NodeId", &MatchSummaryAddress::NodeId)
        .Field("PublicAddress", &MatchSummaryAddress::PublicAddress)
        .Field("PrivateAddress", &MatchSummaryAddress::PrivateAddress)
        .Field("Priority", &MatchSummaryAddress::Priority);
    using S = MatchSummary;
    sr::DefineClass<S, System::Object>(image, ns, "MatchSummary")
        .Field("NetworkId", &S::NetworkId)
        .Field("HostNode", &S::HostNode)
        .Field("Name", &S::Name)
        .Field("MeanSkillRating", &S::MeanSkillRating)
        .Field("MaxSize", &S::MaxSize)
        .Field("CurrentSize", &S::CurrentSize)
        .Field("IsPrivate", &S::IsPrivate)
        .Field("NodeAddresses", &S::NodeAddresses);
    using M = MatchmakerClient;
    // Parameter names are listed in the order of the C++ parameters and have to be kept in step
    // with them. OnCreateAnswered is registered as virtual; the other answer handlers have no
    // entry and are called from ProcessMatchResponse.
    sr::DefineClass<M, SedgeEngine::MonoBehaviour>(image, ns, "MatchmakerClient")
        .Field("m_BaseUri", &M::m_BaseUri, sr::kFieldPrivate)
        .Method<&M::get_BaseUri>("get_BaseUri")
        .Method<&M::set_BaseUri>("set_BaseUri", {"value"})
        .Method<&M::CreateMatch>("CreateMatch", {"matchName", "matchSize", "matchAdvertise", "matchPassword", "publicClientAddress",
            "privateClientAddress", "eloScoreForMatch", "requestDomain", "callback"})
        .Method<&M::JoinMatch>("JoinMatch", {"netId", "matchPassword", "publicClientAddress", "privateClientAddress", "eloScoreForClient",
            "requestDomain", "callback"})
        .Method<&M::DestroyMatch>("DestroyMatch", {"netId", "requestDomain", "callback"})
        .Method<&M::DropNode>("DropNode", {"netId", "dropNodeId", "requestDomain", "callback"})
        .Method<&M::ListMatches>("ListMatches", {"startPageNumber", "resultPageSize", "matchNameFilter", "filterOutPrivateMatchesFromResults",
            "eloScoreTarget", "requestDomain", "callback"})
        .Method<&M::SetMatchListed>("SetMatchListed", {"networkId", "isListed", "requestDomain", "callback"})
        .VirtualMethod<&M::OnCreateAnswered>("OnCreateAnswered", {"response", "userCallback"})
        .Method<&M::SetAppId>("SetAppId", {"appId"});
}
}

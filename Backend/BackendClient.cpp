/*
 * Turns each client call into immediate work on a LocalAccountStore plus a callback that runs
 * later. An entry point checks its request and, where needed, the session, asks the store before
 * it returns, and hands the outcome to Succeed or Fail, which queue a closure in s_Pending.
 * DeliverAnswers empties that queue, driven by the runner component's Update or by hand when
 * deliverByHand is set. Logins and registration share the session held in s_PlayerId and
 * s_SessionTicket; the calls for links, profiles, statistics and leaderboards need it and raise at
 * once without it. None of this state is locked, so calls and delivery belong on one thread.
 */
#include "Backend/BackendClient.h"

#include <sodium.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/Resources.h"

namespace Backend
{
namespace
{
namespace S = SedgeEngine;
using System::Collections::Generic::List;

constexpr char kStoreFile[] = "backend-accounts";
constexpr char kNotSignedIn[] = "Must be logged in to call this method";

// Closures waiting for DeliverAnswers, in the order the calls were made. It stays null until the
// first Enqueue, so readers have to test for that.
List<System::Action<>*>* s_Pending = nullptr;
S::GameObject* s_RunnerObject = nullptr;
// The session. StartSession sets both pointers and ForgetSession clears both; IsClientLoggedIn
// looks at the ticket alone, so they must change together.
System::String* s_PlayerId = nullptr;
System::String* s_SessionTicket = nullptr;
// Owned here and created on first use by Store(), or replaced by UseStore.
std::unique_ptr<LocalAccountStore> s_Store;

// Maps a null string to an empty one, so the store gets a std::string in either case and cannot
// tell a null field from an empty one.
std::string Text(System::String* s)
{
    return s != nullptr ? sr::ToUtf8(s) : std::string();
}

// Picks the folder by priority: SEDGE_PERSISTENT_DATA as it stands, then XDG_DATA_HOME, then HOME,
// the last two with a "sedge" subfolder. With only HOME=/home/u set, the result is
// /home/u/.local/share/sedge/backend-accounts.
std::string DefaultStorePath()
{
    // An unset variable and one set to nothing both come back empty, so either falls through to
    // the next choice. The copy into std::string also avoids keeping getenv's pointer.
    auto env = [](const char* name) -> std::string {
        const char* v = std::getenv(name);
        return v != nullptr ? std::string(v) : std::string();
    };
    std::string folder = env("SEDGE_PERSISTENT_DATA");
    if (folder.empty())
    {
        std::string data = env("XDG_DATA_HOME");
        if (data.empty() && !env("HOME").empty())
            data = env("HOME") + "/.local/share";
        // Without this return the path would start at "/sedge" in the file system root. An empty
        // result tells the caller that no folder could be found.
        if (data.empty())
            return std::string();
        folder = data + "/sedge";
    }
    return folder + "/" + kStoreFile;
}

// Makes sure something will call DeliverAnswers. With deliverByHand set no object is created, and
// whoever set it has to deliver the answers.
void EnsureRunner()
{
    // The object is tested through the engine's own conversion to bool and not against nullptr.
    // When that test fails, a new runner replaces the old one.
    if (BackendClient::deliverByHand || S::Object::op_Implicit(s_RunnerObject))
        return;
    s_RunnerObject = sr::New<S::GameObject>(sr::Str("~BackendClient"));
    s_RunnerObject->AddComponent(S::Typed::TypeOf<BackendClientRunner>());
    // Answers can still be queued when a scene changes, and they need a living runner to hand them
    // out.
    S::Object::DontDestroyOnLoad(s_RunnerObject);
}

// The one way into the queue, used by both Succeed and Fail. Checking the runner on each call
// means that a lost runner is replaced at the next request.
void Enqueue(System::Action<>* answer)
{
    if (s_Pending == nullptr)
        s_Pending = sr::New<List<System::Action<>*>>();
    s_Pending->Add(answer);
    EnsureRunner();
}

BackendError* MakeError(int32_t code, const std::string& message, System::Object* customData)
{
    auto* e = sr::New<BackendError>();
    e->error = code;
    // Two statuses are enough here: 500 when the store itself is unavailable, 400 for every other
    // code, which puts the cause in the request.
    e->httpCode = code == kErrorStoreUnavailable ? 500 : 400;
    e->errorMessage = sr::Str(message.c_str());
    e->errorDetails = nullptr;
    e->customData = customData;
    return e;
}

// Builds the error now and invokes the callback later, so the error describes the moment of the
// call. A null callback is allowed: the closure is still queued and does nothing when its turn
// comes.
void Fail(BackendClient::Failure* failure, int32_t code, const std::string& message, System::Object* customData)
{
    BackendError* e = MakeError(code, message, customData);
    Enqueue(System::Action<>::FromLambda([failure, e] {
        if (failure != nullptr)
            failure->Invoke(e);
    }));
}

// The counterpart of Fail for results. The closure holds the result pointer, not a copy, so
// changes made to the object before delivery would be seen by the callback.
template<class R>
void Succeed(BackendClient::Success<R>* success, R* result)
{
    Enqueue(System::Action<>::FromLambda([success, result] {
        if (success != nullptr)
            success->Invoke(result);
    }));
}

// Replaces any earlier session with one for this player. The ticket is the player id, a dash and
// 16 random bytes in hex: for id "P7" that is "P7-" and 32 digits, 35 characters in all.
System::String* StartSession(const std::string& playerId)
{
    s_PlayerId = sr::Str(playerId.c_str());
    unsigned char bytes[16];
    randombytes_buf(bytes, sizeof bytes);
    std::string ticket = playerId + "-";
    // Each byte gives two digits, high half first: 0xA3 has b >> 4 = 10 and b & 15 = 3, so it adds
    // "a3".
    for (unsigned char b : bytes)
        ticket += "0123456789abcdef"[b >> 4], ticket += "0123456789abcdef"[b & 15];
    s_SessionTicket = sr::Str(ticket.c_str());
    return s_SessionTicket;
}

// Copies into the login answer just the parts that params asks for. The result is an object even
// when params is null, so callers test its members and not the payload itself.
CombinedInfoResult* InfoFor(const StoredAccount& account, CombinedInfoRequestParams* params)
{
    auto* info = sr::New<CombinedInfoResult>();
    if (params == nullptr)
        return info;
    if (params->GetUserAccountInfo)
    {
        auto* a = sr::New<UserAccountInfo>();
        a->PlayerId = sr::Str(account.playerId.c_str());
        a->Username = sr::Str(account.userName.c_str());
        // TitleInfo has to exist before the display name can be stored in it.
        a->TitleInfo = sr::New<UserTitleInfo>();
        a->TitleInfo->DisplayName = sr::Str(account.displayName.c_str());
        info->AccountInfo = a;
    }
    if (params->GetPlayerProfile)
    {
        info->PlayerProfile = sr::New<PlayerProfileModel>();
        info->PlayerProfile->PlayerId = sr::Str(account.playerId.c_str());
        info->PlayerProfile->DisplayName = sr::Str(account.displayName.c_str());
    }
    return info;
}

// The shared end of both login calls. The session starts only after the code is 0 and the account
// has been read, so a failed login leaves an existing session as it was.
void AnswerLogin(int32_t code, const std::string& playerId, const std::string& message, bool created, CombinedInfoRequestParams* params,
                 BackendClient::Success<LoginResult>* success, BackendClient::Failure* failure, System::Object* customData)
{
    if (code != 0)
        return Fail(failure, code, message, customData);
    // The login step gave only an id, and InfoFor needs the whole record. The id has just come
    // from the store, so failing to find it now is reported as a store problem and not as an
    // unknown player.
    std::optional<StoredAccount> account = BackendClient::Store().Find(playerId);
    if (!account)
        return Fail(failure, kErrorStoreUnavailable, "the account store cannot be read", customData);
    auto* result = sr::New<LoginResult>();
    result->PlayerId = sr::Str(playerId.c_str());
    // The client counts as signed in from here on, before the success callback has run.
    result->SessionTicket = StartSession(playerId);
    result->NewlyCreated = created;
    result->InfoResultPayload = InfoFor(*account, params);
    result->CustomData = customData;
    Succeed(success, result);
}

// Converts store rows to script objects one for one, keeping the order and positions the store
// gave them. No rows give an empty list, not null.
GetLeaderboardResult* Board(const std::vector<LeaderboardRow>& rows, System::Object* customData)
{
    auto* result = sr::New<GetLeaderboardResult>();
    result->Leaderboard = sr::New<List<PlayerLeaderboardEntry*>>();
    for (const LeaderboardRow& row : rows)
    {
        auto* e = sr::New<PlayerLeaderboardEntry>();
        e->PlayerId = sr::Str(row.playerId.c_str());
        e->DisplayName = sr::Str(row.displayName.c_str());
        e->Position = row.position;
        e->StatValue = row.value;
        result->Leaderboard->Add(e);
    }
    result->CustomData = customData;
    return result;
}

// Reaches the object through sr::Ref's operator-> instead of a bare dereference. The entry points
// do this once, first thing, and then use the plain reference for all field reads.
template<class T>
T& Require(T* request)
{
    return *sr::Ref<T>(request).operator->();
}
}

// With message "User not found", error 7 and status 400 this gives "User not found (7, HTTP 400)".
// Details go on a second line; errors from MakeError have none, so theirs stay on one line.
System::String* BackendError::GenerateReport()
{
    std::string report = Text(errorMessage) + " (" + std::to_string(error) + ", HTTP " + std::to_string(httpCode) + ")";
    if (errorDetails != nullptr && errorDetails->get_Length() > 0)
        report += "\n" + Text(errorDetails);
    return sr::Str(report.c_str());
}

// Creates the default store on first use, so UseStore can be called earlier without the default
// one ever being made. The reference is valid only until UseStore replaces the store; do not keep
// it.
LocalAccountStore& BackendClient::Store()
{
    if (!s_Store)
        s_Store = std::make_unique<LocalAccountStore>(DefaultStorePath());
    return *s_Store;
}

// Drops the session along with the old store, because the player id in it refers to an account
// there. Answers already queued are kept and will still be delivered.
void BackendClient::UseStore(const std::string& filePath, LocalAccountStore::HashCost cost)
{
    s_Store = std::make_unique<LocalAccountStore>(filePath, cost);
    ForgetSession();
}

bool BackendClient::IsClientLoggedIn()
{
    return s_SessionTicket != nullptr;
}

// Leaves the store and the queue alone: answers to calls made before the sign-out still arrive.
void BackendClient::ForgetSession()
{
    s_PlayerId = nullptr;
    s_SessionTicket = nullptr;
}

void BackendClient::DeliverAnswers()
{
    // Runs every frame, so this also avoids allocating a new list when nothing is waiting.
    if (s_Pending == nullptr || s_Pending->get_Count() == 0)
        return;
    // Answers queued while these run wait for the next frame.
    List<System::Action<>*>* due = s_Pending;
    // A callback may call the client again and so reach Enqueue. The swap sends such additions to
    // a new list, so the loop below walks one that does not change under it.
    s_Pending = sr::New<List<System::Action<>*>>();
    for (System::Action<>* answer : *due)
        answer->Invoke();
}

void BackendClientRunner::Update()
{
    BackendClient::DeliverAnswers();
}

// Looks the device up first without creating anything, because the store's answer to a creating
// lookup does not say whether the account was new. Only when that fails does a second lookup run
// with the caller's CreateAccount flag.
void BackendClient::LoginWithDeviceId(LoginWithDeviceIdRequest* request, Success<LoginResult>* success, Failure* failure, System::Object* customData)
{
    LoginWithDeviceIdRequest& r = Require(request);
    // The default is written into the caller's own request object, which keeps it after the call.
    if (r.TitleId == nullptr)
        r.TitleId = sr::Str(BackendSettings::titleId);
    std::string playerId, message;
    const bool existed = Store().FindDevice(Text(r.DeviceId), false, playerId, message) == 0;
    const int32_t code = existed ? 0 : Store().FindDevice(Text(r.DeviceId), r.CreateAccount, playerId, message);
    // A new account is one that the first lookup missed and the second delivered. With
    // CreateAccount false and an unknown device, code carries the second lookup's error and
    // AnswerLogin reports that.
    AnswerLogin(code, playerId, message, !existed && code == 0, r.InfoRequestParameters, success, failure, customData);
}

// The password check runs to its end before this method returns; only the answer is delayed.
void BackendClient::LoginWithUserName(LoginWithUserNameRequest* request, Success<LoginResult>* success, Failure* failure, System::Object* customData)
{
    LoginWithUserNameRequest& r = Require(request);
    if (r.TitleId == nullptr)
        r.TitleId = sr::Str(BackendSettings::titleId);
    std::string playerId, message;
    const int32_t code = Store().CheckPassword(Text(r.Username), Text(r.Password), playerId, message);
    // The created flag is fixed to false, since this path only checks existing accounts.
    AnswerLogin(code, playerId, message, false, r.InfoRequestParameters, success, failure, customData);
}

// Registers the account and signs the player in, replacing any current session. A failure at
// either check leaves the session unchanged.
void BackendClient::RegisterUser(RegisterUserRequest* request, Success<RegisterUserResult>* success, Failure* failure, System::Object* customData)
{
    RegisterUserRequest& r = Require(request);
    if (r.TitleId == nullptr)
        r.TitleId = sr::Str(BackendSettings::titleId);
    // The email is looked at only when the request demands both, and then only for being present.
    // This check comes before the store call, so a refused request creates no account.
    if (r.RequireBothUsernameAndEmail && System::String::IsNullOrEmpty(r.Email))
        return Fail(failure, kErrorInvalidInput, "Invalid input parameters", customData);
    std::string playerId, message;
    const int32_t code = Store().Register(Text(r.Username), Text(r.DisplayName), Text(r.Password), playerId, message);
    if (code != 0)
        return Fail(failure, code, message, customData);
    auto* result = sr::New<RegisterUserResult>();
    result->PlayerId = sr::Str(playerId.c_str());
    result->SessionTicket = StartSession(playerId);
    result->Username = r.Username;
    result->CustomData = customData;
    Succeed(success, result);
}

// Links the device to the signed-in player. A missing session raises straight out of the call,
// while a refusal by the store goes to the failure callback; callers have to handle both routes.
void BackendClient::LinkDeviceId(LinkDeviceIdRequest* request, Success<LinkDeviceIdResult>* success, Failure* failure, System::Object* customData)
{
    LinkDeviceIdRequest& r = Require(request);
    if (!IsClientLoggedIn())
        sr::Raise(sr::New<BackendNotSignedInException>(sr::Str(kNotSignedIn)));
    std::string message;
    // ForceLink is passed on as it is; the store decides what happens to a device that is already
    // linked.
    const int32_t code = Store().LinkDevice(Text(s_PlayerId), Text(r.DeviceId), r.ForceLink, message);
    if (code != 0)
        return Fail(failure, code, message, customData);
    auto* result = sr::New<LinkDeviceIdResult>();
    result->CustomData = customData;
    Succeed(success, result);
}

void BackendClient::GetPlayerProfile(GetPlayerProfileRequest* request, Success<GetPlayerProfileResult>* success, Failure* failure,
                                     System::Object* customData)
{
    GetPlayerProfileRequest& r = Require(request);
    if (!IsClientLoggedIn())
        sr::Raise(sr::New<BackendNotSignedInException>(sr::Str(kNotSignedIn)));
    // A null PlayerId means the signed-in player. An empty, non-null one does not fall back and is
    // looked up as it stands.
    std::optional<StoredAccount> account = Store().Find(Text(r.PlayerId != nullptr ? r.PlayerId : s_PlayerId));
    if (!account)
        return Fail(failure, kErrorAccountNotFound, "User not found", customData);
    auto* result = sr::New<GetPlayerProfileResult>();
    result->PlayerProfile = sr::New<PlayerProfileModel>();
    result->PlayerProfile->PlayerId = sr::Str(account->playerId.c_str());
    // The name is shown unless constraints are given and switch it off. When it is hidden,
    // DisplayName is null, which differs from an account whose name is empty.
    const bool showName = r.ProfileConstraints == nullptr || r.ProfileConstraints->ShowDisplayName;
    result->PlayerProfile->DisplayName = showName ? sr::Str(account->displayName.c_str()) : nullptr;
    result->CustomData = customData;
    Succeed(success, result);
}

// Sends the updates to the store one by one, in list order. An empty list succeeds without
// touching the store.
void BackendClient::UpdatePlayerStatistics(UpdatePlayerStatisticsRequest* request, Success<UpdatePlayerStatisticsResult>* success,
                                           Failure* failure, System::Object* customData)
{
    UpdatePlayerStatisticsRequest& r = Require(request);
    if (!IsClientLoggedIn())
        sr::Raise(sr::New<BackendNotSignedInException>(sr::Str(kNotSignedIn)));
    for (StatisticUpdate* update : *sr::Ref<List<StatisticUpdate*>>(r.Statistics))
    {
        StatisticUpdate& u = Require(update);
        std::string message;
        // The first error ends the loop and becomes the single answer. If the third of five
        // updates fails, the first two have already gone to the store and the last two are not
        // tried.
        if (int32_t code = Store().SetStatistic(Text(s_PlayerId), Text(u.StatisticName), u.Value, message); code != 0)
            return Fail(failure, code, message, customData);
    }
    auto* result = sr::New<UpdatePlayerStatisticsResult>();
    result->CustomData = customData;
    Succeed(success, result);
}

// Reads the account once and picks the requested names from its statistics map. Names that the
// account lacks are skipped without an error, so the result may be shorter than the request.
void BackendClient::GetPlayerStatistics(GetPlayerStatisticsRequest* request, Success<GetPlayerStatisticsResult>* success,
                                        Failure* failure, System::Object* customData)
{
    GetPlayerStatisticsRequest& r = Require(request);
    if (!IsClientLoggedIn())
        sr::Raise(sr::New<BackendNotSignedInException>(sr::Str(kNotSignedIn)));
    std::optional<StoredAccount> account = Store().Find(Text(s_PlayerId));
    if (!account)
        return Fail(failure, kErrorAccountNotFound, "User not found", customData);
    auto* result = sr::New<GetPlayerStatisticsResult>();
    result->Statistics = sr::New<List<StatisticValue*>>();
    result->CustomData = customData;
    // A null name list gives an empty result, not all statistics. A name asked for twice is
    // answered twice: "wins", "x", "wins" with only wins = 3 stored gives two entries of 3.
    if (r.StatisticNames != nullptr)
        for (System::String* name : *r.StatisticNames)
        {
            auto found = account->statistics.find(Text(name));
            if (found == account->statistics.end())
                continue;
            auto* value = sr::New<StatisticValue>();
            value->StatisticName = sr::Str(found->first.c_str());
            value->Value = found->second;
            result->Statistics->Add(value);
        }
    Succeed(success, result);
}

// Returns a page of the board for one statistic, starting at StartPosition.
void BackendClient::GetLeaderboard(GetLeaderboardRequest* request, Success<GetLeaderboardResult>* success, Failure* failure,
                                   System::Object* customData)
{
    GetLeaderboardRequest& r = Require(request);
    if (!IsClientLoggedIn())
        sr::Raise(sr::New<BackendNotSignedInException>(sr::Str(kNotSignedIn)));
    // Both limits are inclusive: 0 and 100 results are accepted, -1 and 101 are refused. The check
    // comes before the store call, so the store sees only values in this range.
    if (System::String::IsNullOrEmpty(r.StatisticName) || r.StartPosition < 0 || r.MaxResultsCount < 0 || r.MaxResultsCount > 100)
        return Fail(failure, kErrorInvalidInput, "Invalid input parameters", customData);
    Succeed(success, Board(Store().Leaderboard(Text(r.StatisticName), r.StartPosition, r.MaxResultsCount), customData));
}

// The same answer type as GetLeaderboard, but the store centres the rows on a player, so there is
// no start position to check.
void BackendClient::GetLeaderboardAroundPlayer(GetLeaderboardAroundPlayerRequest* request, Success<GetLeaderboardResult>* success,
                                               Failure* failure, System::Object* customData)
{
    GetLeaderboardAroundPlayerRequest& r = Require(request);
    if (!IsClientLoggedIn())
        sr::Raise(sr::New<BackendNotSignedInException>(sr::Str(kNotSignedIn)));
    if (System::String::IsNullOrEmpty(r.StatisticName) || r.MaxResultsCount < 0 || r.MaxResultsCount > 100)
        return Fail(failure, kErrorInvalidInput, "Invalid input parameters", customData);
    // A null PlayerId falls back to the session's player, as in GetPlayerProfile.
    const std::string player = Text(r.PlayerId != nullptr ? r.PlayerId : s_PlayerId);
    Succeed(success, Board(Store().LeaderboardAround(Text(r.StatisticName), player, r.MaxResultsCount), customData));
}

// Describes the types to the script runtime. The string is the name that gets registered and the
// member pointer says where the value lives, so a new field needs its own entry here.
void RegisterBackend(sr::Image* image)
{
    static bool s_Registered = false;
    // Only the first call registers anything; a later one returns at once, even with a different
    // image.
    if (s_Registered)
        return;
    s_Registered = true;
    // The method's registered name, GenerateErrorReport, differs from the C++ name GenerateReport,
    // so a search for one will not find the other.
    sr::DefineClass<BackendError, System::Object>(image, "Backend", "BackendError")
        .Field("error", &BackendError::error)
        .Field("httpCode", &BackendError::httpCode)
        .Field("errorMessage", &BackendError::errorMessage)
        .Field("errorDetails", &BackendError::errorDetails)
        .Field("customData", &BackendError::customData)
        .Method<&BackendError::GenerateReport>("GenerateErrorReport");
    // The base type given here has to match the C++ base, and this class and the next are the two
    // that do not derive directly from System::Object.
    sr::DefineClass<BackendNotSignedInException, System::Exception>(image, "Backend", "BackendNotSignedInException");
    // Nothing in C++ here calls Update; registering it by name is what lets the engine reach it,
    // and with it the delivery of answers.
    sr::DefineClass<BackendClientRunner, S::MonoBehaviour>(image, "Backend", "BackendClientRunner").Method<&BackendClientRunner::Update>("Update");
    sr::DefineClass<CombinedInfoRequestParams, System::Object>(image, "Backend", "CombinedInfoRequestParams")
        .Field("GetUserAccountInfo", &CombinedInfoRequestParams::GetUserAccountInfo)
        .Field("GetPlayerProfile", &CombinedInfoRequestParams::GetPlayerProfile);
    sr::DefineClass<LoginWithDeviceIdRequest, System::Object>(image, "Backend", "LoginWithDeviceIdRequest")
        .Field("CreateAccount", &LoginWithDeviceIdRequest::CreateAccount)
        .Field("DeviceId", &LoginWithDeviceIdRequest::DeviceId)
        .Field("InfoRequestParameters", &LoginWithDeviceIdRequest::InfoRequestParameters)
        .Field("TitleId", &LoginWithDeviceIdRequest::TitleId);
    sr::DefineClass<LoginWithUserNameRequest, System::Object>(image, "Backend", "LoginWithUserNameRequest")
        .Field("InfoRequestParameters", &LoginWithUserNameRequest::InfoRequestParameters)
        .Field("Password", &LoginWithUserNameRequest::Password)
        .Field("TitleId", &LoginWithUserNameRequest::TitleId)
        .Field("Username", &LoginWithUserNameRequest::Username);
    sr::DefineClass<RegisterUserRequest, System::Object>(image, "Backend", "RegisterUserRequest")
        .Field("DisplayName", &RegisterUserRequest::DisplayName)
        .Field("Email", &RegisterUserRequest::Email)
        .Field("InfoRequestParameters", &RegisterUserRequest::InfoRequestParameters)
        .Field("LoginAfterRegistration", &RegisterUserRequest::LoginAfterRegistration)
        .Field("Password", &RegisterUserRequest::Password)
        .Field("RequireBothUsernameAndEmail", &RegisterUserRequest::RequireBothUsernameAndEmail)
        .Field("TitleId", &RegisterUserRequest::TitleId)
        .Field("Username", &RegisterUserRequest::Username);
    sr::DefineClass<LinkDeviceIdRequest, System::Object>(image, "Backend", "LinkDeviceIdRequest")
        .Field("DeviceId", &LinkDeviceIdRequest::DeviceId)
        .Field("ForceLink", &LinkDeviceIdRequest::ForceLink);
    sr::DefineClass<PlayerProfileViewConstraints, System::Object>(image, "Backend", "PlayerProfileViewConstraints")
        .Field("ShowDisplayName", &PlayerProfileViewConstraints::ShowDisplayName);
    sr::DefineClass<GetPlayerProfileRequest, System::Object>(image, "Backend", "GetPlayerProfileRequest")
        .Field("PlayerId", &GetPlayerProfileRequest::PlayerId)
        .Field("ProfileConstraints", &GetPlayerProfileRequest::ProfileConstraints);
    sr::DefineClass<UserTitleInfo, System::Object>(image, "Backend", "UserTitleInfo")
        .Field("DisplayName", &UserTitleInfo::DisplayName);
    sr::DefineClass<UserSocialInfo, System::Object>(image, "Backend", "UserSocialInfo")
        .Field("Name", &UserSocialInfo::Name);
    sr::DefineClass<UserAccountInfo, System::Object>(image, "Backend", "UserAccountInfo")
        .Field("PlayerId", &UserAccountInfo::PlayerId)
        .Field("Username", &UserAccountInfo::Username)
        .Field("TitleInfo", &UserAccountInfo::TitleInfo)
        .Field("SocialInfo", &UserAccountInfo::SocialInfo);
    sr::DefineClass<PlayerProfileModel, System::Object>(image, "Backend", "PlayerProfileModel")
        .Field("PlayerId", &PlayerProfileModel::PlayerId)
        .Field("DisplayName", &PlayerProfileModel::DisplayName);
    sr::DefineClass<CombinedInfoResult, System::Object>(image, "Backend", "CombinedInfoResult")
        .Field("AccountInfo", &CombinedInfoResult::AccountInfo)
        .Field("PlayerProfile", &CombinedInfoResult::PlayerProfile);
    sr::DefineClass<LoginResult, System::Object>(image, "Backend", "LoginResult")
        .Field("PlayerId", &LoginResult::PlayerId)
        .Field("SessionTicket", &LoginResult::SessionTicket)
        .Field("NewlyCreated", &LoginResult::NewlyCreated)
        .Field("InfoResultPayload", &LoginResult::InfoResultPayload)
        .Field("CustomData", &LoginResult::CustomData);
    sr::DefineClass<RegisterUserResult, System::Object>(image, "Backend", "RegisterUserResult")
        .Field("PlayerId", &RegisterUserResult::PlayerId)
        .Field("SessionTicket", &RegisterUserResult::SessionTicket)
        .Field("Username", &RegisterUserResult::Username)
        .Field("CustomData", &RegisterUserResult::CustomData);
    sr::DefineClass<LinkDeviceIdResult, System::Object>(image, "Backend", "LinkDeviceIdResult")
        .Field("CustomData", &LinkDeviceIdResult::CustomData);
    sr::DefineClass<GetPlayerProfileResult, System::Object>(image, "Backend", "GetPlayerProfileResult")
        .Field("PlayerProfile", &GetPlayerProfileResult::PlayerProfile)
        .Field("CustomData", &GetPlayerProfileResult::CustomData);
    sr::DefineClass<StatisticUpdate, System::Object>(image, "Backend", "StatisticUpdate")
        .Field("StatisticName", &StatisticUpdate::StatisticName)
        .Field("Value", &StatisticUpdate::Value);
    sr::DefineClass<UpdatePlayerStatisticsRequest, System::Object>(image, "Backend", "UpdatePlayerStatisticsRequest")
        .Field("Statistics", &UpdatePlayerStatisticsRequest::Statistics);
    sr::DefineClass<UpdatePlayerStatisticsResult, System::Object>(image, "Backend", "UpdatePlayerStatisticsResult")
        .Field("CustomData", &UpdatePlayerStatisticsResult::CustomData);
    sr::DefineClass<GetPlayerStatisticsRequest, System::Object>(image, "Backend", "GetPlayerStatisticsRequest")
        .Field("StatisticNames", &GetPlayerStatisticsRequest::StatisticNames);
    sr::DefineClass<StatisticValue, System::Object>(image, "Backend", "StatisticValue")
        .Field("StatisticName", &StatisticValue::StatisticName)
        .Field("Value", &StatisticValue::Value);
    sr::DefineClass<GetPlayerStatisticsResult, System::Object>(image, "Backend", "GetPlayerStatisticsResult")
        .Field("Statistics", &GetPlayerStatisticsResult::Statistics)
        .Field("CustomData", &GetPlayerStatisticsResult::CustomData);
    sr::DefineClass<GetLeaderboardRequest, System::Object>(image, "Backend", "GetLeaderboardRequest")
        .Field("StatisticName", &GetLeaderboardRequest::StatisticName)
        .Field("StartPosition", &GetLeaderboardRequest::StartPosition)
        .Field("MaxResultsCount", &GetLeaderboardRequest::MaxResultsCount);
    sr::DefineClass<GetLeaderboardAroundPlayerRequest, System::Object>(image, "Backend", "GetLeaderboardAroundPlayerRequest")
        .Field("StatisticName", &GetLeaderboardAroundPlayerRequest::StatisticName)
        .Field("PlayerId", &GetLeaderboardAroundPlayerRequest::PlayerId)
        .Field("MaxResultsCount", &GetLeaderboardAroundPlayerRequest::MaxResultsCount);
    sr::DefineClass<PlayerLeaderboardEntry, System::Object>(image, "Backend", "PlayerLeaderboardEntry")
        .Field("PlayerId", &PlayerLeaderboardEntry::PlayerId)
        .Field("DisplayName", &PlayerLeaderboardEntry::DisplayName)
        .Field("Position", &PlayerLeaderboardEntry::Position)
        .Field("StatValue", &PlayerLeaderboardEntry::StatValue);
    sr::DefineClass<GetLeaderboardResult, System::Object>(image, "Backend", "GetLeaderboardResult")
        .Field("Leaderboard", &GetLeaderboardResult::Leaderboard)
        .Field("CustomData", &GetLeaderboardResult::CustomData);
}
}

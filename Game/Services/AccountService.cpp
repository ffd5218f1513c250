#include "Game/Services/AccountService.h"

#include "Game/EngineServices.h"
#include "Game/OnlineMatchManager.h"
#include "Platform/SecureStore/SecureStore.h"

#include <sodium.h>

namespace Game
{
namespace
{
using namespace Backend;

std::string Text(System::String* s)
{
    return s != nullptr ? sr::ToUtf8(s) : std::string();
}

// A new stored sign-in identifier: 128 bits from libsodium's generator, in the
// 8-4-4-4-12 hexadecimal form.
System::String* NewStoredIdentifier()
{
    static const bool s_Ready = sodium_init() >= 0;
    if (!s_Ready)
        sr::Raise<System::InvalidOperationException>("No cryptographic random source for the sign-in identifier.");
    unsigned char bytes[16];
    randombytes_buf(bytes, sizeof(bytes));
    char hex[33];
    sodium_bin2hex(hex, sizeof(hex), bytes, sizeof(bytes));
    const std::string text(hex);
    return sr::Str((text.substr(0, 8) + "-" + text.substr(8, 4) + "-" + text.substr(12, 4) + "-" + text.substr(16, 4) + "-" +
                    text.substr(20))
                       .c_str());
}

void SwitchOnInfo(CombinedInfoRequestParams* info)
{
    CombinedInfoRequestParams* p = sr::Ref<CombinedInfoRequestParams>(info).operator->();
    p->GetUserAccountInfo = true;
    p->GetPlayerProfile = true;
}

}

void AccountService::StartOnline()
{
    if (startOnline != nullptr)
        startOnline();
    else
        OnlineMatchManager::StartOnline();
}

AccountService::AccountService()
{
    profile = ProfileData::GetInstance();
    s_Instance = this;
}

AccountService* AccountService::GetInstance()
{
    if (s_Instance == nullptr)
        sr::New<AccountService>();
    return s_Instance;
}

void AccountService::ResetInstance()
{
    s_Instance = nullptr;
}

SecureStore& AccountService::Credentials()
{
    return credentials != nullptr ? *credentials : GetSecureStore();
}

std::string AccountService::StoredDeviceId()
{
    if (std::optional<std::string> id = Credentials().Get(kDeviceIdKey))
        return *id;
    // An identifier left in the plain preferences by an older version moves to the secure store.
    const std::string old = Engine().GetString(kDeviceIdKey, std::string());
    if (!old.empty() && Credentials().Set(kDeviceIdKey, old))
        Engine().DeleteKey(kDeviceIdKey);
    return old;
}

bool AccountService::Login()
{
    return LoginWithDevice();
}

bool AccountService::LoginWithDevice()
{
    const std::string id = StoredDeviceId();
    if (id.empty())
    {
        if (sr::Ref<ProfileData>(profile)->accountKind != kNoAccount)
            return false;
        profile->SetSignedIn();
        StartOnline();
        LogInfo("Accounts: playing without an account as " + Text(profile->displayName));
        return true;
    }
    LogInfo("Accounts: signing in with this device");
    SwitchOnInfo(infoRequest);
    auto* request = sr::New<LoginWithDeviceIdRequest>();
    request->CreateAccount = false;
    request->DeviceId = sr::Str(id.c_str());
    request->InfoRequestParameters = infoRequest;
    request->TitleId = sr::Str(BackendSettings::titleId);
    BackendClient::LoginWithDeviceId(request, System::Action<LoginResult*>::New<&AccountService::OnDeviceLogin>(this),
                                     System::Action<BackendError*>::New<&AccountService::OnError>(this));
    return true;
}

void AccountService::LoginWithUserName(System::String* name, System::String* pass)
{
    userName = name;
    password = pass;
    SendUserNameLogin();
}

void AccountService::SendUserNameLogin()
{
    LogInfo("Accounts: signing in as " + Text(userName));
    SwitchOnInfo(infoRequest);
    auto* request = sr::New<LoginWithUserNameRequest>();
    request->InfoRequestParameters = infoRequest;
    request->Password = password;
    request->TitleId = sr::Str(BackendSettings::titleId);
    request->Username = userName;
    BackendClient::LoginWithUserName(request, System::Action<LoginResult*>::New<&AccountService::OnUserNameLogin>(this),
                                     System::Action<BackendError*>::New<&AccountService::OnError>(this));
}

void AccountService::Register(System::String* name, System::String* pass)
{
    userName = name;
    password = pass;
    LogInfo("Accounts: registering " + Text(userName));
    SwitchOnInfo(infoRequest);
    auto* request = sr::New<RegisterUserRequest>();
    request->DisplayName = name;
    request->InfoRequestParameters = infoRequest;
    request->LoginAfterRegistration = true;
    request->Password = pass;
    request->RequireBothUsernameAndEmail = false;
    request->TitleId = sr::Str(BackendSettings::titleId);
    request->Username = name;
    BackendClient::RegisterUser(request, System::Action<RegisterUserResult*>::New<&AccountService::OnRegisterSuccess>(this),
                                System::Action<BackendError*>::New<&AccountService::OnError>(this));
}

void AccountService::OnError(BackendError* error)
{
    Failed.Raise(error);
}

void AccountService::OnDeviceLogin(LoginResult* result)
{
    PlayerId = result->PlayerId;
    SessionTicket = result->SessionTicket;
    if (Engine().GetInt(kLoginKindKey, 0) == kLoginKindGuest)
    {
        LogInfo("Accounts: signed in by device as a guest");
        profile->accountKind = kAccountDeviceGuest;
    }
    else
    {
        LogInfo("Accounts: signed in by device");
        profile->accountKind = kAccountSignedOut;
    }
    RequestProfile(result, true);
}

void AccountService::OnUserNameLogin(LoginResult* result)
{
    PlayerId = result->PlayerId;
    SessionTicket = result->SessionTicket;
    profile->accountKind = kAccountNamed;
    Engine().SetInt(kLoginKindKey, 0);
    LinkNewDevice();
    RequestProfile(result, true);
}

void AccountService::LinkNewDevice()
{
    System::String* id = NewStoredIdentifier();
    auto* request = sr::New<LinkDeviceIdRequest>();
    request->DeviceId = id;
    request->ForceLink = false;
    // The identifier replaces the stored one only once the backend knows it:
    // an unconfirmed one would fail every later device sign-in.
    auto* linked = System::Action<LinkDeviceIdResult*>::FromLambda([id](LinkDeviceIdResult*) {
        if (!Credentials().Set(kDeviceIdKey, sr::ToUtf8(id)))
            LogError("Accounts: the device identifier could not be kept");
    });
    auto* refused = System::Action<BackendError*>::FromLambda([](BackendError* e) {
        LogError("Accounts: the device could not be linked: " + sr::ToUtf8(e->GenerateReport()));
    });
    BackendClient::LinkDeviceId(request, linked, refused);
}

void AccountService::OnRegisterSuccess(RegisterUserResult* result)
{
    PlayerId = result->PlayerId;
    SessionTicket = result->SessionTicket;
    StatsCounters::GetInstance()->SubmitStatistic(kStartingStatistic);
    Engine().SetInt(kLoginKindKey, 0);
    LinkNewDevice();
    Registered.Raise(result);
    SendUserNameLogin();
}

void AccountService::RequestProfile(LoginResult* result, bool complete)
{
    auto* request = sr::New<GetPlayerProfileRequest>();
    request->PlayerId = PlayerId;
    request->ProfileConstraints = sr::New<PlayerProfileViewConstraints>();
    request->ProfileConstraints->ShowDisplayName = true;
    auto* done = System::Action<GetPlayerProfileResult*>::FromLambda(
        [this, result, complete](GetPlayerProfileResult* answer) {
            System::String* name = sr::Ref<PlayerProfileModel>(answer->PlayerProfile)->DisplayName;
            LogInfo("Accounts: profile of " + Text(name));
            if (!complete)
                return;
            profileDisplayName = name;
            CompleteLogin(result);
        },
        this);
    BackendClient::GetPlayerProfile(request, done, System::Action<BackendError*>::New<&AccountService::OnError>(this));
}

void AccountService::CompleteLogin(LoginResult* result)
{
    UserAccountInfo* account = sr::Ref<CombinedInfoResult>(result->InfoResultPayload)->AccountInfo;
    UserAccountInfo& info = *sr::Ref<UserAccountInfo>(account).operator->();
    UserTitleInfo& title = *sr::Ref<UserTitleInfo>(info.TitleInfo).operator->();
    if (profile->accountKind == kAccountDeviceGuest)
    {
        LogInfo("Accounts: guest on this device as " + Text(profileDisplayName));
        profile->displayName = profileDisplayName;
    }
    else if (info.SocialInfo != nullptr)
    {
        profile->accountKind = kAccountLinked;
        profile->displayName = info.SocialInfo->Name;
    }
    else
    {
        profile->accountKind = kAccountNamed;
        profile->displayName = profileDisplayName;
    }
    profile->userName = info.Username;
    profile->accountText = title.DisplayName;
    profile->accountInfoText = info.PlayerId;
    profile->sessionTicket = SessionTicket;
    profile->SetSignedIn();
    LogInfo("Accounts: signed in as " + Text(profile->displayName));
    LoggedIn.Raise(result);
}

void AccountService::Logout()
{
    if (Engine().HasKey(kLastAccountKey))
        Engine().DeleteKey(kLastAccountKey);
    Credentials().Delete(kDeviceIdKey);
    Engine().DeleteKey(kDeviceIdKey);
    Engine().SetInt(kDeviceFlagKey, 0);
    // The session ends with the sign-out: its ticket must not sign anything in later.
    SessionTicket = nullptr;
    BackendClient::ForgetSession();
    ProfileData::Reset();
    OnlineMatchManager::Instance()->ResetState();
}

void RegisterAccounts(sr::Image* image)
{
    sr::DefineClass<AccountService, System::Object>(image, "Game", "AccountService")
        .Field("userName", &AccountService::userName)
        .Field("password", &AccountService::password, sr::kFieldPrivate)
        .Field("profileDisplayName", &AccountService::profileDisplayName)
        .Field("infoRequest", &AccountService::infoRequest)
        .Field("profile", &AccountService::profile)
        .Method<&AccountService::GetInstance>("GetInstance")
        .Method<&AccountService::Login>("Login")
        .Method<&AccountService::LoginWithUserName>("LoginWithUserName", {"userName", "password"})
        .Method<&AccountService::Register>("Register", {"userName", "password"})
        .Method<&AccountService::Logout>("Logout");
}
}

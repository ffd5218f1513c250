/*
 * Runs sign-in, registration and sign-out as chains of backend requests joined by callbacks. Each
 * entry point fills a request and passes a success method with a shared failure action. The
 * success method stores the player id and session ticket in static fields, then RequestProfile and
 * CompleteLogin fill the profile and raise LoggedIn. A registration goes on into a user-name
 * sign-in, so it ends on the same path. The account kind must be set before the profile is
 * requested, because CompleteLogin chooses its branch by it.
 */
#include "Game/Services/AccountService.h"

#include "Game/EngineServices.h"
#include "Game/OnlineMatchManager.h"
#include "Platform/SecureStore/SecureStore.h"
#include "ScriptAPI/CoreModule/Resources.h"

#include <sodium.h>

#include <cstdlib>

namespace Game
{
namespace
{
using namespace Backend::Client;

// A null string becomes an empty one, so log lines can be built from names that are not set yet.
std::string Text(System::String* s)
{
    return s != nullptr ? sr::ToUtf8(s) : std::string();
}

// A new stored sign-in identifier: 128 bits from libsodium's generator, in the
// 8-4-4-4-12 hexadecimal form.
System::String* NewStoredIdentifier()
{
    // sodium_init gives 0 on the first success and 1 when the library is already initialised, so
    // both pass and only -1 fails. The static keeps the first outcome for the life of the process.
    static const bool s_Ready = sodium_init() >= 0;
    if (!s_Ready)
        sr::Raise<System::InvalidOperationException>("No cryptographic random source for the sign-in identifier.");
    // Sixteen bytes become 32 hexadecimal digits, and the buffer's 33rd place holds the
    // terminating zero.
    unsigned char bytes[16];
    randombytes_buf(bytes, sizeof(bytes));
    char hex[33];
    sodium_bin2hex(hex, sizeof(hex), bytes, sizeof(bytes));
    const std::string text(hex);
    // The cuts fall at digits 8, 12, 16 and 20, giving groups of 8, 4, 4, 4 and 12: 32 digits and
    // 4 hyphens, 36 characters in all.
    return sr::Str((text.substr(0, 8) + "-" + text.substr(8, 4) + "-" + text.substr(12, 4) + "-" + text.substr(16, 4) + "-" +
                    text.substr(20))
                       .c_str());
}

// The sign-in answers with the account and the profile.
void SwitchOnInfo(AccountRequestFlags* info)
{
    // The flags go into the object passed in, which the sign-in and registration requests share.
    // Setting them again before the next request changes nothing.
    AccountRequestFlags* p = sr::Ref<AccountRequestFlags>(info).operator->();
    p->flag1 = true;
    p->flag2 = true;
}

// Sign-in, registration and profile requests all take this action, so a failure at any of these
// stages reaches listeners through the one Failed event.
System::Action<BackendError*>* Failure(AccountService* service)
{
    return System::Action<BackendError*>::New<&AccountService::OnError>(service);
}

}

void AccountService::StartOnline()
{
    if (startOnline != nullptr)
        startOnline();
    else
        OnlineMatchManager::GoOnline();
}

AccountService::AccountService()
{
    // Construction itself makes the object the current instance, which is why GetInstance ignores
    // what sr::New returns. Constructing another one replaces the first.
    profile = ProfileData::GetInstance();
    s_Instance = this;
}

void AccountService::EnsureBackendSettings()
{
    if (BackendSettings::s_Asset != nullptr)
        return;
    // The settings asset when the resources hold one; else the game's own: the
    // title, and by default a sedge-backend on this machine.
    sr::Array<BackendSettingsAsset*>* found =
        SedgeEngine::Resources::LoadAll<BackendSettingsAsset>(sr::Str(BackendSettings::kResourcesPath));
    // A service named by SEDGE_BACKEND_ADDRESS (Tools/run.sh names the one it
    // started) takes the place of the asset's address.
    const char* address = std::getenv("SEDGE_BACKEND_ADDRESS");
    // A variable that is set but empty counts as not set.
    const bool named = address != nullptr && address[0] != '\0';
    // Only a single asset is accepted. With none, or with two or more, the settings are built
    // below instead.
    if (found != nullptr && found->get_Length() == 1)
    {
        // Only the address is replaced; the asset keeps its own title id.
        if (named)
            (*found)[0]->BaseAddress = sr::Str(address);
        BackendSettings::set_Asset((*found)[0]);
        return;
    }
    auto* settings = sr::New<BackendSettingsAsset>();
    settings->TitleId = sr::Str(kBackendTitleId);
    settings->BaseAddress = sr::Str(named ? address : kLocalBackendAddress);
    BackendSettings::set_Asset(settings);
}

AccountService* AccountService::GetInstance()
{
    // Settings come first, so a caller that gets the service here can send requests at once.
    EnsureBackendSettings();
    if (s_Instance == nullptr)
        sr::New<AccountService>();
    return s_Instance;
}

void AccountService::ResetInstance()
{
    // Only the pointer is dropped. The events, PlayerId and SessionTicket are static and carry
    // over to the next instance.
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
    // The plain copy is deleted only after the secure store has accepted the identifier. If that
    // write fails, the copy stays for another attempt at the next call, and the identifier is
    // still returned for this sign-in.
    if (!old.empty() && Credentials().Set(kDeviceIdKey, old))
        Engine().DeleteKey(kDeviceIdKey);
    return old;
}

bool AccountService::Login()
{
    return LoginWithDevice();
}

// True means that play has started or a request has been sent, not that the player is signed in.
// With an identifier the outcome comes later through LoggedIn or Failed; without one the work is
// finished here and neither event is raised.
bool AccountService::LoginWithDevice()
{
    const std::string id = StoredDeviceId();
    if (id.empty())
    {
        // A profile that already has an account kind cannot go on as a player without an account.
        // Nothing is sent, and the caller has to offer another way in.
        if (sr::Ref<ProfileData>(profile)->accountKind != kNoAccount)
            return false;
        profile->SetSignedIn();
        StartOnline();
        LogInfo("Accounts: playing without an account as " + Text(profile->displayName));
        return true;
    }
    LogInfo("Accounts: signing in with this device");
    SwitchOnInfo(infoRequest);
    auto* request = sr::New<StoredIdSignInRequest>();
    request->createAccount = Nullable<bool>::Of(false);
    request->storedId = sr::Str(id.c_str());
    request->infoFlags = infoRequest;
    request->titleId = BackendSettings::get_TitleId();
    BackendPlayerApi::SignInWithStoredId(request, System::Action<SignInResult*>::New<&AccountService::OnDeviceLogin>(this), Failure(this),
                                         nullptr, nullptr);
    return true;
}

void AccountService::LoginWithUserName(System::String* name, System::String* pass)
{
    // Both values stay in fields because SendUserNameLogin takes no arguments and reads them from
    // there.
    userName = name;
    password = pass;
    SendUserNameLogin();
}

void AccountService::SendUserNameLogin()
{
    LogInfo("Accounts: signing in as " + Text(userName));
    SwitchOnInfo(infoRequest);
    auto* request = sr::New<PasswordSignInRequest>();
    request->infoFlags = infoRequest;
    request->password = password;
    request->titleId = BackendSettings::get_TitleId();
    request->username = userName;
    BackendPlayerApi::SignInWithPassword(request, System::Action<SignInResult*>::New<&AccountService::OnUserNameLogin>(this), Failure(this),
                                         nullptr, nullptr);
}

void AccountService::Register(System::String* name, System::String* pass)
{
    // Kept for the sign-in that OnRegisterSuccess sends once the account exists.
    userName = name;
    password = pass;
    LogInfo("Accounts: registering " + Text(userName));
    SwitchOnInfo(infoRequest);
    auto* request = sr::New<RegistrationRequest>();
    // The one name serves as both the display name and the user name of the new account.
    request->displayName = name;
    request->infoFlags = infoRequest;
    request->requireBoth = Nullable<bool>::Of(true);
    request->password = pass;
    request->withEmail = Nullable<bool>::Of(false);
    request->titleId = BackendSettings::get_TitleId();
    request->username = name;
    BackendPlayerApi::RegisterAccount(request, System::Action<RegistrationResult*>::New<&AccountService::OnRegisterSuccess>(this),
                                      Failure(this), nullptr, nullptr);
}

void AccountService::OnError(BackendError* error)
{
    Failed.Raise(error);
}

void AccountService::OnDeviceLogin(SignInResult* result)
{
    PlayerId = result->playerId;
    SessionTicket = result->sessionKey;
    // A missing entry reads as 0 and so counts as a device that belongs to a named account.
    if (Engine().GetInt(kLoginKindKey, 0) == kLoginKindGuest)
    {
        LogInfo("Accounts: signed in by device as a guest");
        profile->accountKind = kAccountDeviceGuest;
    }
    else
    {
        LogInfo("Accounts: signed in by device");
        // This value is temporary: CompleteLogin turns every kind except the device guest into
        // kAccountNamed.
        profile->accountKind = kAccountSignedOut;
    }
    RequestProfile(result, true);
}

void AccountService::OnUserNameLogin(SignInResult* result)
{
    PlayerId = result->playerId;
    SessionTicket = result->sessionKey;
    profile->accountKind = kAccountNamed;
    // Clears a guest mark left from earlier; otherwise the next device sign-in would treat this
    // account as a guest.
    Engine().SetInt(kLoginKindKey, 0);
    // The profile request does not wait for the link, so the sign-in can complete even when
    // linking is refused.
    LinkNewDevice();
    RequestProfile(result, true);
}

void AccountService::LinkNewDevice()
{
    System::String* id = NewStoredIdentifier();
    auto* request = sr::New<StoredIdLinkRequest>();
    request->storedId = id;
    request->forceLink = Nullable<bool>::Of(false);
    // The identifier replaces the stored one only once the backend knows it:
    // an unconfirmed one would fail every later device sign-in.
    auto* linked = System::Action<StoredIdLinkResult*>::FromLambda([id](StoredIdLinkResult*) {
        // A failed write is only logged, and the current session goes on.
        if (!Credentials().Set(kDeviceIdKey, sr::ToUtf8(id)))
            LogError("Accounts: the device identifier could not be kept");
    });
    // Logged rather than raised through Failed, so listeners do not take a refused link for a
    // failed sign-in.
    auto* refused = System::Action<BackendError*>::FromLambda([](BackendError* e) {
        LogError("Accounts: the device could not be linked: " + sr::ToUtf8(e->FormatReport()));
    });
    BackendPlayerApi::LinkStoredId(request, linked, refused, nullptr, nullptr);
}

void AccountService::OnRegisterSuccess(RegistrationResult* result)
{
    PlayerId = result->playerId;
    SessionTicket = result->sessionKey;
    // The service gives a new account its starting rating itself.
    Engine().SetInt(kLoginKindKey, 0);
    LinkNewDevice();
    // Listeners hear Registered before the sign-in is sent. That sign-in reads the userName and
    // password fields afterwards, so a listener that overwrites them changes who is signed in.
    Registered.Raise(result);
    SendUserNameLogin();
}

// PlayerId must already hold the answer's id. The sign-in result is not read here, only carried
// along for LoggedIn; with complete false the profile is just logged.
void AccountService::RequestProfile(SignInResult* result, bool complete)
{
    auto* request = sr::New<AccountInfoRequest>();
    request->playerId = PlayerId;
    // A separate flags object, so that flag6 does not end up in the shared infoRequest.
    request->infoFlags = sr::New<AccountRequestFlags>();
    request->infoFlags->flag6 = true;
    auto* done = System::Action<AccountInfoResult*>::FromLambda(
        [this, result, complete](AccountInfoResult* answer) {
            AccountRecord* account = sr::Ref<AccountRecord>(answer->account).operator->();
            System::String* name = sr::Ref<AccountNameRecord>(account->titleInfo)->name;
            LogInfo("Accounts: profile of " + Text(name));
            if (!complete)
                return;
            profileDisplayName = name;
            CompleteLogin(result, account);
        },
        this);
    BackendPlayerApi::GetAccountInfo(request, done, Failure(this), nullptr, nullptr);
}

void AccountService::CompleteLogin(SignInResult* result, AccountRecord* account)
{
    // A guest keeps its kind; any other becomes a named account. The display name is set in the
    // same way for both.
    if (profile->accountKind == kAccountDeviceGuest)
    {
        LogInfo("Accounts: guest on this device as " + Text(profileDisplayName));
        profile->displayName = profileDisplayName;
    }
    else
    {
        profile->accountKind = kAccountNamed;
        profile->displayName = profileDisplayName;
    }
    profile->userName = account->username;
    profile->accountText = sr::Ref<AccountNameRecord>(account->titleInfo)->name;
    profile->accountInfoText = account->playerId;
    profile->sessionTicket = SessionTicket;
    profile->SetSignedIn();
    LogInfo("Accounts: signed in as " + Text(profile->displayName));
    // Raised last, so listeners find the profile already filled.
    LoggedIn.Raise(result);
}

void AccountService::Logout()
{
    if (Engine().HasKey(kLastAccountKey))
        Engine().DeleteKey(kLastAccountKey);
    // Both places are cleared. An identifier left in the preferences would be picked up again by
    // StoredDeviceId and used at the next login.
    Credentials().Delete(kDeviceIdKey);
    Engine().DeleteKey(kDeviceIdKey);
    Engine().SetInt(kDeviceFlagKey, 0);
    // The session ends with the sign-out, on the service too: its ticket must not sign anything in later.
    if (BackendPlayerApi::IsSignedIn())
        BackendPlayerApi::SignOut(sr::New<SignOutRequest>(), nullptr, nullptr, nullptr, nullptr);
    // The local sign-out goes on without waiting for the service: the request above has no
    // callbacks, and it is made before the client's credentials are cleared.
    SessionTicket = nullptr;
    BackendPlayerApi::ClearCredentials();
    ProfileData::Reset();
    OnlineMatchManager::Instance()->ResetState();
}

void RegisterAccounts(sr::Image* image)
{
    // The strings are the names under which the runtime knows these members, so renaming a C++
    // member must leave them as they are.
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

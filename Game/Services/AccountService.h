#pragma once
// The game's entry to player accounts: signs in with the device identifier kept
// on the device, with a user name and password, or registers; fetches the
// profile after every sign-in, fills ProfileData and tells the outcome through
// three events, all through the backend client's catalogue. The stored sign-in
// identifier lives in the secure credential store.
#include "Backend/Client/BackendCatalogue.h"
#include "Game/GameCommon.h"
#include "Game/OptionsMenu.h"
#include "Game/Services/ProfileData.h"
#include "Game/Services/StatsCounters.h"

class SecureStore;

namespace Game
{
// The stored login kind of a player who plays without an account.
inline constexpr int32_t kLoginKindGuest = 4;

struct AccountService : System::Object
{
    // Preference keys; the device identifier's key names its secure-store entry too.
    static constexpr const char* kLoginKindKey = "AccountLoginKind";
    static constexpr const char* kDeviceIdKey = "AccountDeviceId";
    static constexpr const char* kDeviceFlagKey = "AccountDeviceFlag";
    static constexpr const char* kLastAccountKey = kAccountKey;
    // The statistic every new account starts with.
    static constexpr const char* kStatisticName = kRatingStatistic;
    static constexpr int32_t kStartingStatistic = 100;

    System::String* userName;
    System::String* password;
    System::String* profileDisplayName;
    Backend::Client::AccountRequestFlags* infoRequest;
    ProfileData* profile;

    static inline StaticEvent<System::Action<Backend::Client::SignInResult*>> LoggedIn;
    static inline StaticEvent<System::Action<Backend::Client::RegistrationResult*>> Registered;
    static inline StaticEvent<System::Action<Backend::Client::BackendError*>> Failed;
    static inline System::String* PlayerId = nullptr;
    static inline System::String* SessionTicket = nullptr;

    // Starts the online session (the online match manager's start unless a test watches).
    static inline void (*startOnline)() = nullptr;
    static void StartOnline();
    // The credential store in use (the player's own unless a test gives one).
    static inline SecureStore* credentials = nullptr;

    AccountService();
    static AccountService* GetInstance();
    // The backend client's settings, made by the game when the resources hold none.
    static void EnsureBackendSettings();
    static constexpr const char* kBackendTitleId = "SEDGE";
    static constexpr const char* kLocalBackendAddress = "https://localhost:8443";
    static void ResetInstance();

    bool Login();
    void LoginWithUserName(System::String* name, System::String* pass);
    void Register(System::String* name, System::String* pass);
    void Logout();

    // The stored device identifier (moved out of the preferences when found there), or empty.
    static std::string StoredDeviceId();
    static SecureStore& Credentials();

    bool LoginWithDevice();
    void SendUserNameLogin();
    void OnDeviceLogin(Backend::Client::SignInResult* result);
    void OnUserNameLogin(Backend::Client::SignInResult* result);
    void OnRegisterSuccess(Backend::Client::RegistrationResult* result);
    void OnError(Backend::Client::BackendError* error);
    void RequestProfile(Backend::Client::SignInResult* result, bool complete);
    void CompleteLogin(Backend::Client::SignInResult* result, Backend::Client::AccountRecord* account);
    // A fresh identifier linked to the signed-in account, kept once the link is confirmed.
    void LinkNewDevice();

private:
    static inline AccountService* s_Instance = nullptr;
};

void RegisterAccounts(sr::Image* image);
}

#pragma once
// The backend client: sign-in, registration, device links, player profiles,
// statistics and leaderboards. Every call takes a request, a success and an
// error callback and optional custom data; the answer comes on the main thread
// in the frame after the call. The calls are answered by the local account store.
#include "Backend/LocalAccountStore.h"
#include "ScriptAPI/CoreModule/MonoBehaviour.h"
#include "Platform/ScriptRuntime/System/Collections/Generic/List.h"

namespace Backend
{

struct BackendError : System::Object
{
    int32_t error;
    int32_t httpCode;
    System::String* errorMessage;
    System::String* errorDetails;
    System::Object* customData;
    // "<message> (<code>, HTTP <status>)" and the details, when there are any.
    System::String* GenerateReport();
};

// Raised by calls that need a signed-in client.
struct BackendNotSignedInException : System::Exception
{
    explicit BackendNotSignedInException(System::String* message) : System::Exception(message) {}
};

struct CombinedInfoRequestParams : System::Object
{
    bool GetUserAccountInfo;
    bool GetPlayerProfile;
};

struct LoginWithDeviceIdRequest : System::Object
{
    bool CreateAccount;
    System::String* DeviceId;
    CombinedInfoRequestParams* InfoRequestParameters;
    System::String* TitleId;
};

struct LoginWithUserNameRequest : System::Object
{
    CombinedInfoRequestParams* InfoRequestParameters;
    System::String* Password;
    System::String* TitleId;
    System::String* Username;
};

struct RegisterUserRequest : System::Object
{
    System::String* DisplayName;
    System::String* Email;
    CombinedInfoRequestParams* InfoRequestParameters;
    bool LoginAfterRegistration;
    System::String* Password;
    bool RequireBothUsernameAndEmail;
    System::String* TitleId;
    System::String* Username;
};

struct LinkDeviceIdRequest : System::Object
{
    System::String* DeviceId;
    bool ForceLink;
};

struct PlayerProfileViewConstraints : System::Object
{
    bool ShowDisplayName;
};

struct GetPlayerProfileRequest : System::Object
{
    System::String* PlayerId;
    PlayerProfileViewConstraints* ProfileConstraints;
};

struct UserTitleInfo : System::Object
{
    System::String* DisplayName;
};

// A linked social-network account.
struct UserSocialInfo : System::Object
{
    System::String* Name;
};

struct UserAccountInfo : System::Object
{
    System::String* PlayerId;
    System::String* Username;
    UserTitleInfo* TitleInfo;
    UserSocialInfo* SocialInfo;
};

struct PlayerProfileModel : System::Object
{
    System::String* PlayerId;
    System::String* DisplayName;
};

struct CombinedInfoResult : System::Object
{
    UserAccountInfo* AccountInfo;
    PlayerProfileModel* PlayerProfile;
};

struct LoginResult : System::Object
{
    System::String* PlayerId;
    System::String* SessionTicket;
    bool NewlyCreated;
    CombinedInfoResult* InfoResultPayload;
    System::Object* CustomData;
};

struct RegisterUserResult : System::Object
{
    System::String* PlayerId;
    System::String* SessionTicket;
    System::String* Username;
    System::Object* CustomData;
};

struct LinkDeviceIdResult : System::Object
{
    System::Object* CustomData;
};

struct GetPlayerProfileResult : System::Object
{
    PlayerProfileModel* PlayerProfile;
    System::Object* CustomData;
};

struct StatisticUpdate : System::Object
{
    System::String* StatisticName;
    int32_t Value;
};

struct UpdatePlayerStatisticsRequest : System::Object
{
    System::Collections::Generic::List<StatisticUpdate*>* Statistics;
};

struct UpdatePlayerStatisticsResult : System::Object
{
    System::Object* CustomData;
};

struct GetPlayerStatisticsRequest : System::Object
{
    System::Collections::Generic::List<System::String*>* StatisticNames;
};

struct StatisticValue : System::Object
{
    System::String* StatisticName;
    int32_t Value;
};

struct GetPlayerStatisticsResult : System::Object
{
    // The signed-in player's statistics of the names asked for that it has, in the order asked.
    System::Collections::Generic::List<StatisticValue*>* Statistics;
    System::Object* CustomData;
};

struct GetLeaderboardRequest : System::Object
{
    System::String* StatisticName;
    int32_t StartPosition;
    int32_t MaxResultsCount;
};

struct GetLeaderboardAroundPlayerRequest : System::Object
{
    System::String* StatisticName;
    System::String* PlayerId; // none: the signed-in player
    int32_t MaxResultsCount;
};

struct PlayerLeaderboardEntry : System::Object
{
    System::String* PlayerId;
    System::String* DisplayName;
    int32_t Position;
    int32_t StatValue;
};

struct GetLeaderboardResult : System::Object
{
    System::Collections::Generic::List<PlayerLeaderboardEntry*>* Leaderboard;
    System::Object* CustomData;
};

// The client's settings.
struct BackendSettings
{
    static inline const char* titleId = "SEDGE";
};

struct BackendClient
{
    template<class R>
    using Success = System::Action<R*>;
    using Failure = System::Action<BackendError*>;

    static void LoginWithDeviceId(LoginWithDeviceIdRequest* request, Success<LoginResult>* success, Failure* failure,
                                  System::Object* customData = nullptr);
    static void LoginWithUserName(LoginWithUserNameRequest* request, Success<LoginResult>* success, Failure* failure,
                                  System::Object* customData = nullptr);
    static void RegisterUser(RegisterUserRequest* request, Success<RegisterUserResult>* success, Failure* failure,
                             System::Object* customData = nullptr);
    // Needs a signed-in client (BackendNotSignedInException otherwise).
    static void LinkDeviceId(LinkDeviceIdRequest* request, Success<LinkDeviceIdResult>* success, Failure* failure,
                             System::Object* customData = nullptr);
    static void GetPlayerProfile(GetPlayerProfileRequest* request, Success<GetPlayerProfileResult>* success, Failure* failure,
                                 System::Object* customData = nullptr);
    static void UpdatePlayerStatistics(UpdatePlayerStatisticsRequest* request, Success<UpdatePlayerStatisticsResult>* success,
                                       Failure* failure, System::Object* customData = nullptr);
    static void GetPlayerStatistics(GetPlayerStatisticsRequest* request, Success<GetPlayerStatisticsResult>* success, Failure* failure,
                                    System::Object* customData = nullptr);
    static void GetLeaderboard(GetLeaderboardRequest* request, Success<GetLeaderboardResult>* success, Failure* failure,
                               System::Object* customData = nullptr);
    static void GetLeaderboardAroundPlayer(GetLeaderboardAroundPlayerRequest* request, Success<GetLeaderboardResult>* success,
                                           Failure* failure, System::Object* customData = nullptr);

    static bool IsClientLoggedIn();
    // Forgets the session (a sign-out).
    static void ForgetSession();

    // Hands out the answers of the calls made before this frame; run once a frame.
    static void DeliverAnswers();
    // The store the calls are answered from (the per-user data folder's by default).
    static LocalAccountStore& Store();
    static void UseStore(const std::string& filePath, LocalAccountStore::HashCost cost);
    // Tests deliver answers themselves; otherwise a hidden component does it every frame.
    static inline bool deliverByHand = false;
};

// The hidden component that delivers the answers every frame.
struct BackendClientRunner : SedgeEngine::MonoBehaviour
{
    void Update();
};

void RegisterBackend(sr::Image* image);
}

/*
 * Connects the script-facing social interfaces to the engine's Game Center calls. A request passes
 * VerifyAuthentication, goes out through an internal call with its callback, and comes back
 * through a wrapper that turns native structures into script objects before invoking the callback.
 * Friends, users and achievement descriptions arrive in steps: a Clear method sizes a static
 * array, Set methods fill it by index, and a Trigger method delivers it. Leaderboard requests are
 * kept in m_GcBoards until the native side stops loading. These statics are shared by the whole
 * class and are created by StaticConstructor, so RunClassConstructor has to come before their use.
 */
#include "ScriptAPI/GameCenterModule/GameCenter.h"

#include <string>

#include "ScriptAPI/CoreModule/Debug.h"

namespace SedgeEngine::SocialPlatforms
{
namespace
{
constexpr char kPlaceholderName[] = "Uninitialized";
// Doubles as a marker: get_localUser takes a local user with this ID as not yet filled in.
// Changing how a new profile gets its ID affects that test.
constexpr char kPlaceholderID[] = "0";
constexpr char kPlaceholderAchievement[] = "unknown";
constexpr char kPlaceholderBoard[] = "unkown";

// A null string becomes empty text, so the ToString methods below can print records whose fields
// were never set.
std::string Text(System::String* s) { return s != nullptr ? sr::ToUtf8(s) : std::string(); }
std::string Text(bool b) { return b ? "True" : "False"; }
// Callers cast enums and 32-bit numbers to int64_t to reach this overload. A plain int would be
// ambiguous, because it converts equally well to bool.
std::string Text(int64_t v) { return std::to_string(v); }
std::string Text(const System::DateTime& d) { return Text(d.ToString()); }

// Raises the script null-reference error for a null pointer and otherwise hands the pointer back,
// so the check can sit inside an expression.
template<class T>
T* NotNull(T* p)
{
    if (p == nullptr)
        sr::RaiseNullReference();
    return p;
}

// Seconds since 1970-01-01 00:00 as a date-time.
System::DateTime FromUnixSeconds(int32_t seconds) { return System::DateTime::Create(1970, 1, 1).AddSeconds(double(seconds)); }
}

// Fills in placeholders instead of leaving nulls, so a profile can be read before real data
// arrives. The image is a fresh 32 by 32 texture for each profile.
SocialUserProfile::SocialUserProfile()
{
    m_UserName = sr::Str(kPlaceholderName);
    m_ID = sr::Str(kPlaceholderID);
    m_IsFriend = false;
    m_State = SocialUserState::Offline;
    m_Image = sr::New<Texture2D>(32, 32);
}

SocialUserProfile::SocialUserProfile(System::String* name, System::String* id, bool friend_, SocialUserState state, Texture2D* image)
{
    m_UserName = name;
    m_ID = id;
    m_IsFriend = friend_;
    m_State = state;
    m_Image = image;
}

// Prints ID, name, friend flag and state in that order. The state appears as its number, not its
// name, and the image is left out.
System::String* SocialUserProfile::ToString()
{
    return sr::Str((Text(m_ID) + " - " + Text(m_UserName) + " - " + Text(m_IsFriend) + " - " + Text(int64_t(m_State))).c_str());
}

// The base constructor runs first and sets the placeholder ID, which is how get_localUser later
// knows that the account data is still to be fetched.
SocialLocalUser::SocialLocalUser()
{
    m_Friends = sr::Array<IUserProfile*>::New(0);
    m_Authenticated = false;
    m_Underage = false;
}

SocialAchievement::SocialAchievement() : SocialAchievement(sr::Str(kPlaceholderAchievement), 0.0) {}

// Starts as neither completed nor hidden. Tick 0 is the earliest date-time, 1 January of year 1,
// and stands for never reported.
SocialAchievement::SocialAchievement(System::String* id, double percent)
    : SocialAchievement(id, percent, false, false, System::DateTime::FromTicks(0))
{
}

SocialAchievement::SocialAchievement(System::String* id, double percent, bool completed, bool hidden, System::DateTime lastReportedDate)
{
    m_Id = id;
    m_PercentCompleted = percent;
    m_Completed = completed;
    m_Hidden = hidden;
    m_LastReportedDate = lastReportedDate;
}

System::String* SocialAchievement::ToString()
{
    return sr::Str((Text(m_Id) + " - " + Text(System::Convert::ToString(m_PercentCompleted)) + " - " + Text(m_Completed) + " - " +
                    Text(m_Hidden) + " - " + Text(m_LastReportedDate)).c_str());
}

SocialAchievementDescription::SocialAchievementDescription(System::String* id, System::String* title, Texture2D* image,
    System::String* achievedDescription, System::String* unachievedDescription, bool hidden, int32_t points)
{
    m_Id = id;
    m_Title = title;
    m_Image = image;
    m_AchievedDescription = achievedDescription;
    m_UnachievedDescription = unachievedDescription;
    m_Hidden = hidden;
    m_Points = points;
}

// Points are printed before the hidden flag, unlike the constructor's parameter order, and the
// image is left out.
System::String* SocialAchievementDescription::ToString()
{
    return sr::Str((Text(m_Id) + " - " + Text(m_Title) + " - " + Text(m_AchievedDescription) + " - " + Text(m_UnachievedDescription) +
                    " - " + Text(int64_t(m_Points)) + " - " + Text(m_Hidden)).c_str());
}

// Fills in what a score made by script does not have yet: the placeholder user, the current time,
// an empty formatted value and rank -1.
SocialScore::SocialScore(System::String* leaderboardID, int64_t value)
    : SocialScore(leaderboardID, value, sr::Str(kPlaceholderID), System::DateTime::get_Now(), sr::Str(""), -1)
{
}

SocialScore::SocialScore(System::String* leaderboardID, int64_t value, System::String* userID, System::DateTime date,
    System::String* formattedValue, int32_t rank)
{
    m_LeaderboardID = leaderboardID;
    m_Value = value;
    m_UserID = userID;
    m_Date = date;
    m_FormattedValue = formattedValue;
    m_Rank = rank;
}

System::String* SocialScore::ToString()
{
    return sr::Str(("Rank: '" + Text(int64_t(m_Rank)) + "' Value: '" + Text(m_Value) + "' Category: '" + Text(m_LeaderboardID) +
                    "' PlayerID: '" + Text(m_UserID) + "' Date: '" + Text(m_Date) + "'").c_str());
}

// m_Id has to be set before m_LocalUserScore is built, because the score copies the ID pointer
// from it. The arrays start empty, not null, since ToString reads their lengths.
SocialLeaderboard::SocialLeaderboard()
{
    m_Id = sr::Str(kPlaceholderBoard);
    // The pair is a start and a count, not a start and an end: the first rank is 1 and ten entries
    // are asked for, so a range of {11, 10} would ask for the next ten.
    m_Range = ScoreRange{1, 10};
    m_UserScope = LeaderboardUserScope::Global;
    m_TimeScope = LeaderboardTimeScope::AllTime;
    m_Loading = false;
    m_LocalUserScore = sr::New<SocialScore>(m_Id, int64_t(0));
    m_MaxRange = 0;
    m_Scores = sr::Array<IScore*>::New(0);
    m_Title = sr::Str(kPlaceholderBoard);
    m_UserIDs = sr::Array<System::String*>::New(0);
}

// Null strings print as empty text, but a null score or filter array raises a null reference,
// because its length is needed. The range prints as [from,count], so a new board shows [1,10].
System::String* SocialLeaderboard::ToString()
{
    return sr::Str(("ID: '" + Text(m_Id) + "' Title: '" + Text(m_Title) + "' Loading: '" + Text(m_Loading) + "' ScoreRange: [" +
                    Text(int64_t(m_Range.from)) + "," + Text(int64_t(m_Range.count)) + "] MaxRange: '" + Text(int64_t(m_MaxRange)) +
                    "' Scores: '" + Text(int64_t(NotNull(m_Scores)->get_Length())) + "' LeaderboardUserScope: '" + Text(int64_t(m_UserScope)) +
                    "' LeaderboardTimeScope: '" + Text(int64_t(m_TimeScope)) + "' UserFilter: '" + Text(int64_t(NotNull(m_UserIDs)->get_Length())) +
                    "'").c_str());
}
}

namespace SedgeEngine::SocialPlatforms::GameCenter
{
namespace
{
using Platform = GameCenterPlatform;
// Joins the class prefix to each name by literal concatenation, so the argument has to be a string
// literal. Each name carries its parameter types, which have to agree with the function pointer
// type beside it; the compiler cannot check one against the other.
#define SEDGE_GC_CALL(name) "SedgeEngine.SocialPlatforms.GameCenter.GameCenterPlatform::" name
sr::InternalCall<void (*)()> s_Authenticate(SEDGE_GC_CALL("Authenticate()"));
sr::InternalCall<bool (*)()> s_GetAuthenticated(SEDGE_GC_CALL("GetAuthenticated()"));
sr::InternalCall<System::String* (*)()> s_UserName(SEDGE_GC_CALL("Internal_UserName()"));
sr::InternalCall<System::String* (*)()> s_UserID(SEDGE_GC_CALL("Internal_UserID()"));
sr::InternalCall<bool (*)()> s_GetIsUnderage(SEDGE_GC_CALL("GetIsUnderage()"));
sr::InternalCall<System::Object* (*)()> s_GetUserImage(SEDGE_GC_CALL("GetUserImage()"));
sr::InternalCall<void (*)(System::Object*)> s_LoadFriends(SEDGE_GC_CALL("LoadFriends(System.Object)"));
sr::InternalCall<void (*)(System::Object*)> s_LoadDescriptions(SEDGE_GC_CALL("InternalLoadAchievementDescriptions(System.Object)"));
sr::InternalCall<void (*)(System::Object*)> s_LoadAchievements(SEDGE_GC_CALL("InternalLoadAchievements(System.Object)"));
sr::InternalCall<void (*)(System::String*, double, System::Object*)> s_ReportProgress(
    SEDGE_GC_CALL("InternalReportProgress(System.String,System.Double,System.Object)"));
sr::InternalCall<void (*)(int64_t, System::String*, System::Object*)> s_ReportScore(
    SEDGE_GC_CALL("InternalReportScore(System.Int64,System.String,System.Object)"));
sr::InternalCall<void (*)(System::String*, System::Object*)> s_LoadScores(SEDGE_GC_CALL("InternalLoadScores(System.String,System.Object)"));
sr::InternalCall<void (*)()> s_ShowAchievementsUI(SEDGE_GC_CALL("Internal_ShowAchievementsUI()"));
sr::InternalCall<void (*)()> s_ShowLeaderboardUI(SEDGE_GC_CALL("Internal_ShowLeaderboardUI()"));
sr::InternalCall<void (*)(sr::Array<System::String*>*, System::Object*)> s_LoadUsers(
    SEDGE_GC_CALL("Internal_LoadUsers(System.String[],System.Object)"));
sr::InternalCall<void (*)()> s_ResetAllAchievements(SEDGE_GC_CALL("ResetAllAchievements()"));
sr::InternalCall<void (*)(bool)> s_ShowDefaultBanner(SEDGE_GC_CALL("ShowDefaultAchievementBanner(System.Boolean)"));
sr::InternalCall<void (*)(System::String*, int32_t)> s_ShowSpecificLeaderboardUI(
    SEDGE_GC_CALL("ShowSpecificLeaderboardUI(System.String,System.Int32)"));
#undef SEDGE_GC_CALL
#define SEDGE_BOARD_CALL(name) "SedgeEngine.SocialPlatforms.GameCenter.GcLeaderboard::" name
// Returns the native handle of the request as an integer. The first argument is the request object
// itself, and the last is the callback to run on completion.
sr::InternalCall<intptr_t (*)(System::Object*, System::String*, int32_t, int32_t, sr::Array<System::String*>*, int32_t, int32_t,
    System::Object*)>
    s_BoardLoadScores(SEDGE_BOARD_CALL("GcLeaderboard_LoadScores(System.Object,System.String,System.Int32,System.Int32,"
                                       "System.String[],System.Int32,System.Int32,System.Object)"));
sr::InternalCall<bool (*)(intptr_t)> s_BoardLoading(SEDGE_BOARD_CALL("GcLeaderboard_Loading(System.IntPtr)"));
sr::InternalCall<void (*)(intptr_t)> s_BoardDispose(SEDGE_BOARD_CALL("GcLeaderboard_Dispose(System.IntPtr)"));
#undef SEDGE_BOARD_CALL

void Log(const char* text) { Debug::Log(sr::Str(text)); }

// Answers a refused request at once with an array of length 0, so the callback can loop over the
// result without a null check. Element is named by the caller, while the callback type is deduced.
template<class Element, class Callback>
void CallWithEmpty(Callback* callback)
{
    if (callback != nullptr)
        callback->Invoke(sr::Array<Element*>::New(0));
}

// Goes through the runtime's class record, which leads to StaticConstructor because it is
// registered as the class constructor at the bottom of the file. Methods that use the static
// arrays or the request list call this first, directly or through get_localUser.
void RunClassConstructor() { sr::RunClassConstructor(sr::ClassOf<GameCenterPlatform>()); }

// The platform's records of an array of native structures, in order, as references of interface I.
template<class I, class Data, class Record>
sr::Array<I*>* ConvertAll(sr::Array<Data>* data, Record* (Data::*convert)() const)
{
    // Needs a non-null array, which the callers check beforehand. Empty input gives an empty
    // array, not null.
    auto* records = sr::Array<I*>::New(data->get_Length());
    for (intptr_t i = 0; i < data->get_Length(); ++i)
        (*records)[i] = ((*data)[i].*convert)();
    return records;
}
}

// Only the value 1 marks a friend. The native structure has no presence field, so the state is set
// to Offline for each profile.
SocialUserProfile* GcUserProfileData::ToUserProfile() const
{
    return sr::New<SocialUserProfile>(userName, userID, isFriend == 1, SocialUserState::Offline, image);
}

// The array has to be sized beforehand, by ClearFriends or ClearUsers. A null array raises; an
// index outside it is logged and the profile dropped, so with length 3 the indexes 0 to 2 are
// stored and 3 is not.
void GcUserProfileData::AddToArray(sr::Array<IUserProfile*>*& array, int32_t index) const
{
    if (NotNull(array)->get_Length() <= index || index < 0)
    {
        Debug::Log(sr::Str("Failed to add user profile: the index is out of range"));
        return;
    }
    (*array)[index] = ToUserProfile();
}

// Flags arrive as integers, and any value other than 0 counts as hidden.
SocialAchievementDescription* GcAchievementDescriptionData::ToAchievementDescription() const
{
    return sr::New<SocialAchievementDescription>(m_Identifier, m_Title, m_Image, m_AchievedDescription, m_UnachievedDescription,
        m_Hidden != 0, m_Points);
}

// The report date arrives as whole seconds since 1970 and is converted here: 86400 becomes 2
// January 1970, 00:00.
SocialAchievement* GcAchievementData::ToAchievement() const
{
    return sr::New<SocialAchievement>(m_Identifier, m_PercentCompleted, m_Completed != 0, m_Hidden != 0, FromUnixSeconds(m_LastReportedDate));
}

SocialScore* GcScoreData::ToScore() const
{
    // Joins the two 32-bit halves into one signed 64-bit score. High 1 and low 5 give 4294967296 +
    // 5 = 4294967301. The high half carries the sign: high -1 and low 5 give -4294967291. Shifting
    // as unsigned keeps a negative high half well defined.
    const int64_t value = int64_t((uint64_t(uint32_t(m_ValueHigh)) << 32) | uint64_t(m_ValueLow));
    return sr::New<SocialScore>(m_Category, value, m_PlayerID, FromUnixSeconds(m_Date), m_FormattedValue, m_Rank);
}

// Handle 0 means that no native request exists yet; LoadScores stores the real one.
GcLeaderboard::GcLeaderboard(SocialLeaderboard* board)
{
    m_GenericLeaderboard = board;
    m_InternalLeaderboard = 0;
}

// Without a board to receive them the scores are ignored, and the input is not even checked. With
// a board, a null array raises. The other setters below skip a missing board in the same way.
void GcLeaderboard::SetScores(sr::Array<GcScoreData>* scoreDatas)
{
    if (m_GenericLeaderboard == nullptr)
        return;
    m_GenericLeaderboard->SetScores(ConvertAll<IScore>(NotNull(scoreDatas), &GcScoreData::ToScore));
}

void GcLeaderboard::SetLocalScore(GcScoreData scoreData)
{
    if (m_GenericLeaderboard != nullptr)
        m_GenericLeaderboard->SetLocalUserScore(scoreData.ToScore());
}

void GcLeaderboard::SetMaxRange(uint32_t maxRange)
{
    if (m_GenericLeaderboard != nullptr)
        m_GenericLeaderboard->SetMaxRange(maxRange);
}

void GcLeaderboard::SetTitle(System::String* title)
{
    if (m_GenericLeaderboard != nullptr)
        m_GenericLeaderboard->SetTitle(title);
}

// Passes this object along, so that the native side has a target for the scores, title and range
// it finds. The returned handle has to be kept: Loading and Dispose identify the request by it.
void GcLeaderboard::LoadScores(System::String* leaderboardID, int32_t from, int32_t count, sr::Array<System::String*>* userIDs,
    int32_t userScope, int32_t timeScope, System::Action<bool>* callback)
{
    m_InternalLeaderboard = s_BoardLoadScores()(this, leaderboardID, from, count, userIDs, userScope, timeScope, callback);
}

bool GcLeaderboard::Loading() { return s_BoardLoading()(m_InternalLeaderboard); }

// Gives the native request back, then sets the handle to 0 so that this object no longer refers to
// it.
void GcLeaderboard::Dispose()
{
    s_BoardDispose()(m_InternalLeaderboard);
    m_InternalLeaderboard = 0;
}

// Fallback for a request that was not disposed of by ReleaseFinishedLeaderboards, which suppresses
// finalisation for those it handled. The base finaliser runs on both the normal and the failing
// path.
void GcLeaderboard::Finalize()
{
    try
    {
        Dispose();
    }
    catch (...)
    {
        System::Object::Finalize();
        throw;
    }
    System::Object::Finalize();
}

// Creates empty arrays so that a Trigger method that runs before any data arrived has an array to
// deliver. m_LocalUser is not created here; get_localUser does that on first use.
void GameCenterPlatform::StaticConstructor()
{
    s_adCache = sr::Array<IAchievementDescription*>::New(0);
    s_friends = sr::Array<IUserProfile*>::New(0);
    s_users = sr::Array<IUserProfile*>::New(0);
    m_GcBoards = sr::New<System::Collections::Generic::List<GcLeaderboard*>>();
}

SocialLocalUser* GameCenterPlatform::get_localUser()
{
    RunClassConstructor();
    // The object has to exist before PopulateLocalUser runs, because that method fills it in and
    // raises on null.
    if (m_LocalUser == nullptr)
        m_LocalUser = sr::New<SocialLocalUser>();
    // Fetches the account data only while the placeholder ID is still in place. Once a real ID is
    // stored, later calls return the same object without asking for the name, ID and image again.
    if (s_GetAuthenticated()() && System::String::Equals(m_LocalUser->get_id(), sr::Str(kPlaceholderID)))
        PopulateLocalUser();
    return m_LocalUser;
}

void GameCenterPlatform::Authenticate(ILocalUser* user, BoolCallback* callback)
{
    // Adapts the simpler callback to the two-argument form by dropping the error text. The null
    // check is inside the lambda, so it takes effect when the result arrives, not here.
    Authenticate(user, AuthCallback::FromLambda([callback](bool success, System::String*) { NotNull(callback)->Invoke(success); }));
}

void GameCenterPlatform::Authenticate(ILocalUser*, AuthCallback* callback)
{
    RunClassConstructor();
    // Stored in a static because the native call takes no arguments, and stored before that call
    // so that the result finds it however soon it comes. A second call made before the first
    // result replaces the callback.
    s_AuthenticateCallback = callback;
    s_Authenticate()();
}

// Gate for the requests below. It reads the flag cached on the local user, and get_localUser may
// refresh that flag first. A refusal is logged here, so callers only have to answer their own
// callback.
bool GameCenterPlatform::VerifyAuthentication()
{
    if (!get_localUser()->get_authenticated())
    {
        Log("Not authenticated with the social platform: the request was not sent");
        return false;
    }
    return true;
}

// When refused, the callback runs with false before this method returns; otherwise it travels to
// the engine and is answered later. Callers should expect both timings. The user argument is not
// used.
void GameCenterPlatform::LoadFriends(ILocalUser*, BoolCallback* callback)
{
    if (!VerifyAuthentication())
    {
        if (callback != nullptr)
            callback->Invoke(false);
        return;
    }
    s_LoadFriends()(callback);
}

void GameCenterPlatform::LoadAchievementDescriptions(DescriptionsCallback* callback)
{
    // The refused case still answers, with an empty array, so a caller waiting for the callback is
    // not left hanging.
    if (!VerifyAuthentication())
        return CallWithEmpty<IAchievementDescription>(callback);
    s_LoadDescriptions()(callback);
}

// Follows the same pattern as LoadFriends: a refused request reports false at once, and an
// accepted one is answered through ProgressCallbackWrapper.
void GameCenterPlatform::ReportProgress(System::String* id, double progress, BoolCallback* callback)
{
    if (!VerifyAuthentication())
    {
        if (callback != nullptr)
            callback->Invoke(false);
        return;
    }
    s_ReportProgress()(id, progress, callback);
}

void GameCenterPlatform::LoadAchievements(AchievementsCallback* callback)
{
    if (!VerifyAuthentication())
        return CallWithEmpty<IAchievement>(callback);
    s_LoadAchievements()(callback);
}

void GameCenterPlatform::ReportScore(int64_t score, System::String* board, BoolCallback* callback)
{
    if (!VerifyAuthentication())
    {
        if (callback != nullptr)
            callback->Invoke(false);
        return;
    }
    s_ReportScore()(score, board, callback);
}

// Loads by leaderboard ID alone and answers with an array of scores. The overload below takes a
// board object, honours its range and filters, and writes the results into it.
void GameCenterPlatform::LoadScores(System::String* category, ScoresCallback* callback)
{
    if (!VerifyAuthentication())
        return CallWithEmpty<IScore>(callback);
    s_LoadScores()(category, callback);
}

void GameCenterPlatform::LoadScores(ILeaderboard* board, BoolCallback* callback)
{
    if (!VerifyAuthentication())
    {
        if (callback != nullptr)
            callback->Invoke(false);
        return;
    }
    // The board has to be a SocialLeaderboard, since the results are written through that class's
    // setters; another implementation of ILeaderboard will not do.
    SocialLeaderboard* leaderboard = sr::Cast<SocialLeaderboard>(sr::AsObject(board));
    // Has to come before the new request is added. The new one still has handle 0, and the
    // clean-up asks each listed request whether it is loading and disposes of those that are not.
    ReleaseFinishedLeaderboards();
    GcLeaderboard* request = sr::New<GcLeaderboard>(leaderboard);
    // The list keeps the request referenced while the native side works. Without it the collector
    // could finalise the object, and Finalize would dispose of the native request.
    m_GcBoards->Add(request);
    sr::Array<System::String*>* filter = NotNull(leaderboard)->GetUserFilter();
    // An empty filter is passed as null, so the native side sees one form for no filter instead of
    // two.
    if (filter != nullptr && filter->get_Length() == 0)
        filter = nullptr;
    const ScoreRange range = leaderboard->get_range();
    request->LoadScores(leaderboard->get_id(), range.from, range.count, filter, int32_t(leaderboard->get_userScope()),
        int32_t(leaderboard->get_timeScope()), callback);
}

// Looks for the request that was made for this board. The answer is false when the user is not
// authenticated, when the board was never requested, and when its request has finished and been
// released, so false alone does not mean that scores arrived.
bool GameCenterPlatform::GetLoading(ILeaderboard* board)
{
    if (!VerifyAuthentication())
        return false;
    for (GcLeaderboard* request : *m_GcBoards)
        if (request->Contains(board))
            return request->Loading();
    return false;
}

void GameCenterPlatform::ReleaseFinishedLeaderboards()
{
    RunClassConstructor();
    // Walks backwards because RemoveAt moves later entries down by one. With three requests and
    // the middle one finished, removing index 1 moves the last into its place; that one was
    // already visited, and the loop goes on to index 0. A forward loop would skip it.
    for (int32_t i = m_GcBoards->get_Count() - 1; i >= 0; --i)
    {
        GcLeaderboard* request = m_GcBoards->get_Item(i);
        if (request->Loading())
            continue;
        // Disposes first, then suppresses finalisation so that the native request is not given
        // back a second time, and last drops the reference that kept the object alive.
        request->Dispose();
        sr::SuppressFinalize(request);
        m_GcBoards->RemoveAt(i);
    }
}

// There is no callback to tell, so a refused call leaves only the log line from
// VerifyAuthentication.
void GameCenterPlatform::ShowAchievementsUI()
{
    if (VerifyAuthentication())
        s_ShowAchievementsUI()();
}

void GameCenterPlatform::ShowLeaderboardUI()
{
    if (VerifyAuthentication())
        s_ShowLeaderboardUI()();
}

// Answered through the shared s_users array, which the native side sizes and fills before
// TriggerUsersCallbackWrapper delivers it.
void GameCenterPlatform::LoadUsers(sr::Array<System::String*>* userIds, ProfilesCallback* callback)
{
    if (!VerifyAuthentication())
        return CallWithEmpty<IUserProfile>(callback);
    s_LoadUsers()(userIds, callback);
}

SocialLeaderboard* GameCenterPlatform::CreateLeaderboard() { return sr::New<SocialLeaderboard>(); }
SocialAchievement* GameCenterPlatform::CreateAchievement() { return sr::New<SocialAchievement>(); }

// Does not go through VerifyAuthentication. The callback waits in a static, as the native call
// takes no arguments, and TriggerResetAchievementCallback picks it up.
void GameCenterPlatform::ResetAllAchievements(BoolCallback* callback)
{
    RunClassConstructor();
    s_ResetAchievements = callback;
    s_ResetAllAchievements()();
}

void GameCenterPlatform::ShowDefaultAchievementBanner(bool value) { s_ShowDefaultBanner()(value); }

// The scope is cast because the internal call's signature names System.Int32. Neither this method
// nor the banner switch above checks authentication.
void GameCenterPlatform::ShowSpecificLeaderboardUI(System::String* leaderboardID, LeaderboardTimeScope timeScope)
{
    s_ShowSpecificLeaderboardUI()(leaderboardID, int32_t(timeScope));
}

// Refreshes the local user before the callback runs, so the callback already sees the new name, ID
// and authentication flag.
void GameCenterPlatform::AuthenticateCallbackWrapper(int32_t result, System::String* error)
{
    RunClassConstructor();
    PopulateLocalUser();
    if (AuthCallback* callback = s_AuthenticateCallback)
    {
        // Cleared before the call, so a callback that starts another Authenticate keeps the one it
        // has just stored. Clearing afterwards would wipe it out.
        s_AuthenticateCallback = nullptr;
        callback->Invoke(result == 1, error);
    }
}

// First step of a description load. An array that already has the right length is kept together
// with its old entries, which SetAchievementDescription then overwrites one by one; another size
// gets a new array of nulls.
void GameCenterPlatform::ClearAchievementDescriptions(int32_t size)
{
    RunClassConstructor();
    if (s_adCache == nullptr || s_adCache->get_Length() != size)
        s_adCache = sr::Array<IAchievementDescription*>::New(size);
}

// Second step: number has to lie within the size last given to ClearAchievementDescriptions.
void GameCenterPlatform::SetAchievementDescription(GcAchievementDescriptionData data, int32_t number)
{
    RunClassConstructor();
    (*NotNull(s_adCache))[number] = data.ToAchievementDescription();
}

// Images are set on records that already exist, so the description at this index has to be stored
// first; an empty slot raises a null reference. An index outside the array is only logged.
void GameCenterPlatform::SetAchievementDescriptionImage(Texture2D* texture, int32_t number)
{
    RunClassConstructor();
    if (NotNull(s_adCache)->get_Length() <= number || number < 0)
    {
        Log("Achievement description image index is out of range");
        return;
    }
    // The unchecked cast holds because SetAchievementDescription is what fills this array, and it
    // stores SocialAchievementDescription objects. Storing another class in the array would break
    // it.
    NotNull(static_cast<SocialAchievementDescription*>((*s_adCache)[number]))->SetImage(texture);
}

// Last step: an empty result is logged but still delivered. The callback receives the cached array
// itself, not a copy, so a later load of the same size overwrites the entries in the array it was
// given.
void GameCenterPlatform::TriggerAchievementDescriptionCallback(DescriptionsCallback* callback)
{
    RunClassConstructor();
    if (callback == nullptr || s_adCache == nullptr)
        return;
    if (s_adCache->get_Length() == 0)
        Log("No achievement descriptions returned");
    callback->Invoke(s_adCache);
}

// Without a callback nothing is converted, as nobody would see the result. Otherwise a null array
// raises and an empty one is logged and delivered.
void GameCenterPlatform::AchievementCallbackWrapper(AchievementsCallback* callback, sr::Array<GcAchievementData>* result)
{
    if (callback == nullptr)
        return;
    if (NotNull(result)->get_Length() == 0)
        Log("No achievements returned");
    callback->Invoke(ConvertAll<IAchievement>(result, &GcAchievementData::ToAchievement));
}

void GameCenterPlatform::ProgressCallbackWrapper(BoolCallback* callback, bool success)
{
    if (callback != nullptr)
        callback->Invoke(success);
}

void GameCenterPlatform::ScoreCallbackWrapper(BoolCallback* callback, bool success)
{
    if (callback != nullptr)
        callback->Invoke(success);
}

// Unlike the achievement wrapper, this one delivers an empty result without logging it.
void GameCenterPlatform::ScoreLoaderCallbackWrapper(ScoresCallback* callback, sr::Array<GcScoreData>* result)
{
    if (callback == nullptr)
        return;
    callback->Invoke(ConvertAll<IScore>(NotNull(result), &GcScoreData::ToScore));
}

void GameCenterPlatform::LeaderboardCallbackWrapper(BoolCallback* callback, bool success)
{
    // The native side finished a request before calling: it need not be held any longer.
    ReleaseFinishedLeaderboards();
    if (callback != nullptr)
        callback->Invoke(success);
}

// The array is taken by reference to the pointer, so a new array replaces the caller's static. One
// of the right size stays as it is, old profiles included.
void GameCenterPlatform::SafeClearArray(sr::Array<IUserProfile*>*& array, int32_t size)
{
    if (array == nullptr || array->get_Length() != size)
        array = sr::Array<IUserProfile*>::New(size);
}

// Shared by friends and users. The profile at this index has to be stored before its image, since
// an empty slot raises; an index outside the array is logged and ignored.
void GameCenterPlatform::SafeSetUserImage(sr::Array<IUserProfile*>*& array, Texture2D* texture, int32_t number)
{
    if (NotNull(array)->get_Length() <= number || number < 0)
    {
        Log("Failed to set the user image: the index is out of range");
        Log("The user image was not set");
        return;
    }
    // Holds because AddToArray stores the SocialUserProfile objects made by ToUserProfile.
    NotNull(static_cast<SocialUserProfile*>((*array)[number]))->SetImage(texture);
}

// Opens a friends load. The order is ClearFriends, SetFriends for each index, SetFriendImage where
// there is an image, then TriggerFriendsCallbackWrapper.
void GameCenterPlatform::ClearFriends(int32_t size)
{
    RunClassConstructor();
    SafeClearArray(s_friends, size);
}

void GameCenterPlatform::SetFriends(GcUserProfileData data, int32_t number)
{
    RunClassConstructor();
    data.AddToArray(s_friends, number);
}

void GameCenterPlatform::SetFriendImage(Texture2D* texture, int32_t number)
{
    RunClassConstructor();
    SafeSetUserImage(s_friends, texture, number);
}

void GameCenterPlatform::TriggerFriendsCallbackWrapper(BoolCallback* callback, int32_t result)
{
    RunClassConstructor();
    // Hands the friends to the local user before the callback runs, so the callback can read them
    // there. This happens whatever the result is, and m_LocalUser has to exist by then.
    if (s_friends != nullptr)
        NotNull(m_LocalUser)->SetFriends(s_friends);
    if (callback != nullptr)
        callback->Invoke(result == 1);
}

// Opens a users load, with the same steps as for friends but in its own array, so the two loads do
// not overwrite each other.
void GameCenterPlatform::ClearUsers(int32_t size)
{
    RunClassConstructor();
    SafeClearArray(s_users, size);
}

void GameCenterPlatform::SetUser(GcUserProfileData data, int32_t number)
{
    RunClassConstructor();
    data.AddToArray(s_users, number);
}

void GameCenterPlatform::SetUserImage(Texture2D* texture, int32_t number)
{
    RunClassConstructor();
    SafeSetUserImage(s_users, texture, number);
}

// Delivers the shared array without a copy. A later load of the same size writes into that array,
// so a callback that wants to keep the profiles should copy them out.
void GameCenterPlatform::TriggerUsersCallbackWrapper(ProfilesCallback* callback)
{
    RunClassConstructor();
    if (callback != nullptr)
        callback->Invoke(s_users);
}

// The result comes without a callback argument, so the one stored by ResetAllAchievements is used;
// if it is null the result is dropped.
void GameCenterPlatform::TriggerResetAchievementCallback(bool result)
{
    RunClassConstructor();
    if (BoolCallback* callback = s_ResetAchievements)
        callback->Invoke(result);
}

void GameCenterPlatform::PopulateLocalUser()
{
    RunClassConstructor();
    const bool authenticated = s_GetAuthenticated()();
    // get_localUser creates this object and nothing here does, so it has to have been called
    // before.
    SocialLocalUser* user = NotNull(m_LocalUser);
    user->SetAuthenticated(authenticated);
    user->SetUserName(s_UserName()());
    // Replaces the placeholder ID, which is what stops get_localUser from fetching the account
    // data on each later call.
    user->SetUserID(s_UserID()());
    user->SetUnderage(s_GetIsUnderage()());
    // The internal call is declared as returning a plain object, so the image is cast back to a
    // texture before it is stored.
    user->SetImage(sr::Cast<Texture2D>(s_GetUserImage()()));
}
}

namespace SedgeEngine::SocialPlatforms
{
// Creates the Game Center service on first use, so script code works without choosing a service.
ISocialService* Social::get_Active()
{
    if (s_Active == nullptr)
        s_Active = sr::New<GameCenter::GameCenterPlatform>();
    return s_Active;
}

// Replaces the service for later calls. Setting null does not switch the feature off: the next
// get_Active creates a Game Center service again.
void Social::set_Active(ISocialService* value) { s_Active = value; }

// Goes through get_Active, so it creates the default service when needed and follows a service set
// by script.
ILocalUser* Social::get_localUser() { return get_Active()->get_localUser(); }
}

namespace SedgeEngine
{
namespace
{
// Interface methods have no body of their own, so they are registered as public, virtual and
// abstract together.
constexpr uint32_t kAbstract = sr::kMethodPublic | sr::kMethodVirtual | sr::kMethodAbstract;

// Used for both IUserProfile and ILocalUser, so that the profile accessors are listed on each of
// them. The builder's type depends on I, which is why the calls need the template keyword.
template<class I>
sr::ClassBuilder<I>& AddProfileAccessors(sr::ClassBuilder<I>& builder)
{
    return builder.template Method<&I::get_userName>("get_userName", {}, kAbstract)
        .template Method<&I::get_id>("get_id", {}, kAbstract)
        .template Method<&I::get_isFriend>("get_isFriend", {}, kAbstract)
        .template Method<&I::get_state>("get_state", {}, kAbstract)
        .template Method<&I::get_image>("get_image", {}, kAbstract);
}
}

void RegisterGameCenterModule(sr::Image* image)
{
    static bool s_Registered = false;
    if (s_Registered)
        return;
    // Set before the definitions start, so a nested or repeated call returns at once and no type
    // is defined twice. The flag is not tied to an image: a second call with a different one does
    // nothing.
    s_Registered = true;
    namespace SP = SocialPlatforms;
    namespace GC = SocialPlatforms::GameCenter;
    const char* ns = "SedgeEngine.SocialPlatforms";
    sr::DefineEnum<SP::SocialUserState>(image, ns, "SocialUserState");
    sr::DefineEnum<SP::LeaderboardUserScope>(image, ns, "LeaderboardUserScope");
    sr::DefineEnum<SP::LeaderboardTimeScope>(image, ns, "LeaderboardTimeScope");
    sr::DefineValueType<SP::ScoreRange>(image, ns, "ScoreRange").Field("from", &SP::ScoreRange::from).Field("count", &SP::ScoreRange::count);
    using UP = SP::IUserProfile;
    auto profile = sr::DefineInterface<UP>(image, ns, "IUserProfile");
    AddProfileAccessors(profile);
    using LU = SP::ILocalUser;
    auto localUser = sr::DefineInterface<LU>(image, ns, "ILocalUser");
    AddProfileAccessors(localUser)
        .Method<&LU::get_friends>("get_friends", {}, kAbstract)
        .Method<&LU::get_authenticated>("get_authenticated", {}, kAbstract)
        .Method<&LU::get_underage>("get_underage", {}, kAbstract);
    using IA = SP::IAchievement;
    sr::DefineInterface<IA>(image, ns, "IAchievement")
        .Method<&IA::get_id>("get_id", {}, kAbstract)
        .Method<&IA::set_id>("set_id", {"value"}, kAbstract)
        .Method<&IA::get_percentCompleted>("get_percentCompleted", {}, kAbstract)
        .Method<&IA::set_percentCompleted>("set_percentCompleted", {"value"}, kAbstract)
        .Method<&IA::get_completed>("get_completed", {}, kAbstract)
        .Method<&IA::get_hidden>("get_hidden", {}, kAbstract)
        .Method<&IA::get_lastReportedDate>("get_lastReportedDate", {}, kAbstract);
    using AD = SP::IAchievementDescription;
    sr::DefineInterface<AD>(image, ns, "IAchievementDescription")
        .Method<&AD::get_id>("get_id", {}, kAbstract)
        .Method<&AD::set_id>("set_id", {"value"}, kAbstract)
        .Method<&AD::get_title>("get_title", {}, kAbstract)
        .Method<&AD::get_image>("get_image", {}, kAbstract)
        .Method<&AD::get_achievedDescription>("get_achievedDescription", {}, kAbstract)
        .Method<&AD::get_unachievedDescription>("get_unachievedDescription", {}, kAbstract)
        .Method<&AD::get_hidden>("get_hidden", {}, kAbstract)
        .Method<&AD::get_points>("get_points", {}, kAbstract);
    using IS = SP::IScore;
    sr::DefineInterface<IS>(image, ns, "IScore")
        .Method<&IS::get_leaderboardID>("get_leaderboardID", {}, kAbstract)
        .Method<&IS::set_leaderboardID>("set_leaderboardID", {"value"}, kAbstract)
        .Method<&IS::get_value>("get_value", {}, kAbstract)
        .Method<&IS::set_value>("set_value", {"value"}, kAbstract);
    using IL = SP::ILeaderboard;
    sr::DefineInterface<IL>(image, ns, "ILeaderboard")
        .Method<&IL::get_id>("get_id", {}, kAbstract)
        .Method<&IL::set_id>("set_id", {"value"}, kAbstract)
        .Method<&IL::get_userScope>("get_userScope", {}, kAbstract)
        .Method<&IL::set_userScope>("set_userScope", {"value"}, kAbstract)
        .Method<&IL::get_range>("get_range", {}, kAbstract)
        .Method<&IL::set_range>("set_range", {"value"}, kAbstract)
        .Method<&IL::get_timeScope>("get_timeScope", {}, kAbstract)
        .Method<&IL::set_timeScope>("set_timeScope", {"value"}, kAbstract)
        .Method<&IL::GetUserFilter>("GetUserFilter", {}, kAbstract)
        .Method<&IL::get_localUserScore>("get_localUserScore", {}, kAbstract)
        .Method<&IL::get_maxRange>("get_maxRange", {}, kAbstract)
        .Method<&IL::get_scores>("get_scores", {}, kAbstract)
        .Method<&IL::get_title>("get_title", {}, kAbstract);
    using SS = SP::ISocialService;
    // Authenticate and LoadScores are overloaded, so a cast to the exact member pointer type picks
    // the one to register. Without it the compiler could not tell which address is meant.
    sr::DefineInterface<SS>(image, ns, "ISocialService")
        .Method<&SS::get_localUser>("get_localUser", {}, kAbstract)
        .Method<static_cast<void (SS::*)(LU*, SS::BoolCallback*)>(&SS::Authenticate)>("Authenticate", {"user", "callback"}, kAbstract)
        .Method<static_cast<void (SS::*)(LU*, SS::AuthCallback*)>(&SS::Authenticate)>("Authenticate", {"user", "callback"}, kAbstract)
        .Method<&SS::LoadFriends>("LoadFriends", {"user", "callback"}, kAbstract)
        .Method<&SS::LoadAchievementDescriptions>("LoadAchievementDescriptions", {"callback"}, kAbstract)
        .Method<&SS::ReportProgress>("ReportProgress", {"achievementID", "progress", "callback"}, kAbstract)
        .Method<&SS::LoadAchievements>("LoadAchievements", {"callback"}, kAbstract)
        .Method<&SS::ReportScore>("ReportScore", {"score", "board", "callback"}, kAbstract)
        .Method<static_cast<void (SS::*)(System::String*, SS::ScoresCallback*)>(&SS::LoadScores)>("LoadScores",
            {"leaderboardID", "callback"}, kAbstract)
        .Method<static_cast<void (SS::*)(IL*, SS::BoolCallback*)>(&SS::LoadScores)>("LoadScores", {"board", "callback"}, kAbstract)
        .Method<&SS::GetLoading>("GetLoading", {"board"}, kAbstract)
        .Method<&SS::ShowAchievementsUI>("ShowAchievementsUI", {}, kAbstract)
        .Method<&SS::ShowLeaderboardUI>("ShowLeaderboardUI", {}, kAbstract)
        .Method<&SS::LoadUsers>("LoadUsers", {"userIDs", "callback"}, kAbstract)
        .Method<&SS::CreateLeaderboard>("CreateLeaderboard", {}, kAbstract)
        .Method<&SS::CreateAchievement>("CreateAchievement", {}, kAbstract);
    sr::DefineClass<SP::Social, System::Object>(image, ns, "Social")
        .StaticField("s_Active", &SP::Social::s_Active, sr::kFieldPrivate)
        .Method<&SP::Social::get_Active>("get_Active")
        .Method<&SP::Social::set_Active>("set_Active", {"value"})
        .Method<&SP::Social::get_localUser>("get_localUser");
    sr::DefineClass<SP::SocialUserProfile, System::Object>(image, ns, "SocialUserProfile")
        .Interface<UP>()
        .Field("m_UserName", &SP::SocialUserProfile::m_UserName, sr::kFieldPrivate)
        .Field("m_ID", &SP::SocialUserProfile::m_ID, sr::kFieldPrivate)
        .Field("m_IsFriend", &SP::SocialUserProfile::m_IsFriend, sr::kFieldPrivate)
        .Field("m_State", &SP::SocialUserProfile::m_State, sr::kFieldPrivate)
        .Field("m_Image", &SP::SocialUserProfile::m_Image, sr::kFieldPrivate);
    // Names SocialUserProfile as the parent, so the profile fields come from there and only the
    // three added ones are listed.
    sr::DefineClass<SP::SocialLocalUser, SP::SocialUserProfile>(image, ns, "SocialLocalUser")
        .Interface<LU>()
        .Field("m_Friends", &SP::SocialLocalUser::m_Friends, sr::kFieldPrivate)
        .Field("m_Authenticated", &SP::SocialLocalUser::m_Authenticated, sr::kFieldPrivate)
        .Field("m_Underage", &SP::SocialLocalUser::m_Underage, sr::kFieldPrivate);
    sr::DefineClass<SP::SocialAchievement, System::Object>(image, ns, "SocialAchievement").Interface<IA>();
    sr::DefineClass<SP::SocialAchievementDescription, System::Object>(image, ns, "SocialAchievementDescription").Interface<AD>();
    sr::DefineClass<SP::SocialScore, System::Object>(image, ns, "SocialScore").Interface<IS>();
    sr::DefineClass<SP::SocialLeaderboard, System::Object>(image, ns, "SocialLeaderboard").Interface<IL>();

    const char* gc = "SedgeEngine.SocialPlatforms.GameCenter";
    // These structures carry native results to the Set methods and wrappers above. The names are
    // given as strings, so renaming a C++ field does not change the name the runtime knows.
    sr::DefineValueType<GC::GcUserProfileData>(image, gc, "GcUserProfileData")
        .Field("userName", &GC::GcUserProfileData::userName)
        .Field("userID", &GC::GcUserProfileData::userID)
        .Field("isFriend", &GC::GcUserProfileData::isFriend)
        .Field("image", &GC::GcUserProfileData::image);
    sr::DefineValueType<GC::GcAchievementDescriptionData>(image, gc, "GcAchievementDescriptionData")
        .Field("m_Identifier", &GC::GcAchievementDescriptionData::m_Identifier)
        .Field("m_Title", &GC::GcAchievementDescriptionData::m_Title)
        .Field("m_Image", &GC::GcAchievementDescriptionData::m_Image)
        .Field("m_AchievedDescription", &GC::GcAchievementDescriptionData::m_AchievedDescription)
        .Field("m_UnachievedDescription", &GC::GcAchievementDescriptionData::m_UnachievedDescription)
        .Field("m_Hidden", &GC::GcAchievementDescriptionData::m_Hidden)
        .Field("m_Points", &GC::GcAchievementDescriptionData::m_Points);
    sr::DefineValueType<GC::GcAchievementData>(image, gc, "GcAchievementData")
        .Field("m_Identifier", &GC::GcAchievementData::m_Identifier)
        .Field("m_PercentCompleted", &GC::GcAchievementData::m_PercentCompleted)
        .Field("m_Completed", &GC::GcAchievementData::m_Completed)
        .Field("m_Hidden", &GC::GcAchievementData::m_Hidden)
        .Field("m_LastReportedDate", &GC::GcAchievementData::m_LastReportedDate);
    // The score value is split over m_ValueLow and m_ValueHigh, which GcScoreData::ToScore joins
    // again.
    sr::DefineValueType<GC::GcScoreData>(image, gc, "GcScoreData")
        .Field("m_Category", &GC::GcScoreData::m_Category)
        .Field("m_ValueLow", &GC::GcScoreData::m_ValueLow)
        .Field("m_ValueHigh", &GC::GcScoreData::m_ValueHigh)
        .Field("m_Date", &GC::GcScoreData::m_Date)
        .Field("m_FormattedValue", &GC::GcScoreData::m_FormattedValue)
        .Field("m_PlayerID", &GC::GcScoreData::m_PlayerID)
        .Field("m_Rank", &GC::GcScoreData::m_Rank);
    using L = GC::GcLeaderboard;
    // Registers the setters that the native side can use to fill the board while a request is
    // under way.
    sr::DefineClass<L, System::Object>(image, gc, "GcLeaderboard")
        .Field("m_InternalLeaderboard", &L::m_InternalLeaderboard, sr::kFieldPrivate)
        .Field("m_GenericLeaderboard", &L::m_GenericLeaderboard, sr::kFieldPrivate)
        .Method<&L::SetScores>("SetScores", {"scoreDatas"})
        .Method<&L::SetLocalScore>("SetLocalScore", {"scoreData"})
        .Method<&L::SetMaxRange>("SetMaxRange", {"maxRange"})
        .Method<&L::SetTitle>("SetTitle", {"title"})
        .Method<&L::Dispose>("Dispose");
    using P = GC::GameCenterPlatform;
    // The callback wrappers and setters are registered as private: they are there for the runtime
    // to find by name and are not part of what script code calls.
    constexpr uint32_t kInternal = sr::kMethodPrivate;
    // The strings have to stay in step with the names the engine looks up, whatever the C++
    // methods are called. ClassConstructor ties StaticConstructor to the class; without it
    // RunClassConstructor would not create the arrays and the request list, and they would stay
    // null.
    sr::DefineClass<P, System::Object>(image, gc, "GameCenterPlatform")
        .Interface<SS>()
        .StaticField("s_AuthenticateCallback", &P::s_AuthenticateCallback, sr::kFieldPrivate)
        .StaticField("s_adCache", &P::s_adCache, sr::kFieldPrivate)
        .StaticField("s_friends", &P::s_friends, sr::kFieldPrivate)
        .StaticField("s_users", &P::s_users, sr::kFieldPrivate)
        .StaticField("s_ResetAchievements", &P::s_ResetAchievements, sr::kFieldPrivate)
        .StaticField("m_LocalUser", &P::m_LocalUser, sr::kFieldPrivate)
        .StaticField("m_GcBoards", &P::m_GcBoards, sr::kFieldPrivate)
        .ClassConstructor<&P::StaticConstructor>()
        .Method<&P::AuthenticateCallbackWrapper>("AuthenticateCallbackWrapper", {"result", "error"}, kInternal)
        .Method<&P::ClearAchievementDescriptions>("ClearAchievementDescriptions", {"size"}, kInternal)
        .Method<&P::SetAchievementDescription>("SetAchievementDescription", {"data", "number"}, kInternal)
        .Method<&P::SetAchievementDescriptionImage>("SetAchievementDescriptionImage", {"texture", "number"}, kInternal)
        .Method<&P::TriggerAchievementDescriptionCallback>("TriggerAchievementDescriptionCallback", {"cb"}, kInternal)
        .Method<&P::AchievementCallbackWrapper>("AchievementCallbackWrapper", {"cb", "result"}, kInternal)
        .Method<&P::ProgressCallbackWrapper>("ProgressCallbackWrapper", {"cb", "success"}, kInternal)
        .Method<&P::ScoreCallbackWrapper>("ScoreCallbackWrapper", {"cb", "success"}, kInternal)
        .Method<&P::ScoreLoaderCallbackWrapper>("ScoreLoaderCallbackWrapper", {"cb", "result"}, kInternal)
        .Method<&P::LeaderboardCallbackWrapper>("LeaderboardCallbackWrapper", {"cb", "success"}, kInternal)
        .Method<&P::ClearFriends>("ClearFriends", {"size"}, kInternal)
        .Method<&P::SetFriends>("SetFriends", {"data", "number"}, kInternal)
        .Method<&P::SetFriendImage>("SetFriendImage", {"texture", "number"}, kInternal)
        .Method<&P::TriggerFriendsCallbackWrapper>("TriggerFriendsCallbackWrapper", {"cb", "result"}, kInternal)
        .Method<&P::ClearUsers>("ClearUsers", {"size"}, kInternal)
        .Method<&P::SetUser>("SetUser", {"data", "number"}, kInternal)
        .Method<&P::SetUserImage>("SetUserImage", {"texture", "number"}, kInternal)
        .Method<&P::TriggerUsersCallbackWrapper>("TriggerUsersCallbackWrapper", {"cb"}, kInternal)
        .Method<&P::TriggerResetAchievementCallback>("TriggerResetAchievementCallback", {"result"}, kInternal)
        .Method<&P::PopulateLocalUser>("PopulateLocalUser", {}, kInternal)
        .Method<&P::SafeSetUserImage>("SafeSetUserImage", {"array", "texture", "number"}, kInternal)
        .Method<&P::SafeClearArray>("SafeClearArray", {"array", "size"}, kInternal);
}
}

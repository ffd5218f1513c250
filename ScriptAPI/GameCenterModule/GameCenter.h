/*
 * Gives scripts one set of interfaces for social data, with the records behind them and a Game
 * Center implementation. A request enters through an ISocialService method, and its answer comes
 * back later through a static method of GameCenterPlatform. Answers carry the plain Gc...Data
 * structures, whose To... methods build the Social... objects that scripts see through the
 * interfaces. Friends, users and achievement descriptions arrive piece by piece and gather in
 * static arrays, so there the clear, set and trigger calls belong in that order. Leaderboards take
 * another path: a GcLeaderboard ties the script's board to a native request.
 */
#pragma once
// "SedgeEngine.GameCenterModule.dll": the records of the social API (profiles,
// the local user, achievements and their descriptions, scores, leaderboards),
// the plain structures in which the platform layer hands its data over, and
// GameCenterPlatform, whose requests go to the platform's internal calls and
// whose static callback methods the platform calls by name with the answers.
#include <cstdint>

#include "Platform/ScriptRuntime/Delegate.h"
#include "Platform/ScriptRuntime/ScriptRuntime.h"
#include "Platform/ScriptRuntime/System/BaseTypes.h"
#include "Platform/ScriptRuntime/System/Collections/Generic/List.h"
#include "ScriptAPI/CoreModule/Texture.h"

namespace SedgeEngine::SocialPlatforms
{
// Being inline, this is one array with one address for all the source files that include the
// header.
inline constexpr char kGameCenterModuleAssembly[] = "SedgeEngine.GameCenterModule.dll";

// Zero is Online, so a state field that was merely zeroed reads as a user who is present; Offline
// has to be stored explicitly.
enum class SocialUserState : int32_t
{
    Online = 0,
    OnlineAndAway = 1,
    OnlineAndBusy = 2,
    Offline = 3,
    Playing = 4,
};

// GcLeaderboard::LoadScores takes this scope as a plain int32_t, so the numbers are part of the
// contract: FriendsOnly travels as 1. Renumbering would change the request without a compile
// error.
enum class LeaderboardUserScope : int32_t
{
    Global = 0,
    FriendsOnly = 1,
};

// Zero means Today, not AllTime, so a zeroed scope narrows a request to the shortest period. Like
// the user scope, it is passed on as a bare integer.
enum class LeaderboardTimeScope : int32_t
{
    Today = 0,
    Week = 1,
    AllTime = 2,
};

// A start and a length, not a start and an end: from 11 with count 10 covers 11 to 20. Getters
// return it by value, so changing the result of get_range leaves the board as it was until
// set_range is called.
struct ScoreRange
{
    int32_t from;
    int32_t count;
};

// The record interfaces of the social API: what scripts (and the platform)
// read of a record whatever platform made it. A reference of an interface type
// points at the interface's part of its object, so record arrays handed to
// scripts are arrays of the interface type.
// The accessors of a user profile. Each interface that has them gets its own
// copy of this base: the local user's class has the profile class's part and the
// local user's, and one definition there overrides both, where a shared
// IUserProfile base would be ambiguous in it.
template<class Interface>
struct UserProfileAccessors
{
    virtual System::String* get_userName() = 0;
    virtual System::String* get_id() = 0;
    virtual bool get_isFriend() = 0;
    virtual SocialUserState get_state() = 0;
    virtual Texture2D* get_image() = 0;
};

struct IUserProfile : UserProfileAccessors<IUserProfile>
{
};

// An ILocalUser does not convert to an IUserProfile, although both offer the same five accessors:
// their bases are different instantiations of the template. Code that holds one and needs the
// other has to go through the object's class.
struct ILocalUser : UserProfileAccessors<ILocalUser>
{
    virtual sr::Array<IUserProfile*>* get_friends() = 0;
    virtual bool get_authenticated() = 0;
    virtual bool get_underage() = 0;
};

// Scripts can set only the id and the percentage, the same two values that ReportProgress takes.
// Completion, the hidden flag and the date are read-only here.
struct IAchievement
{
    virtual System::String* get_id() = 0;
    virtual void set_id(System::String* value) = 0;
    virtual double get_percentCompleted() = 0;
    virtual void set_percentCompleted(double value) = 0;
    virtual bool get_completed() = 0;
    virtual bool get_hidden() = 0;
    virtual System::DateTime get_lastReportedDate() = 0;
};

struct IAchievementDescription
{
    virtual System::String* get_id() = 0;
    virtual void set_id(System::String* value) = 0;
    virtual System::String* get_title() = 0;
    virtual Texture2D* get_image() = 0;
    virtual System::String* get_achievedDescription() = 0;
    virtual System::String* get_unachievedDescription() = 0;
    virtual bool get_hidden() = 0;
    virtual int32_t get_points() = 0;
};

struct IScore
{
    virtual System::String* get_leaderboardID() = 0;
    virtual void set_leaderboardID(System::String* value) = 0;
    virtual int64_t get_value() = 0;
    virtual void set_value(int64_t value) = 0;
};

struct ILeaderboard
{
    virtual System::String* get_id() = 0;
    virtual void set_id(System::String* value) = 0;
    virtual LeaderboardUserScope get_userScope() = 0;
    virtual void set_userScope(LeaderboardUserScope value) = 0;
    virtual ScoreRange get_range() = 0;
    virtual void set_range(ScoreRange value) = 0;
    virtual LeaderboardTimeScope get_timeScope() = 0;
    virtual void set_timeScope(LeaderboardTimeScope value) = 0;
    virtual sr::Array<System::String*>* GetUserFilter() = 0;
    virtual IScore* get_localUserScore() = 0;
    virtual uint32_t get_maxRange() = 0;
    virtual sr::Array<IScore*>* get_scores() = 0;
    virtual System::String* get_title() = 0;
};

// A social platform as scripts use it.
struct ISocialService
{
    using AuthCallback = System::Action<bool, System::String*>;
    using BoolCallback = System::Action<bool>;
    using DescriptionsCallback = System::Action<sr::Array<IAchievementDescription*>*>;
    using AchievementsCallback = System::Action<sr::Array<IAchievement*>*>;
    using ScoresCallback = System::Action<sr::Array<IScore*>*>;
    using ProfilesCallback = System::Action<sr::Array<IUserProfile*>*>;

    virtual ILocalUser* get_localUser() = 0;
    // The two overloads differ only in the callback's type, so a literal nullptr as the callback
    // is ambiguous and does not compile; cast it to the callback type that is meant.
    virtual void Authenticate(ILocalUser* user, BoolCallback* callback) = 0;
    virtual void Authenticate(ILocalUser* user, AuthCallback* callback) = 0;
    virtual void LoadFriends(ILocalUser* user, BoolCallback* callback) = 0;
    virtual void LoadAchievementDescriptions(DescriptionsCallback* callback) = 0;
    virtual void ReportProgress(System::String* id, double progress, BoolCallback* callback) = 0;
    virtual void LoadAchievements(AchievementsCallback* callback) = 0;
    virtual void ReportScore(int64_t score, System::String* board, BoolCallback* callback) = 0;
    virtual void LoadScores(System::String* category, ScoresCallback* callback) = 0;
    // Unlike the overload above, the callback receives only a success flag. The scores themselves
    // are read from the board that was passed in, through get_scores.
    virtual void LoadScores(ILeaderboard* board, BoolCallback* callback) = 0;
    // Asked of the service because ILeaderboard has no accessor that tells whether a load is still
    // running.
    virtual bool GetLoading(ILeaderboard* board) = 0;
    virtual void ShowAchievementsUI() = 0;
    virtual void ShowLeaderboardUI() = 0;
    virtual void LoadUsers(sr::Array<System::String*>* userIds, ProfilesCallback* callback) = 0;
    virtual ILeaderboard* CreateLeaderboard() = 0;
    virtual IAchievement* CreateAchievement() = 0;
};

// System::Object comes first, so the IUserProfile part lies at a different address from the object
// itself. Convert with static_cast or implicitly, which shifts the pointer and keeps null as null;
// a reinterpret_cast would use the wrong virtual table. For the same reason an array of
// SocialUserProfile pointers cannot be reinterpreted as an array of IUserProfile pointers.
struct SocialUserProfile : System::Object, IUserProfile
{
    System::String* m_UserName;
    System::String* m_ID;
    bool m_IsFriend;
    SocialUserState m_State;
    Texture2D* m_Image;

    SocialUserProfile();
    SocialUserProfile(System::String* name, System::String* id, bool friend_, SocialUserState state, Texture2D* image);
    System::String* get_userName() override { return m_UserName; }
    System::String* get_id() override { return m_ID; }
    bool get_isFriend() override { return m_IsFriend; }
    SocialUserState get_state() override { return m_State; }
    Texture2D* get_image() override { return m_Image; }
    void SetUserName(System::String* name) { m_UserName = name; }
    void SetUserID(System::String* id) { m_ID = id; }
    // This setter is not on IUserProfile, so code that holds an array of interface pointers must
    // cast an element down to SocialUserProfile before it can attach an image.
    void SetImage(Texture2D* image) { m_Image = image; }
    System::String* ToString() override;
};

struct SocialLocalUser : SocialUserProfile, ILocalUser
{
    sr::Array<IUserProfile*>* m_Friends;
    bool m_Authenticated;
    bool m_Underage;

    SocialLocalUser();
    // One definition for both the profile part and the local-user part.
    System::String* get_userName() override { return m_UserName; }
    // The inherited SocialUserProfile::get_id overrides only the profile part's function. Without
    // this repeat, and those around it, the ILocalUser functions would stay pure virtual and the
    // class could not be instantiated.
    System::String* get_id() override { return m_ID; }
    bool get_isFriend() override { return m_IsFriend; }
    SocialUserState get_state() override { return m_State; }
    Texture2D* get_image() override { return m_Image; }
    sr::Array<IUserProfile*>* get_friends() override { return m_Friends; }
    bool get_authenticated() override { return m_Authenticated; }
    bool get_underage() override { return m_Underage; }
    // Stores the reference rather than the elements, so the local user and whoever supplied the
    // array share it, and a later change to a slot is visible to both.
    void SetFriends(sr::Array<IUserProfile*>* friends) { m_Friends = friends; }
    void SetAuthenticated(bool value) { m_Authenticated = value; }
    void SetUnderage(bool value) { m_Underage = value; }
};

struct SocialAchievement : System::Object, IAchievement
{
    bool m_Completed;
    bool m_Hidden;
    System::DateTime m_LastReportedDate;
    System::String* m_Id;
    double m_PercentCompleted;

    SocialAchievement();
    SocialAchievement(System::String* id, double percent);
    SocialAchievement(System::String* id, double percent, bool completed, bool hidden, System::DateTime lastReportedDate);
    System::String* get_id() override { return m_Id; }
    void set_id(System::String* value) override { m_Id = value; }
    double get_percentCompleted() override { return m_PercentCompleted; }
    // Changes the percentage and nothing else. Setting 100 on an achievement whose m_Completed is
    // false leaves get_completed returning false.
    void set_percentCompleted(double value) override { m_PercentCompleted = value; }
    bool get_completed() override { return m_Completed; }
    bool get_hidden() override { return m_Hidden; }
    System::DateTime get_lastReportedDate() override { return m_LastReportedDate; }
    System::String* ToString() override;
};

struct SocialAchievementDescription : System::Object, IAchievementDescription
{
    System::String* m_Title;
    Texture2D* m_Image;
    System::String* m_AchievedDescription;
    System::String* m_UnachievedDescription;
    bool m_Hidden;
    int32_t m_Points;
    System::String* m_Id;

    // Four of the parameters are strings, so swapping two of them compiles silently. The order
    // also differs from the fields: the id comes first here and m_Id is declared last.
    SocialAchievementDescription(System::String* id, System::String* title, Texture2D* image, System::String* achievedDescription,
        System::String* unachievedDescription, bool hidden, int32_t points);
    System::String* get_id() override { return m_Id; }
    void set_id(System::String* value) override { m_Id = value; }
    System::String* get_title() override { return m_Title; }
    Texture2D* get_image() override { return m_Image; }
    System::String* get_achievedDescription() override { return m_AchievedDescription; }
    System::String* get_unachievedDescription() override { return m_UnachievedDescription; }
    bool get_hidden() override { return m_Hidden; }
    int32_t get_points() override { return m_Points; }
    // Lets the picture be added after the description was built, which matches the platform
    // delivering it in a separate SetAchievementDescriptionImage call.
    void SetImage(Texture2D* image) { m_Image = image; }
    System::String* ToString() override;
};

struct SocialScore : System::Object, IScore
{
    System::DateTime m_Date;
    System::String* m_FormattedValue;
    System::String* m_UserID;
    int32_t m_Rank;
    System::String* m_LeaderboardID;
    int64_t m_Value;

    SocialScore(System::String* leaderboardID, int64_t value);
    SocialScore(System::String* leaderboardID, int64_t value, System::String* userID, System::DateTime date,
        System::String* formattedValue, int32_t rank);
    System::String* get_leaderboardID() override { return m_LeaderboardID; }
    void set_leaderboardID(System::String* value) override { m_LeaderboardID = value; }
    int64_t get_value() override { return m_Value; }
    void set_value(int64_t value) override { m_Value = value; }
    System::String* ToString() override;
};

// Must stay below SocialScore: get_localUserScore narrows its return type from IScore to
// SocialScore, and the compiler accepts that only once it has seen that SocialScore derives from
// IScore.
struct SocialLeaderboard : System::Object, ILeaderboard
{
    bool m_Loading;
    SocialScore* m_LocalUserScore;
    uint32_t m_MaxRange;
    sr::Array<IScore*>* m_Scores;
    System::String* m_Title;
    sr::Array<System::String*>* m_UserIDs;
    System::String* m_Id;
    LeaderboardUserScope m_UserScope;
    ScoreRange m_Range;
    LeaderboardTimeScope m_TimeScope;

    SocialLeaderboard();
    System::String* get_id() override { return m_Id; }
    void set_id(System::String* value) override { m_Id = value; }
    LeaderboardUserScope get_userScope() override { return m_UserScope; }
    void set_userScope(LeaderboardUserScope value) override { m_UserScope = value; }
    ScoreRange get_range() override { return m_Range; }
    void set_range(ScoreRange value) override { m_Range = value; }
    LeaderboardTimeScope get_timeScope() override { return m_TimeScope; }
    void set_timeScope(LeaderboardTimeScope value) override { m_TimeScope = value; }
    sr::Array<System::String*>* GetUserFilter() override { return m_UserIDs; }
    // Only the concrete class can set the filter, as ILeaderboard offers just GetUserFilter. The
    // array is kept by reference, so editing it afterwards edits the board's filter too.
    void SetUserFilter(sr::Array<System::String*>* ids) { m_UserIDs = ids; }
    // A caller with a SocialLeaderboard gets the concrete score, while a call through ILeaderboard
    // gets the same object's IScore part. The compiler adjusts the pointer between the two, and a
    // null score stays null.
    SocialScore* get_localUserScore() override { return m_LocalUserScore; }
    uint32_t get_maxRange() override { return m_MaxRange; }
    sr::Array<IScore*>* get_scores() override { return m_Scores; }
    System::String* get_title() override { return m_Title; }
    void SetLocalUserScore(SocialScore* score) { m_LocalUserScore = score; }
    void SetMaxRange(uint32_t value) { m_MaxRange = value; }
    void SetScores(sr::Array<IScore*>* scores) { m_Scores = scores; }
    void SetTitle(System::String* title) { m_Title = title; }
    System::String* ToString() override;
};

// Where scripts reach the active social platform: the Game Center platform
// unless a script sets another.
struct Social : System::Object
{
    // Starts as null because it has no initialiser, so read it through get_Active, which supplies
    // the default platform.
    static inline ISocialService* s_Active;

    static ISocialService* get_Active();
    static void set_Active(ISocialService* value);
    static ILocalUser* get_localUser();
};
}

namespace SedgeEngine::SocialPlatforms::GameCenter
{
using SocialPlatforms::kGameCenterModuleAssembly;

// The field order and widths are an agreement with the native side. With 8-byte pointers it is 8 +
// 8 + 4, then 4 bytes of padding, then 8, which makes 32.
struct GcUserProfileData
{
    System::String* userName;
    System::String* userID;
    // Four bytes wide, not a bool. Narrowing it would still give a size of 32, because padding
    // would fill the gap, so the size check below would not notice the changed layout.
    int32_t isFriend;
    Texture2D* image;

    SocialUserProfile* ToUserProfile() const;
    // The array pointer is taken by reference, so the caller's own variable, such as a static
    // cache, is what this function works on.
    void AddToArray(sr::Array<IUserProfile*>*& array, int32_t index) const;
};
static_assert(sizeof(GcUserProfileData) == 32, "the platform layer fills the record");

// Five 8-byte pointers and two 4-byte integers make 48 bytes with no padding. The hidden flag is
// an int32_t here and becomes the bool of SocialAchievementDescription.
struct GcAchievementDescriptionData
{
    System::String* m_Identifier;
    System::String* m_Title;
    Texture2D* m_Image;
    System::String* m_AchievedDescription;
    System::String* m_UnachievedDescription;
    int32_t m_Hidden;
    int32_t m_Points;

    SocialAchievementDescription* ToAchievementDescription() const;
};
static_assert(sizeof(GcAchievementDescriptionData) == 48, "the platform layer fills the record");

// The fields take 28 bytes, and the 8-byte alignment of the pointer and the double rounds the size
// up to 32. That rounding also sets the distance between elements when the platform passes an
// array of these.
struct GcAchievementData
{
    System::String* m_Identifier;
    double m_PercentCompleted;
    int32_t m_Completed;
    int32_t m_Hidden;
    int32_t m_LastReportedDate;

    SocialAchievement* ToAchievement() const;
};
static_assert(sizeof(GcAchievementData) == 32, "the platform layer fills the record");

// Padding sits in two places: 4 bytes after m_Date, so that the next pointer is aligned, and 4
// after m_Rank at the end. That gives 24 + 16 + 8 = 48.
struct GcScoreData
{
    System::String* m_Category;
    // A 64-bit score split into halves. The low half is unsigned so that widening it does not
    // spread a sign bit over the high half: high 1 with low 5 is 4294967301, and high -1 with low
    // 4294967295 is -1.
    uint32_t m_ValueLow;
    int32_t m_ValueHigh;
    int32_t m_Date;
    System::String* m_FormattedValue;
    System::String* m_PlayerID;
    int32_t m_Rank;

    SocialScore* ToScore() const;
};
static_assert(sizeof(GcScoreData) == 48, "the platform layer fills the record");

// The script-side owner of one native leaderboard request.
struct GcLeaderboard : System::Object
{
    // A native handle held as an integer, so the collector does not follow it or free what it
    // stands for; that is left to Dispose and Finalize.
    intptr_t m_InternalLeaderboard;
    SocialLeaderboard* m_GenericLeaderboard;

    explicit GcLeaderboard(SocialLeaderboard* board);
    // Compares identity, not ids: two boards with equal ids do not match. The cast moves to the
    // ILeaderboard part so that both sides are the same kind of pointer. The null test matters
    // because a null board would otherwise equal an owner without a board, since casting null
    // gives null.
    bool Contains(ILeaderboard* board) { return m_GenericLeaderboard != nullptr && static_cast<ILeaderboard*>(m_GenericLeaderboard) == board; }
    // The records arrive by value while SocialLeaderboard keeps IScore references, so they have to
    // become SocialScore objects before they can be stored on the board.
    void SetScores(sr::Array<GcScoreData>* scoreDatas);
    void SetLocalScore(GcScoreData scoreData);
    void SetMaxRange(uint32_t maxRange);
    void SetTitle(System::String* title);
    void LoadScores(System::String* leaderboardID, int32_t from, int32_t count, sr::Array<System::String*>* userIDs,
        int32_t userScope, int32_t timeScope, System::Action<bool>* callback);
    bool Loading();
    void Dispose();
    // The second route to releasing the native request, for an owner that the collector drops
    // without a Dispose call.
    void Finalize() override;
};

struct GameCenterPlatform : System::Object, ISocialService
{

    // Holds a single callback, and of the two-argument kind only, so a one-argument callback has
    // to be wrapped to fit. AuthenticateCallbackWrapper receives no callback of its own, which is
    // why it is kept here between request and answer.
    static inline AuthCallback* s_AuthenticateCallback;
    // The elements are interface pointers without SetImage, so attaching a picture needs a cast
    // down to SocialAchievementDescription.
    static inline sr::Array<IAchievementDescription*>* s_adCache;
    static inline sr::Array<IUserProfile*>* s_friends;
    static inline sr::Array<IUserProfile*>* s_users;
    // One slot, so only one pending reset can be remembered at a time.
    // TriggerResetAchievementCallback is handed just the result and depends on it.
    static inline BoolCallback* s_ResetAchievements;
    // Static, so all instances of the platform share one local user.
    static inline SocialLocalUser* m_LocalUser;
    static inline System::Collections::Generic::List<GcLeaderboard*>* m_GcBoards;

    // The static pointers above have no initialisers and are null until code assigns them; nothing
    // fills them when the program loads.
    static void StaticConstructor();

    // Narrows the return type so that platform code can reach the setters for friends,
    // authentication and age, which ILocalUser does not expose.
    SocialLocalUser* get_localUser() override;
    void Authenticate(ILocalUser* user, BoolCallback* callback) override;
    void Authenticate(ILocalUser* user, AuthCallback* callback) override;
    void LoadFriends(ILocalUser* user, BoolCallback* callback) override;
    void LoadAchievementDescriptions(DescriptionsCallback* callback) override;
    void ReportProgress(System::String* id, double progress, BoolCallback* callback) override;
    void LoadAchievements(AchievementsCallback* callback) override;
    void ReportScore(int64_t score, System::String* board, BoolCallback* callback) override;
    void LoadScores(System::String* category, ScoresCallback* callback) override;
    void LoadScores(ILeaderboard* board, BoolCallback* callback) override;
    bool GetLoading(ILeaderboard* board) override;
    void ShowAchievementsUI() override;
    void ShowLeaderboardUI() override;
    void LoadUsers(sr::Array<System::String*>* userIds, ProfilesCallback* callback) override;
    SocialLeaderboard* CreateLeaderboard() override;
    SocialAchievement* CreateAchievement() override;
    bool VerifyAuthentication();

    static void ResetAllAchievements(BoolCallback* callback);
    static void ShowDefaultAchievementBanner(bool value);
    static void ShowSpecificLeaderboardUI(System::String* leaderboardID, LeaderboardTimeScope timeScope);

    // Called by the platform layer by name.
    static void AuthenticateCallbackWrapper(int32_t result, System::String* error);
    // First step for descriptions, giving the number of slots. With size 2, the numbers that fit
    // in the calls that follow are 0 and 1. As the platform finds these methods by name, renaming
    // one here alone still compiles but breaks the link.
    static void ClearAchievementDescriptions(int32_t size);
    static void SetAchievementDescription(GcAchievementDescriptionData data, int32_t number);
    static void SetAchievementDescriptionImage(Texture2D* texture, int32_t number);
    // Receives only the callback; the descriptions to hand over are those gathered in s_adCache,
    // so the set calls have to come first.
    static void TriggerAchievementDescriptionCallback(DescriptionsCallback* callback);
    static void AchievementCallbackWrapper(AchievementsCallback* callback, sr::Array<GcAchievementData>* result);
    static void ProgressCallbackWrapper(BoolCallback* callback, bool success);
    static void ScoreCallbackWrapper(BoolCallback* callback, bool success);
    // The callback expects IScore references, not the raw records, so the results are converted on
    // the way. Here the callback travels with the request and returns as an argument, so several
    // loads can be pending without sharing a static slot.
    static void ScoreLoaderCallbackWrapper(ScoresCallback* callback, sr::Array<GcScoreData>* result);
    static void LeaderboardCallbackWrapper(BoolCallback* callback, bool success);
    static void ClearFriends(int32_t size);
    static void SetFriends(GcUserProfileData data, int32_t number);
    static void SetFriendImage(Texture2D* texture, int32_t number);
    // The script's callback takes only a bool, with no room for the profiles. Scripts read those
    // from the local user's get_friends, so the list has to be in place before the callback runs.
    static void TriggerFriendsCallbackWrapper(BoolCallback* callback, int32_t result);
    static void ClearUsers(int32_t size);
    static void SetUser(GcUserProfileData data, int32_t number);
    static void SetUserImage(Texture2D* texture, int32_t number);
    // Unlike the friends callback, this one passes the profiles themselves, taken from s_users,
    // because looked-up users belong to no record that a script could ask.
    static void TriggerUsersCallbackWrapper(ProfilesCallback* callback);
    static void TriggerResetAchievementCallback(bool result);
    static void PopulateLocalUser();
    // One helper serves both friends and users, with the static array as its first argument.
    static void SafeSetUserImage(sr::Array<IUserProfile*>*& array, Texture2D* texture, int32_t number);
    // Takes the pointer by reference so that an array of another size can replace the one in
    // s_friends or s_users. With a plain pointer parameter the static would keep the old array.
    static void SafeClearArray(sr::Array<IUserProfile*>*& array, int32_t size);

    // Finished leaderboard requests leave the list and free their native side.
    static void ReleaseFinishedLeaderboards();
};
}

namespace SedgeEngine
{
// Declared in the outer namespace, so callers need neither of the SocialPlatforms namespaces to
// reach it.
void RegisterGameCenterModule(sr::Image* image);
}

// The script Game Center platform over the shell's bridge: off by default it
// answers "GameCenter is not supported" and sends nothing; with the local
// store on, sign-in, score reports, leaderboard loads and achievements go
// through the bridge and come back one result per frame from the player
// loop's step. The records' conversions and the callback methods' edge cases.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "Classes/GameCenterBridge.h"
#include "Classes/SedgeAppController.h"
#include "Classes/ViewControllers.h"
#include "Platform/Foundation/Foundation.h"
#include "Platform/GameKit/GameKit.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Modules/PlayerLoopSystemTypes.h"
#include "Runtime/Scripting/Tests/ScriptingTestSupport.h"
#include "ScriptAPI/CoreModule/Tests/RaisesScriptException.h"
#include "ScriptAPI/GameCenterModule/GameCenter.h"

namespace
{
namespace SP = SedgeEngine::SocialPlatforms;
namespace GC = SedgeEngine::SocialPlatforms::GameCenter;
using P = GC::GameCenterPlatform;

// Gives a path private to this process and removes any file there, so a store opened on it begins
// empty. Process 4321 asking for "users" gets /tmp/gamecenter-4321/users when SEDGE_TEST_TMP is
// unset. Calling it again for a store in use deletes that store's file.
std::string StoreFile(const char* name)
{
    const char* base = std::getenv("SEDGE_TEST_TMP");
    // An empty variable counts as unset; without the *base check the folder would land at the file
    // system's root.
    const std::string folder = std::string(base && *base ? base : "/tmp") + "/gamecenter-" + std::to_string(getpid());
    std::system(("mkdir -p '" + folder + "'").c_str());
    const std::string file = folder + "/" + name;
    // The result is ignored because the file is usually absent, which makes remove fail
    // harmlessly.
    std::remove(file.c_str());
    return file;
}

// A leaderboard of another platform: the Game Center platform loads only its own kind.
struct ForeignBoard : System::Object, SP::ILeaderboard
{
    // The getters answer fixed values and the setters drop what they are given: the tests need
    // only an object that implements the interface without being the platform's own leaderboard
    // class.
    System::String* get_id() override { return sr::Str("foreign"); }
    void set_id(System::String*) override {}
    SP::LeaderboardUserScope get_userScope() override { return SP::LeaderboardUserScope::Global; }
    void set_userScope(SP::LeaderboardUserScope) override {}
    SP::ScoreRange get_range() override { return SP::ScoreRange{1, 10}; }
    void set_range(SP::ScoreRange) override {}
    SP::LeaderboardTimeScope get_timeScope() override { return SP::LeaderboardTimeScope::AllTime; }
    void set_timeScope(SP::LeaderboardTimeScope) override {}
    sr::Array<System::String*>* GetUserFilter() override { return nullptr; }
    SP::IScore* get_localUserScore() override { return nullptr; }
    uint32_t get_maxRange() override { return 0; }
    sr::Array<SP::IScore*>* get_scores() override { return nullptr; }
    System::String* get_title() override { return nullptr; }
};

// Calls a method of a record interface by its script name, as a script's call site does.
template<class I>
sr::Object* CallInterface(void* target, const char* name, std::vector<void*> args, std::vector<sr::Class*> parameters = {})
{
    // Lookup by name and argument count is enough until overloads share a count: LoadScores takes
    // an id or a board, each with a callback, so such calls must also pass the parameter classes.
    // In args, value types go by address (&value, &range) and objects as their own pointers.
    sr::Class* klass = sr::ClassOf<I>();
    const sr::Method* method = parameters.empty() ? sr::FindMethod(klass, name, int(args.size()))
                                                  : sr::FindMethodByParameters(klass, name, parameters);
    // A fatal ASSERT cannot be used in a function that returns a value, so the failure is recorded
    // here and the null method is turned away by hand on the next lines.
    EXPECT_NE(method, nullptr) << name;
    if (method == nullptr)
        return nullptr;
    // A script exception comes back through this pointer instead of leaving the call, so it is
    // reported as a test failure under the method's name.
    System::Exception* exception = nullptr;
    sr::Object* result = sr::Invoke(method, target, args.data(), &exception);
    EXPECT_EQ(exception, nullptr) << name;
    return result;
}

// Each test picks a store with UseStore or SignIn, makes its requests, then drives the answers
// with RunLoopStep. The platform's boards, friends and users are statics, so they outlive the
// fixture's own platform object.
class GameCenterTest : public ::testing::Test
{
protected:
    // Runs once for the whole suite; the script runtime must be up before the fixture's platform
    // member can be created with sr::New.
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(StartScriptingForTests());
        UseTestAssemblies({SP::kGameCenterModuleAssembly});
        RegisterGameCenterBridge();
    }
    void SetUp() override
    {
        // Fixture members are built before SetUp runs, so a texture made while constructing the
        // platform would count as already present and not be destroyed in TearDown.
        for (int32_t id : TextureIDs())
            m_TexturesBefore.insert(id);
    }
    void TearDown() override
    {
        // The kit's answers still on the main queue reach this test's state, not the next one's.
        for (int pass = 0; pass < 16 && NSOperationQueue::mainQueue().operationCount() > 0; ++pass)
            NSOperationQueue::mainQueue().RunPendingOperations();
        // The environment belongs to the process, so a value left here would reach the next test.
        // As in UseStore, the variable changes before the bridge is reset.
        unsetenv("SEDGE_SOCIAL_STORE");
        ResetGameCenterBridge();
        // The pictures the test's profiles made (a new profile's placeholder, replaced
        // at sign-in) go as the player's exit unloads them.
        for (int32_t id : TextureIDs())
            if (!m_TexturesBefore.count(id))
                if (::Object* texture = ::Object::IDToPointer(id))
                    DestroyObjectHighLevel(texture);
    }
    // Returns instance ids, not pointers: an id whose texture is gone by the time TearDown looks
    // it up gives null there, where a kept pointer would dangle.
    static std::vector<int32_t> TextureIDs()
    {
        // The collected pointers live in temporary memory and are used only inside this function;
        // the caller gets a plain vector of ids.
        dynamic_array<::Object*> textures(kMemTempAlloc);
        ::Object::CollectObjectsOfType(Texture2D::GetTypeStatic(), textures);
        std::vector<int32_t> ids;
        for (::Object* texture : textures)
            ids.push_back(texture->GetInstanceID());
        return ids;
    }
    // Ids of the textures that existed at SetUp. TearDown destroys only those missing from this
    // set, so textures belonging to the engine or to other tests are left alone.
    std::set<int32_t> m_TexturesBefore;
    void UseStore(bool on, const char* file = "store")
    {
        // The variable is set before the bridge is reset, so the reset bridge sees the new choice.
        // The last argument, 1, overwrites a value from an earlier call, which lets one test go
        // from off to local.
        setenv("SEDGE_SOCIAL_STORE", on ? "local" : "off", 1);
        ResetGameCenterBridge(StoreFile(file));
    }
    // A frame as the shell runs it: the main run loop's pass (the kit's
    // answers), then the player loop's step.
    static void RunLoopStep(int frames)
    {
        // The step is taken from the player loop's own slot, not called directly, so the tests
        // also prove that the bridge registered it.
        PlayerLoopUpdateFunction step = *GetPlayerLoopSlot("PostLateUpdate/ExecuteGameCenterCallbacks");
        ASSERT_NE(step, nullptr);
        for (int i = 0; i < frames; ++i)
        {
            // The queue runs before the step so that an answer arriving in this pass can be
            // delivered in the same frame. In the other order answers would come a frame later,
            // and the exact frame counts in the tests would no longer hold.
            NSOperationQueue::mainQueue().RunPendingOperations();
            step();
        }
    }
    P* platform = sr::New<P>();

    // Signs the local player in through the kit (store on).
    void SignIn(const char* file)
    {
        // Starts from an empty store each time, so a test that needs earlier scores or progress
        // must report them after signing in.
        UseStore(true, file);
        // The callback lambdas capture nothing and may run after the function that made them has
        // returned, so what they write to is static. A static's initializer runs only once, hence
        // the separate assignment that clears it on each call.
        static bool s_Done;
        s_Done = false;
        platform->Authenticate(platform->get_localUser(), P::BoolCallback::FromLambda([](bool ok) { s_Done = ok; }));
        // Stops at the first success. A sign-in that fails or never answers leaves s_Done false,
        // so the loop ends after six frames and the assertion below reports it.
        for (int frame = 0; frame < 6 && !s_Done; ++frame)
            RunLoopStep(1);
        ASSERT_TRUE(s_Done);
    }
    // Gives -1 for a null wrapper or one with no native texture, so a comparison with 76 or 8
    // fails cleanly instead of reading through a null pointer.
    static int Width(SedgeEngine::Texture2D* texture)
    {
        return texture != nullptr && texture->m_CachedPtr != nullptr ? static_cast<::Texture2D*>(texture->m_CachedPtr)->GetDataWidth() : -1;
    }
};

// A shell whose launch makes the window's view controllers and nothing of the engine.
class ControllersOnlyShell : public ShellEngine
{
public:
    // The launch steps that would start the engine, the rendering view, displays and keyboard are
    // emptied, so a launch needs no graphics and the root controller can still be tested.
    void StartEngineWithoutGraphics(const char*) override {}
    void selectRenderingAPI() override {}
    void createSedgeView() override {}
    void InitializeDisplays() override {}
    void showLaunchScreen() override {}
    void InitializeKeyboard() override {}
};

TEST_F(GameCenterTest, OffByDefaultTheSignInAnswersNotSupportedAndNothingIsSent)
{
    UseStore(false);
    EXPECT_FALSE(GameCenterAvailable());
    static std::vector<std::string> s_Seen;
    s_Seen.clear();
    // This overload of Authenticate also hands over an error text, so the lambda records result
    // and reason together; a null error is written as "null".
    platform->Authenticate(platform->get_localUser(), P::AuthCallback::FromLambda([](bool ok, System::String* error) {
        s_Seen.push_back(std::string(ok ? "ok" : "failed") + ": " + (error ? sr::ToUtf8(error) : "null"));
    }));
    // Answered during the call itself.
    EXPECT_EQ(s_Seen, std::vector<std::string>{"failed: GameCenter is not supported"});
    EXPECT_FALSE(platform->get_localUser()->get_authenticated());

    // Not signed in: every request answers at once and nothing reaches the platform.
    s_Seen.clear();
    // Each request appends its own word to s_Seen, so the later comparison checks that they were
    // answered, in which order, and that this happened before any frame ran.
    platform->ReportScore(10, sr::Str("board"), P::BoolCallback::FromLambda([](bool ok) { s_Seen.push_back(ok ? "score ok" : "score failed"); }));
    platform->LoadScores(sr::Str("board"), P::ScoresCallback::FromLambda([](sr::Array<SP::IScore*>* scores) {
        s_Seen.push_back("scores " + std::to_string(scores->get_Length()));
    }));
    auto* board = platform->CreateLeaderboard();
    platform->LoadScores(board, P::BoolCallback::FromLambda([](bool ok) { s_Seen.push_back(ok ? "board ok" : "board failed"); }));
    EXPECT_FALSE(platform->GetLoading(board));
    platform->ReportScore(10, sr::Str("board"), nullptr); // a null callback is simply not called
    EXPECT_EQ(s_Seen, (std::vector<std::string>{"score failed", "scores 0", "board failed"}));
    // Frames are run only to show that nothing arrives late: the count must stay at the three
    // answers already given.
    RunLoopStep(5);
    EXPECT_EQ(s_Seen.size(), 3u);
    EXPECT_EQ(P::m_GcBoards->get_Count(), 0);
}

TEST_F(GameCenterTest, TheLocalStoreSignsInReportsAScoreAndLoadsItIntoALeaderboard)
{
    UseStore(true, "scores");
    ASSERT_TRUE(GameCenterAvailable());
    static std::vector<std::string> s_Seen;
    s_Seen.clear();
    SP::SocialLocalUser* user = platform->get_localUser();
    platform->Authenticate(user, P::BoolCallback::FromLambda([](bool ok) { s_Seen.push_back(ok ? "signed in" : "sign-in failed"); }));
    EXPECT_TRUE(s_Seen.empty()); // answered from the player loop, not inside the call
    RunLoopStep(4);
    ASSERT_EQ(s_Seen, std::vector<std::string>{"signed in"});
    EXPECT_TRUE(user->get_authenticated());
    EXPECT_EQ(sr::ToUtf8(user->get_id()), "local");
    EXPECT_EQ(sr::ToUtf8(user->get_userName()), "Local Player");
    EXPECT_NE(user->get_image(), nullptr);

    s_Seen.clear();
    // The last value is 8589934597, too big for 32 bits; cut to its low half it would read 5. It
    // is also the highest and is reported last, so the order of the loaded scores cannot simply be
    // the order of reporting.
    for (int64_t value : {int64_t(1234), int64_t(99), (int64_t(1) << 33) + 5})
        platform->ReportScore(value, sr::Str("wins"), P::BoolCallback::FromLambda([](bool ok) { s_Seen.push_back(ok ? "reported" : "not reported"); }));
    // Three reports are waiting, but one step hands out one result. The two frames that follow
    // bring the other two.
    RunLoopStep(1);
    EXPECT_EQ(s_Seen.size(), 1u); // one result per frame
    RunLoopStep(2);
    EXPECT_EQ(s_Seen, (std::vector<std::string>{"reported", "reported", "reported"}));

    SP::SocialLeaderboard* board = platform->CreateLeaderboard();
    board->set_id(sr::Str("wins"));
    // From rank 1, two scores: of the three reported, 8589934597 and 1234 are expected and 99 is
    // left out.
    board->set_range(SP::ScoreRange{1, 2});
    s_Seen.clear();
    platform->LoadScores(board, P::BoolCallback::FromLambda([](bool ok) { s_Seen.push_back(ok ? "loaded" : "not loaded"); }));
    // The board counts as loading from the call itself until its result is delivered, and its
    // entry in m_GcBoards exists for the same span.
    EXPECT_TRUE(platform->GetLoading(board));
    EXPECT_EQ(P::m_GcBoards->get_Count(), 1);
    RunLoopStep(1);
    ASSERT_EQ(s_Seen, std::vector<std::string>{"loaded"});
    EXPECT_FALSE(platform->GetLoading(board));
    // A finished request leaves the list and frees its native side.
    EXPECT_EQ(P::m_GcBoards->get_Count(), 0);
    ASSERT_EQ(board->get_scores()->get_Length(), 2);
    EXPECT_EQ((*board->get_scores())[0]->get_value(), (int64_t(1) << 33) + 5);
    // The cast reaches the record's own m_Rank field. Ranks begin at 1 for the best score.
    EXPECT_EQ(static_cast<SP::SocialScore*>((*board->get_scores())[0])->m_Rank, 1);
    EXPECT_EQ((*board->get_scores())[1]->get_value(), 1234);
    EXPECT_EQ(sr::ToUtf8(static_cast<SP::SocialScore*>((*board->get_scores())[1])->m_UserID), "local");
    // Of the local player's several scores, the board's local score is the highest one.
    EXPECT_EQ(board->get_localUserScore()->get_value(), (int64_t(1) << 33) + 5);
    EXPECT_EQ(board->get_maxRange(), 2u);
    EXPECT_EQ(sr::ToUtf8(board->get_title()), "wins");

    s_Seen.clear();
    // An empty list is written as -1, so the lambda never reads element 0 of an empty array and
    // the comparison below would show what went wrong.
    platform->LoadScores(sr::Str("wins"), P::ScoresCallback::FromLambda([](sr::Array<SP::IScore*>* scores) {
        s_Seen.push_back("best " + std::to_string(scores->get_Length() ? (*scores)[0]->get_value() : -1));
    }));
    platform->ReportProgress(sr::Str("first-win"), 50.0, P::BoolCallback::FromLambda([](bool ok) { s_Seen.push_back(ok ? "progress" : "no progress"); }));
    // The report loads the achievements first, then sends the new progress.
    RunLoopStep(3);
    // Asked for only after the frames above, so that the 50 percent report has already been sent
    // and the store has it to give back.
    platform->LoadAchievements(P::AchievementsCallback::FromLambda([](sr::Array<SP::IAchievement*>* list) {
        s_Seen.push_back("achievements " + std::to_string(list->get_Length()) +
                         (list->get_Length() ? " " + sr::ToUtf8((*list)[0]->get_id()) + " " + std::to_string(int((*list)[0]->get_percentCompleted())) : ""));
    }));
    RunLoopStep(3);
    EXPECT_EQ(s_Seen, (std::vector<std::string>{"best " + std::to_string((int64_t(1) << 33) + 5), "progress", "achievements 1 first-win 50"}));

    // Friends: the store's player has none; the local user's list is replaced.
    s_Seen.clear();
    platform->LoadFriends(user, P::BoolCallback::FromLambda([](bool ok) { s_Seen.push_back(ok ? "friends" : "no friends"); }));
    RunLoopStep(3);
    EXPECT_EQ(s_Seen, std::vector<std::string>{"friends"});
    EXPECT_EQ(user->get_friends()->get_Length(), 0);

    // A request disposed while it loads is never answered and touches nothing.
    SP::SocialLeaderboard* dropped = platform->CreateLeaderboard();
    dropped->set_id(sr::Str("wins"));
    s_Seen.clear();
    platform->LoadScores(dropped, P::BoolCallback::FromLambda([](bool) { s_Seen.push_back("dropped answered"); }));
    // The first board left the list when it finished, so item 0 is the request just made. It is
    // disposed between the call and the first frame, while its answer is still due.
    P::m_GcBoards->get_Item(0)->Dispose();
    RunLoopStep(2);
    EXPECT_TRUE(s_Seen.empty());
    EXPECT_EQ(dropped->get_scores()->get_Length(), 0);
}

TEST_F(GameCenterTest, RecordConversions)
{
    // Completed and hidden are integer flags where any nonzero value used here means true, so the
    // 2 counts as well. The last field is seconds since 1970: 0 is 1 January, and 86400, one full
    // day, is 2 January.
    GC::GcAchievementData epoch{sr::Str("a"), 12.5, 1, 2, 0};
    GC::GcAchievementData nextDay{sr::Str("a"), 12.5, 0, 0, 86400};
    SP::SocialAchievement* first = epoch.ToAchievement();
    EXPECT_EQ(first->get_lastReportedDate().get_Year(), 1970);
    EXPECT_EQ(first->get_lastReportedDate().get_Day(), 1);
    EXPECT_TRUE(first->get_completed());
    EXPECT_TRUE(first->get_hidden());
    EXPECT_EQ(nextDay.ToAchievement()->get_lastReportedDate().get_Day(), 2);
    EXPECT_FALSE(nextDay.ToAchievement()->get_completed());

    // Unlike the achievement flags, the friend flag is not a plain nonzero test: 2 gives false and
    // 1 gives true.
    GC::GcUserProfileData friendTwo{sr::Str("n"), sr::Str("i"), 2, nullptr};
    EXPECT_FALSE(friendTwo.ToUserProfile()->get_isFriend());
    GC::GcUserProfileData friendOne{sr::Str("n"), sr::Str("i"), 1, nullptr};
    EXPECT_TRUE(friendOne.ToUserProfile()->get_isFriend());
    EXPECT_EQ(friendOne.ToUserProfile()->get_state(), SP::SocialUserState::Offline);

    // The 64-bit value comes in two halves, low then high. Low 0 with high 1 is 1 x 4294967296.
    GC::GcScoreData high{sr::Str("b"), 0, 1, 0, sr::Str("f"), sr::Str("p"), 3};
    EXPECT_EQ(high.ToScore()->get_value(), int64_t(4294967296));
    // The high half is signed and the low one is not: -4294967296 + 4294967295 = -1. Treating the
    // high half as unsigned while widening would turn negative scores into huge ones.
    GC::GcScoreData negative{sr::Str("b"), 0xffffffffu, -1, 0, sr::Str("f"), sr::Str("p"), 3};
    EXPECT_EQ(negative.ToScore()->get_value(), -1);

    SP::SocialLeaderboard* board = sr::New<SP::SocialLeaderboard>();
    // A new board asks for ten scores starting at rank 1, over all time, until a script changes
    // it.
    EXPECT_EQ(board->get_range().from, 1);
    EXPECT_EQ(board->get_range().count, 10);
    EXPECT_EQ(board->get_timeScope(), SP::LeaderboardTimeScope::AllTime);
    // A score that did not come from a leaderboard has rank -1, which no real rank uses since
    // those start at 1.
    EXPECT_EQ(sr::New<SP::SocialScore>(sr::Str("b"), int64_t(5))->m_Rank, -1);
    // The cast gives the null a type, so that sr::New can match the constructor taking a
    // leaderboard.
    auto* empty = sr::New<GC::GcLeaderboard>(static_cast<SP::SocialLeaderboard*>(nullptr));
    empty->SetTitle(sr::Str("t")); // nothing wrapped: nothing happens
    empty->SetScores(sr::Array<GC::GcScoreData>::New(0));
    EXPECT_TRUE(sr::New<GC::GcLeaderboard>(board)->Contains(board));
    // ToString reads the scores array, and a null one must surface as the script's own exception,
    // not as a native crash.
    board->m_Scores = nullptr;
    EXPECT_TRUE(Raises<System::NullReferenceException>([&] { board->ToString(); }));

    // Adding outside the array stores nothing.
    auto* profiles = sr::Array<SP::IUserProfile*>::New(1);
    // The array has one slot, so index 1 is just past its end and -1 just before it; both ends of
    // the range check are tried.
    friendOne.AddToArray(profiles, 1);
    friendOne.AddToArray(profiles, -1);
    EXPECT_EQ((*profiles)[0], nullptr);
    friendOne.AddToArray(profiles, 0);
    EXPECT_NE((*profiles)[0], nullptr);
}

TEST_F(GameCenterTest, CallbackMethodsKeepOrReplaceTheirCaches)
{
    // With the store off no kit answer can mix in, so the changes below come only from the
    // callback methods the test calls directly.
    UseStore(false);
    // The static caches are about to be used without going through an instance, so the class
    // constructor is made to run first.
    sr::RunClassConstructor(sr::ClassOf<P>());
    P::ClearFriends(2);
    GC::GcUserProfileData data{sr::Str("n"), sr::Str("i"), 1, nullptr};
    P::SetFriends(data, 0);
    SP::IUserProfile* kept = (*P::s_friends)[0];
    // The same size keeps the array and the profile in slot 0. A different size, 3 below, replaces
    // the contents with empty slots.
    P::ClearFriends(2);
    EXPECT_EQ((*P::s_friends)[0], kept);
    P::ClearFriends(3);
    EXPECT_EQ((*P::s_friends)[0], nullptr);
    // Remembered to compare by identity: an index equal to the count must not even cause the array
    // to be replaced.
    sr::Array<SP::IUserProfile*>* before = P::s_friends;
    P::SetFriendImage(nullptr, 3); // index equal to the count: logged, nothing changed
    EXPECT_EQ(P::s_friends, before);
    EXPECT_TRUE(Raises<System::NullReferenceException>([] { P::SetFriendImage(nullptr, 0); })); // that slot is still empty

    static int s_Described = -1;
    P::ClearAchievementDescriptions(0);
    // s_Described starts at -1, so reading 0 afterwards proves that the callback ran and received
    // an empty array, not null.
    P::TriggerAchievementDescriptionCallback(P::DescriptionsCallback::FromLambda(
        [](sr::Array<SP::IAchievementDescription*>* list) { s_Described = int(list->get_Length()); }));
    EXPECT_EQ(s_Described, 0);
    // With zero descriptions even index 0 is outside the array. Here that raises, whereas
    // SetFriendImage with an index equal to the count only logs.
    EXPECT_TRUE(Raises<System::IndexOutOfRangeException>([] {
        P::SetAchievementDescription(GC::GcAchievementDescriptionData{}, 0);
    }));

    static int s_Resets = 0;
    s_Resets = 0;
    // The final count must be exactly 2, one for each trigger below whatever its result, so this
    // call itself adds none.
    P::ResetAllAchievements(P::BoolCallback::FromLambda([](bool) { ++s_Resets; }));
    P::TriggerResetAchievementCallback(true);
    P::TriggerResetAchievementCallback(false);
    EXPECT_EQ(s_Resets, 2); // the pending reset callback stays set
}

TEST_F(GameCenterTest, AScriptReachesThePlatformOnlyThroughTheSocialInterfaces)
{
    UseStore(true, "interfaces");
    static std::vector<std::string> s_Seen;
    s_Seen.clear();
    // The runtime must know the class, and that it implements ILeaderboard, before
    // sr::New<ForeignBoard> can make one for the refusal check at the end.
    sr::DefineClass<ForeignBoard, System::Object>(sr::GetOrCreateImage("GameCenterTest.dll"), "GameCenterTest", "ForeignBoard")
        .Interface<SP::ILeaderboard>();

    // The active platform is the Game Center one; its local user is the social API's.
    SP::ISocialService* social = SP::Social::get_Active();
    // An interface pointer need not have the address of its object in C++, so it is converted
    // before being used as an object or an invoke target.
    sr::Object* service = sr::AsObject(social);
    ASSERT_TRUE(sr::Is<P>(service));
    EXPECT_EQ(SP::Social::get_Active(), social);
    sr::Object* user = CallInterface<SP::ISocialService>(service, "get_localUser", {});
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(sr::AsObject(SP::Social::get_localUser()), user);
    EXPECT_TRUE(sr::IsSubclassOf(user->GetClass(), sr::ClassOf<SP::IUserProfile>()));

    auto* signedIn = SP::ISocialService::BoolCallback::FromLambda([](bool ok) { s_Seen.push_back(ok ? "signed in" : "not signed in"); });
    // The parameter classes choose the overload whose callback takes only a bool; the other form
    // also takes two arguments.
    CallInterface<SP::ISocialService>(service, "Authenticate", {user, signedIn},
        {sr::ClassOf<SP::ILocalUser>(), sr::ClassOf<SP::ISocialService::BoolCallback>()});
    RunLoopStep(2);
    ASSERT_EQ(s_Seen, std::vector<std::string>{"signed in"});
    // The local user read through both of its interfaces.
    EXPECT_TRUE(sr::Unbox<bool>(CallInterface<SP::ILocalUser>(user, "get_authenticated", {})));
    // Strings come back as objects and need only a cast, while bools and integers come back boxed
    // and go through Unbox.
    EXPECT_EQ(sr::ToUtf8(static_cast<System::String*>(CallInterface<SP::ILocalUser>(user, "get_id", {}))), "local");
    EXPECT_EQ(sr::ToUtf8(static_cast<System::String*>(CallInterface<SP::IUserProfile>(user, "get_userName", {}))), "Local Player");

    s_Seen.clear();
    // The score goes by address because it is a value type. It is 64 bits wide to match the
    // method's parameter, as Invoke is handed a bare pointer.
    for (int64_t value : {int64_t(70), int64_t(30)})
        CallInterface<SP::ISocialService>(service, "ReportScore", {&value, sr::Str("laps"),
            SP::ISocialService::BoolCallback::FromLambda([](bool ok) { s_Seen.push_back(ok ? "reported" : "not reported"); })});
    RunLoopStep(2);
    EXPECT_EQ(s_Seen, (std::vector<std::string>{"reported", "reported"}));

    // A leaderboard made, set and loaded through the interfaces.
    sr::Object* board = CallInterface<SP::ISocialService>(service, "CreateLeaderboard", {});
    ASSERT_TRUE(sr::Is<SP::SocialLeaderboard>(board));
    CallInterface<SP::ILeaderboard>(board, "set_id", {sr::Str("laps")});
    // Five scores are asked for but two exist, so the loaded array is expected to hold two, not to
    // be padded to five.
    SP::ScoreRange range{1, 5};
    CallInterface<SP::ILeaderboard>(board, "set_range", {&range});
    s_Seen.clear();
    auto* loaded = SP::ISocialService::BoolCallback::FromLambda([](bool ok) { s_Seen.push_back(ok ? "loaded" : "not loaded"); });
    CallInterface<SP::ISocialService>(service, "LoadScores", {board, loaded},
        {sr::ClassOf<SP::ILeaderboard>(), sr::ClassOf<SP::ISocialService::BoolCallback>()});
    EXPECT_TRUE(sr::Unbox<bool>(CallInterface<SP::ISocialService>(service, "GetLoading", {board})));
    RunLoopStep(1);
    ASSERT_EQ(s_Seen, std::vector<std::string>{"loaded"});
    EXPECT_FALSE(sr::Unbox<bool>(CallInterface<SP::ISocialService>(service, "GetLoading", {board})));
    auto* scores = static_cast<sr::Array<SP::IScore*>*>(CallInterface<SP::ILeaderboard>(board, "get_scores", {}));
    ASSERT_NE(scores, nullptr);
    ASSERT_EQ(scores->get_Length(), 2);
    std::vector<int64_t> values;
    for (intptr_t i = 0; i < scores->get_Length(); ++i)
        values.push_back(sr::Unbox<int64_t>(CallInterface<SP::IScore>(sr::AsObject((*scores)[i]), "get_value", {})));
    EXPECT_EQ(values, (std::vector<int64_t>{70, 30}));
    sr::Object* local = CallInterface<SP::ILeaderboard>(board, "get_localUserScore", {});
    EXPECT_EQ(sr::Unbox<int64_t>(CallInterface<SP::IScore>(local, "get_value", {})), 70);

    // Scores by id and achievements arrive as arrays of the interfaces.
    s_Seen.clear();
    // Loading by id brings one score, where the board above brought both 70 and 30.
    CallInterface<SP::ISocialService>(service, "LoadScores", {sr::Str("laps"), SP::ISocialService::ScoresCallback::FromLambda([](sr::Array<SP::IScore*>* list) {
        s_Seen.push_back("best of " + std::to_string(list->get_Length()) + ": " + sr::ToUtf8((*list)[0]->get_leaderboardID()));
    })}, {sr::ClassOf<System::String>(), sr::ClassOf<SP::ISocialService::ScoresCallback>()});
    double progress = 100.0;
    // The cast makes the null callback a plain object pointer in the argument list. The report is
    // still sent with nobody to answer, and its effect shows in the achievement loaded afterwards.
    CallInterface<SP::ISocialService>(service, "ReportProgress", {sr::Str("ten-laps"), &progress, static_cast<sr::Object*>(nullptr)});
    RunLoopStep(3);
    CallInterface<SP::ISocialService>(service, "LoadAchievements", {SP::ISocialService::AchievementsCallback::FromLambda([](sr::Array<SP::IAchievement*>* list) {
        s_Seen.push_back("achievement " + sr::ToUtf8((*list)[0]->get_id()) + (((*list)[0]->get_completed()) ? " completed" : " open"));
    })});
    RunLoopStep(3);
    EXPECT_EQ(s_Seen, (std::vector<std::string>{"best of 1: laps", "achievement ten-laps completed"}));

    // A leaderboard of another kind is refused by the class library's cast error, and nothing is sent.
    ForeignBoard* foreign = sr::New<ForeignBoard>();
    // The count is compared with its earlier value, not with zero, because the point is that the
    // refused load adds no entry.
    const int32_t before = P::m_GcBoards->get_Count();
    EXPECT_TRUE(Raises<System::InvalidCastException>([&] { social->LoadScores(static_cast<SP::ILeaderboard*>(foreign), nullptr); }));
    EXPECT_EQ(P::m_GcBoards->get_Count(), before);
    EXPECT_FALSE(social->GetLoading(foreign));
}

TEST_F(GameCenterTest, ASecondSignInAnswersAtOnceAndThePictureIsThePlayersPhoto)
{
    // Before any sign-in the picture is a new 76 x 76 placeholder each time, replacing the last.
    UseStore(false);
    // Refreshes the local user from the platform, then reads its picture, so two calls show
    // whether a refresh makes a new texture or keeps the old one.
    auto picture = [&] {
        P::PopulateLocalUser();
        return platform->get_localUser()->get_image();
    };
    SedgeEngine::Texture2D* first = picture();
    SedgeEngine::Texture2D* second = picture();
    EXPECT_NE(first, second);
    EXPECT_EQ(Width(second), 76);

    SignIn("again");
    // The signed-in player's picture is the photo the kit loaded (8 x 8 here), kept.
    SedgeEngine::Texture2D* photo = picture();
    // Refreshing again must return the same texture object, unlike the placeholders, which differ
    // on each refresh.
    EXPECT_EQ(photo, picture());
    EXPECT_EQ(Width(photo), 8);
    static std::vector<std::string> s_Seen;
    s_Seen.clear();
    platform->Authenticate(platform->get_localUser(), P::AuthCallback::FromLambda([](bool ok, System::String* error) {
        s_Seen.push_back(std::string(ok ? "ok" : "failed") + ": " + (error ? sr::ToUtf8(error) : "null"));
    }));
    // The player is already signed in, so the answer needs no frame, and a success carries a null
    // error.
    EXPECT_EQ(s_Seen, std::vector<std::string>{"ok: null"}); // inside the call
}

TEST_F(GameCenterTest, UsersComeWithPlaceholdersFirstThenTheirPhotosThenTheCallback)
{
    SignIn("users");
    static std::vector<int> s_Answers;
    s_Answers.clear();
    auto* record = P::ProfilesCallback::FromLambda([](sr::Array<SP::IUserProfile*>* users) { s_Answers.push_back(int(users->get_Length())); });

    // An empty list is answered from the player loop with no request to the kit.
    platform->LoadUsers(sr::Array<System::String*>::New(0), record);
    // The step is called alone, without the queue pass that RunLoopStep adds, so an answer here
    // cannot have come from the kit.
    PlayerLoopUpdateFunction step = *GetPlayerLoopSlot("PostLateUpdate/ExecuteGameCenterCallbacks");
    step();
    EXPECT_EQ(s_Answers, std::vector<int>{0});

    // Two known players among three ids: both arrive with placeholders before any photo.
    s_Answers.clear();
    // The known id is given twice and the unknown one sits between them: the duplicate yields a
    // second profile and the stranger none, so two profiles arrive for three ids.
    auto* ids = sr::Array<System::String*>::New(3);
    (*ids)[0] = sr::Str("local");
    (*ids)[1] = sr::Str("stranger");
    (*ids)[2] = sr::Str("local");
    platform->LoadUsers(ids, record);
    int passes = 0;
    // Only the queue is run, never the step, to stop at the moment when the profiles exist but
    // their photos do not. The length is checked because the empty load before may have left
    // another array, and six passes bound the wait.
    while (passes < 6 && (P::s_users == nullptr || P::s_users->get_Length() != 2 || (*P::s_users)[1] == nullptr))
    {
        NSOperationQueue::mainQueue().RunPendingOperations();
        ++passes;
    }
    ASSERT_EQ(P::s_users->get_Length(), 2);
    for (intptr_t i = 0; i < 2; ++i)
    {
        EXPECT_EQ(sr::ToUtf8((*P::s_users)[i]->get_userName()), "Local Player");
        EXPECT_FALSE((*P::s_users)[i]->get_isFriend()); // not among the player's friends
        EXPECT_EQ(Width((*P::s_users)[i]->get_image()), 76);
    }
    // A step with no queue pass before it must not deliver the answer early; it waits until both
    // photos are in.
    step();
    EXPECT_TRUE(s_Answers.empty()); // the photos are still loading
    RunLoopStep(2);
    ASSERT_EQ(s_Answers, std::vector<int>{2});
    for (intptr_t i = 0; i < 2; ++i)
        EXPECT_EQ(Width((*P::s_users)[i]->get_image()), 8);
}

TEST_F(GameCenterTest, ProgressIsSentOnlyAsARiseBelowCompletionOfWhatTheCacheHolds)
{
    SignIn("progress");
    static std::vector<std::string> s_Seen;
    // Four frames cover both stages of a report, loading the achievements when the cache is empty
    // and then sending, so each case ends before the next begins.
    auto report = [&](const char* id, double percent) {
        platform->ReportProgress(sr::Str(id), percent, P::BoolCallback::FromLambda([](bool ok) { s_Seen.push_back(ok ? "sent" : "refused"); }));
        RunLoopStep(4);
    };
    struct Case
    {
        double percent;
        const char* expected;
    };
    // The first report loads the achievements into the cache, then sends.
    const Case cases[] = {{50.0, "sent"}, {50.0, "refused"}, {40.0, "refused"}, {100.0, "sent"}, {120.0, "refused"}};
    // The cases depend on their order, since each starts from the cache the one before left: 50 is
    // a rise from nothing, 50 again and 40 are not, 100 rises to completion, and after that even
    // 120 is refused.
    for (const Case& c : cases)
    {
        s_Seen.clear();
        report("win", c.percent);
        EXPECT_EQ(s_Seen, std::vector<std::string>{c.expected}) << c.percent;
    }

    // Zero descriptions: an empty list, answered from the player loop.
    static int s_Descriptions = -1;
    platform->LoadAchievementDescriptions(P::DescriptionsCallback::FromLambda(
        [](sr::Array<SP::IAchievementDescription*>* list) { s_Descriptions = int(list->get_Length()); }));
    RunLoopStep(2);
    EXPECT_EQ(s_Descriptions, 0);

    // A reset reaches the store but leaves the cache: a completed achievement stays refused.
    static int s_Reset = -1;
    // Answered through the player loop this time, as the store is on; -1 beforehand tells "no
    // answer" apart from a failure, which would give 0.
    P::ResetAllAchievements(P::BoolCallback::FromLambda([](bool ok) { s_Reset = ok ? 1 : 0; }));
    RunLoopStep(2);
    EXPECT_EQ(s_Reset, 1);
    s_Seen.clear();
    // The cache still holds 100, so 60 is refused although the store no longer has the
    // achievement.
    report("win", 60.0);
    EXPECT_EQ(s_Seen, std::vector<std::string>{"refused"});
}

TEST_F(GameCenterTest, AFailedReportStillLeavesTheCacheAtTheNewProgress)
{
    // Needed only for the path, and taken before SignIn because StoreFile deletes the file it
    // names. SignIn clears the same path once more and then opens the store there.
    const std::string store = StoreFile("failing");
    SignIn("failing");
    static std::vector<std::string> s_Seen;
    s_Seen.clear();
    auto* record = P::BoolCallback::FromLambda([](bool ok) { s_Seen.push_back(ok ? "sent" : "refused"); });
    // The achievements load first (the cache), then the store cannot write.
    platform->LoadAchievements(P::AchievementsCallback::FromLambda([](sr::Array<SP::IAchievement*>*) {}));
    RunLoopStep(2);
    // A directory now occupies the name with .tmp added, so the store cannot write its file under
    // that name and the report fails.
    std::system(("mkdir -p '" + store + ".tmp'").c_str());
    platform->ReportProgress(sr::Str("x"), 30.0, record);
    RunLoopStep(3);
    // Writing works again from here on, so the next refusal can only come from the cache, which
    // the failed report already moved to 30.
    std::system(("rmdir '" + store + ".tmp'").c_str());
    platform->ReportProgress(sr::Str("x"), 30.0, record); // the store would take it now: the cache refuses
    RunLoopStep(3);
    // 31 is above the cached 30, so it is sent. Together the three answers show that a failed 30
    // cannot be retried but any higher value can.
    platform->ReportProgress(sr::Str("x"), 31.0, record);
    RunLoopStep(3);
    EXPECT_EQ(s_Seen, (std::vector<std::string>{"refused", "refused", "sent"}));
}

TEST_F(GameCenterTest, ABoardOfChosenPlayersIsNotLoadingWhileThePlayersLoad)
{
    SignIn("chosen");
    static std::vector<std::string> s_Seen;
    s_Seen.clear();
    // Gives the local player a score on this board, so that choosing that player yields 1 and
    // choosing the stranger yields 0.
    platform->ReportScore(40, sr::Str("laps"), nullptr);
    RunLoopStep(2);
    struct Case
    {
        const char* player;
        int scores;
    };
    const Case cases[] = {{"local", 1}, {"stranger", 0}};
    for (const Case& c : cases)
    {
        SP::SocialLeaderboard* board = platform->CreateLeaderboard();
        board->set_id(sr::Str("laps"));
        auto* filter = sr::Array<System::String*>::New(1);
        (*filter)[0] = sr::Str(c.player);
        // A board with a user filter loads in two stages: the chosen players first, then their
        // scores.
        board->SetUserFilter(filter);
        s_Seen.clear();
        platform->LoadScores(board, P::BoolCallback::FromLambda([](bool ok) { s_Seen.push_back(ok ? "loaded" : "not loaded"); }));
        EXPECT_FALSE(platform->GetLoading(board)) << c.player; // no board yet: its players are loading
        // One queue pass without a step brings the players, and only then is the board's own
        // request made, which is why GetLoading turns true here.
        NSOperationQueue::mainQueue().RunPendingOperations();
        EXPECT_TRUE(platform->GetLoading(board)) << c.player;
        RunLoopStep(2);
        // A filter naming only an unknown player is still a successful load, just with no scores.
        EXPECT_EQ(s_Seen, std::vector<std::string>{"loaded"}) << c.player;
        EXPECT_EQ(board->get_scores()->get_Length(), c.scores) << c.player;
    }
}

TEST_F(GameCenterTest, TheGameCenterScreensShowOnTheRootControllerUntilThePlayerClosesThem)
{
    // Declared before the controller that is built on it, so it is destroyed after it.
    ControllersOnlyShell shell;
    SedgeAppController app(shell);
    app.didFinishLaunchingWithOptions("/bundle");
    SedgeViewControllerBase* root = SedgeGetRootViewController();
    ASSERT_NE(root, nullptr);

    // Without the kit there is no controller to show.
    UseStore(false);
    // Called with no sign-in and no store; the request is dropped quietly and the root controller
    // presents nothing.
    P::ShowSpecificLeaderboardUI(sr::Str("laps"), SP::LeaderboardTimeScope::Week);
    EXPECT_EQ(root->presentedViewController(), nullptr);

    SignIn("screens");
    struct Case
    {
        std::function<void()> show;
        // The expected state is 1 for the achievements screen and 0 for both leaderboard screens.
        // Only the screen for one board carries an identifier and the caller's time scope; the
        // others expect an empty identifier and scope 2.
        int32_t viewState;
        const char* leaderboard;
        int32_t timeScope;
    };
    const Case cases[] = {
        {[&] { platform->ShowAchievementsUI(); }, 1, "", 2},
        {[&] { platform->ShowLeaderboardUI(); }, 0, "", 2},
        {[&] { P::ShowSpecificLeaderboardUI(sr::Str("laps"), SP::LeaderboardTimeScope::Week); }, 0, "laps", int32_t(SP::LeaderboardTimeScope::Week)},
    };
    for (int round = 0; round < 2; ++round) // the held wrappers go when closed and come again
        for (const Case& c : cases)
        {
            c.show();
            // The cast gives null both when nothing is presented and when another kind of
            // controller is, so one check covers both.
            auto* shown = dynamic_cast<GKGameCenterViewController*>(root->presentedViewController());
            ASSERT_NE(shown, nullptr) << c.viewState;
            EXPECT_EQ(shown->viewState(), c.viewState);
            EXPECT_EQ(shown->leaderboardIdentifier(), c.leaderboard);
            EXPECT_EQ(shown->leaderboardTimeScope(), c.timeScope);
            // Nothing to show on a desktop: the player's "Done" comes on the next pass.
            app.repaintDisplayLink();
            // The screen must be gone before the next case, or that case could find this
            // controller still presented and check the wrong one.
            EXPECT_EQ(root->presentedViewController(), nullptr);
        }
}
}

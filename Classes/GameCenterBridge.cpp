#include "Classes/GameCenterBridge.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Bindings/ScriptingClasses/GameCenterScriptingClasses.h"
#include "Classes/SocialStore.h"
#include "PlatformDependent/iPhonePlayer/PlatformServices.h"
#include "PlatformDependent/iPhonePlayer/PlayerPrefsStore.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Modules/PlayerLoopSystemTypes.h"
#include "Runtime/Scripting/BindingHelpers.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingExceptions.h"
#include "Runtime/Scripting/ScriptingInternalCalls.h"
#include "Runtime/Scripting/ScriptingObjectWrapper.h"

namespace
{
constexpr char kNotSupported[] = "GameCenter is not supported";
constexpr char kPlayerAlias[] = "Local Player";

// A script object held across a queued request: a strong (or weak) collector
// handle, freed with the last copy of the request.
class HeldObject
{
public:
    explicit HeldObject(ScriptingObjectPtr object, bool weak = false)
        : m_Handle(object == nullptr ? sr::kInvalidHandle : weak ? sr::NewWeakHandle(object) : sr::NewStrongHandle(object))
    {
    }
    ~HeldObject()
    {
        if (m_Handle != sr::kInvalidHandle)
            sr::FreeHandle(m_Handle);
    }
    HeldObject(const HeldObject&) = delete;
    HeldObject& operator=(const HeldObject&) = delete;
    ScriptingObjectPtr Get() const { return m_Handle == sr::kInvalidHandle ? nullptr : sr::HandleTarget(m_Handle); }

private:
    sr::GCHandle m_Handle;
};
typedef std::shared_ptr<HeldObject> Held;
Held Hold(ScriptingObjectPtr object) { return std::make_shared<HeldObject>(object); }

struct GameCenterState
{
    bool available = false;
    bool authenticated = false;
    bool showBanner = false;
    std::unique_ptr<SocialStore> store;
    Held userImage;
    // The pictures the bridge made, destroyed with its state.
    std::vector<int32_t> images;
};

std::unique_ptr<GameCenterState> s_State;
std::string s_StorePath;

bool SettingSaysOn()
{
    if (const char* env = std::getenv("SEDGE_SOCIAL_STORE"))
    {
        if (std::strcmp(env, "local") == 0)
            return true;
        if (std::strcmp(env, "off") == 0)
            return false;
    }
    return PlayerPrefsGetInt("SedgeLocalSocialStore", 0) != 0;
}

GameCenterState& State()
{
    if (!s_State)
    {
        s_State = std::make_unique<GameCenterState>();
        s_State->available = SettingSaysOn();
        if (s_State->available)
        {
            std::string path = s_StorePath;
            if (path.empty())
            {
                const char* documents = GetDocumentsDirectory();
                path = documents != nullptr ? std::string(documents) + "/SocialStore.txt" : std::string();
            }
            s_State->store = std::make_unique<SocialStore>(path);
        }
    }
    return *s_State;
}

const GameCenterScriptingClasses* Classes() { return GetGameCenterScriptingClasses(); }

System::String* ScriptString(const std::string& text) { return NewManagedStringFromUtf8(text.c_str()); }
std::string NativeString(System::String* text) { return text != nullptr ? std::string(ManagedStringToNative(text).c_str()) : std::string(); }

// A new placeholder picture (76 x 76, ARGB32), as its script object.
ScriptingObjectPtr NewPlaceholderImage()
{
    Texture2D* texture = Object::Produce<Texture2D>();
    texture->Reset();
    texture->CreatePixelStorage(76, 76, kTexFormatARGB32, 0, 1, 1);
    texture->AwakeFromLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    if (s_State)
        s_State->images.push_back(texture->GetInstanceID());
    return ScriptingWrapperFor(static_cast<Object*>(texture));
}

template<class... A>
void CallPlatform(ScriptingMethodPtr method, A... args)
{
    InvokeScriptingClassesMethod<void>(method, nullptr, nullptr, args...);
}

// The structures the scripts read (their layouts).
struct GcUserProfileData
{
    System::String* userName;
    System::String* userID;
    int32_t isFriend;
    ScriptingObjectPtr image;
};
struct GcAchievementData
{
    System::String* identifier;
    double percentCompleted;
    int32_t completed;
    int32_t hidden;
    int32_t lastReportedDate;
};
struct GcScoreData
{
    System::String* category;
    int32_t valueLow;
    int32_t valueHigh;
    int32_t date;
    System::String* formattedValue;
    System::String* playerID;
    int32_t rank;
};
static_assert(sizeof(GcUserProfileData) == 32 && sizeof(GcAchievementData) == 32 && sizeof(GcScoreData) == 48,
    "the script side's layouts");

GcScoreData ToScoreData(const ScoreRecord& s)
{
    GcScoreData d{};
    d.category = ScriptString(s.leaderboard);
    d.valueLow = s.Low();
    d.valueHigh = s.High();
    d.date = int32_t(s.date);
    d.formattedValue = ScriptString(std::to_string(s.value));
    d.playerID = ScriptString(s.playerID);
    d.rank = s.rank;
    return d;
}

System::Array* ScoreArray(const std::vector<ScoreRecord>& scores)
{
    System::Array* array = sr::NewArrayOfClass(Classes()->GcScoreData, scores.size());
    for (size_t i = 0; i < scores.size(); ++i)
        static_cast<GcScoreData*>(array->Data())[i] = ToScoreData(scores[i]);
    return array;
}

// --- the local player

void GameCenterPlatform_Authenticate()
{
    GameCenterState& state = State();
    if (!state.available)
        return CallPlatform(Classes()->GameCenterPlatform_AuthenticateCallbackWrapper, int32_t(0), kNotSupported);
    if (state.authenticated)
        return CallPlatform(Classes()->GameCenterPlatform_AuthenticateCallbackWrapper, int32_t(1), static_cast<ScriptingObjectPtr>(nullptr));
    state.store->Authenticate([](bool ok, const std::string&) {
        GameCenterState& s = State();
        if (!ok)
            return CallPlatform(Classes()->GameCenterPlatform_AuthenticateCallbackWrapper, int32_t(0), static_cast<ScriptingObjectPtr>(nullptr));
        s.authenticated = true;
        // The player's photo comes next; the sign-in is answered when it has loaded.
        s.store->LoadPhotos({"local"}, [](const std::vector<PlaceholderPhoto>&) {
            State().userImage = Hold(NewPlaceholderImage());
            CallPlatform(Classes()->GameCenterPlatform_AuthenticateCallbackWrapper, int32_t(1), static_cast<ScriptingObjectPtr>(nullptr));
        });
    });
}

bool GameCenterPlatform_GetAuthenticated() { return State().available && State().authenticated; }
System::String* GameCenterPlatform_Internal_UserName() { return ScriptString(GameCenterPlatform_GetAuthenticated() ? kPlayerAlias : ""); }
System::String* GameCenterPlatform_Internal_UserID() { return ScriptString(GameCenterPlatform_GetAuthenticated() ? "local" : ""); }
bool GameCenterPlatform_GetIsUnderage() { return false; }

ScriptingObjectPtr GameCenterPlatform_GetUserImage()
{
    GameCenterState& state = State();
    if (state.authenticated && state.userImage && state.userImage->Get() != nullptr)
        return state.userImage->Get();
    ScriptingObjectPtr placeholder = NewPlaceholderImage();
    state.userImage = Hold(placeholder);
    return placeholder;
}

// Friends and players: the store's player has no friends and knows only itself.
void DeliverProfiles(bool friends, const std::vector<std::string>& ids, Held callback)
{
    const GameCenterScriptingClasses* c = Classes();
    CallPlatform(friends ? c->GameCenterPlatform_ClearFriends : c->GameCenterPlatform_ClearUsers, int32_t(ids.size()));
    for (size_t i = 0; i < ids.size(); ++i)
    {
        GcUserProfileData data{ScriptString(kPlayerAlias), ScriptString(ids[i]), friends ? 1 : 0, NewPlaceholderImage()};
        CallPlatform(friends ? c->GameCenterPlatform_SetFriends : c->GameCenterPlatform_SetUser, ScriptingStructArgument{&data}, int32_t(i));
    }
    State().store->LoadPhotos(ids, [friends, callback](const std::vector<PlaceholderPhoto>& photos) {
        const GameCenterScriptingClasses* c2 = Classes();
        for (size_t i = 0; i < photos.size(); ++i)
            CallPlatform(friends ? c2->GameCenterPlatform_SetFriendImage : c2->GameCenterPlatform_SetUserImage, NewPlaceholderImage(), int32_t(i));
        if (friends)
            CallPlatform(c2->GameCenterPlatform_TriggerFriendsCallbackWrapper, callback->Get(), int32_t(1));
        else
            CallPlatform(c2->GameCenterPlatform_TriggerUsersCallbackWrapper, callback->Get());
    });
}

void GameCenterPlatform_LoadFriends(ScriptingObjectPtr callback)
{
    if (!State().available)
        return;
    Held held = Hold(callback);
    State().store->LoadFriends([held](const std::vector<std::string>& friends) { DeliverProfiles(true, friends, held); });
}

void GameCenterPlatform_Internal_LoadUsers(System::Array* ids, ScriptingObjectPtr callback)
{
    if (!State().available)
        return;
    std::vector<std::string> known;
    const size_t count = ids != nullptr ? ScriptingArrayLength(ids) : 0;
    for (size_t i = 0; i < count; ++i)
    {
        const std::string id = NativeString(static_cast<System::String**>(ids->Data())[i]);
        if (id == "local")
            known.push_back(id);
    }
    DeliverProfiles(false, known, Hold(callback));
}

// --- achievements

void GameCenterPlatform_InternalLoadAchievementDescriptions(ScriptingObjectPtr callback)
{
    if (!State().available)
        return;
    // The local store declares no achievements: an empty list, then the trigger.
    CallPlatform(Classes()->GameCenterPlatform_ClearAchievementDescriptions, int32_t(0));
    Held held = Hold(callback);
    State().store->Post([held] { CallPlatform(Classes()->GameCenterPlatform_TriggerAchievementDescriptionCallback, held->Get()); });
}

void GameCenterPlatform_InternalLoadAchievements(ScriptingObjectPtr callback)
{
    if (!State().available)
        return;
    Held held = Hold(callback);
    State().store->LoadAchievements([held](const std::vector<AchievementRecord>& list) {
        System::Array* array = sr::NewArrayOfClass(Classes()->GcAchievementData, list.size());
        for (size_t i = 0; i < list.size(); ++i)
        {
            GcAchievementData& d = static_cast<GcAchievementData*>(array->Data())[i];
            d.identifier = ScriptString(list[i].identifier);
            d.percentCompleted = list[i].percentComplete;
            d.completed = list[i].completed ? 1 : 0;
            d.hidden = 0;
            d.lastReportedDate = int32_t(list[i].lastReported);
        }
        CallPlatform(Classes()->GameCenterPlatform_AchievementCallbackWrapper, held->Get(), array);
    });
}

void GameCenterPlatform_InternalReportProgress(System::String* id, double progress, ScriptingObjectPtr callback)
{
    if (!State().available)
        return;
    Held held = Hold(callback);
    State().store->ReportProgress(NativeString(id), progress,
        [held](bool ok) { CallPlatform(Classes()->GameCenterPlatform_ProgressCallbackWrapper, held->Get(), ok); });
}

void GameCenterPlatform_ResetAllAchievements()
{
    if (!State().available)
        return;
    State().store->ResetAllAchievements([](bool ok) { CallPlatform(Classes()->GameCenterPlatform_TriggerResetAchievementCallback, ok); });
}

void GameCenterPlatform_ShowDefaultAchievementBanner(bool value) { State().showBanner = value; }

// --- scores and leaderboards

void GameCenterPlatform_InternalReportScore(int64_t score, System::String* board, ScriptingObjectPtr callback)
{
    if (!State().available)
        return;
    Held held = Hold(callback);
    State().store->ReportScore(score, NativeString(board),
        [held](bool ok) { CallPlatform(Classes()->GameCenterPlatform_ScoreCallbackWrapper, held->Get(), ok); });
}

void GameCenterPlatform_InternalLoadScores(System::String* board, ScriptingObjectPtr callback)
{
    if (!State().available)
        return;
    Held held = Hold(callback);
    State().store->LoadScores(NativeString(board), [held](const std::vector<ScoreRecord>& scores) {
        CallPlatform(Classes()->GameCenterPlatform_ScoreLoaderCallbackWrapper, held->Get(), ScoreArray(scores));
    });
}

// There is no platform screen to show here.
void GameCenterPlatform_Internal_ShowAchievementsUI() {}
void GameCenterPlatform_Internal_ShowLeaderboardUI() {}
void GameCenterPlatform_ShowSpecificLeaderboardUI(System::String*, int32_t) {}

// The native half of one script leaderboard request. The owner is held weakly,
// so that a request the scripts drop can still be finalized and disposed.
struct GcLeaderboardNative
{
    std::shared_ptr<SocialStore::Leaderboard> leaderboard;
    std::shared_ptr<HeldObject> owner;
};

// Calls an instance method of the owner by name (its class and bases).
void CallOwner(ScriptingObjectPtr owner, const char* name, void* argument)
{
    const sr::Method* method = sr::FindMethod(owner->GetClass(), name, 1, sr::kFindInstanceOnly);
    if (method == nullptr)
        return;
    void* args[1] = {argument};
    System::Exception* exception = nullptr;
    sr::Invoke(method, owner, args, &exception);
    if (exception != nullptr)
        LogManagedException(exception);
}

intptr_t GcLeaderboard_GcLeaderboard_LoadScores(ScriptingObjectPtr owner, System::String* id, int32_t from, int32_t count,
    System::Array*, int32_t, int32_t, ScriptingObjectPtr callback)
{
    if (!State().available)
        return 0;
    auto* native = new GcLeaderboardNative();
    native->owner = std::make_shared<HeldObject>(owner, true);
    const std::string board = NativeString(id);
    std::weak_ptr<HeldObject> ownerHandle = native->owner;
    Held held = Hold(callback);
    native->leaderboard = State().store->CreateLeaderboard(board, from, count,
        [ownerHandle, held, board](bool ok, const std::vector<ScoreRecord>& scores) {
            // The store only calls while the request lives (it was not disposed).
            std::shared_ptr<HeldObject> owned = ownerHandle.lock();
            if (ScriptingObjectPtr target = owned ? owned->Get() : nullptr)
            {
                CallOwner(target, "SetScores", ScoreArray(scores));
                for (const ScoreRecord& s : scores)
                    if (s.playerID == "local")
                    {
                        GcScoreData local = ToScoreData(s);
                        CallOwner(target, "SetLocalScore", &local);
                        break;
                    }
                uint32_t maxRange = uint32_t(scores.size());
                CallOwner(target, "SetMaxRange", &maxRange);
                CallOwner(target, "SetTitle", ScriptString(board));
            }
            CallPlatform(Classes()->GameCenterPlatform_LeaderboardCallbackWrapper, held->Get(), ok);
        });
    return reinterpret_cast<intptr_t>(native);
}

bool GcLeaderboard_GcLeaderboard_Loading(intptr_t native)
{
    return native != 0 && SocialStore::IsLoading(reinterpret_cast<GcLeaderboardNative*>(native)->leaderboard);
}

void GcLeaderboard_GcLeaderboard_Dispose(intptr_t native)
{
    if (native == 0)
        return;
    auto* record = reinterpret_cast<GcLeaderboardNative*>(native);
    SocialStore::Dispose(record->leaderboard);
    delete record;
}

void ExecuteGameCenterCallbacksStep() { ExecuteGameCenterCallbacks(); }
}

void RegisterGameCenterBridge()
{
#define SEDGE_GC(name) AddInternalCall("SedgeEngine.SocialPlatforms.GameCenter.GameCenterPlatform::" #name, &GameCenterPlatform_##name)
    SEDGE_GC(Authenticate);
    SEDGE_GC(GetAuthenticated);
    SEDGE_GC(Internal_UserName);
    SEDGE_GC(Internal_UserID);
    SEDGE_GC(GetIsUnderage);
    SEDGE_GC(GetUserImage);
    SEDGE_GC(LoadFriends);
    SEDGE_GC(Internal_LoadUsers);
    SEDGE_GC(InternalLoadAchievementDescriptions);
    SEDGE_GC(InternalLoadAchievements);
    SEDGE_GC(InternalReportProgress);
    SEDGE_GC(InternalReportScore);
    SEDGE_GC(InternalLoadScores);
    SEDGE_GC(Internal_ShowAchievementsUI);
    SEDGE_GC(Internal_ShowLeaderboardUI);
    SEDGE_GC(ShowSpecificLeaderboardUI);
    SEDGE_GC(ResetAllAchievements);
    SEDGE_GC(ShowDefaultAchievementBanner);
#undef SEDGE_GC
#define SEDGE_BOARD(name) AddInternalCall("SedgeEngine.SocialPlatforms.GameCenter.GcLeaderboard::" #name, &GcLeaderboard_##name)
    SEDGE_BOARD(GcLeaderboard_LoadScores);
    SEDGE_BOARD(GcLeaderboard_Loading);
    SEDGE_BOARD(GcLeaderboard_Dispose);
#undef SEDGE_BOARD
    if (PlayerLoopUpdateFunction* slot = GetPlayerLoopSlot("PostLateUpdate/ExecuteGameCenterCallbacks"))
        *slot = &ExecuteGameCenterCallbacksStep;
}

void ResetGameCenterBridge(const std::string& storePath)
{
    if (s_State)
    {
        s_State->userImage.reset();
        for (int32_t id : s_State->images)
            if (Object* image = Object::IDToPointer(id))
                DestroyObjectHighLevel(image);
    }
    s_State.reset();
    s_StorePath = storePath;
}

bool ExecuteGameCenterCallbacks()
{
    return s_State && s_State->store && s_State->store->ExecuteCallbacks();
}

bool GameCenterAvailable() { return State().available; }

/*
 * Lets scripts sign in to Game Center, load players, achievements and scores, report progress and
 * show its screens, by turning script calls into GameKit requests. RegisterGameCenterBridge binds
 * the script-facing functions, and a request's completion block holds the script callback through
 * a collector handle until the kit answers. Answers go back by two routes: DeliverNow invokes a
 * script method inside the block, while QueueResult parks native values in s_Queue until
 * ExecuteGameCenterCallbacks delivers them, one entry per call. Lists are mostly pushed at once,
 * item by item, and the script's own callback is queued after them. The shared GameCenterState is
 * made on first use and lasts until ResetGameCenterBridge.
 */
#include "Classes/GameCenterBridge.h"

#include <ctime>
#include <deque>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "Bindings/ScriptingClasses/GameCenterScriptingClasses.h"
#include "Classes/SedgeAppController.h"
#include "Classes/ViewControllers.h"
#include "Platform/GameKit/GameKit.h"
#include "Runtime/Graphics/Image/ImageConversion.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Modules/PlayerLoopSystemTypes.h"
#include "Runtime/Player/Player.h"
#include "Runtime/Scripting/BindingHelpers.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingExceptions.h"
#include "Runtime/Scripting/ScriptingInternalCalls.h"
#include "Runtime/Scripting/ScriptingObjectWrapper.h"
#include "Runtime/Scripting/ScriptingServices.h"
#include "Runtime/Threads/Mutex.h"

namespace
{
constexpr char kNotSupported[] = "GameCenter is not supported";

// --- the kit, loaded at run time

enum GameKitClass
{
    kGKScore,
    kGKAchievement,
    kGKAchievementDescription,
    kGKLeaderboard,
    kGKPlayer,
    kGKGameCenterViewController,
    kGKLocalPlayer,
    kGameKitClassCount
};
// Indexed by the enum above, so both must keep the same order: kGKLocalPlayer is 6 and picks the
// seventh name. A class added to one without the other would load under the wrong slot.
const char* const kGameKitClassNames[kGameKitClassCount] = {"GKScore", "GKAchievement", "GKAchievementDescription",
    "GKLeaderboard", "GKPlayer", "GKGameCenterViewController", "GKLocalPlayer"};
// A null slot means the kit has not been loaded yet, or that it could not be loaded or has no such
// class.
ObjCClass s_GameKitClasses[kGameKitClassCount] = {};
bool s_GameKitLoadAttempted = false;

// Fills all the class slots in one go. The attempt is made once and then remembered even when the
// bundle is missing or does not load, so a device without the kit does not pay for a new try at
// each question. Only ResetGameCenterBridge clears the flag.
void LoadGameKit()
{
    if (s_GameKitLoadAttempted)
        return;
    std::shared_ptr<NSBundle> bundle = NSBundle::bundleWithPath(kGameKitFrameworkPath);
    if (bundle && bundle->load())
        for (int i = 0; i < kGameKitClassCount; ++i)
            s_GameKitClasses[i] = NSClassFromString(kGameKitClassNames[i]);
    s_GameKitLoadAttempted = true;
}

// Loads the kit on the first question and then answers from the table. Callers use a null result
// as their test for "this feature is absent" and must make it before touching the matching kit
// class. From here on the plain name GameKitClass means this function, as it hides the enum of the
// same name.
ObjCClass GameKitClass(GameKitClass which)
{
    if (s_GameKitClasses[which] == nullptr)
        LoadGameKit();
    return s_GameKitClasses[which];
}

// --- script objects held across the kit's answers

// A strong (or weak) collector handle, freed with the last copy of the block that holds it.
class HeldObject
{
public:
    // A null object gets no handle at all, so Get returns null for it and the destructor has
    // nothing to free. A strong handle keeps the script object alive until this holder goes; a
    // weak one does not, so its target has to be checked at every use.
    explicit HeldObject(ScriptingObjectPtr object, bool weak = false)
        : m_Handle(object == nullptr ? sr::kInvalidHandle : weak ? sr::NewWeakHandle(object) : sr::NewStrongHandle(object))
    {
    }
    ~HeldObject()
    {
        if (m_Handle != sr::kInvalidHandle)
            sr::FreeHandle(m_Handle);
    }
    // A copy would free the same handle twice. Sharing goes through Held instead, whose last owner
    // frees it.
    HeldObject(const HeldObject&) = delete;
    HeldObject& operator=(const HeldObject&) = delete;
    ScriptingObjectPtr Get() const { return m_Handle == sr::kInvalidHandle ? nullptr : sr::HandleTarget(m_Handle); }

private:
    sr::GCHandle m_Handle;
};
typedef std::shared_ptr<HeldObject> Held;
// The result is never a null pointer, even for a null object. Deliver relies on the difference: a
// Held around null still adds a null callback argument, while a null Held adds no argument.
Held Hold(ScriptingObjectPtr object) { return std::make_shared<HeldObject>(object); }

struct GameCenterState
{
    // Decided once, when the state is made, by whether the local player class could be loaded.
    bool available = false;
    // The picture last handed out or loaded for the local player, held strongly so that the
    // collector leaves it alone between calls.
    Held userImage;
    // The script domain that was current when the state was made. Answers may arrive where another
    // domain, or none, is current, so every delivery enters this one first.
    sr::Domain* domain = nullptr;
    // True from presenting the kit's sign-in screen until the authenticate handler is next called
    // without a screen. It makes sure that focus is given back only if it was taken.
    bool signInViewShown = false;
    // The pictures the bridge made, destroyed when the bridge is reset.
    std::vector<int32_t> images;
};

GameCenterState* s_State = nullptr;

// Creates the state on first use. The first caller also settles which domain is recorded, so that
// call should come from script code and not from a kit answer.
GameCenterState& State()
{
    if (s_State == nullptr)
    {
        s_State = new GameCenterState();
        s_State->domain = CurrentManagedDomain();
        s_State->available = GameKitClass(kGKLocalPlayer) != nullptr;
    }
    return *s_State;
}

const GameCenterScriptingClasses* Classes() { return GetGameCenterScriptingClasses(); }

System::String* ScriptString(const std::string& text) { return NewManagedStringFromUtf8(text.c_str()); }
// A nil text of the kit (empty here) reaches scripts as null.
System::String* ScriptStringOrNull(const std::string& text) { return text.empty() ? nullptr : ScriptString(text); }
// A null script string becomes an empty text, so null and empty look alike from here on.
std::string NativeString(System::String* text) { return text != nullptr ? std::string(ManagedStringToNative(text).c_str()) : std::string(); }

// --- delivering results to the scripts

// At once, on the thread the kit answered on, inside the recorded domain.
template<class... A>
void DeliverNow(ScriptingMethodPtr method, A... args)
{
    // The scope has to stay open during the invocation. Callers that build script strings or
    // pictures as arguments open a scope of their own earlier, because those are made before this
    // function is entered.
    ManagedCallScope scope(State().domain);
    InvokeScriptingClassesMethod<void>(method, nullptr, nullptr, args...);
}

// A queued result keeps native values only: script objects made now would not
// be seen by the collector while they wait.
typedef std::variant<int32_t, std::string, std::nullptr_t> QueuedValue;
// One script call waiting its turn. The callback, when there is one, becomes the first argument
// and the values follow in their order, so the list must match the parameters of the script
// method.
struct QueuedResult
{
    ScriptingMethodPtr method = nullptr;
    Held callback;
    std::vector<QueuedValue> values;
};

// Guards s_Queue for adding, delivering and clearing, since the kit's blocks and the player loop
// may use it from different threads.
Mutex s_QueueLock;
std::deque<QueuedResult> s_Queue;

void QueueResult(ScriptingMethodPtr method, Held callback, std::vector<QueuedValue> values)
{
    Mutex::AutoLock lock(s_QueueLock);
    s_Queue.push_back(QueuedResult{method, std::move(callback), std::move(values)});
}

// Rebuilds the arguments from the native values and invokes the method. For a reported score the
// entry is a held callback and {1}, giving the arguments (callback, 1). For a failed sign-in
// without an error text it is a null Held and {0, nullptr}, giving (0, null string).
void Deliver(const QueuedResult& entry)
{
    if (entry.method == nullptr)
        return;
    ManagedCallScope scope(State().domain);
    ScriptingInvocation invocation(nullptr, entry.method);
    if (entry.callback)
        invocation.AddObject(entry.callback->Get());
    for (const QueuedValue& value : entry.values)
    {
        if (const int32_t* number = std::get_if<int32_t>(&value))
            invocation.AddInt32(*number);
        else if (const std::string* text = std::get_if<std::string>(&value))
            invocation.AddCString(text->c_str());
        else
            invocation.AddCString(nullptr);
    }
    // An exception thrown by the script is logged here and goes no further, so the caller still
    // removes the entry and the results behind it are not held up.
    System::Exception* exception = nullptr;
    invocation.Invoke(&exception);
    if (exception != nullptr)
        LogManagedException(exception);
}

// --- pictures

ScriptingObjectPtr KeepPicture(Texture2D* texture)
{
    // The instance ID is kept and not the pointer, so a picture destroyed by someone else in the
    // meantime is simply not found when ResetGameCenterBridge looks it up.
    State().images.push_back(texture->GetInstanceID());
    return ScriptingWrapperFor(static_cast<Object*>(texture));
}

// Makes an ARGB32 texture with its storage and returns it awake, or null when the storage cannot
// be had. In that case the half-made object is destroyed here, so callers have nothing to clean
// up. The texture is not yet listed for the reset; KeepPicture does that.
Texture2D* NewTexture(int32_t width, int32_t height)
{
    Texture2D* texture = Object::Produce<Texture2D>();
    texture->Reset();
    if (!texture->CreatePixelStorage(width, height, kTexFormatARGB32, 0, 1, 1))
    {
        DestroyObjectHighLevel(texture);
        return nullptr;
    }
    texture->AwakeFromLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    return texture;
}

// A new placeholder picture (76 x 76, ARGB32), as its script object.
ScriptingObjectPtr NewPlaceholderImage()
{
    // Sets only the size and format; no pixels are written here.
    Texture2D* texture = NewTexture(76, 76);
    return texture != nullptr ? KeepPicture(texture) : nullptr;
}

// Carries the picture over by encoding it as PNG and letting the engine's image loader decode that
// into the texture. If the encoding is empty, the texture is still returned at the image's size,
// without loaded pixels.
ScriptingObjectPtr TextureFromImage(const UIImage& image)
{
    Texture2D* texture = NewTexture(int32_t(image.width()), int32_t(image.height()));
    if (texture == nullptr)
        return nullptr;
    const std::vector<uint8_t> png = UIImagePNGRepresentation(image);
    if (!png.empty())
        LoadImageIntoTexture(*texture, png.data(), png.size(), false);
    return KeepPicture(texture);
}

// With an error: the image when there is one, else a placeholder.
ScriptingObjectPtr UserImageFromPhoto(const UIImagePtr& photo, const NSErrorPtr& error)
{
    // Without an error a missing photo gives a placeholder as well, so null comes back only when
    // no texture could be made.
    if (error && !photo)
        return NewPlaceholderImage();
    return photo ? TextureFromImage(*photo) : NewPlaceholderImage();
}

// Does nothing when there is no root controller to present on.
void PresentOnRoot(const std::shared_ptr<UIViewController>& controller)
{
    if (SedgeViewControllerBase* root = SedgeGetRootViewController())
        root->presentViewController(controller, true);
}

// --- the records the scripts read (their layouts)

struct GcUserProfileData
{
    // Scripts read this struct and the three below by their raw bytes. Field order, widths and the
    // int32_t used for booleans are therefore part of the contract with the script side.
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
    // Seconds, cut to 32 bits to fit the script's field.
    int32_t lastReportedDate;
};
struct GcAchievementDescriptionData
{
    System::String* identifier;
    System::String* title;
    ScriptingObjectPtr image;
    System::String* achievedDescription;
    System::String* unachievedDescription;
    int32_t hidden;
    int32_t points;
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
// The sizes hold for 8-byte pointers: GcScoreData is 8 + 4 + 4 + 4, 4 bytes of padding, 8 + 8 + 4
// and 4 bytes at the end, which makes 48. The check catches a field added or widened, but not two
// fields of the same size swapped.
static_assert(sizeof(GcUserProfileData) == 32 && sizeof(GcAchievementData) == 32 &&
        sizeof(GcAchievementDescriptionData) == 48 && sizeof(GcScoreData) == 48,
    "the script side's layouts");

// Creates script strings, so it must run inside a ManagedCallScope, as LoadScores provides. A
// score without a player gets a null player ID.
GcScoreData ToScoreData(const GKScore& score)
{
    GcScoreData d{};
    d.category = ScriptStringOrNull(score.leaderboardIdentifier());
    // The 64-bit score travels as two 32-bit halves. 4294967298 becomes low 2 and high 1, and -1
    // becomes -1 in both. Going through uint64_t first makes the shift fill with zeros, so a
    // negative value splits into its exact bits.
    d.valueLow = int32_t(uint32_t(uint64_t(score.value()) & 0xffffffffu));
    d.valueHigh = int32_t(uint32_t(uint64_t(score.value()) >> 32));
    d.date = int32_t(score.date());
    d.formattedValue = ScriptString(score.formattedValue());
    d.playerID = score.player() ? ScriptStringOrNull(score.player()->playerID()) : nullptr;
    d.rank = score.rank();
    return d;
}

// What a date's description reads: "2027-01-04 07:00:00 +0000".
std::string DateDescription(int64_t seconds)
{
    // gmtime_r gives UTC, which is what makes the fixed "+0000" true, and it fills the local
    // struct instead of a shared buffer. A date with a four-digit year takes 25 characters and
    // fits the 40 with room to spare.
    const std::time_t time = std::time_t(seconds);
    std::tm parts{};
    gmtime_r(&time, &parts);
    char text[40];
    std::strftime(text, sizeof(text), "%Y-%m-%d %H:%M:%S +0000", &parts);
    return text;
}

// --- players

typedef std::function<void()> Completion;
typedef std::function<bool(const GKPlayer&)> IsFriendBlock;

// One process-wide count of finished photo loads, as the kit's callers share it.
int32_t s_PhotosLoaded = 0;

class PlayerWrapper
{
public:
    static void loadFriends(Completion completion)
    {
        if (GameKitClass(kGKLocalPlayer) == nullptr)
            return; // a request to a missing class: never answered
        // The error is not looked at. A missing friends list counts as zero players in
        // processUsers, which clears the scripts' friends and still runs the completion.
        GKLocalPlayer::localPlayer()->loadFriendPlayersWithCompletionHandler([completion](GKPlayerArray friends, NSErrorPtr) {
            processUsers(friends, true, completion, [](const GKPlayer&) { return true; });
        });
    }

    // Loads the players with these IDs, either as the friends list (condition true) or as the
    // users list with each player's friendship looked up. With no IDs, a failed load or no players
    // found, the callback runs straight away and no Clear call is made, so the scripts' previous
    // list is left as it was.
    static void loadUserIds(const std::vector<std::string>* ids, bool condition, Completion userCallback)
    {
        if (ids == nullptr || ids->empty())
            return userCallback();
        if (GameKitClass(kGKPlayer) == nullptr)
            return; // a request to a missing class: never answered
        // The block must not capture ids: the pointer leads to a vector of the caller that is gone
        // by the time the kit answers.
        GKPlayer::loadPlayersForIdentifiers(*ids, [condition, userCallback](GKPlayerArray players, NSErrorPtr error) {
            if (error || !players || players->empty())
                return userCallback();
            if (condition)
                return processUsers(players, true, userCallback, [](const GKPlayer&) { return true; });
            // The loaded players do not say who is a friend, so the local player's friends are
            // fetched as well and compared by ID. The first answer is carried along in the
            // capture.
            GKLocalPlayer::localPlayer()->loadFriendPlayersWithCompletionHandler([players, userCallback](GKPlayerArray friends, NSErrorPtr) {
                processNonFriendUsersUsingNewAPI(players, userCallback, friends);
            });
        });
    }

    static void processNonFriendUsersUsingNewAPI(GKPlayerArray players, Completion userCallback, GKPlayerArray friends)
    {
        // Shared, because the predicate below is copied along with the std::function holding it;
        // the copies then use one set. If the friends did not load, the set stays empty and every
        // player is marked as no friend.
        auto friendIDs = std::make_shared<std::set<std::string>>();
        if (friends)
            for (const GKPlayerPtr& f : *friends)
                friendIDs->insert(f->playerID());
        processUsers(players, false, userCallback, [friendIDs](const GKPlayer& p) { return friendIDs->count(p.playerID()) != 0; });
    }

    // Hands a list to the scripts in a fixed order: a Clear call with the count, then one Set call
    // per player by index, then the photos as they arrive, and the user callback after the last
    // photo. The friends flag chooses the script list, while isFriendCallback decides the flag
    // stored with each player.
    static void processUsers(GKPlayerArray players, bool friends, Completion userCallback, IsFriendBlock isFriendCallback)
    {
        const GameCenterScriptingClasses* c = Classes();
        const int32_t count = players ? int32_t(players->size()) : 0;
        DeliverNow(friends ? c->GameCenterPlatform_ClearFriends : c->GameCenterPlatform_ClearUsers, count);
        for (int32_t i = 0; i < count; ++i)
        {
            const GKPlayerPtr& player = (*players)[size_t(i)];
            {
                // Needed here although DeliverNow opens its own scope, because the strings and the
                // placeholder are made before that call.
                ManagedCallScope scope(State().domain);
                GcUserProfileData data{ScriptStringOrNull(player->alias()), ScriptStringOrNull(player->playerID()),
                    isFriendCallback(*player) ? 1 : 0, NewPlaceholderImage()};
                // The struct is passed by address and lives on this stack frame. That works
                // because DeliverNow returns only after the script method has run; the queue could
                // not carry it.
                DeliverNow(friends ? c->GameCenterPlatform_SetFriends : c->GameCenterPlatform_SetUser, ScriptingStructArgument{&data}, i);
            }
            loadUserPhotoAsyncAndTriggerCallbackWhenNeeded(player, friends, i, count, userCallback);
        }
        // Without players there is no photo block to run the callback, so it runs here.
        if (count == 0)
            userCallback();
    }

    static void loadUserPhotoAsyncAndTriggerCallbackWhenNeeded(const GKPlayerPtr& player, bool friends, int32_t index,
        int32_t total, Completion userCallback)
    {
        // Photos may come back in any order, so each block carries its own index. With a total of
        // 3 the count goes 1, 2, 3, and the third answer sets it back to 0 and runs the callback.
        // A failed photo delivers a placeholder and is counted too, otherwise the total would not
        // be reached.
        player->loadPhotoForSize(0, [friends, index, total, userCallback](UIImagePtr photo, NSErrorPtr error) {
            {
                ManagedCallScope scope(State().domain);
                const GameCenterScriptingClasses* c = Classes();
                DeliverNow(friends ? c->GameCenterPlatform_SetFriendImage : c->GameCenterPlatform_SetUserImage,
                    UserImageFromPhoto(photo, error), index);
            }
            if (++s_PhotosLoaded == total)
            {
                s_PhotosLoaded = 0;
                userCallback();
            }
        });
    }
};

// --- achievements

// Identifier to achievement, from the first load on.
std::unique_ptr<std::unordered_map<std::string, GKAchievementPtr>> s_AchievementCache;
// Copied onto an achievement when it is reported, so a change affects later reports only.
bool s_ShowCompletionBanner = false;
// Counts answered description images, in the same way as s_PhotosLoaded does for photos.
int32_t s_ImagesLoaded = 0;

// Instances exist only to be the delegate of a shown achievements screen. Loading and reporting
// are static and work on the shared s_AchievementCache.
class AchievementWrapper : public GKGameCenterControllerDelegate
{
public:
    void showAchievementsUI();
    void gameCenterViewControllerDidFinish(GKGameCenterViewController* controller) override;

    // Pushes the descriptions to the scripts by index, adds their images as they arrive, and
    // queues the script callback once every image request has been answered. Without the kit's
    // class the callback is not called.
    static void loadAchievementDescriptions(Held callback)
    {
        if (GameKitClass(kGKAchievementDescription) == nullptr)
            return;
        GKAchievementDescription::loadAchievementDescriptionsWithCompletionHandler(
            [callback](GKAchievementDescriptionArray descriptions, NSErrorPtr error) {
                const GameCenterScriptingClasses* c = Classes();
                if (error)
                {
                    PrintConsole("Failed to load achievement descriptions %s\n", error->localizedDescription().c_str());
                    // The list is cleared through the queue here, ahead of the trigger. The queue
                    // keeps its order, so the script callback finds an empty list.
                    QueueResult(c->GameCenterPlatform_ClearAchievementDescriptions, nullptr, {int32_t(0)});
                    QueueResult(c->GameCenterPlatform_TriggerAchievementDescriptionCallback, callback, {});
                    return;
                }
                const int32_t count = descriptions ? int32_t(descriptions->size()) : 0;
                DeliverNow(c->GameCenterPlatform_ClearAchievementDescriptions, count);
                if (count == 0)
                    return QueueResult(c->GameCenterPlatform_TriggerAchievementDescriptionCallback, callback, {});
                for (int32_t i = 0; i < count; ++i)
                {
                    const GKAchievementDescriptionPtr& d = (*descriptions)[size_t(i)];
                    {
                        ManagedCallScope scope(State().domain);
                        // The picture is null at first; SetAchievementDescriptionImage fills it in
                        // later under the same index.
                        GcAchievementDescriptionData data{ScriptStringOrNull(d->identifier), ScriptStringOrNull(d->title), nullptr,
                            ScriptStringOrNull(d->achievedDescription), ScriptStringOrNull(d->unachievedDescription),
                            d->isHidden ? 1 : 0, d->maximumPoints};
                        DeliverNow(c->GameCenterPlatform_SetAchievementDescription, ScriptingStructArgument{&data}, i);
                    }
                    d->loadImageWithCompletionHandler([callback, i, count](UIImagePtr image, NSErrorPtr imageError) {
                        // Counted before the result is looked at, so an image that failed still
                        // brings the count to the total. Its description simply keeps a null
                        // picture.
                        ++s_ImagesLoaded;
                        if (!imageError && image)
                        {
                            ManagedCallScope scope(State().domain);
                            DeliverNow(Classes()->GameCenterPlatform_SetAchievementDescriptionImage, TextureFromImage(*image), i);
                        }
                        if (s_ImagesLoaded == count)
                        {
                            s_ImagesLoaded = 0;
                            QueueResult(Classes()->GameCenterPlatform_TriggerAchievementDescriptionCallback, callback, {});
                        }
                    });
                }
            });
    }

    // Unlike the descriptions, all achievements go over as one script array. An array is a script
    // object, which the queue cannot hold, so the callback is invoked directly inside the block.
    static void loadAchievements(Held callback)
    {
        if (GameKitClass(kGKAchievement) == nullptr)
            return;
        GKAchievement::loadAchievementsWithCompletionHandler([callback](GKAchievementArray achievements, NSErrorPtr error) {
            ManagedCallScope scope(State().domain);
            System::Array* array = nullptr;
            if (error)
            {
                PrintConsole("Failed to load achievements %s\n", error->localizedDescription().c_str());
                // A failed load gives scripts an empty array, not null, and leaves the cache as it
                // was.
                array = sr::NewArrayOfClass(Classes()->GcAchievementData, 0);
            }
            else
            {
                const size_t count = achievements ? achievements->size() : 0;
                array = sr::NewArrayOfClass(Classes()->GcAchievementData, count);
                // Built aside and moved into place after the loop, so the old cache is replaced as
                // a whole.
                auto cache = std::make_unique<std::unordered_map<std::string, GKAchievementPtr>>(count);
                for (size_t i = 0; i < count; ++i)
                {
                    const GKAchievementPtr& a = (*achievements)[i];
                    PrintConsole("Nr %d: %s - %d - %s\n", int(i), a->identifier().c_str(), a->isCompleted() ? 1 : 0,
                        DateDescription(a->lastReportedDate()).c_str());
                    (*cache)[a->identifier()] = a;
                    GcAchievementData& d = static_cast<GcAchievementData*>(array->Data())[i];
                    d.identifier = ScriptStringOrNull(a->identifier());
                    d.percentCompleted = a->percentComplete();
                    d.completed = a->isCompleted() ? 1 : 0;
                    d.hidden = a->isHidden() ? 1 : 0;
                    d.lastReportedDate = int32_t(a->lastReportedDate());
                }
                s_AchievementCache = std::move(cache);
            }
            DeliverNow(Classes()->GameCenterPlatform_AchievementCallbackWrapper, callback->Get(), array);
        });
    }

    // Sends progress through the cache. If nothing has been loaded yet, the current achievements
    // are fetched first, because the check for a rise needs the progress already reached. The
    // script hears the outcome through the queue as 1 or 0.
    static void reportProgress(double progress, const std::string& identifier, Held callback)
    {
        auto completion = [callback](bool success) {
            QueueResult(Classes()->GameCenterPlatform_ProgressCallbackWrapper, callback, {int32_t(success ? 1 : 0)});
        };
        if (s_AchievementCache)
            return reportProgressWithCache(progress, identifier, completion);
        if (GameKitClass(kGKAchievement) == nullptr)
            return;
        GKAchievement::loadAchievementsWithCompletionHandler([progress, identifier, completion](GKAchievementArray achievements, NSErrorPtr error) {
            // The cache stays unset after a failed load, so the next report tries the load again.
            if (error)
                return completion(false);
            // Checked again because another load may have filled the cache while this one was
            // under way. Replacing it would lose progress recorded there since.
            if (!s_AchievementCache)
            {
                const size_t count = achievements ? achievements->size() : 0;
                s_AchievementCache = std::make_unique<std::unordered_map<std::string, GKAchievementPtr>>(count);
                for (size_t i = 0; i < count; ++i)
                    (*s_AchievementCache)[(*achievements)[i]->identifier()] = (*achievements)[i];
            }
            reportProgressWithCache(progress, identifier, completion);
        });
    }

    // Only a rise below 100 percent is sent; the cache holds the new progress from then on.
    static void reportProgressWithCache(double progress, const std::string& identifier, std::function<void(bool)> completion)
    {
        // Requires the cache to exist. With 40 cached, a report of 40 is answered false without
        // asking the kit, while 60 is sent. From 60 a report of 100 still goes out, since it is
        // the cached value that must be below 100; after that every report is answered false. An
        // identifier not in the cache is sent whatever its progress.
        GKAchievementPtr achievement;
        auto found = s_AchievementCache->find(identifier);
        if (found != s_AchievementCache->end())
        {
            achievement = found->second;
            if (achievement->percentComplete() >= 100.0 || progress <= achievement->percentComplete())
                return completion(false);
            achievement->setShowsCompletionBanner(s_ShowCompletionBanner);
            // The cache and this pointer share one object, so the cached progress changes here,
            // before the kit has answered.
            achievement->setPercentComplete(progress);
        }
        else
        {
            achievement = std::make_shared<GKAchievement>(identifier);
            achievement->setPercentComplete(progress);
            achievement->setShowsCompletionBanner(s_ShowCompletionBanner);
            (*s_AchievementCache)[identifier] = achievement;
        }
        reportSingleAchievement(achievement, [completion](NSErrorPtr error) { completion(!error); });
    }

    static void reportSingleAchievement(const GKAchievementPtr& achievement, std::function<void(NSErrorPtr)> completion)
    {
        GKAchievement::reportAchievements({achievement}, std::move(completion));
    }

private:
    // Keeps the controller alive as long as the wrapper, which is the controller's delegate.
    std::shared_ptr<GKGameCenterViewController> m_AchievementsView;
};

class LeaderboardWrapper : public GKGameCenterControllerDelegate
{
public:
    void showLeaderboardUI(const std::string* leaderboardID, int32_t timeScope);
    void gameCenterViewControllerDidFinish(GKGameCenterViewController* controller) override;

    // With user IDs, a board of those players (a plain one when they do not load).
    static void performCreateLeaderboard(const std::vector<std::string>* userIDs, std::function<void(std::shared_ptr<GKLeaderboard>)> callback)
    {
        // The callback is not called at all in this case.
        if (GameKitClass(kGKLeaderboard) == nullptr)
            return;
        // A null list calls back before this function returns, whereas a list of IDs calls back
        // later, when the kit answers. Callers must be ready for both.
        if (userIDs == nullptr)
            return callback(std::make_shared<GKLeaderboard>());
        // Copied because the block needs the IDs for its message after the caller's vector is
        // gone.
        std::vector<std::string> ids = *userIDs;
        GKPlayer::loadPlayersForIdentifiers(ids, [callback, ids](GKPlayerArray players, NSErrorPtr error) {
            if (error || !players)
            {
                std::string listed;
                for (const std::string& id : ids)
                    listed += (listed.empty() ? "" : ", ") + id;
                PrintConsole("Failed to init leaderboard with player ids (%s)\n", listed.c_str());
                return callback(std::make_shared<GKLeaderboard>());
            }
            callback(std::make_shared<GKLeaderboard>(*players));
        });
    }

private:
    std::shared_ptr<GKGameCenterViewController> m_LeaderboardController;
};

// The wrapper instances while their controller is shown.
AchievementWrapper* s_AchievementWrapper = nullptr;
LeaderboardWrapper* s_LeaderboardWrapper = nullptr;

void AchievementWrapper::showAchievementsUI()
{
    m_AchievementsView = GKGameCenterViewController::create();
    if (!m_AchievementsView)
        return;
    // The kit calls back on this object when the screen closes, so the wrapper must outlive the
    // screen. That is why it sits in a static pointer and not on the stack.
    m_AchievementsView->setGameCenterDelegate(this);
    m_AchievementsView->setViewState(1);
    PresentOnRoot(m_AchievementsView);
    // Takes the focus from the game; FinishGameCenterView gives it back.
    SetPlayerFocus(false, false);
}

// The player closed a Game Center screen: the held wrapper goes, the screen
// leaves the root controller and the game has the focus again.
template<class Wrapper>
void FinishGameCenterView(Wrapper*& held, Wrapper* wrapper)
{
    // Takes over the wrapper and deletes it when this function returns, after the screen has been
    // dismissed. The static pointer is cleared first, so the next request to show a screen makes a
    // new wrapper.
    std::unique_ptr<Wrapper> dropped(held == wrapper ? wrapper : nullptr);
    held = nullptr;
    if (SedgeViewControllerBase* root = SedgeGetRootViewController())
        root->dismissViewControllerAnimated(true);
    SetPlayerFocus(true, false);
}

void AchievementWrapper::gameCenterViewControllerDidFinish(GKGameCenterViewController*)
{
    // Has to stay the last statement, because this object is deleted inside the call.
    FinishGameCenterView(s_AchievementWrapper, this);
}

void LeaderboardWrapper::showLeaderboardUI(const std::string* leaderboardID, int32_t timeScope)
{
    m_LeaderboardController = GKGameCenterViewController::create();
    if (!m_LeaderboardController)
        return;
    m_LeaderboardController->setGameCenterDelegate(this);
    m_LeaderboardController->setViewState(0);
    // Without an ID neither the board nor the time scope is set, so timeScope has no effect then.
    if (leaderboardID != nullptr)
    {
        m_LeaderboardController->setLeaderboardIdentifier(*leaderboardID);
        m_LeaderboardController->setLeaderboardTimeScope(timeScope);
    }
    PresentOnRoot(m_LeaderboardController);
    SetPlayerFocus(false, false);
}

void LeaderboardWrapper::gameCenterViewControllerDidFinish(GKGameCenterViewController*)
{
    FinishGameCenterView(s_LeaderboardWrapper, this);
}

// --- the local player

void GameCenterPlatform_Authenticate()
{
    // Answers at once when the kit is absent or the player is already signed in. Otherwise it
    // installs a handler, which presents the kit's sign-in screen if it is given one and queues
    // the outcome when it is called without one.
    GameCenterState& state = State();
    const GameCenterScriptingClasses* c = Classes();
    if (!state.available)
        return DeliverNow(c->GameCenterPlatform_AuthenticateCallbackWrapper, int32_t(0), kNotSupported);
    std::shared_ptr<GKLocalPlayer> player = GKLocalPlayer::localPlayer();
    if (player->isAuthenticated())
        return DeliverNow(c->GameCenterPlatform_AuthenticateCallbackWrapper, int32_t(1), static_cast<ScriptingObjectPtr>(nullptr));
    // The player stores the handler, so a strong reference inside it would make the two keep each
    // other alive.
    std::weak_ptr<GKLocalPlayer> weak = player;
    player->setAuthenticateHandler([weak](std::shared_ptr<UIViewController> viewController, NSErrorPtr error) {
        GameCenterState& s = State();
        if (viewController)
        {
            // No answer yet: the outcome comes with a later call of this handler.
            PresentOnRoot(viewController);
            s.signInViewShown = true;
            SetPlayerFocus(false, false);
            return;
        }
        if (s.signInViewShown)
        {
            SetPlayerFocus(true, false);
            s.signInViewShown = false;
        }
        std::shared_ptr<GKLocalPlayer> local = weak.lock();
        if (!local)
            return;
        if (!local->isAuthenticated())
        {
            if (error)
                return QueueResult(Classes()->GameCenterPlatform_AuthenticateCallbackWrapper, nullptr, {int32_t(0), error->localizedDescription()});
            // Without an error text the scripts get 0 and a null string.
            return QueueResult(Classes()->GameCenterPlatform_AuthenticateCallbackWrapper, nullptr, {int32_t(0), nullptr});
        }
        // Success is reported only after the photo request has been answered, so that the script
        // already finds a picture through GetUserImage when its callback runs.
        local->loadPhotoForSize(0, [](UIImagePtr photo, NSErrorPtr photoError) {
            {
                ManagedCallScope scope(State().domain);
                State().userImage = Hold(UserImageFromPhoto(photo, photoError));
            }
            QueueResult(Classes()->GameCenterPlatform_AuthenticateCallbackWrapper, nullptr, {int32_t(1), nullptr});
        });
    });
}

// The test of available comes first, here and in the three functions below, so that the kit's
// player is not asked for when its class is missing. Scripts then get false or an empty string.
bool GameCenterPlatform_GetAuthenticated() { return State().available && GKLocalPlayer::localPlayer()->isAuthenticated(); }
System::String* GameCenterPlatform_Internal_UserName() { return ScriptString(State().available ? GKLocalPlayer::localPlayer()->alias() : ""); }
System::String* GameCenterPlatform_Internal_UserID() { return ScriptString(State().available ? GKLocalPlayer::localPlayer()->playerID() : ""); }
bool GameCenterPlatform_GetIsUnderage() { return State().available && GKLocalPlayer::localPlayer()->isUnderage(); }

ScriptingObjectPtr GameCenterPlatform_GetUserImage()
{
    GameCenterState& state = State();
    // A kept picture is returned only while the player is signed in. The check of the target is
    // separate because a Held may wrap null, when a placeholder could not be made.
    if (GameCenterPlatform_GetAuthenticated() && state.userImage && state.userImage->Get() != nullptr)
        return state.userImage->Get();
    // The placeholder replaces the kept picture, so a signed-in player gets this same object on
    // later calls until a photo takes its place.
    ScriptingObjectPtr placeholder = NewPlaceholderImage();
    state.userImage = Hold(placeholder);
    return placeholder;
}

void GameCenterPlatform_LoadFriends(ScriptingObjectPtr callback)
{
    // Called for its effect alone: it makes sure the domain is recorded now, on the script's call,
    // and not later when the kit answers.
    State();
    Held held = Hold(callback);
    PlayerWrapper::loadFriends([held] { QueueResult(Classes()->GameCenterPlatform_TriggerFriendsCallbackWrapper, held, {int32_t(1)}); });
}

void GameCenterPlatform_Internal_LoadUsers(System::Array* ids, ScriptingObjectPtr callback)
{
    // The IDs are copied into native strings up front, so nothing depends on the script array
    // after this loop. Null elements become empty IDs.
    std::vector<std::string> list;
    const size_t count = ids != nullptr ? ScriptingArrayLength(ids) : 0;
    for (size_t i = 0; i < count; ++i)
        list.push_back(NativeString(static_cast<System::String**>(ids->Data())[i]));
    Held held = Hold(callback);
    // Passing the address of a local is fine because loadUserIds reads the list only during the
    // call.
    PlayerWrapper::loadUserIds(&list, false, [held] { QueueResult(Classes()->GameCenterPlatform_TriggerUsersCallbackWrapper, held, {}); });
}

// --- achievements

void GameCenterPlatform_InternalLoadAchievementDescriptions(ScriptingObjectPtr callback)
{
    AchievementWrapper::loadAchievementDescriptions(Hold(callback));
}

void GameCenterPlatform_InternalLoadAchievements(ScriptingObjectPtr callback) { AchievementWrapper::loadAchievements(Hold(callback)); }

void GameCenterPlatform_InternalReportProgress(System::String* id, double progress, ScriptingObjectPtr callback)
{
    AchievementWrapper::reportProgress(progress, NativeString(id), Hold(callback));
}

void GameCenterPlatform_ResetAllAchievements()
{
    if (GameKitClass(kGKAchievement) == nullptr)
        return;
    // The script method takes no callback object, so the Held is null and its one argument is 1
    // for success or 0 for an error.
    GKAchievement::resetAchievementsWithCompletionHandler([](NSErrorPtr error) {
        QueueResult(Classes()->GameCenterPlatform_TriggerResetAchievementCallback, nullptr, {int32_t(error ? 0 : 1)});
    });
}

void GameCenterPlatform_ShowDefaultAchievementBanner(bool value) { s_ShowCompletionBanner = value; }

// --- scores and leaderboards

void GameCenterPlatform_InternalReportScore(int64_t value, System::String* board, ScriptingObjectPtr callback)
{
    // Without the kit's class no request is made and the callback is not called.
    if (GameKitClass(kGKScore) == nullptr)
        return;
    auto score = std::make_shared<GKScore>(NativeString(board));
    score->setValue(value);
    Held held = Hold(callback);
    GKScore::reportScores({score}, [held](NSErrorPtr error) {
        QueueResult(Classes()->GameCenterPlatform_ScoreCallbackWrapper, held, {int32_t(error ? 0 : 1)});
    });
}

// The native half of one script leaderboard request. The owner is held
// weakly, so that a request the scripts drop can still be finalized; a
// disposed request's answer finds it gone and touches nothing.
struct GcLeaderboardNative
{
    // Null until performCreateLeaderboard has called back, which may be after the script received
    // its pointer.
    std::shared_ptr<GKLeaderboard> leaderboard;
    Held owner;
    // The value is never read; only its lifetime counts. Blocks keep a weak_ptr to it, and
    // deleting this struct expires that pointer, which is how they learn that the request is gone.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

// Gives an empty array, never a null count of its own, when the load failed or returned nothing.
// It creates script objects and so needs an open ManagedCallScope.
System::Array* ScoreArray(const GKScoreArray& scores, bool failed)
{
    const size_t count = scores && !failed ? scores->size() : 0;
    System::Array* array = sr::NewArrayOfClass(Classes()->GcScoreData, count);
    for (size_t i = 0; i < count; ++i)
    {
        const GKScore& s = *(*scores)[i];
        PrintConsole("Nr %d: %s - %s - %s\n", int(i), s.player() ? s.player()->playerID().c_str() : "", s.formattedValue().c_str(),
            DateDescription(s.date()).c_str());
        static_cast<GcScoreData*>(array->Data())[i] = ToScoreData(s);
    }
    return array;
}

// Calls an instance method of the owner by name (its class and bases).
void CallOwner(ScriptingObjectPtr owner, const char* name, void* argument)
{
    // Looks for an instance method with exactly one parameter. If the owner has none by that name,
    // the call is skipped silently. The argument is the script object itself for an array or
    // string, but the address of the value for a struct or number.
    const sr::Method* method = sr::FindMethod(owner->GetClass(), name, 1, sr::kFindInstanceOnly);
    if (method == nullptr)
        return;
    void* args[1] = {argument};
    System::Exception* exception = nullptr;
    sr::Invoke(method, owner, args, &exception);
    if (exception != nullptr)
        LogManagedException(exception);
}

// A plain load (no owner) answers at once; a request's load fills its owner and is queued.
void LoadScores(const std::shared_ptr<GKLeaderboard>& leaderboard, Held callback, GcLeaderboardNative* request)
{
    // The owner and the life sign are copied out of the request now, so the block does not have to
    // touch the request pointer, which may be deleted before the answer comes.
    Held owner = request != nullptr ? request->owner : nullptr;
    std::weak_ptr<bool> alive = request != nullptr ? std::weak_ptr<bool>(request->alive) : std::weak_ptr<bool>();
    const bool forRequest = request != nullptr;
    // The leaderboard is captured as well, which keeps it alive through the load even if its
    // request is disposed.
    leaderboard->loadScoresWithCompletionHandler([leaderboard, callback, owner, alive, forRequest](GKScoreArray scores, NSErrorPtr error) {
        // The forRequest test is needed: a plain load has an empty weak_ptr, which always counts
        // as expired, and would otherwise be dropped.
        if (forRequest && alive.expired())
            return;
        ManagedCallScope scope(State().domain);
        const GameCenterScriptingClasses* c = Classes();
        System::Array* array = ScoreArray(scores, bool(error));
        if (error)
        {
            PrintConsole("Failed to load scores %s\n", error->localizedDescription().c_str());
            if (!forRequest)
                return DeliverNow(c->GameCenterPlatform_ScoreLoaderCallbackWrapper, callback->Get(), array);
            return QueueResult(c->GameCenterPlatform_LeaderboardCallbackWrapper, callback, {int32_t(0)});
        }
        if (!forRequest)
            return DeliverNow(c->GameCenterPlatform_ScoreLoaderCallbackWrapper, callback->Get(), array);
        // The owner is held weakly and may be gone by now. Then nothing is filled in, but the
        // callback below is still queued.
        if (ScriptingObjectPtr target = owner ? owner->Get() : nullptr)
        {
            CallOwner(target, "SetScores", array);
            // The local player may have no score on this board; SetLocalScore is skipped then.
            if (const GKScorePtr& local = leaderboard->localPlayerScore())
            {
                GcScoreData data = ToScoreData(*local);
                CallOwner(target, "SetLocalScore", &data);
            }
            uint32_t maxRange = leaderboard->maxRange();
            CallOwner(target, "SetMaxRange", &maxRange);
            CallOwner(target, "SetTitle", ScriptStringOrNull(leaderboard->title()));
        }
        // Queued after the owner has been filled, so the script's callback sees the new scores,
        // range and title.
        QueueResult(c->GameCenterPlatform_LeaderboardCallbackWrapper, callback, {int32_t(1)});
    });
}

void GameCenterPlatform_InternalLoadScores(System::String* board, ScriptingObjectPtr callback)
{
    if (GameKitClass(kGKLeaderboard) == nullptr)
        return;
    auto leaderboard = std::make_shared<GKLeaderboard>();
    leaderboard->setIdentifier(NativeString(board));
    leaderboard->setTimeScope(2);
    // One score, starting at rank 1.
    leaderboard->setRange(NSRange{1, 1});
    LoadScores(leaderboard, Hold(callback), nullptr);
}

void GameCenterPlatform_Internal_ShowAchievementsUI()
{
    // A wrapper already held is used again and gets a new controller.
    if (s_AchievementWrapper == nullptr)
        s_AchievementWrapper = new AchievementWrapper();
    s_AchievementWrapper->showAchievementsUI();
}

void ShowLeaderboards(const std::string* leaderboardID, int32_t timeScope)
{
    if (s_LeaderboardWrapper == nullptr)
        s_LeaderboardWrapper = new LeaderboardWrapper();
    s_LeaderboardWrapper->showLeaderboardUI(leaderboardID, timeScope);
}

void GameCenterPlatform_Internal_ShowLeaderboardUI() { ShowLeaderboards(nullptr, 0); }

void GameCenterPlatform_ShowSpecificLeaderboardUI(System::String* leaderboardID, int32_t timeScope)
{
    // A null ID becomes an empty text whose address is not null, so the board and time scope are
    // still set, unlike in GameCenterPlatform_Internal_ShowLeaderboardUI.
    const std::string id = NativeString(leaderboardID);
    ShowLeaderboards(&id, timeScope);
}

// Starts a score load for a script leaderboard and returns its native record as an integer. The
// script side owns that record and must pass it to GcLeaderboard_GcLeaderboard_Dispose, even if no
// answer ever comes.
intptr_t GcLeaderboard_GcLeaderboard_LoadScores(ScriptingObjectPtr owner, System::String* id, int32_t from, int32_t count,
    System::Array* userIDs, int32_t playerScope, int32_t timeScope, ScriptingObjectPtr callback)
{
    auto* native = new GcLeaderboardNative();
    native->owner = std::make_shared<HeldObject>(owner, true);
    const std::string board = NativeString(id);
    Held held = Hold(callback);
    std::vector<std::string> ids;
    const size_t idCount = userIDs != nullptr ? ScriptingArrayLength(userIDs) : 0;
    for (size_t i = 0; i < idCount; ++i)
        ids.push_back(NativeString(static_cast<System::String**>(userIDs->Data())[i]));
    // The block captures the raw record pointer, so it checks this before using it.
    std::weak_ptr<bool> alive = native->alive;
    // A null array and an empty one differ: null gives a plain board at once, while an empty array
    // goes through the player lookup with no IDs.
    LeaderboardWrapper::performCreateLeaderboard(userIDs != nullptr ? &ids : nullptr,
        [native, alive, board, from, count, playerScope, timeScope, held](std::shared_ptr<GKLeaderboard> leaderboard) {
            if (alive.expired())
                return; // disposed while its players loaded
            native->leaderboard = leaderboard;
            leaderboard->setIdentifier(board);
            leaderboard->setTimeScope(timeScope);
            leaderboard->setPlayerScope(playerScope);
            leaderboard->setRange(NSRange{uint32_t(from), uint32_t(count)});
            LoadScores(leaderboard, held, native);
        });
    // Without user IDs the block above has already run by now, so the score load has been started
    // before the script gets its pointer.
    return reinterpret_cast<intptr_t>(native);
}

// False for a zero pointer, and also while the players are still being looked up, since there is
// no leaderboard yet.
bool GcLeaderboard_GcLeaderboard_Loading(intptr_t native)
{
    const auto* record = reinterpret_cast<GcLeaderboardNative*>(native);
    return record != nullptr && record->leaderboard && record->leaderboard->isLoading();
}

// Deleting the record expires its alive pointer, so answers still on their way do nothing. The
// script must not use the integer afterwards.
void GcLeaderboard_GcLeaderboard_Dispose(intptr_t native)
{
    if (native == 0)
        return;
    delete reinterpret_cast<GcLeaderboardNative*>(native);
}

// Fits the player loop's function type by dropping the result. One queued result is delivered per
// step, so several results take several steps.
void ExecuteGameCenterCallbacksStep() { ExecuteGameCenterCallbacks(); }
}

void RegisterGameCenterBridge()
{
// The name serves both as the script method's name and as the end of the C++ function's name.
// Renaming a function therefore means renaming the script method as well.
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
// The script methods already begin with "GcLeaderboard_", and the macro adds the class prefix,
// which is why the functions above carry it twice.
#define SEDGE_BOARD(name) AddInternalCall("SedgeEngine.SocialPlatforms.GameCenter.GcLeaderboard::" #name, &GcLeaderboard_##name)
    SEDGE_BOARD(GcLeaderboard_LoadScores);
    SEDGE_BOARD(GcLeaderboard_Loading);
    SEDGE_BOARD(GcLeaderboard_Dispose);
#undef SEDGE_BOARD
    // If the player loop has no such slot, nothing is hooked up here and the queue has to be
    // drained by other callers of ExecuteGameCenterCallbacks.
    if (PlayerLoopUpdateFunction* slot = GetPlayerLoopSlot("PostLateUpdate/ExecuteGameCenterCallbacks"))
        *slot = &ExecuteGameCenterCallbacksStep;
}

void ResetGameCenterBridge(const std::string& storePath)
{
    {
        // The lock covers only the clearing. Dropping the entries also frees the callback handles
        // they hold.
        Mutex::AutoLock lock(s_QueueLock);
        s_Queue.clear();
    }
    if (s_State != nullptr)
    {
        // The handle goes first, then the pictures it may refer to.
        s_State->userImage.reset();
        for (int32_t id : s_State->images)
            if (Object* image = Object::IDToPointer(id))
                DestroyObjectHighLevel(image);
        delete s_State;
        s_State = nullptr;
    }
    s_AchievementCache.reset();
    s_PhotosLoaded = s_ImagesLoaded = 0;
    // The flag and the class slots are cleared together. With the flag left set, the emptied slots
    // would stay null because LoadGameKit would return at once.
    s_GameKitLoadAttempted = false;
    for (ObjCClass& klass : s_GameKitClasses)
        klass = nullptr;
    GKResetKit(storePath);
}

// Delivers the oldest result and returns true, or returns false when nothing is waiting, so a
// caller can repeat it until the queue is empty.
bool ExecuteGameCenterCallbacks()
{
    Mutex::AutoLock lock(s_QueueLock);
    if (s_Queue.empty())
        return false;
    // Delivered under the lock; a result the script queues again on this thread does not block.
    const QueuedResult entry = s_Queue.front();
    // The entry is removed after its delivery. Results queued meanwhile go to the back, so the
    // front is still the one just delivered.
    Deliver(entry);
    s_Queue.pop_front();
    return true;
}

// May be the first use of the bridge, in which case it creates the state and tries to load the
// kit.
bool GameCenterAvailable() { return State().available; }

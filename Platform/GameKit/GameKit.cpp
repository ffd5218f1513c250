/*
 * Answers Game Center calls from a local store, with one process-wide record holding the loaded
 * flag, the store and the local player. Loading the bundle makes the class names resolvable; the
 * sign-in then opens the requests for friends, scores and achievement progress, which check it
 * before they reach the store. Store records become kit objects inside the answer callbacks. Both
 * the store's answers and those the kit makes itself pass through the main operation queue, so a
 * caller hears nothing until that queue is run.
 */
#include "Platform/GameKit/GameKit.h"

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "Platform/GameKit/SocialStore.h"
#include "PlatformDependent/iPhonePlayer/PlatformServices.h"
#include "PlatformDependent/iPhonePlayer/PlayerPrefsStore.h"

const char kGameKitFrameworkPath[] = "/System/Library/Frameworks/GameKit.framework";

namespace
{
const char kErrorDomain[] = "GKErrorDomain";
// The id by which the local player is recognised in score records, player lookups and a
// leaderboard's player list.
const char kLocalPlayerID[] = "local";
const char kLocalPlayerAlias[] = "Local Player";
// The address of an entry is what NSClassFromString hands out as a class, so the table needs
// static storage for those pointers to stay valid.
const GKClassRecord kClasses[] = {{"GKScore"}, {"GKAchievement"}, {"GKAchievementDescription"}, {"GKLeaderboard"},
    {"GKPlayer"}, {"GKGameCenterViewController"}, {"GKLocalPlayer"}};

struct Kit
{
    bool loaded = false;
    // Read only while the store is being created; a new path takes effect once the old store is
    // dropped, as GKResetKit does.
    std::string storePath;
    std::unique_ptr<SocialStore> store;
    std::shared_ptr<GKLocalPlayer> localPlayer;
};

Kit& TheKit()
{
    static Kit s_Kit;
    return s_Kit;
}

// The environment decides only when it is exactly "local" or "off". Another value, such as "on",
// falls through to the player preference, as an unset variable does.
bool SwitchedOn()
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

// Every answer of the store reaches the kit's caller on the main queue.
SocialStore& Store()
{
    Kit& kit = TheKit();
    if (!kit.store)
    {
        std::string path = kit.storePath;
        if (path.empty())
        {
            // Building a std::string from a null pointer is undefined, so a null folder turns into
            // an empty store path instead.
            const char* documents = GetDocumentsDirectory();
            path = documents != nullptr ? std::string(documents) + "/SocialStore.txt" : std::string();
        }
        kit.store = std::make_unique<SocialStore>(path, [](std::function<void()> result) {
            NSOperationQueue::mainQueue().addOperationWithBlock(std::move(result));
        });
    }
    return *kit.store;
}

NSErrorPtr Failure(long code, const char* text) { return std::make_shared<NSError>(kErrorDomain, code, text); }
NSErrorPtr NotSignedIn() { return Failure(6, "The requested operation could not be completed because local player has not been authenticated."); }
NSErrorPtr NotSaved() { return Failure(3, "The requested operation could not be completed because the local store could not be written."); }

// Looks at the kit's pointer rather than calling GKLocalPlayer::localPlayer(), so the question
// doesn't create the player; before one exists the answer is false.
bool SignedIn() { return TheKit().localPlayer && TheKit().localPlayer->isAuthenticated(); }

// Makes a new object on each call, so players have to be compared by playerID(), not by pointer.
GKPlayerPtr LocalPlayerRecord() { return std::make_shared<GKPlayer>(kLocalPlayerID, kLocalPlayerAlias); }

// The store takes one report at a time: a batch answers once, after its last,
// with an error when any of them failed.
std::function<void(bool)> BatchAnswer(size_t count, std::function<void(NSErrorPtr)> completion)
{
    // Copying a std::function copies its captures. The flag and the counter sit behind shared
    // pointers so that the copies given to the separate reports work on the same two values.
    auto failed = std::make_shared<bool>(false);
    auto left = std::make_shared<size_t>(count);
    return [completion, failed, left](bool ok) {
        *failed = *failed || !ok;
        // The decrement stands first so that counting goes on without a completion too. For three
        // reports answering true, false, true the counter goes 3, 2, 1, 0, and the third answer
        // calls the completion once, with NotSaved. A count of 0 would never be answered, so
        // callers deal with empty lists beforehand.
        if (--*left == 0 && completion)
            completion(*failed ? NotSaved() : nullptr);
    };
}

// Completions for requests the kit answers itself (nothing to ask the store).
void Later(std::function<void()> answer) { NSOperationQueue::mainQueue().addOperationWithBlock(std::move(answer)); }
}

// GKAchievement and GKScore name this class as a friend, which lets it fill fields that have no
// public setter, such as the rank and the last reported time.
class GKKitAccess
{
public:
    static GKAchievementPtr Achievement(const AchievementRecord& record)
    {
        auto achievement = std::make_shared<GKAchievement>(record.identifier);
        achievement->m_Percent = record.percentComplete;
        achievement->m_LastReported = record.lastReported;
        return achievement;
    }
    static GKScorePtr Score(const ScoreRecord& record)
    {
        auto score = std::make_shared<GKScore>(record.leaderboard);
        score->m_Value = record.value;
        score->m_Date = record.date;
        score->m_Rank = record.rank;
        // Only the local player gets an alias; for other ids the store's record gives none, and
        // the alias stays empty.
        score->m_Player = record.playerID == kLocalPlayerID ? LocalPlayerRecord() : std::make_shared<GKPlayer>(record.playerID, std::string());
        return score;
    }
};

std::shared_ptr<NSBundle> NSBundle::bundleWithPath(const std::string& path)
{
    // The switch is read here only. Once a bundle is loaded, turning the switch off doesn't hide
    // the classes until GKResetKit clears the kit's flag.
    if (path != kGameKitFrameworkPath || !SwitchedOn())
        return nullptr;
    return std::make_shared<NSBundle>();
}

bool NSBundle::load()
{
    m_Loaded = true;
    // m_Loaded belongs to this bundle object, while the kit's flag is the one NSClassFromString
    // checks.
    TheKit().loaded = true;
    return true;
}

ObjCClass NSClassFromString(const std::string& name)
{
    if (!TheKit().loaded)
        return nullptr;
    for (const GKClassRecord& record : kClasses)
        if (name == record.name)
            return &record;
    return nullptr;
}

void GKResetKit(const std::string& storePath)
{
    Kit& kit = TheKit();
    kit.loaded = false;
    // The next call to Store() builds a new one from the path set below.
    kit.store.reset();
    kit.storePath = storePath;
    // The player is cleared in place, not replaced, because callers may still hold the pointer
    // that localPlayer() gave them.
    if (kit.localPlayer)
    {
        kit.localPlayer->m_Authenticated = false;
        // A sign-in answer still waiting in the queue finds no handler and leaves the cleared
        // player alone, unless a new handler has been set by then.
        kit.localPlayer->m_Handler = nullptr;
        kit.localPlayer->m_PlayerID.clear();
        kit.localPlayer->m_Alias.clear();
    }
}

// --- players

void GKPlayer::loadPhotoForSize(int32_t, std::function<void(UIImagePtr, NSErrorPtr)> completion) const
{
    // The size isn't passed on, so both sizes get the same picture.
    Store().LoadPhotos({m_PlayerID}, [completion](const std::vector<PlaceholderPhoto>& photos) {
        if (!completion)
            return;
        if (photos.empty() || photos[0].rgba.empty())
            return completion(nullptr, Failure(1, "The player has no photo."));
        completion(std::make_shared<UIImage>(photos[0].width, photos[0].height, photos[0].rgba), nullptr);
    });
}

void GKPlayer::loadPlayersForIdentifiers(const std::vector<std::string>& identifiers,
    std::function<void(GKPlayerArray, NSErrorPtr)> completion)
{
    // The store knows one player: the machine's own.
    auto players = std::make_shared<std::vector<GKPlayerPtr>>();
    // Unknown ids are dropped without an error, so the result need not line up with the request:
    // {"x", "local"} gives one player, at index 0.
    for (const std::string& id : identifiers)
        if (id == kLocalPlayerID)
            players->push_back(LocalPlayerRecord());
    Later([completion, players] {
        if (completion)
            completion(players, nullptr);
    });
}

std::shared_ptr<GKLocalPlayer> GKLocalPlayer::localPlayer()
{
    Kit& kit = TheKit();
    if (!kit.localPlayer)
        kit.localPlayer = std::make_shared<GKLocalPlayer>();
    return kit.localPlayer;
}

void GKLocalPlayer::setAuthenticateHandler(AuthenticateHandler handler)
{
    m_Handler = std::move(handler);
    // A weak pointer, so a pending answer doesn't prolong the player's life.
    std::weak_ptr<GKLocalPlayer> weak = localPlayer();
    Store().Authenticate([weak](bool ok, const std::string& id) {
        std::shared_ptr<GKLocalPlayer> player = weak.lock();
        if (!player || !player->m_Handler)
            return;
        // The state is written before the handler runs, so the handler already sees the new
        // isAuthenticated(), id and alias. The handler is looked up at this moment: if a second
        // one replaced the first before the answer came, the second is called.
        player->m_Authenticated = ok;
        player->m_PlayerID = ok ? id : std::string();
        player->m_Alias = ok ? kLocalPlayerAlias : std::string();
        // Copied: the handler may install another.
        AuthenticateHandler handler = player->m_Handler;
        handler(nullptr, ok ? nullptr : Failure(2, "The requested operation has been cancelled."));
    });
}

void GKLocalPlayer::loadFriendPlayersWithCompletionHandler(std::function<void(GKPlayerArray, NSErrorPtr)> completion) const
{
    // Checked when the request is made, not when the answer arrives.
    if (!m_Authenticated)
        return Later([completion] {
            if (completion)
                completion(nullptr, NotSignedIn());
        });
    Store().LoadFriends([completion](const std::vector<std::string>& ids) {
        auto friends = std::make_shared<std::vector<GKPlayerPtr>>();
        // The store returns bare ids, so friends have an empty alias.
        for (const std::string& id : ids)
            friends->push_back(std::make_shared<GKPlayer>(id, std::string()));
        if (completion)
            completion(friends, nullptr);
    });
}

// --- achievements

void GKAchievementDescription::loadAchievementDescriptionsWithCompletionHandler(
    std::function<void(GKAchievementDescriptionArray, NSErrorPtr)> completion)
{
    // The local store declares no achievements of its own.
    Later([completion] {
        // An empty list, not a null one: null stands for nil, which the kit passes along with an
        // error.
        if (completion)
            completion(std::make_shared<std::vector<GKAchievementDescriptionPtr>>(), nullptr);
    });
}

void GKAchievementDescription::loadImageWithCompletionHandler(std::function<void(UIImagePtr, NSErrorPtr)> completion) const
{
    Later([completion] {
        if (completion)
            completion(nullptr, Failure(1, "The achievement has no image."));
    });
}

void GKAchievement::loadAchievementsWithCompletionHandler(std::function<void(GKAchievementArray, NSErrorPtr)> completion)
{
    if (!SignedIn())
        return Later([completion] {
            if (completion)
                completion(nullptr, NotSignedIn());
        });
    Store().LoadAchievements([completion](const std::vector<AchievementRecord>& records) {
        auto list = std::make_shared<std::vector<GKAchievementPtr>>();
        for (const AchievementRecord& record : records)
            list->push_back(GKKitAccess::Achievement(record));
        if (completion)
            completion(list, nullptr);
    });
}

void GKAchievement::reportAchievements(const std::vector<GKAchievementPtr>& achievements, std::function<void(NSErrorPtr)> completion)
{
    if (!SignedIn() || achievements.empty())
        return Later([completion] {
            if (completion)
                completion(NotSignedIn());
        });
    // Each report gets a copy of this one answer, and the last copy to be called runs the
    // completion.
    std::function<void(bool)> answer = BatchAnswer(achievements.size(), std::move(completion));
    for (const GKAchievementPtr& achievement : achievements)
        Store().ReportProgress(achievement->identifier(), achievement->percentComplete(), answer);
}

void GKAchievement::resetAchievementsWithCompletionHandler(std::function<void(NSErrorPtr)> completion)
{
    if (!SignedIn())
        return Later([completion] {
            if (completion)
                completion(NotSignedIn());
        });
    Store().ResetAllAchievements([completion](bool ok) {
        if (completion)
            completion(ok ? nullptr : NotSaved());
    });
}

// --- scores and leaderboards

void GKScore::reportScores(const std::vector<GKScorePtr>& scores, std::function<void(NSErrorPtr)> completion)
{
    if (!SignedIn() || scores.empty())
        return Later([completion] {
            if (completion)
                completion(NotSignedIn());
        });
    std::function<void(bool)> answer = BatchAnswer(scores.size(), std::move(completion));
    // Entries are dereferenced unchecked, so the list must hold no null pointers.
    for (const GKScorePtr& score : scores)
        Store().ReportScore(score->value(), score->leaderboardIdentifier(), answer);
}

void GKLeaderboard::loadScoresWithCompletionHandler(std::function<void(GKScoreArray, NSErrorPtr)> completion)
{
    if (!SignedIn())
        return Later([completion] {
            if (completion)
                completion(nullptr, NotSignedIn());
        });
    // True when the board was made for a player list without the local player. A board of one
    // friend gives true, a friend plus "local" gives false, and a board made without a list starts
    // and stays false.
    bool onlyOthers = m_HasPlayers;
    for (const GKPlayerPtr& player : m_Players)
        onlyOthers = onlyOthers && !(player && player->playerID() == kLocalPlayerID);
    m_Loading = true;
    // Throws std::bad_weak_ptr unless a shared_ptr owns the board, so boards have to be created
    // with make_shared or the like.
    std::shared_ptr<GKLeaderboard> keep = shared_from_this();
    // The store's request keeps the board alive until it answers.
    auto request = std::make_shared<std::shared_ptr<SocialStore::Leaderboard>>();
    *request = Store().CreateLeaderboard(m_Identifier, int32_t(m_Range.location), int32_t(m_Range.length),
        [keep, request, onlyOthers, completion](bool ok, const std::vector<ScoreRecord>& records) {
            auto list = std::make_shared<std::vector<GKScorePtr>>();
            if (!onlyOthers)
                for (const ScoreRecord& record : records)
                    list->push_back(GKKitAccess::Score(record));
            // The board's fields are all updated before the completion runs, so it can read them
            // or start another load.
            keep->m_Loading = false;
            keep->m_Scores = list;
            // Counts the scores in this answer, which is 0 when onlyOthers left the list empty.
            keep->m_MaxRange = uint32_t(list->size());
            // Cleared first, so that a score from an earlier load doesn't remain when this list
            // has none by the local player.
            keep->m_LocalPlayerScore = nullptr;
            for (const GKScorePtr& score : *list)
                if (score->player() && score->player()->playerID() == kLocalPlayerID)
                {
                    keep->m_LocalPlayerScore = score;
                    break;
                }
            // The callback holds the request and the request holds the store's board; letting go
            // here frees that board without waiting for the callback to be destroyed.
            request->reset();
            if (completion)
                completion(list, ok ? nullptr : NotSaved());
        });
}

// --- the Game Center screens

std::shared_ptr<GKGameCenterViewController> GKGameCenterViewController::create()
{
    // Fails until NSBundle::load() has run, and again after GKResetKit.
    if (NSClassFromString("GKGameCenterViewController") == nullptr)
        return nullptr;
    return std::make_shared<GKGameCenterViewController>();
}

void GKGameCenterViewController::viewDidAppear(bool)
{
    // The controller may be gone before the queue runs, and then no delegate is called. It must be
    // owned by a shared_ptr, as create() arranges, or this pointer is empty from the start.
    std::weak_ptr<GKGameCenterViewController> weak = weak_from_this();
    Later([weak] {
        // The delegate is a raw pointer read at delivery, so its owner has to keep it alive or set
        // it to null before then.
        if (std::shared_ptr<GKGameCenterViewController> controller = weak.lock())
            if (GKGameCenterControllerDelegate* delegate = controller->gameCenterDelegate())
                delegate->gameCenterViewControllerDidFinish(controller.get());
    });
}

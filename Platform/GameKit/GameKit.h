#pragma once
// Our own small Game Center kit, in the shape the shell's Game Center bridge
// expects of one: a framework bundle found at run time with its classes looked
// up by name, the local player and its sign-in, players and their photos,
// achievements and their descriptions, scores, leaderboards and the Game Center
// view controller. The framework is there only where the social platform is
// switched on (the player preference "SedgeLocalSocialStore" = 1; the
// environment's SEDGE_SOCIAL_STORE=local or =off wins over it); the machine's
// local store (SocialStore) stands behind it. No completion handler runs inside
// its request: the kit calls them on the main operation queue.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Foundation/Foundation.h"
#include "Platform/UIKit/UIKit.h"

// --- the framework and its classes
extern const char kGameKitFrameworkPath[]; // "/System/Library/Frameworks/GameKit.framework"

struct GKClassRecord
{
    const char* name;
};
typedef const GKClassRecord* ObjCClass;

class NSBundle
{
public:
    // Null when nothing is at the path.
    static std::shared_ptr<NSBundle> bundleWithPath(const std::string& path);
    bool load();
    bool isLoaded() const { return m_Loaded; }

private:
    bool m_Loaded = false;
};

// A class of a loaded framework by name; null when none is loaded that has it.
ObjCClass NSClassFromString(const std::string& name);

// Forgets the sign-in and unloads the framework, so that the switch is read
// again; the store lives in `storePath` (empty: "SocialStore.txt" in the
// documents folder). The shell's tests start each case from here.
void GKResetKit(const std::string& storePath);

// --- players
class GKPlayer;
typedef std::shared_ptr<GKPlayer> GKPlayerPtr;
typedef std::shared_ptr<const std::vector<GKPlayerPtr>> GKPlayerArray; // null: nil

class GKPlayer
{
public:
    GKPlayer(std::string playerID, std::string alias) : m_PlayerID(std::move(playerID)), m_Alias(std::move(alias)) {}
    virtual ~GKPlayer() = default;
    // Empty while unknown (nil).
    const std::string& playerID() const { return m_PlayerID; }
    const std::string& alias() const { return m_Alias; }

    // Size 0 is the small photo, 1 the normal one.
    void loadPhotoForSize(int32_t size, std::function<void(UIImagePtr, NSErrorPtr)> completion) const;
    static void loadPlayersForIdentifiers(const std::vector<std::string>& identifiers,
        std::function<void(GKPlayerArray, NSErrorPtr)> completion);

protected:
    std::string m_PlayerID;
    std::string m_Alias;
};

class GKLocalPlayer : public GKPlayer
{
public:
    typedef std::function<void(std::shared_ptr<UIViewController>, NSErrorPtr)> AuthenticateHandler;

    static std::shared_ptr<GKLocalPlayer> localPlayer();
    bool isAuthenticated() const { return m_Authenticated; }
    bool isUnderage() const { return false; }
    // The handler is called once the sign-in is decided, and again whenever it changes.
    void setAuthenticateHandler(AuthenticateHandler handler);
    void loadFriendPlayersWithCompletionHandler(std::function<void(GKPlayerArray, NSErrorPtr)> completion) const;

    GKLocalPlayer() : GKPlayer(std::string(), std::string()) {}

private:
    friend void GKResetKit(const std::string&);
    bool m_Authenticated = false;
    AuthenticateHandler m_Handler;
};

// --- achievements
class GKAchievementDescription;
typedef std::shared_ptr<const GKAchievementDescription> GKAchievementDescriptionPtr;
typedef std::shared_ptr<const std::vector<GKAchievementDescriptionPtr>> GKAchievementDescriptionArray;

class GKAchievementDescription
{
public:
    std::string identifier, title, achievedDescription, unachievedDescription;
    bool isHidden = false;
    int32_t maximumPoints = 0;

    static void loadAchievementDescriptionsWithCompletionHandler(
        std::function<void(GKAchievementDescriptionArray, NSErrorPtr)> completion);
    void loadImageWithCompletionHandler(std::function<void(UIImagePtr, NSErrorPtr)> completion) const;
};

class GKAchievement;
typedef std::shared_ptr<GKAchievement> GKAchievementPtr;
typedef std::shared_ptr<const std::vector<GKAchievementPtr>> GKAchievementArray;

class GKAchievement
{
public:
    explicit GKAchievement(std::string identifier) : m_Identifier(std::move(identifier)) {}
    const std::string& identifier() const { return m_Identifier; }
    double percentComplete() const { return m_Percent; }
    void setPercentComplete(double percent) { m_Percent = percent; }
    bool isCompleted() const { return m_Percent >= 100.0; }
    bool isHidden() const { return false; }
    // Seconds since 1970.
    int64_t lastReportedDate() const { return m_LastReported; }
    bool showsCompletionBanner() const { return m_Banner; }
    void setShowsCompletionBanner(bool show) { m_Banner = show; }

    static void loadAchievementsWithCompletionHandler(std::function<void(GKAchievementArray, NSErrorPtr)> completion);
    static void reportAchievements(const std::vector<GKAchievementPtr>& achievements, std::function<void(NSErrorPtr)> completion);
    static void resetAchievementsWithCompletionHandler(std::function<void(NSErrorPtr)> completion);

private:
    friend class GKKitAccess;
    std::string m_Identifier;
    double m_Percent = 0.0;
    int64_t m_LastReported = 0;
    bool m_Banner = false;
};

// --- scores and leaderboards
class GKScore;
typedef std::shared_ptr<GKScore> GKScorePtr;
typedef std::shared_ptr<const std::vector<GKScorePtr>> GKScoreArray;

class GKScore
{
public:
    explicit GKScore(std::string leaderboardIdentifier) : m_Leaderboard(std::move(leaderboardIdentifier)) {}
    const std::string& leaderboardIdentifier() const { return m_Leaderboard; }
    int64_t value() const { return m_Value; }
    void setValue(int64_t value) { m_Value = value; }
    std::string formattedValue() const { return std::to_string(m_Value); }
    int64_t date() const { return m_Date; }
    const GKPlayerPtr& player() const { return m_Player; }
    int32_t rank() const { return m_Rank; }

    static void reportScores(const std::vector<GKScorePtr>& scores, std::function<void(NSErrorPtr)> completion);

private:
    friend class GKKitAccess;
    std::string m_Leaderboard;
    int64_t m_Value = 0;
    int64_t m_Date = 0;
    GKPlayerPtr m_Player;
    int32_t m_Rank = 0;
};

struct NSRange
{
    uint32_t location = 1;
    uint32_t length = 25;
};

class GKLeaderboard : public std::enable_shared_from_this<GKLeaderboard>
{
public:
    GKLeaderboard() = default;
    // A board of these players only.
    explicit GKLeaderboard(const std::vector<GKPlayerPtr>& players) : m_Players(players), m_HasPlayers(true) {}

    const std::string& identifier() const { return m_Identifier; }
    void setIdentifier(std::string identifier) { m_Identifier = std::move(identifier); }
    int32_t timeScope() const { return m_TimeScope; }
    void setTimeScope(int32_t scope) { m_TimeScope = scope; }
    int32_t playerScope() const { return m_PlayerScope; }
    void setPlayerScope(int32_t scope) { m_PlayerScope = scope; }
    NSRange range() const { return m_Range; }
    void setRange(NSRange range) { m_Range = range; }

    void loadScoresWithCompletionHandler(std::function<void(GKScoreArray, NSErrorPtr)> completion);
    bool isLoading() const { return m_Loading; }
    const GKScoreArray& scores() const { return m_Scores; }
    // The local player's best score on the board; null when it has none.
    const GKScorePtr& localPlayerScore() const { return m_LocalPlayerScore; }
    uint32_t maxRange() const { return m_MaxRange; }
    const std::string& title() const { return m_Identifier; }

private:
    std::string m_Identifier;
    int32_t m_TimeScope = 2;
    int32_t m_PlayerScope = 0;
    NSRange m_Range;
    std::vector<GKPlayerPtr> m_Players;
    bool m_HasPlayers = false;
    bool m_Loading = false;
    GKScoreArray m_Scores;
    GKScorePtr m_LocalPlayerScore;
    uint32_t m_MaxRange = 0;
};

// --- the Game Center screens
class GKGameCenterViewController;

class GKGameCenterControllerDelegate
{
public:
    virtual ~GKGameCenterControllerDelegate() = default;
    virtual void gameCenterViewControllerDidFinish(GKGameCenterViewController* controller) = 0;
};

class GKGameCenterViewController : public UIViewController, public std::enable_shared_from_this<GKGameCenterViewController>
{
public:
    // Null (nil) where the framework is not loaded.
    static std::shared_ptr<GKGameCenterViewController> create();

    void setGameCenterDelegate(GKGameCenterControllerDelegate* delegate) { m_Delegate = delegate; }
    GKGameCenterControllerDelegate* gameCenterDelegate() const { return m_Delegate; }
    // 0 leaderboards, 1 achievements.
    int32_t viewState() const { return m_ViewState; }
    void setViewState(int32_t state) { m_ViewState = state; }
    const std::string& leaderboardIdentifier() const { return m_Leaderboard; }
    void setLeaderboardIdentifier(std::string identifier) { m_Leaderboard = std::move(identifier); }
    int32_t leaderboardTimeScope() const { return m_TimeScope; }
    void setLeaderboardTimeScope(int32_t scope) { m_TimeScope = scope; }

protected:
    // A desktop has no Game Center screen to show: the player's "Done" comes at
    // once, on the main queue.
    void viewDidAppear(bool animated) override;

private:
    GKGameCenterControllerDelegate* m_Delegate = nullptr;
    int32_t m_ViewState = 0;
    std::string m_Leaderboard;
    int32_t m_TimeScope = 2;
};

#pragma once
// What stands behind the Game Center kit here: a local store for the one player
// of the machine, kept in one file. Sign-in succeeds, there are no friends,
// photos are placeholders, achievements and scores persist. Results never
// arrive inside the request: they are handed to the poster (the kit's: the main
// operation queue), or else queued until ExecuteCallbacks delivers one.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct AchievementRecord
{
    std::string identifier;
    double percentComplete = 0.0;
    bool completed = false;
    int64_t lastReported = 0; // seconds since 1970
};

struct ScoreRecord
{
    std::string leaderboard;
    int64_t value = 0;
    int64_t date = 0;
    std::string playerID;
    int32_t rank = 0;
    // The value as the scripts receive it: low and high 32 bits.
    int32_t Low() const { return int32_t(uint32_t(uint64_t(value) & 0xffffffffu)); }
    int32_t High() const { return int32_t(uint32_t(uint64_t(value) >> 32)); }
};

struct PlaceholderPhoto
{
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> rgba;
};

class SocialStore
{
public:
    typedef std::function<void(bool)> DoneCallback;

    typedef std::function<void(std::function<void()>)> Poster;
    explicit SocialStore(std::string filePath, Poster post = nullptr);

    // The file format, one record per line: "achievement <percent> <completed 0/1>
    // <date> <identifier>" or "score <value> <date> <leaderboard>". Identifiers
    // run to the end of the line. False for a damaged file (nothing is kept then).
    static bool Parse(const std::string& text, std::map<std::string, AchievementRecord>& achievements,
        std::vector<ScoreRecord>& scores);
    static std::string Serialize(const std::map<std::string, AchievementRecord>& achievements, const std::vector<ScoreRecord>& scores);

    void Authenticate(std::function<void(bool, const std::string& playerID)> callback);
    void LoadFriends(std::function<void(const std::vector<std::string>&)> callback);
    // Photos of several players load together; the batch completes when its own count is reached.
    void LoadPhotos(const std::vector<std::string>& players, std::function<void(const std::vector<PlaceholderPhoto>&)> callback);

    void LoadAchievements(std::function<void(const std::vector<AchievementRecord>&)> callback);
    // Only a rise below 100 percent is sent; a report that fails leaves the
    // progress as it was, so the same report can be retried.
    void ReportProgress(const std::string& identifier, double percent, DoneCallback callback);
    void ResetAllAchievements(DoneCallback callback);
    void ReportScore(int64_t value, const std::string& leaderboard, DoneCallback callback);
    // The all-time best score of the board (at most one).
    void LoadScores(const std::string& leaderboard, std::function<void(const std::vector<ScoreRecord>&)> callback);

    // A script leaderboard: loading until its scores arrive; disposing it while
    // it loads means its completion finds it gone and touches nothing.
    class Leaderboard;
    std::shared_ptr<Leaderboard> CreateLeaderboard(const std::string& identifier, int32_t from, int32_t count,
        std::function<void(bool, const std::vector<ScoreRecord>&)> callback);
    static bool IsLoading(const std::shared_ptr<Leaderboard>& leaderboard);
    static void Dispose(std::shared_ptr<Leaderboard>& leaderboard);

    // Hands on a result of the caller's own, behind those already waiting.
    void Post(std::function<void()> result);
    // Delivers one queued result; false when none was queued.
    bool ExecuteCallbacks();
    size_t PendingCallbacks() const { return m_Queue.size(); }

private:
    void EnsureLoaded();
    bool Save();
    std::vector<ScoreRecord> BestScores(const std::string& leaderboard, int32_t from, int32_t count);

    std::string m_FilePath;
    Poster m_Post;
    bool m_Loaded = false;
    bool m_HasCache = false;
    std::map<std::string, AchievementRecord> m_Achievements;
    std::vector<ScoreRecord> m_Scores;
    std::deque<std::function<void()>> m_Queue;
};

class SocialStore::Leaderboard
{
public:
    bool loading = true;
    std::vector<ScoreRecord> scores;
};

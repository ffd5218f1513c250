/*
 * Keeps the local player's achievements and scores in memory, backed by a text file, and answers
 * requests through posted callbacks. Requests that need records first pass EnsureLoaded, which
 * reads the file once through Parse. Changes are made in memory, written out whole by Save through
 * Serialize, and undone if Save fails. Post then hands the outcome to the poster, or to the queue
 * that ExecuteCallbacks drains one entry at a time. The posted closures carry their own data and
 * never the store, so a result shows the state at the time of the request.
 */
#include "Platform/GameKit/SocialStore.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>

#include "Runtime/Logging/LogAssert.h"

namespace
{
// Authenticate reports this id, and it is set on scores both when reported and when parsed, since
// the file has no field for it.
const char kPlayerID[] = "local";

// Leaves out untouched unless the whole text is a valid int64_t. The limit of 20 characters is the
// length of "-9223372036854775808".
bool ParseInteger(const std::string& text, int64_t& out)
{
    if (text.empty() || text.size() > 20)
        return false;
    size_t i = text[0] == '-' ? 1 : 0;
    if (i == text.size())
        return false;
    uint64_t value = 0;
    for (; i < text.size(); ++i)
    {
        if (text[i] < '0' || text[i] > '9')
            return false;
        // Unsigned arithmetic wraps around, so dividing back shows whether the new digit still
        // fitted into 64 bits.
        const uint64_t next = value * 10 + uint64_t(text[i] - '0');
        if (next / 10 != value)
            return false;
        value = next;
    }
    if (text[0] == '-')
    {
        if (value > uint64_t(INT64_MAX) + 1)
            return false;
        // The magnitude of INT64_MIN does not fit into int64_t, so it cannot be cast and negated
        // like the others.
        out = value == uint64_t(INT64_MAX) + 1 ? INT64_MIN : -int64_t(value);
    }
    else
    {
        if (value > uint64_t(INT64_MAX))
            return false;
        out = int64_t(value);
    }
    return true;
}

// Splits off `fields` space-separated words; the rest of the line is the last field.
bool Split(const std::string& line, size_t fields, std::vector<std::string>& out)
{
    out.clear();
    size_t at = 0;
    for (size_t f = 0; f < fields; ++f)
    {
        // With 3 fields, "score 7 5 board one" gives "score", "7", "5" and "board one": out holds
        // fields + 1 entries. Two spaces in a row give an empty word, which ParseInteger refuses.
        const size_t space = line.find(' ', at);
        if (space == std::string::npos)
            return false;
        out.push_back(line.substr(at, space - at));
        at = space + 1;
    }
    out.push_back(line.substr(at));
    return !out.back().empty();
}
}

SocialStore::SocialStore(std::string filePath, Poster post) : m_FilePath(std::move(filePath)), m_Post(std::move(post)) {}

void SocialStore::Post(std::function<void()> result)
{
    if (m_Post)
        m_Post(std::move(result));
    else
        m_Queue.push_back(std::move(result));
}

bool SocialStore::Parse(const std::string& text, std::map<std::string, AchievementRecord>& achievements, std::vector<ScoreRecord>& scores)
{
    achievements.clear();
    scores.clear();
    std::istringstream in(text);
    std::string line;
    std::vector<std::string> f;
    bool ok = true;
    while (ok && std::getline(in, line))
    {
        if (line.empty())
            continue;
        if (line.rfind("achievement ", 0) == 0 && Split(line, 4, f))
        {
            AchievementRecord a;
            int64_t percentMilli = 0, completed = 0;
            // Progress is stored in thousandths of a percent: 12500 stands for 12.5, and 100000 is
            // the upper limit.
            ok = ParseInteger(f[1], percentMilli) && ParseInteger(f[2], completed) && ParseInteger(f[3], a.lastReported) &&
                percentMilli >= 0 && percentMilli <= 100000 && (completed == 0 || completed == 1);
            a.percentComplete = double(percentMilli) / 1000.0;
            a.completed = completed == 1;
            a.identifier = f[4];
            // A repeated identifier keeps its last record, while repeated score lines are all
            // kept.
            achievements[a.identifier] = a;
        }
        else if (line.rfind("score ", 0) == 0 && Split(line, 3, f))
        {
            ScoreRecord s;
            ok = ParseInteger(f[1], s.value) && ParseInteger(f[2], s.date);
            s.leaderboard = f[3];
            s.playerID = kPlayerID;
            scores.push_back(s);
        }
        else
            ok = false;
    }
    if (!ok)
    {
        achievements.clear();
        scores.clear();
    }
    return ok;
}

std::string SocialStore::Serialize(const std::map<std::string, AchievementRecord>& achievements, const std::vector<ScoreRecord>& scores)
{
    std::ostringstream out;
    for (const auto& entry : achievements)
    {
        const AchievementRecord& a = entry.second;
        // Adding 0.5 before the cut to an integer rounds to the nearest thousandth: 33.3336
        // becomes 33334.1 and is written as 33334.
        out << "achievement " << int64_t(a.percentComplete * 1000.0 + 0.5) << ' ' << (a.completed ? 1 : 0) << ' '
            << a.lastReported << ' ' << a.identifier << '\n';
    }
    for (const ScoreRecord& s : scores)
        out << "score " << s.value << ' ' << s.date << ' ' << s.leaderboard << '\n';
    return out.str();
}

void SocialStore::EnsureLoaded()
{
    if (m_Loaded)
        return;
    // Set before reading, so a missing or damaged file is tried only once and the store goes on
    // with empty records.
    m_Loaded = true;
    std::ifstream in(m_FilePath, std::ios::binary);
    if (!in)
        return;
    std::ostringstream text;
    text << in.rdbuf();
    if (!Parse(text.str(), m_Achievements, m_Scores))
        PrintConsole("Social store: '%s' is damaged; starting empty\n", m_FilePath.c_str());
}

// Writes a neighbouring file first and renames it over the real one, so a failed write leaves the
// previous file as it was. With an empty path it returns false, and reports that need saving are
// rolled back.
bool SocialStore::Save()
{
    if (m_FilePath.empty())
        return false;
    const std::string temporary = m_FilePath + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out)
            return false;
        out << Serialize(m_Achievements, m_Scores);
        // Buffered data may fail only when flushed, so the stream is tested again afterwards. The
        // block closes it before the rename.
        out.flush();
        if (!out)
            return false;
    }
    return std::rename(temporary.c_str(), m_FilePath.c_str()) == 0;
}

void SocialStore::Authenticate(std::function<void(bool, const std::string&)> callback)
{
    Post([callback] {
        if (callback)
            callback(true, kPlayerID);
    });
}

void SocialStore::LoadFriends(std::function<void(const std::vector<std::string>&)> callback)
{
    Post([callback] {
        if (callback)
            callback({});
    });
}

void SocialStore::LoadPhotos(const std::vector<std::string>& players, std::function<void(const std::vector<PlaceholderPhoto>&)> callback)
{
    // Each load counts its own photos: loads that overlap never complete each other.
    auto photos = std::make_shared<std::vector<PlaceholderPhoto>>(players.size());
    auto loaded = std::make_shared<size_t>(0);
    // With no players, no delivery would ever reach the count, so the empty batch is posted
    // directly.
    if (players.empty())
    {
        Post([callback, photos] {
            if (callback)
                callback(*photos);
        });
        return;
    }
    for (size_t i = 0; i < players.size(); ++i)
        Post([callback, photos, loaded, i] {
            PlaceholderPhoto& photo = (*photos)[i];
            photo.width = photo.height = 8;
            photo.rgba.assign(8 * 8 * 4, 0x80);
            // The count rises even without a callback. It is a plain integer, so these closures
            // must not run on several threads at once.
            if (++*loaded == photos->size() && callback)
                callback(*photos);
        });
}

void SocialStore::LoadAchievements(std::function<void(const std::vector<AchievementRecord>&)> callback)
{
    EnsureLoaded();
    m_HasCache = true;
    // Copied now, in the map's identifier order, so reports made before delivery do not alter the
    // result.
    std::vector<AchievementRecord> list;
    for (const auto& entry : m_Achievements)
        list.push_back(entry.second);
    Post([callback, list] {
        if (callback)
            callback(list);
    });
}

// Accepts a first report or a rise and posts whether it was saved. From 50, a report of 40 or 50
// gives false, 120 is stored as 100, and after that nothing more is accepted. An empty identifier
// gives false too; Parse would refuse a whole file holding such a record.
void SocialStore::ReportProgress(const std::string& identifier, double percent, DoneCallback callback)
{
    EnsureLoaded();
    m_HasCache = true;
    bool ok = false;
    auto it = m_Achievements.find(identifier);
    const bool known = it != m_Achievements.end();
    if (known && (it->second.percentComplete >= 100.0 || percent <= it->second.percentComplete))
        ok = false; // only a rise below 100 percent is sent
    else if (!identifier.empty())
    {
        // Taken before operator[] creates or changes the entry, because the rollback needs the old
        // values.
        const AchievementRecord before = known ? it->second : AchievementRecord();
        AchievementRecord& a = m_Achievements[identifier];
        a.identifier = identifier;
        a.percentComplete = std::min(percent, 100.0);
        a.completed = a.percentComplete >= 100.0;
        a.lastReported = int64_t(std::time(nullptr));
        ok = Save();
        if (!ok)
        {
            // The report did not go through: the progress stays as it was, so a retry is sent again.
            if (known)
                m_Achievements[identifier] = before;
            else
                m_Achievements.erase(identifier);
        }
    }
    Post([callback, ok] {
        if (callback)
            callback(ok);
    });
}

void SocialStore::ResetAllAchievements(DoneCallback callback)
{
    EnsureLoaded();
    const auto saved = m_Achievements;
    m_Achievements.clear();
    const bool ok = Save();
    if (!ok)
        m_Achievements = saved;
    Post([callback, ok] {
        if (callback)
            callback(ok);
    });
}

void SocialStore::ReportScore(int64_t value, const std::string& leaderboard, DoneCallback callback)
{
    EnsureLoaded();
    ScoreRecord s;
    // An empty name is replaced because Parse refuses a line whose last field is empty. BestScores
    // makes the same replacement.
    s.leaderboard = leaderboard.empty() ? std::string("default") : leaderboard;
    s.value = value;
    s.date = int64_t(std::time(nullptr));
    s.playerID = kPlayerID;
    m_Scores.push_back(s);
    const bool ok = Save();
    if (!ok)
        m_Scores.pop_back();
    Post([callback, ok] {
        if (callback)
            callback(ok);
    });
}

// Picks a board's scores, highest first, and returns a slice of them. from counts from 1: with 4
// scores, from 3 and count 5, start is 2 and the end is cut to 4, giving ranks 3 and 4.
std::vector<ScoreRecord> SocialStore::BestScores(const std::string& leaderboard, int32_t from, int32_t count)
{
    EnsureLoaded();
    std::vector<ScoreRecord> board;
    for (const ScoreRecord& s : m_Scores)
        if (s.leaderboard == (leaderboard.empty() ? std::string("default") : leaderboard))
            board.push_back(s);
    // Being stable, the sort keeps equal scores in the order they were reported. Ranks are given
    // before slicing, so they count over the whole board.
    std::stable_sort(board.begin(), board.end(), [](const ScoreRecord& a, const ScoreRecord& b) { return a.value > b.value; });
    for (size_t i = 0; i < board.size(); ++i)
        board[i].rank = int32_t(i) + 1;
    const size_t start = from > 1 ? size_t(from - 1) : 0;
    if (start >= board.size() || count <= 0)
        return {};
    return std::vector<ScoreRecord>(board.begin() + long(start), board.begin() + long(std::min(board.size(), start + size_t(count))));
}

void SocialStore::LoadScores(const std::string& leaderboard, std::function<void(const std::vector<ScoreRecord>&)> callback)
{
    const std::vector<ScoreRecord> best = BestScores(leaderboard, 1, 1);
    Post([callback, best] {
        if (callback)
            callback(best);
    });
}

// Looks up the scores at once but fills the board only on delivery. The closure holds a weak
// pointer, so it does not keep the board alive; once the last owner lets go, the callback is not
// called either.
std::shared_ptr<SocialStore::Leaderboard> SocialStore::CreateLeaderboard(const std::string& identifier, int32_t from,
    int32_t count, std::function<void(bool, const std::vector<ScoreRecord>&)> callback)
{
    auto board = std::make_shared<Leaderboard>();
    std::weak_ptr<Leaderboard> weak = board;
    const std::vector<ScoreRecord> scores = BestScores(identifier, from, count);
    Post([weak, scores, callback] {
        std::shared_ptr<Leaderboard> alive = weak.lock();
        if (!alive)
            return; // disposed while it loaded: nothing of it is touched
        alive->scores = scores;
        alive->loading = false;
        if (callback)
            callback(true, scores);
    });
    return board;
}

bool SocialStore::IsLoading(const std::shared_ptr<Leaderboard>& leaderboard) { return leaderboard && leaderboard->loading; }

// Releases just this pointer. If another owner remains, the completion still fills the board and
// calls back.
void SocialStore::Dispose(std::shared_ptr<Leaderboard>& leaderboard) { leaderboard.reset(); }

bool SocialStore::ExecuteCallbacks()
{
    if (m_Queue.empty())
        return false;
    // Taken off the queue before it runs, since a callback may post further results or call
    // ExecuteCallbacks itself.
    std::function<void()> next = std::move(m_Queue.front());
    m_Queue.pop_front();
    next();
    return true;
}

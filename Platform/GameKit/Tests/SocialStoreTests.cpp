/*
 * Exercises the store without a poster, so each test decides through ExecuteCallbacks or RunAll
 * when results arrive. Tests that need a file get a fresh folder from Folder; the others pass an
 * empty path. They cover delivery order, photo batches, persistence and rollback, disposal during
 * loading, and the parsing of damaged text.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <random>
#include <string>

#include "Platform/GameKit/SocialStore.h"

namespace
{
// The folder is emptied first, so a store file left by an earlier process with the same id cannot
// be loaded.
std::string Folder(const char* name)
{
    const char* base = std::getenv("SEDGE_TEST_TMP");
    const std::string folder = std::string(base && *base ? base : "/tmp") + "/social-" + name + "-" + std::to_string(getpid());
    std::system(("rm -rf '" + folder + "' && mkdir -p '" + folder + "'").c_str());
    return folder;
}

void RunAll(SocialStore& store)
{
    while (store.ExecuteCallbacks())
    {
    }
}

TEST(SocialStore, SignInFriendsAndOneResultPerFrame)
{
    SocialStore store(Folder("signin") + "/store");
    bool signedIn = false;
    // Starts at -1 because 0 is a valid answer: it tells "not delivered yet" from an empty friends
    // list.
    int friends = -1;
    store.Authenticate([&](bool ok, const std::string& id) { signedIn = ok && !id.empty(); });
    store.LoadFriends([&](const std::vector<std::string>& list) { friends = int(list.size()); });
    EXPECT_FALSE(signedIn); // nothing inside the call
    EXPECT_TRUE(store.ExecuteCallbacks());
    EXPECT_TRUE(signedIn);
    EXPECT_EQ(-1, friends);
    EXPECT_TRUE(store.ExecuteCallbacks());
    EXPECT_EQ(0, friends);
    EXPECT_FALSE(store.ExecuteCallbacks());
}

TEST(SocialStore, OverlappingPhotoLoadsCountTheirOwnPhotos)
{
    SocialStore store("");
    int firstDone = 0, secondDone = 0;
    // Adding the size also catches a batch that completes twice, which would give 4 instead of 2.
    store.LoadPhotos({"a", "b"}, [&](const std::vector<PlaceholderPhoto>& p) { firstDone += int(p.size()); });
    store.LoadPhotos({"c"}, [&](const std::vector<PlaceholderPhoto>& p) {
        secondDone += int(p.size());
        EXPECT_EQ(8, p[0].width);
    });
    RunAll(store);
    EXPECT_EQ(2, firstDone);
    EXPECT_EQ(1, secondDone);
}

TEST(SocialStore, ProgressOnlyRisesPersistsAndAFailedReportCanBeRetried)
{
    const std::string folder = Folder("progress");
    {
        SocialStore store(folder + "/store");
        std::vector<bool> results;
        auto record = [&](bool ok) { results.push_back(ok); };
        store.ReportProgress("win", 50.0, record);
        store.ReportProgress("win", 50.0, record);
        store.ReportProgress("win", 40.0, record);
        store.ReportProgress("win", 100.0, record);
        store.ReportProgress("win", 120.0, record);
        RunAll(store);
        EXPECT_EQ((std::vector<bool> {true, false, false, true, false}), results);
        // The value is 5 in the low word and 1 in the high word. It must beat 7, which it would
        // not if only the low words were compared.
        store.ReportScore((int64_t(1) << 32) + 5, "board", nullptr);
        store.ReportScore(7, "board", nullptr);
        RunAll(store);
    }
    // A second store on the same path has nothing in memory, so what it returns must come from the
    // file.
    SocialStore again(folder + "/store");
    std::vector<AchievementRecord> loaded;
    again.LoadAchievements([&](const std::vector<AchievementRecord>& list) { loaded = list; });
    std::vector<ScoreRecord> best;
    again.LoadScores("board", [&](const std::vector<ScoreRecord>& list) { best = list; });
    RunAll(again);
    ASSERT_EQ(1u, loaded.size());
    EXPECT_TRUE(loaded[0].completed);
    ASSERT_EQ(1u, best.size());
    EXPECT_EQ(5, best[0].Low());
    EXPECT_EQ(1, best[0].High());
    EXPECT_EQ(1, best[0].rank);

    // A store that cannot be written refuses the report and keeps the old progress.
    const std::string blocked = Folder("blocked");
    std::system(("mkdir -p '" + blocked + "/store.tmp'").c_str()); // the temporary file cannot be made
    SocialStore failing(blocked + "/store");
    bool first = true, retried = false;
    failing.ReportProgress("x", 30.0, [&](bool ok) { first = ok; });
    RunAll(failing);
    EXPECT_FALSE(first);
    std::system(("rmdir '" + blocked + "/store.tmp'").c_str());
    // The same 30 percent must be accepted now. Had the failed report stayed in memory, 30 would
    // be no rise and would be refused.
    failing.ReportProgress("x", 30.0, [&](bool ok) { retried = ok; });
    RunAll(failing);
    EXPECT_TRUE(retried);
}

TEST(SocialStore, ALeaderboardDisposedWhileLoadingIsNeverTouched)
{
    SocialStore store("");
    bool called = false;
    auto board = store.CreateLeaderboard("b", 1, 10, [&](bool, const std::vector<ScoreRecord>&) { called = true; });
    EXPECT_TRUE(SocialStore::IsLoading(board));
    // The completion is still queued at this point; RunAll runs it later, and it finds the board
    // gone.
    SocialStore::Dispose(board);
    EXPECT_FALSE(SocialStore::IsLoading(board));
    RunAll(store);
    EXPECT_FALSE(called);
}

TEST(SocialStore, DamagedFilesAreRefusedWhole)
{
    std::map<std::string, AchievementRecord> achievements;
    std::vector<ScoreRecord> scores;
    // In order: too few words, a percent that is no number, one above 100000 thousandths, a
    // completed flag of 2, a value beyond 64 bits, an empty board name, an unknown record type and
    // an empty identifier.
    const char* bad[] = {"achievement 50", "achievement x 0 0 id", "achievement 100001 0 0 id", "achievement 5 2 0 id",
        "score 99999999999999999999 0 b", "score 1 2 ", "what 1 2 3", "achievement 5 0 0 "};
    for (const char* text : bad)
    {
        EXPECT_FALSE(SocialStore::Parse(text, achievements, scores)) << text;
        EXPECT_TRUE(achievements.empty() && scores.empty()) << text;
    }
    std::map<std::string, AchievementRecord> a = {{"first win", {"first win", 12.5, false, 1700000000}}};
    // The lowest int64_t checks the special case in ParseInteger. It is written as a subtraction
    // because its magnitude does not fit a signed literal.
    std::vector<ScoreRecord> s = {{"board one", -9223372036854775807LL - 1, 5, "local", 0}};
    const std::string good = SocialStore::Serialize(a, s);
    ASSERT_TRUE(SocialStore::Parse(good, achievements, scores));
    EXPECT_DOUBLE_EQ(12.5, achievements.at("first win").percentComplete);
    EXPECT_EQ(s[0].value, scores[0].value);
    // The fixed seed repeats the same damage on each run. Some damaged texts may still parse, so
    // the result is ignored and the loop only shows that Parse copes with them.
    std::mt19937 random(3);
    for (int round = 0; round < 3000; ++round)
    {
        std::string damaged = good;
        for (int i = 0; i < 3; ++i)
            damaged[random() % damaged.size()] = char(random());
        if (random() % 3 == 0)
            damaged.resize(random() % damaged.size());
        (void)SocialStore::Parse(damaged, achievements, scores);
    }
}
}

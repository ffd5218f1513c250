// The dispatcher's rules: what an answer means, the waits before retries,
// container ages and the order of the archive.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "Modules/SedgeAnalytics/DataDispatcher.h"

namespace
{
using namespace SedgeEngine::Analytics;
namespace fs = std::filesystem;

// The failed flag matters only for a success code: 200 with a failure is retried. From 400 on the
// code decides, so 499 is refused even without the flag, while 408, 429 and the 5xx codes are
// worth another try. Code 0, with no answer at all, is also retried.
TEST(DataDispatcherRules, AnswersByStatus)
{
    const struct
    {
        bool failed;
        uint32_t code;
        ResponseOutcome outcome;
    } cases[] = {
        {false, 200, kResponseDelivered}, {false, 204, kResponseDelivered}, {false, 299, kResponseDelivered},
        {true, 200, kResponseRetry},      {false, 0, kResponseRetry},       {true, 0, kResponseRetry},
        {false, 100, kResponseRetry},     {false, 302, kResponseRetry},     {false, 408, kResponseRetry},
        {true, 429, kResponseRetry},      {true, 500, kResponseRetry},      {true, 503, kResponseRetry},
        {true, 599, kResponseRetry},      {true, 400, kResponseRefused},    {true, 404, kResponseRefused},
        {true, 413, kResponseRefused},    {false, 499, kResponseRefused},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ClassifyResponse(c.failed, c.code), c.outcome) << c.failed << " " << c.code;
}

// NextRetryWait moves the position itself, so the caller keeps it between calls. An empty schedule
// or a zero entry gives 60 seconds: {0, 7} yields 60, 7, 7.
TEST(DataDispatcherRules, RetryWaitsFollowTheScheduleAndRepeatItsLast)
{
    const struct
    {
        std::vector<uint32_t> schedule;
        std::vector<uint32_t> waits;
    } cases[] = {
        {{}, {60, 60, 60}},
        {{10, 30, 300}, {10, 30, 300, 300, 300}},
        {{5}, {5, 5}},
        {{0, 7}, {60, 7, 7}},
    };
    for (const auto& c : cases)
    {
        size_t position = 0;
        std::vector<uint32_t> waits;
        for (size_t i = 0; i < c.waits.size(); ++i)
            waits.push_back(NextRetryWait(c.schedule, position));
        EXPECT_EQ(waits, c.waits);
    }
}

// A folder name starts with seconds * 100000 + a counter. The limit of 2592000 seconds is 30 days,
// so 31 days is expired and 29 is not. A limit of 0 turns expiry off, and names from the future or
// without a usable time are kept.
TEST(DataDispatcherRules, ContainerAgesAndArchiveOrder)
{
    const uint64_t now = 1800000000;
    const struct
    {
        std::string name;
        uint32_t expiry;
        bool expired;
    } cases[] = {
        {std::to_string((now - 31 * 86400) * 100000 + 5) + ".0000abcd", 2592000, true},
        {std::to_string((now - 29 * 86400) * 100000) + ".0000abcd", 2592000, false},
        {std::to_string((now - 31 * 86400) * 100000) + ".0000abcd", 0, false},
        {std::to_string((now + 100) * 100000) + ".0000abcd", 1, false},
        {"garbage", 1, false},
        {"0.0000abcd", 1, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsContainerExpired(c.name, now, c.expiry), c.expired) << c.name;
    // 170000000012345 / 100000 drops the counter 12345 and leaves the seconds.
    EXPECT_EQ(ContainerSeconds("170000000012345.0000abcd"), 1700000000u);

    const char* root = std::getenv("SEDGE_TEST_TMP");
    const fs::path folder = fs::path(root != nullptr ? root : "/tmp/sedge-analytics-tests") / "archive-order";
    fs::remove_all(folder);
    // Sorting is by number, where text order would put 1000 before 20. Two folders share the
    // number 20, and just one of them is listed.
    for (const char* name : {"300.aa", "20.bb", "100.cc", "20.dd", "1000.ee"})
        fs::create_directories(folder / name);
    EXPECT_EQ(ListArchive(folder.string()), (std::vector<std::string> {"20.bb", "100.cc", "300.aa", "1000.ee"}));
    EXPECT_TRUE(ListArchive((folder / "missing").string()).empty());
}
}

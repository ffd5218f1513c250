#pragma once
// What the player runtime's tests share: a started engine (the object model's
// fixture), a clock the test moves by hand, and a scratch folder per test.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "Runtime/BaseClasses/Tests/ObjectModelTestFixture.h"
#include "Runtime/Input/TimeManager.h"

// The time manager reads this clock while the object lives.
class FakeClock
{
public:
    FakeClock() { s_Now = 100.0; SetTimeSource(&Now); }
    ~FakeClock() { SetTimeSource(nullptr); }
    void Advance(double seconds) { s_Now += seconds; }

private:
    static double Now() { return s_Now; }
    static inline double s_Now = 100.0;
};

inline std::string ScratchFolder()
{
    const char* root = std::getenv("SEDGE_TEST_TMP");
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string folder = std::string(root != nullptr && *root ? root : "/tmp/sedge-test") + "/" +
        info->test_suite_name() + "." + info->name();
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

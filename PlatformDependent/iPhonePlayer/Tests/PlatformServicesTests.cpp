/*
 * Exercises the platform services on the running process: clock, folders, device identifier, fatal
 * errors, program entry and log hook. Folder paths and the identifier are cached, so tests that
 * redirect them go through ScopedPlatformEnvironment, whose Set also clears the cache, and work
 * inside a temporary folder. The clock tests count kernel reads to tell a kept value from a fresh
 * one. Tests that replace the fatal-error callback or the argument list put them back before they
 * end.
 */
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include "Platform/Darwin/Kernel.h"
#include "PlatformDependent/iPhonePlayer/PlatformServices.h"
#include "PlatformDependent/iPhonePlayer/Tests/PlatformEnvironment.h"
#include "Runtime/Utilities/Argv.h"
#include "Runtime/Utilities/SedgeVersion.h"
#include "Runtime/VirtualFileSystem/Tests/TestFolder.h"

namespace
{
TEST(PlatformServices, ClockAndDevice)
{
    const PlatformTimebase base = ReadTimebase();
    // Must stop the test here, because the next lines divide by the denominator.
    ASSERT_NE(0u, base.denominator);
    EXPECT_DOUBLE_EQ(double(base.numerator) / double(base.denominator), GetPlatformTicksToNanosecondsFactor());

    const uint64_t a = PlatformClockTicks();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const uint64_t b = PlatformClockTicks();
    // 2 ms are 2000000 ns. There is no upper bound, since a sleep may last longer than asked.
    EXPECT_GE(PlatformTicksToNanoseconds(b - a), 2000000u);
    // Turns one second into ticks by the inverse ratio, multiplying first so the integer division
    // loses little: a timebase of 125/3 would give 24000000 ticks.
    EXPECT_NEAR(PlatformTicksToSeconds(1000000000ull * base.denominator / base.numerator), 1.0, 1e-9);

    const double first = SecondsSinceClockStart();
    EXPECT_GE(first, 0.0);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_GT(SecondsSinceClockStart(), first);

    EXPECT_GE(GetProcessorCount(), 1);
    EXPECT_GT(GetPhysicalMemoryMB(), 0);
    EXPECT_EQ(GetPhysicalMemoryMB(), GetPhysicalMemoryMB());

    char* advertising = AdvertisingIdentifier();
    ASSERT_NE(nullptr, advertising);
    EXPECT_STREQ("", advertising);
    // The text belongs to the caller and is released with free.
    free(advertising);
    EXPECT_FALSE(IsAdvertisingTrackingEnabled());
}

TEST(PlatformServices, TheClockRereadsTheBootTimeOnlyAfterAPause)
{
    // Reads close together take the kept boot time; a read after 40 ms asks the kernel again.
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    // The counter covers the whole process, so the checks use the difference from this starting
    // value.
    const uint64_t before = SysctlReadCount();
    const double first = SecondsSinceClockStart();
    const double second = SecondsSinceClockStart();
    EXPECT_EQ(before + 1, SysctlReadCount());
    EXPECT_GE(second, first);
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    const double third = SecondsSinceClockStart();
    EXPECT_EQ(before + 2, SysctlReadCount());

    // Time of day less boot time: it runs with the boot clock, from the program's load.
    timespec boot {};
    clock_gettime(CLOCK_BOOTTIME, &boot);
    EXPECT_NEAR(third - first, 0.040, 0.5);
    // The lower bound leaves 1 ms for rounding below the 40 ms sleep; the wide tolerance above
    // allows for a busy machine that wakes late.
    EXPECT_GE(third - first, 0.039);
    EXPECT_GT(first, 0.0);
    // The clock starts when the program loads, so it must be behind the uptime. tv_sec drops the
    // fraction, which the added second covers: an uptime of 99.9 s gives a limit of 100.
    EXPECT_LT(first, double(boot.tv_sec) + 1.0);
}

TEST(PlatformServices, FoldersFollowXdgAndHome)
{
    TestFolder folder;
    ASSERT_TRUE(folder.IsValid());
    // Declared after the folder, so it is destroyed first and the variables stop pointing there
    // before the folder object goes.
    ScopedPlatformEnvironment environment;
    environment.Set("XDG_DATA_HOME", folder.Item("data").c_str());
    // The trailing slash is deliberate: the result must still have a single slash before
    // "sedge3d".
    environment.Set("XDG_CACHE_HOME", folder.Item("cache/").c_str());
    environment.Set("XDG_CONFIG_HOME", folder.Item("config").c_str());
    EXPECT_EQ(folder.Item("data/sedge3d"), GetDocumentsDirectory());
    EXPECT_EQ(folder.Item("cache/sedge3d"), GetCachesDirectory());
    EXPECT_STREQ(GetCachesDirectory(), GetCachesFolder());
    EXPECT_EQ(folder.Item("config/sedge3d"), GetLibraryFolder());

    // Cached: a later change of the environment is not seen without a reset.
    const char* cached = GetDocumentsDirectory();
    // Calls setenv directly because environment.Set would clear the cache this check is about. The
    // saved value still comes back when the test ends.
    setenv("XDG_DATA_HOME", "/elsewhere", 1);
    // Compares pointers, so the very same kept text must be returned.
    EXPECT_EQ(cached, GetDocumentsDirectory());

    // Relative or unset variables fall back to HOME.
    environment.Set("HOME", folder.Path().c_str());
    environment.Set("XDG_DATA_HOME", "relative/data");
    environment.Set("XDG_CACHE_HOME", nullptr);
    environment.Set("XDG_CONFIG_HOME", "");
    EXPECT_EQ(folder.Item(".local/share/sedge3d"), GetDocumentsDirectory());
    EXPECT_EQ(folder.Item(".cache/sedge3d"), GetCachesDirectory());
    EXPECT_EQ(folder.Item(".config/sedge3d"), GetLibraryFolder());

    char executable[4096] = {};
    // readlink writes no terminator; the zeroed array with one byte held back supplies it.
    ASSERT_GT(readlink("/proc/self/exe", executable, sizeof(executable) - 1), 0);
    const std::string bundle = GetBundlePath();
    // The bundle is the part before the last slash: /opt/app/player gives /opt/app.
    EXPECT_EQ(std::string(executable).substr(0, std::string(executable).rfind('/')), bundle);
}

TEST(PlatformServices, DeviceIdentifierIsPersisted)
{
    TestFolder folder;
    ASSERT_TRUE(folder.IsValid());
    ScopedPlatformEnvironment environment;
    environment.Set("XDG_DATA_HOME", folder.Item("data").c_str());

    // Copied into a string, so the value outlives the cache resets below.
    const std::string id = GetDeviceUniqueIdentifier();
    ASSERT_EQ(32u, id.size());
    EXPECT_EQ(std::string::npos, id.find_first_not_of("0123456789abcdef"));
    EXPECT_EQ(id, GetDeviceUniqueIdentifier());
    const std::string stored = folder.Item("data/sedge3d/.device-id");
    EXPECT_EQ(id + "\n", TestFolder::ReadFile(stored));

    // A new process (here: a cleared cache) reads the same identifier back.
    ResetPlatformFolderCacheForTests();
    EXPECT_EQ(id, GetDeviceUniqueIdentifier());

    // A damaged file is replaced by a new identifier.
    folder.WriteFile("data/sedge3d/.device-id", "not an id");
    // Without this reset the identifier in memory would be returned and the damaged file would go
    // unread.
    ResetPlatformFolderCacheForTests();
    const std::string replaced = GetDeviceUniqueIdentifier();
    EXPECT_EQ(32u, replaced.size());
    EXPECT_NE(id, replaced);
    EXPECT_EQ(replaced + "\n", TestFolder::ReadFile(stored));
}

// The user data must point to a uint32_t, which receives the code. Returning 1 reports the error
// as handled, and ReportFatalError then comes back to its caller.
int HandledFatal(uint32_t code, void* userData)
{
    *static_cast<uint32_t*>(userData) = code;
    return 1;
}

TEST(PlatformServices, ReportFatalError)
{
    uint32_t seen = 0;
    SetFatalErrorCallback(HandledFatal, &seen);
    ReportFatalError(0x1000001);
    EXPECT_EQ(0x1000001u, seen);
    // Has to come before the next check, which needs no handler, and before `seen` goes out of
    // scope.
    SetFatalErrorCallback(nullptr, nullptr);
    // The death check runs the statement in a child process, so the test itself carries on; the
    // empty pattern accepts whatever is printed.
    EXPECT_DEATH(ReportFatalError(7), "");
}

TEST(PlatformServices, ProgramEntryPrintsTheBannerAndKeepsTheArguments)
{
    // ProgramEntry replaces the process's arguments with the local array below, so the real ones
    // are kept to be restored before it goes out of scope.
    const int savedArgc = GetArgc();
    const char* const* savedArgv = GetArgv();

    char program[] = "player";
    char option[] = "-nographics";
    char* argv[] = { program, option, nullptr };
    testing::internal::CaptureStdout();
    ProgramEntry(2, argv);
    const std::string output = testing::internal::GetCapturedStdout();

    char expected[512];
    // Built from the same getters the banner reports, so a new version or branch does not break
    // the test.
    snprintf(expected, sizeof(expected), "Built from '%s' branch, Version '%s', Build type '%s', Scripting Backend '%s'\n",
        GetSedgeBuildBranch(), GetSedgeBuildFullVersion(), GetSedgeBuildType(), GetSedgeScriptingBackend());
    EXPECT_EQ(expected, output);
    EXPECT_EQ(2, GetArgc());
    EXPECT_TRUE(IsNoGraphics());

    SetupArgv(savedArgc, savedArgv);

    testing::internal::CaptureStdout();
    PlatformConsoleWrite("console text");
    EXPECT_EQ("console text", testing::internal::GetCapturedStdout());
}

// The hook takes a va_list, which has to come from a variadic function; this one starts the list,
// passes it on and ends it after the hook returns.
int CallHook(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const int result = PlatformSystemLogConsoleHook(3, format, args);
    va_end(args);
    return result;
}

TEST(PlatformServices, SystemLogHookPassesTheTextOn)
{
    EXPECT_EQ(1, CallHook("hook test %d\n", 1)); // 1: standard output gets it too
    EXPECT_FALSE(IsDebuggerAttached()); // the test run is not traced
}
}

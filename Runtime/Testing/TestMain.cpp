// Shared main of every test executable: starts the core runtime the way the
// player does, runs the tests, and shuts the runtime down again.
#include <gtest/gtest.h>

#include "Runtime/Testing/TestRuntime.h"

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    TestRuntimeStartup(argc, argv);
    const int result = RUN_ALL_TESTS();
    TestRuntimeShutdown();
    return result;
}

#include "Runtime/Testing/TestRuntime.h"

void TestRuntimeStartup(int, char**)
{
}

void TestRuntimeShutdown()
{
}

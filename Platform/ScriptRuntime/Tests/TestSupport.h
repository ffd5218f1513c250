#pragma once
#include <gtest/gtest.h>

#include "Platform/ScriptRuntime/ScriptRuntime.h"

// Starts the runtime once for the whole test program.
class ScriptRuntimeTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { sr::Initialize(); }
};

#pragma once
// Test binaries that make script objects owning native parts (GUI events, styles,
// skins) include this: every finalizer runs once after the last test, before the
// leak check.
#include <gtest/gtest.h>

#include "Runtime/Scripting/ScriptingApi.h"

namespace scripting_test
{
struct FinalizeScriptObjectsAtExit : ::testing::Environment
{
    void TearDown() override { FinalizeAllManagedObjectsAtExit(); }
};
// One registration per program, whichever files include this.
inline ::testing::Environment* const kFinalizeScriptObjectsAtExit =
    ::testing::AddGlobalTestEnvironment(new FinalizeScriptObjectsAtExit);
} // namespace scripting_test

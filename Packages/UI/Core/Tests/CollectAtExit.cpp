// What the UI keeps for the whole process (the shared work mesh) and script
// objects holding native data (events, text generators, offsets, coroutines,
// freed by their finalizers) are let go once every test has run, so the leak
// checker sees only real leaks.
#include <gtest/gtest.h>

#include "Platform/ScriptRuntime/Runtime.h"
#include "Runtime/BaseClasses/Object.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Misc/GameObjectUtility.h"

namespace
{
struct ReleaseProcessObjectsAtExit : ::testing::Environment
{
    void TearDown() override
    {
        dynamic_array<Object*> meshes(kMemTempAlloc);
        Object::CollectObjectsOfType(Mesh::GetTypeStatic(), meshes);
        for (Object* mesh : meshes)
            DestroyObjectImmediate(mesh);
        if (!sr::IsInitialized())
            return;
        for (int pass = 0; pass < 3; ++pass)
        {
            sr::CollectGarbage();
            sr::RunPendingFinalizers();
        }
    }
};
::testing::Environment* const s_ReleaseAtExit = ::testing::AddGlobalTestEnvironment(new ReleaseProcessObjectsAtExit);
} // namespace

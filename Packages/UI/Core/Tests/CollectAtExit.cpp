// What the UI keeps for the whole process (the shared work mesh, the canvas's
// built-in materials) and script objects holding native data (events, text
// generators, offsets, coroutines, freed by their finalizers) are let go once
// every test has run, so the leak checker sees only real leaks.
#include <gtest/gtest.h>

#include "Platform/ScriptRuntime/Runtime.h"
#include "Runtime/BaseClasses/Object.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Shaders/Material.h"

namespace
{
// The flags Material::CreateMaterial is given for the engine's own materials.
constexpr int kBuiltinMaterialHideFlags = 61;

struct ReleaseProcessObjectsAtExit : ::testing::Environment
{
    void TearDown() override
    {
        dynamic_array<Object*> meshes(kMemTempAlloc);
        Object::CollectObjectsOfType(Mesh::GetTypeStatic(), meshes);
        for (Object* mesh : meshes)
            DestroyObjectImmediate(mesh);
        // The built-in materials are found again by instance id only, so once the
        // object table is freed at exit nothing points at them.
        dynamic_array<Object*> materials(kMemTempAlloc);
        Object::CollectObjectsOfType(Material::GetTypeStatic(), materials);
        for (Object* material : materials)
            if (material->GetHideFlags() == kBuiltinMaterialHideFlags)
                DestroyObjectImmediate(material);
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

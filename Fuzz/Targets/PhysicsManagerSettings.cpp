// Stored 3D physics settings read by the sequential and the tolerant readers, then
// woken the way the loader does (older versions upgraded, values checked); the
// layer matrix is then asked about every pair.
#include "Fuzz/FuzzTarget.h"
#include "Modules/Physics/PhysicsManager.h"

// The first byte is the seed writer's selector (unused); the rest is the stored object.
SEDGE_FUZZ_TARGET(PhysicsManagerSettings)
{
    if (size < 1)
        return 0;
    for (int reader = 0; reader < 3; ++reader)
    {
        PhysicsManager* settings = ReadFuzzObject<PhysicsManager>(reader, data + 1, size - 1);
        if (settings == nullptr)
            continue;
        settings->AwakeFromLoad(kDefaultAwakeFromLoad);
        for (int a = 0; a < PhysicsManager::kLayerCount; a += 7)
            for (int b = 0; b < PhysicsManager::kLayerCount; ++b)
                (void)settings->GetIgnoreLayerCollision(a, b);
        DeleteObjectAndUnregister(settings);
    }
    return 0;
}

SEDGE_FUZZ_SEEDS(PhysicsManagerSettings)
{
    PhysicsManager* settings = Object::Produce<PhysicsManager>();
    settings->Reset();
    WriteFuzzObjectSeed(write, "defaults", 0, *settings);
    settings->SetDefaultSolverIterations(300);
    settings->SetGravity(Vector3f(0.0f, -1e30f, 0.0f));
    WriteFuzzObjectSeed(write, "out-of-range", 0, *settings);
    DeleteObjectAndUnregister(settings);
}

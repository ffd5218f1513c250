// Stored 2D physics settings read by the sequential and the tolerant readers, then
// checked and woken the way the loader does; the layer matrix is then asked about
// two rows of pairs, and about layers out of range.
#include "Fuzz/FuzzTarget.h"
#include "Modules/Physics2D/Public/Physics2DSettings.h"

// The first byte is the seed writer's selector (unused); the rest is the stored object.
SEDGE_FUZZ_TARGET(Physics2DSettings)
{
    if (size < 1)
        return 0;
    for (int reader = 0; reader < 3; ++reader)
    {
        Physics2DSettings* settings = ReadFuzzObject<Physics2DSettings>(reader, data + 1, size - 1);
        if (settings == nullptr)
            continue;
        settings->AwakeFromLoad(kDefaultAwakeFromLoad);
        for (int a = 10; a < Physics2DSettings::kLayerCount; a += 11)
            for (int b = 0; b < Physics2DSettings::kLayerCount; ++b)
                (void)settings->GetIgnoreLayerCollision(a, b);
        // Out of range the answer (and its message) is the same for every pair: one each way.
        for (int out : {-1, int(Physics2DSettings::kLayerCount)})
        {
            (void)settings->GetIgnoreLayerCollision(out, 0);
            (void)settings->GetIgnoreLayerCollision(0, out);
        }
        DeleteObjectAndUnregister(settings);
    }
    return 0;
}

SEDGE_FUZZ_SEEDS(Physics2DSettings)
{
    Physics2DSettings* settings = Object::Produce<Physics2DSettings>();
    settings->Reset();
    WriteFuzzObjectSeed(write, "defaults", 0, *settings);
    settings->m_VelocityIterations = -4;
    settings->m_DefaultContactOffset = 9.0f;
    settings->m_JobOptions.m_ClearFlagsPerJob = 0;
    settings->m_LayerCollisionMatrix.resize_uninitialized(3);
    WriteFuzzObjectSeed(write, "short-matrix-out-of-range", 0, *settings);
    DeleteObjectAndUnregister(settings);
}

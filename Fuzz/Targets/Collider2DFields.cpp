// Stored 2D colliders read by the sequential and the tolerant readers, then
// checked and woken the way the loader does (without a GameObject they build no
// fixtures; the repaired values must still be in range).
#include <cmath>
#include <cstdlib>

#include "Fuzz/FuzzTarget.h"
#include "Modules/Physics2D/Public/CircleCollider2D.h"

// The first byte is the seed writer's selector (unused); the rest is the stored object.
SEDGE_FUZZ_TARGET(Collider2DFields)
{
    if (size < 1)
        return 0;
    for (int reader = 0; reader < 3; ++reader)
    {
        CircleCollider2D* circle = ReadFuzzObject<CircleCollider2D>(reader, data + 1, size - 1);
        if (circle == nullptr)
            continue;
        circle->CheckConsistency();
        circle->AwakeFromLoad(kDefaultAwakeFromLoad);
        if (!(circle->GetRadius() >= 0.0001f && circle->GetRadius() <= 1000000.0f) || !std::isfinite(circle->GetOffset().x)
            || !(circle->GetDensity() >= 0.0f))
            std::abort();
        DeleteObjectAndUnregister(circle);
    }
    return 0;
}

SEDGE_FUZZ_SEEDS(Collider2DFields)
{
    CircleCollider2D* circle = Object::Produce<CircleCollider2D>();
    circle->Reset();
    WriteFuzzObjectSeed(write, "circle-defaults", 0, *circle);
    circle->m_Radius = -2.0f;
    circle->m_Offset = Vector2f(NAN, 3.0f);
    circle->m_IsTrigger = true;
    circle->m_UsedByComposite = true;
    WriteFuzzObjectSeed(write, "circle-bad-values", 0, *circle);
    DeleteObjectAndUnregister(circle);
}

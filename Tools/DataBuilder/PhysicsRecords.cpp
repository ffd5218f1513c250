// Physics records of scene sources: physic material assets, the box and sphere
// colliders' sizes, trigger switch and material (an asset named above), and the
// 2D colliders' offset, trigger switch and a 2D box's size.
#include <cmath>

#include "Modules/Physics/PhysicMaterial.h"
#include "Modules/Physics/Public/Collider.h"
#include "Modules/Physics2D/Public/BoxCollider2D.h"
#include "Tools/DataBuilder/DataBuilder.h"

namespace
{
// The position in the names table is the mode that gets stored, so "multiply" gives 2 and
// "maximum" gives 3. The match is exact, including case, and mode keeps its old value when false
// comes back.
bool ParseCombine(const std::string& text, int32_t& mode)
{
    // Reordering this list would change the numbers handed to SetFrictionCombine and
    // SetBounceCombine.
    const char* names[] = {"average", "minimum", "multiply", "maximum"};
    for (int32_t i = 0; i < 4; ++i)
        if (text == names[i])
        {
            mode = i;
            return true;
        }
    return false;
}
} // namespace

// A record without isTrigger succeeds and leaves trigger as the caller filled it. Both collider
// loaders therefore put the collider's current value in first.
bool DataBuilder::TriggerField(const TextRecord& r, bool& trigger)
{
    const std::string* v = r.Find("isTrigger");
    if (v != nullptr && !ParseBool(*v, trigger))
        return Fail(r.line, "isTrigger is not true or false");
    return true;
}

// Resets the material, then applies just the fields that the record gives, so an absent field
// keeps its value from Reset.
bool DataBuilder::LoadPhysicMaterialSource(const TextRecord& r, PhysicMaterial& material)
{
    if (!CheckFields(r, {"dynamicFriction", "staticFriction", "bounciness", "frictionCombine", "bounceCombine"}))
        return false;
    material.Reset();
    float value = 0;
    // Reads one float, checks it against low and high inclusive and passes it on through a member
    // pointer. An absent key counts as success without calling the setter.
    const auto number = [&](const char* key, float low, float high, void (PhysicMaterial::*set)(float)) {
        const std::string* v = r.Find(key);
        if (v == nullptr)
            return true;
        // The finite test is needed beside the range test: NaN compares false with both bounds and
        // would otherwise pass as in range.
        if (!ParseFloatList(*v, &value, 1) || !std::isfinite(value) || value < low || value > high)
            return Fail(r.line, std::string(key) + " is not a number of " + (high > 1 ? "0 or more" : "0-1"));
        (material.*set)(value);
        return true;
    };
    const auto combine = [&](const char* key, void (PhysicMaterial::*set)(int32_t)) {
        const std::string* v = r.Find(key);
        int32_t mode = 0;
        if (v == nullptr)
            return true;
        if (!ParseCombine(*v, mode))
            return Fail(r.line, std::string(key) + " is not average, minimum, multiply or maximum");
        (material.*set)(mode);
        return true;
    };
    // The chain stops at the first bad field, so a record reports one error. The bound of 3.4e38
    // lies close to the largest float, which in effect leaves only the lower limit of 0.
    return number("dynamicFriction", 0, 3.4e38f, &PhysicMaterial::SetDynamicFriction) &&
           number("staticFriction", 0, 3.4e38f, &PhysicMaterial::SetStaticFriction) &&
           number("bounciness", 0, 1, &PhysicMaterial::SetBounciness) && combine("frictionCombine", &PhysicMaterial::SetFrictionCombine) &&
           combine("bounceCombine", &PhysicMaterial::SetBounceCombine);
}

// Fills a collider of any type; the casts decide which fields apply. The material has to be in
// assets already, so its record must come before the collider's.
bool DataBuilder::LoadColliderFields(const TextRecord& r, Collider& collider, const std::map<std::string, Object*>& assets)
{
    auto* box = dynamic_cast<BoxCollider*>(&collider);
    auto* sphere = dynamic_cast<SphereCollider*>(&collider);
    // The size and radius steps further down use box and sphere without a null test. They rely on
    // this check to turn those fields away for other collider types.
    if (!(box != nullptr ? CheckFields(r, {"material", "isTrigger", "center", "size"})
                         : sphere != nullptr ? CheckFields(r, {"material", "isTrigger", "center", "radius"})
                                             : CheckFields(r, {"material", "isTrigger"})))
        return false;
    if (const std::string* v = r.Find("material"))
    {
        const auto found = assets.find(*v);
        if (found == assets.end() || dynamic_cast<PhysicMaterial*>(found->second) == nullptr)
            return Fail(r.line, "material names no PhysicMaterial asset above");
        // The collider refers to the material by instance ID, not by pointer.
        collider.SetMaterial(found->second->GetInstanceID());
    }
    bool trigger = collider.GetIsTrigger();
    if (!TriggerField(r, trigger))
        return false;
    collider.SetIsTrigger(trigger);
    float v3[3];
    if (const std::string* v = r.Find("center"))
    {
        if (!ParseFloatList(*v, v3, 3))
            return Fail(r.line, "center is not x,y,z");
        if (box != nullptr)
            box->SetCenter(Vector3f(v3[0], v3[1], v3[2]));
        else if (sphere != nullptr)
            sphere->SetCenter(Vector3f(v3[0], v3[1], v3[2]));
    }
    if (const std::string* v = r.Find("size"))
    {
        // Written as a negated "at least 0" so that NaN is refused too, since every ordered
        // comparison with NaN is false. A side of exactly 0 is accepted.
        if (!ParseFloatList(*v, v3, 3) || !(v3[0] >= 0 && v3[1] >= 0 && v3[2] >= 0))
            return Fail(r.line, "size is not x,y,z of 0 or more");
        box->SetSize(Vector3f(v3[0], v3[1], v3[2]));
    }
    if (const std::string* v = r.Find("radius"))
    {
        if (!ParseFloatList(*v, v3, 1) || !(v3[0] >= 0))
            return Fail(r.line, "radius is not a number of 0 or more");
        sphere->SetRadius(v3[0]);
    }
    return true;
}

// Works like the 3D loader, but offset applies to every 2D collider and size to the box alone.
bool DataBuilder::LoadCollider2DFields(const TextRecord& r, Collider2D& collider)
{
    auto* box = dynamic_cast<BoxCollider2D*>(&collider);
    if (!(box != nullptr ? CheckFields(r, {"isTrigger", "offset", "size"}) : CheckFields(r, {"isTrigger", "offset"})))
        return false;
    bool trigger = collider.GetIsTrigger();
    if (!TriggerField(r, trigger))
        return false;
    collider.SetIsTrigger(trigger);
    float v2[2];
    if (const std::string* v = r.Find("offset"))
    {
        if (!ParseFloatList(*v, v2, 2) || !std::isfinite(v2[0]) || !std::isfinite(v2[1]))
            return Fail(r.line, "offset is not x,y");
        collider.SetOffset(Vector2f(v2[0], v2[1]));
    }
    if (const std::string* v = r.Find("size"))
    {
        // What the 2D physics can take is decided where the shape is made, for stored boxes too.
        if (!ParseFloatList(*v, v2, 2) || !(v2[0] > 0 && v2[1] > 0 && std::isfinite(v2[0]) && std::isfinite(v2[1])))
            return Fail(r.line, "size is not x,y above 0");
        // Both sides are above 0 here, unlike the 3D box: 2,0 is refused for a 2D box, while 2,0,1
        // is accepted for a 3D one.
        box->SetSize(Vector2f(v2[0], v2[1]));
    }
    return true;
}

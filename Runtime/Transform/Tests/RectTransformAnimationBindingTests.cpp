// Animation curves on RectTransform layout values: every property reads and
// writes one float component through the rect setters, leaving the other
// component alone; the binding registers under its index while animation runs.
#include <gtest/gtest.h>

#include <vector>

#include "Runtime/BaseClasses/Tests/EngineObjectTest.h"
#include "Runtime/Animation/AnimationModule.h"
#include "Runtime/Animation/GenericAnimationBindingCache.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/Tests/GameObjectTestSupport.h"
#include "Runtime/BaseClasses/TypeManager.h"
#include "Runtime/Misc/EngineInitialization.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Transform/RectTransform.h"
#include "Runtime/Transform/RectTransformAnimationBinding.h"

using UI::RectTransform;

namespace
{
// Creates objects with a single named component and binds attributes the way a curve would, by
// asking a cache for the custom binding and then binding the target.
class RectTransformAnimationBindingTest : public EngineObjectTest
{
protected:
    GameObject& Make(const char* name, const char* component)
    {
        const char* components[] = {component};
        GameObject& go = CreateGameObject(name, components, 1);
        m_Created.push_back(go.GetInstanceID());
        return go;
    }
    RectTransform& MakeRect(const char* name)
    {
        // The cast is unchecked and relies on the object having been created with a RectTransform
        // as its transform.
        return *static_cast<RectTransform*>(Make(name, "RectTransform").QueryTransform());
    }

    // Binds `attribute` through `cache` on `target`; the bound type or null.
    const TypeRecord* Bind(GenericAnimationBindingCache& cache, const char* attribute, Object& target,
        BoundCurve& bound)
    {
        GenericBinding binding;
        // The lookup fills in the binding and returns the index of the custom binding that
        // accepted the name, with 0 meaning none did. The index has to be stored before
        // BindCustom, which receives it as part of the binding.
        binding.customType =
            (uint8_t)cache.FindCustomBindingIndex(target.GetTypeRecord(), core::string(attribute), false, binding);
        if (binding.customType == 0)
            return nullptr;
        return cache.BindCustom(binding, target, bound);
    }

};

TEST_F(RectTransformAnimationBindingTest, EachPropertyDrivesOneComponent)
{
    GenericAnimationBindingCache cache;
    RectTransformPropertyBinding binding;
    // Uses its own cache and binding, so the result does not depend on what the animation module
    // has registered.
    ASSERT_TRUE(cache.RegisterIAnimationBinding(RectTransform::GetTypeStatic(), kRectTransformBinding, &binding));
    RectTransform& rect = MakeRect("Animated");
    // The two components differ from each other and from the 0.5 written later, so a swapped axis
    // is noticed and every write is a real change. All three values are exact in binary.
    const Vector2f before(0.25f, 0.75f);

    // The getters differ in return type, some giving a reference and one a value. Lambdas without
    // captures convert to this single pointer type, so one table can hold them all.
    typedef Vector2f (*Read)(RectTransform&);
    struct Case
    {
        const char* attribute;
        Read read;
        int axis;
    };
    const Case cases[] = {
        {"m_AnchoredPosition.x", [](RectTransform& r) { return r.GetAnchoredPosition(); }, 0},
        {"m_AnchoredPosition.y", [](RectTransform& r) { return r.GetAnchoredPosition(); }, 1},
        {"m_AnchorMin.x", [](RectTransform& r) { return r.GetAnchorMin(); }, 0},
        {"m_AnchorMin.y", [](RectTransform& r) { return r.GetAnchorMin(); }, 1},
        {"m_AnchorMax.x", [](RectTransform& r) { return r.GetAnchorMax(); }, 0},
        {"m_AnchorMax.y", [](RectTransform& r) { return r.GetAnchorMax(); }, 1},
        {"m_SizeDelta.x", [](RectTransform& r) { return r.GetSizeDelta(); }, 0},
        {"m_SizeDelta.y", [](RectTransform& r) { return r.GetSizeDelta(); }, 1},
        {"m_Pivot.x", [](RectTransform& r) { return r.GetPivot(); }, 0},
        {"m_Pivot.y", [](RectTransform& r) { return r.GetPivot(); }, 1},
    };
    for (const Case& c : cases)
    {
        // Every field is put back for each case; otherwise the 0.5 from the previous case would
        // still be there when the untouched component is checked.
        rect.SetAnchorMin(before);
        rect.SetAnchorMax(before);
        rect.SetAnchoredPosition(before);
        rect.SetSizeDelta(before);
        rect.SetPivot(before);
        BoundCurve bound;
        ASSERT_EQ(Bind(cache, c.attribute, rect, bound), FindTypeRecordByClassID(kClassFloat)) << c.attribute;
        EXPECT_FLOAT_EQ(GenericAnimationBindingCache::GetFloatValue(bound), c.axis == 0 ? before.x : before.y);

        EXPECT_FALSE(GenericAnimationBindingCache::SetFloatValue(bound, 0.5f));
        // Reads through the rect's own getter, so the write is confirmed on the object and not
        // merely echoed by the binding.
        const Vector2f after = c.read(rect);
        EXPECT_FLOAT_EQ(c.axis == 0 ? after.x : after.y, 0.5f) << c.attribute;
        // The axis choice is reversed here to pick the other component: for m_Pivot.x, y must
        // still be 0.75.
        EXPECT_FLOAT_EQ(c.axis == 0 ? after.y : after.x, c.axis == 0 ? before.y : before.x) << c.attribute;
        EXPECT_FLOAT_EQ(GenericAnimationBindingCache::GetFloatValue(bound), 0.5f) << c.attribute;
    }

    // Anchored position reads take in transform moves not yet caught up.
    BoundCurve anchoredX;
    ASSERT_NE(Bind(cache, "m_AnchoredPosition.x", rect, anchoredX), nullptr);
    rect.SetLocalPosition(Vector3f(7.0f, 8.0f, 0.0f));
    const float caughtUp = GenericAnimationBindingCache::GetFloatValue(anchoredX);
    EXPECT_NE(caughtUp, 0.5f);
    // The curve read has already taken in the move, so the getter called after it must give the
    // same x.
    EXPECT_FLOAT_EQ(caughtUp, rect.GetAnchoredPosition().x);

    // Local z moves the transform only along z.
    rect.SetLocalPosition(Vector3f(1.0f, 2.0f, 3.0f));
    BoundCurve z;
    ASSERT_NE(Bind(cache, "m_LocalPosition.z", rect, z), nullptr);
    EXPECT_FLOAT_EQ(GenericAnimationBindingCache::GetFloatValue(z), 3.0f);
    // The setter writes the whole position back, so the checks on x and y below show that 1 and 2
    // survive while z goes from 3 to -4.
    GenericAnimationBindingCache::SetFloatValue(z, -4.0f);
    const Vector3f p = rect.GetLocalPosition();
    EXPECT_FLOAT_EQ(p.x, 1.0f);
    EXPECT_FLOAT_EQ(p.y, 2.0f);
    EXPECT_FLOAT_EQ(p.z, -4.0f);
}

TEST_F(RectTransformAnimationBindingTest, UnknownNamesReferencesAndOtherClassesDoNotBind)
{
    RectTransformPropertyBinding binding;
    GenericBinding generic;
    // Covers a component that is not offered, whole vectors named without a component, and a z
    // that a two-component pivot does not have.
    for (const char* attribute : {"m_LocalPosition.x", "m_SizeDelta", "m_Pivot.z", "m_AnchoredPosition"})
        EXPECT_FALSE(binding.GenerateBinding(core::string(attribute), false, generic)) << attribute;
    // The same name that succeeds below as a float curve must fail as a reference curve.
    EXPECT_FALSE(binding.GenerateBinding(core::string("m_Pivot.x"), true, generic));
    // The answer does not depend on the bound curve, so an unfilled one will do.
    EXPECT_EQ(binding.GetPPtrValue(BoundCurve()), 0);

    // Generating a binding looks only at the name and curve kind, not at an object. The same
    // result is then tried on both targets, so only the type check in BindValue can tell them
    // apart.
    ASSERT_TRUE(binding.GenerateBinding(core::string("m_Pivot.x"), false, generic));
    BoundCurve bound;
    Transform& plain = *Make("Plain", "Transform").QueryTransform();
    EXPECT_EQ(binding.BindValue(plain, generic, bound), nullptr);
    EXPECT_NE(binding.BindValue(MakeRect("Rect"), generic, bound), nullptr);
}

TEST_F(RectTransformAnimationBindingTest, RegisteredOnlyWhileTheModuleRuns)
{
    // Engine start-up runs the modules before the classes' initialisation.
    GenericAnimationBindingCache& cache = GetGenericAnimationBindingCache();
    ASSERT_NE(GetAnimationInterface(), nullptr);
    EXPECT_NE(cache.GetIAnimationBinding(kRectTransformBinding), nullptr);
    BoundCurve bound;
    RectTransform& rect = MakeRect("Registered");
    // This time the lookup uses the engine's shared cache, so a successful bind shows that
    // start-up registered a working binding and not just a non-null entry.
    ASSERT_NE(Bind(cache, "m_SizeDelta.y", rect, bound), nullptr);
    GenericAnimationBindingCache::SetFloatValue(bound, 12.0f);
    EXPECT_FLOAT_EQ(rect.GetSizeDelta().y, 12.0f);

    // The binding is withdrawn while the module still runs, because unregistering goes through the
    // module's interface.
    CleanupRectTransformAnimationBinding();
    EXPECT_EQ(cache.GetIAnimationBinding(kRectTransformBinding), nullptr);
    CleanupAnimationModule();
    // With no module this call returns before creating anything, which leaves the next call free
    // to register.
    InitializeRectTransformAnimationBinding();
    EXPECT_EQ(cache.GetIAnimationBinding(kRectTransformBinding), nullptr);

    // The module has to come up before the binding. Repeating the start-up order also leaves the
    // engine with the binding registered, as the test found it.
    InitializeAnimationModule();
    InitializeRectTransformAnimationBinding();
    EXPECT_NE(cache.GetIAnimationBinding(kRectTransformBinding), nullptr);
}
}

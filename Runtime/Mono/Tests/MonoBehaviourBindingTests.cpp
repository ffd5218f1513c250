// Animation curves on a script behaviour's enabled flag: the binding reads and
// writes the flag with a dead zone around zero, binds only "m_Enabled", and is
// registered under its fixed index only while the animation module runs.
#include <gtest/gtest.h>

#include "Runtime/Animation/AnimationModule.h"
#include "Runtime/Animation/GenericAnimationBindingCache.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/TypeManager.h"
#include "Runtime/Misc/EngineInitialization.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoBehaviourPropertyBinding.h"

namespace
{
class MonoBehaviourBindingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        InitializeEngineNoGraphics();
        InitializeEngineGraphics();
        behaviour = Object::Produce<MonoBehaviour>();
    }
    void TearDown() override
    {
        // The behaviour is never added to the game object, so each has to be deleted on its own.
        DeleteObjectAndUnregister(behaviour);
        DeleteObjectAndUnregister(gameObject);
    }

    MonoBehaviour* behaviour = nullptr;
    GameObject* gameObject = nullptr;
    MonoBehaviourPropertyBinding binding;
};

TEST_F(MonoBehaviourBindingTest, WritesUseADeadZoneAndReadsGiveZeroOrOne)
{
    // Filled in by hand, without BindValue or a registered binding: the cache's static accessors
    // find the fixture's binding through customBinding.
    BoundCurve bound;
    bound.targetType = kMonoBehaviourPropertyBinding;
    bound.customBinding = &binding;
    bound.targetObject = behaviour;

    struct Case
    {
        float value;
        bool enabled;
    };
    // The limit goes by magnitude and lies between 0.0009 and 0.0011: -0.0009 switches the flag
    // off, while -0.002 switches it on although it is negative. The expected states alternate, so
    // from the second case on each write has to change the flag.
    const Case cases[] = {
        {0.0f, false}, {1.0f, true}, {0.0005f, false}, {-0.002f, true}, {-0.0009f, false}, {0.0011f, true},
    };
    for (const Case& c : cases)
    {
        // Through the cache, as animation writes do; a custom write reports no change.
        EXPECT_FALSE(GenericAnimationBindingCache::SetFloatValue(bound, c.value)) << c.value;
        EXPECT_EQ(behaviour->GetEnabled(), c.enabled) << c.value;
        EXPECT_EQ(GenericAnimationBindingCache::GetFloatValue(bound), c.enabled ? 1.0f : 0.0f) << c.value;
    }

    // Object references do not apply to the flag.
    binding.SetPPtrValue(bound, 42);
    // The last case left the flag on, so reading 1.0 afterwards shows that the object write of 42
    // did not touch it.
    EXPECT_EQ(binding.GetPPtrValue(bound), 0);
    EXPECT_EQ(GenericAnimationBindingCache::GetFloatValue(bound), 1.0f);
}

TEST_F(MonoBehaviourBindingTest, OnlyTheEnabledFlagBindsAndOnlyOnComponents)
{
    struct Case
    {
        const char* attribute;
        bool pptr;
        bool accepted;
    };
    // The name must match in full and in case, and an object-reference curve is refused even under
    // the right name.
    const Case cases[] = {
        {"m_Enabled", false, true}, {"m_Enabled", true, false}, {"m_enabled", false, false},
        {"enabled", false, false},  {"m_Enabled.x", false, false}, {"", false, false},
    };
    for (const Case& c : cases)
    {
        GenericBinding generic;
        // An arbitrary mark: GenerateBinding must leave the attribute as it was, whether it
        // accepts the curve or not.
        generic.attribute = 1234;
        EXPECT_EQ(binding.GenerateBinding(core::string(c.attribute), c.pptr, generic), c.accepted) << c.attribute;
        EXPECT_EQ(generic.attribute, 1234u) << c.attribute;
    }

    GenericBinding generic;
    BoundCurve bound;
    // The result is the type of the bound value: Bool for a behaviour, and null for a game object,
    // which has no such flag to bind.
    EXPECT_EQ(binding.BindValue(*behaviour, generic, bound), FindTypeRecordByClassID(kClassBool));
    gameObject = Object::Produce<GameObject>();
    EXPECT_EQ(binding.BindValue(*gameObject, generic, bound), nullptr);
}

TEST_F(MonoBehaviourBindingTest, RegisteredUnderItsIndexOnlyWhileTheModuleRuns)
{
    // Engine start-up runs the module: stop it for the test, restart it after.
    const bool wasRunning = GetAnimationInterface() != nullptr;
    // The binding is cleaned up before the module that it is registered with, the same order as at
    // the end of the test.
    CleanupMonoBehaviourPropertyBinding();
    CleanupAnimationModule();
    GenericAnimationBindingCache& cache = GetGenericAnimationBindingCache();

    // No module: nothing registers.
    RegisterMonoBehaviourPropertyBinding();
    EXPECT_EQ(cache.GetIAnimationBinding(kMonoBehaviourPropertyBinding), nullptr);
    CleanupMonoBehaviourPropertyBinding();

    InitializeAnimationModule();
    RegisterMonoBehaviourPropertyBinding();
    IAnimationBinding* registered = cache.GetIAnimationBinding(kMonoBehaviourPropertyBinding);
    ASSERT_NE(registered, nullptr);
    // A second registration must keep the existing binding, so the same pointer comes back.
    RegisterMonoBehaviourPropertyBinding();
    EXPECT_EQ(cache.GetIAnimationBinding(kMonoBehaviourPropertyBinding), registered);

    GenericBinding generic;
    EXPECT_EQ(cache.FindCustomBindingIndex(MonoBehaviour::GetTypeStatic(), core::string("m_Enabled"), false, generic),
        kMonoBehaviourPropertyBinding);
    // The index just found serves as the key by which BindCustom picks the binding.
    generic.customType = kMonoBehaviourPropertyBinding;
    BoundCurve bound;
    EXPECT_EQ(cache.BindCustom(generic, *behaviour, bound), FindTypeRecordByClassID(kClassBool));
    // Switched on first, so that writing 0.0 has something to change. The curve was filled in by
    // BindCustom, so this write goes through the registered binding and not through the fixture's
    // own.
    behaviour->SetEnabled(true);
    GenericAnimationBindingCache::SetFloatValue(bound, 0.0f);
    EXPECT_FALSE(behaviour->GetEnabled());

    // Clean-up withdraws the binding before freeing it.
    CleanupMonoBehaviourPropertyBinding();
    EXPECT_EQ(cache.GetIAnimationBinding(kMonoBehaviourPropertyBinding), nullptr);
    // With the binding withdrawn the same lookup finds no match and gives 0.
    EXPECT_EQ(cache.FindCustomBindingIndex(MonoBehaviour::GetTypeStatic(), core::string("m_Enabled"), false, generic), 0);
    CleanupAnimationModule();
    // The module is shared with other tests, so it is put back as it was found. It has to be
    // initialised before the binding, because registering without a module has no effect.
    if (wasRunning)
    {
        InitializeAnimationModule();
        RegisterMonoBehaviourPropertyBinding();
    }
}
}

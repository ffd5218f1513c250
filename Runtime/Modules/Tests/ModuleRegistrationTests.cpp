/*
 * Checks registration order, the interface slots, the message declarations and the box overlap
 * test with GoogleTest. The registration test uses its own table plus global state: hooks append a
 * tag to g_Hooks, and g_Table lets the argument-free RegisterStaticModules reach the table under
 * test. The run counter and hook list are reset at its start, and the installed function is
 * removed again so that later registrations do not call into a table that is gone.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Runtime/Modules/BuiltinMessages.h"
#include "Runtime/Modules/FourAABBsTest.h"
#include "Runtime/Modules/ModuleInterfaces.h"
#include "Runtime/Modules/ModuleRegistration.h"
#include "Runtime/Utilities/RegisterRuntimeInitializeAndCleanup.h"

namespace
{
std::vector<std::string> g_Hooks;
int g_StaticModulesRuns = 0;

void AnimationSecondary() { g_Hooks.push_back("anim1"); }
void AnimationInit() { g_Hooks.push_back("anim0"); }
void AnimationCleanup() { g_Hooks.push_back("anim2"); }
const ModuleDescriptor kAnimationDescriptor = { nullptr, 0 };

ModuleCallbackTable* g_Table = nullptr;
void RegisterStaticModules()
{
    ++g_StaticModulesRuns;
    RegisterModule_Core(*g_Table);
    RegisterModule(*g_Table, kAnimationDescriptor, &AnimationSecondary, &AnimationInit, &AnimationCleanup);
}
void AfterInitializers() { g_Hooks.push_back("list3"); }

TEST(ModuleRegistration, RegistersOnceInOrderAndRunsTheLists)
{
    // A local table rather than the shared one, so the registered mark starts false whatever ran
    // before.
    ModuleCallbackTable table;
    g_Table = &table;
    g_Hooks.clear();
    g_StaticModulesRuns = 0;
    table.afterRuntimeInitializers.Register(&AfterInitializers);
    SetRegisterStaticModulesFunction(&RegisterStaticModules);

    RegisterModules(table); // start-up
    RegisterModules(table); // clean-up: no-op by then
    SetRegisterStaticModulesFunction(nullptr);

    EXPECT_TRUE(table.registered);
    EXPECT_EQ(g_StaticModulesRuns, 1);
    // Registration alone runs only list 3; a repeat would show as a second tag.
    EXPECT_EQ(g_Hooks, (std::vector<std::string>{ "list3" }));
    ASSERT_EQ(table.moduleDescriptors.size(), 3u);
    EXPECT_EQ(table.moduleDescriptors[1], &GetCoreModuleDescriptor());
    EXPECT_EQ(table.moduleDescriptors[2], &kAnimationDescriptor);
    EXPECT_EQ(table.initializeModule.GetNumRegistered(), 3u);
    EXPECT_EQ(table.secondaryModuleHook.GetNumRegistered(), 3u);
    EXPECT_EQ(table.cleanupModule.GetNumRegistered(), 3u);

    table.initializeModule.Invoke();
    table.cleanupModule.Invoke();
    // Only the animation hooks leave tags, since the core ones just flip their marks; anim1 is
    // missing because list 1 is not invoked.
    EXPECT_EQ(g_Hooks, (std::vector<std::string>{ "list3", "anim0", "anim2" }));
    g_Table = nullptr;
}

TEST(ModuleRegistration, TableIsCreatedOnFirstUse)
{
    ModuleCallbackTable& table = GetModuleCallbackTable();
    EXPECT_EQ(&table, &GetModuleCallbackTable());
    EXPECT_EQ(table.moduleDescriptors.get_memory_label(), MemLabelId(kMemDynamicArray));
}

TEST(ModuleInterfaces, SlotsAreNullUntilSet)
{
    // Holds only while nothing else in the test process has filled these slots.
    EXPECT_EQ(GetPhysicsInterface(), nullptr);
    EXPECT_EQ(GetAudioInterface(), nullptr);
    EXPECT_EQ(GetVRDeviceInterface(), nullptr);
    EXPECT_EQ(GetUmbraInterface(), nullptr);
    // A made-up address is enough, as the slot stores the pointer and never dereferences it.
    IAudio* fake = reinterpret_cast<IAudio*>(uintptr_t(0x1000));
    SetAudioInterface(fake);
    EXPECT_EQ(GetAudioInterface(), fake);
    SetAudioInterface(nullptr);
    EXPECT_EQ(GetAudioInterface(), nullptr);
}

TEST(BuiltinMessages, DeclarationsKeepNameOptionsAndParameterType)
{
    EXPECT_STREQ(GetBuiltinMessage(kOnTriggerStay).name, "OnTriggerStay");
    // 9 is bits 8 and 1 combined; the 12 below is 8 and 4.
    EXPECT_EQ(GetBuiltinMessage(kOnTriggerStay).options, 9);
    EXPECT_STREQ(GetBuiltinMessage(kOnDidVelocityChange).parameterTypeName, "Vector3f");
    EXPECT_EQ(GetBuiltinMessage(kOnDidVelocityChange).options, 12);
    EXPECT_EQ(GetBuiltinMessage(kOnAnimatorMove).parameterTypeName, nullptr);
    EXPECT_STREQ(GetBuiltinMessages()[kBuiltinMessageCount - 1].name, "OnParticleSystemStopped");
}

TEST(FourAABBs, OverlapNeedsAllThreeAxesAndTouchingCounts)
{
    FourAABBs four = {};
    // The four boxes sit at x = 0, 10, 20 and 30, each with half-size 1, so a unit box overlaps
    // one when their centres are at most 2 apart on each axis.
    for (int k = 0; k < 4; ++k)
    {
        four.centerX[k] = float(10 * k);
        four.extentX[k] = four.extentY[k] = four.extentZ[k] = 1.0f;
    }
    const Vector3f unit(1, 1, 1);
    const Vector3f touching(32, 0, 0);    // |32 - 30| == 1 + 1
    const Vector3f apartInY(20, 2.5f, 0); // x overlaps, y does not
    const Vector3f between(5, 0, 0);
    EXPECT_TRUE(TestAABBAgainstFourAABBs(four, &touching, &unit, 1));
    EXPECT_FALSE(TestAABBAgainstFourAABBs(four, &apartInY, &unit, 1));
    EXPECT_FALSE(TestAABBAgainstFourAABBs(four, &between, &unit, 1));
    const Vector3f several[] = { between, apartInY, touching };
    const Vector3f extents[] = { unit, unit, unit };
    EXPECT_TRUE(TestAABBAgainstFourAABBs(four, several, extents, 3));
    // With n = 2 the touching box at index 2 is not looked at.
    EXPECT_FALSE(TestAABBAgainstFourAABBs(four, several, extents, 2));
    EXPECT_FALSE(TestAABBAgainstFourAABBs(four, several, extents, 0));
}
}

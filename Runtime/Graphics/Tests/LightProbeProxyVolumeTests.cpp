// Light probe proxy volumes: the grid size from the probe density or the custom
// resolution, the box and when a change asks for a refresh, the per-volume render
// data on a device without volume support, and damaged stored forms.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/LightProbeProxyVolume.h"
#include "Runtime/Graphics/Tests/StoredLayoutTestSupport.h"
#include "Runtime/Graphics/Tests/TextureTestSupport.h"
#include "Runtime/Transform/Transform.h"

namespace
{
// Writes settings straight into the fields of volume components, runs them through the manager and
// reads back what it computed. MakeVolume builds the component on a new game object and hands the
// object's id to the created list of the base fixture. Writing a field has no effect by itself: a
// test calls UpdateVolume for one volume, or Update for the manager's whole list, before it looks
// at index, resolution, localBox or dirty. The dirty flag is the shared signal between a change
// and a later refill, so the refresh test clears it by hand between steps.
struct LightProbeProxyVolumeTest : texturetest::TextureDeviceTest
{
    LightProbeProxyVolume& MakeVolume(const char* name = "Volume")
    {
        const char* names[] = {"Transform", "LightProbeProxyVolume"};
        GameObject& go = CreateGameObject(name, names, 2);
        created.push_back(go.GetInstanceID());
        return *go.QueryComponent<LightProbeProxyVolume>();
    }
    static LightProbeProxyVolumeManager& Manager() { return *GetLightProbeProxyVolumeManager(); }
};
} // namespace

// The density is clamped to 0.01..1 and multiplied by the size, and the product goes to the
// nearest power of two within 1..32. For 0.5 x 10 that is 5, one away from 4 and three away from
// 8, so 4. Density 5 at size 4 counts as 1 and gives 4, and NaN has the same result there. An
// infinite or negative size gives the smallest grid, 1, and not the upper limit.
TEST(LightProbeProxyVolumeResolution, NearestPowerOfTwoOfDensityTimesSize)
{
    struct Case
    {
        float density, size;
        int32_t expected;
    } cases[] = {
        {0.5f, 10.0f, 4},     // 5 -> 4
        {0.5f, 3.0f, 2},      // 2 stays
        {0.5f, 100.0f, 32},   // 50 -> 64, clamped
        {1.0f, 3.0f, 4},      // a tie takes the larger
        {1.0f, 6.0f, 8},
        {1.0f, 0.0f, 1},
        {0.001f, 100.0f, 1},  // density clamped to 0.01
        {5.0f, 4.0f, 4},      // and to 1
        {std::numeric_limits<float>::quiet_NaN(), 4.0f, 4},
        {1.0f, std::numeric_limits<float>::infinity(), 1},
        {1.0f, -8.0f, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, ComputeLPPVAutomaticResolution(c.density, c.size)) << c.density << " x " << c.size;
}

TEST_F(LightProbeProxyVolumeTest, CustomBoxAndResolutionGiveTheGrid)
{
    LightProbeProxyVolume& volume = MakeVolume();
    volume.m_BoundingBoxMode = kLPPVBoxCustom;
    // One axis for each outcome at density 0.5: 10 gives 5 and rounds to 4; 3 gives 1.5, midway
    // between 1 and 2, and takes 2; 100 gives 50, whose nearest power 64 is cut to 32.
    volume.m_BoundingBoxSize = Vector3f(10, 3, 100);
    volume.m_ProbeDensity = 0.5f;
    LightProbeProxyVolumeManager::UpdateVolume(volume, 3);
    EXPECT_EQ(3, volume.index);
    EXPECT_EQ(4, volume.resolution[0]);
    EXPECT_EQ(2, volume.resolution[1]);
    EXPECT_EQ(32, volume.resolution[2]);
    // The extent is half the size on each axis.
    EXPECT_EQ(Vector3f(5, 1.5f, 50), volume.localBox.GetExtent());

    // The transform's scale grows the grid in local modes.
    volume.GetGameObject().QueryTransform()->SetLocalScale(Vector3f(2, -2, 1));
    // On x, 10 x 2 x 0.5 = 10, which is nearer to 8 than to 16. On y the sign of the scale must
    // drop out: 3 x 2 x 0.5 = 3, a tie that takes 4, while a size of -6 would end at 1.
    LightProbeProxyVolumeManager::UpdateVolume(volume, 3);
    EXPECT_EQ(8, volume.resolution[0]);
    EXPECT_EQ(4, volume.resolution[1]);

    volume.m_ResolutionMode = 1;
    // With the custom resolution the box and density no longer count. Zeros written past any
    // load-time check must still come out as 1, so that no axis is left without a cell.
    volume.m_ResolutionX = volume.m_ResolutionY = volume.m_ResolutionZ = 0;
    LightProbeProxyVolumeManager::UpdateVolume(volume, 3);
    EXPECT_EQ(1, volume.resolution[0]);
    EXPECT_EQ(1, volume.resolution[1]);
    EXPECT_EQ(1, volume.resolution[2]);
}

TEST_F(LightProbeProxyVolumeTest, ChangesAskForARefreshOnlyWhenRefreshingAutomatically)
{
    LightProbeProxyVolume& automatic = MakeVolume("Automatic");
    LightProbeProxyVolume& scripted = MakeVolume("Scripted");
    // Mode 2 leaves the refresh to script: neither a change nor new probes may mark this volume.
    scripted.m_RefreshMode = 2;
    for (LightProbeProxyVolume* v : {&automatic, &scripted})
    {
        v->m_BoundingBoxMode = kLPPVBoxCustom;
        v->m_BoundingBoxSize = Vector3f(4, 4, 4);
        // The first update stores the box and grid that later updates compare with. Clearing dirty
        // afterwards makes the first step start from an unchanged volume.
        LightProbeProxyVolumeManager::UpdateVolume(*v, 0);
        v->dirty = 0;
    }
    struct Step
    {
        const char* name;
        void (*apply)(LightProbeProxyVolume&);
        bool automaticDirty;
    } steps[] = {
        {"nothing changed", [](LightProbeProxyVolume&) {}, false},
        {"moved", [](LightProbeProxyVolume& v) { v.GetGameObject().QueryTransform()->SetPosition(Vector3f(1, 0, 0)); }, true},
        {"box grown", [](LightProbeProxyVolume& v) { v.m_BoundingBoxSize = Vector3f(16, 4, 4); }, true},
    };
    for (const Step& s : steps)
    {
        for (LightProbeProxyVolume* v : {&automatic, &scripted})
        {
            // Steps add up: the volume stays moved while its box grows. Both volumes get the same
            // change, so the refresh mode alone explains a different outcome.
            s.apply(*v);
            LightProbeProxyVolumeManager::UpdateVolume(*v, 0);
        }
        EXPECT_EQ(s.automaticDirty, automatic.dirty != 0) << s.name;
        EXPECT_EQ(0, scripted.dirty) << s.name;
        // Cleared so that a mark from one step can't satisfy the next. The scripted volume isn't
        // cleared, so a stray mark on it would keep failing.
        automatic.dirty = 0;
    }
    Manager().OnLightProbesChanged();
    EXPECT_EQ(1, automatic.dirty);
    EXPECT_EQ(0, scripted.dirty);
}

TEST_F(LightProbeProxyVolumeTest, UnsupportedDevicesStillGiveEachVolumeTheDefaultRecord)
{
    LightProbeProxyVolume& first = MakeVolume("First");
    LightProbeProxyVolume& second = MakeVolume("Second");
    // Differs from the quality of 1 expected below, which shows that the record holds defaults and
    // not this volume's own settings.
    second.m_QualityMode = 0;
    EXPECT_FALSE(IsLightProbeProxyVolumeSupported());
    Manager().Update();
    EXPECT_FALSE(Manager().IsEnabled());
    // Records run parallel to the volume list, and the indices found below are used to read them,
    // so a size mismatch has to stop the test here.
    ASSERT_EQ(Manager().GetVolumes().size(), Manager().GetRenderData().size());
    // The volume may sit on either of the two objects passed, and a null one is skipped. The two
    // lookups try one position each.
    const int32_t firstIndex = Manager().GetVolumeIndex(&first.GetGameObject(), nullptr);
    const int32_t secondIndex = Manager().GetVolumeIndex(nullptr, &second.GetGameObject());
    ASSERT_GE(firstIndex, 0);
    ASSERT_GE(secondIndex, 0);
    EXPECT_NE(firstIndex, secondIndex);
    EXPECT_EQ(firstIndex, first.index);
    for (int32_t i : {firstIndex, secondIndex})
    {
        const LightProbeProxyVolumeRenderData& data = Manager().GetRenderData()[size_t(i)];
        EXPECT_EQ(1.0f, data.texelSizeX);
        EXPECT_EQ(1, data.isLocal);
        EXPECT_EQ(1, data.quality);
        EXPECT_EQ(Matrix4x4f::identity, data.worldToTexture);
    }

    // A disabled volume leaves the list.
    second.SetEnabled(false);
    EXPECT_EQ(-1, Manager().GetVolumeIndex(&second.GetGameObject(), nullptr));
}

TEST_F(LightProbeProxyVolumeTest, DamagedStoredFormsLoadIntoSettingsInRange)
{
    LightProbeProxyVolume& volume = MakeVolume();
    volume.m_BoundingBoxMode = kLPPVBoxCustom;
    volume.m_ResolutionMode = 1;
    volume.m_ResolutionX = 8;
    volume.m_ProbeDensity = 0.25f;
    volume.m_BoundingBoxSize = Vector3f(1, 2, 3);
    // An undamaged round trip comes first: if it fails, the fault is in plain reading or writing
    // and not in the handling of damage.
    const dynamic_array<uint8_t> bytes = texturetest::WriteStored(volume);
    LightProbeProxyVolume* copy = Make<LightProbeProxyVolume>();
    texturetest::ReadStored(*copy, bytes.data(), bytes.size());
    EXPECT_EQ(kLPPVBoxCustom, copy->m_BoundingBoxMode);
    EXPECT_EQ(8, copy->m_ResolutionX);
    EXPECT_EQ(0.25f, copy->m_ProbeDensity);
    EXPECT_EQ(Vector3f(1, 2, 3), copy->m_BoundingBoxSize);

    TypeTree tree;
    {
        TypeTreeBuilder builder(tree, kPerformObjectCopy);
        volume.BuildTypeTree(builder);
    }
    // The fixed seed repeats the same sequence on each run, so a round number printed by a failure
    // leads back to the same damage.
    std::mt19937 random(259);
    for (int round = 0; round < 200; ++round)
    {
        const dynamic_array<uint8_t> damaged = texturetest::DamageStored(bytes, round, random);
        // A new component each round keeps values from an earlier load from hiding a field that
        // this one left out of range.
        LightProbeProxyVolume* loaded = Make<LightProbeProxyVolume>();
        storedlayouttest::ReadStoredByRound(uint32_t(round), *loaded, damaged.data(), damaged.size(), tree);
        ASSERT_GE(loaded->m_BoundingBoxMode, 0) << round;
        ASSERT_LE(loaded->m_BoundingBoxMode, 2) << round;
        for (int32_t r : {loaded->m_ResolutionX, loaded->m_ResolutionY, loaded->m_ResolutionZ})
            ASSERT_TRUE(r >= 1 && r <= 32) << round;
        // The stored fields being in range isn't enough: in automatic mode the grid comes from the
        // density and the box size, which the checks above don't cover, so the computed grid is
        // checked as well.
        LightProbeProxyVolumeManager::UpdateVolume(*loaded, 0);
        for (int a = 0; a < 3; ++a)
            ASSERT_TRUE(loaded->resolution[a] >= 1 && loaded->resolution[a] <= 32) << round;
    }
}

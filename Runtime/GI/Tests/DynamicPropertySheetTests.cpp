// The property sheet with appended entries: where its values go, when a name is
// found again, and which vectors are made linear.
#include <gtest/gtest.h>

#include <cmath>

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/Tests/GameObjectTestSupport.h"
#include "Runtime/GI/AlbedoRenderer.h"
#include "Runtime/Graphics/Tests/MadeObjects.h"
#include "Runtime/Player/PlayerSettings.h"
#include "Runtime/Shaders/ShaderImpl/FastPropertyName.h"

namespace
{
int32_t Id(const char* name)
{
    return FastPropertyName(name).index;
}

// The colour space for one test (player settings made when the process has none).
struct ColorSpaceScope
{
    MadeObjects objects;
    PlayerSettings* settings = nullptr;
    bool made = false;
    int32_t saved = 0;
    explicit ColorSpaceScope(int32_t space)
    {
        gameobject_test::EnsureEngine();
        settings = GetPlayerSettingsPtr();
        if (settings == nullptr)
        {
            settings = objects.Make<PlayerSettings>();
            SetManagerInstance(kPlayerSettings, settings);
            made = true;
        }
        saved = settings->m_ActiveColorSpace;
        settings->m_ActiveColorSpace = space;
    }
    ~ColorSpaceScope()
    {
        settings->m_ActiveColorSpace = saved;
        if (made)
        {
            SetManagerInstance(kPlayerSettings, nullptr);
            objects.DestroyAll();
        }
    }
};
} // namespace

TEST(DynamicPropertySheet, ExtraEntriesAreAppendedOnceAndFoundAgain)
{
    ColorSpaceScope gamma(0);
    DynamicPropertySheet sheet(kMemTempAlloc);
    EXPECT_FALSE(sheet.HasDynamicProperties());
    // A property of the sorted entries is found there, with its index.
    sheet.ShaderPropertySheet::SetVector(FastPropertyName("_Own"), Vector4f(1, 2, 3, 4), 0);
    const int own = sheet.FindPropertyIndex(FastPropertyName("_Own"), kShaderPropVector);
    ASSERT_GE(own, 0);
    const uint64_t found = sheet.FindOrAddProperty(Id("_Own"), kShaderPropVector, 16, kShaderPropFlagGamma, 1);
    EXPECT_EQ(uint64_t(sheet.GetValueOffset(own)) << 32 | uint32_t(own), found);
    EXPECT_NE(0u, sheet.GetDescriptor(own) & kShaderPropGammaMark) << "the colour flag marks the entry";
    EXPECT_FALSE(sheet.HasDynamicProperties());

    const float a[4] = {0.1f, 0.2f, 0.3f, 0.4f}, b[4] = {5, 6, 7, 8};
    const size_t before = sheet.GetValueBufferSize();
    sheet.SetVector(Id("_Extra"), a, 0);
    ASSERT_EQ(1u, sheet.GetExtraEntries().size());
    EXPECT_TRUE(sheet.HasDynamicProperties());
    const DynamicPropertySheet::ExtraEntry first = sheet.GetExtraEntries()[0];
    EXPECT_EQ(kShaderPropVector, first.type);
    EXPECT_EQ(Id("_Extra"), first.nameID);
    EXPECT_EQ(1u << 20 | uint32_t(before), first.descriptor);
    EXPECT_EQ(before + 16, sheet.GetValueBufferSize());
    // Set again: the same slot, overwritten; asked for, its offset with no own index.
    sheet.SetVector(Id("_Extra"), b, 0);
    EXPECT_EQ(1u, sheet.GetExtraEntries().size());
    EXPECT_EQ(Vector4f(5, 6, 7, 8), sheet.VectorAt(uint32_t(before)));
    EXPECT_EQ(uint64_t(before) << 32 | 0xFFFFFFFFu,
        sheet.FindOrAddProperty(Id("_Extra"), kShaderPropVector, 16, 0, 1));
    // Another type of the same name is another property; "add new" never searches.
    sheet.FindOrAddProperty(Id("_Extra"), kShaderPropFloat, 4, 0, 1);
    sheet.FindOrAddProperty(Id("_Extra"), kShaderPropVector, 16, kShaderPropFlagAddNew | kShaderPropFlagGamma, 3);
    ASSERT_EQ(3u, sheet.GetExtraEntries().size());
    EXPECT_EQ(3u << 20 | 1u << 30 | uint32_t(before + 20), sheet.GetExtraEntries()[2].descriptor);
}

TEST(DynamicPropertySheet, ColoursAreMadeLinearInTheLinearColourSpaceOnly)
{
    const struct
    {
        int32_t space;
        uint32_t flags;
        float in, out;
    } cases[] = {
        {0, kShaderPropFlagGamma, 0.5f, 0.5f},         // gamma space: unchanged
        {1, kShaderPropFlagGamma, 0.5f, 0.2140411f},
        {1, kShaderPropFlagGamma, 2.0f, 4.594794f},    // above 1: c^2.2, not clamped
        {1, kShaderPropFlagGamma, 1.0f, 1.0f},
        {1, kShaderPropFlagGamma, 0.04f, 0.04f / 12.92f},
        {1, 0, 0.5f, 0.5f},                            // not a colour
    };
    for (const auto& c : cases)
    {
        ColorSpaceScope space(c.space);
        DynamicPropertySheet sheet(kMemTempAlloc);
        const float value[4] = {c.in, c.in, c.in, 0.5f};
        sheet.SetVector(Id("_Tint"), value, c.flags);
        const Vector4f stored = sheet.VectorAt(0);
        EXPECT_NEAR(stored.x, c.out, 1e-5f) << c.space << " " << c.flags << " " << c.in;
        EXPECT_NEAR(stored.z, c.out, 1e-5f) << c.space << " " << c.flags << " " << c.in;
        EXPECT_EQ(0.5f, stored.w) << "alpha is kept";
    }
    // A slot once marked a colour stays one.
    ColorSpaceScope linear(1);
    DynamicPropertySheet sheet(kMemTempAlloc);
    const float half[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    sheet.SetVector(Id("_Tint"), half, kShaderPropFlagGamma);
    sheet.SetVector(Id("_Tint"), half, 0);
    EXPECT_NEAR(sheet.VectorAt(0).x, 0.2140411f, 1e-5f);
}

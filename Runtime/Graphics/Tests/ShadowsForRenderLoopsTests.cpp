// The render loops' shadow glue: which lights get a map over which receivers,
// and the values a receiver samples a map with.
#include <gtest/gtest.h>

#include "Runtime/BaseClasses/Tests/GameObjectTestSupport.h"
#include "Runtime/Camera/LightCulling.h"
#include "Runtime/Camera/ShadowsForRenderLoops.h"
#include "Runtime/Camera/SharedLightData.h"
#include "Runtime/GfxDevice/Tests/GfxTestSupport.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Shaders/ShaderImpl/BuiltinShaderParamNames.h"
#include "Runtime/Shaders/ShaderPassContext.h"

namespace
{
// The returned reference points into lights.lights, so another call can invalidate it if the array
// has to grow; a caller that keeps several lights reserves capacity first. Type, position and
// range are written twice, to the shared data and to the ActiveLight, and must agree because code
// under test may read either.
ActiveLight& AddLight(ActiveLights& lights, LightType type, const Vector3f& position, float range)
{
    SharedLightData* data = SharedLightData::Create(kMemDefault);
    data->m_Type = type;
    data->m_Range = range;
    data->Precalc(false);
    Matrix4x4f m;
    m.SetTRS(position, Quaternionf::identity(), Vector3f(1, 1, 1));
    Matrix4x4f inverse;
    // Rotation is identity and scale is 1, so the matrix is a pure translation and an inverse
    // always exists.
    m.InvertGeneral(inverse);
    data->SetMatrices(m, inverse);
    ActiveLight& a = lights.lights.emplace_back();
    a.light = data;
    a.type = type;
    a.position = position;
    a.range = range;
    return a;
}

// Reads back by name what the code under test left in the device's builtin vectors. An unknown
// name leaves index at -1 and yields a vector of -9s, so a misspelt name shows up as a mismatch
// instead of an out-of-range read.
Vector4f BuiltinVector(GfxDevice& device, const char* name)
{
    int index = -1;
    GetBuiltinVectorPropertyIndex(name, index);
    return index >= 0 ? device.GetBuiltinParamValuesForWrite().vectors[index] : Vector4f(-9, -9, -9, -9);
}
} // namespace

TEST(ShadowsForRenderLoops, SamplingOffsetsAreHalfATexelAndPointLightsGetTheirRange)
{
    // Each offset is 0.5 / size: 0.5 / 1024 = 0.00048828125 and 0.5 / 512 = 0.0009765625. The
    // sizes are powers of two, so these floats are exact and can be compared with EXPECT_EQ.
    const struct
    {
        int32_t width, height;
        float u, v;
    } offsets[] = {{1024, 512, 0.00048828125f, 0.0009765625f}, {2048, 2048, 0.000244140625f, 0.000244140625f}};
    for (const auto& c : offsets)
    {
        Vector4f o[4];
        GetShadowSamplingOffsets(c.width, c.height, o);
        // The sign of x changes fastest. Index 1 is therefore (+u, -v), the value the sampling
        // test below expects in _ShadowOffsets1.
        const Vector4f expected[4] = {{-c.u, -c.v, 0, 0}, {c.u, -c.v, 0, 0}, {-c.u, c.v, 0, 0}, {c.u, c.v, 0, 0}};
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(o[i], expected[i]) << c.width << " x " << c.height << " offset " << i;
    }
    // The near plane is min(range x 0.01, 0.1), then raised to the light's own near plane if that
    // is larger. The far plane is range x 1.01, so 5 gives 5.05.
    const struct
    {
        float range, shadowNear, nearPlane, farPlane;
    } ranges[] = {
        {100.0f, 0.05f, 0.1f, 101.0f},  // min(1, 0.1)
        {5.0f, 0.01f, 0.05f, 5.05f},    // range x 0.01 below 0.1
        {100.0f, 0.5f, 0.5f, 101.0f},   // raised to the light's near plane
    };
    for (const auto& c : ranges)
    {
        float nearPlane = 0.0f, farPlane = 0.0f;
        GetPointLightShadowNearFar(c.range, c.shadowNear, nearPlane, farPlane);
        EXPECT_FLOAT_EQ(c.nearPlane, nearPlane) << c.range << " " << c.shadowNear;
        EXPECT_FLOAT_EQ(c.farPlane, farPlane) << c.range << " " << c.shadowNear;
    }
}

TEST(ShadowsForRenderLoops, ReceiverBoundsGrowPerLightAndLocalLightsBeyondTheShadowDistanceGetNone)
{
    gameobject_test::EnsureEngine();
    ActiveLights lights;
    // The three references taken below must survive the later AddLight calls, so the array may not
    // reallocate in between.
    lights.lights.reserve(4);
    // A camera at the origin looking along +z: view depth is world z.
    Matrix4x4f worldToCamera = Matrix4x4f::identity;
    // View space looks down its negative z, so the row negates world z: a light at world z = 60
    // gets view z = -60 and depth 60.
    worldToCamera.SetRow(2, Vector4f(0, 0, -1, 0));
    const float shadowDistance = 50.0f;
    ActiveLight& atEdge = AddLight(lights, kLightPoint, Vector3f(0, 0, 60), 10.0f);       // 60 - 10 = 50: kept
    ActiveLight& beyond = AddLight(lights, kLightSpot, Vector3f(0, 0, 60.5f), 10.0f);     // 50.5: dropped
    // Position and range would put this light at 5000 - 1 = 4999, far past the distance of 50; a
    // directional light skips that check.
    ActiveLight& sun = AddLight(lights, kLightDirectional, Vector3f(0, 0, 5000), 1.0f);   // never dropped
    dynamic_array<ShadowedLightEntry> entries(kMemTempAlloc);
    // AABB takes centre and extent: a spans -1 to 1 on each axis, while b spans x 3 to 5, y -2 to
    // 2 and z -1 to 1.
    const AABB a(Vector3f(0, 0, 0), Vector3f(1, 1, 1)), b(Vector3f(4, 0, 0), Vector3f(1, 2, 1));
    for (ActiveLight* light : {&atEdge, &beyond, &sun})
        AddShadowReceiverBounds(a, *light, worldToCamera, entries, shadowDistance);
    // A second receiver for a light that already has an entry grows that entry's bounds; the count
    // stays at two.
    AddShadowReceiverBounds(b, atEdge, worldToCamera, entries, shadowDistance);
    ASSERT_EQ(2u, entries.size());
    EXPECT_EQ(&atEdge, entries[0].light);
    EXPECT_EQ(&sun, entries[1].light);
    EXPECT_EQ(Vector3f(-1, -2, -1), entries[0].receiverBounds.m_Min) << "the union of both receivers";
    EXPECT_EQ(Vector3f(5, 2, 1), entries[0].receiverBounds.m_Max);
    EXPECT_EQ(Vector3f(1, 1, 1), entries[1].receiverBounds.m_Max);
    EXPECT_EQ(0u, entries[0].texture) << "no map yet";
}

// Adds nothing to the base fixture, which supplies the recording device; it gives these tests
// their own suite name.
struct ShadowSamplingTest : gfxtest::RecordingDeviceTest
{
};

TEST_F(ShadowSamplingTest, AnEntryWithoutTextureWritesNothingAndAPointLightsMapWritesItsValues)
{
    gameobject_test::EnsureEngine();
    ActiveLights lights;
    ActiveLight& point = AddLight(lights, kLightPoint, Vector3f(1, 2, 3), 100.0f);
    // Below min(100 x 0.01, 0.1) = 0.1, so the projection expected further down uses a near plane
    // of 0.1.
    point.light->m_Shadows.m_NearPlane = 0.05f;
    point.light->m_Shadows.m_Strength = 0.75f;
    ShaderPassContext context(kMemTempAlloc);
    ShadowedLightEntry entry;
    entry.light = &point;
    EXPECT_FALSE(SetupShadowSampling(*point.light, entry, 100.0f, 50.0f, 10.0f, context));
    // Still zero, which shows that the refused call returned before writing its offsets.
    EXPECT_EQ(Vector4f(0, 0, 0, 0), BuiltinVector(*device, "_ShadowOffsets1"));

    entry.texture = 77;
    entry.textureWidth = 1024;
    entry.textureHeight = 512;
    ASSERT_TRUE(SetupShadowSampling(*point.light, entry, 100.0f, 50.0f, 10.0f, context));
    EXPECT_EQ(Vector4f(0.00048828125f, -0.0009765625f, 0, 0), BuiltinVector(*device, "_ShadowOffsets1"));
    // The w component holds 1 / range, here 1 / 100.
    EXPECT_EQ(Vector4f(1, 2, 3, 0.01f), BuiltinVector(*device, "_LightPositionRange"));
    const Vector4f projection = BuiltinVector(*device, "_LightProjectionParams");
    // With near n = 0.1 and far f = 101, x is f / (n - f), about -1.001, and y is f x n / (n - f),
    // about -0.1001.
    EXPECT_FLOAT_EQ(101.0f / (0.1f - 101.0f), projection.x);
    EXPECT_FLOAT_EQ(101.0f * 0.1f / (0.1f - 101.0f), projection.y);
    EXPECT_FLOAT_EQ(0.97f, projection.w);
    EXPECT_FLOAT_EQ(0.25f, BuiltinVector(*device, "_LightShadowData").x) << "1 - strength";
    EXPECT_EQ(BuiltinVector(*device, "_LightShadowData"), BuiltinVector(*device, "sedge_LightmapFade"));
    // The map itself travels through the context's property sheet, not the device's builtin
    // values, so it is looked up there.
    const int index = context.properties.FindPropertyIndex(FastPropertyName("_ShadowMapTexture"), kShaderPropTexture);
    ASSERT_GE(index, 0);
    EXPECT_EQ(77u, context.properties.GetTextureValue(index).binding.textureID);
}

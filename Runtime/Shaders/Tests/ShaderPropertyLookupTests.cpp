#include <gtest/gtest.h>

#include <cstring>

#include "Runtime/GfxDevice/Tests/GfxTestSupport.h"
#include "Runtime/Shaders/ShaderImpl/ShaderPropertyLookup.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"

namespace
{
struct PropertyLookupTest : gfxtest::RecordingDeviceTest
{
};

Vector4f BuiltinVector(GfxDevice& device, const char* name)
{
    return device.GetBuiltinParamValues().vectors[FastPropertyName(name).BuiltinIndex()];
}
}

TEST_F(PropertyLookupTest, FirstSheetThenSecondThenDefaults)
{
    ShaderPropertySheet first(kMemShader), second(kMemShader);
    const FastPropertyName both("_LookupBoth"), secondOnly("_LookupSecond"), texture("_LookupTex");
    first.SetFloat(both, 0, 1.0f);
    second.SetFloat(both, 0, 2.0f);
    second.SetFloat(secondOnly, 0, 3.0f);
    first.SetTextureID(texture, 0, 2, 0);
    second.SetTextureID(texture, 7, 2, 0);

    struct Case
    {
        int32_t id;
        int32_t source;
        float value;
    } cases[] = {
        {both.index, kLookupFirstSheet, 1.0f},
        {secondOnly.index, kLookupSecondSheet, 3.0f},
        {FastPropertyName("_LookupNowhere").index, kLookupDefault, 0.0f},
        {-1, kLookupNoProperty, 0.0f},
    };
    for (const Case& c : cases)
    {
        const PropertyLookup found = LookupFloatProperty(&first, &second, c.id);
        EXPECT_EQ(c.source, found.source) << c.id;
        float value = -1;
        std::memcpy(&value, found.value, 4);
        EXPECT_EQ(c.value, value) << c.id;
    }
    // A texture property without a texture falls through to the second sheet.
    const PropertyLookup tex = LookupTextureProperty(&first, &second, texture.index);
    EXPECT_EQ(kLookupSecondSheet, tex.source);
    EXPECT_EQ(7u, static_cast<const ShaderTextureProperty*>(tex.value)->textureID);
    // Matrices default to the identity; built-ins come from the device.
    const PropertyLookup matrix = LookupMatrixProperty(&first, &second, FastPropertyName("_LookupMatrix").index);
    EXPECT_EQ(1.0f, static_cast<const Matrix4x4f*>(matrix.value)->Get(0, 0));
    SetTimeParameters(*device, 4.0, 0.0f, 1.0f);
    const PropertyLookup time = LookupVectorProperty(&first, &second, FastPropertyName("_Time").index);
    EXPECT_EQ(kLookupBuiltin, time.source);
    EXPECT_FLOAT_EQ(4.0f, static_cast<const Vector4f*>(time.value)->y);
}

TEST_F(PropertyLookupTest, TimeValuesAndTextureBindings)
{
    SetTimeParameters(*device, 4.0, 0.0f, 1.0f);
    const Vector4f pi = BuiltinVector(*device, "_PiTime");
    EXPECT_NEAR(0.858407f, pi.x, 1e-4f);
    EXPECT_NEAR(1.716815f, pi.y, 1e-4f);
    EXPECT_NEAR(2.575222f, pi.z, 1e-4f);
    EXPECT_NEAR(0.292036f, pi.w, 1e-4f);
    const Vector4f delta = BuiltinVector(*device, "sedge_DeltaTime");
    EXPECT_FLOAT_EQ(0.005f, delta.x);
    EXPECT_FLOAT_EQ(200.0f, delta.y);
    EXPECT_FLOAT_EQ(0.2f, delta.z);
    EXPECT_FLOAT_EQ(5.0f, delta.w);
    EXPECT_FLOAT_EQ(0.2f, BuiltinVector(*device, "_Time").x);

    ShaderTextureProperty texture = {5, 2, 2, 0, 1, -1};
    const TextureBinding refused = MakeTextureBinding(texture, 3, 4, false);
    EXPECT_EQ(0u, refused.textureID);
    EXPECT_TRUE(console.Contains("A multisampled texture being bound to a non-multisampled sampler."));
    texture.multisampled = 0;
    const TextureBinding bound = MakeTextureBinding(texture, 3, 4, false);
    EXPECT_EQ(5u, bound.textureID);
    EXPECT_EQ(3, bound.textureUnit);
    EXPECT_EQ(4, bound.samplerUnit);
}

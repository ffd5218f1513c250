/*
 * Checks how a shader parameter finds its value: the first sheet is asked, then the second, then
 * the device's built-in values, and at last a default, with the source reported beside a pointer
 * to the value. Textures add further rules, since a candidate must have a texture and fit the
 * wanted dimension, and a default texture name can send the search to a built-in. The fixture
 * supplies the device that holds the built-ins and the console that collects messages. The last
 * test covers the order and merging of shader errors.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Runtime/GfxDevice/Tests/GfxTestSupport.h"
#include "Runtime/Graphics/GeneratedTextures.h"
#include "Runtime/Shaders/ShaderImpl/ShaderErrors.h"
#include "Runtime/Shaders/ShaderImpl/ShaderPropertyLookup.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"

namespace
{
struct PropertyLookupTest : gfxtest::RecordingDeviceTest
{
};

// The name must be that of a built-in vector, because its built-in index is used directly as a
// position in the vector array.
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
    // Texture ID 0 means that the property exists but has no texture, which is what makes the
    // lookup below go on to the second sheet.
    first.SetTextureID(texture, 0, 2, 0);
    second.SetTextureID(texture, 7, 2, 0);

    // The second and fourth rows differ in what is missing: an ID that neither sheet holds gives
    // kLookupDefault, while -1 names no property at all. Both sources of zero still return a
    // readable value.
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
        // Starting at -1 keeps an untouched variable from passing for the expected default of 0.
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
    // Neither sheet sets _Time, so the search reaches the device; y carries the plain time of 4
    // seconds, and x, checked in the next test, is 4 / 20 = 0.2.
    const PropertyLookup time = LookupVectorProperty(&first, &second, FastPropertyName("_Time").index);
    EXPECT_EQ(kLookupBuiltin, time.source);
    EXPECT_FLOAT_EQ(4.0f, static_cast<const Vector4f*>(time.value)->y);
}

TEST_F(PropertyLookupTest, TimeValuesAndTextureBindings)
{
    SetTimeParameters(*device, 4.0, 0.0f, 1.0f);
    const Vector4f pi = BuiltinVector(*device, "_PiTime");
    // The components are one to four times the time, each modulo pi: 4 - pi = 0.858407, 8 - 2 pi =
    // 1.716815, 12 - 3 pi = 2.575222 and 16 - 5 pi = 0.292036.
    EXPECT_NEAR(0.858407f, pi.x, 1e-4f);
    EXPECT_NEAR(1.716815f, pi.y, 1e-4f);
    EXPECT_NEAR(2.575222f, pi.z, 1e-4f);
    EXPECT_NEAR(0.292036f, pi.w, 1e-4f);
    const Vector4f delta = BuiltinVector(*device, "sedge_DeltaTime");
    // Neither the 0.0 nor the 1.0 passed in shows up here: x and z are 0.005 and 0.2, so their
    // reciprocals in y and w stay finite at 200 and 5.
    EXPECT_FLOAT_EQ(0.005f, delta.x);
    EXPECT_FLOAT_EQ(200.0f, delta.y);
    EXPECT_FLOAT_EQ(0.2f, delta.z);
    EXPECT_FLOAT_EQ(5.0f, delta.w);
    EXPECT_FLOAT_EQ(0.2f, BuiltinVector(*device, "_Time").x);

    // The fifth value is the multisampled flag, cleared further down for the accepted case; the
    // closing -1 means no default texture name.
    ShaderTextureProperty texture = {5, 2, 2, 0, 1, -1};
    const TextureBinding refused = MakeTextureBinding(texture, 3, 4, false);
    // A refused texture still yields a binding, only with ID 0, so the caller sees no separate
    // failure result.
    EXPECT_EQ(0u, refused.textureID);
    EXPECT_TRUE(console.Contains("A multisampled texture being bound to a non-multisampled sampler."));
    texture.multisampled = 0;
    const TextureBinding bound = MakeTextureBinding(texture, 3, 4, false);
    EXPECT_EQ(5u, bound.textureID);
    EXPECT_EQ(3, bound.textureUnit);
    EXPECT_EQ(4, bound.samplerUnit);
}

namespace
{
// Places a fake built-in texture record on the device.
void SetBuiltinTexture(GfxDevice& device, const char* name, uint32_t textureID, int32_t dimension)
{
    ShaderTextureProperty record = {textureID, dimension, kShaderTexDimAny, 0, 0, -1};
    // The bytes of a ShaderTextureProperty are copied over a BuiltinTextureValue, so the two must
    // agree in field layout, and the record must be at least as large as the slot.
    std::memcpy(static_cast<void*>(&device.GetBuiltinParamValuesForWrite().textures[FastPropertyName(name).BuiltinIndex()]),
        &record, sizeof(BuiltinTextureValue));
}

ShaderTextureValue TextureValue(uint32_t id, int32_t dimension, const char* defaultName)
{
    ShaderTextureValue value = {};
    value.binding = {id, dimension, kShaderTexDimAny, 0, 0, defaultName ? FastPropertyName(defaultName).index : -1};
    // -1 marks each companion vector as absent, so these values carry a binding and nothing else.
    value.scaleOffsetIndex = value.texelSizeIndex = value.hdrDecodeIndex = -1;
    return value;
}
}

TEST_F(PropertyLookupTest, TextureBindingsResolveSheetsDefaultNamesAndDefaults)
{
    // The fake built-ins must be in place before the lookups. Each texture gets its own ID, so a
    // wrong result shows where it was taken from.
    SetBuiltinTexture(*device, "white", 900, 2);
    SetBuiltinTexture(*device, "blackCube", 901, 4);
    ShaderPropertySheet first(kMemShader), second(kMemShader);
    const FastPropertyName own("_BindOwn"), cube("_BindCube"), named("_BindNamed"), namedCube("_BindNamedCube"),
        secondOnly("_BindSecond"), nowhere("_BindNowhere");
    first.SetTextureValue(own, TextureValue(11, 2, nullptr));
    second.SetTextureValue(own, TextureValue(12, 2, nullptr));
    first.SetTextureValue(cube, TextureValue(13, 4, nullptr));
    second.SetTextureValue(cube, TextureValue(14, 2, nullptr));
    // Unbound with a default name: the name wins over the second sheet's texture.
    first.SetTextureValue(named, TextureValue(0, 0, "white"));
    second.SetTextureValue(named, TextureValue(15, 2, nullptr));
    // The named built-in does not fit a 2D parameter: the second sheet is asked.
    first.SetTextureValue(namedCube, TextureValue(0, 0, "blackCube"));
    second.SetTextureValue(namedCube, TextureValue(16, 2, nullptr));
    second.SetTextureValue(secondOnly, TextureValue(17, 3, nullptr));

    const uint32_t default2D = GetDefaultTexEnv(2, false).textureID;
    // Dimension 2 skips the cube in the first sheet and finds 14 in the second, while dimension 1
    // accepts the cube 13. A texture of dimension 3 in the second sheet cannot serve a request for
    // 2, so the default is returned. A built-in name can also be looked up directly, again only if
    // its dimension fits.
    struct Case
    {
        int32_t id;
        int32_t dimension;
        int32_t source;
        uint32_t textureID;
    } cases[] = {
        {own.index, 2, kLookupFirstSheet, 11},
        {cube.index, 2, kLookupSecondSheet, 14},
        {cube.index, 1, kLookupFirstSheet, 13},  // any dimension
        {named.index, 2, kLookupBuiltin, 900},
        {namedCube.index, 2, kLookupSecondSheet, 16},
        {namedCube.index, 4, kLookupBuiltin, 901},
        {secondOnly.index, 3, kLookupSecondSheet, 17},
        {secondOnly.index, 2, kLookupDefault, default2D},
        {nowhere.index, 2, kLookupDefault, default2D},
        {FastPropertyName("white").index, 2, kLookupBuiltin, 900},
        {FastPropertyName("white").index, 4, kLookupDefault, GetDefaultTexEnv(4, false).textureID},
        {-1, 2, kLookupDefault, default2D},
    };
    for (const Case& c : cases)
    {
        const PropertyLookup found = LookupTextureBinding(&first, &second, c.id, c.dimension, false);
        EXPECT_EQ(c.source, found.source) << c.id << " dim " << c.dimension;
        // This has to be an ASSERT, since the copy below reads through the pointer.
        ASSERT_NE(nullptr, found.value);
        ShaderTextureProperty texture;
        std::memcpy(&texture, found.value, sizeof(texture));
        EXPECT_EQ(c.textureID, texture.textureID) << c.id << " dim " << c.dimension;
    }
    // Compares addresses: the default record itself is returned, not a copy, and both sheets may
    // be null.
    EXPECT_EQ(&GetDefaultTexEnv(2, true), LookupTextureBinding(nullptr, nullptr, nowhere.index, 2, true).value);

    // One sheet.
    EXPECT_EQ(nullptr, LookupSheetTexture(&first, nowhere.index, 2));
    EXPECT_EQ(11u, LookupSheetTexture(&first, own.index, 2)->textureID);
    EXPECT_EQ(900u, LookupSheetTexture(&first, named.index, 2)->textureID);
    EXPECT_EQ(nullptr, LookupSheetTexture(&first, namedCube.index, 2));
    EXPECT_EQ(13u, LookupSheetTexture(&first, cube.index, 2)->textureID);  // no default name: the property as it is
    EXPECT_EQ(nullptr, LookupSheetTexture(nullptr, own.index, 2));
}

TEST_F(PropertyLookupTest, BuffersAreFoundOnlyWithAHandle)
{
    ShaderPropertySheet first(kMemShader), second(kMemShader);
    const FastPropertyName both("_LookupBuffer"), unset("_LookupBufferUnset");
    // A handle of 0 counts as unset, so the entry in the first sheet does not hide the 44 in the
    // second.
    first.SetBuffer(both, 0, 0);
    second.SetBuffer(both, 44, 0);
    first.SetBuffer(unset, 0, 0);
    auto handle = [](const PropertyLookup& found) {
        // Starts at 1 so that a handle of 0 must really have been read from the found value.
        uint32_t h = 1;
        std::memcpy(&h, found.value, 4);
        return h;
    };
    const PropertyLookup found = LookupBufferProperty(&first, &second, both.index);
    EXPECT_EQ(kLookupSecondSheet, found.source);
    EXPECT_EQ(44u, handle(found));
    const PropertyLookup missing = LookupBufferProperty(&first, nullptr, unset.index);
    EXPECT_EQ(kLookupDefault, missing.source);
    EXPECT_EQ(0u, handle(missing));
    // The source names the argument position, not the object: the second sheet passed first is
    // reported as kLookupFirstSheet.
    EXPECT_EQ(kLookupFirstSheet, LookupBufferProperty(&second, nullptr, both.index).source);
    EXPECT_EQ(kLookupNoProperty, LookupBufferProperty(nullptr, nullptr, -1).source);
}

TEST(ShaderErrorsTest, OrderedErrorsFirstWithoutDuplicates)
{
    ShaderErrors errors;
    errors.AddError("Invalid channel binding (3 to 9)", 0, false);
    errors.AddError("later warning", 0, true);
    errors.AddError("b second error", 2, false);
    errors.AddError("a first error", 2, false);
    errors.AddError("Invalid channel binding (3 to 9)", 0, false);
    std::vector<std::string> order;
    for (const ShaderError& e : errors.GetErrors())
    {
        order.push_back(e.message);
        EXPECT_EQ(-1, e.line);
        EXPECT_TRUE(e.file.empty() && e.details.empty());
    }
    // Five calls leave four entries, as the repeated channel binding error is kept once. The "a"
    // message precedes "b" although it was added later, and the entry added with true comes last,
    // after the errors.
    const std::vector<std::string> expected = {"Invalid channel binding (3 to 9)", "a first error", "b second error",
        "later warning"};
    EXPECT_EQ(expected, order);
}

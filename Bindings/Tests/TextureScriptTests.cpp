// The texture script API: constructors that validate the format and ask the
// engine for the right texture, creation refusals, readability checks before
// pixel access, and ReadPixels' clipping of the source rectangle.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "Bindings/Tests/ScriptRecordingDeviceTest.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Scripting/BindingHelpers.h"
#include "Runtime/Scripting/CommonScriptingClasses.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/Tests/ScriptingTestSupport.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "ScriptAPI/CoreModule/SedgeException.h"
#include "ScriptAPI/CoreModule/Texture.h"
#include "ScriptAPI/CoreModule/Tests/RaisesScriptException.h"

namespace
{
namespace S = SedgeEngine;

// Starts each test on a recording device whose caps admit only two texture formats, so a refusal
// for format can be provoked at will. Script textures go through Keep into m_Scripted and engine
// render targets into m_Targets. TearDown destroys both lists, also after a failed ASSERT, and
// only then puts the caps back.
class TextureScriptTest : public ScriptRecordingDeviceTest
{
protected:
    void SetUp() override
    {
        ScriptRecordingDeviceTest::SetUp();
        // The caps are one shared object, so the whole struct is copied before the first write;
        // TearDown assigns it back, which also undoes changes a test makes later.
        m_SavedCaps = GetGraphicsCaps();
        // RGBA8 in both colour spaces is sampled, rendered and read back; nothing else is.
        std::fill(std::begin(GetGraphicsCaps().formatUsage), std::end(GetGraphicsCaps().formatUsage), 0u);
        // With each usage bit set, a check for any single usage passes for these two entries and
        // fails for the rest, which the fill left at zero.
        GetGraphicsCaps().formatUsage[4] = GetGraphicsCaps().formatUsage[8] = 0xFFFFFFFFu;
    }
    void TearDown() override
    {
        // The readback test leaves its render texture active; it is unset before that target is
        // destroyed below.
        RenderTexture::SetActive(nullptr);
        // Refused creations are in this list too. Their wrappers have no engine object and convert
        // to false, so they are skipped.
        for (S::Object* o : m_Scripted)
            if (S::Object::op_Implicit(o))
                S::Object::DestroyImmediate(o);
        for (RenderTexture* rt : m_Targets)
            DestroyObjectImmediate(rt);
        GetGraphicsCaps() = m_SavedCaps;
        ScriptRecordingDeviceTest::TearDown();
    }
    // The argument is built before Keep runs, so when a constructor raises, nothing is registered
    // and TearDown has nothing to release for it.
    template<class T>
    T* Keep(T* object)
    {
        m_Scripted.push_back(object);
        return object;
    }
    // The engine texture behind a script wrapper, or null when the wrapper has none.
    static Texture2D* Native(S::Texture2D* t) { return NativeOrNull<Texture2D>(t); }
    std::vector<S::Object*> m_Scripted;
    std::vector<RenderTexture*> m_Targets;
    GraphicsCaps m_SavedCaps;
};

// The total can include textures that the calling test did not make, so only the difference
// between two calls means something.
size_t Texture2DCount()
{
    dynamic_array<Object*> all;
    Object::CollectObjectsOfType(Texture2D::GetTypeStatic(), all);
    return all.size();
}

TEST_F(TextureScriptTest, ConstructorsAskForFormatMipsAndFlags)
{
    // Given only a size, the constructor chooses RGBA32, a full mip chain and a readable texture.
    S::Texture2D* plain = Keep(sr::New<S::Texture2D>(4, 4));
    ASSERT_NE(Native(plain), nullptr);
    EXPECT_EQ(Native(plain)->GetFormat(), kTexFormatRGBA32);
    EXPECT_EQ(Native(plain)->GetMipmapCount(), 3); // the full chain of 4 x 4
    EXPECT_EQ(plain->get_format(), kTexFormatRGBA32);
    EXPECT_EQ(plain->get_width(), 4);
    EXPECT_TRUE(plain->get_isReadable());

    // The sides differ so that texelSize.x, 1/8, cannot be mistaken for the value of the height,
    // 1/2.
    S::Texture2D* single = Keep(sr::New<S::Texture2D>(8, 2, kTexFormatRGBA32, false));
    EXPECT_EQ(Native(single)->GetMipmapCount(), 1);
    EXPECT_EQ(single->get_texelSize().x, 1.0f / 8.0f);
    // The size setters raise on a Texture2D instead of resizing it.
    EXPECT_TRUE(Raises<System::NotImplementedException>([&] { single->set_width(3); }));
    EXPECT_TRUE(Raises<System::NotImplementedException>([&] { single->set_height(3); }));

    // The script has one wrap mode for all axes. Checking W shows that the value also reaches the
    // axis a 2D texture does not use.
    single->set_wrapMode(1);
    EXPECT_EQ(single->get_wrapMode(), 1);
    EXPECT_EQ(Native(single)->GetSettings().m_WrapW, 1);
    single->set_filterMode(0);
    single->set_anisoLevel(4);
    EXPECT_EQ(Native(single)->GetSettings().m_FilterMode, 0);
    EXPECT_EQ(Native(single)->GetSettings().m_Aniso, 4);
}

TEST_F(TextureScriptTest, CreationRefusalsLeaveNoEngineTexture)
{
    const size_t before = Texture2DCount();
    {
        LogEntryCapture log;
        // One past the largest accepted width: 16384 passes below. The size error raises out of
        // the constructor, unlike the format error further down, which yields an empty wrapper.
        EXPECT_TRUE(Raises<S::SedgeException>([&] { Keep(sr::New<S::Texture2D>(16385, 1)); }));
        EXPECT_TRUE(log.Has("Texture has out of range width / height"));
    }
    EXPECT_EQ(Texture2DCount(), before);
    S::Texture2D* widest = Keep(sr::New<S::Texture2D>(16384, 1, kTexFormatRGBA32, false));
    EXPECT_EQ(widest->get_width(), 16384);

    // A format the device cannot sample: an error, no engine texture.
    LogEntryCapture log;
    // The fixture enabled no usage for this format. The constructor returns normally, but its
    // wrapper has no engine texture and so converts to false.
    S::Texture2D* refused = Keep(sr::New<S::Texture2D>(4, 4, kTexFormatRGBAHalf, false));
    EXPECT_FALSE(S::Object::op_Implicit(refused));
    EXPECT_EQ(log.entries.size(), 1u);
    EXPECT_EQ(log.entries[0].type, LogType_Error);
}

TEST_F(TextureScriptTest, PixelMembersCheckReadabilityFirst)
{
    S::Texture2D* texture = Keep(sr::New<S::Texture2D>(4, 4));
    texture->SetPixel(1, 1, S::Color{1.0f, 0.0f, 0.0f, 1.0f});
    texture->Apply();
    sr::Array<S::Color32>* pixels = texture->GetPixels32();
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(pixels->get_Length(), 16);
    // Pixels are stored row by row, so (1, 1) in a texture 4 wide is index 1 * 4 + 1 = 5, and red
    // 1.0 becomes 255.
    EXPECT_EQ((*pixels)[5].r, 255);
    sr::Array<S::Color>* level2 = texture->GetPixels(2);
    ASSERT_NE(level2, nullptr);
    // Level 0 is 4 x 4, level 1 is 2 x 2 and level 2 is 1 x 1, which leaves one pixel.
    EXPECT_EQ(level2->get_Length(), 1);
    {
        LogEntryCapture log;
        // A bad mip level is logged and answered with null. It does not raise, as the calls on an
        // unreadable texture below do.
        EXPECT_EQ(texture->GetPixels32(-1), nullptr);
        EXPECT_TRUE(log.Has("GetPixels32 failed: invalid miplevel, must be between 0 and 3"));
    }

    // The second argument makes the texture unreadable after the upload, which the calls below
    // depend on.
    texture->Apply(true, true);
    EXPECT_FALSE(texture->get_isReadable());
    // Writing, sampling, uploading, resizing, reading back and copying out all need readable
    // pixels, so each must raise. A new pixel member can be covered by adding a line here.
    const std::function<void()> members[] = {
        [&] { texture->SetPixel(0, 0, S::Color{}); },
        [&] { texture->GetPixelBilinear(0.5f, 0.5f); },
        [&] { texture->Apply(); },
        [&] { texture->Resize(8, 8); },
        [&] { texture->ReadPixels(S::Rect{0, 0, 1, 1}, 0, 0); },
        [&] { texture->GetPixels32(); },
    };
    for (const auto& member : members)
        EXPECT_TRUE(Raises<S::SedgeException>(member));
}

TEST_F(TextureScriptTest, ReadPixelsClipsTheSourceToTheTexture)
{
    RenderTexture* rt = Object::Produce<RenderTexture>();
    m_Targets.push_back(rt);
    // The size is set before AwakeFromLoad and Create, so that the device target is made at 128 x
    // 8.
    rt->SetWidth(128);
    rt->SetHeight(8);
    rt->AwakeFromLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    ASSERT_TRUE(rt->Create());
    // ReadPixels takes no source argument; it copies from the active render texture.
    RenderTexture::SetActive(rt);

    S::Texture2D* texture = Keep(sr::New<S::Texture2D>(128, 4, kTexFormatRGBA32, false));
    struct Case { S::Rect source; int32_t destX; const char* read; const char* error; };
    // In the first case the source starts at x = -10, so 10 of its 100 columns are cut and 90 are
    // read from x = 0. In the second, column 60 of a texture 128 wide leaves room for 128 - 60 =
    // 68 columns. In the third, column 128 is already past the last one, so nothing is left to
    // read and an error is logged.
    const Case cases[] = {
        {{-10, 0, 100, 4}, 0, "ReadbackImage (0 0 90 4) -> (0 0)", nullptr},
        {{0, 0, 100, 4}, 60, "ReadbackImage (0 0 68 4) -> (60 0)", nullptr},
        {{0, 0, 4, 4}, 128, nullptr, "Trying to read pixels out of bounds"},
    };
    for (const Case& c : cases)
    {
        // Without this, the lines of the earlier cases would still be counted in reads.
        device->ClearLog();
        LogEntryCapture log;
        texture->ReadPixels(c.source, c.destX, 0, false);
        const std::vector<std::string> reads = Lines("ReadbackImage");
        if (c.read != nullptr)
        {
            // An ASSERT, because the next check indexes the first element.
            ASSERT_EQ(reads.size(), 1u) << c.read;
            EXPECT_EQ(reads[0], c.read);
        }
        else
        {
            // The refusal comes before the device is asked for anything.
            EXPECT_TRUE(reads.empty());
            EXPECT_TRUE(log.Has(c.error));
        }
    }
}

// Counts by the base type, because its caller creates four kinds of texture and a count of one
// kind would miss the others.
size_t TextureCount()
{
    dynamic_array<Object*> all;
    Object::CollectObjectsOfType(Texture::GetTypeStatic(), all);
    return all.size();
}

// A refused creation of any kind deletes the half-made engine texture.
TEST_F(TextureScriptTest, RefusedCreationsOfEveryKindLeaveNoEngineTexture)
{
    using Self = ScriptingObjectPtr;
    // The internal calls are used directly, so the script constructors and their own checks are
    // not involved. The strings give no parameter types, so these hand-written signatures must be
    // kept in step with the bindings.
    sr::InternalCall<bool (*)(Self, int32_t, int32_t, uint32_t, uint32_t, void*)> cubemap{"SedgeEngine.Cubemap::Internal_CreateImpl"};
    sr::InternalCall<bool (*)(Self, int32_t, int32_t, int32_t, int32_t, uint32_t, uint32_t)> volume{
        "SedgeEngine.Texture3D::Internal_CreateImpl"};
    sr::InternalCall<bool (*)(Self, int32_t, int32_t, int32_t, int32_t, uint32_t, uint32_t)> array{
        "SedgeEngine.Texture2DArray::Internal_CreateImpl"};
    sr::InternalCall<bool (*)(Self, int32_t, int32_t, int32_t, uint32_t, uint32_t)> cubeArray{
        "SedgeEngine.CubemapArray::Internal_CreateImpl"};
    // One plain Object wrapper class serves for all four kinds.
    sr::Class* klass = FindManagedClass("SedgeEngine.CoreModule.dll", "SedgeEngine", "Object");
    ASSERT_NE(klass, nullptr);
    struct Case { const char* kind; std::function<bool(Self)> create; };
    // The sizes are small and positive, and the format is 0, for which the fixture left no usage.
    // The first pair of brackets fetches the bound function and the second calls it.
    const Case cases[] = {
        {"Cubemap", [&](Self w) { return cubemap()(w, 16, 1, 0u, 0u, nullptr); }},
        {"Texture3D", [&](Self w) { return volume()(w, 4, 4, 4, 1, 0u, 0u); }},
        {"Texture2DArray", [&](Self w) { return array()(w, 4, 4, 2, 1, 0u, 0u); }},
        {"CubemapArray", [&](Self w) { return cubeArray()(w, 16, 2, 1, 0u, 0u); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.kind);
        const size_t before = TextureCount();
        Self wrapper = NewManagedObject(klass);
        LogEntryCapture log;
        EXPECT_FALSE(c.create(wrapper));
        EXPECT_FALSE(log.entries.empty());
        // The wrapper must not stay linked to the texture that was deleted; the count below shows
        // that the texture itself is gone.
        EXPECT_EQ(NativeOrNull<Object>(wrapper), nullptr);
        EXPECT_EQ(TextureCount(), before);
    }
}

TEST_F(TextureScriptTest, VolumeAndArrayTextures)
{
    S::Texture3D* volume = Keep(sr::New<S::Texture3D>(4, 4, 2, kTexFormatRGBA32, false));
    ASSERT_TRUE(S::Object::op_Implicit(volume));
    EXPECT_TRUE(volume->get_isReadable());
    // One colour for each voxel: 4 * 4 * 2 = 32.
    auto* colors = sr::Array<S::Color>::New(32);
    (*colors)[0] = S::Color{1, 0, 0, 1};
    volume->SetPixels(colors);
    // As with Texture2D, the second argument ends readability, so the next Apply raises.
    volume->Apply(false, true);
    EXPECT_FALSE(volume->get_isReadable());
    EXPECT_TRUE(Raises<S::SedgeException>([&] { volume->Apply(); }));

    S::Texture2DArray* array = Keep(sr::New<S::Texture2DArray>(8, 8, 3, kTexFormatRGBA32, true));
    ASSERT_TRUE(S::Object::op_Implicit(array));
    EXPECT_EQ(array->get_width(), 8);
    EXPECT_TRUE(array->get_isReadable());

    LogEntryCapture log;
    // The same split as for Texture2D: a bad size raises, while an unsupported format gives an
    // empty wrapper and no exception.
    EXPECT_TRUE(Raises<S::SedgeException>([&] { Keep(sr::New<S::Texture3D>(0, 4, 2, kTexFormatRGBA32, false)); }));
    S::Texture2DArray* refused = Keep(sr::New<S::Texture2DArray>(8, 8, 3, kTexFormatRGBAHalf, false));
    EXPECT_FALSE(S::Object::op_Implicit(refused));
}

// Graphics-format and default-format forms check the format for sampling and make
// nothing when it fails; the mip-count forms pass their count through.
TEST_F(TextureScriptTest, VolumeAndArrayTexturesFromGraphicsAndDefaultFormats)
{
    // Default format 0 now resolves to entry 8, which the fixture enabled, so the default-format
    // forms pass the sampling check.
    GetGraphicsCaps().defaultFormats[0] = 8;
    // Arrays made with flag 1 get the full chain of 8, 4, 2 and 1, which is 4 levels, while the
    // mip-count form asks for 2 and gets 2. Format 48 has no usage in the caps, so its rows expect
    // an empty wrapper and their mips value is not looked at.
    const struct
    {
        const char* what;
        std::function<S::Texture*()> make;
        bool made;
        int32_t mips;
    } cases[] = {
        {"array, graphics format", [] { return S::Texture2DArray::FromGraphicsFormat(8, 8, 2, 8, 1); }, true, 4},
        {"array, default format", [] { return S::Texture2DArray::FromDefaultFormat(8, 8, 2, 0, 1); }, true, 4},
        {"array, texture format and mip count", [] { return sr::New<S::Texture2DArray>(8, 8, 2, kTexFormatRGBA32, 2, false); },
            true, 2},
        {"volume, graphics format", [] { return S::Texture3D::FromGraphicsFormat(4, 4, 4, 4, 0, 1); }, true, 1},
        {"volume, default format", [] { return S::Texture3D::FromDefaultFormat(4, 4, 4, 0, 0); }, true, 1},
        {"volume, texture format and mip count", [] { return sr::New<S::Texture3D>(4, 4, 4, kTexFormatRGBA32, 1); }, true, 1},
        {"array, unsampled graphics format", [] { return S::Texture2DArray::FromGraphicsFormat(8, 8, 2, 48, 0); }, false, 0},
        {"volume, unsampled graphics format", [] { return S::Texture3D::FromGraphicsFormat(4, 4, 4, 48, 0); }, false, 0},
    };
    for (const auto& c : cases)
    {
        LogEntryCapture log;
        S::Texture* texture = c.make();
        // Registered before the assertion, so that a texture made against expectation is still
        // destroyed in TearDown.
        m_Scripted.push_back(texture);
        ASSERT_EQ(S::Object::op_Implicit(texture), c.made) << c.what;
        if (c.made)
        {
            EXPECT_EQ(NativeOrNull<Texture>(texture)->GetMipmapCount(), c.mips) << c.what;
        }
    }
}

// Sampler setters reach the device texture of any texture kind, and only when a value changed.
TEST_F(TextureScriptTest, SamplerSettersApplyChangedValuesToTheDeviceTexture)
{
    RenderTexture* rt = Object::Produce<RenderTexture>();
    m_Targets.push_back(rt);
    rt->SetWidth(16);
    rt->SetHeight(16);
    rt->AwakeFromLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    ASSERT_TRUE(rt->Create());
    // The target was made on the engine side, so its script wrapper is fetched and viewed as the
    // base Texture, which has the sampler setters.
    auto* scripted = reinterpret_cast<S::Texture*>(ScriptingWrapperFor(rt));
    ASSERT_NE(scripted, nullptr);
    struct Step { std::function<void()> set; bool applied; };
    // The order matters: the second step repeats the first and so changes nothing. The lambdas
    // read the settings when they run, so the filter and aniso steps first write back the current
    // value and then a different one.
    const Step steps[] = {
        {[&] { scripted->set_wrapMode(1); }, true},
        {[&] { scripted->set_wrapMode(1); }, false},
        {[&] { scripted->set_filterMode(rt->GetSettings().m_FilterMode); }, false},
        {[&] { scripted->set_filterMode(0); }, true},
        {[&] { scripted->set_anisoLevel(rt->GetSettings().m_Aniso); }, false},
        {[&] { scripted->set_anisoLevel(rt->GetSettings().m_Aniso + 1); }, true},
    };
    for (size_t i = 0; i < std::size(steps); ++i)
    {
        device->ClearLog();
        steps[i].set();
        // Only the presence of a parameter line counts, not how many there are.
        EXPECT_EQ(!Lines("SetTextureParams").empty(), steps[i].applied) << "step " << i;
    }
    EXPECT_EQ(rt->GetSettings().m_WrapV, 1);
    EXPECT_EQ(rt->GetSettings().m_WrapW, 1);
}
}

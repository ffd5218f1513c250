// The render-texture script API: descriptor checks before any engine texture
// exists, settings frozen once the surfaces are made, and pooled temporaries.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "Bindings/Tests/ScriptRecordingDeviceTest.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Runtime/Scripting/BindingHelpers.h"
#include "Runtime/Scripting/Tests/ScriptingTestSupport.h"
#include "ScriptAPI/CoreModule/GraphicsFormatUtility.h"
#include "ScriptAPI/CoreModule/SystemInfo.h"
#include "ScriptAPI/CoreModule/Texture.h"
#include "ScriptAPI/CoreModule/Tests/RaisesScriptException.h"

namespace
{
namespace S = SedgeEngine;

// Script render textures are made on a recording device whose format table is overwritten, so the
// accepted formats do not depend on the machine. Tests act on the script object and compare it
// with the engine texture that Native finds behind it. Textures that a test constructs pass
// through Keep, and TearDown destroys those still alive while the buffer manager exists, then the
// manager, and last restores the saved capabilities. Temporaries belong to the manager's pool and
// go back through ReleaseTemporary.
class RenderTextureScriptTest : public ScriptRecordingDeviceTest
{
protected:
    void SetUp() override
    {
        ScriptRecordingDeviceTest::SetUp();
        CreateRenderBufferManager();
        // Has to be copied before the table is cleared below, because TearDown writes this copy
        // back.
        m_SavedCaps = GetGraphicsCaps();
        // RGBA8 in both colour spaces is sampled and rendered; nothing else is.
        std::fill(std::begin(GetGraphicsCaps().formatUsage), std::end(GetGraphicsCaps().formatUsage), 0u);
        // All other entries stay 0, which is what makes format 0 an unsupported one in the
        // constructor test.
        GetGraphicsCaps().formatUsage[4] = GetGraphicsCaps().formatUsage[8] = (1u << 0) | (1u << 4);
        GetGraphicsCaps().defaultFormats[0] = 8; // the default render-texture format
    }
    void TearDown() override
    {
        for (S::Object* o : m_Scripted)
            if (S::Object::op_Implicit(o))
                S::Object::DestroyImmediate(o);
        DestroyRenderBufferManager();
        GetGraphicsCaps() = m_SavedCaps;
        ScriptRecordingDeviceTest::TearDown();
    }
    // Returns its argument so that it can wrap a constructor call. If the constructor raises,
    // nothing is stored.
    S::RenderTexture* Keep(S::RenderTexture* rt)
    {
        m_Scripted.push_back(rt);
        return rt;
    }
    // Asked from the engine instead of fixed, since either RGBA8 format may be the answer; tests
    // that depend on the colour space check it with IsSRGB.
    static int32_t Format()
    {
        return S::RenderTexture::GetCompatibleFormat(S::RenderTexture::kDefaultFormat, 0);
    }
    static RenderTexture* Native(S::RenderTexture* rt) { return NativeOrNull<RenderTexture>(rt); }
    std::vector<S::Object*> m_Scripted;
    GraphicsCaps m_SavedCaps;
};

// Counts every engine render texture alive, including those a test did not make, so only a
// difference between two counts means something.
size_t RenderTextureCount()
{
    dynamic_array<Object*> all;
    Object::CollectObjectsOfType(RenderTexture::GetTypeStatic(), all);
    return all.size();
}

bool IsSRGB(int32_t format)
{
    return S::Experimental::Rendering::GraphicsFormatUtility::IsSRGBFormat(
        static_cast<S::Experimental::Rendering::GraphicsFormat>(format));
}

// Gives the parameter name of an ArgumentException, "(other)" for a different script exception and
// an empty string when nothing is raised, so one comparison covers both the kind and the name.
std::string ArgumentParameter(const std::function<void()>& body)
{
    try
    {
        body();
    }
    catch (const sr::ScriptException& e)
    {
        // ArgumentNullException derives from ArgumentException and would pass the second check, so
        // it is ruled out by itself.
        if (e.Is<System::ArgumentNullException>() || !e.Is<System::ArgumentException>())
            return "(other)";
        return sr::ToUtf8(e.As<System::ArgumentException>()->get_ParamName());
    }
    return "";
}

TEST_F(RenderTextureScriptTest, DescriptorConstructorStartsFromTheDefaults)
{
    const int32_t format = Format();
    const S::RenderTextureDescriptor d = S::RenderTextureDescriptor::Make(64, 32, format, 20);
    EXPECT_EQ(d._msaaSamples_k__BackingField, 1);
    EXPECT_EQ(d._volumeDepth_k__BackingField, 1);
    EXPECT_EQ(d._mipCount_k__BackingField, -1);
    EXPECT_EQ(d._dimension_k__BackingField, 2);
    EXPECT_EQ(d._shadowSamplingMode_k__BackingField, 2);
    // The two values differ by 4, the bit that is set for an sRGB format.
    EXPECT_EQ(d._flags, IsSRGB(format) ? 134 : 130);
    struct DepthCase { int32_t bits; int32_t index; int32_t read; };
    // The setter stores an index, not the bits: 0 or less gives 0, 1 to 16 gives 1, and more gives
    // 2. Reading turns the index back into 0, 16 or 24, so 20 asked for is 24 when read.
    for (const DepthCase& c : {DepthCase{0, 0, 0}, {-3, 0, 0}, {1, 1, 16}, {16, 1, 16}, {17, 2, 24}, {20, 2, 24}})
    {
        S::RenderTextureDescriptor x = d;
        x.set_depthBufferBits(c.bits);
        EXPECT_EQ(x._depthBufferBits, c.index) << c.bits;
        EXPECT_EQ(x.get_depthBufferBits(), c.read) << c.bits;
    }
    S::RenderTextureDescriptor bad = d;
    // Written straight to the field, since the setter yields only 0 to 2. Index 3 has no depth
    // entry, and validation raises an index error instead of naming a parameter.
    bad._depthBufferBits = 3;
    EXPECT_TRUE(Raises<System::IndexOutOfRangeException>([&] { S::RenderTexture::ValidateRenderTextureDesc(bad); }));
}

// Every refused descriptor leaves no engine texture behind.
TEST_F(RenderTextureScriptTest, RefusedDescriptorsMakeNoEngineTexture)
{
    const S::RenderTextureDescriptor good = S::RenderTextureDescriptor::Make(16, 16, Format(), 24);
    // Each case breaks one field of a valid descriptor and names the parameter that the exception
    // must report.
    struct Case { const char* name; std::function<void(S::RenderTextureDescriptor&)> change; const char* parameter; };
    const Case cases[] = {
        {"format", [](S::RenderTextureDescriptor& d) { d._graphicsFormat = 0; }, "desc.graphicsFormat"},
        {"width", [](S::RenderTextureDescriptor& d) { d._width_k__BackingField = 0; }, "desc.width"},
        {"height", [](S::RenderTextureDescriptor& d) { d._height_k__BackingField = -1; }, "desc.height"},
        {"volume", [](S::RenderTextureDescriptor& d) { d._volumeDepth_k__BackingField = 0; }, "desc.volumeDepth"},
        {"msaa 3", [](S::RenderTextureDescriptor& d) { d._msaaSamples_k__BackingField = 3; }, "desc.msaaSamples"},
        {"msaa 16", [](S::RenderTextureDescriptor& d) { d._msaaSamples_k__BackingField = 16; }, "desc.msaaSamples"},
        {"msaa 0", [](S::RenderTextureDescriptor& d) { d._msaaSamples_k__BackingField = 0; }, "desc.msaaSamples"},
        {"msaa -1", [](S::RenderTextureDescriptor& d) { d._msaaSamples_k__BackingField = -1; }, "desc.msaaSamples"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        S::RenderTextureDescriptor d = good;
        c.change(d);
        const size_t before = RenderTextureCount();
        // The constructor and the pool request must refuse the same descriptor with the same
        // parameter name, and the count shows that neither left a texture behind.
        EXPECT_EQ(ArgumentParameter([&] { Keep(sr::New<S::RenderTexture>(d)); }), c.parameter);
        EXPECT_EQ(ArgumentParameter([&] { S::RenderTexture::GetTemporary(d); }), c.parameter);
        EXPECT_EQ(RenderTextureCount(), before);
    }
    // These four are the accepted sample counts, and each reaches the engine unchanged.
    for (int32_t samples : {1, 2, 4, 8})
    {
        S::RenderTextureDescriptor d = good;
        d._msaaSamples_k__BackingField = samples;
        S::RenderTexture* rt = Keep(sr::New<S::RenderTexture>(d));
        EXPECT_EQ(Native(rt)->GetRenderTextureDesc().antiAliasing, samples);
    }
    // The cast picks the copy constructor.
    EXPECT_TRUE(RaisesArgumentNull([] { sr::New<S::RenderTexture>(static_cast<S::RenderTexture*>(nullptr)); }, "textureToCopy"));
}

TEST_F(RenderTextureScriptTest, CopyAndDescriptorRoundTrip)
{
    S::RenderTextureDescriptor d = S::RenderTextureDescriptor::Make(40, 20, Format(), 16);
    S::RenderTexture* rt = Keep(sr::New<S::RenderTexture>(d));
    const S::RenderTextureDescriptor back = rt->get_descriptor();
    EXPECT_EQ(back._width_k__BackingField, 40);
    EXPECT_EQ(back._height_k__BackingField, 20);
    // Depth 16 was stored as index 1 and has to come back from the engine as the same index.
    EXPECT_EQ(back._depthBufferBits, 1);
    EXPECT_NE(back._flags & S::RenderTextureDescriptor::kCreatedFromScriptFlag, 0);

    S::RenderTexture* copy = Keep(sr::New<S::RenderTexture>(rt));
    EXPECT_EQ(copy->get_width(), 40);
    EXPECT_EQ(copy->get_height(), 20);
    EXPECT_EQ(copy->get_descriptor()._depthBufferBits, 1);
    S::Object::DestroyImmediate(rt);
    // The pointer is not null, but its engine texture is gone, and the copy constructor treats
    // that like a null argument.
    EXPECT_TRUE(RaisesArgumentNull([&] { sr::New<S::RenderTexture>(rt); }, "textureToCopy"));
}

TEST_F(RenderTextureScriptTest, SizeConstructorsAndTheMipCountForm)
{
    const int32_t format = Format();
    struct Case { int32_t depth; uint32_t index; };
    // The depth argument is in bits, while the engine description holds the index: 20 is rounded
    // up to the 24-bit entry, 2.
    for (const Case& c : {Case{20, 2}, {16, 1}, {0, 0}})
    {
        S::RenderTexture* rt = Keep(sr::New<S::RenderTexture>(32, 16, c.depth, format, 3));
        EXPECT_EQ(Native(rt)->GetRenderTextureDesc().depthFormat, c.index) << c.depth;
        EXPECT_EQ(rt->get_width(), 32);
        EXPECT_EQ(rt->get_graphicsFormat(), format);
    }
    S::RenderTexture* plain = Keep(S::RenderTexture::FromRenderTextureFormat(8, 8, 24));
    EXPECT_EQ(plain->get_width(), 8);
    EXPECT_EQ(Native(plain)->GetRenderTextureDesc().depthFormat, 2u);
    S::RenderTexture* mips = Keep(S::RenderTexture::FromRenderTextureFormatWithMips(8, 8, 16, S::RenderTexture::kDefaultFormat, 2));
    EXPECT_EQ(Native(mips)->GetRenderTextureDesc().mipCount, 2);
    EXPECT_EQ(Native(mips)->GetRenderTextureDesc().depthFormat, 1u);
    // FromDefaultFormat looks its format up in this table, so the 8 written here is the format
    // expected below.
    GetGraphicsCaps().defaultFormats[0] = 8;
    S::RenderTexture* byDefault = Keep(S::RenderTexture::FromDefaultFormat(8, 4, 0, 0));
    EXPECT_EQ(byDefault->get_graphicsFormat(), 8);

    // An unsupported format only logs; the object has no engine texture.
    LogEntryCapture log;
    S::RenderTexture* refused = Keep(sr::New<S::RenderTexture>(8, 8, 0, 0));
    // The script object exists but converts to false, as a destroyed one does, so TearDown skips
    // it and reading its width raises.
    EXPECT_FALSE(S::Object::op_Implicit(refused));
    EXPECT_EQ(log.entries.size(), 1u);
    EXPECT_TRUE(Raises<System::NullReferenceException>([&] { refused->get_width(); }));
}

TEST_F(RenderTextureScriptTest, SettersAreRefusedOnceTheSurfacesExist)
{
    S::RenderTexture* rt = Keep(S::RenderTexture::FromRenderTextureFormat(16, 16, 0));
    // No surfaces exist yet, so width and depth can still change.
    rt->set_width(32);
    EXPECT_EQ(rt->get_width(), 32);
    rt->set_depth(24);
    EXPECT_EQ(Native(rt)->GetRenderTextureDesc().depthFormat, 2u);
    const int32_t format = rt->get_graphicsFormat();

    const S::RenderBuffer color = rt->get_colorBuffer(); // makes the surfaces
    EXPECT_EQ(color.m_RenderTextureInstanceID, Native(rt)->GetInstanceID());
    EXPECT_NE(color.m_BufferPtr, nullptr);

    LogEntryCapture log;
    rt->set_width(64);
    rt->set_height(64);
    rt->set_depth(16);
    rt->SetRenderTextureDescriptor(S::RenderTextureDescriptor::Make(8, 8, format, 0));
    // Each refused setter logs its own message and returns without raising.
    EXPECT_TRUE(log.Has("Setting width of already created render texture is not supported!"));
    EXPECT_TRUE(log.Has("Setting height of already created render texture is not supported!"));
    EXPECT_TRUE(log.Has("Setting depth format of already created render texture is not supported!"));
    EXPECT_TRUE(log.Has("Setting render texture desc of already created render texture is not supported!"));
    // The width is the 32 set before the surfaces were made and the height is the 16 from
    // construction, so neither the 64s nor the 8 by 8 descriptor left a trace.
    EXPECT_EQ(rt->get_width(), 32);
    EXPECT_EQ(rt->get_height(), 16);
    EXPECT_EQ(rt->get_graphicsFormat(), format);
    rt->set_graphicsFormat(-1);
    EXPECT_TRUE(log.Has("Invalid format used to a RenderTexture object"));
}

TEST_F(RenderTextureScriptTest, TemporariesAskTheDefaultsAndGoBackToThePool)
{
    // Not passed to Keep, because the pool owns it.
    S::RenderTexture* rt = S::RenderTexture::GetTemporary(64, 32);
    ASSERT_TRUE(S::Object::op_Implicit(rt));
    // A reference into the engine texture, read only until the release below.
    const RenderTextureDesc& d = Native(rt)->GetRenderTextureDesc();
    EXPECT_EQ(d.width, 64);
    EXPECT_EQ(d.height, 32);
    EXPECT_EQ(d.depthFormat, 0u);
    EXPECT_EQ(int32_t(d.colorFormat), Format());
    EXPECT_EQ(d.antiAliasing, 1);
    const uint32_t sRGB = IsSRGB(Format()) ? uint32_t(RenderTextureFlags::SRGBReadWrite) : 0u;
    // The mask keeps the low eight bits and DynamicScale. Since DynamicScale is not among the
    // expected bits, it must be off, and other high bits are ignored.
    EXPECT_EQ(d.flags & (0xFF | RenderTextureFlags::DynamicScale), 130u | RenderTextureFlags::CreatedFromScript | sRGB);
    EXPECT_EQ(GetRenderBufferManager()->GetTextures().GetInUseCount(), 1);
    S::RenderTexture::ReleaseTemporary(rt);
    EXPECT_EQ(GetRenderBufferManager()->GetTextures().GetInUseCount(), 0);

    LogEntryCapture log;
    // Constructed directly, so the pool does not know it. Releasing it as a temporary only logs,
    // and Keep still takes care of its destruction.
    S::RenderTexture* own = Keep(S::RenderTexture::FromRenderTextureFormat(8, 8, 0));
    S::RenderTexture::ReleaseTemporary(own);
    EXPECT_TRUE(log.Has("Attempting to release a non-temporary RenderTexture as a temporary texture."));
}
}

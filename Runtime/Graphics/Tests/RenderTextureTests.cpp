// Render textures on the recording device: descriptor setters before and after
// creation, the creation rules (sizes, samples, resolved surfaces, depth-only),
// activation, the GPU operations and the temporary pool.
#include <gtest/gtest.h>

#include <string>

#include "Runtime/GfxDevice/RenderTextureMap.h"
#include "Runtime/GfxDevice/recording/GfxDeviceRecording.h"
#include "Runtime/BaseClasses/Tests/GameObjectTestSupport.h"
#include "Runtime/Graphics/GraphicsHelper.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Tests/TextureTestSupport.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"

namespace
{
// Fixture for the render texture tests. It puts default capabilities and a fresh render texture
// map on top of the recording device, and gives each test a pool of its own. Tests change the
// shared capabilities freely, because TearDown puts them back.
struct RenderTextureTest : texturetest::TextureDeviceTest
{
    void SetUp() override
    {
        TextureDeviceTest::SetUp();
        FillRecordingDeviceCaps(GetGraphicsCaps());
        // Every format renders with 2, 4 and 8 samples too.
        for (uint32_t& usage : GetGraphicsCaps().formatUsage)
            usage |= (1u << 11) | (1u << 12) | (1u << 13);
        GetRenderTextureCaps() = RenderTextureCaps();
        RenderTextureMap::Create();
    }
    // Goes from the textures down to what they rely on: pooled textures first, then those the test
    // made, then the map, then the device. Releasing a texture takes its surfaces out of the map,
    // so the map has to outlive the releases.
    void TearDown() override
    {
        pool.CleanupAll();
        // Works from ids rather than pointers, so a texture the test already destroyed is skipped.
        // The cast takes for granted that whatever is listed in created is a RenderTexture.
        for (int32_t id : created)
            if (Object* o = Object::IDToPointer(id))
                static_cast<RenderTexture*>(o)->Release();
        RenderTextureMap::Destroy();
        TextureDeviceTest::TearDown();
        // Tests lower maxRenderTextureSize, clear formatUsage bits and turn memoryless on. These
        // capabilities outlive the fixture, so without the reset they would leak into the next
        // test.
        GetGraphicsCaps().Reset();
        GetRenderTextureCaps() = RenderTextureCaps();
    }
    // Returns a texture that is set up but has no surfaces yet. The test calls Create, or lets
    // SetActive do it, which leaves room to change the descriptor first. Depth format, samples and
    // the rest keep their defaults.
    RenderTexture* MakeRT(int32_t width = 64, int32_t height = 64)
    {
        RenderTexture* rt = Make<RenderTexture>();
        rt->SetWidth(width);
        rt->SetHeight(height);
        rt->AwakeFromLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
        return rt;
    }
    // Separate from the pool of GetRenderBufferManager, so the free and created counts start from
    // zero in each test.
    RenderBufferManager::Textures pool;
};

// The descriptor is held by reference, so the later checks read the live state of the texture
// after each setter.
TEST_F(RenderTextureTest, DefaultsAndSetterRefusals)
{
    RenderTexture* rt = Make<RenderTexture>();
    const RenderTextureDesc& d = rt->GetRenderTextureDesc();
    EXPECT_EQ(256, d.width);
    EXPECT_EQ(256, d.height);
    EXPECT_EQ(1, d.antiAliasing);
    EXPECT_EQ(8u, d.colorFormat);
    EXPECT_EQ(2u, d.depthFormat);
    EXPECT_EQ(2u, d.dimension);
    EXPECT_EQ(-1, d.mipCount);
    EXPECT_EQ(0x82u, d.flags);

    // A mip count of 0 does not get stored; the descriptor still reads -1.
    rt->SetMipCount(0);
    EXPECT_EQ(-1, d.mipCount);
    struct Case
    {
        void (*apply)(RenderTexture&);
        const char* message;
    };
    // Values outside what the setters take: 0 samples, dimensions 1 and 7, depth format 3 and
    // colour format 151.
    const Case cases[] = {
        {[](RenderTexture& t) { t.SetAntiAliasing(0); }, "Invalid antiAliasing value (must be at least 1)"},
        {[](RenderTexture& t) { t.SetDimension(1); }, "Setting unsupported RenderTexture dimension 1"},
        {[](RenderTexture& t) { t.SetDimension(7); }, "Setting unsupported RenderTexture dimension 7"},
        {[](RenderTexture& t) { t.SetDepthFormat(3); }, "Invalid DepthBufferFormat!"},
        {[](RenderTexture& t) { t.SetColorFormat(151); }, "Invalid format used to a RenderTexture object"},
    };
    for (const Case& c : cases)
    {
        console.Clear();
        // A copy by value, because d follows the texture. Comparing the whole struct also catches
        // a refused setter that changes some other field.
        const RenderTextureDesc before = d;
        c.apply(*rt);
        EXPECT_TRUE(console.Contains(c.message)) << c.message;
        EXPECT_EQ(0, std::memcmp(&before, &d, sizeof(before))) << c.message;
    }
    // Binding multisampled is refused for a cube even before creation; turning it off is fine.
    rt->SetDimension(4);
    console.Clear();
    rt->SetBindTextureMS(true);
    EXPECT_TRUE(console.Contains("Invalid operation for this texture type"));
    // The refusal above is still in the console and would make the next check fail.
    console.Clear();
    rt->SetBindTextureMS(false);
    EXPECT_FALSE(console.Contains("Invalid operation"));
}

// Fields are judged one by one: 32 x 16 is taken over, while the four refused values leave the
// defaults of a new texture in place instead of rejecting the whole descriptor.
TEST_F(RenderTextureTest, DescriptorWithRefusedValuesKeepsTheValidOnes)
{
    RenderTexture* rt = Make<RenderTexture>();
    RenderTextureDesc desc;
    desc.width = 32;
    desc.height = 16;
    desc.colorFormat = 999;   // refused
    desc.depthFormat = 7;     // refused
    desc.antiAliasing = -2;   // refused
    desc.dimension = 42;      // refused
    rt->SetRenderTextureDesc(desc);
    const RenderTextureDesc& d = rt->GetRenderTextureDesc();
    EXPECT_EQ(32, d.width);
    EXPECT_EQ(16, d.height);
    EXPECT_EQ(8u, d.colorFormat);
    EXPECT_EQ(2u, d.depthFormat);
    EXPECT_EQ(1, d.antiAliasing);
    EXPECT_EQ(2u, d.dimension);
}

// Once surfaces exist, setters differ on an unchanged value: the width setter complains even about
// 64 on a 64 wide texture, while the depth format setter says nothing.
TEST_F(RenderTextureTest, SettersAfterCreation)
{
    RenderTexture* rt = MakeRT();
    ASSERT_TRUE(rt->Create());
    console.Clear();
    rt->SetWidth(64);  // same value still refused
    EXPECT_TRUE(console.Contains("Setting width of already created render texture is not supported!"));
    console.Clear();
    rt->SetDepthFormat(2);  // same value: silent
    EXPECT_FALSE(console.Contains("depth format"));
    rt->SetRenderTextureDesc(RenderTextureDesc());
    EXPECT_TRUE(console.Contains("Setting render texture desc of already created render texture is not supported!"));
    EXPECT_EQ(64, rt->GetRenderTextureDesc().width);
}

// Both functions change the descriptor passed in. SanitizeDesc pulls values into range without
// failing; ValidateDescForCreate may adjust the descriptor too, but can also refuse it.
TEST_F(RenderTextureTest, SanitizeAndValidate)
{
    RenderTextureDesc d;
    d.width = 0;
    d.volumeDepth = -3;
    // Sample counts are capped at 32, and sizes below 1 are raised to 1.
    d.antiAliasing = 64;
    RenderTexture::SanitizeDesc(d);
    EXPECT_EQ(1, d.width);
    EXPECT_EQ(1, d.volumeDepth);
    EXPECT_EQ(32, d.antiAliasing);
    // Cube faces are square, so the height follows the width: 128 x 64 becomes 128 x 128.
    RenderTextureDesc cube;
    cube.dimension = 4;
    cube.width = 128;
    cube.height = 64;
    RenderTexture::SanitizeDesc(cube);
    EXPECT_EQ(128, cube.height);

    GetGraphicsCaps().maxRenderTextureSize = 2048;
    // With a limit of 2048, 4096 x 2048 is halved on both sides to 2048 x 1024, which keeps the
    // aspect ratio, and passes.
    RenderTextureDesc big;
    big.width = 4096;
    big.height = 2048;
    EXPECT_TRUE(RenderTexture::ValidateDescForCreate(big, nullptr));
    EXPECT_EQ(2048, big.width);
    EXPECT_EQ(1024, big.height);
    // Being over the limit does not always lead to shrinking: 3000 x 1000 is refused.
    big.width = 3000;
    big.height = 1000;
    EXPECT_FALSE(RenderTexture::ValidateDescForCreate(big, nullptr));
    EXPECT_TRUE(console.Contains("RenderTexture.Create failed: requested size is too large."));
    // A limit of 2 is itself rejected, even though 8 x 8 could be halved down to it.
    GetGraphicsCaps().maxRenderTextureSize = 2;
    big.width = big.height = 8;
    EXPECT_FALSE(RenderTexture::ValidateDescForCreate(big, nullptr));
    EXPECT_TRUE(console.Contains("maxRenderTextureSize(2) is too small"));

    // Depth-only without a depth buffer gets 16 bits in 2D and is refused in 3D.
    GetGraphicsCaps().maxRenderTextureSize = 2048;
    RenderTextureDesc depthOnly;
    depthOnly.colorFormat = kRTFormatDepth;
    depthOnly.depthFormat = 0;
    EXPECT_TRUE(RenderTexture::ValidateDescForCreate(depthOnly, nullptr));
    EXPECT_EQ(1u, depthOnly.depthFormat);
    EXPECT_TRUE(console.Contains("Changing to a 16 bit depth buffer."));
    // The call above wrote depth format 1 back, so this descriptor reaches the 3D check with a 16
    // bit depth buffer already set.
    depthOnly.dimension = 3;
    EXPECT_FALSE(RenderTexture::ValidateDescForCreate(depthOnly, nullptr));
    EXPECT_TRUE(console.Contains("3D textures with depth are not supported."));
}

TEST_F(RenderTextureTest, CreatesSurfacesAndReportsMemory)
{
    RenderTexture* rt = MakeRT(256, 256);
    rt->SetMipMap(true);
    device->ClearLog();
    ASSERT_TRUE(rt->Create());
    EXPECT_EQ(1u, Lines("CreateColorSurface").size());
    EXPECT_EQ(1u, Lines("CreateDepthSurface").size());
    EXPECT_EQ(rt, RenderTextureMap::Find(rt->GetColorSurface()));
    EXPECT_EQ(rt, RenderTextureMap::Find(rt->GetDepthSurface()));
    // 256 halves eight times to reach 1, which makes nine levels with the top one.
    EXPECT_EQ(9, rt->GetMipmapCount());
    // The figure fits 256 * 256 * 4 = 262144 bytes of colour, a third more for the mips rounded
    // down (87381), and 262144 bytes of depth: 611669 in total.
    EXPECT_EQ(611669u, rt->GetRuntimeMemorySize());
    // Kept from before the release, so the lookup afterwards can show that the map no longer knows
    // the surface.
    RenderSurfaceBase* color = rt->GetColorSurface();
    rt->Release();
    EXPECT_FALSE(rt->IsCreated());
    EXPECT_EQ(nullptr, RenderTextureMap::Find(color));
    EXPECT_EQ(0u, rt->GetRuntimeMemorySize());
}

// A failed surface must leave nothing half made: the texture reports not created and has no
// resolved surface.
TEST_F(RenderTextureTest, FailedSurfaceLeavesTextureNotCreated)
{
    RenderTexture* rt = MakeRT();
    device->SetFailures(GfxDeviceRecording::kFailSurfaceCreation);
    EXPECT_FALSE(rt->Create());
    // Switched off straight after the attempt, so the injected failure covers this one Create and
    // nothing later.
    device->SetFailures(GfxDeviceRecording::kFailNone);
    EXPECT_TRUE(console.Contains("RenderTexture.Create failed"));
    EXPECT_FALSE(rt->IsCreated());
    EXPECT_EQ(nullptr, rt->GetResolvedColorSurface());
}

TEST_F(RenderTextureTest, SampleCountsAndResolvedSurfaces)
{
    struct Case
    {
        int32_t requested;
        uint32_t depthFormat;
        uint32_t flags;
        int32_t samples;
        bool resolved;
    };
    // RGBA8 does not render with 8 samples.
    GetGraphicsCaps().formatUsage[8] &= ~(1u << 13);
    // Usage bits 11, 12 and 13 stand for 2, 4 and 8 samples. In the first row, 8 samples find bit
    // 13 cleared for format 8, the default colour format, and fall back to 4, whose bit is still
    // set.
    const Case cases[] = {
        {8, 2, 0, 4, true},                           // negotiated down with a depth buffer
        {8, 0, 0, 8, true},                           // no depth buffer: used unchecked
        {4, 2, RenderTextureFlags::NoResolvedColorSurface, 4, false},  // no resolved surface asked
        {4, 2, RenderTextureFlags::BindMS, 4, false},                  // bound multisampled: no resolve
        {1, 2, 0, 1, false},
    };
    for (const Case& c : cases)
    {
        RenderTexture* rt = MakeRT();
        rt->SetAntiAliasing(c.requested);
        rt->SetDepthFormat(c.depthFormat);
        rt->SetTextureFlag(c.flags, true);
        if (c.flags & RenderTextureFlags::BindMS)
            rt->SetBindTextureMS(true);
        ASSERT_TRUE(rt->Create());
        EXPECT_EQ(c.samples, rt->GetColorSurface()->samples) << c.requested << " " << c.flags;
        EXPECT_EQ(c.resolved, rt->GetResolvedColorSurface() != nullptr) << c.requested << " " << c.flags;
        if (c.resolved)
        {
            // Shaders cannot read the multisampled surface as a plain texture, so the texture ID
            // has to be that of the resolved one.
            EXPECT_EQ(rt->GetTextureID(), rt->GetResolvedColorSurface()->textureID);
        }
        rt->Release();
    }
}

TEST_F(RenderTextureTest, ActivationResolvesAndReleaseWarns)
{
    RenderTexture* msaa = MakeRT();
    msaa->SetAntiAliasing(4);
    // There is no Create call before this: activating a texture creates its surfaces on demand.
    RenderTexture::SetActive(msaa);
    ASSERT_TRUE(msaa->IsCreated());
    EXPECT_EQ(msaa, RenderTexture::GetActive());
    EXPECT_EQ(64, device->GetViewport().width);
    device->ClearLog();
    // Unbinding the multisampled target resolves it.
    RenderTexture* plain = MakeRT(32, 32);
    // Asks for mip level 3. On a texture with mips the viewport would shrink to 32 >> 3 = 4, so
    // the 32 expected below shows that the level was ignored.
    RenderTexture::SetActive(plain, 3);
    EXPECT_EQ(1u, Lines("ResolveColorSurface").size());
    EXPECT_EQ(32, device->GetViewport().width);  // no mips: level 0
    // Releasing the active texture warns and binds the back buffer.
    console.Clear();
    plain->Release();
    EXPECT_TRUE(console.Contains("Releasing render texture that is set to be RenderTexture.active!"));
    EXPECT_EQ(nullptr, RenderTexture::GetActive());
}

// GenerateMips is tried in three states: not created, created with automatic mips, and created
// with automatic mips off. Only the last reaches the device.
TEST_F(RenderTextureTest, MipGenerationGrabAndClear)
{
    RenderTexture* rt = MakeRT();
    EXPECT_FALSE(rt->GenerateMips());
    EXPECT_TRUE(console.Contains("render texture is not rendered into yet"));
    rt->SetMipMap(true);
    ASSERT_TRUE(rt->Create());
    console.Clear();
    EXPECT_FALSE(rt->GenerateMips());
    EXPECT_TRUE(console.Contains("mipmaps for this render texture are generated automatically"));
    rt->Release();
    rt->SetAutoGenerateMips(false);
    ASSERT_TRUE(rt->Create());
    device->ClearLog();
    EXPECT_TRUE(rt->GenerateMips());
    EXPECT_EQ(1u, Lines("GenerateMips").size());

    // The rectangle is changed in place: x rises from -10 to 0, y stays 5, and both sizes drop
    // from 100 to 64. The height does not have the offset of 5 taken off.
    int32_t x = -10, y = 5, w = 100, h = 100;
    rt->ClampGrabRect(x, y, w, h);
    EXPECT_EQ(0, x);
    EXPECT_EQ(5, y);
    EXPECT_EQ(64, w);
    EXPECT_EQ(64, h);

    // Clearing a texture that is not bound binds it, clears and binds back.
    device->ClearLog();
    rt->ClearContents();
    EXPECT_EQ(1u, Lines("Clear").size());
    EXPECT_EQ(2u, Lines("SetRenderTargets").size());
    EXPECT_NE(rt, RenderTexture::GetActive());
}

// The values differ from the defaults, such as width 48 against 256, 2 samples against 1 and
// dimension 5 against 2. A field lost in storage would therefore show up as its default in the
// second texture.
TEST_F(RenderTextureTest, StoredFormRoundTrips)
{
    RenderTexture* rt = Make<RenderTexture>();
    rt->SetWidth(48);
    rt->SetHeight(24);
    rt->SetAntiAliasing(2);
    rt->SetDimension(5);
    rt->SetVolumeDepth(3);
    rt->SetMipMap(true);
    rt->GetSettings().m_WrapU = kTexWrapClamp;
    const dynamic_array<uint8_t> bytes = texturetest::WriteStored(*rt);
    RenderTexture* back = Make<RenderTexture>();
    texturetest::ReadStored(*back, bytes.data(), bytes.size());
    const RenderTextureDesc& d = back->GetRenderTextureDesc();
    EXPECT_EQ(48, d.width);
    EXPECT_EQ(24, d.height);
    EXPECT_EQ(2, d.antiAliasing);
    EXPECT_EQ(5u, d.dimension);
    EXPECT_EQ(3, d.volumeDepth);
    EXPECT_TRUE(d.flags & RenderTextureFlags::MipMap);
    EXPECT_EQ(kTexWrapClamp, back->GetSettings().m_WrapU);
}

// Argument order is width, height, depth format, colour format, flags and samples. A free texture
// comes back only for a matching descriptor, so changing depth format 0 to 2 further down creates
// a third one.
TEST_F(RenderTextureTest, PoolReusesNewestAndCollectsOld)
{
    RenderTexture* a = pool.GetTempBufferBySize(64, 32, 0, 8, 0, 1);
    ASSERT_NE(nullptr, a);
    EXPECT_TRUE(a->IsCreated());
    EXPECT_STREQ("TempBuffer 1 64x32", a->GetName());
    RenderTexture* b = pool.GetTempBufferBySize(64, 32, 0, 8, 0, 1);
    ASSERT_NE(a, b);
    pool.ReleaseTempBuffer(a);
    pool.ReleaseTempBuffer(b);
    pool.ReleaseTempBuffer(b);  // already the newest: stays
    EXPECT_EQ(2, pool.GetFreeCount());
    EXPECT_EQ(b, pool.GetTempBufferBySize(64, 32, 0, 8, 0, 1));  // newest first
    EXPECT_EQ(2, pool.GetCreatedCount());
    // Another descriptor creates a new texture.
    RenderTexture* c = pool.GetTempBufferBySize(64, 32, 2, 8, 0, 1);
    EXPECT_EQ(3, pool.GetCreatedCount());
    pool.ReleaseTempBuffer(c);
    pool.ReleaseTempBuffer(b);
    // The id is taken while the texture still exists. After collection the pointer would dangle,
    // but an id can still be looked up.
    const int32_t aID = a->GetInstanceID();
    // Nothing is collected between the releases, so the three free textures age together. After 15
    // calls with a limit of 15 they are all kept; the 16th call takes them past it and destroys
    // them.
    for (int i = 0; i < 15; ++i)
        pool.GarbageCollect(15);
    EXPECT_EQ(3, pool.GetFreeCount());
    pool.GarbageCollect(15);
    EXPECT_EQ(0, pool.GetFreeCount());
    EXPECT_EQ(nullptr, Object::IDToPointer(aID));

    // Refusals: a cube that is not a square power of two, no samples, no camera for relative sizes.
    EXPECT_EQ(nullptr, pool.GetTempBufferBySize(48, 48, 0, 8, RenderBufferManager::kCreateCube, 1));
    EXPECT_EQ(nullptr, pool.GetTempBufferBySize(64, 64, 0, 8, 0, 0));
    EXPECT_EQ(nullptr, pool.GetTempBufferBySize(-2, -2, 0, 8, 0, 1));

    RenderTexture* own = MakeRT();
    console.Clear();
    pool.ReleaseTempBuffer(own);
    EXPECT_TRUE(console.Contains("Attempting to release a non-temporary RenderTexture as a temporary texture."));
    // Releasing null must simply return.
    pool.ReleaseTempBuffer(nullptr);
}

// Sizes of zero or below are relative to the camera: -2 means half the width, 640 / 2 = 320, and 0
// means the full height of 480. The results are written back into the descriptor passed in.
TEST_F(RenderTextureTest, PoolSizesFromTheCameraAndPoolsBuffers)
{
    SetRenderBufferCameraSizeFunc([](int32_t& w, int32_t& h) {
        w = 640;
        h = 480;
        return true;
    });
    RenderTextureDesc desc;
    desc.width = -2;
    desc.height = 0;
    RenderTexture* rt = pool.GetTempBuffer(desc);
    // Removed before the first assertion, since a failing ASSERT leaves the test at once and would
    // keep the callback installed for later tests.
    SetRenderBufferCameraSizeFunc(nullptr);
    ASSERT_NE(nullptr, rt);
    EXPECT_EQ(320, desc.width);
    EXPECT_EQ(480, desc.height);

    RenderBufferManager::Buffers buffers;
    GfxBuffer* first = buffers.GetTempBuffer(256, 1, 4);
    ASSERT_NE(nullptr, first);
    buffers.Release(first);
    EXPECT_EQ(first, buffers.GetTempBuffer(256, 1, 4));
    GfxBuffer* other = buffers.GetTempBuffer(512, 1, 4);
    EXPECT_NE(first, other);
    buffers.Release(first);
    buffers.Release(other);
    // With a limit of 0 the first collection already frees what has been given back, without the
    // waiting seen in the texture pool.
    buffers.GarbageCollect(0);
    EXPECT_EQ(0, buffers.GetFreeCount());
}
} // namespace

// Covers three things in turn: option getters following their setters, a texture bound to a
// property sheet by name, and the activation of a memoryless target.
TEST_F(RenderTextureTest, OptionQueriesPropertyBindingAndMemorylessActivation)
{
    RenderTexture* rt = MakeRT(32, 16);
    EXPECT_FALSE(rt->GetBindMS());
    EXPECT_FALSE(rt->GetEnableRandomWrite());
    rt->SetTextureFlag(RenderTextureFlags::EnableRandomWrite, true);
    rt->SetAntiAliasing(2);
    rt->SetBindTextureMS(true);
    EXPECT_TRUE(rt->GetBindMS());
    EXPECT_TRUE(rt->GetEnableRandomWrite());
    // The options are undone before Create, so the binding below is checked on an ordinary
    // single-sampled 2D texture.
    rt->SetBindTextureMS(false);
    rt->SetAntiAliasing(1);
    rt->SetTextureFlag(RenderTextureFlags::EnableRandomWrite, false);
    ASSERT_TRUE(rt->Create());

    ShaderPropertySheet sheet(kMemTempAlloc);
    const FastPropertyName name("_RTBound");
    rt->BindToPropertySheet(name.index, sheet);
    const int index = sheet.FindPropertyIndex(name, kShaderPropTexture);
    // Stops here if the property is missing, because the index is used for a read next.
    ASSERT_GE(index, 0);
    const ShaderTextureValue value = sheet.GetTextureValue(index);
    EXPECT_EQ(value.binding.textureID, rt->GetTextureID());
    EXPECT_EQ(value.binding.dimension, int32_t(kTexDim2D));

    // A memoryless colour surface asked to load and store: the binding replaces
    // the actions, warning once.
    GetRenderTextureCaps().memoryless = true;
    RenderTexture* tile = MakeRT(32, 32);
    // A copy is edited and set again before Create, since a created texture refuses a new
    // descriptor.
    RenderTextureDesc desc = tile->GetRenderTextureDesc();
    desc.memoryless = kRTMemorylessColor;
    tile->SetRenderTextureDesc(desc);
    ASSERT_TRUE(tile->Create());
    RenderSurfaceBase* color = tile->GetColorSurface();
    ASSERT_NE(color, nullptr);
    ASSERT_TRUE(GraphicsHelper::IsMemorylessSurface(color));
    // These warnings are logged once, so an earlier occurrence in the same process would otherwise
    // silence them here.
    ClearLogMessagesOnce();
    color->loadAction = color->storeAction = 0;
    gameobject_test::LogCapture log;
    device->ClearLog();
    RenderTexture::SetActive(tile);
    EXPECT_TRUE(log.Contains("Ignoring color surface load action as it is memoryless"));
    EXPECT_TRUE(log.Contains("Ignoring color surface store action as it is memoryless"));
    const std::vector<std::string> bind = Lines("SetRenderTargets");
    ASSERT_EQ(bind.size(), 1u);
    // Unbound before TearDown, where releasing a texture that is still active would log a warning.
    RenderTexture::SetActive(nullptr);
}

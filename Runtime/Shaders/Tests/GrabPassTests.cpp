/*
 * Runs grab passes against a test texture device and checks them by counting the device calls it
 * logs and reading the texture IDs left in property sheets. Grabs are reached in three ways:
 * directly through GrabPassNow, through a GrabPasses set that is prepared first and applied later,
 * and through ApplyPass, which is tested with and without such a set. The paths share the current
 * grab camera and the render buffer manager, so the fixture installs both before a test and
 * removes them afterwards. Log counts add up over a whole test, so each expected number includes
 * the grabs made before it.
 */
#include <gtest/gtest.h>

#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/Tests/TextureTestSupport.h"
#include "Runtime/Shaders/ShaderImpl/GrabPasses.h"
#include "Runtime/Shaders/ShaderImpl/ShaderImpl.h"
#include "Runtime/Shaders/ShaderImpl/ShaderPassApply.h"
#include "Runtime/Shaders/ShaderPassContext.h"

namespace
{
struct GrabPassTest : texturetest::TextureDeviceTest
{
    GrabCamera camera;
    void SetUp() override
    {
        // The device comes first, and TearDown undoes the steps in the opposite order.
        TextureDeviceTest::SetUp();
        CreateRenderBufferManager();
        // The fractional width shows how the size is derived: 64.4 must become 64, where rounding
        // up would give 65.
        camera.pixelRect = Rectf(0.0f, 0.0f, 64.4f, 32.0f);
        SetCurrentGrabCamera(&camera);
    }
    void TearDown() override
    {
        // Grab textures come from the manager's pool, so they go back before the manager is
        // destroyed.
        ReleaseGrabTextures();
        // The current camera is a pointer into this fixture and must not outlive it.
        SetCurrentGrabCamera(nullptr);
        DestroyRenderBufferManager();
        TextureDeviceTest::TearDown();
    }
    // Gives 0 when the sheet has no texture property of that name, so a non-zero result proves
    // that the property exists and is bound.
    static uint32_t TextureIn(const ShaderPropertySheet& sheet, const char* name)
    {
        const int index = sheet.FindPropertyIndex(FastPropertyName(name), kShaderPropTexture);
        return index < 0 ? 0 : sheet.GetTextureValue(index).binding.textureID;
    }
    int32_t InUse() const { return GetRenderBufferManager()->GetTextures().GetInUseCount(); }
};
}

TEST_F(GrabPassTest, OnDemandGrabsPublishPooledTextures)
{
    ShaderPassContext context(kMemTempAlloc);
    // An index of -1 selects the default grab, which is published as _GrabTexture.
    GrabPassNow(-1, context);
    const uint32_t first = TextureIn(context.properties, "_GrabTexture");
    EXPECT_NE(0u, first);
    EXPECT_EQ(1u, Lines("GrabIntoRenderTexture").size());
    // The default name grabs again, into a fresh texture (the old one goes back).
    GrabPassNow(-1, context);
    EXPECT_EQ(2u, Lines("GrabIntoRenderTexture").size());
    // Two grabs but one texture in use: without the return of the first, this would be 2.
    EXPECT_EQ(1, InUse());

    // A named grab is taken once until the textures are released.
    const int32_t named = FastPropertyName::PropertyToID("_BackgroundTexture");
    GrabPassNow(named, context);
    GrabPassNow(named, context);
    EXPECT_EQ(3u, Lines("GrabIntoRenderTexture").size());
    EXPECT_NE(0u, TextureIn(context.properties, "_BackgroundTexture"));
    // One default texture plus one named texture.
    EXPECT_EQ(2, InUse());
    int32_t rect[4];
    const RenderTextureDesc desc = GetGrabTextureDesc(camera, rect);
    EXPECT_EQ(64, desc.width); // the camera's rectangle, rounded
    EXPECT_EQ(0u, desc.depthFormat);
    ReleaseGrabTextures();
    EXPECT_EQ(0, InUse());

    // Without a camera nothing is grabbed.
    SetCurrentGrabCamera(nullptr);
    // The named texture was released above, so only the missing camera can keep the count at 3.
    GrabPassNow(named, context);
    EXPECT_EQ(3u, Lines("GrabIntoRenderTexture").size());
}

TEST_F(GrabPassTest, PreparedGrabsCopyWhenApplied)
{
    ShaderPass defaultPass, namedPass;
    defaultPass.type = namedPass.type = kSerializedPassGrab;
    namedPass.grabTextureName = FastPropertyName::PropertyToID("_Refraction");
    {
        // The set lives in its own scope, so it is gone before the in-use count is checked at the
        // end.
        GrabPasses set(kMemTempAlloc);
        EXPECT_TRUE(set.Prepare(defaultPass, camera));
        EXPECT_TRUE(set.Prepare(namedPass, camera));
        EXPECT_TRUE(set.Prepare(namedPass, camera)); // once per name
        EXPECT_EQ(2u, set.GetCount());
        EXPECT_EQ(0u, Lines("GrabIntoRenderTexture").size()); // nothing grabbed yet
        // Prepare already publishes the texture in the global context, before any copy has filled
        // it.
        EXPECT_NE(0u, TextureIn(GlobalShaderPassContext->properties, "_Refraction"));

        ShaderPassContext context(kMemTempAlloc);
        set.Apply(namedPass.grabTextureName, context);
        set.Apply(namedPass.grabTextureName, context); // named: grabbed once
        // One grab for the name plus two for the default makes the 3 expected below.
        set.Apply(-1, context);
        set.Apply(-1, context);                         // default: every time
        EXPECT_EQ(3u, Lines("GrabIntoRenderTexture").size());
        EXPECT_NE(0u, TextureIn(context.properties, "_GrabTexture"));
        // A name the set was never given adds no grab.
        set.Apply(FastPropertyName::PropertyToID("_Unprepared"), context);
        EXPECT_EQ(3u, Lines("GrabIntoRenderTexture").size());
    }
    ReleaseGrabTextures();
    EXPECT_EQ(0, InUse());
}

TEST_F(GrabPassTest, PassApplicationGrabsFromThePreparedSetOrNow)
{
    ShaderPass grab;
    grab.type = kSerializedPassGrab;
    grab.grabTextureName = FastPropertyName::PropertyToID("_Behind");
    const ShaderSubProgram* out[kProgramSlotCount];
    // The address only serves as a non-null marker and is not dereferenced; null slots afterwards
    // prove that ApplyPass wrote each one.
    for (const ShaderSubProgram*& chosen : out)
        chosen = reinterpret_cast<const ShaderSubProgram*>(&grab);  // must be cleared
    ShaderPassContext now(kMemTempAlloc);
    // Without a set the grab is taken at once from the current camera. The result is -1 and no
    // shaders are bound.
    EXPECT_EQ(-1, ApplyPass(*device, grab, 0, nullptr, now, ShaderKeywordSet(), out));
    for (const ShaderSubProgram* chosen : out)
        EXPECT_EQ(nullptr, chosen);
    EXPECT_NE(0u, TextureIn(now.properties, "_Behind"));
    EXPECT_EQ(1u, Lines("GrabIntoRenderTexture").size());
    EXPECT_EQ(0u, Lines("SetShaders").size());

    {
        // A prepared set: the grab happens when the pass is applied, into the set's texture.
        ShaderPass prepared = grab;
        prepared.grabTextureName = FastPropertyName::PropertyToID("_Prepared");
        GrabPasses set(kMemTempAlloc);
        ASSERT_TRUE(set.Prepare(prepared, camera));
        // Read before the pass is applied, so the comparison below shows that the grab reuses the
        // prepared texture.
        const uint32_t texture = TextureIn(GlobalShaderPassContext->properties, "_Prepared");
        ShaderPassContext context(kMemTempAlloc);
        EXPECT_EQ(-1, ApplyPass(*device, prepared, 0, nullptr, context, ShaderKeywordSet(), out, nullptr, &set));
        EXPECT_EQ(texture, TextureIn(context.properties, "_Prepared"));
        // One grab from the first part plus one here; Prepare itself added none.
        EXPECT_EQ(2u, Lines("GrabIntoRenderTexture").size());
    }

    // No camera and no set: nothing is grabbed and the property keeps its value.
    SetCurrentGrabCamera(nullptr);
    const uint32_t before = TextureIn(now.properties, "_Behind");
    EXPECT_EQ(-1, ApplyPass(*device, grab, 0, nullptr, now, ShaderKeywordSet(), out));
    EXPECT_EQ(before, TextureIn(now.properties, "_Behind"));
    EXPECT_EQ(2u, Lines("GrabIntoRenderTexture").size());
}

TEST_F(GrabPassTest, DefaultAndNamedGrabTexturesAreKeptUntilReleased)
{
    ShaderPassContext context(kMemTempAlloc);
    EXPECT_EQ(nullptr, GetDefaultGrabTexture());
    GrabPassNow(-1, context);
    RenderTexture* first = GetDefaultGrabTexture();
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(first->GetTextureID(), TextureIn(context.properties, "_GrabTexture"));

    const int32_t named = FastPropertyName::PropertyToID("_BackgroundTexture");
    GrabPassNow(named, context);
    RenderTexture* namedTexture = FindNamedGrabTexture(named);
    ASSERT_NE(nullptr, namedTexture);
    GrabPassNow(named, context);
    EXPECT_EQ(namedTexture, FindNamedGrabTexture(named));
    EXPECT_EQ(1u, GetNamedGrabTextureCount());
    EXPECT_EQ(first, GetDefaultGrabTexture());  // named grabs leave the default one alone

    // Releasing drops the default texture and the table of named ones together.
    ReleaseGrabTextures();
    EXPECT_EQ(nullptr, GetDefaultGrabTexture());
    EXPECT_EQ(nullptr, FindNamedGrabTexture(named));
    EXPECT_EQ(0u, GetNamedGrabTextureCount());
}

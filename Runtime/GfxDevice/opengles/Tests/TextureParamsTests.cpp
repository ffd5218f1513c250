// Sampler parameters on the OpenGL ES device: every wrap mode on each axis of
// every texture kind, mirror-once where the driver has it, and its fallback.
#include <gtest/gtest.h>

#include <vector>

#include "Runtime/GfxDevice/opengles/Tests/GLESTestSupport.h"
#include "Runtime/Shaders/GraphicsCaps.h"

using glestest::DeviceFixture;

// Each kind gets one texture, and the four wrap rows are applied to it in turn, so each row also
// has to overwrite what the row before it left in GL.
TEST(GLESDevice, SetTextureParamsWrapsEachAxisOfEveryKind)
{
    DeviceFixture fixture(kShellRenderingAPIGLES32);
    ASSERT_NE(nullptr, fixture.device);
    GfxDevice& device = *fixture.device;
    ApiGLES& api = fixture.Api();
    // Sized for the largest upload below: 12 cube array faces of 4 x 4 texels at four bytes, 768
    // bytes. The other kinds read a prefix of it.
    const std::vector<uint8_t> texels(12 * 4 * 4 * 4, 7);
    struct Kind
    {
        int32_t dimension;
        GLenum target;
    };
    const Kind kinds[] = {{2, GL_TEXTURE_2D}, {3, GL_TEXTURE_3D}, {4, GL_TEXTURE_CUBE_MAP}, {5, GL_TEXTURE_2D_ARRAY},
        {6, GL_TEXTURE_CUBE_MAP_ARRAY}};
    // The expected value follows the driver's caps, so the fourth row tests mirror-once where it
    // exists and the mirrored-repeat fallback elsewhere.
    const GLint mirrorOnce = api.GetCaps().hasMirrorOnce ? GL_MIRROR_CLAMP_TO_EDGE_EXT : GL_MIRRORED_REPEAT;
    // (U, V, W) and what GL holds for S, T, R.
    struct Wraps
    {
        int32_t u, v, w;
        GLint s, t, r;
    };
    // The first three rows rotate the modes, so each axis meets 0, 1 and 2, and no row repeats a
    // value; two swapped axes would therefore show.
    const Wraps wraps[] = {
        {0, 1, 2, GL_REPEAT, GL_CLAMP_TO_EDGE, GL_MIRRORED_REPEAT},
        {2, 0, 1, GL_MIRRORED_REPEAT, GL_REPEAT, GL_CLAMP_TO_EDGE},
        {1, 2, 0, GL_CLAMP_TO_EDGE, GL_MIRRORED_REPEAT, GL_REPEAT},
        {3, 1, 3, mirrorOnce, GL_CLAMP_TO_EDGE, mirrorOnce},
    };
    for (const Kind& kind : kinds)
    {
        const TextureID id = device.CreateTextureID();
        switch (kind.dimension)
        {
            case 2: device.UploadTexture2D(id, 2, texels.data(), 64, 4, 4, 8, 1, 0); break;
            case 3: device.UploadTexture3D(id, texels.data(), 64 * 4, 4, 4, 4, 8, 1, 0); break;
            case 4: device.UploadTextureCube(id, texels.data(), 64 * 6, 64, 4, 8, 1, 0); break;
            case 5: device.UploadTexture2DArray(id, texels.data(), 64 * 3, 64, 4, 4, 3, 8, 1, 0); break;
            // Two cubes of six faces make the 12 images of 64 bytes.
            default: device.UploadTextureCubeArray(id, texels.data(), 64 * 12, 64, 4, 2, 8, 1, 0); break;
        }
        const GLESTexture* entry = TextureIdMapGLES::Get(id);
        ASSERT_NE(nullptr, entry) << kind.dimension;
        ASSERT_EQ(kind.target, entry->target) << kind.dimension;
        for (const Wraps& w : wraps)
        {
            GfxTextureSamplerParams params;
            params.dimension = kind.dimension;
            params.filter = 0;
            params.wrapU = w.u;
            params.wrapV = w.v;
            params.wrapW = w.w;
            device.SetTextureParams(id, params);
            EXPECT_EQ(w.s, glestest::TextureParameter(api, kind.target, entry->name, GL_TEXTURE_WRAP_S)) << kind.dimension << " u=" << w.u;
            EXPECT_EQ(w.t, glestest::TextureParameter(api, kind.target, entry->name, GL_TEXTURE_WRAP_T)) << kind.dimension << " v=" << w.v;
            EXPECT_EQ(w.r, glestest::TextureParameter(api, kind.target, entry->name, GL_TEXTURE_WRAP_R)) << kind.dimension << " w=" << w.w;
            EXPECT_EQ(GL_NEAREST, glestest::TextureParameter(api, kind.target, entry->name, GL_TEXTURE_MAG_FILTER));
        }
        // The texture is deleted while its id is still held, so the id is not given back with a
        // live texture under it.
        device.DeleteTexture(id);
        device.FreeTextureID(id);
    }
    // GL keeps an error flag until it is read, so this one check at the end covers the kinds and
    // rows above.
    EXPECT_EQ(GLenum(GL_NO_ERROR), api.glGetError());
}

#pragma once
// Test support: the OpenGL ES device (Mesa llvmpipe) in a threading mode (direct
// unless asked), the texture pool and our two video shaders under their names.
#include <string>

#include "Modules/Video/Public/Base/VideoYUV420Convert.h"
#include "Runtime/GfxDevice/opengles/Tests/GLESTestSupport.h"
#include "Runtime/Graphics/Tests/TextureTestSupport.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderProgramBlob.h"
#include "Tools/Common/HeadlessTool.h"

inline const std::string kShaders = SEDGE_VIDEO_SHADERS_DIR;

struct VideoShadersScope
{
    glestest::DeviceFixture fixture;
    GfxDevice* device = fixture.device;
    texturetest::ScenarioScope scope{fixture.device};
    HeadlessTool::Objects objects;
    VideoShadersScope(bool decode = true, bool composite = true, int32_t mode = 0)
        : fixture(kShellRenderingAPIGLES32, 32, 32, mode)
    {
        SetShaderBlobRenderer(kGfxRendererOpenGLES3x);
        if (decode)
            Add("Internal-VideoDecode.shader", "Hidden/VideoDecode");
        if (composite)
            Add("Internal-VideoComposite.shader", "Hidden/VideoComposite");
    }
    void Add(const char* file, const char* name)
    {
        if (Shader* shader = HeadlessTool::PackShader(objects, kShaders, file, name))
            GetScriptMapper().AddShader(shader, name);
    }
    ~VideoShadersScope()
    {
        ReleaseVideoDecodeMaterials();
        objects.Destroy();
        SetShaderBlobRenderer(kGfxRendererNull);
    }
};

// The player's default on a machine of several cores: the render thread owns the context.
struct ThreadedVideoShadersScope : VideoShadersScope
{
    ThreadedVideoShadersScope() : VideoShadersScope(true, true, kGfxThreadingModeThreaded) {}
};

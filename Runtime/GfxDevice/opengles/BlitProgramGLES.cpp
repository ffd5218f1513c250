// The built-in blit: one oversized triangle that samples a texture rectangle
// into the current viewport, optionally converting linear colour to sRGB.
#include "Runtime/GfxDevice/opengles/DeviceStateGLES.h"
#include "Runtime/GfxDevice/opengles/FrameBufferGLES.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/Logging/LogAssert.h"

namespace
{
// The result must come first in both shader sources, because GLSL allows nothing but white space
// and comments before a #version line.
const char* VersionLine(int32_t level)
{
    if (IsLevelIn(level, 2, 5))
        return "#version 300 es";
    if (level == kGLContextLevelES20)
        return "";
    return "#version 150";
}

// These macros let one shader body compile in both GLSL dialects. DECLARE_FRAG_COLOR is missing
// from the ES 2.0 block because gl_FragColor is built in there; the #ifdef in FragmentSource
// relies on that.
const char* DefineBlock(int32_t level)
{
    if (level == kGLContextLevelES20)
        return "#define ATTRIBUTE_IN attribute\n#define VARYING_IN varying\n#define VARYING_OUT varying\n#define FRAG_COLOR gl_FragColor\n#define SAMPLE_TEXTURE_2D texture2D\n";
    return "#define ATTRIBUTE_IN in\n#define VARYING_IN in\n#define VARYING_OUT out\n#define DECLARE_FRAG_COLOR out vec4 fragColor\n#define FRAG_COLOR fragColor\n#define SAMPLE_TEXTURE_2D texture\n";
}

// Works per channel: step picks the linear segment below 0.00313 and the power curve from there
// on. For example, 0.002 becomes about 0.026 and 0.5 becomes about 0.735.
const char kLinearToSRGB[] = "vec3 LinearToSRGB(vec3 c)\n{\n    return mix(c * 12.92, pow(c, vec3(0.41666)) * 1.055 - vec3(0.055), step(vec3(0.003130), c));\n}\n";
}

// The xy of each vertex is already in clip space, and zw holds its texture coordinate, which is
// scaled first and then offset.
core::string BlitProgramGLES::VertexSource(int32_t level)
{
    return FormatText("%s\n%s\nprecision highp float;\nATTRIBUTE_IN vec4 vertex;\nuniform vec4 uvOffsetAndScale;\nVARYING_OUT vec2 texCoord;\nvoid main()\n{\n    gl_Position = vec4(vertex.xy, 0.0, 1.0);\n    texCoord = vertex.zw * uvOffsetAndScale.zw + uvOffsetAndScale.xy;\n}\n",
        VersionLine(level), DefineBlock(level));
}

// Mode 0 writes an alpha of 1, and any other mode keeps the texture's alpha. The sRGB conversion
// touches only the colour channels.
core::string BlitProgramGLES::FragmentSource(int32_t level, int32_t mode, bool convertToSRGB)
{
    const char* expression = mode == 0 ? (convertToSRGB ? "vec4(LinearToSRGB(c.rgb), 1.0)" : "vec4(c.rgb, 1.0)")
                                       : (convertToSRGB ? "vec4(LinearToSRGB(c.rgb), c.a)" : "c");
    return FormatText("%s\n%s\nprecision mediump float;\nVARYING_IN vec2 texCoord;\n#ifdef DECLARE_FRAG_COLOR\n    DECLARE_FRAG_COLOR;\n#endif\nuniform sampler2D tex;\n%svoid main()\n{\n    vec4 c = SAMPLE_TEXTURE_2D(tex, texCoord);\n    FRAG_COLOR = %s;\n}\n",
        VersionLine(level), DefineBlock(level), convertToSRGB ? kLinearToSRGB : "", expression);
}

// Builds the program, buffers and state objects once. When they already exist it returns true
// without looking at mode or sRGB, so other settings need a Destroy first.
bool BlitProgramGLES::Create(int32_t mode, bool sRGB)
{
    if (IsCreated())
        return true;
    ApiGLES* api = gApiGLES;
    DeviceStateGLES* state = gDeviceStateGLES;
    if (api == nullptr || state == nullptr)
        return false;
    const int32_t level = api->GetLevel();
    bool convert = false;
    // With decode control, a sampler that skips sRGB decoding reads the stored values raw, so the
    // shader has nothing to convert back. Without it, the shader converts linear colour itself.
    if (sRGB && api->GetCaps().hasTextureSRGBDecode)
        m_Sampler = api->CreateSampler(GL_TEXTURE_2D, 1, 1, 1, 1, 0, false, false);
    else if (sRGB)
        convert = true;
    const core::string vertexText = VertexSource(level), fragmentText = FragmentSource(level, mode, convert);
    uint32_t vertex = api->CreateShader(0, vertexText.c_str());
    uint32_t fragment = api->CreateShader(4, fragmentText.c_str());
    // Both are checked, so both log their errors.
    const bool vertexCompiled = api->CheckShader(vertex);
    const bool fragmentCompiled = api->CheckShader(fragment);
    const bool compiled = vertexCompiled && fragmentCompiled;
    uint32_t program = 0;
    if (compiled)
    {
        program = api->CreateGraphicsProgram(vertex, 0, 0, 0, fragment);
        // Attribute locations take effect at link time, so this must come before LinkProgram. Draw
        // depends on the vertex data being at location 0.
        api->glBindAttribLocation(program, 0, "vertex");
        api->LinkProgram(program);
        if (!api->CheckProgram(program))
            program = 0;
    }
    // A linked program no longer needs its shader objects, so they are released whether or not the
    // build succeeded.
    api->DeleteShader(vertex);
    api->DeleteShader(fragment);
    if (program == 0 || program == 0xFFFFFFFFu)
    {
        m_Program = 0;
        return false;
    }
    m_Program = program;
    m_TexLocation = api->glGetUniformLocation(program, "tex");
    m_UVLocation = api->glGetUniformLocation(program, "uvOffsetAndScale");
    // Each vertex is x, y, u, v. The triangle reaches 3 on both axes and so covers the whole clip
    // square from -1 to 1; u and v reach 2 there, which gives exactly 1 at the visible corner (1,
    // 1). A single triangle also avoids a diagonal seam.
    const float vertices[12] = {-1, 3, 0, 2, -1, -1, 0, 0, 3, -1, 2, 0};
    const uint16_t indices[3] = {0, 1, 2};
    m_VertexBuffer = api->CreateBuffer(kGLArrayBuffer, sizeof(vertices), vertices, GL_STATIC_DRAW);
    m_IndexBuffer = api->CreateBuffer(kGLElementArrayBuffer, sizeof(indices), indices, GL_STATIC_DRAW);
    // Depth testing, stencil and culling are all off, so the result does not depend on what the
    // target already holds in those buffers.
    m_Depth = state->CreateDepthState(GfxDepthState {0, kFuncDisabled});
    GfxStencilState stencil;
    stencil.stencilEnable = 0;
    m_Stencil = state->CreateStencilState(stencil);
    m_Blend = state->CreateBlendState(GfxBlendState());
    GfxRasterState raster;
    raster.cullMode = kCullOff;
    m_Raster = state->CreateRasterState(raster);
    return true;
}

// Deletes the GL objects if the API still exists, then resets every field either way, so that
// Create can build everything again.
void BlitProgramGLES::Destroy()
{
    if (ApiGLES* api = gApiGLES)
    {
        if (IsCreated())
            api->DeleteProgram(m_Program);
        api->DeleteBuffer(m_VertexBuffer);
        api->DeleteBuffer(m_IndexBuffer);
        api->DeleteSampler(m_Sampler);
    }
    *this = BlitProgramGLES();
}

// Draws into the current viewport and does not restore the program, texture, blend, depth, stencil
// or raster state it sets. uvOffsetAndScale holds the offset in its first two values and the scale
// in the last two.
void BlitProgramGLES::Draw(GfxDevice& device, TextureID texture, const float uvOffsetAndScale[4])
{
    ApiGLES* api = gApiGLES;
    DeviceStateGLES* state = gDeviceStateGLES;
    if (!IsCreated() || api == nullptr || state == nullptr)
        return;
    // The glUniform calls below write to the program in use, so it has to be set first.
    state->SetProgram(m_Program, false, 0, 0);
    // One attribute of 4 floats, 16 bytes per vertex, matches the array in Create. The loop then
    // switches off attributes that earlier draws may have left enabled.
    api->SetVertexAttribute(0, m_VertexBuffer, 0, 4, 16, 0);
    for (uint32_t attribute = 1; attribute < uint32_t(api->GetCaps().maxVertexAttribs); ++attribute)
        api->DisableVertexAttribute(attribute);
    api->BindElementArrayBuffer(m_IndexBuffer);
    // An unknown texture ID gives no entry, and name 0 is then bound in its place.
    const GLESTexture* entry = TextureIdMapGLES::Get(texture);
    state->SetTexture(entry ? entry->name : 0, entry ? entry->target : GL_TEXTURE_2D, 0, -1);
    // A bound sampler overrides the texture's own parameters. It is removed from unit 0 after the
    // draw, as it would otherwise affect whatever texture is used there next.
    if (m_Sampler)
        api->BindSampler(0, m_Sampler);
    api->glUniform1i(m_TexLocation, 0);
    api->glUniform4fv(m_UVLocation, 1, uvOffsetAndScale);
    device.SetBlendState(m_Blend);
    device.SetDepthState(m_Depth);
    device.SetStencilState(m_Stencil, 0);
    device.SetRasterState(m_Raster);
    api->DrawElements(kPrimitiveTriangles, 0, 3, 0, 1, 2);
    api->BindElementArrayBuffer(0);
    if (m_Sampler)
        api->BindSampler(0, 0);
}

void BlitProgramGLES::DrawFullTexture(GfxDevice& device, TextureID texture)
{
    const float full[4] = {0, 0, 1, 1};
    Draw(device, texture, full);
}

// Draws a rectangle of the texture, given in texels, into destination, then restores the viewport
// and scissor. A texture size of zero or less returns early, which also avoids dividing by zero.
void BlitProgramGLES::DrawRect(GfxDevice& device, int32_t textureWidth, int32_t textureHeight, TextureID texture, int32_t x,
    int32_t y, int32_t width, int32_t height, const RectInt& destination)
{
    if (textureWidth <= 0 || textureHeight <= 0)
        return;
    // Converts texels to the 0 to 1 range. For a 256x128 texture, the rectangle at 64, 32 of size
    // 128x64 gives an offset of 0.25, 0.25 and a scale of 0.5, 0.5.
    const float uv[4] = {float(x) / float(textureWidth), float(y) / float(textureHeight), float(width) / float(textureWidth),
        float(height) / float(textureHeight)};
    // The old values are read before anything changes. Scissoring is turned off because the
    // caller's rectangle could cut into destination.
    const bool scissor = device.IsScissorEnabled();
    const RectInt scissorRect = device.GetScissorRect();
    const RectInt viewport = device.GetViewport();
    device.SetViewport(destination);
    device.DisableScissor();
    Draw(device, texture, uv);
    device.SetViewport(viewport);
    // The rectangle is set again only if scissoring was on at entry; otherwise it stays disabled.
    if (scissor)
        device.SetScissorRect(scissorRect);
}

/*
 * Lays out a marked-up string, draws its glyph quads on a graphics device and hands the result
 * back as pixels and geometry. DrawText drives it: it widens the text with ToUTF16, runs the mesh
 * generator, lets QuadsOf pair each visible character with its quad, then uploads the vertices and
 * draws them with kTextProgram. Layout works in pixels with y down, while the pixels read back
 * start at the bottom row, and TextFrame::Pixel hides that difference. The caller must supply a
 * live device and a font whose texture is a Texture2D, and should look at TextFrame::drawn before
 * using the pixels.
 */
#pragma once
// One frame of text on a device: a string with markup laid out by the text mesh
// generator in a box, its glyphs rasterised into the font's texture (uploaded
// through the device), drawn as alpha-blended quads over white and read back.
// Used by the text demo program and by the text library's pixel tests.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Modules/TextRendering/Public/Font.h"
#include "Modules/TextRendering/Public/TextMeshGenerator.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/GfxDevice/ReadbackPixels.h"
#include "Runtime/GfxDevice/VertexDeclaration.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Shaders/ShaderImpl/FastPropertyName.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"

namespace textdemo
{
// Plain ASCII, as ToUTF16 expects. Bold, colour and size tags, spaces and a tab are all characters
// that get no quad, so the string exercises the skipping in QuadsOf.
inline const char kDemoText[] = "Move the <b>crown</b> two steps, play a <color=#d03020>red</color> card, score "
                                "<size=48>9</size>. AV\tend";

// Both stages share one source, split by the VERTEX and FRAGMENT defines, which is why each half
// has its own version line. _Frame.xy is 2 / frame size: in a frame 640 wide, x = 320 gives 320 *
// 2 / 640 - 1 = 0, the centre. The y term is subtracted from 1 so that y = 0 lands on the top
// edge. The fragment stage takes only coverage from the texture's alpha; the colour comes from the
// vertices.
inline const std::string kTextProgram = R"(
#ifdef VERTEX
#version 300 es
in vec3 in_POSITION0;
in vec4 in_COLOR0;
in vec2 in_TEXCOORD0;
uniform vec4 _Frame;
out vec2 uv;
out vec4 tint;
void main()
{
    uv = in_TEXCOORD0;
    tint = in_COLOR0;
    gl_Position = vec4(in_POSITION0.x * _Frame.x - 1.0, 1.0 - in_POSITION0.y * _Frame.y, 0.0, 1.0);
}
#endif
#ifdef FRAGMENT
#version 300 es
precision mediump float;
uniform sampler2D _MainTex;
in vec2 uv;
in vec4 tint;
out vec4 color;
void main()
{
    color = vec4(tint.rgb, tint.a * texture(_MainTex, uv).a);
}
#endif
)";

// A laid-out glyph quad in pixels (y down) with the character it shows.
struct GlyphQuad
{
    uint16_t character;
    // Index into the generator's text with the markup still counted, so it can point past the
    // number of quads.
    size_t textIndex;
    float left, top, right, bottom;
};

struct TextFrame
{
    // Stays false when DrawText returns early, with pixels empty, and also when the program is
    // unusable, with pixels holding only the white clear.
    bool drawn = false;
    int32_t width = 0, height = 0;
    std::vector<uint8_t> pixels; // RGBA8, bottom row first
    Rectf bounds;                // in pixels (y down), offset applied
    std::vector<TextRendering::TextLineInfo> lines;
    std::vector<GlyphQuad> quads;
    Vector2f offset;

    // RGBA of the pixel at (x, y) with y counted down from the top.
    const uint8_t* Pixel(int32_t x, int32_t y) const
    {
        // Turns the row round: in a 640 x 256 frame, y = 0 reads row 255, at byte 255 * 640 * 4 =
        // 652800. There is no range check, so x and y must lie inside the frame and the pixels
        // must have been read back.
        return &pixels[(size_t(height - 1 - y) * size_t(width) + size_t(x)) * 4];
    }
};

// Widens byte by byte and decodes nothing, so a multi-byte UTF-8 character would become several
// units. The step through uint8_t keeps bytes from 0x80 up from being sign-extended: 0xE9 becomes
// 0x00E9, not 0xFFE9.
inline std::vector<uint16_t> ToUTF16(const char* text)
{
    std::vector<uint16_t> out;
    for (const char* p = text; *p != 0; ++p)
        out.push_back(uint16_t(uint8_t(*p)));
    return out;
}

// The quads of a generator in text order (one material): every character that is
// not markup, space, tab or line break has one.
inline std::vector<GlyphQuad> QuadsOf(const TextRendering::TextMeshGenerator& g, Vector2f offset)
{
    std::vector<GlyphQuad> quads;
    // Counts quads while i counts characters; k moves on only for a character that has a quad,
    // which keeps the two in step.
    size_t k = 0;
    for (size_t i = 0; i < g.text.size(); ++i)
    {
        const uint16_t c = g.text[i];
        if (std::find(g.skipped.begin(), g.skipped.end(), int32_t(i)) != g.skipped.end() || c == ' ' || c == '\t' ||
            c == '\n')
            continue;
        // 4 * k + 3 is the last vertex of quad k. When the vertices run out first, the list ends
        // short instead of reading past them.
        if (4 * k + 3 >= g.vertices.size())
            break;
        const TextRendering::TextVertex* v = &g.vertices[4 * k];
        // Vertices 0 and 2 are opposite corners, so they are enough to give all four edges.
        quads.push_back(GlyphQuad{c, i, v[0].position.x + offset.x, v[0].position.y + offset.y,
            v[2].position.x + offset.x, v[2].position.y + offset.y});
        ++k;
    }
    return quads;
}

inline TextFrame DrawText(GfxDevice& device, TextRendering::Font& font, const char* text, int32_t size,
    float boxWidth, int32_t width, int32_t height)
{
    TextFrame frame;
    frame.width = width;
    frame.height = height;
    const std::vector<uint16_t> chars = ToUTF16(text);
    // The generator is held by reference and its vertices are left as laid out: the offset goes
    // into the frame's own bounds and quads, and later into a copy of the vertices.
    TextRendering::TextMeshGenerator& g = TextRendering::GetTextMeshGenerator(chars.data(), chars.size(),
        font.GetImpl(), 0, 0, true, true, ColorRGBA32(20, 20, 20, 255), size, boxWidth, 4.0f, 1.0f, 1.0f, 0, 5);
    frame.offset = Vector2f(20.0f, 20.0f);
    frame.bounds = Rectf(g.bounds.x + frame.offset.x, g.bounds.y + frame.offset.y, g.bounds.width, g.bounds.height);
    frame.quads = QuadsOf(g, frame.offset);

    Object* textureObject = Object::IDToPointer(font.GetTexture());
    // The ID may resolve to nothing or to another kind of object, so the type is checked before
    // the cast; either case ends in a frame that has its layout but no pixels.
    Texture2D* texture = textureObject != nullptr && textureObject->Is(Texture2D::GetTypeStatic())
        ? static_cast<Texture2D*>(textureObject) : nullptr;
    if (texture == nullptr)
        return frame;
    if (!texture->IsUploaded())
        texture->UploadAsIs();

    std::vector<TextRendering::TextVertex> vertices(g.vertices.begin(), g.vertices.end());
    for (TextRendering::TextVertex& v : vertices)
    {
        v.position.x += frame.offset.x;
        v.position.y += frame.offset.y;
    }
    dynamic_array<uint16_t> indices(kMemTempAlloc);
    // These checks come before BeginFrame, so returning here leaves no frame open and no buffers
    // to delete.
    if (!TextRendering::AppendQuadIndices(g.quadCounts, indices, 0) || vertices.empty())
        return frame;

    device.BeginFrame();
    RenderTargetSetup display;
    display.colorSurfaces[0] = device.GetBackBufferColorSurface();
    display.depthSurface = device.GetBackBufferDepthSurface();
    display.colorCount = 1;
    display.cubemapFace = -1;
    device.SetRenderTargets(display);
    device.SetViewport(RectInt(0, 0, width, height));
    const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    device.Clear(kGfxClearAll, white, 1.0f, 0);
    GfxDepthState noDepth;
    // Quads are painted in text order without testing or writing depth, and culling is off because
    // the y flip in the vertex shader reverses their winding.
    noDepth.depthWrite = 0;
    noDepth.depthFunc = kFuncDisabled;
    device.SetDepthState(device.CreateDepthState(noDepth));
    GfxRasterState raster;
    raster.cullMode = kCullOff;
    device.SetRasterState(device.CreateRasterState(raster));
    GfxBlendState alpha;
    // Source over destination: a text value of 20 at coverage 0.5 over white gives 20 * 0.5 + 255
    // * 0.5, about 138.
    alpha.renderTarget[0].srcBlend = kBlendSrcAlpha;
    alpha.renderTarget[0].dstBlend = kBlendOneMinusSrcAlpha;
    device.SetBlendState(device.CreateBlendState(alpha));

    GfxBufferDesc desc;
    desc.size = uint32_t(vertices.size() * sizeof(TextRendering::TextVertex));
    desc.stride = sizeof(TextRendering::TextVertex);
    desc.target = kGfxBufferTargetVertex;
    GfxBuffer* vertexBuffer = device.CreateBuffer(desc);
    device.UpdateBuffer(vertexBuffer, vertices.data(), 0);
    desc.size = uint32_t(indices.size() * sizeof(uint16_t));
    desc.stride = 2;
    desc.target = kGfxBufferTargetIndex;
    GfxBuffer* indexBuffer = device.CreateBuffer(desc);
    device.UpdateBuffer(indexBuffer, indices.data(), 0);
    // Must match the memory layout of TextVertex: three position floats in bytes 0 to 11, four
    // colour bytes in 12 to 15, two texture coordinates from 16.
    VertexChannelsInfo layout {};
    layout.channels[kShaderChannelVertex].dimension = 3;
    layout.channels[kShaderChannelColor].offset = 12;
    layout.channels[kShaderChannelColor].format = VertexFormat::UNorm8;
    layout.channels[kShaderChannelColor].dimension = 4;
    layout.channels[kShaderChannelTexCoord0].offset = 16;
    layout.channels[kShaderChannelTexCoord0].dimension = 2;
    VertexDeclaration* declaration = device.GetVertexDeclaration(layout);

    dynamic_array<uint8_t> source(kMemTempAlloc);
    source.assign(reinterpret_cast<const uint8_t*>(kTextProgram.data()),
        reinterpret_cast<const uint8_t*>(kTextProgram.data()) + kTextProgram.size());
    GpuProgramCreateParams params;
    GpuProgram* program = device.CreateGpuProgram(kShaderGpuProgramGLES3, source, params);
    if (program != nullptr && program->IsSupported())
    {
        ShaderPropertySheet sheet(kMemShader);
        sheet.SetVector(FastPropertyName("_Frame"), Vector4f(2.0f / float(width), 2.0f / float(height), 0, 0), 0);
        sheet.SetTextureID(FastPropertyName("_MainTex"), texture->GetTextureID(), 2, 0);
        // One linked program serves both stages, so it and its parameters are passed twice.
        const GpuProgram* programs[kShaderTypeCount] = {program, program};
        const GpuProgramParameters* stages[kShaderTypeCount] = {&params.parameters, &params.parameters};
        SetShadersOnDevice(device, programs, stages, &sheet, nullptr);
        DrawBuffersRange range;
        range.topology = kPrimitiveTriangles;
        range.indexCount = uint32_t(indices.size());
        range.vertexCount = uint32_t(vertices.size());
        const uint32_t stride = sizeof(TextRendering::TextVertex);
        GfxBuffer* buffers[1] = {vertexBuffer};
        device.DrawBuffers(indexBuffer, buffers, &stride, 1, &range, 1, declaration);
        frame.drawn = true;
    }
    // Read before PresentFrame gives the back buffer away, and outside the program check, so a
    // failed program still yields the cleared frame.
    frame.pixels = ReadbackRGBA32(device, width, height);
    device.PresentFrame();
    device.EndFrame();
    device.DeleteBuffer(vertexBuffer);
    device.DeleteBuffer(indexBuffer);
    device.DestroyGpuProgram(program);
    return frame;
}
} // namespace textdemo

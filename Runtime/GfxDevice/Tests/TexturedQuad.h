#pragma once
// A textured quad for drawing checks on a real device: GLSL ES programs that pass
// clip-space positions and texture coordinates through and sample _MainTex
// (optionally times the colour _Color), and the quad's buffers and layout. Shared
// by the OpenGL ES tests, the texture and frame tools and the device benchmark.
#include <cstdint>
#include <string>

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/VertexDeclaration.h"

namespace texturedquad
{
inline const std::string kVertexStage = R"(
#ifdef VERTEX
#version 300 es
in vec3 in_POSITION0;
in vec2 in_TEXCOORD0;
out vec2 uv;
void main()
{
    uv = in_TEXCOORD0;
    gl_Position = vec4(in_POSITION0, 1.0);
}
#endif
)";

// The texture's texel at uv.
inline const std::string kSampleFragmentStage = R"(
#ifdef FRAGMENT
#version 300 es
precision highp float;
uniform sampler2D _MainTex;
in vec2 uv;
out vec4 color;
void main()
{
    color = texture(_MainTex, uv);
}
#endif
)";

// The texel times _Color.
inline const std::string kTintedFragmentStage = R"(
#ifdef FRAGMENT
#version 300 es
precision mediump float;
uniform sampler2D _MainTex;
uniform vec4 _Color;
in vec2 uv;
out vec4 color;
void main()
{
    color = texture(_MainTex, uv) * _Color;
}
#endif
)";

inline const std::string kSampleProgram = kVertexStage + kSampleFragmentStage;
inline const std::string kTintedProgram = kVertexStage + kTintedFragmentStage;

// A quad from -extent to extent in clip space with texture coordinates from
// `low` to `high` on both axes, drawn as two indexed triangles.
struct Quad
{
    GfxBuffer* vertices = nullptr;
    GfxBuffer* indices = nullptr;
    VertexDeclaration* declaration = nullptr;

    Quad(GfxDevice& device, float extent = 1.0f, float low = 0.0f, float high = 1.0f)
    {
        const float e = extent;
        const float quad[20] = {-e, -e, 0, low, low, e, -e, 0, high, low, e, e, 0, high, high, -e, e, 0, low, high};
        const uint16_t triangles[6] = {0, 1, 2, 0, 2, 3};
        GfxBufferDesc desc;
        desc.size = sizeof(quad);
        desc.stride = 20;
        desc.target = kGfxBufferTargetVertex;
        vertices = device.CreateBuffer(desc);
        device.UpdateBuffer(vertices, quad, 0);
        desc.size = sizeof(triangles);
        desc.stride = 2;
        desc.target = kGfxBufferTargetIndex;
        indices = device.CreateBuffer(desc);
        device.UpdateBuffer(indices, triangles, 0);
        VertexChannelsInfo layout {};
        layout.channels[kShaderChannelVertex].dimension = 3;
        layout.channels[kShaderChannelTexCoord0].offset = 12;
        layout.channels[kShaderChannelTexCoord0].dimension = 2;
        declaration = device.GetVertexDeclaration(layout);
    }
    void Draw(GfxDevice& device) const
    {
        DrawBuffersRange range;
        range.topology = kPrimitiveTriangles;
        range.indexCount = 6;
        range.vertexCount = 4;
        const uint32_t stride = 20;
        GfxBuffer* buffers[1] = {vertices};
        device.DrawBuffers(indices, buffers, &stride, 1, &range, 1, declaration);
    }
    void Release(GfxDevice& device)
    {
        device.DeleteBuffer(vertices);
        device.DeleteBuffer(indices);
        vertices = indices = nullptr;
    }
};
} // namespace texturedquad

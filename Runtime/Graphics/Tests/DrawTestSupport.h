#pragma once
// Drawing tests on a real device: a shader of one pass (no depth test or write,
// no culling) running a GLSL ES program given as text with VERTEX and FRAGMENT
// sections, written in its stored form and read back the way the player loads
// shaders; a frame on the display cleared to black; pixel checks; the frame
// written as a PNG (when SEDGE_TEST_TMP names a folder) for a person to look at.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "Platform/EGL/GLContextEGL.h"
#include "Runtime/GfxDevice/GfxDevice.h"

#include "Runtime/BaseClasses/Object.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryWrite.h"
#include "Runtime/Shaders/GpuPrograms/GpuProgramManager.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderProgramBlob.h"

namespace drawtest
{
// Positions taken as clip space, each vertex's colour as the pixel's.
inline constexpr char kVertexColorProgram[] = R"(
#ifdef VERTEX
#version 300 es
in vec3 in_POSITION0;
in vec4 in_COLOR0;
out vec4 color;
void main()
{
    color = in_COLOR0;
    gl_Position = vec4(in_POSITION0, 1.0);
}
#endif
#ifdef FRAGMENT
#version 300 es
precision mediump float;
in vec4 color;
out vec4 fragColor;
void main()
{
    fragColor = color;
}
#endif
)";

inline Shader* LoadShader(const char* name, const char* program, size_t length,
    std::initializer_list<SerializedProperty> properties = {}, const ShaderTagMap& passTags = {}, int passCount = 1,
    bool proceduralInstancing = false)
{
    Shader* source = Object::Produce<Shader>();
    SerializedShader& parsed = *source->GetParsedForm();
    parsed.m_Name = name;
    for (const SerializedProperty& p : properties)
        parsed.m_PropInfo.m_Props.push_back(p);
    SerializedSubShader sub;
    SerializedPass pass;
    pass.m_State.culling.val = kCullOff;
    pass.m_State.zTest.val = kFuncAlways;
    pass.m_State.zWrite.val = 0;
    pass.m_ProgramMask = (1u << kProgramSlotVertex) | (1u << kProgramSlotFragment);
    pass.m_State.m_Tags.tags = passTags;
    pass.m_HasProceduralInstancingVariant = proceduralInstancing;
    for (int slot : {int(kProgramSlotVertex), int(kProgramSlotFragment)})
    {
        SerializedSubProgram stage;
        stage.m_BlobIndex = 0;
        stage.m_GpuProgramType = kShaderGpuProgramGLES3;
        pass.m_Programs[slot].m_SubPrograms.push_back(stage);
    }
    for (int i = 0; i < passCount; ++i)
        sub.m_Passes.push_back(pass);
    parsed.m_SubShaders.push_back(sub);
    SerializedSubProgram record;
    dynamic_array<uint8_t> entry(kMemTempAlloc);
    WriteCompiledProgramEntry(record, kShaderGpuProgramGLES3, {}, {}, reinterpret_cast<const uint8_t*>(program), length, entry);
    const dynamic_array<uint8_t>* entries[] = {&entry};
    dynamic_array<uint8_t> slice(kMemTempAlloc);
    BuildShaderProgramSlice(entries, 1, slice);
    ShaderProgramSlices slices;
    AppendShaderProgramSlice(slices, kShaderCompilerPlatformGLES3x, slice);
    source->SetProgramSlicesForWrite(slices);

    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    SequentialBinaryWrite writer(bytes, 0);
    source->WriteBinary(writer);
    DestroyObjectImmediate(source);
    Shader* shader = Object::Produce<Shader>();
    SequentialBinaryRead reader(bytes.data(), bytes.size(), 0);
    shader->ReadBinary(reader);
    shader->RebuildAfterReload();
    shader->AwakeFromLoad(kDidLoadThreaded);
    return shader;
}
// A 2x2 texture, nearest-filtered, bottom row first: red, green; blue, white.
inline Texture2D* FourColorTexture()
{
    Texture2D* texture = Object::Produce<Texture2D>();
    texture->Reset();
    const bool made = texture->CreatePixelStorage(2, 2, kTexFormatRGBA32, 0, 1, 1);
    EXPECT_TRUE(made);
    const ColorRGBA32 texels[4] = {ColorRGBA32(255, 0, 0, 255), ColorRGBA32(0, 255, 0, 255), ColorRGBA32(0, 0, 255, 255),
        ColorRGBA32(255, 255, 255, 255)};
    if (made)
        texture->SetPixels32(0, texels, 4);
    texture->GetSettings().m_FilterMode = kTexFilterNearest;
    texture->AwakeFromLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    return texture;
}

inline void BeginDisplayFrame(GfxDevice& device, int32_t size)
{
    device.BeginFrame();
    RenderTargetSetup display;
    display.colorSurfaces[0] = device.GetBackBufferColorSurface();
    display.depthSurface = device.GetBackBufferDepthSurface();
    display.colorCount = 1;
    display.cubemapFace = -1;
    device.SetRenderTargets(display);
    device.SetViewport(RectInt(0, 0, size, size));
    const float black[4] = {0, 0, 0, 1};
    device.Clear(kGfxClearAll, black, 1.0f, 0);
}

inline void SavePNG(const char* fileName, const std::vector<uint8_t>& pixels, int32_t size)
{
    if (const char* folder = std::getenv("SEDGE_TEST_TMP"))
    {
        std::error_code ignored;
        std::filesystem::create_directories(folder, ignored);
        WriteRGBA8PNG((std::string(folder) + "/" + fileName).c_str(), pixels.data(), size, size);
    }
}

struct ExpectedPixel
{
    int x, y;
    uint8_t r, g, b;
};

// RGBA8 pixels, bottom row first, each within 2 of the expected colour.
inline void ExpectPixels(const std::vector<uint8_t>& pixels, int32_t size, std::initializer_list<ExpectedPixel> expected)
{
    for (const ExpectedPixel& e : expected)
    {
        const uint8_t* p = &pixels[(size_t(e.y) * size + size_t(e.x)) * 4];
        EXPECT_NEAR(e.r, p[0], 2) << e.x << "," << e.y;
        EXPECT_NEAR(e.g, p[1], 2) << e.x << "," << e.y;
        EXPECT_NEAR(e.b, p[2], 2) << e.x << "," << e.y;
    }
}
} // namespace drawtest

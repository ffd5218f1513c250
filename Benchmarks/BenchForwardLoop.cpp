// One frame of 5,000 small lit cubes with 4 materials into a 256 x 256 target:
// a camera rendering through the forward loop on the OpenGL ES device, against
// the same draws made with raw GL calls (the same program text, one vertex and
// index buffer, one uniform update per cube, sorted by material). Both end in
// glFinish. Ratio = ours / raw GL; the goal is at most 1.5x.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Benchmarks/BenchGLESDevice.h"
#include "Benchmarks/BenchSummary.h"
#include "Benchmarks/ForwardLoopScene.h"
#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/RenderLoops/ForwardShaderRenderLoop.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/GfxDevice/RenderTextureMap.h"
#include "Runtime/Graphics/GeneratedTextures.h"
#include "Runtime/Graphics/GraphicsSettings.h"
#include "Runtime/Graphics/Mesh/MeshFilter.h"
#include "Runtime/Graphics/Mesh/MeshRenderer.h"
#include "Runtime/Graphics/QualitySettings.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Misc/EngineInitialization.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Player/BuildSettings.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryWrite.h"
#include "Runtime/Shaders/GpuPrograms/GpuProgramManager.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderImpl/ShaderTags.h"
#include "Runtime/Shaders/ShaderProgramBlob.h"
#include "Runtime/Threads/Thread.h"
#include "Runtime/Transform/Transform.h"
#include "Runtime/Utilities/RegisterRuntimeInitializeAndCleanup.h"

namespace
{
using forward_loop_scene::kCubes;
using forward_loop_scene::LitShaderFromEntry;
using forward_loop_scene::kMaterials;
using forward_loop_scene::kSide;
using forward_loop_scene::kColors;
using forward_loop_scene::CubeGeometry;
using forward_loop_scene::CubePosition;
using forward_loop_scene::kCubeScale;


// Object and view-projection matrices, one directional light, the material's colour.
const char kVertexText[] = R"(#version 300 es
uniform highp mat4 sedge_ObjectToWorld;
uniform highp mat4 sedge_MatrixVP;
in vec3 in_POSITION0;
in vec3 in_NORMAL0;
out vec3 normal;
void main()
{
    normal = (sedge_ObjectToWorld * vec4(in_NORMAL0, 0.0)).xyz;
    gl_Position = sedge_MatrixVP * (sedge_ObjectToWorld * vec4(in_POSITION0, 1.0));
}
)";
// Diffuse light plus a constant tenth of the material colour, so faces turned away from the light
// aren't black. With colour 0.5, white light and a lambert term of 0.5 the result is 0.25 + 0.05 =
// 0.30. The normal is normalised here because the cube's scale, carried in its matrix, changes its
// length.
const char kFragmentText[] = R"(#version 300 es
precision highp float;
uniform vec4 _WorldSpaceLightPos0;
uniform vec4 _LightColor0;
uniform vec4 _Color;
in vec3 normal;
out vec4 color;
void main()
{
    float lambert = max(dot(normalize(normal), normalize(_WorldSpaceLightPos0.xyz)), 0.0);
    color = vec4(_Color.rgb * _LightColor0.rgb * lambert + _Color.rgb * 0.1, 1.0);
}
)";

// Joins both stages into one text, each inside its own #ifdef and with its own #version line. The
// raw path compiles the same two strings separately, so both paths run the same shader code.
std::string ProgramText()
{
    return std::string("#ifdef VERTEX\n") + kVertexText + "#endif\n#ifdef FRAGMENT\n" + kFragmentText + "#endif\n";
}

// Wraps the GLES text as a compiled program entry and builds a shader from that entry. GetScene
// passes this function to BuildScene, which takes it as the way to get the lit shader.
Shader* LoadLitShader()
{
    const std::string text = ProgramText();
    SerializedSubProgram record;
    dynamic_array<uint8_t> entry(kMemTempAlloc);
    WriteCompiledProgramEntry(record, kShaderGpuProgramGLES3, {}, {}, reinterpret_cast<const uint8_t*>(text.data()),
        text.size(), entry);
    return LitShaderFromEntry(entry, kShaderCompilerPlatformGLES3x);
}


// What the benchmarks need once the scene is built. The matrix and light direction are taken once
// for the raw path, so moving the camera or light later would make the two paths draw different
// pictures.
struct Scene
{
    Camera* camera = nullptr;
    RenderTexture* target = nullptr;
    Matrix4x4f viewProjection;
    Vector4f lightDirection;
};

// Builds the scene on the first call and returns the same one afterwards. Both benchmarks call it
// before their timing loop, so building isn't timed. The object is held by a plain pointer, so no
// destructor runs for it at exit.
Scene& GetScene()
{
    static Scene* scene = nullptr;
    if (scene != nullptr)
        return *scene;
    scene = new Scene();
    GfxDeviceGLES& device = BenchGLESDevice();
    // Local to the first call: only the camera and target pointers and the values worked out below
    // are kept from it.
    forward_loop_scene::Scene built;
    forward_loop_scene::BuildScene(device, kGfxRendererOpenGLES3x, &LoadLitShader, built);
    scene->camera = built.camera;
    scene->target = built.target;
    Camera& camera = *scene->camera;
    // The raw baseline draws with the camera's own matrices and light direction.
    scene->viewProjection = camera.GetProjectionMatrix() * camera.GetWorldToCameraMatrix();
    const Vector3f forward = built.sun->TransformDirection(Vector3f(0, 0, 1));
    // The light shines along its transform's +z, while the shader wants the direction towards the
    // light, hence the minus signs. A light shining straight down, (0, -1, 0), gives (0, 1, 0, 0).
    scene->lightDirection = Vector4f(-forward.x, -forward.y, -forward.z, 0.0f);
    return *scene;
}


// One iteration is one whole device frame, from BeginFrame to EndFrame.
void ForwardLoopFrame(benchmark::State& state)
{
    Scene& scene = GetScene();
    GfxDeviceGLES& device = BenchGLESDevice();
    int32_t drawCalls = 0;
    for (auto _ : state)
    {
        device.BeginFrame();
        // The count is taken as a difference, so draws already in the frame's statistics before
        // the camera renders are left out.
        const int32_t before = device.GetFrameStats().drawCalls;
        GetRenderManager().RenderOffscreenCameras();
        // Waits for the GPU, so the iteration covers the drawing itself and not just the issuing
        // of commands.
        device.GetApi().glFinish();
        drawCalls = device.GetFrameStats().drawCalls - before;
        device.EndFrame();
    }
    state.counters["drawCalls"] = double(drawCalls);
    // Read back after the loop, outside the timing. The raw path reports the same counter, so a
    // difference between the two shows that the pictures don't match.
    state.counters["litPixels"] = double(forward_loop_scene::CountLitPixels(device, scene.target));
}
// Registered before RawGLFrame, and benchmarks run in the order of registration. That order
// matters: the raw path changes GL state without telling the device's caches. Real time is used
// because waiting in glFinish may cost little CPU time.
BENCHMARK(ForwardLoopFrame)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();

// The null length array tells GL to read up to the terminating zero, so text must be
// null-terminated.
GLuint Compile(ApiGLES& api, GLenum type, const char* text)
{
    const GLuint shader = api.glCreateShader(type);
    api.glShaderSource(shader, 1, &text, nullptr);
    api.glCompileShader(shader);
    return shader;
}

// Makes its own program, buffers and framebuffer before the loop and deletes them after it, so the
// timed part holds only what a frame needs: state, uniforms, draws and the final wait.
void RawGLFrame(benchmark::State& state)
{
    Scene& scene = GetScene();
    GfxDeviceGLES& device = BenchGLESDevice();
    ApiGLES& api = device.GetApi();
    // Our own state from here on: the device's caches are told nothing, so this runs alone.
    const GLuint program = api.glCreateProgram();
    const GLuint vs = Compile(api, GL_VERTEX_SHADER, kVertexText), fs = Compile(api, GL_FRAGMENT_SHADER, kFragmentText);
    api.glAttachShader(program, vs);
    api.glAttachShader(program, fs);
    // Attribute locations take effect at the next link, so they are bound before glLinkProgram. 0
    // and 1 must match the glVertexAttribPointer calls below.
    api.glBindAttribLocation(program, 0, "in_POSITION0");
    api.glBindAttribLocation(program, 1, "in_NORMAL0");
    api.glLinkProgram(program);
    // Uniform locations exist only after linking; they are looked up once here to keep the lookups
    // out of the frame.
    const GLint objectToWorld = api.glGetUniformLocation(program, "sedge_ObjectToWorld");
    const GLint viewProjection = api.glGetUniformLocation(program, "sedge_MatrixVP");
    const GLint lightPos = api.glGetUniformLocation(program, "_WorldSpaceLightPos0");
    const GLint lightColor = api.glGetUniformLocation(program, "_LightColor0");
    const GLint color = api.glGetUniformLocation(program, "_Color");

    std::vector<Vector3f> positions, normals;
    std::vector<uint16_t> indices;
    CubeGeometry(positions, normals, indices);
    std::vector<float> interleaved;
    // Six floats per vertex, position then normal: 24 bytes from one vertex to the next, with the
    // normal starting at byte 12. The attribute pointers below depend on this layout.
    for (size_t v = 0; v < positions.size(); ++v)
        for (float f : {positions[v].x, positions[v].y, positions[v].z, normals[v].x, normals[v].y, normals[v].z})
            interleaved.push_back(f);
    GLuint buffers[2] = {}, vao = 0, fbo = 0, colorTexture = 0, depth = 0;
    api.glGenVertexArrays(1, &vao);
    // Bound before the index buffer and attributes, because the vertex array records both. The
    // frame then needs only to bind the vertex array again.
    api.glBindVertexArray(vao);
    api.glGenBuffers(2, buffers);
    api.glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
    api.glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(interleaved.size() * 4), interleaved.data(), GL_STATIC_DRAW);
    api.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
    api.glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indices.size() * 2), indices.data(), GL_STATIC_DRAW);
    api.glEnableVertexAttribArray(0);
    api.glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 24, nullptr);
    api.glEnableVertexAttribArray(1);
    api.glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 24, reinterpret_cast<const void*>(12));
    api.glGenTextures(1, &colorTexture);
    api.glBindTexture(GL_TEXTURE_2D, colorTexture);
    api.glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, kSide, kSide);
    api.glGenRenderbuffers(1, &depth);
    api.glBindRenderbuffer(GL_RENDERBUFFER, depth);
    // A combined depth and stencil format, which is why it is attached below at the depth-stencil
    // point.
    api.glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, kSide, kSide);
    api.glGenFramebuffers(1, &fbo);
    api.glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    api.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colorTexture, 0);
    api.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth);

    // Cube matrices sorted by material, made once as the renderers keep theirs.
    std::vector<Matrix4x4f> matrices[kMaterials];
    // Cube i gets material i % kMaterials, so with 4 materials cubes 0, 4, 8 and so on share the
    // first. Grouping them here lets the frame set each colour once.
    for (int i = 0; i < kCubes; ++i)
    {
        Matrix4x4f m;
        m.SetTRS(CubePosition(i), Quaternionf::identity(), Vector3f(kCubeScale, kCubeScale, kCubeScale));
        matrices[i % kMaterials].push_back(m);
    }
    for (auto _ : state)
    {
        // The state a frame relies on is set again in each iteration, so a frame doesn't depend on
        // what ran before it.
        api.glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        api.glViewport(0, 0, kSide, kSide);
        api.glEnable(GL_DEPTH_TEST);
        api.glDepthFunc(GL_LEQUAL);
        // Depth writes must be on before glClear, which leaves the depth buffer alone while the
        // mask is off.
        api.glDepthMask(GL_TRUE);
        api.glEnable(GL_CULL_FACE);
        api.glClearColor(0, 0, 0, 1);
        api.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        // glUniform calls write to the program in use, so this has to precede them.
        api.glUseProgram(program);
        api.glBindVertexArray(vao);
        api.glUniformMatrix4fv(viewProjection, 1, GL_FALSE, scene.viewProjection.GetPtr());
        // Passes the address of the first component and has GL read four floats from there, so the
        // vector's components must lie next to each other. The material colour below relies on the
        // same.
        api.glUniform4fv(lightPos, 1, &scene.lightDirection.x);
        const float white[4] = {1, 1, 1, 1};
        api.glUniform4fv(lightColor, 1, white);
        for (int m = 0; m < kMaterials; ++m)
        {
            api.glUniform4fv(color, 1, &kColors[m].r);
            for (const Matrix4x4f& matrix : matrices[m])
            {
                // One matrix upload and one draw per cube. The null pointer in the draw is an
                // offset of 0 into the index buffer recorded by the vertex array.
                api.glUniformMatrix4fv(objectToWorld, 1, GL_FALSE, matrix.GetPtr());
                api.glDrawElements(GL_TRIANGLES, GLsizei(indices.size()), GL_UNSIGNED_SHORT, nullptr);
            }
        }
        api.glFinish();
    }
    std::vector<uint8_t> pixels(size_t(kSide) * kSide * 4);
    // Reads from the framebuffer still bound by the last iteration, so it must come before the
    // unbinding below. The vector holds 4 bytes per pixel, which is 262,144 for 256 x 256.
    api.glReadPixels(0, 0, kSide, kSide, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    state.counters["litPixels"] = double(forward_loop_scene::CountLitPixels(pixels));
    api.glBindVertexArray(0);
    api.glBindFramebuffer(GL_FRAMEBUFFER, 0);
    api.glDeleteFramebuffers(1, &fbo);
    api.glDeleteRenderbuffers(1, &depth);
    api.glDeleteTextures(1, &colorTexture);
    api.glDeleteBuffers(2, buffers);
    api.glDeleteVertexArrays(1, &vao);
    api.glDeleteProgram(program);
    api.glDeleteShader(vs);
    api.glDeleteShader(fs);
    // Set from the constant, not measured: the loops above make exactly one draw per cube.
    state.counters["drawCalls"] = double(kCubes);
}
BENCHMARK(RawGLFrame)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();
} // namespace

// The device and scene are not made here but on the first GetScene call inside a benchmark, so the
// thread, allocators and runtime initializers must be ready before the benchmarks run.
int main(int argc, char** argv)
{
    SetMainThread();
    EnsureMainThreadAllocators();
    CallRuntimeInitializers();
    benchmark::Initialize(&argc, argv);
    BenchSummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double ours = reporter.RealTimeNs("ForwardLoopFrame"), raw = reporter.RealTimeNs("RawGLFrame");
    if (ours > 0 && raw > 0)
        std::printf("\nForward loop, %d lit cubes, %d materials, %d x %d: ours %.2f ms, raw GL %.2f ms, ratio %.2fx "
                    "(goal: at most 1.5x)\n",
            kCubes, kMaterials, kSide, kSide, ours / 1e6, raw / 1e6, ours / raw);
    return 0;
}

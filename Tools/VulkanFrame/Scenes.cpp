// The frame program's scenes, each drawn into the display's target through the
// device's own draw calls: "indirect" draws three triangles by the ranges of one
// call on the left half and by indirect arguments on the right; "tessellated"
// draws one triangle patch split by the tessellation stages, as lines, its control
// points turned half a turn, its factors and its edges' bulge written by the
// program's patch kernel;
// "heaps" clears four render textures that lie in one heap (a fifth takes the
// room a destroyed one left) and shows them in the display's quarters; "stereo"
// draws the three triangles once per eye, side by side, each eye's view its own;
// "layers" draws them in multiview stereo into an array texture's two layers and
// shows the layers side by side.
#include "Tools/VulkanFrame/Scenes.h"

#include <cstdio>
#include <cstring>
#include <deque>
#include <vector>

#include "Runtime/GfxDevice/vulkan/GfxDeviceMetal.h"
#include "Runtime/GfxDevice/vulkan/GpuProgramMetal.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Tools/VulkanFrame/Scene.frag.h"
#include "Tools/VulkanFrame/Scene.tesc.h"
#include "Tools/VulkanFrame/Scene.tese.h"
#include "Tools/VulkanFrame/Scene.comp.h"
#include "Tools/VulkanFrame/Scene.vert.h"
#include "Tools/VulkanFrame/SceneStereo.vert.h"

namespace
{
// One vertex as it lies in the buffers: position at bytes 0 to 11, colour at 12 to 15, 16 bytes in
// all. The channel layout in SceneDrawer's constructor and the strides handed to the draws rely on
// this order, so a new or moved field must be matched there.
struct SceneVertex
{
    float position[3];
    uint8_t color[4];
};

// Copies the bytes into the engine's own array type, which program creation takes; assign wants a
// begin and an end pointer, not a count.
dynamic_array<uint8_t> ToArray(const std::vector<uint8_t>& bytes)
{
    dynamic_array<uint8_t> a(kMemTempAlloc);
    a.assign(bytes.data(), bytes.data() + bytes.size());
    return a;
}

// Owns the buffers, programs and surfaces a scene makes and frees them together in its destructor,
// so scenes hold plain pointers and can return early at any step. It keeps only a reference to the
// device, which must outlive it.
class SceneDrawer
{
public:
    SceneDrawer(GfxDeviceMetal& device, int32_t width, int32_t height) : m_Device(device), m_Width(width), m_Height(height)
    {
        // Both channels read stream 0. The colour starts at byte 12, after three 4-byte floats,
        // and UNorm8 turns a stored 230 into 230 / 255, about 0.9, in the shader.
        m_Layout.channels[kShaderChannelVertex] = {0, 0, VertexFormat::Float32, 3};
        m_Layout.channels[kShaderChannelColor] = {0, 12, VertexFormat::UNorm8, 4};
    }
    ~SceneDrawer()
    {
        for (GfxBuffer* b : m_Buffers)
            m_Device.DeleteBuffer(b);
        for (GpuProgram* p : m_Programs)
            SEDGE_DELETE(p, kMemShader);
        // A surface destroyed earlier still has its slot here, but emptied, and DestroySurface
        // passes over it.
        for (Surface& t : m_Surfaces)
            DestroySurface(t);
    }

    // A slot for one render texture; a zero id and a null surface object mean it is empty.
    struct Surface
    {
        TextureID id = 0;
        RenderSurfaceHandle surface;
    };
    // A render texture (64x64 unless told), destroyed with the drawer (after the frame went out).
    Surface& MakeSurface(int32_t width = 64, int32_t height = 64, int32_t layers = 1, uint32_t dimension = 2)
    {
        m_Surfaces.push_back(Surface());
        Surface& t = m_Surfaces.back();
        t.id = m_Device.CreateTextureID();
        // The result is not tested here: callers look at surface.object, which is null when no
        // surface was made. The id is stored in the slot first, so it is freed even then.
        t.surface = m_Device.CreateRenderColorSurface(t.id, width, height, 1, layers, dimension, 8, 0);
        return t;
    }
    // May be called twice on the same slot: each part is released only if present, and the final
    // reset empties both. The heaps scene needs this, as it destroys its second texture long
    // before the destructor visits it again.
    void DestroySurface(Surface& t)
    {
        if (t.surface.object != nullptr)
            m_Device.DestroyRenderSurface(t.surface);
        if (t.id != 0)
            m_Device.FreeTextureID(t.id);
        t = Surface();
    }

    // Makes the back buffer the target and clears it, so it must come before the first draw meant
    // for the display and after offscreen work. A later call would wipe what the display already
    // shows.
    void BindDisplay()
    {
        RenderTargetSetup display;
        display.colorSurfaces[0] = m_Device.GetBackBufferColorSurface();
        display.depthSurface = m_Device.GetBackBufferDepthSurface();
        display.colorCount = 1;
        display.cubemapFace = -1;
        m_Device.SetRenderTargets(display);
        m_Device.SetViewport(RectInt(0, 0, m_Width, m_Height));
        const float grey[4] = {0.15f, 0.15f, 0.2f, 1.0f};
        m_Device.Clear(kGfxClearAll, grey, 1.0f, 0);
    }

    // Builds vertex and fragment stages as two programs, each from its own block. If either fails
    // nothing is set on the device, and the one that was made is still freed by the destructor.
    bool UseSeparatePrograms()
    {
        std::vector<uint8_t> vertex, fragment;
        AppendMetalProgramData(vertex, kSceneVertex, sizeof(kSceneVertex));
        AppendMetalProgramData(fragment, kSceneFragment, sizeof(kSceneFragment));
        GpuProgram* vp = MakeProgram(kShaderGpuProgramMetalVS, vertex);
        GpuProgram* fp = MakeProgram(kShaderGpuProgramMetalFS, fragment);
        if (vp == nullptr || fp == nullptr)
            return false;
        Use(vp, fp);
        return true;
    }

    bool UseTessellatedProgram()
    {
        // The two arrays are matched by index, so the stage order must be the same in both. The
        // sizes are taken from the shader arrays themselves, since the entries of words are mere
        // pointers and sizeof would give a pointer's size.
        const uint32_t* const words[5] = {kSceneVertex, kSceneControl, kSceneEvaluation, kSceneFragment, kSceneKernel};
        const size_t bytes[5] = {
            sizeof(kSceneVertex), sizeof(kSceneControl), sizeof(kSceneEvaluation), sizeof(kSceneFragment), sizeof(kSceneKernel)};
        const std::vector<uint8_t> block = MakeMetalTessellatedProgram(words, bytes);
        GpuProgram* program = MakeProgram(kShaderGpuProgramMetalVS, block);
        if (program == nullptr)
            return false;
        // A pair of stages draws with its parameters (these have none).
        Use(program, program, &m_Parameters);
        return true;
    }

    // A program pair reading the stereo globals and the eye index, which the device writes.
    bool UseStereoProgram()
    {
        std::vector<uint8_t> vertex, fragment;
        AppendMetalProgramData(vertex, kSceneStereoVertex, sizeof(kSceneStereoVertex));
        AppendMetalProgramData(fragment, kSceneFragment, sizeof(kSceneFragment));
        // The pair is one block: an 8-byte header holding the magic and the vertex part's length,
        // then the vertex part, then the fragment part. With a vertex part of 1000 bytes the
        // fragment part starts at 8 + 1000 = 1008.
        std::vector<uint8_t> pair(8);
        const uint32_t header[2] = {kMetalProgramPairMagic, uint32_t(vertex.size())};
        std::memcpy(pair.data(), header, sizeof(header));
        pair.insert(pair.end(), vertex.begin(), vertex.end());
        pair.insert(pair.end(), fragment.begin(), fragment.end());
        GpuProgram* program = MakeProgram(kShaderGpuProgramMetalVS, pair);
        if (program == nullptr)
            return false;
        // The parameters are a member that is added to, so this runs once per drawer; a second
        // call would add both buffers again. They are declared before Finalize and before the
        // program is set.
        m_StereoParameters.AddConstantBuffer("SedgeStereoGlobals", 1088, 1, 0);
        m_StereoParameters.AddConstantBuffer("SedgeStereoEyeIndex", 16, 2, 0);
        m_StereoParameters.Finalize();
        Use(program, program, &m_StereoParameters);
        return true;
    }

    // Makes a buffer, fills it and keeps it for the destructor; callers must not delete it.
    // Returns null if the device makes none, which each scene checks before drawing with it.
    GfxBuffer* Buffer(const void* data, size_t size, uint32_t stride, uint32_t target)
    {
        GfxBufferDesc desc;
        desc.size = size;
        desc.stride = stride;
        desc.target = target;
        GfxBuffer* b = m_Device.CreateBuffer(desc);
        if (b == nullptr)
            return nullptr;
        m_Device.UpdateBuffer(b, data, 0);
        m_Buffers.push_back(b);
        return b;
    }

    VertexDeclaration* Declaration() { return m_Device.GetVertexDeclaration(m_Layout); }

    GfxDeviceMetal& m_Device;
    int32_t m_Width, m_Height;

private:
    GpuProgram* MakeProgram(int32_t type, const std::vector<uint8_t>& bytes)
    {
        GpuProgramCreateParams params;
        params.inputBindings[kShaderChannelVertex] = 0;
        params.inputBindings[kShaderChannelColor] = 1;
        GpuProgram* made = CreateGpuProgramForRenderer(kGfxRendererMetal, type, ToArray(bytes), params);
        if (made == nullptr)
            return nullptr;
        // Recorded before the support test, so that a program that was made but is not supported
        // is still deleted with the drawer while the caller gets null.
        m_Programs.push_back(made);
        return made->IsSupported() ? made : nullptr;
    }
    void Use(const GpuProgram* vertex, const GpuProgram* fragment, const GpuProgramParameters* parameters = nullptr)
    {
        // Both arrays are indexed by shader type, vertex first and fragment second. A program
        // holding several stages is passed in both places; the parameters stay null for the
        // separate programs.
        const GpuProgram* programs[kShaderTypeCount] = {vertex, fragment, nullptr, nullptr, nullptr, nullptr};
        const GpuProgramParameters* params[kShaderTypeCount] = {parameters, parameters, nullptr, nullptr, nullptr, nullptr};
        const uint8_t* streams[kShaderTypeCount] = {};
        m_Device.SetShadersThreadable(programs, params, streams);
    }

    VertexChannelsInfo m_Layout {};
    GpuProgramParameters m_Parameters;
    GpuProgramParameters m_StereoParameters;
    std::vector<GfxBuffer*> m_Buffers;
    std::vector<GpuProgram*> m_Programs;
    // A deque, because push_back leaves references to its elements valid. Scenes hold several
    // surfaces from MakeSurface at once, and a vector could move the earlier ones as it grows.
    std::deque<Surface> m_Surfaces;
};

// Three triangles of the scene, clockwise (the engine's front faces).
std::vector<SceneVertex> Triangles()
{
    // Nine vertices in groups of three: red at 0, green at 3, blue at 6. The ranges and the
    // indirect arguments count on these starts.
    return {
        {{-0.8f, -0.8f, 0.5f}, {230, 60, 40, 255}}, {{-0.8f, 0.2f, 0.5f}, {230, 60, 40, 255}}, {{0.2f, -0.8f, 0.5f}, {230, 60, 40, 255}},
        {{-0.3f, 0.0f, 0.5f}, {40, 200, 80, 255}}, {{0.2f, 0.9f, 0.5f}, {40, 200, 80, 255}}, {{0.7f, 0.0f, 0.5f}, {40, 200, 80, 255}},
        {{0.1f, -0.9f, 0.5f}, {50, 90, 230, 255}}, {{0.5f, -0.1f, 0.5f}, {50, 90, 230, 255}}, {{0.9f, -0.9f, 0.5f}, {50, 90, 230, 255}},
    };
}

// Draws the same buffer twice, by ranges and by arguments, so the two halves should look alike. It
// succeeds only if the device counted exactly six draws.
bool DrawIndirect(SceneDrawer& s, std::string& summary)
{
    if (!s.UseSeparatePrograms())
        return false;
    const std::vector<SceneVertex> vertices = Triangles();
    GfxBuffer* vb = s.Buffer(vertices.data(), vertices.size() * sizeof(SceneVertex), sizeof(SceneVertex), kGfxBufferTargetVertex);
    // {vertex count, instance count, first vertex, first instance} per triangle.
    const uint32_t arguments[12] = {3, 1, 0, 0, 3, 1, 3, 0, 3, 1, 6, 0};
    GfxBuffer* args = s.Buffer(arguments, sizeof(arguments), 0, 0x100);
    VertexDeclaration* declaration = s.Declaration();
    if (vb == nullptr || args == nullptr || declaration == nullptr)
        return false;
    GfxBuffer* const streams[1] = {vb};
    const uint32_t strides[1] = {sizeof(SceneVertex)};
    // The device's counter keeps running, so the scene's own draws are the difference from this
    // value.
    const int32_t before = s.m_Device.GetDrawCount();
    s.m_Device.SetViewport(RectInt(0, 0, s.m_Width / 2, s.m_Height));
    DrawBuffersRange ranges[3];
    for (int i = 0; i < 3; ++i)
    {
        ranges[i].firstVertex = uint32_t(3 * i);
        ranges[i].vertexCount = 3;
    }
    s.m_Device.DrawBuffers(nullptr, streams, strides, 1, ranges, 3, declaration);
    s.m_Device.SetViewport(RectInt(s.m_Width / 2, 0, s.m_Width / 2, s.m_Height));
    // Each record is four 32-bit words, so record i starts at byte 16 * i. For i = 2 that is byte
    // 32, holding {3, 1, 6, 0}: three vertices from vertex 6, once, which is the blue triangle.
    for (uint32_t i = 0; i < 3; ++i)
        s.m_Device.DrawBuffersIndirect(nullptr, 0, streams, strides, 1, args, 16 * i, kPrimitiveTriangles, declaration);
    const int32_t draws = s.m_Device.GetDrawCount() - before;
    summary = "draws " + std::to_string(draws) + " (3 ranges, 3 indirect)";
    return draws == 6;
}

bool DrawTessellated(SceneDrawer& s, std::string& summary)
{
    if (!GetMetalCaps().tessellation)
    {
        summary = "the device does not tessellate";
        return false;
    }
    if (!s.UseTessellatedProgram())
        return false;
    const SceneVertex patch[3] = {
        {{-0.6f, -0.6f, 0.5f}, {255, 80, 60, 255}}, {{0.0f, 0.6f, 0.5f}, {70, 230, 90, 255}}, {{0.6f, -0.6f, 0.5f}, {60, 110, 255, 255}}};
    GfxBuffer* vb = s.Buffer(patch, sizeof(patch), sizeof(SceneVertex), kGfxBufferTargetVertex);
    VertexDeclaration* declaration = s.Declaration();
    if (vb == nullptr || declaration == nullptr)
        return false;
    GfxBuffer* const streams[1] = {vb};
    const uint32_t strides[1] = {sizeof(SceneVertex)};
    DrawBuffersRange range;
    range.vertexCount = 3;
    const int32_t before = s.m_Device.GetDrawCount();
    // Filled, then its lines in white over it: the split into small triangles shows.
    s.m_Device.DrawBuffers(nullptr, streams, strides, 1, &range, 1, declaration);
    const bool lines = GetMetalCaps().wireframe;
    const SceneVertex white[3] = {
        {{-0.6f, -0.6f, 0.5f}, {255, 255, 255, 255}}, {{0.0f, 0.6f, 0.5f}, {255, 255, 255, 255}}, {{0.6f, -0.6f, 0.5f}, {255, 255, 255, 255}}};
    // The same three positions as the filled patch, in white, so the tessellation splits it alike
    // and the lines fall on the small triangles' edges.
    GfxBuffer* wb = s.Buffer(white, sizeof(white), sizeof(SceneVertex), kGfxBufferTargetVertex);
    GfxBuffer* const whiteStreams[1] = {wb};
    if (lines && wb != nullptr)
    {
        // At the filled patch's depth: drawn whatever the depth says.
        GfxDepthState always;
        always.depthWrite = 0;
        always.depthFunc = kFuncAlways;
        s.m_Device.SetDepthState(s.m_Device.CreateDepthState(always));
        s.m_Device.SetWireframe(true);
        s.m_Device.DrawBuffers(nullptr, whiteStreams, strides, 1, &range, 1, declaration);
        // Switched off at once, so that whatever the device draws next is filled again.
        s.m_Device.SetWireframe(false);
    }
    const int32_t draws = s.m_Device.GetDrawCount() - before;
    summary = "patch draws " + std::to_string(draws) + (lines ? ", lines over it" : ", no line fill");
    // With line fill both draws must count. If the white buffer could not be made the second draw
    // is skipped, the count stays at 1 and the scene fails.
    return draws == (lines ? 2 : 1);
}

// The three triangles drawn in a stereo mode by the ranges of one call; the draws made.
int32_t DrawStereoTriangles(SceneDrawer& s, int32_t mode)
{
    // Returns 0 when the program, buffer or declaration is missing, which no caller takes for
    // success: they expect 6, three ranges for each of two eyes.
    GfxDeviceMetal& device = s.m_Device;
    if (!s.UseStereoProgram())
        return 0;
    const std::vector<SceneVertex> vertices = Triangles();
    GfxBuffer* vb = s.Buffer(vertices.data(), vertices.size() * sizeof(SceneVertex), sizeof(SceneVertex), kGfxBufferTargetVertex);
    VertexDeclaration* declaration = s.Declaration();
    if (vb == nullptr || declaration == nullptr)
        return 0;
    // The eyes a little apart: the left one sees the scene moved right, the right one left.
    device.SetStereoActive(true);
    for (int32_t eye : {kStereoEyeLeft, kStereoEyeRight})
    {
        Matrix4x4f projection, view;
        projection.SetIdentity();
        view.SetIdentity();
        // Element 12 is the x translation of a column-major matrix. The blue corner at x = 0.9
        // goes to 1.05 for the left eye, just past the edge at 1, and to 0.75 for the right.
        view.m_Data[12] = eye == kStereoEyeLeft ? 0.15f : -0.15f;
        device.SetStereoMatrix(eye, kStereoMatrixProjection, projection);
        device.SetStereoMatrix(eye, kStereoMatrixView, view);
    }
    device.SetStereoViewport(kStereoEyeLeft, RectInt(0, 0, s.m_Width / 2, s.m_Height));
    device.SetStereoViewport(kStereoEyeRight, RectInt(s.m_Width / 2, 0, s.m_Width / 2, s.m_Height));
    device.SetSinglePassStereo(mode);
    GfxBuffer* const streams[1] = {vb};
    const uint32_t strides[1] = {sizeof(SceneVertex)};
    DrawBuffersRange ranges[3];
    for (int i = 0; i < 3; ++i)
    {
        ranges[i].firstVertex = uint32_t(3 * i);
        ranges[i].vertexCount = 3;
    }
    const int32_t before = device.GetDrawCount();
    device.DrawBuffers(nullptr, streams, strides, 1, ranges, 3, declaration);
    // Stereo is ended before returning, since the layered scene goes on to bind the display and
    // blit to it as ordinary drawing.
    device.SetSinglePassStereo(kSinglePassStereoNone);
    device.SetStereoActive(false);
    return device.GetDrawCount() - before;
}

bool DrawStereo(SceneDrawer& s, std::string& summary)
{
    const int32_t draws = DrawStereoTriangles(s, kSinglePassStereoSideBySide);
    summary = "draws " + std::to_string(draws) + " (3 ranges, 2 eyes side by side)";
    return draws == 6;
}

// Multiview stereo into the two layers of an array render texture, each layer then
// shown in its half of the display: the picture the side-by-side scene makes.
bool DrawLayeredStereo(SceneDrawer& s, std::string& summary)
{
    GfxDeviceMetal& device = s.m_Device;
    const int32_t w = s.m_Width / 2, h = s.m_Height;
    SceneDrawer::Surface& layers = s.MakeSurface(w, h, 2, kTexDim2DArray);
    // Each half has the size of one layer, so a whole layer can be copied into it.
    SceneDrawer::Surface* halves[2] = {&s.MakeSurface(w, h), &s.MakeSurface(w, h)};
    if (layers.surface.object == nullptr || halves[0]->surface.object == nullptr || halves[1]->surface.object == nullptr)
    {
        summary = "no layered render texture";
        return false;
    }
    RenderTargetSetup setup;
    setup.colorSurfaces[0] = layers.surface.object;
    setup.colorCount = 1;
    setup.depthSlice = -1;  // both layers
    device.SetRenderTargets(setup);
    device.SetViewport(RectInt(0, 0, w, h));
    device.SetSinglePassStereo(kSinglePassStereoMultiview);
    const float grey[4] = {0.15f, 0.15f, 0.2f, 1.0f};
    device.Clear(kGfxClearColor, grey, 1.0f, 0);
    const int32_t draws = DrawStereoTriangles(s, kSinglePassStereoMultiview);
    // Rendering into the layers must be over before they are copied, and the blits below need the
    // display as target.
    s.BindDisplay();
    bool shown = true;
    const float tint[4] = {1, 1, 1, 1};
    for (int32_t eye = 0; eye < 2; ++eye)
    {
        // The final blit takes a texture id and no layer, so each layer goes into a plain 2D
        // texture first.
        device.CopyTextureElement(layers.id, eye, 0, halves[eye]->id, 0, 0);
        const RectInt rect(eye * w, 0, w, h);
        // The blit stands before "&& shown", so the second eye is still drawn when the first
        // fails.
        shown = device.DrawFinalBlitFromTextureID(halves[eye]->id, &rect, tint, false, false) && shown;
    }
    summary = "draws " + std::to_string(draws) + " (3 ranges, 2 eyes into the layers)";
    return draws == 6 && shown;
}

// Checks where the device places textures as well as how they look: it fails if the first four are
// spread over several heaps, or if the fifth is not at the second's old heap and offset.
bool DrawHeaps(SceneDrawer& s, std::string& summary)
{
    GfxDeviceMetal& device = s.m_Device;
    if (!GetMetalCaps().heaps)
    {
        summary = "the device has no heaps";
        return false;
    }
    // The surfaces' places: the second goes before anything is drawn, and the next
    // one of its size takes its room.
    SceneDrawer::Surface* textures[5];
    MetalHeapRange ranges[5];
    for (int i = 0; i < 5; ++i)
    {
        // Freed just before the fifth is made, so its room is there to be taken. Its range was
        // copied into ranges[1] earlier, because destroying it empties the slot.
        if (i == 4)
            s.DestroySurface(*textures[1]);
        textures[i] = &s.MakeSurface();
        const RenderSurfaceBase* made = textures[i]->surface.object;
        ranges[i] = made != nullptr ? static_cast<const RenderSurfaceMetal*>(made)->textureHeap : MetalHeapRange {};
    }
    bool oneHeap = ranges[0].heap != nullptr;
    for (int i = 1; i < 4; ++i)
        oneHeap = oneHeap && ranges[i].heap == ranges[0].heap;
    const bool reused = ranges[4].heap == ranges[1].heap && ranges[4].offset == ranges[1].offset;
    // The second pointer now leads to an emptied slot, so the fifth texture stands in for it in
    // the loops below.
    textures[1] = textures[4];

    const float colors[4][4] = {{0.9f, 0.2f, 0.1f, 1}, {0.95f, 0.85f, 0.1f, 1}, {0.1f, 0.7f, 0.3f, 1}, {0.2f, 0.3f, 0.9f, 1}};
    for (int i = 0; i < 4; ++i)
    {
        RenderTargetSetup setup;
        setup.colorSurfaces[0] = textures[i]->surface.object;
        setup.colorCount = 1;
        setup.cubemapFace = -1;
        device.SetRenderTargets(setup);
        device.Clear(kGfxClearColor, colors[i], 1.0f, 0);
    }
    s.BindDisplay();
    bool drawn = true;
    const float tint[4] = {1, 1, 1, 1};
    const int32_t w = s.m_Width / 2, h = s.m_Height / 2;
    for (int i = 0; i < 4; ++i)
    {
        // i % 2 picks the column and i / 2 the row, with 4 pixels left free on each side. On a 640
        // by 480 display i = 3 gives x 324, y 244 and a size of 312 by 232.
        const RectInt rect((i % 2) * w + 4, (i / 2) * h + 4, w - 8, h - 8);
        drawn = device.DrawFinalBlitFromTextureID(textures[i]->id, &rect, tint, false, false) && drawn;
    }
    summary = std::string("four render textures in ") + (oneHeap ? "one heap" : "SEVERAL HEAPS") + ", the fifth " +
        (reused ? "in the room the second left" : "NOT IN THE SECOND'S ROOM");
    return oneHeap && reused && drawn;
}
}

// Picks the scene by name and returns whether it drew as expected. "heaps" and "layers" render
// offscreen first and bind the display themselves; the others need it bound here. finish runs in
// every case, even for a failed or unknown scene, and a scene that fails early may leave summary
// as the caller passed it.
bool DrawFrameScene(GfxDeviceMetal& device, const char* scene, int32_t width, int32_t height, std::string& summary,
    const std::function<void()>& finish)
{
    SceneDrawer s(device, width, height);
    bool drawn = false;
    if (std::strcmp(scene, "indirect") == 0)
    {
        s.BindDisplay();
        drawn = DrawIndirect(s, summary);
    }
    else if (std::strcmp(scene, "tessellated") == 0)
    {
        s.BindDisplay();
        drawn = DrawTessellated(s, summary);
    }
    else if (std::strcmp(scene, "heaps") == 0)
        drawn = DrawHeaps(s, summary);
    else if (std::strcmp(scene, "stereo") == 0)
    {
        s.BindDisplay();
        drawn = DrawStereo(s, summary);
    }
    else if (std::strcmp(scene, "layers") == 0)
        drawn = DrawLayeredStereo(s, summary);
    else
        summary = "no such scene";
    // The frame goes out while its programs and buffers still stand.
    finish();
    return drawn;
}

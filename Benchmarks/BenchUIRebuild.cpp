// 1,000 dirty images rebuilt in one frame by the UI framework (half plain, half
// nine-sliced, half of each with an Outline): every image is marked dirty and
// the canvases' will-render event runs the rebuild queues, which make each
// mesh and hand it to the image's canvas renderer. The baseline is a plain C++
// loop that builds the same vertices and indices and hands them to the same
// canvas renderers through the same script-side Mesh and CanvasRenderer calls.
// Prints the ratio (goal: at most 2).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "Benchmarks/BenchSummary.h"
#include "Modules/UI/Canvas.h"
#include "Modules/UI/CanvasRenderer.h"
#include "Packages/UI/Core/CanvasScriptAPI.h"
#include "Packages/UI/Core/Image.h"
#include "Packages/UI/Core/VertexHelper.h"
#include "Packages/UI/UIModule.h"
#include "Platform/ScriptRuntime/ScriptRuntime.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Graphics/Sprite.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Scripting/BindingHelpers.h"
#include "Runtime/Scripting/Tests/ScriptRuntimeTestStart.h"
#include "Runtime/Transform/RectTransform.h"
#include "ScriptAPI/CoreModule/CoreModule.h"
#include "ScriptAPI/CoreModule/Mesh.h"
#include "ScriptAPI/CoreModule/Sprite.h"
#include "ScriptAPI/TextRenderingModule/TextRendering.h"

namespace SE = SedgeEngine;
namespace SUI = SedgeEngine::UI;

namespace
{
constexpr int kCount = 1000;
// The layout and the sprite share these numbers on both sides: Start gives them to the image's
// rect and sprite, and BuildQuads computes the baseline's vertices from them, so the two stay
// equal when a value changes here.
constexpr float kWidth = 100, kHeight = 50, kBorder = 10, kSpriteSize = 32;

struct Item
{
    SUI::Image* image;
    SE::CanvasRenderer* renderer;
    bool nineSlice;
    bool outline;
};
// In creation order, which SameVertexCounts depends on: it takes the last item to be the last
// image rebuilt.
std::vector<Item> g_Items;

// The baseline's streams, kept alive by a strong handle on their holder.
struct Streams : System::Object
{
    SUI::Stream<SE::Vector3>* positions;
    SUI::Stream<SE::Color32>* colours;
    SUI::Stream<SE::Vector2>* uv0;
    SUI::Stream<SE::Vector2>* uv1;
    SUI::Stream<SE::Vector2>* uv2;
    SUI::Stream<SE::Vector2>* uv3;
    SUI::Stream<SE::Vector3>* normals;
    SUI::Stream<SE::Vector4>* tangents;
    SUI::Stream<int32_t>* indices;
    SE::Mesh* mesh;
};
Streams* g_Streams = nullptr;

// Adds the script class of this name from the UI assembly to the object and returns its script
// instance. The cast is unchecked, so T must be the type registered under that name. The class is
// set before the component is appended, reset and awakened, as those steps work on a behaviour
// that already knows its script. Callers test the result for null.
template<class T>
T* AddScript(GameObject& go, const char* name)
{
    MonoBehaviour* behaviour = Object::Produce<MonoBehaviour>();
    behaviour->GetScriptReference().SetScriptByClass(*behaviour, sr::FindClass(sr::FindImage(SUI::kUIAssembly), "SedgeEngine.UI", name), nullptr);
    go.AppendComponent(behaviour);
    behaviour->Reset();
    behaviour->AwakeFromLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    return reinterpret_cast<T*>(behaviour->GetScriptInstance());
}

bool Start()
{
    if (!StartScriptRuntimeForTests([] {
            SE::RegisterCoreModule(sr::GetOrCreateImage(SE::kCoreModuleAssembly));
            SE::RegisterTextRenderingModule(sr::GetOrCreateImage(SE::kTextRenderingModuleAssembly));
            SUI::RegisterUIModule(sr::GetOrCreateImage(SUI::kUIAssembly));
            // The holder's class has to be defined before the sr::New<Streams> further down can
            // make one.
            sr::DefineClass<Streams, System::Object>(sr::GetOrCreateImage("BenchUIRebuild.dll"), "Bench", "Streams");
        }))
        return false;
    SetTestAssemblies({{SE::kCoreModuleAssembly, 0}, {SE::kTextRenderingModuleAssembly, 4}, {SE::kUIModuleAssembly, 4},
        {SUI::kUIAssembly, 2}});

    Texture2D* texture = Object::Produce<Texture2D>();
    texture->CreatePixelStorage(int(kSpriteSize), int(kSpriteSize), kTexFormatRGBA32, 0, 1, 1);
    Sprite* nativeSprite = Object::Produce<Sprite>();
    nativeSprite->SetRect(Rectf(0, 0, kSpriteSize, kSpriteSize));
    nativeSprite->SetPivot(Vector2f(0.5f, 0.5f));
    // Ten of the 32 pixels on each side are border, leaving a middle of 12 to stretch. BuildQuads
    // cuts its nine quads with the same border.
    nativeSprite->SetBorder(Vector4f(kBorder, kBorder, kBorder, kBorder));
    nativeSprite->SetPixelsToUnits(100.0f);
    nativeSprite->SetIsPolygon(false);
    nativeSprite->GetRenderData().texture = PPtr<Texture2D>(texture);
    nativeSprite->PrepareRenderData(false);
    nativeSprite->AwakeFromLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    auto* sprite = static_cast<SE::Sprite*>(ScriptingWrapperFor(nativeSprite));
    // One sprite serves all the images. The handle is static and is not freed, so the sprite's
    // wrapper stays alive for the whole run.
    static sr::GCHandle s_Sprite = sr::NewStrongHandle(sprite);
    (void)s_Sprite;

    const char* canvasComponents[] = {"RectTransform", "Canvas"};
    GameObject& root = CreateGameObject("canvas", canvasComponents, 2);
    for (int i = 0; i < kCount; ++i)
    {
        const char* components[] = {"RectTransform", "CanvasRenderer"};
        GameObject& go = CreateGameObject("image", components, 2);
        go.QueryTransform()->SetParent(root.QueryTransform(), Transform::kLocalPositionStays);
        auto* rect = static_cast<UI::RectTransform*>(go.QueryTransform());
        // With both anchors at one point the size delta is the size itself, and with the pivot at
        // (0, 0) the rect runs from (0, 0) to (100, 50) in local space. Those are the coordinates
        // BuildQuads writes, so other anchors or another pivot would part the two sides.
        rect->SetAnchorMin(Vector2f(0, 0));
        rect->SetAnchorMax(Vector2f(0, 0));
        rect->SetPivot(Vector2f(0, 0));
        rect->SetSizeDelta(Vector2f(kWidth, kHeight));
        // Forty images to a row, 5 units apart: image 999 is in column 39 of row 24, at (195,
        // 120).
        rect->SetAnchoredPosition(Vector2f(float(i % 40) * 5, float(i / 40) * 5));
        Item item {};
        // The two flags run through their four combinations every four images: 0 is plain, 1
        // sliced, 2 plain with an outline, 3 sliced with an outline. That makes 250 images of each
        // sort.
        item.nineSlice = i % 2 == 1;
        item.outline = (i / 2) % 2 == 1;
        item.image = AddScript<SUI::Image>(go, "Image");
        if (item.image == nullptr)
            return false;
        item.image->set_sprite(sprite);
        item.image->set_drawMode(item.nineSlice ? SUI::ImageDrawMode::NineSlice : SUI::ImageDrawMode::Plain);
        if (item.outline && AddScript<SUI::Outline>(go, "Outline") == nullptr)
            return false;
        // The script-side wrapper of the canvas renderer on the image's own object, so the
        // baseline and the framework hand their meshes to the same target.
        item.renderer = static_cast<SE::CanvasRenderer*>(ScriptingWrapperFor(go.QueryComponent<UI::CanvasRenderer>()));
        if (item.renderer == nullptr)
            return false;
        g_Items.push_back(item);
    }

    g_Streams = sr::New<Streams>();
    // The handle is taken before the streams are made: the holder is then already held during
    // those allocations, and each stream hangs on it as soon as it is assigned.
    static sr::GCHandle s_Streams = sr::NewStrongHandle(g_Streams);
    (void)s_Streams;
    g_Streams->positions = sr::New<SUI::Stream<SE::Vector3>>();
    g_Streams->colours = sr::New<SUI::Stream<SE::Color32>>();
    g_Streams->uv0 = sr::New<SUI::Stream<SE::Vector2>>();
    g_Streams->uv1 = sr::New<SUI::Stream<SE::Vector2>>();
    g_Streams->uv2 = sr::New<SUI::Stream<SE::Vector2>>();
    g_Streams->uv3 = sr::New<SUI::Stream<SE::Vector2>>();
    g_Streams->normals = sr::New<SUI::Stream<SE::Vector3>>();
    g_Streams->tangents = sr::New<SUI::Stream<SE::Vector4>>();
    g_Streams->indices = sr::New<SUI::Stream<int32_t>>();
    g_Streams->mesh = sr::New<SE::Mesh>(SE::ScriptConstruct {});
    return true;
}

struct Vertex
{
    float x, y, u, v;
    SE::Color32 colour;
};

// Appends the corners in the order (x0, y0), (x0, y1), (x1, y1), (x1, y0). Outline and HandOver
// both cut a quad into triangles as 0, 1, 2 and 2, 3, 0, so a change of this order must be made
// there too.
void AddQuad(std::vector<Vertex>& out, float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1,
    SE::Color32 c)
{
    out.push_back({x0, y0, u0, v0, c});
    out.push_back({x0, y1, u0, v1, c});
    out.push_back({x1, y1, u1, v1, c});
    out.push_back({x1, y0, u1, v0, c});
}

// The image's quads, as vertices in fours.
void BuildQuads(const Item& item, std::vector<Vertex>& quads)
{
    const SE::Color32 white {255, 255, 255, 255};
    quads.clear();
    if (!item.nineSlice)
    {
        AddQuad(quads, 0, 0, kWidth, kHeight, 0, 0, 1, 1, white);
        return;
    }
    // Four cut lines each way give three columns and three rows: x at 0, 10, 90, 100 and y at 0,
    // 10, 40, 50. The corners keep their size of 10 by 10 while the middle takes up the rest.
    const float xs[4] = {0, kBorder, kWidth - kBorder, kWidth};
    const float ys[4] = {0, kBorder, kHeight - kBorder, kHeight};
    // 10 / 32 = 0.3125, so the texture is cut at 0, 0.3125, 0.6875 and 1. One array does for u and
    // v because the sprite is square and its borders are equal.
    const float inner = kBorder / kSpriteSize;
    const float us[4] = {0, inner, 1 - inner, 1};
    for (int x = 0; x < 3; ++x)
        for (int y = 0; y < 3; ++y)
            AddQuad(quads, xs[x], ys[y], xs[x + 1], ys[y + 1], us[x], us[y], us[x + 1], us[y + 1], white);
}

// The outline: the quads as a triangle list, then four shadowed copies, as the effect lays them out.
void Outline(std::vector<Vertex>& quads, std::vector<Vertex>& list)
{
    list.clear();
    // Six list vertices for each four of a quad. Adding 3 to q, rather than subtracting from the
    // size, keeps the test right for an empty vector.
    for (size_t q = 0; q + 3 < quads.size(); q += 4)
        for (int corner : {0, 1, 2, 2, 3, 0})
            list.push_back(quads[q + size_t(corner)]);
    const float signs[4][2] = {{1, 1}, {1, -1}, {-1, 1}, {-1, -1}};
    size_t start = 0;
    for (const auto& s : signs)
    {
        // The end is fixed before the loop because the loop itself lengthens the list. Each pass
        // covers only the untouched copies the pass before it appended, so six vertices grow to
        // 12, 18, 24 and 30.
        const size_t end = list.size();
        for (size_t i = start; i < end; ++i)
        {
            Vertex v = list[i];
            // The untouched vertex goes to the end and its old slot becomes the shadow. After four
            // passes the shadows come first and the original last, so it is drawn over them.
            // Access is by index because push_back may move the storage.
            list.push_back(v);
            v.x += s[0];
            v.y -= s[1];
            // The alpha is read from the slot before it is overwritten. Every pass starts from
            // unshadowed vertices, so an opaque image gives 128 * 255 / 255 = 128 in all four
            // copies, not a value that fades from pass to pass.
            v.colour = SE::Color32 {0, 0, 0, uint8_t(128u * list[i].colour.a / 255u)};
            list[i] = v;
        }
        start = end;
    }
}

void HandOver(const Item& item, const std::vector<Vertex>& vertices, bool triangleList)
{
    Streams& s = *g_Streams;
    // These four have one element type and can share a loop; the others are cleared one by one.
    // All must be emptied, since the same streams serve every image and Add appends.
    for (auto* stream : {s.uv1, s.uv2, s.uv3, s.uv0})
        stream->Clear();
    s.positions->Clear();
    s.colours->Clear();
    s.normals->Clear();
    s.tangents->Clear();
    s.indices->Clear();
    for (const Vertex& v : vertices)
    {
        s.positions->Add(SE::Vector3 {v.x, v.y, 0});
        s.colours->Add(v.colour);
        s.uv0->Add(SE::Vector2 {v.u, v.v});
        s.uv1->Add(SE::Vector2 {0, 0});
        s.uv2->Add(SE::Vector2 {0, 0});
        s.uv3->Add(SE::Vector2 {0, 0});
        s.normals->Add(SE::Vector3 {0, 0, -1});
        s.tangents->Add(SE::Vector4 {1, 0, 0, -1});
    }
    const int32_t count = int32_t(vertices.size());
    // An outlined image comes as a finished triangle list, so its indices just count up. Otherwise
    // each four vertices give six indices: the second quad gives 4, 5, 6, 6, 7, 4.
    if (triangleList)
        for (int32_t i = 0; i < count; ++i)
            s.indices->Add(i);
    else
        for (int32_t q = 0; q + 3 < count; q += 4)
            for (int32_t corner : {0, 1, 2, 2, 3, 0})
                s.indices->Add(q + corner);
    SE::Mesh* mesh = s.mesh;
    // Successive images differ in size, 4 vertices and then 36, so the former contents go first.
    // Vertices are set ahead of the rest because the other streams must match their count and the
    // triangles refer to them.
    mesh->Clear();
    mesh->SetVertices(s.positions);
    mesh->SetColors(s.colours);
    mesh->SetUVs(0, s.uv0);
    mesh->SetUVs(1, s.uv1);
    mesh->SetUVs(2, s.uv2);
    mesh->SetUVs(3, s.uv3);
    mesh->SetNormals(s.normals);
    mesh->SetTangents(s.tangents);
    mesh->SetTriangles(s.indices, 0);
    mesh->RecalculateBounds();
    item.renderer->SetMesh(mesh);
}

// The last image rebuilt leaves its mesh in the graphics' shared work mesh:
// both sides must make as many vertices for it.
bool SameVertexCounts()
{
    // This is also the first rebuild of the images Start made, so it takes place before anything
    // is timed.
    SE::Canvas::SendWillRenderCanvases();
    const int32_t framework = SUI::Graphic::SharedWorkMesh()->get_vertices()->get_Length();
    std::vector<Vertex> quads, list;
    // The last item is number 999, sliced and outlined: 9 quads, 54 list vertices, 270 with the
    // four shadows. Only the count is compared, and a difference ends the program before the
    // benchmarks.
    BuildQuads(g_Items.back(), quads);
    Outline(quads, list);
    const size_t plain = g_Items.back().outline ? list.size() : quads.size();
    std::printf("last image: framework %d vertices, plain loop %zu\n", int(framework), plain);
    return size_t(framework) == plain;
}

void BM_PlainLoop(benchmark::State& state)
{
    // Kept outside the loops so that the vectors' capacity is reused from image to image.
    std::vector<Vertex> quads, list;
    int64_t vertices = 0;
    for (auto _ : state)
    {
        // Reset every iteration, so the counter holds one frame's vertices: 250 * (4 + 36 + 30 +
        // 270) = 85,000.
        vertices = 0;
        for (const Item& item : g_Items)
        {
            BuildQuads(item, quads);
            if (item.outline)
            {
                Outline(quads, list);
                HandOver(item, list, true);
                vertices += int64_t(list.size());
            }
            else
            {
                HandOver(item, quads, false);
                vertices += int64_t(quads.size());
            }
        }
        benchmark::ClobberMemory();
    }
    state.counters["vertices"] = double(vertices);
}
BENCHMARK(BM_PlainLoop)->Unit(benchmark::kMicrosecond);

void BM_FrameworkRebuild(benchmark::State& state)
{
    for (auto _ : state)
    {
        // The marking belongs inside the timed loop: a rebuild uses up the dirty state, and
        // without new marks the next event would find no image to rebuild. Its cost thus counts
        // towards the framework's time.
        for (const Item& item : g_Items)
            item.image->MarkGeometryDirty();
        SE::Canvas::SendWillRenderCanvases();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FrameworkRebuild)->Unit(benchmark::kMicrosecond);
}  // namespace

int main(int argc, char** argv)
{
    if (!Start())
    {
        std::fprintf(stderr, "the engine, the script runtime or the images did not start\n");
        return 1;
    }
    if (!SameVertexCounts())
        return 1;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    BenchSummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double framework = reporter.RealTimeNs("BM_FrameworkRebuild"), plain = reporter.RealTimeNs("BM_PlainLoop");
    const double frameworkCpu = reporter.CpuTimeNs("BM_FrameworkRebuild"), plainCpu = reporter.CpuTimeNs("BM_PlainLoop");
    // A filter on the command line can leave out either benchmark. The ratios are printed only
    // when the times they need are above zero, which also keeps both divisors from being zero.
    if (framework > 0 && plain > 0 && plainCpu > 0)
        std::printf("\n1,000 dirty images, one frame: framework %.1f us, plain loop %.1f us, ratio %.2f (processor time %.2f; "
                    "goal: at most 2)\n",
            framework / 1000.0, plain / 1000.0, framework / plain, frameworkCpu / plainCpu);
    benchmark::Shutdown();
    return 0;
}

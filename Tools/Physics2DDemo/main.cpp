// sedge-physics2d: a stack of 2D boxes dropped on a polygon ground, run by the
// player loop's two 2D physics systems at 60 frames per second over 50 Hz
// steps until every box sleeps; then a ray cast and a circle overlap against
// the stack, and a picture of the scene (PNG, drawn by the program itself).
// The queries go through the script API the game's scripts call, and their hits
// must come sorted. The same drop is run again through our own step of the world,
// through the player loop and then with no worker and with eight, whose boxes
// must rest where the serial step put them. Every check prints "ok" or an error.
// With -window the scene is also shown as it runs, in real time, and the window
// stays until it is closed (or for -hold seconds).
//   sedge-physics2d [-o picture.png] [-window [-hold seconds]]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <box2d/box2d.h>
#include <SDL.h>
#include <png.h>

#include "Modules/Physics2D/Public/BoxCollider2D.h"
#include "Modules/Physics2D/Public/PhysicsManager2D.h"
#include "Modules/Physics2D/Public/PhysicsQuery2D.h"
#include "Modules/Physics2D/Public/PolygonCollider2D.h"
#include "Modules/Physics2D/Public/Rigidbody2D.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Jobs/JobQueue.h"
#include "Runtime/Jobs/JobSystem.h"
#include "Runtime/Misc/EngineInitialization.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Modules/PlayerLoopSystemTypes.h"
#include "Runtime/Player/PlayerLoop.h"
#include "Runtime/Transform/Transform.h"
#include "Runtime/Utilities/RegisterRuntimeInitializeAndCleanup.h"
#include "ScriptAPI/CoreModule/CoreModule.h"
#include "ScriptAPI/CoreModule/MonoBehaviour.h"
#include "ScriptAPI/PhysicsModule/Physics2D.h"

// The demo's script: each collision message it gets, as "<message> <other>".
namespace Physics2DDemoScripts
{
namespace S = SedgeEngine;
inline constexpr char kAssembly[] = "Physics2DDemo.dll";
std::vector<std::string> g_Log;

struct Reporter : S::MonoBehaviour
{
    void Note(const char* message, S::Collision2D* c)
    {
        S::Collider2D* other = c != nullptr ? c->get_collider() : nullptr;
        g_Log.push_back(std::string(message) + " " + (other != nullptr ? sr::ToUtf8(other->get_name()) : "?"));
    }
    void OnCollisionEnter2D(S::Collision2D* c) { Note("OnCollisionEnter2D", c); }
    void OnCollisionExit2D(S::Collision2D* c) { Note("OnCollisionExit2D", c); }
};

void Register(sr::Image* image)
{
    sr::DefineClass<Reporter, S::MonoBehaviour>(image, "Physics2DDemo", "Reporter")
        .Method<&Reporter::OnCollisionEnter2D>("OnCollisionEnter2D", {"collision"})
        .Method<&Reporter::OnCollisionExit2D>("OnCollisionExit2D", {"collision"});
}
} // namespace Physics2DDemoScripts

namespace
{
constexpr int kWidth = 640, kHeight = 400;
constexpr float kLeft = -8.0f, kRight = 8.0f, kBottom = -1.5f;
constexpr int kBoxes = 8;
// How far our step's resting boxes may be from the serial step's.
constexpr float kRestTolerance = 0.02f;

struct Picture
{
    std::vector<uint8_t> rgba = std::vector<uint8_t>(size_t(kWidth) * kHeight * 4, 255);
    float scale = float(kWidth) / (kRight - kLeft);

    void FillConvex(const b2Vec2* points, int count, uint8_t r, uint8_t g, uint8_t b)
    {
        float x0 = 1e9f, x1 = -1e9f, y0 = 1e9f, y1 = -1e9f;
        std::vector<b2Vec2> pixel(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i)
        {
            pixel[size_t(i)].Set((points[i].x - kLeft) * scale, float(kHeight) - (points[i].y - kBottom) * scale);
            x0 = std::min(x0, pixel[size_t(i)].x), x1 = std::max(x1, pixel[size_t(i)].x);
            y0 = std::min(y0, pixel[size_t(i)].y), y1 = std::max(y1, pixel[size_t(i)].y);
        }
        for (int y = std::max(0, int(y0)); y <= std::min(kHeight - 1, int(y1)); ++y)
            for (int x = std::max(0, int(x0)); x <= std::min(kWidth - 1, int(x1)); ++x)
            {
                const b2Vec2 p(float(x) + 0.5f, float(y) + 0.5f);
                bool inside = true;
                for (int i = 0; i < count && inside; ++i)
                {
                    const b2Vec2& a = pixel[size_t(i)];
                    const b2Vec2& c = pixel[size_t((i + 1) % count)];
                    // Screen y points down: the world's counter-clockwise outlines turn clockwise.
                    inside = (c.x - a.x) * (p.y - a.y) - (c.y - a.y) * (p.x - a.x) <= 0.0f;
                }
                if (!inside)
                    continue;
                uint8_t* px = &rgba[(size_t(y) * kWidth + size_t(x)) * 4];
                px[0] = r, px[1] = g, px[2] = b, px[3] = 255;
            }
    }
    void FillCollider(const Collider2D& collider, uint8_t r, uint8_t g, uint8_t b)
    {
        for (b2Fixture* f : collider.GetFixtures())
        {
            if (f->GetShape()->GetType() != b2Shape::e_polygon)
                continue;
            const b2PolygonShape& shape = *static_cast<const b2PolygonShape*>(f->GetShape());
            b2Vec2 world[b2_maxPolygonVertices];
            for (int i = 0; i < shape.m_count; ++i)
                world[i] = b2Mul(f->GetBody()->GetTransform(), shape.m_vertices[i]);
            FillConvex(world, shape.m_count, r, g, b);
        }
    }
    bool Write(const std::string& path)
    {
        png_image image;
        std::memset(&image, 0, sizeof(image));
        image.version = PNG_IMAGE_VERSION;
        image.width = kWidth;
        image.height = kHeight;
        image.format = PNG_FORMAT_RGBA;
        return png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), 0, nullptr) != 0;
    }
};

GameObject& Make(const char* name, const Vector3f& at)
{
    const char* components[] = {"Transform"};
    GameObject& go = CreateGameObject(name, components, 1);
    go.QueryComponent<Transform>()->SetPosition(at);
    return go;
}

bool g_AllPassed = true;
void Check(bool passed, const char* what)
{
    if (passed)
        std::printf("ok: %s\n", what);
    else
        std::printf("error: check failed: %s\n", what);
    g_AllPassed = g_AllPassed && passed;
}

PolygonCollider2D* g_Floor = nullptr;
std::vector<Rigidbody2D*> g_Boxes;

void Draw(Picture& picture)
{
    if (g_Floor != nullptr)
        picture.FillCollider(*g_Floor, 110, 110, 120);
    for (Rigidbody2D* rb : g_Boxes)
        picture.FillCollider(*rb->GetGameObject().QueryComponent<BoxCollider2D>(), 230, 140, 40);
}

// The window of -window: the picture redrawn after every frame, at 60 frames a second.
// The picture is drawn on the CPU, so SDL's software renderer shows it without a GL driver.
struct Window
{
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    bool open = false;

    bool Open()
    {
        if (SDL_Init(SDL_INIT_VIDEO) != 0 ||
            (window = SDL_CreateWindow("sedge-physics2d", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, kWidth, kHeight, SDL_WINDOW_SHOWN)) ==
                nullptr ||
            (renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE)) == nullptr ||
            (texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STREAMING, kWidth, kHeight)) == nullptr)
        {
            std::printf("error: no window: %s\n", SDL_GetError());
            return false;
        }
        open = true;
        return true;
    }
    void Present()
    {
        if (!open)
            return;
        Picture picture;
        Draw(picture);
        SDL_UpdateTexture(texture, nullptr, picture.rgba.data(), kWidth * 4);
        SDL_RenderClear(renderer);
        SDL_RenderCopy(renderer, texture, nullptr, nullptr);
        SDL_RenderPresent(renderer);
        SDL_Event event;
        while (SDL_PollEvent(&event))
            if (event.type == SDL_QUIT)
                open = false;
        SDL_Delay(16);
    }
    // Until it is closed, or for `seconds` when that is not negative.
    void Hold(double seconds)
    {
        for (uint32_t start = SDL_GetTicks(); open && (seconds < 0 || SDL_GetTicks() - start < uint32_t(seconds * 1000.0));)
            Present();
    }
    void Close()
    {
        if (texture != nullptr)
            SDL_DestroyTexture(texture);
        if (renderer != nullptr)
            SDL_DestroyRenderer(renderer);
        if (window != nullptr)
            SDL_DestroyWindow(window);
        // No SDL_Quit: its X11 teardown unloads libraries that still own what they
        // allocated, which then reads as leaked; the process's end closes the display.
        open = false;
    }
} g_Window;

// The stack: boxes over the flat side of the ground, each at its own depth.
void MakeStack(bool interpolated)
{
    g_Boxes.clear();
    for (int i = 0; i < kBoxes; ++i)
    {
        GameObject& go = Make("Box", Vector3f(3.0f + 0.05f * float(i % 2), 0.6f + 1.1f * float(i), float((i * 3) % kBoxes)));
        Rigidbody2D* rb = static_cast<Rigidbody2D*>(AddComponentByName(go, "Rigidbody2D", nullptr));
        rb->m_Interpolate = interpolated ? 1 : 0;
        g_Boxes.push_back(rb);
        AddComponentByName(go, "BoxCollider2D", nullptr);
    }
}

void ClearStack()
{
    for (Rigidbody2D* rb : g_Boxes)
        DestroyObjectHighLevel(rb->GetGameObjectPtr());
    g_Boxes.clear();
}

bool AllAsleep()
{
    bool asleep = true;
    for (Rigidbody2D* rb : g_Boxes)
        asleep = asleep && rb->IsSleeping();
    return asleep;
}

// The largest distance of a box's body from where the serial step left it.
float LargestDistance(const std::vector<Vector2f>& from)
{
    float largest = 0.0f;
    for (size_t i = 0; i < g_Boxes.size() && i < from.size(); ++i)
    {
        const b2Vec2& p = g_Boxes[i]->GetBody()->GetPosition();
        largest = std::max(largest, std::max(std::fabs(p.x - from[i].x), std::fabs(p.y - from[i].y)));
    }
    return largest;
}

std::vector<Vector2f> BodyPositions()
{
    std::vector<Vector2f> out;
    for (Rigidbody2D* rb : g_Boxes)
        out.push_back(Vector2f(rb->GetBody()->GetPosition().x, rb->GetBody()->GetPosition().y));
    return out;
}

// The scripting manager knows the engine's assemblies and the 2D physics module.
void UseScriptAssemblies()
{
    if (MonoManagerInstanceOrNull() == nullptr)
        SetManagerInstance(kMonoManager, Object::Produce<MonoManager>());
    dynamic_array<core::string> names;
    dynamic_array<int32_t> kinds;
    const char* assemblies[] = {"SedgeEngine.dll", SedgeEngine::kCoreModuleAssembly, SedgeEngine::kPhysics2DModuleAssembly,
        Physics2DDemoScripts::kAssembly};
    const int32_t assemblyKinds[] = {0, 2, 2, 2};
    for (int i = 0; i < 4; ++i)
    {
        names.push_back(core::string(assemblies[i]));
        kinds.push_back(assemblyKinds[i]);
    }
    MonoManagerInstance().SetAssemblies(names, kinds);
    MonoManagerInstance().AwakeFromLoad(kDefaultAwakeFromLoad);
}

// Adds the demo's reporting script to an object.
bool AddReporter(GameObject& go)
{
    sr::Class* klass = sr::FindClass(sr::FindImage(Physics2DDemoScripts::kAssembly), "Physics2DDemo", "Reporter");
    if (klass == nullptr)
        return false;
    MonoBehaviour* behaviour = Object::Produce<MonoBehaviour>();
    behaviour->GetScriptReference().SetScriptByClass(*behaviour, klass, nullptr);
    go.AppendComponent(behaviour);
    behaviour->Reset();
    behaviour->AwakeFromLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    return behaviour->GetScriptInstance() != nullptr;
}

// A box made touching a post and flung at a wall: the step's impact phase stops it
// at the wall, away from the post, so the pair begins and ends within one step and
// the next pass sends Enter then Exit. Either step holds only bullets at their impacts.
void TouchAndPartInOneStep(PhysicsScene2D* scene, const char* step, bool bullet)
{
    GameObject& post = Make("Post", Vector3f(-7.0f, 5.0f, 0));
    AddComponentByName(post, "BoxCollider2D", nullptr);
    GameObject& wall = Make("Wall", Vector3f(-4.0f, 5.0f, 0));
    AddComponentByName(wall, "BoxCollider2D", nullptr);
    GameObject& flung = Make("Flung", Vector3f(-6.05f, 5.0f, 0));
    Rigidbody2D* rb = static_cast<Rigidbody2D*>(AddComponentByName(flung, "Rigidbody2D", nullptr));
    rb->SetGravityScale(0.0f);
    if (bullet)
    {
        rb->m_CollisionDetection = 1;
        rb->GetBody()->SetBullet(true);
    }
    AddComponentByName(flung, "BoxCollider2D", nullptr);
    const bool scripted = AddReporter(flung);
    rb->SetVelocity(Vector2f(100.0f, 0.0f));
    Physics2DDemoScripts::g_Log.clear();
    GetPhysicsManager2D()->Simulate(scene, 0.02f);
    std::string heard;
    for (const std::string& line : Physics2DDemoScripts::g_Log)
        heard += (heard.empty() ? "" : ", ") + line;
    std::printf("%s: box flung from a post at a wall, in one step: %s\n", step, heard.c_str());
    const std::vector<std::string> expected = {"OnCollisionEnter2D Post", "OnCollisionExit2D Post", "OnCollisionEnter2D Wall"};
    char what[128];
    std::snprintf(what, sizeof(what), "%s: contact messages Enter then Exit within one step, in order", step);
    Check(scripted && Physics2DDemoScripts::g_Log == expected, what);
    for (GameObject* go : {&flung, &wall, &post})
        DestroyObjectHighLevel(go);

}

// The queries as a script makes them: the hits must come sorted.
void ScriptQueries()
{
    namespace S = SedgeEngine;
    const S::RaycastHit2D first = S::Physics2D::Raycast(S::Vector2{3.0f, 20.0f}, S::Vector2{0.0f, -1.0f}, 30.0f);
    const int32_t top = g_Boxes.back()->GetGameObject().QueryComponent<BoxCollider2D>()->GetInstanceID();
    std::printf("script Raycast down through the stack: first hit collider %d at y %.3f\n", first.m_Collider, first.get_point().y);
    Check(first.m_Collider == top, "script Raycast answers the top box first");

    const float inf = std::numeric_limits<float>::infinity();
    sr::Array<S::RaycastHit2D>* hits = sr::Array<S::RaycastHit2D>::New(16);
    const int32_t count = S::Physics2D::Raycast(S::Vector2{3.0f, 20.0f}, S::Vector2{0.0f, -1.0f},
        S::ContactFilter2D::MakeLayerDepthFilter(S::Physics2D::AllLayers, -inf, inf), hits, 30.0f);
    std::printf("script Raycast into an array: %d hits, fractions", count);
    bool ascending = count == kBoxes + 1;
    for (int32_t i = 0; i < count; ++i)
    {
        std::printf(" %.3f", hits->data()[i].get_fraction());
        ascending = ascending && (i == 0 || hits->data()[i - 1].get_fraction() < hits->data()[i].get_fraction());
    }
    std::printf("\n");
    Check(ascending, "script Raycast hits every box and the ground, by ascending fraction");

    sr::Array<S::Collider2D*>* around = S::Physics2D::OverlapCircleAll(S::Vector2{3.0f, 2.0f}, 2.0f);
    const int32_t found = around != nullptr ? around->get_Length() : 0;
    std::printf("script OverlapCircleAll of radius 2 around (3, 2): %d colliders, depths", found);
    bool byDepth = found >= 3;
    float last = -inf;
    for (int32_t i = 0; i < found; ++i)
    {
        Object* native = Object::IDToPointer(around->data()[i]->GetInstanceID());
        const float z = native != nullptr ? static_cast<Collider2D*>(native)->GetGameObject().QueryComponent<Transform>()->GetPosition().z : inf;
        std::printf(" %.0f", z);
        byDepth = byDepth && z >= last;
        last = z;
    }
    std::printf("\n");
    Check(byDepth, "script OverlapCircleAll answers its colliders by ascending depth");
}
} // namespace

int main(int argc, char** argv)
{
    std::string output = "physics2d.png";
    bool window = false;
    double hold = -1.0;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "-o") == 0 && i + 1 < argc)
            output = argv[++i];
        else if (std::strcmp(argv[i], "-window") == 0)
            window = true;
        else if (std::strcmp(argv[i], "-hold") == 0 && i + 1 < argc)
            hold = std::atof(argv[++i]);
    if (window && !g_Window.Open())
        return 1;
    CallRuntimeInitializers();
    InitializeEngineNoGraphics();
    // Workers as the player has them: the physics jobs run on them.
    InitializeJobSystem();
    // The class post-registration steps (no device is made).
    InitializeEngineGraphics();
    if (!InitializeScriptingRuntime("Data/Managed", "Data/Managed", 0, nullptr))
    {
        std::printf("error: the script runtime did not start\n");
        return 1;
    }
    SedgeEngine::RegisterCoreModule(sr::GetOrCreateImage(SedgeEngine::kCoreModuleAssembly));
    sr::GetOrCreateImage("SedgeEngine.dll");
    SedgeEngine::RegisterPhysics2DModule(sr::GetOrCreateImage(SedgeEngine::kPhysics2DModuleAssembly));
    Physics2DDemoScripts::Register(sr::GetOrCreateImage(Physics2DDemoScripts::kAssembly));
    UseScriptAssemblies();

    Physics2DSettings* settings = Object::Produce<Physics2DSettings>();
    settings->Reset();
    settings->m_Gravity = Vector2f(0.0f, -9.81f);
    SetManagerInstance(kPhysics2DSettings, settings);
    settings->AwakeFromLoad(kDefaultAwakeFromLoad);

    // The player loop with only its two 2D physics systems; frames are timed here.
    PlayerLoopSystemTable& table = GetPlayerLoopSystemTable();
    const PlayerLoopUpdateFunction fixed = *GetPlayerLoopSlot("FixedUpdate/Physics2DFixedUpdate");
    const PlayerLoopUpdateFunction update = *GetPlayerLoopSlot("PreUpdate/Physics2DUpdate");
    if (fixed == nullptr || update == nullptr)
    {
        std::printf("error: the 2D physics systems are not in the player loop\n");
        return 1;
    }
    SetPlayerLoopClassLookup(nullptr);
    for (PlayerLoopUpdateFunction& f : table.updateFunctions)
        f = nullptr;
    *GetPlayerLoopSlot("FixedUpdate/Physics2DFixedUpdate") = fixed;
    *GetPlayerLoopSlot("PreUpdate/Physics2DUpdate") = update;
    TimeManager& time = GetTimeManager();
    time.SetFixedDeltaTime(0.02f);
    time.ResetTime();
    time.TakeFixedStep();

    // A ground with a raised middle, and a stack of boxes falling onto its flat side.
    GameObject& ground = Make("Ground", Vector3f(0, 0, 0));
    g_Floor = static_cast<PolygonCollider2D*>(AddComponentByName(ground, "PolygonCollider2D", nullptr));
    Polygon2D::TPaths paths(kMemTempAlloc);
    Polygon2D::TPath outline(kMemTempAlloc);
    for (const Vector2f& p : {Vector2f(-8, -1), Vector2f(8, -1), Vector2f(8, 0), Vector2f(-1, 0), Vector2f(-2.5f, 1.5f),
             Vector2f(-4, 0), Vector2f(-8, 0)})
        outline.push_back(p);
    paths.push_back(outline);
    g_Floor->SetPaths(paths);
    MakeStack(true);

    // 60 frames a second over 50 Hz steps: the interpolated top box moves on every frame while it falls.
    int frames = 0, stillWhileFalling = 0;
    float last = g_Boxes.back()->GetGameObject().QueryComponent<Transform>()->GetPosition().y;
    bool asleep = false;
    for (; frames < 60 * 30 && !asleep; ++frames)
    {
        time.NextFrame(1.0 / 60.0);
        PlayerLoop();
        g_Window.Present();
        const float now = g_Boxes.back()->GetGameObject().QueryComponent<Transform>()->GetPosition().y;
        if (frames > 3 && frames < 30 && std::fabs(now - last) < 1e-6f)
            ++stillWhileFalling;
        last = now;
        asleep = AllAsleep();
    }
    std::printf("%d boxes %s after %d frames (%.2f s); interpolated frames without movement while falling: %d\n", kBoxes,
        asleep ? "settled and asleep" : "not asleep", frames, frames / 60.0, stillWhileFalling);
    for (size_t i = 0; i < g_Boxes.size(); ++i)
    {
        const Vector3f p = g_Boxes[i]->GetGameObject().QueryComponent<Transform>()->GetPosition();
        std::printf("box %zu at (%.3f, %.3f)\n", i, p.x, p.y);
    }
    Check(asleep, "the stack settles and sleeps");
    Check(stillWhileFalling == 0, "the interpolated box moves on every 60 Hz frame over 50 Hz steps");

    ScriptQueries();
    {
        PhysicsManager2D* manager = GetPhysicsManager2D();
        TouchAndPartInOneStep(manager->GetPhysicsScene(manager->GetDefaultPhysicsScene()), "serial step", true);
    }

    Picture picture;
    Draw(picture);
    if (!picture.Write(output))
    {
        std::printf("error: cannot write %s\n", output.c_str());
        return 1;
    }
    std::printf("picture: %s\n", output.c_str());

    // The same drop again through our own step (the job options' multithreading, on
    // the job queue's workers): the boxes come to rest where the serial step put them.
    const std::vector<Vector2f> serial = BodyPositions();
    ClearStack();
    settings->m_JobOptions.useMultithreading = true;
    settings->AwakeFromLoad(kDefaultAwakeFromLoad);
    MakeStack(false);
    int ownFrames = 0;
    for (; ownFrames < 60 * 30 && !AllAsleep(); ++ownFrames)
    {
        time.NextFrame(1.0 / 60.0);
        PlayerLoop();
        g_Window.Present();
    }
    const float playerLargest = LargestDistance(serial);
    PhysicsManager2D* manager = GetPhysicsManager2D();
    PhysicsScene2D* scene = manager->GetPhysicsScene(manager->GetDefaultPhysicsScene());
    std::printf("our step through the player loop (%d workers): %s after %d frames, largest distance from the serial rest %.4f\n",
        GetJobWorkerCount(), AllAsleep() ? "settled and asleep" : "not asleep", ownFrames, playerLargest);
    Check(!scene->GetWorldStep().GetLastStepWasLibrary(), "the job options put the scene on our step");
    Check(AllAsleep() && playerLargest < kRestTolerance, "our step through the player loop rests where the serial step did");
    TouchAndPartInOneStep(scene, "our step", true);

    // And straight, with no worker and with eight.
    std::vector<Vector2f> byWorkers[2];
    const int workers[2] = {0, 8};
    for (int w = 0; w < 2; ++w)
    {
        ClearStack();
        MakeStack(false);
        manager->Simulate(scene, 0.02f); // the bodies and their contacts are made
        int steps = 0;
        for (; steps < 50 * 20 && !AllAsleep(); ++steps)
        {
            scene->GetWorldStep().Step(*scene->GetWorld(), 0.02f, settings->GetVelocityIterations(), settings->GetPositionIterations(),
                GetPhysicsTuning2D(), workers[w]);
            if (steps % 3 == 0)
                g_Window.Present();
        }
        byWorkers[w] = BodyPositions();
        const float largest = LargestDistance(serial);
        char what[128];
        std::snprintf(what, sizeof(what), "our step with %d workers rests where the serial step did", workers[w]);
        std::printf("our step with %d workers: %s after %d steps, largest distance from the serial rest %.4f\n", workers[w],
            AllAsleep() ? "settled and asleep" : "not asleep", steps, largest);
        Check(AllAsleep() && largest < kRestTolerance, what);
    }
    float apart = 0.0f;
    for (size_t i = 0; i < byWorkers[0].size() && i < byWorkers[1].size(); ++i)
        apart = std::max(apart, std::max(std::fabs(byWorkers[0][i].x - byWorkers[1][i].x), std::fabs(byWorkers[0][i].y - byWorkers[1][i].y)));
    // Each run starts from the world the one before left (proxy ids, contact order), which moves the
    // float rounding; the worker count itself changes nothing.
    std::printf("0 and 8 workers end %.4f apart\n", apart);

    g_Window.Hold(hold);
    g_Window.Close();
    StopJobWorkers();
    CleanupJobSystem();
    // What the engine retired at its last frames goes with the process's clean-ups.
    CallRuntimeCleanups();
    return g_AllPassed ? 0 : 1;
}

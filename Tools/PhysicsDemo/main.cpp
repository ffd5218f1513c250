// sedge-physicsdemo: boxes, a ball and a capsule dropped on a ground box, run by
// the player loop's physics systems at 60 frames per second over 50 Hz steps
// until every body sleeps (interpolated, so they move every frame; a box without
// interpolation beside them stands still on some frames); then a ray down through
// the stack, a sphere overlap, a character controller walking into a wall. A
// second scene has scripts report what they are told: a crate lands on a pedestal
// and is lifted off it (collision enter, stays, exit), a ball falls through a
// trigger (trigger enter and exit only), a spring joint is pulled past its break
// force ("OnJointBreak"); a controller climbs a 0.3 step and is refused by a
// 60-degree slope. Both scenes are drawn from the front, one above the other
// (PNG, drawn by the program itself). Every check prints "ok" or "FAILED".
// With -window the scenes are also shown as they run, in real time, and the window
// stays until it is closed (or for -hold seconds).
//   sedge-physicsdemo [-o picture.png] [-window [-hold seconds]]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <SDL.h>
#include <png.h>

#include "Modules/Physics/PhysicsManager.h"
#include "Modules/Physics/Public/CharacterController.h"
#include "Modules/Physics/Public/Collider.h"
#include "Modules/Physics/Public/IPhysics.h"
#include "Modules/Physics/Public/IRaycast.h"
#include "Modules/Physics/Public/Joint.h"
#include "Modules/Physics/Public/PhysicsQuery.h"
#include "Modules/Physics/Public/Rigidbody.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Jobs/JobSystem.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Misc/EngineInitialization.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Modules/ModuleInterfaces.h"
#include "Runtime/Modules/PlayerLoopSystemTypes.h"
#include "Runtime/Player/PlayerLoop.h"
#include "Runtime/Transform/Transform.h"
#include "Runtime/Utilities/RegisterRuntimeInitializeAndCleanup.h"
#include "ScriptAPI/CoreModule/CoreModule.h"
#include "ScriptAPI/CoreModule/MonoBehaviour.h"
#include "ScriptAPI/PhysicsModule/Physics.h"
#include "ScriptAPI/PhysicsModule/PhysicsHits.h"

// The demo's script: each message it gets, as "<own name> <message> <other>".
namespace PhysicsDemoScripts
{
namespace S = SedgeEngine;
inline constexpr char kAssembly[] = "PhysicsDemo.dll";
std::vector<std::string> g_Log;

struct Reporter : S::MonoBehaviour
{
    void Note(const char* message, S::Object* other)
    {
        g_Log.push_back(sr::ToUtf8(get_name()) + " " + message + (other != nullptr ? " " + sr::ToUtf8(other->get_name()) : ""));
    }
    void OnCollisionEnter(S::Collision* c) { Note("OnCollisionEnter", c != nullptr ? c->get_collider() : nullptr); }
    void OnCollisionStay(S::Collision* c) { Note("OnCollisionStay", c != nullptr ? c->get_collider() : nullptr); }
    void OnCollisionExit(S::Collision* c) { Note("OnCollisionExit", c != nullptr ? c->get_collider() : nullptr); }
    void OnTriggerEnter(S::Collider* other) { Note("OnTriggerEnter", other); }
    void OnTriggerExit(S::Collider* other) { Note("OnTriggerExit", other); }
    void OnJointBreak(float force)
    {
        char text[64];
        std::snprintf(text, sizeof(text), "OnJointBreak %.0f", force);
        Note(text, nullptr);
    }
};

void Register(sr::Image* image)
{
    sr::DefineClass<Reporter, S::MonoBehaviour>(image, "PhysicsDemo", "Reporter")
        .Method<&Reporter::OnCollisionEnter>("OnCollisionEnter", {"collision"})
        .Method<&Reporter::OnCollisionStay>("OnCollisionStay", {"collision"})
        .Method<&Reporter::OnCollisionExit>("OnCollisionExit", {"collision"})
        .Method<&Reporter::OnTriggerEnter>("OnTriggerEnter", {"other"})
        .Method<&Reporter::OnTriggerExit>("OnTriggerExit", {"other"})
        .Method<&Reporter::OnJointBreak>("OnJointBreak", {"breakForce"});
}
} // namespace PhysicsDemoScripts

namespace
{
constexpr int kWidth = 640, kPanelHeight = 400, kHeight = 2 * kPanelHeight;

struct Point
{
    float x, y;
};

float Cross(const Point& o, const Point& a, const Point& b) { return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x); }

// The convex outline of the points, counter-clockwise.
std::vector<Point> Hull(std::vector<Point> p)
{
    std::sort(p.begin(), p.end(), [](const Point& a, const Point& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    std::vector<Point> h(p.size() * 2);
    size_t k = 0;
    for (size_t i = 0; i < p.size(); ++i)
    {
        while (k >= 2 && Cross(h[k - 2], h[k - 1], p[i]) <= 0)
            --k;
        h[k++] = p[i];
    }
    for (size_t i = p.size() - 1, t = k + 1; i > 0; --i)
    {
        while (k >= t && Cross(h[k - 2], h[k - 1], p[i - 1]) <= 0)
            --k;
        h[k++] = p[i - 1];
    }
    h.resize(k > 1 ? k - 1 : k);
    return h;
}

// Two panels, one above the other, each showing a span of x from a floor height up.
struct Picture
{
    std::vector<uint8_t> rgba = std::vector<uint8_t>(size_t(kWidth) * kHeight * 4, 255);
    float left = -8.0f, bottom = -1.5f, scale = float(kWidth) / 16.0f;
    int top = 0;

    void Panel(int index, float fromX, float toX, float floorY)
    {
        top = index * kPanelHeight;
        left = fromX;
        bottom = floorY;
        scale = float(kWidth) / (toX - fromX);
        // A thin line between the panels.
        for (int x = 0; x < kWidth && index > 0; ++x)
            for (int y = top; y < top + 2; ++y)
            {
                const uint8_t black[3] = {0, 0, 0};
                Plot(x, y, black);
            }
    }
    Point ToPixel(float x, float y) const { return Point{(x - left) * scale, float(top + kPanelHeight) - (y - bottom) * scale}; }
    void Plot(int x, int y, const uint8_t colour[3])
    {
        if (x < 0 || y < top || x >= kWidth || y >= top + kPanelHeight)
            return;
        uint8_t* px = &rgba[(size_t(y) * kWidth + size_t(x)) * 4];
        px[0] = colour[0], px[1] = colour[1], px[2] = colour[2], px[3] = 255;
    }
    // Fills a convex outline given in world x-y.
    void FillConvex(const std::vector<Point>& world, const uint8_t colour[3])
    {
        std::vector<Point> pixel;
        for (const Point& p : world)
            pixel.push_back(ToPixel(p.x, p.y));
        float x0 = 1e9f, x1 = -1e9f, y0 = 1e9f, y1 = -1e9f;
        for (const Point& p : pixel)
            x0 = std::min(x0, p.x), x1 = std::max(x1, p.x), y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
        for (int y = std::max(0, int(y0)); y <= std::min(kHeight - 1, int(y1)); ++y)
            for (int x = std::max(0, int(x0)); x <= std::min(kWidth - 1, int(x1)); ++x)
            {
                const Point p{float(x) + 0.5f, float(y) + 0.5f};
                bool inside = true;
                for (size_t i = 0; i < pixel.size() && inside; ++i)
                    // Screen y points down: the world's counter-clockwise outlines turn clockwise.
                    inside = Cross(pixel[i], pixel[(i + 1) % pixel.size()], p) <= 0.0f;
                if (inside)
                    Plot(x, y, colour);
            }
    }
    void FillCircle(float cx, float cy, float r, const uint8_t colour[3])
    {
        const Point c = ToPixel(cx, cy);
        const float pr = r * scale;
        for (int y = int(c.y - pr); y <= int(c.y + pr); ++y)
            for (int x = int(c.x - pr); x <= int(c.x + pr); ++x)
                if ((float(x) + 0.5f - c.x) * (float(x) + 0.5f - c.x) + (float(y) + 0.5f - c.y) * (float(y) + 0.5f - c.y) <= pr * pr)
                    Plot(x, y, colour);
    }
    // A collider as its primitive seen from the front (looking along +z).
    void FillCollider(Collider& collider, const uint8_t colour[3])
    {
        IPhysics::ColliderPrimitive p;
        if (!GetPhysicsInterface()->GetColliderPrimitive(&collider, p))
            return;
        if (p.kind == 2)
        {
            FillCircle(p.center.x, p.center.y, p.size.x * 0.5f, colour);
            return;
        }
        const Vector3f half = p.size * 0.5f;
        if (p.kind == 3)
        {
            // Seen from the front a capsule is its projected axis widened by its radius.
            const float radius = std::min(half.x, half.z);
            const Vector3f a = p.center + RotateVectorByQuat(p.rotation, Vector3f(0, half.y - radius, 0));
            const Vector3f b = p.center - RotateVectorByQuat(p.rotation, Vector3f(0, half.y - radius, 0));
            FillSegment(Point{a.x, a.y}, Point{b.x, b.y}, radius, colour);
            return;
        }
        std::vector<Point> corners;
        for (int i = 0; i < 8; ++i)
        {
            const Vector3f local((i & 1) ? half.x : -half.x, (i & 2) ? half.y : -half.y, (i & 4) ? half.z : -half.z);
            const Vector3f w = p.center + RotateVectorByQuat(p.rotation, local);
            corners.push_back(Point{w.x, w.y});
        }
        FillConvex(Hull(corners), colour);
    }
    // A segment widened by `radius`, with round ends.
    void FillSegment(const Point& a, const Point& b, float radius, const uint8_t colour[3])
    {
        const float dx = b.x - a.x, dy = b.y - a.y, l = std::sqrt(dx * dx + dy * dy);
        if (l > 1e-6f)
        {
            const float nx = -dy / l * radius, ny = dx / l * radius;
            FillConvex(Hull({Point{a.x + nx, a.y + ny}, Point{a.x - nx, a.y - ny}, Point{b.x + nx, b.y + ny}, Point{b.x - nx, b.y - ny}}),
                colour);
        }
        FillCircle(a.x, a.y, radius, colour);
        FillCircle(b.x, b.y, radius, colour);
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

GameObject& Make(const char* name, std::vector<const char*> components, const Vector3f& at)
{
    components.insert(components.begin(), "Transform");
    GameObject& go = CreateGameObject(name, components.data(), int(components.size()));
    go.QueryComponent<Transform>()->SetPosition(at);
    return go;
}

GameObject& MakeBox(const char* name, const Vector3f& at, const Vector3f& size, bool body = false)
{
    GameObject& go = body ? Make(name, {"BoxCollider", "Rigidbody"}, at) : Make(name, {"BoxCollider"}, at);
    go.QueryComponent<BoxCollider>()->SetSize(size);
    return go;
}

// The scripting manager knows the engine's assemblies, the physics module's and the demo's.
void UseScriptAssemblies()
{
    if (MonoManagerInstanceOrNull() == nullptr)
        SetManagerInstance(kMonoManager, Object::Produce<MonoManager>());
    dynamic_array<core::string> names;
    dynamic_array<int32_t> kinds;
    const char* assemblies[] = {"SedgeEngine.dll", SedgeEngine::kCoreModuleAssembly, SedgeEngine::kPhysicsModuleAssembly,
        PhysicsDemoScripts::kAssembly};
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
    sr::Class* klass = sr::FindClass(sr::FindImage(PhysicsDemoScripts::kAssembly), "PhysicsDemo", "Reporter");
    if (klass == nullptr)
        return false;
    MonoBehaviour* behaviour = Object::Produce<MonoBehaviour>();
    behaviour->GetScriptReference().SetScriptByClass(*behaviour, klass, nullptr);
    go.AppendComponent(behaviour);
    behaviour->Reset();
    behaviour->AwakeFromLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    return behaviour->GetScriptInstance() != nullptr;
}

const uint8_t kGrey[3] = {110, 110, 120}, kOrange[3] = {230, 140, 40}, kBlue[3] = {60, 120, 220}, kGreen[3] = {60, 170, 90},
              kPale[3] = {200, 225, 250}, kRed[3] = {200, 60, 60};

// What the picture shows, in drawing order: an object, its colour and its panel.
struct Shown
{
    GameObject* go;
    const uint8_t* colour;
    int panel;
};
std::vector<Shown> g_Shown;

GameObject& Show(GameObject& go, int panel, const uint8_t* colour)
{
    g_Shown.push_back(Shown{&go, colour, panel});
    return go;
}

// Both scenes from the front: the first around the origin, the second far to the side.
void DrawAll(Picture& picture)
{
    const float spans[2][2] = {{-8.0f, 8.0f}, {89.0f, 111.0f}};
    for (int panel = 0; panel < 2; ++panel)
    {
        picture.Panel(panel, spans[panel][0], spans[panel][1], -1.5f);
        for (const Shown& shown : g_Shown)
        {
            if (shown.panel != panel)
                continue;
            if (CharacterController* c = shown.go->QueryComponent<CharacterController>())
            {
                // A controller as its capsule: centre, radius and height.
                const Vector3f centre = shown.go->QueryComponent<Transform>()->GetPosition() + c->GetCenter();
                const float half = std::max(0.0f, c->GetHeight() * 0.5f - c->GetRadius());
                picture.FillSegment(Point{centre.x, centre.y - half}, Point{centre.x, centre.y + half}, c->GetRadius(), shown.colour);
            }
            else if (Collider* collider = shown.go->QueryComponent<Collider>())
                picture.FillCollider(*collider, shown.colour);
        }
    }
}

// The window of -window: the picture redrawn after every frame, at 60 frames a second.
struct Window
{
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    bool open = false;

    bool Open()
    {
        if (SDL_Init(SDL_INIT_VIDEO) != 0 ||
            (window = SDL_CreateWindow("sedge-physicsdemo", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, kWidth, kHeight, SDL_WINDOW_SHOWN)) ==
                nullptr ||
            (renderer = SDL_CreateRenderer(window, -1, 0)) == nullptr ||
            (texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STREAMING, kWidth, kHeight)) == nullptr)
        {
            std::printf("no window: %s\n", SDL_GetError());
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
        DrawAll(picture);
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
        if (window != nullptr)
            SDL_Quit();
        open = false;
    }
} g_Window;

// One frame of the player loop at 60 frames a second.
void Frame()
{
    GetTimeManager().NextFrame(1.0 / 60.0);
    PlayerLoop();
    g_Window.Present();
}

// The script log since `from`.
std::vector<std::string> Messages(size_t from)
{
    const std::vector<std::string>& log = PhysicsDemoScripts::g_Log;
    return std::vector<std::string>(log.begin() + std::ptrdiff_t(std::min(from, log.size())), log.end());
}

// What one object was told, in order, each run of the same message once, and
// how many times each run was sent.
std::vector<std::string> Of(const std::vector<std::string>& messages, const std::string& receiver, std::vector<int>* counts = nullptr)
{
    std::vector<std::string> out;
    for (const std::string& m : messages)
    {
        if (m.compare(0, receiver.size() + 1, receiver + " ") != 0)
            continue;
        if (!out.empty() && out.back() == m)
        {
            if (counts != nullptr)
                ++counts->back();
            continue;
        }
        out.push_back(m);
        if (counts != nullptr)
            counts->push_back(1);
    }
    return out;
}

void Print(const std::vector<std::string>& messages, std::initializer_list<const char*> receivers)
{
    for (const char* receiver : receivers)
    {
        std::vector<int> counts;
        const std::vector<std::string> runs = Of(messages, receiver, &counts);
        std::printf("  %s:", receiver);
        for (size_t i = 0; i < runs.size(); ++i)
            std::printf("%s %s%s", i == 0 ? "" : ",", runs[i].c_str() + std::strlen(receiver) + 1,
                counts[i] > 1 ? (" x" + std::to_string(counts[i])).c_str() : "");
        std::printf("%s\n", runs.empty() ? " nothing" : "");
    }
}

bool g_AllPassed = true;

void Check(bool passed, const char* what)
{
    std::printf("%s: %s\n", what, passed ? "ok" : "FAILED");
    g_AllPassed = g_AllPassed && passed;
}

} // namespace

int main(int argc, char** argv)
{
    std::string output = "physics.png";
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
    // Static registrations (the engine's messages among them) first.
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
    SedgeEngine::RegisterPhysicsModule(sr::GetOrCreateImage(SedgeEngine::kPhysicsModuleAssembly));
    PhysicsDemoScripts::Register(sr::GetOrCreateImage(PhysicsDemoScripts::kAssembly));
    UseScriptAssemblies();

    PhysicsManager* manager = Object::Produce<PhysicsManager>();
    manager->Reset();
    SetManagerInstance(kPhysicsManager, manager);
    manager->AwakeFromLoad(kDefaultAwakeFromLoad);
    if (GetPhysicsInterface() == nullptr || GetRaycastInterface() == nullptr)
    {
        std::printf("error: the physics kit did not start\n");
        return 1;
    }

    // The player loop with only its physics systems; frames are timed here.
    PlayerLoopSystemTable& table = GetPlayerLoopSystemTable();
    const char* systems[] = {"EarlyUpdate/PhysicsResetInterpolatedTransformPosition", "FixedUpdate/PhysicsFixedUpdate", "PreUpdate/PhysicsUpdate"};
    PlayerLoopUpdateFunction kept[3];
    for (int i = 0; i < 3; ++i)
        if ((kept[i] = *GetPlayerLoopSlot(systems[i])) == nullptr)
        {
            std::printf("error: %s is not in the player loop\n", systems[i]);
            return 1;
        }
    SetPlayerLoopClassLookup(nullptr);
    for (PlayerLoopUpdateFunction& f : table.updateFunctions)
        f = nullptr;
    for (int i = 0; i < 3; ++i)
        *GetPlayerLoopSlot(systems[i]) = kept[i];
    TimeManager& time = GetTimeManager();
    time.SetFixedDeltaTime(0.02f);
    time.ResetTime();
    time.TakeFixedStep();

    // ---- Scene 1: a ground and a wall; a stack of boxes, a ball and a capsule above the ground.
    Show(MakeBox("Ground", Vector3f(0, -0.5f, 0), Vector3f(16, 1, 4)), 0, kGrey);
    Show(MakeBox("Wall", Vector3f(-5, 1, 0), Vector3f(0.5f, 2, 4)), 0, kGrey);
    std::vector<Rigidbody*> bodies;
    for (int i = 0; i < 6; ++i)
    {
        GameObject& box = Make("Box", {"BoxCollider", "Rigidbody"}, Vector3f(3.0f + 0.04f * float(i % 2), 0.6f + 1.1f * float(i), 0));
        box.QueryComponent<Rigidbody>()->SetInterpolation(Rigidbody::kInterpolate);
        bodies.push_back(box.QueryComponent<Rigidbody>());
        Show(box, 0, kOrange);
    }
    GameObject& ball = Show(Make("Ball", {"SphereCollider", "Rigidbody"}, Vector3f(0.0f, 3.0f, 0)), 0, kBlue);
    bodies.push_back(ball.QueryComponent<Rigidbody>());
    // Leaning, so that it falls over sideways in the picture's plane.
    GameObject& capsule = Show(Make("Capsule", {"CapsuleCollider", "Rigidbody"}, Vector3f(-1.5f, 2.0f, 0)), 0, kBlue);
    capsule.QueryComponent<Transform>()->SetRotation(Quaternionf(0, 0, std::sin(0.25f), std::cos(0.25f)));
    capsule.QueryComponent<CapsuleCollider>()->SetHeight(2.0f);
    bodies.push_back(capsule.QueryComponent<Rigidbody>());
    // The same fall as the top box without interpolation: it stands still on every sixth frame.
    GameObject& plain = Show(MakeBox("Plain", Vector3f(-6.6f, 6.2f, 0), Vector3f(1, 1, 1), true), 0, kRed);
    bodies.push_back(plain.QueryComponent<Rigidbody>());
    PhysicsManager::SyncTransforms();

    // 60 frames a second over 50 Hz steps: the interpolated top box never stands still while it falls.
    int frames = 0, stillWhileFalling = 0, plainStill = 0;
    Transform& top = *bodies[5]->GetGameObject().QueryComponent<Transform>();
    Transform& plainTransform = *plain.QueryComponent<Transform>();
    float last = top.GetPosition().y, plainLast = plainTransform.GetPosition().y;
    bool asleep = false;
    for (; frames < 60 * 30 && !asleep; ++frames)
    {
        Frame();
        const float now = top.GetPosition().y, plainNow = plainTransform.GetPosition().y;
        if (frames > 3 && frames < 30)
        {
            stillWhileFalling += std::fabs(now - last) < 1e-6f ? 1 : 0;
            plainStill += std::fabs(plainNow - plainLast) < 1e-6f ? 1 : 0;
        }
        last = now;
        plainLast = plainNow;
        asleep = true;
        for (Rigidbody* rb : bodies)
            asleep = asleep && rb->IsSleeping();
    }
    std::printf("%zu bodies %s after %d frames (%.2f s)\n", bodies.size(), asleep ? "settled and asleep" : "not asleep", frames, frames / 60.0);
    std::printf("frames 4-29 without movement while falling: interpolated %d, not interpolated %d\n", stillWhileFalling, plainStill);
    Check(asleep, "every body comes to rest and sleeps");
    Check(stillWhileFalling == 0 && plainStill >= 3, "interpolated bodies move on every frame at 60 fps over 50 Hz steps");
    for (Rigidbody* rb : bodies)
    {
        const Vector3f p = rb->GetGameObject().QueryComponent<Transform>()->GetPosition();
        const Vector3f up = RotateVectorByQuat(rb->GetGameObject().QueryComponent<Transform>()->GetRotation(), Vector3f(0, 1, 0));
        std::printf("%s at (%.3f, %.3f, %.3f), up (%.2f, %.2f, %.2f)\n", rb->GetGameObject().GetName(), p.x, p.y, p.z, up.x, up.y, up.z);
    }

    // Queries: a ray down through the stack and a sphere around its middle.
    const int32_t scene = GetPhysicsInterface()->GetDefaultPhysicsSceneHandle();
    std::vector<RaycastHit> hits;
    GetRaycastInterface()->RaycastAll(scene, Ray(Vector3f(3.0f, 20.0f, 0), Vector3f(0, -1, 0)), -1, 0, hits, 30.0f);
    std::sort(hits.begin(), hits.end(), [](const RaycastHit& a, const RaycastHit& b) { return a.distance < b.distance; });
    std::printf("ray down through the stack: %zu hits, distances", hits.size());
    for (const RaycastHit& hit : hits)
        std::printf(" %.3f", hit.distance);
    std::printf("\n");
    Check(hits.size() >= 7, "the ray finds the six boxes and the ground");
    const std::vector<Collider*> around = PhysicsQuery::OverlapSphere(scene, Vector3f(3.0f, 3.0f, 0), 1.2f, -1, kQueryTriggerUseGlobal);
    std::printf("sphere of radius 1.2 around (3, 3, 0): %zu colliders\n", around.size());

    // A character controller walks left along the ground until the wall stops it.
    GameObject& walker = Show(Make("Walker", {"CharacterController"}, Vector3f(-2.0f, 1.1f, 0)), 0, kGreen);
    CharacterController& controller = *walker.QueryComponent<CharacterController>();
    PhysicsManager::SyncTransforms();
    int flags = 0;
    for (int i = 0; i < 80; ++i)
    {
        flags |= controller.Move(Vector3f(-0.1f, -0.2f, 0));
        g_Window.Present();
    }
    const Vector3f stop = walker.QueryComponent<Transform>()->GetPosition();
    const bool walled = std::fabs(stop.x - (-5.0f + 0.25f + controller.GetRadius())) < 0.2f && (flags & 1) != 0;
    std::printf("walker stopped at (%.3f, %.3f)\n", stop.x, stop.y);
    Check(walled, "a controller stops at a wall");

    // ---- Scene 2, far to the side: scripts report their messages.
    Show(MakeBox("Floor", Vector3f(99, -0.5f, 0), Vector3f(20, 1, 6)), 1, kGrey);

    // A crate falls onto a pedestal, comes to rest, and is lifted off it.
    GameObject& pedestal = Show(MakeBox("Pedestal", Vector3f(96.5f, 0.5f, 0), Vector3f(2, 1, 2)), 1, kGrey);
    GameObject& crate = Show(MakeBox("Crate", Vector3f(96.5f, 3.0f, 0), Vector3f(1, 1, 1), true), 1, kOrange);
    if (!AddReporter(pedestal) || !AddReporter(crate))
    {
        std::printf("error: the demo script is not registered\n");
        return 1;
    }
    PhysicsManager::SyncTransforms();
    size_t mark = PhysicsDemoScripts::g_Log.size();
    Rigidbody& crateBody = *crate.QueryComponent<Rigidbody>();
    for (int i = 0; i < 60 * 20 && !crateBody.IsSleeping(); ++i)
        Frame();
    for (int i = 0; i < 10; ++i)
        Frame();
    const float rest = crate.QueryComponent<Transform>()->GetPosition().y;
    const bool asleepBeforeLift = crateBody.IsSleeping();
    // Lifted off the pedestal; two steps later it is held where it is (kinematic) for the picture.
    crate.QueryComponent<Transform>()->SetPosition(Vector3f(96.5f, 3.5f, 0));
    for (int i = 0; i < 6; ++i)
        Frame();
    std::vector<std::string> messages = Messages(mark);
    crateBody.SetIsKinematic(true);
    std::printf("crate rested at y %.3f%s; then lifted; the scripts were told:\n", rest, asleepBeforeLift ? " and slept" : ", awake");
    Print(messages, {"Crate", "Pedestal"});
    const std::vector<std::string> expected = {"Crate OnCollisionEnter Pedestal", "Crate OnCollisionStay Pedestal", "Crate OnCollisionExit Pedestal"};
    const std::vector<std::string> expectedOther = {"Pedestal OnCollisionEnter Crate", "Pedestal OnCollisionStay Crate", "Pedestal OnCollisionExit Crate"};
    Check(std::fabs(rest - 1.5f) < 0.05f && asleepBeforeLift && Of(messages, "Crate") == expected && Of(messages, "Pedestal") == expectedOther,
        "one OnCollisionEnter, then OnCollisionStay, then OnCollisionExit when lifted");

    // A ball falls through a trigger zone onto the floor.
    GameObject& zone = Show(MakeBox("Zone", Vector3f(100, 2.0f, 0), Vector3f(2, 1, 2)), 1, kPale);
    zone.QueryComponent<BoxCollider>()->SetIsTrigger(true);
    GameObject& drop = Show(Make("Drop", {"SphereCollider", "Rigidbody"}, Vector3f(100, 4.0f, 0)), 1, kBlue);
    AddReporter(zone);
    AddReporter(drop);
    PhysicsManager::SyncTransforms();
    mark = PhysicsDemoScripts::g_Log.size();
    Rigidbody& dropBody = *drop.QueryComponent<Rigidbody>();
    for (int i = 0; i < 60 * 20 && !dropBody.IsSleeping(); ++i)
        Frame();
    messages = Messages(mark);
    std::printf("a ball through the trigger zone, resting at y %.3f; the scripts were told:\n", drop.QueryComponent<Transform>()->GetPosition().y);
    Print(messages, {"Zone", "Drop"});
    const std::vector<std::string> zoneExpected = {"Zone OnTriggerEnter Drop", "Zone OnTriggerExit Drop"};
    std::vector<std::string> dropTriggers;
    for (const std::string& m : Of(messages, "Drop"))
        if (m.find("Trigger") != std::string::npos || m.find("Zone") != std::string::npos)
            dropTriggers.push_back(m);
    Check(Of(messages, "Zone") == zoneExpected &&
              dropTriggers == std::vector<std::string>{"Drop OnTriggerEnter Zone", "Drop OnTriggerExit Zone"} &&
              drop.QueryComponent<Transform>()->GetPosition().y < 0.6f,
        "a trigger sends only enter and exit and stops nothing");

    // A weight hangs from a spring joint, is pulled down past its break force, and falls.
    GameObject& weight = Show(Make("Weight", {"SphereCollider", "Rigidbody", "SpringJoint"}, Vector3f(103, 5.0f, 0)), 1, kRed);
    AddReporter(weight);
    PhysicsManager::SyncTransforms();
    Sedge::SpringJoint& spring = *weight.QueryComponent<Sedge::SpringJoint>();
    spring.SetSpring(50.0f);
    spring.SetMinDistance(0.0f);
    spring.SetMaxDistance(0.0f);
    spring.SetAutoConfigureConnectedAnchor(true);
    spring.SetAutoConfigureConnectedAnchor(false);
    for (int i = 0; i < 60 * 4; ++i)
        Frame();
    const float hanging = weight.QueryComponent<Transform>()->GetPosition().y;
    spring.SetBreakForce(100.0f);
    mark = PhysicsDemoScripts::g_Log.size();
    weight.QueryComponent<Transform>()->SetPosition(Vector3f(103, 1.5f, 0));
    for (int i = 0; i < 60 * 3; ++i)
        Frame();
    messages = Messages(mark);
    const float fallen = weight.QueryComponent<Transform>()->GetPosition().y;
    std::printf("the weight hung at y %.3f, was pulled to 1.5 and fell to %.3f; the scripts were told:\n", hanging, fallen);
    Print(messages, {"Weight"});
    std::vector<std::string> breaks;
    for (const std::string& m : messages)
        if (m.find("OnJointBreak") != std::string::npos)
            breaks.push_back(m);
    Check(hanging > 4.0f && hanging < 5.0f && breaks.size() == 1 && weight.QueryComponent<Sedge::SpringJoint>() == nullptr && fallen < 0.6f,
        "a spring joint pulled past its break force sends OnJointBreak and breaks");

    // A controller climbs a 0.3 step, and another is refused by a 60-degree slope.
    Show(MakeBox("Step", Vector3f(92.5f, 0.15f, 0), Vector3f(2, 0.3f, 4)), 1, kGrey);
    GameObject& climber = Show(Make("Climber", {"CharacterController"}, Vector3f(90.0f, 1.1f, 0)), 1, kGreen);
    const float angle = 60.0f * 3.14159265f / 180.0f;
    GameObject& slope = Show(MakeBox("Slope", Vector3f(107.5f, 0, 0), Vector3f(8, 0.4f, 4)), 1, kGrey);
    slope.QueryComponent<Transform>()->SetRotation(AxisAngleToQuaternion(Vector3f(0, 0, 1), angle));
    // Two hikers side by side: one with the stock 45-degree slope limit, one allowed 70 degrees.
    GameObject& hiker = Show(Make("Hiker", {"CharacterController"}, Vector3f(104.5f, 1.1f, 1.2f)), 1, kGreen);
    GameObject& goat = Show(Make("Goat", {"CharacterController"}, Vector3f(104.5f, 1.1f, -1.2f)), 1, kGreen);
    goat.QueryComponent<CharacterController>()->SetSlopeLimit(70.0f);
    PhysicsManager::SyncTransforms();
    CharacterController& climbing = *climber.QueryComponent<CharacterController>();
    CharacterController& hiking = *hiker.QueryComponent<CharacterController>();
    CharacterController& goating = *goat.QueryComponent<CharacterController>();
    // They walk along +x with a pull down, the climber 3 m, the hikers 4 m.
    for (int i = 0; i < 80; ++i)
    {
        if (i < 60)
            climbing.Move(Vector3f(0.05f, -0.2f, 0));
        hiking.Move(Vector3f(0.05f, -0.2f, 0));
        goating.Move(Vector3f(0.05f, -0.2f, 0));
        g_Window.Present();
    }
    const Vector3f up = climber.QueryComponent<Transform>()->GetPosition();
    const Vector3f refused = hiker.QueryComponent<Transform>()->GetPosition();
    const Vector3f climbed = goat.QueryComponent<Transform>()->GetPosition();
    std::printf("climber at (%.3f, %.3f) %s; hiker (45-degree limit) at (%.3f, %.3f); with a 70-degree limit at (%.3f, %.3f)\n", up.x,
        up.y, climbing.IsGrounded() ? "grounded" : "in the air", refused.x, refused.y, climbed.x, climbed.y);
    Check(up.x > 92.0f && std::fabs(up.y - 1.3f) < 0.1f && climbing.IsGrounded(), "a controller climbs a 0.3 step");
    // The slope's face meets the floor near x 107.3: the hiker stays at its foot, no higher than a step.
    Check(refused.x < 107.3f && refused.y < 1.4f && climbed.y > 2.0f, "a controller is refused by a 60-degree slope");

    Picture picture;
    DrawAll(picture);
    if (!picture.Write(output))
    {
        std::printf("error: cannot write %s\n", output.c_str());
        return 1;
    }
    std::printf("picture: %s\n", output.c_str());
    g_Window.Hold(hold);
    g_Window.Close();
    StopJobWorkers();
    CleanupJobSystem();
    // What the engine retired at its last frames goes with the process's clean-ups.
    CallRuntimeCleanups();
    return g_AllPassed ? 0 : 1;
}

// sedge-physicsdemo: boxes, a ball and a capsule dropped on a ground box, run by
// the player loop's physics systems at 60 frames per second over 50 Hz steps
// until every body sleeps; then a ray down through the stack, a sphere overlap,
// a character controller walking into a wall, and a side view of the scene
// (PNG, drawn by the program itself).
//   sedge-physicsdemo [-o picture.png]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <png.h>

#include "Modules/Physics/PhysicsManager.h"
#include "Modules/Physics/Public/CharacterController.h"
#include "Modules/Physics/Public/Collider.h"
#include "Modules/Physics/Public/IPhysics.h"
#include "Modules/Physics/Public/IRaycast.h"
#include "Modules/Physics/Public/PhysicsQuery.h"
#include "Modules/Physics/Public/Rigidbody.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/EngineInitialization.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Modules/ModuleInterfaces.h"
#include "Runtime/Modules/PlayerLoopSystemTypes.h"
#include "Runtime/Player/PlayerLoop.h"
#include "Runtime/Transform/Transform.h"

namespace
{
constexpr int kWidth = 640, kHeight = 400;
constexpr float kLeft = -8.0f, kRight = 8.0f, kBottom = -1.5f;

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

struct Picture
{
    std::vector<uint8_t> rgba = std::vector<uint8_t>(size_t(kWidth) * kHeight * 4, 255);
    float scale = float(kWidth) / (kRight - kLeft);

    Point ToPixel(float x, float y) const { return Point{(x - kLeft) * scale, float(kHeight) - (y - kBottom) * scale}; }
    void Plot(int x, int y, const uint8_t colour[3])
    {
        if (x < 0 || y < 0 || x >= kWidth || y >= kHeight)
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
} // namespace

int main(int argc, char** argv)
{
    std::string output = "physics.png";
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "-o") == 0)
            output = argv[i + 1];
    InitializeEngineNoGraphics();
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

    // A ground and a wall; a stack of boxes, a ball and a capsule above the ground.
    GameObject& ground = Make("Ground", {"BoxCollider"}, Vector3f(0, -0.5f, 0));
    ground.QueryComponent<BoxCollider>()->SetSize(Vector3f(16, 1, 4));
    GameObject& wall = Make("Wall", {"BoxCollider"}, Vector3f(-5, 1, 0));
    wall.QueryComponent<BoxCollider>()->SetSize(Vector3f(0.5f, 2, 4));
    std::vector<Rigidbody*> bodies;
    for (int i = 0; i < 6; ++i)
    {
        GameObject& box = Make("Box", {"BoxCollider", "Rigidbody"}, Vector3f(3.0f + 0.04f * float(i % 2), 0.6f + 1.1f * float(i), 0));
        box.QueryComponent<Rigidbody>()->SetInterpolation(Rigidbody::kInterpolate);
        bodies.push_back(box.QueryComponent<Rigidbody>());
    }
    GameObject& ball = Make("Ball", {"SphereCollider", "Rigidbody"}, Vector3f(0.0f, 3.0f, 0));
    bodies.push_back(ball.QueryComponent<Rigidbody>());
    // Leaning, so that it falls over sideways in the picture's plane.
    GameObject& capsule = Make("Capsule", {"CapsuleCollider", "Rigidbody"}, Vector3f(-1.5f, 2.0f, 0));
    capsule.QueryComponent<Transform>()->SetRotation(Quaternionf(0, 0, std::sin(0.25f), std::cos(0.25f)));
    capsule.QueryComponent<CapsuleCollider>()->SetHeight(2.0f);
    bodies.push_back(capsule.QueryComponent<Rigidbody>());
    PhysicsManager::SyncTransforms();

    // 60 frames a second over 50 Hz steps: the interpolated top box never stands still while it falls.
    int frames = 0, stillWhileFalling = 0;
    Transform& top = *bodies[5]->GetGameObject().QueryComponent<Transform>();
    float last = top.GetPosition().y;
    bool asleep = false;
    for (; frames < 60 * 30 && !asleep; ++frames)
    {
        time.NextFrame(1.0 / 60.0);
        PlayerLoop();
        const float now = top.GetPosition().y;
        if (frames > 3 && frames < 30 && std::fabs(now - last) < 1e-6f)
            ++stillWhileFalling;
        last = now;
        asleep = true;
        for (Rigidbody* rb : bodies)
            asleep = asleep && rb->IsSleeping();
    }
    std::printf("%zu bodies %s after %d frames (%.2f s); interpolated frames without movement while falling: %d\n", bodies.size(),
        asleep ? "settled and asleep" : "not asleep", frames, frames / 60.0, stillWhileFalling);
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
    const std::vector<Collider*> around = PhysicsQuery::OverlapSphere(scene, Vector3f(3.0f, 3.0f, 0), 1.2f, -1, kQueryTriggerUseGlobal);
    std::printf("sphere of radius 1.2 around (3, 3, 0): %zu colliders\n", around.size());

    // A character controller walks left along the ground until the wall stops it.
    GameObject& walker = Make("Walker", {"CharacterController"}, Vector3f(-2.0f, 1.1f, 0));
    CharacterController& controller = *walker.QueryComponent<CharacterController>();
    PhysicsManager::SyncTransforms();
    int flags = 0;
    for (int i = 0; i < 80; ++i)
        flags |= controller.Move(Vector3f(-0.1f, -0.2f, 0));
    const Vector3f stop = walker.QueryComponent<Transform>()->GetPosition();
    const bool walled = std::fabs(stop.x - (-5.0f + 0.25f + controller.GetRadius())) < 0.2f && (flags & 1) != 0;
    std::printf("walker stopped at (%.3f, %.3f) %s\n", stop.x, stop.y, walled ? "against the wall" : "away from the wall");

    Picture picture;
    const uint8_t grey[3] = {110, 110, 120}, orange[3] = {230, 140, 40}, blue[3] = {60, 120, 220}, green[3] = {60, 170, 90};
    picture.FillCollider(*ground.QueryComponent<BoxCollider>(), grey);
    picture.FillCollider(*wall.QueryComponent<BoxCollider>(), grey);
    for (int i = 0; i < 6; ++i)
        picture.FillCollider(*bodies[size_t(i)]->GetGameObject().QueryComponent<BoxCollider>(), orange);
    picture.FillCollider(*ball.QueryComponent<SphereCollider>(), blue);
    picture.FillCollider(*capsule.QueryComponent<CapsuleCollider>(), blue);
    // The walker's capsule: its centre, radius and height.
    const Vector3f centre = stop + controller.GetCenter();
    const float walkerHalf = std::max(0.0f, controller.GetHeight() * 0.5f - controller.GetRadius());
    picture.FillSegment(Point{centre.x, centre.y - walkerHalf}, Point{centre.x, centre.y + walkerHalf}, controller.GetRadius(), green);
    if (!picture.Write(output))
    {
        std::printf("error: cannot write %s\n", output.c_str());
        return 1;
    }
    std::printf("picture: %s\n", output.c_str());
    return asleep && stillWhileFalling == 0 && hits.size() >= 7 && walled ? 0 : 1;
}

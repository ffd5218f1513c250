// sedge-physics2d: a stack of 2D boxes dropped on a polygon ground, run by the
// player loop's two 2D physics systems at 60 frames per second over 50 Hz
// steps until every box sleeps; then a ray cast and a circle overlap against
// the stack, and a picture of the scene (PNG, drawn by the program itself).
// The same drop is run again through our own step of the world, whose boxes must
// rest where the serial step put them.
//   sedge-physics2d [-o picture.png]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <box2d/box2d.h>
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
#include "Runtime/Modules/PlayerLoopSystemTypes.h"
#include "Runtime/Player/PlayerLoop.h"
#include "Runtime/Transform/Transform.h"

namespace
{
constexpr int kWidth = 640, kHeight = 400;
constexpr float kLeft = -8.0f, kRight = 8.0f, kBottom = -1.5f;
constexpr int kBoxes = 8;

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
} // namespace

int main(int argc, char** argv)
{
    std::string output = "physics2d.png";
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "-o") == 0)
            output = argv[i + 1];
    InitializeEngineNoGraphics();
    // Workers as the player has them: the physics jobs run on them.
    InitializeJobSystem();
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
    PolygonCollider2D* floor = static_cast<PolygonCollider2D*>(AddComponentByName(ground, "PolygonCollider2D", nullptr));
    Polygon2D::TPaths paths(kMemTempAlloc);
    Polygon2D::TPath outline(kMemTempAlloc);
    for (const Vector2f& p : {Vector2f(-8, -1), Vector2f(8, -1), Vector2f(8, 0), Vector2f(-1, 0), Vector2f(-2.5f, 1.5f),
             Vector2f(-4, 0), Vector2f(-8, 0)})
        outline.push_back(p);
    paths.push_back(outline);
    floor->SetPaths(paths);
    std::vector<Rigidbody2D*> boxes;
    for (int i = 0; i < kBoxes; ++i)
    {
        GameObject& go = Make("Box", Vector3f(3.0f + 0.05f * float(i % 2), 0.6f + 1.1f * float(i), 0));
        Rigidbody2D* rb = static_cast<Rigidbody2D*>(AddComponentByName(go, "Rigidbody2D", nullptr));
        rb->m_Interpolate = 1;
        boxes.push_back(rb);
        AddComponentByName(go, "BoxCollider2D", nullptr);
    }

    // 60 frames a second over 50 Hz steps: the interpolated top box never stands still while it falls.
    int frames = 0, stillWhileFalling = 0;
    float last = boxes.back()->GetGameObject().QueryComponent<Transform>()->GetPosition().y;
    bool asleep = false;
    for (; frames < 60 * 30 && !asleep; ++frames)
    {
        time.NextFrame(1.0 / 60.0);
        PlayerLoop();
        const float now = boxes.back()->GetGameObject().QueryComponent<Transform>()->GetPosition().y;
        if (frames > 3 && frames < 30 && std::fabs(now - last) < 1e-6f)
            ++stillWhileFalling;
        last = now;
        asleep = true;
        for (Rigidbody2D* rb : boxes)
            asleep = asleep && rb->IsSleeping();
    }
    std::printf("%d boxes %s after %d frames (%.2f s); interpolated frames without movement while falling: %d\n", kBoxes,
        asleep ? "settled and asleep" : "not asleep", frames, frames / 60.0, stillWhileFalling);
    for (size_t i = 0; i < boxes.size(); ++i)
    {
        const Vector3f p = boxes[i]->GetGameObject().QueryComponent<Transform>()->GetPosition();
        std::printf("box %zu at (%.3f, %.3f)\n", i, p.x, p.y);
    }

    // Queries against the stack: a ray down through it and a circle around its middle.
    PhysicsManager2D* manager = GetPhysicsManager2D();
    dynamic_array<RaycastHit2D> hits(kMemTempAlloc);
    PhysicsQuery2D::RaycastAll(manager->GetPhysicsScene(manager->GetDefaultPhysicsScene()), Vector2f(3.0f, 20.0f),
        Vector2f(0.0f, -1.0f), 30.0f, ContactFilter(), hits);
    std::printf("ray down through the stack: %zu hits, fractions", hits.size());
    for (const RaycastHit2D& hit : hits)
        std::printf(" %.3f", hit.fraction);
    std::printf("\n");
    const dynamic_array<Collider2D*> around = PhysicsQuery2D::OverlapCircleAll(manager->GetDefaultPhysicsScene(),
        Vector2f(3.0f, 4.0f), 1.2f, ContactFilter());
    std::printf("circle of radius 1.2 around (3, 4): %zu colliders\n", around.size());

    Picture picture;
    picture.FillCollider(*floor, 110, 110, 120);
    for (Rigidbody2D* rb : boxes)
        picture.FillCollider(*rb->GetGameObject().QueryComponent<BoxCollider2D>(), 230, 140, 40);
    if (!picture.Write(output))
    {
        std::printf("error: cannot write %s\n", output.c_str());
        return 1;
    }
    std::printf("picture: %s\n", output.c_str());

    // The same drop again through our own step (the job options' multithreading, on
    // the job queue's workers): the boxes come to rest where the serial step put them.
    std::vector<Vector3f> serial;
    for (Rigidbody2D* rb : boxes)
    {
        serial.push_back(rb->GetGameObject().QueryComponent<Transform>()->GetPosition());
        DestroyObjectHighLevel(rb->GetGameObjectPtr());
    }
    boxes.clear();
    settings->m_JobOptions.useMultithreading = true;
    settings->AwakeFromLoad(kDefaultAwakeFromLoad);
    for (int i = 0; i < kBoxes; ++i)
    {
        GameObject& go = Make("Box", Vector3f(3.0f + 0.05f * float(i % 2), 0.6f + 1.1f * float(i), 0));
        boxes.push_back(static_cast<Rigidbody2D*>(AddComponentByName(go, "Rigidbody2D", nullptr)));
        AddComponentByName(go, "BoxCollider2D", nullptr);
    }
    bool ownAsleep = false;
    int ownFrames = 0;
    for (; ownFrames < 60 * 30 && !ownAsleep; ++ownFrames)
    {
        time.NextFrame(1.0 / 60.0);
        PlayerLoop();
        ownAsleep = true;
        for (Rigidbody2D* rb : boxes)
            ownAsleep = ownAsleep && rb->IsSleeping();
    }
    float largest = 0.0f;
    for (size_t i = 0; i < boxes.size(); ++i)
    {
        const Vector3f p = boxes[i]->GetGameObject().QueryComponent<Transform>()->GetPosition();
        largest = std::max(largest, std::max(std::fabs(p.x - serial[i].x), std::fabs(p.y - serial[i].y)));
    }
    const bool same = ownAsleep && largest < 0.1f;
    std::printf("our step (%d workers): %s after %d frames, largest distance from the serial step's rest %.3f: %s\n",
        GetJobWorkerCount(), ownAsleep ? "settled and asleep" : "not asleep", ownFrames, largest, same ? "ok" : "FAILED");
    StopJobWorkers();
    CleanupJobSystem();
    return asleep && stillWhileFalling == 0 && same ? 0 : 1;
}

// sedge-particles: particle systems run by the player loop's two particle steps,
// headless, at four frames a second. A looping system (rate 10, lifetime 5, two
// bursts) prints its particle count each frame against a table worked out by
// hand; a prewarmed copy starts with the count and the arrays of 5 s of play; a
// system emitting from each primitive shape prints bounds that hold every
// particle; a death sub-emitter makes one particle per dead parent; every second
// particle of a system carries a light, and a camera's light culling takes up to
// the module's limit of them into its culled lights; particles bounce off a plane
// keeping their speed (bounce 1, dampen 0), hit a Bullet box and a Box2D box whose
// objects hear "OnParticleCollision" while each hit bursts into sparks, and die
// inside a 3D and a 2D trigger box; a seeded system's arrays hash the same over
// two runs and with 0 and 8 workers. A
// picture of the particles' positions is written as a PNG (drawn by the program
// itself). Every check prints "ok" or an error.
//   sedge-particles [-o picture.png]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <png.h>

#include "Modules/ParticleSystem/ParticleSystem.h"
#include "Modules/ParticleSystem/ParticleSystemManager.h"
#include "Modules/Physics/PhysicsManager.h"
#include "Modules/Physics/Public/Collider.h"
#include "Modules/Physics2D/Public/BoxCollider2D.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/LightCulling.h"
#include "Runtime/Camera/LightManager.h"
#include "Runtime/Geometry/Frustum.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Jobs/JobQueue.h"
#include "Runtime/Jobs/JobSystem.h"
#include "Runtime/Misc/EngineInitialization.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Modules/PlayerLoopSystemTypes.h"
#include "Runtime/Player/PlayerLoop.h"
#include "Runtime/Transform/Transform.h"
#include "Runtime/Utilities/RegisterRuntimeInitializeAndCleanup.h"

extern MessageIdentifier kParticleCollisionMessage;

namespace
{
// A quarter of a second is exact in binary, so frame times add up without rounding and the bursts
// at 1 s and 2.5 s fall exactly on frame borders. The count table depends on this.
constexpr double kFrame = 0.25;
// Turns false at the first failed check and never back; main's exit code comes from it.
bool g_AllPassed = true;

void Check(bool passed, const char* what)
{
    std::printf("%s: %s\n", passed ? "ok" : "error", what);
    g_AllPassed = g_AllPassed && passed;
}

// The clock has to move first, since the particle steps run by PlayerLoop take their time step
// from it.
void Frame()
{
    GetTimeManager().NextFrame(kFrame);
    PlayerLoop();
}

int g_CollisionMessages[2] = {0, 0};  // heard by the 3D box, by the 2D box

// Registered for Transform, so the receiver is the Transform of the object that was hit. The
// object is told by its name, which must match the names main gives the two boxes; other receivers
// are ignored.
void HearCollision(Object* receiver, int, MessageData&)
{
    const std::string name = static_cast<Sedge::Component*>(receiver)->GetGameObject().GetName();
    if (name == "Box3D")
        ++g_CollisionMessages[0];
    else if (name == "Box2D")
        ++g_CollisionMessages[1];
}

GameObject& MakeSolid(const char* name, const char* collider, const Vector3f& at, const Vector3f& scale)
{
    const char* components[] = {"Transform"};
    GameObject& go = CreateGameObject(name, components, 1);
    go.QueryTransform()->SetPosition(at);
    go.QueryTransform()->SetLocalScale(scale);
    AddComponentByName(go, collider, nullptr);
    // The player loop here has no physics step, so the new collider's position and scale are
    // passed on explicitly. Without this, particles could be tested against a shape that is not
    // yet in its place.
    PhysicsManager::SyncTransforms();
    return go;
}

ParticleSystem& Make(const char* name)
{
    const char* components[] = {"Transform", "ParticleSystem"};
    GameObject& go = CreateGameObject(name, components, 2);
    ParticleSystem& ps = *go.QueryComponent<ParticleSystem>();
    // Stopped at once, so that the modules can be set before Play().
    ps.Stop(false);
    return ps;
}

// Every setting that affects the count or the motion is fixed here, so two systems with the same
// seed can be compared bit for bit.
ParticleSystem& MakeTableSystem(const char* name, uint32_t seed)
{
    ParticleSystem& ps = Make(name);
    ParticleSystemModules& m = ps.GetModules();
    m.initial.startLifetime.Reset(kMinMaxCurveConstant, 5.0f);
    // Reset sets the upper constant and minScalar the lower one, so speeds are drawn between 0.5
    // and 2.
    m.initial.startSpeed.Reset(kMinMaxCurveTwoConstants, 2.0f);
    m.initial.startSpeed.minScalar = 0.5f;
    m.shape.type = int32_t(ShapeType::Sphere);
    m.emission.data.rateOverTime.Reset(kMinMaxCurveConstant, 10.0f);
    // The count must cover the entries filled in below: 5 particles at 1 s and 3 at 2.5 s.
    m.emission.data.burstCount = 2;
    m.emission.data.bursts[0].time = 1.0f;
    m.emission.data.bursts[0].countCurve.Reset(kMinMaxCurveConstant, 5.0f);
    m.emission.data.bursts[1].time = 2.5f;
    m.emission.data.bursts[1].countCurve.Reset(kMinMaxCurveConstant, 3.0f);
    // With the automatic seed left on, the given seed would not decide the random numbers, and
    // neither the prewarm nor the worker comparison could hold.
    ps.GetMainSettings().autoRandomSeed = false;
    ps.GetMainSettings().randomSeed = seed;
    ps.GetMainSettings().moveWithTransform = kSimulationSpaceWorld;
    return ps;
}

void Destroy(ParticleSystem& ps)
{
    // Brings outstanding particle work to an end first, so that no job is still using the system's
    // arrays when they go away.
    SyncAllParticleSystems();
    DestroyObjectImmediate(&ps.GetGameObject());
}

// Mixes the raw bytes of position, velocity, age and seed, one array after another. The order of
// the particles therefore counts as well as their values, and a difference in the last bit of one
// float changes the result.
uint64_t Hash(const ParticleSystemParticles& ps)
{
    uint64_t h = 1469598103934665603ull;
    auto mix = [&h](const void* data, size_t bytes) {
        const uint8_t* p = static_cast<const uint8_t*>(data);
        for (size_t i = 0; i < bytes; ++i)
            h = (h ^ p[i]) * 1099511628211ull;
    };
    // Only the living particles are hashed; array contents past the count may differ between equal
    // systems. Each element is 4 bytes, hence n * 4.
    const size_t n = ps.GetParticleCount();
    for (int a = 0; a < 3; ++a)
    {
        mix(ps.position[a].data(), n * 4);
        mix(ps.velocity[a].data(), n * 4);
    }
    mix(ps.agePercent.data(), n * 4);
    mix(ps.randomSeed.data(), n * 4);
    return h;
}

// Alive after each 0.25 s frame: 10 a second, 5 in the frame of 1 s, 3 in that
// of 2.5 s (again a cycle later); each lives 20 frames, one born exactly at a
// frame's end (every even frame's last rate particle, every burst particle) one
// frame more.
const int kTable[] = {2, 5, 7, 10, 17, 20, 22, 25, 27, 30, 35, 38, 40, 43, 45, 48, 50, 53, 55, 58, 58, 59, 58, 59, 63,
    59, 58, 59, 58, 59, 61, 59, 58, 59, 58, 59, 58, 59, 58, 59};

// Colours are written straight into one RGBA buffer that starts out white and opaque. A later
// point covers an earlier one, so the order of the System() calls decides what stays visible.
struct Picture
{
    static constexpr int kSize = 512;
    std::vector<uint8_t> rgba = std::vector<uint8_t>(size_t(kSize) * kSize * 4, 255);
    // Looking down -z at the x-y plane, 16 units across.
    void Point(float x, float y, uint8_t r, uint8_t g, uint8_t b)
    {
        // Maps -8..8 to 0..512, with y turned over because row 0 is the top of the picture. The
        // point (3, 0) lands at 11 / 16 * 512 = 352 across and 256 down.
        const int px = int((x + 8.0f) / 16.0f * kSize), py = int((8.0f - y) / 16.0f * kSize);
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
            {
                const int cx = px + dx, cy = py + dy;
                // Tested per pixel, so a dot on the border is drawn in part and a particle outside
                // the view not at all.
                if (cx < 0 || cy < 0 || cx >= kSize || cy >= kSize)
                    continue;
                uint8_t* p = &rgba[(size_t(cy) * kSize + size_t(cx)) * 4];
                p[0] = r, p[1] = g, p[2] = b, p[3] = 255;
            }
    }
    void System(const ParticleSystem& ps, uint8_t r, uint8_t g, uint8_t b)
    {
        const ParticleSystemParticles& p = ps.GetParticles();
        const bool world = ps.GetMainSettings().moveWithTransform == kSimulationSpaceWorld;
        for (size_t i = 0; i < p.GetParticleCount(); ++i)
        {
            Vector3f at(p.position[0][i], p.position[1][i], p.position[2][i]);
            // Local-space systems, such as the shape samples, keep positions relative to their
            // object; without the matrix they would all be drawn on top of each other at the
            // origin.
            if (!world)
                at = ps.GetState().simulationToWorld.MultiplyPoint3(at);
            Point(at.x, at.y, r, g, b);
        }
    }
    bool Write(const std::string& path)
    {
        png_image image;
        // libpng's simplified interface requires the structure zeroed, its opaque pointer null,
        // and the version set before the call.
        std::memset(&image, 0, sizeof(image));
        image.version = PNG_IMAGE_VERSION;
        image.width = kSize;
        image.height = kSize;
        image.format = PNG_FORMAT_RGBA;
        // The stride of 0 lets libpng work out tightly packed rows from the width, which is how
        // rgba is laid out. The result is nonzero on success.
        return png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), 0, nullptr) != 0;
    }
};
} // namespace

int main(int argc, char** argv)
{
    std::string output = "particles.png";
    // An "-o" without a name after it is ignored and the default name stays.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "-o") == 0 && i + 1 < argc)
            output = argv[++i];
    CallRuntimeInitializers();
    InitializeEngineNoGraphics();
    InitializeJobSystem();
    InitializeEngineGraphics();

    // The player loop with only its two particle steps; frames are timed here.
    PlayerLoopSystemTable& table = GetPlayerLoopSystemTable();
    // Both functions are read out before the table is cleared, because the clearing below wipes
    // their slots as well.
    const PlayerLoopUpdateFunction begin = *GetPlayerLoopSlot("PreLateUpdate/ParticleSystemBeginUpdateAll");
    const PlayerLoopUpdateFunction end = *GetPlayerLoopSlot("PostLateUpdate/ParticleSystemEndUpdateAll");
    // An empty slot means the particle module has not registered its step; every later check would
    // then count systems that never move.
    if (begin == nullptr || end == nullptr)
    {
        std::printf("error: the particle steps are not in the player loop\n");
        return 1;
    }
    SetPlayerLoopClassLookup(nullptr);
    // With the other steps gone, nothing else advances time or moves physics, so Frame() sets the
    // clock and MakeSolid passes transforms on itself.
    for (PlayerLoopUpdateFunction& f : table.updateFunctions)
        f = nullptr;
    *GetPlayerLoopSlot("PreLateUpdate/ParticleSystemBeginUpdateAll") = begin;
    *GetPlayerLoopSlot("PostLateUpdate/ParticleSystemEndUpdateAll") = end;
    TimeManager& time = GetTimeManager();
    // The fixed step equals the frame, and the clock is reset after the start-up so that frame 1
    // begins the count.
    time.SetFixedDeltaTime(float(kFrame));
    time.ResetTime();

    // The count table.
    ParticleSystem& looping = MakeTableSystem("Looping", 1234);
    looping.Play();
    bool matches = true;
    for (size_t j = 0; j < std::size(kTable); ++j)
    {
        Frame();
        const size_t count = looping.GetParticleCount();
        std::printf("frame %zu (%.2f s): %zu particles (table %d)\n", j + 1, (j + 1) * kFrame, count, kTable[j]);
        // Frame 25 shows the second cycle: 59 particles before it, 2 born from the rate and 5 from
        // the burst, 3 old ones gone, which gives 63. The first mismatch is remembered while the
        // remaining frames are still printed.
        matches = matches && count == size_t(kTable[j]);
    }
    Check(matches, "the looping system's counts match the table");

    // Prewarm against 5 s of play.
    ParticleSystem& played = MakeTableSystem("Played", 77);
    played.Play();
    // 20 frames of 0.25 s are the 5 s that prewarming has to reproduce.
    for (int f = 0; f < 20; ++f)
        Frame();
    ParticleSystem& warm = MakeTableSystem("Prewarmed", 77);
    // Set before Play(), which does the prewarming. No frame runs between that call and the
    // comparison, so "Prewarmed" is measured just as Play() leaves it.
    warm.GetMainSettings().prewarm = true;
    warm.Play();
    std::printf("prewarm: %zu particles, 5 s of play: %zu\n", warm.GetParticleCount(), played.GetParticleCount());
    // The hashes must be equal bit for bit, so prewarming has to take the same steps and draw the
    // same random numbers as the twenty frames did.
    Check(warm.GetParticleCount() == played.GetParticleCount() && Hash(warm.GetParticles()) == Hash(played.GetParticles()),
        "prewarm gives the count and the arrays of 5 s of play");
    Destroy(played);
    Destroy(warm);

    // Bounds of each primitive shape.
    struct ShapeCase
    {
        ShapeType type;
        const char* name;
    };
    const ShapeCase shapes[] = {{ShapeType::Sphere, "sphere"}, {ShapeType::Hemisphere, "hemisphere"}, {ShapeType::Cone, "cone"},
        {ShapeType::ConeVolume, "cone volume"}, {ShapeType::Circle, "circle"}, {ShapeType::Line, "line"},
        {ShapeType::Donut, "donut"}, {ShapeType::Rectangle, "rectangle"}, {ShapeType::Box, "box"},
        {ShapeType::BoxFaces, "box faces"}, {ShapeType::BoxEdges, "box edges"}};
    std::vector<ParticleSystem*> shaped;
    bool contained = true;
    int column = 0;
    for (const ShapeCase& c : shapes)
    {
        ParticleSystem& ps = MakeTableSystem(c.name, 5);
        ps.GetModules().shape.type = int32_t(c.type);
        ps.GetModules().shape.radius.value = 0.5f;
        // Slow enough that in the 12 frames (3 s) below a particle travels at most 0.9 units and
        // the samples stay apart in the picture.
        ps.GetModules().initial.startSpeed.Reset(kMinMaxCurveConstant, 0.3f);
        // The bounds are compared directly with the stored positions further down, so both are
        // kept in the system's own space.
        ps.GetMainSettings().moveWithTransform = kSimulationSpaceLocal;
        // A grid of five columns 3 units apart, inside the picture's -8..8. The eighth shape has
        // index 7, so it is in column 2 of row 1, at (0, 2).
        ps.GetGameObject().QueryTransform()->SetLocalPosition(Vector3f(-6.0f + 3.0f * float(column % 5), 5.0f - 3.0f * float(column / 5), 0));
        ++column;
        ps.Play();
        // Filled in the same order as shapes, so that index s means the same case in both.
        shaped.push_back(&ps);
    }
    for (int f = 0; f < 12; ++f)
        Frame();
    for (size_t s = 0; s < shaped.size(); ++s)
    {
        const ParticleSystem& ps = *shaped[s];
        const ParticleSystemState& state = ps.GetState();
        const ParticleSystemParticles& p = ps.GetParticles();
        bool inside = true;
        // Checks each axis of each particle against the box, edges included.
        for (size_t i = 0; i < p.GetParticleCount(); ++i)
            for (int a = 0; a < 3; ++a)
                inside = inside && p.position[a][i] >= state.boundsMin[a] && p.position[a][i] <= state.boundsMax[a];
        std::printf("%s: %zu particles, bounds (%.3f, %.3f, %.3f) .. (%.3f, %.3f, %.3f)%s\n", shapes[s].name,
            p.GetParticleCount(), state.boundsMin.x, state.boundsMin.y, state.boundsMin.z, state.boundsMax.x,
            state.boundsMax.y, state.boundsMax.z, inside ? "" : " (a particle is outside)");
        // An empty system would be inside any bounds, so at least one particle is required.
        contained = contained && inside && p.GetParticleCount() > 0;
    }
    Check(contained, "every primitive shape's bounds hold all its particles");

    // A death sub-emitter: one particle per dead parent.
    ParticleSystem& parent = Make("Parent");
    ParticleSystem& child = Make("Child");
    // One second of life at 4 a second: one parent is born per frame and lives for four frames.
    parent.GetModules().initial.startLifetime.Reset(kMinMaxCurveConstant, 1.0f);
    parent.GetModules().emission.data.rateOverTime.Reset(kMinMaxCurveConstant, 4.0f);
    parent.GetModules().sub.enabled = true;
    SubEmitterData entry;
    entry.emitter = &child;
    entry.type = kSubEmitterDeath;
    parent.GetModules().sub.subEmitters.push_back(entry);
    // Long enough that no child dies during the test, so the child count equals the number of
    // deaths that fired.
    child.GetModules().initial.startLifetime.Reset(kMinMaxCurveConstant, 100.0f);
    child.GetModules().emission.data.burstCount = 1;
    child.GetModules().emission.data.bursts[0].countCurve.Reset(kMinMaxCurveConstant, 1.0f);
    // Only the parent is played. The child system gets its particles from the parent's deaths,
    // through the one-particle burst set above.
    parent.Play();
    bool onePerDeath = true;
    for (int f = 1; f <= 24; ++f)
    {
        Frame();
        // After frame f exactly f parents have been born, and those no longer alive must each have
        // left one child. At frame 24 that is 24 - 4 = 20.
        onePerDeath = onePerDeath && child.GetParticleCount() == size_t(f) - parent.GetParticleCount();
    }
    std::printf("death sub-emitter: %zu parents alive, %zu children after 24 parents were born\n", parent.GetParticleCount(),
        child.GetParticleCount());
    Check(onePerDeath && child.GetParticleCount() == 20, "the death sub-emitter fires once per dead particle");

    // Lights on every second particle; a camera at the origin looking down -z culls them.
    const char* lightComponents[] = {"Transform", "Light"};
    GameObject& lamp = CreateGameObject("Lamp", lightComponents, 2);
    lamp.QueryTransform()->SetPosition(Vector3f(0, 0, 50));  // behind the camera: the template only
    Light& templateLight = *lamp.QueryComponent<Light>();
    templateLight.SetType(kLightPoint);
    templateLight.SetRange(1.5f);
    templateLight.SetIntensity(2.0f);
    const char* litComponents[] = {"Transform", "ParticleSystem", "ParticleSystemRenderer"};
    ParticleSystem& lit = *CreateGameObject("Lit", litComponents, 3).QueryComponent<ParticleSystem>();
    lit.Stop(false);
    // In front of the camera used below, which stands at the origin and looks down -z with its far
    // plane at 100.
    lit.GetGameObject().QueryTransform()->SetPosition(Vector3f(0, 0, -8));
    lit.GetMainSettings().moveWithTransform = kSimulationSpaceWorld;
    ParticleSystemModules& lm = lit.GetModules();
    lm.initial.startLifetime.Reset(kMinMaxCurveConstant, 2.0f);
    lm.initial.startSpeed.Reset(kMinMaxCurveConstant, 0.5f);
    lm.emission.data.rateOverTime.Reset(kMinMaxCurveConstant, 8.0f);
    lm.lights.enabled = true;
    // The module keeps a pointer to the lamp's light, so the lamp is destroyed after this system.
    lm.lights.light = &templateLight;
    // With the random choice off, a ratio of 0.5 picks every second particle and the number of
    // carriers can be checked.
    lm.lights.randomDistribution = false;
    lm.lights.ratio = 0.5f;
    // Kept low on purpose: 8 frames at 2 births each give more carriers than 4, so the limit takes
    // effect.
    lm.lights.maxLights = 4;
    lit.Play();
    for (int f = 0; f < 8; ++f)
        Frame();
    size_t carrying = 0;
    for (size_t i = 0; i < lit.GetParticleCount(); ++i)
        carrying += lit.GetParticles().lightBits[i] ? 1 : 0;
    ShadowCullData camera;
    Matrix4x4f projection;
    projection.SetPerspective(60.0f, 1.0f, 0.3f, 100.0f);
    // A camera at the origin looking down -z has an identity view matrix, so the projection alone
    // takes world positions to clip space. The culling planes come from the same matrix and agree
    // with it.
    camera.worldToClip = projection;
    camera.cameraNear = 0.3f;
    camera.cameraFar = 100.0f;
    Plane planes[6];
    CalculateCullingPlanes(projection, planes);
    LightCullingParameters cullingParameters;
    cullingParameters.cullingPlanes = planes;
    cullingParameters.planeCount = 6;
    ActiveLights culled;
    // Done before culling, so that the changes made to the lamp's light are taken into account.
    GetLightManager().UpdateChangedLights();
    JobFence cullingFence;
    CullLights(cullingParameters, camera, culled, nullptr, cullingFence);
    // The culling may run in jobs; culled must not be read until the fence is complete.
    CompleteJobFence(cullingFence);
    size_t fromParticles = 0;
    // The lamp is a real light and might be in the list itself, so it is left out by its instance
    // id and just the particles' lights are counted.
    for (const ActiveLight& a : culled.lights)
        fromParticles += a.light != nullptr && a.light->m_LightInstanceID != templateLight.GetInstanceID() ? 1 : 0;
    const size_t records = lm.lights.GetActiveLightCount();
    std::printf("lights: %zu of %zu particles carry a light, %zu records set up, %zu in the camera's culled lights "
                "(at most %d)\n", carrying, lit.GetParticleCount(), records, fromParticles, lm.lights.maxLights);
    // The extra 1 allows for an odd count: of 15 particles 8 may carry a light, and 8 * 2 = 16 =
    // 15 + 1. The culled number must be the smaller of the records and the limit, and above zero.
    Check(carrying * 2 <= lit.GetParticleCount() + 1 && records == carrying &&
            fromParticles == std::min<size_t>(records, 4) && fromParticles > 0,
        "the lights module adds its lights to the camera's culled lights");
    // Released after the counting, and before the systems whose lights it refers to are destroyed.
    culled.ReleaseLights();

    // Collisions and triggers, far to the right of everything else.
    MessageHandler& messages = MessageHandler::Get();
    // Listening on Transform means a box needs no script, because every object made here has a
    // Transform.
    messages.SetClassMessageCallback(Transform::GetTypeStatic(), kParticleCollisionMessage, &HearCollision,
        kParticleCollisionMessage.parameterClass);
    messages.ResolveCallbacks();
    const char* planeComponents[] = {"Transform"};
    // A bare object is enough: the collision module takes the plane from the Transform.
    GameObject& floor = CreateGameObject("Floor", planeComponents, 1);
    floor.QueryTransform()->SetPosition(Vector3f(20, 0, 0));
    GameObject& box3D = MakeSolid("Box3D", "BoxCollider", Vector3f(30, 0, 0), Vector3f(4, 1, 4));
    GameObject& box2D = MakeSolid("Box2D", "BoxCollider2D", Vector3f(40, 0, 0), Vector3f(4, 1, 1));
    GameObject& trigger3D = MakeSolid("Trigger3D", "BoxCollider", Vector3f(50, 0, 0), Vector3f(2, 2, 2));
    box3D.QueryComponent<Collider>()->SetIsTrigger(false);
    trigger3D.QueryComponent<Collider>()->SetIsTrigger(true);
    // Box2D's particle trigger test meets solid shapes only (its sensors are skipped).
    GameObject& trigger2D = MakeSolid("Trigger2D", "BoxCollider2D", Vector3f(60, 0, 0), Vector3f(2, 2, 1));
    // Each colliding system bursts into a splash system of its own (one parent each).
    ParticleSystem* splashes[2] = {&Make("Splash3D"), &Make("Splash2D")};
    for (ParticleSystem* splash : splashes)
    {
        // Long-lived sparks make the count a running total; at two per hit, a count of 2 or more
        // proves at least one burst.
        splash->GetModules().initial.startLifetime.Reset(kMinMaxCurveConstant, 100.0f);
        splash->GetModules().emission.data.burstCount = 1;
        splash->GetModules().emission.data.bursts[0].countCurve.Reset(kMinMaxCurveConstant, 2.0f);
    }
    // Four particles `gap` apart falling at 2 a second (no gravity).
    auto makeFalling = [&](const char* name, float x, float y, float gap = 0.4f) -> ParticleSystem& {
        ParticleSystem& ps = Make(name);
        ps.GetMainSettings().moveWithTransform = kSimulationSpaceWorld;
        // No emission and no gravity: the system holds exactly the four particles added below, and
        // they fall at a constant speed.
        ps.GetModules().emission.enabled = false;
        ps.GetModules().initial.gravityModifier.Reset(kMinMaxCurveConstant, 0.0f);
        for (int i = 0; i < 4; ++i)
        {
            ParticleRecord r{};
            // Centred on x. A gap of 0.4 gives offsets -0.6, -0.2, 0.2 and 0.6; a gap of 1.2 gives
            // -1.8, -0.6, 0.6 and 1.8.
            r.position = Vector3f(x + gap * (float(i) - 1.5f), y, 0);
            r.velocity = Vector3f(0, -2, 0);
            r.startSize = Vector3f(0.1f, 0.1f, 0.1f);
            // Ten seconds outlast the one second simulated, so a particle that is missing
            // afterwards did not die of age.
            r.startLifetime = r.remainingLifetime = 10.0f;
            r.startColor = 0xFFFFFFFFu;
            r.randomSeed = uint32_t(i + 1);
            ps.EmitParticleExternal(r);
        }
        return ps;
    };
    // Starting 1 unit above the plane at 2 a second, the particles meet it after about half a
    // second, midway through the four frames.
    ParticleSystem& onPlane = makeFalling("OnPlane", 20, 1);
    onPlane.GetModules().collision.enabled = true;
    onPlane.GetModules().collision.planes[0] = floor.QueryTransform();
    // The order matters: the index is used below as the collision mode, 0 for the 3D physics and 1
    // for the 2D one, and to pick the matching splash system.
    ParticleSystem* onBoxes[2] = {&makeFalling("OnBox3D", 30, 1.5f), &makeFalling("OnBox2D", 40, 1.5f)};
    for (int mode = 0; mode < 2; ++mode)
    {
        CollisionModule& collision = onBoxes[mode]->GetModules().collision;
        collision.enabled = true;
        // World collision tests against the physics scenes instead of the list of planes used by
        // "OnPlane".
        collision.type = CollisionModule::kTypeWorld;
        collision.collisionMode = mode;
        // Needed for HearCollision to be called; the sparks come separately, from the sub-emitter.
        collision.collisionMessages = true;
        collision.m_Bounce.Reset(kMinMaxCurveConstant, 0.5f);
        SubModule& sub = onBoxes[mode]->GetModules().sub;
        sub.enabled = true;
        SubEmitterData entry;
        entry.emitter = splashes[mode];
        entry.type = kSubEmitterCollision;
        sub.subEmitters.push_back(entry);
    }
    // The middle two start inside the 2 x 2 trigger boxes, the outer two beside them.
    ParticleSystem* inTriggers[2] = {&makeFalling("InTrigger3D", 50, 0.5f, 1.2f), &makeFalling("InTrigger2D", 60, 0.5f, 1.2f)};
    // The boxes are 2 wide, so offsets of 0.6 lie inside the half width of 1 and offsets of 1.8
    // outside. The height of 0.5 is inside as well, so the inner two are caught from the start.
    inTriggers[0]->GetModules().trigger.collisionShapes[0] = trigger3D.QueryComponent<Collider>();
    inTriggers[1]->GetModules().trigger.collisionShapes[0] = trigger2D.QueryComponent<BoxCollider2D>();
    for (ParticleSystem* ps : inTriggers)
        ps->GetModules().trigger.enabled = true;
    for (int f = 0; f < 4; ++f)
        Frame();
    const ParticleSystemParticles& bounced = onPlane.GetParticles();
    // All four must still be there, which keeps the loop below from passing on an empty system.
    bool keptSpeed = bounced.GetParticleCount() == 4;
    // The speed was -2 on the way down and must be +2 now, within a small rounding margin, with
    // the particle above the plane.
    for (size_t i = 0; i < bounced.GetParticleCount(); ++i)
        keptSpeed = keptSpeed && std::fabs(bounced.velocity[1][i] - 2.0f) < 1e-3f && bounced.position[1][i] > 0.0f;
    std::printf("plane: %zu particles going up at %.3f after the bounce\n", bounced.GetParticleCount(),
        bounced.GetParticleCount() > 0 ? bounced.velocity[1][0] : 0.0f);
    Check(keptSpeed, "particles bounce off a plane at the speed they met it (bounce 1, dampen 0)");
    std::printf("boxes: \"OnParticleCollision\" %d times on the Bullet box, %d on the Box2D box; %zu and %zu sparks burst\n",
        g_CollisionMessages[0], g_CollisionMessages[1], splashes[0]->GetParticleCount(), splashes[1]->GetParticleCount());
    Check(g_CollisionMessages[0] > 0 && g_CollisionMessages[1] > 0 && splashes[0]->GetParticleCount() >= 2 &&
            splashes[1]->GetParticleCount() >= 2,
        "a Bullet box and a Box2D box hear the particles hit them, and each hit bursts into sparks");
    std::printf("triggers: %zu of 4 particles left in the 3D trigger's system, %zu of 4 in the 2D one's\n",
        inTriggers[0]->GetParticleCount(), inTriggers[1]->GetParticleCount());
    bool outsideLive = true;
    for (int k = 0; k < 2; ++k)
    {
        const ParticleSystemParticles& p = inTriggers[k]->GetParticles();
        outsideLive = outsideLive && p.GetParticleCount() == 2;
        // The survivors must be the outer pair, 1.8 from the centre, not merely any two; an inner
        // one would show 0.6.
        for (size_t i = 0; i < p.GetParticleCount(); ++i)
            outsideLive = outsideLive && std::fabs(std::fabs(p.position[0][i] - (k == 0 ? 50.0f : 60.0f)) - 1.8f) < 1e-3f;
    }
    Check(outsideLive, "particles die inside a 3D and a 2D trigger box, those beside them live");

    // The picture: the shapes' particles, the looping system's in grey.
    Picture picture;
    picture.System(looping, 160, 160, 160);
    // The index runs to 10, so the colours stay within a byte: 40 + 200 = 240, 200 - 150 = 50 and
    // 60 + 100 = 160.
    for (size_t s = 0; s < shaped.size(); ++s)
        picture.System(*shaped[s], uint8_t(40 + 20 * s), uint8_t(200 - 15 * s), uint8_t(60 + 10 * s));
    picture.System(child, 220, 40, 40);
    if (!picture.Write(output))
    {
        std::printf("error: cannot write %s\n", output.c_str());
        return 1;
    }
    std::printf("picture: %s\n", output.c_str());
    // Systems go before the objects they point to: "Lit" before the lamp, and the colliding and
    // triggered systems before the floor and the boxes.
    for (ParticleSystem* ps : shaped)
        Destroy(*ps);
    Destroy(parent);
    Destroy(child);
    Destroy(looping);
    Destroy(lit);
    DestroyObjectImmediate(&lamp);
    for (ParticleSystem* ps : {&onPlane, onBoxes[0], onBoxes[1], inTriggers[0], inTriggers[1], splashes[0], splashes[1]})
        Destroy(*ps);
    for (GameObject* go : {&floor, &box3D, &box2D, &trigger3D, &trigger2D})
        DestroyObjectImmediate(go);

    // The same seeded system over two runs, with no worker and with eight.
    std::vector<uint64_t> hashes;
    // The first and third runs share a setting and show that a run repeats; the one between them
    // shows that spreading the work over eight workers changes nothing.
    for (int workers : {0, 8, 0})
    {
        // The earlier queue is taken down completely before another is made, at a point where the
        // earlier systems have been destroyed and synced.
        StopJobWorkers();
        CleanupJobSystem();
        if (workers > 0)
            CreateJobQueue("Particles", "Worker", workers);
        ParticleSystem& ps = MakeTableSystem("Seeded", 4242);
        std::vector<ParticleSystem*> others;
        // Seven more systems with other seeds give the workers something to run beside the one
        // measured.
        for (int i = 0; i < 7; ++i)
        {
            others.push_back(&MakeTableSystem("Beside", uint32_t(100 + i)));
            others.back()->Play();
        }
        ps.Play();
        // 30 frames are 7.5 s, beyond the 5 s lifetime, so deaths and the second cycle's first
        // burst are part of the comparison.
        for (int f = 0; f < 30; ++f)
            Frame();
        hashes.push_back(Hash(ps.GetParticles()));
        std::printf("%d workers: %zu particles, hash %016llx\n", workers, ps.GetParticleCount(),
            static_cast<unsigned long long>(hashes.back()));
        // All systems are gone before the queue is destroyed, as their work may run on it.
        for (ParticleSystem* other : others)
            Destroy(*other);
        Destroy(ps);
        if (workers > 0)
            DestroyJobQueue();
    }
    // A particle stored in a different place would change the hash, so this covers the order in
    // the arrays too.
    Check(hashes[0] == hashes[1] && hashes[0] == hashes[2], "the seeded arrays hash the same over runs and with 0 and 8 workers");

    StopJobWorkers();
    CleanupJobSystem();
    CallRuntimeCleanups();
    // The picture's failure and missing particle steps return earlier with 1 as well, so 0 means
    // that every check passed.
    return g_AllPassed ? 0 : 1;
}

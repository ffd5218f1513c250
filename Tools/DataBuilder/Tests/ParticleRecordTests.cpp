// Particle systems in scene sources: the level carries the system with its
// settings, the loaded system plays on its own through the player loop's particle
// steps (bouncing off the planes it names), and bad records fail with their line.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Modules/ParticleSystem/ParticleSystem.h"
#include "Modules/ParticleSystem/ParticleSystemManager.h"
#include "Modules/ParticleSystem/ParticleSystemRenderer.h"
#include "Modules/Physics/Public/Collider.h"
#include "Modules/Physics2D/Public/BoxCollider2D.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/Tests/GameObjectTestSupport.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/PlayerState.h"
#include "Runtime/Modules/PlayerLoopSystemTypes.h"
#include "Runtime/Player/Tests/PlayerTestSupport.h"
#include "Tools/DataBuilder/Tests/SceneBuildTestSupport.h"
#include "Runtime/BaseClasses/Tests/ObjectModelTestFixture.h"
#include "Runtime/Player/BuildSettings.h"
#include "Runtime/PreloadManager/PreloadManager.h"
#include "Runtime/SceneManager/SceneManager.h"
#include "Runtime/Transform/Transform.h"
#include "Runtime/VirtualFileSystem/VirtualFileSystem.h"
#include "Tools/DataBuilder/DataText.h"

using namespace databuilder_test;

namespace
{
// The scene written by the data builder into a scratch data folder and loaded
// through the scene manager as the player loads its first scene.
class ParticleSceneTest : public ObjectModelTest
{
protected:
    // Makes a fresh scratch folder the current directory and installs build settings that list one
    // scene, so that scene 0 can be resolved and its files opened by bare name. What is replaced
    // on the way, the directory and the settings, is kept for TearDown.
    void SetUp() override
    {
        ObjectModelTest::SetUp();
        m_Folder = ScratchFolder();
        // The call returns the directory that was current before, which TearDown sets again.
        m_SavedDirectory = VirtualFileSystem::SetCurrentDirectory(m_Folder.c_str());
        m_Build = Object::Produce<BuildSettings>();
        m_Build->scenes.push_back("Assets/Scenes/Sparks.sedge");
        // The settings are made here and not read from a file, so the step that follows loading is
        // called by hand, after the scene list is filled.
        m_Build->AwakeFromLoad(kDidLoadThreaded);
        // Must be read before the next line replaces it.
        m_SavedBuild = ManagerInstanceAt(kBuildSettings);
        SetManagerInstance(kBuildSettings, m_Build);
    }
    // Undoes SetUp in an order that matters: particle work is finished before the world it runs on
    // is destroyed, and the old build settings are back in place before the test's own are
    // deleted.
    void TearDown() override
    {
        SyncAllParticleSystems();
        DestroyPreloadManager();
        GetSceneManager().DestroyWorld();
        GetSceneManager().AbandonLoadingScenes();
        SetManagerInstance(kBuildSettings, m_SavedBuild);
        DeleteObjectAndUnregister(m_Build);
        // The names are relative, so the files are closed while the scratch folder is still the
        // current directory.
        for (const char* file : {"level0", "sharedassets0.assets"})
            GetPersistentManager().CloseFile(file, true);
        VirtualFileSystem::SetCurrentDirectory(m_SavedDirectory.c_str());
        // RunQuarterSecondFrames raises the fixed step for the whole process, so it is put back
        // for the tests that follow.
        GetTimeManager().SetFixedDeltaTime(0.02f);
    }
    // Parses the text and writes it as scene 0 into the scratch folder, without a project file
    // around it. Call it before LoadFirstScene or LoadFirstSceneRoots, which read the files it
    // leaves. A failed assertion returns from this function only.
    void WriteScene(const char* text)
    {
        std::vector<TextRecord> records;
        std::string error;
        ASSERT_TRUE(ParseDataText(text, std::strlen(text), records, error)) << error;
        DataBuilder builder;
        // Index 0 gives the files their names, level0 and sharedassets0.assets.
        ASSERT_TRUE(builder.WriteScene(records, 0, m_Folder)) << builder.GetError();
        for (const char* file : {"level0", "sharedassets0.assets"})
            GetPersistentManager().CloseFile(file, true);
    }
    // Frames of 0.25 s (one step each) through the player loop's two particle steps.
    static void RunQuarterSecondFrames(int frames)
    {
        TimeManager& time = GetTimeManager();
        // With the fixed step as long as the frame, a frame is simulated in one step, which keeps
        // the expected counts and speeds easy to work out.
        time.SetFixedDeltaTime(0.25f);
        // A slot holds a pointer to the function, so both the slot and what it holds are checked
        // below before they are called.
        PlayerLoopUpdateFunction* begin = GetPlayerLoopSlot("PreLateUpdate/ParticleSystemBeginUpdateAll");
        PlayerLoopUpdateFunction* end = GetPlayerLoopSlot("PostLateUpdate/ParticleSystemEndUpdateAll");
        ASSERT_TRUE(begin != nullptr && *begin != nullptr && end != nullptr && *end != nullptr);
        for (int f = 0; f < frames; ++f)
        {
            // Time moves on first, so the step that begins next already sees the new 0.25 s. Each
            // begin is followed by its end within the same frame, so the results can be read once
            // the loop is over.
            time.NextFrame(0.25);
            (*begin)();
            (*end)();
        }
    }
    // The top objects of the first scene, loaded (none when it does not load).
    dynamic_array<Transform*> LoadFirstSceneRoots()
    {
        // Stays empty if the scene does not load. The callers assert the number of roots, which
        // turns that into a failure before any root is read.
        dynamic_array<Transform*> roots(kMemTempAlloc);
        if (SedgeScene* scene = LoadFirstScene())
            scene->GetRoots(roots);
        return roots;
    }
    // Resolves build index 0 and waits until the scene is loaded, so its objects can be used as
    // soon as this returns.
    SedgeScene* LoadFirstScene()
    {
        ResolvedScene first;
        // An expectation and not an assertion, because an assertion cannot return from a function
        // that has a result.
        EXPECT_TRUE(GetSceneManager().ResolveSceneForLoad(nullptr, 0, first));
        LoadSceneParameters p;
        p.mode = kLoadSceneFirst;
        return GetSceneManager().LoadSceneAndWait(first, p);
    }

    std::string m_Folder;
    core::string m_SavedDirectory;
    BuildSettings* m_Build = nullptr;
    // The manager that was installed before the test, not owned by the fixture.
    Object* m_SavedBuild = nullptr;
};
} // namespace

// Settings are checked on the loaded system first, then two seconds are played and the particles
// counted. Nothing in the test starts the system; it must do so by itself once loaded.
TEST_F(ParticleSceneTest, TheLoadedSystemCarriesItsSettingsAndPlaysThroughThePlayerLoop)
{
    // As the player loop does at the start of every frame.
    SamplePlayModeForThisFrame();
    // With speed=0 the particles stay where they are born, so the position check at the end tests
    // the shape and the space alone.
    WriteScene("object Sparks\n  Transform position=1,2,3\n"
               "  ParticleSystem duration=4 lifetime=2 speed=0 rate=8 bursts=0.5:6,1:2 shape=box seed=21 maxParticles=500 "
               "space=world\n");
    const dynamic_array<Transform*> roots = LoadFirstSceneRoots();
    ASSERT_EQ(1u, roots.size());
    ParticleSystem* ps = roots[0]->GetGameObject().QueryComponent<ParticleSystem>();
    ASSERT_NE(ps, nullptr);
    EXPECT_EQ(4.0f, ps->GetMainSettings().lengthInSec);
    // A seed= in the record turns the automatic seed off; otherwise the given 21 would have no
    // effect.
    EXPECT_FALSE(ps->GetMainSettings().autoRandomSeed);
    EXPECT_EQ(21u, ps->GetMainSettings().randomSeed);
    EXPECT_EQ(2, ps->GetModules().emission.data.burstCount);
    EXPECT_EQ(0.5f, ps->GetModules().emission.data.bursts[0].time);
    EXPECT_EQ(int32_t(ShapeType::Box), ps->GetModules().shape.type);
    EXPECT_EQ(500, ps->GetModules().initial.maxNumParticles);
    EXPECT_TRUE(ps->IsPlaying()) << "it plays on awake";

    // Eight frames: 8 a second for 2 s, both bursts.
    RunQuarterSecondFrames(8);
    // Eight frames of 0.25 s are 2 s: 8 x 2 = 16 from the rate, and 6 + 2 = 8 from the bursts at
    // 0.5 s and 1 s. With a lifetime of 2 s none of them is gone yet.
    EXPECT_EQ(16u + 8u, ps->GetParticleCount());
    // The particles are in world space around the object, in its unit box.
    const ParticleSystemParticles& p = ps->GetParticles();
    // The object is at y = 2 and the box reaches 0.5 to each side. In local space the heights
    // would lie around 0 instead, so this also shows that space=world took effect.
    for (size_t i = 0; i < p.GetParticleCount(); ++i)
        EXPECT_NEAR(p.position[1][i], 2.0f, 0.5f + 1e-4f) << i;
}

// Only stored settings are read here and no frame is run. One mesh asset, Tri, serves both as what
// the renderer draws and as the shape the particles start from, and each reference has to be
// resolved on its own.
TEST_F(ParticleSceneTest, TheLoadedRendererCarriesItsModeAndMeshAndTheSystemItsLifetimeModules)
{
    // The material a renderer names is checked by the particles' screenshots: a
    // material loaded here would resolve a built-in shader this test has no file for.
    WriteScene("asset Mesh Tri vertices=0,0,0,1,0,0,0,1,0 indices=0,1,2\n"
               "object Cubes\n  Transform\n"
               "  ParticleSystem colorOverLifetime=1,0,0,1,0,0,1,0 sizeOverLifetime=0.5,1.5 rotationOverLifetime=90 "
               "textureSheet=2,3 shape=mesh shapeMesh=Tri meshPlacement=edge\n"
               "  ParticleSystemRenderer renderMode=mesh mesh=Tri lengthScale=3 velocityScale=0.25 castShadows=1 gpuInstancing=0\n");
    const dynamic_array<Transform*> roots = LoadFirstSceneRoots();
    ASSERT_EQ(1u, roots.size());
    GameObject& go = roots[0]->GetGameObject();
    auto* renderer = go.QueryComponent<ParticleSystemRenderer>();
    ParticleSystem* ps = go.QueryComponent<ParticleSystem>();
    ASSERT_TRUE(renderer != nullptr && ps != nullptr);
    const ParticleRenderSettings& s = renderer->GetRenderSettings();
    EXPECT_EQ(kParticleRenderMesh, s.m_RenderMode);
    EXPECT_EQ(3.0f, s.m_LengthScale);
    EXPECT_EQ(0.25f, s.m_VelocityScale);
    EXPECT_EQ(0, s.m_EnableGPUInstancing) << "instanced unless asked not to be";
    EXPECT_EQ(1, renderer->GetCastShadows()) << "particle renderers cast no shadows unless asked";
    // There is room for more than the one mesh expected, so an extra one would show in the
    // returned count.
    Mesh* meshes[4] = {};
    ASSERT_EQ(1, renderer->GetMeshes(meshes, 4));
    EXPECT_STREQ("Tri", meshes[0]->GetName());

    const ParticleSystemModules& m = ps->GetModules();
    ASSERT_TRUE(m.color.enabled && m.size.enabled && m.rotation.enabled);
    // Halfway from opaque red to transparent blue each changing channel is 0.5 x 255 = 127.5,
    // hence 128 give or take 1. Green is 0 at both ends and must stay exactly 0.
    const ColorRGBA32 half = m.color.gradient.Evaluate(0.5f, 0.0f);
    EXPECT_NEAR(128, int(half.r), 1);
    EXPECT_EQ(0, int(half.g));
    EXPECT_NEAR(128, int(half.b), 1);
    EXPECT_NEAR(128, int(half.a), 1);
    // The two numbers are the sizes at birth and at death with a straight line between them: 0.5,
    // then 1.0 halfway, then 1.5.
    EXPECT_NEAR(0.5f, m.size.curve.Evaluate(0.0f, 0.0f), 1e-5f);
    EXPECT_NEAR(1.0f, m.size.curve.Evaluate(0.5f, 0.0f), 1e-5f);
    EXPECT_NEAR(1.5f, m.size.curve.Evaluate(1.0f, 0.0f), 1e-5f);
    // The record gives 90 degrees and the module holds radians, so pi / 2 is expected. The curve
    // is constant, so any moment of the life will do.
    EXPECT_NEAR(kPI / 2.0f, m.rotation.curve.Evaluate(0.3f, 0.0f), 1e-6f);
    EXPECT_TRUE(m.uv.enabled);
    EXPECT_EQ(2, m.uv.tilesX);
    EXPECT_EQ(3, m.uv.tilesY);
    EXPECT_EQ(int32_t(ShapeType::Mesh), m.shape.type);
    // Checked before the pointer is followed on the next line.
    ASSERT_FALSE(m.shape.m_Mesh.IsNull());
    EXPECT_STREQ("Tri", m.shape.m_Mesh->GetName());
    EXPECT_EQ(1, m.shape.placementMode) << "edge";
}

// Sparks and Lamp are declared before Rockets because a record can only name objects above it. The
// references are checked first, then the systems are played to see the child system emit when its
// parent's particles die.
TEST_F(ParticleSceneTest, ASystemNamesItsSubEmittersAndItsLightAndBurstsAtItsParentsDeaths)
{
    SamplePlayModeForThisFrame();
    // Sparks emits nothing by itself: it has no rate and does not play on awake. Its particles
    // live 100 s, so those counted at the end are all that were ever emitted.
    WriteScene("object Sparks\n  Transform\n  ParticleSystem lifetime=100 rate=0 bursts=0:3 playOnAwake=false\n"
               "object Lamp\n  Transform\n  Light type=2 range=2 enabled=false\n"
               "object Rockets\n  Transform\n  ParticleSystem lifetime=0.5 rate=4 speed=0 subEmitters=Sparks:death,Sparks:collision "
               "lights=Lamp lightRatio=0.25 maxLights=3\n");
    const dynamic_array<Transform*> roots = LoadFirstSceneRoots();
    // The roots come in the order of the scene source, which the indices below rely on.
    ASSERT_EQ(3u, roots.size());
    ParticleSystem* sparks = roots[0]->GetGameObject().QueryComponent<ParticleSystem>();
    Light* lamp = roots[1]->GetGameObject().QueryComponent<Light>();
    ParticleSystem* rockets = roots[2]->GetGameObject().QueryComponent<ParticleSystem>();
    ASSERT_TRUE(sparks != nullptr && rockets != nullptr);
    const LightsModule& lights = rockets->GetModules().lights;
    EXPECT_TRUE(lights.enabled);
    // Compared by address: the module must refer to the light loaded with this scene. That light
    // is disabled in its record and can be named all the same.
    EXPECT_EQ(lamp, lights.light.Get());
    EXPECT_EQ(0.25f, lights.ratio);
    EXPECT_EQ(3, lights.maxLights);
    const SubModule& sub = rockets->GetModules().sub;
    ASSERT_TRUE(sub.enabled);
    // One child may be listed more than once with different events, and the entries keep the order
    // of the record.
    ASSERT_EQ(2u, sub.subEmitters.size());
    EXPECT_EQ(sparks, sub.subEmitters[0].emitter.Get());
    EXPECT_EQ(int32_t(kSubEmitterDeath), sub.subEmitters[0].type);
    EXPECT_EQ(int32_t(kSubEmitterCollision), sub.subEmitters[1].type);
    // Nothing collides: three sparks a dead rocket (the death entry shares the child's record).
    RunQuarterSecondFrames(8);
    // Four rockets a second for 2 s make 8 in all, so those no longer alive have died. Their
    // lifetime is 0.5 s, so some must have.
    const size_t dead = 8 - rockets->GetParticleCount();
    EXPECT_GT(dead, 0u);
    // The child's burst of 3 is played once for each death: with 2 rockets left, 6 have died and
    // 18 sparks exist. A collision entry that fired as well would raise the count.
    EXPECT_EQ(3 * dead, sparks->GetParticleCount());
}

// Rain is played against a plane, while Sieve is only read back: it holds the world collision,
// trigger and noise settings, each with values that differ from one another. Rain has neither
// triggers nor noise, which shows that those modules stay off when the record does not mention
// them.
TEST_F(ParticleSceneTest, ASystemBouncesOffThePlanesItNamesAndKeepsItsWorldTriggerAndNoiseSettings)
{
    SamplePlayModeForThisFrame();
    // Rain's rotation is a quarter turn about x, which points the cone's forward axis straight
    // down. With angle=0 and a tiny radius the four particles fall along nearly the same line
    // towards Floor at y = -1.
    WriteScene("object Floor\n  Transform position=0,-1,0\n"
               "object Zone\n  Transform position=5,0,0\n  BoxCollider isTrigger=true\n"
               "object Pad\n  Transform position=-5,0,0\n  BoxCollider2D size=2,0.5 offset=0,1\n"
               "object Rain\n  Transform rotation=0.7071068,0,0,0.7071068\n"
               "  ParticleSystem lifetime=4 speed=4 rate=0 bursts=0:4 shape=cone angle=0 radius=0.0001 space=world "
               "collision=planes collisionPlanes=Floor bounce=0.5 dampen=0.25 lifetimeLoss=0.5\n"
               "object Sieve\n  Transform\n  ParticleSystem collision=world2D collisionMessages=true bounce=2 "
               "triggers=Zone,Pad inside=callback outside=kill enter=ignore exit=callback noise=2.5 noiseFrequency=1.5\n");
    const dynamic_array<Transform*> roots = LoadFirstSceneRoots();
    ASSERT_EQ(5u, roots.size());
    Transform* floor = roots[0];
    Collider* zone = roots[1]->GetGameObject().QueryComponent<Collider>();
    auto* pad = roots[2]->GetGameObject().QueryComponent<BoxCollider2D>();
    ParticleSystem* rain = roots[3]->GetGameObject().QueryComponent<ParticleSystem>();
    ParticleSystem* sieve = roots[4]->GetGameObject().QueryComponent<ParticleSystem>();
    ASSERT_TRUE(zone != nullptr && pad != nullptr && rain != nullptr && sieve != nullptr);
    EXPECT_EQ(Vector2f(2, 0.5f), pad->GetSize());
    EXPECT_EQ(Vector2f(0, 1), pad->GetOffset());
    const CollisionModule& planes = rain->GetModules().collision;
    EXPECT_TRUE(planes.enabled);
    EXPECT_EQ(int32_t(CollisionModule::kTypePlanes), planes.type);
    EXPECT_EQ(floor, planes.planes[0].Get());
    // One plane was named, so the next slot has to be empty.
    EXPECT_TRUE(planes.planes[1].IsNull());
    const CollisionModule& world = sieve->GetModules().collision;
    EXPECT_EQ(int32_t(CollisionModule::kTypeWorld), world.type);
    // world and world2D share the type checked above; this field tells them apart.
    EXPECT_EQ(1, world.collisionMode) << "2D";
    EXPECT_TRUE(world.collisionMessages);
    EXPECT_EQ(2.0f, world.m_Bounce.scalar);
    const TriggerModule& trigger = sieve->GetModules().trigger;
    EXPECT_TRUE(trigger.enabled);
    // The list takes 3D and 2D colliders alike and holds them as components, so both are cast to
    // that base before comparing. Their order is the order of triggers=Zone,Pad.
    EXPECT_EQ(static_cast<Sedge::Component*>(zone), trigger.collisionShapes[0].Get());
    EXPECT_EQ(static_cast<Sedge::Component*>(pad), trigger.collisionShapes[1].Get());
    // The four actions are compared as one list, so a failure prints them all and shows at once
    // whether two were swapped.
    EXPECT_EQ((std::vector<int32_t>{TriggerModule::kCallback, TriggerModule::kKill, TriggerModule::kIgnore, TriggerModule::kCallback}),
        (std::vector<int32_t>{trigger.inside, trigger.outside, trigger.enter, trigger.exit}));
    EXPECT_FALSE(rain->GetModules().trigger.enabled);
    const NoiseModule& noise = sieve->GetModules().noise;
    EXPECT_TRUE(noise.enabled);
    EXPECT_EQ(2.5f, noise.strength.scalar);
    EXPECT_EQ(1.5f, noise.frequency);
    EXPECT_FALSE(rain->GetModules().noise.enabled);

    // Four particles fall at 4 from 1 above the floor: after 0.5 s they go up at 4 x 0.5 x 0.75,
    // and the bounce took half the life they had left (12.5 % of 4 s gone, then half of the rest).
    RunQuarterSecondFrames(2);
    const ParticleSystemParticles& p = rain->GetParticles();
    ASSERT_EQ(4u, p.GetParticleCount());
    for (size_t i = 0; i < p.GetParticleCount(); ++i)
    {
        EXPECT_NEAR(1.5f, p.velocity[1][i], 1e-3f) << i;
        // The drops start at y = 0 and the plane is at -1, so they must still be above it and not
        // have passed through.
        EXPECT_GT(p.position[1][i], -1.0f) << i;
        // That is 12.5 + 43.75 = 56.25 percent. Age is kept as a percentage of the lifetime, so
        // the loss shows up as a jump in age.
        EXPECT_NEAR(12.5f + 87.5f * 0.5f, p.agePercent[i], 1e-3f) << i;
    }
}

// Starts from a valid line that uses the collision, trigger and noise fields together. A damaged
// line may still be valid, so building is as acceptable as failing; a failure has to name the
// line.
TEST(ParticleRecords, DamagedCollisionTriggerAndNoiseLinesBuildOrFailWithTheirLine)
{
    gameobject_test::EnsureEngine();
    // The last argument declares Floor, Zone and Pad, so the names in the undamaged line can be
    // resolved. Zone has a 3D collider and Pad a 2D one, as triggers= accepts both.
    ExpectDamagedLinesBuildOrFail(ScratchFolder(),
        "ParticleSystem collision=planes collisionPlanes=Floor,Zone bounce=0.5 dampen=0.2 lifetimeLoss=1 collisionMessages=true "
        "triggers=Zone,Pad inside=kill outside=callback enter=ignore exit=kill noise=0.5 noiseFrequency=2",
        ":,=.-0123456789FloorZonePadplanesworld2Dkillignorecallback bouncedampennoiseFrequency \t\"", 711, 200,
        "object Floor\n  Transform\nobject Zone\n  BoxCollider isTrigger=true\nobject Pad\n  BoxCollider2D size=1,2\n");
}

// The same check for the fields that refer to other systems and lights. Its line includes the
// birth and trigger events, which the tests above do not use.
TEST(ParticleRecords, DamagedSubEmitterAndLightLinesBuildOrFailWithTheirLine)
{
    gameobject_test::EnsureEngine();
    // Sparks and Lamp are declared with just the component each reference needs: a particle system
    // for subEmitters= and a light for lights=.
    ExpectDamagedLinesBuildOrFail(ScratchFolder(),
        "ParticleSystem subEmitters=Sparks:death,Sparks:birth,Sparks:trigger lights=Lamp lightRatio=0.5 maxLights=4",
        ":,=.-0123456789Sparksdeathbirthcollisiontriggermanual lightRatiomaxLamp \t\"", 118, 200,
        "object Sparks\n  ParticleSystem\nobject Lamp\n  Light type=2\n");
}

// One build for each bad record, all in the same folder. The table covers limits from just
// outside, such as 9 bursts where 8 are allowed and 7 planes or triggers where 6 are, fields that
// need another field, and names that are missing or lack the right component. A system naming
// itself as sub-emitter is refused too, since it is not above itself.
TEST(ParticleRecords, BadRecordsFailWithTheirLine)
{
    gameobject_test::EnsureEngine();
    const std::string folder = ScratchFolder();
    const struct
    {
        const char* scene;
        // Holds the file, the line and the start of the reason, so one search checks all three.
        // The line is 2 for a lone object and 4 when an object of two lines comes before it.
        const char* message;
    } cases[] = {
        {"object A\n  ParticleSystem duration=0\n", "scene.txt:2: duration is not a number from"},
        {"object A\n  ParticleSystem shape=teapot\n", "scene.txt:2: shape is not one of"},
        {"object A\n  ParticleSystem bursts=1:2,x\n", "scene.txt:2: bursts is not time:count"},
        {"object A\n  ParticleSystem bursts=0:1,1:1,2:1,3:1,4:1,5:1,6:1,7:1,8:1\n", "scene.txt:2: bursts holds more than 8"},
        {"object A\n  ParticleSystem maxParticles=-3\n", "scene.txt:2: maxParticles is not a whole number"},
        {"object A\n  ParticleSystem colour=red\n", "scene.txt:2: unknown field \"colour\" of ParticleSystem"},
        {"object A\n  ParticleSystem colorOverLifetime=1,1,1,1\n", "scene.txt:2: colorOverLifetime is not r,g,b,a,r,g,b,a"},
        {"object A\n  ParticleSystem sizeOverLifetime=1,-2\n", "scene.txt:2: sizeOverLifetime is not birth,death"},
        {"object A\n  ParticleSystem rotationOverLifetime=fast\n", "scene.txt:2: rotationOverLifetime is not degrees"},
        {"object A\n  ParticleSystem textureSheet=2.5,2\n", "scene.txt:2: textureSheet is not tilesX,tilesY"},
        {"object A\n  ParticleSystem textureSheet=0,2\n", "scene.txt:2: textureSheet is not tilesX,tilesY"},
        {"object A\n  ParticleSystem sheetSprites=Nothing\n", "scene.txt:2: sheetSprites names \"Nothing\", which is not a Sprite"},
        {"object A\n  ParticleSystem sheetSprites=A textureSheet=2,2\n", "scene.txt:2: sheetSprites and textureSheet exclude"},
        {"object A\n  ParticleSystem externalForces=-1\n", "scene.txt:2: externalForces is not a multiplier from 0"},
        {"object A\n  ParticleSystem trails=comet\n", "scene.txt:2: trails is not particles or ribbon"},
        {"object A\n  ParticleSystem shape=mesh\n", "scene.txt:2: shape=mesh needs shapeMesh="},
        {"object A\n  ParticleSystem shape=mesh shapeMesh=Nothing\n", "scene.txt:2: shapeMesh \"Nothing\" is not a Mesh"},
        {"object A\n  ParticleSystem meshPlacement=faces\n", "scene.txt:2: meshPlacement is not one of vertex, edge"},
        {"object A\n  ParticleSystem shapeTexture=Nothing\n", "scene.txt:2: shapeTexture \"Nothing\" is not a Texture2D"},
        {"object A\n  ParticleSystem lights=B\n", "scene.txt:2: lights names \"B\", which is not an object with a Light above"},
        {"object B\n  Transform\nobject A\n  ParticleSystem lights=B\n", "scene.txt:4: lights names \"B\", which is not an object"},
        {"object A\n  ParticleSystem lightRatio=2\n", "scene.txt:2: lightRatio is not a number from 0"},
        {"object A\n  ParticleSystem maxLights=-1\n", "scene.txt:2: maxLights is not a whole number of 0 or more"},
        {"object A\n  ParticleSystem subEmitters=B:death\n", "scene.txt:2: subEmitters names \"B\", which is not a particle system above"},
        {"object A\n  ParticleSystem subEmitters=A:death\n", "scene.txt:2: subEmitters names \"A\", which is not a particle system above"},
        {"object B\n  ParticleSystem\nobject A\n  ParticleSystem subEmitters=B:burst\n", "scene.txt:4: subEmitters is not name:birth"},
        {"object B\n  ParticleSystem\nobject A\n  ParticleSystem subEmitters=B\n", "scene.txt:4: subEmitters is not name:birth"},
        {"object A\n  ParticleSystem collision=mesh\n", "scene.txt:2: collision is not planes, world or world2D"},
        {"object A\n  ParticleSystem collision=planes\n", "scene.txt:2: collision=planes goes with collisionPlanes="},
        {"object B\n  Transform\nobject A\n  ParticleSystem collisionPlanes=B\n", "scene.txt:4: collision=planes goes with"},
        {"object A\n  ParticleSystem collision=world collisionPlanes=A\n", "scene.txt:2: collision=planes goes with"},
        {"object A\n  ParticleSystem collision=planes collisionPlanes=B\n", "scene.txt:2: collision=planes goes with"},
        {"object B\n  Transform\nobject A\n  ParticleSystem collision=planes collisionPlanes=B,B,B,B,B,B,B\n",
            "scene.txt:4: collision=planes goes with collisionPlanes=<1 to 6"},
        {"object A\n  ParticleSystem collision=world bounce=3\n", "scene.txt:2: bounce is a number from 0 to 2"},
        {"object A\n  ParticleSystem bounce=1\n", "scene.txt:2: bounce is a number from 0 to 2 of a system with collision="},
        {"object A\n  ParticleSystem collision=world dampen=-0.1\n", "scene.txt:2: dampen is a number from 0 to 1"},
        {"object A\n  ParticleSystem collision=world lifetimeLoss=x\n", "scene.txt:2: lifetimeLoss is a number from 0 to 1"},
        {"object A\n  ParticleSystem collisionMessages=true\n", "scene.txt:2: collisionMessages is true or false on a system"},
        {"object A\n  ParticleSystem collision=world collisionMessages=2\n", "scene.txt:2: collisionMessages is true or false"},
        {"object B\n  Transform\nobject A\n  ParticleSystem triggers=B\n", "scene.txt:4: triggers names 1 to 6 objects above with a 3D"},
        {"object A\n  ParticleSystem triggers=\n", "scene.txt:2: triggers names 1 to 6 objects"},
        {"object B\n  BoxCollider\nobject A\n  ParticleSystem triggers=B,B,B,B,B,B,B\n", "scene.txt:4: triggers names 1 to 6"},
        {"object A\n  ParticleSystem inside=kill\n", "scene.txt:2: inside is ignore, kill or callback on a system with triggers="},
        {"object B\n  BoxCollider2D\nobject A\n  ParticleSystem triggers=B exit=die\n", "scene.txt:4: exit is ignore, kill or callback"},
        {"object A\n  ParticleSystem noise=-1\n", "scene.txt:2: noise is not a strength from 0 to 100000"},
        {"object A\n  ParticleSystem noiseFrequency=1\n", "scene.txt:2: noiseFrequency goes with noise=<strength>"},
        {"object A\n  ParticleSystem noise=1 noiseFrequency=0\n", "scene.txt:2: noiseFrequency is not a number from"},
        {"object A\n  ParticleSystemRenderer trailMaterial=Nothing\n", "scene.txt:2: trailMaterial \"Nothing\" is not a Material"},
        {"object A\n  ParticleSystemRenderer renderMode=sprite\n", "scene.txt:2: renderMode is not one of"},
        {"object A\n  ParticleSystemRenderer renderMode=mesh\n", "scene.txt:2: renderMode=mesh needs mesh="},
        {"object A\n  ParticleSystemRenderer mesh=Nothing\n", "scene.txt:2: mesh \"Nothing\" is not a Mesh above"},
        {"object A\n  ParticleSystemRenderer material=Nothing\n", "scene.txt:2: material \"Nothing\" is not a Material"},
        {"object A\n  ParticleSystemRenderer lengthScale=x\n", "scene.txt:2: lengthScale is not a number"},
        {"object A\n  ParticleSystemRenderer castShadows=4\n", "scene.txt:2: castShadows is not 0-3"},
        {"object A\n  ParticleSystemRenderer gpuInstancing=yes\n", "scene.txt:2: gpuInstancing is not 0 or 1"},
        {"object A\n  ParticleSystemRenderer sortMode=1\n", "scene.txt:2: unknown field \"sortMode\" of ParticleSystemRenderer"},
    };
    for (const auto& c : cases)
    {
        // The scene text is traced and not the message, because several cases expect the same
        // message, such as the two for textureSheet.
        SCOPED_TRACE(c.scene);
        // Fresh for each case, so an error left by the case before cannot satisfy the search.
        std::string error;
        EXPECT_FALSE(BuildScene(folder, c.scene, error));
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}

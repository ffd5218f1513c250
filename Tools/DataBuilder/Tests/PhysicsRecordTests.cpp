// Physics records in scene sources: a physic material asset and the colliders that
// name it reach the level as references, 2D colliders keep their size and offset,
// and bad records fail with their line. Boxes the 2D physics cannot take load
// without their shape and with a warning, and the world steps on.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Modules/Physics/PhysicMaterial.h"
#include "Modules/Physics/Public/Collider.h"
#include "Modules/Physics2D/Public/BoxCollider2D.h"
#include "Modules/Physics2D/Public/PhysicsManager2D.h"
#include "Modules/Physics2D/Public/PhysicsScene2D.h"
#include "Modules/Physics2D/Public/Rigidbody2D.h"
#include "Runtime/Logging/Tests/TestLogCapture.h"
#include "Runtime/Transform/Transform.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/Tests/GameObjectTestSupport.h"
#include "Runtime/Player/Tests/PlayerTestSupport.h"
#include "Tools/DataBuilder/Tests/SceneBuildTestSupport.h"

using namespace databuilder_test;

// Builds one scene with five objects, loads the level it makes and follows the stored material
// reference from a collider to the asset. The 2D colliders are read from the same level.
TEST(PhysicsRecords, CollidersReferToTheMaterialTheyName)
{
    gameobject_test::EnsureEngine();
    const std::string folder = ScratchFolder();
    std::string error;
    // Rubber stands first because a collider can only name a material asset declared above it.
    // Ball and Zone both name it, which lets the test compare their references later.
    ASSERT_TRUE(BuildScene(folder,
        "asset PhysicMaterial Rubber dynamicFriction=0.2 staticFriction=0.3 bounciness=0.9 frictionCombine=minimum bounceCombine=maximum\n"
        "object Ground\n  Transform\n  BoxCollider size=10,1,10\n"
        "object Ball\n  Transform position=0,3,0\n  SphereCollider radius=0.5 material=Rubber\n  Rigidbody\n"
        "object Zone\n  Transform position=0,-5,0\n  BoxCollider isTrigger=true center=0,1,0 material=Rubber\n"
        "object Pad\n  Transform\n  BoxCollider2D size=3,0.5 offset=1,-2 isTrigger=true\n"
        "object Coin\n  Transform\n  CircleCollider2D offset=0.5,0\n",
        error)) << error;
    std::vector<int32_t> loaded;
    std::vector<std::string> remapped;
    // The load fills both lists, and the cleanup at the end needs them: loaded says which objects
    // to destroy, remapped goes to the call that closes the files.
    ASSERT_TRUE(LoadBuiltLevel(folder + "/out", 0, loaded, remapped));
    GameObject* ball = FindLoaded(loaded, "Ball");
    GameObject* zone = FindLoaded(loaded, "Zone");
    ASSERT_TRUE(ball != nullptr && zone != nullptr);
    SphereCollider* sphere = ball->QueryComponent<SphereCollider>();
    BoxCollider* trigger = zone->QueryComponent<BoxCollider>();
    ASSERT_TRUE(sphere != nullptr && trigger != nullptr);
    // GetMaterial gives an instance ID, not a pointer, so it goes through a PPtr to reach the
    // object. Get gives null when nothing is found under that ID, hence the assert before the
    // fields are read.
    PhysicMaterial* rubber = PPtr<PhysicMaterial>::FromInstanceID(sphere->GetMaterial()).Get();
    ASSERT_NE(rubber, nullptr) << "the stored reference resolves to the loaded material";
    EXPECT_STREQ(rubber->GetName(), "Rubber");
    // Exact comparison is intended. 0.2 has no exact binary form, so this holds only if the text
    // is rounded to the same float as the literal and is then stored unchanged.
    EXPECT_EQ(rubber->GetDynamicFriction(), 0.2f);
    EXPECT_EQ(rubber->GetStaticFriction(), 0.3f);
    EXPECT_EQ(rubber->GetBounciness(), 0.9f);
    EXPECT_EQ(rubber->GetFrictionCombine(), PhysicMaterial::kMinimum);
    EXPECT_EQ(rubber->GetBounceCombine(), PhysicMaterial::kMaximum);
    // Equal IDs mean that both colliders share one material rather than holding a copy each. The
    // field checks on Rubber therefore count for the trigger too.
    EXPECT_EQ(trigger->GetMaterial(), sphere->GetMaterial());
    EXPECT_TRUE(trigger->GetIsTrigger());
    // The center stays local to the object: with Zone at y -5 a center mixed with the position
    // would read 0,-4,0.
    EXPECT_EQ(trigger->GetCenter(), Vector3f(0, 1, 0));
    EXPECT_EQ(sphere->GetRadius(), 0.5f);
    BoxCollider2D* pad = FindLoaded(loaded, "Pad")->QueryComponent<BoxCollider2D>();
    // Asked for by the base class, so the lookup has to find the CircleCollider2D through
    // Collider2D.
    Collider2D* coin = FindLoaded(loaded, "Coin")->QueryComponent<Collider2D>();
    ASSERT_TRUE(pad != nullptr && coin != nullptr);
    EXPECT_EQ(pad->GetSize(), Vector2f(3, 0.5f));
    EXPECT_EQ(pad->GetOffset(), Vector2f(1, -2));
    EXPECT_TRUE(pad->GetIsTrigger());
    EXPECT_EQ(coin->GetOffset(), Vector2f(0.5f, 0));
    // Coin's line leaves isTrigger out, so this checks the default.
    EXPECT_FALSE(coin->GetIsTrigger());

    // The objects go first, then the files they were loaded from are closed.
    DestroyLoaded(loaded);
    CloseBuiltFiles(folder + "/out", remapped);
}

// Each case is a whole scene that must not build. The full error text is compared, so a change to
// the wording or to the line count shows here.
TEST(PhysicsRecords, BadRecordsFailWithTheirLine)
{
    gameobject_test::EnsureEngine();
    const std::string folder = ScratchFolder();
    const struct
    {
        const char* scene;
        const char* message;
    } cases[] = {
        {"asset PhysicMaterial M bounciness=1.5\n", "scene.txt:1: bounciness is not a number of 0-1"},
        {"asset PhysicMaterial M dynamicFriction=-1\n", "scene.txt:1: dynamicFriction is not a number of 0 or more"},
        {"asset PhysicMaterial M frictionCombine=sum\n", "scene.txt:1: frictionCombine is not average, minimum, multiply or maximum"},
        {"asset PhysicMaterial M colour=red\n", "scene.txt:1: unknown field \"colour\" of asset"},
        {"asset TextAsset T text=x\nobject A\n  BoxCollider material=T\n", "scene.txt:3: material names no PhysicMaterial asset above"},
        {"object A\n  SphereCollider size=1,1,1\n", "scene.txt:2: unknown field \"size\" of SphereCollider"},
        {"object A\n  BoxCollider size=1,-1,1\n", "scene.txt:2: size is not x,y,z of 0 or more"},
        {"object A\n  BoxCollider isTrigger=maybe\n", "scene.txt:2: isTrigger is not true or false"},
        {"object A\n  Rigidbody mass=2\n", "scene.txt:2: fields of Rigidbody are not supported"},
        {"object A\n  BoxCollider2D size=1,0\n", "scene.txt:2: size is not x,y above 0"},
        {"object A\n  BoxCollider2D size=1,2,3\n", "scene.txt:2: size is not x,y above 0"},
        {"object A\n  BoxCollider2D offset=x\n", "scene.txt:2: offset is not x,y"},
        {"object A\n  CircleCollider2D size=1,1\n", "scene.txt:2: unknown field \"size\" of CircleCollider2D"},
        {"object A\n  BoxCollider2D isTrigger=2\n", "scene.txt:2: isTrigger is not true or false"},
    };
    for (const auto& c : cases)
    {
        // A new string for each case, so a message left by the case before cannot pass for this
        // one. The checks are EXPECTs, so one failing case does not hide the rest.
        std::string error;
        EXPECT_FALSE(BuildScene(folder, c.scene, error)) << c.scene;
        EXPECT_EQ(error, c.message) << c.scene;
    }
}

TEST(PhysicsRecords, DamagedColliderLinesBuildOrFailWithTheirLine)
{
    gameobject_test::EnsureEngine();
    const std::string folder = ScratchFolder();
    // The long string holds the characters the fields are written with, plus a few strays such as
    // the colon and the tab. A changed line can still be valid, for example size=2,0.9, so a build
    // counts as a pass as well as an error with its line.
    ExpectDamagedLinesBuildOrFail(folder, "BoxCollider2D size=2,0.5 offset=-1,3 isTrigger=true",
        ":,=.-e0123456789sizeoffsetisTriggertrue \t", 2101, 150);
    ExpectDamagedLinesBuildOrFail(folder, "BoxCollider size=2,0.5,1 center=-1,3,0 isTrigger=false",
        ":,=.-e0123456789sizecenterisTriggerfalse \t", 2102, 150);
}

// A 1 x 1 box 5,000 units from its body (the library's mass step would lose its
// inertia and assert) and a box of 400 x 10^17 (past the coordinates it computes
// in), each on a body of its own, loaded as a player loads a level beside a
// plain box: the two load without their shapes, each with a warning saying why,
// and the plain box moves on as the world steps.
TEST(PhysicsRecords, BoxesThe2DPhysicsCannotTakeLoadWithoutTheirShapes)
{
    gameobject_test::EnsureEngine();
    const std::string folder = ScratchFolder();
    std::string error;
    // The bodies stand 20 units apart, but Huge is 400 wide: with a shape it would span x -220 to
    // 180 and cover Plain.
    ASSERT_TRUE(BuildScene(folder,
        "object Plain\n  Transform position=0,0,0\n  Rigidbody2D\n  BoxCollider2D size=1,1\n"
        "object Far\n  Transform position=20,0,0\n  Rigidbody2D\n  BoxCollider2D size=1,1 offset=5000,0\n"
        "object Huge\n  Transform position=-20,0,0\n  Rigidbody2D\n  BoxCollider2D size=400,1e17\n",
        error)) << error;
    // The capture must exist before the level is loaded and woken, or it would miss the warnings
    // looked for below.
    TestLogCapture log;
    std::vector<int32_t> loaded;
    std::vector<std::string> remapped;
    ASSERT_TRUE(LoadBuiltLevel(folder + "/out", 0, loaded, remapped));
    WakeLoadedLevel(loaded);
    BoxCollider2D* plain = FindLoaded(loaded, "Plain")->QueryComponent<BoxCollider2D>();
    BoxCollider2D* far = FindLoaded(loaded, "Far")->QueryComponent<BoxCollider2D>();
    BoxCollider2D* huge = FindLoaded(loaded, "Huge")->QueryComponent<BoxCollider2D>();
    ASSERT_TRUE(plain != nullptr && far != nullptr && huge != nullptr);
    // Only the shape is withheld. The component stays on its object and keeps the values from the
    // source, neither clamped nor reset.
    EXPECT_EQ(far->GetOffset(), Vector2f(5000, 0));
    EXPECT_EQ(huge->GetSize(), Vector2f(400, 1e17f));
    EXPECT_EQ(1u, plain->GetFixtures().size());
    EXPECT_EQ(0u, far->GetFixtures().size());
    EXPECT_EQ(0u, huge->GetFixtures().size());
    EXPECT_TRUE(log.Contains("too far from its body")) << "the far box's warning";
    EXPECT_TRUE(log.Contains("outside the coordinates the library takes")) << "the huge box's warning";

    PhysicsManager2D* manager = GetPhysicsManager2D();
    PhysicsScene2D* scene = manager->GetPhysicsScene(manager->GetDefaultPhysicsScene());
    // Thrown down: the world steps with the plain box, whatever the level's gravity.
    b2Body* body = plain->GetFixtures()[0]->GetBody();
    // 25 steps of 0.02 make half a second, so at 10 units a second the box falls about 5 units
    // without gravity. The check asks for more than 2, which leaves room for other forces.
    body->SetLinearVelocity(b2Vec2(0.0f, -10.0f));
    const float before = body->GetPosition().y;
    for (int i = 0; i < 25; ++i)
        manager->Simulate(scene, 0.02f);
    EXPECT_LT(body->GetPosition().y, before - 2.0f) << "the plain box moves on";
    // Infinity would pass the test for above 0, so finiteness is asked for as well.
    EXPECT_TRUE(std::isfinite(body->GetInertia()) && body->GetInertia() > 0.0f);

    DestroyLoaded(loaded);
    CloseBuiltFiles(folder + "/out", remapped);
}

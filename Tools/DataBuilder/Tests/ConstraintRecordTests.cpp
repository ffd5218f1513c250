// Animation constraints in scene sources: the level carries each kind with its
// sources and fields, and bad records fail with their line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Modules/Animation/Constraints/ConstraintComponents.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/Tests/GameObjectTestSupport.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Player/Tests/PlayerTestSupport.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Transform/Transform.h"
#include "Tools/DataBuilder/Tests/SceneBuildTestSupport.h"

using namespace databuilder_test;

TEST(ConstraintRecords, TheLevelCarriesEachConstraintWithItsSourcesAndFields)
{
    gameobject_test::EnsureEngine();
    const std::string folder = ScratchFolder();
    std::string error;
    ASSERT_TRUE(BuildScene(folder,
        "object Target\n  Transform position=4,0,0\n"
        "object Up\n  Transform position=0,5,0\n"
        "object Follower\n  Transform position=9,9,9\n  PositionConstraint sources=Target:0.5 axes=xz atRest=1,2,3\n"
        "object Looker\n  Transform\n  AimConstraint sources=Target:1 aim=1,0,0 upType=object worldUpObject=Up weight=0.5\n"
        "object Rig\n  Transform\n  ParentConstraint sources=Target:1,Up:1 translationOffsets=1,0,0;0,1,0 rotationAxes=y\n"
        "object Idle\n  Transform\n  ScaleConstraint sources=Target active=0 offset=2,2,2\n",
        error)) << error;
    // LoadBuiltLevel fills both lists: the instance IDs of what it loaded and the file names it
    // remapped. They are kept to the end, because the cleanup needs them.
    std::vector<int32_t> loaded;
    std::vector<std::string> remapped;
    ASSERT_TRUE(LoadBuiltLevel(folder + "/out", 0, loaded, remapped));
    // The pointer argument carries no value; it lets the compiler deduce T, so callers pass a
    // typed null. A missing object and a missing component both come back as null.
    auto component = [&]<class T>(const char* name, T*) -> T* {
        GameObject* go = FindLoaded(loaded, name);
        return go != nullptr ? go->QueryComponent<T>() : nullptr;
    };
    PositionConstraint* follow = component("Follower", (PositionConstraint*)nullptr);
    AimConstraint* aim = component("Looker", (AimConstraint*)nullptr);
    ParentConstraint* rig = component("Rig", (ParentConstraint*)nullptr);
    ScaleConstraint* idle = component("Idle", (ScaleConstraint*)nullptr);
    // The four lookups are checked together here, before the checks below dereference them.
    ASSERT_TRUE(follow != nullptr && aim != nullptr && rig != nullptr && idle != nullptr);
    ASSERT_EQ(follow->GetSources().size(), 1u);
    EXPECT_EQ(follow->GetSources()[0].weight, 0.5f);
    // A source is written as an object's name but stored as a reference to that object's
    // Transform, so the name is read back through it.
    EXPECT_STREQ(follow->GetSources()[0].sourceTransform->GetGameObject().GetName(), "Target");
    // The letters of axes become bits joined together: xz sets X and Z and leaves Y out.
    EXPECT_EQ(follow->m_TranslationAxis, kConstraintAxisX | kConstraintAxisZ);
    EXPECT_EQ(follow->m_TranslationAtRest, Vector3f(1, 2, 3));
    EXPECT_EQ(aim->m_UpType, AimConstraint::kObjectUp);
    EXPECT_EQ(aim->m_AimVector, Vector3f(1, 0, 0));
    EXPECT_EQ(aim->GetWeight(), 0.5f);
    // The up object is a reference to another object of the level, so this checks that it resolves
    // after loading, not just that a value was stored.
    ASSERT_NE(aim->m_WorldUpObject.Get(), nullptr);
    // Offsets are separated by semicolons and follow the order of the sources: 1,0,0 belongs to
    // Target and 0,1,0 to Up.
    ASSERT_EQ(rig->m_TranslationOffsets.size(), 2u);
    EXPECT_EQ(rig->m_TranslationOffsets[1], Vector3f(0, 1, 0));
    // One mask holds both sets of axes: translation in the low three bits and rotation in the
    // three above. The record gives no translation axes, so they stay at 7, meaning x, y and z,
    // while rotationAxes=y puts the Y bit three places up.
    EXPECT_EQ(rig->m_AffectAxes, 7 | (kConstraintAxisY << 3));
    // The flag was written as active=0, so a number is accepted here as well as true or false.
    // This record also leaves the weight off its source, which the builder takes.
    EXPECT_FALSE(idle->IsActive());
    EXPECT_EQ(idle->m_ScaleOffset, Vector3f(2, 2, 2));

    // The loaded objects are destroyed before the files they came from are closed.
    DestroyLoaded(loaded);
    CloseBuiltFiles(folder + "/out", remapped);
}

TEST(ConstraintRecords, BadRecordsFailWithTheirLine)
{
    gameobject_test::EnsureEngine();
    const std::string folder = ScratchFolder();
    const struct
    {
        const char* scene;
        const char* message;
    } cases[] = {
        {"object A\n  PositionConstraint sources=Nope:1\n", "scene.txt:2: source \"Nope\" is not an object above"},
        {"object T\nobject A\n  PositionConstraint sources=T:heavy\n", "scene.txt:3: source \"T:heavy\" is not name:weight"},
        {"object A\n  RotationConstraint axes=xw\n", "scene.txt:2: axes is not a set of x, y and z or none"},
        {"object A\n  ScaleConstraint atRest=1,2\n", "scene.txt:2: atRest is not x,y,z"},
        {"object A\n  AimConstraint upType=sideways\n", "scene.txt:2: upType is not scene, object, objectRotation, vector or none"},
        {"object A\n  LookAtConstraint aim=1,0,0\n", "scene.txt:2: unknown field \"aim\" of LookAtConstraint"},
        {"object A\n  ParentConstraint translationOffsets=1,0,0;x\n", "scene.txt:2: translationOffsets is not x,y,z;x,y,z..."},
    };
    for (const auto& c : cases)
    {
        // The expected message is added to any failure in this pass, which tells which row went
        // wrong.
        SCOPED_TRACE(c.message);
        std::string error;
        EXPECT_FALSE(BuildScene(folder, c.scene, error));
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}

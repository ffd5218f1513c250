// Avatars and rigs in scene sources: the level carries the synthetic
// humanoid's rig under its object, an animator naming its avatar, and the
// avatar with its description, which builds a human; bad records fail with
// their line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Modules/Animation/Animator.h"
#include "Modules/Animation/Avatar.h"
#include "Modules/Animation/gaitora/Avatar.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/Tests/GameObjectTestSupport.h"
#include "Runtime/Player/Tests/PlayerTestSupport.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Transform/Transform.h"
#include "Tools/DataBuilder/SyntheticHumanoid.h"
#include "Tools/DataBuilder/Tests/SceneBuildTestSupport.h"

using namespace databuilder_test;

TEST(AvatarRecords, TheLevelCarriesTheRigItsAnimatorAndAHumanoidAvatar)
{
    gameobject_test::EnsureEngine();
    const std::string folder = ScratchFolder();
    std::string error;
    ASSERT_TRUE(BuildScene(folder,
        "asset Avatar Synthetic rig=synthetic-humanoid\n"
        "asset Avatar Plain rig=synthetic-humanoid humanoid=false\n"
        "object Dancer\n  Transform position=0,0,3\n  Rig of=synthetic-humanoid\n  Animator avatar=Synthetic\n",
        error)) << error;
    // The build leaves two files to read back: the level holds the object with its animator, while
    // both avatar assets land in sharedassets0.assets.
    const std::string level = folder + "/out/level0";
    PersistentManager& pm = GetPersistentManager();
    // The level names the shared file by its bare name, so that name is pointed at the scratch
    // folder before anything is loaded. Without it the animator's avatar reference would have no
    // file to resolve to.
    pm.SetPathRemap("sharedassets0.assets", (folder + "/out/sharedassets0.assets").c_str());
    const std::vector<Animator*> animators = LoadAll<Animator>(level);
    ASSERT_EQ(animators.size(), 1u);
    Object* avatarObject = animators[0]->GetAvatar();
    ASSERT_NE(avatarObject, nullptr);
    // The type is checked before the cast below, since GetAvatar hands back a plain Object.
    ASSERT_TRUE(avatarObject->Is<Avatar>());
    Avatar& avatar = *static_cast<Avatar*>(avatarObject);
    EXPECT_STREQ(avatar.GetName(), "Synthetic");
    EXPECT_EQ(avatar.GetHumanDescription().m_Skeleton.size(), size_t(synthetic_humanoid::kBoneCount));
    ASSERT_TRUE(avatar.IsHuman());
    // The same bone count is expected twice: in the description stored with the avatar, and here
    // in the skeleton built from it.
    EXPECT_EQ(avatar.GetAvatarConstant()->m_AvatarSkeleton->m_Count, synthetic_humanoid::kBoneCount);
    Transform& root = *animators[0]->GetGameObject().QueryTransform();
    // The path walks eight names down from the animator's own object, so it also proves that the
    // rig was placed directly under Dancer with its parent links intact.
    Transform* hand = root.FindRelativeTransformWithPath("Hips/Spine/Chest/UpperChest/RightShoulder/RightUpperArm/RightLowerArm/RightHand");
    ASSERT_NE(hand, nullptr);
    // The position is in world space: z is the 3 from Dancer's own Transform record, and x is the
    // sum of the bone offsets out to the right hand. The tolerance allows for rounding along the
    // chain of transforms.
    EXPECT_NEAR(hand->GetPosition().x, 0.7f, 1e-5f);
    EXPECT_NEAR(hand->GetPosition().z, 3.0f, 1e-5f);
    // Avatars are expected in source order, so index 0 is Synthetic and index 1 is Plain. Plain
    // has the same rig but humanoid=false: it must still be a valid avatar, yet not a human one.
    const std::vector<Avatar*> avatars = LoadAll<Avatar>(folder + "/out/sharedassets0.assets");
    ASSERT_EQ(avatars.size(), 2u);
    EXPECT_FALSE(avatars[1]->IsHumanoid());
    EXPECT_TRUE(avatars[1]->IsValid());
    EXPECT_FALSE(avatars[1]->IsHuman());
    // Objects go before the files they came from: first Dancer, then what was loaded from the
    // shared file, then both files are closed. The remap is changed last, because the close before
    // it still uses the bare name.
    if (GameObject* go = animators[0]->GetGameObjectPtr())
        DestroyObjectImmediate(go);
    DestroyLoadedObjectsOfFile("sharedassets0.assets");
    pm.CloseFile(level.c_str(), true);
    pm.CloseFile("sharedassets0.assets", true);
    pm.SetPathRemap("sharedassets0.assets", "");
}

TEST(AvatarRecords, BadRecordsFailWithTheirLine)
{
    gameobject_test::EnsureEngine();
    const struct
    {
        const char* scene;
        // Matched as a part of the error, so a row may leave out the line prefix, as the last one
        // does. A missing rig and an unknown rig share one message.
        const char* message;
    } cases[] = {
        {"asset Avatar A\n", "scene.txt:1: Avatar needs rig=synthetic-humanoid"},
        {"asset Avatar A rig=robot\n", "scene.txt:1: Avatar needs rig=synthetic-humanoid"},
        {"asset Avatar A rig=synthetic-humanoid humanoid=maybe\n", "scene.txt:1: humanoid is not true or false"},
        {"asset Avatar A rig=synthetic-humanoid size=2\n", "scene.txt:1: unknown field \"size\" of asset"},
        {"object A\n  Rig of=spider\n", "scene.txt:2: Rig needs of=synthetic-humanoid"},
        {"object A\n  Transform\n  Animator avatar=Nope\n", "avatar \"Nope\" is not an Avatar above"},
    };
    for (const auto& c : cases)
    {
        const std::string folder = ScratchFolder();
        std::string error;
        EXPECT_FALSE(BuildScene(folder, c.scene, error)) << c.scene;
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}

// The avatar builder on live hierarchies: path hashes and the skeleton's
// parents, generic rigs with and without a root-motion bone, the synthetic
// humanoid's human (bones, hands, limits, body frame), the refusal of an
// empty humanoid description, the avatar-root search, the avatar's stored
// form, and an animator that plays the humanoid through its avatar.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>
#include <algorithm>

#include "Modules/Animation/Animator.h"
#include "Modules/Animation/AnimatorController.h"
#include "Modules/Animation/Avatar.h"
#include "Modules/Animation/AvatarBuilder.h"
#include "Modules/Animation/HumanTrait.h"
#include "Modules/Animation/gaitora/Avatar.h"
#include "Modules/Animation/gaitora/SkeletonPoseSpace.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/Tests/EngineObjectTest.h"
#include "Runtime/Logging/Tests/TestLogCapture.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Serialize/TypeTreeCache.h"
#include "Runtime/Transform/Transform.h"
#include "Runtime/Utilities/CRC32.h"
#include "Modules/Animation/Tests/SyntheticHumanoidObjects.h"
#include "Tools/DataBuilder/SyntheticHumanoidDescription.h"

namespace
{
using synthetic_humanoid::kBoneCount;

// Hashes the bytes without the terminating zero, the same way the builder hashes a path, so a test
// can write an expected identifier as readable text such as "A/B".
uint32_t Crc(const char* text) { return Crc32Compute(text, std::strlen(text)); }

class AvatarBuilderTest : public EngineObjectTest
{
protected:
    void SetUp() override
    {
        EngineObjectTest::SetUp();
        HumanTrait::InitializeTables();
    }
    // The ids must be handed over before the base tear-down runs, since it is the base that works
    // through m_Created.
    void TearDown() override
    {
        for (int32_t id : m_Made)
            m_Created.push_back(id);
        EngineObjectTest::TearDown();
    }
    // Only an object without a parent is recorded, because destroying a root takes its children
    // along. A root that a test later parents elsewhere has to leave m_Made again.
    GameObject& Make(const char* name, GameObject* parent, const char* extra = nullptr)
    {
        GameObject& go = CreateObjectUnder(name, parent, extra);
        if (parent == nullptr)
            m_Made.push_back(go.GetInstanceID());
        return go;
    }
    // The data builder's synthetic humanoid as game objects; its root carries `extra`.
    GameObject& MakeHumanoid(const char* extra = nullptr)
    {
        GameObject& root = CreateSyntheticHumanoidObjects(extra);
        m_Made.push_back(root.GetInstanceID());
        return root;
    }
    static HumanDescription Describe() { return synthetic_humanoid::Describe(true); }
    // The avatar belongs to the fixture through m_Made, so tests don't delete it. The fixed name
    // matters: the refusal message and the read-back test both look for "Synthetic".
    Avatar* MakeAvatar(const HumanDescription& d, bool humanoid)
    {
        Avatar* avatar = Object::Produce<Avatar>();
        avatar->SetName("Synthetic");
        avatar->SetHumanDescription(d, humanoid);
        m_Made.push_back(avatar->GetInstanceID());
        return avatar;
    }
    std::vector<int32_t> m_Made;
    // Backs the constants that tests build themselves. Each of those is given back through
    // DestroyAvatarConstant with this same allocator.
    gaitora::memory::HeapAllocator m_Heap{kMemAnimation};
};

TEST_F(AvatarBuilderTest, PathHashesParentsAndGenericRootMotion)
{
    GameObject& root = Make("Rig", nullptr);
    GameObject& a = Make("A", &root);
    Make("B", &a);
    Make("Twin", &root);
    Make("Twin", &root);
    dynamic_array<AvatarBuilder::NamedTransform> bones(kMemTempAlloc);
    AvatarBuilder::CollectSkeletonBones(*root.QueryComponent<Transform>(), bones, dynamic_array<core::string>(kMemTempAlloc));
    // The order is depth first, parent before child, and the index checks below rely on it: 0 Rig,
    // 1 A, 2 B, 3 and 4 the twins.
    ASSERT_EQ(5u, bones.size());
    // Paths are relative to the root and leave its name out: the root itself has hash 0, and A
    // hashes as "A", not "Rig/A".
    EXPECT_EQ(0u, bones[0].pathHash);
    EXPECT_EQ(Crc("A"), bones[1].pathHash);
    EXPECT_EQ("A/B", bones[2].path);
    EXPECT_EQ(Crc("A/B"), bones[2].pathHash);
    EXPECT_EQ(bones[3].pathHash, bones[4].pathHash); // siblings of one name share their hash

    HumanDescription d;
    // The bone is given by bare name, not by path; the builder has to find it at "A/B".
    d.m_RootMotionBoneName = "B";
    AvatarBuilder::NameTable names(kMemTempAlloc);
    // Besides the constant, this call fills the table from path hash to path. The table is
    // optional: the second build below passes null.
    gaitora::AvatarConstant* c = AvatarBuilder::BuildFromSkeleton(bones, &root, d, false, true, &names, "", m_Heap);
    ASSERT_NE(nullptr, c);
    const gaitora::Skeleton& s = *c->m_AvatarSkeleton;
    // Parents are indices into the same node array, with -1 for none: B points to 1 (A), the
    // second twin to 0 (the root).
    EXPECT_EQ(-1, s.m_Node[0].m_ParentId);
    EXPECT_EQ(1, s.m_Node[2].m_ParentId);
    EXPECT_EQ(0, s.m_Node[4].m_ParentId);
    EXPECT_EQ(Crc("Twin"), c->m_SkeletonNameIDArray[3]);
    // The table is keyed by signed integers, so the unsigned hash is cast to the same 32 bits.
    EXPECT_EQ("A/B", names.find(int32_t(Crc("A/B")))->second);
    // The root-motion chain: the root, A, B.
    EXPECT_EQ(2, c->m_RootMotionBoneIndex);
    ASSERT_NE(nullptr, c->m_RootMotionSkeleton.Get());
    EXPECT_EQ(3u, c->m_RootMotionSkeleton->m_Count);
    // The chain's nodes keep the hash of their full path from the rig's root, so B is found under
    // the same identifier in both skeletons.
    EXPECT_EQ(Crc("A/B"), c->m_RootMotionSkeleton->m_ID[2]);
    gaitora::DestroyAvatarConstant(c, m_Heap);

    // A missing root-motion bone: no chain; a hierarchy of the root alone: one node of identifier 0.
    d.m_RootMotionBoneName = "Nowhere";
    c = AvatarBuilder::BuildFromSkeleton(bones, &root, d, false, true, nullptr, "", m_Heap);
    EXPECT_EQ(-1, c->m_RootMotionBoneIndex);
    EXPECT_EQ(nullptr, c->m_RootMotionSkeleton.Get());
    gaitora::DestroyAvatarConstant(c, m_Heap);
    GameObject& lone = Make("Lone", nullptr);
    // Without an avatar the skeleton is taken from the object's own hierarchy, and the result is
    // generic.
    c = AvatarBuilder::BuildAvatarConstant(nullptr, lone, m_Heap);
    ASSERT_NE(nullptr, c);
    EXPECT_EQ(1u, c->m_AvatarSkeleton->m_Count);
    EXPECT_EQ(0u, c->m_AvatarSkeleton->m_ID[0]);
    EXPECT_FALSE(gaitora::IsHumanAvatar(*c));
    gaitora::DestroyAvatarConstant(c, m_Heap);
}

TEST_F(AvatarBuilderTest, TheSyntheticHumanoidGetsItsHuman)
{
    GameObject& root = MakeHumanoid();
    HumanDescription d = Describe();
    // A custom limit for the left upper arm.
    for (HumanBone& b : d.m_Human)
        if (b.m_HumanName == "LeftUpperArm")
        {
            // The flag marks the limit as custom. The values are in degrees, while the built axes
            // hold radians, hence the factor in the checks at the end.
            b.m_Limit.m_Modified = 1;
            b.m_Limit.m_Min = Vector3f(-10, -20, -30);
            b.m_Limit.m_Max = Vector3f(10, 20, 30);
        }
    Avatar* avatar = MakeAvatar(d, true);
    ASSERT_TRUE(avatar->IsHuman());
    gaitora::AvatarConstant* c = AvatarBuilder::BuildAvatarConstant(avatar, root, m_Heap);
    ASSERT_NE(nullptr, c);
    ASSERT_TRUE(gaitora::IsHumanAvatar(*c));
    const gaitora::Human& h = *c->m_Human;
    const gaitora::Skeleton& hs = *h.skeleton;
    // The extra root stands for the hips' parent (the rig's root), then the 31 mapped bones.
    EXPECT_EQ(kBoneCount, hs.m_Count);
    // One set of axes for each mapped bone; the extra root has none, which accounts for the one
    // less.
    EXPECT_EQ(kBoneCount - 1, hs.m_AxesArray.count);
    EXPECT_EQ(0, c->m_HumanSkeletonIndexArray[0]);
    // An index of 0 would be the extra root and -1 no bone at all, so at least 1 means that the
    // body bone is really mapped.
    for (uint32_t b = 0; b < gaitora::kHumanBoneCount; ++b)
        EXPECT_GE(h.boneIndex[b], 1) << gaitora::HumanBoneName(b);
    ASSERT_TRUE(h.hasLeftHand && h.hasRightHand);
    // A finger bone that the rig lacks is marked -1, not 0, as 0 is a valid node.
    EXPECT_EQ(-1, h.leftHand->m_HandBoneIndex[0]);
    EXPECT_GE(h.leftHand->m_HandBoneIndex[3], 1); // index proximal
    // A rotation of none has w at 1 or -1, since q and -q are the same rotation; hence the
    // absolute value.
    EXPECT_NEAR(1.0f, std::fabs(h.rootX.q.w()), 1e-5f);
    EXPECT_GT(h.scale, 0.9f);
    // Axes are not stored by node index: the bone gives the node, the node gives the axes id, and
    // that id selects the entry.
    const gaitora::MuscleAxes& arm = hs.m_AxesArray[size_t(hs.m_Node[size_t(h.boneIndex[gaitora::kLeftUpperArm])].m_AxesId)];
    // Each axis keeps its own limit: the minimum of -20 degrees on y becomes about -0.349, the
    // maximum of 30 on z about 0.524.
    EXPECT_NEAR(-20.0f * 0.017453292f, arm.m_LimitMin.y(), 1e-6f);
    EXPECT_NEAR(30.0f * 0.017453292f, arm.m_LimitMax.z(), 1e-6f);
    gaitora::DestroyAvatarConstant(c, m_Heap);
}

TEST_F(AvatarBuilderTest, AnEmptyHumanoidDescriptionIsRefused)
{
    GameObject& root = MakeHumanoid();
    HumanDescription d = Describe();
    d.m_Human.clear();
    Avatar* avatar = MakeAvatar(d, true);
    // Capturing starts after the avatar is made, so the first message checked must come from the
    // build itself. The capture then stays open for the later refusals, which are told apart by
    // the bone they name.
    TestLogCapture log;
    EXPECT_EQ(nullptr, AvatarBuilder::BuildAvatarConstant(avatar, root, m_Heap));
    EXPECT_TRUE(log.Contains("Avatar 'Synthetic' is configured as a Humanoid but his HumanDescription is empty, reimport the asset "
                             "or create a new one."));
    // No hips: refused too, with its reason.
    HumanDescription noHips = Describe();
    // Relies on the hips being the first entry of the description; the message checked below
    // confirms it.
    noHips.m_Human.erase(noHips.m_Human.begin());
    Avatar* other = MakeAvatar(noHips, true);
    EXPECT_FALSE(other->IsValid());
    EXPECT_TRUE(log.Contains("plays the Hips"));
    // Any bone the body frame needs (all but the ten optional ones), too; an optional one may go.
    for (const char* bone : {"LeftLowerArm", "Chest"})
    {
        HumanDescription missing = Describe();
        for (size_t i = 0; i < missing.m_Human.size(); ++i)
            if (missing.m_Human[i].m_HumanName == bone)
                missing.m_Human.erase(missing.m_Human.begin() + i);
        // One check covers both outcomes: without Chest the avatar must still be human, without
        // LeftLowerArm it must not be.
        const bool optional = std::string(bone) == "Chest";
        EXPECT_EQ(optional, MakeAvatar(missing, true)->IsHuman()) << bone;
    }
    EXPECT_TRUE(log.Contains("plays the LeftLowerArm"));
}

TEST_F(AvatarBuilderTest, TheAvatarRootIsFoundUnderAChild)
{
    GameObject& humanoid = MakeHumanoid();
    Avatar* avatar = MakeAvatar(Describe(), true);
    // This constant is the avatar's own, not one built on m_Heap, so the test must not destroy it.
    const gaitora::AvatarConstant* c = avatar->GetAvatarConstant();
    ASSERT_NE(nullptr, c);
    GameObject& stage = Make("Stage", nullptr);
    Make("Prop", &stage);
    humanoid.QueryComponent<Transform>()->SetParent(stage.QueryComponent<Transform>(), Transform::kLocalPositionStays);
    // The humanoid now goes away with Stage. Were its id kept, tear-down would be handed both the
    // parent and its child.
    m_Made.erase(std::find(m_Made.begin(), m_Made.end(), humanoid.GetInstanceID()));
    // The search starts one level too high, with Prop as a child that doesn't match, and must come
    // back with the humanoid's root instead of Stage.
    Transform* found = FindAvatarRoot(*c->m_AvatarSkeleton, c->m_SkeletonNameIDArray.begin(), c->m_SkeletonNameIDArray.count,
        *stage.QueryComponent<Transform>(), true);
    EXPECT_EQ(humanoid.QueryComponent<Transform>(), found);
    // Flattened: the candidate whose direct children carry the most bone names.
    GameObject& flatStage = Make("FlatStage", nullptr);
    GameObject& flat = Make("Flat", &flatStage);
    // In the full rig these bones lie at different depths, so only their names can match here, not
    // their paths. Flat has three such children, FlatStage none.
    for (const char* name : {"Hips", "Head", "LeftHand"})
        Make(name, &flat);
    found = FindAvatarRoot(*c->m_AvatarSkeleton, c->m_SkeletonNameIDArray.begin(), c->m_SkeletonNameIDArray.count,
        *flatStage.QueryComponent<Transform>(), false);
    EXPECT_EQ(flat.QueryComponent<Transform>(), found);
    GameObject& empty = Make("Empty", nullptr);
    EXPECT_EQ(nullptr, FindAvatarRoot(*c->m_AvatarSkeleton, c->m_SkeletonNameIDArray.begin(), c->m_SkeletonNameIDArray.count,
        *empty.QueryComponent<Transform>(), true));
}

TEST_F(AvatarBuilderTest, TheAvatarReadsBackWholeAndDamagedWithoutACrash)
{
    Avatar* avatar = MakeAvatar(Describe(), true);
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    {
        SequentialBinaryWrite out(bytes, 0);
        avatar->WriteBinary(out);
    }
    // The same bytes go through both readers: the first takes the fields strictly in order, the
    // second finds them through a type tree.
    for (int reader = 0; reader < 2; ++reader)
    {
        Avatar* back = Object::Produce<Avatar>();
        m_Made.push_back(back->GetInstanceID());
        if (reader == 0)
        {
            SequentialBinaryRead in(bytes.data(), bytes.size(), 0);
            back->ReadBinary(in);
        }
        else
        {
            TypeTree tree;
            // The tree is generated from the same class that wrote the bytes, so it describes
            // their layout exactly.
            GenerateTypeTree(back, 0, tree);
            SafeBinaryRead in;
            in.Init(tree.Root(), bytes.data(), bytes.size(), 0);
            back->ReadSafeBinary(in);
        }
        EXPECT_EQ("Synthetic", std::string(back->GetName()));
        EXPECT_TRUE(back->IsHumanoid());
        EXPECT_EQ(avatar->GetHumanDescription().m_Human.size(), back->GetHumanDescription().m_Human.size());
        EXPECT_EQ(avatar->GetHumanDescription().m_Human.back().m_HumanName, back->GetHumanDescription().m_Human.back().m_HumanName);
        // Compared without tolerance, as a stored float must come back unchanged.
        EXPECT_EQ(avatar->GetHumanDescription().m_Skeleton[3].m_Position.y, back->GetHumanDescription().m_Skeleton[3].m_Position.y);
        EXPECT_TRUE(back->IsHuman());
    }
    // Random damage (cut short, flipped bits, a huge count): read and built without a crash.
    std::mt19937 random(5);
    for (int round = 0; round < 200; ++round)
    {
        // Each round damages a fresh copy, so damage doesn't add up from round to round.
        dynamic_array<uint8_t> damaged(bytes, kMemTempAlloc);
        switch (random() % 3)
        {
        // The new length runs from 0 up to the full size, so an empty buffer is covered as well.
        case 0: damaged.resize_uninitialized(random() % (damaged.size() + 1)); break;
        case 1:
            for (int flips = 0; flips < 4; ++flips)
                damaged[random() % damaged.size()] ^= uint8_t(1u << (random() % 8));
            break;
        default:
        {
            // Picks a whole four-byte word: with 10 bytes, 10 / 4 = 2 gives offset 0 or 4, so the
            // write ends at byte 7 at the latest. Read as a little-endian integer, the word
            // becomes 2147483647, the largest signed count.
            const size_t at = (random() % (damaged.size() / 4)) * 4;
            damaged[at] = 0xff;
            damaged[at + 1] = 0xff;
            damaged[at + 2] = 0xff;
            damaged[at + 3] = 0x7f;
        }
        }
        Avatar* back = Object::Produce<Avatar>();
        SequentialBinaryRead in(damaged.data(), damaged.size(), 0);
        back->ReadBinary(in);
        // The answer is ignored, because damaged data may give either; what counts is that the
        // call returns.
        back->IsHuman();
        // Deleted at once instead of being recorded, so 200 avatars don't pile up until tear-down.
        DeleteObjectAndUnregister(back);
    }
}

TEST_F(AvatarBuilderTest, AnAnimatorPlaysTheHumanoidThroughItsAvatar)
{
    GameObject& root = MakeHumanoid("Animator");
    Avatar* avatar = MakeAvatar(Describe(), true);
    AnimatorController* controller = Object::Produce<AnimatorController>();
    m_Made.push_back(controller->GetInstanceID());
    controller->SetName("Stand");
    // The state has no motion, so nothing drives the muscles away from 0.
    controller->AddState("Stand", -1, nullptr, false);
    Animator& animator = *root.QueryComponent<Animator>();
    // Avatar and controller are both in place before the first update.
    animator.SetAvatar(avatar);
    animator.SetRuntimeAnimatorController(controller);
    UpdateAnimators(1.0f / 30.0f);
    UpdateAnimators(1.0f / 30.0f);
    // The reference stance: every muscle 0, the body at its own height.
    Transform* rootTransform = root.QueryComponent<Transform>();
    Transform* hips = rootTransform->FindRelativeTransformWithPath("Hips");
    Transform* leg = rootTransform->FindRelativeTransformWithPath("Hips/LeftUpperLeg");
    ASSERT_NE(nullptr, hips);
    ASSERT_NE(nullptr, leg);
    // With no rotation x, y and z are all 0, whichever sign w has, so their sum shows that the leg
    // was turned.
    const Quaternionf q = leg->GetLocalRotation();
    EXPECT_GT(std::fabs(q.x) + std::fabs(q.y) + std::fabs(q.z), 0.01f); // the leg left its T-pose rotation
    const Vector3f p = hips->GetPosition();
    EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
    EXPECT_NEAR(1.0f, p.y, 0.15f);
    // The hand ends the longest path used here, so a value that is not finite in a bone above it
    // would show in its world position.
    Transform* hand = rootTransform->FindRelativeTransformWithPath("Hips/Spine/Chest/UpperChest/LeftShoulder/LeftUpperArm/LeftLowerArm/LeftHand");
    ASSERT_NE(nullptr, hand);
    EXPECT_TRUE(std::isfinite(hand->GetPosition().x));
}
}

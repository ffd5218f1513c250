// A clip's stored form read back by the sequential and the tolerant readers:
// rotation curves plain and packed, object-reference curves, bounds; and the
// clips older versions stored, upgraded by the tolerant reader.
#include <gtest/gtest.h>

#include <cstring>

#include "Modules/Animation/gaitora/ClipMuscleConstant.h"
#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/Logging/Tests/TestLogCapture.h"
#include "Runtime/Scripting/Tests/ScriptingTestSupport.h"
#include "Runtime/Serialize/TransferFunctions/SafeBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryWrite.h"
#include "Runtime/Serialize/TransferFunctions/TypeTreeBuilder.h"
#include "Runtime/Serialize/TypeTreeCache.h"

namespace
{
// A clip as versions 4 and 5 stored it, the fields the upgrades look at: the
// motion curves named before they became the root's, and the animation type
// that came before the legacy switch.
struct OlderStoredClip
{
    int32_t version = 5;
    bool hasLegacy = false;
    uint8_t legacy = 0;
    dynamic_array<ClipFloatCurve> floatCurves {kMemTempAlloc};
    bool hasAnimationType = true;
    int32_t animationType = 2;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        if constexpr (requires { transfer.DeclareVersion(1); })
            transfer.DeclareVersion(version);
        core::string name("Older");
        transfer.Transfer(name, "m_Name");
        if (hasLegacy)
            transfer.Transfer(legacy, "m_Legacy");
        transfer.Align();
        transfer.Transfer(floatCurves, "m_FloatCurves");
        if (hasAnimationType)
            transfer.Transfer(animationType, "m_AnimationType");
    }
};

ClipFloatCurve FloatCurve(const char* attribute, int32_t classID)
{
    ClipFloatCurve c;
    c.attribute = attribute;
    c.classID = classID;
    KeyframeTpl<float> keys[] = {KeyframeTpl<float>(0.0f, 0.0f), KeyframeTpl<float>(1.0f, 2.0f)};
    c.curve.Assign(keys, keys + 2);
    return c;
}

class AnimationClipStoredForm : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(StartScriptingForTests()); }
    void TearDown() override
    {
        for (AnimationClip* c : m_Clips)
            DeleteObjectAndUnregister(c);
    }
    AnimationClip* Make()
    {
        AnimationClip* clip = Object::Produce<AnimationClip>();
        m_Clips.push_back(clip);
        return clip;
    }
    AnimationClip* Sample(bool compressed)
    {
        AnimationClip* clip = Make();
        clip->SetName("Turn");
        clip->SetCompressed(compressed);
        ClipQuaternionCurve turn;
        turn.path = "Head";
        KeyframeTpl<Quaternionf> keys[] = {KeyframeTpl<Quaternionf>(0.0f, Quaternionf(0, 0, 0, 1)),
                                          KeyframeTpl<Quaternionf>(1.0f, Quaternionf(0, 0.70710677f, 0, 0.70710677f))};
        turn.curve.Assign(keys, keys + 2);
        clip->GetRotationCurves().push_back(turn);
        PPtrCurve sprite;
        sprite.path = "Face";
        sprite.attribute = "m_Sprite";
        sprite.classID = kClassSpriteRenderer;
        sprite.curve.push_back({0.25f, PPtr<Object>::FromInstanceID(7)});
        clip->GetPPtrCurves().push_back(sprite);
        return clip;
    }
    static dynamic_array<uint8_t> Write(AnimationClip& clip)
    {
        dynamic_array<uint8_t> bytes(kMemTempAlloc);
        SequentialBinaryWrite out(bytes, 0);
        clip.WriteBinary(out);
        return bytes;
    }
    AnimationClip* Read(const dynamic_array<uint8_t>& bytes, bool tolerant)
    {
        AnimationClip* clip = Make();
        if (!tolerant)
        {
            SequentialBinaryRead in(bytes.data(), bytes.size(), 0);
            clip->ReadBinary(in);
        }
        else
        {
            TypeTree tree;
            GenerateTypeTree(clip, 0, tree);
            SafeBinaryRead in;
            in.Init(tree.Root(), bytes.data(), bytes.size(), 0u);
            clip->ReadSafeBinary(in);
        }
        return clip;
    }
    // The older clip stored with its own type tree, read tolerantly into a new clip.
    AnimationClip* ReadOlder(OlderStoredClip& stored)
    {
        TypeTree tree;
        {
            TypeTreeBuilder builder(tree, 0);
            builder.TransferRoot(stored, "AnimationClip");
        }
        dynamic_array<uint8_t> bytes(kMemTempAlloc);
        {
            SequentialBinaryWrite out(bytes, 0);
            stored.Transfer(out);
        }
        AnimationClip* clip = Make();
        SafeBinaryRead in;
        in.Init(tree.Root(), bytes.data(), bytes.size(), 0u);
        clip->ReadSafeBinary(in);
        return clip;
    }
    std::vector<AnimationClip*> m_Clips;
};

// No stored word, set to a size of gigabytes, makes either read hold more than a
// little memory (the stored muscle clip size once reserved that much).
TEST_F(AnimationClipStoredForm, NoStoredWordOfGigabytesMakesTheReadHoldMuch)
{
    const dynamic_array<uint8_t> honest = Write(*Sample(false));
    size_t worst = 0, worstAt = 0;
    for (size_t step = 0; step + 4 <= 2 * honest.size(); step += 4)
    {
        const bool tolerant = step >= honest.size();
        const size_t at = tolerant ? step - honest.size() : step;
        if (at + 4 > honest.size())
            continue;
        dynamic_array<uint8_t> bytes = honest;
        const uint32_t huge = 0x64000000u;
        std::memcpy(&bytes[at], &huge, 4);
        TestLogCapture log;
        const size_t before = GetMemoryManager().GetTotalAllocatedMemory();
        AnimationClip* clip = Read(bytes, tolerant);
        const size_t after = GetMemoryManager().GetTotalAllocatedMemory();
        if (after > before && after - before > worst)
        {
            worst = after - before;
            worstAt = step;
        }
        m_Clips.pop_back();
        DeleteObjectAndUnregister(clip);
    }
    EXPECT_LT(worst, size_t(16) << 20) << "the word at " << worstAt << " (past the size: the tolerant read)";
}

// Stored clip data the validator refuses is dropped; the clip builds its runtime form from its curves.
TEST_F(AnimationClipStoredForm, DamagedMuscleClipIsRebuiltFromTheCurves)
{
    AnimationClip* source = Sample(false);
    source->EnsureMuscleClip();
    // A dense frame table that claims frames it does not hold.
    gaitora::Clip& data = const_cast<gaitora::Clip&>(*source->GetValidMuscleClip()->m_Clip);
    data.m_DenseClip.m_FrameCount = 7;
    data.m_DenseClip.m_CurveCount = 3;
    const dynamic_array<uint8_t> bytes = Write(*source);
    TestLogCapture log;
    AnimationClip* clip = Read(bytes, false);
    EXPECT_TRUE(log.Contains("stored muscle clip is damaged"));
    EXPECT_EQ(nullptr, clip->GetMuscleClip());
    clip->EnsureMuscleClip();
    EXPECT_NE(nullptr, clip->GetValidMuscleClip());
}

TEST_F(AnimationClipStoredForm, CurvesComeBackFromEveryReader)
{
    for (bool compressed : {false, true})
        for (bool tolerant : {false, true})
        {
            SCOPED_TRACE(testing::Message() << "compressed " << compressed << " tolerant " << tolerant);
            AnimationClip* source = Sample(compressed);
            const dynamic_array<uint8_t> bytes = Write(*source);
            AnimationClip* clip = Read(bytes, tolerant);
            EXPECT_EQ(compressed, clip->IsCompressed());
            ASSERT_EQ(1u, clip->GetRotationCurves().size());
            const ClipQuaternionCurve& turn = clip->GetRotationCurves()[0];
            EXPECT_EQ("Head", turn.path);
            ASSERT_EQ(2, turn.curve.GetKeyCount());
            // Packed rotations keep about three decimals.
            EXPECT_NEAR(0.70710677f, turn.curve.GetKey(1).value.y, compressed ? 2e-3f : 0.0f);
            ASSERT_EQ(1u, clip->GetPPtrCurves().size());
            EXPECT_EQ("m_Sprite", clip->GetPPtrCurves()[0].attribute);
            EXPECT_EQ(0.25f, clip->GetPPtrCurves()[0].curve[0].time);
            // The runtime form built for the write comes back with the clip.
            ASSERT_NE(nullptr, source->GetValidMuscleClip());
            ASSERT_NE(nullptr, clip->GetValidMuscleClip());
            EXPECT_EQ(source->GetMuscleClipSize(), clip->GetMuscleClipSize());
            EXPECT_EQ(source->GetClipBindingConstant().genericBindings.size(),
                      clip->GetClipBindingConstant().genericBindings.size());
            EXPECT_EQ(nullptr, gaitora::ValidateClip(*clip->GetValidMuscleClip()->m_Clip));
            // Written again, the same bytes.
            EXPECT_EQ(bytes, Write(*clip));
        }
}

// Each older version read as the upgrades say: up to version 4 the Animator's
// motion curves take the root's names; up to version 5 the animation type
// decides the legacy switch (1 legacy, a missing type too), over a stored one.
TEST_F(AnimationClipStoredForm, OlderVersionsAreUpgradedOnRead)
{
    struct Case
    {
        const char* name;
        int32_t version;
        bool hasLegacy;
        uint8_t legacy;
        bool hasAnimationType;
        int32_t animationType;
        const char* wantMotion;  // the Animator curve stored as "MotionT.y"
        bool wantLegacy;
    };
    const Case cases[] = {
        {"version 4, a generic clip", 4, false, 0, true, 2, "RootT.y", false},
        {"version 4, a legacy clip", 4, false, 0, true, 1, "RootT.y", true},
        {"version 5, motion names kept", 5, false, 0, true, 2, "MotionT.y", false},
        {"version 5, the type over the switch", 5, true, 1, true, 3, "MotionT.y", false},
        {"version 5 without a type", 5, true, 0, false, 0, "MotionT.y", true},
        {"version 6 reads no type", 6, true, 0, true, 1, "MotionT.y", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        OlderStoredClip stored;
        stored.version = c.version;
        stored.hasLegacy = c.hasLegacy;
        stored.legacy = c.legacy;
        stored.hasAnimationType = c.hasAnimationType;
        stored.animationType = c.animationType;
        stored.floatCurves.push_back(FloatCurve("MotionT.y", kClassAnimator));
        // Only the Animator's curves are renamed.
        stored.floatCurves.push_back(FloatCurve("MotionT.y", kClassTransform));
        AnimationClip* clip = ReadOlder(stored);
        EXPECT_STREQ("Older", clip->GetName());
        ASSERT_EQ(2u, clip->GetFloatCurves().size());
        EXPECT_EQ(c.wantMotion, clip->GetFloatCurves()[0].attribute);
        EXPECT_EQ("MotionT.y", clip->GetFloatCurves()[1].attribute);
        EXPECT_EQ(2.0f, clip->GetFloatCurves()[0].curve.GetKey(1).value);
        EXPECT_EQ(c.wantLegacy, clip->IsLegacy());
    }
}
}

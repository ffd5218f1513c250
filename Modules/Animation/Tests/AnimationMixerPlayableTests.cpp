// The mixers of animation playables: weights normalised over the inputs that
// take part, a lone full-weight input evaluated straight into the output,
// delayed and weightless inputs skipped, and layers blended over the layers
// below them, restricted by their skeleton masks.
#include <gtest/gtest.h>

#include <vector>

#include "Modules/Animation/Director/AnimationLayerMixerPlayable.h"
#include "Modules/Animation/Director/AnimationMixerPlayable.h"
#include "Modules/Animation/Director/AnimationPlayableEvaluation.h"
#include "Modules/Animation/Director/AnimationPosePlayable.h"
#include "Modules/Animation/gaitora/Avatar.h"
#include "Modules/Animation/gaitora/ControllerConstant.h"
#include "Modules/Animation/gaitora/RootMotion.h"
#include "Modules/Animation/gaitora/Skeleton.h"
#include "Modules/Animation/gaitora/Tests/CountingAllocator.h"
#include "Modules/Animation/gaitora/ValueArray.h"
#include "Modules/Animation/gaitora/memory/Allocator.h"

using namespace gaitora;

namespace
{
// Writes its value into float 0 (and float 1 unless `onlyFirst`), counting its calls.
class ValueSource final : public AnimationPlayable
{
public:
    float value = 0.0f;
    bool onlyFirst = false;
    int calls = 0;
    // Compared with the fixture's output to tell whether the mixer let this source write straight
    // into it. It stays null until the first call.
    AnimationNodeValues* lastOutput = nullptr;
    void ProcessAnimation(const AnimationPlayableEvaluationConstant&, const AnimationPlayableEvaluationInput&,
        AnimationNodeValues& output) override
    {
        ++calls;
        lastOutput = &output;
        // With `onlyFirst` set, float 1 gets neither a value nor a mark, so a mixer has to treat
        // it as not animated by this source.
        for (uint32_t i = 0; i < (onlyFirst ? 1u : 2u); ++i)
        {
            output.m_Values->m_FloatValues[i] = value;
            output.m_Mask->m_FloatValues[i] = 1;
        }
    }
};

// Owns a value list of two floats, their defaults, an output and the sources the tests make.
// Mixers are locals of the test bodies, so they are gone before TearDown deletes the sources
// connected to them.
class MixerTest : public ::testing::Test
{
protected:
    gaitora::memory::HeapAllocator heap{kMemAnimation};
    ValueArrayConstant* list = nullptr;
    ValueArray* defaults = nullptr;
    AnimationNodeValues* output = nullptr;
    AnimationPlayableEvaluationConstant constant;
    AnimationPlayableEvaluationInput input;
    std::vector<ValueSource*> sources;

    void SetUp() override
    {
        list = CreateValueArrayConstant(kFloatType, 2, heap);
        defaults = CreateValueArray(list, heap);
        // The defaults are far from the values the sources write, so a share filled in from them
        // shows clearly in a result.
        defaults->m_FloatValues[0] = 10.0f;
        defaults->m_FloatValues[1] = 10.0f;
        output = CreateAnimationNodeValues(list, false, false, heap);
        // The constant is given plain pointers to the list and the defaults; the fixture still
        // frees both in TearDown.
        constant.m_Values = list;
        constant.m_DefaultValues = defaults;
    }
    void TearDown() override
    {
        for (ValueSource* s : sources)
            delete s;
        // The output and the defaults were created from the list, so the list goes last.
        DestroyAnimationNodeValues(output, heap);
        DestroyValueArray(defaults, heap);
        DestroyValueArrayConstant(list, heap);
    }
    // The fixture keeps ownership of the returned source: tests connect it but must not delete it.
    ValueSource* Source(float value)
    {
        sources.push_back(new ValueSource());
        sources.back()->value = value;
        return sources.back();
    }
    float Out(int i) const { return output->m_Values->m_FloatValues[i]; }
};

TEST_F(MixerTest, WeightsAreNormalisedOverTheInputsThatTakePart)
{
    struct Case
    {
        const char* what;
        float w0, w1;
        // Delay of the second input. At 1.0 that input is skipped despite its weight of 0.5, which
        // leaves the first alone at full weight.
        double delay1;
        // For 0.3 and 0.3: 2 * 0.3 + 4 * 0.3 = 1.8, and the missing 0.4 takes 10 * 0.4 = 4 from
        // the defaults, giving 5.8. For 0.25 and 0.75 the weights reach 1, so the result is 0.5 +
        // 3 = 3.5 with no default in it.
        float expected;
        // True where the first input is the only one taking part, at full weight: it must then
        // receive the test's own output object, and the second must not be called.
        bool straight;
    } cases[] = {
        // The weights short of 1 are filled from the defaults (10).
        {"0.3 and 0.3: completed from the defaults", 0.3f, 0.3f, 0.0, 5.8f, false},
        {"full weight and 0: straight to the first", 1.0f, 0.0f, 0.0, 2.0f, true},
        {"a delayed input is skipped", 1.0f, 0.5f, 1.0, 2.0f, true},
        {"0.25 and 0.75", 0.25f, 0.75f, 0.0, 3.5f, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        AnimationMixerPlayable mixer;
        // Fresh sources for each case, so `calls` and `lastOutput` start from zero and null.
        ValueSource* a = Source(2.0f);
        ValueSource* b = Source(4.0f);
        b->m_Delay = c.delay1;
        mixer.SetInputCount(2);
        ASSERT_TRUE(Playable::Connect(a, &mixer, 0, 0));
        ASSERT_TRUE(Playable::Connect(b, &mixer, 0, 1));
        mixer.SetInputWeight(0, c.w0);
        mixer.SetInputWeight(1, c.w1);
        mixer.ProcessAnimation(constant, input, *output);
        EXPECT_NEAR(Out(0), c.expected, 1e-5f);
        // In a real blend the first source is expected to write somewhere other than the final
        // output, so the addresses differ.
        EXPECT_EQ(a->lastOutput == output, c.straight);
        EXPECT_EQ(b->calls, c.straight ? 0 : 1);
    }
}

// However many inputs take part, one evaluation after another on one mixer,
// each adds its value by its weight.
TEST_F(MixerTest, ManyInputsBlendByTheirWeightsWhateverTheirNumber)
{
    constexpr int kInputs = 9;
    // One mixer serves all the cases in turn, so anything left over from an evaluation with more
    // inputs would spoil a later one with fewer.
    AnimationMixerPlayable mixer;
    mixer.SetInputCount(kInputs);
    for (int i = 0; i < kInputs; ++i)
        ASSERT_TRUE(Playable::Connect(Source(float(i + 1)), &mixer, 0, i));
    // The sets cover all nine inputs, gaps between inputs, a run at the end, and sums of 1, 1.2
    // and 9. Input i holds i + 1, so the second set gives 0.5 * 1 + 0.5 * 3 = 2 and the fourth
    // 0.25 * (6 + 7 + 8 + 9) = 7.5.
    const std::vector<float> cases[] = {
        {1, 1, 1, 1, 1, 1, 1, 1, 1},
        {0.5f, 0, 0.5f, 0, 0, 0, 0, 0, 0},
        {0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.2f, 0.1f, 0.1f},
        {0, 0, 0, 0, 0, 0.25f, 0.25f, 0.25f, 0.25f},
        {0.2f, 0.2f, 0.2f, 0.2f, 0.2f, 0.2f, 0, 0, 0},
        {0.125f, 0.125f, 0.125f, 0.125f, 0.125f, 0.125f, 0.125f, 0.125f, 0},
    };
    for (const std::vector<float>& weights : cases)
    {
        // The expected value is a plain weighted sum. Weights past 1 are not scaled back: nine
        // full weights expect 45, and six of 0.2 expect 0.2 * 21 = 4.2.
        float sum = 0.0f, weighted = 0.0f;
        for (int i = 0; i < kInputs; ++i)
        {
            mixer.SetInputWeight(i, weights[size_t(i)]);
            sum += weights[size_t(i)];
            weighted += weights[size_t(i)] * float(i + 1);
        }
        mixer.ProcessAnimation(constant, input, *output);
        // Weights short of 1 are completed from the defaults (10).
        const float expected = sum >= 1.0f ? weighted : weighted + (1.0f - sum) * 10.0f;
        // The sum is printed on failure to tell which set of weights was at work. The tolerance is
        // wider than elsewhere because up to nine rounded products add up.
        EXPECT_NEAR(Out(0), expected, 1e-4f) << sum;
    }
}

// The input is connected but its weight is not set, and the test expects that it does not take
// part.
TEST_F(MixerTest, NoInputLeavesNothingMarked)
{
    AnimationMixerPlayable mixer;
    mixer.SetInputCount(1);
    ValueSource* a = Source(2.0f);
    ASSERT_TRUE(Playable::Connect(a, &mixer, 0, 0));
    // Marks everything beforehand, so the zero expected below can only come from the mixer
    // clearing the mask itself.
    SetValueArrayMask(*output->m_Mask, true);
    mixer.ProcessAnimation(constant, input, *output);
    EXPECT_EQ(a->calls, 0);
    EXPECT_EQ(output->m_Mask->m_FloatValues[0], 0);
}

TEST_F(MixerTest, LayersBlendOverTheLayersBelowAndOverTheDefaultsWhereNothingBelowAnimates)
{
    AnimationLayerMixerPlayable layers;
    layers.SetInputCount(2);
    ValueSource* base = Source(2.0f);
    // Leaves float 1 without a value in the base layer, so the upper layer has to blend over the
    // default there.
    base->onlyFirst = true;
    ValueSource* over = Source(6.0f);
    ASSERT_TRUE(Playable::Connect(base, &layers, 0, 0));
    ASSERT_TRUE(Playable::Connect(over, &layers, 0, 1));
    layers.SetInputWeight(0, 1.0f);
    layers.SetInputWeight(1, 0.5f);
    layers.ProcessAnimation(constant, input, *output);
    // Float 0: 2 below, 6 over it by half; float 1: the default 10 below.
    EXPECT_NEAR(Out(0), 4.0f, 1e-5f);
    // Float 0 goes from 2 halfway to 6, float 1 from the default 10 halfway to 6: 10 + (6 - 10) *
    // 0.5 = 8.
    EXPECT_NEAR(Out(1), 8.0f, 1e-5f);
    // The base layer writes directly into the output, and the upper one is then blended over what
    // it left.
    EXPECT_EQ(base->lastOutput, output);

    // A negative weight reaches the record but not the input: the layer is left out.
    layers.SetInputWeight(1, -0.5f);
    EXPECT_EQ(layers.GetLayerRecord(1)->weight, -0.5f);
    // The input keeps the 0.5 set earlier, so the record and the input weight can differ after a
    // negative weight.
    EXPECT_EQ(layers.GetInputWeight(1), 0.5f);
    layers.SetInputWeight(1, 0.0f);
    // The first evaluation already counted a call; without this reset the check for a skipped
    // layer would fail.
    over->calls = 0;
    layers.ProcessAnimation(constant, input, *output);
    EXPECT_EQ(over->calls, 0);
    EXPECT_NEAR(Out(0), 2.0f, 1e-5f);
    // ValueSource does not override event collection, so walking the layers is expected to add no
    // entry.
    dynamic_array<AnimationEventSource> events(kMemTempAlloc);
    layers.CollectAnimationEvents(events, 1.0f);
    EXPECT_TRUE(events.empty());
}

TEST_F(MixerTest, ALoneLayerIsEvaluatedIntoTheOutputWhateverItsWeight)
{
    AnimationLayerMixerPlayable layers;
    layers.SetInputCount(1);
    ValueSource* only = Source(5.0f);
    ASSERT_TRUE(Playable::Connect(only, &layers, 0, 0));
    // A plain mixer would not evaluate an input of weight 0, but a lone layer must still run and
    // give its full 5, unblended with the default 10.
    layers.SetInputWeight(0, 0.0f);
    layers.ProcessAnimation(constant, input, *output);
    EXPECT_EQ(only->lastOutput, output);
    EXPECT_EQ(Out(0), 5.0f);
    layers.ReleaseAll();
}

TEST_F(MixerTest, ABlendTreeMixersLastInputPlaysTheDefaultsWhileItsStateHasNoMotion)
{
    // One length for the one motion at input 0. The tree has two inputs, and the last, the pose,
    // has no length of its own.
    std::vector<float> lengths = {1.0f};
    AnimationBlendTreePlayable tree(&lengths);
    tree.SetInputCount(2);
    ValueSource* clip = Source(3.0f);
    AnimationPosePlayable pose;
    pose.m_UseDefaultValues = true;
    AnimatorPlayableDataSet dataSet;
    dataSet.values = list;
    // Creates the node values the next line marks, so it has to come first; DeallocateBindings at
    // the end of the test is its counterpart.
    pose.AllocateBindings(dataSet);
    // Marks the pose's values as animated, so that the defaults it plays count as input to the
    // tree.
    SetValueArrayMask(*pose.m_NodeValues->m_Mask, true);
    ASSERT_TRUE(Playable::Connect(clip, &tree, 0, 0));
    ASSERT_TRUE(Playable::Connect(&pose, &tree, 0, 1));
    // No input has been given a weight yet and the result is false. The same call returns true
    // further down, once input 0 has weight 1.
    EXPECT_FALSE(tree.SetMotionTimes(1, 1, false, 0, 0, 0));
    // Puts full weight on the last input, the pose, so the tree yields the default 10 and the clip
    // is not called.
    tree.UseDefaultValues(true);
    EXPECT_EQ(tree.GetInputWeight(1), 1.0f);
    tree.ProcessAnimation(constant, input, *output);
    EXPECT_EQ(clip->calls, 0);
    EXPECT_EQ(Out(0), 10.0f);
    // Takes the pose out again. The exact 3 expected below would not come out if the pose still
    // had a share.
    tree.UseDefaultValues(false);
    tree.SetInputWeight(0, 1.0f);
    EXPECT_TRUE(tree.SetMotionTimes(1, 1, false, 0, 0, 0));
    tree.ProcessAnimation(constant, input, *output);
    EXPECT_EQ(Out(0), 3.0f);
    pose.DeallocateBindings();
}

// Writes `value` into both positions and the float of the masked-layer list, all marked.
class PoseSource final : public AnimationPlayable
{
public:
    float value = 0.0f;
    void ProcessAnimation(const AnimationPlayableEvaluationConstant&, const AnimationPlayableEvaluationInput&,
        AnimationNodeValues& output) override
    {
        // x, y and z get the same number, so a test may check whichever component it likes.
        for (uint32_t i = 0; i < 2; ++i)
        {
            output.m_Values->m_PositionValues[i] = float4s{value, value, value, 0.0f};
            output.m_Mask->m_PositionValues[i] = 1;
        }
        output.m_Values->m_FloatValues[0] = value;
        output.m_Mask->m_FloatValues[0] = 1;
    }
};

TEST(LayerMasks, ASkeletonMaskKeepsTheTransformsItGivesNoWeightToTheLayersBelow)
{
    gaitora::memory::HeapAllocator heap{kMemAnimation};
    // Two transforms' positions (paths 111 and 222) and a float.
    ValueArrayConstant* list = CreateValueArrayConstant(kPositionType, 3, heap);
    // The last field is the position within the array of the entry's own type: the float is the
    // third entry of the list but float 0. The entries must be set before the arrays below are
    // created from the list.
    list->m_ValueArray[0] = ValueConstant{111, kPositionType, 0};
    list->m_ValueArray[1] = ValueConstant{222, kPositionType, 1};
    list->m_ValueArray[2] = ValueConstant{333, kFloatType, 0};
    ValueArray* defaults = CreateValueArray(list, heap);
    for (uint32_t i = 0; i < 2; ++i)
        defaults->m_PositionValues[i] = float4s{10.0f, 10.0f, 10.0f, 0.0f};
    defaults->m_FloatValues[0] = 10.0f;
    AnimationNodeValues* output = CreateAnimationNodeValues(list, false, false, heap);
    AnimationPlayableEvaluationConstant constant;
    constant.m_Values = list;
    constant.m_DefaultValues = defaults;
    AnimationPlayableEvaluationInput input;

    struct Case
    {
        const char* what;
        // Index of the layer that gets the mask, or -1 to set none.
        int maskedLayer;
        // The weights act as a switch, not as a factor: 0.5 for path 222 still expects the full 5,
        // not the 3 halfway between the layers. In a mask with elements, a path that is missing
        // counts like one of weight 0.
        std::vector<SkeletonMaskElement> mask;
        float overWeight;
        // Values expected after the default fill. In the last case the base covers only 111: there
        // 1 + (5 - 1) * 0.5 = 3, while 222 starts from the default, 10 + (5 - 10) * 0.5 = 7.5. The
        // float is not touched by the skeleton mask and gives 3 as well.
        float pos111, pos222, floatValue;
    } cases[] = {
        {"no mask: the layer over both", -1, {}, 1.0f, 5.0f, 5.0f, 5.0f},
        {"weight 0 for 222: the base's value stays", 1, {{111, 1.0f}, {222, 0.0f}}, 1.0f, 5.0f, 1.0f, 5.0f},
        {"a path the mask does not name stays too", 1, {{222, 0.5f}}, 1.0f, 1.0f, 5.0f, 5.0f},
        {"an empty mask masks nothing", 1, {}, 1.0f, 5.0f, 5.0f, 5.0f},
        // The base layer's masked-out transform falls to the defaults, which the layer over it blends with.
        {"a base layer's mask", 0, {{111, 1.0f}}, 0.5f, 3.0f, 7.5f, 3.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        AnimationLayerMixerPlayable layers;
        PoseSource base, over;
        base.value = 1.0f;
        over.value = 5.0f;
        layers.SetInputCount(2);
        ASSERT_TRUE(Playable::Connect(&base, &layers, 0, 0));
        ASSERT_TRUE(Playable::Connect(&over, &layers, 0, 1));
        layers.SetInputWeight(0, 1.0f);
        layers.SetInputWeight(1, c.overWeight);
        // A mask set after a first evaluation takes effect at the next.
        layers.ProcessAnimation(constant, input, *output);
        if (c.maskedLayer >= 0)
        {
            // This object lives only to the end of the block, before the evaluation that depends
            // on it; the elements it points at belong to the case and live on.
            SkeletonMask mask;
            mask.m_Data.count = uint32_t(c.mask.size());
            mask.m_Data.data.Set(c.mask.empty() ? nullptr : const_cast<SkeletonMaskElement*>(c.mask.data()));
            // The human mask is the same full one in every call here, so differences between the
            // cases come from the skeleton mask alone.
            layers.SetLayerMasks(c.maskedLayer, FullHumanPoseMask(), &mask);
        }
        layers.ProcessAnimation(constant, input, *output);
        // The process pass's end fills what nothing animated from the defaults.
        ValueArrayMask* all = CreateValueArrayMask(list, heap);
        // `all` selects every value for filling, while the output's own mask tells which ones are
        // already set and must be kept.
        SetValueArrayMask(*all, true);
        ValueArrayFillUnset(*defaults, *all, *output->m_Values, *output->m_Mask);
        DestroyValueArrayMask(all, heap);
        EXPECT_NEAR(output->m_Values->m_PositionValues[0].x, c.pos111, 1e-5f);
        EXPECT_NEAR(output->m_Values->m_PositionValues[1].y, c.pos222, 1e-5f);
        EXPECT_NEAR(output->m_Values->m_FloatValues[0], c.floatValue, 1e-5f);
        // Taking the mask away again blends the whole layer.
        layers.SetLayerMasks(1, FullHumanPoseMask(), nullptr);
        // Both layers are cleared because the cases mask different ones.
        layers.SetLayerMasks(0, FullHumanPoseMask(), nullptr);
        layers.ProcessAnimation(constant, input, *output);
        // With no mask left, 222 blends over the base's 1 again: the last case goes from 7.5 to 1
        // + 4 * 0.5 = 3.
        EXPECT_NEAR(output->m_Values->m_PositionValues[1].y, 1.0f + (5.0f - 1.0f) * c.overWeight, 1e-5f);
        layers.ReleaseAll();
        // `base` and `over` are declared after `layers` and so are destroyed before it;
        // disconnecting first leaves the mixer no links to them.
        layers.DisconnectAllInputs();
    }
    DestroyAnimationNodeValues(output, heap);
    DestroyValueArray(defaults, heap);
    DestroyValueArrayConstant(list, heap);
}
// The root-motion pass of one layer: its motion moves the root along x by
// `step`; it leaves the root's position at `step` and the gravity float at `gravity`.
class MotionSource final : public AnimationPlayable
{
public:
    float step = 0.0f;
    float gravity = 0.0f;
    gaitora::RootMotionResult motion;
    // The flag the layer mixer passed in `m_Reserved`, 1 for an additive layer. It stays 0 if this
    // source is not run.
    uint8_t seenAdditive = 0;
    void ProcessRootMotion(const AnimationPlayableEvaluationConstant&, const AnimationPlayableEvaluationInput& input,
        AnimationNodeValues& output) override
    {
        seenAdditive = input.m_Reserved;
        // Resets the result on every call, so the fields not set below hold no leftovers.
        InitRootMotionResult(motion);
        motion.m_DeltaPosition = math::float4(step, 0.0f, 0.0f, 0.0f);
        motion.m_GravityWeight = gravity;
        // The same in both layers, so the blended time must be 0.1 whatever the weights.
        motion.m_ElapsedTime = 0.1f;
        output.m_Values->m_PositionValues[0] = float4s{step, 0.0f, 0.0f, 0.0f};
        output.m_Mask->m_PositionValues[0] = 1;
        output.m_Values->m_FloatValues[0] = gravity;
        output.m_Mask->m_FloatValues[0] = 1;
        output.m_HasMotion = true;
    }
    // Points at this source's own member, so it is valid while the source lives and changes with
    // its next root-motion pass.
    const gaitora::RootMotionResult* GetRootMotionResult() const override { return &motion; }
};

// Each layer's motion, root values and gravity floats blend over the layers
// below by its weight; an additive layer, a weightless or delayed one, and one
// whose skeleton mask leaves out the root-motion bone do not move the root.
TEST(LayerMixerRootMotion, LayersBlendTheirMotionRootAndGravityByTheirWeights)
{
    gaitora::memory::HeapAllocator heap{kMemAnimation};
    // The root's position (path 10) and the gravity weight.
    ValueArrayConstant* list = CreateValueArrayConstant(kPositionType, 2, heap);
    list->m_ValueArray[0] = ValueConstant{10, kPositionType, 0};
    list->m_ValueArray[1] = ValueConstant{0, kFloatType, 0};
    ValueArray* defaults = CreateValueArray(list, heap);
    defaults->m_PositionValues[0] = float4s{0.0f, 0.0f, 0.0f, 0.0f};
    // Neither layer's gravity nor a blend of the two gives 1, so falling back to the default by
    // mistake would be noticed.
    defaults->m_FloatValues[0] = 1.0f;
    AnimationNodeValues* output = CreateAnimationNodeValues(list, false, false, heap);
    AnimationPlayableEvaluationConstant constant;
    constant.m_Values = list;
    constant.m_DefaultValues = defaults;
    // The first index names position value 0, the one MotionSource writes. The others are -1
    // because the list has no values for them.
    constant.m_RootMotionIndices = {0, -1, -1};
    constant.m_HasRootMotion = true;
    // Nodes 10 > 11 > 12; the root-motion bone is node 10.
    gaitora::Skeleton* skeleton = gaitora_test::Chain(heap, {10, 11, 12});
    // The skeletons and poses made here are handed to the avatar: the test frees them only through
    // DestroyAvatarConstant.
    AvatarConstant* avatar = CreateAvatarConstant(skeleton, AllocateSkeletonPose(*skeleton, heap), AllocateSkeletonPose(*skeleton, heap),
        nullptr, gaitora_test::Chain(heap, {10}), 0, xform(), heap);
    AnimationPlayableEvaluationInput input;
    input.m_RootMotionUsed = 1;
    input.m_Gravity = 1;
    input.m_AvatarConstant = avatar;

    struct Case
    {
        const char* what;
        int layers;
        // In the lone-layer case this is the weight of the base layer instead, as there is no
        // upper one.
        float upperWeight;
        bool upperAdditive;
        double upperDelay;
        std::vector<SkeletonMaskElement> upperMask;
        float delta;  // of the blended motion
        float root;   // the root's position value
        // At half weight an ordinary layer gives 0.2 + (0.6 - 0.2) * 0.5 = 0.4. An additive one
        // adds 0.6 * 0.5 = 0.3 to the root and gravity values, giving 0.5, while the delta stays
        // at the base's 0.2.
        float gravity;
    } cases[] = {
        // Base layer: step 0.2, gravity 0.2; upper layer: step 0.6, gravity 0.6.
        {"a lone layer, whatever its weight", 1, 0.0f, false, 0.0, {}, 0.2f, 0.2f, 0.2f},
        {"an upper layer at half weight", 2, 0.5f, false, 0.0, {}, 0.4f, 0.4f, 0.4f},
        {"an upper layer at full weight", 2, 1.0f, false, 0.0, {}, 0.6f, 0.6f, 0.6f},
        {"an upper layer without weight", 2, 0.0f, false, 0.0, {}, 0.2f, 0.2f, 0.2f},
        {"a delayed upper layer", 2, 1.0f, false, 1.0, {}, 0.2f, 0.2f, 0.2f},
        {"an additive upper layer adds values, not motion", 2, 0.5f, true, 0.0, {}, 0.2f, 0.5f, 0.5f},
        {"a mask with the root-motion bone", 2, 0.5f, false, 0.0, {{10, 1.0f}}, 0.4f, 0.4f, 0.4f},
        // Its floats still blend; the root's value is kept out with the bone.
        {"a mask without the root-motion bone", 2, 0.5f, false, 0.0, {{11, 1.0f}}, 0.2f, 0.2f, 0.4f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        AnimationLayerMixerPlayable layers;
        MotionSource base, upper;
        base.step = base.gravity = 0.2f;
        upper.step = upper.gravity = 0.6f;
        upper.m_Delay = c.upperDelay;
        layers.SetInputCount(c.layers);
        ASSERT_TRUE(Playable::Connect(&base, &layers, 0, 0));
        layers.SetInputWeight(0, 1.0f);
        if (c.layers > 1)
        {
            ASSERT_TRUE(Playable::Connect(&upper, &layers, 0, 1));
            layers.SetInputWeight(1, c.upperWeight);
            layers.SetLayerAdditive(1, c.upperAdditive);
            // An empty list here means that no mask is set at all.
            if (!c.upperMask.empty())
            {
                SkeletonMask mask;
                mask.m_Data.count = uint32_t(c.upperMask.size());
                mask.m_Data.data.Set(const_cast<SkeletonMaskElement*>(c.upperMask.data()));
                layers.SetLayerMasks(1, FullHumanPoseMask(), &mask);
            }
        }
        else
            layers.SetInputWeight(0, c.upperWeight);
        layers.ProcessRootMotion(constant, input, *output);
        const gaitora::RootMotionResult& motion = *layers.GetRootMotionResult();
        // The delta comes from the mixer's own motion result, the root and gravity below from the
        // output values. They are checked apart because an additive layer changes only the latter.
        EXPECT_NEAR(RootMotionDeltaPosition(motion).x(), c.delta, 1e-5f);
        EXPECT_NEAR(motion.m_ElapsedTime, 0.1f, 1e-6f);
        EXPECT_NE(output->m_Mask->m_PositionValues[0], 0);
        EXPECT_NEAR(output->m_Values->m_PositionValues[0].x, c.root, 1e-5f);
        EXPECT_NEAR(output->m_Values->m_FloatValues[0], c.gravity, 1e-5f);
        EXPECT_TRUE(output->m_HasMotion);
        // The whole && chain is the condition of the ?:. The flag is expected only if the upper
        // layer exists, has weight, is not delayed and is additive; otherwise it was not run or
        // was passed 0.
        EXPECT_EQ(upper.seenAdditive, c.layers > 1 && c.upperWeight > 0.0f && c.upperDelay <= 0.0 && c.upperAdditive ? 1 : 0);
        layers.ReleaseAll();
        // As in the mask test, the sources are destroyed before the mixer, so the links are cut
        // here.
        layers.DisconnectAllInputs();
    }
    DestroyAvatarConstant(avatar, heap);
    DestroyAnimationNodeValues(output, heap);
    DestroyValueArray(defaults, heap);
    DestroyValueArrayConstant(list, heap);
}
}

// The clip builder: which part each curve goes into, curve indices and the
// animator index table, and a built clip sampling back the curves it came from.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "Modules/Animation/AnimationModuleRegistration.h"
#include "Modules/Animation/AnimationSetBinding.h"
#include "Modules/Animation/GaitoraClipBuilder.h"
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/Logging/Tests/TestLogCapture.h"
#include "Runtime/Scripting/Tests/ScriptingTestSupport.h"

using namespace gaitora;

namespace
{
// Gives the keys the same slope on both sides, flat unless the caller passes one. The keys go in
// as listed, without sorting, so callers write them in time order.
template<class T>
AnimationCurveTpl<T> Keys(std::initializer_list<std::pair<float, T>> keys, T slope = T())
{
    AnimationCurveTpl<T> curve;
    std::vector<KeyframeTpl<T>> list;
    for (const auto& [time, value] : keys)
    {
        KeyframeTpl<T> key(time, value);
        key.inSlope = key.outSlope = slope;
        list.push_back(key);
    }
    curve.Assign(list.data(), list.data() + list.size());
    return curve;
}

// A stored curve is read as it was written: a key's time may be anything.
template<class T>
AnimationCurveTpl<T> WithKeyTime(AnimationCurveTpl<T> curve, int key, float time)
{
    // The curve came in by value, so only this copy gets the changed time. The keys around it stay
    // as they were, which is how a bad time ends up between two good ones.
    curve.GetKey(key).time = time;
    return curve;
}

TEST(GaitoraClipBuilder, CurvesAreSortedIntoTheirParts)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // One row of the table: the text printed on failure, the curve, the force argument of
    // ClassifyCurve and the part expected. The same sloped key appears with force off and on to
    // show that the flag alone moves it from dense to streamed.
    struct Case
    {
        const char* what;
        AnimationCurve curve;
        bool force;
        ClipCurveGroup group;
    } cases[] = {
        {"no keys", AnimationCurve(), false, kCurveRejected},
        {"one flat key", Keys<float>({{0, 2}}), false, kCurveConstant},
        {"one sloped key", Keys<float>({{0, 2}}, 1.0f), false, kCurveDense},
        {"one sloped key, high quality", Keys<float>({{0, 2}}, 1.0f), true, kCurveStreamed},
        {"nearly equal values", Keys<float>({{0, 1.0f}, {1, 1.0000005f}}), false, kCurveConstant},
        {"keys closer than a frame", Keys<float>({{0, 0}, {1.0f / 60, 1}, {2.0f / 60, 0}}, 0.5f), false, kCurveStreamed},
        {"long and sparse", Keys<float>({{0, 0}, {10, 1}}, 0.1f), false, kCurveStreamed},
        {"short and dense", Keys<float>({{0, 0}, {0.1f, 1}}, 0.5f), false, kCurveDense},
        {"infinite first slope", Keys<float>({{0, 0}, {0.1f, 1}}, inf), false, kCurveStreamed},
        // A key with no place in time: the streamed part could not order it.
        {"a middle key's time not a number", WithKeyTime(Keys<float>({{0, 0}, {0.5f, 1}, {1, 0}}, 0.5f), 1, nan), true, kCurveRejected},
        {"a middle key's time infinite", WithKeyTime(Keys<float>({{0, 0}, {0.5f, 1}, {1, 0}}, 0.5f), 1, inf), false, kCurveRejected},
    };
    // At 30 frames a second, keys 1/60 s apart fall between frames, so that curve must stream. Two
    // keys over 10 s would need about 300 dense frames and stream as well, while two keys over 0.1
    // s need about three and stay dense.
    for (const Case& c : cases)
        EXPECT_EQ(c.group, ClassifyCurve(c.curve, 30.0f, c.force)) << c.what;
    // q and -q are one rotation.
    const Quaternionf q(0, 0.6f, 0, 0.8f), minus(0, -0.6f, 0, -0.8f);
    // The middle key has the opposite sign in its components, 0.6 against -0.6, so a plain
    // comparison by component would call this curve changing. The slopes are zero, leaving the
    // sign as the only difference.
    EXPECT_EQ(kCurveConstant, ClassifyCurve(Keys<Quaternionf>({{0, q}, {0.5f, minus}, {1, q}}, Quaternionf(0, 0, 0, 0)), 30, false));
    // The sloped two-key case again for a vector: 0.1 s is about three frames, so it is dense like
    // its float counterpart.
    EXPECT_EQ(kCurveDense, ClassifyCurve(Keys<Vector3f>({{0, Vector3f(0, 0, 0)}, {0.1f, Vector3f(1, 0, 0)}}, Vector3f(1, 0, 0)), 30, false));
}

// Clips are engine objects: the engine runs for this one.
// A float curve of the sprite renderer at the root.
ClipFloatCurve RendererFloat(const char* attribute, const AnimationCurve& curve)
{
    // The path is not set here, which is what places the curve at the root. Tests that need
    // another object fill in the path themselves.
    ClipFloatCurve made;
    made.attribute = attribute;
    made.classID = kClassSpriteRenderer;
    made.curve = curve;
    return made;
}

// The renderer's sprite, object `id` of each key from its time on.
PPtrCurve RendererSprites(std::initializer_list<std::pair<float, int>> keys)
{
    PPtrCurve made;
    made.attribute = "m_Sprite";
    made.classID = kClassSpriteRenderer;
    // The ids serve as plain numbers: the tests compare them with the mapping and never load an
    // object through them.
    for (const auto& [time, id] : keys)
        made.curve.push_back({time, PPtr<Object>::FromInstanceID(id)});
    return made;
}

class GaitoraClipBuilderClip : public ::testing::Test
{
protected:
    // Runs once before the first test of this fixture, since producing a clip needs the engine.
    // Tests that only classify curves or fill a builder use plain TEST and do without it.
    static void SetUpTestSuite() { ASSERT_TRUE(StartScriptingForTests()); }
};

TEST_F(GaitoraClipBuilderClip, ABuiltClipSamplesItsCurves)
{
    AnimationClip* clip = Object::Produce<AnimationClip>();
    ASSERT_NE(nullptr, clip);
    ClipVector3Curve position;
    position.path = "Arm";
    // The three components take different values at the middle key (1, 2, 3), so a mix-up of their
    // order would show in the sampled output.
    position.curve = Keys<Vector3f>({{0, Vector3f(0, 0, 0)}, {0.5f, Vector3f(1, 2, 3)}, {1, Vector3f(0, 1, 0)}});
    position.curve.SetLinearSlopes();
    clip->GetPositionCurves().push_back(position);
    ClipFloatCurve alpha;
    alpha.path = "Arm";
    alpha.attribute = "m_Color.a";
    alpha.classID = kClassSpriteRenderer;
    alpha.curve = Keys<float>({{0, 0.5f}, {1, 0.5f}}); // constant
    clip->GetFloatCurves().push_back(alpha);
    ClipFloatCurve wave = RendererFloat("m_Value", Keys<float>({{0, 0}, {10, 1}}, 0.1f)); // streamed: long and sparse
    clip->GetFloatCurves().push_back(wave);
    ClipFloatCurve quick = RendererFloat("m_Quick", Keys<float>({{0, 0}, {0.1f, 1}}, 0.5f)); // dense: short and dense
    clip->GetFloatCurves().push_back(quick);
    // A float curve on a Transform is refused with a message. It must take neither a value nor a
    // binding, or the indices checked below would shift.
    ClipFloatCurve onTransform;
    onTransform.attribute = "m_LocalPosition.x";
    onTransform.classID = kClassTransform;
    onTransform.curve = Keys<float>({{0, 0}, {1, 1}});
    clip->GetFloatCurves().push_back(onTransform);
    // The object curves go to the builder in a list of their own instead of through the clip.
    dynamic_array<PPtrCurve> pptrs(kMemAnimation);
    PPtrCurve sprite = RendererSprites({{0.0f, 11}, {0.5f, 12}, {0.75f, 13}});
    pptrs.push_back(sprite);

    memory::ChainedAllocator allocator(4096, kMemAnimation);
    AnimationClipBindingConstant bindings;
    TestLogCapture log;
    ClipMuscleConstant* constant = BuildMuscleClip(*clip, pptrs, false, bindings, allocator);
    EXPECT_TRUE(log.Contains("Cannot bind generic curve on Transform component, only position, rotation and scale curve are supported."));
    ASSERT_NE(nullptr, constant);
    const Clip& data = *constant->m_Clip;
    // A null result means the validation has no complaint about the built data.
    EXPECT_EQ(nullptr, ValidateClip(data));
    // Streamed: the position (three keys over a second), the wave and the sprite
    // curve; dense: the quick curve; constant: alpha.
    EXPECT_EQ(5u, data.m_StreamedClip.curveCount);
    // Together the parts hold 5 + 1 + 1 = 7 values, laid out as position 0 to 2, wave 3, sprite 4,
    // quick 5 and alpha 6.
    EXPECT_EQ(1u, data.m_DenseClip.m_CurveCount);
    EXPECT_EQ(1u, data.m_ConstantClip.data.count);
    // Bindings in curve-index order: streamed, then dense, then constant.
    ASSERT_EQ(5u, bindings.genericBindings.size());
    // Bindings and values are counted differently: the position is one binding for three values,
    // so seven values need five bindings.
    EXPECT_EQ(uint32_t(kBindTransformPosition), bindings.genericBindings[0].attribute);
    EXPECT_EQ(uint32_t(kClassTransform), (uint32_t)bindings.genericBindings[0].typeID);
    // Binding 2 is the sprite, after the position and the wave, although its value sits at index
    // 4.
    EXPECT_EQ(1u, bindings.genericBindings[2].isPPtrCurve);
    // The streamed sprite curve yields a place in this list, not an id: place 1 stands for object
    // 12.
    EXPECT_EQ((std::vector<int32_t>{11, 12, 13}), std::vector<int32_t>(bindings.pptrCurveMapping.begin(), bindings.pptrCurveMapping.end()));

    memory::HeapAllocator heap(kMemAnimation);
    ClipMemory* memory = CreateClipMemory(data, heap);
    ClipOutput* output = CreateClipOutput(data, heap);
    // The times fall on both sides of the keys: 0.05 is inside the quick curve's 0.1 s, 0.25 and
    // 0.6 are on either side of the position's middle key, and 0.6 and 0.8 are on either side of
    // the last sprite key.
    for (float t : {0.0f, 0.05f, 0.25f, 0.6f, 0.8f})
    {
        EvaluateClip(data, t, *memory, *output);
        const Vector3f p = position.curve.Evaluate(t);
        // Value 1 is the y component, as the position starts at value 0.
        EXPECT_NEAR(p.y, output->m_Values[1], 1e-5f) << t;
        EXPECT_NEAR(wave.curve.Evaluate(t), output->m_Values[3], 1e-5f) << t;
        // Compared exactly, because object keys step and must not be interpolated: at 0.6 the
        // value is 1, at 0.8 it is 2, and nothing between the two would name an object.
        EXPECT_EQ(t < 0.5f ? 0.0f : (t < 0.75f ? 1.0f : 2.0f), output->m_Values[4]) << t; // mapping positions
        // The wider tolerance allows for interpolation between frames: 0.05 s is frame 1.5,
        // halfway between two samples, where the straight line between them can leave the original
        // curve.
        EXPECT_NEAR(quick.curve.Evaluate(t), output->m_Values[5], 2e-2f) << t;             // sampled at 30 Hz
        EXPECT_EQ(0.5f, output->m_Values[6]) << t;
    }
    // Output and memory go back to the heap they were created from, while the clip data they were
    // made for still exists.
    ReleaseClipOutput(output, heap);
    ReleaseClipMemory(memory, heap);
    DeleteObjectAndUnregister(clip);
}

// Curves whose keys cannot be ordered in time are left out, the rest still built.
TEST_F(GaitoraClipBuilderClip, CurvesWithAKeyOutOfTimeAreLeftOut)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    AnimationClip* clip = Object::Produce<AnimationClip>();
    ClipFloatCurve wave = RendererFloat("m_Value", Keys<float>({{0, 0}, {10, 1}}, 0.1f));
    clip->GetFloatCurves().push_back(wave);
    ClipFloatCurve lost = wave;
    lost.attribute = "m_Lost";
    // Only the middle time is bad; the first and last keys are in order. A check of the curve's
    // ends alone would let it through.
    lost.curve = WithKeyTime(Keys<float>({{0, 0}, {5, 1}, {10, 0}}, 0.1f), 1, nan);
    clip->GetFloatCurves().push_back(lost);
    dynamic_array<PPtrCurve> pptrs(kMemAnimation);
    // Object curves get the same treatment as float curves, here with the bad time on the last
    // key.
    PPtrCurve sprite = RendererSprites({{0.0f, 11}, {nan, 12}});
    pptrs.push_back(sprite);

    memory::ChainedAllocator allocator(4096, kMemAnimation);
    AnimationClipBindingConstant bindings;
    ClipMuscleConstant* constant = BuildMuscleClip(*clip, pptrs, true, bindings, allocator);
    ASSERT_NE(nullptr, constant);
    EXPECT_EQ(nullptr, ValidateClip(*constant->m_Clip));
    // Only the wave is left, with one value and one binding, so a dropped curve leaves no gap in
    // the numbering.
    EXPECT_EQ(1u, constant->m_Clip->m_StreamedClip.curveCount);
    EXPECT_EQ(1u, bindings.genericBindings.size());
    // Even object 11, whose own key has a good time, must not enter the mapping, because the curve
    // is dropped as a whole.
    EXPECT_TRUE(bindings.pptrCurveMapping.empty());
    DeleteObjectAndUnregister(clip);
}

// The dense frames cover the clip's whole range: a short dense curve beside a
// long streamed one (a damaged clip: keys a day apart) would be sampled into
// millions of frames. Such a clip streams its curves, which play the same.
TEST_F(GaitoraClipBuilderClip, AShortDenseCurveInALongClipIsStreamed)
{
    AnimationClip* clip = Object::Produce<AnimationClip>();
    // At 30 frames a second, 86400 s would make 2,592,000 frames for each dense value.
    ClipFloatCurve day = RendererFloat("m_Day", Keys<float>({{0, 0}, {86400, 1}}, 0.1f));
    clip->GetFloatCurves().push_back(day);
    ClipFloatCurve quick = day;
    quick.attribute = "m_Quick";
    quick.curve = Keys<float>({{0, 0}, {0.1f, 1}}, 0.5f);
    clip->GetFloatCurves().push_back(quick);
    // Copied from the day curve and moved to the Transform, so it is refused. It is here to check
    // that the refusal is reported once.
    ClipFloatCurve onTransform = day;
    onTransform.attribute = "m_LocalPosition.x";
    onTransform.classID = kClassTransform;
    clip->GetFloatCurves().push_back(onTransform);
    ClipVector3Curve step;
    step.path = "Arm";
    // The keys and slope of the vector case that is classified as dense above; only the long clip
    // around it makes it stream.
    step.curve = Keys<Vector3f>({{0, Vector3f(0, 0, 0)}, {0.1f, Vector3f(1, 0, 0)}}, Vector3f(1, 0, 0));
    clip->GetPositionCurves().push_back(step);
    dynamic_array<PPtrCurve> pptrs(kMemAnimation);

    memory::ChainedAllocator allocator(4096, kMemAnimation);
    AnimationClipBindingConstant bindings;
    TestLogCapture log;
    ClipMuscleConstant* constant = BuildMuscleClip(*clip, pptrs, false, bindings, allocator);
    ASSERT_NE(nullptr, constant);
    // The messages are counted, not just searched for: going over the curves a second time to
    // stream them would log the refusal twice.
    EXPECT_EQ(1, std::count_if(log.messages.begin(), log.messages.end(),
                     [](const std::string& m) { return m.find("Cannot bind generic curve on Transform") != std::string::npos; }));
    const Clip& data = *constant->m_Clip;
    EXPECT_EQ(nullptr, ValidateClip(data));
    // Three for the position, one for the day and one for the quick curve make five; the refused
    // Transform curve adds none.
    EXPECT_EQ(5u, data.m_StreamedClip.curveCount); // a curve a component
    EXPECT_EQ(0u, data.m_DenseClip.m_CurveCount);
    EXPECT_EQ(0u, data.m_DenseClip.m_SampleArray.count);
    // The bindings follow the values: the position, then the two floats.
    ASSERT_EQ(3u, bindings.genericBindings.size());
    // The position was added to the clip last but comes first here, in step with its values 0 to
    // 2. The floats follow at values 3 and 4.
    EXPECT_EQ(uint32_t(kBindTransformPosition), bindings.genericBindings[0].attribute);
    EXPECT_EQ(kClassTransform, bindings.genericBindings[0].typeID);
    EXPECT_EQ(kClassSpriteRenderer, bindings.genericBindings[1].typeID);
    // Both floats sit on the root's renderer, so path and type agree and only the attribute tells
    // them apart.
    EXPECT_EQ(bindings.genericBindings[1].path, bindings.genericBindings[2].path);
    EXPECT_NE(bindings.genericBindings[1].attribute, bindings.genericBindings[2].attribute);
    memory::HeapAllocator heap(kMemAnimation);
    ClipMemory* memory = CreateClipMemory(data, heap);
    ClipOutput* output = CreateClipOutput(data, heap);
    // 0.05 is inside the two short curves and 0.1 is on their last key. 3600 is long after them
    // but still between the day curve's keys, so the short ones must match their curves past the
    // end too.
    for (float t : {0.0f, 0.05f, 0.1f, 3600.0f})
    {
        EvaluateClip(data, t, *memory, *output);
        EXPECT_NEAR(step.curve.Evaluate(t).x, output->m_Values[0], 1e-5f) << t;
        EXPECT_NEAR(day.curve.Evaluate(t), output->m_Values[3], 1e-4f) << t;
        EXPECT_NEAR(quick.curve.Evaluate(t), output->m_Values[4], 1e-5f) << t;
    }
    ReleaseClipOutput(output, heap);
    ReleaseClipMemory(memory, heap);
    DeleteObjectAndUnregister(clip);
}

TEST_F(GaitoraClipBuilderClip, TheClipKeepsItsRuntimeForm)
{
    InitializeAnimationModule();
    AnimationClip* clip = Object::Produce<AnimationClip>();
    // Both start at a value that the range never has here, so the checks prove that the call
    // writes them. A clip without curves reports 0 to 1.
    float start = -1, stop = -1;
    clip->GetTimeRange(start, stop);
    EXPECT_EQ(0.0f, start);
    EXPECT_EQ(1.0f, stop);
    // Building an empty clip still makes a constant, so callers that want to sample must ask
    // GetValidMuscleClip, which gives null for it.
    clip->BuildMuscleClip();
    EXPECT_NE(nullptr, clip->GetMuscleClip());
    EXPECT_EQ(nullptr, clip->GetValidMuscleClip()); // nothing to sample: the empty constant

    ClipFloatCurve wave = RendererFloat("m_Value", Keys<float>({{0, 0}, {2, 1}}, 0.5f));
    clip->GetFloatCurves().push_back(wave);
    PPtrCurve sprite = RendererSprites({{0.0f, 3}, {2.5f, 4}});
    clip->GetPPtrCurves().push_back(sprite);
    // The curve lists were changed through references, so the clip has to be told before its range
    // and runtime form are asked for again.
    clip->NotifyCurvesChanged();
    clip->GetTimeRange(start, stop);
    EXPECT_EQ(0.0f, start);
    // The last object key, at 2.5, is later than the float curve's end at 2 and decides the stop
    // time. Without the extra frame that object would appear only at the very end of the range.
    EXPECT_FLOAT_EQ(2.5f + 1.0f / clip->GetSampleRate(), stop); // one more frame for the object keys
    clip->EnsureMuscleClip();
    const ClipMuscleConstant* muscle = clip->GetValidMuscleClip();
    ASSERT_NE(nullptr, muscle);
    EXPECT_EQ(ComputeMuscleClipSize(*muscle), clip->GetMuscleClipSize());
    // One binding each for the wave and the sprite, and two mapping entries for the sprite's two
    // objects.
    EXPECT_EQ(2u, clip->GetClipBindingConstant().genericBindings.size());
    EXPECT_EQ(2u, clip->GetClipBindingConstant().pptrCurveMapping.size());
    EXPECT_FALSE(clip->IsLooping());
    EXPECT_FALSE(clip->IsHumanMotion());

    // A changed curve set drops the runtime form; a legacy clip never gets one.
    clip->ClearCurves();
    EXPECT_EQ(nullptr, clip->GetMuscleClip());
    clip->SetLegacy(true);
    clip->BuildMuscleClip();
    EXPECT_EQ(nullptr, clip->GetMuscleClip());
    DeleteObjectAndUnregister(clip);
}

// A controller's clip references: each clip builds its runtime form on first use.
TEST_F(GaitoraClipBuilderClip, AnimationSetsFromClipReferences)
{
    InitializeAnimationModule();
    AnimationClip* clip = Object::Produce<AnimationClip>();
    ClipFloatCurve wave = RendererFloat("m_Value", Keys<float>({{0, 0}, {2, 1}}, 0.5f));
    clip->GetFloatCurves().push_back(wave);
    clip->NotifyCurvesChanged();
    // The second reference is empty on purpose, to see what becomes of its slot.
    const PPtr<AnimationClip> references[] = {PPtr<AnimationClip>(clip), PPtr<AnimationClip>()};
    memory::ChainedAllocator allocator(4096, kMemAnimation);
    // No clip was built by hand beforehand, so this call has to bring about the runtime form
    // itself.
    AnimationSetBindings* set = AnimationSetBinding::CreateFromClipPPtrs(references, 2, allocator);
    ASSERT_NE(nullptr, set);
    EXPECT_EQ(1u, set->floatBindingCount);
    // The empty reference keeps its slot with a null clip, so a clip's place in the set still
    // equals its place in the references.
    EXPECT_EQ(2u, set->animationSet->m_ClipCount);
    EXPECT_EQ(clip, set->animationSet->m_Clips[0].m_Clip);
    EXPECT_EQ(nullptr, set->animationSet->m_Clips[1].m_Clip);
    // The set's only float is the clip's curve 0. This table leads from the set's numbering to the
    // clip's own.
    EXPECT_EQ(0, set->animationSet->m_Clips[0].m_Bindings.m_FloatCurveIndices[0]);
    EXPECT_EQ(0.0f, clip->GetApparentSpeed());
    dynamic_array<int32_t> clips(kMemTempAlloc);
    clip->GetAnimationClips(clips);
    EXPECT_EQ(clip->GetInstanceID(), clips[0]);
    DeleteObjectAndUnregister(clip);
}

TEST(GaitoraClipBuilder, AnimatorValuesFillTheIndexTable)
{
    GaitoraClipBuilder builder;
    builder.startTime = 0;
    builder.stopTime = 1;
    const AnimationCurve flat = Keys<float>({{0, 1}, {1, 1}});
    // Half a second is 15 frames at 30 a second for two keys, still few enough to be dense.
    const AnimationCurve ramp = Keys<float>({{0, 0}, {0.5f, 1}}, 2.0f);
    GenericBinding plain;
    plain.typeID = kClassSpriteRenderer;
    GenericBinding muscle;
    muscle.typeID = kClassAnimator;
    muscle.customType = 8;
    // The attribute of an animator binding of this kind is the place in indexArray that receives
    // its curve index.
    muscle.attribute = 7;
    builder.AddFloatCurve(ramp, plain, false);  // dense, index 0
    builder.AddFloatCurve(flat, muscle, false); // constant, index 1
    // The indices depend on the size of each part, so they are only settled here, once the curves
    // are in.
    ASSERT_TRUE(builder.CountValues());
    // The constant part is numbered after the dense one: the ramp takes index 0, so the flat curve
    // gets 1. Entries without a curve stay at -1.
    EXPECT_EQ(1, builder.indexArray[7]);
    EXPECT_EQ(-1, builder.indexArray[6]);
    EXPECT_EQ(2u, builder.totalValueCount);

    GaitoraClipBuilder empty;
    EXPECT_FALSE(empty.CountValues());
    // Events alone are enough to make a clip worth building, even with no values to sample.
    empty.hasEvents = true;
    EXPECT_TRUE(empty.CountValues());
}
}

namespace
{
// Curves of the animator's type bind through the built-in table: root curves
// (indices 0-13) leave a clip generic, one goal curve makes it human.
TEST_F(GaitoraClipBuilderClip, AnimatorCurvesBindToTheirBuiltinIndex)
{
    InitializeAnimationModule();
    // A row lists the attributes of one clip, whether the clip must count as human, and a table
    // entry that must be filled; -1 there means that the whole table must stay empty.
    const struct
    {
        std::vector<const char*> attributes;
        bool human;
        int32_t filledIndex;
    } cases[] = {
        {{"MotionT.x", "RootQ.w"}, false, 13},
        {{"RootT.y", "LeftFootT.x"}, true, 14},
        {{"SomeParameter"}, false, -1},
    };
    for (const auto& c : cases)
    {
        // Each row gets a clip of its own, so the table entries of one row cannot carry over into
        // the next.
        AnimationClip* clip = Object::Produce<AnimationClip>();
        for (const char* attribute : c.attributes)
        {
            ClipFloatCurve curve;
            curve.attribute = attribute;
            curve.classID = kClassAnimator;
            curve.curve = Keys<float>({{0, 0}, {1, 1}});
            clip->GetFloatCurves().push_back(curve);
        }
        clip->NotifyCurvesChanged();
        clip->EnsureMuscleClip();
        const ClipMuscleConstant* muscle = clip->GetValidMuscleClip();
        // Valid in the last row too: a curve without a built-in index is still a value to sample.
        ASSERT_NE(nullptr, muscle) << c.attributes[0];
        EXPECT_EQ(c.human, clip->IsHumanMotion()) << c.attributes[0];
        // Index 13 is the last root entry and 14 the first beyond them, so the first two rows test
        // both sides of the border between generic and human.
        if (c.filledIndex >= 0)
            EXPECT_NE(-1, muscle->m_IndexArray[c.filledIndex]) << c.attributes[0];
        else
            for (int32_t i = 0; i < int32_t(kClipIndexCount); ++i)
                EXPECT_EQ(-1, muscle->m_IndexArray[i]) << i;
        DeleteObjectAndUnregister(clip);
    }
}
}

/*
 * Walks a clip's muscle record field by field, with one Transfer body for both reading and
 * writing. MuscleRef is the entry: it wraps nested records in short-lived Ref structs that point
 * into the live record, and the visitor descends through their Transfer methods. One Context goes
 * down by reference, bringing the allocator and collecting failure, so the caller has to look at
 * `failed` after a read. The order and names of the Transfer calls are the stored layout; moving
 * or renaming one changes the format. StoredBinding stands apart: it needs no Context and holds
 * its binding by value.
 */
#pragma once
// The stored form of a clip's muscle clip and binding constant for every
// transfer visitor. The gaitora records hold fixed arrays, blob arrays and an
// offset pointer to the clip data: each is staged in an engine array for the
// visitor and placed back afterwards, blob pieces from the clip's allocator.
// Reading refuses what the records cannot hold (a fixed array past its
// capacity, clip data the validator refuses) by setting `failed`.
#include <algorithm>
#include <cstring>

#include "Modules/Animation/gaitora/ClipMuscleConstant.h"
#include "Runtime/Animation/AnimationBinding.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTraits.h"

namespace clipstore
{
using namespace gaitora;

// A fixed array as stored: its capacity on write, a clamped count on read.
template<class T>
struct StaticVector : dynamic_array<T>
{
    // The temporary label fits a copy that dies when TransferFixed returns.
    StaticVector() : dynamic_array<T>(kMemTempAlloc) {}
    static const char* GetTypeString() { return "staticvector"; }
};

struct Context
{
    // Source of the blocks made by TransferBlobArray and CreateClip. Nothing here frees them, so
    // their lifetime is the allocator's.
    RuntimeBaseAllocator& allocator;
    // Nothing here resets it, so a failure at any depth survives the fields that are visited after
    // it.
    bool failed = false;
};

// Goes through a StaticVector because the visitor needs a container it can resize, while the
// record's array has a fixed address and length.
template<class TransferFunction, class T, size_t N>
void TransferFixed(TransferFunction& transfer, T (&array)[N], const char* name, Context& context)
{
    StaticVector<T> staged;
    // All N slots are filled before the visit, so a write stores N elements.
    staged.resize_initialized(N);
    for (size_t i = 0; i < N; ++i)
        staged[i] = array[i];
    transfer.Transfer(staged, name);
    if constexpr (TransferFunction::IsReading())
    {
        // With N = 4 and 6 stored elements, `failed` is set and n = min(6, 4) = 4 are copied. With
        // 2 stored, elements 0 and 1 are replaced, 2 and 3 keep their values, and this is no
        // failure.
        if (staged.size() > N)
            context.failed = true;
        const size_t n = std::min(staged.size(), N);
        for (size_t i = 0; i < n; ++i)
            array[i] = staged[i];
    }
}

// Stages the blob in a growable array, then on reading moves the result into a block of exactly
// the stored count.
template<class TransferFunction, class T>
void TransferBlobArray(TransferFunction& transfer, BlobArray<T>& array, const char* name, Context& context)
{
    dynamic_array<T> staged(kMemTempAlloc);
    staged.resize_initialized(array.count);
    for (uint32_t i = 0; i < array.count; ++i)
        staged[i] = array[i];
    transfer.Transfer(staged, name);
    if constexpr (TransferFunction::IsReading())
    {
        // A read takes a new block even if the count is unchanged; the former block is left to the
        // allocator.
        T* data = AllocateArray<T>(context.allocator, staged.size(), 4);
        // A null block is a failure only if there are elements to hold. An empty stored array
        // passes and ends with count 0.
        if (!staged.empty() && data == nullptr)
        {
            // Leaves before count and data are touched, so the array still describes its former
            // block.
            context.failed = true;
            return;
        }
        // The block is raw memory without constructed elements, hence placement new and not
        // assignment.
        for (size_t i = 0; i < staged.size(); ++i)
            new (&data[i]) T(staged[i]);
        // Set together once the elements are in place, so count never describes a block that is
        // only partly filled.
        array.count = uint32_t(staged.size());
        array.data = data;
    }
}

struct Vector3Ref
{
    float3& v;
    static const char* GetTypeString() { return "float3"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& t)
    {
        t.Transfer(v.x, "x");
        t.Transfer(v.y, "y");
        t.Transfer(v.z, "z");
    }
};

// Takes a bare pointer so that it serves both a local float array and the first component of a
// vector; four consecutive floats must follow it.
struct Vector4Ref
{
    float* f;
    static const char* GetTypeString() { return "float4"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& t)
    {
        t.Transfer(f[0], "x");
        t.Transfer(f[1], "y");
        t.Transfer(f[2], "z");
        t.Transfer(f[3], "w");
    }
};

struct TransformRef
{
    xform& x;
    static const char* GetTypeString() { return "xform"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& t)
    {
        alignas(16) float3 position, scale;
        alignas(16) float q[4];
        x.t.Store(&position.x);
        x.q.Store(q);
        x.s.Store(&scale.x);
        Vector3Ref tr{position};
        Vector4Ref qr{q};
        Vector3Ref sr{scale};
        t.Transfer(tr, "t");
        t.Transfer(qr, "q");
        t.Transfer(sr, "s");
        // The fourth components of t and s are not stored, so reading sets them to 0 and 1. q is
        // stored whole and needs no such filling.
        if constexpr (TransferFunction::IsReading())
        {
            x.t = float4(position.x, position.y, position.z, 0.0f);
            x.q = float4::Load(q);
            x.s = float4(scale.x, scale.y, scale.z, 1.0f);
        }
    }
};

// Stored elements of the fixed and blob arrays.
struct StoredVector3
{
    float3 v;
    static const char* GetTypeString() { return "float3"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& t)
    {
        Vector3Ref r{v};
        r.Transfer(t);
    }
};

// Wraps the delta as its sole member, which lets MuscleRef view an existing blob of ValueDelta as
// a blob of this type.
struct StoredValueDelta
{
    ValueDelta d;
    static const char* GetTypeString() { return "ValueDelta"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& t)
    {
        t.Transfer(d.m_Start, "m_Start");
        t.Transfer(d.m_Stop, "m_Stop");
    }
};

struct GoalRef
{
    HumanGoal& g;
    static const char* GetTypeString() { return "HumanGoal"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& t)
    {
        TransformRef x{g.m_X};
        Vector3Ref hint{g.m_HintT};
        t.Transfer(x, "m_X");
        t.Transfer(g.m_WeightT, "m_WeightT");
        t.Transfer(g.m_WeightR, "m_WeightR");
        t.Transfer(hint, "m_HintT");
        t.Transfer(g.m_HintWeightT, "m_HintWeightT");
    }
};

// Holds the goal by value, since array elements must be default constructed and assigned; GoalRef
// has a reference member and allows neither.
struct StoredGoal
{
    HumanGoal g;
    static const char* GetTypeString() { return "HumanGoal"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& t)
    {
        GoalRef r{g};
        r.Transfer(t);
    }
};

// Carries the Context because the finger array is fixed and can fail on its count.
struct HandRef
{
    HandPose& h;
    Context& context;
    static const char* GetTypeString() { return "HandPose"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& t)
    {
        TransformRef grab{h.m_GrabX};
        t.Transfer(grab, "m_GrabX");
        TransferFixed(t, h.m_DoFArray, "m_DoFArray", context);
        t.Transfer(h.m_Override, "m_Override");
        t.Transfer(h.m_CloseOpen, "m_CloseOpen");
        t.Transfer(h.m_InOut, "m_InOut");
        t.Transfer(h.m_Grab, "m_Grab");
    }
};

struct PoseRef
{
    HumanPose& p;
    Context& context;
    static const char* GetTypeString() { return "HumanPose"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& t)
    {
        // The requires test lets the same body compile for visitors that have no DeclareVersion.
        if constexpr (requires { t.DeclareVersion(2); })
            t.DeclareVersion(2);
        TransformRef root{p.m_RootX};
        Vector3Ref lookAt{p.m_LookAtPosition};
        // Reaches the other three weights through the address of x, so the components must lie
        // next to each other.
        Vector4Ref weight{&p.m_LookAtWeight.x};
        t.Transfer(root, "m_RootX");
        t.Transfer(lookAt, "m_LookAtPosition");
        t.Transfer(weight, "m_LookAtWeight");
        // The copies start from the current goals. Without that, a stored array shorter than
        // kHumanGoalCount would put default goals over the live ones in the copy back.
        StoredGoal goals[kHumanGoalCount];
        for (uint32_t i = 0; i < kHumanGoalCount; ++i)
            goals[i].g = p.m_GoalArray[i];
        TransferFixed(t, goals, "m_GoalArray", context);
        // Runs on writing too, where it puts the same values back.
        for (uint32_t i = 0; i < kHumanGoalCount; ++i)
            p.m_GoalArray[i] = goals[i].g;
        HandRef left{p.m_LeftHandPose, context}, right{p.m_RightHandPose, context};
        t.Transfer(left, "m_LeftHandPose");
        t.Transfer(right, "m_RightHandPose");
        TransferFixed(t, p.m_DoFArray, "m_DoFArray", context);
        // The same staging as for the goals, here to give each float3 an element type with a
        // Transfer.
        StoredVector3 translations[kHumanTranslationCount];
        for (uint32_t i = 0; i < kHumanTranslationCount; ++i)
            translations[i].v = p.m_TDoFArray[i];
        TransferFixed(t, translations, "m_TDoFArray", context);
        for (uint32_t i = 0; i < kHumanTranslationCount; ++i)
            p.m_TDoFArray[i] = translations[i].v;
    }
};

struct StreamedClipRef
{
    StreamedClip& s;
    Context& context;
    static const char* GetTypeString() { return "StreamedClip"; }
    template<class F>
    void Transfer(F& f)
    {
        TransferBlobArray(f, s.data, "data", context);
        f.Transfer(s.curveCount, "curveCount");
    }
};

struct DenseClipRef
{
    DenseClip& d;
    Context& context;
    static const char* GetTypeString() { return "DenseClip"; }
    template<class F>
    void Transfer(F& f)
    {
        f.Transfer(d.m_FrameCount, "m_FrameCount");
        f.Transfer(d.m_CurveCount, "m_CurveCount");
        f.Transfer(d.m_SampleRate, "m_SampleRate");
        f.Transfer(d.m_BeginTime, "m_BeginTime");
        TransferBlobArray(f, d.m_SampleArray, "m_SampleArray", context);
    }
};

struct ConstantClipRef
{
    ConstantClip& k;
    Context& context;
    static const char* GetTypeString() { return "ConstantClip"; }
    template<class F>
    void Transfer(F& f)
    {
        TransferBlobArray(f, k.data, "data", context);
    }
};

struct ClipRef
{
    Clip& c;
    Context& context;
    static const char* GetTypeString() { return "Clip"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& t)
    {
        StreamedClipRef streamed{c.m_StreamedClip, context};
        DenseClipRef dense{c.m_DenseClip, context};
        ConstantClipRef constant{c.m_ConstantClip, context};
        t.Transfer(streamed, "m_StreamedClip");
        t.Transfer(dense, "m_DenseClip");
        t.Transfer(constant, "m_ConstantClip");
    }
};

// "m_Clip": an offset pointer whose node holds the clip as "data".
struct ClipPointerRef
{
    OffsetPtr<Clip>& p;
    Context& context;
    static const char* GetTypeString() { return "OffsetPtr"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& t)
    {
        // Also happens on writing: a record without a clip gains one from CreateClip and stores
        // that. A clip that exists is reused, and reading fills it in place.
        if (p.IsNull())
            p = CreateClip(context.allocator);
        if (p.IsNull())
        {
            // No node could be made, so "data" is not visited at all.
            context.failed = true;
            return;
        }
        ClipRef clip{*p, context};
        t.Transfer(clip, "data");
        // Validation waits until all three clip parts are read. A non-null result means refusal,
        // yet the clip stays attached to the record, so `failed` is the only sign of it.
        if constexpr (TransferFunction::IsReading())
            if (ValidateClip(*p) != nullptr)
                context.failed = true;
    }
};

struct MuscleRef
{
    ClipMuscleConstant& c;
    Context& context;
    static const char* GetTypeString() { return "ClipMuscleConstant"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& t)
    {
        if constexpr (requires { t.DeclareVersion(3); })
            t.DeclareVersion(3);
        PoseRef pose{c.m_DeltaPose, context};
        t.Transfer(pose, "m_DeltaPose");
        TransformRef start{c.m_StartX}, stop{c.m_StopX}, left{c.m_LeftFootStartX}, right{c.m_RightFootStartX};
        t.Transfer(start, "m_StartX");
        t.Transfer(stop, "m_StopX");
        t.Transfer(left, "m_LeftFootStartX");
        t.Transfer(right, "m_RightFootStartX");
        Vector3Ref speed{c.m_AverageSpeed};
        t.Transfer(speed, "m_AverageSpeed");
        ClipPointerRef clip{c.m_Clip, context};
        t.Transfer(clip, "m_Clip");
        t.Transfer(c.m_StartTime, "m_StartTime");
        t.Transfer(c.m_StopTime, "m_StopTime");
        t.Transfer(c.m_OrientationOffsetY, "m_OrientationOffsetY");
        t.Transfer(c.m_Level, "m_Level");
        t.Transfer(c.m_CycleOffset, "m_CycleOffset");
        t.Transfer(c.m_AverageAngularSpeed, "m_AverageAngularSpeed");
        TransferFixed(t, c.m_IndexArray, "m_IndexArray", context);
        // A view, not a copy: the new count and data that a read sets through `deltas` land
        // directly in m_ValueArrayDelta.
        BlobArray<StoredValueDelta>& deltas = reinterpret_cast<BlobArray<StoredValueDelta>&>(c.m_ValueArrayDelta);
        TransferBlobArray(t, deltas, "m_ValueArrayDelta", context);
        TransferBlobArray(t, c.m_ValueArrayReferencePose, "m_ValueArrayReferencePose", context);
        t.Transfer(c.m_Mirror, "m_Mirror");
        t.Transfer(c.m_LoopTime, "m_LoopTime");
        t.Transfer(c.m_LoopBlend, "m_LoopBlend");
        t.Transfer(c.m_LoopBlendOrientation, "m_LoopBlendOrientation");
        t.Transfer(c.m_LoopBlendPositionY, "m_LoopBlendPositionY");
        t.Transfer(c.m_LoopBlendPositionXZ, "m_LoopBlendPositionXZ");
        t.Transfer(c.m_StartAtOrigin, "m_StartAtOrigin");
        t.Transfer(c.m_KeepOriginalOrientation, "m_KeepOriginalOrientation");
        t.Transfer(c.m_KeepOriginalPositionY, "m_KeepOriginalPositionY");
        t.Transfer(c.m_KeepOriginalPositionXZ, "m_KeepOriginalPositionXZ");
        t.Transfer(c.m_HeightFromFeet, "m_HeightFromFeet");
        // Pads after the run of flags, so that whatever is stored next starts aligned.
        t.Align();
    }
};
// The cast in MuscleRef steps through the blob by the size of the stored type; with a different
// size, each element after the first would be read from the wrong place.
static_assert(sizeof(StoredValueDelta) == sizeof(ValueDelta), "deltas are stored as they are held");

struct StoredBinding
{
    GenericBinding b;
    static const char* GetTypeString() { return "GenericBinding"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& t)
    {
        if constexpr (requires { t.DeclareVersion(2); })
            t.DeclareVersion(2);
        // The binding holds a plain instance ID, but visitors handle object references as PPtr, so
        // it is converted here and back at the end.
        PPtr<Object> script = PPtr<Object>::FromInstanceID(b.script);
        // A remapping visitor is concerned with references alone, so it is shown the script and
        // none of the plain values.
        if constexpr (TransferFunction::IsRemapPPtrTransfer())
            t.Transfer(script, "script");
        else
        {
            t.Transfer(b.path, "path");
            t.Transfer(b.attribute, "attribute");
            t.Transfer(script, "script");
            t.Transfer(b.typeID, "typeID");
            t.Transfer(b.customType, "customType");
            t.Transfer(b.isPPtrCurve, "isPPtrCurve");
            t.Align();
        }
        // Needed in both branches, as reading and remapping can each change the ID.
        b.script = script.GetInstanceID();
    }
};
}

// Sends the staged array down the path of a growable one. The visitor may therefore size it beyond
// the record's capacity, which is why TransferFixed checks the count afterwards.
template<class T>
struct SerializeTraits<clipstore::StaticVector<T>>
{
    template<class TransferFunction>
    static void Transfer(clipstore::StaticVector<T>& data, TransferFunction& transfer) { transfer.TransferSTLStyleArray(data); }
    static const char* GetTypeString() { return "staticvector"; }
};

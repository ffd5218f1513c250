#pragma once
// Turns a clip's editable curves into its runtime data: each curve is sorted
// into the streamed (keys), dense (sampled frames) or constant (one value) part,
// then the clip muscle constant is built around the three parts, with the
// clip's generic bindings in curve-index order.
#include <cstdint>
#include <utility>

#include "Modules/Animation/gaitora/ClipMuscleConstant.h"
#include "Runtime/Animation/AnimationBinding.h"
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Core/Containers/String.h"
#include "Runtime/Math/AnimationCurve.h"

// Binding kinds of transform curves.
enum TransformBindingKind : uint32_t
{
    kBindTransformPosition = 1,
    kBindTransformRotation = 2,
    kBindTransformScale = 3,
    kBindTransformEuler = 4,
};

enum ClipCurveGroup : int32_t
{
    kCurveRejected = -1,
    kCurveStreamed = 0,
    kCurveDense = 1,
    kCurveConstant = 2,
};

// The group a curve goes into at the sample rate; `forceStreamed` is the clip's high-quality flag.
ClipCurveGroup ClassifyCurve(const AnimationCurveTpl<float>& curve, float sampleRate, bool forceStreamed);
ClipCurveGroup ClassifyCurve(const AnimationCurveTpl<Vector3f>& curve, float sampleRate, bool forceStreamed);
ClipCurveGroup ClassifyCurve(const AnimationCurveTpl<Quaternionf>& curve, float sampleRate, bool forceStreamed);

GenericBinding CreateTransformBinding(const core::string& path, uint32_t kind);

class GaitoraClipBuilder
{
public:
    GaitoraClipBuilder() { Reset(); }
    void Reset();

    void AddPositionCurve(const AnimationCurveTpl<Vector3f>& curve, const GenericBinding& binding, bool forceStreamed);
    void AddEulerCurve(const AnimationCurveTpl<Vector3f>& curve, const GenericBinding& binding, bool forceStreamed);
    void AddScaleCurve(const AnimationCurveTpl<Vector3f>& curve, const GenericBinding& binding, bool forceStreamed);
    void AddRotationCurve(const AnimationCurveTpl<Quaternionf>& curve, const GenericBinding& binding, bool forceStreamed);
    void AddFloatCurve(const AnimationCurve& curve, const GenericBinding& binding, bool forceStreamed);
    void AddPPtrCurve(const PPtrCurve& curve, const GenericBinding& binding);
    // Curve indices and the animator index table; false when there is nothing
    // to build (no events and no values).
    bool CountValues();
    // The runtime data from the allocator, the bindings into `bindings`.
    gaitora::ClipMuscleConstant* Build(AnimationClipBindingConstant& bindings, RuntimeBaseAllocator& allocator);

    int32_t indexArray[gaitora::kClipIndexCount];
    struct Group
    {
        dynamic_array<const AnimationCurveTpl<Vector3f>*> positions{kMemDynamicArray};
        dynamic_array<const AnimationCurveTpl<Vector3f>*> eulers{kMemDynamicArray};
        dynamic_array<const AnimationCurveTpl<Quaternionf>*> rotations{kMemDynamicArray};
        dynamic_array<const AnimationCurveTpl<Vector3f>*> scales{kMemDynamicArray};
        dynamic_array<const AnimationCurve*> floats{kMemDynamicArray};
        dynamic_array<const PPtrCurve*> pptrs{kMemDynamicArray};
        uint64_t valueCount = 0;
        uint64_t keyValueCount = 0;
        dynamic_array<GenericBinding> bindings{kMemDynamicArray};
        // Float curves' bindings, in float order, for the animator index table.
        dynamic_array<GenericBinding> floatBindings{kMemDynamicArray};
    };
    Group groups[3];
    // Whether the dense part over the clip's range would hold far more than the
    // dense curves' keys (more than a floor and eight times their streamed size).
    bool DenseTableOverBudget() const;
    // The times the dense frames cover: the clip's range, from 0 when it has none.
    std::pair<float, float> DenseRange() const;
    static constexpr double kDenseTableFloorBytes = 1 << 20;
    // Moves the dense curves to the streamed group (which plays them the same);
    // CountValues again after.
    void StreamDenseCurves();
    uint64_t totalBindingCount = 0;
    uint64_t totalValueCount = 0;
    bool hasEvents = false;
    float startTime;
    float stopTime;
    float sampleRate;
};

// Builds the clip's runtime data from its curves (position, Euler, scale, float
// and object-reference curves, in that order); an empty constant when the clip
// has nothing to sample.
gaitora::ClipMuscleConstant* BuildMuscleClip(const AnimationClip& clip, const dynamic_array<PPtrCurve>& pptrCurves,
    bool useHighQualityCurve, AnimationClipBindingConstant& bindings, RuntimeBaseAllocator& allocator);
// The clip's builder while the animation module runs: its own curves and
// settings, and the byte size of the built constant's blob image (0 for an
// empty constant).
gaitora::ClipMuscleConstant* BuildClipRuntimeData(AnimationClip& clip, AnimationClipBindingConstant& bindings,
    RuntimeBaseAllocator& allocator, uint32_t& blobSize);

#pragma once
// AnimationClip: a named asset of keyframed curves and events. The legacy
// Animation component plays it by name; an animator controller's states play
// it through the Animator, which binds each curve to the object at the curve's
// transform path below the animator (the empty path is the animator's own
// object) and writes the sampled values there.
#include <algorithm>
#include <cstdint>
#include <limits>

#include "Modules/Animation/gaitora/memory/Allocator.h"
#include "Runtime/Animation/AnimationBinding.h"
#include "Runtime/Animation/AnimationEvent.h"
#include "Runtime/Animation/ClipMuscleConstantTransfer.h"
#include "Runtime/Animation/Motion.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/Geometry/AABB.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Graphics/Mesh/CompressedMesh.h"
#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Core/Containers/String.h"
#include "Runtime/Math/AnimationCurve.h"

// A position, scale or Euler-angle curve of one transform.
struct ClipVector3Curve
{
    core::string path;
    AnimationCurveTpl<Vector3f> curve;

    static const char* GetTypeString() { return "Vector3Curve"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(curve, "curve");
        transfer.Transfer(path, "path");
    }
};

// One float property of a component (by class ID) at a transform path, such as
// "m_Color.a" of a sprite renderer.
struct ClipFloatCurve
{
    core::string path;
    core::string attribute;
    int32_t classID = -1;
    // The script class when the animated property is a script's field.
    PPtr<Object> script;
    AnimationCurveTpl<float> curve;

    static const char* GetTypeString() { return "FloatCurve"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        if constexpr (TransferFunction::IsRemapPPtrTransfer())
        {
            transfer.Transfer(curve, "curve");
            transfer.Transfer(script, "script");
        }
        else
        {
            transfer.Transfer(curve, "curve");
            transfer.Transfer(attribute, "attribute");
            transfer.Transfer(path, "path");
            transfer.Transfer(classID, "classID");
            transfer.Transfer(script, "script");
        }
    }
};

// A rotation curve of one transform.
struct ClipQuaternionCurve
{
    core::string path;
    AnimationCurveTpl<Quaternionf> curve;

    static const char* GetTypeString() { return "QuaternionCurve"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(curve, "curve");
        transfer.Transfer(path, "path");
    }
};

// One key of an object-reference curve: a time and the referenced object.
struct PPtrKeyframe
{
    float time = 0.0f;
    PPtr<Object> value;

    static const char* GetTypeString() { return "PPtrKeyframe"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(time, "time");
        transfer.Transfer(value, "value");
    }
};

// An object-reference property (a sprite, a material) at a transform path.
struct PPtrCurve
{
    core::string path;
    core::string attribute;
    int32_t classID = -1;
    PPtr<Object> script;
    dynamic_array<PPtrKeyframe> curve{kMemAnimation};

    static const char* GetTypeString() { return "PPtrCurve"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        if constexpr (TransferFunction::IsRemapPPtrTransfer())
        {
            transfer.Transfer(curve, "curve");
            transfer.Transfer(script, "script");
        }
        else
        {
            transfer.Transfer(curve, "curve");
            transfer.Align();
            transfer.Transfer(attribute, "attribute");
            transfer.Transfer(path, "path");
            transfer.Transfer(classID, "classID");
            transfer.Transfer(script, "script");
        }
    }
};

// The stored form of a compressed rotation curve and its three packed arrays.
struct PackedBitVectorInt
{
    PackedBitVector& v;
    static const char* GetTypeString() { return "PackedBitVector"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(v.m_NumItems, "m_NumItems");
        transfer.Transfer(v.m_Data, "m_Data");
        transfer.Align();
        transfer.Transfer(v.m_BitSize, "m_BitSize");
        transfer.Align();
    }
};
struct PackedBitVectorQuat
{
    PackedBitVector& v;
    static const char* GetTypeString() { return "PackedBitVector"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(v.m_NumItems, "m_NumItems");
        transfer.Transfer(v.m_Data, "m_Data");
        transfer.Align();
        transfer.Align();
    }
};
struct PackedBitVectorFloat
{
    PackedBitVector& v;
    static const char* GetTypeString() { return "PackedBitVector"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(v.m_NumItems, "m_NumItems");
        transfer.Transfer(v.m_Range, "m_Range");
        transfer.Transfer(v.m_Start, "m_Start");
        transfer.Transfer(v.m_Data, "m_Data");
        transfer.Align();
        transfer.Transfer(v.m_BitSize, "m_BitSize");
        transfer.Align();
    }
};
struct StoredCompressedCurve
{
    CompressedAnimationCurve curve;
    static const char* GetTypeString() { return "CompressedAnimationCurve"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        PackedBitVectorInt times{curve.m_Times};
        PackedBitVectorQuat values{curve.m_Values};
        PackedBitVectorFloat slopes{curve.m_Slopes};
        transfer.Transfer(curve.m_Path, "m_Path");
        transfer.Transfer(times, "m_Times");
        transfer.Transfer(values, "m_Values");
        transfer.Transfer(slopes, "m_Slopes");
        transfer.Transfer(curve.m_PreInfinity, "m_PreInfinity");
        transfer.Transfer(curve.m_PostInfinity, "m_PostInfinity");
    }
};

// The clip's bindings: one per curve of its runtime data in curve-index order,
// and the objects its object-reference curves' values index.
struct AnimationClipBindingConstant
{
    dynamic_array<GenericBinding> genericBindings{kMemAnimation};
    dynamic_array<int32_t> pptrCurveMapping = dynamic_array<int32_t>(kMemAnimation);
};

namespace gaitora { struct ClipMuscleConstant; struct StreamedClipSegments; }
class AnimationState;
extern MessageIdentifier kDidModifyMotion;
extern MessageIdentifier kDidDeleteMotion;

class AnimationClip;

// The settings a clip's runtime form takes over when it is built: the time
// range it plays, its loop and root options and an optional additive reference
// pose (a clip and a time in it).
struct AnimationClipSettings
{
    PPtr<AnimationClip> m_AdditiveReferencePoseClip;
    float m_AdditiveReferencePoseTime = 0.0f;
    float m_StartTime = 0.0f;
    float m_StopTime = 1.0f;
    float m_OrientationOffsetY = 0.0f;
    float m_Level = 0.0f;
    float m_CycleOffset = 0.0f;
    bool m_HasAdditiveReferencePose = false;
    bool m_LoopTime = false;
    bool m_LoopBlend = false;
    bool m_LoopBlendOrientation = false;
    bool m_LoopBlendPositionY = false;
    bool m_LoopBlendPositionXZ = false;
    bool m_KeepOriginalOrientation = false;
    bool m_KeepOriginalPositionY = true;
    bool m_KeepOriginalPositionXZ = false;
    bool m_HeightFromFeet = false;
    bool m_Mirror = false;
};

// One frame of an animator's clip for the clip's event scan: the time reached
// and the previous one (unwrapped: a looping clip's n-th pass starts at n x
// length), what the events are handed, and the playback speed (its sign).
struct AnimatorEventScan
{
    float to = 0.0f;
    float from = 0.0f;
    const void* stateInfo = nullptr;
    const void* clipInfo = nullptr;
    float speed = 1.0f;
    // An event at time 0 fires on the last pass of several (the pass that just began).
    bool fireEventsAtZeroOnLastPass = false;
    // The state loops the clip whatever the clip's own settings say.
    bool loop = false;
};

// Whoever the events of a scan are delivered to; false ends the scan (the
// receiver took away what was playing).
class AnimatorEventReceiver
{
public:
    virtual bool FireAnimationEvent(const AnimationEvent& event, const AnimatorEventScan& scan) = 0;

protected:
    ~AnimatorEventReceiver() = default;
};

// The binding constant's stored form: the bindings, then the objects.
struct ClipBindingConstantRef
{
    AnimationClipBindingConstant& c;
    static const char* GetTypeString() { return "AnimationClipBindingConstant"; }
    template<class F>
    void Transfer(F& f)
    {
        dynamic_array<clipstore::StoredBinding> bindings(kMemTempAlloc);
        dynamic_array<PPtr<Object>> objects(kMemTempAlloc);
        for (const GenericBinding& b : c.genericBindings)
            bindings.push_back(clipstore::StoredBinding{b});
        for (int32_t id : c.pptrCurveMapping)
            objects.push_back(PPtr<Object>::FromInstanceID(id));
        f.Transfer(bindings, "genericBindings");
        f.Align();
        f.Transfer(objects, "pptrCurveMapping");
        f.Align();
        c.genericBindings.clear();
        c.pptrCurveMapping.clear();
        for (const clipstore::StoredBinding& b : bindings)
            c.genericBindings.push_back(b.b);
        for (const PPtr<Object>& o : objects)
            c.pptrCurveMapping.push_back(o.GetInstanceID());
    }
};

class AnimationClip : public Motion
{
    DECLARE_OBJECT_CLASS(AnimationClip, Motion)
public:
    AnimationClip(MemLabelId label, ObjectCreationMode mode);
    ~AnimationClip() override;

    // Tells the clip-change callback; a destroyed clip also leaves its states.
    void AwakeFromLoad(AwakeFromLoadMode mode) override;
    void CleanupBeforeDestroy() override;

    // The legacy states that play this clip; each joins on creation and leaves when destroyed.
    typedef dynamic_array<AnimationState*> StateList;
    StateList& GetStateList() { return m_StateList; }
    void AddAnimationState(AnimationState* state);
    void RemoveAnimationState(AnimationState* state);
    // Called with the clip after it loaded or its curves changed, and with no
    // clip while it is destroyed (its states forget it). One for the process.
    typedef void (*ClipChangedCallback)(AnimationClip* clip, StateList& states);
    static void SetClipChangedCallback(ClipChangedCallback callback);

    // The events the frame passed, each through the receiver; false when the
    // receiver ended the scan. Passes of a looping clip before the one `from`
    // lies in are not walked: the cost does not grow with the loops played.
    bool FireAnimatorEvents(const AnimatorEventScan& scan, AnimatorEventReceiver& receiver) const;

    const AnimationClipSettings& GetAnimationClipSettings() const { return m_AnimationClipSettings; }
    bool HasAnimationClipSettings() const { return m_HasClipSettings; }
    // Takes effect when the runtime form is built next.
    void SetAnimationClipSettings(const AnimationClipSettings& settings);
    // The settings into a muscle clip just built for `clip` (with its bindings);
    // with an additive reference pose, that pose sampled into it. The animation
    // module's builder calls it.
    static void ApplyClipSettings(AnimationClip& clip, const AnimationClipSettings& settings, bool humanoid,
        gaitora::ClipMuscleConstant& muscle, AnimationClipBindingConstant& bindings, RuntimeBaseAllocator& allocator);
    // The reference clip's values at `time`, per curve of `muscle`, into its
    // reference pose (zero where the reference clip does not bind the value).
    // `binding` binds the two clips, `muscle`'s first.
    static void SampleReferencePose(gaitora::ClipMuscleConstant& muscle, const gaitora::ClipMuscleConstant& reference,
        const struct AnimationSetBindings& binding, RuntimeBaseAllocator& allocator, float time);

    dynamic_array<ClipQuaternionCurve>& GetRotationCurves() { return m_RotationCurves; }
    const dynamic_array<ClipQuaternionCurve>& GetRotationCurves() const { return m_RotationCurves; }
    bool IsCompressed() const { return m_Compressed; }
    void SetCompressed(bool compressed) { m_Compressed = compressed; }
    // The rotation curves packed for storage, and back; a first key before time 0 is reported.
    void CompressRotationCurves(dynamic_array<StoredCompressedCurve>& out) const;
    void DecompressRotationCurves(const dynamic_array<StoredCompressedCurve>& list);
    // Old clips named the root motion curves of the animator "Motion...".
    static void RenameMotionCurvesToRoot(dynamic_array<ClipFloatCurve>& curves);
    dynamic_array<ClipVector3Curve>& GetEulerCurves() { return m_EulerCurves; }
    dynamic_array<ClipVector3Curve>& GetPositionCurves() { return m_PositionCurves; }
    dynamic_array<ClipVector3Curve>& GetScaleCurves() { return m_ScaleCurves; }
    dynamic_array<ClipFloatCurve>& GetFloatCurves() { return m_FloatCurves; }
    const dynamic_array<ClipVector3Curve>& GetEulerCurves() const { return m_EulerCurves; }
    const dynamic_array<ClipVector3Curve>& GetPositionCurves() const { return m_PositionCurves; }
    const dynamic_array<ClipVector3Curve>& GetScaleCurves() const { return m_ScaleCurves; }
    const dynamic_array<ClipFloatCurve>& GetFloatCurves() const { return m_FloatCurves; }
    // Kept in ascending time order: the event scan of a frame stops at the first later event.
    const dynamic_array<AnimationEvent>& GetEvents() const { return m_Events; }
    void SetEvents(const dynamic_array<AnimationEvent>& events);

    // The last key or event time (0 for an empty clip): where a clip that does not loop stops.
    float GetLength() const;
    float GetSampleRate() const { return m_SampleRate; }
    int32_t GetWrapMode() const { return m_WrapMode; }
    void SetWrapMode(int32_t mode) { m_WrapMode = mode; }
    bool IsLegacy() const { return m_Legacy != 0; }
    void SetLegacy(bool legacy) { m_Legacy = legacy ? 1 : 0; }

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

    // The runtime form the animation runtime plays: the muscle clip in the clip's
    // own allocator, with its bindings. Built on demand from the curves.
    dynamic_array<PPtrCurve>& GetPPtrCurves() { return m_PPtrCurves; }
    const dynamic_array<PPtrCurve>& GetPPtrCurves() const { return m_PPtrCurves; }
    bool GetUseHighQualityCurve() const { return m_UseHighQualityCurve; }
    void SetUseHighQualityCurve(bool on) { m_UseHighQualityCurve = on; }
    // The muscle clip when it holds sampled data (size not 0), else null.
    const gaitora::ClipMuscleConstant* GetValidMuscleClip() const { return m_MuscleClipSize != 0 ? m_MuscleClip : nullptr; }
    const gaitora::ClipMuscleConstant* GetMuscleClip() const { return m_MuscleClip; }
    uint32_t GetMuscleClipSize() const { return m_MuscleClipSize; }
    const AnimationClipBindingConstant& GetClipBindingConstant() const { return m_ClipBindingConstant; }
    void EnsureMuscleClip();
    // The muscle clip's streamed segments that every player of the clip reads,
    // made with the muscle clip (null without a streamed part or when they
    // would be large).
    const gaitora::StreamedClipSegments* GetStreamedSegments() const { return m_StreamedSegments; }
    // Rebuilds the runtime form through the animation module's builder; a legacy
    // clip, or one built while the module is not running, gets none.
    void BuildMuscleClip();
    void ClearMuscleClip();
    // The shared streamed segments of the muscle clip just made.
    void MakeStreamedSegments();
    // Drops the runtime form and the time range after the curves changed.
    void NotifyCurvesChanged();
    // The clip's users (controllers, Motion's list) get "OnDidModifyMotion"
    // when its curves change and "OnDidDeleteMotion" (with the clip) before it goes.
    void ClearCurves();
    // (start, stop): the muscle clip's unless legacy, widened by every curve's
    // keys (object-reference curves by one more frame) and the events; (0, 1) for none.
    void GetTimeRange(float& start, float& stop) const;
    bool IsLooping() const;
    // A muscle clip's human entries (14 and above) are set.
    bool IsHumanMotion() const;
    // The muscle clip's average speeds (zero without one), and the speed a viewer
    // sees: |average speed| x (1 + (angular speed / 2)^2).
    Vector3f GetAverageSpeed() const;
    float GetAverageAngularSpeed() const;
    float GetApparentSpeed() const;
    // The clips this motion plays: itself.
    void GetAnimationClips(dynamic_array<int32_t>& instanceIDs) const { instanceIDs.push_back(GetInstanceID()); }

    // The builder the animation module installs while it runs.
    typedef gaitora::ClipMuscleConstant* (*MuscleClipBuilder)(AnimationClip& clip, AnimationClipBindingConstant& bindings,
        RuntimeBaseAllocator& allocator, uint32_t& blobSize);
    static void SetMuscleClipBuilder(MuscleClipBuilder builder);

private:
    void SortEvents();
    template<class TransferFunction>
    void TransferRuntimeForm(TransferFunction& transfer);

    uint8_t m_Legacy = 0;
    dynamic_array<ClipQuaternionCurve> m_RotationCurves;
    dynamic_array<ClipVector3Curve> m_EulerCurves;
    dynamic_array<ClipVector3Curve> m_PositionCurves;
    dynamic_array<ClipVector3Curve> m_ScaleCurves;
    dynamic_array<ClipFloatCurve> m_FloatCurves;
    float m_SampleRate = 60.0f;
    int32_t m_WrapMode = 0;
    dynamic_array<AnimationEvent> m_Events;
    bool m_Compressed = false;
    bool m_UseHighQualityCurve = true;
    dynamic_array<PPtrCurve> m_PPtrCurves;
    gaitora::memory::ChainedAllocator m_ClipAllocator;
    gaitora::ClipMuscleConstant* m_MuscleClip = nullptr;
    uint32_t m_MuscleClipSize = 0;
    // In the clip's allocator with the muscle clip.
    gaitora::StreamedClipSegments* m_StreamedSegments = nullptr;
    AnimationClipBindingConstant m_ClipBindingConstant;
    mutable float m_TimeRangeStart;
    mutable float m_TimeRangeStop;
    AABB m_Bounds;
    uint8_t m_HasGenericRootTransform = 0;
    uint8_t m_HasMotionFloatCurves = 0;
    AnimationClipSettings m_AnimationClipSettings;
    // Settings given by SetAnimationClipSettings; without them the runtime form keeps the curves' range.
    bool m_HasClipSettings = false;
    StateList m_StateList;
};

template<class TransferFunction>
void AnimationClip::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    if constexpr (requires { transfer.DeclareVersion(6); })
        transfer.DeclareVersion(6);
    if constexpr (TransferFunction::IsRemapPPtrTransfer())
    {
        transfer.Transfer(m_PPtrCurves, "m_PPtrCurves");
        TransferRuntimeForm(transfer);
        transfer.Transfer(m_Events, "m_Events");
    }
    else
    {
        transfer.Transfer(m_Legacy, "m_Legacy");
        transfer.Transfer(m_Compressed, "m_Compressed");
        transfer.Transfer(m_UseHighQualityCurve, "m_UseHighQualityCurve");
        transfer.Align();
        // A clip holds its rotations as curves; storage has them plain or packed.
        dynamic_array<StoredCompressedCurve> compressed(kMemTempAlloc);
        if (!m_Compressed)
        {
            transfer.Transfer(m_RotationCurves, "m_RotationCurves");
            transfer.Transfer(compressed, "m_CompressedRotationCurves");
        }
        else
        {
            dynamic_array<ClipQuaternionCurve> none(kMemTempAlloc);
            transfer.Transfer(none, "m_RotationCurves");
            if constexpr (TransferFunction::IsWriting())
                CompressRotationCurves(compressed);
            transfer.Transfer(compressed, "m_CompressedRotationCurves");
            if constexpr (TransferFunction::IsReading())
            {
                bool found = true;
                if constexpr (requires { transfer.DidReadLastProperty(); })
                    found = transfer.DidReadLastProperty();
                if (found)
                    DecompressRotationCurves(compressed);
            }
        }
        transfer.Transfer(m_EulerCurves, "m_EulerCurves");
        transfer.Transfer(m_PositionCurves, "m_PositionCurves");
        transfer.Transfer(m_ScaleCurves, "m_ScaleCurves");
        transfer.Transfer(m_FloatCurves, "m_FloatCurves");
        transfer.Transfer(m_PPtrCurves, "m_PPtrCurves");
        transfer.Transfer(m_SampleRate, "m_SampleRate");
        transfer.Transfer(m_WrapMode, "m_WrapMode");
        transfer.Transfer(m_Bounds, "m_Bounds");
        if constexpr (requires { transfer.StoredVersionAtMost(5); })
        {
            if (transfer.StoredVersionAtMost(4) && !IsHumanMotion())
                RenameMotionCurvesToRoot(m_FloatCurves);
            if (transfer.StoredVersionAtMost(5))
            {
                int32_t animationType = 1;
                transfer.Transfer(animationType, "m_AnimationType");
                m_Legacy = animationType == 1 ? 1 : 0;
            }
        }
        TransferRuntimeForm(transfer);
        transfer.Transfer(m_HasGenericRootTransform, "m_HasGenericRootTransform");
        transfer.Transfer(m_HasMotionFloatCurves, "m_HasMotionFloatCurves");
        transfer.Align();
        transfer.Transfer(m_Events, "m_Events");
        if constexpr (TransferFunction::IsReading())
        {
            SortEvents();
            m_TimeRangeStart = std::numeric_limits<float>::infinity();
            m_TimeRangeStop = -std::numeric_limits<float>::infinity();
        }
    }
}

// The muscle clip (with its size) and the binding constant.
template<class TransferFunction>
void AnimationClip::TransferRuntimeForm(TransferFunction& transfer)
{
    ClipBindingConstantRef bindings{m_ClipBindingConstant};
    if constexpr (TransferFunction::IsRemapPPtrTransfer())
    {
        transfer.Transfer(bindings, "m_ClipBindingConstant");
        return;
    }
    if constexpr (requires { transfer.GetTree(); })
    {
        // Described from a default constant, never from the clip's own.
        gaitora::memory::ChainedAllocator scratch(4096, kMemTempAlloc);
        gaitora::ClipMuscleConstant constant;
        clipstore::Context context{scratch};
        clipstore::MuscleRef muscle{constant, context};
        transfer.Transfer(m_MuscleClipSize, "m_MuscleClipSize");
        transfer.Transfer(muscle, "m_MuscleClip");
        transfer.Transfer(bindings, "m_ClipBindingConstant");
        return;
    }
    if constexpr (TransferFunction::IsWriting())
    {
        // Stored clips carry their runtime form: build it now when it is missing.
        if (m_MuscleClip == nullptr)
            BuildMuscleClip();
        if (m_MuscleClip == nullptr)
        {
            m_MuscleClip = gaitora::CreateClipMuscleConstant(m_ClipAllocator);
            m_MuscleClipSize = 0;
        }
        clipstore::Context context{m_ClipAllocator};
        clipstore::MuscleRef muscle{*m_MuscleClip, context};
        transfer.Transfer(m_MuscleClipSize, "m_MuscleClipSize");
        transfer.Transfer(muscle, "m_MuscleClip");
        transfer.Transfer(bindings, "m_ClipBindingConstant");
    }
    else if constexpr (TransferFunction::IsReading())
    {
        uint32_t size = 0;
        transfer.Transfer(size, "m_MuscleClipSize");
        ClearMuscleClip();
        // The stored size only sizes the first block ahead of the read (the
        // allocator grows past it): it is held to what the object's bytes left can
        // describe, a few times their count, so a damaged size costs nothing.
        if constexpr (requires { transfer.GetBytesLeft(); })
            m_ClipAllocator.Reserve(size_t(std::min<uint64_t>(size, 8 * transfer.GetBytesLeft() + 65536)));
        else
            m_ClipAllocator.Reserve(size);
        gaitora::ClipMuscleConstant* constant = gaitora::CreateClipMuscleConstant(m_ClipAllocator);
        clipstore::Context context{m_ClipAllocator};
        if (constant == nullptr)
            context.failed = true;
        else
        {
            clipstore::MuscleRef muscle{*constant, context};
            transfer.Transfer(muscle, "m_MuscleClip");
        }
        transfer.Transfer(bindings, "m_ClipBindingConstant");
        if (context.failed)
        {
            // What the records cannot hold is refused: the clip builds its runtime form from its curves instead.
            ErrorString("The clip's stored muscle clip is damaged; it is rebuilt from the curves");
            ClearMuscleClip();
        }
        else
        {
            m_MuscleClip = constant;
            m_MuscleClipSize = size;
            MakeStreamedSegments();
        }
    }
}

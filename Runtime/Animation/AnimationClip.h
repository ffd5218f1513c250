#pragma once
// AnimationClip: a named asset of keyframed curves and events. The legacy
// Animation component plays it by name; an animator controller's states play
// it through the Animator, which binds each curve to the object at the curve's
// transform path below the animator (the empty path is the animator's own
// object) and writes the sampled values there.
#include <cstdint>

#include "Runtime/Animation/AnimationEvent.h"
#include "Runtime/BaseClasses/NamedObject.h"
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
    AnimationCurveTpl<float> curve;

    static const char* GetTypeString() { return "FloatCurve"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(curve, "curve");
        transfer.Transfer(attribute, "attribute");
        transfer.Transfer(path, "path");
        transfer.Transfer(classID, "classID");
    }
};

class AnimationClip : public NamedObject
{
    DECLARE_OBJECT_CLASS(AnimationClip, NamedObject)
public:
    AnimationClip(MemLabelId label, ObjectCreationMode mode);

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

private:
    void SortEvents();

    uint8_t m_Legacy = 0;
    dynamic_array<ClipVector3Curve> m_EulerCurves;
    dynamic_array<ClipVector3Curve> m_PositionCurves;
    dynamic_array<ClipVector3Curve> m_ScaleCurves;
    dynamic_array<ClipFloatCurve> m_FloatCurves;
    float m_SampleRate = 60.0f;
    int32_t m_WrapMode = 0;
    dynamic_array<AnimationEvent> m_Events;
};

template<class TransferFunction>
void AnimationClip::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    if constexpr (requires { transfer.DeclareVersion(6); })
        transfer.DeclareVersion(6);
    if constexpr (TransferFunction::IsRemapPPtrTransfer())
        transfer.Transfer(m_Events, "m_Events");
    else
    {
        transfer.Transfer(m_Legacy, "m_Legacy");
        transfer.Align();
        transfer.Transfer(m_EulerCurves, "m_EulerCurves");
        transfer.Transfer(m_PositionCurves, "m_PositionCurves");
        transfer.Transfer(m_ScaleCurves, "m_ScaleCurves");
        transfer.Transfer(m_FloatCurves, "m_FloatCurves");
        transfer.Transfer(m_SampleRate, "m_SampleRate");
        transfer.Transfer(m_WrapMode, "m_WrapMode");
        transfer.Transfer(m_Events, "m_Events");
        if constexpr (TransferFunction::IsReading())
            SortEvents();
    }
}

#pragma once
// One playable clip of a legacy Animation component: its time, speed, weight,
// wrap mode, weight fade, layer and event cursor. The record starts with the
// handle of its script object (class AnimationState), whose native pointer is
// the record's address, so script code reaches the state it was made for.
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Core/Containers/String.h"
#include "Runtime/Scripting/ManagedObjectHandle.h"

class AnimationClip;
class Animation;
class Transform;
struct AnimationEvent;

enum LegacyWrapMode : int32_t
{
    kWrapDefault = 0,
    kWrapOnce = 1,
    kWrapLoop = 2,
    kWrapPingPong = 4,
    kWrapClampForever = 8,
};

// The time a clip range of wrap mode `mode` shows at unwrapped time t.
float WrapTime(float start, float stop, int32_t mode, float t);

class AnimationState
{
public:
    enum Flags : uint16_t
    {
        kFading = 0x1,
        kEnabled = 0x2,
        kStopWhenFaded = 0x4,
        kQueuedClone = 0x8,
        kOwnsCurves = 0x10,
        kEndFadeStarted = 0x20,
        kMarkedForDeletion = 0x40,
        kHasEvents = 0x80,
        kClone = 0x100,
        kCursorResync = 0x200,
        kCursorNoneAhead = 0x400,
        kCursorMask = 0x600,
    };
    enum DirtyFlags : int32_t
    {
        kRebindDirty = 0x1,
        kResortDirty = 0x2,
    };
    enum BlendMode : int32_t
    {
        kBlend = 0,
        kAdditive = 1,
    };
    typedef const void* Curve;  // the clip curve bound at one binding, by kind

    AnimationState();
    ~AnimationState();
    AnimationState(const AnimationState&) = delete;
    AnimationState& operator=(const AnimationState&) = delete;

    ManagedObjectHandle& GetScriptHandleRecord() { return m_ScriptHandle; }
    // The state whose handle record is at `record`; null for null.
    static AnimationState* FromScriptHandleRecord(void* record);

    void Init(const core::string& name, AnimationClip* clip, int32_t wrapMode, bool isClone, double globalTime);

    const core::string& GetName() const { return m_Name; }
    const core::string& GetParentName() const { return m_ParentName; }
    void SetParentName(const core::string& name) { m_ParentName = name; }
    AnimationClip* GetClip() const { return m_Clip; }
    int32_t GetLayer() const { return m_Layer; }
    void SetLayer(int32_t layer) { m_Layer = layer; }
    bool GetEnabled() const { return (m_Flags & kEnabled) != 0; }
    void SetEnabled(bool enable);
    double GetTime() const { return m_Time; }
    void SetTime(double t);
    float GetWrappedTime() const { return m_WrappedTime; }
    void SetWrappedTime(float t) { m_WrappedTime = t; }
    float GetSavedWrappedTime() const { return m_SavedWrappedTime; }
    void SwapWrappedTimeWithSaved() { std::swap(m_WrappedTime, m_SavedWrappedTime); }
    float GetWeight() const { return m_Weight; }
    void SetWeight(float weight) { m_Weight = weight; }
    float GetSavedWeight() const { return m_SavedWeight; }
    void SetSavedWeight(float weight) { m_SavedWeight = weight; }
    float GetSpeed() const { return m_Speed; }
    void SetSpeed(float speed);
    float GetEffectiveSpeed() const { return m_EffectiveSpeed; }
    void SetEffectiveSpeed(float speed) { m_EffectiveSpeed = speed; }
    int32_t GetWrapMode() const { return m_WrapMode; }
    void SetWrapMode(int32_t mode);
    int32_t GetBlendMode() const { return m_BlendMode; }
    void SetBlendMode(int32_t mode) { m_BlendMode = mode; }
    float GetFadeLength() const { return m_FadeLength; }
    void SetFadeLength(float length) { m_FadeLength = length; }
    float GetStopTime() const { return m_StopTime; }
    float GetRangeStart() const { return m_RangeStart; }
    float GetRangeStop() const { return m_RangeStop; }
    double GetLastGlobalTime() const { return m_LastGlobalTime; }
    void SetLastGlobalTime(double t) { m_LastGlobalTime = t; }
    int32_t GetEventIndex() const { return m_EventIndex; }

    uint16_t GetFlags() const { return m_Flags; }
    bool IsFading() const { return (m_Flags & kFading) != 0; }
    bool IsClone() const { return (m_Flags & kClone) != 0; }
    bool IsQueuedClone() const { return (m_Flags & kQueuedClone) != 0; }
    void SetQueuedClone(bool on) { SetFlag(kQueuedClone, on); }
    bool IsMarkedForDeletion() const { return (m_Flags & kMarkedForDeletion) != 0; }
    void MarkForDeletion() { m_Flags |= kMarkedForDeletion; }
    // A cross-fade to full weight that finishes at once.
    void ClearFade() { m_Flags &= uint16_t(~(kFading | kStopWhenFaded | kEndFadeStarted)); }

    int32_t TakeDirtyFlags()
    {
        const int32_t d = m_DirtyFlags;
        m_DirtyFlags = 0;
        return d;
    }
    void ClearDirtyFlags() { m_DirtyFlags = 0; }
    void RequestDirty(int32_t bits) { m_DirtyFlags |= bits; }

    void Stop();
    void SetFadeTarget(bool stopWhenFaded, float target, float length);
    // Advances by the global time since the last advance; true when the state
    // stopped itself. `eventTarget` receives the clip's events.
    enum UpdateResult
    {
        kKeptPlaying = 0,
        kStoppedItself = 1,
        // An event handler destroyed the component (and this state with it).
        kTargetDestroyed = 2,
    };
    UpdateResult UpdateAnimation(Animation* eventTarget, double globalTime);
    bool ShouldMixTransform(Transform& transform) const;
    void AddMixingTransform(Transform* transform, bool recursive);

    // The per-binding curve table the component's sampling reads.
    Curve* GetCurves() const { return m_Curves; }
    void SetCurves(Curve* curves, bool owned);
    void FreeCurves();

    // The clip changed (re-read its range and events) or is going away.
    void OnClipChanged();
    void ForgetClip();

private:
    void SetFlag(uint16_t bit, bool on) { m_Flags = on ? uint16_t(m_Flags | bit) : uint16_t(m_Flags & ~bit); }
    void ReadClipRange();
    void UpdateStopTime();
    bool UpdateFadeStep(bool snap, float dt);
    bool UpdateFading(float dt);
    enum FireResult { kFiredAll, kFiringEnded, kFiringTargetGone };
    FireResult FireEvents(Animation* target, bool forward, float limit);
    void PlaceCursor(bool forward);
    void SetCursor(int32_t index) { m_EventIndex = index; m_Flags &= uint16_t(~kCursorMask); }
    void ReleaseScriptHandle();

    // First member: script objects point at it.
    ManagedObjectHandle m_ScriptHandle;
    Curve* m_Curves;
    float m_Weight;
    float m_WrappedTime;
    double m_Time;
    double m_LastGlobalTime;
    int32_t m_Layer;
    float m_Speed;
    float m_EffectiveSpeed;
    float m_StopTime;
    float m_FadeLength;
    float m_FadeTarget;
    uint16_t m_Flags;
    int32_t m_EventIndex;
    int32_t m_DirtyFlags;
    int32_t m_WrapMode;
    int32_t m_BlendMode;
    float m_FadeSpeed;
    float m_SavedWrappedTime;
    float m_SavedWeight;
    float m_RangeStart;
    float m_RangeStop;
    AnimationClip* m_Clip;
    core::string m_Name;
    core::string m_ParentName;
    // {instance ID of the transform, recursive}, sorted
    std::vector<std::pair<int32_t, bool>> m_MixingTransforms;
};

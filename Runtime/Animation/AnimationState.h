#pragma once
// One playable clip of a legacy Animation component. The record starts with the
// handle of its script object (class AnimationState), whose native pointer is
// the record's address, so script code reaches the state it was made for.
#include <cstddef>
#include <cstdint>

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Core/Containers/String.h"
#include "Runtime/Scripting/ManagedObjectHandle.h"

class AnimationClip;

class AnimationState
{
public:
    AnimationState(const char* name, AnimationClip* clip, int32_t layer);
    ~AnimationState();
    AnimationState(const AnimationState&) = delete;
    AnimationState& operator=(const AnimationState&) = delete;

    ManagedObjectHandle& GetScriptHandleRecord() { return m_ScriptHandle; }
    // The state whose handle record is at `record`; null for null.
    static AnimationState* FromScriptHandleRecord(void* record);

    const core::string& GetName() const { return m_Name; }
    AnimationClip* GetClip() const;
    int32_t GetLayer() const { return m_Layer; }
    bool GetEnabled() const { return m_Enabled; }
    float GetTime() const { return m_Time; }
    float GetWeight() const { return m_Weight; }
    void SetTime(float time) { m_Time = time; }

    // Starts from the beginning unless already playing; full weight.
    void Play();
    void Stop();
    // Its clip is being destroyed: the state plays nothing from now on.
    void ForgetClip() { m_Clip = PPtr<AnimationClip>(); }

private:
    // First member: script objects point at it.
    ManagedObjectHandle m_ScriptHandle;
    core::string m_Name;
    PPtr<AnimationClip> m_Clip;
    int32_t m_Layer;
    bool m_Enabled;
    float m_Time;
    float m_Weight;
};

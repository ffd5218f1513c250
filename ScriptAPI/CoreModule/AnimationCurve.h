#pragma once
// SedgeEngine.AnimationCurve and SedgeEngine.Gradient: script handles on engine
// curves and gradients (the data lives in the engine), and SedgeEngine.Keyframe.
#include "Platform/ScriptRuntime/ScriptRuntime.h"

namespace SedgeEngine
{
struct Keyframe
{
    float m_Time;
    float m_Value;
    float m_InTangent;
    float m_OutTangent;
    int32_t m_WeightedMode;
    float m_InWeight;
    float m_OutWeight;

    static constexpr bool kPointerFree = true;

    static Keyframe Create(float time, float value) { return Keyframe{time, value, 0, 0, 0, 0, 0}; }
    static Keyframe Create(float time, float value, float inTangent, float outTangent)
    {
        return Keyframe{time, value, inTangent, outTangent, 0, 0, 0};
    }
    float get_time() const { return m_Time; }
    float get_value() const { return m_Value; }
};

struct AnimationCurve : System::Object
{
    void* nativePtr;

    AnimationCurve() : AnimationCurve(nullptr) {}
    explicit AnimationCurve(sr::Array<Keyframe>* keys);
    void Finalize() override;

    static void* Internal_Create(sr::Array<Keyframe>* keys);
    static void Internal_Destroy(void* ptr);
    bool Internal_Equals(void* other);
    float Evaluate(float time);
    sr::Array<Keyframe>* get_keys() { return GetKeys(); }
    sr::Array<Keyframe>* GetKeys();
    Keyframe get_Item(int32_t index) { return GetKey(index); }
    Keyframe GetKey(int32_t index);
    int32_t get_length();

    bool Equals(System::Object* o) override;
    bool Equals(AnimationCurve* other);
    int32_t GetHashCode() override;
};

struct Gradient : System::Object
{
    void* nativePtr;

    Gradient();
    void Finalize() override;

    static void* Init();
    void Cleanup();
    bool Internal_Equals(void* other);
    bool Equals(System::Object* o) override;
    bool Equals(Gradient* other);
    int32_t GetHashCode() override;
};

// The hash of a native pointer value (its two halves combined).
int32_t PointerHash(const void* pointer);

void RegisterAnimationCurve(sr::Image* image);
}

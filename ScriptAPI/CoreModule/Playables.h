/*
 * Declares small value types that pair a native pointer with a version, and typed wrappers that
 * each hold one such handle. Copying any of them copies the reference, not the node behind it.
 * Equality passes down from the wrappers to the handle's CompareVersion. Assets and behaviours are
 * the reference types: an asset receives a graph and returns a Playable, while a behaviour
 * receives a Playable and a FrameData in its callbacks.
 */
#pragma once
// SedgeEngine.Playables: the value handles of playable-graph nodes and outputs,
// playable assets the engine asks for playables and durations, and the
// behaviour base whose callbacks the engine calls as a playable runs.
#include "ScriptAPI/CoreModule/Bindings.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/MonoBehaviour.h"

namespace SedgeEngine::Playables
{
// Owns nothing: there is no destructor, and dropping a handle leaves the native node as it was.
struct PlayableHandle
{
    void* m_Handle;
    // Tells apart handles that share an address: a pointer of 0x1000 with version 1 is not equal
    // to the same pointer with version 2.
    uint32_t m_Version;

    // True even with m_Handle present, since that is a native address and not a script object. A
    // script reference added to this struct would make it false.
    static constexpr bool kPointerFree = true;
    static PlayableHandle m_Null;

    static void StaticConstructor();
    static PlayableHandle get_Null();
    static bool op_Equality(PlayableHandle x, PlayableHandle y) { return CompareVersion(x, y); }
    static bool op_Inequality(PlayableHandle x, PlayableHandle y) { return !CompareVersion(x, y); }
    static bool CompareVersion(PlayableHandle lhs, PlayableHandle rhs)
    {
        return lhs.m_Handle == rhs.m_Handle && lhs.m_Version == rhs.m_Version;
    }
    bool Equals(PlayableHandle other) const { return CompareVersion(*this, other); }
    bool EqualsObject(System::Object* other) const;
    int32_t GetHashCode() const;
    bool IsValid();
    System::Type* GetPlayableType();
};

// Kept as a type of its own, despite having the same fields as PlayableHandle, so that the
// compiler rejects an output where a node is expected.
struct PlayableOutputHandle
{
    void* m_Handle;
    uint32_t m_Version;

    static constexpr bool kPointerFree = true;
    static PlayableOutputHandle m_Null;

    static void StaticConstructor();
    static PlayableOutputHandle get_Null();
    static bool op_Equality(PlayableOutputHandle x, PlayableOutputHandle y) { return CompareVersion(x, y); }
    static bool CompareVersion(PlayableOutputHandle lhs, PlayableOutputHandle rhs)
    {
        return lhs.m_Handle == rhs.m_Handle && lhs.m_Version == rhs.m_Version;
    }
    bool Equals(PlayableOutputHandle other) const { return CompareVersion(*this, other); }
    bool EqualsObject(System::Object* other) const;
    int32_t GetHashCode() const;
};

// The graph the engine passes to an asset: its handle and version.
struct PlayableGraph
{
    void* m_Handle;
    uint32_t m_Version;

    static constexpr bool kPointerFree = true;
};

// Has the same size as its handle, which matters because Internal_CreatePlayable hands it to the
// engine as raw bytes.
struct Playable
{
    PlayableHandle m_Handle;

    static constexpr bool kPointerFree = true;
    static Playable m_NullPlayable;

    static void StaticConstructor();
    static Playable get_Null();
    PlayableHandle GetHandle() const { return m_Handle; }
    bool Equals(Playable other) const { return PlayableHandle::CompareVersion(m_Handle, other.m_Handle); }
};

struct PlayableOutput
{
    PlayableOutputHandle m_Handle;

    static constexpr bool kPointerFree = true;
    static PlayableOutput m_NullPlayableOutput;

    static void StaticConstructor();
    static PlayableOutput get_Null();
    PlayableOutputHandle GetHandle() const { return m_Handle; }
    bool Equals(PlayableOutput other) const { return PlayableOutputHandle::CompareVersion(m_Handle, other.m_Handle); }
};

// Carries an output handle without a null value or an Equals of its own; compare two of them
// through GetHandle.
struct ScriptPlayableOutput
{
    PlayableOutputHandle m_Handle;

    static constexpr bool kPointerFree = true;
    PlayableOutputHandle GetHandle() const { return m_Handle; }
};

// What the engine reports to behaviours about the frame being evaluated.
// The director fills this record for the behaviour callbacks: its layout is fixed.
struct FrameData
{
    // With 64-bit pointers the fields start at 0, 8, 16, 20, 24, 32, 36, 40, 44 and 48, and the
    // record takes 64 bytes. Reordering or resizing a field would make the callbacks read wrong
    // values.
    uint64_t m_FrameID;
    double m_DeltaTime;
    float m_Weight;
    float m_EffectiveWeight;
    double m_EffectiveParentDelay;
    float m_EffectiveParentSpeed;
    float m_EffectiveSpeed;
    int32_t m_Flags;
    // Keeps m_Output at offset 48 even where pointers are 4 bytes wide and the compiler would
    // otherwise place it at 44.
    int32_t m_Padding;
    PlayableOutputHandle m_Output;

    static constexpr bool kPointerFree = true;
    uint64_t get_frameId() const { return m_FrameID; }
    // The stored double is narrowed to float, so a value such as 0.1 loses its later digits.
    float get_deltaTime() const { return static_cast<float>(m_DeltaTime); }
    float get_weight() const { return m_Weight; }
};

struct IPlayableBehaviour
{
    virtual void OnGraphStart(Playable playable) = 0;
    virtual void OnGraphStop(Playable playable) = 0;
    virtual void OnPlayableCreate(Playable playable) = 0;
    virtual void OnPlayableDestroy(Playable playable) = 0;
    virtual void OnBehaviourPlay(Playable playable, FrameData info) = 0;
    virtual void OnBehaviourPause(Playable playable, FrameData info) = 0;
    virtual void PrepareFrame(Playable playable, FrameData info) = 0;
    // Of the eight callbacks, only this one receives playerData, an untyped object that the
    // implementation must cast itself.
    virtual void ProcessFrame(Playable playable, FrameData info, System::Object* playerData) = 0;
};

struct INotification
{
    virtual ~INotification() = default;
};

struct INotificationReceiver
{
    // The notification arrives as a plain object rather than as an INotification, so a receiver
    // has to test its type before using it.
    virtual void OnNotify(Playable origin, System::Object* notification, System::Object* context) = 0;
};

struct PlayableBinding
{
    // Creates a playable output for a binding: (graph, name) -> output.
    struct CreateOutputMethod : sr::TypedDelegate<CreateOutputMethod, PlayableOutput, PlayableGraph, System::String*>
    {
    };

    // These four are script references, which is why this struct has no kPointerFree constant
    // while the handle types do.
    System::String* m_StreamName;
    SedgeEngine::Object* m_SourceObject;
    System::Type* m_SourceBindingType;
    CreateOutputMethod* m_CreateOutputMethod;

    static inline sr::Array<PlayableBinding>* None;
    static inline double DefaultDuration;

    static void StaticConstructor();
};

struct PlayableAsset : ScriptableObject
{
    // Both base constructors are passed on: this one leaves binding to the engine, while the
    // tagged one creates the native object for a direct call from script code.
    PlayableAsset() {}
    explicit PlayableAsset(ScriptConstruct c) : ScriptableObject(c) {}

    virtual Playable CreatePlayable(PlayableGraph graph, GameObject* owner);
    virtual double get_duration();
    // Defaults to an empty array; an asset with outputs overrides it to return one binding for
    // each.
    virtual sr::Array<PlayableBinding>* get_outputs();

    // Engine-called.
    static void Internal_CreatePlayable(PlayableAsset* asset, PlayableGraph graph, GameObject* go, void* ptr);
    static void Internal_GetPlayableAssetDuration(PlayableAsset* asset, void* ptrToDouble);
};

// Every callback has an empty body, so a derived behaviour overrides only those it needs and the
// engine can still call them all.
struct PlayableBehaviour : System::Object, IPlayableBehaviour
{
    void OnGraphStart(Playable) override {}
    void OnGraphStop(Playable) override {}
    void OnPlayableCreate(Playable) override {}
    void OnPlayableDestroy(Playable) override {}
    void OnBehaviourPlay(Playable, FrameData) override {}
    void OnBehaviourPause(Playable, FrameData) override {}
    void PrepareFrame(Playable, FrameData) override {}
    void ProcessFrame(Playable, FrameData, System::Object*) override {}
    // A shallow copy: the fields as they are, of the object's own class.
    System::Object* Clone();
};
}

namespace SedgeEngine::Experimental::Playables
{
// Playables of the rendering features; the graph nodes the engine makes.
struct CameraPlayable
{
    SedgeEngine::Playables::PlayableHandle m_Handle;
    static constexpr bool kPointerFree = true;
};
struct MaterialEffectPlayable
{
    SedgeEngine::Playables::PlayableHandle m_Handle;
    static constexpr bool kPointerFree = true;
};
struct TextureMixerPlayable
{
    SedgeEngine::Playables::PlayableHandle m_Handle;
    static constexpr bool kPointerFree = true;
};
struct TexturePlayableOutput
{
    // Holds an output handle, unlike the three structs above, which hold node handles.
    SedgeEngine::Playables::PlayableOutputHandle m_Handle;
    static constexpr bool kPointerFree = true;
};
}

namespace SedgeEngine
{
void RegisterPlayables(sr::Image* image);
}

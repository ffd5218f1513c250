/*
 * Supplies the null values, comparisons and hashes of the playable handles, the default behaviour
 * of playable assets, and the registration that exposes these types to scripts. Shared null values
 * and binding defaults are set by static constructors, so the getters run the class constructor
 * before reading them. The engine enters through the two Internal_ functions, which call an
 * asset's virtual methods and write the result as raw bytes into memory the caller provides.
 * RegisterPlayables ties the C++ members to their script names.
 */
#include "ScriptAPI/CoreModule/Playables.h"

#include <cstring>
#include <limits>

namespace SedgeEngine::Playables
{
// Value initialisation leaves a null pointer and version 0 in these four, the same contents the
// static constructors assign later.
PlayableHandle PlayableHandle::m_Null{};
PlayableOutputHandle PlayableOutputHandle::m_Null{};
Playable Playable::m_NullPlayable{};
PlayableOutput PlayableOutput::m_NullPlayableOutput{};

namespace
{
// The handle goes over by address, matching the & in the signature, so the engine works on the
// caller's own struct and not on a boxed copy.
sr::InternalCall<bool (*)(PlayableHandle*)> s_IsValid(
    "SedgeEngine.Playables.PlayableHandle::IsValid_Injected(SedgeEngine.Playables.PlayableHandle&)");
sr::InternalCall<System::Type* (*)(PlayableHandle*)> s_GetPlayableType(
    "SedgeEngine.Playables.PlayableHandle::GetPlayableType_Injected(SedgeEngine.Playables.PlayableHandle&)");

// Built from the same two fields that CompareVersion tests, so equal handles hash alike. A handle
// of 0x0000000200000010 with version 5 gives 0x10 ^ 0x2 = 0x12, then 0x12 ^ 5 = 0x17, which is 23.
int32_t HandleHash(void* handle, uint32_t version)
{
    // The class library's hashes: a pointer folds its two halves, an unsigned integer is itself.
    const uint64_t bits = reinterpret_cast<uintptr_t>(handle);
    // The unsigned casts keep just the low 32 bits of each half before they are combined; with
    // 32-bit pointers the upper half is zero and changes nothing.
    return static_cast<int32_t>(static_cast<uint32_t>(bits) ^ static_cast<uint32_t>(bits >> 32)) ^ static_cast<int32_t>(version);
}
}

void PlayableHandle::StaticConstructor() { m_Null = PlayableHandle{}; }

PlayableHandle PlayableHandle::get_Null()
{
    // Script code can see m_Null as a static field, so its class constructor has to have run
    // before the value is handed out.
    sr::RunClassConstructor(sr::ClassOf<PlayableHandle>());
    return m_Null;
}

bool PlayableHandle::EqualsObject(System::Object* other) const
{
    // The class must match exactly before the boxed value is read as a PlayableHandle. A boxed
    // PlayableOutputHandle with the same pointer and version is therefore unequal, even though its
    // layout is the same.
    if (other == nullptr || other->GetClass() != sr::ClassOf<PlayableHandle>())
        return false;
    return CompareVersion(*this, *static_cast<const PlayableHandle*>(sr::UnboxAddress(other)));
}

int32_t PlayableHandle::GetHashCode() const { return HandleHash(m_Handle, m_Version); }

// Validity is the engine's answer and is asked for on each call; a handle that differs from the
// null handle is not thereby valid.
bool PlayableHandle::IsValid() { return s_IsValid()(this); }
System::Type* PlayableHandle::GetPlayableType() { return s_GetPlayableType()(this); }

void PlayableOutputHandle::StaticConstructor() { m_Null = PlayableOutputHandle{}; }

PlayableOutputHandle PlayableOutputHandle::get_Null()
{
    sr::RunClassConstructor(sr::ClassOf<PlayableOutputHandle>());
    return m_Null;
}

bool PlayableOutputHandle::EqualsObject(System::Object* other) const
{
    // Same rule as for PlayableHandle: null or any other boxed type is unequal, and the unboxing
    // below relies on this test having passed.
    if (other == nullptr || other->GetClass() != sr::ClassOf<PlayableOutputHandle>())
        return false;
    return CompareVersion(*this, *static_cast<const PlayableOutputHandle*>(sr::UnboxAddress(other)));
}

int32_t PlayableOutputHandle::GetHashCode() const { return HandleHash(m_Handle, m_Version); }

// Reading the null handle through its getter runs the PlayableHandle class constructor first, so
// the order holds whichever class is touched first.
void Playable::StaticConstructor() { m_NullPlayable = Playable{PlayableHandle::get_Null()}; }

Playable Playable::get_Null()
{
    sr::RunClassConstructor(sr::ClassOf<Playable>());
    return m_NullPlayable;
}

// Depends on PlayableOutputHandle in the same way, through its getter.
void PlayableOutput::StaticConstructor() { m_NullPlayableOutput = PlayableOutput{PlayableOutputHandle::get_Null()}; }

PlayableOutput PlayableOutput::get_Null()
{
    sr::RunClassConstructor(sr::ClassOf<PlayableOutput>());
    return m_NullPlayableOutput;
}

// Until this has run, None is a null pointer and DefaultDuration is 0, so code that reads either
// must run the class constructor first, as the two PlayableAsset getters below do.
void PlayableBinding::StaticConstructor()
{
    // One zero-length array is shared by every asset that keeps the default outputs; having no
    // elements, it cannot be altered through one of them.
    None = sr::Array<PlayableBinding>::New(0);
    // Infinity stands for an asset that sets no length of its own. Arithmetic on it stays
    // infinite, so a caller that needs a finite time has to test for it.
    DefaultDuration = std::numeric_limits<double>::infinity();
}

Playable PlayableAsset::CreatePlayable(PlayableGraph, GameObject*)
{
    // An asset that makes no playable of its own.
    return Playable::get_Null();
}

// Derived assets override this to give a finite length; the engine receives the value through
// Internal_GetPlayableAssetDuration.
double PlayableAsset::get_duration()
{
    sr::RunClassConstructor(sr::ClassOf<PlayableBinding>());
    return PlayableBinding::DefaultDuration;
}

// The default is an empty array rather than null, so callers can loop over the result without a
// null test.
sr::Array<PlayableBinding>* PlayableAsset::get_outputs()
{
    sr::RunClassConstructor(sr::ClassOf<PlayableBinding>());
    return PlayableBinding::None;
}

// The virtual call reaches the derived asset's CreatePlayable. The caller must supply at least
// sizeof(Playable) writable bytes at ptr, which is 16 with 64-bit pointers: 8 for the handle, 4
// for the version and 4 of padding.
void PlayableAsset::Internal_CreatePlayable(PlayableAsset* asset, PlayableGraph graph, GameObject* go, void* ptr)
{
    // A destroyed asset gives the null playable rather than an exception.
    const Playable result = Object::op_Implicit(asset) ? asset->CreatePlayable(graph, go) : Playable::get_Null();
    // Copying bytes places no alignment demand on ptr. Playable must stay trivially copyable for
    // this to remain valid.
    std::memcpy(ptr, &result, sizeof(result));
}

void PlayableAsset::Internal_GetPlayableAssetDuration(PlayableAsset* asset, void* ptrToDouble)
{
    // Unlike Internal_CreatePlayable, this tests the plain pointer only. A wrapper whose native
    // object is gone still has its get_duration called, which works because the wrapper itself
    // exists.
    if (asset == nullptr)
        sr::RaiseNullReference();
    const double duration = asset->get_duration();
    // Writes the 8 bytes of a double, so the infinite default duration reaches the caller
    // unchanged.
    std::memcpy(ptrToDouble, &duration, sizeof(duration));
}

System::Object* PlayableBehaviour::Clone()
{
    // Taking the class from the object itself gives the size of the most derived type. If a
    // derived behaviour has an instanceSize of 48, all 48 bytes are copied, however small
    // PlayableBehaviour is.
    sr::Class* klass = GetClass();
    void* memory = sr::detail::AllocateObjectMemory(klass, klass->instanceSize);
    // The copy includes the object header and the virtual table pointers, so the new object
    // behaves as the same type without any constructor running. References are copied as pointers:
    // both objects then share whatever they refer to.
    std::memcpy(memory, static_cast<const void*>(this), klass->instanceSize);
    auto* copy = static_cast<System::Object*>(memory);
    // Registration follows the copy, so the object already has its complete contents when the
    // runtime is told of it.
    sr::detail::RegisterNewObject(copy);
    return copy;
}
}

namespace SedgeEngine
{
// Names given here are what script code and the engine look members up by, so renaming a C++
// member is harmless but changing its string is not. Static fields are passed by address, which
// lets scripts and C++ share one variable.
void RegisterPlayables(sr::Image* image)
{
    using namespace Playables;
    const char* ns = "SedgeEngine.Playables";
    // Interface methods carry all three flags because they have no body; the implementing class
    // supplies it.
    constexpr uint32_t kAbstract = sr::kMethodPublic | sr::kMethodVirtual | sr::kMethodAbstract;
    // The two Equals overloads share a script name and differ by parameter: one takes another
    // handle by value, the other any boxed object.
    sr::DefineValueType<PlayableHandle>(image, ns, "PlayableHandle")
        .Field("m_Handle", &PlayableHandle::m_Handle, sr::kFieldPrivate)
        .Field("m_Version", &PlayableHandle::m_Version, sr::kFieldPrivate)
        .StaticField("m_Null", &PlayableHandle::m_Null, sr::kFieldPrivate)
        .Method<&PlayableHandle::get_Null>("get_Null")
        .Method<&PlayableHandle::op_Equality>("op_Equality", {"x", "y"})
        .Method<&PlayableHandle::op_Inequality>("op_Inequality", {"x", "y"})
        .Method<&PlayableHandle::CompareVersion>("CompareVersion", {"lhs", "rhs"}, sr::kMethodPrivate)
        .Method<&PlayableHandle::Equals>("Equals", {"other"})
        .Method<&PlayableHandle::EqualsObject>("Equals", {"p"})
        .Method<&PlayableHandle::GetHashCode>("GetHashCode")
        .Method<&PlayableHandle::IsValid>("IsValid")
        .Method<&PlayableHandle::GetPlayableType>("GetPlayableType")
        .ClassConstructor<&PlayableHandle::StaticConstructor>();
    // CompareVersion stays a C++ helper here: it has no entry of its own, though op_Equality and
    // both Equals overloads rely on it.
    sr::DefineValueType<PlayableOutputHandle>(image, ns, "PlayableOutputHandle")
        .Field("m_Handle", &PlayableOutputHandle::m_Handle, sr::kFieldPrivate)
        .Field("m_Version", &PlayableOutputHandle::m_Version, sr::kFieldPrivate)
        .StaticField("m_Null", &PlayableOutputHandle::m_Null, sr::kFieldPrivate)
        .Method<&PlayableOutputHandle::get_Null>("get_Null")
        .Method<&PlayableOutputHandle::op_Equality>("op_Equality", {"lhs", "rhs"})
        .Method<&PlayableOutputHandle::Equals>("Equals", {"other"})
        .Method<&PlayableOutputHandle::EqualsObject>("Equals", {"p"})
        .Method<&PlayableOutputHandle::GetHashCode>("GetHashCode")
        .ClassConstructor<&PlayableOutputHandle::StaticConstructor>();
    // Scripts see the graph as plain data: its two fields are registered and no methods.
    sr::DefineValueType<PlayableGraph>(image, ns, "PlayableGraph")
        .Field("m_Handle", &PlayableGraph::m_Handle, sr::kFieldPrivate)
        .Field("m_Version", &PlayableGraph::m_Version, sr::kFieldPrivate);
    sr::DefineValueType<Playable>(image, ns, "Playable")
        .Field("m_Handle", &Playable::m_Handle, sr::kFieldPrivate)
        .StaticField("m_NullPlayable", &Playable::m_NullPlayable, sr::kFieldPrivate)
        .Method<&Playable::get_Null>("get_Null")
        .Method<&Playable::GetHandle>("GetHandle")
        .Method<&Playable::Equals>("Equals", {"other"})
        .ClassConstructor<&Playable::StaticConstructor>();
    sr::DefineValueType<PlayableOutput>(image, ns, "PlayableOutput")
        .Field("m_Handle", &PlayableOutput::m_Handle, sr::kFieldPrivate)
        .StaticField("m_NullPlayableOutput", &PlayableOutput::m_NullPlayableOutput, sr::kFieldPrivate)
        .Method<&PlayableOutput::get_Null>("get_Null")
        .Method<&PlayableOutput::GetHandle>("GetHandle")
        .Method<&PlayableOutput::Equals>("Equals", {"other"})
        .ClassConstructor<&PlayableOutput::StaticConstructor>();
    sr::DefineValueType<ScriptPlayableOutput>(image, ns, "ScriptPlayableOutput")
        .Field("m_Handle", &ScriptPlayableOutput::m_Handle, sr::kFieldPrivate)
        .Method<&ScriptPlayableOutput::GetHandle>("GetHandle");
    // m_Padding has no entry because it carries no data; it only holds its place in the C++
    // layout. Three values have getters, and the rest are registered as private fields.
    sr::DefineValueType<FrameData>(image, ns, "FrameData")
        .Field("m_FrameID", &FrameData::m_FrameID, sr::kFieldPrivate)
        .Field("m_DeltaTime", &FrameData::m_DeltaTime, sr::kFieldPrivate)
        .Field("m_Weight", &FrameData::m_Weight, sr::kFieldPrivate)
        .Field("m_EffectiveWeight", &FrameData::m_EffectiveWeight, sr::kFieldPrivate)
        .Field("m_EffectiveParentDelay", &FrameData::m_EffectiveParentDelay, sr::kFieldPrivate)
        .Field("m_EffectiveParentSpeed", &FrameData::m_EffectiveParentSpeed, sr::kFieldPrivate)
        .Field("m_EffectiveSpeed", &FrameData::m_EffectiveSpeed, sr::kFieldPrivate)
        .Field("m_Flags", &FrameData::m_Flags, sr::kFieldPrivate)
        .Field("m_Output", &FrameData::m_Output, sr::kFieldPrivate)
        .Method<&FrameData::get_frameId>("get_frameId")
        .Method<&FrameData::get_deltaTime>("get_deltaTime")
        .Method<&FrameData::get_weight>("get_weight");

    // Defined ahead of PlayableBehaviour, which names this interface in its own registration
    // below.
    sr::DefineInterface<IPlayableBehaviour>(image, ns, "IPlayableBehaviour")
        .Method<&IPlayableBehaviour::OnGraphStart>("OnGraphStart", {"playable"}, kAbstract)
        .Method<&IPlayableBehaviour::OnGraphStop>("OnGraphStop", {"playable"}, kAbstract)
        .Method<&IPlayableBehaviour::OnPlayableCreate>("OnPlayableCreate", {"playable"}, kAbstract)
        .Method<&IPlayableBehaviour::OnPlayableDestroy>("OnPlayableDestroy", {"playable"}, kAbstract)
        .Method<&IPlayableBehaviour::OnBehaviourPlay>("OnBehaviourPlay", {"playable", "info"}, kAbstract)
        .Method<&IPlayableBehaviour::OnBehaviourPause>("OnBehaviourPause", {"playable", "info"}, kAbstract)
        .Method<&IPlayableBehaviour::PrepareFrame>("PrepareFrame", {"playable", "info"}, kAbstract)
        .Method<&IPlayableBehaviour::ProcessFrame>("ProcessFrame", {"playable", "info", "playerData"}, kAbstract);
    // Has no methods, so it serves only to mark the objects passed to OnNotify.
    sr::DefineInterface<INotification>(image, ns, "INotification");
    sr::DefineInterface<INotificationReceiver>(image, ns, "INotificationReceiver")
        .Method<&INotificationReceiver::OnNotify>("OnNotify", {"origin", "notification", "context"}, kAbstract);

    // The class constructor registered here is what fills None and DefaultDuration when the
    // PlayableAsset getters ask for it.
    sr::DefineValueType<PlayableBinding>(image, ns, "PlayableBinding")
        .Field("m_StreamName", &PlayableBinding::m_StreamName, sr::kFieldPrivate)
        .Field("m_SourceObject", &PlayableBinding::m_SourceObject, sr::kFieldPrivate)
        .Field("m_SourceBindingType", &PlayableBinding::m_SourceBindingType, sr::kFieldPrivate)
        .Field("m_CreateOutputMethod", &PlayableBinding::m_CreateOutputMethod, sr::kFieldPrivate)
        .StaticField("None", &PlayableBinding::None)
        .StaticField("DefaultDuration", &PlayableBinding::DefaultDuration)
        .ClassConstructor<&PlayableBinding::StaticConstructor>();
    // NestedIn makes the delegate an inner type of PlayableBinding, as it is in C++.
    sr::DefineClass<PlayableBinding::CreateOutputMethod, System::MulticastDelegate>(image, ns, "CreateOutputMethod")
        .NestedIn<PlayableBinding>()
        .Method<&PlayableBinding::CreateOutputMethod::Invoke>("Invoke", {"graph", "name"});

    // Marked abstract for scripts although the C++ struct has no pure virtual methods; script
    // assets derive from it and override what they need. The two Internal_ entries are private
    // because they are for the engine to call.
    sr::DefineClass<PlayableAsset, ScriptableObject>(image, ns, "PlayableAsset")
        .Flags(sr::kClassAbstract)
        .VirtualMethod<&PlayableAsset::CreatePlayable>("CreatePlayable", {"graph", "owner"})
        .VirtualMethod<&PlayableAsset::get_duration>("get_duration")
        .VirtualMethod<&PlayableAsset::get_outputs>("get_outputs")
        .Method<&PlayableAsset::Internal_CreatePlayable>("Internal_CreatePlayable", {"asset", "graph", "go", "ptr"},
            sr::kMethodPrivate)
        .Method<&PlayableAsset::Internal_GetPlayableAssetDuration>("Internal_GetPlayableAssetDuration",
            {"asset", "ptrToDouble"}, sr::kMethodPrivate);
    // The callbacks are registered as virtual methods with the same names and parameters as in
    // IPlayableBehaviour, so a derived class can override just the ones it needs.
    sr::DefineClass<PlayableBehaviour, System::Object>(image, ns, "PlayableBehaviour")
        .Flags(sr::kClassAbstract)
        .Interface<IPlayableBehaviour>()
        .VirtualMethod<&PlayableBehaviour::OnGraphStart>("OnGraphStart", {"playable"})
        .VirtualMethod<&PlayableBehaviour::OnGraphStop>("OnGraphStop", {"playable"})
        .VirtualMethod<&PlayableBehaviour::OnPlayableCreate>("OnPlayableCreate", {"playable"})
        .VirtualMethod<&PlayableBehaviour::OnPlayableDestroy>("OnPlayableDestroy", {"playable"})
        .VirtualMethod<&PlayableBehaviour::OnBehaviourPlay>("OnBehaviourPlay", {"playable", "info"})
        .VirtualMethod<&PlayableBehaviour::OnBehaviourPause>("OnBehaviourPause", {"playable", "info"})
        .VirtualMethod<&PlayableBehaviour::PrepareFrame>("PrepareFrame", {"playable", "info"})
        .VirtualMethod<&PlayableBehaviour::ProcessFrame>("ProcessFrame", {"playable", "info", "playerData"})
        .VirtualMethod<&PlayableBehaviour::Clone>("Clone");

    // The remaining types go under a separate script namespace, and each exposes nothing but its
    // handle.
    const char* experimental = "SedgeEngine.Experimental.Playables";
    using namespace Experimental::Playables;
    sr::DefineValueType<CameraPlayable>(image, experimental, "CameraPlayable")
        .Field("m_Handle", &CameraPlayable::m_Handle, sr::kFieldPrivate);
    sr::DefineValueType<MaterialEffectPlayable>(image, experimental, "MaterialEffectPlayable")
        .Field("m_Handle", &MaterialEffectPlayable::m_Handle, sr::kFieldPrivate);
    sr::DefineValueType<TextureMixerPlayable>(image, experimental, "TextureMixerPlayable")
        .Field("m_Handle", &TextureMixerPlayable::m_Handle, sr::kFieldPrivate);
    sr::DefineValueType<TexturePlayableOutput>(image, experimental, "TexturePlayableOutput")
        .Field("m_Handle", &TexturePlayableOutput::m_Handle, sr::kFieldPrivate);
}
}

/*
 * Builds, for a fixed list of engine modules, the table of component classes and the components
 * they need, and registers it with each module's hooks. Constant lists hold the pairs as class
 * IDs. Fill turns a list into type-record pointers in static storage and points the module's
 * descriptor at them, while Empty covers modules with no pairs.
 * RegisterModuleComponentRequirements calls the getters and passes their descriptors to
 * RegisterModule, along with hooks that keep one initialised flag per module. The descriptors are
 * static, so their addresses stay good for the whole run.
 */
#include "Bindings/ModuleComponentRequirements.h"

#include <iterator>

#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/TypeManager.h"

namespace
{
// A class of the module that this build does not register: a type record of
// its own that never joins the type registry.
struct Unregistered
{
    int index;
};
// Shared by all the lists, whose numbering restarts at 0: Unregistered{0} in kAudio and in
// kPhysics both resolve to element 0. The highest index in use is 14, in kPhysics2D. Nothing
// checks the bound, so a list that goes past 15 needs a larger array.
TypeRecord s_Unregistered[16];

struct Requirement
{
    int32_t componentClassID; // -1: the unregistered class below
    // Index into s_Unregistered, read when componentClassID is negative; the Needs overload for a
    // class ID sets it to -1.
    int unregistered;
    int32_t requiredClassID;
};

// The type of the first argument picks the overload: a class ID gives {id, -1, required}, while
// Unregistered{3} gives {-1, 3, required}. Wrapping the index in a struct keeps it from being
// taken for a class ID.
constexpr Requirement Needs(int32_t component, int32_t required)
{
    return {component, -1, required};
}
constexpr Requirement Needs(Unregistered component, int32_t required)
{
    return {-1, component.index, required};
}

const Requirement kAudio[] = {
    Needs(kClassAudioListener, kClassTransform), Needs(kClassAudioSource, kClassTransform), Needs(Unregistered{0}, kClassTransform),
    Needs(Unregistered{1}, kClassAudioBehaviour), Needs(Unregistered{2}, kClassAudioBehaviour),
    Needs(Unregistered{3}, kClassAudioBehaviour), Needs(Unregistered{4}, kClassAudioBehaviour),
    Needs(Unregistered{5}, kClassAudioBehaviour), Needs(Unregistered{6}, kClassAudioBehaviour),
};
const Requirement kParticleSystem[] = {
    Needs(kClassParticleSystem, kClassTransform), Needs(kClassParticleSystemRenderer, kClassTransform),
    Needs(kClassParticleSystemRenderer, kClassTransform), Needs(Unregistered{0}, kClassTransform),
};
const Requirement kPhysics[] = {
    Needs(kClassRigidbody, kClassTransform), Needs(kClassCollider, kClassTransform), Needs(kClassCharacterController, kClassTransform),
    Needs(Unregistered{0}, kClassTransform), Needs(kClassCapsuleCollider, kClassTransform), Needs(kClassBoxCollider, kClassTransform),
    Needs(kClassSphereCollider, kClassTransform),
    Needs(Unregistered{1}, kClassRigidbody), Needs(kClassJoint, kClassRigidbody), Needs(Unregistered{2}, kClassRigidbody),
    Needs(kClassSpringJoint, kClassRigidbody), Needs(Unregistered{3}, kClassRigidbody), Needs(Unregistered{4}, kClassRigidbody),
    Needs(Unregistered{5}, kClassRigidbody),
};
// A pair has room for one required class, so a class with two needs takes two pairs: 7 pairs, then
// 12 classes with 2 each, then 1 more make 32.
const Requirement kPhysics2D[] = {
    Needs(kClassRigidbody2D, kClassTransform), Needs(kClassCollider2D, kClassTransform), Needs(kClassCircleCollider2D, kClassTransform),
    Needs(Unregistered{0}, kClassTransform), Needs(Unregistered{1}, kClassTransform), Needs(kClassBoxCollider2D, kClassTransform),
    Needs(kClassPolygonCollider2D, kClassTransform),
    // Twelve classes that need both; the first names them the other way round.
    Needs(Unregistered{2}, kClassRigidbody2D), Needs(Unregistered{2}, kClassTransform),
    Needs(Unregistered{3}, kClassTransform), Needs(Unregistered{3}, kClassRigidbody2D),
    Needs(Unregistered{4}, kClassTransform), Needs(Unregistered{4}, kClassRigidbody2D),
    Needs(Unregistered{5}, kClassTransform), Needs(Unregistered{5}, kClassRigidbody2D),
    Needs(Unregistered{6}, kClassTransform), Needs(Unregistered{6}, kClassRigidbody2D),
    Needs(Unregistered{7}, kClassTransform), Needs(Unregistered{7}, kClassRigidbody2D),
    Needs(Unregistered{8}, kClassTransform), Needs(Unregistered{8}, kClassRigidbody2D),
    Needs(Unregistered{9}, kClassTransform), Needs(Unregistered{9}, kClassRigidbody2D),
    Needs(Unregistered{10}, kClassTransform), Needs(Unregistered{10}, kClassRigidbody2D),
    Needs(Unregistered{11}, kClassTransform), Needs(Unregistered{11}, kClassRigidbody2D),
    Needs(Unregistered{12}, kClassTransform), Needs(Unregistered{12}, kClassRigidbody2D),
    Needs(Unregistered{13}, kClassTransform), Needs(Unregistered{13}, kClassRigidbody2D),
    Needs(Unregistered{14}, kClassRigidbody2D),
};
const Requirement kSpriteMask[] = {Needs(kClassSpriteMask, kClassTransform)};
const Requirement kTextRendering[] = {
    Needs(kClassGUIText, kClassTransform), Needs(kClassTextMesh, kClassTransform), Needs(kClassTextMesh, kClassMeshRenderer),
};
const Requirement kUI[] = {Needs(kClassCanvas, kClassRectTransform)};
const Requirement kVideo[] = {Needs(kClassVideoPlayer, kClassTransform)};

// One module's descriptor and the storage its pairs are resolved into.
template<size_t N>
struct ModuleRequirements
{
    ClassRequirementPair pairs[N];
    // Points into pairs of the same object, so an instance must stay where it is: a copy's
    // descriptor would still refer to the first object's array.
    ModuleDescriptor descriptor;
};

// A classID of 0 or more goes to the class table and unregistered is ignored; a negative one takes
// a local record, and unregistered must then lie between 0 and 15.
const TypeRecord* RecordOf(int32_t classID, int unregistered)
{
    return classID >= 0 ? GetClassTableRecord(classID) : &s_Unregistered[unregistered];
}

// N is deduced from both arguments, so a list given storage of another length does not compile.
// Class records are looked up when a getter runs, not during static initialisation, so the pairs
// reflect the class table at that moment. A second call rewrites the same storage and returns the
// same address.
template<size_t N>
ModuleDescriptor* Fill(ModuleRequirements<N>& module, const Requirement (&list)[N])
{
    for (size_t i = 0; i < N; ++i)
        module.pairs[i] = ClassRequirementPair{RecordOf(list[i].componentClassID, list[i].unregistered),
            GetClassTableRecord(list[i].requiredClassID)};
    module.descriptor = ModuleDescriptor{module.pairs, N};
    return &module.descriptor;
}

ModuleRequirements<std::size(kAudio)> s_Audio;
ModuleRequirements<std::size(kParticleSystem)> s_ParticleSystem;
ModuleRequirements<std::size(kPhysics)> s_Physics;
ModuleRequirements<std::size(kPhysics2D)> s_Physics2D;
ModuleRequirements<std::size(kSpriteMask)> s_SpriteMask;
ModuleRequirements<std::size(kTextRendering)> s_TextRendering;
ModuleRequirements<std::size(kUI)> s_UI;
ModuleRequirements<std::size(kVideo)> s_Video;

// The modules without requirements.
enum EmptyModule
{
    // These values index s_Empty and are also added to kFirstEmptyFlag, so they must run from 0
    // without gaps, with the count last.
    kImageConversion, kTLS, kSedgeWebRequest, kIMGUI, kTextCore, kVNET, kSedgeAnalytics, kCrashReporting,
    kPerformanceReporting, kSedgeConnect, kEmptyModuleCount
};
ModuleDescriptor s_Empty[kEmptyModuleCount];

// Every module's initialised flag, by the module's place in the registration list.
enum ModuleFlag
{
    // The modules with requirements take 0 to 7, which makes kFirstEmptyFlag 8; ten empty modules
    // bring the count, and so the size of s_Initialized, to 18.
    kAudioFlag, kParticleSystemFlag, kPhysicsFlag, kPhysics2DFlag, kSpriteMaskFlag, kTextRenderingFlag, kUIFlag,
    kVideoFlag, kFirstEmptyFlag, kModuleFlagCount = int(kFirstEmptyFlag) + int(kEmptyModuleCount)
};
unsigned char s_Initialized[kModuleFlagCount];

ModuleDescriptor* Empty(EmptyModule module)
{
    s_Empty[module] = ModuleDescriptor{nullptr, 0};
    return &s_Empty[module];
}

// A module's initialised flag, set by its initialise hook and cleared by its
// clean-up hook; the hooks of every module here are these two, per flag.
template<int Flag>
void SetInitialized()
{
    // Looks at bit 0 but stores the whole byte; the hooks write just 0 and 1, so a repeated
    // initialise leaves the flag at 1.
    if ((s_Initialized[Flag] & 1) == 0)
        s_Initialized[Flag] = 1;
}
template<int Flag>
void ClearInitialized()
{
    if (s_Initialized[Flag] == 1)
        s_Initialized[Flag] = 0;
}
void DoNothing() {}

// The hooks are plain function pointers with no argument to tell modules apart, so the flag number
// is a template argument: each Flag yields its own two functions, tied to one byte of
// s_Initialized.
template<int Flag>
void Register(ModuleCallbackTable& table, ModuleDescriptor* descriptor)
{
    RegisterModule(table, *descriptor, &DoNothing, &SetInitialized<Flag>, &ClearInitialized<Flag>);
}
}

ModuleDescriptor* GetAudioComponentRequirements() { return Fill(s_Audio, kAudio); }
ModuleDescriptor* GetParticleSystemComponentRequirements() { return Fill(s_ParticleSystem, kParticleSystem); }
ModuleDescriptor* GetPhysicsComponentRequirements() { return Fill(s_Physics, kPhysics); }
ModuleDescriptor* GetPhysics2DComponentRequirements() { return Fill(s_Physics2D, kPhysics2D); }
ModuleDescriptor* GetSpriteMaskComponentRequirements() { return Fill(s_SpriteMask, kSpriteMask); }
ModuleDescriptor* GetTextRenderingComponentRequirements() { return Fill(s_TextRendering, kTextRendering); }
ModuleDescriptor* GetUIComponentRequirements() { return Fill(s_UI, kUI); }
ModuleDescriptor* GetVideoComponentRequirements() { return Fill(s_Video, kVideo); }
ModuleDescriptor* GetImageConversionComponentRequirements() { return Empty(kImageConversion); }
ModuleDescriptor* GetTLSComponentRequirements() { return Empty(kTLS); }
ModuleDescriptor* GetSedgeWebRequestComponentRequirements() { return Empty(kSedgeWebRequest); }
ModuleDescriptor* GetIMGUIComponentRequirements() { return Empty(kIMGUI); }
ModuleDescriptor* GetTextCoreComponentRequirements() { return Empty(kTextCore); }
ModuleDescriptor* GetVNETComponentRequirements() { return Empty(kVNET); }
ModuleDescriptor* GetSedgeAnalyticsComponentRequirements() { return Empty(kSedgeAnalytics); }
ModuleDescriptor* GetCrashReportingComponentRequirements() { return Empty(kCrashReporting); }
ModuleDescriptor* GetPerformanceReportingComponentRequirements() { return Empty(kPerformanceReporting); }
ModuleDescriptor* GetSedgeConnectComponentRequirements() { return Empty(kSedgeConnect); }

void RegisterModuleComponentRequirements(ModuleCallbackTable& table)
{
    // The getter runs as an argument, so the descriptor is filled before RegisterModule is called.
    // The flag and the getter must name the same module; a mismatch would still compile.
    Register<kAudioFlag>(table, GetAudioComponentRequirements());
    Register<kParticleSystemFlag>(table, GetParticleSystemComponentRequirements());
    Register<kPhysicsFlag>(table, GetPhysicsComponentRequirements());
    Register<kPhysics2DFlag>(table, GetPhysics2DComponentRequirements());
    Register<kSpriteMaskFlag>(table, GetSpriteMaskComponentRequirements());
    Register<kTextRenderingFlag>(table, GetTextRenderingComponentRequirements());
    Register<kUIFlag>(table, GetUIComponentRequirements());
    Register<kVideoFlag>(table, GetVideoComponentRequirements());
    // Flags continue after the modules with requirements: kImageConversion gives 8 + 0 = 8, kTLS
    // gives 9 and kSedgeConnect 8 + 9 = 17, the last element of s_Initialized.
    Register<int(kFirstEmptyFlag) + kImageConversion>(table, GetImageConversionComponentRequirements());
    Register<int(kFirstEmptyFlag) + kTLS>(table, GetTLSComponentRequirements());
    Register<int(kFirstEmptyFlag) + kSedgeWebRequest>(table, GetSedgeWebRequestComponentRequirements());
    Register<int(kFirstEmptyFlag) + kIMGUI>(table, GetIMGUIComponentRequirements());
    Register<int(kFirstEmptyFlag) + kTextCore>(table, GetTextCoreComponentRequirements());
    Register<int(kFirstEmptyFlag) + kVNET>(table, GetVNETComponentRequirements());
    Register<int(kFirstEmptyFlag) + kSedgeAnalytics>(table, GetSedgeAnalyticsComponentRequirements());
    Register<int(kFirstEmptyFlag) + kCrashReporting>(table, GetCrashReportingComponentRequirements());
    Register<int(kFirstEmptyFlag) + kPerformanceReporting>(table, GetPerformanceReportingComponentRequirements());
    Register<int(kFirstEmptyFlag) + kSedgeConnect>(table, GetSedgeConnectComponentRequirements());
}

/*
 * Builds the script-visible side of the core engine API by attaching C++ classes, enums, fields
 * and methods to runtime images under the names scripts use. RegisterCoreModule is the way in: it
 * fills the shared internals image, then the core image through the helpers here and the other
 * Register functions, and last the images of the smaller modules. The helpers keep no state and
 * only add definitions to the image they are given, so what matters is order: a base class is
 * defined before the classes here that derive from it. The only state is the flag that stops a
 * second run.
 */
#include "ScriptAPI/CoreModule/CoreModule.h"

#include "ScriptAPI/CoreModule/Application.h"
#include "ScriptAPI/CoreModule/Attributes.h"
#include "ScriptAPI/CoreModule/Camera.h"
#include "ScriptAPI/CoreModule/Color.h"
#include "ScriptAPI/CoreModule/Display.h"
#include "ScriptAPI/CoreModule/EngineHelpers.h"
#include "ScriptAPI/CoreModule/EngineTypes.h"
#include "ScriptAPI/CoreModule/Geometry.h"
#include "ScriptAPI/CoreModule/Material.h"
#include "ScriptAPI/CoreModule/Texture.h"
#include "ScriptAPI/CoreModule/Mesh.h"
#include "ScriptAPI/CoreModule/Sprite.h"
#include "ScriptAPI/CoreModule/Matrix4x4.h"
#include "ScriptAPI/CoreModule/Playables.h"
#include "ScriptAPI/CoreModule/PlayerConnection.h"
#include "ScriptAPI/CoreModule/PlayerPrefs.h"
#include "ScriptAPI/CoreModule/Random.h"
#include "ScriptAPI/CoreModule/RectTransform.h"
#include "ScriptAPI/CoreModule/ReflectionSystem.h"
#include "ScriptAPI/CoreModule/RenderPipeline.h"
#include "ScriptAPI/CoreModule/Renderer.h"
#include "ScriptAPI/CoreModule/Resources.h"
#include "ScriptAPI/CoreModule/AnimationCurve.h"
#include "ScriptAPI/CoreModule/ComputeBuffer.h"
#include "ScriptAPI/CoreModule/AsyncGPUReadback.h"
#include "ScriptAPI/CoreModule/ComputeShader.h"
#include "ScriptAPI/CoreModule/SceneManagement.h"
#include "ScriptAPI/CoreModule/Screen.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/GlobalIllumination.h"
#include "ScriptAPI/CoreModule/Graphics.h"
#include "ScriptAPI/CoreModule/Profiler.h"
#include "ScriptAPI/CoreModule/GraphicsFormatUtility.h"
#include "ScriptAPI/CoreModule/LogWriter.h"
#include "ScriptAPI/CoreModule/KeyCode.h"
#include "ScriptAPI/CoreModule/Light.h"
#include "ScriptAPI/CoreModule/LowLevel.h"
#include "ScriptAPI/CoreModule/MonoBehaviour.h"
#include "ScriptAPI/CoreModule/SedgeException.h"
#include "ScriptAPI/CoreModule/SpriteAtlas.h"
#include "ScriptAPI/CoreModule/SetupCoroutine.h"
#include "ScriptAPI/CoreModule/StackTraceUtility.h"
#include "ScriptAPI/CoreModule/SynchronizationContext.h"
#include "ScriptAPI/CoreModule/SystemInfo.h"
#include "ScriptAPI/CoreModule/YieldInstructions.h"
#include "ScriptAPI/ImageConversionModule/ImageConversion.h"
#include "ScriptAPI/AnimationModule/Animation.h"
#include "ScriptAPI/AnimationModule/Animator.h"
#include "ScriptAPI/AudioModule/Audio.h"
#include "ScriptAPI/ParticleSystemModule/ParticleSystem.h"
#include "ScriptAPI/AndroidJNIModule/AndroidJNI.h"
#include "ScriptAPI/GameCenterModule/GameCenter.h"
#include "ScriptAPI/SedgeAnalyticsModule/Analytics.h"
#include "ScriptAPI/SedgeWebRequestModule/SedgeWebRequestModule.h"
#include "ScriptAPI/SedgeWebRequestWWWModule/WWW.h"
#include "ScriptAPI/VNETModule/VNETModule.h"
#include "ScriptAPI/NetworkingModule/NetworkingModule.h"
#include "ScriptAPI/SharedInternalsModule/SharedInternalsModule.h"
#include "ScriptAPI/VideoModule/VideoPlayer.h"

namespace SedgeEngine
{
namespace
{
// This is the private access flag, whatever its name suggests. An entry that passes it must spell
// out the parameter list first, which is why methods without parameters carry an empty {}.
constexpr uint32_t kInternal = sr::kMethodPrivate;

// Runs before the class helpers, so that SendMessageOptions is already defined when
// RegisterComponents and RegisterGameObject bind methods that take it as a parameter.
void RegisterValueTypes(sr::Image* image)
{
    RegisterMathf(image);
    RegisterVectors(image);
    RegisterQuaternion(image);
    RegisterMatrix4x4(image);
    RegisterColors(image);
    RegisterGeometry(image);
    RegisterRandom(image);
    // Each script value is taken from the C++ enumerator of the same name, so a changed number in
    // the C++ enum carries over by itself. A new enumerator has no script name until it gets its
    // own line in this chain.
    sr::DefineEnum<HideFlags>(image, "SedgeEngine", "HideFlags")
        .EnumValue("None", HideFlags::None)
        .EnumValue("HideInHierarchy", HideFlags::HideInHierarchy)
        .EnumValue("HideInInspector", HideFlags::HideInInspector)
        .EnumValue("DontSaveInEditor", HideFlags::DontSaveInEditor)
        .EnumValue("NotEditable", HideFlags::NotEditable)
        .EnumValue("DontSaveInBuild", HideFlags::DontSaveInBuild)
        .EnumValue("DontUnloadUnusedAsset", HideFlags::DontUnloadUnusedAsset)
        .EnumValue("DontSave", HideFlags::DontSave)
        .EnumValue("HideAndDontSave", HideFlags::HideAndDontSave);
    // The options argument of SendMessage and BroadcastMessage, on both Component and GameObject.
    sr::DefineEnum<SendMessageOptions>(image, "SedgeEngine", "SendMessageOptions")
        .EnumValue("RequireReceiver", SendMessageOptions::RequireReceiver)
        .EnumValue("DontRequireReceiver", SendMessageOptions::DontRequireReceiver);
}

// Object has to be in place before the helpers that follow, since Component, GameObject and
// ScriptableObject all name it as their base.
void RegisterObject(sr::Image* image)
{
    using O = Object;
    // The operators are ordinary methods under the names that .NET gives to operators, such as
    // op_Equality for ==; compiled scripts refer to them by those names, so the spelling is fixed.
    // Equals, GetHashCode and ToString go through VirtualMethod because they override
    // System::Object's. The casts on Destroy and DestroyImmediate each pick one overload, and as a
    // function pointer type carries no default arguments, the short and the long form need an
    // entry each.
    sr::DefineClass<O, System::Object>(image, "SedgeEngine", "Object")
        .Field("m_CachedPtr", &O::m_CachedPtr, sr::kFieldPrivate)
        .StaticField("OffsetOfInstanceIDInCPlusPlusObject", &O::OffsetOfInstanceIDInCPlusPlusObject, sr::kFieldPrivate)
        .Method<&O::op_Equality>("op_Equality", {"x", "y"})
        .Method<&O::op_Inequality>("op_Inequality", {"x", "y"})
        .Method<&O::op_Implicit>("op_Implicit", {"exists"})
        .Method<&O::ObjectsEqual>("ObjectsEqual", {"lhs", "rhs"}, kInternal)
        .Method<&O::HasNativeObject>("HasNativeObject", {"o"}, kInternal)
        .VirtualMethod<&O::Equals>("Equals", {"other"})
        .VirtualMethod<&O::GetHashCode>("GetHashCode")
        .VirtualMethod<&O::ToString>("ToString")
        .Method<&O::GetCachedPtr>("GetCachedPtr", {}, kInternal)
        .Method<&O::GetInstanceID>("GetInstanceID")
        .Method<&O::get_name>("get_name")
        .Method<&O::set_name>("set_name", {"value"})
        .Method<&O::get_hideFlags>("get_hideFlags")
        .Method<&O::set_hideFlags>("set_hideFlags", {"value"})
        .Method<&O::Instantiate>("Instantiate", {"original", "position", "rotation"})
        .Method<&O::Internal_InstantiateSingle>("Internal_InstantiateSingle", {"data", "pos", "rot"}, kInternal)
        .Method<&O::Internal_InstantiateSingle_Injected>("Internal_InstantiateSingle_Injected", {"data", "pos", "rot"}, kInternal)
        .Method<&O::Internal_CloneSingle>("Internal_CloneSingle", {"data"}, kInternal)
        .Method<&O::EnsureArgumentNotNull>("EnsureArgumentNotNull", {"arg", "message"}, kInternal)
        .Method<static_cast<void (*)(O*, float)>(&O::Destroy)>("Destroy", {"obj", "t"})
        .Method<static_cast<void (*)(O*)>(&O::Destroy)>("Destroy", {"obj"})
        .Method<static_cast<void (*)(O*, bool)>(&O::DestroyImmediate)>("DestroyImmediate", {"obj", "allowDestroyingAssets"})
        .Method<static_cast<void (*)(O*)>(&O::DestroyImmediate)>("DestroyImmediate", {"obj"})
        .Method<&O::DontDestroyOnLoad>("DontDestroyOnLoad", {"target"})
        .Method<&O::FindObjectsOfType>("FindObjectsOfType", {"type"})
        .Method<&O::FindObjectOfType>("FindObjectOfType", {"type"})
        .Method<&O::FindObjectFromInstanceID>("FindObjectFromInstanceID", {"instanceID"}, kInternal)
        .Method<&O::GetOffsetOfInstanceIDInCPlusPlusObject>("GetOffsetOfInstanceIDInCPlusPlusObject", {}, kInternal);
}

// Registers Component, then Behaviour, then the component families that have their own functions.
// MonoBehaviour is not among them: RegisterScriptComponents adds it later, on top of the Behaviour
// defined here.
void RegisterComponents(sr::Image* image)
{
    using C = Component;
    using List = System::Collections::Generic::List<Component*>;
    // SendMessage has three forms here and BroadcastMessage two, so the bare name would be
    // ambiguous as a template argument; the signature in the cast selects the overload. The name
    // list has to describe that same overload: the cast to (String, Object, SendMessageOptions)
    // goes with {"methodName", "value", "options"}. When a cast is edited, edit its list too.
    sr::DefineClass<C, Object>(image, "SedgeEngine", "Component")
        .Method<&C::get_transform>("get_transform")
        .Method<&C::get_gameObject>("get_gameObject")
        .Method<&C::GetComponent>("GetComponent", {"type"})
        .Method<&C::GetComponentFastPath>("GetComponentFastPath", {"type", "oneFurtherThanResultValue"}, kInternal)
        .Method<&C::GetComponentInChildren>("GetComponentInChildren", {"t", "includeInactive"})
        .Method<&C::GetComponentInParent>("GetComponentInParent", {"t"})
        .Method<&C::GetComponentsForListInternal>("GetComponentsForListInternal", {"searchType", "resultList"}, kInternal)
        .Method<static_cast<void (C::*)(System::Type*, List*)>(&C::GetComponents)>("GetComponents", {"type", "results"})
        .Method<static_cast<void (C::*)(System::String*)>(&C::SendMessage)>("SendMessage", {"methodName"})
        .Method<static_cast<void (C::*)(System::String*, System::Object*)>(&C::SendMessage)>("SendMessage", {"methodName", "value"})
        .Method<static_cast<void (C::*)(System::String*, System::Object*, SendMessageOptions)>(&C::SendMessage)>(
            "SendMessage", {"methodName", "value", "options"})
        .Method<static_cast<void (C::*)(System::String*, SendMessageOptions)>(&C::BroadcastMessage)>("BroadcastMessage",
                                                                                                   {"methodName", "options"})
        .Method<static_cast<void (C::*)(System::String*, System::Object*, SendMessageOptions)>(&C::BroadcastMessage)>(
            "BroadcastMessage", {"methodName", "parameter", "options"});
    // A script property is a get_ and set_ pair, so enabled can be read and written.
    // isActiveAndEnabled has a getter alone, which makes it read-only for scripts.
    sr::DefineClass<Behaviour, Component>(image, "SedgeEngine", "Behaviour")
        .Method<&Behaviour::get_enabled>("get_enabled")
        .Method<&Behaviour::set_enabled>("set_enabled", {"value"})
        .Method<&Behaviour::get_isActiveAndEnabled>("get_isActiveAndEnabled");
    // These three come after Component and Behaviour so that the classes they add can use either
    // one as a base. Check the base classes involved before moving a call up.
    RegisterTransform(image);
    RegisterRenderer(image);
    RegisterRectTransform(image);
}

// GameObject derives from Object and not from Component, so it inherits none of Component's lookup
// and messaging methods and has to register its own.
void RegisterGameObject(sr::Image* image)
{
    using G = GameObject;
    // The overloads differ from Component's. SendMessage has no form with the name alone or with
    // name and value, while BroadcastMessage has a name-only form that Component lacks. An
    // overload that scripts need must be listed here with its own cast; having it in the C++ class
    // is not enough. GetComponentsInternal takes six arguments, and its names are matched to them
    // by position, so they must stay in the order of the C++ signature.
    sr::DefineClass<G, Object>(image, "SedgeEngine", "GameObject")
        .Method<&G::AddComponent>("AddComponent", {"componentType"})
        .Method<&G::GetComponent>("GetComponent", {"type"})
        .Method<&G::GetComponentInChildren>("GetComponentInChildren", {"type", "includeInactive"})
        .Method<&G::GetComponentInParent>("GetComponentInParent", {"type"})
        .Method<&G::GetComponentFastPath>("GetComponentFastPath", {"type", "oneFurtherThanResultValue"}, kInternal)
        .Method<&G::GetComponentsInternal>("GetComponentsInternal",
                                           {"type", "useSearchTypeAsArrayReturnType", "recursive", "includeInactive", "reverse", "resultList"},
                                           kInternal)
        .Method<static_cast<void (G::*)(System::String*, SendMessageOptions)>(&G::SendMessage)>("SendMessage", {"methodName", "options"})
        .Method<static_cast<void (G::*)(System::String*, System::Object*, SendMessageOptions)>(&G::SendMessage)>(
            "SendMessage", {"methodName", "value", "options"})
        .Method<static_cast<void (G::*)(System::String*)>(&G::BroadcastMessage)>("BroadcastMessage", {"methodName"})
        .Method<static_cast<void (G::*)(System::String*, SendMessageOptions)>(&G::BroadcastMessage)>("BroadcastMessage",
                                                                                                   {"methodName", "options"})
        .Method<static_cast<void (G::*)(System::String*, System::Object*, SendMessageOptions)>(&G::BroadcastMessage)>(
            "BroadcastMessage", {"methodName", "parameter", "options"})
        .Method<&G::get_transform>("get_transform")
        .Method<&G::get_layer>("get_layer")
        .Method<&G::set_layer>("set_layer", {"value"})
        .Method<&G::SetActive>("SetActive", {"value"})
        .Method<&G::get_activeSelf>("get_activeSelf")
        .Method<&G::get_activeInHierarchy>("get_activeInHierarchy")
        .Method<&G::set_isStatic>("set_isStatic", {"value"})
        .Method<&G::get_gameObject>("get_gameObject")
        .Method<&G::Find>("Find", {"name"})
        .Method<&G::Internal_CreateGameObject>("Internal_CreateGameObject", {"self", "name"}, kInternal)
        .Method<&G::Internal_AddComponentWithType>("Internal_AddComponentWithType", {"componentType"}, kInternal);
}

// Needs the two earlier steps: MonoBehaviour builds on Behaviour from RegisterComponents, and
// ScriptableObject on Object from RegisterObject.
void RegisterScriptComponents(sr::Image* image)
{
    using M = MonoBehaviour;
    using IEnumerator = System::Collections::IEnumerator;
    // CancelInvoke and IsInvoking exist both as instance and as static methods, and the cast tells
    // them apart: (M::*)(String) is the form called on an object, while (*)(M*, String) is the
    // private static form that receives the object as `self`. The three StopCoroutine forms differ
    // only in parameter type: an enumerator, a Coroutine or a method name. Two of them share the
    // parameter name "routine", so the cast is the only thing that shows which is which.
    sr::DefineClass<M, Behaviour>(image, "SedgeEngine", "MonoBehaviour")
        .Method<&M::Invoke>("Invoke", {"methodName", "time"})
        .Method<&M::InvokeRepeating>("InvokeRepeating", {"methodName", "time", "repeatRate"})
        .Method<static_cast<void (M::*)()>(&M::CancelInvoke)>("CancelInvoke")
        .Method<static_cast<void (M::*)(System::String*)>(&M::CancelInvoke)>("CancelInvoke", {"methodName"})
        .Method<static_cast<bool (M::*)()>(&M::IsInvoking)>("IsInvoking")
        .Method<static_cast<bool (M::*)(System::String*)>(&M::IsInvoking)>("IsInvoking", {"methodName"})
        .Method<static_cast<Coroutine* (M::*)(System::String*)>(&M::StartCoroutine)>("StartCoroutine", {"methodName"})
        .Method<static_cast<Coroutine* (M::*)(System::String*, System::Object*)>(&M::StartCoroutine)>("StartCoroutine",
                                                                                                    {"methodName", "value"})
        .Method<static_cast<Coroutine* (M::*)(IEnumerator*)>(&M::StartCoroutine)>("StartCoroutine", {"routine"})
        .Method<static_cast<void (M::*)(IEnumerator*)>(&M::StopCoroutine)>("StopCoroutine", {"routine"})
        .Method<static_cast<void (M::*)(Coroutine*)>(&M::StopCoroutine)>("StopCoroutine", {"routine"})
        .Method<static_cast<void (M::*)(System::String*)>(&M::StopCoroutine)>("StopCoroutine", {"methodName"})
        .Method<&M::StopAllCoroutines>("StopAllCoroutines")
        .Method<&M::get_useGUILayout>("get_useGUILayout")
        .Method<&M::set_useGUILayout>("set_useGUILayout", {"value"})
        .Method<&M::GetScriptClassName>("GetScriptClassName", {}, kInternal)
        .Method<&M::IsObjectMonoBehaviour>("IsObjectMonoBehaviour", {"obj"}, kInternal)
        .Method<&M::InvokeDelayed>("InvokeDelayed", {"self", "methodName", "time", "repeatRate"}, kInternal)
        .Method<&M::Internal_CancelInvokeAll>("Internal_CancelInvokeAll", {"self"}, kInternal)
        .Method<&M::Internal_IsInvokingAll>("Internal_IsInvokingAll", {"self"}, kInternal)
        .Method<static_cast<void (*)(M*, System::String*)>(&M::CancelInvoke)>("CancelInvoke", {"self", "methodName"}, kInternal)
        .Method<static_cast<bool (*)(M*, System::String*)>(&M::IsInvoking)>("IsInvoking", {"self", "methodName"}, kInternal)
        .Method<&M::StartCoroutineManaged>("StartCoroutineManaged", {"methodName", "value"}, kInternal)
        .Method<&M::StartCoroutineManaged2>("StartCoroutineManaged2", {"enumerator"}, kInternal)
        .Method<&M::StopCoroutineManaged>("StopCoroutineManaged", {"routine"}, kInternal)
        .Method<&M::StopCoroutineFromEnumeratorManaged>("StopCoroutineFromEnumeratorManaged", {"routine"}, kInternal);
    // Creation has two private entries and one open to scripts. CreateInstance starts from a type
    // and is the open one; CreateScriptableObject instead receives an object that already exists,
    // as `self`.
    sr::DefineClass<ScriptableObject, Object>(image, "SedgeEngine", "ScriptableObject")
        .Method<&ScriptableObject::CreateScriptableObject>("CreateScriptableObject", {"self"}, kInternal)
        .Method<&ScriptableObject::CreateInstance>("CreateInstance", {"type"})
        .Method<&ScriptableObject::CreateScriptableObjectInstanceFromType>("CreateScriptableObjectInstanceFromType",
            {"type", "applyDefaultsAndReset"}, kInternal);
}

// Registers what a coroutine can yield, in two separate families: the classes under
// YieldInstruction, and those under CustomYieldInstruction, which are enumerators.
void RegisterYieldInstructions(sr::Image* image)
{
    // A base without members of its own; it serves as the common type of the waits below, of
    // AsyncOperation and of Coroutine.
    sr::DefineClass<YieldInstruction, System::Object>(image, "SedgeEngine", "YieldInstruction");
    // Neither this class nor the next registers any members, so the class of the yielded object is
    // all that says which wait is meant.
    sr::DefineClass<WaitForEndOfFrame, YieldInstruction>(image, "SedgeEngine", "WaitForEndOfFrame");
    sr::DefineClass<WaitForFixedUpdate, YieldInstruction>(image, "SedgeEngine", "WaitForFixedUpdate");
    // The duration sits in a private field and no accessor is registered for it, unlike the wait
    // time of WaitForRealSeconds.
    sr::DefineClass<WaitForSeconds, YieldInstruction>(image, "SedgeEngine", "WaitForSeconds")
        .Field("m_Seconds", &WaitForSeconds::m_Seconds, sr::kFieldPrivate);
    // Current, MoveNext and Reset are the members of IEnumerator, so an instance fits wherever an
    // enumerator is accepted, such as MonoBehaviour's StartCoroutine(IEnumerator*).
    // get_keepWaiting is the one virtual that is not part of the interface; it is there for
    // subclasses to override.
    sr::DefineClass<CustomYieldInstruction, System::Object>(image, "SedgeEngine", "CustomYieldInstruction")
        .Interface<System::Collections::IEnumerator>()
        .VirtualMethod<&CustomYieldInstruction::get_keepWaiting>("get_keepWaiting")
        .VirtualMethod<&CustomYieldInstruction::get_Current>("get_Current")
        .VirtualMethod<&CustomYieldInstruction::MoveNext>("MoveNext")
        .VirtualMethod<&CustomYieldInstruction::Reset>("Reset");
    // Only get_keepWaiting is overridden; Current, MoveNext and Reset come from
    // CustomYieldInstruction. Despite the similar name, this class shares no base with
    // WaitForSeconds below System::Object, so a test for YieldInstruction does not catch it.
    sr::DefineClass<WaitForRealSeconds, CustomYieldInstruction>(image, "SedgeEngine", "WaitForRealSeconds")
        .Field("m_WaitTime", &WaitForRealSeconds::m_WaitTime, sr::kFieldPrivate)
        .Field("m_WaitUntilTime", &WaitForRealSeconds::m_WaitUntilTime, sr::kFieldPrivate)
        .Method<&WaitForRealSeconds::get_waitTime>("get_waitTime")
        .Method<&WaitForRealSeconds::set_waitTime>("set_waitTime", {"value"})
        .VirtualMethod<&WaitForRealSeconds::get_keepWaiting>("get_keepWaiting");
    // One accessor is registered for each property, so scripts can read isDone but not set it, and
    // can set allowSceneActivation but not read it back.
    sr::DefineClass<AsyncOperation, YieldInstruction>(image, "SedgeEngine", "AsyncOperation")
        .Field("nativePtr", &AsyncOperation::nativePtr, sr::kFieldPrivate)
        .Field("m_completeCallback", &AsyncOperation::m_completeCallback, sr::kFieldPrivate)
        .Method<&AsyncOperation::get_isDone>("get_isDone")
        .Method<&AsyncOperation::set_allowSceneActivation>("set_allowSceneActivation", {"value"})
        .Method<&AsyncOperation::InvokeCompletionEvent>("InvokeCompletionEvent", {}, kInternal)
        .Method<&AsyncOperation::InternalDestroy>("InternalDestroy", {"ptr"}, kInternal);
    // Being a YieldInstruction itself, the Coroutine that StartCoroutine returns can in turn be
    // yielded by another coroutine.
    sr::DefineClass<Coroutine, YieldInstruction>(image, "SedgeEngine", "Coroutine")
        .Field("nativePtr", &Coroutine::nativePtr, sr::kFieldPrivate)
        .Method<&Coroutine::ReleaseCoroutine>("ReleaseCoroutine", {"ptr"}, kInternal);
}
}

// `image` receives the core classes only. The images of the other assemblies are looked up or
// created here by name, so the caller does not have to prepare them.
void RegisterCoreModule(sr::Image* image)
{
    // There is one flag for the whole process, not one for each image: after the first run, a call
    // with a different image adds nothing to that image.
    static bool s_Registered = false;
    if (s_Registered)
        return;
    // Set before the work starts, so a call made from inside one of the registrations returns at
    // once instead of defining the classes twice. It also means that a run which was cut short is
    // not repeated.
    s_Registered = true;
    // The core module's classes use the binding attributes and InvariantText.
    RegisterSharedInternalsModule(sr::GetOrCreateImage(kSharedInternalsModuleAssembly));
    // These six calls are the helpers above in dependency order: value types, then Object, then
    // Component and Behaviour, and only then the classes that derive from them. Swapping
    // RegisterObject and RegisterComponents, for example, would define Component before its base.
    RegisterValueTypes(image);
    RegisterObject(image);
    RegisterComponents(image);
    RegisterGameObject(image);
    RegisterScriptComponents(image);
    RegisterYieldInstructions(image);
    RegisterTime(image);
    RegisterAttributeClasses(image);
    RegisterSetupCoroutine(image);
    RegisterStackTraceUtility(image);
    // Defined in place because it adds no members; what scripts can use on it comes from
    // System::SystemException.
    sr::DefineClass<SedgeException, System::SystemException>(image, "SedgeEngine", "SedgeException");
    // Debug.DrawLine takes Vector3 and Color by value, so this belongs after RegisterValueTypes.
    RegisterDebug(image);
    Events::RegisterEvents(image);
    RegisterApplication(image);
    RegisterLogWriter(image);
    RegisterSynchronizationContext(image);
    RegisterPlayerPrefs(image);
    RegisterSceneManagement(image);
    RegisterResources(image);
    RegisterEngineTypes(image);
    RegisterGraphicsFormatUtility(image);
    RegisterSystemInfo(image);
    RegisterAnimationCurve(image);
    RegisterLowLevel(image);
    RegisterKeyCode(image);
    RegisterEngineHelpers(image);
    RegisterDisplay(image);
    RegisterScreen(image);
    RegisterPlayables(image);
    RegisterPlayerConnection(image);
    RegisterRenderPipeline(image);
    RegisterCamera(image);
    RegisterLight(image);
    RegisterMaterial(image);
    RegisterTextures(image);
    RegisterMesh(image);
    RegisterSprites(image);
    RegisterGlobalIllumination(image);
    RegisterReflectionSystem(image);
    // ComputeBuffer derives straight from System::Object and its constructors take only numbers
    // and enums of its own, so it does not lean on the engine's Object the way ComputeShader does.
    RegisterComputeBuffer(image);
    Rendering::RegisterAsyncGPUReadback(image);
    RegisterGraphics(image);
    RegisterProfiler(image);
    // ComputeShader has Object as its base, so this call depends on RegisterObject having run.
    RegisterComputeShader(image);
    RegisterSpriteAtlas(image);
    // The small module assemblies build on the core module's classes and come with it.
    RegisterImageConversionModule(sr::GetOrCreateImage(kImageConversionModuleAssembly));
    // Each of these modules goes into the image of its own assembly and not into `image`, so a
    // class registered here is found under the module's assembly name.
    RegisterParticleSystemModule(sr::GetOrCreateImage(kParticleSystemModuleAssembly));
    RegisterVideoModule(sr::GetOrCreateImage(kVideoModuleAssembly));
    RegisterSedgeAnalyticsModule(sr::GetOrCreateImage(kSedgeAnalyticsModuleAssembly));
    RegisterSedgeWebRequestModule(sr::GetOrCreateImage(kSedgeWebRequestModuleAssembly));
    RegisterSedgeWebRequestWWWModule(sr::GetOrCreateImage(kSedgeWebRequestWWWModuleAssembly));
    RegisterVNETModule(sr::GetOrCreateImage(Networking::kVNETModuleAssembly));
    // The multiplayer package sits on the transport's configuration classes.
    RegisterNetworkingModule(sr::GetOrCreateImage(kNetworkingModuleAssembly));
    // The animation assembly is filled in two steps, here and in RegisterAnimationModule below.
    // Both ask for the same assembly name, and the second step counts on GetOrCreateImage handing
    // back the image that this one used.
    RegisterLegacyAnimationClasses(sr::GetOrCreateImage(kAnimationModuleAssembly));
    RegisterAudioModule(sr::GetOrCreateImage(kAudioModuleAssembly));
    RegisterAnimationModule(sr::GetOrCreateImage(kAnimationModuleAssembly));
    RegisterAndroidJNIModule(sr::GetOrCreateImage(kAndroidJNIModuleAssembly));
    // A further module assembly that builds on core classes belongs in this last group, after the
    // core image is filled.
    RegisterGameCenterModule(sr::GetOrCreateImage(SocialPlatforms::kGameCenterModuleAssembly));
}
}

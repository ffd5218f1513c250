/*
 * Gives the C++ types of EngineTypes.h their script names. The name tables carry the data: a row's
 * position is the template argument of the type registered for it, so table order and type
 * identity are one thing. Index sequences unroll the tables at compile time, which turns the rows
 * into distinct C++ types. RegisterEngineTypes drives it all and registers the phases before the
 * systems that nest in them. The file also holds the two record methods that need more than a
 * field access, the text of a resolution and the asset of a load request.
 */
#include "ScriptAPI/CoreModule/EngineTypes.h"

#include <utility>

#include "Platform/ScriptRuntime/System/Text.h"
#include "ScriptAPI/CoreModule/Resources.h"

namespace SedgeEngine
{
namespace
{
// One row of the marker table below. The row carries no index of its own; its position is what
// binds it to NativeContainerMarker<N>, so inserting a row shifts the rows after it away from
// their aliases.
struct NamedType
{
    const char* nameSpace;
    const char* name;
};

// In the order of the aliases in EngineTypes.h.
constexpr NamedType kNativeContainerMarkers[] = {
    {"Sedge.Collections", "DeallocateOnJobCompletionAttribute"},
    {"Sedge.Collections", "NativeDisableParallelForRestrictionAttribute"},
    {"Sedge.Collections", "NativeFixedLengthAttribute"},
    {"Sedge.Collections", "NativeMatchesParallelForLengthAttribute"},
    {"Sedge.Collections", "ReadOnlyAttribute"},
    {"Sedge.Collections", "WriteOnlyAttribute"},
    {"Sedge.Collections.LowLevel.Unsafe", "NativeContainerAttribute"},
    {"Sedge.Collections.LowLevel.Unsafe", "NativeContainerIsAtomicWriteOnlyAttribute"},
    {"Sedge.Collections.LowLevel.Unsafe", "NativeContainerIsReadOnlyAttribute"},
    {"Sedge.Collections.LowLevel.Unsafe", "NativeContainerNeedsThreadIndexAttribute"},
    {"Sedge.Collections.LowLevel.Unsafe", "NativeContainerSupportsDeallocateOnJobCompletionAttribute"},
    {"Sedge.Collections.LowLevel.Unsafe", "NativeContainerSupportsDeferredConvertListToArray"},
    {"Sedge.Collections.LowLevel.Unsafe", "NativeContainerSupportsMinMaxWriteRestrictionAttribute"},
    {"Sedge.Collections.LowLevel.Unsafe", "NativeDisableContainerSafetyRestrictionAttribute"},
    {"Sedge.Collections.LowLevel.Unsafe", "NativeDisableUnsafePtrRestrictionAttribute"},
    {"Sedge.Collections.LowLevel.Unsafe", "NativeSetClassTypeToNullOnScheduleAttribute"},
    {"Sedge.Collections.LowLevel.Unsafe", "NativeSetThreadIndexAttribute"},
};

// A position here is both the `P` of PhaseType<P> and the number stored in SystemName::phase.
// Index 3 is "PreUpdate", so the row {3, "AIUpdate"} below ends up nested in PreUpdate. Reordering
// this list means renumbering the rows of kSystems.
constexpr const char* kPhases[] = {"Initialization", "EarlyUpdate", "FixedUpdate", "PreUpdate", "Update", "PreLateUpdate", "PostLateUpdate"};

// One row of the system table. The row's position becomes the `S` of SystemType<S>, while the
// phase only chooses the enclosing class.
struct SystemName
{
    size_t phase; // index into kPhases
    const char* name;
};

// Every system type of the engine's loop, by phase; a name that two phases
// use is two types, one nested in each. Some are not placed in the default
// loop but are still looked up by the engine.
constexpr SystemName kSystems[] = {
    {0, "PlayerUpdateTime"}, {0, "AsyncUploadTimeSlicedUpdate"}, {0, "SynchronizeInputs"}, {0, "SynchronizeState"},
    {0, "XREarlyUpdate"},
    {1, "PollPlayerConnection"}, {1, "ProfilerStartFrame"}, {1, "GpuTimestamp"}, {1, "AnalyticsCoreStatsUpdate"},
    {1, "SedgeWebRequestUpdate"}, {1, "ExecuteMainThreadJobs"}, {1, "ProcessMouseInWindow"}, {1, "ClearIntermediateRenderers"},
    {1, "ClearLines"}, {1, "PresentBeforeUpdate"}, {1, "ResetFrameStatsAfterPresent"}, {1, "UpdateAsyncReadbackManager"},
    {1, "UpdateStreamingManager"}, {1, "UpdateTextureStreamingManager"}, {1, "UpdatePreloading"}, {1, "RendererNotifyInvisible"},
    {1, "PlayerCleanupCachedData"}, {1, "UpdateMainGameViewRect"}, {1, "UpdateCanvasRectTransform"}, {1, "XRUpdate"},
    {1, "UpdateInputManager"}, {1, "ProcessRemoteInput"}, {1, "ScriptRunDelayedStartupFrame"}, {1, "UpdateKinect"},
    {1, "DeliverIosPlatformEvents"}, {1, "TangoUpdate"}, {1, "DispatchEventQueueEvents"}, {1, "DirectorSampleTime"},
    {1, "PhysicsResetInterpolatedTransformPosition"}, {1, "SpriteAtlasManagerUpdate"}, {1, "PerformanceAnalyticsUpdate"},
    {1, "PollHtcsPlayerConnection"},
    {2, "ClearLines"}, {2, "NewInputFixedUpdate"}, {2, "DirectorFixedSampleTime"}, {2, "AudioFixedUpdate"},
    {2, "ScriptRunBehaviourFixedUpdate"}, {2, "DirectorFixedUpdate"}, {2, "LegacyFixedAnimationUpdate"}, {2, "XRFixedUpdate"},
    {2, "PhysicsFixedUpdate"}, {2, "Physics2DFixedUpdate"}, {2, "DirectorFixedUpdatePostPhysics"}, {2, "ScriptRunDelayedFixedFrameRate"},
    {3, "PhysicsUpdate"}, {3, "Physics2DUpdate"}, {3, "CheckTexFieldInput"}, {3, "IMGUISendQueuedEvents"}, {3, "NewInputUpdate"},
    {3, "SendMouseEvents"}, {3, "AIUpdate"}, {3, "WindUpdate"}, {3, "UpdateVideo"},
    {4, "ScriptRunBehaviourUpdate"}, {4, "ScriptRunDelayedDynamicFrameRate"}, {4, "ScriptRunDelayedTasks"}, {4, "DirectorUpdate"},
    {5, "AIUpdatePostScript"}, {5, "DirectorUpdateAnimationBegin"}, {5, "LegacyAnimationUpdate"}, {5, "DirectorUpdateAnimationEnd"},
    {5, "DirectorDeferredEvaluate"}, {5, "EndGraphicsJobsAfterScriptUpdate"}, {5, "ParticleSystemBeginUpdateAll"},
    {5, "ConstraintManagerUpdate"}, {5, "ScriptRunBehaviourLateUpdate"}, {5, "VNetUpdate"}, {5, "UpdateMasterServerInterface"},
    {5, "UpdateNetworkManager"},
    {6, "PlayerSendFrameStarted"}, {6, "DirectorLateUpdate"}, {6, "ScriptRunDelayedDynamicFrameRate"},
    {6, "PhysicsSkinnedClothBeginUpdate"}, {6, "UpdateRectTransform"}, {6, "UpdateCanvasRectTransform"}, {6, "PlayerUpdateCanvases"},
    {6, "UpdateAudio"}, {6, "VFXUpdate"}, {6, "ParticleSystemEndUpdateAll"}, {6, "EndGraphicsJobsAfterScriptLateUpdate"},
    {6, "UpdateCustomRenderTextures"}, {6, "UpdateAllRenderers"}, {6, "EnlightenRuntimeUpdate"}, {6, "UpdateAllSkinnedMeshes"},
    {6, "ProcessWebSendMessages"}, {6, "SortingGroupsUpdate"}, {6, "UpdateVideoTextures"}, {6, "UpdateVideo"},
    {6, "DirectorRenderImage"}, {6, "PlayerEmitCanvasGeometry"}, {6, "PhysicsSkinnedClothFinishUpdate"}, {6, "FinishFrameRendering"},
    {6, "BatchModeUpdate"}, {6, "PlayerSendFrameComplete"}, {6, "UpdateCaptureScreenshot"}, {6, "PresentAfterDraw"},
    {6, "ClearImmediateRenderers"}, {6, "PlayerSendFramePostPresent"}, {6, "UpdateResolution"}, {6, "InputEndFrame"},
    {6, "TriggerEndOfFrameCallbacks"}, {6, "GUIClearEvents"}, {6, "ShaderHandleErrors"}, {6, "ResetInputAxis"},
    {6, "ThreadedLoadingDebug"}, {6, "ProfilerSynchronizeStats"}, {6, "MemoryFrameMaintenance"}, {6, "ExecuteGameCenterCallbacks"},
    {6, "ProfilerEndFrame"}, {6, "UpdateSubstance"}, {6, "XRPostPresent"},
};

// Both counts come from the arrays, so the index sequences below follow the tables without a
// second edit.
constexpr size_t kPhaseCount = sizeof(kPhases) / sizeof(kPhases[0]);
constexpr size_t kSystemCount = sizeof(kSystems) / sizeof(kSystems[0]);
// Pins the table size: adding or dropping a row stops the build until this number is changed as
// well. With 116 rows, `S` runs from 0 to 115.
static_assert(kSystemCount == 116);

// The fold over the comma operator makes one DefineClass call per row, from left to right. For I =
// 4 it registers NativeContainerMarker<4> as "ReadOnlyAttribute", the type that the alias of that
// name stands for in the header.
template<size_t... I>
void RegisterMarkers(sr::Image* image, std::index_sequence<I...>)
{
    (sr::DefineClass<Sedge::Collections::NativeContainerMarker<I>, System::Attribute>(image, kNativeContainerMarkers[I].nameSpace,
         kNativeContainerMarkers[I].name),
        ...);
}

// Same unrolling as RegisterMarkers, for value types: P = 0 registers PhaseType<0> as
// "Initialization". The resulting classes are the parents that RegisterSystemIn passes to
// NestedIn.
template<size_t... P>
void RegisterPhases(sr::Image* image, std::index_sequence<P...>)
{
    (sr::DefineValueType<Experimental::PlayerLoop::PhaseType<P>>(image, "SedgeEngine.Experimental.PlayerLoop", kPhases[P]), ...);
}

// Turns the phase number in a table row into a template argument, which NestedIn requires. The
// search starts at P = 0 and moves up by one on a mismatch: for {4, "DirectorUpdate"} the phases 0
// to 3 fail, and the system is registered inside PhaseType<4>.
template<size_t S, size_t P>
void RegisterSystemIn(sr::Image* image)
{
    // Ends the template recursion: at P = 7 the body is empty, so no PhaseType<7> is named and
    // nothing further is instantiated. A row with a phase of 7 or more would arrive here and
    // register nothing, without an error, so phases must stay within 0 to 6.
    if constexpr (P < kPhaseCount)
    {
        // An ordinary `if`, so both branches are compiled for each pair of system and phase, but a
        // single registration runs per system.
        if (kSystems[S].phase == P)
            sr::DefineValueType<Experimental::PlayerLoop::SystemType<S>>(image, "SedgeEngine.Experimental.PlayerLoop", kSystems[S].name)
                .template NestedIn<Experimental::PlayerLoop::PhaseType<P>>();
        else
            RegisterSystemIn<S, P + 1>(image);
    }
}

// Because `S` alone tells the types apart, rows that share a name do not collide: the two
// "ClearLines" rows become two SystemType classes, one inside EarlyUpdate and one inside
// FixedUpdate.
template<size_t... S>
void RegisterSystems(sr::Image* image, std::index_sequence<S...>)
{
    (RegisterSystemIn<S, 0>(image), ...);
}
}

// A width of 1920, a height of 1080 and a refresh rate of 60 give "1920 x 1080 @ 60Hz".
System::String* Resolution::ToString() const
{
    // The formatter takes object pointers, so the integers are boxed. Their order here must match
    // the placeholders {0} to {2}.
    System::Object* fields[3] = {sr::Box(m_Width), sr::Box(m_Height), sr::Box(m_RefreshRate)};
    return sr::FormatComposite("{0} x {1} @ {2}Hz", fields, 3);
}

// The request keeps no asset pointer of its own; each call asks Resources::Load again with the
// stored path and type.
SedgeEngine::Object* ResourceRequest::get_asset()
{
    return Resources::Load(m_Path, m_Type);
}

void RegisterEngineTypes(sr::Image* image)
{
    // The sequence lengths are the table sizes, so the row indexes stay in bounds. Phases come
    // before systems, so a phase class has its name by the time a system is nested in it.
    RegisterMarkers(image, std::make_index_sequence<sizeof(kNativeContainerMarkers) / sizeof(kNativeContainerMarkers[0])>());
    RegisterPhases(image, std::make_index_sequence<kPhaseCount>());
    RegisterSystems(image, std::make_index_sequence<kSystemCount>());

    const char* ns = "SedgeEngine";
    sr::DefineClass<SerializeReference, System::Attribute>(image, ns, "SerializeReference");
    sr::DefineClass<SerializePrivateVariables, System::Attribute>(image, ns, "SerializePrivateVariables");
    sr::DefineClass<PreferBinarySerialization, System::Attribute>(image, ns, "PreferBinarySerialization");
    sr::DefineClass<AssemblyIsEditorAssembly, System::Attribute>(image, ns, "AssemblyIsEditorAssembly");
    sr::DefineClass<ContextMenu, System::Attribute>(image, ns, "ContextMenu")
        .Field("menuItem", &ContextMenu::menuItem)
        .Field("validate", &ContextMenu::validate)
        .Field("priority", &ContextMenu::priority);
    // The three fields are registered as private, which leaves the get_ and set_ accessors as the
    // public way to them.
    sr::DefineValueType<Resolution>(image, ns, "Resolution")
        .Field("m_Width", &Resolution::m_Width, sr::kFieldPrivate)
        .Field("m_Height", &Resolution::m_Height, sr::kFieldPrivate)
        .Field("m_RefreshRate", &Resolution::m_RefreshRate, sr::kFieldPrivate)
        .Method<&Resolution::get_width>("get_width")
        .Method<&Resolution::set_width>("set_width", {"value"})
        .Method<&Resolution::get_height>("get_height")
        .Method<&Resolution::set_height>("set_height", {"value"})
        .Method<&Resolution::get_refreshRate>("get_refreshRate")
        .Method<&Resolution::set_refreshRate>("set_refreshRate", {"value"})
        .Method<&Resolution::ToString>("ToString");
    sr::DefineClass<FailedToLoadScriptObject, Object>(image, ns, "FailedToLoadScriptObject");
    sr::DefineClass<ResourceRequest, AsyncOperation>(image, ns, "ResourceRequest")
        .Field("m_Path", &ResourceRequest::m_Path, sr::kFieldPrivate)
        .Field("m_Type", &ResourceRequest::m_Type, sr::kFieldPrivate)
        .Method<&ResourceRequest::get_asset>("get_asset");
    using Node = Experimental::LowLevel::PlayerLoopSystemInternal;
    // Unlike the phase and system types, this node holds object references, in `type` and
    // `updateDelegate`, which is why its kPointerFree is false. The two function members are plain
    // addresses.
    sr::DefineValueType<Node>(image, "SedgeEngine.Experimental.LowLevel", "PlayerLoopSystemInternal")
        .Field("type", &Node::type)
        .Field("updateDelegate", &Node::updateDelegate)
        .Field("updateFunction", &Node::updateFunction)
        .Field("loopConditionFunction", &Node::loopConditionFunction)
        .Field("numSubSystems", &Node::numSubSystems);
}
}

#pragma once
// The script classes and methods of "SedgeEngine.CoreModule.dll"
// that native code reaches, one slot each, in the module's declaration order:
// CLASS(field, Required|Optional, namespace, class) and
// METHOD(field, Required|Optional, namespace, class, method). A class name with
// a slash is a nested class; "`1" marks a generic class.
#include "Runtime/Scripting/ScriptingClassesTable.h"

#define SEDGE_CORE_SCRIPTING_CLASSES(CLASS, METHOD) \
    CLASS(Allocator, Optional, "Sedge.Collections", "Allocator") \
    CLASS(DeallocateOnJobCompletionAttribute, Required, "Sedge.Collections", "DeallocateOnJobCompletionAttribute") \
    CLASS(NativeContainerAttribute, Required, "Sedge.Collections.LowLevel.Unsafe", "NativeContainerAttribute") \
    CLASS(NativeContainerIsAtomicWriteOnlyAttribute, Required, "Sedge.Collections.LowLevel.Unsafe", "NativeContainerIsAtomicWriteOnlyAttribute") \
    CLASS(NativeContainerIsReadOnlyAttribute, Required, "Sedge.Collections.LowLevel.Unsafe", "NativeContainerIsReadOnlyAttribute") \
    CLASS(NativeContainerNeedsThreadIndexAttribute, Required, "Sedge.Collections.LowLevel.Unsafe", "NativeContainerNeedsThreadIndexAttribute") \
    CLASS(NativeContainerSupportsDeallocateOnJobCompletionAttribute, Required, "Sedge.Collections.LowLevel.Unsafe", "NativeContainerSupportsDeallocateOnJobCompletionAttribute") \
    CLASS(NativeContainerSupportsDeferredConvertListToArray, Required, "Sedge.Collections.LowLevel.Unsafe", "NativeContainerSupportsDeferredConvertListToArray") \
    CLASS(NativeContainerSupportsMinMaxWriteRestrictionAttribute, Required, "Sedge.Collections.LowLevel.Unsafe", "NativeContainerSupportsMinMaxWriteRestrictionAttribute") \
    CLASS(NativeDisableContainerSafetyRestrictionAttribute, Required, "Sedge.Collections.LowLevel.Unsafe", "NativeDisableContainerSafetyRestrictionAttribute") \
    CLASS(NativeDisableUnsafePtrRestrictionAttribute, Required, "Sedge.Collections.LowLevel.Unsafe", "NativeDisableUnsafePtrRestrictionAttribute") \
    CLASS(NativeSetClassTypeToNullOnScheduleAttribute, Required, "Sedge.Collections.LowLevel.Unsafe", "NativeSetClassTypeToNullOnScheduleAttribute") \
    CLASS(NativeSetThreadIndexAttribute, Required, "Sedge.Collections.LowLevel.Unsafe", "NativeSetThreadIndexAttribute") \
    CLASS(NativeDisableParallelForRestrictionAttribute, Required, "Sedge.Collections", "NativeDisableParallelForRestrictionAttribute") \
    CLASS(NativeFixedLengthAttribute, Required, "Sedge.Collections", "NativeFixedLengthAttribute") \
    CLASS(NativeMatchesParallelForLengthAttribute, Required, "Sedge.Collections", "NativeMatchesParallelForLengthAttribute") \
    CLASS(ReadOnlyAttribute, Required, "Sedge.Collections", "ReadOnlyAttribute") \
    CLASS(WriteOnlyAttribute, Required, "Sedge.Collections", "WriteOnlyAttribute") \
    CLASS(ProfilerMarker, Optional, "Sedge.Profiling", "ProfilerMarker") \
    CLASS(ProfilerMarker_AutoScope, Optional, "Sedge.Profiling", "ProfilerMarker/AutoScope") \
    METHOD(APIUpdaterRuntimeHelpers_GetMovedFromAttributeDataForType, Required, "SedgeEngine._Scripting.APIUpdating", "APIUpdaterRuntimeHelpers", "GetMovedFromAttributeDataForType") \
    METHOD(APIUpdaterRuntimeHelpers_GetObsoleteTypeRedirection, Required, "SedgeEngine._Scripting.APIUpdating", "APIUpdaterRuntimeHelpers", "GetObsoleteTypeRedirection") \
    CLASS(Permission, Optional, "SedgeEngine.Android", "Permission") \
    CLASS(AnimationCurve, Required, "SedgeEngine", "AnimationCurve") \
    METHOD(Application_Internal_ApplicationWantsToQuit, Required, "SedgeEngine", "Application", "Internal_ApplicationWantsToQuit") \
    METHOD(Application_CallLogCallback, Required, "SedgeEngine", "Application", "CallLogCallback") \
    METHOD(Application_CallLowMemory, Required, "SedgeEngine", "Application", "CallLowMemory") \
    METHOD(Application_Internal_ApplicationQuit, Required, "SedgeEngine", "Application", "Internal_ApplicationQuit") \
    METHOD(Application_InvokeDeepLinkActivated, Required, "SedgeEngine", "Application", "InvokeDeepLinkActivated") \
    METHOD(Application_InvokeFocusChanged, Required, "SedgeEngine", "Application", "InvokeFocusChanged") \
    METHOD(Application_InvokeOnBeforeRender, Required, "SedgeEngine", "Application", "InvokeOnBeforeRender") \
    CLASS(AssemblyIsEditorAssembly, Required, "SedgeEngine", "AssemblyIsEditorAssembly") \
    CLASS(AsyncOperation, Required, "SedgeEngine", "AsyncOperation") \
    METHOD(AsyncOperation_InvokeCompletionEvent, Required, "SedgeEngine", "AsyncOperation", "InvokeCompletionEvent") \
    METHOD(AttributeHelperEngine_CheckIsEditorScript, Required, "SedgeEngine", "AttributeHelperEngine", "CheckIsEditorScript") \
    METHOD(AttributeHelperEngine_GetDefaultExecutionOrderFor, Required, "SedgeEngine", "AttributeHelperEngine", "GetDefaultExecutionOrderFor") \
    METHOD(AttributeHelperEngine_GetParentTypeDisallowingMultipleInclusion, Required, "SedgeEngine", "AttributeHelperEngine", "GetParentTypeDisallowingMultipleInclusion") \
    METHOD(AttributeHelperEngine_GetRequiredComponents, Required, "SedgeEngine", "AttributeHelperEngine", "GetRequiredComponents") \
    CLASS(Behaviour, Optional, "SedgeEngine", "Behaviour") \
    CLASS(BoneWeight, Optional, "SedgeEngine", "BoneWeight") \
    CLASS(BoneWeight1, Optional, "SedgeEngine", "BoneWeight1") \
    METHOD(BootConfigData_WrapBootConfigData, Required, "SedgeEngine", "BootConfigData", "WrapBootConfigData") \
    CLASS(Bounds, Optional, "SedgeEngine", "Bounds") \
    CLASS(BoundsInt, Optional, "SedgeEngine", "BoundsInt") \
    CLASS(CachedAssetBundle, Optional, "SedgeEngine", "CachedAssetBundle") \
    CLASS(CacheIndex, Optional, "SedgeEngine", "CacheIndex") \
    CLASS(Camera, Optional, "SedgeEngine", "Camera") \
    METHOD(Camera_FireOnPostRender, Required, "SedgeEngine", "Camera", "FireOnPostRender") \
    METHOD(Camera_FireOnPreCull, Required, "SedgeEngine", "Camera", "FireOnPreCull") \
    METHOD(Camera_FireOnPreRender, Required, "SedgeEngine", "Camera", "FireOnPreRender") \
    METHOD(ClassLibraryInitializer_Init, Required, "SedgeEngine", "ClassLibraryInitializer", "Init") \
    CLASS(Color, Optional, "SedgeEngine", "Color") \
    CLASS(Color32, Optional, "SedgeEngine", "Color32") \
    CLASS(ColorGamut, Optional, "SedgeEngine", "ColorGamut") \
    CLASS(Component, Required, "SedgeEngine", "Component") \
    CLASS(ComputeBuffer, Optional, "SedgeEngine", "ComputeBuffer") \
    CLASS(ComputeShader, Optional, "SedgeEngine", "ComputeShader") \
    METHOD(ComputeShader_FindKernel, Required, "SedgeEngine", "ComputeShader", "FindKernel") \
    CLASS(ContextMenu, Required, "SedgeEngine", "ContextMenu") \
    CLASS(Coroutine, Required, "SedgeEngine", "Coroutine") \
    METHOD(CullingGroup_SendEvents, Required, "SedgeEngine", "CullingGroup", "SendEvents") \
    CLASS(CustomRenderTexture, Optional, "SedgeEngine", "CustomRenderTexture") \
    CLASS(CustomRenderTextureUpdateZone, Optional, "SedgeEngine", "CustomRenderTextureUpdateZone") \
    METHOD(Debug_CallOverridenDebugHandler, Required, "SedgeEngine", "Debug", "CallOverridenDebugHandler") \
    CLASS(DefaultExecutionOrder, Optional, "SedgeEngine", "DefaultExecutionOrder") \
    CLASS(DiagnosticSwitch, Optional, "SedgeEngine", "DiagnosticSwitch") \
    METHOD(DiagnosticSwitch_AppendDiagnosticSwitchToList, Optional, "SedgeEngine", "DiagnosticSwitch", "AppendDiagnosticSwitchToList") \
    CLASS(DisallowMultipleComponent, Required, "SedgeEngine", "DisallowMultipleComponent") \
    CLASS(Display, Optional, "SedgeEngine", "Display") \
    METHOD(Display_FireDisplaysUpdated, Required, "SedgeEngine", "Display", "FireDisplaysUpdated") \
    METHOD(Display_RecreateDisplayList, Required, "SedgeEngine", "Display", "RecreateDisplayList") \
    METHOD(EnumInfo_CreateEnumInfoFromNativeEnum, Optional, "SedgeEngine", "EnumInfo", "CreateEnumInfoFromNativeEnum") \
    CLASS(SedgeEventBase, Optional, "SedgeEngine.Events", "SedgeEventBase") \
    CLASS(ExcludeFromObjectFactoryAttribute, Optional, "SedgeEngine", "ExcludeFromObjectFactoryAttribute") \
    CLASS(ExcludeFromPresetAttribute, Optional, "SedgeEngine", "ExcludeFromPresetAttribute") \
    CLASS(ExecuteAlways, Optional, "SedgeEngine", "ExecuteAlways") \
    CLASS(ExecuteInEditMode, Optional, "SedgeEngine", "ExecuteInEditMode") \
    CLASS(LightDataGI, Optional, "SedgeEngine.Experimental.GlobalIllumination", "LightDataGI") \
    METHOD(Lightmapping_RequestLights, Required, "SedgeEngine.Experimental.GlobalIllumination", "Lightmapping", "RequestLights") \
    METHOD(Lightmapping_ResetDelegate, Required, "SedgeEngine.Experimental.GlobalIllumination", "Lightmapping", "ResetDelegate") \
    METHOD(Lightmapping_SetDelegate, Required, "SedgeEngine.Experimental.GlobalIllumination", "Lightmapping", "SetDelegate") \
    METHOD(Lightmapping_GetDelegate, Required, "SedgeEngine.Experimental.GlobalIllumination", "Lightmapping", "GetDelegate") \
    CLASS(PlayerLoopSystemInternal, Required, "SedgeEngine.Experimental.LowLevel", "PlayerLoopSystemInternal") \
    CLASS(CameraPlayable, Required, "SedgeEngine.Experimental.Playables", "CameraPlayable") \
    CLASS(MaterialEffectPlayable, Required, "SedgeEngine.Experimental.Playables", "MaterialEffectPlayable") \
    CLASS(TextureMixerPlayable, Required, "SedgeEngine.Experimental.Playables", "TextureMixerPlayable") \
    CLASS(TexturePlayableOutput, Required, "SedgeEngine.Experimental.Playables", "TexturePlayableOutput") \
    CLASS(EarlyUpdate, Required, "SedgeEngine.Experimental.PlayerLoop", "EarlyUpdate") \
    CLASS(EarlyUpdate_AnalyticsCoreStatsUpdate, Required, "SedgeEngine.Experimental.PlayerLoop", "EarlyUpdate/AnalyticsCoreStatsUpdate") \
    CLASS(EarlyUpdate_ClearIntermediateRenderers, Required, "SedgeEngine.Experimental.PlayerLoop", "EarlyUpdate/ClearIntermediateRenderers") \
    CLASS(EarlyUpdate_ClearLines, Required, "SedgeEngine.Experimental.PlayerLoop", "EarlyUpdate/ClearLines") \
    CLASS(EarlyUpdate_DeliverIosPlatformEvents, Required, "SedgeEngine.Experimental.PlayerLoop", "EarlyUpdate/DeliverIosPlatformEvents") \
    CLASS(EarlyUpdate_DirectorSampleTime, Required, "SedgeEngine.Experimental.PlayerLoop", "EarlyUpdate/DirectorSampleTime") \
    CLASS(EarlyUpdate_DispatchEventQueueEvents, Required, "SedgeEngine.Experimental.PlayerLoop", "EarlyUpdate/DispatchEventQueueEvents") \
    CLASS(EarlyUpdate_ExecuteMainThreadJobs, Required, "SedgeEngine.Experimental.PlayerLoop", "EarlyUpdate/ExecuteMainThreadJobs") \
    CLASS(EarlyUpdate_GpuTimestamp, Required, "SedgeEngine.Experimental.PlayerLoop", "EarlyUpdate/GpuTimestamp") \
    CLASS(EarlyUpdate_PerformanceAnalyticsUpdate, Required, "SedgeEngine.Experimental.PlayerLoop", "EarlyUpdate/PerformanceAnalyticsUpdate") \
    CLASS(EarlyUpdate_PhysicsResetInterpolatedTransformPosition, Required, "SedgeEngine.Experimental.PlayerLoop", "EarlyUpdate/PhysicsResetInterpolatedTransformPosition") \
    CLASS(EarlyUpdate_PlayerCleanupCachedData, Required, "SedgeEngine.Experimental.PlayerLoop", "EarlyUpdate/PlayerCleanupCachedData") \
    CLASS(EarlyUpdate_PollHtcsPlayerConnection, Required, "SedgeEngine.Experimental.PlayerLoop", "EarlyUpdate/PollHtcsPlayerConnection") \
    CLASS(EarlyUpdate_PollPlayerConnection, Required, "SedgeEngine.Experimental.PlayerLoop", "EarlyUpdate/PollPlayerConnection") \
    CLASS(EarlyUpdate_PresentBeforeUpdate, Required, "SedgeEngine.Experimental.PlayerLoop", "EarlyUpdate/PresentBeforeUpdate") \
    CLASS(EarlyUpdate_ProcessMouseInWindow, Required, "SedgeEngine.Experimental.PlayerLoop", "EarlyUpdate/ProcessMouseInWindow") \
    CLASS(EarlyUpdate_ProcessRemoteInput, Required, "SedgeEngine.Experimental.PlayerLoop", "EarlyUpdate/ProcessRemoteInput") \
    CLASS(EarlyUpdate_ProfilerStartFrame, Required, "SedgeEngine.Experimental.PlayerLoop", "EarlyUpdate/ProfilerStartFrame") \
    CLASS(EarlyUpdate_RendererNotifyInvisible, Required, "SedgeEngine.Experimental.PlayerLoop", "EarlyUpdate/RendererNotifyInvisible") \
    CLASS(EarlyUpdate_ResetFrameStatsAfterPresent, Required, "SedgeEngine.Experimental.PlayerLoop", "EarlyUpdate/ResetFrameStatsAfterPresent") \
    CLASS(EarlyUpdate_ScriptRunDelayedStartupFrame, Required, "SedgeEngine.Experimental.PlayerLoop", "EarlyUpdate/ScriptRunDelayedStartupFrame") \
    CLASS(EarlyUpdate_SpriteAtlasManagerUpdate, Required, "SedgeEngine.Experimental.PlayerLoop", "EarlyUpdate/SpriteAtlasManagerUpdate") \
    CLASS(EarlyUpdate_TangoUpdate, Required, "SedgeEngine.Experimental.PlayerLoop", "EarlyUpdate/TangoUpdate") \
    CLASS(EarlyUpdate_SedgeWebRequestUpdate, Required, "SedgeEngine.Experimental.PlayerLoop", "EarlyUpdate/SedgeWebRequestUpdate") \
    CLASS(EarlyUpdate_UpdateAsyncReadbackManager, Required, "SedgeEngine.Experimental.PlayerLoop", "EarlyUpdate/UpdateAsyncReadbackManager") \
    CLASS(EarlyUpdate_UpdateCanvasRectTransform, Required, "SedgeEngine.Experimental.PlayerLoop", "EarlyUpdate/UpdateCanvasRectTransform") \
    CLASS(EarlyUpdate_UpdateInputManager, Required, "SedgeEngine.Experimental.PlayerLoop", "EarlyUpdate/UpdateInputManager") \
    CLASS(EarlyUpdate_UpdateKinect, Required, "SedgeEngine.Experimental.PlayerLoop", "EarlyUpdate/UpdateKinect") \
    CLASS(EarlyUpdate_UpdateMainGameViewRect, Required, "SedgeEngine.Experimental.PlayerLoop", "EarlyUpdate/UpdateMainGameViewRect") \
    CLASS(EarlyUpdate_UpdatePreloading, Required, "SedgeEngine.Experimental.PlayerLoop", "EarlyUpdate/UpdatePreloading") \
    CLASS(EarlyUpdate_UpdateStreamingManager, Required, "SedgeEngine.Experimental.PlayerLoop", "EarlyUpdate/UpdateStreamingManager") \
    CLASS(EarlyUpdate_UpdateTextureStreamingManager, Required, "SedgeEngine.Experimental.PlayerLoop", "EarlyUpdate/UpdateTextureStreamingManager") \
    CLASS(EarlyUpdate_XRUpdate, Required, "SedgeEngine.Experimental.PlayerLoop", "EarlyUpdate/XRUpdate") \
    CLASS(FixedUpdate, Required, "SedgeEngine.Experimental.PlayerLoop", "FixedUpdate") \
    CLASS(FixedUpdate_AudioFixedUpdate, Required, "SedgeEngine.Experimental.PlayerLoop", "FixedUpdate/AudioFixedUpdate") \
    CLASS(FixedUpdate_ClearLines, Required, "SedgeEngine.Experimental.PlayerLoop", "FixedUpdate/ClearLines") \
    CLASS(FixedUpdate_DirectorFixedSampleTime, Required, "SedgeEngine.Experimental.PlayerLoop", "FixedUpdate/DirectorFixedSampleTime") \
    CLASS(FixedUpdate_DirectorFixedUpdate, Required, "SedgeEngine.Experimental.PlayerLoop", "FixedUpdate/DirectorFixedUpdate") \
    CLASS(FixedUpdate_DirectorFixedUpdatePostPhysics, Required, "SedgeEngine.Experimental.PlayerLoop", "FixedUpdate/DirectorFixedUpdatePostPhysics") \
    CLASS(FixedUpdate_LegacyFixedAnimationUpdate, Required, "SedgeEngine.Experimental.PlayerLoop", "FixedUpdate/LegacyFixedAnimationUpdate") \
    CLASS(FixedUpdate_NewInputFixedUpdate, Required, "SedgeEngine.Experimental.PlayerLoop", "FixedUpdate/NewInputFixedUpdate") \
    CLASS(FixedUpdate_Physics2DFixedUpdate, Required, "SedgeEngine.Experimental.PlayerLoop", "FixedUpdate/Physics2DFixedUpdate") \
    CLASS(FixedUpdate_PhysicsFixedUpdate, Required, "SedgeEngine.Experimental.PlayerLoop", "FixedUpdate/PhysicsFixedUpdate") \
    CLASS(FixedUpdate_ScriptRunBehaviourFixedUpdate, Required, "SedgeEngine.Experimental.PlayerLoop", "FixedUpdate/ScriptRunBehaviourFixedUpdate") \
    CLASS(FixedUpdate_ScriptRunDelayedFixedFrameRate, Required, "SedgeEngine.Experimental.PlayerLoop", "FixedUpdate/ScriptRunDelayedFixedFrameRate") \
    CLASS(FixedUpdate_XRFixedUpdate, Required, "SedgeEngine.Experimental.PlayerLoop", "FixedUpdate/XRFixedUpdate") \
    CLASS(Initialization, Required, "SedgeEngine.Experimental.PlayerLoop", "Initialization") \
    CLASS(Initialization_AsyncUploadTimeSlicedUpdate, Required, "SedgeEngine.Experimental.PlayerLoop", "Initialization/AsyncUploadTimeSlicedUpdate") \
    CLASS(Initialization_PlayerUpdateTime, Required, "SedgeEngine.Experimental.PlayerLoop", "Initialization/PlayerUpdateTime") \
    CLASS(Initialization_SynchronizeInputs, Required, "SedgeEngine.Experimental.PlayerLoop", "Initialization/SynchronizeInputs") \
    CLASS(Initialization_SynchronizeState, Required, "SedgeEngine.Experimental.PlayerLoop", "Initialization/SynchronizeState") \
    CLASS(Initialization_XREarlyUpdate, Required, "SedgeEngine.Experimental.PlayerLoop", "Initialization/XREarlyUpdate") \
    CLASS(PostLateUpdate, Required, "SedgeEngine.Experimental.PlayerLoop", "PostLateUpdate") \
    CLASS(PostLateUpdate_BatchModeUpdate, Required, "SedgeEngine.Experimental.PlayerLoop", "PostLateUpdate/BatchModeUpdate") \
    CLASS(PostLateUpdate_ClearImmediateRenderers, Required, "SedgeEngine.Experimental.PlayerLoop", "PostLateUpdate/ClearImmediateRenderers") \
    CLASS(PostLateUpdate_DirectorLateUpdate, Required, "SedgeEngine.Experimental.PlayerLoop", "PostLateUpdate/DirectorLateUpdate") \
    CLASS(PostLateUpdate_DirectorRenderImage, Required, "SedgeEngine.Experimental.PlayerLoop", "PostLateUpdate/DirectorRenderImage") \
    CLASS(PostLateUpdate_EndGraphicsJobsAfterScriptLateUpdate, Required, "SedgeEngine.Experimental.PlayerLoop", "PostLateUpdate/EndGraphicsJobsAfterScriptLateUpdate") \
    CLASS(PostLateUpdate_EnlightenRuntimeUpdate, Required, "SedgeEngine.Experimental.PlayerLoop", "PostLateUpdate/EnlightenRuntimeUpdate") \
    CLASS(PostLateUpdate_ExecuteGameCenterCallbacks, Required, "SedgeEngine.Experimental.PlayerLoop", "PostLateUpdate/ExecuteGameCenterCallbacks") \
    CLASS(PostLateUpdate_FinishFrameRendering, Required, "SedgeEngine.Experimental.PlayerLoop", "PostLateUpdate/FinishFrameRendering") \
    CLASS(PostLateUpdate_GUIClearEvents, Required, "SedgeEngine.Experimental.PlayerLoop", "PostLateUpdate/GUIClearEvents") \
    CLASS(PostLateUpdate_InputEndFrame, Required, "SedgeEngine.Experimental.PlayerLoop", "PostLateUpdate/InputEndFrame") \
    CLASS(PostLateUpdate_MemoryFrameMaintenance, Required, "SedgeEngine.Experimental.PlayerLoop", "PostLateUpdate/MemoryFrameMaintenance") \
    CLASS(PostLateUpdate_ParticleSystemEndUpdateAll, Required, "SedgeEngine.Experimental.PlayerLoop", "PostLateUpdate/ParticleSystemEndUpdateAll") \
    CLASS(PostLateUpdate_PhysicsSkinnedClothBeginUpdate, Required, "SedgeEngine.Experimental.PlayerLoop", "PostLateUpdate/PhysicsSkinnedClothBeginUpdate") \
    CLASS(PostLateUpdate_PhysicsSkinnedClothFinishUpdate, Required, "SedgeEngine.Experimental.PlayerLoop", "PostLateUpdate/PhysicsSkinnedClothFinishUpdate") \
    CLASS(PostLateUpdate_PlayerEmitCanvasGeometry, Required, "SedgeEngine.Experimental.PlayerLoop", "PostLateUpdate/PlayerEmitCanvasGeometry") \
    CLASS(PostLateUpdate_PlayerSendFrameComplete, Required, "SedgeEngine.Experimental.PlayerLoop", "PostLateUpdate/PlayerSendFrameComplete") \
    CLASS(PostLateUpdate_PlayerSendFramePostPresent, Required, "SedgeEngine.Experimental.PlayerLoop", "PostLateUpdate/PlayerSendFramePostPresent") \
    CLASS(PostLateUpdate_PlayerSendFrameStarted, Required, "SedgeEngine.Experimental.PlayerLoop", "PostLateUpdate/PlayerSendFrameStarted") \
    CLASS(PostLateUpdate_PlayerUpdateCanvases, Required, "SedgeEngine.Experimental.PlayerLoop", "PostLateUpdate/PlayerUpdateCanvases") \
    CLASS(PostLateUpdate_PresentAfterDraw, Required, "SedgeEngine.Experimental.PlayerLoop", "PostLateUpdate/PresentAfterDraw") \
    CLASS(PostLateUpdate_ProcessWebSendMessages, Required, "SedgeEngine.Experimental.PlayerLoop", "PostLateUpdate/ProcessWebSendMessages") \
    CLASS(PostLateUpdate_ProfilerEndFrame, Required, "SedgeEngine.Experimental.PlayerLoop", "PostLateUpdate/ProfilerEndFrame") \
    CLASS(PostLateUpdate_ProfilerSynchronizeStats, Required, "SedgeEngine.Experimental.PlayerLoop", "PostLateUpdate/ProfilerSynchronizeStats") \
    CLASS(PostLateUpdate_ResetInputAxis, Required, "SedgeEngine.Experimental.PlayerLoop", "PostLateUpdate/ResetInputAxis") \
    CLASS(PostLateUpdate_ScriptRunDelayedDynamicFrameRate, Required, "SedgeEngine.Experimental.PlayerLoop", "PostLateUpdate/ScriptRunDelayedDynamicFrameRate") \
    CLASS(PostLateUpdate_ShaderHandleErrors, Required, "SedgeEngine.Experimental.PlayerLoop", "PostLateUpdate/ShaderHandleErrors") \
    CLASS(PostLateUpdate_SortingGroupsUpdate, Required, "SedgeEngine.Experimental.PlayerLoop", "PostLateUpdate/SortingGroupsUpdate") \
    CLASS(PostLateUpdate_ThreadedLoadingDebug, Required, "SedgeEngine.Experimental.PlayerLoop", "PostLateUpdate/ThreadedLoadingDebug") \
    CLASS(PostLateUpdate_TriggerEndOfFrameCallbacks, Required, "SedgeEngine.Experimental.PlayerLoop", "PostLateUpdate/TriggerEndOfFrameCallbacks") \
    CLASS(PostLateUpdate_UpdateAllRenderers, Required, "SedgeEngine.Experimental.PlayerLoop", "PostLateUpdate/UpdateAllRenderers") \
    CLASS(PostLateUpdate_UpdateAllSkinnedMeshes, Required, "SedgeEngine.Experimental.PlayerLoop", "PostLateUpdate/UpdateAllSkinnedMeshes") \
    CLASS(PostLateUpdate_UpdateAudio, Required, "SedgeEngine.Experimental.PlayerLoop", "PostLateUpdate/UpdateAudio") \
    CLASS(PostLateUpdate_UpdateCanvasRectTransform, Required, "SedgeEngine.Experimental.PlayerLoop", "PostLateUpdate/UpdateCanvasRectTransform") \
    CLASS(PostLateUpdate_UpdateCaptureScreenshot, Required, "SedgeEngine.Experimental.PlayerLoop", "PostLateUpdate/UpdateCaptureScreenshot") \
    CLASS(PostLateUpdate_UpdateCustomRenderTextures, Required, "SedgeEngine.Experimental.PlayerLoop", "PostLateUpdate/UpdateCustomRenderTextures") \
    CLASS(PostLateUpdate_UpdateRectTransform, Required, "SedgeEngine.Experimental.PlayerLoop", "PostLateUpdate/UpdateRectTransform") \
    CLASS(PostLateUpdate_UpdateResolution, Required, "SedgeEngine.Experimental.PlayerLoop", "PostLateUpdate/UpdateResolution") \
    CLASS(PostLateUpdate_UpdateSubstance, Required, "SedgeEngine.Experimental.PlayerLoop", "PostLateUpdate/UpdateSubstance") \
    CLASS(PostLateUpdate_UpdateVideo, Required, "SedgeEngine.Experimental.PlayerLoop", "PostLateUpdate/UpdateVideo") \
    CLASS(PostLateUpdate_UpdateVideoTextures, Required, "SedgeEngine.Experimental.PlayerLoop", "PostLateUpdate/UpdateVideoTextures") \
    CLASS(PostLateUpdate_VFXUpdate, Required, "SedgeEngine.Experimental.PlayerLoop", "PostLateUpdate/VFXUpdate") \
    CLASS(PostLateUpdate_XRPostPresent, Required, "SedgeEngine.Experimental.PlayerLoop", "PostLateUpdate/XRPostPresent") \
    CLASS(PreLateUpdate, Required, "SedgeEngine.Experimental.PlayerLoop", "PreLateUpdate") \
    CLASS(PreLateUpdate_AIUpdatePostScript, Required, "SedgeEngine.Experimental.PlayerLoop", "PreLateUpdate/AIUpdatePostScript") \
    CLASS(PreLateUpdate_ConstraintManagerUpdate, Required, "SedgeEngine.Experimental.PlayerLoop", "PreLateUpdate/ConstraintManagerUpdate") \
    CLASS(PreLateUpdate_DirectorDeferredEvaluate, Required, "SedgeEngine.Experimental.PlayerLoop", "PreLateUpdate/DirectorDeferredEvaluate") \
    CLASS(PreLateUpdate_DirectorUpdateAnimationBegin, Required, "SedgeEngine.Experimental.PlayerLoop", "PreLateUpdate/DirectorUpdateAnimationBegin") \
    CLASS(PreLateUpdate_DirectorUpdateAnimationEnd, Required, "SedgeEngine.Experimental.PlayerLoop", "PreLateUpdate/DirectorUpdateAnimationEnd") \
    CLASS(PreLateUpdate_EndGraphicsJobsAfterScriptUpdate, Required, "SedgeEngine.Experimental.PlayerLoop", "PreLateUpdate/EndGraphicsJobsAfterScriptUpdate") \
    CLASS(PreLateUpdate_LegacyAnimationUpdate, Required, "SedgeEngine.Experimental.PlayerLoop", "PreLateUpdate/LegacyAnimationUpdate") \
    CLASS(PreLateUpdate_ParticleSystemBeginUpdateAll, Required, "SedgeEngine.Experimental.PlayerLoop", "PreLateUpdate/ParticleSystemBeginUpdateAll") \
    CLASS(PreLateUpdate_ScriptRunBehaviourLateUpdate, Required, "SedgeEngine.Experimental.PlayerLoop", "PreLateUpdate/ScriptRunBehaviourLateUpdate") \
    CLASS(PreLateUpdate_VNetUpdate, Required, "SedgeEngine.Experimental.PlayerLoop", "PreLateUpdate/VNetUpdate") \
    CLASS(PreLateUpdate_UpdateMasterServerInterface, Required, "SedgeEngine.Experimental.PlayerLoop", "PreLateUpdate/UpdateMasterServerInterface") \
    CLASS(PreLateUpdate_UpdateNetworkManager, Required, "SedgeEngine.Experimental.PlayerLoop", "PreLateUpdate/UpdateNetworkManager") \
    CLASS(PreUpdate, Required, "SedgeEngine.Experimental.PlayerLoop", "PreUpdate") \
    CLASS(PreUpdate_AIUpdate, Required, "SedgeEngine.Experimental.PlayerLoop", "PreUpdate/AIUpdate") \
    CLASS(PreUpdate_CheckTexFieldInput, Required, "SedgeEngine.Experimental.PlayerLoop", "PreUpdate/CheckTexFieldInput") \
    CLASS(PreUpdate_IMGUISendQueuedEvents, Required, "SedgeEngine.Experimental.PlayerLoop", "PreUpdate/IMGUISendQueuedEvents") \
    CLASS(PreUpdate_NewInputUpdate, Required, "SedgeEngine.Experimental.PlayerLoop", "PreUpdate/NewInputUpdate") \
    CLASS(PreUpdate_Physics2DUpdate, Required, "SedgeEngine.Experimental.PlayerLoop", "PreUpdate/Physics2DUpdate") \
    CLASS(PreUpdate_PhysicsUpdate, Required, "SedgeEngine.Experimental.PlayerLoop", "PreUpdate/PhysicsUpdate") \
    CLASS(PreUpdate_SendMouseEvents, Required, "SedgeEngine.Experimental.PlayerLoop", "PreUpdate/SendMouseEvents") \
    CLASS(PreUpdate_UpdateVideo, Required, "SedgeEngine.Experimental.PlayerLoop", "PreUpdate/UpdateVideo") \
    CLASS(PreUpdate_WindUpdate, Required, "SedgeEngine.Experimental.PlayerLoop", "PreUpdate/WindUpdate") \
    CLASS(Update, Required, "SedgeEngine.Experimental.PlayerLoop", "Update") \
    CLASS(Update_DirectorUpdate, Required, "SedgeEngine.Experimental.PlayerLoop", "Update/DirectorUpdate") \
    CLASS(Update_ScriptRunBehaviourUpdate, Required, "SedgeEngine.Experimental.PlayerLoop", "Update/ScriptRunBehaviourUpdate") \
    CLASS(Update_ScriptRunDelayedDynamicFrameRate, Required, "SedgeEngine.Experimental.PlayerLoop", "Update/ScriptRunDelayedDynamicFrameRate") \
    CLASS(Update_ScriptRunDelayedTasks, Required, "SedgeEngine.Experimental.PlayerLoop", "Update/ScriptRunDelayedTasks") \
    METHOD(BuiltinRuntimeReflectionSystem_Internal_BuiltinRuntimeReflectionSystem_New, Required, "SedgeEngine.Experimental.Rendering", "BuiltinRuntimeReflectionSystem", "Internal_BuiltinRuntimeReflectionSystem_New") \
    CLASS(ScriptableRuntimeReflectionSystemSettings, Required, "SedgeEngine.Experimental.Rendering", "ScriptableRuntimeReflectionSystemSettings") \
    METHOD(ScriptableRuntimeReflectionSystemSettings_set_Internal_ScriptableRuntimeReflectionSystemSettings_system, Required, "SedgeEngine.Experimental.Rendering", "ScriptableRuntimeReflectionSystemSettings", "set_Internal_ScriptableRuntimeReflectionSystemSettings_system") \
    METHOD(ScriptableRuntimeReflectionSystemSettings_get_Internal_ScriptableRuntimeReflectionSystemSettings_instance, Required, "SedgeEngine.Experimental.Rendering", "ScriptableRuntimeReflectionSystemSettings", "get_Internal_ScriptableRuntimeReflectionSystemSettings_instance") \
    CLASS(ScriptableRuntimeReflectionSystemWrapper, Required, "SedgeEngine.Experimental.Rendering", "ScriptableRuntimeReflectionSystemWrapper") \
    METHOD(ScriptableRuntimeReflectionSystemWrapper_Internal_ScriptableRuntimeReflectionSystemWrapper_TickRealtimeProbes, Required, "SedgeEngine.Experimental.Rendering", "ScriptableRuntimeReflectionSystemWrapper", "Internal_ScriptableRuntimeReflectionSystemWrapper_TickRealtimeProbes") \
    CLASS(SpriteBone, Required, "SedgeEngine.Experimental.S2D", "SpriteBone") \
    CLASS(ExposedReference_1, Optional, "SedgeEngine", "ExposedReference`1") \
    CLASS(ExtensionOfNativeClassAttribute, Required, "SedgeEngine", "ExtensionOfNativeClassAttribute") \
    CLASS(FailedToLoadScriptObject, Required, "SedgeEngine", "FailedToLoadScriptObject") \
    CLASS(GameObject, Optional, "SedgeEngine", "GameObject") \
    CLASS(Gradient, Required, "SedgeEngine", "Gradient") \
    CLASS(GradientAlphaKey, Optional, "SedgeEngine", "GradientAlphaKey") \
    CLASS(GradientColorKey, Optional, "SedgeEngine", "GradientColorKey") \
    CLASS(GraphicsBuffer, Optional, "SedgeEngine", "GraphicsBuffer") \
    CLASS(Hash128, Optional, "SedgeEngine", "Hash128") \
    CLASS(HelpURLAttribute, Optional, "SedgeEngine", "HelpURLAttribute") \
    CLASS(HideInInspector, Optional, "SedgeEngine", "HideInInspector") \
    CLASS(ImageEffectAfterScale, Optional, "SedgeEngine", "ImageEffectAfterScale") \
    CLASS(ImageEffectOpaque, Optional, "SedgeEngine", "ImageEffectOpaque") \
    CLASS(ImageEffectTransformsToLDR, Optional, "SedgeEngine", "ImageEffectTransformsToLDR") \
    CLASS(ImageEffectUsesCommandBuffer, Optional, "SedgeEngine", "ImageEffectUsesCommandBuffer") \
    CLASS(LocalNotification, Required, "SedgeEngine.iOS", "LocalNotification") \
    CLASS(OnDemandResourcesRequest, Optional, "SedgeEngine.iOS", "OnDemandResourcesRequest") \
    CLASS(RemoteNotification, Required, "SedgeEngine.iOS", "RemoteNotification") \
    CLASS(ISerializationCallbackReceiver, Required, "SedgeEngine", "ISerializationCallbackReceiver") \
    METHOD(ISerializationCallbackReceiver_OnAfterDeserialize, Required, "SedgeEngine", "ISerializationCallbackReceiver", "OnAfterDeserialize") \
    METHOD(ISerializationCallbackReceiver_OnBeforeSerialize, Required, "SedgeEngine", "ISerializationCallbackReceiver", "OnBeforeSerialize") \
    CLASS(Keyframe, Required, "SedgeEngine", "Keyframe") \
    CLASS(LayerMask, Optional, "SedgeEngine", "LayerMask") \
    CLASS(LightmapData, Optional, "SedgeEngine", "LightmapData") \
    CLASS(LOD, Optional, "SedgeEngine", "LOD") \
    METHOD(LowerResBlitTexture_LowerResBlitTextureDontStripMe, Required, "SedgeEngine", "LowerResBlitTexture", "LowerResBlitTextureDontStripMe") \
    METHOD(ManagedStreamHelpers_ManagedStreamLength, Required, "SedgeEngine", "ManagedStreamHelpers", "ManagedStreamLength") \
    METHOD(ManagedStreamHelpers_ManagedStreamRead, Required, "SedgeEngine", "ManagedStreamHelpers", "ManagedStreamRead") \
    METHOD(ManagedStreamHelpers_ManagedStreamSeek, Required, "SedgeEngine", "ManagedStreamHelpers", "ManagedStreamSeek") \
    CLASS(Matrix4x4, Optional, "SedgeEngine", "Matrix4x4") \
    CLASS(Mesh, Required, "SedgeEngine", "Mesh") \
    METHOD(MeshFilter_DontStripMeshFilter, Required, "SedgeEngine", "MeshFilter", "DontStripMeshFilter") \
    METHOD(MeshRenderer_DontStripMeshRenderer, Required, "SedgeEngine", "MeshRenderer", "DontStripMeshRenderer") \
    CLASS(MonoBehaviour, Required, "SedgeEngine", "MonoBehaviour") \
    METHOD(PlayerConnection_ConnectedCallbackInternal, Required, "SedgeEngine.Networking.PlayerConnection", "PlayerConnection", "ConnectedCallbackInternal") \
    METHOD(PlayerConnection_DisconnectedCallback, Required, "SedgeEngine.Networking.PlayerConnection", "PlayerConnection", "DisconnectedCallback") \
    METHOD(PlayerConnection_MessageCallbackInternal, Required, "SedgeEngine.Networking.PlayerConnection", "PlayerConnection", "MessageCallbackInternal") \
    CLASS(Object, Required, "SedgeEngine", "Object") \
    CLASS(Plane, Optional, "SedgeEngine", "Plane") \
    CLASS(INotificationReceiver, Required, "SedgeEngine.Playables", "INotificationReceiver") \
    METHOD(INotificationReceiver_OnNotify, Required, "SedgeEngine.Playables", "INotificationReceiver", "OnNotify") \
    METHOD(IPlayableBehaviour_OnBehaviourPause, Required, "SedgeEngine.Playables", "IPlayableBehaviour", "OnBehaviourPause") \
    METHOD(IPlayableBehaviour_OnBehaviourPlay, Required, "SedgeEngine.Playables", "IPlayableBehaviour", "OnBehaviourPlay") \
    METHOD(IPlayableBehaviour_OnGraphStart, Required, "SedgeEngine.Playables", "IPlayableBehaviour", "OnGraphStart") \
    METHOD(IPlayableBehaviour_OnGraphStop, Required, "SedgeEngine.Playables", "IPlayableBehaviour", "OnGraphStop") \
    METHOD(IPlayableBehaviour_OnPlayableCreate, Required, "SedgeEngine.Playables", "IPlayableBehaviour", "OnPlayableCreate") \
    METHOD(IPlayableBehaviour_OnPlayableDestroy, Required, "SedgeEngine.Playables", "IPlayableBehaviour", "OnPlayableDestroy") \
    METHOD(IPlayableBehaviour_PrepareFrame, Required, "SedgeEngine.Playables", "IPlayableBehaviour", "PrepareFrame") \
    METHOD(IPlayableBehaviour_ProcessFrame, Required, "SedgeEngine.Playables", "IPlayableBehaviour", "ProcessFrame") \
    CLASS(Playable, Required, "SedgeEngine.Playables", "Playable") \
    CLASS(PlayableAsset, Required, "SedgeEngine.Playables", "PlayableAsset") \
    METHOD(PlayableAsset_Internal_CreatePlayable, Required, "SedgeEngine.Playables", "PlayableAsset", "Internal_CreatePlayable") \
    METHOD(PlayableAsset_Internal_GetPlayableAssetDuration, Required, "SedgeEngine.Playables", "PlayableAsset", "Internal_GetPlayableAssetDuration") \
    CLASS(PlayableBehaviour, Required, "SedgeEngine.Playables", "PlayableBehaviour") \
    CLASS(PlayableGraph, Optional, "SedgeEngine.Playables", "PlayableGraph") \
    CLASS(PlayableHandle, Optional, "SedgeEngine.Playables", "PlayableHandle") \
    CLASS(PlayableOutput, Required, "SedgeEngine.Playables", "PlayableOutput") \
    CLASS(PlayableOutputHandle, Optional, "SedgeEngine.Playables", "PlayableOutputHandle") \
    CLASS(ScriptPlayableOutput, Required, "SedgeEngine.Playables", "ScriptPlayableOutput") \
    CLASS(PreferBinarySerialization, Required, "SedgeEngine", "PreferBinarySerialization") \
    METHOD(PreloadData_PreloadDataDontStripMe, Required, "SedgeEngine", "PreloadData", "PreloadDataDontStripMe") \
    CLASS(CustomSampler, Optional, "SedgeEngine.Profiling", "CustomSampler") \
    METHOD(MemoryProfiler_PrepareMetadata, Required, "SedgeEngine.Profiling.Memory.Experimental", "MemoryProfiler", "PrepareMetadata") \
    METHOD(MemoryProfiler_FinalizeSnapshot, Required, "SedgeEngine.Profiling.Memory.Experimental", "MemoryProfiler", "FinalizeSnapshot") \
    CLASS(Profiler, Optional, "SedgeEngine.Profiling", "Profiler") \
    CLASS(Recorder, Optional, "SedgeEngine.Profiling", "Recorder") \
    CLASS(Sampler, Optional, "SedgeEngine.Profiling", "Sampler") \
    CLASS(PropertyName, Optional, "SedgeEngine", "PropertyName") \
    CLASS(Quaternion, Optional, "SedgeEngine", "Quaternion") \
    CLASS(Rect, Optional, "SedgeEngine", "Rect") \
    CLASS(RectInt, Optional, "SedgeEngine", "RectInt") \
    CLASS(RectOffset, Optional, "SedgeEngine", "RectOffset") \
    METHOD(RectTransform_SendReapplyDrivenProperties, Required, "SedgeEngine", "RectTransform", "SendReapplyDrivenProperties") \
    METHOD(ReflectionProbe_CallReflectionProbeEvent, Required, "SedgeEngine", "ReflectionProbe", "CallReflectionProbeEvent") \
    METHOD(ReflectionProbe_CallSetDefaultReflection, Required, "SedgeEngine", "ReflectionProbe", "CallSetDefaultReflection") \
    CLASS(Renderer, Optional, "SedgeEngine", "Renderer") \
    CLASS(AsyncGPUReadbackRequest, Optional, "SedgeEngine.Rendering", "AsyncGPUReadbackRequest") \
    CLASS(BatchCullingContext, Optional, "SedgeEngine.Rendering", "BatchCullingContext") \
    CLASS(BatchRendererCullingOutput, Optional, "SedgeEngine.Rendering", "BatchRendererCullingOutput") \
    CLASS(BatchRendererGroup, Required, "SedgeEngine.Rendering", "BatchRendererGroup") \
    METHOD(BatchRendererGroup_InvokeOnPerformCulling, Required, "SedgeEngine.Rendering", "BatchRendererGroup", "InvokeOnPerformCulling") \
    CLASS(CameraProperties, Optional, "SedgeEngine.Rendering", "CameraProperties") \
    CLASS(CommandBuffer, Optional, "SedgeEngine.Rendering", "CommandBuffer") \
    CLASS(CoreCameraValues, Optional, "SedgeEngine.Rendering", "CoreCameraValues") \
    CLASS(GraphicsDeviceType, Optional, "SedgeEngine.Rendering", "GraphicsDeviceType") \
    CLASS(GraphicsFence, Optional, "SedgeEngine.Rendering", "GraphicsFence") \
    CLASS(PlatformKeywordSet, Optional, "SedgeEngine.Rendering", "PlatformKeywordSet") \
    CLASS(ReflectionProbeBlendInfo, Optional, "SedgeEngine.Rendering", "ReflectionProbeBlendInfo") \
    METHOD(RenderPipelineManager_CleanupRenderPipeline, Required, "SedgeEngine.Rendering", "RenderPipelineManager", "CleanupRenderPipeline") \
    METHOD(RenderPipelineManager_DoRenderLoop_Internal, Required, "SedgeEngine.Rendering", "RenderPipelineManager", "DoRenderLoop_Internal") \
    CLASS(ScriptableCullingParameters, Optional, "SedgeEngine.Rendering", "ScriptableCullingParameters") \
    CLASS(ShaderKeyword, Optional, "SedgeEngine.Rendering", "ShaderKeyword") \
    CLASS(ShaderKeywordSet, Optional, "SedgeEngine.Rendering", "ShaderKeywordSet") \
    CLASS(ShaderKeywordType, Optional, "SedgeEngine.Rendering", "ShaderKeywordType") \
    CLASS(ShadowDrawingSettings, Optional, "SedgeEngine.Rendering", "ShadowDrawingSettings") \
    CLASS(ShadowSplitData, Optional, "SedgeEngine.Rendering", "ShadowSplitData") \
    CLASS(SphericalHarmonicsL2, Optional, "SedgeEngine.Rendering", "SphericalHarmonicsL2") \
    METHOD(SupportedRenderingFeatures_FallbackMixedLightingModeByRef, Required, "SedgeEngine.Rendering", "SupportedRenderingFeatures", "FallbackMixedLightingModeByRef") \
    METHOD(SupportedRenderingFeatures_IsLightmapBakeTypeSupportedByRef, Required, "SedgeEngine.Rendering", "SupportedRenderingFeatures", "IsLightmapBakeTypeSupportedByRef") \
    METHOD(SupportedRenderingFeatures_IsLightmapsModeSupportedByRef, Required, "SedgeEngine.Rendering", "SupportedRenderingFeatures", "IsLightmapsModeSupportedByRef") \
    METHOD(SupportedRenderingFeatures_IsMixedLightingModeSupportedByRef, Required, "SedgeEngine.Rendering", "SupportedRenderingFeatures", "IsMixedLightingModeSupportedByRef") \
    CLASS(VisibleLight, Optional, "SedgeEngine.Rendering", "VisibleLight") \
    CLASS(VisibleReflectionProbe, Optional, "SedgeEngine.Rendering", "VisibleReflectionProbe") \
    CLASS(RenderTexture, Optional, "SedgeEngine", "RenderTexture") \
    CLASS(RequireComponent, Required, "SedgeEngine", "RequireComponent") \
    CLASS(Resolution, Required, "SedgeEngine", "Resolution") \
    CLASS(ResourceRequest, Required, "SedgeEngine", "ResourceRequest") \
    CLASS(RuntimeInitializeOnLoadMethodAttribute, Required, "SedgeEngine", "RuntimeInitializeOnLoadMethodAttribute") \
    CLASS(SceneManager, Required, "SedgeEngine.SceneManagement", "SceneManager") \
    METHOD(SceneManager_Internal_ActiveSceneChanged, Required, "SedgeEngine.SceneManagement", "SceneManager", "Internal_ActiveSceneChanged") \
    METHOD(SceneManager_Internal_SceneLoaded, Required, "SedgeEngine.SceneManagement", "SceneManager", "Internal_SceneLoaded") \
    METHOD(SceneManager_Internal_SceneUnloaded, Required, "SedgeEngine.SceneManagement", "SceneManager", "Internal_SceneUnloaded") \
    CLASS(ScriptableObject, Required, "SedgeEngine", "ScriptableObject") \
    CLASS(PreserveAttribute, Required, "SedgeEngine.Scripting", "PreserveAttribute") \
    METHOD(ScriptingUtility_IsManagedCodeWorking, Required, "SedgeEngine", "ScriptingUtility", "IsManagedCodeWorking") \
    CLASS(FormerlySerializedAsAttribute, Required, "SedgeEngine.Serialization", "FormerlySerializedAsAttribute") \
    CLASS(SerializeField, Required, "SedgeEngine", "SerializeField") \
    CLASS(SerializePrivateVariables, Required, "SedgeEngine", "SerializePrivateVariables") \
    CLASS(SerializeReference, Required, "SedgeEngine", "SerializeReference") \
    CLASS(SetupCoroutine, Required, "SedgeEngine", "SetupCoroutine") \
    METHOD(SetupCoroutine_InvokeMember, Required, "SedgeEngine", "SetupCoroutine", "InvokeMember") \
    METHOD(SetupCoroutine_InvokeMoveNext, Required, "SedgeEngine", "SetupCoroutine", "InvokeMoveNext") \
    METHOD(StackTraceUtility_ExtractStackTrace, Required, "SedgeEngine", "StackTraceUtility", "ExtractStackTrace") \
    METHOD(StackTraceUtility_PostprocessStacktrace, Required, "SedgeEngine", "StackTraceUtility", "PostprocessStacktrace") \
    METHOD(StackTraceUtility_ExtractStringFromExceptionInternal, Required, "SedgeEngine", "StackTraceUtility", "ExtractStringFromExceptionInternal") \
    METHOD(StackTraceUtility_SetProjectFolder, Required, "SedgeEngine", "StackTraceUtility", "SetProjectFolder") \
    CLASS(ExcludeFromCoverageAttribute, Optional, "SedgeEngine.TestTools", "ExcludeFromCoverageAttribute") \
    CLASS(Texture, Optional, "SedgeEngine", "Texture") \
    CLASS(Texture2D, Optional, "SedgeEngine", "Texture2D") \
    CLASS(TrackedReference, Optional, "SedgeEngine", "TrackedReference") \
    CLASS(Transform, Required, "SedgeEngine", "Transform") \
    METHOD(SpriteAtlasManager_RequestAtlas, Required, "SedgeEngine.S2D", "SpriteAtlasManager", "RequestAtlas") \
    METHOD(SpriteAtlasManager_PostRegisteredAtlas, Required, "SedgeEngine.S2D", "SpriteAtlasManager", "PostRegisteredAtlas") \
    METHOD(UnhandledExceptionHandler_RegisterUECatcher, Required, "SedgeEngine", "UnhandledExceptionHandler", "RegisterUECatcher") \
    CLASS(SedgeException, Required, "SedgeEngine", "SedgeException") \
    METHOD(SedgeSynchronizationContext_ExecuteTasks, Required, "SedgeEngine", "SedgeSynchronizationContext", "ExecuteTasks") \
    METHOD(SedgeSynchronizationContext_InitializeSynchronizationContext, Required, "SedgeEngine", "SedgeSynchronizationContext", "InitializeSynchronizationContext") \
    CLASS(Vector2, Optional, "SedgeEngine", "Vector2") \
    CLASS(Vector2Int, Optional, "SedgeEngine", "Vector2Int") \
    CLASS(Vector3, Optional, "SedgeEngine", "Vector3") \
    CLASS(Vector3Int, Optional, "SedgeEngine", "Vector3Int") \
    CLASS(Vector4, Optional, "SedgeEngine", "Vector4") \
    CLASS(WaitForEndOfFrame, Required, "SedgeEngine", "WaitForEndOfFrame") \
    CLASS(WaitForFixedUpdate, Required, "SedgeEngine", "WaitForFixedUpdate") \
    CLASS(WaitForSeconds, Required, "SedgeEngine", "WaitForSeconds") \
    CLASS(YieldInstruction, Optional, "SedgeEngine", "YieldInstruction")

SEDGE_DECLARE_SCRIPTING_CLASSES(Core, SEDGE_CORE_SCRIPTING_CLASSES)

// Callers of core table methods. Each takes an optional exception slot last:
// given, a thrown exception comes back there unlogged; absent, it is logged.
// A bool result is false and an object result null when the method threw or is
// missing from the loaded assembly.
namespace CoreScriptingClassesInvoker
{
bool Application_Internal_ApplicationWantsToQuit(System::Exception** exception = nullptr);
void Application_Internal_ApplicationQuit(System::Exception** exception = nullptr);
void Application_InvokeDeepLinkActivated(const char* url, System::Exception** exception = nullptr);
void Application_InvokeFocusChanged(bool focus, System::Exception** exception = nullptr);
bool Debug_CallOverridenDebugHandler(ScriptingObjectPtr exceptionObject, ScriptingObjectPtr context,
    System::Exception** exception = nullptr);
void Lightmapping_RequestLights(System::Array* lights, void* output, int32_t count, System::Exception** exception = nullptr);
ScriptingObjectPtr BuiltinRuntimeReflectionSystem_New(System::Exception** exception = nullptr);
void ScriptableRuntimeReflectionSystemSettings_set_system(ScriptingObjectPtr system, System::Exception** exception = nullptr);
ScriptingObjectPtr ScriptableRuntimeReflectionSystemSettings_get_instance(System::Exception** exception = nullptr);
// An instance call on `wrapper`: the value the method left in its by-reference
// argument, also written to `*result`.
bool ScriptableRuntimeReflectionSystemWrapper_TickRealtimeProbes(ScriptingObjectPtr wrapper, bool* result,
    System::Exception** exception = nullptr);
void BatchRendererGroup_InvokeOnPerformCulling(ScriptingObjectPtr group, void* cullingContext, void* cullingOutput,
    System::Exception** exception = nullptr);
void SupportedRenderingFeatures_IsLightmapBakeTypeSupportedByRef(int32_t bakeType, void* answer,
    System::Exception** exception = nullptr);
void SedgeSynchronizationContext_ExecuteTasks(System::Exception** exception = nullptr);
void SedgeSynchronizationContext_InitializeSynchronizationContext(System::Exception** exception = nullptr);
}

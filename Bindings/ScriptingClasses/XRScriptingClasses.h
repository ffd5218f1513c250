#pragma once
// The script classes and methods of "SedgeEngine.XRModule.dll"
// that native code reaches, one slot each, in the module's declaration order:
// CLASS(field, Required|Optional, namespace, class) and
// METHOD(field, Required|Optional, namespace, class, method). A class name with
// a slash is a nested class; "`1" marks a generic class.
#include "Runtime/Scripting/ScriptingClassesTable.h"

#define SEDGE_XR_SCRIPTING_CLASSES(CLASS, METHOD) \
    CLASS(BoundedPlane, Optional, "SedgeEngine.Experimental.XR", "BoundedPlane") \
    CLASS(GestureEventState, Optional, "SedgeEngine.Experimental.XR", "GestureEventState") \
    CLASS(GestureEventTypes, Optional, "SedgeEngine.Experimental.XR", "GestureEventTypes") \
    CLASS(MeshChangeState, Optional, "SedgeEngine.Experimental.XR", "MeshChangeState") \
    CLASS(MeshGenerationResult, Required, "SedgeEngine.Experimental.XR", "MeshGenerationResult") \
    CLASS(MeshGenerationStatus, Required, "SedgeEngine.Experimental.XR", "MeshGenerationStatus") \
    CLASS(MeshInfo, Optional, "SedgeEngine.Experimental.XR", "MeshInfo") \
    CLASS(MeshVertexAttributes, Optional, "SedgeEngine.Experimental.XR", "MeshVertexAttributes") \
    CLASS(NativeGestureHoldEvent, Optional, "SedgeEngine.Experimental.XR", "NativeGestureHoldEvent") \
    CLASS(NativeGestureManipulationEvent, Optional, "SedgeEngine.Experimental.XR", "NativeGestureManipulationEvent") \
    CLASS(NativeGestureNavigationEvent, Optional, "SedgeEngine.Experimental.XR", "NativeGestureNavigationEvent") \
    CLASS(NativeGestureRecognitionEvent, Optional, "SedgeEngine.Experimental.XR", "NativeGestureRecognitionEvent") \
    CLASS(NativeGestureTappedEvent, Optional, "SedgeEngine.Experimental.XR", "NativeGestureTappedEvent") \
    CLASS(PlaneAlignment, Optional, "SedgeEngine.Experimental.XR", "PlaneAlignment") \
    CLASS(ReferencePoint, Optional, "SedgeEngine.Experimental.XR", "ReferencePoint") \
    CLASS(TrackableId, Optional, "SedgeEngine.Experimental.XR", "TrackableId") \
    CLASS(TrackableType, Optional, "SedgeEngine.Experimental.XR", "TrackableType") \
    CLASS(TrackingState, Optional, "SedgeEngine.Experimental.XR", "TrackingState") \
    CLASS(XRCameraSubsystem, Optional, "SedgeEngine.Experimental.XR", "XRCameraSubsystem") \
    METHOD(XRCameraSubsystem_InvokeFrameReceivedEvent, Required, "SedgeEngine.Experimental.XR", "XRCameraSubsystem", "InvokeFrameReceivedEvent") \
    CLASS(XRCameraSubsystemDescriptor, Optional, "SedgeEngine.Experimental.XR", "XRCameraSubsystemDescriptor") \
    CLASS(XRDepthSubsystem, Optional, "SedgeEngine.Experimental.XR", "XRDepthSubsystem") \
    METHOD(XRDepthSubsystem_InvokePointCloudUpdatedEvent, Required, "SedgeEngine.Experimental.XR", "XRDepthSubsystem", "InvokePointCloudUpdatedEvent") \
    CLASS(XRDepthSubsystemDescriptor, Optional, "SedgeEngine.Experimental.XR", "XRDepthSubsystemDescriptor") \
    CLASS(XRDisplaySubsystem, Optional, "SedgeEngine.Experimental.XR", "XRDisplaySubsystem") \
    METHOD(XRDisplaySubsystem_InvokeDisplayFocusChanged, Required, "SedgeEngine.Experimental.XR", "XRDisplaySubsystem", "InvokeDisplayFocusChanged") \
    CLASS(XRDisplaySubsystemDescriptor, Optional, "SedgeEngine.Experimental.XR", "XRDisplaySubsystemDescriptor") \
    CLASS(XRExampleSubsystem, Optional, "SedgeEngine.Experimental.XR", "XRExampleSubsystem") \
    CLASS(XRExampleSubsystemDescriptor, Optional, "SedgeEngine.Experimental.XR", "XRExampleSubsystemDescriptor") \
    CLASS(XRExperienceSubsystem, Optional, "SedgeEngine.Experimental.XR", "XRExperienceSubsystem") \
    METHOD(XRExperienceSubsystem_InvokeBoundaryChanged, Required, "SedgeEngine.Experimental.XR", "XRExperienceSubsystem", "InvokeBoundaryChanged") \
    METHOD(XRExperienceSubsystem_InvokeExperienceTypeChanged, Required, "SedgeEngine.Experimental.XR", "XRExperienceSubsystem", "InvokeExperienceTypeChanged") \
    CLASS(XRExperienceSubsystemDescriptor, Optional, "SedgeEngine.Experimental.XR", "XRExperienceSubsystemDescriptor") \
    CLASS(XRGestureSubsystem, Optional, "SedgeEngine.Experimental.XR", "XRGestureSubsystem") \
    METHOD(XRGestureSubsystem_InvokeHoldChanged, Required, "SedgeEngine.Experimental.XR", "XRGestureSubsystem", "InvokeHoldChanged") \
    METHOD(XRGestureSubsystem_InvokeManipulationChanged, Required, "SedgeEngine.Experimental.XR", "XRGestureSubsystem", "InvokeManipulationChanged") \
    METHOD(XRGestureSubsystem_InvokeNavigationChanged, Required, "SedgeEngine.Experimental.XR", "XRGestureSubsystem", "InvokeNavigationChanged") \
    METHOD(XRGestureSubsystem_InvokeRecognitionChanged, Required, "SedgeEngine.Experimental.XR", "XRGestureSubsystem", "InvokeRecognitionChanged") \
    METHOD(XRGestureSubsystem_InvokeTappedChanged, Required, "SedgeEngine.Experimental.XR", "XRGestureSubsystem", "InvokeTappedChanged") \
    CLASS(XRGestureSubsystemDescriptor, Optional, "SedgeEngine.Experimental.XR", "XRGestureSubsystemDescriptor") \
    CLASS(XRMeshSubsystem, Optional, "SedgeEngine.Experimental.XR", "XRMeshSubsystem") \
    METHOD(XRMeshSubsystem_InvokeMeshReadyDelegate, Required, "SedgeEngine.Experimental.XR", "XRMeshSubsystem", "InvokeMeshReadyDelegate") \
    CLASS(XRMeshSubsystemDescriptor, Optional, "SedgeEngine.Experimental.XR", "XRMeshSubsystemDescriptor") \
    CLASS(XRPlaneSubsystem, Optional, "SedgeEngine.Experimental.XR", "XRPlaneSubsystem") \
    METHOD(XRPlaneSubsystem_InvokePlaneAddedEvent, Required, "SedgeEngine.Experimental.XR", "XRPlaneSubsystem", "InvokePlaneAddedEvent") \
    METHOD(XRPlaneSubsystem_InvokePlaneRemovedEvent, Required, "SedgeEngine.Experimental.XR", "XRPlaneSubsystem", "InvokePlaneRemovedEvent") \
    METHOD(XRPlaneSubsystem_InvokePlaneUpdatedEvent, Required, "SedgeEngine.Experimental.XR", "XRPlaneSubsystem", "InvokePlaneUpdatedEvent") \
    CLASS(XRPlaneSubsystemDescriptor, Optional, "SedgeEngine.Experimental.XR", "XRPlaneSubsystemDescriptor") \
    CLASS(XRRaycastHit, Optional, "SedgeEngine.Experimental.XR", "XRRaycastHit") \
    CLASS(XRRaycastSubsystem, Optional, "SedgeEngine.Experimental.XR", "XRRaycastSubsystem") \
    CLASS(XRRaycastSubsystemDescriptor, Optional, "SedgeEngine.Experimental.XR", "XRRaycastSubsystemDescriptor") \
    CLASS(XRReferencePointSubsystem, Optional, "SedgeEngine.Experimental.XR", "XRReferencePointSubsystem") \
    METHOD(XRReferencePointSubsystem_InvokeReferencePointUpdatedEvent, Required, "SedgeEngine.Experimental.XR", "XRReferencePointSubsystem", "InvokeReferencePointUpdatedEvent") \
    CLASS(XRReferencePointSubsystemDescriptor, Optional, "SedgeEngine.Experimental.XR", "XRReferencePointSubsystemDescriptor") \
    CLASS(XRSessionSubsystem, Optional, "SedgeEngine.Experimental.XR", "XRSessionSubsystem") \
    METHOD(XRSessionSubsystem_InvokeTrackingStateChangedEvent, Required, "SedgeEngine.Experimental.XR", "XRSessionSubsystem", "InvokeTrackingStateChangedEvent") \
    CLASS(XRSessionSubsystemDescriptor, Optional, "SedgeEngine.Experimental.XR", "XRSessionSubsystemDescriptor") \
    CLASS(IntegratedSubsystem, Optional, "SedgeEngine", "IntegratedSubsystem") \
    CLASS(IntegratedSubsystem_1, Optional, "SedgeEngine", "IntegratedSubsystem`1") \
    CLASS(IntegratedSubsystemDescriptor, Optional, "SedgeEngine", "IntegratedSubsystemDescriptor") \
    CLASS(IntegratedSubsystemDescriptor_1, Optional, "SedgeEngine", "IntegratedSubsystemDescriptor`1") \
    METHOD(Internal_SubsystemDescriptors_Internal_AddDescriptor, Required, "SedgeEngine", "Internal_SubsystemDescriptors", "Internal_AddDescriptor") \
    METHOD(Internal_SubsystemDescriptors_Internal_ClearManagedDescriptors, Required, "SedgeEngine", "Internal_SubsystemDescriptors", "Internal_ClearManagedDescriptors") \
    METHOD(Internal_SubsystemDescriptors_Internal_InitializeManagedDescriptor, Required, "SedgeEngine", "Internal_SubsystemDescriptors", "Internal_InitializeManagedDescriptor") \
    METHOD(Internal_SubsystemInstances_Internal_ClearManagedInstances, Required, "SedgeEngine", "Internal_SubsystemInstances", "Internal_ClearManagedInstances") \
    METHOD(Internal_SubsystemInstances_Internal_InitializeManagedInstance, Required, "SedgeEngine", "Internal_SubsystemInstances", "Internal_InitializeManagedInstance") \
    METHOD(Internal_SubsystemInstances_Internal_RemoveInstanceByPtr, Required, "SedgeEngine", "Internal_SubsystemInstances", "Internal_RemoveInstanceByPtr") \
    METHOD(SubsystemManager_Internal_ReloadSubsystemsCompleted, Required, "SedgeEngine", "SubsystemManager", "Internal_ReloadSubsystemsCompleted") \
    METHOD(SubsystemManager_Internal_ReloadSubsystemsStarted, Required, "SedgeEngine", "SubsystemManager", "Internal_ReloadSubsystemsStarted") \
    CLASS(Bone, Required, "SedgeEngine.XR", "Bone") \
    CLASS(Eyes, Required, "SedgeEngine.XR", "Eyes") \
    CLASS(Hand, Required, "SedgeEngine.XR", "Hand") \
    CLASS(InputDevice, Optional, "SedgeEngine.XR", "InputDevice") \
    CLASS(InputDevices, Optional, "SedgeEngine.XR", "InputDevices") \
    CLASS(InputFeatureUsage, Required, "SedgeEngine.XR", "InputFeatureUsage") \
    CLASS(InputTracking, Required, "SedgeEngine.XR", "InputTracking") \
    METHOD(InputTracking_InvokeTrackingEvent, Required, "SedgeEngine.XR", "InputTracking", "InvokeTrackingEvent") \
    CLASS(XRInputSubsystem, Optional, "SedgeEngine.XR", "XRInputSubsystem") \
    CLASS(XRInputSubsystemDescriptor, Optional, "SedgeEngine.XR", "XRInputSubsystemDescriptor") \
    CLASS(XRNodeState, Optional, "SedgeEngine.XR", "XRNodeState")

SEDGE_DECLARE_SCRIPTING_CLASSES(XR, SEDGE_XR_SCRIPTING_CLASSES)

// Callers of the two XR table methods the subsystem manager calls when it is
// destroyed (static calls without arguments).
namespace XRScriptingClassesInvoker
{
void Internal_SubsystemInstances_Internal_ClearManagedInstances(System::Exception** exception = nullptr);
void Internal_SubsystemDescriptors_Internal_ClearManagedDescriptors(System::Exception** exception = nullptr);
}

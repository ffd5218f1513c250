/*
 * Exposes two float properties of the camera to the animation module, each as a getter and setter
 * over the camera's own accessors. Initialising allocates one property table, fills it and
 * registers it; cleaning up unregisters and frees it. Both work on one static pointer, which is
 * non-null only while a table exists, so repeating either call does nothing.
 */
#include "Runtime/Camera/CameraAnimationBinding.h"

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Animation/AnimationModule.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/TypeManager.h"
#include "Runtime/Camera/Camera.h"

namespace
{
CameraPropertyBinding* s_Binding = nullptr;

Camera& AsCamera(Object& target)
{
    return static_cast<Camera&>(target);
}

float GetFieldOfView(Object& target)
{
    return AsCamera(target).GetPhysicalFieldOfView();
}

void SetFieldOfView(Object& target, float value)
{
    // A physical camera derives its field of view from the lens.
    Camera& camera = AsCamera(target);
    if (camera.GetProjectionMatrixMode() != Camera::kProjectionPhysical)
        camera.SetFieldOfView(value);
}

float GetFocalLength(Object& target)
{
    return AsCamera(target).GetFocalLength();
}

void SetFocalLength(Object& target, float value)
{
    AsCamera(target).SetFocalLength(value);
}
}

void AddCameraAnimationProperties(CameraPropertyBinding& table)
{
    const TypeRecord* floatType = FindTypeRecordByClassID(kClassFloat);
    table.AddProperty("field of view", floatType, &GetFieldOfView, &SetFieldOfView, 0);
    table.AddProperty("m_FocalLength", floatType, &GetFocalLength, &SetFocalLength, 0);
}

void InitializeCameraAnimationBinding()
{
    IAnimation* animation = GetAnimationInterface();
    // Without the animation module nothing is allocated, and an existing table is kept, so a
    // second call cannot register twice.
    if (animation == nullptr || s_Binding != nullptr)
        return;
    s_Binding = SEDGE_NEW(CameraPropertyBinding, kMemAnimation)();
    AddCameraAnimationProperties(*s_Binding);
    animation->RegisterAnimationBinding(Camera::GetTypeStatic(), kCameraBinding, s_Binding);
}

void CleanupCameraAnimationBinding()
{
    if (s_Binding == nullptr)
        return;
    // The table is freed even when the module is already gone; where it still runs, unregistering
    // must come first because it was given this pointer.
    if (IAnimation* animation = GetAnimationInterface())
        animation->UnregisterAnimationBinding(kCameraBinding, s_Binding);
    SEDGE_DELETE(s_Binding, kMemAnimation);
    s_Binding = nullptr;
}

CameraPropertyBinding* GetCameraAnimationBinding()
{
    return s_Binding;
}

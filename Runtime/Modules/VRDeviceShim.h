#pragma once
// The XR module's device interface, published through SetVRDeviceInterface.
// No XR module ships on this platform, so the slot stays null and every VR path
// (stereo eyes, the overlay-canvas warning) is skipped; tests install their own.
#include "Runtime/Math/Rect.h"

class IVRDeviceShim
{
public:
    virtual ~IVRDeviceShim() = default;
    // True while a VR device is rendering the views.
    virtual bool GetActive() const = 0;
    // Masks the parts of the view the lenses never show, inside the pixel rectangle.
    virtual void DrawOcclusionMesh(const Rectf&) {}
    // The two device operations XR input plug-ins reach through the engine; a
    // device without them answers null.
    virtual void* QueryForInputPlugin() { return nullptr; }
    virtual void* OperateForInputPlugin(void*) { return nullptr; }
};

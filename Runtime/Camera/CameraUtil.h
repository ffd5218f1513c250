#pragma once
// Small stateless helpers for drawing paths that replace the device's matrices:
// scopes that put them back, and the pixel and full-screen orthographic loads.
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Rect.h"

class GfxDevice;

// Saves the device's world, view and projection matrices; restores them (and the
// frustum planes derived from them) when it ends. Scopes nest in stack order.
class DeviceMatrixScope
{
public:
    explicit DeviceMatrixScope(GfxDevice& device);
    ~DeviceMatrixScope();
    DeviceMatrixScope(const DeviceMatrixScope&) = delete;
    DeviceMatrixScope& operator=(const DeviceMatrixScope&) = delete;

private:
    GfxDevice& m_Device;
    Matrix4x4f m_World;
    Matrix4x4f m_View;
    Matrix4x4f m_Projection;
};

// Orthographic projection over the rectangle (near -1, far 100); optionally an identity view.
void LoadPixelMatrix(const Rectf& rect, GfxDevice& device, bool setViewIdentity);
// Orthographic 0..1 in x and y with the given depth range, identity view.
void LoadFullScreenOrthoMatrix(GfxDevice& device, float zNear, float zFar);

// What drawing calls made while a camera renders need of it. The camera code
// sets it for the length of its render (null outside any camera's render).
struct CurrentCameraState
{
    Rectf pixelRect;
    Matrix4x4f worldToCameraMatrix;
};
void SetCurrentCameraState(const CurrentCameraState* state);
const CurrentCameraState* GetCurrentCameraState();

#pragma once
// Small stateless helpers for drawing paths that replace the device's matrices:
// scopes that put them back, and the pixel and full-screen orthographic loads.
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Geometry/Plane.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Math/Vector3.h"

class GfxDevice;
struct ShaderKeywordSet;
struct BuiltinShaderParamValues;
struct ShaderPassContext;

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

// Saves the view and projection matrices only; restores them like DeviceMatrixScope.
class DeviceViewProjectionScope
{
public:
    explicit DeviceViewProjectionScope(GfxDevice& device);
    ~DeviceViewProjectionScope();
    DeviceViewProjectionScope(const DeviceViewProjectionScope&) = delete;
    DeviceViewProjectionScope& operator=(const DeviceViewProjectionScope&) = delete;

private:
    GfxDevice& m_Device;
    Matrix4x4f m_View;
    Matrix4x4f m_Projection;
};

// Keeps the device's stereo parameter block across the scope when stereo is on.
class DeviceStereoParamsScope
{
public:
    explicit DeviceStereoParamsScope(GfxDevice& device);
    ~DeviceStereoParamsScope();
    DeviceStereoParamsScope(const DeviceStereoParamsScope&) = delete;
    DeviceStereoParamsScope& operator=(const DeviceStereoParamsScope&) = delete;

private:
    GfxDevice& m_Device;
    bool m_Pushed;
};

// The same for the device's current view matrix and camera position, with the
// quality level's face-camera-position setting: after a drawing path changed or
// restored the view.
void SetBillboardParamsFromDevice(GfxDevice& device, ShaderPassContext& context);

// Orthographic projection over the rectangle (near -1, far 100); optionally an identity view.
void LoadPixelMatrix(const Rectf& rect, GfxDevice& device, bool setViewIdentity);
// Orthographic 0..1 in x and y with the given depth range, identity view.
void LoadFullScreenOrthoMatrix(GfxDevice& device, float zNear, float zFar);

// Pixel matrix over display's size (display 0 is the main screen), with the
// viewport set to the whole display and an identity view.
void LoadPixelMatrixForDisplay(int32_t displayIndex);
// The device viewport from a float rectangle rounded to whole pixels.
void SetViewportFromRect(const Rectf& rect);

// floor(x + 0.5) for the corner; the far edges rounded the same way (negative
// edges count as 0), so (0.4, 0.6, 10.2, 9.8) becomes (0, 1, 11, 9).
RectInt RoundRectToInt(const Rectf& rect);

// World point to screen pixels (z: distance in front of the camera); false with
// (0, 0, 0) when the point lies on the camera plane.
bool CameraProject(const Vector3f& p, const Matrix4x4f& cameraToWorld, const Matrix4x4f& worldToClip,
    const RectInt& viewport, Vector3f& out);
// Screen point (z: distance in front of the camera) to world; false with (0, 0, 0)
// when the inverse cannot be applied.
bool CameraUnProject(const Vector3f& p, const Matrix4x4f& cameraToWorld, const Matrix4x4f& clipToWorld,
    const RectInt& viewport, Vector3f& out);

// Left, right, bottom, top, near, far; each normalised by its normal's length.
void ExtractProjectionPlanes(const Matrix4x4f& matrix, Plane planes[6]);
// The same with a guarded normalisation of the far plane.
void ExtractProjectionPlanesSafe(const Matrix4x4f& matrix, Plane planes[6]);

// What drawing calls made while a camera renders need of it. The camera code
// sets it for the length of its render (null outside any camera's render).
struct CurrentCameraState
{
    Rectf pixelRect;
    Matrix4x4f worldToCameraMatrix;
};
void SetCurrentCameraState(const CurrentCameraState* state);
const CurrentCameraState* GetCurrentCameraState();

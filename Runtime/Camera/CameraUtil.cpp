#include "Runtime/Camera/CameraUtil.h"

#include "Runtime/GfxDevice/GfxDevice.h"

DeviceMatrixScope::DeviceMatrixScope(GfxDevice& device)
    : m_Device(device), m_World(device.GetWorldMatrix()), m_View(device.GetViewMatrix()),
      m_Projection(device.GetProjectionMatrix())
{
}

DeviceMatrixScope::~DeviceMatrixScope()
{
    m_Device.SetProjectionMatrix(m_Projection);
    m_Device.SetViewMatrix(m_View);
    m_Device.SetWorldMatrix(m_World);
    m_Device.RefreshFrustumPlanes();
}

void LoadPixelMatrix(const Rectf& rect, GfxDevice& device, bool setViewIdentity)
{
    Matrix4x4f projection;
    projection.SetOrtho(rect.x, rect.x + rect.width, rect.y, rect.y + rect.height, -1.0f, 100.0f);
    device.SetProjectionMatrix(projection);
    if (setViewIdentity)
    {
        Matrix4x4f identity;
        device.SetViewMatrix(identity.SetIdentity());
    }
}

void LoadFullScreenOrthoMatrix(GfxDevice& device, float zNear, float zFar)
{
    Matrix4x4f projection;
    projection.SetOrtho(0.0f, 1.0f, 0.0f, 1.0f, zNear, zFar);
    device.SetProjectionMatrix(projection);
    Matrix4x4f identity;
    device.SetViewMatrix(identity.SetIdentity());
}

namespace
{
const CurrentCameraState* s_CurrentCamera = nullptr;
}

void SetCurrentCameraState(const CurrentCameraState* state)
{
    s_CurrentCamera = state;
}

const CurrentCameraState* GetCurrentCameraState()
{
    return s_CurrentCamera;
}

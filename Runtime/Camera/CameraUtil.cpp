/*
 * Saves and restores the device's matrices, loads orthographic ones, converts points between world
 * and screen, and derives frustum planes from a clip matrix. The scope classes copy device state
 * when constructed and write it back when destroyed, so code between may load other matrices
 * freely. Viewports made from float rectangles pass through one rounding routine, which keeps
 * their edges consistent. The only state held here is a borrowed pointer to the current camera's
 * data.
 */
#include "Runtime/Camera/CameraUtil.h"

#include "Runtime/Graphics/Billboard/BillboardShaderParams.h"

#include <cmath>

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/QualitySettings.h"
#include "Runtime/Graphics/ScreenManager.h"
#include "Runtime/Shaders/Keywords/ShaderKeywordMap.h"
#include "Runtime/Shaders/ShaderImpl/BuiltinShaderParamNames.h"
#include "Runtime/Shaders/ShaderPassContext.h"

DeviceMatrixScope::DeviceMatrixScope(GfxDevice& device)
    : m_Device(device), m_World(device.GetWorldMatrix()), m_View(device.GetViewMatrix()),
      m_Projection(device.GetProjectionMatrix())
{
}

DeviceMatrixScope::~DeviceMatrixScope()
{
    // The frustum planes are refreshed last because they derive from the matrices; refreshed
    // earlier, they would still describe the ones being replaced.
    m_Device.SetProjectionMatrix(m_Projection);
    m_Device.SetViewMatrix(m_View);
    m_Device.SetWorldMatrix(m_World);
    m_Device.RefreshFrustumPlanes();
}

DeviceViewProjectionScope::DeviceViewProjectionScope(GfxDevice& device)
    : m_Device(device), m_View(device.GetViewMatrix()), m_Projection(device.GetProjectionMatrix())
{
}

DeviceViewProjectionScope::~DeviceViewProjectionScope()
{
    m_Device.SetProjectionMatrix(m_Projection);
    m_Device.SetViewMatrix(m_View);
    m_Device.RefreshFrustumPlanes();
}

// The stereo mode is sampled once, so a mode change inside the scope cannot leave a push without
// its pop.
DeviceStereoParamsScope::DeviceStereoParamsScope(GfxDevice& device)
    : m_Device(device), m_Pushed(device.GetSinglePassStereo() != 0)
{
    if (m_Pushed)
        m_Device.PushStereoState();
}

DeviceStereoParamsScope::~DeviceStereoParamsScope()
{
    if (m_Pushed)
        m_Device.PopStereoState();
}

void SetBillboardParamsFromDevice(GfxDevice& device, ShaderPassContext& context)
{
    const QualitySettings* quality = GetQualitySettingsIfLoaded();
    // A missing quality object or an empty level list means false, and GetCurrent is not reached
    // without levels.
    const bool faceCameraPosition =
        quality != nullptr && !quality->GetLevels().empty() && quality->GetCurrent().billboardsFaceCameraPosition;
    int index = -1;
    Vector3f cameraPosition(0.0f, 0.0f, 0.0f);
    // The index addresses the vectors array, so it is range-checked first; if the lookup fails,
    // the camera position stays at the origin.
    if (GetBuiltinVectorPropertyIndex("_WorldSpaceCameraPos", index) && index >= 0
        && index < BuiltinShaderParamValues::kVectorCount)
    {
        const Vector4f& p = device.GetBuiltinParamValues().vectors[index];
        cameraPosition = Vector3f(p.x, p.y, p.z);
    }
    SetBillboardShaderParams(context.keywords, device.GetBuiltinParamValuesForWrite(), faceCameraPosition,
        device.GetViewMatrix(), cameraPosition);
}

void LoadPixelMatrix(const Rectf& rect, GfxDevice& device, bool setViewIdentity)
{
    Matrix4x4f projection;
    projection.SetOrtho(rect.x, rect.x + rect.width, rect.y, rect.y + rect.height, -1.0f, 100.0f);
    device.SetProjectionMatrix(projection);
    // When this is false the device keeps the view matrix it already has.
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

void LoadPixelMatrixForDisplay(int32_t displayIndex)
{
    Rectf rect;
    if (ScreenManager* screen = GetScreenManagerPtr())
    {
        const Rectf display = screen->GetDisplayRenderingRect(displayIndex);
        // Only the display's size is used; its offset is dropped, so pixel (0, 0) is the display's
        // own corner.
        rect = Rectf(0.0f, 0.0f, display.width, display.height);
    }
    GfxDevice& device = MainGfxDevice();
    device.SetViewport(RoundRectToInt(rect));
    LoadPixelMatrix(rect, device, true);
}

void SetViewportFromRect(const Rectf& rect)
{
    MainGfxDevice().SetViewport(RoundRectToInt(rect));
}

namespace
{
// In double precision: in float, -1 - 0.99999994 rounds to -2 and a corner at
// exactly -1 would move a whole pixel.
int32_t RoundCorner(float v)
{
    const double c = double(v) + 0.5;
    // The cast truncates toward zero, so negative values are pushed down first: -1.2 gives c =
    // -0.7, then about -1.7, then -1, which is the floor of -0.7.
    return c >= 0.0 ? int32_t(c) : int32_t(c - double(0.99999994f));
}

int32_t RoundFarEdge(float v)
{
    const float c = v + 0.5f;
    return c > 0.0f ? int32_t(uint32_t(c)) : 0;
}

float Row3Dot(const Matrix4x4f& m, int row, const Vector3f& p)
{
    return m.Get(row, 0) * p.x + m.Get(row, 1) * p.y + m.Get(row, 2) * p.z + m.Get(row, 3);
}

// A point is inside when -w <= x <= w, and likewise for y and z. Row 3 plus the axis row gives the
// lower bound, row 3 minus it the upper, so normals point inward.
Plane PlaneFromRows(const Matrix4x4f& m, int row, float sign)
{
    return Plane(Vector3f(m.Get(3, 0) + sign * m.Get(row, 0), m.Get(3, 1) + sign * m.Get(row, 1),
        m.Get(3, 2) + sign * m.Get(row, 2)), m.Get(3, 3) + sign * m.Get(row, 3));
}

void NormalizePlane(Plane& plane)
{
    const float length = Magnitude(plane.normal);
    // A zero normal is left as it is, since dividing by its length would fill the plane with
    // infinities or NaNs.
    if (length > 0.0f)
    {
        const float inv = 1.0f / length;
        plane.normal *= inv;
        plane.distance *= inv;
    }
}
}

RectInt RoundRectToInt(const Rectf& rect)
{
    RectInt out;
    out.x = RoundCorner(rect.x);
    out.y = RoundCorner(rect.y);
    // The size comes from the rounded edges, not the rounded width, so a rectangle ending at 10.6
    // and a neighbour starting there both use pixel 11, with no gap or overlap.
    out.width = RoundFarEdge(rect.x + rect.width) - out.x;
    out.height = RoundFarEdge(rect.y + rect.height) - out.y;
    return out;
}

bool CameraProject(const Vector3f& p, const Matrix4x4f& cameraToWorld, const Matrix4x4f& worldToClip,
    const RectInt& viewport, Vector3f& out)
{
    const float w = Row3Dot(worldToClip, 3, p);
    if (std::fabs(w) <= 1e-7f)
    {
        out = Vector3f(0.0f, 0.0f, 0.0f);
        return false;
    }
    // Maps -1..1 onto the viewport: with x = 100 and width = 800, a value of 0.5 gives 1.5 * 800 *
    // 0.5 + 100 = 700.
    out.x = (Row3Dot(worldToClip, 0, p) / w + 1.0f) * float(viewport.width) * 0.5f + float(viewport.x);
    out.y = (Row3Dot(worldToClip, 1, p) / w + 1.0f) * float(viewport.height) * 0.5f + float(viewport.y);
    // The camera looks along its negative Z axis, hence the minus; a point behind it gets a
    // negative z and still returns true.
    out.z = -Dot(p - cameraToWorld.GetPosition(), cameraToWorld.GetAxisZ());
    return true;
}

bool CameraUnProject(const Vector3f& p, const Matrix4x4f& cameraToWorld, const Matrix4x4f& clipToWorld,
    const RectInt& viewport, Vector3f& out)
{
    out = Vector3f(0.0f, 0.0f, 0.0f);
    // The depth here only picks some point on the pixel's ray; p.z decides the final distance
    // below.
    const Vector3f n(2.0f * (p.x - float(viewport.x)) / float(viewport.width) - 1.0f,
        2.0f * (p.y - float(viewport.y)) / float(viewport.height) - 1.0f, 0.95f);
    const float w = Row3Dot(clipToWorld, 3, n);
    if (std::fabs(w) <= 1e-7f)
        return false;
    const Vector3f point(Row3Dot(clipToWorld, 0, n) / w, Row3Dot(clipToWorld, 1, n) / w, Row3Dot(clipToWorld, 2, n) / w);
    const Vector3f position = cameraToWorld.GetPosition();
    const Vector3f axis = cameraToWorld.GetAxisZ();
    const float u = -Dot(point - position, axis);
    // The perspective branch divides by u, the picked point's distance in front of the camera.
    if (std::fabs(u) < 1e-6f)
        return false;
    // A last row of (0, 0, 0, 1) means w does not vary with the point, so the rays are parallel.
    const bool orthographic = clipToWorld.Get(3, 0) == 0.0f && clipToWorld.Get(3, 1) == 0.0f
        && clipToWorld.Get(3, 2) == 0.0f && clipToWorld.Get(3, 3) == 1.0f;
    // Parallel rays slide along the axis from distance u to p.z; perspective rays scale from the
    // camera position, so u = 50 and p.z = 10 lands a fifth of the way out.
    if (orthographic)
        out = point + axis * (u - p.z);
    else
        out = position + (point - position) * (p.z / u);
    return true;
}

void ExtractProjectionPlanes(const Matrix4x4f& m, Plane planes[6])
{
    for (int i = 0; i < 6; ++i)
    {
        // i / 2 selects the axis row and odd i the minus sign: i = 3 is row 1 subtracted, the top
        // plane.
        planes[i] = PlaneFromRows(m, i / 2, (i & 1) ? -1.0f : 1.0f);
        NormalizePlane(planes[i]);
    }
}

void ExtractProjectionPlanesSafe(const Matrix4x4f& m, Plane planes[6])
{
    for (int i = 0; i < 5; ++i)
    {
        planes[i] = PlaneFromRows(m, i / 2, (i & 1) ? -1.0f : 1.0f);
        NormalizePlane(planes[i]);
    }
    // Rows 2 and 3 can nearly cancel here, leaving a far plane without a usable direction, so it
    // is handled apart from the other five.
    Plane far = PlaneFromRows(m, 2, -1.0f);
    float c[3] = {far.normal.x, far.normal.y, far.normal.z};
    float largest = 0.0f;
    for (float& v : c)
    {
        if (std::fabs(v) <= 1e-16f)
            v = 0.0f;
        largest = std::fmax(largest, std::fabs(v));
    }
    if (largest == 0.0f)
    {
        // With no direction left, a fixed unit-normal plane is stored instead of dividing by zero.
        planes[5] = Plane(Vector3f(0.0f, 1.0f, 0.0f), 0.0f);
        return;
    }
    // Scaled by the largest component first so the square cannot overflow or vanish.
    const float sx = c[0] / largest, sy = c[1] / largest, sz = c[2] / largest;
    const float length = largest * std::sqrt(sx * sx + sy * sy + sz * sz);
    planes[5] = Plane(Vector3f(c[0] / length, c[1] / length, c[2] / length), far.distance / length);
}

namespace
{
const CurrentCameraState* s_CurrentCamera = nullptr;
}

// Stores the pointer without copying, so the state must outlive its use and be replaced or set to
// null before it goes away.
void SetCurrentCameraState(const CurrentCameraState* state)
{
    s_CurrentCamera = state;
}

const CurrentCameraState* GetCurrentCameraState()
{
    return s_CurrentCamera;
}
